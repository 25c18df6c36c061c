// The colour that the software surfaces read from an effect object.
#include "quillcore/core/surface_blit.h"

// Effect objects are drawn by display modules; the software surfaces use only
// their colour. Until effect objects are part of the library, every object
// reads as a new one: opaque white, which draws as a plain copy.
uint32_t EffectObjectColour(CEffectEx* effect) { return effect ? 0xFFFFFFFFu : 0; }

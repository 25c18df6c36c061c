// The colour that the software surfaces read from an effect object.
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/effects.h"

// Effect objects are drawn by display modules; the software surfaces use only
// their colour (an ARGB word).
uint32_t EffectObjectColour(CEffectEx* effect) { return effect ? effect->GetRGBA() : 0; }

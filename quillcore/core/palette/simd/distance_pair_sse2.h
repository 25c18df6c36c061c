// The SSE2 form of the packed nearest-colour search's step (where built).
#pragma once

#include <cstdint>

#include "quillcore/core/palette/palette.h"

#if defined(__x86_64__) || defined(__i386__)
// Both entries' bytes widened to 16-bit lanes, the squares summed in pairs
// and the two halves added with unsigned saturation: Palette_PackedDistancePair's
// distances.
void Palette_PackedDistancePairSse2(const PaletteEntry* pair, uint32_t colour, uint32_t* first, uint32_t* second);
#endif

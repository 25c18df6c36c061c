// What the 8-bit kernels use of a palette record: the colour of an index, the
// cache-form lookup and the nearest-index search. A null record answers 0.
#pragma once

#include <cstdint>

#include "quillcore/core/palette/palette.h"

namespace kern {

// Entry of the index as a 32-bit colour: red low, the flags byte on top.
inline uint32_t PaletteColour(const PaletteRecord* palette, uint32_t index) {
    if (!palette) return 0;
    const PaletteEntry& e = palette->palette.entries[index & 0xFF];
    return uint32_t(e.red) | (uint32_t(e.green) << 8) | (uint32_t(e.blue) << 16) | (uint32_t(e.flags) << 24);
}

// Index through the nearest-colour cache, searched and stored on a miss.
inline uint32_t PaletteCachedIndex(PaletteRecord* palette, uint32_t colour) {
    return palette ? uint32_t(Palette_LookupCached(palette, colour)) & 0xFF : 0;
}

// The cache byte of a colour when it is filled; on a miss the nearest index
// (black answers 0; an entry that holds exactly the colour at the index of the
// colour's red byte answers that index; else the search, stored in the cache).
inline uint32_t PaletteCachedOrNearest(PaletteRecord* palette, uint32_t colour) {
    if (!palette) return 0;
    if (palette->cache) {
        const uint8_t hit = palette->cache[PaletteCacheIndex(colour)];
        if (hit) return hit;
    }
    return uint32_t(Palette_GetNearestIndex(palette, colour)) & 0xFF;
}

// Nearest index of a colour (black answers 0).
inline uint32_t PaletteNearestIndex(PaletteRecord* palette, uint32_t colour) {
    return palette ? uint32_t(Palette_GetNearestIndex(palette, colour)) & 0xFF : 0;
}

} // namespace kern

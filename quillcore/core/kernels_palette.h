// What the 8-bit kernels need of a palette record: the colour of an index, the
// cache-form lookup and the nearest-index search.
#pragma once

#include <cstdint>

struct PaletteRecord;

namespace kern {

struct PaletteAccess {
    // Entry of the index as a 32-bit colour (red low, the flags byte on top).
    uint32_t (*colour)(const PaletteRecord* palette, uint32_t index);
    // Index through the 32768-byte nearest-colour cache, searching on a miss.
    uint32_t (*cached)(PaletteRecord* palette, uint32_t colour);
    // Nearest index of a colour (black answers 0).
    uint32_t (*nearest)(PaletteRecord* palette, uint32_t colour);
};

// Installs the palette routines the 8-bit kernels call.
void SetPaletteAccess(const PaletteAccess* access);

uint32_t PaletteColour(const PaletteRecord* palette, uint32_t index);
uint32_t PaletteCachedIndex(PaletteRecord* palette, uint32_t colour);
uint32_t PaletteNearestIndex(PaletteRecord* palette, uint32_t colour);

} // namespace kern

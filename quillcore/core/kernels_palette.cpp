/*
 * Forwards palette lookups to installed routines, answering 0 while none are installed or the
 * palette is null.
 */
#include "quillcore/core/kernels_palette.h"

namespace kern {

namespace {
const PaletteAccess* g_access = nullptr;
}

// Only the pointer is kept, so the table must outlive its use.
void SetPaletteAccess(const PaletteAccess* access) { g_access = access; }

uint32_t PaletteColour(const PaletteRecord* palette, uint32_t index) {
    // Indexes wrap: 257 reads entry 1.
    return g_access && palette ? g_access->colour(palette, index & 0xFF) : 0;
}

uint32_t PaletteCachedIndex(PaletteRecord* palette, uint32_t colour) {
    return g_access && palette ? g_access->cached(palette, colour) & 0xFF : 0;
}

uint32_t PaletteNearestIndex(PaletteRecord* palette, uint32_t colour) {
    return g_access && palette ? g_access->nearest(palette, colour) & 0xFF : 0;
}

} // namespace kern

/*
 * Finds the kernel row for a depth class, and gives the 8-bit kernels their way into palettes. A
 * static object's constructor registers one table of three routines at start-up: one reads an
 * entry as a colour, the other two turn a colour into an index.
 */
#include "quillcore/core/surface_seams.h"

#include "quillcore/core/kernels.h"
#include "quillcore/core/kernels_palette.h"

const BlitKernelRow* BlitKernelRowForClass(int32_t depthClass) {
    if (depthClass < 0 || depthClass >= DEPTH_CLASS_COUNT) return nullptr;
    return &BlitKernelTable[depthClass];
}

// The 8-bit kernels reach the palette records through these routines; they
// are installed before any surface exists.
namespace {

uint32_t EntryColour(const PaletteRecord* palette, uint32_t index) {
    // The mask makes index 0x1FF read entry 0xFF. The entry's flags end up in bits 24-31, above
    // the colour.
    const PaletteEntry& e = palette->palette.entries[index & 0xFF];
    return e.red | uint32_t{e.green} << 8 | uint32_t{e.blue} << 16 | uint32_t{e.flags} << 24;
}
uint32_t CachedIndex(PaletteRecord* palette, uint32_t colour) {
    return static_cast<uint32_t>(Palette_LookupCached(palette, colour));
}
uint32_t NearestIndex(PaletteRecord* palette, uint32_t colour) {
    return static_cast<uint32_t>(Palette_GetNearestIndex(palette, colour));
}

const kern::PaletteAccess kSurfacePaletteAccess = {&EntryColour, &CachedIndex, &NearestIndex};

struct PaletteAccessInstaller {
    PaletteAccessInstaller() { kern::SetPaletteAccess(&kSurfacePaletteAccess); }
} installer;

} // namespace

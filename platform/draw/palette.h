// Logical palette objects of the drawing layer, and the system palette.
//
// A logical palette holds up to 256 entries {red, green, blue, flags}. The
// desktop is always true colour here, so there is no device palette: the
// system palette has no entries to report.
#pragma once

#include <cstdint>

namespace plat {

struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};

// One colour-table entry, in the order bitmaps store it.
struct RgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};

// Entry flag: the entry keeps its own place in the device palette.
constexpr uint8_t PALETTE_FLAG_NO_COLLAPSE = 4;
constexpr int PALETTE_MAX_ENTRIES = 256;

// A palette is reached through a handle that is checked on every use: a
// handle whose palette was deleted is refused by every operation (deleting
// it again answers false), and handles are never reused.
struct Palette;
using PaletteHandle = Palette*;

// A palette of count entries (1 to 256) copied from entries; null for a bad
// count or when memory runs out.
PaletteHandle CreatePalette(const PaletteEntry* entries, int count);
bool DeletePalette(PaletteHandle palette);
bool IsPalette(PaletteHandle palette);
int GetPaletteSize(PaletteHandle palette);
// Copy entries out of or into a palette, limited to its size; answer the
// number of entries copied (0 for a null palette or a first index out of range).
int GetPaletteEntries(PaletteHandle palette, int first, int count, PaletteEntry* out);
int SetPaletteEntries(PaletteHandle palette, int first, int count, const PaletteEntry* in);

// The index of the entry nearest to a colour (0x00BBGGRR, top byte ignored):
// least squared distance over red, green and blue, the first of equals. -1
// for a palette that is not there.
int GetNearestPaletteIndex(PaletteHandle palette, uint32_t colour);

// Whether the desktop shows palette indexes (never here).
bool IsPaletteDevice();
// Entries of the system palette: 0 on a true-colour desktop.
int GetSystemPaletteEntries(int first, int count, PaletteEntry* out);

} // namespace plat

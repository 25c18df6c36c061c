// Icons and cursors: a colour image with a 1-bit AND mask (a set bit leaves
// the pixel transparent), and for a cursor its hot spot.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/draw/draw.h"

namespace plat {

struct Icon;

// The size of the system's icons.
Size SystemIconSize();

// What an icon holds: rows top-down; the mask has ((width + 15) / 16) x 2
// bytes per row, the first pixel in the highest bit of a byte; colours are
// 0x00BBGGRR words.
struct IconImage {
    bool cursor = false;
    Point hotSpot;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> mask;
    std::vector<Colour> colours;
};

// An icon (or a cursor with its hot spot) from a monochrome mask bitmap and a
// colour bitmap of the same size; their pixels are copied. Null when either
// bitmap is missing or not usable, the sizes differ, or memory runs out.
Icon* NewIcon(const Bitmap* mask, const Bitmap* colour, bool cursor, Point hotSpot);
bool GetIconImage(const Icon* icon, IconImage* out);
// False for null.
bool DeleteIcon(Icon* icon);

} // namespace plat

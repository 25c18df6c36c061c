/*
 * Builds an icon from two bitmaps and hands its contents back by copy. Building compares both
 * layouts, copies the mask bits row by row, then has the colour bitmap read as 32-bit pixels and
 * repacks them. The icon keeps its own pixels, so it no longer depends on either bitmap, and it
 * lives until the caller deletes it.
 */
#include "platform/draw/icons.h"

#include <new>

namespace plat {

struct Icon {
    IconImage image;
};

Size SystemIconSize() { return Size{32, 32}; }

Icon* NewIcon(const Bitmap* mask, const Bitmap* colour, bool cursor, Point hotSpot) {
    BitmapLayout maskLayout, colourLayout;
    if (!GetBitmapLayout(mask, &maskLayout) || !GetBitmapLayout(colour, &colourLayout)) return nullptr;
    // The mask bytes are copied unconverted, hence depth 1, and one width and height must serve
    // both images.
    if (maskLayout.depth != 1 || maskLayout.width != colourLayout.width || maskLayout.height != colourLayout.height)
        return nullptr;
    const int32_t width = maskLayout.width, height = maskLayout.height;
    Icon* icon = new (std::nothrow) Icon;
    if (!icon) return nullptr;
    try {
        IconImage& image = icon->image;
        image.cursor = cursor;
        image.hotSpot = hotSpot;
        image.width = width;
        image.height = height;
        const size_t maskPitch = static_cast<size_t>((width + 15) / 16 * 2);
        image.mask.assign(maskPitch * static_cast<size_t>(height), 0);
        for (int32_t y = 0; y < height; ++y) {
            // The layout's top is the first row shown; in a bottom-up bitmap the following rows
            // lie before it in memory, so the step is negative.
            const ptrdiff_t step = maskLayout.bottomUp ? -maskLayout.pitch : maskLayout.pitch;
            const uint8_t* row = maskLayout.top + static_cast<ptrdiff_t>(y) * step;
            for (size_t i = 0; i < maskPitch && i < static_cast<size_t>(maskLayout.pitch); ++i)
                image.mask[static_cast<size_t>(y) * maskPitch + i] = row[i];
            // Bits past the width are not part of the icon.
            if (width % 8) image.mask[static_cast<size_t>(y) * maskPitch + static_cast<size_t>(width / 8)] &=
                static_cast<uint8_t>(0xFF00 >> (width % 8));
            // At width 20 a row has 4 bytes: the mask above is 0xF0, keeping 4 pixels of byte 2,
            // and this loop clears byte 3.
            for (size_t i = static_cast<size_t>((width + 7) / 8); i < maskPitch; ++i)
                image.mask[static_cast<size_t>(y) * maskPitch + i] = 0;
        }
        BitmapInfo request;
        request.header.width = width;
        // A negative height asks for rows top-down, the order the mask was copied in.
        request.header.height = -height;
        request.header.bitCount = 32;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        if (ReadBitmapBits(colour, 0, height, pixels.data(), &request) != height) {
            delete icon;
            return nullptr;
        }
        image.colours.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        // Each pixel arrives as blue, green, red and a fourth byte that is dropped.
        for (size_t i = 0; i < image.colours.size(); ++i)
            image.colours[i] = RgbColour(pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]);
    } catch (...) {
        delete icon;
        return nullptr;
    }
    return icon;
}

bool GetIconImage(const Icon* icon, IconImage* out) {
    if (!icon || !out) return false;
    try {
        *out = icon->image;
    } catch (...) {
        return false;
    }
    return true;
}

bool DeleteIcon(Icon* icon) {
    if (!icon) return false;
    delete icon;
    return true;
}

} // namespace plat

// The pixels of a window, as a target that drawing code writes into.
//
// Every window keeps its pixels in memory: one 32-bit buffer of the window's
// size, rows top-down, each pixel 0x00RRGGBB (bytes B, G, R, unused), the
// layout of a top-down 32-bit device-independent bitmap. The client target is
// the client area's part of that buffer (same pitch); the window target is all
// of it. With a real display the client pixels are shown in the window when
// they are presented; headless they stay where tests read them.
#pragma once

#include <cstdint>

#include "platform/draw/pixel_forms.h"

namespace plat {

struct WindowPixels {
    uint32_t* pixels = nullptr; // top-left pixel; null when the area is empty or gone
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;          // bytes from one row to the next
    int32_t depth = 32;         // bits per pixel; always 32

    uint32_t* Row(int32_t y) const {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<intptr_t>(y) * pitch);
    }
    uint32_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
};

// 0x00BBGGRR colour value <-> 0x00RRGGBB pixel.
inline uint32_t ColourToPixel(uint32_t colour) { return PixelOfColour(colour); }
inline uint32_t PixelToColour(uint32_t pixel) { return ColourOfPixel(pixel); }

} // namespace plat

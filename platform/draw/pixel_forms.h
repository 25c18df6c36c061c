// Colour values 0x00BBGGRR and the 15-, 16-, 24- and 32-bit pixel forms of
// surfaces, bitmaps and windows, both ways.
#pragma once

#include <cstdint>

namespace plat {

// 24- and 32-bit pixel form of a colour value (red and blue exchanged; the
// fourth byte 0), and its inverse (the fourth byte dropped).
constexpr uint32_t PixelOfColour(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr uint32_t ColourOfPixel(uint32_t p) {
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}
// 15- and 16-bit forms by truncation; back with the low bits of each channel 0.
constexpr uint32_t Pixel15OfColour(uint32_t c) {
    return ((c & 0xF80000) >> 19) | ((c & 0xF800) >> 6) | ((c & 0xF8) << 7);
}
constexpr uint32_t Pixel16OfColour(uint32_t c) {
    return ((c & 0xF80000) >> 19) | ((c & 0xFC00) >> 5) | ((c & 0xF8) << 8);
}
constexpr uint32_t ColourOfPixel15(uint32_t p) {
    return ((p & 0x1F) << 19) | ((p & 0x3E0) << 6) | ((p & 0x7C00) >> 7);
}
constexpr uint32_t ColourOfPixel16(uint32_t p) {
    return ((p & 0x1F) << 19) | ((p & 0x7E0) << 5) | ((p & 0xF800) >> 8);
}

} // namespace plat

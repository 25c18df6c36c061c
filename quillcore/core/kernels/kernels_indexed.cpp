// 8-bit routines that surface and image code call directly: the remap of
// indices through a table and the expanders of 16-colour images.
#include "quillcore/core/kernels/kernels_formats.h"

// Remaps in place, so the table must cover every byte value the rows hold, up to 255. Rows advance
// by the rowStep argument, not by the surface's own step; a null table leaves the pixels as they
// are.
void BlitKernel_RemapPixels(const SurfaceFields& s, int32_t rowStep, int32_t width, int32_t height,
                            const uint8_t* table) {
    if (!table) return;
    uint8_t* row = s.row0;
    for (int32_t r = 0; r < height; ++r, row += rowStep)
        for (int32_t i = 0; i < width; ++i) row[i] = table[row[i]];
}

namespace {

// Index of a 16-colour value: 8-15 move to the top of the palette.
constexpr uint8_t Index16(uint32_t v) { return uint8_t(v < 8 ? v : v + 240); }

// The mask rule: masked pixels are 0, unmasked ones are never 0.
constexpr uint8_t Masked(uint8_t index, bool masked, uint8_t replacement) {
    return masked ? 0 : (index == 0 ? replacement : index);
}

// The leftmost pixel is the top bit of its byte: x = 10 reads bit 5 of byte 1.
inline bool BitOf(const uint8_t* bytes, int32_t x) { return (bytes[x >> 3] >> (7 - (x & 7))) & 1; }

} // namespace

void ConvertPlanar4To8(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                       int32_t maskFlag, uint8_t replacement) {
    if (!destination || !source || width <= 0 || height <= 0) return;
    const size_t plane = size_t(Planar4PlaneBytes(width));
    const size_t dstRow = Expanded4RowBytes(width);
    // The mask follows the colour data of all rows and has a single plane per row, hence the step
    // of plane, not 4 * plane, below.
    const uint8_t* mask = maskFlag ? source + 4 * plane * size_t(height) : nullptr;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = source + 4 * plane * size_t(y);
        uint8_t* d = destination + dstRow * size_t(y);
        for (int32_t x = 0; x < width; ++x) {
            // The four planes of a row lie one after another, the lowest bit first: bits 1, 0, 0,
            // 1 give v = 9, which Index16 turns into 249.
            const uint32_t v = uint32_t(BitOf(p, x)) | uint32_t(BitOf(p + plane, x)) << 1 |
                               uint32_t(BitOf(p + 2 * plane, x)) << 2 | uint32_t(BitOf(p + 3 * plane, x)) << 3;
            d[x] = mask ? Masked(Index16(v), BitOf(mask + plane * size_t(y), x), replacement) : Index16(v);
        }
    }
}

void ConvertNibbles4To8(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                        int32_t maskFlag, uint8_t replacement) {
    if (!destination || !source || width <= 0 || height <= 0) return;
    const size_t srcRow = size_t(Nibbles4RowBytes(width));
    const size_t dstRow = Expanded4RowBytes(width);
    // Unlike the planar form, the mask has rows as long as the colour rows, with a nibble per
    // pixel.
    const uint8_t* mask = maskFlag ? source + srcRow * size_t(height) : nullptr;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = source + srcRow * size_t(y);
        const uint8_t* m = mask ? mask + srcRow * size_t(y) : nullptr;
        uint8_t* d = destination + dstRow * size_t(y);
        for (int32_t x = 0; x < width; ++x) {
            const int shift = (x & 1) ? 0 : 4; // the high nibble first
            const uint8_t index = Index16((p[x >> 1] >> shift) & 0xF);
            // Only the top bit of the mask nibble counts: bit 7 for even x, bit 3 for odd x, so
            // nibble values from 8 up mask the pixel.
            d[x] = m ? Masked(index, (m[x >> 1] >> (shift + 3)) & 1, replacement) : index;
        }
    }
}

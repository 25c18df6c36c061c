// The plain collision-mask tests.
#include <algorithm>

#include "quillcore/media/masks/mask.h"
#include "quillcore/media/masks/mask_bits.h"

// Answers whether set bits of bit masks lie at a point, in a rectangle or under another mask. Each
// test returns 0 for null bits or an empty area, clips to the masks' bounds, then looks for the
// first set bit. Rows are found by multiplying the row number by MaskLineBytes of the mask's
// width, so a wrong width reads the wrong rows.
int32_t Mask_TestBit(const uint8_t* bits, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!bits || x < 0 || y < 0 || x >= width || y >= height) return 0;
    return maskbits::Bit(bits + int64_t{y} * MaskLineBytes(width), x);
}

int32_t Mask_TestRect(const uint8_t* bits, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                      int32_t h) {
    if (!bits || width <= 0 || height <= 0) return 0;
    // The sum is taken in 64 bits so that x + w cannot wrap. With x = -3 and w = 5 the columns
    // become 0 and 1.
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t{x} + w, width);
    const int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(int64_t{y} + h, height);
    if (left >= right || top >= bottom) return 0;
    const int64_t lineBytes = MaskLineBytes(width);
    for (int64_t row = top; row < bottom; ++row)
        if (maskbits::AnyInRange(bits + row * lineBytes, lineBytes, left, right)) return 1;
    return 0;
}

int32_t Mask_TestMask(const uint8_t* bits1, const uint8_t* bits2, int32_t x1, int32_t y1, int32_t width1,
                      int32_t height1, int32_t x2, int32_t y2, int32_t width2, int32_t height2) {
    if (!bits1 || !bits2 || width1 <= 0 || height1 <= 0 || width2 <= 0 || height2 <= 0) return 0;
    const int64_t left = std::max<int64_t>(x1, x2);
    const int64_t right = std::min(int64_t{x1} + width1, int64_t{x2} + width2);
    const int64_t top = std::max<int64_t>(y1, y2);
    const int64_t bottom = std::min(int64_t{y1} + height1, int64_t{y2} + height2);
    if (left >= right || top >= bottom) return 0;
    const int64_t line1 = MaskLineBytes(width1), line2 = MaskLineBytes(width2);
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* row1 = bits1 + (y - y1) * line1;
        const uint8_t* row2 = bits2 + (y - y2) * line2;
        for (int64_t x = left; x < right; x += 32) {
            uint32_t both = maskbits::Bits32(row1, line1, x - x1) & maskbits::Bits32(row2, line2, x - x2);
            // LowBits drops columns at or past right: with left 0 and right 40, the second step at
            // x = 32 keeps 8 bits.
            if (both & maskbits::LowBits(right - x)) return 1;
        }
    }
    return 0;
}

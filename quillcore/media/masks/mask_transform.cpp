// Masks against rotated and scaled masks, and the hit tests of the sprite
// searches.
#include <algorithm>
#include <bit>

#include "quillcore/media/masks/mask_bits.h"
#include "quillcore/media/masks/mask_transform.h"
#include "quillcore/media/masks/mask_transform_internal.h"

using masktf::Trunc;
using masktf::Trunc32;
using masktf::Turn;

namespace {

// Tests solid pixels of an upright mask against a shape that is scaled, turned or both, and tests
// single points against such shapes. The mask-to-mask tests first narrow the work to the part of
// mask A that the other shape can reach, then walk A's set bits there and map each one back into
// the other shape's image. The rotating variants share one routine, which takes its box from
// Rect_TransformedOverlap; the scale-only test works out its own box. The point tests do the same
// mapping for one point, without a box.
bool PositiveScale(double s) { return s > 0; } // also false for NaN

// Calls hit(x, y) for every solid pixel of mask A inside the box (in A's
// coordinates, right and bottom exclusive), a byte at a time, skipping zero
// bytes; answers 1 at the first pixel for which hit answers true.
template <class Hit>
int32_t ScanSolid(const uint8_t* bits, int32_t width, int64_t left, int64_t top, int64_t right, int64_t bottom,
                  Hit hit) {
    const int64_t line = MaskLineBytes(width);
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* row = bits + y * line;
        // The last byte is found from right - 1 because right is exclusive. With left 3 and right
        // 13, bytes 0 and 1 are read: the first is masked with 0xF8, the last with 0x1F, which
        // leaves columns 3 to 12. If both ends fall in one byte, both masks apply to it.
        for (int64_t b = left >> 3; b <= (right - 1) >> 3; ++b) {
            unsigned byte = row[b];
            if (!byte) continue;
            if (b == left >> 3) byte &= 0xFFu << (left & 7);
            if (b == (right - 1) >> 3) byte &= 0xFFu >> (7 - ((right - 1) & 7));
            while (byte) {
                const int bit = std::countr_zero(byte);
                // Clears the lowest set bit before hit is called, so the loop ends once the byte
                // is used up. A byte of 0x14 visits bit 2, then bit 4.
                byte &= byte - 1;
                if (hit(b * 8 + bit, y)) return 1;
            }
        }
    }
    return 0;
}

// Mask A (at ax, ay) against B scaled and rotated around its hot spot at
// (bx, by); a null bitsB stands for a solid B.
int32_t AgainstTransformed(const uint8_t* bitsA, const uint8_t* bitsB, bool solidB, int32_t ax, int32_t ay,
                           int32_t aWidth, int32_t aHeight, int32_t bx, int32_t by, int32_t bHotX, int32_t bHotY,
                           int32_t bWidth, int32_t bHeight, double scaleX, double scaleY, double angle,
                           int32_t footRows) {
    // The flag solidB selects the solid case; a null bitsB without it answers 0.
    if (!bitsA || (!solidB && !bitsB)) return 0;
    if (aWidth <= 0 || aHeight <= 0 || bWidth <= 0 || bHeight <= 0) return 0;
    if (!PositiveScale(scaleX) || !PositiveScale(scaleY)) return 0;

    // Both rectangles in A's pixel frame.
    const int64_t relX = int64_t{bx} - ax, relY = int64_t{by} - ay;
    // A gets hot spot 0 and angle 0, so the overlap box comes back directly in A's pixel
    // coordinates. B's hot spot and size are multiplied by the scales because TransformedRect
    // holds scaled values.
    const TransformedRect a = {0, 0, 0, 0, double(aWidth), double(aHeight), 0};
    const TransformedRect b = {double(relX),         double(relY),          bHotX * scaleX, bHotY * scaleY,
                               bWidth * scaleX,      bHeight * scaleY,      angle};
    SurfaceRect box;
    if (!Rect_TransformedOverlap(&box, nullptr, &a, &b)) return 0;
    // The box may reach past A, and ScanSolid reads bytes without checking bounds, so it must be
    // cut to A's size here.
    int64_t left = std::max(box.left, 0), top = std::max(box.top, 0);
    const int64_t right = std::min(box.right, aWidth), bottom = std::min(box.bottom, aHeight);

    if (footRows > 0) {
        TransformedPoint corners[4];
        Rect_TransformedCorners(corners, &b);
        // Y grows downwards, so lowest is the largest y and highest the smallest. With corners
        // from y = 10 to y = 50 and 8 foot rows, scanning starts at row 42; with 100 foot rows the
        // start stops at 10, the top of the shape.
        double lowest = corners[0].y, highest = corners[0].y;
        for (const TransformedPoint& c : corners) {
            lowest = std::max(lowest, c.y);
            highest = std::min(highest, c.y);
        }
        // Rows that reach into the bottom footRows of the drawn shape.
        top = std::max(top, Trunc(std::floor(std::max(lowest - footRows, highest))));
    }
    if (left >= right || top >= bottom) return 0;

    const Turn turn(angle);
    const bool unit = scaleX == 1 && scaleY == 1;
    const int64_t lineB = MaskLineBytes(bWidth);
    return ScanSolid(bitsA, aWidth, left, top, right, bottom, [&](int64_t x, int64_t y) {
        TransformedPoint d = turn.ToImage(double(x - relX), double(y - relY));
        if (!unit) {
            d.x /= scaleX;
            d.y /= scaleY;
        }
        // The offset is truncated before the hot spot is added, so offsets of -0.4 and 0.4 both
        // land on the hot spot's own column.
        const int64_t column = bHotX + Trunc(d.x), row = bHotY + Trunc(d.y);
        // The scanned box surrounds the turned shape, so its corners can hold pixels that map
        // outside B. They must be turned away before the bit lookup.
        if (column < 0 || row < 0 || column >= bWidth || row >= bHeight) return false;
        return solidB || maskbits::Bit(bitsB + row * lineB, column);
    });
}

} // namespace

int32_t Mask_TestMaskRotated(const uint8_t* bitsA, const uint8_t* bitsB, int32_t ax, int32_t ay, int32_t aWidth,
                             int32_t aHeight, int32_t bx, int32_t by, int32_t bHotX, int32_t bHotY, int32_t bWidth,
                             int32_t bHeight, double angle, int32_t footRows) {
    return AgainstTransformed(bitsA, bitsB, false, ax, ay, aWidth, aHeight, bx, by, bHotX, bHotY, bWidth, bHeight, 1,
                              1, angle, footRows);
}

int32_t Mask_TestMaskScaledRotated(const uint8_t* bitsA, const uint8_t* bitsB, int32_t ax, int32_t ay,
                                   int32_t aWidth, int32_t aHeight, int32_t bx, int32_t by, int32_t bHotX,
                                   int32_t bHotY, int32_t bWidth, int32_t bHeight, double scaleX, double scaleY,
                                   double angle, int32_t footRows) {
    return AgainstTransformed(bitsA, bitsB, false, ax, ay, aWidth, aHeight, bx, by, bHotX, bHotY, bWidth, bHeight,
                              scaleX, scaleY, angle, footRows);
}

int32_t Mask_TestTransformedRect(const uint8_t* bitsA, int32_t ax, int32_t ay, int32_t aWidth, int32_t aHeight,
                                 int32_t bx, int32_t by, int32_t bHotX, int32_t bHotY, int32_t bWidth,
                                 int32_t bHeight, double scaleX, double scaleY, double angle, int32_t footRows) {
    return AgainstTransformed(bitsA, nullptr, true, ax, ay, aWidth, aHeight, bx, by, bHotX, bHotY, bWidth, bHeight,
                              scaleX, scaleY, angle, footRows);
}

int32_t Mask_TestMaskScaled(const uint8_t* bitsA, const uint8_t* bitsB, int32_t ax, int32_t ay, int32_t aWidth,
                            int32_t aHeight, int32_t bx, int32_t by, int32_t bWidth, int32_t bHeight, double scaleX,
                            double scaleY) {
    if (!bitsA || !bitsB || aWidth <= 0 || aHeight <= 0 || bWidth <= 0 || bHeight <= 0) return 0;
    if (!PositiveScale(scaleX) || !PositiveScale(scaleY)) return 0;
    // A width of 3 at scale 1.5 covers 4 columns, and offsets 0 to 3 then read B's columns 0, 0, 1
    // and 2.
    const int64_t scaledWidth = Trunc(bWidth * scaleX), scaledHeight = Trunc(bHeight * scaleY);
    const int64_t left = std::max(ax, bx), top = std::max(ay, by);
    const int64_t right = std::min(int64_t{ax} + aWidth, bx + scaledWidth);
    const int64_t bottom = std::min(int64_t{ay} + aHeight, by + scaledHeight);
    if (left >= right || top >= bottom) return 0;
    const int64_t lineB = MaskLineBytes(bWidth);
    return ScanSolid(bitsA, aWidth, left - ax, top - ay, right - ax, bottom - ay, [&](int64_t x, int64_t y) {
        const int64_t column = Trunc(double(x + ax - bx) / scaleX), row = Trunc(double(y + ay - by) / scaleY);
        // Only the upper bounds are checked: left and top are never below bx and by, so the
        // offsets cannot be negative.
        return column < bWidth && row < bHeight && maskbits::Bit(bitsB + row * lineB, column);
    });
}

int32_t Mask_TestRectTransformed(const SurfaceRect* rect, const CollisionMask* mask, int32_t x, int32_t y,
                                 double scaleX, double scaleY, double angle) {
    if (!rect || !mask) return 0;
    if (!PositiveScale(scaleX) || !PositiveScale(scaleY)) return 0;
    // Offset of the rectangle's top-left from the mask's hot spot, formed in double so that the
    // subtraction cannot overflow.
    const double p = double(rect->left) - x, n = double(rect->top) - y;
    const double width = double(rect->right) - rect->left, height = double(rect->bottom) - rect->top;
    if (angle == 0) {
        // Without rotation the rectangle stays upright in the mask's frame, so its size is divided
        // by the scales and Mask_TestRect does the rest. A width of 3 at scale 4 truncates to 0
        // and is raised to 1, so a small rectangle still tests one pixel.
        const int32_t w = Trunc32(width / scaleX), h = Trunc32(height / scaleY);
        const int64_t at = Trunc(p / scaleX) + mask->hotX, down = Trunc(n / scaleY) + mask->hotY;
        // Checked before the casts below, which would otherwise change an out-of-range position
        // into another one.
        if (at > INT32_MAX || at < INT32_MIN || down > INT32_MAX || down < INT32_MIN) return 0;
        return Mask_TestRect(mask->Bits(), mask->width, mask->height, static_cast<int32_t>(at),
                             static_cast<int32_t>(down), w ? w : 1, h ? h : 1);
    }
    // The rectangle seen from the mask's frame: its top-left turned and
    // scaled, drawn at the reverse angle and the reverse scales.
    TransformedPoint d = Turn(angle).ToImage(p, n);
    if (scaleX != 1) d.x /= scaleX;
    if (scaleY != 1) d.y /= scaleY;
    // The roles are swapped: the mask becomes the upright A, placed at minus its hot spot so that
    // the hot spot is the origin, and the rectangle becomes the solid B with its own hot spot at
    // its top-left. At scale 2 a rectangle 10 wide spans 5 mask pixels.
    return Mask_TestTransformedRect(mask->Bits(), -mask->hotX, -mask->hotY, mask->width, mask->height, Trunc32(d.x),
                                    Trunc32(d.y), 0, 0, Trunc32(width), Trunc32(height), 1 / scaleX, 1 / scaleY,
                                    -angle, 0);
}

int32_t Rect_HitTestTransformed(const SurfaceRect* box, int32_t x, int32_t y, double scaleX, double scaleY,
                                double angle, int32_t p, int32_t n) {
    if (!box) return 0;
    TransformedPoint d = Turn(angle).ToImage(p, n);
    if (scaleX != 1 || scaleY != 1) {
        d.x /= scaleX;
        d.y /= scaleY;
    }
    if (angle == 0) {
        // With x = 10 and d.x = -0.5 this gives 10, while the rotated path below compares 9.5.
        const int64_t hx = x + Trunc(d.x), hy = y + Trunc(d.y);
        return hx >= box->left && hx < box->right && hy >= box->top && hy < box->bottom;
    }
    const double hx = x + d.x, hy = y + d.y;
    return hx >= box->left && hx < box->right && hy >= box->top && hy < box->bottom;
}

int32_t Mask_HitTest(const CollisionMask* mask, int32_t p, int32_t n) {
    if (!mask) return 0;
    // The 64-bit sums cannot wrap, and the range check that follows makes the narrowing casts
    // lossless.
    const int64_t x = int64_t{p} + mask->hotX, y = int64_t{n} + mask->hotY;
    if (x < 0 || y < 0 || x >= mask->width || y >= mask->height) return 0;
    return Mask_TestBit(mask->Bits(), static_cast<int32_t>(x), static_cast<int32_t>(y), mask->width, mask->height);
}

int32_t Mask_HitTestTransformed(const CollisionMask* mask, double scaleX, double scaleY, double angle, int32_t p,
                                int32_t n) {
    if (!mask) return 0;
    TransformedPoint d = Turn(angle).ToImage(p, n);
    if (scaleX != 1 || scaleY != 1) {
        d.x /= scaleX;
        d.y /= scaleY;
    }
    const double ix = mask->hotX + d.x, iy = mask->hotY + d.y;
    // Written as a negated conjunction so that NaN, as from 0 / 0 with a scale of 0, is rejected.
    // Testing before truncation also keeps -0.5 from becoming column 0.
    if (!(ix >= 0 && iy >= 0 && ix < mask->width && iy < mask->height)) return 0;
    return Mask_TestBit(mask->Bits(), Trunc32(ix), Trunc32(iy), mask->width, mask->height);
}

void Rect_TransformedCorners(TransformedPoint corners[4], const TransformedRect* rect) {
    if (!corners || !rect) return;
    const Turn turn(rect->angle);
    auto drawn = [&](double ix, double iy) {
        const TransformedPoint d = turn.ToScreen(ix - rect->hotX, iy - rect->hotY);
        return TransformedPoint{rect->x + d.x, rect->y + d.y};
    };
    corners[0] = drawn(0, 0);
    corners[1] = drawn(rect->width, 0);
    corners[2] = drawn(rect->width, rect->height);
    // For a 4 by 3 rectangle at the origin with hot spot and angle 0, this gives (0 + 4 - 4, 0 + 3
    // - 0) = (0, 3).
    corners[3] = {corners[0].x + corners[2].x - corners[1].x, corners[0].y + corners[2].y - corners[1].y};
}

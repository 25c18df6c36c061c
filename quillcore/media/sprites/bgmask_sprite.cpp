// Sprites against the background planes.
#include "quillcore/media/sprites/bgmask_sprite.h"

#include <climits>

#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/bgmask_internal.h"
#include "quillcore/media/masks/mask_transform.h"
#include "quillcore/media/masks/mask_transform_internal.h"
#include "quillcore/media/sprites/sprite_record.h"

using namespace bgmask;
using masktf::Trunc;

namespace {

// Coordinates are summed in 64 bits and limited here, so a sprite far outside stays far outside
// and does not wrap round to the other side.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The sprite's box at (x, y): its current rectangle moved there when the
// image is its current one (or it is owner-drawn, or the image is unknown),
// else the image's rectangle with its hot spot at (x, y); with foot rows only
// the bottom ones.
int32_t TestBox(WindowContext* window, const Sprite& sprite, uint32_t image, int32_t x, int32_t y, int32_t footRows,
                int32_t plane) {
    const bool owner = sprite.flags & SPRITE_OWNER_DRAWN;
    const auto* picture =
        owner ? nullptr : Bank_PeekImage(window->app, image);
    int64_t left, top, width, height;
    // The current rectangle keeps its offset from the current hot spot: with left 10 and s.x 20, a
    // test at x = 120 puts the left edge at 110. This needs no picture, so it also serves when the
    // bank has none.
    if (owner || !picture || image == sprite.image.handle) {
        const SpriteState& s = sprite.current;
        left = int64_t{s.left} + (int64_t{x} - s.x);
        top = int64_t{s.top} + (int64_t{y} - s.y);
        width = int64_t{s.right} - s.left;
        height = int64_t{s.bottom} - s.top;
    } else {
        left = int64_t{x} - picture->hotX;
        top = int64_t{y} - picture->hotY;
        width = picture->width;
        height = picture->height;
    }
    if (footRows > 0) {
        // Six foot rows of a 40-row box move the top down by 34 and leave a height of 6. More rows
        // than the box has leave it whole.
        const int64_t kept = std::min<int64_t>(footRows, height);
        top += height - kept;
        height = kept;
    }
    return BgMask_TestRect(window, Clamp32(left), Clamp32(top), Clamp32(width), Clamp32(height), plane);
}

} // namespace

// Chooses the cheapest test that fits: the box, then the mask against the plane's bits in a
// rotated, a plain or a scaled form. Without planes or a sprite it answers 0.
int32_t BgMask_TestSprite(WindowContext* window, Sprite* sprite, uint32_t image, int32_t x, int32_t y, float angle,
                          float scaleX, float scaleY, int32_t footRows, int32_t plane) {
    if (!HasPlanes(window) || !sprite) return 0;
    const bool owner = sprite->flags & SPRITE_OWNER_DRAWN;
    // An owner-drawn sprite may keep image 0, since TestBox does not look up a picture for it.
    if (image == 0 && !owner) image = static_cast<uint32_t>(sprite->image.handle);
    // The box test takes neither the angle nor the scales, so these arguments have no effect on
    // this path.
    if (!window->mask.fineCollisions || (sprite->flags & SPRITE_BOX_ONLY))
        return TestBox(window, *sprite, image, x, y, footRows, plane);

    Plane p;
    if (!TestPlane(window, plane, &p)) return 0;
    const CollisionMask* mask = Sprite_GetMask(window, sprite, image, SPRITE_MASK_FULL);
    if (!mask || mask->width <= 0 || mask->height <= 0) return 0;
    const BackgroundMask& m = window->mask;
    // The plane holds one bit per pixel, so a line of 80 bytes is 640 pixels wide.
    const int32_t planeWidth = static_cast<int32_t>(p.bytesPerLine * 8), planeHeight = static_cast<int32_t>(p.rows);
    const bool ownHotSpot = sprite->flags & SPRITE_NO_HOT_SPOT;
    int64_t u = ownHotSpot ? 0 : mask->hotX, v = ownHotSpot ? 0 : mask->hotY;
    const bool scaled = scaleX != 1.0f || scaleY != 1.0f;

    if (angle != 0) {
        // The rotated tests get the hot spot's place in the plane with the unscaled hot spot and
        // the foot rows, and no rows are cut here. The unrotated path below works from the top
        // left corner instead.
        const int32_t hx = Clamp32(int64_t{x} + m.originX), hy = Clamp32(int64_t{y} + m.originY);
        if (scaled)
            return Mask_TestMaskScaledRotated(p.bits, mask->Bits(), m.allocatedLeft, m.allocatedTop, planeWidth,
                                              planeHeight, hx, hy, Clamp32(u), Clamp32(v), mask->width, mask->height,
                                              scaleX, scaleY, angle, footRows);
        return Mask_TestMaskRotated(p.bits, mask->Bits(), m.allocatedLeft, m.allocatedTop, planeWidth, planeHeight, hx,
                                    hy, Clamp32(u), Clamp32(v), mask->width, mask->height, angle, footRows);
    }

    int64_t drawnHeight = mask->height;
    if (scaled) {
        // The hot spot scales with the picture so that it stays at (x, y): a hotY of 10 at scale
        // 1.5 lies 15 rows below the drawn top.
        u = Trunc(u * double(scaleX));
        v = Trunc(v * double(scaleY));
        drawnHeight = Trunc(mask->height * double(scaleY));
    }
    int64_t left = int64_t{x} - u + m.originX, top = int64_t{y} - v + m.originY;
    const uint8_t* bits = mask->Bits();
    int64_t rows = mask->height;
    if (footRows > 0) {
        // The mask cut from above to the rows drawn in the bottom foot rows,
        // moved down by what was cut.
        const int64_t tested = std::min<int64_t>(footRows, drawnHeight);
        // Foot rows count drawn rows, while the cut is made in mask rows. With a 32-row mask at
        // scale 2 and 6 foot rows, 3 mask rows are kept, 29 are skipped and the top moves down by
        // 58. A zero scale is not divided by.
        const int64_t kept =
            scaled ? std::min<int64_t>(scaleY != 0 ? Trunc(tested / double(scaleY)) : tested, mask->height) : tested;
        const int64_t cut = mask->height - std::max<int64_t>(kept, 0);
        // Moving the pointer by whole mask lines drops the upper rows without copying the mask.
        bits += cut * MaskLineBytes(mask->width);
        rows -= cut;
        top += scaled ? Trunc(cut * double(scaleY)) : cut;
    }
    if (rows <= 0) return 0;
    if (!scaled)
        return Mask_TestMask(p.bits, bits, m.allocatedLeft, m.allocatedTop, planeWidth, planeHeight, Clamp32(left),
                             Clamp32(top), mask->width, static_cast<int32_t>(rows));
    return Mask_TestMaskScaled(p.bits, bits, m.allocatedLeft, m.allocatedTop, planeWidth, planeHeight, Clamp32(left),
                               Clamp32(top), mask->width, static_cast<int32_t>(rows), scaleX, scaleY);
}

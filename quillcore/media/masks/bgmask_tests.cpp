// Points and rectangles against the background planes.
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/bgmask_internal.h"
#include "quillcore/media/masks/mask_bits.h"

using namespace bgmask;

// A point outside the clip rectangle reads as 0, even where the plane has a bit set.
int32_t BgMask_TestPoint(WindowContext* window, int32_t x, int32_t y, int32_t plane) {
    Plane p;
    if (!TestPlane(window, plane, &p)) return 0;
    const BackgroundMask& m = window->mask;
    const Span columns = ClipColumns(m), rows = ClipRows(m);
    const int64_t px = int64_t{x} + m.originX, py = int64_t{y} + m.originY;
    if (px < columns.first || px > columns.last || py < rows.first || py > rows.last) return 0;
    return maskbits::Bit(p.Row(py - m.allocatedTop), px - m.allocatedLeft);
}

// Unlike BgMask_TestPoint this ignores the clip rectangle; only the plane's own bounds limit it.
int32_t BgMask_TestRect(WindowContext* window, int32_t x, int32_t y, int32_t w, int32_t h, int32_t plane) {
    Plane p;
    if (!TestPlane(window, plane, &p)) return 0;
    const BackgroundMask& m = window->mask;
    const int64_t left = int64_t{x} + m.originX - m.allocatedLeft, top = int64_t{y} + m.originY - m.allocatedTop;
    // Rejected before the casts below, which would otherwise wrap a far position back into range.
    if (left < INT32_MIN || left > INT32_MAX || top < INT32_MIN || top > INT32_MAX) return 0;
    // The plane is tested as one big mask. Its lines are whole 16-pixel words, so 82 bytes give a
    // width of 656, for which MaskLineBytes gives 82 again.
    return Mask_TestRect(p.bits, static_cast<int32_t>(p.bytesPerLine * 8), static_cast<int32_t>(p.rows),
                         static_cast<int32_t>(left), static_cast<int32_t>(top), w, h);
}

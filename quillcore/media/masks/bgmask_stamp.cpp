// Stamping collision masks into the background planes.
#include "quillcore/core/base/byte_order.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/bgmask_internal.h"
#include "quillcore/media/masks/mask_bits.h"

using namespace bgmask;

namespace {

// Rows and columns of a mask, in allocated coordinates, that a stamp covers.
struct Placement {
    int64_t x;  // the mask's top-left
    int64_t y;
    Span columns;
    Span rows;
};

Placement Place(const BackgroundMask& m, const CollisionMask& mask, int32_t x, int32_t y, Span columns,
                Span rows) {
    Placement p;
    p.x = int64_t{x} + m.originX;
    p.y = int64_t{y} + m.originY;
    p.columns = {std::max(columns.first, p.x), std::min(columns.last, p.x + mask.width - 1)};
    p.rows = {std::max(rows.first, p.y), std::min(rows.last, p.y + mask.height - 1)};
    return p;
}

} // namespace

void BgMask_PutMask(WindowContext* window, const CollisionMask* mask, int32_t x, int32_t y, int32_t planes,
                    int32_t valueBits) {
    if (!HasPlanes(window) || !mask || mask->width <= 0 || mask->height <= 0) return;
    const BackgroundMask& m = window->mask;
    // Stamping stops before the clip-right column.
    Span columns = ClipColumns(m);
    columns.last = std::min<int64_t>(columns.last, int64_t{m.clipRight} - 1);
    const Placement at = Place(m, *mask, x, y, columns, ClipRows(m));
    if (at.columns.Empty() || at.rows.Empty()) return;

    const uint8_t* bits = mask->Bits();
    const int64_t maskLine = MaskLineBytes(mask->width);
    // Plane columns relative to the allocated left, and the mask's left there.
    const int64_t first = at.columns.first - m.allocatedLeft, last = at.columns.last - m.allocatedLeft;
    const int64_t maskLeft = at.x - m.allocatedLeft;
    const uint16_t firstEdge = EdgeMask(EDGE_FROM, static_cast<int>(first & 15));
    const uint16_t lastEdge = EdgeMask(EDGE_UP_TO_15_MINUS, static_cast<int>(15 - (last & 15)));
    // The obstacle plane takes bit 0 of the value, the platform plane the
    // whole value shifted right by one: any non-zero rest sets it.
    const int32_t stampBits = (valueBits & 1) | ((valueBits >> 1) != 0 ? 2 : 0);
    ForEachPlane(m, planes, stampBits, [&](const Plane& p, int32_t value) {
        for (int64_t y = at.rows.first; y <= at.rows.last; ++y) {
            const uint8_t* maskRow = bits + (y - at.y) * maskLine;
            uint8_t* planeRow = p.Row(y - m.allocatedTop);
            for (int64_t w = first >> 4; w <= last >> 4; ++w) {
                uint16_t solid = static_cast<uint16_t>(maskbits::Bits32(maskRow, maskLine, 16 * w - maskLeft));
                if (w == first >> 4) solid &= firstEdge;
                if (w == last >> 4) solid &= lastEdge;
                if (!solid) continue;
                uint8_t* word = planeRow + 2 * w;
                uint16_t old = LoadLE16(word);
                StoreLE16(word, static_cast<uint16_t>(value ? old | solid : old & ~solid));
            }
        }
    });
}

void BgMask_PutPlatformMask(WindowContext* window, const CollisionMask* mask, int32_t x, int32_t y) {
    if (!HasPlanes(window) || !mask || mask->width <= 0 || mask->height <= 0) return;
    const BackgroundMask& m = window->mask;
    if (m.platformOffset < 0) return;
    // Columns run to the clip right inclusive; a clip right close to the
    // allocated left is first extended by a word.
    Span columns = ClipColumns(m);
    if (int64_t{m.clipRight} - m.allocatedLeft <= 120)
        columns.last = std::min<int64_t>(int64_t{m.clipRight} + 16, m.allocatedRight);
    const Placement at = Place(m, *mask, x, y, columns, ClipRows(m));
    if (at.columns.Empty() || at.rows.Empty()) return;

    const Plane plane = PlaneAt(m, m.platformOffset);
    const uint8_t* bits = mask->Bits();
    const int64_t maskLine = MaskLineBytes(mask->width);
    constexpr int64_t kPlatformRows = 6;
    for (int64_t px = at.columns.first; px <= at.columns.last; ++px) {
        const int64_t mx = px - at.x;
        int64_t top = 0;
        while (top < mask->height && !maskbits::Bit(bits + top * maskLine, mx)) ++top;
        if (top == mask->height) continue;
        const int64_t end = std::min<int64_t>(top + kPlatformRows, mask->height);
        const int64_t planeX = px - m.allocatedLeft;
        for (int64_t my = top; my < end; ++my) {
            const int64_t py = at.y + my;
            if (py < at.rows.first || py > at.rows.last) continue;
            uint8_t* byte = plane.Row(py - m.allocatedTop) + (planeX >> 3);
            const uint8_t bit = static_cast<uint8_t>(1u << (planeX & 7));
            if (maskbits::Bit(bits + my * maskLine, mx))
                *byte |= bit;
            else
                *byte &= static_cast<uint8_t>(~bit);
        }
    }
}

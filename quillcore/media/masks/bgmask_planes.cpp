// Background planes: allocation, filling, clip, origin and scrolling.
#include <climits>
#include <cstring>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/bgmask_internal.h"

namespace bgmask {

namespace {

// Applied once when the tables are made and once more in EdgeMask; the two exchanges cancel out.
constexpr uint16_t Swap(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

struct EdgeTables {
    uint16_t words[4][16];
};

// Before the exchange, n = 3 gives 0x0007 below, 0xFFF0 above, 0xFFF8 from and 0x1FFF up to 15 -
// n.
constexpr EdgeTables MakeEdgeTables() {
    EdgeTables t{};
    for (int n = 0; n < 16; ++n) {
        t.words[EDGE_BELOW][n] = Swap(static_cast<uint16_t>((1u << n) - 1));
        // For n = 15 the shift moves every bit past the low 16, so the cast leaves 0: no pixel
        // lies above the last one.
        t.words[EDGE_ABOVE][n] = Swap(static_cast<uint16_t>(0xFFFFu << (n + 1)));
        t.words[EDGE_FROM][n] = Swap(static_cast<uint16_t>(0xFFFFu << n));
        t.words[EDGE_UP_TO_15_MINUS][n] = Swap(static_cast<uint16_t>(0xFFFFu >> n));
    }
    return t;
}

constexpr EdgeTables kEdgeMaskTables = MakeEdgeTables();

// a rounded down to a multiple of 16 (toward minus infinity).
constexpr int64_t Floor16(int64_t a) { return a & ~int64_t{15}; }
// Rounds toward plus infinity: 1 gives 16, 16 stays 16, and -1 gives 0.
constexpr int64_t Ceil16(int64_t a) { return Floor16(a + 15); }

// An offset of -1 marks a plane as absent, which TestPlane and ForEachPlane check. Rectangle, clip
// and origin keep their values.
void Release(BackgroundMask& m) {
    Mem_Free(&m.planeBlock);
    m.obstacleOffset = -1;
    m.platformOffset = -1;
}

// Sets the allocated and clip rectangles and allocates; a rectangle the
// record cannot describe counts as a failed allocation.
int32_t Allocate(WindowContext* window, int64_t left, int64_t top, int64_t right, int64_t bottom,
                 int32_t planeFlags) {
    BackgroundMask& m = window->mask;
    // Both callers pass edges that lie on 16-pixel words, so the division is exact and the byte
    // count even, as the word-wise filling and stamping need.
    const int64_t lineBytes = (right - left + 1) / 8;
    const int64_t rows = bottom - top + 1;
    // The line size must fit its 16-bit field. Half of INT32_MAX for one plane keeps the size of
    // two, and so the platform offset, within 32 bits.
    const bool fits = left >= INT32_MIN && right <= INT32_MAX && top >= INT32_MIN && bottom <= INT32_MAX &&
                      lineBytes > 0 && lineBytes <= UINT16_MAX && rows > 0 && lineBytes * rows <= INT32_MAX / 2;
    if (!fits) {
        // With no plane asked for there is nothing to allocate, so this succeeds just as
        // BgMask_AllocPlanes does for a total of 0.
        if (!(planeFlags & BGMASK_BOTH)) return 1;
        return 0;
    }
    m.allocatedLeft = m.clipLeft = static_cast<int32_t>(left);
    m.allocatedRight = m.clipRight = static_cast<int32_t>(right);
    m.allocatedTop = m.clipTop = static_cast<int32_t>(top);
    m.allocatedBottom = m.clipBottom = static_cast<int32_t>(bottom);
    m.bytesPerLine = static_cast<uint16_t>(lineBytes);
    return BgMask_AllocPlanes(window, planeFlags);
}

} // namespace

uint16_t EdgeMask(EdgeTable table, int n) { return Swap(kEdgeMaskTables.words[table][n & 15]); }

// On a false answer *out is left unset, so callers must return before using it.
bool TestPlane(const WindowContext* window, int32_t plane, Plane* out) {
    if (!HasPlanes(window)) return false;
    const int32_t offset = plane == BGMASK_TEST_PLATFORM ? window->mask.platformOffset : window->mask.obstacleOffset;
    if (offset < 0) return false;
    *out = PlaneAt(window->mask, offset);
    return true;
}

} // namespace bgmask

using namespace bgmask;

// Needs the allocated rectangle and bytesPerLine set beforehand; BgMask_Create and BgMask_Resize
// also release the old block first. With 82 bytes per line and 480 rows a plane takes 39360 bytes,
// so both flags put the obstacle plane at 0 and the platform plane at 39360.
int32_t BgMask_AllocPlanes(WindowContext* window, int32_t planeFlags) {
    if (!window) return 0;
    BackgroundMask& m = window->mask;
    m.planeSize = m.bytesPerLine * (m.allocatedBottom - m.allocatedTop + 1);
    m.originX = 0;
    m.originY = 0;
    int64_t total = 0;
    if (planeFlags & BGMASK_OBSTACLE) {
        // Both offsets start out equal, which is how ForEachPlane recognises one plane serving as
        // both; the platform flag below moves the second offset past the first plane.
        m.obstacleOffset = 0;
        m.platformOffset = 0;
        total = m.planeSize;
    }
    if (planeFlags & BGMASK_PLATFORM) {
        // Without the obstacle flag total is still 0, so the platform plane starts the block and
        // the obstacle offset keeps the -1 from Release.
        m.platformOffset = static_cast<int32_t>(total);
        total += m.planeSize;
    }
    if (total == 0) return 1;
    if (!Mem_AllocZero(static_cast<size_t>(total) + 4, &m.planeBlock)) {
        Release(m);
        return 0;
    }
    return 1;
}

// The right edge gets a full word beyond the rounded width: a logical width of 640 with margin 0
// gives columns 0 to 655, or 82 bytes per line.
int32_t BgMask_Create(WindowContext* window, int32_t marginX, int32_t marginY, int32_t planeFlags) {
    if (!window) return 0;
    Release(window->mask);
    const int64_t left = -Ceil16(marginX);
    const int64_t right = Floor16(int64_t{window->logicalWidth} + marginX + 31) - 1;
    const int64_t top = -int64_t{marginY};
    const int64_t bottom = int64_t{window->logicalHeight} + marginY - 1;
    return Allocate(window, left, top, right, bottom, planeFlags);
}

// Right and bottom are exclusive here: a right of 650 makes 655 the last column. The left edge is
// rounded away from zero, so -1 becomes -16 and -16 becomes -32. The old planes go first, so their
// content is lost even when the allocation fails.
int32_t BgMask_Resize(WindowContext* window, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t planeFlags) {
    if (!window) return 0;
    Release(window->mask);
    const int64_t allocatedLeft = left >= 0 ? Ceil16(left) : Floor16(int64_t{left} - 15);
    const int64_t allocatedRight = Ceil16(std::max(right, window->logicalWidth)) - 1;
    const int64_t allocatedBottom = int64_t{std::max(bottom, window->logicalHeight)} - 1;
    return Allocate(window, allocatedLeft, top, allocatedRight, allocatedBottom, planeFlags);
}

void BgMask_Free(WindowContext* window) {
    if (window) Release(window->mask);
}

// Covers whole planes; neither the clip rectangle nor the origin plays a part.
void BgMask_Fill(WindowContext* window, int32_t valueBits) {
    if (!window) return;
    ForEachPlane(window->mask, BGMASK_BOTH, valueBits, [&](const Plane& p, int32_t value) {
        std::memset(p.bits, value ? 0xFF : 0, static_cast<size_t>(window->mask.planeSize));
    });
}

// Works on 16-pixel words and checks no bounds, so the caller must clip to the plane first, as
// BgMask_FillRect does.
void BgMask_FillPlaneRect(uint8_t* plane, int32_t bytesPerLine, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t valueBit) {
    if (!plane || left > right || top > bottom) return;
    const int64_t firstWord = left >> 4, lastWord = right >> 4;
    // Bits of the first and last words that keep their old value.
    uint16_t keepFirst = EdgeMask(EDGE_BELOW, left & 15);
    uint16_t keepLast = EdgeMask(EDGE_ABOVE, right & 15);
    // Within a single word both edges must be kept at once: for columns 3 to 5, 0x0007 and 0xFFC0
    // join to 0xFFC7, leaving just bits 3 to 5 to fill.
    if (firstWord == lastWord) keepFirst = keepLast = static_cast<uint16_t>(keepFirst | keepLast);
    const uint16_t fill = valueBit ? 0xFFFF : 0;
    for (int64_t y = top; y <= bottom; ++y) {
        uint8_t* row = plane + y * bytesPerLine;
        for (int64_t w = firstWord; w <= lastWord; ++w) {
            uint16_t keep = w == firstWord ? keepFirst : w == lastWord ? keepLast : 0;
            uint8_t* at = row + 2 * w;
            StoreLE16(at, static_cast<uint16_t>((LoadLE16(at) & keep) | (fill & ~keep)));
        }
    }
}

// The sums are 64-bit so that a large coordinate plus the origin cannot overflow; after clipping,
// the values fit 32 bits again. With an allocated left of -16 and origin 3, x1 = 10 becomes 13 and
// then plane column 29.
int32_t BgMask_FillRect(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t valueBits) {
    if (!HasPlanes(window)) return 0;
    const BackgroundMask& m = window->mask;
    const Span columns = ClipColumns(m), rows = ClipRows(m);
    const int64_t left = std::max(int64_t{x1} + m.originX, columns.first);
    const int64_t right = std::min(int64_t{x2} + m.originX, columns.last);
    const int64_t top = std::max(int64_t{y1} + m.originY, rows.first);
    const int64_t bottom = std::min(int64_t{y2} + m.originY, rows.last);
    if (left > right || top > bottom) return 0;
    ForEachPlane(m, BGMASK_BOTH, valueBits, [&](const Plane& p, int32_t value) {
        BgMask_FillPlaneRect(p.bits, m.bytesPerLine, static_cast<int32_t>(left - m.allocatedLeft),
                             static_cast<int32_t>(top - m.allocatedTop), static_cast<int32_t>(right - m.allocatedLeft),
                             static_cast<int32_t>(bottom - m.allocatedTop), value);
    });
    return 1;
}

// The rectangle is stored unchecked, since ClipColumns and ClipRows cut it to the allocated one on
// use. It is compared with coordinates already moved by the origin.
void BgMask_SetClipRect(WindowContext* window, const PlaneRect* rect) {
    if (!HasPlanes(window)) return;
    BackgroundMask& m = window->mask;
    if (rect) {
        m.clipLeft = rect->left;
        m.clipTop = rect->top;
        m.clipRight = rect->right;
        m.clipBottom = rect->bottom;
    } else {
        m.clipLeft = m.allocatedLeft;
        m.clipTop = m.allocatedTop;
        m.clipRight = m.allocatedRight;
        m.clipBottom = m.allocatedBottom;
    }
}

// Changes only how coordinates map onto the planes; no bits move.
void BgMask_SetOrigin(WindowContext* window, int32_t x, int32_t y) {
    if (!HasPlanes(window)) return;
    window->mask.originX = x;
    window->mask.originY = y;
}

namespace {

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Moves the plane's content c bytes to the left (right when c < 0) and dy
// rows down (up when dy < 0); the vacated parts keep their bits. A move of a
// whole row's bytes or of all rows moves nothing.
void MovePlane(const Plane& p, int64_t c, int64_t dy) {
    // This also keeps the width and height computed below positive.
    if (c >= p.bytesPerLine || -c >= p.bytesPerLine || dy >= p.rows || -dy >= p.rows) return;
    // The plane is presented as a surface with one byte per pixel, so one surface column stands
    // for eight plane pixels.
    SurfaceFields view;
    view.width = static_cast<int32_t>(p.bytesPerLine);
    view.height = static_cast<int32_t>(p.rows);
    view.bytesPerPixel = 1;
    view.pitch = view.rowStep = static_cast<int32_t>(p.bytesPerLine);
    view.buffer = view.row0 = p.bits;
    const int64_t width = p.bytesPerLine - (c < 0 ? -c : c), height = p.rows - (dy < 0 ? -dy : dy);
    // For c = 2 bytes are read from column 2 and written to column 0; for dy = 5 rows are read
    // from 0 and written to 5.
    const int64_t sx = c > 0 ? c : 0, dx = c < 0 ? -c : 0;
    const int64_t sy = dy < 0 ? -dy : 0, ty = dy > 0 ? dy : 0;
    BlitKernel_CopyRect(view, static_cast<int32_t>(dx), static_cast<int32_t>(ty), static_cast<int32_t>(sx),
                        static_cast<int32_t>(sy), static_cast<int32_t>(width), static_cast<int32_t>(height));
}

} // namespace

int32_t BgMask_Scroll(WindowContext* window, int32_t dx, int32_t dy, PlaneRect* columns, PlaneRect* rows) {
    if (!HasPlanes(window)) return 0;
    BackgroundMask& m = window->mask;
    if (!columns && !rows) {
        m.originX = dx;
        m.originY = dy;
        return 0;
    }
    // The origin keeps a remainder of 0 to 7 and c takes the whole bytes. Origin 3 with dx = 10
    // gives -7, so c = -1 and the new origin is 1: content moves 8 pixels right and the origin
    // supplies the other 2.
    const int64_t origin = int64_t{m.originX} - dx;
    const int64_t c = origin >> 3; // floor(origin / 8)
    m.originX = static_cast<int32_t>(origin - 8 * c);
    // A shift absorbed by the origin needs no redraw, and the outputs are not written.
    if (c == 0 && dy == 0) return 0;

    const PlaneRect all{m.allocatedLeft, m.allocatedTop, m.allocatedRight, m.allocatedBottom};
    if (columns) {
        *columns = all;
        // The strip is wider than the vacated part: with an allocated right of 671 and c = 1,
        // columns 664 to 671 are vacated and 656 to 671 reported. With c = 0 the first 16 columns
        // are still reported.
        if (c > 0)
            columns->left = Saturate(int64_t{m.allocatedRight} - 8 * c - 7);
        else
            columns->right = Saturate(int64_t{m.allocatedLeft} + 8 * ((1 - c) & ~int64_t{1}) + 15);
    }
    if (rows) {
        *rows = all;
        // For dy = -3 and an allocated bottom of 479 the strip starts at 476, one row above the
        // vacated ones.
        if (dy < 0) rows->top = Saturate(int64_t{m.allocatedBottom} + dy);
        if (dy > 0) rows->bottom = Saturate(int64_t{m.allocatedTop} - 1 + dy);
    }
    if (m.obstacleOffset >= 0) MovePlane(PlaneAt(m, m.obstacleOffset), c, dy);
    // A plane serving as both must move once; a second move would shift it twice as far.
    if (m.platformOffset >= 0 && m.platformOffset != m.obstacleOffset) MovePlane(PlaneAt(m, m.platformOffset), c, dy);
    return 1;
}

int32_t Window_SetFineCollisions(WindowContext* window, int32_t value) {
    if (!window) return 0;
    const int32_t previous = window->mask.fineCollisions;
    // Only the low 16 bits are kept, so 65536 is stored as 0.
    window->mask.fineCollisions = static_cast<uint16_t>(value);
    return previous;
}

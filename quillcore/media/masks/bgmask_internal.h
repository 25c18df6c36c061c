// What the background-plane operations share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "quillcore/core/windows/window.h"

namespace bgmask {

// One plane: its bits, bytes per row and rows.
struct Plane {
    uint8_t* bits;
    int64_t bytesPerLine;
    int64_t rows;
    uint8_t* Row(int64_t y) const { return bits + y * bytesPerLine; }
};

inline bool HasPlanes(const WindowContext* window) { return window && window->mask.planeBlock; }

inline Plane PlaneAt(const BackgroundMask& m, int32_t offset) {
    return {m.planeBlock + offset, m.bytesPerLine, int64_t{m.allocatedBottom} - m.allocatedTop + 1};
}

// The plane that the tests read: BGMASK_TEST_PLATFORM the platform plane, any
// other value the obstacle plane; false when it is absent.
bool TestPlane(const WindowContext* window, int32_t plane, Plane* out);

// Calls apply(plane, value) for each plane that the selector picks and that
// is present, value being that plane's bit of valueBits (obstacle bit 0,
// platform bit 1). A single plane serving as both is visited once, set when
// either selected bit asks for it.
template <class Apply> void ForEachPlane(const BackgroundMask& m, int32_t planes, int32_t valueBits, Apply apply) {
    if (!m.planeBlock) return;
    const bool obstacle = (planes & 1) && m.obstacleOffset >= 0;
    const bool platform = (planes & 2) && m.platformOffset >= 0;
    const int32_t obstacleValue = valueBits & 1, platformValue = (valueBits >> 1) & 1;
    if (obstacle && platform && m.obstacleOffset == m.platformOffset) {
        apply(PlaneAt(m, m.obstacleOffset), obstacleValue | platformValue);
        return;
    }
    if (obstacle) apply(PlaneAt(m, m.obstacleOffset), obstacleValue);
    if (platform) apply(PlaneAt(m, m.platformOffset), platformValue);
}

// An inclusive range of plane coordinates; empty when first > last.
struct Span {
    int64_t first;
    int64_t last;
    bool Empty() const { return first > last; }
};

// The clip rectangle's columns and rows, kept inside the allocated rectangle.
inline Span ClipColumns(const BackgroundMask& m) {
    return {std::max<int64_t>(m.clipLeft, m.allocatedLeft), std::min<int64_t>(m.clipRight, m.allocatedRight)};
}
inline Span ClipRows(const BackgroundMask& m) {
    return {std::max<int64_t>(m.clipTop, m.allocatedTop), std::min<int64_t>(m.clipBottom, m.allocatedBottom)};
}

// Edge masks of 16-pixel words, for n = 0..15: the pixels below n, the pixels
// above n, the pixels from n up and the pixels from 0 to 15 - n. Each table
// keeps its words with their two bytes exchanged; the readers exchange them
// back.
enum EdgeTable { EDGE_BELOW, EDGE_ABOVE, EDGE_FROM, EDGE_UP_TO_15_MINUS };
uint16_t EdgeMask(EdgeTable table, int n);

} // namespace bgmask

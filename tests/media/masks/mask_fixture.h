// Collision masks for the tests, and a per-pixel reading of masks and
// background planes against which the word-at-a-time code is compared.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/mask.h"

namespace masktest {

// A CollisionMask record in its own storage.
class TestMask {
public:
    // The buffer is rounded up to whole 32-bit words plus one spare: a mask of 18 by 2 needs 44 +
    // 2 * 4 = 52 bytes and gets 14 words, or 56 bytes. The vector zeroes them, so a new mask is
    // entirely clear.
    TestMask(int32_t width, int32_t height, int32_t hotX = 0, int32_t hotY = 0)
        : storage_((COLLISION_MASK_HEADER_SIZE + size_t(height > 0 ? height : 0) * MaskLineBytes(width) + 3) / 4 + 1) {
        CollisionMask* m = Record();
        m->bitsOffset = COLLISION_MASK_HEADER_SIZE;
        m->width = width;
        m->height = height;
        m->bytesPerLine = MaskLineBytes(width);
        m->hotX = hotX;
        m->hotY = hotY;
    }
    // Rows of '#' (solid) and '.' (clear).
    static TestMask FromRows(const std::vector<std::string>& rows, int32_t hotX = 0, int32_t hotY = 0) {
        // The first row fixes the width, so later rows must not be longer, as Set does not check
        // its coordinates. A shorter row leaves its remaining pixels clear.
        TestMask m(rows.empty() ? 0 : int32_t(rows[0].size()), int32_t(rows.size()), hotX, hotY);
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                if (rows[y][x] == '#') m.Set(int32_t(x), int32_t(y));
        return m;
    }
    static TestMask Solid(int32_t width, int32_t height, int32_t hotX = 0, int32_t hotY = 0) {
        TestMask m(width, height, hotX, hotY);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) m.Set(x, y);
        return m;
    }
    // Each pixel solid with the given chance.
    static TestMask Random(int32_t width, int32_t height, std::mt19937& rng, double density) {
        TestMask m(width, height);
        std::bernoulli_distribution solid(density);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (solid(rng)) m.Set(x, y);
        return m;
    }

    // The pointer leads into storage_, so it must not outlive this object.
    CollisionMask* Record() { return reinterpret_cast<CollisionMask*>(storage_.data()); }
    const CollisionMask* Record() const { return reinterpret_cast<const CollisionMask*>(storage_.data()); }
    const uint8_t* Bits() const { return Record()->Bits(); }
    int32_t Width() const { return Record()->width; }
    int32_t Height() const { return Record()->height; }

    // Pixels outside the mask read as clear, which lets ReferenceOverlap look into b without
    // clipping. With 4-byte lines, pixel (17, 1) is bit 1 of byte 1 * 4 + 2 = 6.
    bool Get(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= Width() || y >= Height()) return false;
        return (Bits()[size_t(y) * Record()->bytesPerLine + x / 8] >> (x % 8)) & 1;
    }
    // Unlike Get, this does not check the range, so the caller must stay inside the mask.
    void Set(int32_t x, int32_t y) { Record()->Bits()[size_t(y) * Record()->bytesPerLine + x / 8] |= uint8_t(1u << (x % 8)); }

private:
    std::vector<uint32_t> storage_;
};

// Per-pixel overlap of two placed masks.
inline bool ReferenceOverlap(const TestMask& a, int32_t ax, int32_t ay, const TestMask& b, int32_t bx, int32_t by) {
    // Column x of a lies at ax + x in the common plane and so at ax + x - bx in b: with ax = 3 and
    // bx = 1, column 0 of a meets column 2 of b.
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.Get(x, y) && b.Get(ax + x - bx, ay + y - by)) return true;
    return false;
}

// The bit of a plane at an allocated-coordinate pixel.
inline bool PlaneBit(const WindowContext& w, int32_t offset, int32_t x, int32_t y) {
    // The offset picks the plane inside planeBlock and must be a real position, not the -1 that
    // PlaneWindow starts with. The pixel must lie within the allocated bounds, since nothing here
    // checks it.
    const BackgroundMask& m = w.mask;
    const int32_t px = x - m.allocatedLeft, py = y - m.allocatedTop;
    return (m.planeBlock[offset + size_t(py) * m.bytesPerLine + px / 8] >> (px % 8)) & 1;
}

// A plane held one bool per pixel, in allocated coordinates.
struct PlaneModel {
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;

    static PlaneModel Of(const WindowContext& w, int32_t offset) {
        const BackgroundMask& m = w.mask;
        PlaneModel p;
        p.left = m.allocatedLeft;
        p.top = m.allocatedTop;
        // The allocated right and bottom edges are inclusive, hence the + 1: bounds of -16 and 15
        // give a width of 32.
        p.width = m.allocatedRight - m.allocatedLeft + 1;
        p.height = m.allocatedBottom - m.allocatedTop + 1;
        p.pixels.resize(size_t(p.width) * p.height);
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x) p.At(x + p.left, y + p.top) = PlaneBit(w, offset, x + p.left, y + p.top);
        return p;
    }
    // At has no check of its own, so a pixel that may lie outside has to be asked for here first.
    bool Inside(int64_t x, int64_t y) const { return x >= left && y >= top && x < left + width && y < top + height; }
    uint8_t& At(int32_t x, int32_t y) { return pixels[size_t(y - top) * width + (x - left)]; }
    // Equality covers the bounds as well as the pixels, so the same picture at another place
    // counts as different.
    bool operator==(const PlaneModel&) const = default;
};

// A window record that only carries a logical size and background planes.
struct PlaneWindow {
    WindowContext w{};
    PlaneWindow(int32_t width, int32_t height) {
        w.logicalWidth = width;
        w.logicalHeight = height;
        // Zero would be a usable offset, the start of planeBlock, so both planes begin at -1
        // instead.
        w.mask.obstacleOffset = -1;
        w.mask.platformOffset = -1;
    }
    ~PlaneWindow() { BgMask_Free(&w); }
    // A copy would carry the same mask record, and its destructor would hand that to BgMask_Free a
    // second time.
    PlaneWindow(const PlaneWindow&) = delete;
    PlaneWindow& operator=(const PlaneWindow&) = delete;
};

} // namespace masktest

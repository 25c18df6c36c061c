// A 32-bit canvas in test memory with a DC over it, and helpers that look at
// its pixels structurally (counts, bounding boxes).
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/draw/draw.h"

namespace drawtest {

// Pixels are 0x00RRGGBB words (bytes blue, green, red, x); a guard band of
// sentinel rows and columns around the visible area catches stray writes.
class Canvas {
public:
    static constexpr int kGuard = 4;
    static constexpr uint32_t kSentinel = 0x5A5A5A5A;

    Canvas(int width, int height, plat::Colour background = 0xFFFFFF)
        : width_(width), height_(height), stride_(width + 2 * kGuard),
          pixels_(static_cast<size_t>(stride_) * (height + 2 * kGuard), kSentinel) {
        plat::DrawTarget t;
        t.pixels = reinterpret_cast<uint8_t*>(&pixels_[static_cast<size_t>(kGuard) * stride_ + kGuard]);
        t.width = width;
        t.height = height;
        t.pitch = stride_ * 4;
        t.depth = 32;
        dc_ = plat::NewTargetDC(t);
        Clear(background);
    }
    ~Canvas() { plat::DeleteDeviceContext(dc_); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    plat::DC* dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }

    void Clear(plat::Colour colour) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) Raw(x, y) = ToRaw(colour);
    }
    // Colour (0x00BBGGRR) of a visible pixel.
    plat::Colour At(int x, int y) const { return FromRaw(Raw(x, y)); }
    uint32_t& Raw(int x, int y) { return pixels_[Index(x, y)]; }
    uint32_t Raw(int x, int y) const { return pixels_[Index(x, y)]; }

    bool GuardIntact() const {
        for (int y = -kGuard; y < height_ + kGuard; ++y)
            for (int x = -kGuard; x < width_ + kGuard; ++x)
                if ((x < 0 || y < 0 || x >= width_ || y >= height_) && pixels_[Index(x, y)] != kSentinel) return false;
        return true;
    }

    // Pixels in [left, right) x [top, bottom) (cut to the canvas) of a colour.
    int Count(plat::Colour colour, plat::Rect area) const {
        int n = 0;
        for (int y = area.top < 0 ? 0 : area.top; y < area.bottom && y < height_; ++y)
            for (int x = area.left < 0 ? 0 : area.left; x < area.right && x < width_; ++x)
                if (At(x, y) == colour) ++n;
        return n;
    }
    int Count(plat::Colour colour) const { return Count(colour, plat::Rect{0, 0, width_, height_}); }

    // Bounding box (right and bottom exclusive) of the pixels that differ from
    // a colour; all zero when none does.
    plat::Rect InkBox(plat::Colour background) const {
        plat::Rect box{width_, height_, 0, 0};
        bool any = false;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (At(x, y) != background) {
                    any = true;
                    if (x < box.left) box.left = x;
                    if (y < box.top) box.top = y;
                    if (x + 1 > box.right) box.right = x + 1;
                    if (y + 1 > box.bottom) box.bottom = y + 1;
                }
        return any ? box : plat::Rect{};
    }

    static uint32_t ToRaw(plat::Colour c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
    static plat::Colour FromRaw(uint32_t r) { return (r & 0xFF) << 16 | (r & 0xFF00) | (r >> 16 & 0xFF); }

private:
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y + kGuard) * stride_ + static_cast<size_t>(x + kGuard);
    }
    int width_, height_, stride_;
    std::vector<uint32_t> pixels_;
    plat::DC* dc_ = nullptr;
};

} // namespace drawtest

namespace plat {
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
} // namespace plat

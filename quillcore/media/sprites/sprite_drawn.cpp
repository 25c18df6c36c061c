#include "quillcore/media/sprites/sprite_drawn.h"

#include <algorithm>
#include <cmath>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/media/masks/mask_bits.h"
#include "quillcore/media/sprites/sprite_internal.h"

namespace sprites {

namespace {

// The stretch's 16.16 step of D destination pixels over S source pixels; 0
// when the stretch refuses the sizes (nothing is drawn).
uint32_t StretchStep(int32_t d, int32_t s) {
    if (d <= 0 || s <= 0) return 0;
    const uint64_t step = (uint64_t(uint32_t(d)) << 16) / uint32_t(s);
    return step <= 0xFFFF0000u ? uint32_t(step) : 0;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The source row of destination row d: each source row r gives the rows up to
// floor((r + 1) step / 65536); a row past them repeats the last one given.
int32_t StretchRow(int32_t d, int32_t dst, int32_t src, uint32_t step) {
    const int64_t given = std::min<int64_t>((int64_t{src} * step) >> 16, dst);
    auto rowOf = [&](int64_t k) { return int32_t(CeilDiv((k + 1) * 65536, step) - 1); };
    if (d < given) return rowOf(d);
    return given > 0 ? rowOf(given - 1) : src - 1;
}

// The source column of destination column d: enlarging as the rows (a column
// past them takes the last source column); reducing, each slot takes the
// column after the one that closed the slot before.
int32_t StretchColumn(int32_t d, int32_t dst, int32_t src, uint32_t step) {
    const int64_t given = std::min<int64_t>((int64_t{src} * step) >> 16, dst);
    if (step >= 65536) return d < given ? int32_t(CeilDiv(int64_t{d + 1} * 65536, step) - 1) : src - 1;
    return int32_t(std::min<int64_t>(CeilDiv(int64_t{std::min<int64_t>(d, given)} * 65536, step), src - 1));
}

} // namespace

DrawnShape::DrawnShape(const CollisionMask* mask, int32_t hotX, int32_t hotY, int32_t x, int32_t y, float angle,
                       float scaleX, float scaleY, bool smooth)
    : mask_(mask), smooth_(smooth) {
    if (!mask || mask->width < 1 || mask->height < 1 || !(scaleX > 0) || !(scaleY > 0)) return;
    // The box, as the sprite's rectangle is made.
    int32_t hx = Scaled(hotX, scaleX), w = Scaled(mask->width, scaleX);
    int32_t hy = Scaled(hotY, scaleY), h = Scaled(mask->height, scaleY);
    ws_ = w;
    hs_ = h;
    TurnBox(&w, &h, &hx, &hy, angle);
    stepX_ = StretchStep(ws_, mask->width);
    stepY_ = StretchStep(hs_, mask->height);
    if (w < 1 || h < 1 || ws_ < 1 || hs_ < 1 || !stepX_ || !stepY_) return;
    wd_ = w;
    hd_ = h;
    left = int64_t{x} - hx;
    top = int64_t{y} - hy;
    right = left + w;
    bottom = top + h;
    if (angle == 0.0f) {
        turn_ = Turn::None;
    } else if (angle == 90.0f) {
        turn_ = Turn::Quarter;
    } else if (angle == 270.0f) {
        turn_ = Turn::QuarterBack;
    } else if (angle == 180.0f) {
        turn_ = Turn::Half;
    } else {
        turn_ = Turn::Free;
        const double radians = static_cast<double>(angle) * (3.14159265358979323846 / 180);
        c_ = static_cast<float>(std::cos(radians));
        s_ = static_cast<float>(std::sin(radians));
        // The turn's walk: the source point of the box's (0, 0), then steps
        // of (cos, sin) to the right and (-sin, cos) down, in floats.
        rowX_ = ws_ / 2.0f - (wd_ / 2.0f) * c_ + (hd_ / 2.0f) * s_;
        rowY_ = hs_ / 2.0f - (wd_ / 2.0f) * s_ - (hd_ / 2.0f) * c_;
    }
}

bool DrawnShape::SourceBit(int32_t sx, int32_t sy) const {
    if (sx < 0 || sy < 0 || sx >= ws_ || sy >= hs_) return false;
    const int32_t mx = StretchColumn(sx, ws_, mask_->width, stepX_);
    const int32_t my = StretchRow(sy, hs_, mask_->height, stepY_);
    if (mx < 0 || my < 0 || mx >= mask_->width || my >= mask_->height) return false;
    return maskbits::Bit(mask_->Bits() + ptrdiff_t{my} * mask_->bytesPerLine, mx);
}

void DrawnShape::Row(int32_t j) {
    j_ = j;
    if (turn_ == Turn::Free) {
        for (; row_ < j; ++row_) {
            rowX_ -= s_;
            rowY_ += c_;
        }
        colX_ = rowX_;
        colY_ = rowY_;
        col_ = 0;
    }
}

bool DrawnShape::At(int32_t i) {
    if (i < 0 || j_ < 0 || i >= wd_ || j_ >= hd_) return false;
    switch (turn_) {
    case Turn::None: return SourceBit(i, j_);
    case Turn::Quarter: return SourceBit(ws_ - 1 - j_, i);
    case Turn::QuarterBack: return SourceBit(j_, hs_ - 1 - i);
    case Turn::Half: return SourceBit(ws_ - 1 - i, hs_ - 1 - j_);
    case Turn::Free: break;
    }
    for (; col_ < i; ++col_) {
        colX_ += c_;
        colY_ += s_;
    }
    const float sx = colX_, sy = colY_;
    if (!(sx >= 0 && sy >= 0 && sx < ws_ && sy < hs_)) return false;
    if (smooth_) return SourceBit(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
    // Nearest pixel, halves to even; a point just short of the far edge
    // reads the last pixel.
    return SourceBit(std::min(static_cast<int32_t>(std::nearbyint(sx)), ws_ - 1),
                     std::min(static_cast<int32_t>(std::nearbyint(sy)), hs_ - 1));
}

} // namespace sprites

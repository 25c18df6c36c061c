// The patterned effects. As for the sliding ones, each step works out its
// geometry from the elapsed time e and the duration d in unsigned 32-bit
// arithmetic (truncating division, products modulo 2^32, W/2 a right shift)
// and draws through the Canvas. A destination that is not valid answers 0 and
// draws nothing; every other step answers 1.
//
// The bands' rectangle list and the mosaic's cell map are the only per-run
// buffers. They are made with the nothrow allocator, so that a failure takes
// the effect's fallback (bands without a list, the mosaic copying the new
// picture whole) instead of throwing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "modules/transitions/drawing.h"
#include "modules/transitions/effects.h"

namespace quilltrans {

namespace {

constexpr double kTurn = 6.28318; // one full turn, as the effects' angles count it

// A double truncated toward 0 into a 32-bit word (a negative value wraps, as
// the Canvas reads it). A value that is not finite or beyond 64 bits gives 0.
uint32_t Trunc(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

thread_local uint32_t failingAllocations = 0;

// An array of n zero-filled items, or null when memory runs out (or the test
// hook says it does).
template <class T> T* Allocate(size_t n) {
    if (failingAllocations) {
        --failingAllocations;
        return nullptr;
    }
    return new (std::nothrow) T[n]();
}

// The spot size of the mosaic and the zigzag: the mean of the picture's
// sides' percentages, at least 1.
uint32_t SpotSize(uint32_t w, uint32_t h, int32_t percent) {
    const auto p = static_cast<uint32_t>(percent);
    const uint32_t spot = (w * p / 100 + h * p / 100) / 2;
    return spot ? spot : 1;
}

} // namespace

void FailPatternAllocations(uint32_t count) { failingAllocations = count; }

// --- CBands ---

CBands::~CBands() { delete[] list_; }

void CBands::End() {
    delete[] list_;
    list_ = nullptr;
    CTransitionImpl::End();
}

int32_t CBands::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                     TransitionRect** list) {
    if (list) *list = nullptr;
    const auto [e, d, runStart] = BeginStep(newImage);
    const uint32_t W = WidthOf(oldImage), H = HeightOf(oldImage);
    const auto direction = static_cast<uint32_t>(params_.direction);
    if (runStart) {
        // The count of this run; the parameter block keeps what it was given.
        count_ = params_.count ? params_.count : 1;
        const uint32_t extent = direction <= 1 ? W : H;
        bandSize_ = (count_ - 1 + extent) / count_;
        if (bandSize_ == 0) {
            count_ = extent;
            bandSize_ = 1;
        }
        drawn_ = 0;
        delete[] list_;
        list_ = Allocate<TransitionRect>(static_cast<size_t>(count_) + 2);
    }
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (count_ == 0 || bandSize_ == 0 || Canvas::AtEnd(e, d)) {
        c.BW(newImage);
        return 1;
    }
    const uint32_t p = e * bandSize_ / d;
    if (p <= drawn_) return 1;
    if (direction > 3) { // no such direction: no band, no list
        drawn_ = p;
        return 1;
    }
    // The rectangles are reported clipped to the destination: the bands of
    // directions 1 and 3 start before it, the last of 0 and 2 reaches past it.
    const int64_t right = WidthOf(destination), bottom = HeightOf(destination);
    // A band that starts past every picture draws nothing and lists nothing:
    // the step goes no further than the pictures reach, whatever the count.
    const uint32_t reach = direction <= 1 ? std::max({W, WidthOf(newImage), WidthOf(destination)})
                                          : std::max({H, HeightOf(newImage), HeightOf(destination)});
    const auto bands = static_cast<uint32_t>(
        std::min<uint64_t>(count_, (static_cast<uint64_t>(reach) + bandSize_ - 1) / bandSize_));
    size_t listed = 0;
    const uint32_t strip = p - drawn_;
    for (uint32_t i = 0; i < bands; ++i) {
        uint32_t x = 0, y = 0, w = W, h = H;
        switch (direction) {
        case 0: x = i * bandSize_ + drawn_, w = strip; break;
        case 1: x = W - i * bandSize_ - p, w = strip; break;
        case 2: y = i * bandSize_ + drawn_, h = strip; break;
        default: y = H - i * bandSize_ - p, h = strip; break;
        }
        c.Same(newImage, x, y, w, h);
        if (!list_) continue;
        const int64_t left = static_cast<int32_t>(x), top = static_cast<int32_t>(y);
        const int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
        const int64_t r = std::min<int64_t>(left + static_cast<int32_t>(w), right);
        const int64_t b = std::min<int64_t>(top + static_cast<int32_t>(h), bottom);
        if (l >= r || t >= b) continue;
        list_[listed++] = {static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                           static_cast<int32_t>(b)};
    }
    if (list_) {
        list_[listed] = {0, 0, 0, 0};
        if (list) *list = list_;
    }
    drawn_ = p;
    return 1;
}

// --- CMosaic ---

CMosaic::~CMosaic() { delete[] map_; }

void CMosaic::End() {
    delete[] map_;
    map_ = nullptr;
    CTransitionImpl::End();
}

int32_t CMosaic::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                      TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (runStart) {
        const uint32_t W = WidthOf(oldImage), H = HeightOf(oldImage);
        spot_ = SpotSize(W, H, params_.spotPercent);
        columns_ = (W + spot_ - 1) / spot_;
        rows_ = (H + spot_ - 1) / spot_;
        total_ = columns_ * rows_;
        placed_ = 0;
        delete[] map_;
        map_ = Allocate<uint8_t>((static_cast<size_t>(total_) + 7) / 8 + 2);
    }
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (!map_ || columns_ < 2 || rows_ < 2 || Canvas::AtEnd(e, d)) {
        c.BW(newImage);
        return 1;
    }
    const uint32_t target = Trunc(static_cast<double>(total_) * e / d);
    if (target <= placed_) {
        placed_ = target;
        return 1;
    }
    const uint32_t spots = target - placed_;
    placed_ = target;
    const uint32_t bytes = (total_ + 7) / 8;
    // Sets the cell's bit and uncovers it.
    const auto place = [&](uint32_t index) {
        map_[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
        c.Same(newImage, index % columns_ * spot_, index / columns_ * spot_, spot_, spot_);
    };
    // The first clear bit of the byte, -1 when there is none below the last row.
    const auto freeIn = [&](uint32_t byte) -> int64_t {
        if (map_[byte] == 0xFF) return -1;
        for (uint32_t b = 0; b < 8; ++b) {
            const uint32_t index = 8 * byte + b;
            if (index / columns_ >= rows_) return -1;
            if (!(map_[byte] >> b & 1)) return index;
        }
        return -1;
    };
    for (uint32_t n = 0; n < spots; ++n) {
        const uint32_t column = static_cast<uint32_t>(Random()) * columns_ >> 15;
        const uint32_t row = static_cast<uint32_t>(Random()) * rows_ >> 15;
        const uint32_t index = column + columns_ * row;
        if (index < total_ && !(map_[index / 8] >> (index % 8) & 1)) {
            place(index);
            continue;
        }
        // Taken: the first free cell from this cell's byte to the end, then from the start.
        const uint32_t from = std::min(index / 8, bytes);
        int64_t found = -1;
        for (uint32_t j = from; j < bytes && found < 0; ++j) found = freeIn(j);
        for (uint32_t j = 0; j < from && found < 0; ++j) found = freeIn(j);
        if (found >= 0) place(static_cast<uint32_t>(found));
    }
    return 1;
}

// --- CZigZag ---

int32_t CZigZag::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                      TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    const uint32_t W = WidthOf(oldImage), H = HeightOf(oldImage);
    if (runStart) {
        const uint32_t s = SpotSize(W, H, params_.spotPercent);
        spot_ = s;
        columns_ = (W + s - 1) / s;
        rows_ = (H + s - 1) / s;
        direction_ = params_.direction;
        state_ = params_.start;
        centre_ = params_.start == 4;
        x_ = y_ = 0;
        switch (params_.start) {
        case 1: x_ = static_cast<int32_t>(W - s); break;
        case 2: y_ = static_cast<int32_t>(H - s); break;
        case 3:
            x_ = static_cast<int32_t>(W - s);
            y_ = static_cast<int32_t>(H - s);
            break;
        case 4: {
            // Signed halves; the sums wrap as words (the guard below catches a
            // spot too large for them before they are used).
            const uint32_t halfW = SignedHalf(W), halfH = SignedHalf(H);
            x_ = static_cast<int32_t>(halfW - s);
            y_ = static_cast<int32_t>(halfH - s);
            state_ = direction_ != 0 ? 1 : 0;
            left_ = static_cast<int32_t>(halfW - 2 * s);
            top_ = static_cast<int32_t>(halfH - 2 * s);
            right_ = static_cast<int32_t>(halfW + s);
            bottom_ = static_cast<int32_t>(halfH + s);
            columns_ = (2 * halfW - 2) / s + 2;
            rows_ = (2 * halfH - 2) / s + 2;
            break;
        }
        default: break;
        }
        total_ = columns_ * rows_;
        placed_ = 0;
    }
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    // The guard comes before any use of the counts: for a picture 1 pixel
    // wide or high the centre start's count is huge.
    if (!(spot_ < W && spot_ < H) || Canvas::AtEnd(e, d)) {
        c.BW(newImage);
        return 1;
    }
    const uint32_t target = Trunc(static_cast<double>(total_) * e / d);
    if (target <= placed_) {
        placed_ = target;
        return 1;
    }
    const uint32_t spots = target - placed_;
    placed_ = target;
    for (uint32_t n = 0; n < spots; ++n) {
        c.Same(newImage, static_cast<uint32_t>(x_), static_cast<uint32_t>(y_), spot_, spot_);
        Move(static_cast<int32_t>(W), static_cast<int32_t>(H));
    }
    return 1;
}

// One move along the snake or the spiral. Positions wrap as 32-bit words.
void CZigZag::Move(int32_t w, int32_t h) {
    const auto s = static_cast<int32_t>(spot_);
    auto add = [](int32_t& v, int32_t by) { v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(by)); };
    if (centre_) {
        switch (state_) {
        case 0:
            add(x_, s);
            if (x_ >= right_) add(x_, -s), add(y_, s), add(right_, s), state_ = 1;
            break;
        case 1:
            add(y_, s);
            if (y_ >= bottom_) add(y_, -s), add(x_, -s), add(bottom_, s), state_ = 3;
            break;
        case 3:
            add(x_, -s);
            if (int64_t{x_} + s <= left_) add(x_, s), add(y_, -s), add(left_, -s), state_ = 2;
            break;
        case 2:
            add(y_, -s);
            if (int64_t{y_} + s <= top_) add(y_, s), add(x_, s), add(top_, -s), state_ = 0;
            break;
        default: break;
        }
        return;
    }
    if (direction_ == 0) {
        switch (state_) {
        case 0:
            add(x_, s);
            if (x_ >= w) add(x_, -s), add(y_, s), state_ = 1;
            break;
        case 1:
            add(x_, -s);
            if (int64_t{x_} + s <= 0) add(x_, s), add(y_, s), state_ = 0;
            break;
        case 2:
            add(x_, s);
            if (x_ >= w) add(x_, -s), add(y_, -s), state_ = 3;
            break;
        case 3:
            add(x_, -s);
            if (int64_t{x_} + s <= 0) add(x_, s), add(y_, -s), state_ = 2;
            break;
        default: break;
        }
    } else if (direction_ == 1) {
        switch (state_) {
        case 0:
            add(y_, s);
            if (y_ >= h) add(y_, -s), add(x_, s), state_ = 2;
            break;
        case 1:
            add(y_, s);
            if (y_ >= h) add(y_, -s), add(x_, -s), state_ = 3;
            break;
        case 2:
            add(y_, -s);
            if (int64_t{y_} + s <= 0) add(y_, s), add(x_, s), state_ = 0;
            break;
        case 3:
            add(y_, -s);
            if (int64_t{y_} + s <= 0) add(y_, s), add(x_, -s), state_ = 1;
            break;
        default: break;
        }
    }
}

// --- CZigZag2 ---

int32_t CZigZag2::Step(cSurfaceHandle* destination, cSurfaceHandle*, cSurfaceHandle* newImage, uint32_t,
                       TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (runStart) {
    completed_ = 0;
    side_ = 0;
    }
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    const auto k = static_cast<uint32_t>(params_.count);
    if (k == 0) return 1; // no lines: nothing to sweep
    cSurfaceHandle* n = newImage;
    const uint32_t W = width_, H = height_;
    const bool vertical = params_.orientation == 1;
    const double band = static_cast<double>(vertical ? W : H) / k;
    const uint32_t g = Trunc(completed_ * band) + Trunc(band);
    const uint32_t extent = vertical ? H : W;
    const uint32_t len = ((e * extent / d) * k) / 2 - completed_ * extent;
    const uint32_t first = side_ == 0 ? 0 : extent - len, second = side_ == 1 ? 0 : extent - len;
    if (vertical) {
        c.Same(n, 0, first, g, len);
        c.Same(n, W - g, second, g, len);
    } else {
        c.Same(n, first, 0, len, g);
        c.Same(n, second, H - g, len, g);
    }
    if (len >= extent) {
        ++completed_;
        side_ = side_ ? 0 : 1;
    }
    return 1;
}

// --- CLine ---

int32_t CLine::Step(cSurfaceHandle* destination, cSurfaceHandle*, cSurfaceHandle* newImage, uint32_t,
                    TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    const int32_t count = params_.count;
    if (count <= 0) return 1; // no stripes
    cSurfaceHandle* n = newImage;
    const uint32_t W = width_, H = height_;
    const bool columns = params_.orientation == 1;
    const bool scrolling = params_.scrolling != 0;
    const uint32_t extent = columns ? W : H;
    const double stripe = static_cast<double>(extent) / count;
    const uint32_t L = columns ? e * H / d : e * W / d;
    const auto start = [&](int32_t i) { return Trunc(i * stripe); };
    const auto draw = [&](int32_t i) {
        const uint32_t at = start(i);
        const uint32_t thickness = i == count - 1 ? extent : Trunc(stripe + 1);
        const bool even = i % 2 == 0;
        if (columns) {
            if (even) c.B(n, at, 0, at, scrolling ? H - L : 0, thickness, L);
            else c.B(n, at, H - L, at, scrolling ? 0 : H - L, thickness, L);
        } else {
            if (even) c.B(n, 0, at, scrolling ? W - L : 0, at, L, thickness);
            else c.B(n, W - L, at, scrolling ? 0 : W - L, at, L, thickness);
        }
    };
    // The stripes are drawn in order. With more stripes than lines several
    // start on one line; those of one parity there draw the same rectangle,
    // so of each run of stripes sharing a start only the last two (one of
    // each parity, the last one drawn last) change the picture. The work of
    // a step stays within two stripes a line, whatever the stored count.
    for (int32_t i = 0; i < count;) {
        const uint32_t at = start(i);
        // The last stripe starting at `at`: starts grow with i.
        int32_t last = i;
        if (last + 1 < count && start(last + 1) == at) {
            int32_t low = last + 1, high = count - 1; // start(low) == at
            while (low < high) {
                const int32_t middle = low + (high - low + 1) / 2;
                if (start(middle) == at) low = middle;
                else high = middle - 1;
            }
            last = low;
        }
        if (last > i) draw(last - 1);
        draw(last);
        i = last + 1;
    }
    return 1;
}

// --- CSquare ---

int32_t CSquare::Step(cSurfaceHandle* destination, cSurfaceHandle*, cSurfaceHandle* newImage, uint32_t,
                      TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    cSurfaceHandle* n = newImage;
    const uint32_t W = width_, H = height_;
    const auto size = static_cast<uint32_t>(params_.sizePercent);
    const uint32_t sw = W * size / 100, sh = H * size / 100;
    const uint32_t cw = sw * e / d, ch = sh * e / d;
    const uint32_t x = (W >> 1) - (cw >> 1), y = (H >> 1) - (ch >> 1);
    if (params_.stretchInside) c.S(n, x, y, cw, ch, (W >> 1) - (sw >> 1), (H >> 1) - (sh >> 1), sw, sh, kCopyAlpha);
    else c.Same(n, x, y, cw, ch);
    const uint32_t bh = ((H * (100 - size) / 100) >> 1) * e / d;
    const uint32_t bw = ((W * (100 - size) / 100) >> 1) * e / d;
    c.Same(n, 0, 0, W, bh);     // top
    c.Same(n, 0, 0, bw, H);     // left
    c.Same(n, 0, H - bh, W, bh); // bottom
    c.Same(n, W - bw, 0, bw, H); // right
    return 1;
}

// --- CCell ---

int32_t CCell::Step(cSurfaceHandle* destination, cSurfaceHandle*, cSurfaceHandle* newImage, uint32_t,
                    TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    const int32_t columns = params_.columns, rows = params_.rows;
    if (columns <= 0 || rows <= 0) return 1; // no grid
    const uint32_t W = width_, H = height_;
    const uint32_t cw = W / static_cast<uint32_t>(columns), ch = H / static_cast<uint32_t>(rows);
    const uint32_t w = cw * e / d, h = ch * e / d;
    if (w == 0 || h == 0) return 1; // every cell is empty
    const double fw = static_cast<double>(W) / columns, fh = static_cast<double>(H) / rows;
    for (int32_t i = 0; i < columns; ++i) {
        const uint32_t x = Trunc(i * fw) + (cw - w) / 2;
        for (int32_t j = 0; j < rows; ++j) {
            const uint32_t y = Trunc(j * fh) + (ch - h) / 2;
            c.S(newImage, x, y, w, h, x, y, w, h, kStretchAlpha);
        }
    }
    return 1;
}

// --- CTrame ---

int32_t CTrame::Step(cSurfaceHandle* destination, cSurfaceHandle*, cSurfaceHandle* newImage, uint32_t,
                     TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (runStart) rowsDrawn_ = columnsDrawn_ = 0;
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    cSurfaceHandle* n = newImage;
    const uint32_t W = width_, H = height_;
    const uint32_t ch = e * H / d, cw = e * W / d;
    const auto pixel = [&](uint32_t x, uint32_t y) { c.Same(n, x, y, 1, 1); };
    // The ranges' bounds are unsigned: one that starts below 0 draws nothing.
    const auto columnThreads = [&](uint32_t step) {
        for (uint32_t x = 0; x < W; x += 2) {
            for (uint32_t y = rowsDrawn_; y < ch; y += step) pixel(x, y);
            for (uint32_t j = H - ch % 2 - ch; j < H - rowsDrawn_; j += step) pixel(x + 1, j + 1);
        }
    };
    const auto rowThreads = [&](uint32_t rowStep) {
        for (uint32_t y = 0; y < H; y += rowStep) {
            for (uint32_t x = columnsDrawn_ + 1; x <= cw; x += 2) pixel(x, y);
            for (uint32_t k = W - cw % 2 - cw; k < W - columnsDrawn_; k += 2) pixel(k, y + 1);
        }
    };
    switch (params_.style) {
    case 0: columnThreads(1); break; // two directions, vertical
    case 1: rowThreads(1); break;    // two directions, horizontal
    case 2:                          // four directions
        columnThreads(2);
        rowThreads(2);
        break;
    default: return 1; // no such style: nothing
    }
    if (params_.style != 1) rowsDrawn_ = ch & ~1u;
    if (params_.style != 0) columnsDrawn_ = cw & ~1u;
    return 1;
}

// --- CTurn ---

int32_t CTurn::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                    TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (runStart) angle_ = 0;
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    const uint32_t W = width_, H = height_;
    angle_ = static_cast<uint32_t>(params_.rotations) * kTurn * e / d;
    if (params_.inverse == 1) angle_ = kTurn - angle_;
    const uint32_t radius = (W >> 1) - e * (W >> 1) / d;
    const uint32_t cx = Trunc(std::cos(angle_) * radius + (W >> 1));
    const uint32_t cy = Trunc(std::sin(angle_) * radius + (H >> 1));
    c.SW(oldImage, 0, 0, W, H, kStretchAlpha);
    const uint32_t cw = e * W / d, ch = e * H / d;
    const uint32_t x = cx - (cw >> 1), y = cy - (ch >> 1);
    if (params_.wholePicture == 1) c.SW(newImage, x, y, cw, ch, kStretchAlpha);
    else c.S(newImage, x, y, cw, ch, W - cw, H - ch, cw, ch, kStretchAlpha);
    return 1;
}

// --- CTurn2 ---

int32_t CTurn2::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                     TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (runStart) turns_ = 0;
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    const uint32_t W = width_, H = height_;
    const bool inverse = params_.inverse == 1;
    double angle = params_.rotations * kTurn * e / d - turns_ * kTurn;
    if (inverse) angle = kTurn - angle;
    c.BW(newImage);
    const uint32_t radius = e * W / d;
    c.B(oldImage, Trunc(std::cos(angle) * radius + (W >> 1)) - (W >> 1),
        Trunc(std::sin(angle) * radius + (H >> 1)) - (H >> 1), 0, 0, W, H);
    if (inverse ? angle <= 0 : angle >= kTurn) ++turns_;
    return 1;
}

} // namespace quilltrans

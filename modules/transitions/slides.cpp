// The sliding and stretching effects. Each step works out its geometry from
// the elapsed time e and the duration d in unsigned 32-bit arithmetic
// (truncating division, products modulo 2^32, W/2 a right shift), and draws
// through the Canvas, where a word past 2^31 is a negative position or size.
// Every step that reaches its drawing answers 1; a destination that is not
// valid answers 0 and draws nothing.
#include <algorithm>

#include "modules/transitions/drawing.h"
#include "modules/transitions/effects.h"

namespace quilltrans {

namespace {

bool FadingIn(uint32_t flags) { return (flags & quillrun::kTransitionIn) != 0; }

} // namespace

// --- CScrolling ---

int32_t CScrolling::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                         TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    const uint32_t w = WidthOf(oldImage), h = HeightOf(oldImage);
    const auto direction = static_cast<uint32_t>(params_.direction);
    if (runStart) {
        extent_ = direction <= 1 ? w : h;
        drawn_ = 0;
    }
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    const uint32_t p = e * extent_ / d;
    if (p <= drawn_) return 1;
    switch (direction) {
    case 0: c.B(newImage, p - w, 0, 0, 0, w, h); break; // from the left
    case 1: c.B(newImage, w - p, 0, 0, 0, w, h); break; // from the right
    case 2: c.B(newImage, 0, p - h, 0, 0, w, h); break; // from the top
    case 3: c.B(newImage, 0, h - p, 0, 0, w, h); break; // from the bottom
    default: break;                                      // no such direction: nothing
    }
    drawn_ = p;
    return 1;
}

// --- CAdvancedScrolling ---

int32_t CAdvancedScrolling::Step(cSurfaceHandle* destination, cSurfaceHandle*, cSurfaceHandle* newImage, uint32_t,
                                 TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (runStart) {
        // Style 8 draws one from the module's generator: 0-7, and 8 (a plain
        // cut) when the generator answers 32767.
        style_ = params_.style == 8 ? Random() * 8 / 32767 : params_.style;
    }
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    const auto style = static_cast<uint32_t>(style_);
    if (Canvas::AtEnd(e, d) || style > 7) {
        c.BW(newImage);
        return 1;
    }
    cSurfaceHandle* n = newImage;
    const uint32_t W = width_, H = height_;
    const uint32_t t = W / 3, s = e * t / d, v = e * H / d, h2 = H >> 1, u = e * h2 / d;
    if (style <= 5) {
        // The outer thirds, from the left and from the right.
        c.B(n, 0, 0, t - s, 0, s, H);
        c.B(n, W - s, 0, 2 * W / 3, 0, s, H);
    }
    switch (style) {
    case 0: c.B(n, t, 0, t, H - v, t, v); break;     // scrolls down from the top
    case 1: c.B(n, t, H - v, t, 0, t, v); break;     // scrolls up from the bottom
    case 2: c.B(n, t, 0, t, 0, t, v); break;         // uncovered downwards
    case 3: c.B(n, t, H - v, t, H - v, t, v); break; // uncovered upwards
    case 4:                                          // scrolls in as two halves
        c.B(n, t, 0, t, h2 - u, t, u);
        c.B(n, t, H - u, t, h2, t, u);
        break;
    case 5: // uncovered as two halves
        c.B(n, t, 0, t, 0, t, u);
        c.B(n, t, H - u, t, H - u, t, u);
        break;
    case 6: // three columns: up, down, up
        c.B(n, 0, H - v, 0, 0, t, v);
        c.B(n, t, 0, t, H - v, t, v);
        c.B(n, 2 * t, H - v, 2 * t, 0, t, v);
        break;
    case 7: { // seven columns, the last twice as wide: even ones up, odd ones down
        const uint32_t g = W / 7;
        for (uint32_t k = 0; k < 7; ++k) {
            const uint32_t width = k == 6 ? 2 * g : g;
            if (k % 2 == 0) c.B(n, k * g, H - v, k * g, 0, width, v);
            else c.B(n, k * g, 0, k * g, H - v, width, v);
        }
        break;
    }
    default: break;
    }
    return 1;
}

// --- CPush ---

int32_t CPush::Step(cSurfaceHandle* destination, cSurfaceHandle*, cSurfaceHandle* newImage, uint32_t,
                    TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (runStart) halfCompleted_ = 0;
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    cSurfaceHandle* n = newImage;
    const uint32_t W = width_, H = height_, h2 = H >> 1;
    const auto corner = static_cast<uint32_t>(params_.corner);
    const double r = static_cast<double>(e) / d;
    if (r <= 0.5) {
        const uint32_t f = (e * W / d) * 2;
        switch (corner) {
        case 0: c.B(n, 0, 0, W - f, h2, f, h2); break;  // the lower half into the top half, from the left
        case 1: c.B(n, W - f, 0, 0, h2, f, h2); break;  // from the right
        case 2: c.B(n, 0, h2, W - f, 0, f, h2); break;  // the upper half into the bottom half, from the left
        case 3: c.B(n, W - f, h2, 0, 0, f, h2); break;  // from the right
        default: break;
        }
        return 1;
    }
    // The second half: the first half's picture completed once, then pushed.
    if (!halfCompleted_) {
        if (corner <= 1) c.B(n, 0, 0, 0, h2, W, h2);
        else c.B(n, 0, h2, 0, 0, W, h2);
        halfCompleted_ = 1;
    }
    const double half = 0.5 * d;
    const auto k = static_cast<uint32_t>(static_cast<int32_t>((static_cast<double>(e) - half) / half * 1000));
    const uint32_t m = k * h2 / 1000;
    if (corner <= 1) {
        // The lower half pushed down while the upper half enters from the top.
        c.S(n, 0, m, W, h2, 0, h2, W, h2, kStretchAlpha);
        c.S(n, 0, 0, W, m, 0, h2 - m, W, m, kStretchAlpha);
    } else if (corner <= 3) {
        // The upper half pushed up while the lower half enters from the bottom.
        c.S(n, 0, h2 - m, W, h2, 0, 0, W, h2, kStretchAlpha);
        c.S(n, 0, H - m, W, m, 0, h2, W, m, kStretchAlpha);
    }
    return 1;
}

// --- COpen ---

int32_t COpen::Step(cSurfaceHandle* destination, cSurfaceHandle*, cSurfaceHandle* newImage, uint32_t,
                    TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    cSurfaceHandle* n = newImage;
    const uint32_t W = width_, H = height_;
    if (static_cast<double>(e) / d < 0.3) {
        // A cross: a horizontal bar and a vertical one, growing from the centre.
        const uint32_t bw = (e * W * 2 / d) * 2, h7 = H / 7;
        c.Same(n, (W >> 1) - (bw >> 1), (H >> 1) - (h7 >> 1), bw, h7);
        const uint32_t w7 = W / 7, bh = (e * H * 2 / d) * 2;
        c.Same(n, (W >> 1) - (w7 >> 1), (H >> 1) - (bh >> 1), w7, bh);
        return 1;
    }
    // Four rectangles turning around the centre; their sizes stay negative
    // (nothing drawn) until half the run.
    const uint32_t gx = e * W / d - (W >> 1), gy = e * H / d - (H >> 1);
    c.Same(n, W >> 1, 0, gx, H >> 1);             // the top right grows rightwards
    c.Same(n, W >> 1, H >> 1, W >> 1, gy);        // the bottom right grows downwards
    c.Same(n, (W >> 1) - gx, H >> 1, gx, H >> 1); // the bottom left grows leftwards
    c.Same(n, 0, (H >> 1) - gy, W >> 1, gy);      // the top left grows upwards
    return 1;
}

// --- CDoor ---

int32_t CDoor::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                    TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    const uint32_t direction = params_.direction;
    if (runStart) half_ = static_cast<int32_t>(direction > 1 ? HeightOf(oldImage) : WidthOf(oldImage)) / 2;
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    // A picture of 1 pixel has no half to open: the new picture whole, at every step.
    if (half_ == 0 || d == 0) {
        c.BW(newImage);
        return 1;
    }
    const uint32_t p = e * static_cast<uint32_t>(half_) / d;
    if (p == 0) return 1;
    cSurfaceHandle* n = newImage;
    const uint32_t w = WidthOf(oldImage), h = HeightOf(oldImage);
    const uint32_t wn = WidthOf(newImage), hn = HeightOf(newImage);
    // The whole opened area, drawn again at each step.
    switch (direction) {
    case 0: // horizontal, from the centre out
        c.Same(n, SignedHalf(w) - p, 0, p, hn);
        c.Same(n, SignedHalf(w), 0, p, hn);
        break;
    case 1: // horizontal, from the edges in
        c.Same(n, 0, 0, p, hn);
        c.Same(n, w - p, 0, p, hn);
        break;
    case 2: // vertical, from the centre out
        c.Same(n, 0, SignedHalf(h) - p, wn, p);
        c.Same(n, 0, SignedHalf(h), wn, p);
        break;
    case 3: // vertical, from the edges in
        c.Same(n, 0, 0, wn, p);
        c.Same(n, 0, h - p, wn, p);
        break;
    default: break; // no such direction: nothing
    }
    return 1;
}

// --- CBack ---

int32_t CBack::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                    TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    // The new picture under the old one as it goes.
    c.BW(newImage);
    if (Canvas::AtEnd(e, d)) return 1;
    cSurfaceHandle* o = oldImage;
    const uint32_t W = width_, H = height_, w2 = W >> 1, h2 = H >> 1;
    const uint32_t a = e * w2 / d, b = e * h2 / d, A = e * W / d, Bv = e * H / d;
    switch (params_.style) {
    case 0: // the four quarters shrink into the corners
        c.S(o, 0, 0, w2 - a, h2 - b, 0, 0, w2, h2, 0);
        c.S(o, w2 + a, 0, w2 - a, h2 - b, w2, 0, w2, h2, 0);
        c.S(o, 0, h2 + b, w2 - a, h2 - b, 0, h2, w2, h2, 0);
        c.S(o, w2 + a, h2 + b, w2 - a, h2 - b, w2, h2, w2, h2, 0);
        break;
    case 1: c.B(o, 0, 0, A, Bv, W - A, H - Bv, 0); break; // slides to the top left
    case 2: c.B(o, A, 0, 0, Bv, W - A, H - Bv, 0); break; // top right
    case 3: c.B(o, 0, Bv, A, 0, W - A, H - Bv, 0); break; // bottom left
    case 4: c.B(o, A, Bv, 0, 0, W - A, H - Bv, 0); break; // bottom right
    case 5: // the four quarters slide outwards
        c.B(o, 0 - a, 0 - b, 0, 0, w2, h2, 0);
        c.B(o, w2 + a, 0 - b, w2, 0, w2, h2, 0);
        c.B(o, 0 - a, h2 + b, 0, h2, w2, h2, 0);
        c.B(o, w2 + a, h2 + b, w2, h2, w2, h2, 0);
        break;
    case 6: // the halves slide up and down
        c.B(o, 0, 0 - b, 0, 0, W, h2, 0);
        c.B(o, 0, H - h2 + b, 0, h2, W, h2, 0);
        break;
    case 7: // the halves slide left and right
        c.B(o, 0 - a, 0, 0, 0, w2, H, 0);
        c.B(o, W - w2 + a, 0, w2, 0, w2, H, 0);
        break;
    default: break; // no such style: the new picture only
    }
    return 1;
}

// --- CZoom ---

int32_t CZoom::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t flags,
                    TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    const uint32_t W = WidthOf(oldImage), H = HeightOf(oldImage);
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (d == 0) {
        c.BW(newImage);
        return 1;
    }
    const int32_t mode = (flags & quillrun::kTransitionTransparent) ? 1 : 0;
    if (flags & quillrun::kTransitionOut) {
        // The old picture shrinks away over the new one.
        c.BW(newImage);
        const uint32_t f = W - e * W / d, h = H - e * H / d;
        c.S(oldImage, SignedHalf(W - f), SignedHalf(H - h), f, h, 0, 0, W, H, 0, mode);
    } else {
        // The new picture grows from the centre over the old one.
        c.BW(oldImage);
        const uint32_t f = e * W / d, h = e * H / d;
        c.S(newImage, SignedHalf(W - f), SignedHalf(H - h), f, h, 0, 0, W, H, 0, mode);
    }
    return 1;
}

// --- CZoom2 ---

int32_t CZoom2::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t flags,
                     TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    cSurfaceHandle* p = FadingIn(flags) ? newImage : oldImage;
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(p, e, d)) return 1;
    const uint32_t W = WidthOf(p), H = HeightOf(p);
    uint32_t sw = e * W / d, sh = e * H / d;
    if (params_.zoomIn == 1) {
        sw = W - sw;
        sh = H - sh;
    }
    // The part of the picture around its centre, stretched over the destination.
    c.S(p, 0, 0, W, H, SignedHalf(W) - (sw >> 1), SignedHalf(H) - (sh >> 1), sw, sh, kStretchAlpha);
    return 1;
}

// --- CStretch ---

int32_t CStretch::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                       TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    cSurfaceHandle* n = newImage;
    const uint32_t W = width_, H = height_, w2 = W >> 1, h2 = H >> 1;
    const uint32_t cw = e * W / d, ch = e * H / d;
    constexpr uint32_t f = kStretchAlpha;
    const int32_t origin = params_.origin;
    if (origin == 4 || origin == 5) {
        // Each quarter grows by itself; the upper ones are at least 5 pixels
        // high from the first step. The top-left quarter's source is sized by
        // the old picture's halves (the host's pictures are of one size).
        const uint32_t qw = e * w2 / d, qh = e * h2 / d, qt = std::max<uint32_t>(qh, 5);
        const uint32_t ow = SignedHalf(WidthOf(oldImage)), oh = SignedHalf(HeightOf(oldImage));
        if (origin == 4) { // from the four corners
            c.S(n, 0, 0, qw, qt, 0, 0, ow, oh, f);
            c.S(n, W - qw, 0, qw, qt, w2, 0, w2, h2, f);
            c.S(n, 0, H - qh, qw, qh, 0, h2, w2, h2, f);
            c.S(n, W - qw, H - qh, qw, qh, w2, h2, w2, h2, f);
        } else { // outwards from the centre
            c.S(n, w2 - qw, h2 - qt, qw, qt, 0, 0, ow, oh, f);
            c.S(n, w2, h2 - qt, qw, qt, w2, 0, w2, h2, f);
            c.S(n, w2 - qw, h2, qw, qh, 0, h2, w2, h2, f);
            c.S(n, w2, h2, qw, qh, w2, h2, w2, h2, f);
        }
        return 1;
    }
    switch (origin) {
    case 0: c.SW(n, 0, 0, cw, ch, f); break;           // top left
    case 1: c.SW(n, W - cw, 0, cw, ch, f); break;      // top right
    case 2: c.SW(n, 0, H - ch, cw, ch, f); break;      // bottom left
    case 3: c.SW(n, W - cw, H - ch, cw, ch, f); break; // bottom right
    case 6: c.SW(n, 0, 0, W, ch, f); break;            // top
    case 7: c.SW(n, 0, 0, cw, H, f); break;            // left
    case 8: c.SW(n, W - cw, 0, cw, H, f); break;       // right
    case 9: c.SW(n, 0, H - ch, W, ch, f); break;       // bottom
    default: break;                                    // no such origin: nothing
    }
    return 1;
}

// --- CStretch2 ---

namespace {

// CStretch2's rectangle for an origin, the picture W × H shown at w × h;
// false for an origin outside 0-10.
bool Stretch2Rectangle(int32_t origin, uint32_t W, uint32_t H, uint32_t w, uint32_t h, uint32_t (&r)[4]) {
    const uint32_t right = W - w, bottom = H - h, centreX = (W >> 1) - (w >> 1), centreY = (H >> 1) - (h >> 1);
    switch (origin) {
    case 0: r[0] = 0, r[1] = 0, r[2] = w, r[3] = h; break;                 // top left
    case 1: r[0] = 0, r[1] = 0, r[2] = W, r[3] = h; break;                 // top middle
    case 2: r[0] = right, r[1] = 0, r[2] = w, r[3] = h; break;             // top right
    case 3: r[0] = 0, r[1] = 0, r[2] = w, r[3] = H; break;                 // middle left
    case 4: r[0] = centreX, r[1] = 0, r[2] = w, r[3] = H; break;           // centre horizontally
    case 5: r[0] = 0, r[1] = centreY, r[2] = W, r[3] = h; break;           // centre vertically
    case 6: r[0] = centreX, r[1] = centreY, r[2] = w, r[3] = h; break;     // centre
    case 7: r[0] = right, r[1] = 0, r[2] = w, r[3] = H; break;             // middle right
    case 8: r[0] = 0, r[1] = bottom, r[2] = w, r[3] = h; break;            // bottom left
    case 9: r[0] = 0, r[1] = bottom, r[2] = W, r[3] = h; break;            // bottom middle
    case 10: r[0] = right, r[1] = bottom, r[2] = w, r[3] = h; break;       // bottom right
    default: return false;
    }
    return true;
}

} // namespace

int32_t CStretch2::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t,
                        TransitionRect**) {
    const auto [e, d, runStart] = BeginStep(newImage);
    if (runStart) secondHalf_ = 0;
    if (!Valid(destination)) return 0;
    const Canvas c(destination);
    if (c.WholeAtEnd(newImage, e, d)) return 1;
    const uint32_t W = width_, H = height_;
    uint32_t r[4];
    if (!secondHalf_) {
        // The old picture shrinks into the origin; the next step after half
        // the run begins the second half.
        const uint32_t sw = W - e * W * 2 / d, sh = H - e * H * 2 / d;
        if (Stretch2Rectangle(params_.origin, W, H, sw, sh, r)) c.SW(oldImage, r[0], r[1], r[2], r[3], kStretchAlpha);
        if (e >= d >> 1) secondHalf_ = 1;
    } else {
        // The new picture grows out of it (its sizes negative, nothing drawn,
        // while 2e is below d).
        const uint32_t gw = e * W * 2 / d - W, gh = e * H * 2 / d - H;
        if (Stretch2Rectangle(params_.origin, W, H, gw, gh, r)) c.SW(newImage, r[0], r[1], r[2], r[3], kStretchAlpha);
    }
    return 1;
}

} // namespace quilltrans

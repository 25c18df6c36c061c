// The surface handle's drawing members: clipped lines, plain shapes through
// the device context, shapes painted with fill objects through a mask, area
// fills and the flood fill. Coordinates are the handle's (its origin is
// subtracted).
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/drawing/dc_helpers.h"
#include "quillcore/core/drawing/fills.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"

namespace {

// White has every colour bit set, so ANDing a fill onto a white mask pixel keeps the fill's colour
// (0x336699 & 0xFFFFFF is 0x336699), while a black mask pixel stays black. The masked shapes below
// rest on this, and kEffectAnd is the effect number they pass to Blit for it.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kEffectAnd = 4;


// A work surface of the drawing members: a DIB section with its own device
// context of the target's depth (and palette), deleted with the object.
class WorkSurface {
public:
    bool Make(cSurfaceImplementation* target, int32_t width, int32_t height) {
        cSurfaceHandle* prototype = nullptr;
        GetSurfacePrototype(&prototype, target->depth, SURFACE_TYPE_DIB_DC, DISPLAY_MODULE_KIND_NONE);
        cSurfaceImplementation* made = handle.Create(width, height, prototype);
        if (!made) return false;
        // Up to 8 bits the pixels are palette indices, so the target's palette is copied in to
        // make an index mean the same colour on both surfaces. If the palette is refused the
        // handle's error is set, but the surface still counts as made.
        if (target->depth <= 8 && !made->SetPalette(target->palette, 0)) handle.error = QERR_PALETTE;
        return true;
    }
    // Valid once Make has answered true. This operator and Clear use the pointer without a test,
    // so a failed Make has to end the drawing, as the callers below do.
    cSurfaceImplementation* operator->() const { return handle.implementation; }
    cSurfaceImplementation* get() const { return handle.implementation; }
    void Clear() { handle.implementation->FillRect(0, 0, handle.GetWidth(), handle.GetHeight(), 0); }

    cSurfaceHandle handle;
};

// Runs a drawing step in a work surface's device context; false without one.
template <class Draw> bool WithDC(WorkSurface& work, Draw draw) {
    // The context is taken for one step and given back before the caller blits the surface. The
    // step has to return normally for the release to be reached.
    SurfaceDC dc = work->GetDC();
    if (!dc) return false;
    draw(dc);
    work->ReleaseDC(dc);
    return true;
}

// Moves a fill object's origin for one painting and puts it back after.
class MovedOrigin {
public:
    MovedOrigin(CFillData* fill, int32_t x, int32_t y) : fill_(fill) {
        // SetOrigin answers the old origin packed in one value, x in the low 16 bits and y in the
        // high 16. The fill must not be null and must outlive this object.
        previous_ = static_cast<uint32_t>(fill->SetOrigin(x, y));
    }
    ~MovedOrigin() {
        // The casts to int16_t bring back the sign of each half: an old origin of (-5, 3) is
        // packed as 0x0003FFFB, and 0xFFFB read as a signed 16-bit number is -5 again.
        fill_->SetOrigin(static_cast<int16_t>(previous_ & 0xFFFF), static_cast<int16_t>(previous_ >> 16));
    }

private:
    CFillData* fill_;
    uint32_t previous_;
};

// Cohen-Sutherland clipping of a segment to inclusive bounds; false when the
// segment lies wholly outside. Differences reach 33 bits, so their products
// are formed in 128.
bool ClipSegment(int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2, int64_t left, int64_t top, int64_t right,
                 int64_t bottom) {
    // One bit for each bound the point lies beyond: 1 below, 2 above, 4 right, 8 left. A point on
    // a bound gets no bit, which makes the bounds inclusive, and 0 means inside.
    auto code = [&](int64_t x, int64_t y) {
        int c = 0;
        if (y > bottom) c |= 1;
        if (y < top) c |= 2;
        if (x > right) c |= 4;
        if (x < left) c |= 8;
        return c;
    };
    int c1 = code(x1, y1), c2 = code(x2, y2);
    for (;;) {
        if (!(c1 | c2)) return true;
        // A shared bit means that both ends lie beyond the same bound, so no part of the segment
        // can be inside. Past this test the ends differ on every bound that one of them breaks,
        // and that is why the spans divided by below cannot be 0.
        if (c1 & c2) return false;
        const int c = c1 ? c1 : c2;
        int64_t x = 0, y = 0;
        // The point of the segment where the other coordinate reaches `to`.
        auto along = [](int64_t from, int64_t delta, int64_t to, int64_t start, int64_t span) {
            // Linear interpolation from the first end. For (0,0) to (100,50) and a right bound of
            // 40 the new y is 0 + 50 * (40 - 0) / 100 = 20. Division truncates toward the first
            // end, so the result stays between the two ends.
            return from + static_cast<int64_t>(static_cast<__int128>(delta) * (to - start) / span);
        };
        if (c & 1) {
            x = along(x1, x2 - x1, bottom, y1, y2 - y1);
            y = bottom;
        } else if (c & 2) {
            x = along(x1, x2 - x1, top, y1, y2 - y1);
            y = top;
        } else if (c & 4) {
            y = along(y1, y2 - y1, right, x1, x2 - x1);
            x = right;
        } else {
            y = along(y1, y2 - y1, left, x1, x2 - x1);
            x = left;
        }
        // The codes cannot be equal here: equal non-zero codes were rejected above and two zeros
        // were accepted. The comparison therefore tells which end was moved. Its code is worked
        // out anew because the moved point may still lie beyond another bound.
        if (c == c1) {
            x1 = x, y1 = y, c1 = code(x1, y1);
        } else {
            x2 = x, y2 = y, c2 = code(x2, y2);
        }
    }
}

// Bresenham from (x1, y1) to (x2, y2), both ends plotted.
template <class Plot> void Bresenham(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Plot plot) {
    // The differences are doubled so that the half step in the starting error stays a whole
    // number. The longer axis advances by one on each turn, and the other one follows when the
    // error reaches 0. From (0,0) to (4,2), dx2 is 8, dy2 is 4 and the error starts at 0, which
    // plots (0,0), (1,1), (2,1), (3,2) and (4,2).
    const int64_t dx2 = 2 * std::llabs(x2 - x1), dy2 = 2 * std::llabs(y2 - y1);
    const int64_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    int64_t x = x1, y = y1;
    plot(x, y);
    if (dy2 < dx2) {
        int64_t error = dy2 - dx2 / 2;
        while (x != x2) {
            if (error >= 0) {
                y += sy;
                error -= dx2;
            }
            x += sx;
            error += dy2;
            plot(x, y);
        }
    } else {
        // Steep lines and exact diagonals come here, with the axes' roles exchanged. A segment of
        // one point also does: both differences are 0, the loop is not entered and the point has
        // been plotted once above.
        int64_t error = dx2 - dy2 / 2;
        while (y != y2) {
            if (error >= 0) {
                x += sx;
                error -= dy2;
            }
            y += sy;
            error += dx2;
            plot(x, y);
        }
    }
}

// Plots a thin line onto an implementation in its own coordinates: 8-bit
// surfaces take the nearest palette index of the colour, found once.
void ThinLine(cSurfaceImplementation* s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t colour) {
    if (s->depth <= 8) {
        const uint32_t index = static_cast<uint32_t>(s->GetNearestIndex(colour));
        Bresenham(x1, y1, x2, y2, [&](int64_t x, int64_t y) {
            s->SetPixelIndex(static_cast<int32_t>(x), static_cast<int32_t>(y), index);
        });
    } else {
        Bresenham(x1, y1, x2, y2, [&](int64_t x, int64_t y) {
            s->SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
        });
    }
}

void Order(int32_t& a, int32_t& b) {
    if (a > b) std::swap(a, b);
}

} // namespace

// ---------------------------------------------------------------------------
// Clip into a device context

SurfaceRegion cSurfaceHandle::SelectClipIntoDC(SurfaceDC dc) {
    if (!dc) return nullptr;
    plat::Region* previous = plat::NewRectRegion(0, 0, 0, 0);
    // An answer of 1 means that the context had a clip region, now copied into previous. Otherwise
    // the empty region is dropped and null is returned, which RestoreDCClip later selects to leave
    // the context without a clip.
    if (previous && plat::CopyClip(dc, previous) != 1) {
        plat::DeleteRegion(previous);
        previous = nullptr;
    }
    int32_t x = 0, y = 0, w = 0, h = 0;
    implementation->GetClipRect(&x, &y, &w, &h);
    // The right and bottom are summed in 64 bits, so that a clip reaching the end of the range
    // does not wrap. The region is deleted straight after the selection because the context works
    // with its own copy.
    if (plat::Region* clip = plat::NewRectRegion(x, y, ClampToInt32(int64_t{x} + w), ClampToInt32(int64_t{y} + h))) {
        plat::SelectClip(dc, clip);
        plat::DeleteRegion(clip);
    }
    return previous;
}

void cSurfaceHandle::RestoreDCClip(SurfaceDC dc, SurfaceRegion region) {
    // Counterpart of SelectClipIntoDC. It takes ownership of the region returned there, so each
    // saved region is to be passed here once, before the context is released.
    if (dc) plat::SelectClip(dc, region);
    if (region) plat::DeleteRegion(region);
}

// ---------------------------------------------------------------------------
// Lines

int32_t cSurfaceHandle::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness, uint32_t colour) {
    cSurfaceImplementation* s = implementation;
    // A hardware line gets the coordinates as the caller gave them: neither the origin nor the
    // clip is applied on this path.
    if (s->HasHardwareLine()) {
        s->HardwareLine(x1, y1, x2, y2, thickness, colour);
        return 1;
    }
    if (thickness != 1) {
        SurfaceDC dc = s->GetDC();
        if (!dc) {
            error = QERR_DEVICE_CONTEXT;
            return 0;
        }
        SurfaceRegion previous = SelectClipIntoDC(dc);
        int64_t dx = 0, dy = 0;
        // A device surface's context takes the handle's coordinates unchanged; for other surfaces
        // the origin is subtracted to reach the bitmap's own coordinates. Ellipse and Polygon
        // choose in the same way.
        if (!s->IsDevice()) dx = originX, dy = originY;
        GdiLine(dc, ClampToInt32(x1 - dx), ClampToInt32(y1 - dy), ClampToInt32(x2 - dx), ClampToInt32(y2 - dy), thickness, colour);
        RestoreDCClip(dc, previous);
        s->ReleaseDC(dc);
        return 1;
    }
    // The clip in the handle's coordinates, its right and bottom counted in.
    int32_t cx = 0, cy = 0, cw = 0, ch = 0;
    GetClipRect(&cx, &cy, &cw, &ch);
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    // A segment wholly outside draws nothing visible: it is not walked.
    if (!ClipSegment(ax, ay, bx, by, cx, cy, int64_t{cx} + cw, int64_t{cy} + ch)) return 1;
    // The origin comes off after clipping because the clip rectangle is in the handle's
    // coordinates. Clipping first also bounds the walk: ends near the limits of int32_t would
    // otherwise cost billions of steps, pixel by pixel, for a line that is mostly out of sight.
    ThinLine(s, ax - originX, ay - originY, bx - originX, by - originY, colour);
    return 1;
}

int32_t cSurfaceHandle::LineEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness, CFillData* fill,
                               uint32_t blitFlags, intptr_t, uint32_t inkEffect, uintptr_t inkParameter) {
    if (!fill) return 0;
    const int64_t t = thickness;
    const int64_t left = std::min(x1, x2), right = std::max(x1, x2);
    const int64_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    // The work surfaces cover the segment's box plus the thickness on every side, which leaves
    // room for wide ends. A line from (10,10) to (50,30) with thickness 3 needs 40 + 6 = 46 by 20
    // + 6 = 26 pixels. The sums are made in 64 bits and refused when they exceed an int32_t.
    const int64_t w = right - left + 2 * t, h = bottom - top + 2 * t;
    if (w > INT32_MAX || h > INT32_MAX) return 0;
    WorkSurface mask, paint;
    if (!mask.Make(implementation, static_cast<int32_t>(w), static_cast<int32_t>(h)) ||
        !paint.Make(implementation, static_cast<int32_t>(w), static_cast<int32_t>(h)))
        return 0;
    mask.Clear();
    fill->FillWhole(&paint.handle, static_cast<int32_t>(w), static_cast<int32_t>(h), 1);
    // The ends moved into the work surfaces: in the example above they become (3,3) and (43,23).
    // The final blit places the surface's corner at left - t and top - t, which cancels this
    // shift.
    const int64_t ax = x1 - left + t, ay = y1 - top + t, bx = x2 - left + t, by = y2 - top + t;
    if (thickness == 1)
        ThinLine(mask.get(), ax, ay, bx, by, kWhite);
    else
        WithDC(mask, [&](SurfaceDC dc) {
            GdiLine(dc, ClampToInt32(ax), ClampToInt32(ay), ClampToInt32(bx), ClampToInt32(by), thickness, kWhite);
        });
    // The fill is ANDed onto the white line, so the mask ends up holding the line in the fill's
    // colours on black. The second blit leaves black out; black pixels of the fill itself are
    // therefore not drawn either.
    paint->Blit(mask.get(), 0, 0, 0, 0, mask->width, mask->height, 0, kEffectAnd, 0, 0);
    mask->Blit(implementation, ClampToInt32(left - t - originX), ClampToInt32(top - t - originY), 0, 0, mask->width,
               mask->height, 1, inkEffect, inkParameter, blitFlags);
    return 1;
}

// ---------------------------------------------------------------------------
// Plain shapes

int32_t cSurfaceHandle::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour,
                                int32_t thickness, uint32_t borderColour, int32_t fillFlag) {
    cSurfaceImplementation* s = implementation;
    SurfaceDC dc = s->GetDC();
    if (!dc) {
        error = QERR_DEVICE_CONTEXT;
        return 0;
    }
    SurfaceRegion previous = SelectClipIntoDC(dc);
    int64_t dx = 0, dy = 0;
    if (!s->IsDevice()) dx = originX, dy = originY;
    // The corners are put in order before drawing because GdiEllipse moves the first corner right
    // and down and the second left and up. Swapped corners would push the outline outward instead
    // of inward.
    Order(x1, x2);
    Order(y1, y2);
    GdiEllipse(dc, ClampToInt32(x1 - dx), ClampToInt32(y1 - dy), ClampToInt32(x2 - dx), ClampToInt32(y2 - dy), fillColour,
                      thickness, borderColour, fillFlag);
    RestoreDCClip(dc, previous);
    s->ReleaseDC(dc);
    return 1;
}

int32_t cSurfaceHandle::EllipseOutline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
                                       uint32_t colour) {
    // Without thickness there would be neither outline nor inside to draw, as the fill flag passed
    // below is 0. That flag also makes the fill colour of 0 meaningless.
    if (thickness == 0) return 0;
    return Ellipse(x1, y1, x2, y2, 0, thickness, colour, 0);
}

int32_t cSurfaceHandle::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour,
                                  int32_t thickness, uint32_t borderColour, int32_t fillFlag) {
    Order(x1, x2);
    Order(y1, y2);
    const int64_t t = thickness, w = int64_t{x2} - x1, h = int64_t{y2} - y1;
    // Built from handle fills, so no device context is needed and the origin is left to FillRect.
    // For (0,0) to (10,8) with thickness 2, the inside is 6 x 4 at (2,2).
    if (fillFlag) FillRect(ClampToInt32(x1 + t), ClampToInt32(y1 + t), ClampToInt32(w - 2 * t), ClampToInt32(h - 2 * t), fillColour);
    if (t > 0) {
        // Four bars lying inside the rectangle: top and left at its corner, bottom and right
        // starting one thickness before the far edges. In the example above those start at y = 6
        // and x = 8. The bars overlap at the corners, which is harmless as they share one colour.
        FillRect(x1, y1, ClampToInt32(w), thickness, borderColour);
        FillRect(x1, y1, thickness, ClampToInt32(h), borderColour);
        FillRect(x1, ClampToInt32(y2 - t), ClampToInt32(w), thickness, borderColour);
        FillRect(ClampToInt32(x2 - t), y1, thickness, ClampToInt32(h), borderColour);
    }
    return 1;
}

int32_t cSurfaceHandle::RectangleOutline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
                                         uint32_t colour) {
    if (thickness == 0) return 0;
    return Rectangle(x1, y1, x2, y2, 0, thickness, colour, 0);
}

int32_t cSurfaceHandle::Polygon(const SurfacePoint* points, int32_t count, uint32_t fillColour, int32_t thickness,
                                uint32_t borderColour, int32_t fillFlag) {
    cSurfaceImplementation* s = implementation;
    SurfaceDC dc = s->GetDC();
    if (!dc) {
        error = QERR_DEVICE_CONTEXT;
        return 0;
    }
    if (!points || count < 1) {
        // An empty polygon counts as drawn, but the context is already held at this point and has
        // to be given back first.
        s->ReleaseDC(dc);
        return 1;
    }
    std::vector<plat::Point> moved;
    try {
        // The points are copied so that the caller's array stays untouched. The allocation comes
        // before the clip is selected, so a failure has just the context to release, and the
        // exception does not leave the member.
        moved.resize(static_cast<size_t>(count));
    } catch (...) {
        s->ReleaseDC(dc);
        error = QERR_MEMORY;
        return 0;
    }
    int64_t dx = 0, dy = 0;
    if (!s->IsDevice()) dx = originX, dy = originY;
    for (int32_t i = 0; i < count; ++i) moved[size_t(i)] = {ClampToInt32(points[i].x - dx), ClampToInt32(points[i].y - dy)};
    SurfaceRegion previous = SelectClipIntoDC(dc);
    GdiPolygon(dc, moved.data(), count, fillColour, thickness, borderColour, fillFlag);
    RestoreDCClip(dc, previous);
    s->ReleaseDC(dc);
    return 1;
}

int32_t cSurfaceHandle::PolygonOutline(const SurfacePoint* points, int32_t count, int32_t thickness,
                                       uint32_t colour) {
    if (thickness == 0) return 0;
    return Polygon(points, count, 0, thickness, colour, 0);
}

// ---------------------------------------------------------------------------
// Shapes painted with fill objects

namespace {

// One pass of a masked shape: the fill object paints A (its origin moved so
// that it lines up with the shape's corner), the mask is drawn into B, A is
// ANDed onto B (B keeps the fill's colours where the mask is white), and B is
// blitted onto the target with black transparent and the ink effect.
struct MaskedShape {
    cSurfaceHandle* self;
    WorkSurface a, b;
    int32_t originX, originY;             // fill origin for the shape's corner
    int32_t extentX, extentY;             // the shape's size, the extent of a gradient
    int32_t destX, destY;                 // target position of the work surfaces (its own coordinates)
    uint32_t blitFlags, inkEffect;
    uintptr_t inkParameter;

    // False when B has no device context.
    template <class DrawMask> bool Pass(CFillData* fill, DrawMask drawMask) {
        // B must be black when a pass begins, since it still holds the result of the pass before;
        // the callers clear it in between. The fill's origin is put back on either return.
        MovedOrigin moved(fill, originX, originY);
        fill->FillWhole(&a.handle, extentX, extentY, 1);
        if (!WithDC(b, drawMask)) return false;
        // Outside the mask B is black and the AND keeps it so, which the transparent blit below
        // then leaves out. Inside it takes the fill's pixels from A.
        a->Blit(b.get(), 0, 0, 0, 0, b->width, b->height, 0, kEffectAnd, 0, 0);
        b->Blit(self->implementation, destX, destY, 0, 0, b->width, b->height, 1, inkEffect, inkParameter, blitFlags);
        return true;
    }
    // The fill straight onto the target, its own black pixels transparent.
    void Straight(CFillData* fill) {
        // Used when the shape covers the whole work surface, as a rectangle without an outline
        // does. There is nothing to mask off, so B is not touched and needs no device context.
        MovedOrigin moved(fill, originX, originY);
        fill->FillWhole(&a.handle, extentX, extentY, 1);
        a->Blit(self->implementation, destX, destY, 0, 0, a->width, a->height, 1, inkEffect, inkParameter, blitFlags);
    }
};

enum class Shape { Ellipse, Rectangle };

// Draws an ellipse or rectangle in up to two masked passes, one for the border and one for the
// inside. The work surfaces are made just as large as the visible part, while the shape is drawn
// at its full size with its hidden part outside them, so curves and gradients look the same
// however much is clipped. Answers 0 when there is nothing to draw or nothing is visible.
int32_t DrawMaskedShape(cSurfaceHandle* self, Shape shape, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        CFillData* fill, int32_t t, CFillData* borderFill, uint32_t blitFlags, uint32_t inkEffect,
                        uintptr_t inkParameter, int32_t fillFlag) {
    Order(x1, x2);
    Order(y1, y2);
    // A border needs both a thickness and a fill object, an inside both the flag and a fill
    // object. Once the test below has passed, a thickness of 0 or less implies that fill is not
    // null, and the branches without a border count on that.
    const bool border = t > 0 && borderFill;
    const bool inside = fillFlag && fill;
    if (!border && !inside) return 0;
    // The visible part: the shape's rectangle within the clip.
    int32_t cx = 0, cy = 0, cw = 0, ch = 0;
    self->GetClipRect(&cx, &cy, &cw, &ch);
    const int64_t vx1 = std::max<int64_t>(x1, cx), vy1 = std::max<int64_t>(y1, cy);
    const int64_t vx2 = std::min<int64_t>(x2, int64_t{cx} + cw), vy2 = std::min<int64_t>(y2, int64_t{cy} + ch);
    if (vx1 >= vx2 || vy1 >= vy2) return 0;
    // The shape's near corner seen from the visible part, so 0 or less. For a shape at 10..110 and
    // a clip at 40..80, vx1 is 40, w is 40, ox is 10 - 40 = -30, ex is 110 - 40 = 70, sw is 100
    // and the fill's origin is 30.
    const int32_t ox = ClampToInt32(x1 - vx1), oy = ClampToInt32(y1 - vy1);
    const int32_t w = ClampToInt32(vx2 - vx1), h = ClampToInt32(vy2 - vy1);
    const int32_t sw = ClampToInt32(int64_t{x2} - x1), sh = ClampToInt32(int64_t{y2} - y1);

    // The fill's origin: the visible corner seen from the shape's (0 or more).
    MaskedShape m{self, {}, {}, ClampToInt32(vx1 - x1), ClampToInt32(vy1 - y1), sw, sh,
                  ClampToInt32(vx1 - self->originX), ClampToInt32(vy1 - self->originY), blitFlags, inkEffect,
                  inkParameter};
    if (!m.a.Make(self->implementation, w, h) || !m.b.Make(self->implementation, w, h)) return 0;
    m.b.Clear();
    // The shape's far corner in the work surfaces, from the true corner: the
    // near one (ox, oy) and the size may both have stopped at the range's end.
    const int32_t ex = ClampToInt32(x2 - vx1), ey = ClampToInt32(y2 - vy1);

    bool drawn = true;
    if (shape == Shape::Rectangle) {
        if (t > 0) {
            if (border)
                drawn = m.Pass(borderFill, [&](SurfaceDC dc) {
                    GdiRectangle(dc, ox, oy, ex, ey, 0, t, kWhite, 0);
                });
            if (drawn && inside) {
                // The border has been blitted already, so B is wiped for the inside. The inside's
                // mask has a black outline of the same thickness, which keeps the fill off the
                // border. When there is no border fill, that band of the target is left as it was.
                m.b.Clear();
                drawn = m.Pass(fill, [&](SurfaceDC dc) { GdiRectangle(dc, ox, oy, ex, ey, kWhite, t, 0, 1); });
            }
        } else {
            // Reached with a fill for certain: without a border the function goes on just when the
            // inside is to be painted.
            m.Straight(fill);
        }
    } else {
        if (t > 0) {
            if (inside) {
                // Unlike the rectangle, the inside comes first and its black outline is one pixel
                // thinner than the border. The fill thus reaches a little under the border, which
                // is painted over it afterwards, and no gap shows between the two curves. Swapping
                // the passes would let the fill cover the border's inner edge.
                drawn = m.Pass(fill, [&](SurfaceDC dc) { GdiEllipse(dc, ox, oy, ex, ey, kWhite, t - 1, 0, 1); });
                m.b.Clear();
            }
            if (drawn && border)
                drawn = m.Pass(borderFill, [&](SurfaceDC dc) {
                    GdiEllipse(dc, ox, oy, ex, ey, 0, t, kWhite, 0);
                });
        } else {
            drawn = m.Pass(fill, [&](SurfaceDC dc) { GdiEllipse(dc, ox, oy, ex, ey, kWhite, 0, 0, 1); });
        }
    }
    if (!drawn) {
        // Pass fails just when B gives no device context. A pass completed before that has already
        // reached the target and is not undone.
        self->error = QERR_DEVICE_CONTEXT;
        return 0;
    }
    return 1;
}

} // namespace

int32_t cSurfaceHandle::EllipseEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CFillData* fill,
                                  int32_t thickness, CFillData* borderFill, uint32_t blitFlags, intptr_t,
                                  uint32_t inkEffect, uintptr_t inkParameter, int32_t fillFlag) {
    return DrawMaskedShape(this, Shape::Ellipse, x1, y1, x2, y2, fill, thickness, borderFill, blitFlags, inkEffect,
                           inkParameter, fillFlag);
}

int32_t cSurfaceHandle::EllipseOutlineFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
                                           CFillData* borderFill, uint32_t blitFlags, uint32_t inkEffect,
                                           uintptr_t inkParameter) {
    if (thickness == 0) return 0;
    return EllipseEx(x1, y1, x2, y2, nullptr, thickness, borderFill, blitFlags, 0, inkEffect, inkParameter, 0);
}

int32_t cSurfaceHandle::EllipseFilled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CFillData* fill,
                                      uint32_t blitFlags, uint32_t inkEffect, uintptr_t inkParameter) {
    if (!fill) return 0;
    // A thickness of 0 leads to a mask without an outline, so the fill reaches the ellipse's edge.
    return EllipseEx(x1, y1, x2, y2, fill, 0, nullptr, blitFlags, 0, inkEffect, inkParameter, 1);
}

int32_t cSurfaceHandle::RectangleEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CFillData* fill,
                                    int32_t thickness, CFillData* borderFill, uint32_t blitFlags, intptr_t,
                                    uint32_t inkEffect, uintptr_t inkParameter, int32_t fillFlag) {
    return DrawMaskedShape(this, Shape::Rectangle, x1, y1, x2, y2, fill, thickness, borderFill, blitFlags,
                           inkEffect, inkParameter, fillFlag);
}

int32_t cSurfaceHandle::RectangleOutlineFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
                                             CFillData* borderFill, uint32_t blitFlags, uint32_t inkEffect,
                                             uintptr_t inkParameter) {
    if (thickness == 0) return 0;
    return RectangleEx(x1, y1, x2, y2, nullptr, thickness, borderFill, blitFlags, 0, inkEffect, inkParameter, 0);
}

int32_t cSurfaceHandle::RectangleFilled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CFillData* fill,
                                        uint32_t blitFlags, uint32_t inkEffect, uintptr_t inkParameter) {
    if (!fill) return 0;
    // With thickness 0 the rectangle needs no mask and takes the direct path,
    // MaskedShape::Straight.
    return RectangleEx(x1, y1, x2, y2, fill, 0, nullptr, blitFlags, 0, inkEffect, inkParameter, 1);
}

int32_t cSurfaceHandle::PolygonEx(const SurfacePoint* points, int32_t count, CFillData* fill, int32_t thickness,
                                  CFillData* borderFill, uint32_t blitFlags, uint32_t inkEffect,
                                  uintptr_t inkParameter, int32_t fillFlag) {
    if (!points || count < 1) return 0;
    const int32_t t = std::max(thickness, 0);
    const bool border = t > 0 && borderFill;
    const bool inside = fillFlag && fill;
    // Answers 1 here, whereas DrawMaskedShape answers 0 in the same case.
    if (!border && !inside) return 1; // nothing to draw
    int64_t minX = points[0].x, minY = points[0].y, maxX = points[0].x, maxY = points[0].y;
    for (int32_t i = 1; i < count; ++i) {
        minX = std::min<int64_t>(minX, points[i].x), maxX = std::max<int64_t>(maxX, points[i].x);
        minY = std::min<int64_t>(minY, points[i].y), maxY = std::max<int64_t>(maxY, points[i].y);
    }
    // The bounding box with a margin of one thickness on each side, because GdiPolygon does not
    // inset its outline. Points from x = 5 to x = 25 with thickness 2 give 20 + 4 = 24. The whole
    // box is used, not just the part within the clip, and a size beyond int32_t is refused.
    const int64_t w = maxX - minX + 2 * int64_t{t}, h = maxY - minY + 2 * int64_t{t};
    if (w > INT32_MAX || h > INT32_MAX) return 0;
    std::vector<plat::Point> moved;
    try {
        moved.resize(static_cast<size_t>(count));
    } catch (...) {
        error = QERR_MEMORY;
        return 0;
    }
    for (int32_t i = 0; i < count; ++i)
        moved[size_t(i)] = {static_cast<int32_t>(points[i].x - minX + t), static_cast<int32_t>(points[i].y - minY + t)};

    // The surfaces begin one thickness before the polygon's box, so the fill's origin is -t and
    // the target position is the box's corner less t. In the example above the point at 5 is moved
    // to 2 and the surface lands at 3, less the handle's origin.
    MaskedShape m{this, {}, {}, -t, -t, static_cast<int32_t>(w), static_cast<int32_t>(h),
                  ClampToInt32(minX - t - originX), ClampToInt32(minY - t - originY), blitFlags, inkEffect, inkParameter};
    if (!m.a.Make(implementation, static_cast<int32_t>(w), static_cast<int32_t>(h)) ||
        !m.b.Make(implementation, static_cast<int32_t>(w), static_cast<int32_t>(h))) {
        error = QERR_MEMORY;
        return 0;
    }
    m.b.Clear();
    bool drawn = true;
    if (border)
        drawn = m.Pass(borderFill, [&](SurfaceDC dc) { GdiPolygon(dc, moved.data(), count, 0, t, kWhite, 0); });
    if (drawn && inside) {
        m.b.Clear();
        // With a border the inside's mask gets a black outline, which keeps the fill off the
        // border painted in the first pass. Without one the fill runs right to the polygon's edge,
        // even if a thickness was given.
        const int32_t outline = border ? t : 0;
        drawn = m.Pass(fill, [&](SurfaceDC dc) { GdiPolygon(dc, moved.data(), count, kWhite, outline, 0, 1); });
    }
    if (!drawn) {
        error = QERR_DEVICE_CONTEXT;
        return 0;
    }
    return 1;
}

int32_t cSurfaceHandle::PolygonOutlineFill(const SurfacePoint* points, int32_t count, int32_t thickness,
                                           CFillData* borderFill, uint32_t blitFlags, uint32_t inkEffect,
                                           uintptr_t inkParameter) {
    if (thickness == 0) return 0;
    return PolygonEx(points, count, nullptr, thickness, borderFill, blitFlags, inkEffect, inkParameter, 0);
}

int32_t cSurfaceHandle::PolygonFilled(const SurfacePoint* points, int32_t count, CFillData* fill,
                                      uint32_t blitFlags, uint32_t inkEffect, uintptr_t inkParameter) {
    if (!fill) return 0;
    return PolygonEx(points, count, fill, 0, nullptr, blitFlags, inkEffect, inkParameter, 1);
}

// ---------------------------------------------------------------------------
// Area fills

int32_t cSurfaceHandle::FillRectWith(int32_t x, int32_t y, int32_t width, int32_t height, CFillData* fill) {
    if (!fill) return 0;
    // Fill takes corners rather than a size, so the width and height are added to the moved
    // corner. Both steps are worked in 64 bits and limited at the end, which keeps a large width
    // from wrapping.
    const int64_t left = int64_t{x} - originX, top = int64_t{y} - originY;
    return fill->Fill(this, ClampToInt32(left), ClampToInt32(top), ClampToInt32(left + width), ClampToInt32(top + height), 0);
}

int32_t cSurfaceHandle::FillWith(CFillData* fill) {
    if (!fill) return 0;
    return fill->FillWhole(this, 0x7FFFFFFF, 0x7FFFFFFF, 0);
}

// ---------------------------------------------------------------------------
// Flood fill

namespace {

// Heckbert's scan-line seed fill over the clip rectangle. A pixel is
// fillable when its colour in the source lies within the tolerance of the
// seed's on every channel and the target does not hold the fill colour there
// yet; pixels are written once (a visited mark keeps the walk finite whatever
// the target reads back).
class SeedFill {
public:
    SeedFill(cSurfaceImplementation* source, cSurfaceImplementation* target, uint32_t seed, uint32_t colour,
             uint32_t index, int32_t tolerance)
        : source_(source), target_(target), seed_(seed), colour_(colour), index_(index), tolerance_(tolerance) {
        // The bounds come from the source's clip, with right and bottom exclusive. The target is
        // indexed with the same coordinates, so it must match the source in size. The seed and the
        // colour have to arrive cut to 24 bits, as Fillable compares them with masked values.
        left_ = source->clipLeft, top_ = source->clipTop, right_ = source->clipRight, bottom_ = source->clipBottom;
        width_ = right_ - left_;
        visited_.assign(static_cast<size_t>(width_) * static_cast<size_t>(bottom_ - top_), false);
    }

    bool Run(int32_t x, int32_t y) {
        try {
            // The first entry leads to the row below the seed, the second back to the seed's own
            // row. The second is on top of the stack and so is scanned first, before its
            // neighbours are looked at.
            Push(y, x, x, 1);
            Push(y + 1, x, x, -1);
            while (!stack_.empty()) {
                const Segment s = stack_.back();
                stack_.pop_back();
                Scan(s);
            }
        } catch (...) {
            return false; // out of memory: what is filled stays
        }
        return true;
    }

    // The box of the pixels written, all four sides inclusive. It starts inverted, so a left
    // greater than the right means that nothing was filled.
    int32_t boxLeft = INT32_MAX, boxTop = INT32_MAX, boxRight = INT32_MIN, boxBottom = INT32_MIN;

private:
    struct Segment {
        // Asks for row y + dy to be scanned beneath the run x1..x2 of row y, where dy is 1 or -1.
        // The x bounds are inclusive.
        int32_t y, x1, x2, dy;
    };

    void Push(int32_t y, int32_t x1, int32_t x2, int32_t dy) {
        const int64_t next = int64_t{y} + dy;
        // Rows outside the clip are not stacked, so Scan always gets a row that exists.
        if (next >= top_ && next < bottom_) stack_.push_back({y, x1, x2, dy});
    }

    bool Fillable(int32_t x, int32_t y) {
        if (x < left_ || x >= right_ || y < top_ || y >= bottom_) return false;
        if (visited_[Cell(x, y)]) return false;
        uint32_t colour = 0;
        if (!source_->GetPixel(x, y, &colour)) return false;
        for (int shift = 0; shift < 24; shift += 8) {
            const int32_t d =
                static_cast<int32_t>(colour >> shift & 0xFF) - static_cast<int32_t>(seed_ >> shift & 0xFF);
            // Each channel is judged by itself, against the seed and not against the neighbouring
            // pixel, so a slow gradient cannot carry the fill away. With tolerance 10 and a seed
            // channel of 0x80, values from 0x76 to 0x8A pass.
            if (std::abs(d) > tolerance_) return false;
        }
        uint32_t current = 0;
        if (target_->GetPixel(x, y, &current) && (current & 0xFFFFFF) == colour_) return false;
        return true;
    }

    void Set(int32_t x, int32_t y) {
        // Marked before the pixel is written, because the source and target may be the same
        // surface: a later look at this cell must not depend on the colour now stored there.
        visited_[Cell(x, y)] = true;
        if (target_->depth <= 8)
            target_->SetPixelIndex(x, y, index_);
        else
            target_->SetPixel(x, y, colour_);
        boxLeft = std::min(boxLeft, x), boxRight = std::max(boxRight, x);
        boxTop = std::min(boxTop, y), boxBottom = std::max(boxBottom, y);
    }

    size_t Cell(int32_t x, int32_t y) const {
        return static_cast<size_t>(y - top_) * static_cast<size_t>(width_) + static_cast<size_t>(x - left_);
    }

    void Scan(const Segment& s) {
        const int32_t y = s.y + s.dy, dy = s.dy;
        // The walk starts at the run's left end and first goes left, possibly past it. If the
        // pixel at x1 is not fillable, x has not moved, skip is set and the loop below begins by
        // searching for the next fillable pixel.
        int32_t x = s.x1;
        while (x >= left_ && Fillable(x, y)) Set(x--, y);
        int32_t start = 0;
        bool skip = x >= s.x1;
        if (!skip) {
            start = x + 1;
            // Pixels filled beyond the parent run may border on unfilled ones in the row we came
            // from, so that row is scanned again there. With a parent run of 10..20 in row 5 and
            // row 6 open from 7 to 23, this sends 7..9 back toward row 5.
            if (start < s.x1) Push(y, start, s.x1 - 1, -dy); // leak on the left
            x = s.x1 + 1;
        }
        do {
            if (!skip) {
                while (x < right_ && Fillable(x, y)) Set(x++, y);
                // The new run is handed on in the same direction. In the example above x stops at
                // 24, so 7..23 goes on to row 7, and since 24 > 21 the overhang 21..23 is sent
                // back to row 5.
                Push(y, start, x - 1, dy);
                if (x > s.x2 + 1) Push(y, s.x2 + 1, x - 1, -dy); // leak on the right
            }
            skip = false;
            // Steps over blocked pixels, but no further than the parent run's end: a later opening
            // is not connected through this run. Passing x2 ends the outer loop.
            for (++x; x <= s.x2 && !Fillable(x, y); ++x) {
            }
            start = x;
        } while (x <= s.x2);
    }

    cSurfaceImplementation* source_;
    cSurfaceImplementation* target_;
    uint32_t seed_, colour_, index_;
    int32_t tolerance_;
    int32_t left_, top_, right_, bottom_, width_;
    std::vector<bool> visited_;
    std::vector<Segment> stack_;
};

} // namespace

int32_t cSurfaceHandle::FloodFill(int32_t x, int32_t y, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom,
                                  uint32_t colour, uint32_t blitFlags, int32_t tolerance, intptr_t,
                                  uint32_t inkEffect, uintptr_t inkParameter) {
    cSurfaceImplementation* s = implementation;
    const int32_t px = ClampToInt32(int64_t{x} - originX), py = ClampToInt32(int64_t{y} - originY);
    // The outputs start as the seed point with right and bottom equal to left and top, an empty
    // box, so the early returns below leave defined values.
    if (left) *left = x;
    if (top) *top = y;
    if (right) *right = x;
    if (bottom) *bottom = y;

    // The fill colour as the depth holds it.
    uint32_t index = 0;
    // The colour is reduced to what a pixel can hold, because it is compared with pixels read
    // back. At depth 16, 0x123456 becomes 0x103450; up to 8 bits it becomes the palette's nearest
    // colour. Unreduced, the checks for a pixel that already has the fill colour could miss.
    colour &= 0xFFFFFF;
    if (s->depth <= 8) {
        index = static_cast<uint32_t>(s->GetNearestIndex(colour));
        colour = s->GetPaletteColor(static_cast<int32_t>(index)) & 0xFFFFFF;
    } else if (s->depth == 15) {
        colour &= 0xF8F8F8;
    } else if (s->depth == 16) {
        colour &= 0xF8FCF8;
    }
    uint32_t seed = 0;
    if (!s->GetPixel(px, py, &seed)) return 0; // outside the clip
    seed &= 0xFFFFFF;
    if (seed == colour) return 0;

    // With an effect the pixels go to a work surface first: black, with black
    // as its transparent colour whatever this surface's is.
    cSurfaceHandle work;
    cSurfaceImplementation* target = s;
    // Black is filled straight onto this surface, since on the work surface it would count as
    // transparent and vanish in the blit. The same direct way is taken when the effect parameter
    // is 0.
    if (colour != 0 && inkParameter != 0) {
        cSurfaceImplementation* made = s->NewInstance(s->width, s->height);
        if (!made) {
            error = QERR_MEMORY;
            return 0;
        }
        SetSurfacePrototype(&work, made);
        made->FillRect(0, 0, made->width, made->height, 0);
        // The clip is copied so that the cells SeedFill visits by the source's clip can also be
        // read and written on the work surface.
        made->SetClipRect(s->clipLeft, s->clipTop, s->clipRight - s->clipLeft, s->clipBottom - s->clipTop);
        made->SetTransparentColor(0);
        target = made;
    }

    SeedFill fill(s, target, seed, colour, index, tolerance);
    // A fill that ran out of memory is treated like a finished one: the pixels written so far are
    // still blitted and the box still describes them.
    fill.Run(px, py);
    if (target != s)
        target->Blit(s, 0, 0, 0, 0, target->width, target->height, 1, inkEffect, inkParameter, blitFlags);
    // The inclusive box becomes one with exclusive right and bottom in the handle's coordinates:
    // columns 3..7 with an origin of 100 give left 103 and right 108.
    if (fill.boxLeft <= fill.boxRight) {
        if (left) *left = ClampToInt32(int64_t{fill.boxLeft} + originX);
        if (top) *top = ClampToInt32(int64_t{fill.boxTop} + originY);
        if (right) *right = ClampToInt32(int64_t{fill.boxRight} + 1 + originX);
        if (bottom) *bottom = ClampToInt32(int64_t{fill.boxBottom} + 1 + originY);
    }
    return 1;
}

int32_t cSurfaceHandle::FloodFillSimple(int32_t x, int32_t y, uint32_t colour, uint32_t blitFlags,
                                        int32_t tolerance, intptr_t unused, uint32_t inkEffect,
                                        uintptr_t inkParameter) {
    // The box is not wanted here; FloodFill tests each of the four pointers before writing to it.
    return FloodFill(x, y, nullptr, nullptr, nullptr, nullptr, colour, blitFlags, tolerance, unused, inkEffect,
                     inkParameter);
}

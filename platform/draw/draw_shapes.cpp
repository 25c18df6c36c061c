// Lines, rectangles, ellipses, polygons, brush fills and focus rectangles.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/draw/draw_internal.h"

namespace plat {

using namespace detail;

namespace {

// Dash patterns (on, off, ...) of 1-pixel styled pens.
struct Pattern {
    const int* lengths;
    int count;
    // The sum of the lengths, which Plot uses as the period of the pattern. It has to match the
    // table, as in 9 + 6 + 3 + 6 = 24 for dash-dot.
    int total;
};

Pattern PatternOf(int style) {
    static const int dash[] = {18, 6};
    static const int dot[] = {3, 3};
    static const int dashDot[] = {9, 6, 3, 6};
    static const int dashDotDot[] = {9, 3, 3, 3, 3, 3};
    switch (style) {
    case kPenDash: return {dash, 2, 24};
    case kPenDot: return {dot, 2, 6};
    case kPenDashDot: return {dashDot, 4, 24};
    case kPenDashDotDot: return {dashDotDot, 6, 24};
    // Solid and other styles get null lengths. Plot tests for that first, so the zero total never
    // reaches its modulo.
    default: return {nullptr, 0, 0};
    }
}

// A device point of a shape: a logical point plus the DC's offset, unclamped.
struct DevicePoint {
    int64_t x;
    int64_t y;
};

// A rectangle of device coordinates, unclamped.
struct DeviceRect {
    int64_t left, top, right, bottom;
    bool IsEmpty() const { return left >= right || top >= bottom; }
};

// What a drawing call needs of its DC.
struct Context {
    DC* dc = nullptr;
    Painter painter;
    // This has to succeed before the other members are used, since they read dc and the painter's
    // view.
    bool Open(DC* d) {
        dc = d;
        return MakePainter(d, &painter);
    }
    Point ToDevice(Point p) const { return Point{dc->DeviceX(p.x), dc->DeviceY(p.y)}; }
    // Device points of shapes stay exact: a far end point keeps the shape's
    // direction inside the surface, which a clamped one would change.
    DevicePoint ToDeviceExact(Point p) const {
        return DevicePoint{int64_t{p.x} + dc->OffsetX(), int64_t{p.y} + dc->OffsetY()};
    }
    bool HasPen() const { return dc->pen && dc->pen->style != kPenNull; }
    bool HasBrush() const { return dc->brush && !dc->brush->null; }
    // The pen is dereferenced without a test, so callers check HasPen first; the same goes for
    // BrushRaw and HasBrush.
    uint32_t PenRaw() const { return ResolveRaw(dc, painter.view, dc->pen->colour); }
    uint32_t BrushRaw() const { return ResolveRaw(dc, painter.view, dc->brush->colour); }
};

void PaintClamped(const Painter& p, int32_t y, int64_t x0, int64_t x1, uint32_t raw, int mix);

// Paints row y of a brush fill from x0 to x1 (device, x1 excluded): a solid
// brush every pixel, a hatch brush its lines and, in opaque mode, the gaps
// with the background colour.
struct BrushPainter {
    // Both colours are resolved once here, so that the rows need no colour lookup. The painter is
    // kept as a pointer into the Context, which must outlive this object.
    BrushPainter(const Context& c, const Brush& brush, int mix)
        : painter(&c.painter), hatch(brush.hatch), mix(mix), raw(ResolveRaw(c.dc, c.painter.view, brush.colour)),
          back(ResolveRaw(c.dc, c.painter.view, c.dc->backColour)), opaque(c.dc->backMode == kBackOpaque) {}
    void Row(int32_t y, int64_t x0, int64_t x1) const {
        if (hatch < 0) {
            PaintClamped(*painter, y, x0, x1, raw, mix);
            return;
        }
        // Cutting to the clip box before the loop makes a very wide row cost only its visible
        // part, and lets x fit the 32-bit cast below.
        x0 = std::max<int64_t>(x0, painter->bounds.left);
        x1 = std::min<int64_t>(x1, painter->bounds.right);
        for (int64_t x = x0; x < x1; ++x) {
            // One pixel in eight is on a line: x = 7, 15, ... in row 0 and x = 6, 14, ... in row
            // 1, which makes diagonals. They are tied to device coordinates and not to the shape,
            // so neighbouring fills line up.
            const bool line = ((x + y) & 7) == 7;
            if (line || opaque) PaintPixel(*painter, static_cast<int32_t>(x), y, line ? raw : back, mix);
        }
    }
    const Painter* painter;
    int hatch;
    int mix;
    uint32_t raw;
    uint32_t back;
    bool opaque;
};

// A 1-pixel pen walking along segments, keeping its dash phase between them.
struct ThinPen {
    const Painter* painter;
    uint32_t pen;
    uint32_t back;
    int mix;
    bool opaque;
    Pattern pattern;
    int64_t phase = 0;

    void Plot(int32_t x, int32_t y, int64_t step) {
        if (!pattern.lengths) {
            PaintPixel(*painter, x, y, pen, mix);
            return;
        }
        // The position in the pattern is found by taking off lengths until the rest fits one
        // entry; even entries are on. With {18, 6} and phase 20, step 0 gives 20, which leaves 2
        // in the second entry, so it is off. Step 10 gives 30 % 24 = 6, inside the first entry, so
        // it is on.
        int64_t at = (phase + step) % pattern.total;
        bool on = true;
        for (int i = 0; i < pattern.count; ++i) {
            if (at < pattern.lengths[i]) {
                on = (i % 2) == 0;
                break;
            }
            at -= pattern.lengths[i];
        }
        if (on)
            PaintPixel(*painter, x, y, pen, mix);
        else if (opaque)
            PaintPixel(*painter, x, y, back, mix);
    }

    // From a to b, b excluded. Only the steps that can fall inside the clip box
    // are walked, so long lines cost what they show.
    void Segment(DevicePoint a, DevicePoint b) {
        int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        // One pixel is plotted for each step along the longer axis, the major one; the other
        // coordinate is derived from the step number. A segment of length zero draws nothing and
        // leaves the phase alone.
        int64_t steps = std::max(adx, ady);
        if (steps == 0) return;
        const Rect& box = painter->bounds;
        bool xMajor = adx >= ady;
        int64_t major0 = xMajor ? a.x : a.y, majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
        int64_t lo = xMajor ? box.left : box.top, hi = xMajor ? box.right - 1 : box.bottom - 1;
        // Steps i where major0 + i * majorStep lies in [lo, hi].
        int64_t i0 = majorStep > 0 ? lo - major0 : major0 - hi;
        int64_t i1 = majorStep > 0 ? hi - major0 : major0 - lo;
        i0 = std::max<int64_t>(i0, 0);
        // Stopping at steps - 1 leaves out b, which the next segment plots as its own start.
        // Plotting a joint twice would undo it under an exclusive-or mix. If the line misses the
        // box on this axis, i0 ends up above i1 and the loop does not run.
        i1 = std::min<int64_t>(i1, steps - 1);
        int64_t dMajor = xMajor ? adx : ady, dMinor = xMajor ? ady : adx;
        int64_t minor0 = xMajor ? a.y : a.x, minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
        int64_t minorLo = xMajor ? box.top : box.left, minorHi = xMajor ? box.bottom - 1 : box.right - 1;
        for (int64_t i = i0; i <= i1; ++i) {
            int64_t major = major0 + i * majorStep;
            // Steps and differences reach 33 bits: their product is formed in 128.
            const __int128 twice = static_cast<__int128>(2 * i) * dMinor + dMajor;
            // This is i * dMinor / dMajor rounded to the nearest integer, with halves going away
            // from the start. From (0,0) to (4,2) the offsets for i = 0 to 3 are 4/8, 8/8, 12/8
            // and 16/8, cut to 0, 1, 1 and 2, so the pixels are (0,0), (1,1), (2,1) and (3,2).
            int64_t minor = minor0 + minorStep * static_cast<int64_t>(twice / (2 * dMajor));
            if (minor < minorLo || minor > minorHi) continue;
            int32_t x = static_cast<int32_t>(xMajor ? major : minor);
            int32_t y = static_cast<int32_t>(xMajor ? minor : major);
            Plot(x, y, i);
        }
        // The full length is added, not just the steps walked, so the dashes of the next segment
        // do not shift with the clip.
        phase += steps;
    }
};

// Per-row x intervals (in pixel-centre space) of a shape, merged and painted
// once so that overlapping parts are not mixed twice.
class RowCoverage {
public:
    RowCoverage(int32_t top, int32_t bottom) : top_(top), rows_(static_cast<size_t>(std::max(0, bottom - top))) {}
    int32_t Top() const { return top_; }
    int32_t Bottom() const { return top_ + static_cast<int32_t>(rows_.size()); }
    void Add(int32_t y, double a, double b) {
        // Written as a negated comparison so that NaN is refused too, along with the inverted
        // interval AddCapsule passes for a row it does not touch.
        if (y < top_ || y >= Bottom() || !(a <= b)) return;
        rows_[static_cast<size_t>(y - top_)].emplace_back(a, b);
    }
    void Paint(const Painter& p, uint32_t raw, int mix) {
        for (size_t k = 0; k < rows_.size(); ++k) {
            auto& list = rows_[k];
            if (list.empty()) continue;
            // With the intervals ordered by their start, one pass can merge them: each either
            // extends the open run or begins a new one.
            std::sort(list.begin(), list.end());
            int32_t y = top_ + static_cast<int32_t>(k);
            int64_t runStart = 0, runEnd = 0; // pixel span [runStart, runEnd)
            bool open = false;
            for (auto [a, b] : list) {
                // Pixels whose centre x + 0.5 lies in [a, b].
                double first = std::ceil(a - 0.5), last = std::floor(b - 0.5);
                // The limits are cut to just outside the clip box while still doubles, because
                // converting an out-of-range double to an integer is undefined.
                first = std::max(first, double(p.bounds.left) - 1);
                last = std::min(last, double(p.bounds.right));
                // An interval can fall between two centres: [1.6, 2.4] gives first 2 and last 1,
                // so no pixel. [1.2, 3.7] gives 1 to 3.
                if (first > last) continue;
                int64_t s = static_cast<int64_t>(first), e = static_cast<int64_t>(last) + 1;
                // The run's end is exclusive, so equality means the spans touch, and they are
                // painted as one.
                if (open && s <= runEnd) {
                    runEnd = std::max(runEnd, e);
                } else {
                    if (open) PaintSpan(p, y, static_cast<int32_t>(runStart), static_cast<int32_t>(runEnd), raw, mix);
                    runStart = s;
                    runEnd = e;
                    open = true;
                }
            }
            if (open) PaintSpan(p, y, static_cast<int32_t>(runStart), static_cast<int32_t>(runEnd), raw, mix);
        }
    }

private:
    int32_t top_;
    std::vector<std::vector<std::pair<double, double>>> rows_;
};

// Adds the pixels within radius r of the segment a-b (round ends and joins).
void AddCapsule(RowCoverage& rows, double ax, double ay, double bx, double by, double r) {
    const double top = rows.Top(), bottom = rows.Bottom();
    // The rows are cut to those of the coverage before the cast, so far-off points do not overflow
    // it. The extra row on each side does no harm, as Add drops rows without an interval.
    int32_t y0 = static_cast<int32_t>(std::clamp(std::floor(std::min(ay, by) - r - 1), top, bottom));
    int32_t y1 = static_cast<int32_t>(std::clamp(std::ceil(std::max(ay, by) + r + 1), top, bottom));
    double dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
    double nx = 0, ny = 0;
    // Equal end points leave the normal at zero, which avoids a division by zero; the shape is
    // then a single disc.
    if (length > 0) {
        nx = -dy / length * r;
        ny = dx / length * r;
    }
    // The corners of the rectangle between the two end discs, each r away from the segment along
    // its normal. The discs and this rectangle together make the capsule.
    const double cx[4] = {ax + nx, bx + nx, bx - nx, ax - nx};
    const double cy[4] = {ay + ny, by + ny, by - ny, ay - ny};
    for (int32_t y = y0; y < y1; ++y) {
        // The interval starts inverted and grows with each part the row's centre line meets. One
        // interval per row is enough because a capsule is convex.
        double yc = y + 0.5, lo = 1e300, hi = -1e300;
        for (int end = 0; end < 2; ++end) {
            double ex = end ? bx : ax, ey = end ? by : ay, d = yc - ey;
            if (std::fabs(d) <= r) {
                double half = std::sqrt(r * r - d * d);
                lo = std::min(lo, ex - half);
                hi = std::max(hi, ex + half);
            }
        }
        if (length > 0) {
            for (int e = 0; e < 4; ++e) {
                double px = cx[e], py = cy[e], qx = cx[(e + 1) % 4], qy = cy[(e + 1) % 4];
                // A positive product means that both ends of the edge lie on the same side of the
                // row's centre line, so the edge does not cross it.
                if ((py - yc) * (qy - yc) > 0) continue;
                // A horizontal edge would divide by zero in the interpolation below, so it counts
                // with both its ends, and only if it lies exactly on the centre line.
                if (py == qy) {
                    if (py == yc) {
                        lo = std::min({lo, px, qx});
                        hi = std::max({hi, px, qx});
                    }
                    continue;
                }
                double x = px + (yc - py) * (qx - px) / (qy - py);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        rows.Add(y, lo, hi);
    }
}

// Strokes a path of device points with the DC's pen.
void StrokePath(Context& c, const DevicePoint* points, int count, bool closed) {
    if (!c.HasPen() || count < 2) return;
    const Pen& pen = *c.dc->pen;
    uint32_t raw = c.PenRaw();
    // Dash patterns apply only to pens up to one pixel wide; wider ones are stroked solid in the
    // pen colour whatever their style.
    if (pen.width <= 1) {
        ThinPen thin{&c.painter, raw, ResolveRaw(c.dc, c.painter.view, c.dc->backColour), c.dc->mix,
                     c.dc->backMode == kBackOpaque, PatternOf(pen.style)};
        // One ThinPen serves the whole path, so its phase runs on around the corners and into the
        // closing side.
        for (int i = 0; i + 1 < count; ++i) thin.Segment(points[i], points[i + 1]);
        if (closed) thin.Segment(points[count - 1], points[0]);
        return;
    }
    // Odd widths are centred on the pixels, even widths on their corners.
    double shift = (pen.width % 2) ? 0.5 : 0.0, r = pen.width / 2.0;
    // Rows exist only for the clip box, so the memory used depends on the visible area and not on
    // the size of the path.
    RowCoverage rows(c.painter.bounds.top, c.painter.bounds.bottom);
    int n = closed ? count : count - 1;
    for (int i = 0; i < n; ++i) {
        const DevicePoint& a = points[i];
        // The remainder matters only for closed paths, where the last point joins back to the
        // first.
        const DevicePoint& b = points[(i + 1) % count];
        AddCapsule(rows, double(a.x) + shift, double(a.y) + shift, double(b.x) + shift, double(b.y) + shift, r);
    }
    rows.Paint(c.painter, raw, c.dc->mix);
}

// The pixel span of row y inside the ellipse that fills rectangle e.
bool EllipseRow(const DeviceRect& e, int32_t y, int64_t* x0, int64_t* x1) {
    double rx = (double(e.right) - e.left) / 2, ry = (double(e.bottom) - e.top) / 2;
    if (rx <= 0 || ry <= 0) return false;
    double cx = (double(e.left) + e.right) / 2, cy = (double(e.top) + e.bottom) / 2;
    // The height of the row's centre above or below the middle, as a fraction of the radius;
    // beyond ±1 the row misses the ellipse. For {0,0,4,4}, row 0 has d = -0.75 and half about
    // 1.32, which gives the pixels 1 and 2, while row 1 has half about 1.94 and gives 0 to 3.
    double d = (y + 0.5 - cy) / ry;
    if (d < -1 || d > 1) return false;
    double half = rx * std::sqrt(1 - d * d);
    *x0 = static_cast<int64_t>(std::ceil(cx - half - 0.5));
    *x1 = static_cast<int64_t>(std::floor(cx + half - 0.5)) + 1;
    // The outputs hold a usable span only when the result is true, and callers read them only
    // then.
    return *x0 < *x1;
}

void PaintClamped(const Painter& p, int32_t y, int64_t x0, int64_t x1, uint32_t raw, int mix) {
    // The ends are compared as 64-bit values and narrowed only afterwards, since unclamped device
    // coordinates can exceed 32 bits.
    x0 = std::max<int64_t>(x0, p.bounds.left);
    x1 = std::min<int64_t>(x1, p.bounds.right);
    if (x0 < x1) PaintSpan(p, y, static_cast<int32_t>(x0), static_cast<int32_t>(x1), raw, mix);
}

// The frame a pen w wide draws around a rectangle (outer edge, exclusive).
DeviceRect OuterFrame(const DeviceRect& r, const Pen& pen) {
    if (pen.style == kPenInsideFrame || pen.width <= 1) return r;
    int64_t w = pen.width;
    // An even width puts its extra pixel on the left and top. For a rectangle from x = 10 to 20,
    // width 3 gives 9 to 21, with the left side on columns 9 to 11, and width 4 gives 8 to 21.
    return DeviceRect{r.left - w / 2, r.top - w / 2, r.right + (w - 1) / 2, r.bottom + (w - 1) / 2};
}

// Shrinking by more than half the size turns the edges around, which IsEmpty reports; callers rely
// on that for thick pens.
DeviceRect Shrunk(const DeviceRect& r, int64_t by) {
    return DeviceRect{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

DeviceRect OrderedDevice(const Context& c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The corners are sorted after the mapping, so a rectangle given right to left or bottom to
    // top draws the same.
    DevicePoint a = c.ToDeviceExact(Point{left, top}), b = c.ToDeviceExact(Point{right, bottom});
    return DeviceRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The rows [top, bottom) of a shape that lie in the clip box.
int32_t FirstRow(const Painter& p, int64_t top) { return static_cast<int32_t>(std::max<int64_t>(top, p.bounds.top)); }
// With a box of rows 0 to 100, a shape on rows -20 to 30 is walked from 0 to 30 only.
int32_t EndRow(const Painter& p, int64_t bottom) {
    return static_cast<int32_t>(std::min<int64_t>(bottom, p.bounds.bottom));
}

} // namespace

bool LineTo(DC* dc, int32_t x, int32_t y) {
    Context c;
    if (!c.Open(dc)) return false;
    DevicePoint path[2] = {c.ToDeviceExact(dc->position), c.ToDeviceExact(Point{x, y})};
    StrokePath(c, path, 2, false);
    // The position is kept in logical units and moves even if the DC has no pen. A thin line
    // leaves out its end pixel, which the next LineTo from here paints as its start.
    dc->position = Point{x, y};
    return true;
}

bool DrawPolyline(DC* dc, const Point* points, int count) {
    Context c;
    if (!points || count < 2 || !c.Open(dc)) return false;
    std::vector<DevicePoint> path(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) path[static_cast<size_t>(i)] = c.ToDeviceExact(points[i]);
    StrokePath(c, path.data(), count, false);
    return true;
}

bool DrawRectangle(DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Context c;
    if (!c.Open(dc)) return false;
    DeviceRect r = OrderedDevice(c, left, top, right, bottom);
    const Painter& p = c.painter;
    DeviceRect inner = r;
    if (c.HasPen()) {
        const Pen& pen = *dc->pen;
        DeviceRect outer = OuterFrame(r, pen);
        // The brush fills only what lies inside the frame, so no pixel gets both brush and pen;
        // with a mix that reads the destination, a second pass would show.
        inner = Shrunk(outer, pen.width);
        if (c.HasBrush() && !inner.IsEmpty()) {
            const BrushPainter brush(c, *dc->brush, dc->mix);
            for (int32_t y = FirstRow(p, inner.top); y < EndRow(p, inner.bottom); ++y)
                brush.Row(y, inner.left, inner.right);
        }
        if (pen.width <= 1 && pen.style != kPenInsideFrame && pen.style != kPenSolid) {
            // Styled pens walk the frame as a closed path.
            if (!outer.IsEmpty()) {
                // The corners are the outermost pixels themselves, hence the - 1 on the exclusive
                // edges. {0,0,5,4} gives sides of 4, 3, 4 and 3 steps, 14 pixels in all, and each
                // is plotted once because a segment omits its end.
                DevicePoint path[4] = {{outer.left, outer.top}, {outer.right - 1, outer.top},
                                       {outer.right - 1, outer.bottom - 1}, {outer.left, outer.bottom - 1}};
                StrokePath(c, path, 4, true);
            }
        } else {
            uint32_t raw = c.PenRaw();
            for (int32_t y = FirstRow(p, outer.top); y < EndRow(p, outer.bottom); ++y) {
                // These rows belong wholly to the pen: the top and bottom bands, or every row if
                // the frame leaves no inside. For an outer frame {0,0,6,20} and width 4, inner
                // runs from x = 4 to 2, and painting two sides would cover columns 2 and 3 twice.
                if (y < inner.top || y >= inner.bottom || inner.IsEmpty()) {
                    PaintClamped(p, y, outer.left, outer.right, raw, dc->mix);
                } else {
                    PaintClamped(p, y, outer.left, inner.left, raw, dc->mix);
                    PaintClamped(p, y, inner.right, outer.right, raw, dc->mix);
                }
            }
        }
    } else if (c.HasBrush()) {
        const BrushPainter brush(c, *dc->brush, dc->mix);
        for (int32_t y = FirstRow(p, r.top); y < EndRow(p, r.bottom); ++y) brush.Row(y, r.left, r.right);
    }
    return true;
}

bool DrawEllipse(DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Context c;
    if (!c.Open(dc)) return false;
    DeviceRect r = OrderedDevice(c, left, top, right, bottom);
    const Painter& p = c.painter;
    DeviceRect fill = r, outer = r, inner = r;
    bool pen = c.HasPen();
    if (pen) {
        outer = OuterFrame(r, *dc->pen);
        inner = Shrunk(outer, dc->pen->width);
        fill = inner;
    }
    // The painter needs some brush to resolve its colours from, so the stock null brush fills in
    // when the DC has none. The HasBrush test in the loop keeps Row from being called with it.
    const BrushPainter brush(c, c.HasBrush() ? *dc->brush : *StockBrush(StockBrushKind::Null), dc->mix);
    uint32_t penRaw = pen ? c.PenRaw() : 0;
    int32_t y0 = FirstRow(p, outer.top), y1 = EndRow(p, outer.bottom);
    for (int32_t y = y0; y < y1; ++y) {
        int64_t a0, a1, b0, b1;
        bool hasInner = EllipseRow(fill, y, &b0, &b1);
        if (c.HasBrush() && hasInner) brush.Row(y, b0, b1);
        if (!pen || !EllipseRow(outer, y, &a0, &a1)) continue;
        // Above and below the hole, or with a pen too thick to leave one, the pen covers the whole
        // chord of the outer ellipse.
        if (!EllipseRow(inner, y, &b0, &b1)) {
            PaintClamped(p, y, a0, a1, penRaw, dc->mix);
        } else {
            // The pen takes what lies left and right of the inner span. The limits keep both parts
            // within the outer chord even if rounding puts an inner end beyond it.
            PaintClamped(p, y, a0, std::min(b0, a1), penRaw, dc->mix);
            PaintClamped(p, y, std::max(b1, a0), a1, penRaw, dc->mix);
        }
    }
    return true;
}

bool DrawPolygon(DC* dc, const Point* points, int count) {
    Context c;
    if (!points || count < 2 || !c.Open(dc)) return false;
    std::vector<DevicePoint> path(static_cast<size_t>(count));
    int64_t minY = INT64_MAX, maxY = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        path[static_cast<size_t>(i)] = c.ToDeviceExact(points[i]);
        minY = std::min(minY, path[static_cast<size_t>(i)].y);
        maxY = std::max(maxY, path[static_cast<size_t>(i)].y);
    }
    const Painter& p = c.painter;
    // Two points enclose no area, so they are only stroked.
    if (c.HasBrush() && count >= 3) {
        const BrushPainter brush(c, *dc->brush, dc->mix);
        const bool winding = dc->polygonFill == kFillWinding;
        std::vector<std::pair<double, int>> crossings; // x, direction of the edge
        for (int32_t y = FirstRow(p, minY); y < EndRow(p, maxY); ++y) {
            // Device points are whole numbers and the scan line lies at a half, so it never passes
            // through a vertex and no crossing is counted twice.
            double yc = y + 0.5;
            crossings.clear();
            for (int i = 0; i < count; ++i) {
                const DevicePoint& a = path[static_cast<size_t>(i)];
                const DevicePoint& b = path[static_cast<size_t>((i + 1) % count)];
                if (a.y == b.y) continue;
                double lo = double(std::min(a.y, b.y)), hi = double(std::max(a.y, b.y));
                if (yc < lo || yc >= hi) continue;
                // The edge's x at the centre line, and +1 for an edge running down or -1 for one
                // running up. From (0,0) to (4,8), row 1 has yc = 1.5 and crosses at 0.75.
                crossings.emplace_back(double(a.x) + (yc - double(a.y)) * (double(b.x) - double(a.x)) /
                                                         (double(b.y) - double(a.y)),
                                       a.y < b.y ? 1 : -1);
            }
            std::sort(crossings.begin(), crossings.end());
            // Pixels whose centre lies in [from, to) of each inside interval.
            auto span = [&](double from, double to) {
                // Rounding both ends the same way makes the interval half-open: 0.75 to 5.5 paints
                // pixels 1 to 4, and pixel 5, whose centre is exactly 5.5, is left to a neighbour.
                // Polygons that share an edge thus neither overlap nor leave a gap along it.
                brush.Row(y, static_cast<int64_t>(std::ceil(from - 0.5)), static_cast<int64_t>(std::ceil(to - 0.5)));
            };
            if (!winding) {
                // A closed path crosses each scan line an even number of times, so the crossings
                // pair up, with the gaps between the pairs outside.
                for (size_t k = 0; k + 1 < crossings.size(); k += 2) span(crossings[k].first, crossings[k + 1].first);
                continue;
            }
            // A point is inside while the sum of directions is not zero. Crossings at 1, 3, 6 and
            // 9 with directions +1, +1, -1, -1 give one span from 1 to 9, where the alternate rule
            // gives 1 to 3 and 6 to 9.
            int turns = 0;
            double from = 0;
            for (const auto& [x, direction] : crossings) {
                if (turns == 0) from = x;
                turns += direction;
                if (turns == 0) span(from, x);
            }
        }
    }
    // The outline comes after the fill, so the pen lies over the brush along the edges.
    StrokePath(c, path.data(), count, true);
    return true;
}

bool FillRectWith(DC* dc, const Rect& rect, Brush* brush) {
    Context c;
    if (!brush || !c.Open(dc)) return false;
    if (brush->null) return true;
    // The corners are not sorted here, so a reversed rectangle paints nothing and still counts as
    // success. The fill below copies its colour whatever the DC's mix is.
    Point a = c.ToDevice(Point{rect.left, rect.top}), b = c.ToDevice(Point{rect.right, rect.bottom});
    const BrushPainter painter(c, *brush, kMixCopyPen);
    for (int32_t y = std::max(a.y, c.painter.bounds.top); y < std::min(b.y, c.painter.bounds.bottom); ++y)
        painter.Row(y, a.x, b.x);
    return true;
}

bool DrawFocusRect(DC* dc, const Rect& rect) {
    Context c;
    if (!c.Open(dc)) return false;
    Point a = c.ToDevice(Point{rect.left, rect.top}), b = c.ToDevice(Point{rect.right, rect.bottom});
    if (a.x >= b.x || a.y >= b.y) return true;
    const uint32_t all = 0xFFFFFFFFu;
    auto dot = [&](int32_t x, int32_t y) {
        // Flipping all bits means that drawing the same rectangle again restores the pixels. Dots
        // go where x + y is even in device coordinates, so the pattern does not depend on where
        // the rectangle starts.
        if (((x + y) & 1) == 0) PaintPixel(c.painter, x, y, all, kMixXorPen);
    };
    const Rect& box = c.painter.bounds;
    for (int32_t x = std::max(a.x, box.left); x < std::min(b.x, box.right); ++x) {
        dot(x, a.y);
        // In a rectangle one row high the bottom edge is the top edge, and a second flip would
        // erase the dots just drawn. The test on the right edge below does the same for a width of
        // one.
        if (b.y - 1 != a.y) dot(x, b.y - 1);
    }
    // The sides leave out the first and last rows, whose corner pixels the horizontal edges have
    // already flipped.
    for (int32_t y = std::max(a.y + 1, box.top); y < std::min(b.y - 1, box.bottom); ++y) {
        dot(a.x, y);
        if (b.x - 1 != a.x) dot(b.x - 1, y);
    }
    return true;
}

} // namespace plat

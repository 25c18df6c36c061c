// Overlap boxes and meeting points of two placed rectangles.
#include <algorithm>
#include <climits>

#include "quillcore/media/masks/mask_transform.h"
#include "quillcore/media/masks/mask_transform_internal.h"

namespace masktf {

namespace {

using Quad = TransformedPoint[4];

int32_t PlusOne(int32_t v) { return v < INT32_MAX ? v + 1 : v; }

// The four corners of a rectangle from three: the fourth is the first plus
// the third minus the second.
void CompleteQuad(Quad q) { q[3] = {q[0].x + q[2].x - q[1].x, q[0].y + q[2].y - q[1].y}; }

// Box of a quad: truncated minima, truncated maxima + 1.
SurfaceRect QuadBox(const Quad q) {
    double minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, q[i].x);
        maxX = std::max(maxX, q[i].x);
        minY = std::min(minY, q[i].y);
        maxY = std::max(maxY, q[i].y);
    }
    return {Trunc32(minX), Trunc32(minY), PlusOne(Trunc32(maxX)), PlusOne(Trunc32(maxY))};
}

bool Meet(const SurfaceRect& a, const SurfaceRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool Inside(const SurfaceRect& in, const SurfaceRect& out) {
    return in.left >= out.left && in.right <= out.right && in.top >= out.top && in.bottom <= out.bottom;
}

// Answers the four corners of the box as the points.
int32_t BoxAnswer(const SurfaceRect& r, SurfaceRect* box, SurfacePoint* points) {
    if (box) *box = r;
    if (points) {
        points[0] = {r.left, r.top};
        points[1] = {r.right, r.top};
        points[2] = {r.right, r.bottom};
        points[3] = {r.left, r.bottom};
    }
    return 4;
}

// Where the segment p0-p1 crosses the axis-aligned border of the rectangle
// [x0, x1] x [y0, y1] given by its index (0 top, 1 right, 2 bottom, 3 left).
bool Cross(TransformedPoint p0, TransformedPoint p1, double x0, double y0, double x1, double y1, int border,
           TransformedPoint* at) {
    const bool vertical = border == 1 || border == 3;
    const double line = border == 0 ? y0 : border == 1 ? x1 : border == 2 ? y1 : x0;
    const double a0 = vertical ? p0.x : p0.y, a1 = vertical ? p1.x : p1.y;
    if (a0 == a1 || (a0 - line) * (a1 - line) > 0) return false;
    const double t = (line - a0) / (a1 - a0);
    const double along = vertical ? p0.y + t * (p1.y - p0.y) : p0.x + t * (p1.x - p0.x);
    const double lo = vertical ? y0 : x0, hi = vertical ? y1 : x1;
    if (along < lo || along > hi) return false;
    *at = vertical ? TransformedPoint{line, along} : TransformedPoint{along, line};
    return true;
}

bool Within(TransformedPoint p, double x0, double y0, double x1, double y1) {
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

// Collects the corners of each quad lying inside the other rectangle and the
// crossings of each quad's edges with the other's borders. Each rectangle is
// axis-aligned in its own frame: A's in A's, B's in B's; toA maps a point of
// B's frame into A's.
template <class ToA>
int32_t CrossingPoints(const Quad aCorners, const Quad aInB, const Quad bCorners, const TransformedRect& a,
                       const TransformedRect& b, ToA toA, TransformedPoint out[TRANSFORMED_POINTS_MAX]) {
    int32_t count = 0;
    const double ax0 = -a.hotX, ay0 = -a.hotY, ax1 = ax0 + a.width - 1, ay1 = ay0 + a.height - 1;
    const double bx1 = b.width - 1, by1 = b.height - 1;
    for (int i = 0; i < 4; ++i)
        if (Within(bCorners[i], ax0, ay0, ax1, ay1)) out[count++] = bCorners[i];
    for (int i = 0; i < 4; ++i)
        if (Within(aInB[i], 0, 0, bx1, by1)) out[count++] = aCorners[i];
    TransformedPoint at;
    for (int e = 0; e < 4; ++e)
        for (int border = 0; border < 4; ++border)
            if (Cross(bCorners[e], bCorners[(e + 1) % 4], ax0, ay0, ax1, ay1, border, &at)) out[count++] = at;
    for (int e = 0; e < 4; ++e)
        for (int border = 0; border < 4; ++border)
            if (Cross(aInB[e], aInB[(e + 1) % 4], 0, 0, bx1, by1, border, &at)) out[count++] = toA(at);
    return count;
}

} // namespace

int32_t Overlap(SurfaceRect* box, SurfacePoint* points, const TransformedRect& a, const TransformedRect& b, double bx,
                double by, double bAngle, bool sameAngle) {
    const Turn turn(bAngle);
    // B's image point (ix, iy) drawn in A's frame, and back.
    auto bToA = [&](TransformedPoint p) {
        TransformedPoint d = turn.ToScreen(p.x - b.hotX, p.y - b.hotY);
        return TransformedPoint{bx + d.x, by + d.y};
    };
    auto aToB = [&](TransformedPoint p) {
        TransformedPoint d = turn.ToImage(p.x - bx, p.y - by);
        return TransformedPoint{b.hotX + d.x, b.hotY + d.y};
    };

    Quad bCorners = {bToA({0, 0}), bToA({b.width - 1, 0}), bToA({b.width - 1, b.height - 1})};
    CompleteQuad(bCorners);
    const SurfaceRect bBox = QuadBox(bCorners);
    const SurfaceRect aRect = {Trunc32(-a.hotX), Trunc32(-a.hotY), Trunc32(-a.hotX + a.width),
                               Trunc32(-a.hotY + a.height)};
    if (!Meet(aRect, bBox)) return 0;
    if (Inside(bBox, aRect)) return BoxAnswer(bBox, box, points);

    Quad aCorners = {{-a.hotX, -a.hotY}, {-a.hotX + a.width - 1, -a.hotY}, {-a.hotX + a.width - 1, -a.hotY + a.height - 1}};
    CompleteQuad(aCorners);
    Quad aInB;
    for (int i = 0; i < 4; ++i) aInB[i] = aToB(aCorners[i]);
    const SurfaceRect aBoxInB = QuadBox(aInB);
    const SurfaceRect bRect = {0, 0, Trunc32(b.width), Trunc32(b.height)};
    if (!Meet(aBoxInB, bRect)) return 0;
    if (Inside(aBoxInB, bRect)) return BoxAnswer(aRect, box, points);

    if (sameAngle) {
        const SurfaceRect both = {std::max(aRect.left, bBox.left), std::max(aRect.top, bBox.top),
                                  std::min(aRect.right, bBox.right), std::min(aRect.bottom, bBox.bottom)};
        return BoxAnswer(both, box, points);
    }

    TransformedPoint found[TRANSFORMED_POINTS_MAX];
    const int32_t count = CrossingPoints(aCorners, aInB, bCorners, a, b, bToA, found);
    if (count == 0) return 0;
    SurfaceRect bounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t i = 0; i < count; ++i) {
        const SurfacePoint p = {Trunc32(found[i].x), Trunc32(found[i].y)};
        if (points) points[i] = p;
        bounds.left = std::min(bounds.left, p.x);
        bounds.top = std::min(bounds.top, p.y);
        bounds.right = std::max(bounds.right, p.x);
        bounds.bottom = std::max(bounds.bottom, p.y);
    }
    bounds.right = PlusOne(bounds.right);
    bounds.bottom = PlusOne(bounds.bottom);
    if (box) *box = bounds;
    return count;
}

} // namespace masktf

int32_t Rect_TransformedOverlap(SurfaceRect* box, SurfacePoint* points, const TransformedRect* a,
                                const TransformedRect* b) {
    if (!a || !b) return 0;
    return masktf::Overlap(box, points, *a, *b, b->x - a->x, b->y - a->y, b->angle, a->angle == b->angle);
}

int32_t Mask_TestTransformed(SurfaceRect* box, SurfacePoint* points, const TransformedRect* a,
                             const TransformedRect* b) {
    if (!a || !b) return 0;
    const TransformedPoint offset = masktf::Turn(a->angle).ToImage(b->x - a->x, b->y - a->y);
    return masktf::Overlap(box, points, *a, *b, offset.x, offset.y, b->angle - a->angle, a->angle == b->angle);
}

// Regions (lists of disjoint rectangles) and the clip of device contexts.
#include <algorithm>
#include <new>

#include "platform/draw/draw_internal.h"

namespace plat {

using namespace detail;

namespace {

// Corners may come in either order: (10, 20, 4, 8) becomes {4, 8, 10, 20}. Equal coordinates stay
// as a rectangle without area, which callers drop with RectEmpty.
Rect Ordered(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// a minus b, for one rectangle each: up to four pieces.
void Subtract(const Rect& a, const Rect& b, std::vector<Rect>& out) {
    // The bands above and below take the full width of a, and the side pieces only the rows of i,
    // so the pieces never overlap. {0,0,10,10} minus {3,3,6,6} gives {0,0,10,3}, {0,6,10,10},
    // {0,3,3,6} and {6,3,10,6}. If b covers a, nothing is added.
    Rect i = Intersect(a, b);
    if (RectEmpty(i)) {
        out.push_back(a);
        return;
    }
    if (a.top < i.top) out.push_back(Rect{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back(Rect{a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back(Rect{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back(Rect{i.right, i.top, a.right, i.bottom});
}

std::vector<Rect> Difference(const std::vector<Rect>& a, const std::vector<Rect>& b) {
    std::vector<Rect> current = a, next;
    // Each rectangle of b is cut from what the earlier ones left over. The result is disjoint if a
    // is, and an empty b returns a unchanged.
    for (const Rect& rb : b) {
        next.clear();
        for (const Rect& ra : current) Subtract(ra, rb, next);
        current.swap(next);
    }
    return current;
}

// Joins rectangles that share a whole edge, so that a region that is one
// rectangle is held as one.
void Coalesce(std::vector<Rect>& rects) {
    bool joined = true;
    while (joined) {
        joined = false;
        // A merge changes both the list and the grown rectangle's edges, so the scan starts over
        // after each one. Every restart has one rectangle fewer, which ends the loop.
        for (size_t i = 0; i < rects.size() && !joined; ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                Rect& a = rects[i];
                const Rect& b = rects[j];
                bool sideBySide = a.top == b.top && a.bottom == b.bottom && (a.right == b.left || b.right == a.left);
                bool stacked = a.left == b.left && a.right == b.right && (a.bottom == b.top || b.bottom == a.top);
                if (sideBySide || stacked) {
                    a = Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                             std::max(a.bottom, b.bottom)};
                    // Since b refers to the element erased here, the union has to be stored in a
                    // first. Index i is below j, so a itself does not move.
                    rects.erase(rects.begin() + static_cast<ptrdiff_t>(j));
                    joined = true;
                    break;
                }
            }
        }
    }
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
}

// The kind follows from the number of rectangles, so a list should pass through Coalesce first, or
// a plain rectangle held in two halves would count as complex.
int KindOf(const std::vector<Rect>& rects) {
    return rects.empty() ? kRegionEmpty : rects.size() == 1 ? kRegionSimple : kRegionComplex;
}

Rect BoxOf(const std::vector<Rect>& rects) {
    if (rects.empty()) return Rect{};
    Rect box = rects[0];
    for (const Rect& r : rects) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

} // namespace

Region* NewRectRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Region* region = new (std::nothrow) Region;
    if (region) SetRectRegion(region, left, top, right, bottom);
    return region;
}

bool SetRectRegion(Region* region, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!region) return false;
    // A rectangle without area leaves the list empty, which keeps the rule that a region holds no
    // empty rectangles.
    region->rects.clear();
    Rect r = Ordered(left, top, right, bottom);
    if (!RectEmpty(r)) region->rects.push_back(r);
    return true;
}

int CombineRegions(Region* dest, const Region* a, const Region* b, RegionOp op) {
    if (!dest || !a || (op != RegionOp::Copy && !b)) return kRegionError;
    // The result is built apart and swapped in at the end, so dest may be the same region as a or
    // b.
    std::vector<Rect> out;
    switch (op) {
    case RegionOp::And: out = IntersectRects(a->rects, b->rects); break;
    case RegionOp::Or:
        // Only the parts of b outside a are appended, because adding b whole would break the
        // disjointness wherever the two overlap.
        out = a->rects;
        for (const Rect& r : Difference(b->rects, a->rects)) out.push_back(r);
        break;
    case RegionOp::Xor:
        out = Difference(a->rects, b->rects);
        for (const Rect& r : Difference(b->rects, a->rects)) out.push_back(r);
        break;
    case RegionOp::Diff: out = Difference(a->rects, b->rects); break;
    case RegionOp::Copy: out = a->rects; break;
    }
    Coalesce(out);
    dest->rects.swap(out);
    return KindOf(dest->rects);
}

int OffsetRegion(Region* region, int32_t dx, int32_t dy) {
    if (!region) return kRegionError;
    for (Rect& r : region->rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
    return KindOf(region->rects);
}

int RegionBox(const Region* region, Rect* out) {
    if (!region || !out) return kRegionError;
    *out = BoxOf(region->rects);
    return KindOf(region->rects);
}

bool RegionContains(const Region* region, int32_t x, int32_t y) {
    if (!region) return false;
    for (const Rect& r : region->rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Covered areas are compared, not lists, since one shape can be cut into rectangles in several
// ways. A single empty difference would only prove that one region lies within the other.
bool RegionsEqual(const Region* a, const Region* b) {
    if (!a || !b) return false;
    return Difference(a->rects, b->rects).empty() && Difference(b->rects, a->rects).empty();
}

// ------------------------------------------------------------------ clip

int GetClipBox(const DC* dc, Rect* out) {
    View v;
    if (!out || !MakeView(dc, &v)) return kRegionError;
    std::vector<Rect> visible{Rect{0, 0, v.width, v.height}};
    if (dc->hasClip) visible = IntersectRects(dc->clip, visible);
    Rect box = BoxOf(visible);
    int32_t ox = dc->OffsetX(), oy = dc->OffsetY();
    *out = Rect{box.left - ox, box.top - oy, box.right - ox, box.bottom - oy};
    // Without this, an empty result would come out as a zero-size box at (-ox, -oy) instead of all
    // zeros.
    if (visible.empty()) *out = Rect{};
    return KindOf(visible);
}

int IntersectClip(DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    View v;
    if (!MakeView(dc, &v)) return kRegionError;
    Rect r = Ordered(dc->DeviceX(left), dc->DeviceY(top), dc->DeviceX(right), dc->DeviceY(bottom));
    std::vector<Rect> cut;
    if (!RectEmpty(r)) cut.push_back(r);
    // Without a clip the whole surface is the start, so the first call also cuts the new clip to
    // the surface.
    std::vector<Rect> current = dc->hasClip ? dc->clip : std::vector<Rect>{Rect{0, 0, v.width, v.height}};
    dc->clip = IntersectRects(current, cut);
    Coalesce(dc->clip);
    // This is set even if the list came out empty: an empty clip hides everything, while hasClip
    // false means no clip at all.
    dc->hasClip = true;
    return KindOf(dc->clip);
}

int SelectClip(DC* dc, const Region* region) {
    if (!dc) return kRegionError;
    if (!region) {
        dc->hasClip = false;
        dc->clip.clear();
        View v;
        return MakeView(dc, &v) && v.width > 0 && v.height > 0 ? kRegionSimple : kRegionEmpty;
    }
    // The rectangles are copied, so later changes to the region do not reach the DC. They are
    // taken as device coordinates, without adding the DC's offset.
    dc->clip = region->rects;
    dc->hasClip = true;
    return KindOf(dc->clip);
}

int CopyClip(const DC* dc, Region* out) {
    // Three results are kept apart: -1 for a null argument, 0 for a DC without a clip, with out
    // left untouched, and 1 for a copied clip, which may be empty.
    if (!dc || !out) return -1;
    if (!dc->hasClip) return 0;
    out->rects = dc->clip;
    return 1;
}

} // namespace plat

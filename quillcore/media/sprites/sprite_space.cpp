// The grid of a window's sprites and the regions of a frame's damage.
#include "quillcore/media/sprites/sprite_space.h"

#include <algorithm>
#include <new>

#include "quillcore/core/base/edge.h"
#include "quillcore/media/sprites/sprite_internal.h"

namespace sprites {

// ---------------------------------------------------------------------------
// Regions

void SortByLeft(std::vector<SurfaceRect>& rects, std::vector<uint32_t>& counts, std::vector<SurfaceRect>& sorted) {
    // The seeding below reads rects[0], so an empty list must leave here.
    if (rects.size() < 2) return;
    int32_t low = rects[0].left, high = rects[0].left;
    for (const SurfaceRect& r : rects) {
        low = std::min(low, r.left);
        high = std::max(high, r.left);
    }
    // Taken in 64 bits, since two edges may lie further apart than an int32_t can hold.
    const uint64_t span = uint64_t(int64_t(high) - low) + 1;
    // Counting costs a pass over the whole span, so it is used only up to 4096 columns or four per
    // rectangle, whichever is more: 2000 rectangles are counted up to a span of 8000.
    if (span > std::max<uint64_t>(4096, 4 * uint64_t(rects.size()))) {
        std::stable_sort(rects.begin(), rects.end(),
                         [](const SurfaceRect& a, const SurfaceRect& b) { return a.left < b.left; });
        return;
    }
    // Each edge is counted one entry too high, so that after the running sums counts[k] is the
    // first output index for edge low + k. Lefts 5, 3, 5 give 0, 1, 0, 2 and then 0, 1, 1, 3: the
    // 3 goes to index 0 and the two 5s to 1 and 2, in their old order.
    counts.assign(size_t(span) + 1, 0);
    for (const SurfaceRect& r : rects) ++counts[size_t(int64_t(r.left) - low) + 1];
    for (size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
    sorted.resize(rects.size());
    for (const SurfaceRect& r : rects) sorted[counts[size_t(int64_t(r.left) - low)]++] = r;
    rects.swap(sorted);
}

// Halves the range, relying on Build adding bands from top to bottom. Answers bands_.size() when
// no band ends below y.
size_t Region::FirstBandBelow(int32_t y) const {
    size_t low = 0, high = bands_.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (bands_[mid].bottom <= y)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void Region::Build(const std::vector<SurfaceRect>& areas, const SurfaceRect& clip, int32_t rowHeight) {
    Clear();
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    // Rounded up, so a last partial row counts too. rowHeight must be positive.
    const int64_t rowCount = (int64_t(clip.bottom) - clip.top + rowHeight - 1) / rowHeight;
    // The rows never shrink, and clearing them keeps their room for the next Build; entries past
    // rowCount may hold old spans and are not read.
    if (rows_.size() < size_t(rowCount)) rows_.resize(size_t(rowCount));
    for (int64_t i = 0; i < rowCount; ++i) rows_[size_t(i)].clear();
    // The areas taken in order of their left edges (one sort), so that each
    // row's spans arrive sorted.
    order_.clear();
    for (const SurfaceRect& a : areas) {
        const SurfaceRect r{std::max(a.left, clip.left), std::max(a.top, clip.top), std::min(a.right, clip.right),
                            std::min(a.bottom, clip.bottom)};
        if (r.left < r.right && r.top < r.bottom) order_.push_back(r);
    }
    SortByLeft(order_, counts_, sorted_);
    for (const SurfaceRect& r : order_) {
        const int64_t first = (int64_t(r.top) - clip.top) / rowHeight;
        // The bottom is exclusive, hence the 1 taken off: with rows of 16 from a clip top of 0, an
        // area from 10 to 32 fills rows 0 and 1, not 2.
        const int64_t last = (int64_t(r.bottom) - 1 - clip.top) / rowHeight;
        for (int64_t row = first; row <= last; ++row) rows_[size_t(row)].push_back({r.left, 0, r.right, 0});
    }
    // Each row's spans joined; rows of equal spans make one band.
    const std::vector<SurfaceRect>* previous = nullptr;
    for (int64_t row = 0; row < rowCount; ++row) {
        std::vector<SurfaceRect>& spans = rows_[size_t(row)];
        const int32_t top = int32_t(clip.top + row * rowHeight);
        // The last row ends at the clip, even when that makes it shorter than the others.
        const int32_t bottom = int32_t(std::min<int64_t>(int64_t(top) + rowHeight, clip.bottom));
        if (spans.empty()) {
            // Forgetting the row above an empty one keeps equal spans on both sides of the gap
            // from being joined into one band across it.
            previous = nullptr;
            continue;
        }
        size_t joined = 0;
        for (size_t i = 1; i < spans.size(); ++i) {
            // Touching spans join as well as overlapping ones: 0-10 and 10-20 become 0-20. The
            // larger right edge is kept because a span may end inside the one before it.
            if (spans[i].left <= spans[joined].right)
                spans[joined].right = std::max(spans[joined].right, spans[i].right);
            else
                spans[++joined] = spans[i];
        }
        spans.resize(joined + 1);
        const bool same = previous && previous->size() == spans.size() &&
                          std::equal(spans.begin(), spans.end(), previous->begin(),
                                     [](const SurfaceRect& a, const SurfaceRect& b) {
                                         return a.left == b.left && a.right == b.right;
                                     });
        // A previous row is set only when the row directly above had spans, so the last band is
        // that row's and can be stretched down.
        if (same) {
            Band& band = bands_.back();
            band.bottom = bottom;
            for (uint32_t i = band.first; i < band.first + band.count; ++i) rects_[i].bottom = bottom;
        } else {
            bands_.push_back({top, bottom, uint32_t(rects_.size()), uint32_t(spans.size())});
            for (const SurfaceRect& s : spans) rects_.push_back({s.left, top, s.right, bottom});
        }
        // Stays valid through the loop, as rows_ itself is not resized here.
        previous = &spans;
    }
}

} // namespace sprites

// ---------------------------------------------------------------------------
// The grid

SpriteSpace::Box SpriteSpace::BoxOf(const SurfaceRect& r) const {
    // A cell is 64 pixels wide, so 130 falls in cell 2; -5 shifts to -1 and is clamped to border
    // cell 0.
    auto cell = [](int32_t v, int32_t count) { return std::clamp(v >> kCellShift, 0, count - 1); };
    // Right and bottom are exclusive: a box from 0 to 64 stays in cell 0. An empty one still takes
    // the cell of its left or top edge.
    const int32_t right = r.right > r.left ? r.right - 1 : r.left;
    const int32_t bottom = r.bottom > r.top ? r.bottom - 1 : r.top;
    return {cell(r.left, columns), cell(r.top, rows), cell(right, columns), cell(bottom, rows)};
}

namespace sprites {

namespace {

constexpr int32_t kMaxCells = 256; // per side
constexpr int32_t kDefaultSide = 1024; // pixels, while the screen's size is not known

int32_t CellsFor(int32_t pixels) {
    if (pixels <= 0) pixels = kDefaultSide;
    // Rounded up to whole cells: 1000 pixels need 16.
    return std::clamp((pixels + (1 << SpriteSpace::kCellShift) - 1) >> SpriteSpace::kCellShift, 1, kMaxCells);
}

// Adds the slot at the end of its kind's run: each later run gives its
// first entry to its end to make room.
void Insert(SpriteSpace::Cell& cell, uint32_t slot, uint32_t kind) {
    std::vector<uint32_t>& v = cell.slots;
    // Grows the vector before any run end changes, so a failed allocation leaves the cell as it
    // was. For kind 3 the loop does not run and the slot stays at the end.
    v.push_back(slot);
    size_t at = v.size() - 1;
    for (int32_t k = 2; k >= int32_t(kind); --k) {
        std::swap(v[at], v[cell.ends[k]]);
        at = cell.ends[k]++;
    }
}

// Takes out the entry at `at` of the kind's run: it moves to the end of
// its run and across into the next, down to the vector's end.
void Erase(SpriteSpace::Cell& cell, size_t at, uint32_t kind) {
    std::vector<uint32_t>& v = cell.slots;
    // With runs A E | B | C | D, erasing A swaps it past E, B, C and D in turn and leaves E | B |
    // C | D. Order within a run is not kept.
    for (uint32_t k = kind; k <= 2; ++k) {
        const size_t last = --cell.ends[k];
        std::swap(v[at], v[last]);
        at = last;
    }
    std::swap(v[at], v.back());
    v.pop_back();
}

void Unfile(SpriteSpace* space, Sprite* s) {
    SpriteSpace::Box& b = space->boxes[space->Slot(s)].box;
    const uint32_t slot = uint32_t(space->Slot(s));
    // An unplaced box has x0 > x1, so the inner loop does nothing for a sprite that is not filed.
    for (int32_t y = b.y0; y <= b.y1; ++y)
        for (int32_t x = b.x0; x <= b.x1; ++x) {
            SpriteSpace::Cell& cell = space->cells[size_t(y) * size_t(space->columns) + size_t(x)];
            const uint32_t kind = SpriteSpace::KindIn(b, x, y);
            // The kind worked out from the filed box names the one run that can hold the slot, so
            // only that run is searched.
            const size_t begin = kind ? cell.ends[kind - 1] : 0, end = kind < 3 ? cell.ends[kind] : cell.slots.size();
            for (size_t i = begin; i < end; ++i)
                if (cell.slots[i] == slot) {
                    Erase(cell, i, kind);
                    break;
                }
        }
    b = {1, 0, 0, 0};
}

} // namespace

namespace {

SpriteSpace** SpaceWord(const SpriteManager* m) {
    // The pointer lies just past the last record, so the record area must have room for it beyond
    // its capacity.
    return m && m->records ? reinterpret_cast<SpriteSpace**>(m->records + m->capacity) : nullptr;
}

} // namespace

SpriteSpace* SpaceOf(const SpriteManager* m) {
    SpriteSpace** word = SpaceWord(m);
    return word ? *word : nullptr;
}

SpriteSpace* Space(WindowContext* window) {
    SpriteManager* m = Manager(window);
    SpriteSpace** word = SpaceWord(m);
    if (!word) return nullptr;
    // The filing loop below calls SpacePlace, which comes back here; the word is stored before
    // that loop so that this test answers it.
    if (*word) return *word;
    auto* space = new (std::nothrow) SpriteSpace;
    if (!space) return nullptr;
    const bool made = Guarded(false, [&] {
        space->columns = CellsFor(window->logicalWidth);
        space->rows = CellsFor(window->logicalHeight);
        space->cells.resize(size_t(space->columns) * size_t(space->rows));
        // Every box starts as unplaced, which matches no box from BoxOf, so a sprite's first
        // placing always files it.
        space->boxes.assign(size_t(m->capacity), SpriteSpace::Filed{{1, 0, 0, 0}, {}});
        space->near.assign(size_t(m->capacity), 0);
        space->listed.assign(size_t(m->capacity), 0);
        space->records = m->records;
        return true;
    });
    if (!made) {
        delete space;
        return nullptr;
    }
    *word = space;
    // Sprites made before the space are filed now.
    for (Sprite* s = m->displayHead; s; s = s->next) SpacePlace(window, s);
    return space;
}

void SpacePlace(WindowContext* window, Sprite* s) {
    SpriteSpace* space = Space(window);
    if (!space) return;
    const SurfaceRect area = Union(CoveredNow(s), CoveredNew(s));
    const SpriteSpace::Box want = space->BoxOf(area);
    SpriteSpace::Filed& entry = space->boxes[space->Slot(s)];
    // Stored before the early return: a sprite that moves within the same cells still needs its
    // new area for Near.
    entry.area = area;
    SpriteSpace::Box& have = entry.box;
    if (want.x0 == have.x0 && want.y0 == have.y0 && want.x1 == have.x1 && want.y1 == have.y1) return;
    // This also resets the box that have refers to; the new one is written only once every cell
    // holds the slot.
    Unfile(space, s);
    const uint32_t slot = uint32_t(space->Slot(s));
    const bool filed = Guarded(false, [&] {
        for (int32_t y = want.y0; y <= want.y1; ++y)
            for (int32_t x = want.x0; x <= want.x1; ++x)
                Insert(space->cells[size_t(y) * size_t(space->columns) + size_t(x)], slot,
                       SpriteSpace::KindIn(want, x, y));
        return true;
    });
    if (filed) {
        have = want;
        return;
    }
    // Without memory the grid cannot be trusted: the callers walk the list.
    SpaceFree(Manager(window));
}

void SpaceRemove(WindowContext* window, Sprite* s) {
    SpriteManager* m = Manager(window);
    // Asks SpaceOf and not Space, so that removing a sprite does not build a grid.
    if (SpriteSpace* space = SpaceOf(m)) Unfile(space, s);
}

void SpaceFree(SpriteManager* m) {
    SpriteSpace** word = SpaceWord(m);
    if (!word) return;
    // The word is read from the record area, so this must run while that area still exists.
    // Clearing it lets a later Space call make a new grid.
    delete *word;
    *word = nullptr;
}

} // namespace sprites

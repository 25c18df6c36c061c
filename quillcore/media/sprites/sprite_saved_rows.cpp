/*
 * Keeps, for each horizontal band of a clip rectangle, the areas that cross it, sorted by left
 * edge, and updates them by difference. A walk is Begin, one Note for each live slot, then End;
 * Note only queues areas that differ from filed_, and End applies the queue. Few changes are
 * merged into the bands they touch, many cause a full refiling. The rows agree with filed_ only
 * while ready_ is set, so they are to be read after End.
 */
#include "quillcore/media/sprites/sprite_saved_rows.h"

#include <algorithm>

namespace sprites {

void SavedRows::Begin(const SurfaceRect& clip, int32_t rowHeight, size_t slots) {
    const bool same = ready_ && clip.left == clip_.left && clip.top == clip_.top && clip.right == clip_.right &&
                      clip.bottom == clip_.bottom && rowHeight == rowHeight_ && slots == filed_.size();
    if (!same) {
        ready_ = false;
        const int64_t height = std::max<int64_t>(int64_t(clip.bottom) - clip.top, 0);
        const bool wide = clip.left < clip.right;
        // Rounded up, so the last row may be short: 100 lines in rows of 32 give 131 / 32 = 4
        // rows, the last of 4 lines. rowHeight must be positive.
        const size_t rowCount = wide ? size_t((height + rowHeight - 1) / rowHeight) : 0;
        rows_.resize(rowCount);
        for (std::vector<Entry>& row : rows_) row.clear();
        adds_.resize(rowCount);
        for (std::vector<Entry>& row : adds_) row.clear();
        touched_.assign(rowCount, 0);
        filed_.assign(slots, SurfaceRect{0, 0, 0, 0});
        seen_.assign(slots, 0);
        stale_.assign(slots, 0);
        clip_ = wide && height ? clip : SurfaceRect{0, 0, 0, 0};
        rowHeight_ = rowHeight;
        filedCount_ = 0;
        mark_ = 0;
        ready_ = true;
    }
    // A new mark makes all earlier seen_ and stale_ entries outdated without clearing them. Zero
    // is what reset slots hold, so on wrapping both are cleared and the mark skips to 1.
    if (++mark_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        std::fill(stale_.begin(), stale_.end(), 0);
        mark_ = 1;
    }
    // End compares this count with filedCount_ to learn whether a slot was missed; a slot noted
    // twice in one walk would count twice and could hide a missing one.
    noted_ = 0;
    changes_.clear();
}

void SavedRows::File(const SurfaceRect& a, uint32_t slot, bool direct) {
    const int64_t first = (int64_t(a.top) - clip_.top) / rowHeight_;
    const int64_t last = (int64_t(a.bottom) - 1 - clip_.top) / rowHeight_;
    for (int64_t row = first; row <= last; ++row) {
        const int64_t top = clip_.top + row * rowHeight_;
        const int64_t bottom = std::min<int64_t>(top + rowHeight_, clip_.bottom);
        const bool full = a.top <= top && a.bottom >= bottom;
        const Entry e{a.left, a.right, slot | (full ? kFull : 0)};
        if (direct) {
            rows_[size_t(row)].push_back(e);
        } else {
            adds_[size_t(row)].push_back(e);
            touched_[size_t(row)] = 1;
        }
    }
}

// The changes by left edge, so that each row's additions come sorted: by
// counting where the edges span few columns for their number (a screen's),
// else by comparing.
void SavedRows::SortByLeft() {
    if (changes_.size() < 2) return;
    int32_t low = changes_[0].area.left, high = low;
    for (const Change& c : changes_) {
        low = std::min(low, c.area.left);
        high = std::max(high, c.area.left);
    }
    const uint64_t span = uint64_t(int64_t(high) - low) + 1;
    if (span > std::max<uint64_t>(4096, 4 * uint64_t(changes_.size()))) {
        std::sort(changes_.begin(), changes_.end(),
                  [](const Change& a, const Change& b) { return a.area.left < b.area.left; });
        return;
    }
    // Counts sit one place up, so the running sum turns them into start positions. Left edges 5,
    // 3, 5 give 0, 1, 0, 2, then 0, 1, 1, 3: edge 3 goes to place 0, the 5s to places 1 and 2.
    counts_.assign(size_t(span) + 1, 0);
    for (const Change& c : changes_) ++counts_[size_t(int64_t(c.area.left) - low) + 1];
    for (size_t i = 1; i < counts_.size(); ++i) counts_[i] += counts_[i - 1];
    sorted_.resize(changes_.size());
    for (const Change& c : changes_) sorted_[counts_[size_t(int64_t(c.area.left) - low)]++] = c;
    changes_.swap(sorted_);
}

void SavedRows::Refile() {
    // filed_ takes the changes first, then changes_ is reused to list every filed area for
    // sorting.
    for (const Change& c : changes_) filed_[c.slot] = c.area;
    changes_.clear();
    filedCount_ = 0;
    for (size_t slot = 0; slot < filed_.size(); ++slot) {
        const SurfaceRect& a = filed_[slot];
        if (a.left >= a.right) continue;
        changes_.push_back({a, uint32_t(slot)});
        ++filedCount_;
    }
    SortByLeft();
    for (std::vector<Entry>& row : rows_) row.clear();
    for (const Change& c : changes_) File(c.area, c.slot, true);
    changes_.clear();
}

void SavedRows::End() {
    // Slots that had an area and that the walk did not meet: their sprites
    // are gone.
    if (noted_ < filedCount_)
        for (size_t slot = 0; slot < filed_.size(); ++slot)
            if (filed_[slot].left < filed_[slot].right && seen_[slot] != mark_)
                changes_.push_back({SurfaceRect{0, 0, 0, 0}, uint32_t(slot)});
    if (changes_.empty()) return;
    ready_ = false; // until the rows agree with filed_ again
    // Most areas changed (every sprite moving): every row would be merged;
    // filed afresh instead.
    if (2 * changes_.size() >= filedCount_) {
        // With 10 areas filed, 5 changes come here and 4 are merged below. After a reset
        // filedCount_ is 0, so any change comes here.
        Refile();
        ready_ = true;
        return;
    }
    // This pass needs the old areas, so it must finish before filed_ is overwritten below.
    for (const Change& c : changes_) {
        const SurfaceRect& old = filed_[c.slot];
        if (old.left >= old.right) continue;
        stale_[c.slot] = mark_;
        const int64_t first = (int64_t(old.top) - clip_.top) / rowHeight_;
        const int64_t last = (int64_t(old.bottom) - 1 - clip_.top) / rowHeight_;
        for (int64_t row = first; row <= last; ++row) touched_[size_t(row)] = 1;
        --filedCount_;
    }
    SortByLeft();
    for (const Change& c : changes_) {
        filed_[c.slot] = c.area;
        if (c.area.left >= c.area.right) continue;
        File(c.area, c.slot, false);
        ++filedCount_;
    }
    // Each touched row: its entries still filed, merged by left edge with
    // the row's additions.
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (!touched_[row]) continue;
        touched_[row] = 0;
        std::vector<Entry>& have = rows_[row];
        std::vector<Entry>& add = adds_[row];
        merged_.clear();
        merged_.reserve(have.size() + add.size());
        size_t j = 0;
        for (const Entry& e : have) {
            if (stale_[e.slot & ~kFull] == mark_) continue;
            // Both lists are sorted by left edge and the merge keeps that order; on equal edges
            // the entry already in the row goes first.
            for (; j < add.size() && add[j].left < e.left; ++j) merged_.push_back(add[j]);
            merged_.push_back(e);
        }
        merged_.insert(merged_.end(), add.begin() + ptrdiff_t(j), add.end());
        // Copied back: each row keeps the room it grew to.
        have.assign(merged_.begin(), merged_.end());
        add.clear();
    }
    changes_.clear();
    ready_ = true;
}

} // namespace sprites

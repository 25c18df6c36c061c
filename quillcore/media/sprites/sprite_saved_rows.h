// The saved areas of a window's sprites by rows of the frame's damage, kept
// from erase to erase: each erase walks the display list and tells the index
// every sprite's saved area; only the sprites whose area changed since the
// last erase (moved, saved anew, forgotten, deleted) are filed again, where
// the erase used to file every saved area anew.
#pragma once

#include <cstdint>
#include <vector>

#include "quillcore/core/surfaces/surface.h"

namespace sprites {

class SavedRows {
public:
    // An area in a row: its columns and its record slot; kFull set when the
    // area spans the row's every line.
    struct Entry {
        int32_t left, right;
        uint32_t slot;
    };
    static constexpr uint32_t kFull = 0x80000000u;

    // Starts a walk of every sprite: rows of rowHeight lines from the clip's
    // top, slots record slots. A new clip, height or number of slots, or an
    // index left unfinished, files everything again.
    void Begin(const SurfaceRect& clip, int32_t rowHeight, size_t slots);
    // The sprite in the slot has the saved area (empty: none; clipped here).
    void Note(uint32_t slot, const SurfaceRect& saved) {
        const SurfaceRect a{saved.left > clip_.left ? saved.left : clip_.left,
                            saved.top > clip_.top ? saved.top : clip_.top,
                            saved.right < clip_.right ? saved.right : clip_.right,
                            saved.bottom < clip_.bottom ? saved.bottom : clip_.bottom};
        const bool some = a.left < a.right && a.top < a.bottom;
        seen_[slot] = mark_;
        SurfaceRect& had = filed_[slot];
        const bool hadSome = had.left < had.right;
        noted_ += hadSome;
        if (some ? (a.left == had.left && a.top == had.top && a.right == had.right && a.bottom == had.bottom)
                 : !hadSome)
            return;
        changes_.push_back({some ? a : SurfaceRect{0, 0, 0, 0}, slot});
    }
    // Ends the walk: the areas that changed, and those of slots the walk
    // did not meet (deleted sprites), filed again.
    void End();
    // A walk broken off: the next files everything.
    void Drop() { ready_ = false; }

    size_t RowCount() const { return rows_.size(); }
    const std::vector<Entry>& Row(size_t row) const { return rows_[row]; }
    // The area filed for the slot, clipped (empty: none).
    const SurfaceRect& Filed(uint32_t slot) const { return filed_[slot]; }
    const SurfaceRect& Clip() const { return clip_; }

private:
    struct Change {
        SurfaceRect area;
        uint32_t slot;
    };
    void File(const SurfaceRect& a, uint32_t slot, bool direct);
    void SortByLeft();
    void Refile();
    SurfaceRect clip_{0, 0, 0, 0};
    int32_t rowHeight_ = 1;
    bool ready_ = false;
    uint32_t mark_ = 0;
    size_t noted_ = 0;      // slots with an area that the walk met
    size_t filedCount_ = 0; // slots with an area
    std::vector<std::vector<Entry>> rows_;
    std::vector<SurfaceRect> filed_; // by slot
    std::vector<uint32_t> seen_;     // by slot: mark_ when the walk met it
    // Scratch of the upkeep.
    std::vector<Change> changes_;
    std::vector<Change> sorted_;
    std::vector<uint32_t> counts_;
    std::vector<uint32_t> stale_; // by slot: mark_ while its old entries go
    std::vector<std::vector<Entry>> adds_;
    std::vector<uint8_t> touched_;
    std::vector<Entry> merged_;
};

} // namespace sprites

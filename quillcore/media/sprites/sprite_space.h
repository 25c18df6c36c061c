// Where a window's sprites lie: a uniform grid of cells over the logical
// screen that the overlap searches ask in place of walking every sprite, and
// the damage of a frame (the areas the erase pass wipes) as disjoint
// rectangles that the erase and draw passes keep their work to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillcore/media/sprites/sprite_runs.h"
#include "quillcore/media/sprites/sprite_saved_rows.h"

struct SpriteManager;
struct WindowContext;

namespace sprites {

// Sorts the rectangles by left edge (equal edges keep their order): by
// counting where the edges span few columns for their number, as a frame's
// areas on a screen do, else by comparing. The two scratch vectors keep
// their room from call to call.
void SortByLeft(std::vector<SurfaceRect>& rects, std::vector<uint32_t>& counts, std::vector<SurfaceRect>& sorted);

// A set of pixels as disjoint rectangles in bands: the rectangles of a band
// share its top and bottom and are sorted by left.
class Region {
public:
    // The union of the areas, clipped, with each area's top and bottom taken
    // out to whole rows of rowHeight pixels from the clip's top (1: exact).
    void Build(const std::vector<SurfaceRect>& areas, const SurfaceRect& clip, int32_t rowHeight);
    void Clear() {
        bands_.clear();
        rects_.clear();
    }
    bool Empty() const { return rects_.empty(); }
    const std::vector<SurfaceRect>& Rects() const { return rects_; }
    // Calls f(piece) for each non-empty intersection of the area with the
    // region, top to bottom.
    template <class F> void ForEachPiece(const SurfaceRect& area, F&& f) const {
        size_t b = FirstBandBelow(area.top);
        for (; b < bands_.size() && bands_[b].top < area.bottom; ++b) {
            const uint32_t end = bands_[b].first + bands_[b].count;
            for (uint32_t i = FirstRightOf(bands_[b], area.left); i < end; ++i) {
                const SurfaceRect& r = rects_[i];
                if (r.left >= area.right) break;
                const SurfaceRect piece{r.left > area.left ? r.left : area.left, r.top > area.top ? r.top : area.top,
                                        r.right < area.right ? r.right : area.right,
                                        r.bottom < area.bottom ? r.bottom : area.bottom};
                if (piece.left < piece.right && piece.top < piece.bottom) f(piece);
            }
        }
    }
    // Calls f(top, bottom, first, count) for each band, top to bottom: its
    // rectangles are first[0 .. count).
    template <class F> void ForEachBand(F&& f) const {
        for (const Band& b : bands_) f(b.top, b.bottom, rects_.data() + b.first, b.count);
    }
    // Calls f(piece) for the parts of the area outside the region, top to
    // bottom.
    template <class F> void ForEachGap(const SurfaceRect& area, F&& f) const {
        if (area.left >= area.right || area.top >= area.bottom) return;
        int32_t y = area.top;
        for (size_t b = FirstBandBelow(area.top); b < bands_.size() && bands_[b].top < area.bottom; ++b) {
            const Band& band = bands_[b];
            if (band.top > y) f(SurfaceRect{area.left, y, area.right, band.top});
            const int32_t top = band.top > area.top ? band.top : area.top;
            const int32_t bottom = band.bottom < area.bottom ? band.bottom : area.bottom;
            int32_t x = area.left;
            for (uint32_t i = FirstRightOf(band, area.left); i < band.first + band.count && rects_[i].left < area.right;
                 ++i) {
                if (rects_[i].left > x) f(SurfaceRect{x, top, rects_[i].left, bottom});
                if (rects_[i].right > x) x = rects_[i].right;
            }
            if (x < area.right) f(SurfaceRect{x, top, area.right, bottom});
            y = bottom;
        }
        if (y < area.bottom) f(SurfaceRect{area.left, y, area.right, area.bottom});
    }
    // Whether the region holds every pixel of the area (an empty area: yes).
    // A band's rectangles are joined where they touch and the bands follow
    // one another without a gap where rows are held, so the area lies inside
    // exactly when, in each band it crosses, one rectangle spans it and no
    // rows are missing between the bands.
    bool Covers(const SurfaceRect& area) const {
        if (area.left >= area.right || area.top >= area.bottom) return true;
        int32_t y = area.top;
        for (size_t b = FirstBandBelow(area.top); b < bands_.size() && bands_[b].top < area.bottom; ++b) {
            const Band& band = bands_[b];
            if (band.top > y) return false;
            const uint32_t i = FirstRightOf(band, area.left);
            if (i >= band.first + band.count || rects_[i].left > area.left || rects_[i].right < area.right)
                return false;
            y = band.bottom;
        }
        return y >= area.bottom;
    }
    bool Meets(const SurfaceRect& area) const {
        if (area.left >= area.right || area.top >= area.bottom) return false;
        for (size_t b = FirstBandBelow(area.top); b < bands_.size() && bands_[b].top < area.bottom; ++b) {
            const uint32_t i = FirstRightOf(bands_[b], area.left);
            if (i < bands_[b].first + bands_[b].count && rects_[i].left < area.right) return true;
        }
        return false;
    }

private:
    struct Band {
        int32_t top, bottom;
        uint32_t first, count;
    };
    size_t FirstBandBelow(int32_t y) const; // first band whose bottom is below y
    // The band's first rectangle whose right edge lies right of x (its
    // rectangles are disjoint and sorted, so their right edges are too).
    uint32_t FirstRightOf(const Band& band, int32_t x) const {
        uint32_t low = band.first, high = band.first + band.count;
        while (low < high) {
            const uint32_t mid = (low + high) / 2;
            if (rects_[mid].right <= x)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }
    std::vector<Band> bands_;
    std::vector<SurfaceRect> rects_;
    std::vector<std::vector<SurfaceRect>> rows_; // scratch: spans of each row
    std::vector<SurfaceRect> order_;             // scratch: the areas clipped, by left edge
    std::vector<uint32_t> counts_;               // scratch of the sort
    std::vector<SurfaceRect> sorted_;            // scratch of the sort
};

} // namespace sprites

// Starts a new generation of marks by record slot, each slot then holding
// 2 * mark (or 2 * mark + 1) for this generation and anything else for none;
// the marks are cleared when the counter would run out. Answers 2 * mark.
inline uint32_t NextMarks(std::vector<uint32_t>& marks, uint32_t& mark) {
    if (++mark >= 0x7FFFFFFF) {
        std::fill(marks.begin(), marks.end(), 0);
        mark = 1;
    }
    return 2 * mark;
}

struct SpriteSpace {
    // The grid: cells of kCell x kCell pixels; what lies outside the grid
    // counts in its border cells.
    static constexpr int32_t kCellShift = 6;
    struct Box {
        int32_t x0, y0, x1, y1; // inclusive cells; x0 > x1 while not placed
    };
    // Where a sprite is filed: its cells, and the union of what its two
    // rectangles cover (sprites_internal.h, Covered) when it was filed (the
    // commit only narrows them, so it still holds both), with which a search
    // passes over the sprites it does not meet without reading their
    // records.
    struct Filed {
        Box box;
        SurfaceRect area;
    };
    // A cell holds the record slots of the sprites filed under it, in four
    // runs by where each sprite's cells start: in this cell, to its left in
    // its row, above it in its column, above and to the left (kinds 0 - 3).
    // A search takes each sprite once, in the first cell it shares with the
    // searched area, and in a cell that is not on the area's top row or
    // left column only the sprites starting there can share it first: it
    // reads those runs alone, and no entry it reads is passed over for
    // being met elsewhere. ends[k] is where kind k ends (kind 3 at the
    // vector's end).
    struct Cell {
        std::vector<uint32_t> slots;
        uint32_t ends[3] = {0, 0, 0};
    };
    static uint32_t KindIn(const Box& box, int32_t x, int32_t y) {
        return uint32_t(box.x0 < x) + 2 * uint32_t(box.y0 < y);
    }
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<Cell> cells;
    std::vector<Filed> boxes; // by record slot

    // The frame's damage: set by the erase pass on a screen with a
    // background store, used and dropped by the draw pass.
    bool damaged = false;
    std::vector<SurfaceRect> areas; // the damaged areas as found
    // The areas of earlier erases since the last draw: a second erase before
    // the draw finds its own damage, and the draw covers both. The areas of
    // redraw requests carried out between the passes join them.
    std::vector<SurfaceRect> undrawn;
    // Redraw rectangles asked for before the next erase (a painter's,
    // Sprite_ChangeState code 32): the erase takes them into its damage, so
    // that the painter paints on the bare background and the draw draws the
    // sprites there over the paint.
    std::vector<SurfaceRect> requested;
    // What the screen shows without sprites since the last erase: the
    // damage of each erase and what was erased after it. Where the draw's
    // damage reaches further, it erases there first (the screen still shows
    // the sprites the erase left in place), so that the store takes the
    // bare background.
    std::vector<SurfaceRect> cleared;
    sprites::Region keep;              // scratch: what an erase after the erase leaves
    std::vector<SurfaceRect> keepAreas; // scratch
    // The erase that works sprite by sprite notes the sprites it leaves on
    // the screen (leftOn[slot] == leftMark); a sprite among them to be drawn
    // again after a change between the passes is erased before the draw
    // saves its background, with every noted sprite its saved area meets.
    std::vector<uint32_t> leftOn; // by record slot
    uint32_t leftMark = 0;
    bool erasedByEach = false;    // that erase has run and the draw has not
    sprites::Region damage;
    std::vector<Sprite*> scratch;
    // The erase's index of every saved area by the damage's rows, kept from
    // erase to erase; what the erase does with each sprite's area this frame
    // (by record slot: 0 nothing, 1 restored whole, 2 restored in pieces);
    // scratch: a row's joined spans and its areas that start or end in it.
    sprites::SavedRows savedRows;
    std::vector<uint8_t> restoreKind;
    std::vector<SurfaceRect> spans;
    std::vector<uint32_t> partial;
    // Whether each sprite drawn in pieces meets the damage, found by the
    // erase when it restores at once (it lists only the saved areas of those
    // that do): a slot holds 2 * meetsMark when its sprite meets it and
    // 2 * meetsMark + 1 when not, anything else for sprites it did not
    // test. While meetsFound, and the draw's damage is the erase's, the draw
    // reads the answers in place of looking the damage up again.
    std::vector<uint32_t> meets; // by record slot
    uint32_t meetsMark = 0;
    bool meetsFound = false;
    // With each "meets" answer the erase's rows give the sprite's pieces of
    // the damage, top to bottom and left to right in each row of the
    // damage: firstPiece[slot] starts a chain through pieces (next: the
    // following piece, kNoPiece after the last); lastPiece is scratch.
    struct Piece {
        SurfaceRect area;
        uint32_t next;
    };
    static constexpr uint32_t kNoPiece = 0xFFFFFFFFu;
    std::vector<Piece> pieces;
    std::vector<uint32_t> firstPiece, lastPiece; // by record slot
    // The parts of the damage that the draw pass copies into the store,
    // found by the erase when it restores at once (valid while storeFound):
    // the rest it has just restored from the store, so the two hold the same
    // pixels there unless something paints the screen before the draw.
    std::vector<SurfaceRect> toStore;
    bool storeFound = false;
    // What was painted between the last erase and the draw
    // (Sprite_NotePainted): those parts of the damage go into the store too.
    bool erased = false;        // an erase has run and the draw has not
    bool paintedAll = false;
    std::vector<SurfaceRect> painted;

    // The background store keeps the screen's pixel (x, y) at ((x + storeX)
    // mod its width, (y + storeY) mod its height): when the picture scrolls
    // the origin moves, not the store's pixels.
    int32_t storeX = 0;
    int32_t storeY = 0;
    // The run forms of the keyed images the draw pass blits.
    sprites::RunCopies runCopies;

    // The frame in bands (Sprite_EraseCommitDraw): the erase's restore
    // copies, listed in row order while the draw is to make them, and the
    // draw's blits listed by bands of rows. A sprite's blit is resolved
    // once when it is listed: its pieces then go to the kernel directly
    // (direct, the image locked from its listing to its last piece), else
    // through the general blit.
    struct BandDraw {
        cSurfaceImplementation* image;
        int32_t left, top, mode;
        uint32_t effect, flags;
        uintptr_t parameter;
        ResolvedBlit how;
        bool direct;
        bool locked;
    };
    // Each sprite's resolved draw in bands (by record slot), kept from frame
    // to frame while all it was resolved from holds: the image bank's write
    // count and the run forms' generation, the application's mode and
    // palette, the screen and its depth, the sprite's image handle, ink and
    // transformed picture (its kernels and depth). The source is the
    // transformed picture, the image's run form (whose last use is kept up)
    // or a view of the image kept here.
    struct KeptDraw {
        bool kept = false;
        bool nothing = false; // nothing to paint
        bool direct = false;
        uint16_t modeWord = 0;
        int32_t screenDepth = 0, transformedDepth = 0, mode = 0;
        uint32_t handle = 0, inkWord = 0, effect = 0;
        uintptr_t parameter = 0;
        uint64_t writes = 0, forms = 0;
        const AppContext* app = nullptr;
        const PaletteRecord* palette = nullptr;
        const cSurfaceImplementation* screen = nullptr;
        const cSurfaceImplementation* transformed = nullptr;
        const BlitKernelRow* transformedKernels = nullptr;
        cSurfaceImplementation* image = nullptr;
        ResolvedBlit how{};
        uint32_t* used = nullptr; // the run form's last use, when the source is one
        std::unique_ptr<cImageSurface> view;
    };
    std::vector<KeptDraw> keptDraws;
    uint64_t keptDrawsUsed = 0; // draws taken as kept (counted for the tests)
    struct BandPiece {
        SurfaceRect area;
        uint32_t draw; // in bandDraws
    };
    uint32_t framesInBands = 0; // drawn so (counted for the tests)
    bool restoreListed = false;
    std::vector<SurfaceRect> restoreList;
    std::vector<BandDraw> bandDraws;
    std::vector<std::vector<BandPiece>> bandPieces;
    std::vector<size_t> bandNext;

    Box BoxOf(const SurfaceRect& r) const;
    // Calls f(first, end) for each run of record slots that a search of the
    // area reads: every sprite filed under the area's cells lies in one of
    // them, once.
    template <class F> void ForEachRun(const SurfaceRect& area, F&& f) const {
        const Box q = BoxOf(area);
        for (int32_t y = q.y0; y <= q.y1; ++y)
            for (int32_t x = q.x0; x <= q.x1; ++x) {
                const Cell& cell = cells[size_t(y) * size_t(columns) + size_t(x)];
                const uint32_t* slots = cell.slots.data();
                // Kind 0 everywhere; 1 on the left column, 2 on the top row,
                // 3 in the top-left cell.
                const bool left = x == q.x0, top = y == q.y0;
                f(slots, slots + (left && top ? cell.slots.size() : left ? cell.ends[1] : cell.ends[0]));
                if (top && !left) f(slots + cell.ends[1], slots + cell.ends[2]);
            }
    }
    // Whether the slot's filed area meets the area (edges compared as Meets
    // does), the four tests in one value.
    bool Near(uint32_t slot, const SurfaceRect& area) const {
        const SurfaceRect& a = boxes[slot].area;
        return (a.left < area.right) & (area.left < a.right) & (a.top < area.bottom) & (area.top < a.bottom);
    }
    // Calls f(sprite) once for every sprite whose filed area meets the area
    // (so every sprite whose current or new rectangle meets it is among
    // them).
    template <class F> void ForEachNear(const SurfaceRect& area, F&& f) const {
        ForEachRun(area, [&](const uint32_t* slot, const uint32_t* end) {
            for (; slot < end; ++slot)
                if (Near(*slot, area)) f(records + *slot);
        });
    }
    // The slots of the sprites whose filed area meets the area, in the
    // order ForEachNear calls them, into near[0 .. nearCount). Each entry
    // is written, and counted when it meets, with no branch on the test, so
    // that the loads of the filed areas overlap.
    void GatherNear(const SurfaceRect& area) {
        // The cells' entries asked for together before the walk reads them.
        const Box q = BoxOf(area);
        for (int32_t y = q.y0; y <= q.y1; ++y)
            for (int32_t x = q.x0; x <= q.x1; ++x)
                __builtin_prefetch(cells[size_t(y) * size_t(columns) + size_t(x)].slots.data());
        uint32_t* out = near.data();
        size_t n = 0;
        ForEachRun(area, [&](const uint32_t* slot, const uint32_t* end) {
            for (; slot < end; ++slot) {
                out[n] = *slot;
                n += size_t(Near(*slot, area));
            }
        });
        nearCount = n;
    }
    // Scratch of GatherNear: room for every record slot (a search takes
    // each sprite once).
    std::vector<uint32_t> near;
    size_t nearCount = 0;
    // The overlap search's marks by record slot: listed[slot] is
    // 2 * listMark while the sprite is a member of the searched sprite's
    // list not yet found again, 2 * listMark + 1 once found.
    std::vector<uint32_t> listed;
    uint32_t listMark = 0;
    size_t Slot(const Sprite* s) const { return size_t(s - records); }
    Sprite* records = nullptr;
};

namespace sprites {

// The manager's space, kept in the word after the last record of its record
// area (the manager itself belongs to the window); null while there is none.
SpriteSpace* SpaceOf(const SpriteManager* manager);
// Whether the draw may take the erase's answers of which sprites meet the
// damage (on; the tests turn it off to hold the passes against their
// lookups).
inline bool damageAnswers = true;
// The window's space, made when first needed; null when it cannot be had
// (the callers then walk the display list).
SpriteSpace* Space(WindowContext* window);
// Files the sprite under the cells of the union of its rectangles.
void SpacePlace(WindowContext* window, Sprite* sprite);
// Takes the sprite out of the grid.
void SpaceRemove(WindowContext* window, Sprite* sprite);
// Frees the window's space.
void SpaceFree(SpriteManager* manager);

} // namespace sprites

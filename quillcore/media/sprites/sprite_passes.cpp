// The frame passes of a window's sprites: erase (old pictures removed,
// pending deactivations and deletions carried out), commit (new states made
// current) and draw (backgrounds saved, changed sprites drawn), on a software
// logical screen or on a display module's screen; and the scroll of the
// drawn picture with its sprites.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/edge.h"
#include "quillcore/core/kernels/ink_effects.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/sprites/sprite_internal.h"
#include "quillcore/media/sprites/sprite_space.h"

using namespace sprites;

namespace {

constexpr int32_t kFirstModuleCode = 9;
constexpr int32_t kLastModuleCode = 16;
constexpr uint32_t kInkEffectBits = 0xFFFF;
constexpr uint32_t kSemiTransparent = 1;
constexpr uintptr_t kInvisibleLevel = 128;

cSurfaceImplementation* ScreenOf(WindowContext* window) {
    if (!window || !window->sprites || !window->screen || IsNullSurface(window->screen->implementation))
        return nullptr;
    return window->screen->implementation;
}

// The passes keep to the sprites' bookkeeping (Sprite_HoldPixels).
bool PixelsHeld(const WindowContext* window) { return (window->secondFlags & WINDOW_PIXELS_HELD) != 0; }

bool OnDisplayModule(cSurfaceImplementation* screen) {
    const int32_t code = screen->GetDriverCode();
    return code >= kFirstModuleCode && code <= kLastModuleCode;
}

// The rectangle grown by one pixel on every side for the filtered pass, its
// top-left kept at 0 or more.
SurfaceRect Grown(SurfaceRect r) {
    return {std::max(r.left - 1, 0), std::max(r.top - 1, 0), r.right + 1, r.bottom + 1};
}

bool Invisible(uint32_t inkWord, uintptr_t parameter) {
    return (inkWord & kInkEffectBits) == kSemiTransparent && parameter == kInvisibleLevel;
}

intptr_t Call(Sprite* s, int32_t code) {
    SpriteDrawCallback callback = s->image.callback;
    return callback ? callback(s, code, 0) : 0;
}

// Static sprites that sit under something moving this frame are redrawn with
// everything that overlaps them.
void FlagOverlapsForRedraw(WindowContext* window, int32_t width, int32_t height) {
    constexpr uint32_t kSkip =
        SPRITE_CHANGED | SPRITE_INACTIVE | SPRITE_FROZEN | SPRITE_INACTIVE_AFTER_ERASE | SPRITE_REDRAW;
    const SurfaceRect screen{0, 0, width, height};
    for (Sprite* s = Head(window); s; s = s->next) {
        // A sprite drawn since it was hidden or deleted leaves now: what
        // it overlaps is redrawn again.
        if (Has(s, SPRITE_INACTIVE_AFTER_ERASE | SPRITE_DELETE_AT_ERASE) && HasSaved(s) &&
            !Has(s, SPRITE_NO_OVERLAPS | SPRITE_INACTIVE))
            PropagateRedraw(s);
        if (!Has(s, SPRITE_STATIC) || Has(s, kSkip)) continue;
        const SurfaceRect area = Union(CoveredNow(s), CoveredNew(s));
        if (!Meets(area, screen)) continue;
        for (int32_t i = 0; i < s->overlaps.count; ++i) {
            auto* o = reinterpret_cast<Sprite*>(s->overlaps.entries[i]);
            if (Has(o, SPRITE_STATIC | SPRITE_INACTIVE)) continue;
            if (!Meets(CoveredNow(o), area) && !Meets(CoveredNew(o), area)) continue;
            s->flags |= SPRITE_REDRAW;
            PropagateRedraw(s);
            break;
        }
    }
}

// Steps 2 and 3 of the erase: pending deactivation and deletion.
void Retire(WindowContext* window, Sprite* s) {
    if (Has(s, SPRITE_INACTIVE_AFTER_ERASE)) {
        DropSurface(s->savedBackground);
        s->flags = (s->flags & ~uint32_t{SPRITE_INACTIVE_AFTER_ERASE}) | SPRITE_INACTIVE;
        ForgetSaved(s);
    }
    if (Has(s, SPRITE_DELETE_AT_ERASE)) Destroy(window, s);
}

// --- the background store ---

int32_t Modulo(int64_t value, int32_t size) {
    const int64_t m = value % size;
    return static_cast<int32_t>(m < 0 ? m + size : m);
}

// Calls f(piece, storeX, storeY) for the pieces of the screen rectangle as
// they lie in the store: one, or up to four where the store's origin wraps.
template <class F> void ForEachStorePiece(WindowContext* window, SurfaceRect r, F&& f) {
    const cSurfaceImplementation* store = window->secondImpl;
    const int32_t sw = store->width, sh = store->height;
    r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, sw), std::min(r.bottom, sh)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    const SpriteSpace* space = SpaceOf(window->sprites);
    const int32_t ox = space ? Modulo(space->storeX, sw) : 0, oy = space ? Modulo(space->storeY, sh) : 0;
    // The screen column and row where the store wraps to its first.
    const int32_t xs[3] = {r.left, std::clamp(sw - ox, r.left, r.right), r.right};
    const int32_t ys[3] = {r.top, std::clamp(sh - oy, r.top, r.bottom), r.bottom};
    for (int32_t j = 0; j < 2; ++j) {
        if (ys[j] >= ys[j + 1]) continue;
        for (int32_t i = 0; i < 2; ++i) {
            if (xs[i] >= xs[i + 1]) continue;
            const int32_t x = xs[i] + ox, y = ys[j] + oy;
            f(SurfaceRect{xs[i], ys[j], xs[i + 1], ys[j + 1]}, x >= sw ? x - sw : x, y >= sh ? y - sh : y);
        }
    }
}

// The store's bare background of the rectangle back onto the screen.
void FromStore(WindowContext* window, cSurfaceImplementation* screen, const SurfaceRect& r) {
    ForEachStorePiece(window, r, [&](const SurfaceRect& p, int32_t x, int32_t y) {
        window->secondImpl->Blit(screen, p.left, p.top, x, y, p.right - p.left, p.bottom - p.top, 0, 0, 0, 0);
    });
}

// The screen's rectangle into the store.
void ToStore(WindowContext* window, cSurfaceImplementation* screen, const SurfaceRect& r) {
    ForEachStorePiece(window, r, [&](const SurfaceRect& p, int32_t x, int32_t y) {
        screen->Blit(window->secondImpl, x, y, p.left, p.top, p.right - p.left, p.bottom - p.top, 0, 0, 0, 0);
    });
}

// The erased sprite's area on the screen to update.
void UpdateErased(WindowContext* window, Sprite* s) {
    if (Has(s, SPRITE_STATIC) && !Has(s, SPRITE_CHANGED)) return;
    SurfaceRect r = CurrentRect(s);
    if (s->inkWord & DRAW_IMAGE_FILTERED) r = Grown(r);
    Window_AddUpdateRect(window, &r);
}

void Restore(WindowContext* window, cSurfaceImplementation* screen, Sprite* s) {
    const SurfaceRect saved = SavedArea(s);
    const int32_t w = saved.right - saved.left, h = saved.bottom - saved.top;
    if (Has(s, SPRITE_FILL_ERASE)) {
        Window_FillScreenRect(window, s->current.left, s->current.top, s->current.right, s->current.bottom,
                              s->fillColour);
    } else if (Has(s, SPRITE_OWNER_SAVES)) {
        Call(s, SPRITE_CALLBACK_RESTORE);
        return;
    } else if (window->secondImpl) {
        FromStore(window, screen, saved);
    } else if (s->savedBackground) {
        s->savedBackground->Blit(screen, saved.left, saved.top, 0, 0, w, h, 0, 0, 0, 0);
    }
    UpdateErased(window, s);
}

// The background store of the window: a surface of the logical screen's
// size, made on first need unless the sprites keep their own.
bool EnsureStore(WindowContext* window, cSurfaceImplementation* screen) {
    if (window->secondSurface || (window->flags & WINDOW_FLAG_CONTAINMENT)) return true;
    cSurfaceHandle* store = NewSurfaceHandle();
    if (!store) return false;
    cSurfaceImplementation* made = screen->NewInstance(screen->width, screen->height);
    if (!made) {
        FreeSurfaceHandle(store);
        return false;
    }
    SetSurfacePrototype(store, made);
    window->secondSurface = store;
    window->secondImpl = made;
    return true;
}

SurfaceRect ClipOf(cSurfaceImplementation* screen) {
    int32_t cx, cy, cw, ch;
    screen->GetClipRect(&cx, &cy, &cw, &ch);
    return {cx, cy, cx + cw, cy + ch};
}

// --- the frame's damage ---
//
// On a screen with a background store the passes keep to the damage: the
// areas that sprites drawn whole (changed, moving, or of a kind that cannot
// be cut) leave and take. The store holds the bare background under every
// saved area, so within the damage the erase brings back the bare
// background, and drawing every sprite that meets it, in display order and
// cut to it, gives the same pixels as redrawing those sprites whole. Static
// sprites flagged for redraw draw only their pieces inside the damage.

// Rows of the damage: its areas are taken out to whole rows of this height.
// Coarser rows redraw a little more but cut the sprites into fewer pieces
// and build the damage sooner; 16 did best on the frame benchmark.
constexpr int32_t kDamageRow = 16;

// An ink whose pixels are the same wherever the image is cut: not filtered,
// no effect object.
bool CutsAlike(const Sprite* s) {
    if (s->inkWord & DRAW_IMAGE_FILTERED) return false;
    const uint32_t effect = s->inkWord & kInkEffectBits;
    return (effect & ~(INK_EFFECT_CODE_MASK | INK_EFFECT_ARGB)) == 0 &&
           (effect & INK_EFFECT_CODE_MASK) < uint32_t(INK_EFFECT_OBJECT);
}

// A plain image sprite, static, unchanged and saved in the store, that the
// passes may erase and draw in pieces: its pixels are the same wherever it
// is cut.
bool InPieces(const Sprite* s) {
    constexpr uint32_t kWhole = SPRITE_CHANGED | SPRITE_OWNER_DRAWN | SPRITE_OWNER_SAVES | SPRITE_FILL_ERASE |
                                SPRITE_NEVER_ERASED | SPRITE_INACTIVE_AFTER_ERASE | SPRITE_DELETE_AT_ERASE |
                                SPRITE_INACTIVE | SPRITE_FROZEN;
    return Has(s, SPRITE_STATIC) && !Has(s, kWhole) && HasSaved(s) && CutsAlike(s);
}

// Drawn whole by the passes this frame.
bool Whole(const Sprite* s) { return !Has(s, SPRITE_FROZEN) && !Untouched(s) && !InPieces(s); }

// What a sprite drawn whole covers: its rectangle (the new one while it is
// changed), grown for the filtered pass.
SurfaceRect DrawnArea(const Sprite* s, bool useNew) {
    const SurfaceRect r = useNew ? NewRect(s) : CurrentRect(s);
    if (!(s->inkWord & DRAW_IMAGE_FILTERED)) return r;
    return {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
}

// The areas a sprite drawn whole leaves (at the erase) and takes.
void AddWholeAreas(std::vector<SurfaceRect>& areas, const Sprite* s, bool beforeCommit) {
    if (HasSaved(s)) areas.push_back(SavedArea(s));
    if (!Has(s, SPRITE_INACTIVE | SPRITE_INACTIVE_AFTER_ERASE | SPRITE_DELETE_AT_ERASE))
        areas.push_back(DrawnArea(s, beforeCommit && Has(s, SPRITE_CHANGED)));
}

// A static sprite left alone that cannot be cut.
bool Uncut(const Sprite* s) { return Untouched(s) && !InPieces(s) && !Has(s, SPRITE_INACTIVE | SPRITE_FROZEN); }

// A sprite that cannot be cut is redrawn whole where the damage reaches it,
// which widens the damage (the erase's areas before the commit, the draw's
// after it).
void SpreadOverUncut(SpriteSpace* space, std::vector<Sprite*>& uncut, const SurfaceRect& clip, bool beforeCommit) {
    std::vector<SurfaceRect>& areas = space->areas;
    for (bool grew = true; grew;) {
        grew = false;
        for (Sprite*& s : uncut) {
            if (!s || !space->damage.Meets(Union(CoveredNow(s), HasSaved(s) ? SavedArea(s) : CurrentRect(s))))
                continue;
            s->flags |= SPRITE_REDRAW;
            AddWholeAreas(areas, s, beforeCommit);
            s = nullptr;
            grew = true;
        }
        if (grew) space->damage.Build(areas, clip, kDamageRow);
    }
}

// The damage of the frame, found by the erase pass; null without a
// background store (every sprite is then erased and drawn whole).
const Region* FindDamage(WindowContext* window, cSurfaceImplementation* screen) {
    if (!window->secondImpl || (window->flags & WINDOW_FLAG_CONTAINMENT)) return nullptr;
    SpriteSpace* space = Space(window);
    if (!space) return nullptr;
    space->storeFound = false;
    space->meetsFound = false;
    const SurfaceRect clip = ClipOf(screen);
    const bool found = Guarded(false, [&] {
        std::vector<SurfaceRect>& areas = space->areas;
        std::vector<Sprite*>& uncut = space->scratch; // unflagged sprites that cannot be cut
        // What an erase not yet drawn over wiped is drawn by the next draw.
        if (space->damaged) space->undrawn.insert(space->undrawn.end(), areas.begin(), areas.end());
        areas.clear();
        uncut.clear();
        for (Sprite* s = Head(window); s; s = s->next) {
            if (Whole(s))
                AddWholeAreas(areas, s, true);
            else if (Uncut(s))
                uncut.push_back(s);
        }
        areas.insert(areas.end(), space->requested.begin(), space->requested.end());
        space->damage.Build(areas, clip, kDamageRow);
        SpreadOverUncut(space, uncut, clip, true);
        // An erase after an erase clears its damage itself (Sprite_EraseAll).
        if (!space->damaged) {
            space->cleared.clear();
            space->cleared.insert(space->cleared.end(), space->damage.Rects().begin(), space->damage.Rects().end());
        }
        return true;
    });
    space->damaged = found;
    return found ? &space->damage : nullptr;
}

// Brings back the bare background under the sprite's pieces in the damage.
void RestorePieces(WindowContext* window, cSurfaceImplementation* screen, Sprite* s, const Region& damage) {
    damage.ForEachPiece(SavedArea(s), [&](const SurfaceRect& p) { FromStore(window, screen, p); });
}

// Copies rectangles between the screen and the store (toStore: screen into
// store), row by row where both hold their pixels in memory alike, with the
// two surfaces locked once for all the rectangles; the rectangles lie inside
// the screen's clip.
class StoreCopier {
public:
    StoreCopier(WindowContext* window, cSurfaceImplementation* screen)
        : window_(window), screen_(screen), store_(window->secondImpl) {
        const bool alike = screen->bytesPerPixel == store_->bytesPerPixel && screen->depth == store_->depth;
        screenLocked_ = alike && screen->LockBuffer();
        storeLocked_ = screenLocked_ && store_->LockBuffer();
        rows_ = storeLocked_ && screen->row0 && store_->row0;
    }
    ~StoreCopier() {
        if (storeLocked_) store_->UnlockBuffer();
        if (screenLocked_) screen_->UnlockBuffer();
    }
    StoreCopier(const StoreCopier&) = delete;
    StoreCopier& operator=(const StoreCopier&) = delete;

    void Copy(const SurfaceRect& r, bool toStore) {
        if (!rows_) {
            if (toStore)
                ToStore(window_, screen_, r);
            else
                FromStore(window_, screen_, r);
            return;
        }
        const size_t bpp = size_t(screen_->bytesPerPixel);
        ForEachStorePiece(window_, r, [&](const SurfaceRect& p, int32_t x, int32_t y) {
            uint8_t* on = screen_->row0 + ptrdiff_t(p.top) * screen_->rowStep + ptrdiff_t(p.left) * ptrdiff_t(bpp);
            uint8_t* in = store_->row0 + ptrdiff_t(y) * store_->rowStep + ptrdiff_t(x) * ptrdiff_t(bpp);
            const size_t bytes = size_t(p.right - p.left) * bpp;
            // A plain copy each way: into the store, comparing each row
            // first to skip the rows it holds already cost more than it
            // saved when most sprites move.
            for (int32_t row = p.top; row < p.bottom; ++row, on += screen_->rowStep, in += store_->rowStep)
                std::memcpy(toStore ? in : on, toStore ? on : in, bytes);
        });
    }

private:
    WindowContext* window_;
    cSurfaceImplementation* screen_;
    cSurfaceImplementation* store_;
    bool screenLocked_ = false, storeLocked_ = false, rows_ = false;
};

// What the erase does with each sprite's saved area (SpriteSpace::restoreKind):
// leaves it; restores it; restores its pieces in the damage and answers for
// the draw whether the sprite meets the damage; the same without answering.
enum : uint8_t { kKeptArea = 0, kWholeArea = 1, kPiecesArea = 2, kPiecesUnanswered = 3 };

// The rectangle clipped; empty ones all alike.
SurfaceRect ClippedTo(const SurfaceRect& r, const SurfaceRect& clip) {
    const SurfaceRect c{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                        std::min(r.bottom, clip.bottom)};
    return c.left < c.right && c.top < c.bottom ? c : SurfaceRect{0, 0, 0, 0};
}

// The erase's walk of every sprite: the kept index of the saved areas told
// each one, and what the erase does with it. A sprite drawn in pieces is
// restored where its saved area meets the damage; it is given "does not
// meet" for the draw, which the rows turn to "meets" where it does, when
// its saved area is its rectangle in the clip (else the draw looks it up).
// False where a sprite to erase restores its background by other means or
// lies outside the clip.
bool NoteSavedAreas(WindowContext* window, SpriteSpace* space, const SurfaceRect& clip, uint32_t meets) {
    sprites::SavedRows& index = space->savedRows;
    std::vector<uint8_t>& kinds = space->restoreKind;
    if (kinds.size() != space->boxes.size()) kinds.assign(space->boxes.size(), kKeptArea);
    index.Begin(clip, kDamageRow, space->boxes.size());
    for (Sprite* s = Head(window); s; s = s->next) {
        const uint32_t slot = uint32_t(space->Slot(s));
        const bool saved = HasSaved(s);
        index.Note(slot, saved ? SavedArea(s) : SurfaceRect{0, 0, 0, 0});
        if (InPieces(s)) {
            const SurfaceRect r = ClippedTo(CurrentRect(s), clip), a = ClippedTo(SavedArea(s), clip);
            const bool same = r.left == a.left && r.top == a.top && r.right == a.right && r.bottom == a.bottom;
            space->meets[slot] = same ? meets + 1 : 0;
            kinds[slot] = same ? kPiecesArea : kPiecesUnanswered;
            continue;
        }
        kinds[slot] = kKeptArea;
        if (Untouched(s) || Has(s, SPRITE_FROZEN) || !saved) continue;
        const SurfaceRect a = SavedArea(s);
        if (Has(s, SPRITE_FILL_ERASE | SPRITE_OWNER_SAVES) || a.left < clip.left || a.top < clip.top ||
            a.right > clip.right || a.bottom > clip.bottom)
            return false;
        kinds[slot] = kWholeArea;
    }
    index.End();
    return true;
}

// The sprite meets the damage in a row: "meets" for the draw, and its
// pieces there, columns left to right over the row's spans from the first
// that reaches it, chained after those of the rows above.
void AddPieces(SpriteSpace* space, uint32_t slot, uint32_t meets, int32_t left, int32_t right, int32_t top,
               int32_t bottom, const SurfaceRect* spans, uint32_t count) {
    std::vector<SpriteSpace::Piece>& pieces = space->pieces;
    uint32_t last = space->meets[slot] == meets ? space->lastPiece[slot] : SpriteSpace::kNoPiece;
    space->meets[slot] = meets;
    for (uint32_t j = 0; j < count && spans[j].left < right; ++j) {
        const uint32_t at = uint32_t(pieces.size());
        pieces.push_back({{std::max(left, spans[j].left), top, std::min(right, spans[j].right), bottom},
                          SpriteSpace::kNoPiece});
        if (last == SpriteSpace::kNoPiece)
            space->firstPiece[slot] = at;
        else
            pieces[last].next = at;
        last = at;
    }
    space->lastPiece[slot] = last;
}

// The erase of every sprite restored from the store at once: within the
// damage a pixel under several saved areas (sprites lie three and more
// deep) is copied back from the store once, not once for each. In each row
// of the damage the saved areas that span the whole row are joined and
// copied once; the rest of an area that starts or ends inside the row is
// copied where the joined ones leave it. False, with nothing done, where a
// sprite to erase restores its background by other means or lies outside
// the clip; the sprites are then erased one by one.
// With listed, the restore copies are listed there in row order (for the
// frame in bands) instead of made.
bool EraseAtOnce(WindowContext* window, cSurfaceImplementation* screen, SpriteSpace* space,
                 std::vector<SurfaceRect>* listed) {
    const SurfaceRect clip = ClipOf(screen);
    space->toStore.clear();
    if (space->meets.size() != space->boxes.size()) {
        space->meets.assign(space->boxes.size(), 0);
        space->meetsMark = 0;
    }
    const uint32_t meets = NextMarks(space->meets, space->meetsMark);
    if (!NoteSavedAreas(window, space, clip, meets)) return false;
    const sprites::SavedRows& index = space->savedRows;
    const uint8_t* kinds = space->restoreKind.data();
    std::vector<uint32_t>& partial = space->partial;
    space->pieces.clear();
    if (space->firstPiece.size() != space->boxes.size()) {
        space->firstPiece.assign(space->boxes.size(), SpriteSpace::kNoPiece);
        space->lastPiece.assign(space->boxes.size(), SpriteSpace::kNoPiece);
    }
    std::vector<SurfaceRect>& joined = space->spans;
    // Joins the sorted spans in place.
    auto join = [](std::vector<SurfaceRect>& spans) {
        size_t n = 0;
        for (size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].left <= spans[n].right)
                spans[n].right = std::max(spans[n].right, spans[i].right);
            else
                spans[++n] = spans[i];
        }
        if (!spans.empty()) spans.resize(n + 1);
    };
    // Calls copy(left, right) for the parts of [left, right) outside the
    // joined spans.
    auto outsideJoined = [&](int32_t left, int32_t right, auto&& copy) {
        auto k = std::lower_bound(joined.begin(), joined.end(), left,
                                  [](const SurfaceRect& j, int32_t x) { return j.right <= x; });
        for (; left < right && k != joined.end() && k->left < right; ++k) {
            if (k->left > left) copy(left, k->left);
            left = std::max(left, k->right);
        }
        if (left < right) copy(left, right);
    };
    StoreCopier copier(window, screen);
    auto restore = [&](const SurfaceRect& r) {
        if (listed)
            listed->push_back(r);
        else
            copier.Copy(r, false);
    };
    space->damage.ForEachBand([&](int32_t bandTop, int32_t bandBottom, const SurfaceRect* damage, uint32_t count) {
        for (int32_t top = bandTop; top < bandBottom; top += kDamageRow) {
            const int32_t bottom = std::min(top + kDamageRow, bandBottom);
            // The areas in the row that meet the damage's spans (both come by
            // left edge): those spanning the row joined, the others apart.
            const int64_t rowIndex = (int64_t(top) - clip.top) / kDamageRow;
            const bool rowWhole = bottom == std::min<int64_t>(int64_t(top) + kDamageRow, clip.bottom);
            joined.clear();
            partial.clear();
            uint32_t next = 0;
            for (const sprites::SavedRows::Entry& e : index.Row(size_t(rowIndex))) {
                const uint32_t slot = e.slot & ~sprites::SavedRows::kFull;
                const uint8_t kind = kinds[slot];
                if (kind == kKeptArea) continue;
                while (next < count && damage[next].right <= e.left) ++next;
                if (next == count) break;
                if (damage[next].left >= e.right) continue;
                const SurfaceRect& a = index.Filed(slot);
                const bool full =
                    rowWhole ? (e.slot & sprites::SavedRows::kFull) != 0 : a.top <= top && a.bottom >= bottom;
                if (full)
                    joined.push_back({e.left, 0, e.right, 0});
                else
                    partial.push_back(slot);
                if (kind == kPiecesArea)
                    AddPieces(space, slot, meets, e.left, e.right, full ? top : std::max(a.top, top),
                              full ? bottom : std::min(a.bottom, bottom), damage + next, count - next);
            }
            join(joined);
            // The joined spans within the damage's; the damage's spans
            // outside them go to the store at the draw.
            size_t k = 0;
            for (uint32_t d = 0; d < count; ++d) {
                while (k < joined.size() && joined[k].right <= damage[d].left) ++k;
                for (size_t j = k; j < joined.size() && joined[j].left < damage[d].right; ++j)
                    restore({std::max(joined[j].left, damage[d].left), top,
                             std::min(joined[j].right, damage[d].right), bottom});
                int32_t left = damage[d].left;
                for (size_t j = k; left < damage[d].right && j < joined.size() && joined[j].left < damage[d].right;
                     ++j) {
                    if (joined[j].left > left) space->toStore.push_back({left, top, joined[j].left, bottom});
                    left = std::max(left, joined[j].right);
                }
                if (left < damage[d].right) space->toStore.push_back({left, top, damage[d].right, bottom});
            }
            // The areas that start or end in the row, where the joined
            // spans leave them.
            for (uint32_t slot : partial) {
                const SurfaceRect& a = index.Filed(slot);
                const int32_t y0 = std::max(a.top, top), y1 = std::min(a.bottom, bottom);
                for (uint32_t d = 0; d < count && damage[d].left < a.right; ++d) {
                    const int32_t l = std::max(a.left, damage[d].left), r = std::min(a.right, damage[d].right);
                    if (l < r)
                        outsideJoined(l, r, [&](int32_t x0, int32_t x1) { restore({x0, y0, x1, y1}); });
                }
            }
        }
    });
    space->storeFound = true;
    space->meetsFound = damageAnswers;
    return true;
}

// Brings back the bare background under the saved areas of the sprites
// still on the screen within the areas, except where the screen shows no
// sprite since the erase (what an erase cleared, what was painted since):
// between an erase and the draw, for what the draw's damage takes beyond the
// erase's. The areas are then cleared.
void EraseAfterTheErase(WindowContext* window, cSurfaceImplementation* screen, SpriteSpace* space,
                        const std::vector<SurfaceRect>& areas) {
    const SurfaceRect clip = ClipOf(screen);
    std::vector<SurfaceRect>& keep = space->keepAreas;
    keep.assign(space->cleared.begin(), space->cleared.end());
    keep.insert(keep.end(), space->painted.begin(), space->painted.end());
    if (space->paintedAll) keep.push_back(clip);
    space->keep.Build(keep, clip, 1);
    for (const SurfaceRect& area : areas) {
        const SurfaceRect a{std::max(area.left, clip.left), std::max(area.top, clip.top),
                            std::min(area.right, clip.right), std::min(area.bottom, clip.bottom)};
        space->keep.ForEachGap(a, [&](const SurfaceRect& gap) {
            for (Sprite* s = Head(window); s; s = s->next) {
                if (!HasSaved(s) || Has(s, SPRITE_FROZEN | SPRITE_OWNER_SAVES)) continue;
                const SurfaceRect saved = SavedArea(s);
                const SurfaceRect p{std::max(saved.left, gap.left), std::max(saved.top, gap.top),
                                    std::min(saved.right, gap.right), std::min(saved.bottom, gap.bottom)};
                if (p.left >= p.right || p.top >= p.bottom) continue;
                if (Has(s, SPRITE_FILL_ERASE))
                    Window_FillScreenRect(window, p.left, p.top, p.right, p.bottom, s->fillColour);
                else
                    FromStore(window, screen, p);
            }
        });
        space->cleared.push_back(a);
    }
}

// The sprite-by-sprite erase of the sprites the erase left on the screen
// that are to be drawn now, with every such sprite their saved areas meet
// (flagged for redraw): the draw saves their backgrounds anew.
void EraseLeftOnScreen(WindowContext* window, cSurfaceImplementation* screen, SpriteSpace* space) {
    const uint32_t mark = space->leftMark;
    auto left = [&](const Sprite* s) {
        return space->Slot(s) < space->leftOn.size() && space->leftOn[space->Slot(s)] == mark && HasSaved(s);
    };
    std::vector<Sprite*>& queue = space->scratch;
    queue.clear();
    for (Sprite* s = Head(window); s; s = s->next) {
        if (!left(s) || Untouched(s) || Has(s, SPRITE_FROZEN)) continue;
        space->leftOn[space->Slot(s)] = 0;
        queue.push_back(s);
    }
    for (size_t i = 0; i < queue.size(); ++i) {
        const SurfaceRect area = SavedArea(queue[i]);
        for (Sprite* o = Head(window); o; o = o->next) {
            if (!left(o) || Has(o, SPRITE_FROZEN) || !Meets(SavedArea(o), area)) continue;
            space->leftOn[space->Slot(o)] = 0;
            o->flags |= SPRITE_REDRAW;
            queue.push_back(o);
        }
    }
    // What was painted since the erase stays.
    if (space->painted.empty() && !space->paintedAll) {
        for (Sprite* s : queue) Restore(window, screen, s);
        return;
    }
    const SurfaceRect clip = ClipOf(screen);
    if (space->paintedAll) space->painted.assign(1, clip);
    space->keep.Build(space->painted, clip, 1);
    for (Sprite* s : queue) {
        if (Has(s, SPRITE_OWNER_SAVES)) {
            Restore(window, screen, s);
            continue;
        }
        const SurfaceRect saved = SavedArea(s);
        space->keep.ForEachGap(saved, [&](const SurfaceRect& p) {
            if (Has(s, SPRITE_FILL_ERASE))
                Window_FillScreenRect(window, p.left, p.top, p.right, p.bottom, s->fillColour);
            else if (window->secondImpl)
                FromStore(window, screen, p);
            else if (s->savedBackground)
                s->savedBackground->Blit(screen, p.left, p.top, p.left - saved.left, p.top - saved.top,
                                         p.right - p.left, p.bottom - p.top, 0, 0, 0, 0);
        });
        UpdateErased(window, s);
    }
}

// The area, clipped, lies inside the region.
bool Covers(const Region& region, const SurfaceRect& area, const SurfaceRect& clip) {
    const SurfaceRect a{std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                        std::min(area.bottom, clip.bottom)};
    return region.Covers(a);
}

void RestoreListed(WindowContext* window, cSurfaceImplementation* screen, SpriteSpace* space);

// The damage that the draw pass keeps to: the erase's, widened by what
// sprites drawn whole take now, with the bare background under all of it
// copied into the store. Null when the erase found none. With listed, where
// the erase listed its restore and the damage is the erase's, the store copy
// is left to the frame in bands (*listed set); else a listed restore is
// made first.
const Region* DamageToDraw(WindowContext* window, cSurfaceImplementation* screen, bool* listed = nullptr) {
    SpriteSpace* space = SpaceOf(window->sprites);
    if (!space || !space->damaged || !window->secondImpl || (window->flags & WINDOW_FLAG_CONTAINMENT))
        return nullptr;
    const SurfaceRect clip = ClipOf(screen);
    // 0: none; 1: the erase's; 2: grown.
    const int found = Guarded(0, [&] {
        bool grown = false;
        auto add = [&](const SurfaceRect& area) {
            space->areas.push_back(area);
            grown = grown || !Covers(space->damage, area, clip);
        };
        for (const SurfaceRect& area : space->undrawn) add(area);
        space->undrawn.clear();
        std::vector<Sprite*>& uncut = space->scratch;
        uncut.clear();
        for (Sprite* s = Head(window); s; s = s->next) {
            if (Uncut(s)) uncut.push_back(s);
            if (!Whole(s) || Has(s, SPRITE_INACTIVE)) continue;
            // A sprite changed between the passes leaves its saved area too.
            if (HasSaved(s)) add(SavedArea(s));
            add(DrawnArea(s, false));
        }
        // Mostly what the erase found already (it counted the new places).
        if (!grown) return 1;
        RestoreListed(window, screen, space);
        space->damage.Build(space->areas, clip, kDamageRow);
        SpreadOverUncut(space, uncut, clip, false);
        // The screen still shows the sprites the erase left where the
        // damage now reaches further: they go before the store takes it.
        EraseAfterTheErase(window, screen, space, space->damage.Rects());
        return 2;
    });
    // The erase's answers hold for its damage only.
    space->meetsFound = space->meetsFound && found == 1;
    if (!found) {
        space->storeFound = false;
        RestoreListed(window, screen, space);
        return nullptr;
    }
    if (listed && space->restoreListed && found == 1 && space->storeFound && !space->paintedAll &&
        space->painted.empty()) {
        *listed = true;
        space->storeFound = false;
        return &space->damage;
    }
    RestoreListed(window, screen, space);
    // Where the erase found what the store lacks, only that is copied, and
    // what was painted since.
    StoreCopier copier(window, screen);
    if (found == 2 || !space->storeFound || space->paintedAll) {
        for (const SurfaceRect& r : space->damage.Rects()) copier.Copy(r, true);
    } else {
        for (const SurfaceRect& r : space->toStore) copier.Copy(r, true);
        for (const SurfaceRect& area : space->painted)
            space->damage.ForEachPiece(area, [&](const SurfaceRect& p) { copier.Copy(p, true); });
    }
    space->storeFound = false;
    return &space->damage;
}

// With a damage the store was filled over the whole of it: only the saved
// areas are recorded here, and sprites drawn in pieces keep theirs.
void SaveBackgrounds(WindowContext* window, cSurfaceImplementation* screen, const Region* damage) {
    if (!EnsureStore(window, screen)) return;
    const SurfaceRect clip = ClipOf(screen);
    for (Sprite* s = Head(window); s; s = s->next) {
        if (Has(s, SPRITE_INACTIVE | SPRITE_FROZEN) || Untouched(s)) continue;
        if (damage && InPieces(s)) continue;
        if (Has(s, SPRITE_NEVER_ERASED) && !Has(s, SPRITE_FILL_ERASE)) continue;
        if (!Meets(CurrentRect(s), clip) || Invisible(s->inkWord, s->inkParameter)) {
            ForgetSaved(s);
            continue;
        }
        SurfaceRect r = CurrentRect(s);
        if (s->inkWord & DRAW_IMAGE_FILTERED) r = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        r = {std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
             std::min(r.bottom, clip.bottom)};
        s->savedLeft = r.left;
        s->savedTop = r.top;
        s->savedRight = r.right;
        s->savedBottom = r.bottom;
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        if (Has(s, SPRITE_FILL_ERASE)) continue;
        if (Has(s, SPRITE_OWNER_SAVES)) {
            Call(s, SPRITE_CALLBACK_SAVE);
        } else if (window->secondImpl) {
            if (!damage) ToStore(window, screen, r);
        } else {
            if (s->savedBackground && (s->savedBackground->width < w || s->savedBackground->height < h))
                DropSurface(s->savedBackground);
            if (!s->savedBackground) s->savedBackground = screen->NewInstance(w, h);
            if (!s->savedBackground) {
                ForgetSaved(s); // without a saved background it is not erased
                continue;
            }
            screen->Blit(s->savedBackground, 0, 0, r.left, r.top, w, h, 0, 0, 0, 0);
        }
    }
}

// Scaled or turned to no columns or no rows: there is no transformed image
// and nothing to paint (the plain image would land outside the box).
bool TransformedToNothing(const Sprite* s) {
    const SurfaceRect r = CurrentRect(s);
    return !s->transformed && Transformed(s->current) &&
           (WrapSub(r.right, r.left) < 1 || WrapSub(r.bottom, r.top) < 1);
}

// The surface a sprite's image is blitted from, with its width and height:
// the transformed image, the image's run form, or a view of the image made
// by view(entry); null when there is nothing to paint. writes is the image
// bank's write count now; with used, a run form's last use (RunCopies::Of).
template <class View>
cSurfaceImplementation* SourceOf(WindowContext* window, Sprite* s, View&& view, int32_t& width, int32_t& height,
                                 uint64_t writes, uint32_t** used = nullptr) {
    if (s->transformed) {
        width = s->transformed->width;
        height = s->transformed->height;
        return s->transformed;
    }
    if (TransformedToNothing(s)) return nullptr;
    ImageEntry* entry = Bank_PeekImage(window->app, static_cast<uint32_t>(s->image.handle));
    if (!entry) return nullptr;
    width = entry->width;
    height = entry->height;
    // A keyed copy goes through the image's run form: transparent runs
    // skipped, opaque ones copied whole, the same pixels drawn. (With an
    // effect the keyed kernels, which work whole vectors, are faster.)
    const bool keyed = (s->inkWord & DRAW_IMAGE_TRANSPARENT) && !(s->inkWord & kInkEffectBits) &&
                       !(s->inkWord & DRAW_IMAGE_FILTERED);
    SpriteSpace* space = keyed ? SpaceOf(window->sprites) : nullptr;
    if (cImageSurface* runs =
            space ? space->runCopies.Of(window->app, entry, window->app->drawPassCount, writes, used) : nullptr)
        return runs;
    return view(entry);
}

// The pieces of the damage that the image's box at the sprite's rectangle
// meets: the ones the erase chained for it (found) where that box is the
// rectangle the erase looked at, else those the damage gives.
template <class F>
void ForEachPieceOf(const Sprite* s, const SurfaceRect& box, const Region* pieces, const SpriteSpace* found, F&& f) {
    const SurfaceRect r = CurrentRect(s);
    if (found && box.right - box.left == r.right - r.left && box.bottom - box.top == r.bottom - r.top) {
        for (uint32_t at = found->firstPiece[found->Slot(s)]; at != SpriteSpace::kNoPiece; at = found->pieces[at].next)
            f(found->pieces[at].area);
    } else {
        pieces->ForEachPiece(box, f);
    }
}

// Blits the sprite's image at its rectangle's top-left, whole or in the
// pieces of the damage that it meets.
void DrawImage(WindowContext* window, cSurfaceImplementation* screen, Sprite* s, const Region* pieces,
               const SpriteSpace* found = nullptr) {
    const SurfaceRect r = CurrentRect(s);
    const int32_t mode = (s->inkWord & DRAW_IMAGE_TRANSPARENT) ? 1 : 0;
    const uint32_t effect = s->inkWord & kInkEffectBits;
    const uint32_t blitFlags = (s->inkWord & DRAW_IMAGE_FILTERED) ? BLIT_FLAG_SMOOTH_EDGES : 0;
    auto draw = [&](cSurfaceImplementation* image, int32_t width, int32_t height) {
        if (!pieces) {
            image->Blit(screen, r.left, r.top, 0, 0, width, height, mode, effect, s->inkParameter, blitFlags);
            return;
        }
        auto blit = [&](const SurfaceRect& p) {
            image->Blit(screen, p.left, p.top, p.left - r.left, p.top - r.top, p.right - p.left, p.bottom - p.top,
                        mode, effect, s->inkParameter, blitFlags);
        };
        // A piece that the next band's continues (same columns) grows into
        // one blit: the damage's bands split wherever any of its spans
        // changes, mostly far from this sprite.
        constexpr int32_t kOpen = 8;
        SurfaceRect open[kOpen];
        int32_t count = 0;
        auto piece = [&](const SurfaceRect& p) {
            for (int32_t i = 0; i < count; ++i)
                if (open[i].left == p.left && open[i].right == p.right && open[i].bottom == p.top) {
                    open[i].bottom = p.bottom;
                    return;
                }
            int32_t kept = 0;
            for (int32_t i = 0; i < count; ++i) {
                if (open[i].bottom < p.top || (count == kOpen && i == 0))
                    blit(open[i]);
                else
                    open[kept++] = open[i];
            }
            count = kept;
            open[count++] = p;
        };
        ForEachPieceOf(s, {r.left, r.top, r.left + width, r.top + height}, pieces, found, piece);
        for (int32_t i = 0; i < count; ++i) blit(open[i]);
    };
    std::optional<cImageSurface> view;
    int32_t width = 0, height = 0;
    cSurfaceImplementation* image = SourceOf(
        window, s, [&](ImageEntry* entry) { return &view.emplace(window->app, entry); }, width, height,
        Bank_ImageWriteCount());
    if (image) draw(image, width, height);
}

// Counts the draw pass; run forms of images no sprite drew for a while are
// let go.
void CountDrawPass(WindowContext* window) {
    if (!window->app) return;
    const uint32_t pass = ++window->app->drawPassCount;
    constexpr uint32_t kRunCopyAge = 256;
    if (SpriteSpace* space = pass % 64 == 0 ? SpaceOf(window->sprites) : nullptr)
        space->runCopies.DropUnused(pass, kRunCopyAge);
}

// The draw pass's walk, in display order, leaving the flags and update
// rectangles the pass leaves: image(s, pieces, found) for a sprite drawn from
// its image (pieces: the damage, for a sprite drawn in pieces; null: whole;
// found: where the erase chained the sprite's pieces of the damage), false
// when it cannot be drawn now (the sprite is then left as it is); owner(s)
// for a sprite that draws itself.
template <class Image, class Owner>
void ForEachDrawn(WindowContext* window, const Region* damage, Image&& image, Owner&& owner) {
    const SpriteSpace* space = damage ? SpaceOf(window->sprites) : nullptr;
    const uint32_t* meets = space && space->meetsFound ? space->meets.data() : nullptr;
    const uint32_t met = space ? 2 * space->meetsMark : 0;
    for (Sprite* s = Head(window); s; s = s->next) {
        if (damage && InPieces(s)) {
            // The erase's answer where it tested the sprite, else a lookup.
            const uint32_t answer = meets && space->Slot(s) < space->meets.size() ? meets[space->Slot(s)] : 0;
            if (answer == met + 1 || (answer != met && !damage->Meets(CurrentRect(s)))) {
                s->flags &= ~uint32_t{SPRITE_REDRAW};
                continue;
            }
            if (!image(s, damage, meets && answer == met ? space : nullptr)) continue;
            s->flags &= ~uint32_t{SPRITE_REDRAW};
            continue;
        }
        if (Has(s, SPRITE_INACTIVE | SPRITE_FROZEN) || Untouched(s)) continue;
        if (!Has(s, SPRITE_NEVER_ERASED) && !HasSaved(s)) continue;
        const SurfaceRect r = CurrentRect(s);
        if (Has(s, SPRITE_OWNER_DRAWN))
            owner(s);
        else if (!image(s, nullptr, nullptr))
            continue;
        if (!(Has(s, SPRITE_STATIC) && !Has(s, SPRITE_CHANGED))) {
            SurfaceRect area = (s->inkWord & DRAW_IMAGE_FILTERED)
                                   ? SurfaceRect{std::max(r.left - 1, 0), std::max(r.top - 1, 0), r.right + 2,
                                                 r.bottom + 2}
                                   : SurfaceRect{r.left, r.top, r.right + 1, r.bottom + 1};
            Window_AddUpdateRect(window, &area);
        }
        s->flags &= ~uint32_t{SPRITE_CHANGED | SPRITE_REDRAW};
    }
}

void DrawSoftware(WindowContext* window, cSurfaceImplementation* screen, const Region* damage) {
    CountDrawPass(window);
    bool locked = false;
    ForEachDrawn(
        window, damage,
        [&](Sprite* s, const Region* pieces, const SpriteSpace* found) {
            if (!locked && !screen->LockBuffer()) return false;
            locked = true;
            DrawImage(window, screen, s, pieces, found);
            return true;
        },
        [&](Sprite* s) {
            if (locked) screen->UnlockBuffer();
            locked = false;
            Call(s, SPRITE_CALLBACK_DRAW);
        });
    if (locked) screen->UnlockBuffer();
}

// --- the frame in bands ---
//
// Run back to back (Sprite_EraseCommitDraw: the caller has nothing to run
// between the passes, and no owner is called before the draw), the erase lists
// its restore copies instead of making them, and the draw makes them band
// by band of rows over the screen: a band's restore, its store copy, then
// every sprite's part of it in display order. Each pixel sees the same
// copies and blits in the same order as with the passes one after the
// other, so the picture and the store are the same; the band's rows stay in
// the caches between the copies and the blits. A sprite whose pixels depend
// on where it is cut (filtered, an effect object) or that draws itself is
// drawn at its place in the draw pass's walk once the bands hold all that
// lies below it (the owner then sees the screen, the flags and the update
// rectangles as in the draw pass), and the sprites above it go in bands
// again.

// Rows of a band: a whole number of the damage's rows, so that every copy
// the erase lists (each within one row of the damage) lies in one band.
constexpr int32_t kBandRows = 4 * kDamageRow;

// Whether the frame in bands gives this screen the picture of the passes one
// by one. On a screen of palette indices the effects, the filtered draws and
// the alpha planes find their indices through the palette's nearest-colour
// cache, which keeps the first colour looked up in each of its cells: blits
// made in another order may leave other indices. There the draw keeps the
// passes' order.
bool InBandsAlike(const cSurfaceImplementation* screen) { return screen->bytesPerPixel != 1; }

// Makes the erase's listed restore copies, when it listed them.
void RestoreListed(WindowContext* window, cSurfaceImplementation* screen, SpriteSpace* space) {
    if (!space || !space->restoreListed) return;
    space->restoreListed = false;
    StoreCopier copier(window, screen);
    for (const SurfaceRect& r : space->restoreList) copier.Copy(r, false);
    space->restoreList.clear();
}

// No owner is called before the draw's pixels: no sprite saves itself
// (called at the erase and before the draw), none that draws itself is
// deleted at the erase (told then).
bool NoOwnerCalls(WindowContext* window) {
    for (Sprite* s = Head(window); s; s = s->next)
        if (Has(s, SPRITE_OWNER_SAVES) || (Has(s, SPRITE_OWNER_DRAWN) && Has(s, SPRITE_DELETE_AT_ERASE)))
            return false;
    return true;
}

// The sprite's resolved draw in bands: the one kept for its record slot when
// all it was resolved from holds (SpriteSpace::KeptDraw), else resolved
// afresh and kept. writes is the image bank's write count now.
const SpriteSpace::KeptDraw& KeptDrawOf(WindowContext* window, cSurfaceImplementation* screen, SpriteSpace* space,
                                        Sprite* s, uint64_t writes) {
    std::vector<SpriteSpace::KeptDraw>& kept = space->keptDraws;
    if (kept.size() < space->boxes.size()) kept.resize(space->boxes.size());
    SpriteSpace::KeptDraw& k = kept[space->Slot(s)];
    AppContext* app = window->app; // may be null: no image is found then
    const uint16_t modeWord = app ? app->modeWord : 0;
    const PaletteRecord* palette = app ? app->palette : nullptr;
    const uint32_t handle = static_cast<uint32_t>(s->image.handle);
    const cSurfaceImplementation* transformed = s->transformed;
    if (k.kept && k.writes == writes && k.forms == space->runCopies.Generation() && k.app == app &&
        k.modeWord == modeWord && k.palette == palette && k.screen == screen &&
        k.screenDepth == screen->depth && k.handle == handle && k.inkWord == s->inkWord &&
        k.parameter == s->inkParameter && k.transformed == transformed &&
        (!transformed || (k.transformedKernels == transformed->kernels && k.transformedDepth == transformed->depth))) {
        if (k.used && app) *k.used = app->drawPassCount;
        ++space->keptDrawsUsed;
        return k;
    }
    k.kept = false;
    k.used = nullptr;
    int32_t width = 0, height = 0;
    k.image = SourceOf(
        window, s,
        [&](ImageEntry* entry) -> cSurfaceImplementation* {
            k.view.reset(new (std::nothrow) cImageSurface(app, entry));
            return k.view.get();
        },
        width, height, writes, &k.used);
    k.mode = (s->inkWord & DRAW_IMAGE_TRANSPARENT) ? 1 : 0;
    k.effect = s->inkWord & kInkEffectBits;
    k.nothing = !k.image;
    k.direct = false;
    if (k.image && !screen->IsHardwareTarget()) {
        // Its pieces lie in the clip and in the image, so the blit's
        // clipping holds them whole: what is left of it is chosen once.
        const BlitRoad road = ResolveBlit(k.image, screen, k.mode, k.effect, s->inkParameter, &k.how);
        k.nothing = road == BlitRoad::Nothing;
        k.direct = road == BlitRoad::Kernel;
    }
    k.writes = writes;
    k.forms = space->runCopies.Generation();
    k.app = app;
    k.modeWord = modeWord;
    k.palette = palette;
    k.screen = screen;
    k.screenDepth = screen->depth;
    k.handle = handle;
    k.inkWord = s->inkWord;
    k.parameter = s->inkParameter;
    k.transformed = transformed;
    k.transformedKernels = transformed ? transformed->kernels : nullptr;
    k.transformedDepth = transformed ? transformed->depth : 0;
    k.kept = true;
    return k;
}

// The draw pass in bands, after the erase listed its restore and with the
// store copy (space->toStore) still to make.
void DrawInBands(WindowContext* window, cSurfaceImplementation* screen, const Region* damage, SpriteSpace* space) {
    CountDrawPass(window);
    // The clip the pieces keep to: the screen's, read again after each owner
    // (who may leave it changed for the sprites above it, as in the draw
    // pass). The bands cover the whole screen, their edges on the erase's
    // rows, which start at the clip's top row when the draw begins.
    SurfaceRect clip = ClipOf(screen);
    const int32_t origin = clip.top - (clip.top + kBandRows - 1) / kBandRows * kBandRows;
    const size_t bandCount = size_t((int64_t(screen->height) - origin + kBandRows - 1) / kBandRows);
    std::vector<std::vector<SpriteSpace::BandPiece>>& bands = space->bandPieces;
    if (bands.size() < bandCount) bands.resize(bandCount);
    for (size_t b = 0; b < bandCount; ++b) bands[b].clear();
    std::vector<SpriteSpace::BandDraw>& draws = space->bandDraws;
    draws.clear();
    std::vector<size_t>& next = space->bandNext; // each band's first piece not drawn
    next.assign(bandCount, 0);
    // The image bank's write count, read again after each owner (who may
    // write an image).
    uint64_t writes = Bank_ImageWriteCount();
    size_t unlocked = 0; // the first draw whose image may be locked
    // Lists the piece in each band it crosses; a part that continues one of
    // the sprite's above it in the same band (same columns) grows it.
    auto list = [&](uint32_t draw, SurfaceRect p) {
        // Kept to the clip as it is now, where the kernels may write (the
        // damage lies in the clip the draw began with, which an owner may
        // have changed since).
        p = {std::max(p.left, clip.left), std::max(p.top, clip.top), std::min(p.right, clip.right),
             std::min(p.bottom, clip.bottom)};
        if (p.left >= p.right || p.top >= p.bottom) return;
        size_t b = size_t((int64_t(p.top) - origin) / kBandRows);
        while (p.top < p.bottom) {
            const int32_t edge = int32_t(origin + int64_t(b + 1) * kBandRows);
            const SurfaceRect part{p.left, p.top, p.right, std::min(p.bottom, edge)};
            std::vector<SpriteSpace::BandPiece>& band = bands[b];
            bool grown = false;
            for (size_t i = band.size(), n = 0; !grown && i-- > next[b] && band[i].draw == draw && n < 8; ++n) {
                SurfaceRect& a = band[i].area;
                if (a.left == part.left && a.right == part.right && a.bottom == part.top) {
                    a.bottom = part.bottom;
                    grown = true;
                }
            }
            if (!grown) band.push_back({part, draw});
            p.top = part.bottom;
            ++b;
        }
    };
    // Makes the listed work band by band: the first time the restore and
    // the store copy with the pieces, later the pieces listed since.
    bool first = true;
    auto run = [&] {
        std::optional<StoreCopier> copier;
        if (first) copier.emplace(window, screen);
        const std::vector<SurfaceRect>& restore = space->restoreList;
        const std::vector<SurfaceRect>& toStore = space->toStore;
        size_t ri = 0, si = 0;
        for (size_t b = 0; b < bandCount; ++b) {
            if (first) {
                const int64_t bottom = origin + int64_t(b + 1) * kBandRows;
                for (; ri < restore.size() && restore[ri].top < bottom; ++ri) copier->Copy(restore[ri], false);
                for (; si < toStore.size() && toStore[si].top < bottom; ++si) copier->Copy(toStore[si], true);
            }
            const std::vector<SpriteSpace::BandPiece>& band = bands[b];
            for (size_t i = next[b]; i < band.size(); ++i) {
                const SpriteSpace::BandDraw& d = draws[band[i].draw];
                const SurfaceRect& p = band[i].area;
                if (!d.direct) {
                    d.image->Blit(screen, p.left, p.top, p.left - d.left, p.top - d.top, p.right - p.left,
                                  p.bottom - p.top, d.mode, d.effect, d.parameter, d.flags);
                } else if (d.locked) {
                    d.how.Run(*screen, p.left, p.top, *d.image, p.left - d.left, p.top - d.top, p.right - p.left,
                              p.bottom - p.top);
                }
            }
            next[b] = band.size();
        }
        // Every piece listed so far is drawn.
        for (; unlocked < draws.size(); ++unlocked)
            if (draws[unlocked].locked) draws[unlocked].image->UnlockBuffer();
        if (first) {
            // What lies below the last band (none: the lists keep to the screen).
            for (; ri < restore.size(); ++ri) copier->Copy(restore[ri], false);
            for (; si < toStore.size(); ++si) copier->Copy(toStore[si], true);
        }
        first = false;
    };
    // The screen is locked (by the caller) but around an owner's call, as
    // in the draw pass.
    bool locked = true;
    ForEachDrawn(
        window, damage,
        [&](Sprite* s, const Region* pieces, const SpriteSpace* found) {
            if (!locked && !screen->LockBuffer()) return false;
            locked = true;
            if (!CutsAlike(s)) {
                // Drawn whole here, over what the bands hold so far.
                run();
                DrawImage(window, screen, s, nullptr);
                return true;
            }
            if (TransformedToNothing(s)) return true;
            const SpriteSpace::KeptDraw& k = KeptDrawOf(window, screen, space, s, writes);
            if (k.nothing) return true;
            cSurfaceImplementation* image = k.image;
            const SurfaceRect r = CurrentRect(s);
            SpriteSpace::BandDraw d{image, r.left, r.top, k.mode, k.effect, 0, s->inkParameter, k.how, k.direct, false};
            const uint32_t draw = uint32_t(draws.size());
            draws.push_back(d);
            // Locked once for all its pieces (unlocked once they are drawn).
            if (d.direct) draws.back().locked = image->LockBuffer() != 0;
            const SurfaceRect box{r.left, r.top, r.left + image->width, r.top + image->height};
            if (pieces)
                ForEachPieceOf(s, box, pieces, found, [&](const SurfaceRect& p) { list(draw, p); });
            else
                list(draw, box);
            return true;
        },
        [&](Sprite* s) {
            // The owner sees the screen as the draw pass shows it to it.
            run();
            if (locked) screen->UnlockBuffer();
            locked = false;
            Call(s, SPRITE_CALLBACK_DRAW);
            clip = ClipOf(screen);
            writes = Bank_ImageWriteCount();
        });
    run();
    if (!locked) screen->LockBuffer(); // the caller unlocks it
    space->restoreList.clear();
    space->restoreListed = false;
    ++space->framesInBands;
}

// --- the display-module screen ---

// The ARGB colour that an effect draws with, when it has one.
bool HasClearColour(uint32_t effect, uintptr_t parameter) {
    if (effect > kInkEffectBits) return parameter && (EffectObjectColour(reinterpret_cast<CEffectEx*>(parameter)) >> 24) == 0;
    if (effect & INK_EFFECT_ARGB) return (parameter >> 24 & 0xFF) == 0;
    return false;
}

// The layer surface of the window, made once from the display module's
// surface-type-5 prototype at the logical screen's size.
cSurfaceHandle* LayerSurface(WindowContext* window, cSurfaceImplementation* screen) {
    if (window->layerSurface) return window->layerSurface;
    cSurfaceHandle* prototype = nullptr;
    const int32_t kind = (window->modeWord & SCREEN_MODE_OLDER_MODULE) ? DISPLAY_MODULE_KIND_OLDER
                                                                        : DISPLAY_MODULE_KIND_NEWER;
    GetSurfacePrototype(&prototype, screen->depth, 5, kind);
    cSurfaceHandle* layer = NewSurfaceHandle();
    if (!prototype || !layer || !layer->Create(screen->width, screen->height, prototype)) {
        FreeSurfaceHandle(layer);
        return nullptr;
    }
    window->layerSurface = layer;
    return layer;
}

struct LayerPass {
    cSurfaceHandle* surface = nullptr; // open while not null
    uint32_t effect = 0;
    uintptr_t parameter = 0;

    void Close(WindowContext* window) {
        if (!surface) return;
        surface->EndRendering();
        surface->Blit(window->screen, 0, 0, 0, 0, window->screen->GetWidth(), window->screen->GetHeight(), 1, effect,
                      parameter, 0);
        surface = nullptr;
    }
};

void DrawOnModule(WindowContext* window, cSurfaceImplementation* screen, Sprite* s) {
    const SurfaceRect r = CurrentRect(s);
    const int32_t mode = (s->inkWord & DRAW_IMAGE_TRANSPARENT) ? 1 : 0;
    const uint32_t effect = s->inkWord & kInkEffectBits;
    if (Has(s, SPRITE_OWNER_DRAWN)) {
        Call(s, SPRITE_CALLBACK_DRAW);
        return;
    }
    if (s->transformed) {
        s->transformed->Blit(screen, r.left, r.top, 0, 0, s->transformed->width, s->transformed->height, mode, effect,
                             s->inkParameter, (s->inkWord & DRAW_IMAGE_FILTERED) ? BLIT_FLAG_SMOOTH_EDGES : 0);
        return;
    }
    const auto handle = static_cast<uint32_t>(s->image.handle);
    ImageEntry* entry = Bank_PeekImage(window->app, handle);
    cSurfaceImplementation* copy = entry ? Bank_GetDrawSurface(window->app, handle, 0) : nullptr;
    if (!copy) return;
    const SpriteState& st = s->current;
    if (Transformed(st)) {
        const int32_t hot[2] = {st.hotX, st.hotY};
        copy->BlitEx(screen, float(st.x), float(st.y), BlitExFloatWord(st.scaleX), BlitExFloatWord(st.scaleY), 0, 0,
                     entry->width, entry->height, hot, BlitExFloatWord(st.angle), mode, effect,
                     static_cast<intptr_t>(s->inkParameter), s->flags & (SPRITE_RESAMPLE | SPRITE_ANTIALIAS));
    } else {
        copy->Blit(screen, r.left, r.top, 0, 0, entry->width, entry->height, mode, effect, s->inkParameter,
                   ((s->inkWord & DRAW_IMAGE_FILTERED) ? BLIT_FLAG_SMOOTH_EDGES : 0) | 0x10);
    }
}

void DrawModule(WindowContext* window, cSurfaceImplementation* screen) {
    int32_t cx, cy, cw, ch;
    screen->GetClipRect(&cx, &cy, &cw, &ch);
    const SurfaceRect clip{cx, cy, cx + cw, cy + ch};
    LayerPass pass;
    bool first = true, hidden = false;
    int32_t layer = 0;
    for (Sprite* s = Head(window); s; s = s->next) {
        if (Has(s, SPRITE_INACTIVE) || !Meets(CurrentRect(s), clip)) continue;
        if (first || (s->layerKey >> 1) != layer) {
            first = false;
            pass.Close(window);
            layer = s->layerKey >> 1;
            hidden = false;
            const LayerEffect* e = Window_GetLayerEffect(window, layer);
            if (e && !(e->flags & LAYER_EFFECT_DIRECT)) {
                if (Invisible(e->inkEffect, e->inkParameter) || HasClearColour(e->inkEffect, e->inkParameter)) {
                    hidden = true;
                } else if (e->inkEffect != 0) {
                    if (cSurfaceHandle* surface = LayerSurface(window, screen)) {
                        surface->BeginRendering(1, 0);
                        pass = {surface, e->inkEffect, e->inkParameter};
                    }
                }
            }
        }
        if (hidden) continue;
        DrawOnModule(window, screen, s);
        s->flags &= ~uint32_t{SPRITE_CHANGED | SPRITE_REDRAW};
    }
    pass.Close(window);
}

// The erase pass; with listRestore, a restore from the store at once is
// listed for the draw that follows at once (Sprite_EraseCommitDraw).
void EraseAll(WindowContext* window, bool listRestore) {
    cSurfaceImplementation* screen = ScreenOf(window);
    if (!screen) return;
    SpriteSpace* known = SpaceOf(window->sprites);
    if (PixelsHeld(window)) {
        if (known) known->requested.clear();
        for (Sprite *s = Head(window), *next = nullptr; s; s = next) {
            next = s->next; // the record may return to the pool below
            Retire(window, s);
        }
        return;
    }
    // What this erase itself reports is no painting.
    if (known) known->erased = false;
    Window_SetPaintWatch(Sprite_NotePainted);
    const bool module = OnDisplayModule(screen);
    if (!module) FlagOverlapsForRedraw(window, screen->width, screen->height);
    // An erase after an erase, before the draw, takes off the screen only
    // what is still on it: what the first erased may have been painted over
    // since.
    if (known && known->erasedByEach && !module) {
        Guarded(false, [&] {
            EraseLeftOnScreen(window, screen, known);
            return true;
        });
        for (Sprite *s = Head(window), *next = nullptr; s; s = next) {
            next = s->next; // the record may return to the pool below
            Retire(window, s);
        }
        return;
    }
    const bool again = known && known->damaged;
    const Region* damage = module ? nullptr : FindDamage(window, screen);
    if (known) known->requested.clear();
    if (again && damage) {
        const bool erased = Guarded(false, [&] {
            EraseAfterTheErase(window, screen, known, damage->Rects());
            return true;
        });
        for (Sprite *s = Head(window), *next = nullptr; s; s = next) {
            next = s->next; // the record may return to the pool below
            if (!erased && !Untouched(s) && !Has(s, SPRITE_FROZEN) && HasSaved(s))
                Restore(window, screen, s);
            else if (!Untouched(s) && !Has(s, SPRITE_FROZEN) && HasSaved(s))
                UpdateErased(window, s);
            Retire(window, s);
        }
        known->erased = true;
        return;
    }
    SpriteSpace* space = damage ? SpaceOf(window->sprites) : nullptr;
    if (space) space->restoreList.clear();
    const bool atOnce = space && Guarded(false, [&] {
                            return EraseAtOnce(window, screen, space, listRestore ? &space->restoreList : nullptr);
                        });
    if (space) space->restoreListed = atOnce && listRestore;
    // Sprite by sprite, the sprites left on the screen are noted.
    SpriteSpace* byEach = !damage && !module && known && Guarded(false, [&] {
                                                            known->leftOn.resize(known->boxes.size(), 0);
                                                            return true;
                                                        })
                              ? known
                              : nullptr;
    if (byEach && ++byEach->leftMark == 0) {
        std::fill(byEach->leftOn.begin(), byEach->leftOn.end(), 0);
        byEach->leftMark = 1;
    }
    for (Sprite *s = Head(window), *next = nullptr; s; s = next) {
        next = s->next; // the record may return to the pool below
        if (damage && InPieces(s)) {
            if (!atOnce) RestorePieces(window, screen, s, *damage);
        } else if (!module && !Untouched(s) && !Has(s, SPRITE_FROZEN) && HasSaved(s)) {
            if (atOnce)
                UpdateErased(window, s);
            else
                Restore(window, screen, s);
        } else if (byEach && HasSaved(s)) {
            byEach->leftOn[byEach->Slot(s)] = byEach->leftMark;
        }
        Retire(window, s);
    }
    if (space) space->erased = true;
    if (byEach) byEach->erasedByEach = byEach->erased = true;
}

} // namespace

void Sprite_EraseAll(WindowContext* window) { EraseAll(window, false); }

int32_t Sprite_EraseCommitDraw(WindowContext* window) {
    if (!window || !NoOwnerCalls(window)) return 0;
    EraseAll(window, true);
    Sprite_CommitAll(window);
    Sprite_DrawAll(window);
    // A draw that did not run makes the erase's restore all the same.
    if (cSurfaceImplementation* screen = ScreenOf(window)) RestoreListed(window, screen, SpaceOf(window->sprites));
    return 1;
}

void sprites::EraseForRequest(WindowContext* window, const SurfaceRect* area, bool rectangle) {
    cSurfaceImplementation* screen = ScreenOf(window);
    SpriteSpace* space = screen ? SpaceOf(window->sprites) : nullptr;
    if (!space || PixelsHeld(window) || OnDisplayModule(screen)) return;
    if (space->damaged) {
        // Between the passes, with the damage: the area is erased now and
        // drawn by the draw.
        const SurfaceRect whole = ClipOf(screen);
        const SurfaceRect a = area ? *area : whole;
        Guarded(false, [&] {
            EraseAfterTheErase(window, screen, space, std::vector<SurfaceRect>{a});
            space->undrawn.push_back(a);
            return true;
        });
    } else if (space->erasedByEach) {
        Guarded(false, [&] {
            EraseLeftOnScreen(window, screen, space);
            return true;
        });
    } else if (rectangle && area) {
        // Before the erase: it takes the rectangle into its damage.
        Guarded(false, [&] {
            space->requested.push_back(*area);
            return true;
        });
    }
}

void Sprite_HoldPixels(WindowContext* window, int32_t hold) {
    if (!window) return;
    if (hold) {
        window->secondFlags |= WINDOW_PIXELS_HELD;
        return;
    }
    if (!PixelsHeld(window)) return;
    window->secondFlags &= static_cast<uint16_t>(~WINDOW_PIXELS_HELD);
    for (Sprite* s = Head(window); s; s = s->next)
        if (!Has(s, SPRITE_INACTIVE)) s->flags |= SPRITE_CHANGED;
}

void Sprite_NotePainted(WindowContext* window, const SurfaceRect* area) {
    // Every update report comes here: the flags first, the screen only then.
    SpriteSpace* space = window ? SpaceOf(window->sprites) : nullptr;
    if (!space || !space->erased || space->paintedAll) return;
    cSurfaceImplementation* screen = ScreenOf(window);
    if (!screen) return;
    // Painters paint within the screen's clip (a scroll's strips are rebuilt
    // under one, and report the whole window).
    const SurfaceRect clip = ClipOf(screen);
    SurfaceRect a = area ? SurfaceRect{std::min(area->left, area->right), std::min(area->top, area->bottom),
                                       std::max(area->left, area->right), std::max(area->top, area->bottom)}
                         : clip;
    a = {std::max(a.left, clip.left), std::max(a.top, clip.top), std::min(a.right, clip.right),
         std::min(a.bottom, clip.bottom)};
    if (a.left >= a.right || a.top >= a.bottom) return;
    // Many reports are taken as the whole screen.
    constexpr size_t kPaintedAreas = 64;
    if (space->painted.size() == kPaintedAreas) {
        space->paintedAll = true;
        space->painted.clear();
        return;
    }
    space->painted.push_back(a);
}

void Sprite_CommitAll(WindowContext* window) {
    if (!window || !window->sprites) return;
    const bool held = PixelsHeld(window);
    for (Sprite* s = Head(window); s; s = s->next) {
        if (Has(s, SPRITE_CHANGED)) {
            s->current = s->pending;
            if (!Has(s, SPRITE_OWNER_DRAWN)) s->image = s->newImage;
        }
        if (Has(s, SPRITE_REBUILD_TRANSFORMED) && !held) {
            s->flags &= ~uint32_t{SPRITE_REBUILD_TRANSFORMED};
            BuildTransformed(window, s);
        }
    }
}

void Sprite_DrawAll(WindowContext* window) {
    cSurfaceImplementation* screen = ScreenOf(window);
    if (!screen || PixelsHeld(window)) return;
    if (OnDisplayModule(screen)) {
        DrawModule(window, screen);
        return;
    }
    bool listed = false;
    const Region* damage = DamageToDraw(window, screen, InBandsAlike(screen) ? &listed : nullptr);
    if (SpriteSpace* space = SpaceOf(window->sprites)) {
        if (space->erasedByEach) {
            // Sprites shown, made or changed since the erase flag the static
            // ones they meet, as the erase does.
            FlagOverlapsForRedraw(window, screen->width, screen->height);
            Guarded(false, [&] {
                EraseLeftOnScreen(window, screen, space);
                return true;
            });
        }
        space->erasedByEach = space->erased = space->paintedAll = false;
        space->painted.clear();
        space->cleared.clear();
    }
    SpriteSpace* space = SpaceOf(window->sprites);
    if (listed && screen->LockBuffer()) {
        SaveBackgrounds(window, screen, damage);
        DrawInBands(window, screen, damage, space);
        screen->UnlockBuffer();
    } else {
        if (listed) {
            RestoreListed(window, screen, space);
            StoreCopier copier(window, screen);
            for (const SurfaceRect& r : space->toStore) copier.Copy(r, true);
        }
        SaveBackgrounds(window, screen, damage);
        DrawSoftware(window, screen, damage);
    }
    if (space) {
        space->damaged = space->meetsFound = false;
        space->undrawn.clear();
    }
}

namespace {

void Shift(SpriteState& st, int32_t dx, int32_t dy) {
    st.x = WrapAdd(st.x, dx);
    st.y = WrapAdd(st.y, dy);
    st.left = WrapAdd(st.left, dx);
    st.top = WrapAdd(st.top, dy);
    st.right = WrapAdd(st.right, dx);
    st.bottom = WrapAdd(st.bottom, dy);
}

// Sprites that cannot follow the picture: those that keep their background
// themselves, where it does not move with the screen, and those erased by a
// fill, whose erase after the repaint would paint over it.
bool CannotFollow(const Sprite* s) {
    return Has(s, SPRITE_OWNER_SAVES) || s->savedBackground ||
           (Has(s, SPRITE_FILL_ERASE) && !Has(s, SPRITE_INACTIVE));
}

} // namespace

int32_t Sprite_ScrollScreen(WindowContext* window, int32_t dx, int32_t dy, const SurfaceRect* repaint,
                            int32_t repaintCount) {
    cSurfaceImplementation* screen = ScreenOf(window);
    if (!screen || OnDisplayModule(screen) || !window->secondImpl || (window->flags & WINDOW_FLAG_CONTAINMENT) ||
        PixelsHeld(window))
        return 0;
    const int32_t width = screen->width, height = screen->height;
    if (dx <= -width || dx >= width || dy <= -height || dy >= height || window->secondImpl->width < 1 ||
        window->secondImpl->height < 1)
        return 0;
    // Between a draw pass and the next erase only: the screen then shows
    // every sprite where its current state says.
    SpriteSpace* space = Space(window);
    if (!space || space->damaged) return 0;
    for (Sprite* s = Head(window); s; s = s->next)
        if (CannotFollow(s)) return 0;
    // The caller paints the uncovered strips again: the picture may move by
    // where its rows start, with no pixel moved.
    if (!screen->ShiftPicture(dx, dy)) return 0;
    space->storeX = Modulo(int64_t{space->storeX} - dx, window->secondImpl->width);
    space->storeY = Modulo(int64_t{space->storeY} - dy, window->secondImpl->height);
    const SurfaceRect whole{0, 0, width, height};
    const SurfaceRect clip = ClipOf(screen);
    for (Sprite* s = Head(window); s; s = s->next) {
        Shift(s->current, dx, dy);
        Shift(s->pending, dx, dy);
        if (HasSaved(s)) {
            // What leaves the screen is gone.
            SurfaceRect saved{std::max(s->savedLeft + dx, 0), std::max(s->savedTop + dy, 0),
                              std::min(s->savedRight + dx, width), std::min(s->savedBottom + dy, height)};
            // What the picture took out of the clip gets the bare background
            // from the store back: no sprite is drawn outside the clip.
            const SurfaceRect in{std::max(saved.left, clip.left), std::max(saved.top, clip.top),
                                 std::min(saved.right, clip.right), std::min(saved.bottom, clip.bottom)};
            if (saved.left < saved.right && saved.top < saved.bottom &&
                (in.left != saved.left || in.top != saved.top || in.right != saved.right || in.bottom != saved.bottom)) {
                const bool none = in.left >= in.right || in.top >= in.bottom;
                const SurfaceRect outside[4] = {
                    {saved.left, saved.top, saved.right, none ? saved.bottom : in.top},
                    {saved.left, none ? saved.bottom : in.bottom, saved.right, saved.bottom},
                    {saved.left, in.top, none ? saved.left : in.left, none ? in.top : in.bottom},
                    {none ? saved.right : in.right, in.top, saved.right, none ? in.top : in.bottom}};
                screen->ResetClip();
                for (const SurfaceRect& part : outside)
                    if (part.left < part.right && part.top < part.bottom) FromStore(window, screen, part);
                screen->SetClipRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
                saved = in;
            }
            if (saved.left < saved.right && saved.top < saved.bottom) {
                s->savedLeft = saved.left;
                s->savedTop = saved.top;
                s->savedRight = saved.right;
                s->savedBottom = saved.bottom;
            } else {
                ForgetSaved(s);
            }
        }
        SpacePlace(window, s);
    }
    // Redrawn whole: what the caller paints over, and what comes onto the
    // screen without having been drawn.
    for (Sprite* s = Head(window); s; s = s->next) {
        if (Has(s, SPRITE_INACTIVE)) continue;
        const SurfaceRect area = DrawnArea(s, false);
        bool redraw = !HasSaved(s) && !Has(s, SPRITE_NEVER_ERASED) && Meets(area, whole);
        // What the picture brought into the clip from outside it was not drawn.
        const SurfaceRect in{std::max(area.left, clip.left), std::max(area.top, clip.top),
                             std::min(area.right, clip.right), std::min(area.bottom, clip.bottom)};
        if (!redraw && !Has(s, SPRITE_NEVER_ERASED) && in.left < in.right && in.top < in.bottom)
            redraw = in.left < clip.left + dx || in.top < clip.top + dy || in.right > clip.right + dx ||
                     in.bottom > clip.bottom + dy;
        // The filtered pass draws the pixels along a cut from their
        // neighbours: a filtered sprite the clip cuts, before the move or
        // after it, is drawn again as cut now.
        if (!redraw && (s->inkWord & DRAW_IMAGE_FILTERED) && in.left < in.right && in.top < in.bottom) {
            const bool cutNow = in.left != area.left || in.top != area.top || in.right != area.right ||
                                in.bottom != area.bottom;
            const bool cutBefore = area.left - dx < clip.left || area.top - dy < clip.top ||
                                   area.right - dx > clip.right || area.bottom - dy > clip.bottom;
            redraw = cutNow || cutBefore;
        }
        for (int32_t i = 0; !redraw && repaint && i < repaintCount; ++i) redraw = Meets(area, repaint[i]);
        if (!redraw) continue;
        s->flags |= SPRITE_CHANGED;
        if (!Has(s, SPRITE_NO_OVERLAPS)) PropagateRedraw(s);
    }
    Window_AddUpdateRect(window, &whole);
    return 1;
}

// The painters' redraw requests: the flags, then the erase they need.
void Sprite_ChangeState(WindowContext* window, const int32_t corners[4]) {
    if (!window || !corners) return;
    const SurfaceRect area{std::min(corners[0], corners[2]), std::min(corners[1], corners[3]),
                           std::max(corners[0], corners[2]), std::max(corners[1], corners[3])};
    for (Sprite* s = Head(window); s; s = s->next) {
        if (!Has(s, SPRITE_STATIC) || Has(s, kNoRedraw)) continue;
        if (!Meets(CoveredNow(s), area) && !Meets(CoveredNew(s), area)) continue;
        s->flags |= SPRITE_REDRAW;
        PropagateRedraw(s);
    }
    EraseForRequest(window, &area, true);
}

void Sprite_ChangeState(WindowContext* window, Sprite* sprite, int32_t code) {
    if (!window) return;
    if (code == SPRITE_STATE_REDRAW_RECT) {
        // The caller's rectangle travels in the sprite argument.
        Sprite_ChangeState(window, reinterpret_cast<const int32_t*>(sprite));
        return;
    }
    if (sprite) {
        switch (code) {
        case SPRITE_STATE_MAKE_STATIC: sprite->flags |= SPRITE_STATIC; [[fallthrough]];
        case SPRITE_STATE_REDRAW: {
            sprite->flags |= SPRITE_CHANGED;
            if (!Has(sprite, SPRITE_NO_OVERLAPS)) PropagateRedraw(sprite);
            const SurfaceRect area = HasSaved(sprite) ? Union(CoveredNow(sprite), SavedArea(sprite)) : CoveredNow(sprite);
            EraseForRequest(window, &area, false);
            break;
        }
        case SPRITE_STATE_NOT_STATIC: sprite->flags &= ~uint32_t{SPRITE_STATIC}; break;
        case SPRITE_STATE_UNFREEZE: sprite->flags &= ~uint32_t{SPRITE_FROZEN}; break;
        case SPRITE_STATE_FREEZE: sprite->flags |= SPRITE_FROZEN; break;
        default: break;
        }
        return;
    }
    for (Sprite* s = Head(window); s; s = s->next) {
        switch (code) {
        case SPRITE_STATE_MAKE_STATIC: s->flags |= SPRITE_STATIC; [[fallthrough]];
        case SPRITE_STATE_REDRAW:
            if (!Has(s, SPRITE_INACTIVE)) s->flags |= SPRITE_CHANGED;
            break;
        case SPRITE_STATE_UNFREEZE: s->flags &= ~uint32_t{SPRITE_FROZEN}; break;
        case SPRITE_STATE_FREEZE: s->flags |= SPRITE_FROZEN; break;
        case SPRITE_STATE_REDRAW_UPPER:
            if (!Has(s, SPRITE_INACTIVE | SPRITE_LOWER_HALF)) s->flags |= SPRITE_CHANGED;
            break;
        default: s->flags &= ~uint32_t{SPRITE_STATIC}; break;
        }
    }
    if (code == SPRITE_STATE_MAKE_STATIC || code == SPRITE_STATE_REDRAW || code == SPRITE_STATE_REDRAW_UPPER)
        EraseForRequest(window, nullptr, false);
}

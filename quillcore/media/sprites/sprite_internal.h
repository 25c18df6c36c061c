// What the sprite files share: the pool, the list walks, rectangles, the
// overlap lists and the redraw propagation.
#pragma once

#include <cstdint>

#include "quillcore/core/windows/window.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/sprites/sprite.h"

namespace sprites {

inline SpriteManager* Manager(WindowContext* window) { return window ? window->sprites : nullptr; }
inline Sprite* Head(WindowContext* window) {
    SpriteManager* m = Manager(window);
    return m ? m->displayHead : nullptr;
}

inline uint16_t LayerKey(int32_t layer, bool lowerHalf) {
    return static_cast<uint16_t>(layer * 2 + (lowerHalf ? 0 : 1));
}

// Rectangles with right and bottom exclusive.
inline bool Meets(const SurfaceRect& a, const SurfaceRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline SurfaceRect CurrentRect(const Sprite* s) {
    return {s->current.left, s->current.top, s->current.right, s->current.bottom};
}
inline SurfaceRect NewRect(const Sprite* s) {
    return {s->pending.left, s->pending.top, s->pending.right, s->pending.bottom};
}
SurfaceRect Union(const SurfaceRect& a, const SurfaceRect& b);

// A size or hot spot at a scale (truncated), as a sprite's box is made.
int32_t Scaled(int32_t value, float scale);
// A scaled box of `width` x `height` about its hot spot, turned by `angle`:
// the four change to the turned box's size and hot spot.
void TurnBox(int32_t* width, int32_t* height, int32_t* hotX, int32_t* hotY, float angle);

// Sprites a redraw flag need not reach: already redrawn, leaving or frozen.
constexpr uint32_t kNoRedraw =
    SPRITE_INACTIVE_AFTER_ERASE | SPRITE_CHANGED | SPRITE_INACTIVE | SPRITE_FROZEN | SPRITE_REDRAW;
inline bool Has(const Sprite* s, uint32_t bits) { return (s->flags & bits) != 0; }
inline bool HasSaved(const Sprite* s) { return !(s->savedLeft == -1 && s->savedTop == -1); }
inline void ForgetSaved(Sprite* s) { s->savedLeft = s->savedTop = s->savedRight = s->savedBottom = -1; }
inline SurfaceRect SavedArea(const Sprite* s) { return {s->savedLeft, s->savedTop, s->savedRight, s->savedBottom}; }
// Static, unchanged, not flagged for redraw and not leaving at the next
// erase: left alone by the passes.
inline bool Untouched(const Sprite* s) {
    return (s->flags & (SPRITE_STATIC | SPRITE_CHANGED | SPRITE_REDRAW | SPRITE_INACTIVE_AFTER_ERASE |
                        SPRITE_DELETE_AT_ERASE)) == SPRITE_STATIC;
}
// What a sprite covers on the screen with the rectangle: the rectangle, and
// one pixel around it for the filtered pass, which saves, erases and draws
// that margin too. The overlap lists, the redraw flags and the redraw
// rectangles go by it.
inline SurfaceRect Covered(const Sprite* s, const SurfaceRect& r) {
    if (!(s->inkWord & DRAW_IMAGE_FILTERED)) return r;
    return {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
}
inline SurfaceRect CoveredNow(const Sprite* s) { return Covered(s, CurrentRect(s)); }
inline SurfaceRect CoveredNew(const Sprite* s) { return Covered(s, NewRect(s)); }
inline bool Transformed(const SpriteState& state) {
    return state.scaleX != 1.0f || state.scaleY != 1.0f || state.angle != 0.0f;
}

// Deletes a surface held by a sprite and clears the pointer.
void DropSurface(cSurfaceImplementation*& surface);

// --- pool and list (sprite_list.cpp) ---

// A zeroed record appended at the display list's tail; null when the pool is
// full.
Sprite* PoolAlloc(SpriteManager* manager);
// Unlinks a record of the display list and returns it to the pool.
void PoolFree(SpriteManager* manager, Sprite* sprite);
// Moves a record toward the head while its predecessor has a larger key, or
// an equal key and a larger z-order.
void SortIntoPlace(SpriteManager* manager, Sprite* sprite);

// --- overlaps and redraw (sprite_ops.cpp) ---

// Rebuilds the sprite's overlap list against the union of its rectangles.
void UpdateOverlaps(WindowContext* window, Sprite* sprite);
// Whether UpdateOverlaps takes its plain form, the members tagged in their
// flags and each sprite met read as it is found (off; the tests hold the
// two forms against each other).
inline bool plainOverlaps = false;
// Flags with SPRITE_REDRAW every static sprite reachable through the overlap
// lists that is not changed, inactive, frozen, flagged or pending inactive.
void PropagateRedraw(Sprite* sprite);
// Takes the sprite out of every overlap list and empties its own.
void DetachOverlaps(Sprite* sprite);
// A painter's redraw request, once the flags are set: between an erase and
// the draw it is carried out at once (the area, or null for every sprite's
// place): what it flagged goes off the screen before the painter paints, so
// that the draw draws it over the paint and the store takes the paint alone.
// Before the erase a redraw rectangle is kept for the erase, which takes it
// into its damage (sprite_passes.cpp).
void EraseForRequest(WindowContext* window, const SurfaceRect* area, bool rectangle);
// Carries out a deletion: surfaces, the owner's notice, overlaps, the record.
void Destroy(WindowContext* window, Sprite* sprite);
// Builds (or drops) the transformed image from the new state.
void BuildTransformed(WindowContext* window, Sprite* sprite);

} // namespace sprites

// Creating, changing and deleting sprites; the overlap lists and the redraw
// propagation; the transformed image built at commit.
#include <cmath>
#include <memory>
#include <vector>

#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/sprites/sprite_internal.h"
#include "quillcore/media/sprites/sprite_space.h"

namespace sprites {

namespace {

// Keeps each sprite's pending state and what depends on it. A change is written to pending, its
// rectangle is worked out there, and Changed then refiles the sprite, refreshes the overlap lists
// and flags static sprites reachable through them for redraw. The current state keeps describing
// the shown picture until the commit copies pending over it, and BuildTransformed reads current,
// so it has to run after that copy. Overlap lists are symmetric: a sprite must leave its
// neighbours' lists before its record returns to the pool.
ImageEntry* Image(WindowContext* window, uintptr_t handle) {
    if (!window || !window->app) return nullptr;
    return Bank_PeekImage(window->app, static_cast<uint32_t>(handle));
}

// The new state takes the image's hot spot (unless ignored) and size.
void TakeImageShape(WindowContext* window, Sprite* s, uint32_t image) {
    ImageEntry* entry = Image(window, image);
    const bool hot = entry && !Has(s, SPRITE_NO_HOT_SPOT);
    s->pending.hotX = hot ? entry->hotX : 0;
    s->pending.hotY = hot ? entry->hotY : 0;
    // Without an image entry the box is 1 by 1 with its hot spot at the corner, so the size is
    // never left over from the image before.
    s->pending.width = entry ? entry->width : 1;
    s->pending.height = entry ? entry->height : 1;
}

// The new rectangle from the new state's position, hot spot, size, scales
// and angle. Positions reach every 32-bit value: the sums wrap.
void ComputeNewRect(Sprite* s) {
    SpriteState& st = s->pending;
    // The hot spot is scaled along with the size, so it stays on the position: x 100, hotX 10,
    // width 40 and scaleX 2 at angle 0 give hx 20 and w 80, hence left 80 and right 160.
    int32_t hx = Scaled(st.hotX, st.scaleX), w = Scaled(st.width, st.scaleX);
    int32_t hy = Scaled(st.hotY, st.scaleY), h = Scaled(st.height, st.scaleY);
    TurnBox(&w, &h, &hx, &hy, st.angle);
    st.left = WrapSub(st.x, hx);
    st.top = WrapSub(st.y, hy);
    st.right = WrapAdd(st.left, w);
    st.bottom = WrapAdd(st.top, h);
}

// The test is written as >= 0 so that a NaN, which fails every comparison, becomes 0 just as a
// negative scale does.
float NonNegative(float scale) { return scale >= 0.0f ? scale : 0.0f; }

// Brings an angle into the range from 0 up to but not including 360: 725 becomes 5, and -90 stays
// -90 after fmod and becomes 270. Infinities and NaN become 0.
float ReduceAngle(float angle) {
    if (!std::isfinite(angle)) return 0.0f;
    float reduced = std::fmod(angle, 360.0f);
    if (reduced < 0) reduced += 360.0f;
    // Adding 360 to a tiny negative remainder can round to exactly 360, which would miss the
    // comparisons with angle 0.
    return reduced >= 360.0f ? 0.0f : reduced;
}

// Keeps a quality bit only where it has something to act on. Resampling at scales 1 and 1, or
// antialiasing at angle 0, yields no bit, so asking for either on an untransformed sprite does not
// look like a change to the callers that compare bits.
uint32_t TransformBits(float scaleX, float scaleY, bool resample, float angle, bool antialias) {
    uint32_t bits = 0;
    if (resample && (scaleX != 1.0f || scaleY != 1.0f)) bits |= SPRITE_RESAMPLE;
    if (antialias && angle != 0.0f) bits |= SPRITE_ANTIALIAS;
    return bits;
}

// The overlap lists and the redraw after a change of what is shown, unless
// the sprite keeps no overlap lists; no redraw while any of quiet is set.
void Changed(WindowContext* window, Sprite* s, uint32_t quiet) {
    s->flags |= SPRITE_CHANGED;
    // Comes before the early return, so a sprite without overlap lists is refiled as well.
    SpacePlace(window, s);
    if (Has(s, SPRITE_NO_OVERLAPS)) return;
    UpdateOverlaps(window, s);
    // The walk starts from the refreshed list, which takes in the sprites met at the shown place
    // as well as at the new one.
    if (!Has(s, quiet)) PropagateRedraw(s);
}

// What creation does once the record is filled.
Sprite* Place(WindowContext* window, Sprite* s, int32_t layer, int32_t zOrder) {
    s->layerKey = LayerKey(layer, Has(s, SPRITE_LOWER_HALF));
    s->zOrder = zOrder;
    // A new sprite has no earlier picture, so both states start out equal and the overlap search
    // sees a single place.
    s->current = s->pending;
    ForgetSaved(s);
    s->inkWord = DRAW_IMAGE_TRANSPARENT;
    SortIntoPlace(window->sprites, s);
    SpacePlace(window, s);
    // With this flag set the sprite gets no overlap lists, and BuildTransformed, which tests the
    // same flag, makes no image for it.
    if (window->modeWord & SCREEN_MODE_DISPLAY_MODULE) s->flags |= SPRITE_NO_OVERLAPS;
    if (!Has(s, SPRITE_NO_OVERLAPS)) {
        UpdateOverlaps(window, s);
        if (Has(s, SPRITE_STATIC) && !Has(s, SPRITE_INACTIVE)) PropagateRedraw(s);
    }
    return s;
}

// Gives the value stored for erasing. A sprite that erases by fill stores the palette index found
// for the colour; when the search answers -1, or the sprite does not erase by fill, the colour
// itself is stored.
uint32_t FillValue(WindowContext* window, uint32_t flags, uint32_t colour) {
    if (!(flags & SPRITE_FILL_ERASE)) return colour;
    const int index = App_FindColorIndex(window->app, window->modeWord, colour);
    return index == -1 ? colour : static_cast<uint32_t>(index);
}

void InitState(SpriteState& st, int32_t x, int32_t y) {
    st.x = x;
    st.y = y;
    st.scaleX = st.scaleY = 1.0f;
    st.angle = 0.0f;
}

} // namespace

// Multiplies in double, which holds every 32-bit integer exactly where float does not, then
// truncates: 5 at scale 1.5 is 7.5 and gives 7.
int32_t Scaled(int32_t value, float scale) {
    return scale == 1.0f ? value : TruncateToInt32(static_cast<double>(value) * scale);
}

// Passes a box with its corner at 0, 0, so the far corner that comes back is read as the new width
// and height. At angle 0 nothing is touched and the sizes stay exact.
void TurnBox(int32_t* width, int32_t* height, int32_t* hotX, int32_t* hotY, float angle) {
    if (angle == 0.0f) return;
    int32_t rect[4] = {0, 0, *width, *height};
    int32_t hot[2] = {*hotX, *hotY};
    GetRotatedBounds(rect, hot, nullptr, angle);
    *width = rect[2];
    *height = rect[3];
    *hotX = hot[0];
    *hotY = hot[1];
}

// Nulls the caller's own pointer, so a second drop does nothing and the field can be tested
// afterwards to see whether a surface exists.
void DropSurface(cSurfaceImplementation*& surface) {
    delete surface;
    surface = nullptr;
}

namespace {

// Whether the list's new member o meets the area by either rectangle;
// sprites without overlap lists stay out of every list.
bool Joins(const Sprite* s, const Sprite* o, const SurfaceRect& area) {
    // The searched area includes the sprite's own rectangles, so without the first test it would
    // be paired with itself.
    if (o == s || Has(o, SPRITE_NO_OVERLAPS)) return false;
    return Meets(CoveredNow(o), area) || Meets(CoveredNew(o), area);
}

// Adds each sprite to the other's list. There is no test for an existing entry here, so the caller
// must know that the two are not paired yet.
void Pair(Sprite* s, Sprite* o) {
    PtrArray_Add(&s->overlaps, reinterpret_cast<intptr_t>(o));
    PtrArray_Add(&o->overlaps, reinterpret_cast<intptr_t>(s));
}

// Takes the list's member at i out of it, and the sprite out of the member's.
void Unpair(Sprite* s, int32_t i) {
    // The neighbour is read before the removal, since entry i no longer holds it afterwards.
    auto* o = reinterpret_cast<Sprite*>(s->overlaps.entries[i]);
    PtrArray_RemoveRange(&s->overlaps, i, 1);
    const int32_t back = PtrArray_FindValue(&o->overlaps, reinterpret_cast<intptr_t>(s));
    if (back >= 0) PtrArray_RemoveRange(&o->overlaps, back, 1);
}

// The plain form: the members tagged in their flags, the sprites met found
// through the grid (or the display list without one), the tags of those
// found again cleared, and the members still tagged dropped.
void UpdateOverlapsPlain(WindowContext* window, Sprite* s, const SurfaceRect& area) {
    PtrArray& list = s->overlaps;
    for (int32_t i = 0; i < list.count; ++i) reinterpret_cast<Sprite*>(list.entries[i])->flags |= SPRITE_OVERLAP_TAG;
    auto visit = [&](Sprite* o) {
        if (!Joins(s, o, area)) return;
        if (Has(o, SPRITE_OVERLAP_TAG))
            o->flags &= ~uint32_t{SPRITE_OVERLAP_TAG};
        else // every member was tagged: an untagged sprite is new to the list
            Pair(s, o);
    };
    // Either walk must bring each sprite once: a member met a second time would have lost its tag
    // already and be paired again.
    if (const SpriteSpace* space = Space(window))
        space->ForEachNear(area, visit);
    else
        for (Sprite* o = Head(window); o; o = o->next) visit(o);
    // Goes backwards because Unpair removes entry i, and the entries still to be visited lie below
    // it. Sprites paired just now carry no tag and stay.
    for (int32_t i = list.count - 1; i >= 0; --i) {
        auto* o = reinterpret_cast<Sprite*>(list.entries[i]);
        if (!Has(o, SPRITE_OVERLAP_TAG)) continue;
        o->flags &= ~uint32_t{SPRITE_OVERLAP_TAG};
        Unpair(s, i);
    }
}

} // namespace

void UpdateOverlaps(WindowContext* window, Sprite* s) {
    // Both the shown and the pending place count, so a sprite moving away stays paired with those
    // it is about to uncover, and they can still be flagged for redraw.
    const SurfaceRect area = Union(CoveredNow(s), CoveredNew(s));
    SpriteSpace* space = Space(window);
    if (!space || plainOverlaps) {
        UpdateOverlapsPlain(window, s, area);
        return;
    }
    // The same lists in the same order as the plain form, with the members
    // marked by slot in place of their flags, and the sprites met gathered
    // first and their records asked for ahead: the records lie apart, and a
    // search that read each in turn would wait on every one.
    const uint32_t member = NextMarks(space->listed, space->listMark), found = member + 1;
    // Holds one mark for each record slot: member for a sprite in the list before this call, found
    // for one met again. Marks from earlier calls must equal neither, which is why the array is
    // not cleared here.
    uint32_t* listed = space->listed.data();
    PtrArray& list = s->overlaps;
    for (int32_t i = 0; i < list.count; ++i) listed[space->Slot(reinterpret_cast<Sprite*>(list.entries[i]))] = member;
    space->GatherNear(area);
    // Taken after GatherNear has filled the array, as a pointer from before could be stale if it
    // grew.
    const uint32_t* near = space->near.data();
    const size_t count = space->nearCount;
    for (size_t i = 0; i < count; ++i) {
        const Sprite* o = space->records + near[i];
        __builtin_prefetch(&o->flags);
        __builtin_prefetch(&o->current.left);
        __builtin_prefetch(&o->pending.left);
        __builtin_prefetch(&o->inkWord);
    }
    for (size_t i = 0; i < count; ++i) {
        Sprite* o = space->records + near[i];
        if (!Joins(s, o, area)) continue;
        if (listed[near[i]] == member)
            listed[near[i]] = found;
        else
            Pair(s, o);
    }
    // A slot still marked member was listed but not met, so it is dropped. Sprites paired in the
    // loop above were never given that mark.
    for (int32_t i = list.count - 1; i >= 0; --i)
        if (listed[space->Slot(reinterpret_cast<Sprite*>(list.entries[i]))] == member) Unpair(s, i);
}

namespace {

// Flags the sprite for redraw and everything reachable from it. The walk
// goes breadth first (the flags it leaves do not depend on the order), so
// that the lists of the sprites queued next are asked for ahead: the records
// lie apart, and a walk that met each in turn would wait on every one.
void FlagFrom(Sprite* first) {
    // Kept from call to call: a frame moving many sprites calls this for each.
    static thread_local std::vector<Sprite*> queue;
    constexpr size_t kAhead = 4;
    // Drops what the last walk left but keeps the queue's memory. The queue is shared by all calls
    // on a thread, so the walk must not be entered again while it runs.
    queue.assign(1, first);
    // Walks by index because push_back below may move the queue's storage, which would invalidate
    // iterators.
    for (size_t next = 0; next < queue.size(); ++next) {
        Sprite* s = queue[next];
        // Two steps ahead: the list of the sprite walked 2 x kAhead on, and
        // the flags of the sprites listed by the one kAhead on.
        if (next + 2 * kAhead < queue.size()) __builtin_prefetch(queue[next + 2 * kAhead]->overlaps.entries);
        if (next + kAhead < queue.size()) {
            const PtrArray& ahead = queue[next + kAhead]->overlaps;
            for (int32_t i = 0; i < ahead.count; ++i)
                __builtin_prefetch(&reinterpret_cast<const Sprite*>(ahead.entries[i])->flags);
        }
        for (int32_t i = 0; i < s->overlaps.count; ++i) {
            auto* o = reinterpret_cast<Sprite*>(s->overlaps.entries[i]);
            // Sprites that are not static are neither flagged nor walked through. The lists are
            // symmetric, so a flagged sprite is met again from its neighbours; the walk ends only
            // because kNoRedraw then passes over it.
            if (!Has(o, SPRITE_STATIC) || Has(o, kNoRedraw)) continue;
            o->flags |= SPRITE_REDRAW;
            __builtin_prefetch(&o->overlaps);
            queue.push_back(o);
        }
    }
}

} // namespace

// If A overlaps B and B overlaps C, a call for A flags static B and then static C, although A and
// C never meet. A itself is queued without the flag and receives it only if it is static and a
// flagged neighbour leads back to it.
void PropagateRedraw(Sprite* s) {
    if (s && s->overlaps.count) FlagFrom(s);
}

// Leaves the sprite's own list whole while reading it and clears it at the end, so the forward
// loop skips nothing. Afterwards no neighbour found in that list points back at this record.
void DetachOverlaps(Sprite* s) {
    for (int32_t i = 0; i < s->overlaps.count; ++i) {
        auto* o = reinterpret_cast<Sprite*>(s->overlaps.entries[i]);
        const int32_t back = PtrArray_FindValue(&o->overlaps, reinterpret_cast<intptr_t>(s));
        if (back >= 0) PtrArray_RemoveRange(&o->overlaps, back, 1);
    }
    PtrArray_Clear(&s->overlaps);
}

void Destroy(WindowContext* window, Sprite* s) {
    DropSurface(s->savedBackground);
    if (Has(s, SPRITE_OWNER_DRAWN)) {
        SpriteDrawCallback callback = s->image.callback;
        // Both fields are cleared before the call, so during it the sprite no longer names a
        // callback. Its overlap list and its place in the space are still there at that moment.
        s->image.callback = nullptr;
        s->newImage.callback = nullptr;
        if (callback) callback(s, SPRITE_CALLBACK_DELETED, 0);
    }
    DetachOverlaps(s);
    DropSurface(s->transformed);
    SpaceRemove(window, s);
    // Comes last, because every step above still reads the record.
    PoolFree(Manager(window), s);
}

void BuildTransformed(WindowContext* window, Sprite* s) {
    if (Has(s, SPRITE_OWNER_DRAWN | SPRITE_NO_OVERLAPS)) return;
    const SpriteState& st = s->current;
    ImageEntry* entry = Image(window, s->image.handle);
    // A sprite that is not transformed needs no picture of its own, since it is drawn from the
    // bank's image.
    if (!Transformed(st) || !entry) {
        DropSurface(s->transformed);
        return;
    }
    // The size comes from the committed rectangle, so the surface matches the box in which the
    // sprite is drawn.
    const int32_t width = WrapSub(st.right, st.left), height = WrapSub(st.bottom, st.top);
    cSurfaceHandle* prototype = window->app->screenPrototype;
    if (width < 1 || height < 1 || !prototype) {
        DropSurface(s->transformed);
        return;
    }
    if (s->transformed && (s->transformed->width != width || s->transformed->height != height))
        DropSurface(s->transformed);
    if (!s->transformed) s->transformed = prototype->implementation->NewInstance(width, height);
    cSurfaceImplementation* target = s->transformed;
    if (!target) return;
    cSurfaceHandle source;
    if (!Bank_MakeReadSurface(window->app, static_cast<uint32_t>(s->image.handle), &source, 1)) {
        DropSurface(s->transformed);
        return;
    }
    cSurfaceImplementation* image = source.implementation;
    const uint32_t key = entry->transparentColour;
    target->SetTransparentColor(key);
    const uint32_t resample = Has(s, SPRITE_RESAMPLE) ? STRETCH_FLAG_SMOOTH : 0;
    const uint32_t stretchFlags = (resample && (s->inkWord & DRAW_IMAGE_TRANSPARENT))
                                      ? STRETCH_FLAG_SMOOTH | STRETCH_FLAG_SMOOTH_HOLES | STRETCH_FLAG_ALPHA
                                      : STRETCH_FLAG_ALPHA | resample;
    if (st.angle == 0.0f) {
        image->StretchBlit(target, 0, 0, width, height, 0, 0, entry->width, entry->height, 0, 0, 0, stretchFlags);
        return;
    }
    // A turned image leaves the corners of its bounding box uncovered, so the box is first filled
    // with the transparent colour. The plain stretch above is given the whole box and skips this.
    target->FillRect(0, 0, width, height, key);
    std::unique_ptr<cSurfaceImplementation> scaled;
    cSurfaceImplementation* turned = image;
    // Scales first and turns second, the order in which ComputeNewRect works out the box. With
    // different scales for the two axes, turning first would give another shape.
    if (st.scaleX != 1.0f || st.scaleY != 1.0f) {
        const int32_t sw = Scaled(entry->width, st.scaleX), sh = Scaled(entry->height, st.scaleY);
        // Truncation can leave no column or row: a width of 3 at scale 0.25 gives 0. The target
        // then holds nothing but the transparent colour.
        if (sw < 1 || sh < 1) return;
        scaled.reset(prototype->implementation->NewInstance(sw, sh));
        if (!scaled) return;
        scaled->SetTransparentColor(key);
        image->StretchBlit(scaled.get(), 0, 0, sw, sh, 0, 0, entry->width, entry->height, 0, 0, 0, stretchFlags);
        turned = scaled.get();
    }
    // Exact comparison is enough here: ReduceAngle yields exactly 90 for 90 or 450, and 270 for
    // -90. An angle of 180 goes through RotateAngle.
    if (st.angle == 90.0f || st.angle == 270.0f)
        turned->RotateQuarter(target, st.angle == 270.0f);
    else
        turned->RotateAngle(target, st.angle, Has(s, SPRITE_ANTIALIAS), key, 1);
}

} // namespace sprites

using namespace sprites;

// ---------------------------------------------------------------------------
// Creation and deletion

Sprite* Sprite_Create(WindowContext* window, int32_t x, int32_t y, uint32_t image, int32_t layer, int32_t zOrder,
                      uint32_t fillColour, uint32_t flags, uintptr_t userData) {
    Sprite* s = PoolAlloc(Manager(window));
    if (!s) return nullptr;
    // The owner bits are stripped because this sprite's image field holds a handle, which code
    // testing SPRITE_OWNER_DRAWN would call as a function. SPRITE_CHANGED makes the first commit
    // and draw take the sprite up.
    s->flags = (flags & ~uint32_t{SPRITE_REBUILD_TRANSFORMED | SPRITE_DELETE_AT_ERASE | SPRITE_REDRAW |
                                   SPRITE_OWNER_DRAWN | SPRITE_OWNER_SAVES | SPRITE_ANTIALIAS}) |
               SPRITE_CHANGED;
    s->userData = userData;
    s->fillColour = FillValue(window, s->flags, fillColour);
    s->image.handle = s->newImage.handle = image;
    InitState(s->pending, x, y);
    // Needs the flags set above, as SPRITE_NO_HOT_SPOT decides the hot spot, and must precede
    // ComputeNewRect, which reads the size and hot spot stored here.
    TakeImageShape(window, s, image);
    ComputeNewRect(s);
    return Place(window, s, layer, zOrder);
}

Sprite* Sprite_CreateOwnerDraw(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t layer,
                               int32_t zOrder, uint32_t fillColour, uint32_t flags, uintptr_t userData,
                               SpriteDrawCallback callback) {
    Sprite* s = PoolAlloc(Manager(window));
    if (!s) return nullptr;
    // SPRITE_OWNER_SAVES survives here, unlike in Sprite_Create, since there is a callback to
    // answer for the background.
    s->flags = (flags & ~uint32_t{SPRITE_REBUILD_TRANSFORMED | SPRITE_DELETE_AT_ERASE | SPRITE_REDRAW |
                                   SPRITE_ANTIALIAS}) |
               SPRITE_OWNER_DRAWN | SPRITE_CHANGED;
    s->userData = userData;
    s->fillColour = FillValue(window, s->flags, fillColour);
    s->image.callback = s->newImage.callback = callback;
    InitState(s->pending, x1, y1);
    s->pending.width = WrapSub(x2, x1);
    s->pending.height = WrapSub(y2, y1);
    ComputeNewRect(s);
    return Place(window, s, layer, zOrder);
}

void Sprite_Delete(WindowContext* window, Sprite* sprite) {
    // A record whose listState does not place it in the display list is left alone, as Destroy
    // would hand it back to the pool.
    if (!Manager(window) || !sprite || sprite->listState != SPRITE_LIST_DISPLAY) return;
    Destroy(window, sprite);
}

void Sprite_DeleteDeferred(WindowContext* window, Sprite* sprite) {
    if (!sprite) return;
    // The record stays valid until an erase pass destroys it, but the sprite stops colliding at
    // once.
    sprite->flags = (sprite->flags & ~uint32_t{SPRITE_COLLIDES}) | SPRITE_DELETE_AT_ERASE | SPRITE_CHANGED;
    if (Has(sprite, SPRITE_STATIC) && !Has(sprite, SPRITE_INACTIVE)) {
        // The static bit goes before the walk, so a neighbour that leads back here does not flag
        // the departing sprite for redraw.
        sprite->flags &= ~uint32_t{SPRITE_STATIC | SPRITE_COLLIDES};
        if (window && !Has(sprite, SPRITE_NO_OVERLAPS)) PropagateRedraw(sprite);
    }
}

void Sprite_DeleteAll(WindowContext* window) {
    SpriteManager* m = Manager(window);
    if (!m) return;
    while (m->displayHead) Destroy(window, m->displayHead);
    // Runs once no sprite is left, since each Destroy still takes its sprite out of the space. The
    // loop above ends because Destroy unlinks the head it is given.
    SpaceFree(m);
}

void DeleteObjectPtr(cSurfaceImplementation** object) {
    if (object) DropSurface(*object);
}

// ---------------------------------------------------------------------------
// Changes

namespace {

// Position and image of the new state; force makes the change count even
// when they are the same (the transformation changed).
Sprite* MoveTo(WindowContext* window, Sprite* s, int32_t x, int32_t y, uint32_t image, bool force) {
    // An owner-drawn sprite's image field holds its callback: it only moves.
    const bool newImage = !Has(s, SPRITE_OWNER_DRAWN) && image != s->newImage.handle;
    // Leaves the sprite without SPRITE_CHANGED, so setting the same position and image every frame
    // causes no redraw.
    if (!force && !newImage && x == s->pending.x && y == s->pending.y) return s;
    if (newImage) {
        s->newImage.handle = image;
        TakeImageShape(window, s, image);
        // Only a transformed sprite owns a picture made from the old image. It is dropped now and
        // made again at the commit.
        if (Transformed(s->pending)) {
            DropSurface(s->transformed);
            s->flags |= SPRITE_REBUILD_TRANSFORMED;
        }
    }
    s->pending.x = x;
    s->pending.y = y;
    ComputeNewRect(s);
    Changed(window, s, SPRITE_INACTIVE);
    return s;
}

// The new scales and angle, with the transformed image to rebuild; quiet
// bits stop the redraw.
void Transform(WindowContext* window, Sprite* s, float scaleX, float scaleY, float angle, uint32_t bits) {
    s->pending.scaleX = scaleX;
    s->pending.scaleY = scaleY;
    s->pending.angle = angle;
    // Old quality bits are removed before the new ones go in. The picture is only marked for
    // rebuilding, because BuildTransformed reads the current state, which takes these values at
    // the commit.
    s->flags = (s->flags & ~uint32_t{SPRITE_RESAMPLE | SPRITE_ANTIALIAS}) | bits | SPRITE_REBUILD_TRANSFORMED;
    DropSurface(s->transformed);
    ComputeNewRect(s);
    Changed(window, s, SPRITE_NO_OVERLAPS | SPRITE_INACTIVE);
}

void StaticChanged(WindowContext* window, Sprite* s) {
    if (!Has(s, SPRITE_STATIC)) return;
    s->flags |= SPRITE_CHANGED;
    if (window && !Has(s, SPRITE_NO_OVERLAPS)) PropagateRedraw(s);
}

} // namespace

Sprite* Sprite_SetImage(WindowContext* window, Sprite* sprite, int32_t x, int32_t y, uint32_t image) {
    if (!window || !sprite) return sprite;
    return MoveTo(window, sprite, x, y, image, false);
}

Sprite* Sprite_SetImageTransformed(WindowContext* window, Sprite* sprite, int32_t x, int32_t y, uint32_t image,
                                   float scaleX, float scaleY, int32_t resample, float angle, int32_t antialias) {
    if (!window || !sprite) return sprite;
    scaleX = NonNegative(scaleX);
    scaleY = NonNegative(scaleY);
    // Normalised before the comparison below, so 360 matches a stored 0 and -90 a stored 270
    // instead of counting as changes.
    angle = ReduceAngle(angle);
    const uint32_t bits = TransformBits(scaleX, scaleY, resample != 0, angle, antialias != 0);
    SpriteState& st = sprite->pending;
    const bool transformChanged = scaleX != st.scaleX || scaleY != st.scaleY || angle != st.angle ||
                                  bits != (sprite->flags & (SPRITE_RESAMPLE | SPRITE_ANTIALIAS));
    const bool imageChanged = !Has(sprite, SPRITE_OWNER_DRAWN) && image != sprite->newImage.handle;
    // Transformed still sees the old scales and angle here, as the new ones are stored further
    // down; MoveTo repeats the test with the new ones.
    if (transformChanged || (imageChanged && Transformed(st))) {
        DropSurface(sprite->transformed);
        sprite->flags |= SPRITE_REBUILD_TRANSFORMED;
    }
    st.scaleX = scaleX;
    st.scaleY = scaleY;
    st.angle = angle;
    sprite->flags = (sprite->flags & ~uint32_t{SPRITE_RESAMPLE | SPRITE_ANTIALIAS}) | bits;
    // The new scales and angle are already stored, so with an unchanged position and image MoveTo
    // would return before recomputing the rectangle unless it is forced.
    return MoveTo(window, sprite, x, y, image, transformChanged);
}

Sprite* Sprite_SetRect(WindowContext* window, Sprite* sprite, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!window || !sprite) return sprite;
    SpriteState& st = sprite->pending;
    // The rectangle is stored as given, without hot spot, scales or angle. A later move goes
    // through ComputeNewRect, which derives it again from position and size with those applied.
    st.x = x1;
    st.y = y1;
    st.left = x1;
    st.top = y1;
    st.right = x2;
    st.bottom = y2;
    st.width = WrapSub(x2, x1);
    st.height = WrapSub(y2, y1);
    Changed(window, sprite, SPRITE_NO_OVERLAPS | SPRITE_FROZEN | SPRITE_INACTIVE);
    return sprite;
}

void Sprite_SetScale(WindowContext* window, Sprite* sprite, float scaleX, float scaleY, int32_t resample) {
    if (!window || !sprite) return;
    scaleX = NonNegative(scaleX);
    scaleY = NonNegative(scaleY);
    const SpriteState& st = sprite->pending;
    // The antialias bit is passed on as it stands, so a change of scale does not lose it;
    // Sprite_SetAngle does the same for resampling.
    const uint32_t bits = TransformBits(scaleX, scaleY, resample != 0, st.angle, Has(sprite, SPRITE_ANTIALIAS));
    if (scaleX == st.scaleX && scaleY == st.scaleY && bits == (sprite->flags & (SPRITE_RESAMPLE | SPRITE_ANTIALIAS)))
        return;
    Transform(window, sprite, scaleX, scaleY, st.angle, bits);
}

void Sprite_SetAngle(WindowContext* window, Sprite* sprite, float angle, int32_t antialias) {
    if (!window || !sprite) return;
    angle = ReduceAngle(angle);
    const SpriteState& st = sprite->pending;
    const uint32_t bits =
        TransformBits(st.scaleX, st.scaleY, Has(sprite, SPRITE_RESAMPLE), angle, antialias != 0);
    if (angle == st.angle && bits == (sprite->flags & (SPRITE_RESAMPLE | SPRITE_ANTIALIAS))) return;
    Transform(window, sprite, st.scaleX, st.scaleY, angle, bits);
}

Sprite* Sprite_SetEffect(WindowContext* window, Sprite* sprite, uint32_t inkWord, uintptr_t inkParameter) {
    if (!window || !sprite) return sprite;
    // True when the filtered bit is being switched on or off. It has to be read before the new ink
    // word is stored.
    const bool margin = ((inkWord ^ sprite->inkWord) & DRAW_IMAGE_FILTERED) != 0;
    const bool redraw = !Has(sprite, SPRITE_NO_OVERLAPS | SPRITE_FROZEN | SPRITE_INACTIVE);
    sprite->flags |= SPRITE_CHANGED;
    // The filtered pass's margin comes or goes: what the sprite covers
    // changes, those under the old margin redrawn first.
    if (margin && redraw) PropagateRedraw(sprite);
    sprite->inkWord = inkWord;
    sprite->inkParameter = inkParameter;
    // Must follow the store of the new ink word, because the covered area depends on it.
    if (margin) {
        SpacePlace(window, sprite);
        if (!Has(sprite, SPRITE_NO_OVERLAPS)) UpdateOverlaps(window, sprite);
    }
    if (redraw) PropagateRedraw(sprite);
    return sprite;
}

uint32_t Sprite_SetCollides(WindowContext*, Sprite* sprite, uint32_t value) {
    if (!sprite) return 0;
    // The answer is the bit itself, zero or SPRITE_COLLIDES, while any nonzero value switches
    // collisions on.
    const uint32_t old = sprite->flags & SPRITE_COLLIDES;
    sprite->flags = (sprite->flags & ~uint32_t{SPRITE_COLLIDES}) | (value != 0 ? uint32_t{SPRITE_COLLIDES} : 0u);
    return old;
}

uint32_t Sprite_SetFlags(WindowContext*, Sprite* sprite, uint32_t flags) {
    if (!sprite) return 0;
    const uint32_t old = sprite->flags;
    // Replaces the whole word, including bits kept by this code such as SPRITE_CHANGED, so a
    // caller changing one bit must start from the present flags. Neither overlap lists nor redraw
    // follow.
    sprite->flags = flags;
    return old;
}

void Sprite_SetActive(WindowContext* window, Sprite* sprite, int32_t active) {
    if (!sprite) return;
    if (active) {
        // Clears the pending deactivation too, so activating a sprite before the erase cancels it.
        sprite->flags &= ~uint32_t{SPRITE_INACTIVE | SPRITE_INACTIVE_AFTER_ERASE};
    } else {
        if (Has(sprite, SPRITE_INACTIVE)) return;
        // Nothing saved means there is no picture to take off the screen, so the sprite goes
        // inactive at once. Otherwise the erase pass must restore the background first and then
        // sets SPRITE_INACTIVE itself.
        if (!HasSaved(sprite)) {
            sprite->flags |= SPRITE_INACTIVE;
            return;
        }
        sprite->flags |= SPRITE_INACTIVE_AFTER_ERASE;
    }
    StaticChanged(window, sprite);
}

// Code that deletes sprites through the services table depends on this having run first.
void InstallSpriteServices() { GetLibraryServices().deleteAllSprites = Sprite_DeleteAll; }

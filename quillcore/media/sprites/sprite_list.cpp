// The sprite pool, the display list and its order, and the readers.
#include <algorithm>

#include "quillcore/core/base/memory.h"
#include "quillcore/media/sprites/sprite_internal.h"
#include "quillcore/media/sprites/sprite_space.h"

namespace sprites {

namespace {

// A missing neighbour means s is at that end, so the list's head or tail pointer is changed
// instead. The links of s are cleared, so a caller that still needs its neighbours must read them
// first.
void Unlink(SpriteManager* m, Sprite* s) {
    (s->previous ? s->previous->next : m->displayHead) = s->next;
    (s->next ? s->next->previous : m->displayTail) = s->previous;
    s->previous = s->next = nullptr;
}

// Links s before (or, with before null, at the tail of) the display list.
void LinkBefore(SpriteManager* m, Sprite* s, Sprite* before) {
    // Expects s to be out of the list. Its own links are set first: before->previous has to be
    // read here, ahead of the last statement that overwrites it, and the next statement goes
    // through s->previous.
    s->next = before;
    s->previous = before ? before->previous : m->displayTail;
    (s->previous ? s->previous->next : m->displayHead) = s;
    (before ? before->previous : m->displayTail) = s;
}

// The pool's records, made on first use as one area whose records all start
// in the free list; the word after the last record holds the space.
bool MakeRecords(SpriteManager* m) {
    if (m->records) return true;
    if (m->capacity <= 0 || !Mem_AllocZero(sizeof(Sprite) * size_t(m->capacity) + sizeof(SpriteSpace*), &m->records))
        return false;
    for (int32_t i = 0; i < m->capacity; ++i) {
        Sprite* s = &m->records[i];
        s->blockSize = sizeof(Sprite);
        // The first record has no record ahead of it, hence 0. PoolAlloc carries both block sizes
        // over when it resets a record.
        s->previousBlockSize = i ? sizeof(Sprite) : 0;
        s->listState = SPRITE_LIST_FREE;
        // Chains the records in address order: with a capacity of 3 the first allocations take
        // records 0, 1 and 2.
        s->previous = i ? s - 1 : nullptr;
        s->next = i + 1 < m->capacity ? s + 1 : nullptr;
    }
    m->freeHead = &m->records[0];
    m->freeTail = &m->records[m->capacity - 1];
    return true;
}

// Whether the sprite sits in the lower or the upper half that the options ask for.
bool OfKind(const Sprite* s, uint32_t options) {
    return Has(s, SPRITE_LOWER_HALF) == ((options & SPRITE_NEXT_LOWER_HALF) != 0);
}

template <class Step> Sprite* Neighbour(Sprite* sprite, uint32_t options, Step step) {
    // The step decides the direction. Without the adjacent option the walk crosses layers and
    // passes over sprites of the other half until one fits or the list ends.
    if (!sprite) return nullptr;
    Sprite* s = step(sprite);
    // Looks at one neighbour only. An equal key means the same layer and the same half, so the
    // half asked for in the options plays no part here.
    if (options & SPRITE_NEXT_ADJACENT) return s && s->layerKey == sprite->layerKey ? s : nullptr;
    while (s && !OfKind(s, options)) s = step(s);
    return s;
}

// Exchanges the places of two records of the list, their z-orders left alone.
void ExchangePlaces(SpriteManager* m, Sprite* a, Sprite* b) {
    if (a == b) return;
    // Puts neighbours in list order, so that the case below has to deal only with a directly
    // before b.
    if (b->next == a) std::swap(a, b);
    if (a->next == b) {
        Unlink(m, b);
        LinkBefore(m, b, a);
        return;
    }
    // Both successors are read before Unlink clears them. For P a X b Q they are X and Q: a goes
    // before Q and b before X, which gives P b X a Q. Neighbours can't take this path, since the
    // successor of a would be b itself, already unlinked.
    Sprite* afterA = a->next;
    Sprite* afterB = b->next;
    Unlink(m, a);
    Unlink(m, b);
    LinkBefore(m, a, afterB);
    LinkBefore(m, b, afterA);
}

// Tags a sprite moved in the order as changed and propagates its redraw.
void Reordered(Sprite* s) {
    // An inactive sprite keeps its flags and starts no redraw, though its place in the list has
    // already changed.
    if (Has(s, SPRITE_INACTIVE)) return;
    s->flags |= SPRITE_CHANGED;
    if (!Has(s, SPRITE_NO_OVERLAPS)) PropagateRedraw(s);
}

} // namespace

SurfaceRect Union(const SurfaceRect& a, const SurfaceRect& b) {
    // Empty rectangles get no special treatment: {0, 0, 0, 0} with {10, 10, 20, 20} gives {0, 0,
    // 20, 20}.
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// The tail is only a provisional place. Once the layer key and z-order are set, SortIntoPlace has
// to bring the record to where the ordered walks expect it.
Sprite* PoolAlloc(SpriteManager* m) {
    if (!m || !MakeRecords(m) || !m->freeHead) return nullptr;
    Sprite* s = m->freeHead;
    m->freeHead = s->next;
    (m->freeHead ? m->freeHead->previous : m->freeTail) = nullptr;
    // The block sizes describe the record's place in the pool, not the sprite, so they are held
    // across the reset.
    const uint32_t blockSize = s->blockSize, previousBlockSize = s->previousBlockSize;
    *s = Sprite{};
    s->blockSize = blockSize;
    s->previousBlockSize = previousBlockSize;
    s->listState = SPRITE_LIST_DISPLAY;
    LinkBefore(m, s, nullptr);
    return s;
}

// The state check makes a second free of the same record do nothing, as it is then marked free.
// The record goes to the head of the free list and is the next one handed out, so a pointer kept
// to a freed sprite can soon refer to a different one.
void PoolFree(SpriteManager* m, Sprite* s) {
    if (!m || !s || s->listState != SPRITE_LIST_DISPLAY) return;
    Unlink(m, s);
    s->listState = SPRITE_LIST_FREE;
    s->next = m->freeHead;
    (m->freeHead ? m->freeHead->previous : m->freeTail) = s;
    m->freeHead = s;
}

// Finds the place first and relinks once. A sprite of equal key and equal z-order is not passed,
// so ties keep their order. With z-orders 1 and 3 in the layer, a sprite of z-order 2 at the tail
// stops before the 3. It does not move toward the tail, so a raised key needs another way, as in
// Sprite_SetLayer.
void SortIntoPlace(SpriteManager* m, Sprite* s) {
    Sprite* before = s;
    while (before->previous && (before->previous->layerKey > s->layerKey ||
                                (before->previous->layerKey == s->layerKey && before->previous->zOrder > s->zOrder)))
        before = before->previous;
    if (before == s) return;
    Unlink(m, s);
    LinkBefore(m, s, before);
}

} // namespace sprites

using namespace sprites;

// ---------------------------------------------------------------------------
// Order

Sprite* Sprite_Swap(WindowContext* window, Sprite* a, Sprite* b) {
    // Places and z-orders are both exchanged, so each place keeps its z-order: a with 3 followed
    // by b with 4 becomes b with 3 followed by a with 4. Layer keys are not exchanged, so the
    // order by key holds only if both sprites have the same one.
    SpriteManager* m = Manager(window);
    if (!m || !a || !b || a == b) return nullptr;
    ExchangePlaces(m, a, b);
    std::swap(a->zOrder, b->zOrder);
    // The result is the sprite after whichever of the two now lies later, or null at the tail.
    // When they are not neighbours, a walk from a finds out which one that is.
    if (a->next == b) return b->next;
    if (b->next == a) return a->next;
    for (Sprite* s = a->next; s; s = s->next)
        if (s == b) return b->next;
    return a->next;
}

// Swaps one place at a time, so the sprites passed each move down one z-order: s, t, u with 1, 2,
// 3 become t, u, s with 1, 2, 3. The walk stops at the first larger key, which keeps the sprite in
// its layer and half. The sprite is tagged as changed even if it was already last.
void Sprite_MoveToFront(WindowContext* window, Sprite* sprite) {
    if (!Manager(window) || !sprite) return;
    while (sprite->next && sprite->next->layerKey <= sprite->layerKey) Sprite_Swap(window, sprite, sprite->next);
    Reordered(sprite);
}

void Sprite_MoveToBack(WindowContext* window, Sprite* sprite) {
    if (!Manager(window) || !sprite) return;
    // A smaller key ends the walk, so the sprite ends first of its own layer and half.
    while (sprite->previous && sprite->previous->layerKey >= sprite->layerKey)
        Sprite_Swap(window, sprite, sprite->previous);
    Reordered(sprite);
}

namespace {

// Whether other lies before sprite in the list.
bool Precedes(const Sprite* other, const Sprite* sprite) {
    // Walks back from sprite to the head, so the cost grows with the sprite's position; the two
    // move functions below repeat it after each swap.
    for (const Sprite* s = sprite->previous; s; s = s->previous)
        if (s == other) return true;
    return false;
}

} // namespace

// Equal keys are required, so both must share layer and half. The sprite ends directly before
// other: from other, x, sprite with z-orders 1, 2, 3 it comes to sprite, other, x with 1, 2, 3.
void Sprite_MoveBefore(WindowContext* window, Sprite* sprite, Sprite* other) {
    if (!Manager(window) || !sprite || !other || sprite == other || sprite->layerKey != other->layerKey) return;
    // A sprite already before other stays where it is, even with others between them, and is not
    // tagged as changed.
    if (!Precedes(other, sprite)) return;
    while (sprite->previous != nullptr && Precedes(other, sprite)) Sprite_Swap(window, sprite, sprite->previous);
    Reordered(sprite);
}

void Sprite_MoveAfter(WindowContext* window, Sprite* sprite, Sprite* other) {
    if (!Manager(window) || !sprite || !other || sprite == other || sprite->layerKey != other->layerKey) return;
    // Acts only when sprite lies before other; the swaps then stop as soon as it has passed other,
    // leaving it directly after.
    if (!Precedes(sprite, other)) return;
    while (sprite->next != nullptr && Precedes(sprite, other)) Sprite_Swap(window, sprite, sprite->next);
    Reordered(sprite);
}

void Sprite_SetLayer(WindowContext* window, Sprite* sprite, int32_t layer) {
    SpriteManager* m = Manager(window);
    if (!m || !sprite) return;
    // The sprite stays in its half: layer 2 gives key 5 for the upper half and 4 for the lower.
    const uint16_t key = LayerKey(layer, Has(sprite, SPRITE_LOWER_HALF));
    if (key == sprite->layerKey) return;
    // Every other sprite keeps its z-order: the sprite moves by places alone
    // and ends last of its new key.
    sprite->layerKey = key;
    while (sprite->next && sprite->next->layerKey <= key) ExchangePlaces(m, sprite, sprite->next);
    while (sprite->previous && sprite->previous->layerKey > key) ExchangePlaces(m, sprite, sprite->previous);
    // If the layer's last sprite has z-order 7 this one gets 8; in an empty layer it gets 1. This
    // must follow the moves, since it reads the neighbour at the final place.
    Sprite* previous = sprite->previous;
    sprite->zOrder = previous && previous->layerKey == key ? previous->zOrder + 1 : 1;
    Reordered(sprite);
}

// Compares keys and z-orders rather than walking the list. Two sprites equal in both are neither
// behind nor in front of each other.
int32_t Sprite_IsBehind(WindowContext*, Sprite* a, Sprite* b) {
    if (!a || !b) return 0;
    return a->layerKey < b->layerKey || (a->layerKey == b->layerKey && a->zOrder < b->zOrder);
}

int32_t Sprite_IsInFrontOf(WindowContext*, Sprite* a, Sprite* b) {
    if (!a || !b) return 0;
    return b->layerKey < a->layerKey || (b->layerKey == a->layerKey && b->zOrder < a->zOrder);
}

Sprite* Sprite_GetFirstInLayer(WindowContext* window, int32_t layer, int32_t half) {
    SpriteManager* m = Manager(window);
    if (!m) return nullptr;
    // Layer -1 stands for the whole list, and half is then ignored. Otherwise 1 asks for the lower
    // half and any other value for the upper.
    if (layer == -1) return m->displayHead;
    const uint16_t key = LayerKey(layer, half == 1);
    for (Sprite* s = m->displayHead; s; s = s->next) {
        if (s->layerKey == key) return s;
        // Keys ascend along the list, so a larger one proves that no match follows.
        if (s->layerKey > key) return nullptr;
    }
    return nullptr;
}

Sprite* Sprite_GetLastInLayer(WindowContext* window, int32_t layer, int32_t half) {
    SpriteManager* m = Manager(window);
    if (!m) return nullptr;
    if (layer == -1) return m->displayTail;
    const uint16_t key = LayerKey(layer, half == 1);
    for (Sprite* s = m->displayTail; s; s = s->previous) {
        if (s->layerKey == key) return s;
        // Coming from the tail the keys descend, so a smaller one ends the search.
        if (s->layerKey < key) return nullptr;
    }
    return nullptr;
}

Sprite* Sprite_GetNext(WindowContext*, Sprite* sprite, uint32_t options) {
    return Neighbour(sprite, options, [](Sprite* s) { return s->next; });
}

Sprite* Sprite_GetPrevious(WindowContext*, Sprite* sprite, uint32_t options) {
    return Neighbour(sprite, options, [](Sprite* s) { return s->previous; });
}

// ---------------------------------------------------------------------------
// Readers

uintptr_t Sprite_GetUserData(WindowContext*, Sprite* sprite) { return sprite ? sprite->userData : 0; }

uint32_t Sprite_GetFlags(WindowContext*, Sprite* sprite) { return sprite ? sprite->flags : 0; }

// The lowest bit of the key holds the half; the shift drops it, so keys 4 and 5 both give layer 2.
int32_t Sprite_GetLayer(WindowContext*, Sprite* sprite) { return sprite ? sprite->layerKey >> 1 : 0; }

// A null sprite still writes the output, as an all-zero rectangle.
void Sprite_GetRect(WindowContext*, Sprite* sprite, SurfaceRect* out) {
    if (out) *out = sprite ? CurrentRect(sprite) : SurfaceRect{};
}

void Sprite_GetNewRect(WindowContext*, Sprite* sprite, SurfaceRect* out) {
    if (out) *out = sprite ? NewRect(sprite) : SurfaceRect{};
}

// Each output may be null. Without a sprite the scales read 1, the unscaled value, and resample
// reads 0.
void Sprite_GetScale(WindowContext*, Sprite* sprite, float* scaleX, float* scaleY, int32_t* resample) {
    if (scaleX) *scaleX = sprite ? sprite->current.scaleX : 1.0f;
    if (scaleY) *scaleY = sprite ? sprite->current.scaleY : 1.0f;
    if (resample) *resample = sprite && Has(sprite, SPRITE_RESAMPLE);
}

void Sprite_GetNewScale(WindowContext*, Sprite* sprite, float* scaleX, float* scaleY) {
    if (scaleX) *scaleX = sprite ? sprite->pending.scaleX : 1.0f;
    if (scaleY) *scaleY = sprite ? sprite->pending.scaleY : 1.0f;
}

float Sprite_GetAngle(WindowContext*, Sprite* sprite, int32_t* antialias) {
    if (antialias) *antialias = sprite && Has(sprite, SPRITE_ANTIALIAS);
    return sprite ? sprite->current.angle : 0.0f;
}

float Sprite_GetNewAngle(WindowContext*, Sprite* sprite) { return sprite ? sprite->pending.angle : 0.0f; }

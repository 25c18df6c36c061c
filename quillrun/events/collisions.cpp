/*
 * Tests a moved object against the frame border, the background and the other objects, and raises
 * the matching event for each contact while the step is still running. HandleObjectCollisions
 * drives this; the movements reach it through the installed hooks. Raise leaves the details of a
 * border or object contact in the run header's currentValue and collisionOther, where the Cnd
 * routines read them back, so nothing may disturb these fields between the two.
 * RegisterCollisionPair then decides whether the contact is new. Object contacts are gathered as
 * pairs in the event buffer shared by the whole run, which makes the handling of its free pointer
 * delicate.
 */
#include "quillrun/events/collisions.h"

#include <algorithm>
#include <cstring>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/collision_keys.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/selection.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/movement.h"

namespace quillrun {

namespace {

// Indexed by the side bits 1, 2, 4 and 8. A single side or a corner keeps its value, for example 5
// for left with top. Opposite sides cancel the whole code: 7 (left, right and top) gives 0, so the
// top is not reported either.
constexpr int32_t kBorderCodes[16] = {0, 1, 2, 0, 4, 5, 6, 0, 8, 9, 10, 0, 0, 0, 0, 0};
constexpr int16_t kConditionEnters = -11;
constexpr int16_t kConditionLeaves = -12;
constexpr int16_t kConditionBackground = -13;
constexpr int16_t kConditionCollision = -14;
constexpr size_t kIdentifierAt = 14;     // a condition item's s16 identifier
constexpr size_t kBorderMaskAt = 20;     // the s16 border mask of -11 and -12
constexpr size_t kObjectListAt = 20;     // an object parameter: its list index, then its object-info number
constexpr size_t kObjectInfoAt = 22;
constexpr size_t kPairSize = sizeof(CollidingObject);

// Event actions may destroy an object in the middle of a step, so the handling repeats this test
// after raising events instead of relying on an earlier answer.
bool Gone(const ObjectRecord* o) { return !o->header.creationId || (o->header.flags2 & kObject2Disappearing); }
bool HasSpriteOfEitherKind(const ObjectRecord* o) {
    return (o->header.flags2 & (kObject2HasSprite | kObject2OwnerDrawn)) != 0;
}

// Both halves go through uint16_t first, so that a negative number does not spread its sign into
// the other half: type 2 with number -14 gives 0xFFF20002.
uint32_t EventCode(int16_t type, int16_t number) {
    return static_cast<uint16_t>(type) | (uint32_t{static_cast<uint16_t>(number)} << 16);
}

// The object-info number of an object (its definition handle).
int16_t InfoNumber(const ObjectRecord* o) {
    return o->header.objectInfo ? o->header.objectInfo->definition : o->header.definitionHandle;
}

// The event buffer's free pointer, on a pair boundary.
uint8_t* AlignedFree(RunHeader* rh) {
    // Rounds the pointer up and stores it back: with an alignment of 8, 0x1003 becomes 0x1008.
    // Because of the store, callers may read eventBufferCurrent afterwards and find the very
    // address at which CollectCollidingObjects starts its list. Null means no buffer, or that the
    // rounding passed its end.
    if (!rh->eventBufferCurrent) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(rh->eventBufferCurrent);
    const uintptr_t aligned = (at + alignof(CollidingObject) - 1) & ~uintptr_t{alignof(CollidingObject) - 1};
    if (aligned > reinterpret_cast<uintptr_t>(rh->eventBufferEnd)) return nullptr;
    rh->eventBufferCurrent = reinterpret_cast<uint8_t*>(aligned);
    return rh->eventBufferCurrent;
}

// Room for one pair per object of the list and the end pair.
bool HasRoomForPairs(RunHeader* rh) {
    // Asks for the worst case, every object colliding, plus one end pair. A true answer also
    // leaves eventBufferCurrent aligned, which HandleOtherObjects and HookCollect count on when
    // they take it as the start of the list.
    uint8_t* at = AlignedFree(rh);
    return at && rh->eventBufferEnd - at >= (ptrdiff_t{rh->objectCount} + 1) * ptrdiff_t{kPairSize};
}

void PutPair(uint8_t* list, int32_t i, intptr_t tag, ObjectRecord* object) {
    const CollidingObject pair{tag, object};
    std::memcpy(list + static_cast<size_t>(i) * kPairSize, &pair, kPairSize);
}
CollidingObject PairAt(const uint8_t* list, int32_t i) {
    CollidingObject pair;
    std::memcpy(&pair, list + static_cast<size_t>(i) * kPairSize, kPairSize);
    return pair;
}

// Whether the pointer is an object standing in the list.
bool IsListedObject(RunHeader* rh, uintptr_t pointer) {
    // Compares addresses only and does not follow the pointer, so a sprite's user value that is no
    // object can be passed in.
    if (!pointer || !rh->objectList) return false;
    for (int32_t i = 0; i < rh->objectCapacity; ++i)
        if (reinterpret_cast<uintptr_t>(rh->objectList[i].object) == pointer) return true;
    return false;
}

// Calls visit(object) for the live objects of the candidate object infos (in
// list order, each newest first), or of the whole object list.
template <typename Visit> void ForEachCandidate(RunHeader* rh, const int16_t* candidates, Visit&& visit) {
    // A null candidate list means every object, while a list that starts with -1 means none. The
    // visitor must not assume that an object comes once only: a number repeated among the
    // candidates visits its objects again.
    if (!rh->objectList) return;
    if (!candidates) {
        for (int32_t i = 0; i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object; o && !Gone(o)) visit(o);
        return;
    }
    for (const int16_t* c = candidates; *c != -1; ++c)
        for (int32_t k = 0; k < rh->objectInfoCount; ++k) {
            const ObjectInfoRecord& info = rh->objectInfos[k];
            if (info.definition != *c) continue;
            // Limits the walk to as many steps as the object list has slots, so that a chain of
            // olderLink numbers that runs in a circle still ends.
            int32_t guard = rh->objectCapacity;
            for (int16_t n = info.firstInstance; n >= 0 && guard-- > 0;) {
                ObjectRecord* o = ObjectOfNumber(rh, n);
                if (!o) break;
                if (!Gone(o)) visit(o);
                n = o->header.olderLink;
            }
        }
}

// The edges have 64 bits because a place near the limit of 32 bits, less the hot spot and plus the
// size, would otherwise overflow.
struct Box {
    int64_t left, top, right, bottom;
};
Box BoxAt(const ObjectRecord* o, int32_t x, int32_t y) {
    const ObjectHeader& h = o->header;
    const int64_t left = int64_t{x} - h.hotSpotX, top = int64_t{y} - h.hotSpotY;
    return {left, top, left + h.width, top + h.height};
}
// Edges that merely touch count as meeting: a box from 0 to 10 meets one from 10 to 20.
bool BoxesMeet(const Box& a, const Box& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The sides beyond which the rectangle lies entirely, mapped.
int32_t OutsideCode(RunHeader* rh, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    // Starts with all four sides and strikes out each one the rectangle does not lie beyond. In a
    // frame 640 wide and 480 high, a box from 640 to 672 across and 10 to 42 down keeps only the
    // right side, code 2. A right edge at exactly 0 still counts as outside on the left.
    int32_t code = 15;
    if (left < rh->frameWidth) code &= ~kBorderRight;
    if (top < rh->frameHeight) code &= ~kBorderBottom;
    if (right > 0) code &= ~kBorderLeft;
    if (bottom > 0) code &= ~kBorderTop;
    return MapBorderCode(code);
}
// Looser than OutsideCode: one edge over the border is enough, so a box wholly outside crosses as
// well. An edge exactly on the border does not cross, such as a right edge of 640 in a frame 640
// wide.
int32_t CrossingCode(RunHeader* rh, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    int32_t code = 0;
    if (left < 0) code |= kBorderLeft;
    if (top < 0) code |= kBorderTop;
    if (right > rh->frameWidth) code |= kBorderRight;
    if (bottom > rh->frameHeight) code |= kBorderBottom;
    return MapBorderCode(code);
}

// The two fields must be set before the event is raised, since the condition routines take the
// side from currentValue and the second object from collisionOther. An `other` of -1 stands for no
// second object and makes CndCollidesObject answer false.
void Raise(RunHeader* rh, ObjectRecord* object, int16_t number, intptr_t parameter, int16_t other) {
    rh->currentValue = parameter;
    rh->collisionOther = other;
    RaiseObjectEvent(object, EventCode(object->header.type, number));
}

// Step 2: the frame border, entering, wrapping and starting to leave.
void HandleBorder(RunHeader* rh, ObjectRecord* object) {
    ObjectHeader& h = object->header;
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    Box now = BoxAt(object, h.x, h.y);
    // Without an extended header there is no previous place to compare with; the present box then
    // stands for both, and entering cannot be found.
    const Box before = e ? Box{e->previousRect[0], e->previousRect[1], e->previousRect[2], e->previousRect[3]} : now;
    const int32_t cameFrom = OutsideCode(rh, before.left, before.top, before.right, before.bottom);
    // The event carries the side the object came from. With a previous box from -40 to -8 and a
    // present one from -5 to 27 it is raised with 1, left. The leaving test below stays silent for
    // that step, because the left border was crossed before and still is.
    if (cameFrom && !OutsideCode(rh, now.left, now.top, now.right, now.bottom)) {
        if (b) b->borderFlags |= kBorderFlagEntered;
        Raise(rh, object, kConditionEnters, cameFrom, -1);
        if (Gone(object)) return;
    }
    // The actions of the entering event may have moved the object, so the box is taken again
    // before the wrap is decided.
    now = BoxAt(object, h.x, h.y);
    const int32_t outside = OutsideCode(rh, now.left, now.top, now.right, now.bottom);
    // Only an object wholly outside wraps. Moving it by one frame size keeps the overshoot: in a
    // frame 640 wide, x = -20 becomes 620. A right edge at or below 0 ends at or below 640, so a
    // wrap to the right does not itself cross the right border.
    if (b && (outside & b->wrapFlags)) {
        const int32_t wrap = outside & b->wrapFlags;
        if (wrap & kBorderLeft)
            SetObjectX(object, h.x + rh->frameWidth);
        else if (wrap & kBorderRight)
            SetObjectX(object, h.x - rh->frameWidth);
        if (wrap & kBorderTop)
            SetObjectY(object, h.y + rh->frameHeight);
        else if (wrap & kBorderBottom)
            SetObjectY(object, h.y - rh->frameHeight);
    }
    now = BoxAt(object, h.x, h.y);
    const int32_t crossed = CrossingCode(rh, before.left, before.top, before.right, before.bottom);
    const int32_t crossing = CrossingCode(rh, now.left, now.top, now.right, now.bottom);
    // Only sides not crossed in the previous box count, so an object resting across an edge does
    // not leave again at each step. With 1 crossed before and 5 now, the event is raised with 4,
    // the top.
    if (const int32_t added = crossing & ~crossed) {
        if (b) b->borderFlags |= kBorderFlagLeaving;
        Raise(rh, object, kConditionLeaves, added, -1);
    }
}

// Step 4: the other objects, the pair list kept in the event buffer while the
// events it raises run; its room is given back afterwards when nothing was
// taken after it, so that the steps of a tick do not use up the buffer.
void HandleOtherObjects(RunHeader* rh, ObjectRecord* object) {
    if (!HasRoomForPairs(rh)) return;
    ObjectHeader& h = object->header;
    ObjectExtendedHeader* e = ExtendedOf(object);
    const ObjectInfoRecord* info = h.objectInfo;
    // A negative collisionList, or no lists at all, gives null, which CollectCollidingObjects
    // takes as every object and not as none.
    const int16_t* candidates =
        info && info->collisionList >= 0 && rh->collisionLists ? rh->collisionLists + info->collisionList : nullptr;
    uint8_t* list = rh->eventBufferCurrent;
    CollidingObject* end = nullptr;
    const int32_t n = CollectCollidingObjects(object, e ? e->image : 0, e ? e->angle : 0.0f, e ? e->scaleX : 1.0f,
                                              e ? e->scaleY : 1.0f, h.x, h.y, &end, candidates);
    if (end) rh->eventBufferCurrent = reinterpret_cast<uint8_t*>(end);
    // Both objects are tested again for each pair, because the actions run for an earlier pair may
    // have destroyed either of them.
    for (int32_t i = 0; i < n && !Gone(object); ++i) {
        ObjectRecord* other = PairAt(list, i).object;
        if (!other || Gone(other)) continue;
        // The event goes out under the object with the lower type, whichever of the two moved;
        // with equal types it is the moving one. If a type 3 object runs into one of type 2, the
        // type 2 object raises it and the mover is passed as the other. CndCollidesObject
        // therefore has to accept either order.
        ObjectRecord* a = other->header.type < h.type ? other : object;
        ObjectRecord* b = a == object ? other : object;
        Raise(rh, a, kConditionCollision, InfoNumber(b), b->header.number);
    }
    if (end && rh->eventBufferCurrent == reinterpret_cast<uint8_t*>(end)) rh->eventBufferCurrent = list;
}

// The groups whose stop and bounce actions alone run on a known contact.
bool GroupStopsOrBounces(RunHeader* rh) {
    return rh->currentGroup && (EventGroup{rh->currentGroup}.flags() & kGroupStopOrBounce);
}

// The registry rule of -11, -12 and -13: the identifier alone for the object.
bool RegisterOwnContact(EventItem condition, ObjectRecord* object) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !object) return false;
    // The bare identifier leaves the upper 16 bits at 0. CndCollidesObject puts the creationId of
    // an object that is not gone there, which is not 0, so the two kinds of key cannot be taken
    // for each other.
    const uint32_t key = LoadLE16(condition.at + kIdentifierAt);
    if (RegisterCollisionPair(key, object)) {
        AddObjectToSelection(object);
        return true;
    }
    // A contact that lasts is already registered, yet an object pressed against an obstacle has to
    // be stopped at every step. Groups with a stop or bounce action therefore still pass, marked
    // by objectOnly, and the object is not added to the selection.
    if (!GroupStopsOrBounces(rh)) return false;
    rh->collisionOther = -1;
    rh->objectOnly = 1;
    return true;
}

// A number of 0 or more names one object info; a negative one stands for a qualifier, whose
// members are found through the list index.
bool InfoOrMember(int16_t number, int16_t list, int16_t objectInfo) {
    return number >= 0 ? objectInfo == number : IsQualifierMember(list, objectInfo);
}

// --- the movements' hooks ---

int32_t HookBackdrop(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY, int32_t x, int32_t y,
                     int32_t width, int32_t height) {
    // Tests the obstacle plane at a trial size, whereas HandleObjectCollisions tests the platform
    // plane at the object's own size. The event code is reduced to 0 or 1 here, so the result
    // cannot be raised as an event.
    return TestBackdropCollisionSized(object, image, angle, scaleX, scaleY, x, y, width, height, 0, kPlaneObstacle) != 0;
}

int32_t HookBackdropPlane(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY, int32_t x,
                          int32_t y, int32_t footHeight, int32_t plane) {
    return TestBackdropCollision(object, image, angle, scaleX, scaleY, x, y, footHeight, plane) != 0;
}

int32_t HookCollect(ObjectRecord* object, int32_t x, int32_t y, ObjectRecord** out, int32_t capacity) {
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    if (!rh || !HasRoomForPairs(rh)) return 0;
    const ObjectInfoRecord* info = object->header.objectInfo;
    const int16_t* candidates =
        info && info->collisionList >= 0 && rh->collisionLists ? rh->collisionLists + info->collisionList : nullptr;
    ObjectExtendedHeader* e = ExtendedOf(object);
    // The pairs are written at the free pointer without reserving their room, which is enough here
    // because they are copied to `out` before anything else can use the buffer. Contacts beyond
    // `capacity` are dropped.
    const uint8_t* list = rh->eventBufferCurrent;
    const int32_t n = CollectCollidingObjects(object, e ? e->image : 0, e ? e->angle : 0.0f, e ? e->scaleX : 1.0f,
                                              e ? e->scaleY : 1.0f, x, y, nullptr, candidates);
    int32_t count = 0;
    for (int32_t i = 0; i < n && count < capacity; ++i)
        if (ObjectRecord* o = PairAt(list, i).object) out[count++] = o;
    return count;
}

int32_t HookBorder(ObjectRecord* object) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    const Box box = BoxAt(object, object->header.x, object->header.y);
    return CrossingCode(rh, box.left, box.top, box.right, box.bottom);
}

} // namespace

int32_t MapBorderCode(int32_t code) { return kBorderCodes[code & 15]; }

int32_t FrameBorderCode(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    return CrossingCode(rh, left, top, right, bottom);
}

// The order matters: the border comes first because it may wrap or move the object, and the later
// tests read the new place. Each stage ends the handling if its events destroyed the object.
void HandleObjectCollisions(ObjectRecord* object) {
    if (!object) return;
    ObjectHeader& h = object->header;
    RunHeader* rh = h.runHeader;
    // The condition routines work on the current run header, so an object belonging to another run
    // is passed over.
    if (!rh || rh != CurrentRunHeader() || Gone(object)) return;
    if (MovementBlock* b = MovementBlockOf(object)) {
        b->borderFlags = 0;
        b->stoppedByCollision = 0;
    }
    // Copied once, so an action that changes the object's event flags during the step does not
    // alter which tests follow.
    const uint16_t prefer = h.eventFlags;
    if (prefer & kPreferTestBorder) HandleBorder(rh, object);
    if (Gone(object)) return;
    if (prefer & kPreferTestBackground) {
        ObjectExtendedHeader* e = ExtendedOf(object);
        // A platform movement has its own obstacle check, which replaces the general background
        // test.
        if (e && e->movementType == kMovementPlatform) {
            CheckPlatformObstacles(object);
        } else if (const uint32_t code = TestBackdropCollision(object, e ? e->image : 0, e ? e->angle : 0.0f,
                                                               e ? e->scaleX : 1.0f, e ? e->scaleY : 1.0f, h.x, h.y, 0,
                                                               kPlanePlatform)) {
            rh->collisionOther = -1;
            RaiseObjectEvent(object, code);
        }
        if (Gone(object)) return;
    }
    if (prefer & kPreferTestObjects) HandleOtherObjects(rh, object);
}

intptr_t TestObjectCollisionsService(void* record) {
    auto* object = static_cast<ObjectRecord*>(record);
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    if (!rh) return 0;
    // The stamp marks the objects handled in this movement. CndCollidesObject compares against it
    // to pass the mark on to the object that was hit, so it has to be given to the object before
    // the collisions are handled. It wraps from 65535 to 0.
    rh->movementStamp = static_cast<uint16_t>(rh->movementStamp + 1);
    if (MovementBlock* b = MovementBlockOf(object)) b->collisionStamp = rh->movementStamp;
    HandleObjectCollisions(object);
    return 0;
}

uint32_t TestBackdropCollision(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY, int32_t x,
                               int32_t y, int32_t footHeight, int32_t plane) {
    if (!object) return 0;
    return TestBackdropCollisionSized(object, image, angle, scaleX, scaleY, x, y, object->header.width,
                                      object->header.height, footHeight, plane);
}

uint32_t TestBackdropCollisionSized(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY,
                                   int32_t x, int32_t y, int32_t width, int32_t height, int32_t footHeight,
                                   int32_t plane) {
    const ObjectHeader& h = object->header;
    RunHeader* rh = h.runHeader;
    if (!rh) return 0;
    // Window coordinates wrap at 32 bits, as the sprites' places do.
    const int32_t wx = WrapSub(x, rh->scrollX), wy = WrapSub(y, rh->scrollY);
    Sprite* sprite = SpriteOf(object);
    // The plain box is valid only without turning or scaling; a box sprite that is turned or
    // scaled goes to the mask test instead.
    const bool plain = angle == 0.0f && scaleX == 1.0f && scaleY == 1.0f;
    const bool boxSprite = sprite && rh->frameWindowRecord &&
                           (Sprite_GetFlags(rh->frameWindowRecord, sprite) & SPRITE_BOX_ONLY) && plain;
    int32_t hit = 0;
    if (!HasSpriteOfEitherKind(object) || boxSprite) {
        int32_t top = WrapSub(wy, h.hotSpotY), rows = height;
        // Moves the tested strip to the bottom rows. With wy = 100, a hot spot at 16, a height of
        // 32 and a foot of 4, the top goes from 84 to 112 and four rows are tested.
        if (footHeight > 0) {
            top = WrapAdd(top, WrapSub(height, footHeight));
            rows = footHeight;
        }
        hit = TestRectAgainstBackground(WrapSub(wx, h.hotSpotX), top, width, rows, h.layer, plane);
    } else if (sprite) {
        hit = TestMaskAgainstBackground(sprite, static_cast<uint32_t>(image), wx, wy, angle, scaleX, scaleY, footHeight,
                                        plane);
    }
    return hit ? EventCode(h.type, kConditionBackground) : 0;
}

int32_t CollectCollidingObjects(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY,
                                int32_t x, int32_t y, CollidingObject** end, const int16_t* candidates) {
    // Stays null on the early returns, which tells HandleOtherObjects that no list was written and
    // no room has to be reserved.
    if (end) *end = nullptr;
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    uint8_t* list = rh ? AlignedFree(rh) : nullptr;
    if (!list) return 0;
    const int64_t slots = (rh->eventBufferEnd - list) / static_cast<ptrdiff_t>(kPairSize);
    if (slots < 1) return 0;
    // One slot is held back for the end pair: with 10 slots and 20 objects the capacity is 9.
    const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(slots - 1, rh->objectCount));
    const ObjectHeader& h = object->header;
    int32_t n = 0;
    const Box box = BoxAt(object, x, y);
    // Adds to the same list and the same count as the sprite search, so box hits follow the sprite
    // hits and share their limit.
    auto addBoxes = [&](auto&& wanted) {
        ForEachCandidate(rh, candidates, [&](ObjectRecord* o) {
            if (o == object || n >= capacity || !wanted(o) || !BoxesMeet(box, BoxAt(o, o->header.x, o->header.y)))
                return;
            PutPair(list, n++, kCollidingBoxTag, o);
        });
    };
    if (HasSpriteOfEitherKind(object)) {
        Sprite* sprite = SpriteOf(object);
        WindowContext* window = rh->frameWindowRecord;
        if (sprite && window && capacity > 0) {
            // The same memory serves first as the library's input and output and then as the
            // finished list. The rewriting below works in place because n never passes i and each
            // entry is copied out before a slot is written. This relies on both kinds of pair
            // having the same size.
            auto* pairs = reinterpret_cast<SpriteCollision*>(list);
            uint32_t options = 0;
            bool test = true;
            if (candidates) {
                int32_t k = 0;
                ForEachCandidate(rh, candidates, [&](ObjectRecord* o) {
                    Sprite* s = SpriteOf(o);
                    if (o == object || !s || k >= capacity || o->header.layer != h.layer) return;
                    pairs[k++] = {s, reinterpret_cast<uintptr_t>(o)};
                });
                pairs[k] = {nullptr, 0};
                options = SPRITE_SEARCH_CANDIDATES;
                // With no candidate left the search is skipped, so the answer is no sprite
                // contact.
                test = k > 0;
            }
            const int32_t found = test ? Sprite_ListCollisions(window, sprite, pairs, capacity, static_cast<uint32_t>(image),
                                                               WrapSub(x, rh->scrollX), WrapSub(y, rh->scrollY), angle,
                                                               scaleX, scaleY, options)
                                       : 0;
            // The library's pairs become {sprite, object} pairs; sprites that
            // are no object's (backdrops) are left out.
            for (int32_t i = 0; i < found; ++i) {
                const SpriteCollision pair = pairs[i];
                if (IsListedObject(rh, pair.userData) && pair.userData != reinterpret_cast<uintptr_t>(object))
                    PutPair(list, n++, reinterpret_cast<intptr_t>(pair.sprite), reinterpret_cast<ObjectRecord*>(pair.userData));
            }
        }
        // The sprite search cannot find objects without sprites; this preference adds them by
        // their boxes.
        if (h.eventFlags & kPreferBoxesWithoutSprites)
            addBoxes([](ObjectRecord* o) {
                return !(o->header.flags2 & (kObject2HasSprite | kObject2OwnerDrawn | kObject2NoBoxTest));
            });
    } else if (!(h.flags2 & kObject2NoBoxTest)) {
        addBoxes([](ObjectRecord* o) {
            return !(o->header.flags2 & kObject2NoBoxTest) && (o->header.eventFlags & kPreferBoxTarget);
        });
    }
    PutPair(list, n, 0, nullptr);
    if (end) *end = reinterpret_cast<CollidingObject*>(list + static_cast<size_t>(n + 1) * kPairSize);
    return n;
}

namespace {

// One coordinate of the wrap (x when horizontal): a path moves its nodes and
// origin along, a movement module is told, anything else stores it.
void SetObjectCoordinateForWrap(ObjectRecord* object, int32_t value, bool horizontal) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    int32_t& at = horizontal ? object->header.x : object->header.y;
    if (e && b && e->movementType == kMovementPath) {
        // Taken before the coordinate is overwritten, since the whole path has to move by the same
        // distance. A wrap from -20 to 620 adds 640 to the origin, the start and the end;
        // otherwise the object would be drawn back to its old track.
        const int32_t d = value - at;
        PathState s = LoadMovementState<PathState>(object);
        (horizontal ? s.originX : s.originY) += d;
        (horizontal ? s.startX : s.startY) += d;
        (horizontal ? s.endX : s.endY) += d;
        StoreMovementState(object, s);
        b->stoppedByCollision = -1;
        e->changed = 1;
    } else if (MovementInstance* instance = InstanceOf(object)) {
        if (horizontal)
            instance->SetX(object, value);
        else
            instance->SetY(object, value);
        // Returns without storing, because the module writes the coordinate itself.
        return;
    }
    at = value;
}

} // namespace

void SetObjectX(ObjectRecord* object, int32_t x) { SetObjectCoordinateForWrap(object, x, true); }

void SetObjectY(ObjectRecord* object, int32_t y) { SetObjectCoordinateForWrap(object, y, false); }

int32_t RegisterCollisionPair(uint32_t key, ObjectRecord* object) {
    if (!object || !object->header.runHeader) return 0;
    ObjectHeader& h = object->header;
    const size_t n = CollisionKeyCount(h.currentTickList);
    if (std::find(h.currentTickList, h.currentTickList + n, key) != h.currentTickList + n) return 0;
    // Reserving may move the list, so the key and the closing 0 are written through the returned
    // pointer and not through the old one.
    uint32_t* list = ReserveCollisionKeys(object, n + 1);
    if (!list) return 0;
    list[n] = key;
    list[n + 1] = 0;
    // The key is entered above even when the previous tick already had it, and that keeps a
    // lasting contact known. It answers 1 on the first tick and 0 on the second, and the third
    // finds the entry made on the second. Checking first and leaving the key out would let the
    // contact fire again every other tick.
    if (const uint32_t* previous = h.previousTickList)
        for (size_t i = 0; previous[i]; ++i)
            if (previous[i] == key) return 0;
    return 1;
}

bool CndEntersPlayArea(EventItem condition, ObjectRecord* trigger) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !trigger || condition.parameterCount() == 0) return false;
    const int16_t mask = static_cast<int16_t>(LoadLE16(condition.at + kBorderMaskAt));
    // One common side is enough: a mask of 1 accepts an event raised with 5, left and top.
    if (!(rh->currentValue & mask)) return false;
    return RegisterOwnContact(condition, trigger);
}

bool CndCollidesBackdrop(EventItem condition, ObjectRecord* trigger) { return RegisterOwnContact(condition, trigger); }

bool CndCollidesObject(EventItem condition, ObjectRecord* a) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !a || condition.parameterCount() == 0 || rh->collisionOther < 0) return false;
    ObjectRecord* b = ObjectOfNumber(rh, rh->collisionOther);
    if (!b || Gone(b) || Gone(a)) return false;
    const int16_t o = static_cast<int16_t>(condition.objectInfo()), oList = condition.objectList();
    const int16_t pList = static_cast<int16_t>(LoadLE16(condition.at + kObjectListAt));
    const int16_t p = static_cast<int16_t>(LoadLE16(condition.at + kObjectInfoAt));
    const int16_t an = InfoNumber(a), bn = InfoNumber(b);
    bool match;
    // The raised order need not be the condition's order, so both are tried. For a condition
    // between object infos 4 and 7, an `a` of 7 matches when `b` is 4. Negative numbers are
    // compared by qualifier membership, and when both are qualifiers the pair may again fit either
    // way round.
    if (an == o)
        match = InfoOrMember(p, pList, bn);
    else if (an == p)
        match = InfoOrMember(o, oList, bn);
    else if (o >= 0)
        match = p < 0 && bn == o;
    else if (p >= 0)
        match = bn == p;
    else if (!IsQualifierMember(oList, an))
        match = IsQualifierMember(oList, bn);
    else if (!IsQualifierMember(pList, bn))
        match = IsQualifierMember(pList, an) && IsQualifierMember(oList, bn);
    else
        match = true;
    if (!match) return false;
    const uint32_t id = LoadLE16(condition.at + kIdentifierAt);
    // Each object records the other's creationId above the condition's identifier: 3 and 5 give
    // 0x00030005. Both calls are made before either result is looked at, so both lists hold the
    // contact even when one side already knew it.
    const int32_t newForA = RegisterCollisionPair(uint32_t{b->header.creationId} << 16 | id, a);
    const int32_t newForB = RegisterCollisionPair(uint32_t{a->header.creationId} << 16 | id, b);
    if (!newForA || !newForB) {
        if (!GroupStopsOrBounces(rh)) return false;
        rh->objectOnly = 1;
        return true;
    }
    AddObjectToSelection(a);
    AddObjectToSelection(b);
    MovementBlock* ma = MovementBlockOf(a);
    MovementBlock* mb = MovementBlockOf(b);
    // If one of the two carries the stamp of the present movement, the other takes it over, so
    // both count as involved in it.
    if (ma && mb) {
        if (ma->collisionStamp == rh->movementStamp)
            mb->collisionStamp = ma->collisionStamp;
        else if (mb->collisionStamp == rh->movementStamp)
            ma->collisionStamp = mb->collisionStamp;
    }
    return true;
}

bool IsQualifierMember(int16_t list, int16_t objectInfo) {
    if (list == -1) return false;
    RunHeader* rh = CurrentRunHeader();
    const QualifierRecord* q = rh ? QualifierOfList(rh, list) : nullptr;
    if (!q || !q->members) return false;
    // The member array has no count; a negative objectInfo ends it.
    for (const QualifierMember* m = q->members; m->objectInfo >= 0; ++m)
        if (m->objectInfo == objectInfo) return true;
    return false;
}

void InstallCollisionHooks() {
    MovementHooks& hooks = MovementEvents();
    hooks.handleObjectCollisions = HandleObjectCollisions;
    hooks.testBackdropCollision = HookBackdrop;
    hooks.testBackdropPlane = HookBackdropPlane;
    hooks.collectCollidingObjects = HookCollect;
    hooks.frameBorderCode = HookBorder;
}

} // namespace quillrun

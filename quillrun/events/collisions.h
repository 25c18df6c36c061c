// Collision events: after every step of a movement the collision handling
// tests the object against the frame border, the background and the other
// objects, and raises the object's common conditions -11 (it comes into the
// play area), -12 (it starts to leave it), -13 (it touches the background)
// and -14 (two objects collide) at once, inside the step, so that a stop or
// bounce action can undo the move. Contacts are made to fire once each by the
// objects' collision key lists (quillrun/app/run/collision_keys.h): a key is
// new only on the first tick in which it is seen.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// Preference-word bits (ObjectHeader::eventFlags) the collision handling reads.
enum : uint16_t {
    kPreferTestObjects = 0x0080,          // tested against other objects
    kPreferBoxTarget = 0x0100,            // without a sprite: hit by the box tests
    kPreferTestBackground = 0x0200,       // tested against the background
    kPreferTestBorder = 0x0400,           // tested against the frame border
    kPreferBoxesWithoutSprites = 0x1000,  // also meets the boxes of objects without sprites
};
// The frame-border flags word of the movement block (MovementBlock::borderFlags),
// cleared at every call of the collision handling.
enum : uint16_t {
    kBorderFlagEntered = 0x1,             // came into the play area in this step
    kBorderFlagLeaving = 0x2,             // started to leave it in this step
};
// Border codes: the sides of the frame, passed through MapBorderCode.
enum : int32_t {
    kBorderLeft = 1,
    kBorderRight = 2,
    kBorderTop = 4,
    kBorderBottom = 8,
};
// The tag of a colliding object found by its box (a sprite's pair carries the sprite).
inline constexpr intptr_t kCollidingBoxTag = 1;
// Second-flags bit of an object the box tests pass over.
inline constexpr uint16_t kObject2NoBoxTest = 0x2000;

// The 16-entry table: left with right, or top with bottom, give 0.
int32_t MapBorderCode(int32_t code);
// The mapped code of the sides a rectangle crosses: 1 when left < 0, 4 when
// top < 0, 2 when right > frame width, 8 when bottom > frame height.
int32_t FrameBorderCode(int32_t left, int32_t top, int32_t right, int32_t bottom);

// After each step of a movement: the border, the background and the other
// objects, raising conditions -11 to -14.
void HandleObjectCollisions(ObjectRecord* object);
// Run-header service 251: the movement stamp grows, the object takes it and
// its collisions are handled. Answers 0.
intptr_t TestObjectCollisionsService(void* object);

// The event code of condition -13 of the object's type (type | (-13 << 16))
// when the object, drawn with the image and transform with its hot spot at
// (x, y) in frame coordinates, touches the background in the plane (its
// bottom `footHeight` rows only when not 0); else 0. Objects without a
// sprite, and box sprites neither turned nor scaled, are tested by their box
// (`width` x `height`), the others by their sprite's mask.
uint32_t TestBackdropCollision(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY, int32_t x,
                               int32_t y, int32_t footHeight, int32_t plane);
uint32_t TestBackdropCollisionSized(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY,
                                   int32_t x, int32_t y, int32_t width, int32_t height, int32_t footHeight,
                                   int32_t plane);

// The objects the object collides with when drawn with the image and
// transform at (x, y) (frame coordinates): a list of {tag, object} pairs
// written at the event buffer's free pointer (which does not move), ended by
// a pair of tag 0; *end (may be null) receives the address after that end.
// `candidates` (object-info numbers ended by -1, or null for every object)
// limits the objects tested. Answers the count; 0 without room for a pair per
// object of the list.
int32_t CollectCollidingObjects(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY,
                                int32_t x, int32_t y, CollidingObject** end, const int16_t* candidates);

// Move an object for the wrap: a path keeps its nodes with it, a movement
// module is told (and stores the value itself).
void SetObjectX(ObjectRecord* object, int32_t x);
void SetObjectY(ObjectRecord* object, int32_t y);

// Enters the key into the object's current-tick list: 1 when the contact is
// new (the key is neither in that list nor in the previous tick's), 0 when it
// is known or no memory can be had for the list.
int32_t RegisterCollisionPair(uint32_t key, ObjectRecord* object);

// The trigger forms of the collision conditions: -11 and -12 (the item's
// border mask against event parameter 1), -13, and -14.
bool CndEntersPlayArea(EventItem condition, ObjectRecord* trigger);
bool CndCollidesBackdrop(EventItem condition, ObjectRecord* trigger);
bool CndCollidesObject(EventItem condition, ObjectRecord* trigger);

// Whether the object-info number is a member of the qualifier of the list
// index; false for -1 and for a list that is no qualifier.
bool IsQualifierMember(int16_t list, int16_t objectInfo);

// Fills the movements' hooks (handleObjectCollisions, testBackdropCollision,
// testBackdropPlane, collectCollidingObjects, frameBorderCode) with the
// collision handling.
void InstallCollisionHooks();

} // namespace quillrun

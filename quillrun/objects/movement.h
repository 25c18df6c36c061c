// The movement framework: installing and releasing an object's movement, the
// 32 direction vectors, the move-and-collide step every built-in movement
// moves by, the obstacle tests and free-position searches that movements and
// events share, backing off after a collision, the method table, the service
// words for modules, and the movements driven by modules (type 14).
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// MovementType.
enum : int32_t {
    kMovementNone = -1,
    kMovementStatic = 0,
    kMovementMouse = 1,
    kMovementRaceCar = 2,
    kMovementEightDirections = 3,
    kMovementBouncingBall = 4,
    kMovementPath = 5,
    kMovementPlatform = 9,
    kMovementEngine = 13,
    kMovementModule = 14,
};

// Preference-word bits of an object info: the frame borders it stops at,
// and whether backdrops stop it.
enum : uint16_t {
    kStopsLeft = 0x1,
    kStopsRight = 0x2,
    kStopsTop = 0x4,
    kStopsBottom = 0x8,
    kStopsAtBackdrops = 0x10,
};

// Application header flag word 2: distances scale with the frame-time factor.
inline constexpr uint16_t kAppFlags2TimerBasedMovement = 0x8000;

// --- directions ---

// The vector of direction d (0 to 31): each component k x 65536 with k the
// magnitude 0 to 256; y grows downwards.
void DirectionVector(int32_t direction, int64_t* x, int64_t* y);
// A random direction among the mask's set bits; 0 for an empty mask.
int32_t PickRandomDirection(uint32_t mask);
int32_t GetObjectDirection(ObjectRecord* object);

// --- moving ---

// Moves the object along the direction by the speed, running the collision
// handling after every step; 1 when an event stopped it.
int32_t MoveObjectAndCollide(ObjectRecord* object, int32_t speed, int32_t direction);

// 1 free, 0 blocked: the box (x, y, width, height) at the object's hot spot.
int32_t TestObstacleAt(ObjectRecord* object, int32_t x, int32_t y, int32_t width, int32_t height, int32_t exclude);
int32_t CanStandAt(ObjectRecord* object, int32_t x, int32_t y, int32_t exclude);
// The same test with the backdrops asked for the bottom `footHeight` rows of
// the object (0: all of it) in the plane (0 obstacles, 1 with platforms); plane
// -1 leaves the backdrops out.
int32_t TestObstacleAtFoot(ObjectRecord* object, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t exclude, int32_t footHeight, int32_t plane);
// The free point of the segment nearest the blocked end: 1 found.
int32_t FindFreePosition(ObjectRecord* object, int32_t blockedX, int32_t blockedY, int32_t freeX, int32_t freeY,
                         int32_t width, int32_t height, int32_t* xOut, int32_t* yOut);
// The same search with the caller's test of a point (1 free).
int32_t FindFreePositionBy(ObjectRecord* object, int32_t blockedX, int32_t blockedY, int32_t freeX, int32_t freeY,
                           int32_t (*free)(ObjectRecord* object, int32_t x, int32_t y), int32_t* xOut,
                           int32_t* yOut);
int32_t BisectToFreePosition(ObjectRecord* object, int32_t blockedX, int32_t blockedY, int32_t freeX, int32_t freeY,
                             int32_t exclude, int32_t* xOut, int32_t* yOut);
void BackOffAfterCollision(ObjectRecord* object, int32_t bisect);
void BackOffWithBisection(ObjectRecord* object, int32_t exclude);
// The 8 probes {dx, dy} of a sector (direction >> 2).
const int8_t (*BackOffProbes(int32_t sector))[2];

// --- installing ---

// index -1: the physics engine's movement. definition: the object's
// ObjectDefinition; createInfo: a CreateObjectInfo or null.
void SetupObjectMovement(int32_t index, ObjectRecord* object, void* definition, void* createInfo);
void SetupStaticMovement(ObjectRecord* object);
intptr_t StaticMovementRoutine(ObjectRecord* object);
void FreeObjectMovement(ObjectRecord* object);
// The entries of the definition's movement list (0 without one).
uint32_t DefinitionMovementCount(const ObjectDefinition* definition);

// --- the method table ---

enum MovementMethod : int32_t {
    kMethodStart = 0,
    kMethodSetMaxSpeed,
    kMethodSetSpeed,
    kMethodStop,
    kMethodReverse,
    kMethodBounce,
    kMethodSetDirection,
    kMovementMethodCount,
};
using MovementMethodFn = void (*)(ObjectRecord* object, int32_t value);
// The routine of the object's movement type for the method (a type outside
// 0 to 14: null); empty cells hold a routine that does nothing.
MovementMethodFn MovementMethodOf(int32_t type, MovementMethod method);
// Installs the built-in types' routines into their cells.
void SetMovementMethod(int32_t type, MovementMethod method, MovementMethodFn routine);
void CallMovementMethod(ObjectRecord* object, MovementMethod method, int32_t value);
// 1 when a stop or bounce comes from the collision handling of the object's
// own move (its block's collision stamp is the run header's movement stamp).
int32_t InOwnCollision(ObjectRecord* object);

// Type 14.
intptr_t ModuleMovementTick(ObjectRecord* object);
void ModuleStart(ObjectRecord* object, int32_t);
void ModuleStop(ObjectRecord* object, int32_t);
void ModuleBounce(ObjectRecord* object, int32_t);
void ModuleReverse(ObjectRecord* object, int32_t);
void ModuleSetSpeed(ObjectRecord* object, int32_t speed);
void ModuleSetMaxSpeed(ObjectRecord* object, int32_t speed);
void ModuleSetDirection(ObjectRecord* object, int32_t direction);
MovementInstance* InstanceOf(ObjectRecord* object);

// --- service words ---

intptr_t MovementRequestService(ObjectRecord* object, intptr_t code, intptr_t argument);      // 237
intptr_t SetObjectPositionService(ObjectRecord* object, intptr_t x, intptr_t y);             // 238
intptr_t RandomDirectionService(ObjectRecord* object, intptr_t mask);                        // 248
intptr_t MoveByCurrentSpeed(ObjectRecord* object);                                           // 249
intptr_t FindFreePositionService(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 intptr_t width, intptr_t height, int32_t* xOut, int32_t* yOut); // 250
intptr_t TestObstacleAtService(ObjectRecord* object, int32_t x, int32_t y, intptr_t width, intptr_t height,
                               intptr_t exclude);                                            // 252
intptr_t GetPlayerInputBits(ObjectRecord* object, intptr_t player);                          // 253

// --- what the collision events give (the event engine installs them) ---

struct MovementHooks {
    // The collision handling after each step.
    void (*handleObjectCollisions)(ObjectRecord* object);
    // 1 when the object's image, angle and scales at (x, y) touch a backdrop.
    int32_t (*testBackdropCollision)(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY,
                                     int32_t x, int32_t y, int32_t width, int32_t height);
    // The objects the object would overlap at (x, y), at most capacity: the count.
    int32_t (*collectCollidingObjects)(ObjectRecord* object, int32_t x, int32_t y, ObjectRecord** out,
                                       int32_t capacity);
    // Which frame borders the object's box crosses (1 left, 2 right, 4 top, 8 bottom).
    int32_t (*frameBorderCode)(ObjectRecord* object);
    // The animation routine of the object.
    void (*animate)(ObjectRecord* object);
    // The placement by action (SetObjectPosition, object_placement.h).
    void (*setObjectPosition)(ObjectRecord* object, int32_t x, int32_t y);
    // ResetAnimation of the animations (an animated object's block back to
    // its start); nothing until they are installed.
    void (*resetAnimation)(ObjectRecord* object);
    // 1 when the bottom `footHeight` rows (0: all) of the object's image,
    // angle and scales at (x, y) touch the background in the plane (0
    // obstacles, 1 obstacles and platforms).
    int32_t (*testBackdropPlane)(ObjectRecord* object, int32_t image, float angle, float scaleX, float scaleY,
                                 int32_t x, int32_t y, int32_t footHeight, int32_t plane);
};
MovementHooks& MovementEvents();
MovementHooks DefaultMovementHooks();

} // namespace quillrun

// The movement types the runtime implements itself: the tables and
// conventions they share, their set-ups, per-tick routines and method cells.
//
// Movement data (from the start of a movement of the definition's list): 0
// u16 player, 2 u16 type, 4 u8 move at start, 5 u8 option byte, 8 u32 initial
// direction mask, then the type's fields from 12. Each type keeps its state
// as a record of 32-bit fields over `MovementBlock::typeState` (at the
// offsets the position file stores), copied in and out around every call
// that may run events. Words of the block the types use: 16 `bounceCounter`
// (the saved speed of a stopped ball, speed | 0x8000), 58
// `stoppedByCollision` (the stopped flag), 66 `typeWord1` (the race car's
// reversing flag), 70 `typeWord2` (bounced this tick).
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstring>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/movement_data.h"
#include "quillrun/objects/movement.h"

namespace quillrun {

// --- the shared tables ---

// 8.8 acceleration and deceleration steps for definition values 0 to 100.
extern const int32_t AccelerationTable[101];
// The direction of the input's arrows (index input & 0xF); -1: none.
extern const int8_t InputDirectionTable[16];
// Direction rounding by direction-count index: 4, 8, 16, 32 directions.
extern const uint32_t DirectionRoundingMasks[4];
// {threshold, direction} pairs of the slope of a motion, largest first.
extern const int32_t SlopeDirectionTable[9][2];
// The ball's new direction by corner code (0 to 15) and old direction.
extern const uint8_t ReboundTables[16][32];
// The ball's angle masks, random-turn offsets and 8-pixel probes.
extern const uint32_t BallAngleMasks[3];
extern const int8_t BallTurnOffsets[3][2];
extern const int8_t BallProbeVectors[32][2];
inline constexpr int32_t kBallSearchStep = 4;

// --- the shared conventions ---

// Offsets of the common movement data.
enum : uint32_t {
    kMovementDataPlayer = 0,       // u16
    kMovementDataType = 2,         // u16
    kMovementDataMoveAtStart = 4,  // u8
    kMovementDataOptions = 5,      // u8: bit 0 backs off with bisection
    kMovementDataDirections = 8,   // u32
    kMovementDataFields = 12,
};
inline constexpr int32_t kMaximumMovementSpeed = 250;
inline constexpr int32_t kSavedSpeedFlag = 0x8000;

// The 8.8 step of an acceleration or deceleration value: the table's entry
// for 0 to 100, v x 256 above (below 0: the first entry).
int32_t AccelerationStep(int32_t value);
// A step as a tick uses it: times the frame-time factor, truncated, in
// applications with timer-based movement; else unchanged.
int32_t ScaledStep(const RunHeader* rh, int32_t step);
// The direction (0 to 31) of a motion by its slope.
int32_t SlopeDirection(int32_t dx, int32_t dy);
// The input byte of the object's player (0 without one).
int32_t PlayerInputOf(ObjectRecord* object);
// Whether the actions leave the object's player its input (the run header's
// input mask, a byte per player); false without a player.
bool PlayerInputEnabled(ObjectRecord* object);
// The requested animation, then the object's animation routine.
void AnimateMoving(ObjectRecord* object, int32_t animation);
// The stopped flag of the object's block.
void SetStoppedFlag(ObjectRecord* object);

// The state of a type, read from and written to the block's type state.
template <class State>
State LoadMovementState(ObjectRecord* object);
template <class State>
void StoreMovementState(ObjectRecord* object, const State& state);

// Installs the set-up of a built-in type (1 to 5, 9) from its movement data of
// `size` bytes; false for a type without one or data too short for it.
bool SetupBuiltinMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
// Fills the built-in types' cells of the method table.
void InstallBuiltinMovementCells();

// --- 1: mouse ---

struct MouseState {
    int32_t x1, y1, x2, y2;        // the frame rectangle it stays in
    int32_t ticksSinceMoved;
    int32_t lastSpeed;
    int32_t unused24[4];
    int32_t options;               // the option byte
};
void SetupMouseMovement(ObjectRecord* object, const uint8_t* data);
intptr_t MouseMovementRoutine(ObjectRecord* object);
void StartSpeedMovement(ObjectRecord* object, int32_t);
void StopMouseMovement(ObjectRecord* object, int32_t);

// --- 2: race car ---

struct RaceCarState {
    int32_t bounceState;           // 0, or 1 + the reversing flag at the bounce
    int32_t kept;
    int32_t speed88;
    int32_t rotatingSpeed;
    int32_t rotationAccumulator;
    int32_t fineDirection;         // 0 to 31
    int32_t roundingMask;
    int32_t reverseAllowed;
    int32_t previousInput;
    int32_t bounceStamp;           // -1
    int32_t options;
};
void SetupRaceCarMovement(ObjectRecord* object, const uint8_t* data);
intptr_t RaceCarRoutine(ObjectRecord* object);
void SetRaceCarMaxSpeed(ObjectRecord* object, int32_t speed);
void SetRaceCarSpeed(ObjectRecord* object, int32_t speed);
void StopRaceCar(ObjectRecord* object, int32_t);
void BounceRaceCar(ObjectRecord* object, int32_t);
void SetRaceCarDirection(ObjectRecord* object, int32_t direction);

// --- 3: eight directions ---

struct EightDirectionsState {
    int32_t bounceCount;
    uint32_t allowedMask;
    int32_t kept;
    int32_t speed88;
    int32_t lastBounceFrame;       // -1
    int32_t unused20;
    int32_t options;
};
void SetupEightDirectionsMovement(ObjectRecord* object, const uint8_t* data);
intptr_t EightDirectionsRoutine(ObjectRecord* object);
void StartEightDirections(ObjectRecord* object, int32_t);
void SetEightDirectionsMaxSpeed(ObjectRecord* object, int32_t speed);
void SetEightDirectionsSpeed(ObjectRecord* object, int32_t speed);
void StopEightDirections(ObjectRecord* object, int32_t);
void BounceEightDirections(ObjectRecord* object, int32_t);

// --- 4: bouncing ball ---

struct BouncingBallState {
    int32_t unused0;
    int32_t angleIndex;            // 0 to 2
    int32_t securityReload;
    int32_t securityCountdown;     // 12: no security turns
    int32_t randomiser;            // 0 to 100
    int32_t speed88;
    uint32_t angleMask;
    int32_t lastBounceFrame;       // -1
    int32_t stuck;
};
void SetupBouncingBallMovement(ObjectRecord* object, const uint8_t* data);
intptr_t BouncingBallRoutine(ObjectRecord* object);
void StartBouncingBall(ObjectRecord* object, int32_t);
void SetBouncingBallSpeed(ObjectRecord* object, int32_t speed);
void StopBouncingBall(ObjectRecord* object, int32_t);
void BounceBall(ObjectRecord* object, int32_t);
// 1 when the point 8 pixels from the object in the direction is free.
int32_t CanMoveInDirection(ObjectRecord* object, int32_t direction, int32_t exclude);

// --- 5: path ---

// Offsets are from the start of the movement data; the target is the offset
// + 1 of the node whose name was asked for (0: none).
struct PathState {
    int32_t nodeSpeed;             // 0 while stopped or paused
    int32_t sine, cosine;          // x 16384, negated backwards
    int32_t length;                // pixels
    int32_t startX, startY, endX, endY;
    int32_t index;                 // of the current node
    int32_t node;                  // offset of the current node
    int32_t backwards;
    int32_t header;                // offset of the path header
    uint32_t progress;             // 16.16 pixels along the node: unsigned, it holds any u16 length
    int32_t originX, originY;
    int32_t pause;                 // ms left of a node's pause
    int32_t target;
};
void SetupPathMovement(ObjectRecord* object, const uint8_t* data);
intptr_t PathRoutine(ObjectRecord* object);
void StartPath(ObjectRecord* object, int32_t);
void SetPathSpeed(ObjectRecord* object, int32_t speed);
void StopPath(ObjectRecord* object, int32_t);
void ReversePath(ObjectRecord* object, int32_t);
// Moves along the current node by `distance` (16.16): the stopped flag, or -1
// when the tick's stepping ends; what passes a node's end goes back into
// *remaining parts.
int32_t PathStep(ObjectRecord* object, int32_t distance, int32_t* remaining);
// Start the node at offset `node` of the movement data from the position.
void StartNodeForward(ObjectRecord* object, uint32_t node, int32_t index);
void StartNodeBackward(ObjectRecord* object, uint32_t node, int32_t index);
// Conditions -20 and -35 when a node was reached this frame, -21 when the end.
void RaiseNodeEvents(ObjectRecord* object);
// The path actions: restart at the named node, or walk to it (ignoring case).
void PathJumpToNode(ObjectRecord* object, const char16_t* name);
void PathMoveToNode(ObjectRecord* object, const char16_t* name);
void StopAtPathEnd(ObjectRecord* object);
void ReturnToPathOrigin(ObjectRecord* object);
// The current node as an offset from the path header, and put back (false:
// no node starts there, or the target is no node's start).
uint32_t PathPositionOffset(ObjectRecord* object);
bool SetPathPositionOffset(ObjectRecord* object, uint32_t offset);
void InstallPathPositionHooks();

// --- 9: platform ---

enum : int32_t {
    kPlatformWalking = 0,
    kPlatformOnLadder = 1,
    kPlatformJumping = 2,
    kPlatformFalling = 3,
    kPlatformCrouching = 4,
    kPlatformStandingUp = 5,
};
// Speeds are 8.8 and signed (y downwards). The foot point is (x + footX,
// y + footY) in window coordinates. The platform object stood on is kept as
// its number + 1 (0: none) and its creation id.
struct PlatformState {
    int32_t state;
    int32_t cleared;               // cleared by the set-up and the stop
    int32_t unused8;
    int32_t xs;
    int32_t gravity;
    int32_t jumpStrength;
    int32_t ys;
    int32_t footX, footY;
    int32_t threeEighths;          // of the height
    int32_t jumpControl;           // 0 none, 1 up and a side, 2 fire 1, 3 fire 2
    int32_t sideBlocked;
    int32_t setupDirection;
    int32_t platform;
    int32_t platformX, platformY;  // its position when last seen
    int32_t borderContact;
    int32_t platformCreation;
};
void SetupPlatformMovement(ObjectRecord* object, const uint8_t* data);
intptr_t PlatformRoutine(ObjectRecord* object);
void SetPlatformMaxSpeed(ObjectRecord* object, int32_t speed);
void SetPlatformSpeed(ObjectRecord* object, int32_t speed);
void StopPlatform(ObjectRecord* object, int32_t);
void SetPlatformDirection(ObjectRecord* object, int32_t direction);
void ResetPlatformSpeed(ObjectRecord* object);
// The foot point's offsets and three eighths of the height, from the current
// image as turned and scaled (else the object's own height and hot spot).
void ComputeFootOffsets(ObjectRecord* object);
// The top of the ladder zone of the object's layer at the window point;
// kNoLadder when there is none.
inline constexpr int32_t kNoLadder = INT32_MIN;
int32_t LadderTopAt(ObjectRecord* object, int32_t x, int32_t y);
// The collision handling's backdrop test of a platform object: condition -13
// when the object touches an obstacle, or its feet a platform (not while it
// jumps upwards); nothing while it stands in a ladder zone.
void CheckPlatformObstacles(ObjectRecord* object);
// The platform object stood on (null: none, or it was destroyed), and set
// (its last position is left as it was).
ObjectRecord* PlatformObjectOf(ObjectRecord* object);
void SetPlatformObjectOf(ObjectRecord* object, ObjectRecord* platform);

// --- the template bodies ---

static_assert(offsetof(MouseState, options) == 40);
static_assert(offsetof(RaceCarState, bounceStamp) == 36 && offsetof(RaceCarState, options) == 40);
static_assert(offsetof(EightDirectionsState, lastBounceFrame) == 16 && offsetof(EightDirectionsState, options) == 24);
static_assert(offsetof(BouncingBallState, lastBounceFrame) == 28 && offsetof(BouncingBallState, stuck) == 32);
static_assert(offsetof(PlatformState, xs) == 12 && offsetof(PlatformState, platform) == 52 &&
              offsetof(PlatformState, borderContact) == 64);
static_assert(offsetof(PathState, node) == 36 && offsetof(PathState, progress) == 48 && offsetof(PathState, target) == 64);

template <class State>
State LoadMovementState(ObjectRecord* object) {
    static_assert(sizeof(State) <= sizeof(MovementBlock::typeState));
    State state{};
    if (MovementBlock* b = MovementBlockOf(object)) std::memcpy(&state, b->typeState, sizeof state);
    return state;
}

template <class State>
void StoreMovementState(ObjectRecord* object, const State& state) {
    static_assert(sizeof(State) <= sizeof(MovementBlock::typeState));
    if (MovementBlock* b = MovementBlockOf(object)) std::memcpy(b->typeState, &state, sizeof state);
}

} // namespace quillrun

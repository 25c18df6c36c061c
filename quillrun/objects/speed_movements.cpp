// The built-in movements of types 1 to 4: mouse, race car, eight directions
// and bouncing ball. Events run inside every move and animation call (they
// may stop, bounce or re-speed the object), so a routine writes its state
// back before such a call and reads it again after.
#include <algorithm>
#include <cstdlib>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

// Input bits of a player's byte.
enum : int32_t { kInputUp = 0x1, kInputDown = 0x2, kInputLeft = 0x4, kInputRight = 0x8 };

int32_t U16At(const uint8_t* data, uint32_t at) { return LoadLE16(data + at); }
// The signed reading serves the mouse rectangle, whose edges may lie left of or above the starting
// point.
int32_t S16At(const uint8_t* data, uint32_t at) { return static_cast<int16_t>(LoadLE16(data + at)); }
int32_t FieldAt(const uint8_t* data, uint32_t offset) { return U16At(data, kMovementDataFields + offset); }

// What every set-up does first: both position fractions cleared; the
// player-controlled types take the movement's player. Answers the option byte.
int32_t BeginSetup(ObjectRecord* object, const uint8_t* data, bool player) {
    object->header.xFraction = object->header.yFraction = 0;
    if (player) ExtendedOf(object)->player = U16At(data, kMovementDataPlayer);
    return data[kMovementDataOptions];
}

bool MovesAtStart(const uint8_t* data) { return data[kMovementDataMoveAtStart] != 0; }

// The acceleration, deceleration and maximum speed of types 2 and 3 (fields
// 12, 14 and 16).
void SetupSpeeds(ObjectRecord* object, const uint8_t* data) {
    // The steps are worked out once from the raw values and kept beside them, so the routines only
    // have to scale a step each tick.
    MovementBlock* b = MovementBlockOf(object);
    ObjectExtendedHeader* e = ExtendedOf(object);
    e->maxSpeed = FieldAt(data, 0);
    b->acceleration = FieldAt(data, 2);
    b->deceleration = FieldAt(data, 4);
    b->accelerationStep = AccelerationStep(b->acceleration);
    b->decelerationStep = AccelerationStep(b->deceleration);
}

// Only the lowest option bit is used; it is handed to BackOffAfterCollision as its second
// argument.
int32_t OptionBisect(int32_t options) { return options & 1; }

RunHeader* RunOf(ObjectRecord* object) { return object->header.runHeader; }

// A missing run header reads as 0, which ends a bounce loop, since those go on only while the word
// is 1.
int32_t MoveBlockedWord(ObjectRecord* object) {
    RunHeader* rh = RunOf(object);
    return rh ? rh->moveBlocked : 0;
}

void SetMoveBlocked(ObjectRecord* object) {
    // The routines set this to 1 at their start, and an event inside a move may change it. The
    // bounce loops therefore read it again after each move.
    if (RunHeader* rh = RunOf(object)) rh->moveBlocked = 1;
}

int32_t FrameCounter(ObjectRecord* object) {
    RunHeader* rh = RunOf(object);
    // The bounce functions compare this with the frame of the last bounce. Set-up stores -1 there,
    // so that a counter of 0 does not pass for a bounce already made.
    return rh ? rh->tickCounter : 0;
}

// A deceleration step that ends a bounce loop: at least 1 (a step of 0 or
// below, from a position file, would never stop it).
int32_t LoopStep(ObjectRecord* object) { return std::max(MovementBlockOf(object)->decelerationStep, 1); }

// The moves back a tick's bounce loop makes at most. Events that stop the
// object and give it its speed back at every move ("bounce; set speed") would
// otherwise keep one that stands inside an obstacle in the loop for ever; a
// bounce not ended goes on at the next tick, which is the loop alone.
constexpr int32_t kBounceLoopMoves = 64;

} // namespace

// --- shared by types 1 and 2 ---

void StartSpeedMovement(ObjectRecord* object, int32_t) {
    // Clearing bounceCounter is what lets the mouse movement follow the pointer again, as its
    // routine moves only while the counter is 0.
    if (MovementBlock* b = MovementBlockOf(object)) {
        b->bounceCounter = 0;
        b->stoppedByCollision = 1;
    }
}

// --- 1: mouse ---

void SetupMouseMovement(ObjectRecord* object, const uint8_t* data) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MouseState s{};
    s.options = BeginSetup(object, data, true);
    const int32_t x = object->header.x, y = object->header.y;
    // The limits are offsets from the starting place: at x 200, offsets -50 and 100 allow x from
    // 150 to 300.
    s.x1 = x + S16At(data, kMovementDataFields + 0);
    s.x2 = x + S16At(data, kMovementDataFields + 2);
    s.y1 = y + S16At(data, kMovementDataFields + 4);
    s.y2 = y + S16At(data, kMovementDataFields + 6);
    // The state is stored before StopMouseMovement can run, because that function reads the
    // options from it.
    StoreMovementState(object, s);
    e->movementRoutine = MouseMovementRoutine;
    e->speed = 0;
    e->minSpeed = 0;
    e->maxSpeed = kMaximumMovementSpeed;
    if (!MovesAtStart(data)) StopMouseMovement(object, 0);
    e->changed = 1;
}

intptr_t MouseMovementRoutine(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    RunHeader* rh = RunOf(object);
    if (!e || !b || !rh) return 0;
    MouseState s = LoadMovementState<MouseState>(object);
    // The position is worked on in local copies and written back in one go after the animation
    // call.
    int32_t x = object->header.x, y = object->header.y;
    int32_t speed = 0;
    // A stopped object, or a player whose input is off, skips only the pointer part. Animation and
    // collision handling still run, with the position unchanged.
    if (b->bounceCounter == 0 && PlayerInputEnabled(object)) {
        // Clamped to the rectangle: the left and top edges win over inverted ones.
        const int32_t nx = std::max(std::min(x + rh->mouseDelta.x, s.x2), s.x1);
        const int32_t ny = std::max(std::min(y + rh->mouseDelta.y, s.y2), s.y1);
        const int32_t dx = nx - x, dy = ny - y;
        // The speed is four times the distance along both axes, capped at the maximum: 3 right and
        // 4 up give 28. The sums are 64-bit so that large distances cannot overflow.
        speed = static_cast<int32_t>(std::min<int64_t>((std::llabs(int64_t{dx}) + std::llabs(int64_t{dy})) * 4,
                                                       kMaximumMovementSpeed));
        // Without movement there is no slope to work out, so the object keeps facing the way it
        // last went.
        if (speed) e->direction = SlopeDirection(dx, dy);
        x = nx;
        y = ny;
    }
    if (speed) {
        // The last speed is held over short pauses so that the animation does not flicker to rest.
        // The moving tick itself counts as 1, so the count passes 10, and the speed drops to 0, on
        // the tenth tick without movement.
        s.ticksSinceMoved = 0;
        s.lastSpeed = speed;
    }
    s.ticksSinceMoved += 1;
    if (s.ticksSinceMoved > 10) s.lastSpeed = 0;
    e->speed = s.lastSpeed;
    StoreMovementState(object, s);
    MovementEvents().animate(object);
    // Written only after the animation call, so events that run in there still see the old
    // position.
    object->header.x = x;
    object->header.y = y;
    e->changed = 1;
    // The stamp wraps from 65535 to 0. The object takes the same number before its collisions are
    // handled.
    rh->movementStamp = static_cast<uint16_t>(rh->movementStamp + 1);
    b->collisionStamp = rh->movementStamp;
    MovementEvents().handleObjectCollisions(object);
    return 0;
}

void StopMouseMovement(ObjectRecord* object, int32_t) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    // Only a stop in the object's own collision moves it out of the obstacle; a stop from
    // elsewhere just clears the speed.
    if (InOwnCollision(object)) BackOffAfterCollision(object, OptionBisect(LoadMovementState<MouseState>(object).options));
    e->speed = 0;
}

// --- 2: race car ---

void SetupRaceCarMovement(ObjectRecord* object, const uint8_t* data) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    RaceCarState s{};
    s.options = BeginSetup(object, data, true);
    SetupSpeeds(object, data);
    e->speed = 0;
    e->minSpeed = 0;
    // This word tells that the car is in reverse: 0 forward, 1 backward. It swaps the two throttle
    // keys and turns the move round.
    b->typeWord1 = 0;
    s.bounceStamp = -1;
    // The fine direction keeps all 32 steps, while e->direction later holds the rounded one that
    // is shown and used for moving.
    s.fineDirection = e->direction & 31;
    s.rotatingSpeed = FieldAt(data, 6);
    s.kept = FieldAt(data, 8);
    // The & 3 keeps the index within four entries whatever the data holds.
    s.roundingMask = static_cast<int32_t>(DirectionRoundingMasks[FieldAt(data, 10) & 3]);
    s.reverseAllowed = FieldAt(data, 12);
    // Stored before the possible StopRaceCar below, which loads the state again and would
    // otherwise work on old contents.
    StoreMovementState(object, s);
    e->movementRoutine = RaceCarRoutine;
    if (!MovesAtStart(data)) StopRaceCar(object, 0);
    e->changed = 1;
}

namespace {

// Decelerates without the frame-time factor and moves against the way the
// car went (its direction, or the other way when it bounced reversing),
// while its moves stay stopped (at most kBounceLoopMoves moves); the speed is
// passed, not stored.
void RaceCarBounceLoop(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    for (int32_t moves = 0; moves < kBounceLoopMoves; ++moves) {
        // Loaded anew on every pass, since events inside the previous move may have changed the
        // speed or ended the bounce.
        RaceCarState s = LoadMovementState<RaceCarState>(object);
        // With a speed of 2560 and a step of 100 the loop would end by itself on pass 26, well
        // before the limit on moves.
        s.speed88 -= LoopStep(object);
        if (s.speed88 <= 0) {
            s.speed88 = 0;
            s.bounceState = 0;
            e->speed = 0;
            StoreMovementState(object, s);
            return;
        }
        StoreMovementState(object, s);
        // State 1 means the car was going forward, so it is pushed backward: direction 8 becomes
        // (8 - 16) & 31 = 24. State 2 means it was reversing, so its own direction already leads
        // away.
        const int32_t away = s.bounceState == 2 ? e->direction & 31 : (e->direction - 16) & 31;
        const int32_t stopped = MoveObjectAndCollide(object, s.speed88 >> 8, away);
        // The loop ends when the move was not stopped, an event ended the bounce or moveBlocked is
        // no longer 1. If bounceState is still set, RaceCarRoutine comes back here at the next
        // tick.
        if (!stopped || LoadMovementState<RaceCarState>(object).bounceState == 0 || MoveBlockedWord(object) != 1) return;
    }
}

} // namespace

intptr_t RaceCarRoutine(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    RunHeader* rh = RunOf(object);
    if (!e || !b || !rh) return 0;
    SetMoveBlocked(object);
    RaceCarState s = LoadMovementState<RaceCarState>(object);
    // While the car bounces, the player's keys are not read at all.
    if (s.bounceState != 0) {
        RaceCarBounceLoop(object);
        return 0;
    }
    b->typeWord2 = 0;
    const int32_t input = PlayerInputOf(object);
    // 1. Turning: left wins over right.
    const int32_t turn = (input & kInputLeft) ? 1 : (input & kInputRight) ? -1 : 0;
    if (turn) {
        // Every full 100 collected beyond the limit turns the car by one of 32 steps. At 60 a
        // tick, unscaled, the sums are 60 and then 120, which turns once and leaves 20. Exactly
        // 100 does not turn yet.
        s.rotationAccumulator += ScaledStep(rh, s.rotatingSpeed);
        while (s.rotationAccumulator > 100) {
            s.fineDirection = (s.fineDirection + turn) & 31;
            s.rotationAccumulator -= 100;
        }
        // Rounding only the visible direction lets small turns add up. With a mask that clears the
        // low two bits, fine direction 7 shows as 4 and the next step, 8, shows as 8.
        e->direction = s.fineDirection & s.roundingMask & 31;
    }
    // 2. Throttle: the down key wins in either sense.
    const int32_t maximum = e->maxSpeed * 256;
    // Up drives and down brakes going forward; in reverse the two change places. Testing down
    // first in both cases settles what happens when both keys are held.
    bool accelerate = false, brake = false;
    if (!b->typeWord1) {
        brake = (input & kInputDown) != 0;
        accelerate = !brake && (input & kInputUp);
    } else {
        accelerate = (input & kInputDown) != 0;
        brake = !accelerate && (input & kInputUp);
    }
    if (brake) {
        // The brake first brings the car to rest. It changes between forward and reverse only from
        // a standstill, and only if neither up nor down was held in the previous tick, so holding
        // the brake does not run on into reverse.
        if (s.speed88 > 0) {
            s.speed88 = std::max(s.speed88 - ScaledStep(rh, b->decelerationStep), 0);
        } else if (s.reverseAllowed && !(s.previousInput & (kInputUp | kInputDown))) {
            b->typeWord1 = b->typeWord1 ? 0 : 1;
            // The key that turned the sense round counts as the throttle in the same tick, so the
            // car sets off at once.
            accelerate = true;
        }
    }
    if (accelerate) s.speed88 = std::min(s.speed88 + ScaledStep(rh, b->accelerationStep), maximum);
    // 3. The move.
    s.previousInput = input;
    // The lower eight bits are the fraction, so a speed88 of 700 moves at speed 2 and the rest is
    // kept for later ticks.
    e->speed = s.speed88 >> 8;
    StoreMovementState(object, s);
    AnimateMoving(object, kAnimationWalking);
    // Read after the animation call, so a direction or reverse flag changed by its events already
    // counts for this move.
    const int32_t direction = b->typeWord1 ? (e->direction - 16) & 31 : e->direction;
    const int32_t stopped = MoveObjectAndCollide(object, e->speed, direction);
    // 4. Bounced by an event of that move.
    if (stopped && LoadMovementState<RaceCarState>(object).bounceState != 0 && rh->moveBlocked == 1)
        RaceCarBounceLoop(object);
    return 0;
}

void SetRaceCarMaxSpeed(ObjectRecord* object, int32_t speed) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    e->maxSpeed = speed;
    SetStoppedFlag(object);
    RaceCarState s = LoadMovementState<RaceCarState>(object);
    // A car going faster is slowed to the new maximum at once; a slower one keeps its speed.
    s.speed88 = std::min(s.speed88, speed * 256);
    StoreMovementState(object, s);
}

void SetRaceCarSpeed(ObjectRecord* object, int32_t speed) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    RaceCarState s = LoadMovementState<RaceCarState>(object);
    // Only the fixed-point speed is set. The routine derives e->speed from it at the next tick.
    s.speed88 = std::min(speed, e->maxSpeed) * 256;
    StoreMovementState(object, s);
    SetStoppedFlag(object);
}

void StopRaceCar(ObjectRecord* object, int32_t) {
    MovementBlock* b = MovementBlockOf(object);
    if (!b) return;
    RaceCarState s = LoadMovementState<RaceCarState>(object);
    s.bounceState = 0;
    s.speed88 = 0;
    b->typeWord1 = 0;
    // The cleared state is stored before the back-off. Reverse is dropped as well, so the car sets
    // off forward again.
    StoreMovementState(object, s);
    if (InOwnCollision(object)) {
        BackOffAfterCollision(object, OptionBisect(s.options));
        SetStoppedFlag(object);
    }
}

void BounceRaceCar(ObjectRecord* object, int32_t) {
    MovementBlock* b = MovementBlockOf(object);
    if (!b) return;
    RaceCarState s = LoadMovementState<RaceCarState>(object);
    if (InOwnCollision(object)) BackOffAfterCollision(object, OptionBisect(s.options));
    // Loaded a second time so that changes made to the state during the back-off are not
    // overwritten by the older copy.
    s = LoadMovementState<RaceCarState>(object);
    // This must come before the reverse flag is cleared: it turns forward into 1 and reverse into
    // 2, from which RaceCarBounceLoop picks the way out.
    s.bounceState = b->typeWord1 + 1;
    b->typeWord1 = 0;
    StoreMovementState(object, s);
    b->stoppedByCollision = 1;
    b->typeWord2 = 1;
}

void SetRaceCarDirection(ObjectRecord* object, int32_t direction) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    RaceCarState s = LoadMovementState<RaceCarState>(object);
    // Both directions are set. With only the rounded one changed, the next turn would go on from
    // the old fine direction.
    s.fineDirection = direction & 31;
    e->direction = s.fineDirection & s.roundingMask & 31;
    StoreMovementState(object, s);
}

// --- 3: eight directions ---

void SetupEightDirectionsMovement(ObjectRecord* object, const uint8_t* data) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    EightDirectionsState s{};
    s.options = BeginSetup(object, data, true);
    SetupSpeeds(object, data);
    e->speed = 0;
    e->minSpeed = 0;
    s.lastBounceFrame = -1;
    s.kept = FieldAt(data, 6);
    // One bit for each of the 32 directions; the routine ignores a key combination whose direction
    // has its bit clear.
    s.allowedMask = LoadLE32(data + kMovementDataFields + 8);
    StoreMovementState(object, s);
    e->movementRoutine = EightDirectionsRoutine;
    e->changed = 1;
}

namespace {

// Decelerates without the frame-time factor and moves against the
// direction while the moves stay stopped and the object bounces (at most
// kBounceLoopMoves moves).
void EightDirectionsBounceLoop(ObjectRecord* object) {
    // Unlike the race car's loop, this one writes the falling speed to e->speed on every pass, so
    // events inside the moves can read it.
    ObjectExtendedHeader* e = ExtendedOf(object);
    for (int32_t moves = 0; moves < kBounceLoopMoves; ++moves) {
        EightDirectionsState s = LoadMovementState<EightDirectionsState>(object);
        s.speed88 -= LoopStep(object);
        if (s.speed88 <= 0) {
            s.speed88 = 0;
            s.bounceCount = 0;
            e->speed = 0;
            StoreMovementState(object, s);
            return;
        }
        e->speed = s.speed88 >> 8;
        StoreMovementState(object, s);
        // The object is moved backward while e->direction stays as it is, so it goes on facing the
        // obstacle it bounced off.
        const int32_t stopped = MoveObjectAndCollide(object, e->speed, (e->direction - 16) & 31);
        if (!stopped || LoadMovementState<EightDirectionsState>(object).bounceCount == 0 ||
            MoveBlockedWord(object) != 1)
            return;
    }
}

} // namespace

intptr_t EightDirectionsRoutine(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    RunHeader* rh = RunOf(object);
    if (!e || !b || !rh) return 0;
    SetMoveBlocked(object);
    // Kept before the keys can change the direction; the second move further down goes back to it.
    e->previousDirection = e->direction;
    EightDirectionsState s = LoadMovementState<EightDirectionsState>(object);
    // A bounce left over from an earlier tick is carried on first, and the keys are not read until
    // it has ended.
    if (s.bounceCount != 0) {
        EightDirectionsBounceLoop(object);
        return 0;
    }
    b->typeWord2 = 0;
    // The four direction bits index the table. A negative entry means that the keys give no
    // direction.
    const int32_t d = InputDirectionTable[PlayerInputOf(object) & 0xF];
    // Direction 8, for example, needs bit 8 of the mask. A direction that is not allowed counts
    // like no key at all, and the object slows down.
    if (d >= 0 && ((s.allowedMask >> d) & 1u)) {
        // A speed already at or above the maximum is not raised, but neither is it cut back here.
        if ((s.speed88 >> 8) < e->maxSpeed)
            s.speed88 = std::min(s.speed88 + ScaledStep(rh, b->accelerationStep), e->maxSpeed * 256);
        e->direction = d;
    } else if (s.speed88 != 0) {
        // Coasting keeps the last direction, and the speed ends exactly at 0 instead of passing
        // below it.
        s.speed88 = std::max(s.speed88 - ScaledStep(rh, b->decelerationStep), 0);
    }
    e->speed = s.speed88 >> 8;
    StoreMovementState(object, s);
    AnimateMoving(object, kAnimationWalking);
    int32_t stopped = MoveObjectAndCollide(object, e->speed, e->direction);
    if (!stopped) return 0;
    // An event set the speed to 0 as the object turned: it goes on once more
    // the way it came.
    s = LoadMovementState<EightDirectionsState>(object);
    // StopEightDirections clears speed88 too, so after such a stop this second move is not made.
    if (e->speed == 0 && s.speed88 != 0 && e->direction != e->previousDirection) {
        e->direction = e->previousDirection;
        // The speed comes from speed88, since e->speed is the value that was set to 0.
        stopped = MoveObjectAndCollide(object, s.speed88 >> 8, e->direction);
    }
    if (stopped && LoadMovementState<EightDirectionsState>(object).bounceCount != 0 && rh->moveBlocked == 1)
        EightDirectionsBounceLoop(object);
    return 0;
}

void StartEightDirections(ObjectRecord* object, int32_t) {
    if (MovementBlock* b = MovementBlockOf(object)) {
        b->stoppedByCollision = 1;
        b->bounceCounter = 0;
    }
}

void SetEightDirectionsMaxSpeed(ObjectRecord* object, int32_t speed) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    e->maxSpeed = speed;
    SetStoppedFlag(object);
    // Only a faster object is slowed. speed and speed88 are set together, as the routine derives
    // one from the other at each tick.
    if (e->speed > speed) {
        e->speed = speed;
        EightDirectionsState s = LoadMovementState<EightDirectionsState>(object);
        s.speed88 = speed * 256;
        StoreMovementState(object, s);
    }
}

void SetEightDirectionsSpeed(ObjectRecord* object, int32_t speed) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    // The maximum caps the request, and speed88 is then taken from the capped value so that both
    // forms agree.
    e->speed = std::min(speed, e->maxSpeed);
    EightDirectionsState s = LoadMovementState<EightDirectionsState>(object);
    s.speed88 = e->speed * 256;
    StoreMovementState(object, s);
    SetStoppedFlag(object);
}

void StopEightDirections(ObjectRecord* object, int32_t) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    EightDirectionsState s = LoadMovementState<EightDirectionsState>(object);
    e->speed = 0;
    s.bounceCount = 0;
    s.speed88 = 0;
    // Stored before the back-off, so anything that runs during it already finds the object at
    // rest.
    StoreMovementState(object, s);
    SetStoppedFlag(object);
    if (InOwnCollision(object)) {
        BackOffAfterCollision(object, OptionBisect(s.options));
        SetStoppedFlag(object);
        // The state is read again and the bounce count cleared once more, in case it was raised
        // during the back-off.
        s = LoadMovementState<EightDirectionsState>(object);
        s.bounceCount = 0;
        StoreMovementState(object, s);
    }
}

void BounceEightDirections(ObjectRecord* object, int32_t) {
    MovementBlock* b = MovementBlockOf(object);
    if (!b) return;
    // The back-off comes before the check for the same tick, so a second bounce in one tick still
    // moves the object out, though it is counted only once.
    if (InOwnCollision(object))
        BackOffAfterCollision(object, OptionBisect(LoadMovementState<EightDirectionsState>(object).options));
    EightDirectionsState s = LoadMovementState<EightDirectionsState>(object);
    const int32_t frame = FrameCounter(object);
    if (s.lastBounceFrame == frame) return;
    s.lastBounceFrame = frame;
    // The count goes back to 0 when a bounce loop runs down to speed 0 or the object is stopped.
    // Without that, the twelfth bounce in a row stops the object instead of leaving it to jitter
    // between obstacles.
    s.bounceCount += 1;
    StoreMovementState(object, s);
    if (s.bounceCount >= 12) {
        StopEightDirections(object, 0);
        return;
    }
    b->typeWord2 = 1;
    b->stoppedByCollision = 1;
}

// --- 4: bouncing ball ---

void SetupBouncingBallMovement(ObjectRecord* object, const uint8_t* data) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    BouncingBallState s{};
    BeginSetup(object, data, false);
    // The ball starts at its full speed, and minimum and maximum are the same at first. Only a
    // ball that slows down gets a minimum of 0.
    e->speed = e->maxSpeed = e->minSpeed = FieldAt(data, 0);
    s.speed88 = e->speed * 256;
    b->deceleration = FieldAt(data, 8);
    b->decelerationStep = 0;
    if (b->deceleration) {
        b->decelerationStep = AccelerationStep(b->deceleration);
        e->minSpeed = 0;
    }
    s.randomiser = FieldAt(data, 2);
    // Only the upper end is limited here; BounceBall clamps the index again at both ends before it
    // uses the table.
    s.angleIndex = std::min(FieldAt(data, 4), 2);
    s.angleMask = BallAngleMasks[s.angleIndex];
    // A higher setting means fewer straight bounces before a turn: 100 gives 0, 50 gives 6, and 0
    // gives 12, the value for which BounceBall leaves this step out.
    s.securityReload = s.securityCountdown = (100 - FieldAt(data, 6)) / 8;
    s.stuck = 0;
    s.lastBounceFrame = -1;
    StoreMovementState(object, s);
    e->movementRoutine = BouncingBallRoutine;
    // The speed has to be set by now, because StopBouncingBall saves it for a later start.
    if (!MovesAtStart(data)) StopBouncingBall(object, 0);
    e->changed = 1;
}

intptr_t BouncingBallRoutine(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    RunHeader* rh = RunOf(object);
    if (!e || !b || !rh) return 0;
    SetMoveBlocked(object);
    b->typeWord2 = 0;
    // Called before the state is loaded, so nothing has to be stored first and changes made by its
    // events are picked up.
    AnimateMoving(object, kAnimationWalking);
    BouncingBallState s = LoadMovementState<BouncingBallState>(object);
    // Without deceleration, or for a ball at rest, the speed is left as it is. The direction is
    // changed by bounces, not by this routine.
    if (b->decelerationStep && s.speed88 > 0) {
        s.speed88 = std::max(s.speed88 - ScaledStep(rh, b->decelerationStep), 0);
        e->speed = s.speed88 >> 8;
        StoreMovementState(object, s);
    }
    MoveObjectAndCollide(object, e->speed, e->direction);
    return 0;
}

int32_t CanMoveInDirection(ObjectRecord* object, int32_t direction, int32_t exclude) {
    // The table holds an x and y offset for each of the 32 directions, and the ball is tested at
    // its position moved by that offset.
    const int8_t* v = BallProbeVectors[direction & 31];
    return CanStandAt(object, object->header.x + v[0], object->header.y + v[1], exclude);
}

void BounceBall(ObjectRecord* object, int32_t) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    // A ball stopped by StopBouncingBall has a non-zero counter and does not bounce.
    if (!e || !b || b->bounceCounter != 0) return;
    BouncingBallState s = LoadMovementState<BouncingBallState>(object);
    const int32_t frame = FrameCounter(object);
    // One bounce a tick is enough. Unlike the eight-directions bounce, a second one in the same
    // tick does not even back off.
    if (s.lastBounceFrame == frame) return;
    s.lastBounceFrame = frame;
    // The frame is stored before the back-off, so a bounce started from within it would end at the
    // check above.
    StoreMovementState(object, s);
    // 1. Out of the obstacle.
    if (InOwnCollision(object)) BackOffWithBisection(object, s.stuck);
    // 2. Which corners are blocked.
    const int32_t x = object->header.x, y = object->header.y;
    // Four points 8 pixels off diagonally, clockwise from the top left, become bits 0 to 3. A wall
    // on the right blocks points 1 and 2 and gives code 6.
    const int32_t corners[4][2] = {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
    int32_t code = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (!CanStandAt(object, x + corners[i][0], y + corners[i][1], s.stuck)) code |= 1 << i;
    // Indexes from a position file are kept inside the tables.
    const int32_t angle = std::clamp(s.angleIndex, 0, 2);
    const uint32_t mask = s.angleMask;
    // 3. The rebound, or the nearest free direction around it.
    const int32_t d = static_cast<int32_t>(ReboundTables[code][e->direction & 31] & mask & 31);
    int32_t taken = -1;
    if (CanMoveInDirection(object, d, s.stuck)) taken = d;
    // The search widens in steps to both sides of the rebound, four at most, and tries the lower
    // direction first at each width. It stops at the first free one.
    for (int32_t step = kBallSearchStep; taken < 0 && step <= 4 * kBallSearchStep; step += kBallSearchStep) {
        if (CanMoveInDirection(object, (d - step) & 31, s.stuck))
            taken = (d - step) & 31;
        else if (CanMoveInDirection(object, (d + step) & 31, s.stuck))
            taken = (d + step) & 31;
    }
    if (taken < 0) {
        // No direction was free. The stuck mark is handed to the back-off and to the probes of the
        // next bounce, and until then the ball heads in a random direction.
        s.stuck = 1;
        e->direction = static_cast<int32_t>(static_cast<uint32_t>(RandomBelowInternal(32)) & mask & 31);
    } else {
        // 4. Taken, then perhaps turned at random: an absolute direction from the draw.
        s.stuck = 0;
        e->direction = taken;
        bool turned = false;
        const int32_t r = RandomBelowInternal(100);
        if (r < s.randomiser) {
            // The draw is used twice: as the chance and as the direction. r = 40 gives 10 - 12 =
            // -2, which is 30 after & 31, before the angle mask has its say.
            const int32_t turn = static_cast<int32_t>(static_cast<uint32_t>(r / 4 - 12) & mask & 31);
            if (CanMoveInDirection(object, turn, s.stuck)) {
                e->direction = turn;
                turned = true;
            }
        }
        // 5. Security: a ball running straight too long turns a little.
        if (!turned && s.securityCountdown != 12) {
            // Only the four straight directions 0, 8, 16 and 24 count as running straight; a
            // slanted one sets the countdown back to its start.
            if (e->direction % 8 != 0) {
                s.securityCountdown = s.securityReload;
            } else if (--s.securityCountdown < 0) {
                const int32_t turn = (e->direction + BallTurnOffsets[angle][RandomBelowInternal(2)]) & 31;
                // If the turned direction is blocked, the countdown stays below 0, so the next
                // straight bounce tries again at once.
                if (CanMoveInDirection(object, turn, s.stuck)) {
                    e->direction = turn;
                    s.securityCountdown = s.securityReload;
                }
            }
        }
    }
    StoreMovementState(object, s);
    // 6.
    b->typeWord2 = 1;
    b->stoppedByCollision = 1;
}

void StopBouncingBall(ObjectRecord* object, int32_t) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    // A second stop does nothing; otherwise it would replace the saved speed with 0.
    if (!e || !b || b->bounceCounter != 0) return;
    // The flag makes the counter non-zero even when the saved speed is 0, so the ball still counts
    // as stopped.
    b->bounceCounter = e->speed | kSavedSpeedFlag;
    e->speed = 0;
    BouncingBallState s = LoadMovementState<BouncingBallState>(object);
    s.speed88 = 0;
    StoreMovementState(object, s);
    b->stoppedByCollision = 1;
}

void StartBouncingBall(ObjectRecord* object, int32_t) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    if (!e || !b || b->bounceCounter == 0) return;
    // The mask takes the low 15 bits, which drops the flag and leaves the speed saved by
    // StopBouncingBall.
    e->speed = b->bounceCounter & 0x7FFF;
    BouncingBallState s = LoadMovementState<BouncingBallState>(object);
    s.speed88 = e->speed * 256;
    StoreMovementState(object, s);
    b->bounceCounter = 0;
    b->stoppedByCollision = 1;
}

void SetBouncingBallSpeed(ObjectRecord* object, int32_t speed) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    if (!e || !b) return;
    // The limit is the general one from 0 to the movement maximum, not the ball's own e->maxSpeed.
    e->speed = std::clamp(speed, 0, kMaximumMovementSpeed);
    BouncingBallState s = LoadMovementState<BouncingBallState>(object);
    s.speed88 = e->speed * 256;
    StoreMovementState(object, s);
    // Setting a speed also ends a stop: the saved speed is dropped, and a later StartBouncingBall
    // finds nothing to do.
    b->bounceCounter = 0;
    b->stoppedByCollision = 1;
}

} // namespace quillrun

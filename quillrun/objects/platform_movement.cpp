// The platform movement (type 9): a player walks left and right, jumps,
// falls under gravity, climbs the ladder zones of its layer, crouches, and
// rides the objects it stands on. Events run inside every move, animation
// call and collision handling, so the routine writes its state back before
// such a call and reads it again after.
#include <algorithm>
#include <cstdlib>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/media/images/bank_images.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/builtin_movements.h"

namespace quillrun {

namespace {

enum : int32_t {
    kInputUp = 0x1,
    kInputDown = 0x2,
    kInputLeft = 0x4,
    kInputRight = 0x8,
    kInputFire1 = 0x10,
    kInputFire2 = 0x20,
};
enum : int32_t {
    kAnimationJumping = 7,
    kAnimationFalling = 8,
    kAnimationClimbing = 9,
    kAnimationCrouching = 10,
    kAnimationStandingUp = 11,
};
// Read back as a signed 16-bit value, the high half 0xFFF3 is -13, which is how StopPlatform
// recognises a backdrop stop. The low half is left free for the object type.
constexpr uint32_t kBackdropCode = 0xFFF30000u;  // condition -13 | type
// Vertical speeds are kept in 1/256 units, so 64000 is a fall of 250, the limit MotionSpeed puts
// on the whole motion as well.
constexpr int32_t kMaximumYs = 64000;
// How many pixels above the feet (up key) or below them (down key) a ladder may lie for a walking
// player to get onto it.
constexpr int32_t kLadderProbe = 4;
// After climbing past the top, a ladder is looked for from 1 up to this many pixels below the
// feet.
constexpr int32_t kLadderCatch = 31;
constexpr int32_t kGroundProbe = 10;
constexpr int32_t kPlatformProbe = 3;

int32_t FieldAt(const uint8_t* data, uint32_t offset) { return LoadLE16(data + kMovementDataFields + offset); }

// One axis of speed following its two keys: from 0 or below the negative key
// accelerates (else a negative speed slows towards 0) and the positive key
// turns the speed round; then the same from 0 or above with the keys swapped.
int32_t FollowKeys(int32_t v, bool negative, bool positive, int32_t acceleration, int32_t deceleration,
                   int32_t maximum) {
    // Speeds are in 1/256 units while the maximum is in whole units: a maximum of 72 gives a limit
    // of 18432.
    const int32_t limit = maximum * 256;
    if (v <= 0) {
        if (negative) {
            // A speed already past the maximum, for instance after the maximum was lowered, is
            // left as it is here; std::max only stops the step itself from overshooting the limit.
            if (v / 256 > -maximum) v = std::max(v - acceleration, -limit);
        } else if (v < 0) {
            v = std::min(v + deceleration, 0);
        }
        // Turning round keeps the magnitude, and the block below then accelerates in the new sense
        // within the same call.
        if (positive) v = -v;
    }
    // This is not an else, because the block above may just have brought v to 0 or turned it
    // positive. With both keys held the negative one wins: from 0 with acceleration 100, v goes
    // -100, 100, 200 and ends at -200.
    if (v >= 0) {
        if (positive) {
            if (v / 256 < maximum) v = std::min(v + acceleration, limit);
        } else if (v > 0) {
            v = std::max(v - deceleration, 0);
        }
        if (negative) v = -v;
    }
    return v;
}

// Whether a ladder zone lies at the foot point moved down by dy.
bool LadderAtFoot(ObjectRecord* object, const PlatformState& s, int32_t dy) {
    // Adding footX and footY takes off the scroll position, so the zone lookup gets the point
    // under the hot spot at the image's lower edge in scrolled coordinates.
    return LadderTopAt(object, object->header.x + s.footX, object->header.y + s.footY + dy) != kNoLadder;
}

// The speed of the motion (xs, ys) along its direction: the component that
// direction's vector carries more of, over that magnitude; without sign,
// at most 250.
int32_t MotionSpeed(int32_t xs, int32_t ys, int32_t direction) {
    // This undoes what RecomputeSpeeds does: there the speed is multiplied by the same vector
    // components, here the larger one is divided out again.
    int64_t vx = 0, vy = 0;
    DirectionVector(direction, &vx, &vy);
    const int64_t mx = std::llabs(vx) >> 16, my = std::llabs(vy) >> 16;
    // Dividing by the larger component keeps the divisor away from 0 when the direction is purely
    // horizontal or vertical, and loses less to rounding.
    const int64_t speed = mx >= my ? std::llabs(int64_t{xs}) / mx : std::llabs(int64_t{ys}) / my;
    return static_cast<int32_t>(std::min<int64_t>(speed, kMaximumMovementSpeed));
}

// Only the whole-pixel position is written; the position fractions keep their values.
void MoveTo(ObjectRecord* object, int32_t x, int32_t y) {
    object->header.x = x;
    object->header.y = y;
    ExtendedOf(object)->changed = 1;
}

// Without an extended header the object counts as image 0, not turned and at scale 1, so the
// backdrop tests still get usable arguments.
void CurrentLook(ObjectRecord* object, int32_t* image, float* angle, float* sx, float* sy) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    *image = e ? e->image : 0;
    *angle = e ? e->angle : 0.0f;
    *sx = e ? e->scaleX : 1.0f;
    *sy = e ? e->scaleY : 1.0f;
}

// 1 when the backdrops at (x, y) leave the object alone as
// `CheckPlatformObstacles` tests them: the whole of it against obstacles,
// its feet against platforms too unless it jumps upwards.
int32_t BackdropsFree(ObjectRecord* object, int32_t x, int32_t y) {
    // The state comes from the object's stored copy, not from a caller's local one. A caller that
    // has changed state or ys must store it before it searches with PlatformFree.
    const PlatformState s = LoadMovementState<PlatformState>(object);
    int32_t image = 0;
    float angle = 0, sx = 1, sy = 1;
    CurrentLook(object, &image, &angle, &sx, &sy);
    if (MovementEvents().testBackdropPlane(object, image, angle, sx, sy, x, y, 0, kPlaneObstacle)) return 0;
    // Rising means state jumping and ys below 0. Once ys reaches 0 platforms count again, even
    // before the state has become falling.
    const bool jumpingUp = s.state == kPlatformJumping && s.ys < 0;
    if (!jumpingUp && MovementEvents().testBackdropPlane(object, image, angle, sx, sy, x, y, s.threeEighths,
                                                         kPlanePlatform))
        return 0;
    return 1;
}

// Where the collision handling's searches may put the object: inside the
// frame borders and clear of the obstacle objects it stops at, and free of
// the backdrops as above.
int32_t PlatformFree(ObjectRecord* object, int32_t x, int32_t y) {
    const ObjectHeader& h = object->header;
    return TestObstacleAtFoot(object, x, y, h.width, h.height, 0, 0, -1) && BackdropsFree(object, x, y);
}

// The ground test's strip: the bottom three eighths with platforms.
int32_t FeetFree(ObjectRecord* object, int32_t x, int32_t y) {
    const ObjectHeader& h = object->header;
    // The strip height is also read from the stored state, so ComputeFootOffsets must have run for
    // the current image before this test is used.
    const int32_t strip = LoadMovementState<PlatformState>(object).threeEighths;
    return TestObstacleAtFoot(object, x, y, h.width, h.height, 0, strip, kPlanePlatform);
}

// Moves the object to the free point nearest it on the way to (fx, fy).
bool SearchTowards(ObjectRecord* object, int32_t fx, int32_t fy, int32_t (*free)(ObjectRecord*, int32_t, int32_t)) {
    // The function passed as free decides what counts as clear: PlatformFree for the whole body,
    // FeetFree for the foot strip. When no free point is found the object stays where it is and
    // the answer is false.
    int32_t x = 0, y = 0;
    if (!FindFreePositionBy(object, object->header.x, object->header.y, fx, fy, free, &x, &y)) return false;
    MoveTo(object, x, y);
    return true;
}

// Asks for one CollidingObject entry for each object of the frame between the current position and
// the end of the event buffer. RideMovingPlatform makes no object queries without that room.
bool HasRoomForCollisions(const RunHeader* rh) {
    return rh && rh->eventBufferEnd - rh->eventBufferCurrent >= ptrdiff_t{rh->objectCount} *
                                                                    ptrdiff_t{sizeof(CollidingObject)};
}

// The object falls only when nothing lies within 10 pixels under its feet.
// The foot strip (the whole height when three eighths of it are 0 rows) is
// tested 10 pixels down and, when it is shorter than that, one strip higher
// at a time until the rows just under the feet are covered. Ground found puts
// the feet on it, searched from the lowest of the blocked strip and three
// eighths of the height down.
void GroundTest(ObjectRecord* object, PlatformState& s) {
    // Sets the state to falling or puts the object on the ground. The caller keeps s as its local
    // copy and has to store it afterwards.
    const int32_t x = object->header.x, y = object->header.y;
    const int32_t strip = s.threeEighths > 0 ? s.threeEighths : std::max(object->header.height, 1);
    int32_t ground = kGroundProbe;
    // At height 32 the strip is 12 rows, so one test at 10 pixels down is enough. At height 16 it
    // is 6 rows: the test at 10 is followed by one at 4, and since 4 is not above 6 the object
    // then falls.
    while (FeetFree(object, x, y + ground)) {
        if (ground <= strip) {
            s.state = kPlatformFalling;
            return;
        }
        ground -= strip;
    }
    StoreMovementState(object, s);
    int32_t fx = 0, fy = 0;
    // The search begins below and runs up to the present position, so the feet settle on ground
    // that drops away by a few pixels. For height 32 it starts max(11, 10) = 11 pixels down. If it
    // finds nothing, the object keeps its place.
    if (FindFreePositionBy(object, x, y + std::max(s.threeEighths - 1, ground), x, y, FeetFree, &fx, &fy))
        MoveTo(object, fx, fy);
    // Ground under the feet lifts the ban on jumping that a side border contact set in
    // StopAtBorder.
    s.borderContact = 0;
}

// The object it stands on carries it: one object 3 pixels below and none
// where it is.
void RideMovingPlatform(ObjectRecord* object, PlatformState& s) {
    RunHeader* rh = object->header.runHeader;
    // A player who jumps, falls or climbs is not carried, and the remembered platform is dropped
    // below.
    const bool standing = s.state == kPlatformWalking || s.state == kPlatformCrouching ||
                          s.state == kPlatformStandingUp;
    ObjectRecord* found[2] = {};
    const int32_t x = object->header.x, y = object->header.y;
    // The order matters: the first query must find nothing at the object's own place, and the
    // second overwrites found with what lies 3 pixels lower. A limit of 2 is enough to tell
    // exactly one object from several.
    if (!standing || !HasRoomForCollisions(rh) || MovementEvents().collectCollidingObjects(object, x, y, found, 2) != 0 ||
        MovementEvents().collectCollidingObjects(object, x, y + kPlatformProbe, found, 2) != 1 || !found[0]) {
        s.platform = s.platformCreation = 0;
        return;
    }
    ObjectRecord* platform = found[0];
    // PlatformObjectOf and SetPlatformObjectOf work on the stored state, so the local copy has to
    // be written first.
    StoreMovementState(object, s);
    // On the first tick on a new platform only its position is noted. Carrying begins at the next
    // tick, when there is an earlier position to compare with.
    if (platform != PlatformObjectOf(object)) {
        SetPlatformObjectOf(object, platform);
        // SetPlatformObjectOf has just written the platform's number and creation id into the
        // stored state. Without this reload the caller's final store would put the old values
        // back.
        s = LoadMovementState<PlatformState>(object);
        s.platformX = platform->header.x;
        s.platformY = platform->header.y;
        return;
    }
    // The player moves by as much as the platform did since the last tick: a platform gone from x
    // 100 to 103 takes the player 3 pixels to the right.
    const int32_t dx = platform->header.x - s.platformX, dy = platform->header.y - s.platformY;
    s.platformX = platform->header.x;
    s.platformY = platform->header.y;
    object->header.x += dx;
    object->header.y += dy;
    // The new platform position is stored before the collision handling, because events run in
    // there. The state is read again after it so that their changes survive.
    StoreMovementState(object, s);
    MovementEvents().handleObjectCollisions(object);
    ExtendedOf(object)->changed = 1;
    s = LoadMovementState<PlatformState>(object);
}

void RaiseBackdropCollision(ObjectRecord* object) {
    // The cast to 16 bits keeps a negative type from spilling into the condition half of the code.
    const uint32_t code = kBackdropCode | static_cast<uint16_t>(object->header.type);
    // The code is set before the event is raised, since StopPlatform, when called from that event,
    // takes the condition from currentEventCode.
    if (RunHeader* rh = object->header.runHeader) rh->currentEventCode = code;
    if (Events().RaiseObjectEvent) Events().RaiseObjectEvent(object, code);
}

// A stop at the frame border the event reports (event parameter 1).
void StopAtBorder(ObjectRecord* object, PlatformState& s) {
    // The run header is used unchecked here: StopPlatform comes this way only when there is one.
    RunHeader* rh = object->header.runHeader;
    ObjectHeader& h = object->header;
    // The sides are bits: 1 left, 2 right, 4 top, 8 bottom. Several may be set at once, and the
    // later vertical branches then clear the side contact again.
    const intptr_t sides = rh->currentValue;
    if (sides & 1) {
        h.x = h.hotSpotX;
        s.xs = 0;
        // Side contact holds back jumping. A falling player who touches the side becomes walking
        // below, and could otherwise jump off the border in mid-air before GroundTest makes it
        // fall again.
        s.borderContact = 1;
    }
    if (sides & 2) {
        // The image's right edge lands on the frame's right edge: frame width 640, width 32 and
        // hot spot 16 give x = 624.
        h.x = WrapAdd(WrapSub(rh->frameWidth, h.width), h.hotSpotX);
        s.xs = 0;
        s.borderContact = 1;
    }
    if (sides & 4) {
        h.y = h.hotSpotY;
        s.ys = 0;
        s.borderContact = 0;
    }
    if (sides & 8) {
        h.y = WrapAdd(WrapSub(rh->frameHeight, h.height), h.hotSpotY);
        s.ys = 0;
        s.borderContact = 0;
    }
    // A jump cut short at a border turns into a fall. From any other state the player is set
    // walking, and the ground test of the routine decides whether it really stands.
    s.state = s.state == kPlatformJumping ? kPlatformFalling : kPlatformWalking;
    s.sideBlocked = 0;
    ExtendedOf(object)->changed = 1;
}

// A stop by a backdrop or an object: out of it by the way the state allows.
void StopAtObstacle(ObjectRecord* object, PlatformState& s) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    s.borderContact = 0;
    // BackdropsFree reads state and ys from the stored copy during the searches below, so the two
    // copies must agree here.
    StoreMovementState(object, s);
    const int32_t x = object->header.x, y = object->header.y;
    switch (s.state) {
    case kPlatformFalling:
        // A falling object is taken back along the way it came, to the free point nearest the
        // place where it hit.
        if (SearchTowards(object, e->previousX, e->previousY, PlatformFree)) {
            s.state = kPlatformWalking;
            // Nothing directly under the feet means it hit something sideways or above. The
            // horizontal speed is dropped, but ys is kept, so a fall that GroundTest resumes goes
            // on at its old pace.
            if (FeetFree(object, object->header.x, object->header.y + 1)) {
                e->speed = 0;
                s.xs = 0;
            } else {
                // This is a real landing: the horizontal speed carries over into walking and only
                // the vertical one ends.
                e->speed = std::abs(s.xs) / 256;
                s.sideBlocked = 0;
                s.ys = 0;
            }
            return;
        }
        break;
    case kPlatformWalking:
    case kPlatformCrouching:
    case kPlatformStandingUp:
        // Tried first so that slopes and low steps can be walked up: with height 32 the object may
        // be lifted by up to 12 pixels, and it keeps its speed. Only when that fails is it sent
        // back and stopped.
        if (SearchTowards(object, x, y - s.threeEighths, PlatformFree)) return;
        if (SearchTowards(object, e->previousX, e->previousY, PlatformFree)) {
            e->speed = s.xs = s.ys = 0;
            return;
        }
        break;
    case kPlatformJumping:
        if (SearchTowards(object, x, y - s.threeEighths, PlatformFree)) return;
        // Blocked in a jump, the player keeps rising but loses its sideways speed. While
        // sideBlocked is set the routine leaves xs alone, so the left and right keys have no
        // effect until a landing, a border or a ladder clears it.
        s.sideBlocked = 1;
        s.xs = 0;
        break;
    case kPlatformOnLadder:
        if (SearchTowards(object, e->previousX, e->previousY, PlatformFree)) {
            e->speed = s.xs = s.ys = 0;
            return;
        }
        break;
    default: break;
    }
    // No search helped, so the image and angle from before the move come back first, as a changed
    // shape may be what overlaps. The old position is restored only if the object is still not
    // free with them.
    e->image = e->previousImage;
    e->angle = e->previousAngle;
    if (!PlatformFree(object, object->header.x, object->header.y)) MoveTo(object, e->previousX, e->previousY);
    e->changed = 1;
}

// Splits e->speed over the current direction into xs and ys. It loads and stores the state itself,
// so a caller must not hold a changed local copy across the call.
void RecomputeSpeeds(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    int64_t vx = 0, vy = 0;
    DirectionVector(e->direction, &vx, &vy);
    PlatformState s = LoadMovementState<PlatformState>(object);
    s.xs = static_cast<int32_t>((vx >> 16) * e->speed);
    s.ys = static_cast<int32_t>((vy >> 16) * e->speed);
    StoreMovementState(object, s);
}

} // namespace

void SetupPlatformMovement(ObjectRecord* object, const uint8_t* data) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    object->header.xFraction = object->header.yFraction = 0;
    // Starting from zeros means no platform (0 stands for none), no side block and no border
    // contact.
    PlatformState s{};
    e->movementRoutine = PlatformRoutine;
    e->speed = 0;
    e->minSpeed = 0;
    e->player = LoadLE16(data + kMovementDataPlayer);
    e->maxSpeed = FieldAt(data, 0);
    b->acceleration = FieldAt(data, 2);
    b->deceleration = FieldAt(data, 4);
    b->accelerationStep = AccelerationStep(b->acceleration);
    b->decelerationStep = AccelerationStep(b->deceleration);
    // Control 0 means no jumping, 1 is up together with left or right, 2 and 3 are the two fire
    // keys. A value above 3 falls back to 1.
    s.jumpControl = FieldAt(data, 6) > 3 ? 1 : FieldAt(data, 6);
    s.gravity = FieldAt(data, 8);
    s.jumpStrength = FieldAt(data, 10);
    s.setupDirection = e->direction;
    s.state = kPlatformWalking;
    // The state must be stored before StopPlatform is called, since that function loads it,
    // changes it and writes it back.
    StoreMovementState(object, s);
    if (!data[kMovementDataMoveAtStart]) StopPlatform(object, 0);
    e->changed = 1;
}

// Works on the stored state, so a caller must load its local copy after this call, not before it.
void ComputeFootOffsets(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    RunHeader* rh = object->header.runHeader;
    int32_t height = object->header.height, hotY = object->header.hotSpotY;
    ImageInfo info{};
    // The size of the current image, turned and scaled, is preferred; the header's height and hot
    // spot serve when there is no image or its data cannot be had.
    if (e && e->image && rh && rh->libraryContext &&
        Bank_GetImageInfoScaled(rh->libraryContext, static_cast<uint32_t>(e->image), e->angle, e->scaleX, e->scaleY,
                                &info)) {
        height = info.height;
        hotY = info.hotY;
    }
    PlatformState s = LoadMovementState<PlatformState>(object);
    s.footX = -(rh ? rh->scrollX : 0);
    // With height 32, hot spot 16 and scroll 100 this is 32 - 16 - 100 = -84, so an object at y
    // 300 has its feet at 216.
    s.footY = WrapSub(WrapSub(height, hotY), rh ? rh->scrollY : 0);
    // The product is formed before the shift: height 32 gives 96 >> 3 = 12. Heights 1 and 2 give
    // 0, which GroundTest handles separately.
    s.threeEighths = height * 3 >> 3;
    StoreMovementState(object, s);
}

int32_t LadderTopAt(ObjectRecord* object, int32_t x, int32_t y) {
    const LayerZone* zone = ZoneAtPoint(object->header.layer, x, y);
    // The answer is the zone's y1, or kNoLadder when no zone of the object's layer holds the
    // point.
    return zone ? zone->y1 : kNoLadder;
}

intptr_t PlatformRoutine(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    RunHeader* rh = object->header.runHeader;
    if (!e || !b || !rh) return 0;
    // 1.
    rh->moveBlocked = 1;
    const int32_t input = PlayerInputOf(object);
    const bool up = input & kInputUp, down = input & kInputDown;
    const bool left = input & kInputLeft, right = input & kInputRight;
    // Must come before the state is loaded, because it writes the new foot offsets into the stored
    // copy.
    ComputeFootOffsets(object);
    PlatformState s = LoadMovementState<PlatformState>(object);
    const int32_t acceleration = ScaledStep(rh, b->accelerationStep);
    const int32_t deceleration = ScaledStep(rh, b->decelerationStep);
    // 2. Walking.
    if (!s.sideBlocked) s.xs = FollowKeys(s.xs, left, right, acceleration, deceleration, e->maxSpeed);
    // 3. Climbing and falling.
    if (s.state == kPlatformWalking &&
        ((up && LadderAtFoot(object, s, -kLadderProbe)) || (down && LadderAtFoot(object, s, kLadderProbe))))
        s.state = kPlatformOnLadder;
    // On a ladder the up and down keys drive ys just as left and right drive xs. In the air
    // gravity drives it instead, and in the other states ys is left alone here.
    if (s.state == kPlatformOnLadder) {
        s.sideBlocked = 0;
        if (LadderAtFoot(object, s, 0) || LadderAtFoot(object, s, -kLadderProbe))
            s.ys = FollowKeys(s.ys, up, down, acceleration, deceleration, e->maxSpeed);
    } else if (s.state == kPlatformJumping || s.state == kPlatformFalling) {
        // Gravity 40 adds 1280 per step before frame-time scaling, so a jump of strength 50, which
        // starts at -12800, would reach its top after 10 such steps.
        s.ys = std::min(s.ys + ScaledStep(rh, s.gravity * 32), kMaximumYs);
    }
    // 4. The motion.
    const int32_t moving = s.ys == 0 ? (s.xs < 0 ? 16 : 0) : SlopeDirection(s.xs, s.ys);
    e->speed = MotionSpeed(s.xs, s.ys, moving);
    // 5. The way it faces.
    if (s.state == kPlatformOnLadder) {
        // A player hanging still on a ladder keeps the direction it last had.
        if (s.ys != 0) e->direction = s.ys < 0 ? 8 : 24;
    } else if (s.state == kPlatformFalling) {
        e->direction = moving;
    } else if (s.xs != 0) {
        e->direction = s.xs < 0 ? 16 : 0;
    }
    // 6.
    static constexpr int32_t kAnimations[6] = {kAnimationWalking,  kAnimationClimbing,  kAnimationJumping,
                                               kAnimationFalling,  kAnimationCrouching, kAnimationStandingUp};
    // The state number is the index into the table, so a new state needs an entry at the matching
    // place. A number outside 0 to 5 plays the walking animation.
    const int32_t animation = s.state >= 0 && s.state < 6 ? kAnimations[s.state] : kAnimationWalking;
    StoreMovementState(object, s);
    AnimateMoving(object, animation);
    // The animation may have switched to an image of another size, so the feet are measured again
    // before the move tests them.
    ComputeFootOffsets(object);
    // The move uses the direction worked out from xs and ys, not e->direction, which only says
    // which way the object faces.
    MoveObjectAndCollide(object, e->speed, moving);
    s = LoadMovementState<PlatformState>(object);
    // 7. Jumping.
    if ((s.state == kPlatformWalking || s.state == kPlatformOnLadder) && !s.borderContact && s.jumpControl) {
        const bool jump = s.jumpControl == 2   ? (input & kInputFire1) != 0
                          : s.jumpControl == 3 ? (input & kInputFire2) != 0
                                               : up && (left || right);
        if (jump) {
            // The jump begins after this tick's move, so the first rise happens at the next tick,
            // with one step of gravity already added.
            s.ys = -s.jumpStrength * 256;
            s.state = kPlatformJumping;
        }
    }
    // 8. After the move.
    const bool ladder = LadderAtFoot(object, s, 0);
    bool ground = false;
    switch (s.state) {
    case kPlatformJumping:
        // The top of the jump is reached. A jump strength of 0 ends up here at once and becomes a
        // fall in the same tick.
        if (s.ys >= 0) s.state = kPlatformFalling;
        break;
    case kPlatformFalling:
        if (ladder) {
            s.state = kPlatformOnLadder;
            s.ys = 0;
            e->direction = 8;
        }
        break;
    case kPlatformWalking:
        // Up or down without a sideways key takes hold of a ladder at the feet. The break skips
        // both crouching and the ground test.
        if ((up || down) && !(left || right) && ladder) {
            s.state = kPlatformOnLadder;
            s.xs = 0;
            break;
        }
        if (down && AnimationDefined(object, kAnimationCrouching)) {
            s.xs = 0;
            s.state = kPlatformCrouching;
        }
        // At a ladder the ground test is left out, as finding no ground there would turn the
        // player into a falling one.
        ground = !ladder;
        break;
    case kPlatformCrouching:
        if (!down) {
            if (!AnimationDefined(object, kAnimationStandingUp)) {
                s.state = kPlatformWalking;
            } else {
                s.state = kPlatformStandingUp;
                StoreMovementState(object, s);
                AnimateMoving(object, kAnimationStandingUp);
                // Played a single time, the standing-up animation can come to an end, which the
                // next state waits for by its frame count of 0.
                if (AnimationBlock* a = AnimationBlockOf(object)) a->repeatCount = 1;
                s = LoadMovementState<PlatformState>(object);
            }
        }
        ground = true;
        break;
    case kPlatformStandingUp:
        if (AnimationBlock* a = AnimationBlockOf(object); a && a->frameCount == 0) s.state = kPlatformWalking;
        break;
    case kPlatformOnLadder:
        if (!ladder) {
            // Climbed past the top: back down onto the ladder when it lies
            // close below.
            for (int32_t dy = 1; s.ys < 0 && dy <= kLadderCatch; ++dy)
                if (LadderAtFoot(object, s, dy)) {
                    MoveTo(object, object->header.x, object->header.y + dy);
                    break;
                }
            s.ys = 0;
        }
        // A sideways key lets go of the ladder. No ground test is made in this tick, so whether
        // the player falls is settled at the next one.
        if (left || right) {
            s.state = kPlatformWalking;
            s.ys = 0;
        }
        break;
    default: break;
    }
    // 9.
    if (ground) GroundTest(object, s);
    // 10.
    RideMovingPlatform(object, s);
    // This also saves the platform position that RideMovingPlatform may have left only in the
    // local copy.
    StoreMovementState(object, s);
    return 0;
}

void CheckPlatformObstacles(ObjectRecord* object) {
    if (!ExtendedOf(object) || !MovementBlockOf(object)) return;
    ComputeFootOffsets(object);
    const PlatformState s = LoadMovementState<PlatformState>(object);
    // With a ladder at the feet no backdrop stops the player, neither an obstacle nor a platform,
    // so ladders can lead through floors.
    if (LadderAtFoot(object, s, 0)) return;
    int32_t image = 0;
    float angle = 0, sx = 1, sy = 1;
    CurrentLook(object, &image, &angle, &sx, &sy);
    const int32_t x = object->header.x, y = object->header.y;
    // An obstacle hit ends the check, so one call raises at most one collision event.
    if (MovementEvents().testBackdropPlane(object, image, angle, sx, sy, x, y, 0, kPlaneObstacle)) {
        RaiseBackdropCollision(object);
        return;
    }
    // Platforms can be jumped through from below; they count again as soon as the object no longer
    // rises.
    if (s.state == kPlatformJumping && s.ys < 0) return;
    if (MovementEvents().testBackdropPlane(object, image, angle, sx, sy, x, y, s.threeEighths, kPlanePlatform))
        RaiseBackdropCollision(object);
}

void StopPlatform(ObjectRecord* object, int32_t) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    RunHeader* rh = object->header.runHeader;
    if (!e || !b) return;
    PlatformState s = LoadMovementState<PlatformState>(object);
    s.cleared = 0;
    // Outside its own collision this is a plain stop: the speeds are cleared and the state, such
    // as walking or falling, is left as it was.
    if (!rh || !InOwnCollision(object)) {
        e->speed = s.xs = s.ys = 0;
        StoreMovementState(object, s);
        return;
    }
    b->stoppedByCollision = 1;
    // The shift brings the condition down and the cast restores its sign: 0xFFF3 in the high half
    // becomes -13.
    const auto condition = static_cast<int16_t>(rh->currentEventCode >> 16);
    if (condition == -12) {
        StopAtBorder(object, s);
    } else if (condition == -13 || condition == -14) {
        StopAtObstacle(object, s);
    }
    // The helpers go on changing s after their own stores, so their result is saved here.
    StoreMovementState(object, s);
}

void ResetPlatformSpeed(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    PlatformState s = LoadMovementState<PlatformState>(object);
    // Unlike StopPlatform this looks at no collision and leaves the position, state and contact
    // flags alone.
    e->speed = s.xs = s.ys = 0;
    StoreMovementState(object, s);
}

void SetPlatformMaxSpeed(ObjectRecord* object, int32_t speed) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    e->maxSpeed = speed;
    SetStoppedFlag(object);
    PlatformState s = LoadMovementState<PlatformState>(object);
    // A negative maximum counts as 0 for the clamp, since std::clamp needs its lower bound not
    // above its upper one. Only xs is limited; a fall or climb keeps its ys.
    const int32_t limit = std::max(speed, 0) * 256;
    s.xs = std::clamp(s.xs, -limit, limit);
    StoreMovementState(object, s);
}

void SetPlatformSpeed(ObjectRecord* object, int32_t speed) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    // The maximum is applied first and the range from 0 last, so a negative request or maximum
    // gives speed 0.
    e->speed = std::clamp(std::min(speed, e->maxSpeed), 0, kMaximumMovementSpeed);
    RecomputeSpeeds(object);
    SetStoppedFlag(object);
}

void SetPlatformDirection(ObjectRecord* object, int32_t direction) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    // Directions wrap round within 32 steps: 33 becomes 1 and -1 becomes 31. The speed is kept and
    // divided anew over the two axes.
    e->direction = direction & 31;
    RecomputeSpeeds(object);
}

ObjectRecord* PlatformObjectOf(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    const PlatformState s = LoadMovementState<PlatformState>(object);
    // The platform is stored as its object number plus 1, so 0 can mean none; the number is
    // checked against the list before use.
    if (!rh || s.platform <= 0 || s.platform > rh->objectCapacity || !rh->objectList) return nullptr;
    ObjectRecord* platform = rh->objectList[s.platform - 1].object;
    // List slots can be used again, so the creation id must match too. Otherwise a new object in
    // the same slot would be taken for the old platform.
    if (!platform || platform->header.creationId == 0 || platform->header.creationId != s.platformCreation)
        return nullptr;
    return platform;
}

void SetPlatformObjectOf(ObjectRecord* object, ObjectRecord* platform) {
    PlatformState s = LoadMovementState<PlatformState>(object);
    // Passing null forgets the platform. The platform's position is not recorded here, so the
    // caller has to set it.
    s.platform = platform ? platform->header.number + 1 : 0;
    s.platformCreation = platform ? platform->header.creationId : 0;
    StoreMovementState(object, s);
}

} // namespace quillrun

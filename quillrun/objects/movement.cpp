/*
 * Moves objects by fixed-point steps, tests positions for obstacles, backs objects off after
 * collisions and installs the movement an object's definition selects. SetupObjectMovement chooses
 * a routine for the object; module and built-in movements are then driven through a table indexed
 * by method and type. MoveObjectAndCollide advances in short steps and calls the collision hook
 * after each; a handler stops the move by setting stoppedByCollision in the movement block, and it
 * may call the back-off functions, which read the current event code from the run header. The
 * hooks in MovementEvents connect this code to collision detection and drawing, and their defaults
 * find no collisions.
 */
#include "quillrun/objects/movement.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_placement.h"

namespace quillrun {

namespace {

// Longest move between two collision tests. DirectionVector gives 256 * 65536 per unit along an
// axis, so 2048 units add 8 to the whole part of a 32.32 position: 8 pixels.
constexpr int32_t kStepUnits = 2048;
constexpr int32_t kDirectionCount = 32;
// 256 times the cosine of 0 to 8 steps of 11.25 degrees, truncated; read from the other end it
// gives the sine.
constexpr int32_t kMagnitudes[9] = {256, 251, 236, 212, 181, 142, 97, 49, 0};
// Border codes that keep one edge or two non-contradictory ones.
constexpr int32_t kBorderCodes[16] = {0, 1, 2, 0, 4, 5, 6, 0, 8, 9, 10, 0, 0, 0, 0, 0};
// Size of the array on the stack in TestObstacleAtFoot; it is passed to the hook as the limit.
constexpr int32_t kCollisionCapacity = 64;

// MovementDefinition fields.
constexpr uint32_t kListEntrySize = 16;
// Offsets from the start of one definition. The minimum of 12 bytes just covers the 32-bit mask at
// offset 8.
constexpr uint32_t kDefinitionType = 2;
constexpr uint32_t kDefinitionMask = 8;
constexpr uint32_t kDefinitionMinimum = 12;

// Offsets (x, y) tried around a blocked object, one row for each group of four directions. A row
// first goes sideways to the heading, 2, 4 and then 8 pixels to both sides, and then 4 and 8
// pixels backwards. Row 0 heads right, so it tries up and down first and left last.
constexpr int8_t kProbes[8][8][2] = {
    {{0, -2}, {0, 2}, {0, -4}, {0, 4}, {0, -8}, {0, 8}, {-4, 0}, {-8, 0}},
    {{-2, -2}, {2, 2}, {-4, -4}, {4, 4}, {-8, -8}, {8, 8}, {-4, 4}, {-8, 8}},
    {{-2, 0}, {2, 0}, {-4, 0}, {4, 0}, {-8, 0}, {8, 0}, {0, 4}, {0, 8}},
    {{-2, 2}, {2, -2}, {-4, 4}, {4, -4}, {-8, 8}, {8, -8}, {4, 4}, {8, 8}},
    {{0, 2}, {0, -2}, {0, 4}, {0, -4}, {0, 8}, {0, -8}, {4, 0}, {8, 0}},
    {{2, 2}, {-2, -2}, {4, 4}, {-4, -4}, {8, 8}, {-8, -8}, {4, -4}, {8, -8}},
    {{2, 0}, {-2, 0}, {4, 0}, {-4, 0}, {8, 0}, {-8, 0}, {0, -4}, {0, -8}},
    {{2, -2}, {-2, 2}, {4, -4}, {-4, 4}, {8, -8}, {-8, 8}, {-4, -4}, {-8, -8}},
};

// Fills unused cells, so a lookup with a valid type and method yields something callable.
void NoMethod(ObjectRecord*, int32_t) {}

// Does no range check; callers must pass a type of 0 to 14 and a valid method.
MovementMethodFn& Cell(int32_t type, MovementMethod method) {
    static MovementMethodFn table[kMovementMethodCount][15] = {};
    return table[method][type];
}

// Runs its body once, so routines put in later by SetMovementMethod are not overwritten. The flag
// is set before the cells are filled because SetMovementMethod calls this function too: a call
// from within the installation returns at once instead of recursing.
void InstallModuleCells() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int32_t m = 0; m < kMovementMethodCount; ++m)
        for (int32_t t = 0; t < 15; ++t) Cell(t, static_cast<MovementMethod>(m)) = NoMethod;
    // These overwrite the NoMethod entries, so they must come after the filling loop.
    Cell(kMovementModule, kMethodStart) = ModuleStart;
    Cell(kMovementModule, kMethodSetMaxSpeed) = ModuleSetMaxSpeed;
    Cell(kMovementModule, kMethodSetSpeed) = ModuleSetSpeed;
    Cell(kMovementModule, kMethodStop) = ModuleStop;
    Cell(kMovementModule, kMethodReverse) = ModuleReverse;
    Cell(kMovementModule, kMethodBounce) = ModuleBounce;
    Cell(kMovementModule, kMethodSetDirection) = ModuleSetDirection;
    InstallBuiltinMovementCells();
}

void NoObject(ObjectRecord*) {}
// A result of 0 means no collision, so with the default hooks only the frame's edges can block a
// position.
int32_t NoBackdrop(ObjectRecord*, int32_t, float, float, float, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t NoObjects(ObjectRecord*, int32_t, int32_t, ObjectRecord**, int32_t) { return 0; }
int32_t NoBackdropPlane(ObjectRecord*, int32_t, float, float, float, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t NoBorder(ObjectRecord*) { return 0; }

// Joins both halves into a signed 32.32 number. The fraction goes through uint32_t first, because
// a sign-extended one would overwrite the whole part. Whole -1 with fraction 0x80000000 is -0.5.
int64_t Position(int32_t whole, int32_t fraction) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32) |
                                static_cast<uint32_t>(fraction));
}
void SetPosition(int64_t value, int32_t* whole, int32_t* fraction) {
    *whole = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
    *fraction = static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Positions wrap at the ends of the range, as 64-bit words.
void Advance(ObjectRecord* object, int64_t vx, int64_t vy, int64_t units) {
    ObjectHeader& h = object->header;
    // Added as unsigned words, since overflow of a signed addition is undefined.
    const auto moved = [](int64_t at, int64_t by) {
        return static_cast<int64_t>(static_cast<uint64_t>(at) + static_cast<uint64_t>(by));
    };
    SetPosition(moved(Position(h.x, h.xFraction), vx * units), &h.x, &h.xFraction);
    SetPosition(moved(Position(h.y, h.yFraction), vy * units), &h.y, &h.yFraction);
}

// The condition is the signed upper half of the event code: 0xFFF4 there reads as -12.
int16_t EventCondition(const RunHeader* rh) { return static_cast<int16_t>(rh->currentEventCode >> 16); }

bool TimerBased(const RunHeader* rh) {
    return rh && rh->application && (rh->application->header.flags2 & kAppFlags2TimerBasedMovement);
}

// The movement list of definition data (types 2 and above) and its count, or
// null when the data has none or it does not fit.
const uint8_t* MovementList(const uint8_t* data, uint32_t size, uint32_t* count) {
    *count = 0;
    // The size must cover the common part before the list's offset can be read from it.
    if (!data || size < kDefCommonSize) return nullptr;
    const uint32_t at = LoadLE16(data + kDefMovementsOffset);
    if (!at || static_cast<uint64_t>(at) + 4 > size) return nullptr;
    const uint32_t n = LoadLE32(data + at);
    // Computed in 64 bits: a count of 0x10000000 times 16 would wrap to 0 in 32 bits and pass the
    // test.
    if (static_cast<uint64_t>(at) + 4 + static_cast<uint64_t>(n) * kListEntrySize > size) return nullptr;
    *count = n;
    // Points at the 32-bit count; the entries begin 4 bytes further on.
    return data + at;
}

// The object's animation routine, once per movement step.
void AnimateByRoutine(ObjectRecord* object) {
    if (ObjectExtendedHeader* e = ExtendedOf(object); e && e->animationRoutine) e->animationRoutine(object);
}

} // namespace

MovementHooks DefaultMovementHooks() {
    return {NoObject, NoBackdrop, NoObjects, NoBorder, AnimateByRoutine, SetObjectPosition, ResetAnimation, NoBackdropPlane};
}

// One set shared by all callers and returned by reference, so a replaced hook takes effect at the
// next call.
MovementHooks& MovementEvents() {
    static MovementHooks hooks = DefaultMovementHooks();
    return hooks;
}

// --- directions ---

void DirectionVector(int32_t direction, int64_t* x, int64_t* y) {
    // Any integer is accepted: the mask wraps it to 0..31, so -1 becomes 31. Directions run
    // counterclockwise from right, and y grows downwards. Direction 30 has half 14 and fromX 2,
    // which gives magnitudes 236 and 97 with both signs positive: right and slightly down.
    const int32_t d = direction & (kDirectionCount - 1);
    const int32_t half = d % 16;
    const int32_t fromX = half <= 8 ? half : 16 - half;  // steps away from the x axis
    const int64_t mx = kMagnitudes[fromX], my = kMagnitudes[8 - fromX];
    // Directions 8 and 24 are vertical and have no x part; 0 and 16 have no y part.
    const int64_t sx = (d < 8 || d > 24) ? 1 : (d == 8 || d == 24) ? 0 : -1;
    const int64_t sy = (d == 0 || d == 16) ? 0 : d < 16 ? -1 : 1;
    *x = sx * mx * 65536;
    *y = sy * my * 65536;
}

// Picks the k-th set bit, so each allowed direction is one candidate however the bits are spread.
// With mask 0x00010001 and k = 1, bit 0 is counted and bit 16 is returned. An empty mask gives 0.
int32_t PickRandomDirection(uint32_t mask) {
    const int32_t c = std::popcount(mask);
    if (c == 0) return 0;
    const int32_t k = RandomBelowInternal(c);
    int32_t seen = 0;
    for (int32_t bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1u) {
            if (seen == k) return bit;
            ++seen;
        }
    return 0;
}

// The type is tested before the cast, because the pointer is taken as a MovementInstance for
// module movements only. Null for other types turns the Module routines below into no-ops.
MovementInstance* InstanceOf(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    return e && e->movementType == kMovementModule ? static_cast<MovementInstance*>(e->movementInstance) : nullptr;
}

// A module with at least two directions answers for itself; otherwise the direction stored in the
// extended header counts.
int32_t GetObjectDirection(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e) return 0;
    if (MovementInstance* i = InstanceOf(object); i && i->DirectionCount() >= 2) return i->GetDirection(object);
    return e->direction;
}

// --- moving ---

int32_t MoveObjectAndCollide(ObjectRecord* object, int32_t speed, int32_t direction) {
    // Returns 1 when a collision stopped the move, else 0. Also 0 when the run header, movement
    // block or extended header is missing.
    RunHeader* rh = object->header.runHeader;
    MovementBlock* block = MovementBlockOf(object);
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!rh || !block || !e) return 0;
    // A new stamp marks this object as the latest one moved, which InOwnCollision checks while
    // handlers run. A handler that moves another object through this function takes the next
    // stamp, and the mark passes to that object.
    rh->movementStamp = static_cast<uint16_t>(rh->movementStamp + 1);
    block->collisionStamp = rh->movementStamp;
    block->stoppedByCollision = 0;
    // An object at rest still gets one collision pass, as others may have moved onto it.
    if (speed == 0) {
        MovementEvents().handleObjectCollisions(object);
        return 0;
    }
    // A speed unit is 32 distance units, an eighth of a pixel along an axis. Speed 100 gives 3200
    // units, or 12.5 pixels: one step of 2048 (8 pixels) and a last one of 1152 (4.5 pixels).
    int64_t distance = static_cast<int64_t>(speed) * 32;
    // Scaled by the time factor, the rest below one unit being cut off: speed 10 at factor 1.5
    // gives 480 units.
    if (TimerBased(rh)) distance = static_cast<int64_t>(static_cast<double>(speed) * rh->timeFactor * 32.0);
    int64_t vx = 0, vy = 0;
    DirectionVector(direction, &vx, &vy);
    bool stopped = false;
    // The comparison is strict, so an exact multiple leaves one full step for the final move below
    // instead of an empty one.
    while (distance > kStepUnits) {
        Advance(object, vx, vy, kStepUnits);
        MovementEvents().handleObjectCollisions(object);
        // Set by a handler during the hook. The remaining distance is dropped and the object stays
        // where the handler left it.
        if (block->stoppedByCollision) {
            stopped = true;
            break;
        }
        distance -= kStepUnits;
    }
    if (!stopped) {
        Advance(object, vx, vy, distance);
        MovementEvents().handleObjectCollisions(object);
        stopped = block->stoppedByCollision != 0;
    }
    e->changed = 1;
    if (!stopped) rh->moveBlocked = 0;
    return stopped ? 1 : 0;
}

int32_t TestObstacleAt(ObjectRecord* object, int32_t x, int32_t y, int32_t width, int32_t height, int32_t exclude) {
    // Zero foot height and plane select the plain backdrop test.
    return TestObstacleAtFoot(object, x, y, width, height, exclude, 0, 0);
}

// Despite the name, 1 means the position is free and 0 that something blocks it. Edges are tested
// first, then backdrops, then objects; the first obstacle ends the test.
int32_t TestObstacleAtFoot(ObjectRecord* object, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t exclude, int32_t footHeight, int32_t plane) {
    RunHeader* rh = object->header.runHeader;
    const uint16_t preference = object->header.eventFlags;
    const ObjectHeader& h = object->header;
    const int32_t frameW = rh ? rh->frameWidth : 0, frameH = rh ? rh->frameHeight : 0;
    int32_t code = 0;
    // The box in 64 bits, as the border events see it: positions, hot spots
    // and sizes take any 32-bit value.
    const int64_t left = int64_t{x} - h.hotSpotX, top = int64_t{y} - h.hotSpotY;
    // Bits for the crossed edges: 1 left, 2 right, 4 top, 8 bottom.
    if (left < 0) code |= 1;
    if (left + width > frameW) code |= 2;
    if (top < 0) code |= 4;
    if (top + height > frameH) code |= 8;
    // An edge blocks only if the object's event flags have its bit. Crossing left and top gives 5,
    // and flags with bit 4 then block. Opposite edges crossed together, such as 3 for a box wider
    // than the frame, map to 0 and never block.
    if (kBorderCodes[code] & preference & 0xF) return 0;
    if (preference & kStopsAtBackdrops) {
        ObjectExtendedHeader* e = ExtendedOf(object);
        const int32_t image = e ? e->image : 0;
        const float angle = e ? e->angle : 0.0f, sx = e ? e->scaleX : 1.0f, sy = e ? e->scaleY : 1.0f;
        // A foot height or plane other than 0 uses the plane test instead; a negative plane skips
        // backdrops altogether.
        if (footHeight == 0 && plane == 0) {
            if (MovementEvents().testBackdropCollision(object, image, angle, sx, sy, x, y, width, height)) return 0;
        } else if (plane >= 0 &&
                   MovementEvents().testBackdropPlane(object, image, angle, sx, sy, x, y, footHeight, plane)) {
            return 0;
        }
    }
    const ObjectInfoRecord* info = h.objectInfo;
    // A list offset of -1 means the object has no collision list, so other objects cannot block
    // it.
    if (rh && info && info->collisionList != -1 && rh->collisionLists) {
        // The event buffer must hold a list entry for every object.
        const ptrdiff_t room = rh->eventBufferEnd - rh->eventBufferCurrent;
        // Too little room counts as blocked, so the collecting hook is not run.
        if (room < ptrdiff_t{rh->objectCount} * ptrdiff_t{sizeof(CollidingObject)}) return 0;
        ObjectRecord* found[kCollisionCapacity];
        const int32_t n = MovementEvents().collectCollidingObjects(object, x, y, found, kCollisionCapacity);
        const int16_t* list = rh->collisionLists + info->collisionList;
        for (int32_t i = 0; i < n; ++i) {
            const int16_t handle = found[i]->header.definitionHandle;
            // With exclude set, objects of the mover's own definition do not block it.
            if (exclude && handle == h.definitionHandle) continue;
            // The list holds definition handles and ends with -1; colliding objects not named in
            // it are ignored.
            for (const int16_t* l = list; *l != -1; ++l)
                if (*l == handle) return 0;
        }
    }
    return 1;
}

int32_t CanStandAt(ObjectRecord* object, int32_t x, int32_t y, int32_t exclude) {
    return TestObstacleAt(object, x, y, object->header.width, object->header.height, exclude);
}

namespace {

// The bisection shared by both searches; free(x, y) answers 1 for a free point.
template <class Free>
int32_t Bisect(Free free, int32_t bx, int32_t by, int32_t fx, int32_t fy, int32_t* xOut, int32_t* yOut) {
    // Halves the line between a blocked end b and a free end f until the midpoint repeats. With
    // blocked 0, free 10 and everything from 4 up free, it tries 5, 2, 3, 4 and 3, and answers 4.
    // The original blocked end is kept because bx and by move. If free and blocked points
    // alternate along the line, the result is a free point but not necessarily the nearest.
    const int32_t blockedX = bx, blockedY = by;
    // Midpoints in 64 bits: the ends may lie anywhere in the 32-bit range.
    const auto mid = [](int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); };
    int32_t mx = mid(bx, fx), my = mid(by, fy);
    bool midFree = false;
    for (;;) {
        midFree = free(mx, my) != 0;
        if (midFree) {
            fx = mx;
            fy = my;
        } else {
            bx = mx;
            by = my;
        }
        const int32_t nx = mid(bx, fx), ny = mid(by, fy);
        // Division truncates, so the midpoint settles on one of two neighbouring points; a
        // repeated midpoint means no new point is left to test.
        if (nx == mx && ny == my) break;
        mx = nx;
        my = ny;
    }
    *xOut = mx;
    *yOut = my;
    if (midFree) {
        // The blocked end itself may not have been tested yet. From blocked 10 to free 0 with all
        // points free, the midpoints stop at 9, and this test yields 10.
        if ((mx != blockedX || my != blockedY) && free(blockedX, blockedY)) {
            *xOut = blockedX;
            *yOut = blockedY;
        }
        return 1;
    }
    // The last midpoint was blocked, so the free end is the remaining candidate. It is tested
    // because the caller's end may never have been, unless it is the midpoint that just failed. On
    // 0 the outputs hold that blocked midpoint.
    if ((mx == fx && my == fy) || !free(fx, fy)) return 0;
    *xOut = fx;
    *yOut = fy;
    return 1;
}

} // namespace

int32_t FindFreePosition(ObjectRecord* object, int32_t bx, int32_t by, int32_t fx, int32_t fy, int32_t width,
                         int32_t height, int32_t* xOut, int32_t* yOut) {
    // Uses the caller's box size and excludes nothing, so objects of the same definition block as
    // well.
    return Bisect([&](int32_t x, int32_t y) { return TestObstacleAt(object, x, y, width, height, 0); }, bx, by, fx,
                  fy, xOut, yOut);
}

int32_t FindFreePositionBy(ObjectRecord* object, int32_t bx, int32_t by, int32_t fx, int32_t fy,
                           int32_t (*free)(ObjectRecord* object, int32_t x, int32_t y), int32_t* xOut,
                           int32_t* yOut) {
    return Bisect([&](int32_t x, int32_t y) { return free(object, x, y); }, bx, by, fx, fy, xOut, yOut);
}

int32_t BisectToFreePosition(ObjectRecord* object, int32_t bx, int32_t by, int32_t fx, int32_t fy, int32_t exclude,
                             int32_t* xOut, int32_t* yOut) {
    // Unlike FindFreePosition, this takes the object's current size and can leave out its own
    // definition.
    return Bisect([&](int32_t x, int32_t y) { return CanStandAt(object, x, y, exclude); }, bx, by, fx, fy, xOut,
                  yOut);
}

const int8_t (*BackOffProbes(int32_t sector))[2] { return kProbes[sector & 7]; }

namespace {

// Sets the whole parts only; the position's fractions stay as they were.
void MoveTo(ObjectRecord* object, int32_t x, int32_t y) {
    object->header.x = x;
    object->header.y = y;
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
}

// Moves to the first free probe and returns true; if all eight are blocked the object is left
// untouched. Direction 10 shifts down to sector 2, heading up.
bool TryProbes(ObjectRecord* object, int32_t exclude) {
    const int32_t x = object->header.x, y = object->header.y;
    const auto probes = BackOffProbes(GetObjectDirection(object) >> 2);
    for (int32_t i = 0; i < 8; ++i)
        if (const int32_t px = WrapAdd(x, probes[i][0]), py = WrapAdd(y, probes[i][1]);
            CanStandAt(object, px, py, exclude)) {
            MoveTo(object, px, py);
            return true;
        }
    return false;
}

// Last resort: the position is taken without a test. Image and angle go back with it, since they
// are inputs of the backdrop test too.
void ReturnToPrevious(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e) return;
    MoveTo(object, e->previousX, e->previousY);
    e->image = e->previousImage;
    e->angle = e->previousAngle;
}

// Condition -12: the box is put back inside the frame on the crossed side.
void BackOffBorder(ObjectRecord* object) {
    // Callers have checked the run header. In a frame 640 wide, a box 32 wide with hot spot 16 is
    // put at x = 624, so its right edge lies at 640. If both sides are reported, the later
    // assignment wins: right over left, bottom over top.
    RunHeader* rh = object->header.runHeader;
    ObjectHeader& h = object->header;
    const int32_t code = MovementEvents().frameBorderCode(object);
    if (code & 1) h.x = h.hotSpotX;
    if (code & 2) h.x = WrapAdd(WrapSub(rh->frameWidth, h.width), h.hotSpotX);
    if (code & 4) h.y = h.hotSpotY;
    if (code & 8) h.y = WrapAdd(WrapSub(rh->frameHeight, h.height), h.hotSpotY);
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
}

} // namespace

// Meaningful only while an event is handled, as the current event code decides: -12 puts the box
// back inside the frame, -13 and -14 look for a free place, and other conditions do nothing.
void BackOffAfterCollision(ObjectRecord* object, int32_t bisect) {
    if (bisect) {
        BackOffWithBisection(object, 0);
        return;
    }
    RunHeader* rh = object->header.runHeader;
    if (!rh) return;
    const int16_t condition = EventCondition(rh);
    if (condition == -12) {
        BackOffBorder(object);
    } else if (condition == -13 || condition == -14) {
        if (!TryProbes(object, 0)) ReturnToPrevious(object);
    }
}

void BackOffWithBisection(ObjectRecord* object, int32_t exclude) {
    RunHeader* rh = object->header.runHeader;
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!rh || !e) return;
    const int16_t condition = EventCondition(rh);
    if (condition == -12) {
        BackOffBorder(object);
        return;
    }
    if (condition != -13 && condition != -14) return;
    int32_t x = 0, y = 0;
    // Searches from the present position back to the previous one, so the object stays as close to
    // the obstacle as the line allows.
    if (BisectToFreePosition(object, object->header.x, object->header.y, e->previousX, e->previousY, exclude, &x, &y)) {
        MoveTo(object, x, y);
        return;
    }
    if (TryProbes(object, exclude)) return;
    // With exclude set, an object that found no free place stays where it is.
    if (!exclude) ReturnToPrevious(object);
}

// --- installing ---

void SetupStaticMovement(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e) return;
    e->movementRoutine = StaticMovementRoutine;
    e->speed = 0;
    // Requests one collision pass at the first tick, since an object that never moves would get
    // none from MoveObjectAndCollide.
    e->needsCollisionTest = 1;
    e->changed = 1;
}

intptr_t StaticMovementRoutine(ObjectRecord* object) {
    MovementEvents().animate(object);
    if (ObjectExtendedHeader* e = ExtendedOf(object); e && e->needsCollisionTest) {
        // Cleared before the hook, so a request made by a handler survives until the next tick.
        e->needsCollisionTest = 0;
        MovementEvents().handleObjectCollisions(object);
    }
    return 0;
}

// Installs movement number index of the definition, or the engine movement for -1. A previous
// movement must be freed first: this resets movementType, which FreeObjectMovement needs to find
// what to release. Without an extended header or movement block nothing is set up.
void SetupObjectMovement(int32_t index, ObjectRecord* object, void* definition, void* createInfo) {
    InstallModuleCells();
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* block = MovementBlockOf(object);
    if (!e || !block) return;
    auto* info = static_cast<CreateObjectInfo*>(createInfo);
    if (info) e->direction = info->direction;
    if (const ObjectInfoRecord* oi = object->header.objectInfo) block->wrapFlags = static_cast<int32_t>(oi->movementEventWord);
    // The new movement starts from an empty state: what the one before left
    // there is no body record, target or node of its.
    std::memset(block->typeState, 0, sizeof block->typeState);
    // The fallback: when a check below fails, the type stays kMovementNone and the object ends up
    // static.
    e->movementType = kMovementNone;
    bool staticAfter = false;
    if (index == -1) {
        SetupEngineMovement(object);
        block->movementIndex = 0;
        e->movementType = kMovementEngine;
    } else {
        uint32_t count = 0;
        const auto* d = static_cast<const ObjectDefinition*>(definition);
        const uint8_t* data = d ? d->data : nullptr;
        const uint32_t size = d ? d->dataSize : 0;
        const uint8_t* list = MovementList(data, size, &count);
        if (list && index >= 0 && static_cast<uint32_t>(index) < count) {
            // An entry holds the definition's offset at 8 and its length at 12; the offset counts
            // from the start of the list, not of the data. Index 2 lies at list + 36.
            const uint8_t* entry = list + 4 + static_cast<uint32_t>(index) * kListEntrySize;
            const uint32_t at = LoadLE32(entry + 8), length = LoadLE32(entry + 12);
            const uint8_t* listStart = list;
            // Ensures that the type and the direction mask can be read before either is touched.
            if (static_cast<uint64_t>(listStart - data) + at + kDefinitionMinimum <= size &&
                length >= kDefinitionMinimum) {
                const uint8_t* def = listStart + at;
                block->movementIndex = index;
                e->movementType = LoadLE16(def + kDefinitionType);
                if (e->movementType == kMovementModule) {
                    object->header.movementId = LoadLE32(entry + 4);
                    // This array has its own count, so the index is checked again.
                    MovementDefinitionObject* object14 =
                        d && d->movementObjects && static_cast<uint32_t>(index) < d->movementCount
                            ? d->movementObjects[index]
                            : nullptr;
                    MovementInstance* instance = object14 ? object14->CreateInstance() : nullptr;
                    if (instance) {
                        // Pointer, direction and routine are set before Initialise, so the
                        // instance finds itself installed and may change them.
                        e->movementInstance = instance;
                        e->direction = 0;
                        e->movementRoutine = ModuleMovementTick;
                        instance->Initialise(object14, object);
                    } else {
                        // The type remains kMovementModule here, so the kMovementNone branch at
                        // the end, which also resets the direction, is not taken.
                        staticAfter = true;
                    }
                } else {
                    // A direction outside 0..31 in the create info asks for a random one from the
                    // definition's mask.
                    if (e->direction < 0 || e->direction > 31)
                        e->direction = PickRandomDirection(LoadLE32(def + kDefinitionMask));
                    // A type without set-up (or whose fields the data does
                    // not hold) is no movement.
                    const uint64_t room = size - static_cast<uint64_t>(def - data);
                    // The smaller of the stated length and the bytes really left is passed on, so
                    // an overlong length cannot lead past the data.
                    if (!SetupBuiltinMovement(object, def, static_cast<uint32_t>(std::min<uint64_t>(room, length))))
                        e->movementType = kMovementNone;
                }
            }
        }
    }
    if (staticAfter) SetupStaticMovement(object);
    if (e->movementType == kMovementNone) {
        SetupStaticMovement(object);
        e->direction = 0;
    }
}

// Gives 0 for a null definition and for a list that does not fit its data.
uint32_t DefinitionMovementCount(const ObjectDefinition* definition) {
    uint32_t count = 0;
    if (definition) MovementList(definition->data, definition->dataSize, &count);
    return count;
}

void FreeObjectMovement(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !(object->header.flags & kObjectMovement)) return;
    if (e->movementType == kMovementEngine) FreeEngineMovement(object);
    if (e->movementType == kMovementModule && e->movementInstance) {
        // The pointer is cleared after the release, so a second call does not release the instance
        // again.
        static_cast<MovementInstance*>(e->movementInstance)->Release();
        e->movementInstance = nullptr;
    }
}

// --- the method table ---

MovementMethodFn MovementMethodOf(int32_t type, MovementMethod method) {
    // Fills the table on first use, so a lookup works before any object has been set up. Null is
    // returned only for a type or method out of range.
    InstallModuleCells();
    if (type < 0 || type > 14 || method < 0 || method >= kMovementMethodCount) return nullptr;
    return Cell(type, method);
}

void SetMovementMethod(int32_t type, MovementMethod method, MovementMethodFn routine) {
    InstallModuleCells();
    if (type < 0 || type > 14 || method < 0 || method >= kMovementMethodCount) return;
    // Null puts in NoMethod; it does not bring back the built-in routine.
    Cell(type, method) = routine ? routine : NoMethod;
}

void CallMovementMethod(ObjectRecord* object, MovementMethod method, int32_t value) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e) return;
    if (MovementMethodFn f = MovementMethodOf(e->movementType, method)) f(object, value);
}

// Answers 1 while this object is the latest one moved by MoveObjectAndCollide.
int32_t InOwnCollision(ObjectRecord* object) {
    MovementBlock* block = MovementBlockOf(object);
    RunHeader* rh = object->header.runHeader;
    return block && rh && block->collisionStamp == rh->movementStamp ? 1 : 0;
}

intptr_t ModuleMovementTick(ObjectRecord* object) {
    MovementInstance* i = InstanceOf(object);
    if (!i) return 0;
    // The module says whether the object needs redrawing or updating; its answer is not passed on,
    // and the tick returns 0 either way.
    if (i->Move(object)) {
        if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
    }
    return 0;
}
void ModuleStart(ObjectRecord* object, int32_t) {
    if (MovementInstance* i = InstanceOf(object)) i->Start(object);
}
void ModuleStop(ObjectRecord* object, int32_t) {
    // The second argument tells the module whether the stop comes while this object's move is the
    // latest one; ModuleBounce passes the same.
    if (MovementInstance* i = InstanceOf(object)) i->Stop(object, InOwnCollision(object));
}
void ModuleBounce(ObjectRecord* object, int32_t) {
    if (MovementInstance* i = InstanceOf(object)) i->Bounce(object, InOwnCollision(object));
}
void ModuleReverse(ObjectRecord* object, int32_t) {
    if (MovementInstance* i = InstanceOf(object)) i->Reverse(object);
}
void ModuleSetSpeed(ObjectRecord* object, int32_t speed) {
    if (MovementInstance* i = InstanceOf(object)) i->SetSpeed(object, speed);
}
void ModuleSetMaxSpeed(ObjectRecord* object, int32_t speed) {
    if (MovementInstance* i = InstanceOf(object)) i->SetMaxSpeed(object, speed);
}
void ModuleSetDirection(ObjectRecord* object, int32_t direction) {
    if (MovementInstance* i = InstanceOf(object)) i->SetDirection(object, direction);
}

// --- service words ---

intptr_t MovementRequestService(ObjectRecord* object, intptr_t code, intptr_t argument) {
    // Objects without a module instance answer 0, which cannot be told from a module's own answer
    // of 0.
    MovementInstance* i = InstanceOf(object);
    return i ? i->Request(object, static_cast<int32_t>(code), argument) : 0;
}

intptr_t SetObjectPositionService(ObjectRecord* object, intptr_t x, intptr_t y) {
    // Objects with a movement go through the hook; for others the coordinates are written
    // directly, without setting a changed flag.
    if (object->header.flags & kObjectMovement) {
        MovementEvents().setObjectPosition(object, static_cast<int32_t>(x), static_cast<int32_t>(y));
    } else {
        object->header.x = static_cast<int32_t>(x);
        object->header.y = static_cast<int32_t>(y);
    }
    return 0;
}

intptr_t RandomDirectionService(ObjectRecord*, intptr_t mask) {
    return PickRandomDirection(static_cast<uint32_t>(mask));
}

intptr_t MoveByCurrentSpeed(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    return e ? MoveObjectAndCollide(object, e->speed, e->direction) : 0;
}

intptr_t FindFreePositionService(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 intptr_t width, intptr_t height, int32_t* xOut, int32_t* yOut) {
    RunHeader* rh = object->header.runHeader;
    // Takes and returns frame coordinates, while the search works relative to the scroll position:
    // with scrollX 100, x1 = 150 is searched as 50, and a result of 60 comes back as 160. The
    // outputs are written even when the answer is 0, so callers must check it first.
    const int32_t ox = rh ? rh->scrollX : 0, oy = rh ? rh->scrollY : 0;
    int32_t x = 0, y = 0;
    const int32_t found = FindFreePosition(object, WrapSub(x1, ox), WrapSub(y1, oy), WrapSub(x2, ox), WrapSub(y2, oy),
                                           static_cast<int32_t>(width), static_cast<int32_t>(height), &x, &y);
    if (xOut) *xOut = WrapAdd(x, ox);
    if (yOut) *yOut = WrapAdd(y, oy);
    return found;
}

intptr_t TestObstacleAtService(ObjectRecord* object, int32_t x, int32_t y, intptr_t width, intptr_t height,
                               intptr_t exclude) {
    return TestObstacleAt(object, x, y, static_cast<int32_t>(width), static_cast<int32_t>(height),
                          static_cast<int32_t>(exclude));
}

intptr_t GetPlayerInputBits(ObjectRecord* object, intptr_t player) {
    // A null object falls back to the current run header. Players count from 1 to 4; other numbers
    // give 0, as if nothing were pressed.
    RunHeader* rh = object ? object->header.runHeader : CurrentRunHeader();
    const auto n = static_cast<int32_t>(player);
    if (!rh || n < 1 || n > 4) return 0;
    return rh->playerInputs[n - 1];
}

} // namespace quillrun

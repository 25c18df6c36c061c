/*
 * Shared tables and helpers of the built-in movement types, and the two places where those types
 * are tied into the runtime. SetupBuiltinMovement takes raw movement data, checks its type and
 * length and hands it to the matching set-up routine. InstallBuiltinMovementCells fills the method
 * table and the position hooks, through which later starts, stops, speed changes and bounces reach
 * each type's functions. Directions run from 0 to 31 counter-clockwise on screen: 0 right, 8 up,
 * 16 left, 24 down. The helpers keep no state of their own; they work on the object's headers and
 * movement block.
 */
#include "quillrun/objects/builtin_movements.h"

#include <cstdlib>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/objects/object_positions.h"

namespace quillrun {

// --- the shared tables ---

const int32_t AccelerationTable[101] = {
    2,     3,     4,     6,     8,     10,    12,    16,    20,    24,    48,    56,    64,    72,    80,
    88,    96,    104,   112,   120,   144,   160,   176,   192,   208,   224,   240,   256,   272,   288,
    320,   336,   352,   368,   384,   400,   416,   432,   448,   480,   512,   544,   560,   592,   624,
    640,   672,   688,   720,   736,   768,   784,   816,   848,   864,   896,   928,   944,   976,   992,
    1024,  1120,  1216,  1312,  1440,  1536,  1632,  1728,  1824,  1952,  2048,  2240,  2432,  2688,  2880,
    3072,  3264,  3456,  3712,  3904,  4096,  6544,  4914,  5216,  5732,  6144,  6553,  6962,  7366,  7780,
    8192,  9836,  11672, 13316, 14960, 16604, 18248, 19892, 21504, 25600, 25600,
};

// Bits 1, 2, 4 and 8 are up, down, left and right. Opposite arrows cancel: 5 (up and left) gives
// 12, 7 (up, down and left) gives 16, and 3 or 15 gives -1, so test for -1 before using the result
// as a direction.
const int8_t InputDirectionTable[16] = {-1, 8, 24, -1, 16, 12, 20, 16, 0, 4, 28, 0, -1, 8, 24, -1};

// Each mask clears low bits, so masking alone rounds down: with the first entry 13 becomes 8.
const uint32_t DirectionRoundingMasks[4] = {0xFFFFFFF8u, 0xFFFFFFFCu, 0xFFFFFFFEu, 0xFFFFFFFFu};

// The thresholds are |dx| x 256 / |dy| and must stay in falling order, because the first one
// reached wins. The closing 0 guarantees a match.
const int32_t SlopeDirectionTable[9][2] = {
    {2599, 0}, {844, 31}, {479, 30}, {312, 29}, {210, 28}, {137, 27}, {78, 26}, {25, 25}, {0, 24},
};

// Rows 0, 5, 10 and 15 return the direction unchanged. In row 3 an upward 8 becomes 24, while the
// horizontal directions 0 and 16 stay as they are.
const uint8_t ReboundTables[16][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {30, 31, 0, 1, 4, 3, 2, 1, 0, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 24, 25, 26, 27, 27, 28, 28, 28, 28, 29, 29},
    {24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 16, 17, 18, 19, 19, 20, 20, 20, 20, 21, 21, 22, 23, 24, 25, 28, 27, 26, 25},
    {0, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 20, 21, 22, 22, 23, 24, 24, 24, 24, 25, 26, 27, 28, 29, 30},
    {8, 7, 6, 5, 4, 8, 9, 10, 11, 11, 12, 12, 12, 12, 13, 13, 14, 15, 16, 17, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {16, 15, 14, 13, 12, 11, 10, 9, 8, 12, 13, 14, 15, 15, 16, 16, 16, 16, 17, 17, 18, 19, 20, 21, 24, 23, 22, 21, 20, 19, 18, 17},
    {16, 17, 18, 19, 20, 21, 22, 23, 24, 23, 22, 21, 20, 19, 18, 17, 16, 17, 18, 19, 20, 21, 22, 23, 24, 23, 22, 21, 20, 19, 18, 17},
    {3, 3, 4, 4, 4, 4, 5, 5, 6, 7, 8, 9, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 31, 30, 29, 28, 0, 1, 2},
    {0, 0, 1, 1, 2, 3, 4, 5, 8, 7, 6, 5, 4, 3, 2, 1, 0, 31, 30, 29, 28, 27, 26, 25, 24, 28, 29, 30, 31, 31, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {0, 31, 30, 29, 28, 27, 26, 25, 24, 25, 26, 27, 28, 29, 30, 31, 0, 31, 30, 29, 28, 27, 25, 25, 24, 25, 26, 27, 28, 29, 30, 31},
    {0, 4, 5, 6, 7, 7, 8, 8, 8, 8, 9, 9, 10, 11, 12, 13, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1},
    {16, 15, 14, 13, 12, 11, 10, 9, 8, 9, 10, 11, 12, 13, 14, 15, 16, 15, 14, 13, 12, 11, 10, 9, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
};

// The masks keep multiples of 4, 2 and 1, which leaves 8, 16 or 32 directions.
const uint32_t BallAngleMasks[3] = {0xFFFFFFFCu, 0xFFFFFFFEu, 0xFFFFFFFFu};
// Each pair equals the step of the mask with the same index, so a turn from an allowed direction
// lands on another one: 12 + 4 = 16 is still a multiple of 4.
const int8_t BallTurnOffsets[3][2] = {{-4, 4}, {-2, 2}, {-1, 1}};

// The direction vectors scaled to 8 pixels, each component rounded to the
// nearest pixel (magnitudes 256 ... 0 give 8, 8, 7, 7, 6, 4, 3, 2, 0).
const int8_t BallProbeVectors[32][2] = {
    {8, 0},   {8, -2},  {7, -3},  {7, -4},  {6, -6},  {4, -7},  {3, -7},  {2, -8},
    {0, -8},  {-2, -8}, {-3, -7}, {-4, -7}, {-6, -6}, {-7, -4}, {-7, -3}, {-8, -2},
    {-8, 0},  {-8, 2},  {-7, 3},  {-7, 4},  {-6, 6},  {-4, 7},  {-3, 7},  {-2, 8},
    {0, 8},   {2, 8},   {3, 7},   {4, 7},   {6, 6},   {7, 4},   {7, 3},   {8, 2},
};

// --- the shared conventions ---

int32_t AccelerationStep(int32_t value) {
    if (value < 0) return AccelerationTable[0];
    if (value <= 100) return AccelerationTable[value];
    // Continues from the last table entry, 100 x 256 = 25600: a value of 101 gives 25856.
    return value * 256;
}

int32_t ScaledStep(const RunHeader* rh, int32_t step) {
    // The cast drops the fraction towards zero: a step of 25 at a factor of 0.5 gives 12, and -25
    // gives -12.
    if (rh && rh->application && (rh->application->header.flags2 & kAppFlags2TimerBasedMovement))
        return static_cast<int32_t>(static_cast<double>(step) * rh->timeFactor);
    return step;
}

int32_t SlopeDirection(int32_t dx, int32_t dy) {
    // Widened to 64 bits first, so that neither the absolute value of the lowest 32-bit number nor
    // the product with 256 overflows.
    const int64_t ax = std::llabs(int64_t{dx}), ay = std::llabs(int64_t{dy});
    const int64_t r = ax * 256 / (ay == 0 ? 1 : ay);
    // The table covers only the quarter from straight down (24) to right (0); the signs of dy and
    // dx then mirror the result. For (-3, -3) the ratio is 256, which passes 210 and gives 28; dy
    // < 0 turns it into 4, and dx < 0 into 12, up and left.
    int32_t d = 24;
    for (const auto& pair : SlopeDirectionTable)
        if (pair[0] <= r) {
            d = pair[1];
            break;
        }
    // Mirrors top to bottom; the mask brings the negative number back into 0 to 31 and leaves 0 at
    // 0.
    if (dy < 0) d = -d & 31;
    if (dx < 0) d = (16 - d) & 31;
    return d;
}

int32_t PlayerInputOf(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    RunHeader* rh = object->header.runHeader;
    // Players count from 1 and the run header's arrays from 0; the range check keeps the index
    // within four entries.
    if (!e || !rh || e->player < 1 || e->player > 4) return 0;
    return rh->playerInputs[e->player - 1];
}

bool PlayerInputEnabled(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    RunHeader* rh = object->header.runHeader;
    if (!e || !rh || e->player < 1 || e->player > 4) return false;
    // Player 3, for example, is read from bits 16 to 23; one set bit in the byte is enough.
    return ((rh->inputMask >> (8 * (e->player - 1))) & 0xFF) != 0;
}

void AnimateMoving(ObjectRecord* object, int32_t animation) {
    // Stored before the call so that the animation routine finds the new request. An object
    // without an extended header still gets the call.
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->requestedAnimation = animation;
    MovementEvents().animate(object);
}

void SetStoppedFlag(ObjectRecord* object) {
    if (MovementBlock* b = MovementBlockOf(object)) b->stoppedByCollision = 1;
}

bool SetupBuiltinMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
    // The type can only be read once the common fields are known to be present.
    if (!data || size < kMovementDataFields) return false;
    const uint16_t type = LoadLE16(data + kMovementDataType);
    // Handled before the size lookup, so a static movement needs only the common fields and leaves
    // the collision stamp alone.
    if (type == kMovementStatic) {
        SetupStaticMovement(object);
        return true;
    }
    const uint32_t needed = BuiltinMovementDataSize(type);
    // The set-up routines receive no size, so the length has to be proved here. A needed size of 0
    // rejects the type.
    if (needed == 0 || size < needed) return false;
    // A new movement is inside no collision of its own (a set-up's stop does
    // not back off, whatever event created the object).
    if (MovementBlock* b = MovementBlockOf(object)) b->collisionStamp = -1;
    switch (type) {
    case kMovementMouse: SetupMouseMovement(object, data); break;
    case kMovementRaceCar: SetupRaceCarMovement(object, data); break;
    case kMovementEightDirections: SetupEightDirectionsMovement(object, data); break;
    case kMovementBouncingBall: SetupBouncingBallMovement(object, data); break;
    case kMovementPath: {
        const RunHeader* rh = object->header.runHeader;
        // A path needs this further check of its whole data before the set-up runs. Without a run
        // header or application the text counts as not UTF-16. A refusal here comes after the
        // collision stamp was reset.
        if (!PathDataFits(data, size, rh && rh->application && rh->application->utf16)) return false;
        SetupPathMovement(object, data);
        break;
    }
    case kMovementPlatform: SetupPlatformMovement(object, data); break;
    default: return false;
    }
    return true;
}

void InstallBuiltinMovementCells() {
    struct Row {
        int32_t type;
        // The columns must follow the order of MovementMethod, since the loop below casts the
        // column index to it.
        MovementMethodFn methods[kMovementMethodCount];  // start, max speed, speed, stop, reverse, bounce, direction
    };
    static constexpr Row kRows[] = {
        {kMovementMouse, {StartSpeedMovement, nullptr, nullptr, StopMouseMovement, nullptr, nullptr, nullptr}},
        {kMovementRaceCar,
         {StartSpeedMovement, SetRaceCarMaxSpeed, SetRaceCarSpeed, StopRaceCar, nullptr, BounceRaceCar,
          SetRaceCarDirection}},
        {kMovementEightDirections,
         {StartEightDirections, SetEightDirectionsMaxSpeed, SetEightDirectionsSpeed, StopEightDirections, nullptr,
          BounceEightDirections, nullptr}},
        {kMovementBouncingBall,
         {StartBouncingBall, SetBouncingBallSpeed, SetBouncingBallSpeed, StopBouncingBall, nullptr, BounceBall,
          nullptr}},
        {kMovementPath, {StartPath, SetPathSpeed, SetPathSpeed, StopPath, ReversePath, nullptr, nullptr}},
        {kMovementPlatform,
         {nullptr, SetPlatformMaxSpeed, SetPlatformSpeed, StopPlatform, nullptr, StopPlatform, SetPlatformDirection}},
    };
    // A null cell is skipped, not written, so whatever the method table holds there remains. The
    // mouse row, for instance, sets only start and stop.
    for (const Row& row : kRows)
        for (int32_t m = 0; m < kMovementMethodCount; ++m)
            if (row.methods[m]) SetMovementMethod(row.type, static_cast<MovementMethod>(m), row.methods[m]);
    InstallPathPositionHooks();
    PositionHooks().platformObject = PlatformObjectOf;
    PositionHooks().setPlatformObject = SetPlatformObjectOf;
}

} // namespace quillrun

// The built-in movements of types 1 to 4 on an object set up from movement
// data the writers make: scripted input bytes, mouse motion and collision
// handling (stopping or bouncing at a chosen step), a fixed seed, factor 1.0
// and timer-based; and the tables they share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillrun;
using quillwriters::MovementFields;

constexpr int64_t kUnit = int64_t{256} * 65536;  // 32.32 position units of one distance unit at magnitude 256

// The scripted world: blocked points, and what the collision handling does.
struct World {
    std::function<bool(int32_t x, int32_t y)> blocked = [](int32_t, int32_t) { return false; };
    std::function<void(ObjectRecord*, int32_t call)> onHandling;  // call counts from 0 in each test step
    int32_t handlings = 0;
    int32_t animations = 0;
    std::vector<std::pair<int32_t, int32_t>> probes;  // points tested, in order
};
World& TheWorld() {
    static World w;
    return w;
}

class BuiltinMovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheWorld() = World{};
        saved_ = MovementEvents();
        MovementEvents().handleObjectCollisions = [](ObjectRecord* o) {
            World& w = TheWorld();
            const int32_t call = w.handlings++;
            if (w.onHandling) w.onHandling(o, call);
        };
        MovementEvents().testBackdropCollision = [](ObjectRecord*, int32_t, float, float, float, int32_t x, int32_t y,
                                                    int32_t, int32_t) {
            TheWorld().probes.emplace_back(x, y);
            return TheWorld().blocked(x, y) ? 1 : 0;
        };
        MovementEvents().animate = [](ObjectRecord*) { ++TheWorld().animations; };
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        frame_.runHeader = &rh_;
        app_->currentFrame = &frame_;
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.frameWidth = 640;
        rh_.frameHeight = 480;
        rh_.inputMask = 0xFFFFFFFFu;
        rh_.timeFactor = 1.0;
        previous_ = SetCurrentApplication(app_);
        object_ = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord) + sizeof(MovementBlock)));
        object_->header.flags = kObjectMovement;
        object_->header.runHeader = &rh_;
        object_->header.width = 10;
        object_->header.height = 10;
        object_->header.eventFlags = kStopsAtBackdrops;
        object_->extended.scaleX = object_->extended.scaleY = 1.0f;
    }
    void TearDown() override {
        std::free(object_);
        SetCurrentApplication(previous_);
        std::free(app_);
        MovementEvents() = saved_;
    }

    // Sets the object up at (x, y) facing `direction` with the movement.
    void Setup(const MovementFields& movement, int32_t x = 100, int32_t y = 100, int32_t direction = 0) {
        quillwriters::DefinitionData data;
        data.Block(kDefMovementsOffset, quillwriters::MovementsBlock(std::span<const MovementFields>(&movement, 1), true));
        bytes_ = data.bytes;
        definition_ = ObjectDefinition{};
        definition_.data = bytes_.data();
        definition_.dataSize = static_cast<uint32_t>(bytes_.size());
        object_->header.x = x;
        object_->header.y = y;
        object_->header.xFraction = 0x1234;
        object_->extended.direction = direction;
        *MovementBlockOf(object_) = MovementBlock{};  // a new object's block
        SetupObjectMovement(0, object_, &definition_, nullptr);
        TheWorld().handlings = 0;
    }
    static MovementFields Movement(uint16_t type, quillwriters::Bytes fields, uint16_t player = 1) {
        MovementFields m;
        m.type = type;
        m.player = player;
        m.moveAtStart = 1;
        m.directions = 1;
        m.fields = std::move(fields);
        return m;
    }
    // One tick with the player's input byte.
    void Tick(uint8_t input) {
        rh_.playerInputs[0] = input;
        rh_.tickCounter += 1;
        object_->extended.movementRoutine(object_);
    }
    int64_t X64() const {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(object_->header.x)) << 32) |
                                    static_cast<uint32_t>(object_->header.xFraction));
    }
    // Runs the collision handling as an event with the condition (-12 to -14): inside the object's own move.
    static void Event(ObjectRecord* o, int16_t condition) {
        o->header.runHeader->currentEventCode = static_cast<uint32_t>(static_cast<uint16_t>(condition)) << 16 | 2;
    }
    template <class S>
    S State() {
        return LoadMovementState<S>(object_);
    }
    MovementBlock* Block() { return MovementBlockOf(object_); }
    ObjectExtendedHeader& E() { return object_->extended; }
    // The value the run header's generator gives next for n, from the seed.
    static int32_t NextRandom(uint16_t* seed, int32_t n) {
        *seed = static_cast<uint16_t>(*seed * 31415u + 1u);
        return static_cast<int32_t>((static_cast<uint32_t>(n) * *seed) >> 16);
    }

    MovementHooks saved_{};
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    FrameRecord frame_{};
    RunHeader rh_{};
    ObjectRecord* object_ = nullptr;
    quillwriters::Bytes bytes_;
    ObjectDefinition definition_{};
};

// --- tables ---

TEST(BuiltinMovementTables, AccelerationStepsAndRoundingMasks) {
    struct Case {
        int32_t value, step;
    } cases[] = {{0, 2}, {1, 3}, {80, 4096}, {81, 6544}, {82, 4914}, {99, 25600}, {100, 25600}, {101, 25856}, {250, 64000}};
    for (const Case& c : cases) EXPECT_EQ(AccelerationStep(c.value), c.step) << c.value;
    EXPECT_EQ(AccelerationStep(-3), 2);
    // The table grows everywhere but after entry 81.
    for (int32_t v = 1; v <= 100; ++v) {
        if (v == 82 || v == 100) continue;
        EXPECT_GT(AccelerationTable[v], AccelerationTable[v - 1]) << v;
    }
    EXPECT_EQ(DirectionRoundingMasks[0] & 13u, 8u);
    EXPECT_EQ(DirectionRoundingMasks[1] & 13u, 12u);
    EXPECT_EQ(DirectionRoundingMasks[2] & 13u, 12u);
    EXPECT_EQ(DirectionRoundingMasks[3] & 13u, 13u);
}

TEST(BuiltinMovementTables, SlopeDirectionsAtEachThresholdInEveryQuadrant) {
    // r = |dx| x 256 / |dy|: with |dy| = 256, r is |dx|. Each threshold and one below it.
    struct Case {
        int32_t r, d;
    } cases[] = {{2599, 0}, {2598, 31}, {844, 31}, {843, 30}, {479, 30}, {478, 29}, {312, 29}, {311, 28},
                 {210, 28}, {209, 27}, {137, 27}, {136, 26}, {78, 26},   {77, 25},  {25, 25},  {24, 24}, {0, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        EXPECT_EQ(SlopeDirection(c.r, 256), c.d);                // down and right
        EXPECT_EQ(SlopeDirection(c.r, -256), (32 - c.d) & 31);   // up and right
        EXPECT_EQ(SlopeDirection(-c.r, 256), (16 - c.d) & 31);   // down and left
        EXPECT_EQ(SlopeDirection(-c.r, -256), (16 + c.d) & 31);  // up and left
    }
    // Literal cases: a dy of 0 counts as 1, so short horizontal motions slope.
    EXPECT_EQ(SlopeDirection(0, 5), 24);
    EXPECT_EQ(SlopeDirection(0, -5), 8);
    EXPECT_EQ(SlopeDirection(10, 0), 31);
    EXPECT_EQ(SlopeDirection(11, 0), 0);
    EXPECT_EQ(SlopeDirection(-11, 0), 16);
    EXPECT_EQ(SlopeDirection(-5, 0), 17);
    EXPECT_EQ(SlopeDirection(20, -20), 4);
}

TEST(BuiltinMovementTables, InputDirectionsAndBallProbes) {
    const int8_t expected[16] = {-1, 8, 24, -1, 16, 12, 20, 16, 0, 4, 28, 0, -1, 8, 24, -1};
    EXPECT_EQ(std::memcmp(InputDirectionTable, expected, sizeof expected), 0);
    // The probes are 8 pixels long, give or take the rounding, and point the
    // direction's way.
    for (int32_t d = 0; d < 32; ++d) {
        const int32_t x = BallProbeVectors[d][0], y = BallProbeVectors[d][1];
        EXPECT_GE(x * x + y * y, 7 * 7) << d;
        EXPECT_LE(x * x + y * y, 9 * 9) << d;
        EXPECT_EQ(SlopeDirection(x * 64, y * 64) / 4, d / 4) << d;
    }
    EXPECT_EQ(BallProbeVectors[4][0], 6);
    EXPECT_EQ(BallProbeVectors[4][1], -6);
    // Codes 0, 5, 10 and 15 keep the direction.
    for (int32_t code : {0, 5, 10, 15})
        for (int32_t d = 0; d < 32; ++d) EXPECT_EQ(ReboundTables[code][d], d);
    EXPECT_EQ(ReboundTables[11][22], 25);
    EXPECT_EQ(ReboundTables[11][23], 25);
}

// --- set-up ---

TEST_F(BuiltinMovementTest, SetupsFillTheirStateAndMethodCells) {
    Setup(Movement(3, quillwriters::EightDirectionsFields(40, 27, 81, 9, 0x0101)));
    EXPECT_EQ(E().movementType, kMovementEightDirections);
    EXPECT_EQ(E().movementRoutine, EightDirectionsRoutine);
    EXPECT_EQ(E().player, 1);
    EXPECT_EQ(E().maxSpeed, 40);
    EXPECT_EQ(object_->header.xFraction, 0);
    EXPECT_EQ(E().changed, 1);
    EXPECT_EQ(Block()->acceleration, 27);
    EXPECT_EQ(Block()->accelerationStep, 256);
    EXPECT_EQ(Block()->decelerationStep, 6544);
    const auto s = State<EightDirectionsState>();
    EXPECT_EQ(s.allowedMask, 0x0101u);
    EXPECT_EQ(s.kept, 9);
    EXPECT_EQ(s.lastBounceFrame, -1);
    // The method cells of the four types.
    EXPECT_EQ(MovementMethodOf(1, kMethodStart), StartSpeedMovement);
    EXPECT_EQ(MovementMethodOf(1, kMethodStop), StopMouseMovement);
    EXPECT_EQ(MovementMethodOf(2, kMethodStart), StartSpeedMovement);
    EXPECT_EQ(MovementMethodOf(2, kMethodSetDirection), SetRaceCarDirection);
    EXPECT_EQ(MovementMethodOf(3, kMethodBounce), BounceEightDirections);
    EXPECT_EQ(MovementMethodOf(4, kMethodSetMaxSpeed), SetBouncingBallSpeed);
    EXPECT_EQ(MovementMethodOf(4, kMethodSetSpeed), SetBouncingBallSpeed);
    EXPECT_NE(MovementMethodOf(3, kMethodSetDirection), nullptr);
    EXPECT_NE(MovementMethodOf(3, kMethodSetDirection), SetRaceCarDirection);

    // Data too short for the type's fields: no movement (static, direction 0).
    MovementFields shortOne = Movement(2, quillwriters::RaceCarFields(40, 27, 27, 50, 0, 3, 0));
    shortOne.storedSize = 25;
    Setup(shortOne, 100, 100, 5);
    EXPECT_EQ(E().movementType, kMovementNone);
    EXPECT_EQ(E().movementRoutine, StaticMovementRoutine);
    EXPECT_EQ(E().direction, 0);
    // Type 0 keeps its type with the static routine.
    Setup(Movement(0, {}), 100, 100, 5);
    EXPECT_EQ(E().movementType, kMovementStatic);
    EXPECT_EQ(E().movementRoutine, StaticMovementRoutine);
}

TEST_F(BuiltinMovementTest, OutOfRangeIndexesAreBounded) {
    // The race car's direction-count index is taken & 3: 5 is 1 (8 directions).
    Setup(Movement(2, quillwriters::RaceCarFields(40, 27, 27, 50, 0, 5, 0)));
    EXPECT_EQ(static_cast<uint32_t>(State<RaceCarState>().roundingMask), DirectionRoundingMasks[1]);
    // The ball's angle index above 2 is 2.
    Setup(Movement(4, quillwriters::BouncingBallFields(20, 0, 9, 0, 0), 0));
    EXPECT_EQ(State<BouncingBallState>().angleIndex, 2);
    EXPECT_EQ(State<BouncingBallState>().angleMask, 0xFFFFFFFFu);
    // Indexes and masks from a position file stay inside the tables.
    auto s = State<BouncingBallState>();
    s.angleIndex = 77;
    s.angleMask = 0x12345678;
    s.securityCountdown = 0;
    s.securityReload = 0;
    StoreMovementState(object_, s);
    E().direction = 0;
    rh_.tickCounter = 50;
    BounceBall(object_, 0);
    EXPECT_GE(E().direction, 0);
    EXPECT_LE(E().direction, 31);
    Setup(Movement(2, quillwriters::RaceCarFields(40, 27, 27, 50, 0, 3, 0)));
    auto r = State<RaceCarState>();
    r.roundingMask = -1;
    StoreMovementState(object_, r);
    SetRaceCarDirection(object_, 77);
    EXPECT_EQ(E().direction, 77 & 31);
}

// --- eight directions ---

TEST_F(BuiltinMovementTest, EightDirectionsAccelerateAndDecelerate) {
    // Steps of 256 (value 27): one speed unit a tick, up to 3.
    Setup(Movement(3, quillwriters::EightDirectionsFields(3, 27, 27, 0, 0xFFFFFFFF)));
    std::vector<int32_t> speeds;
    int64_t distance = 0;
    const uint8_t inputs[] = {8, 8, 8, 8, 8, 3, 0, 0, 0};  // right; then up and down together, then nothing
    for (uint8_t input : inputs) {
        Tick(input);
        speeds.push_back(E().speed);
        distance += E().speed;
    }
    EXPECT_EQ(speeds, (std::vector<int32_t>{1, 2, 3, 3, 3, 2, 1, 0, 0}));
    EXPECT_EQ(X64(), (int64_t{100} << 32) + distance * 32 * kUnit);
    EXPECT_EQ(E().direction, 0);
    EXPECT_EQ(E().requestedAnimation, 1);
    EXPECT_EQ(TheWorld().animations, 9);
    // Timer-based: each step times the factor, truncated (256 x 1.5 = 384).
    app_->header.flags2 = kAppFlags2TimerBasedMovement;
    rh_.timeFactor = 1.5;
    Setup(Movement(3, quillwriters::EightDirectionsFields(10, 27, 27, 0, 0xFFFFFFFF)));
    speeds.clear();
    for (int i = 0; i < 4; ++i) {
        Tick(1);
        speeds.push_back(E().speed);
    }
    EXPECT_EQ(speeds, (std::vector<int32_t>{1, 3, 4, 6}));
    EXPECT_EQ(E().direction, 8);
}

TEST_F(BuiltinMovementTest, EightDirectionsOutsideTheMaskDecelerate) {
    // Only right and down-left allowed.
    Setup(Movement(3, quillwriters::EightDirectionsFields(5, 100, 27, 0, (1u << 0) | (1u << 20))));
    Tick(8);
    EXPECT_EQ(E().speed, 5);
    Tick(1);  // up: not allowed
    EXPECT_EQ(E().speed, 4);
    EXPECT_EQ(E().direction, 0);
    Tick(6);  // down and left: 20
    EXPECT_EQ(E().direction, 20);
    EXPECT_EQ(E().speed, 5);
}

TEST_F(BuiltinMovementTest, EightDirectionsMoveOnWhenAnEventZeroedTheSpeedAsTheyTurned) {
    Setup(Movement(3, quillwriters::EightDirectionsFields(64, 100, 27, 0, 0xFFFFFFFF)));
    Tick(8);
    ASSERT_EQ(E().speed, 64);
    const int32_t x = object_->header.x;
    // Turning up: the first handling's event sets the speed to 0 and stops the move.
    TheWorld().handlings = 0;
    TheWorld().onHandling = [](ObjectRecord* o, int32_t call) {
        if (call == 0) {
            o->extended.speed = 0;
            MovementBlockOf(o)->stoppedByCollision = 1;
        }
    };
    const int32_t y = object_->header.y;
    Tick(1);
    // Up 8 pixels, then once more the way it came: 8 pixels right.
    EXPECT_EQ(TheWorld().handlings, 2);
    EXPECT_EQ(E().direction, 0);
    EXPECT_EQ(object_->header.y, y - 8);
    EXPECT_EQ(object_->header.x, x + 8);
}

TEST_F(BuiltinMovementTest, EightDirectionsBounceCountsOncePerFrameAndStopsAtTwelve) {
    Setup(Movement(3, quillwriters::EightDirectionsFields(10, 100, 27, 0, 0xFFFFFFFF)));
    Tick(8);
    for (int32_t frame = 1; frame <= 11; ++frame) {
        rh_.tickCounter = 100 + frame;
        Block()->stoppedByCollision = 0;
        BounceEightDirections(object_, 0);
        EXPECT_EQ(Block()->stoppedByCollision, 1);
        EXPECT_EQ(Block()->typeWord2, 1);
        Block()->stoppedByCollision = 0;
        BounceEightDirections(object_, 0);  // the same frame: not counted
        EXPECT_EQ(Block()->stoppedByCollision, 0);
        EXPECT_EQ(State<EightDirectionsState>().bounceCount, frame);
    }
    EXPECT_EQ(E().speed, 10);
    rh_.tickCounter = 112;
    BounceEightDirections(object_, 0);
    EXPECT_EQ(State<EightDirectionsState>().bounceCount, 0);
    EXPECT_EQ(State<EightDirectionsState>().speed88, 0);
    EXPECT_EQ(E().speed, 0);
    EXPECT_EQ(Block()->stoppedByCollision, 1);
}

TEST_F(BuiltinMovementTest, EightDirectionsBounceBackAndSlowDown) {
    // Speed 64 to the right (8 pixels a tick); deceleration step 6544 (81).
    Setup(Movement(3, quillwriters::EightDirectionsFields(64, 100, 81, 0, 0xFFFFFFFF)));
    Tick(8);
    ASSERT_EQ(object_->header.x, 108);
    // The next move's first handling bounces it (no backing off for this event).
    TheWorld().onHandling = [](ObjectRecord* o, int32_t call) {
        if (call == 0) BounceEightDirections(o, 0);
    };
    TheWorld().handlings = 0;
    Tick(8);
    // Stopped at 116, then the loop: 16384 - 6544 = 9840 (speed 38) to the left.
    EXPECT_EQ(State<EightDirectionsState>().bounceCount, 1);
    EXPECT_EQ(E().speed, 38);
    EXPECT_EQ(X64(), (int64_t{116} << 32) - 38 * 32 * kUnit);
    EXPECT_EQ(E().direction, 0);
    // The following ticks keep bouncing back, slowing down, whatever the input.
    TheWorld().onHandling = nullptr;
    Tick(8);
    EXPECT_EQ(E().speed, 12);  // 9840 - 6544 = 3296
    Tick(8);
    EXPECT_EQ(E().speed, 0);
    EXPECT_EQ(State<EightDirectionsState>().bounceCount, 0);
    const int64_t stopped = X64();
    Tick(0);
    EXPECT_EQ(X64(), stopped);
    // Stop, start and the speeds.
    SetEightDirectionsSpeed(object_, 100);
    EXPECT_EQ(E().speed, 64);
    EXPECT_EQ(State<EightDirectionsState>().speed88, 64 * 256);
    SetEightDirectionsMaxSpeed(object_, 20);
    EXPECT_EQ(E().speed, 20);
    EXPECT_EQ(State<EightDirectionsState>().speed88, 20 * 256);
    Block()->bounceCounter = 5;
    StartEightDirections(object_, 0);
    EXPECT_EQ(Block()->bounceCounter, 0);
    StopEightDirections(object_, 0);
    EXPECT_EQ(E().speed, 0);
    EXPECT_EQ(State<EightDirectionsState>().speed88, 0);
}

TEST_F(BuiltinMovementTest, StopsInsideTheirOwnCollisionBackOff) {
    // A wall at x >= 115: the eight-direction object stops at a -13 event of its own move.
    TheWorld().blocked = [](int32_t x, int32_t) { return x >= 115; };
    Setup(Movement(3, quillwriters::EightDirectionsFields(64, 100, 27, 0, 0xFFFFFFFF)));
    TheWorld().onHandling = [](ObjectRecord* o, int32_t) {
        if (o->header.x >= 115) {
            Event(o, -13);
            StopEightDirections(o, 0);
        }
    };
    Tick(8);
    Tick(8);
    // Stopped at 116: the probes of the rightward sector end at 4 to the left.
    EXPECT_EQ(object_->header.x, 112);
    EXPECT_EQ(E().speed, 0);
    EXPECT_EQ(State<EightDirectionsState>().speed88, 0);
}

// --- race car ---

TEST_F(BuiltinMovementTest, RaceCarTurnsOnTicksThreeFiveAndSeven) {
    Setup(Movement(2, quillwriters::RaceCarFields(10, 27, 27, 50, 0, 3, 0)));
    std::vector<int32_t> directions;
    for (int i = 0; i < 8; ++i) {
        Tick(4);  // left
        directions.push_back(E().direction);
    }
    EXPECT_EQ(directions, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    // Left wins over right; right turns clockwise.
    Tick(4 | 8);
    Tick(4 | 8);
    EXPECT_EQ(E().direction, 4);
    Tick(8);
    Tick(8);
    EXPECT_EQ(E().direction, 3);
    // Four directions: the fine direction turns, the shown one is rounded.
    Setup(Movement(2, quillwriters::RaceCarFields(10, 27, 27, 100, 0, 0, 0)), 100, 100, 7);
    EXPECT_EQ(State<RaceCarState>().fineDirection, 7);
    Tick(4);
    EXPECT_EQ(E().direction, 0);
    Tick(4);
    EXPECT_EQ(State<RaceCarState>().fineDirection, 8);
    EXPECT_EQ(E().direction, 8);
}

TEST_F(BuiltinMovementTest, RaceCarBrakesThenReversesAfterTheKeyIsPressedAgain) {
    Setup(Movement(2, quillwriters::RaceCarFields(10, 27, 27, 50, 0, 3, 1)));
    std::vector<int32_t> speeds;
    for (uint8_t input : {1, 1, 2, 2, 2, 2, 0, 2, 2}) {
        Tick(input);
        speeds.push_back(E().speed);
    }
    // Up twice, down brakes to 0 and stays there while held; released and
    // pressed again, it goes backwards at once.
    EXPECT_EQ(speeds, (std::vector<int32_t>{1, 2, 1, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(Block()->typeWord1, 1);
    EXPECT_EQ(E().direction, 0);
    EXPECT_EQ(X64(), (int64_t{100} << 32) + (1 + 2 + 1 - 1 - 2) * 32 * kUnit);
    // Reversing, up brakes.
    Tick(1);
    EXPECT_EQ(E().speed, 1);
    // Without reverse allowed, braking at 0 does nothing.
    Setup(Movement(2, quillwriters::RaceCarFields(10, 27, 27, 50, 0, 3, 0)));
    for (uint8_t input : {2, 0, 2, 2}) Tick(input);
    EXPECT_EQ(E().speed, 0);
    EXPECT_EQ(Block()->typeWord1, 0);
}

TEST_F(BuiltinMovementTest, RaceCarBounceStatesOneAndTwo) {
    // Bounced going forwards (state 1) it backs away against its direction;
    // bounced reversing (state 2), along it. Speed 64, deceleration step 6544.
    struct Case {
        const char* what;
        uint8_t drive;      // the key that drives it
        int32_t state;
        int32_t away;       // the sign of its motion while bouncing
    } cases[] = {{"forwards", 1, 1, -1}, {"backwards", 2, 2, +1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheWorld().onHandling = nullptr;
        Setup(Movement(2, quillwriters::RaceCarFields(64, 100, 81, 50, 0, 3, 1)));
        if (c.drive == 2) Tick(0);
        Tick(c.drive);
        ASSERT_EQ(E().speed, 64);
        ASSERT_EQ(Block()->typeWord1, c.drive == 2 ? 1 : 0);
        const int32_t hit = object_->header.x + (c.drive == 1 ? 8 : -8);
        TheWorld().handlings = 0;
        TheWorld().onHandling = [](ObjectRecord* o, int32_t call) {
            if (call == 0) BounceRaceCar(o, 0);
        };
        Tick(c.drive);
        EXPECT_EQ(State<RaceCarState>().bounceState, c.state);
        EXPECT_EQ(Block()->typeWord1, 0);
        EXPECT_EQ(Block()->typeWord2, 1);
        // 16384 - 6544 = 9840: speed 38 away, in the same tick.
        EXPECT_EQ(X64(), (int64_t{hit} << 32) + c.away * 38 * 32 * kUnit);
        // The next ticks go on bouncing whatever the keys: 3296 (12), then stopped.
        TheWorld().onHandling = nullptr;
        Tick(c.drive);
        EXPECT_EQ(X64(), (int64_t{hit} << 32) + c.away * (38 + 12) * 32 * kUnit);
        EXPECT_EQ(State<RaceCarState>().bounceState, c.state);
        Tick(c.drive);
        EXPECT_EQ(State<RaceCarState>().bounceState, 0);
        EXPECT_EQ(E().speed, 0);
        EXPECT_EQ(X64(), (int64_t{hit} << 32) + c.away * (38 + 12) * 32 * kUnit);
    }
}

// An object that stands inside an obstacle, with the usual events "collision
// with a backdrop: bounce; set speed to 10" run at every move: each move back
// is stopped and given its speed again (more than the deceleration step, 256,
// takes from it). A tick's bounce loop ends after at
// most 64 moves back and the bounce goes on at the next tick; the eight
// directions end it at their twelfth bounce.
TEST_F(BuiltinMovementTest, BounceLoopEndsWhateverTheEventsDo) {
    using Method = void (*)(ObjectRecord*, int32_t);
    struct Case {
        const char* what;
        MovementFields movement;
        uint8_t drive;
        Method bounce, speed, stop;
        int32_t (*bouncing)(ObjectRecord*);
    } cases[] = {
        {"eight directions", Movement(3, quillwriters::EightDirectionsFields(64, 100, 27, 0, 0xFFFFFFFF)), 8,
         BounceEightDirections, SetEightDirectionsSpeed, StopEightDirections,
         [](ObjectRecord* o) { return LoadMovementState<EightDirectionsState>(o).bounceCount; }},
        {"race car", Movement(2, quillwriters::RaceCarFields(64, 100, 27, 50, 0, 3, 1)), 1, BounceRaceCar,
         SetRaceCarSpeed, StopRaceCar, [](ObjectRecord* o) { return LoadMovementState<RaceCarState>(o).bounceState; }},
    };
    static const Case* current = nullptr;
    static bool runaway = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        runaway = false;
        TheWorld().onHandling = nullptr;
        Setup(c.movement);
        Tick(c.drive);
        ASSERT_EQ(E().speed, 64);
        TheWorld().onHandling = [](ObjectRecord* o, int32_t call) {
            // A loop that never ends is cut here, so that the test can fail.
            if (call >= 100000) {
                runaway = true;
                current->stop(o, 0);
                return;
            }
            current->bounce(o, 0);
            current->speed(o, 10);
        };
        TheWorld().handlings = 0;
        Tick(c.drive);
        // The move forwards and 64 moves back.
        EXPECT_FALSE(runaway);
        EXPECT_EQ(TheWorld().handlings, 1 + 64);
        EXPECT_NE(c.bouncing(object_), 0);
        // The next ticks are the loop alone, as bounded.
        for (int32_t tick = 2; tick <= 12; ++tick) {
            TheWorld().handlings = 0;
            Tick(c.drive);
            EXPECT_FALSE(runaway);
            EXPECT_LE(TheWorld().handlings, 64) << tick;
        }
        // The eight directions stopped at the twelfth bounce; the car goes on.
        if (c.drive == 8) {
            EXPECT_EQ(c.bouncing(object_), 0);
        } else {
            EXPECT_NE(c.bouncing(object_), 0);
        }
    }
    TheWorld().onHandling = nullptr;
}

TEST_F(BuiltinMovementTest, RaceCarDirectionWithEachRoundingMask) {
    const int32_t shown[4] = {8, 12, 12, 13};
    for (int32_t index = 0; index < 4; ++index) {
        Setup(Movement(2, quillwriters::RaceCarFields(10, 27, 27, 50, 0, static_cast<uint16_t>(index), 0)));
        SetRaceCarDirection(object_, 13);
        EXPECT_EQ(State<RaceCarState>().fineDirection, 13) << index;
        EXPECT_EQ(E().direction, shown[index]) << index;
        SetRaceCarDirection(object_, 31);
        EXPECT_EQ(E().direction, static_cast<int32_t>(31u & DirectionRoundingMasks[index])) << index;
    }
    // Speeds: capped by the maximum.
    SetRaceCarSpeed(object_, 30);
    EXPECT_EQ(State<RaceCarState>().speed88, 10 * 256);
    SetRaceCarMaxSpeed(object_, 4);
    EXPECT_EQ(State<RaceCarState>().speed88, 4 * 256);
    EXPECT_EQ(E().maxSpeed, 4);
    StopRaceCar(object_, 0);
    EXPECT_EQ(State<RaceCarState>().speed88, 0);
    // Not moving at start: set up stopped, not backing off.
    MovementFields still = Movement(2, quillwriters::RaceCarFields(10, 27, 27, 50, 0, 3, 0));
    still.moveAtStart = 0;
    rh_.currentEventCode = static_cast<uint32_t>(static_cast<uint16_t>(-13)) << 16;
    Setup(still, 100, 100);
    EXPECT_EQ(object_->header.x, 100);
    EXPECT_EQ(object_->header.y, 100);
}

// --- mouse ---

TEST_F(BuiltinMovementTest, MouseStaysInItsRectangleAndReportsItsLastSpeed) {
    // From (100, 100): x 90 to 120, y 95 to 105.
    Setup(Movement(1, quillwriters::MouseFields(-10, 20, -5, 5)));
    EXPECT_EQ(E().maxSpeed, 250);
    rh_.mouseDelta = {50, -30};
    Tick(0);
    EXPECT_EQ(object_->header.x, 120);
    EXPECT_EQ(object_->header.y, 95);
    EXPECT_EQ(E().speed, 100);                        // (20 + 5) x 4
    EXPECT_EQ(E().direction, SlopeDirection(20, -5));  // 1
    EXPECT_EQ(E().direction, 1);
    EXPECT_EQ(TheWorld().handlings, 1);
    EXPECT_EQ(Block()->collisionStamp, rh_.movementStamp);
    // The mouse stops: the speed stays for the tick it moved and nine more.
    rh_.mouseDelta = {0, 0};
    std::vector<int32_t> speeds;
    for (int i = 0; i < 11; ++i) {
        Tick(0);
        speeds.push_back(E().speed);
    }
    EXPECT_EQ(speeds, (std::vector<int32_t>{100, 100, 100, 100, 100, 100, 100, 100, 100, 0, 0}));
    EXPECT_EQ(TheWorld().handlings, 12);
    // A large move is capped at 250.
    Setup(Movement(1, quillwriters::MouseFields(-200, 200, -200, 200)));
    rh_.mouseDelta = {-40, 30};
    Tick(0);
    EXPECT_EQ(E().speed, 250);
    EXPECT_EQ(object_->header.x, 60);
    EXPECT_EQ(object_->header.y, 130);
    // Without the player's input, or with a saved word 16, it does not follow.
    rh_.inputMask = 0xFFFFFF00u;
    Tick(0);
    EXPECT_EQ(object_->header.x, 60);
    rh_.inputMask = 0xFFFFFFFFu;
    Block()->bounceCounter = 1;
    Tick(0);
    EXPECT_EQ(object_->header.x, 60);
    StartSpeedMovement(object_, 0);
    Tick(0);
    EXPECT_EQ(object_->header.x, 20);
    StopMouseMovement(object_, 0);
    EXPECT_EQ(E().speed, 0);
}

// --- bouncing ball ---

class BallTest : public BuiltinMovementTest {
protected:
    // A ball at (100, 100) going `direction`, with the angle index, randomiser and security.
    void Ball(int32_t direction, uint16_t angles = 2, uint16_t randomiser = 0, uint16_t security = 0) {
        Setup(Movement(4, quillwriters::BouncingBallFields(40, randomiser, angles, security, 0), 0), 100, 100, direction);
        rh_.tickCounter = 10;
        TheWorld().probes.clear();
    }
    std::vector<int32_t> ProbedDirections() const {
        std::vector<int32_t> d;
        for (auto [x, y] : TheWorld().probes)
            for (int32_t k = 0; k < 32; ++k)
                if (x == 100 + BallProbeVectors[k][0] && y == 100 + BallProbeVectors[k][1]) d.push_back(k);
        return d;
    }
};

TEST_F(BallTest, SetupMovesAndSlowsDown) {
    Setup(Movement(4, quillwriters::BouncingBallFields(40, 30, 1, 60, 27), 0), 100, 100, 0);
    EXPECT_EQ(E().speed, 40);
    EXPECT_EQ(E().maxSpeed, 40);
    EXPECT_EQ(E().minSpeed, 0);  // a deceleration clears the initial speed word
    const auto s = State<BouncingBallState>();
    EXPECT_EQ(s.securityReload, 5);
    EXPECT_EQ(s.securityCountdown, 5);
    EXPECT_EQ(s.angleMask, 0xFFFFFFFEu);
    EXPECT_EQ(s.randomiser, 30);
    Tick(0);
    EXPECT_EQ(E().speed, 39);  // 10240 - 256
    EXPECT_EQ(Block()->typeWord2, 0);
    Setup(Movement(4, quillwriters::BouncingBallFields(40, 0, 2, 0, 0), 0));
    EXPECT_EQ(E().minSpeed, 40);
    EXPECT_EQ(State<BouncingBallState>().securityCountdown, 12);
    Tick(0);
    EXPECT_EQ(E().speed, 40);
    EXPECT_EQ(X64(), (int64_t{100} << 32) + 40 * 32 * kUnit);
}

TEST_F(BallTest, AllFourCornersBlockedTakeARandomDirectionAndStick) {
    TheWorld().blocked = [](int32_t, int32_t) { return true; };
    for (uint16_t angles : {0, 2}) {
        SCOPED_TRACE(angles);
        Ball(12, angles);
        rh_.randomSeed = 1000;
        uint16_t seed = 1000;
        BounceBall(object_, 0);
        EXPECT_EQ(State<BouncingBallState>().stuck, 1);
        EXPECT_EQ(E().direction, NextRandom(&seed, 32) & static_cast<int32_t>(BallAngleMasks[angles]));
        EXPECT_EQ(rh_.randomSeed, seed);  // no other draw
        EXPECT_EQ(Block()->stoppedByCollision, 1);
        EXPECT_EQ(Block()->typeWord2, 1);
    }
}

TEST_F(BallTest, ReboundRowsAndTheSearchAroundThem) {
    struct Case {
        const char* what;
        int32_t direction;
        std::function<bool(int32_t, int32_t)> blocked;
        int32_t result;
        std::vector<int32_t> probed;
    };
    // Corner points: (92, 92) 1, (108, 92) 2, (108, 108) 4, (92, 108) 8.
    const std::set<int32_t> searchBlocked = {28, 24, 0, 20, 4, 16};
    auto probeAt = [](int32_t d, int32_t x, int32_t y) {
        return x == 100 + BallProbeVectors[d][0] && y == 100 + BallProbeVectors[d][1];
    };
    const Case cases[] = {
        {"row 1", 12, [](int32_t x, int32_t y) { return x <= 92 && y <= 92; }, 28, {28}},
        {"row 8", 20, [](int32_t x, int32_t y) { return x <= 92 && y >= 108; }, 4, {4}},
        {"row 11", 12, [](int32_t x, int32_t y) { return y <= 92 || (x <= 92 && y >= 108); }, 28, {28}},
        {"row 11, searched", 12,
         [&](int32_t x, int32_t y) {
             if (y <= 92 || (x <= 92 && y >= 108)) return true;
             for (int32_t d : searchBlocked)
                 if (probeAt(d, x, y)) return true;
             return false;
         },
         12, {28, 24, 0, 20, 4, 16, 8, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheWorld().blocked = c.blocked;
        Ball(c.direction);
        BounceBall(object_, 0);
        EXPECT_EQ(E().direction, c.result);
        EXPECT_EQ(State<BouncingBallState>().stuck, 0);
        EXPECT_EQ(ProbedDirections(), c.probed);
    }
    // Row 11 at old direction 22 gives 25, kept as printed; 8 directions round it to 24.
    TheWorld().blocked = cases[2].blocked;
    Ball(22, 0);
    BounceBall(object_, 0);
    EXPECT_EQ(E().direction, 24);
    // A second bounce in the same frame does nothing.
    E().direction = 3;
    BounceBall(object_, 0);
    EXPECT_EQ(E().direction, 3);
}

TEST_F(BallTest, TheRandomiserTakesAnAbsoluteDirection) {
    // Randomiser 100: every draw r turns the ball to (r / 4 - 12) & mask,
    // whatever its rebound (seed 4321: r = 29, direction 27).
    uint16_t seed = 4321;
    const int32_t r = NextRandom(&seed, 100);
    const int32_t turn = (r / 4 - 12) & 31;
    ASSERT_EQ(turn, 27);
    Ball(0, 2, 100);
    rh_.randomSeed = 4321;
    BounceBall(object_, 0);
    EXPECT_EQ(E().direction, turn);
    // 8 directions: masked to 24.
    Ball(0, 0, 100);
    rh_.randomSeed = 4321;
    BounceBall(object_, 0);
    EXPECT_EQ(E().direction, 24);
    // Blocked there: the rebound stays.
    TheWorld().blocked = [turn](int32_t x, int32_t y) {
        return x == 100 + BallProbeVectors[turn][0] && y == 100 + BallProbeVectors[turn][1];
    };
    Ball(0, 2, 100);
    rh_.randomSeed = 4321;
    BounceBall(object_, 0);
    EXPECT_EQ(E().direction, 0);
}

TEST_F(BallTest, SecurityTurnsABallRunningStraight) {
    // Security 100: the countdown reloads to 0 and runs out at the first straight bounce.
    Ball(0, 2, 0, 100);
    rh_.randomSeed = 777;
    uint16_t seed = 777;
    BounceBall(object_, 0);
    NextRandom(&seed, 100);  // the randomiser's draw
    const int32_t pick = NextRandom(&seed, 2);
    EXPECT_EQ(E().direction, (BallTurnOffsets[2][pick]) & 31);
    EXPECT_EQ(State<BouncingBallState>().securityCountdown, 0);
    // Security 60 (reload 5): a straight bounce counts down, a slanted one reloads.
    Ball(8, 2, 0, 60);
    BounceBall(object_, 0);
    EXPECT_EQ(State<BouncingBallState>().securityCountdown, 4);
    EXPECT_EQ(E().direction, 8);
    rh_.tickCounter += 1;
    E().direction = 3;
    BounceBall(object_, 0);
    EXPECT_EQ(State<BouncingBallState>().securityCountdown, 5);
    // Angle index 0 turns by 4.
    Ball(16, 0, 0, 100);
    rh_.randomSeed = 777;
    BounceBall(object_, 0);
    EXPECT_EQ(E().direction, (16 + BallTurnOffsets[0][pick]) & 31);
}

TEST_F(BallTest, StopStartAndSpeed) {
    Ball(0);
    StopBouncingBall(object_, 0);
    EXPECT_EQ(Block()->bounceCounter, 40 | 0x8000);
    EXPECT_EQ(E().speed, 0);
    StopBouncingBall(object_, 0);
    EXPECT_EQ(Block()->bounceCounter, 40 | 0x8000);
    // A stopped ball does not bounce.
    E().direction = 5;
    BounceBall(object_, 0);
    EXPECT_EQ(E().direction, 5);
    Tick(0);
    EXPECT_EQ(object_->header.x, 100);
    StartBouncingBall(object_, 0);
    EXPECT_EQ(E().speed, 40);
    EXPECT_EQ(State<BouncingBallState>().speed88, 40 * 256);
    EXPECT_EQ(Block()->bounceCounter, 0);
    SetBouncingBallSpeed(object_, 300);
    EXPECT_EQ(E().speed, 250);
    SetBouncingBallSpeed(object_, -3);
    EXPECT_EQ(E().speed, 0);
    // Not moving at start: stopped with its speed saved.
    MovementFields still = Movement(4, quillwriters::BouncingBallFields(30, 0, 2, 0, 0), 0);
    still.moveAtStart = 0;
    Setup(still);
    EXPECT_EQ(Block()->bounceCounter, 30 | 0x8000);
    EXPECT_EQ(E().minSpeed, 30);
}

} // namespace

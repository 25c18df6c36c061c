// The movement framework: direction vectors, random directions, the
// move-and-collide step with scripted collision handling, obstacle tests,
// free-position searches, backing off, set-up and the module cells.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/movement.h"

namespace {

using namespace quillrun;

// Drives the movement code with its collision hooks replaced by small functions that write to a
// shared log and answer from a scripted wall. A test places one object in a 640 x 480 frame, calls
// a movement routine, and compares the position, down to its 32-bit fraction, with the log of
// handlings and probes. The hooks have no captures, so what they share lives in function statics,
// which SetUp resets. Further down, a fake module with its own log shows which calls reach a
// module's instance.
struct Log {
    std::vector<std::string> calls;
    // Counts from zero; -1 matches no call.
    int32_t stopAtCall = -1;     // the handling call that stops the object
    // Counts collision handlings alone, while the list above also takes in the backdrop probes.
    int32_t calls_ = 0;
};
Log& TheLog() {
    static Log log;
    return log;
}

// Blocked points of the scripted world: a backdrop everywhere x >= wallX.
int32_t& WallX() {
    // Far to the right of the frame, so there is no wall until a test moves it. A negative value
    // blocks the whole frame.
    static int32_t x = 1 << 30;
    return x;
}

class MovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheLog() = Log{};
        WallX() = 1 << 30;
        // The hooks are global; this copy is what TearDown puts back.
        saved_ = MovementEvents();
        MovementEvents().handleObjectCollisions = [](ObjectRecord* o) {
            Log& log = TheLog();
            log.calls.push_back(std::to_string(o->header.x) + "," + std::to_string(o->header.y));
            // The count is compared before it goes up, so stopAtCall = 0 stops the object in its
            // first handling.
            if (log.calls_++ == log.stopAtCall) MovementBlockOf(o)->stoppedByCollision = 1;
        };
        // Looks at x alone, whatever the y and the box; the log therefore shows the order of
        // probes by their x.
        MovementEvents().testBackdropCollision = [](ObjectRecord*, int32_t, float, float, float, int32_t x, int32_t,
                                                    int32_t, int32_t) {
            TheLog().calls.push_back("probe " + std::to_string(x));
            return x >= WallX() ? 1 : 0;
        };
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        frame_.runHeader = &rh_;
        app_->currentFrame = &frame_;
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.frameWidth = 640;
        rh_.frameHeight = 480;
        previous_ = SetCurrentApplication(app_);
        // One zeroed allocation for the record and the movement block behind it, which
        // MovementBlockOf reaches.
        object_ = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord) + sizeof(MovementBlock)));
        object_->header.flags = kObjectMovement;
        object_->header.runHeader = &rh_;
        object_->header.width = 10;
        object_->header.height = 10;
        object_->extended.movementType = kMovementNone;
        // calloc left the scales at 0; 1 stands for an unscaled object.
        object_->extended.scaleX = object_->extended.scaleY = 1.0f;
    }
    void TearDown() override {
        // Needs the object, the current application and the hooks still in place, so it comes
        // first.
        FreeObjectMovement(object_);
        std::free(object_);
        SetCurrentApplication(previous_);
        std::free(app_);
        MovementEvents() = saved_;
    }
    // Clears the fractions too, so a move starts from whole pixels and its exact result can be
    // worked out.
    void Place(int32_t x, int32_t y) {
        object_->header.x = x;
        object_->header.y = y;
        object_->header.xFraction = object_->header.yFraction = 0;
    }
    // Joins the whole pixels, as the upper 32 bits, with the fraction. The casts through unsigned
    // keep a negative x from being shifted as a signed value. x = 112 with the fraction 0x80000000
    // is 112.5.
    int64_t X64() const {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(object_->header.x)) << 32) |
                                    static_cast<uint32_t>(object_->header.xFraction));
    }

    MovementHooks saved_{};
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    FrameRecord frame_{};
    RunHeader rh_{};
    ObjectRecord* object_ = nullptr;
};

TEST(DirectionVectors, MagnitudesAndSigns) {
    // A full-length component is 256 x 65536 = 2^24. The 32 directions start at the right and turn
    // towards the top, where y is negative: 8 is straight up, 16 left, 24 down.
    const int64_t k = 65536;
    struct Case {
        int32_t d;
        int64_t x, y;
    } cases[] = {
        {0, 256 * k, 0},   {1, 251 * k, -49 * k}, {4, 181 * k, -181 * k}, {8, 0, -256 * k},  {12, -181 * k, -181 * k},
        {16, -256 * k, 0}, {20, -181 * k, 181 * k}, {24, 0, 256 * k},     {28, 181 * k, 181 * k}, {31, 251 * k, 49 * k},
    };
    for (const Case& c : cases) {
        int64_t x = 0, y = 0;
        DirectionVector(c.d, &x, &y);
        EXPECT_EQ(x, c.x) << c.d;
        EXPECT_EQ(y, c.y) << c.d;
    }
    // Every direction's magnitude is one of the table's, x and y from opposite ends.
    for (int32_t d = 0; d < 32; ++d) {
        int64_t x = 0, y = 0;
        DirectionVector(d, &x, &y);
        // Folds the direction into the quarter the table covers: 12 gives min(12, 4) = 4, and 24
        // gives min(8, 8) = 8, for which x is table[8] = 0 and y is table[0] = 256.
        const int32_t i = std::min(d % 16, 16 - d % 16);
        const int64_t table[9] = {256, 251, 236, 212, 181, 142, 97, 49, 0};
        EXPECT_EQ(std::llabs(x), table[i] * k) << d;
        EXPECT_EQ(std::llabs(y), table[8 - i] * k) << d;
    }
}

TEST_F(MovementTest, PickRandomDirectionFollowsTheSeed) {
    // An empty mask answers 0, and a mask with one bit answers that bit whatever the seed.
    EXPECT_EQ(PickRandomDirection(0), 0);
    EXPECT_EQ(PickRandomDirection(1u << 13), 13);
    EXPECT_EQ(PickRandomDirection(1u << 31), 31);
    // Full mask: k = (32 x seed) >> 16 with seed := seed x 31415 + 1.
    rh_.randomSeed = 1000;
    // The seed keeps its low 16 bits: 31415001 becomes 23257. For the full mask that gives 32 x
    // 23257 >> 16 = 11.
    const uint16_t seed = static_cast<uint16_t>(1000 * 31415 + 1);
    EXPECT_EQ(PickRandomDirection(0xFFFFFFFFu), static_cast<int32_t>((32u * seed) >> 16));
    // Mask 0b1010_0100: k picks among bits 2, 5, 7.
    rh_.randomSeed = 1000;
    // 3 x 23257 = 69771, shifted right by 16 is 1, so the second of the three bits, 5, is picked.
    const int32_t k = static_cast<int32_t>((3u * seed) >> 16);
    const int32_t bits[3] = {2, 5, 7};
    EXPECT_EQ(PickRandomDirection(0xA4), bits[k]);
}

TEST_F(MovementTest, MoveObjectAndCollideStepsAndHandling) {
    // A speed unit is worth 32 distance units, and 2048 units, or 8 pixels, are the longest step;
    // the collision handling runs after a step. Speed 65 gives 2080 = 2048 + 32, so two handlings
    // and 8.125 pixels. Speed 100 gives 3200 units, 12.5 pixels, in two steps. Speed 250 gives
    // 8000 = 3 x 2048 + 1856, so four. Speed 0 still runs the handling once.
    struct Case {
        int32_t speed, direction, ticks;
        int64_t x, y;         // 32.32 fixed point after the ticks
        size_t handlings;
    } cases[] = {
        {0, 0, 1, int64_t{100} << 32, int64_t{100} << 32, 1},
        {64, 0, 1, int64_t{108} << 32, int64_t{100} << 32, 1},
        {65, 0, 1, (int64_t{108} << 32) + (int64_t{256} * 65536 * 32), int64_t{100} << 32, 2},
        {100, 0, 1, (int64_t{112} << 32) + (int64_t{1} << 31), int64_t{100} << 32, 2},
        {100, 0, 2, int64_t{125} << 32, int64_t{100} << 32, 4},
        {250, 4, 1, (int64_t{100} << 32) + int64_t{181} * 65536 * 8000,
         (int64_t{100} << 32) - int64_t{181} * 65536 * 8000, 4},
    };
    for (const Case& c : cases) {
        // A new log per case, as the number of handlings is compared.
        TheLog() = Log{};
        Place(100, 100);
        for (int32_t t = 0; t < c.ticks; ++t) EXPECT_EQ(MoveObjectAndCollide(object_, c.speed, c.direction), 0);
        EXPECT_EQ(X64(), c.x) << c.speed;
        const int64_t y = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(object_->header.y)) << 32) |
                                               static_cast<uint32_t>(object_->header.yFraction));
        EXPECT_EQ(y, c.y) << c.speed;
        EXPECT_EQ(TheLog().calls.size(), c.handlings) << c.speed;
        // The move leaves the current stamp in the object's block; module movements are later told
        // by it whether a call comes from inside their own collision.
        EXPECT_EQ(MovementBlockOf(object_)->collisionStamp, rh_.movementStamp);
        // The case with speed 0 runs first, while the field is still 0 from calloc, and so shows
        // that a tick without motion does not set it. Nothing here clears the field between cases,
        // so that order matters.
        EXPECT_EQ(object_->extended.changed, c.speed ? 1 : 0);
    }
}

// Positions wrap at the ends of the 32-bit range (a position file may put an
// object anywhere): a move past an end comes in at the other.
TEST_F(MovementTest, AMovePastTheEndOfTheRangeWraps) {
    // Speed 64 moves 8 pixels. From INT32_MAX - 3 the fourth pixel reaches INT32_MIN, and four
    // more end at INT32_MIN + 4. To the left and upwards it is the mirror image.
    struct Case {
        int32_t x, y, direction;
        int32_t toX, toY;
    } cases[] = {
        {INT32_MAX - 3, 0, 0, INT32_MIN + 4, 0},
        {INT32_MIN + 3, 0, 16, INT32_MAX - 4, 0},
        {0, INT32_MIN + 3, 8, 0, INT32_MAX - 4},
        {0, INT32_MAX - 3, 24, 0, INT32_MIN + 4},
    };
    for (const Case& c : cases) {
        Place(c.x, c.y);
        EXPECT_EQ(MoveObjectAndCollide(object_, 64, c.direction), 0);
        EXPECT_EQ(object_->header.x, c.toX) << c.direction;
        EXPECT_EQ(object_->header.y, c.toY) << c.direction;
    }
}

TEST_F(MovementTest, AStopInTheFirstStepEndsTheMove) {
    Place(0, 0);
    // Set beforehand to tell the two outcomes apart: a stopped move leaves the value alone, a
    // completed one clears it.
    rh_.moveBlocked = 1;
    TheLog().stopAtCall = 0;
    // Speed 640 would be 80 pixels in ten steps. The stop in the first handling leaves the object
    // at 8, without going on or back.
    EXPECT_EQ(MoveObjectAndCollide(object_, 640, 0), 1);
    EXPECT_EQ(TheLog().calls, (std::vector<std::string>{"8,0"}));
    EXPECT_EQ(object_->header.x, 8);
    EXPECT_EQ(rh_.moveBlocked, 1);
    // Also puts stopAtCall back to -1, so the next move runs to its end.
    TheLog() = Log{};
    EXPECT_EQ(MoveObjectAndCollide(object_, 64, 0), 0);
    EXPECT_EQ(rh_.moveBlocked, 0);
}

TEST_F(MovementTest, TimerBasedDistanceTruncatesTheProduct) {
    app_->header.flags2 = kAppFlags2TimerBasedMovement;
    // Chosen so that the product has a fraction above one half: rounding would give 4797 and fail
    // the comparison.
    rh_.timeFactor = 1.499;
    Place(0, 0);
    // 100 x 1.499 x 32 = 4796.8 -> 4796 units: 2048 + 2048 + 700.
    MoveObjectAndCollide(object_, 100, 0);
    EXPECT_EQ(X64(), int64_t{256} * 65536 * 4796);
    EXPECT_EQ(TheLog().calls.size(), 3u);
}

TEST_F(MovementTest, TestObstacleAtBorderCodes) {
    object_->header.hotSpotX = object_->header.hotSpotY = 0;
    // Position per border code bit: left, right, top, bottom.
    for (int32_t code = 0; code < 16; ++code) {
        // Contradictory codes (both left and right, or top and bottom) need a box wider than the frame.
        const bool wide = (code & 3) == 3, tall = (code & 12) == 12;
        const int32_t w = wide ? 700 : 10, h = tall ? 500 : 10;
        // At x = 635 a box of 10 ends at 645, past the frame's 640; at y = 475 it ends at 485,
        // past 480. -1 is just outside on the other sides, and 100 is well inside.
        const int32_t x = (code & 1) ? -1 : (code & 2) ? 635 : 100;
        const int32_t y = (code & 4) ? -1 : (code & 8) ? 475 : 100;
        // When a box is out on two opposite sides, the whole code counts as nothing, including a
        // side that is not contradictory, such as the top in code 7.
        const int32_t kept = (wide || tall) ? 0 : code;
        // The flags name the borders that stop the object. It is blocked when it is out at one of
        // them: code 5, left and top, is blocked with flag 4 but free with flag 2.
        for (uint16_t pref = 0; pref < 16; ++pref) {
            object_->header.eventFlags = pref;
            EXPECT_EQ(TestObstacleAt(object_, x, y, w, h, 0), (kept & pref) ? 0 : 1) << code << " " << pref;
        }
    }
}

TEST_F(MovementTest, TestObstacleAtBackdropsAndObjects) {
    WallX() = 50;
    object_->header.eventFlags = 0;
    EXPECT_EQ(TestObstacleAt(object_, 60, 10, 10, 10, 0), 1);  // backdrops do not stop it
    // Without the flag the backdrop is not even asked.
    EXPECT_TRUE(TheLog().calls.empty());
    object_->header.eventFlags = kStopsAtBackdrops;
    EXPECT_EQ(TestObstacleAt(object_, 60, 10, 10, 10, 0), 0);
    EXPECT_EQ(TestObstacleAt(object_, 40, 10, 10, 10, 0), 1);

    // Obstacle objects: the list names definitions 5 and 7.
    const int16_t lists[] = {99, 5, 7, -1};
    rh_.collisionLists = lists;
    ObjectInfoRecord info{};
    info.collisionList = 1;
    object_->header.objectInfo = &info;
    // The object is of definition 7 itself, which is in its own list; this is what the exclude
    // argument is about.
    object_->header.definitionHandle = 7;
    // Static, since the hook that hands them out cannot capture. It reports one colliding object
    // from x = 100 on and none before.
    static ObjectRecord other{};
    static int16_t otherHandle;
    MovementEvents().collectCollidingObjects = [](ObjectRecord*, int32_t x, int32_t, ObjectRecord** out, int32_t) {
        if (x < 100) return 0;
        other.header.definitionHandle = otherHandle;
        out[0] = &other;
        return 1;
    };
    object_->header.eventFlags = 0;
    struct Case {
        int16_t handle;
        int32_t x, exclude, free;
    } cases[] = {{5, 120, 0, 0}, {5, 120, 1, 0}, {7, 120, 0, 0}, {7, 120, 1, 1}, {6, 120, 0, 1}, {5, 20, 0, 1}};
    for (const Case& c : cases) {
        otherHandle = c.handle;
        EXPECT_EQ(TestObstacleAt(object_, c.x, 10, 10, 10, c.exclude), c.free) << c.handle << " " << c.exclude;
    }
    // The event buffer must have room for a list entry per object.
    rh_.objectCount = 3;
    otherHandle = 6;
    EXPECT_EQ(TestObstacleAt(object_, 120, 10, 10, 10, 0), 0);
    // Room for exactly three entries is enough; one byte less, below, is not.
    CollidingObject room[3]{};
    rh_.eventBufferCurrent = reinterpret_cast<uint8_t*>(room);
    rh_.eventBufferEnd = reinterpret_cast<uint8_t*>(room + 3);
    EXPECT_EQ(TestObstacleAt(object_, 120, 10, 10, 10, 0), 1);
    rh_.eventBufferEnd -= 1;
    EXPECT_EQ(TestObstacleAt(object_, 120, 10, 10, 10, 0), 0);
    // A list index of -1 means no obstacle objects. Definition 5 is then free, even though the
    // buffer is still a byte short.
    info.collisionList = -1;
    otherHandle = 5;
    EXPECT_EQ(TestObstacleAt(object_, 120, 10, 10, 10, 0), 1);
}

TEST_F(MovementTest, FreePositionSearches) {
    object_->header.eventFlags = kStopsAtBackdrops;
    int32_t x = 0, y = 0;
    // Blocked end free already: answers the blocked point itself.
    WallX() = 1000;
    // The points are passed blocked end first, then the free end. With the wall at 1000 the
    // blocked end turns out free and is answered at once.
    EXPECT_EQ(FindFreePosition(object_, 100, 0, 0, 0, 10, 10, &x, &y), 1);
    EXPECT_EQ(x, 100);
    // Convergence on the wall: the last free point before it.
    WallX() = 37;
    EXPECT_EQ(FindFreePosition(object_, 100, 0, 0, 0, 10, 10, &x, &y), 1);
    EXPECT_EQ(x, 36);
    EXPECT_EQ(BisectToFreePosition(object_, 100, 0, 0, 0, 0, &x, &y), 1);
    EXPECT_EQ(x, 36);
    // The free end is blocked too: nothing found.
    WallX() = -5;
    EXPECT_EQ(FindFreePosition(object_, 100, 0, 0, 0, 10, 10, &x, &y), 0);
}

TEST_F(MovementTest, BackOffProbeOrderAndFallback) {
    object_->header.eventFlags = kStopsAtBackdrops;
    // The code is packed in two halves: a signed number in the upper 16 bits, -13 here, and 2 in
    // the lower. The cast to uint16_t keeps the sign from spreading.
    rh_.currentEventCode = static_cast<uint32_t>(static_cast<uint16_t>(-13)) << 16 | 2;
    // Everything blocked: every probe of the rightward sector, then the previous position.
    WallX() = -1000;
    Place(100, 50);
    object_->extended.direction = 0;
    // The place and image to fall back on when no probe is free; they differ from the current ones
    // so that the fallback shows.
    object_->extended.previousX = 90;
    object_->extended.previousY = 45;
    object_->extended.previousImage = 7;
    BackOffAfterCollision(object_, 0);
    std::vector<std::string> probes;
    // The expected log comes from the probe table itself: eight offsets added to x = 100, in table
    // order. The bytes of the table are checked separately below.
    for (const int8_t(*p)[2] = BackOffProbes(0); p != BackOffProbes(0) + 8; ++p)
        probes.push_back("probe " + std::to_string(100 + (*p)[0]));
    EXPECT_EQ(TheLog().calls, probes);
    EXPECT_EQ(object_->header.x, 90);
    EXPECT_EQ(object_->header.y, 45);
    EXPECT_EQ(object_->extended.image, 7);
    // Rightward: 2 up, 2 down, 4 and 8 each way, then 4 and 8 to the left.
    const int8_t right[8][2] = {{0, -2}, {0, 2}, {0, -4}, {0, 4}, {0, -8}, {0, 8}, {-4, 0}, {-8, 0}};
    EXPECT_EQ(std::memcmp(BackOffProbes(0), right, sizeof right), 0);
    // A wall at 97 stops everything but the leftward probes: the first of them wins.
    WallX() = 97;
    Place(100, 50);
    // The probes straight up and down keep x = 100 and are blocked by the wall at 97. The next, 4
    // to the left, gives 96 and is taken with y unchanged.
    BackOffAfterCollision(object_, 0);
    EXPECT_EQ(object_->header.x, 96);
    EXPECT_EQ(object_->header.y, 50);
    // With bisection, the segment towards the previous position comes first.
    TheLog() = Log{};
    Place(100, 50);
    object_->extended.previousX = 80;
    object_->extended.previousY = 50;
    // The first probe is halfway between 100 and 80, at 90. That is free, so the search closes in
    // on the wall and ends at 96.
    BackOffWithBisection(object_, 0);
    EXPECT_EQ(object_->header.x, 96);
    EXPECT_EQ(TheLog().calls.front(), "probe 90");
}

TEST_F(MovementTest, LeavingTheFramePutsTheBoxBackInside) {
    // The same packing as in the test before, with -12, for which the frame's border and not the
    // probe table decides.
    rh_.currentEventCode = static_cast<uint32_t>(static_cast<uint16_t>(-12)) << 16 | 2;
    object_->header.hotSpotX = 3;
    object_->header.hotSpotY = 4;
    static int32_t code;
    // The hook answers the border code of the current case, through a static because it cannot
    // capture.
    MovementEvents().frameBorderCode = [](ObjectRecord*) { return code; };
    struct Case {
        int32_t code, x, y;
    } cases[] = {{1, 3, 50}, {2, 640 - 10 + 3, 50}, {4, 100, 4}, {8, 100, 480 - 10 + 4}, {0, 100, 50}};
    // The hot spot (3, 4) is the object's position inside its box. Left puts the box at 0, so x =
    // 3; right puts it at 630, so x = 633; top gives y = 4 and bottom 470 + 4 = 474. The other
    // axis stays, and code 0 moves nothing.
    for (const Case& c : cases) {
        code = c.code;
        Place(100, 50);
        BackOffAfterCollision(object_, 0);
        EXPECT_EQ(object_->header.x, c.x) << c.code;
        EXPECT_EQ(object_->header.y, c.y) << c.code;
    }
}

// A movement module's objects, logging their calls.
std::vector<std::string>& ModuleLog() {
    static std::vector<std::string> log;
    return log;
}
class TestInstance final : public MovementInstance {
public:
    void Initialise(MovementDefinitionObject*, ObjectRecord* o) override {
        // Logs the direction as it is at this moment, which shows what the set-up did to it before
        // handing over.
        ModuleLog().push_back("initialise " + std::to_string(o->extended.direction));
    }
    // The instance deletes itself, so it has to come from new, and its pointer is dead after the
    // call.
    void Release() override {
        ModuleLog().push_back("release");
        delete this;
    }
    intptr_t Move(ObjectRecord*) override { return 1; }
    void Stop(ObjectRecord*, int32_t own) override { ModuleLog().push_back("stop " + std::to_string(own)); }
    void Bounce(ObjectRecord*, int32_t own) override { ModuleLog().push_back("bounce " + std::to_string(own)); }
    void SetSpeed(ObjectRecord*, int32_t s) override { ModuleLog().push_back("speed " + std::to_string(s)); }
    intptr_t Request(ObjectRecord*, int32_t code, intptr_t) override { return code == kMovementRequestSave ? 1 : 0; }
    int32_t DirectionCount() override { return 32; }
    // A value the tests do not store in the object, so reading 21 proves that the instance was
    // asked.
    int32_t GetDirection(ObjectRecord*) override { return 21; }
};
class TestDefinitionObject final : public MovementDefinitionObject {
public:
    // Makes CreateInstance answer null after logging, to act out a module that cannot make its
    // movement.
    bool fails = false;
    // Does nothing, as the test keeps this object on its stack.
    void Release() override {}
    intptr_t LoadPrivateData(const void*, uint32_t, uint32_t) override { return 0; }
    MovementInstance* CreateInstance() override {
        ModuleLog().push_back("create");
        return fails ? nullptr : new TestInstance;
    }
};

// Definition data whose movement list holds movements of the given types.
std::vector<uint8_t> MovementData(const std::vector<uint16_t>& types) {
    std::vector<uint8_t> d(kDefCommonSize, 0);
    const uint32_t list = static_cast<uint32_t>(d.size());
    // Just the low byte of the offset is written, so kDefCommonSize must stay below 256.
    d[kDefMovementsOffset] = static_cast<uint8_t>(list);
    auto put32 = [&d](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    d.resize(list + 4 + 16 * types.size(), 0);
    put32(list, static_cast<uint32_t>(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
        // Taken before the data grows: the current end is where this movement will start, counted
        // from the list.
        const uint32_t at = static_cast<uint32_t>(d.size()) - list;
        put32(list + 4 + 16 * i + 8, at);
        put32(list + 4 + 16 * i + 12, 26);
        d.resize(d.size() + 26, 0);
        d[list + at + 2] = static_cast<uint8_t>(types[i]);
        put32(list + at + 8, 1u << 5);  // initial direction mask: direction 5
    }
    return d;
}

TEST_F(MovementTest, SetupFallsBackToStatic) {
    std::vector<uint8_t> data = MovementData({7, 14});
    ObjectDefinition def{};
    def.data = data.data();
    def.dataSize = static_cast<uint32_t>(data.size());
    // Beyond the list, type 7, and a module movement without definition object.
    for (int32_t index : {2, 0, 1, -5}) {
        // Values other than 0, so that the reset by the set-up can be seen.
        object_->extended.direction = 9;
        object_->extended.speed = 40;
        SetupObjectMovement(index, object_, &def, nullptr);
        EXPECT_EQ(object_->extended.speed, 0) << index;
        EXPECT_EQ(object_->extended.movementRoutine, StaticMovementRoutine) << index;
        EXPECT_EQ(object_->extended.needsCollisionTest, 1);
        // The module movement without a definition object keeps the old direction 9; the other
        // cases set it to 0.
        EXPECT_EQ(object_->extended.direction, index == 1 ? 9 : 0) << index;
    }
    // The static routine runs the collision handling once.
    TheLog() = Log{};
    StaticMovementRoutine(object_);
    // The second call finds the pending collision test already done and adds nothing to the log.
    StaticMovementRoutine(object_);
    EXPECT_EQ(TheLog().calls.size(), 1u);
}

// A movement set up in place of another starts from an empty state: an
// engine movement (a position file's index -1) after a path holds no body
// record or target of the bytes the path left.
TEST_F(MovementTest, ASetUpStartsFromAnEmptyState) {
    // Fills the state with bytes that are not zero, like the leftovers of another movement; read
    // as pointers they would not be null.
    std::memset(MovementBlockOf(object_)->typeState, 0x41, sizeof MovementBlockOf(object_)->typeState);
    // Index -1 selects the engine movement and needs no definition, so null is passed.
    SetupObjectMovement(-1, object_, nullptr, nullptr);
    EXPECT_EQ(object_->extended.movementType, kMovementEngine);
    const EngineMovementState s = LoadEngineState(object_);
    EXPECT_EQ(s.attachPending, 1);
    EXPECT_EQ(s.target, nullptr);
    EXPECT_EQ(s.body, 0u);
    EXPECT_EQ(s.record, nullptr);
}

TEST_F(MovementTest, ModuleMovementInstanceAndCells) {
    std::vector<uint8_t> data = MovementData({3, 14});
    TestDefinitionObject definitionObject;
    // Indexed like the movement list. The first movement has type 3, which is no module type, and
    // so has no object.
    MovementDefinitionObject* objects[2] = {nullptr, &definitionObject};
    ObjectDefinition def{};
    def.data = data.data();
    def.dataSize = static_cast<uint32_t>(data.size());
    def.movementObjects = objects;
    def.movementCount = 2;
    ModuleLog().clear();
    // The block's own stamp is still 0, so a stamp of 5 means that no collision of this object is
    // under way.
    rh_.movementStamp = 5;
    object_->extended.direction = 12;
    SetupObjectMovement(1, object_, &def, nullptr);
    // The direction was 12 before the set-up, yet the instance sees 0: it is cleared before
    // Initialise runs.
    EXPECT_EQ(ModuleLog(), (std::vector<std::string>{"create", "initialise 0"}));
    EXPECT_EQ(object_->extended.movementType, kMovementModule);
    EXPECT_EQ(object_->extended.movementRoutine, ModuleMovementTick);
    EXPECT_EQ(GetObjectDirection(object_), 21);
    EXPECT_EQ(MovementRequestService(object_, kMovementRequestSave, 0), 1);

    // Stop and bounce say whether they come inside the object's own collision.
    ModuleLog().clear();
    CallMovementMethod(object_, kMethodStop, 0);
    // Moves nothing at speed 0 but stamps the object's block, so the bounce that follows counts as
    // inside its own collision and gets 1. Raising the stamp afterwards ends that, and the next
    // bounce gets 0.
    MoveObjectAndCollide(object_, 0, 0);
    CallMovementMethod(object_, kMethodBounce, 0);
    rh_.movementStamp++;
    CallMovementMethod(object_, kMethodBounce, 0);
    CallMovementMethod(object_, kMethodSetSpeed, 33);
    EXPECT_EQ(ModuleLog(), (std::vector<std::string>{"stop 0", "bounce 1", "bounce 0", "speed 33"}));

    ModuleLog().clear();
    FreeObjectMovement(object_);
    EXPECT_EQ(ModuleLog(), (std::vector<std::string>{"release"}));
    // The instance has deleted itself, so the pointer must be cleared; TearDown frees the object's
    // movement once more.
    EXPECT_EQ(object_->extended.movementInstance, nullptr);

    // No instance: the static set-up, and every module cell does nothing.
    definitionObject.fails = true;
    ModuleLog().clear();
    SetupObjectMovement(1, object_, &def, nullptr);
    // The type still says module while the routine is the static one, so module cells are reached
    // without an instance and have to cope with null.
    EXPECT_EQ(object_->extended.movementType, kMovementModule);
    EXPECT_EQ(object_->extended.movementRoutine, StaticMovementRoutine);
    CallMovementMethod(object_, kMethodStop, 0);
    EXPECT_EQ(ModuleLog(), (std::vector<std::string>{"create"}));
    EXPECT_EQ(MovementRequestService(object_, kMovementRequestSave, 0), 0);
    // Types outside 0 to 14 have no row.
    EXPECT_EQ(MovementMethodOf(-1, kMethodStop), nullptr);
    EXPECT_EQ(MovementMethodOf(15, kMethodStop), nullptr);
    // Type 7 has a row of methods, although setting it up falls back to the static movement.
    EXPECT_NE(MovementMethodOf(7, kMethodStop), nullptr);
}

} // namespace

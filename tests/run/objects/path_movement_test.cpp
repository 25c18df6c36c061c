// The path movement on an object set up from movement data the writers
// make: ticks of 20 ms at factor 1.0, a scripted collision handling and the
// node events recorded.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/movement_data.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/object_positions.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillrun;
using quillwriters::MovementFields;
using quillwriters::PathNodeFields;

struct Raised {
    uint32_t code;
    int32_t tick;
    std::u16string name;
};
struct PathWorld {
    std::function<void(ObjectRecord*, int32_t call)> onHandling;
    int32_t handlings = 0;
    std::vector<Raised> raised;
};
PathWorld& World() {
    static PathWorld w;
    return w;
}

class PathMovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        World() = PathWorld{};
        savedHooks_ = MovementEvents();
        savedEvents_ = Events();
        MovementEvents().handleObjectCollisions = [](ObjectRecord* o) {
            const int32_t call = World().handlings++;
            if (World().onHandling) World().onHandling(o, call);
        };
        MovementEvents().animate = [](ObjectRecord*) {};
        Events().RaiseObjectEvent = [](ObjectRecord* o, uint32_t code) {
            const char16_t* name = o->header.reachedNodeName;
            World().raised.push_back({code, o->header.runHeader->tickCounter, name ? name : u""});
        };
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        app_->utf16 = 1;
        frame_.runHeader = &rh_;
        app_->currentFrame = &frame_;
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.timeFactor = 1.0;
        rh_.tickDelta = 20;
        previous_ = SetCurrentApplication(app_);
        object_ = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord) + sizeof(MovementBlock)));
        object_->header.flags = kObjectMovement;
        object_->header.type = 2;
        object_->header.runHeader = &rh_;
        object_->header.width = object_->header.height = 10;
    }
    void TearDown() override {
        std::free(object_);
        SetCurrentApplication(previous_);
        std::free(app_);
        MovementEvents() = savedHooks_;
        Events() = savedEvents_;
    }

    // Sets the object up at (x, y) with a path of the nodes.
    void Setup(std::vector<PathNodeFields> nodes, bool loop = false, bool returnToStart = false,
               bool reverseAtEnd = false, bool moveAtStart = true, int32_t x = 100, int32_t y = 100) {
        MovementFields m;
        m.type = kMovementPath;
        m.moveAtStart = moveAtStart ? 1 : 0;
        m.directions = 1;
        m.fields = quillwriters::PathFields(nodes, loop, returnToStart, reverseAtEnd, app_->utf16 != 0, 10, 90);
        quillwriters::DefinitionData data;
        data.Block(kDefMovementsOffset, quillwriters::MovementsBlock(std::span<const MovementFields>(&m, 1), app_->utf16 != 0));
        bytes_ = data.bytes;
        definition_ = ObjectDefinition{};
        definition_.data = bytes_.data();
        definition_.dataSize = static_cast<uint32_t>(bytes_.size());
        object_->header.definitionData = bytes_.data();
        object_->header.definitionDataSize = definition_.dataSize;
        object_->header.x = x;
        object_->header.y = y;
        *MovementBlockOf(object_) = MovementBlock{};
        SetupObjectMovement(0, object_, &definition_, nullptr);
        World().handlings = 0;
    }
    void Tick() {
        rh_.tickCounter += 1;
        object_->extended.movementRoutine(object_);
    }
    std::pair<int32_t, int32_t> At() const { return {object_->header.x, object_->header.y}; }
    PathState State() { return LoadMovementState<PathState>(object_); }
    ObjectExtendedHeader& E() { return object_->extended; }
    // The node events raised, as (condition, tick, name).
    std::vector<std::tuple<int32_t, int32_t, std::u16string>> Events_() const {
        std::vector<std::tuple<int32_t, int32_t, std::u16string>> out;
        for (const Raised& r : World().raised)
            out.emplace_back(static_cast<int16_t>(r.code >> 16), r.tick, r.name);
        return out;
    }

    MovementHooks savedHooks_{};
    EventServices savedEvents_{};
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    FrameRecord frame_{};
    RunHeader rh_{};
    ObjectRecord* object_ = nullptr;
    quillwriters::Bytes bytes_;
    ObjectDefinition definition_{};
};

std::vector<PathNodeFields> Square(uint8_t speed, int16_t side = 50) {
    return {{side, 0, speed, 0, u"a"}, {0, side, speed, 0, u"b"}, {static_cast<int16_t>(-side), 0, speed, 0, u"c"},
            {0, static_cast<int16_t>(-side), speed, 0, u"d"}};
}

TEST_F(PathMovementTest, SpeedHundredWalksTwelveAndAHalfPixelsATickAroundALoop) {
    Setup(Square(100), /*loop*/ true);
    EXPECT_EQ(E().direction, 0);
    EXPECT_EQ(E().speed, 100);
    EXPECT_EQ(E().minSpeed, 10);
    EXPECT_EQ(E().maxSpeed, 90);
    std::vector<std::pair<int32_t, int32_t>> trace;
    for (int32_t t = 0; t < 17; ++t) {
        Tick();
        trace.push_back(At());
    }
    // 12.5 pixels a tick: 12, 25, 37, 50 (the corner at tick 4), then down.
    EXPECT_EQ(trace[0], std::make_pair(112, 100));
    EXPECT_EQ(trace[1], std::make_pair(125, 100));
    EXPECT_EQ(trace[2], std::make_pair(137, 100));
    EXPECT_EQ(trace[3], std::make_pair(150, 100));
    EXPECT_EQ(trace[7], std::make_pair(150, 150));
    EXPECT_EQ(trace[11], std::make_pair(100, 150));
    EXPECT_EQ(trace[15], std::make_pair(100, 100));
    // The loop restarts at the first node from where the last ended.
    EXPECT_EQ(trace[16], std::make_pair(112, 100));
    EXPECT_EQ(E().direction, 0);
    EXPECT_EQ(State().index, 0);
    // Each corner raised -20 and -35 once; the end also -21.
    int32_t reached = 0, ends = 0;
    for (const Raised& r : World().raised) {
        const int16_t c = static_cast<int16_t>(r.code >> 16);
        EXPECT_EQ(r.code & 0xFFFF, 2u);
        if (c == -20) ++reached;
        if (c == -21) ++ends;
    }
    EXPECT_EQ(reached, 4);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(std::get<2>(Events_()[0]), u"b");
    EXPECT_EQ(std::get<1>(Events_()[0]), 4);
    EXPECT_EQ(std::get<0>(Events_()[1]), -35);
}

TEST_F(PathMovementTest, LoopRestartsFromWhereTheLastNodeEnded) {
    // An open path: the loop walks it again from its end, not from the origin.
    Setup({{30, 0, 240, 0, u"a"}}, /*loop*/ true);
    Tick();  // 30 pixels a tick: the node ends exactly
    EXPECT_EQ(At(), std::make_pair(130, 100));
    Tick();
    EXPECT_EQ(At(), std::make_pair(160, 100));
    EXPECT_EQ(object_->header.pathEndFrame, 2u);
}

TEST_F(PathMovementTest, EndsReverseReturnOrStop) {
    struct Case {
        bool loop, returnToStart, reverse;
        std::pair<int32_t, int32_t> after4;
        int32_t speed;
    } cases[] = {
        {false, false, false, {150, 100}, 0},   // stops at the end
        {false, true, false, {100, 100}, 0},    // back at the origin, stopped
        {false, false, true, {125, 100}, 100},  // walks back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reverse * 2 + c.returnToStart);
        World().raised.clear();
        Setup({{25, 0, 100, 0, u"a"}, {25, 0, 100, 0, u"b"}}, c.loop, c.returnToStart, c.reverse);
        for (int32_t t = 0; t < 6; ++t) Tick();
        EXPECT_EQ(At(), c.after4);
        EXPECT_EQ(State().nodeSpeed, c.speed);
    }
    // Reversing walks back to the start, where a non-looping path stops.
    for (int32_t t = 0; t < 4; ++t) Tick();
    EXPECT_EQ(At(), std::make_pair(100, 100));
    EXPECT_EQ(State().nodeSpeed, 0);
    EXPECT_EQ(State().backwards, 1);
    EXPECT_EQ(E().direction, 16);
}

TEST_F(PathMovementTest, PauseOfFiveHoldsTheNodeStartForAHundredMilliseconds) {
    Setup({{25, 0, 100, 0, u"a"}, {25, 0, 100, 5, u"b"}});
    Tick();
    Tick();
    EXPECT_EQ(At(), std::make_pair(125, 100));
    EXPECT_EQ(State().pause, 100);
    EXPECT_EQ(MovementBlockOf(object_)->bounceCounter, 100 | 0x8000);
    for (int32_t t = 0; t < 4; ++t) {
        Tick();
        EXPECT_EQ(At(), std::make_pair(125, 100)) << t;
        EXPECT_EQ(E().speed, 0);
    }
    Tick();  // the fifth 20 ms: the pause runs out and the node is walked
    EXPECT_EQ(At(), std::make_pair(137, 100));
    EXPECT_EQ(MovementBlockOf(object_)->bounceCounter, 0);
}

TEST_F(PathMovementTest, StopStartSpeedAndReverse) {
    Setup(Square(100));
    Tick();
    StopPath(object_, 0);
    Tick();
    EXPECT_EQ(At(), std::make_pair(112, 100));
    ReversePath(object_, 0);  // nothing while stopped
    EXPECT_EQ(State().backwards, 0);
    StartPath(object_, 0);
    SetPathSpeed(object_, 400);
    EXPECT_EQ(State().nodeSpeed, 250);
    SetPathSpeed(object_, 100);
    // Mid-node: the sense flips and the walked part becomes what is left.
    ReversePath(object_, 0);
    EXPECT_EQ(State().backwards, 1);
    EXPECT_EQ(E().direction, 16);
    EXPECT_EQ(State().progress >> 16, 38u);
    Tick();
    EXPECT_EQ(At(), std::make_pair(100, 100));
    // At the start of the first node going backwards: nothing to reverse into
    // but the boundary; reversing there walks the first node again.
    Tick();
    EXPECT_EQ(State().nodeSpeed, 0);
}

TEST_F(PathMovementTest, ReverseAtABoundaryTakesTheNeighbouringNode) {
    Setup(Square(200));
    Tick();
    Tick();  // 25 a tick: the first corner at tick 2
    EXPECT_EQ(At(), std::make_pair(150, 100));
    EXPECT_EQ(State().index, 1);
    ReversePath(object_, 0);
    EXPECT_EQ(State().backwards, 1);
    EXPECT_EQ(State().index, 0);
    EXPECT_EQ(E().direction, 16);
    Tick();
    EXPECT_EQ(At(), std::make_pair(125, 100));
}

// Nodes longer than 32767 pixels: the progress along the node keeps growing
// to the node's end (31.25 pixels a tick at speed 250), where the path ends.
TEST_F(PathMovementTest, NodesBeyondThirtyTwoThousandPixelsAreWalkedToTheirEnd) {
    struct Case {
        const char* what;
        PathNodeFields node;
        int32_t endTick;  // the first tick whose progress reaches the length
    } cases[] = {
        {"diagonal of the largest offsets", {32767, 32767, 250, 0, u"far"}, 1483},
        {"the largest length", {.dx = 32767, .speed = 250, .name = u"longest", .length = 65535}, 2098},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rh_.tickCounter = 0;
        object_->header.pathEndFrame = 0;
        Setup({c.node});
        const int32_t length = State().length;
        uint32_t walked = 0;
        for (int32_t t = 1; t < c.endTick; ++t) {
            Tick();
            const uint32_t now = State().progress >> 16;
            ASSERT_GT(now, walked) << "tick " << t;
            ASSERT_LT(now, static_cast<uint32_t>(length)) << "tick " << t;
            walked = now;
        }
        EXPECT_GT(walked, 32767u);
        EXPECT_EQ(object_->header.pathEndFrame, 0u);
        Tick();
        EXPECT_EQ(object_->header.pathEndFrame, static_cast<uint32_t>(c.endTick));
        EXPECT_EQ(At(), std::make_pair(100 + c.node.dx, 100 + c.node.dy));
        EXPECT_EQ(State().nodeSpeed, 0);
    }
}

// Reversing early on a long node: what is left of it is more than 32767
// pixels, and the object walks back from where it stood.
TEST_F(PathMovementTest, ReversingEarlyOnALongNodeWalksBack) {
    Setup({{32767, 32767, 250, 0, u"far"}});
    for (int32_t t = 0; t < 4; ++t) Tick();
    const std::pair<int32_t, int32_t> out = At();
    ASSERT_EQ(State().progress >> 16, 125u);
    ReversePath(object_, 0);
    EXPECT_EQ(State().progress >> 16, static_cast<uint32_t>(State().length - 125));
    Tick();
    EXPECT_LT(At().first, out.first);
    EXPECT_LT(At().second, out.second);
    EXPECT_GT(At().first, 100);
    for (int32_t t = 0; t < 3; ++t) Tick();
    EXPECT_EQ(At(), std::make_pair(100, 100));
    EXPECT_EQ(State().nodeSpeed, 0);
}

// Positions wrap at the ends of the 32-bit range (a position file may put an
// object anywhere): a walker near the end walks on past it.
TEST_F(PathMovementTest, AWalkerAtTheEndOfTheRangeWrapsPastIt) {
    const int32_t x = INT32_MAX - 10;
    Setup({{40, 0, 100, 0, u"a"}, {-40, 0, 100, 0, u"b"}}, false, false, false, true, x, 100);
    const auto past = [&](uint32_t d) { return static_cast<int32_t>(static_cast<uint32_t>(x) + d); };
    Tick();
    EXPECT_EQ(At().first, past(12));
    Tick();
    EXPECT_EQ(At().first, past(25));
    for (int32_t t = 0; t < 6; ++t) Tick();
    EXPECT_EQ(At(), std::make_pair(x, 100));
    EXPECT_EQ(State().nodeSpeed, 0);
}

TEST_F(PathMovementTest, AnEventSettingSpeedZeroEndsTheTicksSteps) {
    Setup(Square(200));
    World().onHandling = [](ObjectRecord* o, int32_t call) {
        if (call == 0) SetPathSpeed(o, 0);
    };
    Tick();
    // The first chunk (8 pixels at most) was stepped, then the loop ended.
    EXPECT_LE(At().first, 108);
    EXPECT_GT(At().first, 100);
    EXPECT_EQ(World().handlings, 1);
    Tick();
    EXPECT_EQ(World().handlings, 2);  // stopped: the handling runs, nothing moves
}

TEST_F(PathMovementTest, ZeroLengthLoopEndsItsTick) {
    Setup({{0, 0, 100, 0, u"a"}, {0, 0, 100, 0, u"b"}}, /*loop*/ true);
    Tick();
    // At most count + 1 node changes a tick.
    EXPECT_LE(World().handlings, 4);
    EXPECT_EQ(At(), std::make_pair(100, 100));
}

TEST_F(PathMovementTest, JumpAndMoveToNamedNodes) {
    Setup(Square(100));
    rh_.tickCounter = 10;
    PathJumpToNode(object_, u"C");
    EXPECT_EQ(State().index, 2);
    EXPECT_EQ(E().direction, 16);
    EXPECT_EQ(Events_().size(), 2u);
    EXPECT_EQ(std::get<2>(Events_()[0]), u"c");
    PathJumpToNode(object_, u"nowhere");
    EXPECT_EQ(State().index, 2);

    // Ahead: walks on and stops at the node's start.
    Setup(Square(250));
    PathMoveToNode(object_, u"c");
    for (int32_t t = 0; t < 5; ++t) Tick();
    EXPECT_EQ(At(), std::make_pair(150, 150));
    EXPECT_EQ(State().index, 2);
    EXPECT_EQ(State().nodeSpeed, 0);
    EXPECT_EQ(State().target, 0);
    // Behind: the path reverses to reach it.
    PathMoveToNode(object_, u"b");
    EXPECT_EQ(State().backwards, 1);
    for (int32_t t = 0; t < 3; ++t) Tick();
    EXPECT_EQ(At(), std::make_pair(150, 100));
    EXPECT_EQ(State().nodeSpeed, 0);

    // A name met twice: the first met stops it.
    Setup({{20, 0, 160, 0, u"x"}, {20, 0, 160, 0, u"y"}, {20, 0, 160, 0, u"x"}, {20, 0, 160, 0, u"y"}});
    PathMoveToNode(object_, u"Y");
    for (int32_t t = 0; t < 4; ++t) Tick();
    EXPECT_EQ(At(), std::make_pair(120, 100));
}

TEST_F(PathMovementTest, EightBitNamesAndStoppedAtStart) {
    app_->utf16 = 0;
    Setup({{25, 0, 100, 0, u"Left"}, {25, 0, 100, 0, u"Right"}}, false, false, false, /*moveAtStart*/ false);
    EXPECT_EQ(E().speed, 0);
    Tick();
    EXPECT_EQ(At(), std::make_pair(100, 100));
    StartPath(object_, 0);
    Tick();
    Tick();
    EXPECT_EQ(std::u16string(object_->header.reachedNodeName), u"Right");
    PathJumpToNode(object_, u"LEFT");
    EXPECT_EQ(State().index, 0);
}

TEST_F(PathMovementTest, DamagedPathsAreRefused) {
    const std::vector<PathNodeFields> nodes = {{25, 0, 100, 0, u"a"}, {25, 0, 100, 0, u"bb"}};
    const quillwriters::Bytes good = quillwriters::PathFields(nodes, false, false, false, true);
    auto fits = [](quillwriters::Bytes fields, bool utf16 = true) {
        quillwriters::Bytes data(12, 0);
        data[2] = 5;
        data.insert(data.end(), fields.begin(), fields.end());
        return PathDataFits(data.data(), static_cast<uint32_t>(data.size()), utf16);
    };
    EXPECT_TRUE(fits(good));
    struct Case {
        const char* what;
        std::function<void(quillwriters::Bytes&)> damage;
    } cases[] = {
        {"header cut", [](quillwriters::Bytes& b) { b.resize(6); }},
        {"one node too many", [](quillwriters::Bytes& b) { b[0] = 3; }},
        {"last name unterminated", [](quillwriters::Bytes& b) { b.resize(b.size() - 2); }},
        {"next offset short of the name", [](quillwriters::Bytes& b) { b[10 + 1] = 17; }},
        {"next node's back offset differs", [](quillwriters::Bytes& b) { b[10 + 20] = 3; }},
        {"node fields cut", [](quillwriters::Bytes& b) { b.resize(10 + 20 + 10); }},
    };
    for (const Case& c : cases) {
        quillwriters::Bytes b = good;
        c.damage(b);
        EXPECT_FALSE(fits(b)) << c.what;
    }
    // The set-up refuses it too: the object has no movement.
    MovementFields m;
    m.type = kMovementPath;
    m.fields = good;
    m.fields[0] = 3;
    quillwriters::DefinitionData data;
    data.Block(kDefMovementsOffset, quillwriters::MovementsBlock(std::span<const MovementFields>(&m, 1), true));
    bytes_ = data.bytes;
    definition_.data = bytes_.data();
    definition_.dataSize = static_cast<uint32_t>(bytes_.size());
    SetupObjectMovement(0, object_, &definition_, nullptr);
    EXPECT_EQ(E().movementType, kMovementNone);
}

TEST_F(PathMovementTest, PositionOffsetsComeBackAndBadOnesAreRefused) {
    Setup(Square(100));
    for (int32_t t = 0; t < 6; ++t) Tick();
    StopPath(object_, 0);
    PathMoveToNode(object_, u"d");
    const PathState before = State();
    const uint32_t offset = PathPositionOffset(object_);
    EXPECT_EQ(offset + kPathHeaderAt, static_cast<uint32_t>(before.node));
    ASSERT_TRUE(SetPathPositionOffset(object_, offset));
    EXPECT_EQ(std::memcmp(&before, MovementBlockOf(object_)->typeState, sizeof before), 0);
    EXPECT_FALSE(SetPathPositionOffset(object_, offset + 1));
    PathState s = State();
    s.target = s.node + 3;
    StoreMovementState(object_, s);
    EXPECT_FALSE(SetPathPositionOffset(object_, offset));
    // A target below 0 names no node (and the lowest has no offset before it).
    for (int32_t target : {-1, INT32_MIN}) {
        s.target = target;
        StoreMovementState(object_, s);
        EXPECT_FALSE(SetPathPositionOffset(object_, offset)) << target;
    }
}

// A pause countdown read from a position file is held to what a node's pause
// may give, so that it counts down like one.
TEST_F(PathMovementTest, ALoadedPauseIsHeldToANodesAndRunsOut) {
    Setup(Square(100));
    PathState s = State();
    s.nodeSpeed = 0;
    s.pause = INT32_MIN + 5;
    StoreMovementState(object_, s);
    MovementBlockOf(object_)->bounceCounter = 100 | 0x8000;
    ASSERT_TRUE(SetPathPositionOffset(object_, PathPositionOffset(object_)));
    EXPECT_EQ(State().pause, -32768 * 20);
    Tick();
    EXPECT_EQ(State().nodeSpeed, 100);
    EXPECT_EQ(At(), std::make_pair(112, 100));
}

} // namespace

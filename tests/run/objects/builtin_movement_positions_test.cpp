// Saved positions of objects moved by the built-in movements of types 1 to 4:
// the movement block and its type state come back as they were saved.
#include <cstring>
#include <span>

#include "quillrun/objects/builtin_movements.h"
#include "tests/run/objects/position_fixture.h"

namespace objtest {
namespace {

// Builds a mover from hand-made movement data, runs it until its state is no longer fresh, saves,
// disturbs the live object, loads, and compares the result with a copy taken before the save.
// UseMovement has to come before MakeObject, because the object is set up from the definition.
// After a load the object is looked up again by its number rather than through the old pointer.
// The path offset test works the other way round: it plants offsets in the state and checks
// whether the load accepts them.
class BuiltinMovementPositionTest : public PositionTest {
protected:
    // The mover's definition gets the movement instead of the module's.
    void UseMovement(const quillwriters::MovementFields& movement) {
        // The data is built in a local buffer, so the definition needs its own copy. The old block
        // is released with free and the new one comes from malloc, and dataSize must change
        // together with the pointer.
        quillwriters::DefinitionData data;
        data.Long(kDefDataFlags, 0x10 | 0x20 | 0x200 | 0x100);
        data.Word(kDefObstacleWord, 0x8 | 0x80);
        data.Long(46, 0x1000 + kMover);
        data.Block(kDefMovementsOffset,
                   quillwriters::MovementsBlock(std::span<const quillwriters::MovementFields>(&movement, 1), true));
        ObjectDefinition* def = app_->definitions[kMover];
        std::free(def->data);
        def->dataSize = static_cast<uint32_t>(data.bytes.size());
        def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
        std::memcpy(def->data, data.bytes.data(), def->dataSize);
    }

    // A snapshot by value: the block is copied whole, so later moves of the object or a load leave
    // it alone.
    struct Moving {
        MovementBlock block;
        int32_t x, y, direction, speed, maxSpeed, minSpeed, player, type;
    };
    // The initialisers follow the member order of Moving. The members after the block share one
    // type, so a swapped pair would still compile.
    static Moving Of(ObjectRecord* o) {
        return {*MovementBlockOf(o),         o->header.x,         o->header.y,
                o->extended.direction,       o->extended.speed,   o->extended.maxSpeed,
                o->extended.minSpeed,        o->extended.player,  o->extended.movementType};
    }
};

TEST_F(BuiltinMovementPositionTest, EachTypeComesBack) {
    // The input byte uses 1 for up, 4 for left and 8 for right. The car therefore drives while
    // turning left, and 8 | 1 is direction 4, which the mask 0x11111111 allows. The mouse and the
    // ball need no keys.
    struct Case {
        const char* what;
        uint16_t type;
        quillwriters::Bytes fields;
        uint8_t input;
    } cases[] = {
        {"mouse", 1, quillwriters::MouseFields(-50, 50, -40, 40), 0},
        {"race car", 2, quillwriters::RaceCarFields(30, 20, 10, 60, 7, 1, 1), 1 | 4},
        {"eight directions", 3, quillwriters::EightDirectionsFields(30, 20, 10, 7, 0x11111111), 8 | 1},
        {"bouncing ball", 4, quillwriters::BouncingBallFields(30, 40, 1, 60, 5), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quillwriters::MovementFields movement;
        movement.type = c.type;
        // The ball runs without a player; the other three belong to player 1, whose keys are in
        // playerInputs[0].
        movement.player = c.type == 4 ? 0 : 1;
        movement.moveAtStart = 1;
        movement.directions = 1u << 4;
        movement.fields = c.fields;
        UseMovement(movement);
        const int32_t n = MakeObject(kMover, 200, 150);
        ASSERT_GE(n, 0);
        ObjectRecord* o = Object(n);
        ASSERT_EQ(o->extended.movementType, c.type);
        // A few ticks of its own, with the player's keys and the mouse.
        Rh()->mouseDelta = {6, -3};
        // For the mouse, four ticks of (6, -3) ask for 24 right and 12 up, which stays inside its
        // ranges of 50 and 40, so the limits do not cut the motion short.
        for (int tick = 0; tick < 4; ++tick) {
            Rh()->playerInputs[0] = c.input;
            Rh()->tickCounter += 1;
            o->extended.movementRoutine(o);
        }
        // Forced to a nonzero value, so that a load that leaves this word at zero fails the
        // comparison below.
        MovementBlockOf(o)->typeWord2 = 1;
        const Moving saved = Of(o);
        ASSERT_EQ(Save("moving.qls"), 1);
        // One more move and a marker written into the type state make the live object differ from
        // the file. Without them a load that restored nothing could still pass.
        Rh()->playerInputs[0] = c.input;
        o->extended.movementRoutine(o);
        StoreLE32(MovementBlockOf(o)->typeState + 20, 0x5A5A);
        ASSERT_EQ(Load("moving.qls"), 1);
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        ObjectRecord* back = Object(n);
        ASSERT_NE(back, nullptr);
        const Moving loaded = Of(back);
        EXPECT_EQ(std::memcmp(saved.block.typeState, loaded.block.typeState, sizeof saved.block.typeState), 0);
        // The block's fields are compared by name through member pointers, so a difference in a
        // field outside this list does not fail the test.
        for (auto field : {&MovementBlock::acceleration, &MovementBlock::deceleration, &MovementBlock::bounceCounter,
                           &MovementBlock::accelerationStep, &MovementBlock::decelerationStep,
                           &MovementBlock::typeWord1, &MovementBlock::typeWord2, &MovementBlock::movementIndex})
            EXPECT_EQ(saved.block.*field, loaded.block.*field);
        EXPECT_EQ(saved.x, loaded.x);
        EXPECT_EQ(saved.y, loaded.y);
        EXPECT_EQ(saved.direction, loaded.direction);
        EXPECT_EQ(saved.speed, loaded.speed);
        EXPECT_EQ(saved.maxSpeed, loaded.maxSpeed);
        EXPECT_EQ(saved.minSpeed, loaded.minSpeed);
        EXPECT_EQ(saved.player, loaded.player);
        EXPECT_EQ(loaded.type, c.type);
        // Checked before the call below, which goes through this pointer.
        EXPECT_NE(back->extended.movementRoutine, nullptr);
        // It moves on from there.
        back->extended.movementRoutine(back);
        // The object goes before the next case, where UseMovement frees and replaces the
        // definition's data.
        DestroyObjectInstance(n, 1);
    }
}

// A path walker paused in the middle of a node, with a target node: its
// state (the current node and the target as offsets) comes back, and it walks
// on to the target from there.
TEST_F(BuiltinMovementPositionTest, PathWalkerPausedMidNodeWithATarget) {
    // From (200, 150), node a leads to (240, 150) and b to (240, 190), where c starts.
    const quillwriters::PathNodeFields nodes[] = {{.dx = 40, .speed = 100, .name = u"a"},
                                               {.dy = 40, .speed = 100, .name = u"b"},
                                               {.dx = -40, .speed = 100, .name = u"c"}};
    quillwriters::MovementFields movement;
    movement.type = kMovementPath;
    movement.moveAtStart = 1;
    movement.directions = 1;
    movement.fields = quillwriters::PathFields(nodes, false, false, false, true);
    UseMovement(movement);
    const int32_t n = MakeObject(kMover, 200, 150);
    ASSERT_GE(n, 0);
    ObjectRecord* o = Object(n);
    ASSERT_EQ(o->extended.movementType, kMovementPath);
    for (int tick = 0; tick < 5; ++tick) {
        Rh()->tickCounter += 1;
        o->extended.movementRoutine(o);
    }
    // The target is set while the walker is still moving; the stop then leaves it paused with that
    // target pending.
    PathMoveToNode(o, u"c");
    StopPath(o, 0);
    const PathState saved = LoadMovementState<PathState>(o);
    // These three checks guard the scenario itself: on the second node (counted from 0), part of
    // the way along it, with a target set. If the speeds or tick count change, they fail here
    // instead of letting the test lose its point.
    ASSERT_EQ(saved.index, 1);
    ASSERT_NE(saved.progress, 0);
    ASSERT_NE(saved.target, 0);
    const int32_t x = o->header.x, y = o->header.y;
    ASSERT_EQ(Save("path.qls"), 1);
    // Walks on after the save, so the position and progress in memory are no longer those in the
    // file.
    StartPath(o, 0);
    o->extended.movementRoutine(o);
    ASSERT_EQ(Load("path.qls"), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ObjectRecord* back = Object(n);
    ASSERT_NE(back, nullptr);
    const PathState loaded = LoadMovementState<PathState>(back);
    EXPECT_EQ(std::memcmp(&saved, &loaded, sizeof saved), 0);
    EXPECT_EQ(back->header.x, x);
    EXPECT_EQ(back->header.y, y);
    StartPath(back, 0);
    for (int tick = 0; tick < 8; ++tick) back->extended.movementRoutine(back);
    // The walker ends where c begins: 200 + 40 across and 150 + 40 down. The -40 of c itself is
    // not walked, and a node speed of 0 shows that it has halted.
    EXPECT_EQ(back->header.x, 240);
    EXPECT_EQ(back->header.y, 190);
    EXPECT_EQ(LoadMovementState<PathState>(back).nodeSpeed, 0);
    DestroyObjectInstance(n, 1);
}

// A node or a target offset that is no node's start refuses the file.
TEST_F(BuiltinMovementPositionTest, PathOffsetsThatAreNoNodesStartRefuseTheFile) {
    const quillwriters::PathNodeFields nodes[] = {{.dx = 40, .speed = 100, .name = u"a"},
                                               {.dy = 40, .speed = 100, .name = u"b"}};
    quillwriters::MovementFields movement;
    movement.type = kMovementPath;
    movement.moveAtStart = 1;
    movement.directions = 1;
    movement.fields = quillwriters::PathFields(nodes, true, false, false, true);
    UseMovement(movement);
    // A node of 0 keeps the offset the walker reached by itself, while the target is written in
    // each case, 0 meaning none. The first case is the control that must load; the others expect
    // Load to return 0.
    struct Case {
        const char* what;
        int32_t node, target;
        int32_t loads;
    } cases[] = {
        {"the second node, no target", 0, 0, 1},
        {"a node inside the first node", kPathNodesAt + 4, 0, 0},
        {"a node past the path", 400, 0, 0},
        {"a target inside the first node's name", 0, kPathNodesAt + kPathNodeSize + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = MakeObject(kMover, 200, 150);
        ASSERT_GE(n, 0);
        ObjectRecord* o = Object(n);
        ASSERT_EQ(o->extended.movementType, kMovementPath);
        for (int tick = 0; tick < 5; ++tick) o->extended.movementRoutine(o);
        PathState s = LoadMovementState<PathState>(o);
        // The control case relies on this: the offset it keeps is then that of the second node,
        // not of the first.
        ASSERT_EQ(s.index, 1);
        if (c.node) s.node = c.node;
        s.target = c.target;
        // s is only a copy, so the planted offsets reach the object through this store. The save
        // must still succeed with them; it is the load that refuses.
        StoreMovementState(o, s);
        ASSERT_EQ(Save("path.qls"), 1);
        EXPECT_EQ(Load("path.qls"), c.loads);
        // After a refused load nothing is assumed about the object, so its node is compared only
        // where the load was to succeed.
        if (ObjectRecord* back = Object(n); back && c.loads) {
            EXPECT_EQ(LoadMovementState<PathState>(back).node, s.node);
        }
        DestroyObjectInstance(n, 1);
    }
}

// An object standing on another keeps it through a position file, by its
// number; the last position it saw it at comes back too.
TEST_F(BuiltinMovementPositionTest, PlatformObjectComesBack) {
    quillwriters::MovementFields movement;
    movement.type = kMovementPlatform;
    movement.player = 1;
    movement.moveAtStart = 1;
    movement.directions = 1;
    movement.fields = quillwriters::PlatformFields(40, 50, 50, 1, 20, 40);
    UseMovement(movement);
    const int32_t carrier = MakeObject(kMover, 100, 150);
    const int32_t n = MakeObject(kMover, 200, 150);
    ASSERT_GE(carrier, 0);
    ASSERT_GE(n, 0);
    ObjectRecord* o = Object(n);
    ASSERT_EQ(o->extended.movementType, kMovementPlatform);
    SetPlatformObjectOf(o, Object(carrier));
    PlatformState s = LoadMovementState<PlatformState>(o);
    // Chosen to differ from the carrier's place at (100, 150), so values worked out again from the
    // carrier instead of read from the file would show.
    s.platformX = 97;
    s.platformY = 151;
    StoreMovementState(o, s);
    ASSERT_EQ(PlatformObjectOf(o), Object(carrier));
    ASSERT_EQ(Save("platform.qls"), 1);
    // Clears the live link, so the one found after the load must come from the file.
    SetPlatformObjectOf(o, nullptr);
    ASSERT_EQ(Load("platform.qls"), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ObjectRecord* back = Object(n);
    ASSERT_NE(back, nullptr);
    // Both sides are looked up after the load, so the test does not depend on records keeping
    // their addresses.
    EXPECT_EQ(PlatformObjectOf(back), Object(carrier));
    const PlatformState loaded = LoadMovementState<PlatformState>(back);
    EXPECT_EQ(loaded.platformX, 97);
    EXPECT_EQ(loaded.platformY, 151);
    // Destroyed, it is forgotten.
    DestroyObjectInstance(carrier, 1);
    // The carrier is destroyed first, while the object that stood on it is still alive to be
    // asked.
    EXPECT_EQ(PlatformObjectOf(back), nullptr);
    DestroyObjectInstance(n, 1);
}

} // namespace
} // namespace objtest

// The common actions and the active object's own actions inside events of a
// frame started the real way: ants (active objects with a sprite, values,
// animations 0, 1, 4 and 6 and the movements path, static, eight directions),
// bees (values, a sprite and a static movement), a text placed in the frame, a frame of
// two layers (the second hidden). Module movements are a scripted instance
// put in an ant's place for the length of a case.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/bank_images.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/common_actions.h"
#include "quillrun/events/positions.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_list.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using namespace picktest;
using quillwriters::AnimationFields;
using quillwriters::MovementFields;
using quillwriters::ParagraphFields;
using quillwriters::PathNodeFields;

constexpr uint16_t kAnt = 0, kBee = 1, kText = 2;
constexpr int16_t kTextType = 3;
// Slots: ants 0 (shown layer) and 1 (hidden layer), bees 2 to 6, the text 7.
constexpr int kAnts = 2, kBees = 5;
constexpr int kFirstBee = kAnts, kTextSlot = kAnts + kBees;
constexpr int16_t kGroupTrigger = -11;   // the group of the case's actions

// A scripted module movement: logs its calls; its second word (the inner
// object of a physics movement) is set when `physics`.
class ScriptedInstance : public MovementInstance {
public:
    void* inner = nullptr;
    std::vector<std::string> log;

    void Initialise(MovementDefinitionObject*, ObjectRecord*) override {}
    void Release() override {}
    intptr_t Move(ObjectRecord*) override { return 0; }
    void SetPosition(ObjectRecord*, int32_t x, int32_t y) override { Note("position " + N(x) + "," + N(y)); }
    void SetX(ObjectRecord*, int32_t x) override { Note("x " + N(x)); }
    void SetY(ObjectRecord*, int32_t y) override { Note("y " + N(y)); }
    void SetAcceleration(ObjectRecord*, int32_t v) override { Note("acceleration " + N(v)); }
    void SetGravity(ObjectRecord*, int32_t v) override { Note("gravity " + N(v)); }
    intptr_t Request(ObjectRecord*, int32_t code, intptr_t argument) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(code));
        std::string shape;
        if (code == 0x4600 || code == 0x4800) {
            const auto* pair = reinterpret_cast<const int32_t*>(argument);
            shape = "(" + N(pair[0]) + "," + N(pair[1]) + ")";
        } else if (code == 0x4A00) {
            float f;
            std::memcpy(&f, reinterpret_cast<const void*>(argument), sizeof f);
            shape = "(" + std::to_string(f).substr(0, 4) + "," +
                    N(*reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(argument) + 4)) + ")";
        } else if (code == kMovementRequestSetAngle) {
            float f;
            const auto bits = static_cast<uint32_t>(argument);
            std::memcpy(&f, &bits, sizeof f);
            shape = std::to_string(static_cast<int>(std::lround(f)));
        } else {
            shape = N(static_cast<int32_t>(argument));
        }
        Note(std::string(hex) + " " + shape);
        return 0;
    }

private:
    static std::string N(int32_t v) { return std::to_string(v); }
    void Note(std::string s) { log.push_back(std::move(s)); }
};
static_assert(sizeof(void*) * 2 <= sizeof(ScriptedInstance));

// A physics movement's identifier ("B2BB" as stored bytes).
constexpr uint32_t kPhysicsMovement = 'B' | ('2' << 8) | ('B' << 16) | (uint32_t{'B'} << 24);

// Only the listed objects of the list stay selected.
void Keep(int16_t list, std::initializer_list<int> kept) {
    for (ObjectRecord* o = FirstSelectedObject(list, nullptr); o; o = NextSelectedObject())
        if (std::find(kept.begin(), kept.end(), o->header.number) == kept.end()) RemoveCurrentSelectedObject();
}

quillwriters::EventParameterFields Position(const PositionFields& f) { return Param(16, PositionBytes(f)); }
// A shoot parameter: the position, the frame item, the definition, then the
// speed at 30 (a shorter one when `size` says so).
quillwriters::EventParameterFields Shoot(const PositionFields& f, int16_t definition, int16_t speed, size_t size = 32) {
    Bytes d = PositionBytes(f);
    const Bytes tail = Shorts({-1, definition, 0, 0, speed});
    d.insert(d.end(), tail.begin(), tail.end());
    d.resize(size);
    return Param(18, d);
}
quillwriters::EventParameterFields Short(int16_t code, int16_t value) { return Param(code, Shorts({value})); }
quillwriters::EventParameterFields Long(int16_t code, uint32_t value) {
    return Param(code, Bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

EventItemFields Action(uint16_t list, int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {},
                       int16_t type = kActive) {
    EventItemFields i;
    i.type = type;
    i.number = number;
    i.objectInfo = list;
    i.parameters = std::move(parameters);
    return i;
}

class CommonActionsTest : public PickTest {
protected:
    // Starts the frame with the case's actions in the group of kGroupTrigger.
    void StartWith(std::vector<EventItemFields> actions, uint16_t groupFlags = 0) {
        EventGroupFields g;
        g.flags = groupFlags;
        g.conditions = {SystemItem(kGroupTrigger)};
        g.actions = std::move(actions);
        StartFrame({g});
    }

    void StartFrame(std::vector<EventGroupFields> groups) {
        NumberConditions(groups);
        quillwriters::AppDataWriter w = OneFrameApplication(u"Actions");
        quillwriters::DefinitionData ant, bee, text;
        for (quillwriters::DefinitionData* d : {&ant, &bee, &text}) {
            d->Word(kDefObstacleWord, 0x8);
            for (size_t k = 0; k < 8; ++k) d->Word(kDefQualifiers + 2 * k, 0xFFFF);
        }
        ant.Long(kDefDataFlags, kObjectMovement | kObjectAnimation | kObjectSprite | kObjectValues);
        bee.Long(kDefDataFlags, kObjectMovement | kObjectValues | kObjectSprite);
        text.Long(kDefDataFlags, kObjectSprite);
        // Ants: a square path, a static movement, eight directions.
        std::vector<MovementFields> movements(3);
        movements[0].type = kMovementPath;
        movements[0].moveAtStart = 1;
        const std::vector<PathNodeFields> nodes = {{40, 0, 20, 0, u"east"}, {0, 40, 20, 0, u"south"}};
        movements[0].fields = quillwriters::PathFields(nodes, true, false, false, true, 20, 20);
        movements[1].type = kMovementStatic;
        movements[2].type = kMovementEightDirections;
        movements[2].fields = quillwriters::EightDirectionsFields(50, 10, 10, 0, 0xFF);
        ant.Block(kDefMovementsOffset, quillwriters::MovementsBlock(movements, true));
        // Animations 0, 1, 4 and 6, one image each, played once.
        std::vector<AnimationFields> animations(7);
        for (int a : {0, 1, 4, 6}) {
            animations[static_cast<size_t>(a)].resize(1);
            animations[static_cast<size_t>(a)][0] = {0, 100, 1, 0, {static_cast<uint16_t>(1)}};
        }
        ant.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(animations));
        const ParagraphFields paragraph{};
        text.Block(kDefTypeDataOffset,
                   quillwriters::StringTypeData(std::span<const ParagraphFields>(&paragraph, 1), true, 40, 10));
        std::vector<quillwriters::DefinitionFields> definitions = {
            {.handle = kAnt, .type = kActive, .name = u"Ant", .data = ant.bytes},
            {.handle = kBee, .type = kActive, .name = u"Bee", .data = bee.bytes},
            {.handle = kText, .type = static_cast<uint16_t>(kTextType), .name = u"Label", .data = text.bytes}};
        quillwriters::WriteDefinitions(w, definitions);
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({640, 480, 0, 0});
        const quillwriters::LayerFields layers[] = {{u"Shown", 0x10}, {u"Hidden", 0}};
        f.Layers(layers);
        std::vector<quillwriters::FrameItemFields> items;
        items.push_back({1, kAnt, 100, 100, 0, 0, 0});
        items.push_back({2, kAnt, 200, 100, 0, 0, 1});
        for (int i = 0; i < kBees; ++i) items.push_back({static_cast<uint16_t>(3 + i), kBee, 10 * i, 300});
        items.push_back({static_cast<uint16_t>(3 + kBees), kText, 300, 400});
        f.Items(items);
        quillwriters::EventHeaderFields header = SystemConditionsHeader();
        header.objectInfos = static_cast<uint16_t>(definitions.size());
        StartWritten(w, f, header, groups, "actions.qla", static_cast<int32_t>(items.size()));
        if (HasFatalFailure()) return;
        ASSERT_EQ(Object(kTextSlot)->header.type, kTextType);
    }
    std::string Run() { return Raise(kGroupTrigger); }

    ObjectExtendedHeader& E(int n) { return Object(n)->extended; }
    AnimationBlock& A(int n) { return *AnimationBlockOf(Object(n)); }
    AlterableValuesBlock& V(int n) { return *ValuesBlockOf(Object(n)); }
    MovementBlock& M(int n) { return *MovementBlockOf(Object(n)); }
    bool Queued(int n) const { return (rh_->pushedEventBits[n / 32] >> (n % 32)) & 1; }

    // The ant in slot n moved by the scripted instance (a physics movement
    // when `physics`) until Restore.
    void UseScriptedMovement(int n, bool physics) {
        scripted_ = n;
        saved_ = E(n);
        savedId_ = Object(n)->header.movementId;
        instance_.inner = physics ? &instance_ : nullptr;
        E(n).movementType = kMovementModule;
        E(n).movementInstance = &instance_;
        Object(n)->header.movementId = physics ? kPhysicsMovement : 0;
    }
    void TearDown() override {
        if (scripted_ >= 0 && rh_) {
            E(scripted_).movementType = saved_.movementType;
            E(scripted_).movementInstance = saved_.movementInstance;
            Object(scripted_)->header.movementId = savedId_;
        }
        PickTest::TearDown();
    }

    ScriptedInstance instance_;
    int scripted_ = -1;
    ObjectExtendedHeader saved_{};
    uint32_t savedId_ = 0;
};

// --- the supporting operations ---

TEST(DirectionFromVector, AxesThresholdsAndQuadrants) {
    struct Case {
        int32_t dx, dy, direction;
    };
    const Case cases[] = {
        // The axes (and no vector at all: down).
        {5, 0, 0}, {-5, 0, 16}, {0, -5, 8}, {0, 5, 24}, {0, 0, 24},
        // Each threshold at its exact ratio (|dx| x 256 / |dy| with dy = 256) and just below.
        {2599, 256, 0}, {2598, 256, 31}, {844, 256, 31}, {843, 256, 30}, {479, 256, 30}, {478, 256, 29},
        {312, 256, 29}, {311, 256, 28}, {210, 256, 28}, {209, 256, 27}, {137, 256, 27}, {136, 256, 26},
        {78, 256, 26}, {77, 256, 25}, {25, 256, 25}, {24, 256, 24},
        // The ratio is an integer quotient: 2599 x 256 / 256 reached, 2598.9 not.
        {2599, -256, 0}, {844, -256, 1}, {-844, -256, 15}, {-844, 256, 17},
        // The four diagonals.
        {10, 10, 28}, {10, -10, 4}, {-10, -10, 12}, {-10, 10, 20},
        // Huge vectors: the product is taken in 64 bits.
        {INT32_MIN, 1, 16}, {INT32_MAX, -1, 0}, {1, INT32_MIN, 8}, {INT32_MAX, INT32_MAX, 28},
    };
    for (const Case& c : cases) EXPECT_EQ(DirectionFromVector(c.dx, c.dy), c.direction) << c.dx << "," << c.dy;
}

TEST(AlterableValues, GrowAndOwnStrings) {
    AlterableValuesBlock block{};
    // Past the runtime's limit, or negative: nothing is allocated.
    EXPECT_FALSE(GrowAlterableValues(&block, int64_t{INT32_MAX} + 10));
    EXPECT_FALSE(GrowAlterableValues(&block, 1048577));
    EXPECT_FALSE(GrowAlterableValues(&block, -1));
    EXPECT_EQ(block.values, nullptr);
    ASSERT_TRUE(GrowAlterableValues(&block, 3));
    EXPECT_EQ(block.count, 3);
    // A string is copied; setting a value from its own text reads the text
    // before the old copy is freed (ASan).
    ValueRecord text{};
    char16_t source[] = u"first";
    SetString(&text, source);
    ASSERT_TRUE(StoreAlterableValue(&block.values[1], &text));
    source[0] = u'F';
    EXPECT_EQ(std::u16string(GetValueString(&block.values[1])), u"first");
    ValueRecord own = block.values[1];
    ASSERT_TRUE(StoreAlterableValue(&block.values[1], &own));
    EXPECT_EQ(std::u16string(GetValueString(&block.values[1])), u"first");
    ValueRecord number{};
    SetInteger(&number, 7);
    ASSERT_TRUE(StoreAlterableValue(&block.values[1], &number));
    EXPECT_EQ(block.values[1].type, kValueInteger);
    EXPECT_EQ(block.values[1].integer, 7);
    ASSERT_TRUE(StoreAlterableValue(&block.values[2], &text));
    for (int i = 0; i < block.count; ++i) ReleaseAlterableValue(&block.values[i]);  // LSan
    std::free(block.values);
}

TEST(ShootParameter, ShortOneRefusesTheProgram) {
    for (size_t size : {size_t{26}, size_t{31}, size_t{32}}) {
        EventGroupFields g;
        g.conditions = {SystemItem(-11)};
        g.actions = {Action(kAnt, 29, {Shoot({}, kAnt, 10, size)})};
        Bytes program = quillwriters::EventGroups(std::vector<EventGroupFields>{g});
        const Bytes endMark = {0, 0, 0xFF, 0xFF};
        program.insert(program.end(), endMark.begin(), endMark.end());
        EXPECT_EQ(CheckEventProgram(program.data(), program.size()), size == 32) << size;
    }
}

// --- position ---

TEST_F(CommonActionsTest, PositionActions) {
    StartWith({Action(kAnt, 1, {Position({.x = 50, .y = 60})}), Action(kBee, 2, {Expression("40")})});
    ObjectRecord* ant = Object(0);
    ObjectRecord* bee = Object(kFirstBee + 4);  // at x 40 already
    ASSERT_EQ(E(0).movementType, kMovementPath);
    const PathState before = LoadMovementState<PathState>(ant);
    const int32_t dx = 50 - ant->header.x, dy = 60 - ant->header.y;
    E(0).changed = 0;
    M(0).stoppedByCollision = 0;
    bee->extended.changed = 0;
    bee->extended.needsCollisionTest = 0;
    Run();
    // The path's node and origin follow the ant.
    const PathState after = LoadMovementState<PathState>(ant);
    EXPECT_EQ(ant->header.x, 50);
    EXPECT_EQ(ant->header.y, 60);
    EXPECT_EQ(after.startX - before.startX, dx);
    EXPECT_EQ(after.endY - before.endY, dy);
    EXPECT_EQ(after.originX - before.originX, dx);
    EXPECT_EQ(after.originY - before.originY, dy);
    EXPECT_EQ(M(0).stoppedByCollision, -1);
    EXPECT_EQ(E(0).changed, 1);
    // Set X to the current x of a static object: only the collision test is asked for.
    ASSERT_EQ(bee->header.x, 40);
    EXPECT_EQ(bee->extended.changed, 0);
    EXPECT_EQ(Object(kFirstBee)->header.x, 40);
    EXPECT_EQ(Object(kFirstBee)->extended.changed, 1);
    EXPECT_EQ(bee->extended.needsCollisionTest, 1);
    EXPECT_EQ(MovementBlockOf(bee)->stoppedByCollision, 0);
    // Slot 238 reaches the same placement.
    SetObjectPositionService(bee, 5, 6);
    EXPECT_EQ(bee->header.x, 5);
    EXPECT_EQ(MovementBlockOf(bee)->stoppedByCollision, -1);
    EXPECT_EQ(bee->extended.changed, 1);
}

TEST_F(CommonActionsTest, ModuleMovementsAreToldThePlace) {
    StartWith({Action(kAnt, 2, {Expression("7")}), Action(kAnt, 3, {Expression("8")}),
               Action(kAnt, 1, {Position({.x = 1, .y = 2})})});
    // One object of the list at a time: the newest ant takes every action.
    UseScriptedMovement(1, false);
    const int32_t x = Object(1)->header.x;
    Run();
    EXPECT_EQ(instance_.log, (std::vector<std::string>{"x 7", "y 8", "position 1,2"}));
    EXPECT_EQ(Object(1)->header.x, x);
    EXPECT_EQ(M(1).stoppedByCollision, -1);
}

// --- direction, animation ---

TEST_F(CommonActionsTest, AnimationForcingAndDirection) {
    StartWith({Action(kAnt, 17, {Short(10, -5)}), Action(kAnt, 19, {Expression("250")}),
               Action(kAnt, 40, {Expression("1000")}), Action(kAnt, 18, {Expression("37")})});
    const int n = 1;
    E(n).changed = 0;
    Run();
    EXPECT_EQ(A(n).forcedAnimation, 1);
    EXPECT_EQ(A(n).forcedSpeed, 101);
    EXPECT_EQ(A(n).forcedFrame, 1001);
    EXPECT_EQ(A(n).forcedDirection, 6);
    EXPECT_EQ(E(n).changed, 1);
}

TEST_F(CommonActionsTest, RestoringAndSettingTheDirection) {
    StartWith({Action(kAnt, 20), Action(kAnt, 21), Action(kAnt, 22), Action(kAnt, 41),
               Action(kAnt, 23, {Long(29, 1u << 8)})});
    const int n = 1;
    A(n) = AnimationBlock{A(n)};
    A(n).forcedAnimation = 3;
    A(n).forcedDirection = 4;
    A(n).forcedSpeed = 5;
    A(n).forcedFrame = 6;
    E(n).direction = 0;
    const uint16_t seed = rh_->randomSeed;
    Run();
    EXPECT_EQ(A(n).forcedAnimation, 0);
    EXPECT_EQ(A(n).forcedDirection, 0);
    EXPECT_EQ(A(n).forcedSpeed, 0);
    EXPECT_EQ(A(n).forcedFrame, 0);
    // A mask of one direction gives it without a draw.
    EXPECT_EQ(E(n).direction, 8);
    EXPECT_EQ(rh_->randomSeed, seed);
    // An empty mask draws: seed >> 11 after one step.
    rh_->randomSeed = 1234;
    EXPECT_EQ(PickDirectionFromMask(0), static_cast<uint16_t>(1234 * 31415 + 1) >> 11);
}

// --- movements ---

TEST_F(CommonActionsTest, ChangingMovement) {
    StartWith({Action(kAnt, 11)});
    const int n = 1;
    ASSERT_EQ(M(n).movementIndex, 0);
    Run();
    EXPECT_EQ(M(n).movementIndex, 1);
    EXPECT_EQ(E(n).movementType, kMovementStatic);
    Run();
    EXPECT_EQ(E(n).movementType, kMovementEightDirections);
    // Past the last: nothing.
    Run();
    EXPECT_EQ(M(n).movementIndex, 2);
    EXPECT_EQ(E(n).movementType, kMovementEightDirections);
}

TEST_F(CommonActionsTest, SelectingMovementOutOfRangeDoesNothing) {
    StartWith({Action(kAnt, 13, {Short(0, 3)}), Action(kAnt, 13, {Expression("-1")}),
               Action(kAnt, 12), Action(kAnt, 13, {Param(22, quillwriters::InfixExpression("1+1"))})});
    const int n = 1;
    Run();
    // 3 and -1 out of range, 12 before the first: only the last one changed it.
    EXPECT_EQ(M(n).movementIndex, 2);
    EXPECT_EQ(E(n).movementType, kMovementEightDirections);
}

TEST_F(CommonActionsTest, PhysicsRequestsAndTheirShapes) {
    StartWith({Action(kAnt, 68, {Expression("1")}), Action(kAnt, 70, {Expression("2"), Expression("3")}),
               Action(kAnt, 69, {Expression("5")}), Action(kAnt, 71, {Expression("7")}),
               Action(kAnt, 72, {Expression("8"), Expression("9")}), Action(kAnt, 73, {Expression("10")}),
               Action(kAnt, 74, {Expression("1.5"), Expression("4")}), Action(kAnt, 78),
               Action(kAnt, 79), Action(kAnt, 75, {Expression("-6")}), Action(kAnt, 14, {Position({.x = 0, .y = 0})}),
               Action(kBee, 68, {Expression("9")})});
    UseScriptedMovement(1, true);
    Object(1)->header.x = 100;
    Object(1)->header.y = 100;
    Run();
    // The bees' static movement gets none; the look-at goes to the inner object as an angle.
    EXPECT_EQ(instance_.log, (std::vector<std::string>{"4400 1", "4600 (2,3)", "4500 5", "4700 7", "4800 (8,9)",
                                                       "4900 10", "4A00 (1.50,4)", "4E00 0", "4F00 0", "4B00 -6",
                                                       "2D00 135"}));
    // Without a physics movement (a plain module movement) no request is made.
    instance_.log.clear();
    instance_.inner = nullptr;
    Run();
    EXPECT_TRUE(instance_.log.empty());
}

TEST_F(CommonActionsTest, RatesGravityAndDirections) {
    StartWith({Action(kAnt, 42, {Expression("50")}), Action(kAnt, 43, {Expression("-1")}),
               Action(kAnt, 45, {Long(0, 0x0F)}), Action(kAnt, 47, {Expression("300")})});
    const int n = 1;
    Run();
    EXPECT_EQ(M(n).acceleration, 50);
    EXPECT_EQ(M(n).accelerationStep, AccelerationTable[50]);
    // A negative value is kept; its rate is the table's first entry.
    EXPECT_EQ(M(n).deceleration, -1);
    EXPECT_EQ(M(n).decelerationStep, AccelerationTable[0]);
    // The path has no directions or gravity.
    UseScriptedMovement(n, false);
    Run();
    EXPECT_EQ(instance_.log, (std::vector<std::string>{"acceleration 50", "gravity 300"}));
}

// --- values and flags ---

TEST_F(CommonActionsTest, ValuesGrowAndOperate) {
    StartWith({Action(kBee, 31, {Short(0, 40), Expression("5")}), Action(kBee, 32, {Short(0, 40), Expression("2.5")}),
               Action(kBee, 33, {Param(53, quillwriters::InfixExpression("39+1")), Expression("1")}),
               Action(kBee, 31, {Short(0, -1), Expression("1")}),
               Action(kBee, 31, {Param(53, quillwriters::InfixExpression("2147483647")), Expression("1")})});
    const int n = kFirstBee + 4;
    ASSERT_EQ(V(n).count, 26);
    Run();
    // 40 on 26 values: grown to 50, the new ones integer 0; -1 and 2^31 - 1 allocate nothing.
    EXPECT_EQ(V(n).count, 50);
    EXPECT_EQ(V(n).values[40].type, kValueDouble);
    EXPECT_DOUBLE_EQ(V(n).values[40].real, 6.5);
    EXPECT_EQ(V(n).values[49].type, kValueInteger);
    EXPECT_EQ(V(n).values[49].integer, 0);
}

TEST_F(CommonActionsTest, FlagsAndSpread) {
    StartWith({Action(kBee, 35, {Expression("33")}), Action(kBee, 35, {Expression("\"a\"")}),
               Action(kBee, 37, {Expression("4")}), Action(kBee, 36, {Expression("4+0")}),
               Action(kBee, 34, {Short(0, 3), Expression("10"), Long(0, 0)})});
    // The bees of slots 4 to 6 only.
    Script() = [&] {
        Keep(ListOf(kBee), {4, 5, 6});
        return true;
    };
    Run();
    for (int n : {4, 5, 6}) EXPECT_EQ(V(n).flags, 0x3u) << n;
    EXPECT_EQ(V(2).flags, 0u);
    // Selection order is newest first: 6, 5, 4.
    EXPECT_EQ(V(6).values[3].integer, 10);
    EXPECT_EQ(V(5).values[3].integer, 11);
    EXPECT_EQ(V(4).values[3].integer, 12);
}

TEST_F(CommonActionsTest, StringValuesOwnTheirText) {
    StartWith({Action(kBee, 31, {Short(0, 0), Expression("\"ab\"+\"cd\"")}),
               Action(kBee, 49, {Short(0, 12), Expression("\"x\"")}),
               Action(kBee, 49, {Short(0, 1), Expression("\"own\"")})});
    const int n = kFirstBee + 4;
    Run();
    // The concatenation was a temporary string of the frame pass: the value has its own copy.
    FreeTempStrings();
    ASSERT_EQ(V(n).values[0].type, kValuePointer);
    EXPECT_EQ(std::u16string(GetValueString(&V(n).values[0])), u"abcd");
    ASSERT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(std::u16string(GetValueString(&V(n).values[0])), u"abcd");
    EXPECT_EQ(std::u16string(V(n).strings[1]), u"own");
    // Set from its own string: the text is read before the old one goes (ASan).
    SetAlterableString(Object(n), 1, V(n).strings[1]);
    EXPECT_EQ(std::u16string(V(n).strings[1]), u"own");
    // The value goes with its object at the frame's end (LSan).
}

// --- swap, shoot, destroy ---

TEST_F(CommonActionsTest, SwapExchangesOnePair) {
    StartWith({Action(kBee, 25)}, 0x10);
    auto places = [&] {
        std::vector<int32_t> xs;
        for (int k = 0; k < kBees; ++k) xs.push_back(Object(kFirstBee + k)->header.x);
        return xs;
    };
    // One object: nothing.
    Script() = [&] {
        Keep(ListOf(kBee), {3});
        return true;
    };
    const auto before = places();
    Run();
    EXPECT_EQ(places(), before);
    // Five: exactly two exchange places, whatever the seed.
    Script() = nullptr;
    for (uint16_t seed : {0, 1, 77, 40000}) {
        rh_->randomSeed = seed;
        const auto start = places();
        Run();
        const auto after = places();
        int moved = 0;
        for (int k = 0; k < kBees; ++k) moved += after[k] != start[k];
        EXPECT_EQ(moved, 2) << seed;
        EXPECT_EQ(rh_->swapCount, 0);
    }
}

TEST_F(CommonActionsTest, ShootSelectsHidesAndAnimates) {
    StartWith({Action(kAnt, 29, {Shoot({.parent = static_cast<int16_t>(kAnt), .parentList = 0}, kBee, 20)}),
               Probe(kBee)});
    // The ant on the hidden layer shoots a bee.
    Script() = [&] {
        Keep(ListOf(kAnt), {1});
        return true;
    };
    const int32_t before = rh_->objectCount;
    const std::string probed = Run();
    ASSERT_EQ(rh_->objectCount, before + 1);
    ObjectRecord* shot = nullptr;
    for (int32_t i = kTextSlot + 1; i < rh_->objectCapacity && !shot; ++i) shot = rh_->objectList[i].object;
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->header.definitionHandle, kBee);
    // The following action of the event sees the projectile alone.
    EXPECT_EQ(probed, std::to_string(shot->header.number));
    EXPECT_EQ(shot->extended.movementType, kMovementEngine);
    EXPECT_EQ(shot->extended.speed, 20);
    EXPECT_EQ(shot->header.layer, 1);
    EXPECT_TRUE(SpriteBlockOf(shot)->state & kSpriteStateHidden);
    // The shooter plays its shooting animation once.
    EXPECT_EQ(A(1).forcedAnimation, 7);
    EXPECT_EQ(A(1).repeatCount, 1);
}

// Bees shooting bees: one shot per bee selected when the action began, the
// shots (added to the selection) shooting none.
TEST_F(CommonActionsTest, ShootingIntoTheShootersSelection) {
    StartWith({Action(kBee, 29, {Shoot({.x = 5, .y = 5, .directions = 1}, kBee, 20)})});
    Script() = [&] {
        Keep(ListOf(kBee), {kFirstBee, kFirstBee + 1, kFirstBee + 2});
        return true;
    };
    const int32_t before = rh_->objectCount;
    Run();
    EXPECT_EQ(rh_->objectCount, before + 3);
}

TEST_F(CommonActionsTest, ShootTowardsWhileShootingCreatesNothing) {
    StartWith({Action(kAnt, 30, {Shoot({.x = 10, .y = 10}, kAnt, 20), Position({.x = 100, .y = 10})})});
    const int32_t before = rh_->objectCount;
    A(0).currentAnimation = A(1).currentAnimation = 6;
    Run();
    EXPECT_EQ(rh_->objectCount, before);
    A(0).currentAnimation = A(1).currentAnimation = 0;
    Run();
    EXPECT_EQ(rh_->objectCount, before + 2);
}

TEST_F(CommonActionsTest, Destroying) {
    StartWith({Action(kText, 24, {}, kTextType), Action(kAnt, 24)});
    Script() = [&] {
        Keep(ListOf(kAnt), {1});
        return true;
    };
    Run();
    // A placed text is only hidden.
    ObjectRecord* text = Object(kTextSlot);
    EXPECT_TRUE(text->header.flags2 & kObject2TextHidden);
    EXPECT_FALSE(text->header.flags2 & kObject2Disappearing);
    EXPECT_FALSE(Queued(kTextSlot));
    // The ant plays its disappearing animation; a second destroy leaves it be.
    EXPECT_TRUE(Object(1)->header.flags2 & kObject2Disappearing);
    EXPECT_EQ(A(1).forcedAnimation, 5);
    A(1).forcedAnimation = 0;
    Run();
    EXPECT_EQ(A(1).forcedAnimation, 0);
    // A text created while the frame runs is queued.
    const int32_t made = CreateObjectInstance(-1, kText, 0, 0, -1, 0, 0, -1);
    ASSERT_GE(made, 0);
    Run();
    EXPECT_TRUE(Queued(made));
    EXPECT_TRUE(Object(made)->header.flags2 & kObject2Disappearing);
}

TEST_F(CommonActionsTest, VisibilityAndFlash) {
    StartWith({Action(kAnt, 28, {Long(2, 1000)})});
    const int n = 0;
    Run();
    const SpriteBlock& s = *SpriteBlockOf(Object(n));
    EXPECT_TRUE(s.state & kSpriteStateHidden);
    EXPECT_FALSE(s.state & kSpriteStateShown);
    EXPECT_EQ(s.flashInterval, 1000);
    EXPECT_EQ(s.flashCountdown, 1000);
}

// --- scale and angle ---

TEST_F(CommonActionsTest, ScaleAndAngle) {
    StartWith({Action(kAnt, 85, {Expression("2.0"), Expression("1")}),
               Action(kAnt, 88, {Expression("-90"), Expression("0")})});
    const int n = 1;
    const uint32_t image = Bank_AddImage(rh_->libraryContext, 10, 6, 2, 3, 0, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(image, 0u);
    E(n).image = static_cast<int32_t>(image);
    Run();
    EXPECT_FLOAT_EQ(E(n).scaleX, 2.0f);
    EXPECT_FLOAT_EQ(E(n).scaleY, 2.0f);
    EXPECT_TRUE(SpriteBlockOf(Object(n))->state & kSpriteStateResample);
    EXPECT_FLOAT_EQ(E(n).angle, 270.0f);
    // The size and hot spot of the image turned a quarter and doubled.
    ImageInfo info{};
    ASSERT_TRUE(Bank_GetImageInfoScaled(rh_->libraryContext, image, 270.0f, 2.0f, 2.0f, &info));
    EXPECT_GE(info.height, 19);
    EXPECT_EQ(Object(n)->header.width, info.width);
    EXPECT_EQ(Object(n)->header.height, info.height);
    EXPECT_EQ(Object(n)->header.hotSpotX, info.hotX);
    // Unchanged values do nothing.
    E(n).changed = 0;
    Object(n)->header.width = 1;
    Run();
    EXPECT_EQ(E(n).changed, 0);
    EXPECT_EQ(Object(n)->header.width, 1);
    // The frame's bank had no images: the table made for this one goes with it.
    Bank_DeleteImage(rh_->libraryContext, image);
    Bank_FreeTable(rh_->libraryContext, BANK_IMAGES);
}

// --- no object ---

TEST_F(CommonActionsTest, NoObjectSetsOnlyTheFlag) {
    StartWith({Action(kAnt, 80, {Short(0, 1)})});
    Script() = [&] {
        Keep(ListOf(kAnt), {});
        return true;
    };
    const int32_t calls = rh_->deferredCallCount;
    Run();
    EXPECT_EQ(rh_->deferredCallCount, calls);
    // The action item of the group: its flags hold the no-object flag alone.
    const EventGroup group{static_cast<uint8_t*>(rh_->eventProgram)};
    EventItem item = group.firstItem();
    for (int k = 0; k < group.conditionCount(); ++k) item = NextItem(group, item, k);
    ASSERT_EQ(item.number(), 80);
    EXPECT_EQ(item.flags(), kItemNoObject);
}

} // namespace

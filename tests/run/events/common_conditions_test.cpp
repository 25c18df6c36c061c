// The common conditions on a frame started the real way (pick_fixture.h):
// three X objects (slots 0 to 2, with values and movement blocks), two Y (3,
// 4) and a score Z (5); each case runs in a fresh event and shows what the
// selections keep.
#include <cstdlib>
#include <cstring>
#include <set>

#include "quillrun/app/data/globals.h"
#include "quillrun/events/collisions.h"
#include "quillrun/events/common_conditions.h"
#include "quillrun/objects/movement.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using namespace picktest;

constexpr int16_t kValueNumber = 50;     // a constant value or string number
constexpr int16_t kAnimationConstant = 10;

EventItemFields Cond(uint16_t list, int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {},
                     bool negated = false, int16_t type = kActive) {
    EventItemFields i;
    i.type = type;
    i.number = number;
    i.objectInfo = list;
    i.flags2 = negated ? 1 : 0;
    i.parameters = std::move(parameters);
    return i;
}

class CommonConditionsTest : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        xExtraFlags_ = kObjectMovement;
    }
    void StartPlain() {
        Start({ScriptGroup()});
        if (HasFatalFailure()) return;
        PlaceAllAway();
    }
    EventItem Item(EventItemFields fields) {
        fields.objectList = ListOf(fields.objectInfo, fields.type);
        EventGroupFields g;
        g.conditions.push_back(std::move(fields));
        held_.push_back(quillwriters::EventGroups(std::vector<EventGroupFields>{g}));
        EventItem item{held_.back().data() + 16, true};
        if (item.parameterCount() > 0 && item.firstParameter().code() == kParamObject) {
            uint8_t* data = item.firstParameter().data();
            StoreLE16(data, static_cast<uint16_t>(ListOf(LoadLE16(data + 2))));
        }
        return item;
    }
    // "T" or "F", then the selections the condition left.
    std::string Test(EventItemFields fields, bool trigger = false, ObjectRecord* object = nullptr) {
        const EventItem item = Item(std::move(fields));
        return InEvent([&] {
            const bool r = trigger ? DispatchTriggerCondition(item, object) : DispatchPolledCondition(item);
            return std::string(r ? "T " : "F ") + Selections();
        });
    }
    ObjectExtendedHeader& E(int n) { return *ExtendedOf(Object(n)); }
    MovementBlock& M(int n) { return *MovementBlockOf(Object(n)); }
};

// The conditions over plain fields, with and without the negation bit (which
// only some apply).
TEST_F(CommonConditionsTest, PlainFields) {
    StartPlain();
    Place(0, 50, 40);
    Place(1, 150, 10);
    Place(2, 80, 5);
    E(0).speed = 0;
    E(1).speed = 30;
    E(2).speed = 12;
    M(0).acceleration = 5;
    M(1).acceleration = 50;
    M(2).deceleration = 9;
    SetFlags(0, 0x4);
    SetFlags(2, 0x6);
    E(0).direction = 8;
    E(1).direction = 16;
    E(2).direction = 8;
    M(1).typeWord1 = 1;   // reversing
    M(2).typeWord2 = 1;   // bounced this tick
    quillwriters::Bytes directions(4, 0);
    directions[2] = 0x01; // direction 16
    const struct {
        const char* what;
        EventItemFields item;
        const char* result;
    } cases[] = {
        {"-17 x < 100", Cond(kX, -17, {Comparison(kCompareLower, "100")}), "T X[2 0]/2 Y- Z-"},
        {"-17 x < 100, negated: the same", Cond(kX, -17, {Comparison(kCompareLower, "100")}, true), "T X[2 0]/2 Y- Z-"},
        {"-16 y >= 10", Cond(kX, -16, {Comparison(kCompareGreaterOrEqual, "10")}), "T X[1 0]/2 Y- Z-"},
        {"-15 speed > 10", Cond(kX, -15, {Comparison(kCompareGreater, "10")}), "T X[2 1]/2 Y- Z-"},
        {"-19 acceleration = 50", Cond(kX, -19, {Comparison(kCompareEqual, "50")}), "T X[1]/1 Y- Z-"},
        {"-18 deceleration <> 9", Cond(kX, -18, {Comparison(kCompareDifferent, "9")}), "T X[1 0]/2 Y- Z-"},
        {"-8 direction 8 (40 & 31)", Cond(kX, -8, {Expression("40")}), "T X[2 0]/2 Y- Z-"},
        {"-8 in the set {16}", Cond(kX, -8, {Param(29, directions)}), "T X[1]/1 Y- Z-"},
        {"-8 in the set {16}, negated", Cond(kX, -8, {Param(29, directions)}, true), "T X[2 0]/2 Y- Z-"},
        {"-5 reversing", Cond(kX, -5), "T X[1]/1 Y- Z-"},
        {"-6 bounced, negated", Cond(kX, -6, {}, true), "T X[1 0]/2 Y- Z-"},
        {"-7 stopped", Cond(kX, -7), "T X[0]/1 Y- Z-"},
        {"-7 stopped, negated", Cond(kX, -7, {}, true), "T X[2 1]/2 Y- Z-"},
        {"-25 flag 2 on", Cond(kX, -25, {Expression("2")}), "T X[2 0]/2 Y- Z-"},
        {"-25 flag 1 on", Cond(kX, -25, {Expression("1")}), "T X[2]/1 Y- Z-"},
        {"-24 flag 33 (& 31 = 1) off", Cond(kX, -24, {Expression("33")}), "T X[1 0]/2 Y- Z-"},
        {"-24 off: a score has no values", Cond(kZ, -24, {Expression("0")}, false, kScore), "T X- Y- Z[5]/1"},
        {"-25 on: nothing for a score", Cond(kZ, -25, {Expression("0")}, false, kScore), "F X- Y- Z[]/0"},
        {"-29 shown: no sprite block is shown", Cond(kX, -29), "T X[2 1 0]/3 Y- Z-"},
        {"-28 hidden", Cond(kX, -28), "F X[]/0 Y- Z-"},
        {"-32 count = 3", Cond(kX, -32, {Comparison(kCompareEqual, "3")}), "T X- Y- Z-"},
        {"-32 qualifier count = 5", Cond(kQ, -32, {Comparison(kCompareEqual, "5")}), "T X- Y- Z-"},
        {"-32 count > 3", Cond(kX, -32, {Comparison(kCompareGreater, "3")}), "F X- Y- Z-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Test(c.item), c.result);
    }
}

// -17 and -16 compare every object of the walk with one value (a constant,
// or an expression worked for the first object) and take out the failing
// ones wherever they stand in the chain: at its head, in its middle, at its
// end, several in a row; over a qualifier, member after member.
TEST_F(CommonConditionsTest, ComparingXOrYTakesOutFailingObjectsAnywhereInTheChain) {
    StartPlain();
    Place(0, 50, 40);
    Place(1, 150, 10);
    Place(2, 80, 5);
    Place(3, 120, 60);
    Place(4, 30, 7);
    const struct {
        const char* what;
        EventItemFields item;
        const char* result;
    } cases[] = {
        {"x < 100: the middle out", Cond(kX, -17, {Comparison(kCompareLower, "100")}), "T X[2 0]/2 Y- Z-"},
        {"x > 60: the end out", Cond(kX, -17, {Comparison(kCompareGreater, "60")}), "T X[2 1]/2 Y- Z-"},
        {"x <> 80: the head out", Cond(kX, -17, {Comparison(kCompareDifferent, "80")}), "T X[1 0]/2 Y- Z-"},
        {"x >= 100: the head and the end out", Cond(kX, -17, {Comparison(kCompareGreaterOrEqual, "100")}),
         "T X[1]/1 Y- Z-"},
        {"x < 60: two in a row out", Cond(kX, -17, {Comparison(kCompareLower, "60")}), "T X[0]/1 Y- Z-"},
        {"x > 500: all out", Cond(kX, -17, {Comparison(kCompareGreater, "500")}), "F X[]/0 Y- Z-"},
        {"x > 0: all kept", Cond(kX, -17, {Comparison(kCompareGreater, "0")}), "T X[2 1 0]/3 Y- Z-"},
        {"x < 70 + 30: worked for the first object", Cond(kX, -17, {Comparison(kCompareLower, "70 + 30")}),
         "T X[2 0]/2 Y- Z-"},
        {"x < 100 over the qualifier", Cond(kQ, -17, {Comparison(kCompareLower, "100")}), "T X[2 0]/2 Y[4]/1 Z-"},
        {"x > 100 over the qualifier", Cond(kQ, -17, {Comparison(kCompareGreater, "100")}), "T X[1]/1 Y[3]/1 Z-"},
        {"x > 500 over the qualifier", Cond(kQ, -17, {Comparison(kCompareGreater, "500")}), "F X[]/0 Y[]/0 Z-"},
        {"y < 10: the middle and the end out", Cond(kX, -16, {Comparison(kCompareLower, "10")}), "T X[2]/1 Y- Z-"},
        {"y >= 7 over the qualifier", Cond(kQ, -16, {Comparison(kCompareGreaterOrEqual, "7")}),
         "T X[1 0]/2 Y[4 3]/2 Z-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Test(c.item), c.result);
    }
}

// -9 and -10 against the 64 x 48 frame; negated -9 keeps the objects lying
// entirely outside. -22: within the margin of the visible area's edge.
TEST_F(CommonConditionsTest, PlayAreaAndMargin) {
    StartPlain();
    Place(0, 10, 10);      // inside
    Place(1, -4, 10);      // crossing the left side
    Place(2, 70, 10);      // entirely right
    rh_->visibleWidth = 64;
    rh_->visibleHeight = 48;
    EXPECT_EQ(Test(Cond(kX, -9)), "T X[1 0]/2 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -9, {}, true)), "T X[2]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -10)), "T X[2]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -10, {}, true)), "T X[1 0]/2 Y- Z-");
    // Margin 5: (10, 10) lies strictly inside (5, 5) to (59, 43); margin 10 does not.
    EXPECT_EQ(Test(Cond(kX, -22, {Expression("5")})), "T X[2 1]/2 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -22, {Expression("10")})), "T X[2 1 0]/3 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -22, {Expression("5")}, true)), "T X[0]/1 Y- Z-");
}

// -4 keeps the X objects that overlap a Y and the Y objects they overlap;
// negated, the X objects that overlap none and the Y objects none overlaps.
TEST_F(CommonConditionsTest, ObjectsOverlap) {
    StartPlain();
    for (int n = 0; n < 6; ++n) Object(n)->header.eventFlags = kPreferBoxTarget;
    Place(0, 10, 10);
    Place(1, 30, 10);
    Place(2, 50, 10);
    Place(3, 14, 14);      // over X 0
    Place(4, 200, 200);    // over nothing
    const auto overlap = [](bool negated) {
        EventItemFields f = Cond(kX, -4, {Param(kParamObject, quillwriters::ObjectParameterData(kY, kActive))}, negated);
        return f;
    };
    EXPECT_EQ(Test(overlap(false)), "T X[0]/1 Y[3]/1 Z-");
    // Negated and not every X kept: false, Y left as it was.
    EXPECT_EQ(Test(overlap(true)), "F X[2 1]/2 Y- Z-");
    Place(3, 300, 14);
    EXPECT_EQ(Test(overlap(true)), "T X[2 1 0]/3 Y[4 3]/2 Z-");
    EXPECT_EQ(Test(overlap(false)), "F X[]/0 Y- Z-");
    // The polled -14 is the same test.
    Place(3, 34, 14);
    EventItemFields polled = overlap(false);
    polled.number = -14;
    EXPECT_EQ(Test(polled), "T X[1]/1 Y[3]/1 Z-");
}

// -26 takes a single global value once and picks its object first; the
// result is the general path's.
TEST_F(CommonConditionsTest, FixedValueFastPathEqualsGeneral) {
    StartPlain();
    const int32_t fixed = static_cast<int32_t>(uint32_t{Object(1)->header.creationId} << 16 | 1u);
    SetInteger(GetGlobalValue(CurrentApplication(), 0), fixed);
    EXPECT_EQ(Test(Cond(kX, -26, {Comparison(kCompareEqual, "global(0)")})), "T X[1]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -26, {Comparison(kCompareEqual, "global(0) + 0")})), "T X[1]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -26, {Comparison(kCompareDifferent, "global(0)")})), "T X[2 0]/2 Y- Z-");
    SetInteger(GetGlobalValue(CurrentApplication(), 0), fixed + 1);
    EXPECT_EQ(Test(Cond(kX, -26, {Comparison(kCompareEqual, "global(0)")})), "F X[]/0 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -26, {Comparison(kCompareEqual, "global(0) + 0")})), "F X[]/0 Y- Z-");
}

// -27 (a number past the object's values compares 0), -42 and -43 with
// integer and double constants, -36 with string numbers 0, 9 and 10.
TEST_F(CommonConditionsTest, AlterableValuesAndStrings) {
    StartPlain();
    SetValue(0, 1, 5);
    SetValue(1, 1, 7);
    ValuesBlockOf(Object(2))->values[1].type = kValueDouble;
    ValuesBlockOf(Object(2))->values[1].real = 5.5;
    const int32_t count = ValuesBlockOf(Object(0))->count;
    const struct {
        const char* what;
        EventItemFields item;
        const char* result;
    } cases[] = {
        {"-27 value 1 = 5", Cond(kX, -27, {Param(kValueNumber, Shorts({1})), Comparison(kCompareEqual, "5")}),
         "T X[0]/1 Y- Z-"},
        {"-27 value 1 > 5", Cond(kX, -27, {Param(kValueNumber, Shorts({1})), Comparison(kCompareGreater, "5")}),
         "T X[2 1]/2 Y- Z-"},
        {"-27 past the count compares 0",
         Cond(kX, -27, {Param(kValueNumber, Shorts({static_cast<int16_t>(count)})), Comparison(kCompareEqual, "0")}),
         "T X[2 1 0]/3 Y- Z-"},
        {"-27 a negative number keeps", Cond(kX, -27, {Param(kValueNumber, Shorts({-1})), Comparison(kCompareEqual, "9")}),
         "T X[2 1 0]/3 Y- Z-"},
        {"-27 by an expression (code 53)",
         Cond(kX, -27, {Param(53, quillwriters::InfixExpression("0 + 1")), Comparison(kCompareEqual, "7")}),
         "T X[1]/1 Y- Z-"},
        {"-42 integer constant", Cond(kX, -42, {Param(kValueNumber, Shorts({1})), Comparison(kCompareLowerOrEqual, "5")}),
         "T X[0]/1 Y- Z-"},
        {"-43 double constant", Cond(kX, -43, {Param(kValueNumber, Shorts({1})), Comparison(kCompareEqual, "5.5")}),
         "T X[2]/1 Y- Z-"},
        {"-42 negative number removes", Cond(kX, -42, {Param(kValueNumber, Shorts({-1})), Comparison(kCompareEqual, "0")}),
         "F X[]/0 Y- Z-"},
        {"-42 no values: a score", Cond(kZ, -42, {Param(kValueNumber, Shorts({1})), Comparison(kCompareEqual, "0")}, false, kScore),
         "F X- Y- Z[]/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Test(c.item), c.result);
    }
    char16_t abc[] = u"abc";
    char16_t nine[] = u"nine";
    ValuesBlockOf(Object(1))->strings[0] = abc;
    ValuesBlockOf(Object(0))->strings[9] = nine;
    EXPECT_EQ(Test(Cond(kX, -36, {Param(kValueNumber, Shorts({0})), Comparison(kCompareEqual, "\"abc\"")})),
              "T X[1]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -36, {Param(kValueNumber, Shorts({0})), Comparison(kCompareEqual, "\"\"")})),
              "T X[2 0]/2 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -36, {Param(kValueNumber, Shorts({9})), Comparison(kCompareEqual, "\"nine\"")})),
              "T X[0]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -36, {Param(kValueNumber, Shorts({10})), Comparison(kCompareEqual, "\"\"")})),
              "F X[]/0 Y- Z-");
    ValuesBlockOf(Object(1))->strings[0] = nullptr;
    ValuesBlockOf(Object(0))->strings[9] = nullptr;
}

// -30 and -31 count the list's objects in a zone without changing the
// selection; -33 polled is true for a list without objects, and its trigger
// form for the object's own list (or a qualifier with one object left).
TEST_F(CommonConditionsTest, ZonesAndCounts) {
    StartPlain();
    Place(0, 5, 5);
    Place(1, 20, 5);
    EXPECT_EQ(Test(Cond(kX, -30, {Zone(0, 0, 32, 32), Comparison(kCompareEqual, "2")})), "T X- Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -30, {Zone(0, 0, 10, 10), Comparison(kCompareEqual, "2")})), "F X- Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -31, {Zone(0, 0, 32, 32)})), "F X- Y- Z-");
    EXPECT_EQ(Test(Cond(kY, -31, {Zone(0, 0, 32, 32)})), "T X- Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -33)), "F X- Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -33), true, Object(2)), "T X- Y- Z-");
    EXPECT_EQ(Test(Cond(kY, -33), true, Object(2)), "F X- Y- Z-");
    EXPECT_EQ(Test(Cond(kQ, -33), true, Object(2)), "F X- Y- Z-");
}

// -2 and -3 read the animation block: finished (frame count 0) or playing;
// -2's trigger form takes event parameter 1. Without an animation block -1
// removes the object.
TEST_F(CommonConditionsTest, AnimationState) {
    StartPlain();
    // Records with an animation block stand in for X's objects.
    std::vector<ObjectRecord*> real, made;
    for (int n = 0; n < 3; ++n) {
        real.push_back(Object(n));
        auto* o = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord) + sizeof(AnimationBlock)));
        ASSERT_NE(o, nullptr);
        std::memcpy(o, Object(n), sizeof(ObjectRecord));
        o->header.flags = kObjectAnimation;
        o->extended.animationOffset = sizeof(ObjectRecord);
        rh_->objectList[n].object = o;
        made.push_back(o);
    }
    AnimationBlockOf(made[0])->currentAnimation = 2;
    AnimationBlockOf(made[0])->frameCount = 0;
    AnimationBlockOf(made[1])->currentAnimation = 2;
    AnimationBlockOf(made[1])->frameCount = 4;
    AnimationBlockOf(made[1])->frame = 3;
    AnimationBlockOf(made[2])->currentAnimation = 1;
    AnimationBlockOf(made[2])->frameCount = 4;
    EXPECT_EQ(Test(Cond(kX, -2, {Param(kAnimationConstant, Shorts({2}))})), "T X[0]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -3, {Param(kAnimationConstant, Shorts({2}))})), "T X[1]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -3, {Param(kAnimationConstant, Shorts({2}))}, true)), "T X[2 0]/2 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -3, {Expression("1")})), "T X[2]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -1, {Comparison(kCompareEqual, "3")})), "T X[1]/1 Y- Z-");
    rh_->currentValue = 2;
    EXPECT_EQ(Test(Cond(kX, -2, {Param(kAnimationConstant, Shorts({2}))}), true, made[2]), "T X[2]/1 Y- Z-");
    rh_->currentValue = 5;
    EXPECT_EQ(Test(Cond(kX, -2, {Param(kAnimationConstant, Shorts({2}))}), true, made[2]), "F X- Y- Z-");
    for (int n = 0; n < 3; ++n) rh_->objectList[n].object = real[static_cast<size_t>(n)];
    for (ObjectRecord* o : made) std::free(o);
    // No animation block: -1 removes the object.
    EXPECT_EQ(Test(Cond(kX, -1, {Comparison(kCompareEqual, "0")})), "F X[]/0 Y- Z-");
}

// -20, -21 and -35 polled read the path movement's frames of this tick or
// the one before, and the reached node's name (exactly, case and all).
TEST_F(CommonConditionsTest, PathFields) {
    StartPlain();
    const uint32_t t = static_cast<uint32_t>(rh_->tickCounter) + 5;
    rh_->tickCounter = static_cast<int32_t>(t);
    for (int n = 0; n < 3; ++n) E(n).movementType = kMovementPath;
    Object(0)->header.nodeReachedFrame = t;
    Object(1)->header.nodeReachedFrame = t - 1;
    Object(2)->header.nodeReachedFrame = t - 2;
    Object(2)->header.pathEndFrame = t;
    Object(0)->header.reachedNodeName = u"Corner";
    Object(1)->header.reachedNodeName = u"corner";
    EXPECT_EQ(Test(Cond(kX, -20)), "T X[1 0]/2 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -21)), "T X[2]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -35, {Expression("\"Corner\"")})), "T X[0]/1 Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -35, {Expression("\"Corner\"")}), true, Object(1)), "F X- Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -35, {Expression("\"corner\"")}), true, Object(1)), "T X- Y- Z-");
    EXPECT_EQ(Test(Cond(kX, -20), true, Object(2)), "T X- Y- Z-");
    // Another movement: no path frames count.
    E(0).movementType = kMovementNone;
    EXPECT_EQ(Test(Cond(kX, -20)), "T X[1]/1 Y- Z-");
    for (int n = 0; n < 3; ++n) {
        E(n).movementType = kMovementNone;
        Object(n)->header.reachedNodeName = nullptr;
    }
}

// -34 picks one object of the list, each of them over many seeds.
TEST_F(CommonConditionsTest, PickRandomOverSeeds) {
    StartPlain();
    std::set<std::string> seen;
    for (uint32_t seed = 0; seed < 200; ++seed) {
        rh_->randomSeed = static_cast<uint16_t>(seed * 331u);
        const std::string r = Test(Cond(kX, -34));
        ASSERT_TRUE(r == "T X[0]/1 Y- Z-" || r == "T X[1]/1 Y- Z-" || r == "T X[2]/1 Y- Z-") << r;
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 3u);
    // A qualifier: one object of its members, the other members emptied.
    rh_->randomSeed = 1;
    const std::string q = Test(Cond(kQ, -34));
    EXPECT_TRUE(q.find("/1") != std::string::npos && q.find("[]/0") != std::string::npos) << q;
}

} // namespace

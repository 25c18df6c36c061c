// The counter's own condition, actions and expressions in a frame started the
// real way.
#include <gtest/gtest.h>

#include <limits>

#include "quillrun/events/counter_routines.h"
#include "tests/run/events/text_counter_fixture.h"

namespace {

using namespace textcountertest;

// Builds an action on the kTally counters with one expression as its parameter. From the results
// below, 80 sets the value, 81 adds, 82 subtracts, 83 sets the minimum, 84 the maximum and 86 the
// second colour.
EventItemFields CounterAction(int16_t number, const std::string& expression) {
    return Action(kTally, number, {Expression(expression)}, kCounterType);
}
// The trigger is the group's first condition and any extra ones follow it, so a test can start one
// group by its number and still narrow the selection.
EventGroupFields Group(int16_t trigger, std::vector<EventItemFields> actions,
                       std::vector<EventItemFields> conditions = {}) {
    EventGroupFields g;
    g.conditions = {SystemItem(trigger)};
    g.conditions.insert(g.conditions.end(), conditions.begin(), conditions.end());
    g.actions = std::move(actions);
    return g;
}

using CounterRoutinesTest = TextCounterTest;

// What a counter shows, as text: "i:N" or "d:X".
std::string Shown(const CounterBlock& b) {
    // Reading through CounterValue undoes the stored complement. Doubles print with
    // std::to_string's six decimals, so expected strings have to be built the same way.
    const ValueRecord v = CounterValue(b);
    return v.type == kValueDouble ? "d:" + std::to_string(v.real) : "i:" + std::to_string(v.integer);
}

// All steps act on one running frame, so each starts from the value, type and limits left by the
// one before. Reordering them changes every later expectation.
TEST_F(CounterRoutinesTest, ArithmeticKeepsTheLimitsAndTurnsDoubleOnce) {
    struct Step {
        int16_t action;
        const char* expression;
        std::string shown;
    };
    // The counter starts at 0 with limits 0 and 10. For example, 15 - 20 = -5 is held to 0, but
    // once the minimum is -100 the same subtraction gives -20, and adding 2.5 then gives -17.5.
    const Step steps[] = {
        {80, "15", "i:10"},                         // held to the maximum
        {84, "1000", "i:10"},                       // a new maximum, the value stored again
        {81, "5", "i:15"},
        {82, "20", "i:0"},                          // held to the minimum
        {83, "-100", "i:0"},
        {82, "20", "i:-20"},
        {81, "2.5", "d:" + std::to_string(-17.5)},  // a double turns the counter
        {81, "1", "d:" + std::to_string(-16.5)},    // and integers become doubles
        {80, "3", "d:" + std::to_string(3.0)},
        {84, "2", "d:" + std::to_string(2.0)},      // lowered to the new maximum
        {80, "-1000", "d:" + std::to_string(-100.0)},
    };
    std::vector<EventGroupFields> groups;
    // Each step gets a trigger of its own, kGroupTrigger - k, so the loop below can run exactly
    // one action at a time.
    for (size_t k = 0; k < std::size(steps); ++k)
        groups.push_back(Group(static_cast<int16_t>(kGroupTrigger - k), {CounterAction(steps[k].action, steps[k].expression)}));
    StartFrame(groups);
    EXPECT_EQ(C(kTally0).value.type, kValueInteger);
    // An integer value is held as its bitwise complement, so a counter at 0 stores ~0, which is
    // -1.
    EXPECT_EQ(C(kTally0).value.integer, ~0);
    for (size_t k = 0; k < std::size(steps); ++k) {
        RunOn(kTally0, static_cast<int16_t>(kGroupTrigger - k));
        EXPECT_EQ(Shown(C(kTally0)), steps[k].shown) << k;
        EXPECT_EQ(Shown(C(kTally1)), "i:0") << k;  // the other counter is not selected
        if (k == 0) {
            EXPECT_EQ(C(kTally0).value.integer, ~10);  // stored as the complement
        }
    }
    const ValueRecord value = ObjectExpression(kTally0, 80);
    ASSERT_EQ(value.type, kValueDouble);
    EXPECT_EQ(value.real, -100.0);
    // The minimum was set from the integer -100 before the counter turned, yet it now answers as a
    // double like the value.
    const ValueRecord minimum = ObjectExpression(kTally0, 81), maximum = ObjectExpression(kTally0, 82);
    ASSERT_EQ(minimum.type, kValueDouble);
    EXPECT_EQ(minimum.real, -100.0);
    ASSERT_EQ(maximum.type, kValueDouble);
    EXPECT_EQ(maximum.real, 2.0);
    // The integer counter answers integers.
    EXPECT_EQ(IntegerExpression(kTally1, 80), 0);
    EXPECT_EQ(IntegerExpression(kTally1, 81), 0);
    EXPECT_EQ(IntegerExpression(kTally1, 82), 10);
}

TEST_F(CounterRoutinesTest, IntegerArithmeticWraps) {
    // The limits must be widened first, or 2147483647 would be held to 10. Adding 1 then wraps to
    // -2147483648, which lies within the new limits and so is kept.
    StartFrame({Group(kGroupTrigger, {CounterAction(83, "-2147483647 - 1"), CounterAction(84, "2147483647"),
                                      CounterAction(80, "2147483647"), CounterAction(81, "1")}),
                Group(-12, {CounterAction(82, "1")})});
    RunOn(kTally0);
    EXPECT_EQ(Shown(C(kTally0)), "i:" + std::to_string(std::numeric_limits<int32_t>::min()));
    RunOn(kTally0, -12);
    EXPECT_EQ(Shown(C(kTally0)), "i:" + std::to_string(std::numeric_limits<int32_t>::max()));
}

// With minimum 8 above maximum 3 the maximum wins, as if it were applied last: 0 is raised to 8,
// then cut to 3.
TEST_F(CounterRoutinesTest, CrossedLimitsGiveTheMaximum) {
    StartFrame({Group(kGroupTrigger, {CounterAction(83, "8"), CounterAction(84, "3")}),
                Group(-12, {CounterAction(80, "0")}), Group(-13, {CounterAction(80, "100")}),
                Group(-14, {CounterAction(80, "5")}), Group(-15, {CounterAction(80, "2.5")})});
    RunOn(kTally0);
    EXPECT_EQ(Shown(C(kTally0)), "i:3");
    // These set 0, 100 and 5: below both limits, above both, and between them.
    for (int16_t trigger : {-12, -13, -14}) {
        RunOn(kTally0, trigger);
        EXPECT_EQ(Shown(C(kTally0)), "i:3") << trigger;
    }
    // 2.5 turns the counter to double, and the crossed limits still give the maximum, now 3.0.
    RunOn(kTally0, -15);
    EXPECT_EQ(Shown(C(kTally0)), "d:" + std::to_string(3.0));
}

TEST_F(CounterRoutinesTest, TheDisplayRunsOnlyOnAChange) {
    StartFrame({Group(kGroupTrigger, {CounterAction(80, "5")}), Group(-12, {CounterAction(80, "50")}),
                Group(-13, {CounterAction(80, "60")}), Group(-14, {CounterAction(81, "0")}),
                Group(-15, {CounterAction(80, "5.0")}), Group(-16, {CounterAction(80, "5")})});
    // Held by reference, so each check below sees the running total of displays without fetching
    // it again.
    int& displays = Displays(kTally0);
    RunOn(kTally0);
    EXPECT_EQ(displays, 1);
    EXPECT_EQ(ExtendedOf(Object(kTally0))->changed, 1);
    RunOn(kTally0);  // the same value
    EXPECT_EQ(displays, 1);
    // The comparison is with the value after limiting: 50 becomes 10, which differs from 5 and
    // displays, while the later 60 also becomes 10 and does not.
    RunOn(kTally0, -12);  // held to 10
    EXPECT_EQ(displays, 2);
    RunOn(kTally0, -13);  // held to 10 again
    RunOn(kTally0, -14);  // + 0
    EXPECT_EQ(displays, 2);
    RunOn(kTally0, -15);  // turns double (one display), then 10.0 -> 5.0 (another)
    EXPECT_EQ(displays, 4);
    RunOn(kTally0, -16);  // 5 as a double: the same
    EXPECT_EQ(displays, 4);
}

TEST_F(CounterRoutinesTest, ComparisonKeepsTheMatchingCountersForTheActions) {
    // The negative number makes this item a condition, although the action helper builds it; it is
    // passed to Group among the conditions.
    EventItemFields atLeastFive = Action(kTally, -81, {Comparison(kCompareGreaterOrEqual, "5")}, kCounterType);
    // 9 is not a usable comparison code, and the condition is then false for both counters.
    EventItemFields badCode = Action(kTally, -81, {Comparison(9, "5")}, kCounterType);
    EventItemFields belowHalf = Action(kTally, -81, {Comparison(kCompareLower, "0.5")}, kCounterType);
    StartFrame({Group(kGroupTrigger, {CounterAction(81, "1"), Tag(1)}, {atLeastFive}),
                Group(-12, {Tag(2)}, {badCode}), Group(-13, {CounterAction(80, "9"), Tag(3)}, {belowHalf})});
    // Written straight into the block as complements, so these read as 3 and 7 without passing
    // through an action's limits or display.
    C(kTally0).value.integer = ~3;
    C(kTally1).value.integer = ~7;
    // Only 7 is at least 5, so the addition reaches kTally1 alone and makes it 8, while kTally0
    // stays at 3.
    EXPECT_EQ(Run(), "1");
    EXPECT_EQ(Shown(C(kTally0)), "i:3");
    EXPECT_EQ(Shown(C(kTally1)), "i:8");
    EXPECT_EQ(Run(-12), "");
    C(kTally1).value.integer = ~0;
    // 0 is lower than 0.5 only if the operand keeps its fraction; cut to an integer it would
    // compare 0 with 0 and fail. kTally0, at 3, is left out of the set to 9.
    EXPECT_EQ(Run(-13), "3");  // an integer against a double
    EXPECT_EQ(Shown(C(kTally0)), "i:3");
    EXPECT_EQ(Shown(C(kTally1)), "i:9");
    // None matches: false.
    C(kTally1).value.integer = ~1;
    // The counters hold 3 and 1, both below 5, so no object is left and the tag does not run.
    EXPECT_EQ(Run(), "");
}

// The first colour comes from a stored long and the second from an expression, 255 * 256 = 65280 =
// 0xFF00.
TEST_F(CounterRoutinesTest, Colours) {
    StartFrame({Group(kGroupTrigger, {Action(kTally, 85, {Long(24, 0x00102030)}, kCounterType),
                                      Action(kTally, 86, {Expression("255 * 256")}, kCounterType)})});
    int& displays = Displays(kTally0);
    RunOn(kTally0);
    EXPECT_EQ(C(kTally0).colour1, 0x00102030u);
    EXPECT_EQ(C(kTally0).colour2, 0x0000FF00u);
    // Each of the two colour changes runs the display once, even though both come from the same
    // event.
    EXPECT_EQ(displays, 2);
    EXPECT_EQ(IntegerExpression(kTally0, 83), 0x00102030);
    EXPECT_EQ(IntegerExpression(kTally0, 84), 0x0000FF00);
}

} // namespace

// The system object's event machinery in a frame started the real way
// (pick_fixture.h): restrictions, groups, fast loops and global values. Each
// program's events are raised by spare system conditions (the triggers) and
// log what they evaluate through a probe action.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "quillrun/app/data/globals.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/events/system_routines.h"
#include "quillrun/objects/object_list.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using namespace picktest;
using quillwriters::EventParameterFields;

// Spare system conditions that raise the events of a test.
constexpr int16_t kT1 = -14, kT2 = -15, kT3 = -17, kT4 = -18, kT5 = -19, kT6 = -21;
constexpr int16_t kLogAction = 8;   // logs the value of its expression

// The probe action: evaluates its first parameter and appends the result to the log as text. An
// action without parameters logs nothing.
void LogValue(EventItem action) {
    if (action.parameterCount() == 0) return;
    const ValueRecord* v = EvaluateParameterValue(action.firstParameter().at);
    if (v->type == kValuePointer) {
        const char16_t* s = GetValueString(v);
        Log().push_back(std::string(s, s + std::char_traits<char16_t>::length(s)));
    } else if (v->type == kValueDouble) {
        // std::to_string writes six decimals and the cut keeps four characters, so 4.5 logs as
        // "4.50" and -1.5 as "-1.5". Expected strings in the tests below depend on this.
        Log().push_back(std::to_string(v->real).substr(0, 4));
    } else {
        Log().push_back(std::to_string(v->integer));
    }
}

// Little-endian bytes of each word in turn, as the event program stores them; 0x1234 becomes 34
// 12.
Bytes U16s(std::initializer_list<uint16_t> words) {
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}
// Low word first, so the two words together form one little-endian 32-bit number.
Bytes U32(uint32_t v) { return U16s({static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16)}); }

// A system condition or action with its parameters. Bit 0 of flags2 negates a condition.
EventItemFields Sys(int16_t number, std::vector<EventParameterFields> parameters = {}, bool negated = false) {
    EventItemFields i = SystemItem(number);
    i.parameters = std::move(parameters);
    i.flags2 = negated ? 1 : 0;
    return i;
}
EventItemFields LogOf(const std::string& text) { return Sys(kLogAction, {Expression(text)}); }
// A group's start event (its flags word first) and end event.
EventItemFields GroupStart(uint16_t flags = 0) { return Sys(-10, {Param(38, U16s({flags, 0, 0, 0}))}); }
EventItemFields GroupEnd() { return Sys(-11); }
// Code 39 refers to a group by the byte offset of its start event within the event program, the
// same number that EventGroupOffsets gives and GroupAt adds.
EventParameterFields GroupRef(uint32_t offset) { return Param(39, U32(offset)); }

EventGroupFields Event(std::vector<EventItemFields> conditions, std::vector<EventItemFields> actions = {}) {
    EventGroupFields g;
    g.conditions = std::move(conditions);
    g.actions = std::move(actions);
    return g;
}

// Runs the real system routines with only the triggers and the probe action replaced. These are
// set after InstallSystemRoutines, so they are what their numbers run, whatever the installation
// put there.
class SystemRoutinesTest : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        InstallSystemRoutines();
        for (int16_t n : {kT1, kT2, kT3, kT4, kT5, kT6}) SetRoutine(kSystem, n, ScriptedCondition, ScriptedCondition);
        SetRoutine(kSystem, kLogAction, LogValue);
    }
    // Offsets are worked out before the groups are moved into Start. They are kept so that GroupAt
    // can find an event again in the loaded program.
    void StartEvents(std::vector<EventGroupFields> groups) {
        groups_ = groups;
        offsets_ = quillwriters::EventGroupOffsets(groups);
        Start(std::move(groups));
    }
    // The address of event k in the running program, not in the copy kept here, so the flags read
    // through it are the ones that the routines change.
    uint8_t* GroupAt(size_t k) { return static_cast<uint8_t*>(rh_->eventProgram) + offsets_[k]; }
    uint16_t Flags(size_t k) { return EventGroup{GroupAt(k)}.flags(); }
    // 0x4000 in an event's flags word marks it as switched off; the group actions set it on each
    // event of a block, start and end events included.
    bool Inactive(size_t k) { return (Flags(k) & 0x4000) != 0; }
    // The flags word of the start event k's parameter.
    uint16_t StartFlagsOf(size_t k) { return LoadLE16(EventGroup{GroupAt(k)}.firstItem().firstParameter().data()); }
    // Raises each trigger in turn; the logs joined by " | ".
    std::string Sequence(std::initializer_list<int16_t> triggers) {
        // The separator is written even when a trigger logs nothing, so silent triggers stay
        // visible: three raises of which only the first logs "a" give "a||".
        std::string s;
        bool first = true;
        for (int16_t t : triggers) {
            s += (first ? "" : "|") + Raise(t);
            first = false;
        }
        return s;
    }
    // Read through the application on each call, because actions may replace a value's type and
    // pointer between two checks.
    ValueRecord* Global(int32_t n) { return GetGlobalValue(app_, n); }

    std::vector<EventGroupFields> groups_;
    std::vector<size_t> offsets_;
};

// --- restrictions ---

TEST_F(SystemRoutinesTest, RepeatOnceAndOnceWhileTrue) {
    StartEvents({Event({Sys(kT1), Sys(-5, {Expression("3")})}, {LogOf("\"n\"")}),
                 Event({Sys(kT2), Sys(-6)}, {LogOf("\"once\"")}),
                 Event({Sys(kT3), Sys(-7)}, {LogOf("\"w\"")})});
    // A failed ASSERT inside StartEvents returns only from the function that holds it. Without
    // this check the test would go on with a frame that never started; the other tests repeat it
    // for the same reason.
    if (HasFatalFailure()) return;
    // The count of 3 is used up by the first three raises, and the last two log nothing.
    EXPECT_EQ(Sequence({kT1, kT1, kT1, kT1, kT1}), "n|n|n||");
    EXPECT_EQ(Flags(0) & kGroupRepeat, kGroupRepeat);
    EXPECT_EQ(Sequence({kT2, kT2, kT2}), "once||");
    // Once while true: again only after a tick in which it was not true.
    std::string w;
    // The first 10 fires. The second 10, 11 and 12 do not, as the condition held in the same tick
    // or the one before. 14 fires because 13 passed without it, 15 does not, and 17 fires because
    // 16 was left out.
    for (int32_t tick : {10, 10, 11, 12, 14, 15, 17}) {
        rh_->tickCounter = tick;
        w += Raise(kT3) + ".";
    }
    EXPECT_EQ(w, "w....w..w.");
}

TEST_F(SystemRoutinesTest, ChanceAndIsZero) {
    struct Case {
        const char* c;
        const char* e;
        bool expected;
    };
    // A chance of c in e is true at once when c is not below e, which also covers 0 in 0 and 1 in
    // -1. Otherwise a c of 0 or less is false at once. None of these eight cases reaches the
    // random draw.
    const Case cases[] = {{"5", "3", true}, {"3", "3", true}, {"0", "0", true}, {"-1", "0", false},
                          {"1", "-1", true}, {"-5", "-1", false}, {"0", "5", false}, {"-2", "5", false}};
    std::vector<EventGroupFields> groups;
    for (const Case& c : cases) groups.push_back(Event({Sys(kT1), Sys(-26, {Expression(c.c), Expression(c.e)})}, {LogOf("1")}));
    // -40 with a 16-bit constant (code 67), an expression, and negated.
    groups.push_back(Event({Sys(kT2), Sys(-40, {Param(67, U16s({0}))})}, {LogOf("\"k0\"")}));
    groups.push_back(Event({Sys(kT2), Sys(-40, {Param(67, U16s({5}))})}, {LogOf("\"k5\"")}));
    groups.push_back(Event({Sys(kT2), Sys(-40, {Expression("2 - 2")})}, {LogOf("\"e0\"")}));
    // 7 is not zero, so the negated condition holds; the next event negates a true one and stays
    // silent.
    groups.push_back(Event({Sys(kT2), Sys(-40, {Expression("7")}, true)}, {LogOf("\"not7\"")}));
    groups.push_back(Event({Sys(kT2), Sys(-40, {Expression("0")}, true)}, {LogOf("\"not0\"")}));
    groups.push_back(Event({Sys(kT3), Sys(-26, {Expression("1"), Expression("3")})}, {LogOf("1")}));
    StartEvents(groups);
    if (HasFatalFailure()) return;
    // The seed moves only for c in e with both above 0.
    rh_->randomSeed = 77;
    Raise(kT1);
    // An unchanged seed shows that no draw was made for any of the eight cases.
    EXPECT_EQ(rh_->randomSeed, 77);
    std::string expected;
    // Four cases hold, giving "1 1 1 1 " with a space at the end; the comparison adds the same
    // space to the log.
    for (const Case& c : cases) expected += c.expected ? "1 " : "";
    Log().clear();
    EXPECT_EQ(Raise(kT1) + " ", expected);
    EXPECT_EQ(Raise(kT2), "k0 e0 not7");
    // 1 in 3: one draw per test, true when the draw is 0.
    rh_->randomSeed = 4321;
    std::string got;
    for (int i = 0; i < 300; ++i) got += Raise(kT3).empty() ? '0' : '1';
    // Starting again from the same seed lets the direct draws be compared with the 300 raises one
    // by one. A raise that drew twice, or not at all, would shift the rest of the sequence.
    rh_->randomSeed = 4321;
    std::string drawn;
    for (int i = 0; i < 300; ++i) drawn += RandomBelowInternal(3) < 1 ? '1' : '0';
    EXPECT_EQ(got, drawn);
    const auto ones = std::count(got.begin(), got.end(), '1');
    // About 100 of the 300 are expected at one in three; the wide bounds only rule out a sequence
    // that is stuck or badly skewed.
    EXPECT_GT(ones, 60);
    EXPECT_LT(ones, 140);
}

// --- groups ---

// A: [a, B: [b, C: [c]]], then events that switch A, B and C and test B.
class GroupsTest : public SystemRoutinesTest {
protected:
    // Positions of the nested events in the list that StartNested builds. An event added among the
    // first nine moves the later ones, and these numbers must then change with it.
    enum : size_t { kA = 0, kEvA = 1, kB = 2, kEvB = 3, kC = 4, kEvC = 5, kEndC = 6, kEndB = 7, kEndA = 8 };
    // Builds the nested groups and then the events that act on them. Action 7 switches a group off
    // and action 6 on; condition -12 asks whether it is on and is used plain and negated for B.
    // The controlling events lie outside A, so they still run when A is off.
    void StartNested() {
        std::vector<EventGroupFields> g = {Event({GroupStart()}), Event({Polled(-23)}, {LogOf("\"a\"")}),
                                           Event({GroupStart()}), Event({Sys(kT1)}, {LogOf("\"b\"")}),
                                           Event({GroupStart()}), Event({Polled(-6)}, {LogOf("\"c\"")}),
                                           Event({GroupEnd()}),   Event({GroupEnd()}),
                                           Event({GroupEnd()})};
        // Taken while the list holds only the nested groups. The controlling events are appended
        // behind them, so these offsets stay right.
        const std::vector<size_t> at = quillwriters::EventGroupOffsets(g);
        auto ref = [&](size_t k) { return GroupRef(static_cast<uint32_t>(at[k])); };
        g.push_back(Event({Sys(kT2)}, {Sys(7, {ref(kA)})}));
        g.push_back(Event({Sys(kT3)}, {Sys(6, {ref(kA)})}));
        g.push_back(Event({Sys(kT4)}, {Sys(7, {ref(kB)})}));
        g.push_back(Event({Sys(kT5)}, {Sys(6, {ref(kB)})}));
        g.push_back(Event({Sys(kT6), Sys(-12, {ref(kB)})}, {LogOf("\"B on\"")}));
        g.push_back(Event({Sys(kT6), Sys(-12, {ref(kB)}, true)}, {LogOf("\"B off\"")}));
        StartEvents(g);
    }
    // A condition filed in the list polled every tick.
    static EventItemFields Polled(int16_t number) {
        EventItemFields i = Sys(number);
        i.flags = kItemPolled;
        return i;
    }
    // The events polled every tick.
    std::string Poll() {
        // Cleared first, so the result holds only what this one pass over the polled list logged.
        Log().clear();
        EvaluateEventList(rh_->mainList, 0);
        return Joined(Log());
    }
    // One character for each of the nine nested events, x when inactive, then the start flags of
    // A, B and C. In those, 8 means switched off by its own action, 4 inside an inactive group,
    // and 12 both.
    std::string States() {
        std::string s;
        for (size_t k = kA; k <= kEndA; ++k) s += Inactive(k) ? 'x' : '.';
        for (size_t k : {kA, kB, kC}) s += " " + std::to_string(StartFlagsOf(k));
        return s;
    }
};

TEST_F(GroupsTest, NestedDeactivationAndReactivation) {
    StartNested();
    if (HasFatalFailure()) return;
    // Both once events fired in the frame's first tick.
    EXPECT_EQ(Poll(), "");
    EXPECT_EQ(Sequence({kT1, kT6}), "b|B on");
    // The outer group off: its events, the nested ones with flag 4.
    Raise(kT2);
    EXPECT_EQ(States(), "xxxxxxxxx 8 4 4");
    EXPECT_EQ(Sequence({kT1, kT6}), "|B off");
    // Back on: everything again; the event that begins with -23 fires once
    // more, the one that begins with -6 does not.
    Raise(kT3);
    EXPECT_EQ(States(), "......... 0 0 0");
    EXPECT_EQ(Poll(), "a");
    EXPECT_EQ(Poll(), "");
    EXPECT_EQ(Sequence({kT1, kT6}), "b|B on");
    // B off by its own action stays off through A's off and on.
    Raise(kT4);
    // B's block runs from its start event to its end event, six events in all, while A's start,
    // own event and end stay active. C is off only because it lies in B, hence 4 and not 8.
    EXPECT_EQ(States(), "..xxxxxx. 0 8 4");
    Raise(kT2);
    // B now has both reasons to be off, 8 + 4 = 12.
    EXPECT_EQ(States(), "xxxxxxxxx 8 12 4");
    Raise(kT3);
    // Switching A on takes away only the 4 it caused. B keeps its 8, so its block stays off, and C
    // keeps its 4 because B still encloses it.
    EXPECT_EQ(States(), "..xxxxxx. 0 8 4");
    EXPECT_EQ(Poll(), "a");
    EXPECT_EQ(Sequence({kT1, kT6}), "|B off");
    Raise(kT5);
    EXPECT_EQ(States(), "......... 0 0 0");
    EXPECT_EQ(Sequence({kT1, kT6}), "b|B on");
    // B's return does not revive the once event within C, and A's own event lies outside B and was
    // not switched.
    EXPECT_EQ(Poll(), "");
    // Switching a group to the state it has changes nothing.
    Raise(kT5);
    Raise(kT3);
    EXPECT_EQ(States(), "......... 0 0 0");
}

TEST_F(GroupsTest, BadReferencesDoNothing) {
    std::vector<EventGroupFields> g = {Event({GroupStart()}), Event({Sys(kT1)}, {LogOf("\"a\"")}), Event({GroupEnd()})};
    const std::vector<size_t> at = quillwriters::EventGroupOffsets(g);
    // Four offsets that name no group: an ordinary event, a place two bytes into a start event,
    // one far past the program, and the highest 32-bit number. Each must be refused before
    // anything is read or changed through it.
    for (uint32_t offset : {static_cast<uint32_t>(at[1]), static_cast<uint32_t>(at[0] + 2), 0x7FFFFFF0u, 0xFFFFFFFFu}) {
        g.push_back(Event({Sys(kT2)}, {Sys(7, {GroupRef(offset)})}));
        g.push_back(Event({Sys(kT3), Sys(-12, {GroupRef(offset)})}, {LogOf("\"on\"")}));
        g.push_back(Event({Sys(kT3), Sys(-12, {GroupRef(offset)}, true)}, {LogOf("\"off\"")}));
    }
    StartEvents(g);
    if (HasFatalFailure()) return;
    Raise(kT2);
    // The condition is false for a bad reference in its negated form too, so neither "on" nor
    // "off" is logged.
    EXPECT_EQ(Sequence({kT1, kT3}), "a|");
    EXPECT_FALSE(Inactive(0));
    EXPECT_FALSE(Inactive(1));
}

// A start event without its end: the walk stops at the end mark.
TEST_F(GroupsTest, MissingEndEvent) {
    std::vector<EventGroupFields> g = {Event({Sys(kT2)}, {Sys(7, {GroupRef(0)})}), Event({Sys(kT3)}, {Sys(6, {GroupRef(0)})}),
                                       Event({GroupStart()}), Event({Sys(kT1)}, {LogOf("\"a\"")}),
                                       Event({GroupStart()}), Event({Sys(kT1)}, {LogOf("\"b\"")})};
    // The references are first written with offset 0 and filled in here. A reference has the same
    // size whatever its number, so the offsets measured with the zeros still hold afterwards.
    const uint32_t start = static_cast<uint32_t>(quillwriters::EventGroupOffsets(g)[2]);
    g[0].actions[0].parameters = {GroupRef(start)};
    g[1].actions[0].parameters = {GroupRef(start)};
    StartEvents(g);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Raise(kT1), "a b");
    Raise(kT2);
    EXPECT_EQ(Raise(kT1), "");
    // The walk returns the place where it stopped: the end mark, the last 4 bytes of the program.
    // The group is already off at this point, and a second switch off must not keep it from coming
    // back on.
    EXPECT_EQ(DeactivateGroupBlock(GroupAt(2)), static_cast<uint8_t*>(rh_->eventProgram) + rh_->frame->eventProgramSize - 4);
    Raise(kT3);
    EXPECT_EQ(Raise(kT1), "a b");
}

// Depth 10000 makes a walk that called itself for each level need as many stack frames. The
// references are filled in after the offsets are known, as in the test above.
TEST_F(GroupsTest, TenThousandNestedGroups) {
    constexpr size_t kDepth = 10000;
    std::vector<EventGroupFields> g = {Event({Sys(kT2)}, {Sys(7, {GroupRef(0)})}), Event({Sys(kT3)}, {Sys(6, {GroupRef(0)})})};
    for (size_t i = 0; i < kDepth; ++i) g.push_back(Event({GroupStart()}));
    g.push_back(Event({Sys(kT1)}, {LogOf("\"deep\"")}));
    for (size_t i = 0; i < kDepth; ++i) g.push_back(Event({GroupEnd()}));
    g.push_back(Event({Sys(kT1)}, {LogOf("\"after\"")}));
    const uint32_t start = static_cast<uint32_t>(quillwriters::EventGroupOffsets(g)[2]);
    g[0].actions[0].parameters = {GroupRef(start)};
    g[1].actions[0].parameters = {GroupRef(start)};
    StartEvents(g);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Raise(kT1), "deep after");
    Raise(kT2);
    EXPECT_EQ(Raise(kT1), "after");
    // Two controlling events and kDepth start events come first, so this is the "deep" event, and
    // the index before it is the innermost start event.
    EXPECT_TRUE(Inactive(2 + kDepth));
    // Only the outermost group was switched off by an action; the innermost carries just the mark
    // of lying inside an inactive one.
    EXPECT_EQ(StartFlagsOf(2 + kDepth - 1), kGroupParamInsideInactive);
    Raise(kT3);
    EXPECT_EQ(Raise(kT1), "deep after");
    // The end event of the outermost group, the last event of the block, so the walk came all the
    // way back out.
    EXPECT_FALSE(Inactive(2 + 2 * kDepth));
}

// --- fast loops ---

EventItemFields StartLoop(const std::string& name, const std::string& count) {
    // Action 14 takes the loop's name and its number of runs, both as expressions, so either can
    // be computed at run time.
    return Sys(14, {Expression(name), Expression(count)});
}
// The condition -16 starts an event that runs once for each pass of the named loop.
EventItemFields OnLoop(const std::string& name) { return Sys(-16, {Expression(name)}); }

TEST_F(SystemRoutinesTest, LoopsUntilStoppedAndNone) {
    // A loop of -1 runs until stopped; 0 runs nothing; a name in another
    // case is the same loop.
    StartEvents({Event({Sys(kT1)}, {StartLoop("\"Run\"", "-1")}),
                 Event({Sys(kT2)}, {StartLoop("\"run\"", "0"), LogOf("\"done\"")}),
                 Event({OnLoop("\"RUN\"")}, {Sys(kLogAction, {Param(22, quillwriters::ExpressionData(std::vector<Bytes>{
                                                                       quillwriters::Token(-1, 46), quillwriters::StringToken(u"rUn", true),
                                                                       quillwriters::CloseToken()}))})}),
                 Event({OnLoop("\"run\""), Sys(-40, {Param(22, quillwriters::ExpressionData(std::vector<Bytes>{
                                                            quillwriters::Token(-1, 46), quillwriters::StringToken(u"run", true),
                                                            quillwriters::CloseToken(), quillwriters::OperatorToken(4),
                                                            quillwriters::IntegerToken(4)}))})},
                       {Sys(15, {Expression("\"RUN\"")})})});
    if (HasFatalFailure()) return;
    ASSERT_NE(rh_->namedLoops, nullptr);
    // The spellings Run, run and RUN share a single table entry.
    EXPECT_EQ(rh_->namedLoops->count, 1);
    // The logging event stands before the one that stops the loop at index 4, so 4 is still logged
    // in the pass that ends it.
    EXPECT_EQ(Raise(kT1), "0 1 2 3 4");
    // A loop of no passes does not cut short the event that started it; its next action still
    // runs.
    EXPECT_EQ(Raise(kT2), "done");
    EXPECT_EQ(rh_->namedLoops->count, 1);
    // After the loops nothing is left marked as running, neither a current name nor an action
    // loop.
    EXPECT_EQ(rh_->currentLoopName, nullptr);
    EXPECT_EQ(rh_->actionLoop, 0);
}

// Count 5 through 46, then through its rewritten form 66; the precompiled
// and the general path log alike.
TEST_F(SystemRoutinesTest, LoopIndexRewriteAndBothPaths) {
    // The index token is followed by an operator and a constant, so the rest of the expression
    // also has to evaluate correctly once the token has been rewritten.
    const Bytes index46[] = {quillwriters::Token(-1, 46), quillwriters::StringToken(u"five", true), quillwriters::CloseToken(),
                             quillwriters::OperatorToken(2), quillwriters::IntegerToken(0)};
    const Bytes emptyName[] = {quillwriters::Token(-1, 46), quillwriters::StringToken(u"", true), quillwriters::CloseToken()};
    StartEvents({Event({Sys(kT1)}, {StartLoop("\"five\"", "5")}),
                 Event({OnLoop("\"five\"")}, {Sys(kLogAction, {Param(22, quillwriters::ExpressionData(index46))}),
                                              Sys(kLogAction, {Param(22, quillwriters::ExpressionData(emptyName))})})});
    if (HasFatalFailure()) return;
    // Steps through the loaded event by hand: 16 bytes of event header lead to the condition,
    // whose first word is its size and leads on to the first action. From there 14 bytes of action
    // header and 6 more reach the first token, whose number stands 2 bytes in. A change of record
    // layout has to be followed here.
    uint8_t* action = GroupAt(1) + 16;
    action += LoadLE16(action);   // the condition
    uint8_t* token = action + 14 + 6;
    ASSERT_EQ(LoadLE16(token + 2), 46);
    // Each pass logs two values, the index of "five" and then 0 for the empty name.
    const std::string expected = "0 0 1 0 2 0 3 0 4 0";
    EXPECT_EQ(Raise(kT1), expected);
    // The first use has replaced the lookup by name with the form that refers to a table position.
    EXPECT_EQ(LoadLE16(token + 2), 66);
    // The empty name is evaluated each time.
    uint8_t* second = action + LoadLE16(action) + 14 + 6;
    EXPECT_EQ(LoadLE16(second + 2), 46);
    EXPECT_EQ(Raise(kT1), expected);
    // Makes the same program take the general path. The token is already 66 by now, so that path
    // must read the rewritten form as well.
    rh_->computedLoopNames = 1;
    EXPECT_EQ(Raise(kT1), expected);
}

// A loop index token rewritten for the table of one run of the frame is read
// by name again after the frame restarts in place: the table is a new one,
// whose positions loops added at run time may fill in another order.
TEST_F(SystemRoutinesTest, ARestartForgetsRewrittenLoopIndexes) {
    // The action that logs A's index runs outside a loop, so it reads the index that A's last run
    // left behind.
    const Bytes indexOfA[] = {quillwriters::Token(-1, 46), quillwriters::StringToken(u"A", true), quillwriters::CloseToken()};
    StartEvents({Event({Sys(kT1)}, {StartLoop("\"A\" + \"\"", "1")}),
                 Event({Sys(kT2)}, {Sys(kLogAction, {Param(22, quillwriters::ExpressionData(indexOfA))})}),
                 Event({Sys(kT3)}, {StartLoop("\"B\" + \"\"", "2")})});
    if (HasFatalFailure()) return;
    // Adding "" makes the names computed, so a loop enters the table only when it first starts. A
    // takes the first position and reads 1 after its single pass; the two passes of B after it
    // leave that 1 alone.
    EXPECT_EQ(Sequence({kT1, kT2, kT3, kT2}), "|1||1");
    // The same walk as in the test before: event header, condition, action header, then the token.
    uint8_t* token = GroupAt(1) + 16 + LoadLE16(GroupAt(1) + 16) + 14 + 6;
    ASSERT_EQ(LoadLE16(token + 2), 66);
    rh_->endCode = kEndRestartFrame;
    ASSERT_EQ(StepApplication(app_, 0), 1);
    // Fetched again because the restart may have put another run header in place. The token
    // pointer is still used, as the frame restarts on the same program bytes.
    rh_ = CurrentRunHeader();
    ASSERT_NE(rh_, nullptr);
    EXPECT_EQ(LoadLE16(token + 2), 46);
    // B comes first this time; A does not exist yet.
    EXPECT_EQ(Sequence({kT3, kT2, kT1, kT2}), "|0||1");
}

// A loop condition that names its loop by a plain string (code 10) is one of
// the loop's prepared events: the precompiled path runs it as the general
// path does.
TEST_F(SystemRoutinesTest, APlainLoopNameIsPrepared) {
    // The data of a plain string parameter: a zero word, the name in UTF-16 little-endian, and a
    // zero unit to end it. The high bytes are written as 0, which suits ASCII names only.
    Bytes plain = U16s({0});
    for (char16_t c : std::u16string(u"Plain")) plain.insert(plain.end(), {static_cast<uint8_t>(c), 0});
    plain.insert(plain.end(), {0, 0});
    StartEvents({Event({Sys(kT1)}, {StartLoop("\"plain\"", "3")}),
                 Event({Sys(-16, {Param(10, plain)})}, {LogOf("\"in\"")})});
    if (HasFatalFailure()) return;
    // No name in this program is computed, so the first raise takes the precompiled path.
    EXPECT_EQ(rh_->computedLoopNames, 0);
    ASSERT_NE(rh_->namedLoops, nullptr);
    ASSERT_EQ(rh_->namedLoops->count, 1);
    // The event was filed under its loop when the frame started, even though its name is spelled
    // with a capital and the starting action's is not.
    EXPECT_EQ(rh_->namedLoops->entries[0].groupCount, 1);
    EXPECT_EQ(Raise(kT1), "in in in");
    // Switches to the general path, which has to give the same log.
    rh_->computedLoopNames = 1;
    EXPECT_EQ(Raise(kT1), "in in in");
}

// Loops started inside a loop with new names grow the table while the outer
// one runs; stop and set-index of unknown names add nothing; 66 beyond the
// table answers 0; set-index moves the running loop on.
TEST_F(SystemRoutinesTest, TableGrowsWhileLooping) {
    const Bytes jumpIndex[] = {quillwriters::Token(-1, 46), quillwriters::StringToken(u"jump", true), quillwriters::CloseToken()};
    // Position 999 lies far beyond the table, so the lookup has to be bounded before it reads an
    // entry.
    const Bytes past[] = {quillwriters::Token(-1, 66), quillwriters::IntegerToken(999), quillwriters::CloseToken()};
    // Each pass of "outer" appends an x to global value 1 and starts a loop under that text: "nx",
    // then "nxx", and so on. The names are all new, so the table grows 20 times while an outer
    // loop still relies on its own entry.
    StartEvents({Event({Sys(kT1)}, {Sys(3, {Param(50, U16s({1})), Expression("\"n\"")}), StartLoop("\"outer\"", "20")}),
                 Event({OnLoop("\"outer\"")}, {Sys(5, {Param(50, U16s({1})), Expression("\"x\"")}),
                                               Sys(14, {Expression("global(1)"), Expression("2")}),
                                               Sys(15, {Expression("\"nobody\"")}),
                                               Sys(16, {Expression("\"nobody\""), Expression("3")})}),
                 Event({Sys(kT2)}, {Sys(kLogAction, {Param(22, quillwriters::ExpressionData(past))}),
                                    StartLoop("\"jump\"", "5")}),
                 Event({OnLoop("\"jump\"")}, {LogOf("\"j\"")}),
                 Event({OnLoop("\"jump\""), Sys(-40, {Param(22, quillwriters::ExpressionData(jumpIndex))})},
                       {Sys(16, {Expression("\"jump\""), Expression("3")})})});
    if (HasFatalFailure()) return;
    const int32_t before = rh_->namedLoops->count;
    Raise(kT1);
    // Exactly the 20 computed names; the stop and set-index actions on "nobody" ran as often and
    // added nothing.
    EXPECT_EQ(rh_->namedLoops->count, before + 20);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Global(1)->pointer)), u"n" + std::u16string(20, u'x'));
    // Index 0, set to 3, grown to 4: one more run.
    EXPECT_EQ(Raise(kT2), "0 j j");
}

// --- global values and strings ---

TEST_F(SystemRoutinesTest, GlobalComparisons) {
    // Global values 0 integer 7, 1 double 2.5, 2 string "abc"; string 0 "xyz".
    std::vector<EventGroupFields> g = {Event({Sys(kT1)}, {Sys(27, {Param(50, U16s({0})), Expression("7")}),
                                                          Sys(29, {Param(50, U16s({1})), Expression("2.5")}),
                                                          Sys(3, {Param(50, U16s({2})), Expression("\"abc\"")}),
                                                          Sys(19, {Param(50, U16s({0})), Expression("\"xyz\"")})})};
    struct Case {
        EventItemFields condition;
        const char* tag;
    };
    // Each case becomes an event that logs its tag when its condition holds. In Comparison, 0 is
    // equal, 1 not equal, 3 less and 4 not less. A string against a number is false both ways, so
    // "string=0" and "string<>0" are both missing from the expected log.
    const Case cases[] = {
        {Sys(-3, {Expression("2 + 3"), Comparison(0, "5")}), "cmp5"},
        {Sys(-3, {Expression("\"a\""), Comparison(3, "\"b\"")}), "a<b"},
        {Sys(-3, {Expression("\"a\""), Comparison(0, "0")}), "a=0"},
        {Sys(-8, {Param(50, U16s({0})), Comparison(0, "7")}), "v0=7"},
        {Sys(-8, {Param(52, quillwriters::InfixExpression("1")), Comparison(4, "8")}), "v0>=8"},
        {Sys(-8, {Param(52, quillwriters::InfixExpression("2")), Comparison(3, "3")}), "v1<3"},
        {Sys(-8, {Param(50, U16s({2})), Comparison(0, "\"abc\"")}), "v2=abc"},
        {Sys(-8, {Param(50, U16s({2})), Comparison(1, "1")}), "v2<>1"},
        {Sys(-20, {Param(50, U16s({0})), Comparison(0, "\"xyz\"")}), "s0=xyz"},
        {Sys(-20, {Param(59, quillwriters::InfixExpression("1")), Comparison(3, "\"xz\"")}), "s0<xz"},
        {Sys(-20, {Param(50, U16s({5})), Comparison(0, "\"\"")}), "s5="},
        {Sys(-28, {Param(50, U16s({0})), Expression("7")}), "i0=7"},
        {Sys(-29, {Param(50, U16s({0})), Expression("7")}), "i0<>7"},
        {Sys(-30, {Param(50, U16s({0})), Expression("7")}), "i0<=7"},
        {Sys(-31, {Param(50, U16s({0})), Expression("7")}), "i0<7"},
        {Sys(-32, {Param(50, U16s({0})), Expression("8")}), "i0>=8"},
        {Sys(-33, {Param(50, U16s({0})), Expression("6")}), "i0>6"},
        {Sys(-33, {Param(50, U16s({1})), Expression("2")}), "d1>2"},
        {Sys(-28, {Param(50, U16s({0})), Expression("7.0")}), "i0=7.0 reads 0"},
        {Sys(-28, {Param(50, U16s({9})), Expression("\"q\"")}), "v9=q reads 0"},
        {Sys(-34, {Param(50, U16s({1})), Expression("2.5")}), "d1=2.5"},
        {Sys(-35, {Param(50, U16s({0})), Expression("7")}), "i0<>7 (converted)"},
        {Sys(-36, {Param(50, U16s({1})), Expression("2.4")}), "d1<=2.4"},
        {Sys(-37, {Param(50, U16s({0})), Expression("7.5")}), "i0<7.5"},
        {Sys(-38, {Param(50, U16s({1})), Expression("2.5")}), "d1>=2.5"},
        {Sys(-39, {Param(50, U16s({0})), Expression("6.9")}), "i0>6.9"},
        {Sys(-28, {Param(50, U16s({2})), Expression("0")}), "string=0"},
        {Sys(-29, {Param(50, U16s({2})), Expression("0")}), "string<>0"},
    };
    for (const Case& c : cases) g.push_back(Event({Sys(kT2), c.condition}, {LogOf("\"" + std::string(c.tag) + "\"")}));
    // Expressions 2 and 49 (numbers from 1) and 50 (its number in the token).
    using quillwriters::Token;
    // Builds a call by number from raw tokens: the function, an integer argument and the closing
    // token.
    const auto call = [](int16_t number, int32_t argument) {
        return Param(22, quillwriters::ExpressionData(std::vector<Bytes>{Token(-1, number), quillwriters::IntegerToken(argument),
                                                                       quillwriters::CloseToken()}));
    };
    // Value 1 is the first here, so function 2 with 1 gives 7 and with 3 gives "abc". Function 49
    // with 0 names no string and logs an empty one, which is the double space in the expected
    // text.
    g.push_back(Event({Sys(kT3)}, {Sys(kLogAction, {call(2, 1)}), Sys(kLogAction, {call(2, 3)}),
                                   Sys(kLogAction, {call(49, 1)}), Sys(kLogAction, {call(49, 0)}),
                                   Sys(kLogAction, {Param(22, quillwriters::ExpressionData(std::vector<Bytes>{
                                                                  Token(-1, 50, U16s({0, 0, 0}))}))})}));
    StartEvents(g);
    if (HasFatalFailure()) return;
    Raise(kT1);
    EXPECT_EQ(Log().size(), 0u);
    Log().clear();
    // The trigger's number goes in the high word. It is cut to 16 bits first so that its sign does
    // not spread; -15 gives 0xFFF1FFFF.
    RaiseSystemEvent(static_cast<uint32_t>(static_cast<uint16_t>(kT2)) << 16 | 0xFFFFu);
    // Conditions -28 to -33 read a constant of another type as 0: 7 against 7.0 fails, while the
    // unset value 9 equals "q". Those from -34 to -39 compare as doubles, so 7 is below 7.5 and
    // above 6.9.
    EXPECT_EQ(Joined(Log()), "cmp5 a<b v0=7 v1<3 v2=abc s0=xyz s0<xz s5= i0=7 i0<=7 i0>6 d1>2 v9=q reads 0 d1=2.5 "
                             "i0<7.5 d1>=2.5 i0>6.9");
    EXPECT_EQ(Raise(kT3), "7 abc xyz  xyz");
}

TEST_F(SystemRoutinesTest, GlobalActionsAndTheirTypes) {
    struct Case {
        std::vector<EventItemFields> actions;
        const char* expected;   // global values 3 and 4 after the actions
    };
    // Code 50 holds a global number that counts from 0, while the computed form counts from 1. So
    // n(3) and computed("4") name the same value, which the log reads as global(3).
    auto n = [](uint16_t number) { return Param(50, U16s({number})); };
    auto computed = [](const char* e) { return Param(52, quillwriters::InfixExpression(e)); };
    // Actions 3, 4 and 5 set, subtract and add. A string takes no arithmetic: "ab" plus 1 stays
    // "ab". An integer turns into a double when a double is added, as 1 + 0.25 gives 1.25. Action
    // 27 reads an expression that is not an integer constant as 0.
    const Case cases[] = {
        {{Sys(3, {n(3), Expression("5")}), Sys(5, {n(3), Expression("2")})}, "7 0"},
        {{Sys(3, {computed("4"), Expression("5")}), Sys(4, {n(3), Expression("0.5")})}, "4.50 0"},
        {{Sys(3, {n(3), Expression("\"ab\"")}), Sys(5, {n(3), Expression("\"cd\"")}), Sys(4, {n(3), Expression("1")})},
         "abcd 0"},
        {{Sys(3, {n(3), Expression("\"ab\"")}), Sys(5, {n(3), Expression("1")})}, "ab 0"},
        {{Sys(27, {n(3), Param(22, quillwriters::ExpressionData(std::vector<Bytes>{quillwriters::IntegerToken(-4)}))}),
          Sys(28, {computed("5"), Expression("9")})},
         "-4 9"},
        {{Sys(29, {n(3), Expression("1.5")}), Sys(30, {computed("5"), Expression("3")})}, "1.50 3.00"},
        {{Sys(27, {n(3), Expression("1")}), Sys(32, {computed("4"), Expression("2")}), Sys(33, {n(4), Expression("0.5")})},
         "3 0.50"},
        {{Sys(27, {n(3), Expression("1")}), Sys(34, {computed("4"), Expression("0.25")}),
          Sys(35, {n(4), Expression("2")})},
         "1.25 -2"},
        {{Sys(27, {n(3), Expression("10")}), Sys(36, {computed("4"), Expression("3")}), Sys(37, {n(4), Expression("1.5")})},
         "7 -1.5"},
        {{Sys(3, {n(3), Expression("\"s\"")}), Sys(38, {computed("4"), Expression("1.5")}),
          Sys(32, {computed("4"), Expression("1")}), Sys(34, {computed("5"), Expression("1.0")})},
         "s 1.00"},
        {{Sys(27, {n(3), Expression("1")}), Sys(27, {n(3), Expression("\"not a constant\"")})}, "0 0"},
    };
    std::vector<EventGroupFields> g;
    for (const Case& c : cases) {
        // Both values are set to integer 0 first, because globals keep what the previous case left
        // in them.
        std::vector<EventItemFields> actions = {Sys(27, {n(3), Expression("0")}), Sys(27, {n(4), Expression("0")})};
        actions.insert(actions.end(), c.actions.begin(), c.actions.end());
        actions.push_back(LogOf("global(3)"));
        actions.push_back(LogOf("global(4)"));
        // Case i runs on the i-th raise: global value 9 counts the raises.
        g.push_back(Event({Sys(kT1), Sys(-28, {n(9), Expression(std::to_string(g.size()))})}, actions));
    }
    // Stands behind the case events on purpose. If the counter rose before them, a single raise
    // could match a case and then the next one as well.
    g.push_back(Event({Sys(kT1)}, {Sys(5, {n(9), Expression("1")})}));
    // Strings: 19 with a number stores "", with a string its copy; seed 17.
    g.push_back(Event({Sys(kT2)}, {Sys(19, {Param(50, U16s({2})), Expression("\"keep\"")}),
                                   Sys(19, {Param(59, quillwriters::InfixExpression("2")), Expression("12")}),
                                   Sys(17, {Expression("65536 + 99")})}));
    StartEvents(g);
    if (HasFatalFailure()) return;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string got = Raise(kT1);
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
    }
    Raise(kT2);
    EXPECT_EQ(std::u16string(GetGlobalString(app_, 1)), u"");
    EXPECT_EQ(std::u16string(GetGlobalString(app_, 2)), u"keep");
    // The seed keeps the low 16 bits of 65536 + 99.
    EXPECT_EQ(rh_->randomSeed, 99);
}

// A computed global number of the lowest integer (what a double out of range
// converts to) names no global value: the actions store nothing, the
// expressions and conditions read the value of no number.
TEST_F(SystemRoutinesTest, TheLowestIntegerNamesNoGlobal) {
    // Written as a subtraction because 2147483648 does not fit a 32-bit integer literal. Computed
    // numbers count from 1, and taking 1 from this one has no 32-bit result, so it needs care
    // before the step to a position.
    const std::string lowest = "(-2147483647) - 1";
    const auto computed = [&](int16_t code) { return Param(code, quillwriters::InfixExpression(lowest)); };
    // Puts the call together from raw tokens so that more can follow it. The tail shows that
    // evaluation goes on correctly after the argument.
    const auto read = [&](int16_t number, const Bytes& tail) {
        Bytes tokens = quillwriters::Token(-1, number);
        const Bytes argument = quillwriters::InfixTokens(lowest);
        tokens.insert(tokens.end(), argument.begin(), argument.end());
        const Bytes close = quillwriters::CloseToken();
        tokens.insert(tokens.end(), close.begin(), close.end());
        tokens.insert(tokens.end(), tail.begin(), tail.end());
        return Sys(kLogAction, {Param(22, quillwriters::ExpressionData(std::vector<Bytes>{tokens}))});
    };
    std::vector<EventItemFields> actions = {Sys(3, {computed(52), Expression("5")}), Sys(4, {computed(52), Expression("5")}),
                                            Sys(5, {computed(52), Expression("5")}), Sys(19, {computed(59), Expression("\"s\"")})};
    // The even numbers are the forms that take a computed global number, for integers and doubles
    // alike.
    for (int16_t n : {28, 30, 32, 34, 36, 38}) actions.push_back(Sys(n, {computed(52), Expression("1")}));
    Bytes plusOne = quillwriters::OperatorToken(2);
    const Bytes one = quillwriters::IntegerToken(1);
    plusOne.insert(plusOne.end(), one.begin(), one.end());
    Bytes plusText = quillwriters::OperatorToken(2);
    const Bytes text = quillwriters::StringToken(u"x", true);
    plusText.insert(plusText.end(), text.begin(), text.end());
    actions.push_back(read(2, plusOne));
    actions.push_back(read(49, plusText));
    StartEvents({Event({Sys(kT1)}, actions), Event({Sys(kT2), Sys(-8, {computed(52), Comparison(0, "0")})}, {LogOf("\"v\"")}),
                 Event({Sys(kT2), Sys(-20, {computed(59), Comparison(0, "\"\"")})}, {LogOf("\"s\"")})});
    if (HasFatalFailure()) return;
    // The value reads as 0 and the string as "", so the tails give 0 + 1 and "" + "x".
    EXPECT_EQ(Raise(kT1), "1 x");
    EXPECT_EQ(Raise(kT2), "v s");
    EXPECT_EQ(Global(0)->type, kValueInteger);
    // The first value is untouched, so none of the ten storing actions fell back to position 0.
    EXPECT_EQ(Global(0)->integer, 0);
}

// An appended string outlives the frame pass's temporary strings; the value
// owns it until it is replaced or the application closes.
TEST_F(SystemRoutinesTest, AppendedStringOutlivesThePass) {
    // The joined strings are temporaries of the expressions. The second event reads value 0 while
    // appending to it, so its old text must be copied before that storage is released.
    StartEvents({Event({Sys(kT1)}, {Sys(3, {Param(50, U16s({0})), Expression("\"ab\" + \"c\"")}),
                                     Sys(5, {Param(50, U16s({0})), Expression("\"d\" + \"e\"")})}),
                 Event({Sys(kT2)}, {Sys(5, {Param(50, U16s({0})), Expression("global(0)")}),
                                    Sys(3, {Param(50, U16s({1})), Expression("global(0)")})})});
    if (HasFatalFailure()) return;
    Raise(kT1);
    // Frees the expressions' temporary strings; a value that still pointed at one of them would
    // now refer to freed memory.
    FreeTempStrings();
    ASSERT_EQ(Global(0)->type, kValuePointer);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Global(0)->pointer)), u"abcde");
    // A value appended to itself, and copied into another.
    Raise(kT2);
    FreeTempStrings();
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Global(0)->pointer)), u"abcdeabcde");
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Global(1)->pointer)), u"abcdeabcde");
    // Each value owns a string of its own, so replacing one later cannot leave the other pointing
    // at freed text.
    EXPECT_NE(Global(0)->pointer, Global(1)->pointer);
}

// A sub-application that shares its parent's globals sets the parent's.
TEST_F(SystemRoutinesTest, ChildSharesItsParentsGlobals) {
    StartEvents({Event({Sys(kT1)}, {Sys(3, {Param(50, U16s({0})), Expression("\"shared\"")}),
                                    Sys(27, {Param(50, U16s({1})), Expression("4")}),
                                    Sys(19, {Param(50, U16s({0})), Expression("\"text\"")})})});
    if (HasFatalFailure()) return;
    // A zeroed record with only the parent and the two sharing marks set, so it has no globals of
    // its own to store into.
    ApplicationRecord child{};
    child.parent = app_;
    child.sharesValues = 1;
    child.sharesStrings = 1;
    // Actions find their globals through the current application. The child is on this test's
    // stack, so the fixture's application has to be put back right after the raise.
    Services().currentApplication = &child;
    Raise(kT1);
    Services().currentApplication = app_;
    // Still null: the actions went to the parent without creating a table for the child.
    EXPECT_EQ(child.globalValues, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Global(0)->pointer)), u"shared");
    EXPECT_EQ(Global(1)->integer, 4);
    EXPECT_EQ(std::u16string(GetGlobalString(app_, 0)), u"text");
}

} // namespace

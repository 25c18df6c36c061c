// Per-object loops in a frame started the real way (pick_fixture.h): three
// X objects (slots 0 to 2), two Y (3, 4), both in qualifier 1. Events are
// raised by spare system conditions; the loops' events log the objects they
// select and what expression 34 answers.
#include <string>
#include <vector>

#include "quillrun/events/object_loops.h"
#include "quillrun/events/system_routines.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using namespace picktest;
using quillwriters::EventParameterFields;

constexpr int16_t kT1 = -14, kT2 = -15, kT3 = -17, kT4 = -18, kT5 = -19, kT6 = -21, kT7 = -22;
constexpr int16_t kLogAction = 8;
constexpr int16_t kForEach = 76, kForEachTwo = 77, kOnLoop = -41, kLoopIndex = 34;

void LogValue(EventItem action) {
    if (action.parameterCount() == 0) return;
    const ValueRecord* v = EvaluateParameterValue(action.firstParameter().at);
    if (v->type == kValuePointer) {
        const char16_t* s = GetValueString(v);
        Log().push_back(std::string(s, s + std::char_traits<char16_t>::length(s)));
    } else {
        Log().push_back(std::to_string(ValueToInt(v)));
    }
}

EventItemFields Sys(int16_t number, std::vector<EventParameterFields> parameters = {}) {
    EventItemFields i = SystemItem(number);
    i.parameters = std::move(parameters);
    return i;
}
EventItemFields Tag(const std::string& text) { return Sys(kLogAction, {Expression("\"" + text + "\"")}); }
// Expression 34 of the object info (or qualifier).
EventItemFields IndexOf(uint16_t list) {
    const Bytes tokens[] = {quillwriters::ObjectToken(kActive, kLoopIndex, list)};
    return Sys(kLogAction, {Param(22, quillwriters::ExpressionData(tokens))});
}
EventItemFields ObjectItem(uint16_t list, int16_t number, std::vector<EventParameterFields> parameters) {
    EventItemFields i;
    i.type = kActive;
    i.number = number;
    i.objectInfo = list;
    i.parameters = std::move(parameters);
    return i;
}
EventItemFields ForEach(uint16_t list, const std::string& name) {
    return ObjectItem(list, kForEach, {Expression("\"" + name + "\"")});
}
EventItemFields OnLoop(uint16_t list, const std::string& name) {
    return ObjectItem(list, kOnLoop, {Expression("\"" + name + "\"")});
}
EventGroupFields Event(std::vector<EventItemFields> conditions, std::vector<EventItemFields> actions) {
    EventGroupFields g;
    g.conditions = std::move(conditions);
    g.actions = std::move(actions);
    return g;
}

class ObjectLoopsTest : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        InstallSystemRoutines();
        for (int16_t n : {kT1, kT2, kT3, kT4, kT5, kT6, kT7}) SetRoutine(kSystem, n, ScriptedCondition, ScriptedCondition);
        SetRoutine(kSystem, kLogAction, LogValue);
        ObjectLoopAllocationFailure() = 0;
    }
    void TearDown() override {
        ObjectLoopAllocationFailure() = 0;
        PickTest::TearDown();
    }
    void ExpectIdle() {
        EXPECT_EQ(rh_->objectLoops, nullptr);
        EXPECT_EQ(rh_->currentObjectLoop, nullptr);
        EXPECT_EQ(rh_->pairedObjectLoop, nullptr);
        EXPECT_EQ(rh_->completionRoutine, nullptr);
    }
};

TEST_F(ObjectLoopsTest, OneLoopOverTheSelection) {
    Start({Event({Sys(kT1)}, {ForEach(kX, "a")}), Event({OnLoop(kX, "A")}, {Probe(kX), IndexOf(kX)})});
    if (HasFatalFailure()) return;
    EXPECT_EQ(Raise(kT1), "2 0 1 1 0 2");
    ExpectIdle();
    // Outside a loop the polled condition is false and 34 answers 0.
    rh_->currentGroup = nullptr;
    EXPECT_EQ(InEvent([&] { return DispatchPolledCondition(Held(kActive, kOnLoop, {Expression("\"a\"")})); }), false);
    // A record that cannot be made collects nothing: the first object is
    // left out, the others run.
    for (int failing : {1, 2, 3}) {
        ObjectLoopAllocationFailure() = failing;
        EXPECT_EQ(Raise(kT1), "1 0 0 1") << failing;
        ExpectIdle();
    }
}

// Two loops of one name on two object infos run as a pair: while X's runs,
// Y's index follows it modulo Y's count and the polled condition selects
// that Y; then Y's runs.
TEST_F(ObjectLoopsTest, PairedLoops) {
    Start({Event({Sys(kT1)}, {ForEach(kX, "p"), ForEach(kY, "P")}),
           Event({OnLoop(kX, "p"), OnLoop(kY, "p")}, {Probe(kX), Probe(kY), IndexOf(kX), IndexOf(kY)}),
           Event({OnLoop(kY, "p")}, {Tag("y"), Probe(kY), IndexOf(kY), IndexOf(kX)})});
    if (HasFatalFailure()) return;
    EXPECT_EQ(Raise(kT1), "2 4 0 0 1 3 1 1 0 4 2 0 y 4 0 0 y 3 1 1");
    ExpectIdle();
}

// Another case of the name is the same loop, and an object collected twice
// runs twice; loops of two names run in the order of their first objects.
TEST_F(ObjectLoopsTest, NamesTwiceAndOrder) {
    Start({Event({Sys(kT1)}, {ForEach(kX, "B"), ForEach(kX, "b")}), Event({OnLoop(kX, "b")}, {Probe(kX), IndexOf(kX)}),
           Event({Sys(kT2)}, {ForEach(kY, "one"), ForEach(kY, "two")}), Event({OnLoop(kY, "one")}, {Tag("o"), Probe(kY)}),
           Event({OnLoop(kY, "two")}, {Tag("t"), Probe(kY)})});
    if (HasFatalFailure()) return;
    EXPECT_EQ(Raise(kT1), "2 0 2 1 1 2 1 3 0 4 0 5");
    EXPECT_EQ(Raise(kT2), "o 4 o 3 t 4 t 3");
    ExpectIdle();
}

// A loop started inside a loop's events runs whole within one outer step;
// the outer index is answered again afterwards.
TEST_F(ObjectLoopsTest, NestedLoop) {
    Start({Event({Sys(kT1)}, {ForEach(kX, "outer")}),
           Event({OnLoop(kX, "outer")}, {Tag("o"), IndexOf(kX), ForEach(kY, "inner")}),
           Event({OnLoop(kY, "inner")}, {Tag("i"), IndexOf(kY)}),
           Event({OnLoop(kX, "outer")}, {Tag("after"), IndexOf(kX)})});
    if (HasFatalFailure()) return;
    EXPECT_EQ(Raise(kT1), "o 0 i 0 i 1 after 0 o 1 i 0 i 1 after 1 o 2 i 0 i 1 after 2");
    ExpectIdle();
}

// The running loop's own name collected from inside it: the record grows
// (past its first ten slots) while it runs, and the new objects run too.
TEST_F(ObjectLoopsTest, RunningLoopCollectsIntoItself) {
    Start({Event({Sys(kT1)}, {Sys(27, {Param(50, {0, 0}), Expression("0")}), ForEach(kX, "self")}),
           Event({OnLoop(kX, "self")}, {IndexOf(kX)}),
           Event({OnLoop(kX, "self"), Sys(-31, {Param(50, {0, 0}), Expression("8")})},
                 {Sys(5, {Param(50, {0, 0}), Expression("1")}), ForEach(kX, "self")})});
    if (HasFatalFailure()) return;
    EXPECT_EQ(Raise(kT1), "0 1 2 3 4 5 6 7 8 9 10");
    ExpectIdle();
}

// A loop over a qualifier: expression 34 on the qualifier answers its index;
// action 77 adds the object parameter's object to a loop of its own.
TEST_F(ObjectLoopsTest, QualifierAndTwoTypes) {
    Start({Event({Sys(kT1)}, {ForEach(kQ, "q")}), Event({OnLoop(kQ, "q")}, {Probe(kQ), IndexOf(kQ)}),
           Event({Sys(kT2)}, {ObjectItem(kX, kForEachTwo, {Param(1, quillwriters::ObjectParameterData(kY, kActive)),
                                                          Expression("\"two\"")})}),
           Event({OnLoop(kX, "two")}, {Tag("x"), Probe(kX)}), Event({OnLoop(kY, "two")}, {Tag("y"), Probe(kY)})});
    if (HasFatalFailure()) return;
    const std::string q = Raise(kT1);
    EXPECT_EQ(q.size(), std::string("2 0 1 1 0 2 4 3 3 4").size()) << q;
    for (int i = 0; i < 5; ++i) EXPECT_NE(q.find(" " + std::to_string(i)), std::string::npos) << q;
    EXPECT_EQ(Raise(kT2), "x 2 x 1 x 0 y 4 y 3 y 4");
    ExpectIdle();
}

} // namespace

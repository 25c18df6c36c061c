// Event lists through the real frame start: a file application whose first
// frame holds an event program, run tick by tick on the virtual clock, with
// probes in the routine tables.
#include <string>
#include <vector>

#include "quillrun/app/data/event_tables.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/events.h"
#include "quillrun/events/routines.h"
#include "tests/run/run/run_fixture.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::EventGroupFields;
using quillwriters::EventItemFields;

constexpr uint8_t kPolled = 0x20;
constexpr int16_t kSystem = -1;
constexpr int16_t kFrame = -3;
constexpr int16_t kTimer = -4;

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// What the scripted condition answers, by tick.
std::vector<int32_t>& TrueTicks() {
    static std::vector<int32_t> ticks;
    return ticks;
}
int32_t repeatsLeft = 0;

int16_t Tag(const EventItem& item) { return static_cast<int16_t>(LoadLE16(item.firstParameter().data())); }

bool ProbeTrue(EventItem, ObjectRecord*) { return true; }
bool ProbeFalse(EventItem, ObjectRecord*) { return false; }
bool ProbeScripted(EventItem, ObjectRecord*) {
    const int32_t tick = CurrentRunHeader()->tickCounter;
    for (int32_t t : TrueTicks())
        if (t == tick) return true;
    return false;
}
// Logs its tag (and the repeat pass).
void ProbeLog(EventItem item) {
    Log().push_back(std::to_string(Tag(item)) + "." + std::to_string(CurrentRunHeader()->loopCounter));
}
// Logs, and asks to run again while repeatsLeft lasts (-1: always).
void ProbeRepeat(EventItem item) {
    ProbeLog(item);
    if (repeatsLeft == 0) return;
    if (repeatsLeft > 0) --repeatsLeft;
    item.setFlags(item.flags() | kItemRepeat);
    CurrentRunHeader()->repeatCount += 1;
}
// Logs and finds no object.
void ProbeNoObject(EventItem item) {
    ProbeLog(item);
    item.setFlags(item.flags() | kItemNoObject);
}
// Logs, then raises system condition -5 (nested).
void ProbeRaise(EventItem item) {
    ProbeLog(item);
    RaiseSystemEvent(0xFFFBFFFFu);
}
// A condition that raises system condition -5 (nested) and holds.
bool ProbeRaisingCondition(EventItem, ObjectRecord*) {
    RaiseSystemEvent(0xFFFBFFFFu);
    return true;
}
void Completion() { Log().push_back("done"); }
// Logs whether the actions' loop is on (what expressions and extension
// parameters go by).
void ProbeActionLoop(EventItem) { Log().push_back("loop " + std::to_string(CurrentRunHeader()->actionLoop)); }
void ProbeCompletion(EventItem item) {
    ProbeLog(item);
    CurrentRunHeader()->completionRoutine = Completion;
}

EventItemFields Item(int16_t type, int16_t number, int16_t tag = 0, uint8_t flags = 0) {
    EventItemFields i;
    i.type = type;
    i.number = number;
    i.flags = flags;
    Bytes d(2);
    StoreLE16(d.data(), static_cast<uint16_t>(tag));
    i.parameters = {{3, d}};
    return i;
}
EventItemFields Every(int32_t ms) {
    EventItemFields i;
    i.type = kSystem;
    i.number = -4;
    i.flags = kPolled;
    Bytes d(4);
    StoreLE32(d.data(), static_cast<uint32_t>(ms));
    i.parameters = {{2, d}};
    return i;
}
EventGroupFields Group(std::vector<EventItemFields> conditions, std::vector<EventItemFields> actions, uint16_t flags = 0) {
    EventGroupFields g;
    int16_t id = 1;
    for (auto& c : conditions) c.identifier = id++;
    g.conditions = std::move(conditions);
    g.actions = std::move(actions);
    g.flags = flags;
    return g;
}

class EventListsTest : public runtest::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        Log().clear();
        TrueTicks().clear();
        repeatsLeft = 0;
        InstallEvents();
        SetRoutine(kSystem, -1, ProbeTrue, ProbeTrue);
        SetRoutine(kSystem, -2, ProbeFalse, ProbeFalse);
        SetRoutine(kSystem, -3, ProbeScripted, ProbeScripted);
        SetRoutine(kSystem, -5, ProbeTrue, ProbeTrue);
        SetRoutine(kSystem, -6, ProbeTrue, ProbeTrue);
        SetRoutine(kSystem, -7, ProbeRaisingCondition, ProbeRaisingCondition);
        SetRoutine(kFrame, -1, ProbeTrue, ProbeTrue);
        for (int16_t n : {-1, -2, -3}) SetRoutine(kTimer, n, ProbeTrue, ProbeTrue);
        SetRoutine(kSystem, 0, ProbeLog);
        SetRoutine(kSystem, 1, ProbeRepeat);
        SetRoutine(kSystem, 2, ProbeRaise);
        SetRoutine(kSystem, 3, ProbeCompletion);
        SetRoutine(kSystem, 4, ProbeNoObject);
        SetRoutine(kSystem, 5, ProbeActionLoop);
    }
    void TearDown() override {
        if (started_) EndApplicationRun(app_);
        ClearRoutines();
        RunTest::TearDown();
    }

    // Starts the application whose first frame holds the groups: its first
    // tick has run.
    void Start(const std::vector<EventGroupFields>& groups) {
        quillwriters::EventHeaderFields header;
        for (int t = 0; t < 7; ++t) header.conditionCounts[static_cast<size_t>(t)] = 40;
        const Bytes block = quillwriters::EventProgramBlock(header, groups);
        UseFileApplication([block](int i, quillwriters::FrameWriter& f) {
            f.Header({64, 48, 0, 0});
            if (i == 0) f.EventProgram(block);
        });
        ASSERT_EQ(StartApplicationRun(app_), 1);
        started_ = true;
        ASSERT_EQ(StepApplication(app_, 0), 1);
        ASSERT_NE(CurrentRunHeader(), nullptr);
    }
    // Runs n more ticks.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(StepApplication(app_, 0), 1);
    }
    EventGroup GroupAt(int g) {
        EventGroup group{static_cast<uint8_t*>(CurrentRunHeader()->eventProgram)};
        for (int i = 0; i < g; ++i) group = group.next();
        return group;
    }
    bool started_ = false;
};

// Plain groups of the main list: all true, the second condition false, an
// inactive group; and the passes of one tick in their order.
TEST_F(EventListsTest, TheGroupsOfATickInTheirOrder) {
    Start({Group({Item(kSystem, -1, 0, kPolled)}, {Item(kSystem, 0, 1)}),
           Group({Item(kSystem, -1, 0, kPolled), Item(kSystem, -2)}, {Item(kSystem, 0, 2)}),
           Group({Item(kSystem, -1, 0, kPolled)}, {Item(kSystem, 0, 3)}),
           Group({Item(kTimer, -1)}, {Item(kSystem, 0, 41)}),
           Group({Item(kTimer, -2)}, {Item(kSystem, 0, 42)}),
           Group({Item(kTimer, -3)}, {Item(kSystem, 0, 43)}),
           Group({Item(kFrame, -1)}, {Item(kSystem, 0, 5)})});
    EXPECT_EQ(Log(), (std::vector<std::string>{"43.0", "5.0", "42.0", "41.0", "1.0", "3.0"}));
    GroupAt(2).setFlags(GroupAt(2).flags() | 0x4000);
    Log().clear();
    Ticks(1);
    // The start of the frame ran once.
    EXPECT_EQ(Log(), (std::vector<std::string>{"43.0", "42.0", "41.0", "1.0"}));
}

// Before a fade-in the start-of-frame list runs alone; after it (the tables
// built again) it runs once more, holding back the actions that found their
// objects.
TEST_F(EventListsTest, TheStartOfFrameRunsAgainAfterTheFadeIn) {
    Start({Group({Item(kTimer, -1)}, {Item(kSystem, 0, 41)}),
           Group({Item(kFrame, -1)}, {Item(kSystem, 0, 5), Item(kSystem, 4, 6)})});
    RunHeader* rh = CurrentRunHeader();
    ASSERT_EQ(PrepareFrameEvents(), 0);
    Log().clear();
    rh->runFlags |= kRunFirstPassBeforeFade;
    EvaluateFrameTimerEvents();
    EXPECT_EQ(Log(), (std::vector<std::string>{"5.0", "6.0"}));
    Log().clear();
    rh->runFlags &= static_cast<uint16_t>(~kRunFirstPassBeforeFade);
    ASSERT_EQ(PrepareFrameEvents(), 0);
    EvaluateFrameTimerEvents();
    EXPECT_EQ(Log(), (std::vector<std::string>{"6.0", "41.0"}));
    EXPECT_EQ(rh->startOfFrameRerun, 0);
    // No action stays held back.
    EventItem action = GroupAt(1).firstItem();
    action = EventItem{action.at + action.size(), false};
    EXPECT_EQ(action.flags() & kItemHeldBack, 0);
}

// Once while true: true on ticks 10, 11, 12 runs on 10; false on 13, true on
// 14 runs again; raised twice in one tick it runs once.
TEST_F(EventListsTest, OnceWhileTrue) {
    TrueTicks() = {10, 11, 12, 14};
    Start({Group({Item(kSystem, -3, 0, kPolled)}, {Item(kSystem, 0, 1)}),
           Group({Item(kSystem, -5)}, {Item(kSystem, 0, 2)})});
    for (int g : {0, 1}) {
        GroupAt(g).setFlags(GroupAt(g).flags() | kGroupOnceWhileTrue);
        StoreLE32(GroupAt(g).at + 8, static_cast<uint32_t>(-2));
    }
    std::vector<int32_t> ran;
    for (int tick = 2; tick <= 16; ++tick) {
        Log().clear();
        Ticks(1);
        if (!Log().empty()) ran.push_back(CurrentRunHeader()->tickCounter);
    }
    EXPECT_EQ(ran, (std::vector<int32_t>{10, 14}));
    Log().clear();
    RaiseSystemEvent(0xFFFBFFFFu);
    RaiseSystemEvent(0xFFFBFFFFu);
    EXPECT_EQ(Log(), std::vector<std::string>{"2.0"});
}

// Every 500 ms on the virtual clock (50 ticks a second): at once, then each
// 500 ms of frame clock; the condition sets word A to the hundredths.
TEST_F(EventListsTest, EveryRunsAtOnceAndThenAtItsInterval) {
    Start({Group({Every(500)}, {Item(kSystem, 0, 1)})});
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(GroupAt(0).at + 8)), 50);
    EXPECT_TRUE(GroupAt(0).flags() & kGroupEvery);
    std::vector<uint32_t> clocks = {CurrentRunHeader()->frameClock};
    for (int i = 0; i < 60; ++i) {
        Log().clear();
        Ticks(1);
        if (!Log().empty()) clocks.push_back(CurrentRunHeader()->frameClock);
    }
    ASSERT_EQ(clocks.size(), 3u);
    EXPECT_GE(clocks[1] / 10, clocks[0] / 10 + 50);
    EXPECT_LT(clocks[1] - clocks[0], 520u);
    EXPECT_GE(clocks[2] / 10, clocks[1] / 10 + 50);
}

TEST_F(EventListsTest, RepeatedNTimes) {
    Start({Group({Item(kSystem, -1, 0, kPolled)}, {Item(kSystem, 0, 1)})});
    GroupAt(0).setFlags(GroupAt(0).flags() | kGroupRepeat);
    StoreLE32(GroupAt(0).at + 12, 3);
    Log().clear();
    Ticks(5);
    EXPECT_EQ(Log().size(), 3u);
}

// Repeat passes run only the actions that asked for another object; the
// completion routine runs once after them.
TEST_F(EventListsTest, RepeatPassesAndTheCompletionRoutine) {
    Start({Group({Item(kSystem, -3, 0, kPolled)}, {Item(kSystem, 1, 1), Item(kSystem, 0, 2), Item(kSystem, 3, 3)})});
    TrueTicks() = {2};
    repeatsLeft = 2;
    Log().clear();
    Ticks(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"1.0", "2.0", "3.0", "1.1", "1.2", "done"}));
    EXPECT_EQ(CurrentRunHeader()->completionRoutine, nullptr);
}

// A raise from an action runs its list at once on the same state: the
// nested group's actions reset the repeat count (the outer action asked for
// another pass in vain) and run the completion routine the outer installed.
TEST_F(EventListsTest, ANestedRaiseSharesTheEngineState) {
    Start({Group({Item(kSystem, -3, 0, kPolled)}, {Item(kSystem, 1, 1), Item(kSystem, 3, 3), Item(kSystem, 2, 4), Item(kSystem, 0, 2)}),
           Group({Item(kSystem, -5)}, {Item(kSystem, 0, 9)})});
    TrueTicks() = {2};
    repeatsLeft = 1;
    Log().clear();
    Ticks(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"1.0", "3.0", "4.0", "9.0", "done", "2.0"}));
}

// A condition that raises an event leaves its own group to run its own
// actions: a used-up restriction of the nested group stops nothing outside
// it, and the nested group's larger action count is not walked over the
// raising group's items (the last of the program).
TEST_F(EventListsTest, ARaiseInAConditionLeavesItsGroupItsOwnActions) {
    Start({Group({Item(kSystem, -5)}, {Item(kSystem, 0, 2), Item(kSystem, 0, 3), Item(kSystem, 0, 4)}),
           Group({Item(kSystem, -6), Item(kSystem, -7)}, {Item(kSystem, 0, 1)})});
    Log().clear();
    RaiseSystemEvent(0xFFFAFFFFu);
    EXPECT_EQ(Log(), (std::vector<std::string>{"2.0", "3.0", "4.0", "1.0"}));
    // The nested group run N times, used up; and once while true, already run
    // in this tick.
    for (uint16_t restriction : {kGroupRepeat, kGroupOnceWhileTrue}) {
        GroupAt(0).setFlags(static_cast<uint16_t>((GroupAt(0).flags() & ~(kGroupRepeat | kGroupOnceWhileTrue)) | restriction));
        StoreLE32(GroupAt(0).at + 8, static_cast<uint32_t>(CurrentRunHeader()->tickCounter));
        StoreLE32(GroupAt(0).at + 12, 0);
        Log().clear();
        RaiseSystemEvent(0xFFFAFFFFu);
        EXPECT_EQ(Log(), std::vector<std::string>{"1.0"}) << restriction;
    }
}

// The actions after one that raised an event still run in their loop.
TEST_F(EventListsTest, ARaiseFromAnActionLeavesTheActionsLoopOn) {
    Start({Group({Item(kSystem, -6)}, {Item(kSystem, 5), Item(kSystem, 2, 1), Item(kSystem, 5)}),
           Group({Item(kSystem, -5)}, {Item(kSystem, 0, 9)})});
    Log().clear();
    RaiseSystemEvent(0xFFFAFFFFu);
    EXPECT_EQ(Log(), (std::vector<std::string>{"loop 1", "1.0", "9.0", "loop 1"}));
    EXPECT_EQ(CurrentRunHeader()->actionLoop, 0);
}

// Actions that ask to run again each pass stop after the object list's
// capacity and one more pass.
TEST_F(EventListsTest, RepeatPassesAreBounded) {
    Start({Group({Item(kSystem, -3, 0, kPolled)}, {Item(kSystem, 1, 1)})});
    TrueTicks() = {2};
    repeatsLeft = -1;
    Log().clear();
    Ticks(1);
    EXPECT_EQ(static_cast<int32_t>(Log().size()), CurrentRunHeader()->objectCapacity + 2);
    EXPECT_EQ(CurrentRunHeader()->actionLoop, 0);
}

} // namespace

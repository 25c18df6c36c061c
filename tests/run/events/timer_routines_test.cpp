// The timer object's routines and the timed events on a frame started the
// real way (pick_fixture.h), ticks run on the virtual clock: a logging action
// in system action cell 1 (an empty routine otherwise) notes the frame timer,
// and the name and index of the timed event being raised.
#include <algorithm>
#include <climits>
#include <string>

#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/timer_routines.h"
#include "quillrun/events/window_events.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using namespace picktest;

constexpr int16_t kTimer = -4;
constexpr int16_t kLogAction = 1;
constexpr int16_t kTimeCode = 2;   // a 32-bit constant

std::string NameText(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(static_cast<char>(*s));
    return out;
}

void LogAction(EventItem) {
    RunHeader* rh = CurrentRunHeader();
    std::string entry = std::to_string(rh->frameClock);
    if (rh->timedEventName) entry += ":" + NameText(rh->timedEventName) + "#" + std::to_string(rh->timedEventIndex);
    Log().push_back(entry);
}

Bytes Longs(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return b;
}
quillwriters::EventParameterFields Time(int32_t ms) { return Param(kTimeCode, Longs({ms})); }

// flags 0x20 files a group's first condition in the list polled every tick.
EventItemFields TimerItem(int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {},
                          uint8_t flags = 0) {
    EventItemFields i;
    i.type = kTimer;
    i.number = number;
    i.flags = flags;
    i.parameters = std::move(parameters);
    return i;
}
EventItemFields LogItem() { return SystemItem(kLogAction); }

EventGroupFields Group(std::vector<EventItemFields> conditions, std::vector<EventItemFields> actions) {
    EventGroupFields g;
    g.conditions = std::move(conditions);
    g.actions = std::move(actions);
    return g;
}

class TimerRoutinesTest : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        SetRoutine(kSystem, kLogAction, LogAction);
    }
    void StartTimer(std::vector<EventGroupFields> groups) {
        Start(std::move(groups));
        if (HasFatalFailure()) return;
        Log().clear();
        // The first pass of a frame runs its start-of-frame events only; the
        // timer then starts from 0 (set timer).
        Tick(0);
        DispatchAction(Held(kTimer, 0, {Time(0)}, false));
        Log().clear();
    }
    // One tick `ms` after the previous one (at least the frame's period, 20
    // ms, so that the tick runs); answers what was logged in it.
    std::string Tick(uint32_t ms) {
        Log().clear();
        clock_.Advance(ms);
        RunTick();
        return Joined(Log());
    }
    std::string Ticks(int n, uint32_t ms) {
        std::string all;
        for (int i = 0; i < n; ++i) {
            const std::string t = Tick(ms);
            all += (i ? "|" : "") + t;
        }
        return all;
    }
    // An expression parameter of the timer's expression alone (kept alive here).
    uint8_t* TimerExpression(int16_t number) {
        const Bytes tokens[] = {quillwriters::Token(kTimer, number)};
        const Bytes data = quillwriters::ExpressionData(tokens);
        Bytes record(4);
        StoreLE16(record.data(), static_cast<uint16_t>(4 + data.size()));
        StoreLE16(record.data() + 2, 22);
        record.insert(record.end(), data.begin(), data.end());
        held_.push_back(record);
        return held_.back().data();
    }
    // The group's items held apart, for direct calls.
    EventItem HeldTimer(int16_t number, std::vector<quillwriters::EventParameterFields> parameters, bool condition = true) {
        return Held(kTimer, number, std::move(parameters), condition);
    }
};

// Timer equals fires once when the timer passes its time, even between
// ticks; after set timer 0 it fires again at its time, and set timer past it
// leaves it fired.
TEST_F(TimerRoutinesTest, TimerEqualsFiresOnceAndSetTimerRearmsLaterTimesOnly) {
    StartTimer({Group({TimerItem(-3, {Time(1000)})}, {LogItem()})});
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t start = rh_->frameClock;
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(Ticks(3, 300), "||");
    EXPECT_EQ(Tick(300), "1200");
    EXPECT_EQ(Ticks(2, 300), "|");
    // Set timer 0: the condition's time lies after it, so it fires again.
    EventItem set = HeldTimer(0, {Time(0)}, false);
    DispatchAction(set);
    EXPECT_EQ(rh_->frameClock, 0u);
    EXPECT_EQ(Ticks(4, 250), "|||1000");
    // Set timer 5000: past its time, it stays fired.
    EventItem later = HeldTimer(0, {Time(5000)}, false);
    DispatchAction(later);
    EXPECT_EQ(Ticks(2, 100), "|");
    EXPECT_EQ(rh_->frameClock, 5200u);
    // The polled form is false.
    EXPECT_FALSE(DispatchPolledCondition(HeldTimer(-3, {Time(0)})));
}

// Set timer in a tick that runs late in its period: the tick reads the time
// set and the next ticks whole periods (20 ms) after it, as the ticks before
// read from where their periods began.
TEST_F(TimerRoutinesTest, SetTimerInALateTickGoesOnInWholePeriods) {
    StartTimer({ScriptGroup()});
    ASSERT_FALSE(HasFatalFailure());
    Tick(20);
    const uint32_t before = rh_->frameClock;
    Tick(20 + 13); // 13 ms into its period
    EXPECT_EQ(rh_->frameClock, before + 20);
    DispatchAction(HeldTimer(0, {Time(1000)}, false));
    EXPECT_EQ(rh_->frameClock, 1000u);
    Tick(7); // as the next period begins
    EXPECT_EQ(rh_->frameClock, 1020u);
    Tick(20 + 5);
    EXPECT_EQ(rh_->frameClock, 1040u);
}

// A new frame rate in a tick that runs late in its period: the elapsed count
// goes on with the current period beginning now, and the timer with it, so
// the next tick reads a period of the new rate (40 ms at 25 a second) after.
TEST_F(TimerRoutinesTest, ANewFrameRateInALateTickGoesOnInItsPeriods) {
    StartTimer({ScriptGroup()});
    ASSERT_FALSE(HasFatalFailure());
    Tick(20);
    Tick(20 + 13); // 13 ms into its period
    const uint32_t before = rh_->frameClock;
    DispatchAction(Held(-3, 16, {Expression("25")}, false));
    ASSERT_EQ(app_->header.frameRate, 25u);
    Tick(40);
    EXPECT_EQ(rh_->frameClock, before + 40);
    Tick(40 + 9);
    EXPECT_EQ(rh_->frameClock, before + 80);
}

// A frame restarted in place starts its timer-equals conditions afresh: each
// fires once more when the new timer reaches its time.
TEST_F(TimerRoutinesTest, TimerEqualsFiresAgainAfterARestart) {
    StartTimer({Group({TimerItem(-3, {Time(100)})}, {LogItem()})});
    ASSERT_FALSE(HasFatalFailure());
    // The ticks of ten in which the condition fired.
    const auto firings = [&] {
        std::string ticks;
        for (int i = 0; i < 10; ++i) ticks += Tick(20).empty() ? "." : "f";
        return ticks;
    };
    EXPECT_EQ(firings(), "....f.....");
    rh_->endCode = kEndRestartFrame;
    clock_.Advance(20);
    ASSERT_EQ(StepApplication(app_, 0), 1);
    ASSERT_NE(CurrentRunHeader(), nullptr);
    rh_ = CurrentRunHeader();
    EXPECT_EQ(rh_->endCode, 0);
    const std::string after = firings();
    EXPECT_EQ(std::count(after.begin(), after.end(), 'f'), 1) << after;
}

// The comparisons, inactivity and the expressions of the timer.
TEST_F(TimerRoutinesTest, ComparisonsInactivityAndExpressions) {
    StartTimer({ScriptGroup()});
    ASSERT_FALSE(HasFatalFailure());
    Tick(1500);
    ASSERT_EQ(rh_->frameClock, 1500u);
    struct Case {
        int16_t number;
        int32_t time;
        bool expected;
    };
    for (const Case& c : {Case{-1, 1499, true}, Case{-1, 1500, false}, Case{-2, 1500, true}, Case{-2, 1499, false},
                          Case{-1, -5, true}}) {
        SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.time));
        EXPECT_EQ(DispatchPolledCondition(HeldTimer(c.number, {Time(c.time)})), c.expected);
    }
    // An expression parameter.
    EXPECT_TRUE(DispatchPolledCondition(HeldTimer(-1, {Expression("1000 + 499")})));
    // Idle time: added every tick, reset by input.
    rh_->idleTime = 0;
    Tick(40);
    Tick(40);
    EXPECT_TRUE(DispatchPolledCondition(HeldTimer(-5, {Time(79)})));
    EXPECT_FALSE(DispatchPolledCondition(HeldTimer(-5, {Time(80)})));
    ClearKeyFlag();
    EXPECT_FALSE(DispatchPolledCondition(HeldTimer(-5, {Time(0)})));
    // Past 2^31 - 1 ms without input the idle time stays there.
    rh_->idleTime = INT_MAX - 30;
    Tick(40);
    EXPECT_EQ(rh_->idleTime, INT_MAX);
    Tick(40);
    EXPECT_EQ(rh_->idleTime, INT_MAX);
    EXPECT_TRUE(DispatchPolledCondition(HeldTimer(-5, {Time(1000)})));

    // Expressions read the timer as the conditions do, a signed number of
    // milliseconds, and its parts keep its sign.
    struct Expr {
        uint32_t timer;
        int16_t number;
        int32_t expected;
    };
    for (const Expr& e : {Expr{7200000, 3, 2}, Expr{3599999, 4, 59}, Expr{3599999, 2, 59}, Expr{1234, 1, 23},
                          Expr{1234, 0, 1234}, Expr{0x7FFFFFFFu, 3, 596}, Expr{0x7FFFFFFFu, 1, 64},
                          Expr{0xFFFFFFFFu, 0, -1}, Expr{0xFFFFFFFFu, 3, 0}, Expr{0xFFFFEC78u, 2, -5},
                          Expr{0xFFFFFB2Eu, 1, -23}, Expr{static_cast<uint32_t>(-3725000), 4, -2}}) {
        SCOPED_TRACE(std::to_string(e.timer) + " " + std::to_string(e.number));
        rh_->frameClock = e.timer;
        EXPECT_EQ(ValueToInt(EvaluateParameterValue(TimerExpression(e.number))), e.expected);
    }
    // Expression 5 outside a raise.
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(TimerExpression(5))), 0);
}

// After "set timer to -5000" the conditions read the timer as the expression
// does, -5000: "timer <= 0" holds, "timer > 1000" does not, and "timer equals
// 1000" waits until the timer gets there; so do the times of timed events.
TEST_F(TimerRoutinesTest, ANegativeTimerReadsTheSameToConditionsAndExpressions) {
    StartTimer({Group({TimerItem(-3, {Time(1000)})}, {LogItem()}), ScriptGroup()});
    ASSERT_FALSE(HasFatalFailure());
    Tick(20);
    DispatchAction(HeldTimer(0, {Time(-5000)}, false));
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(TimerExpression(0))), -5000);
    struct Case {
        int16_t number;
        int32_t time;
        bool expected;
    };
    for (const Case& c : {Case{-2, 0, true}, Case{-2, -5000, true}, Case{-2, -5001, false}, Case{-1, 1000, false},
                          Case{-1, -5001, true}, Case{-1, -5000, false}}) {
        SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.time));
        EXPECT_EQ(DispatchPolledCondition(HeldTimer(c.number, {Time(c.time)})), c.expected);
    }
    EXPECT_FALSE(DispatchPolledCondition(HeldTimer(-7, {Time(0), Param(kTimeCode, Longs({0}))})));
    // Timer equals 1000 fires once, 6000 ms on.
    std::string firings;
    for (int i = 0; i < 32; ++i) firings += Tick(200).empty() ? "." : "f";
    EXPECT_EQ(firings, std::string(29, '.') + "f..") << firings;
}

// Every (first form) counts down by the tick and carries its overshoot;
// every (second form) arms first, then keeps its overshoot too.
TEST_F(TimerRoutinesTest, EveryFormsCarryTheirOvershoot) {
    StartTimer({ScriptGroup()});
    ASSERT_FALSE(HasFatalFailure());
    EventItem every = HeldTimer(-4, {Param(kTimeCode, Longs({100, 100}))});
    std::string seen;
    for (int i = 0; i < 10; ++i) {
        rh_->tickDelta = 30;
        seen += DispatchPolledCondition(every) ? "T" : "F";
    }
    // 70, 40, 10, -20 (true, 80), 50, 20, -10 (true, 90), 60, 30, 0 (true, 100).
    EXPECT_EQ(seen, "FFFTFFTFFT");
    EXPECT_EQ(LoadLE32(every.firstParameter().data() + 4), 100u);

    // 100 ms with 16 ms ticks: the first evaluation arms; true in the 7th
    // following one with 12 ms over, so that the next period lasts 88 ms.
    EventItem every2 = HeldTimer(-8, {Time(100), Param(kTimeCode, Longs({0}))});
    seen.clear();
    for (int i = 0; i < 8; ++i) {
        rh_->tickDelta = 16;
        seen += DispatchPolledCondition(every2) ? "T" : "F";
    }
    EXPECT_EQ(seen, "FFFFFFFT");
    const uint8_t* state = every2.firstParameter().next().data();
    EXPECT_EQ(LoadLE32(state), static_cast<uint32_t>((100 - 12) * 2 + 1));
    // 88 ms: 5 ticks of 16 leave 8, the 6th is true.
    seen.clear();
    for (int i = 0; i < 6; ++i) {
        rh_->tickDelta = 16;
        seen += DispatchPolledCondition(every2) ? "T" : "F";
    }
    EXPECT_EQ(seen, "FFFFFT");

    // An interval of 2^31 - 1 wraps its doubled value without fault.
    EventItem huge = HeldTimer(-8, {Time(INT_MAX), Param(kTimeCode, Longs({0}))});
    rh_->tickDelta = 16;
    EXPECT_FALSE(DispatchPolledCondition(huge));
    EXPECT_EQ(LoadLE32(huge.firstParameter().next().data()), 0xFFFFFFFFu);
    EXPECT_TRUE(DispatchPolledCondition(huge));
}

// Timer reached is true only in the first tick at or after its time.
TEST_F(TimerRoutinesTest, TimerReachedOnceInARun) {
    StartTimer({Group({TimerItem(-7, {Time(100), Param(kTimeCode, Longs({0}))}, 0x20)}, {LogItem()})});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Ticks(6, 40), "||120|||");
}

// A repeated timed event with a count of 3 raises -6 three times with
// indexes 0, 1 and 2, several in one tick when the tick passed several due
// times; a one-shot fires once; names compare without case; -6 and
// expression 5 outside a raise answer false and 0.
TEST_F(TimerRoutinesTest, TimedEventsFireByTheirSchedule) {
    StartTimer({Group({TimerItem(-6, {Expression("\"Boom\"")})}, {LogItem()}),
                Group({TimerItem(-6, {Expression("\"once\"")})}, {LogItem()})});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ScheduleTimedEvent(true, rh_->frameClock + 100, 50, 3, u"BOOM"));
    ASSERT_TRUE(ScheduleTimedEvent(false, rh_->frameClock + 30, 0, 0, u"Once"));
    EXPECT_EQ(Tick(40), "40:Once#0");
    EXPECT_EQ(Tick(40), "");
    EXPECT_EQ(Tick(40), "120:BOOM#0");
    EXPECT_EQ(Tick(120), "240:BOOM#1 240:BOOM#2");
    EXPECT_EQ(rh_->timedEvents, nullptr);
    EXPECT_EQ(Tick(200), "");
    EXPECT_FALSE(DispatchPolledCondition(HeldTimer(-6, {Expression("\"boom\"")})));
    EXPECT_EQ(rh_->timedEventName, nullptr);
}

// A repeating event with a 10 ms interval fires for each due time a 40 ms
// tick passed; an interval of 0 without a count fires once a tick and never
// holds the tick; a count of 0 repeats without end.
TEST_F(TimerRoutinesTest, IntervalsOfZeroAndCatchingUp) {
    StartTimer({Group({TimerItem(-6, {Expression("\"t\"")})}, {LogItem()})});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ScheduleTimedEvent(true, rh_->frameClock, 10, 0, u"t"));
    EXPECT_EQ(Tick(20), "20:t#0");
    EXPECT_EQ(Tick(40), "60:t#1 60:t#2 60:t#3 60:t#4");
    FreeTimedEvents(rh_);
    ASSERT_TRUE(ScheduleTimedEvent(true, rh_->frameClock, 0, 0, u"t"));
    EXPECT_EQ(Ticks(3, 20), "80:t#0|100:t#1|120:t#2");
    FreeTimedEvents(rh_);
    // A negative interval reads as one that never advances: once a tick too.
    ASSERT_TRUE(ScheduleTimedEvent(true, rh_->frameClock, static_cast<uint32_t>(-10), 2, u"t"));
    EXPECT_EQ(Ticks(3, 20), "140:t#0|160:t#1|");
}

// A timed event that adds itself again with a delay of 0 (or less) from its
// own raise waits for the next tick: each tick raises it once and ends.
TEST_F(TimerRoutinesTest, AnEventAddedDuringTheWalkWaitsForTheNextTick) {
    static int raises = 0;
    raises = 0;
    SetRoutine(kSystem, kLogAction, +[](EventItem) {
        RunHeader* rh = CurrentRunHeader();
        Log().push_back(std::to_string(rh->frameClock) + ":" + NameText(rh->timedEventName));
        // Bounded so that a walk that takes the new node in the same pass ends.
        if (++raises < 50) {
            ScheduleTimedEvent(false, rh->frameClock, 0, 0, u"again");
            ScheduleTimedEvent(false, rh->frameClock - 100, 0, 0, u"again");
        }
    });
    StartTimer({Group({TimerItem(-6, {Expression("\"again\"")})}, {LogItem()})});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ScheduleTimedEvent(false, rh_->frameClock + 20, 0, 0, u"again"));
    EXPECT_EQ(Tick(20), "20:again");
    EXPECT_EQ(Tick(20), "40:again 40:again");
    EXPECT_EQ(raises, 3);
    // The done nodes are freed with each tick: four wait.
    int32_t waiting = 0;
    for (TimedEvent* node = rh_->timedEvents; node; node = node->next) ++waiting;
    EXPECT_EQ(waiting, 4);
}

// Actions 1 and 2 schedule through the event program: delays, counts and
// intervals from constants or expressions, a name that is not a string
// schedules the empty name; events not yet due are freed with the frame.
TEST_F(TimerRoutinesTest, ActionsScheduleAndTheFrameFreesWhatIsLeft) {
    StartTimer({ScriptGroup(), Group({TimerItem(-6, {Expression("\"\"")})}, {LogItem()}),
                Group({TimerItem(-6, {Expression("\"r\"")})}, {LogItem()})});
    ASSERT_FALSE(HasFatalFailure());
    EventItem once = HeldTimer(1, {Time(40), Expression("5")}, false);
    EventItem repeated =
        HeldTimer(2, {Expression("20"), Expression("2"), Time(60), Expression("\"r\"")}, false);
    InEvent([&] {
        DispatchAction(once);
        DispatchAction(repeated);
        return 0;
    });
    ASSERT_NE(rh_->timedEvents, nullptr);
    EXPECT_EQ(Tick(20), "20:r#0");
    EXPECT_EQ(Tick(20), "40:#0");
    EXPECT_EQ(Tick(40), "80:r#1");
    EXPECT_EQ(rh_->timedEvents, nullptr);
    ASSERT_TRUE(ScheduleTimedEvent(false, rh_->frameClock + 100000, 0, 0, u"later"));
    ASSERT_TRUE(ScheduleTimedEvent(true, rh_->frameClock + 100000, 5, 0, u"later"));
}

// A node that cannot be allocated schedules nothing.
TEST_F(TimerRoutinesTest, FailedAllocationSchedulesNothing) {
    StartTimer({ScriptGroup()});
    ASSERT_FALSE(HasFatalFailure());
    FailEngineAllocations(1);
    EXPECT_FALSE(ScheduleTimedEvent(false, 0, 0, 0, u"x"));
    FailEngineAllocations(0);
    EXPECT_EQ(rh_->timedEvents, nullptr);
}

} // namespace

// The state machine, the frame clock and pacing, the message pump and the
// frame pass's end codes, on the virtual clock.
#include <algorithm>
#include <filesystem>

#include "platform/window/window_constants.h"
#include "platform/window/window_queue.h"
#include "platform/window/dialogs.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/run/position_file.h"
#include "quillrun/app/pack/pack.h"
#include "tests/run/app/pack/app_test_support.h"
#include "tests/run/run/run_fixture.h"
#include "tests/run/run/transition_fixture.h"
#include "tests/run/shown_error.h"

namespace runtest {
namespace {

int Count(const std::string& call) {
    const auto& calls = SeamCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

TEST(RunPeriod, FollowsTheFrameRate) {
    const struct {
        uint32_t rate, period;
    } cases[] = {{10, 50}, {11, 45}, {49, 10}, {50, 1}, {0, 50}, {1000, 1}};
    for (const auto& c : cases) EXPECT_EQ(RunPeriod(c.rate), c.period) << c.rate;
}

// Frame n is due at the first millisecond whose elapsed count reaches n.
TEST_F(RunTest, DueTimes) {
    uint8_t lateWait[4] = {0, 0, 0, 0x10};
    const struct {
        uint32_t start, rate;
        bool late;
        int32_t frame;
        uint32_t due;
    } cases[] = {
        {1000, 60, false, 0, 1000},       {1000, 60, false, 1, 1017}, {1000, 60, false, 2, 1034},
        {1000, 60, false, 3, 1050},       {1000, 60, true, 1, 1019},  {1000, 0, false, 0, 1000},
        {1000, 0, false, 1, 2000},        {0xFFFFFFF0u, 50, false, 1, 4u},  // across the wrap
        // n × 1000 / rate as one quotient, where a period of 333.33… falls short.
        {1000, 3, false, 194, 65667},     {1000, 3, false, 195, 66000}, {1000, 3, false, 389, 130667},
        {1000, 3, false, 1, 1334},
    };
    for (const auto& c : cases) {
        app_->frameStartTime = c.start;
        app_->header.frameRate = c.rate;
        app_->options = c.late ? lateWait : nullptr;
        app_->optionsSize = c.late ? 4 : 0;
        EXPECT_EQ(FrameDueTime(app_, c.frame), c.due) << c.start << " " << c.rate << " " << c.frame;
        // The due time is where the elapsed count turns to n.
        SetCurrentApplication(app_);
        const uint32_t turn = c.due - (c.late ? 2 : 0);
        clock_.Set(turn);
        EXPECT_EQ(GetElapsedFrames(), c.frame) << c.rate << " " << c.frame;
        if (c.frame > 0) {
            clock_.Set(turn - 1);
            EXPECT_EQ(GetElapsedFrames(), c.frame - 1) << c.rate << " " << c.frame;
        }
    }
    app_->options = nullptr;
}

TEST_F(RunTest, ElapsedFramesWithoutARateStillCount) {
    SetCurrentApplication(app_);
    app_->frameStartTime = kStart;
    app_->header.frameRate = 0;
    clock_.Set(kStart + 2500);
    EXPECT_EQ(GetElapsedFrames(), 2);
    app_->header.frameRate = 50;
    EXPECT_EQ(GetElapsedFrames(), 125);
    // Across the wrap of the millisecond clock.
    app_->frameStartTime = 0xFFFFFFF0u;
    clock_.Set(0x30);
    EXPECT_EQ(GetElapsedFrames(), 3);
}

TEST_F(RunTest, WaitEndsAtTheDueTimeAcrossTheWrap) {
    clock_.Set(0xFFFFFFF0u);
    RunHeader* rh = StartFrame();
    ASSERT_NE(rh, nullptr);
    rh->lastElapsed = 0;  // frame 1 is due at start + 20 ms
    WaitNextFrame();
    EXPECT_EQ(clock_.NowMs(), 0xFFFFFFF0u + 20u);
}

TEST_F(RunTest, StartStepAndEndOfARun) {
    UseFileApplication();
    ASSERT_EQ(StartApplicationRun(app_), 1);
    EXPECT_EQ(app_->state, kStateStartApplication);
    EXPECT_EQ(CurrentApplication(), app_);
    EXPECT_EQ(plat::ActiveTimerPeriods(), std::vector<uint32_t>{1});
    EXPECT_NE(quillrun::Services().windowHook, nullptr);

    // No fade: state 0 leads through the frame start to a running frame.
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateRunning);
    for (const char* call : {"CallStartApp", "ResetApplicationMenu", "CallStartFrame"})
        EXPECT_EQ(Count(call), 1) << call;
    EXPECT_NE(app_->lives, nullptr);  // the run's globals are set up
    EXPECT_EQ(app_->currentFrameIndex, 0);
    RunHeader* rh = CurrentRunHeader();
    ASSERT_NE(rh, nullptr);
    EXPECT_EQ(rh->tickCounter, 1);
    // After the tick of period n the pass waits for period n + 1 to begin.
    EXPECT_EQ(clock_.NowMs(), kStart + 20);

    // Frame 0 ends with "next frame" (no fade-out), frame 1 with the end.
    Script().onMainPass = [](RunHeader* r) {
        if (r->tickCounter == 3) r->endCode = CurrentApplication()->currentFrameIndex == 0 ? kEndNextFrame : kEndApplication;
    };
    int steps = 0;
    while (StepApplication(app_, 0) && steps < 100) ++steps;
    EXPECT_EQ(app_->state, kStateFinished);
    EXPECT_EQ(Count("CallStartFrame"), 2);
    EXPECT_EQ(std::count(Script().raised.begin(), Script().raised.end(), kEventEndOfApplication), 1);

    EndApplicationRun(app_);
    EXPECT_TRUE(plat::ActiveTimerPeriods().empty());
    EXPECT_EQ(quillrun::Services().windowHook, nullptr);
    EXPECT_EQ(Count("CallEndApp"), 1);
}

// A top-level run enters the program's folder; the application file's when
// the program path is not set or the program's folder cannot be entered.
TEST_F(RunTest, ARunEntersTheProgramsFolder) {
    UseFileApplication();
    quilltest::TempFolderScope temp; // where the pack folders go
    quilltest::ScratchDir programs;
    std::filesystem::create_directories(programs.File("here"));
    quilltest::WriteWholeFile(programs.File("here/quillrun"), quillwriters::SyntheticElfImage());
    const struct {
        const char* what;
        std::string program; // empty: none
        std::string folder;
    } cases[] = {
        {"no program", "", dir_.path()},
        {"program", programs.File("here/quillrun"), programs.File("here")},
        {"program's folder gone", programs.File("gone/quillrun"), dir_.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A program without a pack: its path stays, as at every start.
        if (!c.program.empty()) {
            EXPECT_EQ(quillrun::ThePack().ExtractPack(plat::Utf8ToUtf16(c.program)), 0);
        }
        ASSERT_EQ(quillrun::ThePack().ProgramPath(), plat::Utf8ToUtf16(c.program));
        ASSERT_TRUE(plat::SetCurrentFolder("/"));
        ASSERT_EQ(StartApplicationRun(app_), 1);
        EXPECT_EQ(plat::CurrentFolder(), c.folder);
        EndApplicationRun(app_);
        quillrun::ThePack().RemoveExtractedFiles();
    }
}

TEST_F(RunTest, SingleStepStopsAfterTheStartOfTheApplication) {
    UseFileApplication();
    ASSERT_EQ(StartApplicationRun(app_), 1);
    EXPECT_EQ(StepApplication(app_, 1), 1);
    EXPECT_EQ(app_->state, kStateStartFrame);
    EXPECT_EQ(Count("CallStartFrame"), 0);
    EXPECT_EQ(StepApplication(app_, 1), 1);
    EXPECT_EQ(app_->state, kStateRunning);
    EndApplicationRun(app_);
}

// The frame's event tables cannot be built: the frame start fails silently
// (-1) and the application finishes, error boxes on or off.
TEST_F(RunTest, FailedFrameStartFinishesTheApplication) {
    UseFileApplication();
    EventTableAllocationFailure() = 1;
    ASSERT_EQ(StartApplicationRun(app_), 1);
    EXPECT_EQ(StepApplication(app_, 0), 0);
    EXPECT_EQ(app_->state, kStateFinished);
    EXPECT_EQ(quilltest::ShownErrorId(), 0);
    EndApplicationRun(app_);

    SeamCalls().clear();
    plat::ClearMessageBoxLog();
    Switches().errorBoxes = 0;
    EventTableAllocationFailure() = 1;
    ASSERT_EQ(StartApplicationRun(app_), 1);
    EXPECT_EQ(StepApplication(app_, 0), 0);
    EXPECT_EQ(app_->state, kStateFinished);
    EXPECT_EQ(quilltest::ShownErrorId(), 0);
    EndApplicationRun(app_);
    EventTableAllocationFailure() = 0;
}

TEST_F(RunTest, FadeStatesStepUntilTheTransitionEnds) {
    StartFrame();
    quilltest::ScriptedTransition::Calls calls;
    app_->currentFrame->transition = new quilltest::ScriptedTransition(&calls);
    app_->state = kStateFadeIn;
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateFadeIn);
    EXPECT_EQ(calls.steps, 1);
    calls.completed = true;
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateRunning);
    EXPECT_EQ(calls.ends, 1);
    EXPECT_EQ(calls.deletes, 1);
    EXPECT_EQ(app_->currentFrame->transition, nullptr);

    // A fade-out with an end code: state 4 until it completes, then the end of the frame.
    calls = {};
    app_->currentFrame->transition = new quilltest::ScriptedTransition(&calls);
    app_->currentFrame->endCode = kEndApplication;
    app_->state = kStateFadeOut;
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateFadeOut);
    calls.completed = true;
    EXPECT_EQ(StepApplication(app_, 0), 0);
    EXPECT_EQ(calls.deletes, 1);
    EXPECT_EQ(app_->state, kStateFinished);
}

TEST_F(RunTest, SteppedFromAWindowProcedureTheFrameDoesNotEnd) {
    RunHeader* rh = StartFrame();
    rh->endCode = kEndNextFrame;
    app_->steppedFromWindowProc = 1;
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateRunning);
    EXPECT_EQ(app_->currentFrame->transition, nullptr);
    app_->steppedFromWindowProc = 0;
}

// --- the pump ---

int dispatched = 0;
void CountTimer(plat::WindowHandle, uint32_t, uintptr_t, uint32_t) { ++dispatched; }

TEST_F(RunTest, PumpDropsQuitAndHandsStopMessagesBack) {
    dispatched = 0;
    plat::PostQuitMessage(0);
    const uintptr_t timer = plat::SetTimer(nullptr, 0, 10, CountTimer);
    clock_.Advance(10);
    plat::Message m;
    EXPECT_FALSE(PumpMessages(&m, 0));
    EXPECT_EQ(dispatched, 1);  // the pump went on after the quit request
    plat::KillTimer(nullptr, timer);

    plat::PostMessage(nullptr, plat::msg::Command, 1008, 0);
    plat::PostMessage(nullptr, plat::msg::LButtonUp, 0, 0);
    EXPECT_TRUE(PumpMessages(&m, kStopOnCommand));
    EXPECT_EQ(m.message, plat::msg::Command);
    EXPECT_EQ(m.wParam, 1008u);
    EXPECT_TRUE(PumpMessages(&m, kStopOnLeftButtonDown | kStopOnLeftButtonUp));
    EXPECT_EQ(m.message, plat::msg::LButtonUp);
    EXPECT_FALSE(PumpMessages(&m, 7));
}

// --- pacing ---

TEST_F(RunTest, OneTickPerPeriodAndNoneBetween) {
    RunHeader* rh = StartFrame();
    EXPECT_EQ(RunTick(), 0);
    EXPECT_EQ(rh->tickCounter, 1);
    clock_.Advance(19);
    RunTick();
    EXPECT_EQ(rh->tickCounter, 1);
    clock_.Advance(1);
    RunTick();
    EXPECT_EQ(rh->tickCounter, 2);
    EXPECT_EQ(rh->tickDelta, 20);
    EXPECT_DOUBLE_EQ(rh->timeFactor, 1.0);
    // The first pass finds no tick due and waits; each later one ticks once.
    for (int i = 0; i < 10; ++i) RunFramePass();
    EXPECT_EQ(rh->tickCounter, 11);
    EXPECT_EQ(Script().draws, 11);
    EXPECT_EQ(clock_.NowMs(), kStart + 11 * 20);
}

// A clock whose waits end late, as a busy machine's do: each sleep lasts
// `late` milliseconds more than it was asked to.
class LateWakeClock : public plat::FakeClock {
public:
    LateWakeClock(uint32_t start, uint32_t late) : FakeClock(start), late_(late) {}
    void SleepMs(uint32_t ms) override { FakeClock::SleepMs(ms + late_); }

private:
    uint32_t late_;
};

// The frame passes of ten seconds hold the rate while the waits end late and
// the ticks take time, as long as the two together leave room in a period: a
// tick is due as its period begins, not just before the next one.
TEST_F(RunTest, PassesHoldTheRateThroughLateWakesAndSlowTicks) {
    const struct {
        uint32_t rate, late, cost;
    } cases[] = {{60, 0, 0}, {60, 1, 0}, {60, 3, 0}, {60, 6, 2}, {60, 2, 12}, {60, 10, 6}, {50, 4, 4}, {50, 12, 6}, {30, 20, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " a second, waits " << c.late << " ms late, ticks of " << c.cost
                                          << " ms");
        LateWakeClock clock(kStart, c.late);
        plat::ScopedClock scoped(&clock);
        app_->header.frameRate = c.rate;
        RunHeader* rh = StartFrame();
        ASSERT_NE(rh, nullptr);
        Script().onMainPass = [&](RunHeader*) { clock.Advance(c.cost); };
        while (plat::MsDiff(clock.NowMs(), kStart + 10000) < 0) RunFramePass();
        EXPECT_GE(rh->tickCounter, static_cast<int32_t>(10 * c.rate));
        EXPECT_LE(rh->tickCounter, static_cast<int32_t>(10 * c.rate) + 1);
        Script().onMainPass = nullptr;
        EndFrameObjects(0); // the next case starts a frame of its own
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
}

// Ticks that catch-up owes after a stall run at once, with no wait between.
TEST_F(RunTest, CatchUpTicksRunWithoutWaiting) {
    RunHeader* rh = StartFrame();
    rh->runFlags |= kRunCatchUp;
    RunFramePass();
    ASSERT_EQ(rh->tickCounter, 1);
    EXPECT_EQ(clock_.NowMs(), kStart + 20);
    clock_.Advance(60); // a stall: periods 1 to 4 have begun
    for (int32_t tick = 2; tick <= 3; ++tick) {
        RunFramePass();
        EXPECT_EQ(rh->tickCounter, tick);
        EXPECT_EQ(clock_.NowMs(), kStart + 80);
    }
    RunFramePass(); // the third owed tick, then the wait for period 5
    EXPECT_EQ(rh->tickCounter, 4);
    EXPECT_EQ(clock_.NowMs(), kStart + 100);
}

// Each tick takes the other half of the event buffer, whatever the tick
// before took of its own: what a tick kept there stays for the next one.
TEST_F(RunTest, TicksAlternateTheEventBuffersHalves) {
    RunHeader* rh = StartFrame();
    uint8_t* const first = rh->eventBuffer;
    uint8_t* const second = rh->eventBuffer + rh->eventBufferHalf;
    ASSERT_GT(rh->eventBufferHalf, 0);
    const int32_t taken[] = {0, 600, 16, 0, 1024};
    for (int32_t n = 0; n < 5; ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        uint8_t* const was = rh->eventBufferEnd == first + rh->eventBufferHalf ? first : second;
        rh->eventBufferCurrent += taken[n];
        clock_.Advance(20);
        RunTick();
        uint8_t* const now = was == first ? second : first;
        EXPECT_EQ(rh->eventBufferCurrent, now);
        EXPECT_EQ(rh->eventBufferEnd, now + rh->eventBufferHalf);
    }
}

TEST_F(RunTest, CatchUpMakesUpThreeTicksAndDrawsOnce) {
    RunHeader* rh = StartFrame();
    rh->runFlags |= kRunCatchUp;
    RunTick();
    ASSERT_EQ(rh->tickCounter, 1);
    const int draws = Script().draws;
    clock_.Advance(200);
    for (int i = 0; i < 6; ++i) RunTick();
    EXPECT_EQ(rh->tickCounter, 4);
    EXPECT_EQ(Script().draws, draws + 1);
}

// A frame that runs for more than 2^31 ms (24.9 days) in catch-up mode: the
// count of elapsed frames goes on past 2^31 and wraps, the ticks go on with
// it, and the frame wait still waits for the next period. At 50 frames a
// second the clock wraps too (5 x 2^30 ms); at 1000 the count itself passes
// 2^31 (the tick counter then lags it by 3 x 2^30: stalls of 2^29 ms each).
TEST_F(RunTest, CatchUpTicksOnPastTwoToTheThirtyOneMilliseconds) {
    for (const auto& [rate, steps] : {std::pair{50u, 10}, std::pair{1000u, 6}}) {
        SCOPED_TRACE(rate);
        app_->header.frameRate = rate;
        RunHeader* rh = StartFrame();
        ASSERT_NE(rh, nullptr);
        rh->runFlags |= kRunCatchUp;
        RunTick();
        // Steps of 2^29 ms: each makes up three ticks, then none is due.
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE(step);
            clock_.Advance(0x20000000u);
            const int32_t before = rh->tickCounter;
            for (int i = 0; i < 5; ++i) RunTick();
            EXPECT_EQ(rh->tickCounter, before + 3);
            // The wait ends at the period after the next, neither at once nor later.
            const uint32_t now = clock_.NowMs();
            WaitNextFrame();
            EXPECT_GT(plat::MsDiff(clock_.NowMs(), now), 0);
            EXPECT_LE(plat::MsDiff(clock_.NowMs(), now), static_cast<int32_t>(2 * 1000 / rate));
            RunTick();
            EXPECT_EQ(rh->tickCounter, before + 4);
        }
        EndFrameObjects(0);
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
}

TEST_F(RunTest, SubApplicationTicksOnEveryCall) {
    ApplicationRecord* sub = MakeSubApplication();
    RunHeader* rh = StartFrame(sub);
    for (int i = 0; i < 3; ++i) RunTick();
    EXPECT_EQ(rh->tickCounter, 3);
    EXPECT_EQ(clock_.NowMs(), kStart);
}

TEST_F(RunTest, NoTickDueAnswersTheEndCode) {
    RunHeader* rh = StartFrame();
    RunTick();
    const struct {
        int16_t code;
        int16_t companion;
        int32_t answer;
        bool raised;
    } cases[] = {{0, 0, 0, false}, {0, 7, 7, false}, {1, 0, 1, true}, {4, 0, 4, true}, {5, 0, 5, false}, {-2, 0, -2, true}};
    for (const auto& c : cases) {
        Script().raised.clear();
        rh->endCode = c.code;
        rh->companionValue = c.companion;
        EXPECT_EQ(RunTick(), c.answer) << c.code;
        EXPECT_EQ(!Script().raised.empty(), c.raised) << c.code;
    }
}

// A tick that ends the frame raises the frame's end-of-frame condition.
TEST_F(RunTest, EndCodeOfATickRaisesTheEndOfFrame) {
    StartFrame();
    Script().onMainPass = [](RunHeader* r) { r->endCode = kEndPause; };
    EXPECT_EQ(RunTick(), kEndPause);
    EXPECT_TRUE(Script().raised.empty());
    clock_.Advance(20);
    Script().onMainPass = [](RunHeader* r) { r->endCode = kEndNextFrame; };
    EXPECT_EQ(RunTick(), kEndNextFrame);
    EXPECT_EQ(Script().raised, std::vector<uint32_t>{kEventEndOfFrame});
}

// --- end codes through the frame pass ---

// The position files the end codes 7 and 9 choose.
enum class PositionChoice { None, ThisFrame, OtherFrame, Damaged };

struct EndCodeCase {
    int16_t code;
    PositionChoice file;
    int32_t answer;
    int16_t endCodeAfter;
    int32_t targetAfter;
    bool paused;
    int32_t tickAfter;  // 2 the frame went on, 7 the file's, 0 restarted
};

TEST_F(RunTest, EndCodesOfThePass) {
    // The files: saved at tick 7 of frame 0 and of frame 1, and one cut short.
    const std::string here = dir_.File("here.qls"), there = dir_.File("there.qls"), damaged = dir_.File("cut.qls");
    {
        RunHeader* rh = StartFrame();
        rh->tickCounter = 7;
        for (const std::string* path : {&here, &there}) {
            app_->currentFrameIndex = path == &here ? 0 : 1;
            const int file = File_CreateA(path->c_str());
            ASSERT_GE(file, 0);
            EXPECT_EQ(WritePositionFile(file), 1);
            File_Close(file);
        }
        app_->currentFrameIndex = 0;
        std::vector<uint8_t> bytes = quilltest::ReadWholeFile(here);
        bytes.resize(140);
        quilltest::WriteWholeFile(damaged, bytes);
        EndFrameObjects(0);
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
    const EndCodeCase cases[] = {
        {kEndPause, PositionChoice::None, 0, 0, 0, true, 2},
        {kEndLoadPositionAsk, PositionChoice::None, 0, 0, 0, false, 2},                       // the frame goes on
        {kEndLoadPositionAsk, PositionChoice::OtherFrame, kEndJump, kEndJump, 0x8001, false, 2},  // loads there
        {kEndLoadPositionAsk, PositionChoice::ThisFrame, 0, 0, 0, false, 7},
        {kEndLoadPositionNow, PositionChoice::ThisFrame, 0, 0, 0, false, 7},
        {kEndLoadPositionNow, PositionChoice::Damaged, 0, 0, 0, false, 0},  // failed after the restart: restarted
        {kEndLoadPositionNow, PositionChoice::None, 0, 0, 0, false, 0},     // nothing chosen: restarted
        {kEndRestartFrame, PositionChoice::None, 0, 0, 0, false, 0},
        {kEndNextFrame, PositionChoice::None, kEndNextFrame, kEndNextFrame, 0, false, 2},
        {kEndApplication, PositionChoice::None, kEndApplication, kEndApplication, 0, false, 2},
        {kEndWindowClosed, PositionChoice::None, kEndWindowClosed, kEndWindowClosed, 0, false, 2},
    };
    for (const EndCodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(static_cast<int>(c.file));
        RunHeader* rh = StartFrame();
        plat::ResetDialogs();
        plat::ClearMessageBoxLog();
        if (c.file != PositionChoice::None) {
            const std::string& path = c.file == PositionChoice::ThisFrame ? here
                                      : c.file == PositionChoice::OtherFrame ? there
                                                                             : damaged;
            plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(path)});
        }
        Script().raised.clear();
        const int16_t code = c.code;
        Script().onMainPass = [code](RunHeader* r) {
            if (r->tickCounter == 2) r->endCode = code;
        };
        EXPECT_EQ(RunFramePass(), 0);
        EXPECT_EQ(RunFramePass(), c.answer);
        rh = CurrentRunHeader();
        ASSERT_NE(rh, nullptr);
        EXPECT_EQ(rh->endCode, c.endCodeAfter);
        EXPECT_EQ(rh->endTarget, c.targetAfter);
        EXPECT_EQ(rh->pauseDepth > 0, c.paused);
        EXPECT_EQ(rh->tickCounter, c.tickAfter);
        EXPECT_EQ(plat::MessageBoxLog().size(), c.file == PositionChoice::Damaged ? 1u : 0u);
        // Another frame's file: it loads when that frame starts.
        EXPECT_EQ(app_->positionLoadPending != 0, c.file == PositionChoice::OtherFrame);
        EXPECT_EQ(app_->queriedPositionFile != nullptr, c.file == PositionChoice::OtherFrame);
        app_->positionLoadPending = 0;
        std::free(app_->queriedPositionFile);
        app_->queriedPositionFile = nullptr;
        const bool endEvent = c.code == kEndApplication || c.code == kEndWindowClosed;
        EXPECT_EQ(std::count(Script().raised.begin(), Script().raised.end(), kEventEndOfApplication), endEvent ? 1 : 0);
        Script().onMainPass = nullptr;
        ResumeRun();
        EndFrameObjects(0);
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
    plat::ResetDialogs();
}

// A position file restores the tick counter of its save, far ahead of the
// periods elapsed in the frame it is loaded into: the frame wait after the
// load is still for the next period (not for the period of the file's tick,
// 200 s away at tick 10000), and so it is after a frame restart that follows.
TEST_F(RunTest, ALoadedTickCounterDoesNotHoldTheFrameWait) {
    const std::string path = dir_.File("late.qls");
    {
        RunHeader* rh = StartFrame();
        rh->tickCounter = 10000;
        const int file = File_CreateA(path.c_str());
        ASSERT_GE(file, 0);
        ASSERT_EQ(WritePositionFile(file), 1);
        File_Close(file);
        EndFrameObjects(0);
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
    const int32_t period = 1000 / 50;
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        RunHeader* rh = StartFrame();
        plat::ResetDialogs();
        plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(path)});
        Script().onMainPass = [](RunHeader* r) {
            if (r->tickCounter == 2) r->endCode = kEndLoadPositionNow;
        };
        EXPECT_EQ(RunFramePass(), 0);
        EXPECT_EQ(RunFramePass(), 0);
        rh = CurrentRunHeader();
        ASSERT_NE(rh, nullptr);
        ASSERT_EQ(rh->tickCounter, 10000);
        if (restart) {
            Script().onMainPass = [](RunHeader* r) {
                if (r->tickCounter == 10001) r->endCode = kEndRestartFrame;
            };
            EXPECT_EQ(RunFramePass(), 0);
            rh = CurrentRunHeader();
            ASSERT_NE(rh, nullptr);
            ASSERT_EQ(rh->tickCounter, 0);
        }
        Script().onMainPass = nullptr;
        // Each pass ticks once and waits at most for the period after the next.
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            const int32_t before = rh->tickCounter;
            const uint32_t now = clock_.NowMs();
            EXPECT_EQ(RunFramePass(), 0);
            EXPECT_EQ(rh->tickCounter, before + 1);
            EXPECT_LE(plat::MsDiff(clock_.NowMs(), now), 2 * period);
        }
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        EndFrameObjects(0);
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
    plat::ResetDialogs();
}

// A thread timer whose procedure sets an end code while the pass waits.
int16_t lateCode = 0;
uintptr_t lateTimer = 0;
void SetLateCode(plat::WindowHandle, uint32_t, uintptr_t, uint32_t) {
    CurrentRunHeader()->endCode = lateCode;
    plat::KillTimer(nullptr, lateTimer);
}

TEST_F(RunTest, CodeSetDuringTheWaitIsDroppedUnlessItEndsTheApplication) {
    const struct {
        int16_t tickCode, lateCode;
        int32_t answer;
        int16_t after;
    } cases[] = {{kEndNextFrame, kEndRestartApplication, kEndNextFrame, kEndNextFrame},
                 {kEndNextFrame, kEndWindowClosed, kEndWindowClosed, kEndWindowClosed},
                 {kEndNextFrame, kEndApplication, kEndApplication, kEndApplication},
                 {0, kEndNextFrame, kEndNextFrame, kEndNextFrame}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lateCode);
        RunHeader* rh = StartFrame();
        Script().raised.clear();
        const int16_t tickCode = c.tickCode;
        Script().onMainPass = [tickCode](RunHeader* r) { r->endCode = tickCode; };
        lateCode = c.lateCode;
        lateTimer = plat::SetTimer(nullptr, 0, 10, SetLateCode);
        EXPECT_EQ(RunFramePass(), c.answer);
        EXPECT_EQ(rh->endCode, c.after);
        // The frame ends with its event once: raised by the tick that set the
        // code, or after the wait that brought it.
        EXPECT_EQ(std::count(Script().raised.begin(), Script().raised.end(), kEventEndOfFrame), 1);
        plat::KillTimer(nullptr, lateTimer);
        Script().onMainPass = nullptr;
        EndFrameObjects(0);
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
}

TEST_F(RunTest, EndFrameObjectsPacksTargetAndCode) {
    const struct {
        int32_t target, code;
        uint32_t result;
    } cases[] = {{5, 3, 0x00050003u}, {0, 101, 0x0000FFFEu}, {1, -2, 0x0001FFFEu}, {0x8001, 3, 0x80010003u}};
    for (const auto& c : cases) {
        RunHeader* rh = StartFrame();
        rh->endTarget = c.target;
        EXPECT_EQ(static_cast<uint32_t>(EndFrameObjects(c.code)), c.result) << c.target << " " << c.code;
        EXPECT_EQ(app_->currentFrame->runHeader, nullptr);
        EXPECT_EQ(CurrentRunHeader(), nullptr);
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
}

TEST_F(RunTest, SavesARequestedPosition) {
    RunHeader* rh = StartFrame();
    rh->tickCounter = 5;
    plat::ResetDialogs();
    plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("pos"))});
    rh->saveRequest = 8;
    RunFramePass();
    EXPECT_EQ(rh->saveRequest, 0);
    EXPECT_EQ(rh->lastSaveTick, rh->tickCounter);
    const std::vector<uint8_t> bytes = quilltest::ReadWholeFile(dir_.File("pos.qlp"));
    ASSERT_GE(bytes.size(), 15u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 13), "QLW2Position:");
    plat::ResetDialogs();
}

} // namespace
} // namespace runtest

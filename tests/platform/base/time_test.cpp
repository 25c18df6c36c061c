/*
 * Checks the clock, the periodic timers, the log of timer periods and the wait for the next
 * display refresh. Where exact times matter, a ScopedClock puts a FakeClock in place, so sleeping
 * only advances a number. The periodic timer tests run on the real clock and share a Counter with
 * the callback, guarded by its mutex and signalled through its condition variable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/base/time.h"
#include "platform/window/window_display.h"
#include "platform/window/window_vblank.h"

namespace {

using namespace plat;

TEST(Time, RealClockMovesForwardAndFakeClockOnlyWhenTold) {
    uint32_t before = NowMs();
    SleepMs(2);
    EXPECT_GE(MsDiff(NowMs(), before), 2);
    EXPECT_TRUE(UsingRealClock());

    // The fake time goes 500, 530 after the sleeps, 600 after Advance. Only sleeps are recorded,
    // the one of 0 included.
    FakeClock fake(500);
    {
        ScopedClock use(&fake);
        EXPECT_FALSE(UsingRealClock());
        EXPECT_EQ(NowMs(), 500u);
        SleepMs(30);
        SleepMs(0);
        EXPECT_EQ(NowMs(), 530u);
        fake.Advance(70);
        EXPECT_EQ(NowMs(), 600u);
        EXPECT_EQ(fake.Sleeps(), (std::vector<uint32_t>{30, 0}));
    }
    EXPECT_TRUE(UsingRealClock());
    // before came from the real clock, so a small difference shows that the fake time is no longer
    // in use.
    EXPECT_LT(MsDiff(NowMs(), before), 10000);

    // Differences stay right across the 32-bit wrap.
    EXPECT_EQ(MsDiff(5, 0xFFFFFFFBu), 10);
    // 0xFFFFFFFB lies 5 ms before the wrap, so it is 10 ms earlier than 5.
    EXPECT_EQ(MsDiff(0xFFFFFFFBu, 5), -10);
}

struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    PeriodicTimerHandle self = nullptr;
    int stopAt = 0;
    bool stopped = false;

    void WaitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return calls >= n; });
    }
};

void Count(void* user) {
    auto* c = static_cast<Counter*>(user);
    std::lock_guard<std::mutex> lock(c->mutex);
    ++c->calls;
    c->changed.notify_all();
}

void CountAndStop(void* user) {
    auto* c = static_cast<Counter*>(user);
    // Count locks the mutex itself, so it has to run before the lock below: one thread may not
    // lock a std::mutex twice.
    Count(user);
    std::unique_lock<std::mutex> lock(c->mutex);
    if (c->calls != c->stopAt) return;
    // The handle is copied under the lock and the stop is made without it, so no other thread
    // waits on the mutex meanwhile.
    PeriodicTimerHandle self = c->self;
    lock.unlock();
    StopPeriodicTimer(self);
    lock.lock();
    c->stopped = true;
    c->changed.notify_all();
}

TEST(Time, PeriodicTimerCallsUntilStopped) {
    Counter c;
    PeriodicTimerHandle t = StartPeriodicTimer(1, Count, &c);
    ASSERT_NE(t, nullptr);
    c.WaitFor(3);
    StopPeriodicTimer(t);
    int seen;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        seen = c.calls;
    }
    SleepMs(5);
    std::lock_guard<std::mutex> lock(c.mutex);
    EXPECT_EQ(c.calls, seen); // no call after the stop returned

    // A period of 0 or a missing callback starts no timer, and stopping a null handle does nothing
    // harmful.
    EXPECT_EQ(StartPeriodicTimer(0, Count, &c), nullptr);
    EXPECT_EQ(StartPeriodicTimer(10, nullptr, &c), nullptr);
    StopPeriodicTimer(nullptr);
}

TEST(Time, PeriodicTimerStoppedFromItsOwnCallback) {
    static Counter c; // outlives the timer thread's last steps
    {
        // Held across the start, so that a first call waits in Count until self is stored. Without
        // it the callback could read the handle too early.
        std::lock_guard<std::mutex> lock(c.mutex);
        c.calls = 0;
        c.stopAt = 2;
        c.stopped = false;
        c.self = StartPeriodicTimer(1, CountAndStop, &c);
    }
    std::unique_lock<std::mutex> lock(c.mutex);
    c.changed.wait(lock, [&] { return c.stopped; });
    lock.unlock();
    SleepMs(5);
    lock.lock();
    EXPECT_EQ(c.calls, 2); // the stop inside the call ended the timer
}

TEST(Time, TimerPeriodsAreRecordedAndPaired) {
    ClearTimerPeriodLog();
    EXPECT_EQ(BeginTimerPeriod(1), 0u);
    EXPECT_EQ(BeginTimerPeriod(50), 0u);
    EXPECT_NE(BeginTimerPeriod(0), 0u);
    EXPECT_EQ(ActiveTimerPeriods(), (std::vector<uint32_t>{1, 50}));
    EXPECT_EQ(EndTimerPeriod(1), 0u);
    EXPECT_NE(EndTimerPeriod(1), 0u); // no begin left for it
    EXPECT_EQ(ActiveTimerPeriods(), (std::vector<uint32_t>{50}));
    // Five calls were made but three are logged: the refused begin of 0 and the unmatched end of 1
    // leave no entry.
    auto log = TimerPeriodLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].begin);
    EXPECT_EQ(log[1].periodMs, 50u);
    EXPECT_FALSE(log[2].begin);
    EXPECT_EQ(log[2].periodMs, 1u);
    ClearTimerPeriodLog();
    EXPECT_TRUE(ActiveTimerPeriods().empty());
}

TEST(VBlank, ScanLineQueriesFailAndTheWaitSleepsToTheNextRefresh) {
    VBlank v60(60);
    uint32_t line = 7;
    bool in = true;
    EXPECT_FALSE(v60.GetScanLine(&line));
    EXPECT_FALSE(v60.IsInVBlank(&in));

    // Refreshes fall at multiples of 1000 / hz, and the wait runs to the first one after now,
    // rounded up. At 60 Hz, 17 waits for 33.33, so 17 ms; 34 waits for 50, so 16 ms. A time
    // exactly on a refresh, such as 1000, waits a full period.
    struct Case {
        int32_t hz;
        uint32_t now;
        uint32_t wait;
    } cases[] = {
        {60, 0, 17},  {60, 16, 1},  {60, 17, 17}, {60, 33, 1}, {60, 34, 16}, {60, 1000, 17},
        {50, 0, 20},  {50, 19, 1},  {50, 20, 20}, {75, 13, 1}, {75, 14, 13},
    };
    for (const Case& c : cases) EXPECT_EQ(VBlank(c.hz).MsToNextVBlank(c.now), c.wait) << c.hz << " " << c.now;

    FakeClock clock(100);
    ScopedClock use(&clock);
    v60.WaitForVBlankBegin();
    EXPECT_EQ(clock.NowMs(), 117u); // 116.67 rounded up
    // From 117 the next refresh is at 133.33, so 17 ms again.
    v60.WaitForVBlankBegin();
    EXPECT_EQ(clock.NowMs(), 134u);
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{17, 17}));
}

TEST(VBlank, MadeAtTheDisplaysRate) {
    UseHeadlessDisplay(800, 600, 75);
    auto v = CreateVBlank();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->RefreshHz(), 75);
    SetVBlankCreationFails(true);
    EXPECT_EQ(CreateVBlank(), nullptr);
    // The switch is not tied to a scope, so it has to be turned off by hand before the next
    // creation.
    SetVBlankCreationFails(false);
    // A rate of 0 falls back to 60, whether it comes from the display or straight from the caller.
    UseHeadlessDisplay(1024, 768, 0);
    EXPECT_EQ(CreateVBlank()->RefreshHz(), 60);
    EXPECT_EQ(VBlank(0).RefreshHz(), 60);
}

} // namespace

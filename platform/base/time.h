// Time: a millisecond clock, sleeping, periodic timer threads and the
// timer-resolution requests.
//
// NowMs() counts milliseconds from the first use of the clock in this process;
// it is monotonic and wraps like any 32-bit millisecond counter, so compare
// times by their (signed) difference. Tests install a FakeClock: NowMs() then
// answers the fake time and SleepMs() advances it instead of waiting, and the
// window system's timers and waits follow it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

// Milliseconds since the clock started (real or fake).
uint32_t NowMs();
// Waits the given number of milliseconds (a fake clock advances instead).
void SleepMs(uint32_t ms);
// Signed difference a - b of two clock readings, correct across the wrap.
inline int32_t MsDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// A source of time. The real clock is used unless another is installed.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// Installs a clock for the whole process (null: the real clock again).
// Answers the one installed before.
Clock* SetClock(Clock* clock);
// True while no clock is installed.
bool UsingRealClock();

// A clock that moves only when told to. Sleeping advances it and is recorded.
class FakeClock : public Clock {
public:
    explicit FakeClock(uint32_t start = 0) : now_(start) {}
    uint32_t NowMs() override { return now_.load(); }
    void SleepMs(uint32_t ms) override;
    void Set(uint32_t ms) { now_.store(ms); }
    void Advance(uint32_t ms) { now_.fetch_add(ms); }
    // Every SleepMs duration, in order.
    std::vector<uint32_t> Sleeps() const;
    void ClearSleeps();

private:
    std::atomic<uint32_t> now_;
    mutable std::mutex mutex_;
    std::vector<uint32_t> sleeps_;
};

// Installs a clock for the lifetime of the object, then puts the old one back.
class ScopedClock {
public:
    explicit ScopedClock(Clock* clock) : previous_(SetClock(clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// Periodic timer: a thread of its own calls the callback every periodMs
// milliseconds of real time (the fake clock does not drive it) until stopped.
// Late calls are not made up: the next one is due a period after the call.
using PeriodicCallback = void (*)(void* user);
struct PeriodicTimer;
using PeriodicTimerHandle = PeriodicTimer*;

// Null for a null callback or a period of 0.
PeriodicTimerHandle StartPeriodicTimer(uint32_t periodMs, PeriodicCallback callback, void* user);
// Stops the timer: when it returns no call is running and none will follow
// (from inside the callback itself it only stops further calls). Null allowed.
void StopPeriodicTimer(PeriodicTimerHandle timer);

// Timer-resolution requests. Linux needs none; the requests are counted and
// recorded so that callers' begin/end pairing can be checked.
struct TimerPeriodEvent {
    bool begin;
    uint32_t periodMs;
};
// 0 on success; non-zero for a period of 0 (begin) or an end without a
// matching begin.
uint32_t BeginTimerPeriod(uint32_t periodMs);
uint32_t EndTimerPeriod(uint32_t periodMs);
std::vector<TimerPeriodEvent> TimerPeriodLog();
// Forgets the log and every active period.
void ClearTimerPeriodLog();
// Periods begun and not yet ended, in the order begun.
std::vector<uint32_t> ActiveTimerPeriods();

} // namespace plat

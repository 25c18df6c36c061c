/*
 * Clock readings and sleeps go through one process-wide pointer, where null selects a steady clock
 * created on first use. Periodic timers bypass that pointer: each has a thread that waits on a
 * condition variable until its next due time or a stop. A stop from another thread joins the
 * thread and frees the record, while a stop from the callback detaches the thread and leaves the
 * freeing to it. Timer-resolution requests only update two lists under one mutex.
 */
#include "platform/base/time.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace plat {

namespace {

class RealClock : public Clock {
public:
    uint32_t NowMs() override {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        // The cut to 32 bits makes the count return to 0 after 2^32 ms, about 49.7 days.
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

RealClock& realClock() {
    static RealClock clock;
    return clock;
}

std::atomic<Clock*> installed{nullptr};

Clock& currentClock() {
    Clock* c = installed.load();
    return c ? *c : realClock();
}

} // namespace

uint32_t NowMs() { return currentClock().NowMs(); }

void SleepMs(uint32_t ms) { currentClock().SleepMs(ms); }

bool UsingRealClock() { return installed.load() == nullptr; }

Clock* SetClock(Clock* clock) {
    realClock(); // the real clock starts no later than the first install
    return installed.exchange(clock);
}

void FakeClock::SleepMs(uint32_t ms) {
    {
        // The mutex guards only the list; the time itself is atomic.
        std::lock_guard<std::mutex> lock(mutex_);
        sleeps_.push_back(ms);
    }
    now_.fetch_add(ms);
}

std::vector<uint32_t> FakeClock::Sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

void FakeClock::ClearSleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.clear();
}

// ---- periodic timers ----

struct PeriodicTimer {
    uint32_t periodMs = 0;
    PeriodicCallback callback = nullptr;
    void* user = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    bool detached = false; // stopped from its own callback: the thread frees the record

    static void run(PeriodicTimer* timer) {
        using clock = std::chrono::steady_clock;
        auto period = std::chrono::milliseconds(timer->periodMs);
        auto due = clock::now() + period;
        std::unique_lock<std::mutex> lock(timer->mutex);
        for (;;) {
            // The flag is tested before waiting as well, so a stop made during the callback ends
            // the loop without another call.
            if (timer->wake.wait_until(lock, due, [timer] { return timer->stopping; })) break;
            // The callback runs unlocked because it may call StopPeriodicTimer, which takes this
            // mutex.
            lock.unlock();
            timer->callback(timer->user);
            lock.lock();
            // With a period of 10 and a call due at 100, a callback ending at 103 makes the next
            // due at 110; one ending at 125 makes it due at 125, at once.
            due = std::max(due + period, clock::now());
        }
        bool selfDelete = timer->detached;
        // The mutex is part of the record, so it is released before the delete.
        lock.unlock();
        if (selfDelete) delete timer;
    }
};

PeriodicTimerHandle StartPeriodicTimer(uint32_t periodMs, PeriodicCallback callback, void* user) {
    if (!callback || periodMs == 0) return nullptr;
    auto* timer = new PeriodicTimer;
    timer->periodMs = periodMs;
    timer->callback = callback;
    timer->user = user;
    timer->thread = std::thread(PeriodicTimer::run, timer);
    return timer;
}

void StopPeriodicTimer(PeriodicTimerHandle timer) {
    if (!timer) return;
    bool own = timer->thread.get_id() == std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(timer->mutex);
        timer->stopping = true;
        // A thread cannot join itself, so it is detached and frees the record after the callback
        // returns.
        if (own) {
            timer->detached = true;
            timer->thread.detach();
        }
    }
    if (own) return; // the thread ends after this call and frees the record
    timer->wake.notify_all();
    timer->thread.join();
    delete timer;
}

// ---- timer resolution ----

namespace {
std::mutex periodMutex;
std::vector<TimerPeriodEvent> periodLog;
std::vector<uint32_t> activePeriods;
} // namespace

uint32_t BeginTimerPeriod(uint32_t periodMs) {
    if (periodMs == 0) return 1;
    std::lock_guard<std::mutex> lock(periodMutex);
    periodLog.push_back({true, periodMs});
    activePeriods.push_back(periodMs);
    return 0;
}

uint32_t EndTimerPeriod(uint32_t periodMs) {
    std::lock_guard<std::mutex> lock(periodMutex);
    // The same period may be active several times; one end removes one entry.
    auto it = std::find(activePeriods.begin(), activePeriods.end(), periodMs);
    if (it == activePeriods.end()) return 1;
    activePeriods.erase(it);
    periodLog.push_back({false, periodMs});
    return 0;
}

std::vector<TimerPeriodEvent> TimerPeriodLog() {
    std::lock_guard<std::mutex> lock(periodMutex);
    return periodLog;
}

void ClearTimerPeriodLog() {
    std::lock_guard<std::mutex> lock(periodMutex);
    periodLog.clear();
    activePeriods.clear();
}

std::vector<uint32_t> ActiveTimerPeriods() {
    std::lock_guard<std::mutex> lock(periodMutex);
    return activePeriods;
}

} // namespace plat

// Periodic timer events: threads from the time area, or manual ones.
#include "platform/sound/timer_events.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/base/time.h"

namespace plat {

namespace {

struct TimerEvent {
    TimerEventId id = 0;
    TimerEventCallback callback = nullptr;
    void* user = nullptr;
    PeriodicTimerHandle thread = nullptr; // null for a manual event
};

// The mutex guards every other field here, since events may be set and killed from timer threads
// as well as the caller's.
struct TimerEvents {
    std::mutex mutex;
    std::vector<TimerEvent> live;
    TimerEventId nextId = 1;
    bool manual = false;
    bool refuse = false;
};

TimerEvents& Events() {
    // Allocated once and not deleted, so a timer thread still running during static destruction
    // finds the mutex and list intact.
    static auto* events = new TimerEvents;
    return *events;
}

} // namespace

TimerEventId SetTimerEvent(uint32_t periodMs, uint32_t, TimerEventCallback callback, void* user) {
    TimerEvents& events = Events();
    std::lock_guard<std::mutex> lock(events.mutex);
    if (!callback || periodMs == 0 || events.refuse) return 0;
    TimerEvent event{events.nextId, callback, user, nullptr};
    if (!events.manual) {
        // Started with the lock still held: a callback that runs at once and kills its own event
        // waits until that event is in the list.
        event.thread = StartPeriodicTimer(periodMs, callback, user);
        if (!event.thread) return 0;
    }
    // Id 0 means no event, so the counter skips it on wrapping: after 0xFFFFFFFF comes 1. A failed
    // start returns earlier and uses up no id.
    if (++events.nextId == 0) events.nextId = 1;
    events.live.push_back(event);
    return event.id;
}

bool KillTimerEvent(TimerEventId id) {
    TimerEvents& events = Events();
    PeriodicTimerHandle thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(events.mutex);
        auto it = std::find_if(events.live.begin(), events.live.end(),
                               [id](const TimerEvent& event) { return event.id == id; });
        if (id == 0 || it == events.live.end()) return false;
        thread = it->thread;
        events.live.erase(it);
    }
    // Joined outside the list's lock: the callback may be setting or killing
    // events of its own.
    StopPeriodicTimer(thread);
    return true;
}

ManualTimerEvents::ManualTimerEvents() {
    std::lock_guard<std::mutex> lock(Events().mutex);
    Events().manual = true;
}

ManualTimerEvents::~ManualTimerEvents() {
    TimerEvents& events = Events();
    std::lock_guard<std::mutex> lock(events.mutex);
    // Drops the manual events only; those with a thread, set before the switch, stay live and
    // still need KillTimerEvent.
    std::erase_if(events.live, [](const TimerEvent& event) { return event.thread == nullptr; });
    events.manual = false;
    events.refuse = false;
}

int ManualTimerEvents::Fire() {
    // Ids are gathered first because callbacks may change the list. An event set by a callback
    // during this pass waits for the next Fire.
    std::vector<TimerEventId> due;
    {
        std::lock_guard<std::mutex> lock(Events().mutex);
        for (const TimerEvent& event : Events().live)
            if (!event.thread) due.push_back(event.id);
    }
    int fired = 0;
    for (TimerEventId id : due) {
        TimerEvent event;
        {
            // An earlier callback may have killed this one.
            std::lock_guard<std::mutex> lock(Events().mutex);
            auto it = std::find_if(Events().live.begin(), Events().live.end(),
                                   [id](const TimerEvent& live) { return live.id == id; });
            if (it == Events().live.end()) continue;
            // Copied so that the callback runs without the lock; std::mutex is not recursive, and
            // a callback that sets or kills events would otherwise block on it.
            event = *it;
        }
        event.callback(event.user);
        ++fired;
    }
    return fired;
}

int ManualTimerEvents::Count() const {
    std::lock_guard<std::mutex> lock(Events().mutex);
    int count = 0;
    for (const TimerEvent& event : Events().live) count += event.thread == nullptr;
    return count;
}

void ManualTimerEvents::SetRefuse(bool refuse) {
    std::lock_guard<std::mutex> lock(Events().mutex);
    Events().refuse = refuse;
}

} // namespace plat

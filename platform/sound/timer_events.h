// Periodic timer events of the sound system: a callback every period on a
// thread of its own, joined when the event is killed.
//
// Tests switch to manual events: no thread runs, and the test fires the live
// events itself on its own thread, as often as it likes.
#pragma once

#include <cstdint>

namespace plat {

using TimerEventCallback = void (*)(void* user);
using TimerEventId = uint32_t; // 0: none

// Starts a periodic event (the resolution is a hint). 0 for a null callback,
// a period of 0, or while refusing.
TimerEventId SetTimerEvent(uint32_t periodMs, uint32_t resolutionMs, TimerEventCallback callback, void* user);
// Stops the event; when it returns its callback is not running (unless this
// is called from the callback itself) and will not run again. False for an
// unknown id.
bool KillTimerEvent(TimerEventId id);

// Manual events for the lifetime of the object (one at a time).
class ManualTimerEvents {
public:
    ManualTimerEvents();
    ~ManualTimerEvents();
    ManualTimerEvents(const ManualTimerEvents&) = delete;
    ManualTimerEvents& operator=(const ManualTimerEvents&) = delete;

    // Runs every live event's callback once on the calling thread; answers how
    // many ran.
    int Fire();
    // Live events.
    int Count() const;
    // While set, SetTimerEvent fails.
    void SetRefuse(bool refuse);
};

} // namespace plat

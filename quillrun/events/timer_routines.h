// The timer object (type -4, no instances): the frame timer compared and set,
// events every so many milliseconds, inactivity, and the named timed events
// that RunTimedEvents raises once per tick.
//
// The frame timer is the run header's frameClock (milliseconds since the
// frame started, pauses excluded); the tick's elapsed milliseconds its
// tickDelta. While a timed event is raised, its name and index stand in the
// run header (timedEventName, timedEventIndex) and in event parameters 1 and 2.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// A scheduled timed event (the run header's list, in the order scheduled).
struct TimedEvent {
    TimedEvent* next;
    int32_t repeating;       // 0 once, 1 every interval
    char16_t* name;          // owned
    uint32_t due;            // frame timer of the first run
    uint32_t interval;       // ms; 0 (or above 2^31): once a tick
    uint32_t nextDue;        // of a repeating one, once started
    int32_t remaining;       // runs left; 0 or below: without end
    int32_t index;           // runs so far
    int32_t done;
    uint8_t started;         // the repeating schedule has begun
};

// Fills the timer type's cells.
void InstallTimerRoutines();

// Conditions.
bool CndTimerGreater(EventItem condition, ObjectRecord* trigger);     // -1
bool CndTimerLowerEqual(EventItem condition, ObjectRecord* trigger);  // -2
bool CndTimerEquals(EventItem condition, ObjectRecord* trigger);      // -3 (trigger form)
bool CndEveryTimer(EventItem condition, ObjectRecord* trigger);       // -4
bool CndInactive(EventItem condition, ObjectRecord* trigger);         // -5
bool CndOnTimedEvent(EventItem condition, ObjectRecord* trigger);     // -6
bool CndTimerReached(EventItem condition, ObjectRecord* trigger);     // -7
bool CndEveryTimer2(EventItem condition, ObjectRecord* trigger);      // -8
// Actions.
void ActSetTimer(EventItem action);                 // 0
void ActAddTimedEvent(EventItem action);            // 1
void ActAddRepeatedTimedEvent(EventItem action);    // 2
// Expressions.
void ExpTimerValue();                               // 0
void ExpTimerHundredths();                          // 1
void ExpTimerSeconds();                             // 2
void ExpTimerHours();                               // 3
void ExpTimerMinutes();                             // 4
void ExpTimedEventIndex();                          // 5

// Appends a timed event to the current run header's list (a copy of the
// name; null reads as the empty name). False when it cannot be allocated.
bool ScheduleTimedEvent(bool repeating, uint32_t due, uint32_t interval, int32_t count, const char16_t* name);

// Once per tick: raises timer condition -6 for every due event (a repeating
// one once for each of its due times the timer has passed, once a tick when
// its interval is 0) and frees the events that are done.
void RunTimedEvents();
// Frees the run header's timed events (at the frame's end).
void FreeTimedEvents(RunHeader* runHeader);

// Case-insensitive equality of two UTF-16 names (null reads as empty).
bool SameNameNoCase(const char16_t* a, const char16_t* b);

} // namespace quillrun

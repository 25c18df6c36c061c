// Event lists and the raising of events. An event list is a sequence of
// pairs of 32-bit offsets into the event program {group, first condition of
// the branch}, ended by -1. A group's conditions are tested (the first one in
// the trigger form when an object or a system type raised the event), then
// its restrictions (once while true, N times, every) decide, and its actions
// run in repeat passes, one object of each action's list per pass.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The triggering object of a system event.
inline constexpr intptr_t kSystemTrigger = 1;

// Evaluates the groups of the list: trigger 0 tests the first conditions in
// the polled form, kSystemTrigger or an object in the trigger form. Groups
// whose conditions form OR branches test each branch listed, then run their
// actions once over the objects the true branches selected.
void EvaluateEventList(void* list, intptr_t trigger);
// Runs the actions of the group (whose conditions held) from its first
// action item: its restrictions, the repeat passes, the completion routine.
// The group is the current one while they run.
void RunEventActions(uint8_t* group, uint8_t* firstAction);
// The object-only form: the triggering object alone is selected and only the
// group's stop (4) and bounce (9) actions on its object info (or on a
// qualifier it is a member of) run, once each, without the group's
// restrictions, repeat passes or completion routine.
void RunEventActionsForObject(uint8_t* group, uint8_t* firstAction, ObjectRecord* trigger);

// What an evaluation of events changes of the run header's walk through the
// events it interrupts: the current group and its per-group words, the OR
// branch's failed flag, the object-only flag, a condition's walk over a
// selection, the object a condition is testing, and the action loop's flag.
// Every raise keeps them for the scope of its evaluation and puts them back
// after it. The counters (events, OR groups, actions, passes) go on: the
// selections they stamp stay stale for the interrupted event.
class SavedEventWalk {
public:
    explicit SavedEventWalk(RunHeader* runHeader);
    ~SavedEventWalk();
    SavedEventWalk(const SavedEventWalk&) = delete;
    SavedEventWalk& operator=(const SavedEventWalk&) = delete;

private:
    RunHeader* rh_;
    uint8_t* group_;
    int32_t groupScratch_[4];
    int16_t branchFailed_;
    uint8_t objectOnly_;
    uint8_t actionLoop_;
    ObjectInfoRecord* conditionInfo_;
    int16_t* predecessorLink_;
    int16_t* currentLink_;
    const QualifierMember* conditionMember_;
    int16_t iteratedType_;
    ObjectRecord* testedObject_;
};
// The list of a non-instance type's condition (code: low 16 bits the type, high
// 16 bits the condition number), raised by the system.
void RaiseSystemEvent(uint32_t eventCode);
// The list of the object's object info for the condition of the code, the
// object raising it; the code becomes the run header's event code.
void RaiseObjectEvent(ObjectRecord* object, uint32_t eventCode);
// Once per tick, before the timed events: the frame's start-of-frame list and
// the timer type's lists.
void EvaluateFrameTimerEvents();
// Frees the engine's state of the run header.
void ReleaseFrameEvents(RunHeader* runHeader);

// The list of a non-instance type's condition number, null when none.
uint8_t* SystemEventList(int16_t type, int16_t number);

} // namespace quillrun

// Per-object loops: common actions 76 and 77 collect objects under a loop
// name; after the event's actions the completion routine RunObjectLoops
// raises common condition -41 for each collected object in turn, and common
// expression 34 answers the position of the object being handled. Two loops
// of the same name collected in one event on two object infos run as a pair.
//
// Records are the run header's (objectLoops, currentObjectLoop,
// pairedObjectLoop) and never move while they exist; their object arrays
// grow apart, by 10 slots. A running loop reads its count at each step, so
// objects that its own events collect into it are handled too.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

struct ObjectLoop {
    ObjectLoop* next;
    int32_t capacity;          // object slots
    int16_t objectInfo;        // negative: a qualifier
    int32_t index;             // -1 until the loop runs
    char16_t* name;            // owned copy
    int32_t count;
    ObjectRecord** objects;    // owned, `capacity` slots
};

// Fills the cells of actions 76 and 77, condition -41 and expression 34.
void InstallObjectLoopRoutines();

// The routines (common action 76 and 77, condition -41, expression 34).
void ActForEachObject(EventItem action);
void ActForEachTwoTypes(EventItem action);
bool CndOnObjectLoop(EventItem condition, ObjectRecord* trigger);
bool CndOnObjectLoopPolled(EventItem condition, ObjectRecord* unused);
void ExpObjectLoopIndex();

// Appends the object to the loop of that name (without regard to case) and
// object info, making the record at the end of the list when there is none.
// False, and nothing collected, when memory runs out.
bool AddToObjectLoop(const char16_t* name, ObjectRecord* object, int16_t objectInfo);
// The completion routine: runs the records not yet running, each (and its
// pair) over its objects, and frees them.
void RunObjectLoops();
// Frees every record of the run header and clears its loop fields.
void FreeObjectLoops(RunHeader* runHeader);

// Tests: when n > 0, the nth allocation of the loop records from now fails.
int32_t& ObjectLoopAllocationFailure();

} // namespace quillrun

// The frame's event tables, built from the event program at each frame start
// for the event engine: the qualifiers' member lists, the object infos' event
// flags and collision lists, the entry table through which the engine finds
// the groups to test when a condition is raised, the list buffer, and the run
// header's named loops. Also the list operations the engine uses on them.
#pragma once

#include <cstdint>

#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Builds the tables of the current frame for its run header, whose
// object-info list is filled (numbers, types, qualifiers; -1 or the count
// ends it): 0, or -1 when memory runs out (the tables are then freed and the
// run header's eventTablesMissing set). Tables left from an earlier call are
// freed first.
int32_t PrepareFrameEvents();

// Frees the qualifier lists, the collision lists, the entry table and the list
// buffer, and clears what the frame's run header holds of them.
void FreeEventTables(FrameRecord* frame);
// The same when the tables were built.
void FreeEventTablesIfBuilt(FrameRecord* frame);
// Clears the frame's table fields without freeing them (a frame being read).
void ForgetEventTables(FrameRecord* frame);
// Clears the frame's event program, tables and their counts, and the current
// run header (before a frame is read).
void ResetFrameEventState(FrameRecord* frame);

// --- list operations of the current frame and run header ---

// The index of the object info in the object-info list, or for a qualifier
// (bit 15) of that type its list position | 0x8000; -1 when there is none.
int32_t ObjectInfoIndex(uint16_t objectInfo, int16_t type);
// 0 when the first object info of the type lacks event flag 0x200 or has
// 0x1000, else 1 (also 1 when the type has none).
int32_t ObjectTypeFlagTest(int16_t type);
// The object infos of an object list: a plain index gives that one alone, a
// qualifier position its members; -1 after the last. Two independent walks.
int32_t FirstListObject(int16_t list);
int32_t NextListObject();
int32_t FirstListObjectB(int16_t list);
int32_t NextListObjectB();

// --- named loops and pointer lists ---

// The current run header's loop of that name (compared without regard to
// case), made when new; its position in the table goes to *position when
// given. Null without a run header or when memory runs out.
NamedLoop* FindOrAddNamedLoop(const char16_t* name, int32_t* position);
// Frees every loop's name and groups, the table, and clears the pointer.
void FreeNamedLoops();
// The entry at the index, or null when the index is not below the count.
void* PointerListGet(const EventPointerList* list, int32_t index);
// Appends the pointer, growing the storage by 10 entries when it is full.
// False when memory runs out (the list is unchanged).
bool PointerListPush(EventPointerList* list, void* pointer);
// Frees the list's storage.
void PointerListFree(EventPointerList* list);

// Tests: when n > 0, the nth allocation of the table builder from now fails.
int32_t& EventTableAllocationFailure();

} // namespace quillrun

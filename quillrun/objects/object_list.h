// Object instances and the object list of the running frame: creation and
// destruction, the chains of instances of each object info, the destroy queue,
// the tick walk's routines, calls over all objects, alterable values and
// strings, random numbers and deferred calls.
//
// Everything works on the current application, frame and run header; the
// service-word entries switch to the object's own application first.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"

namespace quillrun {

// --- creation and destruction ---

// Creates and lists one object: its number, or -1 (nothing is left behind).
// frameItem: an index into the frame's items, or 0xFFFF; x, y: 0x80000000
// takes the frame item's position; layer -1 takes the item's; slot -1: the
// first free slot.
int32_t CreateObjectInstance(int32_t frameItem, int32_t definitionHandle, int32_t x, int32_t y, int32_t direction,
                             int32_t creationFlags, int32_t layer, int32_t slot);
// The record size of an object of the type and definition (handle), in 16
// bits: an extension type's GetRunObjectDataSize (never less than the
// runtime's blocks take), a built-in type's size routine; 0 when the type has
// none (it cannot be made).
int32_t GetObjectRecordSize(int16_t type, int16_t definition);
// Destroys one object now (fast = 1: no erase pass, the record goes at once).
void DestroyObjectInstance(int32_t number, int32_t fast);
// Frees a record whose slot it holds (the slot is cleared, the count goes down).
void ReleaseObjectRecord(RunHeader* rh, ObjectRecord* object);

// --- the destroy queue ---

// Service word 228: queues the object for destruction at the end of the tick.
intptr_t DestroyObjectService(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);
void QueueObjectDestruction(int32_t number);
// The end-of-tick pass over the queue.
void RunDestroyQueue();

// --- chains of instances ---

// The object info of a definition handle in the current run header, or null.
ObjectInfoRecord* FindObjectInfo(RunHeader* rh, int32_t definitionHandle);
void LinkObjectToDefinitionList(ObjectRecord* object);
void UnlinkObjectFromDefinitionList(ObjectRecord* object);

// --- the tick ---

void TickObjectMoving(ObjectRecord* object);
void TickObjectAnimated(ObjectRecord* object);
void TickObjectSprite(ObjectRecord* object);
void TickObjectHandleOnly(ObjectRecord* object);
void TickObjectNoHandler(ObjectRecord* object);

// The calls over all objects (ObjectMaskEntry and ObjectTypeTable in
// object_services.h).
void ForEachObjectCall(const ObjectTypeTable* table, int32_t callKind, const ObjectMaskEntry* masks);

ObjectRecord* FindObjectByFrameItem(int32_t frameItem);

// --- alterable values and strings ---

void InitAlterableData(ObjectRecord* object);
void FreeAlterableData(ObjectRecord* object);
// An alterable value that holds a string owns its text (a heap copy): the
// text is freed and the value becomes integer 0.
void ReleaseAlterableValue(ValueRecord* value);
void SetAlterableString(ObjectRecord* object, int32_t index, const char16_t* text);

// --- random numbers ---

// Service word 241: a number below n (n read as unsigned 16-bit).
intptr_t RandomBelow(ObjectRecord* ignored, intptr_t n, intptr_t ignored2);
int32_t RandomBelowInternal(int32_t n);

// --- deferred calls ---

struct DeferredCall;
using DeferredRoutine = void (*)(DeferredCall* call);
struct DeferredCall {
    DeferredCall* next;
    DeferredRoutine routine;
    intptr_t argument;
    intptr_t values[4];
    intptr_t effect;
    // Frees what the call owns when it is dropped without running (null: nothing).
    DeferredRoutine release;
};
// False when the call could not be queued (what it would own stays the caller's).
bool AddDeferredCall(DeferredRoutine routine, intptr_t argument, intptr_t value1, intptr_t value2, intptr_t value3,
                     intptr_t value4, intptr_t effect, DeferredRoutine release = nullptr);
void RunDeferredCalls();
// Drops the queued calls, each through its release routine.
void FreeDeferredCalls();

// --- per-type routines ---

// The extension type record of an object type (32 and above), or null.
ExtensionTypeRecord* ExtensionTypeOf(RunHeader* rh, int32_t type);
// Where the blocks that the flags ask for end: the type's own data begins there.
uint32_t ObjectBlocksEnd(uint32_t flags);

} // namespace quillrun

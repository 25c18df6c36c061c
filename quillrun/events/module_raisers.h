// Events raised by modules on their objects, at once or through the run
// header's deferred queue, which the tick flushes after the main list. A
// module's own condition n is the object type's condition -(81 + n); its
// object's run header (a sub-application's own) is the one that evaluates it,
// with the object's application current. While that run is paused nothing is
// raised or queued.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// A routine the flush calls: (object, event code).
using DeferredEventRoutine = void (*)(ObjectRecord* object, uint32_t eventCode);

// One node of the deferred queue (a block of the C heap).
struct DeferredEvent {
    DeferredEvent* next;
    uint32_t eventCode;          // 0 once run
    DeferredEventRoutine routine;
    intptr_t parameter;          // becomes event parameter 1
    ObjectRecord* object;
    int16_t sourceId;
};

// Service word 216: with bit 15 in n the parameter is the address of two
// 32-bit words (event parameters 1 and 2), else event parameter 1 (2 is 0).
// Own conditions outside 0 to the type's condition count - 1 raise nothing.
intptr_t RaiseModuleCondition(void* object, intptr_t n, intptr_t parameter);
// Service word 217: the condition queued, source identifier 0.
intptr_t QueueModuleCondition(void* object, intptr_t n, intptr_t parameter);
// Service word 221: the same with the object's object-info number as source.
intptr_t QueueModuleConditionWithId(void* object, intptr_t n, intptr_t parameter);
// Service word 240: condition -n (1 to 80 the common conditions, from 81 its
// own) with the two words at parameterPair as event parameters.
intptr_t RaiseModuleConditionByNumber(void* object, intptr_t n, intptr_t parameterPair);

// Appends a node to the queue of the object's run header (the current one
// without object). A node that cannot be allocated drops the event.
void QueueDeferredEvent(DeferredEventRoutine routine, uint32_t eventCode, intptr_t parameter, ObjectRecord* object,
                        int32_t sourceId);
// Runs the current run header's queue in order, nodes queued meanwhile
// included; a node whose code is 0, or whose object no longer stands in the
// object list, is passed over.
void FlushDeferredEvents();
// A deferred routine: the system event of the code, its source identifier
// cleared.
void RaiseSystemEventCallback(ObjectRecord* object, uint32_t eventCode);
// Frees the run header's queue without running it.
void FreeDeferredEvents(RunHeader* runHeader);

} // namespace quillrun

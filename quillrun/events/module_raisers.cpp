/*
 * Carries an event reported by a module into the event engine, at once or through a queue kept in
 * the run header. The raising calls check the condition number and go through RaiseWithParameters,
 * which lends the run header the event's two parameters; the queuing calls append a node with one
 * parameter. FlushDeferredEvents hands the nodes out in the order they came and frees them, while
 * FreeDeferredEvents frees them without raising. Module events with a bad number, a null object or
 * a paused run are dropped silently, and the module entry points answer 0.
 */
#include "quillrun/events/module_raisers.h"

#include <cstdlib>
#include <cstring>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/extension_bridges.h"
#include "quillrun/events/module_parameters.h"

namespace quillrun {

namespace {

constexpr intptr_t kParameterPairBit = 0x8000;
// A type's own condition n has the number -(81 + n), so its first is -81.
constexpr int32_t kFirstOwnCondition = 81;

// The number of the object type's own conditions.
int32_t OwnConditionCount(const ObjectRecord* object) {
    const int16_t type = object->header.type;
    if (type >= kExtensionTypeBase) {
        const RunHeader* rh = object->header.runHeader;
        const ApplicationRecord* app = rh ? rh->application : nullptr;
        // A count of 0 makes the callers' range checks refuse every own condition.
        if (!app || !app->extensionTypes || type - kExtensionTypeBase >= app->extensionCount) return 0;
        return ExtensionTypes(app)[type - kExtensionTypeBase].runInfos.conditionCount;
    }
    return RoutineTableCounts(type).conditions;
}

uint32_t EventCode(const ObjectRecord* object, int32_t number) {
    // Type low, number high: type 2 with number -81 gives 0xFFAF0002. The 16-bit casts keep a
    // negative type's sign bits out of the number.
    return static_cast<uint16_t>(object->header.type) | static_cast<uint32_t>(static_cast<uint16_t>(number)) << 16;
}

// The two 32-bit words at an address (none: zeros).
void ReadPair(intptr_t address, intptr_t* first, intptr_t* second) {
    int32_t words[2] = {0, 0};
    if (address) std::memcpy(words, reinterpret_cast<const void*>(address), sizeof words);
    *first = words[0];
    *second = words[1];
}

// Raises condition `number` of the object with the event parameters, its
// application current for the while, unless its run is paused.
void RaiseWithParameters(ObjectRecord* object, int32_t number, intptr_t first, intptr_t second) {
    RunHeader* rh = object->header.runHeader;
    ApplicationRecord* app = rh->application;
    ApplicationRecord* previous = app ? SetCurrentApplication(app) : nullptr;
    if (rh->pauseDepth == 0) {
        // A raise can come from inside another event's handling; putting both words back leaves
        // the outer event its parameters.
        const intptr_t saved1 = rh->currentValue, saved2 = rh->currentParameter;
        rh->currentValue = first;
        rh->currentParameter = second;
        RaiseObjectEvent(object, EventCode(object, number));
        rh->currentValue = saved1;
        rh->currentParameter = saved2;
    }
    if (app) SetCurrentApplication(previous);
}

RunHeader* RunHeaderOf(void* object) {
    auto* o = static_cast<ObjectRecord*>(object);
    return o ? o->header.runHeader : nullptr;
}

// Whether the object still stands in the run header's object list (a node
// may outlive its object: it is then passed over, its record never read).
bool InObjectList(const RunHeader* rh, const ObjectRecord* object) {
    for (int32_t i = 0; rh->objectList && i < rh->objectCapacity; ++i)
        if (rh->objectList[i].object == object) return true;
    return false;
}

void Queue(ObjectRecord* object, intptr_t n, intptr_t parameter, int32_t sourceId) {
    RunHeader* rh = object->header.runHeader;
    // The pause is tested when the event is queued; the flush does not test it again.
    if (rh->pauseDepth != 0 || n < 0 || n >= OwnConditionCount(object)) return;
    QueueDeferredEvent(RaiseObjectEvent, EventCode(object, -(kFirstOwnCondition + static_cast<int32_t>(n))), parameter,
                       object, sourceId);
}

} // namespace

intptr_t RaiseModuleCondition(void* object, intptr_t n, intptr_t parameter) {
    if (!RunHeaderOf(object)) return 0;
    auto* o = static_cast<ObjectRecord*>(object);
    intptr_t first = parameter, second = 0;
    if (n & kParameterPairBit) {
        n &= ~kParameterPairBit;
        // Checked before ReadPair, so no address is read for a number out of range. 0x8002 becomes
        // n = 2, condition -83.
        if (n < 0 || n >= OwnConditionCount(o)) return 0;
        ReadPair(parameter, &first, &second);
    }
    if (n < 0 || n >= OwnConditionCount(o)) return 0;
    RaiseWithParameters(o, -(kFirstOwnCondition + static_cast<int32_t>(n)), first, second);
    return 0;
}

intptr_t RaiseModuleConditionByNumber(void* object, intptr_t n, intptr_t parameterPair) {
    if (!RunHeaderOf(object)) return 0;
    auto* o = static_cast<ObjectRecord*>(object);
    // Here n is the condition number without its sign: with three own conditions, 1 to 83 pass.
    if (n < 1 || n >= kFirstOwnCondition + OwnConditionCount(o)) return 0;
    intptr_t first = 0, second = 0;
    ReadPair(parameterPair, &first, &second);
    RaiseWithParameters(o, -static_cast<int32_t>(n), first, second);
    return 0;
}

intptr_t QueueModuleCondition(void* object, intptr_t n, intptr_t parameter) {
    if (RunHeaderOf(object)) Queue(static_cast<ObjectRecord*>(object), n, parameter, 0);
    return 0;
}

intptr_t QueueModuleConditionWithId(void* object, intptr_t n, intptr_t parameter) {
    auto* o = static_cast<ObjectRecord*>(object);
    if (RunHeaderOf(object)) {
        const ObjectInfoRecord* info = o->header.objectInfo;
        const RunHeader* rh = o->header.runHeader;
        // The pointer difference is the record's index in objectInfos, 0 when either is missing.
        const int32_t source = info && rh->objectInfos ? static_cast<int32_t>(info - rh->objectInfos) : 0;
        Queue(o, n, parameter, source);
    }
    return 0;
}

void QueueDeferredEvent(DeferredEventRoutine routine, uint32_t eventCode, intptr_t parameter, ObjectRecord* object,
                        int32_t sourceId) {
    RunHeader* rh = object ? object->header.runHeader : CurrentRunHeader();
    if (!rh) return;
    auto* node = static_cast<DeferredEvent*>(EngineAlloc(sizeof(DeferredEvent)));
    // With no memory the event is lost, and the queue stays as it was.
    if (!node) return;
    *node = {nullptr, eventCode, routine, parameter, object, static_cast<int16_t>(sourceId)};
    if (rh->deferredEventsTail)
        rh->deferredEventsTail->next = node;
    else
        rh->deferredEvents = node;
    rh->deferredEventsTail = node;
    rh->deferredEventsPending = 1;
}

void FlushDeferredEvents() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    // The head is read afresh each time, so events a routine queues to this run are delivered in
    // this same flush.
    while (DeferredEvent* node = rh->deferredEvents) {
        // Unlinked before its routine runs, so a nested flush cannot meet the node again.
        rh->deferredEvents = node->next;
        // An emptied list must lose its tail too, or the next event would be chained to a freed
        // node.
        if (!rh->deferredEvents) rh->deferredEventsTail = nullptr;
        if (node->eventCode != 0 && (!node->object || InObjectList(rh, node->object))) {
            const uint32_t code = node->eventCode;
            node->eventCode = 0;
            rh->currentValue = node->parameter;
            rh->sourceId = node->sourceId;
            if (node->routine) node->routine(node->object, code);
        }
        std::free(node);
    }
    rh->deferredEventsPending = 0;
}

void RaiseSystemEventCallback(ObjectRecord*, uint32_t eventCode) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    rh->currentEventCode = eventCode;
    // Overrides the id that FlushDeferredEvents took from the node.
    rh->sourceId = 0;
    RaiseSystemEvent(eventCode);
}

void FreeDeferredEvents(RunHeader* rh) {
    if (!rh) return;
    while (DeferredEvent* node = rh->deferredEvents) {
        rh->deferredEvents = node->next;
        std::free(node);
    }
    // Both are reset so that the header can take new events afterwards.
    rh->deferredEventsTail = nullptr;
    rh->deferredEventsPending = 0;
}

} // namespace quillrun

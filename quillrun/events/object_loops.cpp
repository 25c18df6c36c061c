/*
 * Turns objects collected by actions into a series of -41 events. Collect stores an object through
 * AddToObjectLoop and sets the completion routine; RunObjectLoops then takes the records whose
 * index is still -1, raises the event for their objects through RunOne and unlinks them. The
 * conditions and the expression learn which loop is running from currentObjectLoop and
 * pairedObjectLoop, which RunOne sets before each event. Those events can collect and run loops
 * themselves, so a record's index also marks it as running, and the two pointers are saved and
 * restored around a run.
 */
#include "quillrun/events/object_loops.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/base/find.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/system_routines.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr int32_t kLoopGrowth = 10;
constexpr int16_t kActionForEachObject = 76;
constexpr int16_t kActionForEachTwoTypes = 77;
constexpr int16_t kConditionOnObjectLoop = -41;
constexpr int16_t kExpressionObjectLoopIndex = 34;
// Condition -41 with object type 0.
constexpr uint32_t kObjectLoopEventCode = 0xFFD70000;
constexpr size_t kTokenObjectInfoAt = kTokenHeadSize;

void* Allocate(size_t bytes) {
    // With the counter at 2, the first call lowers it to 1 and allocates, and the second brings it
    // to 0 and fails. It then stays at 0 and later calls allocate normally. Reallocate counts on
    // the same counter.
    int32_t& failure = ObjectLoopAllocationFailure();
    if (failure > 0 && --failure == 0) return nullptr;
    return std::malloc(bytes);
}

void* Reallocate(void* block, size_t bytes) {
    int32_t& failure = ObjectLoopAllocationFailure();
    if (failure > 0 && --failure == 0) return nullptr;
    return std::realloc(block, bytes);
}

bool SameName(const char16_t* a, const char16_t* b) {
    // A null name matches nothing, not even another null.
    return a && b && plat::SameNameIgnoringCase(std::u16string_view(a), std::u16string_view(b));
}

void FreeRecord(ObjectLoop* loop) {
    std::free(loop->name);
    std::free(loop->objects);
    std::free(loop);
}

// Takes the record out of the list and frees it.
void Unlink(RunHeader* rh, ObjectLoop* loop) {
    for (ObjectLoop** link = &rh->objectLoops; *link; link = &(*link)->next) {
        if (*link == loop) {
            *link = loop->next;
            FreeRecord(loop);
            return;
        }
    }
}

// The object-info number of an object (its definition's).
int16_t ObjectInfoNumber(const ObjectRecord* object) {
    const ObjectHeader& h = object->header;
    return h.objectInfo ? h.objectInfo->definition : h.definitionHandle;
}

// Raises -41 for each object of the loop, the other one paired with it; the
// loop's count is read at each step.
void RunOne(RunHeader* rh, ObjectLoop* loop, ObjectLoop* other) {
    for (loop->index = 0; loop->index < loop->count; ++loop->index) {
        rh->currentObjectLoop = loop;
        rh->pairedObjectLoop = other;
        // The other index can run past the other's count, so those who read it take it modulo that
        // count.
        if (other) other->index = loop->index;
        rh->actionLoop = 0;
        rh->currentEventCode = kObjectLoopEventCode;
        // The array pointer is read from the record at each step, because an event that collects
        // into this loop can make AddToObjectLoop move the array.
        if (ObjectRecord* object = loop->objects[loop->index]) RaiseObjectEvent(object, kObjectLoopEventCode);
    }
}

void Collect(const char16_t* name, ObjectRecord* object, int16_t objectInfo) {
    // The completion routine is requested only once something is stored.
    if (AddToObjectLoop(name, object, objectInfo))
        if (RunHeader* rh = CurrentRunHeader()) rh->completionRoutine = RunObjectLoops;
}

} // namespace

// --- routines ---

void ActForEachObject(EventItem action) {
    ObjectRecord* object = ActionObject(action);
    if (!object || action.parameterCount() == 0) return;
    Collect(LoopNameOfParameter(action.firstParameter()), object, static_cast<int16_t>(action.objectInfo()));
}

void ActForEachTwoTypes(EventItem action) {
    ObjectRecord* object = ActionObject(action);
    if (!object || action.parameterCount() < 2) return;
    const EventParameter objectParameter = action.firstParameter();
    const char16_t* name = LoopNameOfParameter(objectParameter.next());
    // The action's own object goes first. New records join the end of the list, so the two land
    // side by side, where RunObjectLoops looks for a pair. If both objects have the same object
    // info, they share one record and no pair is formed.
    Collect(name, object, static_cast<int16_t>(action.objectInfo()));
    // The object info is the second 16-bit word of the data, hence the four bytes. Without a
    // usable second object, the first one stays collected and loops alone.
    if (objectParameter.code() != kParamObject || objectParameter.dataSize() < 4) return;
    if (ObjectRecord* other = GetParameterObject(objectParameter, action))
        Collect(name, other, static_cast<int16_t>(LoadLE16(objectParameter.data() + 2)));
}

bool CndOnObjectLoop(EventItem condition, ObjectRecord* trigger) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !trigger || condition.parameterCount() == 0) return false;
    const char16_t* name = LoopNameOfParameter(condition.firstParameter());
    const ObjectLoop* current = rh->currentObjectLoop;
    const ObjectLoop* paired = rh->pairedObjectLoop;
    // Only the name needs testing, since the trigger is the object RunOne raised the event for.
    // The two halves of a pair bear the same name, so either one will do.
    if (!(current && SameName(current->name, name)) && !(paired && SameName(paired->name, name))) return false;
    SelectOnlyObject(condition.objectList(), trigger);
    return true;
}

namespace {

// The loop's object at its index modulo its count, when the loop is the
// condition's.
ObjectRecord* Candidate(const ObjectLoop* loop, const char16_t* name, int16_t objectInfo) {
    if (!loop || loop->count <= 0 || loop->index < 0 || loop->objectInfo != objectInfo || !SameName(loop->name, name))
        return nullptr;
    // A loop of 3 objects paired with one of 5 gives its objects 0, 1, 2, 0, 1. The count test
    // above also keeps the divisor from being 0.
    return loop->objects[loop->index % loop->count];
}

} // namespace

bool CndOnObjectLoopPolled(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || condition.parameterCount() == 0) return false;
    const char16_t* name = LoopNameOfParameter(condition.firstParameter());
    const int16_t objectInfo = static_cast<int16_t>(condition.objectInfo());
    ObjectRecord* candidate = Candidate(rh->currentObjectLoop, name, objectInfo);
    // The two halves of a pair differ in object info, because AddToObjectLoop keeps one record per
    // name and object info. At most one of them matches here, and the order of the two tests does
    // not matter.
    if (ObjectRecord* paired = Candidate(rh->pairedObjectLoop, name, objectInfo)) candidate = paired;
    if (!candidate) return false;
    SelectOnlyObject(condition.objectList(), candidate);
    return true;
}

void ExpObjectLoopIndex() {
    RunHeader* rh = CurrentRunHeader();
    const uint8_t* token = CurrentToken();
    int32_t answer = 0;
    ObjectRecord* object = rh ? GetExpressionObject(token) : nullptr;
    if (object) {
        const int16_t tokenInfo = ExpressionToken{const_cast<uint8_t*>(token)}.size() >= kTokenObjectInfoAt + 2
                                      ? static_cast<int16_t>(LoadLE16(token + kTokenObjectInfoAt))
                                      : 0;
        const int16_t own = ObjectInfoNumber(object);
        // A loop collected under a qualifier (negative) is matched by the number written in the
        // token, as an object's own number is that of its definition. Any other loop is matched by
        // the object itself, even when the token names it through a qualifier.
        auto matches = [&](const ObjectLoop* loop) {
            return loop && (loop->objectInfo < 0 ? loop->objectInfo == tokenInfo : loop->objectInfo == own);
        };
        const ObjectLoop* current = rh->currentObjectLoop;
        const ObjectLoop* paired = rh->pairedObjectLoop;
        if (matches(current))
            answer = current->index;
        else if (matches(paired) && paired->count > 0 && paired->index >= 0)
            answer = paired->index % paired->count;
    }
    SetInteger(CurrentValue(), answer);
    SkipOperandArguments();
}

int32_t& ObjectLoopAllocationFailure() {
    static int32_t failure = 0;
    return failure;
}

bool AddToObjectLoop(const char16_t* name, ObjectRecord* object, int16_t objectInfo) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !object) return false;
    if (!name) name = u"";
    ObjectLoop** link = &rh->objectLoops;
    for (; *link; link = &(*link)->next) {
        ObjectLoop* loop = *link;
        if (loop->objectInfo != objectInfo || !SameName(loop->name, name)) continue;
        // Growth comes one slot early: with 10 slots and 9 objects, the array goes to 20 before
        // the tenth is stored. If it fails, the old array and count are still valid.
        if (loop->count + 1 >= loop->capacity) {
            const int32_t capacity = loop->capacity + kLoopGrowth;
            void* grown = Reallocate(loop->objects, sizeof(ObjectRecord*) * static_cast<size_t>(capacity));
            if (!grown) return false;
            loop->objects = static_cast<ObjectRecord**>(grown);
            loop->capacity = capacity;
        }
        loop->objects[loop->count++] = object;
        return true;
    }
    const size_t units = std::u16string_view(name).size() + 1;
    auto* loop = static_cast<ObjectLoop*>(Allocate(sizeof(ObjectLoop)));
    auto* copy = loop ? static_cast<char16_t*>(Allocate(units * sizeof(char16_t))) : nullptr;
    auto* objects = copy ? static_cast<ObjectRecord**>(Allocate(sizeof(ObjectRecord*) * kLoopGrowth)) : nullptr;
    // Each allocation is tried only if the one before succeeded, so testing the last covers all
    // three. Freeing a null pointer does nothing.
    if (!objects) {
        std::free(copy);
        std::free(loop);
        return false;
    }
    std::memcpy(copy, name, units * sizeof(char16_t));
    objects[0] = object;
    *loop = ObjectLoop{nullptr, kLoopGrowth, objectInfo, -1, copy, 1, objects};
    *link = loop;
    return true;
}

void RunObjectLoops() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    // Cleared before any event is raised, so that a collection made by those events can request a
    // new run without being wiped out afterwards.
    rh->completionRoutine = nullptr;
    ObjectLoop* savedCurrent = rh->currentObjectLoop;
    ObjectLoop* savedPaired = rh->pairedObjectLoop;
    for (;;) {
        // Records that run already belong to enclosing events.
        ObjectLoop* loop = rh->objectLoops;
        while (loop && loop->index >= 0) loop = loop->next;
        if (!loop) break;
        // A running record is never taken as a pair: its own loop frees it.
        ObjectLoop* next = loop->next;
        // Only the very next record is considered, which is where ActForEachTwoTypes puts the
        // second of two new records.
        ObjectLoop* pair = next && next->index < 0 && SameName(next->name, loop->name) ? next : nullptr;
        // An index of 0 claims both records before the first event. A nested RunObjectLoops then
        // passes over them and cannot free them under this one.
        loop->index = 0;
        if (pair) pair->index = 0;
        RunOne(rh, loop, pair);
        if (pair) {
            // The pair now leads and the first loop follows, so the first must stay allocated
            // until this is done. With 2 and 3 objects, the event is raised 2 times, then 3 times.
            RunOne(rh, pair, loop);
            Unlink(rh, pair);
        }
        Unlink(rh, loop);
    }
    // Without this the enclosing loop's conditions and expression would read records that have
    // just been freed.
    rh->currentObjectLoop = savedCurrent;
    rh->pairedObjectLoop = savedPaired;
}

void FreeObjectLoops(RunHeader* runHeader) {
    if (!runHeader) return;
    // Not to be called while RunObjectLoops is running, which still holds pointers to these
    // records.
    while (ObjectLoop* loop = runHeader->objectLoops) {
        runHeader->objectLoops = loop->next;
        FreeRecord(loop);
    }
    runHeader->currentObjectLoop = runHeader->pairedObjectLoop = nullptr;
}

void InstallObjectLoopRoutines() {
    SetRoutine(kCommonRoutines, kActionForEachObject, ActForEachObject);
    SetRoutine(kCommonRoutines, kActionForEachTwoTypes, ActForEachTwoTypes);
    // The first routine uses the object the event was raised on; the second is given none and
    // finds it through the running loops.
    SetRoutine(kCommonRoutines, kConditionOnObjectLoop, CndOnObjectLoop, CndOnObjectLoopPolled);
    SetRoutine(kCommonRoutines, kExpressionObjectLoopIndex, ExpObjectLoopIndex);
}

} // namespace quillrun

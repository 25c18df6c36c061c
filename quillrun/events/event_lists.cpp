#include "quillrun/events/event_lists.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/current_run_header.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/collisions.h"
#include "quillrun/events/common_actions.h"
#include "quillrun/events/decoded_forms.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/group_plans.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/module_raisers.h"
#include "quillrun/events/object_loops.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/timer_routines.h"
#include "quillrun/events/window_events.h"
#include "quillrun/objects/object_placement.h"

namespace quillrun {

namespace {

constexpr uint32_t kListEnd = 0xFFFFFFFF;
constexpr size_t kPairSize = 8;
constexpr uint16_t kGroupInactive = 0x4000;
constexpr size_t kWordA = 8;
constexpr size_t kWordB = 12;
constexpr int16_t kTypeFrame = -3;
constexpr int16_t kConditionFrameStart = -1;
constexpr int16_t kTimerLists[] = {-3, -2, -1};   // the timer type's conditions, in the order evaluated
constexpr uint8_t kItemRunMask = 0x80;
constexpr int16_t kActionStopNumber = 4;
constexpr int16_t kActionBounceNumber = 9;
constexpr int16_t kFirstObjectTypeNumber = 2;

int32_t WordA(const EventGroup& g) { return static_cast<int32_t>(LoadLE32(g.at + kWordA)); }
int32_t WordB(const EventGroup& g) { return static_cast<int32_t>(LoadLE32(g.at + kWordB)); }
void SetWordA(const EventGroup& g, int32_t v) { StoreLE32(g.at + kWordA, static_cast<uint32_t>(v)); }
void SetWordB(const EventGroup& g, int32_t v) { StoreLE32(g.at + kWordB, static_cast<uint32_t>(v)); }

// The group's items from the first action, in order.
// The item is made afresh from its address for each visit: a copied item's
// padding, rebuilt at each step, held up the loop on its own stores.
template <typename Visit> void ForEachAction(const EventGroup& group, uint8_t* firstAction, Visit&& visit) {
    uint8_t* at = firstAction;
    for (int i = 0; i < group.actionCount(); ++i, at += EventItem{at, false}.size()) visit(EventItem{at, false});
}

uint8_t* FirstActionOf(const EventGroup& group) {
    EventItem item = group.firstItem();
    for (int i = 0; i < group.conditionCount(); ++i) item = EventItem{item.at + item.size(), true};
    return item.at;
}

// The restrictions of the group: false when its actions do not run now.
bool PassRestrictions(RunHeader* rh, const EventGroup& group) {
    const uint16_t flags = group.flags();
    if (flags & kGroupOnceWhileTrue) {
        const int32_t t = rh->tickCounter;
        const int32_t previous = WordA(group);
        SetWordA(group, t);
        if (previous == t || previous == t - 1) return false;
    }
    if (flags & kGroupRepeat) {
        if (WordB(group) == 0) return false;
        SetWordB(group, WordB(group) - 1);
    }
    if (flags & kGroupEvery) {
        const int32_t t = static_cast<int32_t>(rh->frameClock / 10);
        if (WordB(group) != 0 && t < WordB(group)) return false;
        SetWordB(group, WordA(group) + t);
    }
    return true;
}

// The block of the object's object info: its entries and their count.
const uint32_t* ObjectBlock(RunHeader* rh, ObjectRecord* object, int32_t* length) {
    *length = 0;
    const ObjectHeader& h = object->header;
    if (!h.conditionBlock || !rh->conditionTable || !rh->frame) return nullptr;
    const FrameRecord* frame = rh->frame;
    int32_t count = 0;
    if (h.type >= 0 && h.type <= 9) {
        count = frame->eventConditionCounts[h.type + kSystemTypeCount];
    } else if (h.type >= kExtensionTypeBase && rh->application && h.type - kExtensionTypeBase < rh->application->extensionCount &&
               ExtensionTypes(rh->application)) {
        count = ExtensionTypes(rh->application)[h.type - kExtensionTypeBase].runInfos.conditionCount;
    }
    // The block lies inside the entry table.
    const ptrdiff_t at = h.conditionBlock - rh->conditionTable;
    if (at < 0 || at >= frame->conditionTableSize) return nullptr;
    *length = std::min<int32_t>(count + kCommonConditionEntries, frame->conditionTableSize - static_cast<int32_t>(at));
    return h.conditionBlock;
}

uint8_t* ListAt(RunHeader* rh, uint32_t offset) {
    if (!offset || !rh->eventLists || !rh->frame || offset >= rh->frame->eventListsSize) return nullptr;
    return rh->eventLists + offset;
}

// The entry of the system table of a non-instance type's condition, null when
// the program names no such condition.
uint32_t* SystemEntry(RunHeader* rh, int16_t type, int16_t number) {
    if (!rh || !rh->frame || type < -kSystemTypeCount || type > -1 || number > -1) return nullptr;
    uint32_t* table = rh->systemConditionTables[-1 - type];
    if (!table) return nullptr;
    const int32_t n = -number;
    if (n > rh->frame->eventConditionCounts[type + kSystemTypeCount]) return nullptr;
    return table + n;
}

// Sets (or clears) the held-back bit on the actions of the list's groups:
// set only on those that found their objects.
void HoldBack(RunHeader* rh, uint8_t* list, bool set) {
    uint8_t* program = static_cast<uint8_t*>(rh->eventProgram);
    for (uint8_t* pair = list; LoadLE32(pair) != kListEnd; pair += kPairSize) {
        const EventGroup group{program + LoadLE32(pair)};
        ForEachAction(group, FirstActionOf(group), [&](EventItem item) {
            if (!set)
                item.setFlags(item.flags() & static_cast<uint8_t>(~kItemHeldBack));
            else if (!(item.flags() & kItemNoObject))
                item.setFlags(item.flags() | kItemHeldBack);
        });
    }
}

// The repeat passes of a group whose one action sets the x or the y of a
// type list's objects (a known routine: it writes neither the program nor a
// cell), run by one loop that takes each pass's object from the list's
// iteration in line and its value from the parameter's decoded form held for
// the passes: the same objects, values, flags, counters and iteration records
// as DispatchAction's passes. A parameter the evaluator works leaves the
// passes to the general loop. It stops, for the general loop to go on
// from where it stands, as soon as anything else may have happened: the
// program or a cell written (a movement module told of the new position), the
// current run header changed, the item's flags no longer a plain repeat. A
// step of the iteration that is not the common one is the routine's own.
// Answers the passes counted so far.
// The loop's form runs in the loop itself, each of its steps going on to the
// next by a jump of its own: the steps of one form follow each other the
// same way at every pass, which each jump's prediction learns, where one
// shared jump sees every step's successor.
// With `first`, the loop takes the action's first pass too (as the action's
// routine takes it: its object by ActionObject), or answers -1 with nothing
// done when it cannot hold the form.
// With a plan (standing in this generation), the routine, the list's object
// info, the parameter, its form and the loop's copy are the plan's.
__attribute__((noinline)) int32_t RepeatSetCoordinate(RunHeader* rh, EventItem item, int32_t passes, bool first,
                                                      const SetPlan* plan) {
    using namespace forms;
    const uint64_t generation = program_writes::generation;
    const int16_t list = item.objectList();
    ActionRoutine routine;
    EventParameter p;
    ObjectInfoRecord* info;
    HeldForm form;
    LoopForm made;
    const LoopForm* loop = &made;
    if (plan) {
        routine = plan->routine;
        info = plan->info;
        p = EventParameter{item.at + plan->parameter};
        form = HeldForm{p.data() + 2, &plan->key, &plan->form};
        loop = &plan->loop;
        if (generation == 0) return first ? -1 : passes;
    } else {
        routine = KnownActionRoutineOf(item);
        info = ObjectInfoOfList(rh, list);
        if (generation == 0 || !info || (routine != ActSetX && routine != ActSetY) || !ParameterOf(item, 0, &p) ||
            !HoldsExpression(p) || !HoldDecodedForm(p.at, &form))
            return first ? -1 : passes;
        // The form's own copy for the passes, good while the object infos
        // stay where they are and the held form would be used.
        MakeLoopForm(rh, form, list, &made);
    }
    const ObjectInfoRecord* const infos = rh->objectInfos;
    const int32_t entry = rh->expressionLevel;
    const bool inLine = entry >= 0 && entry + form.slot->levels < kExpressionLevels - 1;
    const bool horizontal = routine == ActSetX;
    const uint8_t* const key = form.key;
    // The steps, indexed by the step's kind (kinds no step has go on to the next step).
    static const void* const kJumps[] = {
        &&constant, &&positionX, &&positionY, &&next,
        &&add, &&subtract, &&multiply, &&divide, &&modulo, &&next, &&bitAnd, &&bitOr, &&bitXor,
        &&next, &&addConstant, &&subtractConstant, &&multiplyConstant, &&divideConstant, &&moduloConstant, &&next,
        &&bitAndConstant, &&bitOrConstant, &&bitXorConstant,
        &&ownX, &&ownY, &&listX, &&listY, &&end,
    };
    static_assert(sizeof kJumps / sizeof kJumps[0] == kLoopStepEnd + 1);
    static_assert(kStepOperator + kOperatorAdd / 2 == 4 && kStepOperator + kOperatorXor / 2 == 12 &&
                  kStepOperatorConstant + kOperatorAdd / 2 == 14 && kStepOperatorConstant + kOperatorXor / 2 == 22 &&
                  kOperatorAnd / 2 == 7 && kLoopStepOwnX == 23);
    // The form's stack below its top, and the step at hand.
    int32_t below[kFormSteps];
    int32_t* sp;
    int32_t top;
    const LoopStep* s;
    const ObjectRecord* read;
    ObjectInfoRecord* readInfo;
    for (; first || (rh->repeatCount != 0 && passes <= rh->objectCapacity); first ? void(first = false) : void(++passes)) {
        ObjectRecord* own;
        if (first) {
            // The routine's first pass: its object, flags and repeat count.
            own = ActionObject(item);
            if (!own) continue;
        } else {
            const uint8_t flags = item.flags();
            if (program_writes::generation != generation || EngineRunHeader() != rh || !(flags & kItemRepeat) ||
                (flags & kItemRunMask))
                break;
            rh->loopCounter += 1;
            rh->repeatCount = 0;
            rh->currentAction = item.at;
            rh->strictSelection = 1;
            own = StepActionIteration(rh, info);
            if (!own) {
                item.setFlags(flags & static_cast<uint8_t>(~kItemRepeat));
                routine(item);
                continue;
            }
            uint8_t now = static_cast<uint8_t>(flags & ~(kItemRepeat | kItemNoObject));
            if (info->moreObjects) {
                now |= kItemRepeat;
                rh->repeatCount = static_cast<uint8_t>(rh->repeatCount + 1);
            }
            item.setFlags(now);
        }
        const forms::FormKey* slot = form.slot;
        if (!inLine || slot->key != key || slot->checked != generation || rh->expressionLevel != entry ||
            rh->objectInfos != infos || !rh->actionLoop) {
            top = ValueToInt(EvaluateParameterValue(p.at));
            goto place;
        }
        // The form's steps, as RunSteps with the pass's object for the own
        // list: the value, and the run header's level, token and value
        // record, as EvaluateParameterValue gives and leaves them.
        rh->expressionToken = const_cast<uint8_t*>(key);
        sp = below;
        top = 0;
        s = loop->steps;
        goto* kJumps[s->kind];
#define QUILL_NEXT goto* kJumps[(++s)->kind]
    constant:
        *sp++ = top;
        top = s->value;
        QUILL_NEXT;
    ownX:
        rh->strictSelection = 0;
        *sp++ = top;
        top = own->header.x;
        QUILL_NEXT;
    ownY:
        rh->strictSelection = 0;
        *sp++ = top;
        top = own->header.y;
        QUILL_NEXT;
    listX:
    listY:
        // ExpressionObjectOfList inside an action loop, the list's object info
        // known.
        readInfo = s->info;
        rh->strictSelection = 0;
        if (readInfo->actionStamp == rh->actionCounter && readInfo->loopStamp == rh->loopCounter &&
            readInfo->iterator != kIterateNone)
            read = ObjectOfNumber(rh, readInfo->currentObject);
        else if (ObjectRecord* stepped = StepActionIteration(rh, readInfo))
            read = stepped;
        else
            read = FirstActionObjectOfType(static_cast<int16_t>(s->value), nullptr);
        *sp++ = top;
        top = read ? (s->kind == kLoopStepListX ? read->header.x : read->header.y) : 0;
        QUILL_NEXT;
    positionX:
    positionY:
        read = ExpressionObjectOfList(rh, static_cast<int16_t>(s->value), key + s->offset);
        *sp++ = top;
        top = read ? (s->kind == kStepX ? read->header.x : read->header.y) : 0;
        QUILL_NEXT;
#define QUILL_OPERATOR(name, number)                            \
        name:                                                       \
        top = IntegerOperator(number, *--sp, top);                  \
        QUILL_NEXT;                                                 \
        name##Constant:                                             \
        top = IntegerOperator(number, top, s->value);               \
        QUILL_NEXT;
        QUILL_OPERATOR(add, kOperatorAdd)
        QUILL_OPERATOR(subtract, kOperatorSubtract)
        QUILL_OPERATOR(multiply, kOperatorMultiply)
        QUILL_OPERATOR(divide, kOperatorDivide)
        QUILL_OPERATOR(modulo, kOperatorModulo)
        QUILL_OPERATOR(bitAnd, kOperatorAnd)
        QUILL_OPERATOR(bitOr, kOperatorOr)
        QUILL_OPERATOR(bitXor, kOperatorXor)
#undef QUILL_OPERATOR
    next:
        QUILL_NEXT;
#undef QUILL_NEXT
    end:
        SetInteger(&rh->eventRecords[entry + 1], top);
        rh->expressionLevel = entry;
        rh->expressionToken = const_cast<uint8_t*>(key + slot->length - kEndWordSize);
    place:
        if (!SetPlainCoordinateByAction(own, top, horizontal)) {
            if (horizontal)
                SetObjectXByAction(own, top);
            else
                SetObjectYByAction(own, top);
        }
    }
    return passes;
}

} // namespace

namespace {

// --- the groups' plans (group_plans.h) ---

constexpr size_t kPlanBytes = 320;     // the most bytes a planned group holds
constexpr size_t kPlanWords = kPlanBytes / 8;
constexpr size_t kPlanSlots = 1024;
constexpr size_t kPlanProbes = 4;
constexpr size_t kItemFlagsAt = 10;    // an item's run flags, which the passes write

struct GroupPlan {
    const RunHeader* rh = nullptr;
    const ObjectInfoRecord* infos = nullptr;
    uint64_t noted = 0;        // program_writes::notedWrites when resolved
    uint64_t written = 0;      // program_writes::written when the bytes were last found the same
    uint64_t checked = 0;      // the generation in which the plan was last found standing
    uint16_t length = 0;       // the group's bytes compared; 0: no plan for this group
    uint16_t compareAt = 0;    // the planned condition's offset in the group; 0: none
    uint16_t actionAt = 0;     // the first action's offset in the group
    bool hasSet = false;
    // The group is the planned condition alone, then the planned action: a
    // polled pass runs it from the plan (RunPlannedGroup).
    bool whole = false;
    // The group's bytes as words, each with the bytes compared marked (bit
    // k for byte k of the word: what the passes write, the group's flags and
    // words and each item's run flags, left out); the last word ends with
    // the last byte (it may overlap the one before it).
    uint8_t words = 0;
    uint8_t kept[kPlanWords];
    uint64_t bytes[kPlanWords];
    ComparePlan compare;
    SetPlan set;
};

struct PlanTable {
    const uint8_t* keys[kPlanSlots] = {};
    std::unique_ptr<GroupPlan> plans[kPlanSlots];
};
thread_local std::unique_ptr<PlanTable> planTable;

size_t PlanSlot(const uint8_t* group) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(group) * 0x9E3779B97F4A7C15ull) >> 54);
}
static_assert(kPlanSlots == size_t{1} << 10);

uint64_t Word(const uint8_t* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}
size_t WordAt(const GroupPlan& plan, size_t i) { return i + 1 < plan.words ? 8 * i : plan.length - 8u; }

// The word of bytes that the bits of a kept mark compare (bit k the byte at k
// in memory, as Word reads it): one table for every plan, where a word of
// masks per plan word made the check wait on the plans' own lines.
struct ByteMasks {
    uint64_t of[256];
    constexpr ByteMasks() : of() {
        for (unsigned m = 0; m < 256; ++m)
            for (unsigned k = 0; k < 8; ++k)
                if (m & (1u << k))
                    of[m] |= uint64_t{0xFF} << (std::endian::native == std::endian::little ? 8 * k : 8 * (7 - k));
    }
};
constexpr ByteMasks kByteMasks;

// Whether a plan not yet found standing in this generation stands: resolved
// for this frame's records with no noted write since, and its bytes the same,
// which holds without looking at them while the write count has not moved
// since they were last found the same (then marked standing in this
// generation).
[[gnu::noinline]] bool CheckPlan(RunHeader* rh, GroupPlan& plan, const uint8_t* group) {
    const uint64_t generation = program_writes::generation;
    if (generation == 0 || plan.length == 0 || plan.rh != rh || plan.infos != rh->objectInfos ||
        plan.noted != program_writes::notedWrites)
        return false;
    if (plan.written != program_writes::written) {
        uint64_t differ = 0;
        for (size_t i = 0; i < plan.words; ++i)
            differ |= (Word(group + WordAt(plan, i)) ^ plan.bytes[i]) & kByteMasks.of[plan.kept[i]];
        if (differ) return false;
        plan.written = program_writes::written;
    }
    plan.checked = generation;
    plan.set.key.checked = generation;
    return true;
}

// Whether the plan stands for the group now: found standing in this
// generation, or with no write of the program since its bytes were last found
// the same (a noted write moves the write count too), else by CheckPlan.
inline bool PlanStands(RunHeader* rh, GroupPlan& plan, const uint8_t* group) {
    const uint64_t generation = program_writes::generation;
    if (plan.checked == generation && generation != 0) return true;
    if (plan.written == program_writes::written && generation != 0 && plan.length != 0 && plan.rh == rh &&
        plan.infos == rh->objectInfos) {
        plan.checked = generation;
        plan.set.key.checked = generation;
        return true;
    }
    return CheckPlan(rh, plan, group);
}

// The group's plan, resolved from its bytes now.
void ResolvePlan(RunHeader* rh, GroupPlan& plan, const EventGroup& group) {
    plan.rh = rh;
    plan.infos = rh->objectInfos;
    plan.noted = program_writes::notedWrites;
    plan.written = program_writes::written;
    plan.checked = 0;
    plan.length = 0;
    plan.compareAt = 0;
    plan.actionAt = 0;
    plan.hasSet = false;
    plan.whole = false;
    const size_t length = group.size();
    if (length < kGroupHeadSize + 8 || length > kPlanBytes || (group.flags() & kGroupHasOr) || group.conditionCount() == 0)
        return;
    // The last condition's comparison.
    EventItem item = group.firstItem();
    for (int i = 1; i < group.conditionCount(); ++i) item = EventItem{item.at + item.size(), true};
    if (ResolveComparePlan(item, &plan.compare)) plan.compareAt = static_cast<uint16_t>(item.at - group.at);
    plan.actionAt = static_cast<uint16_t>(item.at + item.size() - group.at);
    // The one action's set x / y.
    if (group.actionCount() == 1) {
        const EventItem action{group.at + plan.actionAt, false};
        const ActionRoutine routine = KnownActionRoutineOf(action);
        EventParameter p;
        HeldForm held;
        if ((routine == ActSetX || routine == ActSetY) && (plan.set.info = ObjectInfoOfList(rh, action.objectList())) &&
            ParameterOf(action, 0, &p) && HoldsExpression(p) && HoldDecodedForm(p.at, &held)) {
            plan.set.routine = routine;
            plan.set.parameter = static_cast<uint16_t>(p.at - action.at);
            plan.set.key = *held.slot;
            plan.set.form = *held.form;
            MakeLoopForm(rh, HeldForm{held.key, &plan.set.key, &plan.set.form}, action.objectList(), &plan.set.loop);
            plan.hasSet = true;
        }
    }
    if (!plan.compareAt && !plan.hasSet) return;
    plan.whole = plan.compareAt == kGroupHeadSize && group.conditionCount() == 1 && plan.hasSet;
    // The bytes: the size and the counts, then the items but their run flags.
    plan.length = static_cast<uint16_t>(length);
    plan.words = static_cast<uint8_t>((length + 7) / 8);
    uint8_t mask[kPlanBytes];
    std::memset(mask, 0xFF, length);
    std::memset(mask + 4, 0, kGroupHeadSize - 4);
    for (size_t at = kGroupHeadSize, i = 0; i < size_t{group.conditionCount()} + group.actionCount(); ++i) {
        const size_t size = LoadLE16(group.at + at);
        if (size < kItemFlagsAt + 1 || at + size > length) {
            plan.length = 0;
            return;
        }
        mask[at + kItemFlagsAt] = 0;
        at += size;
    }
    for (size_t i = 0; i < plan.words; ++i) {
        uint8_t kept = 0;
        for (unsigned k = 0; k < 8; ++k)
            if (mask[WordAt(plan, i) + k]) kept = static_cast<uint8_t>(kept | 1u << k);
        plan.kept[i] = kept;
        plan.bytes[i] = Word(group.at + WordAt(plan, i)) & kByteMasks.of[kept];
    }
    plan.checked = program_writes::generation;
    plan.set.key.checked = plan.checked;
}

// The plan of a group without OR branches that stands now, resolved again
// when the group's bytes or the noted writes changed; null for the general
// walks. A group resolved without a plan is looked at again only after a
// noted write.
[[gnu::noinline]] GroupPlan* ResolvedPlanOf(RunHeader* rh, const EventGroup& group) {
    if (!planTable) planTable.reset(new (std::nothrow) PlanTable);
    if (!planTable) return nullptr;
    PlanTable& table = *planTable;
    const size_t home = PlanSlot(group.at);
    size_t slot = home;
    for (size_t k = 0; k < kPlanProbes; ++k) {
        const size_t at = (home + k) & (kPlanSlots - 1);
        if (table.keys[at] == group.at || !table.keys[at]) {
            slot = at;
            break;
        }
    }
    if (!table.plans[slot]) {
        table.plans[slot].reset(new (std::nothrow) GroupPlan);
        if (!table.plans[slot]) return nullptr;
    }
    GroupPlan& plan = *table.plans[slot];
    if (table.keys[slot] == group.at && plan.length == 0 && plan.rh == rh && plan.infos == rh->objectInfos &&
        plan.noted == program_writes::notedWrites)
        return nullptr;
    if (table.keys[slot] == group.at && PlanStands(rh, plan, group.at)) return &plan;
    table.keys[slot] = group.at;
    ResolvePlan(rh, plan, group);
    return plan.length ? &plan : nullptr;
}

inline GroupPlan* PlanOf(RunHeader* rh, const EventGroup& group) {
    if (!singleWalks || program_writes::generation == 0 || rh->actionLoop) return nullptr;
    if (planTable) {
        const size_t home = PlanSlot(group.at);
        if (planTable->keys[home] == group.at)
            if (GroupPlan* plan = planTable->plans[home].get(); plan && plan->length && PlanStands(rh, *plan, group.at))
                return plan;
    }
    return ResolvedPlanOf(rh, group);
}

// RunEventActions; with `chainEnd`, the end of the chain the group's last
// condition has just made (the group has one action); with `plan`, the
// group's plan, which its action takes while it stands.
void RunActions(uint8_t* groupAt, uint8_t* firstAction, const ChainEnd* chainEnd, GroupPlan* plan);

bool IsOrMarker(const EventItem& item) {
    return item.type() == kTypeSystem && (item.number() == kConditionOrFiltered || item.number() == kConditionOrLogical);
}

// The first condition in the trigger form when the event was raised, else polled.
bool TestFirst(const EventItem& condition, intptr_t trigger, ObjectRecord* object) {
    return trigger ? DispatchTriggerCondition(condition, object) : DispatchPolledCondition(condition);
}

// A polled condition: by its plan when it is the plan's and the plan stands.
bool TestPolled(RunHeader* rh, const EventItem& condition, GroupPlan* plan, const uint8_t* groupAt) {
    if (plan && plan->compareAt && condition.at == groupAt + plan->compareAt && !rh->actionLoop &&
        PlanStands(rh, *plan, groupAt))
        return plan->compare.run(condition, plan->compare);
    return DispatchPolledCondition(condition);
}

// A group without OR branches: its conditions, then its actions.
void EvaluatePlainGroup(RunHeader* rh, const EventGroup& group, EventItem condition, intptr_t trigger, ObjectRecord* object,
                        GroupPlan* plan) {
    rh->eventCounter += 1;
    rh->branchFailed = 0;
    rh->objectOnly = 0;
    lastChainEnd.condition = nullptr;
    const uint8_t* lastConditionAt = condition.at;
    if (!(trigger ? DispatchTriggerCondition(condition, object) : TestPolled(rh, condition, plan, group.at))) return;
    const uint8_t* conditionsEnd = FirstActionOf(group);
    for (condition = EventItem{condition.at + condition.size(), true}; condition.at < conditionsEnd;
         condition = EventItem{condition.at + condition.size(), true}) {
        lastConditionAt = condition.at;
        if (!TestPolled(rh, condition, plan, group.at)) return;
    }
    // A collision condition asked for the triggering object's stop and
    // bounce actions alone.
    if (rh->objectOnly) {
        if (object) RunEventActionsForObject(group.at, const_cast<uint8_t*>(conditionsEnd), object);
        return;
    }
    // The group's last condition made its list's chain whole: the action's
    // walk takes its end from it instead of walking the chain again.
    if (group.actionCount() == 1 && singleWalks && lastChainEnd.condition == lastConditionAt && lastChainEnd.rh == rh &&
        lastChainEnd.event == rh->eventCounter)
        return RunActions(group.at, const_cast<uint8_t*>(conditionsEnd), &lastChainEnd, plan);
    RunActions(group.at, const_cast<uint8_t*>(conditionsEnd), nullptr, plan);
}

// A polled pass over a group that is its plan's condition and action, its
// plan standing: what EvaluatePlainGroup does for it, each step the plan's.
void RunPlannedGroup(RunHeader* rh, const EventGroup& group, GroupPlan* plan) {
    rh->eventCounter += 1;
    rh->branchFailed = 0;
    rh->objectOnly = 0;
    lastChainEnd.condition = nullptr;
    const EventItem condition{group.at + plan->compareAt, true};
    if (!plan->compare.run(condition, plan->compare) || rh->objectOnly) return;
    const bool chained = singleWalks && lastChainEnd.condition == condition.at && lastChainEnd.rh == rh &&
                         lastChainEnd.event == rh->eventCounter;
    RunActions(group.at, group.at + plan->actionAt, chained ? &lastChainEnd : nullptr, plan);
}

// One branch of an OR group, from its first condition to the next marker or
// the first action: true when the branch holds. A filtered branch tests every
// condition (a false one sets the branch-failed flag) and flags what it
// selected either way; a logical one stops at its first false condition and
// flags nothing then.
bool EvaluateBranch(RunHeader* rh, const EventGroup& group, EventItem condition, intptr_t trigger, ObjectRecord* object) {
    const bool logical = (group.flags() & kGroupLogicalOr) != 0;
    rh->eventCounter += 1;
    rh->branchFailed = 0;
    const uint8_t* conditionsEnd = FirstActionOf(group);
    if (!TestFirst(condition, trigger, object)) {
        if (logical) return false;
        rh->branchFailed = 1;
    }
    for (condition = EventItem{condition.at + condition.size(), true}; condition.at < conditionsEnd && !IsOrMarker(condition);
         condition = EventItem{condition.at + condition.size(), true}) {
        if (DispatchPolledCondition(condition)) continue;
        if (logical) return false;
        rh->branchFailed = 1;
    }
    SaveOrBranchSelection();
    return rh->branchFailed == 0;
}

// Whether the run's application holds modules' code (extension modules ever
// loaded, movement modules).
bool HoldsModules(const RunHeader* rh) {
    const ApplicationRecord* app = rh->application;
    return app && (app->extensionSlotsUsed > 0 || app->movementModuleCount > 0);
}

} // namespace

SavedEventWalk::SavedEventWalk(RunHeader* runHeader)
    : rh_(runHeader), group_(nullptr), groupScratch_{}, branchFailed_(0), objectOnly_(0), actionLoop_(0),
      conditionInfo_(nullptr), predecessorLink_(nullptr), currentLink_(nullptr), conditionMember_(nullptr),
      iteratedType_(0), testedObject_(nullptr) {
    if (!rh_) return;
    group_ = rh_->currentGroup;
    std::memcpy(groupScratch_, rh_->groupScratch, sizeof groupScratch_);
    branchFailed_ = rh_->branchFailed;
    objectOnly_ = rh_->objectOnly;
    actionLoop_ = rh_->actionLoop;
    conditionInfo_ = rh_->conditionInfo;
    predecessorLink_ = rh_->predecessorLink;
    currentLink_ = rh_->currentLink;
    conditionMember_ = rh_->conditionMember;
    iteratedType_ = rh_->iteratedType;
    testedObject_ = rh_->testedObject;
    // The interrupted condition's object is not the nested events' own.
    rh_->testedObject = nullptr;
}

SavedEventWalk::~SavedEventWalk() {
    if (!rh_) return;
    rh_->currentGroup = group_;
    std::memcpy(rh_->groupScratch, groupScratch_, sizeof groupScratch_);
    rh_->branchFailed = branchFailed_;
    rh_->objectOnly = objectOnly_;
    rh_->actionLoop = actionLoop_;
    rh_->conditionInfo = conditionInfo_;
    rh_->predecessorLink = predecessorLink_;
    rh_->currentLink = currentLink_;
    rh_->conditionMember = conditionMember_;
    rh_->iteratedType = iteratedType_;
    rh_->testedObject = testedObject_;
}

void EvaluateEventList(void* list, intptr_t trigger) {
    RunHeader* rh = EngineRunHeader();
    if (!rh || !list || !rh->eventProgram) return;
    const SavedEventWalk saved(rh);
    // Modules' code reaches the program through the run header and may write
    // it whenever it runs, between the passes too: a pass begun outside every
    // pass and call takes their writes as made.
    if (program_writes::generation == 0 && program_writes::untrusted == 0 && HoldsModules(rh)) NoteProgramBytesWritten();
    // The pass's evaluations check each decoded form once while nothing
    // writes the program or the cells.
    const TrustedPass pass;
    uint8_t* program = static_cast<uint8_t*>(rh->eventProgram);
    ObjectRecord* object = trigger > kSystemTrigger ? reinterpret_cast<ObjectRecord*>(trigger) : nullptr;
    for (uint8_t* pair = static_cast<uint8_t*>(list); LoadLE32(pair) != kListEnd; pair += kPairSize) {
        const uint32_t groupOffset = LoadLE32(pair);
        const EventGroup group{program + groupOffset};
        // An inactive group is passed over with all its pairs.
        if (group.flags() & kGroupInactive) {
            while (LoadLE32(pair + kPairSize) == groupOffset) pair += kPairSize;
            continue;
        }
        rh->currentGroup = group.at;
        std::memset(rh->groupScratch, 0, sizeof rh->groupScratch);
        if (!(group.flags() & kGroupHasOr)) {
            const EventItem first{program + LoadLE32(pair + 4), true};
            GroupPlan* plan = PlanOf(rh, group);
            if (plan && plan->whole && !trigger && first.at == group.at + plan->compareAt)
                RunPlannedGroup(rh, group, plan);
            else
                EvaluatePlainGroup(rh, group, first, trigger, object, plan);
            continue;
        }
        // Each branch of the group listed here, in order.
        rh->orCounter += 1;
        bool any = false;
        for (;;) {
            any = EvaluateBranch(rh, group, EventItem{program + LoadLE32(pair + 4), true}, trigger, object) || any;
            if (LoadLE32(pair + kPairSize) != groupOffset) break;
            pair += kPairSize;
        }
        if (!any) continue;
        rh->eventCounter += 1;
        MergeOrSelections();
        RunEventActions(group.at, FirstActionOf(group));
    }
}

void RunEventActions(uint8_t* groupAt, uint8_t* firstAction) { RunActions(groupAt, firstAction, nullptr, nullptr); }

namespace {

// The walk end of the action's list taken from the chain's end the group's
// last condition left, where the action's first step would walk the chain for
// it now: a known action (its first step is the list's), on that chain's list,
// the chain unmade by nothing since, current and not empty, the list's
// iteration not yet placed in this run. With `set`, the standing plan's
// action for the item: its object info and routine are the plan's.
void TakeChainEnd(RunHeader* rh, EventItem item, const ChainEnd& end, const SetPlan* set) {
    ObjectInfoRecord* info = set ? set->info : ObjectInfoOfList(rh, item.objectList());
    if (!info || info != end.info || end.rh != rh || end.event != rh->eventCounter || (!set && !KnownActionRoutineOf(item)) ||
        !SelectionIsCurrent(rh, *info) || !ObjectOfNumber(rh, info->selectionHead) || info->actionStamp == rh->actionCounter)
        return;
    const ObjectRecord* last = ObjectOfNumber(rh, end.last);
    if (!last || last->header.selectionLink >= 0) return;
    info->walkEndStamp = rh->actionCounter;
    info->walkEnd = end.last;
}

void RunActions(uint8_t* groupAt, uint8_t* firstAction, const ChainEnd* chainEnd, GroupPlan* plan) {
    RunHeader* rh = EngineRunHeader();
    if (!rh || !groupAt || !firstAction) return;
    const EventGroup group{groupAt};
    rh->currentGroup = groupAt;
    if ((group.flags() & (kGroupOnceWhileTrue | kGroupRepeat | kGroupEvery)) && !PassRestrictions(rh, group)) return;
    uint8_t* saved = rh->currentAction;
    rh->actionCounter += 1;
    rh->repeatCount = 0;
    rh->actionLoop = 1;
    rh->loopCounter = 0;
    if (group.flags() & kGroupSwap) rh->swapCount = 0;
    int32_t passes = 0;
    bool looped = false;
    ForEachAction(group, firstAction, [&](EventItem item) {
        if (item.flags() & (kItemHeldBack | kItemRunMask)) return;
        rh->currentAction = item.at;
        item.setFlags(item.flags() & static_cast<uint8_t>(~kItemRepeat));
        if (plan && !(plan->hasSet && PlanStands(rh, *plan, groupAt))) plan = nullptr;
        if (chainEnd) TakeChainEnd(rh, item, *chainEnd, plan && item.at == groupAt + plan->actionAt ? &plan->set : nullptr);
        // A group's one action setting x or y: its passes, the first too, in
        // one loop.
        if (group.actionCount() == 1 && singleWalks &&
            (passes = RepeatSetCoordinate(rh, item, 0, true, plan && plan->hasSet ? &plan->set : nullptr)) >= 0) {
            looped = true;
            return;
        }
        passes = 0;
        DispatchAction(item);
    });
    // Nested events share the counters: a pass whose actions each raise an
    // event may restart its lists, so the passes stop after one more than
    // the objects the frame can hold.
    if (plan && !(plan->hasSet && PlanStands(rh, *plan, groupAt))) plan = nullptr;
    if (!looped && group.actionCount() == 1 && rh->repeatCount != 0 && singleWalks)
        passes = RepeatSetCoordinate(rh, EventItem{firstAction, false}, passes, false, plan ? &plan->set : nullptr);
    for (; rh->repeatCount != 0 && passes <= rh->objectCapacity; ++passes) {
        rh->loopCounter += 1;
        rh->repeatCount = 0;
        ForEachAction(group, firstAction, [&](EventItem item) {
            if (!(item.flags() & kItemRepeat) || (item.flags() & kItemRunMask)) return;
            rh->currentAction = item.at;
            item.setFlags(item.flags() & static_cast<uint8_t>(~kItemRepeat));
            DispatchAction(item);
        });
    }
    rh->actionLoop = 0;
    if (void (*completion)() = rh->completionRoutine) {
        rh->completionRoutine = nullptr;
        const UntrustedCall call;
        completion();
    }
    rh->currentAction = saved;
}

} // namespace

void RunEventActionsForObject(uint8_t* groupAt, uint8_t* firstAction, ObjectRecord* trigger) {
    RunHeader* rh = EngineRunHeader();
    if (!rh || !groupAt || !firstAction || !trigger) return;
    const EventGroup group{groupAt};
    rh->currentGroup = groupAt;
    rh->eventCounter += 1;
    AddObjectToSelection(trigger);
    const int16_t own = trigger->header.objectInfo ? trigger->header.objectInfo->definition : trigger->header.definitionHandle;
    uint8_t* saved = rh->currentAction;
    rh->actionCounter += 1;
    rh->repeatCount = 0;
    rh->loopCounter = 0;
    rh->actionLoop = 1;
    ForEachAction(group, firstAction, [&](EventItem item) {
        if (item.flags() & kItemRunMask) return;
        if (item.number() != kActionStopNumber && item.number() != kActionBounceNumber) return;
        if (item.type() < kFirstObjectTypeNumber) return;
        const int16_t list = item.objectList();
        const bool mine = (static_cast<uint16_t>(list) & kQualifierListBit) ? IsQualifierMember(list, own)
                                                                             : static_cast<int16_t>(item.objectInfo()) == own;
        if (!mine) return;
        rh->currentAction = item.at;
        item.setFlags(item.flags() & static_cast<uint8_t>(~kItemRepeat));
        DispatchAction(item);
    });
    rh->actionLoop = 0;
    rh->currentAction = saved;
}

uint8_t* SystemEventList(int16_t type, int16_t number) {
    RunHeader* rh = EngineRunHeader();
    const uint32_t* entry = SystemEntry(rh, type, number);
    return entry ? ListAt(rh, *entry) : nullptr;
}

void RaiseSystemEvent(uint32_t eventCode) {
    const int16_t type = static_cast<int16_t>(eventCode & 0xFFFF);
    const int16_t number = static_cast<int16_t>(eventCode >> 16);
    if (uint8_t* list = SystemEventList(type, number)) EvaluateEventList(list, kSystemTrigger);
}

void RaiseObjectEvent(ObjectRecord* object, uint32_t eventCode) {
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    if (!rh || rh != EngineRunHeader()) return;
    rh->currentEventCode = eventCode;
    const int32_t n = -static_cast<int16_t>(eventCode >> 16);
    int32_t length = 0;
    const uint32_t* block = ObjectBlock(rh, object, &length);
    if (!block || n < 1 || n >= length) return;
    if (uint8_t* list = ListAt(rh, block[n])) EvaluateEventList(list, reinterpret_cast<intptr_t>(object));
}

void EvaluateFrameTimerEvents() {
    RunHeader* rh = EngineRunHeader();
    if (!rh || !rh->eventProgram || rh->eventTablesMissing) return;
    uint32_t* start = SystemEntry(rh, kTypeFrame, kConditionFrameStart);
    if (rh->runFlags & kRunFirstPassBeforeFade) {
        if (start && *start) {
            uint8_t* list = ListAt(rh, *start);
            *start = 0;
            if (list) EvaluateEventList(list, 0);
            rh->startOfFrameRerun = 1;
        }
        return;
    }
    if (uint8_t* list = SystemEventList(kTypeTimer, kTimerLists[0])) EvaluateEventList(list, kSystemTrigger);
    if (start && *start) {
        uint8_t* list = ListAt(rh, *start);
        *start = 0;
        if (list) {
            const bool rerun = rh->startOfFrameRerun != 0;
            if (rerun) HoldBack(rh, list, true);
            EvaluateEventList(list, 0);
            if (rerun) HoldBack(rh, list, false);
        }
        rh->startOfFrameRerun = 0;
    }
    // The frame's start is over: finished animations raise their condition
    // from now on.
    rh->runFlags &= static_cast<uint16_t>(~kRunEventsB);
    for (int16_t number : {kTimerLists[1], kTimerLists[2]})
        if (uint8_t* list = SystemEventList(kTypeTimer, number)) EvaluateEventList(list, 0);
}

void ReleaseFrameEvents(RunHeader* runHeader) {
    FreeDeferredEvents(runHeader);
    FreeTimedEvents(runHeader);
    ReleaseWindowEvents(runHeader);
    FreeObjectLoops(runHeader);
    if (runHeader) {
        std::free(runHeader->swapObjects);
        runHeader->swapObjects = nullptr;
        runHeader->swapCount = runHeader->swapCapacity = 0;
    }
    ReleaseTempStrings(runHeader);
}

} // namespace quillrun

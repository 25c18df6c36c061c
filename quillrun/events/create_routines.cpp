/*
 * Creates objects while the frame runs, and counts, picks and filters those that exist. A create
 * action evaluates its position, notes whether it must run again for further parents, makes the
 * object, selects it, hides it if its layer is hidden, and runs the creation hooks. The conditions
 * share the event's selections: counting ones only compare, random and fixed-value picks leave a
 * single object chosen, and filters remove what fails. The hooks introduce physics-family objects
 * to the engines with their number and report the new object to its movement or to the engine that
 * ticks first.
 */
#include "quillrun/events/create_routines.h"

#include <cstring>
#include <string_view>

#include "platform/base/find.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/pickers.h"
#include "quillrun/events/positions.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

constexpr int16_t kTypeCreation = -5;
constexpr int16_t kActiveType = 2;
// Every type, as the Nth and zone pickers take it. FilterWalk uses -1 for the same meaning, so the
// two must not be swapped.
constexpr int16_t kAnyType = 0;
constexpr int32_t kFirstExtensionType = 32;
// A value number given as an expression.
constexpr int16_t kParamValueExpression = 53;
// Tokens of constants (type -1).
constexpr int16_t kTokenInteger = 0;
constexpr int16_t kTokenDouble = 23;
// The layer flags that say it is shown: visible, no hide pending.
constexpr uint32_t kLayerShownMask = 0x20010;
// Both bits of the mask are compared with this value: 0x10 is shown, while 0x20010 (hide pending)
// and 0 (not visible) both count as hidden.
constexpr uint32_t kLayerShown = 0x10;
// The create parameter: a position, then the frame item and the definition.
constexpr size_t kCreateItemAt = kPositionSize, kCreateDefinitionAt = kPositionSize + 2;
// Two 16-bit numbers follow the position, hence the 4.
constexpr size_t kCreateDataSize = kPositionSize + 4;

// The physics family's kinds by their definition identifiers (stored bytes).
constexpr uint32_t kKindIdentifiers[] = {0x4232544D /* MT2B */, 0x42324641 /* AF2B */, 0x42369856, 0x4232EFFA};

// Sign-extends, so a stored 0xFFFF reads as -1.
int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

bool BeingDestroyed(const ObjectRecord* o) { return (o->header.flags2 & kObject2Disappearing) != 0; }

// A zone parameter: four s16.
bool ZoneOf(const EventItem& item, PickZone* zone) {
    EventParameter p;
    // The size is checked before the four reads, so a short parameter makes the zone condition
    // false and leaves the zone unset.
    if (!ParameterOf(item, 0, &p) || p.dataSize() < 8) return false;
    const uint8_t* d = p.data();
    *zone = {S16(d), S16(d + 2), S16(d + 4), S16(d + 6)};
    return true;
}

// The constant of an expression that is one integer or double token and the
// end; false for any other expression.
bool SingleConstant(const EventParameter& p, int32_t* value) {
    if (!HoldsExpression(p)) return false;
    // The expression starts after the 16-bit comparison code.
    const ExpressionToken t{p.data() + 2};
    // A lone 5 qualifies; 5 + 1 does not, because the token after the first is not the end.
    // Callers then evaluate the expression for each object instead.
    if (t.type() != -1 || !(t.number() == kTokenInteger || t.number() == kTokenDouble) || !t.next().isEnd()) return false;
    if (t.number() == kTokenInteger) {
        *value = static_cast<int32_t>(LoadLE32(t.data()));
    } else {
        // The double is put together from two little-endian halves, low half first, and copied as
        // bits, so neither alignment nor the host's byte order matters.
        const uint64_t bits = LoadLE32(t.data()) | uint64_t{LoadLE32(t.data() + 4)} << 32;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        *value = DoubleToInt(d);
    }
    return true;
}

// The comparison of a parameter after the first: its code and its integer.
bool CompareWithParameter(const EventItem& item, int n, int32_t left) {
    EventParameter p;
    // HoldsExpression has to pass before the comparison code is read from the start of the data.
    if (!ParameterOf(item, n, &p) || !HoldsExpression(p)) return false;
    return CompareIntegers(left, IntegerOf(p), S16(p.data()));
}

// The first parameter's comparison with the count.
bool CompareWithFirst(const EventItem& item, int32_t count) {
    EventParameter p;
    if (!ParameterOf(item, 0, &p) || !HoldsExpression(p)) return false;
    return CompareIntegerWithParameter(item.at, count);
}

// Walks the objects of the type (-1: every type) through the event's
// selections, removing those that fail; objects being destroyed stay,
// untested. True when one passed.
template <typename Passes> bool FilterWalk(int16_t type, Passes&& passes) {
    // Only objects that pass set this, so the result can be false while objects being destroyed
    // are still selected.
    bool any = false;
    for (ObjectRecord* o = FirstObjectOfType(type); o; o = NextObjectOfType()) {
        if (BeingDestroyed(o)) continue;
        if (passes(o))
            any = true;
        else
            RemoveCurrentSelectedObject();
    }
    return any;
}

bool FilterByTest(EventItem condition, int16_t type, ObjectTest test) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    if (!rh || !ParameterOf(condition, 0, &p)) return false;
    int32_t constant = 0;
    // A constant operand is the same for every object, so it is read once here. Anything else may
    // depend on the object under test and is evaluated inside the walk.
    const bool once = SingleConstant(p, &constant);
    return FilterWalk(type, [&](ObjectRecord* o) {
        if (once) return test(o, constant);
        // The object is made the tested one before IntegerOf runs, so the expression can refer to
        // it.
        TestedObject testing(rh, o);
        return test(o, IntegerOf(p));
    });
}

// An alterable value as an integer: 0 for a number outside the object's values.
int32_t AlterableInteger(const AlterableValuesBlock* block, int32_t number) {
    // A missing value table and a number below 0 or at the count and above are treated alike. With
    // 26 values, number 26 gives 0 and the comparison still takes place.
    if (!block->values || number < 0 || number >= block->count) return 0;
    return ValueToInt(&block->values[number]);
}

bool FilterByValue(EventItem condition, int16_t type, bool constantFastPath) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter number, comparison;
    if (!rh || !ParameterOf(condition, 0, &number) || !ParameterOf(condition, 1, &comparison)) return false;
    if (!IsExpressionParameter(comparison.code()) || comparison.dataSize() < 2 || number.dataSize() < 2) return false;
    // The value number is either an expression, evaluated for each object, or a plain 16-bit
    // number stored in the parameter.
    const bool numberIsExpression = number.code() == kParamValueExpression;
    const int32_t code = S16(comparison.data());
    int32_t constant = 0;
    // Reading the comparison once also requires a plain value number; the caller decides whether
    // the shortcut is allowed at all.
    const bool once = constantFastPath && !numberIsExpression && SingleConstant(comparison, &constant);
    return FilterWalk(type, [&](ObjectRecord* o) {
        TestedObject testing(rh, o);
        // The value number is evaluated before the comparison's operand; keep this order, since
        // evaluating an expression can have effects such as advancing a random generator.
        const int32_t n = numberIsExpression ? IntegerOf(number) : S16(number.data());
        const int32_t p = once ? constant : IntegerOf(comparison);
        const AlterableValuesBlock* block = ValuesBlockOf(o);
        // An object without a values block passes whatever the comparison is. One with a block but
        // without that value is compared as 0.
        return !block || CompareIntegers(AlterableInteger(block, n), p, code);
    });
}

// One step of the run's generator; r = (seed x count) >> 16 as 16-bit numbers.
int32_t RandomRank(RunHeader* rh, int32_t count) {
    // The seed wraps at 16 bits. From seed 1 the step gives 31416, and with a count of 5 the rank
    // is 157080 >> 16 = 2. As the seed stays below 65536, the rank stays below the count.
    rh->randomSeed = static_cast<uint16_t>(rh->randomSeed * 31415u + 1u);
    return static_cast<int32_t>((uint32_t{rh->randomSeed} * static_cast<uint16_t>(count)) >> 16);
}

// A random pick among the candidates that Nth counts and gives: the picked
// object becomes the only selected one after Deselect.
template <typename Nth> bool PickRandom(Nth&& nth, void (*deselect)()) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return false;
    int32_t count = 0;
    // Rank -1 asks only for the count. The generator advances after the count is known to be
    // positive, so an empty set leaves the seed as it was.
    nth(-1, &count);
    if (count <= 0) return false;
    ObjectRecord* picked = nth(RandomRank(rh, count), nullptr);
    if (!picked) return false;
    // The old selections are cleared only once an object has been found, so a failed pick leaves
    // them unchanged.
    deselect();
    AddObjectToSelection(picked);
    return true;
}

// The layer the object went to is hidden: its sprite is hidden at once.
void HideInHiddenLayer(ObjectRecord* object, int32_t layer) {
    FrameRecord* frame = CurrentFrame();
    // The layer argument only tells whether the position named one (-1 means none); the index used
    // below is the object's own layer, checked against the frame's layers.
    if (layer == -1 || !(object->header.flags & kObjectSprite) || !frame || !frame->layers) return;
    const int32_t at = object->header.layer;
    if (at < 0 || at >= frame->layerCount) return;
    if ((frame->layers[at].values.flags & kLayerShownMask) != kLayerShown) HideObjectSprite(object);
}

// Step 2 of a create action: with more parents the action runs again.
void NoteRepeat(EventItem action, int32_t more) {
    RunHeader* rh = CurrentRunHeader();
    // The flag lives in the action item itself and survives until the next run, so the run for the
    // last parent has to clear it.
    if (more) {
        action.setFlags(action.flags() | kItemRepeat);
        rh->repeatCount = static_cast<uint8_t>(rh->repeatCount + 1);
    } else {
        action.setFlags(action.flags() & static_cast<uint8_t>(~kItemRepeat));
    }
}

// Steps 3 to 7: the object made, selected and introduced; a failed creation
// selects nothing and runs no hook.
void CreateAt(int32_t frameItem, int32_t definition, int32_t x, int32_t y, int32_t direction, int32_t layer) {
    RunHeader* rh = CurrentRunHeader();
    const int32_t number = CreateObjectInstance(frameItem, definition, x, y, direction, 0, layer, -1);
    // A negative number means the creation failed; the lookup can still give null, and both cases
    // end here.
    ObjectRecord* object = number < 0 ? nullptr : ObjectOfNumber(rh, number);
    if (!object) return;
    // Selecting the object comes first, so code run by the hooks already finds it in the event's
    // selection.
    AddObjectToSelection(object);
    HideInHiddenLayer(object, layer);
    RunCreationHooks(object);
}

// The kind of a physics-family object, -1 for any other.
int32_t PhysicsKind(const ObjectRecord* object) {
    // The identifier is compared only for extension types, so a built-in object with a matching
    // value is not taken for physics. The index returned also selects the engine's list of that
    // kind, so the order of the table matters.
    if (object->header.type < kFirstExtensionType) return -1;
    for (int32_t k = 0; k < 4; ++k)
        if (object->header.identifier == kKindIdentifiers[k]) return k;
    return -1;
}

// The named block at the type data, null when the record is too short for it.
template <typename Block> Block* TypeBlock(ObjectRecord* object) {
    const uint32_t at = object->header.typeDataOffset;
    // The three tests run in this order so that the subtraction cannot wrap: the offset must lie
    // past the header and inside the record before the remaining size is compared.
    if (at < sizeof(ObjectHeader) || object->header.recordSize < at || object->header.recordSize - at < sizeof(Block))
        return nullptr;
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(object) + at);
}

} // namespace

// --- actions and the expression ---

void ActCreateObject(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    if (!rh || !ParameterOf(action, 0, &p) || p.dataSize() < kCreateDataSize) return;
    int32_t x = 0, y = 0, direction = -1, more = 0, layer = -1;
    // Without a position nothing is created and the repeat flag keeps its state.
    if (!EvaluatePositionParam(p.data(), kWantDirection, &x, &y, &direction, &more, &layer)) return;
    NoteRepeat(action, more);
    // The frame item is read as signed, so it can be -1, while the definition handle is unsigned
    // and stays positive above 32767.
    CreateAt(S16(p.data() + kCreateItemAt), LoadLE16(p.data() + kCreateDefinitionAt), x, y, direction, layer);
}

void ActCreateObjectByName(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter name, position;
    if (!rh || !ParameterOf(action, 0, &name) || !ParameterOf(action, 1, &position) ||
        position.dataSize() < kPositionSize)
        return;
    std::u16string_view wanted;
    if (IsExpressionParameter(name.code()) && name.dataSize() >= 2) {
        // A result that is not a string leaves the wanted name empty; the position is evaluated
        // all the same.
        const ValueRecord* v = EvaluateParameterValue(name.at);
        if (v->type == kValuePointer) wanted = GetValueString(v);
    }
    int32_t x = 0, y = 0, direction = -1, more = 0, layer = -1;
    if (!EvaluatePositionParam(position.data(), kWantDirection, &x, &y, &direction, &more, &layer)) return;
    // The repeat is noted before the name is looked up, so the action goes on through its parents
    // even if no definition matches.
    NoteRepeat(action, more);
    // The definitions the frame uses, from the first (backdrops passed over).
    ApplicationRecord* app = CurrentApplication();
    // The marking has to precede the walk, which goes through the definitions the frame uses.
    MarkFrameObjectDefinitions(CurrentFrame());
    // The first definition with the name wins and ends the action. It is created with frame item
    // -1, since only the definition is known here.
    for (ObjectDefinition* d = FirstFrameObjectDefinition(app); d; d = NextFrameObjectDefinition(app))
        if (d->name && plat::SameNameIgnoringCase(d->name, wanted)) return CreateAt(-1, d->handle, x, y, direction, layer);
}

void ExpObjectTotal() {
    RunHeader* rh = CurrentRunHeader();
    SetInteger(CurrentValue(), rh ? rh->objectCount : 0);
}

// --- counts ---

bool CndNoActiveInZone(EventItem condition, ObjectRecord*) {
    PickZone zone;
    if (!ZoneOf(condition, &zone)) return false;
    int32_t count = 0;
    // Rank -1 makes the picker count without choosing an object, so the selections are not used as
    // a result here.
    NthObjectOfTypeInZone(zone, -1, kActiveType, &count);
    return count == 0;
}

bool CndCompareActivesInZone(EventItem condition, ObjectRecord*) {
    PickZone zone;
    if (!ZoneOf(condition, &zone)) return false;
    int32_t count = 0;
    NthObjectOfTypeInZone(zone, -1, kActiveType, &count);
    return CompareWithParameter(condition, 1, count);
}

bool CndCompareActiveCount(EventItem condition, ObjectRecord*) {
    int32_t count = 0;
    NthObjectOfType(kActiveType, -1, &count);
    return CompareWithFirst(condition, count);
}

bool CndNoObjectInZone(EventItem condition, ObjectRecord*) {
    PickZone zone;
    if (!ZoneOf(condition, &zone)) return false;
    int32_t count = 0;
    NthObjectOfTypeInZone(zone, -1, kAnyType, &count);
    return count == 0;
}

bool CndCompareObjectsInZone(EventItem condition, ObjectRecord*) {
    PickZone zone;
    if (!ZoneOf(condition, &zone)) return false;
    int32_t count = 0;
    NthObjectOfTypeInZone(zone, -1, kAnyType, &count);
    return CompareWithParameter(condition, 1, count);
}

bool CndCompareObjectTotal(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    return rh && CompareWithFirst(condition, rh->objectCount);
}

// Holds a number in the table of conditions that has no test of its own; an event with it fails at
// this point.
bool CndNever(EventItem, ObjectRecord*) { return false; }

// --- random picks ---

bool CndPickActiveInZoneRandom(EventItem condition, ObjectRecord*) {
    PickZone zone;
    if (!ZoneOf(condition, &zone)) return false;
    return PickRandom([&](int32_t n, int32_t* c) { return NthObjectOfTypeInZone(zone, n, kActiveType, c); },
                      DeselectAllObjects);
}

bool CndPickActiveRandom(EventItem, ObjectRecord*) {
    // This pick clears selections through DeselectAllActives, where the other three random picks
    // use DeselectAllObjects.
    return PickRandom([](int32_t n, int32_t* c) { return NthObjectOfType(kActiveType, n, c); }, DeselectAllActives);
}

bool CndPickObjectInZoneRandom(EventItem condition, ObjectRecord*) {
    PickZone zone;
    if (!ZoneOf(condition, &zone)) return false;
    return PickRandom([&](int32_t n, int32_t* c) { return NthObjectOfTypeInZone(zone, n, kAnyType, c); },
                      DeselectAllObjects);
}

bool CndPickObjectRandom(EventItem, ObjectRecord*) {
    return PickRandom([](int32_t n, int32_t* c) { return NthObjectOfType(kAnyType, n, c); }, DeselectAllObjects);
}

// --- zone, line and fixed-value picks ---

bool CndPickActivesInZone(EventItem condition, ObjectRecord*) {
    PickZone zone;
    return ZoneOf(condition, &zone) && SelectObjectsInZone(zone, kActiveType) != 0;
}

bool CndPickObjectsInZone(EventItem condition, ObjectRecord*) {
    PickZone zone;
    return ZoneOf(condition, &zone) && SelectObjectsInZone(zone, kAnyType) != 0;
}

bool CndPickObjectsOnLine(EventItem condition, ObjectRecord*) {
    int64_t c[4] = {};
    for (int k = 0; k < 4; ++k) {
        EventParameter p;
        // All four coordinates must be present before any selection is changed; they are widened
        // to 64 bits for the line test.
        if (!ParameterOf(condition, k, &p)) return false;
        c[k] = IntegerOf(p);
    }
    return SelectObjectsCrossedByLine(c[0], c[1], c[2], c[3]) != 0;
}

bool CndPickByFixedValue(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    if (!rh || !ParameterOf(condition, 0, &p)) return false;
    // The low 16 bits are the object number and the high 16 its creation number: 0x00030007 means
    // object 7 with creation number 3. The second part rejects a value kept from an earlier object
    // in a slot that has since been reused.
    const uint32_t v = static_cast<uint32_t>(IntegerOf(p));
    const int32_t number = static_cast<int32_t>(v & 0xFFFF);
    if (number >= rh->objectCapacity) return false;
    ObjectRecord* object = ObjectOfNumber(rh, number);
    if (!object || object->header.creationId != (v >> 16) || !object->header.objectInfo) return false;
    ObjectInfoRecord& info = *object->header.objectInfo;
    ObjectRecord* taken = object;
    // A selection earlier conditions made wins over the fixed value.
    if (SelectionIsCurrent(rh, info)) {
        // Only the head of that selection is taken, and it may be an object other than the one the
        // value names. The value must still have named an existing object to get this far.
        taken = ObjectOfNumber(rh, info.selectionHead);
        if (!taken) return false;
    }
    // The selection is stamped for the current event and emptied before the object is added, and
    // the object's old link is cut, so exactly one object ends up in the list.
    info.selectionStamp = rh->eventCounter;
    info.selectionHead = -1;
    info.selectedCount = 0;
    taken->header.selectionLink = -1;
    AddObjectToSelection(taken);
    return true;
}

// --- value and flag filters ---

bool CndPickActivesByValue(EventItem condition, ObjectRecord*) { return FilterByValue(condition, kActiveType, false); }
bool CndPickObjectsByValue(EventItem condition, ObjectRecord*) { return FilterByValue(condition, -1, true); }

bool AlterableFlagIsOn(ObjectRecord* object, int32_t value) {
    const AlterableValuesBlock* block = ValuesBlockOf(object);
    // The flag number wraps at 32, so 33 tests bit 1. An object without a block has every flag
    // off, which matches the opposite test below.
    return block && ((block->flags >> (value & 31)) & 1u);
}

bool AlterableFlagIsOff(ObjectRecord* object, int32_t value) {
    const AlterableValuesBlock* block = ValuesBlockOf(object);
    return !block || !((block->flags >> (value & 31)) & 1u);
}

bool FilterActivesByTest(EventItem condition, ObjectTest test) { return FilterByTest(condition, kActiveType, test); }
bool FilterObjectsByTest(EventItem condition, ObjectTest test) { return FilterByTest(condition, -1, test); }

bool CndPickActivesFlagOn(EventItem condition, ObjectRecord*) { return FilterActivesByTest(condition, AlterableFlagIsOn); }
bool CndPickActivesFlagOff(EventItem condition, ObjectRecord*) { return FilterActivesByTest(condition, AlterableFlagIsOff); }
bool CndPickObjectsFlagOn(EventItem condition, ObjectRecord*) { return FilterObjectsByTest(condition, AlterableFlagIsOn); }
bool CndPickObjectsFlagOff(EventItem condition, ObjectRecord*) { return FilterObjectsByTest(condition, AlterableFlagIsOff); }

// --- the physics family ---

void IntroduceToPhysicsEngines(ObjectRecord* object) {
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    const int32_t kind = object ? PhysicsKind(object) : -1;
    PhysicsObjectData* data = kind < 0 ? nullptr : TypeBlock<PhysicsObjectData>(object);
    // A negative kind leaves data null, so past this line the kind is a valid index into the
    // engine's lists.
    if (!rh || !data || !rh->objectList) return;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* engine = rh->objectList[i].object;
        // Slots that are empty or have creation number 0 are passed over, as are objects other
        // than physics engines.
        if (!engine || !engine->header.creationId || engine->header.type < kFirstExtensionType ||
            engine->header.identifier != kPhysicsEngineIdentifier)
            continue;
        PhysicsEngineData* engineData = TypeBlock<PhysicsEngineData>(engine);
        // Every engine with the object's number receives it, not just the first one found.
        if (engineData && engineData->firstWord == data->engineNumber)
            PointerListPush(&engineData->kindObjects[kind], object);
    }
    // The second pass is for the kinds other than kPhysicsKindFAEF, and only if the object
    // supplies the callback.
    if (kind == kPhysicsKindFAEF || !data->meetInnerObject) return;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* active = rh->objectList[i].object;
        if (!active || !active->header.creationId || active->header.type != kActiveType) continue;
        // An active whose movement gives no module object is skipped, so the callback never
        // receives a null one.
        if (void* inner = GetMovementModuleObject(active)) data->meetInnerObject(object, inner);
    }
}

void RunCreationHooks(ObjectRecord* object) {
    // The engines learn of the object before its movement is told, so a movement starting up can
    // already find it in their lists.
    IntroduceToPhysicsEngines(object);
    RunHeader* rh = object->header.runHeader;
    // One of two routes is taken: a module movement is told itself, and the engine is told of all
    // other objects. An object with a module movement but no instance reaches neither.
    if (HasModuleMovement(object)) {
        if (MovementInstance* instance = InstanceOf(object)) instance->MovementInstalled(object);
    } else if (ObjectRecord* engine = rh ? rh->firstTickObject : nullptr) {
        // Only the first ticking object is asked, and only if its record is large enough for the
        // engine data and the callback is set.
        PhysicsEngineData* data = TypeBlock<PhysicsEngineData>(engine);
        if (data && data->newObject) data->newObject(engine, object);
    }
}

void InstallCreateRoutines() {
    SetRoutine(kTypeCreation, 0, ActCreateObject);
    SetRoutine(kTypeCreation, 1, ActCreateObjectByName);
    SetRoutine(kTypeCreation, 0, static_cast<ExpressionRoutine>(ExpObjectTotal));
    // The place in this list is the condition number: the first entry is -1 and the last -23.
    // Removing or inserting one shifts all that follow, which is why CndNever fills -9 and -10.
    // CndPickByFixedValue serves both -7 and -19.
    const ConditionRoutine conditions[] = {
        CndNoActiveInZone,     CndCompareActivesInZone, CndCompareActiveCount,   CndPickActiveInZoneRandom,
        CndPickActiveRandom,   CndPickActivesInZone,    CndPickByFixedValue,     CndPickActivesByValue,
        CndNever,              CndNever,                CndPickActivesFlagOn,    CndPickActivesFlagOff,
        CndNoObjectInZone,     CndCompareObjectsInZone, CndCompareObjectTotal,   CndPickObjectInZoneRandom,
        CndPickObjectRandom,   CndPickObjectsInZone,    CndPickByFixedValue,     CndPickObjectsByValue,
        CndPickObjectsFlagOn,  CndPickObjectsFlagOff,   CndPickObjectsOnLine,
    };
    int16_t number = -1;
    for (ConditionRoutine c : conditions) {
        SetRoutine(kTypeCreation, number, c, c);
        --number;
    }
}

} // namespace quillrun

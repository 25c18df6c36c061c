/*
 * Calls routines written to the extension convention and turns their word-sized arguments and
 * results into the event engine's values and back. A call finds the object, evaluates one or two
 * parameters into words, sets the object's header fields, runs the routine and reads the result by
 * the kind flags the routine left in flags2. Two linked lists kept on the stack, one for condition
 * and action calls and one for expressions, record what is running, so that the services a routine
 * calls back can find the right parameters. The entries nest, because a routine may start another
 * evaluation.
 */
#include "quillrun/events/extension_bridges.h"

#include <cstdlib>
#include <cstring>

#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr int16_t kFormattedTextType = 8;
constexpr int16_t kSubApplicationType = 9;
constexpr uint16_t kResultKindFlags = kObject2FloatResult | kObject2StringResult;
const char16_t kEmptyWide[] = u"";

// Index 0 serves type 8 and index 1 type 9. They start zeroed, so until tables are installed Entry
// meets null pointers and answers null.
ExtensionConventionTables builtInTables[2] = {};

// The routine call a service word may read the parameters of: the innermost
// bridge call of the object (calls nest when a routine raises an event).
struct RoutineCall {
    ObjectRecord* object;
    EventItem item;
    const RoutineCall* outer;
};
const RoutineCall* calls = nullptr;

// Keeps a call in the list for as long as the scope lives. The list points at call_ inside the
// scope itself, so scopes must end in the reverse order of their start, as locals do, and must not
// be copied. The destructor also takes the call out on an early return after a parameter that was
// not found.
class CallScope {
public:
    CallScope(ObjectRecord* object, EventItem item) : call_{object, item, calls} { calls = &call_; }
    ~CallScope() { calls = call_.outer; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    RoutineCall call_;
};

// Searches from the innermost call outwards. An object whose routine led to a second call on
// itself therefore reads the second call's parameters until that one returns, while calls on other
// objects in between are passed over.
const RoutineCall* CallOf(const ObjectRecord* object) {
    for (const RoutineCall* c = calls; c; c = c->outer)
        if (c->object == object) return c;
    return nullptr;
}

// The next parameter of the object's routine call: the call and the
// parameter at the object's parameter pointer, which moves past it. False
// without a call, or past the item's last parameter (nothing to read).
bool NextCallParameter(ObjectRecord* o, const RoutineCall** call, EventParameter* out) {
    *call = o ? CallOf(o) : nullptr;
    if (!*call) return false;
    uint8_t* at = static_cast<uint8_t*>(o->header.parameterPointer);
    const uint8_t* end = (*call)->item.at + (*call)->item.size();
    // The pointer lies in the object's header, which the routine is given, so it is checked
    // against both ends of the item, and the parameter's head must fit before its size is read.
    if (!at || at < (*call)->item.firstParameter().at || at + kParameterHeadSize > end) return false;
    const EventParameter p{at};
    // A size below the head's would leave the pointer inside the same parameter, and one past the
    // item's end would lead into whatever follows the item.
    if (p.size() < kParameterHeadSize || at + p.size() > end) return false;
    o->header.parameterPointer = at + p.size();
    *out = p;
    return true;
}

// The extension expression being evaluated (innermost first).
struct ExpressionCall {
    // Where the expression starts. The run header's token pointer moves on as arguments are read;
    // this one stays, so the two can be compared to see whether reading has begun.
    uint8_t* token;
    int16_t type;
    const ExpressionCall* outer;
};
const ExpressionCall* expressions = nullptr;

const ExtensionTypeRecord* TypeRecord(int16_t type) {
    if (type < kExtensionTypeBase) return nullptr;
    const ApplicationRecord* app = CurrentApplication();
    // Extension types are numbered from the base, so base + 2 is record 2 and needs an
    // extensionCount of at least 3.
    if (!app || !app->extensionTypes || type - kExtensionTypeBase >= app->extensionCount) return nullptr;
    return &ExtensionTypes(app)[type - kExtensionTypeBase];
}

const ExtensionConventionTables* BuiltInTables(int16_t type) {
    if (type == kFormattedTextType) return &builtInTables[0];
    if (type == kSubApplicationType) return &builtInTables[1];
    return nullptr;
}

// Bounds-checked lookup for the three kinds of routine. A number below the own range gives a
// negative index, as 79 - 80 = -1, and so null.
template <typename R> R Entry(const R* table, int32_t count, int32_t index) {
    return table && index >= 0 && index < count ? table[index] : nullptr;
}

// Carries the float's bit pattern and not its value: 1.0f becomes 0x3F800000. Going through
// uint32_t leaves the upper half of a 64-bit word zero.
intptr_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return static_cast<intptr_t>(bits);
}
float FloatOf(intptr_t word) {
    // Only the low 32 bits count, whatever the routine left in the upper half.
    const auto bits = static_cast<uint32_t>(word);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool IsTypeZero(const uint8_t* token, int16_t number) {
    return LoadLE16(token) == 0 && static_cast<int16_t>(LoadLE16(token + 2)) == number;
}

// The one or two parameters of a condition or action evaluated for the
// object: the words, and the comparison they report (the last one wins).
struct Evaluated {
    intptr_t words[2] = {0, 0};
    bool found = true;
    int32_t comparison = -1;    // -1: none
    int32_t compared = 0;       // which parameter value is compared
    int32_t kind = kKindInteger;
};

// With no parameter, or more than two, nothing is evaluated: the words stay 0, found stays true,
// and the routine is still called and can read its parameters through the services. A parameter
// that is not found stops the evaluation, and the callers then leave the routine uncalled.
Evaluated EvaluateParameters(EventItem item, int16_t type) {
    Evaluated e;
    const int count = item.parameterCount();
    if (count < 1 || count > 2) return e;
    EventParameter p = item.firstParameter();
    for (int32_t which = 0; which < count; ++which, p = p.next()) {
        ModuleParameterReport report;
        e.words[which] = EvaluateModuleParameter(p, item, which, &report, type);
        if (!report.found) {
            e.found = false;
            return e;
        }
        if (report.comparisonPlusOne != 0) {
            // The report holds the comparison plus one so that 0 can mean none: a 1 here is
            // comparison code 0.
            e.comparison = report.comparisonPlusOne - 1;
            e.compared = which;
            e.kind = report.kind;
        }
    }
    return e;
}

// Two 8-bit strings compared byte by byte, unsigned.
bool CompareNarrow(const char* left, const char* right, int32_t code) {
    // Null counts as the empty string. The result is reduced to its sign and compared with 0 under
    // the code: "abc" against "abd" gives -1, so a less-than test holds.
    const int c = std::strcmp(left ? left : "", right ? right : "");
    return CompareIntegers(c < 0 ? -1 : c > 0 ? 1 : 0, 0, code);
}

// The truth of a condition routine's result.
bool Truth(RunHeader* rh, ObjectRecord* object, intptr_t result, const Evaluated& e) {
    // Without a comparison the routine decides for itself. With one it returns a value, which
    // stands on the left of the comparison with the parameter's value on the right.
    if (e.comparison < 0) return result != 0;
    const ValueRecord* compared = &rh->parameterValues[e.compared];
    const int16_t type = object->header.type;
    ValueRecord value{};
    if (e.kind == kKindString) {
        if (TypeUsesNarrowStrings(type))
            return compared->type == kValuePointer &&
                   CompareNarrow(reinterpret_cast<const char*>(result), static_cast<const char*>(compared->pointer), e.comparison);
        SetString(&value, reinterpret_cast<const char16_t*>(result));
    } else if (object->header.flags2 & kObject2FloatResult) {
        SetDouble(&value, FloatOf(result));
    } else {
        SetInteger(&value, static_cast<int32_t>(result));
    }
    return CompareValues(&value, compared, e.comparison);
}

// Calls a condition routine for the object; its truth.
bool CallCondition(RunHeader* rh, EventItem condition, ExtConditionFn routine, ObjectRecord* object, bool trigger) {
    ObjectHeader& h = object->header;
    // Own conditions count down from -81, so -81 gives 0 and -84 gives 3.
    h.routineNumber = -81 - condition.number();
    h.parameterPointer = condition.firstParameter().at;
    const CallScope scope(object, condition);
    const Evaluated e = EvaluateParameters(condition, h.type);
    if (!e.found) return false;
    if (trigger)
        h.flags2 |= kObject2TriggerForm;
    else
        h.flags2 &= static_cast<uint16_t>(~kObject2TriggerForm);
    // The routine sets these flags to tell what it returned. A flag left from an earlier call
    // would make Truth read an integer as a float, so they are cleared before the call and again
    // once Truth has used them.
    h.flags2 &= static_cast<uint16_t>(~kResultKindFlags);
    // Set a second time because a parameter's expression may have called an expression routine of
    // the same object, which leaves its own number in this field.
    h.routineNumber = -81 - condition.number();
    const intptr_t result = routine(object, e.words[0], e.words[1]);
    const bool truth = Truth(rh, object, result, e);
    h.flags2 &= static_cast<uint16_t>(~kResultKindFlags);
    return truth;
}

// The value a parameter service answers for the wanted kind.
intptr_t AsWanted(const ValueRecord* v, intptr_t wanted, int16_t type) {
    switch (wanted) {
    case kKindInteger: return ValueToInt(v);
    case kKindFloat: return FloatBits(static_cast<float>(ValueToDouble(v)));
    case kKindString: return StringForModule(GetValueString(v), type);
    default: return 0;
    }
}

// What a parameter service answers when there is no parameter.
intptr_t NoParameter(intptr_t wanted, int16_t type) {
    // A zero word serves as integer 0 and as 0.0f alike; a string caller gets an empty string in
    // its type's form.
    return wanted == kKindString ? StringForModule(kEmptyWide, type) : 0;
}

// Evaluates the expression at `at` for the current extension expression.
intptr_t EvaluateArgument(RunHeader* rh, uint8_t* at, intptr_t wanted, int16_t type) {
    // Evaluation leaves the token pointer on the separator or the closing token behind the
    // argument, which is where GetNextExpressionParameter picks up.
    rh->expressionToken = at;
    const ValueRecord* v = EvaluateExpression();
    return AsWanted(v, wanted, type);
}

// Leaves the token pointer on the closing token of the expression's
// arguments, whatever its routine read of them.
void FinishArguments(RunHeader* rh, uint8_t* token) {
    // An unmoved pointer means that the routine read no argument, so the whole list is skipped.
    // Otherwise the pointer stands behind the last argument read and the loop passes over the rest
    // one by one.
    if (rh->expressionToken == token) return SkipOperandArguments();
    const uint8_t* at = rh->expressionToken;
    while (IsTypeZero(at, kTokenSeparator)) at = ExpressionEnd(at + kSeparatorTokenSize);
    rh->expressionToken = const_cast<uint8_t*>(at);
}

} // namespace

bool SetExtensionConventionTables(int16_t type, const ExtensionConventionTables& tables) {
    // BuiltInTables hands readers a const pointer; the cast is valid because builtInTables itself
    // is not const.
    ExtensionConventionTables* own = const_cast<ExtensionConventionTables*>(BuiltInTables(type));
    if (!own) return false;
    *own = tables;
    NoteProgramWritten();
    return true;
}

static_assert(kFormattedTextType == 8 && kSubApplicationType == 9, "UsesExtensionConvention names them");

ExtConditionFn OwnCondition(int16_t type, int32_t index) {
    // A built-in type is answered from its own table even when the cell is empty; the search does
    // not go on to the extension records.
    if (const ExtensionConventionTables* t = BuiltInTables(type)) return Entry(t->conditions, t->conditionCount, index);
    const ExtensionTypeRecord* r = TypeRecord(type);
    return r ? Entry(r->runInfos.conditions, r->runInfos.conditionCount, index) : nullptr;
}

ExtActionFn OwnAction(int16_t type, int32_t index) {
    if (const ExtensionConventionTables* t = BuiltInTables(type)) return Entry(t->actions, t->actionCount, index);
    const ExtensionTypeRecord* r = TypeRecord(type);
    return r ? Entry(r->runInfos.actions, r->runInfos.actionCount, index) : nullptr;
}

ExtExpressionFn OwnExpression(int16_t type, int32_t index) {
    if (const ExtensionConventionTables* t = BuiltInTables(type)) return Entry(t->expressions, t->expressionCount, index);
    const ExtensionTypeRecord* r = TypeRecord(type);
    return r ? Entry(r->runInfos.expressions, r->runInfos.expressionCount, index) : nullptr;
}

void CallExtensionAction(EventItem action, ExtActionFn routine) {
    if (!routine) return;
    // The mark is stored in the action item and so lasts from one run to the next. It is taken off
    // before the object is chosen anew.
    action.setFlags(action.flags() & static_cast<uint8_t>(~kItemNoObject));
    ObjectRecord* object = ActionObject(action);
    if (!object) return;
    ObjectHeader& h = object->header;
    h.parameterPointer = action.firstParameter().at;
    const CallScope scope(object, action);
    const Evaluated e = EvaluateParameters(action, h.type);
    if (!e.found) return;
    // Set only after the parameters, for the same reason as in CallCondition. Number 80 gives 0
    // and 83 gives 3.
    h.routineNumber = action.number() - kOwnRoutinesFrom;
    routine(object, e.words[0], e.words[1]);
}

bool CallExtensionTriggerCondition(EventItem condition, ExtConditionFn routine, ObjectRecord* trigger) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !routine || !trigger) return false;
    if (!CallCondition(rh, condition, routine, trigger, true)) return false;
    // Only a trigger whose condition held joins the selection. The negate flag is read in the
    // polled form alone.
    AddObjectToSelection(trigger);
    return true;
}

bool CallExtensionPolledCondition(EventItem condition, ExtConditionFn routine) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !routine) return false;
    int32_t count = 0;
    const bool negated = (condition.flags2() & 0x1) != 0;
    // Objects that fail are taken out of the selection during the walk. With three objects
    // answering true, false, true, two stay and the condition holds; negated, only the second
    // stays. An empty selection gives false in both cases.
    for (ObjectRecord* object = FirstSelectedObject(condition.objectList(), &count); object; object = NextSelectedObject()) {
        const bool truth = CallCondition(rh, condition, routine, object, false) != negated;
        if (truth) continue;
        RemoveCurrentSelectedObject();
        --count;
    }
    return count != 0;
}

void CallExtensionExpression(ExtExpressionFn routine) {
    RunHeader* rh = CurrentRunHeader();
    uint8_t* token = CurrentToken();
    ObjectRecord* object = rh && routine ? GetExpressionObject(token) : nullptr;
    if (!object) {
        // A missing routine or object still has to leave a value and step over the arguments, or
        // the evaluator would go on in the middle of this expression.
        SetInteger(CurrentValue(), 0);
        SkipOperandArguments();
        return;
    }
    const int16_t type = static_cast<int16_t>(LoadLE16(token));
    ObjectHeader& h = object->header;
    h.flags2 &= static_cast<uint16_t>(~kResultKindFlags);
    h.routineNumber = static_cast<int16_t>(LoadLE16(token + 2)) - kOwnRoutinesFrom;
    // Put back after the routine, so that CurrentValue below means this expression's own slot even
    // if the routine changed the level.
    const int32_t level = rh->expressionLevel;
    const ExpressionCall call{token, type, expressions};
    expressions = &call;
    const intptr_t word = routine(object, reinterpret_cast<intptr_t>(&rh->expressionToken));
    expressions = call.outer;
    rh->expressionLevel = level;
    FinishArguments(rh, token);
    ValueRecord* v = CurrentValue();
    // The string flag is tested first and so wins when a routine sets both.
    if (h.flags2 & kObject2StringResult)
        SetString(v, StringFromModule(word, type));
    else if (h.flags2 & kObject2FloatResult)
        SetDouble(v, FloatOf(word));
    else
        SetInteger(v, static_cast<int32_t>(word));
    h.flags2 &= static_cast<uint16_t>(~kResultKindFlags);
}

void ExtensionExpressionOperand() {
    const uint8_t* token = CurrentToken();
    const int16_t type = static_cast<int16_t>(LoadLE16(token));
    const int16_t number = static_cast<int16_t>(LoadLE16(token + 2));
    // A number without a routine gives null here, which the callee answers with the integer 0.
    CallExtensionExpression(OwnExpression(type, number - kOwnRoutinesFrom));
}

intptr_t GetFirstExpressionParameter(void*, intptr_t wanted, intptr_t) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !expressions) return 0;
    uint8_t* token = expressions->token;
    // A token's size is stored at its byte 4, so this is the token right behind it.
    uint8_t* first = token + LoadLE16(token + 4);
    if (!BeginsArguments(first)) return NoParameter(wanted, expressions->type);
    return EvaluateArgument(rh, first, wanted, expressions->type);
}

intptr_t GetNextExpressionParameter(void* object, intptr_t wanted, intptr_t ignored) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !expressions) return 0;
    uint8_t* at = rh->expressionToken;
    // Before the first parameter was read, the next one is the first.
    if (at == expressions->token) return GetFirstExpressionParameter(object, wanted, ignored);
    // Anything but a separator here is the end of the list, and asking again gives the same empty
    // answer without moving the pointer.
    if (!IsTypeZero(at, kTokenSeparator)) return NoParameter(wanted, expressions->type);
    return EvaluateArgument(rh, at + kSeparatorTokenSize, wanted, expressions->type);
}

intptr_t GetNextRoutineParameter(void* object, intptr_t wanted, intptr_t) {
    auto* o = static_cast<ObjectRecord*>(object);
    const RoutineCall* call = nullptr;
    EventParameter p;
    // The object's pointer has moved past the parameter by now, so one of the wrong kind is used
    // up as well.
    if (!NextCallParameter(o, &call, &p)) return 0;
    int32_t kind = kKindNone;
    const intptr_t word = ReadModuleParameter(p, call->item, &kind, o->header.type);
    if (wanted == -1 || kind == kKindNone || wanted == kind) return word;
    // A number asked of a string, or a string of a number: 0 and "".
    if (kind == kKindString) return 0;
    if (wanted == kKindString) return StringForModule(kEmptyWide, o->header.type);
    // An integer 7 asked for as a float comes back as 0x40E00000, the bits of 7.0f.
    if (wanted == kKindFloat && kind == kKindInteger) return FloatBits(static_cast<float>(static_cast<int32_t>(word)));
    if (wanted == kKindInteger && kind == kKindFloat) return DoubleToInt(FloatOf(word));
    return word;
}

intptr_t GetComparedValueAsFloat(intptr_t, intptr_t which, intptr_t) {
    const RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    // Any value of which other than 0 means the second parameter, so no other slot can be reached.
    return FloatBits(static_cast<float>(ValueToDouble(&rh->parameterValues[which == 0 ? 0 : 1])));
}

intptr_t RunServiceReturnZero(intptr_t, intptr_t, intptr_t) { return 0; }

intptr_t CreateRoutineTablesObject(intptr_t, intptr_t, intptr_t) {
    auto* record = static_cast<RoutineTablesRecord*>(std::malloc(sizeof(RoutineTablesRecord)));
    if (!record) return 0;
    record->triggerConditions = DispatchTable(kTriggerConditions);
    record->polledConditions = DispatchTable(kPolledConditions);
    record->actions = DispatchTable(kActions);
    record->expressions = DispatchTable(kExpressions);
    return reinterpret_cast<intptr_t>(record);
}

intptr_t EvaluateNextParameter(void* object) {
    auto* o = static_cast<ObjectRecord*>(object);
    const RoutineCall* call = nullptr;
    EventParameter p;
    if (!NextCallParameter(o, &call, &p)) return 0;
    // Only a parameter that holds an expression has one to evaluate.
    if (!IsExpressionParameter(p.code())) return 0;
    const ValueRecord* v = EvaluateParameterValue(p.at);
    // The double passes through a float first, so 16777217.0 gives 16777216. A string gives 0 on
    // the next line.
    if (v->type == kValueDouble) return DoubleToInt(static_cast<float>(v->real));
    return v->type == kValueInteger ? v->integer : 0;
}

} // namespace quillrun

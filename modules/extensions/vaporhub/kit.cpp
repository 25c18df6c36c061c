/*
 * Turns the extension's JSON description into the tables the runtime reads, and routes the
 * runtime's calls through them. For each action, condition and expression, Build makes an info
 * record, a float mask, a jump entry and an empty routine slot, all found by the entry's position
 * in its section. The jump entries of a kind all lead to one generic function, which takes the
 * number from the object's record, fetches the parameters the info record lists and calls the
 * routine in that slot. A slot left empty gives the result 0.
 */
#include "modules/extensions/vaporhub/kit.h"

#include <json-parser/json.h>

#include <cstring>

#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/module_state.h"

namespace vaporhub {

namespace {

// Folds only A to Z, so the result does not depend on the locale; other bytes must match exactly.
bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Null or a value that is no object gives null, so lookups can be nested without a check between
// them, as Identifier does. Unlike type names, member names are case-sensitive, and the first
// match wins.
const json_value* Member(const json_value* object, const char* name) {
    if (!object || object->type != json_object) return nullptr;
    for (unsigned i = 0; i < object->u.object.length; ++i)
        if (std::strcmp(object->u.object.values[i].name, name) == 0) return object->u.object.values[i].value;
    return nullptr;
}

// Anything but a string reads as empty. The length comes from the parser, so a zero character
// inside the text does not cut it short.
std::string Text(const json_value* value) {
    if (!value || value->type != json_string) return {};
    return std::string(value->u.string.ptr, value->u.string.length);
}

// A missing section, or one that is no array, counts as empty, which lets the loops in Build run
// without further checks.
unsigned Length(const json_value* array) { return array && array->type == json_array ? array->u.array.length : 0; }

// Checks nothing: i must be below Length(array), which also rules out null and values of another
// type.
const json_value* Item(const json_value* array, unsigned i) { return array->u.array.values[i]; }

// A parameter's type name: the first item of an array, or the "Type" member
// of an object; empty when that is no string.
std::string TypeName(const json_value* parameter) {
    if (!parameter) return {};
    if (parameter->type == json_array) return Length(parameter) ? Text(Item(parameter, 0)) : std::string();
    return Text(Member(parameter, "Type"));
}

// One entry's parameters while Build reads them. Bit i of floatMask belongs to codes[i]; it is
// needed because Float and Integer share the same code, so the code alone cannot tell how to fetch
// the value.
struct Entry {
    uint16_t count = 0;
    uint16_t codes[kMaxParameters] = {};
    uint16_t floatMask = 0;
};

// Reads an entry's parameters; false when it has more than a mask holds.
bool ReadEntry(const json_value* entry, bool expression, Entry* out) {
    const json_value* parameters = Member(entry, "Parameters");
    const unsigned n = Length(parameters);
    if (n > kMaxParameters) return false;
    out->count = static_cast<uint16_t>(n);
    for (unsigned i = 0; i < n; ++i) {
        const std::string name = TypeName(Item(parameters, i));
        out->codes[i] = expression ? ExpressionParameterKind(name) : ParameterTypeCode(name);
        // Parameters Integer, Float, Float set bits 1 and 2, which gives the mask 6.
        if (EqualNoCase(name, "Float")) out->floatMask = static_cast<uint16_t>(out->floatMask | 1u << i);
    }
    return true;
}

// Adds one record: the code base + n twice, the number n, the flags, the parameter count, then one
// code and one zero word per parameter. Action 3 with a single Float becomes 25003, 25003, 3, 0,
// 1, 22, 0. FindEventInfo depends on this layout to step from record to record, so the two must
// change together.
void Append(std::vector<uint16_t>& records, int base, int n, uint16_t flags, const Entry& e) {
    records.push_back(static_cast<uint16_t>(base + n));
    records.push_back(static_cast<uint16_t>(base + n));
    records.push_back(static_cast<uint16_t>(n));
    records.push_back(flags);
    records.push_back(e.count);
    records.insert(records.end(), e.codes, e.codes + e.count);
    records.insert(records.end(), e.count, uint16_t{0});
}

// A missing or unknown "Returns" counts as an integer.
uint8_t ResultKindOf(const json_value* entry) {
    const std::string returns = Text(Member(entry, "Returns"));
    if (EqualNoCase(returns, "Float")) return kResultFloat;
    if (EqualNoCase(returns, "Text") || EqualNoCase(returns, "String")) return kResultText;
    return kResultInteger;
}

// Info-record flags of an expression by its result kind.
uint16_t ExpressionFlags(uint8_t kind) { return kind == kResultFloat ? 2 : kind == kResultText ? 1 : 0; }

// Returns the kit only when the record has an Extension too, so callers test one pointer and may
// then use both.
ExtensionKit* Extended(ObjectRecord* record, Extension** extension) {
    ExtensionKit* kit = Kit();
    *extension = ExtensionOf(record);
    return kit && *extension ? kit : nullptr;
}

// A routine parameter from the runtime (service 232), 0 without the service.
intptr_t NextRoutineParameter(ObjectRecord* record, intptr_t kind) {
    RunHeader* rh = record->header.runHeader;
    auto fetch = rh ? rh->serviceTable.GetNextRoutineParameter : nullptr;
    return fetch ? fetch(record, kind, 0) : 0;
}

// Fetches an expression's parameters by kind (numbers as floats where the
// mask says, texts as UTF-16); kind 0 is not fetched.
void FetchExpressionParameters(ObjectRecord* record, EventInfoView info, uint16_t floatMask, intptr_t param,
                               intptr_t* values) {
    RunHeader* rh = record->header.runHeader;
    // Stays true across parameters that are skipped, so the first one really fetched goes through
    // GetFirstExpressionParameter and the later ones through GetNextExpressionParameter.
    bool first = true;
    for (int i = 0; i < info.count() && i < kMaxParameters; ++i) {
        intptr_t kind;
        // The service takes kind 2 for a float, 0 for an integer and 1 for a text. With the mask
        // 6, parameter 0 is fetched as an integer and parameters 1 and 2 as floats.
        if (info.code(i) == kExpressionParameterNumber) kind = floatMask >> i & 1 ? 2 : 0;
        else if (info.code(i) == kExpressionParameterText) kind = 1;
        else continue;
        auto fetch = !rh ? nullptr
                     : first ? rh->serviceTable.GetFirstExpressionParameter
                             : rh->serviceTable.GetNextExpressionParameter;
        first = false;
        values[i] = fetch ? fetch(record, kind, param) : 0;
    }
}

} // namespace

// Looks up the code for an action's or condition's parameter, ignoring case. Several names may
// share a code, as Text and String do with 45, and an unknown name gives 0 without an error.
uint16_t ParameterTypeCode(const std::string& name) {
    static const struct {
        const char* name;
        uint16_t code;
    } kCodes[] = {
        {"Text", 45},      {"String", 45},         {"Filename", 40},         {"File", 40},       {"Float", 22},
        {"Integer", 22},   {"Object", 1},          {"Position", 16},         {"Create", 9},      {"SysCreate", 21},
        {"Animation", 10}, {"Nothing", 11},        {"Player", 12},           {"Every", 13},      {"NewDirection", 29},
        {"Click", 32},     {"Key", 14},            {"Speed", 15},            {"JoyDirection", 17}, {"Shoot", 18},
        {"Zone", 19},      {"Comparison", 23},     {"StringComparison", 46}, {"Colour", 24},     {"Color", 24},
        {"Frame", 26},     {"SampleLoop", 27},     {"MusicLoop", 28},        {"TextNumber", 31}, {"Program", 33},
    };
    for (const auto& c : kCodes)
        if (EqualNoCase(name, c.name)) return c.code;
    if (name.size() >= 6 && EqualNoCase(name.substr(0, 6), "Custom")) {
        // Reads digits up to the first other character: "Custom12" gives 1012 and plain "Custom"
        // gives 1000. Masking at each step keeps a long row of digits from overflowing the
        // multiplication.
        uint32_t n = 0;
        for (size_t i = 6; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
            n = (n * 10 + static_cast<uint32_t>(name[i] - '0')) & 0xFFFF;
        return static_cast<uint16_t>(1000 + n);
    }
    return 0;
}

uint16_t ExpressionParameterKind(const std::string& name) {
    if (EqualNoCase(name, "Text") || EqualNoCase(name, "String")) return kExpressionParameterText;
    if (EqualNoCase(name, "Float") || EqualNoCase(name, "Integer")) return kExpressionParameterNumber;
    return 0;
}

// Records differ in length, so the search walks from the start: word 4 holds the parameter count,
// and 3 parameters make a record of 5 + 2 * 3 = 11 words. A record cut off by the end of the table
// stops the walk. When n is not found the view has null words, which callers must test before
// using it.
EventInfoView FindEventInfo(const std::vector<uint16_t>& records, int n) {
    size_t at = 0;
    while (at + 5 <= records.size()) {
        const size_t size = 5 + 2 * static_cast<size_t>(records[at + 4]);
        if (at + size > records.size()) break;
        if (records[at + 2] == n) return EventInfoView{records.data() + at};
        at += size;
    }
    return {};
}

// One bad entry refuses the whole description: the result is null and the reason is in *why, which
// must not be null.
std::unique_ptr<ExtensionKit> ExtensionKit::Build(json_value* document, RuntimeServices* services, std::string* why) {
    std::unique_ptr<ExtensionKit> kit(new ExtensionKit);
    kit->services = services;
    const json_value* actions = Member(document, "Actions");
    const json_value* conditions = Member(document, "Conditions");
    const json_value* expressions = Member(document, "Expressions");
    // FillRunInfos gives the counts to the runtime as 16-bit values, so 65535 is the most that
    // fits.
    if (Length(actions) > 0xFFFF || Length(conditions) > 0xFFFF || Length(expressions) > 0xFFFF) {
        *why = "The description has more than 65535 conditions, actions or expressions";
        return nullptr;
    }
    const auto refuse = [&](const char* kind, unsigned n) {
        *why = std::string(kind) + " " + std::to_string(n) + " has more than 16 parameters";
        return nullptr;
    };
    Entry e;
    for (unsigned n = 0; n < Length(actions); ++n) {
        // The entry is reset before each read: ReadEntry only adds bits to the mask, so those of
        // the previous entry would otherwise carry over.
        if (!ReadEntry(Item(actions, n), false, &(e = Entry{}))) return refuse("Action", n);
        kit->actionJumps.push_back(GenericAction);
        Append(kit->actionInfos, 25000, static_cast<int>(n), 0, e);
        kit->actionFloatMasks.push_back(e.floatMask);
    }
    for (unsigned n = 0; n < Length(conditions); ++n) {
        const json_value* entry = Item(conditions, n);
        if (!ReadEntry(entry, false, &(e = Entry{}))) return refuse("Condition", n);
        const json_value* triggered = Member(entry, "Triggered");
        // Only a JSON true counts. A missing member, the number 1 or the string "true" leaves the
        // condition flagged as not triggered.
        const bool isTriggered = triggered && triggered->type == json_boolean && triggered->u.boolean;
        kit->conditionJumps.push_back(GenericCondition);
        Append(kit->conditionInfos, 26000, static_cast<int>(n), isTriggered ? 0 : kConditionNotTriggered, e);
        kit->conditionFloatMasks.push_back(e.floatMask);
    }
    for (unsigned n = 0; n < Length(expressions); ++n) {
        const json_value* entry = Item(expressions, n);
        if (!ReadEntry(entry, true, &(e = Entry{}))) return refuse("Expression", n);
        const uint8_t kind = ResultKindOf(entry);
        kit->expressionJumps.push_back(GenericExpression);
        kit->expressionResultKinds.push_back(kind);
        Append(kit->expressionInfos, 27000, static_cast<int>(n), ExpressionFlags(kind), e);
        kit->expressionFloatMasks.push_back(e.floatMask);
    }
    // Every jump table ends with a null entry; the routine tables start empty.
    kit->actionJumps.push_back(nullptr);
    kit->conditionJumps.push_back(nullptr);
    kit->expressionJumps.push_back(nullptr);
    // These tables have no closing null entry, so their size is the true entry count; the range
    // checks and FillRunInfos rely on that.
    kit->actionRoutines.assign(Length(actions), nullptr);
    kit->conditionRoutines.assign(Length(conditions), nullptr);
    kit->expressionRoutines.assign(Length(expressions), nullptr);
    // The kit takes over the document only here, at success. After a refusal description is not
    // set, so destroying the half-built kit leaves the document to the caller.
    kit->description = document;
    return kit;
}

ExtensionKit::~ExtensionKit() {
    if (description) json_value_free(description);
}

// Packs up to four bytes, the first one lowest: "ABCD" gives 0x44434241 and "AB" gives 0x4241. The
// cast to uint8_t keeps bytes above 127 from spreading their sign into the higher ones.
uint32_t ExtensionKit::Identifier() const {
    const std::string text = Text(Member(Member(description, "About"), "Identifier"));
    uint32_t identifier = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i)
        identifier |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    return identifier;
}

std::vector<std::string> ExtensionKit::Dependencies() const {
    std::vector<std::string> names;
    const json_value* list = Member(Member(description, "About"), "Dependencies");
    for (unsigned i = 0; i < Length(list); ++i)
        if (Item(list, i)->type == json_string) names.push_back(Text(Item(list, i)));
    return names;
}

// Hands out pointers into the kit's own vectors, so the kit must outlive their use and the jump
// tables must not grow afterwards. The counts come from the routine tables, which leave out the
// closing null entry.
void ExtensionKit::FillRunInfos(ExtensionRunInfos* infos) const {
    infos->conditions = const_cast<ExtConditionFn*>(conditionJumps.data());
    infos->actions = const_cast<ExtActionFn*>(actionJumps.data());
    infos->expressions = const_cast<ExtExpressionFn*>(expressionJumps.data());
    infos->conditionCount = static_cast<uint16_t>(conditionRoutines.size());
    infos->actionCount = static_cast<uint16_t>(actionRoutines.size());
    infos->expressionCount = static_cast<uint16_t>(expressionRoutines.size());
    infos->editDataSize = 8044;
    infos->options = 0;
    infos->windowProcPriority = 100;
    infos->unused1 = 0;
    infos->unused2 = 0;
    infos->identifier = Identifier();
    infos->editDataVersion = 2;
}

ExtensionKit* Kit() { return Module().kit.get(); }

intptr_t NoAction(int, ObjectRecord*, intptr_t, intptr_t) { return 0; }
intptr_t FalseCondition(int, ObjectRecord*, intptr_t, intptr_t) { return 0; }

// The runtime reads an expression's parameters only when it fetches them: an
// expression without a routine still fetches each one, and drops it.
intptr_t ZeroExpression(int n, ObjectRecord* record, intptr_t param) {
    ExtensionKit* kit = Kit();
    if (!kit || !record) return 0;
    const EventInfoView info = FindEventInfo(kit->expressionInfos, n);
    if (!info.words) return 0;
    intptr_t values[kMaxParameters] = {};
    FetchExpressionParameters(record, info, kit->expressionFloatMasks[static_cast<size_t>(n)], param, values);
    return 0;
}

// Fetches the parameters in the order of the info record, since the runtime's service hands out
// the next one at each call. The routine gets an array of fixed size in which unused places are 0.
intptr_t CallWithParameters(Extension& extension, ObjectRecord* record, const std::vector<uint16_t>& infos,
                            const std::vector<uint16_t>& floatMasks, int n, Routine routine) {
    const EventInfoView info = FindEventInfo(infos, n);
    if (!info.words) return 0;
    intptr_t values[kMaxParameters] = {};
    // Cleared by a comparison parameter, which is not fetched here and leaves its place at 0. The
    // routine's result is then returned at full width.
    bool narrow = true;
    // The number was found in the records, and Build adds one mask per record, so this index is in
    // range.
    const uint16_t mask = floatMasks[static_cast<size_t>(n)];
    for (int i = 0; i < info.count() && i < kMaxParameters; ++i) {
        const uint16_t code = info.code(i);
        if (code == kCodeNumber) values[i] = NextRoutineParameter(record, mask >> i & 1 ? 2 : 0);
        else if (code == kCodeComparison || code == kCodeStringComparison) narrow = false;
        else values[i] = NextRoutineParameter(record, -1);
    }
    const intptr_t result = routine(extension, values);
    // Without a comparison only the low byte counts, taken as signed: 1 stays 1, 0xFF becomes -1,
    // and 0x100 becomes 0, which a condition reports as false.
    return narrow ? static_cast<intptr_t>(static_cast<int8_t>(result & 0xFF)) : result;
}

// Carries the bit pattern, not the number: 1.0f becomes 0x3F800000. Going through uint32_t leaves
// the upper half zero on 64-bit builds, also for negative floats.
intptr_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<intptr_t>(bits);
}

// The inverse of FloatBits. Only the low 32 bits are used, so whatever the upper half holds does
// not matter.
float BitsFloat(intptr_t value) {
    const auto bits = static_cast<uint32_t>(value);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace vaporhub

using namespace vaporhub;

extern "C" intptr_t GenericAction(ObjectRecord* record, intptr_t param1, intptr_t param2) {
    Extension* extension = nullptr;
    ExtensionKit* kit = record ? Extended(record, &extension) : nullptr;
    if (!kit) return 0;
    // Kept on the bridge because a routine receives only the extension and its values. The next
    // call through a generic function overwrites them.
    extension->bridge.param1 = param1;
    extension->bridge.param2 = param2;
    const int n = record->header.routineNumber;
    const bool known = n >= 0 && static_cast<size_t>(n) < kit->actionRoutines.size();
    if (!known || !kit->actionRoutines[static_cast<size_t>(n)]) return NoAction(n, record, param1, param2);
    // The routine's result is dropped; an action reports 0 in every case.
    CallWithParameters(*extension, record, kit->actionInfos, kit->actionFloatMasks, n,
                       kit->actionRoutines[static_cast<size_t>(n)]);
    return 0;
}

// Works like GenericAction, except that the routine's result goes back to the runtime, cut to a
// signed byte unless the condition has a comparison parameter.
extern "C" intptr_t GenericCondition(ObjectRecord* record, intptr_t param1, intptr_t param2) {
    Extension* extension = nullptr;
    ExtensionKit* kit = record ? Extended(record, &extension) : nullptr;
    if (!kit) return 0;
    extension->bridge.param1 = param1;
    extension->bridge.param2 = param2;
    const int n = record->header.routineNumber;
    const bool known = n >= 0 && static_cast<size_t>(n) < kit->conditionRoutines.size();
    if (!known || !kit->conditionRoutines[static_cast<size_t>(n)]) return FalseCondition(n, record, param1, param2);
    return CallWithParameters(*extension, record, kit->conditionInfos, kit->conditionFloatMasks, n,
                              kit->conditionRoutines[static_cast<size_t>(n)]);
}

extern "C" intptr_t GenericExpression(ObjectRecord* record, intptr_t param1) {
    Extension* extension = nullptr;
    ExtensionKit* kit = record ? Extended(record, &extension) : nullptr;
    if (!kit) return 0;
    extension->bridge.param1 = param1;
    // Expressions have no second parameter, and 0 replaces the one an earlier action or condition
    // left here.
    extension->bridge.param2 = 0;
    const int n = record->header.routineNumber;
    const bool known = n >= 0 && static_cast<size_t>(n) < kit->expressionRoutines.size();
    if (!known || !kit->expressionRoutines[static_cast<size_t>(n)]) return ZeroExpression(n, record, param1);
    const auto at = static_cast<size_t>(n);
    const EventInfoView info = FindEventInfo(kit->expressionInfos, n);
    if (!info.words) return 0;
    // Values past the entry's parameters are 0, as for actions and conditions.
    intptr_t values[kMaxParameters] = {};
    FetchExpressionParameters(record, info, kit->expressionFloatMasks[at], param1, values);
    intptr_t result = kit->expressionRoutines[at](*extension, values);
    switch (kit->expressionResultKinds[at]) {
    case kResultFloat:
        // Only the 32 bits of the float are passed on, even if the routine returned something in
        // the upper half.
        result = static_cast<intptr_t>(static_cast<uint32_t>(result));
        record->header.flags2 = static_cast<uint16_t>(record->header.flags2 | kObject2FloatResult);
        break;
    case kResultText:
        record->header.flags2 = static_cast<uint16_t>(record->header.flags2 | kObject2StringResult);
        break;
    // An integer result sets neither type bit in flags2.
    default:
        break;
    }
    return result;
}

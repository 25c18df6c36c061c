// The extension kit: what the module's description of its conditions,
// actions and expressions becomes. The jump tables handed to the runtime, the
// routine tables by number (filled by each Extension), the packed info records
// and the parameter masks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillrun/app/base/extension_api.h"
#include "quillrun/app/base/runtime_services.h"

struct _json_value;

namespace vaporhub {

using namespace quillrun;

class Extension;

// A routine of the object: called with as many values as its entry has
// parameters, in the entry's order (an integer, the bits of a single-precision
// float in the low 32 bits, or a pointer to a UTF-16 text the runtime owns).
// An action's answer is ignored, a condition's is a truth value, an
// expression's is its result (a float as its bits).
using Routine = intptr_t (*)(Extension& extension, const intptr_t* values);

// The largest parameter count of an entry (one float-mask bit each).
inline constexpr int kMaxParameters = 16;

// Parameter codes of conditions and actions, by type name; 0 for any other.
uint16_t ParameterTypeCode(const std::string& typeName);
// Parameter kinds of expressions: 3 text, 1 number, 0 any other.
inline constexpr uint16_t kExpressionParameterText = 3;
inline constexpr uint16_t kExpressionParameterNumber = 1;
uint16_t ExpressionParameterKind(const std::string& typeName);

// Codes of the comparison parameters, which the runtime evaluates itself.
inline constexpr uint16_t kCodeNumber = 22;
inline constexpr uint16_t kCodeComparison = 23;
inline constexpr uint16_t kCodeStringComparison = 46;

// Result kinds of expressions.
enum ResultKind : uint8_t { kResultInteger = 0, kResultFloat = 1, kResultText = 2 };

// Flags of info records.
inline constexpr uint16_t kConditionNotTriggered = 0x220;

// One packed info record, in 16-bit words: menu id, string id, number, flags,
// parameter count c, c parameter codes, c zero words.
struct EventInfoView {
    const uint16_t* words = nullptr;
    uint16_t number() const { return words[2]; }
    uint16_t flags() const { return words[3]; }
    uint16_t count() const { return words[4]; }
    uint16_t code(int i) const { return words[5 + i]; }
};

// The record of number n among the records of one kind (walked from the first,
// each 5 + 2c words); words null when there is none.
EventInfoView FindEventInfo(const std::vector<uint16_t>& records, int n);

class ExtensionKit {
public:
    // Builds the kit from a parsed description; null with the reason in *why
    // when a count passes the run infos' 16-bit fields or an entry has more
    // parameters than a float mask holds. A kit built owns the document; a
    // refused one leaves it to the caller.
    static std::unique_ptr<ExtensionKit> Build(_json_value* document, RuntimeServices* services, std::string* why);
    ~ExtensionKit();
    ExtensionKit(const ExtensionKit&) = delete;
    ExtensionKit& operator=(const ExtensionKit&) = delete;

    // Fills the run infos of the type.
    void FillRunInfos(ExtensionRunInfos* infos) const;
    // The "About" "Identifier": its first four bytes, zero-padded, the first
    // in the low byte.
    uint32_t Identifier() const;
    // The "About" "Dependencies" strings (UTF-8).
    std::vector<std::string> Dependencies() const;

    _json_value* description = nullptr;
    std::vector<uint16_t> actionInfos, conditionInfos, expressionInfos;
    std::vector<ExtActionFn> actionJumps;
    std::vector<ExtConditionFn> conditionJumps;
    std::vector<ExtExpressionFn> expressionJumps;
    std::vector<Routine> actionRoutines, conditionRoutines, expressionRoutines;
    std::vector<uint8_t> expressionResultKinds;
    std::vector<uint16_t> actionFloatMasks, conditionFloatMasks, expressionFloatMasks;
    RuntimeServices* services = nullptr;

private:
    ExtensionKit() = default;
};

// The kit of the loaded module (null until a description was parsed).
ExtensionKit* Kit();

// The fallback routines of numbers whose routine-table entry is empty.
intptr_t NoAction(int n, ObjectRecord* record, intptr_t param1, intptr_t param2);
intptr_t FalseCondition(int n, ObjectRecord* record, intptr_t param1, intptr_t param2);
intptr_t ZeroExpression(int n, ObjectRecord* record, intptr_t param);

// Fetches an action's or condition's parameters and calls its routine; the
// answer narrowed to a signed byte unless the entry has a comparison
// parameter.
intptr_t CallWithParameters(Extension& extension, ObjectRecord* record, const std::vector<uint16_t>& infos,
                            const std::vector<uint16_t>& floatMasks, int n, Routine routine);

// The float's bits as a routine value, and back.
intptr_t FloatBits(float value);
float BitsFloat(intptr_t value);

} // namespace vaporhub

// The jump-table entries the runtime calls.
extern "C" {
intptr_t GenericAction(quillrun::ObjectRecord* record, intptr_t param1, intptr_t param2);
intptr_t GenericCondition(quillrun::ObjectRecord* record, intptr_t param1, intptr_t param2);
intptr_t GenericExpression(quillrun::ObjectRecord* record, intptr_t param1);
}

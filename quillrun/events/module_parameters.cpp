/*
 * Turns one parameter record into the pointer-sized word a module routine takes, and converts
 * strings between encodings on the way in and out. EvaluateModuleParameter and ReadModuleParameter
 * first try CommonWord and handle just the codes it leaves to them; the former can also keep the
 * full value for a comparison. Blocks for strings come from EngineAlloc and go to the temporary
 * pool through TryRegisterTempString; one that the pool does not take is freed at once and a
 * static empty string answered in its place.
 */
#include "quillrun/events/module_parameters.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/text.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

const char kEmptyNarrow[] = "";
const char16_t kEmptyWide[] = u"";

int32_t failingAllocations = 0;

// Field readers bounded by the parameter's data: a field the record is too
// short for reads 0.
int32_t DataS32(EventParameter p, size_t at = 0) {
    return p.dataSize() >= at + 4 ? static_cast<int32_t>(LoadLE32(p.data() + at)) : 0;
}
int16_t DataS16(EventParameter p, size_t at = 0) {
    return p.dataSize() >= at + 2 ? static_cast<int16_t>(LoadLE16(p.data() + at)) : 0;
}

// The parameter's inline string (40, 63, 64), "" when it has no terminator
// inside the record. The data is only 2-byte aligned, as char16_t is.
const char16_t* InlineString(EventParameter p) {
    // The loop only proves that a terminator exists; the pointer answered leads into the record
    // itself, with no copy made.
    const uint8_t* data = p.data();
    for (size_t at = 0; at + 2 <= p.dataSize(); at += 2)
        if (LoadLE16(data + at) == 0) return reinterpret_cast<const char16_t*>(data);
    return kEmptyWide;
}

// The 32 directions' unit steps scaled by 256 (truncated): direction 0 points
// right, 8 up; y grows downward.
int32_t DirectionStep(int32_t direction, bool y) {
    // The mask wraps any sum into 0 to 31, so -1 becomes 31. Direction 4 is 45 degrees: 256 * cos
    // gives 181.02, cut to 181, and y becomes -181.
    const double angle = (direction & 31) * (3.14159265358979323846 / 16);
    return static_cast<int32_t>(y ? -256 * std::sin(angle) : 256 * std::cos(angle));
}

// The evaluated position of a position parameter (code 16) as the module
// word (x << 16) | (y & 0xFFFF); *found 0 when its parent has no object for
// the current action.
intptr_t PositionWord(EventParameter p, int32_t* found) {
    if (p.dataSize() < 22) return 0;
    const uint8_t* d = p.data();
    const int16_t parent = static_cast<int16_t>(LoadLE16(d));
    const uint16_t flags = LoadLE16(d + 2);
    int32_t x = static_cast<int16_t>(LoadLE16(d + 4)), y = static_cast<int16_t>(LoadLE16(d + 6));
    // A parent of -1 means that x and y stand as stored; otherwise they are worked out from the
    // parent's first action object.
    if (parent != -1) {
        RunHeader* rh = CurrentRunHeader();
        if (rh) rh->strictSelection = 0;
        int32_t more = 0;
        ObjectRecord* object = rh ? FirstActionObject(static_cast<int16_t>(LoadLE16(d + 18)), &more) : nullptr;
        if (!object) {
            *found = 0;
            return 0;
        }
        const int32_t px = object->header.x, py = object->header.y;
        if (flags & 1) {
            const ObjectExtendedHeader* e = ExtendedOf(object);
            const int32_t direction = ((e ? e->direction : 0) + static_cast<int16_t>(LoadLE16(d + 10))) & 31;
            const int32_t distance = static_cast<int16_t>(LoadLE16(d + 8));
            // Distance 50 in direction 4 from (100, 100): 50 * 181 / 256 is 35, so the point is
            // (135, 65). Multiplying first keeps the fraction that dividing first would lose.
            x = px + distance * DirectionStep(direction, false) / 256;
            y = py + distance * DirectionStep(direction, true) / 256;
        } else {
            x += px;
            y += py;
        }
    }
    // Only the low 16 bits of each survive. Without the mask the sign bits of a negative y would
    // overwrite x: (100, -1) packs to 0x0064FFFF. Shifting unsigned values avoids shifting a
    // negative one.
    return static_cast<intptr_t>(static_cast<int32_t>((static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFF)));
}

// One direction of a direction set (code 29).
intptr_t DirectionWord(EventParameter p) {
    const uint32_t set = static_cast<uint32_t>(DataS32(p));
    if (Objects().RandomDirectionService) return Objects().RandomDirectionService(nullptr, static_cast<intptr_t>(set));
    // With no service the lowest direction in the set is taken: 0x110 gives 4, an empty set 0.
    for (int32_t d = 0; d < 32; ++d)
        if (set & (1u << d)) return d;
    return 0;
}

// The word of the codes that EvaluateModuleParameter and ReadModuleParameter
// treat alike; *handled false for the codes each treats its own way.
intptr_t CommonWord(EventParameter p, int16_t type, int32_t* found, bool* handled) {
    *handled = true;
    switch (p.code()) {
    case 2:
    case 24: return DataS32(p);
    case 3: case 4: case 5: case 10: case 12: case 14: case 15: case 17: case 26: case 32: case 34:
        return DataS16(p);
    case kParamPosition: return PositionWord(p, found);
    case 29: return DirectionWord(p);
    case kParamFileName:
    case kParamFileName2:
    case kParamText: return StringForModule(InlineString(p), type);
    case 45: return StringForModule(EvaluateParameterString(p.at), type);
    case 55: return reinterpret_cast<intptr_t>(p.data());
    case kParamObject:
    case 22: case 23: case 42: case 46:
        *handled = false;
        return 0;
    default: return reinterpret_cast<intptr_t>(p.at);
    }
}

} // namespace

void* EngineAlloc(size_t size) {
    // One failure is used up per call: after FailEngineAllocations(2) two calls answer null and
    // the third allocates.
    if (failingAllocations > 0) {
        --failingAllocations;
        return nullptr;
    }
    // Plain malloc, so the owner of a block releases it with std::free.
    return std::malloc(size);
}

void FailEngineAllocations(int32_t n) { failingAllocations = n; }

bool TypeUsesNarrowStrings(int16_t type) {
    if (type < kExtensionTypeBase) return false;
    const ApplicationRecord* app = CurrentApplication();
    // A missing table or a type past its end counts as UTF-16, so its strings pass unconverted.
    if (!app || !app->extensionModules || type - kExtensionTypeBase >= app->extensionCount) return false;
    return ExtensionModules(app)[type - kExtensionTypeBase].utf16 == 0;
}

intptr_t StringForModule(const char16_t* text, int16_t type) {
    // The caller's own pointer, not a copy: the text must outlive the module's use of it.
    if (!TypeUsesNarrowStrings(type)) return reinterpret_cast<intptr_t>(text ? text : kEmptyWide);
    const ApplicationRecord* app = CurrentApplication();
    std::string narrow;
    plat::WideToCodePage(text ? std::u16string_view(text) : std::u16string_view(), app ? static_cast<int>(app->codePage) : 0,
                         narrow);
    // The converted string with its terminator, in a block four bytes longer.
    const size_t length = narrow.size() + 1;
    char* block = static_cast<char*>(EngineAlloc(length + 4));
    if (!block) return reinterpret_cast<intptr_t>(kEmptyNarrow);
    std::memcpy(block, narrow.c_str(), length);
    // Once registered the block belongs to the pool; refused, it is still ours to free.
    if (!TryRegisterTempString(block)) {
        std::free(block);
        return reinterpret_cast<intptr_t>(kEmptyNarrow);
    }
    return reinterpret_cast<intptr_t>(block);
}

void AnswerStringCopy(std::u16string_view text) {
    auto* block = static_cast<char16_t*>(EngineAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!block) return SetString(CurrentValue(), kEmptyWide);
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (!text.empty()) std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
    block[text.size()] = 0;
    if (!TryRegisterTempString(block)) {
        std::free(block);
        return SetString(CurrentValue(), kEmptyWide);
    }
    SetString(CurrentValue(), block);
}

const char16_t* StringFromModule(intptr_t word, int16_t type) {
    if (!word) return kEmptyWide;
    if (!TypeUsesNarrowStrings(type)) return reinterpret_cast<const char16_t*>(word);
    const ApplicationRecord* app = CurrentApplication();
    std::u16string wide;
    plat::CodePageToWide(reinterpret_cast<const char*>(word), app ? static_cast<int>(app->codePage) : 0, wide);
    const size_t length = wide.size() + 1;
    auto* block = static_cast<char16_t*>(EngineAlloc(2 * length + 4));
    if (!block) return kEmptyWide;
    // length counts the terminator and is in 16-bit units, so it is doubled: three characters make
    // 8 bytes in a block of 12.
    std::memcpy(block, wide.c_str(), 2 * length);
    if (!TryRegisterTempString(block)) {
        std::free(block);
        return kEmptyWide;
    }
    return block;
}

intptr_t EvaluateModuleParameter(EventParameter p, EventItem item, int32_t which, ModuleParameterReport* report,
                                 int16_t type) {
    *report = {};
    RunHeader* rh = CurrentRunHeader();
    ValueRecord* stored = rh && (which == 0 || which == 1) ? &rh->parameterValues[which] : nullptr;
    bool handled = false;
    const intptr_t common = CommonWord(p, type, &report->found, &handled);
    // The shared codes end here: nothing is stored for them, and the kind stays kKindInteger even
    // when the word is a string.
    if (handled) return common;
    switch (p.code()) {
    case kParamObject:
        if (rh && rh->actionLoop) {
            ObjectRecord* object = GetParameterObject(p, item);
            if (!object) report->found = 0;
            return reinterpret_cast<intptr_t>(object);
        }
        return reinterpret_cast<intptr_t>(p.at);
    case 22:
    case 23: {
        const ValueRecord* v = EvaluateParameterValue(p.at);
        // The + 1 keeps comparison code 0 apart from the report's 0 for no comparison.
        if (p.code() == 23) report->comparisonPlusOne = DataS16(p) + 1;
        if (stored) {
            CopyValue(stored, v);
            report->kind = kKindInteger;
            // The word is an integer whatever the value's type; the comparison reads the full copy
            // in the run header.
            return ValueToInt(v);
        }
        report->kind = static_cast<int32_t>(v->type);
        return GetValueAsModuleWord(v);
    }
    case 42: {
        const int32_t value = DataS32(p);
        if (stored) SetInteger(stored, value);
        // Here the comparison code lies at byte 8, behind the value, not at the start as in codes
        // 23 and 46.
        report->comparisonPlusOne = DataS16(p, 8) + 1;
        return value;
    }
    default: {   // 46
        const intptr_t word = StringForModule(EvaluateParameterString(p.at), type);
        if (stored) {
            // The string kept for the comparison is the one the module gets.
            stored->type = kValuePointer;
            stored->unused = 0;
            stored->pointer = reinterpret_cast<void*>(word);
        }
        report->comparisonPlusOne = DataS16(p) + 1;
        report->kind = kKindString;
        return word;
    }
    }
}

intptr_t ReadModuleParameter(EventParameter p, EventItem item, int32_t* kind, int16_t type) {
    *kind = kKindNone;
    // Required by CommonWord and then dropped: a position whose parent has no object reads as 0
    // with no other sign.
    int32_t found = 1;
    bool handled = false;
    const intptr_t common = CommonWord(p, type, &found, &handled);
    if (handled) return common;
    switch (p.code()) {
    case kParamObject: {
        RunHeader* rh = CurrentRunHeader();
        if (rh && rh->actionLoop) return reinterpret_cast<intptr_t>(GetParameterObject(p, item));
        return reinterpret_cast<intptr_t>(p.at);
    }
    case 22:
    case 23: {
        const ValueRecord* v = EvaluateParameterValue(p.at);
        *kind = static_cast<int32_t>(v->type);
        return GetValueAsModuleWord(v);
    }
    case 42: return DataS32(p);
    default:   // 46
        *kind = kKindString;
        return StringForModule(EvaluateParameterString(p.at), type);
    }
}

} // namespace quillrun

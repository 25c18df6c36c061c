// The parameters handed to the routines of extension modules (and of the
// built-in types that follow their convention): each parameter record turned
// into one pointer-sized word, strings converted to the application's code
// page for modules that exchange 8-bit strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// The kinds a parameter reports: the value types, or none.
inline constexpr int32_t kKindNone = -1;
inline constexpr int32_t kKindInteger = 0;
inline constexpr int32_t kKindString = 1;
inline constexpr int32_t kKindFloat = 2;

// What EvaluateModuleParameter reports beside the word.
struct ModuleParameterReport {
    int32_t kind = kKindInteger;
    int32_t comparisonPlusOne = 0;   // the comparison code + 1; 0: not a comparison
    int32_t found = 1;               // 0: an object parameter found no object
};

// The word of the parameter for a routine of the object type: `which` 0 or 1
// stores the parameter's full value in the run header's first or second
// parameter value (what comparisons read), any other value neither.
intptr_t EvaluateModuleParameter(EventParameter parameter, EventItem item, int32_t which,
                                 ModuleParameterReport* report, int16_t type);
// The word of the parameter for a module that reads its parameters itself:
// nothing stored, no comparison; *kind is the value's type for codes 22 and
// 23, kKindString for 46, kKindNone for the others.
intptr_t ReadModuleParameter(EventParameter parameter, EventItem item, int32_t* kind, int16_t type);

// Whether the object type's routines exchange 8-bit strings: an extension
// type of the current application whose module is not UTF-16.
bool TypeUsesNarrowStrings(int16_t type);
// The string for a routine of the type: itself, or for 8-bit types converted
// to the application's code page into a temporary string ("" when that block
// cannot be made).
intptr_t StringForModule(const char16_t* text, int16_t type);
// The string a routine of the type answered, as UTF-16: itself, or for 8-bit
// types widened from the code page into a temporary string ("" when that
// block cannot be made; "" for null).
const char16_t* StringFromModule(intptr_t word, int16_t type);

// The blocks the engine makes for modules (converted strings, deferred
// events) come from here; tests make the next `n` of them fail.
void* EngineAlloc(size_t size);
void FailEngineAllocations(int32_t n);

// Sets the current value to a copy of the text in the temporary pool ("" when
// that block cannot be made or entered).
void AnswerStringCopy(std::u16string_view text);

} // namespace quillrun

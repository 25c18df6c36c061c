// Typed values of the event engine (ValueRecord: an integer, a string or a
// double): conversions, comparisons and the arithmetic that operators and
// actions apply to stored values. A value never owns its string: the pointer
// refers to event-program data, an object's storage or a temporary string of
// the run header's pool; a null string reads as the empty string.
#pragma once

#include <cstdint>
#include <cstring>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// ComparisonCode: the left operand is the value tested, the right one the
// parameter; any other code compares false.
enum ComparisonCode : int32_t {
    kCompareEqual = 0,
    kCompareDifferent = 1,
    kCompareLowerOrEqual = 2,
    kCompareLower = 3,
    kCompareGreaterOrEqual = 4,
    kCompareGreater = 5,
};

// What a double made integer gives when it is NaN, infinite or beyond 32 bits.
inline constexpr int32_t kIntegerOfBadDouble = static_cast<int32_t>(0x80000000u);

// A double truncated toward zero.
int32_t DoubleToInt(double d);

inline void SetInteger(ValueRecord* v, int32_t i) {
    v->type = kValueInteger;
    v->real = 0;
    v->integer = i;
}
void SetDouble(ValueRecord* v, double d);
void SetString(ValueRecord* v, const char16_t* s);

// An integer as is, a double truncated toward zero, a string 0.
int32_t ValueOtherThanIntegerToInt(const ValueRecord* v);
inline int32_t ValueToInt(const ValueRecord* v) { return v->type == kValueInteger ? v->integer : ValueOtherThanIntegerToInt(v); }
// The 0-based index of a number counted from 1 (a computed global number, a
// layer): n - 1, or -1 (no index) for the lowest integer, below which an s32
// holds nothing.
int32_t IndexFromOne(int32_t n);
// An integer converted, a double as is, a string 0.0.
double ValueToDouble(const ValueRecord* v);
inline void CopyValue(ValueRecord* destination, const ValueRecord* source) {
    if (destination != source) std::memcpy(destination, source, sizeof(ValueRecord));
}
// The string, or the empty string when the record holds none or a null pointer.
const char16_t* GetValueString(const ValueRecord* v);
// The word handed to a module: an integer or a string pointer as is, a double
// as the bits of a single-precision float (low 32 bits).
intptr_t GetValueAsModuleWord(const ValueRecord* v);

// Integers as signed integers, an integer with a double as doubles, strings
// by their UTF-16 units (unsigned; a prefix is lower); a string with a number
// is false for every code.
bool CompareValues(const ValueRecord* left, const ValueRecord* right, int32_t code);
template <typename T> bool CompareOrdered(T left, T right, int32_t code) {
    switch (code) {
    case kCompareEqual: return left == right;
    case kCompareDifferent: return left != right;
    case kCompareLowerOrEqual: return left <= right;
    case kCompareLower: return left < right;
    case kCompareGreaterOrEqual: return left >= right;
    case kCompareGreater: return left > right;
    default: return false;
    }
}
inline bool CompareIntegers(int32_t left, int32_t right, int32_t code) { return CompareOrdered(left, right, code); }
// The condition's first parameter (a comparison: code at item + 20, tokens at
// item + 22) evaluated as an integer, compared with `value` on the left.
bool CompareIntegerWithParameter(uint8_t* conditionItem, int32_t value);

// Arithmetic on the target in place. Integers wrap; a double on either side
// makes a double. AddValue concatenates two strings into a temporary string
// ("" when it cannot be allocated); any other string operand leaves the target
// unchanged.
void AddValue(ValueRecord* target, const ValueRecord* operand);
void AddNumericValue(ValueRecord* target, const ValueRecord* operand);
void SubtractNumericValue(ValueRecord* target, const ValueRecord* operand);
void MultiplyValues(ValueRecord* target, const ValueRecord* operand);
void AddIntegerToValue(ValueRecord* target, int32_t n);
void AddDoubleToValue(ValueRecord* target, double d);
void SubtractIntegerFromValue(ValueRecord* target, int32_t n);
void SubtractDoubleFromValue(ValueRecord* target, double d);
// Division and remainder: 0 (0.0) by zero; the lowest integer divided by -1
// is itself, its remainder 0; a remainder has the sign of the target.
void ModuloValues(ValueRecord* target, const ValueRecord* divisor);
void DivideValues(ValueRecord* target, const ValueRecord* divisor);
// Always a double: pow of both converted (a string counting 0.0).
void PowerValues(ValueRecord* target, const ValueRecord* operand);
// Bitwise (0 and, 1 or, 2 xor) on 32 bits: a double target is first
// truncated and becomes an integer; a string on either side leaves the
// (converted) target unchanged.
void BitwiseValues(ValueRecord* target, const ValueRecord* operand, int32_t which);

} // namespace quillrun

/*
 * Converts, compares and combines the typed values that events work on. The arithmetic functions
 * change their target record in place. Addition, subtraction and multiplication leave early on a
 * string, go to doubles through ValueToDouble when either side is one, and otherwise compute in 64
 * bits and cut the result back with Wrap. AddValue alone builds new strings, and hands them to the
 * temporary string pool. CompareIntegerWithParameter ties these rules to a condition's parameter,
 * which it has the evaluator compute first.
 */
#include "quillrun/events/values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "quillrun/app/data/event_program.h"
#include "quillrun/events/evaluator.h"

namespace quillrun {

namespace {

const char16_t kEmpty[] = u"";

bool IsString(const ValueRecord* v) { return v->type == kValuePointer; }
bool IsDouble(const ValueRecord* v) { return v->type == kValueDouble; }

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. Callers widen to 64 bits before
// they compute, because overflow in signed 32-bit arithmetic is undefined.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

size_t Length(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// -1, 0 or 1: UTF-16 units compared unsigned, a prefix lower.
int CompareStrings(const char16_t* a, const char16_t* b) {
    for (size_t i = 0;; ++i) {
        const uint16_t x = static_cast<uint16_t>(a[i]);
        const uint16_t y = static_cast<uint16_t>(b[i]);
        // The difference is tested before the end, so a zero unit on the next line means that both
        // strings ended. "ab" against "abc" compares 0 with 'c' at index 2 and gives -1.
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

} // namespace

int32_t DoubleToInt(double d) {
    // NaN must be caught here: it compares false with both limits below and would reach the cast,
    // which is undefined for it.
    if (!std::isfinite(d)) return kIntegerOfBadDouble;
    const double t = std::trunc(d);
    // The limits apply to the truncated number: 2147483647.9 still gives 2147483647, while
    // 2147483648.0 is out of range.
    if (t < -2147483648.0 || t > 2147483647.0) return kIntegerOfBadDouble;
    return static_cast<int32_t>(t);
}

void SetDouble(ValueRecord* v, double d) {
    v->type = kValueDouble;
    v->real = d;
}
// Stores the pointer without copying, so the string must outlive the record. It may be the
// constant kEmpty, so nobody may write through it or free it on the record's behalf.
void SetString(ValueRecord* v, const char16_t* s) {
    v->type = kValuePointer;
    v->pointer = const_cast<char16_t*>(s);
}

int32_t ValueOtherThanIntegerToInt(const ValueRecord* v) {
    if (IsDouble(v)) return DoubleToInt(v->real);
    return IsString(v) ? 0 : v->integer;
}

// 1 gives 0, 0 gives -1 and -5 gives -6: a number below 1 always yields a negative index.
int32_t IndexFromOne(int32_t n) { return n == std::numeric_limits<int32_t>::min() ? -1 : n - 1; }

double ValueToDouble(const ValueRecord* v) {
    if (IsDouble(v)) return v->real;
    return IsString(v) ? 0.0 : static_cast<double>(v->integer);
}

const char16_t* GetValueString(const ValueRecord* v) {
    return IsString(v) && v->pointer ? static_cast<const char16_t*>(v->pointer) : kEmpty;
}

intptr_t GetValueAsModuleWord(const ValueRecord* v) {
    if (IsString(v)) return reinterpret_cast<intptr_t>(v->pointer);
    if (IsDouble(v)) {
        const float f = static_cast<float>(v->real);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        // The bits pass through an unsigned word, so a negative float is not sign-extended: -1.5
        // gives 0xBFC00000. An integer, returned below, does keep its sign.
        return static_cast<intptr_t>(bits);
    }
    return v->integer;
}

bool CompareValues(const ValueRecord* left, const ValueRecord* right, int32_t code) {
    // Strings are sorted out before numbers, since ValueToDouble counts a string as 0.0 and would
    // make it equal to zero.
    if (IsString(left) || IsString(right)) {
        if (!IsString(left) || !IsString(right)) return false;
        // The three-way result is compared with 0 under the same code: "a" against "b" gives -1,
        // and -1 < 0 holds for kCompareLower.
        return CompareOrdered(CompareStrings(GetValueString(left), GetValueString(right)), 0, code);
    }
    if (IsDouble(left) || IsDouble(right)) return CompareOrdered(ValueToDouble(left), ValueToDouble(right), code);
    return CompareOrdered(left->integer, right->integer, code);
}

bool CompareIntegerWithParameter(uint8_t* conditionItem, int32_t value) {
    const EventItem item{conditionItem, true};
    if (item.parameterCount() == 0) return false;
    const EventParameter p = item.firstParameter();
    const int32_t code = static_cast<int16_t>(LoadLE16(p.data()));
    // The parameter is truncated before the comparison, so a value of 2 equals a parameter of 2.9.
    const int32_t right = ValueToInt(EvaluateParameterValue(p.at));
    return CompareIntegers(value, right, code);
}

void AddValue(ValueRecord* target, const ValueRecord* operand) {
    if (IsString(target) && IsString(operand)) {
        const char16_t* a = GetValueString(target);
        const char16_t* b = GetValueString(operand);
        // Both strings are measured and copied before the target changes, so a value can be added
        // to itself.
        const size_t na = Length(a), nb = Length(b);
        auto* joined = static_cast<char16_t*>(std::malloc((na + nb + 1) * sizeof(char16_t)));
        if (!joined) return SetString(target, kEmpty);
        std::memcpy(joined, a, na * sizeof(char16_t));
        std::memcpy(joined + na, b, nb * sizeof(char16_t));
        joined[na + nb] = 0;
        // A string the pool did not take has no other owner, so it is freed here and the target
        // falls back to the empty string.
        if (!TryRegisterTempString(joined)) {
            std::free(joined);
            return SetString(target, kEmpty);
        }
        SetString(target, joined);
        return;
    }
    AddNumericValue(target, operand);
}

void AddNumericValue(ValueRecord* target, const ValueRecord* operand) {
    if (IsString(target) || IsString(operand)) return;
    if (IsDouble(target) || IsDouble(operand)) return SetDouble(target, ValueToDouble(target) + ValueToDouble(operand));
    SetInteger(target, Wrap(int64_t{target->integer} + operand->integer));
}

void SubtractNumericValue(ValueRecord* target, const ValueRecord* operand) {
    if (IsString(target) || IsString(operand)) return;
    if (IsDouble(target) || IsDouble(operand)) return SetDouble(target, ValueToDouble(target) - ValueToDouble(operand));
    SetInteger(target, Wrap(int64_t{target->integer} - operand->integer));
}

void MultiplyValues(ValueRecord* target, const ValueRecord* operand) {
    if (IsString(target) || IsString(operand)) return;
    if (IsDouble(target) || IsDouble(operand)) return SetDouble(target, ValueToDouble(target) * ValueToDouble(operand));
    // A product of two 32-bit integers fits in 64 bits; 65536 * 65536 then wraps to 0.
    SetInteger(target, Wrap(int64_t{target->integer} * operand->integer));
}

void AddIntegerToValue(ValueRecord* target, int32_t n) {
    if (IsString(target)) return;
    if (IsDouble(target)) return SetDouble(target, target->real + n);
    SetInteger(target, Wrap(int64_t{target->integer} + n));
}

// Turns an integer target into a double even for a whole d: 3 and 2.0 give 5.0. AddIntegerToValue
// keeps the target's type.
void AddDoubleToValue(ValueRecord* target, double d) {
    if (IsString(target)) return;
    SetDouble(target, ValueToDouble(target) + d);
}

void SubtractIntegerFromValue(ValueRecord* target, int32_t n) {
    if (IsString(target)) return;
    if (IsDouble(target)) return SetDouble(target, target->real - n);
    SetInteger(target, Wrap(int64_t{target->integer} - n));
}

void SubtractDoubleFromValue(ValueRecord* target, double d) {
    if (IsString(target)) return;
    SetDouble(target, ValueToDouble(target) - d);
}

void DivideValues(ValueRecord* target, const ValueRecord* divisor) {
    if (IsString(target) || IsString(divisor)) return;
    if (IsDouble(target) || IsDouble(divisor)) {
        const double b = ValueToDouble(divisor);
        return SetDouble(target, b == 0.0 ? 0.0 : ValueToDouble(target) / b);
    }
    const int32_t a = target->integer, b = divisor->integer;
    if (b == 0) return SetInteger(target, 0);
    // The lowest integer divided by -1 does not fit in 32 bits and the plain division would be
    // undefined, so the negation is done in 64 bits and wrapped.
    if (b == -1) return SetInteger(target, Wrap(-int64_t{a}));
    SetInteger(target, a / b);
}

void ModuloValues(ValueRecord* target, const ValueRecord* divisor) {
    if (IsString(target) || IsString(divisor)) return;
    if (IsDouble(target) || IsDouble(divisor)) {
        const double b = ValueToDouble(divisor);
        return SetDouble(target, b == 0.0 ? 0.0 : std::fmod(ValueToDouble(target), b));
    }
    const int32_t a = target->integer, b = divisor->integer;
    if (b == 0 || b == -1) return SetInteger(target, 0);
    // The sign follows the target: -7 by 3 leaves -1.
    SetInteger(target, a % b);
}

void PowerValues(ValueRecord* target, const ValueRecord* operand) {
    SetDouble(target, std::pow(ValueToDouble(target), ValueToDouble(operand)));
}

void BitwiseValues(ValueRecord* target, const ValueRecord* operand, int32_t which) {
    if (IsString(target)) return;
    // Done before the operand is looked at, so 5.7 becomes 5 even when a string operand then ends
    // the call.
    if (IsDouble(target)) SetInteger(target, DoubleToInt(target->real));
    if (IsString(operand)) return;
    const uint32_t a = static_cast<uint32_t>(target->integer);
    const uint32_t b = static_cast<uint32_t>(ValueToInt(operand));
    const uint32_t r = which == 0 ? (a & b) : which == 1 ? (a | b) : (a ^ b);
    SetInteger(target, static_cast<int32_t>(r));
}

} // namespace quillrun

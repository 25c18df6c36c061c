#include "quillrun/events/evaluator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/common_expressions.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/routines.h"
#include "quillrun/events/values.h"

namespace quillrun {

RunHeader* evaluation::evaluatingRunHeader = nullptr;

namespace {

constexpr int32_t kTempStringGrowth = 64;
constexpr int32_t kLastLevel = kExpressionLevels - 1;
const char16_t kEmpty[] = u"";

ValueRecord* Values(RunHeader* rh) { return rh->eventRecords; }

using evaluation::evaluatingRunHeader;

// Makes the run header the evaluating one until the scope ends.
class Evaluating {
public:
    explicit Evaluating(RunHeader* rh) : previous_(evaluatingRunHeader) { evaluatingRunHeader = rh; }
    ~Evaluating() { evaluatingRunHeader = previous_; }
    Evaluating(const Evaluating&) = delete;
    Evaluating& operator=(const Evaluating&) = delete;

private:
    RunHeader* previous_;
};

size_t TokenSize(const uint8_t* token) { return LoadLE16(token + 4); }

// The operators by number / 2, on the value records of a level (the left
// operand, which receives the result) and the level above.
using ValueOperator = void (*)(ValueRecord* left, const ValueRecord* right);
void And(ValueRecord* a, const ValueRecord* b) { BitwiseValues(a, b, 0); }
void Or(ValueRecord* a, const ValueRecord* b) { BitwiseValues(a, b, 1); }
void Xor(ValueRecord* a, const ValueRecord* b) { BitwiseValues(a, b, 2); }
constexpr ValueOperator kOperators[10] = {nullptr,      AddValue,     SubtractNumericValue, MultiplyValues, DivideValues,
                                          ModuloValues, PowerValues, And,                  Or,             Xor};

// Applies the operator pending at a level to its value record (the left
// operand, which receives the result) and the one above. Two numbers are
// worked here as the value routines work them (integers wrap; division and
// remainder by 0 give 0; a double on either side makes a double, but for the
// bitwise operators, which truncate it); a string goes to the value routines.
inline __attribute__((always_inline)) void Reduce(uint32_t pending, ValueRecord* left) {
    const uint32_t number = pending >> 16;
    const ValueRecord* right = left + 1;
    if (left->type == kValueInteger && right->type == kValueInteger) {
        const uint32_t a = static_cast<uint32_t>(left->integer), b = static_cast<uint32_t>(right->integer);
        switch (number) {
        case 2: return void(left->integer = static_cast<int32_t>(a + b));
        case 4: return void(left->integer = static_cast<int32_t>(a - b));
        case 6: return void(left->integer = static_cast<int32_t>(a * b));
        case 8:
            // By 0 the quotient is 0; by -1 the lowest integer is itself.
            if (b == 0) return void(left->integer = 0);
            if (b == 0xFFFFFFFFu) return void(left->integer = static_cast<int32_t>(0u - a));
            return void(left->integer = left->integer / right->integer);
        case 10:
            // The remainder has the sign of the left operand; by 0 or -1 it is 0.
            return void(left->integer = b == 0 || b == 0xFFFFFFFFu ? 0 : left->integer % right->integer);
        case 12:
            left->type = kValueDouble;
            return void(left->real = std::pow(static_cast<double>(left->integer), static_cast<double>(right->integer)));
        case 14: return void(left->integer = static_cast<int32_t>(a & b));
        case 16: return void(left->integer = static_cast<int32_t>(a | b));
        case 18: return void(left->integer = static_cast<int32_t>(a ^ b));
        default: break;
        }
    } else if (left->type != kValuePointer && right->type != kValuePointer) {
        const bool leftDouble = left->type == kValueDouble, rightDouble = right->type == kValueDouble;
        if (number <= 12) {
            const double a = leftDouble ? left->real : left->integer;
            const double b = rightDouble ? right->real : right->integer;
            left->type = kValueDouble;
            switch (number) {
            case 2: return void(left->real = a + b);
            case 4: return void(left->real = a - b);
            case 6: return void(left->real = a * b);
            case 8: return void(left->real = b == 0.0 ? 0.0 : a / b);
            case 10: return void(left->real = b == 0.0 ? 0.0 : std::fmod(a, b));
            default: return void(left->real = std::pow(a, b));
            }
        }
        const uint32_t a = static_cast<uint32_t>(leftDouble ? DoubleToInt(left->real) : left->integer);
        const uint32_t b = static_cast<uint32_t>(rightDouble ? DoubleToInt(right->real) : right->integer);
        const uint32_t r = number == 14 ? (a & b) : number == 16 ? (a | b) : (a ^ b);
        left->type = kValueInteger;
        left->real = 0;
        return void(left->integer = static_cast<int32_t>(r));
    }
    if (number / 2 < 10 && kOperators[number / 2]) kOperators[number / 2](left, right);
}

// What one evaluation reads over and over, fetched once: the run header, its
// value and operator stacks, the system type's expression cells (constants
// whose cells hold the engine's own routines are read in place). The level
// and the token pointer live in locals while the evaluator works, and are
// written to the run header only around a call into an operand routine.
struct Context {
    RunHeader* rh;
    ValueRecord* values;
    uint32_t* operators;
    const ExpressionRoutine* cells;
    int32_t cellCount;
    bool ownIntegers, ownDoubles;
};

Context ContextOf(RunHeader* rh) {
    Context c{rh, rh->eventRecords, rh->operatorStack, nullptr, 0, false, false};
    c.cells = SystemExpressionCells(&c.cellCount);
    c.ownIntegers = c.cellCount > 0 && c.cells[0] == ExpIntConstant;
    c.ownDoubles = c.cellCount > 23 && c.cells[23] == ExpDoubleConstant;
    return c;
}

constexpr uint32_t kIntegerHead = 0xFFFFu;                  // type -1, number 0
constexpr uint32_t kDoubleHead = 23u << 16 | 0xFFFFu;       // type -1, number 23
constexpr uint32_t kMinusHead = uint32_t{kTokenMinus} << 16;
constexpr uint32_t kGroupHead = uint32_t{kTokenOpenGroup} << 16;

const uint8_t* Evaluate(Context& c, const uint8_t* at, int32_t entry, ValueRecord** result);

const uint8_t* OperandAt(Context& c, const uint8_t* at, int32_t level);

// The operand after a chain of minus signs, negated once per sign.
__attribute__((noinline)) const uint8_t* SignedOperand(Context& c, const uint8_t* at, int32_t level) {
    uint32_t signs = 0;
    do {
        ++signs;
        at += TokenSize(at);
    } while (LoadLE32(at) == kMinusHead);
    at = OperandAt(c, at, level);
    ValueRecord* v = &c.values[level];
    if (signs & 1) {
        if (v->type == kValueInteger)
            v->integer = static_cast<int32_t>(0u - static_cast<uint32_t>(v->integer));
        else if (v->type == kValueDouble)
            v->real = -v->real;
    }
    return at;
}

// The value of a group, up to its closing token.
__attribute__((noinline)) const uint8_t* GroupOperand(Context& c, const uint8_t* at, int32_t level) {
    ValueRecord* inner = nullptr;
    at = Evaluate(c, at + TokenSize(at), level, &inner);
    CopyValue(&c.values[level], inner);
    return at;
}

// The routine of an operand called (none: the integer 0, its arguments
// passed over), with the token and level in the run header for it.
__attribute__((noinline)) const uint8_t* RoutineOperand(Context& c, const uint8_t* at, int32_t level, ExpressionRoutine r) {
    RunHeader* rh = c.rh;
    rh->expressionToken = const_cast<uint8_t*>(at);
    rh->expressionLevel = level;
    if (r) {
        r();
    } else {
        SetInteger(&c.values[level], 0);
        SkipOperandArguments();
    }
    // A routine may have evaluated expressions of its own.
    c.values = rh->eventRecords;
    c.operators = rh->operatorStack;
    rh->expressionLevel = level;
    return rh->expressionToken;
}

// The operand at `at`, written to the value record of `level`; answers its
// last token (the operand's own, or the last of what its routine read). The
// common operands (constants, an object's position) are worked in line.
inline __attribute__((always_inline)) const uint8_t* EvaluateOperand(Context& c, const uint8_t* at, int32_t level) {
    const uint32_t head = LoadLE32(at);
    ValueRecord* v = &c.values[level];
    if (head == kIntegerHead && c.ownIntegers) {
        SetInteger(v, static_cast<int32_t>(LoadLE32(at + kTokenHeadSize)));
        return at;
    }
    if (head == kDoubleHead && c.ownDoubles) {
        const uint64_t bits = LoadLE32(at + kTokenHeadSize) | uint64_t{LoadLE32(at + kTokenHeadSize + 4)} << 32;
        v->type = kValueDouble;
        std::memcpy(&v->real, &bits, sizeof bits);
        return at;
    }
    if (head == kGroupHead) return GroupOperand(c, at, level);
    if (head == kMinusHead) return SignedOperand(c, at, level);
    const int16_t type = static_cast<int16_t>(head & 0xFFFF), number = static_cast<int16_t>(head >> 16);
    const ExpressionRoutine r = type == -1 ? (number >= 0 && number < c.cellCount ? c.cells[number] : nullptr)
                                           : ObjectExpressionRoutine(type, number);
    // The position of an object, read here: these routines read no argument
    // and evaluate nothing, so their call and the run header's token and
    // level around it are left out (what their cells hold decides, as for a
    // call).
    if (r == ExpX || r == ExpY) {
        const ObjectRecord* o = GetExpressionObject(at);
        SetInteger(v, o ? (r == ExpX ? o->header.x : o->header.y) : 0);
        return at;
    }
    return RoutineOperand(c, at, level, r);
}

const uint8_t* OperandAt(Context& c, const uint8_t* at, int32_t level) { return EvaluateOperand(c, at, level); }

ValueRecord* Overflow(RunHeader* rh, int32_t entry) {
    rh->expressionLevel = entry;
    SetInteger(&rh->overflowValue, 0);
    return &rh->overflowValue;
}

} // namespace

void SkipOperandArguments() {
    RunHeader* rh = EvaluatingRunHeader();
    uint8_t* token = rh->expressionToken;
    const uint8_t* after = token + TokenSize(token);
    if (!BeginsArguments(after)) return;
    rh->expressionToken = const_cast<uint8_t*>(ArgumentListClose(after));
}

namespace {

// The expression at `at`, one level above `entry`: its value in *result (the
// value record of entry + 1, or the overflow value); answers the token that
// ended it. The run header's level is entry again on return.
const uint8_t* Evaluate(Context& c, const uint8_t* at, int32_t entry, ValueRecord** result) {
    if (entry < 0 || entry >= kLastLevel) {
        *result = Overflow(c.rh, entry);
        return ExpressionEnd(at);
    }
    c.operators[entry] = 0;
    int32_t level = entry + 1;
    // The groups opened in this loop, innermost last: the level that receives
    // each one's value. A group is worked here as a nested evaluation would
    // work it (its own bottom operator 0 at that level, its expression one
    // level above, its value copied down at the token that ends it), without
    // the call.
    uint8_t groups[kExpressionLevels];
    int32_t depth = 0;
    for (bool operandDue = true;;) {
        if (operandDue) {
            operandDue = false;
            while (LoadLE32(at) == kGroupHead && level < kLastLevel) {
                groups[depth++] = static_cast<uint8_t>(level);
                c.operators[level] = 0;
                at += TokenSize(at);
                ++level;
            }
            at = EvaluateOperand(c, at, level);
            at += TokenSize(at);
        }
        const uint32_t head = LoadLE32(at);
        if (IsOperatorHead(head)) {
            if (head > c.operators[level - 1]) {
                if (level >= kLastLevel) {
                    if (depth == 0) {
                        *result = Overflow(c.rh, entry);
                        return ExpressionTailEnd(at);
                    }
                    // The innermost group's value is the overflow value;
                    // the expression around it goes on after its tail.
                    level = groups[--depth];
                    CopyValue(&c.values[level], Overflow(c.rh, level));
                    at = ExpressionTailEnd(at);
                    at += TokenSize(at);
                    continue;
                }
                c.operators[level] = head;
                at += TokenSize(at);
                ++level;
                operandDue = true;
            } else {
                --level;
                Reduce(c.operators[level], &c.values[level]);
            }
            continue;
        }
        // An argument list that the operand's routine did not read (a
        // constant's, or a routine's that takes none): passed over, and the
        // expression goes on after it.
        if (BeginsArguments(at)) {
            const uint8_t* after = ArgumentListEnd(at);
            if (after > at) {
                at = after;
                continue;
            }
        }
        if (depth > 0) {
            // The token that ends the innermost group's expression.
            const int32_t group = groups[--depth];
            for (--level; level > group; --level) Reduce(c.operators[level], &c.values[level]);
            c.rh->expressionLevel = group;
            CopyValue(&c.values[group], &c.values[group + 1]);
            at += TokenSize(at);
            continue;
        }
        for (--level; level > entry; --level) Reduce(c.operators[level], &c.values[level]);
        c.rh->expressionLevel = entry;
        *result = &c.values[entry + 1];
        return at;
    }
}

// The expression at the run header's token pointer, one level above its
// current level; the token pointer left on the token that ended it.
ValueRecord* EvaluateAtTokenPointer(RunHeader* rh) {
    Context c = ContextOf(rh);
    ValueRecord* result = nullptr;
    rh->expressionToken = const_cast<uint8_t*>(Evaluate(c, rh->expressionToken, rh->expressionLevel, &result));
    return result;
}

} // namespace

ValueRecord* EvaluateExpression() {
    RunHeader* rh = EngineRunHeader();
    const Evaluating scope(rh);
    return EvaluateAtTokenPointer(rh);
}

ValueRecord* EvaluateParameterValue(uint8_t* parameter) {
    RunHeader* rh = EngineRunHeader();
    rh->expressionToken = parameter + kParameterHeadSize + 2;
    const Evaluating scope(rh);
    return EvaluateAtTokenPointer(rh);
}

const char16_t* EvaluateParameterString(uint8_t* parameter) {
    const ValueRecord* v = EvaluateParameterValue(parameter);
    return v->type == kValuePointer && v->pointer ? static_cast<const char16_t*>(v->pointer) : kEmpty;
}

void NegateOperand() {
    RunHeader* rh = EvaluatingRunHeader();
    Context c = ContextOf(rh);
    const int32_t level = rh->expressionLevel;
    rh->expressionToken = const_cast<uint8_t*>(OperandAt(c, rh->expressionToken, level));
}

void EvaluateParenthesis() {
    RunHeader* rh = EvaluatingRunHeader();
    rh->expressionToken += TokenSize(rh->expressionToken);
    const int32_t level = rh->expressionLevel;
    ValueRecord* result = EvaluateExpression();
    CopyValue(&Values(rh)[level], result);
}

void OperatorAdd() { AddValue(CurrentValue(), CurrentValue() + 1); }
void OperatorSubtract() { SubtractNumericValue(CurrentValue(), CurrentValue() + 1); }
void OperatorMultiply() { MultiplyValues(CurrentValue(), CurrentValue() + 1); }
void OperatorDivide() { DivideValues(CurrentValue(), CurrentValue() + 1); }
void OperatorModulo() { ModuloValues(CurrentValue(), CurrentValue() + 1); }
void OperatorPower() { PowerValues(CurrentValue(), CurrentValue() + 1); }
void OperatorAnd() { BitwiseValues(CurrentValue(), CurrentValue() + 1, 0); }
void OperatorOr() { BitwiseValues(CurrentValue(), CurrentValue() + 1, 1); }
void OperatorXor() { BitwiseValues(CurrentValue(), CurrentValue() + 1, 2); }

// --- temporary strings ---

bool TryRegisterTempString(void* block) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !block) return false;
    if (rh->tempStringCount == rh->tempStringCapacity) {
        const int32_t capacity = rh->tempStringCapacity + kTempStringGrowth;
        void* grown = std::realloc(rh->tempStrings, sizeof(void*) * static_cast<size_t>(capacity));
        if (!grown) return false;
        rh->tempStrings = static_cast<void**>(grown);
        rh->tempStringCapacity = capacity;
    }
    rh->tempStrings[rh->tempStringCount++] = block;
    return true;
}

void* RegisterTempString(void* block) {
    TryRegisterTempString(block);
    return block;
}

void FreeTempStrings() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    for (int32_t i = 0; i < rh->tempStringCount; ++i) std::free(rh->tempStrings[i]);
    rh->tempStringCount = 0;
}

void ReleaseTempStrings(RunHeader* rh) {
    if (!rh) return;
    for (int32_t i = 0; i < rh->tempStringCount; ++i) std::free(rh->tempStrings[i]);
    std::free(rh->tempStrings);
    rh->tempStrings = nullptr;
    rh->tempStringCount = rh->tempStringCapacity = 0;
}

} // namespace quillrun

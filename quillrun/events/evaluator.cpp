#include "quillrun/events/evaluator.h"

#include <cstdlib>
#include <cstring>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/routines.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr int32_t kTempStringGrowth = 64;
constexpr int32_t kLastLevel = kExpressionLevels - 1;
const char16_t kEmpty[] = u"";

ValueRecord* Values(RunHeader* rh) { return rh->eventRecords; }

// The run header whose expression is being evaluated (null between
// evaluations): the operand routines' value record and token are its own.
RunHeader* evaluating = nullptr;

RunHeader* EvaluatingRunHeader() { return evaluating ? evaluating : CurrentRunHeader(); }

// Makes the run header the evaluating one until the scope ends.
class Evaluating {
public:
    explicit Evaluating(RunHeader* rh) : previous_(evaluating) { evaluating = rh; }
    ~Evaluating() { evaluating = previous_; }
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

// Applies the operator pending at the current level. Sums, differences,
// products and quotients of two numbers, and the remainders and bitwise
// operators of two integers, are made here as the value routines make them
// (integers wrap; by 0 the result is 0); everything else goes to the value
// routines.
void Reduce(RunHeader* rh) {
    const uint32_t number = rh->operatorStack[rh->expressionLevel] >> 16;
    ValueRecord* left = &rh->eventRecords[rh->expressionLevel];
    const ValueRecord* right = left + 1;
    if (left->type == kValueInteger && right->type == kValueInteger) {
        const uint32_t a = static_cast<uint32_t>(left->integer), b = static_cast<uint32_t>(right->integer);
        switch (number) {
        case 2: return void(left->integer = static_cast<int32_t>(a + b));
        case 4: return void(left->integer = static_cast<int32_t>(a - b));
        case 6: return void(left->integer = static_cast<int32_t>(a * b));
        case 10:
            // The remainder has the sign of the left operand; by 0 or -1 it is 0.
            return void(left->integer = b == 0 || b == 0xFFFFFFFFu ? 0 : left->integer % right->integer);
        case 14: return void(left->integer = static_cast<int32_t>(a & b));
        case 16: return void(left->integer = static_cast<int32_t>(a | b));
        case 18: return void(left->integer = static_cast<int32_t>(a ^ b));
        default: break;
        }
    } else if (number <= 8 && left->type != kValuePointer && right->type != kValuePointer) {
        const double a = left->type == kValueDouble ? left->real : left->integer;
        const double b = right->type == kValueDouble ? right->real : right->integer;
        left->type = kValueDouble;
        if (number == 2) return void(left->real = a + b);
        if (number == 4) return void(left->real = a - b);
        if (number == 6) return void(left->real = a * b);
        return void(left->real = b == 0.0 ? 0.0 : a / b);
    }
    if (number / 2 < 10 && kOperators[number / 2]) kOperators[number / 2](left, right);
}

// Calls the operand routine of the current token (the level raised for it).
// The evaluator's own tokens (type 0: the minus and the group) are its own
// routines; the others go through the dispatch.
// The system type's expression cells (fetched once per evaluation).
struct SystemCells {
    const ExpressionRoutine* cells;
    int32_t count;
};

void Negate(RunHeader* rh, const SystemCells& system);
void Group(RunHeader* rh, const SystemCells& system);

void Operand(RunHeader* rh, const SystemCells& system) {
    const uint32_t head = LoadLE32(rh->expressionToken);
    if (head == (uint32_t{kTokenMinus} << 16)) return Negate(rh, system);
    if (head == (uint32_t{kTokenOpenGroup} << 16)) return Group(rh, system);
    const int16_t type = static_cast<int16_t>(head & 0xFFFF), number = static_cast<int16_t>(head >> 16);
    ExpressionRoutine r = type == -1 ? (number >= 0 && number < system.count ? system.cells[number] : nullptr)
                                     : ExpressionRoutineOf(type, number);
    if (r) {
        // The constants' own routines, made here.
        ValueRecord* v = &rh->eventRecords[rh->expressionLevel];
        const uint8_t* data = rh->expressionToken + kTokenHeadSize;
        if (r == ExpIntConstant) {
            v->type = kValueInteger;
            v->real = 0;
            v->integer = static_cast<int32_t>(LoadLE32(data));
            return;
        }
        if (r == ExpDoubleConstant) {
            const uint64_t bits = LoadLE32(data) | uint64_t{LoadLE32(data + 4)} << 32;
            v->type = kValueDouble;
            std::memcpy(&v->real, &bits, sizeof bits);
            return;
        }
        return r();
    }
    SetInteger(&rh->eventRecords[rh->expressionLevel], 0);
    SkipOperandArguments();
}

ValueRecord* Overflow(RunHeader* rh, int32_t entry) {
    rh->expressionLevel = entry;
    SetInteger(&rh->overflowValue, 0);
    return &rh->overflowValue;
}

} // namespace

ValueRecord* CurrentValue() {
    RunHeader* rh = EvaluatingRunHeader();
    return &Values(rh)[rh->expressionLevel];
}

uint8_t* CurrentToken() { return EvaluatingRunHeader()->expressionToken; }

void SkipOperandArguments() {
    RunHeader* rh = EvaluatingRunHeader();
    uint8_t* token = rh->expressionToken;
    const uint8_t* after = token + TokenSize(token);
    if (!BeginsArguments(after)) return;
    // The list's expressions, each ended by a separator or the closing token.
    const uint8_t* at = after;
    for (;;) {
        at = ExpressionEnd(at);
        if (LoadLE16(at) == 0 && static_cast<int16_t>(LoadLE16(at + 2)) == kTokenSeparator) {
            at += kSeparatorTokenSize;
            continue;
        }
        break;
    }
    rh->expressionToken = const_cast<uint8_t*>(at);
}

namespace {

// The expression at the token pointer, one level above the current one.
ValueRecord* Evaluate(RunHeader* rh, const SystemCells& system) {
    const int32_t entry = rh->expressionLevel;
    if (entry < 0 || entry >= kLastLevel) {
        rh->expressionToken = const_cast<uint8_t*>(ExpressionEnd(rh->expressionToken));
        return Overflow(rh, entry);
    }
    rh->operatorStack[entry] = 0;
    rh->expressionLevel = entry + 1;
    Operand(rh, system);
    rh->expressionToken += TokenSize(rh->expressionToken);
    for (;;) {
        const uint32_t head = LoadLE32(rh->expressionToken);
        if (IsOperatorHead(head)) {
            if (head > rh->operatorStack[rh->expressionLevel - 1]) {
                if (rh->expressionLevel >= kLastLevel) {
                    rh->expressionToken = const_cast<uint8_t*>(ExpressionTailEnd(rh->expressionToken));
                    return Overflow(rh, entry);
                }
                rh->operatorStack[rh->expressionLevel] = head;
                rh->expressionToken += TokenSize(rh->expressionToken);
                rh->expressionLevel += 1;
                Operand(rh, system);
                rh->expressionToken += TokenSize(rh->expressionToken);
            } else {
                rh->expressionLevel -= 1;
                Reduce(rh);
            }
            continue;
        }
        rh->expressionLevel -= 1;
        while (rh->expressionLevel > entry) {
            Reduce(rh);
            rh->expressionLevel -= 1;
        }
        return &Values(rh)[entry + 1];
    }
}

void Negate(RunHeader* rh, const SystemCells& system) {
    rh->expressionToken += TokenSize(rh->expressionToken);
    Operand(rh, system);
    ValueRecord* v = &Values(rh)[rh->expressionLevel];
    if (v->type == kValueInteger)
        v->integer = static_cast<int32_t>(0u - static_cast<uint32_t>(v->integer));
    else if (v->type == kValueDouble)
        v->real = -v->real;
}

void Group(RunHeader* rh, const SystemCells& system) {
    rh->expressionToken += TokenSize(rh->expressionToken);
    const int32_t level = rh->expressionLevel;
    ValueRecord* result = Evaluate(rh, system);
    CopyValue(&Values(rh)[level], result);
}

SystemCells CellsOfSystem() {
    SystemCells system{};
    system.cells = SystemExpressionCells(&system.count);
    return system;
}

} // namespace

ValueRecord* EvaluateExpression() {
    RunHeader* rh = CurrentRunHeader();
    const Evaluating scope(rh);
    return Evaluate(rh, CellsOfSystem());
}

ValueRecord* EvaluateParameterValue(uint8_t* parameter) {
    RunHeader* rh = CurrentRunHeader();
    rh->expressionToken = parameter + kParameterHeadSize + 2;
    return EvaluateExpression();
}

const char16_t* EvaluateParameterString(uint8_t* parameter) {
    const ValueRecord* v = EvaluateParameterValue(parameter);
    return v->type == kValuePointer && v->pointer ? static_cast<const char16_t*>(v->pointer) : kEmpty;
}

void NegateOperand() { Negate(EvaluatingRunHeader(), CellsOfSystem()); }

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

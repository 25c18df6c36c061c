#include "quillrun/events/evaluator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/common_expressions.h"
#include "quillrun/events/decoded_forms.h"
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
        // Any routine but the in-line ones may write the program or the cells.
        const UntrustedCall call;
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

// --- parameter expressions decoded once (decoded_forms.h) ---

using namespace forms;

thread_local FormTable* formTable = nullptr;
thread_local std::unique_ptr<FormTable> formStore;

// The slot of the tokens at `key`.
size_t FormSlot(const uint8_t* key) {
    const uint64_t k = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(k >> 53);
}
static_assert(kFormSlots == size_t{1} << 11);


// The steps with each operator on two constants worked once (into a
// constant) and each operator on a constant taking it in its own step: the
// same values, in fewer steps. Positions stay where they are, in order (their
// reads move the action iterations). Answers the new count.
size_t FoldConstants(FormStep* steps, size_t count) {
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
        FormStep s = steps[i];
        if (s.kind == kStepOperator && out >= 2 && steps[out - 1].kind == kStepConstant &&
            steps[out - 2].kind == kStepConstant) {
            steps[out - 2].value = IntegerOperator(s.number, steps[out - 2].value, steps[out - 1].value);
            --out;
            continue;
        }
        if (s.kind == kStepOperator && out >= 2 && steps[out - 1].kind == kStepConstant) {
            s = {kStepOperatorConstant, s.number, 0, steps[out - 1].value};
            --out;
        }
        steps[out++] = s;
    }
    return out;
}

// Decodes the expression at `key` into `slot` and `form`; false when it holds
// anything but what the steps work. Operators are reduced as the evaluator
// reduces them: one of a higher number waits above, one of the same or a lower
// number first applies those waiting (within the innermost group).
bool Decode(const Context& c, const uint8_t* key, FormKey* slot, Form* form) {
    const uint8_t* at = key;
    const uint8_t* const limit = key + kFormBytes;
    uint8_t pending[kFormSteps];    // operator numbers waiting; 0 opens a group
    size_t waiting = 0, steps = 0, positions = 0;
    int32_t level = 1, highest = 1, open = 0;
    auto push = [&](FormStep s) {
        if (steps == kFormSteps) return false;
        form->steps[steps++] = s;
        return true;
    };
    form->constants = false;
    for (;;) {
        // Operand position: groups opened, then one operand.
        for (;;) {
            if (at + kTokenHeadSize > limit) return false;
            const uint32_t head = LoadLE32(at);
            if (head != kGroupHead) break;
            if (waiting == kFormSteps) return false;
            pending[waiting++] = 0;
            ++open;
            ++level;
            at += TokenSize(at);
        }
        highest = level > highest ? level : highest;
        const uint32_t head = LoadLE32(at);
        const size_t size = TokenSize(at);
        if (size < kTokenHeadSize || at + size + kEndWordSize > limit) return false;
        const int16_t type = static_cast<int16_t>(head & 0xFFFF), number = static_cast<int16_t>(head >> 16);
        if (head == kIntegerHead) {
            if (!c.ownIntegers || size < kTokenHeadSize + 4) return false;
            form->constants = true;
            if (!push({kStepConstant, 0, 0, static_cast<int32_t>(LoadLE32(at + kTokenHeadSize))})) return false;
        } else {
            if (type == 0 || type == -1 || size < kTokenHeadSize + 4) return false;
            const ExpressionRoutine r = ObjectExpressionRoutine(type, number);
            if (r != ExpX && r != ExpY) return false;
            // The position's list goes into the step: the form is used only
            // while the bytes are the copy's.
            const int32_t list = static_cast<int16_t>(LoadLE16(at + kTokenHeadSize + 2));
            if (!push({r == ExpX ? kStepX : kStepY, 0, static_cast<uint16_t>(at - key), list})) return false;
            ++positions;
        }
        at += size;
        if (BeginsArguments(at)) return false;
        // Operator position: an operator, a group's closing token or the end.
        for (;;) {
            if (at + kEndWordSize > limit) return false;
            const uint32_t next = LoadLE32(at);
            if (next == 0) {
                // Numbers alone: the evaluator works them as fast.
                if (open != 0 || positions == 0) return false;
                while (waiting > 0) {
                    if (!push({kStepOperator, pending[--waiting], 0, 0})) return false;
                }
                steps = FoldConstants(form->steps, steps);
                slot->stepCount = static_cast<uint8_t>(steps);
                form->positionCount = 0;
                for (size_t i = 0; i < steps; ++i) {
                    FormStep& step = form->steps[i];
                    if (step.kind == kStepX || step.kind == kStepY)
                        form->positionSteps[form->positionCount++] = static_cast<uint8_t>(i);
                    else if (step.kind == kStepOperator || step.kind == kStepOperatorConstant)
                        step.kind = static_cast<uint8_t>(step.kind + step.number / 2);
                }
                slot->levels = static_cast<uint8_t>(highest);
                slot->length = static_cast<uint16_t>(at + kEndWordSize - key);
                std::memcpy(form->bytes, key, slot->length);
                return true;
            }
            if (at + kTokenHeadSize > limit) return false;
            if (next == uint32_t{kTokenClose} << 16) {
                if (open == 0) return false;
                while (pending[waiting - 1] != 0) {
                    if (!push({kStepOperator, pending[--waiting], 0, 0})) return false;
                    --level;
                }
                --waiting;
                --open;
                --level;
                at += TokenSize(at);
                continue;
            }
            if (!IsOperatorHead(next) || next >> 16 == static_cast<uint32_t>(kOperatorPower)) return false;
            const uint8_t op = static_cast<uint8_t>(next >> 16);
            while (waiting > 0 && pending[waiting - 1] >= op) {
                if (!push({kStepOperator, pending[--waiting], 0, 0})) return false;
                --level;
            }
            if (waiting == kFormSteps) return false;
            pending[waiting++] = op;
            ++level;
            at += TokenSize(at);
            break;
        }
    }
}

// Whether the tokens are still the bytes the form was decoded from: word by
// word in line (a call to memcmp cost a tenth of an evaluation).
// The bytes past the last whole word are compared as the word that ends
// with them (it overlaps words already compared), not byte by byte.
inline bool SameBytes(const uint8_t* kept, const uint8_t* now, size_t length) {
    uint64_t differ = 0;
    if (length < 8) {
        for (size_t i = 0; i < length; ++i) differ |= uint64_t{kept[i]} ^ now[i];
        return differ == 0;
    }
    uint64_t a, b;
    for (size_t i = 0; i + 8 <= length; i += 8) {
        std::memcpy(&a, kept + i, 8);
        std::memcpy(&b, now + i, 8);
        differ |= a ^ b;
    }
    std::memcpy(&a, kept + length - 8, 8);
    std::memcpy(&b, now + length - 8, 8);
    return (differ | (a ^ b)) == 0;
}


// Whether the constants' cell and each position's cell still hold the
// engine's own routines, which the steps work in line.
bool CellsHold(const uint8_t* key, const Form& form) {
    if (form.constants) {
        int32_t cellCount = 0;
        const ExpressionRoutine* cells = SystemExpressionCells(&cellCount);
        if (cellCount <= 0 || cells[0] != ExpIntConstant) return false;
    }
    for (size_t p = 0; p < form.positionCount; ++p) {
        const FormStep& s = form.steps[form.positionSteps[p]];
        const uint32_t head = LoadLE32(key + s.offset);
        const ExpressionRoutine r =
            ObjectExpressionRoutine(static_cast<int16_t>(head & 0xFFFF), static_cast<int16_t>(head >> 16));
        if (r != (s.kind == kStepX ? ExpX : ExpY)) return false;
    }
    return true;
}

// The value of the parameter's tokens through their decoded form, in the
// value record one level above the run header's; null when the evaluator is
// to work them.
// The form table, made at the first evaluation; false when it cannot be.
[[gnu::noinline]] bool MakeFormTable() {
    formStore.reset(new (std::nothrow) FormTable);
    formTable = formStore.get();
    return formTable != nullptr;
}

// Whether the form in the slot may be worked for the tokens at `key`: the
// bytes compared with the form's copy (decoded again when they differ or the
// slot held other tokens) and the cells checked; the slot then marked checked
// in `generation`. Out of line, so that the path of a form already checked in
// this generation saves and restores few registers.
[[gnu::noinline]] bool CheckForm(RunHeader* rh, const uint8_t* key, FormKey* slot, Form* form, uint64_t generation) {
    if (slot->key == key) {
        if (slot->length == 0) return false;
        if (!SameBytes(form->bytes, key, slot->length)) slot->key = nullptr;
    }
    if (slot->key != key) {
        const Context c = ContextOf(rh);
        slot->key = key;
        slot->checked = 0;
        if (!Decode(c, key, slot, form)) {
            slot->length = 0;
            return false;
        }
    }
    if (!CellsHold(key, *form)) return false;
    slot->checked = generation;
    return true;
}


// The value of the parameter's tokens through their decoded form, in the
// value record one level above the run header's; null when the evaluator is
// to work them.
ValueRecord* EvaluateForm(RunHeader* rh, const uint8_t* key) {
    if (!formTable && !MakeFormTable()) return nullptr;
    const size_t index = FormSlot(key);
    FormKey* slot = &formTable->keys[index];
    Form* form = &formTable->forms[index];
    // Checked already in this generation: nothing has written the program or
    // the cells since.
    const uint64_t generation = program_writes::generation;
    if ((slot->key != key || generation == 0 || slot->checked != generation) &&
        !CheckForm(rh, key, slot, form, generation))
        return nullptr;
    const int32_t entry = rh->expressionLevel;
    if (entry < 0 || entry + slot->levels >= kLastLevel) return nullptr;
    return RunSteps(rh, key, slot, form, entry, nullptr, -1);
}

} // namespace

namespace {

// The evaluator's walk of the tokens at the run header's token pointer, out
// of line: the decoded forms' path stays short.
[[gnu::noinline]] ValueRecord* EvaluateTokens(RunHeader* rh) {
    const Evaluating scope(rh);
    return EvaluateAtTokenPointer(rh);
}

} // namespace

ValueRecord* EvaluateExpression() {
    RunHeader* rh = EngineRunHeader();
    const Evaluating scope(rh);
    return EvaluateAtTokenPointer(rh);
}

ValueRecord* EvaluateParameterValue(uint8_t* parameter) {
    RunHeader* rh = EngineRunHeader();
    uint8_t* tokens = parameter + kParameterHeadSize + 2;
    rh->expressionToken = tokens;
    // The steps of a form call no operand routine: the run header is made the
    // evaluating one for the evaluator alone.
    if (ValueRecord* v = EvaluateForm(rh, tokens)) return v;
    return EvaluateTokens(rh);
}

bool HoldDecodedForm(uint8_t* parameter, HeldForm* held) {
    RunHeader* rh = EngineRunHeader();
    const uint8_t* key = parameter + kParameterHeadSize + 2;
    const uint64_t generation = program_writes::generation;
    if (!rh || generation == 0 || (!formTable && !MakeFormTable())) return false;
    const size_t index = FormSlot(key);
    FormKey* slot = &formTable->keys[index];
    if ((slot->key != key || slot->checked != generation) && !CheckForm(rh, key, slot, &formTable->forms[index], generation))
        return false;
    held->key = key;
    held->slot = slot;
    held->form = &formTable->forms[index];
    return true;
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

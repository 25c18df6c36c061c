// The decoded forms of parameter expressions (the evaluator's table of them)
// and their steps, in line for the loops that run one held form pass after
// pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace forms {

// --- parameter expressions decoded once ---
//
// An expression of integer constants, objects' positions (read in line, as
// the evaluator reads them), groups and the integer operators but the power
// is decoded, the first time a parameter is evaluated, into postfix steps in
// the order the evaluator works them (its operands in token order, each
// operator applied where the evaluator reduces it), and later evaluations run
// the steps. A form is kept per thread in a table by the tokens' address with
// a copy of their bytes, and used only while the bytes are the same and the
// cells of the constants and of each position still hold the engine's own
// routines; anything else goes to the evaluator. An expression that cannot be
// decoded is noted so (by its address alone: the evaluator is always right).

constexpr size_t kFormBytes = 96;
constexpr size_t kFormSteps = 16;
constexpr size_t kFormSlots = 2048;

// A constant; a position; an operator on the two values on top of the
// stack; an operator on the value on top and the step's constant. The last
// two are made, once decoded, one kind for each operator (kStepOperator or
// kStepOperatorConstant + the operator's number / 2), so that a step is
// worked by one choice.
enum : uint8_t { kStepConstant, kStepX, kStepY, kStepOperator, kStepOperatorConstant = kStepOperator + 10 };

struct FormStep {
    uint8_t kind;
    uint8_t number;     // an operator's number
    uint16_t offset;    // a position's token, from the first token
    int32_t value;      // a constant's value (the form is used only while the bytes are the same)
};

// What a lookup reads, kept apart from the steps so that the table of keys
// stays small.
struct FormKey {
    const uint8_t* key = nullptr;   // the first token; null: an empty slot
    // The generation of the program's writes (program_writes.h) in which the
    // bytes and cells were last found as decoded; 0: none.
    uint64_t checked = 0;
    uint16_t length = 0;            // the bytes to the end word, inclusive; 0: not decoded
    uint8_t stepCount = 0;
    uint8_t levels = 0;             // the highest level the evaluator reaches, from the entry
};

struct Form {
    FormStep steps[kFormSteps];
    uint8_t bytes[kFormBytes];
    // The steps that read a position, in step order: their cells are checked
    // before the steps run, without passing over the other steps.
    uint8_t positionSteps[kFormSteps];
    uint8_t positionCount;
    bool constants;
};

struct FormTable {
    FormKey keys[kFormSlots];
    Form forms[kFormSlots];
};

// The integer operators as Reduce works them on two integers.
inline int32_t IntegerOperator(uint32_t number, int32_t left, int32_t right) {
    const uint32_t a = static_cast<uint32_t>(left), b = static_cast<uint32_t>(right);
    switch (number) {
    case 2: return static_cast<int32_t>(a + b);
    case 4: return static_cast<int32_t>(a - b);
    case 6: return static_cast<int32_t>(a * b);
    case 8:
        if (b == 0) return 0;
        if (b == 0xFFFFFFFFu) return static_cast<int32_t>(0u - a);
        return left / right;
    case 10: return b == 0 || b == 0xFFFFFFFFu ? 0 : left % right;
    case 14: return static_cast<int32_t>(a & b);
    case 16: return static_cast<int32_t>(a | b);
    default: return static_cast<int32_t>(a ^ b);
    }
}

// The steps of a form checked in this generation, with the run header's level
// `entry` (the form's levels fit above it): the value in the record one level
// above, the level and the token pointer left as the evaluator leaves them.
// With `own`, the reads of `ownList`'s position take that object, which the
// list's iteration is at in this pass (what ExpressionObjectOfList gives).
inline __attribute__((always_inline)) ValueRecord* RunSteps(RunHeader* rh, const uint8_t* key, const FormKey* slot,
                                                            const Form* form, int32_t entry, ObjectRecord* own,
                                                            int32_t ownList) {
    const FormStep* const steps = form->steps;
    const size_t count = slot->stepCount;
    // The top of the stack is kept in `top` (a register), the values below it
    // in `below`: a step on the top and a constant, and a position's read,
    // keep the value out of memory. The first step is always an operand.
    int32_t below[kFormSteps];
    size_t depth = 0;
    int32_t top = 0;
    for (size_t i = 0; i < count; ++i) {
        const FormStep& s = steps[i];
        switch (s.kind) {
        case kStepConstant:
            below[depth++] = top;
            top = s.value;
            break;
        case kStepX:
        case kStepY: {
            const ObjectRecord* o;
            if (own && s.value == ownList) {
                rh->strictSelection = 0;
                o = own;
            } else {
                o = ExpressionObjectOfList(rh, static_cast<int16_t>(s.value), key + s.offset);
            }
            below[depth++] = top;
            top = o ? (s.kind == kStepX ? o->header.x : o->header.y) : 0;
            break;
        }
// Each operator's two kinds of step, its number a constant of the case.
#define QUILL_FORM_OPERATOR(number)                                                                \
    case kStepOperator + (number) / 2: top = IntegerOperator(number, below[--depth], top); break;  \
    case kStepOperatorConstant + (number) / 2: top = IntegerOperator(number, top, s.value); break;
        QUILL_FORM_OPERATOR(kOperatorAdd)
        QUILL_FORM_OPERATOR(kOperatorSubtract)
        QUILL_FORM_OPERATOR(kOperatorMultiply)
        QUILL_FORM_OPERATOR(kOperatorDivide)
        QUILL_FORM_OPERATOR(kOperatorModulo)
        QUILL_FORM_OPERATOR(kOperatorAnd)
        QUILL_FORM_OPERATOR(kOperatorOr)
        QUILL_FORM_OPERATOR(kOperatorXor)
#undef QUILL_FORM_OPERATOR
        default: break;
        }
    }
    ValueRecord* v = &rh->eventRecords[entry + 1];
    SetInteger(v, top);
    rh->expressionLevel = entry;
    rh->expressionToken = const_cast<uint8_t*>(key + slot->length - kEndWordSize);
    return v;
}

} // namespace forms

// A parameter's decoded form held for repeated evaluations while the program
// and the cells stay unwritten (program_writes.h): its slot and steps, which
// the table keeps for the thread's life.
struct HeldForm {
    const uint8_t* key = nullptr;
    const forms::FormKey* slot = nullptr;
    const forms::Form* form = nullptr;
};
// Checks the parameter's form now, in the current generation; false when the
// evaluator works the parameter.
bool HoldDecodedForm(uint8_t* parameter, HeldForm* held);

// --- a held form as the repeat passes of one action run it ---
//
// The loop of an action's repeat passes runs one held form at every pass with
// the action's own list's object known and nothing else evaluated between two
// passes. It takes its own copy of the steps, made once for the passes: a
// position of the action's own list reads the pass's object, a position of
// another type list holds that list's object info (the loop makes sure the
// object-info table stays where it was), and an end step closes the steps, so
// that a pass walks them without a count. The same objects are read and the
// same iterations moved as by RunSteps; the loop uses the copy only while the
// held form would be used (its slot holding the tokens, checked in this
// generation, the level the same). RepeatSetCoordinate (event_lists.cpp)
// runs the steps.

namespace forms {

enum : uint8_t {
    kLoopStepOwnX = kStepOperatorConstant + 10,
    kLoopStepOwnY,
    kLoopStepListX,
    kLoopStepListY,
    kLoopStepEnd,
};

struct LoopStep {
    uint8_t kind;
    uint8_t number;
    uint16_t offset;
    int32_t value;
    ObjectInfoRecord* info;   // a position of another type list: its object info
};

} // namespace forms

struct LoopForm {
    forms::LoopStep steps[forms::kFormSteps + 1];
};

// The loop's copy of the held form's steps, for passes whose own list is
// `ownList` (a type list).
inline void MakeLoopForm(RunHeader* rh, const HeldForm& held, int16_t ownList, LoopForm* loop) {
    using namespace forms;
    const size_t count = held.slot->stepCount;
    for (size_t i = 0; i < count; ++i) {
        const FormStep& s = held.form->steps[i];
        LoopStep& l = loop->steps[i];
        l = LoopStep{s.kind, s.number, s.offset, s.value, nullptr};
        if (s.kind != kStepX && s.kind != kStepY) continue;
        const bool x = s.kind == kStepX;
        if (s.value == ownList) {
            l.kind = x ? kLoopStepOwnX : kLoopStepOwnY;
        } else if (ObjectInfoRecord* info = ObjectInfoOfList(rh, static_cast<int16_t>(s.value))) {
            l.kind = x ? kLoopStepListX : kLoopStepListY;
            l.info = info;
        }
    }
    loop->steps[count] = LoopStep{kLoopStepEnd, 0, 0, 0, nullptr};
}

} // namespace quillrun

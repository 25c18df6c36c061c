/*
 * Runs the counter's events: actions change its value, limits or colours, expressions read them
 * back, and a condition filters the selected counters by value. An action or expression first
 * resolves one object and does nothing, or answers 0, unless that object has the counter type and
 * a counter block. A new value takes one path: read the operand, settle the number type with
 * ConvertCounterType, compute, then let StoreCounterValue clamp and display it. The conversion has
 * to precede any read of the current value, because it may rewrite the stored form. Limits are
 * kept as integer and double alike, so a counter that turns double still has its limits.
 */
#include "quillrun/events/counter_routines.h"

#include <algorithm>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr int16_t kTypeCounter = kObjectCounter;
constexpr int16_t kParamExpression = 22;

// The value of the action's first expression, false without one.
bool FirstValue(const EventItem& item, ValueRecord* out) {
    EventParameter p;
    // The result is copied out because callers convert their operand in place, which must not
    // touch the evaluator's own record.
    if (!ParameterOf(item, 0, &p) || !HoldsExpression(p)) return false;
    *out = *EvaluateParameterValue(p.at);
    return true;
}

bool IsDoubleCounter(const CounterBlock& b) { return b.value.type == kValueDouble; }

// Null stands for no object, an object of another type, or one without a counter block. Callers
// rely on this and dereference CounterBlockOf(o) without testing it again.
ObjectRecord* CounterOfAction(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    return o && o->header.type == kTypeCounter && CounterBlockOf(o) ? o : nullptr;
}
ObjectRecord* CounterOfExpression() {
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    return o && o->header.type == kTypeCounter && CounterBlockOf(o) ? o : nullptr;
}

void Display(ObjectRecord* o) {
    // The display routine is optional; the changed flag is set even when there is none.
    if (o->header.displayRoutine) o->header.displayRoutine(o);
    if (ObjectExtendedHeader* e = ExtendedOf(o)) e->changed = 1;
}

// Actions 81 and 82: the current value with the operand applied, stored.
template <typename Apply> void ChangeBy(EventItem action, Apply&& apply) {
    ObjectRecord* o = CounterOfAction(action);
    ValueRecord operand{};
    if (!o || !FirstValue(action, &operand)) return;
    // Converting first gives both sides one type. An integer counter at 5 that receives 2.5
    // becomes 5.0 here, is read back as 5.0 below, and an addition then stores 7.5 if the limits
    // allow it.
    ConvertCounterType(o, &operand);
    ValueRecord current = CounterValue(*CounterBlockOf(o));
    apply(&current, &operand);
    StoreCounterValue(o, &current);
}

// Actions 83 and 84: a limit in both forms, the value stored again.
void SetLimit(EventItem action, bool maximum) {
    ObjectRecord* o = CounterOfAction(action);
    ValueRecord limit{};
    if (!o || !FirstValue(action, &limit)) return;
    // Unlike a value, a limit never changes the counter's type. An integer counter given 2.5
    // clamps with the integer form and keeps 2.5 for the day it turns double.
    CounterBlock& b = *CounterBlockOf(o);
    (maximum ? b.maximum : b.minimum) = ValueToInt(&limit);
    (maximum ? b.maximumDouble : b.minimumDouble) = ValueToDouble(&limit);
    // Storing the present value again applies the new limit: a counter at 80 given the maximum 50
    // drops to 50. If the value already fits, StoreCounterValue returns early and the display
    // routine runs only through the last line here.
    const ValueRecord current = CounterValue(b);
    StoreCounterValue(o, &current);
    if (o->header.displayRoutine) o->header.displayRoutine(o);
}

// Actions 85 and 86: an expression when the code is 22, else a 32-bit constant.
void SetColour(EventItem action, uint32_t CounterBlock::*colour) {
    ObjectRecord* o = CounterOfAction(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    // The colour stays 0 when code 22 comes without an expression or when a constant has fewer
    // than four bytes.
    uint32_t value = 0;
    if (p.code() == kParamExpression)
        value = HoldsExpression(p) ? static_cast<uint32_t>(ValueToInt(EvaluateParameterValue(p.at))) : 0;
    else
        value = p.dataSize() >= 4 ? LoadLE32(p.data()) : 0;
    // There is no comparison with the old colour, so setting the same colour again still displays
    // the counter.
    CounterBlockOf(o)->*colour = value;
    Display(o);
}

void AnswerValue(const ValueRecord& v) { CopyValue(CurrentValue(), &v); }

} // namespace

// --- supporting operations ---

ValueRecord CounterValue(const CounterBlock& b) {
    ValueRecord v{};
    // The integer form is stored complemented: 5 is held as -6, and ~(-6) gives 5 back. Any code
    // that touches value.integer directly has to do the same.
    if (IsDoubleCounter(b))
        SetDouble(&v, b.value.real);
    else
        SetInteger(&v, ~b.value.integer);
    return v;
}

void ConvertCounterType(ObjectRecord* object, ValueRecord* value) {
    CounterBlock* b = CounterBlockOf(object);
    if (!b) return;
    if (IsDoubleCounter(*b)) {
        if (value->type == kValueInteger) SetDouble(value, ValueToDouble(value));
        return;
    }
    if (value->type != kValueDouble) return;
    // The argument is computed before SetDouble overwrites the record it comes from: a stored -6
    // yields 5, then 5.0.
    SetDouble(&b->value, static_cast<double>(~b->value.integer));
    // Displayed here because the store that usually follows may find nothing to change, as when an
    // integer counter at 5 is set to 5.0.
    Display(object);
}

void StoreCounterValue(ObjectRecord* object, const ValueRecord* value) {
    CounterBlock* b = CounterBlockOf(object);
    if (!b) return;
    if (IsDoubleCounter(*b)) {
        // Raised to the minimum, then lowered to the maximum (NaN takes the
        // minimum).
        double d = ValueToDouble(value);
        if (!(d >= b->minimumDouble)) d = b->minimumDouble;
        if (!(d <= b->maximumDouble)) d = b->maximumDouble;
        if (d == b->value.real) return;
        b->value.real = d;
    } else {
        // With limits 0 and 100, a value of 130 becomes 100 and is stored as -101. A second 130
        // then matches the stored form and skips the display.
        const int32_t i = std::min(std::max(ValueToInt(value), b->minimum), b->maximum);
        if (~i == b->value.integer) return;
        b->value.integer = ~i;
    }
    Display(object);
}

// --- the condition ---

bool CndCounterCompare(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    if (!rh || !ParameterOf(condition, 0, &p) || !HoldsExpression(p)) return false;
    const int32_t code = static_cast<int16_t>(LoadLE16(p.data()));
    bool any = false;
    // The walk keeps its place outside this function, so the current object must be kept or
    // removed before NextSelectedObject is called.
    for (ObjectRecord* o = FirstSelectedObject(condition.objectList(), nullptr); o; o = NextSelectedObject()) {
        const CounterBlock* b = CounterBlockOf(o);
        bool keep = false;
        // A counter without a block, or a comparison code out of range, fails without evaluating
        // the expression and leaves the selection.
        if (b && code >= kCompareEqual && code <= kCompareGreater) {
            const ValueRecord left = CounterValue(*b);
            // The right side is evaluated anew for each counter, with that counter as the tested
            // object, so one expression can give different answers along the walk. The previous
            // tested object is put back at once, which keeps an outer test intact.
            ObjectRecord* previous = rh->testedObject;
            rh->testedObject = o;
            const ValueRecord right = *EvaluateParameterValue(p.at);
            rh->testedObject = previous;
            keep = CompareValues(&left, &right, code);
        }
        if (keep)
            any = true;
        else
            RemoveCurrentSelectedObject();
    }
    return any;
}

// --- actions ---

void ActCounterSet(EventItem action) {
    ObjectRecord* o = CounterOfAction(action);
    ValueRecord value{};
    if (!o || !FirstValue(action, &value)) return;
    ConvertCounterType(o, &value);
    StoreCounterValue(o, &value);
}

void ActCounterAdd(EventItem action) {
    ChangeBy(action, [](ValueRecord* current, const ValueRecord* operand) { AddValue(current, operand); });
}

void ActCounterSubtract(EventItem action) {
    ChangeBy(action, [](ValueRecord* current, const ValueRecord* operand) { SubtractNumericValue(current, operand); });
}

void ActCounterSetMinimum(EventItem action) { SetLimit(action, false); }
void ActCounterSetMaximum(EventItem action) { SetLimit(action, true); }
void ActCounterSetColor1(EventItem action) { SetColour(action, &CounterBlock::colour1); }
void ActCounterSetColor2(EventItem action) { SetColour(action, &CounterBlock::colour2); }

// --- expressions ---

void ExpCounterValue() {
    ObjectRecord* o = CounterOfExpression();
    if (!o) return SetInteger(CurrentValue(), 0);
    AnswerValue(CounterValue(*CounterBlockOf(o)));
}

void ExpCounterMinimum() {
    ObjectRecord* o = CounterOfExpression();
    if (!o) return SetInteger(CurrentValue(), 0);
    const CounterBlock& b = *CounterBlockOf(o);
    // The answer follows the counter's type: a limit set to 2.5 reads as 2.5 from a double counter
    // and as its integer form from an integer one.
    if (IsDoubleCounter(b)) return SetDouble(CurrentValue(), b.minimumDouble);
    SetInteger(CurrentValue(), b.minimum);
}

void ExpCounterMaximum() {
    ObjectRecord* o = CounterOfExpression();
    if (!o) return SetInteger(CurrentValue(), 0);
    const CounterBlock& b = *CounterBlockOf(o);
    if (IsDoubleCounter(b)) return SetDouble(CurrentValue(), b.maximumDouble);
    SetInteger(CurrentValue(), b.maximum);
}

void ExpCounterColor1() {
    ObjectRecord* o = CounterOfExpression();
    // The 32 bits are answered as a signed integer, so a colour with its top bit set reads as a
    // negative number.
    SetInteger(CurrentValue(), o ? static_cast<int32_t>(CounterBlockOf(o)->colour1) : 0);
}

void ExpCounterColor2() {
    ObjectRecord* o = CounterOfExpression();
    SetInteger(CurrentValue(), o ? static_cast<int32_t>(CounterBlockOf(o)->colour2) : 0);
}

void InstallCounterRoutines() {
    SetRoutine(kTypeCounter, -81, CndCounterCompare, CndCounterCompare);
    SetRoutine(kTypeCounter, 80, ActCounterSet);
    SetRoutine(kTypeCounter, 81, ActCounterAdd);
    SetRoutine(kTypeCounter, 82, ActCounterSubtract);
    SetRoutine(kTypeCounter, 83, ActCounterSetMinimum);
    SetRoutine(kTypeCounter, 84, ActCounterSetMaximum);
    SetRoutine(kTypeCounter, 85, ActCounterSetColor1);
    SetRoutine(kTypeCounter, 86, ActCounterSetColor2);
    // Numbers already given to actions are used again without a clash: SetRoutine is overloaded,
    // and a routine without an EventItem parameter is taken as an expression.
    SetRoutine(kTypeCounter, 80, ExpCounterValue);
    SetRoutine(kTypeCounter, 81, ExpCounterMinimum);
    SetRoutine(kTypeCounter, 82, ExpCounterMaximum);
    SetRoutine(kTypeCounter, 83, ExpCounterColor1);
    SetRoutine(kTypeCounter, 84, ExpCounterColor2);
}

} // namespace quillrun

// Reading an event item's parameters: the n-th parameter, and the value of
// an expression parameter where it lies.
#pragma once

#include <cstdint>

#include "quillrun/app/data/event_program.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/values.h"

namespace quillrun {

// The n-th parameter of an item, when it has that many.
inline bool ParameterOf(const EventItem& item, int n, EventParameter* out) {
    if (item.parameterCount() <= n) return false;
    EventParameter p = item.firstParameter();
    for (int k = 0; k < n; ++k) p = p.next();
    *out = p;
    return true;
}

// True when the parameter holds an expression: an expression code, with room
// for its end word at least.
inline bool HoldsExpression(const EventParameter& p) { return IsExpressionParameter(p.code()) && p.dataSize() >= 2; }

// The value of an expression parameter; null for one that holds none.
inline const ValueRecord* ValueOf(const EventParameter& p) {
    return HoldsExpression(p) ? EvaluateParameterValue(p.at) : nullptr;
}

// The integer of an expression parameter; 0 for one that holds none.
inline int32_t IntegerOf(const EventParameter& p) {
    const ValueRecord* v = ValueOf(p);
    return v ? ValueToInt(v) : 0;
}

} // namespace quillrun

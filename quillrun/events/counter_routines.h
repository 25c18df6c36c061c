// The counter's own routines (type 7): condition -81, actions 80 to 86 and
// expressions 80 to 84. A counter holds an integer (stored as its bitwise
// complement) or a double between its limits; the first double it receives
// makes it a double counter for good. Its display routine runs only when
// something it shows changed.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// Fills the own cells of type 7.
void InstallCounterRoutines();

// A double counter makes the value a double; an integer counter receiving a
// double becomes a double counter (its value converted), displayed with the
// changed flag.
void ConvertCounterType(ObjectRecord* object, ValueRecord* value);
// Stores the value held to the counter's limits (raised to the minimum, then
// lowered to the maximum: the maximum wins when they cross), unless it equals
// the current one; what is stored is displayed with the changed flag.
void StoreCounterValue(ObjectRecord* object, const ValueRecord* value);
// The counter's value: the double of a double counter, else the integer.
ValueRecord CounterValue(const CounterBlock& block);

bool CndCounterCompare(EventItem condition, ObjectRecord* trigger);  // -81
void ActCounterSet(EventItem action);                                // 80
void ActCounterAdd(EventItem action);                                // 81
void ActCounterSubtract(EventItem action);                           // 82
void ActCounterSetMinimum(EventItem action);                         // 83
void ActCounterSetMaximum(EventItem action);                         // 84
void ActCounterSetColor1(EventItem action);                          // 85
void ActCounterSetColor2(EventItem action);                          // 86
void ExpCounterValue();                                              // 80
void ExpCounterMinimum();                                            // 81
void ExpCounterMaximum();                                            // 82
void ExpCounterColor1();                                             // 83
void ExpCounterColor2();                                             // 84

} // namespace quillrun

// The common conditions (-1 to -36, -42 and -43) that every object type with
// instances understands. Nearly all of them walk the selection of the
// condition's list and remove the objects that fail (FilterSelection); the
// condition is true when one is left. Each applies the item's negation bit
// itself where its test supports it, and leaves it alone elsewhere.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/dispatch.h"

namespace quillrun {

// Fills the common condition cells.
void InstallCommonConditions();

// Whether the routine is one of the engine's conditions whose effects are
// known (as IsKnownAction).
bool IsKnownCondition(ConditionRoutine routine);

// Walks the selection of the item's list, removing the objects for which the
// test answers false; true when at least one is left.
using SelectionTest = bool (*)(EventItem item, ObjectRecord* object);
bool FilterSelection(EventItem item, SelectionTest test);
// The same with the integer of the item's first parameter (a double truncated,
// a string 0): taken once when the expression is one integer, double or global
// value token, else evaluated again for every object (expressions on the
// object's list then refer to it).
using SelectionValueTest = bool (*)(EventItem item, ObjectRecord* object, int32_t value);
bool FilterSelectionByValue(EventItem item, SelectionValueTest test);
// For an object-info list: true when it has no live object (n is not used);
// for a qualifier: true when its members' live counts add up to n; for -1: false.
bool ObjectCountIs(EventItem item, int32_t n);

// Condition -4 and the polled -14: the objects of the list that overlap those
// of the object parameter's list (negated: that overlap none of them).
bool CndObjectsOverlap(EventItem condition, ObjectRecord* trigger);
bool CndCompareAlterableValue(EventItem condition, ObjectRecord* trigger);       // -27
bool CndCompareAlterableValueConst(EventItem condition, ObjectRecord* trigger);  // -42, -43
bool CndCompareAlterableString(EventItem condition, ObjectRecord* trigger);      // -36
bool CndPickRandom(EventItem condition, ObjectRecord* trigger);                  // -34

} // namespace quillrun

// A group's shape resolved once from its bytes into a plan that the passes
// over its list run: the comparison of its last condition and the set x / y
// of its one action, each with the parameter's decoded steps copied, so that
// a pass neither works out again which walks the group takes nor looks up and
// checks its decoded forms. A plan stands while the group's bytes are those
// it was resolved from (its items' run flags aside; looked at again only
// after the program's write count moved, program_writes::written) and no
// write of the program or of the routine cells has been noted since
// (program_writes::notedWrites); anything else takes the general walks.
#pragma once

#include <cstdint>

#include "quillrun/events/decoded_forms.h"
#include "quillrun/events/dispatch.h"

namespace quillrun {

// A comparison of x or y (CndCompareX / CndCompareY) with a value that is a
// constant or the same for every object of the tested type list.
struct ComparePlan;
using ComparePlanRoutine = bool (*)(EventItem condition, const ComparePlan& plan);

struct ComparePlan {
    ComparePlanRoutine run = nullptr;  // the condition's routine for the plan (x or y)
    bool y = false;             // the y compared, else the x
    bool once = false;          // the value a constant: `value`
    int32_t value = 0;
    uint16_t parameter = 0;     // the parameter's offset in the item
    forms::FormKey key{};       // the value's decoded form (when not once)
    forms::Form form{};
};

// Resolves the polled condition as a ComparePlan; false when it is not one
// (another routine in the cell, a value the walk works for each object, a
// form the evaluator works, inside an action loop). The plan's `run` is the
// condition's routine with the plan resolved for it: what the routine does
// and leaves.
bool ResolveComparePlan(EventItem condition, ComparePlan* plan);

// The set x / set y of a group's one action on a type list, its value a
// decoded form: its steps and the repeat loop's copy of them.
struct SetPlan {
    ActionRoutine routine = nullptr;
    ObjectInfoRecord* info = nullptr;
    uint16_t parameter = 0;     // the parameter's offset in the item
    forms::FormKey key{};
    forms::Form form{};
    LoopForm loop{};
};

} // namespace quillrun

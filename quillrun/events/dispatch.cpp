/*
 * Picks the routine behind a condition, action or expression and calls it. A type and number
 * become a table and an index, the index is tested against that table's count, and an empty or
 * outside cell yields a harmless default. Numbers in the extension convention leave for the
 * bridges before the tables are looked at. A routine marked neither known nor trusted runs inside
 * an UntrustedCall. Installing goes through the same mapping, and each successful store notes a
 * program write, so whatever was derived from the old cells gets checked again.
 */
#include "quillrun/events/dispatch.h"

#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/common_actions.h"
#include "quillrun/events/common_conditions.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/extension_bridges.h"
#include "quillrun/events/values.h"

namespace quillrun {

// Every cell empty from the program's load on.
constinit routine_cells::Table routine_cells::tables[routine_cells::kTableCount]{};

namespace {

constexpr int16_t kFirstType = -7;
constexpr int16_t kLastType = 127;
// Types above this one have no table of their own here: their common numbers use the shared table
// and their own numbers go to the bridges.
constexpr int16_t kLastBuiltInType = 9;

using routine_cells::Table;
using routine_cells::tables;

// Index 0 to 6: types -7 to -1; 7: the common tables; 8 to 15: types 2 to 9.
constexpr int kTableCount = routine_cells::kTableCount;
// Rows follow TableIndex, and each row reads conditions, actions, expressions. The condition count
// bounds both the trigger and the polled cells. A row in the wrong place would give another type's
// limits to a table.
constexpr RoutineCounts kCounts[kTableCount] = {
    {6, 11, 5},  {12, 2, 3},  {23, 2, 1}, {8, 3, 6},  {10, 37, 19}, {9, 34, 12}, {40, 39, 68}, {43, 82, 45},
    {1, 10, 4},  {0, 9, 5},   {3, 1, 0},  {0, 0, 0},  {0, 0, 0},    {1, 7, 5},   {0, 35, 32},  {4, 15, 3},
};
// Cell and Store test an index against these counts and not against the array sizes, so a count
// larger than its array would let them reach past it. The equalities matter because inline readers
// in the header use their own constants for the system and common tables.
constexpr bool CellsHoldCounts() {
    for (const RoutineCounts& c : kCounts)
        if (c.conditions > routine_cells::kConditionCells || c.actions > routine_cells::kActionCells ||
            c.expressions > routine_cells::kExpressionCells)
            return false;
    return kCounts[routine_cells::kSystemTable].expressions == routine_cells::kSystemExpressionCount &&
           kCounts[routine_cells::kCommonTable].expressions == routine_cells::kCommonExpressionCount &&
           kCounts[routine_cells::kCommonTable].actions == routine_cells::kCommonActionCount &&
           kCounts[routine_cells::kCommonTable].conditions == routine_cells::kCommonConditionCount;
}
static_assert(CellsHoldCounts());

// Type -1 gives 6 and type 3 gives 8 + 3 - 2 = 9. Types 0, 10 to 31 and the extension types give
// -1, which callers must test before indexing.
int TableIndex(int16_t type) {
    if (type >= kFirstType && type <= -1) return type - kFirstType;
    if (type == kCommonRoutines) return 7;
    if (type >= kFirstObjectType && type <= kLastBuiltInType) return 8 + type - kFirstObjectType;
    return -1;
}

// A table's cells of a kind, with their count.
template <typename R> struct Cells {
    R* cells;
    int32_t count;
};
Cells<ConditionRoutine> TriggerCells(int t) { return {tables[t].trigger, kCounts[t].conditions}; }
Cells<ConditionRoutine> PolledCells(int t) { return {tables[t].polled, kCounts[t].conditions}; }
Cells<ActionRoutine> ActionCells(int t) { return {tables[t].actions, kCounts[t].actions}; }
Cells<ExpressionRoutine> ExpressionCells(int t) { return {tables[t].expressions, kCounts[t].expressions}; }

// The one bounds check for numbers read from program bytes: a negative index is refused like one
// past the count. Type 3 has 9 actions of its own, so number 88 reaches its last cell, index 8,
// and 89 gives null.
template <typename R> R Cell(Cells<R> table, int32_t index) { return index >= 0 && index < table.count ? table.cells[index] : nullptr; }

// Where a number of an item of a type goes: the table and the index in it.
struct Target {
    int table;
    int32_t index;
};

// An object type's action 12 is common entry 12, and its action 83 is own entry 3. Types 0, 1 and
// 10 to 31 would also land in the common table for numbers below 80, so dispatching callers test
// HasTables first. A negative number passes through as a negative index, which Cell refuses.
Target ActionTarget(int16_t type, int16_t number) {
    if (type < 0) return {TableIndex(type), number};
    if (number < kOwnRoutinesFrom) return {7, number};
    return {TableIndex(type), number - kOwnRoutinesFrom};
}

// Condition numbers count down from -1: -1 is common entry 0, -80 is common entry 79 and -81 is
// own entry 0. The index is 32 bits wide, so even the lowest 16-bit number negates without
// overflow.
Target ConditionTarget(int16_t type, int16_t number) {
    const int32_t index = -1 - number;
    if (type < 0) return {TableIndex(type), index};
    if (index < kOwnRoutinesFrom) return {7, index};
    return {TableIndex(type), index - kOwnRoutinesFrom};
}

// --- dispatchers ---

// Own numbers of the types in the extension convention (8, 9 and the
// extension types) go through the bridges.
bool BridgedAction(int16_t type, int16_t number) { return number >= kOwnRoutinesFrom && UsesExtensionConvention(type); }
bool BridgedCondition(int16_t type, int16_t number) { return -1 - number >= kOwnRoutinesFrom && UsesExtensionConvention(type); }
int32_t OwnConditionIndex(int16_t number) { return -1 - number - kOwnRoutinesFrom; }

// Non-instance types and built-in object types: their tables; the own
// numbers of the types in the extension convention: the bridges.
// A routine whose effects the engine does not know runs as an untrusted call
// (it may write program bytes or cells: see program_writes.h).
void ActionOfTables(EventItem item) {
    // This test comes before the table lookup because an own number in the extension convention
    // has its routine elsewhere; the tables would give nothing for an extension type.
    if (BridgedAction(item.type(), item.number())) {
        // The object lives until the return has finished, so the whole bridge call falls within
        // its scope.
        const UntrustedCall call;
        return CallExtensionAction(item, OwnAction(item.type(), item.number() - kOwnRoutinesFrom));
    }
    const Target t = ActionTarget(item.type(), item.number());
    if (item.type() > kLastBuiltInType && t.table != 7) return;
    if (t.table < 0) return;
    if (ActionRoutine r = Cell(ActionCells(t.table), t.index)) {
        // Known and trusted routines run without the UntrustedCall, which keeps the write count
        // still and lets plans and decoded forms stay valid across passes.
        if (IsKnownAction(r) || IsTrustedRoutine(r)) return r(item);
        const UntrustedCall call;
        r(item);
    }
}

bool Condition(ConditionRoutine r, EventItem item, ObjectRecord* trigger) {
    if (!r) return false;
    if (IsKnownCondition(r) || IsTrustedRoutine(r)) return r(item, trigger);
    const UntrustedCall call;
    return r(item, trigger);
}

bool TriggerOfTables(EventItem item, ObjectRecord* trigger) {
    if (BridgedCondition(item.type(), item.number())) {
        const UntrustedCall call;
        return CallExtensionTriggerCondition(item, OwnCondition(item.type(), OwnConditionIndex(item.number())), trigger);
    }
    const Target t = ConditionTarget(item.type(), item.number());
    if (t.table < 0 || (item.type() > kLastBuiltInType && t.table != 7)) return false;
    return Condition(Cell(TriggerCells(t.table), t.index), item, trigger);
}

// The trigger parameter exists only to match the routine signature; routines reached from here get
// null and must find their objects themselves.
bool PolledOfTables(EventItem item, ObjectRecord*) {
    if (BridgedCondition(item.type(), item.number())) {
        const UntrustedCall call;
        return CallExtensionPolledCondition(item, OwnCondition(item.type(), OwnConditionIndex(item.number())));
    }
    const Target t = ConditionTarget(item.type(), item.number());
    if (t.table < 0 || (item.type() > kLastBuiltInType && t.table != 7)) return false;
    return Condition(Cell(PolledCells(t.table), t.index), item, nullptr);
}

// Stands in for a missing routine. The arguments are skipped as well as the value set, since
// tokens left unread would be taken for the next part of the expression.
void EmptyExpression() {
    SetInteger(CurrentValue(), 0);
    SkipOperandArguments();
}

// Expressions split common and own numbers at 80 just as actions do, so the action helpers serve
// both. An own number in the extension convention answers the shared bridge operand, whatever the
// number, and null means the token is worth 0.
ExpressionRoutine RoutineOfTables(int16_t type, int16_t number) {
    if (BridgedAction(type, number)) return ExtensionExpressionOperand;
    const Target t = ActionTarget(type, number);
    if (t.table < 0 || (type > kLastBuiltInType && t.table != 7)) return nullptr;
    return Cell(ExpressionCells(t.table), t.index);
}

void ExpressionOfTables() {
    const uint8_t* token = CurrentToken();
    if (ExpressionRoutine r = RoutineOfTables(static_cast<int16_t>(LoadLE16(token)), static_cast<int16_t>(LoadLE16(token + 2))))
        r();
    else
        EmptyExpression();
}

// The evaluator's own tokens.
void ExpressionOfTypeZero() {
    const int16_t number = static_cast<int16_t>(LoadLE16(CurrentToken() + 2));
    if (number == kTokenMinus) return NegateOperand();
    if (number == kTokenOpenGroup) return EvaluateParenthesis();
    SetInteger(CurrentValue(), 0);
}

// The types whose items and tokens the tables hold: -7 to -1, 2 to 9, 32 to 127.
bool HasTables(int16_t type) {
    return (type >= kFirstType && type < 0) || (type >= kFirstObjectType && type <= kLastBuiltInType) ||
           (type >= kExtensionTypeBase && type <= kLastType);
}

using ExpressionDispatcher = void (*)();

struct DispatchTables {
    void* trigger[kDispatchTypes];
    void* polled[kDispatchTypes];
    void* actions[kDispatchTypes];
    void* expressions[kDispatchTypes];
};

// Built on the first call and unchanged afterwards. Type 0 gets an expression entry alone, since
// it stands for the evaluator's own tokens and has no conditions or actions. Type -7 sits at entry
// 0, type 0 at 7 and type 127 at 134.
const DispatchTables& Dispatchers() {
    static const DispatchTables dispatchers = [] {
        DispatchTables d{};
        for (int type = kFirstType; type <= kLastType; ++type) {
            const bool has = HasTables(static_cast<int16_t>(type));
            const size_t i = static_cast<size_t>(type - kFirstType);
            if (type == 0) d.expressions[i] = reinterpret_cast<void*>(&ExpressionOfTypeZero);
            if (!has) continue;
            d.trigger[i] = reinterpret_cast<void*>(&TriggerOfTables);
            d.polled[i] = reinterpret_cast<void*>(&PolledOfTables);
            d.actions[i] = reinterpret_cast<void*>(&ActionOfTables);
            d.expressions[i] = reinterpret_cast<void*>(&ExpressionOfTables);
        }
        return d;
    }();
    return dispatchers;
}

void* DispatcherOf(void* const* table, int16_t type) {
    return type >= kFirstType && type <= kLastType ? table[type - kFirstType] : nullptr;
}

// A write note follows each stored cell, even when the routine is null or the same as before;
// forms decoded against the old cell would otherwise still count as checked. A refused index
// changes nothing and notes nothing.
template <typename R> bool Store(Cells<R> table, int32_t index, R routine) {
    if (index < 0 || index >= table.count) return false;
    table.cells[index] = routine;
    NoteProgramWritten();
    return true;
}

// The table a SetRoutine call names: common numbers only through
// kCommonRoutines, own numbers only through the type.
Target SetTarget(int16_t type, Target t, bool own) {
    if (type == kCommonRoutines) return {7, t.index};
    if (type >= 0 && !own) return {-1, 0};
    if (own && UsesExtensionConvention(type)) return {-1, 0};   // SetExtensionConventionTables fills them
    return t;
}

} // namespace

namespace {

// The trusted routines: an open-addressed set of their addresses, filled at
// install time and read by every dispatch of a routine that is not set x / y
// or their comparisons.
constexpr size_t kTrustedSlots = 256;
const void* trustedRoutines[kTrustedSlots]{};

// The top eight bits of the 64-bit product give a slot from 0 to 255. The assertion below ties the
// shift to the table size: change one and the other must follow.
size_t TrustedSlot(const void* routine) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(routine) * 0x9E3779B97F4A7C15ull) >> 56);
}
static_assert(kTrustedSlots == size_t{1} << 8);

// Probes slot by slot, wrapping at the end, and stops at the routine itself or the first empty
// slot, so marking twice is harmless. With no slot left the routine stays unmarked and is
// dispatched as an untrusted call.
void Trust(const void* routine) {
    if (!routine) return;
    for (size_t k = 0, slot = TrustedSlot(routine); k < kTrustedSlots; ++k, slot = (slot + 1) & (kTrustedSlots - 1)) {
        if (trustedRoutines[slot] == routine) return;
        if (!trustedRoutines[slot]) {
            trustedRoutines[slot] = routine;
            return;
        }
    }
}

} // namespace

void TrustRoutine(ActionRoutine routine) { Trust(reinterpret_cast<const void*>(routine)); }
void TrustRoutine(ConditionRoutine routine) { Trust(reinterpret_cast<const void*>(routine)); }

bool IsTrustedRoutine(const void* routine) {
    for (size_t k = 0, slot = TrustedSlot(routine); k < kTrustedSlots; ++k, slot = (slot + 1) & (kTrustedSlots - 1)) {
        // Null equals an empty slot, hence the extra test that keeps null from counting as
        // trusted. An empty slot ends the search because entries are never removed, so no probe
        // path has gaps.
        if (trustedRoutines[slot] == routine) return routine != nullptr;
        if (!trustedRoutines[slot]) return false;
    }
    return false;
}

RoutineCounts RoutineTableCounts(int16_t type) {
    const int i = TableIndex(type);
    return i < 0 ? RoutineCounts{0, 0, 0} : kCounts[i];
}

bool SetRoutine(int16_t type, int16_t number, ActionRoutine routine) {
    // For kCommonRoutines the number is used whole. ActionTarget would split it at 80 and turn 81
    // into index 1, while the common action table really has entries up to 81.
    const Target t = SetTarget(type, type == kCommonRoutines ? Target{7, number} : ActionTarget(type, number),
                               number >= kOwnRoutinesFrom);
    if (t.table < 0) return false;
    if (type == kCommonRoutines && number >= kOwnRoutinesFrom + 2) return false;
    return Store(ActionCells(t.table), t.index, routine);
}

bool SetRoutine(int16_t type, int16_t number, ConditionRoutine trigger, ConditionRoutine polled) {
    const Target t = SetTarget(type, type == kCommonRoutines ? Target{7, -1 - number} : ConditionTarget(type, number),
                               -1 - number >= kOwnRoutinesFrom);
    if (t.table < 0) return false;
    // Both forms share one count, so an index refused for the trigger cell is refused before the
    // polled cell is touched, and a pair is never half stored.
    return Store(TriggerCells(t.table), t.index, trigger) && Store(PolledCells(t.table), t.index, polled);
}

bool SetRoutine(int16_t type, int16_t number, ExpressionRoutine routine) {
    const Target t = SetTarget(type, type == kCommonRoutines ? Target{7, number} : ActionTarget(type, number),
                               number >= kOwnRoutinesFrom);
    if (t.table < 0) return false;
    return Store(ExpressionCells(t.table), t.index, routine);
}

// The trusted set is left as it is: trust belongs to a routine's address, not to the cell that
// held it.
void ClearRoutines() {
    SetExtensionConventionTables(8, {});
    SetExtensionConventionTables(9, {});
    for (Table& t : tables) t = Table{};
    NoteProgramWritten();
}

// The types of the conditions and actions have a dispatcher each, the
// tables' own (Dispatchers()): called here directly.
void DispatchAction(EventItem action) {
    if (HasTables(action.type())) ActionOfTables(action);
}

// Must choose exactly as ActionOfTables does, since a caller may run the answer in place of a
// dispatch. A routine that is trusted but not known gives null. The answer holds only until the
// cell is written again.
ActionRoutine KnownActionRoutineOf(EventItem action) {
    if (!HasTables(action.type()) || BridgedAction(action.type(), action.number())) return nullptr;
    const Target t = ActionTarget(action.type(), action.number());
    if ((action.type() > kLastBuiltInType && t.table != 7) || t.table < 0) return nullptr;
    const ActionRoutine r = Cell(ActionCells(t.table), t.index);
    return r && IsKnownAction(r) ? r : nullptr;
}

ConditionRoutine KnownPolledConditionOf(EventItem condition) {
    if (!HasTables(condition.type()) || BridgedCondition(condition.type(), condition.number())) return nullptr;
    const Target t = ConditionTarget(condition.type(), condition.number());
    if (t.table < 0 || (condition.type() > kLastBuiltInType && t.table != 7)) return nullptr;
    const ConditionRoutine r = Cell(PolledCells(t.table), t.index);
    return r && IsKnownCondition(r) ? r : nullptr;
}

bool DispatchTriggerCondition(EventItem condition, ObjectRecord* trigger) {
    return HasTables(condition.type()) && TriggerOfTables(condition, trigger);
}

bool DispatchPolledCondition(EventItem condition) { return HasTables(condition.type()) && PolledOfTables(condition, nullptr); }

// Expressions go through the dispatcher table because type 0 needs a different function from the
// other types. A type outside -7 to 127 gives no dispatcher and so the value 0.
void DispatchExpression() {
    const int16_t type = static_cast<int16_t>(LoadLE16(CurrentToken()));
    if (void* d = DispatcherOf(Dispatchers().expressions, type))
        reinterpret_cast<ExpressionDispatcher>(d)();
    else
        EmptyExpression();
}

ExpressionRoutine ExpressionRoutineOf(int16_t type, int16_t number) {
    // Comparing the dispatcher rejects types without tables before RoutineOfTables, which would
    // map some of them to common cells.
    if (type == 0 || DispatcherOf(Dispatchers().expressions, type) != reinterpret_cast<void*>(&ExpressionOfTables)) return nullptr;
    return RoutineOfTables(type, number);
}

void* const* DispatchTable(RoutineKind kind) {
    const DispatchTables& d = Dispatchers();
    switch (kind) {
    case kTriggerConditions: return d.trigger;
    case kPolledConditions: return d.polled;
    case kActions: return d.actions;
    default: return d.expressions;
    }
}

} // namespace quillrun

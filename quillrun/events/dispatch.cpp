#include "quillrun/events/dispatch.h"

#include <array>
#include <vector>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/extension_bridges.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr int16_t kFirstType = -7;
constexpr int16_t kLastType = 127;
constexpr int16_t kLastBuiltInType = 9;

struct Tables {
    std::vector<ConditionRoutine> trigger, polled;
    std::vector<ActionRoutine> actions;
    std::vector<ExpressionRoutine> expressions;
};

// Index 0 to 6: types -7 to -1; 7: the common tables; 8 to 15: types 2 to 9.
constexpr int kTableCount = 16;
constexpr RoutineCounts kCounts[kTableCount] = {
    {6, 11, 5},  {12, 2, 3},  {23, 2, 1}, {8, 3, 6},  {10, 37, 19}, {9, 34, 12}, {40, 39, 68}, {43, 82, 45},
    {1, 10, 4},  {0, 9, 5},   {3, 1, 0},  {0, 0, 0},  {0, 0, 0},    {1, 7, 5},   {0, 35, 32},  {4, 15, 3},
};

int TableIndex(int16_t type) {
    if (type >= kFirstType && type <= -1) return type - kFirstType;
    if (type == kCommonRoutines) return 7;
    if (type >= kFirstObjectType && type <= kLastBuiltInType) return 8 + type - kFirstObjectType;
    return -1;
}

std::array<Tables, kTableCount>& AllTables() {
    static std::array<Tables, kTableCount> tables = [] {
        std::array<Tables, kTableCount> t;
        for (int i = 0; i < kTableCount; ++i) {
            t[i].trigger.assign(static_cast<size_t>(kCounts[i].conditions), nullptr);
            t[i].polled.assign(static_cast<size_t>(kCounts[i].conditions), nullptr);
            t[i].actions.assign(static_cast<size_t>(kCounts[i].actions), nullptr);
            t[i].expressions.assign(static_cast<size_t>(kCounts[i].expressions), nullptr);
        }
        return t;
    }();
    return tables;
}

template <typename R> R Cell(const std::vector<R>& table, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)] : nullptr;
}

// Where a number of an item of a type goes: the table and the index in it.
struct Target {
    int table;
    int32_t index;
};

Target ActionTarget(int16_t type, int16_t number) {
    if (type < 0) return {TableIndex(type), number};
    if (number < kOwnRoutinesFrom) return {7, number};
    return {TableIndex(type), number - kOwnRoutinesFrom};
}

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
void ActionOfTables(EventItem item) {
    if (BridgedAction(item.type(), item.number()))
        return CallExtensionAction(item, OwnAction(item.type(), item.number() - kOwnRoutinesFrom));
    const Target t = ActionTarget(item.type(), item.number());
    if (item.type() > kLastBuiltInType && t.table != 7) return;
    if (t.table < 0) return;
    if (ActionRoutine r = Cell(AllTables()[static_cast<size_t>(t.table)].actions, t.index)) r(item);
}

bool TriggerOfTables(EventItem item, ObjectRecord* trigger) {
    if (BridgedCondition(item.type(), item.number()))
        return CallExtensionTriggerCondition(item, OwnCondition(item.type(), OwnConditionIndex(item.number())), trigger);
    const Target t = ConditionTarget(item.type(), item.number());
    if (t.table < 0 || (item.type() > kLastBuiltInType && t.table != 7)) return false;
    const ConditionRoutine r = Cell(AllTables()[static_cast<size_t>(t.table)].trigger, t.index);
    return r && r(item, trigger);
}

bool PolledOfTables(EventItem item, ObjectRecord*) {
    if (BridgedCondition(item.type(), item.number()))
        return CallExtensionPolledCondition(item, OwnCondition(item.type(), OwnConditionIndex(item.number())));
    const Target t = ConditionTarget(item.type(), item.number());
    if (t.table < 0 || (item.type() > kLastBuiltInType && t.table != 7)) return false;
    const ConditionRoutine r = Cell(AllTables()[static_cast<size_t>(t.table)].polled, t.index);
    return r && r(item, nullptr);
}

void EmptyExpression() {
    SetInteger(CurrentValue(), 0);
    SkipOperandArguments();
}

ExpressionRoutine RoutineOfTables(int16_t type, int16_t number) {
    if (BridgedAction(type, number)) return ExtensionExpressionOperand;
    const Target t = ActionTarget(type, number);
    if (t.table < 0 || (type > kLastBuiltInType && t.table != 7)) return nullptr;
    return Cell(AllTables()[static_cast<size_t>(t.table)].expressions, t.index);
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

using ActionDispatcher = void (*)(EventItem);
using ConditionDispatcher = bool (*)(EventItem, ObjectRecord*);
using ExpressionDispatcher = void (*)();

struct DispatchTables {
    void* trigger[kDispatchTypes];
    void* polled[kDispatchTypes];
    void* actions[kDispatchTypes];
    void* expressions[kDispatchTypes];
};

const DispatchTables& Dispatchers() {
    static const DispatchTables tables = [] {
        DispatchTables d{};
        for (int type = kFirstType; type <= kLastType; ++type) {
            const bool has = type < 0 || (type >= kFirstObjectType && type <= kLastBuiltInType) ||
                             type >= kExtensionTypeBase;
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
    return tables;
}

void* DispatcherOf(void* const* table, int16_t type) {
    return type >= kFirstType && type <= kLastType ? table[type - kFirstType] : nullptr;
}

template <typename R> bool Store(std::vector<R>& table, int32_t index, R routine) {
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return false;
    table[static_cast<size_t>(index)] = routine;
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

RoutineCounts RoutineTableCounts(int16_t type) {
    const int i = TableIndex(type);
    return i < 0 ? RoutineCounts{0, 0, 0} : kCounts[i];
}

bool SetRoutine(int16_t type, int16_t number, ActionRoutine routine) {
    const Target t = SetTarget(type, type == kCommonRoutines ? Target{7, number} : ActionTarget(type, number),
                               number >= kOwnRoutinesFrom);
    if (t.table < 0) return false;
    if (type == kCommonRoutines && number >= kOwnRoutinesFrom + 2) return false;
    return Store(AllTables()[static_cast<size_t>(t.table)].actions, t.index, routine);
}

bool SetRoutine(int16_t type, int16_t number, ConditionRoutine trigger, ConditionRoutine polled) {
    const Target t = SetTarget(type, type == kCommonRoutines ? Target{7, -1 - number} : ConditionTarget(type, number),
                               -1 - number >= kOwnRoutinesFrom);
    if (t.table < 0) return false;
    Tables& tables = AllTables()[static_cast<size_t>(t.table)];
    return Store(tables.trigger, t.index, trigger) && Store(tables.polled, t.index, polled);
}

bool SetRoutine(int16_t type, int16_t number, ExpressionRoutine routine) {
    const Target t = SetTarget(type, type == kCommonRoutines ? Target{7, number} : ActionTarget(type, number),
                               number >= kOwnRoutinesFrom);
    if (t.table < 0) return false;
    return Store(AllTables()[static_cast<size_t>(t.table)].expressions, t.index, routine);
}

void ClearRoutines() {
    SetExtensionConventionTables(8, {});
    SetExtensionConventionTables(9, {});
    for (Tables& t : AllTables()) {
        std::fill(t.trigger.begin(), t.trigger.end(), nullptr);
        std::fill(t.polled.begin(), t.polled.end(), nullptr);
        std::fill(t.actions.begin(), t.actions.end(), nullptr);
        std::fill(t.expressions.begin(), t.expressions.end(), nullptr);
    }
}

void DispatchAction(EventItem action) {
    if (void* d = DispatcherOf(Dispatchers().actions, action.type())) reinterpret_cast<ActionDispatcher>(d)(action);
}

bool DispatchTriggerCondition(EventItem condition, ObjectRecord* trigger) {
    void* d = DispatcherOf(Dispatchers().trigger, condition.type());
    return d && reinterpret_cast<ConditionDispatcher>(d)(condition, trigger);
}

bool DispatchPolledCondition(EventItem condition) {
    void* d = DispatcherOf(Dispatchers().polled, condition.type());
    return d && reinterpret_cast<ConditionDispatcher>(d)(condition, nullptr);
}

void DispatchExpression() {
    const int16_t type = static_cast<int16_t>(LoadLE16(CurrentToken()));
    if (void* d = DispatcherOf(Dispatchers().expressions, type))
        reinterpret_cast<ExpressionDispatcher>(d)();
    else
        EmptyExpression();
}

ExpressionRoutine ExpressionRoutineOf(int16_t type, int16_t number) {
    if (type == 0 || DispatcherOf(Dispatchers().expressions, type) != reinterpret_cast<void*>(&ExpressionOfTables)) return nullptr;
    return RoutineOfTables(type, number);
}

const ExpressionRoutine* SystemExpressionCells(int32_t* count) {
    const std::vector<ExpressionRoutine>& cells = AllTables()[static_cast<size_t>(TableIndex(-1))].expressions;
    *count = static_cast<int32_t>(cells.size());
    return cells.data();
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

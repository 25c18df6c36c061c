// Routine tables and dispatch: every condition, action and expression names
// an object type and a routine number; four dispatch tables indexed by
// type + 7 (types -7 to 127) choose the dispatcher of the type, which chooses
// the routine. Non-instance types (-7 to -1) index their own tables; object
// types (2 to 9 and the extension types 32 to 127) send numbers below 80
// (conditions -1 to -80) to the common tables and the others to their own
// (own action or expression n = number - 80, own condition n = -81 - number).
// A condition number c selects entry -1 - c. An empty cell, a number past its
// table and a type without a dispatcher (1, 10 to 31) make the action do
// nothing, the condition false and the expression the integer 0.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// An action: the item (the routine works on the current run header).
using ActionRoutine = void (*)(EventItem action);
// A condition: the item, and the object that raised the event in the trigger
// form (null for a system event and in the polled form). The routine applies
// the item's negation itself where it supports it.
using ConditionRoutine = bool (*)(EventItem condition, ObjectRecord* trigger);
// An expression: writes the value record of the current level; it may move the
// token pointer over its arguments, leaving it on the last token it read.
using ExpressionRoutine = void (*)();

// The tables shared by the object types (type 1 has no routines of its own).
inline constexpr int16_t kCommonRoutines = 1;
// Routine kinds, in the order of the routine-tables record.
enum RoutineKind : int32_t {
    kTriggerConditions = 0,
    kPolledConditions = 1,
    kActions = 2,
    kExpressions = 3,
};
inline constexpr int32_t kDispatchTypes = 135;   // types -7 to 127
inline constexpr int16_t kOwnRoutinesFrom = 80;

// The routine counts of a table: conditions, actions, expressions (0 when
// the type has no table). For kCommonRoutines the expression count includes
// the empty number 0.
struct RoutineCounts {
    int32_t conditions, actions, expressions;
};
RoutineCounts RoutineTableCounts(int16_t type);

// Fills a cell (type -7 to -1, 2 to 9 or kCommonRoutines; number as items and
// tokens carry it, an own routine of an object type from 80, a condition
// negative); false for a cell outside the tables, and for the own routines
// of types 8 and 9, which are in the extension convention
// (SetExtensionConventionTables). Null empties the cell.
bool SetRoutine(int16_t type, int16_t number, ActionRoutine routine);
bool SetRoutine(int16_t type, int16_t number, ConditionRoutine trigger, ConditionRoutine polled);
bool SetRoutine(int16_t type, int16_t number, ExpressionRoutine routine);
// Empties every cell.
void ClearRoutines();

void DispatchAction(EventItem action);
// The routine DispatchAction calls directly for the item, one whose effects
// the engine knows (IsKnownAction); null when it would call none or make an
// untrusted call.
ActionRoutine KnownActionRoutineOf(EventItem action);
// The routine the polled condition's dispatch calls when it is one whose
// effects the engine knows (IsKnownCondition), else null.
ConditionRoutine KnownPolledConditionOf(EventItem condition);
// The engine's own routines that write neither the program's bytes nor the
// routine cells, and reach no module's code but through an UntrustedCall of
// their own (program_writes.h): the dispatch calls them directly, where it
// calls every other routine as an untrusted call, so that a pass running
// them leaves the program's write count where it was and the groups' plans
// stand. Each family marks its routines of that kind when it installs them;
// a routine put in a cell by anything else is not marked.
void TrustRoutine(ActionRoutine routine);
void TrustRoutine(ConditionRoutine routine);
bool IsTrustedRoutine(const void* routine);
inline bool IsTrustedRoutine(ActionRoutine r) { return IsTrustedRoutine(reinterpret_cast<const void*>(r)); }
inline bool IsTrustedRoutine(ConditionRoutine r) { return IsTrustedRoutine(reinterpret_cast<const void*>(r)); }
bool DispatchTriggerCondition(EventItem condition, ObjectRecord* trigger);
bool DispatchPolledCondition(EventItem condition);
// The routine of the current token (the evaluator calls it).
void DispatchExpression();
// The routine DispatchExpression reaches for a token of the type (not 0) and
// number; null for an empty cell, a number past its table or a type without
// a dispatcher (the token's value is then the integer 0).
ExpressionRoutine ExpressionRoutineOf(int16_t type, int16_t number);

// The cells of the tables, which the evaluator reads in line.
namespace routine_cells {
inline constexpr int32_t kConditionCells = 43, kActionCells = 82, kExpressionCells = 68;
struct Table {
    ConditionRoutine trigger[kConditionCells];
    ConditionRoutine polled[kConditionCells];
    ActionRoutine actions[kActionCells];
    ExpressionRoutine expressions[kExpressionCells];
};
// Index 0 to 6: types -7 to -1; 7: the common tables; 8 to 15: types 2 to 9.
// Each holds as many routines as RoutineTableCounts says; the cells past
// them stay empty.
inline constexpr int kTableCount = 16;
inline constexpr int kSystemTable = 6, kCommonTable = 7;
inline constexpr int32_t kSystemExpressionCount = 68;
inline constexpr int32_t kCommonConditionCount = 43, kCommonActionCount = 82, kCommonExpressionCount = 45;
extern Table tables[kTableCount];
} // namespace routine_cells

// ExpressionRoutineOf in line for the tokens of the object types (2 to 9, 32
// to 127) with a common number (0 to 79), which the common table holds.
inline ExpressionRoutine ObjectExpressionRoutine(int16_t type, int16_t number) {
    if (number >= 0 && number < kOwnRoutinesFrom &&
        ((type >= kFirstObjectType && type <= 9) || (type >= kExtensionTypeBase && type <= 127)))
        return number < routine_cells::kCommonExpressionCount ? routine_cells::tables[routine_cells::kCommonTable].expressions[number]
                                                              : nullptr;
    return ExpressionRoutineOf(type, number);
}

// The cells of the system type's (-1) expressions and their count: the
// evaluator reads its constants' cells there.
inline const ExpressionRoutine* SystemExpressionCells(int32_t* count) {
    *count = routine_cells::kSystemExpressionCount;
    return routine_cells::tables[routine_cells::kSystemTable].expressions;
}

// The dispatch table of a kind: kDispatchTypes entries, null for none.
void* const* DispatchTable(RoutineKind kind);

} // namespace quillrun

// The bridges to routines in the extension convention: the own routines of
// extension types (from their modules' run infos) and of the built-in types
// 8 and 9 (from the tables installed for them). An action is
// routine(object, word 1, word 2), a condition the same giving non-zero for
// true, an expression routine(object, address of the run header's token
// pointer) giving a word whose kind the object's flags2 tell. The bridges
// choose the object, evaluate the parameters into words and set the object's
// routine number, parameter pointer and flags; the run header's service
// words let the routines read their parameters themselves.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// An object type's own routines in the extension convention, indexed by the
// own number (condition -81 - number, action and expression number - 80).
struct ExtensionConventionTables {
    const ExtConditionFn* conditions;
    int32_t conditionCount;
    const ExtActionFn* actions;
    int32_t actionCount;
    const ExtExpressionFn* expressions;
    int32_t expressionCount;
};
// Installs the tables of a built-in type that follows the convention (8
// formatted text, 9 sub-application); false for another type. Empty tables
// (all null) empty its cells.
bool SetExtensionConventionTables(int16_t type, const ExtensionConventionTables& tables);

// The routine of an own number (index from 0) of a type in the extension
// convention, null for an empty cell, an index past the tables or a type
// without such tables.
ExtConditionFn OwnCondition(int16_t type, int32_t index);
ExtActionFn OwnAction(int16_t type, int32_t index);
ExtExpressionFn OwnExpression(int16_t type, int32_t index);
// Whether the type's own numbers go through the bridges (8, 9, 32 to 127).
inline bool UsesExtensionConvention(int16_t type) { return type == 8 || type == 9 || (type >= kExtensionTypeBase && type <= 127); }

void CallExtensionAction(EventItem action, ExtActionFn routine);
bool CallExtensionTriggerCondition(EventItem condition, ExtConditionFn routine, ObjectRecord* trigger);
bool CallExtensionPolledCondition(EventItem condition, ExtConditionFn routine);
// The current token is the expression's; its value goes to the current level.
void CallExtensionExpression(ExtExpressionFn routine);
// The operand routine of an own expression token of such a type.
void ExtensionExpressionOperand();

// --- the run header's service words ---
intptr_t GetFirstExpressionParameter(void* object, intptr_t wantedKind, intptr_t ignored);   // 219
intptr_t GetNextExpressionParameter(void* object, intptr_t wantedKind, intptr_t ignored);    // 220
intptr_t GetNextRoutineParameter(void* object, intptr_t wantedKind, intptr_t ignored);       // 232
intptr_t GetComparedValueAsFloat(intptr_t ignored, intptr_t which, intptr_t ignored2);       // 234
intptr_t RunServiceReturnZero(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);       // 235, 236
// A RoutineTablesRecord of the C heap (the caller frees it); 0 when it
// cannot be made.
intptr_t CreateRoutineTablesObject(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);  // 239
intptr_t EvaluateNextParameter(void* object);                                                 // 243

} // namespace quillrun

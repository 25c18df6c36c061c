// The expression evaluator: an operator-precedence reduction over the infix
// token stream of a parameter, with its stacks in the current run header (the
// value stack is the run header's eventRecords, one record per level). It is
// re-entrant: an operand routine may evaluate a nested expression one level
// further up. Also the run header's pool of temporary strings, which lives
// until the end of the frame pass that filled it.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/events/current_run_header.h"

namespace quillrun {

namespace evaluation {
// The run header whose expression is being evaluated (null between
// evaluations): the operand routines' value record and token are its own.
extern RunHeader* evaluatingRunHeader;
} // namespace evaluation

// The evaluating run header, else the current one.
inline RunHeader* EvaluatingRunHeader() {
    RunHeader* rh = evaluation::evaluatingRunHeader;
    return rh ? rh : EngineRunHeader();
}

// While a condition evaluates an expression for one object, expressions on
// that object's list refer to it.
class TestedObject {
public:
    TestedObject(RunHeader* rh, ObjectRecord* object) : rh_(rh), previous_(rh->testedObject) {
        rh->testedObject = object;
    }
    ~TestedObject() { rh_->testedObject = previous_; }
    TestedObject(const TestedObject&) = delete;
    TestedObject& operator=(const TestedObject&) = delete;

private:
    RunHeader* rh_;
    ObjectRecord* previous_;
};

// Evaluates the tokens at the token pointer one level above the current one
// and answers the value of that level. On return the token pointer is on the
// token that ended the expression and the level is what it was. An evaluation
// that would pass level 255 answers integer 0 (the run header's overflow
// value), its token pointer on the token that ends it.
ValueRecord* EvaluateExpression();
// The expression of a parameter record (its tokens 6 bytes in).
ValueRecord* EvaluateParameterValue(uint8_t* parameter);
// Its string, or the empty string when the value is not a string.
const char16_t* EvaluateParameterString(uint8_t* parameter);

// Operand routines of the type-0 tokens: the unary minus and the group.
void NegateOperand();
void EvaluateParenthesis();
// The operators: each applies itself to the value records of the current
// level (the left operand, which receives the result) and the level above.
void OperatorAdd();
void OperatorSubtract();
void OperatorMultiply();
void OperatorDivide();
void OperatorModulo();
void OperatorPower();
void OperatorAnd();
void OperatorOr();
void OperatorXor();

// The value record of the current level (what an operand routine writes).
inline ValueRecord* CurrentValue() {
    RunHeader* rh = EvaluatingRunHeader();
    return &rh->eventRecords[rh->expressionLevel];
}
// The token being evaluated.
inline uint8_t* CurrentToken() { return EvaluatingRunHeader()->expressionToken; }
// Leaves the token pointer on the last token of the current operand: its own
// token, or the closing token of the argument list that follows it (what an
// operand routine that reads no argument does with arguments it was given).
void SkipOperandArguments();

// --- temporary strings ---

// Enters a block of the C heap into the current run header's pool and
// answers it. Without a run header, or when the pool cannot grow, the block
// stays the caller's.
void* RegisterTempString(void* block);
// The same, false when the block stays the caller's.
bool TryRegisterTempString(void* block);
// Frees every block of the current run header's pool (the array is kept).
void FreeTempStrings();
// Frees the pool's blocks and its array.
void ReleaseTempStrings(RunHeader* runHeader);

} // namespace quillrun

// The arguments of the current expression token, read in order by the
// expression routines that take a list. Each is evaluated one level
// up and copied out; past the last one written (or without an argument list)
// an argument is the integer 0 and nothing is read. Finish leaves the token
// pointer on the list's closing token (the token itself without a list),
// having passed over arguments the routine did not read.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/values.h"

namespace quillrun {

class ExpressionArguments {
public:
    ExpressionArguments() : rh_(CurrentRunHeader()), token_(rh_ ? rh_->expressionToken : nullptr) {
        if (token_ && BeginsArguments(token_ + LoadLE16(token_ + 4))) next_ = token_ + LoadLE16(token_ + 4);
    }
    ExpressionArguments(const ExpressionArguments&) = delete;
    ExpressionArguments& operator=(const ExpressionArguments&) = delete;
    ~ExpressionArguments() { Finish(); }

    ValueRecord Next() {
        ValueRecord v{};
        v.type = kValueInteger;
        if (!next_) return v;
        rh_->expressionToken = next_;
        v = *EvaluateExpression();
        uint8_t* at = rh_->expressionToken;
        next_ = IsSeparator(at) ? at + kSeparatorTokenSize : nullptr;
        last_ = at;
        return v;
    }
    int32_t NextInt() {
        const ValueRecord v = Next();
        return ValueToInt(&v);
    }
    double NextDouble() {
        const ValueRecord v = Next();
        return ValueToDouble(&v);
    }
    // The string of the next argument; the empty string when it is not one.
    const char16_t* NextString() {
        const ValueRecord v = Next();
        return v.type == kValuePointer ? GetValueString(&v) : u"";
    }
    void Finish() {
        if (!rh_ || finished_) return;
        finished_ = true;
        if (!token_ || !last_) {
            // No list, or none of it read: the evaluator's own skip.
            if (token_) rh_->expressionToken = token_;
            if (next_) SkipOperandArguments();
            return;
        }
        const uint8_t* at = last_;
        while (IsSeparator(at)) at = ExpressionEnd(at + kSeparatorTokenSize);
        rh_->expressionToken = const_cast<uint8_t*>(at);
    }

private:
    static bool IsSeparator(const uint8_t* at) {
        return LoadLE16(at) == 0 && static_cast<int16_t>(LoadLE16(at + 2)) == kTokenSeparator;
    }

    RunHeader* rh_;
    uint8_t* token_;
    uint8_t* next_ = nullptr;
    uint8_t* last_ = nullptr;
    bool finished_ = false;
};

} // namespace quillrun

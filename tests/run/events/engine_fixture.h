// A run header of its own for the evaluator and the dispatch: its value
// stack, a few object infos, and the engine's routines installed. Parameters
// are built from the writers' tokens and evaluated where they lie.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/events.h"
#include "quillrun/events/values.h"
#include "quillrun/app/writers/event_writer.h"

namespace enginetest {

using namespace quillrun;
using quillwriters::Bytes;

// A parameter record (size, code, data).
inline Bytes Parameter(int16_t code, const Bytes& data) {
    Bytes p(4);
    StoreLE16(p.data(), static_cast<uint16_t>(4 + data.size()));
    StoreLE16(p.data() + 2, static_cast<uint16_t>(code));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// An expression parameter (code 22) of the tokens.
inline Bytes ExpressionParameter(const Bytes& tokens) {
    const Bytes list[] = {tokens};
    return Parameter(22, quillwriters::ExpressionData(list));
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousRunHeader_ = Services().currentRunHeader;
        previousApp_ = Services().currentApplication;
        rh_.eventRecords = records_;
        rh_.application = &app_;
        app_.utf16 = 1;
        Services().currentRunHeader = &rh_;
        Services().currentApplication = &app_;
        InstallEvents();
    }
    void TearDown() override {
        ReleaseTempStrings(&rh_);
        std::free(app_.globalValues);
        Services().currentRunHeader = previousRunHeader_;
        Services().currentApplication = previousApp_;
        ClearRoutines();
    }

    // Evaluates the parameter held in `bytes` (kept alive by the caller).
    ValueRecord Evaluate(Bytes& bytes) {
        ValueRecord v = *EvaluateParameterValue(bytes.data());
        EXPECT_EQ(rh_.expressionLevel, 0);
        return v;
    }
    ValueRecord EvaluateInfix(const std::string& text) {
        held_.push_back(ExpressionParameter(quillwriters::InfixTokens(text)));
        return Evaluate(held_.back());
    }
    // One group holding an item of the object type `type`, kept for the
    // test: the item's view (a condition when its number is negative).
    EventItem HeldItem(int16_t type, int16_t number, std::vector<quillwriters::EventParameterFields> parameters,
                       bool negated) {
        quillwriters::EventItemFields item;
        item.type = type;
        item.number = number;
        item.flags2 = negated ? 1 : 0;
        item.parameters = std::move(parameters);
        quillwriters::EventGroupFields group;
        const bool condition = number < 0;
        (condition ? group.conditions : group.actions).push_back(item);
        const quillwriters::EventGroupFields groups[] = {group};
        held_.push_back(quillwriters::EventGroups(groups));
        return EventItem{held_.back().data() + kGroupHeadSize, condition};
    }

    RunHeader rh_{};
    ApplicationRecord app_{};
    ValueRecord records_[kExpressionLevels]{};
    std::vector<Bytes> held_;
    RunHeader* previousRunHeader_ = nullptr;
    ApplicationRecord* previousApp_ = nullptr;
};

} // namespace enginetest

#include <gtest/gtest.h>

#include <memory>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound/audio.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/event_program.h"
#include "tests/support/stand_in_events.h"
#include "tests/support/library_fixture.h"

namespace {

using namespace quillrun;

class StandInEventsTest : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        plat::AudioForceHeadless(true);
        ResetStandInEvents();
        InstallStandInEvents();
        SeamWatch() = {};
        SeamCalls().clear();
    }
    void TearDown() override {
        ResetStandInEvents();
        SeamWatch() = {};
        plat::AudioForceHeadless(false);
        LibraryFixture::TearDown();
    }
};

// The pool is the current run header's; releasing the run header's engine
// state frees what is left and the array.
TEST_F(StandInEventsTest, TempStringPoolGrowsBy64AndFreesEveryBlock) {
    RunHeader rh{};
    // The header lives on this test's stack, so the earlier pointer has to be back in place before
    // the test returns.
    RunHeader* previous = Services().currentRunHeader;
    Services().currentRunHeader = &rh;
    // One block more than 64 forces a second growth step, which gives the capacity of 128 checked
    // below.
    for (int i = 0; i < 65; ++i) {
        void* block = std::malloc(8);
        EXPECT_EQ(Events().RegisterTempString(block), block);
    }
    EXPECT_EQ(TempStringCount(), 65);
    EXPECT_EQ(TempStringCapacity(), 128);
    Events().FreeTempStrings(); // the sanitizer sees a block left or freed twice
    EXPECT_EQ(TempStringCount(), 0);
    Events().FreeTempStrings();
    EXPECT_EQ(TempStringCount(), 0);
    // Leaves one block in the pool, so that releasing the engine state has both a block and the
    // array to free.
    Events().RegisterTempString(std::malloc(8));
    Events().ReleaseFrameEvents(&rh);
    EXPECT_EQ(rh.tempStrings, nullptr);
    EXPECT_EQ(TempStringCapacity(), 0);
    Services().currentRunHeader = previous;
}

// A scripted end code ends the frame at its pass, on the current run header.
TEST_F(StandInEventsTest, ScriptedEndCodeEndsTheRunAtItsPass) {
    struct Case {
        int32_t endAtPass, endCode, passLimit;
        int32_t steps, finalCode;
    };
    // In the first case the third pass sets 101, well before the limit of 100. In the last one
    // nothing is scripted, so the fourth pass reaches the limit and ends the run.
    const Case cases[] = {
        {3, 101, 100, 3, 101},
        {1, -2, 100, 1, -2},
        {0, 0, 4, 4, kEndCodeWindowClosed}, // no script: the pass limit
    };
    auto rh = std::make_unique<RunHeader>();
    RunHeader* const saved = Services().currentRunHeader;
    Services().currentRunHeader = rh.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endAtPass);
        ResetStandInEvents();
        // The header is reused between cases, and an end code left from the last one would keep
        // the loop from running at all.
        rh->endCode = 0;
        StandInEvents().endAtPass = c.endAtPass;
        StandInEvents().endCode = c.endCode;
        StandInEvents().passLimit = c.passLimit;
        int32_t steps = 0;
        // The cap of 1000 turns a run that never ends into a failed count instead of a hang.
        while (rh->endCode == 0 && steps < 1000) {
            Events().EvaluateFrameTimerEvents();
            ++steps;
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(rh->endCode, c.finalCode);
        EXPECT_EQ(StandInPasses(), c.steps);
    }
    Services().currentRunHeader = saved;
}

// Requests are refused until the script says otherwise. Refused ones are logged too, hence four
// entries.
TEST_F(StandInEventsTest, RequestsAreTakenAsScripted) {
    EXPECT_EQ(Events().RaiseCloseRequestEvent(), 0);
    EXPECT_EQ(Events().RaiseMenuCommandEvent(2000, 0), 0);
    StandInEvents().closeRequestTaken = true;
    StandInEvents().menuCommandTaken = true;
    EXPECT_EQ(Events().RaiseCloseRequestEvent(), 1);
    EXPECT_EQ(Events().RaiseMenuCommandEvent(2000, 0), 1);
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{"RaiseCloseRequestEvent", "RaiseMenuCommandEvent",
                                                     "RaiseCloseRequestEvent", "RaiseMenuCommandEvent"}));
}

// Eleven pushes fill the first 10 slots and grow the list to 20. The list holds addresses and does
// not own the values, so just its array is freed at the end.
TEST_F(StandInEventsTest, PointerListGrowsBy10AndAnswersNullBeyondItsCapacity) {
    EventPointerList list{nullptr, 0, 0};
    int values[11];
    for (int& v : values) PointerListPush(&list, &v);
    EXPECT_EQ(list.count, 11);
    EXPECT_EQ(list.capacity, 20);
    EXPECT_EQ(PointerListGet(&list, 10), &values[10]);
    EXPECT_EQ(PointerListGet(&list, 15), nullptr); // within the capacity, never pushed
    EXPECT_EQ(PointerListGet(&list, 20), nullptr);
    EXPECT_EQ(PointerListGet(&list, -1), nullptr);
    std::free(list.entries);
}

} // namespace

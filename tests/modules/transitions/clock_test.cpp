// The effects' clock on the platform's clock (a fake one here), and the
// module's random numbers.
#include <gtest/gtest.h>

#include <thread>

#include "modules/transitions/catalogue.h"
#include "modules/transitions/effects.h"
#include "platform/base/time.h"

namespace {

using namespace quilltrans;

// An effect that shows its step clock.
class Probe final : public CTransitionImpl {
public:
    Probe() : CTransitionImpl(0, 0) {}
    CTransitionImpl* Clone() override { return new Probe; }
    uint32_t GetID() override { return 0; }
    uint32_t StepClock() { return UpdateTransitionTime(); }
};

class StepClock : public ::testing::Test {
protected:
    plat::FakeClock clock_{1000};
    plat::ScopedClock scoped_{&clock_};
    Probe probe_;
};

TEST_F(StepClock, StartOfNoDurationLastsOneMillisecond) {
    EXPECT_EQ(probe_.Start(0), 1);
    EXPECT_EQ(probe_.IsCompleted(), 0);
    EXPECT_EQ(probe_.StepClock(), 0u);
    clock_.Advance(1);
    EXPECT_EQ(probe_.IsCompleted(), 1);
    EXPECT_EQ(probe_.StepClock(), 1u);
}

// Readings from the start, kept at the duration; GetElapsed gives the last
// step's reading without reading the clock again.
TEST_F(StepClock, StepsReadTheClockUpToTheEnd) {
    probe_.Start(100);
    struct Case {
        uint32_t advance, elapsed;
        int32_t completed;
    } cases[] = {{0, 0, 0}, {30, 30, 0}, {69, 99, 0}, {1, 100, 1}, {500, 100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        clock_.Advance(c.advance);
        EXPECT_EQ(probe_.IsCompleted(), c.completed);
        EXPECT_EQ(probe_.StepClock(), c.elapsed);
        clock_.Advance(5);
        EXPECT_EQ(probe_.GetElapsed(), c.elapsed);
        clock_.Set(clock_.NowMs() - 5);
    }
}

// A run started in the upper half of the counter uses shifted readings, so
// that they keep increasing across the counter's wrap.
TEST_F(StepClock, RunsStartedInTheUpperHalfKeepCountingAcrossTheWrap) {
    struct Case {
        const char* what;
        uint32_t start;
    } cases[] = {{"at 0x80000000", 0x80000000u}, {"at 0x7FFFFFFF", 0x7FFFFFFFu}, {"16 ms before the wrap", 0xFFFFFFF0u},
                 {"below the upper half", 0x7FFFFFF0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.Set(c.start);
        probe_.Start(100);
        EXPECT_EQ(probe_.StepClock(), 0u);
        clock_.Advance(20); // across the wrap for the third case
        EXPECT_EQ(probe_.IsCompleted(), 0);
        EXPECT_EQ(probe_.StepClock(), 20u);
        clock_.Advance(79);
        EXPECT_EQ(probe_.IsCompleted(), 0);
        clock_.Advance(1);
        EXPECT_EQ(probe_.IsCompleted(), 1);
        EXPECT_EQ(probe_.StepClock(), 100u);
    }
}

TEST_F(StepClock, NeverStartedOrEndedIsCompleted) {
    EXPECT_EQ(probe_.IsCompleted(), 1);
    EXPECT_EQ(probe_.GetElapsed(), 0u);
    probe_.Start(100);
    EXPECT_EQ(probe_.IsCompleted(), 0);
    probe_.End();
    EXPECT_EQ(probe_.IsCompleted(), 1);
    // A new start runs again.
    probe_.Start(100);
    EXPECT_EQ(probe_.IsCompleted(), 0);
}

// SetElapsed moves the start, and the end with it.
TEST_F(StepClock, SetElapsedMovesTheStartAndTheEnd) {
    probe_.Start(100);
    clock_.Advance(10);
    EXPECT_EQ(probe_.StepClock(), 10u);
    probe_.SetElapsed(90);
    EXPECT_EQ(probe_.GetElapsed(), 90u);
    EXPECT_EQ(probe_.IsCompleted(), 0);
    clock_.Advance(9);
    EXPECT_EQ(probe_.IsCompleted(), 0);
    EXPECT_EQ(probe_.StepClock(), 99u);
    clock_.Advance(1);
    EXPECT_EQ(probe_.IsCompleted(), 1);
    // Finish puts the reading at the end.
    probe_.SetElapsed(0);
    probe_.Finish();
    EXPECT_EQ(probe_.GetElapsed(), 100u);
}

TEST(RandomNumbers, SeedOneGivesTheKnownSequence) {
    SeedRandom(1);
    EXPECT_EQ(Random(), 41);
    EXPECT_EQ(Random(), 18467);
    EXPECT_EQ(Random(), 6334);
    // Each thread has its own state.
    int32_t other = -1;
    SeedRandom(1);
    std::thread([&] {
        SeedRandom(1);
        Random();
        other = Random();
    }).join();
    EXPECT_EQ(other, 18467);
    EXPECT_EQ(Random(), 41);
}

// The advanced scrolling seeds the generator from the clock when its
// prototype is built and when it is cloned; no other effect does.
TEST(RandomNumbers, AdvancedScrollingSeedsFromTheClock) {
    plat::FakeClock clock(1);
    plat::ScopedClock scoped(&clock);
    SeedRandom(7);
    BuildPrototypeTable();
    EXPECT_EQ(Random(), 41);
    SeedRandom(7);
    const int32_t afterSeven = Random();
    SeedRandom(7);
    quillrun::CTransition* fade = CreateTransition(0, FourCharacters("FADE"), nullptr, 0);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(Random(), afterSeven);
    fade->Delete();
    clock.Set(1);
    SeedRandom(7);
    quillrun::CTransition* scrolling = CreateTransition(0, FourCharacters("SE00"), nullptr, 0);
    ASSERT_NE(scrolling, nullptr);
    EXPECT_EQ(Random(), 41);
    scrolling->Delete();
    DestroyPrototypeTable();
}

} // namespace

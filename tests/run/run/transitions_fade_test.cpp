// The transition host with the transitions module's own fade: the module
// cache holds the effect code's CreateTransition (linked into this test), and
// the state machine runs a frame's fades on the virtual clock.
#include <cstdlib>
#include <cstring>

#include "modules/transitions/catalogue.h"
#include "tests/run/run/run_fixture.h"
#include "tests/run/run/transition_fixture.h"

namespace runtest {
namespace {

using quillwriters::TransitionFields;
using quillwriters::TransitionId;

constexpr uint32_t kRed = 0x0000FF;   // frame 0
constexpr uint32_t kGreen = 0x00FF00; // frame 1

class ModuleFade : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        quilltrans::BuildPrototypeTable();
        // The module's record in the cache, as if loaded from the temporary folder.
        const std::u16string name = u"quilltrans.dll";
        auto* record = static_cast<TransitionModuleRecord*>(std::calloc(1, sizeof(TransitionModuleRecord)));
        auto* copy = static_cast<char16_t*>(std::calloc(name.size() + 1, sizeof(char16_t)));
        ASSERT_TRUE(record && copy);
        std::memcpy(copy, name.data(), name.size() * sizeof(char16_t));
        *record = {nullptr, copy, &quilltrans::CreateTransition};
        Services().transitionModules = record;
        Services().transitionModuleCount = 1;
    }
    void TearDown() override {
        RunTest::TearDown();
        FreeTransitionModules();
        quilltrans::DestroyPrototypeTable();
    }

    // Two frames of 64 × 48, red then green, black borders; the first fades
    // in and out with the effect (FADE unless told) over 100 ms.
    void Use(uint32_t fadeOutColour, uint32_t effect = TransitionId("FADE"), const quillwriters::Bytes& parameters = {}) {
        TransitionFields fade;
        fade.id = effect;
        fade.module = u"quilltrans.trans";
        fade.duration = 100;
        fade.parameters = parameters;
        UseFileApplication([&](int i, quillwriters::FrameWriter& f) {
            f.Header({64, 48, i == 0 ? kRed : kGreen, 0});
            if (i != 0) return;
            f.FadeIn(fade);
            TransitionFields out = fade;
            out.flags = 1;
            out.colour = fadeOutColour;
            f.FadeOut(out);
        });
        ASSERT_EQ(StartApplicationRun(app_), 1);
    }
    // The frame surface's colour at a few places, the same everywhere.
    uint32_t FrameColour() {
        cSurfaceHandle* surface = app_->currentFrame ? app_->currentFrame->surface : nullptr;
        EXPECT_NE(surface, nullptr);
        if (!surface) return 0xDEADBEEF;
        uint32_t first = 0;
        surface->GetPixel(0, 0, &first);
        for (auto [x, y] : {std::pair{63, 0}, std::pair{31, 23}, std::pair{0, 47}, std::pair{63, 47}}) {
            uint32_t colour = 0;
            surface->GetPixel(x, y, &colour);
            EXPECT_EQ(colour & 0xFFFFFF, first & 0xFFFFFF) << x << "," << y;
        }
        return first & 0xFFFFFF;
    }
};

// Fading in from the border colour (black) to the red frame, then out to
// the definition's colour (blue): each step shows the blend for its time.
TEST_F(ModuleFade, FrameFadesInAndOutThroughTheStateMachine) {
    Use(0xFF0000);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    ASSERT_EQ(app_->state, kStateFadeIn);
    ASSERT_NE(app_->currentFrame->transition, nullptr);
    EXPECT_EQ(static_cast<CTransition*>(app_->currentFrame->transition)->GetID(), TransitionId("FADE"));
    EXPECT_EQ(FrameColour(), 0x000000u);
    // level = e × 128 / 100; red 255 drawn over black: 255 × level >> 7.
    struct Step {
        uint32_t advance, colour;
    } in[] = {{25, 0x00003F}, {25, 0x00007F}, {25, 0x0000BF}};
    for (const Step& s : in) {
        clock_.Advance(s.advance);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        EXPECT_EQ(app_->state, kStateFadeIn);
        EXPECT_EQ(FrameColour(), s.colour);
    }
    clock_.Advance(25);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateRunning);
    EXPECT_EQ(app_->currentFrame->transition, nullptr);
    // The fade's end shows its last picture: the frame, whole.
    EXPECT_EQ(FrameColour(), kRed);

    // The frame's end fades out to blue, from that picture (nothing here
    // draws the running frame).
    Script().onMainPass = [](RunHeader* r) {
        if (CurrentApplication()->currentFrameIndex == 0) r->endCode = kEndNextFrame;
    };
    for (int i = 0; i < 20 && app_->state == kStateRunning; ++i) StepApplication(app_, 0);
    ASSERT_EQ(app_->state, kStateFadeOut);
    EXPECT_EQ(FrameColour(), kRed);
    // The old picture over the new at level: (old × (128 − level) + new × level) >> 7.
    clock_.Advance(50);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateFadeOut);
    EXPECT_EQ(FrameColour(), 0x7F007Fu);
    clock_.Advance(25);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(FrameColour(), 0xBF003Fu);
    // Its end starts the next frame.
    clock_.Advance(25);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->currentFrameIndex, 1);
    EXPECT_EQ(app_->state, kStateRunning);
    EndApplicationRun(app_);
}

// Bands draw only the strip each step adds: the fade's steps stop short of
// the end (the last at 90 of 100 ms), so the end of the fade draws what is
// left. The last picture of a fade-in is the frame, whole, and the next step
// of the state machine runs it; a fade-out ends on its colour.
TEST_F(ModuleFade, BandsLeaveNoStripWhenTheStepsStopShortOfTheEnd) {
    // Four bands from the left: 16 pixels each, p = elapsed × 16 / 100.
    Use(0xFF0000, TransitionId("BAND"), quillwriters::Bytes{4, 0, 0, 0});
    EXPECT_EQ(StepApplication(app_, 0), 1);
    ASSERT_EQ(app_->state, kStateFadeIn);
    for (int i = 0; i < 3; ++i) {
        clock_.Advance(30);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        ASSERT_EQ(app_->state, kStateFadeIn);
    }
    // At 90 ms: 14 columns of each band drawn, two still black.
    cSurfaceHandle* surface = app_->currentFrame->surface;
    uint32_t colour = 0;
    surface->GetPixel(14, 10, &colour);
    EXPECT_EQ(colour & 0xFFFFFF, 0u);
    clock_.Advance(30);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    ASSERT_EQ(app_->state, kStateRunning);
    auto countOther = [&](uint32_t expected) {
        int32_t other = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                uint32_t c = 0;
                app_->currentFrame->surface->GetPixel(x, y, &c);
                other += (c & 0xFFFFFF) != expected;
            }
        return other;
    };
    EXPECT_EQ(countOther(kRed), 0);

    // The fade-out's steps stop short too; its end shows the colour whole.
    Script().onMainPass = [](RunHeader* r) {
        if (CurrentApplication()->currentFrameIndex == 0) r->endCode = kEndNextFrame;
    };
    for (int i = 0; i < 20 && app_->state == kStateRunning; ++i) StepApplication(app_, 0);
    ASSERT_EQ(app_->state, kStateFadeOut);
    for (int i = 0; i < 3; ++i) {
        clock_.Advance(30);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        ASSERT_EQ(app_->state, kStateFadeOut);
    }
    EXPECT_NE(countOther(0xFF0000), 0);
    // The step that finds the fade completed (before the state machine goes
    // on to the next frame).
    clock_.Advance(30);
    EXPECT_EQ(StepTransition(app_), 0);
    ASSERT_EQ(app_->state, kStateEndFrame);
    EXPECT_EQ(countOther(0xFF0000), 0);
    EndApplicationRun(app_);
}

} // namespace
} // namespace runtest

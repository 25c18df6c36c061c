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

using quilltest::TransitionFields;
using quilltest::TransitionId;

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
    // in and out with FADE over 100 ms.
    void Use(uint32_t fadeOutColour) {
        TransitionFields fade;
        fade.id = TransitionId("FADE");
        fade.module = u"quilltrans.trans";
        fade.duration = 100;
        UseFileApplication([&](int i, quilltest::FrameWriter& f) {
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

    // The frame's end fades out to blue. The fade-in's last step stays on
    // the frame surface (nothing here draws the running frame): the old
    // picture of the fade-out.
    Script().onMainPass = [](RunHeader* r) {
        if (CurrentApplication()->currentFrameIndex == 0) r->endCode = kEndNextFrame;
    };
    for (int i = 0; i < 20 && app_->state == kStateRunning; ++i) StepApplication(app_, 0);
    ASSERT_EQ(app_->state, kStateFadeOut);
    EXPECT_EQ(FrameColour(), 0x0000BFu);
    // The old picture over the new at level: (old × (128 − level) + new × level) >> 7.
    clock_.Advance(50);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateFadeOut);
    EXPECT_EQ(FrameColour(), 0x7F005Fu);
    clock_.Advance(25);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(FrameColour(), 0xBF002Fu);
    // Its end starts the next frame.
    clock_.Advance(25);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->currentFrameIndex, 1);
    EXPECT_EQ(app_->state, kStateRunning);
    EndApplicationRun(app_);
}

} // namespace
} // namespace runtest

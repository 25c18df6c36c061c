// The fade on 8 × 4 surfaces of 32 bits: the destination starts as a copy of
// the old picture (as the host leaves it), the old picture is black and the
// new one grey 128, so that every channel shows the blend by itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modules/transitions/effects.h"
#include "platform/base/time.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "tests/support/library_fixture.h"

namespace {

using namespace quilltrans;
using quillrun::kTransitionBackground;
using quillrun::kTransitionIn;
using quillrun::kTransitionOut;
using quillrun::kTransitionTransparent;

constexpr uint32_t kOld = 0x000000;
constexpr uint32_t kNew = 0x808080;
constexpr uint32_t kKey = 0x00FF00; // the new picture's transparent colour, in its column 0

uint32_t Grey(uint32_t v) { return v | v << 8 | v << 16; }

class Fade : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        cSurfaceHandle* prototype = nullptr;
        ASSERT_EQ(GetSurfacePrototype(&prototype, 32, SURFACE_TYPE_MEMORY, 0), 1);
        for (auto* s : {&oldSurface_, &newSurface_, &destinationSurface_}) {
            *s = std::make_unique<cSurfaceHandle>();
            ASSERT_NE((*s)->Create(8, 4, prototype), nullptr);
        }
        oldSurface_->Fill(kOld);
        newSurface_->Fill(kNew);
        Reset();
    }
    void TearDown() override {
        for (auto* s : {&oldSurface_, &newSurface_, &destinationSurface_}) s->reset();
        LibraryFixture::TearDown();
    }
    // The destination back to a copy of the old picture.
    void Reset() { destinationSurface_->Fill(kOld); }
    // The fade started with a duration of 100 ms, e ms ago.
    void StartAt(CTransitionImpl& fade, uint32_t e) {
        clock_.Set(5000);
        fade.Start(100);
        clock_.Advance(e);
    }
    uint32_t Pixel(int32_t x, int32_t y) {
        uint32_t colour = 0xDEADBEEF;
        destinationSurface_->GetPixel(x, y, &colour);
        return colour & 0xFFFFFF;
    }
    // Every pixel of the destination is the colour (column 0 aside, when told).
    void ExpectAll(uint32_t colour, bool butColumn0 = false) {
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = butColumn0 ? 1 : 0; x < 8; ++x) EXPECT_EQ(Pixel(x, y), colour) << x << "," << y;
    }
    // The new picture with its transparent colour in column 0.
    void KeyColumn() {
        newSurface_->FillRect(0, 0, 1, 4, kKey);
        newSurface_->SetTransparentColor(kKey);
    }

    plat::FakeClock clock_{5000};
    plat::ScopedClock scoped_{&clock_};
    std::unique_ptr<cSurfaceHandle> oldSurface_, newSurface_, destinationSurface_;
    CFade fade_;
};

// level = e × 128 / d: the new picture's share. Fading in, it is drawn over
// the old one at 128 − level; fading out, the old one over the new at level.
TEST_F(Fade, StepBlendsByTheElapsedShare) {
    struct Case {
        uint32_t e, channel;
    } cases[] = {{0, 0}, {25, 32}, {50, 64}, {100, 128}};
    for (uint32_t flags : {uint32_t{kTransitionIn}, uint32_t{kTransitionOut}, kTransitionIn | kTransitionTransparent}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("flags " + std::to_string(flags) + ", e " + std::to_string(c.e));
            Reset();
            StartAt(fade_, c.e);
            quillrun::TransitionRect* list = nullptr;
            EXPECT_EQ(fade_.Step(destinationSurface_.get(), oldSurface_.get(), newSurface_.get(), flags, &list), 1);
            EXPECT_EQ(list, nullptr);
            ExpectAll(Grey(c.channel));
        }
    }
}

// Blit mode 1 with flag 4: the new picture's transparent pixels leave the old
// one showing.
TEST_F(Fade, TransparentFlagKeepsTheKeyOut) {
    KeyColumn();
    for (uint32_t flags : {uint32_t{kTransitionIn}, kTransitionIn | kTransitionTransparent}) {
        SCOPED_TRACE(flags);
        Reset();
        StartAt(fade_, 50);
        EXPECT_EQ(fade_.Step(destinationSurface_.get(), oldSurface_.get(), newSurface_.get(), flags, nullptr), 1);
        ExpectAll(Grey(64), true);
        // Opaque, the key colour itself is blended in.
        EXPECT_EQ(Pixel(0, 2), (flags & kTransitionTransparent) ? kOld : 0x007F00u); // 255 × 64 >> 7
    }
}

// A step before any Start has no duration to divide by: the new picture shows
// whole, on a surface and straight onto the screen.
TEST_F(Fade, StepBeforeStartShowsTheNewPicture) {
    for (uint32_t flags : {uint32_t{kTransitionIn}, uint32_t{kTransitionOut}}) {
        SCOPED_TRACE(flags);
        CFade fresh;
        Reset();
        EXPECT_EQ(fresh.Step(destinationSurface_.get(), oldSurface_.get(), newSurface_.get(), flags, nullptr), 1);
        ExpectAll(Grey(128));
        CFade direct;
        Reset();
        EXPECT_EQ(direct.StepDirect(destinationSurface_.get(), 0, 0, oldSurface_.get(), newSurface_.get(), flags, nullptr, 0, 0, 0, 0), 1);
        ExpectAll(Grey(128));
    }
}

TEST_F(Fade, InvalidDestinationDrawsNothing) {
    cSurfaceHandle empty;
    StartAt(fade_, 50);
    EXPECT_EQ(fade_.Step(nullptr, oldSurface_.get(), newSurface_.get(), kTransitionIn, nullptr), 0);
    EXPECT_EQ(fade_.Step(&empty, oldSurface_.get(), newSurface_.get(), kTransitionIn, nullptr), 0);
    EXPECT_EQ(fade_.StepDirect(nullptr, 0, 0, oldSurface_.get(), newSurface_.get(), kTransitionIn, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(fade_.StepDirect(&empty, 0, 0, oldSurface_.get(), newSurface_.get(), kTransitionIn | kTransitionBackground, nullptr, 0, 0, 0, 0),
              0);
    ExpectAll(kOld);
}

TEST_F(Fade, StepsDirectOnlyForFeatureOneOnADisplayModule) {
    EXPECT_EQ(fade_.CanStepDirect(1, 1), 1);
    EXPECT_EQ(fade_.CanStepDirect(1, 0), 0);
    EXPECT_EQ(fade_.CanStepDirect(2, 1), 0);
}

// StepDirect at half the duration (t = 127): the fading picture takes the
// object's ink, its opacity scaled by the share. Worked out with the library's
// rules: an ARGB parameter of alpha a is level (255 − a) / 2; effect 1 gives
// (s × (128 − l) + d × l) >> 7.
TEST_F(Fade, StepDirectFadesTheObjectsOwnInk) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t ink;
        uintptr_t parameter;
        uint32_t e;
        uint32_t channel;
    } cases[] = {
        // No ink: the new picture over the old at alpha 127 (level 64).
        {"plain, in", kTransitionIn, 0, 0, 50, 64},
        // Fading out, the old picture over the new at alpha 128 (level 63).
        {"plain, out", kTransitionOut, 0, 0, 50, 63},
        {"plain, in, ended", kTransitionIn, 0, 0, 100, 128},
        {"plain, on the screen", kTransitionIn | kTransitionBackground, 0, 0, 50, 64},
        // Semi-transparent at 128 is invisible, whatever the time.
        {"ink 1 at 128", kTransitionIn, 1, 128, 50, 0},
        {"ink 1 at 128, ended", kTransitionIn, 1, 128, 100, 0},
        {"ink 1 at 128, on the screen", kTransitionIn | kTransitionBackground, 1, 128, 100, 0},
        // Semi-transparent at 64: A = 127, L = 63, level (255 − 63) / 2 = 96 on the screen.
        {"ink 1 at 64, on the screen", kTransitionIn | kTransitionBackground, 1, 64, 50, 32},
        // Alpha 0x80: blended by T in the work surface (64), then drawn at
        // level 63: 64 × 65 >> 7 = 32; on the screen L = 63, level 96: 32.
        {"ARGB alpha 0x80", kTransitionIn, 0x1000, 0x80FFFFFF, 50, 32},
        {"ARGB alpha 0x80, on the screen", kTransitionIn | kTransitionBackground, 0x1000, 0x80FFFFFF, 50, 32},
        // Opaque white ARGB: as no ink.
        {"ARGB opaque", kTransitionIn, 0x1000, 0xFFFFFFFF, 50, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        CFade fade;
        StartAt(fade, c.e);
        EXPECT_EQ(fade.StepDirect(destinationSurface_.get(), 0, 0, oldSurface_.get(), newSurface_.get(), c.flags, nullptr, 0, c.ink, c.parameter, 0), 1);
        ExpectAll(Grey(c.channel));
    }
}

// Ink 13: the effect object's colour word carries the fade's opacity for the
// step and is given back after it.
TEST_F(Fade, EffectObjectsColourIsRestoredAfterAScreenStep) {
    CEffectEx* effect = NewEffect();
    ASSERT_NE(effect, nullptr);
    effect->SetRGBA(0x80FFFFFF);
    StartAt(fade_, 50);
    EXPECT_EQ(fade_.StepDirect(destinationSurface_.get(), 0, 0, oldSurface_.get(), newSurface_.get(), kTransitionIn | kTransitionBackground, nullptr, 0, 13,
                               reinterpret_cast<uintptr_t>(effect), 0),
              1);
    // A = 0x80, L = 63: drawn at level 96.
    ExpectAll(Grey(32));
    EXPECT_EQ(effect->GetRGBA(), 0x80FFFFFFu);
    DeleteEffect(effect);
}

// An object of plain ink drawn with its transparent colour: the pictures are
// blended in the work surface, which is drawn with the object's own ink, so
// the object shows (the fade's ARGB ink with the received parameter 0 would
// draw nothing), its transparent pixels left out.
TEST_F(Fade, TransparentPlainInkObjectShows) {
    KeyColumn();
    StartAt(fade_, 50);
    EXPECT_EQ(fade_.StepDirect(destinationSurface_.get(), 0, 0, oldSurface_.get(), newSurface_.get(), kTransitionIn, nullptr, 1, 0, 0, 0), 1);
    ExpectAll(Grey(64), true);
    EXPECT_EQ(Pixel(0, 1), kOld);
    // At an offset, clipped to the destination.
    Reset();
    EXPECT_EQ(fade_.StepDirect(destinationSurface_.get(), 4, 2, oldSurface_.get(), newSurface_.get(), kTransitionIn, nullptr, 1, 0, 0, 0), 1);
    EXPECT_EQ(Pixel(3, 3), kOld);
    EXPECT_EQ(Pixel(4, 3), kOld);
    EXPECT_EQ(Pixel(5, 2), Grey(64));
    EXPECT_EQ(Pixel(5, 1), kOld);
}

} // namespace

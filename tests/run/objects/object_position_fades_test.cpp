// Position files of objects whose transitions run: a fade-in goes on from
// where it was, a fade-out ends in the object's destruction.
#include <dlfcn.h>

#include "quillrun/app/run/transitions.h"
#include "tests/run/objects/position_fixture.h"
#include "tests/run/run/transition_fixture.h"

namespace objtest {
namespace {

class PositionFades : public PositionTest {
public:
    void SetUp() override {
        PositionTest::SetUp();
        folder_.Install("wipe", "wipe.dll");
        ASSERT_NE(LoadTransitionModule(u"wipe.trans"), nullptr);
        quilltest::TuneLoadedStandIns(false);
        Script().size = 4096;
        surface_ = MakeScreen(8, 8);
        Script().surface = surface_;
        ext_.GetRunObjectSurface = ExtSurface;
        // The extension object's definition fades in and out.
        const uint32_t colours[2] = {0, 0};
        AddObjectFades(app_->definitions[kOwnerDrawn], colours);
    }
    void TearDown() override {
        PositionTest::TearDown();
        FreeSurfaceHandle(surface_);
        FreeTransitionModules();
    }

    quilltest::TransitionFolder folder_;
    cSurfaceHandle* surface_ = nullptr;
};

TEST_F(PositionFades, AFadeInGoesOnAndAFadeOutEndsTheObject) {
    ASSERT_EQ(MakeObject(kOwnerDrawn, 10, 10), 0);
    ObjectRecord* o = Object(0);
    o->header.width = o->header.height = 8;
    ASSERT_NE(o->extended.transitions[0], nullptr);
    clock_.Advance(300);
    ProcessRedrawRequests();
    ASSERT_EQ(o->extended.transitions[0]->transition->GetElapsed(), 300u);
    ASSERT_EQ(Save("fading.qls"), 1);

    clock_.Advance(500);
    EXPECT_EQ(Load("fading.qls"), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    o = Object(0);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->header.flags2 & kObject2FadingIn);
    ASSERT_NE(o->extended.transitions[0], nullptr);
    ProcessRedrawRequests();
    EXPECT_EQ(o->extended.transitions[0]->transition->GetElapsed(), 300u);

    // Saved fading out: loaded, it is destroyed through its fade-out again
    // (marked disappearing, its fade running from where it was), not queued.
    clock_.Advance(1000);
    Rh()->objectList[0].tick(o);
    ProcessRedrawRequests();
    ASSERT_EQ(o->extended.transitions[0], nullptr);
    ASSERT_EQ(StartObjectFade(o, 1), 1);
    clock_.Advance(200);
    ProcessRedrawRequests();
    ASSERT_EQ(Save("out.qls"), 1);
    EXPECT_EQ(Load("out.qls"), 1);
    o = Object(0);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->header.flags2 & kObject2Disappearing);
    EXPECT_TRUE(o->header.flags2 & kObject2FadingOut);
    EXPECT_FALSE(o->header.flags2 & kObject2FadingIn);
    EXPECT_EQ(o->extended.movementRoutine, DisappearingAnimationRoutine);
    ASSERT_NE(o->extended.transitions[1], nullptr);
    EXPECT_EQ(o->extended.transitions[1]->transition->GetElapsed(), 200u);
    EXPECT_EQ(Rh()->pushedEventBits[0], 0u);
}

} // namespace
} // namespace objtest

// Fades of single objects through the transition host and the stand-in wipe,
// on the virtual clock: the fade's sprite, the object paused while it fades
// in, the plain sprite afterwards, and the fade-out that queues the object.
#include <dlfcn.h>

#include "platform/base/time.h"
#include "quillrun/app/run/transitions.h"
#include "quillrun/objects/animations.h"
#include "tests/run/objects/object_fixture.h"
#include "tests/run/run/transition_fixture.h"

namespace {

using namespace objtest;

class ObjectFade : public ObjectsTest {
public:
    void SetUp() override {
        ObjectsTest::SetUp();
        OpenWindow();
        folder_.Install("wipe", "wipe.dll");
        ASSERT_NE(LoadTransitionModule(u"wipe.trans"), nullptr);
        quilltest::TuneLoadedStandIns(false);
        // The extension object shows an 8 x 8 surface; its definition has both fades.
        surface_ = MakeScreen(8, 8);
        surface_->Fill(0x0000FF);
        Script().surface = surface_;
        Script().size = 4096;
        ext_.GetRunObjectSurface = ExtSurface;
        const uint32_t colours[2] = {0x00FF00, 0xFF0000};
        AddObjectFades(app_->definitions[kOwnerDrawn], colours);
    }
    void TearDown() override {
        ObjectsTest::TearDown();
        FreeSurfaceHandle(surface_);
        FreeTransitionModules();
    }

    plat::FakeClock clock_{5000};
    plat::ScopedClock scoped_{&clock_};
    quilltest::TransitionFolder folder_;
    quilltest::TransitionLog log_;
    cSurfaceHandle* surface_ = nullptr;
};

TEST_F(ObjectFade, AnObjectFadesInThenOutAndGoes) {
    const int32_t n = Create(kOwnerDrawn);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    o->header.width = o->header.height = 8;
    // Fading in: a tagged sprite, the object paused, its handle not called.
    EXPECT_TRUE(o->header.flags2 & kObject2FadingIn);
    ASSERT_NE(SpriteOf(o), nullptr);
    EXPECT_TRUE(SpriteOf(o)->flags & 0x8000);
    ASSERT_NE(o->extended.transitions[0], nullptr);
    EXPECT_EQ(Script().calls.back(), "pause " + std::to_string(n));
    Script().calls.clear();
    list_[n].tick(o);
    EXPECT_TRUE(Script().calls.empty());
    ProcessRedrawRequests();
    ProcessRedrawRequests();
    int steps = 0;
    for (const std::string& line : log_.Lines()) steps += line.rfind("wipe.dll Step", 0) == 0;
    EXPECT_GE(steps, 1);

    // Over: the plain sprite, the object resumed.
    clock_.Advance(1000);
    list_[n].tick(o);
    EXPECT_FALSE(o->header.flags2 & kObject2FadingIn);
    ASSERT_NE(SpriteOf(o), nullptr);
    EXPECT_FALSE(SpriteOf(o)->flags & 0x8000);
    EXPECT_EQ(Script().calls.front(), "continue " + std::to_string(n));
    EXPECT_EQ(log_.Count("wipe.dll End"), 1);
    // The fade's sprite goes at the next erase with its record, not with the object.
    ProcessRedrawRequests();
    EXPECT_EQ(o->extended.transitions[0], nullptr);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
    EXPECT_EQ(At(n), o);
    EXPECT_EQ(ScreenPixel(o->header.rectX1 + 1, o->header.rectY1 + 1), 0x0000FFu);

    // Fading out: queued for destruction once the transition is complete.
    ASSERT_EQ(StartObjectFade(o, 1), 1);
    EXPECT_TRUE(SpriteOf(o)->flags & 0x8000);
    list_[n].tick(o);
    EXPECT_EQ(queue_[0], 0u);
    clock_.Advance(1000);
    list_[n].tick(o);
    EXPECT_EQ(queue_[0], 1u << n);
    RunDestroyQueue();
    ProcessRedrawRequests();
    EXPECT_EQ(At(n), nullptr);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 2);
}

TEST_F(ObjectFade, AMissingModuleGivesThePlainSprite) {
    FreeTransitionModules();
    std::filesystem::remove(folder_.Folder() + "/wipe.dll");
    const int32_t n = Create(kOwnerDrawn);
    ASSERT_GE(n, 0);
    EXPECT_FALSE(At(n)->header.flags2 & (kObject2FadingIn | kObject2FadingOut));
    ASSERT_NE(SpriteOf(At(n)), nullptr);
    EXPECT_FALSE(SpriteOf(At(n))->flags & 0x8000);
    EXPECT_EQ(At(n)->extended.transitions[0], nullptr);
}

} // namespace

// DestroyObjectAnimated while the fade-in runs queues the object at once;
// afterwards it goes through its fade-out: marked disappearing, its sprite no
// longer colliding, its movement routine the disappearing one (which waits for
// the fade), queued when the fade is complete.
TEST_F(ObjectFade, AnimatedDestructionGoesThroughTheFadeOut) {
    const int32_t n = Create(kOwnerDrawn);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    o->header.width = o->header.height = 8;
    ASSERT_TRUE(o->header.flags2 & kObject2FadingIn);
    DestroyObjectAnimated(o);
    EXPECT_EQ(queue_[0], 1u << n);
    EXPECT_EQ(list_[n].tick, nullptr);
    EXPECT_FALSE(o->header.flags2 & kObject2Disappearing);
    queue_[0] = 0;
    list_[n].tick = Objects().TickObjectSprite;

    clock_.Advance(1000);
    list_[n].tick(o);
    ProcessRedrawRequests();
    ASSERT_FALSE(o->header.flags2 & kObject2FadingIn);
    o->extended.speed = 12;
    DestroyObjectAnimated(o);
    EXPECT_TRUE(o->header.flags2 & kObject2FadingOut);
    EXPECT_TRUE(o->header.flags2 & kObject2Disappearing);
    EXPECT_EQ(o->extended.movementRoutine, DisappearingAnimationRoutine);
    EXPECT_EQ(o->extended.speed, 0);
    EXPECT_FALSE(SpriteOf(o)->flags & SPRITE_COLLIDES);
    list_[n].tick(o);
    EXPECT_EQ(queue_[0], 0u);
    clock_.Advance(1000);
    list_[n].tick(o);
    EXPECT_EQ(queue_[0], 1u << n);
}

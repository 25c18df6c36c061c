// Object transitions on the sprites of a memory screen: the sides of the
// transition (the image, its shape in the colour, a colour, the background
// under the object), the step flags the stand-in's wipe is given, the saved
// background put back byte for byte, and the record freed with its sprite.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/time.h"
#include "quillrun/app/base/run_globals.h"
#include "tests/media/sprites/sprite_fixture.h"
#include "tests/run/run/transition_fixture.h"

namespace {

using namespace quillrun;
using quillwriters::TransitionFields;

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kInkTransparent = 0x10000000;

// The surface the extension object of a test shows.
cSurfaceHandle* shownByExtension = nullptr;

// A distinct colour for each screen position (never black, the images' key).
uint32_t PatternAt(int32_t x, int32_t y) { return 0x404040u + static_cast<uint32_t>(x) * 0x10000u + static_cast<uint32_t>(y) * 0x100u; }

class ObjectTransition : public spritetest::SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        Screen(64, 48);
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) w.screen->SetPixel(x, y, PatternAt(x, y));
        app_.frameWindowRecord = &w;
        app_.utf16 = 1;
        SetCurrentApplication(&app_);
        folder_.Install("wipe", "wipe.dll");
        ASSERT_NE(LoadTransitionModule(u"wipe.trans"), nullptr);
        quilltest::TuneLoadedStandIns(false);
        // An 8 x 8 red image whose first column is its transparent colour (black).
        std::vector<uint32_t> pixels(64, plat::PixelOfColour(kRed));
        for (int32_t y = 0; y < 8; ++y) pixels[size_t(y) * 8] = plat::PixelOfColour(0);
        image_ = Bank_AddImage(app, 8, 8, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(pixels.data()), nullptr);
        ASSERT_NE(image_, 0u);
        object_.record.header.flags = kObjectAnimation | kObjectSprite;
        object_.record.extended.spriteOffset = offsetof(TestObject, sprite);
        object_.record.extended.image = static_cast<int32_t>(image_);
        object_.record.extended.sprite = &sprite_;
        sprite_.current.left = sprite_.current.top = 10;
        sprite_.current.right = sprite_.current.bottom = 18;
        sprite_.current.scaleX = sprite_.current.scaleY = 1.0f;
        sprite_.userData = reinterpret_cast<uintptr_t>(Object());
        updates.count = 0;
    }
    void TearDown() override {
        for (TransitionRecord*& r : object_.record.extended.transitions) {
            FreeTransitionRecord(r);
            r = nullptr;
        }
        FreeSurfaceHandle(extensionSurface_);
        std::free(app_.extensionTypes);
        SetCurrentApplication(nullptr);
        FreeTransitionModules();
        SpriteTest::TearDown();
    }

    ObjectRecord* Object() { return &object_.record; }
    // The object's definition data: the common part, then the transition
    // blocks the appearing and disappearing words point at.
    void Define(const TransitionFields* appearing, const TransitionFields* disappearing) {
        definition_.assign(64, 0);
        for (int direction = 0; direction < 2; ++direction) {
            const TransitionFields* t = direction ? disappearing : appearing;
            if (!t) continue;
            const uint32_t at = static_cast<uint32_t>(definition_.size());
            const quillwriters::Bytes block = quillwriters::TransitionBlock(*t, true);
            definition_.insert(definition_.end(), block.begin(), block.end());
            std::memcpy(definition_.data() + (direction ? 58 : 54), &at, 4);
        }
        object_.record.header.definitionData = definition_.data();
        object_.record.header.definitionDataSize = static_cast<uint32_t>(definition_.size());
    }
    static TransitionFields Fade(uint32_t flags, uint32_t colour, uint32_t id = quillwriters::TransitionId("TSTW")) {
        TransitionFields t;
        t.id = id;
        t.flags = flags;
        t.colour = colour;
        t.duration = 1000;
        return t;
    }
    uint32_t ScreenAt(int32_t x, int32_t y) {
        uint32_t colour = 0;
        w.screen->GetPixel(x, y, &colour);
        return colour & 0xFFFFFF;
    }
    static uint32_t At(cSurfaceHandle* surface, int32_t x, int32_t y) {
        uint32_t colour = 0;
        surface->GetPixel(x, y, &colour);
        return colour & 0xFFFFFF;
    }
    intptr_t Draw(int32_t direction) {
        return direction ? EndObjectFadeOut(&sprite_, SPRITE_CALLBACK_DRAW, 0) : EndObjectFadeIn(&sprite_, SPRITE_CALLBACK_DRAW, 0);
    }

    plat::FakeClock clock_{5000};
    plat::ScopedClock scoped_{&clock_};
    quilltest::TransitionFolder folder_;
    quilltest::TransitionLog log_;
    ApplicationRecord app_{};
    // An object with the blocks the host reads: the extended header and a sprite block.
    struct TestObject {
        ObjectRecord record;
        SpriteBlock sprite;
    };
    TestObject object_{};
    Sprite sprite_{};
    uint32_t image_ = 0;
    quillwriters::Bytes definition_;
    cSurfaceHandle* extensionSurface_ = nullptr;
};

TEST_F(ObjectTransition, SidesAndStepFlagsOfEachKind) {
    struct Case {
        const char* what;
        int32_t direction;
        uint32_t ink;
        uint32_t definitionFlags;
        const char* step;
        uint32_t otherSide[2];   // the other side's columns 0 and 1 (0: the image's key or cleared)
        bool otherIsBackground;
        // The screen's row 12 at columns 10 to 17 after a step at half the duration.
        uint32_t shown[8];
    } cases[] = {
        {"appearing, transparent, in a colour", 0, kInkTransparent, 1, "wipe.dll Step 5", {0, kGreen}, false,
         {PatternAt(10, 12), kRed, kRed, kRed, kGreen, kGreen, kGreen, kGreen}},
        {"appearing, transparent, on the background", 0, kInkTransparent, 0, "wipe.dll Step 13", {0, 0}, true,
         {PatternAt(10, 12), kRed, kRed, kRed, PatternAt(14, 12), PatternAt(15, 12), PatternAt(16, 12),
          PatternAt(17, 12)}},
        {"disappearing into a colour", 1, 0, 1, "wipe.dll Step 2", {kGreen, kGreen}, false,
         {kGreen, kGreen, kGreen, kGreen, kRed, kRed, kRed, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (TransitionRecord*& r : object_.record.extended.transitions) {
            FreeTransitionRecord(r);
            r = nullptr;
        }
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) w.screen->SetPixel(x, y, PatternAt(x, y));
        log_.Clear();
        object_.sprite.inkEffect = c.ink;
        const TransitionFields fade = Fade(c.definitionFlags, kGreen);
        Define(c.direction ? nullptr : &fade, c.direction ? &fade : nullptr);
        ASSERT_EQ(StartObjectTransition(Object(), c.direction), 1);
        TransitionRecord* r = object_.record.extended.transitions[c.direction];
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(log_.Count("wipe.dll Start 1000"), 1);
        // The image on its side, the other side as the definition says.
        cSurfaceHandle* own = c.direction ? r->oldImage : r->newImage;
        cSurfaceHandle* other = c.direction ? r->newImage : r->oldImage;
        EXPECT_EQ(At(own, 0, 3), 0u);
        EXPECT_EQ(At(own, 1, 3), kRed);
        EXPECT_EQ(At(other, 0, 3), c.otherSide[0]);
        EXPECT_EQ(At(other, 1, 3), c.otherSide[1]);
        EXPECT_EQ(r->oldIsBackground || r->newIsBackground, c.otherIsBackground);
        // The background is saved first (the sprite passes do it), then a step at half the duration.
        EXPECT_EQ(c.direction ? EndObjectFadeOut(&sprite_, SPRITE_CALLBACK_SAVE, 0)
                              : EndObjectFadeIn(&sprite_, SPRITE_CALLBACK_SAVE, 0),
                  0);
        clock_.Advance(500);
        EXPECT_EQ(Draw(c.direction), 0);
        EXPECT_EQ(log_.Count(c.step), 1);
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(ScreenAt(10 + i, 12), c.shown[i]) << i;
        // The object's rectangle was added to the update rectangles.
        ASSERT_GE(updates.count, 1);
        EXPECT_EQ(updates.rects[updates.count - 1], (SurfaceRect{10, 10, 18, 18}));
    }
}

TEST_F(ObjectTransition, AModeAskingForTheBackgroundTakesItFromTheScreen) {
    const TransitionFields fade = Fade(0, 0, quillwriters::TransitionId("TSTM"));
    Define(&fade, nullptr);
    object_.sprite.inkEffect = kInkTransparent;
    ASSERT_EQ(StartObjectTransition(Object(), 0), 1);
    // No background was saved: the screen under the object is read at the step.
    clock_.Advance(250);
    EXPECT_EQ(Draw(0), 0);
    EXPECT_EQ(log_.Count("wipe.dll Step 13"), 1);
    EXPECT_GE(log_.Count("wipe.dll GetMode"), 1);
    EXPECT_EQ(ScreenAt(11, 12), kRed);
    EXPECT_EQ(ScreenAt(12, 12), PatternAt(12, 12));
    EXPECT_EQ(ScreenAt(17, 17), PatternAt(17, 17));
}

TEST_F(ObjectTransition, TheShapeOfAnImageWithAlphaIsACopyInTheColour) {
    // An extension object showing a surface of its own, with an alpha plane.
    app_.extensionCount = 1;
    app_.extensionTypes = std::calloc(1, sizeof(ExtensionTypeRecord));
    ExtensionTypes(&app_)[0].GetRunObjectSurface = [](ObjectRecord*) -> void* { return shownByExtension; };
    extensionSurface_ = NewSurfaceHandle();
    extensionSurface_->Create(6, 4, w.screen);
    extensionSurface_->Fill(kBlue);
    ASSERT_NE(extensionSurface_->CreateAlpha(), nullptr);
    uint8_t* alpha = extensionSurface_->GetAlphaBits();
    const int32_t pitch = extensionSurface_->GetAlphaPitch();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) alpha[y * pitch + x] = static_cast<uint8_t>(40 * x + y);
    object_.record.header.flags = kObjectSprite;
    object_.record.header.type = kExtensionTypeBase;
    object_.sprite.inkEffect = kInkTransparent;
    shownByExtension = extensionSurface_;
    const TransitionFields fade = Fade(1, kGreen);
    Define(&fade, nullptr);
    ASSERT_EQ(StartObjectTransition(Object(), 0), 1);
    TransitionRecord* r = object_.record.extended.transitions[0];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->newImage->GetWidth(), 6);
    EXPECT_EQ(At(r->newImage, 2, 2), kBlue);
    EXPECT_EQ(At(r->oldImage, 2, 2), kGreen);
    ASSERT_TRUE(r->oldImage->HasAlpha());
    const uint8_t* shape = r->oldImage->GetAlphaBits();
    const int32_t shapePitch = r->oldImage->GetAlphaPitch();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(shape[y * shapePitch + x], alpha[y * pitch + x]) << x << "," << y;
    // The extension's surface stays its own.
    EXPECT_TRUE(extensionSurface_->IsValid());
}

TEST_F(ObjectTransition, AScaledSpriteGivesTheImageAtItsShownSize) {
    sprite_.current.scaleX = 2.0f;
    sprite_.current.right = 26;
    const TransitionFields fade = Fade(1, kGreen);
    Define(&fade, nullptr);
    ASSERT_EQ(StartObjectTransition(Object(), 0), 1);
    TransitionRecord* r = object_.record.extended.transitions[0];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->newImage->GetWidth(), 16);
    EXPECT_EQ(r->newImage->GetHeight(), 8);
    EXPECT_EQ(At(r->newImage, 0, 3), 0u);
    EXPECT_EQ(At(r->newImage, 1, 3), 0u);
    EXPECT_EQ(At(r->newImage, 2, 3), kRed);
    EXPECT_EQ(At(r->newImage, 15, 3), kRed);
}

TEST_F(ObjectTransition, SaveThenRestorePutsTheScreenBackByteForByte) {
    const TransitionFields fade = Fade(1, kGreen);
    Define(&fade, nullptr);
    ASSERT_EQ(StartObjectTransition(Object(), 0), 1);
    const std::vector<uint32_t> before = Pixels();
    EXPECT_EQ(EndObjectFadeIn(&sprite_, SPRITE_CALLBACK_SAVE, 0), 0);
    clock_.Advance(700);
    EXPECT_EQ(Draw(0), 0);
    EXPECT_NE(Pixels(), before);
    updates.count = 0;
    EXPECT_EQ(EndObjectFadeIn(&sprite_, SPRITE_CALLBACK_RESTORE, 0), 0);
    EXPECT_EQ(Pixels(), before);
    ASSERT_EQ(updates.count, 1);
    EXPECT_EQ(updates.rects[0], (SurfaceRect{10, 10, 18, 18}));
    // Restoring again without a new save changes nothing.
    updates.count = 0;
    EXPECT_EQ(EndObjectFadeIn(&sprite_, SPRITE_CALLBACK_RESTORE, 0), 0);
    EXPECT_EQ(updates.count, 0);
}

TEST_F(ObjectTransition, TheDeletedSpriteFreesTheRecordAndLaterCallsDoNothing) {
    const TransitionFields appear = Fade(1, kGreen);
    const TransitionFields vanish = Fade(1, kBlue);
    Define(&appear, &vanish);
    ASSERT_EQ(StartObjectTransition(Object(), 0), 1);
    ASSERT_EQ(StartObjectTransition(Object(), 1), 1);
    // Codes the step does not know answer 0 and keep the record.
    for (int32_t code : {4, 5, -1}) EXPECT_EQ(EndObjectFadeIn(&sprite_, code, 0), 0) << code;
    EXPECT_NE(object_.record.extended.transitions[0], nullptr);
    // A real owner-drawn sprite of the object: its deletion frees the record.
    Sprite* sprite = Sprite_CreateOwnerDraw(&w, 10, 10, 18, 18, 0, 0, 0, 0, reinterpret_cast<uintptr_t>(Object()),
                                            EndObjectFadeIn);
    ASSERT_NE(sprite, nullptr);
    Sprite_Delete(&w, sprite);
    EXPECT_EQ(object_.record.extended.transitions[0], nullptr);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
    // The record is gone: every later call does nothing.
    for (int32_t code : {0, 1, 2, 3}) EXPECT_EQ(EndObjectFadeIn(&sprite_, code, 0), 0) << code;
    // The other direction's record is its own.
    EXPECT_NE(object_.record.extended.transitions[1], nullptr);
    EXPECT_EQ(EndObjectFadeOut(&sprite_, SPRITE_CALLBACK_DELETED, 0), 1);
    EXPECT_EQ(object_.record.extended.transitions[1], nullptr);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 2);
}

TEST_F(ObjectTransition, ObjectsWithoutATransitionOrAnImageStartNone) {
    const TransitionFields fade = Fade(1, kGreen);
    // No word for the direction.
    Define(&fade, nullptr);
    EXPECT_EQ(StartObjectTransition(Object(), 1), 0);
    // No image: neither animations nor an extension surface.
    object_.record.header.flags = kObjectSprite;
    EXPECT_EQ(StartObjectTransition(Object(), 0), 0);
    object_.record.header.flags = kObjectAnimation | kObjectSprite;
    // A word past the definition's data.
    definition_[54] = 0xF0;
    EXPECT_EQ(StartObjectTransition(Object(), 0), 0);
    EXPECT_EQ(object_.record.extended.transitions[0], nullptr);
    EXPECT_EQ(object_.record.extended.transitions[1], nullptr);
    // Without a logical screen a draw ends the transition.
    Define(&fade, nullptr);
    ASSERT_EQ(StartObjectTransition(Object(), 0), 1);
    cSurfaceHandle* screen = w.screen;
    w.screen = nullptr;
    EXPECT_EQ(Draw(0), 1);
    w.screen = screen;
    EXPECT_EQ(object_.record.extended.transitions[0], nullptr);
}

} // namespace

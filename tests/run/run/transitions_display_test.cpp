// Frame fades on the display-module stand-in: the fade's images are surfaces
// of the module's layer type, the screen copied into them inside a rendering
// bracket, and StepDirect used when the transition's version and answer allow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modules/display/display_stub.h"
#include "platform/base/modules.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/run_control.h"
#include "tests/run/run/transition_fixture.h"
#include "tests/support/library_fixture.h"

namespace {

using namespace quillrun;

constexpr uint16_t kModuleWord = 0x18; // a display module, 32 bits

// Cuts the path down to its file name: with no '/' in it rfind gives npos, and npos + 1 wraps to
// 0, so the whole string is compared. A name other than quilld3d9.so gets null, so just the one
// display module can load, and it comes from the build folder.
plat::ModuleHandle StubLoader(const char* path) {
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    if (name != "quilld3d9.so") return nullptr;
    return plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/display_stub.so").c_str());
}

// Stands in for a running application: one application, one frame and a 64 x 48 layer surface as
// its screen, with no state machine behind them. Tests set the fade up with UseFadeIn, drive it by
// calling the host's functions directly, and then read two records: log_ for what the transition
// was asked to do, StubLog for what the display module was asked to do.
class DisplayFade : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        SetScreenModeWord(0);
        HandleList_Init(&frame_.subApplications);
        app_.currentFrame = &frame_;
        app_.state = kStateStartFrame;
        SetCurrentApplication(&app_);
        SetDisplayModuleLoader(StubLoader);
        ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
        // Keeps the handle of the library the loader opened, so that Stub finds its symbols in the
        // same instance that the surfaces draw with.
        module_ = GetDisplayModuleRecord(DISPLAY_MODULE_NEWER)->module;
        SetScreenModeWord(kModuleWord);
        // A frame surface of the module's layer type.
        cSurfaceImplementation* prototype =
            SurfacePrototypes().ModulePrototypes[DISPLAY_MODULE_NEWER][1].implementation;
        ASSERT_NE(prototype, nullptr);
        frame_.surface = NewSurfaceHandle();
        SetSurfacePrototype(frame_.surface, prototype->NewInstance(64, 48));
        ASSERT_TRUE(frame_.surface->IsValid());
        // Red, with the red byte lowest. Tests recognise a copy of the screen by this colour.
        frame_.surface->Fill(0x0000FF);
    }
    void TearDown() override {
        // A test may leave its fade running. The transition's code lives in its module, so it has
        // to be ended before the modules are freed.
        EndTransition(&app_, 0);
        FreeTransitionModules();
        FreeFrameEffectSurface(&frame_);
        FreeSurfaceHandle(frame_.surface);
        HandleList_Free(&frame_.subApplications);
        SetCurrentApplication(nullptr);
        SetScreenModeWord(0);
        Objects() = {};
        // Comes after the frame's surfaces are freed, because they were made from this module's
        // prototypes.
        UnloadDisplayModules();
        LibraryFixture::TearDown();
    }
    // F must be the exact type of the exported function, since the cast checks nothing.
    template <class F> F Stub(const char* name) { return reinterpret_cast<F>(plat::GetModuleSymbol(module_, name)); }
    std::vector<DisplayStubEvent> StubLog() {
        // Asked twice: with no buffer it returns the number of events, which sizes the vector,
        // then it fills that vector.
        auto log = Stub<int32_t (*)(DisplayStubEvent*, int32_t)>("DisplayStub_Log");
        std::vector<DisplayStubEvent> events(size_t(log(nullptr, 0)));
        log(events.data(), int32_t(events.size()));
        return events;
    }
    // The frame's fade-in from the stand-in of the variant.
    void UseFadeIn(const std::string& variant) {
        // Whatever the variant, the file is installed as wipe.dll, so log lines start with the
        // same name in each case.
        folder_.Install(variant, "wipe.dll");
        quillwriters::TransitionFields fade;
        fade.duration = 100;
        block_ = quillwriters::TransitionBlock(fade, true);
        // The block was written with a UTF-16 name, and this bit tells the reader so.
        block_[12] |= kTransitionDefinitionUtf16;
        // The frame points into block_ without owning it. A new call replaces the bytes, so
        // pointer and size are set again together, and an earlier fade should be ended first.
        frame_.fadeIn = block_.data();
        frame_.fadeInSize = static_cast<uint32_t>(block_.size());
    }

    ApplicationRecord app_{};
    FrameRecord frame_{};
    quillwriters::Bytes block_;
    plat::ModuleHandle module_ = nullptr;
    quilltest::TransitionFolder folder_;
    quilltest::TransitionLog log_;
};

TEST_F(DisplayFade, ImagesAreLayerSurfacesAndTheScreenIsCopiedInsideARenderingBracket) {
    UseFadeIn("wipe");
    // Drops what SetUp's surface work logged, so that events[0] below is the first thing
    // StartFrameFade does.
    Stub<void (*)()>("DisplayStub_ResetLog")();
    ASSERT_EQ(StartFrameFade(0, nullptr), 1);
    EXPECT_EQ(app_.state, kStateFadeIn);
    for (cSurfaceHandle* image : {frame_.fadeOldImage, frame_.fadeNewImage}) {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetType(), 5);
        EXPECT_EQ(image->GetDisplayModuleKind(), frame_.surface->GetDisplayModuleKind());
        EXPECT_EQ(image->GetWidth(), 64);
    }
    // The new image holds the screen as the first pass left it.
    uint32_t colour = 0;
    frame_.fadeNewImage->GetPixel(3, 3, &colour);
    EXPECT_EQ(colour & 0xFFFFFF, 0x0000FFu);
    // The copy was made between a begin and an end of rendering of a layer surface.
    const std::vector<DisplayStubEvent> events = StubLog();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, DISPLAY_STUB_BEGIN_RENDERING);
    EXPECT_EQ(events[1].kind, DISPLAY_STUB_BLITTED);
    EXPECT_EQ(events[2].kind, DISPLAY_STUB_END_RENDERING);
}

TEST_F(DisplayFade, StepDirectNeedsVersionTwoAndTheTransitionsConsent) {
    // The log shows the question, not the answer: "wipe" and "direct" are asked alike, and only
    // the kind of step that follows tells a refusal from a consent.
    struct Case {
        const char* variant;
        const char* asked;   // the CanStepDirect line, or empty when not asked
        const char* step;
    } cases[] = {
        {"wipe", "wipe.dll CanStepDirect 1 1", "wipe.dll Step 1"},
        {"direct", "wipe.dll CanStepDirect 1 1", "wipe.dll StepDirect 1 0 0 0 0"},
        {"older", "", "wipe.dll Step 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        EndTransition(&app_, 0);
        // The cache finds modules by name and the variants share one, so without this the second
        // case would run the first one's code. The log is cleared afterwards, which also removes
        // the lines of the old fade's end.
        FreeTransitionModules();
        log_.Clear();
        app_.state = kStateStartFrame;
        UseFadeIn(c.variant);
        ASSERT_EQ(StartFrameFade(0, nullptr), 1);
        EXPECT_EQ(StepTransition(&app_), 1);
        // One call of StepTransition gives one step, so StartFrameFade must not have stepped by
        // itself.
        EXPECT_EQ(log_.Count(c.step), 1);
        if (*c.asked) {
            EXPECT_EQ(log_.Count(c.asked), 1);
        } else {
            // Searches for the bare name, because the question with other arguments would count as
            // asked too.
            for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find("CanStepDirect"), std::string::npos);
        }
    }
}

TEST_F(DisplayFade, ALostDeviceEndsTheFade) {
    UseFadeIn("wipe");
    frame_.surface->AddCallback(reinterpret_cast<SurfaceCallback>(&FrameSurfaceCallback),
                                reinterpret_cast<uintptr_t>(&app_));
    ASSERT_EQ(StartFrameFade(0, nullptr), 1);
    // Nothing steps the fade after this, so the checks below hold only if the callback itself ends
    // it. TearDown's EndTransition then finds a frame without a transition.
    EXPECT_GE(Stub<int32_t (*)(int32_t)>("DisplayStub_Notify")(0), 1);
    EXPECT_EQ(frame_.transition, nullptr);
    EXPECT_EQ(frame_.fadeOldImage, nullptr);
    EXPECT_EQ(app_.state, kStateRunning);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
}

TEST_F(DisplayFade, ObjectTransitionsDrawStraightOntoTheScreenWhenTheyMay) {
    struct Case {
        const char* variant;
        bool direct;
        const char* step;
    } cases[] = {
        {"direct", true, "wipe.dll StepDirect 5 10 6 1 3"},
        {"wipe", false, "wipe.dll Step 5"},
    };
    WindowContext window{};
    window.screen = frame_.surface;
    app_.frameWindowRecord = &window;
    cSurfaceImplementation* prototype = SurfacePrototypes().ModulePrototypes[DISPLAY_MODULE_NEWER][1].implementation;
    cSurfaceHandle* image = NewSurfaceHandle();
    SetSurfacePrototype(image, prototype->NewInstance(8, 8));
    image->Fill(0x00FF00);
    // The record is the first member, so the sprite's offset within this struct is also its offset
    // from the record, which is what spriteOffset holds.
    struct {
        ObjectRecord record;
        SpriteBlock sprite;
    } object{};
    object.record.header.flags = kObjectSprite;
    object.record.extended.spriteOffset = offsetof(decltype(object), sprite);
    // The low part, 3, comes back as the last number of the StepDirect line and as the inkEffect
    // of the final blit.
    object.sprite.inkEffect = 0x10000000 | 3;
    Sprite sprite{};
    sprite.current = {};
    // The rectangle is 8 x 8 like the image (18 - 10 and 14 - 6). Its corner, 10 and 6, is the
    // position expected in the StepDirect line.
    sprite.current.left = 10;
    sprite.current.top = 6;
    sprite.current.right = 18;
    sprite.current.bottom = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        FreeTransitionModules();
        log_.Clear();
        folder_.Install(c.variant, "wipe.dll");
        quillwriters::TransitionFields fade;
        fade.flags = 1;
        quillwriters::Bytes block = quillwriters::TransitionBlock(fade, true);
        block[12] |= kTransitionDefinitionUtf16;
        TransitionRecord* record =
            CreateObjectTransition(block.data(), static_cast<uint32_t>(block.size()), image, 0, 1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->direct, c.direct ? 1u : 0u);
        // With a display module nothing is saved; the images are layer surfaces.
        EXPECT_EQ(record->savedBackground, nullptr);
        // A work surface exists just for the indirect case, where the step needs somewhere to draw
        // before the result goes to the screen.
        EXPECT_EQ(record->work == nullptr, c.direct);
        EXPECT_EQ(record->newImage->GetType(), 5);
        EXPECT_EQ(record->oldImage->GetType(), 5);
        record->transition->Start(100);
        // Creating the record may have logged events of its own; from here the first event belongs
        // to the step.
        Stub<void (*)()>("DisplayStub_ResetLog")();
        EXPECT_EQ(StepObjectTransition(&sprite, 0, &object.record, record), 0);
        EXPECT_EQ(log_.Count(c.step), 1);
        if (!c.direct) {
            // The step went into the work surface inside a rendering bracket, then onto the screen.
            const std::vector<DisplayStubEvent> events = StubLog();
            ASSERT_GE(events.size(), 2u);
            EXPECT_EQ(events.front().kind, DISPLAY_STUB_BEGIN_RENDERING);
            // Only the first and last events have fixed places, so the end of rendering is looked
            // for anywhere in the list.
            bool ended = false;
            for (const DisplayStubEvent& e : events) ended |= e.kind == DISPLAY_STUB_END_RENDERING;
            EXPECT_TRUE(ended);
            EXPECT_EQ(events.back().kind, DISPLAY_STUB_BLITTED);
            EXPECT_EQ(events.back().inkEffect, 3u);
        }
        // Saving and restoring do nothing with a display module.
        EXPECT_EQ(StepObjectTransition(&sprite, 2, &object.record, record), 0);
        EXPECT_EQ(record->backgroundSaved, 0u);
        // Freed within the loop, before the next case unloads the module its transition came from.
        // The image stays, as both cases use it.
        FreeTransitionRecord(record);
    }
    FreeSurfaceHandle(image);
    // The window is a local of this test, while TearDown still works with app_ after it has gone.
    app_.frameWindowRecord = nullptr;
}

} // namespace

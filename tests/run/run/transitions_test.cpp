// The transition host: transition modules loaded from the temporary folder,
// definitions read with every offset checked, and frame fades run by the
// state machine on the virtual clock with the stand-in module's wipe.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

#include "platform/window/display.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/windows/update_rects.h"
#include "tests/run/run/run_fixture.h"
#include "tests/run/run/transition_fixture.h"

namespace runtest {
namespace {

using quillwriters::TransitionFields;
using quillwriters::TransitionId;

int Count(const std::string& call) {
    const auto& calls = SeamCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// --- loading ---

class TransitionLoading : public ::testing::Test {
protected:
    void SetUp() override { plat::ClearMessageBoxLog(); }
    void TearDown() override { plat::ClearMessageBoxLog(); }

    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const plat::MessageBoxRecord& box : plat::MessageBoxLog()) texts.push_back(plat::Utf16ToUtf8(box.text));
        return texts;
    }
    static CTransition* Create(const TransitionFields& fields, bool utf16 = true) {
        TransitionFields f = fields;
        const quillwriters::Bytes block = quillwriters::TransitionBlock(f, utf16);
        quillwriters::Bytes stored = block;
        // In UTF-16 data the player marks the name as UTF-16.
        if (utf16 && stored.size() >= 16) stored[12] |= kTransitionDefinitionUtf16;
        return CreateTransitionObject(stored.data(), static_cast<uint32_t>(stored.size()));
    }
    static int32_t Loaded() { return Services().transitionModuleCount; }

    quilltest::TransitionFolder folder_;
    quilltest::TransitionLog log_;
};

TEST_F(TransitionLoading, StoredNamesLoadTheDllFileOnceWhateverTheirCase) {
    folder_.Install("wipe", "wipe.dll");
    TransitionFields f;
    f.parameters = {7, 8, 9};
    CTransition* first = Create(f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Loaded(), 1);
    f.module = u"WIPE.TRANS";
    CTransition* second = Create(f);
    ASSERT_NE(second, nullptr);
    f.module = u"Wipe";  // no extension: ".dll" added
    CTransition* third = Create(f, false);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Loaded(), 1);
    auto* cache = static_cast<TransitionModuleRecord*>(Services().transitionModules);
    EXPECT_EQ(std::u16string(cache[0].name), u"wipe.dll");
    // The parameter block and its size go to CreateTransition.
    EXPECT_EQ(log_.Count("wipe.dll CreateTransition TSTW 3 7"), 3);
    EXPECT_TRUE(Boxes().empty());
    for (CTransition* t : {first, second, third}) t->Delete();

    // Unloaded at the end: the cache is emptied and the library leaves the process.
    FreeTransitionModules();
    EXPECT_EQ(Loaded(), 0);
    EXPECT_EQ(Services().transitionModules, nullptr);
    const std::string path = folder_.Folder() + "/wipe.dll";
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(TransitionLoading, MissingAndUnloadableModulesShowTheirBoxEachTime) {
    { std::ofstream(folder_.Folder() + "/broken.dll") << "not a library"; }
    TransitionFields missing;
    missing.module = u"absent.trans";
    EXPECT_EQ(Create(missing), nullptr);
    EXPECT_EQ(Create(missing), nullptr);
    TransitionFields broken;
    broken.module = u"broken.trans";
    EXPECT_EQ(Create(broken), nullptr);
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "Cannot find absent.dll!");
    EXPECT_EQ(boxes[1], boxes[0]);
    EXPECT_NE(boxes[2], "Cannot find broken.dll!");
    EXPECT_NE(boxes[2].find("broken.dll"), std::string::npos);
    for (const plat::MessageBoxRecord& box : plat::MessageBoxLog()) EXPECT_TRUE(box.caption.empty());
    EXPECT_EQ(Loaded(), 0);
}

TEST_F(TransitionLoading, RefusalsAndDamagedDefinitionsAreSkippedSilently) {
    folder_.Install("wipe", "wipe.dll");
    folder_.Install("nocreate", "bare.dll");
    // A module placed where an escaping name leads.
    std::filesystem::copy_file(quilltest::StandInTransition("wipe"), folder_.OuterFolder() + "/outside.dll",
                               std::filesystem::copy_options::overwrite_existing);
    struct Case {
        const char* what;
        TransitionFields fields;
        bool box;        // message 13
        int32_t loaded;  // modules in the cache after it
    };
    auto with = [](auto change) {
        TransitionFields f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"an unknown id", with([](TransitionFields& f) { f.id = TransitionId("NONE"); }), false, 1},
        {"no CreateTransition", with([](TransitionFields& f) { f.module = u"bare.trans"; }), false, 0},
        {"a short head", with([](TransitionFields& f) { f.truncateTo = 31; }), false, 0},
        {"the name past the block", with([](TransitionFields& f) { f.nameOffset = 400; }), false, 0},
        {"the name at the block's end", with([](TransitionFields& f) { f.nameOffset = 52; }), false, 0},
        {"an unterminated name", with([](TransitionFields& f) { f.unterminatedName = true; }), false, 0},
        {"an empty name", with([](TransitionFields& f) { f.module.clear(); }), false, 0},
        {"parameters past the block",
         with([](TransitionFields& f) { f.parameters = {1, 2}; f.parameterSize = 3; }), false, 0},
        {"a parameter offset past the block",
         with([](TransitionFields& f) { f.parameters = {1}; f.parameterOffset = 0xFFFFFFFFu; }), false, 0},
        {"a name leading out of the folder", with([](TransitionFields& f) { f.module = u"../outside.trans"; }), true, 0},
        {"an absolute name", with([](TransitionFields& f) { f.module = u"/tmp/outside.trans"; }), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ClearMessageBoxLog();
        EXPECT_EQ(Create(c.fields), nullptr);
        EXPECT_EQ(Boxes().size(), c.box ? 1u : 0u);
        if (c.box && !Boxes().empty()) {
            EXPECT_EQ(Boxes()[0], "Cannot find outside.dll!");
        }
        EXPECT_EQ(Loaded(), c.loaded);
        FreeTransitionModules();
    }
    // The unknown id reached the module.
    EXPECT_EQ(log_.Count("wipe.dll CreateTransition NONE 0 -1"), 1);
}

TEST_F(TransitionLoading, DefinitionFieldsAreReadInTheirOrder) {
    TransitionFields f;
    f.id = TransitionId("ABCD");
    f.duration = 1234;
    f.flags = 1;
    f.colour = 0x00112233;
    f.module = u"x";
    f.parameters = {1, 2, 3, 4, 5};
    const quillwriters::Bytes block = quillwriters::TransitionBlock(f, false);
    TransitionDefinition def{};
    ASSERT_EQ(ReadTransitionDefinition(block.data(), static_cast<uint32_t>(block.size()), &def), 1);
    EXPECT_EQ(def.id, 0x44434241u);
    EXPECT_EQ(def.duration, 1234u);
    EXPECT_EQ(def.flags, 1u);
    EXPECT_EQ(def.colour, 0x00112233u);
    EXPECT_EQ(def.nameOffset, 32u);
    EXPECT_EQ(def.parameterOffset, 34u);
    EXPECT_EQ(def.parameterSize, 5u);
    std::u16string name;
    ASSERT_EQ(TransitionModuleName(block.data(), static_cast<uint32_t>(block.size()), &name), 1);
    EXPECT_EQ(name, u"x");
    EXPECT_EQ(ReadTransitionDefinition(block.data(), 31, &def), 0);
}

// --- frame fades through the state machine ---

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBorder = 0x123456;
constexpr uint32_t kMagenta = 0xFF00FF;

int redrawsAtStart = 0;
void CountStartRedraw(uint32_t mode) { redrawsAtStart += mode == 0x102; }

class FrameFade : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        redrawsAtStart = 0;
        folder_.Install("wipe", "wipe.dll");
    }
    void TearDown() override {
        SetScreenModeWord(0);
        std::free(window_.updateList);
        window_.updateList = nullptr;
        RunTest::TearDown();
        FreeTransitionModules();
        // Ready for another case of the same test.
        window_ = WindowContext{};
        fromFile_ = false;
        prototype_ = nullptr;
    }

    // Two frames of 64 x 48 (red, then green); `frame0` adds chunks to the first.
    void Use(const std::function<void(quillwriters::FrameWriter&)>& frame0, const std::string& variant = "wipe",
             bool lists = false) {
        UseFileApplication(
            [&](int i, quillwriters::FrameWriter& f) {
                f.Header({64, 48, i == 0 ? kRed : kGreen, 0});
                if (i == 0 && frame0) frame0(f);
            },
            kBorder);
        Objects().RedrawBackground = CountStartRedraw;
        // The module is loaded first, so that it runs on the test's clock.
        folder_.Install(variant, "wipe.dll");
        ASSERT_NE(LoadTransitionModule(u"wipe.trans"), nullptr);
        quilltest::TuneLoadedStandIns(lists);
        log_.Clear();
        ASSERT_EQ(StartApplicationRun(app_), 1);
    }
    // Steps until the state is reached (at most 50 steps).
    void StepUntil(int32_t state) {
        for (int i = 0; i < 50 && app_->state != state; ++i)
            if (!StepApplication(app_, 0)) break;
        ASSERT_EQ(app_->state, state);
    }
    uint32_t Pixel(int32_t x, int32_t y) {
        uint32_t colour = 0;
        EXPECT_NE(window_.screen, nullptr);
        if (window_.screen) window_.screen->GetPixel(x, y, &colour);
        return colour & 0xFFFFFF;
    }
    // The screen's columns: `left` before x = edge, `right` from it, on every row.
    void ExpectSplit(int32_t edge, uint32_t left, uint32_t right) {
        for (int32_t y : {0, 23, 47}) {
            if (edge > 0) {
                EXPECT_EQ(Pixel(0, y), left) << y;
                EXPECT_EQ(Pixel(edge - 1, y), left) << y;
            }
            if (edge < 64) {
                EXPECT_EQ(Pixel(edge, y), right) << y;
                EXPECT_EQ(Pixel(63, y), right) << y;
            }
        }
    }
    int32_t RunFlags() { return CurrentRunHeader() ? CurrentRunHeader()->runFlags : -1; }

    quilltest::TransitionFolder folder_;
    quilltest::TransitionLog log_;
};

TEST_F(FrameFade, FadeInRunsOnePassThenWipesOverTheDurationAndStartsTheFrameOnce) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t oldColour;
    } cases[] = {{"from the border colour", 0, kBorder}, {"from the definition's colour", 1, kMagenta}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        TransitionFields fade;
        fade.duration = 100;
        fade.flags = c.flags;
        fade.colour = kMagenta;
        Use([&](quillwriters::FrameWriter& f) { f.FadeIn(fade); });
        EXPECT_EQ(StepApplication(app_, 0), 1);
        EXPECT_EQ(app_->state, kStateFadeIn);
        // One frame pass came first (its tick), then the first step; the
        // frame start waits for the fade.
        EXPECT_EQ(CurrentRunHeader()->tickCounter, 1);
        EXPECT_EQ(log_.Count("wipe.dll Step 1"), 1);
        EXPECT_NE(RunFlags() & kRunFirstPassBeforeFade, 0);
        EXPECT_EQ(log_.Count("wipe.dll Start 100"), 1);
        ExpectSplit(0, 0, c.oldColour);
        // Half the duration: the left half shows the frame.
        clock_.Advance(50);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        EXPECT_EQ(app_->state, kStateFadeIn);
        EXPECT_EQ(log_.Count("wipe.dll Step 1"), 2);
        ExpectSplit(32, kRed, c.oldColour);
        clock_.Advance(25);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        ExpectSplit(48, kRed, c.oldColour);
        EXPECT_EQ(CurrentRunHeader()->tickCounter, 1);
        // Past the duration: the transition ends, the frame runs.
        clock_.Advance(30);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        EXPECT_EQ(app_->state, kStateRunning);
        EXPECT_EQ(log_.Count("wipe.dll End"), 1);
        EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
        EXPECT_EQ(app_->currentFrame->transition, nullptr);
        EXPECT_EQ(app_->currentFrame->fadeOldImage, nullptr);
        EXPECT_EQ(app_->currentFrame->fadeNewImage, nullptr);
        EXPECT_EQ(RunFlags() & kRunFirstPassBeforeFade, 0);
        // The background was redrawn at the objects' start and once at the frame start's end.
        EXPECT_EQ(redrawsAtStart, 2);
        EXPECT_EQ(CurrentRunHeader()->tickCounter, 2);
        EndApplicationRun(app_);
    }
}

TEST_F(FrameFade, FadeInShowsThePreviousFrameCentredOnTheBorderColour) {
    UseFileApplication(
        [&](int i, quillwriters::FrameWriter& f) {
            if (i == 0) {
                f.Header({32, 24, kRed, 0});
            } else {
                f.Header({64, 48, kGreen, 0});
                TransitionFields fade;
                fade.duration = 100;
                f.FadeIn(fade);
            }
        },
        kBorder);
    ASSERT_NE(LoadTransitionModule(u"wipe.trans"), nullptr);
    quilltest::TuneLoadedStandIns(false);
    Script().onMainPass = [](RunHeader* r) {
        if (CurrentApplication()->currentFrameIndex == 0 && r->tickCounter == 2) r->endCode = kEndNextFrame;
    };
    ASSERT_EQ(StartApplicationRun(app_), 1);
    StepUntil(kStateFadeIn);
    EXPECT_EQ(app_->currentFrameIndex, 1);
    // The 32 x 24 image of frame 0 at (16, 12), the border colour around it.
    EXPECT_EQ(Pixel(16, 12), kRed);
    EXPECT_EQ(Pixel(47, 35), kRed);
    EXPECT_EQ(Pixel(15, 12), kBorder);
    EXPECT_EQ(Pixel(48, 35), kBorder);
    EXPECT_EQ(Pixel(20, 36), kBorder);
    EndApplicationRun(app_);
}

TEST_F(FrameFade, FadeOutWipesToBlackOrTheColourThenTheNextFrameStarts) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t newColour;
    } cases[] = {{"to black", 0, 0}, {"to the definition's colour", 1, kMagenta}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        TransitionFields fade;
        fade.duration = 200;
        fade.flags = c.flags;
        fade.colour = kMagenta;
        Use([&](quillwriters::FrameWriter& f) { f.FadeOut(fade); });
        Script().onMainPass = [](RunHeader* r) {
            if (CurrentApplication()->currentFrameIndex == 0 && r->tickCounter == 3) r->endCode = kEndNextFrame;
        };
        StepUntil(kStateFadeOut);
        EXPECT_EQ(app_->currentFrameIndex, 0);
        ExpectSplit(0, 0, kRed);
        clock_.Advance(50);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        EXPECT_EQ(log_.Count("wipe.dll Step 2"), 2);
        ExpectSplit(16, c.newColour, kRed);
        clock_.Advance(200);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        // 4 -> 5 -> the next frame, running.
        EXPECT_EQ(app_->currentFrameIndex, 1);
        EXPECT_EQ(app_->state, kStateRunning);
        EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
        EndApplicationRun(app_);
    }
}

TEST_F(FrameFade, AReportedRectangleListIsWhatThePresentationGets) {
    for (bool lists : {true, false}) {
        SCOPED_TRACE(lists ? "a list" : "no list");
        TearDown();
        SetUp();
        TransitionFields fade;
        fade.duration = 100;
        Use([&](quillwriters::FrameWriter& f) { f.FadeIn(fade); }, "wipe", lists);
        StepUntil(kStateFadeIn);
        // The presentation is held, so the update list stays readable.
        window_.updateList = static_cast<UpdateRectList*>(std::calloc(1, sizeof(UpdateRectList)));
        window_.secondFlags |= WINDOW_PRESENT_OFF;
        clock_.Advance(25);
        EXPECT_EQ(StepApplication(app_, 0), 1);
        UpdateRectList* list = Window_GetUpdateList(&window_);
        ASSERT_EQ(list->count, 1);
        const SurfaceRect expected = lists ? SurfaceRect{0, 0, 16, 48} : SurfaceRect{0, 0, 64, 48};
        EXPECT_EQ(list->rects[0].left, expected.left);
        EXPECT_EQ(list->rects[0].top, expected.top);
        EXPECT_EQ(list->rects[0].right, expected.right);
        EXPECT_EQ(list->rects[0].bottom, expected.bottom);
        window_.secondFlags &= static_cast<uint16_t>(~WINDOW_PRESENT_OFF);
        EndApplicationRun(app_);
    }
}

TEST_F(FrameFade, StepsKeepTheDisplaysPaceAndOneThatChangesNothingIsNotShown) {
    // The display shows one picture a refresh: after its first step, the
    // fade steps once a refresh (each step waits for the next refresh to
    // begin), however often the state machine steps it. A step whose list
    // comes back empty (the wipe has not moved a column in a long fade) is
    // not presented. Window_Present stamps its time on the window while it
    // times its presentations: the stamp tells whether it ran.
    TransitionFields fade;
    fade.duration = 10000;
    Use([&](quillwriters::FrameWriter& f) { f.FadeIn(fade); }, "wipe", true);
    StepUntil(kStateFadeIn);
    ASSERT_EQ(log_.Count("wipe.dll Step 1"), 1);
    window_.secondFlags |= WINDOW_VBLANK_WAIT;
    window_.lastTimedPresent = 7;
    const uint64_t hz = static_cast<uint64_t>(plat::GetDisplayInfo().refreshHz);
    auto nextRefresh = [&](uint32_t t) {
        return static_cast<uint32_t>(((uint64_t{t} * hz / 1000 + 1) * 1000 + hz - 1) / hz);
    };
    for (int step = 2; step <= 6; ++step) {
        SCOPED_TRACE(step);
        const uint32_t before = plat::NowMs();
        EXPECT_EQ(StepApplication(app_, 0), 1);
        EXPECT_EQ(log_.Count("wipe.dll Step 1"), step);
        EXPECT_EQ(plat::NowMs(), nextRefresh(before));
    }
    // 6 steps 17 ms apart, 64 columns in 10 s: still no column to show.
    EXPECT_EQ(window_.lastTimedPresent, 7u);
    clock_.Advance(1000);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(window_.lastTimedPresent, plat::NowMs());
    window_.secondFlags &= static_cast<uint16_t>(~WINDOW_VBLANK_WAIT);
    EndApplicationRun(app_);
}

TEST_F(FrameFade, CommandsDuringAFadeQuitOrRestart) {
    TransitionFields fade;
    fade.duration = 100;
    Use([&](quillwriters::FrameWriter& f) { f.FadeIn(fade); });
    StepUntil(kStateFadeIn);
    // Restart: the fade ends, the frame ends with code 4 and the application starts again.
    plat::PostMessage(nullptr, plat::msg::Command, 1010, 0);
    EXPECT_EQ(StepTransition(app_), 0);
    EXPECT_EQ(app_->state, kStateStartApplication);
    EXPECT_EQ(app_->currentFrame->endCode, 4);
    app_->state = kStateFadeIn;  // as it stood: the state machine takes the restart from here
    plat::PostMessage(nullptr, plat::msg::Command, 1010, 0);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
    EXPECT_EQ(Count("CallStartApp"), 2);
    EXPECT_EQ(app_->state, kStateFadeIn);
    EXPECT_EQ(app_->currentFrameIndex, 0);
    // Quit.
    plat::PostMessage(nullptr, plat::msg::Command, 1008, 0);
    EXPECT_EQ(StepApplication(app_, 0), 0);
    EXPECT_EQ(app_->state, kStateFinished);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 2);
    EndApplicationRun(app_);
}

// The exit command ends the application during a fade-out as during a
// fade-in: the end code that led to the fade-out (next frame) is not taken.
TEST_F(FrameFade, AQuitDuringEitherFadeEndsTheApplication) {
    for (const bool fadeOut : {false, true}) {
        for (const uint32_t command : {1008u, 1009u}) {
            SCOPED_TRACE(std::string(fadeOut ? "fade-out " : "fade-in ") + std::to_string(command));
            TearDown();
            SetUp();
            TransitionFields fade;
            fade.duration = 200;
            Use([&](quillwriters::FrameWriter& f) {
                if (fadeOut) f.FadeOut(fade);
                else f.FadeIn(fade);
            });
            Script().onMainPass = [](RunHeader* r) {
                if (CurrentApplication()->currentFrameIndex == 0 && r->tickCounter == 3) r->endCode = kEndNextFrame;
            };
            StepUntil(fadeOut ? kStateFadeOut : kStateFadeIn);
            const int starts = Count("CallStartFrame");
            clock_.Advance(50);
            plat::PostMessage(nullptr, plat::msg::Command, command, 0);
            EXPECT_EQ(StepApplication(app_, 0), 0);
            EXPECT_EQ(app_->state, kStateFinished);
            EXPECT_EQ(app_->currentFrame, nullptr);
            EXPECT_EQ(Count("CallStartFrame"), starts);   // no frame started after it
            EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
            EndApplicationRun(app_);
        }
    }
}

TEST_F(FrameFade, AFrameFreedInTheMiddleOfItsFadeTakesTheFadeAlong) {
    TransitionFields fade;
    fade.duration = 100;
    Use([&](quillwriters::FrameWriter& f) { f.FadeIn(fade); });
    StepUntil(kStateFadeIn);
    FrameRecord* frame = app_->currentFrame;
    ASSERT_NE(frame->transition, nullptr);
    EndFrameObjects(0);
    FreeFrame(frame);
    EXPECT_EQ(app_->currentFrame, nullptr);
    EXPECT_EQ(log_.Count("wipe.dll End"), 1);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
    EndApplicationRun(app_);
}

TEST_F(FrameFade, AFadeWhoseSurfacesCannotBeMadeStartsTheFrameOnce) {
    TransitionFields fade;
    fade.duration = 100;
    Use([&](quillwriters::FrameWriter& f) { f.FadeIn(fade); });
    // A display module is asked for but none is loaded: no surface of its kind can be made.
    SetScreenModeWord(0x10);
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateRunning);
    EXPECT_EQ(log_.Count("wipe.dll Start 100"), 0);
    EXPECT_EQ(log_.Count("wipe.dll Delete"), 1);
    EXPECT_EQ(app_->currentFrame->transition, nullptr);
    EXPECT_EQ(RunFlags() & kRunFirstPassBeforeFade, 0);
    EXPECT_EQ(redrawsAtStart, 2);
    EndApplicationRun(app_);
}

TEST_F(FrameFade, AMissingModuleShowsItsBoxAndTheFrameStartsAtOnce) {
    TransitionFields fade;
    fade.module = u"absent.trans";
    Use([&](quillwriters::FrameWriter& f) { f.FadeIn(fade); });
    plat::ClearMessageBoxLog();
    EXPECT_EQ(StepApplication(app_, 0), 1);
    EXPECT_EQ(app_->state, kStateRunning);
    ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat::Utf16ToUtf8(plat::MessageBoxLog()[0].text), "Cannot find absent.dll!");
    EXPECT_EQ(redrawsAtStart, 2);
    EndApplicationRun(app_);
}

} // namespace
} // namespace runtest

// A headless run on the virtual clock: an application record made by hand
// with a library context, the objects' stand-in (its display update counted)
// and a scripted event engine that logs what the run asks of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/frame_loader.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "platform/window/joystick.h"
#include "platform/window/window_input.h"
#include "quillcore/core/app/app_record.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_display.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"
#include "tests/support/object_stand_in.h"

#include "tests/run/recording_module.h"
#include "tests/run/recording_shell.h"

namespace runtest {

using namespace quillrun;

// What the scripted event engine saw and does.
struct EventScript {
    std::vector<uint32_t> raised;          // RaiseSystemEvent codes
    int mainPasses = 0;                    // EvaluateEventList of the main list
    // RaisePlayerEvents: the changed bytes and the inputs, one byte per player.
    std::vector<std::pair<uint32_t, uint32_t>> playerPasses;
    int draws = 0;                         // ProcessRedrawRequests
    std::vector<void*> temps;
    // Called at each main-list pass with the tick counter (sets end codes).
    std::function<void(RunHeader*)> onMainPass;
};

inline EventScript& Script() {
    static EventScript script;
    return script;
}

inline void ScriptedRaise(uint32_t code) { Script().raised.push_back(code); }

inline void ScriptedEvaluate(void* list, intptr_t) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    if (list == rh->mainList) {
        ++Script().mainPasses;
        if (Script().onMainPass) Script().onMainPass(rh);
    }
}

inline void ScriptedPlayerPass() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    auto word = [](const uint8_t (&bytes)[4]) {
        return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    };
    Script().playerPasses.push_back({word(rh->changedInputs), word(rh->playerInputs)});
}

inline void* ScriptedRegister(void* block) {
    Script().temps.push_back(block);
    return block;
}

inline void ScriptedFreeTemps() {
    for (void* p : Script().temps) std::free(p);
    Script().temps.clear();
}

// A frame made from the application header alone (no objects, no events),
// its objects started: state 3. The run's tests drive frames without a file.
inline int32_t StartStandInFrame(quillrun::ApplicationRecord* app) {
    using namespace quillrun;
    if (!app) return -1;
    if (app->currentFrame) {
        if (app->currentFrame->runHeader) {
            CurrentApplicationGuard guard(app);
            ReleaseRunHeader();
        }
        std::free(app->currentFrame);
        app->currentFrame = nullptr;
    }
    auto* frame = static_cast<FrameRecord*>(std::calloc(1, sizeof(FrameRecord)));
    if (!frame) return 8;
    frame->width = app->header.windowWidth;
    frame->height = app->header.windowHeight;
    frame->virtualRect = {0, 0, frame->width, frame->height};
    frame->randomSeed = -1;
    frame->playerCount = 1;
    frame->maximumObjectCount = 300;
    app->currentFrame = frame;
    app->currentFrameIndex = app->nextFrame;
    SetCurrentApplication(nullptr);
    SetCurrentApplication(app);
    app->frameStartTime = plat::NowMs();
    app->framesBeforeStart = 0;
    if (const int32_t error = StartFrameObjects(0)) return error;
    app->state = kStateRunning;
    return 0;
}

inline void CountDraw() { ++Script().draws; }

class RunTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStart = 1000;

    void SetUp() override {
        folderBefore_ = plat::CurrentFolder(); // a run enters its application's folder
        plat::ResetInputState();
        plat::ClearScriptedJoysticks();
        plat::ClearTimerPeriodLog();
        Script() = EventScript{};
        SeamCalls().clear();
        plat::ClearMessageBoxLog();
        Switches().catchUpGiven = 0;
        Switches().errorBoxes = 1;
        InstallObjectStandIn();
        quilltest::InstallRecordingShell();
        Objects().ProcessRedrawRequests = CountDraw;
        EventServices& e = Events();
        e = EventServices{};
        e.RaiseSystemEvent = ScriptedRaise;
        e.EvaluateEventList = ScriptedEvaluate;
        e.RaisePlayerEvents = ScriptedPlayerPass;
        e.RegisterTempString = ScriptedRegister;
        e.FreeTempStrings = ScriptedFreeTemps;
        context_ = App_Create(nullptr, nullptr);
        ASSERT_NE(context_, nullptr);
        SetLibraryContext(context_);
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        app_->libraryContext = context_;
        app_->header.frameRate = 50;
        app_->header.frameCount = 2;
        app_->header.windowWidth = 320;
        app_->header.windowHeight = 240;
        app_->currentFrameIndex = -1;
    }

    // Closes the application OpenWrittenApplication opened, with its frame and
    // the window's sprites (a test may then open another).
    void CloseFileApplication() {
        if (fromFile_ && app_) {
            SetCurrentApplication(app_);
            if (app_->currentFrame) {
                EndFrameObjects(0); // releases the frame's run header
                FreeFrame(app_->currentFrame);
            }
            SetCurrentApplication(nullptr);
            app_->frameWindowRecord = nullptr;
            CloseApplication(app_);
            app_ = nullptr;
            BgMask_Free(&window_);
            Sprite_DeleteAll(&window_);
            if (window_.sprites) Mem_Free(&window_.sprites->records);
            Mem_Free(&window_.sprites);
            Window_AllocEffectParams(&window_, 0);
            // The sprites' background store, made by the first drawing pass.
            FreeSurfaceHandle(window_.secondSurface);
            window_.secondSurface = nullptr;
            window_.secondImpl = nullptr;
            FreeSurfaceHandle(window_.screen);
            window_.screen = nullptr;
            DeleteScreenPrototype(prototype_);
            prototype_ = nullptr;
        }
    }
    void TearDown() override {
        plat::SetCurrentFolder(folderBefore_);
        CloseFileApplication();
        WindowShell() = {};
        for (ApplicationRecord* app : {sub_, app_}) {
            if (!app) continue;
            SetCurrentApplication(app);
            if (app->currentFrame) {
                EndFrameObjects(0);
                std::free(app->currentFrame);
                app->currentFrame = nullptr;
            }
            SetCurrentApplication(nullptr);
            FreeGlobalObjectValues(app);
            FreeSharedGlobalData(app, 0);
            std::free(app);
        }
        ScriptedFreeTemps();
        SetLibraryContext(nullptr);
        App_Destroy(context_);
        Events() = EventServices{};
        Objects() = ObjectServices{};
        plat::ClearScriptedJoysticks();
        plat::ResetInputState();
    }

    // Starts frame 0 of the application at the clock's time (state 3).
    RunHeader* StartFrame(ApplicationRecord* app = nullptr) {
        app = app ? app : app_;
        app->nextFrame = 0;
        SetCurrentApplication(app);
        EXPECT_EQ(StartStandInFrame(app), 0);
        return CurrentRunHeader();
    }

    ApplicationRecord* MakeSubApplication() {
        sub_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        *sub_ = *app_;
        sub_->parent = app_;
        sub_->currentFrame = nullptr;
        // The run's globals are the parent's own.
        sub_->playerControls = nullptr;
        sub_->keyStates = nullptr;
        sub_->lives = sub_->scores = nullptr;
        sub_->globalValues = nullptr;
        sub_->globalValueCount = 0;
        sub_->globalStrings = nullptr;
        sub_->globalStringCount = 0;
        return sub_;
    }

    // Puts an application read from a file in place of the hand-made one: two
    // frames of 64 x 48 at 50 frames per second, drawn into a window record
    // of the test's own, so that the real frame start loads them.
    // A test may write each frame's chunks itself (its header first) and give
    // the application a border colour.
    void UseFileApplication(const std::function<void(int, quillwriters::FrameWriter&)>& writeFrame = {},
                            uint32_t borderColour = 0) {
        quillwriters::AppDataWriter w;
        quillwriters::AppHeaderFields h;
        h.frameCount = 2;
        h.frameRate = 50;
        h.borderColour = borderColour;
        w.AppHeader(h);
        w.Name(u"Two");
        w.FrameWindow();
        for (int i = 0; i < 2; ++i) {
            quillwriters::FrameWriter f = w.NewFrame();
            if (writeFrame) writeFrame(i, f);
            else f.Header({64, 48, 0, 0});
            f.End();
            w.Frame(f);
        }
        w.End();
        OpenWrittenApplication("two.qla", w.bytes());
    }

    // Writes the application's bytes to a file of the test's folder and opens
    // it in place of the hand-made one, drawn into the test's window record.
    void OpenWrittenApplication(const std::string& name, const std::vector<uint8_t>& bytes) {
        quilltest::WriteWholeFile(dir_.File(name), bytes);
        const std::u16string path = plat::Utf8ToUtf16(dir_.File(name));
        std::free(app_);
        app_ = OpenApplication(path.c_str(), 0, nullptr, nullptr, kTopLevelFrameWindowStyle, kTopLevelFrameWindowOption);
        ASSERT_NE(app_, nullptr);
        quilltest::GiveRecordingModule(app_);
        SetCurrentApplication(nullptr);
        prototype_ = CreateScreenPrototype(32, nullptr);
        app_->surfacePrototype = prototype_;
        app_->frameWindowRecord = &window_;
        app_->libraryContext = context_;
        app_->currentFrameIndex = -1;
        fromFile_ = true;
    }

    plat::FakeClock clock_{kStart};
    plat::ScopedClock scoped_{&clock_};
    AppContext* context_ = nullptr;
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* sub_ = nullptr;
    // The application read from a file (UseFileApplication) and its window.
    bool fromFile_ = false;
    std::string folderBefore_;
    quilltest::ScratchDir dir_;
    cSurfaceHandle* prototype_ = nullptr;
    WindowContext window_{};
};

// A run whose application has a frame window of its own, active, at (100, 50)
// on the headless screen (so that client and screen positions differ).
class InputTest : public RunTest {
protected:
    static intptr_t PlainProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
        return plat::DefWindowProc(w, m, wp, lp);
    }
    void SetUp() override {
        RunTest::SetUp();
        plat::UseHeadlessDisplay(1024, 768, 60);
        plat::WindowClass c;
        c.name = u"RunInputClass";
        c.procedure = PlainProc;
        plat::RegisterWindowClass(c);
        plat::CreateWindowParams p;
        p.className = u"RunInputClass";
        p.style = plat::style::OverlappedWindow | plat::style::Visible;
        p.x = 100;
        p.y = 50;
        p.width = 400;
        p.height = 300;
        window_ = plat::CreateWindow(p);
        ASSERT_NE(window_, nullptr);
        app_->frameWindow = window_;
        plat::SetActiveWindow(window_);
    }
    void TearDown() override {
        plat::DestroyWindow(window_);
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
        }
        plat::UnregisterWindowClass(u"RunInputClass");
        RunTest::TearDown();
    }
    plat::WindowHandle window_ = nullptr;
};

} // namespace runtest

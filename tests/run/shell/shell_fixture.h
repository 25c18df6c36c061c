// An application opened with the real window shell on the headless display:
// the smallest application (or one given), its frame running.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf.h"
#include "platform/window/display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/app/app_record.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/startup/startup.h"
#include "tests/support/object_stand_in.h"
#include "tests/run/app/startup/startup_fixture.h"

namespace quilltest {

// Adds a 320 x 240 frame with one layer.
inline void AddPlainFrame(AppDataWriter& app, const char16_t* name) {
    FrameWriter frame = app.NewFrame();
    frame.Header({320, 240, 0, 0});
    frame.Name(name);
    const LayerFields layer{u"Layer 1"};
    frame.Layers({&layer, 1});
    frame.End();
    app.Frame(frame);
}

class ShellTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        quillrun::StandInEvents().passLimit = 0; // runs until something ends it
        plat::UseHeadlessDisplay(1024, 768, 60);
        plat::ResetInputState();
        quillrun::InstallObjectStandIn();
        quillrun::InstallShellServices();
        quillrun::Services().instance = quillrun::PlayerModule();
        quillrun::Services().soundOptions = quillrun::kSoundOptionSamples | quillrun::kSoundOptionMusic;
        ASSERT_EQ(quillrun::RegisterWindowClasses(), 0);
        quillrun::UpdateScreenSize();
        quillrun::SetLibraryContext(App_Create(quillrun::Services().instance, nullptr));
    }
    void TearDown() override {
        Close();
        quillrun::DestroyMainWindow();
        quillrun::Startup().mainWindowClosing = false;
        quillrun::Services().screenModeWord = 0;
        quillrun::Shell() = {};
        StartupTest::TearDown();
    }

    // Opens the application and runs it into its frame; false when it did not open.
    bool Open(const Bytes& appData = MinimalApplication()) {
        const std::string path = programDir_.File("app.qla");
        WriteWholeFile(path, appData);
        const std::u16string wide = plat::Utf8ToUtf16(path);
        app_ = quillrun::OpenApplication(wide.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
        if (!app_) return false;
        quillrun::StartApplicationRun(app_);
        quillrun::StepApplication(app_, 1);
        quillrun::StepApplication(app_, 1);
        EXPECT_EQ(app_->state, quillrun::kStateRunning);
        return app_->state == quillrun::kStateRunning;
    }
    void Close() {
        if (!app_) return;
        // The frame ends as when its window is closed.
        if (quillrun::RunHeader* rh = quillrun::CurrentRunHeader()) rh->endCode = -2;
        for (int i = 0; i < 100 && quillrun::StepApplication(app_, 0); ++i) {
        }
        quillrun::EndApplicationRun(app_);
        quillrun::CloseApplication(app_);
        app_ = nullptr;
    }
    // Closes the application and its main window, for another to open.
    void CloseAll() {
        Close();
        quillrun::DestroyMainWindow();
        quillrun::Services().screenModeWord = 0;
        quillrun::SetLibraryContext(App_Create(quillrun::Services().instance, nullptr));
    }

    // Dispatches what is waiting (no frame passes).
    static void Pump() {
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
    }
    static int16_t EndCode() {
        quillrun::RunHeader* rh = quillrun::CurrentRunHeader();
        return rh ? rh->endCode : 0x7FFF;
    }
    static void ClearEndCode() {
        if (quillrun::RunHeader* rh = quillrun::CurrentRunHeader()) rh->endCode = 0;
    }

    quillrun::ApplicationRecord* app_ = nullptr;
};

} // namespace quilltest

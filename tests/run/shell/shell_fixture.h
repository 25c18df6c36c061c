// An application opened with the real window shell on the headless display:
// the smallest application (or one given), its frame running.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/app/app_record.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/player_dialogs.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/startup/startup.h"
#include "tests/support/object_stand_in.h"
#include "tests/run/app/startup/startup_fixture.h"

namespace quilltest {

using namespace quillwriters;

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

// The key names of a keyboard setup box that do not show whole: a text wider
// than its label, or a label that runs into the next column's buttons or out
// of the box. Each as "item: text".
inline std::vector<std::string> CutKeyNames(plat::WindowHandle setup) {
    std::vector<std::string> cut;
    plat::Rect client;
    plat::GetClientRect(setup, &client);
    auto place = [setup](int id) {
        plat::Rect r;
        plat::GetWindowRect(plat::GetDialogItem(setup, id), &r);
        plat::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        plat::ScreenToClient(setup, &corners[0]);
        plat::ScreenToClient(setup, &corners[1]);
        return plat::Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    };
    for (int k = 0; k < 8; ++k) {
        const int id = quillrun::kItemKeyNameFirst + k;
        plat::WindowHandle label = plat::GetDialogItem(setup, id);
        const std::u16string text = plat::GetDialogItemText(setup, id);
        const uintptr_t handle = label ? plat::AcquireWindowDC(label, false) : 0;
        plat::Size size{};
        if (handle) {
            plat::DC* dc = reinterpret_cast<plat::DC*>(handle);
            plat::Select(dc, reinterpret_cast<plat::FontHandle>(plat::SendMessage(label, plat::msg::GetFont, 0, 0)));
            plat::MeasureText(dc, text, &size);
            plat::ReleaseWindowDC(label, handle);
        }
        const plat::Rect r = place(id);
        // The first four names stand left of the second column's buttons.
        const bool clear = k >= 4 || r.right <= place(quillrun::kItemKeyButtonFirst + 4 + k).left;
        if (!handle || size.cx > r.Width() || r.right > client.right || !clear)
            cut.push_back(std::to_string(id) + ": " + plat::Utf16ToUtf8(text));
    }
    return cut;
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

// The pickers' frame (three X, two Y, one Z, and W with a sprite when asked)
// with a window of its own on the headless display as the run's frame
// window, active: keys and the cursor reach the run through the window
// layer. Items of the keyboard-and-mouse type and system items whose
// routines log what they saw.
#pragma once

#include <string>
#include <vector>

#include "platform/window/display.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/keyboard_mouse.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/routines.h"
#include "quillrun/events/window_events.h"
#include "tests/run/events/pick_fixture.h"

namespace inputtest {

using namespace picktest;

constexpr int16_t kKeyboard = -6;
constexpr int16_t kFrame = -3;
constexpr int16_t kButtonCode = 32;

inline EventItemFields KeyItem(int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {},
                               uint8_t flags = 0, bool negated = false) {
    EventItemFields i;
    i.type = kKeyboard;
    i.number = number;
    i.flags = flags;
    i.flags2 = negated ? 1 : 0;
    i.parameters = std::move(parameters);
    return i;
}
inline quillwriters::EventParameterFields Button(int16_t code) { return Param(kButtonCode, Shorts({code})); }
inline quillwriters::EventParameterFields Key(int16_t vk) { return Param(14, Shorts({vk})); }
// An object parameter of the object info (a definition handle, or a
// qualifier with bit 15) and its type.
inline quillwriters::EventParameterFields ObjectParam(uint16_t objectInfo, int16_t type = kActive) {
    return Param(1, Shorts({-1, static_cast<int16_t>(objectInfo), type}));
}
inline EventGroupFields GroupOf(std::vector<EventItemFields> conditions, std::vector<EventItemFields> actions) {
    EventGroupFields g;
    g.conditions = std::move(conditions);
    g.actions = std::move(actions);
    return g;
}

class InputTest : public PickTest {
protected:
    static intptr_t PlainProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
        return plat::DefWindowProc(w, m, wp, lp);
    }
    void SetUp() override {
        PickTest::SetUp();
        plat::UseHeadlessDisplay(1024, 768, 60);
        plat::WindowClass c;
        c.name = u"EventInputClass";
        c.procedure = PlainProc;
        plat::RegisterWindowClass(c);
        window_ = MakeWindow(100, 50);
        FailEngineAllocations(0);
    }
    void TearDown() override {
        if (app_) app_->frameWindow = savedAppWindow_;
        if (rh_) {
            rh_->frameWindow = savedFrameWindow_;
            if (rh_->recording && rh_->recorderMode == 2) {
                FreeInputRecording(rh_->recording);
                rh_->recording = nullptr;
                rh_->recorderMode = 0;
            }
        }
        FailEngineAllocations(0);
        for (plat::WindowHandle w : windows_) plat::DestroyWindow(w);
        Pump();
        plat::UnregisterWindowClass(u"EventInputClass");
        plat::ResetInputState();
        PickTest::TearDown();
    }
    plat::WindowHandle MakeWindow(int32_t x, int32_t y) {
        plat::CreateWindowParams p;
        p.className = u"EventInputClass";
        p.style = plat::style::OverlappedWindow | plat::style::Visible;
        p.x = x;
        p.y = y;
        p.width = 300;
        p.height = 200;
        plat::WindowHandle w = plat::CreateWindow(p);
        EXPECT_NE(w, nullptr);
        windows_.push_back(w);
        return w;
    }
    // Starts the frame with the groups; the window stands for the frame window.
    void StartInput(std::vector<EventGroupFields> groups, bool sprite = false) {
        Start(std::move(groups), sprite);
        if (HasFatalFailure() || !rh_) return;
        savedFrameWindow_ = rh_->frameWindow;
        savedAppWindow_ = app_->frameWindow;
        rh_->frameWindow = window_;
        app_->frameWindow = window_;
        plat::SetActiveWindow(window_);
        PlaceAllAway();
    }
    static void Pump() {
        plat::Message m;
        for (int guard = 0; guard < 1000 && plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove); ++guard)
            plat::DispatchMessage(&m);
    }
    // A key as the window layer gets it (its state as of the messages taken).
    static void PressKey(uint32_t vk, bool down) {
        plat::InjectKey(vk, down);
        Pump();
    }
    // The cursor at a point of the frame (the window shows it unscrolled).
    void MouseAt(int32_t x, int32_t y) {
        plat::Point p{x - rh_->scrollX, y - rh_->scrollY};
        plat::ClientToScreen(window_, &p);
        plat::SetCursorPos(p.x, p.y);
        rh_->mouse = {x, y};
    }
    // The main list in the polled form at the tick.
    std::string Tick(int32_t tick) {
        rh_->tickCounter = tick;
        Log().clear();
        EvaluateEventList(rh_->mainList, 0);
        return Joined(Log());
    }

    plat::WindowHandle window_ = nullptr;
    plat::WindowTag* savedFrameWindow_ = nullptr;
    plat::WindowTag* savedAppWindow_ = nullptr;
    std::vector<plat::WindowHandle> windows_;
};

} // namespace inputtest

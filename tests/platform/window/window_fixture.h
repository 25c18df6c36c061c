// A window class whose procedure records every message, and a fixture that
// gives each test a clean, headless window system.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/time.h"
#include "platform/window/window.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"

namespace wintest {

struct Seen {
    plat::WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// What the recording procedure saw, and an optional reaction per test.
inline std::vector<Seen>& log() {
    static std::vector<Seen> l;
    return l;
}
// Answers a message itself when it returns true (the answer in *result).
inline std::function<bool(plat::WindowHandle, uint32_t, uintptr_t, intptr_t, intptr_t*)>& reaction() {
    static std::function<bool(plat::WindowHandle, uint32_t, uintptr_t, intptr_t, intptr_t*)> r;
    return r;
}

// The creation parameter each window's msg::Create carried (the record it
// points at lives only during the call).
inline std::vector<std::pair<plat::WindowHandle, intptr_t>>& createParams() {
    static std::vector<std::pair<plat::WindowHandle, intptr_t>> p;
    return p;
}
inline intptr_t CreateParamOf(plat::WindowHandle w) {
    for (const auto& [h, param] : createParams())
        if (h == w) return param;
    return -1;
}

inline intptr_t RecordingProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    log().push_back({w, m, wp, lp});
    if (m == plat::msg::Create) createParams().push_back({w, reinterpret_cast<const plat::CreateInfo*>(lp)->param});
    intptr_t result = 0;
    if (reaction() && reaction()(w, m, wp, lp, &result)) return result;
    return plat::DefWindowProc(w, m, wp, lp);
}

// The messages of the log that are in the list, in order.
inline std::vector<uint32_t> Filtered(std::initializer_list<uint32_t> wanted, plat::WindowHandle only = nullptr) {
    std::vector<uint32_t> out;
    for (const Seen& s : log()) {
        if (only && s.window != only) continue;
        for (uint32_t m : wanted)
            if (s.message == m) out.push_back(m);
    }
    return out;
}

inline std::vector<Seen> Of(uint32_t message, plat::WindowHandle only = nullptr) {
    std::vector<Seen> out;
    for (const Seen& s : log())
        if (s.message == message && (!only || s.window == only)) out.push_back(s);
    return out;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::UseHeadlessDisplay(1024, 768, 60);
        plat::ResetInputState();
        log().clear();
        createParams().clear();
        reaction() = nullptr;
        plat::WindowClass c;
        c.name = u"RecordingClass";
        c.procedure = RecordingProc;
        c.style = plat::classstyle::DoubleClicks;
        c.background = 0x00336699; // 0x00BBGGRR
        c.extraWords = 2;
        plat::RegisterWindowClass(c);
        DrainQueue();
    }
    void TearDown() override {
        reaction() = nullptr;
        for (plat::WindowHandle h : plat::GetTopLevelWindows()) plat::DestroyWindow(h);
        DrainQueue();
        plat::UnregisterWindowClass(u"RecordingClass");
        plat::SetDeviceContextProvider(nullptr); // a drawing layer a test installed goes with it
        plat::ResetInputState();
        log().clear();
    }

    static void DrainQueue() {
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
            if (m.message == plat::msg::Paint) plat::ValidateRect(m.window, nullptr);
        }
    }

    plat::WindowHandle Make(uint32_t style, plat::Rect r, plat::WindowHandle parent = nullptr, intptr_t param = 0,
                            plat::MenuHandle menu = nullptr) {
        plat::CreateWindowParams p;
        p.className = u"RecordingClass";
        p.title = u"test";
        p.style = style;
        p.x = r.left;
        p.y = r.top;
        p.width = r.Width();
        p.height = r.Height();
        p.parent = parent;
        p.param = param;
        p.menu = menu;
        return plat::CreateWindow(p);
    }

    // Takes and dispatches every message waiting.
    static void Pump() {
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
    }
};

} // namespace wintest

// A fixture for the library's window records: a fresh library load, a
// headless window system, one application, and a window class whose
// procedure records every message before the library's procedure handles it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/surfaces/dc_surface.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "tests/support/library_fixture.h"

namespace wintest {

struct Seen {
    plat::WindowHandle window;
    uint32_t message;
};

inline std::vector<Seen>& seen() {
    static std::vector<Seen> log;
    return log;
}

// A test's own handling before the library's; answers true when it took
// the message (which then answers 0).
using Interceptor = std::function<bool(plat::WindowHandle, uint32_t, uintptr_t, intptr_t)>;
inline Interceptor& interceptor() {
    static Interceptor f;
    return f;
}

inline intptr_t RecordingLibraryProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    seen().push_back({w, m});
    if (interceptor() && interceptor()(w, m, wp, lp)) return 0;
    return WindowProcW(w, m, wp, lp);
}

// The messages of the log that are in the list, in order.
inline std::vector<uint32_t> SeenOf(std::initializer_list<uint32_t> wanted, plat::WindowHandle only) {
    std::vector<uint32_t> out;
    for (const Seen& s : seen()) {
        if (s.window != only) continue;
        for (uint32_t m : wanted)
            if (s.message == m) out.push_back(m);
    }
    return out;
}

class LibraryWindowTest : public quilltest::LibraryFixture {
protected:
    static constexpr const char16_t* kClass = u"QuillLibraryWindow";

    void SetUp() override {
        LibraryFixture::SetUp();
        plat::UseHeadlessDisplay(1024, 768, 60);
        plat::ResetInputState();
        seen().clear();
        interceptor() = nullptr;
        plat::WindowClass c;
        c.name = kClass;
        c.procedure = RecordingLibraryProc;
        c.extraWords = 1;
        plat::RegisterWindowClass(c);
        app = App_Create(nullptr, nullptr);
        ASSERT_NE(app, nullptr);
    }
    void TearDown() override {
        interceptor() = nullptr;
        App_Destroy(app);
        for (plat::WindowHandle h : plat::GetTopLevelWindows()) plat::DestroyWindow(h);
        Pump();
        plat::UnregisterWindowClass(kClass);
        plat::ResetInputState();
        seen().clear();
        LibraryFixture::TearDown();
    }

    // A visible overlapped window with a client area of the given size (kind
    // 1 by default) and a logical size equal to it.
    WindowDescription Describe(int32_t clientWidth, int32_t clientHeight, int32_t kind = WINDOW_KIND_SCREEN) {
        WindowDescription d{};
        d.size = WINDOW_DESCRIPTION_SIZE;
        d.className = kClass;
        d.title = u"library window";
        d.style = plat::style::OverlappedWindow | plat::style::Visible;
        d.x = 10;
        d.y = 20;
        d.width = -clientWidth;
        d.height = -clientHeight;
        d.logicalWidth = -clientWidth;
        d.logicalHeight = -clientHeight;
        d.cursor = WINDOW_ARROW_CURSOR;
        d.background = WINDOW_WHITE_BRUSH;
        d.kind = kind;
        return d;
    }

    WindowContext* Make(const WindowDescription& d) {
        WindowContext* w = Window_CreateW(app, &d);
        EXPECT_GT(reinterpret_cast<uintptr_t>(w), 32u);
        return reinterpret_cast<uintptr_t>(w) > 32 ? w : nullptr;
    }

    // A logical screen: a DIB section surface with its own device context.
    static cSurfaceHandle* MakeScreen(int32_t width, int32_t height, int32_t depth = 32) {
        cDIBDCSurface prototype;
        prototype.SetDepth(depth);
        cSurfaceHandle* handle = NewSurfaceHandle();
        SetSurfacePrototype(handle, prototype.NewInstance(width, height));
        return handle;
    }

    static void Pump() {
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
    }

    // A pixel of the window's client area as a colour (0x00BBGGRR).
    static uint32_t ClientColour(WindowContext* w, int32_t x, int32_t y) {
        auto pixels = plat::GetClientPixels(Window_GetHWND(w));
        return plat::PixelToColour(pixels->At(x, y));
    }

    static plat::Rect ClientRect(WindowContext* w) {
        plat::Rect r;
        plat::GetClientRect(Window_GetHWND(w), &r);
        return r;
    }

    AppContext* app = nullptr;
};

} // namespace wintest

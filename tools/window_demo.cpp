// Opens a library window with a 640 x 480 logical screen, draws a test pattern
// into the screen with the library's window drawing operations, presents it,
// animates one bar (each frame presents only the changed strip) and closes
// after a few seconds (or when the window is closed or Escape is pressed).
// Usage: window_demo [seconds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/window/window.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/library_main.h"
#include "quillcore/core/surfaces/dc_surface.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"

namespace {

using namespace plat;

// The strip of the moving bar is derived from the pattern's split at two thirds of the height: 480
// * 2 / 3 is 320, so the strip takes rows 296 to 311 and ends 8 rows above the grey ramp.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr uintptr_t kAnimateTimer = 1;
constexpr uintptr_t kCloseTimer = 2;
constexpr int32_t kBarTop = kHeight * 2 / 3 - 24;
constexpr int32_t kBarBottom = kHeight * 2 / 3 - 8;
constexpr int32_t kBarWidth = 80;

// Null until Window_CreateW has returned in main, and null again once DemoProc has handled
// Destroy. Messages can reach DemoProc in both states, which is why its animation step tests this
// pointer.
WindowContext* window = nullptr;
int frame = 0;

// 0x00BBGGRR
constexpr uint32_t Colour(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

void DrawPattern() {
    static const uint32_t bars[] = {Colour(255, 255, 255), Colour(255, 255, 0), Colour(0, 255, 255),
                                    Colour(0, 255, 0),     Colour(255, 0, 255), Colour(255, 0, 0),
                                    Colour(0, 0, 255),     Colour(0, 0, 0)};
    int32_t barsBottom = kHeight * 2 / 3;
    // Window_FillRect is given inclusive edges, hence each - 1: bar 1 covers columns 80 to 159,
    // and bar 2 starts at 160 without overlap.
    for (int32_t i = 0; i < 8; ++i)
        Window_FillRect(window, i * kWidth / 8, 0, (i + 1) * kWidth / 8 - 1, barsBottom - 1, bars[i]);
    for (int32_t x = 0; x < kWidth; ++x) {
        // Dividing by kWidth - 1 makes the ramp reach both ends: column 0 gives 0, column 320
        // gives 127 and column 639 gives 255.
        uint32_t v = static_cast<uint32_t>(x * 255 / (kWidth - 1));
        Window_FillRect(window, x, barsBottom, x, kHeight - 1, Colour(v, v, v));
    }
    // A grid of one-pixel lines every 64 pixels.
    Window_SetPen(window, Colour(64, 64, 64), kPenSolid, 1);
    for (int32_t x = 0; x < kWidth; x += 64) {
        Point line[] = {{x, 0}, {x, kHeight}};
        Window_Polyline(window, line, 1);
    }
    for (int32_t y = 0; y < kHeight; y += 64) {
        Point line[] = {{0, y}, {kWidth, y}};
        Window_Polyline(window, line, 1);
    }
    // A thick frame in the middle.
    Window_SetPen(window, Colour(20, 20, 20), kPenSolid, 4);
    // r is 480 / 5 = 96, so the box runs from (224, 64) to (416, 256). It stays above row 296,
    // where the animation repaints, and so is drawn only once.
    int32_t r = std::min(kWidth, kHeight) / 5;
    Window_DrawBox(window, static_cast<int16_t>(kWidth / 2 - r), static_cast<int16_t>(kHeight / 3 - r),
                   static_cast<int16_t>(kWidth / 2 + r), static_cast<int16_t>(kHeight / 3 + r));
}

void DrawMovingBar() {
    int32_t span = kWidth - kBarWidth;
    // A triangle wave over 2 * 560 = 1120 pixels, 8 a frame: frame 70 gives 560, the right end;
    // frame 71 gives 568, folded back to 552; frame 140 is at 0 again. left stays within 0 to 560,
    // so the bar never leaves the screen.
    int32_t left = (frame * 8) % (2 * span);
    if (left >= span) left = 2 * span - left;
    // Repainting the full strip erases the bar's last position, along with the grid lines that
    // crossed these rows.
    Window_FillRect(window, 0, kBarTop, kWidth - 1, kBarBottom - 1, Colour(32, 32, 48));
    Window_FillRect(window, left, kBarTop, left + kBarWidth - 1, kBarBottom - 1, Colour(255, 128, 0));
}

intptr_t DemoProc(WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case msg::Timer:
        if (wParam == kCloseTimer) {
            Window_Destroy(window);
        } else if (window) {
            ++frame;
            DrawMovingBar();
            Window_Present(window);
        }
        return 0;
    case msg::KeyDown:
        if (wParam == vk::Escape) Window_Destroy(window);
        return 0;
    case msg::Destroy: {
        // The default procedure needs the record, so it runs first. The global is cleared straight
        // after, since it would otherwise point at freed memory, and the quit message then ends
        // the loop in main. The close timer and Escape both end here through Window_Destroy.
        intptr_t answer = WindowProcW(w, message, wParam, lParam); // frees the record
        window = nullptr;
        PostQuitMessage(0);
        return answer;
    }
    default:
        return WindowProcW(w, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0, which closes the window almost at once.
    double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    LibraryMain(LIBRARY_PROCESS_ATTACH);
    WindowClass c;
    c.name = u"QuillWindowDemo";
    c.procedure = DemoProc;
    c.extraWords = 1;
    c.cursor = LoadSystemCursor(cursorid::Arrow);
    if (!RegisterWindowClass(c)) return 1;

    AppContext* app = App_Create(nullptr, nullptr);
    if (!app) return 1;
    App_SetDisplayMode(app, 8); // 32 bits per pixel

    DisplayInfo display = GetDisplayInfo();
    Rect outer{0, 0, kWidth, kHeight};
    // Grows the rectangle by the window's frame. The result serves only to centre the window: an
    // outer width of 656 in a work area 1920 wide gives an offset of 632.
    AdjustWindowRect(&outer, style::OverlappedWindow, false, 0);
    WindowDescription d{};
    d.size = WINDOW_DESCRIPTION_SIZE;
    d.className = u"QuillWindowDemo";
    d.title = u"Window demo";
    d.style = style::OverlappedWindow | style::Visible;
    d.x = display.workArea.left + (display.workArea.Width() - outer.Width()) / 2;
    d.y = display.workArea.top + (display.workArea.Height() - outer.Height()) / 2;
    d.width = -kWidth;
    d.height = -kHeight;
    d.logicalWidth = -kWidth;
    d.logicalHeight = -kHeight;
    d.cursor = WINDOW_ARROW_CURSOR;
    d.kind = WINDOW_KIND_SCREEN;
    window = Window_CreateW(app, &d);
    // Any value up to 32 counts as a failure, not just null.
    if (reinterpret_cast<uintptr_t>(window) <= 32) return 1;

    cDIBDCSurface prototype;
    prototype.SetDepth(32);
    cSurfaceHandle* screen = NewSurfaceHandle();
    // The depth is set on the prototype before NewInstance makes the 640 x 480 surface from it,
    // and the screen must be attached before the first drawing call.
    SetSurfacePrototype(screen, prototype.NewInstance(kWidth, kHeight));
    if (!Window_SetLogicalScreen(window, screen)) return 1;
    DrawPattern();
    DrawMovingBar();
    Window_AddUpdateRect(window, nullptr); // everything changed
    Window_Present(window);

    WindowHandle handle = Window_GetHWND(window);
    // With no callback given, both timers arrive in DemoProc as Timer messages, told apart by the
    // id in wParam.
    SetTimer(handle, kAnimateTimer, 16, nullptr);
    // Seconds become milliseconds, 4.0 giving 4000. A negative argument is raised to 0 first, as
    // it could not be converted to an unsigned value.
    SetTimer(handle, kCloseTimer, static_cast<uint32_t>(std::max(0.0, seconds) * 1000), nullptr);
    Message m;
    while (GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    std::printf("window demo: %s display, %d frames\n", IsHeadless() ? "headless" : "real", frame);
    App_Destroy(app);
    LibraryMain(LIBRARY_PROCESS_DETACH);
    return 0;
}

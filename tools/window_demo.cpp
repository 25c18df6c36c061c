// Opens a window through the platform layer, draws a test pattern into its
// client pixels, animates one bar with a window timer and closes after a few
// seconds (or when the window is closed). Usage: window_demo [seconds]
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/time.h"
#include "platform/window.h"
#include "platform/window_display.h"
#include "platform/window_input.h"
#include "platform/window_queue.h"

namespace {

using namespace plat;

constexpr uintptr_t kAnimateTimer = 1;
constexpr uintptr_t kCloseTimer = 2;
int frame = 0;

// 0x00RRGGBB
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

void DrawPattern(const WindowPixels& t) {
    static const uint32_t bars[] = {Rgb(255, 255, 255), Rgb(255, 255, 0), Rgb(0, 255, 255), Rgb(0, 255, 0),
                                    Rgb(255, 0, 255),   Rgb(255, 0, 0),   Rgb(0, 0, 255),   Rgb(0, 0, 0)};
    int32_t barsBottom = t.height * 2 / 3;
    for (int32_t y = 0; y < t.height; ++y) {
        uint32_t* row = t.Row(y);
        for (int32_t x = 0; x < t.width; ++x) {
            uint32_t p;
            if (y < barsBottom) {
                p = bars[static_cast<size_t>(x) * 8 / static_cast<size_t>(t.width)];
            } else {
                uint32_t v = static_cast<uint32_t>(x * 255 / std::max(1, t.width - 1));
                p = Rgb(v, v, v);
            }
            if (x % 64 == 0 || y % 64 == 0) p = Rgb(64, 64, 64);
            row[x] = p;
        }
    }
    // A circle in the middle.
    int32_t cx = t.width / 2, cy = t.height / 3, r = std::min(t.width, t.height) / 5;
    for (int32_t y = cy - r; y <= cy + r; ++y) {
        for (int32_t x = cx - r; x <= cx + r; ++x) {
            if (x < 0 || y < 0 || x >= t.width || y >= t.height) continue;
            int32_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 <= r * r && d2 >= (r - 4) * (r - 4)) t.Row(y)[x] = Rgb(20, 20, 20);
        }
    }
}

void DrawMovingBar(const WindowPixels& t) {
    int32_t top = t.height * 2 / 3 - 24, bottom = t.height * 2 / 3 - 8;
    int32_t span = std::max(1, t.width - 80);
    int32_t left = (frame * 8) % (2 * span);
    if (left >= span) left = 2 * span - left;
    for (int32_t y = std::max(0, top); y < std::min(t.height, bottom); ++y)
        for (int32_t x = 0; x < t.width; ++x)
            t.Row(y)[x] = (x >= left && x < left + 80) ? Rgb(255, 128, 0) : Rgb(32, 32, 48);
}

intptr_t DemoProc(WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case msg::Paint: {
        PaintInfo pi;
        BeginPaint(w, &pi);
        auto pixels = GetClientPixels(w);
        if (pixels && pixels->pixels) {
            DrawPattern(*pixels);
            DrawMovingBar(*pixels);
        }
        EndPaint(w, &pi);
        return 0;
    }
    case msg::EraseBackground:
        return 1; // the pattern covers everything
    case msg::Timer:
        if (wParam == kCloseTimer) {
            DestroyWindow(w);
        } else if (auto pixels = GetClientPixels(w); pixels && pixels->pixels) {
            ++frame;
            DrawMovingBar(*pixels);
            MarkPixelsChanged(w, nullptr);
        }
        return 0;
    case msg::KeyDown:
        if (wParam == vk::Escape) DestroyWindow(w);
        return 0;
    case msg::Destroy:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(w, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    WindowClass c;
    c.name = u"WindowDemo";
    c.procedure = DemoProc;
    c.style = classstyle::HRedraw | classstyle::VRedraw;
    c.cursor = LoadSystemCursor(cursorid::Arrow);
    if (!RegisterWindowClass(c)) return 1;

    Rect r{0, 0, 640, 480};
    AdjustWindowRect(&r, style::OverlappedWindow, false, 0);
    DisplayInfo d = GetDisplayInfo();
    CreateWindowParams p;
    p.className = u"WindowDemo";
    p.title = u"Window demo";
    p.style = style::OverlappedWindow | style::Visible;
    p.width = r.Width();
    p.height = r.Height();
    p.x = d.workArea.left + (d.workArea.Width() - r.Width()) / 2;
    p.y = d.workArea.top + (d.workArea.Height() - r.Height()) / 2;
    WindowHandle w = CreateWindow(p);
    if (!w) return 1;
    SetTimer(w, kAnimateTimer, 16, nullptr);
    SetTimer(w, kCloseTimer, static_cast<uint32_t>(std::max(0.0, seconds) * 1000), nullptr);

    Message m;
    while (GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    std::printf("window demo: %s display, %d frames\n", IsHeadless() ? "headless" : "real", frame);
    return 0;
}

// The display: screen size, work area, refresh rate, system metrics, and
// presentation of window pixels.
//
// The display is the desktop of display.h: headless (no window appears, pixels
// stay in memory) when SDL's video driver is "dummy" or "offscreen" or SDL
// cannot open a display, and also after UseHeadlessDisplay. A headless display
// has the headless screen size of display.h (1024 x 768 unless set) at 60 Hz.
// With a real display each visible top-level window is an SDL window showing
// its client pixels; only the thread that first used the display talks to SDL.
#pragma once

#include <cstdint>

#include "platform/geometry.h"
#include "platform/window.h"

namespace plat {

struct DisplayInfo {
    int32_t width = 0;
    int32_t height = 0;
    Rect workArea;            // the part of the screen that windows use
    int32_t refreshHz = 0;
    int32_t bitsPerPixel = 32;
    bool headless = true;
};
DisplayInfo GetDisplayInfo();
bool IsHeadless();
// Makes the window system headless with the given size and refresh rate, and
// sets display.h's headless screen size to match (tests).
void UseHeadlessDisplay(int32_t width, int32_t height, int32_t refreshHz);

enum class Metric {
    ScreenWidth,
    ScreenHeight,
    CaptionHeight,     // caption bar
    SizeFrameWidth,    // sizing border (style::ThickFrame)
    SizeFrameHeight,
    FixedFrameWidth,   // dialog frame (style::DialogFrame without ThickFrame)
    FixedFrameHeight,
    BorderWidth,       // thin border (style::Border alone)
    BorderHeight,
    EdgeWidth,         // exstyle::ClientEdge
    EdgeHeight,
    MenuHeight,        // one line of menu bar
    MinTrackWidth,
    MinimizedWidth,
    MinimizedHeight,
    DoubleClickWidth,  // how far apart the clicks of a double click may be
    DoubleClickHeight,
    DoubleClickTime,   // ms
};
int32_t GetSystemMetric(Metric metric);

// Shows the changed pixels of every window in the display (nothing headless).
// The message functions call it whenever they look at the queue.
void FlushWindows();

} // namespace plat

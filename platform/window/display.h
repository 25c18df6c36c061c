// The desktop display: its depth, size, work area and refresh rate, its
// modes, and full-screen changes of mode.
//
// With a real display the answers come from the display's back end (SDL2). The
// display is headless (no window appears, pixels stay in memory) when no back
// end is linked, when SDL's video driver is "dummy" or "offscreen", when SDL
// cannot open a display (DisplayOpens tells it apart), and after
// UseHeadlessDisplay. A headless desktop is a 32-bit screen of a settable size (1024 x 768 at 60 Hz
// unless set) with a small fixed list of modes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/geometry.h"

namespace plat {

struct WindowTag;
using WindowHandle = WindowTag*;

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // 15 for a 5-5-5 mode, 16 for 5-6-5, 24, 32
    int refreshRate = 0;  // Hz, 0 when unknown
};

struct DisplayInfo {
    bool available = false; // false when the desktop cannot be queried at all
    bool headless = true;   // no real display (or it cannot be queried)
    // Bits per pixel as the device reports them: a 5-5-5 desktop reports 16
    // here; only its current mode says 15. 32 when it cannot be queried.
    int32_t bitsPerPixel = 32;
    int32_t planes = 0;
    int32_t width = 1;  // at least 1
    int32_t height = 1;
    Rect workArea;              // the part of the screen that windows use
    int32_t refreshHz = 60;     // 60 when the display does not tell
    bool paletteDevice = false; // the desktop shows palette indexes
    int32_t paletteSize = 0;    // entries of the device palette (0: not a palette device)
};

DisplayInfo GetDisplayInfo();
bool IsHeadless();
// Whether the display opens: true for a real display and for a headless one
// asked for (no back end linked, a headless video driver, UseHeadlessDisplay);
// false when a real display was asked for and cannot be opened (the display
// then stays headless), with the system's reason in `why` (may be null).
bool DisplayOpens(std::string* why);

// One display (monitor) of the desktop, in desktop coordinates.
struct DisplayArea {
    Rect bounds;   // the whole display
    Rect workArea; // the part that windows use
};
// The desktop's displays, the main one first (at least one).
std::vector<DisplayArea> ListDisplays();
// The display that holds the most of a rectangle; when none holds any of it,
// the one nearest to it. An empty rectangle (a point) belongs to the display
// holding its top-left corner.
DisplayArea DisplayOfRect(const Rect& r);
// The display a window is on (a child window: its top-level window's; a
// minimised or maximised window: the display of the place it comes back to);
// the main display for no window.
DisplayArea DisplayOfWindow(WindowHandle window);
// The headless desktop's further displays, beside the first (tests). Setting
// the headless display's size (UseHeadlessDisplay) leaves it one display.
void UseHeadlessDisplays(const std::vector<DisplayArea>& more);
// Makes the display headless from now on with the given size (at least 1 x 1)
// and refresh rate (60 for 0 or below) (tests).
void UseHeadlessDisplay(int32_t width, int32_t height, int32_t refreshHz);

// The desktop's current mode; false when it cannot be asked.
bool GetCurrentDisplayMode(DisplayMode* out);
// The modes the display offers, largest first as the back end lists them.
std::vector<DisplayMode> ListDisplayModes();
// How a full-screen mode change came out.
enum class ModeChange {
    Refused,     // nothing changed
    Exact,       // the display shows the requested mode
    DesktopSize, // the exact mode was refused: the window covers the desktop,
                 // which keeps its own mode
};
// Shows a top-level window full screen in the mode of the given width, height
// and bits per pixel (the refresh rate is not asked for). A change already in
// force is replaced. Without a window, on a thread other than the display's,
// or when the system refuses even the desktop-size fallback: Refused, with the
// display and the window as they were. Headless, the change is only recorded
// (GetCurrentDisplayMode reports it): Exact for a listed mode or the desktop's
// own, Refused for any other.
ModeChange ChangeDisplayMode(WindowHandle window, const DisplayMode& mode);
// Ends the change in force: its window leaves full screen and the desktop's
// own mode comes back. True when nothing is in force any more (also when
// nothing was, or when the window has gone, which ended the change); false
// when the system refuses, with the change left in force.
bool RestoreDisplayMode();

// Whether a 16-bit desktop really stores 15 bits, found by drawing on it. The
// desktop belongs to the user, so nothing is drawn: always false.
bool ProbeDesktopIs15Bit();

} // namespace plat

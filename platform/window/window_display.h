// The window system on the display: system metrics and presentation of window
// pixels.
//
// The display is the desktop of display.h (GetDisplayInfo, IsHeadless,
// UseHeadlessDisplay). With a real display each visible top-level window is a
// window of the display's back end (SDL2) showing its client pixels; only the
// thread that first used the display talks to it. Headless, the pixels stay
// in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/window/display.h"
#include "platform/window/window.h"

namespace plat {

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
    VScrollWidth,      // a vertical scroll bar's width
    HScrollHeight,     // a horizontal scroll bar's height
};
int32_t GetSystemMetric(Metric metric);

// How the display frames a top-level window.
struct DisplayFrame {
    bool titled = false;    // the display's frame with the title (style::Caption)
    bool resizable = false; // a sizing border (style::ThickFrame)
    // A dialog's frame, without minimise and maximise: an owned, titled
    // window without style::MinimizeBox and style::MaximizeBox.
    bool dialog = false;
    WindowHandle modalFor = nullptr; // the owner it stays above (null: none)
};
// False (nothing written) for a child or a window that does not live.
bool GetDisplayFrame(WindowHandle window, DisplayFrame* out);

// Shows the changed pixels of every window in the display (nothing headless).
// The message functions call it whenever they look at the queue.
void FlushWindows();

// ---- the display's record of top-level windows, and the user's changes there ----

// What the display shows of a top-level window. The window system gives the
// display every change of a window; the user's changes on the display (moving,
// sizing, minimising, maximising, restoring a window there) come back as
// display events. The record is kept headless too, where nothing is shown.
struct DisplayedWindow {
    Rect place;          // the display's window on the screen: the menu bar above the client area
    int32_t menuBar = 0; // the menu bar's height in place
    std::u16string title;
    bool shown = false;  // visible and not minimised
    bool minimized = false;
    bool maximized = false;
    bool titled = false;    // with the display's title bar
    bool resizable = false; // with a sizing border
};
// False (nothing written) for a child or a window that does not live.
bool GetDisplayedWindow(WindowHandle window, DisplayedWindow* out);

enum class DisplayEventKind { Moved, Sized, Minimized, Maximized, Restored };
struct DisplayEvent {
    WindowHandle window = nullptr;
    DisplayEventKind kind = DisplayEventKind::Moved;
    // The display's window as the display now has it (menu bar included):
    // Moved reads its corner, Sized its size, Maximized both (an empty place:
    // the window system's own maximised place); the others nothing.
    Rect place;
};
// Applies the user's changes on the display, as the display's back end does
// with the events of one look at the display: each is a request that the
// window system answers as it answers the program's (tracking limits, the
// procedures' own corrections and changes); then the display is given what
// each window changed is now, so that it shows what the window system decided.
void InjectDisplayEvents(const std::vector<DisplayEvent>& events);

// Holds back the display of a window's children (and theirs) while `hold`:
// the display shows the window's own pixels alone, as they stand, until the
// hold ends. Its owner holds the window's own picture meanwhile (a frame
// that shows nothing before its fade-in), and nothing drawn into a child
// shows before it.
void HoldChildWindows(WindowHandle window, bool hold);
// Whether what is drawn into the window is out of sight until something
// ends: its top-level window is minimised, or an ancestor holds back its
// children. A hidden window is not on hold (it shows as it is made visible).
bool WindowPixelsOnHold(WindowHandle window);

} // namespace plat

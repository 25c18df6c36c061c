// The display back end: what the window system asks of a real display (not
// for use above platform/).
//
// The window system works without one: headless, no window appears and
// pixels stay in memory. A back end (the SDL one in platform/sdl, where it is
// linked) installs itself before the display is first used; it is asked only
// on the display's thread, only once Open has answered Real, and never after
// UseHeadlessDisplay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/display.h"
#include "platform/window/window_internal.h"

namespace plat::detail {

enum class DisplayOpening { Real, Headless, Failed };

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    // Opens the display (asked once): a real display; Headless when a headless
    // display was asked for; Failed, with the system's reason in `why`, when
    // a real display was asked for and cannot be opened.
    virtual DisplayOpening Open(std::string* why) = 0;

    // --- the desktop ---
    // Fills what the display tells of the desktop (available, headless,
    // planes, size, depth, palette, work area); leaves the record as it is
    // when the desktop cannot be asked.
    virtual void DesktopInfo(DisplayInfo* info) = 0;
    // The desktop's current mode; false when it cannot be asked.
    virtual bool CurrentMode(DisplayMode* out) = 0;
    // The displays, the main one first; empty when they cannot be asked.
    virtual std::vector<DisplayArea> Displays() { return {}; }
    // The modes the display offers, in its own order.
    virtual std::vector<DisplayMode> Modes() = 0;
    // Shows a top-level window full screen in the mode (the exact mode, or
    // else covering the desktop); Refused leaves the window as it was.
    virtual ModeChange EnterFullScreen(WindowHandle window, const DisplayMode& mode) = 0;
    // Takes the window out of full screen; false when it cannot.
    virtual bool LeaveFullScreen(WindowHandle window) = 0;

    // --- windows ---
    // A window was made; a window's rectangle, state, visibility or title
    // changed (the back end shows top-level windows and stops showing
    // windows that became children); a window is going.
    virtual void WindowCreated(Window& w) = 0;
    virtual void WindowChanged(Window& w) = 0;
    virtual void WindowDestroyed(Window& w) = 0;
    // A top-level window became the active one: it is raised and given the
    // keyboard.
    virtual void WindowActivated(Window& w) { (void)w; }
    // Shows the pixels of a top-level window and its children.
    virtual void Present(Window& w) = 0;
    // Turns what happened on the display into window input and changes.
    virtual void PumpEvents() = 0;
    // Sleeps until the display has an event (left for PumpEvents), Wake is
    // called, or timeoutMs have passed. False, at once, when the back end
    // cannot sleep on the display: the caller then wakes now and then to pump.
    virtual bool WaitEvents(uint32_t timeoutMs) {
        (void)timeoutMs;
        return false;
    }
    // Ends a WaitEvents in progress or about to start; any thread may call it.
    virtual void Wake() {}
    virtual void ApplyCursor(uint32_t cursorId, bool shown) = 0;
    // Moves the pointer to a point of a top-level window's client area.
    virtual void WarpCursor(Window& top, Point client) = 0;
    // The system clipboard's text in UTF-8: whether it holds text, its text
    // (false when none), and placing a text (empty: only emptied). A back end
    // without a clipboard answers false.
    virtual bool HasClipboardText() { return false; }
    virtual bool ClipboardText(std::string* out) { return out && false; }
    virtual bool PlaceClipboardText(const std::string& utf8) { return utf8.empty() && false; }
};

// Installs the back end (null: none, always headless).
void InstallDisplayBackend(DisplayBackend* backend);
// The installed back end, or null.
DisplayBackend* InstalledDisplayBackend();
// The back end when the display is real and this is its thread; else null.
DisplayBackend* RealDisplay();

} // namespace plat::detail

// The display's back end on SDL2 (the only files that include SDL). It
// installs itself where it is linked: in the shared platform library and in
// programs that link this folder; the unit tests, without it, run headless.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/descriptor_wait.h"
#include "platform/window/display_backend.h"

namespace plat::detail {

class SdlDisplay final : public DisplayBackend {
public:
    DisplayOpening Open(std::string* why) override;

    void DesktopInfo(DisplayInfo* info) override;
    bool CurrentMode(DisplayMode* out) override;
    std::vector<DisplayArea> Displays() override;
    std::vector<DisplayMode> Modes() override;
    ModeChange EnterFullScreen(WindowHandle window, const DisplayMode& mode) override;
    bool LeaveFullScreen(WindowHandle window) override;

    void WindowCreated(Window& w) override;
    void WindowChanged(Window& w) override;
    void WindowDestroyed(Window& w) override;
    void WindowActivated(Window& w) override;
    void Present(Window& w) override;
    void PumpEvents() override;
    bool WaitEvents(uint32_t timeoutMs) override;
    void Wake() override;
    void ApplyCursor(uint32_t cursorId, bool shown) override;
    void WarpCursor(Window& top, Point client) override;
    bool HasClipboardText() override;
    bool ClipboardText(std::string* out) override;
    bool PlaceClipboardText(const std::string& utf8) override;

private:
    // The SDL window showing a top-level window, made when missing; null on
    // a thread other than the display's, and for a child or a window that no
    // longer lives.
    SDL_Window* WindowOf(WindowHandle handle);
    void Create(Window& w);
    void Sync(Window& w);
    WindowHandle WindowOfSdl(uint32_t id);
    // The screen point of a pointer event's point in an SDL window;
    // keptInside: a move with no button held, which SDL keeps inside the
    // window (ReportedPointerPoint).
    Point ScreenPoint(uint32_t sdlId, int x, int y, bool keptInside);
    void FlushDrops();
    // The display window of the active window, which takes the keyboard when
    // `leaving` gives it up; null when that is `leaving` or is not shown.
    SDL_Window* KeyboardWindow(const Window& leaving);
    void HandleWindowEvent(const SDL_WindowEvent& e);
    // The window manager's own placing of a window just shown (its first move
    // within kPlacingTime ms): the window is put back where the window system
    // has it (when elsewhere), and true returned; false for any other move.
    bool GiveBackPlace(Window& w, SDL_Window* sdl, Point now);
    static constexpr uint32_t kPlacingTime = 1000;

    std::recursive_mutex mutex_;
    std::map<uint32_t, WindowHandle> bySdlId_;
    std::map<uint32_t, std::vector<std::u16string>> pendingDrops_;
    std::map<uint32_t, SDL_Cursor*> cursors_;
    // Windows just shown, until the window manager's first move: the time
    // (SDL ticks) after which a move is the user's.
    std::map<uint32_t, uint32_t> placing_;
    // Windows full screen on an X display with no window manager, which the
    // back end placed over the screen itself: the place each had before.
    std::map<uint32_t, SDL_Rect> placedFullScreen_;
    // The desktop's mode and the number of displays as last seen (0: not yet).
    SDL_DisplayMode desktopMode_{};
    int knownDisplays_ = 0;
    // The wait on an X display's connection, and its wake-up.
    DescriptorWait wait_;
};

// Whether an event tells of the desktop taking the keyboard or the pointer
// from our windows (a window manager's shortcut or move).
bool IsDesktopGrab(const SDL_Event& e);

// The SDL window a window is shown with, or null.
inline SDL_Window* SdlWindow(const Window& w) { return static_cast<SDL_Window*>(w.shownAs); }

} // namespace plat::detail

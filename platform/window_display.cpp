/*
 * Ties the window tree to SDL: top-level windows get an SDL window, while children exist only as
 * pixels copied into their parent's surface. Changes made by the program go out through
 * DisplayWindowChanged and syncSdlWindow; SDL's events come back through PumpDisplayEvents, which
 * turns them into injected input or window calls. FlushWindows composes the trees marked dirty and
 * presents them. The SDL work is gated by real(), which binds it to one thread, so headless runs
 * and other threads skip it. Message boxes are shown through SDL or answered from a preset value,
 * and are logged either way.
 */
#include "platform/window_display.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/display.h"
#include "platform/utf.h"
#include "platform/window_input.h"
#include "platform/window_internal.h"
#include "platform/window_msgbox.h"

namespace plat {

using namespace detail;

namespace detail {
// Set while handleWindowEvent applies a change that SDL reported, so that DisplayWindowChanged
// does not send the same change back to SDL.
thread_local bool changeFromDisplay = false;
}

namespace {

struct DisplayState {
    std::recursive_mutex mutex;
    bool threadSet = false;
    ThreadId thread = 0; // the thread that talks to SDL
    // Holds handles, not pointers: users look the window up with Find and cope with a null result.
    std::map<uint32_t, WindowHandle> bySdlId;
    // Dropped files by SDL window id, gathered so that files dropped together are injected in one
    // call.
    std::map<uint32_t, std::vector<std::u16string>> pendingDrops;
    std::map<uint32_t, SDL_Cursor*> cursors;
};

DisplayState& display() {
    // Never deleted, so it stays usable while static objects are being destroyed at exit.
    static auto* d = new DisplayState;
    return *d;
}

// True when this thread talks to a real display.
bool real() {
    if (IsHeadless()) return false;
    DisplayState& d = display();
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    // The first thread to ask while not headless becomes the display thread for good; from then on
    // any other thread gets false.
    if (!d.threadSet) {
        d.threadSet = true;
        d.thread = CurrentThreadId();
    }
    return d.thread == CurrentThreadId();
}

Window* topLevelOf(WindowHandle h) {
    WindowPtr w = Find(GetAncestor(h, Ancestor::Root));
    return w.get();
}

// Pushes a window's title, geometry, visibility and frame to SDL. Size, position and visibility
// are compared with SDL's current state first, so an unchanged window causes no needless resize,
// move or show.
void syncSdlWindow(Window& w) {
    if (!w.sdl) return;
    Rect c = w.ClientRectLocal();
    bool shown = (w.style & style::Visible) && !w.Minimized();
    SDL_SetWindowTitle(w.sdl, Utf16ToUtf8(w.text).c_str());
    // A minimized window's geometry is not sent, so SDL keeps the size and position it had.
    if (!w.Minimized()) {
        int cw = 0, ch = 0;
        SDL_GetWindowSize(w.sdl, &cw, &ch);
        // The comparison uses the same minimum of 1 as the call: an empty client area is held as
        // 1x1 in SDL and is not resized again at each sync.
        if (cw != std::max(1, c.Width()) || ch != std::max(1, c.Height()))
            SDL_SetWindowSize(w.sdl, std::max(1, c.Width()), std::max(1, c.Height()));
        Point o = ClientOrigin(w);
        int x = 0, y = 0;
        SDL_GetWindowPosition(w.sdl, &x, &y);
        if (x != o.x || y != o.y) SDL_SetWindowPosition(w.sdl, o.x, o.y);
    }
    uint32_t flags = SDL_GetWindowFlags(w.sdl);
    if (shown && (flags & SDL_WINDOW_HIDDEN)) SDL_ShowWindow(w.sdl);
    if (shown && (flags & SDL_WINDOW_MINIMIZED)) SDL_RestoreWindow(w.sdl);
    // Tests the style bit rather than shown, because a visible but minimized window also has shown
    // false and must be minimized, not hidden.
    if (!(w.style & style::Visible) && !(flags & SDL_WINDOW_HIDDEN)) SDL_HideWindow(w.sdl);
    if ((w.style & style::Visible) && w.Minimized() && !(flags & SDL_WINDOW_MINIMIZED)) SDL_MinimizeWindow(w.sdl);
    SDL_SetWindowResizable(w.sdl, (w.style & style::ThickFrame) ? SDL_TRUE : SDL_FALSE);
    // Compares the whole mask: a style holding only part of Caption's bits gets no border.
    SDL_SetWindowBordered(w.sdl, ((w.style & style::Caption) == style::Caption) ? SDL_TRUE : SDL_FALSE);
    w.dirty = true;
}

// Does nothing for a window that already has an SDL window, is a child or is destroyed, so callers
// may call it freely.
void createSdlWindow(Window& w) {
    if (w.sdl || w.IsChildStyle() || w.destroyed) return;
    Rect c = w.ClientRectLocal();
    Point o = ClientOrigin(w);
    // Starts hidden; syncSdlWindow shows it once the style says visible.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (w.style & style::ThickFrame) flags |= SDL_WINDOW_RESIZABLE;
    if ((w.style & style::Caption) != style::Caption) flags |= SDL_WINDOW_BORDERLESS;
    w.sdl = SDL_CreateWindow(Utf16ToUtf8(w.text).c_str(), o.x, o.y, std::max(1, c.Width()), std::max(1, c.Height()),
                             flags);
    // On failure w.sdl stays null, so a later DisplayWindowChanged or SdlWindowOf tries again.
    if (!w.sdl) return;
    w.sdlId = SDL_GetWindowID(w.sdl);
    DisplayState& d = display();
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    d.bySdlId[w.sdlId] = w.handle;
}

// Copies a window's client pixels, then its children's, into the surface.
// origin: the window's client origin in the surface; clip: surface area allowed.
void compose(Window& w, SDL_Surface* surface, Point origin, Rect clip) {
    const WindowPixels& t = *w.clientTarget;
    // With the origin at (10, 20), 100x50 pixels and a clip of (0, 0, 80, 60), the area is (10,
    // 20, 80, 60), so 70x40 pixels are copied.
    Rect area = Intersect(clip, Rect{origin.x, origin.y, origin.x + t.width, origin.y + t.height});
    if (!area.IsEmpty() && t.pixels) {
        // The source starts where the clip does: with origin.x at -5 and area.left at 0, copying
        // begins at column 5 of the window's pixels.
        const uint8_t* src = reinterpret_cast<const uint8_t*>(t.Row(area.top - origin.y) + (area.left - origin.x));
        uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(area.top) * surface->pitch +
                       static_cast<size_t>(area.left) * surface->format->BytesPerPixel;
        // The source format has 32 bits a pixel with no alpha, so windows are copied opaquely. SDL
        // converts to whatever format the surface has.
        SDL_ConvertPixels(area.Width(), area.Height(), SDL_PIXELFORMAT_RGB888, src, t.pitch, surface->format->format,
                          dst, surface->pitch);
    }
    // Passing the narrowed clip down cuts a child to the client area of all its ancestors, not
    // just its parent.
    Rect childClip = Intersect(clip, Rect{origin.x, origin.y, origin.x + t.width, origin.y + t.height});
    std::vector<WindowHandle> children = Siblings(w.handle);
    for (auto it = children.rbegin(); it != children.rend(); ++it) { // bottom first
        WindowPtr c = Find(*it);
        if (!c || !(c->style & style::Visible) || c->Minimized()) continue;
        Rect local = c->ClientRectLocal();
        // A child's rect is relative to its parent's client area, and local adds the width of its
        // own frame: origin 0, rect.left 10 and local.left 3 put its pixels at 13.
        Point childOrigin{origin.x + c->rect.left + local.left, origin.y + c->rect.top + local.top};
        compose(*c, surface, childOrigin, childClip);
    }
    w.dirty = false;
}

// Stops at the first dirty window found. One dirty descendant is enough to have the whole
// top-level window composed again.
bool anyDirty(const Window& w) {
    if (w.dirty) return true;
    for (WindowHandle h : Siblings(w.handle)) {
        WindowPtr c = Find(h);
        if (c && anyDirty(*c)) return true;
    }
    return false;
}

// Maps by the key's physical place, not by the character of the user's layout. The range tests
// rely on SDL numbering those keys consecutively: SDL_SCANCODE_C is 2 after A and gives 'C'. The 0
// keys stand apart because SDL puts them after 9.
uint32_t vkFromScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return vk::F1 + (sc - SDL_SCANCODE_F1);
    // F13 does not follow F12 in SDL's numbering, so it needs its own range; F13 itself gives
    // vk::F1 + 12.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return vk::F1 + 12 + (sc - SDL_SCANCODE_F13);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return vk::Numpad0 + 1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return vk::Numpad0;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return vk::Return;
    case SDL_SCANCODE_ESCAPE: return vk::Escape;
    case SDL_SCANCODE_BACKSPACE: return vk::Back;
    case SDL_SCANCODE_TAB: return vk::Tab;
    case SDL_SCANCODE_SPACE: return vk::Space;
    case SDL_SCANCODE_LEFT: return vk::Left;
    case SDL_SCANCODE_RIGHT: return vk::Right;
    case SDL_SCANCODE_UP: return vk::Up;
    case SDL_SCANCODE_DOWN: return vk::Down;
    case SDL_SCANCODE_INSERT: return vk::Insert;
    case SDL_SCANCODE_DELETE: return vk::Delete;
    case SDL_SCANCODE_HOME: return vk::Home;
    case SDL_SCANCODE_END: return vk::End;
    case SDL_SCANCODE_PAGEUP: return vk::Prior;
    case SDL_SCANCODE_PAGEDOWN: return vk::Next;
    case SDL_SCANCODE_LSHIFT: return vk::LShift;
    case SDL_SCANCODE_RSHIFT: return vk::RShift;
    case SDL_SCANCODE_LCTRL: return vk::LControl;
    case SDL_SCANCODE_RCTRL: return vk::RControl;
    case SDL_SCANCODE_LALT: return vk::LMenu;
    case SDL_SCANCODE_RALT: return vk::RMenu;
    case SDL_SCANCODE_LGUI: return vk::LWin;
    case SDL_SCANCODE_RGUI: return vk::RWin;
    case SDL_SCANCODE_APPLICATION: return vk::Apps;
    case SDL_SCANCODE_CAPSLOCK: return vk::Capital;
    case SDL_SCANCODE_NUMLOCKCLEAR: return vk::NumLock;
    case SDL_SCANCODE_SCROLLLOCK: return vk::Scroll;
    case SDL_SCANCODE_PAUSE: return vk::Pause;
    case SDL_SCANCODE_PRINTSCREEN: return vk::Snapshot;
    case SDL_SCANCODE_KP_MULTIPLY: return vk::Multiply;
    case SDL_SCANCODE_KP_PLUS: return vk::Add;
    case SDL_SCANCODE_KP_MINUS: return vk::Subtract;
    case SDL_SCANCODE_KP_PERIOD: return vk::Decimal;
    case SDL_SCANCODE_KP_DIVIDE: return vk::Divide;
    case SDL_SCANCODE_SEMICOLON: return vk::Oem1;
    case SDL_SCANCODE_EQUALS: return vk::OemPlus;
    case SDL_SCANCODE_COMMA: return vk::OemComma;
    case SDL_SCANCODE_MINUS: return vk::OemMinus;
    case SDL_SCANCODE_PERIOD: return vk::OemPeriod;
    case SDL_SCANCODE_SLASH: return vk::Oem2;
    case SDL_SCANCODE_GRAVE: return vk::Oem3;
    case SDL_SCANCODE_LEFTBRACKET: return vk::Oem4;
    case SDL_SCANCODE_BACKSLASH: return vk::Oem5;
    case SDL_SCANCODE_RIGHTBRACKET: return vk::Oem6;
    case SDL_SCANCODE_APOSTROPHE: return vk::Oem7;
    // 0 means no matching key; PumpDisplayEvents then drops the event.
    default: return 0;
    }
}

WindowHandle windowOfSdl(uint32_t id) {
    DisplayState& d = display();
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    auto it = d.bySdlId.find(id);
    return it == d.bySdlId.end() ? nullptr : it->second;
}

// SDL gives positions relative to the client area: (5, 7) in a window whose client origin is (100,
// 50) becomes (105, 57). For an unknown window the point is returned unchanged.
Point screenPoint(uint32_t sdlId, int x, int y) {
    Point p{x, y};
    WindowPtr w = Find(windowOfSdl(sdlId));
    if (w) {
        Point o = ClientOrigin(*w);
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

void flushDrops() {
    DisplayState& d = display();
    std::map<uint32_t, std::vector<std::u16string>> drops;
    {
        std::lock_guard<std::recursive_mutex> lock(d.mutex);
        // Takes the whole map under the lock and leaves an empty one, so the injection below runs
        // without holding the mutex.
        drops.swap(d.pendingDrops);
    }
    for (auto& [id, files] : drops) {
        Point p;
        GetCursorPos(&p);
        WindowHandle h = windowOfSdl(id);
        Rect r;
        // A cursor position outside the window cannot be where the files were dropped, so the
        // window's client origin is used instead. For an unknown window the cursor position
        // stands.
        if (h && GetWindowRect(h, &r) && !r.Contains(p)) {
            Point o{0, 0};
            ClientToScreen(h, &o);
            p = o;
        }
        InjectDropFiles(p, files);
    }
}

void handleWindowEvent(const SDL_WindowEvent& e) {
    WindowHandle h = windowOfSdl(e.windowID);
    WindowPtr w = Find(h);
    if (!w) return;
    // The early return comes before this and no case returns, so the reset at the end is reached
    // after every handled event.
    changeFromDisplay = true;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        InjectCloseRequest(h);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        Rect c = w->ClientRectLocal();
        // A resize that the program itself sent to SDL comes back as this event; its size already
        // matches and goes no further. Otherwise the insets turn client size into window size: 640
        // wide with insets of 8 left and right makes 656.
        if (!w->Minimized() && (c.Width() != e.data1 || c.Height() != e.data2)) {
            SetWindowPos(h, nullptr, 0, 0, e.data1 + w->insets.left + w->insets.right,
                         e.data2 + w->insets.top + w->insets.bottom, swp::NoMove | swp::NoZOrder | swp::NoActivate);
        }
        break;
    }
    // SDL reports the client area's position, so the insets are taken off: a client at x 100 with
    // a left inset of 8 puts the window at 92.
    case SDL_WINDOWEVENT_MOVED:
        if (!w->Minimized())
            SetWindowPos(h, nullptr, e.data1 - w->insets.left, e.data2 - w->insets.top, 0, 0,
                         swp::NoSize | swp::NoZOrder | swp::NoActivate);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (!w->Minimized()) ShowWindow(h, show::MinNoActive);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        if (!w->Maximized()) ShowWindow(h, show::Maximized);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (w->Minimized() || w->Maximized()) ShowWindow(h, show::Restore);
        break;
    // Only marks the window; the next FlushWindows copies the pixels again.
    case SDL_WINDOWEVENT_EXPOSED:
        w->dirty = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SetActiveWindow(h);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Another window may have become active already, and its activation must not be undone by
        // this late loss of focus.
        if (GetActiveWindow() == h) SetActiveWindow(nullptr);
        break;
    default:
        break;
    }
    changeFromDisplay = false;
}

SDL_SystemCursor sdlCursorOf(uint32_t id) {
    switch (id) {
    case cursorid::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case cursorid::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case cursorid::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case cursorid::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case cursorid::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case cursorid::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case cursorid::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case cursorid::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case cursorid::No: return SDL_SYSTEM_CURSOR_NO;
    case cursorid::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case cursorid::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

} // namespace

// ---- hooks from the other window sources ----

namespace detail {

void DisplayWindowCreated(Window& w) {
    if (real()) createSdlWindow(w);
}

void DisplayWindowChanged(Window& w) {
    // Marked even when the change came from the display, since a resized window needs its pixels
    // copied again whoever resized it.
    w.dirty = true;
    if (changeFromDisplay || !real()) return;
    // Covers a window that was a child until now, and one whose earlier creation failed.
    if (!w.sdl && !w.IsChildStyle()) createSdlWindow(w);
    if (w.sdl && w.IsChildStyle()) { // became a child: its pixels now go through the parent
        DisplayWindowDestroyed(w);
        return;
    }
    syncSdlWindow(w);
}

// Also used when a window turns into a child. Clearing sdl and sdlId makes a second call harmless
// and lets createSdlWindow make a new SDL window later.
void DisplayWindowDestroyed(Window& w) {
    if (!w.sdl) return;
    {
        DisplayState& d = display();
        std::lock_guard<std::recursive_mutex> lock(d.mutex);
        // Removed before SDL destroys the window, so events still queued for this id find no
        // window.
        d.bySdlId.erase(w.sdlId);
    }
    SDL_DestroyWindow(w.sdl);
    w.sdl = nullptr;
    w.sdlId = 0;
}

// Drains SDL's queue without waiting; does nothing off the display thread.
void PumpDisplayEvents() {
    if (!real()) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_WINDOWEVENT:
            handleWindowEvent(e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat arrives as further SDL_KEYDOWN events and is injected like the first
            // press.
            if (uint32_t vkCode = vkFromScancode(e.key.keysym.scancode)) InjectKey(vkCode, e.type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEMOTION:
            InjectMouseMove(screenPoint(e.motion.windowID, e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Moves the cursor first, so the button acts at the event's own position even if no
            // motion event came before it.
            InjectMouseMove(screenPoint(e.button.windowID, e.button.x, e.button.y));
            MouseButton b = e.button.button == SDL_BUTTON_RIGHT    ? MouseButton::Right
                            : e.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                                   : MouseButton::Left;
            // SDL numbers left, middle and right as 1, 2 and 3. Extra buttons fall through to Left
            // in the choice above, and this test keeps them from being injected as left clicks.
            if (e.button.button <= SDL_BUTTON_RIGHT) InjectMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_MOUSEWHEEL: {
            // SDL negates the amounts when the direction is flipped; this undoes it. A y of -2 is
            // then injected as -240, and a purely horizontal scroll injects nothing.
            int32_t y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (y) InjectMouseWheel(y * 120);
            break;
        }
        // SDL sends one event per file and hands over the string, which must be released with
        // SDL_free. The converted name waits in pendingDrops until the drop is complete.
        case SDL_DROPFILE: {
            if (e.drop.file) {
                DisplayState& d = display();
                std::lock_guard<std::recursive_mutex> lock(d.mutex);
                d.pendingDrops[e.drop.windowID].push_back(Utf8ToUtf16(e.drop.file));
                SDL_free(e.drop.file);
            }
            break;
        }
        case SDL_DROPCOMPLETE:
            flushDrops();
            break;
        default:
            break;
        }
    }
    // Delivers files whose SDL_DROPCOMPLETE was not among the events just read, rather than
    // keeping them for a later pump.
    flushDrops();
}

void DisplayApplyCursor(uint32_t cursorId, bool shown) {
    if (!real()) return;
    if (!shown || cursorId == 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    DisplayState& d = display();
    // A reference into the map, so the cursor made below is stored for reuse under its id. A
    // failed creation leaves null there: the pointer keeps its current shape and the next call
    // tries again.
    SDL_Cursor*& c = d.cursors[cursorId];
    if (!c) c = SDL_CreateSystemCursor(sdlCursorOf(cursorId));
    if (c) SDL_SetCursor(c);
    SDL_ShowCursor(SDL_ENABLE);
}

// SDL warps relative to a window, so the screen point is converted using the client origin of the
// top-level window under it. Where there is no such window, or it has no SDL window, the pointer
// stays put.
void DisplayWarpCursor(Point screen) {
    if (!real()) return;
    WindowHandle h = WindowFromPoint(screen);
    Window* top = h ? topLevelOf(h) : nullptr;
    if (!top || !top->sdl) return;
    Point o = ClientOrigin(*top);
    SDL_WarpMouseInWindow(top->sdl, screen.x - o.x, screen.y - o.y);
}

// Makes the SDL window on demand, for instance for a window created on another thread, where
// DisplayWindowCreated did nothing. Children and destroyed windows give null.
SDL_Window* SdlWindowOf(WindowHandle handle) {
    if (!real()) return nullptr;
    WindowPtr w = Find(handle);
    if (!w || w->IsChildStyle() || w->destroyed) return nullptr;
    if (!w->sdl) createSdlWindow(*w);
    return w->sdl;
}

} // namespace detail

// ---- public ----

int32_t GetSystemMetric(Metric metric) {
    // Only the screen size comes from the display; the other metrics are fixed, so layouts do not
    // depend on the desktop's theme.
    switch (metric) {
    case Metric::ScreenWidth: return GetDisplayInfo().width;
    case Metric::ScreenHeight: return GetDisplayInfo().height;
    case Metric::CaptionHeight: return 23;
    case Metric::SizeFrameWidth:
    case Metric::SizeFrameHeight: return 8;
    case Metric::FixedFrameWidth:
    case Metric::FixedFrameHeight: return 3;
    case Metric::BorderWidth:
    case Metric::BorderHeight: return 1;
    case Metric::EdgeWidth:
    case Metric::EdgeHeight: return 2;
    case Metric::MenuHeight: return 20;
    case Metric::MinTrackWidth: return 136;
    case Metric::MinimizedWidth: return 160;
    case Metric::MinimizedHeight: return 28;
    case Metric::DoubleClickWidth:
    case Metric::DoubleClickHeight: return 4;
    case Metric::DoubleClickTime: return 500;
    }
    return 0;
}

void FlushWindows() {
    if (!real()) return;
    for (WindowHandle h : GetTopLevelWindows()) {
        WindowPtr w = Find(h);
        if (!w || !w->sdl || !(w->style & style::Visible) || w->Minimized() || !anyDirty(*w)) continue;
        // A window belonging to another thread is left alone, since that thread may be drawing
        // into its pixels.
        if (w->thread != CurrentThreadId()) continue;
        // Fetched anew each time, because SDL invalidates the surface when the window is resized.
        // SDL owns it, so it is not freed here.
        SDL_Surface* surface = SDL_GetWindowSurface(w->sdl);
        // The window stays dirty, so the next flush tries again.
        if (!surface) continue;
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        compose(*w, surface, Point{0, 0}, Rect{0, 0, surface->w, surface->h});
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(w->sdl);
    }
}

// ---- message boxes ----

namespace {
// Guards boxLog and boxAnswer, which any thread may reach through the functions below.
std::mutex boxMutex;
std::vector<MessageBoxRecord> boxLog;
// 0 means no preset answer: firstButton then chooses.
int boxAnswer = 0;

// The answer when nobody chose one: for boxes without a display or a preset answer, and for real
// boxes that failed or were closed without a button.
int firstButton(uint32_t flags) {
    switch (flags & mb::ButtonsMask) {
    case mb::AbortRetryIgnore: return answer::Abort;
    case mb::YesNoCancel:
    case mb::YesNo: return answer::Yes;
    case mb::RetryCancel: return answer::Retry;
    default: return answer::Ok;
    }
}

int showReal(const std::u16string& text, const std::u16string& caption, uint32_t flags) {
    struct Button {
        int id;
        const char* label;
    };
    std::vector<Button> buttons;
    switch (flags & mb::ButtonsMask) {
    case mb::OkCancel: buttons = {{answer::Ok, "OK"}, {answer::Cancel, "Cancel"}}; break;
    case mb::AbortRetryIgnore: buttons = {{answer::Abort, "Abort"}, {answer::Retry, "Retry"}, {answer::Ignore, "Ignore"}}; break;
    case mb::YesNoCancel: buttons = {{answer::Yes, "Yes"}, {answer::No, "No"}, {answer::Cancel, "Cancel"}}; break;
    case mb::YesNo: buttons = {{answer::Yes, "Yes"}, {answer::No, "No"}}; break;
    case mb::RetryCancel: buttons = {{answer::Retry, "Retry"}, {answer::Cancel, "Cancel"}}; break;
    default: buttons = {{answer::Ok, "OK"}}; break;
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
        uint32_t bflags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
        // Escape presses Cancel, or the only button of a plain OK box. Yes/No and
        // Abort/Retry/Ignore give Escape no button.
        if (buttons[i].id == answer::Cancel || (buttons.size() == 1)) bflags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({bflags, buttons[i].id, buttons[i].label});
    }
    uint32_t icon = flags & mb::IconMask;
    uint32_t sdlFlags = icon == mb::IconError     ? SDL_MESSAGEBOX_ERROR
                        : icon == mb::IconWarning ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
    std::string title = Utf16ToUtf8(caption.empty() ? u"Error" : caption);
    std::string message = Utf16ToUtf8(text);
    // The box only points at title, message and data, so these must live until SDL_ShowMessageBox
    // returns.
    SDL_MessageBoxData box{sdlFlags, nullptr, title.c_str(), message.c_str(), static_cast<int>(data.size()),
                           data.data(), nullptr};
    int pressed = 0;
    // SDL reports -1 when the box is closed without a button, so a closed Yes/No box answers Yes,
    // as does one that could not be shown.
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed <= 0) return firstButton(flags);
    return pressed;
}
} // namespace

int ShowMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t flags) {
    MessageBoxRecord rec;
    rec.owner = owner;
    rec.text = text ? text : u"";
    rec.caption = caption ? caption : u"";
    rec.flags = flags;
    // The real box is shown without holding boxMutex, so other threads can still use the log while
    // the user decides.
    if (real()) {
        rec.answer = showReal(rec.text, rec.caption, flags);
    } else {
        std::lock_guard<std::mutex> lock(boxMutex);
        rec.answer = boxAnswer ? boxAnswer : firstButton(flags);
    }
    // The lock in the else branch has ended by now; boxMutex is not recursive, so holding both
    // would deadlock.
    std::lock_guard<std::mutex> lock(boxMutex);
    boxLog.push_back(rec);
    return rec.answer;
}

std::vector<MessageBoxRecord> MessageBoxLog() {
    std::lock_guard<std::mutex> lock(boxMutex);
    // Returns a copy made under the lock, which later boxes do not change.
    return boxLog;
}

// Empties the log only; a preset answer stays in force.
void ClearMessageBoxLog() {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxLog.clear();
}

// Stays in force for later boxes until set again; 0 goes back to the first button. The value is
// not checked against a box's buttons, and real boxes ignore it.
void SetMessageBoxAnswer(int value) {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxAnswer = value;
}

} // namespace plat

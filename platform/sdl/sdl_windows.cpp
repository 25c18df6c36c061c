// Windows on SDL: the SDL window of each shown top-level window, presentation
// of window pixels, events turned into input, the pointer and message boxes.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_x11.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"

namespace plat::detail {

namespace {

// Copies a window's client pixels, then its children's, into the surface.
// origin: the window's client origin in the surface; clip: surface area allowed.
void Compose(Window& w, SDL_Surface* surface, Point origin, Rect clip) {
    const WindowPixels& t = *w.clientTarget;
    Rect area = Intersect(clip, Rect{origin.x, origin.y, origin.x + t.width, origin.y + t.height});
    if (!area.IsEmpty() && t.pixels) {
        const uint8_t* src = reinterpret_cast<const uint8_t*>(t.Row(area.top - origin.y) + (area.left - origin.x));
        uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(area.top) * surface->pitch +
                       static_cast<size_t>(area.left) * surface->format->BytesPerPixel;
        SDL_ConvertPixels(area.Width(), area.Height(), SDL_PIXELFORMAT_RGB888, src, t.pitch, surface->format->format,
                          dst, surface->pitch);
    }
    Rect childClip = Intersect(clip, Rect{origin.x, origin.y, origin.x + t.width, origin.y + t.height});
    // A window that holds back its children shows without them.
    std::vector<WindowHandle> children = w.childrenHeld ? std::vector<WindowHandle>{} : Siblings(w.handle);
    for (auto it = children.rbegin(); it != children.rend(); ++it) { // bottom first
        WindowPtr c = Find(*it);
        if (!c || !(c->style & style::Visible) || c->Minimized()) continue;
        Rect local = c->ClientRectLocal();
        Point childOrigin{origin.x + c->rect.left + local.left, origin.y + c->rect.top + local.top};
        Compose(*c, surface, childOrigin, childClip);
    }
    w.dirty = false;
}

uint32_t VkFromScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return vk::F1 + (sc - SDL_SCANCODE_F1);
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
    default: return 0;
    }
}

// The control character a key types, which the display gives as no text:
// Return, Tab, Backspace, Escape. (With Control a key types by its command
// key: InjectTypedKey.)
std::u16string ControlTextOf(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return u"\r";
    case SDLK_TAB: return u"\t";
    case SDLK_BACKSPACE: return u"\b";
    case SDLK_ESCAPE: return u"\x1B";
    default: return {};
    }
}

SDL_SystemCursor SdlCursorOf(uint32_t id) {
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

SdlDisplay& Instance() {
    static auto* display = new SdlDisplay;
    return *display;
}

// The back end is there wherever this file is linked.
__attribute__((constructor)) void InstallSdlDisplay() { InstallDisplayBackend(&Instance()); }

} // namespace

SDL_Window* SdlDisplay::WindowOf(WindowHandle handle) {
    if (!RealDisplay()) return nullptr;
    WindowPtr w = Find(handle);
    if (!w || w->IsChildStyle() || w->destroyed) return nullptr;
    if (!w->shownAs) Create(*w);
    return SdlWindow(*w);
}

void SdlDisplay::Create(Window& w) {
    if (w.shownAs || w.IsChildStyle() || w.destroyed) return;
    Rect c = w.ClientRectLocal();
    Point o = ClientOrigin(w);
    const int32_t bar = MenuBarHeight(w);
    DisplayFrame frame;
    GetDisplayFrame(w.handle, &frame);
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (frame.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!frame.titled) flags |= SDL_WINDOW_BORDERLESS;
    if (frame.dialog) flags |= SDL_WINDOW_UTILITY; // the owner's tool window (X: marked below)
    // A drop-down is the system's pop-up menu: over the others, never given the
    // focus by the window manager.
    if (w.exStyle & exstyle::NoActivate) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* sdl = SDL_CreateWindow(Utf16ToUtf8(w.text).c_str(), o.x, o.y - bar, std::max(1, c.Width()),
                                       std::max(1, c.Height() + bar), flags);
    if (!sdl) return;
    // The first surface may make the window anew: made here, so that what
    // the window manager is told below stays with the window shown.
    SDL_GetWindowSurface(sdl);
    // The window manager's small frame: no minimise, no maximise.
    if (frame.dialog) X11MarkAsBox(sdl, frame.resizable);
    w.shownAs = sdl;
    w.shownId = SDL_GetWindowID(sdl);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        bySdlId_[w.shownId] = w.handle;
    }
    // An owned window stays above its owner, as the owner's dialog.
    if (frame.modalFor)
        if (SDL_Window* owner = WindowOf(frame.modalFor)) SDL_SetWindowModalFor(sdl, owner);
}

void SdlDisplay::Sync(Window& w) {
    SDL_Window* sdl = SdlWindow(w);
    if (!sdl) return;
    Rect c = w.ClientRectLocal();
    bool shown = (w.style & style::Visible) && !w.Minimized();
    const std::string title = Utf16ToUtf8(w.text);
    if (const char* now = SDL_GetWindowTitle(sdl); !now || title != now) SDL_SetWindowTitle(sdl, title.c_str());
    // The frame first, so that the window manager places the window with it.
    // A maximised window stays resizable there: the window manager does not
    // keep a window of fixed size maximised.
    SDL_SetWindowBordered(sdl, ((w.style & style::Caption) == style::Caption) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(sdl, (w.style & style::ThickFrame) || w.Maximized() ? SDL_TRUE : SDL_FALSE);
    uint32_t flags = SDL_GetWindowFlags(sdl);
    if (flags & SDL_WINDOW_FULLSCREEN) {
        // Full screen the display has the window's place and size (the mode's,
        // or the desktop's), whatever the window's record says: SDL takes a
        // size asked for then as another full-screen mode to change to.
    } else if (!w.Minimized() && w.Maximized()) {
        // The window manager places a maximised window; its place comes back
        // as the display's events.
        if (!(flags & SDL_WINDOW_MAXIMIZED)) SDL_MaximizeWindow(sdl);
    } else if (!w.Minimized()) {
        if (flags & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(sdl);
        // The menu bar is shown above the client area, inside the SDL window.
        const int32_t bar = MenuBarHeight(w);
        int cw = 0, ch = 0;
        SDL_GetWindowSize(sdl, &cw, &ch);
        if (cw != std::max(1, c.Width()) || ch != std::max(1, c.Height() + bar))
            SDL_SetWindowSize(sdl, std::max(1, c.Width()), std::max(1, c.Height() + bar));
        Point o = ClientOrigin(w);
        int x = 0, y = 0;
        SDL_GetWindowPosition(sdl, &x, &y);
        if (x != o.x || y != o.y - bar) SDL_SetWindowPosition(sdl, o.x, o.y - bar);
    }
    flags = SDL_GetWindowFlags(sdl);
    if (shown && (flags & SDL_WINDOW_HIDDEN)) {
        // SDL gives a window it shows the keyboard when it saw no window
        // manager; one that takes no activation (a drop-down) is shown
        // without it.
        if (!(w.exStyle & exstyle::NoActivate) || !X11ShowWithoutKeyboard(sdl)) SDL_ShowWindow(sdl);
        // The window manager places the window it maps by its own rule: its
        // first move is answered with the window system's place.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        placing_[w.shownId] = SDL_GetTicks() + kPlacingTime;
    }
    if (shown && (flags & SDL_WINDOW_MINIMIZED)) SDL_RestoreWindow(sdl);
    if (!(w.style & style::Visible) && !(flags & SDL_WINDOW_HIDDEN)) {
        X11HandKeyboardOn(sdl, KeyboardWindow(w));
        SDL_HideWindow(sdl);
    }
    if ((w.style & style::Visible) && w.Minimized() && !(flags & SDL_WINDOW_MINIMIZED)) SDL_MinimizeWindow(sdl);
    w.dirty = true;
}

void SdlDisplay::WindowCreated(Window& w) { Create(w); }

void SdlDisplay::WindowChanged(Window& w) {
    if (!w.shownAs && !w.IsChildStyle()) Create(w);
    if (w.shownAs && w.IsChildStyle()) { // became a child: its pixels now go through the parent
        WindowDestroyed(w);
        return;
    }
    Sync(w);
}

void SdlDisplay::WindowDestroyed(Window& w) {
    if (!w.shownAs) return;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        bySdlId_.erase(w.shownId);
        placing_.erase(w.shownId);
        placedFullScreen_.erase(w.shownId);
    }
    X11HandKeyboardOn(SdlWindow(w), KeyboardWindow(w));
    SDL_DestroyWindow(SdlWindow(w));
    w.shownAs = nullptr;
    w.shownId = 0;
}

void SdlDisplay::WindowActivated(Window& w) {
    SDL_Window* sdl = SdlWindow(w);
    if (!sdl || !(w.style & style::Visible)) return;
    if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(sdl);
    if (!X11ActivateWindow(sdl, SDL_GetKeyboardFocus() != nullptr)) SDL_RaiseWindow(sdl);
}

SDL_Window* SdlDisplay::KeyboardWindow(const Window& leaving) {
    WindowPtr active = Find(GetActiveWindow());
    if (!active || active.get() == &leaving || active->destroyed || !(active->style & style::Visible)) return nullptr;
    return SdlWindow(*active);
}

void SdlDisplay::Present(Window& w) {
    SDL_Window* sdl = SdlWindow(w);
    if (!sdl) return;
    SDL_Surface* surface = SDL_GetWindowSurface(sdl);
    if (!surface) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const int32_t bar = MenuBarHeight(w);
    if (bar > 0) {
        // The bar's pixels come from the whole window's.
        const WindowPixels& t = *w.windowTarget;
        Rect c = w.ClientRectLocal();
        Rect strip = Intersect(Rect{c.left, c.top - bar, c.right, c.top}, Rect{0, 0, t.width, t.height});
        strip = Intersect(strip, Rect{c.left, c.top - bar, c.left + surface->w, c.top - bar + surface->h});
        if (!strip.IsEmpty() && t.pixels) {
            const uint8_t* src = reinterpret_cast<const uint8_t*>(t.Row(strip.top) + strip.left);
            uint8_t* dst = static_cast<uint8_t*>(surface->pixels) +
                           static_cast<size_t>(strip.top - (c.top - bar)) * surface->pitch +
                           static_cast<size_t>(strip.left - c.left) * surface->format->BytesPerPixel;
            SDL_ConvertPixels(strip.Width(), strip.Height(), SDL_PIXELFORMAT_RGB888, src, t.pitch,
                              surface->format->format, dst, surface->pitch);
        }
    }
    Compose(w, surface, Point{0, bar}, Rect{0, bar, surface->w, surface->h});
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(sdl);
}

WindowHandle SdlDisplay::WindowOfSdl(uint32_t id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = bySdlId_.find(id);
    return it == bySdlId_.end() ? nullptr : it->second;
}

Point SdlDisplay::ScreenPoint(uint32_t sdlId, int x, int y, bool keptInside) {
    WindowPtr w = Find(WindowOfSdl(sdlId));
    SDL_Window* sdl = SDL_GetWindowFromID(sdlId);
    if (!w || !sdl) return Point{x, y};
    // The display's window: the menu bar above the client area.
    const Point o = ClientOrigin(*w);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    const int32_t top = o.y - MenuBarHeight(*w);
    const Rect window{o.x, top, o.x + width, top + height};
    // Only X tells where the pointer is on the screen; elsewhere SDL answers
    // with the point in the window.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool global = driver && std::strcmp(driver, "x11") == 0;
    return ReportedPointerPoint(window, Point{x, y}, keptInside, [global](Point* at) {
        if (!global) return false;
        SDL_GetGlobalMouseState(&at->x, &at->y);
        return true;
    });
}

void SdlDisplay::FlushDrops() {
    std::map<uint32_t, std::vector<std::u16string>> drops;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        drops.swap(pendingDrops_);
    }
    for (auto& [id, files] : drops) {
        Point p;
        GetCursorPos(&p);
        WindowHandle h = WindowOfSdl(id);
        Rect r;
        if (h && GetWindowRect(h, &r) && !r.Contains(p)) {
            Point o{0, 0};
            ClientToScreen(h, &o);
            p = o;
        }
        InjectDropFiles(p, files);
    }
}

bool SdlDisplay::GiveBackPlace(Window& w, SDL_Window* sdl, Point now) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = placing_.find(w.shownId);
        if (it == placing_.end()) return false;
        const bool fresh = !SDL_TICKS_PASSED(SDL_GetTicks(), it->second);
        placing_.erase(it);
        if (!fresh) return false;
    }
    if (w.Minimized() || w.Maximized()) return false;
    // By now the window manager has told its frame, so the place given is
    // the client area's (the menu bar above it).
    const Point o = ClientOrigin(w);
    const Point want{o.x, o.y - MenuBarHeight(w)};
    // Already there (the window system moved it meanwhile): the event's own
    // place is stale, and nothing is to be done.
    if (now.x != want.x || now.y != want.y) SDL_SetWindowPosition(sdl, want.x, want.y);
    return true;
}

void SdlDisplay::HandleWindowEvent(const SDL_WindowEvent& e) {
    WindowHandle h = WindowOfSdl(e.windowID);
    WindowPtr w = Find(h);
    SDL_Window* sdl = w ? SdlWindow(*w) : nullptr;
    if (!sdl) return;
    // The display's window as it is now, the menu bar included.
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &width, &height);
    const Rect place{x, y, x + width, y + height};
    // A change of place of a window maximised there is part of the maximising
    // (the window manager tells the new size and the new state in either order).
    const bool maximizedThere = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) != 0;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        InjectCloseRequest(h);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (maximizedThere) {
            ApplyDisplayEvent({h, DisplayEventKind::Maximized, place});
        } else {
            ApplyDisplayEvent({h, DisplayEventKind::Sized, Rect{x, y, x + e.data1, y + e.data2}});
        }
        break;
    case SDL_WINDOWEVENT_MOVED:
        if (!maximizedThere && GiveBackPlace(*w, sdl, Point{x, y})) break;
        if (maximizedThere) {
            ApplyDisplayEvent({h, DisplayEventKind::Maximized, place});
        } else {
            ApplyDisplayEvent({h, DisplayEventKind::Moved, Rect{e.data1, e.data2, e.data1 + width, e.data2 + height}});
        }
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        ApplyDisplayEvent({h, DisplayEventKind::Minimized, {}});
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        ApplyDisplayEvent({h, DisplayEventKind::Maximized, place});
        break;
    case SDL_WINDOWEVENT_RESTORED:
        ApplyDisplayEvent({h, DisplayEventKind::Restored, {}});
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        w->dirty = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        ActivateFromDisplay(h);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (GetActiveWindow() == h) SetActiveWindow(nullptr);
        break;
    default:
        break;
    }
}

void SdlDisplay::PumpEvents() {
    // What the window system decides in answer goes to the display when
    // every event waiting has been applied.
    DisplayEventBatch batch;
    bool desktopChanged = false;
    // The key press the display's own event told last, not yet taken.
    X11KeyPress told;
    bool pressTold = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_WINDOWEVENT:
            HandleWindowEvent(e.window);
            break;
        case SDL_SYSWMEVENT:
            if (IsDesktopGrab(e)) InjectDesktopGrab();
            X11NoteUserTime(e);
            // A key press comes first as the display's own event, with the
            // modifiers the layout used and what it puts on the key.
            if (X11KeyPressOf(e, &told)) pressTold = true;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // The key by its place; what it types as the display's layout
            // makes it, from the text that comes with its press.
            std::u16string text;
            SDL_Event next;
            if (e.type == SDL_KEYDOWN && SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                next.type == SDL_TEXTINPUT && SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
                text = Utf8ToUtf16(next.text.text);
            if (e.type == SDL_KEYDOWN && text.empty()) text = ControlTextOf(e.key.keysym);
            const SDL_Keymod mod = static_cast<SDL_Keymod>(e.key.keysym.mod);
            const bool thisTold = e.type == SDL_KEYDOWN && pressTold;
            const bool altGraph =
                TypedWithAltGraph((mod & KMOD_RALT) && !(mod & (KMOD_LALT | KMOD_CTRL)), text,
                                  static_cast<char32_t>(SDL_GetKeyFromScancode(e.key.keysym.scancode)),
                                  thisTold ? int(told.levelThree) : -1);
            // What the layout puts on the key: as the display's own event told
            // it; else SDL's symbol of the key, a layout whose letters go
            // untold.
            KeyOnLayout layout;
            if (thisTold) {
                layout.symbol = told.symbol;
                layout.latinLetters = told.latinLetters;
            } else if (e.key.keysym.sym > 0 && e.key.keysym.sym < 0x110000) {
                layout.symbol = static_cast<char32_t>(e.key.keysym.sym);
            }
            if (e.type == SDL_KEYDOWN) pressTold = false;
            if (uint32_t vkCode = VkFromScancode(e.key.keysym.scancode)) {
                InjectTypedKey(vkCode, e.type == SDL_KEYDOWN, text, altGraph, &layout);
            } else if (!(mod & KMOD_CTRL) || altGraph) {
                // A key of the layout that has no virtual key; with Control it
                // has no place to type by, and types nothing.
                InjectText(text);
            }
            break;
        }
        case SDL_TEXTINPUT: // text without a key: an input method's
            InjectText(Utf8ToUtf16(e.text.text));
            break;
        case SDL_MOUSEMOTION:
            InjectMouseMove(ScreenPoint(e.motion.windowID, e.motion.x, e.motion.y, e.motion.state == 0));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            InjectMouseMove(ScreenPoint(e.button.windowID, e.button.x, e.button.y, false));
            MouseButton b = e.button.button == SDL_BUTTON_RIGHT    ? MouseButton::Right
                            : e.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                                   : MouseButton::Left;
            if (e.button.button <= SDL_BUTTON_RIGHT) InjectMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_MOUSEWHEEL: {
            int32_t y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (y) InjectMouseWheel(y * 120);
            break;
        }
        case SDL_DROPFILE: {
            if (e.drop.file) {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                pendingDrops_[e.drop.windowID].push_back(NameToUtf16(e.drop.file));
                SDL_free(e.drop.file);
            }
            break;
        }
        case SDL_DROPCOMPLETE:
            FlushDrops();
            break;
        case SDL_DISPLAYEVENT: // a display came, went or turned
            desktopChanged = true;
            break;
        default:
            break;
        }
    }
    FlushDrops();
    // The desktop's mode as the display now tells it (a change made outside
    // the program comes without an event of its own).
    SDL_DisplayMode mode{};
    const int displays = SDL_GetNumVideoDisplays();
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        if (knownDisplays_ && (displays != knownDisplays_ || mode.w != desktopMode_.w || mode.h != desktopMode_.h ||
                               mode.format != desktopMode_.format))
            desktopChanged = true;
        desktopMode_ = mode;
        knownDisplays_ = displays;
    }
    if (desktopChanged) BroadcastDisplayChange();
}

bool SdlDisplay::WaitEvents(uint32_t timeoutMs) {
    // Sleeps on the display's connection only on the drivers that can, with
    // nothing to poll (a joystick or sensor); otherwise the caller's short
    // waits do better.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const bool x11 = std::strcmp(driver, "x11") == 0;
    if (!x11 && std::strcmp(driver, "wayland") != 0) return false;
    if (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0) return false;
    if (SDL_WasInit(SDL_INIT_SENSOR) && SDL_NumSensors() > 0) return false;
    SDL_Window* shown = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (bySdlId_.empty()) return false;
        shown = SDL_GetWindowFromID(bySdlId_.begin()->first);
    }
    if (x11) {
        // Our own wait on the connection and on our own wake-up. SDL's wait is
        // woken by a message sent from another connection to a window it
        // noted when the wait began; a window destroyed meanwhile (a menu or
        // a box just closed) makes that send an error that ends the process.
        void* display = X11DisplayOf(shown);
        if (!display) return false;
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || X11EventsWaiting(display)) return true;
        wait_.Wait(X11Descriptor(display), timeoutMs);
        return true;
    }
    // The event stays in SDL's queue for PumpEvents.
    SDL_WaitEventTimeout(nullptr, timeoutMs > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int>(timeoutMs));
    return true;
}

void SdlDisplay::Wake() {
    wait_.Wake();
    // SDL's own wait (Wayland) ends at any event pushed; PumpEvents drops it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) return;
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    SDL_PushEvent(&e);
}

void SdlDisplay::ApplyCursor(uint32_t cursorId, bool shown) {
    if (!shown || cursorId == 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_Cursor*& c = cursors_[cursorId];
    if (!c) c = SDL_CreateSystemCursor(SdlCursorOf(cursorId));
    if (c) SDL_SetCursor(c);
    SDL_ShowCursor(SDL_ENABLE);
}

void SdlDisplay::WarpCursor(Window& top, Point client) {
    if (SDL_Window* sdl = SdlWindow(top)) SDL_WarpMouseInWindow(sdl, client.x, client.y);
}

bool SdlDisplay::HasClipboardText() { return SDL_HasClipboardText() == SDL_TRUE; }

bool SdlDisplay::ClipboardText(std::string* out) {
    if (!out || SDL_HasClipboardText() != SDL_TRUE) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    *out = text;
    SDL_free(text);
    return true;
}

bool SdlDisplay::PlaceClipboardText(const std::string& utf8) { return SDL_SetClipboardText(utf8.c_str()) == 0; }

} // namespace plat::detail

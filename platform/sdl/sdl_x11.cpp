#include "platform/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstring>

namespace plat::detail {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
std::atomic<ErrorHandler> replacedHandler{nullptr};
// The server time of the user's last key or button event.
std::atomic<unsigned long> lastUserTime{CurrentTime};

int DropGoneWindowErrors(Display* display, XErrorEvent* error) {
    // A window or drawable that is gone: the request that named it has no
    // effect left to have. So is a focus given to a window that stopped
    // being viewable between the look and the request.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    if (error->error_code == BadMatch && error->request_code == X_SetInputFocus) return 0;
    ErrorHandler replaced = replacedHandler.load();
    return replaced ? replaced(display, error) : 0;
}

struct XWindowOf {
    Display* display = nullptr;
    Window window = 0;
};

XWindowOf XWindowOfSdl(SDL_Window* window) {
    if (!window) return {};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// A window named by a property of another (0 when it has none).
Window WindowProperty(Display* display, Window of, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(display, of, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        found = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return found;
}

// Whether a window manager runs: the root names its check window, which
// names itself (a manager that went leaves a stale name on the root).
bool WindowManagerRuns(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window named = WindowProperty(display, DefaultRootWindow(display), check);
    return named && WindowProperty(display, named, check) == named;
}

bool Viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

Window FocusWindow(Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == PointerRoot ? None : focus;
}

} // namespace

void* X11DisplayOf(SDL_Window* window) {
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

bool X11EventsWaiting(void* display) {
    return XEventsQueued(static_cast<Display*>(display), QueuedAfterFlush) > 0;
}

int X11Descriptor(void* display) { return ConnectionNumber(static_cast<Display*>(display)); }

void X11KeepGoingOnGoneWindows() {
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return;
    replacedHandler.store(XSetErrorHandler(DropGoneWindowErrors));
}

namespace {

// The character of a key symbol: Latin-1 symbols are their code points,
// Unicode ones carry theirs; 0 for the others.
char32_t CharacterOfKeysym(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<char32_t>(sym);
    if (sym >= 0x1000100 && sym <= 0x110FFFF) return static_cast<char32_t>(sym - 0x1000000);
    return 0;
}

bool GroupHasLatinLetters(Display* display, unsigned group) {
    int first = 0, last = 0;
    XDisplayKeycodes(display, &first, &last);
    for (int code = first; code <= last; ++code) {
        const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), static_cast<int>(group), 0);
        if ((sym >= XK_a && sym <= XK_z) || (sym >= XK_A && sym <= XK_Z)) return true;
    }
    return false;
}

} // namespace

bool X11KeyPressOf(const SDL_Event& e, X11KeyPress* out) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type != KeyPress || !x.xkey.display) return false;
    Display* display = x.xkey.display;
    // The modifier the layout binds its third-level shift to (Mod5 as a rule);
    // right Alt on a layout without AltGr is plain Alt (Mod1).
    const unsigned level3 = XkbKeysymToModifiers(display, XK_ISO_Level3_Shift);
    out->levelThree = level3 && (x.xkey.state & level3);
    // The layout's group in force rides on the event's state.
    const unsigned group = XkbGroupForCoreState(x.xkey.state);
    out->symbol = CharacterOfKeysym(
        XkbKeycodeToKeysym(display, static_cast<KeyCode>(x.xkey.keycode), static_cast<int>(group), 0));
    out->latinLetters = GroupHasLatinLetters(display, group);
    return true;
}

void X11NoteUserTime(const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type == KeyPress || x.type == KeyRelease) lastUserTime.store(x.xkey.time);
    else if (x.type == ButtonPress || x.type == ButtonRelease) lastUserTime.store(x.xbutton.time);
}

bool X11ActivateWindow(SDL_Window* window, bool keyboardHere) {
    const XWindowOf x = XWindowOfSdl(window);
    if (!x.display) return false;
    XRaiseWindow(x.display, x.window);
    const bool managed = WindowManagerRuns(x.display);
    // The program that has the keyboard moves it among its windows itself,
    // at once: the window manager's answer comes later, after the window
    // that had it may have gone (a box closed), and keys pressed meanwhile
    // would go to no window. With no manager nobody else moves it.
    if ((keyboardHere || !managed) && Viewable(x.display, x.window))
        XSetInputFocus(x.display, x.window, RevertToParent, managed ? lastUserTime.load() : CurrentTime);
    if (!managed) {
        XFlush(x.display);
        return true;
    }
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = x.window;
    e.xclient.message_type = XInternAtom(x.display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1; // asked by the application
    e.xclient.data.l[1] = static_cast<long>(lastUserTime.load());
    // The window that has the keyboard now: the program's own (its box's
    // owner, say) when the request follows the user's input there.
    e.xclient.data.l[2] = static_cast<long>(FocusWindow(x.display));
    XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(x.display);
    return true;
}

bool X11ShowWithoutKeyboard(SDL_Window* window) {
    const XWindowOf x = XWindowOfSdl(window);
    if (!x.display) return false;
    XMapRaised(x.display, x.window);
    // The map's event is in once the server has answered; SDL takes it now
    // and marks the window shown.
    XSync(x.display, False);
    SDL_PumpEvents();
    return true;
}

void X11HandKeyboardOn(SDL_Window* leaving, SDL_Window* next) {
    const XWindowOf from = XWindowOfSdl(leaving), to = XWindowOfSdl(next);
    if (!from.display || to.display != from.display || from.window == to.window) return;
    if (WindowManagerRuns(from.display) || FocusWindow(from.display) != from.window) return;
    if (Viewable(to.display, to.window)) XSetInputFocus(to.display, to.window, RevertToParent, CurrentTime);
    XFlush(to.display);
}

bool X11Unmanaged(SDL_Window* window) {
    const XWindowOf x = XWindowOfSdl(window);
    return x.display && !WindowManagerRuns(x.display);
}

bool X11Place(SDL_Window* window, SDL_Rect* out) {
    const XWindowOf x = XWindowOfSdl(window);
    if (!x.display) return false;
    XWindowAttributes attributes;
    Window child = 0;
    int left = 0, top = 0;
    if (!XGetWindowAttributes(x.display, x.window, &attributes) ||
        !XTranslateCoordinates(x.display, x.window, DefaultRootWindow(x.display), 0, 0, &left, &top, &child))
        return false;
    *out = SDL_Rect{left, top, attributes.width, attributes.height};
    return true;
}

bool X11MoveResize(SDL_Window* window, const SDL_Rect& place, bool raise) {
    const XWindowOf x = XWindowOfSdl(window);
    if (!x.display || place.w <= 0 || place.h <= 0) return false;
    XMoveResizeWindow(x.display, x.window, place.x, place.y, static_cast<unsigned>(place.w),
                      static_cast<unsigned>(place.h));
    if (raise) XRaiseWindow(x.display, x.window);
    XFlush(x.display);
    return true;
}

void X11MarkAsBox(SDL_Window* window, bool resizable) {
    const XWindowOf x = XWindowOfSdl(window);
    if (!x.display) return;
    // The Motif hints most window managers read: the functions and the frame's
    // parts, without minimise and maximise.
    enum : long {
        kHintFunctions = 1, kHintDecorations = 2,
        kFunctionResize = 2, kFunctionMove = 4, kFunctionClose = 32,
        kDecorBorder = 2, kDecorResizeHandle = 4, kDecorTitle = 8, kDecorMenu = 16,
    };
    long motif[5] = {kHintFunctions | kHintDecorations, kFunctionMove | kFunctionClose,
                     kDecorBorder | kDecorTitle | kDecorMenu, 0, 0};
    if (resizable) {
        motif[1] |= kFunctionResize;
        motif[2] |= kDecorResizeHandle;
    }
    const Atom motifAtom = XInternAtom(x.display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(x.display, x.window, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    // The window's type, the first one the window manager knows counting.
    // Some managers keep minimise on a dialog whatever the Motif hints say
    // (openbox draws it on every window but a toolbar, a menu or one with no
    // frame): a box is first the owner's tool window, with a title bar and a
    // close button and neither button, then a dialog.
    Atom types[2] = {XInternAtom(x.display, "_NET_WM_WINDOW_TYPE_TOOLBAR", False),
                     XInternAtom(x.display, "_NET_WM_WINDOW_TYPE_DIALOG", False)};
    XChangeProperty(x.display, x.window, XInternAtom(x.display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(types), 2);
    XFlush(x.display);
}

} // namespace plat::detail

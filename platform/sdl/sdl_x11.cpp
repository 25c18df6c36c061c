#include "platform/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>

namespace plat::detail {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
std::atomic<ErrorHandler> replacedHandler{nullptr};

int DropGoneWindowErrors(Display* display, XErrorEvent* error) {
    // A window or drawable that is gone: the request that named it has no
    // effect left to have.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    ErrorHandler replaced = replacedHandler.load();
    return replaced ? replaced(display, error) : 0;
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

} // namespace plat::detail

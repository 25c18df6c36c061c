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

int X11LevelThreeHeld(const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return -1;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type != KeyPress || !x.xkey.display) return -1;
    // The modifier the layout binds its third-level shift to (Mod5 as a rule);
    // right Alt on a layout without AltGr is plain Alt (Mod1).
    const unsigned level3 = XkbKeysymToModifiers(x.xkey.display, XK_ISO_Level3_Shift);
    return level3 && (x.xkey.state & level3) ? 1 : 0;
}

} // namespace plat::detail

// The desktop taking the keyboard or the pointer from our windows for a
// moment, read from the display's own events. Kept apart: the display's
// headers define names that clash with the window system's.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/sdl/sdl_display.h"

namespace plat::detail {

bool IsDesktopGrab(const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    // A window manager's shortcut (Alt+F4, Alt+Space), its menu or a move by
    // Alt and the pointer grabs the keyboard or the pointer: the focus or the
    // pointer leaves our window "for the grab", which SDL itself passes over.
    return (x.type == FocusOut && x.xfocus.mode == NotifyGrab) ||
           (x.type == LeaveNotify && x.xcrossing.mode == NotifyGrab);
#else
    (void)e;
    return false;
#endif
}

} // namespace plat::detail

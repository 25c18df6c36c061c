// The desktop on SDL: the video subsystem, the desktop's mode and work area,
// the modes offered, and full-screen changes.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_x11.h"

namespace plat::detail {

namespace {

bool IsHeadlessDriver(const char* name) {
    return name && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0);
}

int ModeBits(Uint32 format) {
    if (SDL_BYTESPERPIXEL(format) == 4) return 32;
    return static_cast<int>(SDL_BITSPERPIXEL(format));
}

DisplayMode FromSdl(const SDL_DisplayMode& mode) {
    return {mode.w, mode.h, ModeBits(mode.format), mode.refresh_rate};
}

bool SameMode(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel;
}

// Full screen on a real display. A refusal puts the window's earlier
// full-screen state back, so that a change already in force stays.
ModeChange RealChange(SDL_Window* sdl, const DisplayMode& wanted) {
    const Uint32 fullScreenFlags = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;
    const Uint32 previousFlags = SDL_GetWindowFlags(sdl) & fullScreenFlags;
    SDL_DisplayMode previousMode;
    bool hadMode = SDL_GetWindowDisplayMode(sdl, &previousMode) == 0;
    int index = std::max(0, SDL_GetWindowDisplayIndex(sdl));
    // The first listed mode of the size and depth: the back end lists the
    // highest refresh rate first.
    int count = SDL_GetNumDisplayModes(index);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(index, i, &mode) != 0 || !SameMode(FromSdl(mode), wanted)) continue;
        if (SDL_SetWindowDisplayMode(sdl, &mode) == 0 && SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN) == 0) {
            SDL_DisplayMode now;
            if (SDL_GetCurrentDisplayMode(index, &now) == 0 && SameMode(FromSdl(now), wanted))
                return ModeChange::Exact;
        }
        break;
    }
    if (SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) return ModeChange::DesktopSize;
    SDL_SetWindowDisplayMode(sdl, hadMode ? &previousMode : nullptr);
    SDL_SetWindowFullscreen(sdl, previousFlags);
    return ModeChange::Refused;
}

} // namespace

DisplayOpening SdlDisplay::Open(std::string* why) {
    if (IsHeadlessDriver(SDL_getenv("SDL_VIDEODRIVER"))) return DisplayOpening::Headless;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return DisplayOpening::Failed;
    }
    // A headless driver that SDL falls back to on its own (no X or Wayland
    // display to reach) was not asked for.
    if (const char* driver = SDL_GetCurrentVideoDriver(); IsHeadlessDriver(driver)) {
        *why = std::string("no display is available (only the \"") + driver + "\" video driver starts)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return DisplayOpening::Failed;
    }
    if (SDL_GetNumVideoDisplays() <= 0) {
        *why = "the display has no screen";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return DisplayOpening::Failed;
    }
    // The display's own events tell when the window manager takes the keyboard.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) X11KeepGoingOnGoneWindows();
    // Characters come from the display's text input (its keyboard layout,
    // compose sequences, AltGr), with the keys that typed them.
    SDL_StartTextInput();
    return DisplayOpening::Real;
}

void SdlDisplay::DesktopInfo(DisplayInfo* info) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
    info->available = true;
    info->headless = false;
    info->planes = 1;
    info->width = std::max(1, mode.w);
    info->height = std::max(1, mode.h);
    info->bitsPerPixel = static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format)) * 8;
    if (SDL_ISPIXELFORMAT_INDEXED(mode.format)) {
        info->paletteDevice = true;
        info->bitsPerPixel = static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
        info->paletteSize = 1 << info->bitsPerPixel;
    }
    if (info->bitsPerPixel <= 0) info->bitsPerPixel = 32;
    info->workArea = {0, 0, info->width, info->height};
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        info->workArea = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
}

bool SdlDisplay::CurrentMode(DisplayMode* out) {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return false;
    *out = FromSdl(mode);
    return true;
}

std::vector<DisplayArea> SdlDisplay::Displays() {
    std::vector<DisplayArea> displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds, usable;
        if (SDL_GetDisplayBounds(i, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) continue;
        DisplayArea d;
        d.bounds = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        d.workArea = d.bounds;
        if (SDL_GetDisplayUsableBounds(i, &usable) == 0 && usable.w > 0 && usable.h > 0)
            d.workArea = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
        displays.push_back(d);
    }
    return displays;
}

std::vector<DisplayMode> SdlDisplay::Modes() {
    std::vector<DisplayMode> modes;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0) modes.push_back(FromSdl(mode));
    }
    return modes;
}

ModeChange SdlDisplay::EnterFullScreen(WindowHandle window, const DisplayMode& mode) {
    SDL_Window* sdl = WindowOf(window);
    return sdl ? RealChange(sdl, mode) : ModeChange::Refused;
}

bool SdlDisplay::LeaveFullScreen(WindowHandle window) {
    SDL_Window* sdl = WindowOf(window);
    if (!sdl || SDL_SetWindowFullscreen(sdl, 0) != 0) return false;
    // The window manager frames the window again and places it by its own
    // rule (its frame's corner where the window was): its first move is
    // answered with the window system's place, as at the window's showing.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    placing_[SDL_GetWindowID(sdl)] = SDL_GetTicks() + kPlacingTime;
    return true;
}

} // namespace plat::detail

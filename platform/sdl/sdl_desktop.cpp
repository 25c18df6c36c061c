// The desktop on SDL: the video subsystem, the desktop's mode and work area,
// the modes offered, and full-screen changes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_x11.h"

namespace plat::detail {

namespace {

bool IsHeadlessDriver(const char* name) {
    return name && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0);
}

// An environment variable's value; empty when it is not set.
std::string Variable(const char* name) {
    const char* value = SDL_getenv(name);
    return value ? value : "";
}

bool IsWayland(const std::string& driver) { return SDL_strcasecmp(driver.c_str(), "wayland") == 0; }

// The video drivers this SDL has, in the order it tries them.
std::vector<std::string> SdlDrivers() {
    std::vector<std::string> drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
        if (const char* name = SDL_GetVideoDriver(i)) drivers.push_back(name);
    return drivers;
}

// SDL_VIDEODRIVER's list of names, separated by commas.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0;;) {
        const size_t comma = list.find(',', start);
        names.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) return names;
        start = comma + 1;
    }
}

std::string Join(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
    return list;
}

// Whether the Wayland client library can look for a display: it needs a
// socket handed over (WAYLAND_SOCKET), the socket's path (WAYLAND_DISPLAY as
// a path) or the folder that holds it (XDG_RUNTIME_DIR). Without any of them
// it writes a line of its own on the error stream, so it is not asked.
bool WaylandCanLook() {
    return !Variable("WAYLAND_SOCKET").empty() || Variable("WAYLAND_DISPLAY").rfind('/', 0) == 0 ||
           Variable("XDG_RUNTIME_DIR").rfind('/', 0) == 0;
}

// Why the X display cannot be reached, from what the environment names.
std::string X11Missing() {
    const std::string display = Variable("DISPLAY");
    if (display.empty()) return "DISPLAY is not set";
    return "the X display \"" + display + "\" does not answer or refuses the connection";
}

std::string WaylandMissing() {
    if (!WaylandCanLook()) return Variable("XDG_RUNTIME_DIR").empty() ? "XDG_RUNTIME_DIR is not set" : "XDG_RUNTIME_DIR is no absolute path";
    const std::string display = Variable("WAYLAND_DISPLAY");
    return "the Wayland display \"" + (display.empty() ? std::string("wayland-0") : display) + "\" does not answer";
}

// What the display's libraries write on the error stream while SDL's video
// starts (the X library writes there a server's refusal, "No protocol
// specified"), held back from the time it is made to Release: the caller puts
// it in its own line, or writes it out as it was when the display opens.
class HeldErrorOutput {
public:
    HeldErrorOutput() {
        std::fflush(stderr);
        held_ = ::memfd_create("display-start-errors", MFD_CLOEXEC);
        saved_ = held_ >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (saved_ >= 0 && ::dup2(held_, STDERR_FILENO) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
    }
    ~HeldErrorOutput() { Release(); }
    HeldErrorOutput(const HeldErrorOutput&) = delete;
    HeldErrorOutput& operator=(const HeldErrorOutput&) = delete;

    // Puts the error stream back; answers what was written meanwhile.
    std::string Release() {
        std::string text;
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
            char buffer[512];
            for (off_t at = 0;;) {
                const ssize_t n = ::pread(held_, buffer, sizeof buffer, at);
                if (n <= 0) break;
                text.append(buffer, static_cast<size_t>(n));
                at += n;
            }
        }
        if (held_ >= 0) ::close(held_);
        held_ = -1;
        return text;
    }

private:
    int held_ = -1;
    int saved_ = -1;
};

// Text held back from the error stream as one line's end: its lines, trimmed,
// joined by "; ".
std::string OneLine(const std::string& text) {
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        part.erase(0, part.find_first_not_of(" \t"));
        part.erase(part.find_last_not_of(" \t") + 1);
        if (!part.empty()) line += (line.empty() ? "" : "; ") + part;
        start = end + 1;
    }
    return line;
}

// Why one driver of those asked for (SDL_VIDEODRIVER) found no display.
std::string DriverMissing(const std::string& driver) {
    if (SDL_strcasecmp(driver.c_str(), "x11") == 0) return X11Missing();
    if (IsWayland(driver)) return WaylandMissing();
    const std::vector<std::string> known = SdlDrivers();
    if (std::none_of(known.begin(), known.end(), [&](const std::string& d) { return SDL_strcasecmp(d.c_str(), driver.c_str()) == 0; }))
        return "SDL has no video driver of that name";
    return "it finds no display";
}

// Why no display opened: with no driver asked for, what the environment
// lacks for the X display (and for the Wayland display when one is named);
// else what each driver asked for lacks. What the display's libraries said
// meanwhile (held back) ends the line.
std::string NoDisplay(const std::string& named, const std::string& said = {}) {
    std::string why;
    if (named.empty()) {
        why = X11Missing();
        if (!Variable("WAYLAND_DISPLAY").empty()) why += "; " + WaylandMissing();
    } else {
        why = "the video driver asked for (SDL_VIDEODRIVER=" + named + ") does not start: ";
        const std::vector<std::string> drivers = Split(named);
        for (size_t i = 0; i < drivers.size(); ++i)
            why += (i ? "; " : "") + (drivers.size() > 1 ? drivers[i] + ": " : "") + DriverMissing(drivers[i]);
    }
    if (const std::string line = OneLine(said); !line.empty()) why += ": " + line;
    return why;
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
    const std::string named = Variable("SDL_VIDEODRIVER");
    if (IsHeadlessDriver(named.c_str())) return DisplayOpening::Headless;
    // The drivers SDL tries: those named, else all it has, in its order; the
    // Wayland one only where it can look for a display.
    const std::vector<std::string> asked = named.empty() ? SdlDrivers() : Split(named);
    std::vector<std::string> tried;
    for (const std::string& driver : asked)
        if (!IsWayland(driver) || WaylandCanLook()) tried.push_back(driver);
    if (tried.empty()) {
        *why = NoDisplay(named);
        return DisplayOpening::Failed;
    }
    const bool narrowed = tried.size() != asked.size();
    if (narrowed) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, Join(tried).c_str(), SDL_HINT_OVERRIDE);
    HeldErrorOutput held;
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const std::string said = held.Release();
    if (narrowed) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!started) {
        *why = NoDisplay(named, said);
        return DisplayOpening::Failed;
    }
    // A headless driver that SDL falls back to on its own (no X or Wayland
    // display to reach) was not asked for.
    if (IsHeadlessDriver(SDL_GetCurrentVideoDriver())) {
        *why = NoDisplay(named, said);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return DisplayOpening::Failed;
    }
    // The display opened: what was said meanwhile is no failure's reason, and
    // goes out as it came.
    if (!said.empty()) std::fwrite(said.data(), 1, said.size(), stderr);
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
    if (!sdl) return ModeChange::Refused;
    // A window full screen that loses the keyboard stays: a box of the
    // program's over it (a pause, a message) takes the keyboard, and SDL would
    // otherwise minimise the window, and the window manager the box with it.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    const bool unmanaged = X11Unmanaged(sdl);
    SDL_Rect before{};
    const bool placeKnown = unmanaged && X11Place(sdl, &before);
    const ModeChange change = RealChange(sdl, mode);
    if (change == ModeChange::Refused || !unmanaged) return change;
    // SDL asks the window manager for full screen; with none, nobody answers
    // and the window keeps its place: it is put over the screen here, as a
    // client with no window manager places itself, and goes back as it leaves.
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(sdl)), &screen) != 0 ||
        !X11MoveResize(sdl, screen, true)) {
        // It cannot cover the screen: it stays in its window, as it is.
        SDL_SetWindowFullscreen(sdl, 0);
        return ModeChange::Refused;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (placeKnown && !placedFullScreen_.count(SDL_GetWindowID(sdl))) placedFullScreen_[SDL_GetWindowID(sdl)] = before;
    return change;
}

bool SdlDisplay::LeaveFullScreen(WindowHandle window) {
    SDL_Window* sdl = WindowOf(window);
    if (!sdl || SDL_SetWindowFullscreen(sdl, 0) != 0) return false;
    {
        // Placed over the screen by the back end: put back where it was.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto placed = placedFullScreen_.find(SDL_GetWindowID(sdl));
        if (placed != placedFullScreen_.end()) {
            X11MoveResize(sdl, placed->second, false);
            placedFullScreen_.erase(placed);
        }
    }
    // The window manager frames the window again and places it by its own
    // rule (its frame's corner where the window was): its first move is
    // answered with the window system's place, as at the window's showing.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    placing_[SDL_GetWindowID(sdl)] = SDL_GetTicks() + kPlacingTime;
    return true;
}

} // namespace plat::detail

/*
 * Answers display queries and full-screen changes either from a simulated display held in memory
 * or from SDL. IsHeadless makes the choice: a forced setting wins, otherwise the result of a
 * single SDL start-up attempt decides. On the real path the window last put in full screen is
 * remembered, so that a later change or RestoreDisplayMode can take it out again. The simulated
 * state and that window record each have their own mutex.
 */
#include "platform/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/window_internal.h"

namespace plat {

namespace {

// The sizes and rate describe the simulated desktop. changedMode counts only while modeChanged is
// set, so a restore just clears the flag.
struct HeadlessState {
    std::mutex mutex;
    bool forced = false; // UseHeadlessDisplay was called
    int32_t width = 1024;
    int32_t height = 768;
    int32_t refreshHz = 60;
    bool modeChanged = false; // a full-screen change is in force
    DisplayMode changedMode;
};

// The window a real full-screen change was made on.
struct FullScreenState {
    std::mutex mutex;
    WindowHandle window = nullptr;
};

// Allocated once and never freed, so the mutex stays usable while static objects are destroyed at
// exit.
FullScreenState& fullScreen() {
    static auto* state = new FullScreenState;
    return *state;
}

HeadlessState& headless() {
    static auto* state = new HeadlessState;
    return *state;
}

constexpr DisplayMode kHeadlessModes[] = {
    {1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 32, 60},
};

// A null name, as from an unset variable, counts as not headless.
bool IsHeadlessDriver(const char* name) {
    return name && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0);
}

// True when SDL's video runs on a real display (initialised once).
bool HasRealDisplay() {
    static std::once_flag once;
    static bool real = false;
    std::call_once(once, [] {
        // Tested first, so that a headless setting leaves SDL's video unstarted here. The driver
        // is tested again below because SDL may pick one itself.
        if (IsHeadlessDriver(SDL_getenv("SDL_VIDEODRIVER"))) return;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        real = !IsHeadlessDriver(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0;
    });
    return real;
}

int ModeBits(Uint32 format) {
    // Colour of 24 bits stored in four bytes counts as 32, so such a mode matches a request for
    // 32; a 15-bit or 16-bit format keeps its own count.
    if (SDL_BYTESPERPIXEL(format) == 4) return 32;
    return static_cast<int>(SDL_BITSPERPIXEL(format));
}

DisplayMode FromSdl(const SDL_DisplayMode& mode) {
    return {mode.w, mode.h, ModeBits(mode.format), mode.refresh_rate};
}

DisplayMode HeadlessMode() {
    HeadlessState& h = headless();
    std::lock_guard<std::mutex> lock(h.mutex);
    return {h.width, h.height, 32, h.refreshHz};
}

// The refresh rate is left out, so a matching mode may run at another rate than the one asked for.
bool SameMode(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel;
}

ModeChange HeadlessChange(const DisplayMode& wanted) {
    // HeadlessMode takes the mutex itself, so it has to run before the lock below; a std::mutex
    // cannot be taken twice by one thread.
    DisplayMode desktop = HeadlessMode();
    // The desktop's own size is accepted even when unlisted, and it wins over a listed entry. With
    // a desktop of 1024x768 at 75 Hz, a request for that size at 32 bits gives 75 Hz, not 60.
    const DisplayMode* found = SameMode(desktop, wanted) ? &desktop : nullptr;
    for (const DisplayMode& m : kHeadlessModes)
        if (!found && SameMode(m, wanted)) found = &m;
    if (!found) return ModeChange::Refused;
    HeadlessState& h = headless();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.modeChanged = true;
    h.changedMode = *found;
    return ModeChange::Exact;
}

// Full screen on a real display. A refusal puts the window's earlier
// full-screen state back, so that a change already in force stays.
ModeChange RealChange(SDL_Window* sdl, const DisplayMode& wanted) {
    const Uint32 fullScreenFlags = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;
    const Uint32 previousFlags = SDL_GetWindowFlags(sdl) & fullScreenFlags;
    SDL_DisplayMode previousMode;
    bool hadMode = SDL_GetWindowDisplayMode(sdl, &previousMode) == 0;
    // SDL reports failure as a negative index; the first display is used then.
    int index = std::max(0, SDL_GetWindowDisplayIndex(sdl));
    // The first listed mode of the size and depth: the back end lists the
    // highest refresh rate first.
    int count = SDL_GetNumDisplayModes(index);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(index, i, &mode) != 0 || !SameMode(FromSdl(mode), wanted)) continue;
        if (SDL_SetWindowDisplayMode(sdl, &mode) == 0 && SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN) == 0) {
            SDL_DisplayMode now;
            // SDL's success is not taken as proof: the mode in force is read back, and a different
            // one leads on to the desktop-size attempt.
            if (SDL_GetCurrentDisplayMode(index, &now) == 0 && SameMode(FromSdl(now), wanted))
                return ModeChange::Exact;
        }
        break;
    }
    // Reached when no listed mode matched as well as when the matching one did not take effect.
    if (SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) return ModeChange::DesktopSize;
    // The mode is put back before the flags, so that a return to exclusive full screen uses the
    // earlier mode.
    SDL_SetWindowDisplayMode(sdl, hadMode ? &previousMode : nullptr);
    SDL_SetWindowFullscreen(sdl, previousFlags);
    return ModeChange::Refused;
}

} // namespace

ModeChange ChangeDisplayMode(WindowHandle window, const DisplayMode& mode) {
    if (IsHeadless()) return HeadlessChange(mode);
    SDL_Window* sdl = detail::SdlWindowOf(window);
    if (!sdl) return ModeChange::Refused;
    ModeChange result = RealChange(sdl, mode);
    // The record stays as it was, so RestoreDisplayMode can still end an earlier change.
    if (result == ModeChange::Refused) return result;
    FullScreenState& f = fullScreen();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.window && f.window != window) {
        // A change made on another window ends there.
        if (SDL_Window* earlier = detail::SdlWindowOf(f.window)) SDL_SetWindowFullscreen(earlier, 0);
    }
    f.window = window;
    return result;
}

bool RestoreDisplayMode() {
    if (IsHeadless()) {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.modeChanged = false;
        return true;
    }
    FullScreenState& f = fullScreen();
    std::lock_guard<std::mutex> lock(f.mutex);
    // Nothing to undo counts as success, so a repeated restore answers true.
    if (!f.window) return true;
    if (!IsWindow(f.window)) { // destroying its SDL window ended the change
        f.window = nullptr;
        return true;
    }
    SDL_Window* sdl = detail::SdlWindowOf(f.window);
    // On failure the window stays recorded and a later call can try again.
    if (!sdl || SDL_SetWindowFullscreen(sdl, 0) != 0) return false;
    f.window = nullptr;
    return true;
}

bool IsHeadless() {
    {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        // Returning here keeps a forced headless display from starting SDL's video.
        if (h.forced) return true;
    }
    return !HasRealDisplay();
}

void UseHeadlessDisplay(int32_t width, int32_t height, int32_t refreshHz) {
    HeadlessState& h = headless();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.forced = true;
    // Values below 1 are replaced: (0, 600, 0) gives 1x600 at 60 Hz.
    h.width = std::max(1, width);
    h.height = std::max(1, height);
    h.refreshHz = refreshHz > 0 ? refreshHz : 60;
    h.modeChanged = false;
}

DisplayInfo GetDisplayInfo() {
    DisplayInfo info;
    if (IsHeadless()) {
        // This is the simulated desktop, not a change in force, so the size here stays the same
        // during full screen, unlike that of GetCurrentDisplayMode.
        DisplayMode mode = HeadlessMode();
        info.available = true;
        info.planes = 1;
        info.width = mode.width;
        info.height = mode.height;
        info.refreshHz = mode.refreshRate;
        info.workArea = {0, 0, mode.width, mode.height};
        return info;
    }
    DisplayMode current;
    if (GetCurrentDisplayMode(&current) && current.refreshRate > 0) info.refreshHz = current.refreshRate;
    info.workArea = {0, 0, info.width, info.height};
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return info;
    info.available = true;
    info.headless = false;
    info.planes = 1;
    info.width = std::max(1, mode.w);
    info.height = std::max(1, mode.h);
    // Storage bytes are counted, so 24-bit colour in four bytes gives 32. An indexed format is
    // counted in real bits below, since the palette size follows from them: 8 bits give 256
    // entries.
    info.bitsPerPixel = static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format)) * 8;
    if (SDL_ISPIXELFORMAT_INDEXED(mode.format)) {
        info.paletteDevice = true;
        info.bitsPerPixel = static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
        info.paletteSize = 1 << info.bitsPerPixel;
    }
    if (info.bitsPerPixel <= 0) info.bitsPerPixel = 32;
    info.workArea = {0, 0, info.width, info.height};
    SDL_Rect usable;
    // SDL gives a position and a size, while the work area holds edges: x 0, y 40, 1920 by 1040
    // becomes {0, 40, 1920, 1080}.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        info.workArea = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    return info;
}

bool GetCurrentDisplayMode(DisplayMode* out) {
    if (!out) return false;
    if (IsHeadless()) {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        *out = h.modeChanged ? h.changedMode : DisplayMode{h.width, h.height, 32, h.refreshHz};
        return true;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return false;
    *out = FromSdl(mode);
    return true;
}

std::vector<DisplayMode> ListDisplayModes() {
    std::vector<DisplayMode> modes;
    if (IsHeadless()) {
        modes.assign(std::begin(kHeadlessModes), std::end(kHeadlessModes));
        return modes;
    }
    int count = SDL_GetNumDisplayModes(0);
    // A negative count, SDL's error answer, skips the loop and leaves the list empty.
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0) modes.push_back(FromSdl(mode));
    }
    return modes;
}

bool ProbeDesktopIs15Bit() { return false; }

} // namespace plat

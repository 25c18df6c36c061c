#include "platform/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

struct HeadlessState {
    std::mutex mutex;
    bool forced = false; // UseHeadlessDisplay was called
    int32_t width = 1024;
    int32_t height = 768;
    int32_t refreshHz = 60;
};

HeadlessState& headless() {
    static auto* state = new HeadlessState;
    return *state;
}

constexpr DisplayMode kHeadlessModes[] = {
    {1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 32, 60},
};

bool IsHeadlessDriver(const char* name) {
    return name && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0);
}

// True when SDL's video runs on a real display (initialised once).
bool HasRealDisplay() {
    static std::once_flag once;
    static bool real = false;
    std::call_once(once, [] {
        if (IsHeadlessDriver(SDL_getenv("SDL_VIDEODRIVER"))) return;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        real = !IsHeadlessDriver(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0;
    });
    return real;
}

int ModeBits(Uint32 format) {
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

} // namespace

bool IsHeadless() {
    {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.forced) return true;
    }
    return !HasRealDisplay();
}

void UseHeadlessDisplay(int32_t width, int32_t height, int32_t refreshHz) {
    HeadlessState& h = headless();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.forced = true;
    h.width = std::max(1, width);
    h.height = std::max(1, height);
    h.refreshHz = refreshHz > 0 ? refreshHz : 60;
}

DisplayInfo GetDisplayInfo() {
    DisplayInfo info;
    if (IsHeadless()) {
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
    info.bitsPerPixel = static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format)) * 8;
    if (SDL_ISPIXELFORMAT_INDEXED(mode.format)) {
        info.paletteDevice = true;
        info.bitsPerPixel = static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
        info.paletteSize = 1 << info.bitsPerPixel;
    }
    if (info.bitsPerPixel <= 0) info.bitsPerPixel = 32;
    info.workArea = {0, 0, info.width, info.height};
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        info.workArea = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    return info;
}

bool GetCurrentDisplayMode(DisplayMode* out) {
    if (!out) return false;
    if (IsHeadless()) {
        *out = HeadlessMode();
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
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0) modes.push_back(FromSdl(mode));
    }
    return modes;
}

bool ProbeDesktopIs15Bit() { return false; }

} // namespace plat

#include "platform/display.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace plat {

namespace {

std::atomic<int> headlessWidth{1024};
std::atomic<int> headlessHeight{768};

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

} // namespace

bool IsHeadlessDisplay() { return !HasRealDisplay(); }

void SetHeadlessScreenSize(int width, int height) {
    if (width < 1 || height < 1) return;
    headlessWidth = width;
    headlessHeight = height;
}

DesktopInfo GetDesktopInfo() {
    DesktopInfo info;
    if (!HasRealDisplay()) {
        info.available = true;
        info.headless = true;
        info.bitsPerPixel = 32;
        info.planes = 1;
        info.width = headlessWidth;
        info.height = headlessHeight;
        return info;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return info;
    info.available = true;
    info.planes = 1;
    info.width = mode.w;
    info.height = mode.h;
    info.bitsPerPixel = static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8;
    if (SDL_ISPIXELFORMAT_INDEXED(mode.format)) {
        info.paletteDevice = true;
        info.bitsPerPixel = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        info.paletteSize = 1 << info.bitsPerPixel;
    }
    return info;
}

bool GetCurrentDisplayMode(DisplayMode* out) {
    if (!out) return false;
    if (!HasRealDisplay()) {
        *out = {headlessWidth, headlessHeight, 32, 60};
        return true;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return false;
    *out = FromSdl(mode);
    return true;
}

std::vector<DisplayMode> ListDisplayModes() {
    std::vector<DisplayMode> modes;
    if (!HasRealDisplay()) {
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

VBlankDevice* CreateVBlankDevice() {
    VBlankDevice* device = new (std::nothrow) VBlankDevice;
    if (!device) return nullptr;
    DisplayMode mode;
    if (GetCurrentDisplayMode(&mode) && mode.refreshRate > 0) device->refreshRate = mode.refreshRate;
    return device;
}

void ReleaseVBlankDevice(VBlankDevice* device) { delete device; }

} // namespace plat

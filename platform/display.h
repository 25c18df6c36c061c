// The desktop display: its depth and size, its modes, and the device used to
// time presentations to the vertical blank.
//
// With a real display the answers come from SDL2. On the headless back end
// (SDL's dummy or offscreen video driver, or no display at all) the desktop is
// a 32-bit screen of a settable size with a small fixed list of modes.
#pragma once

#include <vector>

namespace plat {

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // 15 for a 5-5-5 mode, 16 for 5-6-5, 24, 32
    int refreshRate = 0;  // Hz, 0 when unknown
};

struct DesktopInfo {
    bool available = false; // false when the desktop cannot be queried at all
    bool headless = false;
    // Bits per pixel as the device reports them: a 5-5-5 desktop reports 16
    // here; only its current mode says 15.
    int bitsPerPixel = 0;
    int planes = 0;
    int width = 0;
    int height = 0;
    bool paletteDevice = false; // the desktop shows palette indexes
    int paletteSize = 0;        // entries of the device palette (0: not a palette device)
};

bool IsHeadlessDisplay();
// Size of the headless screen (1024 x 768 until set); sizes below 1 are ignored.
void SetHeadlessScreenSize(int width, int height);

DesktopInfo GetDesktopInfo();
// The desktop's current mode; false when it cannot be asked.
bool GetCurrentDisplayMode(DisplayMode* out);
// The modes the display offers, largest first as the back end lists them.
std::vector<DisplayMode> ListDisplayModes();
// Whether a 16-bit desktop really stores 15 bits, found by drawing on it. The
// desktop belongs to the user, so nothing is drawn: always false.
bool ProbeDesktopIs15Bit();

// The device that times presentations to the vertical blank (null when none).
struct VBlankDevice {
    int refreshRate = 60; // Hz
};
VBlankDevice* CreateVBlankDevice();
void ReleaseVBlankDevice(VBlankDevice* device);

} // namespace plat

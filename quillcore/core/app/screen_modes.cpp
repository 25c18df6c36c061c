/*
 * Translates between colour depths and mode codes and remembers the code of the desktop.
 */
#include "quillcore/core/app/screen_modes.h"

#include "platform/window/display.h"

namespace {

int screenModeCode = 8;

} // namespace

int DepthOfModeCode(int code) {
    static constexpr int depths[9] = {0, 1, 4, 8, 24, 4, 15, 16, 32};
    return code >= 0 && code <= 8 ? depths[code] : 0;
}

// Not the inverse of DepthOfModeCode: code 2 means 4 bits, but a depth of 4 gives code 3.
int ModeCodeOfDepth(int depth) {
    if (depth <= 8) return 3;
    if (depth <= 15) return 6;
    if (depth == 16) return 7;
    if (depth <= 24) return 4;
    return 8;
}

int DesktopModeCode(int bitsPerPixel, int settingsBits, bool probedFifteen) {
    if (bitsPerPixel <= 0) return 8;
    // 16 is settled first because such a desktop may really use 15 bits; the settings decide
    // before the probe does.
    if (bitsPerPixel == 16) {
        if (settingsBits > 0) return settingsBits == 15 ? 6 : 7;
        return probedFifteen ? 6 : 7;
    }
    if (bitsPerPixel <= 4) return 2;
    if (bitsPerPixel <= 8) return 3;
    if (bitsPerPixel <= 15) return 6;
    if (bitsPerPixel < 25) return 4;
    return 8;
}

int GetScreenModeCode() { return screenModeCode; }

void ScreenModes_Reset() { screenModeCode = 8; }

void ScreenModes_DetectDesktop() {
    plat::DisplayInfo desktop = plat::GetDisplayInfo();
    // A display that cannot be asked leaves the earlier code in force.
    if (!desktop.available) return;
    int bits = desktop.bitsPerPixel * desktop.planes;
    int settingsBits = 0;
    bool probed = false;
    if (bits == 16) {
        plat::DisplayMode current;
        if (plat::GetCurrentDisplayMode(&current)) {
            settingsBits = current.bitsPerPixel;
        } else {
            // Probed only when the current settings cannot be read.
            probed = plat::ProbeDesktopIs15Bit();
        }
    }
    screenModeCode = DesktopModeCode(bits, settingsBits, probed);
}

// Screen modes: the depth codes of a ScreenModeWord and the mode of the
// desktop found at load.
#pragma once

#include <cstdint>

// Bits of a ScreenModeWord.
enum : uint32_t {
    SCREEN_MODE_CODE_MASK = 0xF,   // the depth code
    SCREEN_MODE_DISPLAY_MODULE = 0x10, // a display module draws the screen
    SCREEN_MODE_OLDER_MODULE = 0x80,   // ... the Direct3D 8 one
};

// Depth of a mode code: 0 none, 1 1-bit, 2 4-bit, 3 8-bit, 4 24-bit, 5 4-bit,
// 6 15-bit, 7 16-bit, 8 32-bit; 0 for other codes.
int DepthOfModeCode(int code);
// Mode code of a depth: up to 8 bits 3, 9-15 6, 16 7, 17-24 4, above 8.
int ModeCodeOfDepth(int depth);
// Mode code that matches a desktop: bitsPerPixel is the device's bits per
// pixel times planes (0: the desktop cannot be asked, code 8); for 16 bits
// settingsBits is the bits per pixel of the current display settings (0 when
// they cannot be asked, then probedFifteen decides).
int DesktopModeCode(int bitsPerPixel, int settingsBits, bool probedFifteen);
// The mode code of the desktop found at load (8 until detected).
int GetScreenModeCode();
// Forgets the desktop's mode (code 8 again; the library's load).
void ScreenModes_Reset();
// Asks the display for the desktop's mode code and keeps it.
void ScreenModes_DetectDesktop();

// Full screen: the display mode closest to the application's window, the
// main window over the whole screen, and the way back.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/window/window_display.h"
#include "platform/window/window_menu.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/shell/shell_internal.h"

namespace quillrun {

namespace {

// Tested against the first word of the options block. Without this bit, or with the switch that
// ignores the aspect ratio, modes of every shape are considered.
constexpr uint32_t kOptionsKeepAspect = 0x1;
// Byte offset in the options block of a 16-bit percentage, low byte first; the block must hold at
// least 14 bytes for it to be read.
constexpr size_t kOptionsTolerance = 12;
// Lowest tolerance for the height to width ratio, so that a percentage of 0 still admits near
// misses: 1360 x 768 (0.5647) passes on a 1366 x 768 screen (0.5622).
constexpr double kMinimumTolerance = 0.005;
constexpr int32_t kConvertedSurfaceTable = 4;
constexpr uint16_t kHoldDrawing = WINDOW_FLAG_NO_PAINT; // the frame window's drawing held
constexpr uint16_t kRecordFlagScaled = WINDOW_FLAG_SCALED;
// Serves twice: as the wanted depth when the application has no positive colour depth, and as the
// depth to try when the search finds no mode.
constexpr int32_t kFallbackDepth = 32;

// Entering and leaving full screen are both refused while this holds, so the mode never changes
// under a running fade.
bool InFade(const ApplicationRecord* app) {
    return app && (app->state == kStateFadeIn || app->state == kStateFadeOut);
}

bool DisplayModule() { return (ScreenModeWord() & kScreenModeDisplayModule) != 0; }

// Adapts the surface's enumeration to DisplayModeCallback. `user` carries the address of the
// caller's DisplayModeSearch, which must outlive the enumeration; a null mode is passed over and
// the enumeration goes on.
int32_t ModeCallback(const DisplayModeSize* mode, uintptr_t user) {
    if (!mode) return 1;
    return DisplayModeCallback(mode->width, mode->height, mode->bitsPerPixel, reinterpret_cast<DisplayModeSearch*>(user));
}

// Turns bits per pixel into the depth part of the screen mode word. 16, like each depth not
// listed, gives 7.
uint16_t ScreenModeOfDepth(int32_t depth) {
    switch (depth) {
    case 8: return 3;
    case 15: return 6;
    case 24: return 4;
    case 32: return 8;
    default: return 7;
    }
}

} // namespace

// Judges one mode at a time and keeps the best so far in the search. An exact match ends the
// enumeration. In the strict search the first mode kept must cover the wanted size and depth, and
// later ones may only shrink it: for 640 x 480, 1024 x 768 is kept, 800 x 600 replaces it and 1280
// x 1024 is then turned down. Best depth 0 means that nothing has been kept yet.
int32_t DisplayModeCallback(int32_t width, int32_t height, int32_t depth, DisplayModeSearch* s) {
    if (!s) return 0;
    // This comes before the exact match, so even a mode of the wanted size is dropped when its
    // shape is off: on a 1920 x 1080 screen (0.5625), 1280 x 1024 (0.8) fails. The width test
    // avoids a division by zero.
    if (s->aspect && width > 0 &&
        std::fabs(static_cast<double>(height) / width - s->screenRatio) > s->tolerance)
        return 1;
    if (width == s->wantedWidth && height == s->wantedHeight && depth == s->wantedDepth) {
        s->bestWidth = width;
        s->bestHeight = height;
        s->bestDepth = depth;
        return 0;
    }
    if (s->bestDepth != 0) {
        // The relaxed search also takes modes smaller than wanted. The width must get strictly
        // closer and the height no farther: for a wanted 2000 x 1200, 1920 x 1080 replaces 1024 x
        // 768. The depth may not leave the range between the wanted one and the best so far.
        if (s->relaxed) {
            const bool closerWidth = std::abs(width - s->wantedWidth) < std::abs(s->bestWidth - s->wantedWidth);
            const bool notFartherHeight = std::abs(height - s->wantedHeight) <= std::abs(s->bestHeight - s->wantedHeight);
            const bool depthBetween = depth >= std::min(s->wantedDepth, s->bestDepth) &&
                                      depth <= std::max(s->wantedDepth, s->bestDepth);
            if (!closerWidth || !notFartherHeight || !depthBetween) return 1;
        } else {
            if (width < s->wantedWidth || height < s->wantedHeight || depth < s->wantedDepth) return 1;
            if (width > s->bestWidth || height > s->bestHeight || depth > s->bestDepth) return 1;
        }
    } else {
        // For the first candidate the relaxed search drops only the size condition; the depth must
        // still reach the wanted one, so this search too can end with nothing.
        if (!s->relaxed && (width < s->wantedWidth || height < s->wantedHeight)) return 1;
        if (depth < s->wantedDepth) return 1;
    }
    s->bestWidth = width;
    s->bestHeight = height;
    s->bestDepth = depth;
    return 1;
}

// Saves the window state, picks a display mode, changes to it and then stretches the main window
// over the screen. The header flags, frame flags and placement are saved before they are altered,
// because the failure path below and LeaveFullScreen work from those copies. With a display module
// the frame window is the target of the change, otherwise the main window is. Success shows in the
// full screen marks and in foundDepth.
void EnterFullScreen(int32_t takeDepth) {
    ShellValues& shell = Shell();
    shell.foundDepth = -1;
    ApplicationRecord* app = TopApplication();
    plat::WindowHandle main = MainWindow();
    if (!app || !main || IsFullScreen() || InFade(app) || Switches().neverFullScreen) return;
    const bool module = DisplayModule();
    shell.savedFlags2 = app->header.flags2;
    shell.savedHadMenu = plat::GetMenu(main) != nullptr;
    // Read afresh after each call that messages the windows: a module's hook
    // may destroy the frame window, and the player then forgets its record.
    auto frameRecord = [app] { return app->frameWindowRecord; };
    // Taken before the drawing hold is set, so writing this value back later also ends the hold.
    shell.savedFrameFlags = frameRecord() ? frameRecord()->flags : 0;

    DisplayModeSearch search;
    // The allowed deviation is a percentage of the screen's own ratio: 2 percent on 1920 x 1080
    // gives 0.5625 * 2 / 100 = 0.01125. A missing or short options block counts as 0 percent and
    // leaves the minimum.
    if (!Switches().ignoreAspectRatio && (OptionsWord(app) & kOptionsKeepAspect) && shell.screenWidth > 0) {
        search.aspect = true;
        search.screenRatio = static_cast<double>(shell.screenHeight) / shell.screenWidth;
        uint16_t percentage = 0;
        if (app->options && app->optionsSize >= kOptionsTolerance + 2)
            percentage = static_cast<uint16_t>(app->options[kOptionsTolerance] | app->options[kOptionsTolerance + 1] << 8);
        search.tolerance = std::max(percentage * search.screenRatio / 100.0, kMinimumTolerance);
    }
    if (module && LibraryContext()) Bank_FreeTable(LibraryContext(), kConvertedSurfaceTable);

    // The program may start straight into full screen. The window is then laid out and shown
    // first, so that the placement saved below is that of a shown window to come back to.
    if (!plat::IsWindowVisible(main)) {
        if ((app->header.flags2 & kFlags2MenuBar) && !(app->header.flags2 & kFlags2KeepPosition)) {
            ShowMenuBar();
            if (module) shell.hadMenuByte = true;
        }
        CentreMainWindow();
        if (module) {
            app->header.flags2 |= kFlags2DisplayModuleFull;
            ApplyMainWindowStyle();
        }
        plat::ShowWindow(main, (app->header.flags1 & kFlags1StartMaximised) ? plat::show::Maximized : plat::show::Normal);
    }
    // Must come before the restyling and centring for the module, or LeaveFullScreen would bring
    // back the altered position.
    plat::GetWindowPlacement(main, &shell.savedPlacement);
    if (module) {
        // These changes to the live header last only for the time in full screen; savedFlags2
        // holds the word as it was on entry.
        app->header.flags2 = static_cast<uint16_t>((app->header.flags2 & ~kFlags2MenuBar) | kFlags2KeepPosition |
                                                   kFlags2DisplayModuleFull);
        ApplyMainWindowStyle();
        CentreMainWindow();
        HideMenuBar();
        if (app->frameWindow && plat::IsWindowVisible(app->frameWindow))
            plat::ShowWindow(app->frameWindow, plat::show::Hide);
    }
    // Keeps the frame window from painting while the mode changes; both outcomes below write the
    // flags back.
    if (frameRecord()) frameRecord()->flags |= kHoldDrawing;

    // The surface is small because it serves for the display calls: listing, setting and restoring
    // modes. It stays in the shell's values until full screen ends, since the same surface is used
    // for the way back. If it can't be made, `surface` stays null and the change counts as failed.
    if (!shell.fullScreenSurface) {
        cSurfaceHandle* prototype = nullptr;
        const int32_t kind = module ? ((ScreenModeWord() & kScreenModeOlderModule) ? 6 : 5) : 0;
        GetSurfacePrototype(&prototype, app->colourDepth, module ? 4 : 2, kind);
        cSurfaceHandle* surface = NewSurfaceHandle();
        if (surface && prototype && surface->Create(32, 32, prototype)) {
            shell.fullScreenSurface = surface;
        } else {
            FreeSurfaceHandle(surface);
        }
    }
    cSurfaceHandle* surface = shell.fullScreenSurface;
    search.wantedWidth = app->header.windowWidth;
    search.wantedHeight = app->header.windowHeight;
    search.wantedDepth = app->colourDepth > 0 ? app->colourDepth : kFallbackDepth;
    if (surface) {
        surface->EnumDisplayModes(&ModeCallback, reinterpret_cast<uintptr_t>(&search));
        // Only a strict search that kept nothing is repeated, so the relaxed one starts with an
        // empty best mode and the same wanted values.
        if (search.bestDepth == 0 && (app->header.flags2 & kFlags2NoMinimiseBox)) {
            search.relaxed = true;
            surface->EnumDisplayModes(&ModeCallback, reinterpret_cast<uintptr_t>(&search));
        }
    }
    // With no match, the screen's present size is tried at the fallback depth.
    if (search.bestDepth == 0) {
        search.bestWidth = shell.screenWidth;
        search.bestHeight = shell.screenHeight;
        search.bestDepth = kFallbackDepth;
    }
    if (surface && Run().verticalBlank) surface->SetRenderMode(static_cast<uint32_t>(app->header.flags2 & 0xFF) * 16 + 5);

    const plat::WindowHandle target = module && app->frameWindow ? app->frameWindow : main;
    const bool changed =
        surface && surface->SetDisplayMode(target, search.bestWidth, search.bestHeight, search.bestDepth) != 0;
    // The surface is dropped, so the next attempt creates a new one. The frame flags go back,
    // which releases the drawing, and the main window's style is applied again only after the
    // header word has been restored.
    if (!changed) {
        FreeSurfaceHandle(surface);
        shell.fullScreenSurface = nullptr;
        if (app->frameWindow && !plat::IsWindowVisible(app->frameWindow)) plat::ShowWindow(app->frameWindow, plat::show::Show);
        if (frameRecord()) {
            frameRecord()->flags = shell.savedFrameFlags;
            if (shell.savedFlags2 & kFlags2NoMinimiseBox) {
                frameRecord()->flags |= kRecordFlagScaled;
                app->header.flags2 |= kFlags2NoMinimiseBox;
            }
        }
        app->header.flags2 = static_cast<uint16_t>(shell.savedFlags2 | (app->header.flags2 & kFlags2NoMinimiseBox));
        ApplyMainWindowStyle();
        return;
    }
    // The state is held in the services and in the application record; LeaveFullScreen clears
    // both.
    Services().fullScreen = 1;
    app->fullScreen = 1;
    shell.foundDepth = search.bestDepth;
    if (frameRecord() && frameRecord()->screen) frameRecord()->screen->CopyDisplayState(surface);
    // On request the library context follows the new depth. A depth of 32 gives 8, which becomes
    // 0x18 with module kind 5 and 0x98 with kind 6. The context is only told when the word differs
    // from the current one.
    if (takeDepth) {
        uint16_t mode = ScreenModeOfDepth(search.bestDepth);
        const int32_t moduleKind = surface->GetDisplayModuleKind();
        if (moduleKind == 5) mode |= 0x10;
        if (moduleKind == 6) mode |= 0x90;
        if (mode != Services().screenModeWord && LibraryContext()) {
            App_SetDisplayMode(LibraryContext(), mode);
            Services().screenModeWord = mode;
            Services().screenMode = mode & kScreenModeDepthMask;
        }
    }
    // The screen has a new size now, and the main window is sized from these values just below.
    UpdateScreenSize();
    if (frameRecord()) frameRecord()->flags = shell.savedFrameFlags;
    plat::SetWindowPos(main, nullptr, 0, 0, shell.screenWidth, shell.screenHeight,
                       plat::swp::NoZOrder | plat::swp::NoActivate);
    if (!module && !plat::IsZoomed(main)) {
        plat::ShowWindow(main, plat::show::Maximized);
        plat::ShowWindow(main, plat::show::Normal);
    }
    if (app->menu) plat::CheckMenuItem(app->menu, kCommandFullScreen, plat::mf::Checked);
    plat::InvalidateRect(main, nullptr, true);
    if (app->frameWindow) plat::InvalidateRect(app->frameWindow, nullptr, true);
}

// Goes back in a fixed order: the display mode first, then the full screen marks, the screen size,
// the header flags with the window style, and the placement. It does nothing during a fade or when
// not in full screen.
void LeaveFullScreen() {
    ShellValues& shell = Shell();
    ApplicationRecord* app = TopApplication();
    plat::WindowHandle main = MainWindow();
    if (!app || !main || InFade(app) || !IsFullScreen()) return;
    const bool module = DisplayModule();
    if (module && LibraryContext()) Bank_FreeTable(LibraryContext(), kConvertedSurfaceTable);
    auto frameRecord = [app] { return app->frameWindowRecord; }; // read afresh, as above
    // Read before the hold and scaling bits are added, as this is the value put back near the end.
    const uint16_t frameFlags = frameRecord() ? frameRecord()->flags : 0;
    if (frameRecord()) frameRecord()->flags |= kHoldDrawing;
    if ((shell.savedFlags2 & kFlags2NoMinimiseBox) && frameRecord()) {
        // Only flag word 2 is restored below, so this bit outlasts full screen, and
        // ComputeFrameFit then takes one of its stretched branches unless the application is MDI.
        app->header.flags1 |= kFlags1Stretched;
        frameRecord()->flags |= kRecordFlagScaled | kHoldDrawing;
    }
    if (cSurfaceHandle* surface = shell.fullScreenSurface) {
        // Mirrors the choice of target on entry: with a module the frame's own screen restores the
        // mode for the frame window. Otherwise the shell's surface does it for the main window,
        // and the frame's screen then copies the resulting state.
        if (module && frameRecord() && frameRecord()->screen) {
            frameRecord()->screen->RestoreDisplayMode(app->frameWindow);
        } else {
            surface->RestoreDisplayMode(main);
            if (frameRecord() && frameRecord()->screen) frameRecord()->screen->CopyDisplayState(surface);
        }
        FreeSurfaceHandle(surface);
        shell.fullScreenSurface = nullptr;
    }
    Services().fullScreen = 0;
    app->fullScreen = 0;
    shell.foundDepth = -1;
    UpdateScreenSize();
    if (module && shell.hadMenuByte) ShowMenuBar();
    app->header.flags2 = shell.savedFlags2;
    ApplyMainWindowStyle();
    CentreMainWindow();
    // Follows the centring so that the saved position and show state win over it.
    plat::SetWindowPlacement(main, shell.savedPlacement);
    if (frameRecord()) frameRecord()->flags = frameFlags & ~kHoldDrawing;
    if (app->frameWindow && !plat::IsWindowVisible(app->frameWindow)) plat::ShowWindow(app->frameWindow, plat::show::Show);
    if (module && frameRecord() && frameRecord()->screen) Window_SetLogicalScreen(frameRecord(), frameRecord()->screen);
    if (frameRecord()) Window_ResetScreenDevice(frameRecord());
    plat::InvalidateRect(main, nullptr, true);
    if (app->frameWindow) plat::InvalidateRect(app->frameWindow, nullptr, true);
    // Has the main window realise its palette again now that the display mode has changed.
    plat::SendMessage(main, plat::msg::QueryNewPalette, 0, 0);
    if (app->menu) plat::CheckMenuItem(app->menu, kCommandFullScreen, plat::mf::Unchecked);
}

} // namespace quillrun

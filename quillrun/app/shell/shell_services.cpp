/*
 * Fills the function table that WindowShell() returns with the shell's window, menu and
 * full-screen functions, so code holding the table can call them through pointers. Two entries,
 * accelerator translation and separator trimming, go through local wrappers that pass their
 * arguments straight on.
 */
#include "quillrun/app/shell/shell.h"

namespace quillrun {

namespace {

bool TranslateAccelerator(plat::WindowTag* window, bool alt, uint32_t key, const void* table) {
    return TranslateMenuAccelerator(window, alt, key, table);
}

void TrimSeparators(plat::MenuTag* menu) { TrimTrailingSeparators(menu); }

} // namespace

void InstallShellServices() {
    ShellServices& s = WindowShell();
    s.CreateMainWindow = &CreateMainWindow;
    s.CreateFrameWindow = &CreateFrameWindow;
    s.LoadApplicationMenu = &LoadApplicationMenu;
    s.FreeApplicationMenu = &FreeApplicationMenu;
    s.ResetApplicationMenu = &ResetApplicationMenu;
    s.TrimTrailingSeparators = &TrimSeparators;
    s.EnterFullScreen = &EnterFullScreen;
    s.LeaveFullScreen = &LeaveFullScreen;
    s.TranslateMenuAccelerator = &TranslateAccelerator;
    s.ShowPlayerWindows = &ShowPlayerWindows;
    s.FitPlayerWindows = &FitPlayerWindows;
    s.ShowFrameWindow = &ShowFrameWindow;
}

} // namespace quillrun

// The window shell's routines that the floors below it call (the application
// reader opens the windows and builds the menu, the run resets the menu and
// translates accelerators). The shell installs them (InstallShellServices);
// an empty entry does nothing and answers 0.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

struct ShellServices {
    // 0 or an error id.
    int (*CreateMainWindow)();
    // 0 or an error id.
    int (*CreateFrameWindow)(ApplicationRecord* app, WindowContext* owner, uint32_t style, uint32_t exStyle);
    void (*LoadApplicationMenu)(ApplicationRecord* app);
    void (*FreeApplicationMenu)(ApplicationRecord* app);
    void (*ResetApplicationMenu)(ApplicationRecord* app);
    void (*TrimTrailingSeparators)(plat::MenuTag* menu);
    void (*EnterFullScreen)(int32_t takeDepth);
    void (*LeaveFullScreen)();
    // True when the application's accelerator table handled the key.
    bool (*TranslateMenuAccelerator)(plat::WindowTag* window, bool alt, uint32_t key, const void* table);
    // At a frame's start: the main and frame windows shown as the
    // application's window flags say, the frame window fitted.
    void (*ShowPlayerWindows)(ApplicationRecord* app);
    // With a maximised frame: the windows fitted to the frame and redrawn.
    void (*FitPlayerWindows)(ApplicationRecord* app);
    // At the end of a frame's start: the frame window sized and shown (a
    // sub-application's to its object's size), the palette asked for.
    void (*ShowFrameWindow)(ApplicationRecord* app);
};

ShellServices& WindowShell();

// Whether the top-level application is in full screen.
inline bool IsFullScreen() { return Services().fullScreen != 0; }

} // namespace quillrun

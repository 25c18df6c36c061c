// The program's dialog templates (the runtime dialogs) and the ids of their
// items. They are registered with the program's strings (PlayerModule()) and
// loaded through the program's resource functions, which a translator may
// replace.
#pragma once

#include <cstdint>

#include "platform/base/modules.h"

namespace quillrun {

enum : uint32_t {
    kDialogPause = 700,           // also the help launcher
    kDialogKeyboardSetup = 701,
    kDialogWait = 702,            // never run by the player
    kDialogPassword = 703,
    kDialogPlayerControls = 704,
    kDialogAbout = 705,
};

// Items.
enum : int {
    kItemKeyButtonFirst = 101,    // 101 to 108: Up, Down, Left, Right, Button 1 to 4
    kItemKeyNameFirst = 110,      // 110 to 117: the key names
    kItemPressKey = 120,          // hidden until a key is awaited
    kItemPasswordField = 101,
    kItemControlsGroup = 701,
    kItemControlsGrid = 121,
    kItemAboutIcon = 101,
    kItemAboutName = 102,
    kItemAboutLine = 104,
    kItemAboutText = 105,
    kIconApplication = 100,       // the icon the About box shows
};

// The player's strings used by the dialogs.
enum : uint32_t {
    kStringJoystickMissing = 22,
    kStringKeypadKey = 101,       // "%d (Num. keypad)"
    kStringFirstKeyName = 102,    // 102 to 121
};

void RegisterPlayerDialogs(plat::ModuleHandle player);

} // namespace quillrun

/*
 * Describes the runtime dialogs as constant tables and hands them all to the platform layer in one
 * call. Each row of kDialogs gives a box's id, font, size and title and points at that box's own
 * item array. The arrays and the table have static storage, so those pointers stay valid for the
 * whole run. Item ids have to agree with the enums in the header, by which other code finds the
 * items.
 */
#include "quillrun/app/base/player_dialogs.h"

#include <iterator>

#include "platform/base/resources.h"
#include "platform/window/window_constants.h"

namespace quillrun {

namespace {

using plat::DialogItemKind;
constexpr DialogItemKind kButton = DialogItemKind::Button, kDefault = DialogItemKind::DefaultButton,
                         kLabel = DialogItemKind::Label;
constexpr uint32_t kCentre = plat::itemstyle::StaticCentre;

// Places are in dialog units.
constexpr plat::DialogItemTemplate kPauseItems[] = {
    {1, kDefault, u"Continue", 51, 4, 50, 14, true},
};

// A key's name label has the id of its button plus 9 (101 Up pairs with 110, 108 Button 4 with
// 117) and sits 2 units lower, so text and button line up. Keep both id runs unbroken when adding
// or moving rows.
constexpr plat::DialogItemTemplate kKeyboardItems[] = {
    {101, kButton, u"Up", 7, 7, 42, 11, true},
    {102, kButton, u"Down", 7, 20, 42, 11, true},
    {103, kButton, u"Left", 7, 33, 42, 11, true},
    {104, kButton, u"Right", 7, 46, 42, 11, true},
    {105, kButton, u"Button 1", 107, 7, 42, 11, true},
    {106, kButton, u"Button 2", 107, 20, 42, 11, true},
    {107, kButton, u"Button 3", 107, 33, 42, 11, true},
    {108, kButton, u"Button 4", 107, 46, 42, 11, true},
    {110, kLabel, u"...", 53, 9, 50, 8, true},
    {111, kLabel, u"...", 53, 22, 50, 8, true},
    {112, kLabel, u"...", 53, 35, 50, 8, true},
    {113, kLabel, u"...", 53, 48, 50, 8, true},
    {114, kLabel, u"...", 153, 9, 50, 8, true},
    {115, kLabel, u"...", 153, 22, 50, 8, true},
    {116, kLabel, u"...", 153, 35, 50, 8, true},
    {117, kLabel, u"...", 153, 48, 50, 8, true},
    // The prompt's line, shown while a key is awaited, and the buttons under it
    // at the box's margin.
    {120, kLabel, u"Press a key ... (or ESC to cancel)", 7, 61, 193, 8, false, kCentre},
    {1, kDefault, u"OK", 45, 74, 50, 14, true},
    {2, kButton, u"Cancel", 112, 74, 50, 14, true},
};

// The label fills the box between margins of 7 units: 7 + 112 = 119, and the box is 126 wide.
constexpr plat::DialogItemTemplate kWaitItems[] = {
    {101, kLabel, u"...", 7, 5, 112, 8, true},
};

// Ids need to be unique only within one box: 101 is the edit field here and a button or label
// elsewhere.
constexpr plat::DialogItemTemplate kPasswordItems[] = {
    {101, DialogItemKind::Edit, nullptr, 7, 7, 123, 12, true, plat::itemstyle::EditPassword},
    {1, kDefault, u"OK", 20, 27, 45, 14, true},
    {2, kButton, u"Cancel", 72, 27, 45, 14, true},
};

// The placeholder 121 reserves the area under the headings and beside the row labels. Four columns
// of 20 units make its width of 80, and five rows 11 units apart fit its height of 56. The
// captions share the id -1, so an id cannot tell them apart.
constexpr plat::DialogItemTemplate kControlsItems[] = {
    {701, DialogItemKind::GroupBox, u"Default Controls", 4, 3, 127, 81, true},
    {-1, kLabel, u"1", 46, 13, 20, 8, true, kCentre},
    {-1, kLabel, u"2", 66, 13, 20, 8, true, kCentre},
    {-1, kLabel, u"3", 86, 13, 20, 8, true, kCentre},
    {-1, kLabel, u"4", 106, 13, 20, 8, true, kCentre},
    {-1, kLabel, u"Joystick 1", 9, 24, 36, 8, true},
    {-1, kLabel, u"Joystick 2", 9, 35, 36, 8, true},
    {-1, kLabel, u"Joystick 3", 9, 46, 36, 8, true},
    {-1, kLabel, u"Joystick 4", 9, 57, 36, 8, true},
    {-1, kLabel, u"Keyboard", 9, 68, 36, 8, true},
    {121, DialogItemKind::Placeholder, nullptr, 46, 22, 80, 56, true},
    {1, kDefault, u"OK", 18, 89, 45, 14, true},
    {2, kButton, u"Cancel", 72, 89, 45, 14, true},
};

constexpr plat::DialogItemTemplate kAboutItems[] = {
    {101, DialogItemKind::Icon, nullptr, 7, 7, 21, 20, true},
    {102, kLabel, u"", 36, 9, 201, 10, true},
    {104, kLabel, u"", 36, 24, 201, 20, true},
    {105, kLabel, u"", 36, 47, 201, 36, true},
    {1, kDefault, u"OK", 97, 90, 50, 14, true},
};

// std::size keeps the item counts right when a row is added, but the box sizes are plain numbers
// to be adjusted by hand. The keyboard box, for one, is 95 high: buttons at 74, 14 high, and a
// margin of 7.
constexpr plat::DialogTemplate kDialogs[] = {
    {kDialogPause, u"Helv", 8, 152, 22, kPauseItems, std::size(kPauseItems), u"Application paused"},
    {kDialogKeyboardSetup, u"Helv", 8, 207, 95, kKeyboardItems, std::size(kKeyboardItems), u"Keyboard setup"},
    {kDialogWait, u"Helv", 8, 126, 18, kWaitItems, std::size(kWaitItems), nullptr},
    {kDialogPassword, u"Helv", 8, 137, 47, kPasswordItems, std::size(kPasswordItems), u"Enter password"},
    {kDialogPlayerControls, u"Tahoma", 8, 135, 108, kControlsItems, std::size(kControlsItems), u"Player controls"},
    {kDialogAbout, u"Helv", 8, 244, 111, kAboutItems, std::size(kAboutItems), u"About"},
};

} // namespace

// Must run before a dialog is loaded from this module by its id.
void RegisterPlayerDialogs(plat::ModuleHandle player) { plat::AddDialogTable(player, kDialogs, std::size(kDialogs)); }

} // namespace quillrun

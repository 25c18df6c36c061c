// The player's own dialogs, opened from its menu while the application is
// paused: the pause box, the help launcher, the frame password, the player
// controls with the keyboard setup, and the About box. Each runs modally
// over its owner (the main window) from the program's templates 700 to 705.
#pragma once

#include <cstdint>
#include <string>

#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/window.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Runs one of the program's dialogs modally over the owner, the screen size
// updated first; answers the dialog's result (-1: it could not be made).
intptr_t RunPlayerDialog(uint32_t id, plat::WindowHandle owner, plat::DialogProc proc, intptr_t param);
// The application's name as the dialogs show it.
std::u16string ApplicationNameText(const ApplicationRecord* app);

// What every dialog procedure does on msg::InitDialog: SetChildFonts, the
// application's reading order, and the parameter kept as the box's user data.
void PrepareDialog(plat::WindowHandle dialog, intptr_t param);
// The dialog's controls get a normal-weight copy of its font (made once).
void SetChildFonts(plat::WindowHandle dialog);
// The About box's bold copy of the dialog font (made once).
plat::FontHandle BoldDialogFont(plat::WindowHandle dialog);
// Frees the two fonts (at shutdown).
void FreeDialogFonts();

// Pause (700): any command ends it with 1.
intptr_t PauseDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Help (700): after 100 ms (timer 5) the application's help file, relocated,
// is opened once; a command ends it with 1.
intptr_t HelpPauseDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
void ShowPauseDialog(plat::WindowHandle owner);
void ShowHelpPauseDialog(plat::WindowHandle owner);

// The frame a password opens: the first frame (by index, the current one
// excepted) whose password equals the text typed, ignoring case; -1 when
// none, on Cancel or for an empty text.
int32_t AskFramePassword(plat::WindowHandle owner);
// Password (703), lParam: the 11-character buffer. The field takes at most 9
// characters; OK copies them into the buffer and ends with 1, Cancel with 2.
intptr_t PasswordDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Player controls (704) on a copy of the block; OK (1) writes the copy back.
void ShowPlayerControlsDialog(plat::WindowHandle owner, PlayerControls* controls);
intptr_t PlayerControlsDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The grid area (item 121) in 4 columns (players) by 5 rows (joysticks 1 to
// 4, keyboard); each player's control marked with an X. A null device context
// draws into the dialog itself.
void DrawControlsGrid(plat::WindowHandle dialog, plat::DC* dc, const PlayerControls* controls);
// The cell of the grid at a point of the dialog: false outside the area.
bool ControlsGridCell(plat::WindowHandle dialog, plat::Point at, int32_t* player, int32_t* row);

// Keyboard setup (701) on a copy of one player's eight keys; OK (1) writes it
// back. Answers the dialog's result.
intptr_t ShowKeyboardSetupDialog(plat::WindowHandle owner, uint16_t keys[8]);
intptr_t KeyboardSetupDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Texts 110 to 117: the names of the eight keys.
void RefreshKeyNames(plat::WindowHandle dialog, const uint16_t keys[8]);
// Whether the keyboard setup refuses a key (Escape among them).
bool IsRefusedKey(uint32_t key);

// About (705): the application's icon (without one, the texts take its
// place), its name in bold, the strings of chunks 0x223B and 0x223A, centred
// over the main window.
intptr_t AboutDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
void ShowAboutDialog(plat::WindowHandle owner);

// The name of a key into a buffer of `capacity` characters (at most that,
// terminated); "" for a key that gives no character. Answers the length.
int32_t GetKeyDisplayName(char16_t* buffer, int32_t capacity, uint32_t key);

} // namespace quillrun

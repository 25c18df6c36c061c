// The system object's routines that reach outside the frame (type -1): the
// application's menu, the menu bar, menu commands and close requests, dropped
// files, the clipboard, running other programs and embedded files.
//
// The menu is the current application's, else its top-most parent's; without
// any, the menu actions do nothing, an item reads unchecked and enabled (a
// command the menu does not hold reads the same).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// Fills the system type's cells of the routines below.
void InstallSystemShell();

// Conditions.
bool CndMenuCommand(EventItem condition, ObjectRecord* trigger);          // -14 trigger
bool CndMenuCommandPolled(EventItem condition, ObjectRecord* trigger);    // -14 polled
bool CndFilesDropped(EventItem condition, ObjectRecord* trigger);         // -15 trigger
bool CndFilesDroppedPolled(EventItem condition, ObjectRecord* trigger);   // -15 polled
bool CndMenuItemChecked(EventItem condition, ObjectRecord* trigger);      // -17
bool CndMenuItemEnabled(EventItem condition, ObjectRecord* trigger);      // -18
bool CndMenuBarVisible(EventItem condition, ObjectRecord* trigger);       // -19
bool CndCloseRequested(EventItem condition, ObjectRecord* trigger);       // -21 trigger
bool CndCloseRequestedPolled(EventItem condition, ObjectRecord* trigger); // -21 polled
bool CndClipboardHasText(EventItem condition, ObjectRecord* trigger);     // -22
// Actions.
void ActRunProgram(EventItem action);          // 2
void ActEnableMenuItem(EventItem action);      // 8
void ActDisableMenuItem(EventItem action);     // 9
void ActCheckMenuItem(EventItem action);       // 10
void ActUncheckMenuItem(EventItem action);     // 11
void ActShowMenuBar(EventItem action);         // 12
void ActHideMenuBar(EventItem action);         // 13
void ActPostMenuCommand(EventItem action);     // 18
void ActSetClipboardText(EventItem action);    // 20
void ActClearClipboard(EventItem action);      // 21
void ActRunProgramEx(EventItem action);        // 22
void ActExtractEmbeddedFile(EventItem action); // 25
void ActReleaseEmbeddedFile(EventItem action); // 26

// The menu the system routines work on (see above), or null.
plat::MenuHandle SystemMenu();

// Program flags.
enum : uint16_t {
    kProgramWait = 0x1,          // the run pauses until the program ends
    kProgramHideWindows = 0x2,   // with kProgramWait: the run's windows are hidden meanwhile
};

// Runs a program: an executable file is started with its parameters split
// into arguments (blanks separate them, a double-quoted one runs to its
// closing quote; no shell reads them); any other file goes to the desktop's
// opener. Waiting, the run is paused and the window messages pumped while the
// program runs, its end looked for every 200 ms. Answers 0, or 1 when the
// file does not exist or cannot be started (then nothing else happens).
int32_t ExecuteProgram(const char16_t* file, const char16_t* parameters, uint16_t flags);
// The arguments ExecuteProgram hands an executable after its own path.
std::vector<std::string> ProgramArguments(std::u16string_view parameters);
// Run-header service 230: ExecuteProgram of a RunProgramRequest.
intptr_t RunProgramCallback(intptr_t ignored, intptr_t ignored2, const void* request);

} // namespace quillrun

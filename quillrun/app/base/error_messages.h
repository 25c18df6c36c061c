// Errors of start-up and loading: every routine answers 0 for success or an
// error id. A positive id is the id of one of the program's strings, which the
// message box shows; ids of the file pack (100 to 104), 0 and negative ids
// (already reported, or silent) are never shown.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/modules.h"
#include "platform/window/window.h"

namespace quillrun {

enum ErrorId : int32_t {
    kErrorNone = 0,
    kErrorWindowInit = 2,
    kErrorApplicationInit = 3,
    kErrorOpeningFile = 4,      // the box shows the failing file's name first
    kErrorNoMemory = 8,
    kErrorFile = 9,
    kErrorModuleMissing = 13,   // "%s": the module's name
    kErrorNoTempSpace = 14,
    kErrorLibraryRefused = 15,  // no text
    kErrorIncompatible = 19,
    kErrorNotApplication = 20,
    kErrorModuleLoad = 21,      // "%s": the module's name
    kErrorJoystick = 22,
    kErrorCannotInitialize = 23,
};

// The program's string that tells that there is no sound device.
inline constexpr uint32_t kStringNoSoundDevice = 24;

// The text buffer of a box, and the longest string taken from the table.
inline constexpr int kErrorTextCapacity = 1024;
inline constexpr int kErrorStringCapacity = 256;

// The program's handle, under which its strings are registered (once, at the
// first call).
plat::ModuleHandle PlayerModule();
// Registers the program's string table and dialog templates under the module
// (PlayerModule() does it once for its own).
void RegisterPlayerResources(plat::ModuleHandle module);

// The text of an error as the user is shown it: for id 4 the failing file's
// name and " : " first; the file codes 0x40000001, 0x40000002 and 0x40000005
// as 9; then the id's string. Empty for ids that are never shown.
std::u16string ErrorMessageText(int32_t errorId);
// The same for a string that names a file (13, 21): the name stands where
// the string has "%s".
std::u16string NamedErrorMessageText(int32_t errorId, const char16_t* name);

// Shows the error's text in a message box owned by the window (null before
// the main window exists), no caption of its own, the information icon, and
// notes it as the last error reported (Startup().reportedError). Callers call
// it only while the error boxes are on; it shows nothing for ids that are
// never shown.
void ShowErrorMessage(plat::WindowHandle owner, int32_t errorId);
// The same for a string that names a file.
void ShowNamedErrorMessage(plat::WindowHandle owner, int32_t errorId, const char16_t* name);
// An error of start-up, loading or a frame's start: noted as the last error
// reported, and shown in a box when `box` (the error boxes are on). Start-up
// writes the noted text on the error stream when the start fails.
void ReportErrorMessage(plat::WindowHandle owner, int32_t errorId, bool box);
// Whether an id is one the user is shown.
bool IsShownError(int32_t errorId);
// The line that tells that there is no sound device, in the program's words
// (translated as its other strings are), and its writing to the error output:
// the sound device's notice while the player runs.
std::u16string NoSoundDeviceLine();
void TellNoSoundDevice();
// Remembers the file whose opening failed, for error 4.
void SetFailedFileName(const char16_t* name);

} // namespace quillrun

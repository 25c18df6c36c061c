/*
 * Turns error ids into the text a user reads, notes that text in Startup() and shows it in a
 * message box when asked. ReportErrorMessage filters the id, ErrorMessageText builds the text from
 * the string table, and Report stores and shows it; strings that hold a name go through
 * NamedErrorMessageText instead. The loads take their handle from PlayerModule, whose first call
 * registers the table. The failing file's name must be set before error 4 is reported, as it is
 * read while the text is built.
 */
#include "quillrun/app/base/error_messages.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/base/resources.h"
#include "platform/base/utf.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/base/errors.h"
#include "quillrun/app/base/player_dialogs.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/translation/import_hooking.h"

namespace quillrun {

namespace {

// The program's string table.
constexpr plat::StringResource kStrings[] = {
    {2, u"Window initialization error."},
    {3, u"Application initialization error."},
    {4, u"Error while opening file."},
    {8, u"Not enough memory!"},
    {9, u"File error!"},
    {13, u"Cannot find %s!"},
    {14, u"There is not enough available space in the temporary drive. Free some disk space and try again."},
    {19, u"This application has been built with an incompatible version of Quillwork or Playsmith."},
    {20, u"This is not an application file!"},
    {21, u"Cannot load %s. This object might need an external program or library not yet installed."},
    {22, u"Joystick not connected or driver not installed."},
    {23, u"Cannot initialize Application."},
    {24, u"No sound device: playing without sound."},
    // Key names of the keyboard setup.
    {101, u"%d (Num. keypad)"},
    {102, u"Backspace"},
    {103, u"Tab"},
    {104, u"Clear"},
    {105, u"Enter"},
    {106, u"Shift"},
    {107, u"Control"},
    {108, u"Space bar"},
    {109, u"Page Up"},
    {110, u"Page Down"},
    {111, u"End"},
    {112, u"Home"},
    {113, u"Left Arrow"},
    {114, u"Up Arrow"},
    {115, u"Right Arrow"},
    {116, u"Down Arrow"},
    {117, u"Select"},
    {118, u"Execute"},
    {119, u"Ins"},
    {120, u"Del"},
    {121, u"Escape"},
    // Position files.
    {130, u"An error has occured while reading the file."},
    {131, u"This file is not a QLW application position file."},
    {132, u"This file was not saved by this application."},
    {133, u"This file was saved with an incompatible version of QLW runtime."},
    {134, u"This file was saved by a incompatible version of the application."},
    {135, u"The current frame is not the same as the saved one."},
    {140, u"An error has occured while writing the file."},
};

// The library's file codes for a failed read or open are shown as a file error.
int32_t ShownId(int32_t errorId) {
    if (errorId == static_cast<int32_t>(QERR_READ) || errorId == static_cast<int32_t>(QERR_END_OF_FILE) ||
        errorId == static_cast<int32_t>(QERR_OPEN))
        return kErrorFile;
    return errorId;
}

} // namespace

void RegisterPlayerResources(plat::ModuleHandle module) {
    plat::AddStringTable(module, kStrings, std::size(kStrings));
    RegisterPlayerDialogs(module);
}

plat::ModuleHandle PlayerModule() {
    // The initialiser runs once and finds the module by the address of kStrings, which lies in it.
    // It hands self on because calling PlayerModule() from inside its own initialiser is undefined
    // in C++.
    static const plat::ModuleHandle module = [] {
        plat::ModuleHandle self = plat::ModuleContaining(kStrings);
        RegisterPlayerResources(self);
        return self;
    }();
    return module;
}

bool IsShownError(int32_t errorId) {
    // Both ends are shut out: 99 and 105 pass, 100 and 104 do not. A raw file code such as
    // 0x40000001 is positive and passes too, so ErrorMessageText maps it to 9 before asking.
    return errorId > 0 && !(errorId >= 100 && errorId <= 104);
}

std::u16string ErrorMessageText(int32_t errorId) {
    errorId = ShownId(errorId);
    if (!IsShownError(errorId)) return {};
    std::u16string text;
    // At most 1024 - 256 - 1 = 767 characters stay ahead of the string, cut from the front so that
    // the end of the path and the separator survive. A name of 800 makes 803 with the separator
    // and loses its first 36.
    if (errorId == kErrorOpeningFile) {
        text = Startup().failedFileName;
        text += u" : ";
        // The string always fits after the name.
        if (text.size() > kErrorTextCapacity - kErrorStringCapacity - 1)
            text.erase(0, text.size() - (kErrorTextCapacity - kErrorStringCapacity - 1));
    }
    // Zero-filled, so a load that writes nothing appends an empty string.
    char16_t string[kErrorStringCapacity] = {};
    PlayerImports().LoadStringW(PlayerModule(), static_cast<uint32_t>(errorId), string, kErrorStringCapacity);
    text += string;
    return text;
}

std::u16string NamedErrorMessageText(int32_t errorId, const char16_t* name) {
    if (!IsShownError(errorId)) return {};
    char16_t string[kErrorStringCapacity] = {};
    PlayerImports().LoadStringW(PlayerModule(), static_cast<uint32_t>(errorId), string, kErrorStringCapacity);
    std::u16string text = string;
    // Only the first "%s" is replaced, by plain insertion, so percent signs in the name have no
    // effect. A null name counts as empty.
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, name ? name : u"");
    return text;
}

namespace {

// Notes a text as the last error reported and shows it when asked.
void Report(plat::WindowHandle owner, const std::u16string& text, bool box) {
    // Stored before the box opens and whatever `box` says, so the text is kept even when nothing
    // is displayed.
    Startup().reportedError = text;
    if (box) plat::ShowMessageBox(owner, text.c_str(), nullptr, plat::mb::IconInformation);
}

} // namespace

void ShowErrorMessage(plat::WindowHandle owner, int32_t errorId) { ReportErrorMessage(owner, errorId, true); }

void ShowNamedErrorMessage(plat::WindowHandle owner, int32_t errorId, const char16_t* name) {
    if (IsShownError(errorId)) Report(owner, NamedErrorMessageText(errorId, name), true);
}

void ReportErrorMessage(plat::WindowHandle owner, int32_t errorId, bool box) {
    // Tests the mapped id but passes the raw one, which ErrorMessageText maps again. An id that is
    // not shown leaves the previously noted text in place.
    if (IsShownError(ShownId(errorId))) Report(owner, ErrorMessageText(errorId), box);
}

std::u16string NoSoundDeviceLine() {
    char16_t string[kErrorStringCapacity] = {};
    PlayerImports().LoadStringW(PlayerModule(), kStringNoSoundDevice, string, kErrorStringCapacity);
    return string;
}

void TellNoSoundDevice() {
    const std::string line = plat::Utf16ToUtf8(NoSoundDeviceLine()) + "\n";
    std::fputs(line.c_str(), stderr);
}

// With a null name, error 4 starts with the bare separator.
void SetFailedFileName(const char16_t* name) { Startup().failedFileName = name ? name : u""; }

} // namespace quillrun

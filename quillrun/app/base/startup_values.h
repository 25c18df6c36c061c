// The process-wide values that start-up sets and shutdown clears, beside the
// ones the runtime services record holds.
#pragma once

#include <cstdint>
#include <string>

struct AppContext;

namespace quillrun {

struct RuntimeServices;
// The record Services() answers, for readers that want it in line.
extern RuntimeServices runtimeServicesRecord;

// The names of the window properties of subclassed control windows.
inline constexpr const char16_t* kPropertyAtomNames[4] = {u"krdp", u"kprc", u"kspc", u"knum"};

struct StartupValues {
    // The system's version word (major version in the high byte, minor in the
    // low byte) and whether the system is at least the release whose window
    // layout the main window follows.
    uint16_t osVersion = 0;
    bool osXpOrLater = false;
    // The folder whose translation files were registered; while it is set,
    // the translation entries made at start-up are removed at shutdown.
    std::u16string translationMarker;
    bool programTranslated = false;
    bool libraryTranslated = false;
    // The entry that asks the system to theme only the windows' frames; no
    // theming library exists here, so it stays null and is never called.
    void (*setThemeAppProperties)(uint32_t flags) = nullptr;
    // The four property atoms (0: not held).
    uint16_t atoms[4] = {};
    // Set while the main window is being destroyed; its handler reads it.
    bool mainWindowClosing = false;
    // The file whose opening failed, shown before the text of error 4.
    std::u16string failedFileName;
    // The text of the last error reported (shown in a box, or noted with the
    // error boxes off): start-up writes it on the error stream when the start
    // or the run fails.
    std::u16string reportedError;
};

StartupValues& Startup();

} // namespace quillrun

// The program's whole life: start-up in thirteen steps, the run of the
// application, and the shutdown that takes down everything start-up made, on
// every road.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillrun {

// Runs the player with the arguments the program was started with. The
// program file is the running program's unless a path is given. Answers the
// exit status: 0 after a run that ended as asked (also by a quit request
// during the start), 1 when the start or the run failed ("quillrun: " and the
// reason are then on the error stream, whether or not a box showed it).
int PlayerMain(int argc, const char* const* argv, std::u16string_view programPath = {});

// The system's quit requests (SIGINT, SIGTERM, SIGHUP, less one the program
// was started with ignored) become the exit command: they are blocked in the
// calling thread, which must be the only one yet, so that only the watcher
// thread takes them. Writes past the file-size limit fail like a full disk,
// so that the failure's road removes what was unpacked.
void WatchSystemQuitRequests();

// A routine that start-up calls, when set, right before it extracts the extra
// files: the window shell is installed by then and no application is open.
// Tests adjust the shell's routines there.
using StartupHook = void (*)();
StartupHook& BeforeExtraFilesHook();

// The system's version flags; the screen size and the services' routines.
int32_t InitOsVersionFlags();
// Notes the error as the last one reported (its text goes on the error stream
// when the start fails) and shows it when the error boxes are on and the id
// is one that is shown.
void ReportError(int32_t errorId);

// The shutdown steps after the application is closed, and the main window's
// part of them.
void ShutdownCleanup();
void DestroyMainWindow();
// No input method is switched off here: the system has none to switch.
void DisableIme();

} // namespace quillrun

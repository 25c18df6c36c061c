// Quit requests of the system (SIGINT, SIGTERM, and SIGHUP when the terminal
// closes), less those the program was started with ignored. The program blocks them in
// every thread at its start (before any other thread exists) and has a
// watcher thread take them: the handler runs on that thread, once per
// request, and typically posts a message to the program's window.
//
// The message that carries a quit request can be made known: the modal loops
// (the menu loop, dialog boxes) end when they take it, cancelled, and post it
// again for the loop outside, as they do with msg::Quit.
#pragma once

#include <signal.h>

#include <cstdint>

#include "platform/window/window_queue.h"

namespace plat {

// The signals that ask a program to stop: SIGINT, SIGTERM and SIGHUP, less
// each one the program was started with ignored (nohup, a shell's background
// job): that one stays ignored, never blocked (the system keeps a blocked
// signal pending even when it is ignored). Read at the first call, which comes
// before the program blocks or ignores any of them itself.
sigset_t QuitSignals();

// Blocks the quit signals in the calling thread and in the threads it makes
// from now on.
void BlockQuitSignals();
// Makes writes beyond the file-size limit (RLIMIT_FSIZE) fail with EFBIG, as
// a full disk does, in place of ending the process with SIGXFSZ.
void IgnoreFileSizeLimitSignal();
// Makes writes to a pipe or a connection whose other end is gone (a display
// server that died, an error stream into a closed pipe) fail with EPIPE, in
// place of ending the process with SIGPIPE before it cleans up.
void IgnoreBrokenPipeSignal();
// Starts the watcher (once; later calls only change the handler).
void WatchQuitRequests(void (*handler)());
// A request that waits longer than `graceMs` for a target (no window takes
// requests yet and the start has not taken it: the start is stuck in a call
// that does not return, such as a display that never answers) has the
// watcher run `end`, which ends the process and must not return (it runs on
// the watcher thread while the stuck thread still runs). Null: requests wait
// for ever.
void EndUntakenQuitRequests(void (*end)(), uint32_t graceMs);

// The posted message (number and wParam) that is a quit request; message 0
// makes none.
void SetQuitRequestMessage(uint32_t message, uintptr_t wParam);
bool IsQuitRequest(const Message& m);

// The window that quit requests are posted to (null: none, and requests wait
// for the next). A request that came before the window is posted when it is
// set.
void SetQuitRequestTarget(WindowHandle window);
// Posts the quit-request message to the target window, or keeps the request
// for the target to come. Any thread; the hand-over with
// SetQuitRequestTarget loses no request, whichever thread comes first.
void PostQuitRequest();
// Whether a request waits for a target (none has taken it yet); start-up
// reads it between its steps, before any window takes requests.
bool QuitRequestWaiting();
// Takes the waiting request down: true when there was one.
bool TakeQuitRequest();
// Tests: a routine that PostQuitRequest calls between taking the request
// down and reading the target (null: none).
void SetQuitHandOverProbe(void (*probe)());

} // namespace plat

// Quit requests of the system (SIGINT, SIGTERM). The program blocks them in
// every thread at its start (before any other thread exists) and has a
// watcher thread take them: the handler runs on that thread, once per
// request, and typically posts a message to the program's window.
#pragma once

namespace plat {

// Blocks SIGINT and SIGTERM in the calling thread and in the threads it makes
// from now on.
void BlockQuitSignals();
// Starts the watcher (once; later calls only change the handler).
void WatchQuitRequests(void (*handler)());

} // namespace plat

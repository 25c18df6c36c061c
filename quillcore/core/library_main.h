// The library's load and unload: the composition root that starts every area
// and installs the services the areas give the ones below them.
//
// The shared library calls LibraryMain when it is loaded and unloaded
// (library_load.cpp); programs that link the library's code directly (the
// tests) call it themselves.
#pragma once

enum LibraryNotification : int {
    LIBRARY_PROCESS_DETACH = 0,
    LIBRARY_PROCESS_ATTACH = 1,
    LIBRARY_THREAD_ATTACH = 2,
    LIBRARY_THREAD_DETACH = 3,
};

// Load and unload of the library, per notification; answers 1.
int LibraryMain(int reason);

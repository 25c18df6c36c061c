// The surface library's start and end, counted per thread: the first start
// of a thread computes the processor features and starts its palettes; the
// first start in the process registers the built-in surface prototypes.
#pragma once

// Counts a start of the calling thread; the thread's first start computes the
// processor features and starts its palettes; the first start in the process
// registers the built-in surface prototypes.
void InitSurfaceLibrary();
// Counts one start of the calling thread down; at its last, the thread's
// palettes end, and at the last thread the built-in prototypes are released.
void FreeThreadData();
// Forgets every thread's starts (the library's unload): the built-in
// prototypes are released when a thread never ended its start.
void LibraryThreads_EndLoad();

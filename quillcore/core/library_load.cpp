// Load and unload notifications of the shared library. This file defines
// nothing that other code refers to, so programs that link the library's code
// statically (the tests) leave it out and call LibraryMain themselves.
#include "quillcore/core/library_main.h"

namespace {

__attribute__((constructor)) void LibraryLoaded() { LibraryMain(LIBRARY_PROCESS_ATTACH); }

__attribute__((destructor)) void LibraryUnloaded() { LibraryMain(LIBRARY_PROCESS_DETACH); }

} // namespace

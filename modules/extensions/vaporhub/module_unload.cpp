// The module's unloading: its state goes with it (the kit, its tables and
// its registrations).
//
// Only an unloading from a process that goes on gives anything back. When
// the process ends with the module still loaded, the static state of the
// other files (the platform's registries, the client library's) may already
// be gone by the time this module's statics go: nothing is given back then,
// and the process's end takes it all.
#include "modules/extensions/vaporhub/module_state.h"

namespace {

// Set by the module's own finaliser. When the module is unloaded from a
// process that goes on, its finalisers run before its static objects go;
// when the process ends, they run after every file's static objects have
// gone, so the flag is still clear when those go.
bool unloadingFromALiveProcess = false;

[[gnu::destructor]] void MarkUnloading() { unloadingFromALiveProcess = true; }

struct Unloading {
    ~Unloading() {
        if (!unloadingFromALiveProcess) return;
        vaporhub::UnloadModuleState();
        vaporhub::FreeModuleState();
    }
} unloading;

} // namespace

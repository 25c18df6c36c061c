// The module's unloading: its state goes with it (the kit, its tables and
// its registrations).
#include "modules/extensions/vaporhub/module_state.h"

namespace {

struct Unloading {
    ~Unloading() {
        vaporhub::UnloadModuleState();
        vaporhub::FreeModuleState();
    }
} unloading;

} // namespace

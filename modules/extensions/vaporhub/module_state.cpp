#include "modules/extensions/vaporhub/module_state.h"

#include "modules/extensions/vaporhub/bridge.h"
#include "modules/extensions/vaporhub/description.h"
#include "modules/extensions/vaporhub/platform_access.h"
#include "modules/extensions/vaporhub/sessions.h"

namespace vaporhub {

namespace {

ModuleState* state = nullptr; // constant-initialised: no order of construction to mind

} // namespace

ModuleState& Module() {
    if (!state) {
        state = new ModuleState;
        if (auto containing = Platform().moduleContaining) state->instance = containing(kDescriptionBytes);
    }
    return *state;
}

void FreeModuleState() {
    delete state;
    state = nullptr;
}

void UnloadModuleState() {
    // What the module's objects released last (a content record held by an
    // object destroyed after its last tick) goes with the module.
    PurgePendingReleases();
    TakeBackWarningHook();
    ModuleState& m = Module();
    if (m.resourcesRegistered) {
        // Only the module's own type and table go: a program that links the
        // module's code keeps its other resources under the same handle.
        const PlatformOperations& p = Platform();
        if (p.registerRawResourceTable) p.registerRawResourceTable(m.instance, kDescriptionResourceType, nullptr, 0);
        if (p.unregisterImportTable) p.unregisterImportTable(m.instance, &ModuleImports());
    }
    FreeNamedValues();
    const plat::ModuleHandle instance = m.instance;
    m = ModuleState{};
    m.instance = instance;
}

} // namespace vaporhub

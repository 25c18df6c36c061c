// The state of the loaded module: one set per loaded module, the kit among it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/settings.h"
#include "modules/extensions/vaporhub/startup.h"
#include "modules/extensions/vaporhub/user_data.h"
#include "platform/base/modules.h"

namespace vaporhub {

struct NamedValue;
class ApiInterfaceRefCount;

struct ModuleState {
    plat::ModuleHandle instance = nullptr;    // the module's own handle
    bool runtimeMode = false;                 // the host is the runtime (both editor markers 0)
    int32_t loadedObjectCount = 0;            // definitions loaded and not yet unloaded
    std::u16string descriptionLanguage = u"EN";
    bool descriptionFromFile = false;
    std::unique_ptr<ExtensionKit> kit;        // built with the first description parsed
    // GetDependencies' list, built once: the names, and pointers to them
    // ended by a null.
    std::vector<std::u16string> dependencyNames;
    std::vector<const char16_t*> dependencies;
    // The resources and import table registered under the module's handle.
    bool resourcesRegistered = false;
    std::vector<NamedValue*> namedValueLists; // the lists the module made
    SettingsHolder settings;                  // read once, by Initialize in the runtime
    SteamState steam;                         // the client's start-up and connection
    AccountState account;                     // overlay and controllers
    UserDataState userData;                   // the aggregated statistics' history caches
    // The PendingReleaseList. It lives here rather than in a static of its
    // own, which unloading would destroy before the unloading purges it.
    std::vector<ApiInterfaceRefCount*> pendingReleases;
};

// Made at first use and kept while the module is loaded; unloading the
// module empties it, and unloading its file frees it.
ModuleState& Module();

// What unloading the module does: the kit and every table go, the named
// values and the dependency list with them; the state starts afresh.
void UnloadModuleState();
// The state itself, freed when the module's file is unloaded from a process
// that goes on (a later Module() makes it anew).
void FreeModuleState();

} // namespace vaporhub

// A module record without a library, for applications that list no modules:
// its module-level routines note their calls among the placeholders' calls
// ("CallStartApp", "CallEndApp", "CallStartFrame", "CallEndFrame"), so that
// tests see when the run calls the modules.
#pragma once

#include <cstdlib>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/run_globals.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/shell_services.h"

namespace quilltest {

inline void GiveRecordingModule(quillrun::ApplicationRecord* app) {
    using namespace quillrun;
    if (!app || app->extensionModules) return;
    app->extensionModules = std::calloc(1, sizeof(ExtensionModuleRecord));
    app->extensionTypes = std::calloc(1, sizeof(ExtensionTypeRecord));
    app->extensionCount = 1;
    ExtensionModuleRecord& m = ExtensionModules(app)[0];
    m.StartApp = [](RuntimeServices*, ApplicationRecord*) -> intptr_t {
        RecordSeamCall("CallStartApp");
        return 0;
    };
    m.EndApp = [](RuntimeServices*, ApplicationRecord*) -> intptr_t {
        RecordSeamCall("CallEndApp");
        return 0;
    };
    m.StartFrame = [](RuntimeServices*, ApplicationRecord*, intptr_t) -> intptr_t {
        RecordSeamCall("CallStartFrame");
        return 0;
    };
    m.EndFrame = [](RuntimeServices*, ApplicationRecord*, intptr_t) -> intptr_t {
        RecordSeamCall("CallEndFrame");
        return 0;
    };
}

// For the start-up's own run: the module is given to the application being
// opened, when the reader loads its menu. Start-up installs the shell before
// it extracts the extra files, so the shell's menu load is wrapped then
// (installed as start-up's BeforeExtraFilesHook).
inline void GiveRecordingModuleAtRunStart() {
    static void (*shellLoadMenu)(quillrun::ApplicationRecord*) = nullptr;
    shellLoadMenu = quillrun::WindowShell().LoadApplicationMenu;
    quillrun::WindowShell().LoadApplicationMenu = [](quillrun::ApplicationRecord* app) {
        GiveRecordingModule(app);
        if (shellLoadMenu) shellLoadMenu(app);
    };
}

} // namespace quilltest

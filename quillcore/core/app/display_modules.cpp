/*
 * Loads the optional display modules and hands their surface prototypes to the service table.
 * LoadDisplayModule binds a module on first demand, asks it for a prototype of each module surface
 * type and installs those it gets. The two records keep the handle, the entry points and the
 * failure mark between calls; the prototypes themselves are kept behind the services.
 */
#include "quillcore/core/app/display_modules.h"

#include <string>

#include "quillcore/core/app/library_info.h"
#include "quillcore/core/base/edge.h"

const char* const kDisplayModuleFiles[2] = {"quilld3d8.so", "quilld3d9.so"};

namespace {

DisplayModuleRecord displayModules[2] = {};
DisplayModuleLoader moduleLoader = nullptr;

cSurfaceImplementation* ModulePrototype(int which, int type) {
    LibraryServices& services = GetLibraryServices();
    return services.getModulePrototype ? services.getModulePrototype(which, type) : nullptr;
}

void BindDisplayModule(int which) {
    DisplayModuleRecord& record = displayModules[which];
    record.module = Guarded(plat::ModuleHandle{}, [&] {
        std::string path = GetLibraryPath();
        // With the library at /opt/app/lib.so, module 1 is looked for at /opt/app/quilld3d9.so.
        path = path.substr(0, path.rfind('/') + 1) + kDisplayModuleFiles[which];
        return moduleLoader ? moduleLoader(path.c_str()) : plat::LoadModule(path.c_str());
    });
    if (!record.module) {
        record.failed = 1;
        return;
    }
    record.SEInitialize = reinterpret_cast<int (*)()>(plat::GetModuleSymbol(record.module, "SEInitialize"));
    record.SEFree = reinterpret_cast<void (*)()>(plat::GetModuleSymbol(record.module, "SEFree"));
    record.SEGetSIPrototype =
        reinterpret_cast<cSurfaceImplementation* (*)(int)>(plat::GetModuleSymbol(record.module, "SEGetSIPrototype"));
    // SEInitialize runs last, and only when all three entry points were found. On a refusal the
    // module is freed while the record still has its handle; clearing the record then leaves no
    // pointer into the unloaded module.
    if (!record.SEInitialize || !record.SEFree || !record.SEGetSIPrototype || record.SEInitialize() == 0) {
        plat::FreeModule(record.module);
        record = {};
        record.failed = 1;
    }
}

} // namespace

int LoadDisplayModule(int which) {
    if (which != DISPLAY_MODULE_OLDER && which != DISPLAY_MODULE_NEWER) return 0;
    if (ModulePrototype(which, SURFACE_TYPE_SCREEN)) return 1;
    DisplayModuleRecord& record = displayModules[which];
    if (record.failed) return 0;
    // A module that is already bound is not initialised again; its prototypes are just installed
    // anew.
    if (!record.module) BindDisplayModule(which);
    if (record.module) {
        LibraryServices& services = GetLibraryServices();
        for (int type = SURFACE_TYPE_FIRST_MODULE; type <= SURFACE_TYPE_LAST; ++type) {
            cSurfaceImplementation* prototype = record.SEGetSIPrototype(type);
            if (prototype && services.setModulePrototype) services.setModulePrototype(which, type, prototype);
        }
    }
    // Asks the services again, so a missing service entry or a null type-4 prototype gives 0
    // although the module stays loaded.
    return ModulePrototype(which, SURFACE_TYPE_SCREEN) ? 1 : 0;
}

DisplayModuleRecord* GetDisplayModuleRecord(int which) {
    return which == DISPLAY_MODULE_OLDER || which == DISPLAY_MODULE_NEWER ? &displayModules[which] : nullptr;
}

void UnloadDisplayModule(int which) {
    DisplayModuleRecord* record = GetDisplayModuleRecord(which);
    // A failed load leaves no module, so the call ends here and the failure mark survives.
    if (!record || !record->module) return;
    plat::FreeModule(record->module);
    int32_t failed = record->failed;
    *record = {};
    record->failed = failed;
}

int DisplayModulePrototypeDepth(int which, int type) {
    LibraryServices& services = GetLibraryServices();
    cSurfaceImplementation* prototype = ModulePrototype(which, type);
    return prototype && services.surfaceDepth ? services.surfaceDepth(prototype) : 0;
}

// Clearing the failure marks lets a later LoadDisplayModule try again; moduleLoader keeps its
// value.
void DisplayModules_Reset() {
    for (int which = 0; which < 2; ++which) {
        if (displayModules[which].module) plat::FreeModule(displayModules[which].module);
        displayModules[which] = {};
    }
}

void SetDisplayModuleLoader(DisplayModuleLoader loader) { moduleLoader = loader; }

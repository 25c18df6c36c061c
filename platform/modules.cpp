/*
 * Loads shared libraries and looks up their symbols through the dynamic loader, keeping the last
 * load error separately for each thread.
 */
#include "platform/modules.h"

#include <dlfcn.h>

#include "platform/utf.h"

namespace plat {

namespace {
thread_local const char* lastError = "";
}

ModuleHandle LoadModule(const char* path) {
    if (!path || !*path) return nullptr;
    std::string native = NativePath(path);
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        // Only a failed dlopen writes this; a later success leaves the old text standing.
        lastError = err ? err : "";
    }
    return handle;
}

ModuleHandle LoadModule(const char16_t* path) {
    if (!path || !*path) return nullptr;
    return LoadModule(NativePath(path).c_str());
}

void* GetModuleSymbol(ModuleHandle module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

bool FreeModule(ModuleHandle module) { return module && dlclose(module) == 0; }

const char* LastModuleError() { return lastError; }

} // namespace plat

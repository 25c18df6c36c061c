#include "platform/base/modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/utf.h"

namespace plat {

namespace {
thread_local const char* lastError = "";
}

ModuleHandle LoadModule(const char* path) {
    if (!path || !*path) return nullptr;
    std::string native = NativePath(path);
    void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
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

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    if (!path.empty() && path[0] == '/') return path;
    // The program itself may be reported by the name it was started with.
    char buffer[PATH_MAX];
    if (!path.empty() && realpath(path.c_str(), buffer)) return buffer;
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return path;
    buffer[n] = 0;
    return buffer;
}

} // namespace plat

#include "platform/base/modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/utf.h"

namespace plat {

namespace {
thread_local const char* lastError = "";

// A path already in the OS's form: converted once, so that a '\' of a
// system name in it stays a character.
ModuleHandle LoadNativeModule(const std::string& native) {
    void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        lastError = err ? err : "";
    }
    return handle;
}
} // namespace

ModuleHandle LoadModule(const char* path) {
    if (!path || !*path) return nullptr;
    return LoadNativeModule(NativePath(path));
}

ModuleHandle LoadModule(const char16_t* path) {
    if (!path || !*path) return nullptr;
    return LoadNativeModule(NativePath(path));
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
    std::string program = ProgramFilePath();
    return program.empty() ? path : program;
}

std::string ProgramFilePath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = 0;
    return buffer;
}

} // namespace plat

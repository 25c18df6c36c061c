#include "platform/base/resources.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>
#include <unordered_map>

namespace plat {

namespace {

struct ModuleResources {
    std::unordered_map<uint32_t, const char16_t*> strings;
    std::unordered_map<uint32_t, BitmapResource> bitmaps;
    std::unordered_map<uint32_t, const DialogTemplate*> dialogs;
    ResourceFunctions functions;
};

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::map<ModuleHandle, ModuleResources>& Modules() {
    static std::map<ModuleHandle, ModuleResources> modules;
    return modules;
}

int LoadCompiledString(ModuleHandle module, uint32_t id, char16_t* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    const char16_t* text = nullptr;
    {
        std::lock_guard guard(Lock());
        auto found = Modules().find(module);
        if (found != Modules().end()) {
            auto string = found->second.strings.find(id);
            if (string != found->second.strings.end()) text = string->second;
        }
    }
    int length = 0;
    if (text)
        while (length < capacity - 1 && text[length]) {
            buffer[length] = text[length];
            ++length;
        }
    buffer[length] = 0;
    return length;
}

const DialogTemplate* LoadCompiledDialog(ModuleHandle module, uint32_t id) {
    std::lock_guard guard(Lock());
    auto found = Modules().find(module);
    if (found == Modules().end()) return nullptr;
    auto dialog = found->second.dialogs.find(id);
    return dialog == found->second.dialogs.end() ? nullptr : dialog->second;
}

ResourceFunctions Complete(ResourceFunctions functions) {
    if (!functions.loadString) functions.loadString = LoadCompiledString;
    if (!functions.loadDialog) functions.loadDialog = LoadCompiledDialog;
    return functions;
}

} // namespace

ResourceFunctions CompiledResourceFunctions() { return Complete({}); }

bool RegisterStringTable(ModuleHandle module, const StringResource* strings, size_t count) {
    if (!module) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    entry.strings.clear();
    for (size_t i = 0; strings && i < count; ++i)
        if (strings[i].text) entry.strings[strings[i].id] = strings[i].text;
    return true;
}

bool RegisterBitmapTable(ModuleHandle module, const BitmapResource* bitmaps, size_t count) {
    if (!module) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    entry.bitmaps.clear();
    for (size_t i = 0; bitmaps && i < count; ++i)
        if (bitmaps[i].data) entry.bitmaps[bitmaps[i].id] = bitmaps[i];
    return true;
}

bool RegisterDialogTable(ModuleHandle module, const DialogTemplate* dialogs, size_t count) {
    if (!module) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    entry.dialogs.clear();
    for (size_t i = 0; dialogs && i < count; ++i) entry.dialogs[dialogs[i].id] = &dialogs[i];
    return true;
}

const DialogTemplate* LoadDialogTemplate(ModuleHandle module, uint32_t id) {
    return GetResourceFunctions(module).loadDialog(module, id);
}

bool FindBitmapResource(ModuleHandle module, uint32_t id, const uint8_t** data, size_t* size) {
    std::lock_guard guard(Lock());
    auto found = Modules().find(module);
    if (found == Modules().end()) return false;
    auto bitmap = found->second.bitmaps.find(id);
    if (bitmap == found->second.bitmaps.end()) return false;
    if (data) *data = bitmap->second.data;
    if (size) *size = bitmap->second.size;
    return true;
}

void UnregisterResources(ModuleHandle module) {
    std::lock_guard guard(Lock());
    Modules().erase(module);
}

ResourceFunctions GetResourceFunctions(ModuleHandle module) {
    std::lock_guard guard(Lock());
    auto found = Modules().find(module);
    return found == Modules().end() ? CompiledResourceFunctions() : Complete(found->second.functions);
}

ResourceFunctions SetResourceFunctions(ModuleHandle module, const ResourceFunctions& functions) {
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    ResourceFunctions previous = Complete(entry.functions);
    entry.functions = Complete(functions);
    return previous;
}

int LoadString(ModuleHandle module, uint32_t id, char16_t* buffer, int capacity) {
    return GetResourceFunctions(module).loadString(module, id, buffer, capacity);
}

ModuleHandle ModuleContaining(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
    // The loader's handle of a module is its link map.
    return map;
}

} // namespace plat

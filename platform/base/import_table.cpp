/*
 * Builds tables of replaceable function pointers and keeps a process-wide map from module handles
 * to them. The constructor ties each thunk to its entry, so a function written through a
 * descriptor's thunk is what the table's own calls reach next. Registration stores bare pointers
 * and takes no ownership: a table must be unregistered before it is destroyed. The last error is
 * separate, one value per thread.
 */
#include "platform/base/import_table.h"

#include <algorithm>
#include <map>
#include <new>

#include "platform/base/threads.h"

namespace plat {

namespace {

thread_local uint32_t lastError = 0;

// Guards the map and its lists, not the entries inside the tables.
Lock registryLock;

// Never destroyed: a translator that ends at exit still finds the tables.
std::map<ModuleHandle, std::vector<ImportTable*>>& Registry() {
    static auto* registry = new std::map<ModuleHandle, std::vector<ImportTable*>>;
    return *registry;
}

} // namespace

void SetLastError(uint32_t error) { lastError = error; }

uint32_t GetLastError() { return lastError; }

const char* const kResourceImportNames[kResourceImportCount] = {
    "FindResourceA", "FindResourceW", "LoadResource",     "SizeofResource",  "LockResource",
    "LoadMenuA",     "LoadMenuW",     "LoadStringA",      "LoadStringW",     "DialogBoxParamA",
    "DialogBoxParamW", "CreateDialogParamA", "CreateDialogParamW",
};

ImportTable::ImportTable(const ResourceFunctionSet& start) {
    for (int i = 0; i < kResourceImportCount; ++i) {
        entries[i] = start.functions[i];
        thunks[i] = {kResourceImportNames[i], static_cast<uint16_t>(i), &entries[i]};
    }
    // Both groups are slices of the one thunk array: 5 thunks from index 0, then 13 - 5 = 8 from
    // index 5. They point into this object, so it must stay where it was built.
    groups[0] = {kKernelImports, &thunks[0], static_cast<size_t>(kFirstUserImport)};
    groups[1] = {kUserImports, &thunks[kFirstUserImport], static_cast<size_t>(kResourceImportCount - kFirstUserImport)};
    descriptors = groups;
    descriptorCount = 2;
}

bool RegisterImportTable(ModuleHandle module, ImportTable* table) {
    if (!module || !table) return false;
    LockGuard guard(registryLock);
    try {
        auto& tables = Registry()[module];
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void UnregisterImportTable(ModuleHandle module, ImportTable* table) {
    LockGuard guard(registryLock);
    auto found = Registry().find(module);
    if (found == Registry().end()) return;
    auto& tables = found->second;
    if (table) tables.erase(std::remove(tables.begin(), tables.end(), table), tables.end());
    // A module leaves the map with its last table, so that ModuleImportDescriptors then answers
    // false for it.
    if (!table || tables.empty()) Registry().erase(found);
}

bool ModuleImportDescriptors(ModuleHandle module, std::vector<ImportDescriptor*>* descriptors) {
    LockGuard guard(registryLock);
    auto found = Registry().find(module);
    if (found == Registry().end()) return false;
    // A null list only asks whether the module is registered. Otherwise the old contents are
    // replaced by pointers into the live tables, usable only while those exist; two tables of two
    // groups each give four.
    if (descriptors) {
        descriptors->clear();
        for (ImportTable* table : found->second)
            for (size_t i = 0; i < table->descriptorCount; ++i) descriptors->push_back(&table->descriptors[i]);
    }
    return true;
}

} // namespace plat

// Each module's import table of resource functions, and the thread's last
// error.
//
// A module (the program, the runtime library, a module of ours that loads
// resources) owns one ImportTable and reaches its resources only through it:
// thirteen functions in a fixed order, grouped as they are imported, indexes
// 0-4 under "Kernel32.dll" and 5-12 under "User32.dll", each entry starting
// at the platform's own function (resource_imports.h of the window layer
// gives them). The module registers its table under its handle when it
// starts; whoever finds the table by the handle (the translator) can walk its
// groups and put functions of its own into the entries, keeping the ones it
// replaced. A group lists its entries by name; an entry without a name is
// imported by ordinal. The table is writable memory: nothing is protected.
//
// A module may have several tables under one handle: a program that links the
// library's code has the program's table and the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/modules.h"
#include "platform/base/resources.h"

namespace plat {

struct WindowTag;
using WindowHandle = WindowTag*;
struct MenuTag;
using MenuHandle = MenuTag*;
using DialogProc = intptr_t (*)(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The thread's last error: set by the functions that say so, 0 for success.
constexpr uint32_t kErrorInvalidParameter = 87;
void SetLastError(uint32_t error);
uint32_t GetLastError();

// The resource functions of a table, in their order.
enum ResourceImport : int {
    kImportFindResourceA, kImportFindResourceW, kImportLoadResource, kImportSizeofResource, kImportLockResource,
    kImportLoadMenuA, kImportLoadMenuW, kImportLoadStringA, kImportLoadStringW, kImportDialogBoxParamA,
    kImportDialogBoxParamW, kImportCreateDialogParamA, kImportCreateDialogParamW, kResourceImportCount
};
// The first entry of the "User32.dll" group.
constexpr int kFirstUserImport = kImportLoadMenuA;

// Any function, as an entry holds it; called only through its own type.
using ImportedFunction = void (*)();

// The names of the entries (as the groups list them) and their groups.
extern const char* const kResourceImportNames[kResourceImportCount];
inline constexpr char kKernelImports[] = "Kernel32.dll";
inline constexpr char kUserImports[] = "User32.dll";

// The types of the functions.
using FindResourceAFunction = ResourceHandle (*)(ModuleHandle module, const char* name, const char* type);
using FindResourceWFunction = ResourceHandle (*)(ModuleHandle module, const char16_t* name, const char16_t* type);
using LoadResourceFunction = LoadedResource (*)(ModuleHandle module, ResourceHandle resource);
using SizeofResourceFunction = uint32_t (*)(ModuleHandle module, ResourceHandle resource);
using LockResourceFunction = const uint8_t* (*)(LoadedResource loaded);
using LoadMenuAFunction = MenuHandle (*)(ModuleHandle module, const char* name);
using LoadMenuWFunction = MenuHandle (*)(ModuleHandle module, const char16_t* name);
using LoadStringAFunction = int (*)(ModuleHandle module, uint32_t id, char* buffer, int capacity);
using LoadStringWFunction = int (*)(ModuleHandle module, uint32_t id, char16_t* buffer, int capacity);
using DialogBoxParamAFunction = intptr_t (*)(ModuleHandle module, const char* name, WindowHandle owner,
                                             DialogProc proc, intptr_t param);
using DialogBoxParamWFunction = intptr_t (*)(ModuleHandle module, const char16_t* name, WindowHandle owner,
                                             DialogProc proc, intptr_t param);
using CreateDialogParamAFunction = WindowHandle (*)(ModuleHandle module, const char* name, WindowHandle owner,
                                                    DialogProc proc, intptr_t param);
using CreateDialogParamWFunction = WindowHandle (*)(ModuleHandle module, const char16_t* name, WindowHandle owner,
                                                    DialogProc proc, intptr_t param);

// The thirteen functions a table starts with.
struct ResourceFunctionSet {
    ImportedFunction functions[kResourceImportCount] = {};
};

// One imported function: its name (null: imported by ordinal) and the entry
// that holds it.
struct ImportThunk {
    const char* name;
    uint16_t hint;
    ImportedFunction* entry;
};

// The functions imported from one group.
struct ImportDescriptor {
    const char* name; // "Kernel32.dll", "User32.dll"
    ImportThunk* thunks;
    size_t count;
};

class ImportTable {
public:
    // Every entry at the function of the set, all imported by name.
    explicit ImportTable(const ResourceFunctionSet& start);
    ImportTable(const ImportTable&) = delete;
    ImportTable& operator=(const ImportTable&) = delete;

    ResourceHandle FindResourceA(ModuleHandle module, const char* name, const char* type) const {
        return Call<FindResourceAFunction>(kImportFindResourceA)(module, name, type);
    }
    ResourceHandle FindResourceW(ModuleHandle module, const char16_t* name, const char16_t* type) const {
        return Call<FindResourceWFunction>(kImportFindResourceW)(module, name, type);
    }
    LoadedResource LoadResource(ModuleHandle module, ResourceHandle resource) const {
        return Call<LoadResourceFunction>(kImportLoadResource)(module, resource);
    }
    uint32_t SizeofResource(ModuleHandle module, ResourceHandle resource) const {
        return Call<SizeofResourceFunction>(kImportSizeofResource)(module, resource);
    }
    const uint8_t* LockResource(LoadedResource loaded) const {
        return Call<LockResourceFunction>(kImportLockResource)(loaded);
    }
    MenuHandle LoadMenuA(ModuleHandle module, const char* name) const {
        return Call<LoadMenuAFunction>(kImportLoadMenuA)(module, name);
    }
    MenuHandle LoadMenuW(ModuleHandle module, const char16_t* name) const {
        return Call<LoadMenuWFunction>(kImportLoadMenuW)(module, name);
    }
    int LoadStringA(ModuleHandle module, uint32_t id, char* buffer, int capacity) const {
        return Call<LoadStringAFunction>(kImportLoadStringA)(module, id, buffer, capacity);
    }
    int LoadStringW(ModuleHandle module, uint32_t id, char16_t* buffer, int capacity) const {
        return Call<LoadStringWFunction>(kImportLoadStringW)(module, id, buffer, capacity);
    }
    intptr_t DialogBoxParamA(ModuleHandle module, const char* name, WindowHandle owner, DialogProc proc,
                             intptr_t param) const {
        return Call<DialogBoxParamAFunction>(kImportDialogBoxParamA)(module, name, owner, proc, param);
    }
    intptr_t DialogBoxParamW(ModuleHandle module, const char16_t* name, WindowHandle owner, DialogProc proc,
                             intptr_t param) const {
        return Call<DialogBoxParamWFunction>(kImportDialogBoxParamW)(module, name, owner, proc, param);
    }
    WindowHandle CreateDialogParamA(ModuleHandle module, const char* name, WindowHandle owner, DialogProc proc,
                                    intptr_t param) const {
        return Call<CreateDialogParamAFunction>(kImportCreateDialogParamA)(module, name, owner, proc, param);
    }
    WindowHandle CreateDialogParamW(ModuleHandle module, const char16_t* name, WindowHandle owner, DialogProc proc,
                                    intptr_t param) const {
        return Call<CreateDialogParamWFunction>(kImportCreateDialogParamW)(module, name, owner, proc, param);
    }

    // The entries, in the order of ResourceImport: what the calls above reach.
    ImportedFunction entries[kResourceImportCount];
    // The two groups, over thunks naming every entry. A test may point the
    // descriptors at groups of its own (entries left out, or by ordinal).
    ImportThunk thunks[kResourceImportCount];
    ImportDescriptor groups[2];
    ImportDescriptor* descriptors;
    size_t descriptorCount;

private:
    template <typename Function>
    Function Call(int index) const {
        return reinterpret_cast<Function>(entries[index]);
    }
};

// Registers a table under its module's handle (a table registered already is
// kept once); false for a null module or table.
bool RegisterImportTable(ModuleHandle module, ImportTable* table);
// Forgets the table (a null table: every table of the module).
void UnregisterImportTable(ModuleHandle module, ImportTable* table);
// The descriptors of every table registered under the module, in the order
// registered; false when the module has none.
bool ModuleImportDescriptors(ModuleHandle module, std::vector<ImportDescriptor*>* descriptors);

} // namespace plat

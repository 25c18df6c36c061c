/*
 * Swaps slot-bound entry points into the import tables of registered modules and answers their
 * resource calls with translated data. HookModuleImports takes one slot's stubs, and
 * PatchImportTable writes them in while the displaced functions go to the entry's savedFunctions.
 * A later call runs from the stub to a hook body, which finds the calling module by slot and does
 * the real work through the saved functions. Find, load and lock form a chain: the first records a
 * resource, the second notes its loaded handle, and the third finds the record by that handle and
 * builds the copy. Without CurrentTranslatorImpl the hooks return null or 0.
 */
#include "quillrun/translation/import_hooking.h"

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/base/dialog_template.h"
#include "platform/base/text.h"
#include "platform/window/resource_imports.h"

namespace quillrun {

using plat::ImportedFunction;
using plat::LoadedResource;
using plat::MenuHandle;
using plat::ModuleHandle;
using plat::ResourceHandle;
using plat::WindowHandle;

// The row order is an index shared with savedFunctions and the stub table. Rows before
// plat::kFirstUserImport are patched in the kernel group and the rest in the user group, so a new
// row must go into its own group's range and keep the three in step.
HookedApiPair HookedApiTable[kHookedApiCount] = {
    {"FindResourceA", nullptr},   {"FindResourceW", nullptr},      {"LoadResource", nullptr},
    {"SizeofResource", nullptr},  {"LockResource", nullptr},       {"LoadMenuA", nullptr},
    {"LoadMenuW", nullptr},       {"LoadStringA", nullptr},        {"LoadStringW", nullptr},
    {"DialogBoxParamA", nullptr}, {"DialogBoxParamW", nullptr},    {"CreateDialogParamA", nullptr},
    {"CreateDialogParamW", nullptr},
};

// Built on the first call, starting out with the platform's own functions, so code that runs
// before any hooking reaches the real resources through it.
plat::ImportTable& PlayerImports() {
    static plat::ImportTable table(plat::PlatformResourceFunctions());
    return table;
}

namespace {

// The calling module's entry: null without a current translator, or when the
// slot holds none.
CModuleResources* Caller(int32_t slot) {
    // The slot was fixed when the stub was made, while the translator can have been replaced or
    // have fewer entries since, so it is checked again on each call.
    CResourceTranslatorImpl* impl = CurrentTranslatorImpl;
    if (!impl || slot < 0 || slot >= impl->entryCount) return nullptr;
    return impl->Entry(slot);
}

// The entry registered for the module; null when none.
CModuleResources* EntryOf(ModuleHandle module) {
    CResourceTranslatorImpl* impl = CurrentTranslatorImpl;
    return impl ? impl->Entry(impl->FindEntry(module)) : nullptr;
}

// The entry's saved function of that index; where the module did not import
// it (null), the platform's own function stands in.
template <typename Function>
Function Saved(const CModuleResources* entry, int index) {
    // The index and Function have to name the same API function. The cast below accepts any
    // pairing, and a wrong one would call through a mismatched signature.
    ImportedFunction f = entry ? entry->savedFunctions[index] : nullptr;
    if (!f) f = plat::PlatformResourceFunctions().functions[index];
    return reinterpret_cast<Function>(f);
}

// Finds a record by the resource handle, skipping empty places in the list. The pointer returned
// still belongs to the entry.
CResourceData* RecordOf(CModuleResources* entry, const void* resource) {
    if (!entry || !resource) return nullptr;
    for (int32_t i = 0; i < entry->resourceCount; ++i)
        if (CResourceData* r = entry->resources[static_cast<size_t>(i)].get(); r && r->resourceHandle == resource)
            return r;
    return nullptr;
}

// Records a menu, dialog or string block found for a registered module, once
// per resource handle.
void Record(ModuleHandle module, ResourceHandle found, const void* name, const void* type) {
    // A type given as text is passed over before the cast below, which would otherwise turn a
    // pointer into a number.
    if (!found || !plat::IsIntResource(type)) return;
    const auto typeId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type));
    if (typeId != kMenuResource && typeId != kDialogResource && typeId != kStringBlockResource) return;
    CModuleResources* entry = EntryOf(module);
    // A program may look up the same resource many times. Keeping the first record also keeps the
    // translated copy that may already hang on it.
    if (!entry || RecordOf(entry, found)) return;
    CResourceData data;
    // A resource found by a text name has no number, so it is recorded under id 0.
    data.id = plat::IsIntResource(name) ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)) : 0;
    data.type = typeId;
    data.resourceHandle = found;
    entry->AddResource(data);
}

// The search runs with the arguments unchanged and its handle goes back as it is. The recording is
// a side effect that lets the later load, lock and size calls recognise the handle.
ResourceHandle HookFindResourceA(int32_t slot, ModuleHandle module, const char* name, const char* type) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return nullptr;
    ResourceHandle found = Saved<plat::FindResourceAFunction>(caller, kFindResourceA)(module, name, type);
    Record(module, found, name, type);
    return found;
}

ResourceHandle HookFindResourceW(int32_t slot, ModuleHandle module, const char16_t* name, const char16_t* type) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return nullptr;
    ResourceHandle found = Saved<plat::FindResourceWFunction>(caller, kFindResourceW)(module, name, type);
    Record(module, found, name, type);
    return found;
}

// Locking receives just the loaded handle, without module or resource, so this is where that
// handle is tied to the record. A failed load leaves the record's earlier handle in place.
LoadedResource HookLoadResource(int32_t slot, ModuleHandle module, ResourceHandle resource) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return nullptr;
    LoadedResource loaded = Saved<plat::LoadResourceFunction>(caller, kLoadResource)(module, resource);
    if (CResourceData* record = RecordOf(EntryOf(module), resource); record && loaded) record->loadedHandle = loaded;
    return loaded;
}

// Hands out the translated bytes in place of the module's own. The pointer leads into a buffer the
// record owns, so it stays good only while the record keeps that copy.
const uint8_t* HookLockResource(int32_t slot, LoadedResource loaded) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return nullptr;
    const uint8_t* data = Saved<plat::LockResourceFunction>(caller, kLockResource)(loaded);
    if (!data) return nullptr;
    CResourceTranslatorImpl* impl = CurrentTranslatorImpl;
    // No module comes with the call, so the records of all entries are searched for the loaded
    // handle. The translator needs no null test here, since Caller has already found an entry
    // through it.
    for (int32_t i = 0; i < impl->entryCount; ++i) {
        CModuleResources* owner = impl->Entry(i);
        if (!owner) continue;
        for (int32_t r = 0; r < owner->resourceCount; ++r) {
            CResourceData* record = owner->resources[static_cast<size_t>(r)].get();
            if (!record || record->loadedHandle != loaded) continue;
            // The copy is built at the first lock and reused by later ones. If building fails, the
            // module's own bytes are returned and the next lock tries again.
            if (!record->translatedCopy) {
                // The size through the caller's SizeofResource, else slot 0's,
                // else the platform's.
                const CModuleResources* sizer = caller->savedFunctions[kSizeofResource] ? caller : impl->Entry(0);
                const auto resource = static_cast<ResourceHandle>(record->resourceHandle);
                // The saved function gives the size of the source bytes. Going through the hook
                // instead could yield the size of a translated copy, which would be the wrong
                // bound for reading the source.
                const uint32_t bytes =
                    Saved<plat::SizeofResourceFunction>(sizer, kSizeofResource)(owner->module, resource);
                if (bytes) record->BuildTranslatedResource(*owner, data, bytes);
            }
            return record->translatedCopy ? record->translatedCopy.get() : data;
        }
    }
    return data;
}

// The size must agree with the bytes HookLockResource hands out, whichever of the two is called
// first. If a 100-byte dialog becomes a 120-byte copy, a program that asks for the size before
// locking is told 120, because the copy is built here.
uint32_t HookSizeofResource(int32_t slot, ModuleHandle module, ResourceHandle resource) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return 0;
    CModuleResources* entry = EntryOf(module);
    CResourceData* record = RecordOf(entry, resource);
    const auto sizeOf = Saved<plat::SizeofResourceFunction>(caller, kSizeofResource);
    if (!record) return sizeOf(module, resource);
    if (record->translatedCopy) return record->translatedSize;
    // Loading and locking go through the saved functions to get the source bytes. The loaded
    // handle is not noted in the record, as the program's own load call will do that.
    const uint8_t* data = Saved<plat::LockResourceFunction>(caller, kLockResource)(
        Saved<plat::LoadResourceFunction>(caller, kLoadResource)(module, resource));
    const uint32_t size = sizeOf(module, resource);
    if (data && size) record->BuildTranslatedResource(*entry, data, size);
    // Without a copy the resource keeps its own size (its data is handed out).
    return record->translatedCopy ? record->translatedSize : size;
}

// A template fetched through the program's own functions: its bytes and size,
// or false.
template <typename Name>
bool FetchTemplate(ModuleHandle module, const Name* name, uint16_t type, const uint8_t** data, uint32_t* size) {
    // With the program's imports hooked, these calls pass through the hooks above: finding records
    // the template, locking builds its copy and the size asked for last is that of the copy. With
    // them unhooked, the same calls give the untranslated template.
    const plat::ImportTable& program = PlayerImports();
    ResourceHandle found;
    if constexpr (std::is_same_v<Name, char>)
        found = program.FindResourceA(module, name, plat::MakeIntResourceA(type));
    else
        found = program.FindResourceW(module, name, plat::MakeIntResourceW(type));
    if (!found) return false;
    *data = program.LockResource(program.LoadResource(module, found));
    *size = program.SizeofResource(module, found);
    // Empty or unlockable data counts as not found, which sends the callers to their saved
    // function.
    return *data && *size;
}

// Builds the menu from the fetched bytes. If the fetch fails, or no menu can be made from the
// bytes, the module's saved function loads it by name, untranslated.
template <typename Name>
MenuHandle LoadMenuHook(int32_t slot, ModuleHandle module, const Name* name) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (FetchTemplate(module, name, plat::resourcetype::Menu, &data, &size))
        if (MenuHandle menu = plat::LoadMenuIndirect(data, size)) return menu;
    // The character type picks the saved function at compile time, so one body serves both the A
    // and W forms.
    if constexpr (std::is_same_v<Name, char>)
        return Saved<plat::LoadMenuAFunction>(caller, kLoadMenuA)(module, name);
    else
        return Saved<plat::LoadMenuWFunction>(caller, kLoadMenuW)(module, name);
}

MenuHandle HookLoadMenuA(int32_t slot, ModuleHandle module, const char* name) {
    return LoadMenuHook(slot, module, name);
}
MenuHandle HookLoadMenuW(int32_t slot, ModuleHandle module, const char16_t* name) {
    return LoadMenuHook(slot, module, name);
}

// A text put in the buffer when it fits with its terminator; the answer is
// the length of what the buffer then holds.
int HookLoadStringA(int32_t slot, ModuleHandle module, uint32_t id, char* buffer, int capacity) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return 0;
    // The saved function fills the caller's buffer first, so every later way out that returns n
    // leaves a valid untranslated string behind.
    const int n = Saved<plat::LoadStringAFunction>(caller, kLoadStringA)(module, id, buffer, capacity);
    // A failed load, a null buffer or no capacity leaves no text in the buffer to translate, so
    // the result is passed on as it came.
    if (n <= 0 || !buffer || capacity <= 0) return n;
    CModuleResources* entry = EntryOf(module);
    if (!entry) return n;
    try {
        std::u16string source;
        // The text arrives in the system code page, but the translation is written in the
        // translator's code page, so the two conversions can use different ones.
        plat::CodePageToWide(std::string_view(buffer, static_cast<size_t>(n)), plat::kCodePageSystem, source);
        const std::u16string translated = entry->Translate(source, static_cast<int32_t>(id), 0);
        std::string bytes;
        plat::WideToCodePage(translated, static_cast<int>(CurrentTranslatorImpl->GetCodePage()), bytes);
        // With a capacity of 10, a translation of 9 bytes fits with its terminator. One of 10
        // bytes does not, and the source text stays whole instead of a translation being cut in
        // the middle of a character.
        if (bytes.size() + 1 > static_cast<size_t>(capacity)) return n;
        bytes.copy(buffer, bytes.size());
        buffer[bytes.size()] = '\0';
        return static_cast<int>(bytes.size());
    } catch (const std::bad_alloc&) {
        // The buffer is written only after the conversions have succeeded, so running out of
        // memory leaves the source string and its length intact.
        return n;
    }
}

// Works as the A form does but without code pages: the buffer is translated directly, and lengths
// and capacity count 16-bit units.
int HookLoadStringW(int32_t slot, ModuleHandle module, uint32_t id, char16_t* buffer, int capacity) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return 0;
    const int n = Saved<plat::LoadStringWFunction>(caller, kLoadStringW)(module, id, buffer, capacity);
    if (n <= 0 || !buffer || capacity <= 0) return n;
    CModuleResources* entry = EntryOf(module);
    if (!entry) return n;
    const std::u16string translated =
        entry->Translate(std::u16string_view(buffer, static_cast<size_t>(n)), static_cast<int32_t>(id), 0);
    // Equal sizes are refused too, since the terminator needs one more unit.
    if (translated.size() >= static_cast<size_t>(capacity)) return n;
    translated.copy(buffer, translated.size());
    buffer[translated.size()] = u'\0';
    return static_cast<int>(translated.size());
}

// The id a box of that name is recorded under: an integer name, or "#123".
template <typename Name>
uint32_t BoxId(const Name* name) {
    if (plat::IsIntResource(name)) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    // A name that is neither a number nor starts with '#' gives 0, the same id Record uses for
    // text names.
    if (name[0] != '#') return 0;
    uint32_t id = 0;
    // Stopping once the id passes 0xFFFF keeps the product within 32 bits. "#123" gives 123,
    // "#12x" stops at the letter and gives 12, and "#70000" reaches 70000 and is answered with 0
    // below.
    for (const Name* c = name + 1; *c >= '0' && *c <= '9' && id <= 0xFFFF; ++c)
        id = id * 10 + static_cast<uint32_t>(*c - '0');
    return id > 0xFFFF ? 0 : id;
}

// Runs the box from the fetched template. Unlike the menu hook, it does not fall back once the
// template has been fetched: the result is final, because a second attempt could show the dialog
// twice.
template <typename Name>
intptr_t DialogBoxHook(int32_t slot, ModuleHandle module, const Name* name, WindowHandle owner, plat::DialogProc proc,
                       intptr_t param) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // A null name goes straight to the saved function, as BoxId would otherwise have to treat it
    // as a name.
    if (name && FetchTemplate(module, name, plat::resourcetype::Dialog, &data, &size))
        return plat::DialogBoxIndirectParam(data, size, owner, proc, param, BoxId(name));
    if constexpr (std::is_same_v<Name, char>)
        return Saved<plat::DialogBoxParamAFunction>(caller, kDialogBoxParamA)(module, name, owner, proc, param);
    else
        return Saved<plat::DialogBoxParamWFunction>(caller, kDialogBoxParamW)(module, name, owner, proc, param);
}

intptr_t HookDialogBoxParamA(int32_t slot, ModuleHandle module, const char* name, WindowHandle owner,
                             plat::DialogProc proc, intptr_t param) {
    return DialogBoxHook(slot, module, name, owner, proc, param);
}
intptr_t HookDialogBoxParamW(int32_t slot, ModuleHandle module, const char16_t* name, WindowHandle owner,
                             plat::DialogProc proc, intptr_t param) {
    return DialogBoxHook(slot, module, name, owner, proc, param);
}

// The modeless counterpart of DialogBoxHook, with the same fetch, the same fallback when there is
// no template and the same id handed over for the box.
template <typename Name>
WindowHandle CreateDialogHook(int32_t slot, ModuleHandle module, const Name* name, WindowHandle owner,
                              plat::DialogProc proc, intptr_t param) {
    CModuleResources* caller = Caller(slot);
    if (!caller) return nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (name && FetchTemplate(module, name, plat::resourcetype::Dialog, &data, &size))
        return plat::CreateDialogIndirectParam(data, size, owner, proc, param, BoxId(name));
    if constexpr (std::is_same_v<Name, char>)
        return Saved<plat::CreateDialogParamAFunction>(caller, kCreateDialogParamA)(module, name, owner, proc, param);
    else
        return Saved<plat::CreateDialogParamWFunction>(caller, kCreateDialogParamW)(module, name, owner, proc, param);
}

WindowHandle HookCreateDialogParamA(int32_t slot, ModuleHandle module, const char* name, WindowHandle owner,
                                    plat::DialogProc proc, intptr_t param) {
    return CreateDialogHook(slot, module, name, owner, proc, param);
}
WindowHandle HookCreateDialogParamW(int32_t slot, ModuleHandle module, const char16_t* name, WindowHandle owner,
                                    plat::DialogProc proc, intptr_t param) {
    return CreateDialogHook(slot, module, name, owner, proc, param);
}

// The entry points: each takes the arguments of the function it stands for
// and calls its hook body with its slot first.
template <auto Hook, int32_t Slot, typename HookType>
struct HookStub;
// An import entry holds a bare function address with no room for context. Making the slot a
// template argument gives each slot its own address, and that is how a hook knows which module is
// calling.
template <auto Hook, int32_t Slot, typename Result, typename... Args>
struct HookStub<Hook, Slot, Result (*)(int32_t, Args...)> {
    static Result Call(Args... args) { return Hook(Slot, args...); }
};

// Expands to one assignment per slot, so row[s] holds the stub that passes s to the hook.
template <auto Hook, size_t... Slots>
void FillRow(ImportedFunction* row, std::index_sequence<Slots...>) {
    ((row[Slots] = reinterpret_cast<ImportedFunction>(
          &HookStub<Hook, static_cast<int32_t>(Slots), decltype(Hook)>::Call)),
     ...);
}

// Rows lie one after another, kHookSlots entries apart. The stub for function index 2 and slot 5
// is at 2 * 60 + 5 = 125.
template <auto Hook>
void Row(std::array<ImportedFunction, kHookedApiCount * kHookSlots>& table, int function) {
    FillRow<Hook>(&table[static_cast<size_t>(function) * kHookSlots], std::make_index_sequence<kHookSlots>{});
}

// The first characters must be identical, and the others are compared with ASCII letters folded to
// upper case: "LOADMENUA" matches "LoadMenuA", while "loadMenuA" does not. A null name matches
// nothing.
bool SameName(const char* a, const char* b) {
    if (!a || !b || *a != *b) return false;
    for (; *a && *b; ++a, ++b) {
        const char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        const char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// Folds ASCII letters from the first character on, as the same library may be spelled in different
// cases in import tables. The final test rejects a name that is just the beginning of the other.
bool SameGroup(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        const char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        const char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

} // namespace

// The table is filled on the first call and kept for the life of the program, so the addresses
// written into import tables stay good.
const ImportedFunction* HookStubTable() {
    static const auto table = [] {
        // Starts out null. A function index without a Row line below would give a null
        // replacement, which PatchImportTable leaves unapplied.
        std::array<ImportedFunction, kHookedApiCount * kHookSlots> t{};
        Row<&HookFindResourceA>(t, kFindResourceA);
        Row<&HookFindResourceW>(t, kFindResourceW);
        Row<&HookLoadResource>(t, kLoadResource);
        Row<&HookSizeofResource>(t, kSizeofResource);
        Row<&HookLockResource>(t, kLockResource);
        Row<&HookLoadMenuA>(t, kLoadMenuA);
        Row<&HookLoadMenuW>(t, kLoadMenuW);
        Row<&HookLoadStringA>(t, kLoadStringA);
        Row<&HookLoadStringW>(t, kLoadStringW);
        Row<&HookDialogBoxParamA>(t, kDialogBoxParamA);
        Row<&HookDialogBoxParamW>(t, kDialogBoxParamW);
        Row<&HookCreateDialogParamA>(t, kCreateDialogParamA);
        Row<&HookCreateDialogParamW>(t, kCreateDialogParamW);
        return t;
    }();
    return table.data();
}

// The vector holds pointers, so the descriptor returned outlives it.
plat::ImportDescriptor* FindImportDescriptor(ModuleHandle module, const char* dllName) {
    std::vector<plat::ImportDescriptor*> descriptors;
    if (!plat::ModuleImportDescriptors(module, &descriptors)) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return nullptr;
    }
    for (plat::ImportDescriptor* d : descriptors)
        if (SameGroup(d->name, dllName)) return d;
    return nullptr;
}

int32_t PatchImportTable(ModuleHandle module, const char* dllName, int32_t pairCount, const HookedApiPair* pairs,
                         ImportedFunction* previous, int32_t* count) {
    if (pairCount <= 0 || !dllName || !pairs) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    // Cleared before the walk so that null afterwards means the module does not import the
    // function by name. Saved reads such a null as a call for the platform's function.
    if (previous)
        for (int32_t i = 0; i < pairCount; ++i) previous[i] = nullptr;
    if (count) *count = 0;
    // This check also sets the last error when the module has no table, so the second listing
    // below runs for a module known to have one.
    if (!FindImportDescriptor(module, dllName)) return 0;
    std::vector<plat::ImportDescriptor*> descriptors;
    plat::ModuleImportDescriptors(module, &descriptors);
    // A module of several tables has a group of the name in each.
    for (plat::ImportDescriptor* d : descriptors) {
        if (!SameGroup(d->name, dllName)) continue;
        for (size_t t = 0; t < d->count; ++t) {
            const plat::ImportThunk& thunk = d->thunks[t];
            if (!thunk.name || !thunk.entry) continue; // imported by ordinal
            for (int32_t p = 0; p < pairCount; ++p) {
                if (!SameName(thunk.name, pairs[p].name)) continue;
                // A pair without a replacement still ends the search for this entry.
                // UnhookModuleImports relies on that when it passes the null saved functions of
                // APIs the module did not import.
                if (pairs[p].replacement) {
                    if (previous) previous[p] = *thunk.entry;
                    *thunk.entry = pairs[p].replacement;
                    if (count) ++*count;
                }
                break;
            }
        }
    }
    // Reaching this point counts as success even if no entry matched; the number of replacements
    // is reported through count.
    plat::SetLastError(0);
    return 1;
}

void HookModuleImports(int32_t slot) {
    CResourceTranslatorImpl* impl = CurrentTranslatorImpl;
    if (!impl || slot < 0 || slot >= kHookSlots) return;
    CModuleResources* entry = impl->Entry(slot);
    // Hooking twice would save the stubs themselves as the module's functions, and a hook would
    // then call itself without end.
    if (!entry || entry->hooked) return;
    const ImportedFunction* stubs = HookStubTable();
    // The replacement column is shared by all slots and holds those of the slot hooked last, so it
    // is rewritten here before the patching that reads it.
    for (int i = 0; i < kHookedApiCount; ++i) HookedApiTable[i].replacement = stubs[i * kHookSlots + slot];
    int32_t count = 0;
    // The two groups are patched separately, each call clearing and filling its own part of
    // savedFunctions. A module that lacks one group can still be hooked in the other.
    PatchImportTable(entry->module, plat::kKernelImports, plat::kFirstUserImport, &HookedApiTable[0],
                     &entry->savedFunctions[0], &count);
    PatchImportTable(entry->module, plat::kUserImports, kHookedApiCount - plat::kFirstUserImport,
                     &HookedApiTable[plat::kFirstUserImport], &entry->savedFunctions[plat::kFirstUserImport], &count);
    // Set whatever the two calls returned, so a module without matching imports is not tried
    // again.
    entry->hooked = 1;
}

void UnhookModuleImports(CModuleResources& entry) {
    if (!entry.hooked) return;
    HookedApiPair pairs[kHookedApiCount];
    // The saved functions become the replacements, so the same patching routine undoes the
    // hooking. The displaced stubs land in replaced and are dropped.
    for (int i = 0; i < kHookedApiCount; ++i) pairs[i] = {HookedApiTable[i].name, entry.savedFunctions[i]};
    ImportedFunction replaced[kHookedApiCount];
    int32_t count = 0;
    PatchImportTable(entry.module, plat::kKernelImports, plat::kFirstUserImport, &pairs[0], replaced, &count);
    PatchImportTable(entry.module, plat::kUserImports, kHookedApiCount - plat::kFirstUserImport,
                     &pairs[plat::kFirstUserImport], &replaced[plat::kFirstUserImport], &count);
    // Cleared after the table has been restored, since the restoring reads them. From here on
    // Saved falls back to the platform's functions.
    for (ImportedFunction& f : entry.savedFunctions) f = nullptr;
    entry.hooked = 0;
}

} // namespace quillrun

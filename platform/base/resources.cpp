/*
 * Keeps each module's registered tables in one map and turns an entry into resource bytes when it
 * is first looked up. A lookup goes through FindLocked, which answers a cached ResourceInfo or has
 * Make fill a new one; the address of that object is the handle the later calls take. Replacing
 * table entries drops the cached objects built from them, so handles and byte pointers taken
 * earlier end there. One non-recursive mutex guards the module map and the loaded handles, so a
 * function holding it must not call another that takes it.
 */
#include "platform/base/resources.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/dialog_template.h"
#include "platform/base/text.h"

namespace plat {

// One found resource: its bytes (made here or the module's own) and, for a
// dialog template, the record read from them.
struct ResourceInfo {
    uint32_t type = 0;
    std::u16string typeName; // upper case; empty for an integer type
    uint32_t id = 0;
    std::u16string name;     // upper case; empty for an integer name
    // Filled for string blocks and dialogs only; for menus and named types it stays empty and data
    // points at the module's own bytes.
    std::vector<uint8_t> made;
    const uint8_t* data = nullptr;
    size_t size = 0;
    char loaded = 0;         // its address is the loaded handle
    std::unique_ptr<OwnedDialogTemplate> dialog;
};

namespace {

struct RawTable {
    std::vector<RawResource> entries;
};

// The tables point into the modules' own data. Found resources sit behind unique_ptr so that their
// addresses, which callers hold as handles, survive growth of the vector and removal of other
// entries.
struct ModuleResources {
    std::unordered_map<uint32_t, const char16_t*> strings;
    std::unordered_map<uint32_t, BitmapResource> bitmaps;
    std::unordered_map<uint32_t, const DialogTemplate*> dialogs;
    std::unordered_map<uint32_t, MenuResource> menus;
    std::map<std::u16string, RawTable> raw; // by upper-case type
    // Found resources, made once.
    std::vector<std::unique_ptr<ResourceInfo>> found;
};

// This and the two maps below are function-local statics, built on first use, so a registration
// made during static initialization finds them ready.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::map<ModuleHandle, ModuleResources>& Modules() {
    static std::map<ModuleHandle, ModuleResources> modules;
    return modules;
}

// The loaded handles in force and their resources.
std::unordered_map<const void*, const ResourceInfo*>& Loaded() {
    static std::unordered_map<const void*, const ResourceInfo*> loaded;
    return loaded;
}

// Forgets what was made of one resource of an integer type.
void ForgetOne(ModuleResources& entry, uint32_t type, uint32_t id) {
    auto& found = entry.found;
    for (auto it = found.begin(); it != found.end();) {
        if ((*it)->type == type && (*it)->typeName.empty() && (*it)->name.empty() && (*it)->id == id) {
            // The key is an address inside the object, so it goes before the object is freed;
            // LockResource then no longer finds the old handle.
            Loaded().erase(&(*it)->loaded);
            it = found.erase(it);
        } else {
            ++it;
        }
    }
}

// Forgets what was made of one integer type.
void Forget(ModuleResources& entry, uint32_t type) {
    auto& found = entry.found;
    for (auto it = found.begin(); it != found.end();) {
        if ((*it)->type == type && (*it)->typeName.empty()) {
            Loaded().erase(&(*it)->loaded);
            it = found.erase(it);
        } else {
            ++it;
        }
    }
}

// Changes only a to z, whatever the locale; other letters must match exactly as given.
std::u16string Upper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

// A name or type: an integer, or an upper-case text. False for a null text.
bool ParseName(const char16_t* name, uint32_t* number, std::u16string* text) {
    text->clear();
    if (IsIntResource(name)) {
        *number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    std::u16string_view view(name);
    // Six characters are '#' and five digits, enough for 65535. "#123" becomes the integer 123,
    // while "#65536" and "#12a" stay texts.
    if (view.size() > 1 && view.size() <= 6 && view[0] == u'#') {
        uint32_t value = 0;
        bool digits = true;
        for (char16_t c : view.substr(1)) {
            if (c < u'0' || c > u'9') digits = false;
            // With at most five digits the value cannot pass 99999. A character that is not a
            // digit spoils it, but digits is false by then and the value is dropped.
            value = value * 10 + static_cast<uint32_t>(c - u'0');
        }
        if (digits && value <= 0xFFFF) {
            *number = value;
            return true;
        }
    }
    *number = 0;
    *text = Upper(view);
    return true;
}

std::u16string Widen(const char* text) {
    std::u16string out;
    // An integer carried in the pointer must not be read as text, so it gives an empty string;
    // FindResourceA passes the integer on instead.
    if (!IsIntResource(text)) CodePageToWide(text, kCodePageSystem, out);
    return out;
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    // Low byte first, the order in which LoadStringW puts units together: 0x1234 is stored as 34
    // 12.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The bytes of the resource, made from the module's tables; false when it
// has none.
bool Make(const ModuleResources& entry, ResourceInfo& info) {
    if (!info.typeName.empty()) {
        auto table = entry.raw.find(info.typeName);
        if (table == entry.raw.end()) return false;
        for (const RawResource& r : table->second.entries) {
            // An entry with a name matches by name alone and its id is ignored. Entries keep the
            // case they were registered in, hence the Upper here; the first match wins.
            const bool match = r.name ? (!info.name.empty() && Upper(r.name) == info.name)
                                      : (info.name.empty() && r.id == info.id);
            if (match) {
                info.data = r.data;
                info.size = r.size;
                return true;
            }
        }
        return false;
    }
    // Menus, dialogs and strings are registered by number, so a text name cannot match one.
    if (!info.name.empty()) return false;
    switch (info.type) {
    case resourcetype::String: {
        // Blocks run from 1 to 4096; the last one holds strings 65520 to 65535.
        if (info.id == 0 || info.id > 0x10000 / 16) return false;
        // Block 3 starts at string (3 - 1) * 16 = 32 and ends at 47.
        const uint32_t first = (info.id - 1) * 16;
        bool any = false;
        for (uint32_t i = 0; i < 16; ++i) {
            auto s = entry.strings.find(first + i);
            std::u16string_view text = s == entry.strings.end() ? u"" : std::u16string_view(s->second);
            // A missing string is still written, as a zero count, because readers reach a string
            // by walking past those before it. Only a block with none of its sixteen fails.
            any = any || s != entry.strings.end();
            // The count is stored in 16 bits, so a longer text is cut to what the count can state.
            if (text.size() > 0xFFFF) text = text.substr(0, 0xFFFF);
            PutU16(info.made, static_cast<uint16_t>(text.size()));
            for (char16_t c : text) PutU16(info.made, c);
        }
        if (!any) return false;
        break;
    }
    case resourcetype::Dialog: {
        auto d = entry.dialogs.find(info.id);
        if (d == entry.dialogs.end()) return false;
        info.made = WriteDialogTemplate(*d->second);
        // An empty result means that no template bytes were made, and the lookup answers that
        // there is no such resource.
        if (info.made.empty()) return false;
        break;
    }
    case resourcetype::Menu: {
        auto m = entry.menus.find(info.id);
        if (m == entry.menus.end()) return false;
        info.data = m->second.data;
        info.size = m->second.size;
        return true;
    }
    default:
        return false;
    }
    // Taken only once made is complete, since growing the vector can move its bytes.
    info.data = info.made.data();
    info.size = info.made.size();
    return true;
}

// The caller must hold the lock. Looking up the same resource twice gives the same handle until
// its table entry is replaced.
ResourceInfo* FindLocked(ModuleHandle module, const char16_t* name, const char16_t* type) {
    if (!module || !name || !type) return nullptr;
    auto found = Modules().find(module);
    if (found == Modules().end()) return nullptr;
    ModuleResources& entry = found->second;
    auto info = std::make_unique<ResourceInfo>();
    ParseName(type, &info->type, &info->typeName);
    ParseName(name, &info->id, &info->name);
    // All four fields are compared: ParseName leaves number 0 beside a text and an empty text
    // beside a number, so the two forms cannot be confused.
    for (auto& known : entry.found)
        if (known->type == info->type && known->typeName == info->typeName && known->id == info->id &&
            known->name == info->name)
            return known.get();
    // A failed lookup is not remembered, so a table added later can still supply the resource.
    if (!Make(entry, *info)) return nullptr;
    entry.found.push_back(std::move(info));
    return entry.found.back().get();
}

// Whether the resource is one of a live module's (any module for null).
bool Known(ModuleHandle module, ResourceHandle resource) {
    for (auto& [handle, entry] : Modules()) {
        if (module && handle != module) continue;
        // Compares addresses only and never reads through the handle, so a handle whose object is
        // already gone can be asked about.
        for (auto& info : entry.found)
            if (info.get() == resource) return true;
    }
    return false;
}

const DialogTemplate* LoadCompiledDialog(ModuleHandle module, uint32_t id) {
    // The cast below keeps 16 bits, so without this test 0x10005 would find dialog 5.
    if (id > 0xFFFF) return nullptr;
    std::lock_guard guard(Lock());
    ResourceInfo* info = FindLocked(module, MakeIntResourceW(static_cast<uint16_t>(id)),
                                    MakeIntResourceW(resourcetype::Dialog));
    if (!info) return nullptr;
    // Parsed at the first request and kept with the resource. The record answered lives inside it
    // and ends when the dialog's entry is replaced or the module is unregistered.
    if (!info->dialog) info->dialog = ReadDialogTemplate(info->data, info->size, id);
    return info->dialog ? &info->dialog->record : nullptr;
}

} // namespace

ResourceHandle FindResourceW(ModuleHandle module, const char16_t* name, const char16_t* type) {
    try {
        std::lock_guard guard(Lock());
        // Making the bytes allocates; running out of memory is answered as not found.
        return FindLocked(module, name, type);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ResourceHandle FindResourceA(ModuleHandle module, const char* name, const char* type) {
    if (!name || !type) return nullptr;
    try {
        std::u16string wideName = Widen(name), wideType = Widen(type);
        // Integers pass through unchanged. The widened texts need to live only for this call, as
        // ParseName makes its own copies.
        return FindResourceW(module, IsIntResource(name) ? reinterpret_cast<const char16_t*>(name) : wideName.c_str(),
                             IsIntResource(type) ? reinterpret_cast<const char16_t*>(type) : wideType.c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

LoadedResource LoadResource(ModuleHandle module, ResourceHandle resource) {
    if (!resource) return nullptr;
    std::lock_guard guard(Lock());
    // Must come before the resource is touched, since the handle may belong to a module already
    // unregistered.
    if (!Known(module, resource)) return nullptr;
    // Loading the same resource again gives the same handle; there is no count and no matching
    // release.
    Loaded()[&resource->loaded] = resource;
    return &resource->loaded;
}

const uint8_t* LockResource(LoadedResource loaded) {
    if (!loaded) return nullptr;
    std::lock_guard guard(Lock());
    auto found = Loaded().find(loaded);
    return found == Loaded().end() ? nullptr : found->second->data;
}

uint32_t SizeofResource(ModuleHandle module, ResourceHandle resource) {
    if (!resource) return 0;
    std::lock_guard guard(Lock());
    return Known(module, resource) ? static_cast<uint32_t>(resource->size) : 0;
}

int LoadStringW(ModuleHandle module, uint32_t id, char16_t* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    // Set first, so that every failure below leaves an empty string in the buffer.
    buffer[0] = 0;
    if (id > 0xFFFF) return 0;
    // String 37 is in block 37 / 16 + 1 = 3, at place 37 % 16 = 5. The lock is not held here
    // because each of the functions called takes it.
    ResourceHandle block = FindResourceW(module, MakeIntResourceW(static_cast<uint16_t>(id / 16 + 1)),
                                         MakeIntResourceW(resourcetype::String));
    const uint8_t* data = LockResource(LoadResource(module, block));
    const size_t size = SizeofResource(module, block);
    if (!data) return 0;
    // Walk the counted strings to the one asked for, within the block.
    size_t at = 0;
    for (uint32_t i = 0; i < id % 16; ++i) {
        // Tested before the subtraction of 2 below, which would otherwise wrap around.
        if (size - at < 2) return 0;
        const size_t length = data[at] | data[at + 1] << 8;
        // Dividing what is left, rather than doubling length, compares whole units: with 7 bytes
        // left, two units fit after the count.
        if ((size - at - 2) / 2 < length) return 0;
        at += 2 + 2 * length;
    }
    if (size - at < 2) return 0;
    const size_t length = data[at] | data[at + 1] << 8;
    if ((size - at - 2) / 2 < length) return 0;
    int copied = 0;
    // One place is kept for the terminator, so a capacity of 1 gives an empty string and 0.
    for (; copied < capacity - 1 && static_cast<size_t>(copied) < length; ++copied) {
        const size_t p = at + 2 + 2 * static_cast<size_t>(copied);
        buffer[copied] = static_cast<char16_t>(data[p] | data[p + 1] << 8);
    }
    buffer[copied] = 0;
    return copied;
}

int LoadStringA(ModuleHandle module, uint32_t id, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    try {
        // Room for 0xFFFF units, the most a stored count can state, and the terminator, so only
        // the caller's capacity can shorten the text.
        std::u16string wide(0x10000, u'\0');
        const int length = LoadStringW(module, id, wide.data(), static_cast<int>(wide.size()));
        std::string narrow;
        WideToCodePage(std::u16string_view(wide.data(), static_cast<size_t>(length)), kCodePageSystem, narrow);
        // The cut is made on the converted bytes, since capacity counts bytes and a unit may
        // become several.
        const size_t copied = std::min(narrow.size(), static_cast<size_t>(capacity - 1));
        narrow.copy(buffer, copied);
        buffer[copied] = 0;
        return static_cast<int>(copied);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool RegisterStringTable(ModuleHandle module, const StringResource* strings, size_t count) {
    if (!module) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    entry.strings.clear();
    // Blocks already made hold the old texts, so all of them go with the old table.
    Forget(entry, resourcetype::String);
    // Entries without text are skipped; when a number comes twice, the last one stays.
    for (size_t i = 0; strings && i < count; ++i)
        if (strings[i].text) entry.strings[strings[i].id] = strings[i].text;
    return true;
}

bool AddStringTable(ModuleHandle module, const StringResource* strings, size_t count) {
    if (!module) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    for (size_t i = 0; strings && i < count; ++i) {
        // Skipped before anything is forgotten, so an entry without text leaves the existing
        // string and its block alone.
        if (!strings[i].text) continue;
        // Strings are found by their block of sixteen.
        ForgetOne(entry, resourcetype::String, strings[i].id / 16 + 1);
        entry.strings[strings[i].id] = strings[i].text;
    }
    return true;
}

bool RegisterBitmapTable(ModuleHandle module, const BitmapResource* bitmaps, size_t count) {
    if (!module) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    // Nothing found has to be forgotten here: Make builds no bitmaps, and FindBitmapResource reads
    // this table directly.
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
    Forget(entry, resourcetype::Dialog);
    // Keeps the address of the array element, not a copy, so the array itself must stay in place.
    for (size_t i = 0; dialogs && i < count; ++i) entry.dialogs[dialogs[i].id] = &dialogs[i];
    return true;
}

bool AddDialogTable(ModuleHandle module, const DialogTemplate* dialogs, size_t count) {
    if (!module) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    for (size_t i = 0; dialogs && i < count; ++i) {
        // Drops the bytes and the parsed record of this one dialog; other dialogs keep their
        // handles.
        ForgetOne(entry, resourcetype::Dialog, dialogs[i].id);
        entry.dialogs[dialogs[i].id] = &dialogs[i];
    }
    return true;
}

bool RegisterMenuTable(ModuleHandle module, const MenuResource* menus, size_t count) {
    if (!module) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    entry.menus.clear();
    // A found menu points straight at the registered bytes, so it must not outlast the table that
    // named them.
    Forget(entry, resourcetype::Menu);
    for (size_t i = 0; menus && i < count; ++i)
        if (menus[i].data) entry.menus[menus[i].id] = menus[i];
    return true;
}

bool RegisterRawResourceTable(ModuleHandle module, const char16_t* type, const RawResource* resources, size_t count) {
    // Integer types have tables of their own, and an empty text is how ResourceInfo marks an
    // integer type.
    if (!module || !type || IsIntResource(type) || !*type) return false;
    std::lock_guard guard(Lock());
    auto& entry = Modules()[module];
    const std::u16string key = Upper(type);
    RawTable& table = entry.raw[key];
    table.entries.clear();
    for (auto it = entry.found.begin(); it != entry.found.end();) {
        // Found entries keep their type in upper case, so the key compares directly; Forget cannot
        // serve here because it handles integer types only.
        if ((*it)->typeName == key) {
            Loaded().erase(&(*it)->loaded);
            it = entry.found.erase(it);
        } else {
            ++it;
        }
    }
    // Order matters here, unlike in the keyed tables: of two entries with the same name or id,
    // Make takes the first.
    for (size_t i = 0; resources && i < count; ++i)
        if (resources[i].data) table.entries.push_back(resources[i]);
    return true;
}

// Answers the module's own record without making bytes, whereas LoadDialogTemplate answers one
// parsed from the written template.
const DialogTemplate* RegisteredDialogRecord(ModuleHandle module, uint32_t id) {
    std::lock_guard guard(Lock());
    auto found = Modules().find(module);
    if (found == Modules().end()) return nullptr;
    auto dialog = found->second.dialogs.find(id);
    return dialog == found->second.dialogs.end() ? nullptr : dialog->second;
}

const DialogTemplate* LoadDialogTemplate(ModuleHandle module, uint32_t id) {
    return LoadCompiledDialog(module, id);
}

bool FindBitmapResource(ModuleHandle module, uint32_t id, const uint8_t** data, size_t* size) {
    std::lock_guard guard(Lock());
    auto found = Modules().find(module);
    if (found == Modules().end()) return false;
    auto bitmap = found->second.bitmaps.find(id);
    if (bitmap == found->second.bitmaps.end()) return false;
    // Either output may be null when the caller does not need it; neither is changed when the
    // bitmap is missing.
    if (data) *data = bitmap->second.data;
    if (size) *size = bitmap->second.size;
    return true;
}

void UnregisterResources(ModuleHandle module) {
    std::lock_guard guard(Lock());
    auto found = Modules().find(module);
    if (found == Modules().end()) return;
    // Must run before the erase, which frees the objects whose inner addresses are the keys.
    for (auto& info : found->second.found) Loaded().erase(&info->loaded);
    Modules().erase(found);
}

ModuleHandle ModuleContaining(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    // dladdr1 answers 0 when no loaded object holds the address, so map is used only after a
    // success.
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
    // The loader's handle of a module is its link map.
    return map;
}

} // namespace plat

/*
 * Reads an application's extension list, loads the listed modules into numbered slots, binds their
 * entry points by name, and later calls and frees them. Control runs from the chunk reader through
 * the list parser to the loader, which fills a slot's module record and type record; the start and
 * end calls then walk those records. The slot count must be set before a module is loaded, because
 * the loader checks against it. A failure while the list is parsed frees the modules loaded so far
 * and both record arrays.
 */
#include "quillrun/app/data/extension_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/files.h"
#include "platform/base/modules.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/translation/resource_translator.h"

namespace quillrun {

namespace {

// A list chunk with this id has 16-byte entry heads; under another id the heads are 8 bytes. In
// both forms the entry size and the slot are the first four bytes.
constexpr uint16_t kNewListChunk = 0x2234;
constexpr uint32_t kListHeadSize = 4;     // u16 entry count, u16 slot count
constexpr uint32_t kNewEntryHeadSize = 16;
constexpr uint32_t kOldEntryHeadSize = 8;

// The names bound into the module record, in its order; the two empty names
// are never looked up.
constexpr const char* kModuleEntryNames[kExtensionModuleEntries + 1] = {
    "GetInfos", "LoadObject", "UnloadObject", "UpdateFileNames", "GetRunObjectInfos", "WindowProc", "EnumElts",
    "",         "",           "StartApp",     "EndApp",          "StartFrame",        "EndFrame",   "UpdateEditStructure",
    nullptr};

// The names bound into the type record, in its order.
constexpr const char* kTypeEntryNames[kExtensionTypeEntries + 1] = {
    "CreateRunObject",       "DestroyRunObject",     "HandleRunObject",
    "DisplayRunObject",      "GetRunObjectSurface",  "ReInitRunObject",
    "PauseRunObject",        "ContinueRunObject",    "PrepareToSaveRunObject",
    "RestartRunObject",      "GetRunObjectDataSize", "SaveBackground",
    "RestoreBackground",     "ChangeRunData",        "KillBackground",
    "GetZoneInfo",           "GetDebugTree",         "GetDebugItem",
    "EditDebugItem",         "GetRunObjectFont",     "SetRunObjectFont",
    "GetRunObjectTextColor", "SetRunObjectTextColor", "GetRunObjectWindow",
    "GetRunObjectCollisionMask", "SaveRunObject",    "LoadRunObject",
    "GetRunObjectMemoryUsage", nullptr};

// Binds a null-terminated name table into consecutive entry-point fields.
void BindEntries(void* module, const char* const* names, void* firstField) {
    // Walks the record by pointer size, so the name table must follow the order of the record's
    // fields exactly. An empty name still uses up one field and stores null there, as does the
    // null terminator's absence of a field: it only ends the walk.
    auto* field = static_cast<unsigned char*>(firstField);
    for (; *names; ++names, field += sizeof(void*)) {
        void* address = **names ? plat::GetModuleSymbol(module, *names) : nullptr;
        std::memcpy(field, &address, sizeof address);
    }
}

// The zeroed extra unit is the terminator, so the view need not be null-terminated. Returns null
// when memory runs out; the copy is released with std::free.
char16_t* CopyText(std::u16string_view text) {
    auto* copy = static_cast<char16_t*>(CallocRetry(text.size() + 1, sizeof(char16_t)));
    if (copy) std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    return copy;
}

// The file name that the boxes show: the listed name without its folders (or
// drive), with the extension .qlx.
std::u16string ModuleFileName(std::u16string_view name) {
    // With no separator the whole name is kept; otherwise the cut is one past the last one, so
    // "Sub\Foo.dat" gives "Foo.qlx".
    const size_t folderEnd = name.find_last_of(u"\\/:");
    std::u16string file(name.substr(folderEnd == std::u16string_view::npos ? 0 : folderEnd + 1));
    ReplaceFileExtension(file, u".qlx");
    return file;
}

// Hands the error back unchanged so that a caller can clean up and return in one statement. A
// repeated list therefore also drops the modules of the first one.
int FailList(ApplicationRecord* app, int error) {
    FreeExtensionModules(app);
    return error;
}

} // namespace

int LoadExtensionModules(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size) {
    if (!app) return kErrorFile;
    uint8_t* body = nullptr;
    uint32_t bodySize = 0;
    const ChunkHeader header{id, flags, size};
    if (int code = ReadChunkAlloc(app->file, header, &body, app->chunkKey, &bodySize)) return code;
    // Takes ownership of the body for the rest of the call; the parser makes its own strings from
    // it, so no record points into the block.
    OwnedBlock<uint8_t> owned(body);
    return ReadExtensionList(app, body, bodySize, id == kNewListChunk);
}

int ReadExtensionList(ApplicationRecord* app, const uint8_t* body, uint32_t size, bool newForm) {
    if (!app) return kErrorFile;
    // One list per application: a second one is damage.
    if (app->extensionModules || app->extensionTypes) return FailList(app, kErrorFile);
    if (size < kListHeadSize) return FailList(app, kErrorFile);
    const uint32_t entries = LoadLE16(body);
    const uint32_t slots = LoadLE16(body + 2);
    // With zero slots both arrays stay null, and an entry that names a module then fails the
    // loader's range check. Zeroed records mark a slot as empty through its null instance.
    if (slots) {
        app->extensionModules = CallocRetry(slots, sizeof(ExtensionModuleRecord));
        app->extensionTypes = CallocRetry(slots, sizeof(ExtensionTypeRecord));
        if (!app->extensionModules || !app->extensionTypes) return FailList(app, kErrorNoMemory);
    }
    // Set only once both arrays exist, and before the loop, since the loader accepts slots below
    // this count.
    app->extensionCount = static_cast<int32_t>(slots);

    const bool utf16 = app->utf16 != 0;
    const uint32_t headSize = newForm ? kNewEntryHeadSize : kOldEntryHeadSize;
    uint32_t at = kListHeadSize;
    for (uint32_t e = 0; e < entries; ++e) {
        // Four bytes must remain for the size and slot. The sum is taken in 64 bits so that it
        // cannot wrap round.
        if (static_cast<uint64_t>(at) + 4 > size) return FailList(app, kErrorFile);
        const int16_t entrySize = static_cast<int16_t>(LoadLE16(body + at));
        // A negative size marks an entry to step over without loading: 0xFFE0 reads as -32 and
        // moves on by 32 bytes. Widening before the negation lets -32768 become 32768.
        const uint32_t extent = static_cast<uint32_t>(entrySize < 0 ? -static_cast<int32_t>(entrySize) : entrySize);
        if (static_cast<uint64_t>(at) + extent > size) return FailList(app, kErrorFile);
        if (entrySize > 0) {
            if (static_cast<uint32_t>(entrySize) < headSize) return FailList(app, kErrorFile);
            const int32_t slot = LoadLE16(body + at + 2);
            const uint32_t nameAt = at + headSize;
            // The length is in characters or UTF-16 units, without the terminator; a negative
            // result means that the string has no usable end in the body.
            const int64_t nameLength = TerminatedLength(body, size, nameAt, utf16);
            if (nameLength < 0) return FailList(app, kErrorFile);
            // The text starts right after the name's terminator. For a new-form entry at 4 with a
            // five-unit UTF-16 name, the name is at 20 and the text at 20 + 6 * 2 = 32.
            const uint32_t textAt = nameAt + static_cast<uint32_t>((nameLength + 1) * (utf16 ? 2 : 1));
            const int64_t textLength = TerminatedLength(body, size, textAt, utf16);
            if (textLength < 0) return FailList(app, kErrorFile);
            bool ok = true;
            const std::u16string name = StoredString(body, nameAt, nameLength, utf16, app->codePage, &ok);
            const std::u16string text = StoredString(body, textAt, textLength, utf16, app->codePage, &ok);
            if (!ok) return FailList(app, kErrorNoMemory);
            // One module that fails to load fails the whole list. An out-of-range slot is also
            // caught here, by the loader.
            if (int code = LoadExtensionModule(app, slot, name, text)) return FailList(app, code);
        }
        at += extent;
    }
    return 0;
}

// Returned by reference so that callers can switch it. While it is true, the loader checks that
// modules can be found but leaves their slots empty.
bool& ModulesLeftUnloaded() {
    static bool leftUnloaded = false;
    return leftUnloaded;
}

// Without a temporary folder there is nothing to look in and the check passes; with one, a module
// that is not found there gives the silent error.
int CheckUnloadedModule(std::u16string_view listed) {
    if (ThePack().TempFolder().empty()) return 0;
    return FindTempFolderModule(listed).empty() ? kErrorSilent : 0;
}

int LoadExtensionModule(ApplicationRecord* app, int32_t slot, std::u16string_view name, std::u16string_view text) {
    if (!app || slot < 0 || slot >= app->extensionCount) return kErrorModuleMissing;
    ExtensionModuleRecord& module = ExtensionModules(app)[slot];
    ExtensionTypeRecord& type = ExtensionTypes(app)[slot];
    // When two entries name the same slot, the first loaded module stays and the second entry
    // counts as success. An empty name likewise succeeds and leaves the slot clear.
    if (module.instance) return 0;
    module = {};
    if (name.empty()) return 0;

    const std::u16string fileName = ModuleFileName(name);
    // Keeps the folders of the listed name for the lookup, while fileName has lost them and serves
    // the message and the translation path.
    std::u16string listed(name);
    ReplaceFileExtension(listed, u".qlx");
    if (ModulesLeftUnloaded()) return CheckUnloadedModule(listed);
    void* library = LoadTempFolderModule(listed);
    if (!library) return kErrorSilent;

    // Its translation file: the same base name with .txt in the translation folder.
    const std::u16string& translationFolder = Startup().translationMarker;
    // Remembers whether the translation was registered, so that a failed Initialize removes just
    // what was added. Registration comes first, so it is already in place when Initialize runs.
    bool translated = false;
    if (!translationFolder.empty()) {
        std::u16string translation = translationFolder;
        AppendBackslash(translation);
        translation += fileName;
        ReplaceFileExtension(translation, u".txt");
        ResourceTranslator().AddModule(library, translation.c_str(), 0);
        translated = true;
    }

    if (auto initialize = reinterpret_cast<ExtInitializeFn>(plat::GetModuleSymbol(library, "Initialize"))) {
        // Initialize is optional, and a nonzero answer means failure. The slot has not been filled
        // yet, so the library must be released here; FreeExtensionModule would find no instance.
        if (initialize(&Services(), 0) != 0) {
            ShowNamedErrorMessage(Services().mainWindow, kErrorModuleLoad, fileName.c_str());
            if (translated) ResourceTranslator().RemoveModule(library);
            plat::FreeModule(library);
            return kErrorSilent;
        }
    }

    module.name = CopyText(name);
    module.text = text.empty() ? nullptr : CopyText(text);
    // The instance and the used-slot mark are stored before the next checks, so that after a later
    // failure FreeExtensionModules still reaches this slot and releases the library and copies.
    module.instance = library;
    app->extensionSlotsUsed = std::max(app->extensionSlotsUsed, slot + 1);
    if (!module.name || (!text.empty() && !module.text)) return kErrorNoMemory;
    BindEntries(library, kModuleEntryNames, &module.GetInfos);
    type = {};
    BindEntries(library, kTypeEntryNames, &type.CreateRunObject);
    if (module.GetInfos) module.utf16 = static_cast<int32_t>(module.GetInfos(kExtensionInfoUtf16));

    // The one entry point a module must have, since it fills the type's run infos.
    if (!module.GetRunObjectInfos) return kErrorSilent;
    // The text is lent through a shared field for the length of this call only, then cleared so
    // that no other module sees it.
    Services().moduleText = module.text;
    const intptr_t answer = module.GetRunObjectInfos(&Services(), &type.runInfos);
    Services().moduleText = nullptr;
    // Only the low 16 bits count as the answer: 1 is success, but 0x10000 is failure.
    return (answer & 0xFFFF) ? 0 : kErrorSilent;
}

void FreeExtensionModule(ApplicationRecord* app, int32_t slot) {
    if (!app || slot < 0 || slot >= app->extensionCount || !app->extensionModules) return;
    ExtensionModuleRecord& module = ExtensionModules(app)[slot];
    if (module.instance) {
        // Free must run while the library is still loaded, and the translation is removed before
        // the handle is given up. Clearing both records afterwards leaves no entry point into
        // unloaded code.
        if (auto free = reinterpret_cast<ExtFreeFn>(plat::GetModuleSymbol(module.instance, "Free"))) free(&Services());
        if (!Startup().translationMarker.empty()) ResourceTranslator().RemoveModule(module.instance);
        plat::FreeModule(module.instance);
        module.instance = nullptr;
    }
    std::free(module.name);
    std::free(module.text);
    module = {};
    if (app->extensionTypes) ExtensionTypes(app)[slot] = {};
}

void FreeExtensionModules(ApplicationRecord* app) {
    if (!app) return;
    // Only loaded slots are freed (an empty slot's records are clear): the
    // list's slot count may be far above what it loads, and clearing or even
    // reading every record of arrays that go right after touched each of
    // their pages.
    const int32_t used = std::min(app->extensionSlotsUsed, app->extensionCount);
    for (int32_t slot = 0; slot < used; ++slot)
        if (app->extensionModules && ExtensionModules(app)[slot].instance) FreeExtensionModule(app, slot);
    // The arrays go last because freeing a slot reads and clears its records. The zeroed counts
    // then make the loader refuse every slot until a new list is read.
    std::free(app->extensionTypes);
    std::free(app->extensionModules);
    app->extensionTypes = nullptr;
    app->extensionModules = nullptr;
    app->extensionCount = 0;
    app->extensionSlotsUsed = 0;
}

namespace {

// Visits slots in ascending order, empty ones included. Their entry points are null, which is why
// each callback tests its pointer before the call.
template <class Call> void ForEachModule(ApplicationRecord* app, Call call) {
    if (!app || !app->extensionModules) return;
    for (int32_t slot = 0; slot < app->extensionCount; ++slot) call(ExtensionModules(app)[slot]);
}

} // namespace

void CallStartApp(ApplicationRecord* app) {
    ForEachModule(app, [app](ExtensionModuleRecord& m) {
        if (m.StartApp) m.StartApp(&Services(), app);
    });
}

void CallEndApp(ApplicationRecord* app) {
    ForEachModule(app, [app](ExtensionModuleRecord& m) {
        if (m.EndApp) m.EndApp(&Services(), app);
    });
}

void CallStartFrame(ApplicationRecord* app, int32_t frameIndex) {
    ForEachModule(app, [app, frameIndex](ExtensionModuleRecord& m) {
        if (m.StartFrame) m.StartFrame(&Services(), app, frameIndex);
    });
}

void CallEndFrame(ApplicationRecord* app, int32_t frameIndex) {
    ForEachModule(app, [app, frameIndex](ExtensionModuleRecord& m) {
        if (m.EndFrame) m.EndFrame(&Services(), app, frameIndex);
    });
}

// Asks modules that have a text to fill their run infos again, lending each its own text as at
// loading. Modules without one keep what they gave then, and the answer is not checked here.
void RefreshExtensionRunInfos() {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !app->extensionTypes) return;
    for (int32_t slot = 0; slot < app->extensionCount; ++slot) {
        ExtensionModuleRecord& module = ExtensionModules(app)[slot];
        if (!module.text || !module.GetRunObjectInfos) continue;
        Services().moduleText = module.text;
        module.GetRunObjectInfos(&Services(), &ExtensionTypes(app)[slot].runInfos);
        Services().moduleText = nullptr;
    }
}

} // namespace quillrun

/*
 * Turns the application's stored list of movement modules into loaded libraries and finds them
 * again by name. LoadMovementModules fetches the list's chunk from the file and passes its body to
 * ReadMovementModuleList, which allocates one record per entry and calls LoadMovementModule with
 * the entry's index. The record array and its count on the application record are the shared
 * state: they must be set before a module can load, and one failing entry frees them all, so a
 * list is loaded completely or left out.
 */
#include "quillrun/objects/movement_modules.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/modules.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/data/extension_host.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/translation/resource_translator.h"

namespace quillrun {

namespace {

constexpr uint16_t kMovementListChunk = 0x223E;
constexpr uint32_t kEntryHead = 8;

// The text may lack a terminator, so one element more is allocated and the copy relies on it
// coming back zeroed. FreeMovementModule releases the copy with free.
char16_t* CopyName(std::u16string_view text) {
    auto* copy = static_cast<char16_t*>(CallocRetry(text.size() + 1, sizeof(char16_t)));
    if (copy) std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    return copy;
}

// Folds A to Z alone, so names that differ in the case of an accented letter do not match.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameIgnoringCase(const char16_t* a, const char16_t* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    // The loop ends at the shorter name's terminator, so "ab" against "abc" compares 0 with 'c'
    // and fails.
    return *a == *b;
}

// The name at `at` of the body, terminated inside it: false when it is not.
bool StoredName(const ApplicationRecord* app, const uint8_t* body, uint32_t end, uint32_t at, std::u16string* name) {
    name->clear();
    if (app->utf16) {
        // The 64-bit position keeps p + 2 from wrapping for an offset near the 32-bit limit.
        for (uint64_t p = at; p + 2 <= end; p += 2) {
            const char16_t c = static_cast<char16_t>(LoadLE16(body + p));
            if (!c) return true;
            name->push_back(c);
        }
        return false;
    }
    // The test of at against end comes first because end - at is unsigned and would wrap to a huge
    // search length.
    const void* zero = at < end ? std::memchr(body + at, 0, end - at) : nullptr;
    if (!zero) return false;
    char16_t* wide = WidenText(std::string_view(reinterpret_cast<const char*>(body + at),
                                                static_cast<const uint8_t*>(zero) - (body + at)),
                               app->codePage);
    // A failed conversion is answered like an unterminated name, so the caller reports a damaged
    // list.
    if (!wide) return false;
    *name = wide;
    std::free(wide);
    return true;
}

} // namespace

int LoadMovementModules(uint32_t bodyPosition, uint16_t flags, uint32_t bodySize) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || app->file < 0) return 0;
    if (File_Seek(app->file, static_cast<int32_t>(bodyPosition)) != bodyPosition) return kErrorFile;
    const ChunkKeyBuffer* key = app->chunkKey && app->chunkKey->length ? app->chunkKey : nullptr;
    uint8_t* body = nullptr;
    uint32_t size = 0;
    int result = ReadChunkAlloc(app->file, ChunkHeader{kMovementListChunk, flags, bodySize}, &body, key, &size);
    if (!result) result = ReadMovementModuleList(app, body, size);
    // Freed on success and failure alike: each record keeps its own copy of its name and nothing
    // points into the body.
    std::free(body);
    return result;
}

int ReadMovementModuleList(ApplicationRecord* app, const uint8_t* body, uint32_t size) {
    if (!app) return 0;
    if (app->movementModules) return kErrorFile;  // one list per application
    if (!body || size < 2) return kErrorFile;
    int result = 0;
    const uint32_t count = LoadLE16(body);
    if (count) {
        app->movementModules = static_cast<MovementModuleRecord*>(CallocRetry(count, sizeof(MovementModuleRecord)));
        if (!app->movementModules) return kErrorNoMemory;
    }
    // Set before the loop because LoadMovementModule checks its index against the count and
    // FreeMovementModules walks by it after a failure.
    app->movementModuleCount = static_cast<int32_t>(count);
    uint32_t at = 2;
    for (uint32_t i = 0; !result && i < count; ++i) {
        if (static_cast<uint64_t>(at) + 2 > size) {
            result = kErrorFile;
            break;
        }
        const uint32_t entrySize = LoadLE16(body + at);
        // The entry still uses up its index, so a record's place in the array is its place in the
        // list.
        if (!entrySize) {
            at += kEntryHead;  // an empty entry: its head alone
            continue;
        }
        if (entrySize < kEntryHead || static_cast<uint64_t>(at) + entrySize > size) {
            result = kErrorFile;
            break;
        }
        // The offset counts from the entry's start: an entry at 2 with offset 8 has its name at
        // 10. An offset below 8 would point into the head and is refused.
        const uint32_t nameAt = at + LoadLE16(body + at + 2);
        std::u16string name;
        if (nameAt < at + kEntryHead || !StoredName(app, body, at + entrySize, nameAt, &name)) {
            result = kErrorFile;
            break;
        }
        result = LoadMovementModule(app, static_cast<int32_t>(i), name);
        at += entrySize;
    }
    if (result) FreeMovementModules(app);
    return result;
}

int LoadMovementModule(ApplicationRecord* app, int32_t index, std::u16string_view name) {
    if (!app || index < 0 || index >= app->movementModuleCount || !app->movementModules) return kErrorModuleMissing;
    MovementModuleRecord& record = app->movementModules[index];
    if (record.instance) return 0;
    record = {};
    // An empty name succeeds and leaves the record blank, without a library.
    if (name.empty()) return 0;

    std::u16string listed(name);
    ReplaceFileExtension(listed, u".mvx");
    if (ModulesLeftUnloaded()) return CheckUnloadedModule(listed);
    void* library = LoadTempFolderModule(listed);
    if (!library) return kErrorSilent;

    // Its translation file: the name up to its last "." and ".txt" in the
    // translation folder; a name without "." has none.
    const std::u16string& translationFolder = Startup().translationMarker;
    const size_t dot = name.find_last_of(u'.');
    if (!translationFolder.empty() && dot != std::u16string_view::npos) {
        std::u16string translation = translationFolder;
        AppendBackslash(translation);
        translation += name.substr(0, dot);
        translation += u".txt";
        ResourceTranslator().AddModule(library, translation.c_str(), 0);
    }

    // Stored before the steps that can still fail, so that the cleanup after an error finds the
    // library and unloads it.
    record.instance = library;
    record.name = CopyName(name);
    if (!record.name) return kErrorNoMemory;
    record.CreateMvt = reinterpret_cast<CreateMvtFn>(plat::GetModuleSymbol(library, kCreateMvtEntry));
    if (!record.CreateMvt) {
        // Loaded but unusable: said like a module that does not load.
        ShowNamedErrorMessage(Services().mainWindow, kErrorModuleLoad, listed.c_str());
        return kErrorSilent;
    }
    return 0;
}

void FreeMovementModule(ApplicationRecord* app, int32_t index) {
    if (!app || !app->movementModules || index < 0 || index >= app->movementModuleCount) return;
    MovementModuleRecord& record = app->movementModules[index];
    if (record.instance) {
        // The translator knows the module by its handle, so it lets go before the library is
        // unloaded.
        if (!Startup().translationMarker.empty()) ResourceTranslator().RemoveModule(record.instance);
        plat::FreeModule(record.instance);
    }
    std::free(record.name);
    record = {};
}

void FreeMovementModules() { FreeMovementModules(CurrentApplication()); }

void FreeMovementModules(ApplicationRecord* app) {
    if (!app) return;
    for (int32_t i = 0; i < app->movementModuleCount; ++i) FreeMovementModule(app, i);
    std::free(app->movementModules);
    app->movementModules = nullptr;
    app->movementModuleCount = 0;
}

MovementModuleRecord* FindMovementModule(const char16_t* name) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !name || !app->movementModules) return nullptr;
    for (int32_t i = 0; i < app->movementModuleCount; ++i) {
        MovementModuleRecord& record = app->movementModules[i];
        // Blank records have no name and are passed over; of equal names the first in the list
        // wins. The pointer leads into the array and ends with FreeMovementModules.
        if (record.name && SameIgnoringCase(record.name, name)) return &record;
    }
    return nullptr;
}

} // namespace quillrun

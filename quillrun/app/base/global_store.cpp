/*
 * Builds text keys from a name and a type, finds a store's entries by them, and frees what the
 * store owns. Entries are matched by key text alone, so objects sharing a name but not a type stay
 * apart only through the key's tail.
 */
#include "quillrun/app/base/global_store.h"

#include <cstdio>
#include <cstdlib>

#include "quillrun/app/base/run_globals.h"

namespace quillrun {

namespace {

char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    // Latin-1 letters (but the division sign and the y with diaeresis).
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}

bool SameKey(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b)) return false;
        // The characters match here, so a zero in one key means both have ended.
        if (!*a) return true;
    }
}

} // namespace

void MakeGlobalKey(const char16_t* name, int32_t type, char16_t* out, int capacity) {
    if (capacity <= 0) return;
    int n = 0;
    for (const char16_t* p = name ? name : u""; *p && n < capacity - 1; ++p) out[n++] = *p;
    char tail[16];
    std::snprintf(tail, sizeof tail, "::%d", static_cast<int>(type));
    // Name "Score" with type 3 gives "Score::3"; a short buffer cuts the tail too, keeping one
    // place for the final zero.
    for (const char* p = tail; *p && n < capacity - 1; ++p) out[n++] = static_cast<char16_t>(*p);
    out[n] = 0;
}

GlobalEntry* FindGlobalEntry(GlobalObjectStore* store, const char16_t* key) {
    if (!store) return nullptr;
    for (int32_t i = 0; i < store->count; ++i) {
        if (store->entries[i] && SameKey(store->entries[i]->key, key)) return store->entries[i];
    }
    return nullptr;
}

void FreeGlobalSlot(GlobalEntry* entry, uint32_t index) {
    if (!entry || !entry->slots || index >= entry->slotCount) return;
    // The slot size tells which union member is in use; a 40-byte counter slot matches neither
    // branch, as it owns no heap blocks.
    if (entry->slotSize == kGlobalTextSlot) {
        FreeAndClear(entry->texts[index].text);
    } else if (entry->slotSize >= kGlobalValuesSlotMinimum) {
        GlobalValuesSlot& slot = entry->values[index];
        FreeAndClear(slot.values);
        for (char16_t*& s : slot.strings) FreeAndClear(s);
    }
}

void FreeGlobalObjectValues(ApplicationRecord* app) {
    if (!app || !app->globalObjects) return;
    GlobalObjectStore* store = app->globalObjects;
    for (int32_t i = 0; i < store->count; ++i) {
        GlobalEntry* entry = store->entries[i];
        if (!entry) continue;
        // Slot contents go first, because their pointers are lost with the slot array.
        for (uint32_t s = 0; s < entry->slotCount; ++s) FreeGlobalSlot(entry, s);
        FreeAndClear(entry->slots);
        FreeAndClear(entry->key);
        std::free(entry);
    }
    FreeAndClear(store->entries);
    std::free(store);
    // Makes a repeated call return at once.
    app->globalObjects = nullptr;
}

} // namespace quillrun

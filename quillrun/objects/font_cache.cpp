/*
 * Finds or makes the font of a bank handle in one of two sets and evicts a little-used one when
 * the set is full. The cache owns the fonts it answers: callers must not delete them, and a later
 * eviction or release ends them.
 */
#include "quillrun/objects/font_cache.h"

#include "quillcore/media/banks/bank_fonts.h"
#include "quillrun/app/base/run_globals.h"

namespace quillrun {

namespace {

FontCacheEntry* SetOf(bool antialias) {
    FontCache& cache = TheFontCache();
    return antialias ? cache.antialiased : cache.plain;
}

void Empty(FontCacheEntry& entry) {
    // The system font is shared and stays; the zeroed entry counts as free.
    if (entry.font != kSystemFont) plat::DeleteFont(entry.font);
    entry = FontCacheEntry{};
}

AppContext* BankContext() {
    // The run header's context comes first; the application's serves when there is none.
    RunHeader* rh = CurrentRunHeader();
    if (rh && rh->libraryContext) return rh->libraryContext;
    ApplicationRecord* app = CurrentApplication();
    return app ? app->libraryContext : nullptr;
}

} // namespace

FontCache& TheFontCache() {
    static FontCache cache;
    return cache;
}

plat::FontHandle GetCachedFont(uint32_t handle, bool antialias) {
    if (handle == 0) return kSystemFont;
    FontCacheEntry* set = SetOf(antialias);
    for (int i = 0; i < kFontCacheEntries; ++i) {
        if (set[i].handle == handle) {
            ++set[i].useCount;
            return set[i].font;
        }
    }
    FontInfo info{};
    AppContext* context = BankContext();
    if (!context || !Bank_GetFontW(context, handle, &info, 0)) return kSystemFont;
    if (antialias) info.font.quality = plat::kQualityNonAntialiased;
    // Made before a slot is chosen, so a failure evicts nothing and the next call tries again.
    const plat::FontHandle font = plat::CreateFontIndirect(&info.font);
    if (!font) return kSystemFont;
    int slot = -1;
    for (int i = 0; i < kFontCacheEntries && slot < 0; ++i)
        if (set[i].handle == 0) slot = i;
    if (slot < 0) {
        // Evict: from the eighth entry down, a lower entry replaces the one
        // kept only with a strictly smaller count; a count of 1 ends the scan.
        slot = kFontCacheEntries - 1;
        // Counts 5, 2, 9, 4, 1, 7, 3, 6 for entries 0 to 7: the choice goes from 7 to 6 to 4,
        // where the 1 ends the scan before entry 1 is seen.
        for (int i = kFontCacheEntries - 1; i >= 0; --i) {
            if (set[i].useCount < set[slot].useCount) slot = i;
            if (set[i].useCount == 1) break;
        }
        Empty(set[slot]);
    }
    set[slot] = FontCacheEntry{handle, 1, font};
    return font;
}

void ReleaseCachedFont(uint32_t handle, bool antialias) {
    if (handle == 0) return;
    FontCacheEntry* set = SetOf(antialias);
    for (int i = 0; i < kFontCacheEntries; ++i)
        if (set[i].handle == handle) Empty(set[i]);
}

void ReleaseFontReference(AppContext* context, uint32_t handle) {
    if (!context || !handle) return;
    FontInfo entry{};
    // Read before the unlock, which may free the entry.
    const uint32_t references = Bank_GetFontW(context, handle, &entry, 0) ? entry.refCount : 0;
    Bank_UnlockFont(context, handle);
    if (references > 1) return;
    ReleaseCachedFont(handle, false);
    ReleaseCachedFont(handle, true);
}

void FreeFontCache() {
    FontCache& cache = TheFontCache();
    for (FontCacheEntry& entry : cache.antialiased)
        if (entry.handle) Empty(entry);
    for (FontCacheEntry& entry : cache.plain)
        if (entry.handle) Empty(entry);
}

} // namespace quillrun

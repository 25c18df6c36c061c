/*
 * Keeps colour tables in a shared registry and gives callers handles to them. Creation fills a
 * table before registering it; later reads and writes take the registry's lock, look the handle up
 * and work on the table while still holding the lock. An unknown handle yields false, 0 or -1,
 * depending on the function. The device queries at the end give fixed answers, as no hardware
 * palette is offered.
 */
#include "platform/draw/palette.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "platform/base/handle_registry.h"

namespace plat {

// A handle is a number that is never handed out twice, checked against the
// live palettes on every use, so that a handle used or deleted after its
// palette was deleted is refused instead of reaching freed memory.
namespace {

// Only the first `size` entries count; size is 1 to PALETTE_MAX_ENTRIES and stays fixed once the
// palette is registered.
struct PaletteData {
    int size = 0;
    PaletteEntry entries[PALETTE_MAX_ENTRIES];
};

// Allocated on first use and not destroyed, so palettes stay usable while other static objects are
// torn down at exit.
detail::HandleRegistry<PaletteData>& Registry() {
    static auto* registry = new detail::HandleRegistry<PaletteData>(1, 1);
    return *registry;
}

// The palette's data; the caller holds the registry's lock while it uses it.
PaletteData* Find(PaletteHandle palette) { return Registry().Find(reinterpret_cast<uintptr_t>(palette)).get(); }

} // namespace

PaletteHandle CreatePalette(const PaletteEntry* entries, int count) {
    if (!entries || count < 1 || count > PALETTE_MAX_ENTRIES) return nullptr;
    std::shared_ptr<PaletteData> data(new (std::nothrow) PaletteData);
    if (!data) return nullptr;
    data->size = count;
    std::copy(entries, entries + count, data->entries);
    return reinterpret_cast<PaletteHandle>(Registry().Add(std::move(data)));
}

bool DeletePalette(PaletteHandle palette) {
    return Registry().Remove(reinterpret_cast<uintptr_t>(palette)) != nullptr;
}

bool IsPalette(PaletteHandle palette) {
    std::lock_guard<std::recursive_mutex> lock(Registry().lock());
    return Find(palette) != nullptr;
}

int GetPaletteSize(PaletteHandle palette) {
    std::lock_guard<std::recursive_mutex> lock(Registry().lock());
    PaletteData* data = Find(palette);
    return data ? data->size : 0;
}

int GetPaletteEntries(PaletteHandle palette, int first, int count, PaletteEntry* out) {
    if (!out || first < 0 || count <= 0) return 0;
    std::lock_guard<std::recursive_mutex> lock(Registry().lock());
    PaletteData* data = Find(palette);
    if (!data || first >= data->size) return 0;
    // Subtracting avoids the overflow that first + count could cause; with 16 entries, first 10
    // and count 20 give 6.
    int n = std::min(count, data->size - first);
    std::copy(data->entries + first, data->entries + first + n, out);
    return n;
}

int SetPaletteEntries(PaletteHandle palette, int first, int count, const PaletteEntry* in) {
    if (!in || first < 0 || count <= 0) return 0;
    std::lock_guard<std::recursive_mutex> lock(Registry().lock());
    PaletteData* data = Find(palette);
    if (!data || first >= data->size) return 0;
    // Input past the palette's end is ignored, since writing does not grow it; the result tells
    // how many entries were taken.
    int n = std::min(count, data->size - first);
    std::copy(in, in + n, data->entries + first);
    return n;
}

int GetNearestPaletteIndex(PaletteHandle palette, uint32_t colour) {
    std::lock_guard<std::recursive_mutex> lock(Registry().lock());
    PaletteData* data = Find(palette);
    if (!data) return -1;
    const int r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < data->size; ++i) {
        const PaletteEntry& e = data->entries[i];
        const long dr = e.red - r, dg = e.green - g, db = e.blue - b;
        const long distance = dr * dr + dg * dg + db * db;
        // A bestDistance of -1 means nothing has been compared yet, and the strict comparison
        // keeps the lowest index on a tie. For colour 0x0000FF (pure red), black is 65025 away and
        // an entry with red 200 only 3025, so that entry wins.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

bool IsPaletteDevice() { return false; }

// Reports no entries and leaves the caller's buffer untouched.
int GetSystemPaletteEntries(int, int, PaletteEntry*) { return 0; }

} // namespace plat

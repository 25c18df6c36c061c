#include "platform/draw/palette.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace plat {

// A handle is a number that is never handed out twice, checked against the
// live palettes on every use, so that a handle used or deleted after its
// palette was deleted is refused instead of reaching freed memory.
namespace {

struct PaletteData {
    int size = 0;
    PaletteEntry entries[PALETTE_MAX_ENTRIES];
};

std::mutex registryMutex;
std::unordered_map<uintptr_t, std::unique_ptr<PaletteData>>& Registry() {
    static auto* registry = new std::unordered_map<uintptr_t, std::unique_ptr<PaletteData>>;
    return *registry;
}
uintptr_t nextId = 1;

PaletteData* Find(PaletteHandle palette) {
    auto& registry = Registry();
    auto it = registry.find(reinterpret_cast<uintptr_t>(palette));
    return it == registry.end() ? nullptr : it->second.get();
}

} // namespace

PaletteHandle CreatePalette(const PaletteEntry* entries, int count) {
    if (!entries || count < 1 || count > PALETTE_MAX_ENTRIES) return nullptr;
    std::unique_ptr<PaletteData> data(new (std::nothrow) PaletteData);
    if (!data) return nullptr;
    data->size = count;
    std::copy(entries, entries + count, data->entries);
    std::lock_guard<std::mutex> lock(registryMutex);
    uintptr_t id = nextId++;
    Registry()[id] = std::move(data);
    return reinterpret_cast<PaletteHandle>(id);
}

bool DeletePalette(PaletteHandle palette) {
    std::lock_guard<std::mutex> lock(registryMutex);
    return Registry().erase(reinterpret_cast<uintptr_t>(palette)) != 0;
}

bool IsPalette(PaletteHandle palette) {
    std::lock_guard<std::mutex> lock(registryMutex);
    return Find(palette) != nullptr;
}

int GetPaletteSize(PaletteHandle palette) {
    std::lock_guard<std::mutex> lock(registryMutex);
    PaletteData* data = Find(palette);
    return data ? data->size : 0;
}

int GetPaletteEntries(PaletteHandle palette, int first, int count, PaletteEntry* out) {
    if (!out || first < 0 || count <= 0) return 0;
    std::lock_guard<std::mutex> lock(registryMutex);
    PaletteData* data = Find(palette);
    if (!data || first >= data->size) return 0;
    int n = std::min(count, data->size - first);
    std::copy(data->entries + first, data->entries + first + n, out);
    return n;
}

int SetPaletteEntries(PaletteHandle palette, int first, int count, const PaletteEntry* in) {
    if (!in || first < 0 || count <= 0) return 0;
    std::lock_guard<std::mutex> lock(registryMutex);
    PaletteData* data = Find(palette);
    if (!data || first >= data->size) return 0;
    int n = std::min(count, data->size - first);
    std::copy(in, in + n, data->entries + first);
    return n;
}

bool IsPaletteDevice() { return false; }

int GetSystemPaletteEntries(int, int, PaletteEntry*) { return 0; }

} // namespace plat

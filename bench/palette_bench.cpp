// The nearest-colour search on its two roads, and the cached lookup that
// spares it, over one 256-entry palette.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "quillcore/core/quillcore.h"

namespace {

uint32_t Next(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

LogicalPalette MakePalette() {
    LogicalPalette palette;
    palette.count = PALETTE_ENTRIES;
    uint32_t seed = 12345;
    for (int i = 1; i < PALETTE_ENTRIES; ++i) {
        uint32_t c = Next(seed);
        palette.entries[i] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
    }
    return palette;
}

std::vector<uint32_t> MakeColours() {
    std::vector<uint32_t> colours(4096);
    uint32_t seed = 777;
    for (uint32_t& c : colours) c = Next(seed) & 0xFFFFFF;
    return colours;
}

template <int (*Find)(const PaletteEntry*, int, uint32_t)> void BM_Nearest(benchmark::State& state) {
    LogicalPalette palette = MakePalette();
    std::vector<uint32_t> colours = MakeColours();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Find(palette.entries, PALETTE_ENTRIES, colours[i++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Nearest<Palette_FindNearestPlain>)->Name("Palette/NearestPlain");
BENCHMARK(BM_Nearest<Palette_FindNearestPacked>)->Name("Palette/NearestPacked");

void BM_CachedLookup(benchmark::State& state) {
    LibraryMain(LIBRARY_PROCESS_ATTACH);
    LogicalPalette source = MakePalette();
    PaletteRecord* record = Palette_GetShared(&source);
    Palette_BuildExactCache(record);
    std::vector<uint32_t> colours = MakeColours();
    for (uint32_t c : colours) Palette_LookupCached(record, c); // warm
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Palette_LookupCached(record, colours[i++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
    Palette_Release(record);
    LibraryMain(LIBRARY_PROCESS_DETACH);
}
BENCHMARK(BM_CachedLookup)->Name("Palette/CachedLookup");

} // namespace

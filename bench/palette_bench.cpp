// The nearest-colour search on its two roads, and the cached lookup that
// spares it, over one 256-entry palette. Before timing, every answer is
// checked: the two roads find entries at the same distance from each colour,
// and the cached lookup answers what a plain model of the cache answers
// (each entry at its colour's cell, a missing cell filled by the search).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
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

int Distance(const PaletteEntry& e, uint32_t colour) {
    const int r = int(e.red) - int(colour & 0xFF), g = int(e.green) - int((colour >> 8) & 0xFF),
              b = int(e.blue) - int((colour >> 16) & 0xFF);
    return r * r + g * g + b * b;
}

template <int (*Find)(const PaletteEntry*, int, uint32_t)> void BM_Nearest(benchmark::State& state) {
    LogicalPalette palette = MakePalette();
    std::vector<uint32_t> colours = MakeColours();
    for (uint32_t c : colours) {
        const int ours = Find(palette.entries, PALETTE_ENTRIES, c);
        const int plain = Palette_FindNearestPlain(palette.entries, PALETTE_ENTRIES, c);
        char text[96];
        std::snprintf(text, sizeof text, "colour %06X: entry %d is not as near as entry %d", c, ours, plain);
        if (!quillbench::Agree(state, Distance(palette.entries[ours], c) == Distance(palette.entries[plain], c), text))
            return;
    }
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
    // Warms the cache, each answer against the model's.
    std::vector<int> model(PALETTE_CACHE_SIZE, 0);
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        const PaletteEntry& e = record->palette.entries[i];
        model[PaletteCacheIndex(uint32_t(e.red) | uint32_t(e.green) << 8 | uint32_t(e.blue) << 16)] = i;
    }
    bool agree = true;
    for (uint32_t c : colours) {
        int& cell = model[PaletteCacheIndex(c)];
        if (cell == 0) cell = Palette_FindNearest(record->palette.entries, PALETTE_ENTRIES, c);
        const int cached = Palette_LookupCached(record, c);
        char text[96];
        std::snprintf(text, sizeof text, "colour %06X: the cache answers %d, the model %d", c, cached, cell);
        agree = quillbench::Agree(state, cached == cell, text);
        if (!agree) break;
    }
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

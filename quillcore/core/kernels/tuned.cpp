/*
 * Builds a whole set of routine tables for each level and publishes the set in force through one
 * atomic pointer. Rows from the SSE2 sources pass through Apply into a set, and FastRows and
 * PackedRows read it back through Chosen, which makes the choice itself when nothing has been
 * selected yet. The distance step takes another path: SelectTunedLevel hands it to the palette
 * code whenever it switches sets.
 */
#include "quillcore/core/kernels/tuned.h"

#include <algorithm>
#include <atomic>

#include "platform/base/cpu.h"
#include "quillcore/core/palette/simd/distance_pair_sse2.h"

namespace kern {
namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr TunedRow kSse2PaletteRows[] = {
    {TunedColumn::DistancePair, 0, 0, false, &Palette_PackedDistancePairSse2},
};
static_assert(TunedRowsWellFormed(kSse2PaletteRows));
constexpr bool kSse2Built = true;
#else
constexpr std::span<const TunedRow> kSse2PaletteRows;
constexpr bool kSse2Built = false;
#endif

// Every table that takes tuned forms, as one level fills them.
struct TunedTables {
    FastRowRoutines fast{};
    PackedRowRoutines packed{};
    PaletteDistancePairFn distancePair = nullptr;
};

// The result of get_if is dereferenced unchecked, and it is null when the row holds another
// alternative, so rows must satisfy TunedRowsWellFormed before they reach Apply.
template <class F> F FunctionOf(const TunedRow& row) { return *std::get_if<F>(&row.function); }

void Apply(const TunedRow& row, TunedTables& t) {
    switch (row.column) {
    case TunedColumn::Fill: t.fast.fill[row.cls] = FunctionOf<FastFillFn>(row); break;
    case TunedColumn::KeyRows: t.fast.keyRows[row.cls] = FunctionOf<FastKeyRowsFn>(row); break;
    case TunedColumn::AlphaRows: t.fast.alphaRows[row.cls] = FunctionOf<FastAlphaRowsFn>(row); break;
    case TunedColumn::EffectRun: t.fast.effectRun[row.cls][row.effect][row.packed] = FunctionOf<EffectRectFn>(row); break;
    case TunedColumn::EffectKeyed:
        t.fast.effectKeyed[row.cls][row.effect][row.packed] = FunctionOf<EffectRectFn>(row);
        break;
    case TunedColumn::Convert: t.fast.convert[row.cls][row.effect] = FunctionOf<FastConvertFn>(row); break;
    // The indexes run the other way round here: a row with cls 3 and effect 1 fills runRows[1][3].
    case TunedColumn::RunRows: t.fast.runRows[row.effect][row.cls] = FunctionOf<FastRunRowsFn>(row); break;
    case TunedColumn::Stretch: t.fast.stretch = FunctionOf<FastStretchFn>(row); break;
    case TunedColumn::Rotate: t.fast.rotate = FunctionOf<RotateFn>(row); break;
    case TunedColumn::PackedLerpRun: t.packed.lerpRun32 = FunctionOf<PackedLerpRunFn>(row); break;
    case TunedColumn::PackedAlphaRow: t.packed.alphaRow32 = FunctionOf<PackedAlphaRowFn>(row); break;
    case TunedColumn::DistancePair: t.distancePair = FunctionOf<PaletteDistancePairFn>(row); break;
    }
}

// The rows of each SSE2 source; the chooser walks them without allocating.
std::span<const TunedRow> (*const kSse2Sources[])() = {&Sse2FastRows, &Sse2RotateRows, &Sse2PackedRows,
                                                        [] { return std::span<const TunedRow>(kSse2PaletteRows); }};

TunedTables MakeTables(TunedLevel level) {
    TunedTables t;
    // The plain forms must go in first, because Apply overwrites entries; fast entries that no row
    // fills keep their initial value.
    t.packed = PackedRowsPlain();
    if (level >= TunedLevel::Sse2)
        for (auto source : kSse2Sources)
            for (const TunedRow& row : source()) Apply(row, t);
    return t;
}

const TunedTables& TablesOf(TunedLevel level) {
    // Both sets are built on the first call, whichever level it asks for, and being static they
    // outlive every pointer kept in chosen.
    static const TunedTables plain = MakeTables(TunedLevel::Plain);
    static const TunedTables sse2 = MakeTables(TunedLevel::Sse2);
    return level == TunedLevel::Sse2 ? sse2 : plain;
}

std::atomic<const TunedTables*> chosen{nullptr};

const TunedTables& Chosen() {
    const TunedTables* tables = chosen.load(std::memory_order_relaxed);
    if (!tables) {
        // Every thread that gets here makes the same choice.
        ChooseTunedCode();
        tables = chosen.load(std::memory_order_relaxed);
    }
    return *tables;
}

void Append(std::vector<TunedRow>& rows, std::span<const TunedRow> more) { rows.insert(rows.end(), more.begin(), more.end()); }

} // namespace

// The processor does not limit this list, so check ProcessorTunedLevel before calling the
// functions in it.
std::vector<TunedRow> TunedRows(TunedLevel level) {
    std::vector<TunedRow> rows;
    if (level >= TunedLevel::Sse2)
        for (auto source : kSse2Sources) Append(rows, source());
    return rows;
}

TunedLevel ProcessorTunedLevel() {
    static const TunedLevel level = [] {
        const plat::CpuInfo cpu = plat::GetCpuInfo();
        const bool sse2 = cpu.identified && cpu.hasFeatureLeaf && (cpu.featureEdx & plat::CPU_EDX_SSE2);
        // A build without the SSE2 sources answers Plain whatever the processor reports.
        return kSse2Built && sse2 ? TunedLevel::Sse2 : TunedLevel::Plain;
    }();
    return level;
}

TunedLevel SelectTunedLevel(TunedLevel level) {
    // Asking for Sse2 on a Plain processor gives min(1, 0), so Plain is selected and returned.
    level = std::min(level, ProcessorTunedLevel());
    const TunedTables& tables = TablesOf(level);
    chosen.store(&tables, std::memory_order_relaxed);
    // At Plain this passes null, since only an SSE2 row fills distancePair.
    Palette_UseFastDistancePair(tables.distancePair);
    return level;
}

void ChooseTunedCode() { SelectTunedLevel(ProcessorTunedLevel()); }

const FastRowRoutines& FastRows() { return Chosen().fast; }

const PackedRowRoutines& PackedRows() { return Chosen().packed; }

} // namespace kern

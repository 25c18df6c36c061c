// Every row of the processor's tuned level against the plain code: the check
// of the row's column, on the class, effect and form the row names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/kernels/tuned.h"
#include "quillcore/core/palette/palette.h"
#include "tests/core/kernels/tuned_cases.h"
#include "tests/support/library_fixture.h"

namespace {

using kern::TunedColumn;
using kern::TunedRow;
using tunedtest::BothWays;

class TunedRows : public quilltest::LibraryFixture {};

// The depths whose pixels take the given number of bytes.
std::vector<int32_t> DepthsOfBytes(int32_t bytes) {
    switch (bytes) {
    case 1: return {8};
    case 2: return {15, 16};
    case 3: return {24};
    default: return {32};
    }
}

int32_t DepthOfClass(int32_t cls) { return KernelClassDepth[cls]; }

// A pair step against the plain step, and the packed search with each.
void CheckDistancePair(PaletteDistancePairFn step, std::mt19937& rng, kern::TunedLevel level) {
    PaletteEntry entries[PALETTE_ENTRIES];
    for (PaletteEntry& e : entries) {
        const uint32_t v = rng();
        // Extremes now and then: the lanes saturate at 0xFFFF.
        e = rng() % 4 ? PaletteEntry{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}
                      : PaletteEntry{255, 0, 255, 0};
    }
    const uint32_t colour = rng() % 4 ? rng() : 0x00FF00FFu;
    for (int i = 0; i + 1 < PALETTE_ENTRIES; i += 2) {
        uint32_t plain[2], tuned[2];
        Palette_PackedDistancePair(entries + i, colour, &plain[0], &plain[1]);
        step(entries + i, colour, &tuned[0], &tuned[1]);
        ASSERT_EQ(plain[0], tuned[0]) << "entry " << i;
        ASSERT_EQ(plain[1], tuned[1]) << "entry " << i + 1;
    }
    const int count = 1 + int(rng() % PALETTE_ENTRIES);
    kern::SelectTunedLevel(kern::TunedLevel::Plain);
    const int plain = Palette_FindNearestPacked(entries, count, colour);
    kern::SelectTunedLevel(level);
    EXPECT_EQ(Palette_FindNearestPacked(entries, count, colour), plain) << count << " entries";
    kern::ChooseTunedCode();
}

std::string Describe(const TunedRow& row) {
    return "column " + std::to_string(int(row.column)) + ", class " + std::to_string(row.cls) + ", effect " +
           std::to_string(row.effect) + (row.packed ? ", packed" : "");
}

// The check of a row's column, on the class, effect and form it names, with
// the level of `both` in force where the check draws.
void CheckRow(BothWays& both, const TunedRow& row, std::mt19937& rng, int trial) {
    switch (row.column) {
    case TunedColumn::Fill:
    case TunedColumn::KeyRows:
        for (int32_t depth : DepthsOfBytes(row.cls)) tunedtest::CheckFillAndKey(both, rng, depth, trial);
        break;
    case TunedColumn::AlphaRows:
        for (int32_t depth : DepthsOfBytes(row.cls)) tunedtest::CheckAlphaBlend(both, rng, depth, trial % 2 == 1, trial);
        break;
    case TunedColumn::EffectRun:
    case TunedColumn::EffectKeyed:
        tunedtest::CheckEffect(both, rng, DepthOfClass(row.cls), row.effect, row.packed);
        break;
    case TunedColumn::Convert:
        tunedtest::CheckConversion(both, rng, DepthOfClass(row.cls), DepthOfClass(row.effect));
        break;
    case TunedColumn::RunRows:
        for (int32_t depth : DepthsOfBytes(row.cls)) tunedtest::CheckRunImage(both, rng, depth, trial);
        break;
    case TunedColumn::Stretch:
        for (int32_t depth : {8, 15, 16, 24, 32}) tunedtest::CheckStretch(both, rng, depth, trial);
        break;
    case TunedColumn::Rotate:
        for (int32_t depth : {8, 15, 16, 24, 32}) tunedtest::CheckRotate(rng, depth, trial, both.level());
        break;
    case TunedColumn::PackedLerpRun:
    case TunedColumn::PackedAlphaRow:
        kern::SelectTunedLevel(both.level());
        tunedtest::CheckPackedRows(kern::PackedRows(), rng, trial * 3);
        kern::ChooseTunedCode();
        break;
    case TunedColumn::DistancePair:
        CheckDistancePair(std::get<PaletteDistancePairFn>(row.function), rng, both.level());
        break;
    }
}

} // namespace

TEST_F(TunedRows, EveryRowGivesThePlainBytes) {
    const std::vector<kern::TunedLevel> levels = tunedtest::MachineLevels();
    ASSERT_FALSE(levels.empty()) << "no tuned forms on this processor";
    std::mt19937 rng(99);
    // Each level's own rows, with that level in force: a row that a higher
    // level replaces still runs where the processor stops at its level.
    for (kern::TunedLevel level : levels) {
        BothWays both(level);
        int checked = 0;
        for (const TunedRow& row : kern::TunedRows(level)) {
            if (row.level != level) continue;
            ++checked;
            SCOPED_TRACE("level " + std::to_string(int(level)) + ", " + Describe(row));
            for (int trial = 0; trial < 12; ++trial) CheckRow(both, row, rng, trial);
        }
        EXPECT_GT(checked, 0) << "level " << int(level) << " has no rows";
    }
}

TEST(TunedLevels, TheTablesAreWellFormedAndThePlainLevelHasNoRows) {
    for (int l = 0; l < kern::TUNED_LEVEL_COUNT; ++l)
        EXPECT_TRUE(kern::TunedRowsWellFormed(kern::TunedRows(kern::TunedLevel(l)))) << "level " << l;
    EXPECT_TRUE(kern::TunedRows(kern::TunedLevel::Plain).empty());
    // Selecting a level answers the one in force, never above the processor's.
    EXPECT_EQ(kern::SelectTunedLevel(kern::TunedLevel::Avx2), kern::ProcessorTunedLevel());
    EXPECT_EQ(kern::SelectTunedLevel(kern::TunedLevel::Plain), kern::TunedLevel::Plain);
    EXPECT_EQ(kern::FastRows().stretch, nullptr);
    kern::ChooseTunedCode();
}

// Each level below the processor's can be forced, and then its own rows are
// the ones in force: the SSE2 rows keep running on AVX2 processors.
TEST(TunedLevels, ALowerLevelPutsItsOwnRowsInPlace) {
    for (kern::TunedLevel level : tunedtest::MachineLevels()) {
        SCOPED_TRACE("level " + std::to_string(int(level)));
        ASSERT_EQ(kern::SelectTunedLevel(level), level);
        const kern::FastRowRoutines& fast = kern::FastRows();
        // The last row of each entry at this level is the one in place.
        std::vector<TunedRow> rows = kern::TunedRows(level);
        for (const TunedRow& row : rows) EXPECT_LE(int(row.level), int(level)) << Describe(row);
        auto last = [&](TunedColumn column, int32_t cls) -> const TunedRow* {
            const TunedRow* found = nullptr;
            for (const TunedRow& row : rows)
                if (row.column == column && row.cls == cls) found = &row;
            return found;
        };
        for (int32_t bytes = 1; bytes <= 4; ++bytes) {
            if (const TunedRow* row = last(TunedColumn::Fill, bytes)) {
                EXPECT_EQ(fast.fill[bytes], std::get<kern::FastFillFn>(row->function)) << bytes << " bytes";
            }
            if (const TunedRow* row = last(TunedColumn::KeyRows, bytes)) {
                EXPECT_EQ(fast.keyRows[bytes], std::get<kern::FastKeyRowsFn>(row->function)) << bytes << " bytes";
            }
        }
        if (const TunedRow* row = last(TunedColumn::PackedLerpRun, 0)) {
            EXPECT_EQ(kern::PackedRows().lerpRun32, std::get<kern::PackedLerpRunFn>(row->function));
        }
    }
    kern::ChooseTunedCode();
}

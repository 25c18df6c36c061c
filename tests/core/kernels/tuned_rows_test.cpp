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
    // For fills, key rows, alpha rows and run rows, cls is the number of bytes in a pixel, not a
    // depth class. Two bytes stand for both 15 and 16 bits, so such a row is checked at both
    // depths.
    switch (bytes) {
    case 1: return {8};
    case 2: return {15, 16};
    case 3: return {24};
    default: return {32};
    }
}

// For effect and conversion rows cls is an index into the depth classes. Passing a byte count here
// would pick the wrong depth: 3 means 24 bits in both readings, but 2 means class 16 here and
// two-byte pixels above.
int32_t DepthOfClass(int32_t cls) { return KernelClassDepth[cls]; }

// A pair step against the plain step, and the packed search with each.
void CheckDistancePair(PaletteDistancePairFn step, std::mt19937& rng) {
    PaletteEntry entries[PALETTE_ENTRIES];
    for (PaletteEntry& e : entries) {
        const uint32_t v = rng();
        // Extremes now and then: the lanes saturate at 0xFFFF.
        e = rng() % 4 ? PaletteEntry{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}
                      : PaletteEntry{255, 0, 255, 0};
    }
    const uint32_t colour = rng() % 4 ? rng() : 0x00FF00FFu;
    // The step works on two neighbouring entries at a time, (0, 1), (2, 3) and so on, and must
    // give both distances exactly, saturated ones included.
    for (int i = 0; i + 1 < PALETTE_ENTRIES; i += 2) {
        uint32_t plain[2], tuned[2];
        Palette_PackedDistancePair(entries + i, colour, &plain[0], &plain[1]);
        step(entries + i, colour, &tuned[0], &tuned[1]);
        ASSERT_EQ(plain[0], tuned[0]) << "entry " << i;
        ASSERT_EQ(plain[1], tuned[1]) << "entry " << i + 1;
    }
    // Counts from 1 to PALETTE_ENTRIES include odd ones, where the last entry has no partner, and
    // the full palette.
    const int count = 1 + int(rng() % PALETTE_ENTRIES);
    kern::SelectTunedLevel(kern::TunedLevel::Plain);
    const int plain = Palette_FindNearestPacked(entries, count, colour);
    // The plain answer is taken first; this call then puts the processor's own choice back, so the
    // search below runs the tuned step and no plain level is left in force for later checks.
    kern::ChooseTunedCode();
    EXPECT_EQ(Palette_FindNearestPacked(entries, count, colour), plain) << count << " entries";
}

std::string Describe(const TunedRow& row) {
    return "column " + std::to_string(int(row.column)) + ", class " + std::to_string(row.cls) + ", effect " +
           std::to_string(row.effect) + (row.packed ? ", packed" : "");
}

} // namespace

TEST_F(TunedRows, EveryRowGivesThePlainBytes) {
    // Its destructor chooses the tuned code again, also when an assertion leaves the test early.
    BothWays both;
    const std::vector<TunedRow> rows = kern::TunedRows(kern::ProcessorTunedLevel());
    // A processor without tuned forms fails the test instead of passing it with nothing compared.
    ASSERT_TRUE(both.available()) << "no tuned forms on this processor";
    ASSERT_FALSE(rows.empty());
    // One generator feeds all the rows, so adding a row or a trial changes the random cases of
    // those after it.
    std::mt19937 rng(99);
    for (const TunedRow& row : rows) {
        SCOPED_TRACE(Describe(row));
        for (int trial = 0; trial < 12; ++trial) {
            switch (row.column) {
            case TunedColumn::Fill:
            case TunedColumn::KeyRows:
                for (int32_t depth : DepthsOfBytes(row.cls)) tunedtest::CheckFillAndKey(both, rng, depth, trial);
                break;
            case TunedColumn::AlphaRows:
                for (int32_t depth : DepthsOfBytes(row.cls))
                    tunedtest::CheckAlphaBlend(both, rng, depth, trial % 2 == 1, trial);
                break;
            case TunedColumn::EffectRun:
            case TunedColumn::EffectKeyed:
                tunedtest::CheckEffect(both, rng, DepthOfClass(row.cls), row.effect, row.packed);
                break;
            case TunedColumn::Convert:
                // In a conversion row the effect field holds the destination's class, so it goes
                // through the same table as cls.
                tunedtest::CheckConversion(both, rng, DepthOfClass(row.cls), DepthOfClass(row.effect));
                break;
            case TunedColumn::RunRows:
                for (int32_t depth : DepthsOfBytes(row.cls)) tunedtest::CheckRunImage(both, rng, depth, trial);
                break;
            case TunedColumn::Stretch:
                // Stretch and rotate rows are tried at all five depths, whatever their cls says.
                for (int32_t depth : {8, 15, 16, 24, 32}) tunedtest::CheckStretch(both, rng, depth, trial);
                break;
            case TunedColumn::Rotate:
                for (int32_t depth : {8, 15, 16, 24, 32}) tunedtest::CheckRotate(rng, depth, trial);
                break;
            case TunedColumn::PackedLerpRun:
            case TunedColumn::PackedAlphaRow:
                // Row lengths run from 0 to 33 pixels in steps of 3, so the empty row and odd
                // lengths are covered.
                tunedtest::CheckPackedRows(kern::PackedRows(), rng, trial * 3);
                break;
            case TunedColumn::DistancePair:
                // std::get throws if the row holds a function of another type, so a row filed
                // under the wrong column fails here.
                CheckDistancePair(std::get<PaletteDistancePairFn>(row.function), rng);
                break;
            }
        }
    }
}

TEST(TunedLevels, TheTablesAreWellFormedAndThePlainLevelHasNoRows) {
    for (kern::TunedLevel level : {kern::TunedLevel::Plain, kern::TunedLevel::Sse2})
        EXPECT_TRUE(kern::TunedRowsWellFormed(kern::TunedRows(level)));
    EXPECT_TRUE(kern::TunedRows(kern::TunedLevel::Plain).empty());
    // Selecting a level answers the one in force, never above the processor's.
    EXPECT_EQ(kern::SelectTunedLevel(kern::TunedLevel::Sse2), kern::ProcessorTunedLevel());
    EXPECT_EQ(kern::SelectTunedLevel(kern::TunedLevel::Plain), kern::TunedLevel::Plain);
    // A null entry is how the plain level says that there is no tuned stretch, so code that reads
    // FastRows must test the pointer first.
    EXPECT_EQ(kern::FastRows().stretch, nullptr);
    kern::ChooseTunedCode();
}

// The fast forms of the packed row routines against the plain forms, byte
// for byte, on random rows of every length up to 37.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "quillcore/core/kernels/packed_rows.h"
#include "quillcore/core/kernels/tuned.h"
#include "tests/core/kernels/tuned_cases.h"

namespace tunedtest {

// Both routine tables work on copies of the same random destination, so any differing byte comes
// from the routines. A failed ASSERT leaves only this function, and the caller's loop goes on to
// the next trial.
void CheckPackedRows(const kern::PackedRowRoutines& tuned, std::mt19937& rng, int32_t count) {
    const kern::PackedRowRoutines& plain = kern::PackedRowsPlain();
    std::vector<uint8_t> src(size_t(count) * 4), dst(size_t(count) * 4), alpha(static_cast<size_t>(count));
    for (auto& b : src) b = uint8_t(rng());
    for (auto& b : dst) b = uint8_t(rng());
    for (auto& a : alpha) {
        // One alpha in four is forced to 0 and one in four to 255, so the two extremes turn up
        // often beside the partial values.
        const uint32_t r = rng() % 4;
        a = r == 0 ? 0 : r == 1 ? 255 : uint8_t(rng());
    }
    // The level runs from 0 to 128 inclusive and is repeated in the three low bytes: level 64
    // gives 0x00404040.
    const uint32_t l = rng() % 129;
    const uint32_t weights = l | (l << 8) | (l << 16);

    std::vector<uint8_t> a = dst, b = dst;
    plain.lerpRun32(src.data(), a.data(), count, weights);
    tuned.lerpRun32(src.data(), b.data(), count, weights);
    ASSERT_EQ(a, b) << "semi-transparent run, " << count << " pixels, level " << l;

    a = dst;
    b = dst;
    plain.alphaRow32(src.data(), alpha.data(), a.data(), count);
    tuned.alphaRow32(src.data(), alpha.data(), b.data(), count);
    ASSERT_EQ(a, b) << "alpha row, " << count << " pixels";
}

} // namespace tunedtest

TEST(PackedRows, Sse2FormsEqualThePlainForms) {
    ASSERT_GE(kern::ProcessorTunedLevel(), kern::TunedLevel::Sse2) << "no SSE2 forms on this processor";
    kern::SelectTunedLevel(kern::TunedLevel::Sse2);
    const kern::PackedRowRoutines& sse2 = kern::PackedRows();
    std::mt19937 rng(17);
    for (int32_t count = 0; count <= 37; ++count)
        for (int trial = 0; trial < 20; ++trial) tunedtest::CheckPackedRows(sse2, rng, count);
    // Were a pointer the same as the plain one, the comparisons above would have tested the plain
    // form against itself.
    EXPECT_NE(sse2.lerpRun32, kern::PackedRowsPlain().lerpRun32);
    EXPECT_NE(sse2.alphaRow32, kern::PackedRowsPlain().alphaRow32);
}

// The plain-against-tuned checks: each runs one random case of a kernel both
// ways, with the plain forms and with the processor's tuned forms, and
// expects the same bytes. The tests of each column loop over them, and the
// test of the tuned rows runs the check of every row's column.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "quillcore/core/kernels/tuned.h"
#include "tests/core/kernels/kernel_test_surface.h"

namespace tunedtest {

// Runs draw with the plain forms and with the tuned forms on copies of the
// same destination; answers whether the two results are the same bytes.
class BothWays {
public:
    BothWays() : tuned_(kern::ProcessorTunedLevel()) {}
    ~BothWays() { kern::ChooseTunedCode(); }
    BothWays(const BothWays&) = delete;
    BothWays& operator=(const BothWays&) = delete;
    bool available() const { return tuned_ != kern::TunedLevel::Plain; }

    ::testing::AssertionResult Same(kerneltest::TestSurface& dst, const std::function<void()>& draw) {
        const std::vector<uint8_t> before = dst.pixels;
        kern::SelectTunedLevel(kern::TunedLevel::Plain);
        draw();
        const std::vector<uint8_t> plain = dst.pixels;
        dst.pixels = before;
        kern::SelectTunedLevel(tuned_);
        draw();
        for (size_t i = 0; i < plain.size(); ++i)
            if (plain[i] != dst.pixels[i])
                return ::testing::AssertionFailure() << "byte " << i << ": plain " << int(plain[i]) << ", tuned "
                                                     << int(dst.pixels[i]);
        return ::testing::AssertionSuccess();
    }

private:
    kern::TunedLevel tuned_;
};

// One case (the trial number varies its shape) of: fills and colour-key
// copies; alpha-plane blends; an effect copy, keyed and whole; a depth
// conversion; run-image draws; a stretch.
void CheckFillAndKey(BothWays& both, std::mt19937& rng, int32_t depth, int trial);
void CheckAlphaBlend(BothWays& both, std::mt19937& rng, int32_t depth, bool packed, int trial);
void CheckEffect(BothWays& both, std::mt19937& rng, int32_t depth, int32_t effect, bool packed);
void CheckConversion(BothWays& both, std::mt19937& rng, int32_t from, int32_t to);
void CheckRunImage(BothWays& both, std::mt19937& rng, int32_t depth, int trial);
void CheckStretch(BothWays& both, std::mt19937& rng, int32_t depth, int trial);
// A free-angle turn of surfaces, plain and tuned (the library loaded).
void CheckRotate(std::mt19937& rng, int32_t depth, int trial);
// The packed row routines against their plain forms, rows of `count` pixels.
void CheckPackedRows(const kern::PackedRowRoutines& tuned, std::mt19937& rng, int32_t count);

} // namespace tunedtest

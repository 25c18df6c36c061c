// The tuned free-angle turn against the plain one: random surfaces of every
// depth, turned by random angles into destinations of random sizes, nearest
// and smooth, with and without an alpha plane and with the background kept
// or blended; pixels and alpha planes must match byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quillcore/core/kernels/tuned.h"
#include "tests/core/kernels/tuned_cases.h"
#include "tests/core/surfaces/surface_fixture.h"
#include "tests/support/library_fixture.h"

namespace {

using surfacetest::MakeSurface;
using surfacetest::SurfacePtr;

class RotateFast : public quilltest::LibraryFixture {};

std::vector<uint8_t> Bytes(const cSurfaceImplementation& s) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* row = s.row0 + ptrdiff_t(y) * s.rowStep;
        out.insert(out.end(), row, row + ptrdiff_t(s.width) * s.bytesPerPixel);
    }
    if (s.alphaRow0)
        for (int32_t y = 0; y < s.height; ++y) {
            const uint8_t* row = s.alphaRow0 + ptrdiff_t(y) * s.alphaRowStep;
            out.insert(out.end(), row, row + s.width);
        }
    return out;
}

} // namespace

namespace tunedtest {

void CheckRotate(std::mt19937& rng, int32_t depth, int trial) {
    const float angles[] = {30, 45, -20, 137.25f, 271, 359.5f, 10};
    const int32_t w = 1 + int32_t(rng() % 32), h = 1 + int32_t(rng() % 32);
    const int32_t dw = 1 + int32_t(rng() % 48), dh = 1 + int32_t(rng() % 48);
    const float angle = angles[size_t(trial) % std::size(angles)];
    const int32_t smooth = trial % 2, keep = (trial / 2) % 2;
    const bool alpha = trial % 3 == 0;
    // A background that some source pixels hold, for the kept form.
    const uint32_t background = depth == 8 ? 0 : 0x00204060;
    SurfacePtr<cBufferSurface> src = MakeSurface(depth, w, h);
    ASSERT_NE(src, nullptr);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (rng() % 4 == 0) src->kernels->SetPixel(*src, x, y, background);
            else surfacetest::PutRaw(*src, x, y, rng());
        }
    if (alpha) {
        ASSERT_NE(src->CreateAlpha(), nullptr);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) src->alphaRow0[ptrdiff_t(y) * src->alphaRowStep + x] = uint8_t(rng());
    }
    const kern::TunedLevel tuned = kern::ProcessorTunedLevel();
    std::vector<uint8_t> results[2];
    for (int way = 0; way < 2; ++way) {
        kern::SelectTunedLevel(way == 0 ? kern::TunedLevel::Plain : tuned);
        SurfacePtr<cBufferSurface> dst = MakeSurface(depth, dw, dh);
        ASSERT_NE(dst, nullptr);
        EXPECT_EQ(src->RotateAngle(dst.get(), angle, smooth, background, keep), 1);
        results[way] = Bytes(*dst);
    }
    kern::ChooseTunedCode();
    EXPECT_EQ(results[0], results[1]) << "depth " << depth << ", " << w << " x " << h << " to " << dw << " x " << dh
                                      << ", " << angle << " degrees, smooth " << smooth << ", keep " << keep
                                      << (alpha ? ", alpha" : "");
}

} // namespace tunedtest

TEST_F(RotateFast, TunedTurnsMatchThePlainTurn) {
    ASSERT_TRUE(kern::FastRows().rotate) << "no tuned turn on this processor";
    std::mt19937 rng(1961);
    for (int32_t depth : {8, 15, 16, 24, 32})
        for (int trial = 0; trial < 48; ++trial) tunedtest::CheckRotate(rng, depth, trial);
}

// Stretched blits: the nearest-pixel road with its uneven picks on odd
// sizes, the clipped road, the roads through a work surface (other depth,
// colour key, effect), and smooth resampling with its weights and holes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "tests/core/surfaces/blit/blit_fixture.h"

namespace {

using namespace blittest;
using Rows = std::vector<std::vector<uint32_t>>;

class Stretch : public BlitTest {
protected:
    // A surface whose pixels all differ (8 bits: distinct palette entries).
    cSurfaceImplementation* Numbered(int32_t depth, int32_t w, int32_t h) {
        auto* s = Make(depth, w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                Put(s, x, y, depth == 8 ? 0x01000000u | uint32_t(10 + 5 * y + x) : Rgb(8 + 40 * x, 8 + 40 * y, 128));
        return s;
    }
    // The rows a stretch should give: source columns and rows picked.
    static Rows Picked(cSurfaceImplementation* src, const std::vector<int32_t>& columns,
                       const std::vector<int32_t>& rows) {
        Rows out;
        for (int32_t y : rows) {
            out.emplace_back();
            for (int32_t x : columns) out.back().push_back(Get(src, x, y));
        }
        return out;
    }
    static cSurfaceImplementation* Grey(cSurfaceImplementation* s, const std::vector<uint32_t>& values) {
        for (size_t i = 0; i < values.size(); ++i) Put(s, int32_t(i), 0, Rgb(values[i], values[i], values[i]));
        return s;
    }
};

// Enlarging repeats each pixel the whole number of times its step holds and
// pads the end; reducing takes the first pixel of each column group but the
// last row of each row group.
TEST_F(Stretch, NearestPixelsOnOddSizes) {
    for (int32_t depth : {8, 24}) {
        auto* src = Numbered(depth, 5, 5);
        auto* small = Make(depth, 3, 3);
        EXPECT_EQ(src->StretchBlit(small, 0, 0, 3, 3, 0, 0, 5, 5, 0, 0, 0, 0), 1);
        EXPECT_EQ(Read(small), Picked(src, {0, 2, 4}, {1, 3, 3})) << depth;

        auto* three = Numbered(depth, 3, 3);
        auto* large = Make(depth, 5, 5);
        EXPECT_EQ(three->StretchBlit(large, 0, 0, 5, 5, 0, 0, 3, 3, 0, 0, 0, 0), 1);
        EXPECT_EQ(Read(large), Picked(three, {0, 1, 1, 2, 2}, {0, 1, 1, 2, 2})) << depth;
    }
}

// A rectangle half outside the destination's clip writes only inside it.
TEST_F(Stretch, ClippedRectangleWritesOnlyTheVisiblePart) {
    auto* src = Numbered(16, 3, 3);
    auto* dst = Make(16, 6, 6);
    Fill(dst, GREY);
    dst->SetClipRect(0, 0, 6, 5);
    EXPECT_EQ(src->StretchBlit(dst, -2, 3, 5, 5, 0, 0, 3, 3, 0, 0, 0, 0), 1);
    const std::vector<int32_t> columns = {0, 1, 1, 2, 2}, rows = {0, 1, 1, 2, 2};
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool visible = x < 3 && y >= 3 && y < 5;
            EXPECT_EQ(Get(dst, x, y), visible ? Get(src, columns[x + 2], rows[y - 3]) : GREY) << x << "," << y;
        }
}

TEST_F(Stretch, EqualSizesAreABlit) {
    for (uint32_t ink : {0u, 3u, 9u}) {
        auto* src = Numbered(32, 3, 2);
        Put(src, 1, 0, MAGENTA);
        Key(src, MAGENTA);
        auto* stretched = Make(32, 4, 3);
        auto* blitted = Make(32, 4, 3);
        Fill(stretched, DIM);
        Fill(blitted, DIM);
        EXPECT_EQ(src->StretchBlit(stretched, 1, 1, 3, 2, 0, 0, 3, 2, 1, ink, 0, 0), 1);
        EXPECT_EQ(src->Blit(blitted, 1, 1, 0, 0, 3, 2, 1, ink, 0, 0), 1);
        EXPECT_EQ(Read(stretched), Read(blitted)) << ink;
    }
}

TEST_F(Stretch, Refusals) {
    auto* src = Numbered(24, 3, 3);
    auto* dst = Make(24, 6, 6);
    Fill(dst, GREY);
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 6, 6, -1, 0, 3, 3, 0, 0, 0, 0), 0) << "source outside";
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 6, 6, 1, 0, 3, 3, 0, 0, 0, 0), 0) << "source beyond its width";
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 6, 6, 0, 0, 0, 3, 0, 0, 0, 0), 0) << "empty source";
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 6, 6, 0, 0, 3, 3, 2, 0, 0, 0), 0) << "blit mode 2";
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 6, 6, 0, 0, 3, 3, 0, 14, 0, 0), 0) << "effect 14";
    EXPECT_EQ(src->StretchBlit(dst, 6, 0, 6, 6, 0, 0, 3, 3, 0, 0, 0, 0), 0) << "outside the clip";
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 0, 6, 0, 0, 3, 3, 0, 0, 0, 0), 0) << "empty destination";
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 6, 6, 0, 0, 3, 3, 0, 1, 128, 0), 1) << "nothing to draw";
    EXPECT_EQ(Read(dst), Rows(6, std::vector<uint32_t>(6, GREY)));
}

// Destination spans reaching past 2^31 are clipped in 64 bits; a ratio whose
// 16.16 step does not fit 32 bits (65,535 or more destination pixels per
// source pixel, counting the accumulator's carry) is refused.
TEST_F(Stretch, HugeSpansAndSteps) {
    auto* wide = Make(32, 65536, 1);
    Fill(wide, RED);
    Put(wide, 1, 0, MAGENTA);
    auto* dst = Make(32, 8, 8);
    Fill(dst, GREY);
    EXPECT_EQ(wide->StretchBlit(dst, 5, 0, INT32_MAX, 3, 0, 0, 65536, 1, 0, 0, 0, 0), 1);
    auto* tall = Make(32, 1, 65536);
    Fill(tall, RED);
    EXPECT_EQ(tall->StretchBlit(dst, 0, 5, 3, INT32_MAX, 0, 0, 1, 65536, 0, 0, 0, 0), 1);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(Get(dst, x, y), (x >= 5 && y < 3) || (x < 3 && y >= 5) ? RED : GREY) << x << "," << y;

    auto* one = Make(32, 1, 1);
    Fill(one, RED);
    for (int32_t depth : {32, 24}) { // the direct road and the road through a work surface
        auto* to = Make(depth, 8, 8);
        Fill(to, GREY);
        EXPECT_EQ(one->StretchBlit(to, 0, 0, 65536, 1, 0, 0, 1, 1, 0, 0, 0, 0), 0) << depth;
        EXPECT_EQ(one->StretchBlit(to, 0, 0, 1, 70000, 0, 0, 1, 1, 0, 0, 0, 0), 0) << depth;
        EXPECT_EQ(Read(to), Rows(8, std::vector<uint32_t>(8, GREY))) << depth;
        EXPECT_EQ(one->StretchBlit(to, 0, 0, 65534, 2, 0, 0, 1, 1, 0, 0, 0, 0), 1) << depth;
        EXPECT_EQ(Get(to, 7, 1), RED) << depth;
    }
}

// Another depth, a colour key or an effect: the visible part is stretched
// into a work surface, then blitted.
TEST_F(Stretch, ThroughAWorkSurface) {
    // 8 bits onto 32, enlarged, half clipped.
    auto* src = Numbered(8, 3, 3);
    auto* dst = Make(32, 5, 5);
    Fill(dst, GREY);
    EXPECT_EQ(src->StretchBlit(dst, 1, 0, 5, 5, 0, 0, 3, 3, 0, 0, 0, 0), 1);
    EXPECT_EQ(Get(dst, 0, 0), GREY);
    EXPECT_EQ(Get(dst, 1, 0), Get(src, 0, 0));
    EXPECT_EQ(Get(dst, 2, 1), Get(src, 1, 1));
    EXPECT_EQ(Get(dst, 4, 4), Get(src, 2, 2));

    // Key pixels stay out; the alpha plane is not needed for that.
    auto* keyed = Make(24, 2, 1);
    Paint(keyed, {{RED, MAGENTA}});
    Key(keyed, MAGENTA);
    auto* row = Make(24, 4, 1);
    Fill(row, DIM);
    EXPECT_EQ(keyed->StretchBlit(row, 0, 0, 4, 1, 0, 0, 2, 1, 1, 0, 0, 0), 1);
    EXPECT_EQ(Read(row), (Rows{{RED, RED, DIM, DIM}}));

    // An effect on the stretched pixels: inverted.
    EXPECT_EQ(keyed->StretchBlit(row, 0, 0, 4, 1, 0, 0, 2, 1, 0, 2, 0, 0), 1);
    EXPECT_EQ(Read(row), (Rows{{Rgb(7, 255, 255), Rgb(7, 255, 255), Rgb(7, 255, 7), Rgb(7, 255, 7)}}));
}

TEST_F(Stretch, AlphaPlaneStretchedWithFlagFour) {
    auto* src = Numbered(32, 2, 1);
    ASSERT_NE(src->CreateAlpha(), nullptr);
    src->alphaRow0[0] = 10;
    src->alphaRow0[1] = 20;
    auto* dst = Make(32, 4, 1);
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 4, 1, 0, 0, 2, 1, 0, 0, 0, STRETCH_FLAG_ALPHA), 1);
    ASSERT_NE(dst->alphaRow0, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(dst->alphaRow0, dst->alphaRow0 + 4), (std::vector<uint8_t>{10, 10, 20, 20}));
    auto* without = Make(32, 4, 1);
    EXPECT_EQ(src->StretchBlit(without, 0, 0, 4, 1, 0, 0, 2, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(without->alphaRow0, nullptr);
}

// ---------------------------------------------------------------------------
// Smooth resampling

// Weights worked out by hand from the cubic rule: 2 -> 3 gives source 0
// alone, then 0.263 / 0.737 of samples 0 and 1, then sample 1 alone;
// 4 -> 2 gives 0.75 / 0.25 of samples 0 and 1, then 0.2 / 0.6 / 0.2 of
// samples 1 to 3; each sum starts at one half for rounding.
TEST_F(Stretch, ResampledRowsAndColumnsFollowTheWeights) {
    struct Case {
        std::vector<uint32_t> source, want;
    };
    const Case cases[] = {
        {{0, 200}, {0, 147, 200}},
        {{0, 100, 200, 40}, {25, 148}},
        {{90, 90, 90}, {90, 90, 90, 90, 90, 90, 90}},
    };
    for (int32_t depth : {24, 32}) {
        for (const Case& c : cases) {
            const auto m = int32_t(c.source.size()), n = int32_t(c.want.size());
            auto* src = Grey(Make(depth, m, 1), c.source);
            auto* dst = Make(depth, n, 1);
            EXPECT_EQ(ResampleRows(src, 0, 0, m, 1, dst, n, 1, 0, 0), 1);
            auto* want = Grey(Make(depth, n, 1), c.want);
            EXPECT_EQ(Read(dst), Read(want)) << depth << ": " << m << " -> " << n;

            // The same down a column.
            auto* column = Make(depth, 1, m);
            for (int32_t i = 0; i < m; ++i) Put(column, 0, i, Get(src, i, 0));
            auto* tall = Make(depth, 1, n);
            EXPECT_EQ(ResampleColumns(column, 0, 0, 1, m, tall, 1, n, 0, 0), 1);
            for (int32_t i = 0; i < n; ++i) EXPECT_EQ(Get(tall, 0, i), Get(want, i, 0)) << i;
        }
    }
}

TEST_F(Stretch, SmoothEnlargementOfOneColourStaysThatColour) {
    for (int32_t depth : {8, 15, 24, 32}) {
        auto* src = Make(depth, 3, 2);
        Fill(src, BROWN);
        auto* dst = Make(depth, 7, 5);
        EXPECT_EQ(src->StretchBlit(dst, 0, 0, 7, 5, 0, 0, 3, 2, 0, 0, 0, STRETCH_FLAG_SMOOTH), 1);
        EXPECT_EQ(Read(dst), Rows(5, std::vector<uint32_t>(7, BROWN))) << depth;
        // Both directions at once through the exported road.
        auto* work = Make(depth, 2, 3);
        EXPECT_EQ(ResampleStretch(src, 0, 0, 3, 2, work, 2, 3, 0, 0), 1);
        EXPECT_EQ(Read(work), Rows(3, std::vector<uint32_t>(2, BROWN))) << depth;
    }
}

// A destination pixel made mostly of holes (key colour or alpha 0) becomes
// the key; one made mostly of solid pixels takes their weighted colour.
TEST_F(Stretch, HolesBecomeTheKeyWhereTheyWeighMost) {
    const uint32_t A = Rgb(100, 100, 100);
    auto* src = Make(24, 4, 1);
    Paint(src, {{A, MAGENTA, MAGENTA, MAGENTA}});
    auto* dst = Make(24, 2, 1);
    EXPECT_EQ(ResampleRows(src, 0, 0, 4, 1, dst, 2, 1, 1, MAGENTA), 1);
    EXPECT_EQ(Read(dst), (Rows{{A, MAGENTA}}));
    // Without the holes flag the key is just a colour.
    EXPECT_EQ(ResampleRows(src, 0, 0, 4, 1, dst, 2, 1, 0, MAGENTA), 1);
    EXPECT_EQ(Get(dst, 0, 0), Rgb(137, 75, 137));

    // Alpha 0 makes a hole of any colour.
    auto* faded = Make(32, 4, 1);
    Paint(faded, {{A, RED, RED, RED}});
    ASSERT_NE(faded->CreateAlpha(), nullptr);
    faded->alphaRow0[0] = 255;
    auto* out = Make(32, 2, 1);
    EXPECT_EQ(ResampleRows(faded, 0, 0, 4, 1, out, 2, 1, 1, MAGENTA), 1);
    EXPECT_EQ(Read(out), (Rows{{A, MAGENTA}}));
}

TEST_F(Stretch, SmoothTransparentStretchLeavesHolesOut) {
    auto* src = Make(16, 4, 1);
    Paint(src, {{GREY, MAGENTA, MAGENTA, MAGENTA}});
    Key(src, MAGENTA);
    auto* dst = Make(16, 2, 1);
    Fill(dst, DIM);
    EXPECT_EQ(src->StretchBlit(dst, 0, 0, 2, 1, 0, 0, 4, 1, 1, 0, 0, STRETCH_FLAG_SMOOTH_HOLES), 1);
    EXPECT_EQ(Read(dst), (Rows{{GREY, DIM}}));
}

TEST_F(Stretch, ResamplersRefuseRectanglesOutsideTheirSurfaces) {
    auto* src = Make(24, 4, 2);
    auto* dst = Make(24, 3, 2);
    EXPECT_EQ(ResampleRows(src, 1, 0, 4, 2, dst, 3, 2, 0, 0), 0) << "source beyond its width";
    EXPECT_EQ(ResampleRows(src, 0, 0, 4, 2, dst, 5, 2, 0, 0), 0) << "destination too small";
    EXPECT_EQ(ResampleColumns(src, 0, 0, 4, 0, dst, 3, 2, 0, 0), 0) << "empty source";
    EXPECT_EQ(ResampleStretch(nullptr, 0, 0, 4, 2, dst, 3, 2, 0, 0), 0);
    EXPECT_EQ(ResampleStretch(src, 0, 0, 4, 2, nullptr, 3, 2, 0, 0), 0);
}

} // namespace

// The tuned row forms against the plain loops: every column that has a tuned
// form is run on the same random surfaces both ways, at every tuned level the
// processor has, and the destinations must match byte for byte. Rectangles reach the end of the buffers half of the
// time (the buffers are exactly their rows, so a read or write past a row
// shows under AddressSanitizer), and widths run past a few vector steps.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"
#include "tests/core/kernels/tuned_cases.h"

using kerneltest::TestSurface;
using tunedtest::BothWays;
using tunedtest::MachineLevels;

namespace {

// A rectangle of a random size inside both surfaces of w x h; half of the
// time it ends at their last pixel.
struct Rect {
    int32_t sx, sy, dx, dy, w, h;
};

Rect RandomRect(std::mt19937& rng, int32_t w, int32_t h) {
    Rect r{};
    r.w = 1 + int32_t(rng() % uint32_t(w));
    r.h = 1 + int32_t(rng() % uint32_t(h));
    if (rng() % 2) {
        r.sx = r.dx = w - r.w;
        r.sy = r.dy = h - r.h;
    } else {
        r.sx = int32_t(rng() % uint32_t(w - r.w + 1));
        r.sy = int32_t(rng() % uint32_t(h - r.h + 1));
        r.dx = int32_t(rng() % uint32_t(w - r.w + 1));
        r.dy = int32_t(rng() % uint32_t(h - r.h + 1));
    }
    return r;
}

uint32_t KeyFor(std::mt19937& rng, int32_t depth) {
    const uint32_t k = rng();
    return depth == 32 ? (k & 0xFFFFFF) : depth == 24 ? (k & 0xFFFFFF) : depth == 8 ? (k & 0xFF) : (k & 0xFFFF);
}

constexpr int kTrials = 60;

// The run image of a surface's pixels against its key.
std::vector<uint8_t> RunImageOf(TestSurface& s) {
    uint32_t head[3] = {};
    const BlitKernelRow& row = s.row();
    row.MeasureRunImage(head, s.f.row0, s.f.width, s.f.height, s.f.rowStep, s.f.transparentValue);
    std::vector<uint8_t> block(head[0]);
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) block[size_t(i * 4 + b)] = uint8_t(head[i] >> (8 * b));
    row.BuildRunImage(block.data(), s.f.row0, s.f.width, s.f.height, s.f.rowStep, s.f.transparentValue);
    return block;
}

} // namespace

namespace tunedtest {

void CheckFillAndKey(BothWays& both, std::mt19937& rng, int32_t depth, int trial) {
    // Now and then rows long enough for stores lined up on vector boundaries.
    const int32_t w = 1 + int32_t(rng() % (trial % 4 == 1 ? 400 : 70)), h = 1 + int32_t(rng() % 4);
    TestSurface src(depth, w, h, trial % 3 == 0), dst(depth, w, h, trial % 5 == 0);
    const uint32_t key = KeyFor(rng, depth);
    src.Key(key);
    // Runs of key pixels as well as scattered ones.
    src.Randomise(rng, key, trial % 2 ? 0.3 : 0.8);
    dst.Randomise(rng, key, 0.0);
    const Rect r = RandomRect(rng, w, h);
    const BlitKernelRow& row = src.row();
    const uint32_t colour = depth == 8 ? rng() & 0xFF : rng() & 0xFFFFFF;
    SCOPED_TRACE("depth " + std::to_string(depth) + ", " + std::to_string(r.w) + " x " + std::to_string(r.h));

    EXPECT_TRUE(both.Same(dst, [&] { row.Fill(dst.f, r.dx, r.dy, dst.f.rowStep, r.w, r.h, colour); }));
    EXPECT_TRUE(both.Same(dst, [&] { row.TransparentCopy(dst.f, r.dx, r.dy, src.f, r.sx, r.sy, r.w, r.h); }));
    // A pixel whose fourth byte alone differs from the key is drawn.
    if (depth == 32) {
        src.Set(r.sx, r.sy, key | 0x01000000);
        EXPECT_TRUE(both.Same(dst, [&] { row.TransparentCopy(dst.f, r.dx, r.dy, src.f, r.sx, r.sy, r.w, r.h); }));
    }
}

void CheckAlphaBlend(BothWays& both, std::mt19937& rng, int32_t depth, bool packed, int trial) {
    const int32_t w = 1 + int32_t(rng() % (trial % 4 == 2 ? 300 : 40)), h = 1 + int32_t(rng() % 4);
    TestSurface src(depth, w, h), dst(depth, w, h);
    src.Randomise(rng, 0, 0.0);
    dst.Randomise(rng, 0, 0.0);
    src.AddAlpha();
    src.Packed(packed);
    // Groups of clear and opaque pixels among partial ones.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t pick = (uint32_t(x / 4) * 7 + uint32_t(y) + uint32_t(trial)) % 4;
            src.SetAlpha(x, y, pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(rng()));
        }
    const Rect r = RandomRect(rng, w, h);
    SCOPED_TRACE("depth " + std::to_string(depth) + (packed ? " packed" : " integer"));
    EXPECT_TRUE(both.Same(dst, [&] { src.row().TransparentCopy(dst.f, r.dx, r.dy, src.f, r.sx, r.sy, r.w, r.h); }));
}

void CheckEffect(BothWays& both, std::mt19937& rng, int32_t depth, int32_t effect, bool packed) {
    const int32_t w = 1 + int32_t(rng() % (rng() % 4 == 0 ? 300 : 50)), h = 1 + int32_t(rng() % 3);
    TestSurface src(depth, w, h), dst(depth, w, h);
    const uint32_t key = KeyFor(rng, depth);
    src.Key(key);
    src.Randomise(rng, key, 0.4);
    dst.Randomise(rng, key, 0.2);
    dst.Packed(packed);
    // Levels 0 to 140: those above 128 count as 128.
    const uint32_t level = rng() % 141;
    const uintptr_t param = effect == INK_EFFECT_SEMI_TRANSPARENT ? level : (uintptr_t(level) << 24) | (rng() & 0xFFFFFF);
    const Rect r = RandomRect(rng, w, h);
    const BlitKernelRow& row = src.row();
    SCOPED_TRACE("depth " + std::to_string(depth) + ", effect " + std::to_string(effect) + (packed ? " packed" : "") +
                 ", level " + std::to_string(level));
    EXPECT_TRUE(both.Same(
        dst, [&] { row.TransparentCopyEffect(dst.f, r.dx, r.dy, src.f, r.sx, r.sy, r.w, r.h, effect, param); }));
    EXPECT_TRUE(both.Same(dst, [&] { row.CopyEffect(dst.f, r.dx, r.dy, src.f, r.sx, r.sy, r.w, r.h, effect, param); }));
}

void CheckConversion(BothWays& both, std::mt19937& rng, int32_t from, int32_t to) {
    const int32_t w = 1 + int32_t(rng() % (rng() % 4 == 0 ? 300 : 40)), h = 1 + int32_t(rng() % 3);
    TestSurface src(from, w, h), dst(to, w, h);
    src.Randomise(rng, 0, 0.1); // some zero pixels: their own rule in 15 and 16 bits
    // and some dark ones whose fields all cut to 0 (they become 1), or with
    // bits outside the colour alone (the fourth byte, bit 15 of 15 bits).
    const uint32_t dark[] = {0x00000001, 0x00070307, 0xFF000000, 0x00008000};
    const uint32_t mask = from == 32 ? 0xFFFFFFFFu : from == 24 ? 0xFFFFFFu : 0xFFFFu;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (rng() % 8 == 0) src.Set(x, y, dark[rng() % 4] & mask);
    dst.Randomise(rng, 0, 0.0);
    const Rect r = RandomRect(rng, w, h);
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    EXPECT_TRUE(both.Same(dst, [&] {
        src.row().ConvertDepth(dst.f, r.dx, r.dy, r.w * dst.f.bytesPerPixel, src.f, r.sx, r.sy, r.w, r.h);
    }));
}

void CheckRunImage(BothWays& both, std::mt19937& rng, int32_t depth, int trial) {
    // Widths past 255 give split runs.
    const int32_t w = 1 + int32_t(rng() % (trial % 4 == 0 ? 600 : 60)), h = 1 + int32_t(rng() % 4);
    TestSurface pixels(depth, w, h), dst(depth, w, h);
    const uint32_t key = KeyFor(rng, depth);
    pixels.Key(key);
    pixels.Randomise(rng, key, trial % 3 == 0 ? 0.95 : 0.5);
    dst.Randomise(rng, key, 0.0);
    std::vector<uint8_t> block = RunImageOf(pixels);
    // Some blocks are damaged: a run count past the width, or a block
    // that ends early. Both walks must stop at the same place.
    const int damage = trial % 5;
    if (damage == 1 && block.size() > 4 + 8 * size_t(h)) block[4 + 8 * size_t(h)] = 250;
    if (damage == 2) {
        const uint32_t shorter = uint32_t(block.size()) - uint32_t(rng() % (block.size() - 4 * size_t(h)));
        for (int b = 0; b < 4; ++b) block[size_t(b)] = uint8_t(shorter >> (8 * b));
    }
    SurfaceFields src = pixels.f;
    src.row0 = src.buffer = block.data();
    src.rowStep = src.pitch = 0;
    src.kernels = &RunImageKernelTable[src.depthClass];
    const int32_t sy = int32_t(rng() % uint32_t(h));
    const int32_t rows = h - sy;
    // The whole width, then a window inside it: both through the tuned walk.
    const int32_t sx = trial % 2 ? 0 : int32_t(rng() % uint32_t(w));
    const int32_t width = trial % 2 ? w : 1 + int32_t(rng() % uint32_t(w - sx));
    SCOPED_TRACE("depth " + std::to_string(depth) + ", width " + std::to_string(w) + ", damage " +
                 std::to_string(damage));
    EXPECT_TRUE(both.Same(dst, [&] { src.kernels->TransparentCopy(dst.f, 0, 0, src, sx, sy, width, rows); }));
    EXPECT_TRUE(both.Same(dst, [&] { src.kernels->Copy(dst.f, 0, 0, src, sx, sy, width, rows); }));
}

void CheckStretch(BothWays& both, std::mt19937& rng, int32_t depth, int trial) {
    // Enlarging, reducing and mixed, now and then wider than the map.
    const int32_t sw = 1 + int32_t(rng() % 40), sh = 1 + int32_t(rng() % 12);
    const int32_t dw = trial == 0 ? 2100 : 1 + int32_t(rng() % 90), dh = 1 + int32_t(rng() % 20);
    TestSurface src(depth, sw + 3, sh + 2), dst(depth, dw + 2, dh + 1, trial % 2 == 1);
    src.Randomise(rng, 0, 0.0);
    dst.Randomise(rng, 0, 0.0);
    SCOPED_TRACE("depth " + std::to_string(depth) + ", " + std::to_string(sw) + " x " + std::to_string(sh) + " to " +
                 std::to_string(dw) + " x " + std::to_string(dh));
    EXPECT_TRUE(both.Same(dst, [&] { BlitKernel_Stretch(dst.f, 1, 1, src.f, 2, 1, dw, dh, sw, sh); }));
}

} // namespace tunedtest

using namespace tunedtest;

TEST(KernelsFast, FillsAndColourKeyCopiesMatchThePlainLoops) {
    const std::vector<kern::TunedLevel> levels = MachineLevels();
    ASSERT_FALSE(levels.empty()) << "no tuned forms on this processor";
    std::mt19937 rng(2024);
    for (kern::TunedLevel level : levels) {
        BothWays both(level);
        for (int32_t depth : {8, 15, 16, 24, 32})
            for (int trial = 0; trial < kTrials; ++trial) CheckFillAndKey(both, rng, depth, trial);
    }
}

TEST(KernelsFast, AlphaPlaneBlendsMatchThePlainLoops) {
    const std::vector<kern::TunedLevel> levels = MachineLevels();
    ASSERT_FALSE(levels.empty()) << "no tuned forms on this processor";
    std::mt19937 rng(77);
    for (kern::TunedLevel level : levels) {
        BothWays both(level);
        for (int32_t depth : {24, 32})
            for (bool packed : {false, true})
                for (int trial = 0; trial < kTrials; ++trial) CheckAlphaBlend(both, rng, depth, packed, trial);
    }
}

TEST(KernelsFast, EffectCopiesMatchThePlainLoops) {
    const std::vector<kern::TunedLevel> levels = MachineLevels();
    ASSERT_FALSE(levels.empty()) << "no tuned forms on this processor";
    std::mt19937 rng(5150);
    for (kern::TunedLevel level : levels) {
        BothWays both(level);
        for (int32_t depth : {15, 16, 24, 32})
            for (int32_t effect = 1; effect < INK_EFFECT_KERNEL_CODES; ++effect) {
                if (effect == INK_EFFECT_NONE) continue;
                for (int trial = 0; trial < kTrials / 3; ++trial) CheckEffect(both, rng, depth, effect, trial % 2 == 1);
            }
    }
}

// The whole-row effects of 32 bits (the tuned rows work a row's first and
// last vector apart from the vectors on the destination's boundaries between
// them): every width from 1 to 33 and some longer, the destination at every
// 4-byte place of a 32-byte vector and, on the first, at 1 to 3 bytes past a
// 4-byte boundary; the source at places of its own; the rectangle ending at
// the destination's last byte. Each as the plain loop draws it.
TEST(KernelsFast, WholeRowEffectsIn32BitsAtEveryWidthAndPlace) {
    const std::vector<kern::TunedLevel> levels = MachineLevels();
    ASSERT_FALSE(levels.empty()) << "no tuned forms on this processor";
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 33; ++w) widths.push_back(w);
    for (int32_t w : {40, 63, 64, 65, 71, 130, 257}) widths.push_back(w);
    struct EffectCase {
        int32_t effect;
        uintptr_t parameter;
    };
    const EffectCase effects[] = {{INK_EFFECT_ADD, 0}, {INK_EFFECT_SUBTRACT, 0}, {INK_EFFECT_SEMI_TRANSPARENT, 40}};
    std::mt19937 rng(3232);
    for (kern::TunedLevel level : levels) {
        BothWays both(level);
        for (const EffectCase& e : effects)
            for (bool packed : {false, true})
                for (int32_t w : widths)
                    for (int32_t place = 0; place < 11; ++place) {
                        // Places 0 - 7: pixels into the row; 8 - 10: 1 - 3 bytes.
                        const int32_t dx = place < 8 ? place : 0, shift = place < 8 ? 0 : place - 7;
                        const int32_t sx = (w + place) % 5, h = 2;
                        TestSurface src(32, sx + w, h), dst(32, dx + w + (shift ? 1 : 0), h);
                        src.Randomise(rng, 0, 0.0);
                        dst.Randomise(rng, 0, 0.0);
                        dst.Packed(packed);
                        dst.f.row0 += shift;
                        dst.f.buffer += shift;
                        SCOPED_TRACE("effect " + std::to_string(e.effect) + (packed ? " packed" : "") + ", width " +
                                     std::to_string(w) + ", " + std::to_string(dx) + " pixels and " +
                                     std::to_string(shift) + " bytes in, source at " + std::to_string(sx));
                        EXPECT_TRUE(both.Same(dst, [&] {
                            src.row().CopyEffect(dst.f, dx, 0, src.f, sx, 0, w, h, e.effect, e.parameter);
                        }));
                    }
    }
}

TEST(KernelsFast, DepthConversionsMatchThePlainLoops) {
    const std::vector<kern::TunedLevel> levels = MachineLevels();
    ASSERT_FALSE(levels.empty()) << "no tuned forms on this processor";
    std::mt19937 rng(31337);
    for (kern::TunedLevel level : levels) {
        BothWays both(level);
        for (int32_t from : {15, 16, 24, 32})
            for (int32_t to : {15, 16, 24, 32})
                for (int trial = 0; trial < kTrials / 4; ++trial) CheckConversion(both, rng, from, to);
    }
}

TEST(KernelsFast, RunImageDrawsMatchThePlainWalk) {
    const std::vector<kern::TunedLevel> levels = MachineLevels();
    ASSERT_FALSE(levels.empty()) << "no tuned forms on this processor";
    std::mt19937 rng(8086);
    for (kern::TunedLevel level : levels) {
        BothWays both(level);
        for (int32_t depth : {8, 16, 24, 32})
            for (int trial = 0; trial < kTrials; ++trial) CheckRunImage(both, rng, depth, trial);
    }
}

TEST(KernelsFast, StretchesMatchThePlainWalk) {
    const std::vector<kern::TunedLevel> levels = MachineLevels();
    ASSERT_FALSE(levels.empty()) << "no tuned forms on this processor";
    std::mt19937 rng(4004);
    for (kern::TunedLevel level : levels) {
        BothWays both(level);
        for (int32_t depth : {8, 15, 16, 24, 32})
            for (int trial = 0; trial < kTrials; ++trial) CheckStretch(both, rng, depth, trial);
    }
}

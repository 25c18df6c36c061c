// 24-bit kernels: the ink-effect rules worked out by hand on three-byte pixels
// (values 0xRRGGBB: blue in the first byte), and every column on rectangles
// that end at the very last byte of their buffers (exactly sized, so a read or
// write past a pixel shows under AddressSanitizer), drawn alike by the 24-bit
// class and the 32-bit class on the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"

using kerneltest::TestSurface;

namespace {

constexpr uintptr_t Level(uint32_t l, uint32_t colour) { return (uintptr_t(l) << 24) | colour; }

} // namespace

TEST(InkEffect24, RulesWorkedOutOnThreeBytePixels) {
    struct Case {
        const char* name;
        int32_t effect;
        uint32_t s, d;
        uintptr_t param;
        uint32_t key;      // the source's transparent value
        uint32_t pixel;    // one-pixel and run forms
        uint32_t constant; // constant-run form (source = the key)
    } const cases[] = {
        // blue 255 over 0 at level 64: (255 x 64) >> 7 = 127; the key (red 255) the same way
        {"semi-transparent", 1, 0x0000FF, 0x000000, 64, 0xFF0000, 0x00007F, 0x7F0000},
        // level 32: red (255 x 96 + 32 x 32) >> 7 = 199, green (128 x 96 + 64 x 32) >> 7 = 112,
        // blue (64 x 96 + 96 x 32) >> 7 = 72
        {"semi-transparent, every channel", 1, 0xFF8040, 0x204060, 32, 0x000000, 0xC77048, 0x081018},
        {"semi-transparent level 0", 1, 0x123456, 0xABCDEF, 0, 0x000000, 0x123456, 0x000000},
        {"semi-transparent level 128", 1, 0x123456, 0xABCDEF, 128, 0x000000, 0xABCDEF, 0xABCDEF},
        {"inverted", 2, 0x123456, 0xABCDEF, 0, 0x000000, 0xEDCBA9, 0xFFFFFF},
        {"xor", 3, 0x0F0F0F, 0xF0F0FF, 0, 0x000000, 0xFFFFF0, 0xF0F0FF},
        {"and", 4, 0x0F0F0F, 0xF3F3F3, 0, 0x00FF00, 0x030303, 0x00F300},
        {"or", 5, 0x0F0000, 0x00F000, 0, 0x000001, 0x0FF000, 0x00F001},
        {"and not", 8, 0x0F0F0F, 0xF3F3F3, 0, 0xF00000, 0xF0F0F0, 0x03F3F3},
        // effect 6 with level 64 and the colour red (pixel 0xFF0000): a destination equal
        // to the key (0) blends with red, any other with itself
        {"blend on key, d is the key", 6, 0x0000FF, 0x000000, Level(64, 0x0000FF), 0x000000, 0x7F007F, 0x7F0000},
        {"blend on key, d kept", 6, 0x0000FF, 0x00FF00, Level(64, 0x0000FF), 0x000000, 0x007F7F, 0x007F00},
        // red 0xF0 + 0x20 saturates; no carry into green
        {"additive", 9, 0xF01010, 0x201020, 0, 0x101010, 0xFF2030, 0x302030},
        {"additive, key 0", 9, 0xFFFFFF, 0x010203, 0, 0x000000, 0xFFFFFF, 0x010203},
        // (5 x 255) >> 4 = 79; (2 x 255) >> 4 = 31; (9 x 255) >> 4 = 143
        {"monochrome red", 10, 0xFF0000, 0x123456, 0, 0x0000FF, 0x4F4F4F, 0x1F1F1F},
        {"monochrome green", 10, 0x00FF00, 0x123456, 0, 0x000000, 0x8F8F8F, 0x000000},
        {"subtractive", 11, 0x102030, 0x080040, 0, 0x000001, 0x000010, 0x08003F},
        // effect 12 with level 64 and the colour red: red destinations stay
        {"blend except, red stays", 12, 0xFFFFFF, 0xFF0000, Level(64, 0x0000FF), 0x000000, 0xFF0000, 0xFF0000},
        {"blend except, others blend", 12, 0xFFFFFF, 0x000000, Level(64, 0x0000FF), 0x000000, 0x7F7F7F, 0x000000},
    };
    for (const Case& c : cases)
        for (bool packed : {false, true}) {
            const EffectRoutineSet* set = EffectRoutines(DEPTH_CLASS_24, 24, c.effect, packed);
            ASSERT_NE(set, nullptr) << c.name;
            EffectState st;
            st.parameter = c.param;
            st.keyValue = c.key;
            set->init(st);
            EXPECT_EQ(set->pixel(c.s, c.d, st), c.pixel) << c.name << " packed " << packed;
            // The run and constant-run forms on three-byte buffers with a guard byte.
            uint8_t s[4] = {uint8_t(c.s), uint8_t(c.s >> 8), uint8_t(c.s >> 16), 0xEE};
            uint8_t d[4] = {uint8_t(c.d), uint8_t(c.d >> 8), uint8_t(c.d >> 16), 0xEE};
            set->run(s, d, 1, st);
            EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16, int(c.pixel)) << c.name << " run, packed " << packed;
            EXPECT_EQ(d[3], 0xEE);
            d[0] = uint8_t(c.d), d[1] = uint8_t(c.d >> 8), d[2] = uint8_t(c.d >> 16);
            set->constantRun(d, 1, st);
            EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16, int(c.constant)) << c.name << " constant, packed " << packed;
            EXPECT_EQ(d[3], 0xEE);
        }
}

namespace {

// A 32-bit surface holding the same pixels (fourth byte 0), key, alpha plane
// and flags as a 24-bit one.
void Mirror32(const TestSurface& s24, TestSurface& s32) {
    for (int32_t y = 0; y < s24.f.height; ++y)
        for (int32_t x = 0; x < s24.f.width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, s24.f.row0 + ptrdiff_t(y) * s24.f.rowStep + 3 * x, 3);
            s32.Set(x, y, v);
        }
    s32.f.transparentValue = s24.f.transparentValue;
    s32.f.transparentColour = s24.f.transparentColour;
    if (!s24.alpha.empty()) {
        s32.AddAlpha();
        s32.alpha = s24.alpha;
        s32.f.alphaRow0 = s32.alpha.data();
    }
}

::testing::AssertionResult Same(TestSurface& a24, TestSurface& a32) {
    for (int32_t y = 0; y < a24.f.height; ++y)
        for (int32_t x = 0; x < a24.f.width; ++x)
            if (a24.Get(x, y) != (a32.Get(x, y) & 0xFFFFFF))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex << a24.Get(x, y)
                                                     << " against " << a32.Get(x, y);
    return ::testing::AssertionSuccess();
}

uint32_t Mix(uint32_t d, uint32_t s, uintptr_t user) { return (d ^ (s << 1)) + uint32_t(user); }
uint32_t Constant(uint32_t, uint32_t, uintptr_t user) { return uint32_t(user); }

} // namespace

// Rectangles from x = 2 to the right edge of surfaces whose buffers end with
// their last row (top-down) or their first (bottom-up): every column of the
// 24-bit row, and the run-image row, draws what the 32-bit class draws.
TEST(Kernels24, EveryColumnStaysInsideItsPixelsAndDrawsAsThirtyTwoBits) {
    std::mt19937 rng(24);
    const uint32_t key = 0x123456;
    const BlitKernelRow& k24 = BlitKernelTable[DEPTH_CLASS_24];
    const BlitKernelRow& k32 = BlitKernelTable[DEPTH_CLASS_32];
    for (bool bottomUp : {false, true})
        for (bool packed : {false, true})
            for (int32_t width = 1; width <= 9; ++width) {
                const int32_t w = width + 2, h = 2, x = 2;
                TestSurface src(24, w, h, bottomUp), dst(24, w, h, bottomUp);
                TestSurface src32(32, w, h), dst32(32, w, h);
                src.Key(key);
                src.Randomise(rng, key, 0.3);
                dst.Randomise(rng, key, 0.1);
                Mirror32(src, src32);
                Mirror32(dst, dst32);
                dst.Packed(packed);
                dst32.Packed(packed);
                std::string where = "width " + std::to_string(width) + (bottomUp ? " bottom-up" : "") +
                                    (packed ? " packed" : "");

                // Columns 0-2 at the last pixels.
                k24.SetPixel(dst.f, w - 1, h - 1, 0x00ABCDEF);
                k32.SetPixel(dst32.f, w - 1, h - 1, 0x00ABCDEF);
                EXPECT_EQ(k24.GetPixel(dst.f, w - 1, h - 1), 0x00ABCDEFu) << where;
                k24.Fill(dst.f, x, 1, dst.f.rowStep, width, 1, 0x00102030);
                k32.Fill(dst32.f, x, 1, dst32.f.rowStep, width, 1, 0x00102030);
                ASSERT_TRUE(Same(dst, dst32)) << where << " fill";

                k24.TransparentCopy(dst.f, x, 0, src.f, x, 0, width, h);
                k32.TransparentCopy(dst32.f, x, 0, src32.f, x, 0, width, h);
                ASSERT_TRUE(Same(dst, dst32)) << where << " colour-key copy";
                for (int32_t effect = 1; effect <= 12; ++effect) {
                    if (effect == INK_EFFECT_NONE) continue;
                    const uintptr_t param = effect == 1 ? 40 : Level(40, 0x00563412);
                    k24.TransparentCopyEffect(dst.f, x, 0, src.f, x, 0, width, h, effect, param);
                    k32.TransparentCopyEffect(dst32.f, x, 0, src32.f, x, 0, width, h, effect, param);
                    ASSERT_TRUE(Same(dst, dst32)) << where << " keyed effect " << effect;
                    k24.CopyEffect(dst.f, x, 0, src.f, x, 0, width, h, effect, param);
                    k32.CopyEffect(dst32.f, x, 0, src32.f, x, 0, width, h, effect, param);
                    ASSERT_TRUE(Same(dst, dst32)) << where << " effect " << effect;
                }
                k24.TransparentCopyFunction(dst.f, x, 0, src.f, x, 0, width, h, &Mix, 3);
                k32.TransparentCopyFunction(dst32.f, x, 0, src32.f, x, 0, width, h, &Mix, 3);
                ASSERT_TRUE(Same(dst, dst32)) << where << " keyed function";
                k24.CopyFunction(dst.f, x, 0, src.f, x, 0, width, h, &Mix, 5);
                k32.CopyFunction(dst32.f, x, 0, src32.f, x, 0, width, h, &Mix, 5);
                ASSERT_TRUE(Same(dst, dst32)) << where << " function";
                if (width >= 2) {
                    k24.MirrorRows(dst.f, x, 0, dst.f.rowStep, width, h);
                    k32.MirrorRows(dst32.f, x, 0, dst32.f.rowStep, width, h);
                    ASSERT_TRUE(Same(dst, dst32)) << where << " mirror";
                }
                const uint32_t last = k24.GetPixel(dst.f, w - 1, h - 1);
                k24.ReplaceColour(dst.f, x, 0, width, h, dst.f.rowStep, 0x00777777, last);
                k32.ReplaceColour(dst32.f, x, 0, width, h, dst32.f.rowStep, 0x00777777, last);
                ASSERT_TRUE(Same(dst, dst32)) << where << " replace";
                EXPECT_EQ(k24.GetPixel(dst.f, w - 1, h - 1), 0x00777777u) << where;

                // Through an alpha plane: the 24-bit blend is the integer form
                // whatever the source's flags; the 32-bit reference's source
                // flags are clear, so it blends the integer way too.
                src.AddAlpha();
                for (uint8_t& a : src.alpha) a = uint8_t(rng() % 3 == 0 ? 0 : rng() % 2 ? 255 : rng());
                src32.AddAlpha();
                src32.alpha = src.alpha;
                src32.f.alphaRow0 = src32.alpha.data();
                src.Packed(true);
                k24.TransparentCopy(dst.f, x, 0, src.f, x, 0, width, h);
                k32.TransparentCopy(dst32.f, x, 0, src32.f, x, 0, width, h);
                ASSERT_TRUE(Same(dst, dst32)) << where << " alpha copy";
                for (int32_t effect : {1, 2, 6, 9, 12}) {
                    const uintptr_t param = effect == 1 ? 100 : Level(100, 0x00FF00FF);
                    k24.TransparentCopyEffect(dst.f, x, 0, src.f, x, 0, width, h, effect, param);
                    k32.TransparentCopyEffect(dst32.f, x, 0, src32.f, x, 0, width, h, effect, param);
                    ASSERT_TRUE(Same(dst, dst32)) << where << " alpha effect " << effect;
                }
                src.f.alphaRow0 = nullptr;
                src32.f.alphaRow0 = nullptr;

                // Conversions out of the class and into it.
                // (32 bits into 32 bits is no conversion: the reference copies.)
                for (int32_t other : {15, 16, 32}) {
                    TestSurface o(other, w, h, bottomUp), o32(other, w, h);
                    k24.ConvertDepth(o.f, x, 0, width * o.f.bytesPerPixel, src.f, x, 0, width, h);
                    if (other == 32) k32.Copy(o32.f, x, 0, src32.f, x, 0, width, h);
                    else k32.ConvertDepth(o32.f, x, 0, width * o32.f.bytesPerPixel, src32.f, x, 0, width, h);
                    for (int32_t yy = 0; yy < h; ++yy)
                        for (int32_t xx = 0; xx < w; ++xx) ASSERT_EQ(o.Get(xx, yy), o32.Get(xx, yy)) << where;
                    o.row().ConvertDepth(dst.f, x, 0, width * 3, o.f, x, 0, width, h);
                    if (other == 32) k32.Copy(dst32.f, x, 0, o.f, x, 0, width, h);
                    else o.row().ConvertDepth(dst32.f, x, 0, width * 4, o.f, x, 0, width, h);
                    ASSERT_TRUE(Same(dst, dst32)) << where << " from " << other;
                }

                // The run form: measured and built from the right edge, drawn
                // by every run column.
                uint32_t head[3];
                const uint8_t* first = src.At(x, 0);
                k24.MeasureRunImage(head, first, width, h, src.f.rowStep, key);
                std::vector<uint8_t> block(head[0]);
                for (int i = 0; i < 12; ++i) block[size_t(i)] = uint8_t(head[i / 4] >> (8 * (i % 4)));
                k24.BuildRunImage(block.data(), first, width, h, src.f.rowStep, key);
                uint32_t head32[3];
                k32.MeasureRunImage(head32, src32.At(x, 0), width, h, src32.f.rowStep, key);
                std::vector<uint8_t> block32(head32[0]);
                for (int i = 0; i < 12; ++i) block32[size_t(i)] = uint8_t(head32[i / 4] >> (8 * (i % 4)));
                k32.BuildRunImage(block32.data(), src32.At(x, 0), width, h, src32.f.rowStep, key);
                SurfaceFields runs = src.f, runs32 = src32.f;
                runs.width = runs32.width = width;
                runs.row0 = block.data();
                runs32.row0 = block32.data();
                const BlitKernelRow& r24 = RunImageKernelTable[DEPTH_CLASS_24];
                const BlitKernelRow& r32 = RunImageKernelTable[DEPTH_CLASS_32];
                r24.TransparentCopyEffect(dst.f, x, 0, runs, 0, 0, width, h, INK_EFFECT_ADD, 0);
                r32.TransparentCopyEffect(dst32.f, x, 0, runs32, 0, 0, width, h, INK_EFFECT_ADD, 0);
                r24.CopyEffect(dst.f, x, 0, runs, 0, 0, width, h, INK_EFFECT_SEMI_TRANSPARENT, 50);
                r32.CopyEffect(dst32.f, x, 0, runs32, 0, 0, width, h, INK_EFFECT_SEMI_TRANSPARENT, 50);
                ASSERT_TRUE(Same(dst, dst32)) << where << " run effects";
                r24.TransparentCopy(dst.f, x, 0, runs, 0, 0, width, h);
                r32.TransparentCopy(dst32.f, x, 0, runs32, 0, 0, width, h);
                r24.Copy(dst.f, x, 0, runs, 0, 0, width, h);
                r32.Copy(dst32.f, x, 0, runs32, 0, 0, width, h);
                ASSERT_TRUE(Same(dst, dst32)) << where << " run copies";
                for (int32_t yy = 0; yy < h; ++yy)
                    for (int32_t xx = x; xx < w; ++xx) ASSERT_EQ(dst.Get(xx, yy), src.Get(xx, yy)) << where;

                // Stretched onto the right edge, and the plain copy.
                BlitKernel_Stretch(dst.f, x, 0, src.f, 0, 0, width, h, w, h);
                BlitKernel_Stretch(dst32.f, x, 0, src32.f, 0, 0, width, h, w, h);
                ASSERT_TRUE(Same(dst, dst32)) << where << " stretch";
                k24.Copy(dst.f, x, 0, src.f, x, 0, width, h);
                k32.Copy(dst32.f, x, 0, src32.f, x, 0, width, h);
                ASSERT_TRUE(Same(dst, dst32)) << where << " copy";
            }
}

// Column 7 skips every key pixel of every row whatever the colour function
// answers; column 8 stores its answer everywhere.
TEST(Kernels24, KeyedFunctionSkipsEveryKeyPixel) {
    TestSurface src(24, 3, 2), dst(24, 3, 2);
    src.Key(0x000000);
    src.SetRow(0, {0x000000, 0x000001, 0x000000});
    src.SetRow(1, {0x010000, 0x000000, 0x000000});
    dst.FillAll(0x555555);
    src.row().TransparentCopyFunction(dst.f, 0, 0, src.f, 0, 0, 3, 2, &Constant, 0x00332211);
    EXPECT_EQ(dst.Row(0), (std::vector<uint32_t>{0x555555, 0x112233, 0x555555}));
    EXPECT_EQ(dst.Row(1), (std::vector<uint32_t>{0x112233, 0x555555, 0x555555}));
    src.row().CopyFunction(dst.f, 0, 0, src.f, 0, 0, 3, 2, &Constant, 0x00000000);
    EXPECT_EQ(dst.Row(1), (std::vector<uint32_t>{0, 0, 0}));
}

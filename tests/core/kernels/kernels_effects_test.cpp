// Ink effects: the pixel rule of every effect code, worked out by hand for
// 32-bit pixels (0xXXRRGGBB, the fourth byte on top), on the integer and the
// packed road; the fourth-byte rules of the run and constant-run forms; the
// 24-bit class against the 32-bit one; and the effect and alpha frames of the
// copy columns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"

using kerneltest::TestSurface;

namespace {

struct Forms {
    uint32_t pixel, run, constant;
};

// The three forms of an effect on one pixel, through the routine set.
Forms Apply(int32_t depth, int32_t effect, bool packed, uint32_t s, uint32_t d, uintptr_t param, uint32_t key = 0,
            uint32_t keyColour = 0) {
    const EffectRoutineSet* set = EffectRoutines(DepthClassOf(depth), depth, effect, packed);
    EXPECT_NE(set, nullptr);
    if (!set) return {};
    EffectState st;
    st.parameter = param;
    st.keyValue = key;
    st.keyColour = keyColour;
    set->init(st);
    const size_t bytes = size_t(depth + 7) / 8;
    Forms out{};
    out.pixel = set->pixel(s, d, st);
    uint8_t sb[4] = {}, db[4] = {};
    std::memcpy(sb, &s, bytes);
    std::memcpy(db, &d, bytes);
    set->run(sb, db, 1, st);
    std::memcpy(&out.run, db, bytes);
    std::memcpy(db, &d, bytes);
    set->constantRun(db, 1, st);
    std::memcpy(&out.constant, db, bytes);
    return out;
}

struct RuleCase {
    const char* name;
    uint32_t s, d;
    uintptr_t param;
    uint32_t key;        // the source's transparent value (effect 6)
    uint32_t integer;    // one-pixel result, integer road
    uint32_t packed;     // one-pixel result, packed road
};

// Runs a table on both roads; for the run form (same as the one-pixel form
// except for effect 2) and for the 24-bit class, the 24-bit class compares
// with the 32-bit integer road on the same pixels without fourth bytes.
void CheckRules(int32_t effect, const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        const Forms i = Apply(32, effect, false, c.s, c.d, c.param, c.key);
        const Forms p = Apply(32, effect, true, c.s, c.d, c.param, c.key);
        EXPECT_EQ(i.pixel, c.integer) << "effect " << effect << " integer: " << c.name;
        EXPECT_EQ(p.pixel, c.packed) << "effect " << effect << " packed: " << c.name;
        if (effect != INK_EFFECT_INVERTED) {
            EXPECT_EQ(i.run, c.integer) << "effect " << effect << " run: " << c.name;
            EXPECT_EQ(p.run, c.packed) << "effect " << effect << " packed run: " << c.name;
        }
        const uint32_t s3 = c.s & 0xFFFFFF, d3 = c.d & 0xFFFFFF, key3 = c.key & 0xFFFFFF;
        const uint32_t want = Apply(32, effect, false, s3, d3, c.param, key3).pixel & 0xFFFFFF;
        for (bool packed : {false, true}) {
            const Forms t = Apply(24, effect, packed, s3, d3, c.param, key3);
            EXPECT_EQ(t.pixel, want) << "effect " << effect << " 24-bit: " << c.name;
            EXPECT_EQ(t.run, want) << "effect " << effect << " 24-bit run: " << c.name;
        }
    }
}

} // namespace

TEST(InkEffect32, SemiTransparent) {
    CheckRules(INK_EFFECT_SEMI_TRANSPARENT, {
        // blue (255 x 64 + 0 x 64) >> 7 = 127; packed keeps the source's fourth byte
        {"level 64", 0x120000FF, 0x34000000, 64, 0, 0x0000007F, 0x1200007F},
        {"level 0 gives the source", 0x12A0B0C0, 0x34102030, 0, 0, 0x00A0B0C0, 0x12A0B0C0},
        {"level 128 gives the destination", 0x12A0B0C0, 0x34102030, 128, 0, 0x00102030, 0x12102030},
        // 255 x 96 >> 7 = 191, 128 x 96 >> 7 = 96, 64 x 96 >> 7 = 48
        {"level 32", 0x00FF8040, 0x00000000, 32, 0, 0x00BF6030, 0x00BF6030},
        // (16 x 64 + 255 x 64) >> 7 = 135; (200 x 64 + 1 x 64) >> 7 = 100
        {"both non-zero", 0x001000C8, 0x00FF0001, 64, 0, 0x00870064, 0x00870064},
        {"level above 128 counts as 128", 0x00FFFFFF, 0x00102030, 1000, 0, 0x00102030, 0x00102030},
    });
}

TEST(InkEffect32, Inverted) {
    // The one-pixel form inverts the colour channels and keeps the fourth byte.
    CheckRules(INK_EFFECT_INVERTED, {
        {"channels", 0x5A123456, 0x77777777, 0, 0, 0x5AEDCBA9, 0x5AEDCBA9},
        {"black", 0x00000000, 0x00FFFFFF, 0, 0, 0x00FFFFFF, 0x00FFFFFF},
    });
}

TEST(InkEffect32, BitwiseOnTheWholeWord) {
    CheckRules(INK_EFFECT_XOR, {{"xor", 0x0F0F0F0F, 0xF0F000FF, 0, 0, 0xFFFF0FF0, 0xFFFF0FF0}});
    CheckRules(INK_EFFECT_AND, {{"and", 0x0F0F0F0F, 0xF0F000FF, 0, 0, 0x0000000F, 0x0000000F}});
    CheckRules(INK_EFFECT_OR, {{"or", 0x0F0F0F0F, 0xF0F000FF, 0, 0, 0xFFFF0FFF, 0xFFFF0FFF}});
    CheckRules(INK_EFFECT_AND_NOT, {{"and not", 0x0F0F0F0F, 0xF0F000FF, 0, 0, 0xF0F000F0, 0xF0F000F0}});
}

TEST(InkEffect32, BlendWithAColourWhereTheDestinationShowsTheKey) {
    // Parameter: level 64 on top, colour value blue 255 (pixel form 0x0000FF).
    const uintptr_t param = (uintptr_t(64) << 24) | 0x00FF0000;
    CheckRules(INK_EFFECT_BLEND_ON_KEY, {
        // d is the key: red (255 x 64) >> 7 = 127, blue (255 x 64) >> 7 = 127
        {"destination is the key", 0x00FF0000, 0x00000000, param, 0, 0x007F007F, 0x007F007F},
        // d is not the key: blue (128 x 64) >> 7 = 64
        {"destination kept", 0x00FF0000, 0x00000080, param, 0, 0x007F0040, 0x007F0040},
        // a fourth byte makes the stored pixel differ from the key
        {"fourth byte is not the key", 0x00FF0000, 0x01000000, param, 0, 0x007F0000, 0x007F0000},
        {"key of another colour", 0x00000000, 0x00204060, (uintptr_t(64) << 24) | 0x000000FF, 0x00204060,
         0x007F0000, 0x007F0000},
        {"level above 128 counts as 128", 0x00FF0000, 0x00000000, (uintptr_t(200) << 24) | 0x00FF0000, 0,
         0x000000FF, 0x000000FF},
    });
}

TEST(InkEffect32, Additive) {
    CheckRules(INK_EFFECT_ADD, {
        // red 0xF0 + 0x20 saturates without carrying into the fourth byte
        {"red saturates", 0x05F01010, 0x07201020, 0, 0, 0x00FF2030, 0x00FF2030},
        {"blue saturates alone", 0x000000F0, 0x00000020, 0, 0, 0x000000FF, 0x000000FF},
        {"green saturates alone", 0x0000F000, 0x00002000, 0, 0, 0x0000FF00, 0x0000FF00},
        {"white", 0x00FFFFFF, 0x00FFFFFF, 0, 0, 0x00FFFFFF, 0x00FFFFFF},
    });
}

TEST(InkEffect32, Monochrome) {
    CheckRules(INK_EFFECT_MONOCHROME, {
        {"pure red: 5 x 255 >> 4", 0x33FF0000, 0x00123456, 0, 0, 0x004F4F4F, 0x004F4F4F},
        {"pure green: 9 x 255 >> 4", 0x0000FF00, 0x00FFFFFF, 0, 0, 0x008F8F8F, 0x008F8F8F},
        {"pure blue: 2 x 255 >> 4", 0x000000FF, 0x00000000, 0, 0, 0x001F1F1F, 0x001F1F1F},
        {"white", 0x00FFFFFF, 0x00000000, 0, 0, 0x00FFFFFF, 0x00FFFFFF},
    });
}

TEST(InkEffect32, Subtractive) {
    CheckRules(INK_EFFECT_SUBTRACT, {
        {"destination minus source", 0x00102030, 0x00080040, 0, 0, 0x00000010, 0x00000010},
        {"fourth byte of the destination", 0x00102030, 0x7F080040, 0, 0, 0x00000010, 0x00000010},
        {"nothing to take", 0x00000000, 0x00ABCDEF, 0, 0, 0x00ABCDEF, 0x00ABCDEF},
    });
}

TEST(InkEffect32, BlendExceptOneColour) {
    // Level 64, colour value red 255 (pixel form 0x00FF0000).
    const uintptr_t param = (uintptr_t(64) << 24) | 0x000000FF;
    CheckRules(INK_EFFECT_BLEND_EXCEPT, {
        {"the colour stays", 0x000000FF, 0x00FF0000, param, 0, 0x00FF0000, 0x00FF0000},
        {"with a fourth byte it is another pixel", 0x000000FF, 0x01FF0000, param, 0, 0x007F007F, 0x007F007F},
        {"others blend", 0x00FFFFFF, 0x00000000, param, 0, 0x007F7F7F, 0x007F7F7F},
    });
}

TEST(InkEffect32, NoRoutineSetForCodesWithoutARule) {
    for (int32_t effect : {-1, 0, INK_EFFECT_NONE, 13, 0x1001})
        for (int32_t depth : {8, 15, 16, 24, 32}) {
            EXPECT_EQ(EffectRoutines(DepthClassOf(depth), depth, effect, false), nullptr);
            EXPECT_EQ(EffectRoutines(DepthClassOf(depth), depth, effect, true), nullptr);
        }
}

// The fourth byte through the three forms: (effect, packed, s, d, key) ->
// (one-pixel, run, constant run).
TEST(InkEffect32, FourthByteOfEachForm) {
    struct Case {
        const char* name;
        int32_t effect;
        bool packed;
        uint32_t s, d, key;
        uintptr_t param;
        Forms want;
    } const cases[] = {
        {"semi-transparent integer", 1, false, 0x11000000, 0x22000000, 0x00000000, 64, {0, 0, 0}},
        {"semi-transparent packed", 1, true, 0x11000000, 0x22000000, 0x00000000, 64, {0x11000000, 0x11000000, 0}},
        {"inverted", 2, false, 0x11203040, 0x22000000, 0x0000FF00, 0, {0x11DFCFBF, 0xEEDFCFBF, 0xFFFF00FF}},
        {"xor", 3, false, 0x11000000, 0x33000000, 0x00000000, 0, {0x22000000, 0x22000000, 0x33000000}},
        {"additive, key 0 leaves the destination", 9, false, 0x11000001, 0x22000001, 0, 0,
         {0x00000002, 0x00000002, 0x22000001}},
        {"additive, key not 0", 9, false, 0x11000001, 0x22000001, 0x00000003, 0,
         {0x00000002, 0x00000002, 0x00000004}},
        {"subtractive, key 0 leaves the destination", 11, false, 0x11000001, 0x22000005, 0, 0,
         {0x00000004, 0x00000004, 0x22000005}},
        {"subtractive, key not 0", 11, false, 0x11000001, 0x22000005, 0x00000002, 0,
         {0x00000004, 0x00000004, 0x00000003}},
        {"monochrome", 10, false, 0x11000000, 0x22000000, 0x00000000, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Forms got = Apply(32, c.effect, c.packed, c.s, c.d, c.param, c.key);
        EXPECT_EQ(got.pixel, c.want.pixel) << c.name;
        EXPECT_EQ(got.run, c.want.run) << c.name;
        EXPECT_EQ(got.constant, c.want.constant) << c.name;
    }
}

// --- frames of the copy columns (32-bit) ---

namespace {

struct Pair {
    TestSurface src{32, 2, 1};
    TestSurface dst{32, 2, 1};
};

} // namespace

TEST(InkEffectFrames32, KeyedEffectSkipsTheKeyAndDrawsABlackPixelWithAFourthByte) {
    Pair p;
    p.src.Key(0x00000000);
    p.src.SetRow(0, {0x00000000, 0x01000000});
    p.dst.SetRow(0, {0x00ABCDEF, 0x00ABCDEF});
    p.src.row().TransparentCopyEffect(p.dst.f, 0, 0, p.src.f, 0, 0, 2, 1, INK_EFFECT_XOR, 0);
    EXPECT_EQ(p.dst.Row(0), (std::vector<uint32_t>{0x00ABCDEF, 0x01ABCDEF}));
}

TEST(InkEffectFrames32, InvertedKeepsTheSourceFourthByteWhenKeyedAndInvertsItWhenOpaque) {
    Pair keyed, opaque;
    for (Pair* p : {&keyed, &opaque}) {
        p->src.Key(0x00FFFFFF);
        p->src.SetRow(0, {0x40102030, 0x40102030});
    }
    keyed.src.row().TransparentCopyEffect(keyed.dst.f, 0, 0, keyed.src.f, 0, 0, 2, 1, INK_EFFECT_INVERTED, 0);
    opaque.src.row().CopyEffect(opaque.dst.f, 0, 0, opaque.src.f, 0, 0, 2, 1, INK_EFFECT_INVERTED, 0);
    EXPECT_EQ(keyed.dst.Get(0, 0), 0x40EFDFCFu);
    EXPECT_EQ(opaque.dst.Get(0, 0), 0xBFEFDFCFu);
}

TEST(InkEffectFrames32, EffectColumnsFollowTheDestinationsFlag) {
    for (bool srcPacked : {false, true})
        for (bool dstPacked : {false, true}) {
            Pair p;
            p.src.Packed(srcPacked);
            p.dst.Packed(dstPacked);
            p.src.Key(0x00FFFFFF);
            p.src.SetRow(0, {0x120000FF, 0x120000FF});
            p.dst.SetRow(0, {0x34000000, 0x34000000});
            p.src.row().TransparentCopyEffect(p.dst.f, 0, 0, p.src.f, 0, 0, 1, 1, INK_EFFECT_SEMI_TRANSPARENT, 64);
            p.src.row().CopyEffect(p.dst.f, 1, 0, p.src.f, 1, 0, 1, 1, INK_EFFECT_SEMI_TRANSPARENT, 64);
            const uint32_t want = dstPacked ? 0x1200007F : 0x0000007F;
            EXPECT_EQ(p.dst.Row(0), (std::vector<uint32_t>{want, want})) << srcPacked << dstPacked;
        }
}

TEST(InkEffectFrames32, CodesWithoutARuleDrawThePlainForm) {
    for (int32_t effect : {0, INK_EFFECT_NONE}) {
        Pair p;
        p.src.Key(0x00000005);
        p.src.SetRow(0, {0x00000005, 0x11223344});
        p.dst.SetRow(0, {0x00ABCDEF, 0x00ABCDEF});
        p.src.row().TransparentCopyEffect(p.dst.f, 0, 0, p.src.f, 0, 0, 2, 1, effect, 0);
        EXPECT_EQ(p.dst.Row(0), (std::vector<uint32_t>{0x00ABCDEF, 0x11223344}));
        p.src.row().CopyEffect(p.dst.f, 0, 0, p.src.f, 0, 0, 2, 1, effect, 0);
        EXPECT_EQ(p.dst.Row(0), (std::vector<uint32_t>{0x00000005, 0x11223344}));
    }
}

// Column 3 through an alpha plane: integer form when the SOURCE's flag is
// clear, packed (alpha rounded down to even, the destination's fourth byte)
// when it is set; the destination's flag does not matter.
TEST(AlphaBlend32, TransparentCopyBlendsByTheSourcesFlag) {
    struct Case {
        const char* name;
        uint8_t alpha;
        uint32_t s, d;
        uint32_t integer, packed;
    } const cases[] = {
        {"alpha 0 leaves even a non-key pixel", 0, 0x00FF0000, 0x09000000, 0x09000000, 0x09000000},
        {"alpha 255 copies the whole word", 255, 0x44FF0000, 0x09000000, 0x44FF0000, 0x44FF0000},
        // (255 x 129) >> 8 = 128; packed 0 + ((255 x 64) >> 7) = 127
        {"alpha 129", 129, 0x00FF0000, 0x09000000, 0x00800000, 0x097F0000},
        {"alpha 128", 128, 0x00FF0000, 0x09000000, 0x007F0000, 0x097F0000},
        // blue (0 x 64 + 200 x 192) >> 8 = 150; packed 200 + ((-200 x 32) >> 7) = 150
        {"alpha 64 over blue 200", 64, 0x00000000, 0x000000C8, 0x00000096, 0x00000096},
        // (255 x 1 + 0) >> 8 = 0; packed weight 0 keeps the destination
        {"alpha 1", 1, 0x00FFFFFF, 0x00000000, 0x00000000, 0x00000000},
    };
    for (const Case& c : cases)
        for (bool srcPacked : {false, true})
            for (bool dstPacked : {false, true}) {
                Pair p;
                p.src.AddAlpha();
                p.src.SetAlpha(0, 0, c.alpha);
                p.src.Packed(srcPacked);
                p.dst.Packed(dstPacked);
                p.src.Key(c.s); // the key is not tested with an alpha plane
                p.src.Set(0, 0, c.s);
                p.dst.Set(0, 0, c.d);
                p.src.row().TransparentCopy(p.dst.f, 0, 0, p.src.f, 0, 0, 1, 1);
                EXPECT_EQ(p.dst.Get(0, 0), srcPacked ? c.packed : c.integer)
                    << c.name << " source flag " << srcPacked << " destination flag " << dstPacked;
            }
}

TEST(AlphaBlend32, KeyedEffectBlendsItsResultInTheIntegerForm) {
    struct Case {
        uint8_t alpha;
        uint32_t want;
    } const cases[] = {
        {0, 0x09000080},   // left
        {255, 0x09FF0080}, // the effect's result: OR of the two words
        // OR gives red 255, blue 128; blend 128: red 127, blue (128 x 128 + 128 x 128) >> 8 = 128
        {128, 0x007F0080},
    };
    for (const Case& c : cases)
        for (bool packed : {false, true}) {
            Pair p;
            p.src.AddAlpha();
            p.src.SetAlpha(0, 0, c.alpha);
            p.src.Packed(packed);
            p.dst.Packed(packed);
            p.src.Set(0, 0, 0x00FF0000);
            p.dst.Set(0, 0, 0x09000080);
            p.src.row().TransparentCopyEffect(p.dst.f, 0, 0, p.src.f, 0, 0, 1, 1, INK_EFFECT_OR, 0);
            EXPECT_EQ(p.dst.Get(0, 0), c.want) << "alpha " << int(c.alpha) << " packed " << packed;
        }
}

TEST(AlphaBlend24, TransparentCopyIsIntegerWhateverTheFlags) {
    for (bool packed : {false, true}) {
        TestSurface src(24, 1, 1), dst(24, 1, 1);
        src.AddAlpha();
        src.SetAlpha(0, 0, 129);
        src.Packed(packed);
        dst.Packed(packed);
        src.Set(0, 0, 0xFF0000);
        src.row().TransparentCopy(dst.f, 0, 0, src.f, 0, 0, 1, 1);
        EXPECT_EQ(dst.Get(0, 0), 0x800000u);
    }
}

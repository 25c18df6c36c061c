// Ink effects on 15-bit (x-5-5-5) and 16-bit (5-6-5) pixels, worked out by
// hand from the colour values of the fields (each field moved to the top of
// its channel byte) and back by truncation; on both roads.
#include <gtest/gtest.h>

#include <cstring>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"

namespace {

struct Case {
    const char* name;
    int32_t depth, effect;
    uint32_t s, d;
    uintptr_t param;
    uint32_t key, keyColour;
    uint32_t pixel;    // one-pixel and run forms
    uint32_t constant; // constant-run form (source = the key)
};

void Check(const Case& c) {
    for (bool packed : {false, true}) {
        const EffectRoutineSet* set = EffectRoutines(DepthClassOf(c.depth), c.depth, c.effect, packed);
        ASSERT_NE(set, nullptr) << c.name;
        EffectState st;
        st.parameter = c.param;
        st.keyValue = c.key;
        st.keyColour = c.keyColour;
        set->init(st);
        EXPECT_EQ(set->pixel(c.s, c.d, st), c.pixel) << c.name << " packed " << packed;
        uint16_t s = uint16_t(c.s), d = uint16_t(c.d);
        set->run(reinterpret_cast<uint8_t*>(&s), reinterpret_cast<uint8_t*>(&d), 1, st);
        EXPECT_EQ(d, c.pixel) << c.name << " run, packed " << packed;
        d = uint16_t(c.d);
        set->constantRun(reinterpret_cast<uint8_t*>(&d), 1, st);
        EXPECT_EQ(d, c.constant) << c.name << " constant run, packed " << packed;
    }
}

constexpr uintptr_t Level(uint32_t l, uint32_t colour) { return (uintptr_t(l) << 24) | colour; }

} // namespace

TEST(InkEffect16, RulesOnFieldsOfBothFormats) {
    const Case cases[] = {
        // semi-transparent: red 248 and blue 248 at level 64 give 124 each, field 15
        {"15 semi", 15, 1, 0x7C00, 0x001F, 64, 0, 0, 0x3C0F, 0x000F},
        {"16 semi", 16, 1, 0xF800, 0x001F, 64, 0, 0, 0x780F, 0x000F},
        // green 252 (16-bit) at 64 gives 126, field 31; 248 (15-bit) gives 124, field 15
        {"16 semi green", 16, 1, 0x07E0, 0x0000, 64, 0, 0, 0x03E0, 0x0000},
        {"15 semi green", 15, 1, 0x03E0, 0x0000, 64, 0, 0, 0x01E0, 0x0000},
        // the constant run blends the key's colour (red 255), not its truncated
        // pixel (red 248): (255 x 112 + 8 x 16) >> 7 = 224, field 28; the
        // one-pixel form with s = 0x7C00 gives 218, field 27
        {"15 semi key colour", 15, 1, 0x7C00, 0x0400, 16, 0x7C00, 0x0000FF, 0x6C00, 0x7000},

        // inverted: the whole word, bit 15 included
        {"15 inverted 0", 15, 2, 0x0000, 0x1234, 0, 0x7C00, 0, 0xFFFF, 0x83FF},
        {"16 inverted", 16, 2, 0x1234, 0x0000, 0, 0, 0, 0xEDCB, 0xFFFF},

        // bitwise rules on the whole words; a key of 0 leaves (3, 5, 8) or clears (4)
        {"15 xor", 15, 3, 0x0F0F, 0xF0FF, 0, 0, 0, 0xFFF0, 0xF0FF},
        {"16 and", 16, 4, 0x0F0F, 0xF0FF, 0, 0, 0, 0x000F, 0x0000},
        {"16 or", 16, 5, 0x0F0F, 0xF0FF, 0, 0x0100, 0, 0xFFFF, 0xF1FF},
        {"15 and not", 15, 8, 0x0F0F, 0xF0FF, 0, 0x00F0, 0, 0xF0F0, 0xF00F},

        // blend on key: level 64, colour red 255. d = key: red (255 x 64) >> 7 =
        // 127 (field 15) with blue 124 (field 15); otherwise d's own colour
        {"15 blend on key, d is the key", 15, 6, 0x001F, 0x0000, Level(64, 0xFF), 0, 0, 0x3C0F, 0x3C00},
        {"15 blend on key, d kept", 15, 6, 0x001F, 0x03E0, Level(64, 0xFF), 0, 0, 0x01EF, 0x01E0},
        {"16 blend on key, d is the key", 16, 6, 0x001F, 0x0000, Level(64, 0xFF), 0, 0, 0x780F, 0x7800},

        // additive, field by field; red 31 + 16 stays 31, no overflow into bit 15
        {"15 add red saturates", 15, 9, 0x7C00, 0x4000, 0, 0, 0, 0x7C00, 0x4000},
        {"15 add fields", 15, 9, 0x0421, 0x0842, 0, 0x0421, 0, 0x0C63, 0x0C63},
        {"15 add drops bit 15; key 0 leaves it", 15, 9, 0x0001, 0x8001, 0, 0, 0, 0x0002, 0x8001},
        {"15 add green saturates", 15, 9, 0x03E0, 0x0020, 0, 0, 0, 0x03E0, 0x0020},
        {"16 add red saturates", 16, 9, 0xF800, 0x0800, 0, 0, 0, 0xF800, 0x0800},
        {"16 add green saturates", 16, 9, 0x07E0, 0x0020, 0, 0, 0, 0x07E0, 0x0020},
        {"16 add fields", 16, 9, 0x0821, 0x0821, 0, 0x0821, 0, 0x1042, 0x1042},

        // monochrome of pure red: g = (5 x 248) >> 4 = 77: fields 9, 9, 9
        // (15-bit) or 9, 19, 9 (16-bit); a key of 0 writes 0
        {"15 monochrome red", 15, 10, 0x7C00, 0x1234, 0, 0, 0, 0x2529, 0x0000},
        {"16 monochrome red", 16, 10, 0xF800, 0x1234, 0, 0xF800, 0, 0x4A69, 0x4A69},

        // subtractive, destination minus source per field
        {"15 subtract", 15, 11, 0x2108, 0x4210, 0, 0x2108, 0, 0x2108, 0x2108},
        {"15 subtract to 0", 15, 11, 0x7FFF, 0x4210, 0, 0, 0, 0x0000, 0x4210},
        {"15 subtract per field", 15, 11, 0x0408, 0x0010, 0, 0x0408, 0, 0x0008, 0x0008},
        {"16 subtract", 16, 11, 0x0821, 0x8410, 0, 0x0821, 0, 0x7BEF, 0x7BEF},

        // blend except red 255 (pixel 0x7C00 / 0xF800), level 64
        {"15 except keeps the colour", 15, 12, 0x001F, 0x7C00, Level(64, 0xFF), 0, 0, 0x7C00, 0x7C00},
        {"15 except, bit 15 makes another pixel", 15, 12, 0x001F, 0xFC00, Level(64, 0xFF), 0, 0, 0x3C0F, 0x3C00},
        {"16 except keeps the colour", 16, 12, 0xFFFF, 0xF800, Level(64, 0xFF), 0, 0, 0xF800, 0xF800},
        {"16 except blends others", 16, 12, 0xFFFF, 0x0000, Level(64, 0xFF), 0, 0, 0x7BEF, 0x0000},
    };
    for (const Case& c : cases) Check(c);
}

TEST(InkEffect16, FillOfThreePixelsWritesSixBytesPerRowOnEveryRoad) {
    for (int32_t depth : {15, 16})
        for (int road = 0; road < kerneltest::Road::kCount; ++road) {
            kerneltest::TestSurface s(depth, 5, 2);
            kerneltest::Road on(road, s);
            s.FillAll(0xAAAA);
            s.row().Fill(s.f, 1, 0, s.f.rowStep, 3, 2, 0x00FFFFFF);
            const uint32_t white = depth == 15 ? 0x7FFF : 0xFFFF;
            for (int32_t y = 0; y < 2; ++y)
                EXPECT_EQ(s.Row(y), (std::vector<uint32_t>{0xAAAA, white, white, white, 0xAAAA}));
        }
}

// Alpha planes blend colour values of the source's format, integer form only:
// each channel (S x a + D x (256 - a)) >> 8, back by truncation.
TEST(AlphaBlend16, TransparentCopyAndKeyedEffectBlendColourValues) {
    struct Case {
        const char* name;
        int32_t depth;
        uint8_t alpha;
        uint32_t s, d, copy, xorEffect;
    } const cases[] = {
        // red 248 at 128 over 0: 124, field 15; XOR gives the same source here
        {"15 red half", 15, 128, 0x7C00, 0x0000, 0x3C00, 0x3C00},
        // green 252 at 128: 126, field 31
        {"16 green half", 16, 128, 0x07E0, 0x0000, 0x03E0, 0x03E0},
        // blue 248 over blue 8 at 64: (248 x 64 + 8 x 192) >> 8 = 68, field 8;
        // XOR of the words gives blue 30 (240): (240 x 64 + 8 x 192) >> 8 = 66, field 8
        {"15 blue quarter", 15, 64, 0x001F, 0x0001, 0x0008, 0x0008},
        {"16 alpha 255 copies the word", 16, 255, 0xABCD, 0x1234, 0xABCD, 0xABCD ^ 0x1234},
        {"15 alpha 0 leaves", 15, 0, 0x7FFF, 0x1234, 0x1234, 0x1234},
    };
    for (const Case& c : cases)
        for (bool packed : {false, true}) {
            kerneltest::TestSurface src(c.depth, 1, 1), a(c.depth, 1, 1), b(c.depth, 1, 1);
            src.AddAlpha();
            src.SetAlpha(0, 0, c.alpha);
            src.Packed(packed);
            src.Set(0, 0, c.s);
            src.Key(c.s); // not tested with an alpha plane
            a.Set(0, 0, c.d);
            b.Set(0, 0, c.d);
            a.Packed(packed);
            b.Packed(packed);
            src.row().TransparentCopy(a.f, 0, 0, src.f, 0, 0, 1, 1);
            src.row().TransparentCopyEffect(b.f, 0, 0, src.f, 0, 0, 1, 1, INK_EFFECT_XOR, 0);
            EXPECT_EQ(a.Get(0, 0), c.copy) << c.name;
            EXPECT_EQ(b.Get(0, 0), c.xorEffect) << c.name;
        }
}

// The rules that see only words (2, 3, 4, 5, 8) are one routine set for both
// formats, and every init is shared but effect 12's, which turns its colour
// into the format's pixel form; the rules on colours are the format's own.
TEST(InkEffect16, FormatsShareTheRulesOnWords) {
    for (bool packed : {false, true})
        for (int32_t effect : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}) {
            const EffectRoutineSet* a = EffectRoutines(DEPTH_CLASS_15, 15, effect, packed);
            const EffectRoutineSet* b = EffectRoutines(DEPTH_CLASS_16, 16, effect, packed);
            const bool words = effect == 2 || effect == 3 || effect == 4 || effect == 5 || effect == 8;
            EXPECT_EQ(a->pixel == b->pixel, words) << effect;
            EXPECT_EQ(a->run == b->run, words) << effect;
            EXPECT_EQ(a->constantRun == b->constantRun, words) << effect;
            EXPECT_EQ(a->init == b->init, effect != 12) << effect;
        }
    // A shared set follows the source's depth, not the class it is asked for.
    EXPECT_EQ(EffectRoutines(DEPTH_CLASS_16, 15, 9, false), EffectRoutines(DEPTH_CLASS_15, 15, 9, false));
}

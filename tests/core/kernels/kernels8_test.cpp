// 8-bit kernels over real palette records: indices looked up by nearest
// colour and through the nearest-colour cache, effects on indices and on
// palette colours, alpha blends across two palettes, colour functions and
// conversions into and out of the class. Every expected colour is an exact
// entry of the test palette, so the nearest index is never in doubt.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/palette/palette.h"
#include "tests/core/kernels/kernel_test_surface.h"
#include "tests/support/library_fixture.h"

using kerneltest::TestSurface;

namespace {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Indices of the test palette.
enum : uint32_t {
    BLACK = 0, RED = 1, BLUE = 2, PURPLE = 3, GREY79 = 4, WHITE = 5, GREY127 = 6, GREY31 = 7,
    GREEN = 8, MAGENTA = 9, CYAN = 10, NEAR_BLACK = 11, DARK_RED = 12, OLIVE = 13, FIRST_FILLER = 14,
};

const uint32_t kColours[FIRST_FILLER] = {
    Rgb(0, 0, 0),     Rgb(255, 0, 0),     Rgb(0, 0, 255),   Rgb(127, 0, 127),   Rgb(79, 79, 79),
    Rgb(255, 255, 255), Rgb(127, 127, 127), Rgb(31, 31, 31), Rgb(0, 255, 0),    Rgb(255, 0, 255),
    Rgb(0, 255, 255), Rgb(1, 2, 3),       Rgb(64, 0, 0),    Rgb(127, 127, 0),
};

// The test colours at the given indices (a permutation of 0..13 may move
// them); every other entry a distinct colour far from all of them.
LogicalPalette MakePalette(const std::vector<uint32_t>& place) {
    LogicalPalette p;
    p.count = PALETTE_ENTRIES;
    for (int i = 0; i < PALETTE_ENTRIES; ++i)
        p.entries[i] = {uint8_t(150 + i % 100), 60, uint8_t(150 + i / 100 * 20 + i % 7), 0};
    for (uint32_t c = 0; c < FIRST_FILLER; ++c) {
        const uint32_t colour = kColours[c];
        p.entries[place[c]] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
    }
    return p;
}

std::vector<uint32_t> Identity() {
    std::vector<uint32_t> v;
    for (uint32_t c = 0; c < FIRST_FILLER; ++c) v.push_back(c);
    return v;
}

class Kernels8 : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        const LogicalPalette p = MakePalette(Identity());
        palette = Palette_GetShared(&p);
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(Palette_BuildExactCache(palette), 1);
    }
    void TearDown() override {
        Palette_Release(palette);
        LibraryFixture::TearDown();
    }
    void Attach(TestSurface& s, PaletteRecord* p = nullptr) { s.f.palette = p ? p : palette; }

    PaletteRecord* palette = nullptr;
};

struct EffectCase {
    const char* name;
    int32_t effect;
    uint32_t s, d;
    uintptr_t param;
    uint32_t want;
};

} // namespace

TEST_F(Kernels8, SetPixelLooksUpTheNearestIndex) {
    TestSurface s(8, 2, 1);
    Attach(s);
    const std::pair<uint32_t, uint32_t> cases[] = {
        {Rgb(255, 0, 0), RED}, {Rgb(250, 3, 3), RED}, {Rgb(0, 0, 0), BLACK},
        {0x01000005, 5}, {Rgb(120, 120, 120), GREY127},
    };
    for (const auto& [colour, index] : cases) {
        s.row().SetPixel(s.f, 1, 0, colour);
        EXPECT_EQ(s.Get(1, 0), index) << std::hex << colour;
        EXPECT_EQ(s.row().GetPixel(s.f, 1, 0), index);
    }
}

// The rules of every effect on indices (2, 3, 4, 5, 8) and on the
// destination palette's colours (1, 6, 9, 10, 11, 12), through the keyed and
// the opaque effect columns, on both roads.
TEST_F(Kernels8, EffectRulesOnIndicesAndPaletteColours) {
    const EffectCase cases[] = {
        // (255 x 64 + 0) >> 7 = 127 red, 127 blue
        {"semi-transparent red over blue", 1, RED, BLUE, 64, PURPLE},
        {"semi-transparent level 0", 1, RED, BLUE, 0, RED},
        {"semi-transparent level above 128", 1, RED, BLUE, 500, BLUE},
        {"inverted index", 2, 0x0F, 0x33, 0, 0xF0},
        {"xor of indices", 3, 0x0F, 0xF0, 0, 0xFF},
        {"and of indices", 4, 0x0F, 0xF3, 0, 0x03},
        {"or of indices", 5, 0x0F, 0xF0, 0, 0xFF},
        {"and not of indices", 8, 0x0F, 0xF3, 0, 0xF0},
        // destination index 0 blends the parameter's colour (blue)
        {"blend on key, index 0", 6, RED, BLACK, (uintptr_t(64) << 24) | Rgb(0, 0, 255), PURPLE},
        // any other destination blends its own colour (green)
        {"blend on key, other index", 6, RED, GREEN, (uintptr_t(64) << 24) | Rgb(0, 0, 255), OLIVE},
        {"additive", 9, RED, BLUE, 0, MAGENTA},
        {"monochrome red: (5 x 255) >> 4", 10, RED, WHITE, 0, GREY79},
        {"monochrome blue: (2 x 255) >> 4", 10, BLUE, WHITE, 0, GREY31},
        {"subtractive", 11, RED, WHITE, 0, CYAN},
        {"blend except: the colour stays", 12, BLACK, WHITE, (uintptr_t(64) << 24) | Rgb(255, 255, 255), WHITE},
        {"blend except: others blend", 12, WHITE, BLACK, (uintptr_t(64) << 24) | Rgb(255, 255, 255), GREY127},
    };
    for (const EffectCase& c : cases)
        for (bool packed : {false, true})
            for (bool keyed : {false, true}) {
                TestSurface src(8, 1, 1), dst(8, 1, 1);
                Attach(src);
                Attach(dst);
                dst.Packed(packed);
                src.Key(0xEE);
                src.Set(0, 0, c.s);
                dst.Set(0, 0, c.d);
                if (keyed) src.row().TransparentCopyEffect(dst.f, 0, 0, src.f, 0, 0, 1, 1, c.effect, c.param);
                else src.row().CopyEffect(dst.f, 0, 0, src.f, 0, 0, 1, 1, c.effect, c.param);
                EXPECT_EQ(dst.Get(0, 0), c.want) << c.name << (packed ? " packed" : "") << (keyed ? " keyed" : "");
            }
}

// The constant-run form (the skip runs of a run image in an opaque effect
// blit): with a key of index 0, effects 3, 5, 8, 9 and 11 leave the
// destination and 4 and 10 write index 0; otherwise the one-pixel rule with
// s = the key.
TEST_F(Kernels8, ConstantRunForms) {
    struct Case {
        const char* name;
        int32_t effect;
        uint32_t key, d, want;
    } const cases[] = {
        {"xor, key 0", 3, 0, 0x35, 0x35}, {"or, key 0", 5, 0, 0x35, 0x35},       {"and not, key 0", 8, 0, 0x35, 0x35},
        {"add, key 0", 9, 0, BLUE, BLUE},  {"subtract, key 0", 11, 0, BLUE, BLUE}, {"and, key 0", 4, 0, 0x35, 0},
        {"monochrome, key 0", 10, 0, WHITE, 0}, {"monochrome, key red", 10, RED, WHITE, GREY79},
        {"inverted", 2, 0x0F, 0x35, 0xF0},  {"add, key red", 9, RED, BLUE, MAGENTA},
        {"xor, key 0x0F", 3, 0x0F, 0xF0, 0xFF},
        // effects 6 and 12 draw the skip runs too, with s = the key: level 64
        {"blend on key over index 0", 6, RED, BLACK, PURPLE},
        {"blend except over black", 12, WHITE, BLACK, GREY127},
        {"blend except keeps white", 12, BLACK, WHITE, WHITE},
    };
    for (const Case& c : cases) {
        const EffectRoutineSet* set = EffectRoutines(0, 8, c.effect, false);
        EffectState st;
        st.palette = palette;
        st.keyValue = c.key;
        st.parameter = c.effect == 6 ? (uintptr_t(64) << 24) | Rgb(0, 0, 255) : (uintptr_t(64) << 24) | Rgb(255, 255, 255);
        set->init(st);
        uint8_t d = uint8_t(c.d);
        set->constantRun(&d, 1, st);
        EXPECT_EQ(d, c.want) << c.name;
    }
}

// An alpha blend reads the source index in the source's palette and the
// destination index in the destination's, and looks the result up in the
// destination's palette (whose cache stays true to it).
TEST_F(Kernels8, AlphaBlendsAcrossTwoPalettes) {
    std::vector<uint32_t> moved = Identity();
    moved[WHITE] = 20;
    moved[GREY127] = 21;
    moved[PURPLE] = 22;
    const LogicalPalette other = MakePalette(moved);
    PaletteRecord* dstPalette = Palette_GetShared(&other);
    ASSERT_NE(dstPalette, nullptr);
    ASSERT_EQ(Palette_BuildExactCache(dstPalette), 1);

    struct Case {
        uint8_t alpha;
        uint32_t s, d, want;
    } const cases[] = {
        {0, BLACK, 20, 20},
        {255, 7, 20, 7},          // the source index as it is
        {128, BLACK, 20, 21},     // black over white: 127 each, grey 127 of the destination palette
    };
    for (const Case& c : cases) {
        TestSurface src(8, 1, 1), dst(8, 1, 1);
        Attach(src);
        Attach(dst, dstPalette);
        src.AddAlpha();
        src.SetAlpha(0, 0, c.alpha);
        src.Set(0, 0, c.s);
        dst.Set(0, 0, c.d);
        src.row().TransparentCopy(dst.f, 0, 0, src.f, 0, 0, 1, 1);
        EXPECT_EQ(dst.Get(0, 0), c.want) << "alpha " << int(c.alpha);
    }
    EXPECT_EQ(Palette_LookupCached(dstPalette, Rgb(127, 127, 127)), 21);

    // The keyed effect column blends its result with the destination, both in
    // the destination's palette: OR of 0 and 20 is 20 (white), at 128 over
    // black (0) gives grey 127.
    TestSurface src(8, 1, 1), dst(8, 1, 1);
    Attach(src);
    Attach(dst, dstPalette);
    src.AddAlpha();
    src.SetAlpha(0, 0, 128);
    src.Set(0, 0, 20);
    dst.Set(0, 0, BLACK);
    src.row().TransparentCopyEffect(dst.f, 0, 0, src.f, 0, 0, 1, 1, INK_EFFECT_OR, 0);
    EXPECT_EQ(dst.Get(0, 0), 21u);
    Palette_Release(dstPalette);
}

// Both palettes differ everywhere the blend looks: the source's white (5) and
// the destination's white (20) are different indices, and the cells of the
// source palette's cache stay as they were.
TEST_F(Kernels8, AlphaBlendsReadEachIndexInItsOwnPalette) {
    std::vector<uint32_t> moved = Identity();
    moved[WHITE] = 20;
    moved[GREY127] = 21;
    moved[RED] = 22;
    moved[GREY79] = 23;
    const LogicalPalette other = MakePalette(moved);
    PaletteRecord* dstPalette = Palette_GetShared(&other);
    ASSERT_NE(dstPalette, nullptr);
    ASSERT_EQ(Palette_BuildExactCache(dstPalette), 1);
    const std::vector<uint8_t> sourceCache(palette->cache, palette->cache + PALETTE_CACHE_SIZE);

    struct Case {
        const char* name;
        uint8_t alpha;
        uint32_t s, d, want;
    } const cases[] = {
        // source white (5 here) at 128 over black: 127 each, the destination's grey 21
        {"white over black", 128, WHITE, BLACK, 21},
        // source black at 128 over the destination's white (20): grey 21 again
        {"black over white", 128, BLACK, 20, 21},
        // source red (1) at 255 over anything: the source index, unconverted
        {"opaque source", 255, RED, 20, RED},
        // red (255, 0, 0) at 64 over the destination's white (20):
        // red (255 x 64 + 255 x 192) >> 8 = 255, green and blue (255 x 192) >> 8 = 191
        {"quarter red over white", 64, RED, 20, 0xFF},
        // red at 192 over black: (255 x 192) >> 8 = 191 red; the nearest of the
        // destination's entries is its red (22) rather than dark red (64, 0, 0)
        {"three quarters red over black", 192, RED, BLACK, 22},
    };
    for (const Case& c : cases) {
        TestSurface src(8, 1, 1), dst(8, 1, 1);
        Attach(src);
        Attach(dst, dstPalette);
        src.AddAlpha();
        src.SetAlpha(0, 0, c.alpha);
        src.Set(0, 0, c.s);
        dst.Set(0, 0, c.d);
        src.row().TransparentCopy(dst.f, 0, 0, src.f, 0, 0, 1, 1);
        const uint32_t got = dst.Get(0, 0);
        if (c.want == 0xFF) {
            // (255, 191, 191) is no test colour: whatever the search answers
            // in the destination's palette, through its cache.
            const uint32_t nearest = uint32_t(Palette_FindNearest(dstPalette->palette.entries, 256, Rgb(255, 191, 191)));
            EXPECT_EQ(got, nearest) << c.name;
            EXPECT_EQ(dstPalette->cache[PaletteCacheIndex(Rgb(255, 191, 191))], nearest) << c.name;
        } else {
            EXPECT_EQ(got, c.want) << c.name;
        }
    }
    EXPECT_TRUE(std::equal(sourceCache.begin(), sourceCache.end(), palette->cache));

    // The keyed effect column: its result (the source index read in the
    // destination's palette for the effect) blended over the destination in
    // the destination's palette. Semi-transparent at level 0 gives the
    // source's index 20, the destination's white, at 128 over black: grey 21.
    TestSurface src(8, 1, 1), dst(8, 1, 1);
    Attach(src);
    Attach(dst, dstPalette);
    src.AddAlpha();
    src.SetAlpha(0, 0, 128);
    src.Set(0, 0, 20);
    dst.Set(0, 0, BLACK);
    src.row().TransparentCopyEffect(dst.f, 0, 0, src.f, 0, 0, 1, 1, INK_EFFECT_SEMI_TRANSPARENT, 0);
    EXPECT_EQ(dst.Get(0, 0), 21u);
    EXPECT_TRUE(std::equal(sourceCache.begin(), sourceCache.end(), palette->cache));
    Palette_Release(dstPalette);
}

// The cache form answers a filled cache byte and searches on an empty one,
// storing what it found (but a 0 result leaves the byte empty). Effects 6 and
// 12 fall back to the nearest-index lookup instead, which prefers the entry
// at the index of the colour's red byte when it holds the colour exactly.
// Black shares its cell with the near-black colours, so what it answers
// depends on whether one of them was looked up before.
TEST_F(Kernels8, CacheFormAndNearestFallback) {
    // The colour (30, 90, 200) at 20 and at 30: the search stops at the first
    // exact entry (20), the red byte names 30.
    LogicalPalette p = MakePalette(Identity());
    p.entries[20] = {30, 90, 200, 0};
    p.entries[30] = {30, 90, 200, 0};
    PaletteRecord* pal = Palette_GetShared(&p);
    ASSERT_NE(pal, nullptr);
    ASSERT_EQ(Palette_BuildExactCache(pal), 1);
    std::fill(pal->cache, pal->cache + PALETTE_CACHE_SIZE, uint8_t(0));
    const uint32_t cell = PaletteCacheIndex(Rgb(30, 90, 200));

    // Level 0 keeps the source's colour (30, 90, 200), from index 20.
    auto draw = [&](int32_t effect, uintptr_t param, uint32_t d) {
        TestSurface src(8, 1, 1), dst(8, 1, 1);
        src.f.palette = pal;
        dst.f.palette = pal;
        src.Key(0xEE);
        src.Set(0, 0, 20);
        dst.Set(0, 0, d);
        src.row().CopyEffect(dst.f, 0, 0, src.f, 0, 0, 1, 1, effect, param);
        return dst.Get(0, 0);
    };
    const uintptr_t level0 = Rgb(1, 1, 1); // level 0, a colour no entry has
    EXPECT_EQ(draw(INK_EFFECT_BLEND_EXCEPT, level0, WHITE), 30u);
    EXPECT_EQ(draw(INK_EFFECT_BLEND_ON_KEY, level0, WHITE), 30u);
    EXPECT_EQ(pal->cache[cell], 0u) << "the red-byte answer is not stored";
    EXPECT_EQ(draw(INK_EFFECT_SEMI_TRANSPARENT, 0, WHITE), 20u);
    EXPECT_EQ(pal->cache[cell], 20u);
    EXPECT_EQ(draw(INK_EFFECT_BLEND_EXCEPT, level0, WHITE), 20u) << "a filled byte is taken as it is";

    // Subtracting white from black gives black, index 0: searched, not stored.
    TestSurface src(8, 1, 1), dst(8, 1, 1);
    src.f.palette = pal;
    dst.f.palette = pal;
    src.Set(0, 0, WHITE);
    dst.Set(0, 0, BLACK);
    src.row().CopyEffect(dst.f, 0, 0, src.f, 0, 0, 1, 1, INK_EFFECT_SUBTRACT, 0);
    EXPECT_EQ(dst.Get(0, 0), 0u);
    EXPECT_EQ(pal->cache[0], 0u);
    // A near-black result (1, 2, 3) shares black's cell and is stored there;
    // from then on black too answers its index, not 0.
    src.Set(0, 0, BLACK);
    dst.Set(0, 0, NEAR_BLACK);
    src.row().CopyEffect(dst.f, 0, 0, src.f, 0, 0, 1, 1, INK_EFFECT_SUBTRACT, 0);
    EXPECT_EQ(dst.Get(0, 0), NEAR_BLACK);
    EXPECT_EQ(pal->cache[0], NEAR_BLACK);
    src.Set(0, 0, WHITE);
    dst.Set(0, 0, BLACK);
    src.row().CopyEffect(dst.f, 0, 0, src.f, 0, 0, 1, 1, INK_EFFECT_SUBTRACT, 0);
    EXPECT_EQ(dst.Get(0, 0), NEAR_BLACK) << "black answers what its cell holds";
    Palette_Release(pal);
}

TEST_F(Kernels8, ColourFunctionsSeeTheDestinationPalettesColours) {
    TestSurface src(8, 2, 1), dst(8, 2, 1);
    Attach(src);
    Attach(dst);
    src.Key(RED);
    src.SetRow(0, {RED, BLUE});
    dst.SetRow(0, {BLUE, WHITE});
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    auto fn = [](uint32_t d, uint32_t s, uintptr_t user) {
        reinterpret_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(user)->push_back({d, s});
        return (d | s) & 0xFFFFFF; // blue | red = magenta, white | blue = white
    };
    src.row().TransparentCopyFunction(dst.f, 0, 0, src.f, 0, 0, 2, 1, fn, reinterpret_cast<uintptr_t>(&seen));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, Rgb(255, 255, 255));
    EXPECT_EQ(seen[0].second, Rgb(0, 0, 255));
    EXPECT_EQ(dst.Row(0), (std::vector<uint32_t>{BLUE, WHITE}));
    src.row().CopyFunction(dst.f, 0, 0, src.f, 0, 0, 2, 1, fn, reinterpret_cast<uintptr_t>(&seen));
    EXPECT_EQ(dst.Row(0), (std::vector<uint32_t>{MAGENTA, WHITE}));
}

TEST_F(Kernels8, ConversionsOutOfAndIntoTheClass) {
    struct Out {
        int32_t to;
        uint32_t index, want;
    } const outs[] = {
        {15, NEAR_BLACK, 0x0001}, // (1, 2, 3) truncates to 0: stored as 1
        {15, BLACK, 0x0000},
        {15, RED, 0x7C00},
        {16, NEAR_BLACK, 0x0001},
        {16, WHITE, 0xFFFF},
        {24, RED, 0xFF0000},
        {32, BLUE, 0x000000FF},
    };
    for (const Out& c : outs) {
        TestSurface src(8, 1, 1), dst(c.to, 1, 1);
        Attach(src);
        src.Set(0, 0, c.index);
        dst.Set(0, 0, 0xDEADBEEF);
        src.row().ConvertDepth(dst.f, 0, 0, dst.f.bytesPerPixel, src.f, 0, 0, 1, 1);
        EXPECT_EQ(dst.Get(0, 0), c.want) << "to " << c.to << " index " << c.index;
    }
    struct In {
        int32_t from;
        uint32_t pixel, want;
    } const ins[] = {
        {32, 0x00FF0000, RED},   {32, 0x01000000, BLACK}, {32, 0x00000000, BLACK},
        {24, 0x0000FF, BLUE},    {15, 0x7C00, RED},       {16, 0x07E0, GREEN},  {16, 0x0000, BLACK},
    };
    for (const In& c : ins) {
        TestSurface src(c.from, 1, 1), dst(8, 1, 1);
        Attach(dst);
        src.Set(0, 0, c.pixel);
        dst.Set(0, 0, 0xEE);
        src.row().ConvertDepth(dst.f, 0, 0, 1, src.f, 0, 0, 1, 1);
        EXPECT_EQ(dst.Get(0, 0), c.want) << "from " << c.from << " pixel " << std::hex << c.pixel;
    }
}

// Run images of 8-bit surfaces drawn through the palette effects equal the
// plain form, on whole images and parts.
TEST_F(Kernels8, RunFormWithPaletteEffectsEqualsThePlainForm) {
    std::mt19937 rng(8);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t w = 1 + int32_t(rng() % 20), h = 1 + int32_t(rng() % 4);
        TestSurface plain(8, w, h);
        Attach(plain);
        const uint32_t key = FIRST_FILLER - 1 - rng() % 4;
        plain.Key(key);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) plain.Set(x, y, rng() % 3 == 0 ? key : rng() % FIRST_FILLER);
        uint32_t head[3];
        plain.row().MeasureRunImage(head, plain.f.row0, w, h, plain.f.rowStep, key);
        std::vector<uint8_t> block(head[0]);
        for (int i = 0; i < 12; ++i) block[size_t(i)] = uint8_t(head[i / 4] >> (8 * (i % 4)));
        plain.row().BuildRunImage(block.data(), plain.f.row0, w, h, plain.f.rowStep, key);
        SurfaceFields runs = plain.f;
        runs.row0 = block.data();

        const int32_t sx = int32_t(rng() % uint32_t(w)), sy = int32_t(rng() % uint32_t(h));
        const int32_t pw = 1 + int32_t(rng() % uint32_t(w - sx)), ph = 1 + int32_t(rng() % uint32_t(h - sy));
        const int32_t effect = int32_t(std::vector<int32_t>{1, 6, 9, 10, 11, 12}[rng() % 6]);
        const uintptr_t param = effect == 1 ? rng() % 129 : (uintptr_t(rng() % 129) << 24) | (rng() & 0xFFFFFF);
        for (bool keyed : {false, true}) {
            TestSurface a(8, pw, ph), b(8, pw, ph);
            Attach(a);
            Attach(b);
            for (int32_t y = 0; y < ph; ++y)
                for (int32_t x = 0; x < pw; ++x) a.Set(x, y, rng() % FIRST_FILLER);
            b.pixels = a.pixels;
            b.f.row0 = b.pixels.data();
            if (keyed) {
                plain.row().TransparentCopyEffect(a.f, 0, 0, plain.f, sx, sy, pw, ph, effect, param);
                RunImageKernelTable[0].TransparentCopyEffect(b.f, 0, 0, runs, sx, sy, pw, ph, effect, param);
            } else {
                plain.row().CopyEffect(a.f, 0, 0, plain.f, sx, sy, pw, ph, effect, param);
                RunImageKernelTable[0].CopyEffect(b.f, 0, 0, runs, sx, sy, pw, ph, effect, param);
            }
            ASSERT_EQ(a.pixels, b.pixels) << "trial " << trial << " effect " << effect << " keyed " << keyed;
        }
    }
}

// Blits of the software surfaces: effect normalisation, clipping, every
// effect reaching its kernel, depth conversion between every pair of depths,
// the alpha carry, edge smoothing, filtered and colour-function blits and
// scrolling.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/effects.h"
#include "tests/core/surfaces/blit/blit_fixture.h"
#include "tests/core/surfaces/surface_recorder.h"

namespace {

using namespace blittest;
using Rows = std::vector<std::vector<uint32_t>>;

// ---------------------------------------------------------------------------
// Effect normalisation

TEST(InkEffect, NormalisationTable) {
    // When drawn is false the last two fields are not compared, so their zeros in the table mean
    // nothing.
    struct Case {
        uint32_t ink;
        uintptr_t parameter;
        bool drawn;
        int32_t effect;
        uintptr_t kernelParameter;
    };
    // The address of this object is passed as a plain number, so the object has to live until the
    // loop has finished.
    CEffectEx newObject;
    const uintptr_t object = reinterpret_cast<uintptr_t>(&newObject);
    // Effect 1 takes a level, the destination's share out of 128. With the ARGB bit the level
    // comes from the top byte: alpha 0x80 gives (255 - 128) / 2 = 63 and alpha 1 gives 254 / 2 =
    // 127. Alpha 0 would also give 127 by that formula, so it needs its own rule to draw nothing.
    const Case cases[] = {
        {0, 77, true, 0, 0},                          // plain copy, parameter unused
        {0x1000, 0x00FFFFFF, false, 0, 0},            // ARGB alpha 0: nothing
        {0x1000, 0x80FFFFFF, true, 1, 63},            // (255 - 128) / 2
        {0x1000, 0x01000000, true, 1, 127},
        {0x1000, 0xFF123456, true, 1, 0},             // opaque ARGB: level 0
        {1, 0, true, 0, 0},                           // level 0: a copy
        {1, 64, true, 1, 64},
        {0x1001, 64, true, 1, 64},                    // ARGB bit not looked at
        {1, 128, false, 0, 0},                        // the destination wholly
        {1, 500, false, 0, 0},                        // above 128 counts as 128
        {7, 5, true, 0, 0},                           // no pixel rule: a copy
        {13, 0, true, 0, 0},                          // no object: a copy
        {13, object, true, 0, 0},                     // a new object is opaque white
        {3, 0x12345, true, 3, 0x12345},
        {0x1003, 9, true, 3, 9},                      // ARGB bit only with effect 0
        {6, 0x40FF0000, true, 6, 0x40FF0000},
        {12, 0x20000001, true, 12, 0x20000001},
        {0x2009, 1, true, 9, 1},                      // bits above the ARGB bit ignored
    };
    for (const Case& c : cases) {
        // Neither start value appears in the table, so an output that the function failed to set
        // shows up as a mismatch.
        int32_t effect = -1;
        uintptr_t kernelParameter = 999;
        const bool drawn = NormaliseInkEffect(c.ink, c.parameter, &effect, &kernelParameter);
        EXPECT_EQ(drawn, c.drawn) << std::hex << c.ink << " " << c.parameter;
        // Either flag being false ends the case, so a wrong answer is reported once and not again
        // through the outputs.
        if (!drawn || !c.drawn) continue;
        EXPECT_EQ(effect, c.effect) << std::hex << c.ink << " " << c.parameter;
        EXPECT_EQ(kernelParameter, c.kernelParameter) << std::hex << c.ink << " " << c.parameter;
    }
}

// ---------------------------------------------------------------------------
// Refusals, clipping

class Blit : public BlitTest {};

// A refusal answers 0, unlike a valid blit that has nothing to draw, which answers 1. The
// destination is read once at the end, so it must have survived all four calls.
TEST_F(Blit, RefusedWordsAnswerZeroAndDrawNothing) {
    auto* src = Make(32, 2, 2);
    auto* dst = Make(32, 2, 2);
    Fill(src, RED);
    Fill(dst, GREY);
    EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0), 0) << "blit mode 2";
    EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 2, 2, -1, 0, 0, 0), 0) << "negative blit mode";
    EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 2, 2, 0, 14, 0, 0), 0) << "effect 14";
    EXPECT_EQ(src->Blit(nullptr, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0), 0) << "no destination";
    EXPECT_EQ(Read(dst), (Rows{{GREY, GREY}, {GREY, GREY}}));
}

// Level 128 and ARGB alpha 0 are valid requests whose result is the unchanged destination, so they
// count as success.
TEST_F(Blit, NothingToDrawAnswersOneAndLeavesTheDestination) {
    auto* src = Make(32, 1, 1);
    auto* dst = Make(32, 1, 1);
    Put(src, 0, 0, RED);
    Put(dst, 0, 0, GREY);
    EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 1, 1, 0, 1, 128, 0), 1);
    EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 1, 1, 0, 0x1000, 0x00FFFFFF, 0), 1);
    EXPECT_EQ(Get(dst, 0, 0), GREY);
}

// Each case: the blit's words and where the source lands (or nothing).
TEST_F(Blit, ClippingTable) {
    // For a case that answers 0 the drawn size is 0 x 0, and the whole destination is then
    // expected to stay grey.
    struct Case {
        const char* what;
        int32_t dx, dy, sx, sy, w, h;
        int32_t answer;
        int32_t x, y, drawnW, drawnH, fromX, fromY; // the drawn rectangle and its source
    };
    // The source is 4 x 3 and the destination 6 x 5. Destination -1,-2 loses one column and two
    // rows, leaving 3 x 1 taken from source 1,2. A negative source x works the other way: -2
    // leaves two columns and moves them to destination x 2. At destination 4,3 there is room for 6
    // - 4 = 2 columns and 5 - 3 = 2 rows. The last two cases have sums that come near or pass the
    // 32-bit limits, so the edges must not wrap.
    const Case cases[] = {
        {"inside", 1, 1, 0, 0, 4, 3, 1, 1, 1, 4, 3, 0, 0},
        {"negative source x", 0, 0, -2, 0, 4, 3, 1, 2, 0, 2, 3, 0, 0},
        {"negative source y", 0, 0, 0, -1, 4, 3, 1, 0, 1, 4, 2, 0, 0},
        {"negative destination", -1, -2, 0, 0, 4, 3, 1, 0, 0, 3, 1, 1, 2},
        {"over right and bottom", 4, 3, 0, 0, 4, 3, 1, 4, 3, 2, 2, 0, 0},
        {"beyond the source", 0, 0, 2, 1, 10, 10, 1, 0, 0, 2, 2, 2, 1},
        {"zero width", 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0},
        {"zero height", 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {"negative width", 0, 0, 0, 0, -4, 3, 0, 0, 0, 0, 0, 0, 0},
        {"right of the destination", 6, 0, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0, 0},
        {"left of the destination", -5, 0, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0, 0},
        {"source x at its width", 0, 0, 4, 0, 4, 3, 0, 0, 0, 0, 0, 0, 0},
        {"source far off", 0, 0, -2000000000, 0, 4, 3, 0, 0, 0, 0, 0, 0, 0},
        {"huge size", 0, 0, 0, 0, 2147483647, 2147483647, 1, 0, 0, 4, 3, 0, 0},
    };
    auto* src = Make(32, 4, 3);
    // Each source pixel gets a colour of its own, so a picture shifted by a single pixel fails the
    // comparison.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) Put(src, x, y, Rgb(16 * (x + 1), 16 * (y + 1), 8));
    for (const Case& c : cases) {
        // A new destination for each case keeps pixels drawn by one case from satisfying the next.
        auto* dst = Make(32, 6, 5);
        Fill(dst, GREY);
        EXPECT_EQ(src->Blit(dst, c.dx, c.dy, c.sx, c.sy, c.w, c.h, 0, 0, 0, 0), c.answer) << c.what;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const bool inside = x >= c.x && x < c.x + c.drawnW && y >= c.y && y < c.y + c.drawnH;
                // Undoes the clipping for one pixel: its distance from the drawn corner is added
                // to the source corner. In the case with destination -1,-2, pixel 2,0 comes from
                // source 2 - 0 + 1, 0 - 0 + 2 = 3,2.
                const uint32_t want = inside ? Get(src, x - c.x + c.fromX, y - c.y + c.fromY) : GREY;
                EXPECT_EQ(Get(dst, x, y), want) << c.what << " at " << x << "," << y;
            }
    }
}

TEST_F(Blit, DestinationClipRectangleCutsAndMovesTheSource) {
    auto* src = Make(32, 4, 3);
    auto* dst = Make(32, 6, 5);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) Put(src, x, y, Rgb(16 * (x + 1), 16 * (y + 1), 8));
    Fill(dst, GREY);
    // The clip covers x 2 to 3 and y 1 to 2. The blit starts at 0,0 on both sides, so the first
    // pixel drawn is 2,1 and must come from source 2,1; cutting the destination without moving the
    // source would put source 0,0 there.
    dst->SetClipRect(2, 1, 2, 2);
    EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 4, 3, 0, 0, 0, 0), 1);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
            EXPECT_EQ(Get(dst, x, y), inside ? Get(src, x, y) : GREY) << x << "," << y;
        }
}

TEST_F(Blit, SourceLargerThanDestinationFillsIt) {
    auto* src = Make(24, 8, 8);
    auto* dst = Make(24, 6, 5);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) Put(src, x, y, Rgb(8 * x, 8 * y, 16));
    // All four edges are cut at once: one column and row at the left and top, then what passes 6 x
    // 5 at the right and bottom. Of the 8 x 8 source, columns 1 to 6 and rows 1 to 5 remain.
    EXPECT_EQ(src->Blit(dst, -1, -1, 0, 0, 8, 8, 0, 0, 0, 0), 1);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(Get(dst, x, y), Get(src, x + 1, y + 1));
}

// Source x -5 and width 20: 15 columns, 5 to the right of the given x.
TEST_F(Blit, NegativeSourceXShiftsTheDestination) {
    auto* src = Make(16, 30, 1);
    auto* dst = Make(16, 40, 1);
    Fill(src, RED);
    Fill(dst, GREY);
    // The destination starts at 10 + 5 = 15 and the 15 remaining columns end before 30.
    EXPECT_EQ(src->Blit(dst, 10, 0, -5, 0, 20, 1, 0, 0, 0, 0), 1);
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(Get(dst, x, 0), x >= 15 && x < 30 ? RED : GREY) << x;
}

// ---------------------------------------------------------------------------
// Effects: each code reaches its kernel (the rules themselves are the
// kernels' business).

TEST_F(Blit, EveryEffectThroughOneDepth) {
    // The channels are chosen so that the rules give different results. In red, effect 2 gives 255
    // - 200 = 55, effect 3 gives 200 xor 20 = 220, effect 4 gives 200 and 20 = 0, and effect 9
    // gives 200 + 20 = 220. Effects 3, 5 and 9 agree in red and are told apart by green: 76, 108
    // and 140. Effect 11 takes the source from the destination and stops at 0, so only blue is
    // left: 60 - 50 = 10.
    const uint32_t s = Rgb(200, 100, 50), d = Rgb(20, 40, 60);
    struct Case {
        uint32_t ink;
        uintptr_t parameter;
        uint32_t sourceKey; // colour of the source's key
        uint32_t want;
    };
    // Level 64 is an even mix: (200 + 20) / 2 = 110. Level 63 gives the source 65 parts of 128:
    // (200 * 65 + 20 * 63) / 128 = 111, rounded down. Effect 6 compares the destination pixel with
    // the source's key and takes black in its place when they match, so red becomes 200 / 2 = 100.
    const Case cases[] = {
        {0, 0, BLACK, s},
        {1, 64, BLACK, Rgb(110, 70, 55)},
        {0x1000, 0x80FFFFFF, BLACK, Rgb(111, 70, 54)}, // level 63
        {2, 0, BLACK, Rgb(55, 155, 205)},
        {3, 0, BLACK, Rgb(220, 76, 14)},
        {4, 0, BLACK, Rgb(0, 32, 48)},
        {5, 0, BLACK, Rgb(220, 108, 62)},
        {6, 0x40000000, BLACK, Rgb(110, 70, 55)},       // destination is not the key
        {6, 0x40000000, d, Rgb(100, 50, 25)},           // destination is the key: blend with black
        {7, 0, BLACK, s},
        {8, 0, BLACK, Rgb(20, 8, 12)},
        {9, 0, BLACK, Rgb(220, 140, 110)},
        {10, 0, BLACK, Rgb(125, 125, 125)},
        {11, 0, BLACK, Rgb(0, 0, 10)},
        {12, 0x40000000, BLACK, Rgb(110, 70, 55)},
        {12, 0x40000000 | Rgb(20, 40, 60), BLACK, d},   // the excepted colour stays
        {13, 0, BLACK, s},
    };
    for (const Case& c : cases) {
        auto* src = Make(32, 1, 1);
        auto* dst = Make(32, 1, 1);
        Put(src, 0, 0, s);
        Put(dst, 0, 0, d);
        // The blit is opaque, so the key skips no pixels here; it matters only to effect 6.
        Key(src, c.sourceKey);
        EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 1, 1, 0, c.ink, c.parameter, 0), 1) << c.ink;
        EXPECT_EQ(Get(dst, 0, 0), c.want) << "effect word " << std::hex << c.ink << " parameter " << c.parameter;
    }
}

TEST_F(Blit, TransparentModeSkipsKeyPixelsWithAndWithoutEffect) {
    // The destination is black, and adding to black gives the source colour back, so effects 0 and
    // 9 must leave the same row.
    for (uint32_t ink : {0u, 9u}) {
        auto* src = Make(16, 3, 1);
        auto* dst = Make(16, 3, 1);
        Paint(src, {{RED, MAGENTA, DIM}});
        Key(src, MAGENTA);
        Fill(dst, BLACK);
        EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 3, 1, 1, ink, 0, 0), 1);
        EXPECT_EQ(Read(dst), (Rows{{RED, BLACK, DIM}})) << "effect " << ink;
    }
}

// ---------------------------------------------------------------------------
// Depth conversion

TEST_F(Blit, ConversionBetweenEveryPairOfDepthsKeepsExactColours) {
    // The table includes pairs of equal depth, so the plain copy is checked along with the
    // conversions.
    for (int32_t from : kDepths)
        for (int32_t to : kDepths) {
            auto* src = Make(from, int32_t(kExactColours.size()), 1);
            auto* dst = Make(to, int32_t(kExactColours.size()), 1);
            Paint(src, {kExactColours});
            EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, src->width, 1, 0, 0, 0, 0), 1) << from << " -> " << to;
            EXPECT_EQ(Read(dst), Rows{kExactColours}) << from << " -> " << to;
            // And back.
            auto* back = Make(from, src->width, 1);
            // The return trip writes to a new surface, so the colours can only have come through
            // the converted one.
            EXPECT_EQ(dst->Blit(back, 0, 0, 0, 0, dst->width, 1, 0, 0, 0, 0), 1);
            EXPECT_EQ(Read(back), Rows{kExactColours}) << from << " -> " << to << " -> " << from;
        }
}

TEST_F(Blit, ConversionTruncatesAndKeepsNonBlackAwayFromZero) {
    struct Case {
        int32_t from, to;
        uint32_t colour, want;
    };
    // Five bits keep multiples of 8: 255 becomes 248, 129 becomes 128 and 7 becomes 0. Green has
    // six bits in 16-bit pixels, where 131 becomes 128. A colour that is not black but truncates
    // to 0 is stored as pixel 1, the lowest blue bit, and reads back as blue 8. Going from 16 to
    // 15 bits, green 4 is the lowest of six bits and is dropped, so the same rule applies.
    // Widening fills no low bits, so a full channel stays at 248.
    const Case cases[] = {
        {32, 15, Rgb(255, 129, 7), Rgb(248, 128, 0)},
        {32, 16, Rgb(255, 129, 7), Rgb(248, 128, 0)},
        {24, 16, Rgb(255, 131, 7), Rgb(248, 128, 0)},
        {32, 24, Rgb(255, 129, 7), Rgb(255, 129, 7)},
        {32, 15, Rgb(1, 2, 3), Rgb(0, 0, 8)},   // truncates to 0, stored as 1
        {24, 16, Rgb(7, 3, 7), Rgb(0, 0, 8)},
        {16, 15, Rgb(0, 4, 0), Rgb(0, 0, 8)},   // green's low bit is lost
        {15, 16, Rgb(0, 8, 0), Rgb(0, 8, 0)},
        {15, 32, WHITE, WHITE},                 // no bits replicated
        {32, 8, Rgb(255, 129, 7), RED},         // nearest entry
        {32, 8, Rgb(1, 2, 3), DIM},
    };
    for (const Case& c : cases) {
        auto* src = Make(c.from, 1, 1);
        auto* dst = Make(c.to, 1, 1);
        Put(src, 0, 0, c.colour);
        EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0), 1);
        EXPECT_EQ(Get(dst, 0, 0), c.want) << c.from << " -> " << c.to << " of " << std::hex << c.colour;
    }
}

TEST_F(Blit, ConversionWithKeyOrEffectGoesThroughTheDestinationsDepth) {
    // Colour key: the key pixels of the source stay out.
    for (int32_t from : kDepths)
        for (int32_t to : kDepths) {
            // Equal depths involve no conversion, and key skipping without one has its own test.
            if (from == to) continue;
            auto* src = Make(from, 3, 1);
            auto* dst = Make(to, 3, 1);
            Paint(src, {{RED, MAGENTA, BLUE}});
            Key(src, MAGENTA);
            Fill(dst, GREY);
            EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 3, 1, 1, 0, 0, 0), 1);
            EXPECT_EQ(Read(dst), (Rows{{RED, GREY, BLUE}})) << from << " -> " << to;
        }
    // An effect after the conversion: inverted in 24 bits.
    auto* src = Make(32, 1, 1);
    // Red 248 inverts to 255 - 248 = 7, and the two empty channels become 255.
    auto* dst = Make(24, 1, 1);
    Put(src, 0, 0, RED);
    EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0), 1);
    EXPECT_EQ(Get(dst, 0, 0), Rgb(7, 255, 255));
}

TEST_F(Blit, EightBitDestinationWithoutPaletteIsRefused) {
    auto* src = Make(32, 1, 1);
    auto* dst = Make(8, 1, 1);
    // The pointer is cleared after the release so that the surface does not go on holding a
    // palette it has given up. Without a palette there are no entries to match a colour against,
    // so the blit has to refuse.
    Palette_Release(dst->palette);
    dst->palette = nullptr;
    EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0), 0);
}

// A surface whose pixels must be copied before the kernels can read them.
class ConvertingSurface : public cBufferSurface {
public:
    // Answering 1 here is the only difference from an ordinary buffer surface, so the tests reach
    // the copying path while the pixels stay readable through the fixture.
    int32_t NeedsConversion() override { return 1; }
};

TEST_F(Blit, SourceThatNeedsConversionIsCopiedFirst) {
    auto* s = new ConvertingSurface();
    Keep(s);
    // The depth is set before the buffer is allocated because the size of a row depends on it.
    s->SetDepth(24);
    ASSERT_TRUE(s->AllocBuffer(2, 1));
    Put(s, 0, 0, RED);
    Put(s, 1, 0, GREEN);
    auto* dst = Make(16, 2, 1);
    // The depths differ as well, so the copied pixels still have to pass through the conversion
    // from 24 to 16 bits.
    EXPECT_EQ(s->Blit(dst, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(Read(dst), (Rows{{RED, GREEN}}));
}

// A display-module destination that draws blits itself.
class HardwareTarget : public surfacetest::RecordingSurface {
public:
    using RecordingSurface::RecordingSurface;
    // The two answers select the hand-over, one for plain blits and one for stretches.
    int32_t IsHardwareTarget() override { return 1; }
    int32_t IsHardwareStretchTarget() override { return 1; }
    int32_t HardwareBlit(cSurfaceImplementation*, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
                         int32_t h, int32_t mode, uint32_t ink, uintptr_t parameter, uint32_t flags) override {
        Record("HardwareBlit", dx, dy, sx, sy, w, h, mode, ink, parameter, flags);
        // 7 here and 8 below are answers that the software path does not give in these tests, so
        // seeing them shows that the target's own answer is returned unchanged.
        return 7;
    }
    int32_t HardwareStretch(cSurfaceImplementation*, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                            int32_t sy, int32_t sw, int32_t sh, int32_t mode, uint32_t ink, uintptr_t parameter,
                            uint32_t flags) override {
        Record("HardwareStretch", dx, dy, dw, dh, sx, sy, sw, sh, mode, ink, parameter, flags);
        return 8;
    }
};

// The hand-over comes after clipping and before the effect is looked at.
TEST_F(Blit, HardwareTargetsGetTheClippedWords) {
    auto* src = Make(32, 4, 2);
    HardwareTarget target(10, 10);
    target.SetClipRect(0, 0, 10, 10);
    // Drops whatever building the target and setting its clip may have recorded.
    surfacetest::RecordingSurface::log.clear();
    // Destination x -2 cuts two columns, so the target gets x 0, source x 2 and width 2. Effect
    // word 0x1000 arrives as 4096 with its parameter intact, not as the normalised effect 1 with
    // level 63.
    EXPECT_EQ(src->Blit(&target, -2, 0, 0, 0, 4, 2, 1, 0x1000, 0x80FFFFFF, 1), 7);
    EXPECT_EQ(surfacetest::RecordingSurface::Last(), "HardwareBlit(0,0,2,0,2,2,1,4096,2164260863,1)");
    // A stretch is handed over with its rectangle uncut, x -2 included. Level 128 would draw
    // nothing in software but still reaches the target.
    EXPECT_EQ(src->StretchBlit(&target, -2, 0, 8, 4, 0, 0, 4, 2, 0, 1, 128, 4), 8);
    EXPECT_EQ(surfacetest::RecordingSurface::Last(), "HardwareStretch(-2,0,8,4,0,0,4,2,0,1,128,4)");
    surfacetest::RecordingSurface::log.clear();
    // Destination x 20 lies outside the 10 x 10 target, so the blit answers 0 and the log stays
    // empty.
    EXPECT_EQ(src->Blit(&target, 20, 0, 0, 0, 4, 2, 0, 0, 0, 0), 0) << "clipped away first";
    EXPECT_TRUE(surfacetest::RecordingSurface::log.empty());
}

// ---------------------------------------------------------------------------
// Alpha carry

TEST_F(Blit, OpaqueBlitWithFlagTwoCarriesTheAlphaPlane) {
    // Alpha lies in a plane of its own, apart from the pixels, so it must carry over unchanged to
    // a 16-bit destination too.
    for (int32_t to : {32, 16}) {
        auto* src = Make(32, 3, 2);
        ASSERT_NE(src->CreateAlpha(), nullptr);
        // The six values run from 10 to 60 without repeating, so a shifted or swapped row is
        // noticed. Rows are reached through alphaRowStep, not through the width.
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) src->alphaRow0[y * src->alphaRowStep + x] = uint8_t(10 * (3 * y + x + 1));
        auto* dst = Make(to, 5, 4);
        EXPECT_EQ(src->Blit(dst, 1, 1, 0, 0, 3, 2, 0, 0, 0, BLIT_FLAG_COPY_ALPHA), 1);
        // The destination had no alpha plane before the blit. This has to hold before the loop
        // below reads through the pointer.
        ASSERT_NE(dst->alphaRow0, nullptr) << "made for the copy";
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
                // Takes the blit's offset 1,1 away again: destination 1,1 expects 10 and
                // destination 3,2 expects 60. Outside the rectangle the new plane must hold 0.
                const uint8_t want = inside ? uint8_t(10 * (3 * (y - 1) + (x - 1) + 1)) : 0;
                EXPECT_EQ(dst->alphaRow0[y * dst->alphaRowStep + x], want) << to << " at " << x << "," << y;
            }
        // Transparent blits do not carry it.
        auto* other = Make(to, 3, 2);
        EXPECT_EQ(src->Blit(other, 0, 0, 0, 0, 3, 2, 1, 0, 0, BLIT_FLAG_COPY_ALPHA), 1);
        EXPECT_EQ(other->alphaRow0, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Edge smoothing

TEST(EdgeSmoothing, KeyCentreWithNeighboursOnBothAxesIsBlended) {
    const uint32_t K = 0x00FF00FF;
    // The nine entries are a 3 x 3 block in row order, so index 4 is the centre, odd indices are
    // the edges and the remaining even ones are the corners.
    const uint32_t d[9] = {1, 1, 1, 1, Rgb(240, 0, 0), 1, 1, 1, 1};
    // Edges green, corners blue, centre the key.
    const uint32_t a = Rgb(0, 240, 0), b = Rgb(0, 0, 240);
    const uint32_t s[9] = {b, a, b, a, K, a, b, a, b};
    // The centre weighs 12, each edge 2 and each corner 1, 24 in all. Red is 12 * 240 / 24 = 120,
    // green 8 * 240 / 24 = 80 and blue 4 * 240 / 24 = 40.
    EXPECT_EQ(EdgeSmoothColourKey(d, s, K), Rgb(120, 80, 40));
    // Key neighbours count as the destination's centre.
    const uint32_t t[9] = {K, a, K, K, K, a, K, K, K};
    // Only the top and right edges are off the key, which gives green 4 * 240 / 24 = 40. The other
    // 20 parts fall to the destination's centre: 20 * 240 / 24 = 200.
    EXPECT_EQ(EdgeSmoothColourKey(d, t, K), Rgb(200, 40, 0));
    // No horizontal neighbour off the key: the destination's centre.
    const uint32_t u[9] = {b, a, b, K, K, K, b, a, b};
    EXPECT_EQ(EdgeSmoothColourKey(d, u, K), Rgb(240, 0, 0));
    // Centre not the key: the destination's centre.
    const uint32_t v[9] = {b, a, b, a, a, a, b, a, b};
    EXPECT_EQ(EdgeSmoothColourKey(d, v, K), Rgb(240, 0, 0));
}

TEST(EdgeSmoothing, BlackFillTakesBlackAsTheKeyAndFillsTheDestination) {
    // The black centre counts as the fill colour with weight 12, and the four black corners add 4
    // more. Blue is therefore 16 * 240 / 24 = 160, and the four green edges give 80.
    const uint32_t d[9] = {};
    const uint32_t a = Rgb(0, 240, 0);
    const uint32_t s[9] = {0, a, 0, a, 0, a, 0, a, 0};
    // Destination black becomes the colour; corners (black) count as it.
    const uint32_t colour = Rgb(0, 0, 240);
    EXPECT_EQ(EdgeSmoothBlackFill(d, s, colour), Rgb(0, (8 * 240) / 24, (16 * 240) / 24));
}

TEST_F(Blit, EdgeSmoothingPassBlendsKeyHolesNextToTheSprite) {
    auto* src = Make(32, 3, 3);
    auto* dst = Make(32, 5, 5);
    Paint(src, {{BLUE, GREEN, BLUE}, {GREEN, BLACK, GREEN}, {BLUE, GREEN, BLUE}});
    Key(src, BLACK);
    Fill(dst, RED);
    EXPECT_EQ(src->Blit(dst, 1, 1, 0, 0, 3, 3, 1, 0, 0, BLIT_FLAG_SMOOTH_EDGES), 1);
    // Only the hole in the middle has key-free neighbours on both axes.
    Rows want(5, std::vector<uint32_t>(5, RED));
    // This also puts the key's black in the middle of the expected picture, which the line after
    // the loop replaces with the blend.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) want[y + 1][x + 1] = Get(src, x, y);
    // The full channels hold 248, so the division truncates: 12 * 248 / 24 = 124, 8 * 248 / 24 =
    // 82 and 4 * 248 / 24 = 41.
    want[2][2] = Rgb(124, 82, 41); // (12 red + 8 green + 4 blue) / 24
    EXPECT_EQ(Read(dst), want);
}

// ---------------------------------------------------------------------------
// Filtered blit

uint32_t SourceCentre(const uint32_t*, const uint32_t* s, uintptr_t) { return s[0]; }
// Entry 0 is the first pixel of the block, so the offset given to the blit decides which neighbour
// this returns.
uint32_t DestinationFirst(const uint32_t* d, const uint32_t*, uintptr_t) { return d[0]; }

TEST_F(Blit, FilteredBlitOfSourcePixelsIsAPlainCopy) {
    auto* src = Make(16, 3, 2);
    auto* dst = Make(16, 5, 4);
    auto* plain = Make(16, 5, 4);
    Paint(src, {{RED, GREEN, BLUE}, {DIM, WHITE, BROWN}});
    Fill(dst, GREY);
    Fill(plain, GREY);
    // With a 1 x 1 block, no offset and no margin, the block is the pixel itself, so the result
    // can be compared with an ordinary opaque blit.
    EXPECT_EQ(src->BlitFiltered(dst, 1, 1, 0, 0, 3, 2, 1, 1, 0, 0, 0, 0, SourceCentre, 0), 1);
    EXPECT_EQ(src->Blit(plain, 1, 1, 0, 0, 3, 2, 0, 0, 0, 0), 1);
    EXPECT_EQ(Read(dst), Read(plain));
}

// Destination blocks are read from the destination as it was before the
// pass; positions outside the destination's clip are not written.
TEST_F(Blit, FilteredBlitReadsTheDestinationBeforeThePass) {
    auto* src = Make(24, 4, 1);
    auto* dst = Make(24, 6, 1);
    Paint(dst, {{RED, GREEN, BLUE, DIM, WHITE, BROWN}});
    // The clip covers x 1 to 4. The margin widens the pass to x 0 to 5, and the clip then keeps
    // both ends from being written.
    dst->SetClipRect(1, 0, 4, 1);
    // 2 x 1 blocks starting one to the left: each pixel takes its left
    // neighbour; margin 1 reaches x = 0 and x = 5, outside the clip.
    EXPECT_EQ(src->BlitFiltered(dst, 1, 0, 0, 0, 4, 1, 2, 1, 1, 0, 1, 0, DestinationFirst, 0), 1);
    // Pixel 1 takes red from x 0, which may be read although it lies outside the clip. Pixel 2
    // takes the old green; reading the row while it was being written would spread red all the way
    // to x 4.
    EXPECT_EQ(Read(dst), (Rows{{RED, RED, GREEN, BLUE, DIM, BROWN}}));
}

// Each call breaks one condition and keeps the others valid, so the answer 0 can be traced to that
// condition.
TEST_F(Blit, FilteredBlitRefusals) {
    auto* src = Make(24, 2, 2);
    auto* dst = Make(24, 2, 2);
    auto* other = Make(32, 2, 2);
    EXPECT_EQ(src->BlitFiltered(other, 0, 0, 0, 0, 2, 2, 1, 1, 0, 0, 0, 0, SourceCentre, 0), 0) << "depths";
    EXPECT_EQ(src->BlitFiltered(dst, 0, 0, 0, 0, 2, 2, 0, 1, 0, 0, 0, 0, SourceCentre, 0), 0) << "empty block";
    EXPECT_EQ(src->BlitFiltered(dst, 5, 0, 0, 0, 2, 2, 1, 1, 0, 0, 0, 0, SourceCentre, 0), 0) << "clipped away";
    EXPECT_EQ(src->BlitFiltered(dst, 0, 0, 0, 0, 2, 2, 1, 1, 0, 0, 0, 0, nullptr, 0), 0) << "no function";
}

// ---------------------------------------------------------------------------
// Colour-function blit

uint32_t OrWithUser(uint32_t d, uint32_t s, uintptr_t user) { return d | s | uint32_t(user); }

TEST_F(Blit, ColourFunctionCombinesEachPixelAndSkipsKeysInTransparentMode) {
    auto* src = Make(32, 3, 1);
    auto* dst = Make(32, 3, 1);
    Paint(src, {{RED, MAGENTA, GREEN}});
    Key(src, MAGENTA);
    Fill(dst, DIM);
    // RED | DIM already contains the bits of the user word, so the expected row needs no third
    // term. The middle pixel is the key and keeps the destination's colour.
    EXPECT_EQ(src->BlitCombine(dst, 0, 0, 0, 0, 3, 1, 1, OrWithUser, Rgb(0, 0, 8)), 1);
    EXPECT_EQ(Read(dst), (Rows{{RED | DIM, DIM, GREEN | DIM}}));
    // The opaque mode ignores the key, so the magenta pixel at source x 1 is combined as well. It
    // lands on the result of the first call, which is why RED and DIM are still in the expected
    // colour.
    EXPECT_EQ(src->BlitCombine(dst, 0, 0, 1, 0, 1, 1, 0, OrWithUser, 0), 1);
    EXPECT_EQ(Get(dst, 0, 0), MAGENTA | RED | DIM);
}

TEST_F(Blit, ColourFunctionOnASourceThatNeedsConversion) {
    auto* s = new ConvertingSurface();
    Keep(s);
    s->SetDepth(32);
    ASSERT_TRUE(s->AllocBuffer(3, 1));
    Paint(s, {{RED, GREEN, BLUE}});
    auto* dst = Make(32, 3, 1);
    Fill(dst, DIM);
    // Source x -1 moves the picture one further right; the copy is cut to
    // the source and the destination to its clip.
    EXPECT_EQ(s->BlitCombine(dst, 0, 0, -1, 0, 9, 1, 0, OrWithUser, 0), 1);
    // The picture starts at x 1, so blue would fall on x 3, past the three columns, and pixel 0 is
    // never touched.
    EXPECT_EQ(Read(dst), (Rows{{DIM, RED | DIM, GREEN | DIM}}));
}

TEST_F(Blit, ColourFunctionRefusals) {
    auto* src = Make(32, 2, 1);
    auto* other = Make(24, 2, 1);
    EXPECT_EQ(src->BlitCombine(other, 0, 0, 0, 0, 2, 1, 0, OrWithUser, 0), 0) << "depths";
    // The surface serves as its own destination, so the depths are bound to agree and only the
    // missing function can cause the refusal.
    EXPECT_EQ(src->BlitCombine(src, 0, 0, 0, 0, 2, 1, 0, nullptr, 0), 0) << "no function";
    // A source whose pixels cannot be locked answers 0, not 1.
    cBufferSurface unlocked;
    // The surface gets a depth and a size but no buffer, so there are no pixels to lock. The clip
    // is reset after the size is set so that it covers 2 x 1; otherwise the 0 could come from
    // clipping and not from the lock.
    unlocked.SetDepth(32);
    unlocked.width = 2;
    unlocked.height = 1;
    unlocked.ResetClip();
    auto* dst = Make(32, 2, 1);
    EXPECT_EQ(unlocked.BlitCombine(dst, 0, 0, 0, 0, 2, 1, 0, OrWithUser, 0), 0);
}

// ---------------------------------------------------------------------------
// Scrolling

TEST_F(Blit, ScrollRectCopiesOverlappingAreasInEitherDirection) {
    struct Case {
        int32_t dx, dy, sx, sy;
    };
    // Moving down needs the rows copied from the bottom up: with destination y 1 and source y 0, a
    // top-down copy would overwrite row 1 before it is read for row 2. Moving up needs the
    // opposite order, and the move by one column overlaps within each row.
    for (const Case& c : {Case{1, 1, 0, 0}, Case{0, 0, 1, 1}, Case{1, 0, 0, 0}, Case{0, 1, 0, 0}}) {
        auto* s = Make(24, 4, 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) Put(s, x, y, Rgb(16 * x + 8, 16 * y + 8, 0));
        // The expected pixels come from a snapshot, because the scroll overwrites part of its own
        // source.
        const Rows before = Read(s);
        EXPECT_EQ(s->ScrollRect(c.dx, c.dy, c.sx, c.sy, 3, 3), 1);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(Get(s, c.dx + x, c.dy + y), before[c.sy + y][c.sx + x]) << c.dx << c.dy << c.sx << c.sy;
    }
}

TEST_F(Blit, ScrollRectRefusesRectanglesOutsideAndUnlockableSurfaces) {
    auto* s = Make(8, 4, 4);
    // Unlike Blit, ScrollRect does not cut a rectangle to fit. Destination x 2 with width 3 ends
    // at 5 on a surface 4 wide, so the whole call is refused.
    EXPECT_EQ(s->ScrollRect(2, 0, 0, 0, 3, 3), 0);
    EXPECT_EQ(s->ScrollRect(0, 0, -1, 0, 3, 3), 0);
    EXPECT_EQ(s->ScrollRect(0, 0, 0, 0, -1, 3), 0);
    cBufferSurface unlocked;
    unlocked.SetDepth(8);
    // No buffer is allocated. The 2 x 2 area at 1,1 ends at 3 and fits inside 4 x 4, so the bounds
    // are valid and the 0 comes from the lock.
    unlocked.width = unlocked.height = 4;
    EXPECT_EQ(unlocked.ScrollRect(1, 1, 0, 0, 2, 2), 0) << "a failed lock is a failure";
}

} // namespace

// Columns of the kernel rows on tiny surfaces: set and get pixel, fill,
// mirror, replace colour, the colour-key copy, the colour functions and the
// depth conversions, per depth class.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"

using kerneltest::kClassDepths;
using kerneltest::TestSurface;

// Colours hold red in the low byte, while stored pixels hold it in the high field. So 0x00112233
// is stored as 0x332211 in 24 bits, and 0x000000FF as 0x7C00 in 15 bits. What is read back has
// lost the bits that the depth cannot hold: 0xFF comes back as 0xF8 from a 5-bit field and as 0xFC
// from a 6-bit one.
TEST(KernelPixels, SetAndGetByClass) {
    struct Case {
        const char* name;
        int32_t depth;
        uint32_t before, colour, stored, got;
    } const cases[] = {
        {"15-bit white", 15, 0, 0x00FFFFFF, 0x7FFF, 0x00F8F8F8},
        {"15-bit red", 15, 0, 0x000000FF, 0x7C00, 0x000000F8},
        {"15-bit low bits truncate", 15, 0, 0x00070707, 0x0000, 0x00000000},
        {"16-bit white", 16, 0, 0x00FFFFFF, 0xFFFF, 0x00F8FCF8},
        {"16-bit green", 16, 0, 0x0000FF00, 0x07E0, 0x0000FC00},
        {"16-bit blue", 16, 0, 0x00FF0000, 0x001F, 0x00F80000},
        {"24-bit", 24, 0, 0x00112233, 0x332211, 0x00112233},
        {"24-bit ignores the top byte", 24, 0, 0xFF112233, 0x332211, 0x00112233},
        {"32-bit keeps the fourth byte", 32, 0x7F000000, 0xFF112233, 0x7F332211, 0x00112233},
        {"8-bit index in the colour", 8, 0, 0x01000005, 5, 5},
    };
    for (const Case& c : cases) {
        TestSurface s(c.depth, 2, 2);
        // The earlier value matters in the 32-bit case, where its fourth byte 0x7F has to survive
        // the write while the 0xFF of the colour is dropped.
        s.Set(1, 1, c.before);
        s.row().SetPixel(s.f, 1, 1, c.colour);
        EXPECT_EQ(s.Get(1, 1), c.stored) << c.name;
        EXPECT_EQ(s.row().GetPixel(s.f, 1, 1), c.got) << c.name;
        EXPECT_EQ(s.Get(0, 1), 0u) << c.name;
    }
}

// The rectangle starts at column 1 of row 1 and is two rows high, so row 0, column 0 and at least
// column 4 lie outside it at each width and have to keep the guard value.
TEST(KernelFill, WritesEveryPixelOfTheRectangleAndNothingElse) {
    struct Case {
        int32_t depth;
        uint32_t value, stored;
    } const cases[] = {
        {8, 0x1A7, 0xA7},       // an index: its low byte
        {15, 0x00FFFFFF, 0x7FFF},
        {16, 0x000000FF, 0xF800},
        {24, 0x00112233, 0x332211},
        {32, 0xAA112233, 0x00332211}, // fourth byte 0
    };
    for (const Case& c : cases)
        for (bool bottomUp : {false, true})
            for (int32_t width : {1, 2, 3}) {
                TestSurface s(c.depth, 5, 3, bottomUp);
                s.FillAll(0x5A5A5A5A);
                // The guard is read back instead of compared with 0x5A5A5A5A, because a narrower
                // pixel holds only part of that pattern.
                const uint32_t guard = s.Get(0, 0);
                s.row().Fill(s.f, 1, 1, s.f.rowStep, width, 2, c.value);
                for (int32_t y = 0; y < 3; ++y)
                    for (int32_t x = 0; x < 5; ++x) {
                        const bool inside = x >= 1 && x < 1 + width && y >= 1;
                        EXPECT_EQ(s.Get(x, y), inside ? c.stored : guard)
                            << "depth " << c.depth << " width " << width << " at " << x << "," << y;
                    }
            }
}

// The fills store pairs and blocks of pixels at a time (blocks of 32 pixels
// on the packed road): on rows of every width up to past two blocks, every
// road (plain, packed, tuned) writes every pixel of the row and not one byte
// beside it, however the row starts in memory.
TEST(KernelFill, EveryRoadWritesExactlyTheRowOnEveryWidth) {
    // The expected pixel is given as bytes in memory order, low byte first: the 15-bit value is 16
    // << 10 | 31 = 0x401F, hence 0x1F, 0x40.
    struct Case {
        int32_t depth;
        uint32_t value;
        std::vector<uint8_t> bytes; // of one pixel
    } const cases[] = {
        {8, 0x3C, {0x3C}},
        {15, 0x00FF0080, {0x1F, 0x40}}, // red 128 (16), blue 255 (31)
        {16, 0x0000FF00, {0xE0, 0x07}},
        {24, 0x00563412, {0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases)
        for (int road = 0; road < kerneltest::Road::kCount; ++road)
            for (int32_t x : {0, 1})
                for (int32_t width = 1; width <= 70; ++width) {
                    // One spare pixel to the right and a whole row 0 take up stray writes.
                    // Starting at x 1 shifts the first byte by one pixel, which is 1, 2 or 3 bytes
                    // depending on the depth.
                    TestSurface s(c.depth, x + width + 1, 2);
                    kerneltest::Road on(road, s);
                    std::fill(s.pixels.begin(), s.pixels.end(), uint8_t(0xA5));
                    s.row().Fill(s.f, x, 1, s.f.rowStep, width, 1, c.value);
                    // The comparison covers the whole buffer and not just the pixels, so a stray
                    // byte between or beside the rows would show too. Row 1 starts one pitch into
                    // the buffer; in 24 bits with x 1, the pixel at i 2 goes to pitch + 9.
                    std::vector<uint8_t> want(s.pixels.size(), 0xA5);
                    const size_t bpp = c.bytes.size();
                    for (int32_t i = 0; i < width; ++i)
                        std::copy(c.bytes.begin(), c.bytes.end(),
                                  want.begin() + ptrdiff_t(s.f.pitch + size_t(x + i) * bpp));
                    ASSERT_EQ(s.pixels, want) << "depth " << c.depth << " " << kerneltest::Road::kNames[road]
                                              << " x " << x << " width " << width;
                }
}

TEST(KernelMirror, ReversesEachRowAndKeepsTheMiddlePixel) {
    for (int32_t depth : kClassDepths)
        for (int32_t width : {2, 4, 5}) {
            TestSurface s(depth, 6, 2);
            for (int32_t x = 0; x < 6; ++x) {
                // The multiplication binds before the mask, so each byte of pixel x is x + 1.
                // Neighbours therefore differ in every byte, and a pixel reversed byte by byte
                // instead of as a whole cannot be told apart here, only a misplaced one.
                s.Set(x, 0, 0x01010101u * uint32_t(x + 1) & (depth == 8 ? 0xFF : 0xFFFFFFFF));
                s.Set(x, 1, uint32_t(x + 100));
            }
            const std::vector<uint32_t> before0 = s.Row(0), before1 = s.Row(1);
            s.row().MirrorRows(s.f, 1, 0, s.f.rowStep, width, 1);
            for (int32_t x = 0; x < 6; ++x) {
                const bool inside = x >= 1 && x < 1 + width;
                // For width 4, column 1 takes from column 4 and column 4 from column 1. For width
                // 5, column 3 is the middle and maps to itself: 1 + (4 - 2) = 3.
                const int32_t from = inside ? 1 + (width - 1 - (x - 1)) : x;
                EXPECT_EQ(s.Get(x, 0), before0[size_t(from)]) << "depth " << depth << " width " << width;
            }
            EXPECT_EQ(s.Row(1), before1);
        }
}

// The old colour is turned into a pixel before it is compared: 0x000000FC becomes red 31 in 15
// bits, 0x7C00, and so matches that pixel. The pixel 0xFC00 has the same colour fields but differs
// in bit 15 and stays. Only the 32-bit form leaves its spare byte out of the comparison.
TEST(KernelReplaceColour, ComparesInPixelForm) {
    struct Case {
        const char* name;
        int32_t depth;
        uint32_t pixel, newColour, oldColour, want;
    } const cases[] = {
        {"32-bit ignores and clears the fourth byte", 32, 0x01FF0000, 0x0000FF00, 0x000000FF, 0x0000FF00},
        {"32-bit other colour stays", 32, 0x01FE0000, 0x0000FF00, 0x000000FF, 0x01FE0000},
        {"24-bit", 24, 0xFF0000, 0x00FF0000, 0x000000FF, 0x0000FF},
        {"15-bit by truncated colour", 15, 0x7C00, 0x00FF0000, 0x000000FC, 0x001F},
        {"15-bit bit 15 differs", 15, 0xFC00, 0x00FF0000, 0x000000FC, 0xFC00},
        {"16-bit", 16, 0x07E0, 0x000000FF, 0x0000FF00, 0xF800},
        {"8-bit indices", 8, 7, 9, 7, 9},
    };
    for (const Case& c : cases) {
        TestSurface s(c.depth, 3, 2);
        s.FillAll(c.pixel);
        // A pixel that matches none of the old colours shows that the first pixel of the rectangle
        // is compared and not simply overwritten.
        s.Set(0, 0, 0x42);
        s.row().ReplaceColour(s.f, 0, 0, 3, 2, s.f.rowStep, c.newColour, c.oldColour);
        EXPECT_EQ(s.Get(2, 1), c.want) << c.name;
        EXPECT_EQ(s.Get(0, 0), 0x42u) << c.name;
    }
}

// The colour-key copy on rows of every width from 1 to 17 against the plain
// rule: a source pixel equal to the key (cut to the pixel's width) leaves the
// destination, any other is copied whole.
TEST(KernelTransparentCopy, EveryWidthAgainstThePlainRule) {
    std::mt19937 rng(5);
    for (int32_t depth : kClassDepths) {
        const uint32_t key = depth == 32 ? 0x00FF00FF : depth == 24 ? 0x00FF00 : depth == 8 ? 0x1F0 : 0x7C1F;
        // Only the 8-bit key has bits above the pixel's width: 0x1F0 is compared as 0xF0. The
        // expectation has to use this cut value, since no 8-bit pixel could equal the full key.
        const uint32_t stored = depth == 8 ? 0xF0 : key;
        for (int32_t width = 1; width <= 17; ++width) {
            TestSurface src(depth, width, 2), dst(depth, width + 2, 2);
            src.Key(key);
            src.Randomise(rng, stored, 0.4);
            dst.Randomise(rng, stored, 0.0);
            // This snapshot supplies the expected value wherever the copy must not write: under
            // key pixels and in the one-pixel margin on either side, as the copy starts at
            // destination column 1.
            std::vector<std::vector<uint32_t>> before = {dst.Row(0), dst.Row(1)};
            src.row().TransparentCopy(dst.f, 1, 0, src.f, 0, 0, width, 2);
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < width + 2; ++x) {
                    uint32_t want = before[size_t(y)][size_t(x)];
                    if (x >= 1 && x <= width && src.Get(x - 1, y) != stored) want = src.Get(x - 1, y);
                    ASSERT_EQ(dst.Get(x, y), want) << "depth " << depth << " width " << width << " at " << x;
                }
        }
    }
}

// --- colour functions ---

namespace {

// The lists grow in call order, so index 0 is the first pixel handed to the function. The answer
// is fixed, which makes the stored result independent of the inputs.
struct Recorder {
    std::vector<uint32_t> destinations, sources;
    uint32_t answer;
};

// The user word carries the address of a Recorder, which therefore has to live until the copy has
// returned.
uint32_t Record(uint32_t destination, uint32_t source, uintptr_t user) {
    auto* r = reinterpret_cast<Recorder*>(user);
    r->destinations.push_back(destination);
    r->sources.push_back(source);
    return r->answer;
}

} // namespace

// The function sees colours and not pixels: the 32-bit source 0x11223344 arrives as 0x00443322,
// its fourth byte dropped and red moved to the low byte. Its answer takes the opposite way, so
// 0xFF0000FF is stored as 0x00FF0000.
TEST(KernelColourFunction, GetsColourValuesAndStoresThePixelForm) {
    struct Case {
        const char* name;
        int32_t depth;
        uint32_t src, dst, answer;
        uint32_t srcColour, dstColour, stored;
    } const cases[] = {
        {"32-bit", 32, 0x11223344, 0x55000080, 0xFF0000FF, 0x00443322, 0x00800000, 0x00FF0000},
        {"24-bit", 24, 0x223344, 0x000080, 0x0000FF00, 0x00443322, 0x00800000, 0x00FF00},
        {"15-bit", 15, 0x7C00, 0x001F, 0x00FFFFFF, 0x000000F8, 0x00F80000, 0x7FFF},
        {"16-bit", 16, 0x07E0, 0xF800, 0x000000FF, 0x0000FC00, 0x000000F8, 0xF800},
    };
    for (const Case& c : cases)
        for (bool keyed : {false, true}) {
            TestSurface src(c.depth, 2, 1), dst(c.depth, 2, 1);
            src.Key(c.src); // pixel 0 is the key
            // The second pixel differs from the key in its lowest bit alone, so the keyed copy
            // skips pixel 0 and still calls the function for pixel 1.
            src.SetRow(0, {c.src, c.src ^ 1});
            dst.SetRow(0, {c.dst, c.dst});
            Recorder rec{{}, {}, c.answer};
            const uintptr_t user = reinterpret_cast<uintptr_t>(&rec);
            if (keyed) src.row().TransparentCopyFunction(dst.f, 0, 0, src.f, 0, 0, 2, 1, &Record, user);
            else src.row().CopyFunction(dst.f, 0, 0, src.f, 0, 0, 2, 1, &Record, user);
            // This has to be fatal, because the checks below index the first entry. With a key,
            // that entry belongs to pixel 1, whose colour is not in the table, so the recorded
            // colours are compared only without one.
            ASSERT_EQ(rec.sources.size(), keyed ? 1u : 2u) << c.name;
            if (!keyed) {
                EXPECT_EQ(rec.sources[0], c.srcColour) << c.name;
                EXPECT_EQ(rec.destinations[0], c.dstColour) << c.name;
            }
            EXPECT_EQ(dst.Get(0, 0), keyed ? c.dst : c.stored) << c.name << " keyed " << keyed;
            EXPECT_EQ(dst.Get(1, 0), c.stored) << c.name;
        }
}

// --- depth conversion ---

TEST(KernelConvertDepth, FromEachClassIntoEachOther) {
    // When the target is 15 or 16 bits and a nonzero 32-bit, 24-bit or 16-bit source would be cut
    // to 0, the pixel is stored as 1, keeping it apart from a true zero. Going from 15 to 16 bits
    // has no such step: 0x8000 gives 0. There 5-bit green 31 becomes 62 of 63, so white ends as
    // 0xFFDF.
    struct Case {
        const char* name;
        int32_t from, to;
        uint32_t pixel, want;
    } const cases[] = {
        {"32 to 15: blue 8", 32, 15, 0x00000008, 0x0001},
        {"32 to 15: blue 1 truncates to 0, stored as 1", 32, 15, 0x00000001, 0x0001},
        {"32 to 15: zero word", 32, 15, 0x00000000, 0x0000},
        {"32 to 15: black with a fourth byte", 32, 15, 0x01000000, 0x0001},
        {"32 to 15: white", 32, 15, 0x00FFFFFF, 0x7FFF},
        {"32 to 15: red", 32, 15, 0x00FF0000, 0x7C00},
        {"32 to 16: white", 32, 16, 0x00FFFFFF, 0xFFFF},
        {"32 to 16: green 4", 32, 16, 0x00000400, 0x0020},
        {"32 to 16: green 3 stored as 1", 32, 16, 0x00000300, 0x0001},
        {"32 to 24 drops the fourth byte", 32, 24, 0x7F112233, 0x112233},
        {"32 to 32 does nothing", 32, 32, 0x7F112233, 0xDEADBEEF},
        {"24 to 15: blue 1", 24, 15, 0x000001, 0x0001},
        {"24 to 15: zero", 24, 15, 0x000000, 0x0000},
        {"24 to 16: white", 24, 16, 0xFFFFFF, 0xFFFF},
        {"24 to 32: fourth byte 0", 24, 32, 0x112233, 0x00112233},
        {"24 to 24 does nothing", 24, 24, 0x112233, 0xADBEEF},
        {"15 to 16: white", 15, 16, 0x7FFF, 0xFFDF},
        {"15 to 16: bit 15 alone", 15, 16, 0x8000, 0x0000},
        {"15 to 24: white", 15, 24, 0x7FFF, 0xF8F8F8},
        {"15 to 24: blue", 15, 24, 0x001F, 0x0000F8},
        {"15 to 32: red", 15, 32, 0x7C00, 0x00F80000},
        {"15 to 15 does nothing", 15, 15, 0x7C00, 0xBEEF},
        {"16 to 15: green 1 of 63 stored as 1", 16, 15, 0x0020, 0x0001},
        {"16 to 15: zero", 16, 15, 0x0000, 0x0000},
        {"16 to 15: white", 16, 15, 0xFFFF, 0x7FFF},
        {"16 to 15: green 2", 16, 15, 0x0040, 0x0020},
        {"16 to 24: white", 16, 24, 0xFFFF, 0xF8FCF8},
        {"16 to 32: green", 16, 32, 0x07E0, 0x0000FC00},
    };
    for (const Case& c : cases) {
        TestSurface src(c.from, 1, 1), dst(c.to, 1, 1);
        src.Set(0, 0, c.pixel);
        // The preset shows whether anything was written: equal depths must keep its low bytes,
        // such as 0xBEEF in 15 bits, and 24 to 32 must clear its top byte.
        dst.Set(0, 0, 0xDEADBEEF);
        src.row().ConvertDepth(dst.f, 0, 0, dst.f.bytesPerPixel, src.f, 0, 0, 1, 1);
        EXPECT_EQ(dst.Get(0, 0), c.want) << c.name;
    }
}

TEST(KernelConvertDepth, WalksRowsOfBothSurfaces) {
    // The surfaces differ in size, depth and row direction, so a step or start taken from the
    // wrong one lands on other pixels.
    TestSurface src(32, 4, 3), dst(16, 5, 4, true);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) src.Set(x, y, uint32_t(x + 1) << 3 | uint32_t(y + 1) << 19);
    // The fourth argument is the width of the rectangle in destination bytes, here two pixels of
    // two bytes. Destination pixel (3, 2) comes from source (2, 2), with blue 3 and red 3, and so
    // holds 3 | 3 << 11 = 0x1803.
    src.row().ConvertDepth(dst.f, 2, 1, 2 * 2, src.f, 1, 1, 2, 2);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
            // red (row + 1) x 8, blue (column + 1) x 8: 16-bit red field row + 1, blue column + 1
            const uint32_t want = inside ? uint32_t(x - 2 + 2) | uint32_t(y + 1) << 11 : 0;
            EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
        }
}

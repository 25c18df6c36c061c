// Kernels shared by every depth class: depth classes, row copies, rectangle
// copies within one surface, row flips, transparency scans, the opaque box and
// the nearest-neighbour stretch.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"

using kerneltest::kClassDepths;
using kerneltest::TestSurface;

TEST(KernelDepthClasses, EveryDepthMapsToItsClass) {
    for (int32_t depth = 0; depth <= 32; ++depth) {
        // The limits are inclusive at the top: 8 is still class 0, 15 class 1, 24 class 3 and 32
        // class 4, while 16 has a class to itself. A depth between the usual ones goes up to the
        // next class, so 12 falls in class 1 and 20 in class 3.
        const int32_t expected = depth <= 8 ? 0 : depth <= 15 ? 1 : depth == 16 ? 2 : depth <= 24 ? 3 : 4;
        EXPECT_EQ(DepthClassOf(depth), expected) << "depth " << depth;
    }
    const int32_t nominal[] = {8, 15, 16, 24, 32};
    for (int32_t c = 0; c < DEPTH_CLASS_COUNT; ++c) EXPECT_EQ(KernelClassDepth[c], nominal[c]);
}

TEST(KernelTables, FifteenAndSixteenBitRowsShareAllButTheirOwnColumns) {
    // The test compares function addresses, not results. Where the 15-bit and 16-bit rows hold the
    // same pointer, a change made to that function for one depth changes the other too; the five
    // columns that differ can be changed alone.
    const BlitKernelRow& a = BlitKernelTable[DEPTH_CLASS_15];
    const BlitKernelRow& b = BlitKernelTable[DEPTH_CLASS_16];
    EXPECT_NE(a.SetPixel, b.SetPixel);
    EXPECT_NE(a.GetPixel, b.GetPixel);
    EXPECT_NE(a.Fill, b.Fill);
    EXPECT_NE(a.TransparentCopyFunction, b.TransparentCopyFunction);
    EXPECT_NE(a.CopyFunction, b.CopyFunction);
    EXPECT_EQ(a.TransparentCopy, b.TransparentCopy);
    EXPECT_EQ(a.TransparentCopyEffect, b.TransparentCopyEffect);
    EXPECT_EQ(a.CopyEffect, b.CopyEffect);
    EXPECT_EQ(a.MirrorRows, b.MirrorRows);
    EXPECT_EQ(a.ReplaceColour, b.ReplaceColour);
    EXPECT_EQ(a.ConvertDepth, b.ConvertDepth);
    EXPECT_EQ(a.MeasureRunImage, b.MeasureRunImage);
    EXPECT_EQ(a.BuildRunImage, b.BuildRunImage);
    for (const BlitKernelRow& row : BlitKernelTable) EXPECT_EQ(row.Copy, &BlitKernel_Copy);
    // The run-image table leaves some columns null, so a caller that picks a row from it must not
    // call SetPixel, ConvertDepth or BuildRunImage through that row.
    for (const BlitKernelRow& row : RunImageKernelTable) {
        EXPECT_EQ(row.SetPixel, nullptr);
        EXPECT_EQ(row.ConvertDepth, nullptr);
        EXPECT_EQ(row.BuildRunImage, nullptr);
        EXPECT_NE(row.TransparentCopy, nullptr);
        EXPECT_NE(row.CopyEffect, nullptr);
    }
}

// Rows of n bytes, forward and backward, with every alignment of source and
// destination, over overlapping rows (the destination one byte to the side).
TEST(KernelRowCopy, CopiesExactlyTheRowBytesInBothDirections) {
    // The step of 24 exceeds the longest row of 17, so rows of one rectangle never run into each
    // other. The furthest byte written is 48 + 3 + 40 + 2 * 24 + 16 = 155, inside the 160 of the
    // buffer, and the lowest is 47.
    constexpr ptrdiff_t kStep = 24;
    constexpr int32_t kRows = 3;
    std::mt19937 rng(7);
    for (size_t n = 0; n <= 17; ++n) {
        for (ptrdiff_t srcOff = 0; srcOff < 4; ++srcOff) {
            // A shift of 40 makes different rows overlap: relative to the source offset,
            // destination row 0 starts at 88 and source row 2 at 96. From 9 bytes on, copying the
            // top row first would overwrite source bytes that row 2 still needs.
            for (int shift : {-1, 1, 40}) {
                std::vector<uint8_t> buf(160);
                for (auto& b : buf) b = uint8_t(rng());
                std::vector<uint8_t> expected = buf;
                const ptrdiff_t src = 48 + srcOff, dst = src + shift;
                const bool backward = shift > 0;
                // The expected bytes come from one memmove per row, which copes with overlap
                // inside a row. The order of the rows still matters, so a destination after the
                // source is built from the bottom row up.
                for (int32_t r = backward ? kRows - 1 : 0; backward ? r >= 0 : r < kRows; r += backward ? -1 : 1)
                    std::memmove(&expected[size_t(dst + r * kStep)], &expected[size_t(src + r * kStep)], n);
                if (backward) {
                    // Start one past the end of the bottom row, moving up.
                    const ptrdiff_t last = (kRows - 1) * kStep + ptrdiff_t(n);
                    // A backward copy leaves both pointers at the start of the row just done, and
                    // the gap must take them to the end of the row above. With n = 5 that is -24 +
                    // 5 = -19.
                    BlitKernel_CopyRows(buf.data() + dst + last, buf.data() + src + last, n, kRows,
                                        -kStep + ptrdiff_t(n), -kStep + ptrdiff_t(n), true);
                } else {
                    // A forward copy leaves the pointers n bytes into the row, so the gap is the
                    // rest of the step: 24 - 5 = 19 for rows of 5 bytes.
                    BlitKernel_CopyRows(buf.data() + dst, buf.data() + src, n, kRows, kStep - ptrdiff_t(n),
                                        kStep - ptrdiff_t(n), false);
                }
                // Comparing the whole buffer also catches a byte written before, between or after
                // the rows.
                EXPECT_EQ(buf, expected) << "n " << n << " offset " << srcOff << " shift " << shift;
            }
        }
    }
}

// Source corner, destination corner and size are in pixels, with y counted from the top in either
// buffer order. The kernel call takes the destination corner first, the reverse of the order here.
struct CopyRectCase {
    int32_t depth, sx, sy, dx, dy, w, h;
    bool bottomUp;
};

TEST(KernelCopyRect, OverlappingMovesReproduceTheSourceAndTouchNothingElse) {
    const CopyRectCase cases[] = {
        {8, 0, 0, 1, 0, 3, 3, false},  // 3-byte rows moved right: copied from their ends
        {24, 1, 1, 2, 1, 1, 3, false}, // one 24-bit pixel per row, moved right
        {32, 0, 0, 0, 1, 4, 3, false}, // one row down: bottom-up copy
        {16, 1, 2, 1, 1, 4, 3, false}, // one row up
        {15, 2, 1, 1, 1, 3, 2, false}, // one pixel left
        {8, 0, 0, 2, 1, 4, 3, true},   // bottom-up buffer, down and right
        {24, 0, 1, 0, 0, 5, 4, true},  // bottom-up buffer, up
    };
    std::mt19937 rng(11);
    for (const CopyRectCase& c : cases) {
        TestSurface s(c.depth, 7, 6, c.bottomUp);
        s.Randomise(rng, 0, 0.0);
        std::vector<std::vector<uint32_t>> before;
        // The copy works in place and may overwrite its own source, so the expected pixels have to
        // be read out before the call.
        for (int32_t y = 0; y < 6; ++y) before.push_back(s.Row(y));
        std::vector<uint8_t> guardCheck = s.pixels;

        BlitKernel_CopyRect(s.f, c.dx, c.dy, c.sx, c.sy, c.w, c.h);

        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 7; ++x) {
                // Inside the destination, pixel (x, y) must hold the old pixel at the same offset
                // from the source corner. In the first case, moved from (0, 0) to (1, 0), pixel
                // (2, 1) must equal the old pixel (1, 1); outside, the old pixel must still stand.
                const bool inside = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
                const uint32_t want = inside ? before[size_t(c.sy + y - c.dy)][size_t(c.sx + x - c.dx)]
                                             : before[size_t(y)][size_t(x)];
                EXPECT_EQ(s.Get(x, y), want) << "depth " << c.depth << " at " << x << "," << y;
            }
    }
}

TEST(KernelFlipRows, ExchangesRowsAndKeepsTheMiddleOne) {
    for (int32_t height : {2, 3, 4}) {
        TestSurface s(24, 4, 5);
        // Each pixel value names its own place: row 3, column 2 holds 3 * 16 + 2 = 50. The flip
        // below takes the width twice, as 2 pixels and as 2 * 3 = 6 bytes, and the two must agree.
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 4; ++x) s.Set(x, y, uint32_t(y * 16 + x));
        // Rectangle from (1, 1), 2 pixels wide.
        BlitKernel_FlipRows(s.f, 1, 1, s.f.rowStep, 2, height, 2 * 3);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                const bool inside = x >= 1 && x < 3 && y >= 1 && y < 1 + height;
                // Rows are mirrored about the middle of the rectangle, which starts at row 1. For
                // height 3, row 1 takes row 3, row 2 takes itself and row 3 takes row 1; heights 2
                // and 4 have no middle row to keep.
                const int32_t fromY = inside ? 1 + (height - 1 - (y - 1)) : y;
                EXPECT_EQ(s.Get(x, y), uint32_t(fromY * 16 + x)) << "height " << height << " at " << x << "," << y;
            }
    }
}

// A mixture of key and other pixels answers 0 to both scans. The box's right and bottom lie one
// past the last opaque pixel, so a lone one at (2, 1) gives {2, 1, 3, 2}. With nothing opaque the
// 3 x 2 surface gives {2, 1, 1, 1}, whose left lies beyond its right; callers must test for that,
// since the function still answers 1.
struct ScanCase {
    const char* name;
    int32_t depth;
    uint32_t key;
    std::vector<uint32_t> pixels; // 3 x 2, row by row
    int32_t all, none;
    KernelBox box;
};

TEST(KernelScans, TransparencyTestsAndOpaqueBox) {
    const ScanCase cases[] = {
        {"8-bit all key", 8, 5, {5, 5, 5, 5, 5, 5}, 1, 0, {2, 1, 1, 1}},
        {"8-bit one 0 among others", 8, 0, {3, 9, 0, 1, 2, 7}, 0, 0, {0, 0, 3, 2}},
        {"8-bit none key", 8, 0, {3, 9, 4, 1, 2, 7}, 0, 1, {0, 0, 3, 2}},
        {"8-bit key's low byte counts", 8, 0x105, {5, 5, 5, 5, 5, 5}, 1, 0, {2, 1, 1, 1}},
        {"15-bit bit 15 differs", 15, 0, {0, 0, 0, 0, 0x8000, 0}, 0, 0, {1, 1, 2, 2}},
        {"16-bit single opaque", 16, 0xF81F, {0xF81F, 0xF81F, 0xF81F, 0xF81F, 0xF81F, 1}, 0, 0, {2, 1, 3, 2}},
        {"24-bit key", 24, 0x00FF00, {0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00}, 1, 0,
         {2, 1, 1, 1}},
        {"24-bit near key", 24, 0x00FF00, {0x00FF00, 0x00FF01, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00}, 0, 0,
         {1, 0, 2, 1}},
        {"32-bit fourth byte", 32, 0, {0, 0x01000000, 0, 0, 0, 0}, 0, 0, {1, 0, 2, 1}},
        {"32-bit none", 32, 0, {1, 2, 3, 4, 5, 0x01000000}, 0, 1, {0, 0, 3, 2}},
    };
    for (const ScanCase& c : cases) {
        TestSurface s(c.depth, 3, 2);
        s.Key(c.key);
        // The list runs row by row, so index 4 lands on pixel (1, 1).
        for (int32_t i = 0; i < 6; ++i) s.Set(i % 3, i / 3, c.pixels[size_t(i)]);
        EXPECT_EQ(BlitKernel_AllTransparent(s.f), c.all) << c.name;
        EXPECT_EQ(BlitKernel_NoneTransparent(s.f), c.none) << c.name;
        // No case expects -1, so a side the kernel failed to write would show up.
        KernelBox box{-1, -1, -1, -1};
        EXPECT_EQ(BlitKernel_OpaqueBox(s.f, &box), 1) << c.name;
        EXPECT_EQ(box.left, c.box.left) << c.name;
        EXPECT_EQ(box.top, c.box.top) << c.name;
        EXPECT_EQ(box.right, c.box.right) << c.name;
        EXPECT_EQ(box.bottom, c.box.bottom) << c.name;
    }
}

TEST(KernelScans, OpaqueBoxOfAnEmptySurfaceLeavesTheBox) {
    TestSurface s(8, 3, 2);
    // Only the width is set to 0; the pixels stay allocated. The answer 0 is the sign that the box
    // was not written, so a caller must check it before reading the box.
    s.f.width = 0;
    KernelBox box{7, 7, 7, 7};
    EXPECT_EQ(BlitKernel_OpaqueBox(s.f, &box), 0);
    EXPECT_EQ(box.left, 7);
    EXPECT_EQ(box.bottom, 7);
}

// --- stretch ---

// A distinct stored value for source pixel i in each class.
uint32_t Distinct(int32_t depth, int32_t i) {
    // The values must fit the depth or they would not read back as stored. The largest index used
    // is 99, which gives 0x10 + 99 = 0x73 in 8 bits and 0x1230 + 0x693 = 0x18C3 in 15 and 16 bits.
    const uint32_t base = depth == 8 ? 0x10 : depth <= 16 ? 0x1230 : depth == 24 ? 0xA0B000 : 0x7F000000;
    return base + uint32_t(i) * (depth == 8 ? 1 : 0x11);
}

// One case serves either axis, and picks needs exactly one entry per destination pixel. From 3 to
// 7, for example, two copies of each pixel make six, and the seventh repeats the last one.
struct StretchCase {
    int32_t from, to;
    std::vector<int32_t> picks; // source pixel (or row) of each destination pixel (or row)
};

// Horizontal reduction takes the first pixel of each group; a row left short
// by the truncated step gets one more pixel.
const StretchCase kRowCases[] = {
    {2, 3, {0, 1, 1}},       {4, 2, {0, 2}},          {3, 2, {0, 2}},
    {1, 4, {0, 0, 0, 0}},    {3, 7, {0, 0, 1, 1, 2, 2, 2}}, {5, 4, {0, 2, 3, 4}},
    {6, 4, {0, 2, 4, 5}},    {2, 5, {0, 0, 1, 1, 1}}, {5, 5, {0, 1, 2, 3, 4}},
};

// Vertical reduction keeps the last row of each group.
const StretchCase kColumnCases[] = {
    {4, 2, {1, 3}}, {3, 2, {1, 1}}, {1, 3, {0, 0, 0}}, {2, 3, {0, 1, 1}}, {2, 4, {0, 0, 1, 1}}, {5, 4, {1, 2, 3, 3}},
};

TEST(KernelStretch, RowsFollowTheStepWalkInEveryClass) {
    for (int32_t depth : kClassDepths) {
        for (const StretchCase& c : kRowCases) {
            // The destination is one pixel wider than the stretch. That spare pixel keeps the
            // value for index 99, which no source pixel holds, so a write past the row is noticed.
            TestSurface src(depth, c.from, 1), dst(depth, c.to + 1, 1);
            for (int32_t i = 0; i < c.from; ++i) src.Set(i, 0, Distinct(depth, i));
            dst.FillAll(Distinct(depth, 99));
            BlitKernel_Stretch(dst.f, 0, 0, src.f, 0, 0, c.to, 1, c.from, 1);
            for (int32_t i = 0; i < c.to; ++i)
                EXPECT_EQ(dst.Get(i, 0), Distinct(depth, c.picks[size_t(i)]))
                    << "depth " << depth << ": " << c.from << " to " << c.to << " pixel " << i;
            EXPECT_EQ(dst.Get(c.to, 0), Distinct(depth, 99)) << "depth " << depth << " wrote past the row";
        }
    }
}

TEST(KernelStretch, ColumnsKeepTheLastRowOfAGroup) {
    for (int32_t depth : {8, 24}) {
        for (const StretchCase& c : kColumnCases) {
            TestSurface src(depth, 2, c.from), dst(depth, 2, c.to + 1);
            // The two columns of a row hold different values, r and r + 10, so a row copied with
            // its columns mixed up fails as well as a wrong row.
            for (int32_t r = 0; r < c.from; ++r) src.SetRow(r, {Distinct(depth, r), Distinct(depth, r + 10)});
            dst.FillAll(Distinct(depth, 99));
            BlitKernel_Stretch(dst.f, 0, 0, src.f, 0, 0, 2, c.to, 2, c.from);
            for (int32_t r = 0; r < c.to; ++r) {
                EXPECT_EQ(dst.Get(0, r), Distinct(depth, c.picks[size_t(r)])) << c.from << " to " << c.to << " row " << r;
                EXPECT_EQ(dst.Get(1, r), Distinct(depth, c.picks[size_t(r)] + 10));
            }
            EXPECT_EQ(dst.Get(0, c.to), Distinct(depth, 99));
        }
    }
}

TEST(KernelStretch, AnySizeOfZeroDrawsNothing) {
    TestSurface src(16, 2, 2), dst(16, 3, 3);
    src.FillAll(0x1234);
    // Each line has one zero, in turn in the destination width, destination height, source width
    // and source height.
    const int32_t sizes[][4] = {{0, 3, 2, 2}, {3, 0, 2, 2}, {3, 3, 0, 2}, {3, 3, 2, 0}};
    for (const auto& z : sizes) {
        BlitKernel_Stretch(dst.f, 0, 0, src.f, 0, 0, z[0], z[1], z[2], z[3]);
        BlitKernel_StretchClipped(dst.f, 0, 0, src.f, 0, 0, z[0], z[1], z[2], z[3]);
    }
    // The source pixels are 0x1234, with neither byte zero, so a single pixel drawn by any of the
    // eight calls would leave a byte other than 0.
    for (uint8_t b : dst.pixels) EXPECT_EQ(b, 0);
}

// The clipped stretch writes exactly the pixels of the unclipped one that lie
// inside the clip rectangle, and nothing else; except that a last row made by
// the end rule under a row outside the clip is stretched from the last source
// row (see the next test), so that row is left out here.
TEST(KernelStretch, ClippedEqualsUnclippedInsideTheClipAndTouchesNothingOutside) {
    std::mt19937 rng(3);
    // Positions from -4 to 8 with destination sizes from 3 to 11 let the picture hang over the
    // sides of the 12 x 12 surface. The standard leaves the distribution's algorithm open, so a
    // trial number may mean another case with another standard library.
    std::uniform_int_distribution<int32_t> size(1, 9), pos(-4, 8);
    for (int32_t depth : kClassDepths) {
        for (int trial = 0; trial < 60; ++trial) {
            const int32_t sw = size(rng), sh = size(rng), dw = size(rng) + 2, dh = size(rng) + 2;
            TestSurface src(depth, sw, sh);
            src.Randomise(rng, 0, 0.0);
            TestSurface whole(depth, dw, dh);
            // The unclipped stretch at (0, 0) is the reference, so this test shows only that the
            // two forms agree; the row and column tests above check which pixels are picked.
            BlitKernel_Stretch(whole.f, 0, 0, src.f, 0, 0, dw, dh, sw, sh);

            TestSurface dst(depth, 12, 12);
            const uint32_t sentinel = Distinct(depth, 77);
            dst.FillAll(sentinel);
            dst.f.clipLeft = std::uniform_int_distribution<int32_t>(0, 5)(rng);
            dst.f.clipTop = std::uniform_int_distribution<int32_t>(0, 5)(rng);
            // The right edge is drawn from left + 1 upward, and the bottom likewise, so the clip
            // rectangle is never empty.
            dst.f.clipRight = std::uniform_int_distribution<int32_t>(dst.f.clipLeft + 1, 12)(rng);
            dst.f.clipBottom = std::uniform_int_distribution<int32_t>(dst.f.clipTop + 1, 12)(rng);
            const int32_t dx = pos(rng), dy = pos(rng);
            BlitKernel_StretchClipped(dst.f, dx, dy, src.f, 0, 0, dw, dh, sw, sh);

            for (int32_t y = 0; y < 12; ++y)
                for (int32_t x = 0; x < 12; ++x) {
                    // Skips the last destination row when it is also the first row of the clip,
                    // since the row above it is then hidden. With dy = 2 and dh = 4 that is row 5
                    // under a clip top of 5; it is skipped even where the end rule was not needed.
                    if (y == dy + dh - 1 && dst.f.clipTop == y) continue;
                    const bool drawn = x >= dst.f.clipLeft && x < dst.f.clipRight && y >= dst.f.clipTop &&
                                       y < dst.f.clipBottom && x >= dx && x < dx + dw && y >= dy && y < dy + dh;
                    const uint32_t want = drawn ? whole.Get(x - dx, y - dy) : sentinel;
                    ASSERT_EQ(dst.Get(x, y), want) << "depth " << depth << " trial " << trial << " at " << x << ","
                                                   << y << " (" << sw << "x" << sh << " to " << dw << "x" << dh
                                                   << " at " << dx << "," << dy << ")";
                }
        }
    }
}

TEST(KernelStretch, ClippedEndRowUnderAHiddenRowComesFromTheLastSourceRow) {
    // 5 rows to 4: the walk writes source rows 1, 2, 3 and the end rule adds
    // one more. Unclipped it copies the row above (3); with that row outside
    // the clip it stretches the last source row (4).
    TestSurface src(32, 1, 5), dst(32, 1, 4), whole(32, 1, 4);
    // The low digit of each value is its source row, so 0x103 below means row 3 and 0x104 row 4.
    for (int32_t r = 0; r < 5; ++r) src.Set(0, r, 0x100u + uint32_t(r));
    BlitKernel_Stretch(whole.f, 0, 0, src.f, 0, 0, 1, 4, 1, 5);
    EXPECT_EQ(whole.Row(3), std::vector<uint32_t>{0x103});
    dst.f.clipTop = 3;
    BlitKernel_StretchClipped(dst.f, 0, 0, src.f, 0, 0, 1, 4, 1, 5);
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(dst.Get(0, r), 0u);
    EXPECT_EQ(dst.Get(0, 3), 0x104u);
}

TEST(KernelStretch, ReadPixelAdvancesOnePixel) {
    const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Bytes are put together lowest first. The 15-bit and 16-bit classes both read two bytes and
    // give 0x0201, and the 24-bit class leaves the top byte 0.
    const uint32_t want[] = {0x01, 0x0201, 0x0201, 0x030201, 0x04030201};
    const int32_t step[] = {1, 2, 2, 3, 4};
    for (int32_t c = 0; c < DEPTH_CLASS_COUNT; ++c) {
        const uint8_t* pos = bytes;
        // ReadPixel moves the pointer it is given, so the check of the step below depends on this
        // call having run first.
        EXPECT_EQ(RowStretchTable[c].ReadPixel(pos), want[c]);
        EXPECT_EQ(pos - bytes, step[c]);
    }
}

// TransparentRunImage: the stored form (run bytes, splits of long runs, row
// table, head), the builder's bound, and drawing the run form against drawing
// the plain pixels for random images of every class, whole and in parts.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"

using kerneltest::kClassDepths;
using kerneltest::TestSurface;

namespace {

uint32_t ReadLE32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Measures and builds the run image of a surface's pixels against its key.
std::vector<uint8_t> MakeRunImage(TestSurface& s) {
    uint32_t head[3] = {};
    const BlitKernelRow& row = s.row();
    row.MeasureRunImage(head, s.f.row0, s.f.width, s.f.height, s.f.rowStep, s.f.transparentValue);
    std::vector<uint8_t> block(head[0]);
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) block[size_t(i * 4 + b)] = uint8_t(head[i] >> (8 * b));
    row.BuildRunImage(block.data(), s.f.row0, s.f.width, s.f.height, s.f.rowStep, s.f.transparentValue);
    return block;
}

// The fields of a surface whose pixels are the given run image.
SurfaceFields RunFields(const TestSurface& s, std::vector<uint8_t>& block) {
    SurfaceFields f = s.f;
    f.row0 = f.buffer = block.data();
    f.rowStep = f.pitch = 0;
    f.kernels = &RunImageKernelTable[f.depthClass];
    return f;
}

// Run bytes of row y (between its table entry and the next stream part).
std::vector<uint8_t> RunBytes(const std::vector<uint8_t>& block, int32_t height, int32_t y) {
    const size_t from = 4 + ReadLE32(block, 4 + 8 * size_t(y));
    const size_t to = y + 1 < height ? 4 + ReadLE32(block, 4 + 8 * size_t(y + 1)) : 4 + ReadLE32(block, 8);
    return std::vector<uint8_t>(block.begin() + ptrdiff_t(from), block.begin() + ptrdiff_t(to));
}

} // namespace

TEST(RunImage, StoredFormOfATinyImage) {
    TestSurface s(8, 3, 2);
    s.Key(0);
    s.SetRow(0, {0, 5, 0});
    s.SetRow(1, {7, 7, 0});
    const std::vector<uint8_t> want = {
        31, 0, 0, 0,                  // total size
        16, 0, 0, 0, 24, 0, 0, 0,     // row 0: runs at 16, pixels at 24 (from offset 4)
        20, 0, 0, 0, 25, 0, 0, 0,     // row 1
        1, 1, 1, 0,                   // skip 1, copy 1, skip 1, copy 0
        0, 2, 1, 0,                   // skip 0, copy 2, skip 1, copy 0
        5, 7, 7,                      // the opaque pixels
    };
    EXPECT_EQ(MakeRunImage(s), want);
}

TEST(RunImage, RunsOf256OrMoreSplitInto255AndAnEmptyRun) {
    struct Case {
        const char* name;
        int32_t depth;
        std::vector<std::pair<bool, int32_t>> row; // (opaque, count) pieces
        std::vector<uint8_t> runs;
        uint32_t pixelBytes;
    } const cases[] = {
        {"300 transparent", 8, {{false, 300}}, {255, 0, 45, 0}, 0},
        {"600 transparent", 8, {{false, 600}}, {255, 0, 255, 0, 90, 0}, 0},
        {"255 opaque", 8, {{true, 255}}, {0, 255}, 255},
        {"256 opaque", 16, {{true, 256}}, {0, 255, 0, 1}, 512},
        {"510 opaque", 32, {{true, 510}}, {0, 255, 0, 255}, 2040},
        {"511 opaque", 8, {{true, 511}}, {0, 255, 0, 255, 0, 1}, 511},
        {"300 transparent then 2 opaque", 24, {{false, 300}, {true, 2}}, {255, 0, 45, 2}, 6},
        {"opaque first", 15, {{true, 1}, {false, 1}}, {0, 1, 1, 0}, 2},
        {"mixed", 32, {{false, 2}, {true, 3}, {false, 1}, {true, 1}}, {2, 3, 1, 1}, 16},
    };
    for (const Case& c : cases) {
        int32_t width = 0;
        for (auto& piece : c.row) width += piece.second;
        TestSurface s(c.depth, width, 1);
        const uint32_t key = 0x00ABCDEF & (c.depth == 8 ? 0xFF : c.depth <= 16 ? 0xFFFF : 0xFFFFFF);
        s.Key(key);
        int32_t x = 0;
        for (auto& piece : c.row)
            for (int32_t i = 0; i < piece.second; ++i, ++x) s.Set(x, 0, piece.first ? key ^ 0x11 : key);
        const std::vector<uint8_t> block = MakeRunImage(s);
        EXPECT_EQ(RunBytes(block, 1, 0), c.runs) << c.name;
        EXPECT_EQ(block.size(), 4 + 8 + c.runs.size() + c.pixelBytes) << c.name;
        EXPECT_EQ(ReadLE32(block, 0), block.size()) << c.name;
        EXPECT_EQ(ReadLE32(block, 4), 8u) << c.name;
        EXPECT_EQ(ReadLE32(block, 8), 8 + c.runs.size()) << c.name;
    }
}

// Measure and builder compare the pixel with the key cut to the pixel's
// width, so a key with higher bits set measures and builds alike.
TEST(RunImage, KeyIsCutToThePixelWidthInMeasureAndBuild) {
    struct Case {
        int32_t depth;
        uint32_t storedKey, givenKey;
    } const cases[] = {{8, 0x05, 0x105}, {15, 0x0000, 0x10000}, {16, 0x1234, 0xFF001234}, {24, 0x000001, 0x7F000001}};
    for (const Case& c : cases) {
        TestSurface a(c.depth, 4, 2), b(c.depth, 4, 2);
        for (TestSurface* s : {&a, &b}) {
            s->SetRow(0, {c.storedKey, 9, c.storedKey, c.storedKey});
            s->SetRow(1, {3, c.storedKey, 4, 5});
        }
        a.Key(c.storedKey);
        b.Key(c.givenKey);
        EXPECT_EQ(MakeRunImage(a), MakeRunImage(b)) << "depth " << c.depth;
    }
}

// A head that promises less than the pixels need stops the builder at the
// end of the block (an exactly sized allocation, checked under ASan).
TEST(RunImage, BuilderNeverWritesPastTheMeasuredBlock) {
    for (int32_t depth : kClassDepths) {
        TestSurface s(depth, 6, 3);
        s.Key(0);
        for (int32_t y = 0; y < 3; ++y) s.SetRow(y, {1, 0, 2, 3, 0, 4});
        uint32_t head[3];
        s.row().MeasureRunImage(head, s.f.row0, 6, 3, s.f.rowStep, 0);
        // Measured against key 0, built against key 1: more runs and pixels
        // than measured.
        std::vector<uint8_t> block(head[0]);
        for (int i = 0; i < 3; ++i)
            for (int b = 0; b < 4; ++b) block[size_t(i * 4 + b)] = uint8_t(head[i] >> (8 * b));
        s.row().BuildRunImage(block.data(), s.f.row0, 6, 3, s.f.rowStep, 1);
        EXPECT_EQ(block.size(), head[0]);
    }
}

TEST(RunImage, PartOfARowEntersAndLeavesRunsPartWay) {
    // Row 0: skip 12, copy 8; row 1: 20 opaque pixels. From x 10, 5 wide: 2
    // pixels of the skip run, then the first 3 of the copy run; row 1 then
    // starts at its own first pixel.
    TestSurface s(8, 20, 2);
    s.Key(0);
    for (int32_t x = 12; x < 20; ++x) s.Set(x, 0, uint32_t(x - 11));
    for (int32_t x = 0; x < 20; ++x) s.Set(x, 1, uint32_t(21 + x));
    std::vector<uint8_t> block = MakeRunImage(s);
    const SurfaceFields rf = RunFields(s, block);
    EXPECT_TRUE(KernelRowIsRunForm(rf));
    EXPECT_FALSE(KernelRowIsRunForm(s.f));

    TestSurface keyed(8, 5, 2), opaque(8, 5, 2);
    keyed.FillAll(0xEE);
    opaque.FillAll(0xEE);
    RunImageKernelTable[0].TransparentCopy(keyed.f, 0, 0, rf, 10, 0, 5, 2);
    RunImageKernelTable[0].Copy(opaque.f, 0, 0, rf, 10, 0, 5, 2);
    EXPECT_EQ(keyed.Row(0), (std::vector<uint32_t>{0xEE, 0xEE, 1, 2, 3}));
    EXPECT_EQ(opaque.Row(0), (std::vector<uint32_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(keyed.Row(1), (std::vector<uint32_t>{31, 32, 33, 34, 35}));
    EXPECT_EQ(opaque.Row(1), (std::vector<uint32_t>{31, 32, 33, 34, 35}));
}

// A row entry that lies beyond the block's size word is refused: nothing is
// drawn from whatever stands past the block.
TEST(RunImage, RowEntryBeyondTheRecordedSizeDrawsNothing) {
    TestSurface s(8, 3, 2);
    s.Key(0);
    s.SetRow(0, {0, 5, 0});
    s.SetRow(1, {7, 7, 0});
    std::vector<uint8_t> block = MakeRunImage(s);
    const SurfaceFields rf = RunFields(s, block);
    block[0] = 12; // the size word now ends after row 0's entry
    for (int i = 12; i < 20; ++i) block[size_t(i)] = 0; // row 1: runs and pixels at offset 0, inside the block
    for (int32_t sx : {0, 1}) {
        TestSurface opaque(8, 3, 1);
        opaque.FillAll(0xEE);
        RunImageKernelTable[0].Copy(opaque.f, 0, 0, rf, sx, 1, 3 - sx, 1);
        EXPECT_EQ(opaque.Row(0), (std::vector<uint32_t>{0xEE, 0xEE, 0xEE})) << sx;
    }
}

// --- the run form draws what the plain form draws ---

namespace {

// Rows made of runs of random lengths (some past 255), alternately key and
// random non-key pixels.
void RandomRuns(TestSurface& s, std::mt19937& rng, uint32_t key) {
    std::uniform_int_distribution<int32_t> length(0, s.f.width > 300 ? 300 : 6);
    const uint32_t mask = s.f.bytesPerPixel == 4 ? 0xFFFFFFFFu : (1u << (8 * s.f.bytesPerPixel)) - 1;
    for (int32_t y = 0; y < s.f.height; ++y) {
        bool opaque = (rng() & 1) != 0;
        for (int32_t x = 0; x < s.f.width; opaque = !opaque)
            for (int32_t n = length(rng); n > 0 && x < s.f.width; --n, ++x) {
                uint32_t v = rng() & mask;
                if (v == key) v ^= 1;
                s.Set(x, y, opaque ? v : key);
            }
    }
}

uint32_t ColourOfKey(int32_t depth, uint32_t key) {
    TestSurface one(depth, 1, 1);
    one.Set(0, 0, key);
    return depth == 8 ? 0 : one.row().GetPixel(one.f, 0, 0);
}

} // namespace

TEST(RunImage, DrawingTheRunFormEqualsDrawingThePlainForm) {
    std::mt19937 rng(2024);
    for (int32_t depth : kClassDepths) {
        const std::vector<int32_t> effects = depth == 8 ? std::vector<int32_t>{2, 3, 4, 5, 8}
                                                        : std::vector<int32_t>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
        for (int trial = 0; trial < 24; ++trial) {
            const int32_t width = trial % 6 == 5 ? 700 : std::uniform_int_distribution<int32_t>(1, 30)(rng);
            const int32_t height = std::uniform_int_distribution<int32_t>(1, 5)(rng);
            TestSurface plain(depth, width, height);
            const uint32_t key = (trial % 3 == 0 ? 0u : uint32_t(rng())) & (depth == 8 ? 0xFF : depth <= 16 ? 0xFFFF
                                                                            : depth == 24 ? 0xFFFFFF : 0xFFFFFFFF);
            plain.Key(key, ColourOfKey(depth, key));
            RandomRuns(plain, rng, key);
            std::vector<uint8_t> block = MakeRunImage(plain);
            const SurfaceFields runs = RunFields(plain, block);

            // The whole image, then a random part of it.
            int32_t sx = 0, sy = 0, w = width, h = height;
            for (int part = 0; part < 2; ++part) {
                if (part == 1) {
                    sx = std::uniform_int_distribution<int32_t>(0, width - 1)(rng);
                    sy = std::uniform_int_distribution<int32_t>(0, height - 1)(rng);
                    w = std::uniform_int_distribution<int32_t>(1, width - sx)(rng);
                    h = std::uniform_int_distribution<int32_t>(1, height - sy)(rng);
                }
                for (int column = 3; column <= 6; ++column) {
                    int32_t effect = effects[rng() % effects.size()];
                    // With a key of 0 the constant-run forms of effects 9 and 11
                    // leave the destination whole, while the one-pixel form
                    // clears the bits that carry no colour (the 32-bit fourth
                    // byte, the 15-bit bit 15); see the effect tests.
                    if ((depth == 32 || depth == 15) && key == 0 && column == 6 && (effect == 9 || effect == 11))
                        effect = 3;
                    uintptr_t param = rng();
                    if (effect == 1) param %= 129;
                    TestSurface a(depth, w, h), b(depth, w, h);
                    a.Randomise(rng, key, 0.2);
                    std::copy(a.pixels.begin(), a.pixels.end(), b.pixels.begin());
                    for (TestSurface* d : {&a, &b}) d->Packed(trial % 2 == 1);
                    const BlitKernelRow& pr = plain.row();
                    const BlitKernelRow& rr = RunImageKernelTable[plain.f.depthClass];
                    switch (column) {
                    case 3:
                        pr.TransparentCopy(a.f, 0, 0, plain.f, sx, sy, w, h);
                        rr.TransparentCopy(b.f, 0, 0, runs, sx, sy, w, h);
                        break;
                    case 4:
                        pr.TransparentCopyEffect(a.f, 0, 0, plain.f, sx, sy, w, h, effect, param);
                        rr.TransparentCopyEffect(b.f, 0, 0, runs, sx, sy, w, h, effect, param);
                        break;
                    case 5:
                        pr.Copy(a.f, 0, 0, plain.f, sx, sy, w, h);
                        rr.Copy(b.f, 0, 0, runs, sx, sy, w, h);
                        break;
                    default:
                        pr.CopyEffect(a.f, 0, 0, plain.f, sx, sy, w, h, effect, param);
                        rr.CopyEffect(b.f, 0, 0, runs, sx, sy, w, h, effect, param);
                        break;
                    }
                    ASSERT_EQ(a.pixels, b.pixels) << "depth " << depth << " trial " << trial << " column " << column
                                                  << " effect " << effect << " part " << sx << "," << sy << " " << w
                                                  << "x" << h;
                }
            }
        }
    }
}

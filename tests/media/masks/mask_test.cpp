/*
 * Tests the untransformed collision masks, from the bytes of a record through single pixels and
 * rectangles to pairs of masks. The small tests use hand-made masks with known answers at the
 * edges and for empty sizes. The last one compares Mask_TestMask with the fixture's per-pixel
 * reading on random masks, and the layout test ties that reading to fixed bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "quillcore/media/masks/mask.h"
#include "tests/media/masks/mask_fixture.h"

namespace {

using masktest::ReferenceOverlap;
using masktest::TestMask;

TEST(CollisionMask, RecordLayout) {
    TestMask m = TestMask::FromRows({"#...............#.", "................##"}, 3, 1);
    const uint8_t* record = reinterpret_cast<const uint8_t*>(m.Record());
    // Each header check reads just the lowest byte of its field, which is enough because the
    // values are small and stored low byte first.
    EXPECT_EQ(record[0], 44);
    EXPECT_EQ(record[4], 18);
    EXPECT_EQ(record[8], 2);
    EXPECT_EQ(record[12], 4); // two 16-pixel words
    EXPECT_EQ(record[16], 3);
    EXPECT_EQ(record[20], 1);
    // The lowest bit is the leftmost pixel.
    EXPECT_EQ(record[44], 0x01);
    // Pixel 16 opens the second word, so it is bit 0 of byte 44 + 2. Row 1 begins at 44 + 4 = 48,
    // where pixels 16 and 17 give 1 + 2 = 3.
    EXPECT_EQ(record[46], 0x01);
    EXPECT_EQ(record[48 + 2], 0x03);
}

TEST(CollisionMask, TestBitKeepsInsideTheMask) {
    TestMask m = TestMask::Solid(5, 3);
    struct Case {
        int32_t x, y, expected;
    } cases[] = {{0, 0, 1}, {4, 2, 1}, {5, 0, 0}, {0, 3, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Mask_TestBit(m.Bits(), c.x, c.y, 5, 3), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(Mask_TestBit(nullptr, 0, 0, 5, 3), 0);
}

TEST(CollisionMask, TestRectClipsToTheMask) {
    TestMask m = TestMask::FromRows({"......", "....#.", "......"});
    // The one solid pixel is (4, 1). The fourth case covers columns -10 to 4 and rows -10 to 1, so
    // its last column and row just reach it.
    struct Case {
        int32_t x, y, w, h, expected;
    } cases[] = {
        {0, 0, 6, 3, 1},     // whole mask
        {0, 0, 4, 3, 0},     // stops before the pixel
        {4, 1, 1, 1, 1},     // the pixel alone
        {-10, -10, 15, 12, 1}, // from outside, reaching it
        {5, 0, 10, 10, 0},   // right of it
        {6, 0, 5, 5, 0},     // nothing left after clipping
        {4, 1, 0, 1, 0},     // empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mask_TestRect(m.Bits(), 6, 3, c.x, c.y, c.w, c.h), c.expected) << c.x << "," << c.y;
}

TEST(CollisionMask, TestMaskSmallCases) {
    TestMask one = TestMask::Solid(1, 1);
    EXPECT_EQ(Mask_TestMask(one.Bits(), one.Bits(), 3, 4, 1, 1, 3, 4, 1, 1), 1);
    EXPECT_EQ(Mask_TestMask(one.Bits(), one.Bits(), 3, 4, 1, 1, 4, 4, 1, 1), 0);
    EXPECT_EQ(Mask_TestMask(one.Bits(), one.Bits(), 3, 4, 1, 1, 3, 5, 1, 1), 0);
    // The bits still hold a solid pixel here; the size passed in is what makes the mask empty.
    EXPECT_EQ(Mask_TestMask(one.Bits(), one.Bits(), 3, 4, 0, 1, 3, 4, 1, 1), 0);
    EXPECT_EQ(Mask_TestMask(one.Bits(), one.Bits(), 3, 4, 1, 1, 3, 4, 1, 0), 0);
}

// The word-at-a-time test against the per-pixel reading, on masks whose
// widths cross word boundaries, at positive and negative positions.
TEST(CollisionMask, TestMaskMatchesPerPixelReading) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> size(1, 70), offset(-80, 80);
    std::uniform_real_distribution<double> density(0.002, 0.1);
    int hits = 0;
    for (int i = 0; i < 1500; ++i) {
        TestMask a = TestMask::Random(size(rng), size(rng), rng, density(rng));
        TestMask b = TestMask::Random(size(rng), size(rng), rng, density(rng));
        const int32_t ax = offset(rng), ay = offset(rng) / 2, bx = offset(rng), by = offset(rng) / 2;
        const bool expected = ReferenceOverlap(a, ax, ay, b, bx, by);
        hits += expected;
        ASSERT_EQ(Mask_TestMask(a.Bits(), b.Bits(), ax, ay, a.Width(), a.Height(), bx, by, b.Width(), b.Height()),
                  expected ? 1 : 0)
            << "case " << i;
    }
    // Both answers must be common in the sample, or a function that returned a constant could
    // nearly pass.
    EXPECT_GT(hits, 100);
    EXPECT_LT(hits, 1400);
}

} // namespace

/*
 * Checks the background collision planes, bitmaps with one bit per pixel that tell whether a
 * point, rectangle or stamped mask meets an obstacle or a platform. The tests create planes for a
 * small window, change them through the fill, stamp and scroll calls, and read them back through
 * point and rectangle tests or straight from plane memory. The plane record in the window carries
 * offsets, clip and origin from one call to the next, so a later step in a test depends on the
 * earlier ones. Randomised tests compare the library with slow per-pixel models, while the others
 * use small cases worked out by hand.
 */
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "quillcore/core/base/memory.h"
#include "quillcore/media/masks/bgmask.h"
#include "tests/media/masks/mask_fixture.h"

namespace {

using masktest::PlaneBit;
using masktest::PlaneModel;
using masktest::PlaneWindow;
using masktest::TestMask;

TEST(BackgroundPlanes, CreateBoundsForAScreenWithMargins) {
    PlaneWindow pw(320, 240);
    // The margins are added on both sides. Columns -64 to 399 make 464 pixels, which is 58 bytes,
    // and rows -16 to 255 make 272 lines. Creating again on the same window replaces the bounds,
    // which is why the reference m stays usable throughout this test.
    ASSERT_EQ(BgMask_Create(&pw.w, 64, 16, BGMASK_BOTH), 1);
    const BackgroundMask& m = pw.w.mask;
    EXPECT_EQ(m.allocatedLeft, -64);
    EXPECT_EQ(m.allocatedRight, 399); // (320 + 64 + 31) down to 16, less 1
    EXPECT_EQ(m.allocatedTop, -16);
    EXPECT_EQ(m.allocatedBottom, 255);
    EXPECT_EQ(m.bytesPerLine, 58);
    EXPECT_EQ(m.planeSize, 58 * 272);
    EXPECT_EQ(m.obstacleOffset, 0);
    EXPECT_EQ(m.platformOffset, 58 * 272);
    EXPECT_EQ(m.clipLeft, -64);
    EXPECT_EQ(m.clipBottom, 255);

    // Margins that are not whole words round outward on the left.
    ASSERT_EQ(BgMask_Create(&pw.w, 20, 0, BGMASK_OBSTACLE), 1);
    EXPECT_EQ(m.allocatedLeft, -32);
    EXPECT_EQ(m.allocatedRight, 367);
    EXPECT_EQ(m.allocatedTop, 0);
    EXPECT_EQ(m.allocatedBottom, 239);
    // With just the obstacle plane asked for, both offsets name the same memory, so code that
    // writes the two planes must not treat them as separate here.
    EXPECT_EQ(m.platformOffset, m.obstacleOffset);

    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_PLATFORM), 1);
    // An offset of -1 marks a plane that is absent, while 0 is a valid offset: the platform plane
    // starts the block when it is alone. Presence has to be tested with >= 0.
    EXPECT_EQ(m.obstacleOffset, -1);
    EXPECT_EQ(m.platformOffset, 0);

    // Resize: left rounded up when not negative, down when negative; at
    // least the logical screen toward the right and bottom.
    ASSERT_EQ(BgMask_Resize(&pw.w, -64, -16, 384, 256, BGMASK_BOTH), 1);
    EXPECT_EQ(m.allocatedLeft, -80);
    EXPECT_EQ(m.allocatedRight, 383);
    EXPECT_EQ(m.allocatedTop, -16);
    EXPECT_EQ(m.allocatedBottom, 255);
    // A left of 5 goes up to the next word boundary, 16, so the planes start inside the screen.
    // The requested 10 by 10 is raised to the 320 by 240 screen, giving 319 and 239.
    ASSERT_EQ(BgMask_Resize(&pw.w, 5, 0, 10, 10, BGMASK_BOTH), 1);
    EXPECT_EQ(m.allocatedLeft, 16);
    EXPECT_EQ(m.allocatedRight, 319);
    EXPECT_EQ(m.allocatedBottom, 239);

    EXPECT_EQ(BgMask_Create(nullptr, 0, 0, BGMASK_BOTH), 0);
}

TEST(BackgroundPlanes, FailedOrImpossibleAllocationLeavesNoPlanes) {
    PlaneWindow pw(64, 32);
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 1);
    MemTest_FailAllocations(2);
    // The window already holds planes from the successful create. A failed create must drop those
    // too, so that no offset is left pointing into a block that has gone.
    EXPECT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 0);
    MemTest_FailAllocations(0);
    EXPECT_EQ(pw.w.mask.planeBlock, nullptr);
    EXPECT_EQ(pw.w.mask.obstacleOffset, -1);
    EXPECT_EQ(pw.w.mask.platformOffset, -1);
    // Later operations do nothing.
    EXPECT_EQ(BgMask_FillRect(&pw.w, 0, 0, 10, 10, 3), 0);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 1, 1, 0), 0);
    EXPECT_EQ(BgMask_Scroll(&pw.w, -8, 0, nullptr, nullptr), 0);

    // Margins that leave nothing, or planes too wide for the record.
    EXPECT_EQ(BgMask_Create(&pw.w, 0, -40, BGMASK_BOTH), 0);
    EXPECT_EQ(pw.w.mask.planeBlock, nullptr);
    EXPECT_EQ(BgMask_Create(&pw.w, 0x40000000, 0, BGMASK_BOTH), 0);
    EXPECT_EQ(BgMask_Create(&pw.w, 0, 0, 0), 1); // no planes asked for
    EXPECT_EQ(pw.w.mask.planeBlock, nullptr);
}

TEST(BackgroundPlanes, OneObstaclePlaneServesBoth) {
    PlaneWindow pw(64, 32);
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_OBSTACLE), 1);
    // BgMask_FillRect takes inclusive corners, so equal corners set a single pixel.
    ASSERT_EQ(BgMask_FillRect(&pw.w, 3, 4, 3, 4, 1), 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 3, 4, BGMASK_TEST_PLATFORM), 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 3, 4, 0), 1);
    // Stamping either plane's bit sets the one plane.
    ASSERT_EQ(BgMask_FillRect(&pw.w, 5, 4, 5, 4, 2), 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 5, 4, 0), 1);
    BgMask_Fill(&pw.w, 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 0, 0, 0), 1);

    // A platform plane alone: the obstacle tests find nothing.
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_PLATFORM), 1);
    BgMask_Fill(&pw.w, 3);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 1, 1, 0), 0);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 1, 1, BGMASK_TEST_PLATFORM), 1);
}

TEST(BackgroundPlanes, FillSetsEachPlaneByItsBit) {
    PlaneWindow pw(32, 8);
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 1);
    // A fill writes both planes: bit 0 of the value goes to the obstacle plane and bit 1 to the
    // platform plane, and a zero bit clears its plane. The second fill, with 1, therefore also
    // removes the platform bits set here.
    BgMask_Fill(&pw.w, 2);
    // BgMask_TestRect takes a width and a height, unlike BgMask_FillRect, which takes inclusive
    // corners.
    EXPECT_EQ(BgMask_TestRect(&pw.w, 0, 0, 32, 8, 0), 0);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 31, 7, BGMASK_TEST_PLATFORM), 1);
    BgMask_Fill(&pw.w, 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 0, 0, 0), 1);
    EXPECT_EQ(BgMask_TestRect(&pw.w, 0, 0, 32, 8, BGMASK_TEST_PLATFORM), 0);
}

// Points and rectangles are moved by the origin; points keep to the clip.
TEST(BackgroundPlanes, TestsFollowOriginAndClip) {
    PlaneWindow pw(64, 32);
    ASSERT_EQ(BgMask_Create(&pw.w, 16, 0, BGMASK_BOTH), 1);
    ASSERT_EQ(BgMask_FillRect(&pw.w, 10, 10, 10, 10, 1), 1);
    // The origin is added to tested coordinates: (6, 12) becomes (6 + 4, 12 - 2) = (10, 10), the
    // pixel just set.
    BgMask_SetOrigin(&pw.w, 4, -2);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 6, 12, 0), 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 10, 10, 0), 0);
    // Seven columns from 0 become plane columns 4 to 10 and meet the dot; six end at 9 and miss
    // it.
    EXPECT_EQ(BgMask_TestRect(&pw.w, 0, 12, 7, 1, 0), 1);
    EXPECT_EQ(BgMask_TestRect(&pw.w, 0, 12, 6, 1, 0), 0);
    // The clip is in plane coordinates, after the origin is added. Point (6, 12) reads column 10,
    // which lies beyond a right edge of 9.
    const PlaneRect clip{0, 0, 9, 31};
    BgMask_SetClipRect(&pw.w, &clip);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 6, 12, 0), 0);
    const PlaneRect edge{0, 0, 10, 31};
    BgMask_SetClipRect(&pw.w, &edge); // the tests include the clip-right column
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 6, 12, 0), 1);
    // A null rectangle puts the clip back to the full planes. Here that is -16 to 95, since (64 +
    // 16 + 31) rounded down to 16 is 96, less 1.
    BgMask_SetClipRect(&pw.w, nullptr);
    EXPECT_EQ(pw.w.mask.clipLeft, -16);
    EXPECT_EQ(pw.w.mask.clipRight, 95);
    // Points outside the planes read nothing, whatever the clip says.
    const PlaneRect wide{-1000, -1000, 1000, 1000};
    BgMask_SetClipRect(&pw.w, &wide);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 500, 12, 0), 0);
    EXPECT_EQ(BgMask_FillRect(&pw.w, -1000, -1000, 1000, 1000, 1), 1); // kept to the planes
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 80, 20, 0), 1);
}

TEST(BackgroundPlanes, FillPlaneRectMatchesPerPixelReading) {
    // The fixed seed gives the same sequence of cases on each run with a given standard library,
    // so a failing rectangle can be reproduced.
    std::mt19937 rng(77);
    const int32_t bytesPerLine = 10, rows = 6; // 80 pixels
    std::uniform_int_distribution<int32_t> column(0, 79), row(0, rows - 1);
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> plane(bytesPerLine * rows);
        // Random contents, rather than an empty plane, reveal writes outside the rectangle as well
        // as missed pixels inside it.
        for (uint8_t& b : plane) b = uint8_t(rng());
        std::vector<uint8_t> expected = plane;
        int32_t l = column(rng), r = column(rng), t = row(rng), b = row(rng);
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        const int32_t value = i & 1;
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x) {
                // Pixels run from the lowest bit of a byte upward, so columns 3 to 5 of a row are
                // the bits 0x38 of its first byte.
                uint8_t& byte = expected[size_t(y) * bytesPerLine + x / 8];
                byte = value ? uint8_t(byte | 1u << (x % 8)) : uint8_t(byte & ~(1u << (x % 8)));
            }
        BgMask_FillPlaneRect(plane.data(), bytesPerLine, l, t, r, b, value);
        ASSERT_EQ(plane, expected) << l << ".." << r << " x " << t << ".." << b;
    }
}

// Stamping against the per-pixel rule: solid mask pixels inside the clip
// (right column excluded) and the planes are set or cleared; the others stay.
void ReferenceStamp(const WindowContext& w, PlaneModel& model, const TestMask& mask, int32_t x, int32_t y,
                    int32_t value) {
    const BackgroundMask& m = w.mask;
    for (int32_t my = 0; my < mask.Height(); ++my)
        for (int32_t mx = 0; mx < mask.Width(); ++mx) {
            if (!mask.Get(mx, my)) continue;
            // The sum is taken in 64 bits so that a far position plus the origin cannot overflow
            // before it is compared with the clip.
            const int64_t px = int64_t{x} + m.originX + mx, py = int64_t{y} + m.originY + my;
            // The right edge is exclusive but the bottom edge is inclusive. With clipRight 95 and
            // clipBottom 31, column 95 is dropped while row 31 is stamped.
            if (px < m.clipLeft || px >= m.clipRight || py < m.clipTop || py > m.clipBottom) continue;
            // A clip may reach beyond the planes, so being inside it does not yet make the model's
            // index valid.
            if (!model.Inside(px, py)) continue;
            model.At(int32_t(px), int32_t(py)) = uint8_t(value != 0);
        }
}

TEST(BackgroundPlanes, PutMaskMatchesPerPixelReading) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int32_t> size(1, 40), place(-70, 150), clipEdge(-60, 140), origin(-20, 20);
    for (int32_t planeFlags : {BGMASK_OBSTACLE, BGMASK_PLATFORM, BGMASK_BOTH}) {
        PlaneWindow pw(96, 48);
        ASSERT_EQ(BgMask_Create(&pw.w, 24, 8, planeFlags), 1);
        BgMask_Fill(&pw.w, 0);
        const BackgroundMask& m = pw.w.mask;
        // True for BGMASK_OBSTACLE alone among the three layouts. With BGMASK_PLATFORM the offsets
        // are -1 and 0, and with BGMASK_BOTH the platform plane follows the obstacle plane.
        const bool shared = m.obstacleOffset == m.platformOffset;
        PlaneModel obstacle, platform;
        if (m.obstacleOffset >= 0) obstacle = PlaneModel::Of(pw.w, m.obstacleOffset);
        if (m.platformOffset >= 0) platform = PlaneModel::Of(pw.w, m.platformOffset);
        for (int i = 0; i < 300; ++i) {
            if (i % 10 == 0) {
                // The edges are drawn independently, so left may exceed right. The reference reads
                // the clip back from the record after BgMask_SetClipRect has stored it.
                PlaneRect clip{clipEdge(rng), clipEdge(rng) / 2, clipEdge(rng), clipEdge(rng) / 2};
                BgMask_SetClipRect(&pw.w, i % 30 == 0 ? nullptr : &clip);
                BgMask_SetOrigin(&pw.w, origin(rng), origin(rng));
            }
            TestMask mask = TestMask::Random(size(rng), size(rng), rng, 0.5);
            // Every shift of the mask against the plane words comes round.
            const int32_t x = place(rng) / 16 * 16 + i % 16, y = place(rng) / 3;
            // The plane selection cycles through obstacle, platform and both. Values up to 7
            // include some above 3, for which the platform rule differs from a plain test of bit
            // 1.
            const int32_t planes = 1 + i % 3, value = int32_t(rng() % 8);
            BgMask_PutMask(&pw.w, mask.Record(), x, y, planes, value);
            const bool toObstacle = (planes & 1) && m.obstacleOffset >= 0;
            const bool toPlatform = (planes & 2) && m.platformOffset >= 0;
            if (shared && (toObstacle || toPlatform)) {
                // A shared plane gets one stamp with the two results joined by OR, not two stamps
                // in turn, where the second could clear what the first had set. For planes 3 and
                // value 1 this gives 1 | 0 = 1, so the pixels are set.
                int32_t v = (toObstacle ? value & 1 : 0) | (toPlatform ? value >> 1 != 0 : 0);
                ReferenceStamp(pw.w, obstacle, mask, x, y, v);
            } else {
                if (toObstacle) ReferenceStamp(pw.w, obstacle, mask, x, y, value & 1);
                if (toPlatform) ReferenceStamp(pw.w, platform, mask, x, y, value >> 1 != 0);
            }
            // Whole planes are compared after each stamp, so a stray write shows at once and the
            // message names the stamp that made it.
            if (m.obstacleOffset >= 0) {
                ASSERT_TRUE(PlaneModel::Of(pw.w, m.obstacleOffset) == obstacle) << i;
            }
            if (m.platformOffset >= 0 && !shared) {
                ASSERT_TRUE(PlaneModel::Of(pw.w, m.platformOffset) == platform) << i;
            }
        }
    }
}

// The obstacle plane takes bit 0 of the value; the platform plane is set by
// any non-zero value shifted right by one, not by bit 1 alone.
TEST(BackgroundPlanes, PutMaskValueSetsEachPlane) {
    struct Case {
        int32_t value;
        int obstacle, platform;
    };
    // Value 4 has bit 1 clear, yet 4 >> 1 = 2 is not zero and sets the platform. Value -2 has bit
    // 0 clear and stays negative when shifted, so it sets the platform alone.
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1},  {4, 0, 1},
                          {5, 1, 1}, {8, 0, 1}, {0x100, 0, 1}, {-1, 1, 1}, {-2, 0, 1}};
    TestMask dot = TestMask::Solid(1, 1);
    for (const Case& c : cases) {
        PlaneWindow pw(32, 16);
        ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 1);
        BgMask_Fill(&pw.w, 0);
        BgMask_PutMask(&pw.w, dot.Record(), 5, 6, BGMASK_BOTH, c.value);
        EXPECT_EQ(BgMask_TestPoint(&pw.w, 5, 6, 0), c.obstacle) << "value " << c.value;
        EXPECT_EQ(BgMask_TestPoint(&pw.w, 5, 6, BGMASK_TEST_PLATFORM), c.platform) << "value " << c.value;
        // Over empty planes a zero result looks the same as an untouched pixel. Starting from set
        // planes shows that the stamp really clears: value 2 must remove the obstacle bit and keep
        // the platform bit.
        BgMask_Fill(&pw.w, 3);
        BgMask_PutMask(&pw.w, dot.Record(), 5, 6, BGMASK_BOTH, c.value);
        EXPECT_EQ(BgMask_TestPoint(&pw.w, 5, 6, 0), c.obstacle) << "over set planes, value " << c.value;
        EXPECT_EQ(BgMask_TestPoint(&pw.w, 5, 6, BGMASK_TEST_PLATFORM), c.platform)
            << "over set planes, value " << c.value;
    }
}

TEST(BackgroundPlanes, StampOfValueZeroClearsExactlyTheSolidPixels) {
    PlaneWindow pw(64, 16);
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 1);
    BgMask_Fill(&pw.w, 3);
    TestMask ring = TestMask::FromRows({"###", "#.#", "###"});
    BgMask_PutMask(&pw.w, ring.Record(), 20, 5, BGMASK_BOTH, 0);
    // The loop runs one pixel beyond the ring on each side, so ring.Get is also asked for
    // coordinates such as -1 and 3 and must answer false there.
    for (int32_t y = 4; y <= 8; ++y)
        for (int32_t x = 19; x <= 23; ++x) {
            const bool cleared = ring.Get(x - 20, y - 5);
            EXPECT_EQ(BgMask_TestPoint(&pw.w, x, y, 0), cleared ? 0 : 1) << x << "," << y;
            EXPECT_EQ(BgMask_TestPoint(&pw.w, x, y, BGMASK_TEST_PLATFORM), cleared ? 0 : 1) << x << "," << y;
        }
}

TEST(BackgroundPlanes, PlatformStampKeepsTheTopSixRows) {
    PlaneWindow pw(64, 32);
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 1);
    TestMask square = TestMask::Solid(10, 10);
    BgMask_PutPlatformMask(&pw.w, square.Record(), 30, 8);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const bool inside = x >= 30 && x < 40 && y >= 8 && y < 14;
            ASSERT_EQ(BgMask_TestPoint(&pw.w, x, y, BGMASK_TEST_PLATFORM), inside ? 1 : 0) << x << "," << y;
        }
    EXPECT_EQ(BgMask_TestRect(&pw.w, 0, 0, 64, 32, 0), 0); // the obstacle plane stays clear

    // Per column from its topmost solid pixel, holes below it cleared;
    // columns without solid pixels untouched.
    BgMask_Fill(&pw.w, 2);
    // Column 0 starts at row 2, so its six rows are 2 to 7: row 2 is set, 3 to 7 are cleared and
    // row 8 keeps its fill. Column 1 starts at row 0 and covers rows 0 to 5, with the hole in row
    // 1 cleared. Column 2 has no solid pixel.
    TestMask shape = TestMask::FromRows({".#.", "...", "##.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#."});
    BgMask_PutPlatformMask(&pw.w, shape.Record(), 0, 0);
    // A '#' is set by the stamp, a '.' is a hole the stamp cleared, and a '1' is left over from
    // the fill.
    const char* expected[] = {"1#1", "1.1", "##1", ".#1", ".#1", ".#1", ".11", ".11", "111"};
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const char c = expected[y][x];
            EXPECT_EQ(BgMask_TestPoint(&pw.w, x, y, BGMASK_TEST_PLATFORM), c == '.' ? 0 : 1) << x << "," << y;
        }

    // A clip right near the planes' left is widened by a word for platforms.
    BgMask_Fill(&pw.w, 0);
    const PlaneRect clip{0, 0, 40, 31};
    BgMask_SetClipRect(&pw.w, &clip);
    // The square covers columns 50 to 59, wholly to the right of the clip's 40. Without the
    // widening nothing would be set.
    BgMask_PutPlatformMask(&pw.w, square.Record(), 50, 0);
    EXPECT_EQ(BgMask_TestRect(&pw.w, 50, 0, 7, 6, BGMASK_TEST_PLATFORM), 1); // up to 40 + 16
    EXPECT_EQ(BgMask_TestRect(&pw.w, 57, 0, 7, 6, BGMASK_TEST_PLATFORM), 0);
}

// A tuple has equality built in, so a single comparison covers the four corners.
std::tuple<int32_t, int32_t, int32_t, int32_t> Corners(const PlaneRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

TEST(BackgroundPlanes, ScrollKeepsPartBytesInTheOrigin) {
    PlaneWindow pw(64, 32);
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 1);
    ASSERT_EQ(BgMask_FillRect(&pw.w, 20, 10, 20, 10, 3), 1);
    const BackgroundMask& m = pw.w.mask;
    PlaneRect columns{}, rows{};

    // A step smaller than a byte leaves the plane bits in place and adds the remainder to the
    // origin. The result 0 says that no bits moved, so there is nothing to redraw.
    EXPECT_EQ(BgMask_Scroll(&pw.w, -3, 0, &columns, &rows), 0);
    EXPECT_EQ(m.originX, 3);
    EXPECT_TRUE(PlaneBit(pw.w, m.obstacleOffset, 20, 10));
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 17, 10, 0), 1); // the same pixel, seen through the origin

    // With both rectangle pointers null the pair given becomes the origin itself. The origin was
    // already 3, so a relative step would have changed it.
    ASSERT_EQ(BgMask_Scroll(&pw.w, 3, 0, nullptr, nullptr), 0); // origin set directly
    EXPECT_EQ(m.originX, 3);
    EXPECT_EQ(m.originY, 0);
    BgMask_SetOrigin(&pw.w, 0, 0);

    // Eight pixels are one whole byte, so the bits themselves move, from column 20 to 12 in both
    // planes, and the origin keeps no remainder.
    EXPECT_EQ(BgMask_Scroll(&pw.w, -8, 0, &columns, &rows), 1);
    EXPECT_EQ(m.originX, 0);
    EXPECT_TRUE(PlaneBit(pw.w, m.obstacleOffset, 12, 10));
    EXPECT_TRUE(PlaneBit(pw.w, m.platformOffset, 12, 10));
    EXPECT_FALSE(PlaneBit(pw.w, m.obstacleOffset, 20, 10));
    // The planes reach 79: a word past the screen.
    EXPECT_EQ(Corners(columns), Corners({79 - 8 - 7, 0, 79, 31}));
    // With no vertical step the row rectangle spans the whole planes, so it cannot be read as an
    // empty marker.
    EXPECT_EQ(Corners(rows), Corners({0, 0, 79, 31}));

    // Content moves right and down; the columns and rows to redraw follow.
    EXPECT_EQ(BgMask_Scroll(&pw.w, 16, 2, &columns, &rows), 1);
    EXPECT_TRUE(PlaneBit(pw.w, m.obstacleOffset, 28, 12));
    // A step of 16 to the right uncovers columns 0 to 15, and the report extends 15 further to 31.
    EXPECT_EQ(Corners(columns), Corners({0, 0, 0 + 8 * 2 + 15, 31}));
    EXPECT_EQ(Corners(rows), Corners({0, 0, 79, 1}));
    EXPECT_EQ(BgMask_Scroll(&pw.w, 0, -2, nullptr, &rows), 1);
    EXPECT_TRUE(PlaneBit(pw.w, m.obstacleOffset, 28, 10));
    // A step of -2 reports from 31 - 2 = 29 through 31, whereas the step of 2 before it reported
    // rows 0 and 1.
    EXPECT_EQ(Corners(rows), Corners({0, 29, 79, 31}));

    // A jump past the planes moves nothing, and reports the whole planes.
    const PlaneModel before = PlaneModel::Of(pw.w, m.obstacleOffset);
    // The planes are 80 by 32, so 80 and 32 are the smallest steps that leave no overlap. The last
    // pair puts very large values through the same arithmetic.
    for (auto [dx, dy] : {std::pair{-80, 0}, std::pair{80, 0}, std::pair{-8000, 0}, std::pair{0, 32},
                          std::pair{0, -32}, std::pair{-2000000000, 2000000000}}) {
        BgMask_SetOrigin(&pw.w, 0, 0);
        EXPECT_EQ(BgMask_Scroll(&pw.w, dx, dy, &columns, &rows), 1);
        EXPECT_TRUE(PlaneModel::Of(pw.w, m.obstacleOffset) == before) << dx << "," << dy;
    }
}

TEST(BackgroundPlanes, FineCollisionSwitch) {
    PlaneWindow pw(8, 8);
    EXPECT_EQ(Window_SetFineCollisions(&pw.w, 1), 0);
    EXPECT_EQ(Window_SetFineCollisions(&pw.w, 0x12345), 1);
    // The call returns the previous setting, which is kept in 16 bits: 0x12345 comes back as
    // 0x2345.
    EXPECT_EQ(Window_SetFineCollisions(&pw.w, 0), 0x2345);
    EXPECT_EQ(Window_SetFineCollisions(nullptr, 1), 0);
}

} // namespace

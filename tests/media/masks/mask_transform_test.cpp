/*
 * Tests masks and rectangles that are turned and scaled about a hot spot. BruteForce states the
 * mapping from the plane into the transformed mask pixel by pixel, and the random tests hold the
 * library's answers against it or against the plain test. Hand-worked cases then fix the direction
 * of turning, the foot rows, the excluded right and bottom edges, and the answers for empty or
 * unusable input. The rectangle tests check the returned box, the point count and the limit on
 * points written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "quillcore/media/masks/mask_transform.h"
#include "tests/media/masks/mask_fixture.h"

namespace {

using masktest::TestMask;

// Per-pixel form of the convention: every solid pixel of A mapped into B.
bool BruteForce(const TestMask& a, int32_t ax, int32_t ay, const TestMask& b, int32_t bx, int32_t by, int32_t hx,
                int32_t hy, double sx, double sy, double angle) {
    // The angle is in degrees. A positive one turns B counter-clockwise on a plane whose y grows
    // downwards: at 90, a point 10 above the hot spot (p = 0, n = -10) maps to ix = 10, so B's
    // right-hand side points up.
    const double radians = angle * 3.141592653589 / 180, c = std::cos(radians), s = std::sin(radians);
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            if (!a.Get(x, y)) continue;
            // Widening to 64 bits before adding keeps far positions from overflowing.
            const double p = double(int64_t{x} + ax - bx), n = double(int64_t{y} + ay - by);
            double ix = p * c - n * s, iy = p * s + n * c;
            // The division comes after the turn, so the scale acts along B's own axes and not
            // along those of the plane.
            if (sx != 1 || sy != 1) {
                ix /= sx;
                iy /= sy;
            }
            // Truncation goes towards zero, so offsets of -0.7 and 0.7 both land on the hot spot's
            // own column or row. Rounding down would shift the left and upper halves by a pixel
            // and change the convention. Get answers false for whatever falls outside B.
            if (b.Get(hx + int32_t(std::trunc(ix)), hy + int32_t(std::trunc(iy)))) return true;
        }
    return false;
}

// Fills in the bits and sizes from the two masks. (bx, by) is where B's hot spot (hx, hy) lies,
// not B's top-left corner, and a foot of 0 tests the whole shape.
int32_t Rotated(const TestMask& a, int32_t ax, int32_t ay, const TestMask& b, int32_t bx, int32_t by, int32_t hx,
                int32_t hy, double angle, int32_t foot = 0) {
    return Mask_TestMaskRotated(a.Bits(), b.Bits(), ax, ay, a.Width(), a.Height(), bx, by, hx, hy, b.Width(),
                                b.Height(), angle, foot);
}
int32_t ScaledRotated(const TestMask& a, int32_t ax, int32_t ay, const TestMask& b, int32_t bx, int32_t by,
                      int32_t hx, int32_t hy, double sx, double sy, double angle, int32_t foot = 0) {
    return Mask_TestMaskScaledRotated(a.Bits(), b.Bits(), ax, ay, a.Width(), a.Height(), bx, by, hx, hy, b.Width(),
                                      b.Height(), sx, sy, angle, foot);
}

TEST(TransformedMasks, AngleZeroUnitScaleEqualsThePlainTest) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> size(1, 40), offset(-40, 40);
    std::uniform_real_distribution<double> density(0.01, 0.3);
    int hits = 0;
    for (int i = 0; i < 1500; ++i) {
        TestMask a = TestMask::Random(size(rng), size(rng), rng, density(rng));
        TestMask b = TestMask::Random(size(rng), size(rng), rng, density(rng));
        // The sizes start at 1, so the remainders are defined and the hot spot is a pixel of B.
        const int32_t hx = int32_t(rng() % b.Width()), hy = int32_t(rng() % b.Height());
        const int32_t ax = offset(rng), ay = offset(rng), left = offset(rng), top = offset(rng);
        const int32_t plain =
            Mask_TestMask(a.Bits(), b.Bits(), ax, ay, a.Width(), a.Height(), left, top, b.Width(), b.Height());
        hits += plain;
        // Adding the hot spot to the corner keeps B's top-left pixel at (left, top), where the
        // plain test puts it. Mask_TestMaskScaled has no hot spot and takes the corner itself.
        // Without turn or scale the offsets stay whole numbers, so truncation cannot alter an
        // answer and exact equality can be asked for.
        ASSERT_EQ(ScaledRotated(a, ax, ay, b, left + hx, top + hy, hx, hy, 1, 1, 0), plain) << "case " << i;
        ASSERT_EQ(Rotated(a, ax, ay, b, left + hx, top + hy, hx, hy, 0), plain) << "case " << i;
        ASSERT_EQ(Mask_TestMaskScaled(a.Bits(), b.Bits(), ax, ay, a.Width(), a.Height(), left, top, b.Width(),
                                      b.Height(), 1, 1),
                  plain)
            << "case " << i;
    }
    EXPECT_GT(hits, 100);
}

// Every hit the transformed tests report is a hit of the convention read
// pixel by pixel; and they find most of those hits.
TEST(TransformedMasks, HitsAgreeWithThePerPixelConvention) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int32_t> size(1, 36), offset(-30, 50);
    std::uniform_real_distribution<double> angleOf(-400, 400), scaleOf(0.3, 3), density(0.05, 0.6);
    int reference = 0, found = 0;
    for (int i = 0; i < 3000; ++i) {
        TestMask a = TestMask::Random(size(rng), size(rng), rng, density(rng));
        TestMask b = TestMask::Random(size(rng), size(rng), rng, density(rng));
        const int32_t hx = int32_t(rng() % b.Width()), hy = int32_t(rng() % b.Height());
        const int32_t ax = offset(rng), ay = offset(rng), bx = offset(rng), by = offset(rng);
        const double angle = angleOf(rng);
        // Odd cases are scaled and turned, even ones only turned. A scale of 1 on both axes makes
        // BruteForce skip its division, so both kinds share one reference.
        const bool scaled = i % 2;
        const double sx = scaled ? scaleOf(rng) : 1, sy = scaled ? scaleOf(rng) : 1;
        const int32_t answer = scaled ? ScaledRotated(a, ax, ay, b, bx, by, hx, hy, sx, sy, angle)
                                      : Rotated(a, ax, ay, b, bx, by, hx, hy, angle);
        const bool expected = BruteForce(a, ax, ay, b, bx, by, hx, hy, sx, sy, angle);
        // Only a reported hit is checked case by case. A missed hit is tolerated here and counted
        // in the totals below.
        if (answer) {
            ASSERT_TRUE(expected) << "case " << i;
        }
        reference += expected;
        found += answer;
    }
    EXPECT_GT(reference, 300);
    // With a reference of 1000 hits, more than 900 must be found. The check before it makes sure
    // the share is taken from a sample of useful size.
    EXPECT_GT(found, reference * 9 / 10);
}

TEST(TransformedMasks, ScaledMaskMatchesPerPixelReading) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> size(1, 30), offset(-40, 40);
    std::uniform_real_distribution<double> scaleOf(0.25, 4);
    for (int i = 0; i < 1000; ++i) {
        TestMask a = TestMask::Random(size(rng), size(rng), rng, 0.2);
        TestMask b = TestMask::Random(size(rng), size(rng), rng, 0.2);
        const int32_t ax = offset(rng), ay = offset(rng), bx = offset(rng), by = offset(rng);
        const double sx = scaleOf(rng), sy = scaleOf(rng);
        // The drawn size is cut to whole pixels: a width of 7 at scale 0.5 is 3.5 and becomes 3,
        // so u = 3 is already outside although 3 / 0.5 = 6 is still a column of b.
        const int64_t w = int64_t(b.Width() * sx), h = int64_t(b.Height() * sy);
        bool expected = false;
        for (int32_t y = 0; y < a.Height() && !expected; ++y)
            for (int32_t x = 0; x < a.Width() && !expected; ++x) {
                const int64_t u = x + ax - bx, v = y + ay - by;
                // The sign test must come before the division: u = -1 at scale 4 gives -0.25,
                // which would truncate to column 0 and count as a hit. Here (bx, by) is b's
                // top-left corner, so no offset is ever negative inside it.
                if (!a.Get(x, y) || u < 0 || v < 0 || u >= w || v >= h) continue;
                expected = b.Get(int32_t(u / sx), int32_t(v / sy));
            }
        // This must match in each case, whereas the turned tests above may miss some hits.
        ASSERT_EQ(Mask_TestMaskScaled(a.Bits(), b.Bits(), ax, ay, a.Width(), a.Height(), bx, by, b.Width(),
                                      b.Height(), sx, sy),
                  expected ? 1 : 0)
            << "case " << i;
    }
}

TEST(TransformedMasks, QuarterTurnMeetsAVerticalBar) {
    // With its hot spot (10, 1) at (50, 50) the bar covers columns 40 to 60 and rows 49 to 51.
    // Turned a quarter it covers rows 40 to 60 around column 50, where the post fills rows 40 to
    // 44.
    TestMask bar = TestMask::Solid(21, 3); // hot spot at its centre
    TestMask post = TestMask::Solid(1, 5);
    // The post stands above the bar's centre, clear of the unturned bar.
    EXPECT_EQ(Mask_TestMask(post.Bits(), bar.Bits(), 50, 40, 1, 5, 40, 49, 21, 3), 0);
    EXPECT_EQ(Rotated(post, 50, 40, bar, 50, 50, 10, 1, 0), 0);
    EXPECT_EQ(Rotated(post, 50, 40, bar, 50, 50, 10, 1, 90), 1);
    EXPECT_EQ(Rotated(post, 50, 40, bar, 50, 50, 10, 1, 270), 1);
    EXPECT_EQ(Rotated(post, 50, 40, bar, 50, 50, 10, 1, 360), 0);
    EXPECT_EQ(ScaledRotated(post, 50, 40, bar, 50, 50, 10, 1, 1, 1, 90), 1);
    // Scaled to half its length, the turned bar no longer reaches the post.
    EXPECT_EQ(ScaledRotated(post, 50, 40, bar, 50, 50, 10, 1, 0.5, 1, 90), 0);
    // The rectangle form takes B's size without any bits and treats it as solid, so it must agree
    // with the solid bar.
    EXPECT_EQ(Mask_TestTransformedRect(post.Bits(), 50, 40, 1, 5, 50, 50, 10, 1, 21, 3, 1, 1, 90, 0), 1);
}

TEST(TransformedMasks, NoScaleOrNoSizeMeetsNothing) {
    TestMask a = TestMask::Solid(8, 8), b = TestMask::Solid(8, 8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is included because it compares false with everything, so a plain test for values at or
    // below zero would let it through.
    for (auto [sx, sy] : {std::pair{0.0, 1.0}, std::pair{1.0, 0.0}, std::pair{-1.0, 1.0}, std::pair{nan, 1.0}}) {
        EXPECT_EQ(Mask_TestMaskScaled(a.Bits(), b.Bits(), 0, 0, 8, 8, 0, 0, 8, 8, sx, sy), 0);
        EXPECT_EQ(ScaledRotated(a, 0, 0, b, 4, 4, 4, 4, sx, sy, 30), 0);
        EXPECT_EQ(Mask_TestTransformedRect(a.Bits(), 0, 0, 8, 8, 4, 4, 4, 4, 8, 8, sx, sy, 30, 0), 0);
    }
    // The same placement at scale 1 does hit, which shows that the zeros above come from the scale
    // and not from the positions.
    EXPECT_EQ(ScaledRotated(a, 0, 0, b, 4, 4, 4, 4, 1, 1, 30), 1);
    EXPECT_EQ(Mask_TestMaskRotated(a.Bits(), b.Bits(), 0, 0, 0, 8, 4, 4, 4, 4, 8, 8, 30, 0), 0);
    EXPECT_EQ(Mask_TestMaskRotated(a.Bits(), b.Bits(), 0, 0, 8, 8, 4, 4, 4, 4, 8, 0, 30, 0), 0);
    EXPECT_EQ(Mask_TestMaskRotated(a.Bits(), nullptr, 0, 0, 8, 8, 4, 4, 4, 4, 8, 8, 30, 0), 0);
}

// Foot rows keep the test to the bottom rows of the drawn shape.
TEST(TransformedMasks, FootRowsKeepToTheBottomRows) {
    TestMask block = TestMask::Solid(10, 10);
    // The line spans columns -10 to 19, wider than the block even when doubled or turned, so each
    // answer depends on the row alone.
    TestMask line = TestMask::Solid(30, 1);
    // The block's top-left at (0, 0); the line on its last row, then on the
    // row above it.
    EXPECT_EQ(Rotated(line, -10, 9, block, 0, 0, 0, 0, 0, 1), 1);
    // The block's rows are 0 to 9: one foot row keeps row 9, two keep rows 8 and 9.
    EXPECT_EQ(Rotated(line, -10, 8, block, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(Rotated(line, -10, 8, block, 0, 0, 0, 0, 0, 2), 1);
    EXPECT_EQ(Rotated(line, -10, 0, block, 0, 0, 0, 0, 0, 0), 1);
    // Foot rows are counted as drawn, not in the mask. Doubled, the block has rows 0 to 19, so
    // three foot rows are 17 to 19 and row 16 is out.
    EXPECT_EQ(ScaledRotated(line, -10, 17, block, 0, 0, 0, 0, 2, 2, 0, 3), 1);
    EXPECT_EQ(ScaledRotated(line, -10, 16, block, 0, 0, 0, 0, 2, 2, 0, 3), 0);
    // Turned by 45 degrees around its centre, only the lowest corner counts.
    EXPECT_EQ(Rotated(line, -10, 5, block, 5, 5, 5, 5, 45, 2), 0);
    // With no foot limit the line through the centre does meet the turned block. Its lowest corner
    // lies about 7.07 below the centre, near 12, so row 11 falls within the last four rows.
    EXPECT_EQ(Rotated(line, -10, 5, block, 5, 5, 5, 5, 45, 0), 1);
    EXPECT_EQ(Rotated(line, -10, 11, block, 5, 5, 5, 5, 45, 4), 1);
}

TEST(TransformedRects, OverlapCases) {
    SurfaceRect box{};
    SurfacePoint points[TRANSFORMED_POINTS_MAX];
    // The fields are the position, the point of the rectangle that sits there, the size and the
    // angle. Edges are coordinates and not last pixels, so this one runs from 0 to 10 and a
    // neighbour starting at 10 merely touches it.
    const TransformedRect a = {0, 0, 0, 0, 10, 10, 0};
    // Touching at an edge: no overlap.
    TransformedRect b = {10, 0, 0, 0, 5, 5, 0};
    EXPECT_EQ(Rect_TransformedOverlap(&box, points, &a, &b), 0);
    b.x = 9;
    // The answer is the number of corner points of the overlap, and 0 means that there is none.
    EXPECT_EQ(Rect_TransformedOverlap(&box, points, &a, &b), 4);
    EXPECT_EQ(box.left, 9);
    EXPECT_EQ(box.right, 10);
    // B inside A: B's box and its corners.
    b = {2, 3, 0, 0, 4, 4, 0};
    ASSERT_EQ(Rect_TransformedOverlap(&box, points, &a, &b), 4);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 7);
    // Point 2 is the lower right corner: 2 + 4 = 6 and 3 + 4 = 7.
    EXPECT_EQ(points[2].x, 6);
    EXPECT_EQ(points[2].y, 7);
    // A inside a larger B: A's rectangle.
    b = {-20, -20, 0, 0, 50, 50, 0};
    ASSERT_EQ(Rect_TransformedOverlap(&box, points, &a, &b), 4);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 10);
    // Partly over each other at the same angle: the intersection.
    b = {5, -5, 0, 0, 10, 10, 0};
    // The point buffer may be null; the count and the box are still produced.
    ASSERT_EQ(Rect_TransformedOverlap(&box, nullptr, &a, &b), 4);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 5);
    // A turned B whose box meets A but whose shape stays clear of it.
    b = {17, 17, 5, 5, 10, 10, 45};
    // B's corners reach about 7.07 from (17, 17), so its box starts near 9.93 and takes in A's
    // corner (10, 10). That corner is about 9.9 away along the diagonal, where B's edge is only 5
    // from its centre.
    EXPECT_EQ(Rect_TransformedOverlap(&box, points, &a, &b), 0);
    // Far apart.
    b = {100, 100, 0, 0, 10, 10, 30};
    EXPECT_EQ(Rect_TransformedOverlap(&box, points, &a, &b), 0);
}

TEST(TransformedRects, CrossingPointsStayWithinTheBound) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> pos(-30, 30), size(1, 40), angle(-360, 360);
    int crossings = 0;
    for (int i = 0; i < 2000; ++i) {
        const TransformedRect a = {pos(rng), pos(rng), size(rng) / 2, size(rng) / 2, size(rng), size(rng), angle(rng)};
        const TransformedRect b = {pos(rng), pos(rng), size(rng) / 2, size(rng) / 2, size(rng), size(rng), angle(rng)};
        SurfacePoint points[TRANSFORMED_POINTS_MAX + 4];
        // Four guard points follow the allowed maximum. They keep this value only if nothing is
        // written beyond the bound, which the loop after the call checks.
        for (SurfacePoint& p : points) p = {-77777, -77777};
        SurfaceRect box{};
        const int32_t count =
            i % 2 ? Mask_TestTransformed(&box, points, &a, &b) : Rect_TransformedOverlap(&box, points, &a, &b);
        ASSERT_GE(count, 0);
        ASSERT_LE(count, TRANSFORMED_POINTS_MAX);
        for (int k = TRANSFORMED_POINTS_MAX; k < TRANSFORMED_POINTS_MAX + 4; ++k) ASSERT_EQ(points[k].x, -77777);
        for (int32_t k = 0; k < count; ++k) {
            ASSERT_GE(points[k].x, box.left);
            ASSERT_LE(points[k].x, box.right);
            ASSERT_GE(points[k].y, box.top);
            ASSERT_LE(points[k].y, box.bottom);
        }
        // More than four points means a shape beyond a plain rectangle. Counting these cases makes
        // sure the bound is tried on the harder overlaps.
        crossings += count > 4;
    }
    EXPECT_GT(crossings, 100);

    // Two squares crossing at 45 degrees, the turned one over A's corner.
    const TransformedRect a = {0, 0, 0, 0, 20, 20, 0};
    const TransformedRect b = {20, 20, 10, 10, 20, 20, 45};
    SurfacePoint points[TRANSFORMED_POINTS_MAX];
    SurfaceRect box{};
    const int32_t count = Rect_TransformedOverlap(&box, points, &a, &b);
    EXPECT_GT(count, 4);
    EXPECT_LE(count, TRANSFORMED_POINTS_MAX);
    // B's left corner is at 20 - 14.14 = 5.86, so whole-number rounding may give 5 but nothing
    // lower, while A's own edge stops the box at 20.
    EXPECT_GE(box.left, 5);
    EXPECT_EQ(box.right, 20);
}

// Both rectangles turned alike: the same overlap as when neither is turned.
TEST(TransformedRects, TestTransformedWorksInAsFrame) {
    const double theta = 30, radians = theta * MASK_PI / 180;
    const double dx = 5, dy = 3;
    const TransformedRect a0 = {0, 0, 2, 2, 10, 10, 0}, b0 = {dx, dy, 1, 1, 6, 6, 20};
    TransformedRect a = a0, b = b0;
    a.angle = theta;
    b.angle = 20 + theta;
    // B's offset is turned by the same angle as A, in the direction BruteForce uses: (5, 3) at 30
    // degrees becomes about (5.83, 0.10). Since A sits at the origin, only B has to be moved.
    b.x = dx * std::cos(radians) + dy * std::sin(radians);
    b.y = dy * std::cos(radians) - dx * std::sin(radians);
    SurfaceRect box0{}, box{};
    const int32_t n0 = Rect_TransformedOverlap(&box0, nullptr, &a0, &b0);
    const int32_t n = Mask_TestTransformed(&box, nullptr, &a, &b);
    ASSERT_GT(n0, 0);
    ASSERT_GT(n, 0);
    // The box is in whole numbers, so tiny differences in the turned coordinates can move an edge
    // by one.
    EXPECT_NEAR(box.left, box0.left, 1);
    EXPECT_NEAR(box.top, box0.top, 1);
    EXPECT_NEAR(box.right, box0.right, 1);
    EXPECT_NEAR(box.bottom, box0.bottom, 1);
    // Equal angles: the intersection in A's frame.
    b.angle = theta;
    EXPECT_EQ(Mask_TestTransformed(&box, nullptr, &a, &b), 4);
}

TEST(TransformedMasks, RectangleAgainstTransformedMask) {
    // The hot spot is left at (0, 0), so the mask's top-left corner is the point that goes to
    // (100, 100).
    TestMask dot(4, 4);
    dot.Set(3, 3);
    auto test = [&](SurfaceRect r, double sx, double sy, double angle) {
        return Mask_TestRectTransformed(&r, dot.Record(), 100, 100, sx, sy, angle);
    };
    // Doubled, the dot covers (106..107, 106..107).
    EXPECT_EQ(test({106, 106, 107, 107}, 2, 2, 0), 1);
    // The right and bottom of the tested rectangle are excluded: this one covers 104 and 105 and
    // stops just before the dot.
    EXPECT_EQ(test({104, 104, 106, 106}, 2, 2, 0), 0);
    EXPECT_EQ(test({103, 103, 104, 104}, 1, 1, 0), 1);
    EXPECT_EQ(test({106, 106, 107, 107}, 0, 2, 0), 0);

    // A bar turned a quarter: it points up from its hot spot.
    TestMask bar = TestMask::Solid(5, 1);
    // Turned, the bar fills column 100 on rows 96 to 100. The first rectangle covers columns 99 to
    // 101 and rows 95 to 97; unturned, the bar lies on row 100 and misses it.
    SurfaceRect over{99, 95, 102, 98}, beside{103, 95, 106, 98};
    EXPECT_EQ(Mask_TestRectTransformed(&over, bar.Record(), 100, 100, 1, 1, 90), 1);
    EXPECT_EQ(Mask_TestRectTransformed(&beside, bar.Record(), 100, 100, 1, 1, 90), 0);
    EXPECT_EQ(Mask_TestRectTransformed(&over, bar.Record(), 100, 100, 1, 1, 0), 0);
    EXPECT_EQ(Mask_TestRectTransformed(nullptr, bar.Record(), 100, 100, 1, 1, 90), 0);
}

TEST(TransformedMasks, HitTestsOfTheSearches) {
    // The points tested are offsets from the hot spot (1, 1), so (1, 0) reads pixel (2, 1), which
    // is solid, and (3, 0) reads column 4, just past the width.
    TestMask m = TestMask::FromRows({"..#.", "..#.", "...."}, 1, 1);
    EXPECT_EQ(Mask_HitTest(m.Record(), 1, 0), 1);
    EXPECT_EQ(Mask_HitTest(m.Record(), 0, 0), 0);
    EXPECT_EQ(Mask_HitTest(m.Record(), 3, 0), 0);
    EXPECT_EQ(Mask_HitTestTransformed(m.Record(), 2, 2, 0, 2, 1), 1);  // (2, 1) / 2 -> (1, 0.5)
    EXPECT_EQ(Mask_HitTestTransformed(m.Record(), 2, 2, 0, 4, 0), 0);  // a clear pixel
    EXPECT_EQ(Mask_HitTestTransformed(m.Record(), 2, 2, 0, 6, 0), 0);  // past the mask
    EXPECT_EQ(Mask_HitTestTransformed(m.Record(), 1, 1, 90, 0, -1), 1); // (0, -1) turned: (1, about 0)
    EXPECT_EQ(Mask_HitTestTransformed(m.Record(), 1, 1, 0, -5, 0), 0);

    const SurfaceRect box{10, 10, 20, 20};
    EXPECT_EQ(Rect_HitTestTransformed(&box, 10, 10, 1, 1, 0, 0, 0), 1);
    EXPECT_EQ(Rect_HitTestTransformed(&box, 10, 10, 1, 1, 0, 10, 0), 0); // right edge excluded
    // The offset is divided by the scale before it is added: 19 / 2 = 9.5 gives 19.5, still left
    // of the edge at 20.
    EXPECT_EQ(Rect_HitTestTransformed(&box, 10, 10, 2, 2, 0, 19, 5), 1);
    // A quarter turn takes (0, n) to (-n, about 0).
    EXPECT_EQ(Rect_HitTestTransformed(&box, 15, 15, 1, 1, 90, 0, 3), 1);
    // Offset 8 turns to -8 and gives 15 - 8 = 7, left of the box. With -7 it turns to 7 and gives
    // 22, right of it.
    EXPECT_EQ(Rect_HitTestTransformed(&box, 15, 15, 1, 1, 90, 0, 8), 0);
    EXPECT_EQ(Rect_HitTestTransformed(&box, 15, 15, 1, 1, 90, 0, -3), 1);
    EXPECT_EQ(Rect_HitTestTransformed(&box, 15, 15, 1, 1, 90, 0, -7), 0);

    TransformedPoint corners[4];
    const TransformedRect r = {10, 20, 0, 0, 4, 2, 0};
    Rect_TransformedCorners(corners, &r);
    // Corners 2 and 3 are the lower right and lower left, so the order runs around the rectangle
    // and not row by row.
    EXPECT_DOUBLE_EQ(corners[2].x, 14);
    EXPECT_DOUBLE_EQ(corners[2].y, 22);
    EXPECT_DOUBLE_EQ(corners[3].x, 10);
    EXPECT_DOUBLE_EQ(corners[3].y, 22);
}

} // namespace

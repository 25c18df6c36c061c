// Turning surfaces: exact quarter turns, the handle's reduction of angles,
// free angles with their background and alpha plane, the bounds of turned
// rectangles, and BlitEx drawn in software.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "tests/core/surfaces/blit/blit_fixture.h"

namespace {

using namespace blittest;
using Rows = std::vector<std::vector<uint32_t>>;

// The 3 x 2 fixture: A B C over D E F.
constexpr uint32_t A = RED, B = GREEN, C = BLUE, D = DIM, E = WHITE, F = BROWN;
// Each table lists rows from the top. Clockwise, source pixel (x, y) lands at (1 - y, x), so A
// goes from (0, 0) to (1, 0); counter-clockwise it lands at (y, 2 - x), which puts C in the
// top-left corner. Six different colours make a mirrored or wrongly directed turn show up.
const Rows kFixture = {{A, B, C}, {D, E, F}};
const Rows kClockwise = {{D, A}, {E, B}, {F, C}};
const Rows kCounterClockwise = {{C, F}, {B, E}, {A, D}};
const Rows kHalfTurn = {{F, E, D}, {C, B, A}};

class Rotate : public BlitTest {
protected:
    // A handle owning a new surface of the test (8 bits with the palette).
    void Install(cSurfaceHandle& handle, int32_t depth, int32_t w, int32_t h) {
        // ASSERT_NE returns from Install alone, not from the calling test, so after a failure the
        // caller carries on with a handle that was given no surface.
        SurfacePtr<cBufferSurface> s = surfacetest::MakeSurface(depth, w, h);
        ASSERT_NE(s, nullptr);
        if (depth <= 8) {
            // The surface's palette pointer counts as one more user of the fixture's palette, so
            // the reference is added before the pointer is stored.
            Palette_AddRef(palette_);
            s->palette = palette_;
        }
        // release() gives up the smart pointer's ownership as the handle takes the surface over;
        // keeping both would leave two owners.
        SetSurfacePrototype(&handle, s.release());
    }
};

// The second argument of RotateQuarter picks the direction: 1 is clockwise, 0 counter-clockwise.
// The destinations are 2 x 3 because a quarter turn swaps the sides of the 3 x 2 source.
TEST_F(Rotate, QuarterTurnsAreExactInEveryDepth) {
    for (int32_t depth : kDepths) {
        auto* src = Make(depth, 3, 2);
        Paint(src, kFixture);
        auto* cw = Make(depth, 2, 3);
        auto* ccw = Make(depth, 2, 3);
        EXPECT_EQ(src->RotateQuarter(cw, 1), 1);
        EXPECT_EQ(src->RotateQuarter(ccw, 0), 1);
        EXPECT_EQ(Read(cw), kClockwise) << depth;
        EXPECT_EQ(Read(ccw), kCounterClockwise) << depth;
    }
}

// Alpha values 1 to 6 follow the same clockwise mapping as the colours: the 4 at (0, 1) must
// arrive at (0, 0), and the 1 at (0, 0) at (1, 0).
TEST_F(Rotate, QuarterTurnCarriesTheAlphaPlane) {
    auto* src = Make(32, 3, 2);
    ASSERT_NE(src->CreateAlpha(), nullptr);
    const uint8_t alpha[2][3] = {{1, 2, 3}, {4, 5, 6}};
    // Rows of the alpha plane are alphaRowStep bytes apart, which need not equal the width, so the
    // index goes through the step.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) src->alphaRow0[y * src->alphaRowStep + x] = alpha[y][x];
    auto* dst = Make(32, 2, 3);
    EXPECT_EQ(src->RotateQuarter(dst, 1), 1);
    // The test never creates an alpha plane on the destination, so the turn itself has to add one.
    ASSERT_NE(dst->alphaRow0, nullptr);
    const uint8_t want[3][2] = {{4, 1}, {5, 2}, {6, 3}};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(dst->alphaRow0[y * dst->alphaRowStep + x], want[y][x]);
}

// The destination must hold the turned picture: a smaller one is refused
// untouched (it would be written past its end), a larger one is written in
// its top-left corner.
TEST_F(Rotate, QuarterTurnChecksTheDestination) {
    auto* src = Make(24, 3, 2);
    Paint(src, kFixture);
    // The turned picture needs 2 x 3. The first size lacks a row and the second a column; 3 x 2
    // has enough pixels in total but the unturned shape, so a check of the area alone would let it
    // pass.
    for (auto [w, h] : {std::pair{2, 2}, std::pair{1, 3}, std::pair{3, 2}}) {
        auto* small = Make(24, w, h);
        Fill(small, GREY);
        EXPECT_EQ(src->RotateQuarter(small, 1), 0) << w << "x" << h;
        EXPECT_EQ(Read(small), Rows(size_t(h), std::vector<uint32_t>(size_t(w), GREY)));
    }
    // The size is right here, which leaves the differing depth as the only ground for refusal.
    EXPECT_EQ(src->RotateQuarter(Make(32, 2, 3), 1), 0) << "other depth";
    EXPECT_EQ(src->RotateQuarter(nullptr, 1), 0);
    // One column and one row more than needed: the spare right column and bottom row must keep
    // their grey.
    auto* large = Make(24, 3, 4);
    Fill(large, GREY);
    EXPECT_EQ(src->RotateQuarter(large, 0), 1);
    EXPECT_EQ(Read(large), (Rows{{C, F, GREY}, {B, E, GREY}, {A, D, GREY}, {GREY, GREY, GREY}}));
}

// Whole turns copy, quarter turns in either direction and half turns mirror
// both ways, whatever multiple of 360 the angle carries.
TEST_F(Rotate, HandleReducesTheAngle) {
    // Positive degrees turn counter-clockwise. Reduction by 360 gives 450 - 360 = 90 and -270 +
    // 360 = 90, both counter-clockwise, while 270 equals -90 and is clockwise; 540 - 360 = 180 is
    // the half turn.
    struct Case {
        double degrees;
        bool asDouble;
        const Rows* want;
    };
    const Case cases[] = {
        {0, false, &kFixture},      {360, false, &kFixture},          {-720, false, &kFixture},
        {90, false, &kCounterClockwise}, {450, false, &kCounterClockwise}, {-270, false, &kCounterClockwise},
        {270, false, &kClockwise},  {-90, false, &kClockwise},        {180, false, &kHalfTurn},
        {-180, false, &kHalfTurn},  {90.0, true, &kCounterClockwise}, {-90.0, true, &kClockwise},
        {540.0, true, &kHalfTurn},  {720.0, true, &kFixture},
    };
    for (const Case& c : cases) {
        cSurfaceHandle source, destination;
        Install(source, 16, 3, 2);
        Paint(source.implementation, kFixture);
        // The comparison is between addresses of the tables, not their contents, so a case must
        // point at one of the shared constants for its destination to get the swapped 2 x 3 size.
        const bool quarter = c.want == &kClockwise || c.want == &kCounterClockwise;
        Install(destination, 16, quarter ? 2 : 3, quarter ? 3 : 2);
        // The angle goes in as an int32_t or as a double according to the case, so that both ways
        // of calling are held to the same reduction.
        const int32_t answer = c.asDouble ? source.Rotate(&destination, c.degrees, 0, 0, 0)
                                          : source.Rotate(&destination, int32_t(c.degrees), 0, 0, 0);
        EXPECT_EQ(answer, 1) << c.degrees;
        EXPECT_EQ(Read(destination.implementation), *c.want) << c.degrees;
    }
}

TEST_F(Rotate, RotateNewMakesTheDestination) {
    struct Case {
        int32_t degrees;
        const Rows* want;
    };
    for (const Case& c : {Case{90, &kCounterClockwise}, Case{-90, &kClockwise}, Case{180, &kHalfTurn},
                          Case{360, &kFixture}}) {
        // The destination handle starts without a surface; RotateNew has to make one of the right
        // size and depth. Read compares whole rows, so a wrong width or height fails as well.
        cSurfaceHandle source, destination;
        Install(source, 32, 3, 2);
        Paint(source.implementation, kFixture);
        EXPECT_EQ(source.RotateNew(&destination, c.degrees, 0, 0), 1) << c.degrees;
        EXPECT_EQ(Read(destination.implementation), *c.want) << c.degrees;
    }
    // Any other angle: the turned size, filled with the background.
    cSurfaceHandle source, destination;
    Install(source, 24, 10, 10);
    Fill(source.implementation, RED);
    // A 10 x 10 square turned by 45 degrees spans 10 * (0.707 + 0.707) = 14.14 pixels, kept as 14.
    // Its corners then touch the middles of the box's sides, so (7, 7) shows the picture and the
    // box's own corners show the background.
    EXPECT_EQ(source.RotateNew(&destination, 45.0, 0, GREEN), 1);
    EXPECT_EQ(destination.GetWidth(), 14);
    EXPECT_EQ(destination.GetHeight(), 14);
    EXPECT_EQ(Get(destination.implementation, 7, 7), RED);
    EXPECT_EQ(Get(destination.implementation, 0, 0), GREEN);
    EXPECT_EQ(Get(destination.implementation, 13, 13), GREEN);
    // Source and destination are the same handle, and replacing its surface would destroy the
    // picture being read, so the call must answer 0.
    EXPECT_EQ(source.RotateNew(&source, 90, 0, 0), 0) << "into itself";
}

// ---------------------------------------------------------------------------
// Free angles

TEST_F(Rotate, FreeAngleFillsOutsideWithTheBackground) {
    for (int32_t depth : kDepths) {
        // A source of one colour lets the nearest and the smooth way share their expected values:
        // blending brown with brown inside the square still gives brown.
        for (int32_t smooth : {0, 1}) {
            auto* src = Make(depth, 10, 10);
            Fill(src, BROWN);
            auto* dst = Make(depth, 14, 14);
            EXPECT_EQ(src->RotateAngle(dst, 45, smooth, MAGENTA, 0), 1);
            EXPECT_EQ(Get(dst, 7, 7), BROWN) << depth << " smooth " << smooth;
            // With the centre at (7, 7), the turned square reaches 7.07 along each axis. The
            // middle of pixel (6, 3) is 0.5 + 3.5 = 4 away counted along both axes, so it is
            // inside; the middle of (0, 0) is 6.5 + 6.5 = 13 away, well outside.
            EXPECT_EQ(Get(dst, 6, 3), BROWN) << depth << " smooth " << smooth;
            for (auto [x, y] : {std::pair{0, 0}, std::pair{13, 0}, std::pair{0, 13}, std::pair{13, 13}})
                EXPECT_EQ(Get(dst, x, y), MAGENTA) << depth << " smooth " << smooth << " at " << x << "," << y;
        }
    }
}

// Smooth turning blends neighbours; with the keep flag, pixels of the
// background colour stay holes instead of being blended.
TEST_F(Rotate, KeepFlagLeavesBackgroundPixelsUnblended) {
    // A grey 4 x 4 block inside a magenta border two pixels wide. The background passed below is
    // the same magenta, so the block's edge is where blending can produce a third colour.
    auto* src = Make(24, 8, 8);
    Fill(src, MAGENTA);
    for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 2; x < 6; ++x) Put(src, x, y, GREY);
    // 8 * (cos 30 + sin 30) = 10.93, so 11 x 11 holds the whole turned square.
    auto* kept = Make(24, 11, 11);
    auto* blended = Make(24, 11, 11);
    EXPECT_EQ(src->RotateAngle(kept, 30, 1, MAGENTA, 1), 1);
    EXPECT_EQ(src->RotateAngle(blended, 30, 1, MAGENTA, 0), 1);
    int mixedKept = 0, mixedBlended = 0;
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 11; ++x) {
            // Each comparison adds 0 or 1, so the sums count pixels that are neither magenta nor
            // grey, that is, blended ones.
            mixedKept += Get(kept, x, y) != MAGENTA && Get(kept, x, y) != GREY;
            mixedBlended += Get(blended, x, y) != MAGENTA && Get(blended, x, y) != GREY;
        }
    EXPECT_EQ(mixedKept, 0) << "only the two colours";
    EXPECT_GT(mixedBlended, 0) << "edges blended with the background";
}

// Colour and alpha take different backgrounds: the colour plane gets the one passed in, the alpha
// plane gets 0, so the uncovered corners end up fully transparent. The destination's plane is
// again made by the turn.
TEST_F(Rotate, FreeAngleTurnsTheAlphaPlaneWithBackgroundZero) {
    auto* src = Make(32, 10, 10);
    Fill(src, RED);
    ASSERT_NE(src->CreateAlpha(), nullptr);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) src->alphaRow0[y * src->alphaRowStep + x] = 200;
    auto* dst = Make(32, 14, 14);
    EXPECT_EQ(src->RotateAngle(dst, 45, 0, BLACK, 0), 1);
    ASSERT_NE(dst->alphaRow0, nullptr);
    EXPECT_EQ(dst->alphaRow0[7 * dst->alphaRowStep + 7], 200);
    EXPECT_EQ(dst->alphaRow0[0], 0);
}

TEST_F(Rotate, FreeAngleRefusals) {
    auto* src = Make(24, 4, 4);
    // A 4 x 4 square turned by 30 degrees needs 5.46 pixels a side, so 6 x 6 is large enough and
    // only the depth is wrong.
    EXPECT_EQ(src->RotateAngle(Make(32, 6, 6), 30, 0, 0, 0), 0) << "other depth";
    EXPECT_EQ(src->RotateAngle(nullptr, 30, 0, 0, 0), 0);
    // Angle 0 needs no free turn, yet a null destination must be refused there as well.
    EXPECT_EQ(src->RotateAngle(nullptr, 0, 0, 0, 0), 0);
}

// ---------------------------------------------------------------------------
// Bounds

TEST(RotatedBounds, SizeTable) {
    // At 45 degrees both extents are (100 + 50) * 0.7071 = 106.07, yet the height expected is 105.
    // Turned about (0, 0), the corners reach from -70.71 to 35.36 vertically, and dropping the
    // fractions gives 35 + 70 = 105; horizontally they run from 0 to 106.07, giving 106. Another
    // rounding rule would break this row.
    struct Case {
        float degrees;
        int32_t width, height;
    };
    for (const Case& c : {Case{0, 100, 50}, Case{90, 50, 100}, Case{180, 100, 50}, Case{270, 50, 100},
                          Case{45, 106, 105}}) {
        // The size is passed in and answered through the same two variables, so they are set
        // afresh for each case.
        int32_t w = 100, h = 50;
        GetRotatedSize(&w, &h, c.degrees);
        EXPECT_EQ(w, c.width) << c.degrees;
        EXPECT_EQ(h, c.height) << c.degrees;
    }
}

// The hot spot (10, 20) of a 100 x 50 rectangle and its lower-right corner,
// turned with it.
TEST(RotatedBounds, HotSpotAndPointFollowTheTurn) {
    // At 90 degrees a point (x, y) goes to (y, 100 - x): the hot spot (10, 20) becomes (20, 90)
    // and the corner (100, 50) becomes (50, 0). At 180 it is (100 - x, 50 - y), at 270 (50 - y,
    // x).
    struct Case {
        float degrees;
        int32_t width, height, hotX, hotY, pointX, pointY;
    };
    for (const Case& c : {Case{90, 50, 100, 20, 90, 50, 0}, Case{180, 100, 50, 90, 30, 0, 0},
                          Case{270, 50, 100, 30, 10, 0, 100}, Case{0, 100, 50, 10, 20, 100, 50}}) {
        int32_t rect[4] = {0, 0, 100, 50};
        int32_t hot[2] = {10, 20};
        int32_t point[2] = {100, 50};
        // Rectangle, hot spot and point are changed in place. The turned rectangle is moved back
        // to start at (0, 0), and the two points are measured from that new corner.
        GetRotatedBounds(rect, hot, point, c.degrees);
        EXPECT_EQ((std::vector<int32_t>{rect[0], rect[1], rect[2], rect[3]}),
                  (std::vector<int32_t>{0, 0, c.width, c.height}))
            << c.degrees;
        EXPECT_EQ((std::vector<int32_t>{hot[0], hot[1], point[0], point[1]}),
                  (std::vector<int32_t>{c.hotX, c.hotY, c.pointX, c.pointY}))
            << c.degrees;
    }
    // Without a hot spot the corners turn about (0, 0).
    int32_t rect[4] = {0, 0, 100, 50};
    GetRotatedBounds(rect, nullptr, nullptr, 45);
    EXPECT_EQ(rect[2], 106);
    EXPECT_EQ(rect[3], 105);
    // There is nothing to compare here; the call only has to return when it is given no rectangle.
    GetRotatedBounds(nullptr, nullptr, nullptr, 45);
}

// ---------------------------------------------------------------------------
// BlitEx in software

class BlitEx : public BlitTest {
protected:
    // Draws the whole source. Scales and angle travel as words made by BlitExFloatWord, while x
    // and y stay floats, and the hot spot is given in unscaled source pixels.
    intptr_t Draw(cSurfaceImplementation* src, cSurfaceImplementation* dst, float x, float y, float scaleX,
                  float scaleY, float angle, const int32_t* hotSpot, int32_t mode, uint32_t flags = 0) {
        return src->BlitEx(dst, x, y, BlitExFloatWord(scaleX), BlitExFloatWord(scaleY), 0, 0, src->width,
                           src->height, hotSpot, BlitExFloatWord(angle), mode, 0, 0, flags);
    }
};

TEST_F(BlitEx, UnscaledUnturnedIsABlitAtTheHotSpot) {
    auto* src = Make(32, 3, 2);
    Paint(src, {{A, MAGENTA, C}, {D, E, F}});
    Key(src, MAGENTA);
    auto* dst = Make(32, 6, 5);
    Fill(dst, GREY);
    const int32_t hot[2] = {1, 1};
    // The hot spot (1, 1) is placed at (3, 2.4), so the picture starts at (2, 1) once the fraction
    // is dropped. Mode 1 honours the key, which leaves the grey at (3, 1) showing.
    EXPECT_EQ(Draw(src, dst, 3.0f, 2.4f, 1, 1, 0, hot, 1), 1);
    EXPECT_EQ(Read(dst), (Rows{{GREY, GREY, GREY, GREY, GREY, GREY},
                               {GREY, GREY, A, GREY, C, GREY},
                               {GREY, GREY, D, E, F, GREY},
                               {GREY, GREY, GREY, GREY, GREY, GREY},
                               {GREY, GREY, GREY, GREY, GREY, GREY}}));
}

TEST_F(BlitEx, ScaledStretchesAndScalesTheHotSpot) {
    auto* src = Make(24, 2, 1);
    Paint(src, {{A, B}});
    auto* dst = Make(24, 6, 3);
    Fill(dst, GREY);
    const int32_t hot[2] = {1, 0};
    // The hot spot is scaled with the picture: (1, 0) becomes (2, 0), so drawing at (4, 1) starts
    // at (2, 1) and the 4 x 2 result ends exactly at the surface's edge.
    EXPECT_EQ(Draw(src, dst, 4, 1, 2, 2, 0, hot, 0), 1);
    EXPECT_EQ(Read(dst), (Rows{{GREY, GREY, GREY, GREY, GREY, GREY},
                               {GREY, GREY, A, A, B, B},
                               {GREY, GREY, A, A, B, B}}));
}

TEST_F(BlitEx, QuarterTurnPlacesTheTurnedHotSpot) {
    auto* src = Make(16, 3, 2);
    Paint(src, kFixture);
    auto* dst = Make(16, 6, 6);
    Fill(dst, GREY);
    // The top-left corner is the hot spot: after a counter-clockwise turn it
    // is the bottom-left corner, drawn at (1, 4).
    EXPECT_EQ(Draw(src, dst, 1, 4, 1, 1, 90, nullptr, 0), 1);
    // The turned picture is 3 rows high and its bottom edge lies at y = 4, so it fills rows 1 to 3
    // and columns 1 to 2.
    Rows want(6, std::vector<uint32_t>(6, GREY));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x) want[size_t(1 + y)][size_t(1 + x)] = kCounterClockwise[size_t(y)][size_t(x)];
    EXPECT_EQ(Read(dst), want);
}

// A turned opaque picture covers the turned square only: the corners of its
// bounding box leave the destination alone.
TEST_F(BlitEx, FreeTurnLeavesTheCornersOfTheBox) {
    for (int32_t mode : {0, 1}) {
        auto* src = Make(32, 6, 6);
        Fill(src, RED);
        auto* dst = Make(32, 21, 21);
        Fill(dst, GREY);
        // The hot spot is the centre of the 6 x 6 square, so it turns about (10, 10) and reaches 3
        // * 1.414 = 4.24 along each axis. Pixel (12, 10) lies 2.5 + 0.5 = 3 away and is red; (13,
        // 13) lies 3.5 + 3.5 = 7 away and stays grey. Pixels on the softened edge are left
        // unchecked.
        const int32_t hot[2] = {3, 3};
        EXPECT_EQ(Draw(src, dst, 10, 10, 1, 1, 45, hot, mode, BLITEX_FLAG_ANTIALIAS), 1);
        EXPECT_EQ(Get(dst, 10, 10), RED) << mode;
        EXPECT_EQ(Get(dst, 12, 10), RED) << mode;
        EXPECT_EQ(Get(dst, 10, 8), RED) << mode;
        for (auto [x, y] : {std::pair{6, 6}, std::pair{13, 6}, std::pair{6, 13}, std::pair{13, 13}, std::pair{14, 14}})
            EXPECT_EQ(Get(dst, x, y), GREY) << mode << " at " << x << "," << y;
    }
}

TEST_F(BlitEx, NothingToDrawAndRefusals) {
    auto* src = Make(24, 2, 2);
    Fill(src, RED);
    auto* dst = Make(24, 4, 4);
    Fill(dst, GREY);
    // A picture scaled away to nothing counts as drawn and answers 1; 0 is kept for requests that
    // are refused. Neither may touch the destination, which the last line checks for the whole
    // series.
    EXPECT_EQ(Draw(src, dst, 1, 1, 0, 1, 0, nullptr, 0), 1) << "scale 0";
    EXPECT_EQ(Draw(src, dst, 1, 1, 0.1f, 0.1f, 30, nullptr, 0), 1) << "scaled below a pixel";
    EXPECT_EQ(Draw(src, dst, 1, 1, 1, 1, 0, nullptr, 2), 0) << "blit mode 2";
    // Columns 1 to 2 of a source two pixels wide: the rectangle ends at 3, one past the edge.
    EXPECT_EQ(src->BlitEx(dst, 0, 0, BlitExFloatWord(1), BlitExFloatWord(1), 1, 0, 2, 2, nullptr, 0, 0, 0, 0, 0), 0)
        << "source rectangle outside";
    EXPECT_EQ(src->BlitEx(nullptr, 0, 0, 0, 0, 0, 0, 2, 2, nullptr, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Read(dst), Rows(4, std::vector<uint32_t>(4, GREY)));
}

} // namespace

/*
 * Draws lines, polygons, rectangles, ellipses and brush fills on small canvases and checks which
 * pixels change and to what colour. Most tests follow one pattern: make a Canvas, select a pen and
 * brush, draw through its DC, then count colours and take the bounding box of what differs from
 * the background. Tools handles the selecting and deleting in many of them, and its scope has to
 * end before its Canvas goes away. Later tests compare shapes reaching far outside the canvas with
 * nearby equivalents, and cover the lifetime of deleted tools, fill modes, hatching and palette
 * lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "platform/draw/draw.h"
#include "tests/platform/draw/draw_canvas.h"

namespace {

using namespace plat;
using drawtest::Canvas;

const Colour kWhite = 0xFFFFFF, kRed = RgbColour(255, 0, 0), kBlue = RgbColour(0, 0, 255),
             kGreen = RgbColour(0, 255, 0);

// Selects a pen and a brush for a scope and deletes them after.
struct Tools {
    // Takes ownership of the brush, so callers can pass NewSolidBrush(...) inline. The pen is
    // created here, and the previous tools are kept for the destructor.
    Tools(DC* dc, int style, int width, Colour pen, Brush* brush) : dc(dc) {
        this->pen = NewPen(style, width, pen);
        oldPen = Select(dc, this->pen);
        oldBrush = Select(dc, brush);
    }
    // Each tool leaves the DC before it is deleted. Declare a Tools after its Canvas, so that it
    // is destroyed while the DC still exists.
    ~Tools() {
        Select(dc, oldPen);
        // Select returns the outgoing brush, which is how the brush is found without a field for
        // it. No other brush may therefore be left selected when the scope ends.
        Brush* mine = Select(dc, oldBrush);
        DeletePen(pen);
        // The stock null brush is shared and not owned by this object, so it is left alone.
        if (mine && mine != StockBrush(StockBrushKind::Null)) DeleteBrush(mine);
    }
    DC* dc;
    Pen* pen;
    Pen* oldPen;
    Brush* oldBrush;
};

TEST(DrawShapes, ThinLinesLeaveOutTheEndPoint) {
    struct Case {
        Point from, to;
        int pixels;
        Rect box;
    } cases[] = {
        {{2, 5}, {12, 5}, 10, {2, 5, 12, 6}},   // horizontal
        {{12, 5}, {2, 5}, 10, {3, 5, 13, 6}},   // right to left
        {{4, 2}, {4, 9}, 7, {4, 2, 5, 9}},      // vertical
        {{1, 1}, {9, 9}, 8, {1, 1, 9, 9}},      // diagonal
        {{0, 0}, {10, 3}, 10, {0, 0, 10, 4}},   // shallow: y rounds to 3 at x = 9
        {{3, 3}, {3, 3}, 0, {}},                // a point draws nothing
    };
    for (const Case& c : cases) {
        Canvas canvas(16, 12);
        MoveTo(canvas.dc(), c.from.x, c.from.y);
        ASSERT_TRUE(LineTo(canvas.dc(), c.to.x, c.to.y));
        // No pen was selected, so the DC's initial black pen draws, and counting black counts the
        // line.
        EXPECT_EQ(canvas.Count(0), c.pixels) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        // For the case with equal end points InkBox finds nothing and returns the all-zero
        // rectangle, which matches {}.
        EXPECT_EQ(canvas.InkBox(kWhite), c.box);
        // The position moves to the full end point although that pixel was not drawn, so a
        // following line can start there.
        EXPECT_EQ(CurrentPosition(canvas.dc()).x, c.to.x);
        EXPECT_EQ(CurrentPosition(canvas.dc()).y, c.to.y);
    }
}

TEST(DrawShapes, PolylinesDrawEachJointOnce) {
    Canvas canvas(20, 20, 0);
    Tools t(canvas.dc(), kPenSolid, 1, kWhite, StockBrush(StockBrushKind::Null));
    SetMixMode(canvas.dc(), kMixXorPen); // a pixel drawn twice would vanish
    const Point path[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}, {2, 2}};
    ASSERT_TRUE(DrawPolyline(canvas.dc(), path, 5));
    // Four sides of 10 pixels make 40. Each side leaves out its end point, which the next side
    // draws as its start, and the last one ends on the pixel the first side began with.
    EXPECT_EQ(canvas.Count(kWhite), 40);
    EXPECT_EQ(canvas.InkBox(0), (Rect{2, 2, 13, 13}));
    // A single point makes no line, and the call reports failure.
    EXPECT_FALSE(DrawPolyline(canvas.dc(), path, 1));
}

TEST(DrawShapes, WidePensAreCentredWithRoundEnds) {
    for (int width : {2, 3, 4, 7}) {
        Canvas canvas(40, 30);
        Tools t(canvas.dc(), kPenSolid, width, kRed, StockBrush(StockBrushKind::Null));
        MoveTo(canvas.dc(), 10, 15);
        LineTo(canvas.dc(), 30, 15);
        Rect box = canvas.InkBox(kWhite);
        SCOPED_TRACE(width);
        EXPECT_EQ(box.bottom - box.top, width);
        // Half the width, rounded down, lies above the line: a pen 4 wide covers rows 13 to 16 and
        // a pen 3 wide rows 14 to 16.
        EXPECT_EQ(box.top, 15 - width / 2);
        // The round ends reach past both end points by about half the width.
        EXPECT_NEAR(box.left, 10 - width / 2, 1);
        EXPECT_NEAR(box.right, 31 + (width - 1) / 2, 1);
        // Solid through the middle, rounded at the corners.
        EXPECT_EQ(canvas.Count(kRed, Rect{12, box.top, 28, box.bottom}), 16 * width);
        // Rounding is required to clear the corner of the bounding box from width 4 up; narrower
        // pens are not held to it.
        if (width >= 4) {
            EXPECT_EQ(canvas.At(box.left, box.top), kWhite);
        }
    }
}

TEST(DrawShapes, RectanglesFrameWithThePenAndFillWithTheBrush) {
    Canvas canvas(30, 30);
    {
        // The inner block ends the life of the tools before the pixels are examined and before the
        // next pair is selected.
        Tools t(canvas.dc(), kPenSolid, 1, kRed, NewSolidBrush(kBlue));
        DrawRectangle(canvas.dc(), 5, 5, 15, 12);
    }
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{5, 5, 15, 12}));
    // The rectangle is 10 by 7 with right and bottom left out: two rows of 10, plus two columns of
    // the 5 rows between them.
    EXPECT_EQ(canvas.Count(kRed), 2 * 10 + 2 * 5);
    EXPECT_EQ(canvas.Count(kBlue), 8 * 5);

    // The null pen fills the whole rectangle; the null brush leaves the inside.
    canvas.Clear(kWhite);
    {
        Tools t(canvas.dc(), kPenNull, 1, kRed, NewSolidBrush(kBlue));
        DrawRectangle(canvas.dc(), 15, 12, 5, 5); // corners in any order
    }
    // Without a frame the fill takes the full 10 by 7 area instead of the 8 by 5 inside.
    EXPECT_EQ(canvas.Count(kBlue), 10 * 7);
    canvas.Clear(kWhite);
    {
        Tools t(canvas.dc(), kPenSolid, 1, kRed, StockBrush(StockBrushKind::Null));
        DrawRectangle(canvas.dc(), 5, 5, 15, 12);
    }
    EXPECT_EQ(canvas.Count(kWhite, Rect{6, 6, 14, 11}), 8 * 5);
}

TEST(DrawShapes, WideFramesCentreOnTheEdge) {
    // Width w: w / 2 outside at the left and top, (w - 1) / 2 at the right and
    // bottom; a caller that insets by those amounts stays inside its rectangle.
    for (int w : {2, 3, 4, 5}) {
        Canvas canvas(120, 70);
        Tools t(canvas.dc(), kPenSolid, w, kRed, NewSolidBrush(kBlue));
        // For w = 4 this draws from 12 to 109 across. The frame reaches 2 further left and 1
        // further right, which gives exactly 10 to 110.
        DrawRectangle(canvas.dc(), 10 + w / 2, 10 + w / 2, 110 - (w - 1) / 2, 60 - (w - 1) / 2);
        SCOPED_TRACE(w);
        EXPECT_EQ(canvas.InkBox(kWhite), (Rect{10, 10, 110, 60}));
        // The strip is one column wider than the frame, so a frame that is too thick would be
        // counted as well.
        EXPECT_EQ(canvas.Count(kRed, Rect{10, 30, 10 + w + 1, 31}), w); // frame w wide, then fill
        EXPECT_EQ(canvas.Count(kBlue), (100 - 2 * w) * (50 - 2 * w));
    }
    // An inside-frame pen keeps the frame inside the rectangle.
    Canvas canvas(50, 50);
    Tools t(canvas.dc(), kPenInsideFrame, 5, kRed, StockBrush(StockBrushKind::Null));
    DrawRectangle(canvas.dc(), 10, 10, 40, 40);
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{10, 10, 40, 40}));
    // The full 30 by 30 square less the 20 by 20 inside a frame 5 wide.
    EXPECT_EQ(canvas.Count(kRed), 30 * 30 - 20 * 20);
}

TEST(DrawShapes, EllipsesFillTheirRectangle) {
    // A pen 3 wide on a rectangle inset by 1 reaches the outer rectangle exactly.
    Canvas canvas(120, 70);
    {
        Tools t(canvas.dc(), kPenSolid, 3, kRed, NewSolidBrush(kBlue));
        // A pen 3 wide reaches 1 pixel outside on each side, so (11, 11)-(109, 59) grows to (10,
        // 10)-(110, 60).
        DrawEllipse(canvas.dc(), 11, 11, 109, 59);
    }
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{10, 10, 110, 60}));
    EXPECT_EQ(canvas.At(60, 35), kBlue);       // centre
    EXPECT_EQ(canvas.At(11, 11), kWhite);      // corners stay
    EXPECT_EQ(canvas.At(108, 58), kWhite);
    EXPECT_EQ(canvas.At(10, 35), kRed);        // leftmost
    EXPECT_EQ(canvas.At(109, 35), kRed);       // rightmost
    EXPECT_EQ(canvas.At(60, 10), kRed);        // top
    EXPECT_EQ(canvas.At(60, 59), kRed);        // bottom
    EXPECT_EQ(canvas.Count(kRed, Rect{10, 35, 20, 36}), 3); // the ring is 3 wide at the sides
    // Area close to pi a b.
    int inside = canvas.Count(kRed) + canvas.Count(kBlue);
    // The half axes are 50 and 25, for an area of about 3927. The tolerance of 60 allows for the
    // stepped edge.
    EXPECT_NEAR(inside, 3.14159 * 50 * 25, 60);

    // Null brush: the inside stays; null pen: the fill covers the whole ellipse.
    canvas.Clear(kWhite);
    {
        Tools t(canvas.dc(), kPenSolid, 1, kRed, StockBrush(StockBrushKind::Null));
        DrawEllipse(canvas.dc(), 10, 10, 110, 60);
    }
    EXPECT_EQ(canvas.At(60, 35), kWhite);
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{10, 10, 110, 60}));
    canvas.Clear(kWhite);
    {
        Tools t(canvas.dc(), kPenNull, 1, kRed, NewSolidBrush(kGreen));
        DrawEllipse(canvas.dc(), 10, 10, 110, 60);
    }
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{10, 10, 110, 60}));
    EXPECT_EQ(canvas.Count(kRed), 0);
}

TEST(DrawShapes, PolygonsFillByAlternation) {
    Canvas canvas(60, 60);
    {
        Tools t(canvas.dc(), kPenNull, 1, kRed, NewSolidBrush(kBlue));
        const Point square[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
        DrawPolygon(canvas.dc(), square, 4);
    }
    // The fill is 20 by 20: pixels on the right and bottom edges at 30 are left out.
    EXPECT_EQ(canvas.Count(kBlue), 400);
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{10, 10, 30, 30}));

    // A five-pointed star drawn in one stroke: its centre crosses two edges each
    // way and stays empty.
    canvas.Clear(kWhite);
    {
        Tools t(canvas.dc(), kPenSolid, 1, kRed, NewSolidBrush(kBlue));
        const Point star[] = {{30, 2}, {47, 55}, {2, 22}, {58, 22}, {13, 55}};
        DrawPolygon(canvas.dc(), star, 5);
    }
    EXPECT_EQ(canvas.At(30, 33), kWhite);
    EXPECT_EQ(canvas.At(30, 12), kBlue); // a point of the star
    // The outline does cover the outermost corner points, so the box ends one past x = 58 and y =
    // 55, unlike the fill without a pen above.
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{2, 2, 59, 56}));
    EXPECT_GT(canvas.Count(kRed), 100);
}

// Each mode combines the pen with the pixel already there, bit by bit. For xor, red 0xF0 on 0xFF
// gives 0x0F and green 0x0F on 0xFF gives 0xF0.
TEST(DrawShapes, MixModesWorkOnStoredValues) {
    struct Case {
        int mix;
        Colour pen, dest, expected;
    } cases[] = {
        {kMixCopyPen, kRed, kBlue, kRed},
        {kMixXorPen, RgbColour(0xF0, 0x0F, 0xFF), RgbColour(0xFF, 0xFF, 0), RgbColour(0x0F, 0xF0, 0xFF)},
        {kMixNot, kRed, RgbColour(1, 2, 3), RgbColour(254, 253, 252)},
        {kMixMaskPen, RgbColour(0xF0, 0xF0, 0xF0), RgbColour(0x3C, 0x3C, 0x3C), RgbColour(0x30, 0x30, 0x30)},
        {kMixMergePen, RgbColour(0xF0, 0, 0), RgbColour(0x0F, 0, 1), RgbColour(0xFF, 0, 1)},
        {kMixNop, kRed, kBlue, kBlue},
        {kMixBlack, kRed, kBlue, 0},
        {kMixWhite, kRed, kBlue, kWhite},
        {kMixNotCopyPen, RgbColour(0, 0xFF, 0x0F), 0, RgbColour(0xFF, 0, 0xF0)},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 4, c.dest);
        // Clearing leaves the fourth byte zero, so the first pixel of the line gets a marker that
        // would show a write to it.
        canvas.Raw(0, 1) |= 0x77000000;
        Tools t(canvas.dc(), kPenSolid, 1, c.pen, StockBrush(StockBrushKind::Null));
        // The call returns the previous mode, which also shows that a new DC starts with
        // kMixCopyPen.
        EXPECT_EQ(SetMixMode(canvas.dc(), c.mix), kMixCopyPen);
        MoveTo(canvas.dc(), 0, 1);
        LineTo(canvas.dc(), 4, 1);
        EXPECT_EQ(canvas.At(0, 1), c.expected) << "mix " << c.mix;
        EXPECT_EQ(canvas.Raw(0, 1) >> 24, 0x77u); // the fourth byte is left alone
        // The line covers columns 0 to 3, so column 5 still has the background.
        EXPECT_EQ(canvas.At(5, 1), c.dest);
    }
    Canvas canvas(2, 2);
    // A mode out of range is refused with 0 and leaves the current one in force, as both 0 and 17
    // show.
    EXPECT_EQ(SetMixMode(canvas.dc(), 0), 0);
    EXPECT_EQ(SetMixMode(canvas.dc(), 17), 0);
    EXPECT_EQ(GetMixMode(canvas.dc()), kMixCopyPen);
}

TEST(DrawShapes, XorOnIndexedTargetsFlipsIndexes) {
    // Entries are in blue, green, red order, so index 1 is red, 2 is green and 3 is blue.
    RgbQuad table[4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    uint8_t pixels[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    DrawTarget t;
    // The DC draws straight into this array, which the test reads back. The array and the table
    // must outlive the DC.
    t.pixels = pixels;
    t.width = 4;
    t.height = 2;
    t.pitch = 4;
    t.depth = 8;
    t.colours = table;
    t.colourCount = 4;
    DC* dc = NewTargetDC(t);
    ASSERT_NE(dc, nullptr);
    // The pen colour names table entry 3 instead of a mixture of red, green and blue, so 3 is the
    // value combined with the pixels.
    Pen* pen = NewPen(kPenSolid, 1, PaletteEntryColour(3));
    Pen* old = Select(dc, pen);
    SetMixMode(dc, kMixXorPen);
    MoveTo(dc, 0, 0);
    LineTo(dc, 4, 0);
    // 1 ^ 3 is 2, which the table shows as green. Combining the colours red and blue instead would
    // give a magenta that the table does not have.
    EXPECT_EQ(pixels[0], 1 ^ 3);
    EXPECT_EQ(PixelColour(dc, 0, 0), RgbColour(0, 255, 0));
    Select(dc, old);
    DeletePen(pen);
    DeleteDeviceContext(dc);
}

// The dash lengths are left open. The test asks that some pixels are drawn and some are not, and
// that the gaps behave as the background mode says.
TEST(DrawShapes, StyledPensLeaveGapsThatOpaqueModeFills) {
    for (int style : {kPenDash, kPenDot, kPenDashDot, kPenDashDotDot}) {
        Canvas canvas(100, 3, kBlue);
        Tools t(canvas.dc(), style, 1, kRed, StockBrush(StockBrushKind::Null));
        SetBackColour(canvas.dc(), kGreen);
        SetBackMode(canvas.dc(), kBackTransparent);
        MoveTo(canvas.dc(), 0, 1);
        LineTo(canvas.dc(), 96, 1);
        int on = canvas.Count(kRed);
        SCOPED_TRACE(style);
        EXPECT_GT(on, 0);
        EXPECT_LT(on, 96);
        // In transparent mode the gaps keep the canvas colour, so drawn and undrawn pixels add up
        // to the 96 of the line.
        EXPECT_EQ(canvas.Count(kBlue, Rect{0, 1, 96, 2}), 96 - on);
        SetBackMode(canvas.dc(), kBackOpaque);
        canvas.Clear(kBlue);
        MoveTo(canvas.dc(), 0, 1);
        LineTo(canvas.dc(), 96, 1);
        // The pen must draw as many pixels as before, so opaque mode changes the gaps and not the
        // dashes.
        EXPECT_EQ(canvas.Count(kRed), on);
        EXPECT_EQ(canvas.Count(kGreen), 96 - on);
    }
}

TEST(DrawShapes, BrushFillsLeaveRightAndBottomOut) {
    Canvas canvas(10, 10);
    Brush* red = NewSolidBrush(kRed);
    SetMixMode(canvas.dc(), kMixXorPen); // not used by brush fills
    ASSERT_TRUE(FillRectWith(canvas.dc(), Rect{2, 3, 6, 8}, red));
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{2, 3, 6, 8}));
    // The rectangle is 4 wide and 5 high.
    EXPECT_EQ(canvas.Count(kRed), 20);
    // Right lies before left here. Such a rectangle counts as empty and is not swapped into order,
    // and the call still succeeds.
    EXPECT_TRUE(FillRectWith(canvas.dc(), Rect{6, 6, 2, 2}, red)); // empty
    EXPECT_EQ(canvas.Count(kRed), 20);
    EXPECT_TRUE(FillRectWith(canvas.dc(), Rect{0, 0, 10, 10}, StockBrush(StockBrushKind::Null)));
    EXPECT_EQ(canvas.Count(kRed), 20);
    // A null pointer is an error, whereas the stock null brush in the call before is a valid brush
    // that paints nothing.
    EXPECT_FALSE(FillRectWith(canvas.dc(), Rect{0, 0, 10, 10}, nullptr));
    DeleteBrush(red);
}

TEST(DrawShapes, FocusRectanglesDotTheFrameAndUndoThemselves) {
    Canvas canvas(20, 20, RgbColour(10, 20, 30));
    Rect r{3, 4, 13, 10};
    ASSERT_TRUE(DrawFocusRect(canvas.dc(), r));
    // The box equals the rectangle although some frame pixels are skipped, so each side must have
    // at least one dot on it.
    EXPECT_EQ(canvas.InkBox(RgbColour(10, 20, 30)), r);
    EXPECT_EQ(canvas.Count(RgbColour(10, 20, 30), Rect{4, 5, 12, 9}), 8 * 4); // inside untouched
    int changed = 20 * 20 - canvas.Count(RgbColour(10, 20, 30));
    // The frame of a 10 by 6 rectangle has 2 * 10 + 2 * 4 = 28 pixels, and every other one is
    // changed, which makes 14.
    EXPECT_EQ(changed, (2 * 10 + 2 * 4) / 2);
    // A dot inverts the pixel beneath it, 10 becoming 245, and its neighbour at (3, 4) is skipped.
    EXPECT_EQ(canvas.At(4, 4), RgbColour(245, 235, 225));
    EXPECT_EQ(canvas.At(3, 4), RgbColour(10, 20, 30));
    // Inverting the same dots again restores the canvas, so the second call must pick exactly the
    // same pixels.
    DrawFocusRect(canvas.dc(), r);
    EXPECT_EQ(canvas.Count(RgbColour(10, 20, 30)), 400);
}

TEST(DrawShapes, NothingEscapesTheClipOrTheTarget) {
    Canvas canvas(30, 30);
    SetViewportOrigin(canvas.dc(), -5, -5);
    IntersectClip(canvas.dc(), 10, 10, 25, 25); // device 5..20
    Tools t(canvas.dc(), kPenSolid, 6, kRed, NewSolidBrush(kBlue));
    DrawEllipse(canvas.dc(), -100, -100, 200, 200);
    DrawRectangle(canvas.dc(), 0, 0, 40, 40);
    const Point tri[] = {{-50, -50}, {80, 10}, {10, 80}};
    DrawPolygon(canvas.dc(), tri, 3);
    MoveTo(canvas.dc(), -1000000000, 12);
    LineTo(canvas.dc(), 1000000000, 12); // long lines cost only what they show
    // Logical (0, 0) is device (-5, -5), outside the canvas: the write must have no effect, and
    // reading there gives kNoColour.
    SetPixelColour(canvas.dc(), 0, 0, kGreen);
    EXPECT_EQ(PixelColour(canvas.dc(), 0, 0), kNoColour);
    Rect box = canvas.InkBox(kWhite);
    // An untouched canvas would give a box starting at 0, so this also requires that something was
    // drawn.
    EXPECT_GE(box.left, 5);
    EXPECT_GE(box.top, 5);
    EXPECT_LE(box.right, 20);
    EXPECT_LE(box.bottom, 20);
    EXPECT_TRUE(canvas.GuardIntact());
}

// Whether two canvases hold the same pixels.
bool SamePixels(const Canvas& a, const Canvas& b) {
    // Uses the size of a for both, so b must be at least as large. At drops the fourth byte, which
    // therefore does not count.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.At(x, y) != b.At(x, y)) return false;
    return true;
}

// A shape toward a far point shows, inside the target, what the same shape
// toward a near point on the same lines shows: far points are not moved
// before the shape is walked.
TEST(DrawShapes, ShapesTowardFarPointsKeepTheirGeometry) {
    // Far coordinates are about a thousand million pixels away. A line from -kFar to kFar spans
    // 2^31, one more than a signed 32-bit integer can hold.
    constexpr int32_t kFar = 1 << 30, kHalf = 1 << 29;
    struct LineCase {
        Point from, far, near;
    } lines[] = {
        {{0, 0}, {kFar, kHalf}, {64, 32}},                    // slope 1/2 down to the right
        {{39, 29}, {39 - kFar, 29 - kHalf}, {39 - 64, 29 - 32}}, // the same up to the left
        {{5, 0}, {5 + kHalf, kFar}, {5 + 32, 64}},            // steep
        {{-kFar, 10 - kHalf}, {kFar, 10 + kHalf}, {64, 42}},  // both ends far: through (0, 10)
    };
    for (int width : {1, 3, 4}) {
        for (const LineCase& c : lines) {
            SCOPED_TRACE(testing::Message() << "width " << width << " to " << c.far.x << "," << c.far.y);
            Canvas far(40, 30), near(40, 30);
            // When both ends are far, the near line needs its own start: going back 64 from (0,
            // 10) with slope 1/2 gives (-64, -22).
            Point nearFrom = c.from.x == -kFar ? Point{-64, -22} : c.from;
            for (auto [canvas, from, to] : {std::tuple{&far, c.from, c.far}, std::tuple{&near, nearFrom, c.near}}) {
                Tools t(canvas->dc(), kPenSolid, width, kRed, StockBrush(StockBrushKind::Null));
                MoveTo(canvas->dc(), from.x, from.y);
                ASSERT_TRUE(LineTo(canvas->dc(), to.x, to.y));
            }
            // Two blank canvases would also be equal, so the near one must show some of the line.
            EXPECT_GT(near.Count(kRed), 0);
            EXPECT_TRUE(SamePixels(far, near));
        }
    }

    // A triangle's edges and fill, with thin and wide pens.
    for (int width : {1, 3}) {
        SCOPED_TRACE(width);
        Canvas far(40, 30), near(40, 30);
        // The far bottom edge is out of sight, and the near one at y = 32 is below the 30 rows
        // even with a pen 3 wide. What shows is the left edge, the slope and the fill.
        const Point farTriangle[] = {{0, 0}, {kFar, kHalf}, {0, kHalf}};
        const Point nearTriangle[] = {{0, 0}, {64, 32}, {0, 32}};
        for (auto [canvas, points] : {std::pair{&far, farTriangle}, std::pair{&near, nearTriangle}}) {
            Tools t(canvas->dc(), kPenSolid, width, kRed, NewSolidBrush(kBlue));
            ASSERT_TRUE(DrawPolygon(canvas->dc(), points, 3));
        }
        EXPECT_GT(near.Count(kBlue), 0);
        EXPECT_TRUE(SamePixels(far, near));
    }

    // An ellipse whose right end lies inside and whose left end lies far
    // away: each row ends where the ellipse's own equation puts it.
    Canvas canvas(40, 40);
    {
        Tools t(canvas.dc(), kPenNull, 1, kRed, NewSolidBrush(kBlue));
        const int32_t ry = 1 << 16;
        // The half width is 2^29 and the half height 2^16, centred at x = 20 - 2^29 and y = 20, so
        // just the right tip reaches into the canvas.
        ASSERT_TRUE(DrawEllipse(canvas.dc(), 20 - kFar, 20 - ry, 20, 20 + ry));
    }
    for (int y = 0; y < 40; ++y) {
        // Distance of the row's middle from the centre, as a fraction of the half height.
        const long double d = (y + 0.5L - 20) / (1 << 16);
        const long double right = 20.0L - kHalf + kHalf * std::sqrt(1 - d * d);
        // Counts the pixels from column 0 whose centres lie within the edge. The edge recedes by
        // about (y - 19.5)^2 / 16: in row 10 that is 5.64, so it lies at 14.36 and 14 pixels are
        // filled. Rows where it is left of the canvas are clamped to 0.
        const int expected = std::clamp(static_cast<int>(std::floor(right - 0.5L)) + 1, 0, 40);
        EXPECT_EQ(canvas.Count(kBlue, Rect{0, y, 40, y + 1}), expected) << "row " << y;
    }
    EXPECT_TRUE(canvas.GuardIntact());
}

TEST(DrawShapes, DeletedToolsLiveWhileSelected) {
    Canvas canvas(10, 10);
    Pen* pen = NewPen(kPenSolid, 1, kRed);
    Brush* brush = NewSolidBrush(kBlue);
    Pen* oldPen = Select(canvas.dc(), pen);
    Brush* oldBrush = Select(canvas.dc(), brush);
    // Deleting succeeds while the tool is selected, but the tool itself stays usable until another
    // one takes its place in the DC.
    EXPECT_TRUE(DeletePen(pen));
    EXPECT_TRUE(DeleteBrush(brush));
    DrawRectangle(canvas.dc(), 1, 1, 8, 8); // still usable
    EXPECT_EQ(canvas.At(1, 1), kRed);
    EXPECT_EQ(canvas.At(4, 4), kBlue);
    // Stock tools are shared, and asking to delete one is refused.
    EXPECT_FALSE(DeletePen(StockPen(StockPenKind::Black)));
    EXPECT_FALSE(DeleteBrush(StockBrush(StockBrushKind::White)));
    Select(canvas.dc(), oldPen); // freed here (the sanitizer build checks)
    Select(canvas.dc(), oldBrush);
}

} // namespace

namespace {

using namespace plat;
using drawtest::Canvas;

TEST(DrawShapes, WindingFillsWhatAlternationLeavesOut) {
    // The star's centre is wound twice: empty by alternation, filled by winding.
    const Point star[] = {{30, 2}, {47, 55}, {2, 22}, {58, 22}, {13, 55}};
    // Both modes draw the same star on a new canvas, so a difference at the centre can come from
    // the mode alone.
    for (int mode : {kFillAlternate, kFillWinding}) {
        Canvas canvas(60, 60);
        Brush* brush = NewSolidBrush(RgbColour(0, 0, 255));
        Brush* oldBrush = Select(canvas.dc(), brush);
        Pen* oldPen = Select(canvas.dc(), StockPen(StockPenKind::Null));
        // Returns the previous mode, which on a new DC is alternation.
        EXPECT_EQ(SetPolygonFillMode(canvas.dc(), mode), kFillAlternate);
        DrawPolygon(canvas.dc(), star, 5);
        EXPECT_EQ(GetPolygonFillMode(canvas.dc()), mode);
        EXPECT_EQ(canvas.At(30, 33), mode == kFillWinding ? RgbColour(0, 0, 255) : 0xFFFFFFu) << mode;
        EXPECT_EQ(canvas.At(30, 12), RgbColour(0, 0, 255));
        EXPECT_EQ(canvas.At(1, 1), 0xFFFFFFu);
        Select(canvas.dc(), oldPen);
        Select(canvas.dc(), oldBrush);
        DeleteBrush(brush);
    }
    Canvas canvas(4, 4);
    // An unknown mode returns 0 and leaves the current one as it was.
    EXPECT_EQ(SetPolygonFillMode(canvas.dc(), 3), 0);
    EXPECT_EQ(GetPolygonFillMode(canvas.dc()), kFillAlternate);
}

TEST(DrawShapes, HatchBrushesDrawRisingDiagonalsEightPixelsApart) {
    // A hatch style that is not supported gives null instead of a brush.
    EXPECT_EQ(NewHatchBrush(2, 0), nullptr);
    const Colour red = RgbColour(255, 0, 0), yellow = RgbColour(255, 255, 0);
    for (int mode : {kBackTransparent, kBackOpaque}) {
        Canvas canvas(24, 20);
        SetBackColour(canvas.dc(), yellow);
        SetBackMode(canvas.dc(), mode);
        // The shift moves the rectangle to device columns 3 to 18 but must not move the lines.
        // Lines laid from the logical origin would be one column off.
        SetViewportOrigin(canvas.dc(), 1, 0); // lines are laid from the device origin
        Brush* hatch = NewHatchBrush(kHatchBackDiagonal, red);
        ASSERT_NE(hatch, nullptr);
        FillRectWith(canvas.dc(), Rect{2, 3, 18, 15}, hatch);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const bool inside = x >= 3 && x < 19 && y >= 3 && y < 15;
                // A line passes where x + y leaves 7 when divided by 8: device (3, 4) is red,
                // while (4, 4) shows yellow in opaque mode and keeps white in transparent mode.
                const Colour expected = !inside ? 0xFFFFFF : ((x + y) % 8 == 7) ? red
                                                          : mode == kBackOpaque ? yellow : 0xFFFFFF;
                ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y << " mode " << mode;
            }
        // Rectangles with the null pen take the same lines.
        canvas.Clear(0xFFFFFF);
        Brush* old = Select(canvas.dc(), hatch);
        Pen* oldPen = Select(canvas.dc(), StockPen(StockPenKind::Null));
        DrawRectangle(canvas.dc(), 0, 0, 8, 8);
        // Each of the 8 rows spans 8 neighbouring columns, so it meets exactly one line pixel.
        EXPECT_EQ(canvas.Count(red, Rect{1, 0, 9, 8}), 8);
        EXPECT_EQ(canvas.At(7, 0), red); // device (7, 0)
        Select(canvas.dc(), oldPen);
        Select(canvas.dc(), old);
        DeleteBrush(hatch);
    }
}

TEST(DrawPalettes, NearestIndexByLeastSquaredDistance) {
    // Entries 2 and 3 are the same colour, which tests that a tie goes to the lower index.
    const PaletteEntry entries[] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {200, 10, 10, 0}, {200, 10, 10, 0}};
    PaletteHandle palette = CreatePalette(entries, 4);
    ASSERT_NE(palette, nullptr);
    struct Case {
        Colour colour;
        int index;
    } cases[] = {
        {RgbColour(20, 20, 20), 0}, {RgbColour(250, 240, 250), 1}, {RgbColour(255, 0, 0), 2}, // the first of equals
        {0x02FFFFFF, 1},                                                                         // top byte ignored
    };
    // For pure red, entry 2 is at 55^2 + 10^2 + 10^2 = 3225, against 65025 for black and 130050
    // for white.
    for (const Case& c : cases) EXPECT_EQ(GetNearestPaletteIndex(palette, c.colour), c.index) << std::hex << c.colour;
    DeletePalette(palette);
    // A deleted palette gives -1, the same answer as a null handle.
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0), -1);
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0), -1);
}

} // namespace

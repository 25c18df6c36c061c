#include <gtest/gtest.h>

#include "quillcore/core/drawing/dc_helpers.h"
#include "tests/platform/draw/draw_canvas.h"
#include "tests/support/exports_check.h"

namespace {

using drawtest::Canvas;
using plat::Rect;

const uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

TEST(DCHelpers, FramedShapesStayInsideTheirRectangle) {
    // The inset keeps the outline of any width inside (x1, y1)-(x2, y2).
    for (int32_t width : {0, 1, 2, 3, 4, 7}) {
        for (bool ellipse : {false, true}) {
            Canvas canvas(120, 70);
            SCOPED_TRACE(testing::Message() << (ellipse ? "ellipse" : "rectangle") << " width " << width);
            int32_t answer = ellipse ? GdiEllipse(canvas.dc(), 10, 10, 110, 60, kBlue, width, kRed, 1)
                                     : GdiRectangle(canvas.dc(), 10, 10, 110, 60, kBlue, width, kRed, 1);
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(canvas.InkBox(kWhite), (Rect{10, 10, 110, 60}));
            EXPECT_EQ(canvas.At(60, 35), kBlue);
            // The outline is `width` pixels wide at the middle of the left side.
            EXPECT_EQ(canvas.Count(kRed, Rect{10, 35, 30, 36}), width);
        }
    }
}

// Corners at the ends of the 32-bit range take their inset without
// overflowing; shapes out there leave the target untouched.
TEST(DCHelpers, FramedShapesAtTheEndsOfTheRange) {
    Canvas canvas(40, 40);
    EXPECT_EQ(GdiRectangle(canvas.dc(), INT32_MAX - 2, INT32_MAX - 2, INT32_MAX, INT32_MAX, kBlue, 8, kRed, 1), 1);
    EXPECT_EQ(GdiEllipse(canvas.dc(), INT32_MAX - 2, INT32_MAX - 2, INT32_MAX, INT32_MAX, kBlue, 8, kRed, 1), 1);
    EXPECT_EQ(GdiRectangle(canvas.dc(), INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1, kBlue, 9, kRed, 1), 1);
    EXPECT_EQ(GdiEllipse(canvas.dc(), INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1, kBlue, 9, kRed, 1), 1);
    EXPECT_EQ(canvas.InkBox(kWhite), Rect{});
    // A frame from far outside to inside: its outline ends where it should.
    EXPECT_EQ(GdiRectangle(canvas.dc(), INT32_MIN, INT32_MIN, 20, 20, kBlue, 4, kRed, 1), 1);
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{0, 0, 20, 20}));
    EXPECT_EQ(canvas.At(15, 15), kBlue);
    EXPECT_EQ(canvas.At(16, 15), kRed);
    EXPECT_EQ(canvas.At(19, 19), kRed);
    EXPECT_TRUE(canvas.GuardIntact());
}

TEST(DCHelpers, AnEllipseThreeWideOnAHundredByFiftyMeetsItsEdges) {
    Canvas canvas(100, 50);
    GdiEllipse(canvas.dc(), 0, 0, 100, 50, kBlue, 3, kRed, 0);
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(canvas.At(0, 25), kRed);
    EXPECT_EQ(canvas.At(99, 25), kRed);
    EXPECT_EQ(canvas.At(50, 25), kWhite); // no fill flag: the inside stays
    EXPECT_EQ(canvas.At(0, 0), kWhite);
    canvas.Clear(kWhite);
    EXPECT_EQ(GdiEllipse(canvas.dc(), 0, 0, 100, 50, kBlue, 0, kRed, 0), 1); // no outline, no fill
    EXPECT_EQ(canvas.InkBox(kWhite), Rect{});
    EXPECT_EQ(GdiEllipse(nullptr, 0, 0, 100, 50, kBlue, 3, kRed, 1), 0);
}

TEST(DCHelpers, PolygonsAreNotInset) {
    Canvas canvas(40, 40);
    const plat::Point square[] = {{5, 5}, {30, 5}, {30, 30}, {5, 30}};
    EXPECT_EQ(GdiPolygon(canvas.dc(), square, 4, kBlue, 3, kRed, 1), 1);
    // The outline is centred on the edges: one pixel beyond them on each side.
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{4, 4, 32, 32}));
    EXPECT_EQ(canvas.At(17, 17), kBlue);
    canvas.Clear(kWhite);
    GdiPolygon(canvas.dc(), square, 4, kBlue, 0, kRed, 1);
    EXPECT_EQ(canvas.Count(kBlue), 25 * 25);
    EXPECT_EQ(canvas.Count(kRed), 0);
    EXPECT_EQ(GdiPolygon(canvas.dc(), square, 1, kBlue, 1, kRed, 1), 0);
}

TEST(DCHelpers, LinesFillsAndModesLeaveTheDCAsTheyFoundIt) {
    Canvas canvas(40, 40);
    plat::DC* dc = canvas.dc();
    plat::Pen* mine = plat::NewPen(plat::kPenSolid, 1, kGreen);
    plat::Pen* stock = plat::Select(dc, mine);
    plat::Brush* null = plat::StockBrush(plat::StockBrushKind::Null);
    plat::Brush* white = plat::Select(dc, null);

    EXPECT_EQ(GdiLine(dc, 2, 2, 12, 2, 1, kRed), 1);
    EXPECT_EQ(canvas.Count(kRed), 10);
    EXPECT_EQ(GdiLine(dc, 2, 10, 12, 10, 3, kRed), 1);
    EXPECT_EQ(canvas.Count(kRed, Rect{4, 8, 10, 13}), 6 * 3);
    Rect r{20, 20, 30, 25};
    EXPECT_EQ(GdiFillRectColor(dc, &r, kBlue), 1);
    EXPECT_EQ(canvas.Count(kBlue), 50);
    EXPECT_EQ(canvas.At(30, 25), kWhite);
    GdiRectangle(dc, 0, 30, 10, 40, kBlue, 2, kRed, 1);
    EXPECT_EQ(GdiSetBkMode(dc, plat::kBackTransparent), plat::kBackOpaque);
    EXPECT_EQ(GdiSetBkMode(dc, 9), 0);

    // The selected pen and brush are the caller's again.
    EXPECT_EQ(plat::Select(dc, stock), mine);
    EXPECT_EQ(plat::Select(dc, white), null);
    plat::DeletePen(mine);
    EXPECT_EQ(GdiLine(nullptr, 0, 0, 1, 1, 1, 0), 0);
    EXPECT_EQ(GdiFillRectColor(dc, nullptr, 0), 0);
}

int pumped = 0;
void CountPump() { ++pumped; }

TEST(DCHelpers, CopyFitKeepsProportions) {
    Canvas source(40, 20, kRed);
    source.Raw(0, 0) = Canvas::ToRaw(kGreen);
    struct Case {
        int32_t destWidth, destHeight, fit;
        Rect drawn;
    } cases[] = {
        {100, 100, 1, {0, 0, 100, 50}}, // wide source: the width decides
        {60, 20, 1, {0, 0, 40, 20}},    // the height decides
        {100, 100, 0, {0, 0, 100, 100}},
        {20, 10, 1, {0, 0, 20, 10}}, // smaller
    };
    for (const Case& c : cases) {
        Canvas dest(120, 120, kWhite);
        EXPECT_EQ(GdiCopyDCFit(source.dc(), dest.dc(), 0, 0, 0, 0, 40, 20, c.destWidth, c.destHeight, 0, c.fit), 20);
        EXPECT_EQ(dest.InkBox(kWhite), c.drawn) << c.destWidth << "x" << c.destHeight;
        if (c.drawn.right >= 40) {
            EXPECT_EQ(dest.At(0, 0), kGreen); // not sampled when reduced
        }
    }
    // The source position shifts what is taken.
    Canvas dest(120, 120, kWhite);
    SetDCMessagePump(&CountPump);
    EXPECT_GT(GdiCopyDCFit(source.dc(), dest.dc(), 1, 0, 0, 0, 40, 20, 40, 20, 1, 0), 0);
    EXPECT_EQ(pumped, 1);
    SetDCMessagePump(nullptr);
    EXPECT_EQ(dest.At(0, 0), kRed);
    EXPECT_EQ(dest.InkBox(kWhite), (Rect{0, 0, 39, 20}));
    // Nothing to copy.
    EXPECT_EQ(GdiCopyDCFit(source.dc(), dest.dc(), 0, 0, 0, 0, 0, 20, 100, 100, 0, 1), 0);
    EXPECT_EQ(GdiCopyDCFit(source.dc(), dest.dc(), 0, 0, 0, 0, 40, 0, 100, 100, 0, 1), 0);
    EXPECT_EQ(GdiCopyDCFit(nullptr, dest.dc(), 0, 0, 0, 0, 40, 20, 100, 100, 0, 1), 0);
}

TEST(DCHelpers, CopyFitThroughAnIndexedDeviceSelectsAPaletteForTheCopy) {
    // An 8-bit target as the source device: the copy goes through 8-bit bits
    // and a palette made from their table.
    plat::RgbQuad table[3] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};
    std::vector<uint8_t> pixels(8 * 4, 1);
    pixels[0] = 2;
    plat::DrawTarget t;
    t.pixels = pixels.data();
    t.width = 8;
    t.height = 4;
    t.pitch = 8;
    t.depth = 8;
    t.colours = table;
    t.colourCount = 3;
    plat::DC* source = plat::NewTargetDC(t);
    Canvas dest(16, 8, kWhite);
    EXPECT_EQ(GdiCopyDCFit(source, dest.dc(), 0, 0, 0, 0, 8, 4, 16, 8, 0, 0), 4);
    EXPECT_EQ(dest.At(0, 0), kBlue);
    EXPECT_EQ(dest.At(15, 7), kRed);
    EXPECT_EQ(plat::SelectedPalette(dest.dc()), nullptr); // put back
    plat::DeleteDeviceContext(source);
}

TEST(DCHelpers, TheFittedCopyIsExported) { quilltest::ExpectExports({{351, "GdiCopyDCFit"}}); }

} // namespace

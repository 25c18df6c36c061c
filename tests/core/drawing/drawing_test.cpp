#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/draw/icons.h"
#include "quillcore/core/quillcore.h"
#include "tests/core/drawing/draw_test_support.h"
#include "tests/support/exports_check.h"
#include "tests/support/library_fixture.h"

namespace {

using drawtest::At;
using drawtest::Make;
using drawtest::Rgb;
using Pixels = std::set<std::pair<int32_t, int32_t>>;

// The positions of the implementation that do not hold the background.
Pixels Drawn(const cSurfaceHandle& handle, uint32_t background = 0) {
    Pixels out;
    for (int32_t y = 0; y < handle.implementation->height; ++y)
        for (int32_t x = 0; x < handle.implementation->width; ++x)
            if (At(handle, x, y) != background) out.insert({x, y});
    return out;
}

// Positions whose colour is exactly the one given.
Pixels Coloured(const cSurfaceHandle& handle, uint32_t colour) {
    Pixels out;
    for (int32_t y = 0; y < handle.implementation->height; ++y)
        for (int32_t x = 0; x < handle.implementation->width; ++x)
            if (At(handle, x, y) == colour) out.insert({x, y});
    return out;
}

class Drawing : public quilltest::LibraryFixture {};

const uint32_t kRed = Rgb(255, 0, 0), kGreen = Rgb(0, 255, 0), kBlue = Rgb(0, 0, 255), kWhite = Rgb(255, 255, 255);

TEST_F(Drawing, ThinLinesAreClippedAndWalked) {
    struct Case {
        const char* name;
        int32_t x1, y1, x2, y2;
        Pixels expected;
    };
    const Case cases[] = {
        {"one point", 5, 5, 5, 5, {{5, 5}}},
        {"shallow", 1, 1, 6, 3, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {"shallow backwards", 6, 3, 1, 1, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {"steep", 2, 1, 3, 6, {{2, 1}, {2, 2}, {2, 3}, {3, 4}, {3, 5}, {3, 6}}},
        {"vertical", 4, 8, 4, 6, {{4, 6}, {4, 7}, {4, 8}}},
        {"clipped at both ends", -5, 2, 20, 2,
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}}},
        {"far ends", -2000000000, 9, 2000000000, 9,
         {{0, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}, {6, 9}, {7, 9}, {8, 9}, {9, 9}}},
        {"wholly outside", -5, -5, -1, -1, {}},
        {"far outside", -2000000000, -7, 2000000000, -7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cSurfaceHandle handle;
        Make(handle, 0, 32, 10, 10);
        EXPECT_EQ(handle.Line(c.x1, c.y1, c.x2, c.y2, 1, kRed), 1);
        EXPECT_EQ(Drawn(handle), c.expected);
        EXPECT_EQ(Coloured(handle, kRed), c.expected);
    }

    // Inside a clip (its right edge counted in while clipping, then dropped
    // by the pixel writes), through a handle's origin.
    cSurfaceHandle handle;
    Make(handle, 0, 32, 10, 10);
    handle.implementation->SetClipRect(2, 2, 5, 5);
    handle.SetOrigin(3, 2);
    EXPECT_EQ(handle.Line(0, 6, 20, 6, 1, kRed), 1);
    EXPECT_EQ(Drawn(handle), (Pixels{{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}));

    // Ends at the ends of the range, clipped to an inner rectangle: the
    // clip's products reach 65 bits.
    cSurfaceHandle diagonal;
    Make(diagonal, 0, 32, 10, 10);
    diagonal.implementation->SetClipRect(2, 2, 6, 6);
    EXPECT_EQ(diagonal.Line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, kRed), 1);
    EXPECT_EQ(Drawn(diagonal), (Pixels{{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}));
    EXPECT_EQ(diagonal.Line(INT32_MAX, 9 - INT32_MAX, 9 - INT32_MAX, INT32_MAX, 1, kGreen), 1);
    EXPECT_EQ(Coloured(diagonal, kGreen), (Pixels{{2, 7}, {3, 6}, {4, 5}, {5, 4}, {6, 3}, {7, 2}}));

    // 8 bits: the palette's nearest index, found once.
    cSurfaceHandle paletted;
    Make(paletted, 0, 8, 4, 4);
    const uint32_t index = static_cast<uint32_t>(paletted.GetNearestIndex(kRed));
    EXPECT_EQ(paletted.Line(0, 0, 3, 0, 1, kRed), 1);
    uint32_t value = 0;
    ASSERT_EQ(paletted.GetPixelRaw(3, 0, &value), 1);
    EXPECT_EQ(value, index);
}

TEST_F(Drawing, ThickLinesGoThroughTheDeviceContext) {
    cSurfaceHandle memory;
    Make(memory, 0, 32, 10, 10);
    EXPECT_EQ(memory.Line(0, 0, 5, 5, 3, kRed), 0);
    EXPECT_EQ(memory.GetError(), QERR_DEVICE_CONTEXT);

    cSurfaceHandle section;
    Make(section, 2, 32, 20, 20);
    section.implementation->SetClipRect(0, 0, 10, 20);
    EXPECT_EQ(section.Line(2, 10, 18, 10, 3, kRed), 1);
    const Pixels drawn = Drawn(section);
    EXPECT_TRUE(drawn.count({5, 10}));
    EXPECT_TRUE(drawn.count({5, 9}));
    EXPECT_TRUE(drawn.count({5, 11}));
    for (const auto& p : drawn) {
        EXPECT_LT(p.first, 10) << "outside the clip";
        EXPECT_GE(p.second, 8);
        EXPECT_LE(p.second, 12);
    }
    // The device context gets its clip back.
    SurfaceDC dc = section.GetDC();
    plat::Region* region = plat::NewRectRegion(0, 0, 0, 0);
    EXPECT_EQ(plat::CopyClip(dc, region), 0);
    plat::DeleteRegion(region);
    section.ReleaseDC(dc);
}

TEST_F(Drawing, RectanglesFillTheirInsideAndBorders) {
    cSurfaceHandle handle;
    Make(handle, 0, 32, 12, 12);
    EXPECT_EQ(handle.Rectangle(10, 10, 0, 0, kGreen, 2, kRed, 1), 1);
    Pixels inside, border;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) (x >= 2 && x < 8 && y >= 2 && y < 8 ? inside : border).insert({x, y});
    EXPECT_EQ(Coloured(handle, kGreen), inside);
    EXPECT_EQ(Coloured(handle, kRed), border);
    EXPECT_EQ(At(handle, 10, 0), 0u);

    cSurfaceHandle outline;
    Make(outline, 0, 32, 6, 6);
    EXPECT_EQ(outline.RectangleOutline(1, 1, 5, 5, 0, kRed), 0);
    EXPECT_TRUE(Drawn(outline).empty());
    EXPECT_EQ(outline.RectangleOutline(1, 1, 5, 5, 1, kRed), 1);
    EXPECT_EQ(Drawn(outline).size(), 12u);
    EXPECT_EQ(At(outline, 2, 2), 0u);
}

TEST_F(Drawing, EllipsesAndPolygonsThroughTheDeviceContext) {
    cSurfaceHandle memory;
    Make(memory, 0, 32, 10, 10);
    EXPECT_EQ(memory.Ellipse(0, 0, 10, 10, kGreen, 1, kRed, 1), 0);
    EXPECT_EQ(memory.GetError(), QERR_DEVICE_CONTEXT);
    SurfacePoint triangle[] = {{1, 1}, {18, 1}, {1, 18}};
    EXPECT_EQ(memory.Polygon(triangle, 3, kGreen, 1, kRed, 1), 0);

    cSurfaceHandle section;
    Make(section, 2, 32, 20, 20);
    EXPECT_EQ(section.EllipseOutline(0, 0, 20, 20, 0, kRed), 0);
    EXPECT_TRUE(Drawn(section).empty());
    section.implementation->SetClipRect(0, 0, 15, 20);
    EXPECT_EQ(section.Ellipse(20, 20, 2, 2, kGreen, 2, kRed, 1), 1); // corners in any order
    EXPECT_EQ(At(section, 11, 11), kGreen);
    EXPECT_EQ(At(section, 2, 11), kRed);
    EXPECT_EQ(At(section, 2, 2), 0u);
    for (const auto& p : Drawn(section)) EXPECT_LT(p.first, 15);

    cSurfaceHandle polygon;
    Make(polygon, 2, 32, 20, 20);
    EXPECT_EQ(polygon.Polygon(triangle, 3, kGreen, 1, kRed, 1), 1);
    EXPECT_EQ(At(polygon, 4, 4), kGreen);
    EXPECT_EQ(At(polygon, 15, 15), 0u);
    EXPECT_EQ(polygon.PolygonOutline(triangle, 3, 0, kRed), 0);
}

TEST_F(Drawing, ClipRegionOfADeviceContext) {
    cSurfaceHandle handle;
    Make(handle, 2, 32, 20, 20);
    handle.implementation->SetClipRect(3, 4, 5, 6);
    SurfaceDC dc = handle.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(handle.SelectClipIntoDC(dc), nullptr); // the context had no clip
    plat::Rect box;
    EXPECT_EQ(plat::GetClipBox(dc, &box), plat::kRegionSimple);
    EXPECT_EQ(box, (plat::Rect{3, 4, 8, 10}));
    // A second selection answers a copy of the first.
    plat::Region* previous = handle.SelectClipIntoDC(dc);
    ASSERT_NE(previous, nullptr);
    plat::RegionBox(previous, &box);
    EXPECT_EQ(box, (plat::Rect{3, 4, 8, 10}));
    handle.RestoreDCClip(dc, previous);
    EXPECT_EQ(plat::GetClipBox(dc, &box), plat::kRegionSimple);
    handle.RestoreDCClip(dc, nullptr);
    plat::GetClipBox(dc, &box);
    EXPECT_EQ(box, (plat::Rect{0, 0, 20, 20}));
    handle.ReleaseDC(dc);
    EXPECT_EQ(handle.SelectClipIntoDC(nullptr), nullptr);
}

TEST_F(Drawing, FillObjectsThroughTheHandle) {
    cSurfaceHandle handle;
    Make(handle, 0, 32, 8, 8);
    handle.SetOrigin(10, 20);
    CFillFlat fill(kBlue);
    EXPECT_EQ(handle.FillRectWith(12, 23, 3, 2, &fill), 1);
    EXPECT_EQ(Drawn(handle), (Pixels{{2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(handle.FillRectWith(0, 0, 1, 1, nullptr), 0);
    CFillFlat other(kGreen);
    EXPECT_EQ(handle.FillWith(&other), 1);
    EXPECT_EQ(Coloured(handle, kGreen).size(), 64u);
    EXPECT_EQ(handle.FillWith(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Flood fill

TEST_F(Drawing, FloodFillFollowsTheToleranceAndWalls) {
    // Two tones side by side, a wall column, and a region behind it.
    auto make = [](cSurfaceHandle& handle) {
        Make(handle, 0, 32, 7, 3);
        handle.FillRect(0, 0, 3, 3, Rgb(100, 100, 100));
        handle.FillRect(3, 0, 2, 3, Rgb(110, 95, 100));
        handle.FillRect(5, 0, 1, 3, kWhite);
        handle.FillRect(6, 0, 1, 3, Rgb(100, 100, 100));
    };
    struct Case {
        int32_t tolerance;
        size_t filled;
    };
    for (const Case& c : {Case{0, 9}, Case{9, 9}, Case{10, 15}, Case{255, 21}}) {
        SCOPED_TRACE(c.tolerance);
        cSurfaceHandle handle;
        make(handle);
        int32_t l = 0, t = 0, r = 0, b = 0;
        EXPECT_EQ(handle.FloodFill(1, 1, &l, &t, &r, &b, kRed, 0, c.tolerance, 0, 0, 0), 1);
        EXPECT_EQ(Coloured(handle, kRed).size(), c.filled);
        EXPECT_EQ(At(handle, 6, 1), c.filled == 21 ? kRed : Rgb(100, 100, 100));
        EXPECT_EQ(l, 0);
        EXPECT_EQ(t, 0);
        EXPECT_EQ(r, c.filled == 9 ? 3 : c.filled == 15 ? 5 : 7);
        EXPECT_EQ(b, 3);
    }

    // Nothing to fill: the seed already holds the colour, or lies outside
    // the clip.
    cSurfaceHandle handle;
    make(handle);
    EXPECT_EQ(handle.FloodFillSimple(5, 1, kWhite, 0, 0, 0, 0, 0), 0);
    handle.implementation->SetClipRect(0, 0, 2, 2);
    EXPECT_EQ(handle.FloodFillSimple(4, 1, kRed, 0, 0, 0, 0, 0), 0);
    // Inside the clip only what the clip shows is filled; the box is in the
    // handle's coordinates.
    handle.SetOrigin(-10, 5);
    int32_t l = 0, t = 0, r = 0, b = 0;
    EXPECT_EQ(handle.FloodFill(-9, 6, &l, &t, &r, &b, kRed, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(Coloured(handle, kRed), (Pixels{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(l, -10);
    EXPECT_EQ(t, 5);
    EXPECT_EQ(r, -8);
    EXPECT_EQ(b, 7);
}

TEST_F(Drawing, FloodFillColourAsTheDepthHoldsIt) {
    struct Case {
        int32_t depth;
        uint32_t stored;
    };
    for (const Case& c : {Case{15, Rgb(0x10, 0x20, 0x38)}, Case{16, Rgb(0x10, 0x24, 0x38)},
                          Case{24, Rgb(0x13, 0x27, 0x39)}}) {
        SCOPED_TRACE(c.depth);
        cSurfaceHandle handle;
        Make(handle, 0, c.depth, 3, 3);
        EXPECT_EQ(handle.FloodFillSimple(1, 1, Rgb(0x13, 0x27, 0x39), 0, 0, 0, 0, 0), 1);
        EXPECT_EQ(Coloured(handle, c.stored).size(), 9u);
        // Filling again with the same colour finds nothing to do.
        EXPECT_EQ(handle.FloodFillSimple(1, 1, Rgb(0x13, 0x27, 0x39), 0, 0, 0, 0, 0), 0);
    }
    cSurfaceHandle paletted;
    Make(paletted, 0, 8, 3, 3);
    const uint32_t index = static_cast<uint32_t>(paletted.GetNearestIndex(Rgb(200, 30, 40)));
    EXPECT_EQ(paletted.FloodFillSimple(0, 0, Rgb(200, 30, 40), 0, 0, 0, 0, 0), 1);
    uint32_t value = 0;
    paletted.GetPixelRaw(2, 2, &value);
    EXPECT_EQ(value, index);
}

TEST_F(Drawing, FloodFillOfAWideComb) {
    // A spine row and 20,001 teeth two rows deep, one pixel apart: scanning
    // the teeth leaves more than 10,000 segments waiting at once, and the
    // teeth reach far beyond 16-bit coordinates.
    const int32_t width = 40001;
    cSurfaceHandle handle;
    Make(handle, 0, 32, width, 4);
    for (int32_t x = 1; x < width; x += 2) handle.FillRect(x, 1, 1, 2, kWhite);
    handle.FillRect(0, 3, width, 1, kWhite);
    int32_t l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(handle.FloodFill(0, 0, &l, &t, &r, &b, kRed, 0, 0, 0, 0, 0), 1);
    size_t open = 0, filled = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t colour = At(handle, x, y);
            open += colour != kWhite;
            filled += colour == kRed;
        }
    EXPECT_EQ(filled, open);
    EXPECT_EQ(At(handle, width - 1, 2), kRed);
    EXPECT_EQ(r, width);
    EXPECT_EQ(b, 3);
}

TEST_F(Drawing, FloodFillWithAnEffectKeepsTheRestOfTheSurface) {
    REQUIRE_BLITS();
    // A surface whose transparent colour is not black: the work surface still
    // takes black as its own, so only the filled pixels change.
    cSurfaceHandle handle;
    Make(handle, 0, 32, 6, 2);
    handle.FillRect(0, 0, 6, 2, Rgb(40, 40, 40));
    handle.FillRect(3, 0, 1, 2, kWhite);
    handle.SetTransparentColor(kWhite);
    EXPECT_EQ(handle.FloodFillSimple(0, 0, Rgb(240, 40, 40), 0, 0, 0, 1, 64), 1);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(drawtest::Near(At(handle, x, y), Rgb(140, 40, 40))) << x;
    EXPECT_EQ(At(handle, 3, 0), kWhite);
    EXPECT_EQ(At(handle, 4, 1), Rgb(40, 40, 40));
}

// ---------------------------------------------------------------------------
// Text

TEST_F(Drawing, TextStraightIntoTheDeviceContext) {
    cSurfaceHandle section;
    Make(section, 2, 32, 80, 30);
    SurfaceRect rect{5, 5, 75, 25};
    EXPECT_GT(section.DrawTextW(u"Quill", -1, &rect, 0, kRed, nullptr, 0, 0, 0, 0, 0, 0, 8), 0);
    const Pixels drawn = Drawn(section);
    ASSERT_FALSE(drawn.empty());
    for (const auto& p : drawn) {
        EXPECT_GE(p.first, 5);
        EXPECT_LT(p.first, 75);
        EXPECT_GE(p.second, 5);
        EXPECT_LT(p.second, 25);
    }
    EXPECT_FALSE(Coloured(section, kRed).empty());

    // Measuring draws nothing and fits the rectangle to the text.
    cSurfaceHandle measured;
    Make(measured, 2, 32, 80, 30);
    SurfaceRect box{0, 0, 200, 0};
    EXPECT_GT(measured.DrawTextA("Quill", 5, &box, plat::kTextCalcRect, kRed, nullptr, 0, 0, 0, 0, 0, 0, 8), 0);
    EXPECT_GT(box.bottom, 0);
    EXPECT_GT(box.right, 0);
    EXPECT_LT(box.right, 200);
    EXPECT_TRUE(Drawn(measured).empty());

    // One line at a point, cut to the clip rectangle.
    cSurfaceHandle line;
    Make(line, 2, 32, 80, 30);
    SurfaceRect clip{0, 0, 12, 30};
    EXPECT_NE(line.TextOutW(u"Quill quill", -1, 2, 4, 0, &clip, kBlue, nullptr, 0, 0, 0, 0), 0);
    ASSERT_FALSE(Drawn(line).empty());
    for (const auto& p : Drawn(line)) EXPECT_LT(p.first, 12);

    // Without a device context, or with an unknown effect, nothing; an effect
    // that draws nothing answers 1.
    cSurfaceHandle memory;
    Make(memory, 0, 32, 40, 20);
    SurfaceRect small{0, 0, 40, 20};
    EXPECT_EQ(memory.DrawTextW(u"Quill", -1, &small, 0, kRed, nullptr, 0, 0, 0, 0, 0, 0, 8), 0);
    EXPECT_EQ(section.DrawTextW(u"Quill", -1, &rect, 0, kRed, nullptr, 0, 14, 0, 0, 0, 0, 8), 0);
    EXPECT_EQ(section.TextOutA("Q", 1, 0, 0, 0, &small, kRed, nullptr, 0, 1, 128, 0), 1);
    EXPECT_EQ(section.TextOutA("Q", 1, 0, 0, 0, &small, kRed, nullptr, 0, 0x1000, 0x00FFFFFF, 0), 1);
}

TEST_F(Drawing, TextWithAnEffectGoesThroughAWorkSurface) {
    REQUIRE_BLITS();
    // Half-way blended text: every pixel drawn is a mix of red and the
    // blue background, in whole pixels only (no edge pixels of other mixes).
    plat::LogFontW description;
    description.height = -16;
    plat::FontHandle font = plat::CreateFontIndirect(&description);
    ASSERT_NE(font, nullptr);
    cSurfaceHandle section;
    Make(section, 2, 32, 80, 30);
    section.FillRect(0, 0, 80, 30, kBlue);
    SurfaceRect rect{5, 5, 75, 25};
    EXPECT_GT(section.DrawTextW(u"Quill", -1, &rect, 0, kRed, font, 0, 1, 64, 0, 0, 0, 8), 0);
    plat::DeleteFont(font);
    const Pixels changed = Drawn(section, kBlue);
    ASSERT_FALSE(changed.empty());
    for (const auto& p : changed) {
        EXPECT_TRUE(drawtest::Near(At(section, p.first, p.second), Rgb(127, 0, 127))) << p.first << "," << p.second;
        EXPECT_GE(p.first, 5);
        EXPECT_LT(p.second, 25);
    }
    // An effect object of full opacity draws as a plain copy.
    CEffectEx effect;
    effect.SetRGBA(0xFF000000);
    cSurfaceHandle plain;
    Make(plain, 2, 32, 80, 30);
    SurfaceRect clip{0, 0, 80, 30};
    EXPECT_NE(plain.TextOutW(u"Quill", -1, 2, 2, 0, &clip, kGreen, nullptr, 0, 13,
                             reinterpret_cast<uintptr_t>(&effect), 0),
              0);
    EXPECT_FALSE(Coloured(plain, kGreen).empty());
}

// ---------------------------------------------------------------------------
// Shapes painted with fill objects

TEST_F(Drawing, MaskedShapesPaintTheirFills) {
    REQUIRE_BLITS();
    CFillFlat inside(kGreen), border(kRed);
    // A rectangle with a 2-pixel border: the border and the inside take their
    // fills, nothing else changes.
    cSurfaceHandle handle;
    Make(handle, 2, 32, 20, 20);
    EXPECT_EQ(handle.RectangleEx(2, 2, 12, 12, &inside, 2, &border, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(At(handle, 7, 7), kGreen);
    EXPECT_EQ(At(handle, 2, 7), kRed);
    EXPECT_EQ(At(handle, 11, 7), kRed);
    EXPECT_EQ(At(handle, 1, 7), 0u);
    EXPECT_EQ(At(handle, 12, 7), 0u);
    for (const auto& p : Drawn(handle)) {
        EXPECT_GE(p.first, 2);
        EXPECT_LT(p.first, 12);
    }
    // Without a border only the fill, straight; a shape outside the clip
    // draws nothing.
    cSurfaceHandle filled;
    Make(filled, 2, 32, 20, 20);
    EXPECT_EQ(filled.RectangleFilled(3, 4, 8, 6, &inside, 0, 0, 0), 1);
    EXPECT_EQ(Coloured(filled, kGreen).size(), 10u);
    EXPECT_EQ(filled.RectangleEx(30, 30, 40, 40, &inside, 0, nullptr, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(filled.RectangleOutlineFill(1, 1, 5, 5, 0, &border, 0, 0, 0), 0);
    EXPECT_EQ(filled.EllipseFilled(1, 1, 5, 5, nullptr, 0, 0, 0), 0);

    // An ellipse: inside and outline; a line of thickness 1 along a
    // diagonal; a polygon.
    cSurfaceHandle shapes;
    Make(shapes, 2, 32, 40, 40);
    EXPECT_EQ(shapes.EllipseEx(0, 0, 20, 20, &inside, 2, &border, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(At(shapes, 10, 10), kGreen);
    EXPECT_EQ(At(shapes, 0, 10), kRed);
    EXPECT_EQ(At(shapes, 1, 1), 0u);
    EXPECT_EQ(shapes.LineEx(22, 22, 30, 30, 1, &border, 0, 0, 0, 0), 1);
    for (int32_t i = 22; i <= 30; ++i) EXPECT_EQ(At(shapes, i, i), kRed) << i;
    EXPECT_EQ(At(shapes, 23, 22), 0u);
    SurfacePoint triangle[] = {{22, 2}, {38, 2}, {22, 18}};
    EXPECT_EQ(shapes.PolygonFilled(triangle, 3, &inside, 0, 0, 0), 1);
    EXPECT_EQ(At(shapes, 25, 5), kGreen);
    EXPECT_EQ(At(shapes, 36, 16), 0u);

    // A polygon with a border: the border's fill along the edges, the fill
    // inside them.
    cSurfaceHandle bordered;
    Make(bordered, 2, 32, 30, 30);
    SurfacePoint square[] = {{5, 5}, {25, 5}, {25, 25}, {5, 25}};
    EXPECT_EQ(bordered.PolygonEx(square, 4, &inside, 3, &border, 0, 0, 0, 1), 1);
    EXPECT_EQ(At(bordered, 15, 15), kGreen);
    EXPECT_EQ(At(bordered, 5, 15), kRed);
    EXPECT_EQ(At(bordered, 15, 25), kRed);
    EXPECT_EQ(At(bordered, 1, 1), 0u);
    EXPECT_EQ(bordered.PolygonEx(square, 4, nullptr, 0, nullptr, 0, 0, 0, 1), 1); // nothing to draw
    EXPECT_EQ(bordered.PolygonFilled(nullptr, 0, &inside, 0, 0, 0), 0);

    // Through a handle's origin.
    cSurfaceHandle moved;
    Make(moved, 2, 32, 10, 10);
    moved.SetOrigin(10, 10);
    EXPECT_EQ(moved.RectangleFilled(12, 12, 14, 15, &inside, 0, 0, 0), 1);
    EXPECT_EQ(Coloured(moved, kGreen), (Pixels{{2, 2}, {3, 2}, {2, 3}, {3, 3}, {2, 4}, {3, 4}}));

    // Half-way blended onto blue with ink effect 1.
    cSurfaceHandle blended;
    Make(blended, 2, 32, 10, 10);
    blended.FillRect(0, 0, 10, 10, kBlue);
    EXPECT_EQ(blended.RectangleFilled(2, 2, 6, 6, &border, 0, 1, 64), 1);
    EXPECT_TRUE(drawtest::Near(At(blended, 3, 3), Rgb(127, 0, 127)));
    EXPECT_EQ(At(blended, 7, 7), kBlue);
}

// A shape whose corner lies at the start of the range: the fill's origin
// (the visible corner seen from the shape's) is worked without negating it.
TEST_F(Drawing, MaskedShapesFromTheStartOfTheRange) {
    REQUIRE_BLITS();
    CFillFlat inside(kGreen), border(kRed);
    cSurfaceHandle handle;
    Make(handle, 2, 32, 20, 20);
    EXPECT_EQ(handle.RectangleFilled(INT32_MIN, 2, 10, 8, &inside, 0, 0, 0), 1);
    EXPECT_EQ(At(handle, 0, 5), kGreen);
    EXPECT_EQ(At(handle, 9, 5), kGreen);
    EXPECT_EQ(At(handle, 10, 5), 0u);
    EXPECT_EQ(At(handle, 5, 1), 0u);
    EXPECT_EQ(handle.RectangleEx(2, INT32_MIN, 8, 18, &inside, 2, &border, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(At(handle, 5, 0), kGreen);
    EXPECT_EQ(At(handle, 2, 0), kRed);
    EXPECT_EQ(At(handle, 5, 17), kRed);
    EXPECT_EQ(handle.EllipseEx(INT32_MIN, INT32_MIN, 20, 20, &inside, 1, &border, 0, 0, 0, 0, 1), 1);
}

TEST_F(Drawing, ClippedGradientShapesKeepTheirPhase) {
    REQUIRE_BLITS();
    // The same shape drawn whole and with its left part clipped away shows
    // the same colours where both are visible: the fill's origin follows the
    // shape's corner. The fill's own origin comes back afterwards.
    CFillDir gradient(Rgb(10, 0, 0), Rgb(10, 0, 200), 0, 3, 0);
    cSurfaceHandle whole, clipped;
    Make(whole, 2, 32, 60, 10);
    Make(clipped, 2, 32, 60, 10);
    clipped.implementation->SetClipRect(25, 0, 35, 10);
    ASSERT_EQ(whole.RectangleFilled(5, 2, 55, 8, &gradient, 0, 0, 0), 1);
    ASSERT_EQ(clipped.RectangleFilled(5, 2, 55, 8, &gradient, 0, 0, 0), 1);
    EXPECT_EQ(gradient.originX, 3);
    for (int32_t x = 25; x < 55; ++x) EXPECT_EQ(At(clipped, x, 4), At(whole, x, 4)) << x;
    EXPECT_EQ(At(clipped, 20, 4), 0u);
    EXPECT_NE(At(whole, 20, 4), 0u);
}

// ---------------------------------------------------------------------------
// Icons and system colours

TEST_F(Drawing, IconsOfTheSystemSizeAndCursors) {
    cSurfaceHandle handle;
    Make(handle, 0, 32, 4, 4);
    plat::Icon* icon = handle.CreateIcon(0, 0, kWhite, nullptr);
    ASSERT_NE(icon, nullptr);
    plat::IconImage image;
    ASSERT_TRUE(plat::GetIconImage(icon, &image));
    EXPECT_EQ(image.width, plat::SystemIconSize().cx);
    EXPECT_EQ(image.height, plat::SystemIconSize().cy);
    EXPECT_FALSE(image.cursor);
    EXPECT_EQ(image.mask.size(), static_cast<size_t>(image.height) * ((image.width + 15) / 16 * 2));
    plat::DeleteIcon(icon);

    const int32_t hot[2] = {3, 1};
    icon = handle.CreateIcon(8, 6, kWhite, hot);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(plat::GetIconImage(icon, &image));
    EXPECT_TRUE(image.cursor);
    EXPECT_EQ(image.hotSpot, (plat::Point{3, 1}));
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.mask.size(), 6u * 2u);
    plat::DeleteIcon(icon);
}

TEST_F(Drawing, IconMaskFromTheKeyColour) {
    REQUIRE_BLITS();
    // A 4 x 4 surface with a key-coloured frame around a red inside, centred
    // in an 8 x 4 icon: the key and the icon's empty sides are transparent
    // (mask bits set, first pixel in the highest bit) and black.
    cSurfaceHandle handle;
    Make(handle, 0, 32, 4, 4);
    handle.FillRect(0, 0, 4, 4, kWhite);
    handle.FillRect(1, 1, 2, 2, kRed);
    plat::Icon* icon = handle.CreateIcon(8, 4, kWhite, nullptr);
    ASSERT_NE(icon, nullptr);
    plat::IconImage image;
    ASSERT_TRUE(plat::GetIconImage(icon, &image));
    const std::vector<uint8_t> mask = {0xFF, 0, 0xE7, 0, 0xE7, 0, 0xFF, 0};
    EXPECT_EQ(image.mask, mask);
    EXPECT_EQ(image.colours[1 * 8 + 3], kRed);
    EXPECT_EQ(image.colours[0], 0u);
    plat::DeleteIcon(icon);

    // A larger surface is shrunk to fit, keeping its proportions: 8 x 4 into
    // 4 x 4 becomes 4 x 2 in the middle rows.
    cSurfaceHandle wide;
    Make(wide, 0, 32, 8, 4);
    wide.FillRect(0, 0, 8, 4, kRed);
    icon = wide.CreateIcon(4, 4, kWhite, nullptr);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(plat::GetIconImage(icon, &image));
    EXPECT_EQ(image.mask, (std::vector<uint8_t>{0xF0, 0, 0x00, 0, 0x00, 0, 0xF0, 0}));
    plat::DeleteIcon(icon);
}

TEST(SystemColours, CachedOnFirstUse) {
    EXPECT_EQ(GetSysColorCached(plat::kSysWindow), plat::SystemColour(plat::kSysWindow) & 0xFFFFFF);
    EXPECT_EQ(GetSysColorCached(plat::kSysButtonFace), plat::SystemColour(plat::kSysButtonFace) & 0xFFFFFF);
    EXPECT_EQ(GetSysColorCached(25), 0u); // never read
    EXPECT_EQ(GetSysColorCached(plat::kSysMenuBar), plat::SystemColour(plat::kSysMenuBar));
    RefreshSysColorsIfUsed();
    RefreshSysColors();
    EXPECT_EQ(GetSysColorCached(plat::kSysHighlight), plat::SystemColour(plat::kSysHighlight) & 0xFFFFFF);
}

TEST(DrawingExports, Ordinals) {
    quilltest::ExpectExports({
        {345, "RefreshSysColors"},
        {383, "cSurfaceHandle::CreateIcon"},
        {411, "cSurfaceHandle::DrawTextA"},
        {412, "cSurfaceHandle::EllipseOutline"},
        {413, "cSurfaceHandle::EllipseOutlineFill"},
        {414, "cSurfaceHandle::Ellipse"},
        {415, "cSurfaceHandle::EllipseEx"},
        {416, "cSurfaceHandle::EllipseFilled"},
        {444, "cSurfaceHandle::FillRectWith"},
        {446, "cSurfaceHandle::FillWith"},
        {451, "cSurfaceHandle::FloodFill"},
        {452, "cSurfaceHandle::FloodFillSimple"},
        {569, "GetSysColorCached"},
        {611, "cSurfaceHandle::Line"},
        {612, "cSurfaceHandle::LineEx"},
        {644, "RefreshSysColorsIfUsed"},
        {649, "cSurfaceHandle::PolygonOutline"},
        {650, "cSurfaceHandle::PolygonOutlineFill"},
        {651, "cSurfaceHandle::Polygon"},
        {652, "cSurfaceHandle::PolygonEx"},
        {653, "cSurfaceHandle::PolygonFilled"},
        {677, "cSurfaceHandle::RectangleOutline"},
        {678, "cSurfaceHandle::RectangleOutlineFill"},
        {679, "cSurfaceHandle::Rectangle"},
        {680, "cSurfaceHandle::RectangleEx"},
        {681, "cSurfaceHandle::RectangleFilled"},
        {694, "cSurfaceHandle::RestoreDCClip"},
        {731, "cSurfaceHandle::SelectClipIntoDC"},
        {759, "cSurfaceHandle::TextOutA"},
        {868, "cSurfaceImplementation::DrawTextA"},
        {966, "cSurfaceImplementation::TextOutA"},
        {1029, "cSurfaceHandle::DrawTextW"},
        {1082, "cSurfaceHandle::TextOutW"},
        {1090, "cSurfaceImplementation::DrawTextW"},
        {1095, "cSurfaceImplementation::TextOutW"},
    });
}

} // namespace

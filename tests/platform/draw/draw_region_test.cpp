/*
 * Exercises region arithmetic and then the use of regions as a DC's clip. A combined region is
 * judged by the kind returned, its bounding box, its area and a few probe points, so the tests do
 * not depend on how its rectangles are stored. The clip test moves the window origin so that
 * logical and device coordinates differ, and then confirms each clip by filling an area larger
 * than the canvas and looking at what was painted. Regions are plain handles here, and each test
 * deletes those it creates.
 */
#include <gtest/gtest.h>

#include "platform/draw/draw.h"
#include "tests/platform/draw/draw_canvas.h"

namespace {

using namespace plat;
using drawtest::Canvas;

// Counts points one at a time inside the bounding box, where RegionContains adds 1 or 0. The cost
// grows with the box, so it suits small regions.
int Area(const Region* r) {
    Rect box;
    RegionBox(r, &box);
    int n = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) n += RegionContains(r, x, y);
    return n;
}

// The areas follow from 100 + 100 points with 25 shared: Or gives 175, Diff 75 and Xor 150. The
// probes are (1, 1) in a alone, (13, 13) in b alone and (7, 7) in both.
TEST(DrawRegion, CombinesRectangles) {
    // a = (0,0)-(10,10), b = (5,5)-(15,15): overlap 25 pixels.
    struct Case {
        RegionOp op;
        int kind, area;
        Rect box;
        bool inA, inB, inBoth;
    } cases[] = {
        {RegionOp::And, kRegionSimple, 25, {5, 5, 10, 10}, false, false, true},
        {RegionOp::Or, kRegionComplex, 175, {0, 0, 15, 15}, true, true, true},
        {RegionOp::Diff, kRegionComplex, 75, {0, 0, 10, 10}, true, false, false},
        {RegionOp::Xor, kRegionComplex, 150, {0, 0, 15, 15}, true, true, false},
        {RegionOp::Copy, kRegionSimple, 100, {0, 0, 10, 10}, true, false, true},
    };
    for (const Case& c : cases) {
        Region* a = NewRectRegion(0, 0, 10, 10);
        Region* b = NewRectRegion(15, 15, 5, 5); // corners in any order
        // CombineRegions writes into a region that already exists, so an empty one is made to
        // receive the result.
        Region* out = NewRectRegion(0, 0, 0, 0);
        EXPECT_EQ(CombineRegions(out, a, b, c.op), c.kind);
        Rect box;
        EXPECT_EQ(RegionBox(out, &box), c.kind);
        EXPECT_EQ(box, c.box);
        EXPECT_EQ(Area(out), c.area);
        EXPECT_EQ(RegionContains(out, 1, 1), c.inA);
        EXPECT_EQ(RegionContains(out, 13, 13), c.inB);
        EXPECT_EQ(RegionContains(out, 7, 7), c.inBoth);
        EXPECT_FALSE(RegionContains(out, 10, 10) && c.op == RegionOp::Copy); // right/bottom exclusive
        DeleteRegion(a);
        DeleteRegion(b);
        DeleteRegion(out);
    }
}

TEST(DrawRegion, HalvesJoinIntoOneRectangleAndResultsMayOverwriteOperands) {
    Region* left = NewRectRegion(0, 0, 5, 10);
    Region* right = NewRectRegion(5, 0, 10, 10);
    Region* whole = NewRectRegion(0, 0, 10, 10);
    // left is both operand and result. The halves share the edge x = 5, so their union must be
    // stored as a single rectangle to count as simple.
    EXPECT_EQ(CombineRegions(left, left, right, RegionOp::Or), kRegionSimple);
    EXPECT_TRUE(RegionsEqual(left, whole));
    EXPECT_EQ(CombineRegions(left, left, whole, RegionOp::Diff), kRegionEmpty);
    EXPECT_EQ(OffsetRegion(whole, 3, -2), kRegionSimple);
    Rect box;
    RegionBox(whole, &box);
    EXPECT_EQ(box, (Rect{3, -2, 13, 8}));
    EXPECT_EQ(CombineRegions(nullptr, left, right, RegionOp::And), kRegionError);
    // And needs a second operand, while Copy in the next call reads just the first and accepts
    // null.
    EXPECT_EQ(CombineRegions(left, left, nullptr, RegionOp::And), kRegionError);
    EXPECT_EQ(CombineRegions(left, right, nullptr, RegionOp::Copy), kRegionSimple);
    // Left equals right, so the region is empty in spite of its height of 5.
    Region* empty = NewRectRegion(4, 4, 4, 9);
    EXPECT_EQ(RegionBox(empty, &box), kRegionEmpty);
    DeleteRegion(left);
    DeleteRegion(right);
    DeleteRegion(whole);
    DeleteRegion(empty);
}

TEST(DrawRegion, ClipBoxesAreLogicalAndClipRegionsDevice) {
    Canvas canvas(40, 30, 0);
    DC* dc = canvas.dc();
    Rect box;
    EXPECT_EQ(GetClipBox(dc, &box), kRegionSimple);
    EXPECT_EQ(box, (Rect{0, 0, 40, 30}));
    Region* copy = NewRectRegion(0, 0, 1, 1);
    // Returns 0 while no clip has been set and 1 once there is one to copy.
    EXPECT_EQ(CopyClip(dc, copy), 0);

    SetWindowOrigin(dc, 10, 10);
    EXPECT_EQ(GetClipBox(dc, &box), kRegionSimple);
    // The visible area is still the whole 40 by 30 canvas; its logical coordinates have moved by
    // the window origin (10, 10).
    EXPECT_EQ(box, (Rect{10, 10, 50, 40}));
    // A logical rectangle: device (5, 5)-(15, 15).
    EXPECT_EQ(IntersectClip(dc, 15, 15, 25, 25), kRegionSimple);
    EXPECT_EQ(GetClipBox(dc, &box), kRegionSimple);
    EXPECT_EQ(box, (Rect{15, 15, 25, 25}));
    EXPECT_EQ(CopyClip(dc, copy), 1);
    Rect device;
    RegionBox(copy, &device);
    EXPECT_EQ(device, (Rect{5, 5, 15, 15}));

    // Drawing obeys it.
    Brush* red = NewSolidBrush(RgbColour(255, 0, 0));
    // The fill covers more than the canvas, so the painted box is shaped by the clip alone.
    FillRectWith(dc, Rect{0, 0, 100, 100}, red);
    EXPECT_EQ(canvas.InkBox(0), (Rect{5, 5, 15, 15}));

    // Selecting a region replaces the clip; null removes it.
    Region* two = NewRectRegion(0, 0, 2, 2);
    Region* far = NewRectRegion(30, 20, 40, 30);
    CombineRegions(two, two, far, RegionOp::Or);
    EXPECT_EQ(SelectClip(dc, two), kRegionComplex);
    EXPECT_EQ(GetClipBox(dc, &box), kRegionComplex);
    // The box spans both parts, device (0, 0)-(40, 30), and is reported with 10 added to each
    // coordinate.
    EXPECT_EQ(box, (Rect{10, 10, 50, 40}));
    canvas.Clear(0);
    FillRectWith(dc, Rect{0, 0, 100, 100}, red);
    // The box alone would hide the gap between the parts, so the pixels are counted: 2 * 2 plus 10
    // * 10.
    EXPECT_EQ(canvas.Count(RgbColour(255, 0, 0)), 4 + 100);
    EXPECT_EQ(SelectClip(dc, nullptr), kRegionSimple);
    EXPECT_EQ(CopyClip(dc, copy), 0);

    // A clip that misses the target leaves nothing visible.
    Region* outside = NewRectRegion(100, 100, 120, 120);
    SelectClip(dc, outside);
    EXPECT_EQ(GetClipBox(dc, &box), kRegionEmpty);
    canvas.Clear(0);
    FillRectWith(dc, Rect{0, 0, 100, 100}, red);
    EXPECT_EQ(canvas.InkBox(0), Rect{});
    // Intersecting can only shrink a clip, so one that is already empty stays empty.
    EXPECT_EQ(IntersectClip(dc, 0, 0, 5, 5), kRegionEmpty);

    DeleteBrush(red);
    for (Region* r : {copy, two, far, outside}) DeleteRegion(r);
}

} // namespace

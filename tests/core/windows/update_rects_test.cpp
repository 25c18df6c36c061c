/*
 * Checks how a window collects the rectangles that need redrawing, and which drawing calls add to
 * that list. UpdateRects makes a 640x480 window with such a list and tests the list alone.
 * ScreenDrawing derives from it, attaches a white 64x48 screen and clears the list, so drawing
 * tests can compare recorded rectangles with the pixels that changed. Recording surfaces take the
 * screen's place where the calls that reach it matter. A test that attaches another screen frees
 * the former one itself and points the fixture's screen at the new one, which Pixel then reads.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "quillcore/core/palette/palette.h"
#include "tests/core/surfaces/surface_fixture.h"
#include "tests/core/surfaces/surface_recorder.h"
#include "tests/core/windows/library_window_fixture.h"

// Stands at global scope, beside SurfaceRect, because the vector comparisons inside gtest's macros
// find it by argument-dependent lookup; from the unnamed namespace below they would not.
bool operator==(const SurfaceRect& a, const SurfaceRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Found the same way by gtest, which otherwise prints a failed rectangle as raw bytes.
std::ostream& operator<<(std::ostream& out, const SurfaceRect& r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

using surfacetest::RecordingSurface;
using wintest::LibraryWindowTest;

class UpdateRects : public LibraryWindowTest {
protected:
    void SetUp() override {
        LibraryWindowTest::SetUp();
        // Without a third argument Describe gives a window with an update list; with 2, as in the
        // IgnoredWithoutList test, the window has none.
        window = Make(Describe(640, 480));
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use the
        // window without checking it again.
        ASSERT_NE(window, nullptr);
    }
    // Copies the first count entries in stored order, so comparisons also pin the order. The
    // window must have a list and count must be within capacity: neither is checked here.
    std::vector<SurfaceRect> List() const {
        UpdateRectList* list = Window_GetUpdateList(window);
        return std::vector<SurfaceRect>(list->rects, list->rects + list->count);
    }
    WindowContext* window = nullptr;
};

// Recognised by value when a row is added, so no row can use {-1,-1,-1,-1} as a real rectangle.
constexpr SurfaceRect kWhole{-1, -1, -1, -1}; // stands for a null rectangle in the table

// Without containment a new rectangle absorbs what it overlaps, and the union is tested again:
// {5,0,25,10} joins {0,0,10,10} into {0,0,25,10}, which now overlaps {20,0,30,10} and ends as
// {0,0,30,10}. Edges are exclusive, so two rectangles sharing x = 10 stay apart.
TEST_F(UpdateRects, MergeAndContainment) {
    struct Case {
        const char* name;
        // With containment, overlap alone merges nothing. A new rectangle is dropped if an entry
        // holds it, takes the place of the first entry that it holds itself, or is appended.
        // {8,0,30,30} holds the second and third entries but replaces just the second, so
        // {12,0,14,2} stays.
        bool containment;
        std::vector<SurfaceRect> added;
        // Order counts. When {1,1,3,3} meets the first of three entries, that entry is taken out,
        // the third moves into its place, and the union {0,0,5,5} goes to the end.
        std::vector<SurfaceRect> expected;
    } cases[] = {
        {"overlapping merge", false, {{10, 10, 20, 20}, {15, 15, 30, 30}}, {{10, 10, 30, 30}}},
        {"touching stay two", false, {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 10, 10}, {10, 0, 20, 10}}},
        {"a merge can swallow more", false, {{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 0, 25, 10}}, {{0, 0, 30, 10}}},
        {"the last moves into the removed place", false,
         {{0, 0, 5, 5}, {100, 100, 110, 110}, {200, 200, 210, 210}, {1, 1, 3, 3}},
         {{200, 200, 210, 210}, {100, 100, 110, 110}, {0, 0, 5, 5}}},
        {"reversed corners", false, {{20, 20, 10, 10}}, {{10, 10, 20, 20}}},
        {"nothing is clipped", false, {{-50, -60, 900, 700}}, {{-50, -60, 900, 700}}},
        {"null is the whole screen", false, {{1, 1, 2, 2}, {50, 50, 60, 60}, kWhole}, {{0, 0, 640, 480}}},
        {"inside adds nothing", true, {{10, 10, 20, 20}, {12, 12, 18, 18}, {10, 10, 20, 20}}, {{10, 10, 20, 20}}},
        {"holding replaces", true, {{10, 10, 20, 20}, {12, 12, 18, 18}, {0, 0, 40, 40}}, {{0, 0, 40, 40}}},
        {"holding replaces the first held only", true,
         {{0, 0, 5, 5}, {10, 10, 20, 20}, {12, 0, 14, 2}, {8, 0, 30, 30}},
         {{0, 0, 5, 5}, {8, 0, 30, 30}, {12, 0, 14, 2}}},
        {"overlap without containment appends", true, {{10, 10, 20, 20}, {15, 15, 30, 30}},
         {{10, 10, 20, 20}, {15, 15, 30, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // List and mode carry over from row to row, so both are set afresh before the additions.
        Window_ClearUpdateRects(window);
        Window_SetWord(window, c.containment ? WINDOW_FLAG_CONTAINMENT : 0);
        for (const SurfaceRect& r : c.added) Window_AddUpdateRect(window, r == kWhole ? nullptr : &r);
        EXPECT_EQ(List(), c.expected);
    }
    Window_ClearUpdateRects(window);
    // Opposite corners may come reversed: 30,40 and 10,20 are sorted into {10,20,30,40}.
    Window_AddUpdateRect4(window, 30, 40, 10, 20);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{10, 20, 30, 40}}));
}

TEST_F(UpdateRects, FullListFoldsIntoTheFirst) {
    // Neighbouring unit squares share an edge but no area, so none merge and 513 additions fill
    // the list; the last is {512,0,513,1}.
    for (int32_t i = 0; i < UPDATE_RECT_CAPACITY; ++i) Window_AddUpdateRect4(window, i, 0, i + 1, 1);
    ASSERT_EQ(Window_GetUpdateList(window)->count, UPDATE_RECT_CAPACITY);
    // With no entry free, the new rectangle is joined to entry 0: {0,0,1,1} and {600,400,610,410}
    // give {0,0,610,410}. Entries that this now overlaps stay, so a list that has been full may
    // hold overlapping rectangles.
    Window_AddUpdateRect4(window, 600, 400, 610, 410); // the 514th
    std::vector<SurfaceRect> list = List();
    ASSERT_EQ(list.size(), size_t(UPDATE_RECT_CAPACITY));
    EXPECT_EQ(list[0], (SurfaceRect{0, 0, 610, 410}));
    EXPECT_EQ(list.back(), (SurfaceRect{512, 0, 513, 1}));
    // A count the caller broke is read as the nearest the list holds.
    Window_GetUpdateList(window)->count = 9999;
    Window_AddUpdateRect4(window, 620, 0, 630, 1);
    // Read directly and not through List, which would run past the array if the count were still
    // 9999.
    EXPECT_EQ(Window_GetUpdateList(window)->count, UPDATE_RECT_CAPACITY);
}

TEST_F(UpdateRects, MergedRectanglesNeverOverlapAndHoldEveryAddition) {
    // The seed is fixed, but the standard leaves the method of uniform_int_distribution to the
    // library, so the rectangles can differ between toolchains; the checks do not depend on
    // particular values.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> coordinate(-20, 660), extent(0, 60);
    std::vector<SurfaceRect> added;
    // 400 additions stay below the capacity of 513, so the fold into the first entry, which allows
    // overlaps, is not reached.
    for (int i = 0; i < 400; ++i) {
        int32_t x = coordinate(random), y = coordinate(random);
        // An extent may be 0 and a coordinate may lie off the window, so empty and outside
        // rectangles are covered too. Braces evaluate left to right, which fixes the order of the
        // draws.
        SurfaceRect r{x, y, x + extent(random), y + extent(random)};
        added.push_back(r);
        Window_AddUpdateRect(window, &r);
        std::vector<SurfaceRect> list = List();
        // Strict comparisons let rectangles touch, while an empty one strictly inside another
        // still counts as an overlap.
        for (size_t a = 0; a < list.size(); ++a)
            for (size_t b = a + 1; b < list.size(); ++b)
                ASSERT_FALSE(list[a].left < list[b].right && list[a].right > list[b].left &&
                             list[a].top < list[b].bottom && list[a].bottom > list[b].top)
                    << list[a] << " " << list[b];
        // Merging may cover more than was added but not less: each earlier rectangle must still
        // lie whole inside one entry, not spread over several. The loop's x hides the coordinate
        // x.
        for (const SurfaceRect& x : added) {
            bool held = false;
            for (const SurfaceRect& l : list)
                held = held || (x.left >= l.left && x.right <= l.right && x.top >= l.top && x.bottom <= l.bottom);
            ASSERT_TRUE(held) << x;
        }
    }
}

TEST_F(UpdateRects, IgnoredWithoutListOrInDisplayModuleMode) {
    WindowContext* plain = Make(Describe(50, 50, 2));
    EXPECT_EQ(Window_GetUpdateList(plain), nullptr);
    Window_AddUpdateRect4(plain, 0, 0, 5, 5);
    Window_ClearUpdateRects(plain);

    // This window has a list, yet additions are dropped while the application carries the display
    // module bit, the null rectangle included.
    app->modeWord |= SCREEN_MODE_DISPLAY_MODULE;
    Window_AddUpdateRect4(window, 0, 0, 5, 5);
    Window_AddUpdateRect(window, nullptr);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Window_GetUpdateList(nullptr), nullptr);
}

// --- drawing operations ---

class ScreenDrawing : public UpdateRects {
protected:
    // The list is cleared last, so nothing recorded while setting up is left and a test starts
    // with no entries over white pixels.
    void SetUp() override {
        UpdateRects::SetUp();
        screen = MakeScreen(64, 48);
        ASSERT_EQ(Window_SetLogicalScreen(window, screen), 1);
        screen->Fill(0xFFFFFF);
        Window_ClearUpdateRects(window);
    }
    // The colour starts at 0, so a read that stores nothing looks black; checks for black need
    // coordinates inside the screen.
    uint32_t Pixel(int32_t x, int32_t y) {
        uint32_t colour = 0;
        screen->GetPixel(x, y, &colour);
        return colour;
    }
    // Goes with the window's record while attached, so the fixture does not free it. Once another
    // screen is attached, the former one is the test's to free.
    cSurfaceHandle* screen = nullptr;
};

TEST_F(ScreenDrawing, FillRectTakesInclusiveCorners) {
    // The far corner 5,6 is itself painted; the record adds one to make exclusive edges,
    // {2,3,6,7}.
    EXPECT_EQ(Window_FillRect(window, 2, 3, 5, 6, 0x0000FF), 1);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{2, 3, 6, 7}}));
    EXPECT_EQ(Pixel(2, 3), 0x0000FFu);
    EXPECT_EQ(Pixel(5, 6), 0x0000FFu);
    EXPECT_EQ(Pixel(6, 6), 0xFFFFFFu);
    EXPECT_EQ(Pixel(5, 7), 0xFFFFFFu);

    // The sprites' fill records nothing and takes right and bottom as exclusive.
    Window_ClearUpdateRects(window);
    Window_FillScreenRect(window, 10, 10, 12, 12, 0x00FF00);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Pixel(11, 11), 0x00FF00u);
    EXPECT_EQ(Pixel(12, 12), 0xFFFFFFu);

    // The brush fill takes exclusive edges too, but unlike the sprites' fill it records the
    // rectangle.
    Window_FillRectBrush(window, 20, 20, 24, 22, plat::StockBrush(plat::StockBrushKind::Black));
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{20, 20, 24, 22}}));
    EXPECT_EQ(Pixel(23, 21), 0u);
    EXPECT_EQ(Pixel(24, 21), 0xFFFFFFu);
}

// Corners at the ends of the 32-bit range: sizes and far edges are worked in
// 64 bits, so the fills cover the screen and the records keep their edges.
TEST_F(ScreenDrawing, CornersAtTheEndsOfTheRange) {
    // The width here is 2^32, more than 32 bits can hold, and the exclusive edge INT32_MAX + 1
    // cannot be stored either, so the record stops at INT32_MAX.
    EXPECT_EQ(Window_FillRect(window, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0x0000FF), 1);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}}));
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(63, 47), 0x0000FFu);

    Window_ClearUpdateRects(window);
    EXPECT_EQ(Window_FillRect(window, 60, 40, INT32_MAX, INT32_MAX, 0x00FF00), 1);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{60, 40, INT32_MAX, INT32_MAX}}));
    EXPECT_EQ(Pixel(63, 47), 0x00FF00u);
    EXPECT_EQ(Pixel(59, 47), 0x0000FFu);

    // Corners the wrong way round fill nothing.
    Window_ClearUpdateRects(window);
    Window_FillRect(window, INT32_MAX, 0, INT32_MIN, 47, 0xFF0000);
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);

    // The sprites' fill and the clip take exclusive corners.
    Window_FillScreenRect(window, INT32_MIN, 0, INT32_MAX, 2, 0xFF0000);
    EXPECT_EQ(Pixel(0, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(63, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(0, 2), 0x0000FFu);
    // A small clip comes first so that the next call has something to undo; if the wide corners
    // were mishandled, the fill would miss pixel 63,47.
    Window_SetClipRect(window, 0, 0, 10, 10);
    Window_SetClipRect(window, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    Window_FillRect(window, 0, 0, 63, 47, 0xFFFFFF);
    EXPECT_EQ(Pixel(63, 47), 0xFFFFFFu) << "the clip is the whole screen again";

    // A rectangle's border strips next to the ends of the range.
    Window_ClearUpdateRects(window);
    Window_SetPen(window, 0x0000FF, plat::kPenSolid, 4);
    // A 1x1 rectangle with a pen of 4: the bottom and right strips start 4 before the far edge, at
    // INT32_MAX - 4, while the top and left ones would end past INT32_MAX and stop there. The
    // strips overlap and merge into one record.
    SurfaceRect high{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX};
    Window_DrawRect(window, &high);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{INT32_MAX - 4, INT32_MAX - 4, INT32_MAX, INT32_MAX}}));
    Window_ClearUpdateRects(window);
    // The mirror case: the top and left strips reach INT32_MIN + 4, and the other two would start
    // below INT32_MIN and are cut there.
    SurfaceRect low{INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1};
    Window_DrawRect(window, &low);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{INT32_MIN, INT32_MIN, INT32_MIN + 4, INT32_MIN + 4}}));
}

TEST_F(ScreenDrawing, ClipAndScrollGoToTheScreen) {
    Window_SetClipRect(window, 0, 0, 10, 10);
    Window_FillRect(window, 0, 0, 19, 19, 0x0000FF);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{0, 0, 20, 20}})); // the record is not clipped
    // Widened before the scroll, whose target at 30,30 lies outside the 10x10 clip.
    Window_SetClipRect(window, 0, 0, 64, 48);
    EXPECT_EQ(Pixel(5, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(15, 15), 0xFFFFFFu);
    // Moves the 10x10 block at 0,0 to 30,30: pixel 1,1 arrives at 31,31, while 41,41 lies past the
    // block's end at 40.
    EXPECT_EQ(Window_ScrollRect(window, 30, 30, 0, 0, 10, 10), 1);
    EXPECT_EQ(Pixel(31, 31), 0x0000FFu);
    EXPECT_EQ(Pixel(41, 41), 0xFFFFFFu);
}

TEST_F(ScreenDrawing, EightBitScreensAreFilledByIndex) {
    cSurfaceHandle* indexed = MakeScreen(16, 16, 8);
    ASSERT_EQ(Window_SetLogicalScreen(window, indexed), 1);
    // On an 8-bit screen the low byte of the colour value is the index: 0x123456 gives 0x56.
    Window_FillScreenRect(window, 0, 0, 4, 4, 0x123456);
    EXPECT_EQ(surfacetest::Raw(*indexed->GetImplementation(), 1, 1), 0x56u);
    FreeSurfaceHandle(screen); // the previous screen is the test's
    screen = indexed;
}

TEST_F(ScreenDrawing, RectanglesRecordTheirOutline) {
    Window_SetPen(window, 0x0000FF, plat::kPenSolid, 1);
    EXPECT_EQ(window->penWidthMinus1, 0);
    // Box corners are inclusive, so 29,19 is recorded as 30,20. The edge strips overlap at the
    // corners and merge into one entry.
    Window_DrawBox(window, 10, 10, 29, 19);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{10, 10, 30, 20}}));
    EXPECT_EQ(Pixel(10, 10), 0x0000FFu);
    EXPECT_EQ(Pixel(29, 19), 0x0000FFu);
    EXPECT_EQ(Pixel(20, 15), 0xFFFFFFu);

    // Containment mode keeps the rectangle and drops the strips inside it.
    Window_ClearUpdateRects(window);
    Window_SetWord(window, Window_GetWord(window) | WINDOW_FLAG_CONTAINMENT);
    Window_SetPen(window, 0x00FF00, plat::kPenSolid, 3);
    EXPECT_EQ(window->penWidthMinus1, 2);
    // Window_DrawRect takes exclusive edges, so the record equals what was passed. A pen of 3
    // covers columns 40 to 42 on the left: 41 is painted, 50 is interior.
    SurfaceRect r{40, 5, 60, 25};
    Window_DrawRect(window, &r);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{40, 5, 60, 25}}));
    EXPECT_EQ(Pixel(41, 15), 0x00FF00u);
    EXPECT_EQ(Pixel(50, 15), 0xFFFFFFu);

    // The XOR mix with a one-pixel pen draws a focus rectangle.
    Window_SetPen(window, 0x0000FF, plat::kPenSolid, 0);
    // The mix inverts and ignores the pen's colour: white XORed with 0x0000FF would be 0xFFFF00,
    // not the 0 expected below.
    window->rasterOp = plat::kMixXorPen;
    SurfaceRect focus{2, 30, 12, 40};
    Window_DrawRect(window, &focus);
    EXPECT_EQ(Pixel(2, 30), 0x000000u); // inverted white
    EXPECT_EQ(Pixel(3, 30), 0xFFFFFFu); // every other pixel
}

TEST_F(ScreenDrawing, PolylineRecordsItsBoundingBox) {
    Window_SetPen(window, 0xFF0000, plat::kPenSolid, 1);
    plat::Point points[] = {{5, 5}, {20, 5}, {20, 30}};
    // The last argument counts segments, one less than the points. The box takes the extreme
    // coordinates as given, without the added one of Window_FillRect.
    Window_Polyline(window, points, 2);
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{5, 5, 20, 30}}));
    EXPECT_EQ(Pixel(12, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(20, 17), 0xFF0000u);
    Window_Polyline(window, points, 0);
    Window_Polyline(window, nullptr, 2);
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(ScreenDrawing, ColoursTakeTheirPaletteIndexes) {
    Window_SetBackColor(window, 0xFFFFFF);
    EXPECT_EQ(window->backColour, 0xFFFFFFu);
    EXPECT_EQ(window->backIndex, 255);
    Window_SetPen(window, 0x000000, plat::kPenSolid, 2);
    EXPECT_EQ(window->penIndex, 0);
    App_SetDisplayMode(app, 8); // no palette: no index
    EXPECT_EQ(window->modeWord, 8);
    // The index is looked up when a colour is set, so the colour has to be set again after the
    // mode change; 0xFFFF stands for no index.
    Window_SetBackColor(window, 0x123456);
    EXPECT_EQ(window->backIndex, 0xFFFF);
    Window_SetBkMode(window, 1);
    EXPECT_EQ(window->backMode, 1);
}

// A screen that records text calls and shapes the rectangle as a measurement would.
class TextScreen : public RecordingSurface {
public:
    TextScreen() : RecordingSurface(64, 48) {}
    intptr_t DrawTextW(const char16_t*, int32_t length, SurfaceRect* rect, uint32_t format, uint32_t colour,
                       SurfaceFont, intptr_t, uint32_t effect, uintptr_t, uint32_t flags, int32_t leftMargin,
                       int32_t rightMargin, int32_t tabLength) override {
        Record("DrawTextW", length, format, colour, effect, flags, leftMargin, rightMargin, tabLength);
        // 999 lies far beyond the rectangles passed in, so a test can tell a right edge that was
        // kept from one taken over from the screen.
        rect->right = 999;
        rect->bottom = rect->top + 12;
        return 12;
    }
    intptr_t DrawTextA(const char*, int32_t length, SurfaceRect*, uint32_t format, uint32_t, SurfaceFont, intptr_t,
                       uint32_t, uintptr_t, uint32_t, int32_t, int32_t, int32_t tabLength) override {
        Record("DrawTextA", length, format, tabLength);
        return 5;
    }
};

TEST_F(ScreenDrawing, TextIsMeasuredWithItsOwnFormat) {
    cSurfaceHandle* text = NewSurfaceHandle();
    SetSurfacePrototype(text, new TextScreen);
    ASSERT_EQ(Window_SetLogicalScreen(window, text), 1);
    FreeSurfaceHandle(screen);
    screen = text;
    struct Case {
        // Bit 0x8000 asks for measuring and is replaced by 0xC50: 0x8025 becomes 0x25 | 0xC50 =
        // 0xC75. With 0x4000 also set, 0x800 is left out, so 0xC001 becomes 0x451. In the fourth
        // row 0x10 and 0x800 are already part of 0xC50, and 0x100 is not passed on.
        uint32_t format, measured;
    } cases[] = {
        {0x8000, 0xC50}, {0x8025, 0xC75}, {0xC001, 0x451}, {0x8000 | 0x10 | 0x100 | 0x800, 0xC50}, {0x8007, 0xC57},
    };
    for (const Case& c : cases) {
        RecordingSurface::log.clear();
        // When measuring, only the bottom is taken from the screen, 6 + 12 = 18.
        SurfaceRect r{5, 6, 50, 60};
        EXPECT_EQ(Window_DrawTextW(window, nullptr, &r, u"text", 0x00FF00, c.format), 12);
        ASSERT_EQ(RecordingSurface::log.size(), 1u);
        EXPECT_EQ(RecordingSurface::log[0], "DrawTextW(-1," + std::to_string(c.measured) + ",65280,0,0,0,0,8)")
            << std::hex << c.format;
        EXPECT_EQ(r.right, 50); // kept
        EXPECT_EQ(r.bottom, 18);
        EXPECT_TRUE(List().empty());
    }
    RecordingSurface::log.clear();
    SurfaceRect r{5, 6, 50, 60};
    // Without 0x8000 the format passes unchanged, 0x11 as 17, and the rectangle is recorded as the
    // screen left it.
    EXPECT_EQ(Window_DrawTextW(window, nullptr, &r, u"text", 0x00FF00, 0x11), 12);
    EXPECT_EQ(RecordingSurface::log[0], "DrawTextW(-1,17,65280,0,0,0,0,8)");
    EXPECT_EQ(List(), (std::vector<SurfaceRect>{{5, 6, 999, 18}}));
    EXPECT_EQ(Window_DrawTextA(window, nullptr, &r, "text", 0, 0x20), 5);
    EXPECT_EQ(RecordingSurface::log.back(), "DrawTextA(-1,32,8)");
    EXPECT_EQ(Window_DrawTextW(window, nullptr, nullptr, u"text", 0, 0), 0);
}

// A display module's frame surface (driver code 9) draws its own shapes.
class ModuleScreen : public RecordingSurface {
public:
    ModuleScreen() : RecordingSurface(64, 48) { driverCode = 9; }
    // Answering 1 makes Window_Polyline hand each segment to HardwareLine instead of having its
    // pixels set.
    int32_t HasHardwareLine() override { return 1; }
    int32_t HardwareLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t t, uint32_t colour) override {
        Record("HardwareLine", x1, y1, x2, y2, t, colour);
        return 1;
    }
};

TEST_F(ScreenDrawing, ModuleScreensDrawShapesThemselves) {
    cSurfaceHandle* module = NewSurfaceHandle();
    SetSurfacePrototype(module, new ModuleScreen);
    ASSERT_EQ(Window_SetLogicalScreen(window, module), 1);
    FreeSurfaceHandle(screen);
    screen = module;
    app->modeWord |= SCREEN_MODE_DISPLAY_MODULE;
    Window_SetPen(window, 0x0000FF, plat::kPenSolid, 2);
    RecordingSurface::log.clear();
    // Reversed on purpose: sorted it is {10,5,30,20}, 20 wide and 15 high. With a pen of 2 the
    // bottom strip starts at 20 - 2 = 18 and the right one at 30 - 2 = 28.
    SurfaceRect r{30, 20, 10, 5};
    Window_DrawRect(window, &r);
    EXPECT_EQ(RecordingSurface::log,
              (std::vector<std::string>{"FillRect(10,5,20,2,255)", "FillRect(10,5,2,15,255)",
                                        "FillRect(10,18,20,2,255)", "FillRect(28,5,2,15,255)"}));
    // The handle's own rectangle: spans wider than 32 bits are clamped.
    RecordingSurface::log.clear();
    // The width would be 4294967295 and is cut to 2147483647. The right strip is still placed from
    // the right edge, 2147483647 - 2, not from the left edge plus the cut width.
    SurfaceRect wide{INT32_MIN, 0, INT32_MAX, 10};
    Window_DrawRect(window, &wide);
    EXPECT_EQ(RecordingSurface::log,
              (std::vector<std::string>{"FillRect(-2147483648,0,2147483647,2,255)", "FillRect(-2147483648,0,2,10,255)",
                                        "FillRect(-2147483648,8,2147483647,2,255)",
                                        "FillRect(2147483645,0,2,10,255)"}));
    RecordingSurface::log.clear();
    plat::Point points[] = {{1, 2}, {3, 4}, {5, 6}};
    Window_Polyline(window, points, 2);
    EXPECT_EQ(RecordingSurface::log,
              (std::vector<std::string>{"HardwareLine(1,2,3,4,2,255)", "HardwareLine(3,4,5,6,2,255)"}));
    EXPECT_TRUE(List().empty());
}

// A module screen that cannot draw lines itself gets the polyline's pixels
// all the same, and still records nothing.
TEST_F(ScreenDrawing, ModuleScreensWithoutLinesGetThemDrawn) {
    auto* plain = new RecordingSurface(16, 12);
    plain->driverCode = 13;
    cSurfaceHandle* module = NewSurfaceHandle();
    SetSurfacePrototype(module, plain);
    ASSERT_EQ(Window_SetLogicalScreen(window, module), 1);
    FreeSurfaceHandle(screen);
    screen = module;
    app->modeWord |= SCREEN_MODE_DISPLAY_MODULE;
    Window_SetPen(window, 0x0000FF, plat::kPenSolid, 1);
    // Pixels are read from the surface that the window's record draws into.
    auto* drawn = dynamic_cast<RecordingSurface*>(window->screenImpl);
    ASSERT_NE(drawn, nullptr);
    plat::Point points[] = {{1, 1}, {4, 1}, {4, 3}};
    Window_Polyline(window, points, 2);
    std::vector<std::pair<int, int>> lit;
    // Rows form the outer loop, so lit comes out in the order of the expected list. The shared
    // corner 4,1 and both end points are painted.
    for (int y = 0; y < drawn->height; ++y)
        for (int x = 0; x < drawn->width; ++x)
            if (drawn->pixels[static_cast<size_t>(y) * drawn->width + x] == 0x0000FF) lit.emplace_back(x, y);
    EXPECT_EQ(lit, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}}));
    EXPECT_TRUE(List().empty());
}

} // namespace

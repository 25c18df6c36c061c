// The shell's rules that need no window: the frame window's fit, the docking
// of sub-application windows, the display-mode search and menu item images.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "quillrun/app/shell/shell.h"

namespace {

using namespace quillrun;
using plat::Rect;

// Each row gives one window's flags, sizes and current rectangle with the rectangle it should get.
// Move and resize are expected separately, so a window that only needs one of the two is not asked
// for both.
TEST(FrameFit, TopLevelRules) {
    struct Case {
        const char* what;
        uint16_t flags1, flags2;
        Rect current;
        int32_t frameW, frameH, clientW, clientH, screenW, screenH;
        Rect wanted;
        bool move, resize;
    };
    // Centring halves the space left over: (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120. A
    // client larger than the screen counts only up to the screen, so 1500 x 900 on 1000 x 700
    // gives (1000 - 200) / 2 = 400. With the ratio kept, 320 x 240 in 800 x 300 is bound by the
    // height: 300 high, 400 wide, 200 from the left. For 1000 x 1 in 10 x 10 the height would
    // round to nothing, so it is held at 1.
    const Case cases[] = {
        {"centred", 0, 0, {0, 0, 320, 240}, 320, 240, 640, 480, 1024, 768, {160, 120, 480, 360}, true, false},
        {"centred in the screen part of a larger client", 0, 0, {0, 0, 100, 100}, 200, 100, 1500, 900, 1000, 700,
         {400, 300, 600, 400}, true, true},
        {"a frame larger than the client goes negative", 0, 0, {0, 0, 10, 10}, 800, 600, 640, 480, 1024, 768,
         {-80, -60, 720, 540}, true, true},
        {"kept position", 0, kFlags2KeepPosition, {5, 7, 100, 100}, 320, 240, 640, 480, 1024, 768, {5, 7, 325, 247},
         false, true},
        {"stretched fills the client", kFlags1Stretched, 0, {10, 10, 20, 20}, 320, 240, 640, 400, 1024, 768,
         {0, 0, 640, 400}, true, true},
        {"kept ratio, height bound", kFlags1Stretched | kFlags1KeepRatio, 0, {0, 0, 1, 1}, 320, 240, 800, 300, 1024,
         768, {200, 0, 600, 300}, true, true},
        {"kept ratio, width bound", kFlags1Stretched | kFlags1KeepRatio, 0, {0, 0, 1, 1}, 320, 240, 400, 600, 1024,
         768, {0, 150, 400, 450}, true, true},
        {"kept ratio never below one pixel", kFlags1Stretched | kFlags1KeepRatio, 0, {0, 0, 1, 1}, 1000, 1, 10, 10,
         1024, 768, {0, 4, 10, 5}, true, true},
        {"already in place", 0, 0, {160, 120, 480, 360}, 320, 240, 640, 480, 1024, 768, {160, 120, 480, 360}, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new input for each row leaves the fields not set here, such as the sub-application and
        // MDI ones, at their defaults.
        FitInput in;
        in.flags1 = c.flags1;
        in.flags2 = c.flags2;
        in.current = c.current;
        in.frameWidth = c.frameW;
        in.frameHeight = c.frameH;
        in.clientWidth = c.clientW;
        in.clientHeight = c.clientH;
        in.screenWidth = c.screenW;
        in.screenHeight = c.screenH;
        const FitResult r = ComputeFrameFit(in);
        EXPECT_EQ(r.wanted, c.wanted);
        EXPECT_EQ(r.move, c.move);
        EXPECT_EQ(r.resize, c.resize);
    }
}

TEST(FrameFit, SubApplicationsKeepTheirPlace) {
    FitInput in;
    in.subApplication = true;
    in.current = {30, 40, 130, 140};
    in.recordedWidth = 500;
    in.recordedHeight = 50;
    in.frameWidth = 200;
    in.frameHeight = 300;
    // Limited by the frame, stored back; the position stays.
    FitResult r = ComputeFrameFit(in);
    // Each dimension takes the smaller of recorded and frame size: min(500, 200) = 200 and min(50,
    // 300) = 50, added to the corner 30, 40.
    EXPECT_EQ(r.wanted, (Rect{30, 40, 230, 90}));
    EXPECT_EQ(r.storedWidth, 200);
    EXPECT_EQ(r.storedHeight, 50);
    EXPECT_FALSE(r.move);
    // Docked: the recorded size as it is; current size: nothing changes.
    in.creationFlags = kCreationDocked;
    // The frame's width of 200 does not limit a docked window: 30 + 500 = 530. The limited size
    // above came back in the result only, so the input still records 500.
    EXPECT_EQ(ComputeFrameFit(in).wanted, (Rect{30, 40, 530, 90}));
    // This replaces the docked flag rather than adding to it.
    in.creationFlags = kCreationCurrentSize;
    r = ComputeFrameFit(in);
    EXPECT_FALSE(r.move || r.resize);
    // The top-level application of an MDI frame never moves its window.
    FitInput mdi;
    mdi.mdi = true;
    mdi.current = {1, 2, 3, 4};
    mdi.frameWidth = 320;
    mdi.frameHeight = 240;
    r = ComputeFrameFit(mdi);
    EXPECT_FALSE(r.move || r.resize);
}

// The side is chosen by two bits beside the docked flag: none for left, 0x400000 for top, 0x800000
// for right, both for bottom. Only the height of a top or bottom window's rectangle counts, and
// only the width of a left or right one's.
TEST(DockLayout, FourSidesAndHiddenWindows) {
    // Client 800 x 600. Top 50 and 70 high (the higher counts), bottom 40,
    // left 100 and right 120 between them; a hidden left window of 300 does not count.
    std::vector<DockedWindow> docked = {
        {kCreationDocked | 0x400000, true, {0, 0, 10, 50}},   // top
        {kCreationDocked | 0x400000, true, {0, 0, 10, 70}},   // top
        {kCreationDocked | 0xC00000, true, {0, 0, 10, 40}},   // bottom
        {kCreationDocked, true, {0, 0, 100, 10}},             // left
        {kCreationDocked | 0x800000, true, {0, 0, 120, 10}},  // right
        {kCreationDocked, false, {0, 0, 300, 10}},            // left, hidden
    };
    // The margins come back in the order left, top, right, bottom, and the windows' rectangles are
    // rewritten in place.
    const DockLayout layout = ComputeDockLayout(800, 600, docked);
    EXPECT_EQ(layout.margins[0], 100);
    EXPECT_EQ(layout.margins[1], 70);
    EXPECT_EQ(layout.margins[2], 120);
    EXPECT_EQ(layout.margins[3], 40);
    // What the margins leave: 800 - 120 = 680 and 600 - 40 = 560.
    EXPECT_EQ(layout.mdiClient, (Rect{100, 70, 680, 560}));
    // Top and bottom windows span the full width. Two on the same side both start at the edge and
    // overlap, which is why the margin is the larger height and not the sum.
    EXPECT_EQ(docked[0].rect, (Rect{0, 0, 800, 50}));
    EXPECT_EQ(docked[1].rect, (Rect{0, 0, 800, 70}));
    EXPECT_EQ(docked[2].rect, (Rect{0, 560, 800, 600}));
    EXPECT_EQ(docked[3].rect, (Rect{0, 70, 100, 560}));
    EXPECT_EQ(docked[4].rect, (Rect{680, 70, 800, 560}));
    // A hidden window is still placed, but takes no room.
    EXPECT_EQ(docked[5].rect, (Rect{0, 70, 300, 560}));
    // Taller docks than the client: the sides get no height.
    std::vector<DockedWindow> tall = {{kCreationDocked | 0x400000, true, {0, 0, 10, 400}},
                                      {kCreationDocked | 0xC00000, true, {0, 0, 10, 400}},
                                      {kCreationDocked, true, {0, 0, 50, 10}}};
    // 400 + 400 exceeds the height of 600, so the room between would be -200; it is held at zero.
    ComputeDockLayout(800, 600, tall);
    EXPECT_EQ(tall[2].rect.bottom - tall[2].rect.top, 0);
}

// The first pass over a list of modes, then the relaxed pass when asked.
DisplayModeSearch Search(const std::vector<std::array<int32_t, 3>>& modes, DisplayModeSearch s) {
    // A false return from the callback ends the enumeration early. The search state is this
    // function's own copy, so the caller's stays as it was.
    for (const auto& m : modes)
        if (!DisplayModeCallback(m[0], m[1], m[2], &s)) break;
    return s;
}

TEST(DisplayModes, ClosestModeOfTheWindow) {
    const std::vector<std::array<int32_t, 3>> modes = {
        {1920, 1080, 32}, {1280, 720, 32}, {1024, 768, 32}, {800, 600, 32}, {854, 480, 32}, {640, 400, 32},
    };
    struct Case {
        const char* what;
        int32_t w, h, d;
        bool aspect;
        double tolerance;
        bool relaxed;
        std::array<int32_t, 3> best; // depth 0: none
    };
    // Height over width, 0.5625 here; a 4:3 mode gives 0.75.
    const double ratio169 = 1080.0 / 1920.0;
    // In the first row 640 x 400 is too low, and 800 x 600 wins over 854 x 480 although it has
    // more pixels, so the choice does not go by area. In the second, 480 / 854 is about 0.5621,
    // within 0.005 of the screen's ratio, while 800 x 600 is far outside it.
    const Case cases[] = {
        {"smallest mode of at least 640 x 480", 640, 480, 32, false, 0, false, {800, 600, 32}},
        {"16:9 screen, kept ratio, no 4:3 mode", 640, 480, 32, true, 0.005, false, {854, 480, 32}},
        {"exact mode stops the search", 1024, 768, 32, false, 0, false, {1024, 768, 32}},
        {"nothing large enough", 2000, 2000, 32, false, 0, false, {0, 0, 0}},
        {"a deeper wish finds nothing", 640, 480, 64, false, 0, false, {0, 0, 0}},
        {"relaxed: closest in width, not farther in height", 2000, 1100, 32, false, 0, true, {1920, 1080, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayModeSearch s;
        s.wantedWidth = c.w;
        s.wantedHeight = c.h;
        s.wantedDepth = c.d;
        s.aspect = c.aspect;
        s.screenRatio = ratio169;
        s.tolerance = c.tolerance;
        s.relaxed = c.relaxed;
        const DisplayModeSearch found = Search(modes, s);
        // A search that finds nothing leaves all three at zero.
        EXPECT_EQ(found.bestWidth, c.best[0]);
        EXPECT_EQ(found.bestHeight, c.best[1]);
        EXPECT_EQ(found.bestDepth, c.best[2]);
    }
}

TEST(MenuImages, FitInTheSixteenSquare) {
    struct Case {
        int32_t w, h;
        Rect box;
    };
    // Small images are centred, not enlarged: 8 x 4 starts at (16 - 8) / 2 = 4 and (16 - 4) / 2 =
    // 6. Larger ones shrink in proportion: 32 x 8 becomes 16 x 4, and 5 x 40 becomes 2 x 16. A
    // side that would vanish, as in 1 x 100, stays one pixel, but an image with no width gets an
    // empty box.
    const Case cases[] = {
        {16, 16, {0, 0, 16, 16}}, {8, 4, {4, 6, 12, 10}},  {32, 8, {0, 6, 16, 10}},
        {5, 40, {7, 0, 9, 16}},   {1, 100, {7, 0, 8, 16}}, {0, 5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitMenuImage(c.w, c.h), c.box) << c.w << " x " << c.h;
}

} // namespace

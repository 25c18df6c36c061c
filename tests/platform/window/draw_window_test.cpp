/*
 * Draws through window DCs and checks the result in the window's client pixels. The fixture
 * installs the drawing layer after the base setup, and each test makes a window, gets a DC by
 * acquiring one or by beginning a paint, draws, then fetches the pixels to compare. Window code
 * passes DCs as plain integers, hence the casts in both directions.
 */
#include <gtest/gtest.h>

#include "platform/draw/draw.h"
#include "platform/window/window.h"
#include "tests/platform/window/window_fixture.h"

namespace wintest {

using namespace plat;

class DrawWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        InstallWindowDrawing();
    }
    void TearDown() override {
        // The provider is taken away before the base fixture tears down, the reverse of the setup
        // order.
        SetDeviceContextProvider(nullptr);
        WindowTest::TearDown();
    }
};

TEST_F(DrawWindowTest, WindowDCsDrawIntoTheClientPixelsAndFollowResizes) {
    WindowHandle w = Make(style::Popup | style::Visible, Rect{0, 0, 40, 30});
    ASSERT_NE(w, nullptr);
    DC* dc = reinterpret_cast<DC*>(AcquireWindowDC(w, false));
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(SetPixelColour(dc, 3, 4, RgbColour(1, 2, 3)), RgbColour(1, 2, 3));
    auto pixels = GetClientPixels(w);
    // Pixels hold red in the high byte: 1, 2, 3 reads back as 0x010203.
    EXPECT_EQ(pixels->At(3, 4), 0x00010203u);

    // The same DC after the window grew draws into the new pixels.
    ASSERT_TRUE(MoveWindow(w, 0, 0, 200, 100, false));
    Brush* red = NewSolidBrush(RgbColour(255, 0, 0));
    // This area lies wholly outside the first 40 by 30 size, so a DC still bound to the old pixels
    // could not fill it.
    EXPECT_TRUE(FillRectWith(dc, Rect{150, 80, 160, 90}, red));
    pixels = GetClientPixels(w);
    EXPECT_EQ(pixels->At(155, 85), 0x00FF0000u);
    Rect box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, pixels->width);
    ReleaseWindowDC(w, reinterpret_cast<uintptr_t>(dc));

    // A DC held past the window's end draws nothing.
    DC* late = reinterpret_cast<DC*>(AcquireWindowDC(w, true));
    ASSERT_NE(late, nullptr);
    DestroyWindow(w);
    EXPECT_FALSE(FillRectWith(late, Rect{0, 0, 10, 10}, red));
    EXPECT_EQ(PixelColour(late, 0, 0), kNoColour);
    ReleaseWindowDC(w, reinterpret_cast<uintptr_t>(late));
    DeleteBrush(red);
}

TEST_F(DrawWindowTest, PaintDCsAreClippedToTheAreaToPaint) {
    WindowHandle w = Make(style::Popup | style::Visible, Rect{0, 0, 50, 50});
    ASSERT_NE(w, nullptr);
    DrainQueue();
    Rect dirty{10, 10, 20, 20};
    InvalidateRect(w, &dirty, false);
    PaintInfo info;
    BeginPaint(w, &info);
    DC* dc = reinterpret_cast<DC*>(info.dc);
    ASSERT_NE(dc, nullptr);
    Brush* blue = NewSolidBrush(RgbColour(0, 0, 255));
    // The fill covers the whole client area, so only the paint clip can keep pixels outside the
    // dirty square unchanged.
    FillRectWith(dc, Rect{0, 0, 50, 50}, blue);
    EndPaint(w, &info);
    auto pixels = GetClientPixels(w);
    EXPECT_EQ(pixels->At(15, 15), 0x000000FFu);
    EXPECT_NE(pixels->At(5, 5), 0x000000FFu);
    // Right and bottom edges are exclusive: 19 is the last painted column and row.
    EXPECT_NE(pixels->At(20, 20), 0x000000FFu);
    DeleteBrush(blue);
}

} // namespace wintest

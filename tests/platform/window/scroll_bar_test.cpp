// The "SCROLLBAR" control, clicked headless: arrows, page areas and the thumb
// dragged send msg::VScroll or msg::HScroll with their codes, the position
// and the bar's handle to the parent; the range and the thumb are clamped.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/window/scroll_bar.h"
#include "tests/platform/window/window_fixture.h"

namespace {

using namespace plat;
using wintest::WindowTest;

class ScrollBarTest : public WindowTest {
protected:
    WindowHandle Bar(WindowHandle parent, bool vertical, Rect r) {
        CreateWindowParams p;
        p.className = kScrollBarClass;
        p.style = style::Child | style::Visible | (vertical ? sbs::Vertical : sbs::Horizontal);
        p.x = r.left;
        p.y = r.top;
        p.width = r.Width();
        p.height = r.Height();
        p.parent = parent;
        return CreateWindow(p);
    }
    // The scroll messages the parent saw since the last call: (code, position).
    static std::vector<std::pair<uint32_t, int32_t>> Scrolls(uint32_t message, WindowHandle bar) {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const wintest::Seen& s : wintest::Of(message)) {
            EXPECT_EQ(s.lParam, reinterpret_cast<intptr_t>(bar));
            out.push_back({static_cast<uint32_t>(s.wParam & 0xFFFF), static_cast<int16_t>(s.wParam >> 16)});
        }
        wintest::log().clear();
        return out;
    }
    static void Click(WindowHandle bar, Point at) {
        InjectMouseMoveTo(bar, at);
        InjectMouseButton(MouseButton::Left, true);
        InjectMouseButton(MouseButton::Left, false);
        Pump();
    }
};

TEST_F(ScrollBarTest, VerticalBarSendsItsCodes) {
    WindowHandle parent = Make(style::Visible, {0, 0, 200, 200});
    WindowHandle bar = Bar(parent, true, {100, 0, 116, 116}); // arrows 16, track 84, thumb 16
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetWindowClassName(bar), kScrollBarClass);
    EXPECT_TRUE(SetScrollRange(bar, 0, 68, false));
    EXPECT_EQ(SetScrollPos(bar, 100, false), 0);
    EXPECT_EQ(GetScrollPos(bar), 68); // clamped
    SetScrollPos(bar, 0, false);
    Pump();
    wintest::log().clear();
    using Codes = std::vector<std::pair<uint32_t, int32_t>>;
    Click(bar, {8, 110}); // down arrow
    EXPECT_EQ(Scrolls(msg::VScroll, bar), (Codes{{sb::LineDown, 0}, {sb::EndScroll, 0}}));
    Click(bar, {8, 4}); // up arrow
    EXPECT_EQ(Scrolls(msg::VScroll, bar), (Codes{{sb::LineUp, 0}, {sb::EndScroll, 0}}));
    Click(bar, {8, 80}); // below the thumb (at 16..32)
    EXPECT_EQ(Scrolls(msg::VScroll, bar), (Codes{{sb::PageDown, 0}, {sb::EndScroll, 0}}));
    SetScrollPos(bar, 68, false); // thumb at 84..100
    Click(bar, {8, 40});
    EXPECT_EQ(Scrolls(msg::VScroll, bar), (Codes{{sb::PageUp, 0}, {sb::EndScroll, 0}}));
    // The thumb dragged 34 pixels up from the bottom: half the range.
    InjectMouseMoveTo(bar, {8, 90});
    InjectMouseButton(MouseButton::Left, true);
    InjectMouseMoveTo(bar, {8, 56});
    InjectMouseButton(MouseButton::Left, false);
    Pump();
    EXPECT_EQ(Scrolls(msg::VScroll, bar), (Codes{{sb::ThumbTrack, 34}, {sb::ThumbPosition, 34}, {sb::EndScroll, 0}}));
    EXPECT_EQ(GetScrollPos(bar), 68); // the owner sets the position
    // Another window is not a bar.
    EXPECT_FALSE(SetScrollRange(parent, 0, 5, false));
    EXPECT_EQ(GetScrollPos(parent), 0);
}

TEST_F(ScrollBarTest, HorizontalBarAndEmptyRange) {
    WindowHandle parent = Make(style::Visible, {0, 0, 200, 200});
    WindowHandle bar = Bar(parent, false, {0, 100, 100, 116});
    ASSERT_NE(bar, nullptr);
    SetScrollRange(bar, 0, 0, false);
    Pump();
    wintest::log().clear();
    using Codes = std::vector<std::pair<uint32_t, int32_t>>;
    Click(bar, {95, 8});
    EXPECT_EQ(Scrolls(msg::HScroll, bar), (Codes{{sb::LineDown, 0}, {sb::EndScroll, 0}}));
    Click(bar, {50, 8}); // no thumb, no page areas
    EXPECT_TRUE(Scrolls(msg::HScroll, bar).empty());
    EXPECT_EQ(GetSystemMetric(Metric::VScrollWidth), 16);
    EXPECT_EQ(GetSystemMetric(Metric::HScrollHeight), 16);
}

} // namespace

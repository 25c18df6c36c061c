// The "SCROLLBAR" control, clicked headless: arrows, page areas and the thumb
// dragged send msg::VScroll or msg::HScroll with their codes, the position
// and the bar's handle to the parent; the range and the thumb are clamped.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/base/time.h"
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
            out.push_back({static_cast<uint32_t>(s.wParam & 0xFFFF), ScrollMessagePosition(s.wParam)});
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

// An arrow held down steps again after 250 ms, then every 50 ms while the
// pointer stays on it; a page area held down pages until the thumb reaches
// the pointer. The wheel steps three lines a notch.
TEST_F(ScrollBarTest, HeldPartsRepeatAndTheWheelSteps) {
    FakeClock clock(1000);
    ScopedClock use(&clock);
    WindowHandle parent = Make(style::Visible, {0, 0, 200, 200});
    WindowHandle bar = Bar(parent, true, {100, 0, 116, 116}); // thumb at 16 + position
    ASSERT_NE(bar, nullptr);
    SetScrollRange(bar, 0, 68, false);
    // The owner moves the thumb a page of 20 for each PageDown.
    wintest::reaction() = [bar](WindowHandle, uint32_t m, uintptr_t wp, intptr_t, intptr_t*) {
        if (m == msg::VScroll && (wp & 0xFFFF) == sb::PageDown) SetScrollPos(bar, GetScrollPos(bar) + 20, true);
        return false;
    };
    Pump();
    wintest::log().clear();
    using Codes = std::vector<std::pair<uint32_t, int32_t>>;
    const Codes none, line{{sb::LineDown, 0}}, page{{sb::PageDown, 0}};
    auto after = [&](uint32_t ms) {
        clock.Advance(ms);
        Pump();
        return Scrolls(msg::VScroll, bar);
    };
    InjectMouseMoveTo(bar, {8, 110}); // the down arrow
    InjectMouseButton(MouseButton::Left, true);
    EXPECT_EQ(after(0), line);
    EXPECT_EQ(after(249), none);
    EXPECT_EQ(after(1), line);
    EXPECT_EQ(after(50), line);
    EXPECT_EQ(after(50), line);
    InjectMouseMoveTo(bar, {8, 60}); // off the arrow: it waits
    EXPECT_EQ(after(50), none);
    EXPECT_EQ(after(50), none);
    InjectMouseMoveTo(bar, {8, 112}); // back on it
    EXPECT_EQ(after(50), line);
    InjectMouseButton(MouseButton::Left, false);
    EXPECT_EQ(after(0), (Codes{{sb::EndScroll, 0}}));
    EXPECT_EQ(after(500), none);

    InjectMouseMoveTo(bar, {8, 90}); // below the thumb (16..32)
    InjectMouseButton(MouseButton::Left, true);
    EXPECT_EQ(after(0), page);  // thumb at 36..52
    EXPECT_EQ(after(250), page); // 56..72
    EXPECT_EQ(after(50), page);  // 76..92: under the pointer
    EXPECT_EQ(after(50), none);
    EXPECT_EQ(after(200), none);
    InjectMouseButton(MouseButton::Left, false);
    EXPECT_EQ(after(0), (Codes{{sb::EndScroll, 0}}));
    wintest::reaction() = nullptr;

    // The wheel: towards the user steps down, away up; half notches add up.
    auto wheel = [&](int16_t delta) {
        SendMessage(bar, msg::MouseWheel, static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16, 0);
        return Scrolls(msg::VScroll, bar);
    };
    EXPECT_EQ(wheel(-120), (Codes{{sb::LineDown, 0}, {sb::LineDown, 0}, {sb::LineDown, 0}, {sb::EndScroll, 0}}));
    EXPECT_EQ(wheel(60), (Codes{{sb::LineUp, 0}, {sb::EndScroll, 0}}));
    EXPECT_EQ(wheel(60), (Codes{{sb::LineUp, 0}, {sb::LineUp, 0}, {sb::EndScroll, 0}}));
    EXPECT_EQ(wheel(20), none);
}

// A parent that destroys the bar when it hears a step: the bar reads nothing
// of itself afterwards, and no repeat or further line follows.
TEST_F(ScrollBarTest, ABarDestroyedByItsStepStops) {
    FakeClock clock(1000);
    ScopedClock use(&clock);
    WindowHandle parent = Make(style::Visible, {0, 0, 200, 200});
    for (int wheel = 0; wheel < 2; ++wheel) {
        WindowHandle bar = Bar(parent, true, {100, 0, 116, 116});
        ASSERT_NE(bar, nullptr);
        SetScrollRange(bar, 0, 68, false);
        Pump();
        wintest::reaction() = [bar](WindowHandle, uint32_t m, uintptr_t, intptr_t, intptr_t*) {
            if (m == msg::VScroll && IsWindow(bar)) DestroyWindow(bar);
            return false;
        };
        wintest::log().clear();
        if (wheel) {
            SendMessage(bar, msg::MouseWheel, static_cast<uintptr_t>(static_cast<uint16_t>(-240)) << 16, 0);
        } else {
            InjectMouseMoveTo(bar, {8, 110});
            InjectMouseButton(MouseButton::Left, true);
            Pump();
            clock.Advance(1000);
            Pump();
            InjectMouseButton(MouseButton::Left, false);
            Pump();
        }
        EXPECT_FALSE(IsWindow(bar));
        // One step; the end of the scroll may follow as the bar lets the mouse go.
        size_t steps = 0;
        for (const wintest::Seen& seen : wintest::Of(msg::VScroll)) steps += (seen.wParam & 0xFFFF) != sb::EndScroll;
        EXPECT_EQ(steps, 1u) << (wheel ? "wheel" : "arrow");
        wintest::reaction() = nullptr;
    }
}

} // namespace

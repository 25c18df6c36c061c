// The keyboard focus between the player's windows on the real display, with
// a window manager and without one.
#include "tests/display/display_fixture.h"

namespace xdisplay {
namespace {

class Focus : public DisplayTest {
protected:
    // Taps a key and answers the window its character went to.
    plat::WindowHandle TypedInto() {
        Seen().clear();
        X().Tap('K');
        if (!PumpUntil([] { return !ParamsOf(plat::msg::Char).empty(); })) return nullptr;
        for (const SeenMessage& m : Seen())
            if (m.message == plat::msg::Char) return m.window;
        return nullptr;
    }
};

TEST_F(Focus, TheWindowShownLastHasTheKeysAndAClickGivesThemToAnother) {
    plat::WindowHandle first = MakeFocusedWindow("first window", {60, 80, 360, 300});
    ASSERT_NE(first, nullptr);
    plat::WindowHandle second = MakeFocusedWindow("second window", {500, 80, 800, 300});
    ASSERT_NE(second, nullptr);
    // The window manager's active window is the same.
    if (WithWindowManager()) {
        EXPECT_EQ(X().ClientOf(X().ActiveWindow()), XWindowOf(second));
    }

    EXPECT_EQ(TypedInto(), second);

    // A click in the first window's client area activates it and its keys
    // go to it.
    plat::Point inFirst{100, 100};
    ASSERT_TRUE(plat::ClientToScreen(first, &inFirst));
    X().Click(inFirst.x, inFirst.y);
    ASSERT_TRUE(PumpUntil([&] { return plat::GetActiveWindow() == first; }));
    EXPECT_EQ(TypedInto(), first);
    if (WithWindowManager()) {
        EXPECT_TRUE(WaitForKeyboard(first));
        EXPECT_EQ(X().ClientOf(X().ActiveWindow()), XWindowOf(first));
    }
}

} // namespace
} // namespace xdisplay

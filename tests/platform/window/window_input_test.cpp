#include "tests/platform/window/window_fixture.h"

#include "platform/window/window_menu.h"
#include "platform/window/window_msgbox.h"

namespace {

using namespace plat;
using wintest::Filtered;
using wintest::Of;
using wintest::WindowTest;

constexpr uint32_t kFramed = style::OverlappedWindow;

TEST_F(WindowTest, ActivationAndFocusMessages) {
    WindowHandle a = Make(kFramed | style::Visible, {0, 0, 300, 200});
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    // The first activation tells the application it became active.
    EXPECT_EQ(Filtered({msg::ActivateApp, msg::NcActivate, msg::Activate, msg::SetFocus}, a),
              (std::vector<uint32_t>{msg::ActivateApp, msg::NcActivate, msg::Activate, msg::SetFocus}));

    WindowHandle b = Make(kFramed | style::Visible, {50, 50, 350, 250});
    WindowHandle edit = Make(style::Child | style::Visible, {5, 5, 55, 25}, b);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetTopLevelWindows().front(), b);
    auto deactivated = Of(msg::Activate, a);
    ASSERT_EQ(deactivated.size(), 2u);
    EXPECT_EQ(LowWord(deactivated[1].wParam), activation::Inactive);
    EXPECT_EQ(deactivated[1].lParam, reinterpret_cast<intptr_t>(b));
    EXPECT_EQ(Filtered({msg::KillFocus}, a).size(), 1u);

    // Focusing a child of another window activates that window first.
    wintest::log().clear();
    EXPECT_EQ(SetFocus(a), b);
    EXPECT_EQ(SetFocus(edit), a);
    EXPECT_EQ(GetActiveWindow(), b);
    auto gained = Of(msg::SetFocus, edit);
    ASSERT_EQ(gained.size(), 1u);
    EXPECT_EQ(gained[0].wParam, reinterpret_cast<uintptr_t>(b));

    // Deactivating everything tells the application too.
    wintest::log().clear();
    SetActiveWindow(nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    auto app = Of(msg::ActivateApp);
    ASSERT_EQ(app.size(), 2u); // both top-level windows
    EXPECT_EQ(app[0].wParam, 0u);

    // Destroying the active window passes activation on.
    SetActiveWindow(b);
    DestroyWindow(b);
    EXPECT_EQ(GetActiveWindow(), a);
}

TEST_F(WindowTest, KeysGoToTheFocusAndKeyStatesFollowTheQueue) {
    WindowHandle top = Make(kFramed | style::Visible, {0, 0, 300, 200});
    WindowHandle edit = Make(style::Child | style::Visible, {5, 5, 55, 25}, top);
    SetFocus(edit);
    DrainQueue();
    wintest::log().clear();

    InjectKey(vk::Right, true);
    EXPECT_TRUE(GetAsyncKeyState(vk::Right) & 0x8000);
    EXPECT_FALSE(GetKeyState(vk::Right) & 0x8000); // not taken yet
    InjectKey(vk::Right, true); // auto-repeat: bit 30 says it was down
    InjectKey(vk::RMenu, true);
    InjectKey('X', true);
    InjectKey('X', false);
    InjectKey(vk::RMenu, false);
    InjectKey(vk::Right, false);
    Pump();
    EXPECT_FALSE(GetKeyState(vk::Right) & 0x8000);
    EXPECT_EQ(GetKeyState(vk::Right) & 1, 1); // one press toggled it
    EXPECT_EQ(GetKeyState(vk::Menu) & 0x8000, 0);

    std::vector<std::pair<uint32_t, uintptr_t>> got;
    std::vector<uint32_t> flags;
    for (const auto& s : wintest::log()) {
        if (s.window != edit || s.message < msg::KeyDown || s.message > msg::SysChar) continue;
        got.push_back({s.message, s.wParam});
        flags.push_back(static_cast<uint32_t>(s.lParam) >> 24);
    }
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uintptr_t>>{{msg::KeyDown, vk::Right},
                                                                 {msg::KeyDown, vk::Right},
                                                                 {msg::SysKeyDown, vk::Menu},
                                                                 {msg::SysKeyDown, 'X'},
                                                                 {msg::SysChar, 'x'},
                                                                 {msg::SysKeyUp, 'X'},
                                                                 {msg::SysKeyUp, vk::Menu},
                                                                 {msg::KeyUp, vk::Right}}));
    // Bits 24 (right-hand key), 29 (Alt), 30 (was down), 31 (released).
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x00, 0x40, 0x21, 0x20, 0x20, 0xE0, 0xC1, 0xC0}));

    // Nothing has the focus: keys go to the active window.
    SetFocus(nullptr);
    wintest::log().clear();
    InjectKey(vk::Space, true);
    Pump();
    EXPECT_EQ(Of(msg::KeyDown, top).size(), 1u);
}

// A control that takes the focus or the capture back while its box is
// destroyed (an entry field that refocuses itself as it loses the focus, a
// drag that recaptures) does not keep them after it is gone: the keys go to
// the window the box leaves active.
TEST_F(WindowTest, FocusAndCaptureDoNotStayOnADestroyedWindow) {
    WindowHandle main = Make(kFramed | style::Visible, {0, 0, 300, 200});
    WindowHandle box = Make(kFramed | style::Visible, {40, 40, 240, 160}, main); // owned by main
    WindowHandle entry = Make(style::Child | style::Visible, {5, 5, 105, 25}, box);
    ASSERT_EQ(GetActiveWindow(), box);
    SetFocus(entry);
    SetCapture(entry);
    ASSERT_EQ(GetFocus(), entry);
    wintest::reaction() = [&](WindowHandle w, uint32_t m, uintptr_t, intptr_t, intptr_t* r) {
        if (w != entry) return false;
        if (m == msg::KillFocus) SetFocus(entry);
        if (m == msg::CaptureChanged) SetCapture(entry);
        if (m != msg::KillFocus && m != msg::CaptureChanged) return false;
        *r = 0;
        return true;
    };
    DestroyWindow(box);
    EXPECT_FALSE(IsWindow(entry));
    EXPECT_EQ(GetFocus(), main);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetActiveWindow(), main);
    DrainQueue();
    wintest::log().clear();
    InjectKey(vk::Space, true);
    InjectKey(vk::Space, false);
    Pump();
    EXPECT_EQ(Of(msg::KeyDown, main).size(), 1u);
}

TEST_F(WindowTest, MouseMessagesFindTheirWindow) {
    WindowHandle top = Make(kFramed | style::Visible, {100, 100, 400, 300});
    WindowHandle child = Make(style::Child | style::Visible, {10, 20, 110, 70}, top);
    DrainQueue();
    wintest::log().clear();

    InjectMouseMoveTo(child, {5, 6});
    Point p;
    GetCursorPos(&p);
    EXPECT_EQ(p, (Point{108 + 10 + 5, 131 + 20 + 6}));
    InjectMouseButton(MouseButton::Left, true);
    InjectMouseButton(MouseButton::Left, false);
    InjectMouseMoveTo(top, {200, 100});
    InjectMouseButton(MouseButton::Right, true);
    Pump();
    auto moves = Of(msg::MouseMove, child);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(LowSigned(moves[0].lParam), 5);
    EXPECT_EQ(HighSigned(moves[0].lParam), 6);
    auto downs = Of(msg::LButtonDown, child);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].wParam, mk::LButton);
    EXPECT_EQ(Of(msg::LButtonUp, child).size(), 1u);
    auto right = Of(msg::RButtonDown, top);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(LowSigned(right[0].lParam), 200);
    EXPECT_TRUE(GetKeyState(vk::RButton) & 0x8000);
    InjectMouseButton(MouseButton::Right, false);

}

// A button released where no client area of ours takes it (off every window,
// on another window's frame) is released in the window its press went to,
// as the display gives it: a drag out of the window ends.
TEST_F(WindowTest, AReleaseOutsideGoesWhereItsPressWent) {
    WindowHandle top = Make(kFramed | style::Visible, {100, 100, 400, 300});
    WindowHandle other = Make(kFramed | style::Visible, {500, 100, 700, 300});
    SetActiveWindow(top);
    struct Case {
        const char* where;
        Point screen;
    } cases[] = {{"off every window", {900, 700}}, {"on another window's caption", {600, 110}}};
    for (const Case& c : cases) {
        DrainQueue();
        wintest::log().clear();
        InjectMouseMoveTo(top, {40, 30});
        InjectMouseButton(MouseButton::Left, true);
        InjectMouseMove(c.screen); // dragged out
        InjectMouseButton(MouseButton::Left, false);
        Pump();
        auto ups = Of(msg::LButtonUp, top);
        ASSERT_EQ(ups.size(), 1u) << c.where;
        Point at = c.screen;
        ScreenToClient(top, &at);
        EXPECT_EQ(ups[0].lParam, PackPoint(at.x, at.y)) << c.where;
        EXPECT_TRUE(Of(msg::LButtonUp, other).empty()) << c.where;
        EXPECT_GE(GetKeyState(vk::LButton), 0) << c.where;
    }
    // A release over a client area goes there, as before.
    InjectMouseMoveTo(top, {40, 30});
    InjectMouseButton(MouseButton::Left, true);
    InjectMouseMoveTo(other, {20, 20});
    InjectMouseButton(MouseButton::Left, false);
    Pump();
    EXPECT_EQ(Of(msg::LButtonUp, other).size(), 1u);
}

TEST_F(WindowTest, DoubleClicksCaptureAndWheel) {
    FakeClock clock(5000);
    ScopedClock use(&clock);
    WindowHandle top = Make(kFramed | style::Visible, {0, 0, 400, 300});
    WindowHandle child = Make(style::Child | style::Visible, {10, 10, 60, 60}, top);
    DrainQueue();
    auto click = [](WindowHandle w, Point p) {
        InjectMouseMoveTo(w, p);
        InjectMouseButton(MouseButton::Left, true);
        InjectMouseButton(MouseButton::Left, false);
    };
    struct Case {
        uint32_t gapMs;
        Point second;
        bool isDouble;
    } cases[] = {
        {100, {200, 200}, true},
        {500, {200, 200}, true},
        {501, {200, 200}, false},
        {100, {202, 202}, true},
        {100, {203, 200}, false}, // more than 2 pixels away
    };
    for (const Case& c : cases) {
        wintest::log().clear();
        click(top, {200, 200});
        clock.Advance(c.gapMs);
        click(top, c.second);
        clock.Advance(1000);
        Pump();
        EXPECT_EQ(Of(msg::LButtonDoubleClick, top).size(), c.isDouble ? 1u : 0u) << c.gapMs;
        EXPECT_EQ(Of(msg::LButtonDown, top).size(), c.isDouble ? 1u : 2u) << c.gapMs;
    }
    // A third quick click starts over.
    wintest::log().clear();
    click(top, {200, 200});
    click(top, {200, 200});
    click(top, {200, 200});
    Pump();
    EXPECT_EQ(Filtered({msg::LButtonDown, msg::LButtonDoubleClick}, top),
              (std::vector<uint32_t>{msg::LButtonDown, msg::LButtonDoubleClick, msg::LButtonDown}));

    // While captured, the child gets the mouse wherever it is, in its own coordinates.
    wintest::log().clear();
    SetCapture(child);
    InjectMouseMoveTo(top, {300, 200});
    ReleaseCapture();
    InjectMouseMoveTo(top, {300, 200});
    Pump();
    auto moves = Of(msg::MouseMove, child);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(LowSigned(moves[0].lParam), 290);
    EXPECT_EQ(Of(msg::MouseMove, top).size(), 1u);
    EXPECT_EQ(Of(msg::CaptureChanged, child).size(), 1u);

    // The wheel goes to the focus; the default passes it up to the parent.
    wintest::log().clear();
    SetFocus(child);
    InjectMouseWheel(-120);
    Pump();
    auto wheel = Of(msg::MouseWheel, child);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(static_cast<int16_t>(HighWord(wheel[0].wParam)), -120);
    EXPECT_EQ(Of(msg::MouseWheel, top).size(), 1u);
}

intptr_t CursorClassProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) { return DefWindowProc(w, m, wp, lp); }

TEST_F(WindowTest, CursorsAndTheShowCount) {
    CursorHandle arrow = LoadSystemCursor(cursorid::Arrow);
    CursorHandle wait = LoadSystemCursor(cursorid::Wait);
    ASSERT_TRUE(arrow && wait);
    EXPECT_NE(arrow, wait);
    EXPECT_EQ(LoadSystemCursor(cursorid::Wait), wait);
    EXPECT_EQ(LoadSystemCursor(12345), nullptr);
    EXPECT_EQ(GetCursorId(wait), cursorid::Wait);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(GetCursor(), wait);

    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(ShowCursor(false), -2);
    EXPECT_EQ(ShowCursor(true), -1);
    EXPECT_EQ(ShowCursor(true), 0);

    // A class cursor is set when the mouse moves over a client area.
    WindowClass c;
    c.name = u"CursorClass";
    c.procedure = CursorClassProc;
    c.cursor = LoadSystemCursor(cursorid::Hand);
    RegisterWindowClass(c);
    CreateWindowParams p;
    p.className = u"CursorClass";
    p.style = style::Popup | style::Visible;
    p.x = p.y = 0;
    p.width = p.height = 100;
    WindowHandle h = CreateWindow(p);
    InjectMouseMoveTo(h, {50, 50});
    EXPECT_EQ(GetCursorId(GetCursor()), cursorid::Hand);
    DestroyWindow(h);
    UnregisterWindowClass(u"CursorClass");

    EXPECT_TRUE(SetCursorPos(5000, -3)); // kept on the screen
    Point pt;
    GetCursorPos(&pt);
    EXPECT_EQ(pt, (Point{1023, 0}));
}

TEST_F(WindowTest, DroppedFiles) {
    WindowHandle top = Make(kFramed | style::Visible, {0, 0, 400, 300});
    WindowHandle child = Make(style::Child | style::Visible, {10, 10, 60, 60}, top);
    DrainQueue();
    Point at{20, 20};
    ClientToScreen(child, &at);
    InjectDropFiles(at, {u"a.txt", u"b.png"});
    Message m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, msg::DropFiles, msg::DropFiles, peek::Remove)); // nobody accepts

    DragAcceptFiles(top, true);
    InjectDropFiles(at, {u"a.txt", u"b.png"});
    ASSERT_TRUE(PeekMessage(&m, nullptr, msg::DropFiles, msg::DropFiles, peek::Remove));
    EXPECT_EQ(m.window, top); // the accepting ancestor
    auto drop = reinterpret_cast<DropHandle>(m.wParam);
    EXPECT_EQ(GetDropFileCount(drop), 2u);
    EXPECT_EQ(GetDropFileName(drop, 1), u"b.png");
    EXPECT_EQ(GetDropFileName(drop, 2), u"");
    EXPECT_EQ(GetDropPoint(drop), (Point{30, 30}));
    FinishDrop(drop);
    EXPECT_EQ(GetDropFileCount(drop), 0u); // gone: answers nothing, reads nothing
    FinishDrop(drop);
}

TEST_F(WindowTest, MessageBoxesAreRecorded) {
    ClearMessageBoxLog();
    SetMessageBoxAnswer(0);
    WindowHandle owner = Make(kFramed, {0, 0, 100, 100});
    struct Case {
        uint32_t flags;
        int answer;
    } cases[] = {{mb::Ok | mb::IconInformation, answer::Ok},
                 {mb::OkCancel, answer::Ok},
                 {mb::YesNo | mb::IconQuestion, answer::Yes},
                 {mb::YesNoCancel, answer::Yes},
                 {mb::RetryCancel | mb::IconWarning, answer::Retry},
                 {mb::AbortRetryIgnore | mb::IconError, answer::Abort}};
    for (const Case& c : cases) EXPECT_EQ(ShowMessageBox(owner, u"Text", nullptr, c.flags), c.answer);
    SetMessageBoxAnswer(answer::No);
    EXPECT_EQ(ShowMessageBox(nullptr, u"Sure?", u"Caption", mb::YesNo), answer::No);
    SetMessageBoxAnswer(0);
    auto log = MessageBoxLog();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].owner, owner);
    EXPECT_EQ(log[0].text, u"Text");
    EXPECT_EQ(log[0].caption, u"");
    EXPECT_EQ(log[0].flags, mb::Ok | mb::IconInformation);
    EXPECT_EQ(log[6].caption, u"Caption");
    EXPECT_EQ(log[6].answer, answer::No);
    ClearMessageBoxLog();
    EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(WindowTest, MenusWithPopups) {
    MenuHandle bar = CreateMenu();
    MenuHandle file = CreatePopupMenu();
    MenuHandle recent = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(recent, mf::String, 2001, u"one.qlp"));
    ASSERT_TRUE(AppendMenu(file, mf::String, 1010, u"&Restart\tF2"));
    ASSERT_TRUE(AppendMenu(file, mf::Separator, 0, nullptr));
    ASSERT_TRUE(AppendMenu(file, mf::Popup, reinterpret_cast<uintptr_t>(recent), u"Recent"));
    ASSERT_TRUE(AppendMenu(file, mf::String | mf::Checked, 1020, u"Samples"));
    ASSERT_TRUE(AppendMenu(bar, mf::Popup, reinterpret_cast<uintptr_t>(file), u"&File"));
    EXPECT_FALSE(AppendMenu(bar, mf::Popup, 0x999, u"bad pop-up"));

    EXPECT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    EXPECT_EQ(GetMenuItemId(bar, 0), 0xFFFFFFFFu);
    EXPECT_EQ(GetMenuItemId(file, 0), 1010u);
    EXPECT_EQ(GetMenuState(bar, 0, mf::ByPosition), mf::Popup | (4u << 8));
    EXPECT_EQ(GetMenuState(file, 1, mf::ByPosition), mf::Separator);
    // Commands are found through pop-ups, at any depth.
    EXPECT_EQ(GetMenuString(bar, 2001, mf::ByCommand), u"one.qlp");
    EXPECT_EQ(GetMenuState(bar, 1020, mf::ByCommand), mf::Checked);
    EXPECT_EQ(CheckMenuItem(bar, 1020, mf::ByCommand | mf::Unchecked), mf::Checked);
    EXPECT_EQ(GetMenuState(bar, 1020, mf::ByCommand), 0u);
    EXPECT_EQ(EnableMenuItem(bar, 2001, mf::ByCommand | mf::Grayed), 0u);
    EXPECT_EQ(GetMenuState(bar, 2001, mf::ByCommand), mf::Grayed);
    EXPECT_EQ(EnableMenuItem(bar, 2001, mf::ByCommand | mf::Enabled), mf::Grayed);
    EXPECT_EQ(CheckMenuItem(bar, 4242, mf::ByCommand), 0xFFFFFFFFu);
    EXPECT_EQ(GetMenuState(bar, 7, mf::ByPosition), 0xFFFFFFFFu);

    EXPECT_TRUE(SetMenuItemData(file, 0, mf::ByPosition, 77));
    EXPECT_EQ(GetMenuItemData(bar, 1010, mf::ByCommand), 77);
    EXPECT_TRUE(ModifyMenu(file, 1010, mf::ByCommand | mf::OwnerDraw, 1010, nullptr));
    EXPECT_EQ(GetMenuState(file, 0, mf::ByPosition), mf::OwnerDraw);
    EXPECT_EQ(GetMenuItemData(file, 0, mf::ByPosition), 77); // item data survives

    EXPECT_TRUE(InsertMenu(file, 0, mf::ByPosition | mf::String, 1008, u"Exit"));
    EXPECT_EQ(GetMenuItemId(file, 0), 1008u);
    EXPECT_TRUE(RemoveMenu(file, 1008, mf::ByCommand));
    EXPECT_TRUE(DeleteMenu(file, 2, mf::ByPosition)); // the pop-up goes with it
    EXPECT_FALSE(IsMenu(recent));
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
    EXPECT_EQ(GetMenuItemCount(bar), -1);
    EXPECT_FALSE(DestroyMenu(bar));
}

} // namespace

namespace {

// Right Alt makes AltGr's text only where the display's own event had the
// layout's third-level shift: on a US layout right Alt is plain Alt, and with
// Shift+1 ("!", not the key's "1") still an Alt combination. Where the
// display does not tell, a character other than the key's own is AltGr's.
TEST(DisplayKeys, RightAltIsAltGrOnlyWhereTheLayoutShiftedALevel) {
    struct Case {
        const char* what;
        bool rightAltAlone;
        std::u16string text;
        char32_t own;
        int levelThree;
        bool altGraph;
    } cases[] = {
        {"US: right Alt, Shift and 1", true, u"!", U'1', 0, false},
        {"US: right Alt and F", true, u"f", U'f', 0, false},
        {"German: AltGr and Q", true, u"@", U'q', 1, true},
        {"German: AltGr and E", true, u"\u20AC", U'e', 1, true},
        {"left Alt held too", false, u"@", U'q', 1, false},
        {"nothing typed", true, u"", U'q', 1, false},
        {"untold: AltGr and Q", true, u"@", U'q', -1, true},
        {"untold: right Alt and F", true, u"F", U'f', -1, false},
        {"untold: beyond Latin-1", true, u"\u0141", U'\u0142', -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypedWithAltGraph(c.rightAltAlone, c.text, c.own, c.levelThree), c.altGraph) << c.what;
}

// A pointer event's point is the display's own: a click on a window's first
// column lands where the button went down, a drag's moves outside the window
// stay where they were, wherever the pointer has got to since. Only a move
// with no button held that the display put on the window's edge is at the
// pointer, when that has left the window (for a drop-down above it); where
// the display has no pointer of its own the window's point stands.
TEST(DisplayPointer, APointIsTheDisplaysOwnUnlessKeptInsideTheWindow) {
    const Rect window{100, 50, 500, 350};
    struct Case {
        const char* what;
        Point reported;
        bool keptInside;
        bool told;
        Point pointer, expected;
    } cases[] = {
        {"a click on the first column", {0, 60}, false, true, {1100, 900}, {100, 110}},
        {"a drag left of the window", {-40, 60}, false, true, {1100, 900}, {60, 110}},
        {"a drag's release below it", {200, 400}, false, true, {1100, 900}, {300, 450}},
        {"a move inside", {200, 100}, true, true, {1100, 900}, {300, 150}},
        {"a move out of the top, to a drop-down", {150, 0}, true, true, {250, 20}, {250, 20}},
        {"a move on the first column, the pointer still in", {0, 60}, true, true, {101, 112}, {100, 110}},
        {"no pointer of the display's own", {150, 0}, true, false, {150, 0}, {250, 50}},
    };
    for (const Case& c : cases) {
        const Point got = ReportedPointerPoint(window, c.reported, c.keptInside, [&](Point* at) {
            *at = c.pointer;
            return c.told;
        });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

} // namespace

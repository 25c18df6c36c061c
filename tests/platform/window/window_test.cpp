#include "tests/platform/window/window_fixture.h"

#include "platform/window/window_display.h"
#include "platform/window/window_menu.h"

#include <sys/resource.h>

namespace {

using namespace plat;
using wintest::Filtered;
using wintest::Of;
using wintest::WindowTest;

constexpr uint32_t kFramed = style::OverlappedWindow;

TEST_F(WindowTest, CreatePaintAndDestroyReachTheProcedureInOrder) {
    int marker = 0;
    WindowHandle top = Make(kFramed | style::Visible, {100, 50, 500, 350}, nullptr, reinterpret_cast<intptr_t>(&marker));
    ASSERT_NE(top, nullptr);
    WindowHandle child = Make(style::Child | style::Visible, {10, 10, 110, 60}, top);
    ASSERT_NE(child, nullptr);

    // Creation: min-max first, then create with the parameter, then size and move.
    EXPECT_EQ(Filtered({msg::GetMinMaxInfo, msg::NcCreate, msg::Create, msg::Size, msg::Move, msg::ShowWindow}, top),
              (std::vector<uint32_t>{msg::GetMinMaxInfo, msg::NcCreate, msg::Create, msg::Size, msg::Move,
                                     msg::ShowWindow}));
    EXPECT_EQ(wintest::CreateParamOf(top), reinterpret_cast<intptr_t>(&marker));
    auto sizes = Of(msg::Size, top);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes[0].wParam, sizekind::Restored);
    EXPECT_EQ(LowWord(sizes[0].lParam), 400u - 16);
    EXPECT_EQ(HighWord(sizes[0].lParam), 300u - 8 - 23 - 8);
    auto moves = Of(msg::Move, top);
    EXPECT_EQ(LowSigned(moves[0].lParam), 108);
    EXPECT_EQ(HighSigned(moves[0].lParam), 81);
    // A child gets no min-max request.
    EXPECT_EQ(Filtered({msg::GetMinMaxInfo}, child).size(), 0u);

    // Paint comes when the queue is otherwise empty, with the erase inside it.
    wintest::log().clear();
    PostMessage(top, msg::User + 1, 0, 0);
    Pump();
    EXPECT_EQ(Filtered({msg::User + 1, msg::Paint, msg::EraseBackground}, top),
              (std::vector<uint32_t>{msg::User + 1, msg::Paint, msg::EraseBackground}));
    EXPECT_EQ(Filtered({msg::Paint, msg::EraseBackground}, child),
              (std::vector<uint32_t>{msg::Paint, msg::EraseBackground}));
    Message m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, msg::Paint, msg::Paint, peek::NoRemove));

    // Destroy: parents first, then the last messages children first.
    wintest::log().clear();
    EXPECT_TRUE(DestroyWindow(top));
    std::vector<std::pair<WindowHandle, uint32_t>> order;
    for (const auto& s : wintest::log())
        if (s.message == msg::Destroy || s.message == msg::NcDestroy) order.push_back({s.window, s.message});
    EXPECT_EQ(order, (std::vector<std::pair<WindowHandle, uint32_t>>{
                         {top, msg::Destroy}, {child, msg::Destroy}, {child, msg::NcDestroy}, {top, msg::NcDestroy}}));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(WindowTest, RefusedCreationLeavesNothing) {
    for (uint32_t refusedAt : {msg::NcCreate, msg::Create}) {
        wintest::log().clear();
        wintest::reaction() = [refusedAt](WindowHandle, uint32_t m, uintptr_t, intptr_t, intptr_t* r) {
            if (m != refusedAt) return false;
            *r = m == msg::NcCreate ? 0 : -1;
            return true;
        };
        size_t before = GetTopLevelWindows().size();
        EXPECT_EQ(Make(kFramed, {0, 0, 200, 100}), nullptr);
        EXPECT_EQ(GetTopLevelWindows().size(), before);
        EXPECT_EQ(Filtered({msg::NcDestroy}).size(), 1u) << refusedAt;
    }
    wintest::reaction() = nullptr;
    EXPECT_EQ(Make(style::Child, {0, 0, 10, 10}), nullptr); // a child needs a parent
    CreateWindowParams p;
    p.className = u"NoSuchClass";
    EXPECT_EQ(CreateWindow(p), nullptr);
    // The class has no window left, so it can go and come back.
    EXPECT_TRUE(UnregisterWindowClass(u"recordingclass"));
    WindowClass c;
    c.name = u"RecordingClass";
    c.procedure = wintest::RecordingProc;
    EXPECT_NE(RegisterWindowClass(c), 0);
    EXPECT_EQ(RegisterWindowClass(c), 0); // taken
}

TEST_F(WindowTest, FrameMetricsFollowTheStyle) {
    struct Case {
        uint32_t style, exStyle;
        bool menu;
        Rect insets;
    } cases[] = {
        {style::OverlappedWindow, 0, false, {8, 31, 8, 8}},
        {style::OverlappedWindow, 0, true, {8, 51, 8, 8}},
        {0x02CF0000, 0, false, {8, 31, 8, 8}}, // main window style of the player
        {style::Caption | style::SysMenu, 0, false, {3, 26, 3, 3}},
        {style::Popup, 0, false, {0, 0, 0, 0}},
        {style::Popup | style::Border, 0, false, {1, 1, 1, 1}},
        {style::Popup, exstyle::ClientEdge, false, {2, 2, 2, 2}},
        {style::Child | style::Caption | style::ThickFrame, 0, true, {8, 31, 8, 8}}, // no menu bar on a child
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFrameInsets(c.style, c.exStyle, c.menu), c.insets) << std::hex << c.style;
        Rect r{10, 20, 110, 220};
        AdjustWindowRect(&r, c.style, c.menu, c.exStyle);
        EXPECT_EQ(r, (Rect{10 - c.insets.left, 20 - c.insets.top, 110 + c.insets.right, 220 + c.insets.bottom}));
    }

    // A window made from an adjusted client rectangle has that client size.
    MenuHandle menu = CreateMenu();
    AppendMenu(menu, mf::String, 5, u"File");
    Rect want{0, 0, 320, 240};
    AdjustWindowRect(&want, kFramed, true, 0);
    WindowHandle h = Make(kFramed, want.Offset(100, 100), nullptr, 0, menu);
    Rect client, window;
    GetClientRect(h, &client);
    GetWindowRect(h, &window);
    EXPECT_EQ(client, (Rect{0, 0, 320, 240}));
    EXPECT_EQ(window.Width() - client.Width(), 16);
    EXPECT_EQ(window.Height() - client.Height(), 8 + 23 + 20 + 8);
}

TEST_F(WindowTest, MenuBarTakesItsHeightFromTheClientArea) {
    WindowHandle h = Make(kFramed | style::Visible, {0, 0, 300, 200});
    Rect before, window;
    GetClientRect(h, &before);
    GetWindowRect(h, &window);
    MenuHandle menu = CreateMenu();
    AppendMenu(menu, mf::String, 1, u"Game");
    wintest::log().clear();
    ASSERT_TRUE(SetMenu(h, menu));
    Rect after, windowAfter;
    GetClientRect(h, &after);
    GetWindowRect(h, &windowAfter);
    EXPECT_EQ(windowAfter, window);
    EXPECT_EQ(after.Height(), before.Height() - GetSystemMetric(Metric::MenuHeight));
    auto sizes = Of(msg::Size, h);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(HighWord(sizes[0].lParam), static_cast<uint32_t>(after.Height()));
    EXPECT_EQ(GetMenu(h), menu);
    SetMenu(h, nullptr);
    GetClientRect(h, &after);
    EXPECT_EQ(after, before);
    DestroyMenu(menu);
}

TEST_F(WindowTest, MoveResizeAndCoordinates) {
    WindowHandle top = Make(kFramed | style::Visible, {100, 100, 500, 400});
    WindowHandle child = Make(style::Child | style::Visible | style::Border, {20, 30, 120, 90}, top);
    Rect r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r, (Rect{108 + 20, 131 + 30, 108 + 120, 131 + 90}));
    Point p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p, (Point{129, 162}));
    ScreenToClient(top, &p);
    EXPECT_EQ(p, (Point{21, 31}));
    Point q{0, 0};
    MapWindowPoints(child, top, &q, 1);
    EXPECT_EQ(q, (Point{21, 31}));

    wintest::log().clear();
    MoveWindow(child, 40, 50, 200, 100, true);
    auto moves = Of(msg::Move, child);
    auto sizes = Of(msg::Size, child);
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(LowSigned(moves[0].lParam), 41);
    EXPECT_EQ(HighSigned(moves[0].lParam), 51);
    EXPECT_EQ(LowWord(sizes[0].lParam), 198u);
    EXPECT_EQ(HighWord(sizes[0].lParam), 98u);

    // A pure move sends no size, a same-size move nothing about size either.
    wintest::log().clear();
    SetWindowPos(child, nullptr, 0, 0, 0, 0, swp::NoSize | swp::NoZOrder);
    EXPECT_EQ(Filtered({msg::Move, msg::Size}, child), (std::vector<uint32_t>{msg::Move}));

    // The procedure may change a pending position.
    wintest::reaction() = [child](WindowHandle w, uint32_t m, uintptr_t, intptr_t lp, intptr_t*) {
        if (w == child && m == msg::WindowPosChanging) reinterpret_cast<WindowPos*>(lp)->cx = 77;
        return false;
    };
    SetWindowPos(child, nullptr, 0, 0, 300, 60, swp::NoMove | swp::NoZOrder);
    GetWindowRect(child, &r);
    EXPECT_EQ(r.Width(), 77);
    EXPECT_EQ(r.Height(), 60);
}

// Places and sizes take any 32-bit value, from the caller or from the
// procedure's answer to WindowPosChanging: the window is held within 2^28 of 0
// and its size within 0 to 2^28, so that its edges and its origin through its
// parent stay inside 32 bits.
TEST_F(WindowTest, PlacesAndSizesNearTheLimitsAreHeld) {
    constexpr int32_t kHeld = 1 << 28;
    WindowHandle top = Make(kFramed | style::Visible, {100, 100, 500, 400});
    WindowHandle child = Make(style::Child | style::Visible, {20, 30, 120, 90}, top);
    const auto place = [&](WindowHandle w) {
        Rect r;
        GetWindowRect(w, &r);
        Point corner{r.left, r.top};
        if (WindowHandle parent = GetParent(w)) ScreenToClient(parent, &corner);
        return Rect{corner.x, corner.y, corner.x + r.Width(), corner.y + r.Height()};
    };
    struct Case {
        int32_t x, y, cx, cy;
        Rect expected;
    };
    const Case cases[] = {
        {16, 24, INT32_MAX, INT32_MAX, {16, 24, 16 + kHeld, 24 + kHeld}},
        {INT32_MAX, INT32_MIN, 100, 80, {kHeld, -kHeld, kHeld + 100, -kHeld + 80}},
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, {-kHeld, kHeld, 0, kHeld}},
        {-5, -7, -1, 3, {-5, -7, -5, -4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.cx) + " " +
                     std::to_string(c.cy));
        MoveWindow(child, c.x, c.y, c.cx, c.cy, true);
        EXPECT_EQ(place(child), c.expected);
        MoveWindow(child, 0, 0, 10, 10, true);
        SetWindowPos(child, nullptr, c.x, c.y, c.cx, c.cy, swp::NoZOrder);
        EXPECT_EQ(place(child), c.expected);
    }
    // A size alone keeps the place; a move alone keeps the size.
    MoveWindow(child, INT32_MAX - 5, 0, 10, 10, true);
    SetWindowPos(child, nullptr, 0, 0, INT32_MAX, 5, swp::NoMove | swp::NoZOrder);
    EXPECT_EQ(place(child), (Rect{kHeld, 0, 2 * kHeld, 5}));
    SetWindowPos(child, nullptr, INT32_MIN, 9, 0, 0, swp::NoSize | swp::NoZOrder);
    EXPECT_EQ(place(child), (Rect{-kHeld, 9, 0, 14}));
    // The procedure's answer is held the same way.
    wintest::reaction() = [child](WindowHandle w, uint32_t m, uintptr_t, intptr_t lp, intptr_t*) {
        if (w == child && m == msg::WindowPosChanging) {
            auto* wp = reinterpret_cast<WindowPos*>(lp);
            wp->x = INT32_MAX;
            wp->cx = INT32_MAX;
        }
        return false;
    };
    SetWindowPos(child, nullptr, 0, 0, 30, 30, swp::NoZOrder);
    EXPECT_EQ(place(child), (Rect{kHeld, 0, 2 * kHeld, 30}));
    wintest::reaction() = nullptr;
}

// Points take any 32-bit value: they are moved by the window origins in 64
// bits and held within 2^28 of 0 as places are, and so is a rectangle a
// redraw hands down to the children. Origins summed through a chain of
// parents, each held at 2^28, pass 32 bits and are held too.
TEST_F(WindowTest, PointsNearTheLimitsAreMovedAndHeld) {
    constexpr int32_t kHeld = 1 << 28;
    WindowHandle top = Make(kFramed | style::Visible, {100, 100, 500, 400});
    WindowHandle child = Make(style::Child | style::Visible, {20, 30, 120, 90}, top);
    Point o{};
    ASSERT_TRUE(ClientToScreen(child, &o));
    ASSERT_GT(o.x, 100);
    ASSERT_GT(o.y, 100);
    struct Case {
        Point in, toScreen, toClient;
    };
    const Case cases[] = {
        {{7, 9}, {o.x + 7, o.y + 9}, {7 - o.x, 9 - o.y}},
        {{INT32_MAX, INT32_MIN}, {kHeld, -kHeld}, {kHeld, -kHeld}},
        {{INT32_MIN, INT32_MAX}, {-kHeld, kHeld}, {-kHeld, kHeld}},
        {{kHeld - 1, -kHeld + 1}, {kHeld, -kHeld + 1 + o.y}, {kHeld - 1 - o.x, -kHeld}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.x) + " " + std::to_string(c.in.y));
        Point p = c.in;
        ASSERT_TRUE(ClientToScreen(child, &p));
        EXPECT_EQ(p, c.toScreen);
        p = c.in;
        ASSERT_TRUE(ScreenToClient(child, &p));
        EXPECT_EQ(p, c.toClient);
        Point both[2] = {c.in, c.in};
        ASSERT_TRUE(MapWindowPoints(child, nullptr, both, 2));
        EXPECT_EQ(both[0], c.toScreen);
        EXPECT_EQ(both[1], c.toScreen);
        p = c.in;
        ASSERT_TRUE(MapWindowPoints(nullptr, child, &p, 1));
        EXPECT_EQ(p, c.toClient);
    }
    // Between two windows: the difference of their origins, then held.
    Point between[2] = {{INT32_MAX, 1}, {1, INT32_MIN}};
    ASSERT_TRUE(MapWindowPoints(child, top, between, 2));
    Point inTop{1, 1};
    ASSERT_TRUE(MapWindowPoints(child, top, &inTop, 1));
    EXPECT_EQ(inTop, (Point{21, 31}));
    EXPECT_EQ(between[0], (Point{kHeld, 31}));
    EXPECT_EQ(between[1], (Point{21, -kHeld}));
    // A redraw of every child with the whole 32-bit plane reaches the child's
    // whole client area.
    ValidateRect(child, nullptr);
    const Rect all{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ASSERT_TRUE(RedrawWindow(top, &all, redraw::Invalidate | redraw::AllChildren));
    Rect update{};
    ASSERT_TRUE(GetUpdateRect(child, &update));
    EXPECT_EQ(update, (Rect{0, 0, 100, 60}));
    // Nine children in a chain, each at the held place: their origins pass
    // 2^31 summed, and the deepest one's is held.
    WindowHandle chain = top;
    for (int i = 0; i < 9; ++i) chain = Make(style::Child | style::Visible, {INT32_MAX, INT32_MAX, 0, 0}, chain);
    Point corner{};
    ASSERT_TRUE(ClientToScreen(chain, &corner));
    EXPECT_EQ(corner, (Point{kHeld, kHeld}));
    Rect r{};
    ASSERT_TRUE(GetWindowRect(chain, &r));
    EXPECT_EQ(r, (Rect{2 * kHeld, 2 * kHeld, 2 * kHeld, 2 * kHeld}));
}

TEST_F(WindowTest, MinimiseMaximiseAndRestore) {
    WindowHandle h = Make(kFramed | style::Visible, {100, 100, 500, 400});
    wintest::log().clear();
    ShowWindow(h, show::Minimize);
    EXPECT_TRUE(IsIconic(h));
    Rect c;
    GetClientRect(h, &c);
    EXPECT_TRUE(c.IsEmpty());
    auto sizes = Of(msg::Size, h);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().wParam, sizekind::Minimized);
    EXPECT_EQ(sizes.back().lParam, 0);

    ShowWindow(h, show::Restore);
    EXPECT_FALSE(IsIconic(h));
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{100, 100, 500, 400}));
    EXPECT_EQ(Of(msg::Size, h).back().wParam, sizekind::Restored);

    // Maximising asks for the limits; here the procedure caps the size.
    wintest::reaction() = [](WindowHandle, uint32_t m, uintptr_t, intptr_t lp, intptr_t*) {
        if (m != msg::GetMinMaxInfo) return false;
        auto* mm = reinterpret_cast<MinMaxInfo*>(lp);
        mm->maxSize = {640, 480};
        return true;
    };
    ShowWindow(h, show::Maximized);
    EXPECT_TRUE(IsZoomed(h));
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{-8, -8, 632, 472}));
    EXPECT_EQ(Of(msg::Size, h).back().wParam, sizekind::Maximized);
    WindowPlacement pl;
    GetWindowPlacement(h, &pl);
    EXPECT_EQ(pl.showCommand, show::Maximized);
    EXPECT_EQ(pl.normalRect, (Rect{100, 100, 500, 400}));

    // Minimised from maximised comes back maximised.
    ShowWindow(h, show::Minimize);
    ShowWindow(h, show::Restore);
    EXPECT_TRUE(IsZoomed(h));
    ShowWindow(h, show::Restore);
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{100, 100, 500, 400}));

    // Without a procedure's limits the window fills the work area, borders outside.
    wintest::reaction() = nullptr;
    ShowWindow(h, show::Maximized);
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{-8, -8, 1024 + 8, 768 + 8}));
    GetClientRect(h, &c);
    EXPECT_EQ(c, (Rect{0, 0, 1024, 768 - 23}));
}

// On a desktop of two displays a window maximises on the display it is on,
// minimised or not, and the pointer reaches the second display.
TEST_F(WindowTest, MaximisingFillsTheWorkAreaOfTheWindowsOwnDisplay) {
    UseHeadlessDisplays({{Rect{1024, -100, 2304, 900}, Rect{1024, -100, 2304, 860}}});
    WindowHandle h = Make(kFramed | style::Visible, {1500, 300, 1900, 600});
    ShowWindow(h, show::Maximized);
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{1024 - 8, -100 - 8, 2304 + 8, 860 + 8}));
    ShowWindow(h, show::Restore);
    ShowWindow(h, show::Minimize);
    ShowWindow(h, show::Maximized);
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{1024 - 8, -100 - 8, 2304 + 8, 860 + 8}));
    // One mostly on the first display maximises there.
    ShowWindow(h, show::Restore);
    MoveWindow(h, 700, 100, 400, 300, false);
    ShowWindow(h, show::Maximized);
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{-8, -8, 1024 + 8, 768 + 8}));

    Point at;
    SetCursorPos(2000, -50);
    GetCursorPos(&at);
    EXPECT_EQ(at, (Point{2000, -50}));
    SetCursorPos(5000, 5000);
    GetCursorPos(&at);
    EXPECT_EQ(at, (Point{2303, 899}));
    UseHeadlessDisplay(1024, 768, 60);
}

// A change of the styles that make the frame takes effect on the frame at
// once: the window keeps its rectangle, the client follows and the window
// hears the new client size.
TEST_F(WindowTest, HeldChildrenAndMinimisedWindowsAreOnHold) {
    // What is drawn into a window waits out of sight while an ancestor holds
    // back its children (the display shows the ancestor alone) or while its
    // top-level window is minimised; a hidden child is held as a shown one.
    WindowHandle top = Make(kFramed | style::Visible, {100, 100, 500, 400});
    WindowHandle frame = Make(style::Child | style::Visible, {0, 0, 320, 240}, top);
    WindowHandle sub = Make(style::Child | style::Visible, {10, 10, 110, 60}, frame);
    WindowHandle inner = Make(style::Child | style::Visible, {1, 1, 11, 11}, sub);
    WindowHandle hidden = Make(style::Child, {50, 50, 60, 60}, frame);
    auto held = [&] {
        std::string out;
        for (WindowHandle h : {top, frame, sub, inner, hidden}) out += WindowPixelsOnHold(h) ? '1' : '0';
        return out;
    };
    EXPECT_EQ(held(), "00000");
    HoldChildWindows(frame, true);
    EXPECT_EQ(held(), "00111");
    HoldChildWindows(frame, false);
    EXPECT_EQ(held(), "00000");
    ShowWindow(top, show::Minimize);
    EXPECT_EQ(held(), "11111");
    ShowWindow(top, show::Restore);
    EXPECT_EQ(held(), "00000");
    EXPECT_FALSE(WindowPixelsOnHold(nullptr));
}

TEST_F(WindowTest, AStyleChangeTakesEffectOnTheFrameAtOnce) {
    struct Case {
        const char* what;
        uint32_t style, exStyle;
        Rect client; // of the 400 x 300 window
    };
    const Case cases[] = {
        {"no caption, no sizing border", kFramed & ~(style::Caption | style::ThickFrame), 0, {0, 0, 400, 300}},
        {"no sizing border", kFramed & ~style::ThickFrame, 0, {0, 0, 400 - 6, 300 - 23 - 6}},
        {"a client edge", kFramed, exstyle::ClientEdge, {0, 0, 400 - 16 - 4, 300 - 23 - 16 - 4}},
        {"as made", kFramed, 0, {0, 0, 400 - 16, 300 - 23 - 16}},
    };
    WindowHandle h = Make(kFramed | style::Visible, {100, 100, 500, 400});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wintest::log().clear();
        SetWindowStyle(h, c.style | style::Visible);
        SetWindowExStyle(h, c.exStyle);
        Rect r, client;
        GetWindowRect(h, &r);
        EXPECT_EQ(r, (Rect{100, 100, 500, 400}));
        GetClientRect(h, &client);
        EXPECT_EQ(client, c.client);
        auto sizes = Of(msg::Size, h);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(LowWord(sizes.back().lParam), static_cast<uint32_t>(c.client.Width()));
        EXPECT_EQ(HighWord(sizes.back().lParam), static_cast<uint32_t>(c.client.Height()));
    }
    // A change that leaves the frame as it is moves nothing.
    wintest::log().clear();
    SetWindowStyle(h, (kFramed | style::Visible) & ~style::MaximizeBox);
    EXPECT_TRUE(Of(msg::Size, h).empty());
    EXPECT_TRUE(Of(msg::WindowPosChanged, h).empty());
}

// A procedure that drops the caption and the sizing border when its window is
// maximised and gives them back when it is restored: the window comes back
// with the rectangle and the client it had.
TEST_F(WindowTest, RestoringGivesBackTheClientAWindowHad) {
    WindowHandle h = Make(kFramed | style::Visible, {100, 100, 756, 619});
    Rect client;
    GetClientRect(h, &client);
    ASSERT_EQ(client, (Rect{0, 0, 640, 480}));
    Point origin{0, 0};
    ClientToScreen(h, &origin);
    ASSERT_EQ(origin, (Point{108, 131}));
    wintest::reaction() = [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t, intptr_t*) {
        if (m != msg::Size) return false;
        const uint32_t s = GetWindowStyle(w);
        if (wp == sizekind::Maximized && (s & style::Caption)) SetWindowStyle(w, s & ~(style::Caption | style::ThickFrame));
        if (wp == sizekind::Restored && !(s & style::Caption)) SetWindowStyle(w, s | style::Caption | style::ThickFrame);
        return false;
    };
    ShowWindow(h, show::Maximized);
    GetClientRect(h, &client);
    EXPECT_EQ(client, (Rect{0, 0, 1024 + 16, 768 + 16}));
    ShowWindow(h, show::Restore);
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{100, 100, 756, 619}));
    GetClientRect(h, &client);
    EXPECT_EQ(client, (Rect{0, 0, 640, 480}));
    origin = {0, 0};
    ClientToScreen(h, &origin);
    EXPECT_EQ(origin, (Point{108, 131}));
    // The next frame change keeps it.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, swp::NoMove | swp::NoSize | swp::NoZOrder | swp::FrameChanged);
    GetClientRect(h, &client);
    EXPECT_EQ(client, (Rect{0, 0, 640, 480}));
    EXPECT_EQ(Of(msg::Size, h).back().wParam, sizekind::Restored);
}

TEST_F(WindowTest, HidingAndDisablingMoveFocusAway) {
    WindowHandle top = Make(kFramed | style::Visible, {0, 0, 300, 200});
    WindowHandle edit = Make(style::Child | style::Visible, {0, 0, 50, 20}, top);
    EXPECT_EQ(GetActiveWindow(), top);
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_TRUE(ShowWindow(edit, show::Hide));
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_EQ(GetFocus(), nullptr);
    ShowWindow(edit, show::Show);
    SetFocus(edit);
    EnableWindow(edit, false);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SetFocus(edit), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(edit));
    // A hidden parent hides its children.
    EnableWindow(edit, true);
    ShowWindow(top, show::Hide);
    EXPECT_FALSE(IsWindowVisible(edit));
}

TEST_F(WindowTest, UpdateAreaAndPaint) {
    WindowHandle h = Make(style::Popup | style::Visible, {0, 0, 200, 100});
    Pump(); // the first paint fills the background; start again from black
    auto px = GetClientPixels(h);
    for (int32_t y = 0; y < px->height; ++y) std::fill(px->Row(y), px->Row(y) + px->width, 0u);
    Rect u;
    EXPECT_FALSE(GetUpdateRect(h, &u));
    Rect a{10, 10, 20, 20}, b{50, 5, 60, 15};
    InvalidateRect(h, &a, false);
    InvalidateRect(h, &b, false);
    EXPECT_TRUE(GetUpdateRect(h, &u));
    EXPECT_EQ(u, (Rect{10, 5, 60, 20}));
    // Validating a strip at one edge cuts the area down.
    Rect strip{0, 0, 200, 10};
    ValidateRect(h, &strip);
    GetUpdateRect(h, &u);
    EXPECT_EQ(u, (Rect{10, 10, 60, 20}));
    // A rectangle outside the client area is clipped to it.
    Rect outside{190, 90, 400, 400};
    InvalidateRect(h, &outside, true);
    GetUpdateRect(h, &u);
    EXPECT_EQ(u, (Rect{10, 10, 200, 100}));

    wintest::log().clear();
    wintest::reaction() = [](WindowHandle w, uint32_t m, uintptr_t, intptr_t, intptr_t*) {
        if (m != msg::Paint) return false;
        PaintInfo pi;
        BeginPaint(w, &pi);
        EXPECT_EQ(pi.paint, (Rect{10, 10, 200, 100}));
        EXPECT_FALSE(pi.erase); // the class background was filled
        EndPaint(w, &pi);
        return true;
    };
    Pump();
    EXPECT_EQ(Filtered({msg::Paint, msg::EraseBackground}), (std::vector<uint32_t>{msg::Paint, msg::EraseBackground}));
    EXPECT_FALSE(GetUpdateRect(h, &u));
    // Only the painted area got the background.
    EXPECT_EQ(px->At(15, 15), 0x00996633u);
    EXPECT_EQ(px->At(5, 5), 0u);

    // UpdateWindow paints at once, without the queue.
    wintest::reaction() = nullptr;
    wintest::log().clear();
    InvalidateRect(h, nullptr, false);
    UpdateWindow(h);
    EXPECT_EQ(Filtered({msg::Paint}), (std::vector<uint32_t>{msg::Paint}));
    EXPECT_FALSE(GetUpdateRect(h, &u));
}

// A stand-in drawing layer that records the device contexts asked for.
struct DcCall {
    bool acquire;
    WindowHandle window;
    bool whole;
    Rect clip;
    uintptr_t dc;
};
std::vector<DcCall> dcCalls;

TEST_F(WindowTest, DrawingLayerGivesTheDeviceContexts) {
    WindowHandle h = Make(style::Popup | style::Visible, {0, 0, 80, 60});
    DrainQueue();
    EXPECT_EQ(AcquireWindowDC(h, false), 0u); // no drawing layer yet
    DeviceContextProvider provider;
    provider.acquire = [](WindowHandle w, bool whole, const Rect* clip) -> uintptr_t {
        dcCalls.push_back({true, w, whole, clip ? *clip : Rect{-1, -1, -1, -1}, 0});
        return 0x500 + dcCalls.size();
    };
    provider.release = [](WindowHandle w, uintptr_t dc) { dcCalls.push_back({false, w, false, {}, dc}); };
    SetDeviceContextProvider(&provider);
    dcCalls.clear();

    Rect r{5, 6, 7, 8};
    InvalidateRect(h, &r, true);
    wintest::log().clear();
    PaintInfo pi;
    uintptr_t dc = BeginPaint(h, &pi);
    EXPECT_EQ(dc, 0x501u);
    EXPECT_EQ(pi.dc, dc);
    auto erase = Of(msg::EraseBackground, h);
    ASSERT_EQ(erase.size(), 1u);
    EXPECT_EQ(erase[0].wParam, dc);
    EndPaint(h, &pi);
    uintptr_t whole = AcquireWindowDC(h, true);
    ReleaseWindowDC(h, whole);
    SetDeviceContextProvider(nullptr);

    ASSERT_EQ(dcCalls.size(), 4u);
    EXPECT_TRUE(dcCalls[0].acquire);
    EXPECT_FALSE(dcCalls[0].whole);
    EXPECT_EQ(dcCalls[0].clip, r);
    EXPECT_FALSE(dcCalls[1].acquire);
    EXPECT_EQ(dcCalls[1].dc, 0x501u);
    EXPECT_TRUE(dcCalls[2].whole);
    EXPECT_EQ(dcCalls[2].clip, (Rect{-1, -1, -1, -1}));
    EXPECT_EQ(dcCalls[3].dc, whole);
}

TEST_F(WindowTest, PixelsFollowTheWindow) {
    constexpr uint32_t kStyle = style::Popup | style::Caption | style::Visible; // frame 3, caption 23
    WindowHandle h = Make(kStyle, {0, 0, 106, 79});                            // client 100 x 50
    auto client = GetClientPixels(h);
    auto whole = GetWindowPixels(h);
    ASSERT_TRUE(client && whole);
    EXPECT_EQ(client->width, 100);
    EXPECT_EQ(client->height, 50);
    EXPECT_EQ(client->depth, 32);
    EXPECT_EQ(whole->width, 106);
    EXPECT_EQ(whole->height, 79);
    EXPECT_EQ(client->pitch, 106 * 4);
    EXPECT_EQ(client->pixels, whole->Row(26) + 3);
    client->Row(3)[2] = 0x00ABCDEF;
    client->Row(49)[99] = 0x00123456;

    // Growing keeps what both sizes share; the same target objects follow.
    MoveWindow(h, 0, 0, 206, 179, true);
    EXPECT_EQ(client->width, 200);
    EXPECT_EQ(client->height, 150);
    EXPECT_EQ(client->At(2, 3), 0x00ABCDEFu);
    EXPECT_EQ(client->At(99, 49), 0x00123456u);
    // Shrinking cuts.
    MoveWindow(h, 0, 0, 16, 39, true);
    EXPECT_EQ(client->width, 10);
    EXPECT_EQ(client->height, 10);
    EXPECT_EQ(client->At(2, 3), 0x00ABCDEFu);
    // Far larger than any screen: the buffer stops at 8192 x 8192 pixels, all
    // 0, and costs only the pages drawn on (clearing them took 256 MB).
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    MoveWindow(h, 0, 0, 20000, 20000, true);
    EXPECT_EQ(whole->width, 8192);
    EXPECT_EQ(whole->height, 8192);
    EXPECT_EQ(whole->Row(8191)[8191], 0u);
    EXPECT_EQ(client->At(2, 3), 0x00ABCDEFu);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024); // kilobytes
    MoveWindow(h, 0, 0, 16, 39, true);
    // Minimised: no client pixels.
    ShowWindow(h, show::Minimize);
    EXPECT_EQ(client->width, 0);
    EXPECT_EQ(client->pixels, nullptr);
    ShowWindow(h, show::Restore);
    EXPECT_EQ(client->width, 10);

    DestroyWindow(h);
    EXPECT_EQ(client->pixels, nullptr);
    EXPECT_EQ(whole->pixels, nullptr);
    EXPECT_EQ(GetClientPixels(h), nullptr);
    EXPECT_EQ(ColourToPixel(0x00112233), 0x00332211u);
}

TEST_F(WindowTest, WindowDataAndRelations) {
    WindowHandle top = Make(kFramed, {0, 0, 300, 200});
    WindowHandle a = Make(style::Child, {0, 0, 10, 10}, top);
    WindowHandle b = Make(style::Child, {0, 0, 10, 10}, top);
    WindowHandle grand = Make(style::Child, {0, 0, 5, 5}, a);
    SetWindowId(b, 300);
    EXPECT_EQ(GetChildById(top, 300), b);
    EXPECT_EQ(GetParent(grand), a);
    EXPECT_EQ(GetAncestor(grand, Ancestor::Root), top);
    EXPECT_TRUE(IsChild(top, grand));
    EXPECT_FALSE(IsChild(a, b));
    EXPECT_EQ(GetTopWindow(top), b); // newest on top
    EXPECT_EQ(GetRelatedWindow(b, Relation::Next), a);
    EXPECT_EQ(GetChildWindows(top, true), (std::vector<WindowHandle>{b, a, grand}));
    EXPECT_EQ(GetWindowClassName(a), u"RecordingClass");

    // An owned top-level window: its parent is its owner, and it goes first.
    WindowHandle owned = Make(kFramed, {0, 0, 50, 50}, a);
    EXPECT_EQ(GetParent(owned), top);

    EXPECT_EQ(SetWindowExtra(a, 1, 42), 0);
    EXPECT_EQ(GetWindowExtra(a, 1), 42);
    EXPECT_EQ(GetWindowExtra(a, 2), 0); // outside the class's words
    EXPECT_EQ(SetUserData(a, 7), 0);
    EXPECT_EQ(GetUserData(a), 7);
    SetWindowText(top, u"Title");
    EXPECT_EQ(GetWindowText(top), u"Title");
    char16_t buffer[4];
    EXPECT_EQ(SendMessage(top, msg::GetText, 4, reinterpret_cast<intptr_t>(buffer)), 3);
    EXPECT_EQ(std::u16string(buffer), u"Tit");

    // Subclassing: the new procedure sees messages and can pass them on.
    static WindowProc previous = nullptr;
    static int seen = 0;
    seen = 0;
    previous = SetWindowProc(a, [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
        if (m == msg::User) ++seen;
        return CallWindowProc(previous, w, m, wp, lp);
    });
    EXPECT_EQ(previous, &wintest::RecordingProc);
    wintest::log().clear();
    SendMessage(a, msg::User, 0, 0);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(Of(msg::User, a).size(), 1u);

    wintest::log().clear();
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(owned));
    // Garbage handles are refused.
    auto bogus = reinterpret_cast<WindowHandle>(uintptr_t{0x1234});
    EXPECT_FALSE(IsWindow(bogus));
    Rect r;
    EXPECT_FALSE(GetWindowRect(bogus, &r));
    EXPECT_EQ(SendMessage(bogus, msg::User, 0, 0), 0);
}

TEST_F(WindowTest, PropertiesByNameAndAtom) {
    WindowHandle h = Make(kFramed, {0, 0, 100, 100});
    uint16_t krdp = AddAtom(u"krdp");
    ASSERT_GE(krdp, 0xC000);
    EXPECT_EQ(AddAtom(u"KRDP"), krdp); // counted again
    EXPECT_EQ(GetAtomName(krdp), u"krdp");

    EXPECT_FALSE(HasProp(h, krdp));
    EXPECT_TRUE(SetProp(h, krdp, 1234));
    EXPECT_EQ(GetProp(h, u"Krdp"), 1234);
    EXPECT_TRUE(SetProp(h, u"kprc", -5));
    EXPECT_EQ(GetProp(h, u"KPRC"), -5);
    EXPECT_EQ(GetProp(h, u"knum"), 0);
    EXPECT_EQ(RemoveProp(h, krdp), 1234);
    EXPECT_FALSE(HasProp(h, u"krdp"));
    EXPECT_EQ(RemoveProp(h, krdp), 0);

    EXPECT_TRUE(DeleteAtom(krdp));
    EXPECT_EQ(FindAtom(u"krdp"), krdp); // one use left
    EXPECT_TRUE(DeleteAtom(krdp));
    EXPECT_EQ(FindAtom(u"krdp"), 0);
    EXPECT_FALSE(DeleteAtom(krdp));
    EXPECT_FALSE(SetProp(h, krdp, 1)); // the atom is gone
    EXPECT_EQ(AddAtom(u""), 0);

    DestroyWindow(h);
    EXPECT_EQ(GetProp(h, u"kprc"), 0);
    EXPECT_FALSE(SetProp(h, u"kprc", 1));
}

TEST_F(WindowTest, MultipleDocumentWindowsWithPlainWindows) {
    WindowHandle frame = Make(kFramed | style::Visible, {0, 0, 600, 400});
    MdiClientInfo info{nullptr, 50};
    CreateWindowParams cp;
    cp.className = u"MDICLIENT";
    cp.style = 0x52300000; // child, visible, clip children, both scroll bars
    cp.width = 600;
    cp.height = 400;
    cp.x = cp.y = 0;
    cp.parent = frame;
    cp.id = 1;
    cp.param = reinterpret_cast<intptr_t>(&info);
    WindowHandle client = CreateWindow(cp);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(GetWindowClassName(client), u"mdiclient");

    int appValue = 0;
    MdiCreateInfo mc;
    mc.className = u"RecordingClass";
    mc.title = u"doc";
    mc.param = reinterpret_cast<intptr_t>(&appValue);
    wintest::log().clear();
    auto child = reinterpret_cast<WindowHandle>(SendMessage(client, msg::MdiCreate, 0, reinterpret_cast<intptr_t>(&mc)));
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(GetParent(child), client);
    EXPECT_EQ(GetWindowId(child), 50);
    // The child's creation parameter is the request, which carries ours.
    EXPECT_EQ(wintest::CreateParamOf(child), reinterpret_cast<intptr_t>(&mc));
    EXPECT_TRUE(GetWindowStyle(child) & style::Caption);

    int32_t maximised = -1;
    EXPECT_EQ(SendMessage(client, msg::MdiGetActive, 0, reinterpret_cast<intptr_t>(&maximised)),
              reinterpret_cast<intptr_t>(child));
    EXPECT_EQ(maximised, 0);
    SendMessage(client, msg::MdiMaximize, reinterpret_cast<uintptr_t>(child), 0);
    SendMessage(client, msg::MdiGetActive, 0, reinterpret_cast<intptr_t>(&maximised));
    EXPECT_EQ(maximised, 1);
    Rect cc, fc;
    GetClientRect(child, &cc);
    GetClientRect(client, &fc);
    EXPECT_EQ(cc, fc); // a maximised child's client fills the MDI client

    // The frame's default handling fits the client to the frame.
    DefFrameProc(frame, client, msg::Size, 0, 0);
    Rect frameClient;
    GetClientRect(frame, &frameClient);
    GetClientRect(client, &fc);
    EXPECT_EQ(fc, frameClient);

    // Closing a child goes through the client.
    wintest::reaction() = [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t* r) {
        if (!(GetWindowExStyle(w) & exstyle::MdiChild)) return false;
        *r = DefMdiChildProc(w, m, wp, lp);
        return true;
    };
    SendMessage(child, msg::SysCommand, syscmd::Close, 0);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(SendMessage(client, msg::MdiGetActive, 0, 0), 0);
}

// The child losing the activation closes the one gaining it: nothing is
// looked up of the closed child, and the activation comes back to a child
// that is still there, which hears of it.
TEST_F(WindowTest, MultipleDocumentChildClosedWhileItIsActivated) {
    WindowHandle frame = Make(kFramed | style::Visible, {0, 0, 600, 400});
    MdiClientInfo info{nullptr, 50};
    CreateWindowParams cp;
    cp.className = u"MDICLIENT";
    cp.style = 0x52300000;
    cp.width = 600;
    cp.height = 400;
    cp.parent = frame;
    cp.id = 1;
    cp.param = reinterpret_cast<intptr_t>(&info);
    WindowHandle client = CreateWindow(cp);
    ASSERT_NE(client, nullptr);
    MdiCreateInfo mc;
    mc.className = u"RecordingClass";
    mc.title = u"doc";
    auto makeChild = [&] {
        return reinterpret_cast<WindowHandle>(SendMessage(client, msg::MdiCreate, 0, reinterpret_cast<intptr_t>(&mc)));
    };
    WindowHandle losing = nullptr;
    WindowHandle closed = nullptr;
    wintest::reaction() = [&](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t* r) {
        if (!(GetWindowExStyle(w) & exstyle::MdiChild)) return false;
        // The losing child closes the gaining one as it hears of the change.
        auto gaining = reinterpret_cast<WindowHandle>(lp);
        if (m == msg::MdiActivate && w == losing && gaining && gaining != w && !closed) {
            closed = gaining;
            SendMessage(gaining, msg::Close, 0, 0);
        }
        *r = DefMdiChildProc(w, m, wp, lp);
        return true;
    };
    WindowHandle first = makeChild();
    ASSERT_TRUE(IsWindow(first));
    losing = first;
    wintest::log().clear();
    makeChild(); // made, then activated
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(IsWindow(closed));
    EXPECT_EQ(SendMessage(client, msg::MdiGetActive, 0, 0), reinterpret_cast<intptr_t>(first));
    auto heard = Of(msg::MdiActivate, first);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard.back().lParam, reinterpret_cast<intptr_t>(first)); // activated again
    EXPECT_EQ(GetFocus(), first);

    // The same through an activation request for an existing child.
    losing = nullptr;
    WindowHandle second = makeChild();
    ASSERT_TRUE(IsWindow(second));
    ASSERT_EQ(SendMessage(client, msg::MdiGetActive, 0, 0), reinterpret_cast<intptr_t>(second));
    losing = second;
    closed = nullptr;
    SendMessage(client, msg::MdiActivate, reinterpret_cast<uintptr_t>(first), 0);
    EXPECT_EQ(closed, first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(SendMessage(client, msg::MdiGetActive, 0, 0), reinterpret_cast<intptr_t>(second));
    EXPECT_EQ(GetFocus(), second);
}

} // namespace

// The menu bar from the keyboard on the real display, typed as a person
// types (each key's press and release in a batch of its own, the window
// system's loop running between them, a held key held a while): Alt alone
// and F10 then a letter or the arrows, Alt and a title's letter held or
// tapped; Escape typed after them closes the menu and never reaches the
// window. At the start, after a click on the bar and after a box closed, with
// a window manager and without one.
#include <functional>
#include <string>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_menu.h"
#include "tests/display/display_fixture.h"

namespace xdisplay {
namespace menukeys {
namespace {

namespace vk = plat::vk;
using namespace plat::dialogscript;

// A menu loop that the typed keys do not end is ended by a quit request after
// a while (the loop posts it again for the loop outside): the test fails
// instead of hanging.
constexpr uintptr_t kBoundTimer = 7, kQuitCommand = 0xBEEF;
constexpr uint32_t kMenuBoundMs = 5000;

intptr_t AppProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    DisplayTest::Seen().push_back({w, m, wp, lp});
    if (m == plat::msg::Timer && wp == kBoundTimer) {
        plat::KillTimer(w, kBoundTimer);
        plat::PostMessage(w, plat::msg::Command, kQuitCommand, 0);
        return 0;
    }
    return plat::DefWindowProc(w, m, wp, lp);
}

constexpr uint32_t kBoxId = 910;
constexpr plat::DialogTemplate kBox = TestBox(kBoxId, u"Menu keys box");

// The ways to open a drop-down from the keyboard, and the title each opens.
struct Opener {
    const char* name;
    std::function<void(XDisplay&)> type;
    int32_t title; // File 0, Options 1, Help 2
};
const std::vector<Opener>& Openers() {
    static const std::vector<Opener> openers = {
        {"Alt and O, O held 0.12 s", [](XDisplay& x) { x.Chord({vk::LMenu}, 'O', 120); }, 1},
        {"Alt and O, O held 0.03 s", [](XDisplay& x) { x.Chord({vk::LMenu}, 'O', 30); }, 1},
        {"Alt and O, O tapped", [](XDisplay& x) { x.Chord({vk::LMenu}, 'O'); }, 1},
        {"Alt and H, Alt held a while first",
         [](XDisplay& x) {
             x.Press(vk::LMenu);
             x.Pause(100);
             x.Tap('H', 60);
             x.Release(vk::LMenu);
         },
         2},
        {"Alt alone, then O",
         [](XDisplay& x) {
             x.Tap(vk::LMenu);
             x.Tap('O');
         },
         1},
        {"Alt alone, Right, Down",
         [](XDisplay& x) {
             x.Tap(vk::LMenu);
             x.Tap(vk::Right);
             x.Tap(vk::Down);
         },
         1},
        {"F10, then H",
         [](XDisplay& x) {
             x.Tap(vk::F1 + 9);
             x.Tap('H');
         },
         2},
        {"F10, Down",
         [](XDisplay& x) {
             x.Tap(vk::F1 + 9);
             x.Tap(vk::Down);
         },
         0},
    };
    return openers;
}

class MenuKeys : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (HasFatalFailure()) return;
        plat::InstallWindowDrawing();
        plat::ResetDialogs();
        plat::WindowClass c;
        c.name = u"MenuKeysApp";
        c.procedure = AppProc;
        c.background = 0x00336699;
        ASSERT_TRUE(plat::RegisterWindowClass(c));
        plat::SetQuitRequestMessage(plat::msg::Command, kQuitCommand);
    }
    void TearDown() override {
        plat::SetQuitRequestMessage(0, 0);
        plat::ResetDialogs();
        DisplayTest::TearDown();
        plat::UnregisterWindowClass(u"MenuKeysApp");
    }

    // A window with the demo's menu bar (File, Options, Help), waited for
    // until it has the keyboard: the window system made it active and the
    // server's focus is in it; or (serverOnly) only until the server's focus
    // is in it, as a user sees it, whatever the window system knows yet.
    plat::WindowHandle MakeApp(const std::u16string& title, bool serverOnly = false) {
        plat::CreateWindowParams p;
        p.className = u"MenuKeysApp";
        p.title = title.c_str();
        p.style = plat::style::OverlappedWindow | plat::style::Visible;
        p.x = 100;
        p.y = 100;
        p.width = 420;
        p.height = 300;
        plat::WindowHandle w = plat::CreateWindow(p);
        if (!w) return nullptr;
        plat::MenuHandle bar = plat::CreateMenu();
        const struct {
            const char16_t* title;
            std::vector<const char16_t*> items;
        } menus[] = {{u"&File", {u"&Open...", u"E&xit"}},
                     {u"&Options", {u"Play &samples", u"&Full screen"}},
                     {u"&Help", {u"&About"}}};
        uint32_t id = 100;
        for (const auto& m : menus) {
            plat::MenuHandle popup = plat::CreatePopupMenu();
            for (const char16_t* item : m.items) plat::AppendMenu(popup, plat::mf::String, id++, item);
            plat::AppendMenu(bar, plat::mf::Popup, reinterpret_cast<uintptr_t>(popup), m.title);
        }
        plat::SetMenu(w, bar);
        const std::string narrow(title.begin(), title.end());
        EXPECT_TRUE(PumpUntil([&] {
            return (serverOnly || plat::GetActiveWindow() == w) && X().TitleOf(X().ClientOf(X().Focus())) == narrow;
        })) << "the window did not get the keyboard";
        return w;
    }

    static size_t Count(plat::WindowHandle w, uint32_t message) {
        size_t n = 0;
        for (const SeenMessage& m : Seen())
            if (m.window == w && m.message == message) ++n;
        return n;
    }
    // Whether the window took a key message of the key (down or up, Alt or not).
    static bool KeyReachedWindow(plat::WindowHandle w, uint32_t key) {
        for (const SeenMessage& m : Seen())
            if (m.window == w && m.wParam == key &&
                (m.message == plat::msg::KeyDown || m.message == plat::msg::SysKeyDown ||
                 m.message == plat::msg::KeyUp || m.message == plat::msg::SysKeyUp))
                return true;
        return false;
    }

    // Types the opener and then Escape twice, blind, as a user who believes
    // the menu open leaves it; checks that the expected drop-down opened,
    // that the Escapes closed it and the bar and reached the window in no
    // way, and that the window has its keys back.
    void OpenAndLeave(plat::WindowHandle w, const Opener& opener) {
        SCOPED_TRACE(std::string(opener.name) + " (" + WindowManagerName() + ")");
        Seen().clear();
        plat::SetTimer(w, kBoundTimer, kMenuBoundMs, nullptr);
        opener.type(X());
        X().Tap(vk::Escape);
        X().Tap(vk::Escape);
        ASSERT_TRUE(X().Typed(1000));
        PumpRounds(3);
        plat::KillTimer(w, kBoundTimer);
        const plat::MenuHandle wanted = plat::GetSubMenu(plat::GetMenu(w), opener.title);
        std::vector<uintptr_t> opened;
        for (const SeenMessage& m : Seen())
            if (m.window == w && m.message == plat::msg::InitMenuPopup) opened.push_back(m.wParam);
        EXPECT_EQ(opened, std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(wanted)}) << "the drop-down did not open";
        EXPECT_EQ(Count(w, plat::msg::EnterMenuLoop), 1u);
        EXPECT_EQ(Count(w, plat::msg::ExitMenuLoop), 1u);
        EXPECT_FALSE(KeyReachedWindow(w, vk::Escape)) << "an Escape reached the window";
        EXPECT_TRUE(plat::OpenMenuPopups().empty());
        // The next key is the window's.
        Seen().clear();
        X().Tap('K');
        EXPECT_TRUE(PumpUntil([&] { return KeyReachedWindow(w, 'K'); })) << "the next key did not reach the window";
        X().Typed();
    }
};

TEST_F(MenuKeys, AtTheStartTheKeysOpenTheMenuAndEscapeLeavesIt) {
    int n = 0;
    for (const Opener& opener : Openers()) {
        plat::WindowHandle w = MakeApp(u"menu keys start " + std::u16string(1, static_cast<char16_t>(u'a' + n++)));
        ASSERT_NE(w, nullptr);
        OpenAndLeave(w, opener);
        plat::DestroyWindow(w);
        PumpRounds(3);
    }
}

TEST_F(MenuKeys, AfterAClickOnTheBarTheKeysOpenTheMenuAndEscapeLeavesIt) {
    plat::WindowHandle w = MakeApp(u"menu keys click");
    ASSERT_NE(w, nullptr);
    for (const Opener& opener : Openers()) {
        SCOPED_TRACE(opener.name);
        // A click on Help opens it; Escape twice leaves it.
        plat::Rect title, window;
        ASSERT_TRUE(plat::GetMenuBarItemRect(w, 2, &title));
        ASSERT_TRUE(plat::GetWindowRect(w, &window));
        Seen().clear();
        plat::SetTimer(w, kBoundTimer, kMenuBoundMs, nullptr);
        X().Click(window.left + (title.left + title.right) / 2, window.top + (title.top + title.bottom) / 2);
        X().Tap(vk::Escape);
        X().Tap(vk::Escape);
        ASSERT_TRUE(X().Typed(1000));
        PumpRounds(3);
        plat::KillTimer(w, kBoundTimer);
        ASSERT_EQ(Count(w, plat::msg::ExitMenuLoop), 1u) << "the click opened no menu, or the Escapes left none";
        OpenAndLeave(w, opener);
    }
}

TEST_F(MenuKeys, AfterABoxClosedTheKeysOpenTheMenuAndEscapeLeavesIt) {
    plat::WindowHandle w = MakeApp(u"menu keys box");
    ASSERT_NE(w, nullptr);
    for (const Opener& opener : Openers()) {
        SCOPED_TRACE(opener.name);
        std::vector<plat::DialogAction> script{Inspect([&](plat::WindowHandle box) {
            const std::u16string wide = plat::GetWindowText(box);
            const std::string title(wide.begin(), wide.end());
            EXPECT_TRUE(PumpUntil([&] {
                return plat::GetActiveWindow() == box && X().TitleOf(X().ClientOf(X().Focus())) == title;
            })) << "the box did not get the keyboard";
            X().Tap(vk::Escape);
        })};
        for (int i = 0; i < 400; ++i) script.push_back(Wait(20));
        plat::ScriptDialog(kBoxId, script);
        ASSERT_EQ(plat::DialogBoxIndirectParam(&kBox, w, TestBoxProc, 0), 2);
        OpenAndLeave(w, opener);
    }
}

// Keys pressed the moment the window has the server's keyboard focus, before
// the window system has drawn or taken anything more: no window of the
// player's holds the keyboard meanwhile, and the key reaches the window.
TEST_F(MenuKeys, KeysPressedAsTheWindowGetsTheKeyboardReachIt) {
    struct Case {
        const char* name;
        std::function<void(XDisplay&)> type;
        std::function<bool(plat::WindowHandle)> done;
    };
    const Case cases[] = {
        {"a letter", [](XDisplay& x) { x.Tap('K'); }, [](plat::WindowHandle w) { return KeyReachedWindow(w, 'K'); }},
        // Escape twice, blind, leaves the menu (the loop is modal).
        {"Alt and O held 0.12 s",
         [](XDisplay& x) {
             x.Chord({vk::LMenu}, 'O', 120);
             x.Tap(vk::Escape);
             x.Tap(vk::Escape);
         },
         [](plat::WindowHandle w) {
             return Count(w, plat::msg::InitMenuPopup) == 1 && Count(w, plat::msg::ExitMenuLoop) == 1 &&
                    !KeyReachedWindow(w, vk::Escape);
         }},
        {"Alt+F4", [](XDisplay& x) { x.Chord({vk::LMenu}, vk::F1 + 3); },
         [](plat::WindowHandle w) { return !plat::IsWindow(w); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + WindowManagerName() + ")");
        Seen().clear();
        plat::WindowHandle w =
            MakeApp(u"keys at once " + std::u16string(1, static_cast<char16_t>(u'a' + n++)), true);
        ASSERT_NE(w, nullptr);
        c.type(X());
        plat::SetTimer(w, kBoundTimer, kMenuBoundMs, nullptr);
        EXPECT_TRUE(X().Typed(1000));
        EXPECT_TRUE(PumpUntil([&] { return c.done(w); }, 20)) << "the keys did nothing";
        if (plat::IsWindow(w)) plat::DestroyWindow(w);
        PumpRounds(3);
    }
}

} // namespace
} // namespace menukeys
} // namespace xdisplay

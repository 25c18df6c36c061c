// Menus from templates, the menu bar and the menu loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/draw/draw.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_menu.h"
#include "tests/platform/window/window_fixture.h"
#include "quillrun/app/writers/menu_writer.h"

namespace {

using namespace plat;
using quillwriters::MenuItem;
using wintest::WindowTest;

// A menu written out as text: items separated by ';', a pop-up as
// "text{items}", a command as "text#id", a separator as '-', then 'g' for
// greyed and 'c' for checked.
std::string Describe(MenuHandle menu) {
    std::string out;
    for (int32_t i = 0; i < GetMenuItemCount(menu); ++i) {
        if (i) out += ';';
        const uint32_t state = GetMenuState(menu, static_cast<uint32_t>(i), mf::ByPosition);
        std::u16string text = GetMenuString(menu, static_cast<uint32_t>(i), mf::ByPosition);
        if (MenuHandle popup = GetSubMenu(menu, i)) {
            out += std::string(text.begin(), text.end()) + "{" + Describe(popup) + "}";
        } else if (state & mf::Separator) {
            out += "-";
        } else {
            out += std::string(text.begin(), text.end()) + "#" + std::to_string(GetMenuItemId(menu, i));
        }
        if (state & mf::Grayed) out += 'g';
        if (state & mf::Checked) out += 'c';
    }
    return out;
}

const std::vector<MenuItem> kBar = {
    MenuItem::Popup(u"&File", {MenuItem::Command(u"Open", 10), MenuItem::Separator(),
                              MenuItem::Popup(u"Recent", {MenuItem::Command(u"One", 31),
                                                          MenuItem::Command(u"Two", 32, quillwriters::kMenuGrayed)}),
                              MenuItem::Command(u"E&xit", 11)}),
    MenuItem::Popup(u"&Edit", {MenuItem::Command(u"Copy", 20, quillwriters::kMenuGrayed),
                              MenuItem::Command(u"Paste", 21, quillwriters::kMenuChecked)}),
    MenuItem::Command(u"&Go", 40),
};
const char kBarText[] = "&File{Open#10;-;Recent{One#31;Two#32g};E&xit#11};&Edit{Copy#20g;Paste#21c};&Go#40";

TEST(MenuTemplate, BothFormsBuildTheSameMenu) {
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        const quillwriters::Bytes t = extended ? quillwriters::BuildExtendedMenuTemplate(kBar) : quillwriters::BuildMenuTemplate(kBar);
        MenuHandle menu = LoadMenuIndirect(t.data(), t.size());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Describe(menu), kBarText);
        DestroyMenu(menu);
        // Every template cut short is refused.
        for (size_t cut = 0; cut < t.size(); ++cut) {
            MenuHandle part = LoadMenuIndirect(t.data(), cut);
            EXPECT_EQ(part, nullptr) << cut;
            if (part) DestroyMenu(part);
        }
    }
}

TEST(MenuTemplate, OtherFormsAndRunawayNestingAreRefused) {
    quillwriters::Bytes t = quillwriters::BuildMenuTemplate(kBar);
    t[0] = 2; // version
    EXPECT_EQ(LoadMenuIndirect(t.data(), t.size()), nullptr);
    EXPECT_EQ(LoadMenuIndirect(nullptr, 16), nullptr);
    // Seventeen pop-ups inside each other, each a last item that never ends.
    quillwriters::Bytes deep = {0, 0, 0, 0};
    for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x90, 0, 'P', 0, 0, 0});
    EXPECT_EQ(LoadMenuIndirect(deep.data(), deep.size()), nullptr);
}

class MenuLoopTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        InstallWindowDrawing();
        const quillwriters::Bytes t = quillwriters::BuildMenuTemplate(kBar);
        menu_ = LoadMenuIndirect(t.data(), t.size());
        window_ = Make(style::OverlappedWindow | style::Visible, {100, 100, 500, 400}, nullptr, 0, menu_);
        SetFocus(window_);
        DrainQueue();
        wintest::log().clear();
    }
    // The commands that reached the window.
    std::vector<uintptr_t> Commands() {
        std::vector<uintptr_t> out;
        for (const wintest::Seen& s : wintest::Of(msg::Command, window_)) out.push_back(s.wParam);
        return out;
    }
    void Click(Point screen) {
        InjectMouseMove(screen);
        InjectMouseButton(MouseButton::Left, true);
        InjectMouseButton(MouseButton::Left, false);
    }
    Point BarItemCentre(int32_t position) {
        Rect item, window;
        GetMenuBarItemRect(window_, position, &item);
        GetWindowRect(window_, &window);
        return {window.left + (item.left + item.right) / 2, window.top + (item.top + item.bottom) / 2};
    }
    // Pop-up items are 20 high under a 2-pixel border, below their bar item.
    Point PopupItemCentre(int32_t barPosition, int32_t item) {
        Rect bar, window;
        GetMenuBarItemRect(window_, barPosition, &bar);
        GetWindowRect(window_, &window);
        return {window.left + bar.left + 10, window.top + bar.bottom + 2 + 20 * item + 10};
    }

    // Whether the bar item shows the highlight (a pixel inside it).
    bool BarItemHighlighted(int32_t position) {
        Rect item;
        if (!GetMenuBarItemRect(window_, position, &item)) return false;
        auto pixels = GetWindowPixels(window_);
        return pixels && pixels->pixels && pixels->At(item.left + 2, item.top + 2) == ColourToPixel(SystemColour(kSysHighlight));
    }

    // A menu loop that waits for ever (a key that wrongly opens it again)
    // fails the test and is closed with Escapes once it has stayed open for
    // a second (the loop's messages in the log tell whether one is open).
    void GuardLoops() {
        static uint32_t closedAt;
        closedAt = NowMs();
        SetTimer(window_, 8, 100, [](WindowHandle window, uint32_t, uintptr_t, uint32_t) {
            const bool open = wintest::Of(msg::EnterMenuLoop, window).size() > wintest::Of(msg::ExitMenuLoop, window).size();
            if (!open) {
                closedAt = NowMs();
                return;
            }
            if (MsDiff(NowMs(), closedAt) < 1000) return;
            ADD_FAILURE() << "a menu loop stayed open";
            for (int i = 0; i < 2; ++i) {
                InjectKey(vk::Escape, true);
                InjectKey(vk::Escape, false);
            }
        });
    }

    // Runs the steps one at a time from a timer of the window, each once the
    // input of the one before has been taken (timers come when nothing is
    // posted): a menu loop started before runs them while it waits.
    static std::vector<std::function<void()>>& Steps() {
        static std::vector<std::function<void()>> steps;
        return steps;
    }
    void RunSteps(std::vector<std::function<void()>> steps) {
        GuardLoops();
        Steps() = std::move(steps);
        static size_t next;
        next = 0;
        SetTimer(window_, 9, 1, [](WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
            if (next >= Steps().size()) {
                KillTimer(window, id);
                return;
            }
            Steps()[next++]();
        });
        while (next < Steps().size()) Pump();
        Pump();
        KillTimer(window_, 9);
        Steps().clear();
    }

    MenuHandle menu_ = nullptr;
    WindowHandle window_ = nullptr;
};

TEST_F(MenuLoopTest, AltAloneThenArrowsAndReturnChooseACommand) {
    // Alt alone selects the bar; Down opens File; Down twice skips the
    // separator to Recent, Up comes back to Open... then Exit by its mnemonic.
    for (uint32_t key : {vk::Menu, vk::Down, vk::Down, vk::Up, static_cast<uint32_t>('X')}) {
        InjectKey(key, true);
        InjectKey(key, false);
    }
    Pump();
    Pump();
    EXPECT_EQ(Commands(), std::vector<uintptr_t>{11});
    EXPECT_TRUE(OpenMenuPopups().empty());
    // The loop told the window as it went, through its messages.
    std::vector<uint32_t> order = wintest::Filtered({msg::EnterMenuLoop, msg::InitMenu, msg::InitMenuPopup,
                                                     msg::ExitMenuLoop, msg::Command}, window_);
    EXPECT_EQ(order, (std::vector<uint32_t>{msg::EnterMenuLoop, msg::InitMenu, msg::InitMenuPopup, msg::ExitMenuLoop,
                                            msg::Command}));
    auto closing = wintest::Of(msg::MenuSelect, window_);
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.back().wParam, 0xFFFF0000u);
    EXPECT_EQ(closing.back().lParam, 0);
}

// Alt and a title's letter open its menu with the first enabled item
// selected: Return chooses it and the arrows move on from it. A click on the
// title opens it with nothing selected, and so does the pointer a sub-menu:
// Return chooses nothing.
TEST_F(MenuLoopTest, AltAndALetterOpenOnTheFirstEnabledItemThePointerOnNone) {
    enum class Opener { AltAndLetter, ClickOnEdit, PointerOnRecent };
    struct Case {
        const char* how;
        Opener opener;
        uint32_t letter;
        std::vector<uint32_t> keys;       // then
        std::vector<uintptr_t> selected;  // the drop-downs' items selected on the way (a sub-menu's by position)
        std::vector<uintptr_t> chosen;
    };
    const Case cases[] = {
        {"Alt+E, Return: Paste, Copy being greyed", Opener::AltAndLetter, 'E', {vk::Return}, {21}, {21}},
        {"Alt+F, Down twice past Recent, Return: Exit", Opener::AltAndLetter, 'F', {vk::Down, vk::Down, vk::Return},
         {10, 2, 11}, {11}},
        {"a click on Edit, Return", Opener::ClickOnEdit, 0, {vk::Return, vk::Escape, vk::Escape}, {}, {}},
        {"a click on File, the pointer on Recent, Return", Opener::PointerOnRecent, 0,
         {vk::Return, vk::Escape, vk::Escape, vk::Escape}, {2}, {}},
    };
    GuardLoops();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        wintest::log().clear();
        switch (c.opener) {
        case Opener::AltAndLetter:
            InjectKey(vk::Menu, true);
            InjectKey(c.letter, true);
            InjectKey(c.letter, false);
            InjectKey(vk::Menu, false);
            break;
        case Opener::ClickOnEdit:
            Click(BarItemCentre(1));
            break;
        case Opener::PointerOnRecent: {
            Click(BarItemCentre(0));
            Point recent = PopupItemCentre(0, 1);
            recent.y += 8; // below Open and the 8-pixel separator
            InjectMouseMove(recent);
            break;
        }
        }
        for (uint32_t key : c.keys) {
            InjectKey(key, true);
            InjectKey(key, false);
        }
        Pump();
        Pump();
        EXPECT_EQ(Commands(), c.chosen);
        EXPECT_TRUE(OpenMenuPopups().empty());
        EXPECT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
        // As the loop told the window.
        std::vector<uintptr_t> selected;
        for (const wintest::Seen& m : wintest::Of(msg::MenuSelect, window_))
            if (m.lParam != 0 && m.lParam != reinterpret_cast<intptr_t>(menu_)) selected.push_back(m.wParam & 0xFFFF);
        EXPECT_EQ(selected, c.selected);
    }
}

TEST_F(MenuLoopTest, AShortcutMenuOpensWithNothingSelected) {
    // Opened at a point, the menu waits with no item selected: Return then
    // chooses nothing and Down selects the first enabled item.
    const struct {
        const char* how;
        std::vector<uint32_t> keys;
        std::vector<uintptr_t> selected;
        uint32_t chosen;
    } cases[] = {
        {"Return at once, Escape", {vk::Return, vk::Escape}, {}, 0},
        {"Down, Return: Open", {vk::Down, vk::Return}, {10}, 10},
        {"Up, Return: Exit, the last", {vk::Up, vk::Return}, {11}, 11},
    };
    GuardLoops();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        wintest::log().clear();
        for (uint32_t key : c.keys) {
            InjectKey(key, true);
            InjectKey(key, false);
        }
        EXPECT_EQ(TrackPopupMenu(GetSubMenu(menu_, 0), tpm::ReturnCommand, 150, 150, window_), c.chosen);
        EXPECT_TRUE(OpenMenuPopups().empty());
        std::vector<uintptr_t> selected;
        for (const wintest::Seen& m : wintest::Of(msg::MenuSelect, window_))
            if (m.lParam != 0) selected.push_back(m.wParam & 0xFFFF);
        EXPECT_EQ(selected, c.selected);
        EXPECT_TRUE(Commands().empty());
    }
}

TEST_F(MenuLoopTest, AnAltCombinationOrEscapeChoosesNothing) {
    // Alt with another key is no menu key; Alt alone then Escape twice leaves.
    InjectKey(vk::Menu, true);
    InjectKey('Q', true);
    InjectKey('Q', false);
    InjectKey(vk::Menu, false);
    for (uint32_t key : {vk::Menu, vk::Down, vk::Escape, vk::Escape}) {
        InjectKey(key, true);
        InjectKey(key, false);
    }
    Pump();
    Pump();
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(wintest::Of(msg::EnterMenuLoop, window_).size(), 1u);
    EXPECT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
}

// Alt released after something else came between opens no menu: the window
// manager's close or its taking the keyboard (it keeps Alt with F4 or Space
// for itself, so the program sees Alt alone), a click, or the activation
// leaving and coming back.
TEST_F(MenuLoopTest, AltReleasedAfterACloseRequestAClickOrAnActivationOpensNoMenu) {
    enum class Between { CloseRequest, DesktopGrab, Click, Activation };
    const std::pair<const char*, Between> cases[] = {
        {"the close request", Between::CloseRequest},
        {"the window manager taking the keyboard (Alt+Space, a move by Alt and the pointer)", Between::DesktopGrab},
        {"a click in the client area", Between::Click},
        {"another window activated and this one again", Between::Activation},
    };
    // The close is the program's to answer: this window stays.
    wintest::reaction() = [](WindowHandle, uint32_t m, uintptr_t, intptr_t, intptr_t* result) {
        *result = 0;
        return m == msg::Close;
    };
    const WindowHandle other = Make(style::OverlappedWindow | style::Visible, {600, 100, 800, 300});
    SetActiveWindow(window_);
    SetFocus(window_);
    DrainQueue();
    GuardLoops();
    for (const auto& [what, between] : cases) {
        SCOPED_TRACE(what);
        wintest::log().clear();
        InjectKey(vk::Menu, true);
        switch (between) {
        case Between::CloseRequest: InjectCloseRequest(window_); break;
        case Between::DesktopGrab: InjectDesktopGrab(); break;
        case Between::Click: {
            Rect r;
            GetWindowRect(window_, &r);
            Click({(r.left + r.right) / 2, r.bottom - 20});
            break;
        }
        case Between::Activation:
            SetActiveWindow(other);
            SetActiveWindow(window_);
            SetFocus(window_);
            break;
        }
        InjectKey(vk::Menu, false);
        Pump();
        Pump();
        EXPECT_TRUE(wintest::Of(msg::EnterMenuLoop, window_).empty());
        if (between == Between::CloseRequest) {
            EXPECT_EQ(wintest::Of(msg::Close, window_).size(), 1u);
        }
    }
    // Alt alone still opens the bar.
    wintest::log().clear();
    for (uint32_t key : {vk::Menu, vk::Escape}) {
        InjectKey(key, true);
        InjectKey(key, false);
    }
    Pump();
    Pump();
    EXPECT_EQ(wintest::Of(msg::EnterMenuLoop, window_).size(), 1u);
    EXPECT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
}

// A box closed with Alt+F4: Alt went down in the box; as the box goes the
// display takes the key up from it, activates the main window and tells
// that Alt is held there (a press in the same batch of its events, before any
// other key); then the user lets Alt go. That Alt's press went to another
// window: its release opens no menu, and the game's next keys are its own.
// A press in a later batch is the user's: Alt alone opens the bar.
TEST_F(MenuLoopTest, AnAltPressedInAnotherWindowOpensNoMenu) {
    const WindowHandle box = Make(style::Popup | style::Caption | style::Visible, {300, 200, 500, 300});
    SetActiveWindow(box);
    SetFocus(box);
    DrainQueue();
    GuardLoops();
    wintest::log().clear();
    InjectKey(vk::Menu, true); // to the box
    InjectCloseRequest(box);
    Pump();
    DestroyWindow(box);
    InjectKey(vk::Menu, false); // the display's release as the box loses the keyboard
    detail::ActivateFromDisplay(window_);
    InjectKey(vk::Menu, true); // held, as the display tells it to the main window
    Pump();
    InjectKey(vk::Menu, false); // the user's release
    Pump();
    Pump();
    EXPECT_TRUE(wintest::Of(msg::EnterMenuLoop, window_).empty());
    EXPECT_EQ(GetActiveWindow(), window_);

    // The display activates the window; later the user presses Alt alone.
    detail::ActivateFromDisplay(window_);
    Pump();
    for (uint32_t key : {vk::Menu, vk::Escape}) {
        InjectKey(key, true);
        InjectKey(key, false);
    }
    Pump();
    Pump();
    EXPECT_EQ(wintest::Of(msg::EnterMenuLoop, window_).size(), 1u);
}

TEST_F(MenuLoopTest, ClicksOpenTheBarAndChooseAnEnabledItem) {
    // A greyed item is not chosen; the enabled one below it is.
    Click(BarItemCentre(1));
    Click(PopupItemCentre(1, 0));
    Click(PopupItemCentre(1, 1));
    Pump();
    Pump();
    EXPECT_EQ(Commands(), std::vector<uintptr_t>{21});
    // A bar command is chosen by its mnemonic with Alt.
    InjectKey(vk::Menu, true);
    InjectKey('G', true);
    InjectKey('G', false);
    InjectKey(vk::Menu, false);
    Pump();
    Pump();
    EXPECT_EQ(Commands(), (std::vector<uintptr_t>{21, 40}));
}

TEST_F(MenuLoopTest, AClickOutsideClosesTheLoop) {
    Click(BarItemCentre(0));
    // Once the loop runs, a click on the desktop.
    SetTimer(window_, 1, 0, [](WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
        KillTimer(window, id);
        InjectMouseMove({5, 5});
        InjectMouseButton(MouseButton::Left, true);
        InjectMouseButton(MouseButton::Left, false);
    });
    Pump();
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(OpenMenuPopups().empty());
    EXPECT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
}

TEST_F(MenuLoopTest, AQuitRequestEndsTheLoopAndGoesOn) {
    // The quit request comes while the bar is tracked, a menu is open or a
    // sub-menu is: the loop ends at once choosing nothing, and the request
    // reaches the window after it. Escapes come later, for a loop that would
    // wait for them; they reach the window after the request.
    constexpr uintptr_t kQuit = 77;
    SetQuitRequestMessage(msg::Command, kQuit);
    const struct {
        const char* name;
        std::vector<uint32_t> keys;
    } cases[] = {
        {"bar tracked", {vk::Menu}},
        {"menu open", {vk::Menu, vk::Down}},
        {"sub-menu open", {vk::Menu, vk::Down, vk::Down, vk::Right}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wintest::log().clear();
        for (uint32_t key : c.keys) {
            InjectKey(key, true);
            InjectKey(key, false);
        }
        SetTimer(window_, 1, 0, [](WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
            KillTimer(window, id);
            PostMessage(window, msg::Command, kQuit, 0);
        });
        SetTimer(window_, 2, 200, [](WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
            KillTimer(window, id);
            for (int i = 0; i < 3; ++i) {
                InjectKey(vk::Escape, true);
                InjectKey(vk::Escape, false);
            }
        });
        Pump();
        KillTimer(window_, 2);
        EXPECT_TRUE(OpenMenuPopups().empty());
        EXPECT_EQ(Commands(), std::vector<uintptr_t>{kQuit});
        EXPECT_EQ(wintest::Filtered({msg::ExitMenuLoop, msg::Command}, window_),
                  (std::vector<uint32_t>{msg::ExitMenuLoop, msg::Command}));
        DrainQueue();
    }
    SetQuitRequestMessage(0, 0);
}

TEST_F(MenuLoopTest, KeysTheLoopTakesNeverReachTheWindow) {
    // However the bar opens, the keys of the loop (arrows, Escape, Return, the
    // letter of Alt and a letter, Alt itself) are its own: up for the
    // window's key state while the loop runs and after it, their repeats and
    // releases after the loop never reach the window. A new press does.
    struct Key {
        uint32_t vk;
        bool down;
    };
    const struct {
        const char* name;
        std::vector<Key> opener;     // before the loop
        std::vector<Key> inLoop;     // one at a time; the last ends the loop, its key held
    } cases[] = {
        {"click, Escape twice", {}, {{vk::Down, true}, {vk::Down, false}, {vk::Escape, true}, {vk::Escape, false},
                                     {vk::Escape, true}}},
        {"Alt, Escape", {{vk::Menu, true}, {vk::Menu, false}}, {{vk::Escape, true}}},
        {"F10, Escape", {{vk::F1 + 9, true}, {vk::F1 + 9, false}}, {{vk::Escape, true}}},
        {"Alt, Down, Right, Escape twice", {{vk::Menu, true}, {vk::Menu, false}},
         {{vk::Down, true}, {vk::Down, false}, {vk::Right, true}, {vk::Right, false}, {vk::Escape, true},
          {vk::Escape, false}, {vk::Escape, true}}},
        {"Alt and F, Alt", {{vk::Menu, true}, {'F', true}},
         {{'F', false}, {vk::Menu, false}, {vk::Menu, true}}},
        {"click, Return on Open", {}, {{vk::Down, true}, {vk::Return, true}}},
    };
    const uint32_t watched[] = {vk::Down, vk::Right, vk::Escape, vk::Return, vk::Menu, 'F', vk::F1 + 9};
    auto anyDown = [&] {
        std::string down;
        uint8_t state[256];
        GetKeyboardState(state);
        for (uint32_t key : watched)
            if (GetKeyState(key) < 0 || GetAsyncKeyState(key) != 0 || (state[key] & 0x80)) down += std::to_string(key) + " ";
        return down;
    };
    GuardLoops();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wintest::log().clear();
        if (c.opener.empty()) {
            InjectMouseMove(BarItemCentre(0));
            InjectMouseButton(MouseButton::Left, true);
            InjectMouseButton(MouseButton::Left, false);
        }
        for (const Key& k : c.opener) InjectKey(k.vk, k.down);
        static std::vector<std::string> seenDown;
        seenDown.clear();
        std::vector<std::function<void()>> steps;
        for (const Key& k : c.inLoop)
            steps.push_back([k, &anyDown] {
                seenDown.push_back(anyDown());
                InjectKey(k.vk, k.down);
            });
        RunSteps(steps);
        EXPECT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
        EXPECT_TRUE(OpenMenuPopups().empty());
        for (size_t i = 0; i < seenDown.size(); ++i) EXPECT_EQ(seenDown[i], "") << "before key " << i;
        EXPECT_EQ(anyDown(), "") << "after the loop";
        // The last key repeats, then is released.
        const Key last = c.inLoop.back();
        InjectKey(last.vk, true);
        Pump();
        EXPECT_EQ(anyDown(), "") << "repeated";
        InjectKey(last.vk, false);
        Pump();
        size_t loopStart = 0;
        while (loopStart < wintest::log().size() && wintest::log()[loopStart].message != msg::EnterMenuLoop) ++loopStart;
        for (size_t i = loopStart; i < wintest::log().size(); ++i) {
            const wintest::Seen& m = wintest::log()[i];
            if (m.window != window_) continue;
            const bool keyMessage = m.message == msg::KeyDown || m.message == msg::KeyUp || m.message == msg::SysKeyDown ||
                                    m.message == msg::SysKeyUp || m.message == msg::Char || m.message == msg::SysChar;
            EXPECT_FALSE(keyMessage) << "message " << std::hex << m.message << " key " << m.wParam;
        }
        // A new press is the window's again.
        wintest::log().clear();
        InjectKey(vk::Escape, true);
        Pump();
        EXPECT_LT(GetKeyState(vk::Escape), 0);
        EXPECT_NE(GetAsyncKeyState(vk::Escape), 0);
        EXPECT_EQ(wintest::Of(msg::KeyDown, window_).size(), 1u);
        InjectKey(vk::Escape, false);
        Pump();
        EXPECT_GE(GetKeyState(vk::Escape), 0);
        DrainQueue();
    }
}

// A key whose release came while no window took the keyboard (its window
// went, or none was active) is up: a menu opened later does not take it for
// a key held into the loop, and its next press reaches the window.
TEST_F(MenuLoopTest, AKeyReleasedWhileNoWindowTookTheKeyboardIsNoKeyOfALaterMenu) {
    GuardLoops();
    InjectKey('K', true);
    Pump();
    ASSERT_LT(GetKeyState('K'), 0);
    SetActiveWindow(nullptr);
    InjectKey('K', false); // to no window
    SetActiveWindow(window_);
    SetFocus(window_);
    for (uint32_t key : {static_cast<uint32_t>(vk::Menu), static_cast<uint32_t>('F'), static_cast<uint32_t>(vk::Escape),
                         static_cast<uint32_t>(vk::Escape)}) {
        InjectKey(key, true);
        InjectKey(key, false);
    }
    Pump();
    Pump();
    ASSERT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
    wintest::log().clear();
    InjectKey('K', true);
    InjectKey('K', false);
    Pump();
    EXPECT_EQ(wintest::Of(msg::KeyDown, window_).size(), 1u);
    EXPECT_EQ(wintest::Of(msg::KeyUp, window_).size(), 1u);
}

TEST_F(MenuLoopTest, EscapeFromADropDownLeavesItsTitleHighlighted) {
    // The drop-down has the keyboard, as the display gives a shown pop-up;
    // Escape closes it and its title stays highlighted on the bar, which
    // keeps the keyboard: Down opens the same menu again.
    Click(BarItemCentre(1));
    bool highlighted = false, othersPlain = false;
    size_t reopened = 0;
    RunSteps({[] {
                  SetActiveWindow(OpenMenuPopups().at(0));
                  InjectKey(vk::Escape, true);
                  InjectKey(vk::Escape, false);
              },
              [&] {
                  highlighted = OpenMenuPopups().empty() && BarItemHighlighted(1);
                  othersPlain = !BarItemHighlighted(0) && !BarItemHighlighted(2);
                  InjectKey(vk::Down, true);
                  InjectKey(vk::Down, false);
              },
              [&] {
                  reopened = OpenMenuPopups().size();
                  if (reopened) SetActiveWindow(OpenMenuPopups().at(0));
                  InjectKey(vk::Escape, true);
                  InjectKey(vk::Escape, false);
              },
              [] {
                  InjectKey(vk::Escape, true);
                  InjectKey(vk::Escape, false);
              }});
    EXPECT_TRUE(highlighted);
    EXPECT_TRUE(othersPlain);
    EXPECT_EQ(reopened, 1u);
    EXPECT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
    EXPECT_FALSE(BarItemHighlighted(1));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(MenuLoopTest, AClickOnAnotherTitleSwitchesToItsMenu) {
    // With File open, the pointer goes to Edit and clicks: Edit's menu is
    // open under its title; a second click on it closes the loop. A drop-down
    // is shown on top without the activation (the display keeps it over the
    // window the click went to and never gives it the keyboard).
    Click(BarItemCentre(0));
    Rect editTitle, window, popup{};
    GetMenuBarItemRect(window_, 1, &editTitle);
    GetWindowRect(window_, &window);
    size_t openAfterClick = 0, openAfterSecond = 99;
    uint32_t popupStyle = 0;
    RunSteps({[&] { Click(BarItemCentre(1)); },
              [&] {
                  openAfterClick = OpenMenuPopups().size();
                  if (openAfterClick) {
                      GetWindowRect(OpenMenuPopups().at(0), &popup);
                      popupStyle = GetWindowExStyle(OpenMenuPopups().at(0));
                  }
                  Click(BarItemCentre(1));
              },
              [&] { openAfterSecond = OpenMenuPopups().size(); }});
    EXPECT_EQ(openAfterClick, 1u);
    EXPECT_EQ(popup.left, window.left + editTitle.left);
    EXPECT_EQ(popup.top, window.top + editTitle.bottom);
    EXPECT_EQ(openAfterSecond, 0u);
    EXPECT_EQ(popupStyle & (exstyle::NoActivate | exstyle::TopMost), exstyle::NoActivate | exstyle::TopMost);
    EXPECT_EQ(GetActiveWindow(), window_);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
}

TEST_F(MenuLoopTest, ADoubledAmpersandIsAPlainAmpersandAndNoMnemonic) {
    // "R&&D &Tools" shows "R&D Tools" and underlines T: Alt+T opens it. In its
    // menu "Q&&A" has no mnemonic (A chooses nothing); "Q&&A &Notes" has N.
    MenuHandle tools = CreatePopupMenu();
    AppendMenu(tools, mf::String, 50, u"Q&&A");
    AppendMenu(tools, mf::String, 51, u"Q&&A &Notes");
    AppendMenu(menu_, mf::Popup, reinterpret_cast<uintptr_t>(tools), u"R&&D &Tools");
    DrawMenuBar(window_);
    size_t openAfterA = 0;
    InjectKey(vk::Menu, true);
    InjectKey('T', true);
    InjectKey('T', false);
    InjectKey(vk::Menu, false);
    RunSteps({[] {
                  InjectKey('A', true);
                  InjectKey('A', false);
              },
              [&] {
                  openAfterA = OpenMenuPopups().size();
                  InjectKey('N', true);
                  InjectKey('N', false);
              }});
    EXPECT_EQ(openAfterA, 1u);
    EXPECT_EQ(Commands(), std::vector<uintptr_t>{51});
    EXPECT_EQ(wintest::Of(msg::ExitMenuLoop, window_).size(), 1u);
}

// In an open menu the letter typed chooses by mnemonic as the keyboard's
// layout types it, not by the key's place: the key at Z's place typing 'x'
// chooses E&xit; the key at X's place typing 'y' chooses nothing. A letter
// beyond ASCII matches its capital.
TEST_F(MenuLoopTest, AnOpenMenuTakesTheTypedLetter) {
    MenuHandle file = GetSubMenu(menu_, 0);
    AppendMenu(file, mf::String, 12, u"\u00DCber &\u00C4nderungen");
    size_t openAfterY = 0;
    Click(BarItemCentre(0));
    RunSteps({[] {
                  InjectTypedKey('X', true, u"y");
                  InjectTypedKey('X', false, {});
              },
              [&] {
                  openAfterY = OpenMenuPopups().size();
                  InjectTypedKey('Z', true, u"x");
                  InjectTypedKey('Z', false, {});
              },
              [&] { Click(BarItemCentre(0)); },
              [&] {
                  InjectTypedKey(vk::Oem7, true, u"\u00E4");
                  InjectTypedKey(vk::Oem7, false, {});
              }});
    EXPECT_EQ(openAfterY, 1u);
    EXPECT_EQ(Commands(), (std::vector<uintptr_t>{11, 12}));
    EXPECT_TRUE(OpenMenuPopups().empty());
}

// A typed letter matches a mnemonic with its case aside in every script
// (translated menus): 'ł' takes "&Łącz", 'č' "&Čas", an accented Greek small
// letter "&Έξοδος", in an open menu and with Alt on the bar. Letters above
// U+FFFF (Deseret, Adlam, Osage), typed as their two surrogates, are matched
// whole.
TEST_F(MenuLoopTest, MnemonicsMatchTheirCaseInEveryScript) {
    MenuHandle file = GetSubMenu(menu_, 0);
    AppendMenu(file, mf::String, 13, u"&\u0141\u0105cz");
    AppendMenu(file, mf::String, 14, u"&\u010Cas");
    AppendMenu(file, mf::String, 15, u"&\u0388\u03BE\u03BF\u03B4\u03BF\u03C2");
    AppendMenu(file, mf::String, 17, u"&\U00010400\U0001042C");
    MenuHandle hours = CreatePopupMenu();
    AppendMenu(hours, mf::String, 16, u"&\u038F\u03C1\u03B1");
    AppendMenu(menu_, mf::Popup, reinterpret_cast<uintptr_t>(hours), u"&\u038E\u03C8\u03BF\u03C2");
    MenuHandle adlam = CreatePopupMenu();
    AppendMenu(adlam, mf::String, 18, u"&\U000104B0\U000104DF");
    AppendMenu(menu_, mf::Popup, reinterpret_cast<uintptr_t>(adlam), u"&\U0001E900\U0001E922");
    DrawMenuBar(window_);
    auto typed = [](uint32_t place, std::u16string text) {
        InjectTypedKey(place, true, text);
        InjectTypedKey(place, false, {});
    };
    Click(BarItemCentre(0));
    RunSteps({[&] { typed('L', u"\u0142"); },
              [&] { Click(BarItemCentre(0)); },
              [&] { typed('C', u"\u010D"); },
              [&] { Click(BarItemCentre(0)); },
              [&] { typed('E', u"\u03AD"); }});
    InjectKey(vk::LMenu, true);
    typed('Y', u"\u03CD");
    InjectKey(vk::LMenu, false);
    RunSteps({[&] { typed('V', u"\u03CE"); }, [&] { Click(BarItemCentre(0)); },
              [&] { typed('D', u"\U00010428"); }}); // Deseret small long I
    InjectKey(vk::LMenu, true);
    typed('A', u"\U0001E922"); // Adlam small alif
    InjectKey(vk::LMenu, false);
    RunSteps({[&] { typed('O', u"\U000104D8"); }}); // Osage small A
    EXPECT_EQ(Commands(), (std::vector<uintptr_t>{13, 14, 15, 16, 17, 18}));
    EXPECT_TRUE(OpenMenuPopups().empty());
}

// A drop-down with no room below or above its title is moved up over the
// bar: it owns the points it covers. The click on File's title that opens it
// under the pointer chooses nothing; the pointer going to the drop-down's
// item over Edit's title selects that item and keeps File open; only the
// bar's own points (not under the drop-down) switch menus.
TEST_F(MenuLoopTest, AnOpenDropDownOwnsThePointsItCovers) {
    UseHeadlessDisplay(1024, 150, 60);
    MoveWindow(window_, 100, 40, 400, 300, false);
    Rect editTitle, window, drop{};
    GetMenuBarItemRect(window_, 1, &editTitle);
    GetWindowRect(window_, &window);
    editTitle = {window.left + editTitle.left, window.top + editTitle.top, window.left + editTitle.right,
                 window.top + editTitle.bottom};
    Point underDrop{}, onBar{};
    std::vector<size_t> open;
    std::vector<uintptr_t> fileOpen; // whether File's menu is the one open (its first item's id)
    auto look = [&] {
        std::vector<WindowHandle> popups = OpenMenuPopups();
        open.push_back(popups.size());
        MenuHandle menu = nullptr;
        int32_t item = -1;
        fileOpen.push_back(MenuPopupItemFromPoint(underDrop, &menu, &item) && menu == GetSubMenu(menu_, 0));
    };
    // A click on File's title: the drop-down opens under the pointer, and the
    // release there chooses nothing (the pointer came to no item).
    Click(BarItemCentre(0));
    RunSteps({[&] {
                  ASSERT_EQ(OpenMenuPopups().size(), 1u);
                  GetWindowRect(OpenMenuPopups()[0], &drop);
                  // The drop-down lies over Edit's title: a point of the
                  // title under it, and one above it on the bar.
                  underDrop = {(editTitle.left + editTitle.right) / 2, drop.top + 4};
                  onBar = {underDrop.x, editTitle.top + 1};
                  InjectMouseMove(underDrop);
              },
              [&] {
                  look();
                  InjectMouseMove(onBar);
              },
              [&] {
                  look();
                  for (int i = 0; i < 2; ++i) {
                      InjectKey(vk::Escape, true);
                      InjectKey(vk::Escape, false);
                  }
              }});
    UseHeadlessDisplay(1024, 768, 60);
    ASSERT_GT(drop.top, editTitle.top);
    ASSERT_LT(drop.top, editTitle.bottom);
    EXPECT_EQ(open, (std::vector<size_t>{1, 1}));
    // Under the drop-down, File stays open; on the bar above it, Edit opens.
    ASSERT_EQ(fileOpen.size(), 2u);
    EXPECT_EQ(fileOpen[0], 1u);
    EXPECT_EQ(fileOpen[1], 0u);
    std::vector<uintptr_t> selected;
    for (const wintest::Seen& m : wintest::Of(msg::MenuSelect, window_))
        if (m.lParam == reinterpret_cast<intptr_t>(GetSubMenu(menu_, 0))) selected.push_back(m.wParam & 0xFFFF);
    EXPECT_EQ(selected, std::vector<uintptr_t>{10}); // Open, under the pointer
    EXPECT_TRUE(Commands().empty());
}

TEST_F(MenuLoopTest, AGreyedItemReachedByTheKeysIsHighlightedAndStaysGrey) {
    // Edit's Copy is greyed, and so is the bar's Go here. The arrows reach
    // each: its place takes the highlight, its text stays grey (no pixel of
    // the highlighted text's colour), and Return chooses nothing and leaves
    // the menu as it was.
    EnableMenuItem(menu_, 2, mf::ByPosition | mf::Grayed);
    DrawMenuBar(window_);
    const Colour highlight = SystemColour(kSysHighlight), grey = SystemColour(kSysGreyText),
                 highlightText = SystemColour(kSysHighlightText);
    struct Look {
        int highlight = 0, grey = 0, highlightText = 0;
    };
    auto look = [&](const std::shared_ptr<const WindowPixels>& pixels, const Rect& r) {
        Look l;
        for (int32_t y = r.top; pixels && pixels->pixels && y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const uint32_t p = pixels->At(x, y);
                l.highlight += p == ColourToPixel(highlight);
                l.grey += p == ColourToPixel(grey);
                l.highlightText += p == ColourToPixel(highlightText);
            }
        return l;
    };
    Look copy, copyAfterReturn, go;
    size_t openAfterReturn = 0;
    InjectKey(vk::Menu, true);
    InjectKey('E', true);
    InjectKey('E', false);
    InjectKey(vk::Menu, false);
    RunSteps({[] {
                  // Alt+E opened Edit on Paste, its first enabled item;
                  // Down goes round to its first item, Copy.
                  InjectKey(vk::Down, true);
                  InjectKey(vk::Down, false);
              },
              [&] {
                  copy = look(GetClientPixels(OpenMenuPopups().at(0)), {2, 2, 60, 22});
                  InjectKey(vk::Return, true);
                  InjectKey(vk::Return, false);
              },
              [&] {
                  openAfterReturn = OpenMenuPopups().size();
                  copyAfterReturn = look(GetClientPixels(OpenMenuPopups().at(0)), {2, 2, 60, 22});
                  InjectKey(vk::Escape, true);
                  InjectKey(vk::Escape, false);
                  InjectKey(vk::Right, true);
                  InjectKey(vk::Right, false);
              },
              [&] {
                  Rect item;
                  GetMenuBarItemRect(window_, 2, &item);
                  go = look(GetWindowPixels(window_), item);
                  InjectKey(vk::Return, true);
                  InjectKey(vk::Return, false);
                  InjectKey(vk::Escape, true);
                  InjectKey(vk::Escape, false);
              }});
    const struct {
        const char* name;
        Look look;
    } looks[] = {{"Copy", copy}, {"Copy after Return", copyAfterReturn}, {"Go", go}};
    for (const auto& [name, l] : looks) {
        SCOPED_TRACE(name);
        EXPECT_GT(l.highlight, 100);
        EXPECT_GT(l.grey, 0);
        EXPECT_EQ(l.highlightText, 0);
    }
    EXPECT_EQ(openAfterReturn, 1u);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(MenuLoopTest, MenusOpenWithinTheScreen) {
    // The window dragged partly off the screen (1024 x 768, its work area
    // all of it): File drops from its title and Recent opens beside Open's
    // menu, each moved in from the edge it would cross: a drop-down that
    // would cross the foot opens above its title, or is moved up when there
    // is no room above either; one that would cross the right edge is moved
    // left; a sub-menu that would cross the right edge opens left of its menu.
    const struct {
        const char* name;
        Point window; // the window's top left (400 x 300)
        int screenHeight;
    } cases[] = {
        {"in the middle", {100, 100}, 768},
        {"below the foot", {100, 660}, 768},
        {"past the right edge", {970, 100}, 768},
        {"a low screen", {100, 40}, 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseHeadlessDisplay(1024, c.screenHeight, 60);
        wintest::log().clear();
        MoveWindow(window_, c.window.x, c.window.y, 400, 300, false);
        Rect title, window, drop{}, sub{};
        GetMenuBarItemRect(window_, 0, &title);
        GetWindowRect(window_, &window);
        title = {window.left + title.left, window.top + title.top, window.left + title.right, window.top + title.bottom};
        // Alt, Down opens File; Down skips the separator to Recent; Right opens it.
        for (uint32_t key : {vk::Menu, vk::Down, vk::Down, vk::Right}) {
            InjectKey(key, true);
            InjectKey(key, false);
        }
        RunSteps({[&] {
                      std::vector<WindowHandle> open = OpenMenuPopups();
                      if (open.size() == 2) {
                          GetWindowRect(open[0], &drop);
                          GetWindowRect(open[1], &sub);
                      }
                      for (int i = 0; i < 3; ++i) {
                          InjectKey(vk::Escape, true);
                          InjectKey(vk::Escape, false);
                      }
                  }});
        ASSERT_FALSE(drop.IsEmpty());
        ASSERT_FALSE(sub.IsEmpty());
        const Rect screen{0, 0, 1024, c.screenHeight};
        for (const Rect& r : {drop, sub}) {
            EXPECT_GE(r.left, screen.left);
            EXPECT_GE(r.top, screen.top);
            EXPECT_LE(r.right, screen.right);
            EXPECT_LE(r.bottom, screen.bottom);
        }
        const bool roomBelow = title.bottom + drop.Height() <= screen.bottom;
        const bool roomAbove = title.top - drop.Height() >= screen.top;
        EXPECT_EQ(drop.top, roomBelow ? title.bottom : roomAbove ? title.top - drop.Height() : screen.bottom - drop.Height());
        EXPECT_EQ(drop.left, std::min(title.left, screen.right - drop.Width()));
        // Recent is the third item, 28 pixels down its menu.
        const int32_t recentTop = drop.top + 2 + 20 + 8;
        EXPECT_EQ(sub.top, std::min(recentTop, screen.bottom - sub.Height()));
        if (drop.right - 2 + sub.Width() <= screen.right) {
            EXPECT_EQ(sub.left, drop.right - 2);
        } else {
            EXPECT_EQ(sub.right, drop.left);
        }
    }
    UseHeadlessDisplay(1024, 768, 60);
}

// On a desktop of two displays a drop-down opens within the work area of the
// display its title is on: above the title near the second display's foot.
TEST_F(MenuLoopTest, ADropDownStaysOnTheDisplayOfItsTitle) {
    const Rect second{1024, -100, 2304, 860};
    UseHeadlessDisplays({{Rect{1024, -100, 2304, 900}, second}});
    MoveWindow(window_, 1600, 780, 400, 300, false);
    Rect title, window, drop{};
    GetMenuBarItemRect(window_, 0, &title);
    GetWindowRect(window_, &window);
    title = {window.left + title.left, window.top + title.top, window.left + title.right, window.top + title.bottom};
    for (uint32_t key : {vk::Menu, vk::Down}) {
        InjectKey(key, true);
        InjectKey(key, false);
    }
    RunSteps({[&] {
        std::vector<WindowHandle> open = OpenMenuPopups();
        if (!open.empty()) GetWindowRect(open[0], &drop);
        for (int i = 0; i < 2; ++i) {
            InjectKey(vk::Escape, true);
            InjectKey(vk::Escape, false);
        }
    }});
    ASSERT_FALSE(drop.IsEmpty());
    EXPECT_EQ(drop.bottom, title.top);
    EXPECT_EQ(drop.left, title.left);
    EXPECT_GE(drop.top, second.top);
    UseHeadlessDisplay(1024, 768, 60);
}

// A shortcut menu opened at a point of the second display's first column
// (or of a lower display's first row) opens there, on that display.
TEST_F(MenuLoopTest, AShortcutMenuOpensOnTheDisplayOfItsPoint) {
    struct Case {
        const char* what;
        DisplayArea more;
        Point at;
    } cases[] = {
        {"beside", {Rect{1024, 0, 2048, 768}, Rect{1024, 0, 2048, 768}}, {1024, 300}},
        {"below", {Rect{0, 768, 1024, 1536}, Rect{0, 768, 1024, 1536}}, {300, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseHeadlessDisplays({c.more});
        Rect drop{};
        GuardLoops();
        Steps() = {[&] {
            std::vector<WindowHandle> open = OpenMenuPopups();
            if (!open.empty()) GetWindowRect(open[0], &drop);
            InjectKey(vk::Escape, true);
            InjectKey(vk::Escape, false);
        }};
        SetTimer(window_, 9, 1, [](WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
            KillTimer(window, id);
            Steps()[0]();
        });
        TrackPopupMenu(GetSubMenu(menu_, 0), tpm::ReturnCommand, c.at.x, c.at.y, window_);
        Steps().clear();
        ASSERT_FALSE(drop.IsEmpty());
        EXPECT_EQ(drop.left, c.at.x);
        EXPECT_EQ(drop.top, c.at.y);
    }
    UseHeadlessDisplay(1024, 768, 60);
}

TEST_F(MenuLoopTest, APopupOfManyItemsIsNoOwnerDrawnItem) {
    // A pop-up's state word carries its item count from bit 8 on: the bar
    // must not take that for item flags.
    MenuHandle popup = GetSubMenu(menu_, 1);
    for (uint32_t id = 50; id < 61; ++id) AppendMenu(popup, mf::String, id, u"More"); // 13 items
    DrawMenuBar(window_);
    EXPECT_TRUE(wintest::Of(msg::DrawItem, window_).empty());
    EXPECT_TRUE(wintest::Of(msg::MeasureItem, window_).empty());
}

TEST_F(MenuLoopTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheirWindow) {
    MenuHandle popup = GetSubMenu(menu_, 1);
    ModifyMenu(popup, 1, mf::ByPosition | mf::OwnerDraw, 21, u"Paste");
    SetMenuItemData(popup, 1, mf::ByPosition, 77);
    static intptr_t measuredData, drawnData;
    static Rect drawnRect;
    measuredData = drawnData = 0;
    wintest::reaction() = [](WindowHandle, uint32_t m, uintptr_t, intptr_t lp, intptr_t* result) {
        if (m == msg::MeasureItem) {
            auto* measure = reinterpret_cast<MeasureItemInfo*>(lp);
            measuredData = measure->itemData;
            measure->itemWidth = 150;
            measure->itemHeight = 30;
        } else if (m == msg::DrawItem) {
            auto* draw = reinterpret_cast<const DrawItemInfo*>(lp);
            drawnData = draw->itemData;
            drawnRect = draw->item;
        } else {
            return false;
        }
        *result = 1;
        return true;
    };
    Click(BarItemCentre(1));
    InjectKey(vk::Escape, true);
    InjectKey(vk::Escape, true);
    Pump();
    EXPECT_EQ(measuredData, 77);
    EXPECT_EQ(drawnData, 77);
    // Below the 20-pixel "Copy" item, as wide and high as asked.
    EXPECT_EQ(drawnRect, (Rect{2, 22, 152, 52}));
}

} // namespace

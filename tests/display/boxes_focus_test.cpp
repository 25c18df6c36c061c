// Boxes, drop-downs and the keyboard on the real display: the box or message
// shown last has the keyboard, closing it gives the keyboard back to the
// window under it (also with no window manager, where nobody else does), and
// a key that closed a box is the box's own.
#include <functional>
#include <string>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/window_menu.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_msgbox.h"
#include "tests/display/display_fixture.h"

namespace xdisplay {
namespace {

namespace vk = plat::vk;
using namespace plat::dialogscript;

constexpr uint32_t kBoxId = 900;
constexpr plat::DialogTemplate kBox = TestBox(kBoxId, u"Boxes under test");

// A window with a menu bar whose procedure records what it takes and acts
// on it: the menu loop is modal, so the keys that walk an open menu are
// pressed from inside it (as the menu opens).
std::function<void(uint32_t)>& onMessage() {
    static std::function<void(uint32_t)> f;
    return f;
}
intptr_t MenuOwnerProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    DisplayTest::Seen().push_back({w, m, wp, lp});
    if (onMessage()) onMessage()(m);
    return plat::DefWindowProc(w, m, wp, lp);
}

// A menu loop that the test's keys do not end is ended after a while by a
// quit request, which the loop takes and posts again (so the test fails
// rather than hangs).
constexpr uintptr_t kBoundTimer = 7, kQuitCommand = 0xBEEF;
constexpr uint32_t kMenuBoundMs = 5000;

class BoxesAndFocus : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        plat::InstallWindowDrawing();
        plat::ResetDialogs();
        plat::ClearMessageBoxLog();
        plat::WindowClass c;
        c.name = u"BoxesMenuOwner";
        c.procedure = MenuOwnerProc;
        c.background = 0x00336699;
        plat::RegisterWindowClass(c);
        plat::SetQuitRequestMessage(plat::msg::Command, kQuitCommand);
    }
    void TearDown() override {
        onMessage() = nullptr;
        plat::SetQuitRequestMessage(0, 0);
        plat::ResetDialogs();
        DisplayTest::TearDown();
        plat::UnregisterWindowClass(u"BoxesMenuOwner");
    }
    // A window with the keyboard and a menu bar of one menu ("&Help" with
    // "&About", say).
    plat::WindowHandle MakeMenuOwner(const std::u16string& title, const char16_t* menu, const char16_t* item) {
        plat::CreateWindowParams p;
        p.className = u"BoxesMenuOwner";
        p.title = title.c_str();
        p.style = plat::style::OverlappedWindow | plat::style::Visible;
        p.x = 100;
        p.y = 100;
        p.width = 320;
        p.height = 240;
        plat::WindowHandle w = plat::CreateWindow(p);
        if (!w) return nullptr;
        plat::MenuHandle bar = plat::CreateMenu();
        plat::MenuHandle popup = plat::CreatePopupMenu();
        plat::AppendMenu(popup, plat::mf::String, 40, item);
        plat::AppendMenu(bar, plat::mf::Popup, reinterpret_cast<uintptr_t>(popup), menu);
        plat::SetMenu(w, bar);
        EXPECT_TRUE(HasKeyboard(w));
        return w;
    }
    // Opens the menu with Alt and its letter and waits until the loop has
    // ended; `inside` runs as the menu opens. False when the loop had to be
    // ended by the bound.
    bool RunMenu(plat::WindowHandle owner, uint32_t letter, std::function<void()> inside, bool pressNow = true) {
        bool bound = false;
        onMessage() = [&, owner](uint32_t m) {
            if (m == plat::msg::InitMenuPopup && inside) {
                inside();
                inside = nullptr;
            }
            if (m == plat::msg::Timer) {
                bound = true;
                plat::KillTimer(owner, kBoundTimer);
                plat::PostMessage(owner, plat::msg::Command, kQuitCommand, 0);
            }
        };
        Seen().clear();
        plat::SetTimer(owner, kBoundTimer, kMenuBoundMs, nullptr);
        if (pressNow) X().Chord({vk::LMenu}, letter);
        const bool ended = PumpUntil([] { return !ParamsOf(plat::msg::ExitMenuLoop).empty(); }, 1000);
        plat::KillTimer(owner, kBoundTimer);
        PumpRounds(2);
        onMessage() = nullptr;
        return ended && !bound;
    }
    // Whether the server's keyboard focus is in the display window of a
    // top-level window (and the window system has it active), waited for.
    // Whether the window system has the window active and the server's
    // keyboard focus is in the display window titled as it is, waited for.
    // (By the title, not by the one window of that title: under openbox a
    // window of the manager's own may carry a client's title too.)
    bool HasKeyboard(plat::WindowHandle window) {
        const std::u16string wide = plat::GetWindowText(window);
        const std::string title(wide.begin(), wide.end());
        return PumpUntil([&] {
            return plat::GetActiveWindow() == window && X().TitleOf(X().ClientOf(X().Focus())) == title;
        });
    }
    // A key reaches the window: pressed, it comes as its key message.
    bool KeyReaches(uint32_t key) {
        Seen().clear();
        X().Tap(key);
        return PumpUntil([key] {
            for (uintptr_t k : ParamsOf(plat::msg::KeyDown))
                if (k == key) return true;
            return false;
        });
    }
    // The last box's record.
    static plat::DialogRecord LastBox() {
        const auto records = plat::RecordedDialogs();
        return records.empty() ? plat::DialogRecord{} : records.back();
    }
};

// A message over a box (the joystick warning over the player controls, the
// replace question over Save As) is the active window with the keyboard;
// Alt+F4 closes it alone, and the box under it takes the keyboard back.
TEST_F(BoxesAndFocus, AMessageOverABoxHasTheKeyboardAndAltF4ClosesItAlone) {
    plat::WindowHandle owner = MakeFocusedWindow("boxes owner");
    ASSERT_NE(owner, nullptr);
    bool boxHadKeyboard = false, messageHadKeyboard = false, boxHasItBack = false;
    int answer = 0;
    plat::ScriptDialog(kBoxId, Then({Inspect([&](plat::WindowHandle box) {
                                    boxHadKeyboard = HasKeyboard(box);
                                    plat::ScriptDialog(plat::MessageBoxDialogId,
                                                       Then({Inspect([&](plat::WindowHandle message) {
                                                            messageHadKeyboard = HasKeyboard(message);
                                                            X().Chord({vk::LMenu}, vk::F1 + 3);
                                                        })}));
                                    answer = plat::ShowMessageBox(box, u"Joystick not connected.", u"A question",
                                                                  plat::mb::YesNo | plat::mb::IconWarning);
                                }),
                                Inspect([&](plat::WindowHandle box) {
                                    boxHasItBack = HasKeyboard(box);
                                    X().Tap(vk::Escape);
                                })}));
    EXPECT_EQ(plat::DialogBoxIndirectParam(&kBox, owner, TestBoxProc, 0), 2);
    EXPECT_FALSE(LastBox().scriptRanOut); // closed by the Escape, not by the bound
    EXPECT_TRUE(boxHadKeyboard);
    EXPECT_TRUE(messageHadKeyboard);
    EXPECT_EQ(answer, plat::answer::No); // closed as Escape would
    EXPECT_TRUE(boxHasItBack);
    EXPECT_TRUE(HasKeyboard(owner));
}

// The keyboard comes back to the window under a drop-down and a box that
// closed, whatever closed them: Escape twice leaves the menu (the second
// Escape reaches the menu, not nowhere), Return or Alt+F4 closes the box, and
// the next key reaches the window.
TEST_F(BoxesAndFocus, TheKeyboardComesBackToTheWindowUnderAClosedDropDownOrBox) {
    plat::WindowHandle owner = MakeMenuOwner(u"boxes menu owner", u"&Help", u"&About");
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(RunMenu(owner, 'H', [this] {
        X().Tap(vk::Escape);
        X().Tap(vk::Escape);
    })) << "the second Escape did not reach the menu";
    EXPECT_TRUE(HasKeyboard(owner));
    EXPECT_TRUE(KeyReaches('K'));

    struct Case {
        const char* what;
        std::vector<uint32_t> modifiers;
        uint32_t key;
        intptr_t result;
    };
    const Case cases[] = {{"Return", {}, vk::Return, 1}, {"Alt+F4", {vk::LMenu}, vk::F1 + 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool boxHadKeyboard = false;
        plat::ScriptDialog(kBoxId, Then({Inspect([&](plat::WindowHandle box) {
                                        boxHadKeyboard = HasKeyboard(box);
                                        for (uint32_t m : c.modifiers) X().Press(m);
                                        X().Tap(c.key);
                                        for (uint32_t m : c.modifiers) X().Release(m);
                                    })}));
        EXPECT_EQ(plat::DialogBoxIndirectParam(&kBox, owner, TestBoxProc, 0), c.result);
        EXPECT_FALSE(LastBox().scriptRanOut);
        EXPECT_TRUE(boxHadKeyboard);
        EXPECT_TRUE(HasKeyboard(owner));
        EXPECT_TRUE(KeyReaches('K'));
    }
}

// Alt and a letter pressed the moment a box has closed open the menu: the
// keys are not lost between the box and its owner. Several rounds, as a key
// macro presses them.
TEST_F(BoxesAndFocus, AltAndALetterRightAfterABoxClosedOpenTheMenu) {
    plat::WindowHandle owner = MakeMenuOwner(u"boxes quick owner", u"&Options", u"&Controls");
    ASSERT_NE(owner, nullptr);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        plat::ScriptDialog(kBoxId, Then({Inspect([&](plat::WindowHandle box) {
                                        EXPECT_TRUE(HasKeyboard(box));
                                        X().Tap(vk::Escape);
                                    })}));
        ASSERT_EQ(plat::DialogBoxIndirectParam(&kBox, owner, TestBoxProc, 0), 2);
        // At once, before the window system has seen anything more, as a key
        // macro sends them.
        X().ChordAtOnce({vk::LMenu}, 'O');
        ASSERT_TRUE(RunMenu(owner, 'O', [this] {
            X().Tap(vk::Escape);
            X().Tap(vk::Escape);
        }, false)) << "Alt+O right after the box closed opened nothing";
    }
}

// A key whose press closed a box is the box's own on the display too: held
// on after the box closed (its repeats come), it does not reach the window
// under the box, nor reads as down there; its next press does.
TEST_F(BoxesAndFocus, TheKeyThatClosedABoxStaysTheBoxs) {
    plat::WindowHandle owner = MakeFocusedWindow("boxes held key owner");
    ASSERT_NE(owner, nullptr);
    plat::ScriptDialog(plat::MessageBoxDialogId, Then({Inspect([&](plat::WindowHandle message) {
                                                     EXPECT_TRUE(HasKeyboard(message));
                                                     X().Press(vk::Return);
                                                 })}));
    EXPECT_EQ(plat::ShowMessageBox(owner, u"An error has occured while writing the file.", nullptr,
                                   plat::mb::IconInformation),
              plat::answer::Ok);
    Seen().clear();
    PumpRounds(20);
    EXPECT_GE(plat::GetKeyState(vk::Return), 0);
    EXPECT_EQ(plat::GetAsyncKeyState(vk::Return), 0);
    X().Release(vk::Return);
    PumpRounds(5);
    EXPECT_TRUE(ParamsOf(plat::msg::KeyDown).empty());
    EXPECT_TRUE(ParamsOf(plat::msg::KeyUp).empty());
    EXPECT_TRUE(KeyReaches(vk::Return));
}

} // namespace
} // namespace xdisplay

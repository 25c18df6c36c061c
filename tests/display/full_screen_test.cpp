// Full screen on the real display, with a window manager and without: Alt+Enter
// puts the window over the whole screen and, again, back where it was; a box
// that a key opens over the full-screen window stands above it with the
// keyboard, and once it closes the window is full screen with the keyboard
// again. And the frame a box is given: no minimise or maximise.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/window_msgbox.h"
#include "tests/display/display_fixture.h"

namespace xdisplay {
namespace fullscreen {

namespace vk = plat::vk;
using namespace plat::dialogscript;

constexpr uint32_t kBoxId = 910;
constexpr plat::DialogTemplate kBox = TestBox(kBoxId, u"Paused over the game");

// The boxes a player opens over its game: a box of its own (pause, About,
// the controls) and a message (the application's, a save error).
struct BoxCase {
    const char* what;
    uint32_t dialogId; // the box's template, which its script is given for
    std::function<intptr_t(plat::WindowHandle owner)> open;
    intptr_t closedByReturn;
};
const BoxCase kBoxes[] = {
    {"a box", kBoxId, [](plat::WindowHandle owner) { return plat::DialogBoxIndirectParam(&kBox, owner, TestBoxProc, 0); }, 1},
    {"a message", plat::MessageBoxDialogId,
     [](plat::WindowHandle owner) {
         return static_cast<intptr_t>(plat::ShowMessageBox(owner, u"An error has occured while writing the file.",
                                                           u"Message over the game", plat::mb::IconInformation));
     },
     plat::answer::Ok},
};

// The player's window: Alt+Enter goes full screen and back as the player
// does (the display's mode in force, the window over the whole screen, then
// the old place); Control+P opens the box the test gives.
struct Player {
    // The mode asked for (none: the desktop's own).
    plat::DisplayMode mode;
    bool fullScreen = false;
    plat::Rect saved;
    std::function<void(plat::WindowHandle)> onControlP;
};
Player& ThePlayer() {
    static Player p;
    return p;
}

void ToggleFullScreen(plat::WindowHandle w) {
    Player& p = ThePlayer();
    if (!p.fullScreen) {
        plat::DisplayMode mode = p.mode;
        if (!mode.width && !plat::GetCurrentDisplayMode(&mode)) return;
        if (plat::ChangeDisplayMode(w, mode) == plat::ModeChange::Refused) return;
        plat::GetWindowRect(w, &p.saved);
        p.fullScreen = true;
        plat::DisplayMode now;
        plat::GetCurrentDisplayMode(&now);
        plat::SetWindowPos(w, nullptr, 0, 0, now.width, now.height, plat::swp::NoZOrder | plat::swp::NoActivate);
    } else {
        plat::RestoreDisplayMode();
        p.fullScreen = false;
        plat::SetWindowPos(w, nullptr, p.saved.left, p.saved.top, p.saved.Width(), p.saved.Height(),
                           plat::swp::NoZOrder | plat::swp::NoActivate);
    }
}

intptr_t PlayerProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    DisplayTest::Seen().push_back({w, m, wp, lp});
    if (m == plat::msg::SysKeyDown && wp == vk::Return) {
        ToggleFullScreen(w);
        return 0;
    }
    if (m == plat::msg::KeyDown && wp == 'P' && plat::GetKeyState(vk::Control) < 0 && ThePlayer().onControlP) {
        ThePlayer().onControlP(w);
        return 0;
    }
    return plat::DefWindowProc(w, m, wp, lp);
}

// The modes a player asks for: the desktop's own (an exact change), and the
// window's size, which a screen may not offer (the window then covers the
// desktop in its own mode).
struct ModeCase {
    const char* what;
    plat::DisplayMode mode;
};
const ModeCase kModes[] = {{"the desktop's mode", {}}, {"640 x 480", {640, 480, 32, 0}}};

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Text(const plat::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
           std::to_string(r.Height());
}

class FullScreen : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (HasFatalFailure()) return;
        plat::InstallWindowDrawing();
        plat::ResetDialogs();
        plat::ClearMessageBoxLog();
        ThePlayer() = Player{};
        plat::WindowClass c;
        c.name = u"FullScreenPlayer";
        c.procedure = PlayerProc;
        c.background = 0x00336699;
        plat::RegisterWindowClass(c);
    }
    void TearDown() override {
        if (ThePlayer().fullScreen) plat::RestoreDisplayMode();
        ThePlayer() = Player{};
        plat::ResetDialogs();
        DisplayTest::TearDown();
        plat::UnregisterWindowClass(u"FullScreenPlayer");
    }

    // The player's window, shown with the keyboard, and its display window.
    plat::WindowHandle MakePlayer(const std::u16string& title) {
        plat::CreateWindowParams p;
        p.className = u"FullScreenPlayer";
        p.title = title.c_str();
        p.style = plat::style::OverlappedWindow | plat::style::Visible;
        p.x = 320;
        p.y = 273;
        p.width = 640;
        p.height = 500;
        plat::WindowHandle w = plat::CreateWindow(p);
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        EXPECT_TRUE(WaitForKeyboard(w)) << "the player's window did not get the keyboard";
        return w;
    }
    // Whether the display window covers the whole screen, waited for.
    bool CoversTheScreen(XWindow shown) {
        return PumpUntil([&] { return X().Geometry(shown) == X().ScreenRect(); });
    }
    // Whether the display window is shown as the window system has it: mapped,
    // not iconic (WM_STATE, _NET_WM_STATE_HIDDEN).
    bool ShownNotIconic(XWindow shown) {
        return X().Viewable(shown) && X().WmState(shown) != 3 &&
               !Has(X().AtomsOf(shown, "_NET_WM_STATE"), "_NET_WM_STATE_HIDDEN");
    }
    // A key reaches the window as its key message.
    bool KeyReaches(uint32_t key) {
        Seen().clear();
        X().Tap(key);
        return PumpUntil([key] {
            for (uintptr_t k : ParamsOf(plat::msg::KeyDown))
                if (k == key) return true;
            return false;
        });
    }
    // Whether the window system has the window active and the server's
    // focus is in its display window, waited for.
    bool HasKeyboard(plat::WindowHandle window) {
        const std::u16string wide = plat::GetWindowText(window);
        const std::string title(wide.begin(), wide.end());
        return PumpUntil([&] {
            return plat::GetActiveWindow() == window && X().TitleOf(X().ClientOf(X().Focus())) == title;
        });
    }
};

// Alt+Enter covers the screen, as the X server places the window, also with
// no window manager to ask (the window is placed and sized by the program);
// Alt+Enter again puts it back at its old place and size.
TEST_F(FullScreen, AltEnterCoversTheScreenAndAgainPutsTheWindowBack) {
    plat::WindowHandle player = MakePlayer(u"full screen and back");
    ASSERT_NE(player, nullptr);
    const XWindow shown = XWindowOf(player);
    ASSERT_NE(shown, 0u);
    const plat::Rect before = X().Geometry(shown);
    ASSERT_FALSE(before.IsEmpty());
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(m.what);
        ThePlayer().mode = m.mode;
        X().Chord({vk::LMenu}, vk::Return);
        ASSERT_TRUE(PumpUntil([] { return ThePlayer().fullScreen; })) << "Alt+Enter did not reach the window";
        EXPECT_TRUE(CoversTheScreen(shown)) << "the window stayed at " << Text(X().Geometry(shown)) << " ("
                                            << WindowManagerName() << ")";
        EXPECT_TRUE(ShownNotIconic(shown));
        EXPECT_TRUE(WaitForKeyboard(player));
        X().Chord({vk::LMenu}, vk::Return);
        ASSERT_TRUE(PumpUntil([] { return !ThePlayer().fullScreen; }));
        EXPECT_TRUE(PumpUntil([&] { return X().Geometry(shown) == before; }))
            << "back at " << Text(X().Geometry(shown)) << ", was at " << Text(before);
        EXPECT_TRUE(ShownNotIconic(shown));
        EXPECT_TRUE(WaitForKeyboard(player));
    }
}

// A box a key opens over the full-screen window: the window stays shown and
// full screen under it (nothing is minimised), the box is shown above it with
// the keyboard, Return closes it, and the game has the whole screen and the
// keyboard again.
TEST_F(FullScreen, ABoxOverTheFullScreenWindowStandsAboveItAndGivesTheKeyboardBack) {
    plat::WindowHandle player = MakePlayer(u"full screen under a box");
    ASSERT_NE(player, nullptr);
    const XWindow shown = XWindowOf(player);
    ASSERT_NE(shown, 0u);
    for (const ModeCase& m : kModes) {
        for (const BoxCase& c : kBoxes) {
            SCOPED_TRACE(std::string(c.what) + ", " + m.what);
            ThePlayer().mode = m.mode;
            X().Chord({vk::LMenu}, vk::Return);
            ASSERT_TRUE(PumpUntil([] { return ThePlayer().fullScreen; }));
            ASSERT_TRUE(CoversTheScreen(shown)) << "not full screen: " << Text(X().Geometry(shown));
            ASSERT_TRUE(WaitForKeyboard(player));
            bool opened = false, boxHadKeyboard = false, boxShown = false, boxAbove = false, playerShown = false,
                 playerFull = false;
            intptr_t result = -1;
            ThePlayer().onControlP = [&](plat::WindowHandle owner) {
                opened = true;
                result = c.open(owner);
            };
            const std::size_t boxesBefore = plat::RecordedDialogs().size();
            plat::ScriptDialog(c.dialogId,
                               Then({Inspect([&](plat::WindowHandle box) {
                                   boxHadKeyboard = HasKeyboard(box);
                                   // Time for what losing the keyboard may do to the
                                   // window under the box.
                                   PumpRounds(15);
                                   const XWindow boxShownAs = XWindowOf(box);
                                   boxShown = boxShownAs && X().Viewable(boxShownAs);
                                   boxAbove = X().StandsAbove(boxShownAs, shown);
                                   playerShown = ShownNotIconic(shown);
                                   playerFull = X().Geometry(shown) == X().ScreenRect();
                                   X().Tap(vk::Return);
                               })}));
            X().Chord({vk::LControl}, 'P');
            ASSERT_TRUE(PumpUntil([&] { return opened && plat::RecordedDialogs().size() > boxesBefore; }))
                << "Control+P opened no box";
            EXPECT_EQ(result, c.closedByReturn);
            EXPECT_FALSE(plat::RecordedDialogs().back().scriptRanOut) << "Return did not reach the box";
            EXPECT_TRUE(boxHadKeyboard);
            EXPECT_TRUE(boxShown);
            EXPECT_TRUE(boxAbove) << "the box is under the full-screen window";
            EXPECT_TRUE(playerShown) << "the full-screen window went iconic under the box (" << WindowManagerName()
                                     << ")";
            EXPECT_TRUE(playerFull) << "under the box the window is at " << Text(X().Geometry(shown));
            // Closed: full screen with the keyboard, and keys reach the game.
            EXPECT_TRUE(PumpUntil([&] { return ShownNotIconic(shown); })) << "still iconic after the box closed";
            EXPECT_TRUE(CoversTheScreen(shown)) << "after the box: " << Text(X().Geometry(shown));
            EXPECT_TRUE(WaitForKeyboard(player));
            EXPECT_TRUE(KeyReaches('K'));
            ThePlayer().onControlP = nullptr;
            X().Chord({vk::LMenu}, vk::Return);
            ASSERT_TRUE(PumpUntil([] { return !ThePlayer().fullScreen; }));
            ASSERT_TRUE(WaitForKeyboard(player));
        }
    }
}

// A box's frame has no minimise or maximise: the program tells the window
// manager so (its Motif hints, its window type), and the window manager that
// runs allows the box neither (_NET_WM_ALLOWED_ACTIONS), while it can still be
// moved and closed.
TEST_F(FullScreen, ABoxAllowsNeitherMinimiseNorMaximise) {
    plat::WindowHandle owner = MakePlayer(u"owner of framed boxes");
    ASSERT_NE(owner, nullptr);
    for (const BoxCase& c : kBoxes) {
        SCOPED_TRACE(c.what);
        std::vector<long> motif;
        std::vector<std::string> types, allowed;
        plat::ScriptDialog(c.dialogId,
                           Then({Inspect([&](plat::WindowHandle box) {
                               EXPECT_TRUE(HasKeyboard(box));
                               const XWindow shownAs = XWindowOf(box);
                               EXPECT_NE(shownAs, 0u);
                               motif = X().ValuesOf(shownAs, "_MOTIF_WM_HINTS");
                               types = X().AtomsOf(shownAs, "_NET_WM_WINDOW_TYPE");
                               // The window manager sets what it allows as it
                               // manages the window.
                               if (WithWindowManager())
                                   PumpUntil([&] {
                                       allowed = X().AtomsOf(shownAs, "_NET_WM_ALLOWED_ACTIONS");
                                       return !allowed.empty();
                                   });
                               X().Tap(vk::Return);
                           })}));
        EXPECT_EQ(c.open(owner), c.closedByReturn);
        // flags, functions, decorations: the functions and decorations are
        // given, without "all", minimise and maximise.
        ASSERT_GE(motif.size(), 3u);
        EXPECT_EQ(motif[0] & 3, 3) << "the functions and the decorations are told";
        EXPECT_EQ(motif[1] & (0x01 | 0x08 | 0x10), 0) << "functions: " << motif[1];
        EXPECT_NE(motif[1] & 0x20, 0) << "a box can be closed";
        EXPECT_EQ(motif[2] & (0x01 | 0x20 | 0x40), 0) << "decorations: " << motif[2];
        EXPECT_NE(motif[2] & 0x08, 0) << "a box has a title bar";
        EXPECT_TRUE(Has(types, "_NET_WM_WINDOW_TYPE_DIALOG"));
        EXPECT_FALSE(Has(types, "_NET_WM_WINDOW_TYPE_NORMAL"));
        if (WithWindowManager()) {
            EXPECT_FALSE(Has(allowed, "_NET_WM_ACTION_MINIMIZE")) << WindowManagerName();
            EXPECT_FALSE(Has(allowed, "_NET_WM_ACTION_MAXIMIZE_HORZ")) << WindowManagerName();
            EXPECT_FALSE(Has(allowed, "_NET_WM_ACTION_MAXIMIZE_VERT")) << WindowManagerName();
            EXPECT_TRUE(Has(allowed, "_NET_WM_ACTION_CLOSE")) << WindowManagerName();
            EXPECT_TRUE(Has(allowed, "_NET_WM_ACTION_MOVE")) << WindowManagerName();
        }
    }
    // The player's own window keeps its buttons.
    const XWindow ownerShown = XWindowOf(owner);
    EXPECT_FALSE(Has(X().AtomsOf(ownerShown, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
    if (WithWindowManager()) {
        EXPECT_TRUE(Has(X().AtomsOf(ownerShown, "_NET_WM_ALLOWED_ACTIONS"), "_NET_WM_ACTION_MINIMIZE"));
    }
}

} // namespace fullscreen
} // namespace xdisplay

// The player's windows with a running application: commands, the system's
// Close command, accelerators, the menu bar and full screen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/base/folders.h"
#include "platform/base/time.h"
#include "platform/window/window_display.h"
#include "platform/window/window_menu.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/pack/temp_folders.h"
#include "tests/run/shell/shell_fixture.h"
#include "quillrun/app/writers/menu_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::MenuItem;
using quilltest::ShellTest;

struct AppShape {
    uint16_t flags1 = 0;
    uint16_t flags2 = 0x0004;
    bool frameWindow = true;
    bool menu = true;
    std::vector<quillwriters::Accelerator> accelerators;
};

const std::vector<MenuItem> kMenu = {
    MenuItem::Popup(u"&File", {MenuItem::Command(u"&Restart", 1010), MenuItem::Separator(),
                               MenuItem::Command(u"E&xit", 1008)}),
    MenuItem::Popup(u"&Options", {MenuItem::Command(u"&Samples", 1020), MenuItem::Command(u"&Menu bar", 1022),
                                  MenuItem::Command(u"&Full screen", 1025), MenuItem::Separator(),
                                  MenuItem::Command(u"&Go", 2001), MenuItem::Command(u"&Stay", 2002, quillwriters::kMenuGrayed)}),
};

Bytes Application(const AppShape& shape) {
    quillwriters::AppDataWriter app;
    quillwriters::AppHeaderFields header;
    header.flags1 = shape.flags1;
    header.flags2 = shape.flags2;
    app.AppHeader(header);
    app.Name(u"Shell");
    if (shape.frameWindow) app.FrameWindow();
    if (shape.menu)
        app.Menu(quillwriters::BuildMenuBlock(quillwriters::BuildMenuTemplate(kMenu),
                                           quillwriters::BuildAcceleratorTable(shape.accelerators)));
    quilltest::AddPlainFrame(app, u"Frame 1");
    app.End();
    return app.bytes();
}

plat::Rect ClientOf(plat::WindowHandle w) {
    plat::Rect r;
    plat::GetClientRect(w, &r);
    return r;
}

TEST_F(ShellTest, WindowsOfTheApplication) {
    ASSERT_TRUE(Open(Application({})));
    plat::WindowHandle main = MainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(plat::GetWindowClassName(main), u"Ql2MainClassTh");
    EXPECT_EQ(plat::GetWindowClassName(app_->frameWindow), u"Ql2EditClassTh");
    EXPECT_TRUE(plat::IsChild(main, app_->frameWindow));
    EXPECT_EQ(plat::GetWindowId(app_->frameWindow), kFrameWindowChildId);
    plat::WindowClass cls;
    ASSERT_TRUE(plat::GetWindowClassInfo(u"Ql2MainClassTh", &cls));
    EXPECT_EQ(cls.style, 0x28u);
    // At the frame's start the main window is shown, centred around a client
    // of the application's size, and the frame window fills it.
    EXPECT_TRUE(plat::IsWindowVisible(main));
    EXPECT_TRUE(plat::IsWindowVisible(app_->frameWindow));
    plat::Rect r;
    plat::GetWindowRect(main, &r);
    EXPECT_EQ(r, (plat::Rect{344, 244, 680, 523}));
    EXPECT_EQ(ClientOf(main), (plat::Rect{0, 0, 320, 240}));
    plat::Point origin{0, 0};
    plat::MapWindowPoints(app_->frameWindow, main, &origin, 1);
    EXPECT_EQ(origin, (plat::Point{0, 0}));
    EXPECT_EQ(ClientOf(app_->frameWindow), (plat::Rect{0, 0, 320, 240}));
    EXPECT_EQ(plat::GetWindowStyle(main) & 0x00CF0000u, 0x00CF0000u);
}

// A smaller desktop mode keeps the main window on the screen: the window
// system tells the player of the change.
TEST_F(ShellTest, AChangeOfTheDesktopsModeKeepsTheMainWindowOnIt) {
    ASSERT_TRUE(Open(Application({})));
    plat::WindowHandle main = MainWindow();
    plat::Rect r;
    plat::GetWindowRect(main, &r);
    ASSERT_EQ(r, (plat::Rect{344, 244, 680, 523}));
    plat::UseHeadlessDisplay(600, 400, 60);
    plat::GetWindowRect(main, &r);
    EXPECT_EQ(r, (plat::Rect{600 - 336, 400 - 279, 600, 400}));
    plat::UseHeadlessDisplay(300, 200, 60); // smaller than the window: it shrinks
    plat::GetWindowRect(main, &r);
    EXPECT_EQ(r, (plat::Rect{0, 0, 300, 200}));
    plat::UseHeadlessDisplay(1024, 768, 60);
}

TEST_F(ShellTest, NoFrameWindowChunkNoFrameWindow) {
    AppShape shape;
    shape.frameWindow = false;
    EXPECT_FALSE(Open(Application(shape)));
    const std::vector<plat::MessageBoxRecord> boxes = plat::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Window initialization error.");
}

TEST_F(ShellTest, CloseCommandEndsTheApplicationUnlessSwitchedOff) {
    struct Case {
        const char* what;
        bool noExitSwitch;
        uint16_t flags2;
        int16_t afterClose;
    };
    const Case cases[] = {
        {"plain", false, 0x0004, -2},
        {"-NOX", true, 0x0004, 0},
        {"flag word 2 bit 0x200", false, 0x0204, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Switches().closeDoesNotExit = c.noExitSwitch;
        AppShape shape;
        shape.flags2 = c.flags2;
        ASSERT_TRUE(Open(Application(shape)));
        plat::InjectCloseRequest(MainWindow());
        Pump();
        EXPECT_EQ(EndCode(), c.afterClose);
        // The menu's exit command always ends it.
        ClearEndCode();
        plat::PostMessage(MainWindow(), plat::msg::Command, kCommandExit, 0);
        Pump();
        EXPECT_EQ(EndCode(), -2);
        EXPECT_EQ(CurrentRunHeader()->endTarget, 1);
        CloseAll();
        Switches().closeDoesNotExit = 0;
    }
}

// A close message to the main window ends the application as its close
// button does (or not, with the switch); the windows stay until the player
// closes them itself, and nothing it holds of them is freed under it.
TEST_F(ShellTest, CloseMessageEndsTheApplicationAsTheCloseButtonDoes) {
    struct Case {
        const char* what;
        bool noExitSwitch;
        bool bySystemCommand; // the close button, left to the default handling by a module's hook
        int16_t afterClose;
    };
    const Case cases[] = {
        {"close message", false, false, -2},
        {"close message with -NOX", true, false, 0},
        {"close button a module's hook leaves to the default handling", false, true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Switches().closeDoesNotExit = c.noExitSwitch;
        ASSERT_TRUE(Open(Application({})));
        RunHeader* rh = CurrentRunHeader();
        ASSERT_NE(rh, nullptr);
        static constexpr WindowProcHook kDefaultForClose = [](RunHeader*, plat::WindowTag*, uint32_t message,
                                                              uintptr_t wParam, intptr_t) -> intptr_t {
            return message == plat::msg::SysCommand && (wParam & 0xFFF0) == plat::syscmd::Close ? intptr_t{kHookDefault} : 0;
        };
        if (c.bySystemCommand) {
            std::free(rh->windowProcHooks); // the frame's own list, empty
            rh->windowProcHooks = static_cast<void**>(std::calloc(2, sizeof(void*)));
            rh->windowProcHooks[0] = reinterpret_cast<void*>(kDefaultForClose);
            rh->windowProcHookCount = 1;
            plat::InjectCloseRequest(MainWindow());
        } else {
            plat::PostMessage(MainWindow(), plat::msg::Close, 0, 0);
        }
        Pump();
        EXPECT_TRUE(plat::IsWindow(MainWindow()));
        EXPECT_TRUE(plat::IsWindow(app_->frameWindow));
        EXPECT_EQ(Window_GetHWND(MainWindowRecord()), MainWindow());
        EXPECT_EQ(Window_GetHWND(app_->frameWindowRecord), app_->frameWindow);
        EXPECT_EQ(EndCode(), c.afterClose);
        CloseAll();
        Switches().closeDoesNotExit = 0;
    }
}

// A module that destroys the player's windows itself (its hook leaves the
// close message to the default handling): the player forgets what it held
// of them, the application ends, and the player closes without touching the
// freed records.
TEST_F(ShellTest, WindowsDestroyedUnderThePlayerAreForgotten) {
    ASSERT_TRUE(Open(Application({})));
    RunHeader* rh = CurrentRunHeader();
    ASSERT_NE(rh, nullptr);
    static constexpr WindowProcHook kAllToDefault = [](RunHeader*, plat::WindowTag*, uint32_t message, uintptr_t,
                                                       intptr_t) -> intptr_t {
        return message == plat::msg::Close ? intptr_t{kHookDefault} : 0;
    };
    std::free(rh->windowProcHooks); // the frame's own list, empty
    rh->windowProcHooks = static_cast<void**>(std::calloc(2, sizeof(void*)));
    rh->windowProcHooks[0] = reinterpret_cast<void*>(kAllToDefault);
    rh->windowProcHookCount = 1;
    plat::WindowHandle main = MainWindow();
    plat::WindowHandle frame = app_->frameWindow;
    plat::SendMessage(main, plat::msg::Close, 0, 0);
    EXPECT_FALSE(plat::IsWindow(main));
    EXPECT_FALSE(plat::IsWindow(frame));
    EXPECT_EQ(MainWindowRecord(), nullptr);
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_EQ(app_->frameWindowRecord, nullptr);
    EXPECT_EQ(app_->frameWindow, nullptr);
    EXPECT_EQ(EndCode(), -2);
    // TearDown closes the application and the main window (the sanitizers watch).
}

TEST_F(ShellTest, MenuCommands) {
    AppShape shape;
    shape.flags1 = kFlags1MenuBarCommand;
    ASSERT_TRUE(Open(Application(shape)));
    plat::WindowHandle main = MainWindow();
    auto command = [&](uint32_t id) {
        ClearEndCode();
        plat::SendMessage(main, plat::msg::Command, id, 0);
        return EndCode();
    };
    EXPECT_EQ(command(kCommandRestart), 4);
    // Commands are ignored while a fade runs.
    app_->state = kStateFadeIn;
    EXPECT_EQ(command(kCommandRestart), 0);
    EXPECT_EQ(command(kCommandExit), 0);
    app_->state = kStateRunning;
    // Samples off and on again, the menu's check mark following. The menu
    // opens and closes as the system's menu loop tells the window (its
    // opening pauses the run until it closes).
    plat::SendMessage(main, plat::msg::InitMenu, reinterpret_cast<uintptr_t>(app_->menu), 0);
    EXPECT_TRUE(plat::GetMenuState(app_->menu, kCommandSamples, plat::mf::ByCommand) & plat::mf::Checked);
    plat::SendMessage(main, plat::msg::MenuSelect, 0xFFFF0000u, 0);
    EXPECT_EQ(Services().modalPause, 0);
    command(kCommandSamples);
    EXPECT_EQ(Services().soundOptions & kSoundOptionSamples, 0u);
    EXPECT_FALSE(plat::GetMenuState(app_->menu, kCommandSamples, plat::mf::ByCommand) & plat::mf::Checked);
    command(kCommandSamples);
    EXPECT_EQ(Services().soundOptions & kSoundOptionSamples, kSoundOptionSamples);
    // An event that takes the command leaves the player's handling out.
    StandInEvents().menuCommandTaken = true;
    EXPECT_EQ(command(kCommandRestart), 0);
    StandInEvents().menuCommandTaken = false;
    // A close-request event takes the exit command.
    StandInEvents().closeRequestTaken = true;
    EXPECT_EQ(command(kCommandExit), 0);
    StandInEvents().closeRequestTaken = false;
}

TEST_F(ShellTest, MenuBarShownAndHiddenKeepsTheFrameWindowsClient) {
    AppShape shape;
    shape.flags1 = kFlags1MenuBarCommand;
    ASSERT_TRUE(Open(Application(shape)));
    plat::WindowHandle main = MainWindow();
    ShowMenuBar();
    ASSERT_NE(plat::GetMenu(main), nullptr);
    const plat::Rect mainClient = ClientOf(main);
    const plat::Rect frameClient = ClientOf(app_->frameWindow);
    plat::SendMessage(main, plat::msg::Command, kCommandMenuBar, 0);
    EXPECT_EQ(plat::GetMenu(main), nullptr);
    EXPECT_EQ(ClientOf(main), mainClient);
    EXPECT_EQ(ClientOf(app_->frameWindow), frameClient);
    plat::SendMessage(main, plat::msg::Command, kCommandMenuBar, 0);
    EXPECT_EQ(plat::GetMenu(main), app_->menu);
    EXPECT_EQ(ClientOf(main), mainClient);
    EXPECT_EQ(ClientOf(app_->frameWindow), frameClient);
}

// Maximising drops the caption and the sizing border (and, for a stretched
// display that keeps its ratio, the menu bar), restoring gives them back: the
// window comes back with the place, the frame and the client it had, the
// frame window filling the client, and keeps them at the next frame change.
// Through the system's commands (the window manager's buttons) and through
// ShowWindow.
TEST_F(ShellTest, MaximiseThenRestoreGivesBackTheWindow) {
    struct Case {
        const char* how;
        bool systemCommand;
        uint16_t flags1;
        bool menuBar;
    };
    const Case cases[] = {
        {"system commands", true, 0, false},
        {"ShowWindow", false, 0, false},
        {"menu bar shown", true, 0, true},
        {"menu bar hidden while maximised", true, kFlags1KeepRatio | kFlags1Stretched, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        AppShape shape;
        shape.flags1 = c.flags1;
        ASSERT_TRUE(Open(Application(shape)));
        if (c.menuBar) ShowMenuBar();
        plat::WindowHandle main = MainWindow();
        plat::Rect before;
        plat::GetWindowRect(main, &before);
        const plat::Rect client = ClientOf(main);
        const plat::Rect frameClient = ClientOf(app_->frameWindow);
        const uint32_t style = plat::GetWindowStyle(main);
        auto frameAt = [&] {
            plat::Point origin{0, 0};
            plat::MapWindowPoints(app_->frameWindow, main, &origin, 1);
            return origin;
        };
        const plat::Point frameOrigin = frameAt();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            if (c.systemCommand) plat::SendMessage(main, plat::msg::SysCommand, plat::syscmd::Maximize, 0);
            else plat::ShowWindow(main, plat::show::Maximized);
            ASSERT_TRUE(plat::IsZoomed(main));
            // Maximised, the window shows no caption: the client is the whole
            // window, less the menu bar where it stays.
            plat::Rect whole;
            plat::GetWindowRect(main, &whole);
            EXPECT_EQ(plat::GetWindowStyle(main) & (plat::style::Caption | plat::style::ThickFrame), 0u);
            const int32_t bar = plat::GetMenu(main) ? plat::GetSystemMetric(plat::Metric::MenuHeight) : 0;
            EXPECT_EQ(ClientOf(main), (plat::Rect{0, 0, whole.Width(), whole.Height() - bar}));

            if (c.systemCommand) plat::SendMessage(main, plat::msg::SysCommand, plat::syscmd::Restore, 0);
            else plat::ShowWindow(main, plat::show::Restore);
            ASSERT_FALSE(plat::IsZoomed(main));
            plat::Rect after;
            plat::GetWindowRect(main, &after);
            EXPECT_EQ(after, before);
            EXPECT_EQ(plat::GetWindowStyle(main), style);
            EXPECT_EQ(plat::GetMenu(main) != nullptr, c.menuBar);
            EXPECT_EQ(ClientOf(main), client);
            EXPECT_EQ(frameAt(), frameOrigin);
            EXPECT_EQ(ClientOf(app_->frameWindow), frameClient);

            // The next frame change leaves it as it is.
            plat::SetWindowPos(main, nullptr, 0, 0, 0, 0,
                               plat::swp::NoMove | plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::FrameChanged);
            plat::GetWindowRect(main, &after);
            EXPECT_EQ(after, before);
            EXPECT_EQ(ClientOf(main), client);
            EXPECT_EQ(frameAt(), frameOrigin);
            EXPECT_EQ(ClientOf(app_->frameWindow), frameClient);
        }
        CloseAll();
    }
}

// An application stepped from the window procedure while its timer runs
// steps once for a maximise and once for a restore, whatever the size
// handler's own changes of the frame tell the window meanwhile.
TEST_F(ShellTest, MaximiseAndRestoreStepTheApplicationOnceEach) {
    AppShape shape;
    shape.flags2 = kFlags2TimerSteps | 0x0004;
    // Once rushing, every reading of the clock finds a frame due, so that each
    // step makes a pass. The frame starts on this clock too: on another one
    // its start and last tick could lie a moment before this clock's first
    // reading, in the same frame period, and the step would find none due.
    struct RushingClock : plat::FakeClock {
        using plat::FakeClock::FakeClock;
        uint32_t NowMs() override {
            if (rushing.load()) Advance(1000);
            return plat::FakeClock::NowMs();
        }
        std::atomic<bool> rushing{false};
    } clock{1000};
    plat::ScopedClock scoped(&clock);
    ASSERT_TRUE(Open(Application(shape)));
    clock.rushing = true;
    app_->timer11Running = 1;
    const int32_t passes = StandInPasses();
    plat::ShowWindow(MainWindow(), plat::show::Maximized);
    EXPECT_EQ(StandInPasses(), passes + 1);
    plat::ShowWindow(MainWindow(), plat::show::Restore);
    EXPECT_EQ(StandInPasses(), passes + 2);
    app_->timer11Running = 0;
}

TEST_F(ShellTest, AcceleratorsFollowTheirModifiersAndTheMenu) {
    constexpr uint16_t kControl = 0x08, kAlt = 0x10, kRule = 0x40;
    AppShape shape;
    shape.accelerators = {
        {kControl, 'R', 1010},        // Ctrl+R restarts
        {kAlt, 'G', 2001},            // Alt+G, an application command in the menu
        {kAlt, 'S', 2002},            // greyed in the menu: not posted
        {kRule, 'P', 1012},           // a player command with the rule: not in the menu
        {0, 'N', 2003},               // an application command not in the menu
    };
    ASSERT_TRUE(Open(Application(shape)));
    ShowMenuBar();
    plat::WindowHandle main = MainWindow();
    struct Case {
        bool control, alt;
        uint32_t key;
        std::optional<uintptr_t> posted;
    };
    const Case cases[] = {
        {true, false, 'R', 1010 | 0x10000}, {false, false, 'R', std::nullopt}, {false, true, 'R', std::nullopt},
        {false, true, 'G', 2001 | 0x10000}, {false, true, 'S', std::nullopt},  {false, false, 'P', std::nullopt},
        {false, false, 'N', std::nullopt},  {false, false, 'Z', std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        plat::ResetInputState();
        plat::SetActiveWindow(main);
        if (c.control) plat::InjectKey(plat::vk::Control, true);
        Pump(); // the key state follows the messages taken
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
        }
        const bool handled = TranslateMenuAccelerator(main, c.alt, c.key, app_->accelerators);
        EXPECT_EQ(handled, c.posted.has_value());
        bool seen = false;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
            if (m.message != plat::msg::Command) continue;
            seen = true;
            EXPECT_EQ(m.wParam, c.posted.value_or(0));
            EXPECT_EQ(m.lParam, 0);
        }
        EXPECT_EQ(seen, c.posted.has_value());
    }
    // A key matches by the letter the layout in force gives it, as the display
    // told it with the press: Dvorak's R lies at the US place of O, and its
    // key at R's place gives 'p'; on a layout without Latin letters the key
    // is its place.
    struct Pressed {
        uint32_t place;
        plat::KeyOnLayout layout;
        bool posted;
    };
    const Pressed presses[] = {{'O', {U'r', true}, true},
                               {'R', {U'p', true}, false},
                               {'R', {U'\u043A', false}, true}};
    for (const Pressed& p : presses) {
        SCOPED_TRACE(p.place);
        plat::ResetInputState();
        plat::SetActiveWindow(main);
        plat::InjectKey(plat::vk::Control, true);
        plat::InjectTypedKey(p.place, true, {}, false, &p.layout);
        Pump();
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
        }
        EXPECT_EQ(TranslateMenuAccelerator(main, false, p.place, app_->accelerators), p.posted);
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
        }
    }
    // The search stops after the entry marked last: a later entry is never read.
    const uint8_t table[] = {0x80, 0, 'A', 0, 0xF2, 0x03, 0, 0, 0, 0, 'B', 0, 0xF3, 0x03, 0, 0};
    plat::ResetInputState();
    EXPECT_FALSE(TranslateMenuAccelerator(main, false, 'B', table));
}

// The key of a shortcut the menu took is the menu's until released: the game's
// key conditions read it as up (Alt+Enter held through the switch to full
// screen is no Enter for the game), its repeats and release reach no window,
// and its next press is the game's again. A key no shortcut takes stays down.
TEST_F(ShellTest, AShortcutsKeyIsTheMenusUntilReleased) {
    constexpr uint16_t kAlt = 0x10, kControl = 0x08;
    AppShape shape;
    shape.accelerators = {{kAlt, 'G', 2001}, {kControl, plat::vk::Return, 1022}, {0, 'N', 2003}};
    ASSERT_TRUE(Open(Application(shape)));
    ShowMenuBar();
    plat::WindowHandle main = MainWindow();
    struct Case {
        uint32_t modifier, key;
        bool taken;
    };
    const Case cases[] = {
        {plat::vk::Menu, 'G', true},                // Alt+G, an application command
        {plat::vk::Control, plat::vk::Return, true}, // Ctrl+Enter, the menu bar's command
        {0, 'N', false},                             // a shortcut whose command is not in the menu
        {plat::vk::Menu, 'Q', false},                // no shortcut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        plat::ResetInputState();
        plat::SetActiveWindow(main);
        plat::SetFocus(main);
        if (c.modifier) plat::InjectKey(c.modifier, true);
        plat::InjectKey(c.key, true);
        Pump();
        EXPECT_EQ(plat::GetKeyState(c.key) < 0, !c.taken);
        EXPECT_EQ((plat::GetAsyncKeyState(c.key) & 0x8000) != 0, !c.taken);
        // Its repeat and release reach no window when taken.
        plat::InjectKey(c.key, true);
        plat::InjectKey(c.key, false);
        if (c.modifier) plat::InjectKey(c.modifier, false);
        int keyMessages = 0;
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
            if (m.message >= plat::msg::KeyDown && m.message <= plat::msg::SysKeyUp && m.wParam == c.key) ++keyMessages;
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
        EXPECT_EQ(keyMessages, c.taken ? 0 : 2);
        EXPECT_GE(plat::GetKeyState(c.key), 0);
        // The next press, alone, is the game's.
        plat::InjectKey(c.key, true);
        Pump();
        EXPECT_LT(plat::GetKeyState(c.key), 0);
        plat::InjectKey(c.key, false);
        Pump();
    }
    plat::ResetInputState();
}

// The window classes' registration removes the stale folders of earlier runs
// only when no other instance runs: a second instance leaves the first one's.
TEST_F(ShellTest, ASecondInstanceLeavesTheFirstOnesFolder) {
    const std::string folder = temp_.dir().File("Qrt000001.tmp");
    ASSERT_EQ(plat::MakeFolder(folder), plat::MakeFolderResult::Made);
    quilltest::WriteWholeFile(folder + "/a.qlx", {1, 2, 3});
    plat::FakeClock clock;
    plat::ScopedClock use(&clock);
    clock.SetSystemTicks(plat::SystemTicks() + 5 * plat::kTicksPerDay); // looks stale

    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock first;
        char c = first.Acquire() ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1); // runs until told
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(RegisterWindowClasses(), 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/a.qlx"));
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
    // Alone, the same registration takes the stale folder away.
    EXPECT_EQ(RegisterWindowClasses(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ShellTest, FullScreenUnlessSwitchedOff) {
    AppShape shape;
    shape.flags1 = kAppFlags1KeepFullScreenCommand;
    ASSERT_TRUE(Open(Application(shape)));
    plat::WindowHandle main = MainWindow();
    plat::Rect before;
    plat::GetWindowRect(main, &before);
    Switches().neverFullScreen = 1;
    plat::SendMessage(main, plat::msg::Command, kCommandFullScreen, 0);
    EXPECT_FALSE(IsFullScreen());
    Switches().neverFullScreen = 0;
    plat::SendMessage(main, plat::msg::Command, kCommandFullScreen, 0);
    ASSERT_TRUE(IsFullScreen());
    plat::DisplayMode mode;
    ASSERT_TRUE(plat::GetCurrentDisplayMode(&mode));
    // The headless display offers 640 x 480 at 32 bits: the closest to 320 x 240.
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.height, 480);
    plat::Rect r;
    plat::GetWindowRect(main, &r);
    EXPECT_EQ(r, (plat::Rect{0, 0, 1024, 768}));
    plat::SendMessage(main, plat::msg::Command, kCommandFullScreen, 0);
    EXPECT_FALSE(IsFullScreen());
    plat::GetWindowRect(main, &r);
    EXPECT_EQ(r.Width(), before.Width());
}

// Full screen and back leaves the main window where it was, its menu bar
// included, however often it is done.
TEST_F(ShellTest, FullScreenAndBackKeepsTheWindowsPlace) {
    AppShape shape;
    shape.flags1 = kAppFlags1KeepFullScreenCommand;
    shape.flags2 = 0x0104; // with the menu bar
    ASSERT_TRUE(Open(Application(shape)));
    plat::WindowHandle main = MainWindow();
    ASSERT_NE(plat::GetMenu(main), nullptr);
    plat::Rect before;
    plat::GetWindowRect(main, &before);
    plat::DisplayedWindow shownBefore;
    ASSERT_TRUE(plat::GetDisplayedWindow(main, &shownBefore));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        plat::SendMessage(main, plat::msg::Command, kCommandFullScreen, 0);
        ASSERT_TRUE(IsFullScreen());
        Pump();
        plat::SendMessage(main, plat::msg::Command, kCommandFullScreen, 0);
        ASSERT_FALSE(IsFullScreen());
        Pump();
        plat::Rect r;
        plat::GetWindowRect(main, &r);
        EXPECT_EQ(r, before);
        EXPECT_EQ(ClientOf(main), (plat::Rect{0, 0, 320, 240}));
        plat::DisplayedWindow shown;
        ASSERT_TRUE(plat::GetDisplayedWindow(main, &shown));
        EXPECT_EQ(shown.place, shownBefore.place);
        EXPECT_NE(plat::GetMenu(main), nullptr);
    }
}

} // namespace

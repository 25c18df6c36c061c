// The system object's menu, clipboard and program routines on an application
// opened with the real window shell and the event engine (shell_fixture.h):
// its menu has Go (2001), Stay (2002, greyed) and the player's commands; its
// frame's events take menu command 2001 and the close request, each noting
// it through a logging action in system action cell 1.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/time.h"
#include "platform/window/clipboard.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/events.h"
#include "quillrun/events/system_shell.h"
#include "quillrun/events/window_events.h"
#include "tests/run/shell/shell_fixture.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/event_writer.h"
#include "quillrun/app/writers/menu_writer.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::EventGroupFields;
using quillwriters::EventItemFields;
using quillwriters::MenuItem;

constexpr int16_t kLogAction = 1;
constexpr uint32_t kGo = 2001, kStay = 2002, kAbsent = 2999;

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
std::string Joined(const std::vector<std::string>& entries) {
    std::string s;
    for (const std::string& e : entries) s += (s.empty() ? "" : " ") + e;
    return s;
}
void LogAction(EventItem) {
    RunHeader* rh = CurrentRunHeader();
    Log().push_back("event " + std::to_string(rh->currentValue));
}

Bytes Longs(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return b;
}

EventItemFields System(int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {},
                       bool negated = false) {
    EventItemFields i;
    i.type = -1;
    i.number = number;
    i.flags2 = negated ? 1 : 0;
    i.parameters = std::move(parameters);
    return i;
}
quillwriters::EventParameterFields Command(uint32_t id) { return {0, Longs({id})}; }
quillwriters::EventParameterFields TextExpression(const std::string& text) { return {22, quillwriters::InfixExpression(text)}; }

Bytes Application() {
    const std::vector<MenuItem> menu = {
        MenuItem::Popup(u"&File", {MenuItem::Command(u"E&xit", 1008)}),
        MenuItem::Popup(u"&Options", {MenuItem::Command(u"&Go", kGo),
                                      MenuItem::Command(u"&Stay", kStay, quillwriters::kMenuGrayed)}),
    };
    quillwriters::AppDataWriter app;
    quillwriters::AppHeaderFields header;
    header.flags2 = 0x0004;
    app.AppHeader(header);
    app.Name(u"Menus");
    app.FrameWindow();
    app.Menu(quillwriters::BuildMenuBlock(quillwriters::BuildMenuTemplate(menu), {}));
    quillwriters::FrameWriter frame = app.NewFrame();
    frame.Header({320, 240, 0, 0});
    frame.Name(u"Frame 1");
    const quillwriters::LayerFields layer{u"Layer 1"};
    frame.Layers({&layer, 1});
    std::vector<EventGroupFields> groups(2);
    groups[0].conditions = {System(-14, {Command(kGo)})};
    groups[0].actions = {System(kLogAction)};
    groups[1].conditions = {System(-21)};
    groups[1].actions = {System(kLogAction)};
    int16_t id = 1;
    for (auto& g : groups)
        for (auto& c : g.conditions) c.identifier = id++;
    quillwriters::EventHeaderFields events;
    for (int t = 0; t < 7; ++t) events.conditionCounts[static_cast<size_t>(t)] = 40;
    frame.EventProgram(quillwriters::EventProgramBlock(events, groups));
    frame.End();
    app.Frame(frame);
    app.End();
    return app.bytes();
}

class SystemShellTest : public quilltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallEvents();
        SetRoutine(-1, kLogAction, LogAction);
        Log().clear();
        plat::EmptyClipboard();
    }
    void TearDown() override {
        plat::EmptyClipboard();
        ShellTest::TearDown();
        ClearRoutines();
    }
    bool OpenMenus() {
        if (!Open(Application())) return false;
        rh_ = CurrentRunHeader();
        return rh_ != nullptr && app_->menu != nullptr;
    }
    // A condition or an action held apart for a direct call.
    EventItem Held(EventItemFields fields, bool condition) {
        EventGroupFields g;
        (condition ? g.conditions : g.actions).push_back(std::move(fields));
        held_.push_back(quillwriters::EventGroups(std::vector<EventGroupFields>{g}));
        return EventItem{held_.back().data() + 16, condition};
    }
    // One tick of the run: the run's pace lets a tick run once a frame period
    // has passed (on the real clock here).
    void NextTick() {
        const int32_t before = rh_->tickCounter;
        for (int i = 0; i < 50 && rh_->tickCounter == before; ++i) {
            plat::SleepMs(20);
            RunTick();
        }
        ASSERT_EQ(rh_->tickCounter, before + 1);
    }
    bool Polled(int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {}, bool negated = false) {
        return DispatchPolledCondition(Held(System(number, std::move(parameters), negated), true));
    }
    void Act(int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {}) {
        DispatchAction(Held(System(number, std::move(parameters)), false));
    }
    std::string MenuRead(uint32_t id) {
        return std::string(Polled(-17, {Command(id)}) ? "checked" : "unchecked") + "/" +
               (Polled(-18, {Command(id)}) ? "enabled" : "greyed") + " negated " +
               (Polled(-17, {Command(id)}, true) ? "checked" : "unchecked") + "/" +
               (Polled(-18, {Command(id)}, true) ? "enabled" : "greyed");
    }

    RunHeader* rh_ = nullptr;
    std::vector<Bytes> held_;
};

// Actions 8 to 11 change the application's items and -17 and -18 read them
// back (negation reverses them); an item the menu lacks reads unchecked and
// enabled and changes nothing.
TEST_F(SystemShellTest, MenuItemsChangeAndReadBack) {
    ASSERT_TRUE(OpenMenus());
    EXPECT_EQ(MenuRead(kGo), "unchecked/enabled negated checked/greyed");
    EXPECT_EQ(MenuRead(kStay), "unchecked/greyed negated checked/enabled");
    Act(10, {Command(kGo)});
    Act(9, {Command(kGo)});
    EXPECT_EQ(MenuRead(kGo), "checked/greyed negated unchecked/enabled");
    EXPECT_TRUE(plat::GetMenuState(app_->menu, kGo, plat::mf::ByCommand) & plat::mf::Checked);
    Act(11, {Command(kGo)});
    Act(8, {Command(kGo)});
    Act(8, {Command(kStay)});
    EXPECT_EQ(MenuRead(kGo), "unchecked/enabled negated checked/greyed");
    EXPECT_EQ(MenuRead(kStay), "unchecked/enabled negated checked/greyed");
    Act(10, {Command(kAbsent)});
    EXPECT_EQ(MenuRead(kAbsent), "unchecked/enabled negated checked/greyed");
}

// A child application without a menu works on its top-most parent's; with
// no menu at all the actions do nothing and the items read unchecked and
// enabled.
TEST_F(SystemShellTest, MenuOfTheParentOrNone) {
    ASSERT_TRUE(OpenMenus());
    ApplicationRecord middle{}, child{};
    middle.parent = app_;
    child.parent = &middle;
    ApplicationRecord* before = Services().currentApplication;
    Services().currentApplication = &child;
    EXPECT_EQ(SystemMenu(), app_->menu);
    Act(10, {Command(kGo)});
    EXPECT_EQ(MenuRead(kGo), "checked/enabled negated unchecked/greyed");
    Services().currentApplication = before;
    EXPECT_TRUE(plat::GetMenuState(app_->menu, kGo, plat::mf::ByCommand) & plat::mf::Checked);

    plat::MenuHandle menu = app_->menu;
    app_->menu = nullptr;
    Act(11, {Command(kGo)});
    Act(9, {Command(kGo)});
    EXPECT_EQ(MenuRead(kGo), "unchecked/enabled negated checked/greyed");
    app_->menu = menu;
    EXPECT_EQ(MenuRead(kGo), "checked/enabled negated unchecked/greyed");
}

// Actions 12 and 13 show and hide the menu bar; -19 reads it.
TEST_F(SystemShellTest, MenuBarShownAndHidden) {
    ASSERT_TRUE(OpenMenus());
    plat::WindowHandle main = MainWindow();
    Act(13);
    EXPECT_EQ(plat::GetMenu(main), nullptr);
    EXPECT_FALSE(Polled(-19));
    EXPECT_TRUE(Polled(-19, {}, true));
    Act(12);
    EXPECT_EQ(plat::GetMenu(main), app_->menu);
    EXPECT_TRUE(Polled(-19));
    EXPECT_FALSE(Polled(-19, {}, true));
    Act(13);
    EXPECT_FALSE(Polled(-19));
}

// Action 18 posts the command to the main window: the event that takes it
// (-14 in trigger form) sets the handled flag, so the player does not act on
// it; the polled form sees it in the next tick only.
TEST_F(SystemShellTest, PostedMenuCommandIsTakenAndPolledInItsTick) {
    ASSERT_TRUE(OpenMenus());
    Act(18, {Command(kGo)});
    EXPECT_TRUE(Log().empty());
    Pump();
    EXPECT_EQ(Joined(Log()), "event 2001");
    EXPECT_EQ(rh_->handled, 1);
    // The pump may have run a tick after the command: the polled form is
    // true in the first tick after it only.
    const int32_t stamp = rh_->menuCommandTick;
    ASSERT_GE(rh_->tickCounter, stamp);
    if (rh_->tickCounter == stamp) {
        EXPECT_FALSE(Polled(-14, {Command(kGo)}));
        NextTick();
    }
    EXPECT_TRUE(Polled(-14, {Command(kGo)}));
    EXPECT_FALSE(Polled(-14, {Command(kStay)}));
    NextTick();
    EXPECT_FALSE(Polled(-14, {Command(kGo)}));
    // A command no event takes is left to the player.
    Log().clear();
    EXPECT_EQ(RaiseMenuCommandEvent(static_cast<int32_t>(kStay), 0), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(RaiseMenuCommandEvent(static_cast<int32_t>(kGo), 0), 1);
}

// -21: the event takes the close request; polled, true in the next tick only.
TEST_F(SystemShellTest, CloseRequestTakenAndPolled) {
    ASSERT_TRUE(OpenMenus());
    EXPECT_FALSE(Polled(-21));
    NextTick();
    EXPECT_FALSE(Polled(-21));
    EXPECT_EQ(RaiseCloseRequestEvent(), 1);
    EXPECT_EQ(Joined(Log()), "event 0");
    NextTick();
    EXPECT_TRUE(Polled(-21));
    NextTick();
    EXPECT_FALSE(Polled(-21));
}

// -15: true in trigger form; polled while the tick's drop flag is set.
TEST_F(SystemShellTest, FilesDroppedInBothForms) {
    ASSERT_TRUE(OpenMenus());
    EXPECT_TRUE(DispatchTriggerCondition(Held(System(-15), true), nullptr));
    EXPECT_FALSE(Polled(-15));
    rh_->droppedFlag = 1;
    EXPECT_TRUE(Polled(-15));
    NextTick();
    EXPECT_FALSE(Polled(-15));
}

// The clipboard's text through actions 20 and 21, condition -22 and
// expression 55: plain text, the empty text (which empties it) and a
// surrogate pair.
TEST_F(SystemShellTest, ClipboardText) {
    ASSERT_TRUE(OpenMenus());
    const auto text = [] {
        std::u16string t;
        plat::GetClipboardText(&t);
        return t;
    };
    EXPECT_FALSE(Polled(-22));
    EXPECT_TRUE(Polled(-22, {}, true));
    Act(20, {TextExpression("\"abc\"")});
    EXPECT_TRUE(Polled(-22));
    EXPECT_FALSE(Polled(-22, {}, true));
    EXPECT_EQ(text(), u"abc");
    Act(20, {TextExpression("\"\"")});
    EXPECT_FALSE(Polled(-22));
    EXPECT_EQ(text(), u"");
    ASSERT_TRUE(plat::SetClipboardText(u"x\U0001F600y"));
    EXPECT_EQ(text(), u"x\U0001F600y");
    Act(21);
    EXPECT_FALSE(Polled(-22));
    // Expression 55 answers it.
    ASSERT_TRUE(plat::SetClipboardText(u"\U0001F600"));
    const quillwriters::Bytes tokens[] = {quillwriters::Token(-1, 55)};
    const Bytes data = quillwriters::ExpressionData(tokens);
    Bytes record(4);
    StoreLE16(record.data(), static_cast<uint16_t>(4 + data.size()));
    StoreLE16(record.data() + 2, 22);
    record.insert(record.end(), data.begin(), data.end());
    EXPECT_EQ(std::u16string(EvaluateParameterString(record.data())), u"\U0001F600");
}

// --- programs ---

class ProgramTest : public SystemShellTest {
protected:
    // A script that notes its arguments, one a line, in `out` (after `sleep`
    // seconds when given), then writes "done" to `out`.done.
    std::string Helper(const std::string& name, const std::string& sleep = "") {
        const std::string path = dir_.File(name);
        std::ofstream f(path);
        f << "#!/bin/sh\n";
        if (!sleep.empty()) f << "sleep " << sleep << "\n";
        f << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << dir_.File(name + ".out") << "\"\n";
        f << "echo done > \"" << dir_.File(name + ".done") << "\"\n";
        f.close();
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string Read(const std::string& name) {
        std::ifstream f(dir_.File(name));
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) {
        struct stat info {};
        return stat(dir_.File(name).c_str(), &info) == 0;
    }
    // Waits (for real) until the file appears, at most about 5 seconds.
    bool WaitFor(const std::string& name) {
        for (int i = 0; i < 500; ++i) {
            if (Exists(name)) return true;
            usleep(10000);
        }
        return false;
    }
    static std::u16string Wide(const std::string& s) { return plat::Utf8ToUtf16(s); }
    static std::vector<std::u16string>& Opened() {
        static std::vector<std::u16string> opened;
        return opened;
    }
    static bool RecordOpen(const char16_t* path) {
        Opened().push_back(path);
        return true;
    }
    quilltest::ScratchDir dir_;
};

// Flag 0 returns at once and the program runs on; its arguments reach it as
// written, quotes and ';' read by no shell.
TEST_F(ProgramTest, StartsAndPassesArgumentsUnread) {
    ASSERT_TRUE(OpenMenus());
    const std::u16string helper = Wide(Helper("args"));
    EXPECT_EQ(ExecuteProgram(helper.c_str(), u"one \"two words\" a;b $HOME 'q' x\"y", 0), 0);
    EXPECT_EQ(rh_->pauseDepth, 0);
    ASSERT_TRUE(WaitFor("args.done"));
    EXPECT_EQ(Read("args.out"), "one\ntwo words\na;b\n$HOME\n'q'\nx\"y\n");
    EXPECT_EQ(ProgramArguments(u"  \"\"  b  "), (std::vector<std::string>{"", "b"}));
}

// Flag 1 pauses the run until the program has ended; flag 2 with it hides
// the run's windows meanwhile and shows them after.
TEST_F(ProgramTest, WaitingPausesAndHidesTheWindows) {
    ASSERT_TRUE(OpenMenus());
    const std::u16string helper = Wide(Helper("slow", "0.3"));
    // A message posted before the wait is dispatched during it: the window
    // procedure of the frame window then sees the run paused and hidden.
    plat::WindowHandle main = MainWindow();
    ASSERT_TRUE(plat::IsWindowVisible(main));
    static int32_t pausedDuring = -1;
    static bool visibleDuring = true;
    static plat::WindowHandle watched = nullptr;
    watched = main;
    const plat::TimerProc probe = [](plat::WindowHandle, uint32_t, uintptr_t, uint32_t) {
        pausedDuring = CurrentRunHeader()->pauseDepth;
        visibleDuring = plat::IsWindowVisible(watched);
    };
    const uintptr_t timer = plat::SetTimer(nullptr, 0, 10, probe);
    EXPECT_EQ(ExecuteProgram(helper.c_str(), u"w", kProgramWait | kProgramHideWindows), 0);
    plat::KillTimer(nullptr, timer);
    EXPECT_TRUE(Exists("slow.done"));
    EXPECT_EQ(pausedDuring, 1);
    EXPECT_FALSE(visibleDuring);
    EXPECT_TRUE(plat::IsWindowVisible(main));
    EXPECT_EQ(rh_->pauseDepth, 0);

    // Waiting without hiding: the windows stay.
    pausedDuring = -1;
    const std::u16string again = Wide(Helper("again", "0.1"));
    const uintptr_t timer2 = plat::SetTimer(nullptr, 0, 10, probe);
    EXPECT_EQ(ExecuteProgram(again.c_str(), u"", kProgramWait), 0);
    plat::KillTimer(nullptr, timer2);
    EXPECT_TRUE(Exists("again.done"));
    EXPECT_EQ(pausedDuring, 1);
    EXPECT_TRUE(visibleDuring);

    // A window hidden before (a hidden sub-application's) stays hidden after.
    plat::WindowHandle frame = rh_->frameWindow;
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame, main);
    plat::ShowWindow(frame, plat::show::Hide);
    const std::u16string hidden = Wide(Helper("hidden", "0.05"));
    EXPECT_EQ(ExecuteProgram(hidden.c_str(), u"", kProgramWait | kProgramHideWindows), 0);
    EXPECT_EQ(plat::GetWindowStyle(frame) & plat::style::Visible, 0u);
    EXPECT_TRUE(plat::IsWindowVisible(main));
    plat::ShowWindow(frame, plat::show::Show);
}

// A file that is not executable goes to the desktop's opener (recorded
// here); a missing file answers 1 before anything runs.
TEST_F(ProgramTest, DocumentsAndMissingFiles) {
    ASSERT_TRUE(OpenMenus());
    Opened().clear();
    Shell().openDocument = RecordOpen;
    const std::string document = dir_.File("notes.txt");
    std::ofstream(document) << "text";
    EXPECT_EQ(ExecuteProgram(Wide(document).c_str(), u"ignored", kProgramWait), 0);
    EXPECT_EQ(Opened(), std::vector<std::u16string>{Wide(document)});
    EXPECT_EQ(rh_->pauseDepth, 0);
    EXPECT_EQ(ExecuteProgram(Wide(dir_.File("missing")).c_str(), u"", kProgramWait | kProgramHideWindows), 1);
    EXPECT_EQ(rh_->pauseDepth, 0);
    EXPECT_TRUE(plat::IsWindowVisible(MainWindow()));
    EXPECT_EQ(ExecuteProgram(u"", u"", 0), 1);
    Shell().openDocument = nullptr;
}

// Slot 230 reads the extension's request; action 2 reads its record within
// the parameter, including a widened 8-bit one of 108 units of parameters
// (the sanitizer sees any read past it); action 22 takes expressions.
TEST_F(ProgramTest, ServiceSlotAndRecords) {
    ASSERT_TRUE(OpenMenus());
    ASSERT_NE(rh_->serviceTable.RunProgramCallback, nullptr);
    RunProgramRequest request{};
    request.flags = kProgramWait;
    const std::u16string helper = Wide(Helper("slot"));
    std::copy(helper.begin(), helper.end(), request.fileName);
    const std::u16string parameters = u"from slot";
    std::copy(parameters.begin(), parameters.end(), request.parameters);
    EXPECT_EQ(rh_->serviceTable.RunProgramCallback(0, 0, &request), 0);
    EXPECT_EQ(Read("slot.out"), "from\nslot\n");
    // A name that fills all 260 units without a terminator is read no further.
    std::fill(std::begin(request.fileName), std::end(request.fileName), u'a');
    EXPECT_EQ(RunProgramCallback(0, 0, &request), 1);

    // Action 2: the record cut to 108 units of parameters, every unit used.
    const std::u16string recorded = Wide(Helper("record"));
    Bytes record(2 + 520 + 2 * 108, 0);
    StoreLE16(record.data(), kProgramWait);
    for (size_t i = 0; i < recorded.size(); ++i) StoreLE16(record.data() + 2 + 2 * i, recorded[i]);
    for (size_t i = 0; i < 108; ++i) StoreLE16(record.data() + 522 + 2 * i, i % 2 ? u'z' : u' ');
    Act(2, {{0, record}});
    std::string zs;
    for (int i = 0; i < 54; ++i) zs += "z\n";
    EXPECT_EQ(Read("record.out"), zs);
    // A record too short for the parameters runs without them.
    Bytes shortRecord(2 + 2 * recorded.size() + 2, 0);
    StoreLE16(shortRecord.data(), kProgramWait);
    for (size_t i = 0; i < recorded.size(); ++i) StoreLE16(shortRecord.data() + 2 + 2 * i, recorded[i]);
    std::remove(dir_.File("record.done").c_str());
    Act(2, {{0, shortRecord}});
    EXPECT_TRUE(Exists("record.done"));
    EXPECT_EQ(Read("record.out"), "");

    // Action 22: file and parameters by expression, the flags as the third parameter's data.
    const std::string ex = Helper("ex");
    Act(22, {TextExpression("\"" + ex + "\""), TextExpression("\"p q\""), {0, Bytes{1, 0}}});
    EXPECT_EQ(Read("ex.out"), "p\nq\n");
}

// Parameters that name files keep their bytes: a name read from a folder
// that is no UTF-8 (its bytes escaped in the UTF-16 form) reaches the program
// as it is on disk, and a '\' of it stays a character of the name.
TEST_F(ProgramTest, ArgumentsKeepTheBytesOfNames) {
    ASSERT_TRUE(OpenMenus());
    const std::u16string helper = Wide(Helper("names"));
    const std::u16string parameters = plat::NameToUtf16("/data/caf\xE8.sav \"/g\\h/\xC3(.sav\" t\xC3\xA9xt");
    EXPECT_EQ(ExecuteProgram(helper.c_str(), parameters.c_str(), kProgramWait), 0);
    EXPECT_EQ(Read("names.out"), "/data/caf\xE8.sav\n/g\\h/\xC3(.sav\nt\xC3\xA9xt\n");
}

// A program the application starts (the program action, the document opener)
// starts as a new program expects: no signal blocked and none ignored, though
// the player blocks its quit signals (for its watcher thread) and ignores
// SIGXFSZ, so that kill and Ctrl+C end it.
TEST_F(ProgramTest, ProgramsStartWithTheSignalsANewProgramExpects) {
    ASSERT_TRUE(OpenMenus());
    // The script notes its signal mask and ignored signals.
    auto noter = [&](const std::string& name) {
        const std::string path = dir_.File(name);
        std::ofstream f(path);
        f << "#!/bin/sh\ngrep -E '^Sig(Blk|Ign):' /proc/self/status > \"" << dir_.File(name + ".tmp") << "\"\n"
          << "mv \"" << dir_.File(name + ".tmp") << "\" \"" << dir_.File(name + ".out") << "\"\n";
        f.close();
        chmod(path.c_str(), 0755);
        return path;
    };
    // What the player's main() does to its signals, on this thread.
    sigset_t quit, before;
    sigemptyset(&quit);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&quit, signal);
    pthread_sigmask(SIG_BLOCK, &quit, &before);
    struct sigaction ignore {}, sizeBefore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &sizeBefore);

    EXPECT_EQ(ExecuteProgram(Wide(noter("action")).c_str(), u"", kProgramWait), 0);
    // The desktop's opener, found in PATH.
    const std::string opener = noter("xdg-open");
    const char* path = std::getenv("PATH");
    const std::string pathBefore = path ? path : "";
    setenv("PATH", (dir_.path() + ":" + pathBefore).c_str(), 1);
    Shell().openDocument = nullptr;
    const bool opened = RunProgram(Wide(dir_.File("document.txt")).c_str());
    setenv("PATH", pathBefore.c_str(), 1);

    sigaction(SIGXFSZ, &sizeBefore, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The standard signals (1 to 31): none blocked, none ignored. (The C
    // library's own signals above them are its business.)
    auto standard = [&](const std::string& name) {
        std::istringstream lines(Read(name));
        std::string line, out;
        while (std::getline(lines, line)) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const uint64_t bits = std::stoull(line.substr(tab + 1), nullptr, 16) & 0x7FFFFFFFu;
            out += line.substr(0, tab) + std::to_string(bits) + " ";
        }
        return out;
    };
    EXPECT_EQ(standard("action.out"), "SigBlk:0 SigIgn:0 ");
    ASSERT_TRUE(opened);
    ASSERT_TRUE(WaitFor("xdg-open.out"));
    EXPECT_EQ(standard("xdg-open.out"), "SigBlk:0 SigIgn:0 ");
    int status = 0;
    EXPECT_EQ(waitpid(Shell().programProcess, &status, 0), Shell().programProcess);
    Shell().programProcess = 0;
}

} // namespace

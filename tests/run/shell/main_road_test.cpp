// The main road: the packed application starts, runs its frames in the
// player's windows on the virtual clock, and ends when its window is closed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Extensions/Rtf/object/formatted_text.h"
#include "platform/base/folders.h"
#include "platform/base/modules.h"
#include "platform/base/time.h"
#include "platform/sound/audio.h"
#include "platform/draw/fonts.h"
#include "platform/window/scroll_bar.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/events.h"
#include "quillrun/events/module_raisers.h"
#include "quillrun/events/object_loops.h"
#include "quillrun/events/timer_routines.h"
#include "tests/support/stand_in_events.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_routines.h"
#include "quillrun/translation/resource_translator.h"
#include "quillrun/translation/import_hooking.h"
#include "quillrun/app/shell/dialogs.h"
#include "quillrun/app/base/player_dialogs.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/base/import_table.h"
#include "tests/run/extension_fixture.h"
#include "tests/run/run/transition_fixture.h"
#include "tests/run/shell/shell_fixture.h"
#include "quillrun/app/writers/translation_writer.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using quillwriters::Bytes;
using quilltest::StartupTest;

constexpr uint32_t kCloseAt = 1000;

// What the run went through, seen from the seams.
struct Road {
    int32_t stallAtTick = 0;      // the clock jumps 200 ms during this tick
    std::vector<int32_t> states;  // each state met, once per change
    int32_t ticks = 0;            // frame passes with their tick
    int32_t lastTickCounter = -1;
    int32_t frameStarts = 0;
    bool ended = false;
    void Note(int32_t state) {
        if (states.empty() || states.back() != state) states.push_back(state);
    }
};
Road road;

void (*standInTick)() = nullptr;
// Called at each tick of a watched run with the tick's number (from 1).
void (*tickProbe)(int32_t tick) = nullptr;

// A key as the window layer gets it, pressed or let go at a tick of a
// watched run, after the tick's probe.
struct KeyAt {
    int32_t tick;
    uint32_t key;
    bool down;
};
std::vector<KeyAt> demoKeys;

// The last object of a definition in the running frame's list; null when
// there is none.
ObjectRecord* ObjectOf(int32_t definition) {
    RunHeader* rh = CurrentRunHeader();
    ObjectRecord* found = nullptr;
    for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
        if (ObjectRecord* o = rh->objectList[i].object; o && o->header.definitionHandle == definition) found = o;
    return found;
}
// Its x; -1 when there is none.
int32_t XOf(int32_t definition) {
    const ObjectRecord* o = ObjectOf(definition);
    return o ? o->header.x : -1;
}

// A left click at a point of a window's client area.
void ClickAt(plat::WindowHandle window, plat::Point client) {
    plat::InjectMouseMoveTo(window, client);
    plat::InjectMouseButton(plat::MouseButton::Left, true);
    plat::InjectMouseButton(plat::MouseButton::Left, false);
}
void (*shellShow)(ApplicationRecord*) = nullptr;

// When set, the milliseconds the first wait on the test's thread after each
// tick ends late by, as on a busy machine.
uint32_t (*lateWakeUp)() = nullptr;
bool tickWaitsLate = false;  // set at each tick while lateWakeUp is

// The virtual clock of the road: while the application fades (the fades
// wait for nothing), each reading on the test's thread moves it on by 1 ms.
class FadingClock : public plat::FakeClock {
public:
    using plat::FakeClock::FakeClock;
    uint32_t NowMs() override {
        const ApplicationRecord* app = CurrentApplication();
        if (std::this_thread::get_id() == thread_ && app && (app->state == kStateFadeIn || app->state == kStateFadeOut))
            Advance(1);
        return plat::FakeClock::NowMs();
    }
    void SleepMs(uint32_t ms) override {
        plat::FakeClock::SleepMs(ms);
        if (lateWakeUp && tickWaitsLate && std::this_thread::get_id() == thread_) {
            tickWaitsLate = false;
            Advance(lateWakeUp());
        }
    }

private:
    std::thread::id thread_ = std::this_thread::get_id();
};

void CloseMainWindow(plat::WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
    plat::KillTimer(window, id);
    plat::InjectCloseRequest(MainWindow());
}

class MainRoadTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        clock() = &clock_;
        StandInEvents().passLimit = 0;
        plat::ClearTimerPeriodLog();
        // The online-platform client keeps its files beside the program, out
        // of the temporary folder.
        std::filesystem::create_directories(programDir_.File("client"));
        setenv("QUILL_CLIENT_ROOT", programDir_.File("client").c_str(), 1);
        road = Road{};
        SeamWatch().onCall = [](std::string_view name) {
            ApplicationRecord* app = CurrentApplication();
            if (name == "CallStartApp" && app) road.Note(app->state);
            if (name == "CallStartApp" && MainWindow()) plat::SetTimer(MainWindow(), 77, kCloseAt, &CloseMainWindow);
            if (name == "CallEndApp" && app) {
                road.Note(app->state);
                road.ended = true;
            }
        };
    }
    void TearDown() override {
        SeamWatch().onCall = nullptr;
        tickProbe = nullptr;
        lateWakeUp = nullptr;
        demoKeys.clear();
        // Keys a run left down (a box's scripted Escape, a probe's key) stay
        // with it.
        plat::ResetInputState();
        RemoveFormattedTextObject();
        Objects() = {};
        unsetenv("QUILL_CLIENT_ROOT");
        StartupTest::TearDown();
    }

    // Runs the program (the shell's and the stand-in's routines, or the
    // engine's, watched).
    int RunWatched(const std::vector<const char*>& args, const std::u16string& program,
                   void (*install)() = InstallStandInEvents) {
        install();
        // The formatted-text object registers itself, as the composition root has it.
        InstallFormattedTextObject();
        standInTick = Events().EvaluateFrameTimerEvents;
        Events().EvaluateFrameTimerEvents = [] {
            ApplicationRecord* app = CurrentApplication();
            if (app->parent) return standInTick();  // a sub-application's pass inside the parent's tick
            road.Note(app->state);
            ++road.ticks;
            road.lastTickCounter = CurrentRunHeader()->tickCounter;
            tickWaitsLate = lateWakeUp != nullptr;
            if (road.ticks == road.stallAtTick) MainRoadTest::stall();
            if (tickProbe) tickProbe(road.ticks);
            for (const KeyAt& k : demoKeys)
                if (k.tick == road.ticks) plat::InjectKey(k.key, k.down);
            standInTick();
        };
        // PlayerMain installs the shell first: watch its frame start through
        // the objects' first call of the run instead.
        SeamWatch().onCall = [previous = SeamWatch().onCall](std::string_view name) {
            previous(name);
            if (name == "CallStartApp" && !shellShow) {
                shellShow = WindowShell().ShowPlayerWindows;
                WindowShell().ShowPlayerWindows = [](ApplicationRecord* app) {
                    road.Note(app->state);
                    ++road.frameStarts;
                    shellShow(app);
                };
            }
        };
        shellShow = nullptr;
        return Run(args, program);
    }

    // The player's program with the demo's modules in its pack: the box
    // object, the to-and-fro movement, the transitions of its fades, the
    // online-platform object with its client library and the PNG filter its
    // avatar is saved and read back through (and any more members).
    std::u16string DemoProgram(const std::vector<quillwriters::PackMember>& more = {}) {
        std::vector<quillwriters::PackMember> members = {
            quilltest::Member(u"Box.qlx", quilltest::ReadWholeFile(std::string(QUILL_EXTENSION_DIR) + "/Box.qlx")),
            quilltest::Member(u"ToAndFro.mvx", quilltest::ReadWholeFile(std::string(QUILL_MOVEMENT_DIR) + "/ToAndFro.mvx")),
            quilltest::Member(u"quilltrans.dll",
                              quilltest::ReadWholeFile(std::string(QUILL_TRANSITION_DIR) + "/quilltrans.dll")),
            quilltest::Member(u"Vaporhub.qlx", quilltest::ReadWholeFile(std::string(QUILL_EXTENSION_DIR) + "/Vaporhub.qlx")),
            quilltest::Member(u"online_client.so",
                              quilltest::ReadWholeFile(std::string(QUILL_ONLINE_CLIENT_DIR) + "/online_client.so")),
            quilltest::Member(u"png.ift", quilltest::ReadWholeFile(std::string(QUILL_FILTER_DIR) + "/png.ift"))};
        members.insert(members.end(), more.begin(), more.end());
        return WriteProgramWith(false, {}, members);
    }
    // A run of the demo as `quillrun -F` plays it, with the objects'
    // routines and the modules of DemoProgram.
    struct DemoRun {
        std::vector<KeyAt> keys = {};
        // Above 0: the stand-in's routines end the run at that pass; 0: the
        // event engine runs the demo's events.
        int32_t endAtPass = 0;
        // The main window active from the start and no close request: the
        // keys (Escape) or the probe end the run.
        bool keyboard = false;
        void (*install)() = nullptr;  // the event routines, in place of those above
        std::vector<quillwriters::PackMember> more = {};  // more members of the pack
        std::string file = QUILL_DEMO_APP;
        const char* option = nullptr;  // a command-line option before -F
    };
    // Runs it from no key down to no key down; it ends with 0 and no box
    // of a message.
    void RunDemo(const DemoRun& run) {
        plat::ResetInputState();
        if (run.keyboard)
            SeamWatch().onCall = [](std::string_view name) {
                if (name == "CallStartApp" && MainWindow()) plat::SetActiveWindow(MainWindow());
            };
        InstallObjects();
        if (run.endAtPass) {
            StandInEvents().endAtPass = run.endAtPass;
            StandInEvents().endCode = kEndApplication;
        }
        demoKeys = run.keys;
        std::vector<const char*> args = {"quillrun", "-F", run.file.c_str()};
        if (run.option) args.insert(args.begin() + 1, run.option);
        EXPECT_EQ(RunWatched(args, DemoProgram(run.more),
                             run.install ? run.install : run.endAtPass ? InstallStandInEvents : InstallEvents),
                  0);
        demoKeys.clear();
        for (const plat::MessageBoxRecord& box : plat::MessageBoxLog())
            ADD_FAILURE() << "a box: " << plat::Utf16ToUtf8(box.caption) << ": " << plat::Utf16ToUtf8(box.text);
        plat::ResetInputState();
    }

    // The online-platform module's folder in the temporary folder, which the
    // demo's avatar save makes and the module keeps.
    std::string SteamFolder() const {
        return temp_.dir().File(std::filesystem::path(plat::ProgramFilePath()).stem().string() + "_steam");
    }

    static void stall() { clock()->Advance(200); }
    static plat::FakeClock*& clock() {
        static plat::FakeClock* c = nullptr;
        return c;
    }

    FadingClock clock_{0};
    plat::ScopedClock scoped_{&clock_};
};

Bytes TwoFrames() {
    quillwriters::AppDataWriter app;
    quillwriters::AppHeaderFields header;
    header.frameCount = 2;
    app.AppHeader(header);
    app.Name(u"Two");
    app.FrameWindow();
    for (const char16_t* name : {u"Frame 1", u"Frame 2"}) quilltest::AddPlainFrame(app, name);
    app.End();
    return app.bytes();
}

TEST_F(MainRoadTest, SmallestApplicationRunsUntilItsWindowIsClosed) {
    struct Case {
        const char* what;
        uint32_t rate;
        uint32_t period;
        int32_t ticks;
    };
    const Case cases[] = {
        {"50 frames a second", 50, 1, 50},
        {"10 frames a second", 10, 50, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        road = Road{};
        plat::ClearTimerPeriodLog();
        clock_.Set(0);
        quillwriters::MinimalAppOptions options;
        options.frameRate = c.rate;
        const std::u16string program = WriteProgramWith(true, quillwriters::MinimalApplication(options));
        EXPECT_EQ(RunWatched({"quillrun"}, program), 0);
        // Start of the application, start of the frame, the frame running,
        // then finished after the frame's exit.
        EXPECT_EQ(road.states, (std::vector<int32_t>{kStateStartApplication, kStateStartFrame, kStateRunning,
                                                     kStateFinished}));
        EXPECT_TRUE(road.ended);
        EXPECT_EQ(road.frameStarts, 1);
        // One pass per period until the close at 1,000 ms.
        EXPECT_EQ(road.ticks, c.ticks);
        ASSERT_FALSE(plat::TimerPeriodLog().empty());
        EXPECT_EQ(plat::TimerPeriodLog().front().periodMs, c.period);
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
        EXPECT_EQ(MainWindow(), nullptr);
    }
}

// A 200 ms stall during the 10th tick at 50 frames a second: without
// catch-up its nine periods are lost; with it (-MIS1) late frames are made up
// (at most three at a time), and the run goes on waiting for each period.
TEST_F(MainRoadTest, StallWithAndWithoutCatchUp) {
    struct Case {
        const char* option;
        int32_t ticks;
    };
    for (const Case& c : {Case{"-MIS0", 41}, Case{"-MIS1", 43}}) {
        SCOPED_TRACE(c.option);
        road = Road{};
        road.stallAtTick = 10;
        clock_.Set(0);
        const std::u16string program = WriteProgramWith(true, quillwriters::MinimalApplication());
        EXPECT_EQ(RunWatched({"quillrun", c.option}, program), 0);
        EXPECT_TRUE(road.ended);
        EXPECT_EQ(road.ticks, c.ticks);
    }
}

TEST_F(MainRoadTest, EndCodeOneGoesToTheNextFrame) {
    StandInEvents().endAtPass = 5;
    StandInEvents().endCode = 1;
    const std::u16string program = WriteProgramWith(true, TwoFrames());
    EXPECT_EQ(RunWatched({"quillrun"}, program), 0);
    EXPECT_EQ(road.frameStarts, 2);
    EXPECT_TRUE(road.ended);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// An application packed with an extension module: the module's calls, from
// its loading to its unloading, in the order of the run.
TEST_F(MainRoadTest, ExtensionModuleCallsInOrder) {
    quilltest::ExtensionLog log;
    quillwriters::MinimalAppOptions options;
    options.extensions = {{0, u"Stand.qlx", u""}};
    StandInEvents().endAtPass = 5;
    StandInEvents().endCode = kEndApplication;
    const std::u16string program =
        WriteProgramWith(true, quillwriters::MinimalApplication(options),
                         {quilltest::Member(u"Stand.qlx", quilltest::ReadWholeFile(quilltest::StandInModule("full")))});
    EXPECT_EQ(RunWatched({"quillrun"}, program), 0);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    // The module wants the main window's messages: its hook sees them while the frame runs.
    std::vector<std::string> calls;
    int hooked = 0;
    for (const std::string& line : log.Lines()) {
        if (line.starts_with("Stand.qlx WindowProc "))
            ++hooked;
        else
            calls.push_back(line);
    }
    const std::vector<std::string> expected = {
        "Stand.qlx Initialize 0", "Stand.qlx GetInfos 8", "Stand.qlx GetRunObjectInfos text=-",
        "Stand.qlx StartApp current", "Stand.qlx StartFrame 0", "Stand.qlx EndFrame 0", "Stand.qlx EndApp current",
        "Stand.qlx Free"};
    EXPECT_EQ(calls, expected);
    EXPECT_GT(hooked, 0);
    // Nothing is left of the run but the log's own folder.
    for (const std::string& left : TempFilesLeft())
        EXPECT_TRUE(log.path().starts_with(left)) << left;
}

// An application listing the online-platform extension, packed with it and
// the client library it links: the module loads from the pack with the
// description it carries, its type gets every routine of it, and no box is
// shown.
TEST_F(MainRoadTest, OnlinePlatformExtensionLoadsFromThePack) {
    struct Seen {
        int32_t conditions = -1, actions = -1, expressions = -1;
        uint32_t identifier = 0;
        bool tablesEnd = false;
    };
    static Seen seen;
    seen = Seen{};
    tickProbe = [](int32_t tick) {
        ApplicationRecord* app = CurrentApplication();
        if (tick != 1 || !app || app->extensionCount < 1) return;
        const ExtensionRunInfos& infos = ExtensionTypes(app)[0].runInfos;
        seen = {infos.conditionCount, infos.actionCount, infos.expressionCount, infos.identifier,
                infos.conditions && infos.actions && infos.expressions && !infos.conditions[infos.conditionCount] &&
                    infos.conditions[infos.conditionCount - 1] && !infos.actions[infos.actionCount] &&
                    !infos.expressions[infos.expressionCount]};
    };
    quillwriters::MinimalAppOptions options;
    options.extensions = {{0, u"Vaporhub.qlx", u""}};
    // The packed settings in their short form: write steam_appid.txt, id 480.
    options.aboutText = u"1,480";
    // The client library keeps its files and its log beside the program, out
    // of the temporary folder.
    const std::string clientRoot = programDir_.File("client");
    std::filesystem::create_directory(clientRoot);
    const std::string clientLogFile = programDir_.File("client.log");
    setenv("QUILL_CLIENT_ROOT", clientRoot.c_str(), 1);
    setenv("QUILL_CLIENT_LOG", clientLogFile.c_str(), 1);
    StandInEvents().endAtPass = 3;
    StandInEvents().endCode = kEndApplication;
    const std::u16string program = WriteProgramWith(
        true, quillwriters::MinimalApplication(options),
        {quilltest::Member(u"Vaporhub.qlx", quilltest::ReadWholeFile(std::string(QUILL_EXTENSION_DIR) + "/Vaporhub.qlx")),
         quilltest::Member(u"online_client.so",
                           quilltest::ReadWholeFile(std::string(QUILL_ONLINE_CLIENT_DIR) + "/online_client.so"))});
    EXPECT_EQ(RunWatched({"quillrun"}, program), 0);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(seen.conditions, 106);
    EXPECT_EQ(seen.actions, 184);
    EXPECT_EQ(seen.expressions, 116);
    EXPECT_EQ(seen.identifier, uint32_t{'V' | 'P' << 8 | 'H' << 16 | static_cast<uint32_t>('B') << 24});
    EXPECT_TRUE(seen.tablesEnd);
    unsetenv("QUILL_CLIENT_ROOT");
    unsetenv("QUILL_CLIENT_LOG");
    // The module started the client in "<temporary folder>/<program>_steam",
    // where it wrote the id; that folder stays, and nothing else is left.
    const std::string steamFolder = temp_.dir().File(
        std::filesystem::path(plat::ProgramFilePath()).stem().string() + "_steam");
    const Bytes appId = quilltest::ReadWholeFile(steamFolder + "/steam_appid.txt");
    EXPECT_EQ(std::string(appId.begin(), appId.end()), "480");
    const Bytes log = quilltest::ReadWholeFile(clientLogFile);
    const std::string logText(log.begin(), log.end());
    EXPECT_NE(logText.find("steam_appid.txt gives app 480"), std::string::npos) << logText;
    EXPECT_NE(logText.find("SteamAPI_Init() = 1 (app 480"), std::string::npos) << logText;
    for (const std::string& left : TempFilesLeft()) EXPECT_TRUE(left.starts_with(steamFolder)) << left;
}

// The online-platform object in the frame, on the event engine: its object
// pumps the client once per tick, and its first tick queues its condition 0
// ("connected") through service word 217, which the tick then runs.
TEST_F(MainRoadTest, OnlinePlatformObjectPumpsTheClientEachTick) {
    struct Seen {
        std::vector<int32_t> pumpsAtTick;   // the log's pump lines by each tick
        std::vector<int32_t> queuedAtTick;  // condition-0 nodes of the object in the deferred queue
    };
    static Seen seen;
    static std::string clientLog;
    seen = Seen{};
    quillwriters::MinimalAppOptions options;
    options.extensions = {{0, u"Vaporhub.qlx", u""}};
    options.aboutText = u"1,480";
    quillwriters::DefinitionData data;
    for (size_t k = 0; k < 8; ++k) data.Word(20 + 2 * k, 0xFFFF);  // no qualifiers
    data.Word(42, 0x8);
    options.definitions = {{.handle = 0, .type = 32, .name = u"Steam", .data = data.bytes}};
    options.items = {{.number = 1, .definition = 0, .x = 10, .y = 10}};
    const std::string clientRoot = programDir_.File("client");
    std::filesystem::create_directory(clientRoot);
    clientLog = programDir_.File("client.log");
    setenv("QUILL_CLIENT_ROOT", clientRoot.c_str(), 1);
    setenv("QUILL_CLIENT_LOG", clientLog.c_str(), 1);
    // The frame has no events: the tenth tick ends the run.
    tickProbe = [](int32_t tick) {
        if (tick == 10) CurrentRunHeader()->endCode = kEndApplication;
        const Bytes bytes = quilltest::ReadWholeFile(clientLog);
        const std::string text(bytes.begin(), bytes.end());
        int32_t pumps = 0;
        for (size_t at = text.find(" SteamAPI_RunCallbacks()\n"); at != std::string::npos;
             at = text.find(" SteamAPI_RunCallbacks()\n", at + 1))
            ++pumps;
        seen.pumpsAtTick.push_back(pumps);
        int32_t queued = 0;
        for (const DeferredEvent* node = CurrentRunHeader()->deferredEvents; node; node = node->next) {
            const ObjectRecord* o = node->object;
            if (o && o->header.type == 32 && node->eventCode == (32u | uint32_t{static_cast<uint16_t>(-81)} << 16))
                ++queued;
        }
        seen.queuedAtTick.push_back(queued);
    };
    const std::u16string program = WriteProgramWith(
        true, quillwriters::MinimalApplication(options),
        {quilltest::Member(u"Vaporhub.qlx", quilltest::ReadWholeFile(std::string(QUILL_EXTENSION_DIR) + "/Vaporhub.qlx")),
         quilltest::Member(u"online_client.so",
                           quilltest::ReadWholeFile(std::string(QUILL_ONLINE_CLIENT_DIR) + "/online_client.so"))});
    InstallObjects();
    EXPECT_EQ(RunWatched({"quillrun"}, program, InstallEvents), 0);
    unsetenv("QUILL_CLIENT_ROOT");
    unsetenv("QUILL_CLIENT_LOG");
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ASSERT_EQ(road.ticks, 10);
    ASSERT_EQ(seen.pumpsAtTick.size(), static_cast<size_t>(road.ticks));
    // Each tick's object pass has pumped once by the time its events run.
    for (int32_t tick = 1; tick <= road.ticks; ++tick) EXPECT_EQ(seen.pumpsAtTick[tick - 1], tick) << "tick " << tick;
    // Only the first tick queues condition 0; the tick's flush runs it.
    std::vector<int32_t> expected(static_cast<size_t>(road.ticks), 0);
    expected[0] = 1;
    EXPECT_EQ(seen.queuedAtTick, expected);
    const Bytes log = quilltest::ReadWholeFile(clientLog);
    const std::string logText(log.begin(), log.end());
    EXPECT_NE(logText.find("SteamAPI_Init() = 1 (app 480"), std::string::npos) << logText;
    EXPECT_LT(logText.find("SteamAPI_Init() = 1"), logText.find("SteamAPI_RunCallbacks()")) << logText;
}

// A two-frame application packed with the stand-in transition module: frame 0
// fades in, runs, fades out, then frame 1 starts.
TEST_F(MainRoadTest, FrameFadesInAndOutThenTheNextFrameStarts) {
    quilltest::TransitionLog log;
    StandInEvents().endAtPass = 5;
    StandInEvents().endCode = 1;
    quillwriters::AppDataWriter app;
    quillwriters::AppHeaderFields header;
    header.frameCount = 2;
    app.AppHeader(header);
    app.Name(u"Fades");
    app.FrameWindow();
    for (int i = 0; i < 2; ++i) {
        quillwriters::FrameWriter frame = app.NewFrame();
        frame.Header({320, 240, 0, 0});
        frame.Name(i == 0 ? u"Frame 1" : u"Frame 2");
        const quillwriters::LayerFields layer{u"Layer 1"};
        frame.Layers({&layer, 1});
        if (i == 0) {
            // The module's own clock runs here: the shortest fades.
            quillwriters::TransitionFields fade;
            fade.module = u"Fades.trans";
            fade.duration = 0;
            frame.FadeIn(fade);
            frame.FadeOut(fade);
        }
        frame.End();
        app.Frame(frame);
    }
    app.End();
    const std::u16string program = WriteProgramWith(
        true, app.bytes(),
        {quilltest::Member(quillwriters::TransitionModuleFile(u"Fades"),
                           quilltest::ReadWholeFile(quilltest::StandInTransition("wipe")))});
    EXPECT_EQ(RunWatched({"quillrun"}, program), 0);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(road.frameStarts, 2);
    EXPECT_TRUE(road.ended);
    // The module was unloaded at shutdown.
    EXPECT_EQ(Services().transitionModuleCount, 0);
    EXPECT_EQ(Services().transitionModules, nullptr);
    // Each fade made, started, ended and deleted its transition: the fade-in
    // first, the fade-out at the end of frame 0.
    std::vector<std::string> calls;
    for (const std::string& line : log.Lines())
        if (!line.starts_with("Fades.dll Step ") && !line.starts_with("Fades.dll CanStepDirect")) calls.push_back(line);
    const std::string made = "Fades.dll CreateTransition TSTW 0 -1";
    const std::vector<std::string> expected = {made, "Fades.dll Start 0", "Fades.dll End", "Fades.dll Delete",
                                               made, "Fades.dll Start 0", "Fades.dll End", "Fades.dll Delete"};
    EXPECT_EQ(calls, expected);
    for (const std::string& line : log.Lines()) {
        if (line.starts_with("Fades.dll Step ")) {
            EXPECT_TRUE(line == "Fades.dll Step 1" || line == "Fades.dll Step 2") << line;
        }
    }
    for (const std::string& left : TempFilesLeft())
        EXPECT_TRUE(log.path().starts_with(left)) << left;
}

// The demo application as `quillrun -F` plays it, its modules in the
// player's pack: the two boxes of its frame stand on the frame's background
// at their items' places moved right by two ticks of their movements (the
// frame's first pass comes before its fade-in, without the boxes, which are
// made when it ends; the picture of the fourth tick is the one the third
// tick drew), each in its definition's size and colour.
TEST_F(MainRoadTest, DemoFrameShowsItsBoxesAtTheirItemsPlaces) {
    struct Box {
        const char* what;
        int32_t x, y, width, height;   // examples/demo.json: the item's place, the edit data's size
        uint32_t colour;               // 0x00BBGGRR
    };
    // Two ticks to the right: 6 pixels a tick (speed 48), 4 (speed 32).
    static constexpr Box kBoxes[] = {{"amber box", 96 + 12, 120, 160, 100, 0x0038A8E8},
                                     {"green box", 400 + 8, 200, 120, 140, 0x0060B048}};
    constexpr uint32_t kBackground = 0x006A4020;
    // The background as the fade-in's last step left it: nothing repaints it
    // yet when the fade ends (its last step comes within a few milliseconds
    // of the end), so it is taken from the corner, within 4 of each channel.
    static uint32_t background = 0;
    // Points on each box's edges and just outside them: (dx, dy) from the
    // corners chosen by (right, bottom), and whether the box covers them.
    struct Point {
        const char* what;
        bool right, bottom;
        int32_t dx, dy;
        bool inside;
    };
    static constexpr Point kPoints[] = {
        {"top left", false, false, 0, 0, true},       {"bottom right", true, true, -1, -1, true},
        {"left of it", false, false, -1, 0, false},   {"above it", false, false, 0, -1, false},
        {"right of it", true, true, 0, -1, false},    {"below it", true, true, -1, 0, false},
    };
    static std::vector<uint32_t> seen;
    seen.clear();
    tickProbe = [](int32_t tick) {
        FrameRecord* frame = CurrentFrame();
        if (tick != 4 || !frame || !frame->surface) return;
        frame->surface->GetPixel(0, 0, &background);
        background &= 0xFFFFFF;
        for (const Box& b : kBoxes) {
            for (const Point& p : kPoints) {
                uint32_t colour = 0xFFFFFFFF;
                frame->surface->GetPixel((p.right ? b.x + b.width : b.x) + p.dx, (p.bottom ? b.y + b.height : b.y) + p.dy,
                                         &colour);
                seen.push_back(colour);
            }
        }
    };
    RunDemo({.endAtPass = 5});
    ASSERT_EQ(seen.size(), std::size(kBoxes) * std::size(kPoints));
    for (int shift : {0, 8, 16}) {
        const int32_t channel = static_cast<int32_t>(background >> shift & 0xFF);
        EXPECT_LE(std::abs(channel - static_cast<int32_t>(kBackground >> shift & 0xFF)), 4) << std::hex << background;
    }
    size_t n = 0;
    for (const Box& b : kBoxes) {
        for (const Point& p : kPoints) {
            SCOPED_TRACE(std::string(b.what) + ", " + p.what);
            EXPECT_EQ(seen[n++], p.inside ? b.colour : background);
        }
    }
}

// The demo's title: a text object drawn in the bold 24-pixel font of the
// application's font bank, centred on one line in its 320 x 40 rectangle at
// its item's place. Its colour stands inside the rectangle (in letters taller
// than the default font's) and nothing but the background around it. The text
// is made before the fade-in and drawn once; the rebuild at the fade-in's end
// covers it with the bare background, and it must come back in its own colour
// (not the fade's last, darker step).
TEST_F(MainRoadTest, DemoFrameShowsItsTitleInItsBankFont) {
    struct Rect {
        int32_t left, top, right, bottom;
    };
    static constexpr Rect kTitle = {200, 430, 200 + 320, 430 + 40};  // examples/demo.json
    static constexpr uint32_t kTitleColour = 0x00A0E0F0;             // "#F0E0A0"
    struct Seen {
        int32_t inside = 0;              // pixels of the title's colour inside
        int32_t top = 1 << 30, bottom = -1;  // rows they span
        int32_t outside = 0;             // pixels around it that are not the background
        uint32_t background = 0;
    };
    static Seen seen;
    seen = Seen{};
    tickProbe = [](int32_t tick) {
        FrameRecord* frame = CurrentFrame();
        if (tick != 4 || !frame || !frame->surface) return;
        frame->surface->GetPixel(0, 0, &seen.background);
        seen.background &= 0xFFFFFF;
        for (int32_t y = kTitle.top - 8; y < kTitle.bottom + 8; ++y) {
            for (int32_t x = kTitle.left - 8; x < kTitle.right + 8; ++x) {
                uint32_t colour = 0;
                frame->surface->GetPixel(x, y, &colour);
                colour &= 0xFFFFFF;
                const bool in = x >= kTitle.left && x < kTitle.right && y >= kTitle.top && y < kTitle.bottom;
                if (in && colour == kTitleColour) {
                    ++seen.inside;
                    seen.top = std::min(seen.top, y);
                    seen.bottom = std::max(seen.bottom, y);
                } else if (!in && colour != seen.background) {
                    ++seen.outside;
                }
            }
        }
    };
    RunDemo({.endAtPass = 5});
    EXPECT_GT(seen.inside, 100);
    EXPECT_EQ(seen.outside, 0);
    plat::TextMetrics standard;
    ASSERT_TRUE(plat::GetFontMetrics(nullptr, &standard));
    EXPECT_GT(seen.bottom - seen.top + 1, standard.ascent);  // the capitals of the larger font
}

// The demo's first frame shows its third frame through a sub-application
// object: a child window of the frame window at the object's place and size
// (examples/demo.json: 160 x 90 at 240, 200, the window taking the object's
// size), running frame 3 of the same application file, whose background
// fills the child's rectangle. The application file may be named from the
// folder the player starts in: the run enters the program's folder before
// the child opens the file again.
TEST_F(MainRoadTest, DemoFirstFrameShowsItsThirdFrameInAChildWindow) {
    struct Seen {
        int32_t childFrame = -1;
        plat::Rect rect;               // the child window in the frame window's client area
        bool parentIsFrameWindow = false;
        std::vector<uint32_t> pixels;  // of the child window's client area
    };
    static Seen seen;
    tickProbe = [](int32_t tick) {
        if (tick != 8) return;
        ApplicationRecord* app = CurrentApplication();
        ObjectRecord* object = Objects().NextSubApplicationObject(nullptr);
        SubApplicationView view{};
        if (!object || !Objects().DescribeSubApplication(object, &view)) return;
        ApplicationRecord* child = view.application;
        seen.childFrame = child->currentFrameIndex;
        seen.parentIsFrameWindow = plat::GetParent(child->frameWindow) == app->frameWindow;
        plat::Rect r;
        plat::GetWindowRect(child->frameWindow, &r);
        plat::Point corner{r.left, r.top};
        plat::ScreenToClient(app->frameWindow, &corner);
        seen.rect = {corner.x, corner.y, corner.x + r.Width(), corner.y + r.Height()};
        auto pixels = plat::GetClientPixels(child->frameWindow);
        for (int32_t y : {1, 75, 88})  // above and below the label "Frame 3" (0, 25 to 160, 65)
            for (int32_t x : {1, 80, 158})
                if (pixels && pixels->pixels && x < pixels->width && y < pixels->height) seen.pixels.push_back(pixels->At(x, y));
    };
    const std::string demo = QUILL_DEMO_APP;
    const size_t slash = demo.find_last_of('/');
    ASSERT_NE(slash, std::string::npos);
    const std::string folder = demo.substr(0, slash), name = demo.substr(slash + 1);
    const std::string before = plat::CurrentFolder();
    ASSERT_FALSE(before.empty());
    struct Case {
        const char* how;
        std::string file;
        bool fromItsFolder;
    };
    const Case cases[] = {{"whole path", demo, false}, {"from its folder", name, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        seen = Seen{};
        road = Road{};
        clock_.Set(0);
        plat::ClearMessageBoxLog();
        ResetStandInEvents();
        if (c.fromItsFolder) {
            ASSERT_TRUE(plat::SetCurrentFolder(folder));
        }
        RunDemo({.endAtPass = 10, .file = c.file});
        ASSERT_TRUE(plat::SetCurrentFolder(before));
        EXPECT_EQ(seen.childFrame, 2);
        EXPECT_TRUE(seen.parentIsFrameWindow);
        EXPECT_EQ(seen.rect, (plat::Rect{240, 200, 240 + 160, 200 + 90}));
        // Frame 3's background, #6A2040, as pixels 0x00RRGGBB.
        EXPECT_EQ(seen.pixels, std::vector<uint32_t>(9, 0x006A2040u));
    }
}

// The demo's counters (examples/demo.json) under quillrun -F: the energy
// counter, 60 of 0 to 100, as a gradient bar 96 of its 160 pixels long from
// (440, 106), its far end the gradient's colour at 60 %; player 1's score,
// 1250, in 14-pixel digit images ending at (600, 152), each digit's segments
// in their places and the digits apart, each within its own image; the 3
// lives as 16-pixel images from (440, 134).
TEST_F(MainRoadTest, DemoFrameShowsItsCounters) {
    struct Point {
        const char* what;
        int32_t x, y;
        uint32_t colour;   // 0x00BBGGRR; 0: the frame's background
        int32_t tolerance; // per channel
    };
    constexpr uint32_t kDigit = 0x00A0E0F0, kLife = 0x004040D0, kLifeBorder = 0x00D0E8F0;
    constexpr int32_t kScoreLeft = 600 - 4 * 14, kScoreTop = 152 - 22;
    static constexpr Point kPoints[] = {
        {"bar's near end", 440, 112, 0x0040A030, 8},
        {"bar's far end", 535, 112, 0x0040BC99, 8},
        {"after the bar", 536, 112, 0, 4},
        {"below the bar", 480, 118, 0, 4},
        {"left of the score", kScoreLeft - 1, kScoreTop + 5, 0, 4},
        {"1: right side", kScoreLeft + 11, kScoreTop + 5, kDigit, 0},
        {"1: no top", kScoreLeft + 7, kScoreTop + 0, 0, 4},
        {"1: no left side", kScoreLeft + 3, kScoreTop + 5, 0, 4},
        {"2: top", kScoreLeft + 14 + 7, kScoreTop + 0, kDigit, 0},
        {"2: no top left", kScoreLeft + 14 + 3, kScoreTop + 5, 0, 4},
        {"2: bottom left", kScoreLeft + 14 + 3, kScoreTop + 16, kDigit, 0},
        {"2: no bottom right", kScoreLeft + 14 + 10, kScoreTop + 16, 0, 4},
        {"5: top left", kScoreLeft + 28 + 3, kScoreTop + 5, kDigit, 0},
        {"5: no top right", kScoreLeft + 28 + 10, kScoreTop + 5, 0, 4},
        {"0: bottom", kScoreLeft + 42 + 7, kScoreTop + 21, kDigit, 0},
        {"0: no middle", kScoreLeft + 42 + 7, kScoreTop + 10, 0, 4},
        {"after the score", 600, kScoreTop + 5, 0, 4},
        {"first life", 448, 142, kLife, 0},
        {"third life", 480, 142, kLife, 0},
        {"third life's border", 487, 149, kLifeBorder, 0},
        {"no fourth life", 496, 142, 0, 4},
    };
    static std::vector<uint32_t> seen;
    static uint32_t background = 0;
    // The columns of the score's area (and one more each side) that show a
    // digit's stroke.
    static std::string strokes;
    seen.assign(std::size(kPoints), 0xFFFFFFFF);
    strokes.clear();
    tickProbe = [](int32_t tick) {
        FrameRecord* frame = CurrentFrame();
        if (tick != 4 || !frame || !frame->surface) return;
        frame->surface->GetPixel(0, 0, &background);
        background &= 0xFFFFFF;
        for (size_t i = 0; i < std::size(kPoints); ++i) {
            uint32_t colour = 0xFFFFFFFF;
            frame->surface->GetPixel(kPoints[i].x, kPoints[i].y, &colour);
            seen[i] = colour & 0xFFFFFF;
        }
        for (int32_t x = kScoreLeft - 1; x <= 600; ++x) {
            bool stroke = false;
            for (int32_t y = kScoreTop; y < 152; ++y) {
                uint32_t colour = 0;
                frame->surface->GetPixel(x, y, &colour);
                stroke = stroke || (colour & 0xFFFFFF) == kDigit;
            }
            strokes += stroke ? '#' : '.';
        }
    };
    RunDemo({.endAtPass = 5});
    for (size_t i = 0; i < std::size(kPoints); ++i) {
        SCOPED_TRACE(kPoints[i].what);
        ASSERT_NE(seen[i], 0xFFFFFFFFu);
        const uint32_t want = kPoints[i].colour ? kPoints[i].colour : background;
        for (int shift : {0, 8, 16}) {
            const int32_t got = static_cast<int32_t>(seen[i] >> shift & 0xFF);
            EXPECT_LE(std::abs(got - static_cast<int32_t>(want >> shift & 0xFF)), kPoints[i].tolerance)
                << std::hex << seen[i] << " want " << want;
        }
    }
    // "1250": the strokes of each digit stand inside its own 14 columns,
    // with clear columns between them (a "1" is its right side alone).
    EXPECT_EQ(strokes, "." "..........##.." "..##########.." "..##########.." "..##########.." ".");
}

// The demo's backdrops (examples/demo.json) under quillrun -F: a vertical
// gradient quick backdrop and an image backdrop with its frame on layer 0,
// drawn into the frame's picture, and a backdrop of layer 2 (a sprite) that
// the green box, an object of the same layer, passes over.
TEST_F(MainRoadTest, DemoFrameShowsItsBackdrops) {
    struct Point {
        const char* what;
        int32_t tick, x, y;
        uint32_t colour;   // 0x00BBGGRR
        int32_t tolerance; // per channel
    };
    constexpr uint32_t kBackground = 0x006A4020;
    static constexpr Point kPoints[] = {
        {"gradient's top row", 4, 300, 20, 0x00603018, 12},
        {"gradient's bottom row", 4, 300, 99, 0x00E0A060, 12},
        {"gradient half-way", 4, 300, 60, 0x00A06A3C, 24},
        {"left of the gradient", 4, 39, 50, kBackground, 4},
        {"below the gradient", 4, 300, 100, kBackground, 4},
        {"image's frame", 4, 60, 380, 0x002A3A4A, 0},
        {"image", 4, 70, 400, 0x004A6A8A, 0},
        {"right of the image", 4, 156, 400, kBackground, 4},
        {"layer 2's backdrop", 4, 590, 290, 0x003E6E2E, 0},
        {"the green box over it", 33, 590, 290, 0x0060B048, 0},
    };
    static std::vector<uint32_t> seen;
    seen.assign(std::size(kPoints), 0xFFFFFFFF);
    tickProbe = [](int32_t tick) {
        FrameRecord* frame = CurrentFrame();
        if (!frame || !frame->surface) return;
        for (size_t i = 0; i < std::size(kPoints); ++i) {
            if (kPoints[i].tick != tick) continue;
            uint32_t colour = 0xFFFFFFFF;
            frame->surface->GetPixel(kPoints[i].x, kPoints[i].y, &colour);
            seen[i] = colour & 0xFFFFFF;
        }
    };
    RunDemo({.endAtPass = 36});
    for (size_t i = 0; i < std::size(kPoints); ++i) {
        SCOPED_TRACE(kPoints[i].what);
        ASSERT_NE(seen[i], 0xFFFFFFFFu);
        for (int shift : {0, 8, 16}) {
            const int32_t got = static_cast<int32_t>(seen[i] >> shift & 0xFF);
            const int32_t want = static_cast<int32_t>(kPoints[i].colour >> shift & 0xFF);
            EXPECT_LE(std::abs(got - want), kPoints[i].tolerance) << std::hex << seen[i];
        }
    }
}

// The demo's boxes move to and fro through the to-and-fro movement module:
// each tick by its speed to the right (48: 6 pixels, 32: 4) until its box
// reaches the frame's right edge, then back to the left, keeping its height.
// They are made when the fade-in ends, after the frame's first tick.
TEST_F(MainRoadTest, DemoBoxesMoveToAndFro) {
    struct Place {
        int32_t x, y;
    };
    static std::vector<std::vector<Place>> places;  // per tick: the amber box, the green box
    places.clear();
    tickProbe = [](int32_t) {
        RunHeader* rh = CurrentRunHeader();
        std::vector<Place> tick(2, Place{-1, -1});
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object; o && o->header.definitionHandle < 2)
                tick[static_cast<size_t>(o->header.definitionHandle)] = {o->header.x, o->header.y};
        places.push_back(tick);
    };
    RunDemo({.endAtPass = 41});
    ASSERT_GE(places.size(), 37u);
    EXPECT_EQ(places[0][0].x, -1);
    EXPECT_EQ(places[0][1].x, -1);
    for (size_t t = 2; t <= 37; ++t) {
        SCOPED_TRACE("tick " + std::to_string(t));
        const int32_t moves = static_cast<int32_t>(t - 1);
        EXPECT_EQ(places[t - 1][0].x, 96 + 6 * moves);
        EXPECT_EQ(places[t - 1][0].y, 120);
        // The green box's right edge (x + 120) meets the frame's (640) after
        // 30 moves; the 31st goes back.
        EXPECT_EQ(places[t - 1][1].x, moves <= 30 ? 400 + 4 * moves : 520 - 4 * (moves - 30));
        EXPECT_EQ(places[t - 1][1].y, 200);
    }
}

// The demo's frame fades in: the first picture its window shows is the
// fade's first step. Its first pass (before the fade starts) draws the frame
// and repaints the window that was just shown; the window shows nothing of
// that picture: it is still black, the border colour the fade starts from.
// Nor do its child windows show (the sub-application's, which runs its own
// frame, and the formatted text's scroll bar): they wait with it, on hold
// until the fade's first step: the fade's start shows its first picture, the
// black it starts from, without them. Looked at once the pass has waited for
// its next frame (the repaint's turn), when the pass frees its strings, and in
// the fade's message pumps.
TEST_F(MainRoadTest, DemoFrameShowsNothingOfItsPictureBeforeItsFadeIn) {
    static int32_t looked = 0;
    static std::vector<std::string> shown; // what the window showed, with where
    static size_t children = 0, childrenOnHold = 0, childrenOnHoldInFade = 0;
    // In the fade's pumps: whether it had stepped, and its children on hold of
    // how many.
    struct InFade {
        bool stepped;
        size_t onHold, of;
    };
    static std::vector<InFade> inFade;
    static void (*freeStrings)() = nullptr;
    looked = 0;
    shown.clear();
    inFade.clear();
    children = childrenOnHold = 0;
    childrenOnHoldInFade = 99;
    tickProbe = [](int32_t tick) {
        ApplicationRecord* app = CurrentApplication();
        if (!app || app->parent) return;
        // The first tick is the pass before the fade-in: from there a timer
        // that looks in each pump until the fade has stepped.
        if (tick == 1 && MainWindow())
            plat::SetTimer(MainWindow(), 80, 1, [](plat::WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
                ApplicationRecord* top = CurrentApplication();
                FrameRecord* frame = CurrentFrame();
                if (!top || top->parent || !frame) return;
                if (top->state != kStateFadeIn) {
                    // Before the fade (the pass's own wait), or after it.
                    if (!inFade.empty()) plat::KillTimer(window, id);
                    return;
                }
                InFade seen{frame->fadeStepped != 0, 0, 0};
                for (plat::WindowHandle child : plat::GetChildWindows(top->frameWindow, true)) {
                    ++seen.of;
                    seen.onHold += plat::WindowPixelsOnHold(child) ? 1 : 0;
                }
                inFade.push_back(seen);
                if (seen.stepped) plat::KillTimer(window, id);
            });
        // The second tick comes after the fade-in.
        if (tick != 2) return;
        childrenOnHoldInFade = 0;
        for (plat::WindowHandle child : plat::GetChildWindows(app->frameWindow, true))
            childrenOnHoldInFade += plat::WindowPixelsOnHold(child) ? 1 : 0;
    };
    auto install = [] {
        InstallStandInEvents();
        freeStrings = Events().FreeTempStrings;
        Events().FreeTempStrings = [] {
            ApplicationRecord* app = CurrentApplication();
            RunHeader* rh = CurrentRunHeader();
            if (app && !app->parent && rh && app->frameWindow && (rh->runFlags & kRunFirstPassBeforeFade)) {
                for (plat::WindowHandle child : plat::GetChildWindows(app->frameWindow, true)) {
                    ++children;
                    childrenOnHold += plat::WindowPixelsOnHold(child) ? 1 : 0;
                }
                const std::shared_ptr<const plat::WindowPixels> pixels = plat::GetClientPixels(app->frameWindow);
                for (int32_t y = 0; pixels && pixels->pixels && y < pixels->height; y += 7)
                    for (int32_t x = 0; x < pixels->width; x += 5) {
                        ++looked;
                        if (pixels->At(x, y) != 0 && shown.size() < 4)
                            shown.push_back(std::to_string(x) + "," + std::to_string(y) + ": " +
                                            std::to_string(pixels->At(x, y)));
                    }
            }
            if (freeStrings) freeStrings();
        };
    };
    RunDemo({.endAtPass = 3, .install = install});
    EXPECT_GT(looked, 640 / 5 * 480 / 7);
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_GE(children, 2u);
    EXPECT_EQ(childrenOnHold, children);
    EXPECT_EQ(childrenOnHoldInFade, 0u);
    ASSERT_GE(inFade.size(), 2u);
    EXPECT_FALSE(inFade.front().stepped) << "looked before the fade's first step";
    for (const InFade& f : inFade) {
        SCOPED_TRACE(f.stepped ? "stepped" : "before the first step");
        EXPECT_GE(f.of, 2u);
        EXPECT_EQ(f.onHold, f.stepped ? 0u : f.of);
    }
    EXPECT_TRUE(inFade.back().stepped);
}

// The demo's frame fades in from the border colour (black) with the
// transitions module's BAND, 4 bands from the left: half-way through, the
// frame surface shows the frame's picture (its background and the score, the
// boxes being made when the fade-in ends) in the first e × 160 / 250 columns of each
// 160-column band, black in the others. It fades out with SCRL from the
// left: half-way through, the first
// e × 640 / 250 columns are black, the rest still the picture the fade-out
// started from (its old image: the background as the fade-in's last step
// left it; that step comes within a frame of the fade's end, so the last few
// columns of each band may still be black).
TEST_F(MainRoadTest, DemoFrameFadesInThroughTheTransitionsModule) {
    // The rows looked at: above the boxes, through both, and the last.
    static constexpr int32_t kRows[] = {10, 150, 250, 479};
    constexpr uint32_t kBackground = 0x006A4020; // examples/demo.json
    struct Seen {
        int32_t state = -1;
        uint32_t id = 0;
        uint32_t elapsed = 0;
        std::vector<uint32_t> colours;
        std::vector<uint32_t> picture; // the fade's new image
    };
    static Seen seen;
    seen = Seen{};
    // The fade-out: row 10 of the frame surface (above the boxes) and of the
    // fade's old image.
    static Seen seenOut;
    static std::vector<uint32_t> oldRow;
    // The frame window's child windows (the sub-application's, the
    // formatted text's scroll bar) go with the picture the fade-out takes
    // away: on hold while it runs.
    static size_t childrenOut = 0, childrenOutOnHold = 0;
    seenOut = Seen{};
    oldRow.clear();
    childrenOut = childrenOutOnHold = 0;
    // The frame's first pass comes before its fade-in: from there a timer
    // half-way through the fade. It fires in the message pump of a fade step,
    // before that step draws, so the surface shows the step before.
    tickProbe = [](int32_t tick) {
        // The last pass ends the frame: from there a timer that looks every
        // 10 ms until the fade-out is under way.
        if (tick == 4 && MainWindow())
            plat::SetTimer(MainWindow(), 79, 10, [](plat::WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
                ApplicationRecord* app = CurrentApplication();
                FrameRecord* frame = CurrentFrame();
                auto* transition = frame ? static_cast<CTransition*>(frame->transition) : nullptr;
                if (!app || app->state != kStateFadeOut || !frame->surface || !transition ||
                    transition->GetElapsed() < 100)
                    return;
                plat::KillTimer(window, id);
                for (plat::WindowHandle child : plat::GetChildWindows(app->frameWindow, true)) {
                    ++childrenOut;
                    childrenOutOnHold += plat::WindowPixelsOnHold(child) ? 1 : 0;
                }
                seenOut.state = app->state;
                seenOut.id = transition->GetID();
                seenOut.elapsed = transition->GetElapsed();
                for (int32_t x = 0; x < 640; ++x) {
                    uint32_t colour = 0xFFFFFFFF, old = 0xFFFFFFFF;
                    frame->surface->GetPixel(x, 10, &colour);
                    seenOut.colours.push_back(colour & 0xFFFFFF);
                    if (frame->fadeOldImage) frame->fadeOldImage->GetPixel(x, 10, &old);
                    oldRow.push_back(old & 0xFFFFFF);
                }
            });
        if (tick != 1 || !MainWindow()) return;
        plat::SetTimer(MainWindow(), 78, 140, [](plat::WindowHandle window, uint32_t, uintptr_t id, uint32_t) {
            plat::KillTimer(window, id);
            ApplicationRecord* app = CurrentApplication();
            FrameRecord* frame = CurrentFrame();
            if (!app || !frame || !frame->surface) return;
            seen.state = app->state;
            if (auto* transition = static_cast<CTransition*>(frame->transition)) {
                seen.id = transition->GetID();
                seen.elapsed = transition->GetElapsed();
            }
            for (int32_t y : kRows)
                for (int32_t x = 0; x < 640; ++x) {
                    uint32_t colour = 0xFFFFFFFF;
                    frame->surface->GetPixel(x, y, &colour);
                    seen.colours.push_back(colour & 0xFFFFFF);
                    uint32_t picture = 0xFFFFFFFF;
                    if (frame->fadeNewImage) frame->fadeNewImage->GetPixel(x, y, &picture);
                    seen.picture.push_back(picture & 0xFFFFFF);
                }
        });
    };
    RunDemo({.endAtPass = 4});
    // The module was unloaded at shutdown.
    EXPECT_EQ(Services().transitionModuleCount, 0);
    ASSERT_EQ(seen.state, kStateFadeIn);
    EXPECT_EQ(seen.id, 0x444E4142u); // "BAND"
    ASSERT_GT(seen.elapsed, 50u);
    ASSERT_LT(seen.elapsed, 200u);
    const uint32_t drawn = seen.elapsed * 160 / 250; // band size (3 + 640) / 4 = 160
    ASSERT_EQ(seen.colours.size(), std::size(kRows) * 640);
    ASSERT_EQ(seen.picture.size(), std::size(kRows) * 640);
    for (size_t row = 0; row < std::size(kRows); ++row)
        for (uint32_t x = 0; x < 640; ++x) {
            // The picture is the background but for the score's digits (made
            // before the fade-in, their foot on row 150 left of x 600).
            const uint32_t picture = seen.picture[row * 640 + x];
            if (kRows[row] != 150 || x < 540 || x >= 600) {
                ASSERT_EQ(picture, kBackground) << "row " << kRows[row] << ", column " << x;
            }
            ASSERT_EQ(seen.colours[row * 640 + x], x % 160 < drawn ? picture : 0u)
                << "row " << kRows[row] << ", column " << x << ", " << drawn << " columns of each band drawn";
        }

    ASSERT_EQ(seenOut.state, kStateFadeOut);
    EXPECT_GE(childrenOut, 2u);
    EXPECT_EQ(childrenOutOnHold, childrenOut);
    EXPECT_EQ(seenOut.id, 0x4C524353u); // "SCRL"
    ASSERT_LT(seenOut.elapsed, 200u);
    const uint32_t scrolled = seenOut.elapsed * 640 / 250;
    ASSERT_EQ(seenOut.colours.size(), 640u);
    ASSERT_EQ(oldRow.size(), 640u);
    uint32_t lastDrawn = 0; // the columns of each band the fade-in's last step reached
    while (lastDrawn < 160 && oldRow[lastDrawn] == kBackground) ++lastDrawn;
    EXPECT_GE(lastDrawn, 250u * 160 / 250 - 16 * 160 / 250 - 1); // a step at most a frame before the end
    for (uint32_t x = 0; x < 640; ++x) {
        ASSERT_EQ(oldRow[x], x % 160 < lastDrawn ? kBackground : 0u) << "column " << x;
        ASSERT_EQ(seenOut.colours[x], x < scrolled ? 0u : oldRow[x]) << "column " << x << " of " << scrolled;
    }
}

// The demo's events, on the virtual clock at 60 ticks a second: every second
// adds 1 to global value 0 (at once, then each 1000 ms of frame clock) and
// turns both boxes; Space sets the amber box's speed to (global 0 + 1) x 8
// (a pixel a tick per 8); Escape ends the run. A key injected during a tick
// is seen by the next one.
TEST_F(MainRoadTest, DemoEventsCountTurnAndEnd) {
    struct Tick {
        int32_t amberX, greenX, global0;
        uint32_t clock;
    };
    static std::vector<Tick> ticks;
    ticks.clear();
    tickProbe = [](int32_t) {
        Tick t{XOf(0), XOf(1), GetGlobalValue(CurrentApplication(), 0)->integer, CurrentRunHeader()->frameClock};
        ticks.push_back(t);
    };
    // No close request: Escape ends the run.
    RunDemo({.keys = {{10, plat::vk::Space, true},
                      {12, plat::vk::Space, false},
                      {70, plat::vk::Space, true},
                      {71, plat::vk::Space, false},
                      {80, plat::vk::Escape, true}},
             .keyboard = true});
    // The tick that saw Escape was the last (the probe runs before the tick's events).
    ASSERT_EQ(ticks.size(), 81u);
    // The frame's first pass comes before its fade-in, with no objects yet;
    // the boxes are made when the fade-in ends and the events count from the
    // next tick on. The probe sees each tick before its events: tick n shows
    // what the ticks before it did.
    EXPECT_EQ(ticks[0].greenX, -1);
    EXPECT_EQ(ticks[0].global0, 0);
    EXPECT_EQ(ticks[1].global0, 0);
    // Global value 0: 1 after the first events pass, 2 one second of frame
    // clock later (within a tick), and no other change.
    size_t second = 0;
    for (size_t n = 2; n < ticks.size(); ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        EXPECT_EQ(ticks[n].global0, second ? 2 : ticks[n].global0 == 2 ? 2 : 1);
        if (!second && ticks[n].global0 == 2) second = n;
    }
    ASSERT_GT(second, 2u);
    const int32_t gap = static_cast<int32_t>(ticks[second - 1].clock - ticks[1].clock);
    EXPECT_GE(gap, 1000 - 17);
    EXPECT_LT(gap, 1000 + 17);
    // The green box turned at the first events pass, and again at the count a
    // second later (going right by then: the boxes met in between and turned).
    EXPECT_EQ(ticks[1].greenX, 404);
    EXPECT_EQ(ticks[2].greenX, 400);
    EXPECT_EQ(ticks[second - 1].greenX - ticks[second - 2].greenX, 4);
    EXPECT_EQ(ticks[second].greenX - ticks[second - 1].greenX, -4);
    // Space held from tick 10: (1 + 1) x 8 = 16, 2 pixels a tick, in place of
    // the 6 it had; from tick 70, after the second count: (2 + 1) x 8, 3 pixels.
    // The amber box turns with the green one (both carry qualifier 1): it
    // goes to the left at the first place; turned to the right by the second
    // count, and back when the green box turned at the end of its path (a
    // tick before the second place), to the left again at the second.
    EXPECT_EQ(ticks[10].amberX - ticks[9].amberX, -6);
    EXPECT_EQ(ticks[11].amberX - ticks[10].amberX, -2);
    EXPECT_LT(second, 70u);
    EXPECT_EQ(ticks[second].amberX - ticks[second - 1].amberX, 2);
    EXPECT_EQ(ticks[69].greenX - ticks[68].greenX, 4);
    EXPECT_EQ(ticks[70].amberX - ticks[69].amberX, -2);
    EXPECT_EQ(ticks[71].amberX - ticks[70].amberX, -3);
}

// N creates a green box at the top of the frame (action 0 of the creation
// object) while the frame holds fewer than twelve objects: held for several
// ticks it makes two, which move to and fro. R reverses one object picked at
// random among all objects: only a picked box turns.
TEST_F(MainRoadTest, DemoNewBoxesAndARandomTurn) {
    struct Box {
        int32_t number, x, y;
    };
    struct Tick {
        std::vector<Box> boxes;
        int32_t objects;
    };
    static std::vector<Tick> ticks;
    ticks.clear();
    tickProbe = [](int32_t) {
        RunHeader* rh = CurrentRunHeader();
        Tick t{{}, rh ? rh->objectCount : 0};
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object; o && o->header.definitionHandle < 2)
                t.boxes.push_back({i, o->header.x, o->header.y});
        ticks.push_back(t);
    };
    RunDemo({.keys = {{5, 'N', true},
                      {12, 'N', false},
                      {30, 'R', true},
                      {40, 'R', false},
                      {50, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(ticks.size(), 51u);
    // Two boxes and fourteen other objects before N; N seen from tick 5 makes
    // one box a tick until the frame holds eighteen objects.
    EXPECT_EQ(ticks[5].boxes.size(), 2u);
    EXPECT_EQ(ticks[5].objects, 16);
    EXPECT_EQ(ticks[6].boxes.size(), 3u);
    for (size_t n = 7; n < ticks.size(); ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        ASSERT_EQ(ticks[n].boxes.size(), 4u);
        EXPECT_EQ(ticks[n].objects, 18);
    }
    // The new ones start at (260, 4) and move to and fro, 4 pixels a tick.
    EXPECT_EQ(ticks[6].boxes[2].x, 264);
    EXPECT_EQ(ticks[7].boxes[3].x, 264);
    for (size_t n = 8; n < ticks.size(); ++n)
        for (size_t b : {2u, 3u}) {
            EXPECT_EQ(ticks[n].boxes[b].y, 4);
            EXPECT_EQ(std::abs(ticks[n].boxes[b].x - ticks[n - 1].boxes[b].x), 4);
        }
    // The boxes that turned between one tick's step and the next.
    auto turned = [](size_t n) {
        int count = 0;
        for (size_t b = 0; b < 4; ++b) {
            const int32_t before = ticks[n].boxes[b].x - ticks[n - 1].boxes[b].x;
            const int32_t after = ticks[n + 1].boxes[b].x - ticks[n].boxes[b].x;
            if ((before < 0) != (after < 0)) ++count;
        }
        return count;
    };
    // R held for ten ticks: each tick at most one box, the one picked, turns
    // (none when the pick is another object), some of them do, and none turned
    // in the ticks just before.
    int turns = 0;
    for (size_t n = 25; n < 30; ++n) EXPECT_EQ(turned(n), 0) << "tick " << n;
    for (size_t n = 30; n <= 40; ++n) {
        EXPECT_LE(turned(n), 1) << "tick " << n;
        turns += turned(n);
    }
    EXPECT_GE(turns, 2);
}

// A left click on a box reverses it (keyboard-and-mouse condition -7 on
// qualifier 1, common action 10), the other box going on; Space is a
// pressed-key condition, so held across the second count it sets the amber
// box's speed once: 16 (2 pixels a tick) stays after global value 0 became
// 2. The click is a message of the frame window between two ticks, so the
// tick after it moves the box the other way.
TEST_F(MainRoadTest, DemoClickReversesABoxAndSpaceSetsItsSpeedOnce) {
    struct Tick {
        int32_t amberX, amberY, greenX, global0;
    };
    static std::vector<Tick> ticks;
    ticks.clear();
    tickProbe = [](int32_t tick) {
        const ObjectRecord* amber = ObjectOf(0);
        Tick t{amber ? amber->header.x : -1, amber ? amber->header.y : -1, XOf(1),
               GetGlobalValue(CurrentApplication(), 0)->integer};
        ticks.push_back(t);
        // The middle of the amber box's left half, in the frame window.
        if (tick == 30 && CurrentApplication()->frameWindow)
            ClickAt(CurrentApplication()->frameWindow, {t.amberX + 40, t.amberY + 50});
    };
    RunDemo({.keys = {{10, plat::vk::Space, true},
                      {80, plat::vk::Space, false},
                      {90, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(ticks.size(), 91u);
    auto step = [](size_t n, bool amber) {
        return amber ? ticks[n].amberX - ticks[n - 1].amberX : ticks[n].greenX - ticks[n - 1].greenX;
    };
    // The click after tick 30 (seen at ticks[29]): the amber box turns, the
    // green one does not.
    EXPECT_EQ(std::abs(step(29, true)), 2);
    EXPECT_EQ(step(30, true), -step(29, true));
    EXPECT_EQ(step(30, false), step(29, false));
    for (size_t n = 31; n < 40; ++n) EXPECT_EQ(step(n, true), step(30, true)) << "tick " << n;
    // Space held from tick 10 to tick 80: the speed set once, 2 pixels a tick
    // before and after the second count.
    size_t second = 0;
    for (size_t n = 2; n < ticks.size() && !second; ++n)
        if (ticks[n].global0 == 2) second = n;
    ASSERT_GT(second, 40u);
    ASSERT_LT(second, 75u);
    for (size_t n = 12; n <= 80; ++n) EXPECT_EQ(std::abs(step(n, true)), 2) << "tick " << n;
}

// A click that reverses a box plays the demo's sample on channel 1 through
// the speaker: the headless mixer is silent until the click, then mixes the
// tone, and the channel holds the sample of the sound bank.
TEST_F(MainRoadTest, DemoClickReversalPlaysTheSample) {
    struct Tick {
        int32_t peak;
        bool channelPlays;
    };
    static std::vector<Tick> ticks;
    ticks.clear();
    plat::AudioTakeOutput();
    tickProbe = [](int32_t tick) {
        plat::AudioAdvance(17);
        int32_t peak = 0;
        for (int16_t v : plat::AudioTakeOutput()) peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
        ticks.push_back({peak, LibraryContext() && Channel_IsPlaying(LibraryContext(), 1) > 0});
        RunHeader* rh = CurrentRunHeader();
        if (tick == 20 && rh && CurrentApplication()->frameWindow)
            for (int32_t i = 0; i < rh->objectCapacity; ++i)
                // The middle of the amber box's left half, in the frame window.
                if (ObjectRecord* o = rh->objectList[i].object; o && o->header.definitionHandle == 0)
                    ClickAt(CurrentApplication()->frameWindow, {o->header.x + 40, o->header.y + 50});
    };
    // The WAV filter module finds the library beside it in the player's
    // temporary folder; the test program links the library's code, so its
    // shared form is loaded once for the filter to find.
    static void* library = dlopen(QUILLCORE_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    RunDemo({.keys = {{40, plat::vk::Escape, true}},
             .keyboard = true,
             .more = {quilltest::Member(u"wav.sft", quilltest::ReadWholeFile(std::string(QUILL_FILTER_DIR) + "/wav.sft"))}});
    ASSERT_EQ(ticks.size(), 41u);
    for (size_t n = 0; n < 20; ++n) {
        EXPECT_EQ(ticks[n].peak, 0) << "tick " << n;
        EXPECT_FALSE(ticks[n].channelPlays) << "tick " << n;
    }
    // The click is seen from tick 21: the channel plays and the mixer mixes the tone.
    int32_t loudest = 0;
    for (size_t n = 21; n < 26; ++n) {
        EXPECT_TRUE(ticks[n].channelPlays) << "tick " << n;
        loudest = std::max(loudest, ticks[n].peak);
    }
    EXPECT_GT(loudest, 1000);
    plat::ResetInputState();
}

// The demo's Enter moves the signal to the mouse (common actions 2 and 3 with
// the mouse's position) and makes it flash each second (common action 28):
// hidden at once, shown a second later, hidden again a second after that.
TEST_F(MainRoadTest, DemoEnterMovesTheSignalAndMakesItFlash) {
    struct Seen {
        int32_t x, y;
        bool hidden;
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t tick) {
        RunHeader* rh = CurrentRunHeader();
        Seen s{-1, -1, false};
        if (ObjectRecord* o = ObjectOf(5)) {
            const SpriteBlock* sprite = SpriteBlockOf(o);
            s = {o->header.x, o->header.y, sprite && (sprite->state & kSpriteStateHidden)};
        }
        seen.push_back(s);
        // The mouse at the point the signal goes to when Return comes.
        if (plat::WindowHandle frame = rh ? rh->frameWindow : nullptr; tick == 10 && frame)
            plat::InjectMouseMoveTo(frame, {100, 200});
    };
    RunDemo({.keys = {{10, plat::vk::Return, true}, {11, plat::vk::Return, false}, {200, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(seen.size(), 201u);
    // Shown at its place until Enter.
    for (size_t t = 5; t < 10; ++t) {
        EXPECT_EQ(seen[t].x, 560) << "tick " << t + 1;
        EXPECT_EQ(seen[t].y, 40) << "tick " << t + 1;
        EXPECT_FALSE(seen[t].hidden) << "tick " << t + 1;
    }
    // Moved and hidden by the tick after Enter, and stays there.
    size_t at = 10;
    while (at < 13 && seen[at].x == 560 && seen[at].y == 40) ++at;
    ASSERT_LT(at, 13u) << "the signal did not move";
    const Seen moved = seen[at];
    EXPECT_TRUE(moved.hidden);
    // At the mouse: the point given in the frame window.
    EXPECT_EQ(moved.x, 100);
    EXPECT_EQ(moved.y, 200);
    // Shown again a second (60 ticks at 60 frames a second) later, and hidden
    // again a second after that.
    size_t shown = 0, hiddenAgain = 0;
    for (size_t t = at; t < seen.size(); ++t) {
        EXPECT_EQ(seen[t].x, moved.x) << "tick " << t + 1;
        EXPECT_EQ(seen[t].y, moved.y) << "tick " << t + 1;
        if (!shown && !seen[t].hidden) shown = t;
        if (shown && !hiddenAgain && seen[t].hidden) hiddenAgain = t;
    }
    EXPECT_GE(shown, at + 57);
    EXPECT_LE(shown, at + 63);
    EXPECT_GE(hiddenAgain, shown + 57);
    EXPECT_LE(hiddenAgain, shown + 63);
}

// A click on the demo's signal makes it half transparent (semi-transparency
// 64), brings it to the boxes' layer in front of both boxes and turns the
// title bold. Enter puts the signal over the amber box (flashing: it shows a
// second later): before the click the box hides it; after the click (at its
// own place, away from the boxes) and a second Enter, the signal's pixels
// over the box are a blend of its colours and the box's. The title shows more
// of its colour once bold.
TEST_F(MainRoadTest, DemoClickOnTheSignalMakesItHalfTransparentInFrontOfTheBoxes) {
    struct Look {
        uint32_t centre = 0, box = 0;  // the signal's middle pixel, a pixel of the box beside it
        int32_t title = 0;             // pixels of the title's colour
        uint32_t ink = 0;
        uintptr_t parameter = 0;
        int32_t layer = -1;
    };
    static Look before, after;
    static int phase, clickedAt, steady;
    before = after = Look{};
    phase = 0;
    clickedAt = -1;
    steady = 0;
    tickProbe = [](int32_t tick) {
        static constexpr int32_t kTitleLeft = 200, kTitleTop = 430, kTitleRight = 520, kTitleBottom = 470;
        RunHeader* rh = CurrentRunHeader();
        FrameRecord* frame = CurrentFrame();
        plat::WindowHandle window = rh ? rh->frameWindow : nullptr;
        ObjectRecord *signal = nullptr, *amber = nullptr;
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object) {
                if (o->header.definitionHandle == 5) signal = o;
                if (o->header.definitionHandle == 0) amber = o;
            }
        if (!signal || !amber || !frame || !frame->surface || !window) return;
        const SpriteBlock* block = SpriteBlockOf(signal);
        const bool shown = block && !(block->state & kSpriteStateHidden);
        const int32_t cx = signal->header.x + 20, cy = signal->header.y + 20;
        const ObjectHeader& a = amber->header;
        // The signal's middle and a point 10 pixels left of the signal inside the box.
        const bool overBox = cx - 30 >= a.x + 2 && cx + 2 < a.x + a.width && cy >= a.y + 2 && cy < a.y + a.height - 2;
        // Shown over the box for three ticks: drawn so.
        steady = shown && overBox ? steady + 1 : 0;
        const auto look = [&] {
            Look l;
            frame->surface->GetPixel(cx, cy, &l.centre);
            frame->surface->GetPixel(cx - 30, cy, &l.box);
            l.centre &= 0xFFFFFF;
            l.box &= 0xFFFFFF;
            for (int32_t y = kTitleTop; y < kTitleBottom; ++y)
                for (int32_t x = kTitleLeft; x < kTitleRight; ++x) {
                    uint32_t c = 0;
                    frame->surface->GetPixel(x, y, &c);
                    if ((c & 0xFFFFFF) == 0x00A0E0F0) ++l.title;
                }
            l.ink = block ? block->inkEffect & 0xFFFF : 0;
            l.parameter = block ? block->inkParameter : 0;
            l.layer = signal->header.layer;
            return l;
        };
        const auto enterAt = [&](int32_t x, int32_t y) {
            plat::InjectMouseMoveTo(window, {x, y});
            plat::InjectKey(plat::vk::Return, true);
        };
        switch (phase) {
        case 0:  // over the amber box's middle
            if (tick >= 10) {
                enterAt(a.x + a.width / 2 - 20, a.y + a.height / 2 - 20);
                phase = 1;
            }
            break;
        case 1:
            plat::InjectKey(plat::vk::Return, false);
            phase = 2;
            break;
        case 2:  // shown over the box: the box hides it; then back to a free place
            if (steady >= 3) {
                before = look();
                enterAt(560, 40);
                phase = 3;
            }
            break;
        case 3:
            plat::InjectKey(plat::vk::Return, false);
            phase = 4;
            break;
        case 4:  // shown at its place: clicked
            if (shown && signal->header.x == 560 && signal->header.y == 40) {
                ClickAt(window, {cx, cy});
                clickedAt = tick;
                phase = 5;
            }
            break;
        case 5:
            if (tick >= clickedAt + 3) {
                enterAt(a.x + a.width / 2 - 20, a.y + a.height / 2 - 20);
                phase = 6;
            }
            break;
        case 6:
            plat::InjectKey(plat::vk::Return, false);
            phase = 7;
            break;
        case 7:
            if (steady >= 3) {
                after = look();
                phase = 8;
            }
            break;
        default: break;
        }
        if (tick == 400 || phase == 8) plat::InjectKey(plat::vk::Escape, true);
    };
    RunDemo({.keyboard = true});
    ASSERT_EQ(phase, 8) << "clicked at tick " << clickedAt;
    // Before: opaque, on the first layer, behind the box.
    EXPECT_EQ(before.ink, 0u);
    EXPECT_EQ(before.layer, 0);
    EXPECT_EQ(before.centre, before.box);
    // After: semi-transparency 64 on the boxes' layer, in front: neither the
    // box's colour nor the signal's own (cream or red), each channel between
    // the box's and the signal's.
    EXPECT_EQ(after.ink, 1u);
    EXPECT_EQ(after.parameter, 64u);
    EXPECT_EQ(after.layer, 1);
    EXPECT_NE(after.centre, after.box);
    const auto between = [](uint32_t c, uint32_t p, uint32_t q) {
        for (int shift : {0, 8, 16}) {
            const uint32_t v = (c >> shift) & 0xFF, lo = std::min((p >> shift) & 0xFF, (q >> shift) & 0xFF),
                           hi = std::max((p >> shift) & 0xFF, (q >> shift) & 0xFF);
            if (v + 2 < lo || v > hi + 2) return false;
        }
        return c != p && c != q;
    };
    EXPECT_TRUE(between(after.centre, after.box, 0xD0E8F0) || between(after.centre, after.box, 0x3030C0))
        << std::hex << after.centre << " over " << after.box;
    // The title turned bold: more of its colour.
    EXPECT_GT(before.title, 100);
    EXPECT_GT(after.title, before.title + before.title / 10);
}

// The demo's Delete picks one object of the frame at random (creation
// condition -17) and destroys it when it is a box (common action 24 through
// qualifier 1): held until a box goes, it destroys that one alone.
TEST_F(MainRoadTest, DemoDeleteDestroysOneRandomBox) {
    struct Tick {
        int32_t boxes, objects;
    };
    static std::vector<Tick> ticks;
    static int32_t releasedAt;
    ticks.clear();
    releasedAt = 0;
    tickProbe = [](int32_t tick) {
        RunHeader* rh = CurrentRunHeader();
        Tick t{0, rh ? rh->objectCount : 0};
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object; o && o->header.creationId && o->header.definitionHandle < 2)
                ++t.boxes;
        ticks.push_back(t);
        if (tick > 10 && !releasedAt && t.boxes < 2) {
            plat::InjectKey(plat::vk::Delete, false);
            releasedAt = tick;
        }
    };
    RunDemo({.keys = {{10, plat::vk::Delete, true}, {90, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(ticks.size(), 91u);
    ASSERT_GT(releasedAt, 10) << "no box went while Delete was held";
    EXPECT_LT(releasedAt, 80);
    for (size_t n = 5; n <= 10; ++n) EXPECT_EQ(ticks[n - 1].boxes, 2) << "tick " << n;
    // One box went, and the other objects the picks met stay.
    for (size_t n = static_cast<size_t>(releasedAt); n <= ticks.size(); ++n) {
        EXPECT_EQ(ticks[n - 1].boxes, 1) << "tick " << n;
        EXPECT_EQ(ticks[n - 1].objects, 15) << "tick " << n;
    }
}

// The demo's every-second event turns both boxes through qualifier 1 (their
// definitions carry it), and holding Left or Right (a logical OR of the two
// key conditions) sets the green box's speed to 8, a pixel a tick, in place
// of its 4; the amber box keeps its 6.
class MainRoadArrowTest : public MainRoadTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(MainRoadArrowTest, DemoTurnsBothBoxesAndLeftOrRightSlowsTheGreenBox) {
    struct Tick {
        int32_t amberX, greenX;
    };
    static std::vector<Tick> ticks;
    ticks.clear();
    tickProbe = [](int32_t) {
        Tick t{XOf(0), XOf(1)};
        ticks.push_back(t);
    };
    RunDemo({.keys = {{20, GetParam(), true},
                      {23, GetParam(), false},
                      {40, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(ticks.size(), 41u);
    // Both turned at the first events pass: one step to the right, then back.
    EXPECT_EQ(ticks[1].amberX, 96 + 6);
    EXPECT_EQ(ticks[2].amberX, 96);
    EXPECT_EQ(ticks[1].greenX, 400 + 4);
    EXPECT_EQ(ticks[2].greenX, 400);
    // The key is seen by tick 20's events (tick n shows what the ticks before it did).
    for (size_t n = 3; n < ticks.size(); ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        EXPECT_EQ(ticks[n].greenX - ticks[n - 1].greenX, n <= 20 ? -4 : -1);
        EXPECT_EQ(std::abs(ticks[n].amberX - ticks[n - 1].amberX), 6);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, MainRoadArrowTest, ::testing::Values(plat::vk::Left, plat::vk::Right),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return info.param == plat::vk::Left ? "Left" : "Right"; });

// The demo's boxes turn when they meet: condition -14 of the amber box with
// the green one (both boxes of the box module, on layer 1) reverses both
// (common action 10), once per contact. The probe records each tick's
// places; the tick whose move brings the amber box onto the green one turns
// both of them, and while they still touch neither turns again.
TEST_F(MainRoadTest, DemoBoxesTurnWhenTheyMeet) {
    struct Tick {
        int32_t amberX, greenX;
    };
    static std::vector<Tick> ticks;
    ticks.clear();
    tickProbe = [](int32_t) {
        Tick t{XOf(0), XOf(1)};
        ticks.push_back(t);
    };
    RunDemo({.keys = {{55, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(ticks.size(), 56u);
    // Tick n shows what the ticks before it did. After the first events pass
    // (both turned by the count) the amber box goes left to the frame's edge
    // (tick 18), then right, 6 pixels a tick, while the green box goes left, 4
    // a tick. The tick of contact: the first tick after that whose green move
    // goes right.
    size_t contact = 0;
    for (size_t n = 19; n + 1 < ticks.size() && !contact; ++n)
        if (ticks[n + 1].greenX - ticks[n].greenX == 4) contact = n;
    ASSERT_NE(contact, 0u);
    for (size_t n = 19; n < contact; ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        EXPECT_EQ(ticks[n + 1].amberX - ticks[n].amberX, 6);
        EXPECT_EQ(ticks[n + 1].greenX - ticks[n].greenX, -4);
    }
    // The amber box's move of that tick, 6 pixels more to the right, met the
    // green box (its sprite where the tick before drew it): both turned, the
    // green box before its own move.
    EXPECT_GT(ticks[contact].amberX + 6 + 160, ticks[contact].greenX);
    EXPECT_LE(ticks[contact - 1].amberX + 160, ticks[contact - 1].greenX);
    EXPECT_EQ(ticks[contact + 1].amberX - ticks[contact].amberX, 6);
    // Once per contact: they go apart, the amber box to the left and the
    // green one to the right, and turn no more (the next count comes later).
    for (size_t n = contact + 1; n + 1 < ticks.size(); ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        EXPECT_EQ(ticks[n + 1].amberX - ticks[n].amberX, -6);
        EXPECT_EQ(ticks[n + 1].greenX - ticks[n].greenX, 4);
    }
    EXPECT_EQ(contact, 36u);
}

// The demo's system-object events: the every-second count turns the boxes
// through a per-object loop over qualifier 1 (action 76, condition -41); G
// switches the group that holds the count off and on (7, 6, -12); a once
// event runs a fast loop of three that adds 1 to global value 1 each time.
TEST_F(MainRoadTest, DemoObjectLoopGroupSwitchAndFastLoop) {
    struct Tick {
        int32_t global0, global1;
        bool groupOff;
    };
    static std::vector<Tick> ticks;
    static std::vector<std::pair<int32_t, int32_t>> looped;   // {definition, loop index}
    ticks.clear();
    looped.clear();
    tickProbe = [](int32_t) {
        RunHeader* rh = CurrentRunHeader();
        ApplicationRecord* app = CurrentApplication();
        const uint8_t* program = rh ? static_cast<const uint8_t*>(rh->eventProgram) : nullptr;
        ticks.push_back({GetGlobalValue(app, 0)->integer, GetGlobalValue(app, 1)->integer,
                         program && (LoadLE16(program + 4) & kGroupInactive) != 0});
    };
    RunDemo({.keys = {{20, 'G', true},
                      {22, 'G', false},
                      {100, 'G', true},
                      {102, 'G', false},
                      {170, plat::vk::Escape, true}},
             .keyboard = true,
             .install = [] {
                 InstallEvents();
                 SetRoutine(kCommonRoutines, -41, [](EventItem c, ObjectRecord* trigger) {
                     const bool held = CndOnObjectLoop(c, trigger);
                     const RunHeader* rh = CurrentRunHeader();
                     if (held && trigger && rh->currentObjectLoop)
                         looped.push_back({trigger->header.definitionHandle, rh->currentObjectLoop->index});
                     return held;
                 }, CndOnObjectLoopPolled);
             }});
    ASSERT_EQ(ticks.size(), 171u);
    // The fast loop ran three times at the first events pass, and once only.
    EXPECT_EQ(ticks[1].global1, 0);
    for (size_t n = 2; n < ticks.size(); ++n) EXPECT_EQ(ticks[n].global1, 3) << "tick " << n;
    // The group is off from the tick after the first G to the one after the
    // second: the count a second after the first stays out, and the count
    // comes at once when the group is on again, then a second later.
    for (size_t n : {10u, 19u, 110u, 169u}) EXPECT_FALSE(ticks[n].groupOff) << "tick " << n;
    for (size_t n : {24u, 62u, 90u, 100u}) EXPECT_TRUE(ticks[n].groupOff) << "tick " << n;
    for (size_t n : {10u, 62u, 90u, 100u}) EXPECT_EQ(ticks[n].global0, 1) << "tick " << n;
    EXPECT_EQ(ticks[106].global0, 2);
    EXPECT_EQ(ticks[169].global0, 3);
    // Each count ran the loop over both boxes, indexes 0 and 1.
    ASSERT_EQ(looped.size(), 6u);
    for (size_t k = 0; k < looped.size(); k += 2) {
        EXPECT_EQ(looped[k].second, 0);
        EXPECT_EQ(looped[k + 1].second, 1);
        EXPECT_EQ(looped[k].first + looped[k + 1].first, 1) << "both boxes, count " << k / 2;
    }
    plat::ResetInputState();
}

// The demo's boxes raise their own condition "reached an edge" (the box
// module, when its box comes to touch the frame's left or right edge) and
// their events set their colours from global value 0 g: the amber box's blue
// byte becomes (g x 64 + 56) % 256, the green box's red byte (g x 64 + 72) %
// 256. On the frame surface each box shows its colour changed from the tick
// whose move brought it to an edge on, with g as that tick saw it, and at no
// other tick. A tick's picture is read at the next tick, at the centre of the
// place it drew the box, where the picture has been the same for two ticks.
TEST_F(MainRoadTest, DemoBoxesChangeColourAtTheEdges) {
    struct Seen {
        int32_t x[2];
        int32_t global0;
        uint32_t colour[2];   // drawn by the tick before, at the centre of its place
    };
    static constexpr int32_t kWidth[2] = {160, 120}, kCentreY[2] = {120 + 50, 200 + 70};
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        FrameRecord* frame = CurrentFrame();
        Seen s{{XOf(0), XOf(1)}, GetGlobalValue(CurrentApplication(), 0)->integer, {0xFFFFFFFF, 0xFFFFFFFF}};
        for (int b = 0; b < 2 && !seen.empty() && frame && frame->surface; ++b)
            if (seen.back().x[b] >= 0) {
                frame->surface->GetPixel(seen.back().x[b] + kWidth[b] / 2, kCentreY[b], &s.colour[b]);
                s.colour[b] &= 0xFFFFFF;
            }
        seen.push_back(s);
    };
    RunDemo({.keys = {{200, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(seen.size(), 201u);
    const auto colourOf = [](int b, int32_t g) -> uint32_t {
        const uint32_t varied = static_cast<uint32_t>(g * 64 + (b == 0 ? 56 : 72)) % 256;
        return b == 0 ? varied << 16 | 0xA8E8 : 0x60B000 | varied;
    };
    uint32_t shown[2] = {0x0038A8E8, 0x0060B048};   // the edit data's colours
    bool touching[2] = {false, false};
    int changes[2] = {0, 0};
    std::vector<std::array<uint32_t, 2>> drawn(seen.size(), {0, 0});
    for (size_t n = 0; n < seen.size(); ++n) {
        for (int b = 0; b < 2; ++b) {
            const int32_t x = seen[n].x[b];
            if (x < 0) continue;
            const bool now = x <= 0 || x + kWidth[b] >= 640;
            if (now && !touching[b]) {
                shown[b] = colourOf(b, seen[n].global0);
                ++changes[b];
            }
            touching[b] = now;
            drawn[n][b] = shown[b];
        }
    }
    // The amber box reaches the left edge more than once in the run.
    EXPECT_GE(changes[0], 2);
    int checked = 0;
    for (size_t n = 2; n + 1 < seen.size(); ++n) {
        for (int b = 0; b < 2; ++b) {
            if (seen[n].x[b] < 0 || seen[n - 1].x[b] < 0 || drawn[n][b] != drawn[n - 1][b]) continue;
            SCOPED_TRACE("tick " + std::to_string(n) + (b == 0 ? ", amber box" : ", green box"));
            EXPECT_EQ(seen[n + 1].colour[b], drawn[n][b]) << std::hex << seen[n + 1].colour[b];
            ++checked;
        }
    }
    EXPECT_GT(checked, 300);
}

// The demo's second frame: F2 in the first frame jumps to it (frame action 2
// with frame number 2), its start-of-frame event sets its background colour
// from global value 0 (0x404040 plus 32 of red per count, within 192), and
// Backspace goes back to the first frame (frame action 1), which starts again.
TEST_F(MainRoadTest, DemoF2JumpsToTheSecondFrameAndBackspaceGoesBack) {
    struct Seen {
        std::vector<int32_t> frames;     // the frame of each tick
        int32_t global0 = -1;            // at the second frame's third tick
        uint32_t background = 0, pixel = 0;
        int32_t secondAt = 0, backAt = 0;
    };
    static Seen seen;
    seen = Seen{};
    tickProbe = [](int32_t tick) {
        ApplicationRecord* app = CurrentApplication();
        const int32_t frame = app->currentFrameIndex;
        seen.frames.push_back(frame);
        if (frame == 1 && !seen.secondAt) seen.secondAt = tick;
        if (seen.secondAt && tick == seen.secondAt + 3) {
            seen.global0 = GetGlobalValue(app, 0)->integer;
            seen.background = app->currentFrame->background;
            if (FrameRecord* f = app->currentFrame; f->surface) f->surface->GetPixel(20, 20, &seen.pixel);
            plat::InjectKey(plat::vk::Back, true);
        }
        if (seen.secondAt && tick == seen.secondAt + 4) plat::InjectKey(plat::vk::Back, false);
        if (seen.secondAt && frame == 0 && !seen.backAt) seen.backAt = tick;
        if ((seen.backAt && tick == seen.backAt + 3) || tick == 400) plat::InjectKey(plat::vk::Escape, true);
    };
    RunDemo({.keys = {{10, plat::vk::F1 + 1, true}, {11, plat::vk::F1 + 1, false}},
             .keyboard = true});
    ASSERT_FALSE(seen.frames.empty());
    EXPECT_EQ(seen.frames.front(), 0);
    ASSERT_GT(seen.secondAt, 11);
    ASSERT_GT(seen.backAt, seen.secondAt);
    ASSERT_GE(seen.global0, 1);
    const uint32_t colour = 0x404040u + static_cast<uint32_t>(seen.global0 * 32 % 192);
    EXPECT_EQ(seen.background, colour);
    EXPECT_EQ(seen.pixel & 0xFFFFFF, colour);
    EXPECT_EQ(seen.frames.back(), 0);
}

// F5 saves the demo's position beside the application file, F6 loads it
// back: every object of the frame (the boxes moved by the to-and-fro module
// among them) comes back as it was saved, and neither key shows a box. The
// state is compared one tick after the save and one tick after the load,
// Left held over both (it walks the signal and slows the green box): the
// objects' places, speeds and directions, the movement module's own speeds
// (Space changes the amber box's between them) and the box module's colours.
TEST_F(MainRoadTest, DemoSavesAPositionAndLoadsItBack) {
    struct Object {
        int32_t definition, number, x, y, direction, speed, moduleSpeed;
        uint32_t colour;  // an extension object's surface at (1, 1): the box's own colour
    };
    struct Seen {
        std::vector<std::vector<Object>> ticks;  // from tick 1
        std::vector<int32_t> saves, loads;       // the ticks after each one
        int32_t lastSave = -1, lastLoad = -1;  // the run header's stamps (negative: none yet)
    };
    static Seen seen;
    seen = Seen{};
    tickProbe = [](int32_t) {
        RunHeader* rh = CurrentRunHeader();
        std::vector<Object> objects;
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i) {
            ObjectRecord* o = rh->objectList[i].object;
            if (!o) continue;
            const ObjectExtendedHeader& e = o->extended;
            auto* instance = static_cast<MovementInstance*>(e.movementInstance);
            uint32_t colour = 0;
            const ExtensionTypeRecord* ext = ExtensionTypeOf(rh, o->header.type);
            if (auto* surface = ext && ext->GetRunObjectSurface
                                    ? static_cast<cSurfaceHandle*>(ext->GetRunObjectSurface(o))
                                    : nullptr)
                surface->GetPixel(1, 1, &colour);
            objects.push_back({o->header.definitionHandle, o->header.number, o->header.x, o->header.y, e.direction,
                               e.speed, instance ? instance->GetSpeed(o) : -1, colour & 0xFFFFFF});
        }
        seen.ticks.push_back(objects);
        const auto changed = [](int32_t now, int32_t before) { return now != before && now >= 0; };
        if (changed(rh->lastSaveTick, seen.lastSave)) seen.saves.push_back(static_cast<int32_t>(seen.ticks.size()));
        if (changed(rh->lastLoadTick, seen.lastLoad)) seen.loads.push_back(static_cast<int32_t>(seen.ticks.size()));
        seen.lastSave = rh->lastSaveTick;
        seen.lastLoad = rh->lastLoadTick;
    };
    // The demo from a folder of its own, where its position is saved.
    quilltest::ScratchDir folder;
    const std::string demo = folder.File("demo.qla");
    std::filesystem::copy_file(QUILL_DEMO_APP, demo);
    const uint32_t f5 = plat::vk::F1 + 4, f6 = plat::vk::F1 + 5;
    RunDemo({.keys = {{140, plat::vk::Left, true},
                      {150, f5, true},
                      {151, f5, false},
                      {160, plat::vk::Left, false},
                      {170, plat::vk::Space, true},
                      {171, plat::vk::Space, false},
                      {185, plat::vk::Left, true},
                      {190, f6, true},
                      {191, f6, false},
                      {200, plat::vk::Left, false},
                      {220, plat::vk::Escape, true}},
             .keyboard = true,
             .file = demo});
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("demo.qls")));
    ASSERT_EQ(seen.saves.size(), 1u);
    ASSERT_EQ(seen.loads.size(), 1u);
    const size_t saved = static_cast<size_t>(seen.saves[0]) - 1, loaded = static_cast<size_t>(seen.loads[0]) - 1;
    ASSERT_GT(loaded, saved);
    const std::vector<Object>& before = seen.ticks[saved];
    const std::vector<Object>& after = seen.ticks[loaded];
    // Every object of the frame: the boxes, the signal, the texts, the
    // sub-application, the formatted text, the counters, the walker, the
    // rider and the online-platform objects.
    EXPECT_EQ(before.size(), 16u);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE("object of definition " + std::to_string(before[i].definition));
        EXPECT_EQ(after[i].definition, before[i].definition);
        EXPECT_EQ(after[i].number, before[i].number);
        EXPECT_EQ(after[i].x, before[i].x);
        EXPECT_EQ(after[i].y, before[i].y);
        EXPECT_EQ(after[i].direction, before[i].direction);
        EXPECT_EQ(after[i].speed, before[i].speed);
        EXPECT_EQ(after[i].moduleSpeed, before[i].moduleSpeed);
        EXPECT_EQ(after[i].colour, before[i].colour);
    }
    // The module's own state, unlike what a new instance starts with: Left,
    // held over the save, slowed the green box to 8 (its definition's speed
    // is 32); Space set the amber box's after it. The box module's colours:
    // a box that met an edge before the save no longer has its edit data's.
    bool coloured = false, sped = false;
    for (const Object& o : before) {
        if (o.definition == 0) {
            EXPECT_EQ(o.moduleSpeed, 48);
            coloured = coloured || o.colour != 0x38A8E8u;
        }
        if (o.definition == 1) {
            EXPECT_EQ(o.moduleSpeed, 8);
            coloured = coloured || o.colour != 0x60B048u;
        }
    }
    EXPECT_TRUE(coloured);
    for (size_t t = saved; t < loaded; ++t)
        for (const Object& o : seen.ticks[t]) {
            if (o.definition == 0 && o.moduleSpeed != 48) sped = true;
        }
    EXPECT_TRUE(sped);
}

// The application packed with the program's translation file in French: the
// program runs registered, in language 1036, its texts looked up in the
// file. The library's file beside it (the library is the test program
// itself) is registered as well when it is French, refused when it is
// German. Shutdown removes the registrations.
TEST_F(MainRoadTest, TranslationFilesOfTheProgramAndTheLibrary) {
    struct Case {
        const char* what;
        int32_t libraryLanguage;
        bool libraryTranslated;
        int references; // of the one module
    };
    const Case cases[] = {{"a French library file", 1036, true, 2}, {"a German library file", 1031, false, 1}};
    struct Seen {
        int references = -1;
        int32_t language = -1;
        bool programTranslated = false, libraryTranslated = false;
        std::u16string play;
    };
    static Seen seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        road = Road{};
        seen = Seen{};
        clock_.Set(0);
        tickProbe = [](int32_t tick) {
            if (tick != 1) return;
            const plat::ModuleHandle program = Services().instance;
            seen = {ResourceTranslator().ModuleReferences(program), ResourceTranslator().GetLanguage(),
                    Startup().programTranslated, Startup().libraryTranslated,
                    ResourceTranslator().TranslateText(program, u"Play", 100, 0)};
        };
        const std::u16string program = WriteProgramWith(
            true, quillwriters::MinimalApplication(),
            {quilltest::Member(u"quillrun.txt",
                               quillwriters::TranslationFile(R"({"lang": 1036, "general": {"Play": "Jouer"}})", true)),
             quilltest::Member(u"quillcore.txt", quillwriters::TranslationFile(quillwriters::LanguageOnly(c.libraryLanguage)))});
        EXPECT_EQ(RunWatched({"quillrun"}, program), 0);
        EXPECT_TRUE(road.ended);
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        EXPECT_EQ(seen.language, 1036);
        EXPECT_TRUE(seen.programTranslated);
        EXPECT_EQ(seen.libraryTranslated, c.libraryTranslated);
        EXPECT_EQ(seen.references, c.references);
        EXPECT_EQ(seen.play, u"Jouer");
        EXPECT_EQ(ResourceTranslator().ModuleReferences(Services().instance), 0);
        EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
        ResourceTranslator().ReleaseImpl(); // the next run starts without a language
    }
}

// The demo's signal (an active object at (560, 40), 40 x 40, definition 5) plays its
// stopped animation of four frames at animation speed 20: a frame every five
// ticks, each frame's band of red rows ten rows lower than the last, the first
// again after the fourth. The frame surface shows the band where the image says.
TEST_F(MainRoadTest, DemoSignalPlaysItsFourFrames) {
    struct Seen {
        int32_t image;  // the object's image (0: no object)
        int band;       // the red band's row of ten on the frame surface (-1: none)
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        FrameRecord* frame = CurrentFrame();
        Seen s{0, -1};
        if (ObjectRecord* o = ObjectOf(5)) s.image = o->extended.image;
        for (int band = 0; frame && frame->surface && band < 4; ++band) {
            uint32_t colour = 0;
            frame->surface->GetPixel(580, 40 + 10 * band + 5, &colour);
            if ((colour & 0xFFFFFF) == 0x3030C0) s.band = band;
        }
        seen.push_back(s);
    };
    RunDemo({.endAtPass = 61});
    ASSERT_GE(seen.size(), 60u);
    std::vector<int32_t> images;
    int changes = 0;
    for (size_t t = 10; t + 1 < seen.size(); ++t) {
        SCOPED_TRACE("tick " + std::to_string(t + 1));
        ASSERT_NE(seen[t].image, 0);
        ASSERT_NE(seen[t].band, -1);
        if (std::find(images.begin(), images.end(), seen[t].image) == images.end()) images.push_back(seen[t].image);
        if (seen[t].band == seen[t - 1].band) continue;
        ++changes;
        EXPECT_EQ(seen[t].band, (seen[t - 1].band + 1) % 4);
        // A new frame shows at most every five ticks.
        for (size_t k = 1; k < 5 && t >= 10 + k; ++k) EXPECT_EQ(seen[t - k].band, seen[t - 1].band);
    }
    EXPECT_EQ(images.size(), 4u);
    EXPECT_GE(changes, 8);
}

// The demo's signal moves by eight directions for player 1 (maximum speed
// 40, 5 pixels a tick, reached and left at once): the arrow keys, as the
// window layer gets them, move it, and its walking animation turns with it:
// two frames a direction, each with a band of the direction's colour (right
// blue, up green, left purple, down orange) ten rows high at row 0 or 20.
// Stopped, it shows its stopped frames again (their band red). The frame
// surface shows each tick's place and image.
TEST_F(MainRoadTest, DemoSignalWalksWithTheArrowKeys) {
    struct Seen {
        int32_t x, y, image;
        uint32_t band;  // the colour at the object's column 20, row 5 or 25, that is not the body's
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        FrameRecord* frame = CurrentFrame();
        Seen s{-1, -1, 0, 0};
        if (ObjectRecord* o = ObjectOf(5)) s = {o->header.x, o->header.y, o->extended.image, 0};
        // The frame surface shows the last tick's drawing: the band the
        // object showed there, at its place then.
        if (!seen.empty() && seen.back().image && frame && frame->surface) {
            Seen& last = seen.back();
            for (int32_t row : {5, 15, 25, 35}) {
                uint32_t colour = 0;
                frame->surface->GetPixel(last.x + 20, last.y + row, &colour);
                if ((colour & 0xFFFFFF) != 0xD0E8F0) last.band = colour & 0xFFFFFF;
            }
        }
        seen.push_back(s);
        // Left from tick 10 to 20, up from 30 to 34, down from 40 to 44.
    };
    RunDemo({.keys = {{10, plat::vk::Left, true},
                      {20, plat::vk::Left, false},
                      {30, plat::vk::Up, true},
                      {34, plat::vk::Up, false},
                      {40, plat::vk::Down, true},
                      {44, plat::vk::Down, false}},
             .endAtPass = 51,
             .keyboard = true});
    ASSERT_GE(seen.size(), 50u);
    // The probe sees each tick after its objects moved: a key pressed at the
    // probe of tick n moves the object from tick n + 1 on.
    struct Leg {
        int32_t from, to;      // probes of the ticks that moved
        int32_t dx, dy;        // each tick
        uint32_t band;         // 0x00BBGGRR
    };
    constexpr Leg kLegs[] = {{11, 20, -5, 0, 0x00A030A0}, {31, 34, 0, -5, 0x0040A030}, {41, 44, 0, 5, 0x002070E0}};
    Seen at = seen[9];
    ASSERT_EQ(at.x, 560);
    ASSERT_EQ(at.y, 40);
    int32_t leg = 0;
    std::set<int32_t> stoppedImages;
    for (size_t t = 10; t + 1 < seen.size(); ++t) {
        const int32_t tick = static_cast<int32_t>(t + 1);
        SCOPED_TRACE("tick " + std::to_string(tick));
        while (leg < 3 && tick > kLegs[leg].to) ++leg;
        const bool moving = leg < 3 && tick >= kLegs[leg].from;
        const Seen& now = seen[t];
        const Seen& before = seen[t - 1];
        if (moving) {
            EXPECT_EQ(now.x - before.x, kLegs[leg].dx);
            EXPECT_EQ(now.y - before.y, kLegs[leg].dy);
            EXPECT_EQ(now.band, kLegs[leg].band);
        } else {
            EXPECT_EQ(now.x, before.x);
            EXPECT_EQ(now.y, before.y);
            EXPECT_EQ(now.band, 0x003030C0u);
            stoppedImages.insert(now.image);
        }
    }
    EXPECT_EQ(seen.back().x, 560 - 50);
    EXPECT_EQ(seen.back().y, 40 - 20 + 20);
    EXPECT_LE(stoppedImages.size(), 4u);
}

// The demo's formatted text (examples/demo.json and demo.rtf): its document is
// taller than its 190 x 76 box at (440, 344), so a vertical bar of the
// system's width stands at the box's right (and no horizontal one); a click
// on the bar's down arrow scrolls the text 12 pixels, and the thumb follows.
TEST_F(MainRoadTest, DemoFormattedTextScrollsByItsBar) {
    struct Seen {
        bool found = false, vertical = false, horizontal = true;
        plat::Rect bar{};
        int32_t range = 0, before = -1, after = -1, thumb = -1;
    };
    static Seen seen;
    seen = Seen{};
    tickProbe = [](int32_t tick) {
        RunHeader* rh = CurrentRunHeader();
        ObjectRecord* text = nullptr;
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object; o && o->header.type == kFormattedTextType) text = o;
        FormattedTextBlock* b = FormattedTextOf(text);
        if (!b || !b->document) return;
        seen.found = true;
        plat::WindowHandle bar = b->windows[1];
        if (tick == 10) {
            seen.vertical = bar != nullptr;
            seen.horizontal = b->windows[0] != nullptr;
            if (!bar) return;
            plat::GetWindowRect(bar, &seen.bar);
            plat::Point origin{0, 0};
            plat::ClientToScreen(rh->frameWindow, &origin);
            seen.bar = {seen.bar.left - origin.x, seen.bar.top - origin.y, seen.bar.right - origin.x,
                        seen.bar.bottom - origin.y};
            plat::GetScrollRange(bar, nullptr, &seen.range);
            seen.before = b->document->scrollY;
            plat::Rect client;
            plat::GetClientRect(bar, &client);
            const intptr_t at = (client.right / 2) | (client.bottom - 3) << 16;
            plat::PostMessage(bar, plat::msg::LButtonDown, 1, at);
            plat::PostMessage(bar, plat::msg::LButtonUp, 0, at);
        }
        if (tick == 14 && bar) {
            seen.after = b->document->scrollY;
            seen.thumb = plat::GetScrollPos(bar);
        }
    };
    RunDemo({.endAtPass = 16});
    ASSERT_TRUE(seen.found);
    ASSERT_TRUE(seen.vertical);
    EXPECT_FALSE(seen.horizontal);
    const int32_t width = plat::GetSystemMetric(plat::Metric::VScrollWidth);
    EXPECT_EQ(seen.bar, (plat::Rect{440 + 190 - width, 344, 440 + 190, 344 + 76}));
    EXPECT_GT(seen.range, 12);
    EXPECT_EQ(seen.before, 0);
    EXPECT_EQ(seen.after, 12);
    EXPECT_EQ(seen.thumb, 12);
}

// The demo's walker follows a looping square path: four nodes of 80 pixels
// at speed 40 (5 pixels a tick), so it turns a corner every 16 ticks and is
// back where it started after 64.
TEST_F(MainRoadTest, DemoWalkerLoopsItsSquarePath) {
    struct Seen {
        int32_t x, y;
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        Seen s{-1, -1};
        if (ObjectRecord* o = ObjectOf(13)) s = {o->header.x, o->header.y};
        seen.push_back(s);
    };
    RunDemo({.endAtPass = 100,
             .keyboard = true});
    ASSERT_GE(seen.size(), 90u);
    // The first tick that moved it, then 5 pixels a tick along each side.
    size_t first = 0;
    while (first < seen.size() && seen[first].x == 200 && seen[first].y == 300) ++first;
    ASSERT_LT(first + 65, seen.size());
    ASSERT_EQ(seen[first].x, 205);
    ASSERT_EQ(seen[first].y, 300);
    struct Corner {
        size_t ticks;
        int32_t x, y;
    } corners[] = {{16, 280, 300}, {32, 280, 380}, {48, 200, 380}, {64, 200, 300}, {65, 205, 300}};
    for (const Corner& c : corners) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(seen[first + c.ticks - 1].x, c.x);
        EXPECT_EQ(seen[first + c.ticks - 1].y, c.y);
    }
    // Halfway along the second side.
    EXPECT_EQ(seen[first + 23].x, 280);
    EXPECT_EQ(seen[first + 23].y, 340);
}

// The moving sprites are erased where they were: the column that the walker
// leaves at each step to the right along its path's top side (y 300) shows
// the frame's background again on the frame surface, the colour of the row
// just left of its path, while the walker shows cream (0x00BBGGRR on the
// frame surface) at its new place.
TEST_F(MainRoadTest, DemoWalkerLeavesNoTrail) {
    struct Seen {
        int32_t x = -1, y = -1;
        uint32_t left = 0;     // at the column 2 of the place before the last drawn, row 35
        uint32_t outside = 0;  // at (190, 335), left of the path
        uint32_t inside = 0;   // at the column 20, row 35 of the last drawn place
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        FrameRecord* frame = CurrentFrame();
        Seen s;
        if (ObjectRecord* o = ObjectOf(13)) s.x = o->header.x, s.y = o->header.y;
        // The frame surface shows the last tick's drawing: the walker at its
        // place then, and no more at the place before.
        if (frame && frame->surface && seen.size() >= 2) {
            const Seen& last = seen.back();
            const Seen& before = seen[seen.size() - 2];
            frame->surface->GetPixel(before.x + 2, before.y + 35, &s.left);
            frame->surface->GetPixel(190, 335, &s.outside);
            frame->surface->GetPixel(last.x + 20, last.y + 35, &s.inside);
        }
        seen.push_back(s);
    };
    RunDemo({.endAtPass = 20,
             .keyboard = true});
    ASSERT_GE(seen.size(), 16u);
    // Probes 3 to 15: the walker was drawn at the two places before, 5
    // pixels apart on the top side.
    int32_t drawn = 0;
    for (size_t t = 3; t < 16; ++t) {
        SCOPED_TRACE("probe " + std::to_string(t));
        ASSERT_EQ(seen[t - 1].y, 300);
        ASSERT_EQ(seen[t - 1].x - seen[t - 2].x, 5);
        if ((seen[t].inside & 0xFFFFFF) != 0xD0E8F0u) continue;  // not drawn yet (the frame fades in)
        ++drawn;
        EXPECT_NE(seen[t].left & 0xFFFFFF, 0xD0E8F0u);
        EXPECT_EQ(seen[t].left, seen[t].outside);
    }
    EXPECT_GE(drawn, 10);
}

// The demo's rider stands each tick midway between the boxes, above the green
// one: an "every 0" group sets its x to (X(amber) + X(green)) / 2 and its y to
// Y(green) - Height(green) / 2 (common actions 2 and 3 on object
// expressions). The probe sees each tick after its objects moved and before
// its events, so the rider stands where the boxes stood a tick before.
TEST_F(MainRoadTest, DemoRiderStandsBetweenTheBoxes) {
    struct Seen {
        int32_t riderX, riderY, amberX, greenX, greenY, greenHeight;
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        RunHeader* rh = CurrentRunHeader();
        Seen s{-1, -1, -1, -1, -1, -1};
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i) {
            ObjectRecord* o = rh->objectList[i].object;
            if (!o) continue;
            const ObjectHeader& h = o->header;
            if (h.definitionHandle == 14) s.riderX = h.x, s.riderY = h.y;
            if (h.definitionHandle == 0) s.amberX = h.x;
            if (h.definitionHandle == 1) s.greenX = h.x, s.greenY = h.y, s.greenHeight = h.height;
        }
        seen.push_back(s);
    };
    RunDemo({.keys = {{60, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(seen.size(), 61u);
    // The objects come with the end of the fade-in, the rider at its item's
    // place; the events place it from the tick after.
    size_t first = 0;
    while (first < seen.size() && seen[first].greenX == -1) ++first;
    ASSERT_LT(first + 40, seen.size());
    EXPECT_EQ(seen[first].riderX, 248);
    EXPECT_EQ(seen[first].riderY, 130);
    int moved = 0;
    for (size_t n = first + 1; n < seen.size(); ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        const Seen& before = seen[n - 1];
        ASSERT_GT(before.greenHeight, 0);
        EXPECT_EQ(seen[n].riderX, (before.amberX + before.greenX) / 2);
        EXPECT_EQ(seen[n].riderY, before.greenY - before.greenHeight / 2);
        if (seen[n].riderX != seen[n - 1].riderX) ++moved;
    }
    // It rides along with the boxes.
    EXPECT_GE(moved, 30);
}

// An event of every tick sets the Seconds counter from global value 0 (its
// own action 80). The Rate text shows the ticks of the last second: the
// events count each tick in global value 3 and, once a second of frame timer
// has passed since the last reading (global value 4), set the text (its own
// action 88) to the count x 1000 / the milliseconds passed, rounded, with
// " fps". A 200 ms stall shows in the one reading over it, as the rate of that
// second, and the next reads 60 again. The probe sees each tick before its
// events: what the ticks before it did.
TEST_F(MainRoadTest, DemoCounterShowsTheSecondsAndTextTheTicksOfTheLastSecond) {
    struct Seen {
        int32_t global0, seconds;
        std::u16string rate;
        bool objects;
        int32_t global4;  // the frame timer at the last reading
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        RunHeader* rh = CurrentRunHeader();
        Seen s{GetGlobalValue(CurrentApplication(), 0)->integer, -1, u"(none)", false,
               GetGlobalValue(CurrentApplication(), 4)->integer};
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i) {
            ObjectRecord* o = rh->objectList[i].object;
            if (!o) continue;
            if (o->header.definitionHandle == 15) {
                const CounterBlock* b = CounterBlockOf(o);
                s.seconds = b && b->value.type == kValueInteger ? ~b->value.integer : -2;
                s.objects = true;
            }
            if (o->header.definitionHandle == 16) {
                const TextBlock* b = TextBlockOf(o);
                s.rate = b && b->ownText ? std::u16string(b->ownText) : u"(none)";
            }
        }
        seen.push_back(s);
    };
    // The clock jumps 200 ms during tick 150, in the third second.
    road.stallAtTick = 150;
    RunDemo({.keys = {{280, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(seen.size(), 281u);
    // Both are made at the frame's start, before its fade-in: 0 and the
    // paragraph's empty text until the first reading.
    ASSERT_TRUE(seen[0].objects);
    EXPECT_EQ(seen[0].seconds, 0);
    EXPECT_EQ(seen[0].rate, u"");
    bool counted = false;
    for (size_t n = 0; n < seen.size(); ++n) {
        SCOPED_TRACE("tick " + std::to_string(n));
        EXPECT_EQ(seen[n].seconds, seen[n].global0);
        counted = counted || seen[n].seconds == 2;
    }
    EXPECT_TRUE(counted);  // the counter followed global value 0 to 2
    // The events' first pass notes the frame timer in global value 4; each
    // reading notes it again, with the text set.
    size_t first = 1;
    while (first < seen.size() && seen[first].global4 == seen[0].global4) ++first;
    ASSERT_LT(first, 20u);
    EXPECT_EQ(seen[first].rate, u"");
    struct Reading {
        size_t tick;
        int32_t clock;
        int rate;
    };
    std::vector<Reading> readings;
    for (size_t n = first + 1; n < seen.size(); ++n) {
        if (seen[n].global4 == seen[n - 1].global4) continue;
        SCOPED_TRACE("tick " + std::to_string(n));
        const std::u16string& text = seen[n].rate;
        ASSERT_GT(text.size(), 4u);
        ASSERT_EQ(text.substr(text.size() - 4), u" fps");
        readings.push_back({n, seen[n].global4, std::stoi(std::string(text.begin(), text.end() - 4))});
    }
    // Four seconds and more of ticks: four readings, the first a second after
    // the events began, the next each a second after the last (within a
    // tick). They read 60 but the one over the stall, which reads that
    // second's ticks: 800 ms of them.
    ASSERT_EQ(readings.size(), 4u);
    int32_t last = seen[first].global4;
    int overStall = 0;
    for (const Reading& r : readings) {
        SCOPED_TRACE("reading at tick " + std::to_string(r.tick));
        EXPECT_GE(r.clock - last, 1000);
        EXPECT_LT(r.clock - last, 1000 + 17);
        last = r.clock;
        if (r.tick > 150 && r.tick - 150 <= 60 - 12) {
            ++overStall;
            EXPECT_GE(r.rate, 46);
            EXPECT_LE(r.rate, 50);
        } else {
            EXPECT_EQ(r.rate, 60);
        }
    }
    EXPECT_EQ(overStall, 1);
}

// The rate text reads 59 or 60 after the run stood still: after a position
// loaded (F6) that was saved (F5) 40 ticks before, and after the About box
// (which pauses the run) closed a millisecond before a period ended. The
// ticks the events count and the frame timer's second agree, so no reading
// counts a tick more than its second held.
TEST_F(MainRoadTest, DemoRateReadsSixtyAfterALoadAndABox) {
    struct Reading {
        int32_t tick;
        std::u16string rate;
    };
    static std::vector<Reading> readings; // at each change of global value 4 (a reading, or the load)
    static int32_t lastMark;
    static bool loaded;
    readings.clear();
    lastMark = -1;
    loaded = false;
    tickProbe = [](int32_t tick) {
        if (tick == 230) {
            // Half a second of the box, closed a millisecond before a period ends.
            plat::ScriptDialog(kDialogAbout, {plat::dialogscript::Inspect([](plat::WindowHandle) {
                                                  clock()->Advance(500);
                                                  const int32_t frames = GetElapsedFrames();
                                                  while (GetElapsedFrames() == frames) clock()->Advance(1);
                                                  clock()->Set(clock()->NowMs() - 1);
                                              }),
                                              plat::dialogscript::Key(plat::vk::Escape)});
            plat::PostMessage(MainWindow(), plat::msg::Command, kCommandAbout, 0);
        }
        RunHeader* rh = CurrentRunHeader();
        loaded = loaded || rh->lastLoadTick >= 0;
        const int32_t mark = GetGlobalValue(CurrentApplication(), 4)->integer;
        if (mark == lastMark) return;
        lastMark = mark;
        const TextBlock* b = ObjectOf(16) ? TextBlockOf(ObjectOf(16)) : nullptr;
        readings.push_back({tick, b && b->ownText ? std::u16string(b->ownText) : u"(none)"});
    };
    // The demo from a folder of its own, where its position is saved.
    quilltest::ScratchDir folder;
    const std::string demo = folder.File("demo.qla");
    std::filesystem::copy_file(QUILL_DEMO_APP, demo);
    const uint32_t f5 = plat::vk::F1 + 4, f6 = plat::vk::F1 + 5;
    RunDemo({.keys = {{100, f5, true}, {101, f5, false}, {140, f6, true}, {141, f6, false}, {350, plat::vk::Escape, true}},
             .keyboard = true,
             .file = demo});
    EXPECT_TRUE(loaded);
    const std::vector<plat::DialogRecord> boxes = plat::RecordedDialogs();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const plat::DialogRecord& r) { return r.templateId == kDialogAbout; }));
    // The frame starts with no text, and the events' first pass starts the
    // count; then a reading comes about every second, the ones after the
    // load and over the box among them (the load brings back the reading
    // before the save: no reading of its own).
    ASSERT_GE(readings.size(), 6u);
    EXPECT_EQ(readings[0].rate, u"");
    EXPECT_EQ(readings[1].rate, u"");
    bool afterTheLoad = false, overTheBox = false;
    for (size_t i = 2; i < readings.size(); ++i) {
        SCOPED_TRACE("reading at tick " + std::to_string(readings[i].tick));
        EXPECT_TRUE(readings[i].rate == u"60 fps" || readings[i].rate == u"59 fps")
            << plat::Utf16ToUtf8(readings[i].rate);
        afterTheLoad = afterTheLoad || (readings[i].tick > 142 && readings[i].tick < 230);
        overTheBox = overTheBox || readings[i].tick > 230;
    }
    EXPECT_TRUE(afterTheLoad);
    EXPECT_TRUE(overTheBox);
    plat::ResetDialogs(); // the box's record goes with the run
}

// The rate text never reads more than the 60 ticks a second the demo holds,
// on a busy machine where each wait ends late by up to a period now and then
// more (a tick lost): from the first seconds of the run, over a box that
// stands still for an odd time (the save-error box, which the run goes on
// under, and the About box, which pauses it), after a position loaded, and
// with the catch-up of late ticks. Each reading counts the ticks since the
// last and divides by the frame timer's time since then: the ticks and the
// time they are counted over must agree wherever in its period a tick runs.
TEST_F(MainRoadTest, DemoRateNeverReadsMoreThanSixtyOnABusyMachine) {
    struct Case {
        const char* what;
        uint32_t seed;
        int32_t saveAt, loadAt;  // F5 and F6 at these ticks (0: none)
        bool saveFails;          // the position file's name is a folder: the save's box shows
        int32_t aboutAt;         // the About box at this tick (0: none)
        uint32_t boxMs;          // how long either box stays
        const char* option;
    };
    const Case cases[] = {
        {"the first seconds", 1, 0, 0, false, 0, 0, nullptr},
        {"the first seconds, again", 2, 0, 0, false, 0, 0, nullptr},
        {"the save-error box", 3, 100, 0, true, 0, 1237, nullptr},
        {"a short save-error box", 4, 130, 0, true, 0, 89, nullptr},
        {"the About box", 5, 0, 0, false, 150, 733, nullptr},
        {"a position loaded", 6, 100, 160, false, 0, 0, nullptr},
        {"a position loaded, again", 7, 90, 200, false, 0, 0, nullptr},
        {"with catch-up", 8, 100, 160, false, 230, 511, "-MIS1"},
    };
    struct Seen {
        int32_t tick;
        std::u16string rate;
    };
    static std::vector<Seen> readings; // at each change of global value 4
    static int32_t lastMark;
    static const Case* now;
    static bool boxShown;
    static std::mt19937 random;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        road = Road{};  // the keys' ticks count from each run's start
        readings.clear();
        lastMark = -1;
        now = &c;
        boxShown = false;
        random.seed(c.seed);
        // Each tick's wait ends late by up to 15 ms (inside its period), one
        // in a hundred and fifty by one to three periods (ticks lost, or made
        // up with catch-up).
        lateWakeUp = [] {
            if (random() % 150 == 0) return 17 + static_cast<uint32_t>(random() % 34);
            return static_cast<uint32_t>(random() % 16);
        };
        tickProbe = [](int32_t tick) {
            auto boxStands = [] {
                return plat::dialogscript::Inspect([](plat::WindowHandle) { clock()->Advance(now->boxMs); });
            };
            if (tick == now->saveAt && now->saveFails)
                plat::ScriptDialog(plat::MessageBoxDialogId, {boxStands(), plat::dialogscript::Key(plat::vk::Return)});
            if (tick == now->aboutAt) {
                plat::ScriptDialog(kDialogAbout, {boxStands(), plat::dialogscript::Key(plat::vk::Escape)});
                plat::PostMessage(MainWindow(), plat::msg::Command, kCommandAbout, 0);
            }
            // The save's box is the one awaited: the run holds no other.
            if (!plat::MessageBoxLog().empty()) {
                boxShown = true;
                plat::ClearMessageBoxLog();
            }
            const int32_t mark = GetGlobalValue(CurrentApplication(), 4)->integer;
            if (mark == lastMark) return;
            lastMark = mark;
            const TextBlock* b = ObjectOf(16) ? TextBlockOf(ObjectOf(16)) : nullptr;
            readings.push_back({tick, b && b->ownText ? std::u16string(b->ownText) : u"(none)"});
        };
        quilltest::ScratchDir folder;
        const std::string demo = folder.File("demo.qla");
        std::filesystem::copy_file(QUILL_DEMO_APP, demo);
        if (c.saveFails) std::filesystem::create_directory(folder.File("demo.qls"));
        const uint32_t f5 = plat::vk::F1 + 4, f6 = plat::vk::F1 + 5;
        std::vector<KeyAt> keys;
        if (c.saveAt) keys.insert(keys.end(), {{c.saveAt, f5, true}, {c.saveAt + 1, f5, false}});
        if (c.loadAt) keys.insert(keys.end(), {{c.loadAt, f6, true}, {c.loadAt + 1, f6, false}});
        keys.push_back({400, plat::vk::Escape, true});
        RunDemo({.keys = keys, .keyboard = true, .file = demo, .option = c.option});
        EXPECT_EQ(boxShown, c.saveFails);
        plat::ResetDialogs();
        // The first two marks are the frame's start (no text yet) and the
        // events' first pass; the readings follow, about one a second.
        ASSERT_GE(readings.size(), 7u);
        for (size_t i = 2; i < readings.size(); ++i) {
            SCOPED_TRACE("reading at tick " + std::to_string(readings[i].tick));
            const std::u16string& text = readings[i].rate;
            ASSERT_GT(text.size(), 4u);
            ASSERT_EQ(text.substr(text.size() - 4), u" fps");
            const int rate = std::stoi(std::string(text.begin(), text.end() - 4));
            EXPECT_LE(rate, 60);
            EXPECT_GT(rate, 0);
        }
    }
}

// The Seconds counter at the frame's foot, left of the title, holds six
// digits whole: with global value 0 at 888888 its text shows six glyphs,
// none cut by the frame's left edge, all clear of the stone above it.
TEST_F(MainRoadTest, DemoSecondsCounterHoldsSixDigits) {
    static std::string columns; // the columns 0 to 199 of the frame's foot that show the counter's text
    static bool onStone = false;
    columns.clear();
    onStone = false;
    tickProbe = [](int32_t tick) {
        if (tick == 10) GetGlobalValue(CurrentApplication(), 0)->integer = 888888;
        FrameRecord* frame = CurrentFrame();
        if (tick != 30 || !frame || !frame->surface) return;
        auto isText = [&](int32_t x, int32_t y) {
            uint32_t colour = 0;
            frame->surface->GetPixel(x, y, &colour);
            // The text's colour #F0E0A0 (0x00BBGGRR), where a glyph covers the pixel whole.
            return std::abs(int32_t(colour & 0xFF) - 0xF0) < 24 && std::abs(int32_t(colour >> 8 & 0xFF) - 0xE0) < 24 &&
                   std::abs(int32_t(colour >> 16 & 0xFF) - 0xA0) < 24;
        };
        for (int32_t x = 0; x < 200; ++x) {
            bool text = false;
            for (int32_t y = 380; y < 480; ++y) {
                text = text || isText(x, y);
                if (isText(x, y) && x >= 60 && x < 156 && y < 428) onStone = true;
            }
            columns += text ? '#' : '.';
        }
        plat::InjectKey(plat::vk::Escape, true);
    };
    RunDemo({.keyboard = true});
    ASSERT_EQ(columns.size(), 200u);
    EXPECT_EQ(columns[0], '.') << columns;
    int glyphs = 0;
    for (size_t x = 0; x < columns.size(); ++x)
        if (columns[x] == '#' && (x == 0 || columns[x - 1] == '.')) ++glyphs;
    EXPECT_EQ(glyphs, 6) << columns;
    EXPECT_FALSE(onStone);
}

TEST_F(MainRoadTest, DamagedDataWithoutBoxes) {
    const std::u16string program = WriteProgramWith(true, Bytes(64, 0xA5));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunWatched({"quillrun", "-R0"}, program), 1);
    // No box: the error stream alone tells it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quillrun: This is not an application file!\n");
    EXPECT_FALSE(road.ended);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// The demo packed with the program's French translation file: the program's
// own import table is registered as the program registers it, so that its
// boxes and strings come out in French. The About box and the player
// controls open from the menu's commands; the keyboard setup shows the names
// of its keys.
TEST_F(MainRoadTest, DemoInFrench) {
    ASSERT_TRUE(plat::RegisterImportTable(PlayerModule(), &PlayerImports()));
    struct Seen {
        std::u16string errorText;
        std::u16string noSoundDevice;
        plat::AudioNoDeviceNotice notice = nullptr;
        uint16_t keys[8] = {0x26, 0x28, 0x25, 0x27, 0x10, 0x11, 0x20, 0x0D};
        std::vector<std::string> cutNames = {"not looked at"};
    };
    static Seen seen;
    seen = Seen{};
    tickProbe = [](int32_t tick) {
        if (tick != 1) return;
        plat::ScriptDialog(kDialogAbout, {plat::dialogscript::Key(plat::vk::Escape)});
        plat::SendMessage(MainWindow(), plat::msg::Command, kCommandAbout, 0);
        plat::ScriptDialog(kDialogPlayerControls, {plat::dialogscript::Key(plat::vk::Escape)});
        plat::SendMessage(MainWindow(), plat::msg::Command, kCommandPlayerControls, 0);
        plat::ScriptDialog(kDialogKeyboardSetup,
                           {plat::dialogscript::Inspect([](plat::WindowHandle box) { seen.cutNames = quilltest::CutKeyNames(box); }),
                            plat::dialogscript::Key(plat::vk::Escape)});
        ShowKeyboardSetupDialog(MainWindow(), seen.keys);
        char16_t text[kErrorStringCapacity];
        PlayerImports().LoadStringW(PlayerModule(), 9, text, kErrorStringCapacity);
        seen.errorText = text;
        // A missing sound device is told in the player's words.
        seen.noSoundDevice = NoSoundDeviceLine();
        seen.notice = plat::AudioSetNoDeviceNotice(nullptr);
        plat::AudioSetNoDeviceNotice(seen.notice);
    };
    RunDemo({.endAtPass = 3,
             .more = {quilltest::Member(u"quillrun.txt",
                                        quilltest::ReadWholeFile(std::string(QUILL_EXAMPLES_DIR) + "/quillrun.fr.txt"))}});
    ResourceTranslator().ReleaseImpl();
    plat::UnregisterImportTable(PlayerModule(), &PlayerImports());

    auto box = [](uint32_t id) {
        for (const plat::DialogRecord& r : plat::RecordedDialogs())
            if (r.templateId == id) return r;
        return plat::DialogRecord{};
    };
    auto item = [](const plat::DialogRecord& r, int id) {
        for (const plat::DialogItemRecord& i : r.items)
            if (i.id == id) return i.text;
        return std::u16string(u"(none)");
    };
    const plat::DialogRecord about = box(kDialogAbout);
    EXPECT_EQ(about.title, u"\u00c0 propos");
    EXPECT_EQ(item(about, 1), u"OK");
    const plat::DialogRecord controls = box(kDialogPlayerControls);
    EXPECT_EQ(controls.title, u"Commandes des joueurs");
    EXPECT_EQ(item(controls, 2), u"Annuler");
    const plat::DialogRecord setup = box(kDialogKeyboardSetup);
    EXPECT_EQ(setup.title, u"Configuration du clavier");
    const char16_t* const names[8] = {u"Fl\u00e8che haut", u"Fl\u00e8che bas", u"Fl\u00e8che gauche",
                                      u"Fl\u00e8che droite", u"Maj", u"Ctrl", u"Barre d'espace", u"Entr\u00e9e"};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(item(setup, kItemKeyNameFirst + k), names[k]) << k;
    EXPECT_EQ(item(setup, kItemKeyButtonFirst), u"Haut");
    EXPECT_EQ(seen.cutNames, std::vector<std::string>{}); // "Fl\u00e8che gauche", "Barre d'espace" whole
    EXPECT_EQ(seen.errorText, u"Erreur de fichier !");
    EXPECT_EQ(seen.noSoundDevice, u"Aucun p\u00e9riph\u00e9rique audio : lecture sans le son.");
    EXPECT_EQ(seen.notice, &TellNoSoundDevice);
}

// The demo's Options menu "Boxes paused" (2001): chosen while unchecked, an
// event posts command 2002 (system action 18), whose event checks the item
// and stops the boxes; chosen while checked, an event unchecks it and starts
// them (conditions -14 and -17, actions 10 and 11).
TEST_F(MainRoadTest, DemoMenuPausesAndResumesTheBoxes) {
    struct Seen {
        int32_t amberX, greenX;
        bool checked;
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t tick) {
        ApplicationRecord* app = CurrentApplication();
        Seen s{XOf(0), XOf(1), false};
        s.checked = app && app->menu && (plat::GetMenuState(app->menu, 2001, plat::mf::ByCommand) & plat::mf::Checked);
        seen.push_back(s);
        // The command as the menu loop posts it.
        if (tick == 20 || tick == 60) plat::PostMessage(MainWindow(), plat::msg::Command, 2001, 0);
    };
    RunDemo({.keys = {{100, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(seen.size(), 101u);
    // Moving and unchecked until the first choice.
    for (size_t t = 10; t < 20; ++t) {
        EXPECT_FALSE(seen[t].checked) << "tick " << t + 1;
        EXPECT_NE(seen[t].amberX, seen[t - 1].amberX) << "tick " << t + 1;
    }
    // Checked and still from a tick or two after it until the second choice.
    for (size_t t = 24; t < 60; ++t) {
        EXPECT_TRUE(seen[t].checked) << "tick " << t + 1;
        EXPECT_EQ(seen[t].amberX, seen[t - 1].amberX) << "tick " << t + 1;
        EXPECT_EQ(seen[t].greenX, seen[t - 1].greenX) << "tick " << t + 1;
    }
    // Unchecked and moving again after it.
    for (size_t t = 64; t < 100; ++t) {
        EXPECT_FALSE(seen[t].checked) << "tick " << t + 1;
        EXPECT_NE(seen[t].amberX, seen[t - 1].amberX) << "tick " << t + 1;
    }
}

// The demo's F9 schedules a repeated timed event "turn" (timer action 2:
// after 300 ms, three times, 300 ms apart) whose event (timer condition -6)
// reverses the amber box: the event's index steps each 300 ms of frame clock
// (18 ticks at 60 a second), the amber box turning at each step.
TEST_F(MainRoadTest, DemoF9TurnsTheAmberBoxThreeTimes) {
    struct Seen {
        int32_t amberX;
        int32_t index;   // the pending timed event's runs so far; -1 none
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        RunHeader* rh = CurrentRunHeader();
        Seen s{-1, -1};
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object; o && o->header.definitionHandle == 0) s.amberX = o->header.x;
        if (rh && rh->timedEvents) s.index = rh->timedEvents->index;
        seen.push_back(s);
        // F9 after the second every-second turn (tick 62), so that the
        // three turns (about ticks 82, 100 and 118) come before the third.
    };
    RunDemo({.keys = {{64, plat::vk::F1 + 8, true},
                      {65, plat::vk::F1 + 8, false},
                      {130, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(seen.size(), 131u);
    // Scheduled by the tick that saw F9; each run one step of the index, the
    // event freed after its third.
    std::vector<size_t> steps;
    size_t scheduled = 0;
    for (size_t t = 1; t < seen.size(); ++t) {
        if (!scheduled && seen[t].index == 0) scheduled = t;
        if (seen[t - 1].index >= 0 && seen[t].index != seen[t - 1].index) steps.push_back(t);
    }
    ASSERT_GE(scheduled, 64u);
    ASSERT_LE(scheduled, 67u);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(seen[steps[2]].index, -1);
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        const size_t expected = scheduled + 18 * (k + 1);
        EXPECT_GE(steps[k], expected - 1);
        EXPECT_LE(steps[k], expected + 1);
        // The amber box turned in that tick: its step changed sign.
        const size_t t = steps[k];
        const int32_t before = seen[t - 1].amberX - seen[t - 2].amberX;
        const int32_t after = seen[t + 1].amberX - seen[t].amberX;
        EXPECT_LT(static_cast<int64_t>(before) * after, 0) << "tick " << t;
    }
}

// Player 1's first fire key (Shift in the demo's controls) adds 10 to the
// player's score once per press: the score object (definition 11) shows the
// new score in the tick that changed it; holding the key adds nothing more.
TEST_F(MainRoadTest, DemoFireKeyAddsTenToTheScore) {
    struct Seen {
        int32_t score, shown;
    };
    static std::vector<Seen> seen;
    seen.clear();
    tickProbe = [](int32_t) {
        RunHeader* rh = CurrentRunHeader();
        ApplicationRecord* app = CurrentApplication();
        Seen s{-1, -1};
        if (app && app->scores) s.score = ~app->scores[0];
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object; o && o->header.definitionHandle == 11)
                if (const CounterBlock* b = CounterBlockOf(o); b && b->value.type == kValueInteger) s.shown = ~b->value.integer;
        seen.push_back(s);
    };
    RunDemo({.keys = {{10, plat::vk::Shift, true},
                      {20, plat::vk::Shift, false},
                      {30, plat::vk::Shift, true},
                      {31, plat::vk::Shift, false},
                      {40, plat::vk::Escape, true}},
             .keyboard = true});
    ASSERT_EQ(seen.size(), 41u);
    std::vector<size_t> changes;
    for (size_t t = 0; t < seen.size(); ++t) {
        SCOPED_TRACE("tick " + std::to_string(t + 1));
        EXPECT_EQ(seen[t].shown, seen[t].score);
        if (t == 0) {
            EXPECT_EQ(seen[t].score, 1250);
        }
        if (t > 0 && seen[t].score != seen[t - 1].score) {
            EXPECT_EQ(seen[t].score - seen[t - 1].score, 10);
            changes.push_back(t + 1);
        }
    }
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], 11u);   // the key read by the tick after the probe that pressed it
    EXPECT_EQ(changes[1], 31u);
    EXPECT_EQ(seen.back().score, 1270);
}

// The demo's online-platform objects: "Vaporhub" (the extension's object), the
// text "User name" and the 64 x 64 active object "Avatar" (examples/demo.json),
// seen at each tick: the text object's own text and the frame surface's pixels
// at the avatar's corners and centre.
struct DemoUser {
    static constexpr int32_t kAvatarX = 48, kAvatarY = 28;  // the item's place
    static constexpr int32_t kSpots[5][2] = {{0, 0}, {63, 0}, {0, 63}, {63, 63}, {32, 32}};
    struct Tick {
        bool objects = false;  // the three objects are there
        std::u16string text;
        std::array<uint32_t, 5> pixels{};
    };
    static std::vector<Tick>& Seen() {
        static std::vector<Tick> seen;
        return seen;
    }
    static ObjectRecord* Named(RunHeader* rh, std::u16string_view name) {
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object; o && o->header.objectInfo && o->header.objectInfo->name == name)
                return o;
        return nullptr;
    }
    static void Probe(int32_t) {
        RunHeader* rh = CurrentRunHeader();
        FrameRecord* frame = CurrentFrame();
        Tick t;
        ObjectRecord* text = Named(rh, u"User name");
        t.objects = text && Named(rh, u"Avatar") && Named(rh, u"Vaporhub");
        if (TextBlock* b = text ? TextBlockOf(text) : nullptr; b && b->ownText) t.text = b->ownText;
        for (size_t k = 0; k < 5 && frame && frame->surface; ++k) {
            frame->surface->GetPixel(kAvatarX + kSpots[k][0], kAvatarY + kSpots[k][1], &t.pixels[k]);
            t.pixels[k] &= 0xFFFFFF;
        }
        Seen().push_back(t);
        if (Seen().size() == 12) rh->endCode = kEndApplication;
    }
    // The client's avatar pattern (red the column, green the row, blue the
    // size) as 0x00BBGGRR.
    static uint32_t Pattern(int32_t column, int32_t row) {
        return static_cast<uint32_t>(column) | static_cast<uint32_t>(row) << 8 | 64u << 16;
    }
    // The avatar object's own frame: examples/demo.json's image 26.
    static constexpr uint32_t kDefaultFrame = 0x00A09080;
};

// The demo on the event engine with the client's built-in user: the object's
// first tick raises "connected", whose event saves user 0's 64 x 64 avatar to
// "temp:avatar.png" and sets the text to the user's name; the save's success
// replaces the avatar object's frame by the saved picture, read back through
// the pack's PNG filter. The file stays in the module's folder, the only thing
// left in the temporary folder.
TEST_F(MainRoadTest, DemoShowsTheUsersNameAndAvatar) {
    DemoUser::Seen().clear();
    tickProbe = DemoUser::Probe;
    // The PNG filter module finds the library beside it in the player's
    // temporary folder; the test program links the library's code, so its
    // shared form is loaded once for the filter to find.
    static void* library = dlopen(QUILLCORE_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    RunDemo({});
    const std::vector<DemoUser::Tick>& seen = DemoUser::Seen();
    ASSERT_EQ(seen.size(), 12u);
    size_t first = 0;
    while (first < seen.size() && !seen[first].objects) ++first;
    ASSERT_LT(first + 3, seen.size());
    // Made with the end of the fade-in: no name yet, and the object's own
    // frame drawn by that tick (each tick sees the picture the last one drew).
    EXPECT_EQ(seen[first].text, u"");
    EXPECT_EQ(seen[first + 1].pixels[4], DemoUser::kDefaultFrame) << std::hex << seen[first + 1].pixels[4];
    // By the third tick of the objects, the name and the avatar, which stay.
    for (size_t t = first + 2; t < seen.size(); ++t) {
        SCOPED_TRACE("tick " + std::to_string(t + 1));
        EXPECT_EQ(seen[t].text, u"Quill Tester");
        for (size_t k = 0; k < 5; ++k)
            EXPECT_EQ(seen[t].pixels[k], DemoUser::Pattern(DemoUser::kSpots[k][0], DemoUser::kSpots[k][1]))
                << std::hex << seen[t].pixels[k] << " at spot " << k;
    }
    // The saved file holds the pattern.
    const std::string file = SteamFolder() + "/avatar.png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 64u);
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    for (const auto& spot : DemoUser::kSpots) {
        const uint8_t* p = &pixels[(static_cast<size_t>(spot[1]) * 64 + static_cast<size_t>(spot[0])) * 4];
        EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{spot[0], spot[1], 64, 255}));
    }
    for (const std::string& left : TempFilesLeft()) EXPECT_TRUE(left.starts_with(SteamFolder())) << left;
}

// The client told to fail its start (a description beside it in the pack):
// the demo runs without "connected", the text stays empty, the avatar keeps
// its own frame and nothing is written. The client library reads its
// description when it loads, and is unloaded with the module after each run:
// an earlier run in the same process leaves nothing behind.
TEST_F(MainRoadTest, DemoWithoutTheClientShowsNoName) {
    DemoUser::Seen().clear();
    tickProbe = DemoUser::Probe;
    const std::string description = R"({"initSucceeds": false})";
    RunDemo({.more = {quilltest::Member(u"online_client.json", Bytes(description.begin(), description.end()))}});
    const std::vector<DemoUser::Tick>& seen = DemoUser::Seen();
    ASSERT_EQ(seen.size(), 12u);
    size_t first = 0;
    while (first < seen.size() && !seen[first].objects) ++first;
    ASSERT_LT(first + 3, seen.size());
    for (size_t t = first; t < seen.size(); ++t) {
        SCOPED_TRACE("tick " + std::to_string(t + 1));
        EXPECT_EQ(seen[t].text, u"");
        if (t > first) {
            EXPECT_EQ(seen[t].pixels[4], DemoUser::kDefaultFrame) << std::hex << seen[t].pixels[4];
        }
    }
    EXPECT_FALSE(std::filesystem::exists(SteamFolder()));
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// The demo as root, where another user (uid 65534) made the module's folder
// and the client's first in the shared temporary folder, open to all, with
// links inside to the user's file and folder: the file keeps its bytes and
// nothing is made in the folder; the name and the avatar still show, the
// avatar saved in a folder of the user's own beside the other user's, and
// the other user's folders stay as they were.
TEST_F(MainRoadTest, DemoKeepsOutOfAnotherUsersFolders) {
    ASSERT_EQ(::geteuid(), 0u) << "runs as root (as CI does), to make another user's folders";
    constexpr uid_t kOther = 65534;
    DemoUser::Seen().clear();
    tickProbe = DemoUser::Probe;
    static void* library = dlopen(QUILLCORE_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    const std::string temp = temp_.dir().path();
    ASSERT_EQ(::chmod(temp.c_str(), 01777), 0); // as /tmp
    const Bytes precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    const std::string victimFile = programDir_.File("victim"), victimFolder = programDir_.File("victim-folder");
    quilltest::WriteWholeFile(victimFile, precious);
    ASSERT_EQ(::mkdir(victimFolder.c_str(), 0700), 0);
    const auto othersFolder = [](const std::string& path) {
        ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
        ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
    };
    const auto othersLink = [](const std::string& target, const std::string& path) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
        ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
    };
    const std::string steam = SteamFolder(), client = temp + "/quill-online-client";
    othersFolder(steam);
    othersLink(victimFile, steam + "/avatar.png");
    othersFolder(client);
    othersLink(victimFolder, client + "/userdata");
    // The client's root left to its default, in the temporary folder.
    unsetenv("QUILL_CLIENT_ROOT");
    RunDemo({});

    EXPECT_EQ(quilltest::ReadWholeFile(victimFile), precious);
    EXPECT_TRUE(std::filesystem::is_empty(victimFolder));
    const std::vector<DemoUser::Tick>& seen = DemoUser::Seen();
    ASSERT_EQ(seen.size(), 12u);
    size_t first = 0;
    while (first < seen.size() && !seen[first].objects) ++first;
    ASSERT_LT(first + 3, seen.size());
    for (size_t t = first + 2; t < seen.size(); ++t) {
        SCOPED_TRACE("tick " + std::to_string(t + 1));
        EXPECT_EQ(seen[t].text, u"Quill Tester");
        EXPECT_EQ(seen[t].pixels[4], DemoUser::Pattern(32, 32)) << std::hex << seen[t].pixels[4];
    }
    const Bytes avatar = quilltest::ReadWholeFile(steam + "-0/avatar.png");
    EXPECT_TRUE(avatar.size() > 8 && avatar[0] == 0x89 && avatar[1] == 'P' && avatar[2] == 'N' && avatar[3] == 'G');
    EXPECT_TRUE(std::filesystem::is_directory(client + "-0/userdata/1001"));
    std::vector<std::string> others;
    for (const std::string& folder : {steam, client})
        for (const auto& e : std::filesystem::directory_iterator(folder))
            others.push_back(e.path().filename().string() + (e.is_symlink() ? " (link)" : ""));
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"avatar.png (link)", "userdata (link)"}));
}

// The demo's boxes as a user meets them, many times over: each command (the
// pause by its accelerator Ctrl+P, the others as the menu posts them) opens
// one box, owned by the main window, which is disabled until it goes;
// clicks and keys meant for the game while a box is up reach the box
// instead; closed by Return, Escape or a button, each leaves the shell as it
// was, so that the menu (clicked) and the accelerator still open their boxes.
TEST_F(MainRoadTest, DemoBoxesOpenOnceAndLeaveTheShellAnswering) {
    constexpr int kRounds = 5, kFirstTick = 5;
    struct Seen {
        std::vector<size_t> boxesUp;     // dialog windows while each box ran
        std::vector<std::string> faults; // what a box saw wrong
        std::vector<std::string> after;  // what was wrong once the boxes had gone
        int checkedAt = 0;
    };
    static Seen seen;
    seen = Seen{};
    static const uint32_t kBoxes[3] = {kDialogPause, kDialogPlayerControls, kDialogAbout};
    static auto boxWindows = [] {
        size_t n = 0;
        for (plat::WindowHandle h : plat::GetTopLevelWindows()) n += plat::IsDialogBox(h) ? 1 : 0;
        return n;
    };
    static auto ctrlP = [] {
        plat::InjectKey(plat::vk::Control, true);
        plat::InjectKey('P', true);
        plat::InjectKey('P', false);
        plat::InjectKey(plat::vk::Control, false);
    };
    // The state of a shell at rest: nothing held, the main window active.
    static auto atRest = [](const char* when) {
        auto fault = [when](const std::string& what) { seen.after.push_back(std::string(when) + ": " + what); };
        if (!plat::IsWindowEnabled(MainWindow())) fault("main window disabled");
        if (plat::GetActiveWindow() != MainWindow()) fault("main window not active");
        plat::WindowHandle focus = plat::GetFocus();
        if (focus != MainWindow() && !plat::IsChild(MainWindow(), focus)) fault("focus outside the main window");
        if (plat::GetCapture()) fault("mouse captured");
        if (boxWindows()) fault("a box is left");
        if (CurrentRunHeader()->pauseDepth) fault("run paused");
        if (TopLevelApplication(CurrentApplication())->modalDepth || Services().modalPause) fault("modal pause held");
        if (Shell().inputHeld) fault("input held");
    };
    // Each box: what it sees, one of the disturbances, then how it is closed.
    static auto script = [](uint32_t id, int round) {
        using namespace plat::dialogscript;
        std::vector<plat::DialogAction> actions;
        actions.push_back(Inspect([id, round](plat::WindowHandle box) {
            seen.boxesUp.push_back(boxWindows());
            auto fault = [&](const std::string& what) {
                seen.faults.push_back("box " + std::to_string(id) + " round " + std::to_string(round) + ": " + what);
            };
            if (plat::GetRelatedWindow(box, plat::Relation::Owner) != MainWindow()) fault("not owned by the main window");
            if (plat::IsWindowEnabled(MainWindow())) fault("main window enabled");
            if (plat::GetActiveWindow() != box) fault("not active");
            switch (round % 4) {
            case 1: // a click into the game
                ClickAt(CurrentApplication()->frameWindow, {40, 40});
                break;
            case 2: // the main window activated, then Ctrl+P
                plat::SetActiveWindow(MainWindow());
                ctrlP();
                break;
            case 3: { // a click on the menu bar
                plat::Rect bar, window;
                plat::GetMenuBarItemRect(MainWindow(), 0, &bar);
                plat::GetWindowRect(MainWindow(), &window);
                plat::InjectMouseMove({window.left + (bar.left + bar.right) / 2, window.top + (bar.top + bar.bottom) / 2});
                plat::InjectMouseButton(plat::MouseButton::Left, true);
                plat::InjectMouseButton(plat::MouseButton::Left, false);
                break;
            }
            default: break;
            }
        }));
        if (round % 4) actions.push_back(Inspect([id, round](plat::WindowHandle box) {
            if (plat::GetActiveWindow() != box || plat::GetTopLevelWindows().front() != box)
                seen.faults.push_back("box " + std::to_string(id) + " round " + std::to_string(round) +
                                      ": not brought forward");
        }));
        switch (round % 3) {
        case 0: actions.push_back(Key(plat::vk::Return)); break;
        case 1: actions.push_back(Key(plat::vk::Escape)); break;
        default: actions.push_back(Click(id == kDialogPlayerControls ? plat::dialogid::Cancel : plat::dialogid::Ok)); break;
        }
        return actions;
    };
    tickProbe = [](int32_t tick) {
        const int step = tick - kFirstTick;
        if (step >= 0 && step < 3 * kRounds) {
            const int round = step / 3, which = step % 3;
            plat::ScriptDialog(kBoxes[which], script(kBoxes[which], round));
            if (which == 0) ctrlP();
            else plat::PostMessage(MainWindow(), plat::msg::Command, which == 1 ? kCommandPlayerControls : kCommandAbout, 0);
        }
        const int done = kFirstTick + 3 * kRounds + 1;
        if (tick == done) {
            atRest("after the boxes");
            seen.checkedAt = tick;
            // The menu, clicked: File, then its second item, Pause.
            plat::ScriptDialog(kDialogPause, {plat::dialogscript::Key(plat::vk::Return)});
            plat::Rect bar, window;
            plat::GetMenuBarItemRect(MainWindow(), 0, &bar);
            plat::GetWindowRect(MainWindow(), &window);
            const plat::Point file{window.left + (bar.left + bar.right) / 2, window.top + (bar.top + bar.bottom) / 2};
            plat::InjectMouseMove(file);
            plat::InjectMouseButton(plat::MouseButton::Left, true);
            plat::InjectMouseButton(plat::MouseButton::Left, false);
            plat::InjectMouseMove({window.left + bar.left + 10, window.top + bar.bottom + 2 + 20 + 10});
            plat::InjectMouseButton(plat::MouseButton::Left, true);
            plat::InjectMouseButton(plat::MouseButton::Left, false);
        }
        if (tick == done + 2) {
            plat::ScriptDialog(kDialogPause, {plat::dialogscript::Key(plat::vk::Escape)});
            ctrlP();
        }
        if (tick == done + 4) {
            atRest("after the menu and the accelerator");
            plat::InjectKey(plat::vk::Escape, true); // held: the demo ends
        }
    };
    plat::ResetDialogs();
    RunDemo({.keyboard = true});
    EXPECT_EQ(seen.checkedAt, kFirstTick + 3 * kRounds + 1);
    EXPECT_EQ(seen.boxesUp, std::vector<size_t>(3 * kRounds, 1));
    EXPECT_EQ(seen.faults, std::vector<std::string>{});
    EXPECT_EQ(seen.after, std::vector<std::string>{});
    std::map<uint32_t, int> opened;
    for (const plat::DialogRecord& r : plat::RecordedDialogs()) {
        ++opened[r.templateId];
        EXPECT_FALSE(r.scriptRanOut) << r.templateId;
    }
    EXPECT_EQ(opened, (std::map<uint32_t, int>{{kDialogPause, kRounds + 2},
                                               {kDialogPlayerControls, kRounds},
                                               {kDialogAbout, kRounds}}));
    plat::ResetDialogs();
    FreeDialogFonts();
}

} // namespace

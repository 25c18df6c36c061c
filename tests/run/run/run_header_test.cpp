// The run header and the tick's parts: joysticks and keys, pause and resume,
// the service table, the first-tick hook, the global object store and the
// event groups at frame start.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_display.h"
#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/run/frame_exit.h"
#include "tests/run/run/run_fixture.h"

namespace runtest {
namespace {

TEST_F(InputTest, JoystickThresholdsAndButtons) {
    app_->header.controlTypes[0] = kControlJoystick1;
    app_->header.controlTypes[1] = kControlJoystick1 + 1;
    const plat::JoystickCaps caps;  // 0 to 65535 on both axes
    // Joystick 0 is there when the players are set up, then unplugged.
    plat::SetScriptedJoystick(0, caps, {});
    plat::SetScriptedJoystick(1, caps, {});
    ResetRunGlobals(app_);
    plat::UnplugScriptedJoystick(0);
    RunHeader* rh = StartFrame();
    const struct {
        uint32_t x, y, buttons;
        uint8_t bits;
    } cases[] = {
        {16383, 32767, 0, kInputLeft},   {16384, 32767, 0, 0},           {49151, 32767, 0, kInputRight},
        {49150, 32767, 0, 0},            {32767, 16383, 0, kInputUp},    {32767, 49151, 0, kInputDown},
        {0, 65535, 0, kInputLeft | kInputDown}, {32767, 32767, 0x5, 0x50}, {32767, 32767, 0x38, 0x80},
    };
    for (const auto& c : cases) {
        plat::SetScriptedJoystick(1, caps, {c.x, c.y, c.buttons});
        ReadJoysticks();
        EXPECT_EQ(rh->playerInputs[1], c.bits) << c.x << " " << c.y << " " << c.buttons;
        EXPECT_EQ(rh->playerInputs[0], 0);  // joystick 0 is not plugged in
    }
    // An axis range that does not start at 0, found when the players are set up.
    plat::JoystickCaps narrow;
    narrow.xMin = 100;
    narrow.xMax = 500;
    plat::SetScriptedJoystick(1, narrow, {400, 32767, 0});
    ReadJoysticks();
    EXPECT_EQ(rh->playerInputs[1], kInputLeft);  // still the range of the set-up
    ProbeJoystick(app_, 1, 1);
    ReadJoysticks();
    EXPECT_EQ(rh->playerInputs[1], kInputRight);
}

TEST_F(InputTest, KeyboardPlayersAndTheInactiveWindow) {
    app_->header.controlTypes[0] = kControlKeyboard;
    const uint16_t keys[8] = {plat::vk::Up, plat::vk::Down, plat::vk::Left, plat::vk::Right, 'A', 'S', 'D', 'F'};
    std::memcpy(app_->header.keys[0], keys, sizeof keys);
    ResetRunGlobals(app_);
    RunHeader* rh = StartFrame();
    plat::InjectKey(plat::vk::Left, true);
    plat::InjectKey('S', true);
    ReadJoysticks();
    EXPECT_EQ(rh->playerInputs[0], kInputLeft | 0x20);
    plat::SetActiveWindow(nullptr);
    ReadJoysticks();
    EXPECT_EQ(rh->playerInputs[0], 0);
    plat::InjectKey(plat::vk::Left, false);
    plat::InjectKey('S', false);
}

// The player pass runs on the ticks whose masked inputs changed, with the
// changed bytes of the tick; an unchanged tick has none.
TEST_F(InputTest, TickRaisesPlayerEventsOnChanges) {
    app_->header.controlTypes[0] = kControlKeyboard;
    app_->header.controlTypes[1] = kControlKeyboard;
    const uint16_t keys[8] = {plat::vk::Up, plat::vk::Down, plat::vk::Left, plat::vk::Right, 'A', 'S', 'D', 'F'};
    std::memcpy(app_->header.keys[0], keys, sizeof keys);
    std::memcpy(app_->header.keys[1], keys, sizeof keys);
    ResetRunGlobals(app_);
    RunHeader* rh = StartFrame();
    using Pass = std::pair<uint32_t, uint32_t>;   // changed, inputs
    auto tick = [&] {
        Script().playerPasses.clear();
        clock_.Advance(20);
        RunTick();
        return Script().playerPasses;
    };
    EXPECT_TRUE(tick().empty());  // nothing changed
    // One player only: player 2's keys are masked out by the player count.
    plat::InjectKey('A', true);
    EXPECT_EQ(tick(), std::vector<Pass>{Pass(0x10, 0x10)});
    EXPECT_EQ(rh->currentEventCode, 0u);  // cleared at the end of the tick
    EXPECT_TRUE(tick().empty());          // held: unchanged
    // The player's controls ignored: the key held reads as released.
    rh->inputMask = 0xFFFFFF00u;
    EXPECT_EQ(tick(), std::vector<Pass>{Pass(0x10, 0)});
    EXPECT_TRUE(tick().empty());
    rh->inputMask = 0xFFFFFFFFu;
    plat::InjectKey(plat::vk::Left, true);
    EXPECT_EQ(tick(), std::vector<Pass>{Pass(0x14, 0x14)});
    plat::InjectKey('A', false);
    plat::InjectKey(plat::vk::Left, false);
    EXPECT_EQ(tick(), std::vector<Pass>{Pass(0x14, 0)});
}

// A frame read from the application data has one player and a seed from the
// clock: a held key of player 1 reaches the inputs, and runs started at other
// times draw other numbers.
TEST_F(InputTest, AFrameReadFromTheFileHasOnePlayerAndASeedFromTheClock) {
    UseFileApplication();
    app_->frameWindow = window_;
    app_->header.controlTypes[0] = kControlKeyboard;
    app_->header.controlTypes[1] = kControlKeyboard;
    const uint16_t keys[8] = {plat::vk::Up, plat::vk::Down, plat::vk::Left, plat::vk::Right, 'A', 'S', 'D', 'F'};
    std::memcpy(app_->header.keys[0], keys, sizeof keys);
    std::memcpy(app_->header.keys[1], keys, sizeof keys);
    std::vector<intptr_t> draws[2];
    for (std::vector<intptr_t>& drawn : draws) {
        clock_.Advance(500);
        ASSERT_EQ(StartApplicationRun(app_), 1);
        ASSERT_EQ(StepApplication(app_, 0), 1);
        RunHeader* rh = CurrentRunHeader();
        ASSERT_NE(rh, nullptr);
        EXPECT_EQ(rh->playerCount, 1);
        plat::InjectKey('A', true);
        clock_.Advance(20);
        RunTick();
        EXPECT_EQ(rh->playerInputs[0], 0x10);
        EXPECT_EQ(rh->playerInputs[1], 0);  // the second player is masked out
        plat::InjectKey('A', false);
        for (int i = 0; i < 4; ++i) drawn.push_back(rh->serviceTable.RandomBelow(nullptr, 1000, 0));
        app_->currentFrame->endCode = kEndApplication;
        ProcessFrameExit();
        EndApplicationRun(app_);
    }
    EXPECT_NE(draws[0], draws[1]);
}

TEST_F(RunTest, NestedPauseShiftsTheClockByThePausedTime) {
    RunHeader* rh = StartFrame();
    RunTick();
    const uint32_t base = rh->clockBase;
    PauseRun();
    PauseRun();
    clock_.Advance(300);
    ResumeRun();
    EXPECT_EQ(rh->pauseDepth, 1);
    EXPECT_EQ(rh->clockBase, base);
    clock_.Advance(200);
    ResumeRun();
    EXPECT_EQ(rh->pauseDepth, 0);
    EXPECT_EQ(rh->clockBase, base + 500);
    EXPECT_EQ(rh->lastElapsed, GetElapsedFrames());
    ResumeRun();  // nothing at depth 0
    EXPECT_EQ(rh->pauseDepth, 0);
    // While paused by a key, ticks do nothing.
    PauseRun();
    rh->pauseKey = 'A';
    const int32_t ticks = rh->tickCounter;
    clock_.Advance(100);
    EXPECT_EQ(RunTick(), 0);
    EXPECT_EQ(rh->tickCounter, ticks);
}

// The ticks and the frame clock agree across the time the run stood still (a
// pause, the frame's fade-in): the clock leaves out the whole periods the
// pacing skipped, so the first tick after reads one period (20 ms at 50 ticks
// a second) after the last tick before, however long the run stood and
// wherever in a period it stopped and went on. A tick that runs late in its
// period reads where its period began, and the next one period after it.
TEST_F(RunTest, TheTicksAndTheClockAgreeAcrossTheTimeTheRunStoodStill) {
    struct Case {
        const char* what;
        bool fadeIn;           // else a pause
        uint32_t stopsAfter;   // ms after the last tick
        uint32_t stands;       // ms
        uint32_t first, second; // the next two ticks' clocks, from the last tick's
    };
    const Case cases[] = {
        {"a pause from the tick to a millisecond before a period ends", false, 0, 519, 20, 40},
        {"a pause from late in a period to the start of one", false, 15, 505, 20, 40},
        {"a short pause within a period", false, 3, 5, 20, 40},
        {"a pause from a period whose tick is due: the tick runs at once, late", false, 25, 1010, 20, 40},
        {"a fade-in after the first pass, ending mid-period: the tick due runs at once, late", true, 0, 490, 20, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHeader* rh = StartFrame();
        ASSERT_NE(rh, nullptr);
        // Runs the next tick as soon as it is due.
        auto nextTick = [&] {
            const int32_t before = rh->tickCounter;
            RunTick();
            for (int ms = 0; ms < 1000 && rh->tickCounter == before; ++ms) {
                clock_.Advance(1);
                RunTick();
            }
            ASSERT_NE(rh->tickCounter, before);
        };
        uint32_t last = 0;
        if (c.fadeIn) {
            // The first pass waits for its fade-in, then the frame start is finished.
            rh->runFlags |= kRunFirstPassBeforeFade;
            RunFramePass();
            last = rh->frameClock;
            clock_.Advance(c.stands);
            FinishFrameStart();
        } else {
            nextTick();
            nextTick();
            last = rh->frameClock;
            clock_.Advance(c.stopsAfter);
            PauseRun();
            clock_.Advance(c.stands);
            ResumeRun();
        }
        nextTick();
        EXPECT_EQ(rh->frameClock - last, c.first);
        nextTick();
        EXPECT_EQ(rh->frameClock - last, c.second);
        EndFrameObjects(0); // the next case starts a frame of its own
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }
}

// An application that shows its rate counts the ticks since its last
// reading and, once the frame clock is a second or more past that reading,
// shows the count over the clock's time since then (rounded) and reads
// again. At 60 ticks a second that never tops 60, however late in its period
// each tick runs (a busy machine), whenever the run stands still and for how
// long (a pause, or a box the run waits under without a pause), with the
// catch-up of late ticks, and however long the frame's start took before
// its run header was reset: the ticks and the clock agree.
TEST_F(RunTest, ARateReadFromTheTicksAndTheFrameClockNeverTopsTheTickRate) {
    struct Case {
        const char* what;
        bool catchUp;
        uint32_t startTook;      // ms from the frame's start to its run header's reset
        bool late;               // the waits end late
        uint32_t standOneIn;     // now and then the run stands still (0: never)
        bool paused;             // standing still in a pause, else under a box without one
    };
    const Case cases[] = {
        {"a slow start, then ticks on time", false, 10, false, 0, false},
        {"late wake-ups", false, 0, true, 0, false},
        {"late wake-ups after a slower start", false, 130, true, 0, false},
        {"pauses of odd lengths", false, 0, true, 90, true},
        {"boxes of odd lengths without a pause", false, 0, true, 90, false},
        {"catch-up", true, 7, true, 0, false},
        {"catch-up and pauses", true, 0, true, 90, true},
        {"catch-up and boxes", true, 0, true, 90, false},
    };
    app_->header.frameRate = 60;
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            RunHeader* rh = StartFrame();
            ASSERT_NE(rh, nullptr);
            if (c.catchUp) rh->runFlags |= kRunCatchUp;
            app_->frameStartTime -= c.startTook;
            ResetRunHeader();
            int32_t count = 0;
            uint32_t mark = 0;
            bool marked = false;
            int readings = 0;
            for (int pass = 0; pass < 2400; ++pass) {
                const int32_t before = rh->tickCounter;
                RunTick();
                if (rh->tickCounter != before) {
                    const uint32_t d = rh->frameClock - mark;
                    if (!marked) {
                        mark = rh->frameClock; // the events' first pass
                        marked = true;
                    } else if (d >= 1000) {
                        const int32_t rate = static_cast<int32_t>((int64_t{count} * 2000 + d) / d / 2);
                        EXPECT_LE(rate, 60) << "the reading at tick " << rh->tickCounter << ": " << count
                                            << " ticks in " << d << " ms";
                        ++readings;
                        count = 0;
                        mark = rh->frameClock;
                    }
                    ++count;
                }
                if (c.standOneIn && random() % c.standOneIn == 0) {
                    // From anywhere in a period, for an odd time.
                    clock_.Advance(random() % 17);
                    if (c.paused) PauseRun();
                    clock_.Advance(97 + random() % 1200);
                    if (c.paused) ResumeRun();
                }
                WaitNextFrame();
                // Late by up to 15 ms, one wake-up in forty by up to three periods.
                if (c.late) clock_.Advance(random() % 40 == 0 ? 17 + random() % 34 : random() % 16);
            }
            EXPECT_GE(readings, 20);
            EndFrameObjects(0); // the next run starts a frame of its own
            std::free(app_->currentFrame);
            app_->currentFrame = nullptr;
        }
    }
}

TEST_F(InputTest, JoystickButtonResumesAfterItWasReleased) {
    app_->header.controlTypes[0] = kControlJoystick1;
    plat::SetScriptedJoystick(0, {}, {32767, 32767, 1});
    ResetRunGlobals(app_);
    RunHeader* rh = StartFrame();
    PauseRun();
    rh->pauseKey = -1;
    EXPECT_EQ(RunTick(), 0);  // still held from before the pause
    EXPECT_EQ(rh->pauseDepth, 1);
    plat::SetScriptedJoystickState(0, {32767, 32767, 0});
    EXPECT_EQ(RunTick(), 0);
    EXPECT_EQ(rh->joystickReleased, 1);
    plat::SetScriptedJoystickState(0, {32767, 32767, 2});
    RunTick();
    EXPECT_EQ(rh->pauseDepth, 0);
    EXPECT_EQ(Script().raised, std::vector<uint32_t>{kEventResume});
}

TEST_F(RunTest, ServiceTableWords) {
    RunHeader* rh = StartFrame();
    const RunHeaderServiceTable& t = rh->serviceTable;
    const void* const* words = reinterpret_cast<const void* const*>(&t);
    for (int w : {231, 233, 244, 245, 246}) EXPECT_EQ(words[w - kFirstServiceWord], nullptr) << w;
    for (int w : {215, 218, 222, 223, 224, 225, 226, 227, 228, 229, 241, 253})
        EXPECT_NE(words[w - kFirstServiceWord], nullptr) << w;
    EXPECT_EQ(t.ServicePause, &ServicePause);
    EXPECT_EQ(t.RandomBelow, Objects().RandomBelow);

    // Temporary strings belong to the pass.
    void* block = t.ServiceAllocTempString(0, 10, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Script().temps.size(), 1u);
    RunFramePass();
    EXPECT_TRUE(Script().temps.empty());
    // Pause and resume through the words.
    t.ServicePause(0, 0, 0);
    EXPECT_EQ(rh->pauseDepth, 1);
    t.ServiceResume(0, 0, 0);
    EXPECT_EQ(rh->pauseDepth, 0);
}

// The application's path reaches each object in the strings its module
// exchanges: UTF-16 for built-in objects and for a module that says so, the
// application's code page for a module of 8-bit strings.
TEST_F(RunTest, ApplicationPathInTheStringsOfTheObjectsModule) {
    constexpr intptr_t kDriveAndFolder = 3;
    RunHeader* rh = StartFrame();
    const std::u16string path = u"/games/caf\u00e9/demo.qla";
    app_->filePath = const_cast<char16_t*>(path.c_str());
    app_->codePage = 1252;
    ExtensionModuleRecord modules[2] = {};
    modules[0].utf16 = 0;
    modules[1].utf16 = 1;
    app_->extensionModules = modules;
    app_->extensionCount = 2;
    char16_t expected[260] = {};
    GetApplicationPathPart(kDriveAndFolder, expected);
    const std::u16string wide(expected);
    ASSERT_FALSE(wide.empty());
    std::string narrow;
    ASSERT_TRUE(plat::WideToCodePage(expected, 1252, narrow));

    struct Case {
        const char* name;
        int16_t type;   // -1: no object
        bool utf16;
    };
    const Case cases[] = {
        {"no object", -1, true},
        {"active object", 2, true},
        {"module of 8-bit strings", 32, false},
        {"module of UTF-16 strings", 33, true},
    };
    for (const Case& c : cases) {
        ObjectHeader header{};
        header.type = c.type;
        header.runHeader = rh;
        alignas(char16_t) char text[2 * 260];
        std::memset(text, 0x7F, sizeof text);
        rh->serviceTable.ServiceGetApplicationPath(c.type < 0 ? nullptr : RecordOf(&header), kDriveAndFolder, text);
        if (c.utf16)
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), wide) << c.name;
        else
            EXPECT_EQ(std::string(text), narrow) << c.name;
    }
    app_->extensionModules = nullptr;
    app_->extensionCount = 0;
    app_->filePath = nullptr;
}

// --- hand-built objects ---

struct TestObject {
    ObjectHeader header;
    ObjectExtendedHeader extended;
    union {
        TextBlock text;           // type data of text objects
        CounterBlock counter;     // and of counters
    };
    AlterableValuesBlock values;
};

// A counter's value (held complemented) and limits.
void SetCounter(TestObject* o, int32_t value, int32_t minimum, int32_t maximum) {
    o->counter.value.type = kValueInteger;
    o->counter.value.integer = ~value;
    o->counter.minimum = minimum;
    o->counter.maximum = maximum;
    o->counter.minimumDouble = minimum;
    o->counter.maximumDouble = maximum;
}

std::vector<std::string> hookCalls;
void EngineTick(ObjectRecord*) { hookCalls.push_back("engine"); }
void JointTick(ObjectRecord*) { hookCalls.push_back("joint"); }
void AddActive(ObjectRecord*, ObjectRecord* o) { hookCalls.push_back("add " + std::to_string(HeaderOf(o)->number)); }
void Attach(ObjectRecord* o) { hookCalls.push_back("attach " + std::to_string(HeaderOf(o)->number)); }
void Ready(ObjectRecord* o) { hookCalls.push_back("ready " + std::to_string(HeaderOf(o)->number)); }
int32_t FreeTestObject(ObjectRecord* o, int32_t) {
    if (TextBlock* text = TextBlockOf(o)) std::free(text->ownText);
    return 0;
}

TestObject* AddObject(RunHeader* rh, int16_t number, int16_t type, int16_t info = -1) {
    auto* o = static_cast<TestObject*>(std::calloc(1, sizeof(TestObject)));
    o->header.number = number;
    o->header.type = type;
    o->header.objectInfo = info >= 0 ? rh->objectInfos + info : nullptr;
    o->header.runHeader = rh;
    o->header.typeDataOffset = static_cast<uint32_t>(offsetof(TestObject, text));
    o->header.destroyRoutine = FreeTestObject;
    rh->objectList[number].object = RecordOf(&o->header);
    ++rh->objectCount;
    return o;
}

TEST_F(RunTest, FirstTickHookNeedsTheEngineObject) {
    PhysicsHooks hooks{EngineTick, JointTick, nullptr, AddActive};
    MovementInstanceOps movement{Attach, Ready};
    const auto build = [&](RunHeader* rh, bool withEngine) {
        TestObject* joint = AddObject(rh, 1, 40);
        joint->header.identifier = 0x4232544D;
        joint->header.physics = &hooks;
        TestObject* moved = AddObject(rh, 2, 2);
        moved->header.flags = kObjectMovement;
        moved->extended.movementType = 14;
        moved->header.movementId = 0x50533242;
        moved->header.movement = &movement;
        AddObject(rh, 3, 2);
        if (withEngine) {
            TestObject* engine = AddObject(rh, 4, 33);
            engine->header.identifier = kPhysicsEngineId;
            engine->header.physics = &hooks;
        }
    };
    hookCalls.clear();
    build(StartFrame(), false);
    RunTick();
    EXPECT_TRUE(hookCalls.empty());
    EXPECT_EQ(CurrentRunHeader()->firstTickObject, nullptr);
    EndFrameObjects(0);
    std::free(app_->currentFrame);
    app_->currentFrame = nullptr;

    RunHeader* rh = StartFrame();
    build(rh, true);
    RunTick();
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"joint", "engine", "attach 2", "add 3", "ready 2"}));
    EXPECT_EQ(HeaderOf(rh->firstTickObject)->number, 4);
    RunTick();  // only the first tick
    EXPECT_EQ(hookCalls.size(), 5u);
}

TEST_F(RunTest, DestroyingTheFrameObjectsLeavesTheEngineLast) {
    RunHeader* rh = StartFrame();
    TestObject* engine = AddObject(rh, 0, 33);
    engine->header.identifier = kPhysicsEngineId;
    AddObject(rh, 5, 2);
    static std::vector<int> order;
    order.clear();
    Objects().EraseObject = [](ObjectRecord* o) { order.push_back(HeaderOf(o)->number); };
    DestroyFrameObjects();
    EXPECT_EQ(order, (std::vector<int>{5, 0}));
    EXPECT_EQ(rh->objectCount, 0);
    EXPECT_EQ(rh->objectList[0].object, nullptr);
}

// --- the global object store ---

class GlobalStoreTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        definitions_[0] = {0, 7, kDefinitionGlobal, 0, u"Score", {-1, -1, -1, -1, -1, -1, -1, -1}, -1, 0, 0, nullptr};
        definitions_[1] = {1, 3, kDefinitionGlobal, 0, u"Title", {-1, -1, -1, -1, -1, -1, -1, -1}, -1, 0, 0, nullptr};
        definitions_[2] = {2, 7, 0, 0, u"Local", {-1, -1, -1, -1, -1, -1, -1, -1}, -1, 0, 0, nullptr};
    }

    // Starts a frame with the given definitions: its object infos follow them.
    RunHeader* Frame(int definitions) {
        app_->nextFrame = 0;
        SetCurrentApplication(app_);
        auto* frame = static_cast<FrameRecord*>(std::calloc(1, sizeof(FrameRecord)));
        frame->maximumObjectCount = 16;
        frame->objectInfoCount = definitions;
        frame->definitionCount = definitions;
        frame->definitions = definitions_;
        frame->playerCount = 1;
        frame->randomSeed = 5;
        app_->currentFrame = frame;
        SetCurrentApplication(nullptr);
        SetCurrentApplication(app_);
        app_->frameStartTime = clock_.NowMs();
        EXPECT_EQ(StartFrameObjects(0), 0);
        return CurrentRunHeader();
    }

    void EndFrame() {
        EndFrameObjects(kEndNextFrame);
        std::free(app_->currentFrame);
        app_->currentFrame = nullptr;
    }

    FrameDefinition definitions_[3];
};

TEST_F(GlobalStoreTest, CountersAndTextsSurviveIntoTheNextFrame) {
    RunHeader* rh = Frame(3);
    ASSERT_EQ(std::u16string(rh->objectInfos[0].name), u"Score");
    SetCounter(AddObject(rh, 0, 7, 0), 7, 0, 10);
    TestObject* second = AddObject(rh, 1, 7, 0);  // the same name and type: a second slot
    second->counter.value.type = kValueDouble;
    second->counter.value.real = 2.5;
    second->counter.minimumDouble = -1.5;
    TestObject* title = AddObject(rh, 2, 3, 1);
    title->text.ownText = static_cast<char16_t*>(std::malloc(6 * sizeof(char16_t)));
    std::memcpy(title->text.ownText, u"Hello", 6 * sizeof(char16_t));
    title->text.ownTextSize = 12;
    SetCounter(AddObject(rh, 3, 7, 2), 99, 0, 100);  // not global
    EndFrame();

    GlobalObjectStore* store = app_->globalObjects;
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->capacity, 256);
    ASSERT_EQ(store->count, 2);
    GlobalEntry* score = FindGlobalEntry(store, u"sCORE::7");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->slotCount, 2u);
    EXPECT_EQ(score->slotSize, kGlobalCounterSlot);
    EXPECT_EQ(FindGlobalEntry(store, u"Local::7"), nullptr);
    EXPECT_EQ(FindGlobalEntry(store, u"Score::3"), nullptr);

    // The next frame has two Score counters and a longer-lived title.
    rh = Frame(2);
    TestObject* counter = AddObject(rh, 4, 7, 0);
    TestObject* other = AddObject(rh, 7, 7, 0);
    SetCounter(counter, 1, -5, 5);
    other->counter.displayWidth = 33;
    TestObject* text = AddObject(rh, 5, 3, 1);
    text->text.ownText = static_cast<char16_t*>(std::calloc(2, sizeof(char16_t)));
    text->text.ownTextSize = 4;
    TestObject* untitled = AddObject(rh, 6, 3, 1);  // a second instance: no stored slot, no text
    RestoreGlobalObjectValues();
    EXPECT_EQ(counter->counter.value.type, kValueInteger);
    EXPECT_EQ(counter->counter.value.integer, ~7);
    EXPECT_EQ(counter->counter.minimum, 0);
    EXPECT_EQ(counter->counter.maximum, 10);
    EXPECT_EQ(counter->counter.maximumDouble, 10.0);
    EXPECT_EQ(other->counter.value.type, kValueDouble);
    EXPECT_EQ(other->counter.value.real, 2.5);
    EXPECT_EQ(other->counter.minimumDouble, -1.5);
    EXPECT_EQ(other->counter.displayWidth, 33);  // only the value and the limits come back
    EXPECT_EQ(std::u16string(text->text.ownText), u"Hello");
    EXPECT_EQ(text->text.ownTextSize, 12);  // reallocated for the longer text
    EXPECT_EQ(untitled->text.ownText, nullptr);
    EndFrame();
    EXPECT_EQ(score->slotCount, 2u);  // the second slot is kept
}

TEST_F(GlobalStoreTest, AlterableValuesAndStrings) {
    definitions_[0] = {0, 2, kDefinitionGlobal, kObjectInfoAlterableValues, u"Hero", {-1, -1, -1, -1, -1, -1, -1, -1}, -1, 0, 0, nullptr};
    RunHeader* rh = Frame(1);
    TestObject* hero = AddObject(rh, 0, 2, 0);
    AlterableValue values[30] = {};
    values[0].integer = 4;
    values[29].type = 2;
    values[29].real = 2.5;
    AlterableValues block{30, 0x3, values, {}};
    block.strings[9] = static_cast<char16_t*>(std::malloc(4 * sizeof(char16_t)));
    std::memcpy(block.strings[9], u"abc", 4 * sizeof(char16_t));
    hero->header.alterable = &block;
    EndFrame();
    std::free(block.strings[9]);
    block.strings[9] = nullptr;

    GlobalEntry* entry = FindGlobalEntry(app_->globalObjects, u"hero::2");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->slotSize, 8u + 16u * 30u);  // more than the least of 424

    rh = Frame(1);
    TestObject* again = AddObject(rh, 0, 2, 0);
    AlterableValue fresh[30] = {};
    AlterableValues restored{30, 0, fresh, {}};
    again->header.alterable = &restored;
    RestoreGlobalObjectValues();
    EXPECT_EQ(fresh[0].integer, 4);
    EXPECT_DOUBLE_EQ(fresh[29].real, 2.5);
    EXPECT_EQ(restored.flags, 0x3u);
    ASSERT_NE(restored.strings[9], nullptr);
    EXPECT_EQ(std::u16string(restored.strings[9]), u"abc");
    std::free(restored.strings[9]);
    again->header.alterable = nullptr;
    EndFrame();
}

TEST_F(GlobalStoreTest, AnObjectsValuesBlockSurvivesIntoTheNextFrame) {
    // Objects made by the object list hold their values in their values block,
    // not in the application core's own view.
    definitions_[0] = {0, 2, kDefinitionGlobal, kObjectInfoAlterableValues, u"Hero", {-1, -1, -1, -1, -1, -1, -1, -1}, -1, 0, 0, nullptr};
    ValueRecord values[kAlterableValueCount] = {};
    values[0].integer = 7;
    values[25].type = kValueDouble;
    values[25].real = -1.5;
    RunHeader* rh = Frame(1);
    TestObject* hero = AddObject(rh, 0, 2, 0);
    hero->header.valuesOffset = offsetof(TestObject, values);
    hero->values.values = values;
    hero->values.count = kAlterableValueCount;
    hero->values.flags = 0x80000001u;
    hero->values.strings[0] = static_cast<char16_t*>(std::malloc(3 * sizeof(char16_t)));
    std::memcpy(hero->values.strings[0], u"hi", 3 * sizeof(char16_t));
    char16_t* const heroString = hero->values.strings[0];
    EndFrame();
    std::free(heroString);

    GlobalEntry* entry = FindGlobalEntry(app_->globalObjects, u"hero::2");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->slotCount, 1u);

    ValueRecord fresh[kAlterableValueCount] = {};
    rh = Frame(1);
    TestObject* again = AddObject(rh, 0, 2, 0);
    again->header.valuesOffset = offsetof(TestObject, values);
    again->values.values = fresh;
    again->values.count = kAlterableValueCount;
    RestoreGlobalObjectValues();
    EXPECT_EQ(fresh[0].type, kValueInteger);
    EXPECT_EQ(fresh[0].integer, 7);
    EXPECT_EQ(fresh[25].type, kValueDouble);
    EXPECT_DOUBLE_EQ(fresh[25].real, -1.5);
    EXPECT_EQ(again->values.flags, 0x80000001u);
    ASSERT_NE(again->values.strings[0], nullptr);
    EXPECT_EQ(std::u16string(again->values.strings[0]), u"hi");
    EXPECT_EQ(again->values.strings[1], nullptr);
    std::free(again->values.strings[0]);
    again->values.strings[0] = nullptr;
    EndFrame();
}

// --- event groups at frame start ---

// One group of the stored form with one condition (code) and one parameter
// whose data starts with the flags word.
std::vector<uint8_t> Group(uint32_t code, uint16_t flags, uint16_t parameterFlags = 0) {
    std::vector<uint8_t> g(16 + 16 + 8 + 8, 0);
    StoreLE16(g.data(), static_cast<uint16_t>(-static_cast<int16_t>(g.size())));
    g[2] = 1;
    StoreLE16(g.data() + 4, flags);
    StoreLE16(g.data() + 6, 9);  // a counter of the engine
    uint8_t* item = g.data() + 16;
    StoreLE16(item, 16 + 8);
    StoreLE32(item + 2, code);
    item[10] = 0x81;
    item[12] = 1;
    StoreLE16(item + 16, 8);
    StoreLE16(item + 18, 1);
    StoreLE16(item + 20, parameterFlags);
    return g;
}

std::vector<uint8_t> Program(std::initializer_list<std::vector<uint8_t>> groups) {
    std::vector<uint8_t> p;
    for (const auto& g : groups) p.insert(p.end(), g.begin(), g.end());
    p.insert(p.end(), {0, 0, 0xFF, 0xFF});
    return p;
}

constexpr uint32_t kOrdinary = 0xFFFF0002;

TEST(EventGroups, SkippingANestedBlock) {
    std::vector<uint8_t> p = Program({Group(kGroupStartCode, 0x2101),  // 0: outer start
                                      Group(kOrdinary, 0x0010),        // 1
                                      Group(kGroupStartCode, 0),       // 2: inner start
                                      Group(kOrdinary, 0),             // 3
                                      Group(kGroupEndCode, 0),         // 4: inner end
                                      Group(kOrdinary, 0),             // 5
                                      Group(kGroupEndCode, 0),         // 6: outer end
                                      Group(kOrdinary, 0x0010)});      // 7: after the block
    const size_t g = Group(kOrdinary, 0).size();
    uint8_t* after = SkipEventGroupBlock(p.data(), p.data() + p.size());
    EXPECT_EQ(after, p.data() + 7 * g);
    EXPECT_EQ(LoadLE16(p.data() + 4), 0x2100 | kGroupInactive);
    for (size_t i = 1; i < 7; ++i) EXPECT_EQ(LoadLE16(p.data() + i * g + 4) & kGroupInactive, kGroupInactive) << i;
    EXPECT_EQ(LoadLE16(p.data() + 2 * g + 36), kGroupParamInsideInactive);  // the inner marker's parameter
    EXPECT_EQ(LoadLE16(p.data() + 7 * g + 4), 0x0010);
    // A damaged group size stops the walk at it.
    std::vector<uint8_t> damaged = Program({Group(kGroupStartCode, 0), Group(kOrdinary, 0)});
    StoreLE16(damaged.data() + g, static_cast<uint16_t>(-4000));
    EXPECT_EQ(SkipEventGroupBlock(damaged.data(), damaged.data() + damaged.size()), damaged.data() + g);
}

TEST_F(RunTest, FrameStartPreparesTheEventGroups) {
    std::vector<uint8_t> p = Program({Group(kOrdinary, 0x6130),                  // flags cut to 0x2100
                                      Group(kGroupStartCode, 0, 0xD),            // starts inactive
                                      Group(kOrdinary, 0),                       //   inside it
                                      Group(kGroupEndCode, 0),
                                      Group(kGroupStartCode, 0, 0x4)});          // active: loses 0x4
    const size_t g = Group(kOrdinary, 0).size();
    app_->nextFrame = 0;
    SetCurrentApplication(app_);
    ASSERT_EQ(StartStandInFrame(app_), 0);
    app_->currentFrame->eventProgram = p.data();
    app_->currentFrame->eventProgramSize = static_cast<uint32_t>(p.size());
    ASSERT_EQ(PrepareFrameStart(), 0);
    EXPECT_EQ(LoadLE16(p.data() + 4), 0x2100);
    EXPECT_EQ(LoadLE16(p.data() + 6), 0);        // its counters cleared
    EXPECT_EQ(p[16 + 10], 0x01);                 // the item's run flag cleared
    EXPECT_EQ(LoadLE16(p.data() + g + 36), 0x9);  // start-inactive gives inactive
    EXPECT_EQ(LoadLE16(p.data() + g + 4), kGroupInactive);
    EXPECT_EQ(LoadLE16(p.data() + 2 * g + 4), kGroupInactive);
    EXPECT_EQ(LoadLE16(p.data() + 4 * g + 36), 0);
    EXPECT_EQ(LoadLE16(p.data() + 4 * g + 4), 0);
    EXPECT_NE(CurrentRunHeader()->runFlags & (kRunEventsA | kRunEventsB), 0);
    app_->currentFrame->eventProgram = nullptr;
}

// The groups of a block that starts inactive start afresh as the others do;
// a timer-equals condition loses its fired bit.
TEST_F(RunTest, FrameStartResetsEveryOrdinaryGroup) {
    constexpr uint32_t kTimerEquals = 0xFFFDFFFC;
    std::vector<uint8_t> fired = Group(kTimerEquals, 0);
    fired[16 + 10] = 0x83;
    StoreLE32(fired.data() + 8, 77);
    std::vector<uint8_t> p = Program({Group(kGroupStartCode, 0, 0x1), fired, Group(kGroupEndCode, 0), fired});
    const size_t g = Group(kOrdinary, 0).size();
    app_->nextFrame = 0;
    SetCurrentApplication(app_);
    ASSERT_EQ(StartStandInFrame(app_), 0);
    app_->currentFrame->eventProgram = p.data();
    app_->currentFrame->eventProgramSize = static_cast<uint32_t>(p.size());
    ASSERT_EQ(PrepareFrameStart(), 0);
    for (const size_t at : {g, 3 * g}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(p[at + 16 + 10], 0x01);                                     // run flag and fired bit cleared
        EXPECT_EQ(static_cast<int32_t>(LoadLE32(p.data() + at + 8)), -2);    // word A: no tick
        EXPECT_EQ(LoadLE16(p.data() + at + 6), 0);                           // its counters
    }
    EXPECT_EQ(LoadLE16(p.data() + g + 4), kGroupInactive);
    app_->currentFrame->eventProgram = nullptr;
}

TEST_F(RunTest, RunHeaderOfAFrame) {
    app_->header.flags1 = 0x8;  // catch-up
    RunHeader* rh = StartFrame();
    ASSERT_NE(rh, nullptr);
    EXPECT_EQ(rh->application, app_);
    EXPECT_EQ(rh->runFlags & (kRunInTick | kRunScaledMouse | kRunCatchUp), kRunInTick | kRunScaledMouse | kRunCatchUp);
    // 300 objects: ((300 * 50) >> 10) + 1 KB, and 8 bytes a slot for the wider pairs.
    EXPECT_EQ(rh->eventBufferHalf, 15 * 1024 + 300 * 8);
    EXPECT_EQ(rh->changedBitsSize, 32 + 16);
    EXPECT_EQ(rh->playerCountMask, 0xFFu);
    EXPECT_EQ(rh->inputMask, 0xFFFFFFFFu);
    EXPECT_EQ(rh->tickRing[9], 20);
    EXPECT_EQ(rh->activityArea.left, -480);
    EXPECT_EQ(rh->activityArea.bottom, 240 + 300);
    EXPECT_EQ(rh->windowBorders.left, -64);
    EXPECT_EQ(rh->windowBorders.bottom, 240 + 16);
    Switches().catchUpGiven = 1;
    Switches().catchUpOn = 0;
    PrepareFrameStart();
    EXPECT_EQ(rh->runFlags & kRunCatchUp, 0);
    Switches().catchUpGiven = 0;
    // Player count masks.
    const uint32_t masks[] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
    for (int n = 0; n <= 4; ++n) EXPECT_EQ(PlayerCountMask(n), masks[n]);
}

TEST_F(RunTest, CurrentApplicationKeepsTheRunHeaderOfTheSameFrame) {
    RunHeader* rh = StartFrame();
    ApplicationRecord* sub = MakeSubApplication();
    RunHeader* replaced = reinterpret_cast<RunHeader*>(0x10);
    {
        CurrentApplicationGuard guard(sub);
        EXPECT_EQ(CurrentApplication(), sub);
        EXPECT_EQ(CurrentRunHeader(), nullptr);
    }
    EXPECT_EQ(CurrentApplication(), app_);
    EXPECT_EQ(CurrentRunHeader(), rh);
    // The frame record is the current one: its run header stays current.
    app_->currentFrame->runHeader = replaced;
    SetCurrentApplication(nullptr);
    EXPECT_EQ(CurrentRunHeader(), nullptr);
    app_->currentFrame->runHeader = rh;
    SetCurrentApplication(app_);
    app_->currentFrame->runHeader = replaced;
    EXPECT_EQ(SetCurrentApplication(app_), app_);
    EXPECT_EQ(CurrentRunHeader(), rh);
    app_->currentFrame->runHeader = rh;
}

TEST_F(RunTest, OpenApplicationsAndWindows) {
    ApplicationRecord* sub = MakeSubApplication();
    sub->frameWindow = reinterpret_cast<plat::WindowTag*>(0x20);
    for (int i = 0; i < 12; ++i) AddOpenApplication(i == 11 ? sub : app_);
    EXPECT_EQ(quillrun::Run().openCapacity, 20);
    EXPECT_EQ(FindApplicationByWindow(sub->frameWindow), sub);
    for (int i = 0; i < 11; ++i) RemoveOpenApplication(app_);
    EXPECT_EQ(quillrun::Run().openCount, 1);
    RemoveOpenApplication(sub);
    EXPECT_EQ(quillrun::Run().open, nullptr);
    EXPECT_EQ(FindApplicationByWindow(sub->frameWindow), nullptr);
}

TEST(MergeSystemPalette, FlagsAndSystemColours) {
    plat::PaletteEntry source[256] = {};
    for (int i = 0; i < 256; ++i) source[i] = {static_cast<uint8_t>(i == 100 ? 0 : i), 1, 2, 7};
    source[101] = {0, 0, 0, 7};
    plat::PaletteEntry out[256];
    MergeSystemPalette(out, source);
    EXPECT_EQ(out[0].flags, 0);
    EXPECT_EQ(out[255].flags, 0);
    EXPECT_EQ(out[10].flags, 4);
    EXPECT_EQ(out[100].red, 0);  // not pure black
    EXPECT_EQ(out[101].red, 8);  // pure black becomes red 8
    EXPECT_EQ(out[245].flags, 4);
    EXPECT_EQ(out[255].red, 255);  // the default palette's white
}

} // namespace
} // namespace runtest

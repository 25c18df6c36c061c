// The two ends of a frame: the end codes and targets that choose what comes
// next, and the frame start with its surface, layers and fade-in road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/utf.h"
#include "platform/window/dialogs.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_queue.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/run/frame_exit.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/position_file.h"
#include "tests/support/stand_in_events.h"
#include "quillrun/objects/object_routines.h"
#include "tests/support/object_stand_in.h"
#include "tests/run/recording_module.h"
#include "tests/support/library_fixture.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillrun;

int Count(const std::string& call) {
    const auto& calls = SeamCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

FrameRecord* NewFrame() {
    auto* frame = static_cast<FrameRecord*>(std::calloc(1, sizeof(FrameRecord)));
    HandleList_Init(&frame->subApplications);
    return frame;
}

// The keys and the mouse waiting when a frame ends or starts are dropped, but
// the system's close key: a run whose frames change at every pass still
// closes by Alt+F4. What is no input stays.
TEST(FrameExit, InputIsDroppedButTheCloseKey) {
    plat::WindowClass cls;
    cls.name = u"QuillTestFrameExitInput";
    cls.procedure = &plat::DefWindowProc;
    ASSERT_TRUE(plat::RegisterWindowClass(cls));
    plat::CreateWindowParams params;
    params.className = u"QuillTestFrameExitInput";
    params.width = 20;
    params.height = 10;
    const plat::WindowHandle window = plat::CreateWindow(params);
    ASSERT_NE(window, nullptr);
    constexpr intptr_t kAlt = intptr_t{1} << 29;
    const uint32_t f4 = plat::vk::F1 + 3;
    struct Posted {
        const char* what;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        bool kept;
    };
    const Posted posted[] = {
        {"a key", plat::msg::KeyDown, 'A', 0, false},
        {"its character", plat::msg::Char, 'a', 0, false},
        {"Alt+F4", plat::msg::SysKeyDown, f4, kAlt, true},
        {"F4 alone", plat::msg::KeyDown, f4, 0, false},
        {"a system key without Alt", plat::msg::SysKeyDown, f4, 0, false},
        {"Alt+X", plat::msg::SysKeyDown, 'X', kAlt, false},
        {"a mouse move", plat::msg::MouseMove, 0, 0, false},
        {"a click", plat::msg::LButtonDown, 0, 0, false},
        {"a command", plat::msg::Command, 1008, 0, true},
    };
    for (const Posted& p : posted) ASSERT_TRUE(plat::PostMessage(window, p.message, p.wParam, p.lParam)) << p.what;
    DiscardInputMessages();
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> left, kept;
    plat::Message m;
    while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove))
        if (m.window == window) left.emplace_back(m.message, m.wParam, m.lParam);
    for (const Posted& p : posted)
        if (p.kept) kept.emplace_back(p.message, p.wParam, p.lParam);
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    plat::DestroyWindow(window);
}

TEST(FrameExit, EndCodesChooseWhatFollows) {
    struct Case {
        const char* what;
        int16_t code;
        int32_t target;
        uint32_t frames;
        int32_t current;
        int32_t state;
        int32_t next;   // checked in state 1 and 0
        bool kept;      // the frame stays loaded
    } cases[] = {
        {"next frame", 1, 0, 3, 0, 1, 1, false},
        {"next after the last", 1, 0, 3, 2, 6, 0, false},
        {"previous frame", 2, 0, 3, 2, 1, 1, false},
        {"previous on the first restarts it", 2, 0, 3, 0, 1, 0, true},
        {"jump to frame 5 of 3: the last", 3, 0x8005, 3, 0, 1, 2, false},
        {"jump to frame 1", 3, 0x8001, 3, 0, 1, 1, false},
        {"jump to its own frame", 3, 0x8000, 3, 0, 1, 0, true},
        {"jump by handle 2", 3, 2, 3, 0, 1, 1, false},
        {"jump by a handle of no frame", 3, 1, 3, 0, 1, 1, false},
        {"jump beyond the handles", 3, 7, 3, 1, 1, 2, false},
        {"restart the application", 4, 0, 3, 2, 0, 0, false},
        {"end of the application", 100, 0, 3, 0, 6, 0, false},
        {"window closed", -2, 0, 3, 0, 6, 0, false},
        {"next of no frames", 1, 0, 0, 0, 6, 0, false},
    };
    uint16_t handles[] = {0, 0xFFFF, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplicationRecord app{};
        app.header.frameCount = c.frames;
        app.header.flags2 = kAppFlags2NoPasswords;
        app.frameHandles = handles;
        app.frameHandleCount = 3;
        app.currentFrameIndex = c.current;
        app.firstFrame = 0;
        FrameRecord* frame = NewFrame();
        frame->endCode = c.code;
        // The jump target is the run header's; ending the frame releases it.
        frame->runHeader = static_cast<RunHeader*>(std::calloc(1, sizeof(RunHeader)));
        ASSERT_NE(frame->runHeader, nullptr);
        frame->runHeader->endTarget = c.target;
        app.currentFrame = frame;
        SetCurrentApplication(&app);
        ProcessFrameExit();
        EXPECT_EQ(app.state, c.state);
        if (c.state != 6) {
            EXPECT_EQ(app.nextFrame, c.next);
        }
        if (c.kept) {
            EXPECT_EQ(app.currentFrame, frame);
            EXPECT_EQ(app.currentFrameIndex, c.current);
            FreeFrame(frame);
        } else {
            EXPECT_EQ(app.currentFrame, nullptr);
            EXPECT_EQ(app.currentFrameIndex, -1);
        }
        SetCurrentApplication(nullptr);
    }
}

quillwriters::Bytes TwoFrames(bool fadeIn, const quillwriters::Bytes& events = {}) {
    quillwriters::AppDataWriter w;
    quillwriters::AppHeaderFields h;
    h.frameCount = 2;
    w.AppHeader(h);
    w.Name(u"Two");
    w.FrameWindow();
    const quillwriters::DefinitionFields backdrop{.handle = 0, .type = 1, .data = quillwriters::Bytes(18, 0)};
    quillwriters::WriteDefinitions(w, {&backdrop, 1});
    for (int i = 0; i < 2; ++i) {
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({64, 48, 0x000080FF, 0x1});
        f.Name(i == 0 ? u"One" : u"Second");
        const quillwriters::LayerFields layers[] = {{u"A"}, {u"B"}};
        f.Layers(layers);
        // Two items above the first layer (backdrop types here) and one on it.
        const quillwriters::FrameItemFields items[] = {{1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 1}, {3, 0, 0, 0, 0, 0, 1}};
        f.Items(items);
        if (fadeIn) {
            const uint8_t fade[32] = {};
            f.FadeIn(fade);
        }
        if (i == 0 && !events.empty()) f.EventProgram(events);
        f.End();
        w.Frame(f);
    }
    w.End();
    return w.bytes();
}

class FrameStart : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        SeamCalls().clear();
        InstallObjectStandIn();
        Events() = EventServices{}; // frames without events
        Switches().errorBoxes = 1;
        SetScreenModeWord(0);
    }
    void TearDown() override {
        if (app_) {
            SetCurrentApplication(app_);
            if (app_->currentFrame) EndFrameObjects(0); // releases the frame's run header
            FreeFrame(app_->currentFrame);
            SetCurrentApplication(nullptr);
            app_->frameWindowRecord = nullptr;
            CloseApplication(app_);
        }
        BgMask_Free(&window_);
        Sprite_DeleteAll(&window_);
        if (window_.sprites) Mem_Free(&window_.sprites->records);
        Mem_Free(&window_.sprites);
        Window_AllocEffectParams(&window_, 0);
        FreeSurfaceHandle(window_.secondSurface); // the sprites' background store, made by a drawn tick
        FreeSurfaceHandle(window_.screen);
        DeleteScreenPrototype(prototype_);
        Objects() = {};
        LibraryFixture::TearDown();
    }
    ApplicationRecord* Open(const quillwriters::Bytes& bytes) {
        quilltest::WriteWholeFile(dir_.File("two.qla"), bytes);
        const std::u16string path = plat::Utf8ToUtf16(dir_.File("two.qla"));
        app_ = OpenApplication(path.c_str(), 0, nullptr, nullptr, kTopLevelFrameWindowStyle, kTopLevelFrameWindowOption);
        if (app_) {
            quilltest::GiveRecordingModule(app_);
            prototype_ = CreateScreenPrototype(32, nullptr);
            app_->surfacePrototype = prototype_;
            app_->frameWindowRecord = &window_;
        }
        return app_;
    }

    quilltest::ScratchDir dir_;
    ApplicationRecord* app_ = nullptr;
    cSurfaceHandle* prototype_ = nullptr;
    WindowContext window_{};
};

TEST_F(FrameStart, MakesTheFrameSurfaceAndRunsWithoutFade) {
    ASSERT_NE(Open(TwoFrames(false)), nullptr);
    app_->nextFrame = 0;
    ASSERT_EQ(BeginFrame(), 0);
    FrameRecord* frame = app_->currentFrame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(app_->state, kStateRunning);
    EXPECT_EQ(app_->currentFrameIndex, 0);
    EXPECT_EQ(WindowTitle(app_), u"Two - One");
    // The frame surface is the window's logical screen, filled with the background.
    ASSERT_NE(frame->surface, nullptr);
    EXPECT_EQ(window_.screen, frame->surface);
    EXPECT_EQ(frame->surface->GetWidth(), 64);
    uint32_t colour = 0;
    frame->surface->GetPixel(5, 5, &colour);
    EXPECT_EQ(colour & 0xFFFFFF, 0x000080FFu);
    // 2 x 2 layers + 16 + the two backdrop items above the first layer.
    EXPECT_EQ(SpriteLayerCount(frame), 22);
    EXPECT_EQ(window_.sprites->capacity, WINDOW_SCREEN_SPRITES + 22 - 1);
    EXPECT_EQ(window_.layerEffectCount, 2);
    // Background masks with margins of 64 by 16.
    EXPECT_EQ(window_.mask.allocatedLeft, -64);
    EXPECT_EQ(window_.mask.allocatedTop, -16);
    EXPECT_EQ(Count("CallStartFrame"), 1);
    // The frame's objects were started (they made its run header); no fade.
    EXPECT_NE(frame->runHeader, nullptr);
    EXPECT_EQ(frame->transition, nullptr);

    // The next frame: the first is freed and the second takes the window.
    frame->endCode = 1;
    ProcessFrameExit();
    EXPECT_EQ(app_->state, kStateStartFrame);
    EXPECT_EQ(app_->currentFrame, nullptr);
    ASSERT_EQ(BeginFrame(), 0);
    EXPECT_EQ(app_->currentFrameIndex, 1);
    EXPECT_EQ(window_.screen, app_->currentFrame->surface);
}

// The frame start reads the program's obstacle tests into the background
// planes it asks for, and builds the event tables for the run header.
TEST_F(FrameStart, TheProgramsObstacleTestsChooseThePlanesAndTablesAreBuilt) {
    quillwriters::EventItemFields condition;
    condition.type = 2;
    condition.number = -1;
    condition.parameters = {{43, quillwriters::Bytes{2, 0}}};
    quillwriters::EventGroupFields group;
    group.conditions = {condition};
    ASSERT_NE(Open(TwoFrames(false, quillwriters::EventProgramBlock({}, {&group, 1}))), nullptr);
    app_->nextFrame = 0;
    ASSERT_EQ(BeginFrame(), 0);
    FrameRecord* frame = app_->currentFrame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->obstacleEventFlags, 2u);
    EXPECT_EQ(window_.mask.obstacleOffset, -1);   // only the platform plane is asked for
    EXPECT_NE(window_.mask.platformOffset, -1);
    EXPECT_EQ(frame->eventTablesBuilt, 1);
    ASSERT_NE(frame->runHeader, nullptr);
    EXPECT_EQ(frame->runHeader->conditionTable, frame->conditionTable);
    EXPECT_EQ(frame->runHeader->eventProgram, frame->eventProgram);
}

// The frame's items make their objects at frame start, through the object
// infos the events' stand-in lists for the definitions they use: without an
// event program, and with one whose condition names the object info (its
// number is the definition handle) and whose header asks for more infos.
TEST_F(FrameStart, ItemsMakeTheirObjectsWithAndWithoutAProgram) {
    struct Case {
        const char* what;
        bool program;
        int32_t infos, capacity;
        uint16_t eventFlags;
    } cases[] = {
        {"no program", false, 1, 300, 0},
        {"a program naming the object", true, 3, 400, kEventFlagOverlap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Events() = EventServices{};
        InstallStandInEvents();
        InstallObjects();
        quillwriters::AppDataWriter w;
        w.AppHeader({});
        w.Name(u"Items");
        w.FrameWindow();
        // Handle 0 a backdrop, 2 an active object; no definition has handle 1.
        quillwriters::DefinitionData active;
        active.Word(42, 0x8);
        const quillwriters::DefinitionFields definitions[] = {{.handle = 0, .type = 1, .data = quillwriters::Bytes(18, 0)},
                                                           {.handle = 2, .type = 2, .data = active.bytes}};
        quillwriters::WriteDefinitions(w, definitions);
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({64, 48, 0, 0});
        const quillwriters::LayerFields layer{u"A", 0x10};
        f.Layers({&layer, 1});
        const quillwriters::FrameItemFields items[] = {{1, 0, 0, 0}, {2, 2, 20, 10}, {3, 2, 30, 12}};
        f.Items(items);
        if (c.program) {
            quillwriters::EventItemFields condition;
            condition.type = 2;
            condition.number = -4;   // tested against other objects
            condition.objectInfo = 2;
            quillwriters::EventGroupFields group;
            group.conditions = {condition};
            quillwriters::EventHeaderFields header;
            header.maximumObjects = 400;
            header.objectInfos = 3;
            f.EventProgram(quillwriters::EventProgramBlock(header, {&group, 1}));
        }
        f.End();
        w.Frame(f);
        w.End();
        ASSERT_NE(Open(w.bytes()), nullptr);
        app_->nextFrame = 0;
        ASSERT_EQ(BeginFrame(), 0);
        FrameRecord* frame = app_->currentFrame;
        ASSERT_NE(frame, nullptr);
        RunHeader* rh = frame->runHeader;
        ASSERT_NE(rh, nullptr);
        EXPECT_EQ(rh->objectInfoCount, c.infos);
        EXPECT_EQ(rh->objectCapacity, c.capacity);
        // One info, for the active object's definition; its two objects made.
        const ObjectInfoRecord& info = rh->objectInfos[0];
        EXPECT_EQ(info.definition, 2);
        EXPECT_EQ(info.type, 2);
        EXPECT_EQ(info.instanceCount, 2);
        EXPECT_EQ(info.eventFlags & kEventFlagOverlap, c.eventFlags);
        if (c.infos > 1) {
            EXPECT_EQ(rh->objectInfos[1].definition, -1);
        }
        EXPECT_EQ(rh->objectCount, 2);
        ASSERT_NE(rh->objectList[0].object, nullptr);
        ASSERT_NE(rh->objectList[1].object, nullptr);
        EXPECT_EQ(rh->objectList[0].object->header.x, 20);
        EXPECT_EQ(rh->objectList[1].object->header.x, 30);
        EXPECT_EQ(rh->objectList[1].object->header.eventFlags & kEventFlagOverlap, c.eventFlags);
        EXPECT_EQ(frame->items[1].created, 1);
        // The table goes with the frame (the sanitizer sees it left or freed twice).
        SetCurrentApplication(app_);
        EndFrameObjects(0);
        FreeFrame(app_->currentFrame);
        app_->currentFrame = nullptr;
        SetCurrentApplication(nullptr);
        app_->frameWindowRecord = nullptr;
        CloseApplication(app_);
        app_ = nullptr;
        DeleteScreenPrototype(prototype_);
        prototype_ = nullptr;
        Sprite_DeleteAll(&window_);
        BgMask_Free(&window_);
    }
    Events() = EventServices{};
}

// A position saved in frame 1 and chosen in frame 0 (end code 7) loads when
// frame 1 starts: its definitions and object capacity are there to compare
// and to make the objects. A file refused before the restart there lets the
// frame start as usual.
TEST_F(FrameStart, APositionOfAnotherFrameLoadsWhenThatFrameStarts) {
    Events() = EventServices{};
    InstallStandInEvents();
    InstallObjects();
    quillwriters::AppDataWriter w;
    quillwriters::AppHeaderFields h;
    h.frameCount = 2;
    w.AppHeader(h);
    w.Name(u"Positions");
    w.FrameWindow();
    quillwriters::DefinitionData active;
    active.Word(42, 0x8);
    const quillwriters::DefinitionFields definitions[] = {{.handle = 0, .type = 1, .data = quillwriters::Bytes(18, 0)},
                                                       {.handle = 2, .type = 2, .data = active.bytes}};
    quillwriters::WriteDefinitions(w, definitions);
    for (int i = 0; i < 2; ++i) {
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({64, 48, 0, 0});
        const quillwriters::LayerFields layer{u"A", 0x10};
        f.Layers({&layer, 1});
        const quillwriters::FrameItemFields items[] = {{1, 2, 20, 10}};
        f.Items(items);
        f.End();
        w.Frame(f);
    }
    w.End();
    ASSERT_NE(Open(w.bytes()), nullptr);
    const std::string path = dir_.File("frame1.qls");
    const std::u16string path16 = plat::Utf8ToUtf16(path);

    // Frame 1: its object moved, saved at tick 7.
    app_->nextFrame = 1;
    ASSERT_EQ(BeginFrame(), 0);
    RunHeader* rh = CurrentRunHeader();
    ASSERT_NE(rh, nullptr);
    ASSERT_EQ(rh->objectCount, 1);
    rh->objectList[0].object->header.x = 55;
    rh->tickCounter = 7;
    const int file = File_CreateA(path.c_str());
    ASSERT_GE(file, 0);
    ASSERT_EQ(WritePositionFile(file), 1);
    File_Close(file);

    // Frame 0 (the previous one) asks for the file: a jump to frame 1.
    auto askInFrame0 = [&] {
        app_->currentFrame->endCode = kEndPreviousFrame;
        ProcessFrameExit();
        ASSERT_EQ(BeginFrame(), 0);
        ASSERT_EQ(app_->currentFrameIndex, 0);
        plat::ResetDialogs();
        plat::ScriptFileDialogAnswer({path16});
        ResetStandInEvents();
        StandInEvents().endAtPass = 1;
        StandInEvents().endCode = kEndLoadPositionAsk;
        const int32_t code = RunFramePass();
        ASSERT_EQ(code, kEndJump);
        EXPECT_EQ(CurrentRunHeader()->endTarget, 0x8001);
        EXPECT_EQ(app_->positionLoadPending, 1);
        app_->currentFrame->endCode = static_cast<int16_t>(code);
        ResetStandInEvents();
        ProcessFrameExit();
        EXPECT_EQ(app_->nextFrame, 1);
    };
    askInFrame0();
    plat::ClearMessageBoxLog();
    ASSERT_EQ(BeginFrame(), 0);
    EXPECT_EQ(app_->positionLoadPending, 0);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    rh = CurrentRunHeader();
    ASSERT_NE(rh, nullptr);
    EXPECT_EQ(rh->tickCounter, 7);
    EXPECT_EQ(rh->objectCapacity, 300);
    ASSERT_EQ(rh->objectCount, 1);
    EXPECT_EQ(rh->objectList[0].object->header.x, 55);
    EXPECT_EQ(app_->state, kStateRunning);

    // The file is no position file by the time frame 1 starts.
    askInFrame0();
    quilltest::WriteWholeFile(path, quillwriters::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e', ' ', 'o', 'f', 0});
    plat::ClearMessageBoxLog();
    ASSERT_EQ(BeginFrame(), 0);
    ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat::MessageBoxLog()[0].text, u"This file is not a QLW application position file.");
    rh = CurrentRunHeader();
    ASSERT_NE(rh, nullptr);
    EXPECT_EQ(rh->tickCounter, 0);
    ASSERT_EQ(rh->objectCount, 1);
    EXPECT_EQ(rh->objectList[0].object->header.x, 20);
    EXPECT_EQ(app_->state, kStateRunning);
    plat::ResetDialogs();
    ResetStandInEvents();
    // The frame's table goes with the frame, while the stand-in is installed.
    SetCurrentApplication(app_);
    EndFrameObjects(0);
    FreeFrame(app_->currentFrame);
    app_->currentFrame = nullptr;
    Events() = EventServices{};
}

// Every road that starts the frame again where it stands makes all its
// placed objects again: the frame items no longer count as made.
TEST_F(FrameStart, AFrameStartedAgainInPlaceMakesItsObjectsAgain) {
    struct Case {
        const char* what;
        int16_t passCode;   // an end code the pass acts on itself (0: none)
        int16_t exitCode;   // else the frame's end code and target
        int32_t target;
    } cases[] = {
        {"restart the frame", kEndRestartFrame, 0, 0},
        {"a position load of this frame that fails", kEndLoadPositionNow, 0, 0},
        {"previous on the first frame", 0, kEndPreviousFrame, 0},
        {"jump to its own frame", 0, kEndJump, 0x8000},
    };
    Events() = EventServices{};
    InstallStandInEvents();
    InstallObjects();
    quillwriters::AppDataWriter w;
    quillwriters::AppHeaderFields h;
    h.frameCount = 2;
    w.AppHeader(h);
    w.Name(u"Again");
    w.FrameWindow();
    quillwriters::DefinitionData active;
    active.Word(42, 0x8);
    const quillwriters::DefinitionFields definitions[] = {{.handle = 2, .type = 2, .data = active.bytes}};
    quillwriters::WriteDefinitions(w, definitions);
    for (int i = 0; i < 2; ++i) {
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({64, 48, 0, 0});
        const quillwriters::LayerFields layer{u"A", 0x10};
        f.Layers({&layer, 1});
        const quillwriters::FrameItemFields items[] = {{1, 2, 20, 10}, {2, 2, 30, 12}};
        f.Items(items);
        f.End();
        w.Frame(f);
    }
    w.End();
    ASSERT_NE(Open(w.bytes()), nullptr);
    app_->nextFrame = 0;
    ASSERT_EQ(BeginFrame(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRecord* frame = app_->currentFrame;
        ASSERT_NE(CurrentRunHeader(), nullptr);
        ASSERT_EQ(CurrentRunHeader()->objectCount, 2);
        CurrentRunHeader()->objectList[0].object->header.x = 55;
        if (c.passCode) {
            plat::ResetDialogs();   // the position's file box is cancelled
            ResetStandInEvents();
            StandInEvents().endAtPass = 1;
            StandInEvents().endCode = c.passCode;
            EXPECT_EQ(RunFramePass(), 0);
            ResetStandInEvents();
        } else {
            frame->endCode = c.exitCode;
            CurrentRunHeader()->endTarget = c.target;
            ProcessFrameExit();
            ASSERT_EQ(app_->currentFrame, frame);   // the frame stays loaded
            ASSERT_EQ(BeginFrame(), 0);
        }
        EXPECT_EQ(app_->currentFrame, frame);
        RunHeader* rh = CurrentRunHeader();
        ASSERT_NE(rh, nullptr);
        ASSERT_EQ(rh->objectCount, 2);
        ASSERT_NE(rh->objectList[0].object, nullptr);
        ASSERT_NE(rh->objectList[1].object, nullptr);
        EXPECT_EQ(rh->objectList[0].object->header.x, 20);
        EXPECT_EQ(rh->objectList[1].object->header.x, 30);
    }
    plat::ResetDialogs();
    // The frame's table goes with the frame, while the stand-in is installed.
    SetCurrentApplication(app_);
    EndFrameObjects(0);
    FreeFrame(app_->currentFrame);
    app_->currentFrame = nullptr;
    Events() = EventServices{};
}

TEST_F(FrameStart, AFadeInThatCannotStartStartsTheFrameAtOnce) {
    ASSERT_NE(Open(TwoFrames(true)), nullptr);
    app_->nextFrame = 0;
    plat::ClearMessageBoxLog();
    ASSERT_EQ(BeginFrame(), 0);
    // The definition names no module: no transition, no box.
    EXPECT_EQ(app_->currentFrame->transition, nullptr);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    // The frame start was finished at once: the first pass no longer waits for a fade.
    ASSERT_NE(CurrentRunHeader(), nullptr);
    EXPECT_EQ(CurrentRunHeader()->runFlags & kRunFirstPassBeforeFade, 0);
    EXPECT_EQ(app_->state, kStateRunning);
}

TEST_F(FrameStart, AFrameThatDoesNotLoadEndsTheApplication) {
    ASSERT_NE(Open(TwoFrames(false)), nullptr);
    app_->nextFrame = 2;
    EXPECT_EQ(BeginFrame(), -1);
    EXPECT_EQ(app_->state, kStateFinished);
    EXPECT_EQ(app_->currentFrame, nullptr);
}

} // namespace

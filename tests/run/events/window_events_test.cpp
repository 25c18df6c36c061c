// The window-message raisers on a frame with events: menu commands and close
// requests with their handled flag, clicks (on objects with and without a
// sprite, recorded in record mode, routed into a sub-application), the wheel,
// dropped files, and keys while the run is paused.
#include <gtest/gtest.h>

#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/run/frame_surface.h"
#include "tests/run/events/input_fixture.h"

namespace {

using namespace inputtest;

constexpr int16_t kMenuCommand = -14, kFilesDropped = -15, kCloseRequest = -21;
constexpr int16_t kResume = -8;

// A group of one condition whose probe logs Z (object 5) when it runs.
EventGroupFields Logging(EventItemFields condition) { return GroupOf({std::move(condition)}, {Probe(kZ, kScore)}); }

EventItemFields FrameItem(int16_t number) {
    EventItemFields i;
    i.type = kFrame;
    i.number = number;
    return i;
}

class WindowEventsTest : public InputTest {
protected:
    // The system conditions of menus, closing and drops log what the raiser
    // left, and take the command when `take` is set.
    void Watch(bool take) {
        Script() = [this, take] {
            seen_.push_back(rh_->currentValue);
            if (take) rh_->handled = 1;
            return true;
        };
    }
    std::vector<intptr_t> seen_;
};

TEST_F(WindowEventsTest, MenuCommandsAndCloseRequestsAnswerWhetherAnEventTookThem) {
    StartInput({Logging(SystemItem(kMenuCommand)), Logging(SystemItem(kCloseRequest))});
    ASSERT_NE(rh_, nullptr);
    struct Case {
        const char* what;
        bool take, paused;
        int32_t handled;
        const char* log;
    } cases[] = {
        {"taken", true, false, 1, "5"},
        {"not taken", false, false, 0, "5"},
        {"paused: nothing raised", true, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watch(c.take);
        if (c.paused) PauseRun();
        rh_->tickCounter = 7;
        Log().clear();
        EXPECT_EQ(RaiseMenuCommandEvent(0x12345, 99), c.handled);
        EXPECT_EQ(Joined(Log()), c.log);
        if (!c.paused) {
            EXPECT_EQ(rh_->currentValue, 0x2345);   // the id's 16 bits
            EXPECT_EQ(rh_->menuValue, 99);
        }
        Log().clear();
        EXPECT_EQ(RaiseCloseRequestEvent(), c.handled);
        EXPECT_EQ(Joined(Log()), c.log);
        EXPECT_EQ(rh_->closeRequestTick, c.paused ? 0 : 7);
        if (c.paused) ResumeRun();
        rh_->closeRequestTick = 0;
    }
}

TEST_F(WindowEventsTest, ClicksRaiseTheirButtonConditions) {
    // -5 waits for a left click, another for a left double click; -6 for a
    // right click in the zone (10, 10)-(20, 20).
    StartInput({GroupOf({KeyItem(-5, {Button(0)})}, {Probe(kZ, kScore)}),
                GroupOf({KeyItem(-5, {Button(0x100)})}, {Probe(kX)}),
                GroupOf({KeyItem(-6, {Button(2), Zone(10, 10, 20, 20)})}, {Probe(kY)})});
    ASSERT_NE(rh_, nullptr);
    struct Case {
        const char* what;
        int32_t kind, x, y;
        const char* log;
    } cases[] = {
        {"left", 0, 50, 50, "5"},
        {"double left: not a left click", 0x100, 50, 50, "2 1 0"},
        {"right in the zone", 2, 10, 19, "4 3"},
        {"right at the zone's right edge", 2, 20, 15, ""},
        {"middle in the zone", 1, 15, 15, ""},
        {"no button", 3, 15, 15, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MouseAt(c.x, c.y);
        Log().clear();
        RaiseMouseClickEvents(c.kind);
        EXPECT_EQ(Joined(Log()), c.log);
        EXPECT_EQ(rh_->mouse.x, c.x);
        EXPECT_EQ(rh_->mouse.y, c.y);
    }
    // The last click stays for the polled tests until the tick ends.
    EXPECT_EQ(rh_->lastClick, 1);
    EXPECT_TRUE(DispatchPolledCondition(Held(kKeyboard, -5, {Button(1)})));
    EXPECT_FALSE(DispatchPolledCondition(Held(kKeyboard, -5, {Button(0)})));
    // Mouse events off: nothing raised, nothing kept.
    rh_->mouseEventsOff = 1;
    rh_->lastClick = -1;
    Log().clear();
    RaiseMouseClickEvents(0);
    EXPECT_EQ(Joined(Log()), "");
    EXPECT_EQ(rh_->lastClick, -1);
}

// A click on an object raises -7 with the object alone selected: through its
// sprite, or by its rectangle when it has none; the qualifier's other
// members get nothing.
TEST_F(WindowEventsTest, ClickOnAnObjectSelectsIt) {
    StartInput({GroupOf({KeyItem(-7, {Button(0), ObjectParam(kX)})}, {Probe(kX)}),
                GroupOf({KeyItem(-7, {Button(0), ObjectParam(kQ)})}, {Probe(kQ)}),
                GroupOf({KeyItem(-7, {Button(0), ObjectParam(kW)})}, {Probe(kW)})},
               true);
    ASSERT_NE(rh_, nullptr);
    constexpr int kWSlot = 6;
    ObjectRecord* w = Object(kWSlot);
    ASSERT_NE(SpriteOf(w), nullptr);
    // X's object 1 by its rectangle (X has no sprite), W by its sprite.
    Place(1, 30, 30, 10, 10);
    Place(kWSlot, 60, 30, 10, 10);
    Sprite_SetRect(rh_->frameWindowRecord, SpriteOf(w), 60, 30, 70, 40);
    // Made before the frame's tables, W's sprite did not get the collision
    // bit that the searches look for; an object made later has it.
    Sprite_SetCollides(rh_->frameWindowRecord, SpriteOf(w), 1);
    Sprite_CommitAll(rh_->frameWindowRecord);
    struct Case {
        const char* what;
        int32_t x, y;
        const char* log;
    } cases[] = {
        {"X without a sprite", 35, 39, "1 1"},
        {"past its rectangle", 40, 35, ""},
        {"W's sprite", 69, 30, "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MouseAt(c.x, c.y);
        Log().clear();
        RaiseMouseClickEvents(0);
        EXPECT_EQ(Joined(Log()), c.log);
    }
    EXPECT_EQ(rh_->clickedObject, w);
    EXPECT_EQ(rh_->clickedNumber, kWSlot);
    EXPECT_EQ(rh_->currentParameter, rh_->clickedObjectInfo);
    EXPECT_EQ(&rh_->objectInfos[rh_->clickedObjectInfo], w->header.objectInfo);
    // An object being destroyed is not clicked.
    Object(1)->header.flags2 |= kObject2Disappearing;
    MouseAt(35, 35);
    Log().clear();
    RaiseMouseClickEvents(0);
    EXPECT_EQ(Joined(Log()), "");
}

// Record mode: the click goes into the recording, then to the events.
TEST_F(WindowEventsTest, ClickInRecordModeIsRecorded) {
    StartInput({Logging(KeyItem(-5, {Button(0x102)}))});
    ASSERT_NE(rh_, nullptr);
    InputRecording* recording = CreateInputRecording(rh_, nullptr);
    ASSERT_NE(recording, nullptr);
    StartInputRecording(recording);
    rh_->recording = recording;
    rh_->recorderMode = 1;
    Log().clear();
    RaiseMouseClickEvents(0x102);
    EXPECT_EQ(Joined(Log()), "5");
    ASSERT_GE(recording->position, 2u);
    EXPECT_EQ(recording->buffer[recording->position - 2], kRecordClick);
    EXPECT_EQ(recording->buffer[recording->position - 1], 0x82);
    rh_->recorderMode = 0;
    rh_->recording = nullptr;
    FreeInputRecording(recording);
}

TEST_F(WindowEventsTest, WheelRaisesUpOrDownAndIsPolledTheNextTick) {
    StartInput({Logging(KeyItem(-11)), GroupOf({KeyItem(-12)}, {Probe(kX)})});
    ASSERT_NE(rh_, nullptr);
    struct Case {
        int16_t delta;
        const char* log;
        bool upNext, downNext;
    } cases[] = {{120, "5", true, false}, {-240, "2 1 0", false, true}, {0, "5", false, false}};
    const EventItem up = Held(kKeyboard, -11, {}), down = Held(kKeyboard, -12, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        rh_->tickCounter = 20;
        Log().clear();
        RaiseMouseWheelEvent(static_cast<uintptr_t>(static_cast<uint16_t>(c.delta)) << 16 | 0x8);
        EXPECT_EQ(Joined(Log()), c.log);
        EXPECT_EQ(rh_->currentValue, c.delta);
        EXPECT_EQ(rh_->wheelDelta, c.delta);
        rh_->eventRecords[0] = {};
        // The expression gives the delta.
        ExpWheelDelta();
        EXPECT_EQ(CurrentValue()->integer, c.delta);
        // Polled: the tick after the move only.
        EXPECT_FALSE(DispatchPolledCondition(up));
        rh_->tickCounter = 21;
        EXPECT_EQ(DispatchPolledCondition(up), c.upNext);
        EXPECT_EQ(DispatchPolledCondition(down), c.downNext);
        rh_->tickCounter = 22;
        EXPECT_FALSE(DispatchPolledCondition(up));
        EXPECT_FALSE(DispatchPolledCondition(down));
    }
}

class DropTest : public WindowEventsTest {
protected:
    // Files dropped on the window: the drop the window layer hands over.
    plat::DropHandle Drop(const std::vector<std::u16string>& files) {
        plat::DragAcceptFiles(window_, true);
        plat::Point p{10, 10};
        plat::ClientToScreen(window_, &p);
        plat::InjectDropFiles(p, files);
        plat::Message m;
        plat::DropHandle drop = nullptr;
        while (!drop && plat::PeekMessage(&m, nullptr, plat::msg::DropFiles, plat::msg::DropFiles, plat::peek::Remove))
            drop = reinterpret_cast<plat::DropHandle>(m.wParam);
        EXPECT_NE(drop, nullptr);
        return drop;
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        const char16_t* at = rh_->droppedNames;
        for (int i = 0; at && i < rh_->droppedCount; ++i) {
            names.emplace_back(at);
            at += names.back().size() + 1;
        }
        return names;
    }
};

TEST_F(DropTest, DroppedNamesInOrderAndTheDropFinished) {
    StartInput({Logging(SystemItem(kFilesDropped))});
    ASSERT_NE(rh_, nullptr);
    Watch(false);
    plat::DropHandle drop = Drop({u"/tmp/a.txt", u"/tmp/b\u00e9.png"});
    Log().clear();
    RaiseFilesDroppedEvent(drop);
    EXPECT_EQ(Joined(Log()), "5");
    EXPECT_EQ(rh_->droppedCount, 2);
    EXPECT_EQ(rh_->droppedFlag, 1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"/tmp/a.txt", u"/tmp/b\u00e9.png"}));
    EXPECT_EQ(plat::GetDropFileCount(drop), 0u);   // finished
    // A second drop replaces the names.
    RaiseFilesDroppedEvent(Drop({u"c"}));
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"c"});
}

// No buffer for the names (two tries): count 0, nothing raised, the drop
// still finished (LeakSanitizer sees no drop left); while paused the same.
TEST_F(DropTest, NoNameBufferOrPausedRaisesNothingAndFinishesTheDrop) {
    StartInput({Logging(SystemItem(kFilesDropped))});
    ASSERT_NE(rh_, nullptr);
    Watch(false);
    plat::DropHandle drop = Drop({u"x", u"y"});
    FailEngineAllocations(2);
    Log().clear();
    RaiseFilesDroppedEvent(drop);
    FailEngineAllocations(0);
    EXPECT_EQ(Joined(Log()), "");
    EXPECT_EQ(rh_->droppedCount, 0);
    EXPECT_EQ(rh_->droppedFlag, 0);
    EXPECT_EQ(plat::GetDropFileCount(drop), 0u);
    PauseRun();
    drop = Drop({u"z"});
    RaiseFilesDroppedEvent(drop);
    EXPECT_EQ(Joined(Log()), "");
    EXPECT_EQ(plat::GetDropFileCount(drop), 0u);
    ResumeRun();
}

// While paused only a key that ends a wait-for-key pause acts: the awaited
// one, or any for -1; it resumes the run and raises frame condition -8.
TEST_F(WindowEventsTest, PausedRunTakesOnlyTheKeyThatEndsItsPause) {
    StartInput({Logging(FrameItem(kResume)), GroupOf({KeyItem(-9)}, {Probe(kX)}),
                Logging(SystemItem(kMenuCommand)), GroupOf({KeyItem(-5, {Button(0)})}, {Probe(kY)}),
                GroupOf({KeyItem(-11)}, {Probe(kY)})});
    ASSERT_NE(rh_, nullptr);
    SetRoutine(kFrame, kResume, ScriptedCondition, ScriptedCondition);
    struct Case {
        const char* what;
        int32_t awaited, key;
        bool resumes;
    } cases[] = {
        {"the awaited key", 'A', 'A', true},
        {"another key", 'A', 'B', false},
        {"any key", -1, 'B', true},
        {"a pause not waiting for a key", 0, 'A', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PauseRun();
        rh_->pauseKey = c.awaited;
        rh_->tickCounter = 40;
        rh_->resumeTick = 0;
        rh_->idleTime = 500;
        Log().clear();
        // Nothing else reaches the events.
        EXPECT_EQ(RaiseMenuCommandEvent(5, 0), 0);
        RaiseMouseClickEvents(0);
        RaiseMouseWheelEvent(120u << 16);
        ClearKeyFlag();
        EXPECT_EQ(Joined(Log()), "");
        EXPECT_EQ(rh_->idleTime, 500);
        RaiseKeyPressEvent(c.key);
        EXPECT_EQ(Joined(Log()), c.resumes ? "5" : "");
        EXPECT_EQ(rh_->pauseDepth, c.resumes ? 0 : 1);
        EXPECT_EQ(rh_->resumeTick, c.resumes ? 40 : 0);
        if (!c.resumes) ResumeRun();
    }
    // Running: a key restarts the idle time and raises -9.
    rh_->idleTime = 500;
    Log().clear();
    RaiseKeyPressEvent('Q');
    EXPECT_EQ(Joined(Log()), "2 1 0");
    EXPECT_EQ(rh_->idleTime, 0);
    rh_->idleTime = 300;
    ClearKeyFlag();
    EXPECT_EQ(rh_->idleTime, 0);
}

// A click on a sub-application shown in its own window raises the click
// events of that application with the message's click kind.
struct RoutedClick {
    ApplicationRecord* current;
    int32_t kind;
};
std::vector<RoutedClick> routed;
ApplicationRecord* routedSub = nullptr;

TEST_F(WindowEventsTest, ClickRoutedIntoASubApplicationWindow) {
    StartInput({});
    ASSERT_NE(rh_, nullptr);
    ApplicationRecord sub{};
    sub.parent = app_;
    sub.creationFlags = kCreationOwnWindow;
    routedSub = &sub;
    Objects().NextSubApplicationObject = [](ObjectRecord* after) {
        return after ? nullptr : reinterpret_cast<ObjectRecord*>(&routed);
    };
    Objects().DescribeSubApplication = [](ObjectRecord*, SubApplicationView* view) {
        *view = {routedSub, 100, 50, 80, 60, 1};
        return int32_t{1};
    };
    routed.clear();
    Events().RaiseMouseClickEvents = [](int32_t kind) { routed.push_back({CurrentApplication(), kind}); };
    const uint32_t inside = (60u << 16) | 120u;
    struct Case {
        uint32_t message;
        int32_t kind;
    } cases[] = {{plat::msg::LButtonDown, 0},           {plat::msg::MButtonDown, 1},
                 {plat::msg::RButtonDown, 2},           {plat::msg::LButtonDoubleClick, 0x100},
                 {plat::msg::MButtonDoubleClick, 0x101}, {plat::msg::RButtonDoubleClick, 0x102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        routed.clear();
        EXPECT_EQ(RouteClickToSubApplication(c.message, inside), 1);
        ASSERT_EQ(routed.size(), 1u);
        EXPECT_EQ(routed[0].current, &sub);
        EXPECT_EQ(routed[0].kind, c.kind);
        EXPECT_EQ(CurrentApplication(), app_);
    }
    Objects().NextSubApplicationObject = nullptr;
    Objects().DescribeSubApplication = nullptr;
}

} // namespace

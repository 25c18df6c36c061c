// The keyboard-and-mouse routines: keys through the window layer and through
// a playing recording, the pressed-key memory in the group's word A, zones,
// the objects under the mouse, the mouse expressions and the pointer.
#include <gtest/gtest.h>

#include "quillcore/media/sprites/sprite.h"
#include "tests/run/events/input_fixture.h"

namespace {

using namespace inputtest;

constexpr uint8_t kPolledFlag = 0x20;

class KeyboardMouseTest : public InputTest {
protected:
    // A recording that plays back, its key states set by hand.
    InputRecording* Playing() {
        InputRecording* r = CreateInputRecording(rh_, nullptr);
        EXPECT_NE(r, nullptr);
        rh_->recording = r;
        rh_->recorderMode = 2;
        return r;
    }
};

// A key held for ten ticks: pressed (-1) on its first tick only, down (-2)
// on all ten; pressed again after a tick without it. The groups are in the
// main list, tested as a frame's first ticks: word A starts unarmed, so the
// first tick counts.
class KeyHeldTest : public KeyboardMouseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyHeldTest, PressedOnceDownEveryTick) {
    const bool recorded = GetParam();
    StartInput({GroupOf({KeyItem(-1, {Key('K')}, kPolledFlag)}, {Probe(kZ, kScore)}),
                GroupOf({KeyItem(-2, {Key('K')}, kPolledFlag)}, {Probe(kY)})});
    ASSERT_NE(rh_, nullptr);
    InputRecording* r = recorded ? Playing() : nullptr;
    auto press = [&](bool down) {
        if (r) {
            r->playedKeys['K'] = down ? 1 : 0;
        } else {
            PressKey('K', down);
        }
    };
    press(true);
    int pressed = 0, down = 0;
    for (int32_t t = 1; t <= 10; ++t) {
        const std::string log = Tick(t);
        if (log.find('5') != std::string::npos) ++pressed;
        if (log.find("4 3") != std::string::npos) ++down;
        if (t == 1) {
            EXPECT_EQ(log, "5 4 3");
        }
    }
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(down, 10);
    press(false);
    EXPECT_EQ(Tick(11), "");
    press(true);
    EXPECT_EQ(Tick(12), "5 4 3");
    EXPECT_EQ(Tick(13), "4 3");
    press(false);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyHeldTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Played" : "WindowLayer"; });

// Negated: true while the key is up, and false while held after its first tick.
TEST_F(KeyboardMouseTest, PressedNegatedAndAnotherWindowActive) {
    StartInput({GroupOf({KeyItem(-1, {Key('K')}, kPolledFlag, true)}, {Probe(kZ, kScore)})});
    ASSERT_NE(rh_, nullptr);
    EXPECT_EQ(Tick(1), "5");
    PressKey('K', true);
    EXPECT_EQ(Tick(2), "");
    EXPECT_EQ(Tick(3), "5");
    // Another application's window active: every key counts as up.
    plat::SetActiveWindow(MakeWindow(600, 400));
    EXPECT_EQ(Tick(4), "5");
    EXPECT_FALSE(RunKeyDown('K'));
    plat::SetActiveWindow(window_);
    EXPECT_TRUE(RunKeyDown('K'));
    PressKey('K', false);
}

// Zones are half-open: the left and top edges in, the right and bottom out.
TEST_F(KeyboardMouseTest, MouseInZone) {
    StartInput({});
    ASSERT_NE(rh_, nullptr);
    struct Case {
        int32_t x, y;
        bool in;
    } cases[] = {{10, 20, true}, {29, 39, true}, {30, 25, false}, {15, 40, false}, {9, 25, false}, {15, 19, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        rh_->mouse = {c.x, c.y};
        EXPECT_EQ(DispatchPolledCondition(Held(kKeyboard, -3, {Zone(10, 20, 30, 40)})), c.in);
        EventItem negated = Held(kKeyboard, -3, {Zone(10, 20, 30, 40)});
        negated.at[11] = 1;
        EXPECT_EQ(DispatchPolledCondition(negated), !c.in);
    }
}

// The objects of the list under the mouse stay selected; negated, the test
// holds when none of them is. W has a sprite, X and Y none.
TEST_F(KeyboardMouseTest, MouseOverObjects) {
    StartInput({ScriptGroup()}, true);
    ASSERT_NE(rh_, nullptr);
    constexpr int kWSlot = 6;
    Place(0, 10, 10, 10, 10);
    Place(1, 15, 15, 10, 10);
    Place(3, 12, 12, 4, 4);
    Place(kWSlot, 40, 10, 10, 10);
    Sprite_SetRect(rh_->frameWindowRecord, SpriteOf(Object(kWSlot)), 40, 10, 50, 20);
    // Made before the frame's tables, W's sprite did not get the collision
    // bit that the searches look for; an object made later has it.
    Sprite_SetCollides(rh_->frameWindowRecord, SpriteOf(Object(kWSlot)), 1);
    Sprite_CommitAll(rh_->frameWindowRecord);
    struct Case {
        const char* what;
        int32_t x, y;
        uint16_t list;
        bool negated;
        bool result;
        const char* selection;
    } cases[] = {
        {"two X under it", 16, 16, kX, false, true, "X[1 0]/2 Y- Z-"},
        {"one X", 11, 11, kX, false, true, "X[0]/1 Y- Z-"},
        {"nothing under it", 30, 30, kX, false, false, "X[2 1 0]/3 Y- Z-"},
        {"only W under it", 45, 15, kX, false, false, "X[]/0 Y- Z-"},
        {"negated, one X under it", 11, 11, kX, true, false, "X[2 1 0]/3 Y- Z-"},
        {"negated, none", 30, 30, kX, true, true, "X[2 1 0]/3 Y- Z-"},
        {"qualifier", 13, 13, kQ, false, true, "X[0]/1 Y[3]/1 Z-"},
        {"W by its sprite", 45, 19, kW, false, true, "X- Y- Z-"},
        {"W, past its sprite", 50, 15, kW, false, false, "X- Y- Z-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool result = InEvent([&] {
            rh_->mouse = {c.x, c.y};
            return MouseOverObjects(ListOf(c.list), c.negated);
        });
        EXPECT_EQ(result, c.result);
        std::string selection;
        InEvent([&] {
            rh_->mouse = {c.x, c.y};
            MouseOverObjects(ListOf(c.list), c.negated);
            selection = Selections();
            return true;
        });
        EXPECT_EQ(selection, c.selection);
    }
    // An object being destroyed is not under the mouse.
    Object(0)->header.flags2 |= kObject2Disappearing;
    EXPECT_FALSE(InEvent([&] {
        rh_->mouse = {11, 11};
        return MouseOverObjects(ListOf(kX), false);
    }));
    // No room to gather them: the negation answers.
    EXPECT_TRUE(InEvent([&] {
        rh_->mouse = {16, 16};
        FailEngineAllocations(1);
        return MouseOverObjects(ListOf(kX), true);
    }));
}

// The mouse expressions give its place, 0 with mouse input off; the pointer
// actions drive the display count once, and not at all with mouse input off.
TEST_F(KeyboardMouseTest, MouseExpressionsAndPointer) {
    StartInput({});
    ASSERT_NE(rh_, nullptr);
    rh_->mouse = {123, -45};
    auto value = [&](void (*expression)()) {
        rh_->eventRecords[0] = {};
        expression();
        return CurrentValue()->integer;
    };
    EXPECT_EQ(value(ExpMouseX), 123);
    EXPECT_EQ(value(ExpMouseY), -45);
    // The platform's counter, read without changing it.
    auto platformCount = [] {
        const int32_t count = plat::ShowCursor(true) - 1;
        plat::ShowCursor(false);
        return count;
    };
    rh_->cursorCount = static_cast<int16_t>(platformCount());
    ASSERT_EQ(rh_->cursorCount, 0);
    const EventItem hide = Held(kKeyboard, 0, {}, false), show = Held(kKeyboard, 1, {}, false);
    const EventItem visible = Held(kKeyboard, -10, {});
    EXPECT_TRUE(DispatchPolledCondition(visible));
    DispatchAction(hide);
    EXPECT_EQ(rh_->cursorCount, -1);
    EXPECT_FALSE(DispatchPolledCondition(visible));
    DispatchAction(hide);  // already hidden: not driven again
    EXPECT_EQ(platformCount(), -1);
    DispatchAction(show);
    EXPECT_EQ(rh_->cursorCount, 0);
    EXPECT_EQ(platformCount(), 0);
    EXPECT_TRUE(DispatchPolledCondition(visible));
    DispatchAction(show);
    EXPECT_EQ(platformCount(), 0);
    // Mouse input off.
    rh_->mouseEventsOff = 1;
    EXPECT_EQ(value(ExpMouseX), 0);
    EXPECT_EQ(value(ExpMouseY), 0);
    DispatchAction(hide);
    EXPECT_EQ(platformCount(), 0);
    EXPECT_EQ(rh_->cursorCount, 0);
    rh_->mouseEventsOff = 0;
}

} // namespace

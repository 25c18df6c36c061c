// The input recorder on the virtual clock: recordings written by frames
// (checked byte for byte), a round trip through the file, and damaged files
// from the writer.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_display.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/run/recorder.h"
#include "tests/support/stand_in_events.h"
#include "tests/run/run/run_fixture.h"
#include "quillrun/app/writers/recording_writer.h"

namespace runtest {
namespace {

using quillwriters::Bytes;
using quillwriters::RecordingWriter;

// Its two bytes differ, so the byte order in the file shows: 0x34 comes first.
constexpr uint16_t kSeed = 0x1234;
// The position in the array decides the input: index 2 is the key that sets kInputLeft, and 'A' at
// index 4 serves as the fire key in the round trip.
const uint16_t kPlayerKeys[8] = {plat::vk::Up, plat::vk::Down, plat::vk::Left, plat::vk::Right, 'A', 'S', 'D', 'F'};

// Takes the input messages from the queue (which brings the key states up to
// date) and handles the rest.
void Pump() {
    // The limit of 1000 keeps a window that goes on posting messages to itself from hanging the
    // test.
    plat::Message m;
    for (int i = 0; i < 1000 && plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove); ++i) plat::DispatchMessage(&m);
}

std::vector<std::string> ClickCalls() {
    std::vector<std::string> clicks;
    // The log holds other calls as well; searching backwards from position 0 matches only at the
    // start, so this keeps the entries with that prefix.
    for (const std::string& call : SeamCalls())
        if (call.rfind("RaiseMouseClickEvents", 0) == 0) clicks.push_back(call);
    return clicks;
}

class RecorderTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        MoveMouse(0, 0);
        // The clicks go through the events stand-in, which records them.
        EventServices scripted = Events();
        InstallStandInEvents();
        scripted.RaiseMouseClickEvents = Events().RaiseMouseClickEvents;
        Events() = scripted;
    }
    void TearDown() override {
        // The name was allocated by NewFrame and is released while the frame record still exists,
        // before the base TearDown.
        if (app_->currentFrame) FreeAndClear(app_->currentFrame->recordingName);
        InputTest::TearDown();
    }

    // The position takes effect only once the queue is emptied, so injecting and pumping belong
    // together.
    void MoveMouse(int32_t x, int32_t y) {
        plat::InjectMouseMoveTo(window_, {x, y});
        Pump();
    }

    // A new frame of the given players; its run header reset as the frame
    // start does (twice).
    RunHeader* NewFrame(uint8_t players, uint16_t seed, uint32_t flags, const std::string& file) {
        // Starting a frame replaces the current one, after which the old name could no longer be
        // reached.
        if (app_->currentFrame) FreeAndClear(app_->currentFrame->recordingName);
        RunHeader* rh = StartFrame();
        FrameRecord* frame = app_->currentFrame;
        frame->flags |= flags;
        if (!file.empty()) {
            const std::u16string name = plat::Utf8ToUtf16(file);
            // The extra zeroed element is the terminator; the copy below moves the characters
            // alone.
            frame->recordingName = static_cast<char16_t*>(std::calloc(name.size() + 1, sizeof(char16_t)));
            std::memcpy(frame->recordingName, name.data(), name.size() * sizeof(char16_t));
        }
        // Players and seed go in before the resets, so that the resets already see them.
        rh->playerCount = players;
        rh->randomSeed = seed;
        ResetRunHeader();
        ResetRunHeader();
        return rh;
    }
    RunHeader* StartRecording(const std::string& file, uint8_t players = 1) {
        return NewFrame(players, kSeed, kFrameRecordInput, file);
    }

    // The order matters: queued input reaches the key states first, then the clock moves on by 20,
    // and the tick reads both.
    void Tick() {
        Pump();
        clock_.Advance(20);
        RunTick();
    }

    // The file is read only after the frame's objects have ended, since that is when the recording
    // is written out.
    Bytes EndFrame(const std::string& file) {
        EndFrameObjects(0);
        return quilltest::ReadWholeFile(file);
    }
};

// The bytes show the layout. The seed is stored low byte first, code 1 ends a tick and code 0 ends
// the recording. Mouse coordinates follow code 5 high byte first: 0x01 0x2C is 300 and 0x00 0x0A
// is 10.
TEST_F(RecorderTest, ShortRecordingsByteForByte) {
    const std::string file = dir_.File("short.rec");
    const struct {
        const char* name;
        // Includes the first tick, which is never recorded: one tick leaves just the end code, two
        // leave a single code 1.
        int ticks;
        bool mouse;
        Bytes expected;
    } cases[] = {
        {"ends after its first tick", 1, false, {0x34, 0x12, 0x00}},
        {"two idle ticks", 2, false, {0x34, 0x12, 0x01, 0x00}},
        {"the mouse at (300, 10)", 2, true, {0x34, 0x12, 0x05, 0x01, 0x2C, 0x00, 0x0A, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveMouse(0, 0);
        StartRecording(file);
        for (int t = 1; t <= c.ticks; ++t) {
            // Moved before the second tick, the first that is recorded, so the change appears in
            // its entry.
            if (t == 2 && c.mouse) MoveMouse(300, 10);
            Tick();
        }
        EXPECT_EQ(EndFrame(file), c.expected);
    }
}

TEST_F(RecorderTest, KeysAndInputBytesOnlyWhenTheyChange) {
    const std::string file = dir_.File("keys.rec");
    // Player 1 on the keyboard; 'K' belongs to no player.
    app_->header.controlTypes[0] = kControlKeyboard;
    std::memcpy(app_->header.keys[0], kPlayerKeys, sizeof kPlayerKeys);
    // Called after the control type and keys are in the header, so that the run globals are
    // rebuilt from them.
    ResetRunGlobals(app_);
    RunHeader* rh = StartRecording(file);
    // Pressed before the unrecorded tick and still held, so it has to turn up as a change in the
    // first recorded one.
    plat::InjectKey(plat::vk::Left, true);
    Tick();  // the first tick reads the devices, unrecorded
    EXPECT_EQ(rh->playerInputs[0], kInputLeft);
    plat::InjectKey('K', true);
    Tick();
    Tick();
    Tick();
    // Released in the opposite order to the expected bytes: the left key comes first there too, so
    // the file does not follow the order of events within a tick.
    plat::InjectKey('K', false);
    plat::InjectKey(plat::vk::Left, false);
    Tick();
    EXPECT_EQ(rh->playerInputs[0], 0);
    // The key held three ticks: one code 2 and one code 3.
    RecordingWriter expected(kSeed);
    // Within a tick the key codes come before the input bytes. 'K' adds a key code but leaves the
    // inputs at kInputLeft alone.
    expected.KeyDown(plat::vk::Left).KeyDown('K').Inputs(kInputLeft, 0, 0, 0).EndTick();
    // Held keys write nothing more, so these two ticks are bare end codes.
    expected.EndTick().EndTick();
    expected.KeyUp(plat::vk::Left).KeyUp('K').Inputs(0, 0, 0, 0).EndTick().End();
    EXPECT_EQ(EndFrame(file), expected.bytes());
}

TEST_F(RecorderTest, ClicksAreRecordedWithTheirKind) {
    const std::string file = dir_.File("clicks.rec");
    StartRecording(file);
    Tick();
    Events().RaiseMouseClickEvents(0);  // before the recording's first tick: kept
    Tick();
    Events().RaiseMouseClickEvents(2);
    // The click kind carries the double click as 256, giving 257; in the file it shrinks to one
    // byte, 1 with bit 0x80 set, which is 0x81.
    Events().RaiseMouseClickEvents(256 + 1);  // a double click with the middle button
    Tick();
    RecordingWriter expected(kSeed);
    // Clicks raised between two ticks belong to the later one and keep their order.
    expected.Click(0).EndTick().Click(2).Click(0x81).EndTick().End();
    EXPECT_EQ(EndFrame(file), expected.bytes());
    // Recording does not swallow clicks: each still reaches the raiser, with the kind in its full
    // form.
    EXPECT_EQ(ClickCalls(), (std::vector<std::string>{"RaiseMouseClickEvents 0", "RaiseMouseClickEvents 2",
                                                      "RaiseMouseClickEvents 257"}));
}

TEST_F(RecorderTest, LongRecordingsGrowAndEndAtTheLimit) {
    const std::string file = dir_.File("long.rec");
    // 300 recorded ticks with a moving mouse: 1,800 bytes of codes.
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "buffer that cannot grow" : "growing buffer");
        MoveMouse(0, 0);
        RunHeader* rh = StartRecording(file);
        // Set before the first tick, so the buffer can never pass one block.
        if (limited) rh->recording->capacityLimit = kRecordingBlock;
        Tick();
        RecordingWriter expected(kSeed);
        for (int t = 1; t <= 300; ++t) {
            // The x value differs from the one before on every tick, so each tick writes a mouse
            // entry of five bytes and an end code.
            MoveMouse(t % 320, (t * 7) % 240);
            Tick();
            // A limited buffer keeps whole entries and a byte for the end code.
            if (!limited || 6 * t + 1 <= static_cast<int>(kRecordingBlock))
                expected.Mouse(static_cast<int16_t>(t % 320), static_cast<int16_t>((t * 7) % 240)).EndTick();
        }
        expected.End();
        const Bytes written = EndFrame(file);
        EXPECT_EQ(written, expected.bytes());
        // The limited case keeps 170 ticks: 170 x 6 + 1 = 1021 bytes fit in the block and 171 x 6
        // + 1 = 1027 do not. The two seed bytes are counted outside the buffer.
        EXPECT_EQ(written.size(), limited ? 2u + 170 * 6 + 1 : 2u + 300 * 6 + 1);
    }
}

TEST_F(RecorderTest, RoundTripThroughTheFile) {
    const std::string file = dir_.File("round.rec");
    // Player 1 on joystick 1, player 2 on the keyboard.
    app_->header.controlTypes[0] = kControlJoystick1;
    app_->header.controlTypes[1] = kControlKeyboard;
    std::memcpy(app_->header.keys[1], kPlayerKeys, sizeof kPlayerKeys);
    // The joystick has to exist before the run globals are reset. Index 0 is the one the header
    // calls joystick 1.
    plat::SetScriptedJoystick(0, {}, {});
    ResetRunGlobals(app_);
    struct Step {
        // Axis values run from 0 to 65535 with 32767 as the centre.
        uint32_t joystickX, buttons;
        bool fireKey, leftButton;
        int32_t x, y;
        // Raised once the tick has run, so it is stored with the following tick; 258 is kind 2 as
        // a double click.
        int32_t clickAfter;  // -1: none
    };
    const Step steps[] = {
        {32767, 0, false, false, 0, 0, -1},    {0, 0, false, false, 10, 20, -1},   {0, 1, true, true, 10, 20, 0},
        {65535, 0, true, true, 100, 200, -1},  {65535, 0, false, false, 300, 10, 2 + 256},
        {32767, 0, false, false, 300, 10, -1}, {32767, 2, false, false, 0, 0, -1}, {32767, 0, true, false, 5, 5, 1},
    };
    struct Seen {
        uint8_t inputs[2];
        RunPoint mouse;
        bool leftButton;
        bool operator==(const Seen& o) const {
            return inputs[0] == o.inputs[0] && inputs[1] == o.inputs[1] && mouse.x == o.mouse.x &&
                   mouse.y == o.mouse.y && leftButton == o.leftButton;
        }
    };
    std::vector<Seen> recorded;
    RunHeader* rh = StartRecording(file, 2);
    // Remember what is currently held, so a key or button is injected only when a step changes it;
    // the assignments inside the calls keep them up to date.
    bool left = false, fire = false;
    for (const Step& s : steps) {
        plat::SetScriptedJoystickState(0, {s.joystickX, 32767, s.buttons});
        if (s.fireKey != fire) plat::InjectKey('A', fire = s.fireKey);
        MoveMouse(s.x, s.y);
        if (s.leftButton != left) plat::InjectMouseButton(plat::MouseButton::Left, left = s.leftButton);
        Tick();
        uint8_t keys[256];
        plat::GetKeyboardState(keys);
        // The high bit of a key state means held down.
        recorded.push_back({{rh->playerInputs[0], rh->playerInputs[1]}, rh->mouseClient, (keys[plat::vk::LButton] & 0x80) != 0});
        if (s.clickAfter >= 0) Events().RaiseMouseClickEvents(s.clickAfter);
    }
    const Bytes saved = EndFrame(file);
    ASSERT_GT(saved.size(), 3u);
    EXPECT_EQ(saved.back(), kRecordEnd);

    // A later frame: the devices do other things; an action loads the file
    // during the first tick and the ticks from the second on play it.
    if (fire) plat::InjectKey('A', false);
    if (left) plat::InjectMouseButton(plat::MouseButton::Left, false);
    // The vertical axis at its far end gives kInputDown, a value no recorded step produces, so
    // live and played input can be told apart.
    plat::SetScriptedJoystickState(0, {32767, 65535, 0});
    MoveMouse(50, 60);
    // From here on the log counts only clicks raised by the playback.
    SeamCalls().clear();
    // The different seed makes the later check prove that loading replaced it.
    rh = NewFrame(2, 0x9999, 0, "");
    Tick();
    EXPECT_EQ(rh->playerInputs[0], kInputDown);
    InputRecording* playback = CreateInputRecording(rh, nullptr);
    ASSERT_NE(playback, nullptr);
    rh->recording = playback;
    SetInputRecordFile(playback, plat::Utf8ToUtf16(file).c_str());
    ASSERT_EQ(LoadInputRecording(playback), 1);
    // Loading does not start the playback; mode 2 does.
    rh->recorderMode = 2;
    EXPECT_EQ(rh->randomSeed, kSeed);
    // Begins at 1 because the first tick was not recorded, so the first entry has no counterpart
    // in the file.
    for (size_t t = 1; t < std::size(steps); ++t) {
        Tick();
        // The button is asked from the recording's own key states, not from the keyboard state
        // used while recording.
        const Seen played{{rh->playerInputs[0], rh->playerInputs[1]}, rh->mouseClient,
                          PlayedKeyDown(playback, plat::vk::LButton)};
        EXPECT_TRUE(played == recorded[t]) << "tick " << t + 1;
        EXPECT_EQ(rh->recorderMode, 2);
    }
    EXPECT_EQ(ClickCalls(), (std::vector<std::string>{"RaiseMouseClickEvents 0", "RaiseMouseClickEvents 258"}));
    // The click after the last recorded tick, then the end: the devices again.
    Tick();
    // The extra tick plays the click of the last step, meets the end code and drops to mode 0, so
    // the same tick already shows the joystick's input and the mouse at x 50.
    EXPECT_EQ(rh->recorderMode, 0);
    EXPECT_EQ(ClickCalls().size(), 3u);
    EXPECT_EQ(rh->playerInputs[0], kInputDown);
    EXPECT_EQ(rh->mouseClient.x, 50);
    // Playing wrote nothing: the file stays as recorded.
    EXPECT_EQ(EndFrame(file), saved);
}

TEST_F(RecorderTest, RecordedCursorIsPutInTheFrameWindow) {
    const std::string file = dir_.File("cursor.rec");
    RecordingWriter w(kSeed);
    // A negative x checks that coordinates are read back as signed values, even left of the client
    // area.
    w.Mouse(300, 10).EndTick().Mouse(-20, 400).EndTick().End();
    quilltest::WriteWholeFile(file, w.bytes());
    RunHeader* rh = StartFrame();
    InputRecording* r = CreateInputRecording(rh, plat::Utf8ToUtf16(file).c_str());
    ASSERT_NE(r, nullptr);
    rh->recording = r;
    ASSERT_EQ(LoadInputRecording(r), 1);
    for (const RunPoint expected : {RunPoint{300, 10}, RunPoint{-20, 400}}) {
        // One call reads one tick; only then is there a position for the cursor to be set to.
        PlayInputFrame(r);
        SetRecordedCursor(r);
        plat::Point p;
        plat::GetCursorPos(&p);
        EXPECT_NE(p.x, expected.x);  // the screen is not the client area
        plat::ScreenToClient(window_, &p);
        EXPECT_EQ(p.x, expected.x);
        EXPECT_EQ(p.y, expected.y);
    }
}

TEST_F(RecorderTest, DamagedRecordingsEndThePlayback) {
    const Bytes good = RecordingWriter(0x4321).Inputs(1, 2, 3, 4).EndTick().Mouse(300, 10).EndTick().End().bytes();
    Bytes cutInMouse = RecordingWriter(0x4321).Inputs(1, 2, 3, 4).EndTick().Mouse(300, 10).bytes();
    // Takes away the two bytes of y, leaving code 5 with its x.
    cutInMouse.resize(cutInMouse.size() - 2);
    const struct {
        const char* name;
        Bytes bytes;     // none: no file
        bool exists;
        int32_t loads;
        // The call that finds the end counts too: two whole ticks take three calls, with or
        // without the closing code 0. An unknown or cut entry ends the playback in the call that
        // meets it. A file needs at least the two seed bytes to load.
        int plays;       // calls until the playback ends
    } cases[] = {
        {"whole", good, true, 1, 3},
        {"code 9", RecordingWriter(0x4321).Inputs(1, 2, 3, 4).EndTick().Code(9).EndTick().End().bytes(), true, 1, 2},
        {"cut inside code 5", cutInMouse, true, 1, 2},
        {"cut inside code 4", RecordingWriter(0x4321).Code(4).Code(1).Code(2).bytes(), true, 1, 1},
        {"no code 0", RecordingWriter(0x4321).Inputs(1, 2, 3, 4).EndTick().EndTick().bytes(), true, 1, 3},
        {"the seed alone", RecordingWriter(0x4321).bytes(), true, 1, 1},
        {"1 byte", {0x21}, true, 0, 0},
        {"empty", {}, true, 0, 0},
        {"no file", {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.File(std::string(c.name) + ".rec");
        if (c.exists) quilltest::WriteWholeFile(file, c.bytes);
        // A bare header is enough as owner: loading puts the seed there, and the end of the
        // playback sets its mode to 0.
        RunHeader owner{};
        owner.randomSeed = 0x7777;
        owner.recorderMode = 2;
        InputRecording* r = CreateInputRecording(&owner, plat::Utf8ToUtf16(file).c_str());
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(LoadInputRecording(r), c.loads);
        if (c.loads) {
            EXPECT_EQ(owner.randomSeed, 0x4321);
            int plays = 0;
            // The cap of 10 turns a playback that never ends into a failed count instead of a
            // hang.
            while (owner.recorderMode == 2 && plays < 10) {
                PlayInputFrame(r);
                ++plays;
                // Eight bytes are the seed, code, four inputs and end of tick, so only files whose
                // first tick is a complete input entry are checked.
                if (plays == 1 && c.bytes.size() >= 8 && c.bytes[2] == kRecordInputs) {
                    EXPECT_EQ(r->inputs[3], 4);
                }
            }
            EXPECT_EQ(plays, c.plays);
            // The cut file still holds both bytes of x, but an incomplete entry must change
            // nothing, so x stays 0.
            EXPECT_EQ(r->mouseX, std::string(c.name) == "whole" ? 300 : 0);
            PlayInputFrame(r);  // nothing more to read
            EXPECT_EQ(owner.recorderMode, 0);
        } else {
            // A failed load leaves the owner untouched, with its seed and even its mode as they
            // were.
            EXPECT_EQ(owner.randomSeed, 0x7777);
            EXPECT_EQ(r->buffer, nullptr);
            EXPECT_EQ(owner.recorderMode, 2);
        }
        // No frame holds this recording, so the test frees it itself, also after a failed load.
        FreeInputRecording(r);
    }
}

TEST_F(RecorderTest, RecordingsThatCannotBeWritten) {
    const std::string missing = dir_.File("no such folder/x.rec");
    for (const std::string& file : {missing, std::string()}) {
        SCOPED_TRACE(file.empty() ? "no name" : "no folder");
        RunHeader* rh = StartRecording(file);
        Tick();
        Tick();
        // Recording goes on in memory whether or not a file can be written; the name matters only
        // at the end of the frame.
        EXPECT_EQ(rh->recorderMode, 1);
        EndFrameObjects(0);
    }
    // The failure is silent: no folder is created, no other file appears in its place and no
    // message box is shown.
    EXPECT_FALSE(plat::FileExists(missing));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_TRUE(plat::MessageBoxLog().empty());
}

} // namespace
} // namespace runtest

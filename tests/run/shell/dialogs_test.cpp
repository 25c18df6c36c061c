// The player's dialogs over a running application on the headless display,
// driven by scripted boxes: key names, the frame password, the player
// controls with the keyboard setup, the grid, About, pause and help.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/dialog_template.h"
#include "platform/base/resources.h"
#include "platform/base/time.h"
#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/joystick.h"
#include "platform/window/window_display.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/player_dialogs.h"
#include "quillrun/app/data/app_icon.h"
#include "quillrun/app/shell/dialogs.h"
#include "tests/run/shell/shell_fixture.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using namespace plat::dialogscript;
using quillwriters::Bytes;
using quilltest::ShellTest;

// Builds small applications in memory, runs them on the headless display and checks the player's
// dialogs from the outside. A test queues the actions for a box under its template id, then sends
// the menu command or calls the dialog function. The box takes its actions while it is open, and
// the test afterwards reads the recorded dialogs, the run header and the running application's own
// data. Scripts must be queued before the box opens. Records gather in shared lists, so the
// fixture empties them around each test, and some loops empty them again for each case.
void AddFrame(quillwriters::AppDataWriter& app, const char16_t* name, const char16_t* password) {
    quillwriters::FrameWriter frame = app.NewFrame();
    frame.Header({320, 240, 0, password ? 0x40u : 0u}); // 0x40: the frame asks a password
    frame.Name(name);
    if (password) frame.Password(password);
    const quillwriters::LayerFields layer{u"Layer 1"};
    frame.Layers({&layer, 1});
    frame.End();
    app.Frame(frame);
}

// What a test may change about the application. The passwords go by frame index, null meaning a
// frame without one, and the array has four entries, so frames must stay between 1 and 4.
struct Extras {
    const char16_t* passwords[4] = {};
    int frames = 1;
    uint32_t options = 0;
    const char16_t* helpFile = nullptr;
};

Bytes Application(const Extras& extras = {}) {
    quillwriters::AppDataWriter app;
    quillwriters::AppHeaderFields header;
    // Only the entries of frames 0 and 1 decide this value. The default application gets 0x0004,
    // while the password test, which fills entries 0, 1 and 3, gets 0. A password given to frame 2
    // or 3 alone would leave 0x0004 set.
    header.flags2 = extras.passwords[0] || extras.passwords[1] ? 0 : 0x0004;
    // The count must agree with the number of frames the loop below writes, so both come from the
    // same field.
    header.frameCount = static_cast<uint32_t>(extras.frames);
    app.AppHeader(header);
    app.Name(u"Shell");
    app.AboutLine(u"By the Shell team");
    app.AboutText(u"First line\r\nSecond line");
    // The help file of the help test lies under this same folder, as C:\Build\docs\help.html, and
    // that test expects its docs\help.html part to be found again beside the opened application
    // file.
    app.KeyFolder(u"C:\\Build\\game.src");
    if (extras.helpFile) app.HelpFile(extras.helpFile);
    if (extras.options) app.Options({&extras.options, 1});
    app.FrameWindow();
    for (int i = 0; i < extras.frames; ++i) {
        // The frame's number is a single character: frame 0 is named "Frame 1" and frame 3 "Frame
        // 4". This holds up to nine frames, more than the password array allows.
        const std::u16string name = u"Frame " + std::u16string(1, static_cast<char16_t>(u'1' + i));
        AddFrame(app, name.c_str(), extras.passwords[i]);
    }
    app.End();
    return app.bytes();
}

class Dialogs : public ShellTest {
protected:
    // The base fixture is set up first; then the scripts, records, message boxes, joysticks and
    // the call log are emptied, so that what a test reads comes from its own run.
    void SetUp() override {
        ShellTest::SetUp();
        plat::ResetDialogs();
        plat::ClearMessageBoxLog();
        plat::ClearScriptedJoysticks();
        SeamCalls().clear();
    }
    void TearDown() override {
        plat::ResetDialogs();
        plat::ClearScriptedJoysticks();
        // The shell services are reached through a shared accessor, so a function the help test
        // installed there would otherwise stay in place for the next test.
        Shell().openDocument = nullptr;
        ShellTest::TearDown();
        // The dialog fonts go last, after the base fixture has taken down what it set up.
        FreeDialogFonts();
    }
    // A sent message returns only when it has been handled. The box opens, runs its script and
    // closes inside this call, which is why tests queue scripts before it and read the results
    // directly after it.
    static void Command(uint32_t id) { plat::SendMessage(MainWindow(), plat::msg::Command, id, 0); }
    // Copies the records of one template in the order they were made. They add up over a test
    // until the dialogs are reset, so a second About box in the same test is found at index 1.
    static std::vector<plat::DialogRecord> Boxes(uint32_t id) {
        std::vector<plat::DialogRecord> out;
        for (const plat::DialogRecord& r : plat::RecordedDialogs())
            if (r.templateId == id) out.push_back(r);
        return out;
    }
    // The result points into the record passed in, so the record must outlive it; callers keep the
    // vector from Boxes in a variable. An id the box does not have gives null.
    static const plat::DialogItemRecord* Item(const plat::DialogRecord& r, int id) {
        auto found = std::find_if(r.items.begin(), r.items.end(), [id](const auto& i) { return i.id == id; });
        return found == r.items.end() ? nullptr : &*found;
    }
    // A point of a grid cell, relative to the grid area.
    static plat::Point Cell(int32_t player, int32_t row) {
        // The grid's place is worked out from the template alone, before any box is open. Template
        // sizes are in dialog units, which depend on the font, so the template's own font is made
        // for the conversion and deleted again.
        const plat::DialogTemplate* t = plat::LoadDialogTemplate(PlayerModule(), kDialogPlayerControls);
        const plat::DialogItemTemplate* grid =
            std::find_if(t->items, t->items + t->count, [](const auto& i) { return i.id == kItemControlsGrid; });
        plat::FontHandle font = plat::CreateDialogFont(t);
        const plat::Rect place =
            plat::DialogUnitsToPixels(plat::GetDialogBaseUnits(font), grid->x, grid->y, grid->width, grid->height);
        plat::DeleteFont(font);
        // The middle of a cell in a grid of 4 columns and 5 rows. In a grid of 80 by 100 pixels,
        // player 1 and row 4 give 80 * 3 / 8 = 30 and 100 * 9 / 10 = 90. The middle keeps the
        // click clear of the borders whatever the rounding.
        return {place.Width() * (2 * player + 1) / 8, place.Height() * (2 * row + 1) / 10};
    }
    // The log is emptied in SetUp only, so a call made while the application was being opened
    // counts here as well.
    static bool Called(const char* name) {
        const auto& calls = SeamCalls();
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
};

TEST(KeyDisplayName, NamesOfKeys) {
    struct Case {
        uint32_t key;
        const char16_t* name;
    };
    const Case cases[] = {
        {0x70, u"F1"}, {0x87, u"F24"}, {0x60, u"0 (Num. keypad)"}, {0x63, u"3 (Num. keypad)"}, {0x69, u"9 (Num. keypad)"},
        {0x08, u"Backspace"}, {0x09, u"Tab"}, {0x0C, u"Clear"}, {0x0D, u"Enter"}, {0x10, u"Shift"},
        {0x11, u"Control"}, {0x20, u"Space bar"}, {0x21, u"Page Up"}, {0x22, u"Page Down"}, {0x23, u"End"},
        {0x24, u"Home"}, {0x25, u"Left Arrow"}, {0x26, u"Up Arrow"}, {0x27, u"Right Arrow"}, {0x28, u"Down Arrow"},
        {0x29, u"Select"}, {0x2B, u"Execute"}, {0x2D, u"Ins"}, {0x2E, u"Del"}, {0x1B, u"Escape"},
        {0x41, u"A"}, {0x57, u"W"}, {0x35, u"5"}, {0x5B, u""}, // a key without a character
    };
    for (const Case& c : cases) {
        char16_t buffer[128];
        // With no zero left in the buffer, the string compared below ends in the right place only
        // if the call wrote the terminator itself.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const int32_t length = GetKeyDisplayName(buffer, 128, c.key);
        EXPECT_EQ(std::u16string(buffer), c.name) << std::hex << c.key;
        // The returned length leaves out the terminator, and is 0 for a key without a name.
        EXPECT_EQ(length, static_cast<int32_t>(std::char_traits<char16_t>::length(c.name)));
    }
    // A capacity of 4: three characters and the terminator, nothing beyond.
    char16_t small[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(GetKeyDisplayName(small, 4, 0x08), 3);
    EXPECT_EQ(std::u16string(small), u"Bac");
    // Index 4 is the first element past the stated capacity, so the filler must still be there.
    EXPECT_EQ(small[4], u'#');
    // Keypad names are cut in the same way as fixed ones: "1 (Num. keypad)" keeps its first three
    // characters.
    EXPECT_EQ(GetKeyDisplayName(small, 4, 0x61), 3);
    EXPECT_EQ(std::u16string(small), u"1 (");
}

TEST_F(Dialogs, PasswordOpensTheFirstOtherFrameWhosePasswordMatches) {
    // Frames count from 0 here, and frame 0 is the current one. Frame 2 has no password, so the
    // empty entry among the cases also shows that an empty answer does not match a frame without a
    // password.
    Extras extras;
    extras.frames = 4;
    extras.passwords[0] = u"Secret";
    extras.passwords[1] = u"AbcdefghI";
    extras.passwords[3] = u"abcdefghi";
    ASSERT_TRUE(Open(Application(extras)));
    struct Case {
        const char16_t* typed;
        uint32_t key;
        // The index of the frame to go to, or -1 when nothing matches or the box is cancelled.
        int32_t frame;
    };
    const Case cases[] = {
        {u"abcdefghi", plat::vk::Return, 1},   // nine characters, another case; frame 1 before frame 3
        {u"ABCDEFGHIJ", plat::vk::Return, 1},  // the tenth character is refused
        {u"secret", plat::vk::Return, -1},     // the current frame's own
        {u"nothing", plat::vk::Return, -1},
        {u"", plat::vk::Return, -1},
        {u"abcdefghi", plat::vk::Escape, -1},
    };
    for (const Case& c : cases) {
        // Each case queues one script and opens one box, so the record at index i further down
        // belongs to case i.
        plat::ScriptDialog(kDialogPassword, {Type(c.typed), Key(c.key)});
        EXPECT_EQ(AskFramePassword(MainWindow()), c.frame) << plat::Utf16ToUtf8(c.typed);
    }
    auto boxes = Boxes(kDialogPassword);
    ASSERT_EQ(boxes.size(), std::size(cases));
    // The field itself stops at nine characters: the J typed last never gets in, which is why the
    // second case still matches frame 1.
    EXPECT_EQ(Item(boxes[1], kItemPasswordField)->text, u"ABCDEFGHI");
    EXPECT_TRUE(Item(boxes[1], kItemPasswordField)->style & plat::itemstyle::EditPassword);
    EXPECT_EQ(boxes[0].owner, MainWindow());
    EXPECT_EQ(boxes[0].title, u"Enter password");
    for (const auto& b : boxes) EXPECT_FALSE(b.scriptRanOut);

    // The menu command: paused while the box runs, then frame 1 | 0x8000 with end code 3.
    int32_t pauseDepth = 0;
    // The depth has to be read from inside the box, because by the time the command returns the
    // run has been resumed and the depth is 0 again.
    plat::ScriptDialog(kDialogPassword, {Inspect([&](plat::WindowHandle) { pauseDepth = CurrentRunHeader()->pauseDepth; }),
                                         Type(u"ABCDEFGHI"), Key(plat::vk::Return)});
    // With the end code cleared first, the 3 checked below can only come from this command.
    ClearEndCode();
    Command(kCommandPassword);
    EXPECT_EQ(pauseDepth, 1);
    EXPECT_EQ(CurrentRunHeader()->pauseDepth, 0);
    EXPECT_EQ(EndCode(), 3);
    // The target is the zero-based frame index with the top bit of 16 set, here 0x8001.
    EXPECT_EQ(CurrentRunHeader()->endTarget, 1 | 0x8000);
}

TEST_F(Dialogs, PlayerControlsPickJoysticksAndTheKeyboard) {
    ASSERT_TRUE(Open(Application()));
    // A reference to the running application's own block, so that after each command it shows what
    // the box wrote there. It is good only while this application stays open.
    PlayerControls& live = *app_->playerControls;
    // With every player on the keyboard at the start, a type that differs later was set by the
    // box.
    for (uint16_t& type : live.controlTypes) type = kControlKeyboard;
    plat::JoystickCaps caps;
    caps.xMin = 10;
    caps.xMax = 1000;
    caps.yMin = 20;
    caps.yMax = 2000;
    // Joysticks count from 0 here while control types count from 1, so index 2 is the joystick the
    // grid offers as type 3. Index 1, joystick 2, is left out and counts as not connected.
    plat::SetScriptedJoystick(2, caps, {});

    // Joystick 2 missing for player 1: the warning, nothing changes; joystick
    // 3 for player 2; the keyboard row for player 4 opens its keyboard setup.
    plat::WindowHandle controlsBox = nullptr;
    // A click on grid row r asks for control type r + 1: row 1 is joystick 2, row 2 is joystick 3,
    // and row 4 is the keyboard, type 5. The box's handle is kept to check later that it owns the
    // boxes opened over it.
    plat::ScriptDialog(kDialogPlayerControls,
                       {Inspect([&](plat::WindowHandle box) { controlsBox = box; }), ClickAt(kItemControlsGrid, Cell(0, 1)),
                        ClickAt(kItemControlsGrid, Cell(1, 2)), ClickAt(kItemControlsGrid, Cell(3, 4)),
                        Key(plat::vk::Return)});
    // The warning and the keyboard setup open in the middle of the controls box's script. Their
    // scripts are found by template id, so they must be waiting before the command is sent.
    plat::ScriptDialog(plat::MessageBoxDialogId, {Key(plat::vk::Return)});
    plat::ScriptDialog(kDialogKeyboardSetup, {Key(plat::vk::Escape)});
    Command(kCommandPlayerControls);
    EXPECT_EQ(live.controlTypes[0], kControlKeyboard);
    EXPECT_EQ(live.controlTypes[1], 3);
    EXPECT_EQ(live.controlTypes[3], kControlKeyboard);
    // Also a reference: the same range is read again after the later commands in this test.
    const JoystickRange& range = Services().joysticks[2];
    EXPECT_EQ(range.minimumX, 10);
    EXPECT_EQ(range.maximumX, 1000);
    EXPECT_EQ(range.minimumY, 20);
    EXPECT_EQ(range.maximumY, 2000);
    // The warning is checked twice, first as the message box request with its text and flags, then
    // as the recorded box that showed it.
    auto log = plat::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].owner, controlsBox);
    EXPECT_EQ(log[0].caption, u"Shell");
    EXPECT_EQ(log[0].text, u"Joystick not connected or driver not installed.");
    EXPECT_EQ(log[0].flags, plat::mb::IconWarning);
    // The warning is a box of the player's own, over the controls box.
    auto warning = Boxes(plat::MessageBoxDialogId);
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(warning[0].owner, controlsBox);
    EXPECT_EQ(warning[0].title, u"Shell");
    EXPECT_EQ(warning[0].result, plat::answer::Ok);
    auto setup = Boxes(kDialogKeyboardSetup);
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0].owner, controlsBox);
    auto controls = Boxes(kDialogPlayerControls);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].title, u"Player controls");
    EXPECT_EQ(controls[0].owner, MainWindow());
    // Boxes end with 1 for OK or Return and with 2 for Cancel or Escape, throughout these tests.
    EXPECT_EQ(controls[0].result, 1);

    // Capabilities that cannot be read give 0 to 0xFFFF; Cancel keeps the block.
    plat::FailScriptedJoystickCaps(2, true);
    plat::ScriptDialog(kDialogPlayerControls, {ClickAt(kItemControlsGrid, Cell(0, 2)), Key(plat::vk::Escape)});
    Command(kCommandPlayerControls);
    EXPECT_EQ(live.controlTypes[0], kControlKeyboard);
    // The range has changed although the box was cancelled: it is stored when the joystick is
    // picked, and only the control types wait for OK.
    EXPECT_EQ(range.minimumX, 0);
    EXPECT_EQ(range.maximumX, 0xFFFF);
    EXPECT_EQ(range.minimumY, 0);
    EXPECT_EQ(range.maximumY, 0xFFFF);
    plat::ScriptDialog(kDialogPlayerControls, {ClickAt(kItemControlsGrid, Cell(0, 2)), Key(plat::vk::Return)});
    Command(kCommandPlayerControls);
    EXPECT_EQ(live.controlTypes[0], 3);
    // Opening and closing the player controls raises no system event, while the pause box does
    // raise one when it ends.
    EXPECT_FALSE(Called("RaiseSystemEvent"));
}

// However the keyboard setup closes, the player controls box it came from
// has the keyboard again: one Escape cancels it.
TEST_F(Dialogs, PlayerControlsTakeEscapeAfterTheKeyboardSetupCloses) {
    ASSERT_TRUE(Open(Application()));
    // One way to close the keyboard setup, held as a single action so that the loop can queue it
    // as the whole script of that box.
    struct Case {
        const char* how;
        plat::DialogAction close;
    };
    const Case cases[] = {
        {"OK", Click(plat::dialogid::Ok)},
        {"Cancel", Click(plat::dialogid::Cancel)},
        {"Escape", Key(plat::vk::Escape)},
        {"a key given, then OK", Inspect([](plat::WindowHandle box) {
             // Several steps are needed here but the case has room for one action, so the action
             // runs a script of its own on the open box.
             plat::RunDialogScript(box, {Click(kItemKeyButtonFirst), Key('W'), Click(plat::dialogid::Ok)});
         })},
        {"the frame's close button", Inspect([](plat::WindowHandle box) { plat::InjectCloseRequest(box); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Without the reset the records of earlier cases would stay, and the check below for
        // exactly one box would fail from the second case on.
        plat::ResetDialogs();
        // The click on row 4 opens the keyboard setup, and the Escape after it is meant for the
        // controls box once that setup has gone. If the controls box did not have the keyboard
        // back, this key would not cancel it.
        plat::ScriptDialog(kDialogPlayerControls, {ClickAt(kItemControlsGrid, Cell(0, 4)), Key(plat::vk::Escape)});
        plat::ScriptDialog(kDialogKeyboardSetup, {c.close});
        Command(kCommandPlayerControls);
        auto controls = Boxes(kDialogPlayerControls);
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].result, 2);
        // The box was ended by the scripted Escape and not because its actions were used up, which
        // would give the result 2 as well.
        EXPECT_FALSE(controls[0].scriptRanOut);
        auto setup = Boxes(kDialogKeyboardSetup);
        ASSERT_EQ(setup.size(), 1u);
        EXPECT_TRUE(setup[0].ended);
        EXPECT_FALSE(setup[0].scriptRanOut);
        EXPECT_EQ(plat::GetActiveWindow(), MainWindow());
    }
}

TEST_F(Dialogs, KeyboardSetupWaitsForAKeyThroughTheLibrarysHook) {
    ASSERT_TRUE(Open(Application()));
    // Keys 0 to 3 are the Up, Down, Left and Right arrows, and keys 4 to 7 are A to D. The dialog
    // reads this array and writes it back only when it is answered with OK.
    uint16_t keys[8] = {0x26, 0x28, 0x25, 0x27, 0x41, 0x42, 0x43, 0x44};
    std::vector<plat::DialogAction> script;
    bool namesHiddenWhileWaiting = true, promptShown = true, commandIgnored = true;
    std::u16string leftName;
    // Each refused key, and Escape, leave key 2 (Left) as it is.
    for (uint32_t key : {0x2Cu, 0x14u, 0x1Bu, 0x2Fu, 0x13u, 0x91u, 0x90u}) {
        // The buttons and the name labels are numbered in step with the array, so adding 2 to
        // either first id gives the item of keys[2], the Left Arrow.
        script.push_back(Click(kItemKeyButtonFirst + 2));
        script.push_back(Key(key));
    }
    // Alt comes as a system key, which the hook leaves alone: the wait goes on.
    script.push_back(Click(kItemKeyButtonFirst + 2));
    script.push_back(Key(0x12));
    script.push_back(Inspect([&](plat::WindowHandle box) {
        // The eight results are joined, so a single name still visible during the wait makes the
        // flag false.
        for (int k = 0; k < 8; ++k) namesHiddenWhileWaiting &= !plat::IsDialogItemVisible(box, kItemKeyNameFirst + k);
        promptShown = plat::IsDialogItemVisible(box, kItemPressKey);
        plat::SendMessage(box, plat::msg::Command, plat::dialogid::Ok, 0); // ignored while waiting
        // If OK had been obeyed the window would be gone by now. The wait has to hold it back, or
        // the box would close with a key still being asked for.
        commandIgnored = plat::IsWindow(box);
    }));
    // A mouse press counts as Escape.
    script.push_back(Click(kItemKeyNameFirst));
    // This runs after all the refused keys, Alt and the mouse press. The name must still be Left
    // Arrow, and the prompt, seen during the wait, must now be hidden.
    script.push_back(Inspect([&](plat::WindowHandle box) {
        leftName = plat::GetDialogItemText(box, kItemKeyNameFirst + 2);
        promptShown = promptShown && !plat::IsDialogItemVisible(box, kItemPressKey);
    }));
    // W becomes key 2; a press on another button ends a wait as Escape, then
    // that button's own wait takes Z for key 7.
    script.push_back(Click(kItemKeyButtonFirst + 2));
    script.push_back(Key('W'));
    // The wait for key 5 is cut short by the press on button 7, so keys[5] is still 0x42 at the
    // end while Z goes to keys[7].
    script.push_back(Click(kItemKeyButtonFirst + 5));
    script.push_back(Click(kItemKeyButtonFirst + 7));
    script.push_back(Key('Z'));
    script.push_back(Click(plat::dialogid::Ok));
    plat::ScriptDialog(kDialogKeyboardSetup, script);

    EXPECT_EQ(ShowKeyboardSetupDialog(MainWindow(), keys), 1);
    EXPECT_TRUE(namesHiddenWhileWaiting);
    EXPECT_TRUE(promptShown);
    EXPECT_TRUE(commandIgnored);
    EXPECT_EQ(leftName, u"Left Arrow");
    EXPECT_EQ(keys[2], 'W');
    EXPECT_EQ(keys[5], 0x42);
    EXPECT_EQ(keys[7], 'Z');
    auto box = Boxes(kDialogKeyboardSetup).at(0);
    EXPECT_FALSE(box.scriptRanOut);
    EXPECT_EQ(Item(box, kItemKeyNameFirst)->text, u"Up Arrow");
    EXPECT_EQ(Item(box, kItemKeyNameFirst + 2)->text, u"W");
    EXPECT_EQ(Item(box, kItemKeyNameFirst + 7)->text, u"Z");
    EXPECT_FALSE(Item(box, kItemPressKey)->visible);
    EXPECT_EQ(RemoveMessageHook(), 0); // the hook's count is back to 0

    // Cancel keeps the keys; a box that goes while it waits gives the hook back.
    plat::ScriptDialog(kDialogKeyboardSetup, {Click(kItemKeyButtonFirst), Key('Q'), Key(plat::vk::Escape)});
    EXPECT_EQ(ShowKeyboardSetupDialog(MainWindow(), keys), 2);
    EXPECT_EQ(keys[0], 0x26);
    // The script ends while the box is still waiting for a key. The box is then closed for it with
    // the result 2, and the hook must have been given back on this path too.
    plat::ScriptDialog(kDialogKeyboardSetup, {Click(kItemKeyButtonFirst)});
    EXPECT_EQ(ShowKeyboardSetupDialog(MainWindow(), keys), 2);
    EXPECT_TRUE(Boxes(kDialogKeyboardSetup).back().scriptRanOut);
    EXPECT_EQ(RemoveMessageHook(), 0);
}

// Once a key has been set, Return and Escape answer the box, as in any box:
// the button that took the key does not wait for another (Return would
// otherwise become its key too), and the box has its keys as they were set.
TEST_F(Dialogs, KeyboardSetupAnswersReturnAndEscapeOnceAKeyIsSet) {
    ASSERT_TRUE(Open(Application()));
    struct Case {
        // The key pressed right after W was set, with the result the box must end with.
        uint32_t key;
        intptr_t result;
        uint16_t key2; // key 2 afterwards
    };
    // Return keeps W as key 2, while Escape drops it and the caller's Left Arrow, 0x25, stays.
    const Case cases[] = {{plat::vk::Return, 1, 'W'}, {plat::vk::Escape, 2, 0x25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        plat::ResetDialogs();
        uint16_t keys[8] = {0x26, 0x28, 0x25, 0x27, 0x41, 0x42, 0x43, 0x44};
        // The second key is sent with no click before it. A button that started waiting again
        // would swallow it, the script would run out and the box would not give this answer.
        plat::ScriptDialog(kDialogKeyboardSetup, {Click(kItemKeyButtonFirst + 2), Key('W'), Key(c.key)});
        EXPECT_EQ(ShowKeyboardSetupDialog(MainWindow(), keys), c.result);
        EXPECT_EQ(keys[2], c.key2);
        // The answering key must not land on the next button either.
        EXPECT_EQ(keys[3], 0x27);
        auto box = Boxes(kDialogKeyboardSetup).at(0);
        EXPECT_FALSE(box.scriptRanOut);
        EXPECT_EQ(RemoveMessageHook(), 0); // no wait left behind
    }
}

// Every key name shows whole in its label, also the longest names and one
// given to a key while the box is open; the box keeps OK and Cancel centred.
TEST_F(Dialogs, KeyboardSetupShowsEveryKeyNameWhole) {
    ASSERT_TRUE(Open(Application()));
    struct Case {
        const char* what;
        uint16_t keys[8];
        std::vector<plat::DialogAction> before; // what the box does before it is looked at
    };
    // The keypad names are the long ones: this key shows as "7 (Num. keypad)", far wider than the
    // single letters it replaces in the last case.
    const uint32_t numpad7 = plat::vk::Numpad0 + 7;
    const Case cases[] = {
        {"arrows and letters", {0x26, 0x28, 0x25, 0x27, 0x41, 0x42, 0x43, 0x44}, {}},
        {"keypad keys", {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67}, {}},
        {"a keypad key given", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48},
         {Click(kItemKeyButtonFirst + 3), Key(numpad7), Click(kItemKeyButtonFirst + 7), Key(numpad7)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with an entry, so the check for an empty list fails if the box was never looked
        // at.
        std::vector<std::string> cut = {"not looked at"};
        int32_t buttonsCentre = 0, gap = 0, boxCentre = 0;
        std::vector<plat::DialogAction> script = c.before;
        script.push_back(Inspect([&](plat::WindowHandle box) {
            cut = quilltest::CutKeyNames(box);
            plat::Rect ok, cancel, whole;
            plat::GetWindowRect(plat::GetDialogItem(box, plat::dialogid::Ok), &ok);
            plat::GetWindowRect(plat::GetDialogItem(box, plat::dialogid::Cancel), &cancel);
            plat::GetWindowRect(box, &whole);
            // The two buttons are measured as a pair, from the left edge of OK to the right edge
            // of Cancel, and the middle of that span is compared with the middle of the whole box,
            // 8 pixels either way being allowed.
            buttonsCentre = (ok.left + cancel.right) / 2;
            boxCentre = (whole.left + whole.right) / 2;
            gap = cancel.left - ok.right;
        }));
        // Each case ends by cancelling, since only the look of the open box matters here.
        script.push_back(Key(plat::vk::Escape));
        plat::ScriptDialog(kDialogKeyboardSetup, script);
        uint16_t keys[8];
        // The cases are constant and the dialog takes an array it may write to, so each run gets
        // its own copy.
        std::copy(std::begin(c.keys), std::end(c.keys), keys);
        EXPECT_EQ(ShowKeyboardSetupDialog(MainWindow(), keys), 2);
        EXPECT_EQ(cut, std::vector<std::string>{});
        EXPECT_NEAR(buttonsCentre, boxCentre, 8);
        EXPECT_GT(gap, 0); // OK and Cancel apart
    }
}

TEST(ControlsGrid, CellsAndCrossesOnAMemoryDC) {
    // No window is opened here. The address of this variable serves as the dialog handle, and the
    // item rectangle registered for it is what the grid functions use for the grid's place.
    int fakeDialog = 0;
    plat::ResetDialogs();
    plat::SetDialogItemRect(&fakeDialog, kItemControlsGrid, {0, 0, 80, 100}); // cells of 20 x 20
    plat::DC* dc = plat::NewMemoryDC(nullptr);
    plat::Bitmap* bitmap = plat::NewCompatibleBitmap(dc, 80, 100);
    ASSERT_NE(bitmap, nullptr);
    // The bitmap that was selected before is kept and put back at the end, because a bitmap should
    // not be deleted while it is still selected into a device context.
    plat::Bitmap* old = plat::Select(dc, bitmap);
    PlayerControls controls{};
    // A type from 1 to 5 marks row type - 1: player 1 with type 2 gets row 1, and player 2 with
    // type 5 gets row 4. The 0 and the 7 lie just outside that range and mark nothing.
    const uint16_t types[4] = {2, 5, 0, 7};
    std::copy(std::begin(types), std::end(types), controls.controlTypes);
    auto dialog = reinterpret_cast<plat::WindowHandle>(&fakeDialog);
    DrawControlsGrid(dialog, dc, &controls);
    const plat::Colour black = 0, white = 0xFFFFFF;
    // Cell borders.
    EXPECT_EQ(plat::PixelColour(dc, 0, 0), black);
    // Lies on the line between the first two columns, at x = 20; the next point lies on the line
    // between rows 1 and 2, at y = 40.
    EXPECT_EQ(plat::PixelColour(dc, 20, 50), black);
    EXPECT_EQ(plat::PixelColour(dc, 50, 40), black);
    EXPECT_EQ(plat::PixelColour(dc, 10, 10), white);
    // Player 1 on joystick 2 (row 1), player 2 on the keyboard (row 4): an X
    // whose 3-pixel strokes start 4 pixels inside the cell.
    for (plat::Point p : {plat::Point{10, 30}, plat::Point{4, 24}, plat::Point{15, 35}, plat::Point{15, 24},
                          plat::Point{30, 90}})
        EXPECT_EQ(plat::PixelColour(dc, p.x, p.y), black) << p.x << "," << p.y;
    // Player 1's marked cell covers x from 0 to 19 and y from 20 to 39. The first point is in the
    // corner before the stroke starts, the second just above the cross, the third past its end,
    // and the last in the unmarked cell above.
    for (plat::Point p : {plat::Point{2, 22}, plat::Point{10, 23}, plat::Point{17, 37}, plat::Point{10, 10}})
        EXPECT_EQ(plat::PixelColour(dc, p.x, p.y), white) << p.x << "," << p.y;
    // Types 0 and 7 draw no X.
    for (int row = 0; row < 5; ++row) {
        // The points x = 50 and x = 70 are the middles of the third and fourth columns, where the
        // strokes of an X would cross.
        EXPECT_EQ(plat::PixelColour(dc, 50, row * 20 + 10), white) << row;
        EXPECT_EQ(plat::PixelColour(dc, 70, row * 20 + 10), white) << row;
    }
    // A click selects the cell whose X it shows.
    int32_t player = -1, row = -1;
    // With cells of 20 by 20, x = 10 falls in column 0 and y = 30 in row 1, the cell where the X
    // was drawn above.
    ASSERT_TRUE(ControlsGridCell(dialog, {10, 30}, &player, &row));
    EXPECT_EQ(player, 0);
    EXPECT_EQ(row, 1);
    // The last pixel of the grid still belongs to the last cell, while x = 80 below is one past
    // the right edge and belongs to none.
    ASSERT_TRUE(ControlsGridCell(dialog, {79, 99}, &player, &row));
    EXPECT_EQ(player, 3);
    EXPECT_EQ(row, 4);
    EXPECT_FALSE(ControlsGridCell(dialog, {80, 10}, &player, &row));
    // Ten pixels do not divide evenly by four columns. The second column starts at 10 * 1 / 4 = 2,
    // so x = 2 is player 1; scaling the click instead, as 2 * 4 / 10, would give player 0 and
    // disagree with the drawn borders.
    plat::SetDialogItemRect(&fakeDialog, kItemControlsGrid, {0, 0, 10, 10}); // parts of 2 or 3 pixels
    ASSERT_TRUE(ControlsGridCell(dialog, {2, 0}, &player, &row));
    EXPECT_EQ(player, 1);
    plat::Select(dc, old);
    plat::DeleteBitmap(bitmap);
    plat::DeleteDeviceContext(dc);
    plat::ResetDialogs();
}

TEST_F(Dialogs, AboutShowsTheApplicationsTextsCentredOverTheMainWindow) {
    Extras extras;
    // Together these two option bits give the box both right-to-left styles checked below; the
    // application opened later without options has neither.
    extras.options = 0x20 | 0x80;
    ASSERT_TRUE(Open(Application(extras)));
    int32_t nameWeight = 0, lineWeight = 0;
    plat::ScriptDialog(kDialogAbout, {Inspect([&](plat::WindowHandle box) {
                                          plat::LogFontW font;
                                          // Asks the item for its font and returns the weight, or
                                          // -1 when the font cannot be described. It has to run
                                          // inside the box, since the items are gone once it
                                          // closes.
                                          auto weightOf = [&](int id) {
                                              auto f = reinterpret_cast<plat::FontHandle>(plat::SendMessage(
                                                  plat::GetDialogItem(box, id), plat::msg::GetFont, 0, 0));
                                              return plat::GetFontDescription(f, &font) ? font.weight : -1;
                                          };
                                          nameWeight = weightOf(kItemAboutName);
                                          lineWeight = weightOf(kItemAboutLine);
                                      }),
                                      Key(plat::vk::Return)});
    Command(kCommandAbout);
    EXPECT_EQ(nameWeight, 700);
    EXPECT_EQ(lineWeight, 400);
    auto about = Boxes(kDialogAbout).at(0);
    EXPECT_EQ(about.result, 1);
    EXPECT_EQ(about.title, u"About");
    EXPECT_EQ(Item(about, kItemAboutName)->text, u"Shell");
    EXPECT_EQ(Item(about, kItemAboutLine)->text, u"By the Shell team");
    EXPECT_EQ(Item(about, kItemAboutText)->text, u"First line\r\nSecond line");
    EXPECT_EQ(about.exStyle & (plat::exstyle::RtlReading | plat::exstyle::LayoutRtl),
              plat::exstyle::RtlReading | plat::exstyle::LayoutRtl);
    plat::Rect main;
    plat::GetWindowRect(MainWindow(), &main);
    // Halving whole pixels can put the two middles one apart, so a difference of 1 is accepted in
    // both directions.
    EXPECT_NEAR((about.place.left + about.place.right) / 2, (main.left + main.right) / 2, 1);
    EXPECT_NEAR((about.place.top + about.place.bottom) / 2, (main.top + main.bottom) / 2, 1);

    // Escape ends it too; without options the styles stay plain.
    CloseAll();
    ASSERT_TRUE(Open(Application()));
    plat::ScriptDialog(kDialogAbout, {Key(plat::vk::Escape)});
    Command(kCommandAbout);
    // Index 0 is the About box of the application with options, as the records were not reset in
    // between.
    auto plain = Boxes(kDialogAbout).at(1);
    EXPECT_EQ(plain.result, 2);
    EXPECT_EQ(plain.exStyle & (plat::exstyle::RtlReading | plat::exstyle::LayoutRtl), 0u);
    EXPECT_FALSE(plain.scriptRanOut);
}

// The About box shows the application's icon; an application without one
// leaves no empty place: its texts start where the icon stood.
TEST_F(Dialogs, AboutShowsTheApplicationsIconElseItsTextsTakeItsPlace) {
    // What one About box looked like, copied out while it was open so that two runs can be
    // compared after both have closed. The places are relative to the box's client area, so the
    // box's own position does not matter.
    struct Seen {
        bool iconShown = false;
        plat::Icon* icon = nullptr;
        plat::Rect iconPlace, name, line, text;
    };
    auto look = [](Seen* seen) {
        // The action keeps the pointer and uses it only when the box runs, so the Seen object must
        // live until the command has returned.
        return Inspect([seen](plat::WindowHandle box) {
            auto place = [box](int id) {
                plat::Rect r;
                plat::GetWindowRect(plat::GetDialogItem(box, id), &r);
                plat::Point origin{0, 0};
                plat::ClientToScreen(box, &origin);
                return r.Offset(-origin.x, -origin.y);
            };
            plat::WindowHandle icon = plat::GetDialogItem(box, kItemAboutIcon);
            seen->iconShown = plat::IsWindowVisible(icon);
            // Setting an icon returns the one it replaces, so setting none is the way to read it.
            // The next call puts the same icon back, or the box would go on without it.
            seen->icon = reinterpret_cast<plat::Icon*>(plat::SendMessage(icon, plat::msg::StaticSetIcon, 0, 0));
            plat::SendMessage(icon, plat::msg::StaticSetIcon, reinterpret_cast<uintptr_t>(seen->icon), 0);
            seen->iconPlace = place(kItemAboutIcon);
            seen->name = place(kItemAboutName);
            seen->line = place(kItemAboutLine);
            seen->text = place(kItemAboutText);
        });
    };
    // A top-level application's icon comes from the program, not its data:
    // one is given to it here.
    ASSERT_TRUE(Open(Application()));
    const Bytes block = quillwriters::IconBitmapBlock(4);
    CurrentApplication()->icon = IconFromData(block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_NE(CurrentApplication()->icon, nullptr);
    Seen shown;
    plat::ScriptDialog(kDialogAbout, {look(&shown), Key(plat::vk::Return)});
    Command(kCommandAbout);
    EXPECT_TRUE(shown.iconShown);
    EXPECT_EQ(shown.icon, CurrentApplication()->icon);
    EXPECT_GT(shown.name.left, shown.iconPlace.right); // beside the icon

    CloseAll();
    ASSERT_TRUE(Open(Application()));
    // The freshly opened application must have no icon, or the second half would only repeat the
    // first.
    ASSERT_EQ(CurrentApplication()->icon, nullptr);
    Seen none;
    plat::ScriptDialog(kDialogAbout, {look(&none), Key(plat::vk::Return)});
    Command(kCommandAbout);
    EXPECT_FALSE(none.iconShown);
    for (const plat::Rect& r : {none.name, none.line, none.text}) {
        // The texts start at the icon's old left edge and still end where they did, so they grow
        // wider by the place that came free; they are not merely shifted.
        EXPECT_EQ(r.left, shown.iconPlace.left);
        EXPECT_EQ(r.right, shown.name.right); // as wide as it reached before
    }
    EXPECT_EQ(none.line.top, shown.line.top);
}

// An item's place in its box's client area.
plat::Rect PlaceInBox(plat::WindowHandle box, int id) {
    plat::Rect r;
    plat::GetWindowRect(plat::GetDialogItem(box, id), &r);
    // Window rectangles are in screen coordinates. The screen position of the client area's corner
    // is taken off, so an item at 130 in a client area that starts at 110 is at 20.
    plat::Point origin{0, 0};
    plat::ClientToScreen(box, &origin);
    return r.Offset(-origin.x, -origin.y);
}

// The height of a text item's text as its box draws it.
int32_t TextHeightOf(plat::WindowHandle box, int id) {
    plat::WindowHandle item = plat::GetDialogItem(box, id);
    const uintptr_t handle = plat::AcquireWindowDC(item, false);
    if (!handle) return -1;
    auto* dc = reinterpret_cast<plat::DC*>(handle);
    // A device context does not come with the item's font, and measuring with another font would
    // give another height.
    plat::Select(dc, reinterpret_cast<plat::FontHandle>(plat::SendMessage(item, plat::msg::GetFont, 0, 0)));
    plat::Rect r;
    plat::GetClientRect(item, &r);
    // The width is fixed to the item's and the height starts at 0. The calculating call draws
    // nothing; it wraps the text at this width and moves the bottom edge down to fit it.
    plat::Rect box2{0, 0, r.Width(), 0};
    plat::DrawTextBox(dc, plat::GetWindowText(item), &box2, plat::kTextCalcRect | plat::kTextWordBreak | plat::kTextNoPrefix);
    plat::ReleaseWindowDC(item, handle);
    return box2.Height();
}

// The About box is laid out from its texts: the button stands under the
// lowest text (or the icon) at the box's margin, with no empty band above it,
// and a long text is shown whole.
TEST_F(Dialogs, AboutBoxHasNoEmptyBandAboveItsButton) {
    struct Case {
        const char* what;
        const char16_t* text;
        bool icon;
    };
    const Case cases[] = {
        {"a line", u"Built from examples/demo.json by tools/quillbuild.", false},
        {"two lines", u"First line\r\nSecond line", false},
        {"an icon and no text", u"", true},
        {"ten lines", u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Open(Application()));
        if (c.icon) {
            const Bytes block = quillwriters::IconBitmapBlock(4);
            CurrentApplication()->icon = IconFromData(block.data(), static_cast<uint32_t>(block.size()));
        }
        // The application's own text comes back before it is freed.
        char16_t* const ownText = CurrentApplication()->aboutText;
        // The field now points at a constant literal, which the application must neither change
        // nor free. For that reason its own pointer goes back as soon as the command returns,
        // before any check or the closing.
        CurrentApplication()->aboutText = const_cast<char16_t*>(c.text);
        // With all values equal, the margin worked out below would be 0 and fail its check, so a
        // box that was never measured cannot pass.
        int32_t contentBottom = -1, okTop = -1, okBottom = -1, clientBottom = -1, textHeight = -1, textShown = -1;
        plat::ScriptDialog(kDialogAbout, {Inspect([&](plat::WindowHandle box) {
                                              contentBottom = PlaceInBox(box, kItemAboutName).bottom;
                                              // The line stands above the text, so going through
                                              // them in this order leaves the bottom of the lowest
                                              // one that has something to show. An item with no
                                              // text, or one that cannot be measured, is passed
                                              // over.
                                              for (int id : {kItemAboutLine, kItemAboutText}) {
                                                  const int32_t h = TextHeightOf(box, id);
                                                  if (h > 0) contentBottom = PlaceInBox(box, id).top + h;
                                              }
                                              // With little or no text the icon can reach lower
                                              // than the texts, and then it decides where the
                                              // button goes.
                                              if (plat::IsWindowVisible(plat::GetDialogItem(box, kItemAboutIcon)))
                                                  contentBottom = std::max(contentBottom, PlaceInBox(box, kItemAboutIcon).bottom);
                                              textHeight = TextHeightOf(box, kItemAboutText);
                                              textShown = PlaceInBox(box, kItemAboutText).Height();
                                              const plat::Rect ok = PlaceInBox(box, plat::dialogid::Ok);
                                              okTop = ok.top;
                                              okBottom = ok.bottom;
                                              plat::Rect client;
                                              plat::GetClientRect(box, &client);
                                              clientBottom = client.bottom;
                                          }),
                                          Key(plat::vk::Return)});
        Command(kCommandAbout);
        CurrentApplication()->aboutText = ownText;
        // The space under the button, which is also the space expected above it. With a margin of
        // 10, the gap between the content and the button may be 10 or 11, the extra pixel being
        // room for rounding.
        const int32_t margin = clientBottom - okBottom;
        EXPECT_GT(margin, 0);
        EXPECT_GE(okTop - contentBottom, margin);     // apart from the button
        EXPECT_LE(okTop - contentBottom, margin + 1); // and no more
        if (*c.text) {
            EXPECT_GE(textShown, textHeight); // shown whole
        }
        // The next round opens an application of its own, so the icon given to this one does not
        // carry over.
        CloseAll();
    }
}

// The player's boxes stay on the screen: the About box of a very long text
// keeps its button on the screen (the text is cut at the screen's foot,
// between two of its lines), and
// with the main window dragged partly below the screen the pause box and the
// player controls open wholly on it.
TEST_F(Dialogs, PlayerBoxesStayOnTheScreen) {
    ASSERT_TRUE(Open(Application()));
    const plat::Rect screen{0, 0, plat::GetSystemMetric(plat::Metric::ScreenWidth),
                            plat::GetSystemMetric(plat::Metric::ScreenHeight)};
    // The right and bottom edges are one past the last pixel, so a box that ends exactly at the
    // screen's edge still counts as on it.
    auto within = [&](const plat::Rect& r) {
        return r.left >= screen.left && r.top >= screen.top && r.right <= screen.right && r.bottom <= screen.bottom;
    };
    std::u16string text;
    for (int i = 0; i < 2000; ++i) text += u"A line of the credits\r\n";
    char16_t* const ownText = CurrentApplication()->aboutText;
    // The application uses the string's own memory, so the string must stay alive and unchanged
    // until the old pointer is back.
    CurrentApplication()->aboutText = text.data();
    plat::Rect box, ok;
    auto look = [&](int button) {
        // The button is captured by value because the action runs after the outer call has
        // returned; the rectangles belong to the test and are shared by all its boxes.
        return Inspect([&, button](plat::WindowHandle b) {
            plat::GetWindowRect(b, &box);
            plat::GetWindowRect(plat::GetDialogItem(b, button), &ok);
        });
    };
    int32_t textShown = 0, lineHeight = 0;
    auto measure = Inspect([&](plat::WindowHandle b) {
        textShown = PlaceInBox(b, kItemAboutText).Height();
        plat::WindowHandle item = plat::GetDialogItem(b, kItemAboutText);
        const uintptr_t handle = plat::AcquireWindowDC(item, false);
        auto* dc = reinterpret_cast<plat::DC*>(handle);
        plat::Select(dc, reinterpret_cast<plat::FontHandle>(plat::SendMessage(item, plat::msg::GetFont, 0, 0)));
        // Gives the height of one line in the text's own font. The width only has to be enough for
        // this short text to stay on a single line.
        plat::Rect one{0, 0, 100, 0};
        plat::DrawTextBox(dc, u"A line", &one, plat::kTextCalcRect | plat::kTextWordBreak | plat::kTextNoPrefix);
        plat::ReleaseWindowDC(item, handle);
        lineHeight = one.Height();
    });
    plat::ScriptDialog(kDialogAbout, {look(plat::dialogid::Ok), measure, Key(plat::vk::Return)});
    Command(kCommandAbout);
    CurrentApplication()->aboutText = ownText;
    EXPECT_TRUE(within(box));
    EXPECT_TRUE(within(ok));
    EXPECT_LE(ok.bottom, box.bottom);
    ASSERT_GT(lineHeight, 0);
    EXPECT_GT(textShown, lineHeight);
    // The shown height must be a whole number of lines: with lines of 13 pixels, 390 is 30 lines,
    // while 395 would show part of a thirty-first.
    EXPECT_EQ(textShown % lineHeight, 0) << "no line cut through";

    // Only the top 40 of the window's 480 pixels stay on the screen, so its middle is 200 below
    // the foot. A box merely centred over it would open out of sight.
    plat::MoveWindow(MainWindow(), 200, screen.bottom - 40, 640, 480, true);
    box = {};
    plat::ScriptDialog(kDialogPause, {look(1), Key(plat::vk::Return)});
    Command(kCommandPause);
    EXPECT_TRUE(within(box));
    box = {};
    plat::ScriptDialog(kDialogPlayerControls, {look(plat::dialogid::Ok), Key(plat::vk::Escape)});
    Command(kCommandPlayerControls);
    EXPECT_TRUE(within(box));
    EXPECT_TRUE(within(ok));
}

// The keyboard setup keeps a line for its prompt (shown while a key is
// awaited) between its keys and its buttons, and no more than the box's
// margin about it.
TEST_F(Dialogs, KeyboardSetupHasNoEmptyBandAboveItsButtons) {
    ASSERT_TRUE(Open(Application()));
    plat::Rect keys{}, prompt{}, ok{}, client{};
    bool promptShown = false;
    // The click starts a wait, so the prompt is showing when the places are read. Two Escapes
    // follow because the first only ends the wait and the second cancels the box.
    plat::ScriptDialog(kDialogKeyboardSetup, {Click(kItemKeyButtonFirst), Inspect([&](plat::WindowHandle box) {
                                                  // The fourth button's lower edge is taken as the
                                                  // foot of the keys, from which the space down to the
                                                  // prompt and to OK is measured.
                                                  keys = PlaceInBox(box, kItemKeyButtonFirst + 3);
                                                  prompt = PlaceInBox(box, kItemPressKey);
                                                  promptShown = plat::IsWindowVisible(plat::GetDialogItem(box, kItemPressKey));
                                                  ok = PlaceInBox(box, plat::dialogid::Ok);
                                                  plat::GetClientRect(box, &client);
                                              }),
                                              Key(plat::vk::Escape), Key(plat::vk::Escape)});
    uint16_t setKeys[8] = {0x26, 0x28, 0x25, 0x27, 0x41, 0x42, 0x43, 0x44};
    ShowKeyboardSetupDialog(MainWindow(), setKeys);
    ASSERT_TRUE(promptShown);
    const int32_t margin = client.bottom - ok.bottom;
    EXPECT_GT(margin, 0);
    EXPECT_GE(prompt.top, keys.bottom);
    EXPECT_LE(prompt.bottom, ok.top);
    // The room allowed is the prompt's line with one margin above it and one below: a prompt of 16
    // and a margin of 10 allow 36 pixels.
    EXPECT_LE(ok.top - keys.bottom, prompt.Height() + 2 * margin);
}

// The player's boxes come from the template bytes of its module: found,
// loaded and locked as dialog resources, the bytes its records are written as.
TEST_F(Dialogs, BoxesOpenFromTheirTemplateBytes) {
    ASSERT_TRUE(Open(Application()));
    for (uint32_t id : {kDialogAbout, kDialogPlayerControls}) {
        SCOPED_TRACE(id);
        // The box is looked up by number and type as any module resource would be, so the same
        // route of find, load and lock is tested that gives a caller the raw bytes.
        plat::ResourceHandle found = plat::FindResourceW(PlayerModule(), plat::MakeIntResourceW(static_cast<uint16_t>(id)),
                                                         plat::MakeIntResourceW(plat::resourcetype::Dialog));
        const uint8_t* bytes = plat::LockResource(plat::LoadResource(PlayerModule(), found));
        ASSERT_NE(bytes, nullptr);
        const plat::DialogTemplate* record = plat::RegisteredDialogRecord(PlayerModule(), id);
        ASSERT_NE(record, nullptr);
        // The stored bytes must equal a fresh writing of the registered record over their whole
        // size, so a change to either the record or the writer shows up here.
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + plat::SizeofResource(PlayerModule(), found)),
                  plat::WriteDialogTemplate(*record));
    }
    plat::ScriptDialog(kDialogAbout, {Key(plat::vk::Escape)});
    Command(kCommandAbout);
    auto about = Boxes(kDialogAbout);
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].title, u"About");
    EXPECT_FALSE(about[0].scriptRanOut);
}

TEST_F(Dialogs, PauseEndsOnAnyCommandAndRaisesTheResumeEvent) {
    ASSERT_TRUE(Open(Application()));
    int32_t pauseDepth = 0;
    // Starts as true, so the check that it is false also proves that the box was open and looked
    // at.
    bool raisedWhilePaused = true;
    plat::ScriptDialog(kDialogPause, {Inspect([&](plat::WindowHandle box) {
                                          pauseDepth = CurrentRunHeader()->pauseDepth;
                                          raisedWhilePaused = Called("RaiseSystemEvent");
                                          // The script has no key or click to end the box. This
                                          // command, whose number is no known button here, must do
                                          // it alone, and the result is still 1.
                                          plat::SendMessage(box, plat::msg::Command, 77, 0);
                                      })});
    Command(kCommandPause);
    EXPECT_EQ(pauseDepth, 1);
    EXPECT_FALSE(raisedWhilePaused);
    // The event was absent while the box was open and is there now, so it is raised on resuming
    // and not when the pause begins.
    EXPECT_TRUE(Called("RaiseSystemEvent"));
    EXPECT_EQ(CurrentRunHeader()->pauseDepth, 0);
    // Resuming notes the tick at which the run went on, the current one, since no further tick has
    // passed.
    EXPECT_EQ(CurrentRunHeader()->resumeTick, CurrentRunHeader()->tickCounter);
    auto pause = Boxes(kDialogPause).at(0);
    EXPECT_EQ(pause.result, 1);
    EXPECT_EQ(pause.title, u"Application paused");
    EXPECT_FALSE(pause.scriptRanOut);
}

// The list of opened paths. The function installed as the document opener captures nothing and
// reaches the list through this call. It lives for the whole program, so the test empties it
// before use.
std::vector<std::u16string>& opened() {
    static std::vector<std::u16string> o;
    return o;
}

TEST_F(Dialogs, HelpOpensTheRelocatedFileOnceAfterAHundredMilliseconds) {
    Extras extras;
    extras.helpFile = u"C:\\Build\\docs\\help.html";
    // The run starts on the test's clock: one installed later would read
    // times before the frame's start.
    plat::FakeClock clock(1000);
    plat::ScopedClock scoped(&clock);
    ASSERT_TRUE(Open(Application(extras)));
    opened().clear();
    Shell().openDocument = [](const char16_t* path) {
        opened().push_back(path);
        return true;
    };
    // Neither check expects a 9, so a step that never ran would be noticed.
    size_t before = 9, at = 9;
    // At 99 milliseconds nothing may have been opened, and one more makes the hundred. The further
    // 500 give a second opening time to happen, which the count of 1 below rules out.
    plat::ScriptDialog(kDialogPause, {Wait(99), Inspect([&](plat::WindowHandle) { before = opened().size(); }), Wait(1),
                                      Inspect([&](plat::WindowHandle) { at = opened().size(); }), Wait(500),
                                      Click(1)});
    // The help command shows the pause box, whose template the script above was queued for, and
    // the file is opened while that box is up.
    Command(kCommandHelp);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(at, 1u);
    ASSERT_EQ(opened().size(), 1u);
    const std::u16string& path = opened()[0];
    // The name has 9 characters, so finding it at size - 9 means that the path ends with it.
    EXPECT_EQ(path.rfind(u"help.html"), path.size() - 9);
    EXPECT_NE(path.find(u"docs"), std::u16string::npos);
    EXPECT_NE(path.substr(0, 3), u"C:\\"); // moved beside the application file
    EXPECT_EQ(Boxes(kDialogPause).at(0).result, 1);
}

} // namespace

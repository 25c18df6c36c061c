// The dialog boxes' radio buttons, check boxes, trackbars, up-downs and entry
// fields on the headless display: a modeless box driven by scripts, its state
// read back from the record; and controls whose message to the box destroys
// the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/window/clipboard.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "tests/platform/window/window_fixture.h"

namespace {

using namespace plat::dialogscript;
using plat::DialogItemKind;

constexpr uint32_t kGroup = plat::style::Group;
// The ids within a radio group are consecutive because CheckRadioButton takes the first and last
// id of a range.
constexpr int kFirst = 10, kSecond = 11, kThird = 12, kOtherA = 20, kOtherB = 21, kCheck = 30, kSlider = 40,
              kEdit = 50, kArrows = 51;

// The group style on a control ends the group before it, so the check box's flag closes the second
// radio group after Other B. The up-down must directly follow the edit, which it takes as its
// buddy, and it sits against the edit's right side: 7 + 40 = 47.
constexpr plat::DialogItemTemplate kItems[] = {
    {kFirst, DialogItemKind::RadioButton, u"First", 7, 7, 80, 10, true, kGroup},
    {kSecond, DialogItemKind::RadioButton, u"Second", 7, 19, 80, 10, true},
    {kThird, DialogItemKind::RadioButton, u"Third", 7, 31, 80, 10, true},
    {kOtherA, DialogItemKind::RadioButton, u"Other A", 100, 7, 80, 10, true, kGroup},
    {kOtherB, DialogItemKind::RadioButton, u"Other B", 100, 19, 80, 10, true},
    {kCheck, DialogItemKind::CheckBox, u"Check", 7, 45, 80, 10, true, kGroup},
    {kSlider, DialogItemKind::Trackbar, nullptr, 7, 60, 150, 15, true, kGroup},
    {kEdit, DialogItemKind::Edit, nullptr, 7, 80, 40, 12, true, kGroup},
    {kArrows, DialogItemKind::UpDown, nullptr, 47, 80, 10, 12, true},
};
// Scripts for modal boxes are queued under the id 510, and the records carry it too.
constexpr plat::DialogTemplate kBox{510, u"Tahoma", 8, 200, 100, kItems, std::size(kItems), u"Controls"};

struct Heard {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
// The dialog procedures are plain functions with no object to write to, so what they hear goes
// into this one shared list. It outlives a test; whoever counts entries has to clear it first.
std::vector<Heard>& heard() {
    static std::vector<Heard> h;
    return h;
}

// Sets the controls as a procedure does: the first radio of each group, the
// trackbar over 1-100 at 50, the up-down over 0-100 at 5.
intptr_t Proc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == plat::msg::Command || message == plat::msg::HScroll || message == plat::msg::VScroll)
        heard().push_back({message, wParam, lParam});
    // Messages noted above still answer 0 here, so recording them does not claim them as handled.
    if (message != plat::msg::InitDialog) return 0;
    plat::CheckRadioButton(dialog, kFirst, kThird, kFirst);
    plat::CheckRadioButton(dialog, kOtherA, kOtherB, kOtherA);
    // The range goes in before the position, so that 50 is set within 1 to 100 and not within
    // whatever range the control began with.
    plat::SendDialogItemMessage(dialog, kSlider, plat::msg::TrackbarSetRange, 1, 1 | 100 << 16);
    plat::SendDialogItemMessage(dialog, kSlider, plat::msg::TrackbarSetPos, 1, 50);
    plat::SendDialogItemMessage(dialog, kArrows, plat::msg::UpDownSetRange, 0, 100 | 0 << 16);
    // Also writes "5" into the edit, the buddy of the up-down, which is why the cases below expect
    // that text unless they say otherwise.
    plat::SendDialogItemMessage(dialog, kArrows, plat::msg::UpDownSetPos, 0, 5);
    return 1;
}

// Gives every test a visible owner window, an empty dialog record and an empty list of heard
// messages. Window drawing is installed before any box is made.
struct DialogControls : wintest::WindowTest {
    void SetUp() override {
        WindowTest::SetUp();
        plat::InstallWindowDrawing();
        plat::ResetDialogs();
        heard().clear();
        owner = Make(plat::style::OverlappedWindow | plat::style::Visible, {100, 100, 600, 500});
        Pump();
    }
    void TearDown() override {
        plat::ResetDialogs();
        WindowTest::TearDown();
    }
    // Runs the script on a new box and answers the box's record once it went.
    plat::DialogRecord RunBox(std::vector<plat::DialogAction> script) {
        plat::WindowHandle box = plat::CreateDialogIndirectParam(&kBox, owner, Proc, 0);
        // EXPECT and not ASSERT, because the fatal macros need a function that returns void.
        EXPECT_NE(box, nullptr);
        EXPECT_TRUE(plat::RunDialogScript(box, std::move(script)));
        // The box goes before its record is read, so the record holds the final states of the
        // controls.
        plat::DestroyWindow(box);
        auto records = plat::RecordedDialogs();
        // The newest record is this box's. With none at all an empty record is answered, and the
        // caller's comparison fails instead of reading past the end.
        return records.empty() ? plat::DialogRecord{} : records.back();
    }
    plat::WindowHandle owner = nullptr;
};

// The states the record keeps: check states and positions, by id.
std::map<int, int32_t> StatesOf(const plat::DialogRecord& r) {
    // Holds radio buttons and check boxes by check state, trackbars and up-downs by position.
    // Other kinds get no entry, so comparing whole maps also catches a control that is missing or
    // one too many; the edit's text is compared separately.
    std::map<int, int32_t> states;
    for (const plat::DialogItemRecord& item : r.items) {
        if (item.kind == DialogItemKind::RadioButton || item.kind == DialogItemKind::CheckBox)
            states[item.id] = static_cast<int32_t>(item.check);
        if (item.kind == DialogItemKind::Trackbar || item.kind == DialogItemKind::UpDown) states[item.id] = item.position;
    }
    return states;
}

TEST_F(DialogControls, ScriptsMoveTheControlsAndTheRecordKeepsTheirStates) {
    // A click near the trackbar's right end.
    auto clickRightEnd = Inspect([](plat::WindowHandle box) {
        // The place is worked out when the step runs, since the template gives sizes in dialog
        // units and the client area is in pixels. Two pixels in from the right edge still hits the
        // control.
        plat::WindowHandle slider = plat::GetDialogItem(box, kSlider);
        plat::Rect r;
        plat::GetClientRect(slider, &r);
        plat::InjectMouseMoveTo(slider, {r.right - 2, r.bottom / 2});
        plat::InjectMouseButton(plat::MouseButton::Left, true);
        plat::InjectMouseButton(plat::MouseButton::Left, false);
    });
    // One script on a fresh box. The trackbar starts at 50 and pages by 20, so a page down or a
    // click to the right of the thumb gives 70 and a click to the left gives 30. Right, right,
    // left moves by 1 each time: 50 + 1 + 1 - 1 = 51.
    struct Case {
        const char* name;
        // Clicking the trackbar first gives it the focus without moving it, as the click lands on
        // the thumb. Down on the third radio button wraps to the first, which is the initial state
        // again, so that case lists no change.
        std::vector<plat::DialogAction> script;
        std::map<int, int32_t> changed; // states other than the initial ones
        // The text and the position may differ. Typing "00" after the initial "5" leaves "500" in
        // the edit while the up-down holds its limit, 100. Spinning does rewrite the text: "42"
        // typed and one step up gives "43".
        std::u16string edit = u"5";
    } cases[] = {
        {"nothing", {}, {}},
        {"a click checks a radio and clears its group only", {Click(kSecond)}, {{kFirst, 0}, {kSecond, 1}}},
        {"arrows move within the group", {Click(kSecond), Key(plat::vk::Down)}, {{kFirst, 0}, {kThird, 1}}},
        {"arrows wrap round the group", {Click(kThird), Key(plat::vk::Down)}, {}},
        {"up goes back", {Click(kFirst), Key(plat::vk::Up)}, {{kFirst, 0}, {kThird, 1}}},
        {"space on a radio", {Click(kOtherB), Key(plat::vk::Up), Key(plat::vk::Space)}, {}},
        {"a check box toggles", {Click(kCheck)}, {{kCheck, 1}}},
        {"twice", {Click(kCheck), Key(plat::vk::Space)}, {}},
        {"trackbar keys step a line", {Click(kSlider), Key(plat::vk::Right), Key(plat::vk::Right), Key(plat::vk::Left)},
         {{kSlider, 51}}},
        {"page keys step a page", {Click(kSlider), Key(plat::vk::Next)}, {{kSlider, 70}}},
        {"home and end", {Click(kSlider), Key(plat::vk::End)}, {{kSlider, 100}}},
        {"home", {Click(kSlider), Key(plat::vk::Home)}, {{kSlider, 1}}},
        {"a click left of the thumb pages towards it", {ClickAt(kSlider, {1, 5})}, {{kSlider, 30}}},
        {"a click right of the thumb", {clickRightEnd}, {{kSlider, 70}}},
        {"a slide moves the thumb", {Slide(kSlider, 75)}, {{kSlider, 75}}},
        {"a slide stays in the range", {Slide(kSlider, 500)}, {{kSlider, 100}}},
        {"up arrow", {Spin(kArrows, 3)}, {{kArrows, 8}}, u"8"},
        {"down arrow, kept in the range", {Spin(kArrows, -9)}, {{kArrows, 0}}, u"0"},
        {"typing in the edit moves it", {Click(kEdit), Key(plat::vk::Back), Type(u"42"), Spin(kArrows, 1)},
         {{kArrows, 43}}, u"43"},
        {"typed beyond the range", {Click(kEdit), Type(u"00")}, {{kArrows, 100}}, u"500"},
    };
    // The states Proc sets at the start, with zero for the buttons it leaves unchecked. It must
    // list every radio button, check box, trackbar and up-down of kItems, because whole maps are
    // compared.
    const std::map<int, int32_t> initial = {{kFirst, 1},   {kSecond, 0}, {kThird, 0},  {kOtherA, 1},
                                            {kOtherB, 0},  {kCheck, 0},  {kSlider, 50}, {kArrows, 5}};
    // Not const, so that each script can be moved into RunBox; after that the case's script must
    // not be used again.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::DialogRecord r = RunBox(std::move(c.script));
        EXPECT_EQ(r.templateId, 510u);
        std::map<int, int32_t> expected = initial;
        for (const auto& [id, value] : c.changed) expected[id] = value;
        EXPECT_EQ(StatesOf(r), expected);
        // StatesOf leaves the edit out, so its text is checked here.
        for (const plat::DialogItemRecord& item : r.items)
            if (item.id == kEdit) {
                EXPECT_EQ(item.text, c.edit);
            }
    }
}

TEST_F(DialogControls, TheBoxHearsClicksAndMoves) {
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kBox, owner, Proc, 0);
    ASSERT_NE(box, nullptr);
    plat::WindowHandle slider = plat::GetDialogItem(box, kSlider), arrows = plat::GetDialogItem(box, kArrows);
    // The range set with redraw, and the steps.
    EXPECT_EQ(plat::SendMessage(slider, plat::msg::TrackbarGetRangeMin, 0, 0), 1);
    EXPECT_EQ(plat::SendMessage(slider, plat::msg::TrackbarGetRangeMax, 0, 0), 100);
    EXPECT_EQ(plat::SendMessage(slider, plat::msg::TrackbarGetLineSize, 0, 0), 1);
    // The up-down answers its range in one number, the highest value in the low word and the
    // lowest in the high word: 100 | 0 << 16 = 100.
    EXPECT_EQ(plat::SendMessage(arrows, plat::msg::UpDownGetRange, 0, 0), 100);
    EXPECT_EQ(plat::SendMessage(arrows, plat::msg::UpDownGetBuddy, 0, 0),
              reinterpret_cast<intptr_t>(plat::GetDialogItem(box, kEdit)));
    plat::RunDialogScript(box, {Click(kSecond), Click(kCheck), Click(kSlider), Key(plat::vk::Right), Slide(kSlider, 9),
                                Spin(kArrows, 1)});
    // Commands and scroll messages name their sender by its window handle in lParam.
    const auto slid = reinterpret_cast<intptr_t>(slider), spun = reinterpret_cast<intptr_t>(arrows);
    using plat::msg::Command, plat::msg::HScroll, plat::msg::VScroll;
    namespace sc = plat::scrollcode;
    // The exact messages in order. A finished scroll ends with EndScroll, and the thumb codes
    // carry the position in the high word while LineDown carries none. Clicking the second radio
    // button gives one command: the first, cleared by it, reports nothing. The last pair is the
    // up-down going from 5 to 6.
    const std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> expected = {
        {Command, kSecond, reinterpret_cast<intptr_t>(plat::GetDialogItem(box, kSecond))},
        {Command, kCheck, reinterpret_cast<intptr_t>(plat::GetDialogItem(box, kCheck))},
        {HScroll, sc::ThumbPosition | 50u << 16, slid}, // the click on the thumb: a drag that did not move
        {HScroll, sc::EndScroll, slid},
        {HScroll, sc::LineDown, slid},
        {HScroll, sc::EndScroll, slid},
        {HScroll, sc::ThumbTrack | 9u << 16, slid},
        {HScroll, sc::ThumbPosition | 9u << 16, slid},
        {HScroll, sc::EndScroll, slid},
        {VScroll, sc::ThumbPosition | 6u << 16, spun},
        {VScroll, sc::EndScroll, spun},
    };
    // Copied into tuples because Heard has no comparison of its own and tuples compare member by
    // member.
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> got;
    for (const Heard& h : heard()) got.emplace_back(h.message, h.wParam, h.lParam);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kSecond), plat::buttoncheck::Checked);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kFirst), plat::buttoncheck::Unchecked);
    // Setting a state tells nobody; an id without a control is passed over.
    heard().clear();
    // The range runs from 10 to 17, but only 10, 11 and 12 are controls here. The gaps are skipped
    // and the call still succeeds.
    EXPECT_TRUE(plat::CheckRadioButton(box, kFirst, kThird + 5, kThird));
    EXPECT_TRUE(plat::CheckDialogButton(box, kCheck, plat::buttoncheck::Unchecked));
    // No control has the id 999: setting a check fails, and the message sent to it further down
    // answers 0.
    EXPECT_FALSE(plat::CheckDialogButton(box, 999, plat::buttoncheck::Checked));
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kThird), plat::buttoncheck::Checked);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kSecond), plat::buttoncheck::Unchecked);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kCheck), plat::buttoncheck::Unchecked);
    EXPECT_EQ(plat::SendDialogItemMessage(box, 999, plat::msg::TrackbarGetPos, 0, 0), 0);
    EXPECT_TRUE(heard().empty());
    plat::DestroyWindow(box);
}

TEST_F(DialogControls, AModalBoxFollowsSlidesAndSpins) {
    // Neither step ends the box, so it is still open when the script runs out. The box is then
    // closed with the Cancel result, and scriptRanOut in the record tells this apart from a real
    // press of Cancel.
    plat::ScriptDialog(510, {Slide(kSlider, 33), Spin(kArrows, -2)});
    EXPECT_EQ(plat::DialogBoxIndirectParam(&kBox, owner, Proc, 0), plat::dialogid::Cancel);
    auto records = plat::RecordedDialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].scriptRanOut);
    EXPECT_EQ(StatesOf(records[0])[kSlider], 33);
    // Two steps down from the 5 that Proc set.
    EXPECT_EQ(StatesOf(records[0])[kArrows], 3);
}

TEST_F(DialogControls, ItemNumbers) {
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kBox, owner, Proc, 0);
    ASSERT_NE(box, nullptr);
    // Text, whether a sign is allowed, and the expected number with its success flag. Spaces
    // around the digits are accepted, but a letter after them, an empty text or a lone minus fails
    // with 0. The limits are exact: 4294967295 fits unsigned and one more does not; 2147483648 is
    // one too many for signed, while -2147483648 fits and comes back as the bits 0x80000000.
    struct Case {
        std::u16string text;
        bool isSigned;
        uint32_t value;
        bool ok;
    } cases[] = {
        {u"42", false, 42, true},       {u"  7 ", false, 7, true},           {u"-3", true, static_cast<uint32_t>(-3), true},
        {u"-3", false, 0, false},       {u"", false, 0, false},              {u"abc", false, 0, false},
        {u"12x", false, 0, false},      {u"4294967295", false, 4294967295u, true},
        {u"4294967296", false, 0, false}, {u"2147483648", true, 0, false},   {u"-2147483648", true, 0x80000000u, true},
        {u"-", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        plat::SetDialogItemText(box, kEdit, c.text.c_str());
        // Starts as the opposite of what is expected, so a call that forgets to write the flag
        // fails the check.
        bool ok = !c.ok;
        EXPECT_EQ(plat::GetDialogItemInt(box, kEdit, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // The same 32 bits are written twice and the last argument decides how they read: as signed
    // they are -12, as unsigned 4294967296 - 12 = 4294967284.
    EXPECT_TRUE(plat::SetDialogItemInt(box, kEdit, static_cast<uint32_t>(-12), true));
    EXPECT_EQ(plat::GetDialogItemText(box, kEdit), u"-12");
    EXPECT_TRUE(plat::SetDialogItemInt(box, kEdit, static_cast<uint32_t>(-12), false));
    EXPECT_EQ(plat::GetDialogItemText(box, kEdit), u"4294967284");
    EXPECT_FALSE(plat::SetDialogItemInt(box, 999, 1, false));
    // Set to true beforehand, so the false below must have been written by the call.
    bool ok = true;
    EXPECT_EQ(plat::GetDialogItemInt(box, 999, &ok, false), 0u);
    EXPECT_FALSE(ok);
    plat::DestroyWindow(box);
}

// A modeless box that goes with the first command or scroll it hears, as a
// module's box that closes on its button does.
constexpr int kPush = 60;
// One of each control that reports to its box, so that any of them can be the one whose message
// destroys it.
constexpr plat::DialogItemTemplate kGoingItems[] = {
    {kPush, DialogItemKind::Button, u"Go", 7, 7, 50, 14, true, kGroup},
    {kCheck, DialogItemKind::CheckBox, u"Check", 7, 25, 80, 10, true, kGroup},
    {kFirst, DialogItemKind::RadioButton, u"First", 7, 37, 80, 10, true, kGroup},
    {kSecond, DialogItemKind::RadioButton, u"Second", 7, 49, 80, 10, true},
    {kSlider, DialogItemKind::Trackbar, nullptr, 7, 61, 150, 15, true, kGroup},
    {kEdit, DialogItemKind::Edit, nullptr, 7, 80, 40, 12, true, kGroup},
    {kArrows, DialogItemKind::UpDown, nullptr, 47, 80, 10, 12, true},
};
constexpr plat::DialogTemplate kGoingBox{511, u"Tahoma", 8, 200, 100, kGoingItems, std::size(kGoingItems), u"Going"};

// Destroys the box while the control is still in the middle of sending. When the send returns, the
// control's own window is gone as well, and its code must not touch its state any more.
intptr_t GoingProc(plat::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) {
    if (message == plat::msg::Command || message == plat::msg::HScroll || message == plat::msg::VScroll) {
        plat::DestroyWindow(dialog);
        return 1;
    }
    return message == plat::msg::InitDialog ? 1 : 0;
}

// Takes every message waiting, through the box's keyboard while it is there.
void PumpBox(plat::WindowHandle box) {
    plat::Message m;
    while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
        // The box is checked again for each message, because the one before may have destroyed it.
        // A message that IsDialogMessage took is already handled and must not be dispatched a
        // second time.
        if (plat::IsWindow(box) && plat::IsDialogMessage(box, &m)) continue;
        plat::TranslateMessage(&m);
        plat::DispatchMessage(&m);
    }
}

TEST_F(DialogControls, AControlWhoseMessageDestroysTheBoxReadsNothingAfter) {
    // Builds an action that focuses a control and presses and releases one key. The code is
    // captured by value because the action runs after this lambda has returned.
    auto key = [](uint32_t vk) {
        return [vk](plat::WindowHandle control) {
            plat::SetFocus(control);
            plat::InjectKey(vk, true);
            plat::InjectKey(vk, false);
        };
    };
    // An action receives the handle of the control to work on. Some inject input, which has to be
    // pumped, and others send a message that is handled at once.
    struct Case {
        const char* name;
        int item;
        std::function<void(plat::WindowHandle)> act;
    } cases[] = {
        {"space on a button", kPush, key(plat::vk::Space)},
        {"space on a check box", kCheck, key(plat::vk::Space)},
        {"space on a radio button", kFirst, key(plat::vk::Space)},
        {"an arrow that checks the next radio button", kFirst, key(plat::vk::Down)},
        {"an arrow on a trackbar", kSlider, key(plat::vk::Right)},
        {"an arrow on an up-down", kArrows, key(plat::vk::Up)},
        {"a click message to a button", kPush,
         [](plat::WindowHandle c) { plat::SendMessage(c, plat::msg::ButtonClick, 0, 0); }},
        {"a click message to a check box", kCheck,
         [](plat::WindowHandle c) { plat::SendMessage(c, plat::msg::ButtonClick, 0, 0); }},
        {"a click of the mouse on a check box", kCheck,
         [](plat::WindowHandle c) {
             plat::InjectMouseMoveTo(c, {5, 5});
             plat::InjectMouseButton(plat::MouseButton::Left, true);
             plat::InjectMouseButton(plat::MouseButton::Left, false);
         }},
        {"a click beside a trackbar's thumb", kSlider,
         [](plat::WindowHandle c) {
             // One pixel from the left edge, so that the click lands beside the thumb and scrolls
             // instead of starting a drag.
             plat::InjectMouseMoveTo(c, {1, 5});
             plat::InjectMouseButton(plat::MouseButton::Left, true);
             plat::InjectMouseButton(plat::MouseButton::Left, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::WindowHandle box = plat::CreateDialogIndirectParam(&kGoingBox, owner, GoingProc, 0);
        ASSERT_NE(box, nullptr);
        // Clears what creating the box left in the queue, so that the action starts from a settled
        // box.
        PumpBox(box);
        c.act(plat::GetDialogItem(box, c.item));
        // Handles the injected input; this is where the box goes for the key and mouse cases.
        PumpBox(box);
        EXPECT_FALSE(plat::IsWindow(box));
        // After a failure the leftover box is removed, so that it cannot take the input of the
        // next case.
        if (plat::IsWindow(box)) plat::DestroyWindow(box);
    }
    // A slide of a script: its first move closes the box.
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kGoingBox, owner, GoingProc, 0);
    ASSERT_NE(box, nullptr);
    // A slide sends several scroll messages and the first already destroys the box, so the rest of
    // the slide must be given up. The script still counts as run.
    EXPECT_TRUE(plat::RunDialogScript(box, {Slide(kSlider, 80)}));
    EXPECT_FALSE(plat::IsWindow(box));
}

// Entry fields: a wide one, a password and a narrow one.
constexpr int kWide = 70, kSecret = 71, kNarrow = 72;
// The narrow field is 30 units wide so that a long text has to scroll in it. The password field
// follows the wide one, which makes it the next stop for Tab.
constexpr plat::DialogItemTemplate kFieldItems[] = {
    {kWide, DialogItemKind::Edit, nullptr, 7, 7, 150, 12, true, kGroup},
    {kSecret, DialogItemKind::Edit, nullptr, 7, 25, 150, 12, true, plat::itemstyle::EditPassword},
    {kNarrow, DialogItemKind::Edit, nullptr, 7, 43, 30, 12, true},
};
constexpr plat::DialogTemplate kFieldBox{512, u"Tahoma", 8, 200, 70, kFieldItems, std::size(kFieldItems), u"Fields"};

intptr_t FieldProc(plat::WindowHandle, uint32_t message, uintptr_t, intptr_t) {
    return message == plat::msg::InitDialog ? 1 : 0;
}

// A key held down around others (Shift, Control).
std::vector<plat::DialogAction> With(uint32_t held, std::vector<plat::DialogAction> keys) {
    // The press and the release are script steps themselves, so the key is down exactly while the
    // steps between them run. The key code is captured by value, as the steps run after this
    // function has returned.
    std::vector<plat::DialogAction> script{Inspect([held](plat::WindowHandle) { plat::InjectKey(held, true); })};
    script.insert(script.end(), keys.begin(), keys.end());
    script.push_back(Inspect([held](plat::WindowHandle) { plat::InjectKey(held, false); }));
    return script;
}
std::vector<plat::DialogAction> Shift(std::vector<plat::DialogAction> keys) { return With(plat::vk::Shift, keys); }
std::vector<plat::DialogAction> Ctrl(uint32_t key) { return With(plat::vk::Control, {Key(key)}); }
// Joins two scripts so that the cases read from left to right. The left one is taken by value and
// extended, so neither argument of the caller changes.
std::vector<plat::DialogAction> operator+(std::vector<plat::DialogAction> a, const std::vector<plat::DialogAction>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A message to the field with the id.
plat::DialogAction Send(int item, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    // Captures by value, since the step runs later. A pointer passed as lParam is copied as a
    // number, so what it points to must live until then; the string literals used below do.
    return Inspect([=](plat::WindowHandle box) { plat::SendDialogItemMessage(box, item, message, wParam, lParam); });
}

// The selection as two positions counted in 16-bit units; when they are equal they give the caret.
struct FieldState {
    std::u16string text;
    uint32_t from = 0, to = 0;
};

// Runs the script on a new box after a click into the field and answers the
// field's text and selection.
FieldState RunField(plat::WindowHandle owner, int item, std::vector<plat::DialogAction> script) {
    FieldState state;
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kFieldBox, owner, FieldProc, 0);
    EXPECT_NE(box, nullptr);
    // The click goes in front of the script because typed text goes to the control with the focus.
    script.insert(script.begin(), Click(item));
    // The state is read as the last step, while the box still exists. Capturing by reference is
    // sound here because the script runs to its end before this function returns.
    script.push_back(Inspect([&](plat::WindowHandle b) {
        state.text = plat::GetDialogItemText(b, item);
        // The two ends of the selection are written through the addresses passed in wParam and
        // lParam.
        plat::SendDialogItemMessage(b, item, plat::msg::EditGetSel, reinterpret_cast<uintptr_t>(&state.from),
                                    reinterpret_cast<intptr_t>(&state.to));
    }));
    EXPECT_TRUE(plat::RunDialogScript(box, std::move(script)));
    plat::DestroyWindow(box);
    return state;
}

TEST_F(DialogControls, EntryFieldsEditAsDesktopFieldsDo) {
    using namespace plat::vk;
    const auto typed = [](std::u16string t) { return std::vector<plat::DialogAction>{Type(std::move(t))}; };
    const auto keys = [](std::initializer_list<uint32_t> list) {
        std::vector<plat::DialogAction> out;
        for (uint32_t k : list) out.push_back(Key(k));
        return out;
    };
    // Sets the clipboard when the step runs, not when the table is built. Otherwise the cases
    // would overwrite each other's text, and the emptying before each case would remove it.
    const auto clip = [](std::u16string t) {
        return std::vector<plat::DialogAction>{Inspect([t](plat::WindowHandle) { plat::SetClipboardText(t); })};
    };
    const std::u16string face = u"\U0001F600"; // outside the 16-bit range: a pair of units
    // A script with the expected text, selection and, where it matters, clipboard. Positions count
    // units: "x", the face and "y" take 4, so two steps left from the end pass "y" and the whole
    // face and stop at 1, and the typed dash leaves the caret at 2.
    struct Case {
        const char* name;
        int item;
        // Steps are handled in order, so each builds on the last. Control and left in "one two
        // three" goes from 13 to 8, the start of "three", and the underscore typed there leaves
        // the caret at 9.
        std::vector<plat::DialogAction> script;
        // The limit cases allow 3 units and offer "ab" and a face, 4 in all. Half the face would
        // fit, but a pair is never split, so "ab" remains.
        std::u16string text;
        // In the case run by messages, "a" is copied and pasted at the end for "abca", clearing 0
        // to 2 leaves "ca", and selecting to -1 takes everything. The cut then empties the text,
        // so both positions are 0.
        uint32_t from, to;
        // Without a value the clipboard is not checked. The password case puts "kept" there first,
        // so that a copy or a cut of the password would show.
        std::optional<std::u16string> clipboard = std::nullopt;
    } cases[] = {
        {"typing goes at the caret", kWide, typed(u"abcd") + keys({Left, Left}) + typed(u"X"), u"abXcd", 3, 3},
        {"home and end", kWide, typed(u"abc") + keys({Home}) + typed(u"1") + keys({End}) + typed(u"2"), u"1abc2", 5, 5},
        {"delete takes the character after", kWide, typed(u"abc") + keys({Home, Delete}), u"bc", 0, 0},
        {"backspace the one before", kWide, typed(u"abc") + keys({Left, Back}), u"ac", 1, 1},
        {"shift and an arrow select; typing replaces", kWide, typed(u"hello") + Shift(keys({Left, Left})) + typed(u"p"),
         u"help", 4, 4},
        {"shift and home select to the start", kWide, typed(u"abc") + keys({Left}) + Shift(keys({Home})), u"abc", 0, 2},
        {"left ends a selection at its start", kWide, typed(u"abcd") + Shift(keys({Left, Left})) + keys({Left}) +
                                                        typed(u"-"),
         u"ab-cd", 3, 3},
        {"control and left go by words", kWide, typed(u"one two three") + Ctrl(Left) + typed(u"_"), u"one two _three",
         9, 9},
        {"control and right", kWide, typed(u"one two") + keys({Home}) + Ctrl(Right) + typed(u"_"), u"one _two", 5, 5},
        {"control and A select all", kWide, typed(u"abc") + Ctrl('A'), u"abc", 0, 3},
        {"copy and paste", kWide, typed(u"abc") + Ctrl('A') + Ctrl('C') + keys({End}) + Ctrl('V'), u"abcabc", 6, 6,
         u"abc"},
        {"cut", kWide, typed(u"abc") + Shift(keys({Left})) + Ctrl('X'), u"ab", 2, 2, u"c"},
        {"shift and delete cut, shift and insert paste", kWide,
         typed(u"abc") + Shift(keys({Left})) + Shift(keys({Delete})) + keys({Home}) + Shift(keys({Insert})), u"cab", 1,
         1, u"c"},
        {"control and insert copy", kWide, typed(u"abc") + Shift(keys({Home})) + With(Control, keys({Insert})), u"abc",
         0, 3, u"abc"},
        {"a paste takes the first line", kWide, clip(u"one\r\ntwo") + Ctrl('V'), u"one", 3, 3, u"one\r\ntwo"},
        {"a password is not copied", kSecret, clip(u"kept") + typed(u"pw") + Ctrl('A') + Ctrl('C') + Ctrl('X'), u"pw",
         0, 2, u"kept"},
        {"backspace takes a whole character", kWide, typed(u"a" + face) + keys({Back}), u"a", 1, 1},
        {"the caret steps over a whole character", kWide, typed(u"x" + face + u"y") + keys({Left, Left}) + typed(u"-"),
         u"x-" + face + u"y", 2, 2},
        {"delete takes a whole character", kWide, typed(face + u"z") + keys({Home, Delete}), u"z", 0, 0},
        {"the limit keeps whole characters", kWide,
         std::vector<plat::DialogAction>{Send(kWide, plat::msg::EditLimitText, 3)} + typed(u"ab" + face), u"ab", 2, 2},
        {"so does a paste", kWide,
         std::vector<plat::DialogAction>{Send(kWide, plat::msg::EditLimitText, 3)} + clip(u"ab" + face) + Ctrl('V'),
         u"ab", 2, 2, u"ab" + face},
        {"half a character typed alone is dropped", kWide, typed(u"a") + typed(face.substr(1)) + typed(u"b"), u"ab", 2,
         2},
        {"a click puts the caret", kWide, typed(u"abc") + std::vector<plat::DialogAction>{ClickAt(kWide, {1, 5})} +
                                            typed(u"X"),
         u"Xabc", 1, 1},
        {"selection and replacement by messages", kWide,
         typed(u"hello") + std::vector<plat::DialogAction>{
                               Send(kWide, plat::msg::EditSetSel, 1, 3),
                               Send(kWide, plat::msg::EditReplaceSel, 0, reinterpret_cast<intptr_t>(u"EY"))},
         u"hEYlo", 3, 3},
        {"cut, copy, paste and clear by messages", kWide,
         typed(u"abc") + std::vector<plat::DialogAction>{
                             Send(kWide, plat::msg::EditSetSel, 0, 1), Send(kWide, plat::msg::Copy),
                             Send(kWide, plat::msg::EditSetSel, 3, 3), Send(kWide, plat::msg::Paste),
                             Send(kWide, plat::msg::EditSetSel, 0, 2), Send(kWide, plat::msg::Clear),
                             Send(kWide, plat::msg::EditSetSel, 0, static_cast<intptr_t>(-1)),
                             Send(kWide, plat::msg::Cut)},
         u"", 0, 0, u"ca"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard is shared by all cases; without this a copy that did nothing could pass on
        // the text of the case before.
        plat::EmptyClipboard();
        const FieldState state = RunField(owner, c.item, std::move(c.script));
        EXPECT_EQ(state.text, c.text);
        EXPECT_EQ(state.from, c.from);
        EXPECT_EQ(state.to, c.to);
        if (c.clipboard) {
            std::u16string held;
            plat::GetClipboardText(&held);
            EXPECT_EQ(held, *c.clipboard);
        }
    }
}

// The mouse: a drag selects, a double click selects a word; coming to a
// field by the keyboard selects its text.
TEST_F(DialogControls, EntryFieldsSelectWithTheMouse) {
    // Gives a point in the field at a character position. The low word of the answer is x, cast to
    // 16 bits signed because text scrolled out on the left has a negative x; the y of 5 is a fixed
    // height within the line of text.
    const auto at = [](plat::WindowHandle field, uint32_t position) {
        const intptr_t packed = plat::SendMessage(field, plat::msg::EditPosFromChar, position, 0);
        return plat::Point{static_cast<int16_t>(packed & 0xFFFF), 5};
    };
    // A drag from inside "two" to the end.
    // (each step handled before the next: the field takes the mouse as it is pressed)
    FieldState dragged = RunField(owner, kWide,
                                  {Type(u"one two"), Inspect([&](plat::WindowHandle box) {
                                       // Position 5 of "one two" lies between the "t" and the "w",
                                       // so the selection starts inside the word.
                                       plat::WindowHandle field = plat::GetDialogItem(box, kWide);
                                       plat::InjectMouseMoveTo(field, at(field, 5));
                                       plat::InjectMouseButton(plat::MouseButton::Left, true);
                                   }),
                                   Inspect([&](plat::WindowHandle box) {
                                       // Far to the right of the text, so the selection runs to
                                       // its end at 7.
                                       plat::InjectMouseMoveTo(plat::GetDialogItem(box, kWide), {300, 5});
                                   }),
                                   Inspect([](plat::WindowHandle) {
                                       plat::InjectMouseButton(plat::MouseButton::Left, false);
                                   })});
    EXPECT_EQ(dragged.from, 5u);
    EXPECT_EQ(dragged.to, 7u);
    // A double click on "two".
    FieldState word = RunField(owner, kWide, {Type(u"one two three"), Inspect([&](plat::WindowHandle box) {
                                                  plat::WindowHandle field = plat::GetDialogItem(box, kWide);
                                                  plat::InjectMouseMoveTo(field, at(field, 5));
                                                  // Two presses at one spot without a move between
                                                  // them make the double click.
                                                  for (int i = 0; i < 2; ++i) {
                                                      plat::InjectMouseButton(plat::MouseButton::Left, true);
                                                      plat::InjectMouseButton(plat::MouseButton::Left, false);
                                                  }
                                              })});
    // From 4 to 7 is "two" alone, without the spaces on either side.
    EXPECT_EQ(word.from, 4u);
    EXPECT_EQ(word.to, 7u);
    // Tab to a field that holds text: all of it selected, so typing replaces it.
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kFieldBox, owner, FieldProc, 0);
    ASSERT_NE(box, nullptr);
    // Set while the focus is elsewhere, so it is the arrival by Tab that selects the text. If it
    // did not, typing would add to "old" instead of replacing it.
    plat::SetDialogItemText(box, kSecret, u"old");
    plat::RunDialogScript(box, {Click(kWide), Key(plat::vk::Tab), Type(u"new")});
    EXPECT_EQ(plat::GetDialogItemText(box, kSecret), u"new");
    plat::DestroyWindow(box);
}

// Text longer than the field scrolls sideways to keep the caret in view; the
// caret and the selection are drawn.
TEST_F(DialogControls, EntryFieldsScrollToTheCaretAndDrawIt) {
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kFieldBox, owner, FieldProc, 0);
    ASSERT_NE(box, nullptr);
    plat::WindowHandle field = plat::GetDialogItem(box, kNarrow);
    plat::Rect r;
    ASSERT_TRUE(plat::GetClientRect(field, &r));
    // Forty of a wide letter, far more than the narrow field can show.
    const std::u16string text(40, u'W');
    const auto x = [&](uint32_t position) {
        return static_cast<int16_t>(plat::SendMessage(field, plat::msg::EditPosFromChar, position, 0) & 0xFFFF);
    };
    // The colours of the column of pixels at x, inside the frame.
    const auto column = [&](int32_t at) {
        // Paints what is still waiting to be drawn, or the pixels read next could show the state
        // before the last step.
        plat::UpdateWindow(field);
        std::vector<uint32_t> colours;
        auto pixels = plat::GetClientPixels(field);
        for (int32_t y = 3; y < r.bottom - 3; ++y) colours.push_back(plat::PixelToColour(pixels->At(at, y)));
        return colours;
    };
    const auto has = [](const std::vector<uint32_t>& colours, uint32_t colour) {
        return std::find(colours.begin(), colours.end(), colour) != colours.end();
    };
    plat::RunDialogScript(box, {Click(kNarrow), Type(text)});
    EXPECT_LT(x(0), 0);                  // the start scrolled out on the left
    // Forty characters have positions 0 to 40, the last being the place after the final letter,
    // where the caret stands after typing. Position 41 does not exist and answers -1.
    EXPECT_GE(x(40), 2);                 // the caret in view
    EXPECT_LT(x(40), r.Width() - 2);
    EXPECT_EQ(plat::SendMessage(field, plat::msg::EditPosFromChar, 41, 0), -1);
    EXPECT_TRUE(has(column(x(40)), plat::SystemColour(plat::kSysWindowText))) << "the caret is drawn";
    plat::RunDialogScript(box, {Key(plat::vk::Home)});
    // Home scrolls back fully: the text begins 2 pixels inside the field, the same margin the
    // caret is held to above.
    EXPECT_EQ(x(0), 2);
    plat::RunDialogScript(box, Ctrl('A'));
    // The middle column is covered by selected text, so the highlight colour must show up there.
    EXPECT_TRUE(has(column(r.Width() / 2), plat::SystemColour(plat::kSysHighlight))) << "the selection is drawn";
    plat::RunDialogScript(box, {Key(plat::vk::End)});
    // End drops the selection, so the same column no longer has the highlight.
    EXPECT_FALSE(has(column(r.Width() / 2), plat::SystemColour(plat::kSysHighlight)));
    plat::DestroyWindow(box);
}

// A module makes controls as child windows of its own, with no dialog box:
// their kinds come from their classes and styles.
TEST_F(DialogControls, ControlsMadeWithoutABoxTakeTheirKindFromClassAndStyle) {
    plat::WindowHandle parent = Make(plat::style::Child | plat::style::Visible, {10, 10, 300, 100}, owner);
    ASSERT_NE(parent, nullptr);
    // Makes a child of the parent window from a class, extra style bits and a rectangle given by
    // its edges.
    auto make = [&](const char16_t* cls, uint32_t style, plat::Rect r) {
        plat::CreateWindowParams p;
        p.className = cls;
        p.style = plat::style::Child | plat::style::Visible | style;
        p.x = r.left;
        p.y = r.top;
        p.width = r.Width();
        p.height = r.Height();
        p.parent = parent;
        // All three share one id, so the command check at the end has to tell them apart by window
        // handle.
        p.id = 7;
        return plat::CreateWindow(p);
    };
    plat::WindowHandle field = make(u"EDIT", 0, {5, 5, 150, 25});
    // Class and style together decide the kind: with style 3 a button checks itself when clicked,
    // and with 0 it stays a push button that has no check state.
    plat::WindowHandle check = make(u"Button", 3, {5, 40, 150, 60});
    plat::WindowHandle push = make(u"Button", 0, {5, 70, 150, 90});
    ASSERT_TRUE(field && check && push);
    plat::SetFocus(field);
    // Typing "ab", one step left and then "x" gives "axb". The letters are lower case because
    // Shift is not down.
    for (uint32_t key : {uint32_t{'A'}, uint32_t{'B'}, plat::vk::Left, uint32_t{'X'}}) {
        plat::InjectKey(key, true);
        plat::InjectKey(key, false);
    }
    Pump();
    EXPECT_EQ(plat::GetWindowText(field), u"axb");
    // Forgets what the typing caused, so that the two commands counted below are those of the two
    // clicks.
    wintest::log().clear();
    plat::SendMessage(check, plat::msg::ButtonClick, 0, 0);
    EXPECT_EQ(plat::SendMessage(check, plat::msg::ButtonGetCheck, 0, 0), plat::buttoncheck::Checked);
    plat::SendMessage(push, plat::msg::ButtonClick, 0, 0);
    EXPECT_EQ(plat::SendMessage(push, plat::msg::ButtonGetCheck, 0, 0), 0);
    ASSERT_EQ(wintest::Of(plat::msg::Command, parent).size(), 2u);
    EXPECT_EQ(wintest::Of(plat::msg::Command, parent)[0].lParam, reinterpret_cast<intptr_t>(check));
}

// A procedure put in front of a control's own, as the player puts one on each
// control window an object lists and modules do to filter input: it hands
// every message on.
plat::WindowProc& handedOnTo() {
    // One slot for all replaced controls, empty until the first replacement.
    static plat::WindowProc previous = nullptr;
    return previous;
}
intptr_t HandOn(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return plat::CallWindowProc(handedOnTo(), w, m, wp, lp);
}
void ReplaceProcedure(plat::WindowHandle control) {
    // Installs HandOn and remembers the procedure it displaced. With a single slot, every control
    // replaced in a round must have had the same procedure before, or HandOn would pass messages
    // to the wrong one; the assertion holds that rule. The slot has to be emptied before a new
    // round.
    plat::WindowProc previous = plat::SetWindowProc(control, HandOn);
    ASSERT_TRUE(!handedOnTo() || handedOnTo() == previous);
    handedOnTo() = previous;
}

// Controls a module makes as windows of its own parent, in the order given.
struct MadeControls {
    // Must be set before Make is called, as it becomes the parent of each control.
    plat::WindowHandle parent = nullptr;
    plat::WindowHandle Make(const char16_t* cls, uint32_t style, int id, const char16_t* title = u"") {
        plat::CreateWindowParams p;
        p.className = cls;
        p.title = title;
        p.style = plat::style::Child | plat::style::Visible | style;
        p.x = 5;
        // The last digit of the id picks the row. Rows are 20 pixels apart for controls 18 high,
        // so ids with different last digits do not overlap.
        p.y = 5 + 20 * (id % 10);
        p.width = 120;
        p.height = 18;
        p.parent = parent;
        p.id = id;
        return plat::CreateWindow(p);
    }
};

// Asks the control itself by message, which also works for windows that are in no dialog box.
uint32_t CheckOf(plat::WindowHandle control) {
    return static_cast<uint32_t>(plat::SendMessage(control, plat::msg::ButtonGetCheck, 0, 0));
}

// Controls whose procedure was replaced keep their kind: in a box, the radio
// buttons clear their group, letters typed into the field stay in it and
// Enter on a push button presses that button; made as windows (the player's
// control windows), the radio buttons clear their group too.
TEST_F(DialogControls, AControlWhoseProcedureWasReplacedKeepsItsKind) {
    constexpr int kPush = 60, kDefault = 61;
    // The push button's letter is X, the same one typed into the field later: if the field were no
    // longer known as an edit, the letter would press the button. Two default buttons are listed
    // so that Enter has to choose between them.
    constexpr plat::DialogItemTemplate items[] = {
        {kFirst, DialogItemKind::RadioButton, u"First", 7, 7, 80, 10, true, kGroup},
        {kSecond, DialogItemKind::RadioButton, u"Second", 7, 19, 80, 10, true},
        {kEdit, DialogItemKind::Edit, nullptr, 7, 31, 80, 12, true, kGroup},
        {kPush, DialogItemKind::Button, u"&Xylophone", 7, 50, 50, 14, true, kGroup},
        {kDefault, DialogItemKind::DefaultButton, u"OK", 60, 50, 50, 14, true},
        {kDefault + 1, DialogItemKind::DefaultButton, u"Later", 113, 50, 50, 14, true},
    };
    const plat::DialogTemplate layout{511, u"Tahoma", 8, 200, 80, items, std::size(items), u"Replaced"};
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&layout, owner, Proc, 0);
    ASSERT_NE(box, nullptr);
    handedOnTo() = nullptr;
    // The procedures are replaced once the box is up, after it has set its controls up with their
    // own. The default buttons keep theirs.
    for (int id : {kFirst, kSecond, kEdit, kPush}) ReplaceProcedure(plat::GetDialogItem(box, id));
    // Checks the first button, so that the click on the second has something to clear.
    plat::CheckRadioButton(box, kFirst, kSecond, kFirst);
    heard().clear();
    ASSERT_TRUE(plat::RunDialogScript(box, {Click(kSecond), Click(kEdit), Type(u"x")}));
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kFirst), plat::buttoncheck::Unchecked);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kSecond), plat::buttoncheck::Checked);
    EXPECT_EQ(plat::GetWindowText(plat::GetDialogItem(box, kEdit)), u"x");
    // Leaves the ids of the controls that sent commands, in order, and drops scroll messages.
    auto commands = [] {
        std::vector<int> ids;
        for (const Heard& h : heard())
            if (h.message == plat::msg::Command) ids.push_back(static_cast<int>(h.wParam & 0xFFFF));
        return ids;
    };
    // One command, from the radio button. A second one from kPush would mean that the typed letter
    // had been taken as its mnemonic.
    EXPECT_EQ(commands(), (std::vector<int>{kSecond}));
    heard().clear();
    plat::SetFocus(plat::GetDialogItem(box, kPush));
    ASSERT_TRUE(plat::RunDialogScript(box, {Key(plat::vk::Return)}));
    // The focused push button gets the Enter, not the default button.
    EXPECT_EQ(commands(), (std::vector<int>{kPush}));
    // Enter on the field presses the default button, the first in the box's
    // order.
    heard().clear();
    plat::SetFocus(plat::GetDialogItem(box, kEdit));
    ASSERT_TRUE(plat::RunDialogScript(box, {Key(plat::vk::Return)}));
    EXPECT_EQ(commands(), (std::vector<int>{kDefault}));
    plat::DestroyWindow(box);

    MadeControls made{Make(plat::style::Child | plat::style::Visible, {10, 10, 300, 200}, owner)};
    // Style 9 is a radio button that checks itself; the group flag on the first one starts the
    // group both belong to.
    plat::WindowHandle a = made.Make(u"Button", 9 | kGroup, 1), b = made.Make(u"Button", 9, 2);
    ASSERT_TRUE(a && b);
    // Empties the slot, so the rule of one shared procedure is checked afresh for these two
    // windows.
    handedOnTo() = nullptr;
    ReplaceProcedure(a);
    ReplaceProcedure(b);
    plat::SendMessage(a, plat::msg::ButtonClick, 0, 0);
    plat::SendMessage(b, plat::msg::ButtonClick, 0, 0);
    EXPECT_EQ(CheckOf(a), plat::buttoncheck::Unchecked);
    EXPECT_EQ(CheckOf(b), plat::buttoncheck::Checked);
}

// Controls the box's procedure makes at msg::InitDialog are the box's as
// the template's are: Enter presses a default button made there, Tab walks
// on to it and its letter presses it.
intptr_t MakingProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == plat::msg::Command) heard().push_back({message, wParam, lParam});
    if (message != plat::msg::InitDialog) return 0;
    // Made while the box is still starting, in the order 70 and then 71, which is the order Tab
    // later follows. The low style bit on 70 makes it the default button.
    for (int id : {70, 71}) {
        plat::CreateWindowParams p;
        p.className = u"Button";
        p.title = id == 70 ? u"&Made" : u"&Go";
        p.style = plat::style::Child | plat::style::Visible | plat::style::TabStop | (id == 70 ? 1u : 0u);
        p.x = 10;
        p.y = 40 + 20 * (id - 70);
        p.width = 60;
        p.height = 16;
        p.parent = dialog;
        p.id = id;
        plat::CreateWindow(p);
    }
    return 1;
}

TEST_F(DialogControls, ControlsMadeAtTheStartAreTheBoxs) {
    // The template holds nothing but the edit, so any button that answers below was made by the
    // procedure.
    constexpr plat::DialogItemTemplate items[] = {{kEdit, DialogItemKind::Edit, nullptr, 7, 7, 80, 12, true}};
    const plat::DialogTemplate layout{512, u"Tahoma", 8, 200, 80, items, std::size(items), u"Made"};
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&layout, owner, MakingProc, 0);
    ASSERT_NE(box, nullptr);
    auto commands = [] {
        std::vector<int> ids;
        for (const Heard& h : heard())
            if (h.message == plat::msg::Command) ids.push_back(static_cast<int>(h.wParam & 0xFFFF));
        return ids;
    };
    plat::SetFocus(plat::GetDialogItem(box, kEdit));
    heard().clear();
    ASSERT_TRUE(plat::RunDialogScript(box, {Key(plat::vk::Return)}));
    // Enter on the edit finds the default button made at the start.
    EXPECT_EQ(commands(), (std::vector<int>{70}));
    std::vector<int> focused;
    // Notes which control has the focus at the moment the step runs; the same step can be used
    // several times in one script.
    auto note = Inspect([&](plat::WindowHandle) { focused.push_back(static_cast<int>(plat::GetWindowId(plat::GetFocus()))); });
    ASSERT_TRUE(plat::RunDialogScript(box, {Key(plat::vk::Tab), note, Key(plat::vk::Tab), note, Key(plat::vk::Tab), note}));
    // From the edit through both made buttons and round to the edit again.
    EXPECT_EQ(focused, (std::vector<int>{70, 71, kEdit}));
    heard().clear();
    plat::SetFocus(plat::GetDialogItem(box, 70));
    // No Alt is needed because the focus is on a button; in the edit the letter would be typed.
    // The command comes from 71, not from the focused 70.
    ASSERT_TRUE(plat::RunDialogScript(box, {Key('G')}));
    EXPECT_EQ(commands(), (std::vector<int>{71}));
    plat::DestroyWindow(box);
}

// A label's mnemonic leads to the control after it in the box's order, and a
// group box's to the first after the group box: controls made at
// msg::InitDialog follow the template's. Here the template ends with the
// group box; the procedure makes a button, then a label and its field.
constexpr int kMadeMore = 74, kMadeLabel = 72, kMadeField = 73;
intptr_t LabelMakingProc(plat::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) {
    if (message != plat::msg::InitDialog) return 0;
    struct Made {
        const char16_t* className;
        const char16_t* title;
        int id;
        uint32_t style;
    };
    // The order of this list is what counts. The button comes first and so follows the template's
    // group box, and the label stands right before its field. The ids run 74, 72, 73, so walking
    // by id would lead elsewhere.
    const Made made[] = {{u"Button", u"More", kMadeMore, plat::style::TabStop},
                         {u"Static", u"&Name", kMadeLabel, 0},
                         {u"Edit", u"", kMadeField, plat::style::TabStop}};
    int y = 40;
    for (const Made& m : made) {
        plat::CreateWindowParams p;
        p.className = m.className;
        p.title = m.title;
        p.style = plat::style::Child | plat::style::Visible | m.style;
        p.x = 10;
        // Steps down before use, so the rows are at 60, 80 and 100, below the template's controls.
        p.y = y += 20;
        p.width = 60;
        p.height = 16;
        p.parent = dialog;
        p.id = m.id;
        plat::CreateWindow(p);
    }
    return 1;
}

TEST_F(DialogControls, MnemonicsOfLabelsAndGroupBoxesLeadToControlsMadeAtTheStart) {
    constexpr int kOptions = 81;
    constexpr plat::DialogItemTemplate items[] = {{kEdit, DialogItemKind::Edit, nullptr, 7, 7, 80, 12, true},
                                                  {kOptions, DialogItemKind::GroupBox, u"&Options", 5, 25, 150, 30, true}};
    const plat::DialogTemplate layout{513, u"Tahoma", 8, 200, 140, items, std::size(items), u"Made"};
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&layout, owner, LabelMakingProc, 0);
    ASSERT_NE(box, nullptr);
    // Without the made field the mnemonics would have nowhere to lead, so the test stops here.
    ASSERT_NE(plat::GetDialogItem(box, kMadeField), nullptr);
    // Holds Alt around the key, because the focus is in an edit, where a bare letter is typed as
    // text.
    auto alt = [](uint32_t key) {
        return Inspect([key](plat::WindowHandle) {
            plat::InjectKey(plat::vk::Menu, true);
            plat::InjectKey(key, true);
            plat::InjectKey(key, false);
            plat::InjectKey(plat::vk::Menu, false);
        });
    };
    std::vector<int> focused;
    auto note = Inspect([&](plat::WindowHandle) { focused.push_back(static_cast<int>(plat::GetWindowId(plat::GetFocus()))); });
    plat::SetFocus(plat::GetDialogItem(box, kEdit));
    ASSERT_TRUE(plat::RunDialogScript(box, {alt('N'), note, alt('O'), note, alt('N'), note}));
    // N leads past the label to the field made after it. O leads past the group box, the last item
    // of the template, to the first control the procedure made. The second N shows that the way
    // back works from there.
    EXPECT_EQ(focused, (std::vector<int>{kMadeField, kMadeMore, kMadeField}));
    plat::DestroyWindow(box);
}

// Radio buttons made as windows, the group style on the first of each group:
// the groups run in the order the buttons were made.
TEST_F(DialogControls, RadioButtonsMadeAsWindowsGroupInTheOrderMade) {
    MadeControls made{Make(plat::style::Child | plat::style::Visible, {10, 10, 300, 200}, owner)};
    // Two groups by their flags: a, b and c, then d and e.
    plat::WindowHandle a = made.Make(u"Button", 9 | kGroup, 1), b = made.Make(u"Button", 9, 2),
                       c = made.Make(u"Button", 9, 3), d = made.Make(u"Button", 9 | kGroup, 4),
                       e = made.Make(u"Button", 9, 5);
    ASSERT_TRUE(a && b && c && d && e);
    plat::SendMessage(a, plat::msg::ButtonClick, 0, 0);
    plat::SendMessage(d, plat::msg::ButtonClick, 0, 0);
    // Clicked after d, so a group that ran too far would clear d as well as a.
    plat::SendMessage(b, plat::msg::ButtonClick, 0, 0);
    EXPECT_EQ(CheckOf(a), plat::buttoncheck::Unchecked);
    EXPECT_EQ(CheckOf(b), plat::buttoncheck::Checked);
    EXPECT_EQ(CheckOf(d), plat::buttoncheck::Checked) << "another group";
    // The arrows go round the group in the same order.
    plat::SetFocus(b);
    // Sent straight to the button, so it is handled before the call returns and nothing has to be
    // pumped.
    plat::SendMessage(b, plat::msg::KeyDown, plat::vk::Down, 0);
    EXPECT_EQ(plat::GetFocus(), c);
    EXPECT_EQ(CheckOf(c), plat::buttoncheck::Checked);
    plat::SendMessage(c, plat::msg::KeyDown, plat::vk::Down, 0);
    // From the last of the group the arrow goes back to its first and not on to d, which was made
    // next.
    EXPECT_EQ(plat::GetFocus(), a);
    EXPECT_EQ(CheckOf(d), plat::buttoncheck::Checked);
    EXPECT_EQ(CheckOf(e), plat::buttoncheck::Unchecked);
}

// Only the automatic styles change their own state on a click; the others
// tell the owner, which sets it. A group box is a frame that takes no input.
TEST_F(DialogControls, ButtonStylesCheckThemselvesOnlyWhenAutomatic) {
    MadeControls made{Make(plat::style::Child | plat::style::Visible, {10, 10, 300, 300}, owner)};
    // A button style and the check state read after each of three clicks. Three are enough for the
    // automatic three-state button to go round once: 1, 2 and back to 0.
    struct Case {
        const char* what;
        uint32_t style;
        std::vector<uint32_t> afterClicks; // the state after each of three clicks
    };
    const Case cases[] = {
        {"check box", 2, {0, 0, 0}},
        {"automatic check box", 3, {1, 0, 1}},
        {"three-state", 5, {0, 0, 0}},
        {"automatic three-state", 6, {1, 2, 0}},
        {"radio button", 4 | kGroup, {0, 0, 0}},
        {"automatic radio button", 9 | kGroup, {1, 1, 1}},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new id for every case, starting at 101, which also gives each control a row of its
        // own.
        plat::WindowHandle control = made.Make(u"Button", c.style, ++id, u"Choice");
        ASSERT_NE(control, nullptr);
        wintest::log().clear();
        std::vector<uint32_t> states;
        for (int i = 0; i < 3; ++i) {
            plat::SendMessage(control, plat::msg::ButtonClick, 0, 0);
            states.push_back(CheckOf(control));
        }
        EXPECT_EQ(states, c.afterClicks);
        EXPECT_EQ(wintest::Of(plat::msg::Command, made.parent).size(), 3u) << "each click tells the owner";
        // The owner sets the state.
        plat::SendMessage(control, plat::msg::ButtonSetCheck, plat::buttoncheck::Checked, 0);
        EXPECT_EQ(CheckOf(control), plat::buttoncheck::Checked);
        plat::SendMessage(control, plat::msg::ButtonSetCheck, plat::buttoncheck::Indeterminate, 0);
        // The low four bits are the kind of button, with the group flag masked off. Kinds 5 and 6
        // can hold the third state; the others go to unchecked when asked for it.
        EXPECT_EQ(CheckOf(control), (c.style & 0xF) == 5 || (c.style & 0xF) == 6 ? plat::buttoncheck::Indeterminate
                                                                                 : plat::buttoncheck::Unchecked);
        plat::DestroyWindow(control);
    }

    // A group box around a button made after it: a click on the frame goes to
    // the window beneath, one inside it to the button; the frame neither takes
    // the focus nor tells its owner.
    plat::WindowHandle frame = made.Make(u"Button", 7 | kGroup, 200, u"&Group");
    // The frame covers 5 to 205 across and 5 to 105 down; the button made next covers 20 to 100
    // and 30 to 50 within it.
    plat::SetWindowPos(frame, nullptr, 5, 5, 200, 100, plat::swp::NoZOrder);
    plat::WindowHandle inside = made.Make(u"Button", 0, 201, u"Inside");
    plat::SetWindowPos(inside, nullptr, 20, 30, 80, 20, plat::swp::NoZOrder);
    // Puts the frame above the button, so that clicks reach the button only if the frame lets them
    // through. The zeros for place and size are ignored because of the two flags.
    plat::SetWindowPos(frame, plat::InsertTop, 0, 0, 0, 0, plat::swp::NoMove | plat::swp::NoSize);
    ASSERT_TRUE(frame && inside);
    Pump();
    wintest::log().clear();
    // Clears the focus, so that the frame could have it later only by taking it from the click.
    plat::SetFocus(nullptr);
    auto click = [&](plat::Point at) {
        plat::InjectMouseMoveTo(made.parent, at);
        plat::InjectMouseButton(plat::MouseButton::Left, true);
        plat::InjectMouseButton(plat::MouseButton::Left, false);
        Pump();
    };
    // (150, 80) is inside the frame but clear of the button, while (40, 40) below is within both.
    click({150, 80}); // on the frame, off the button
    EXPECT_NE(plat::GetFocus(), frame);
    EXPECT_TRUE(wintest::Of(plat::msg::Command, made.parent).empty());
    EXPECT_FALSE(wintest::Of(plat::msg::LButtonDown, made.parent).empty()) << "the window beneath has the click";
    click({40, 40}); // on the button
    ASSERT_EQ(wintest::Of(plat::msg::Command, made.parent).size(), 1u);
    EXPECT_EQ(wintest::Of(plat::msg::Command, made.parent)[0].wParam & 0xFFFF, 201u);
    // Even a click message sent to the frame directly adds no command: the count stays at the one
    // from the button.
    plat::SendMessage(frame, plat::msg::ButtonClick, 0, 0);
    EXPECT_EQ(wintest::Of(plat::msg::Command, made.parent).size(), 1u);
}

} // namespace

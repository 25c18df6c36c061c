// The dialog boxes' radio buttons, check boxes, trackbars and up-downs on the
// headless display: a modeless box driven by scripts, its state read back
// from the record.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "tests/platform/window/window_fixture.h"

namespace {

using namespace plat::dialogscript;
using plat::DialogItemKind;

constexpr uint32_t kGroup = plat::style::Group;
constexpr int kFirst = 10, kSecond = 11, kThird = 12, kOtherA = 20, kOtherB = 21, kCheck = 30, kSlider = 40,
              kEdit = 50, kArrows = 51;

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
constexpr plat::DialogTemplate kBox{510, u"Tahoma", 8, 200, 100, kItems, std::size(kItems), u"Controls"};

struct Heard {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
std::vector<Heard>& heard() {
    static std::vector<Heard> h;
    return h;
}

// Sets the controls as a procedure does: the first radio of each group, the
// trackbar over 1-100 at 50, the up-down over 0-100 at 5.
intptr_t Proc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == plat::msg::Command || message == plat::msg::HScroll || message == plat::msg::VScroll)
        heard().push_back({message, wParam, lParam});
    if (message != plat::msg::InitDialog) return 0;
    plat::CheckRadioButton(dialog, kFirst, kThird, kFirst);
    plat::CheckRadioButton(dialog, kOtherA, kOtherB, kOtherA);
    plat::SendDialogItemMessage(dialog, kSlider, plat::msg::TrackbarSetRange, 1, 1 | 100 << 16);
    plat::SendDialogItemMessage(dialog, kSlider, plat::msg::TrackbarSetPos, 1, 50);
    plat::SendDialogItemMessage(dialog, kArrows, plat::msg::UpDownSetRange, 0, 100 | 0 << 16);
    plat::SendDialogItemMessage(dialog, kArrows, plat::msg::UpDownSetPos, 0, 5);
    return 1;
}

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
        EXPECT_NE(box, nullptr);
        EXPECT_TRUE(plat::RunDialogScript(box, std::move(script)));
        plat::DestroyWindow(box);
        auto records = plat::RecordedDialogs();
        return records.empty() ? plat::DialogRecord{} : records.back();
    }
    plat::WindowHandle owner = nullptr;
};

// The states the record keeps: check states and positions, by id.
std::map<int, int32_t> StatesOf(const plat::DialogRecord& r) {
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
        plat::WindowHandle slider = plat::GetDialogItem(box, kSlider);
        plat::Rect r;
        plat::GetClientRect(slider, &r);
        plat::InjectMouseMoveTo(slider, {r.right - 2, r.bottom / 2});
        plat::InjectMouseButton(plat::MouseButton::Left, true);
        plat::InjectMouseButton(plat::MouseButton::Left, false);
    });
    struct Case {
        const char* name;
        std::vector<plat::DialogAction> script;
        std::map<int, int32_t> changed; // states other than the initial ones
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
    const std::map<int, int32_t> initial = {{kFirst, 1},   {kSecond, 0}, {kThird, 0},  {kOtherA, 1},
                                            {kOtherB, 0},  {kCheck, 0},  {kSlider, 50}, {kArrows, 5}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::DialogRecord r = RunBox(std::move(c.script));
        EXPECT_EQ(r.templateId, 510u);
        std::map<int, int32_t> expected = initial;
        for (const auto& [id, value] : c.changed) expected[id] = value;
        EXPECT_EQ(StatesOf(r), expected);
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
    EXPECT_EQ(plat::SendMessage(arrows, plat::msg::UpDownGetRange, 0, 0), 100);
    EXPECT_EQ(plat::SendMessage(arrows, plat::msg::UpDownGetBuddy, 0, 0),
              reinterpret_cast<intptr_t>(plat::GetDialogItem(box, kEdit)));
    plat::RunDialogScript(box, {Click(kSecond), Click(kCheck), Click(kSlider), Key(plat::vk::Right), Slide(kSlider, 9),
                                Spin(kArrows, 1)});
    const auto slid = reinterpret_cast<intptr_t>(slider), spun = reinterpret_cast<intptr_t>(arrows);
    using plat::msg::Command, plat::msg::HScroll, plat::msg::VScroll;
    namespace sc = plat::scrollcode;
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
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> got;
    for (const Heard& h : heard()) got.emplace_back(h.message, h.wParam, h.lParam);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kSecond), plat::buttoncheck::Checked);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kFirst), plat::buttoncheck::Unchecked);
    // Setting a state tells nobody; an id without a control is passed over.
    heard().clear();
    EXPECT_TRUE(plat::CheckRadioButton(box, kFirst, kThird + 5, kThird));
    EXPECT_TRUE(plat::CheckDialogButton(box, kCheck, plat::buttoncheck::Unchecked));
    EXPECT_FALSE(plat::CheckDialogButton(box, 999, plat::buttoncheck::Checked));
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kThird), plat::buttoncheck::Checked);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kSecond), plat::buttoncheck::Unchecked);
    EXPECT_EQ(plat::IsDialogButtonChecked(box, kCheck), plat::buttoncheck::Unchecked);
    EXPECT_EQ(plat::SendDialogItemMessage(box, 999, plat::msg::TrackbarGetPos, 0, 0), 0);
    EXPECT_TRUE(heard().empty());
    plat::DestroyWindow(box);
}

TEST_F(DialogControls, AModalBoxFollowsSlidesAndSpins) {
    plat::ScriptDialog(510, {Slide(kSlider, 33), Spin(kArrows, -2)});
    EXPECT_EQ(plat::DialogBoxIndirectParam(&kBox, owner, Proc, 0), plat::dialogid::Cancel);
    auto records = plat::RecordedDialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].scriptRanOut);
    EXPECT_EQ(StatesOf(records[0])[kSlider], 33);
    EXPECT_EQ(StatesOf(records[0])[kArrows], 3);
}

TEST_F(DialogControls, ItemNumbers) {
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kBox, owner, Proc, 0);
    ASSERT_NE(box, nullptr);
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
        bool ok = !c.ok;
        EXPECT_EQ(plat::GetDialogItemInt(box, kEdit, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    EXPECT_TRUE(plat::SetDialogItemInt(box, kEdit, static_cast<uint32_t>(-12), true));
    EXPECT_EQ(plat::GetDialogItemText(box, kEdit), u"-12");
    EXPECT_TRUE(plat::SetDialogItemInt(box, kEdit, static_cast<uint32_t>(-12), false));
    EXPECT_EQ(plat::GetDialogItemText(box, kEdit), u"4294967284");
    EXPECT_FALSE(plat::SetDialogItemInt(box, 999, 1, false));
    bool ok = true;
    EXPECT_EQ(plat::GetDialogItemInt(box, 999, &ok, false), 0u);
    EXPECT_FALSE(ok);
    plat::DestroyWindow(box);
}

} // namespace

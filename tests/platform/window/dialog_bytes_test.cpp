/*
 * Checks that dialog boxes and menus can be built from compiled template data, whether found by
 * name in a module's registered tables or passed in as raw bytes. A fixture registers the tables
 * under a pretend module and makes an owner window. The tests then open modal or modeless boxes,
 * drive them with scripted keys and clicks, and compare the recorded boxes with the templates they
 * came from. Scripts for modal boxes must be queued before the opening call, since that call
 * returns after the box has ended. Resetting the dialogs drops earlier records, which the counts
 * of records rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/dialog_template.h"
#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/window_menu.h"
#include "tests/platform/window/window_fixture.h"
#include "quillrun/app/writers/resource_writer.h"

namespace {

using namespace plat::dialogscript;
using plat::DialogItemKind;

// Ids 1 and 2 matter: Return ends the box through item 1 and Escape through item 2, and
// EndOnCommand turns those ids into the results the tests compare.
constexpr plat::DialogItemTemplate kItems[] = {
    {101, DialogItemKind::Edit, nullptr, 10, 12, 80, 12, true, plat::itemstyle::EditPassword},
    {102, DialogItemKind::Label, u"Name", 100, 12, 60, 8, true},
    {1, DialogItemKind::DefaultButton, u"OK", 70, 50, 50, 14, true},
    {2, DialogItemKind::Button, u"Cancel", 130, 50, 50, 14, true},
};
constexpr plat::DialogTemplate kDialogs[] = {
    {600, u"Helv", 8, 200, 70, kItems, std::size(kItems), u"From bytes"},
};
// Must stay above kMenus, which keeps a pointer into these bytes. Objects in one source file are
// initialised in the order they are written, so the buffer exists by the time its address is
// taken.
const quillwriters::Bytes kMenu = quillwriters::MenuTemplateBytes({{0x10, 0, u"File", {{0, 10, u"Open", {}}}}});
const plat::MenuResource kMenus[] = {{41, kMenu.data(), kMenu.size()}};

// Ends the box with the id of the control that reported, taken from the low 16 bits of wParam,
// plus 40. The OK button gives 1 + 40 = 41 and Cancel gives 2 + 40 = 42, so neither can be
// mistaken for the -1 of a box that was not made.
intptr_t EndOnCommand(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == plat::msg::Command) plat::EndDialog(dialog, static_cast<intptr_t>(wParam & 0xFFFF) + 40);
    return message == plat::msg::Command;
}

struct DialogBytes : wintest::WindowTest {
    void SetUp() override {
        WindowTest::SetUp();
        plat::InstallWindowDrawing();
        plat::ResetDialogs();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // tables.
        ASSERT_TRUE(plat::RegisterDialogTable(module, kDialogs, std::size(kDialogs)));
        ASSERT_TRUE(plat::RegisterMenuTable(module, kMenus, std::size(kMenus)));
        owner = Make(plat::style::OverlappedWindow | plat::style::Visible, {100, 100, 600, 500});
        Pump();
    }
    void TearDown() override {
        plat::ResetDialogs();
        plat::UnregisterResources(module);
        WindowTest::TearDown();
    }
    // A made-up value, not a loaded module. Registering, looking up and unregistering must all use
    // the same one.
    plat::ModuleHandle module = reinterpret_cast<plat::ModuleHandle>(0x6300);
    plat::WindowHandle owner = nullptr;
};

// By integer and text names, A and W, modal and modeless: the box is the
// template's, recorded under its id.
TEST_F(DialogBytes, BoxesOfTheModulesTemplateBytes) {
    // Queued first because the modal call below runs the box to its end before returning.
    plat::ScriptDialog(600, {Key(plat::vk::Return)});
    EXPECT_EQ(plat::DialogBoxParamW(module, plat::MakeIntResourceW(600), owner, EndOnCommand, 0), 41);
    plat::ScriptDialog(600, {Key(plat::vk::Escape)});
    EXPECT_EQ(plat::DialogBoxParamA(module, "#600", owner, EndOnCommand, 0), 42);
    plat::ScriptDialog(600, {Key(plat::vk::Return)});
    EXPECT_EQ(plat::DialogBoxParam(module, 600, owner, EndOnCommand, 0), 41);
    // The braced list is evaluated in full before the loop body runs, so all three boxes are open
    // at once under one owner and are then checked and destroyed in turn.
    for (plat::WindowHandle box : {plat::CreateDialogParamW(module, u"#600", owner, EndOnCommand, 0),
                                   plat::CreateDialogParamA(module, plat::MakeIntResourceA(600), owner, EndOnCommand, 0),
                                   plat::CreateDialogParam(module, 600, owner, EndOnCommand, 0)}) {
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(plat::GetDialogItemText(box, 102), u"Name");
        EXPECT_TRUE(plat::DestroyWindow(box));
    }
    auto records = plat::RecordedDialogs();
    // Three modal and three modeless boxes, each with a record of its own.
    ASSERT_EQ(records.size(), 6u);
    for (const auto& r : records) {
        EXPECT_EQ(r.templateId, 600u);
        EXPECT_EQ(r.title, u"From bytes");
        ASSERT_EQ(r.items.size(), std::size(kItems));
        for (const auto& item : kItems) {
            // Looked up by id, so this check does not depend on the order in which the record
            // lists the controls.
            auto made = std::find_if(r.items.begin(), r.items.end(), [&](auto& i) { return i.id == item.id; });
            ASSERT_NE(made, r.items.end());
            EXPECT_EQ(made->kind, item.kind);
            // The edit has a null text in the template, and its recorded text is expected to be
            // empty.
            EXPECT_EQ(made->text, item.text ? item.text : u"");
        }
    }
}

// Bytes given: good ones make the box; damaged ones, a missing template or a
// text name nobody has make none.
TEST_F(DialogBytes, DamagedOrMissingTemplatesMakeNoBox) {
    const auto bytes = plat::WriteDialogTemplate(kDialogs[0], true);
    // A box made straight from bytes has no template id to be found by, so its script is queued
    // under 0.
    plat::ScriptDialog(0, {Key(plat::vk::Return)});
    EXPECT_EQ(plat::DialogBoxIndirectParam(bytes.data(), bytes.size(), owner, EndOnCommand, 0), 41);
    plat::WindowHandle box = plat::CreateDialogIndirectParam(bytes.data(), bytes.size(), owner, EndOnCommand, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(plat::DestroyWindow(box));
    // Drops the records of the two good boxes, so the check for no records at the end speaks for
    // the failed attempts alone.
    plat::ResetDialogs();

    // Cuts the last three bytes off, so the data ends before the last item is complete. The cast
    // keeps the iterator arithmetic signed.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size()) - 3);
    // Failure shows differently in the two families: the modal calls answer -1 and the modeless
    // ones a null handle.
    EXPECT_EQ(plat::DialogBoxIndirectParam(cut.data(), cut.size(), owner, EndOnCommand, 0), -1);
    EXPECT_EQ(plat::CreateDialogIndirectParam(cut.data(), cut.size(), owner, EndOnCommand, 0), nullptr);
    EXPECT_EQ(plat::DialogBoxIndirectParam(nullptr, 0, owner, EndOnCommand, 0), -1);
    EXPECT_EQ(plat::DialogBoxParamW(module, plat::MakeIntResourceW(601), owner, EndOnCommand, 0), -1);
    EXPECT_EQ(plat::DialogBoxParamA(module, "BOX", owner, EndOnCommand, 0), -1);
    EXPECT_EQ(plat::DialogBoxParamA(module, nullptr, owner, EndOnCommand, 0), -1);
    EXPECT_EQ(plat::CreateDialogParamW(module, plat::MakeIntResourceW(601), owner, EndOnCommand, 0), nullptr);
    // A modal box disables its owner while it is open; an attempt that fails must not leave the
    // owner disabled.
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    EXPECT_TRUE(plat::RecordedDialogs().empty());
}

// A template written by another tool: radio buttons and check boxes of the
// button class, a trackbar and an up-down by our class names, groups started
// by WS_GROUP. The box makes each control, and the groups hold.
TEST_F(DialogBytes, ForeignBytesMakeRadioButtonsCheckBoxesTrackbarsAndUpDowns) {
    using quillwriters::Named;
    using quillwriters::Ordinal;
    struct Item {
        uint32_t id;
        uint32_t style;
        quillwriters::ResourceName windowClass;
        std::u16string title;
        DialogItemKind kind;
    };
    // Order counts twice here: radio buttons belong to the last group started before them, and the
    // up-down 51 works on the edit 50 just ahead of it. Items 20 and 21 differ in the bit 0x20000
    // alone, and the style checks below expect the group style on 20 but not on 21.
    const Item items[] = {
        {10, 0x50030009, Ordinal(0x80), u"First", DialogItemKind::RadioButton},
        {11, 0x50000009, Ordinal(0x80), u"Second", DialogItemKind::RadioButton},
        {20, 0x50020009, Ordinal(0x80), u"Other", DialogItemKind::RadioButton},
        {21, 0x50000009, Ordinal(0x80), u"Other 2", DialogItemKind::RadioButton},
        {30, 0x50030003, Ordinal(0x80), u"Check", DialogItemKind::CheckBox},
        {40, 0x50030000, Named(u"QuillTrackbar"), u"", DialogItemKind::Trackbar},
        {50, 0x50010080, Ordinal(0x81), u"", DialogItemKind::Edit},
        {51, 0x50000000, Named(u"QuillUpDown"), u"", DialogItemKind::UpDown},
    };
    quillwriters::DialogBytes d;
    d.style = 0x40;
    d.pointSize = 8;
    d.face = u"Tahoma";
    d.width = 200, d.height = 100;
    d.caption = u"Controls";
    // Rows are 11 units apart for controls 10 high, so none overlap: the eight items start at 4,
    // 15 and so on to 81, and the last ends at 91, inside the height of 100.
    int16_t y = 4;
    for (const Item& item : items) {
        quillwriters::DialogItemBytes b;
        b.style = item.style;
        b.x = 7, b.y = y, b.width = 80, b.height = 10, b.id = item.id;
        b.windowClass = item.windowClass;
        b.title = Named(item.title);
        d.items.push_back(b);
        y = static_cast<int16_t>(y + 11);
    }
    // Both layouts of the template bytes must give the same controls and behaviour.
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "classic");
        // Needed in each pass, or the second would find two records where one is expected.
        plat::ResetDialogs();
        d.extended = extended;
        const quillwriters::Bytes bytes = quillwriters::DialogTemplateBytes(d);
        // A procedure that keeps the box open as its controls report.
        auto keepOpen = [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
        plat::WindowHandle box = plat::CreateDialogIndirectParam(bytes.data(), bytes.size(), owner, keepOpen, 0);
        ASSERT_NE(box, nullptr);
        for (const Item& item : items) EXPECT_NE(plat::GetDialogItem(box, static_cast<int>(item.id)), nullptr);
        plat::CheckRadioButton(box, 10, 11, 10);
        plat::CheckRadioButton(box, 20, 21, 20);
        // The trackbar takes its lowest value in the low word and its highest in the high word: 1
        // and 100. The up-down two lines down packs them the other way round, 100 low and 0 high.
        plat::SendDialogItemMessage(box, 40, plat::msg::TrackbarSetRange, 1, 1 | 100 << 16);
        plat::SendDialogItemMessage(box, 51, plat::msg::UpDownSetRange, 0, 100 | 0 << 16);
        plat::SendDialogItemMessage(box, 51, plat::msg::UpDownSetPos, 0, 5);
        // The second radio clears the first of its group only; the up-down
        // steps the edit before it.
        EXPECT_TRUE(plat::RunDialogScript(box, {Click(11), Click(30), Slide(40, 70), Spin(51, 3)}));
        EXPECT_EQ(plat::IsDialogButtonChecked(box, 10), plat::buttoncheck::Unchecked);
        EXPECT_EQ(plat::IsDialogButtonChecked(box, 11), plat::buttoncheck::Checked);
        EXPECT_EQ(plat::IsDialogButtonChecked(box, 20), plat::buttoncheck::Checked);
        EXPECT_EQ(plat::IsDialogButtonChecked(box, 30), plat::buttoncheck::Checked);
        EXPECT_EQ(plat::SendDialogItemMessage(box, 40, plat::msg::TrackbarGetPos, 0, 0), 70);
        // Read from the edit and not the up-down: 5 set above plus 3 steps gives 8, which shows
        // that the up-down writes to its neighbour.
        EXPECT_EQ(plat::GetDialogItemInt(box, 50, nullptr, false), 8u);
        // WS_GROUP and WS_TABSTOP reach the controls.
        EXPECT_TRUE(plat::GetWindowStyle(plat::GetDialogItem(box, 20)) & plat::style::Group);
        EXPECT_FALSE(plat::GetWindowStyle(plat::GetDialogItem(box, 21)) & plat::style::Group);
        EXPECT_TRUE(plat::GetWindowStyle(plat::GetDialogItem(box, 30)) & plat::style::TabStop);
        EXPECT_TRUE(plat::DestroyWindow(box));
        auto records = plat::RecordedDialogs();
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].items.size(), std::size(items));
        // Compared by position, so the controls must also have been made in template order.
        for (size_t i = 0; i < std::size(items); ++i) EXPECT_EQ(records[0].items[i].kind, items[i].kind) << i;
    }
}

TEST_F(DialogBytes, MenusOfTheModulesTemplateBytes) {
    // The same menu by its integer name and by the text form of that number.
    for (plat::MenuHandle menu :
         {plat::LoadMenuW(module, plat::MakeIntResourceW(41)), plat::LoadMenuA(module, "#41")}) {
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(plat::GetMenuItemCount(menu), 1);
        // A loaded menu belongs to the caller, which has to destroy it.
        plat::DestroyMenu(menu);
    }
    // Number 42 was never registered, and a null name finds nothing either; both answer null.
    EXPECT_EQ(plat::LoadMenuW(module, plat::MakeIntResourceW(42)), nullptr);
    EXPECT_EQ(plat::LoadMenuA(module, nullptr), nullptr);
}

} // namespace

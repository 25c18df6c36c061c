// The effects' setup dialogs on the headless display: each template's
// controls set from the parameters, a change stored at once, EndSetup's
// read-back, the values a dialog refuses, and the dialog's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "modules/transitions/catalogue.h"
#include "modules/transitions/effects.h"
#include "modules/transitions/setup_dialogs.h"
#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "tests/platform/window/window_fixture.h"

namespace {

using namespace quilltrans;
using namespace plat::dialogscript;

using Block = std::vector<uint8_t>;

// A control's state: a radio button's or check box's check, a trackbar's
// position or the number of an edit.
struct State {
    enum What { Check, Position, Number } what;
    int id;
    int32_t value;
};

int32_t Read(plat::WindowHandle dialog, const State& s) {
    switch (s.what) {
    case State::Check: return static_cast<int32_t>(plat::IsDialogButtonChecked(dialog, s.id));
    case State::Position:
        return static_cast<int32_t>(plat::SendDialogItemMessage(dialog, s.id, plat::msg::TrackbarGetPos, 0, 0));
    case State::Number: return static_cast<int32_t>(plat::GetDialogItemInt(dialog, s.id, nullptr, false));
    }
    return -1;
}

// Sets controls without telling the dialog, as EndSetup then finds them.
void Set(plat::WindowHandle dialog, const std::vector<State>& states) {
    for (const State& s : states) {
        switch (s.what) {
        case State::Check: plat::CheckDialogButton(dialog, s.id, static_cast<uint32_t>(s.value)); break;
        case State::Position: plat::SendDialogItemMessage(dialog, s.id, plat::msg::TrackbarSetPos, 1, s.value); break;
        case State::Number: plat::SetDialogItemInt(dialog, s.id, static_cast<uint32_t>(s.value), false); break;
        }
    }
}

Block ParamsOf(CTransitionImpl& effect) {
    Block block(static_cast<size_t>(effect.GetParams(nullptr)));
    effect.GetParams(block.data());
    return block;
}

template <class Effect> std::function<std::unique_ptr<CTransitionImpl>()> Factory() {
    return [] { return std::unique_ptr<CTransitionImpl>(new Effect); };
}

constexpr State::What C = State::Check, P = State::Position, N = State::Number;

struct Row {
    const char* name;
    std::function<std::unique_ptr<CTransitionImpl>()> make;
    uint32_t dialog;
    Block params;                         // other than the defaults
    std::vector<State> shown;             // the controls after msg::InitDialog
    std::vector<plat::DialogAction> change;
    Block changed;                        // the block after the change
    std::vector<State> set;               // controls set before EndSetup
    Block read;                           // the block EndSetup(1) reads from them
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"BAND", Factory<CBands>(), 102, {7, 0, 2, 0}, {{N, 1015, 7}, {C, 1007, 0}, {C, 1009, 1}},
         {Spin(1017, 2)}, {9, 0, 2, 0},
         {{C, 1009, 0}, {C, 1008, 1}, {N, 1015, 300}}, {44, 1, 1, 0}},
        {"ZIGZ", Factory<CZigZag>(), 103, {30, 0, 0, 0, 3, 0, 1, 0},
         {{C, 1000, 0}, {C, 1001, 1}, {C, 1103, 1}, {C, 1100, 0}, {P, 1025, 30}},
         {Slide(1025, 15)}, {15, 0, 0, 0, 3, 0, 1, 0},
         {{C, 1001, 0}, {C, 1000, 1}, {C, 1103, 0}, {C, 1104, 1}, {P, 1025, 77}}, {77, 0, 0, 0, 4, 0, 0, 0}},
        {"MOSA", Factory<CMosaic>(), 104, {9, 0, 0, 0}, {{P, 1025, 9}},
         {Slide(1025, 60)}, {60, 0, 0, 0}, {{P, 1025, 2}}, {2, 0, 0, 0}},
        {"DOOR", Factory<CDoor>(), 105, {3, 0}, {{C, 1010, 1}, {C, 1007, 0}},
         {Click(1007)}, {0, 0}, {{C, 1007, 0}, {C, 1008, 1}}, {1, 0}},
        {"SCRL", Factory<CScrolling>(), 106, {1, 0, 0, 0}, {{C, 1008, 1}, {C, 1007, 0}},
         {Click(1009)}, {2, 0, 0, 0}, {{C, 1009, 0}, {C, 1010, 1}}, {3, 0, 0, 0}},
        // The first field sets radios the template does not have: nothing
        // happens, and nothing reads them back.
        {"SE01", Factory<CSquare>(), 107, {1, 0, 0, 0, 65, 0, 0, 0, 1, 0, 0, 0}, {{P, 1025, 65}, {C, 1026, 1}},
         {Click(1026)}, {1, 0, 0, 0, 65, 0, 0, 0, 0, 0, 0, 0},
         {{P, 1025, 30}, {C, 1026, 1}}, {1, 0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0}},
        {"SE00", Factory<CAdvancedScrolling>(), 108, {8, 0, 0, 0}, {{C, 1008, 1}, {C, 1000, 0}},
         {Click(1002)}, {2, 0, 0, 0}, {{C, 1002, 0}, {C, 1005, 1}}, {5, 0, 0, 0}},
        {"SE03", Factory<CLine>(), 109, {12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {{P, 1025, 12}, {C, 1008, 1}, {C, 1026, 1}},
         {Slide(1025, 20)}, {20, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
         {{P, 1025, 3}, {C, 1008, 0}, {C, 1007, 1}, {C, 1026, 0}}, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"SE04", Factory<CZigZag2>(), 110, {1, 0, 0, 0, 9, 0, 0, 0}, {{C, 1008, 1}, {P, 1025, 9}},
         {Click(1007)}, {0, 0, 0, 0, 9, 0, 0, 0},
         {{P, 1025, 30}, {C, 1007, 0}, {C, 1008, 1}}, {1, 0, 0, 0, 30, 0, 0, 0}},
        {"SE05", Factory<COpen>(), 111, {5, 0, 0, 0}, {}, {}, {5, 0, 0, 0}, {}, {5, 0, 0, 0}},
        {"SE06", Factory<CPush>(), 112, {2, 0, 0, 0}, {{C, 1009, 1}},
         {Click(1010)}, {3, 0, 0, 0}, {{C, 1010, 0}, {C, 1007, 1}}, {0, 0, 0, 0}},
        {"SE07", Factory<CStretch>(), 113, {9, 0, 0, 0}, {{C, 1016, 1}, {C, 1007, 0}},
         {Click(1011)}, {4, 0, 0, 0}, {{C, 1011, 0}, {C, 1012, 1}}, {5, 0, 0, 0}},
        {"SE08", Factory<CTurn>(), 114, {5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {{P, 1025, 5}, {C, 1026, 1}, {C, 1027, 0}},
         {Click(1027)}, {5, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
         {{P, 1025, 7}, {C, 1026, 0}}, {7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"SE09", Factory<CStretch2>(), 115, {10, 0, 0, 0}, {{C, 1017, 1}},
         {Click(1007)}, {0, 0, 0, 0}, {{C, 1007, 0}, {C, 1013, 1}}, {6, 0, 0, 0}},
        {"SE10", Factory<CBack>(), 116, {7, 0, 0, 0}, {{C, 1014, 1}},
         {Click(1008)}, {1, 0, 0, 0}, {{C, 1008, 0}, {C, 1011, 1}}, {4, 0, 0, 0}},
        {"SE11", Factory<CZoom2>(), 117, {1, 0, 0, 0}, {{C, 1008, 1}, {C, 1007, 0}},
         {Click(1007)}, {0, 0, 0, 0}, {{C, 1007, 0}, {C, 1008, 1}}, {1, 0, 0, 0}},
        {"SE12", Factory<CCell>(), 118, {6, 0, 0, 0, 12, 0, 0, 0}, {{P, 1025, 6}, {P, 1026, 12}},
         {Slide(1026, 30)}, {6, 0, 0, 0, 30, 0, 0, 0}, {{P, 1025, 1}}, {1, 0, 0, 0, 30, 0, 0, 0}},
        {"SE13", Factory<CTrame>(), 119, {0, 0, 0, 0}, {{C, 1007, 1}, {C, 1009, 0}},
         {Click(1009)}, {2, 0, 0, 0}, {{C, 1009, 0}, {C, 1008, 1}}, {1, 0, 0, 0}},
        {"SE02", Factory<CTurn2>(), 120, {10, 0, 0, 0, 1, 0, 0, 0}, {{P, 1025, 10}, {C, 1026, 1}},
         {Slide(1025, 4)}, {4, 0, 0, 0, 1, 0, 0, 0}, {{C, 1026, 0}}, {4, 0, 0, 0, 0, 0, 0, 0}},
    };
    return rows;
}

struct SetupDialogs : wintest::WindowTest {
    void SetUp() override {
        WindowTest::SetUp();
        plat::InstallWindowDrawing();
        plat::ResetDialogs();
        owner = Make(plat::style::OverlappedWindow | plat::style::Visible, {100, 100, 600, 500});
        Pump();
    }
    void TearDown() override {
        plat::ResetDialogs();
        WindowTest::TearDown();
    }
    plat::WindowHandle owner = nullptr;
};

// Each template: its controls from the parameters, a change stored at once
// (and the run's data recomputed at the next step), nothing read back
// without apply, the controls read back with it.
TEST_F(SetupDialogs, EachTemplateShowsChangesAndReadsBack) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CTransitionImpl> effect = row.make();
        effect->SetParams(row.params.data(), static_cast<uint32_t>(row.params.size()));
        // A fresh effect 40 ms into a run of no duration: a change puts the
        // current time at the end time (elapsed 0) and asks for a first step.
        effect->SetElapsed(40);
        ASSERT_EQ(effect->FirstStepPending(), 0u);
        ASSERT_EQ(effect->GetElapsed(), 40u);

        plat::WindowHandle dialog = effect->CreateSetupDialog(owner);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(plat::IsChild(owner, dialog));
        for (const State& s : row.shown) EXPECT_EQ(Read(dialog, s), s.value) << "control " << s.id;
        ASSERT_EQ(ParamsOf(*effect), row.params); // opening changes nothing
        plat::RunDialogScript(dialog, row.change);
        EXPECT_EQ(ParamsOf(*effect), row.changed);
        if (!row.change.empty()) {
            EXPECT_EQ(effect->FirstStepPending(), 1u);
            EXPECT_EQ(effect->GetElapsed(), 0u);
        }
        EXPECT_EQ(effect->EndSetup(0), 1);
        EXPECT_FALSE(plat::IsWindow(dialog));

        // Controls set, then closed without apply: nothing read.
        dialog = effect->CreateSetupDialog(owner);
        ASSERT_NE(dialog, nullptr);
        Set(dialog, row.set);
        EXPECT_EQ(effect->EndSetup(0), 1);
        EXPECT_EQ(ParamsOf(*effect), row.changed);
        // With apply: read back.
        dialog = effect->CreateSetupDialog(owner);
        ASSERT_NE(dialog, nullptr);
        Set(dialog, row.set);
        EXPECT_EQ(effect->EndSetup(1), 1);
        EXPECT_FALSE(plat::IsWindow(dialog));
        EXPECT_EQ(ParamsOf(*effect), row.read);
    }
}

// The record keeps every template's controls as they went: the template's
// ids, in the font the templates name.
TEST_F(SetupDialogs, TheRecordKeepsEachTemplatesControls) {
    size_t count = 0;
    const plat::DialogTemplate* templates = SetupDialogTemplates(&count);
    ASSERT_EQ(count, Rows().size());
    for (size_t i = 0; i < count; ++i) {
        const plat::DialogTemplate& t = templates[i];
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.id, Rows()[i].dialog);
        EXPECT_EQ(std::u16string(t.face), u"Tahoma");
        EXPECT_EQ(t.pointSize, 8);
        std::unique_ptr<CTransitionImpl> effect = Rows()[i].make();
        ASSERT_NE(effect->CreateSetupDialog(owner), nullptr);
        effect->EndSetup(0);
        auto records = plat::RecordedDialogs();
        ASSERT_FALSE(records.empty());
        const plat::DialogRecord& r = records.back();
        EXPECT_EQ(r.templateId, t.id);
        EXPECT_FALSE(r.modal);
        EXPECT_TRUE(r.ended);
        // Every control of the template, of its kind and (where it has one)
        // with its text; the record has no others.
        std::vector<int> want, got;
        for (size_t k = 0; k < t.count; ++k) {
            const plat::DialogItemTemplate& item = t.items[k];
            if (item.id < 0) continue;
            want.push_back(item.id);
            auto found = std::find_if(r.items.begin(), r.items.end(), [&](const auto& x) { return x.id == item.id; });
            ASSERT_NE(found, r.items.end()) << item.id;
            EXPECT_EQ(found->kind, item.kind) << item.id;
            if (item.text) {
                EXPECT_EQ(found->text, item.text) << item.id;
            }
        }
        for (const plat::DialogItemRecord& item : r.items)
            if (item.id >= 0) got.push_back(item.id);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(SetupDialogs, TheSpotWidthLabel) {
    CZigZag zigzag;
    plat::WindowHandle dialog = zigzag.CreateSetupDialog(owner);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(plat::GetDialogItemText(dialog, 1018), u"Spot width: 15%");
    plat::RunDialogScript(dialog, {Slide(1025, 42)});
    EXPECT_EQ(plat::GetDialogItemText(dialog, 1018), u"Spot width: 42%");
    zigzag.EndSetup(1);
    CMosaic mosaic;
    dialog = mosaic.CreateSetupDialog(owner);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(plat::GetDialogItemText(dialog, 1018), u"Spot width: 4%");
    plat::RunDialogScript(dialog, {Click(1025), Key(plat::vk::End)});
    EXPECT_EQ(plat::GetDialogItemText(dialog, 1018), u"Spot width: 100%");
    EXPECT_EQ(mosaic.params().spotPercent, 100);
    mosaic.EndSetup(0);
}

// What a user types or slides is checked: out of range or 0 leaves the
// parameter as it was, at once and at EndSetup.
TEST_F(SetupDialogs, RefusedValuesLeaveTheParameters) {
    auto range = [](int id, int32_t low, int32_t high, int32_t position) {
        return Inspect([=](plat::WindowHandle dialog) {
            plat::SendDialogItemMessage(dialog, id, plat::msg::TrackbarSetRange, 1,
                                        static_cast<intptr_t>(static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 16));
            plat::SendDialogItemMessage(dialog, id, plat::msg::TrackbarSetPos, 1, position);
        });
    };
    auto text = [](std::u16string t) {
        return Inspect([t](plat::WindowHandle dialog) { plat::SetDialogItemText(dialog, 1015, t.c_str()); });
    };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CTransitionImpl>()> make;
        std::vector<plat::DialogAction> script; // run, then EndSetup(1)
        Block expected;
    } cases[] = {
        {"slider 0", Factory<CMosaic>(), {range(1025, 0, 100, 10), Slide(1025, 0)}, {4, 0, 0, 0}},
        {"slider above its range", Factory<CMosaic>(), {range(1025, 1, 200, 150), Slide(1025, 150)}, {4, 0, 0, 0}},
        {"square below its range", Factory<CSquare>(), {range(1025, 0, 100, 10), Slide(1025, 10)},
         {0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0}},
        {"cell rows above", Factory<CCell>(), {range(1026, 1, 99, 31)}, {4, 0, 0, 0, 4, 0, 0, 0}},
        {"count 0", Factory<CBands>(), {text(u"0")}, {1, 0, 0, 0}},
        {"count no number", Factory<CBands>(), {text(u"many")}, {1, 0, 0, 0}},
        {"count beyond the up-down's range", Factory<CBands>(), {text(u"70000")}, {1, 0, 0, 0}},
        {"count in range", Factory<CBands>(), {text(u"5000")}, {0x88, 0x13, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CTransitionImpl> effect = c.make();
        plat::WindowHandle dialog = effect->CreateSetupDialog(owner);
        ASSERT_NE(dialog, nullptr);
        plat::RunDialogScript(dialog, c.script);
        EXPECT_EQ(effect->EndSetup(1), 1);
        EXPECT_EQ(ParamsOf(*effect), c.expected);
    }
}

TEST_F(SetupDialogs, TheDialogsLife) {
    // The fade and the zoom have none.
    CFade fade;
    CZoom zoom;
    EXPECT_EQ(fade.CreateSetupDialog(owner), nullptr);
    EXPECT_EQ(zoom.CreateSetupDialog(owner), nullptr);
    EXPECT_EQ(fade.EndSetup(1), 1);

    // A second dialog closes the first; EndSetup without a dialog reads nothing.
    CDoor door;
    plat::WindowHandle first = door.CreateSetupDialog(owner);
    plat::WindowHandle second = door.CreateSetupDialog(owner);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(plat::IsWindow(first));
    EXPECT_TRUE(plat::IsWindow(second));
    plat::CheckRadioButton(second, 1007, 1010, 1009);
    EXPECT_EQ(door.EndSetup(1), 1);
    EXPECT_EQ(door.params().direction, 2);
    EXPECT_EQ(door.EndSetup(1), 1);
    EXPECT_EQ(door.params().direction, 2);

    // A dialog destroyed with its parent is forgotten.
    plat::WindowHandle parent = Make(plat::style::OverlappedWindow | plat::style::Visible, {0, 0, 300, 300});
    plat::WindowHandle orphan = door.CreateSetupDialog(parent);
    ASSERT_NE(orphan, nullptr);
    plat::DestroyWindow(parent);
    EXPECT_FALSE(plat::IsWindow(orphan));
    EXPECT_EQ(door.EndSetup(1), 1);
    EXPECT_EQ(door.params().direction, 2);

    // Deleting the transition closes its dialog.
    BuildPrototypeTable();
    quillrun::CTransition* transition = CreateTransition(0, FourCharacters("BAND"), nullptr, 0);
    ASSERT_NE(transition, nullptr);
    plat::WindowHandle dialog = transition->CreateSetupDialog(owner, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(plat::GetDialogItemInt(dialog, 1015, nullptr, false), 1u);
    transition->Delete();
    EXPECT_FALSE(plat::IsWindow(dialog));
    DestroyPrototypeTable();
}

// The shared procedure: the effect kept at msg::InitDialog; nothing reaches
// an effect before, and other messages answer 0.
TEST_F(SetupDialogs, TheSharedProcedure) {
    plat::WindowHandle plain = Make(plat::style::OverlappedWindow, {0, 0, 100, 100});
    EXPECT_EQ(TransitionDialogProc(plain, plat::msg::Command, 1007, 0), 0);
    EXPECT_EQ(TransitionDialogProc(plain, plat::msg::HScroll, 0, 0), 0);
    CTurn turn;
    plat::WindowHandle dialog = turn.CreateSetupDialog(owner);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(plat::GetUserData(dialog), reinterpret_cast<intptr_t>(static_cast<CTransitionImpl*>(&turn)));
    plat::CheckDialogButton(dialog, 1027, plat::buttoncheck::Checked);
    // A click's command reaches the effect; a message outside the ten does not.
    EXPECT_EQ(TransitionDialogProc(dialog, plat::msg::SetText, 0, 0), 0);
    EXPECT_EQ(turn.params().inverse, 0);
    EXPECT_NE(TransitionDialogProc(dialog, plat::msg::Command, 1027, 0), 0);
    EXPECT_EQ(turn.params().inverse, 1);
    turn.EndSetup(0);
}

} // namespace

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/dialog_template.h"
#include "platform/base/folders.h"
#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/clipboard.h"
#include "platform/window/dialogs.h"
#include "platform/window/quit_requests.h"
#include "platform/window/scroll_bar.h"
#include "platform/window/window_display.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_msgbox.h"
#include "tests/platform/window/window_fixture.h"

namespace {

using namespace plat::dialogscript;
using plat::DialogItemKind;

constexpr int kEdit = 101, kName = 102, kOther = 103, kGroup = 110, kHidden = 120;

constexpr plat::DialogItemTemplate kItems[] = {
    {kGroup, DialogItemKind::GroupBox, u"Group", 4, 2, 192, 40, true},
    {kEdit, DialogItemKind::Edit, nullptr, 10, 12, 80, 12, true, plat::itemstyle::EditPassword},
    {kName, DialogItemKind::Label, u"Name", 100, 12, 60, 8, true},
    {kHidden, DialogItemKind::Label, u"Later", 100, 24, 60, 8, false},
    {kOther, DialogItemKind::Button, u"Other", 10, 50, 50, 14, true},
    {1, DialogItemKind::DefaultButton, u"OK", 70, 50, 50, 14, true},
    {2, DialogItemKind::Button, u"Cancel", 130, 50, 50, 14, true},
};
constexpr plat::DialogTemplate kBox{500, u"Helv", 8, 200, 70, kItems, std::size(kItems), u"Test box"};
// The same with a plain field, to compare what the password field shows.
constexpr plat::DialogItemTemplate kPlainItems[] = {
    {kEdit, DialogItemKind::Edit, nullptr, 10, 12, 80, 12, true},
};
constexpr plat::DialogTemplate kPlainBox{501, u"Helv", 8, 200, 70, kPlainItems, std::size(kPlainItems), u"Plain"};

struct Heard {
    plat::WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
std::vector<Heard>& heard() {
    static std::vector<Heard> h;
    return h;
}

int initFocus = 0; // the id of the control msg::InitDialog names

// Limits the field to 4 characters; OK ends with 10, Cancel with 20.
intptr_t TestProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    heard().push_back({dialog, message, wParam, lParam});
    switch (message) {
    case plat::msg::InitDialog:
        initFocus = static_cast<int>(plat::GetWindowId(reinterpret_cast<plat::WindowHandle>(wParam)));
        plat::SendMessage(plat::GetDialogItem(dialog, kEdit), plat::msg::EditLimitText, 4, 0);
        return 1;
    case plat::msg::Command:
        if ((wParam & 0xFFFF) == 1) plat::EndDialog(dialog, 10);
        if ((wParam & 0xFFFF) == 2) plat::EndDialog(dialog, 20);
        return 1;
    default: return 0;
    }
}

std::vector<int> Commands() {
    std::vector<int> ids;
    for (const Heard& h : heard())
        if (h.message == plat::msg::Command) ids.push_back(static_cast<int>(h.wParam & 0xFFFF));
    return ids;
}

struct DialogBoxes : wintest::WindowTest {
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
    intptr_t Run(const plat::DialogTemplate& t = kBox) { return plat::DialogBoxIndirectParam(&t, owner, TestProc, 7); }
    plat::WindowHandle owner = nullptr;
};

TEST_F(DialogBoxes, TabMovesOverTheTabStopsAndEnterPressesTheFocusedOrDefaultButton) {
    std::vector<int> focused;
    auto noteFocus = Inspect([&](plat::WindowHandle) {
        focused.push_back(static_cast<int>(plat::GetWindowId(plat::GetFocus())));
    });
    auto shift = [](bool down) { return Inspect([down](plat::WindowHandle) { plat::InjectKey(plat::vk::Shift, down); }); };
    plat::ScriptDialog(500, {noteFocus, Key(plat::vk::Tab), noteFocus, Key(plat::vk::Tab), noteFocus,
                             Key(plat::vk::Tab), Key(plat::vk::Tab), noteFocus, // Cancel, then round to the field
                             shift(true), Key(plat::vk::Tab), shift(false), noteFocus,
                             Key(plat::vk::Tab), Key(plat::vk::Tab), Key(plat::vk::Return), // on Other
                             Key(plat::vk::Tab), Key(plat::vk::Tab), Key(plat::vk::Tab), Key(plat::vk::Return)});
    EXPECT_EQ(Run(), 10);
    EXPECT_EQ(focused, (std::vector<int>{kEdit, kOther, 1, kEdit, 2}));
    // Enter on Other presses it; Enter in the field presses the default button.
    EXPECT_EQ(Commands(), (std::vector<int>{kOther, 1}));

    auto records = plat::RecordedDialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].templateId, 500u);
    EXPECT_EQ(records[0].title, u"Test box");
    EXPECT_EQ(records[0].owner, owner);
    EXPECT_EQ(records[0].result, 10);
    EXPECT_FALSE(records[0].scriptRanOut);
    EXPECT_TRUE(records[0].ended);
    // The init parameter, and the focus target named at init (the first tab stop).
    ASSERT_FALSE(heard().empty());
    const Heard& init = heard().front();
    EXPECT_EQ(init.message, plat::msg::InitDialog);
    EXPECT_EQ(init.lParam, 7);
    EXPECT_EQ(initFocus, kEdit);
}

// A message over a box: the box gets the keyboard back on the control that
// had it, and a close request the display sends the box under the message
// (which the message disables) closes nothing, now or once the message went.
TEST_F(DialogBoxes, AMessageOverABoxGivesTheFocusBackAndKeepsTheBoxFromClosing) {
    for (bool closeUnder : {false, true}) {
        SCOPED_TRACE(closeUnder ? "a close request to the box under" : "the message alone");
        plat::ResetDialogs();
        heard().clear();
        int answer = 0, focusAfter = 0;
        plat::ScriptDialog(500, {Key(plat::vk::Tab), Inspect([&](plat::WindowHandle box) {
                                     std::vector<DialogAction> message;
                                     if (closeUnder)
                                         message.push_back(Inspect([box](plat::WindowHandle) { plat::InjectCloseRequest(box); }));
                                     message.push_back(Key(plat::vk::Escape));
                                     plat::ScriptDialog(plat::MessageBoxDialogId, std::move(message));
                                     answer = plat::ShowMessageBox(box, u"Joystick not connected.", u"Box", plat::mb::Ok);
                                 }),
                                 Inspect([&](plat::WindowHandle) {
                                     focusAfter = static_cast<int>(plat::GetWindowId(plat::GetFocus()));
                                 }),
                                 Key(plat::vk::Escape)});
        EXPECT_EQ(Run(), 20);
        EXPECT_EQ(answer, plat::answer::Ok);
        EXPECT_EQ(focusAfter, kOther);
        EXPECT_EQ(Commands(), (std::vector<int>{2})); // the Escape's alone
    }
}

TEST_F(DialogBoxes, EscapeAndTheCloseCommandSendCancel) {
    plat::ScriptDialog(500, {Key(plat::vk::Escape)});
    EXPECT_EQ(Run(), 20);
    plat::ScriptDialog(500, {Inspect([](plat::WindowHandle box) { plat::InjectCloseRequest(box); })});
    EXPECT_EQ(Run(), 20);
    EXPECT_EQ(Commands(), (std::vector<int>{2, 2}));
}

TEST_F(DialogBoxes, AQuitRequestEndsTheBoxAndGoesOn) {
    // The quit request posted to the owner while the box runs ends the box
    // with 2 before the Return that follows; the request waits for the loop
    // outside, undelivered.
    constexpr uintptr_t kQuit = 77;
    plat::SetQuitRequestMessage(plat::msg::Command, kQuit);
    plat::ScriptDialog(500, {Inspect([this](plat::WindowHandle) { plat::PostMessage(owner, plat::msg::Command, kQuit, 0); }),
                             Key(plat::vk::Return)});
    EXPECT_EQ(Run(), 2);
    plat::SetQuitRequestMessage(0, 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(wintest::Of(plat::msg::Command, owner).empty());
    plat::Message m;
    ASSERT_TRUE(plat::PeekMessage(&m, owner, plat::msg::Command, plat::msg::Command, plat::peek::Remove));
    EXPECT_EQ(m.wParam, kQuit);
}

TEST_F(DialogBoxes, PasswordFieldShowsStarsAndKeepsToItsLimit) {
    std::vector<uint32_t> starred, plain, lettered;
    auto grab = [](std::vector<uint32_t>* out) {
        return Inspect([out](plat::WindowHandle box) {
            auto p = plat::GetClientPixels(plat::GetDialogItem(box, kEdit));
            ASSERT_TRUE(p && p->pixels);
            for (int32_t y = 0; y < p->height; ++y) out->insert(out->end(), p->Row(y), p->Row(y) + p->width);
        });
    };
    std::u16string typed;
    plat::ScriptDialog(500, {Type(u"abcdef"), grab(&starred), Inspect([&](plat::WindowHandle box) {
                                 typed = plat::GetDialogItemText(box, kEdit);
                             }),
                             Key(plat::vk::Back), Type(u"xy"), Key(plat::vk::Return)});
    EXPECT_EQ(Run(), 10);
    EXPECT_EQ(typed, u"abcd"); // the fifth and sixth characters are refused
    plat::ScriptDialog(501, {Type(u"****"), grab(&plain), Key(plat::vk::Escape)});
    plat::ScriptDialog(501, {Type(u"abcd"), grab(&lettered), Key(plat::vk::Escape)});
    plat::DialogBoxIndirectParam(&kPlainBox, owner, nullptr, 0);
    plat::DialogBoxIndirectParam(&kPlainBox, owner, nullptr, 0);
    ASSERT_FALSE(starred.empty());
    EXPECT_EQ(starred, plain);     // "abcd" in the password field looks like "****"
    EXPECT_NE(starred, lettered);

    auto records = plat::RecordedDialogs();
    ASSERT_EQ(records.size(), 3u);
    auto field = std::find_if(records[0].items.begin(), records[0].items.end(), [](auto& i) { return i.id == kEdit; });
    ASSERT_NE(field, records[0].items.end());
    EXPECT_EQ(field->text, u"abcx"); // Backspace took the 'd'; the limit kept the 'y' out
    EXPECT_EQ(field->kind, DialogItemKind::Edit);
    EXPECT_TRUE(field->style & plat::itemstyle::EditPassword);
}

TEST_F(DialogBoxes, ScriptThatRunsOutEndsTheBoxMarkedAndTheOwnerIsEnabledAgain) {
    bool ownerEnabled = true;
    plat::ScriptDialog(500, {Inspect([&](plat::WindowHandle) { ownerEnabled = plat::IsWindowEnabled(owner); }),
                             Click(kOther)});
    EXPECT_EQ(Run(), 2);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    EXPECT_EQ(Run(), 2); // no script at all, headless
    auto records = plat::RecordedDialogs();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_TRUE(r.scriptRanOut);
        EXPECT_TRUE(r.ownerDisabled);
        EXPECT_EQ(r.result, 2);
    }
    EXPECT_EQ(Commands(), std::vector<int>{kOther});
    EXPECT_EQ(plat::GetTopLevelWindows().size(), 1u); // the boxes are gone
}

TEST_F(DialogBoxes, ModalLoopCallsTheMessageFiltersWithTheDialogCode) {
    static std::vector<std::pair<int, uint32_t>> filtered;
    filtered.clear();
    static plat::HookHandle hook = nullptr;
    hook = plat::SetMessageHook(plat::HookKind::MessageFilter, [](int code, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        auto* m = reinterpret_cast<plat::Message*>(lParam);
        if (m->message == plat::msg::KeyDown) {
            filtered.push_back({code, static_cast<uint32_t>(m->wParam)});
            if (m->wParam == plat::vk::Escape) return 1; // taken: the box never sees it
        }
        return plat::CallNextHook(hook, code, wParam, lParam);
    });
    plat::ScriptDialog(500, {Key(plat::vk::Escape), Key('A'), Key(plat::vk::Return)});
    EXPECT_EQ(Run(), 10);
    plat::RemoveMessageHook(hook);
    EXPECT_EQ(filtered, (std::vector<std::pair<int, uint32_t>>{
                            {plat::hookcode::DialogBox, plat::vk::Escape},
                            {plat::hookcode::DialogBox, 'A'},
                            {plat::hookcode::DialogBox, plat::vk::Return}}));
    EXPECT_EQ(Commands(), std::vector<int>{1});
}

TEST_F(DialogBoxes, PressOnAControlTellsTheBoxFirstAndTextsLetTheMouseThrough) {
    plat::ScriptDialog(500, {Click(kOther), Click(kName), Click(kGroup), Key(plat::vk::Escape)});
    EXPECT_EQ(Run(), 20);
    std::vector<uint32_t> seen;
    for (const Heard& h : heard())
        if (h.message == plat::msg::ParentNotify || h.message == plat::msg::Command || h.message == plat::msg::LButtonDown)
            seen.push_back(h.message == plat::msg::ParentNotify ? static_cast<uint32_t>(h.wParam) << 16 | h.message
                                                                : h.message);
    // Other: the box hears of the press, then the command; the text and the
    // group box: the press reaches the box itself.
    EXPECT_EQ(seen, (std::vector<uint32_t>{plat::msg::LButtonDown << 16 | plat::msg::ParentNotify, plat::msg::Command,
                                           plat::msg::LButtonDown, plat::msg::LButtonDown, plat::msg::Command}));
    // The notification carries the button's centre in the box's client coordinates.
    plat::FontHandle font = plat::CreateDialogFont(&kBox);
    const plat::Rect other = plat::DialogUnitsToPixels(plat::GetDialogBaseUnits(font), 10, 50, 50, 14);
    plat::DeleteFont(font);
    for (const Heard& h : heard())
        if (h.message == plat::msg::ParentNotify) {
            EXPECT_EQ(static_cast<int16_t>(h.lParam & 0xFFFF), other.left + other.Width() / 2);
            EXPECT_EQ(static_cast<int16_t>(h.lParam >> 16), other.top + other.Height() / 2);
        }
}

TEST_F(DialogBoxes, LayoutFollowsTheTemplateFontsDialogUnits) {
    plat::Rect field, group, client;
    plat::FontHandle boxFont = nullptr, fieldFont = nullptr;
    bool hiddenShown = true;
    plat::ScriptDialog(500, {Inspect([&](plat::WindowHandle box) {
                                 plat::GetDialogItemRect(box, kEdit, &field);
                                 plat::GetDialogItemRect(box, kGroup, &group);
                                 plat::GetClientRect(box, &client);
                                 boxFont = reinterpret_cast<plat::FontHandle>(plat::SendMessage(box, plat::msg::GetFont, 0, 0));
                                 fieldFont = reinterpret_cast<plat::FontHandle>(
                                     plat::SendMessage(plat::GetDialogItem(box, kEdit), plat::msg::GetFont, 0, 0));
                                 hiddenShown = plat::IsDialogItemVisible(box, kHidden);
                                 plat::ShowDialogItem(box, kHidden, true);
                                 plat::SetDialogItemText(box, kGroup, u"Renamed");
                             }),
                             Key(plat::vk::Escape)});
    Run();
    ASSERT_NE(boxFont, nullptr);
    EXPECT_EQ(fieldFont, boxFont);
    plat::FontHandle font = plat::CreateDialogFont(&kBox);
    plat::LogFontW description;
    ASSERT_TRUE(plat::GetFontDescription(font, &description));
    EXPECT_EQ(description.height, -11); // 8 points at 96 dots per inch
    const plat::DialogBaseUnits units = plat::GetDialogBaseUnits(font);
    plat::DeleteFont(font);
    EXPECT_EQ(field, plat::DialogUnitsToPixels(units, 10, 12, 80, 12));
    EXPECT_EQ(group, plat::DialogUnitsToPixels(units, 4, 2, 192, 40));
    EXPECT_EQ(client, plat::DialogUnitsToPixels(units, 0, 0, 200, 70));
    EXPECT_EQ(plat::DialogUnitsToPixels({8, 16}, 4, 8, 8, 16), (plat::Rect{8, 16, 24, 48}));
    EXPECT_FALSE(hiddenShown);

    auto items = plat::RecordedDialogs().at(0).items;
    std::vector<int> ids;
    for (const auto& i : items) ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, kEdit, kName, kOther, kGroup, kHidden}));
    EXPECT_EQ(items[5].kind, DialogItemKind::GroupBox);
    EXPECT_EQ(items[5].text, u"Renamed");
    EXPECT_TRUE(items[6].visible);
    EXPECT_EQ(items[0].kind, DialogItemKind::DefaultButton);
}

TEST_F(DialogBoxes, ModelessBoxRunsInItsCallersLoop) {
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kBox, owner, TestProc, 3);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(plat::IsWindowVisible(box));
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    plat::Message escape{plat::GetDialogItem(box, kEdit), plat::msg::KeyDown, plat::vk::Escape, 0, 0, {}};
    plat::Message elsewhere{owner, plat::msg::KeyDown, plat::vk::Escape, 0, 0, {}};
    EXPECT_FALSE(plat::IsDialogMessage(box, &elsewhere));
    EXPECT_TRUE(plat::IsDialogMessage(box, &escape));
    EXPECT_FALSE(plat::IsWindowVisible(box)); // EndDialog hides a modeless box
    EXPECT_TRUE(plat::DestroyWindow(box));
    auto records = plat::RecordedDialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].modal);
    EXPECT_EQ(records[0].result, 20);
}

// A modeless box whose procedure destroys it, at its init message or at any
// later one, is freed with its window and never read again: the making
// answers no box, a later message reaches nobody.
TEST_F(DialogBoxes, AModelessBoxThatDestroysItselfIsNotReadAgain) {
    static uint32_t destroyAt = 0;
    auto proc = [](plat::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == destroyAt) plat::DestroyWindow(dialog);
        return 0;
    };
    for (uint32_t at : {plat::msg::InitDialog, plat::msg::Activate, plat::msg::ShowWindow}) {
        SCOPED_TRACE(at);
        destroyAt = at;
        plat::WindowHandle box = plat::CreateDialogIndirectParam(&kBox, owner, proc, 0);
        EXPECT_EQ(box, nullptr);
        EXPECT_EQ(plat::GetTopLevelWindows(), std::vector<plat::WindowHandle>{owner});
    }
    // Made from bytes, as modules make theirs through the exported calls.
    destroyAt = plat::msg::InitDialog;
    const std::vector<uint8_t> bytes = plat::WriteDialogTemplate(kBox);
    EXPECT_EQ(plat::CreateDialogIndirectParam(bytes.data(), bytes.size(), owner, proc, 0, 9), nullptr);
    // Destroyed at a command: the box's own handling of the command stops there.
    destroyAt = plat::msg::Command;
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kBox, owner, proc, 0);
    ASSERT_NE(box, nullptr);
    plat::Message escape{plat::GetDialogItem(box, kEdit), plat::msg::KeyDown, plat::vk::Escape, 0, 0, {}};
    EXPECT_TRUE(plat::IsDialogMessage(box, &escape));
    EXPECT_FALSE(plat::IsWindow(box));
    destroyAt = plat::msg::Close;
    box = plat::CreateDialogIndirectParam(&kBox, owner, proc, 0);
    ASSERT_NE(box, nullptr);
    plat::SendMessage(box, plat::msg::Close, 0, 0);
    EXPECT_FALSE(plat::IsWindow(box));
    Pump();
}

// A modal box over a child window holds the child's top-level window: its
// menu and its frame's close button take nothing while the box runs.
TEST_F(DialogBoxes, AModalBoxOverAChildHoldsItsTopLevelWindow) {
    plat::WindowHandle frame = Make(plat::style::Child | plat::style::Visible, {10, 10, 300, 200}, owner);
    Pump();
    bool topEnabled = true, childEnabled = true;
    plat::WindowHandle boxOwner = nullptr;
    auto look = Inspect([&](plat::WindowHandle box) {
        topEnabled = plat::IsWindowEnabled(owner);
        childEnabled = plat::IsWindowEnabled(frame);
        boxOwner = plat::GetRelatedWindow(box, plat::Relation::Owner);
    });
    plat::ScriptDialog(500, {look, Key(plat::vk::Escape)});
    EXPECT_EQ(plat::DialogBoxIndirectParam(&kBox, frame, TestProc, 0), 20);
    EXPECT_FALSE(topEnabled);
    EXPECT_TRUE(childEnabled); // the child keeps its own state, held through its parent
    EXPECT_EQ(boxOwner, owner);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    // A message box over the child does the same.
    topEnabled = true;
    plat::ScriptDialog(plat::MessageBoxDialogId, {look, Key(plat::vk::Return)});
    EXPECT_EQ(plat::ShowMessageBox(frame, u"Bad position file.", u"Demo", 0), plat::answer::Ok);
    EXPECT_FALSE(topEnabled);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
}

// A modal box belongs to its owner: the display frames it as the owner's
// dialog and keeps it above; the owner cannot be activated while the box
// runs, and whatever would bring the owner forward (a press on it or on its
// child, the display activating it) brings the box forward instead, even
// after something put the box behind.
TEST_F(DialogBoxes, ABoxStaysAboveItsOwnerWhichBringsItForward) {
    plat::WindowHandle game = Make(plat::style::Child | plat::style::Visible, {10, 10, 300, 200}, owner);
    Pump();
    plat::DisplayFrame frame, ownerFrame;
    struct Step {
        plat::WindowHandle active, front;
    };
    std::vector<plat::WindowHandle> afterRaise;
    std::vector<Step> steps;
    plat::WindowHandle shownBox = nullptr;
    size_t presses = 0;
    auto press = [](plat::WindowHandle window, plat::Point at) {
        plat::InjectMouseMoveTo(window, at);
        plat::InjectMouseButton(plat::MouseButton::Left, true);
        plat::InjectMouseButton(plat::MouseButton::Left, false);
    };
    auto note = [&] { steps.push_back({plat::GetActiveWindow(), plat::GetTopLevelWindows().front()}); };
    auto sink = [&](plat::WindowHandle box) {
        plat::SetWindowPos(box, plat::InsertBottom, 0, 0, 0, 0,
                           plat::swp::NoMove | plat::swp::NoSize | plat::swp::NoActivate);
        EXPECT_EQ(plat::GetTopLevelWindows().front(), owner);
    };
    plat::ScriptDialog(500, {Inspect([&](plat::WindowHandle box) {
                                 shownBox = box;
                                 EXPECT_TRUE(plat::GetDisplayFrame(box, &frame));
                                 EXPECT_TRUE(plat::GetDisplayFrame(owner, &ownerFrame));
                                 EXPECT_EQ(plat::GetRelatedWindow(box, plat::Relation::Owner), owner);
                                 plat::SetWindowPos(owner, plat::InsertTop, 0, 0, 0, 0,
                                                    plat::swp::NoMove | plat::swp::NoSize | plat::swp::NoActivate);
                                 afterRaise = plat::GetTopLevelWindows();
                                 wintest::log().clear();
                                 plat::SetActiveWindow(owner);
                                 note();
                                 sink(box);
                                 press(owner, {400, 300});
                                 note();
                                 sink(box);
                                 press(game, {20, 20});
                                 note();
                                 presses = wintest::Of(plat::msg::LButtonDown).size();
                                 sink(box);
                                 plat::detail::ActivateFromDisplay(owner);
                                 note();
                             }),
                             Key(plat::vk::Escape)});
    EXPECT_EQ(Run(), 20);
    ASSERT_NE(shownBox, nullptr);
    EXPECT_TRUE(frame.titled && frame.dialog);
    EXPECT_FALSE(frame.resizable);
    EXPECT_EQ(frame.modalFor, owner);
    EXPECT_FALSE(ownerFrame.dialog);
    EXPECT_EQ(ownerFrame.modalFor, nullptr);
    EXPECT_EQ(afterRaise, (std::vector<plat::WindowHandle>{shownBox, owner}));
    ASSERT_EQ(steps.size(), 4u);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].active, shownBox) << i;
        EXPECT_EQ(steps[i].front, shownBox) << i;
    }
    EXPECT_EQ(presses, 0u); // neither the owner nor its child heard the presses
    EXPECT_EQ(plat::GetTopLevelWindows().front(), owner);
    EXPECT_EQ(plat::GetActiveWindow(), owner);
}

// Two boxes over one owner: when the later one goes, the earlier one, which
// still holds the owner, becomes active; the owner comes back after both.
TEST_F(DialogBoxes, TheActivationGoesBackThroughNestedBoxes) {
    plat::SetActiveWindow(owner);
    plat::WindowHandle outer = nullptr, activeBetween = nullptr;
    bool ownerEnabledBetween = true;
    plat::ScriptDialog(500, {Inspect([&](plat::WindowHandle box) {
                                 outer = box;
                                 plat::ScriptDialog(501, {Key(plat::vk::Escape)});
                                 plat::DialogBoxIndirectParam(&kPlainBox, owner, TestProc, 0);
                                 activeBetween = plat::GetActiveWindow();
                                 ownerEnabledBetween = plat::IsWindowEnabled(owner);
                             }),
                             Key(plat::vk::Escape)});
    EXPECT_EQ(Run(), 20);
    EXPECT_EQ(activeBetween, outer);
    EXPECT_FALSE(ownerEnabledBetween);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    EXPECT_EQ(plat::GetActiveWindow(), owner);
    for (const auto& r : plat::RecordedDialogs()) EXPECT_FALSE(r.scriptRanOut) << r.templateId;
}

// A file dialog is its owner's modal box too: the owner takes no input while
// it runs and the display frames it as the owner's dialog.
TEST_F(DialogBoxes, AFileDialogHoldsItsOwnerAndIsFramedAsItsDialog) {
    struct Seen {
        plat::WindowHandle owner = nullptr;
        bool ownerEnabled = true;
        bool framed = false;
        plat::DisplayFrame frame;
    };
    static Seen seen;
    seen = Seen{};
    seen.owner = owner;
    char16_t file[260] = {};
    plat::FileDialogRecord record;
    record.owner = owner;
    record.filter = u"All\0*.*\0";
    record.file = file;
    record.fileCapacity = 260;
    record.flags = plat::kFileDialogEnableHook;
    record.hook = [](plat::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message != plat::msg::InitDialog) return 0;
        seen.ownerEnabled = plat::IsWindowEnabled(seen.owner);
        seen.framed = plat::GetDisplayFrame(dialog, &seen.frame);
        return 0;
    };
    plat::ScriptFileDialogAnswer({u"/saves/game.qlp", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, true));
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(seen.framed);
    EXPECT_TRUE(seen.frame.dialog);
    EXPECT_EQ(seen.frame.modalFor, owner);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    EXPECT_EQ(plat::GetTopLevelWindows(), std::vector<plat::WindowHandle>{owner});
}

// A key whose press closes a box is the box's own, as a menu's keys are: it
// reads as up for the program while it is still held (the program's key
// state and the asynchronous one), its repeats and release never reach the
// window behind, and its next press is the program's again. So for a message
// box: the game whose events opened it does not take the Return that closed
// it for its own.
TEST_F(DialogBoxes, AKeyThatClosesABoxIsTheBoxsOwn) {
    struct Case {
        const char* what;
        uint32_t key;
        bool message;
    };
    const Case cases[] = {
        {"a box, Escape", plat::vk::Escape, false},
        {"a box, Return", plat::vk::Return, false},
        {"a message box, Return", plat::vk::Return, true},
    };
    plat::SetActiveWindow(owner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t key = c.key;
        plat::ScriptDialog(c.message ? plat::MessageBoxDialogId : 500u,
                           {Inspect([key](plat::WindowHandle) { plat::InjectKey(key, true); })});
        wintest::log().clear();
        if (c.message) {
            EXPECT_EQ(plat::ShowMessageBox(owner, u"An error has occured while writing the file.", nullptr,
                                           plat::mb::IconInformation),
                      plat::answer::Ok);
        } else {
            EXPECT_EQ(Run(), key == plat::vk::Escape ? 20 : 10);
        }
        // Still held: up for the program; a repeat and the release go nowhere.
        EXPECT_GE(plat::GetKeyState(key), 0);
        EXPECT_EQ(plat::GetAsyncKeyState(key), 0);
        plat::InjectKey(key, true);
        plat::InjectKey(key, false);
        Pump();
        EXPECT_GE(plat::GetKeyState(key), 0);
        EXPECT_TRUE(wintest::Of(plat::msg::KeyDown, owner).empty());
        EXPECT_TRUE(wintest::Of(plat::msg::KeyUp, owner).empty());
        // Pressed again, it is the program's.
        plat::InjectKey(key, true);
        Pump();
        EXPECT_LT(plat::GetKeyState(key), 0);
        plat::InjectKey(key, false);
        Pump();
        EXPECT_EQ(wintest::Of(plat::msg::KeyDown, owner).size(), 1u);
        EXPECT_EQ(wintest::Of(plat::msg::KeyUp, owner).size(), 1u);
    }
}

// A title is seen whole: a box too narrow for it is widened on both sides,
// its items kept in the middle.
TEST_F(DialogBoxes, ANarrowBoxIsWidenedForItsTitle) {
    static constexpr plat::DialogItemTemplate items[] = {{1, DialogItemKind::DefaultButton, u"OK", 10, 4, 30, 14, true}};
    constexpr plat::DialogTemplate narrow{502, u"Helv", 8, 50, 22, items, std::size(items), u"A rather long title"};
    plat::Rect client, button;
    plat::ScriptDialog(502, {Inspect([&](plat::WindowHandle box) {
                                 plat::GetClientRect(box, &client);
                                 plat::GetWindowRect(plat::GetDialogItem(box, 1), &button);
                                 plat::Point origin{0, 0};
                                 plat::ClientToScreen(box, &origin);
                                 button = button.Offset(-origin.x, -origin.y);
                             }),
                             Key(plat::vk::Return)});
    EXPECT_EQ(Run(narrow), 10);
    plat::FontHandle font = plat::CreateDialogFont(&narrow);
    const plat::DialogBaseUnits units = plat::GetDialogBaseUnits(font);
    plat::LogFontW bold;
    ASSERT_TRUE(plat::GetFontDescription(font, &bold));
    plat::DeleteFont(font);
    bold.weight = plat::kWeightBold;
    font = plat::CreateFontIndirect(&bold);
    int32_t title = 0;
    for (char16_t c : std::u16string_view(u"A rather long title")) {
        int32_t w = 0;
        ASSERT_TRUE(plat::GetCharWidths(font, c, c, &w));
        title += w;
    }
    plat::DeleteFont(font);
    const plat::Rect planned = plat::DialogUnitsToPixels(units, 0, 0, 50, 22);
    const plat::Rect window = plat::RecordedDialogs().at(0).place;
    // Room for the title and six caption heights (icon, three buttons, margins).
    EXPECT_EQ(window.Width(), title + 6 * plat::GetSystemMetric(plat::Metric::CaptionHeight));
    EXPECT_GT(client.Width(), planned.Width());
    const plat::Rect plannedButton = plat::DialogUnitsToPixels(units, 10, 4, 30, 14);
    const int32_t shift = button.left - plannedButton.left;
    EXPECT_GT(shift, 0);
    EXPECT_NEAR(shift, (client.Width() - planned.Width()) / 2, 2);
    EXPECT_EQ(button.Width(), plannedButton.Width());
    EXPECT_EQ(button.top, plannedButton.top);
}

// A message box is a box of our own, drawn as the others are: its caption,
// its text in the boxes' proportional font, shown whole, its icon, and a
// button for each answer, the first the default. Enter answers the first
// button; Escape backs out (Cancel where the box has it, else No).
TEST_F(DialogBoxes, MessageBoxesAreBoxesOfOurOwn) {
    using plat::answer::Cancel;
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<int> buttons;
        uint32_t key;
        int answer;
    };
    const Case cases[] = {
        {"OK, Enter", plat::mb::IconWarning, {plat::answer::Ok}, plat::vk::Return, plat::answer::Ok},
        {"OK, Escape", plat::mb::IconError, {plat::answer::Ok}, plat::vk::Escape, plat::answer::Ok},
        {"OK and Cancel, Escape", plat::mb::OkCancel | plat::mb::IconQuestion, {plat::answer::Ok, Cancel},
         plat::vk::Escape, Cancel},
        {"Yes and No, Escape", plat::mb::YesNo, {plat::answer::Yes, plat::answer::No}, plat::vk::Escape,
         plat::answer::No},
        {"Yes, No and Cancel, Enter", plat::mb::YesNoCancel | plat::mb::IconInformation,
         {plat::answer::Yes, plat::answer::No, Cancel}, plat::vk::Return, plat::answer::Yes},
    };
    const std::u16string text = u"Joystick not connected or driver not installed.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ResetDialogs();
        plat::ClearMessageBoxLog();
        struct Seen {
            bool dialog = false;
            std::u16string title, text;
            int32_t narrow = 0, wide = 0;   // the text font's widths of 'i' and 'W'
            int32_t textWidth = 0, shownWidth = 0;
            std::vector<std::u16string> buttons;
            plat::Colour iconMiddle = 0, face = 0;
        } seen;
        plat::ScriptDialog(plat::MessageBoxDialogId, {Inspect([&](plat::WindowHandle box) {
                                                          seen.dialog = plat::IsDialogBox(box);
                                                          seen.title = plat::GetWindowText(box);
                                                          plat::WindowHandle label = plat::GetDialogItem(box, 21);
                                                          seen.text = plat::GetWindowText(label);
                                                          auto font = reinterpret_cast<plat::FontHandle>(
                                                              plat::SendMessage(label, plat::msg::GetFont, 0, 0));
                                                          plat::GetCharWidths(font, U'i', U'i', &seen.narrow);
                                                          plat::GetCharWidths(font, U'W', U'W', &seen.wide);
                                                          const uintptr_t handle = plat::AcquireWindowDC(label, false);
                                                          auto* dc = reinterpret_cast<plat::DC*>(handle);
                                                          plat::Select(dc, font);
                                                          plat::Size size{};
                                                          plat::MeasureText(dc, seen.text, &size);
                                                          plat::ReleaseWindowDC(label, handle);
                                                          seen.textWidth = size.cx;
                                                          plat::Rect r;
                                                          plat::GetClientRect(label, &r);
                                                          seen.shownWidth = r.Width();
                                                          for (int id : c.buttons)
                                                              seen.buttons.push_back(plat::GetDialogItemText(box, id));
                                                          plat::Rect icon;
                                                          if (plat::GetDialogItemRect(box, 20, &icon)) {
                                                              const auto pixels = plat::GetClientPixels(box);
                                                              seen.iconMiddle = plat::PixelToColour(pixels->At(
                                                                  (icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2 - 2));
                                                              seen.face = plat::PixelToColour(pixels->At(1, 1));
                                                          }
                                                      }),
                                                      Key(c.key)});
        EXPECT_EQ(plat::ShowMessageBox(owner, text.c_str(), u"Quill demo", c.flags), c.answer);
        EXPECT_TRUE(seen.dialog);
        EXPECT_EQ(seen.title, u"Quill demo");
        EXPECT_EQ(seen.text, text);
        EXPECT_LT(seen.narrow, seen.wide); // a proportional font
        EXPECT_GE(seen.shownWidth, seen.textWidth); // on one line, whole
        EXPECT_EQ(seen.buttons.size(), c.buttons.size());
        for (const std::u16string& label : seen.buttons) EXPECT_FALSE(label.empty());
        if (c.flags & plat::mb::IconMask) {
            EXPECT_NE(seen.iconMiddle, seen.face); // the icon is drawn
        }
        const std::vector<plat::DialogRecord> boxes = plat::RecordedDialogs();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].templateId, plat::MessageBoxDialogId);
        EXPECT_EQ(boxes[0].owner, owner);
        EXPECT_TRUE(boxes[0].ownerDisabled);
        EXPECT_FALSE(boxes[0].scriptRanOut);
        for (const plat::DialogItemRecord& item : boxes[0].items)
            if (item.id == c.buttons[0]) {
                EXPECT_EQ(item.kind, DialogItemKind::DefaultButton);
            }
        const std::vector<plat::MessageBoxRecord> log = plat::MessageBoxLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].answer, c.answer);
    }
    // Headless without a script, no box is made: the first button answers.
    plat::ResetDialogs();
    EXPECT_EQ(plat::ShowMessageBox(owner, text.c_str(), nullptr, plat::mb::YesNo), plat::answer::Yes);
    EXPECT_TRUE(plat::RecordedDialogs().empty());
}

// The buttons of a message box carry the desktop's mnemonics: their letter,
// alone or with Alt, answers the box (OK and Cancel have none). The Cancel,
// Try Again, Continue box has its buttons too.
TEST_F(DialogBoxes, MessageBoxButtonsAnswerTheirLetters) {
    using namespace plat::answer;
    struct Case {
        uint32_t flags;
        uint32_t letter;
        bool withAlt;
        int answer;
    };
    const Case cases[] = {
        {plat::mb::YesNo, 'N', false, No},
        {plat::mb::YesNo, 'Y', true, Yes},
        {plat::mb::YesNoCancel | plat::mb::DefaultButton3, 'N', true, No},
        {plat::mb::AbortRetryIgnore, 'R', false, Retry},
        {plat::mb::AbortRetryIgnore, 'I', true, Ignore},
        {plat::mb::RetryCancel | plat::mb::DefaultButton2, 'R', false, Retry},
        {plat::mb::CancelTryContinue, 'T', false, TryAgain},
        {plat::mb::CancelTryContinue, 'C', true, Continue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", letter " << static_cast<char>(c.letter)
                                        << (c.withAlt ? " with Alt" : ""));
        plat::ResetDialogs();
        plat::ScriptDialog(plat::MessageBoxDialogId, {Inspect([&](plat::WindowHandle) {
                                                          if (c.withAlt) plat::InjectKey(plat::vk::Menu, true);
                                                          plat::InjectKey(c.letter, true);
                                                          plat::InjectKey(c.letter, false);
                                                          if (c.withAlt) plat::InjectKey(plat::vk::Menu, false);
                                                      })});
        EXPECT_EQ(plat::ShowMessageBox(nullptr, u"Save the changes?", u"Quill demo", c.flags), c.answer);
        ASSERT_EQ(plat::RecordedDialogs().size(), 1u);
        EXPECT_FALSE(plat::RecordedDialogs()[0].scriptRanOut);
    }
    // OK and Cancel keep no letter: their boxes take none.
    plat::ResetDialogs();
    plat::ScriptDialog(plat::MessageBoxDialogId, {Key('O'), Key('C')});
    EXPECT_EQ(plat::ShowMessageBox(nullptr, u"Go on?", u"Quill demo", plat::mb::OkCancel), Cancel);
    ASSERT_EQ(plat::RecordedDialogs().size(), 1u);
    EXPECT_TRUE(plat::RecordedDialogs()[0].scriptRanOut);
}

// A folder of its own for the file dialog tests, gone after the test.
struct TempFolder {
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("quill-boxes-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    void Touch(const std::string& name) const { std::ofstream(path / name) << "x"; }
    std::u16string Path(const std::string& name = "") const {
        const std::string p = name.empty() ? path.string() : (path / name).string();
        return std::u16string(p.begin(), p.end());
    }
    std::filesystem::path path;
};

struct FileDialogs : DialogBoxes {
    FileDialogs() {
        record.owner = owner;
        record.filter = u"All\0*.*\0";
        record.file = file;
        record.fileCapacity = 260;
        record.defaultExtension = u"qlp";
    }
    void SetUp() override {
        DialogBoxes::SetUp();
        record.owner = owner;
        plat::ClearMessageBoxLog();
    }
    // The path the dialog would answer now.
    static std::u16string PathOf(plat::WindowHandle dialog) {
        char16_t buffer[520] = {};
        plat::SendMessage(dialog, plat::kFileDialogGetFilePath, 520, reinterpret_cast<intptr_t>(buffer));
        return buffer;
    }
    static void Press(plat::WindowHandle dialog, uint32_t key) {
        plat::SendMessage(dialog, plat::msg::KeyDown, key, 0);
    }
    static void TypeInto(plat::WindowHandle dialog, std::u16string_view text) {
        for (char16_t c : text) plat::SendMessage(dialog, plat::msg::Char, c, 0);
    }
    // An answer that only acts on the dialog.
    static plat::FileDialogAnswer Acting(std::function<void(plat::WindowHandle)> act) {
        plat::FileDialogAnswer a;
        a.act = std::move(act);
        return a;
    }
    // The dialog's name field and the list's scroll bar, by their ids.
    static constexpr int kNameField = 1152, kListBar = 1120;
    // Keys pressed and released in turn, to the window with the focus.
    static void Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t key : keys) {
            plat::InjectKey(key, true);
            plat::InjectKey(key, false);
        }
    }
    // Characters typed into the window with the focus.
    static void Typed(std::u16string_view text) {
        for (char16_t c : text) plat::PostMessage(plat::GetFocus(), plat::msg::Char, c, 1);
    }
    // The point of the list's row (0 the first shown): rows start 2 pixels
    // into the list, whose top is a pixel above its bar's, and are as tall as
    // the name field.
    static plat::Point RowPoint(plat::WindowHandle dialog, int row) {
        plat::Rect bar, field;
        plat::GetWindowRect(plat::GetDialogItem(dialog, kListBar), &bar);
        plat::GetClientRect(plat::GetDialogItem(dialog, kNameField), &field);
        plat::Point at{bar.left - 20, bar.top + 1 + row * field.Height() + field.Height() / 2};
        plat::ScreenToClient(dialog, &at);
        return at;
    }
    static void DoubleClick(plat::WindowHandle dialog, plat::Point at) {
        plat::InjectMouseMoveTo(dialog, at);
        for (int i = 0; i < 2; ++i) {
            plat::InjectMouseButton(plat::MouseButton::Left, true);
            plat::InjectMouseButton(plat::MouseButton::Left, false);
        }
    }
    // The files the list shows, walked with the keys (a folder leaves the name).
    static std::vector<std::u16string> ListedFiles(plat::WindowHandle dialog) {
        std::vector<std::u16string> names;
        plat::SendMessage(dialog, plat::msg::KeyDown, plat::vk::Home, 0);
        for (int i = 0; i < 40; ++i) {
            char16_t buffer[520] = {};
            plat::SendMessage(dialog, plat::kFileDialogGetFilePath, 520, reinterpret_cast<intptr_t>(buffer));
            const std::u16string path = buffer, name = path.substr(path.find_last_of(u'/') + 1);
            if (!name.empty() && name.find(u'*') == std::u16string::npos && (names.empty() || names.back() != name))
                names.push_back(name);
            plat::SendMessage(dialog, plat::msg::KeyDown, plat::vk::Down, 0);
        }
        return names;
    }
    char16_t file[260] = {};
    plat::FileDialogRecord record;
};

// The program's quit and the system's quit request end a file dialog as
// they end a box: cancelled, posted again for the loop outside, the owner
// hearing nothing while the dialog held it and the answers after them left.
TEST_F(FileDialogs, AQuitEndsTheFileDialogAndIsPostedAgain) {
    constexpr uintptr_t kQuit = 77;
    plat::SetQuitRequestMessage(plat::msg::Command, kQuit);
    TempFolder folder;
    for (bool request : {true, false}) {
        SCOPED_TRACE(request ? "quit request" : "quit message");
        plat::ResetDialogs();
        wintest::log().clear();
        plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle) {
            if (request) plat::PostMessage(owner, plat::msg::Command, kQuit, 0);
            else plat::PostQuitMessage(3);
        }));
        plat::ScriptFileDialogAnswer({folder.Path("game.qlp")});
        EXPECT_FALSE(plat::ShowFileDialog(&record, false));
        EXPECT_TRUE(plat::HasScriptedFileDialogAnswer()); // the dialog ended before it
        EXPECT_TRUE(wintest::Of(plat::msg::Command, owner).empty());
        EXPECT_TRUE(plat::IsWindowEnabled(owner));
        plat::Message m;
        ASSERT_TRUE(plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove));
        EXPECT_EQ(m.message, request ? plat::msg::Command : plat::msg::Quit);
        EXPECT_EQ(m.wParam, request ? kQuit : 3u);
    }
    plat::SetQuitRequestMessage(0, 0);
}

// Without a hook the file dialog is the same window of ours (so a real
// display shows it): the script drives it there.
TEST_F(FileDialogs, TheDialogWithoutAHookIsOurWindowToo) {
    TempFolder folder;
    bool shown = false;
    std::u16string title;
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        shown = plat::IsWindowVisible(dialog);
        title = plat::GetWindowText(dialog);
    }));
    plat::ScriptFileDialogAnswer({folder.Path("game")});
    record.flags = 0x802;
    ASSERT_TRUE(plat::ShowFileDialog(&record, false));
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, u"Save As");
    EXPECT_EQ(std::u16string(file), folder.Path("game.qlp"));
    EXPECT_EQ(plat::GetTopLevelWindows(), std::vector<plat::WindowHandle>{owner});
}

// The request's checks: replacing a file asks first (Yes/No, backing out
// keeps it), a folder or a file that must exist and does not is told, and
// the dialog stays for another answer.
TEST_F(FileDialogs, TheRequestsChecksAskAndTell) {
    TempFolder folder;
    folder.Touch("game.qlp");
    record.flags = plat::kFileDialogOverwritePrompt | plat::kFileDialogPathMustExist;
    plat::ScriptFileDialogAnswer({folder.Path("game")}); // the name with its extension exists
    plat::ScriptFileDialogAnswer({folder.Path("game")});
    plat::ScriptDialog(plat::MessageBoxDialogId, {Key(plat::vk::Escape)}); // keep it
    plat::ScriptDialog(plat::MessageBoxDialogId, {Key(plat::vk::Return)}); // replace it
    ASSERT_TRUE(plat::ShowFileDialog(&record, false));
    EXPECT_EQ(std::u16string(file), folder.Path("game.qlp"));
    auto told = plat::MessageBoxLog();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].text, u"game.qlp already exists.\nDo you want to replace it?");
    EXPECT_EQ(told[0].flags, plat::mb::YesNo | plat::mb::IconWarning);
    EXPECT_EQ(told[0].answer, plat::answer::No);
    EXPECT_EQ(told[1].answer, plat::answer::Yes);
    EXPECT_EQ(told[0].caption, u"Save As");

    // A new name is not asked about; a folder that is not there is told.
    plat::ClearMessageBoxLog();
    plat::ScriptFileDialogAnswer({folder.Path("missing/game")});
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    plat::ScriptFileDialogAnswer({folder.Path("new")});
    EXPECT_TRUE(plat::ShowFileDialog(&record, false));
    told = plat::MessageBoxLog();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, folder.Path("missing/game.qlp") + u"\nPath does not exist.\nCheck the path and try again.");

    // Opening a file that must exist.
    plat::ClearMessageBoxLog();
    record.flags = plat::kFileDialogPathMustExist | plat::kFileDialogFileMustExist;
    plat::ScriptFileDialogAnswer({folder.Path("other.qlp")});
    plat::ScriptFileDialogAnswer({folder.Path("game.qlp")});
    EXPECT_TRUE(plat::ShowFileDialog(&record, true));
    EXPECT_EQ(std::u16string(file), folder.Path("game.qlp"));
    told = plat::MessageBoxLog();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, u"other.qlp\nFile not found.\nCheck the file name and try again.");
    // Without the flags nothing is asked.
    plat::ClearMessageBoxLog();
    record.flags = 0;
    plat::ScriptFileDialogAnswer({folder.Path("game.qlp")});
    EXPECT_TRUE(plat::ShowFileDialog(&record, false));
    EXPECT_TRUE(plat::MessageBoxLog().empty());
}

// A folder the user may enter and write but not list (mode 0300, a drop
// folder): the files named in it are asked of the system by their names.
// Replacing one asks first, opening one that is there opens it, and the
// folder typed with '/' opens. (As the superuser, who lists every folder, the
// dialog runs as another user that owns the folder.)
TEST_F(FileDialogs, AFolderThatCannotBeListedStillHoldsItsFiles) {
    TempFolder folder;
    const std::filesystem::path drop = folder.path / "drop";
    std::filesystem::create_directory(drop);
    std::ofstream(drop / "game.qlp") << "x";
    constexpr uid_t kOther = 65534;
    const bool super = ::geteuid() == 0;
    if (super) {
        ASSERT_EQ(::chown(drop.c_str(), kOther, kOther), 0);
    }
    std::filesystem::permissions(drop, std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec);
    struct AsOwner {
        explicit AsOwner(bool super) : super(super) {
            if (super) {
                EXPECT_EQ(::seteuid(kOther), 0);
            }
        }
        ~AsOwner() {
            if (super) {
                EXPECT_EQ(::seteuid(0), 0);
            }
        }
        bool super;
    };
    const std::u16string dropPath = folder.Path("drop");
    {
        AsOwner owner(super);
        DIR* listing = ::opendir(drop.c_str());
        if (listing) ::closedir(listing);
        ASSERT_EQ(listing, nullptr); // the folder cannot be listed
        record.flags = plat::kFileDialogOverwritePrompt | plat::kFileDialogPathMustExist;
        plat::ScriptFileDialogAnswer({dropPath + u"/game"});
        plat::ScriptDialog(plat::MessageBoxDialogId, {Key(plat::vk::Escape)}); // keep it
        plat::ScriptFileDialogAnswer({dropPath + u"/new"});
        EXPECT_TRUE(plat::ShowFileDialog(&record, false));
        EXPECT_EQ(std::u16string(file), dropPath + u"/new.qlp");

        record.flags = plat::kFileDialogPathMustExist | plat::kFileDialogFileMustExist;
        plat::ScriptFileDialogAnswer({dropPath + u"/game.qlp"});
        EXPECT_TRUE(plat::ShowFileDialog(&record, true));
        EXPECT_EQ(std::u16string(file), dropPath + u"/game.qlp");

        std::u16string shown;
        const std::u16string start = folder.Path();
        record.initialFolder = start.c_str();
        plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Typed(u"\x01" u"drop/"); }));
        plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Keys({plat::vk::Return}); }));
        plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
            TypeInto(dialog, u"x");
            shown = PathOf(dialog);
        }));
        plat::ScriptFileDialogAnswer({u"", 0, false});
        EXPECT_FALSE(plat::ShowFileDialog(&record, true));
        EXPECT_EQ(shown, dropPath + u"/x");
    }
    std::filesystem::permissions(drop, std::filesystem::perms::owner_all);
    const auto told = plat::MessageBoxLog();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, u"game.qlp already exists.\nDo you want to replace it?");
}

// Backing out of the replace question gives the keyboard back to the part
// that had it: the name the user was typing, or the list a file was chosen
// in; the name stays as it was.
TEST_F(FileDialogs, TheReplaceQuestionGivesTheFocusBackWhereItWas) {
    TempFolder folder;
    folder.Touch("game.qlp");
    const std::u16string start = folder.Path();
    record.initialFolder = start.c_str();
    record.flags = plat::kFileDialogOverwritePrompt | plat::kFileDialogPathMustExist;
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "the name typed" : "the file chosen in the list");
        plat::ClearMessageBoxLog();
        bool onName = false, onDialog = false;
        std::u16string path;
        plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
            if (typed) {
                Typed(u"game");
            } else {
                plat::InjectMouseMoveTo(dialog, RowPoint(dialog, 1)); // under "..": game.qlp
                plat::InjectMouseButton(plat::MouseButton::Left, true);
                plat::InjectMouseButton(plat::MouseButton::Left, false);
            }
        }));
        plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Keys({plat::vk::Return}); }));
        plat::ScriptDialog(plat::MessageBoxDialogId, {Key(plat::vk::Escape)}); // keep it
        plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
            onName = plat::GetFocus() == plat::GetDialogItem(dialog, kNameField);
            onDialog = plat::GetFocus() == dialog;
            path = PathOf(dialog);
        }));
        plat::ScriptFileDialogAnswer({u"", 0, false});
        EXPECT_FALSE(plat::ShowFileDialog(&record, false));
        ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
        EXPECT_EQ(plat::MessageBoxLog()[0].answer, plat::answer::No);
        EXPECT_EQ(onName, typed);
        EXPECT_EQ(onDialog, !typed);
        EXPECT_EQ(path, start + (typed ? u"/game" : u"/game.qlp"));
    }
}

// ".." goes up from "." and from a folder given with a final '/', and from a
// folder that vanished (which still lists ".."); the list scrolls with the
// keys, the wheel and its scroll bar; Backspace takes whole characters.
TEST_F(FileDialogs, TheListGoesUpScrollsAndTheNameKeepsWholeCharacters) {
    TempFolder folder;
    for (int i = 0; i < 60; ++i) folder.Touch("file" + std::to_string(100 + i) + ".qlp");
    const std::u16string parent = [&] {
        const std::string p = folder.path.parent_path().string();
        return std::u16string(p.begin(), p.end());
    }();
    struct Case {
        std::u16string start;
        std::u16string up; // the path of "x" after ".."
    };
    const Case cases[] = {
        {u"", u"../x"},
        {folder.Path() + u"/", parent + u"/x"},
        {folder.Path() + u"/gone", folder.Path() + u"/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start.begin(), c.start.end()));
        std::u16string up;
        record.initialFolder = c.start.empty() ? nullptr : c.start.c_str();
        plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
            Press(dialog, plat::vk::Home); // ".." leads the list
            Press(dialog, plat::vk::Return);
            TypeInto(dialog, u"x");
            up = PathOf(dialog);
        }));
        plat::ScriptFileDialogAnswer({u"", 0, false});
        EXPECT_FALSE(plat::ShowFileDialog(&record, false));
        EXPECT_EQ(up, c.up);
    }

    const std::u16string start = folder.Path();
    record.initialFolder = start.c_str();
    std::vector<int32_t> positions;
    int32_t last = -1;
    std::u16string typed;
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        plat::WindowHandle bar = plat::GetDialogItem(dialog, 1120);
        ASSERT_NE(bar, nullptr);
        int32_t low = 0;
        plat::GetScrollRange(bar, &low, &last);
        auto note = [&] { positions.push_back(plat::GetScrollPos(bar)); };
        Press(dialog, plat::vk::End);
        note();
        Press(dialog, plat::vk::Home);
        note();
        plat::SendMessage(dialog, plat::msg::MouseWheel, static_cast<uintptr_t>(static_cast<uint16_t>(-120)) << 16, 0);
        note();
        plat::SendMessage(dialog, plat::msg::VScroll, plat::sb::PageDown, reinterpret_cast<intptr_t>(bar));
        note();
        Press(dialog, plat::vk::Next); // the selection (at "..") goes a page down, shown
        Press(dialog, plat::vk::Next);
        Press(dialog, plat::vk::Next);
        Press(dialog, plat::vk::Next);
        note();
        // A character beyond 16 bits, typed as its pair or as one message,
        // goes with one Backspace.
        const std::u16string before = PathOf(dialog);
        TypeInto(dialog, u"b\U0001F600");
        plat::SendMessage(dialog, plat::msg::Char, 0x1F601, 0);
        const plat::WindowHandle field = plat::GetDialogItem(dialog, kNameField);
        plat::SendMessage(field, plat::msg::KeyDown, plat::vk::Back, 0);
        plat::SendMessage(field, plat::msg::KeyDown, plat::vk::Back, 0);
        typed = PathOf(dialog).substr(before.size());
    }));
    plat::ScriptFileDialogAnswer({u"", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    ASSERT_EQ(positions.size(), 5u);
    EXPECT_GT(last, 0);
    EXPECT_EQ(positions[0], last);
    EXPECT_EQ(positions[1], 0);
    EXPECT_EQ(positions[2], 3);
    EXPECT_GT(positions[3], 3);
    EXPECT_GT(positions[4], 0);
    EXPECT_EQ(typed, u"b");
}

// The dialog without a hook shows what it draws (its background is not
// erased over it), and a key that closes it is its own: the release never
// reaches the window behind, and the key reads as up there.
TEST_F(FileDialogs, TheDialogIsDrawnAndKeepsTheKeyThatClosesIt) {
    plat::Colour field = 0, face = 0;
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        const auto pixels = plat::GetClientPixels(dialog);
        ASSERT_TRUE(pixels && pixels->pixels);
        field = plat::PixelToColour(pixels->At(pixels->width - 40, pixels->height / 2)); // inside the list
        face = plat::PixelToColour(pixels->At(1, 1));
        plat::InjectKey(plat::vk::Escape, true);
    }));
    plat::SetActiveWindow(owner);
    wintest::log().clear();
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    EXPECT_EQ(field, plat::SystemColour(plat::kSysWindow));
    EXPECT_EQ(face, plat::SystemColour(plat::kSysButtonFace));
    EXPECT_FALSE(plat::HasScriptedFileDialogAnswer());
    plat::InjectKey(plat::vk::Escape, false);
    Pump();
    EXPECT_TRUE(wintest::Of(plat::msg::KeyUp, owner).empty());
    EXPECT_TRUE(wintest::Of(plat::msg::KeyDown, owner).empty());
    EXPECT_GE(plat::GetKeyState(plat::vk::Escape), 0);
}

// A double click on a folder of the list opens it, on a file chooses it.
TEST_F(FileDialogs, ADoubleClickOpensAFolderAndChoosesAFile) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path / "saves");
    std::ofstream(folder.path / "saves" / "game.qlp") << "x";
    const std::u16string start = folder.Path();
    record.initialFolder = start.c_str();
    record.flags = plat::kFileDialogFileMustExist;
    // The list: "..", then "saves"; in it "..", then "game.qlp".
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle dialog) { DoubleClick(dialog, RowPoint(dialog, 1)); }));
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle dialog) { DoubleClick(dialog, RowPoint(dialog, 1)); }));
    ASSERT_TRUE(plat::ShowFileDialog(&record, true));
    EXPECT_EQ(std::u16string(file), folder.Path("saves/game.qlp"));
    EXPECT_TRUE(plat::MessageBoxLog().empty());
}

// The name is typed in the dialogs' entry field, which has the focus: a
// caret the arrows move, a selection, Delete, copy and paste through the
// clipboard (a path copied elsewhere).
TEST_F(FileDialogs, TheNameIsTypedInTheEntryField) {
    TempFolder folder;
    const std::u16string start = folder.Path();
    record.initialFolder = start.c_str();
    const std::u16string elsewhere = u"/copied/elsewhere/game";
    std::vector<std::u16string> paths;
    std::u16string copied;
    bool focused = false;
    auto note = [&](plat::WindowHandle dialog) { paths.push_back(PathOf(dialog)); };
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        const plat::WindowHandle field = plat::GetDialogItem(dialog, kNameField);
        ASSERT_NE(field, nullptr);
        focused = plat::GetFocus() == field;
        plat::SetFocus(field);
        Typed(u"gme");
    }));
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Keys({plat::vk::Left, plat::vk::Left}); }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        note(dialog);
        Typed(u"a"); // at the caret: "ga|me"
    }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        note(dialog);
        plat::InjectKey(plat::vk::Shift, true);
        Keys({plat::vk::End});
        plat::InjectKey(plat::vk::Shift, false);
        Keys({plat::vk::Delete}); // the selection "me" goes
    }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        note(dialog);
        plat::InjectKey(plat::vk::Shift, true);
        Keys({plat::vk::Home});
        plat::InjectKey(plat::vk::Shift, false);
        plat::InjectKey(plat::vk::Control, true);
        Keys({plat::vk::Insert}); // copied
        plat::InjectKey(plat::vk::Control, false);
    }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle) {
        plat::GetClipboardText(&copied);
        plat::SetClipboardText(elsewhere);
        Typed(u"\x01\x16"); // Ctrl+A, Ctrl+V
    }));
    plat::ScriptFileDialogAnswer(Acting(note));
    plat::ScriptFileDialogAnswer({u"", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    EXPECT_TRUE(focused);
    EXPECT_EQ(paths, (std::vector<std::u16string>{start + u"/gme", start + u"/game", start + u"/ga", elsewhere}));
    EXPECT_EQ(copied, u"ga");
}

// The folder line shows the folder's whole path (never "." or ".."), and
// Backspace in an empty name goes up a folder, in the field and in the list.
TEST_F(FileDialogs, TheFolderLineShowsTheWholePathAndBackspaceGoesUp) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path / "a" / "b");
    // The pixels above the list (the folder line) for a dialog opened at a folder.
    auto folderLine = [&](const std::u16string& at) {
        std::vector<uint32_t> line;
        record.initialFolder = at.c_str();
        plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
            plat::UpdateWindow(dialog);
            plat::Rect bar;
            plat::GetWindowRect(plat::GetDialogItem(dialog, kListBar), &bar);
            plat::Point top{bar.left, bar.top};
            plat::ScreenToClient(dialog, &top);
            const auto pixels = plat::GetClientPixels(dialog);
            ASSERT_TRUE(pixels && pixels->pixels);
            for (int32_t y = 0; y < top.y - 2; ++y) line.insert(line.end(), pixels->Row(y), pixels->Row(y) + pixels->width);
        }));
        plat::ScriptFileDialogAnswer({u"", 0, false});
        EXPECT_FALSE(plat::ShowFileDialog(&record, false));
        return line;
    };
    const std::string current = plat::CurrentFolder();
    ASSERT_TRUE(plat::SetCurrentFolder(folder.path / "a"));
    const std::vector<uint32_t> a = folderLine(folder.Path("a")), b = folderLine(folder.Path("a/b"));
    EXPECT_NE(a, b);
    EXPECT_EQ(folderLine(u"."), a);
    EXPECT_EQ(folderLine(u"b"), b);
    EXPECT_EQ(folderLine(u"b/.."), a);
    EXPECT_EQ(folderLine(folder.Path("a/b/./../b/")), b);
    EXPECT_EQ(folderLine(u"b/../../a/."), a);
    ASSERT_TRUE(plat::SetCurrentFolder(current));

    const std::u16string start = folder.Path("a/b");
    record.initialFolder = start.c_str();
    std::vector<std::u16string> paths;
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Keys({plat::vk::Back}); })); // in the field
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Typed(u"x"); }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        paths.push_back(PathOf(dialog));
        Keys({plat::vk::Back, plat::vk::Back}); // the 'x', then up
    }));
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Typed(u"y"); }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        paths.push_back(PathOf(dialog));
        plat::SendMessage(dialog, plat::msg::KeyDown, plat::vk::Back, 0); // the list's Backspace: up, the name goes
        plat::SendMessage(dialog, plat::msg::Char, u'z', 0);
        paths.push_back(PathOf(dialog));
    }));
    plat::ScriptFileDialogAnswer({u"", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    const std::u16string parent = folder.Path().substr(0, folder.Path().find_last_of(u'/'));
    EXPECT_EQ(paths, (std::vector<std::u16string>{folder.Path("a/x"), folder.Path() + u"/y", parent + u"/z"}));
}

// Going up takes a fresh press of Backspace: a Backspace held to clear a
// long name deletes it and stops at the empty name, its repeats climbing no
// folder; the same in the list. A press after it goes up one folder.
TEST_F(FileDialogs, AHeldBackspaceClearsTheNameAndClimbsNoFolder) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path / "a" / "b" / "c");
    const std::u16string start = folder.Path("a/b/c");
    record.initialFolder = start.c_str();
    // Backspace held: a press, then its repeats (the key still down), then let go.
    auto hold = [](int repeats) {
        plat::InjectKey(plat::vk::Back, true);
        for (int i = 0; i < repeats; ++i) plat::InjectKey(plat::vk::Back, true);
        plat::InjectKey(plat::vk::Back, false);
    };
    std::vector<std::u16string> paths;
    auto note = [&](std::u16string_view typed) {
        return Acting([&, typed](plat::WindowHandle dialog) {
            TypeInto(dialog, typed);
            paths.push_back(PathOf(dialog));
        });
    };
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle dialog) {
        plat::SetFocus(plat::GetDialogItem(dialog, kNameField));
        Typed(u"longname");
    }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle) { hold(11); })); // 8 letters, then 4 repeats more
    plat::ScriptFileDialogAnswer(note(u"x"));                                    // still in c
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle) {
        hold(0);  // the 'x'
        hold(5);  // a fresh press goes up, its repeats do not
    }));
    plat::ScriptFileDialogAnswer(note(u"y")); // in b
    // In the list (the dialog's own focus): the first press goes up, its
    // repeats do not; the name goes with the folder.
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        plat::SetFocus(dialog);
        hold(4);
    }));
    plat::ScriptFileDialogAnswer(note(u"z")); // in a
    plat::ScriptFileDialogAnswer({u"", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    EXPECT_EQ(paths, (std::vector<std::u16string>{folder.Path("a/b/c/x"), folder.Path("a/b/y"), folder.Path("a/z")}));
}

// At the root nothing is above: the list shows no ".." (which the system
// lists there as the root itself), whatever text names the root, and
// Backspace there stays, the name kept. Every folder row of the list is
// entered in turn: none of them leads back to the root.
TEST_F(FileDialogs, TheRootListsNoWayUp) {
    for (const std::u16string root : {u"/", u"//", u"/.", u"/tmp/.."}) {
        SCOPED_TRACE(std::string(root.begin(), root.end()));
        record.initialFolder = root.c_str();
        std::vector<std::u16string> entered; // the path of "x" in each folder row
        std::u16string kept;
        plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
            TypeInto(dialog, u"keep");
            Press(dialog, plat::vk::Back); // the list's Backspace: nowhere to go
            kept = PathOf(dialog);
            plat::SetWindowText(plat::GetDialogItem(dialog, kNameField), u"");
            for (int row = 0; row < 200; ++row) {
                Press(dialog, plat::vk::Home);
                for (int i = 0; i < row; ++i) Press(dialog, plat::vk::Down);
                if (!PathOf(dialog).empty()) break; // a file: the folders are behind
                Press(dialog, plat::vk::Return);     // into the folder
                TypeInto(dialog, u"x");
                entered.push_back(PathOf(dialog));
                Press(dialog, plat::vk::Back); // back up, the name gone
                if (entered.size() > 1 && entered.back() == entered[entered.size() - 2]) break; // the last row
            }
        }));
        plat::ScriptFileDialogAnswer({u"", 0, false});
        EXPECT_FALSE(plat::ShowFileDialog(&record, false));
        EXPECT_EQ(kept, root + (root.back() == u'/' ? u"" : u"/") + u"keep");
        ASSERT_GT(entered.size(), 1u); // the root holds folders
        for (const std::u16string& path : entered) {
            const std::filesystem::path normal = std::filesystem::path(std::string(path.begin(), path.end())).lexically_normal();
            EXPECT_NE(normal.parent_path(), std::filesystem::path("/")) << normal;
        }
    }
}

// A typed name that names no file is not chosen: a pattern ("*.qlp", or
// several apart by ';') filters the list and stays in the field, a name
// ending in '/' opens that folder (or tells that it is not there).
TEST_F(FileDialogs, ATypedPatternFiltersTheListAndAFolderNameOpensIt) {
    TempFolder folder;
    folder.Touch("a.qlp");
    folder.Touch("b.qls");
    folder.Touch("c.txt");
    std::filesystem::create_directory(folder.path / "saves");
    std::ofstream(folder.path / "saves" / "d.qlp") << "x";
    std::ofstream(folder.path / "saves" / "e.txt") << "x";
    const std::u16string start = folder.Path();
    record.initialFolder = start.c_str();
    using Names = std::vector<std::u16string>;
    std::vector<Names> listed;
    std::vector<std::u16string> paths;
    auto typeThenReturn = [](std::u16string text) {
        return std::vector<plat::FileDialogAnswer>{
            Acting([text](plat::WindowHandle) { Typed(u"\x01" + text); }), // over the whole name
            Acting([](plat::WindowHandle) { Keys({plat::vk::Return}); })};
    };
    auto look = Acting([&](plat::WindowHandle dialog) {
        paths.push_back(PathOf(dialog));
        listed.push_back(ListedFiles(dialog));
    });
    for (std::u16string text : {u"*.qlp", u"*.qls;*.txt", u"saves/", u"nothere/", u"../saves/*.txt"}) {
        for (const plat::FileDialogAnswer& a : typeThenReturn(text)) plat::ScriptFileDialogAnswer(a);
        plat::ScriptFileDialogAnswer(look);
    }
    plat::ScriptFileDialogAnswer({u"", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, false)); // nothing chosen
    EXPECT_EQ(listed, (std::vector<Names>{{u"a.qlp"},
                                          {u"b.qls", u"c.txt"},
                                          {u"d.qlp", u"e.txt"}, // the typed filter went with the field's text
                                          {u"d.qlp", u"e.txt"},
                                          {u"e.txt"}}));
    EXPECT_EQ(paths, (std::vector<std::u16string>{start + u"/*.qlp", start + u"/*.qls;*.txt", u"",
                                                  start + u"/saves/nothere/", start + u"/saves/../saves/*.txt"}));
    const auto told = plat::MessageBoxLog();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, start + u"/saves/nothere\nPath does not exist.\nCheck the path and try again.");
}

// A typed pattern filters while the name field shows it: emptied (Ctrl+A,
// Backspace) or typed over, the list shows the type's files again.
TEST_F(FileDialogs, TheListFollowsTheNameFieldOnceAPatternIsEdited) {
    TempFolder folder;
    folder.Touch("a.qlp");
    folder.Touch("b.qls");
    const std::u16string start = folder.Path();
    record.initialFolder = start.c_str();
    using Names = std::vector<std::u16string>;
    std::vector<Names> listed;
    auto look = Acting([&](plat::WindowHandle dialog) { listed.push_back(ListedFiles(dialog)); });
    for (const char16_t* edit : {u"\x01", u"\x01" u"b"}) {
        plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Typed(u"\x01*.qls"); }));
        plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Keys({plat::vk::Return}); }));
        plat::ScriptFileDialogAnswer(look);
        plat::ScriptFileDialogAnswer(Acting([edit](plat::WindowHandle dialog) {
            plat::SetFocus(plat::GetDialogItem(dialog, kNameField));
            Typed(edit);
            Keys({plat::vk::Back}); // the selection, or the typed letter, goes
        }));
        plat::ScriptFileDialogAnswer(look);
    }
    plat::ScriptFileDialogAnswer({u"", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    EXPECT_EQ(listed, (std::vector<Names>{{u"b.qls"}, {u"a.qlp", u"b.qls"}, {u"b.qls"}, {u"a.qlp", u"b.qls"}}));
}

// Tab and Shift+Tab walk the dialog's parts as in every box: the name, the
// list, the type (its arrows choose the type), the confirming button and
// Cancel (Space or Return press them), each showing the focus.
TEST_F(FileDialogs, TabWalksTheDialogsPartsShowingTheFocus) {
    TempFolder folder;
    folder.Touch("a.qlp");
    const std::u16string start = folder.Path();
    record.initialFolder = start.c_str();
    record.filter = u"All\0*.*\0Saves\0*.qls\0";
    plat::WindowHandle field = nullptr;
    std::vector<plat::WindowHandle> focus;
    std::vector<std::vector<uint32_t>> shown;
    static std::vector<uint32_t> types;
    types.clear();
    record.flags = plat::kFileDialogEnableHook;
    record.hook = [](plat::WindowHandle, uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
        if (message == plat::kNotifyMessage) {
            const auto* n = reinterpret_cast<const plat::FileDialogNotify*>(lParam);
            if (n->code == plat::kFileDialogTypeChanged) types.push_back(n->record->filterIndex);
        }
        return 0;
    };
    auto note = [&](plat::WindowHandle dialog) {
        field = plat::GetDialogItem(dialog, kNameField);
        focus.push_back(plat::GetFocus() == field ? field : plat::GetFocus() == dialog ? dialog : nullptr);
        plat::UpdateWindow(dialog);
        const auto pixels = plat::GetClientPixels(dialog);
        ASSERT_TRUE(pixels && pixels->pixels);
        shown.emplace_back(pixels->Row(0), pixels->Row(0) + size_t(pixels->width) * size_t(pixels->height));
    };
    auto shiftTab = [] {
        plat::InjectKey(plat::vk::Shift, true);
        Keys({plat::vk::Tab});
        plat::InjectKey(plat::vk::Shift, false);
    };
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle d) { note(d); Keys({plat::vk::Tab}); }));      // the name
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle d) { note(d); Keys({plat::vk::Tab}); }));      // the list
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle d) { note(d); Keys({plat::vk::Down}); }));     // the type
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Keys({plat::vk::Up, plat::vk::Tab}); }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle d) { note(d); Keys({plat::vk::Tab}); }));      // Save
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle d) { note(d); shiftTab(); }));                 // Cancel
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle d) { note(d); Keys({plat::vk::Tab, plat::vk::Tab}); })); // Save again
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle d) { note(d); shiftTab(); }));                 // the name again
    plat::ScriptFileDialogAnswer(Acting([](plat::WindowHandle) { Keys({plat::vk::Space}); }));                // Cancel pressed
    plat::ScriptFileDialogAnswer({folder.Path("chosen")}); // never reached
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    EXPECT_TRUE(plat::HasScriptedFileDialogAnswer());
    EXPECT_EQ(types, (std::vector<uint32_t>{2, 1})); // Down chose the second type, Up the first
    ASSERT_EQ(focus.size(), 7u);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(focus[0], field);
    for (size_t i = 1; i < 6; ++i) EXPECT_NE(focus[i], field) << i;
    EXPECT_EQ(focus[6], field);
    // Each part shows the focus its own way; the same part shows it alike.
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = i + 1; j < 5; ++j) EXPECT_NE(shown[i], shown[j]) << i << " " << j;
    EXPECT_EQ(shown[5], shown[3]);
}

// The list's scroll bar sends its thumb's whole position: in a folder of
// more than 32,767 entries the thumb dragged to the foot shows the foot.
TEST_F(FileDialogs, TheThumbDraggedToTheFootOfAHugeFolderShowsTheFoot) {
    TempFolder folder;
    for (int i = 0; i < 32800; ++i) std::ofstream(folder.path / std::to_string(100000 + i));
    const std::u16string start = folder.Path();
    record.initialFolder = start.c_str();
    int32_t last = 0, shown = -1;
    plat::WindowHandle bar = nullptr;
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle dialog) {
        bar = plat::GetDialogItem(dialog, kListBar);
        ASSERT_NE(bar, nullptr);
        int32_t low = 0;
        plat::GetScrollRange(bar, &low, &last);
        plat::Rect r;
        plat::GetClientRect(bar, &r);
        // The thumb stands at the top, under the arrow square; dragged to the foot.
        plat::InjectMouseMoveTo(bar, {r.Width() / 2, r.Width() + 2});
        plat::InjectMouseButton(plat::MouseButton::Left, true);
        plat::InjectMouseMoveTo(bar, {r.Width() / 2, r.bottom - 1});
        plat::InjectMouseButton(plat::MouseButton::Left, false);
    }));
    plat::ScriptFileDialogAnswer(Acting([&](plat::WindowHandle) { shown = plat::GetScrollPos(bar); }));
    plat::ScriptFileDialogAnswer({u"", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, false));
    EXPECT_GT(last, 32767);
    EXPECT_EQ(shown, last);
}

// What a file dialog kept for its items and its answer goes with it.
TEST_F(FileDialogs, WhatTheDialogKeptGoesWithIt) {
    static plat::WindowHandle seen = nullptr;
    record.flags = plat::kFileDialogEnableHook;
    record.hook = [](plat::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == plat::msg::InitDialog) {
            seen = dialog;
            plat::SetDialogItemText(dialog, 1234, u"kept");
            plat::SetDialogResult(dialog, 5);
        }
        return 0;
    };
    plat::ScriptFileDialogAnswer({u"/saves/game.qlp", 0, false});
    EXPECT_FALSE(plat::ShowFileDialog(&record, true));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(plat::GetDialogItemText(seen, 1234), u"");
    EXPECT_EQ(plat::GetDialogResult(seen), 0);
}

// Escape and the frame's close button back out of a question: Cancel where
// the box has it, else No (Abort for Abort/Retry/Ignore), never the action.
// The default button (second or third when the flags say) has the focus and
// answers Enter, and headless without a script it is the answer.
TEST_F(DialogBoxes, QuestionBoxesBackOutAndKeepTheirDefaultButton) {
    using namespace plat::answer;
    namespace mb = plat::mb;
    auto close = Inspect([](plat::WindowHandle box) { plat::InjectCloseRequest(box); });
    struct Case {
        const char* what;
        uint32_t flags;
        plat::DialogAction action;
        int answer;
        int defaultButton;
    };
    const Case cases[] = {
        {"Yes/No, Escape", mb::YesNo | mb::IconQuestion, Key(plat::vk::Escape), No, Yes},
        {"Yes/No, close", mb::YesNo, close, No, Yes},
        {"Abort/Retry/Ignore, Escape", mb::AbortRetryIgnore, Key(plat::vk::Escape), Abort, Abort},
        {"Retry/Cancel, close", mb::RetryCancel, close, Cancel, Retry},
        {"OK, close", mb::Ok, close, Ok, Ok},
        {"Yes/No second default, Enter", mb::YesNo | mb::DefaultButton2, Key(plat::vk::Return), No, No},
        {"Yes/No/Cancel third default, Enter", mb::YesNoCancel | mb::DefaultButton3, Key(plat::vk::Return), Cancel,
         Cancel},
        {"OK/Cancel second default, Enter", mb::OkCancel | mb::DefaultButton2, Key(plat::vk::Return), Cancel, Cancel},
        {"OK third default (none), Enter", mb::Ok | mb::DefaultButton3, Key(plat::vk::Return), Ok, Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ResetDialogs();
        int focused = 0;
        plat::ScriptDialog(plat::MessageBoxDialogId, {Inspect([&](plat::WindowHandle) {
                                                          focused = static_cast<int>(plat::GetWindowId(plat::GetFocus()));
                                                      }),
                                                      c.action});
        EXPECT_EQ(plat::ShowMessageBox(owner, u"Replace the file?", u"Save", c.flags), c.answer);
        EXPECT_EQ(focused, c.defaultButton);
        const auto boxes = plat::RecordedDialogs();
        ASSERT_EQ(boxes.size(), 1u);
        for (const plat::DialogItemRecord& item : boxes[0].items) {
            if (item.kind == DialogItemKind::Button || item.kind == DialogItemKind::DefaultButton) {
                EXPECT_EQ(item.kind == DialogItemKind::DefaultButton, item.id == c.defaultButton) << item.id;
            }
        }
        // Nobody to answer: the default button's answer.
        plat::ResetDialogs();
        EXPECT_EQ(plat::ShowMessageBox(owner, u"Replace the file?", u"Save", c.flags), c.defaultButton);
    }
}

// Every box stays within the screen's work area with its buttons: a text of
// thousands of lines is cut (not wrapped round to one line) between two of
// its lines, the buttons under the last line shown as they stand under a
// short text; a caption of hundreds of characters does not widen it past
// the edge, and a template larger than the screen is cut to it.
TEST_F(DialogBoxes, BoxesStayWithinTheScreen) {
    const plat::Rect screen{0, 0, plat::GetSystemMetric(plat::Metric::ScreenWidth),
                            plat::GetSystemMetric(plat::Metric::ScreenHeight)};
    auto within = [&](const plat::Rect& r) {
        return r.left >= screen.left && r.top >= screen.top && r.right <= screen.right && r.bottom <= screen.bottom;
    };
    struct Seen {
        plat::Rect box, ok, text;
        int32_t lineHeight = 0;
    };
    auto look = [](Seen* seen, int button) {
        return Inspect([seen, button](plat::WindowHandle box) {
            plat::GetWindowRect(box, &seen->box);
            plat::GetWindowRect(plat::GetDialogItem(box, button), &seen->ok);
            if (plat::WindowHandle text = plat::GetDialogItem(box, 21)) {
                plat::GetWindowRect(text, &seen->text);
                auto font = reinterpret_cast<plat::FontHandle>(plat::SendMessage(text, plat::msg::GetFont, 0, 0));
                plat::TextMetrics metrics;
                if (plat::GetFontMetrics(font, &metrics)) seen->lineHeight = metrics.height;
            }
        });
    };
    Seen shortText;
    plat::ScriptDialog(plat::MessageBoxDialogId, {look(&shortText, plat::answer::Ok), Key(plat::vk::Return)});
    plat::ShowMessageBox(owner, u"Line of the report", u"Report", 0);
    const int32_t gap = shortText.ok.top - shortText.text.bottom;
    for (uint32_t flags : {0u, plat::mb::IconWarning})
        for (int lines : {3000, 5000}) {
            SCOPED_TRACE(testing::Message() << lines << " lines, flags " << flags);
            std::u16string text;
            for (int i = 0; i < lines; ++i) text += u"Line of the report\n";
            Seen seen;
            plat::ScriptDialog(plat::MessageBoxDialogId, {look(&seen, plat::answer::Ok), Key(plat::vk::Return)});
            EXPECT_EQ(plat::ShowMessageBox(owner, text.c_str(), u"Report", flags), plat::answer::Ok);
            EXPECT_TRUE(within(seen.box));
            EXPECT_TRUE(within(seen.ok));
            EXPECT_LE(seen.ok.bottom, seen.box.bottom);
            EXPECT_GT(seen.text.Height(), screen.Height() / 2); // cut to the screen, not wrapped to a line
            ASSERT_GT(seen.lineHeight, 0);
            EXPECT_EQ(seen.text.Height() % seen.lineHeight, 0); // between two lines
            EXPECT_NEAR(seen.ok.top - seen.text.bottom, gap, 1); // OK right under the last line shown
        }
    const std::u16string caption(480, u'W');
    Seen seen;
    plat::ScriptDialog(plat::MessageBoxDialogId, {look(&seen, plat::answer::Ok), Key(plat::vk::Return)});
    plat::ShowMessageBox(owner, u"Done.", caption.c_str(), 0);
    EXPECT_TRUE(within(seen.box));
    EXPECT_TRUE(within(seen.ok));

    static constexpr plat::DialogItemTemplate items[] = {{1, DialogItemKind::DefaultButton, u"OK", 10, 4, 30, 14, true}};
    constexpr plat::DialogTemplate huge{503, u"Helv", 8, 3000, 2000, items, std::size(items), u"Huge"};
    plat::ScriptDialog(503, {look(&seen, 1), Key(plat::vk::Return)});
    plat::DialogBoxIndirectParam(&huge, owner, TestProc, 0);
    EXPECT_TRUE(within(seen.box));
}

// Where the file dialog opens over the owner (it is cancelled at once).
plat::Rect FileDialogRectOver(plat::WindowHandle owner) {
    plat::Rect box{};
    char16_t file[260] = {};
    plat::FileDialogRecord record;
    record.owner = owner;
    record.file = file;
    record.fileCapacity = 260;
    plat::FileDialogAnswer look;
    look.act = [&](plat::WindowHandle dialog) { plat::GetWindowRect(dialog, &box); };
    plat::ScriptFileDialogAnswer(look);
    plat::ScriptFileDialogAnswer({u"", 0, false});
    plat::ShowFileDialog(&record, false);
    return box;
}

// Every box opens within the work area, moved in from the edge it would
// cross: over an owner dragged partly or wholly off the screen, and when its
// procedure places it elsewhere as it starts; the file dialog too.
TEST_F(DialogBoxes, BoxesOpenWithinTheScreen) {
    const plat::Rect screen{0, 0, plat::GetSystemMetric(plat::Metric::ScreenWidth),
                            plat::GetSystemMetric(plat::Metric::ScreenHeight)};
    auto within = [&](const plat::Rect& r) {
        return r.left >= screen.left && r.top >= screen.top && r.right <= screen.right && r.bottom <= screen.bottom;
    };
    static plat::Point placeAt;
    auto placing = [](plat::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == plat::msg::InitDialog)
            plat::SetWindowPos(dialog, nullptr, placeAt.x, placeAt.y, 0, 0, plat::swp::NoSize | plat::swp::NoZOrder);
        if (message == plat::msg::Command) plat::EndDialog(dialog, 1);
        return message == plat::msg::InitDialog || message == plat::msg::Command;
    };
    const plat::Rect owners[] = {{100, 600, 600, 1000}, {100, 2000, 600, 2400}, {-900, -700, -400, -300},
                                 {900, 300, 1400, 700}};
    for (const plat::Rect& at : owners) {
        SCOPED_TRACE(at.top);
        plat::MoveWindow(owner, at.left, at.top, at.Width(), at.Height(), false);
        plat::ResetDialogs();
        plat::Rect box;
        plat::ScriptDialog(500, {Inspect([&](plat::WindowHandle b) { plat::GetWindowRect(b, &box); }),
                                 Key(plat::vk::Escape)});
        Run();
        EXPECT_TRUE(within(box));
        placeAt = {at.left, at.top};
        plat::ScriptDialog(500, {Inspect([&](plat::WindowHandle b) { plat::GetWindowRect(b, &box); }),
                                 Key(plat::vk::Escape)});
        plat::DialogBoxIndirectParam(&kBox, owner, placing, 0);
        EXPECT_TRUE(within(box));
        plat::ScriptDialog(plat::MessageBoxDialogId, {Inspect([&](plat::WindowHandle b) { plat::GetWindowRect(b, &box); }),
                                                      Key(plat::vk::Return)});
        plat::ShowMessageBox(owner, u"Paused.", u"Demo", 0);
        EXPECT_TRUE(within(box));
        box = FileDialogRectOver(owner);
        EXPECT_TRUE(within(box));
    }
}

// On a desktop of two displays every box opens within the work area of the
// display its owner is on, not the main one: a dialog box, a message box and
// the file dialog over an owner near the second display's foot; over a
// minimised owner, on the display of the place it comes back to.
TEST_F(DialogBoxes, BoxesOpenOnTheirOwnersDisplay) {
    const plat::Rect second{1024, -100, 2304, 860};
    plat::UseHeadlessDisplays({{plat::Rect{1024, -100, 2304, 900}, second}});
    auto within = [&](const plat::Rect& r) {
        return r.left >= second.left && r.top >= second.top && r.right <= second.right && r.bottom <= second.bottom;
    };
    plat::MoveWindow(owner, 1800, 700, 500, 200, false);
    for (const bool minimised : {false, true}) {
        SCOPED_TRACE(minimised ? "minimised owner" : "owner");
        if (minimised) plat::ShowWindow(owner, plat::show::Minimize);
        plat::Rect box;
        auto look = Inspect([&](plat::WindowHandle b) { plat::GetWindowRect(b, &box); });
        plat::ScriptDialog(500, {look, Key(plat::vk::Escape)});
        Run();
        EXPECT_TRUE(within(box)) << box.left << "," << box.top;
        plat::ScriptDialog(plat::MessageBoxDialogId, {look, Key(plat::vk::Return)});
        plat::ShowMessageBox(owner, u"Paused.", u"Demo", 0);
        EXPECT_TRUE(within(box)) << box.left << "," << box.top;
        box = FileDialogRectOver(owner);
        EXPECT_TRUE(within(box)) << box.left << "," << box.top;
    }
    plat::ShowWindow(owner, plat::show::Restore);
    plat::UseHeadlessDisplay(1024, 768, 60);
}

// Alt with an underlined letter presses its control: a push button, a radio
// button or check box (clicked and focused), a label's or group box's next
// control (focused); the letter alone does where the focus takes no typing.
// Tab enters a radio group at its checked button; the arrows pass over the
// group's disabled and hidden buttons. Labels and group-box titles underline
// their letter rather than show '&'.
TEST_F(DialogBoxes, MnemonicsRadioGroupsAndUnderlines) {
    constexpr int kHorizontal = 201, kVertical = 202, kDiagonal = 203, kHiddenRadio = 204, kSmooth = 205,
                  kSpeedLabel = 206, kSpeed = 207, kApply = 208, kOptions = 209, kPlainLabel = 210, kAfterGroup = 211;
    static constexpr plat::DialogItemTemplate items[] = {
        {kHorizontal, DialogItemKind::RadioButton, u"&Horizontal", 10, 4, 80, 10, true, plat::style::Group},
        {kVertical, DialogItemKind::RadioButton, u"&Vertical", 10, 16, 80, 10, true},
        {kDiagonal, DialogItemKind::RadioButton, u"&Diagonal", 10, 28, 80, 10, true},
        {kHiddenRadio, DialogItemKind::RadioButton, u"&Round", 10, 40, 80, 10, false},
        {kSmooth, DialogItemKind::CheckBox, u"S&mooth", 10, 52, 80, 10, true, plat::style::Group},
        {kSpeedLabel, DialogItemKind::Label, u"S&peed", 100, 4, 40, 10, true},
        {kSpeed, DialogItemKind::Edit, nullptr, 100, 16, 40, 12, true},
        {kPlainLabel, DialogItemKind::Label, u"Speed", 100, 30, 40, 10, true, plat::itemstyle::StaticNoPrefix},
        {kOptions, DialogItemKind::GroupBox, u"&Options", 150, 4, 60, 40, true},
        {kAfterGroup, DialogItemKind::Button, u"More", 155, 16, 40, 14, true},
        {kApply, DialogItemKind::Button, u"&Apply", 100, 60, 50, 14, true},
        {2, DialogItemKind::Button, u"Cancel", 160, 60, 50, 14, true},
    };
    constexpr plat::DialogTemplate box{504, u"Helv", 8, 220, 80, items, std::size(items), u"Effect"};
    auto alt = [](uint32_t key) {
        return Inspect([key](plat::WindowHandle) {
            plat::InjectKey(plat::vk::Menu, true);
            plat::InjectKey(key, true);
            plat::InjectKey(key, false);
            plat::InjectKey(plat::vk::Menu, false);
        });
    };
    std::vector<int> focused;
    std::vector<uint32_t> checks;
    auto note = Inspect([&](plat::WindowHandle dialog) {
        focused.push_back(static_cast<int>(plat::GetWindowId(plat::GetFocus())));
        checks.push_back(plat::IsDialogButtonChecked(dialog, kHorizontal) | plat::IsDialogButtonChecked(dialog, kVertical) << 1 |
                         plat::IsDialogButtonChecked(dialog, kSmooth) << 2);
    });
    std::vector<uint32_t> underlined, plain;
    auto grab = Inspect([&](plat::WindowHandle dialog) {
        for (auto [id, out] : {std::pair{kSpeedLabel, &underlined}, std::pair{kPlainLabel, &plain}}) {
            auto p = plat::GetClientPixels(plat::GetDialogItem(dialog, id));
            ASSERT_TRUE(p && p->pixels);
            for (int32_t y = 0; y < p->height / 2; ++y) out->insert(out->end(), p->Row(y), p->Row(y) + p->width);
        }
    });
    auto disable = Inspect([](plat::WindowHandle dialog) {
        plat::EnableWindow(plat::GetDialogItem(dialog, kDiagonal), false);
    });
    plat::ScriptDialog(504, {disable, grab,
                             alt('V'), note,                                 // Vertical checked and focused
                             Key(plat::vk::Down), note,                      // over the disabled and hidden: Horizontal
                             Key(plat::vk::Down), note,                      // Vertical
                             Key(plat::vk::Tab), Key(plat::vk::Tab), note,   // Smooth, Speed
                             Inspect([](plat::WindowHandle) { plat::InjectKey(plat::vk::Shift, true); }),
                             Key(plat::vk::Tab), Key(plat::vk::Tab),
                             Inspect([](plat::WindowHandle) { plat::InjectKey(plat::vk::Shift, false); }),
                             note,                                           // back into the group at Vertical
                             Key('M'), note,                                 // the letter alone: Smooth
                             alt('P'), note,                                 // the label: Speed's field
                             Key('M'), note,                                 // typed into the field, not pressed
                             alt('O'), note,                                 // the group box: More
                             alt('A'), Key(plat::vk::Escape)});
    EXPECT_EQ(plat::DialogBoxIndirectParam(&box, owner, TestProc, 0), 20);
    EXPECT_EQ(focused, (std::vector<int>{kVertical, kHorizontal, kVertical, kSpeed, kVertical, kSmooth, kSpeed, kSpeed,
                                         kAfterGroup}));
    EXPECT_EQ(checks, (std::vector<uint32_t>{2, 1, 2, 2, 2, 6, 6, 6, 6}));
    EXPECT_EQ(Commands().back(), 2);
    EXPECT_NE(std::find(Commands().begin(), Commands().end(), kApply), Commands().end());
    // "S&peed" draws as "Speed" with a line under the p: their upper halves are alike.
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(underlined, plain);
}

// Characters are what the display's keyboard layout types, not the key's
// place on a US layout: a German 'ö' (the place of ';'), AltGr+Q's '@' (no
// Alt combination: the field takes it and "&Quit" is not pressed), a French
// 'é' (the place of '2'), a composed 'ê' (a dead key, then E) and text that
// comes without a key. A mnemonic is the typed letter too: Alt with the
// French A (the place of Q) presses "&Apply".
TEST_F(DialogBoxes, TypingTakesTheDisplaysCharacters) {
    constexpr int kField = 301, kApply = 302, kQuit = 303;
    static constexpr plat::DialogItemTemplate items[] = {
        {kField, DialogItemKind::Edit, nullptr, 10, 4, 120, 12, true},
        {kApply, DialogItemKind::Button, u"&Apply", 10, 30, 50, 14, true},
        {kQuit, DialogItemKind::Button, u"&Quit", 70, 30, 50, 14, true},
    };
    constexpr plat::DialogTemplate box{505, u"Helv", 8, 140, 50, items, std::size(items), u"Layouts"};
    static intptr_t pressed;
    pressed = 0;
    const plat::DialogProc proc = [](plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) -> intptr_t {
        if (message == plat::msg::InitDialog) return 1;
        if (message != plat::msg::Command) return 0;
        pressed = static_cast<intptr_t>(wParam & 0xFFFF);
        plat::EndDialog(dialog, pressed);
        return 1;
    };
    const auto typed = [](uint32_t place, std::u16string text, bool altGraph = false) {
        plat::InjectTypedKey(place, true, text, altGraph);
        plat::InjectTypedKey(place, false, {});
    };
    std::u16string field;
    plat::ScriptDialog(505, {Inspect([&](plat::WindowHandle) {
                                 typed(plat::vk::Oem1, u"\u00F6");   // German: ö
                                 plat::InjectKey(plat::vk::RMenu, true); // AltGr
                                 typed('Q', u"@", true);
                                 plat::InjectKey(plat::vk::RMenu, false);
                                 typed('2', u"\u00E9");              // French: é
                                 typed(plat::vk::Oem6, u"");          // a dead key types nothing
                                 typed('E', u"\u00EA");              // ... then E: ê
                                 plat::InjectText(u"\u00DF");         // an input method's text
                             }),
                             Inspect([&](plat::WindowHandle dialog) {
                                 field = plat::GetDialogItemText(dialog, kField);
                                 plat::InjectKey(plat::vk::LMenu, true);
                                 typed('Q', u"a"); // Alt and the French A
                                 plat::InjectKey(plat::vk::LMenu, false);
                             })});
    EXPECT_EQ(plat::DialogBoxIndirectParam(&box, owner, proc, 0), kApply);
    EXPECT_EQ(field, u"\u00F6@\u00E9\u00EA\u00DF");
    EXPECT_EQ(pressed, kApply);
}

// Alt with a letter presses the button that underlines it, its case aside
// in every script (the rule of menus): 'č' takes "&Čas", an accented Greek
// small letter "&Έξοδος"; 'ł' is no 'l'. Letters above U+FFFF (Deseret,
// Osage, Adlam), typed as their two surrogates, are matched whole.
TEST_F(DialogBoxes, MnemonicsMatchTheirCaseInEveryScript) {
    constexpr int kLink = 311, kTime = 312, kExit = 313, kDeseret = 314, kOsage = 315, kAdlam = 316;
    static constexpr plat::DialogItemTemplate items[] = {
        {kLink, DialogItemKind::Button, u"&\u0141\u0105cz", 10, 4, 50, 14, true},
        {kTime, DialogItemKind::Button, u"&\u010Cas", 70, 4, 50, 14, true},
        {kExit, DialogItemKind::Button, u"&\u0388\u03BE\u03BF\u03B4\u03BF\u03C2", 10, 30, 50, 14, true},
        {kDeseret, DialogItemKind::Button, u"&\U00010400\U0001042C", 70, 30, 50, 14, true},
        {kOsage, DialogItemKind::Button, u"&\U000104B0\U000104DF", 10, 56, 50, 14, true},
        {kAdlam, DialogItemKind::Button, u"&\U0001E900\U0001E922", 70, 56, 50, 14, true},
    };
    constexpr plat::DialogTemplate box{507, u"Helv", 8, 140, 76, items, std::size(items), u"Scripts"};
    static std::vector<int> pressed;
    pressed.clear();
    const plat::DialogProc proc = [](plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) -> intptr_t {
        if (message == plat::msg::InitDialog) return 1;
        if (message != plat::msg::Command) return 0;
        pressed.push_back(static_cast<int>(wParam & 0xFFFF));
        if (static_cast<int>(wParam & 0xFFFF) == kExit) plat::EndDialog(dialog, kExit);
        return 1;
    };
    const auto alt = [](uint32_t place, std::u16string text) {
        plat::InjectKey(plat::vk::LMenu, true);
        plat::InjectTypedKey(place, true, text);
        plat::InjectTypedKey(place, false, {});
        plat::InjectKey(plat::vk::LMenu, false);
    };
    plat::ScriptDialog(507, {Inspect([&](plat::WindowHandle) {
                                 alt('L', u"l");        // no mnemonic
                                 alt('L', u"\u0142");   // ł
                                 alt('C', u"\u010D");   // č
                                 alt('D', u"\U00010428"); // Deseret small long I
                                 alt('O', u"\U000104D8"); // Osage small A
                                 alt('A', u"\U0001E922"); // Adlam small alif
                                 alt('E', u"\u03AD");   // έ
                             })});
    EXPECT_EQ(plat::DialogBoxIndirectParam(&box, owner, proc, 0), kExit);
    EXPECT_EQ(pressed, (std::vector<int>{kLink, kTime, kDeseret, kOsage, kAdlam, kExit}));
}

// Control with a key types no character of the layout: on a Russian layout
// the display gives Control+C with "с" and Control+V with "м", on any layout
// Control+1 with "1"; the field takes them as the copy and the paste (the
// letter's place) and types nothing for the others.
TEST_F(DialogBoxes, ControlWithAKeyTypesByTheKeysPlace) {
    constexpr int kField = 301;
    static constexpr plat::DialogItemTemplate items[] = {
        {kField, DialogItemKind::Edit, nullptr, 10, 4, 120, 12, true},
        {plat::dialogid::Ok, DialogItemKind::DefaultButton, u"OK", 10, 30, 50, 14, true},
    };
    constexpr plat::DialogTemplate box{506, u"Helv", 8, 140, 50, items, std::size(items), u"Layouts"};
    const plat::DialogProc proc = [](plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) -> intptr_t {
        if (message == plat::msg::InitDialog) {
            plat::SetDialogItemText(dialog, kField, u"\u0434\u043E\u043C"); // "дом"
            return 1;
        }
        if (message != plat::msg::Command) return 0;
        plat::EndDialog(dialog, static_cast<intptr_t>(wParam & 0xFFFF));
        return 1;
    };
    const auto control = [](uint32_t place, std::u16string text) {
        plat::InjectKey(plat::vk::LControl, true);
        plat::InjectTypedKey(place, true, text);
        plat::InjectTypedKey(place, false, {});
        plat::InjectKey(plat::vk::LControl, false);
    };
    std::u16string copied, afterCopy, field;
    plat::EmptyClipboard();
    plat::ScriptDialog(506, {Inspect([&](plat::WindowHandle dialog) {
                                 plat::SetFocus(plat::GetDialogItem(dialog, kField));
                                 control('A', u"\u0444");        // select all ("ф")
                                 control('C', u"\u0441");        // copy ("с")
                                 control('1', u"1");
                                 control(plat::vk::OemPlus, u"=");
                             }),
                             Inspect([&](plat::WindowHandle dialog) {
                                 plat::GetClipboardText(&copied);
                                 afterCopy = plat::GetDialogItemText(dialog, kField);
                                 plat::SetClipboardText(u"\u043A\u043E\u0442"); // "кот"
                                 control('V', u"\u043C");        // paste ("м")
                             }),
                             Inspect([&](plat::WindowHandle dialog) {
                                 field = plat::GetDialogItemText(dialog, kField);
                                 plat::InjectKey(plat::vk::Return, true);
                                 plat::InjectKey(plat::vk::Return, false);
                             })});
    EXPECT_EQ(plat::DialogBoxIndirectParam(&box, owner, proc, 0), plat::dialogid::Ok);
    EXPECT_EQ(copied, u"\u0434\u043E\u043C");
    EXPECT_EQ(afterCopy, u"\u0434\u043E\u043C");
    EXPECT_EQ(field, u"\u043A\u043E\u0442");
}

TEST_F(DialogBoxes, MissingTemplateAnswersMinusOne) {
    EXPECT_EQ(plat::DialogBoxIndirectParam(nullptr, owner, TestProc, 0), -1);
    EXPECT_EQ(plat::DialogBoxParam(reinterpret_cast<plat::ModuleHandle>(&heard), 999, owner, TestProc, 0), -1);
    EXPECT_EQ(plat::CreateDialogIndirectParam(nullptr, owner, TestProc, 0), nullptr);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    EXPECT_TRUE(plat::RecordedDialogs().empty());
}

} // namespace

// Control with a letter on the real display's layouts: the layout's own Latin
// letter where the key gives one (the key labelled A on a French layout
// selects all), the key's place where the layout has no Latin letters
// (Russian, Greek); the same in a box's entry field and for the accelerators.
#include <array>

#include "platform/draw/draw.h"
#include "platform/window/clipboard.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "quillrun/app/shell/shell.h"
#include "tests/display/display_fixture.h"

namespace xdisplay {
namespace {

namespace vk = plat::vk;

// Where each layout puts a letter: the place (a US layout's virtual key) of
// the key that gives it.
struct Layout {
    const char* name;
    std::array<uint32_t, 26> placeOf; // by letter
    // A key whose place is a letter but which gives none on the layout (0:
    // none): with Control it stands for no letter.
    uint32_t letterless;
    unsigned group = 0; // the layout's group in force
};

constexpr std::array<uint32_t, 26> Same() {
    std::array<uint32_t, 26> a{};
    for (uint32_t i = 0; i < 26; ++i) a[i] = 'A' + i;
    return a;
}
constexpr std::array<uint32_t, 26> Moved(std::initializer_list<std::pair<char, uint32_t>> moves) {
    std::array<uint32_t, 26> a = Same();
    for (auto [letter, place] : moves) a[static_cast<size_t>(letter - 'A')] = place;
    return a;
}

const Layout kLayouts[] = {
    {"us", Same(), 0},
    {"de", Moved({{'Z', 'Y'}, {'Y', 'Z'}}), 0},
    {"fr", Moved({{'A', 'Q'}, {'Q', 'A'}, {'Z', 'W'}, {'W', 'Z'}, {'M', vk::Oem1}}), 'M'},
    {"us(dvorak)",
     Moved({{'C', 'I'}, {'V', vk::OemPeriod}, {'X', 'B'}, {'Z', vk::Oem2}, {'Y', 'T'}, {'M', 'M'}}), 'Q'},
    // Layouts without Latin letters: Control takes the key's place.
    {"ru", Same(), 0},
    {"gr", Same(), 0},
    // The group in force decides: the Russian group of two has no Latin
    // letters, whatever the French one has.
    {"fr,ru", Same(), 0, 1},
};

uint32_t PlaceOf(const Layout& layout, char letter) { return layout.placeOf[static_cast<size_t>(letter - 'A')]; }

// Every character a window took from the queue, in order.
std::vector<std::pair<plat::WindowHandle, uintptr_t>>& TakenChars() {
    static std::vector<std::pair<plat::WindowHandle, uintptr_t>> taken;
    return taken;
}
plat::HookHandle charHook = nullptr;
intptr_t RecordChars(int code, uintptr_t wParam, intptr_t lParam) {
    const auto* m = reinterpret_cast<const plat::Message*>(lParam);
    if (m && wParam == plat::peek::Remove && m->message == plat::msg::Char)
        TakenChars().push_back({m->window, m->wParam});
    return plat::CallNextHook(charHook, code, wParam, lParam);
}

class ControlKeys : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (HasFatalFailure()) return;
        plat::InstallWindowDrawing();
        plat::ResetDialogs();
        TakenChars().clear();
        charHook = plat::SetMessageHook(plat::HookKind::GetMessage, RecordChars);
        ASSERT_NE(charHook, nullptr);
    }
    void TearDown() override {
        if (charHook) plat::RemoveMessageHook(charHook);
        charHook = nullptr;
        DisplayTest::TearDown();
        plat::ResetDialogs();
    }

    // Taps Space, which types ' ' on every layout, and runs the window system
    // until its character has come: every key before it has been handled.
    bool Settle() {
        const size_t before = TakenChars().size();
        X().Tap(vk::Space);
        return PumpUntil([&] {
            for (size_t i = before; i < TakenChars().size(); ++i)
                if (TakenChars()[i].second == u' ') return true;
            return false;
        });
    }
};

constexpr int kField = 101;
constexpr plat::DialogItemTemplate kFieldItems[] = {
    {kField, plat::DialogItemKind::Edit, nullptr, 10, 10, 160, 12, true},
};
constexpr plat::DialogTemplate kFieldBox{700, u"Helv", 8, 180, 40, kFieldItems, std::size(kFieldItems),
                                         u"Control keys box"};

intptr_t FieldBoxProc(plat::WindowHandle, uint32_t message, uintptr_t, intptr_t) {
    return message == plat::msg::InitDialog ? 1 : 0;
}

TEST_F(ControlKeys, AnEntryFieldTakesTheLayoutsLettersAndThePlaceOnlyWithoutLatinLetters) {
    plat::WindowHandle box = plat::CreateDialogIndirectParam(&kFieldBox, nullptr, FieldBoxProc, 0);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(WaitForKeyboard(box));
    const plat::WindowHandle field = plat::GetDialogItem(box, kField);
    ASSERT_EQ(plat::GetFocus(), field);
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_TRUE(X().SetLayout(layout.name));
        ASSERT_TRUE(X().LockGroup(layout.group));
        plat::SetWindowText(field, u"hello");
        ASSERT_TRUE(plat::SetClipboardText(u"-"));
        TakenChars().clear();
        // Select all, copy, cut, paste twice; undo and redo type their
        // control characters.
        for (char letter : {'A', 'C', 'X', 'V', 'V', 'Z', 'Y'}) X().Chord({vk::LControl}, PlaceOf(layout, letter));
        // A key that gives no letter types nothing with Control.
        if (layout.letterless) X().Chord({vk::LControl}, layout.letterless);
        ASSERT_TRUE(Settle());
        std::vector<uintptr_t> typed;
        for (auto [window, c] : TakenChars())
            if (window == field) typed.push_back(c);
        EXPECT_EQ(typed, (std::vector<uintptr_t>{0x01, 0x03, 0x18, 0x16, 0x16, 0x1A, 0x19, u' '}));
        EXPECT_EQ(plat::GetWindowText(field), u"hellohello ");
        std::u16string clipboard;
        EXPECT_TRUE(plat::GetClipboardText(&clipboard));
        EXPECT_EQ(clipboard, u"hello");
    }
    plat::DestroyWindow(box);
}

// A window that runs its keys through an accelerator table as the player's
// windows do, and records the commands.
constexpr uint16_t kControl = 0x08, kLast = 0x80;
constexpr uint16_t kSelectAll = 101, kCopy = 102, kPaste = 103, kCut = 104, kUndo = 105, kRedo = 106, kMenuM = 107;
std::vector<uint8_t> AcceleratorTable() {
    const std::pair<char, uint16_t> entries[] = {{'A', kSelectAll}, {'C', kCopy}, {'V', kPaste}, {'X', kCut},
                                                 {'Z', kUndo},      {'Y', kRedo}, {'M', kMenuM}};
    std::vector<uint8_t> table;
    for (size_t i = 0; i < std::size(entries); ++i) {
        const uint16_t flags = kControl | (i + 1 == std::size(entries) ? kLast : 0);
        const uint16_t words[4] = {flags, static_cast<uint16_t>(entries[i].first), entries[i].second, 0};
        for (uint16_t w : words) {
            table.push_back(static_cast<uint8_t>(w));
            table.push_back(static_cast<uint8_t>(w >> 8));
        }
    }
    return table;
}
std::vector<uint8_t> accelerators;
std::vector<uint16_t> commands;
intptr_t AcceleratedProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    if (m == plat::msg::KeyDown &&
        quillrun::TranslateMenuAccelerator(w, false, static_cast<uint32_t>(wp), accelerators.data()))
        return 0;
    if (m == plat::msg::Command) commands.push_back(static_cast<uint16_t>(wp & 0xFFFF));
    return plat::DefWindowProc(w, m, wp, lp);
}

TEST_F(ControlKeys, AcceleratorsTakeTheLayoutsLettersAndThePlaceOnlyWithoutLatinLetters) {
    accelerators = AcceleratorTable();
    commands.clear();
    plat::WindowClass c;
    c.name = u"AcceleratedWindow";
    c.procedure = AcceleratedProc;
    ASSERT_TRUE(plat::RegisterWindowClass(c));
    plat::CreateWindowParams p;
    p.className = u"AcceleratedWindow";
    p.title = u"Accelerated window";
    p.style = plat::style::OverlappedWindow | plat::style::Visible;
    p.x = 120;
    p.y = 120;
    p.width = 300;
    p.height = 200;
    plat::WindowHandle w = plat::CreateWindow(p);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitForKeyboard(w));
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_TRUE(X().SetLayout(layout.name));
        ASSERT_TRUE(X().LockGroup(layout.group));
        commands.clear();
        for (char letter : {'A', 'C', 'V', 'X', 'Z', 'Y', 'M'}) X().Chord({vk::LControl}, PlaceOf(layout, letter));
        if (layout.letterless) X().Chord({vk::LControl}, layout.letterless);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(commands, (std::vector<uint16_t>{kSelectAll, kCopy, kPaste, kCut, kUndo, kRedo, kMenuM}));
    }
    plat::DestroyWindow(w);
    PumpRounds(2);
    plat::UnregisterWindowClass(u"AcceleratedWindow");
}

} // namespace
} // namespace xdisplay

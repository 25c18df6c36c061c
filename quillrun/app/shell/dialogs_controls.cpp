// The player controls (704) with its grid, and the keyboard setup (701) that
// waits for a key through the library's message hook.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/joystick.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/player_dialogs.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/shell/dialogs.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/shell/shell_internal.h"
#include "quillrun/translation/import_hooking.h"

namespace quillrun {

namespace {

constexpr int32_t kGridColumns = 4, kGridRows = 5;
constexpr int32_t kCrossInset = 4, kCrossPenWidth = 3;
constexpr int kKeyCount = 8;

// The n-th of `count` equal parts of [start, start + length): its first
// coordinate. Cells and clicks use the same division.
int32_t Part(int32_t start, int32_t length, int32_t n, int32_t count) { return start + length * n / count; }

// Which of `count` parts of [start, start + length) holds x; -1 outside.
int32_t PartAt(int32_t start, int32_t length, int32_t count, int32_t x) {
    if (x < start || x >= start + length) return -1;
    for (int32_t n = 0; n < count; ++n)
        if (x < Part(start, length, n + 1, count)) return n;
    return -1;
}

plat::Rect CellRect(const plat::Rect& grid, int32_t column, int32_t row) {
    return {Part(grid.left, grid.Width(), column, kGridColumns), Part(grid.top, grid.Height(), row, kGridRows),
            Part(grid.left, grid.Width(), column + 1, kGridColumns), Part(grid.top, grid.Height(), row + 1, kGridRows)};
}

// Picks joystick `row` (0 to 3) for a player of the copy: the joystick must
// answer; its axis ranges are kept for the run.
bool PickJoystick(plat::WindowHandle dialog, PlayerControls* copy, int32_t player, int32_t row) {
    const uint32_t id = static_cast<uint32_t>(row);
    plat::JoystickState state;
    if (plat::GetJoystickState(id, &state) != 0) {
        char16_t text[256] = {};
        PlayerImports().LoadStringW(PlayerModule(), kStringJoystickMissing, text, 256);
        const std::u16string caption = ApplicationNameText(TopApplication());
        plat::ShowMessageBox(dialog, text, caption.c_str(), plat::mb::IconWarning);
        return false;
    }
    // The ranges as the players' set-up finds them, on a record that holds the copy.
    auto probe = std::make_unique<ApplicationRecord>();
    probe->playerControls = copy;
    ProbeJoystick(probe.get(), player, id);
    copy->controlTypes[player] = static_cast<uint16_t>(row + 1);
    return true;
}

void RedrawGrid(plat::WindowHandle dialog) {
    plat::Rect grid;
    if (plat::GetDialogItemRect(dialog, kItemControlsGrid, &grid)) plat::InvalidateRect(dialog, &grid, false);
}

// What the keyboard setup works on.
struct KeyboardSetup {
    uint16_t keys[kKeyCount] = {};
    int32_t defining = -1; // the key awaited; -1: none
};

void ShowKeyNames(plat::WindowHandle dialog, bool show) {
    for (int k = 0; k < kKeyCount; ++k) plat::ShowDialogItem(dialog, kItemKeyNameFirst + k, show);
    plat::ShowDialogItem(dialog, kItemPressKey, !show);
}

// The wait for a key ends: the key (or Escape for a refusal or a mouse
// press) is taken, the hook removed and the names shown again. The focus
// goes back to the box's default button, so that Return and Escape answer
// the box as in any box: left on the button that took the key, Return would
// press it again and wait for another key.
void EndKeyWait(plat::WindowHandle dialog, KeyboardSetup& setup, uint32_t key) {
    if (setup.defining < 0) return;
    if (!IsRefusedKey(key)) setup.keys[setup.defining] = static_cast<uint16_t>(key);
    setup.defining = -1;
    RemoveMessageHook();
    RefreshKeyNames(dialog, setup.keys);
    ShowKeyNames(dialog, true);
    if (plat::WindowHandle ok = plat::GetDialogItem(dialog, plat::dialogid::Ok)) plat::SetFocus(ok);
}

// The widest name any key can have, in the font of the name labels.
int32_t WidestKeyName(plat::WindowHandle label) {
    const uintptr_t handle = plat::AcquireWindowDC(label, false);
    if (!handle) return 0;
    plat::DC* dc = reinterpret_cast<plat::DC*>(handle);
    auto* font = reinterpret_cast<plat::FontHandle>(plat::SendMessage(label, plat::msg::GetFont, 0, 0));
    plat::FontHandle old = font ? plat::Select(dc, font) : nullptr;
    int32_t widest = 0;
    for (uint32_t key = 1; key < 0x100; ++key) {
        char16_t name[128] = {};
        if (GetKeyDisplayName(name, 128, key) == 0) continue;
        plat::Size size;
        if (plat::MeasureText(dc, name, &size)) widest = std::max(widest, size.cx);
    }
    if (font) plat::Select(dc, old);
    plat::ReleaseWindowDC(label, handle);
    return widest;
}

// Moves an item of the box by dx and widens it by grow.
void MoveItem(plat::WindowHandle dialog, int id, int32_t dx, int32_t grow) {
    plat::WindowHandle item = plat::GetDialogItem(dialog, id);
    plat::Rect r;
    if (!item || !plat::GetWindowRect(item, &r)) return;
    plat::Point at{r.left, r.top};
    plat::ScreenToClient(dialog, &at);
    plat::MoveWindow(item, at.x + dx, at.y, r.Width() + grow, r.Height(), false);
}

// The name labels are made as wide as the widest key name (a translated
// name may be longer than the template's room): the second column, the
// prompt and the buttons below move right, and the box grows on both sides.
void FitKeyNames(plat::WindowHandle dialog) {
    plat::WindowHandle label = plat::GetDialogItem(dialog, kItemKeyNameFirst);
    plat::Rect place;
    if (!label || !plat::GetClientRect(label, &place)) return;
    const int32_t extra = WidestKeyName(label) - place.Width();
    if (extra <= 0) return;
    constexpr int kColumn = kKeyCount / 2;
    for (int k = 0; k < kColumn; ++k) {
        MoveItem(dialog, kItemKeyNameFirst + k, 0, extra);
        MoveItem(dialog, kItemKeyButtonFirst + kColumn + k, extra, 0);
        MoveItem(dialog, kItemKeyNameFirst + kColumn + k, extra, extra);
    }
    for (int id : {static_cast<int>(kItemPressKey), plat::dialogid::Ok, plat::dialogid::Cancel}) MoveItem(dialog, id, extra, 0);
    plat::Rect box;
    if (!plat::GetWindowRect(dialog, &box)) return;
    plat::MoveWindow(dialog, std::max(0, box.left - extra), box.top, box.Width() + 2 * extra, box.Height(), true);
}

} // namespace

// ---- player controls ----

bool ControlsGridCell(plat::WindowHandle dialog, plat::Point at, int32_t* player, int32_t* row) {
    plat::Rect grid;
    if (!plat::GetDialogItemRect(dialog, kItemControlsGrid, &grid)) return false;
    const int32_t column = PartAt(grid.left, grid.Width(), kGridColumns, at.x);
    const int32_t line = PartAt(grid.top, grid.Height(), kGridRows, at.y);
    if (column < 0 || line < 0) return false;
    *player = column;
    *row = line;
    return true;
}

void DrawControlsGrid(plat::WindowHandle dialog, plat::DC* dc, const PlayerControls* controls) {
    plat::Rect grid;
    if (!controls || !plat::GetDialogItemRect(dialog, kItemControlsGrid, &grid)) return;
    uintptr_t own = 0;
    if (!dc) {
        own = plat::AcquireWindowDC(dialog, false);
        dc = reinterpret_cast<plat::DC*>(own);
        if (!dc) return;
    }
    plat::Brush* oldBrush = plat::Select(dc, plat::StockBrush(plat::StockBrushKind::White));
    plat::Pen* oldPen = plat::Select(dc, plat::StockPen(plat::StockPenKind::Black));
    for (int32_t column = 0; column < kGridColumns; ++column)
        for (int32_t row = 0; row < kGridRows; ++row) {
            const plat::Rect cell = CellRect(grid, column, row);
            plat::DrawRectangle(dc, cell.left, cell.top, cell.right, cell.bottom);
        }
    plat::Pen* cross = plat::NewPen(0, kCrossPenWidth, 0x000000);
    plat::Select(dc, cross);
    for (int32_t player = 0; player < kGridColumns; ++player) {
        const int32_t type = controls->controlTypes[player];
        if (type < kControlJoystick1 || type > kControlKeyboard) continue;
        const plat::Rect cell = CellRect(grid, player, type - 1);
        const int32_t left = cell.left + kCrossInset, top = cell.top + kCrossInset;
        const int32_t right = cell.right - 1 - kCrossInset, bottom = cell.bottom - 1 - kCrossInset;
        plat::MoveTo(dc, left, top);
        plat::LineTo(dc, right, bottom);
        plat::MoveTo(dc, right, top);
        plat::LineTo(dc, left, bottom);
    }
    plat::Select(dc, oldPen);
    plat::Select(dc, oldBrush);
    plat::DeletePen(cross);
    if (own) plat::ReleaseWindowDC(dialog, own);
}

intptr_t PlayerControlsDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* copy = reinterpret_cast<PlayerControls*>(plat::GetUserData(dialog));
    switch (message) {
    case plat::msg::InitDialog: PrepareDialog(dialog, lParam); return 1;
    case plat::msg::Paint: {
        plat::PaintInfo paint;
        plat::BeginPaint(dialog, &paint);
        DrawControlsGrid(dialog, reinterpret_cast<plat::DC*>(paint.dc), copy);
        plat::EndPaint(dialog, &paint);
        return 1;
    }
    case plat::msg::LButtonDown: {
        int32_t player = 0, row = 0;
        const plat::Point at{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
        if (!copy || !ControlsGridCell(dialog, at, &player, &row)) return 0;
        if (row < kGridRows - 1) {
            if (!PickJoystick(dialog, copy, player, row)) return 1;
        } else {
            copy->controlTypes[player] = kControlKeyboard;
            RedrawGrid(dialog);
            ShowKeyboardSetupDialog(dialog, copy->keys[player]);
        }
        RedrawGrid(dialog);
        return 1;
    }
    case plat::msg::Command: {
        const int id = static_cast<int>(wParam & 0xFFFF);
        if (id == plat::dialogid::Ok || id == plat::dialogid::Cancel) plat::EndDialog(dialog, id);
        return 1;
    }
    default: return 0;
    }
}

void ShowPlayerControlsDialog(plat::WindowHandle owner, PlayerControls* controls) {
    if (!controls) return;
    PlayerControls copy = *controls;
    if (RunPlayerDialog(kDialogPlayerControls, owner, PlayerControlsDialogProc, reinterpret_cast<intptr_t>(&copy)) == 1)
        *controls = copy;
}

// ---- keyboard setup ----

bool IsRefusedKey(uint32_t key) {
    static constexpr uint32_t kRefused[] = {0x12, 0x2C, 0x14, 0x1B, 0x2F, 0x13, 0x91, 0x90};
    return std::find(std::begin(kRefused), std::end(kRefused), key) != std::end(kRefused);
}

void RefreshKeyNames(plat::WindowHandle dialog, const uint16_t keys[8]) {
    for (int k = 0; k < kKeyCount; ++k) {
        char16_t name[128] = {};
        GetKeyDisplayName(name, 128, keys[k]);
        plat::SetDialogItemText(dialog, kItemKeyNameFirst + k, name);
    }
}

intptr_t KeyboardSetupDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* setup = reinterpret_cast<KeyboardSetup*>(plat::GetUserData(dialog));
    switch (message) {
    case plat::msg::InitDialog:
        PrepareDialog(dialog, lParam);
        setup = reinterpret_cast<KeyboardSetup*>(lParam);
        if (setup) RefreshKeyNames(dialog, setup->keys);
        FitKeyNames(dialog);
        return 1;
    case WINDOW_DIALOG_KEY_MESSAGE:
        if (setup) EndKeyWait(dialog, *setup, static_cast<uint32_t>(wParam));
        return 1;
    case plat::msg::LButtonDown:
    case plat::msg::RButtonDown:
    case plat::msg::MButtonDown:
        // A mouse press counts as Escape while a key is awaited.
        if (!setup || setup->defining < 0) return 0;
        EndKeyWait(dialog, *setup, plat::vk::Escape);
        return 1;
    case plat::msg::ParentNotify: {
        const uint32_t what = static_cast<uint32_t>(wParam & 0xFFFF);
        if (!setup || setup->defining < 0 ||
            (what != plat::msg::LButtonDown && what != plat::msg::RButtonDown && what != plat::msg::MButtonDown))
            return 0;
        EndKeyWait(dialog, *setup, plat::vk::Escape);
        return 1;
    }
    case plat::msg::Command: {
        if (!setup || setup->defining >= 0) return 1; // ignored while a key is awaited
        const int id = static_cast<int>(wParam & 0xFFFF);
        if (id >= kItemKeyButtonFirst && id < kItemKeyButtonFirst + kKeyCount) {
            setup->defining = id - kItemKeyButtonFirst;
            InstallMessageHook();
            ShowKeyNames(dialog, false);
        } else if (id == plat::dialogid::Ok || id == plat::dialogid::Cancel) {
            plat::EndDialog(dialog, id);
        }
        return 1;
    }
    case plat::msg::Destroy:
        // A box that goes while it waits gives the hook back.
        if (setup && setup->defining >= 0) {
            setup->defining = -1;
            RemoveMessageHook();
        }
        return 0;
    default: return 0;
    }
}

intptr_t ShowKeyboardSetupDialog(plat::WindowHandle owner, uint16_t keys[8]) {
    if (!keys) return -1;
    KeyboardSetup setup;
    std::memcpy(setup.keys, keys, sizeof setup.keys);
    const intptr_t result =
        RunPlayerDialog(kDialogKeyboardSetup, owner, KeyboardSetupDialogProc, reinterpret_cast<intptr_t>(&setup));
    if (result == 1) std::memcpy(keys, setup.keys, sizeof setup.keys);
    return result;
}

} // namespace quillrun

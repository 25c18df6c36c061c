// Message boxes: a dialog box of our own, laid out from the text, the icon
// and the buttons, drawn as every other box is. Every box is recorded;
// headless, a box runs only when a script waits for it.
#include "platform/window/window_msgbox.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/dialogs.h"
#include "platform/window/display_backend.h"
#include "platform/window/window_display.h"

namespace plat {

namespace {

std::mutex boxMutex;
std::vector<MessageBoxRecord> boxLog;
int boxAnswer = 0;

constexpr int kIconItem = 20;
constexpr int kTextItem = 21;

struct Button {
    int id;
    const char16_t* label;
};

// The buttons of each kind of box, with the mnemonics the desktop's boxes
// give them (OK and Cancel have none: Enter and Escape answer them).
std::vector<Button> ButtonsOf(uint32_t flags) {
    switch (flags & mb::ButtonsMask) {
    case mb::OkCancel: return {{answer::Ok, u"OK"}, {answer::Cancel, u"Cancel"}};
    case mb::AbortRetryIgnore:
        return {{answer::Abort, u"&Abort"}, {answer::Retry, u"&Retry"}, {answer::Ignore, u"&Ignore"}};
    case mb::YesNoCancel: return {{answer::Yes, u"&Yes"}, {answer::No, u"&No"}, {answer::Cancel, u"Cancel"}};
    case mb::YesNo: return {{answer::Yes, u"&Yes"}, {answer::No, u"&No"}};
    case mb::RetryCancel: return {{answer::Retry, u"&Retry"}, {answer::Cancel, u"Cancel"}};
    case mb::CancelTryContinue:
        return {{answer::Cancel, u"Cancel"}, {answer::TryAgain, u"&Try Again"}, {answer::Continue, u"&Continue"}};
    default: return {{answer::Ok, u"OK"}};
    }
}

// What Escape, the frame's close button or a box that ends otherwise
// answers: backing out, never the action. Cancel where the box has it, else
// No for a Yes/No box, Abort for Abort/Retry/Ignore, OK for an OK box.
int EscapeAnswer(uint32_t flags) {
    const std::vector<Button> buttons = ButtonsOf(flags);
    for (int backOut : {answer::Cancel, answer::No, answer::Abort})
        for (const Button& b : buttons)
            if (b.id == backOut) return b.id;
    return buttons.front().id;
}

// The default button's place: the first, or the second or third one the
// flags name (when the box has it).
size_t DefaultIndex(uint32_t flags) {
    const size_t count = ButtonsOf(flags).size();
    const uint32_t which = flags & mb::DefaultButtonMask;
    const size_t index = which == mb::DefaultButton2 ? 1 : which == mb::DefaultButton3 ? 2 : 0;
    return index < count ? index : 0;
}

// Draws the box's icon in its place: a disc with a sign in it, or a
// triangle for a warning.
void DrawMessageIcon(WindowHandle box, uint32_t icon) {
    Rect place;
    if (!GetDialogItemRect(box, kIconItem, &place)) return;
    const uintptr_t handle = AcquireWindowDC(box, false);
    if (!handle) return;
    DC* dc = reinterpret_cast<DC*>(handle);
    const int32_t side = std::min(place.Width(), place.Height());
    const Rect r{place.left, place.top, place.left + side, place.top + side};
    Colour fill = 0x00C06020; // 0x00BBGGRR: blue
    const char16_t* sign = u"i";
    if (icon == mb::IconError) {
        fill = 0x002020D0;
        sign = u"\u00D7";
    } else if (icon == mb::IconQuestion) {
        sign = u"?";
    } else if (icon == mb::IconWarning) {
        fill = 0x0000C8F0;
        sign = u"!";
    }
    Brush* brush = NewSolidBrush(fill);
    Pen* pen = NewPen(kPenSolid, 1, icon == mb::IconWarning ? 0x00000000 : fill);
    Brush* oldBrush = Select(dc, brush);
    Pen* oldPen = Select(dc, pen);
    if (icon == mb::IconWarning) {
        const Point corners[3] = {{r.left + side / 2, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
        DrawPolygon(dc, corners, 3);
    } else {
        DrawEllipse(dc, r.left, r.top, r.right, r.bottom);
    }
    Select(dc, oldBrush);
    Select(dc, oldPen);
    DeleteBrush(brush);
    DeletePen(pen);
    LogFontW description{};
    description.height = -side * 2 / 3;
    description.weight = kWeightBold;
    FontHandle font = CreateFontIndirect(&description);
    FontHandle oldFont = Select(dc, font);
    SetBackMode(dc, kBackTransparent);
    SetTextColour(dc, icon == mb::IconWarning ? 0x00000000 : 0x00FFFFFF);
    Rect text = icon == mb::IconWarning ? Rect{r.left, r.top + side / 5, r.right, r.bottom} : r;
    DrawTextBox(dc, sign, &text, kTextCentre | kTextVCentre | kTextSingleLine | kTextNoPrefix);
    Select(dc, oldFont);
    DeleteFont(font);
    ReleaseWindowDC(box, handle);
}

// A text taller than the room the box has in the work area is cut between
// two of its lines, not through one: its label keeps the whole lines that
// fit, and the buttons and the box's foot come up under the last of them.
void CutTextToWholeLines(WindowHandle box) {
    WindowHandle label = GetDialogItem(box, kTextItem);
    Rect text;
    if (!label || !GetDialogItemRect(box, kTextItem, &text)) return;
    if (TextItemHeight(label) <= text.Height()) return;
    const int32_t lines = WholeLinesHeight(label, text.Height());
    Rect icon;
    const int32_t above = GetDialogItemRect(box, kIconItem, &icon) ? icon.bottom : 0;
    const int32_t rise = std::max(text.bottom, above) - std::max(text.top + lines, above);
    SetWindowPos(label, nullptr, 0, 0, text.Width(), lines, swp::NoMove | swp::NoZOrder | swp::NoActivate);
    if (rise <= 0) return;
    for (const Button& b : ButtonsOf(static_cast<uint32_t>(GetUserData(box)))) {
        Rect place;
        if (GetDialogItemRect(box, b.id, &place))
            SetWindowPos(GetDialogItem(box, b.id), nullptr, place.left, place.top - rise, 0, 0,
                         swp::NoSize | swp::NoZOrder | swp::NoActivate);
    }
    Rect outer;
    GetWindowRect(box, &outer);
    SetWindowPos(box, nullptr, 0, 0, outer.Width(), outer.Height() - rise, swp::NoMove | swp::NoZOrder | swp::NoActivate);
}

intptr_t MessageBoxProc(WindowHandle box, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const auto flags = static_cast<uint32_t>(GetUserData(box));
    switch (message) {
    case msg::InitDialog: {
        SetUserData(box, lParam);
        CutTextToWholeLines(box);
        // The default button has the focus, so that Enter presses it.
        const auto own = static_cast<uint32_t>(lParam);
        SetFocus(GetDialogItem(box, ButtonsOf(own)[DefaultIndex(own)].id));
        return 0;
    }
    case msg::Paint:
        if (flags & mb::IconMask) DrawMessageIcon(box, flags & mb::IconMask);
        return 0;
    case msg::Command: {
        const int id = static_cast<int>(wParam & 0xFFFF);
        for (const Button& b : ButtonsOf(flags))
            if (b.id == id) {
                EndDialog(box, id);
                return 1;
            }
        if (id == dialogid::Cancel) EndDialog(box, EscapeAnswer(flags));
        return 1;
    }
    default: return 0;
    }
}

int RunMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t flags) {
    // Dialog units of the box's font; the text's size measured in pixels.
    DialogTemplate layout{MessageBoxDialogId, u"MS Shell Dlg", 8, 0, 0, nullptr, 0};
    FontHandle font = CreateDialogFont(&layout);
    const DialogBaseUnits units = GetDialogBaseUnits(font);
    // The box stays within the work area of its owner's display: the client
    // area its frame leaves, in dialog units (a text taller than that is cut,
    // the buttons stay; at its start the box cuts it between two lines).
    const Rect area = detail::BoxArea(owner);
    const int32_t maxWidth = std::min(480, area.Width() * 2 / 3);
    Rect measured{0, 0, maxWidth, 0};
    if (DC* dc = NewMemoryDC(nullptr)) {
        FontHandle old = Select(dc, font);
        DrawTextBox(dc, text, &measured, kTextCalcRect | kTextWordBreak | kTextNoPrefix);
        Select(dc, old);
        DeleteDeviceContext(dc);
    }
    DeleteFont(font);
    auto across = [&](int64_t px) { return static_cast<int32_t>((px * 4 + units.x - 1) / units.x); };
    auto down = [&](int64_t px) { return static_cast<int32_t>((px * 8 + units.y - 1) / units.y); };

    constexpr int32_t kMargin = 7, kIconSide = 21, kButtonWidth = 50, kButtonHeight = 14, kButtonGap = 4;
    Rect frame{0, 0, 0, 0};
    AdjustWindowRect(&frame, style::Popup | style::Caption | style::SysMenu | style::DialogFrame, false,
                     exstyle::DialogModalFrame);
    const int32_t roomAcross = std::max<int32_t>(0, (area.Width() - frame.Width()) * 4 / units.x);
    const int32_t roomDown = std::max<int32_t>(0, (area.Height() - frame.Height()) * 8 / units.y);
    const bool icon = (flags & mb::IconMask) != 0;
    const std::vector<Button> buttons = ButtonsOf(flags);
    const int32_t textLeft = icon ? kMargin + kIconSide + kMargin : kMargin;
    const int32_t textWidth = std::clamp(across(measured.Width()) + 1, 1, std::max(1, roomAcross - textLeft - kMargin));
    const int32_t textHeight =
        std::clamp(down(measured.Height()), 8, std::max(8, roomDown - (2 * kMargin + 3 + kButtonHeight)));
    // A short text stands beside the middle of the icon.
    const int32_t textTop = icon && textHeight < kIconSide ? kMargin + (kIconSide - textHeight) / 2 : kMargin;
    const int32_t contentBottom = std::max(textTop + textHeight, icon ? kMargin + kIconSide : 0);
    const auto count = static_cast<int32_t>(buttons.size());
    const int32_t row = count * kButtonWidth + (count - 1) * kButtonGap;
    const int32_t width = std::max(textLeft + textWidth + kMargin, row + 2 * kMargin);
    const int32_t buttonsTop = contentBottom + kMargin + 3;
    auto unit = [](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, 0, 0x7FFF)); };

    std::vector<DialogItemTemplate> items;
    if (icon)
        items.push_back({kIconItem, DialogItemKind::Placeholder, nullptr, unit(kMargin), unit(kMargin), unit(kIconSide),
                         unit(kIconSide), true});
    items.push_back({kTextItem, DialogItemKind::Label, text.c_str(), unit(textLeft), unit(textTop), unit(textWidth),
                     unit(textHeight), true, itemstyle::StaticNoPrefix});
    int32_t x = (width - row) / 2;
    for (size_t i = 0; i < buttons.size(); ++i, x += kButtonWidth + kButtonGap)
        items.push_back({buttons[i].id, i == DefaultIndex(flags) ? DialogItemKind::DefaultButton : DialogItemKind::Button,
                         buttons[i].label, unit(x), unit(buttonsTop), unit(kButtonWidth), unit(kButtonHeight), true});
    const std::u16string title = caption.empty() ? u"Error" : caption;
    layout.width = unit(width);
    layout.height = unit(buttonsTop + kButtonHeight + kMargin);
    layout.items = items.data();
    layout.count = items.size();
    layout.title = title.c_str();
    const intptr_t result = DialogBoxIndirectParam(&layout, owner, MessageBoxProc, static_cast<intptr_t>(flags));
    for (const Button& b : buttons)
        if (b.id == result) return b.id;
    return EscapeAnswer(flags);
}

int DefaultAnswer(uint32_t flags) { return ButtonsOf(flags)[DefaultIndex(flags)].id; }

} // namespace

int ShowMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t flags) {
    MessageBoxRecord rec;
    rec.owner = owner;
    rec.text = text ? text : u"";
    rec.caption = caption ? caption : u"";
    rec.flags = flags;
    // Shown on the display's thread; elsewhere (and headless) only a script
    // can answer a box.
    if (detail::RealDisplay() || DialogScriptWaiting(MessageBoxDialogId)) {
        rec.answer = RunMessageBox(owner, rec.text, rec.caption, flags);
    } else {
        std::lock_guard<std::mutex> lock(boxMutex);
        rec.answer = boxAnswer ? boxAnswer : DefaultAnswer(flags);
    }
    std::lock_guard<std::mutex> lock(boxMutex);
    boxLog.push_back(rec);
    return rec.answer;
}

std::vector<MessageBoxRecord> MessageBoxLog() {
    std::lock_guard<std::mutex> lock(boxMutex);
    return boxLog;
}

void ClearMessageBoxLog() {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxLog.clear();
}

void SetMessageBoxAnswer(int value) {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxAnswer = value;
}

} // namespace plat

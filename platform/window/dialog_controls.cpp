// The controls of dialog boxes: push buttons, static texts and icons,
// single-line fields, radio buttons and check boxes, trackbars and up-down
// controls. One procedure serves them all; each control keeps its kind, font,
// icon, pressed and check state, its range and position, and a field's
// caret and selection (edit_field.h).
//
// Telling the box (a click, a scroll) may destroy the box and the control
// with it: the control's record outlives its window until the procedure
// calls that use it have returned, and each of them stops once it is gone.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/window/dialog_draw.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/edit_field.h"
#include "platform/window/window_input.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_queue.h"

namespace plat::detail {

namespace {

struct Control {
    DialogItemKind kind = DialogItemKind::Label;
    // Check boxes and radio buttons: whether a click changes the state itself
    // (else the owner sets it), and whether a check box has a third state.
    bool automatic = true;
    bool threeState = false;
    FontHandle font = nullptr;
    Icon* icon = nullptr;
    EditField field;
    bool pressed = false;
    uint32_t check = buttoncheck::Unchecked;
    // Trackbars and up-downs.
    int32_t low = 0, high = 100, position = 0;
    int32_t line = 1, page = 20;
    bool dragging = false;
    WindowHandle buddy = nullptr;
    // Calls under way that use the record, and whether its window went.
    int users = 0;
    bool gone = false;
};

using Hold = RecordHold<Control>;

// Half the width of a trackbar's thumb; the channel runs between the two
// thumb centres at its ends.
constexpr int32_t kThumbHalf = 5;

Control* Of(WindowHandle window) { return reinterpret_cast<Control*>(GetWindowExtra(window, 0)); }

bool IsButton(const Control& c) { return c.kind == DialogItemKind::Button || c.kind == DialogItemKind::DefaultButton; }

void Click(WindowHandle window) {
    SendMessage(GetParent(window), msg::Command,
                static_cast<uint32_t>(GetWindowId(window) & 0xFFFF) | notify::ButtonClicked << 16,
                reinterpret_cast<intptr_t>(window));
}

bool IsCheckable(const Control& c) { return c.kind == DialogItemKind::RadioButton || c.kind == DialogItemKind::CheckBox; }

void Changed(WindowHandle window) { InvalidateRect(window, nullptr, false); }

Point PointOf(intptr_t lParam) {
    return {static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

// The children of a window in the order they were made (a box makes its
// controls in its template's order).
std::vector<WindowHandle> ChildrenInOrderMade(WindowHandle parent) {
    std::vector<WindowHandle> order;
    {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        order = r.creationOrder;
    }
    const std::vector<WindowHandle> children = GetChildWindows(parent, false);
    std::erase_if(order, [&](WindowHandle h) { return std::find(children.begin(), children.end(), h) == children.end(); });
    return order;
}

// The radio buttons of the window's group, in the order the siblings were
// made: the group starts at the control with style::Group at or before it (or
// the first) and ends before the next one.
std::vector<WindowHandle> RadioGroup(WindowHandle window) {
    std::vector<WindowHandle> siblings = ChildrenInOrderMade(GetParent(window));
    auto at = std::find(siblings.begin(), siblings.end(), window);
    if (at == siblings.end()) return {window};
    auto first = at;
    while (first != siblings.begin() && !(GetWindowStyle(*first) & style::Group)) --first;
    auto last = at + 1;
    while (last != siblings.end() && !(GetWindowStyle(*last) & style::Group)) ++last;
    std::vector<WindowHandle> group;
    for (auto i = first; i != last; ++i)
        if (ControlKind(*i) == DialogItemKind::RadioButton) group.push_back(*i);
    return group;
}

void SetCheck(WindowHandle window, Control& c, uint32_t check) {
    if (c.check == check) return;
    c.check = check;
    Changed(window);
}

// A click on an automatic radio button checks it and clears the others of its
// group; an automatic check box toggles (a three-state one goes on to its
// third state, then back to unchecked). A manual one leaves its state to the
// owner. Either tells the box.
void Activate(WindowHandle window, Control& c) {
    if (!c.automatic) {
        // The owner sets the state in answer.
    } else if (c.kind == DialogItemKind::CheckBox) {
        const uint32_t next = c.check == buttoncheck::Unchecked                 ? buttoncheck::Checked
                              : c.check == buttoncheck::Checked && c.threeState ? buttoncheck::Indeterminate
                                                                                : buttoncheck::Unchecked;
        SetCheck(window, c, next);
    } else {
        for (WindowHandle other : RadioGroup(window))
            if (other != window) SendMessage(other, msg::ButtonSetCheck, buttoncheck::Unchecked, 0);
        SetCheck(window, c, buttoncheck::Checked);
    }
    Click(window);
}

// The arrow keys move the focus and the check within a radio group.
void MoveInGroup(WindowHandle window, bool back) {
    std::vector<WindowHandle> group = RadioGroup(window);
    auto at = std::find(group.begin(), group.end(), window);
    if (group.size() < 2 || at == group.end()) return;
    const size_t i = static_cast<size_t>(at - group.begin());
    WindowHandle next = group[back ? (i + group.size() - 1) % group.size() : (i + 1) % group.size()];
    SetFocus(next);
    SendMessage(next, msg::ButtonClick, 0, 0);
}

// The value kept within the range (an up-down's may run downwards).
int32_t Clamp(const Control& c, int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::min(c.low, c.high), std::max(c.low, c.high)));
}

// The trackbar's thumb centre for its position.
int32_t ThumbCentre(WindowHandle window, const Control& c) {
    Rect r;
    GetClientRect(window, &r);
    const int64_t length = std::max(0, r.Width() - 2 * kThumbHalf), span = int64_t{c.high} - c.low;
    if (span <= 0) return kThumbHalf;
    return kThumbHalf + static_cast<int32_t>((int64_t{c.position} - c.low) * length / span);
}

int32_t PositionAt(WindowHandle window, const Control& c, int32_t x) {
    Rect r;
    GetClientRect(window, &r);
    const int64_t length = std::max(1, r.Width() - 2 * kThumbHalf), span = int64_t{c.high} - c.low;
    return Clamp(c, c.low + ((int64_t{x} - kThumbHalf) * span + length / 2) / length);
}

void TellScroll(WindowHandle window, uint32_t message, uint32_t code, int32_t position) {
    SendMessage(GetParent(window), message, code | static_cast<uint32_t>(position & 0xFFFF) << 16,
                reinterpret_cast<intptr_t>(window));
}

// Moves a trackbar and tells the box: the step's code, the position in its
// high word for the thumb's codes.
void Track(WindowHandle window, Control& c, int64_t position, uint32_t code) {
    const int32_t moved = Clamp(c, position);
    if (moved != c.position) {
        c.position = moved;
        Changed(window);
    }
    const bool thumb = code == scrollcode::ThumbPosition || code == scrollcode::ThumbTrack;
    TellScroll(window, msg::HScroll, code, thumb ? c.position : 0);
}

// The number of an up-down's buddy, when its text is one.
bool BuddyNumber(const Control& c, int32_t* out) {
    if (!c.buddy || !IsWindow(c.buddy)) return false;
    bool ok = false;
    const int32_t value = ParseDialogInt(GetWindowText(c.buddy), true, &ok);
    if (ok) *out = value;
    return ok;
}

void ShowInBuddy(const Control& c) {
    if (!c.buddy || !IsWindow(c.buddy)) return;
    const std::string number = std::to_string(c.position);
    const std::u16string text(number.begin(), number.end());
    SetWindowText(c.buddy, text.c_str());
}

// An arrow of an up-down: steps from the buddy's number (when it is one)
// within the range, shows the number in the buddy and tells the box.
void Spin(WindowHandle window, Control& c, int32_t delta) {
    int32_t current = c.position;
    if (BuddyNumber(c, &current)) c.position = Clamp(c, current);
    c.position = Clamp(c, int64_t{c.position} + delta);
    ShowInBuddy(c);
    Changed(window);
    TellScroll(window, msg::VScroll, scrollcode::ThumbPosition, c.position);
    if (!c.gone) TellScroll(window, msg::VScroll, scrollcode::EndScroll, 0);
}

uint32_t LabelFormat(uint32_t style) {
    // '&' underlines the next letter (the mnemonic) unless the style says not.
    uint32_t format = (style & itemstyle::StaticNoPrefix) ? static_cast<uint32_t>(kTextNoPrefix) : 0u;
    if ((style & itemstyle::StaticNoWrap) == itemstyle::StaticNoWrap) {
        format |= kTextSingleLine;
    } else {
        format |= kTextWordBreak;
        if (style & itemstyle::StaticCentre) format |= kTextCentre;
        else if (style & itemstyle::StaticRight) format |= kTextRight;
    }
    return format;
}

void Paint(WindowHandle window, Control& c) {
    uintptr_t handle = AcquireWindowDC(window, false);
    if (!handle) return;
    DC* dc = reinterpret_cast<DC*>(handle);
    Rect r;
    GetClientRect(window, &r);
    FontHandle old = Select(dc, c.font);
    SetBackMode(dc, kBackTransparent);
    const std::u16string text = GetWindowText(window);
    const bool focused = GetFocus() == window;
    switch (c.kind) {
    case DialogItemKind::Button:
    case DialogItemKind::DefaultButton:
        DrawPushButton(dc, r, text, c.pressed, c.kind == DialogItemKind::DefaultButton, focused,
                       IsWindowEnabled(window));
        break;
    case DialogItemKind::Edit: PaintEditField(dc, window, c.field, c.font); break;
    case DialogItemKind::Icon:
        FillArea(dc, r, SystemColour(kSysButtonFace));
        if (c.icon) DrawIconImage(dc, c.icon, 0, 0);
        break;
    case DialogItemKind::RadioButton:
    case DialogItemKind::CheckBox: {
        FillArea(dc, r, SystemColour(kSysButtonFace));
        const int32_t side = std::min<int32_t>(13, r.Height());
        const Rect mark{r.left, r.top + (r.Height() - side) / 2, r.left + side, r.top + (r.Height() + side) / 2};
        DrawField(dc, mark, u"");
        if (c.check != buttoncheck::Unchecked)
            FillArea(dc, {mark.left + 3, mark.top + 3, mark.right - 3, mark.bottom - 3},
                     SystemColour(c.check == buttoncheck::Checked ? kSysWindowText : kSysButtonShadow));
        SetTextColour(dc, SystemColour(IsWindowEnabled(window) ? kSysButtonText : kSysGreyText));
        Rect box{mark.right + 3, r.top, r.right, r.bottom};
        DrawTextBox(dc, text, &box, kTextSingleLine | kTextVCentre);
        if (focused) DrawEdgeLines(dc, box, SystemColour(kSysWindowText), SystemColour(kSysWindowText));
        break;
    }
    case DialogItemKind::Trackbar: {
        FillArea(dc, r, SystemColour(kSysButtonFace));
        const int32_t middle = r.top + r.Height() / 2;
        DrawEdgeLines(dc, {r.left + kThumbHalf, middle - 2, r.right - kThumbHalf, middle + 2},
                      SystemColour(kSysButtonShadow), SystemColour(kSysButtonHighlight));
        const int32_t x = r.left + ThumbCentre(window, c);
        DrawPushButton(dc, {x - kThumbHalf, r.top + 2, x + kThumbHalf, r.bottom - 2}, u"", c.dragging);
        break;
    }
    case DialogItemKind::UpDown: {
        const int32_t middle = r.top + r.Height() / 2;
        DrawPushButton(dc, {r.left, r.top, r.right, middle}, u"+");
        DrawPushButton(dc, {r.left, middle, r.right, r.bottom}, u"-");
        break;
    }
    case DialogItemKind::GroupBox: {
        FillArea(dc, r, SystemColour(kSysButtonFace));
        Rect line{0, 0, 0, 0};
        DrawTextBox(dc, u"X", &line, kTextCalcRect | kTextSingleLine);
        DrawGroupFrame(dc, r, text, line.Height());
        break;
    }
    default: {
        FillArea(dc, r, SystemColour(kSysButtonFace));
        SetTextColour(dc, SystemColour(IsWindowEnabled(window) ? kSysButtonText : kSysGreyText));
        Rect box = r;
        DrawTextBox(dc, text, &box, LabelFormat(GetWindowStyle(window)));
        break;
    }
    }
    Select(dc, old);
    ReleaseWindowDC(window, handle);
}

intptr_t TrackbarMessage(WindowHandle window, Control& c, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const int32_t value = static_cast<int32_t>(lParam);
    auto setRange = [&](int32_t low, int32_t high) {
        c.low = low;
        c.high = std::max(low, high);
        c.position = Clamp(c, c.position);
        if (wParam) Changed(window);
    };
    switch (message) {
    case msg::TrackbarGetPos: return c.position;
    case msg::TrackbarGetRangeMin: return c.low;
    case msg::TrackbarGetRangeMax: return c.high;
    case msg::TrackbarSetPos:
        c.position = Clamp(c, value);
        if (wParam) Changed(window);
        return 0;
    case msg::TrackbarSetRange:
        setRange(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
        return 0;
    case msg::TrackbarSetRangeMin: setRange(value, c.high); return 0;
    case msg::TrackbarSetRangeMax: setRange(c.low, value); return 0;
    case msg::TrackbarSetPageSize: return std::exchange(c.page, value);
    case msg::TrackbarGetPageSize: return c.page;
    case msg::TrackbarSetLineSize: return std::exchange(c.line, value);
    case msg::TrackbarGetLineSize: return c.line;
    default: return 0;
    }
}

intptr_t UpDownMessage(Control& c, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case msg::UpDownSetRange:
        c.high = static_cast<int16_t>(lParam & 0xFFFF);
        c.low = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        c.position = Clamp(c, c.position);
        return 0;
    case msg::UpDownGetRange:
        return static_cast<intptr_t>(static_cast<uint32_t>(c.high & 0xFFFF) | static_cast<uint32_t>(c.low & 0xFFFF) << 16);
    case msg::UpDownSetPos: {
        const int32_t old = c.position;
        c.position = Clamp(c, static_cast<int16_t>(lParam & 0xFFFF));
        ShowInBuddy(c);
        return old;
    }
    case msg::UpDownGetPos: {
        // Typing in the buddy moves the control: its number, kept in the range.
        int32_t number = 0;
        if (c.buddy && !BuddyNumber(c, &number)) return static_cast<intptr_t>(c.position & 0xFFFF) | 0x10000;
        if (c.buddy) c.position = Clamp(c, number);
        return c.position & 0xFFFF;
    }
    case msg::UpDownSetBuddy: {
        WindowHandle old = c.buddy;
        c.buddy = reinterpret_cast<WindowHandle>(wParam);
        return reinterpret_cast<intptr_t>(old);
    }
    case msg::UpDownGetBuddy: return reinterpret_cast<intptr_t>(c.buddy);
    default: return 0;
    }
}

// The keys of a control other than a field. Telling the box may destroy it:
// nothing is read after that.
void ControlKey(WindowHandle window, Control& c, uintptr_t key) {
    switch (c.kind) {
    case DialogItemKind::Button:
    case DialogItemKind::DefaultButton:
        if (key == vk::Space) Click(window);
        return;
    case DialogItemKind::CheckBox:
        if (key == vk::Space) Activate(window, c);
        return;
    case DialogItemKind::RadioButton:
        if (key == vk::Space) Activate(window, c);
        else if (key == vk::Up || key == vk::Left) MoveInGroup(window, true);
        else if (key == vk::Down || key == vk::Right) MoveInGroup(window, false);
        return;
    case DialogItemKind::Trackbar: {
        const int64_t at = c.position;
        switch (key) {
        case vk::Left:
        case vk::Up: Track(window, c, at - c.line, scrollcode::LineUp); break;
        case vk::Right:
        case vk::Down: Track(window, c, at + c.line, scrollcode::LineDown); break;
        case vk::Prior: Track(window, c, at - c.page, scrollcode::PageUp); break;
        case vk::Next: Track(window, c, at + c.page, scrollcode::PageDown); break;
        case vk::Home: Track(window, c, c.low, scrollcode::Top); break;
        case vk::End: Track(window, c, c.high, scrollcode::Bottom); break;
        default: break;
        }
        return;
    }
    case DialogItemKind::UpDown:
        if (key == vk::Up || key == vk::Down) Spin(window, c, key == vk::Up ? 1 : -1);
        return;
    default: return;
    }
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
               return upper(x) == upper(y);
           });
}

// The kind of a control: a dialog box names it in the creation parameter (its
// check boxes and radio buttons check themselves); a control a module makes
// takes it from its class and, for buttons and statics, its style (the low
// bits: 1 default button; 2 check box, 3 automatic, 5 three-state, 6
// automatic three-state; 4 radio button, 9 automatic; 7 group box; a static
// 3 an icon).
void TakeKind(Control& c, WindowHandle window, const CreateInfo* info) {
    using K = DialogItemKind;
    const std::u16string name = GetWindowClassName(window);
    const intptr_t given = info ? info->param : -1;
    const uint32_t style = info ? info->style : 0;
    auto givenIs = [&](std::initializer_list<K> kinds) {
        for (K k : kinds)
            if (given == static_cast<intptr_t>(k)) return true;
        return false;
    };
    if (SameName(name, kEditClass)) {
        c.kind = K::Edit;
    } else if (SameName(name, kTrackbarClass)) {
        c.kind = K::Trackbar;
    } else if (SameName(name, kUpDownClass)) {
        c.kind = K::UpDown;
    } else if (SameName(name, kButtonClass)) {
        if (givenIs({K::Button, K::DefaultButton, K::RadioButton, K::CheckBox, K::GroupBox})) {
            c.kind = static_cast<K>(given);
            return;
        }
        const uint32_t type = style & 0xF;
        c.automatic = type == 3 || type == 6 || type == 9;
        c.threeState = type == 5 || type == 6;
        switch (type) {
        case 1: c.kind = K::DefaultButton; break;
        case 2:
        case 3:
        case 5:
        case 6: c.kind = K::CheckBox; break;
        case 4:
        case 9: c.kind = K::RadioButton; break;
        case 7: c.kind = K::GroupBox; break;
        default: c.kind = K::Button; break;
        }
    } else if (givenIs({K::Label, K::Icon})) {
        c.kind = static_cast<K>(given);
    } else {
        c.kind = (style & 0x1F) == 3 ? K::Icon : K::Label;
    }
}

intptr_t ControlProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Control* c = Of(window);
    if (message == msg::NcCreate) {
        c = new Control;
        TakeKind(*c, window, reinterpret_cast<const CreateInfo*>(lParam));
        SetWindowExtra(window, 0, reinterpret_cast<intptr_t>(c));
        // A group box is a frame: the mouse passes through it to the
        // controls within and the window beneath.
        if (c->kind == DialogItemKind::GroupBox)
            SetWindowExStyle(window, GetWindowExStyle(window) | exstyle::Transparent);
        return DefWindowProc(window, message, wParam, lParam);
    }
    if (!c) return DefWindowProc(window, message, wParam, lParam);
    Hold hold(c);
    if (c->kind == DialogItemKind::Edit && message != msg::NcDestroy && message != msg::Paint) {
        intptr_t result = 0;
        if (EditFieldMessage(window, c->field, c->font, message, wParam, lParam, &result)) return result;
    }
    switch (message) {
    case msg::NcDestroy:
        SetWindowExtra(window, 0, 0);
        c->gone = true; // freed as the last call using it returns
        return DefWindowProc(window, message, wParam, lParam);
    case msg::Paint: {
        Paint(window, *c);
        PaintInfo info;
        BeginPaint(window, &info);
        EndPaint(window, &info);
        return 0;
    }
    case msg::EraseBackground: return 1;
    case msg::SetFont:
        c->font = reinterpret_cast<FontHandle>(wParam);
        if (lParam) Changed(window);
        return 0;
    case msg::GetFont: return reinterpret_cast<intptr_t>(c->font);
    case msg::SetText: {
        intptr_t result = DefWindowProc(window, message, wParam, lParam);
        Changed(window);
        return result;
    }
    case msg::SetFocus:
    case msg::KillFocus:
    case msg::Enable: Changed(window); return 0;
    case msg::StaticSetIcon: {
        Icon* old = c->icon;
        c->icon = reinterpret_cast<Icon*>(wParam);
        Changed(window);
        return reinterpret_cast<intptr_t>(old);
    }
    case msg::ButtonClick:
        if (IsButton(*c)) Click(window);
        else if (IsCheckable(*c)) Activate(window, *c);
        return 0;
    case msg::ButtonGetCheck: return IsCheckable(*c) ? c->check : 0;
    case msg::ButtonSetCheck:
        if (IsCheckable(*c))
            SetCheck(window, *c,
                     wParam == buttoncheck::Checked                         ? buttoncheck::Checked
                     : wParam == buttoncheck::Indeterminate && c->threeState ? buttoncheck::Indeterminate
                                                                             : buttoncheck::Unchecked);
        return 0;
    case msg::TrackbarGetPos:
    case msg::TrackbarGetRangeMin:
    case msg::TrackbarGetRangeMax:
    case msg::TrackbarSetPos:
    case msg::TrackbarSetRange:
    case msg::TrackbarSetRangeMin:
    case msg::TrackbarSetRangeMax:
    case msg::TrackbarSetPageSize:
    case msg::TrackbarGetPageSize:
    case msg::TrackbarSetLineSize:
    case msg::TrackbarGetLineSize:
        if (c->kind != DialogItemKind::Trackbar) return DefWindowProc(window, message, wParam, lParam);
        return TrackbarMessage(window, *c, message, wParam, lParam);
    case msg::UpDownSetRange:
    case msg::UpDownGetRange:
    case msg::UpDownSetPos:
    case msg::UpDownGetPos:
    case msg::UpDownSetBuddy:
    case msg::UpDownGetBuddy:
        if (c->kind != DialogItemKind::UpDown) return DefWindowProc(window, message, wParam, lParam);
        return UpDownMessage(*c, message, wParam, lParam);
    case msg::MouseMove:
        if (c->kind == DialogItemKind::Trackbar && c->dragging)
            Track(window, *c, PositionAt(window, *c, PointOf(lParam).x), scrollcode::ThumbTrack);
        return 0;
    case msg::LButtonDown:
    case msg::LButtonDoubleClick:
        if (IsButton(*c) || IsCheckable(*c) || c->kind == DialogItemKind::Trackbar) {
            SetFocus(window);
            if (c->gone) return 0;
        }
        if (c->kind == DialogItemKind::Trackbar) {
            // Beside the thumb: a page towards the point; on it: a drag.
            const int32_t x = PointOf(lParam).x, centre = ThumbCentre(window, *c);
            SetCapture(window);
            if (x < centre - kThumbHalf) Track(window, *c, int64_t{c->position} - c->page, scrollcode::PageUp);
            else if (x > centre + kThumbHalf) Track(window, *c, int64_t{c->position} + c->page, scrollcode::PageDown);
            else c->dragging = true;
            if (!c->gone) Changed(window);
            return 0;
        }
        if (c->kind == DialogItemKind::UpDown) {
            Rect r;
            GetClientRect(window, &r);
            Spin(window, *c, PointOf(lParam).y < r.Height() / 2 ? 1 : -1);
            return 0;
        }
        if (IsButton(*c) || IsCheckable(*c)) {
            SetCapture(window);
            c->pressed = true;
            Changed(window);
        }
        return 0;
    case msg::LButtonUp:
        if (c->kind == DialogItemKind::Trackbar) {
            if (GetCapture() == window) ReleaseCapture();
            if (c->dragging) {
                c->dragging = false;
                Track(window, *c, c->position, scrollcode::ThumbPosition);
                if (c->gone) return 0;
            }
            TellScroll(window, msg::HScroll, scrollcode::EndScroll, 0);
            if (!c->gone) Changed(window);
            return 0;
        }
        if ((IsButton(*c) || IsCheckable(*c)) && c->pressed) {
            c->pressed = false;
            if (GetCapture() == window) ReleaseCapture();
            Changed(window);
            Rect r;
            GetClientRect(window, &r);
            if (r.Contains(PointOf(lParam))) {
                if (IsCheckable(*c)) Activate(window, *c);
                else Click(window);
            }
        }
        return 0;
    case msg::KeyDown: ControlKey(window, *c, wParam); return 0;
    case msg::KeyUp:
        if (c->kind == DialogItemKind::Trackbar &&
            (wParam == vk::Left || wParam == vk::Up || wParam == vk::Right || wParam == vk::Down ||
             wParam == vk::Prior || wParam == vk::Next || wParam == vk::Home || wParam == vk::End))
            TellScroll(window, msg::HScroll, scrollcode::EndScroll, 0);
        return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

void RegisterDialogClass(const char16_t* name, WindowProc procedure, uint32_t background, uint32_t cursorId,
                         uint32_t classStyle) {
    WindowClass cls;
    if (GetWindowClassInfo(name, &cls)) return;
    cls.name = name;
    cls.style = classStyle;
    cls.procedure = procedure;
    cls.extraWords = 2; // the record, and for controls their place in the box's order
    cls.background = background;
    cls.cursor = LoadSystemCursor(cursorId);
    RegisterWindowClass(cls);
}

int32_t ParseDialogInt(const std::u16string& text, bool allowSigned, bool* ok) {
    *ok = false;
    size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (allowSigned && i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    const size_t digits = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > (negative ? int64_t{0x80000000} : (allowSigned ? int64_t{0x7FFFFFFF} : int64_t{0xFFFFFFFF})))
            return 0;
    }
    if (i == digits) return 0;
    while (i < text.size() && text[i] == u' ') ++i;
    if (i != text.size()) return 0;
    *ok = true;
    return static_cast<int32_t>(static_cast<uint32_t>(negative ? -value : value));
}

void SlideTrackbar(WindowHandle trackbar, int32_t position) {
    Control* c = ControlKind(trackbar) == DialogItemKind::Trackbar ? Of(trackbar) : nullptr;
    if (!c) return;
    Hold hold(c);
    Track(trackbar, *c, position, scrollcode::ThumbTrack);
    if (!c->gone) Track(trackbar, *c, c->position, scrollcode::ThumbPosition);
    if (!c->gone) TellScroll(trackbar, msg::HScroll, scrollcode::EndScroll, 0);
}

void RegisterControlClasses() {
    for (const char16_t* name : {kButtonClass, kStaticClass, kEditClass, kTrackbarClass, kUpDownClass})
        // A field takes double clicks (a word); the others take them as two clicks.
        RegisterDialogClass(name, ControlProcedure, NoBackground, name == kEditClass ? cursorid::IBeam : cursorid::Arrow,
                            name == kEditClass ? classstyle::DoubleClicks : 0);
}

DialogItemKind ControlKind(WindowHandle control) {
    // By the window's class: a module or the player may have replaced the
    // control's procedure with one that hands its messages on.
    WindowPtr w = Find(control);
    if (!w || !w->cls || w->cls->cls.procedure != ControlProcedure) return DialogItemKind::Label;
    Control* c = Of(control);
    return c ? c->kind : DialogItemKind::Label;
}

} // namespace plat::detail

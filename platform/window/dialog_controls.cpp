// The controls of dialog boxes: push buttons, static texts and icons, and
// single-line fields. One procedure serves them all; each control keeps its
// kind, font, icon, character limit and pressed state.
#include <algorithm>
#include <string>

#include "platform/draw/draw.h"
#include "platform/window/dialog_draw.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"

namespace plat::detail {

namespace {

constexpr uint32_t kLargestLimit = 0x7FFFFFFE;

struct Control {
    DialogItemKind kind = DialogItemKind::Label;
    FontHandle font = nullptr;
    Icon* icon = nullptr;
    uint32_t limit = kLargestLimit;
    bool pressed = false;
};

Control* Of(WindowHandle window) { return reinterpret_cast<Control*>(GetWindowExtra(window, 0)); }

bool IsButton(const Control& c) { return c.kind == DialogItemKind::Button || c.kind == DialogItemKind::DefaultButton; }

void Click(WindowHandle window) {
    SendMessage(GetParent(window), msg::Command,
                static_cast<uint32_t>(GetWindowId(window) & 0xFFFF) | notify::ButtonClicked << 16,
                reinterpret_cast<intptr_t>(window));
}

uint32_t LabelFormat(uint32_t style) {
    uint32_t format = kTextNoPrefix;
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
    case DialogItemKind::Edit: {
        const bool hidden = GetWindowStyle(window) & itemstyle::EditPassword;
        const std::u16string shown = hidden ? std::u16string(text.size(), u'*') : text;
        DrawField(dc, r, shown);
        if (focused) {
            Size extent{};
            MeasureText(dc, shown, &extent);
            const int32_t x = std::min(r.right - 3, r.left + 2 + extent.cx);
            FillArea(dc, {x, r.top + 3, x + 1, r.bottom - 3}, SystemColour(kSysWindowText));
        }
        break;
    }
    case DialogItemKind::Icon:
        FillArea(dc, r, SystemColour(kSysButtonFace));
        if (c.icon) DrawIconImage(dc, c.icon, 0, 0);
        break;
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

void Changed(WindowHandle window) { InvalidateRect(window, nullptr, false); }

intptr_t ControlProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Control* c = Of(window);
    if (message == msg::NcCreate) {
        auto* info = reinterpret_cast<const CreateInfo*>(lParam);
        c = new Control;
        if (info) c->kind = static_cast<DialogItemKind>(info->param);
        SetWindowExtra(window, 0, reinterpret_cast<intptr_t>(c));
        return DefWindowProc(window, message, wParam, lParam);
    }
    if (!c) return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case msg::NcDestroy:
        SetWindowExtra(window, 0, 0);
        delete c;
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
    case msg::EditLimitText: c->limit = wParam ? static_cast<uint32_t>(std::min<uintptr_t>(wParam, kLargestLimit)) : kLargestLimit; return 0;
    case msg::ButtonClick:
        if (IsButton(*c)) Click(window);
        return 0;
    case msg::LButtonDown:
    case msg::LButtonDoubleClick:
        if (IsButton(*c) || c->kind == DialogItemKind::Edit) SetFocus(window);
        if (IsButton(*c)) {
            SetCapture(window);
            c->pressed = true;
            Changed(window);
        }
        return 0;
    case msg::LButtonUp:
        if (IsButton(*c) && c->pressed) {
            c->pressed = false;
            if (GetCapture() == window) ReleaseCapture();
            Changed(window);
            Rect r;
            GetClientRect(window, &r);
            const Point at{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
            if (r.Contains(at)) Click(window);
        }
        return 0;
    case msg::KeyDown:
        if (IsButton(*c) && wParam == vk::Space) Click(window);
        if (c->kind == DialogItemKind::Edit && wParam == vk::Back) {
            std::u16string text = GetWindowText(window);
            if (!text.empty()) {
                text.pop_back();
                SetWindowText(window, text.c_str());
            }
        }
        return 0;
    case msg::Char:
        if (c->kind == DialogItemKind::Edit && wParam >= 0x20 && wParam != 0x7F) {
            std::u16string text = GetWindowText(window);
            if (text.size() < c->limit) {
                text += static_cast<char16_t>(wParam);
                SetWindowText(window, text.c_str());
            }
        }
        return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

void RegisterDialogClass(const char16_t* name, WindowProc procedure, uint32_t background, uint32_t cursorId) {
    WindowClass cls;
    if (GetWindowClassInfo(name, &cls)) return;
    cls.name = name;
    cls.procedure = procedure;
    cls.extraWords = 1;
    cls.background = background;
    cls.cursor = LoadSystemCursor(cursorId);
    RegisterWindowClass(cls);
}

void RegisterControlClasses() {
    for (const char16_t* name : {kButtonClass, kStaticClass, kEditClass})
        RegisterDialogClass(name, ControlProcedure, NoBackground, name == kEditClass ? cursorid::IBeam : cursorid::Arrow);
}

DialogItemKind ControlKind(WindowHandle control) {
    if (GetWindowProc(control) != ControlProcedure) return DialogItemKind::Label;
    Control* c = Of(control);
    return c ? c->kind : DialogItemKind::Label;
}

} // namespace plat::detail

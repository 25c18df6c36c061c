// Dialog boxes: the box window, its layout from the template, the modal
// loop, the keyboard of IsDialogMessage, the headless scripts and the record.
// The controls' own procedure is in dialog_controls.cpp.
#include "platform/window/dialog_box.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/base/dialog_template.h"
#include "platform/base/exports.h"
#include "platform/base/case_fold.h"
#include "platform/base/import_table.h"
#include "platform/base/resources.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "platform/draw/draw.h"
#include "platform/window/dialog_draw.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/dialogs.h"
#include "platform/window/display.h"
#include "platform/window/quit_requests.h"
#include "platform/window/resource_imports.h"
#include "platform/window/window_display.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_msgbox.h"

namespace plat {

namespace {

constexpr char16_t kBoxClass[] = u"QuillDialogBox";
constexpr int32_t kPointsPerInch = 72, kDotsPerInch = 96;

// One box, from its making to its end.
struct Box {
    const DialogTemplate* layout = nullptr;
    WindowHandle window = nullptr;
    WindowHandle owner = nullptr;
    DialogProc proc = nullptr;
    FontHandle ownFont = nullptr; // the template's font, deleted with the box
    FontHandle font = nullptr;    // what msg::GetFont answers
    DialogBaseUnits units;
    bool modal = true;
    bool ended = false;
    intptr_t result = 0;
    WindowHandle lastFocus = nullptr;
    std::vector<WindowHandle> controls; // in the template's order
    // Items drawn by the box itself (group boxes, frames) and the areas of
    // placeholders, with their places.
    std::vector<std::pair<const DialogItemTemplate*, Rect>> decorations;
    size_t record = 0;
    bool scripted = false;
    std::deque<DialogAction> script;
    std::unique_ptr<OwnedDialogTemplate> owned; // the layout, when read from bytes for a modeless box
    detail::TypedCharacter typed; // the characters its mnemonics are matched against
};

struct Scripts {
    std::mutex lock;
    std::deque<std::pair<uint32_t, std::vector<DialogAction>>> waiting;
    std::vector<DialogRecord> records;
};

Scripts& State() {
    static Scripts state;
    return state;
}

Box* BoxOf(WindowHandle window) {
    if (GetWindowClassName(window) != kBoxClass) return nullptr;
    return reinterpret_cast<Box*>(GetWindowExtra(window, 0));
}

bool TakeScript(uint32_t id, std::deque<DialogAction>* out) {
    Scripts& state = State();
    std::lock_guard guard(state.lock);
    auto found = std::find_if(state.waiting.begin(), state.waiting.end(), [id](const auto& s) { return s.first == id; });
    if (found == state.waiting.end()) return false;
    out->assign(found->second.begin(), found->second.end());
    state.waiting.erase(found);
    return true;
}

// Changes the box's record entry (gone when the record was reset meanwhile).
template <class Change>
void UpdateRecord(const Box& box, Change change) {
    Scripts& state = State();
    std::lock_guard guard(state.lock);
    if (box.record < state.records.size() && state.records[box.record].templateId == box.layout->id)
        change(state.records[box.record]);
}

void NoteEnd(Box& box) {
    std::vector<DialogItemRecord> items;
    for (const auto& [item, place] : box.decorations) {
        if (item->id < 0) continue;
        DialogItemRecord r;
        r.id = item->id;
        r.kind = item->kind;
        r.text = GetDialogItemText(box.window, item->id);
        r.visible = IsDialogItemVisible(box.window, item->id);
        r.enabled = true;
        r.style = item->style | (r.visible ? style::Visible : 0);
        items.push_back(r);
    }
    for (WindowHandle c : GetChildWindows(box.window, false)) {
        DialogItemRecord r;
        r.id = static_cast<int>(GetWindowId(c));
        r.kind = detail::ControlKind(c);
        r.text = GetWindowText(c);
        r.style = GetWindowStyle(c);
        r.visible = (r.style & style::Visible) != 0;
        r.enabled = IsWindowEnabled(c);
        if (r.kind == DialogItemKind::RadioButton || r.kind == DialogItemKind::CheckBox)
            r.check = static_cast<uint32_t>(SendMessage(c, msg::ButtonGetCheck, 0, 0));
        if (r.kind == DialogItemKind::Trackbar) r.position = static_cast<int32_t>(SendMessage(c, msg::TrackbarGetPos, 0, 0));
        if (r.kind == DialogItemKind::UpDown)
            r.position = static_cast<int16_t>(SendMessage(c, msg::UpDownGetPos, 0, 0) & 0xFFFF);
        items.push_back(r);
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    Rect place;
    GetWindowRect(box.window, &place);
    const uint32_t windowStyle = GetWindowStyle(box.window), exStyle = GetWindowExStyle(box.window);
    UpdateRecord(box, [&](DialogRecord& r) {
        r.items = std::move(items);
        r.style = windowStyle;
        r.exStyle = exStyle;
        r.place = place;
        r.result = box.result;
        r.ended = true;
    });
}

// ---- the box's own drawing: background, group boxes and frames ----

void PaintBox(Box& box) {
    uintptr_t handle = AcquireWindowDC(box.window, false);
    if (!handle) return;
    DC* dc = reinterpret_cast<DC*>(handle);
    Rect client;
    GetClientRect(box.window, &client);
    detail::FillArea(dc, client, SystemColour(kSysButtonFace));
    FontHandle old = Select(dc, box.font);
    SetBackMode(dc, kBackTransparent);
    for (const auto& [item, place] : box.decorations) {
        if (item->id >= 0 && !IsDialogItemVisible(box.window, item->id)) continue;
        std::u16string text = item->id >= 0 ? GetDialogItemText(box.window, item->id)
                                            : std::u16string(item->text ? item->text : u"");
        if (item->kind == DialogItemKind::GroupBox) {
            detail::DrawGroupFrame(dc, place, text, box.units.y);
        } else if (item->kind == DialogItemKind::EtchedFrame) {
            detail::DrawEdgeLines(dc, place, SystemColour(kSysButtonShadow), SystemColour(kSysButtonHighlight));
        }
    }
    Select(dc, old);
    ReleaseWindowDC(box.window, handle);
}

void Command(WindowHandle box, int id) {
    WindowHandle control = GetDialogItem(box, id);
    if (control && (!IsWindowEnabled(control) || !(GetWindowStyle(control) & style::Visible))) return;
    SendMessage(box, msg::Command, static_cast<uint32_t>(id) | notify::ButtonClicked << 16,
                reinterpret_cast<intptr_t>(control));
}

bool IsPushButton(WindowHandle control) {
    DialogItemKind kind = detail::ControlKind(control);
    return kind == DialogItemKind::Button || kind == DialogItemKind::DefaultButton;
}

intptr_t BoxProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Box* box = BoxOf(window);
    if (!box) return DefWindowProc(window, message, wParam, lParam);
    if (message == msg::Paint) PaintBox(*box);
    if (message == msg::Destroy) NoteEnd(*box);
    if (box->proc && message != msg::NcDestroy) {
        intptr_t handled = box->proc(window, message, wParam, lParam);
        if (handled) return message == msg::InitDialog ? handled : GetDialogResult(window);
        // The procedure may have destroyed the box (a modeless one is freed then).
        box = BoxOf(window);
        if (!box) return IsWindow(window) ? DefWindowProc(window, message, wParam, lParam) : 0;
    }
    switch (message) {
    case msg::GetFont: return reinterpret_cast<intptr_t>(box->font);
    case msg::SetFont: box->font = reinterpret_cast<FontHandle>(wParam); return 0;
    case msg::EraseBackground: return 1; // the paint draws the background
    case msg::NcDestroy: {
        intptr_t result = DefWindowProc(window, message, wParam, lParam);
        detail::FreeModelessBox(window);
        return result;
    }
    case msg::Close: Command(window, dialogid::Cancel); return 0;
    case msg::Activate: detail::KeepFocusAcrossActivation(window, wParam, &box->lastFocus); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

void detail::KeepFocusAcrossActivation(WindowHandle box, uintptr_t activateParam, WindowHandle* kept) {
    if ((activateParam & 0xFFFF) != activation::Inactive) {
        SetFocus(*kept && IsWindow(*kept) && (*kept == box || IsChild(box, *kept)) ? *kept : box);
    } else if (WindowHandle f = GetFocus(); f && (f == box || IsChild(box, f))) {
        *kept = f;
    }
}

namespace {

const char16_t* ClassOf(DialogItemKind kind) {
    switch (kind) {
    case DialogItemKind::Button:
    case DialogItemKind::DefaultButton:
    case DialogItemKind::RadioButton:
    case DialogItemKind::CheckBox: return detail::kButtonClass;
    case DialogItemKind::Edit: return detail::kEditClass;
    case DialogItemKind::Trackbar: return detail::kTrackbarClass;
    case DialogItemKind::UpDown: return detail::kUpDownClass;
    default: return detail::kStaticClass;
    }
}

// All the box's controls, in the box's order: the template's, then those
// made later (by the box's procedure at msg::InitDialog, say) from the
// bottom of the children's order up, which is the order they were made in.
std::vector<WindowHandle> Controls(const Box& box) {
    std::vector<WindowHandle> all = box.controls;
    const std::vector<WindowHandle> children = GetChildWindows(box.window, false);
    for (auto c = children.rbegin(); c != children.rend(); ++c)
        if (std::find(box.controls.begin(), box.controls.end(), *c) == box.controls.end()) all.push_back(*c);
    return all;
}

// The controls Tab stops at, in order.
std::vector<WindowHandle> TabStops(const Box& box) {
    std::vector<WindowHandle> stops;
    for (WindowHandle c : Controls(box))
        if (IsWindow(c) && (GetWindowStyle(c) & (style::TabStop | style::Visible)) == (style::TabStop | style::Visible) &&
            IsWindowEnabled(c))
            stops.push_back(c);
    return stops;
}

bool Usable(WindowHandle c) { return IsWindow(c) && (GetWindowStyle(c) & style::Visible) && IsWindowEnabled(c); }

// The radio buttons of a control's group, in the template's order: from the
// control with style::Group at or before it to the next such control.
std::vector<WindowHandle> RadioGroupOf(const Box& box, WindowHandle control) {
    auto at = std::find(box.controls.begin(), box.controls.end(), control);
    if (at == box.controls.end()) return {};
    auto first = at;
    while (first != box.controls.begin() && !(GetWindowStyle(*first) & style::Group)) --first;
    auto last = at + 1;
    while (last != box.controls.end() && !(GetWindowStyle(*last) & style::Group)) ++last;
    std::vector<WindowHandle> group;
    for (auto i = first; i != last; ++i)
        if (detail::ControlKind(*i) == DialogItemKind::RadioButton) group.push_back(*i);
    return group;
}

// Where Tab lands in a radio group: its checked button when that can take
// the focus, else the button Tab stops at.
WindowHandle RadioEntry(const Box& box, WindowHandle stop) {
    if (detail::ControlKind(stop) != DialogItemKind::RadioButton) return stop;
    for (WindowHandle c : RadioGroupOf(box, stop))
        if (Usable(c) && SendMessage(c, msg::ButtonGetCheck, 0, 0) == buttoncheck::Checked) return c;
    return stop;
}

void MoveFocus(const Box& box, bool back) {
    std::vector<WindowHandle> stops = TabStops(box);
    if (stops.empty()) return;
    WindowHandle focus = GetFocus();
    // A radio button holds its group's place in the Tab order.
    if (focus && detail::ControlKind(focus) == DialogItemKind::RadioButton &&
        std::find(stops.begin(), stops.end(), focus) == stops.end())
        for (WindowHandle c : RadioGroupOf(box, focus))
            if (std::find(stops.begin(), stops.end(), c) != stops.end()) focus = c;
    auto at = std::find(stops.begin(), stops.end(), focus);
    size_t next;
    if (at == stops.end()) {
        next = back ? stops.size() - 1 : 0;
    } else {
        size_t i = static_cast<size_t>(at - stops.begin());
        next = back ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
    }
    SetFocus(RadioEntry(box, stops[next]));
}

// The arrows move the focus and the check over the radio buttons of the
// group that can take them (shown and enabled); true when they did.
bool MoveInRadioGroup(const Box& box, WindowHandle focus, bool back) {
    std::vector<WindowHandle> group = RadioGroupOf(box, focus);
    auto at = std::find(group.begin(), group.end(), focus);
    if (at == group.end()) return false;
    const size_t n = group.size(), i = static_cast<size_t>(at - group.begin());
    for (size_t step = 1; step < n; ++step) {
        WindowHandle next = group[back ? (i + n - step) % n : (i + step) % n];
        if (!Usable(next)) continue;
        SetFocus(next);
        SendMessage(next, msg::ButtonClick, 0, 0);
        return true;
    }
    return true; // no other button to go to: the key is taken all the same
}

// The first control from a place in the box's order (Controls) on that can
// take the focus: where a label's or a group box's mnemonic leads.
WindowHandle FocusableFrom(const std::vector<WindowHandle>& controls, size_t from) {
    for (size_t i = from; i < controls.size(); ++i) {
        const WindowHandle c = controls[i];
        if (!Usable(c)) continue;
        const DialogItemKind kind = detail::ControlKind(c);
        if (kind == DialogItemKind::Label || kind == DialogItemKind::Icon || kind == DialogItemKind::GroupBox) continue;
        return c;
    }
    return nullptr;
}

// The place in the box's order that follows a template item drawn by the box
// (a group box): past the template's controls made before it.
size_t PlaceAfterItem(const Box& box, size_t templateIndex) {
    size_t place = 0;
    while (place < box.controls.size() &&
           static_cast<size_t>(GetWindowExtra(box.controls[place], 1)) <= templateIndex + 1)
        ++place;
    return place;
}

// Alt with a letter (or the letter alone, where the focus takes no typing)
// presses the control that underlines it: a push button is pressed, a radio
// button or check box clicked and focused, a label's or group box's next
// control focused. True when a control took it.
bool PressMnemonic(const Box& box, char32_t typed) {
    if (!typed) return false;
    const char32_t key = FoldCase(typed);
    auto focusOn = [&](WindowHandle c) {
        if (!c) return false;
        if (detail::ControlKind(c) == DialogItemKind::RadioButton) c = RadioEntry(box, c);
        SetFocus(c);
        return true;
    };
    const std::vector<WindowHandle> controls = Controls(box);
    for (size_t i = 0; i < controls.size(); ++i) {
        const WindowHandle c = controls[i];
        if (!Usable(c) || detail::MnemonicOf(GetWindowText(c)) != key) continue;
        switch (detail::ControlKind(c)) {
        case DialogItemKind::Button:
        case DialogItemKind::DefaultButton: Command(box.window, static_cast<int>(GetWindowId(c))); return true;
        case DialogItemKind::RadioButton:
        case DialogItemKind::CheckBox:
            SetFocus(c);
            SendMessage(c, msg::ButtonClick, 0, 0);
            return true;
        case DialogItemKind::Label:
        case DialogItemKind::GroupBox: return focusOn(FocusableFrom(controls, i + 1));
        default: return focusOn(c);
        }
    }
    for (const auto& [item, place] : box.decorations) {
        if (item->kind != DialogItemKind::GroupBox) continue;
        if (item->id >= 0 && !IsDialogItemVisible(box.window, item->id)) continue;
        const std::u16string text = item->id >= 0 ? GetDialogItemText(box.window, item->id)
                                                  : std::u16string(item->text ? item->text : u"");
        if (detail::MnemonicOf(text) == key)
            return focusOn(FocusableFrom(controls, PlaceAfterItem(box, static_cast<size_t>(item - box.layout->items))));
    }
    return false;
}

void PressDefault(WindowHandle box) {
    WindowHandle focus = GetFocus();
    if (focus && IsChild(box, focus) && IsPushButton(focus)) {
        Command(box, static_cast<int>(GetWindowId(focus)));
        return;
    }
    // The first default button in the box's order.
    const Box* record = BoxOf(box);
    for (WindowHandle c : record ? Controls(*record) : std::vector<WindowHandle>{})
        if (IsWindow(c) && detail::ControlKind(c) == DialogItemKind::DefaultButton) {
            Command(box, static_cast<int>(GetWindowId(c)));
            return;
        }
    Command(box, dialogid::Ok);
}

bool IsButtonDown(uint32_t message) {
    return message == msg::LButtonDown || message == msg::RButtonDown || message == msg::MButtonDown ||
           message == msg::LButtonDoubleClick || message == msg::RButtonDoubleClick ||
           message == msg::MButtonDoubleClick;
}

// The window width that shows a whole title on the display's frame: the
// text in a bold copy of the box's font, with room for the frame's icon and
// buttons.
int32_t TitleFrameWidth(FontHandle font, std::u16string_view title) {
    // The frame's icon, its minimise, maximise and close buttons, and the
    // margins about them and the title, in caption heights (as a window
    // manager draws them, which may show all three buttons on any window).
    constexpr int32_t kCaptionCells = 6;
    LogFontW description;
    if (title.empty() || !GetFontDescription(font, &description)) return 0;
    description.weight = kWeightBold;
    FontHandle bold = CreateFontIndirect(&description);
    int32_t width = 0;
    for (char16_t c : title) {
        int32_t advance = 0;
        if (GetCharWidths(bold ? bold : font, c, c, &advance)) width += advance;
    }
    DeleteFont(bold);
    return width + kCaptionCells * GetSystemMetric(Metric::CaptionHeight);
}

// Makes the box, its font and its controls; the box is neither initialised
// nor shown yet.
Box* Make(Box* box, const DialogTemplate* layout, WindowHandle owner, DialogProc proc) {
    detail::RegisterDialogClass(kBoxClass, BoxProcedure, SystemColour(kSysButtonFace), cursorid::Arrow);
    detail::RegisterControlClasses();
    box->layout = layout;
    box->owner = owner;
    box->proc = proc;
    box->ownFont = box->font = CreateDialogFont(layout);
    box->units = GetDialogBaseUnits(box->font);

    CreateWindowParams params;
    params.className = kBoxClass;
    params.title = layout->title ? layout->title : u"";
    // A template with style::Child makes a box inside its owner, without a frame.
    const bool child = layout->style & style::Child;
    params.style = (child ? layout->style
                          : style::Popup | style::Caption | style::SysMenu | style::DialogFrame | layout->style) &
                   ~style::Visible;
    params.exStyle = (child ? 0 : exstyle::DialogModalFrame) | layout->exStyle;
    params.parent = owner;
    Rect client = DialogUnitsToPixels(box->units, 0, 0, layout->width, layout->height);
    Rect frame = client;
    AdjustWindowRect(&frame, params.style, false, params.exStyle);
    params.width = frame.Width();
    params.height = frame.Height();
    // A box too narrow for its title is widened, its items kept in the middle;
    // never beyond the screen's work area (a longer title is cut by the frame),
    // and a box larger than the area is cut to it.
    int32_t shift = 0;
    if (!child) {
        const Rect area = detail::BoxArea(owner);
        const int32_t wanted = std::min(TitleFrameWidth(box->font, params.title), area.Width());
        if (wanted > params.width) {
            shift = (wanted - params.width) / 2;
            params.width = wanted;
        }
        params.width = std::min(params.width, area.Width());
        params.height = std::min(params.height, area.Height());
    }
    // Centred over the owner, or on the screen, and kept within the work area.
    const Rect over = detail::BoxOver(owner);
    const Point at = child ? Point{0, 0} : detail::PlaceInBoxArea(over, params.width, params.height);
    params.x = at.x;
    params.y = at.y;
    box->window = CreateWindow(params);
    if (!box->window) {
        DeleteFont(box->ownFont);
        return nullptr;
    }
    SetWindowExtra(box->window, 0, reinterpret_cast<intptr_t>(box));

    for (size_t i = 0; i < layout->count; ++i) {
        const DialogItemTemplate& item = layout->items[i];
        Rect place = DialogUnitsToPixels(box->units, item.x, item.y, item.width, item.height).Offset(shift, 0);
        if (item.kind == DialogItemKind::GroupBox || item.kind == DialogItemKind::EtchedFrame ||
            item.kind == DialogItemKind::Placeholder) {
            box->decorations.push_back({&item, place});
            if (item.id >= 0) {
                SetDialogItemRect(box->window, item.id, place);
                ShowDialogItem(box->window, item.id, item.visible);
                if (item.text) SetDialogItemText(box->window, item.id, item.text);
            }
            continue;
        }
        CreateWindowParams c;
        c.className = ClassOf(item.kind);
        c.title = item.text ? item.text : u"";
        c.style = style::Child | (item.visible ? style::Visible : 0) | item.style;
        if (item.kind == DialogItemKind::Button || item.kind == DialogItemKind::DefaultButton ||
            item.kind == DialogItemKind::Edit || item.kind == DialogItemKind::CheckBox ||
            item.kind == DialogItemKind::Trackbar ||
            (item.kind == DialogItemKind::RadioButton && (item.style & style::Group)))
            c.style |= style::TabStop;
        if ((item.kind == DialogItemKind::Label || item.kind == DialogItemKind::Icon) &&
            !(item.style & itemstyle::StaticNotify))
            c.exStyle |= exstyle::Transparent;
        c.x = place.left;
        c.y = place.top;
        c.width = place.Width();
        c.height = place.Height();
        c.parent = box->window;
        c.id = item.id;
        c.param = static_cast<intptr_t>(item.kind);
        if (WindowHandle control = CreateWindow(c)) {
            // Radio groups follow the template's order.
            SetWindowExtra(control, 1, static_cast<intptr_t>(i + 1));
            if (item.kind == DialogItemKind::UpDown && !box->controls.empty())
                SendMessage(control, msg::UpDownSetBuddy, reinterpret_cast<uintptr_t>(box->controls.back()), 0);
            box->controls.push_back(control);
            SendMessage(control, msg::SetFont, reinterpret_cast<uintptr_t>(box->font), 0);
        }
    }
    return box;
}

// Opens the box's record entry.
void Open(Box& box) {
    DialogRecord r;
    r.templateId = box.layout->id;
    r.owner = box.owner;
    r.modal = box.modal;
    r.title = box.layout->title ? box.layout->title : u"";
    Scripts& state = State();
    std::lock_guard guard(state.lock);
    box.record = state.records.size();
    state.records.push_back(std::move(r));
}

// msg::InitDialog, then the box is shown (unless it ended already).
// A top-level box is shown within the work area: what its procedure did to
// its size and place at its start (centred it over another window, grew it)
// is kept to the area, the box moved in from the edge it would cross.
void KeepInBoxArea(WindowHandle window) {
    if (GetWindowStyle(window) & style::Child) return;
    Rect r;
    if (!GetWindowRect(window, &r)) return;
    const Rect area = detail::BoxArea(r);
    const int32_t width = std::min(r.Width(), area.Width()), height = std::min(r.Height(), area.Height());
    const int32_t x = std::clamp(r.left, area.left, area.right - width);
    const int32_t y = std::clamp(r.top, area.top, area.bottom - height);
    if (x != r.left || y != r.top || width != r.Width() || height != r.Height())
        SetWindowPos(window, nullptr, x, y, width, height, swp::NoZOrder | swp::NoActivate);
}

// A modeless box that destroys itself meanwhile is freed with its window, so
// the window is asked before the box is read again: false when it went.
bool Start(Box& box, intptr_t param) {
    const WindowHandle window = box.window;
    std::vector<WindowHandle> stops = TabStops(box);
    WindowHandle first = stops.empty() ? nullptr : stops.front();
    intptr_t focus = SendMessage(window, msg::InitDialog, reinterpret_cast<uintptr_t>(first), param);
    if (!IsWindow(window) || BoxOf(window) != &box) return false;
    if (box.ended) return true;
    KeepInBoxArea(window);
    if (!IsWindow(window) || BoxOf(window) != &box) return false;
    ShowWindow(window, show::Normal);
    if (!IsWindow(window) || BoxOf(window) != &box) return false;
    if (focus && first && IsWindow(first)) SetFocus(first);
    else if (WindowHandle f = GetFocus(); !f || !IsChild(window, f)) SetFocus(first && IsWindow(first) ? first : window);
    return IsWindow(window) && BoxOf(window) == &box;
}

Point CentreOf(WindowHandle window) {
    Rect r;
    GetClientRect(window, &r);
    return {r.Width() / 2, r.Height() / 2};
}

// Takes one message, if any, and hands it on as a box's loop does: the
// message-filter hooks, then the box's keyboard, then the window. A quit
// request ends the box (cancelled) and is posted again for the loop outside.
bool HandleNext(Box& box) {
    Message m;
    if (!PeekMessage(&m, nullptr, 0, 0, peek::Remove)) return false;
    if (m.message == msg::Quit || IsQuitRequest(m)) {
        if (m.message == msg::Quit) PostQuitMessage(static_cast<int>(m.wParam));
        else PostMessage(m.window, m.message, m.wParam, m.lParam);
        box.result = dialogid::Cancel;
        box.ended = true;
        return true;
    }
    if (!CallMessageFilter(&m, hookcode::DialogBox) && !IsDialogMessage(box.window, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return true;
}

// Runs one action of the script.
void Act(Box& box, DialogAction& action) {
    switch (action.kind) {
    case DialogAction::Kind::Click: {
        WindowHandle target = action.item < 0 ? box.window : GetDialogItem(box.window, action.item);
        Point at = action.point;
        if (!target) {
            // An item drawn by the box itself: a point of its place.
            Rect place;
            if (!GetDialogItemRect(box.window, action.item, &place)) break;
            target = box.window;
            at = at.x < 0 ? Point{(place.left + place.right) / 2, (place.top + place.bottom) / 2}
                          : Point{place.left + at.x, place.top + at.y};
        } else if (at.x < 0 || at.y < 0) {
            at = CentreOf(target);
        }
        InjectMouseMoveTo(target, at);
        InjectMouseButton(action.button, true);
        InjectMouseButton(action.button, false);
        break;
    }
    case DialogAction::Kind::Type:
        for (char16_t c : action.text) {
            WindowHandle focus = GetFocus();
            PostMessage(focus ? focus : box.window, msg::Char, c, 1);
        }
        break;
    case DialogAction::Kind::Key:
        InjectKey(action.key, true);
        InjectKey(action.key, false);
        break;
    case DialogAction::Kind::Wait: {
        const uint32_t until = NowMs() + action.ms;
        const WindowHandle window = box.window;
        while (IsWindow(window) && BoxOf(window) == &box && !box.ended && MsDiff(NowMs(), until) < 0)
            if (WaitMessage(static_cast<uint32_t>(MsDiff(until, NowMs())))) HandleNext(box);
        break;
    }
    case DialogAction::Kind::Inspect:
        if (action.inspect) action.inspect(box.window);
        break;
    case DialogAction::Kind::Slide:
        if (WindowHandle trackbar = GetDialogItem(box.window, action.item)) {
            SetFocus(trackbar);
            detail::SlideTrackbar(trackbar, action.value);
        }
        break;
    case DialogAction::Kind::Spin:
        if (WindowHandle updown = GetDialogItem(box.window, action.item)) {
            Rect r;
            GetClientRect(updown, &r);
            const Point at{r.Width() / 2, action.value > 0 ? r.Height() / 4 : r.Height() * 3 / 4};
            const WindowHandle window = box.window;
            for (int32_t n = action.value < 0 ? -action.value : action.value; n > 0 && IsWindow(updown); --n) {
                InjectMouseMoveTo(updown, at);
                InjectMouseButton(MouseButton::Left, true);
                InjectMouseButton(MouseButton::Left, false);
                while (IsWindow(window) && BoxOf(window) == &box && HandleNext(box)) {
                }
                if (!IsWindow(window) || BoxOf(window) != &box) return;
            }
        }
        break;
    }
}

void RunModal(Box& box) {
    while (!box.ended && IsWindow(box.window)) {
        if (HandleNext(box)) continue;
        if (box.scripted || IsHeadless()) {
            if (box.script.empty()) {
                // Nobody left to answer: the box ends as cancelled, marked.
                box.result = dialogid::Cancel;
                box.ended = true;
                UpdateRecord(box, [](DialogRecord& r) { r.scriptRanOut = true; });
                break;
            }
            DialogAction action = std::move(box.script.front());
            box.script.pop_front();
            Act(box, action);
            continue;
        }
        WaitMessage(0xFFFFFFFF);
    }
}

} // namespace

// ---- units and fonts ----

DialogBaseUnits GetDialogBaseUnits(FontHandle font) {
    DialogBaseUnits units;
    TextMetrics metrics;
    if (font && GetFontMetrics(font, &metrics) && metrics.averageCharWidth > 0 && metrics.height > 0) {
        units.x = metrics.averageCharWidth;
        units.y = metrics.height;
    }
    return units;
}

Rect DialogUnitsToPixels(const DialogBaseUnits& base, int32_t x, int32_t y, int32_t width, int32_t height) {
    return {x * base.x / 4, y * base.y / 8, (x + width) * base.x / 4, (y + height) * base.y / 8};
}

FontHandle CreateDialogFont(const DialogTemplate* dialog) {
    LogFontW description{};
    const int32_t points = dialog && dialog->pointSize > 0 ? dialog->pointSize : 8;
    description.height = -(points * kDotsPerInch + kPointsPerInch / 2) / kPointsPerInch;
    description.weight = kWeightNormal;
    std::u16string_view face = dialog && dialog->face ? dialog->face : u"";
    std::copy_n(face.begin(), std::min<size_t>(face.size(), 31), description.faceName);
    return CreateFontIndirect(&description);
}

int32_t TextItemHeight(WindowHandle item) {
    const std::u16string text = GetWindowText(item);
    if (text.empty()) return 0;
    const uintptr_t handle = AcquireWindowDC(item, false);
    if (!handle) return 0;
    auto* dc = reinterpret_cast<DC*>(handle);
    Select(dc, reinterpret_cast<FontHandle>(SendMessage(item, msg::GetFont, 0, 0)));
    Rect client;
    GetClientRect(item, &client);
    Rect box{0, 0, std::max(1, client.Width()), 0};
    DrawTextBox(dc, text, &box, kTextCalcRect | kTextWordBreak | kTextNoPrefix);
    ReleaseWindowDC(item, handle);
    return box.Height();
}

int32_t TextItemLineHeight(WindowHandle item) {
    const uintptr_t handle = AcquireWindowDC(item, false);
    if (!handle) return 0;
    auto* dc = reinterpret_cast<DC*>(handle);
    Select(dc, reinterpret_cast<FontHandle>(SendMessage(item, msg::GetFont, 0, 0)));
    TextMetrics metrics;
    const bool measured = GetTextMetrics(dc, &metrics);
    ReleaseWindowDC(item, handle);
    return measured ? metrics.height : 0;
}

int32_t WholeLinesHeight(WindowHandle item, int32_t room) {
    const int32_t line = std::max(1, TextItemLineHeight(item));
    return std::max(0, room) / line * line;
}

// ---- boxes ----

intptr_t DialogBoxIndirectParam(const DialogTemplate* dialog, WindowHandle owner, DialogProc proc, intptr_t param) {
    if (!dialog) return -1;
    Box box;
    box.scripted = TakeScript(dialog->id, &box.script);
    // A box over a child window belongs to (and holds) that child's top-level
    // window, so that none of its menu or frame stays live under the box.
    if (owner && IsWindow(owner) && !(dialog->style & style::Child))
        if (WindowHandle root = GetAncestor(owner, Ancestor::Root)) owner = root;
    // The owner is disabled first, so that nothing reaches it while the box runs.
    const bool disable = owner && IsWindow(owner) && IsWindowEnabled(owner);
    if (disable) EnableWindow(owner, false);
    if (!Make(&box, dialog, owner, proc)) {
        if (disable) EnableWindow(owner, true);
        return -1;
    }
    Open(box);
    if (disable) UpdateRecord(box, [](DialogRecord& r) { r.ownerDisabled = true; });
    // The keys the box takes are its own, as a menu loop's are: one that went
    // down while it ran (the Return or Escape that closed it) or that opened
    // it reads as up for the program until released, and its repeats and
    // release never reach the window behind (a game whose events opened a
    // message does not take the key that closed it).
    detail::EnterMenuKeys();
    Start(box, param);
    RunModal(box);
    detail::LeaveMenuKeys();
    // The owner comes back before the box goes, so that it is activated again
    // (or, while another box still holds it, that box).
    if (disable && IsWindow(owner)) EnableWindow(owner, true);
    if (IsWindow(box.window)) {
        if (GetActiveWindow() == box.window) {
            const bool ownerTakes = owner && IsWindow(owner) && IsWindowEnabled(owner);
            if (WindowHandle next = ownerTakes ? owner : detail::NextActiveCandidate(box.window)) SetActiveWindow(next);
        }
        DestroyWindow(box.window);
    }
    ForgetDialog(box.window);
    DeleteFont(box.ownFont);
    return box.result;
}

namespace {

// A modeless box keeps the template it was made from.
void KeepTemplate(WindowHandle window, std::unique_ptr<OwnedDialogTemplate> dialog) {
    if (Box* box = BoxOf(window)) box->owned = std::move(dialog);
}

// The module's dialog template resource read from its bytes; null when it is
// missing or damaged.
std::unique_ptr<OwnedDialogTemplate> ReadDialogResource(ModuleHandle module, const char16_t* name) {
    ResourceHandle found = FindResourceW(module, name, MakeIntResourceW(resourcetype::Dialog));
    const uint8_t* data = LockResource(LoadResource(module, found));
    if (!data) return nullptr;
    // The box is recorded under an integer name, also one given as "#123".
    uint32_t id = 0;
    if (IsIntResource(name)) {
        id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    } else if (name[0] == u'#') {
        for (const char16_t* c = name + 1; *c >= u'0' && *c <= u'9' && id <= 0xFFFF; ++c)
            id = id * 10 + static_cast<uint32_t>(*c - u'0');
        if (id > 0xFFFF) id = 0;
    }
    return ReadDialogTemplate(data, SizeofResource(module, found), id);
}

std::u16string WideName(const char* name) {
    std::u16string out;
    if (name && !IsIntResource(name)) CodePageToWide(name, kCodePageSystem, out);
    return out;
}

const char16_t* NameOf(const char* name, const std::u16string& wide) {
    return IsIntResource(name) ? reinterpret_cast<const char16_t*>(name) : wide.c_str();
}

} // namespace

intptr_t DialogBoxParamW(ModuleHandle module, const char16_t* name, WindowHandle owner, DialogProc proc,
                         intptr_t param) {
    auto dialog = ReadDialogResource(module, name);
    return dialog ? DialogBoxIndirectParam(&dialog->record, owner, proc, param) : -1;
}

intptr_t DialogBoxParamA(ModuleHandle module, const char* name, WindowHandle owner, DialogProc proc, intptr_t param) {
    if (!name) return -1;
    const std::u16string wide = WideName(name);
    return DialogBoxParamW(module, NameOf(name, wide), owner, proc, param);
}

intptr_t DialogBoxIndirectParam(const uint8_t* data, size_t size, WindowHandle owner, DialogProc proc,
                                intptr_t param, uint32_t id) {
    auto dialog = ReadDialogTemplate(data, size, id);
    return dialog ? DialogBoxIndirectParam(&dialog->record, owner, proc, param) : -1;
}

intptr_t DialogBoxParam(ModuleHandle module, uint32_t id, WindowHandle owner, DialogProc proc, intptr_t param) {
    if (id > 0xFFFF) return -1;
    return DialogBoxParamW(module, MakeIntResourceW(static_cast<uint16_t>(id)), owner, proc, param);
}

WindowHandle CreateDialogIndirectParam(const DialogTemplate* dialog, WindowHandle owner, DialogProc proc,
                                       intptr_t param) {
    if (!dialog) return nullptr;
    auto* box = new Box;
    box->modal = false;
    if (!Make(box, dialog, owner, proc)) {
        delete box;
        return nullptr;
    }
    Open(*box);
    const WindowHandle window = box->window;
    // A box whose procedure destroyed it while it started is gone: no box.
    return Start(*box, param) ? window : nullptr;
}

WindowHandle CreateDialogParamW(ModuleHandle module, const char16_t* name, WindowHandle owner, DialogProc proc,
                                intptr_t param) {
    auto dialog = ReadDialogResource(module, name);
    if (!dialog) return nullptr;
    WindowHandle box = CreateDialogIndirectParam(&dialog->record, owner, proc, param);
    if (box) KeepTemplate(box, std::move(dialog));
    return box;
}

WindowHandle CreateDialogParamA(ModuleHandle module, const char* name, WindowHandle owner, DialogProc proc,
                                intptr_t param) {
    if (!name) return nullptr;
    const std::u16string wide = WideName(name);
    return CreateDialogParamW(module, NameOf(name, wide), owner, proc, param);
}

WindowHandle CreateDialogIndirectParam(const uint8_t* data, size_t size, WindowHandle owner, DialogProc proc,
                                       intptr_t param, uint32_t id) {
    auto dialog = ReadDialogTemplate(data, size, id);
    if (!dialog) return nullptr;
    WindowHandle box = CreateDialogIndirectParam(&dialog->record, owner, proc, param);
    if (box) KeepTemplate(box, std::move(dialog));
    return box;
}

WindowHandle CreateDialogParam(ModuleHandle module, uint32_t id, WindowHandle owner, DialogProc proc,
                               intptr_t param) {
    if (id > 0xFFFF) return nullptr;
    return CreateDialogParamW(module, MakeIntResourceW(static_cast<uint16_t>(id)), owner, proc, param);
}

namespace detail {
Rect BoxArea(const Rect& over) {
    const DisplayArea display = DisplayOfRect(over);
    if (display.workArea.Width() > 0 && display.workArea.Height() > 0) return display.workArea;
    return display.bounds;
}

Rect BoxArea(WindowHandle owner) {
    const DisplayArea display = DisplayOfWindow(owner);
    if (display.workArea.Width() > 0 && display.workArea.Height() > 0) return display.workArea;
    return display.bounds;
}

Rect BoxOver(WindowHandle owner) {
    Rect over = BoxArea(owner);
    WindowPlacement placement;
    if (owner && IsIconic(owner) && GetWindowPlacement(owner, &placement)) {
        over = placement.normalRect;
    } else if (owner) {
        GetWindowRect(owner, &over);
    }
    return over;
}

Point PlaceInBoxArea(const Rect& over, int32_t width, int32_t height) {
    const Rect area = BoxArea(over);
    const int64_t x = int64_t{over.left} + (int64_t{over.Width()} - width) / 2;
    const int64_t y = int64_t{over.top} + (int64_t{over.Height()} - height) / 2;
    auto within = [](int64_t at, int64_t size, int32_t low, int32_t high) {
        return static_cast<int32_t>(std::max<int64_t>(low, std::min<int64_t>(at, int64_t{high} - size)));
    };
    return {within(x, width, area.left, area.right), within(y, height, area.top, area.bottom)};
}

// A modeless box goes with its window.
void FreeModelessBox(WindowHandle window) {
    Box* box = BoxOf(window);
    if (!box || box->modal) return;
    SetWindowExtra(window, 0, 0);
    ForgetDialog(window);
    DeleteFont(box->ownFont);
    delete box;
}
} // namespace detail

bool EndDialog(WindowHandle dialog, intptr_t result) {
    Box* box = BoxOf(dialog);
    if (!box) return false;
    box->result = result;
    box->ended = true;
    if (!box->modal) ShowWindow(dialog, show::Hide);
    return true;
}

bool IsDialogBox(WindowHandle window) { return BoxOf(window) != nullptr; }

intptr_t SendDialogItemMessage(WindowHandle dialog, int id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowHandle control = dialog ? GetDialogItem(dialog, id) : nullptr;
    return control ? SendMessage(control, message, wParam, lParam) : 0;
}

bool CheckRadioButton(WindowHandle dialog, int first, int last, int check) {
    if (!dialog) return false;
    for (int id = first; id <= last; ++id)
        SendDialogItemMessage(dialog, id, msg::ButtonSetCheck, id == check ? buttoncheck::Checked : buttoncheck::Unchecked, 0);
    return true;
}

bool CheckDialogButton(WindowHandle dialog, int id, uint32_t check) {
    WindowHandle control = dialog ? GetDialogItem(dialog, id) : nullptr;
    if (!control) return false;
    SendMessage(control, msg::ButtonSetCheck, check, 0);
    return true;
}

uint32_t IsDialogButtonChecked(WindowHandle dialog, int id) {
    return static_cast<uint32_t>(SendDialogItemMessage(dialog, id, msg::ButtonGetCheck, 0, 0));
}

bool SetDialogItemInt(WindowHandle dialog, int id, uint32_t value, bool isSigned) {
    WindowHandle control = dialog ? GetDialogItem(dialog, id) : nullptr;
    if (!control) return false;
    const std::string number = isSigned ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value);
    const std::u16string text(number.begin(), number.end());
    return SetWindowText(control, text.c_str());
}

uint32_t GetDialogItemInt(WindowHandle dialog, int id, bool* ok, bool isSigned) {
    bool parsed = false;
    WindowHandle control = dialog ? GetDialogItem(dialog, id) : nullptr;
    const int32_t value = control ? detail::ParseDialogInt(GetWindowText(control), isSigned, &parsed) : 0;
    if (ok) *ok = parsed;
    return static_cast<uint32_t>(value);
}

WindowHandle GetDialogItem(WindowHandle dialog, int id) { return GetChildById(dialog, id); }

bool IsDialogMessage(WindowHandle dialog, Message* message) {
    if (!message || !IsDialogBox(dialog) || !message->window) return false;
    if (message->window != dialog && !IsChild(dialog, message->window)) return false;
    if (message->message == msg::KeyDown) {
        switch (message->wParam) {
        case vk::Tab: MoveFocus(*BoxOf(dialog), GetKeyState(vk::Shift) < 0); return true;
        case vk::Return: PressDefault(dialog); return true;
        case vk::Escape: Command(dialog, dialogid::Cancel); return true;
        case vk::Left:
        case vk::Up:
        case vk::Right:
        case vk::Down:
            if (WindowHandle focus = GetFocus();
                focus && IsChild(dialog, focus) && detail::ControlKind(focus) == DialogItemKind::RadioButton &&
                MoveInRadioGroup(*BoxOf(dialog), focus, message->wParam == vk::Left || message->wParam == vk::Up))
                return true;
            break;
        default: break;
        }
    }
    // Mnemonics: Alt with the letter, or the letter alone where the focus
    // takes no typing.
    if (message->message == msg::SysChar ||
        (message->message == msg::Char && message->wParam > u' ' &&
         (!GetFocus() || !IsChild(dialog, GetFocus()) || detail::ControlKind(GetFocus()) != DialogItemKind::Edit))) {
        // Matched as whole characters: one above U+FFFF comes as its two
        // surrogates, the second completing it.
        Box& box = *BoxOf(dialog);
        if (const char32_t typed = box.typed.Take(message->wParam); typed && PressMnemonic(box, typed)) return true;
    }
    if (IsButtonDown(message->message) && message->window != dialog) {
        Point at{static_cast<int16_t>(message->lParam & 0xFFFF), static_cast<int16_t>((message->lParam >> 16) & 0xFFFF)};
        MapWindowPoints(message->window, dialog, &at, 1);
        const uint32_t kind = message->message == msg::LButtonDoubleClick   ? msg::LButtonDown
                              : message->message == msg::RButtonDoubleClick ? msg::RButtonDown
                              : message->message == msg::MButtonDoubleClick ? msg::MButtonDown
                                                                            : message->message;
        SendMessage(dialog, msg::ParentNotify, kind, PackPoint(at.x, at.y));
        if (!IsWindow(message->window)) return true;
    }
    TranslateMessage(message);
    DispatchMessage(message);
    return true;
}

// ---- scripts and the record ----

namespace dialogscript {
DialogAction Click(int item, MouseButton button) {
    DialogAction a;
    a.kind = DialogAction::Kind::Click;
    a.item = item;
    a.button = button;
    return a;
}
DialogAction ClickAt(int item, Point point, MouseButton button) {
    DialogAction a = Click(item, button);
    a.point = point;
    return a;
}
DialogAction Type(std::u16string text) {
    DialogAction a;
    a.kind = DialogAction::Kind::Type;
    a.text = std::move(text);
    return a;
}
DialogAction Key(uint32_t vk) {
    DialogAction a;
    a.kind = DialogAction::Kind::Key;
    a.key = vk;
    return a;
}
DialogAction Wait(uint32_t ms) {
    DialogAction a;
    a.kind = DialogAction::Kind::Wait;
    a.ms = ms;
    return a;
}
DialogAction Inspect(std::function<void(WindowHandle)> inspect) {
    DialogAction a;
    a.kind = DialogAction::Kind::Inspect;
    a.inspect = std::move(inspect);
    return a;
}
DialogAction Slide(int item, int32_t position) {
    DialogAction a;
    a.kind = DialogAction::Kind::Slide;
    a.item = item;
    a.value = position;
    return a;
}
DialogAction Spin(int item, int32_t steps) {
    DialogAction a;
    a.kind = DialogAction::Kind::Spin;
    a.item = item;
    a.value = steps;
    return a;
}
} // namespace dialogscript

bool DialogScriptWaiting(uint32_t templateId) {
    Scripts& state = State();
    std::lock_guard guard(state.lock);
    return std::any_of(state.waiting.begin(), state.waiting.end(),
                       [templateId](const auto& s) { return s.first == templateId; });
}

void ScriptDialog(uint32_t templateId, std::vector<DialogAction> actions) {
    Scripts& state = State();
    std::lock_guard guard(state.lock);
    state.waiting.emplace_back(templateId, std::move(actions));
}

bool RunDialogScript(WindowHandle dialog, std::vector<DialogAction> actions) {
    if (!IsWindow(dialog) || !BoxOf(dialog)) return false;
    for (DialogAction& action : actions) {
        // The box may go with any message.
        if (!IsWindow(dialog)) break;
        if (Box* box = BoxOf(dialog)) Act(*box, action);
        while (IsWindow(dialog)) {
            Box* box = BoxOf(dialog);
            if (!box || !HandleNext(*box)) break;
        }
    }
    return true;
}

std::vector<DialogRecord> RecordedDialogs() {
    Scripts& state = State();
    std::lock_guard guard(state.lock);
    return state.records;
}

void ResetDialogBoxes() {
    Scripts& state = State();
    std::lock_guard guard(state.lock);
    state.waiting.clear();
    state.records.clear();
}

} // namespace plat

// The operations a module's setup dialogs reach by name in the platform's
// export list (platform/base/exports.h): its templates, the box, its items
// and the box's user data.
extern "C" const QuillPlatformExport* quillplatform_window_exports(int* count) {
    static const QuillPlatformExport list[] = {
        {"ModuleContaining", reinterpret_cast<void*>(&plat::ModuleContaining)},
        {"UnregisterResources", reinterpret_cast<void*>(&plat::UnregisterResources)},
        {"RegisterDialogTable", reinterpret_cast<void*>(&plat::RegisterDialogTable)},
        {"CreateDialogParam", reinterpret_cast<void*>(&plat::CreateDialogParam)},
        {"DestroyWindow", reinterpret_cast<void*>(&plat::DestroyWindow)},
        {"IsWindow", reinterpret_cast<void*>(&plat::IsWindow)},
        {"GetDialogItem", reinterpret_cast<void*>(&plat::GetDialogItem)},
        {"SendDialogItemMessage", reinterpret_cast<void*>(&plat::SendDialogItemMessage)},
        {"SetDialogItemText", reinterpret_cast<void*>(&plat::SetDialogItemText)},
        {"SetDialogItemInt", reinterpret_cast<void*>(&plat::SetDialogItemInt)},
        {"GetDialogItemInt", reinterpret_cast<void*>(&plat::GetDialogItemInt)},
        {"CheckRadioButton", reinterpret_cast<void*>(&plat::CheckRadioButton)},
        {"IsDialogButtonChecked", reinterpret_cast<void*>(&plat::IsDialogButtonChecked)},
        {"GetUserData", reinterpret_cast<void*>(&plat::GetUserData)},
        {"SetUserData", reinterpret_cast<void*>(&plat::SetUserData)},
        {"ShowMessageBox", reinterpret_cast<void*>(&plat::ShowMessageBox)},
        {"RegisterRawResourceTable", reinterpret_cast<void*>(&plat::RegisterRawResourceTable)},
        {"RegisterImportTable", reinterpret_cast<void*>(&plat::RegisterImportTable)},
        {"UnregisterImportTable", reinterpret_cast<void*>(&plat::UnregisterImportTable)},
        {"PlatformResourceFunctions", reinterpret_cast<void*>(&plat::PlatformResourceFunctions)},
    };
    if (count) *count = static_cast<int>(std::size(list));
    return list;
}

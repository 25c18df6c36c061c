#include "platform/window/scroll_bar.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/draw/draw.h"
#include "platform/window/dialog_draw.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_input.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_queue.h"

namespace plat {

namespace {

// The parts of a bar, as pressed.
enum Part : int32_t { kNoPart = -1, kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumb = 4 };

// An arrow or page area held down steps once, then again after a delay and
// then at the repeat rate while the pointer stays on it (a page area: until
// the thumb reaches the pointer).
constexpr uintptr_t kRepeatTimer = 1;
constexpr uint32_t kFirstRepeatMs = 250;
constexpr uint32_t kRepeatMs = 50;
// Lines a notch of the wheel (120) scrolls.
constexpr int32_t kWheelLines = 3;
constexpr int32_t kWheelNotch = 120;

struct ScrollBar {
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t position = 0;
    bool dragging = false;
    int32_t grip = 0;          // where along the thumb it was taken
    int32_t tracked = 0;       // the position the dragged thumb shows
    int32_t pressedPart = kNoPart; // an arrow or page area held down
    bool onPressed = false;    // the pointer is on that part
    Point pointer{};           // where the pointer is while the button is down
    bool repeating = false;    // past the first delay
    int32_t wheel = 0;         // wheel movement short of a line
    // Calls under way that use the record, and whether its window went.
    int users = 0;
    bool gone = false;
};

using Hold = detail::RecordHold<ScrollBar>;

// The parts of a bar along its axis.
struct Layout {
    int32_t length = 0;     // along the bar
    int32_t thickness = 0;  // across it
    int32_t arrow = 0;      // each arrow's length
    int32_t thumb = 0;      // the thumb's length, 0 for none
    int32_t thumbAt = 0;    // its start
};

bool Vertical(WindowHandle window) { return (GetWindowStyle(window) & sbs::Vertical) != 0; }

// The bar's state, or null for a window of another class (its procedure may
// have been replaced by subclassing, so the class tells).
ScrollBar* Of(WindowHandle window) {
    std::u16string name = GetWindowClassName(window);
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return name == kScrollBarClass ? reinterpret_cast<ScrollBar*>(GetWindowExtra(window, 0)) : nullptr;
}

Layout LayoutOf(WindowHandle window, const ScrollBar& bar, int32_t position) {
    Rect r;
    GetClientRect(window, &r);
    Layout l;
    const bool vertical = Vertical(window);
    l.length = vertical ? r.bottom - r.top : r.right - r.left;
    l.thickness = vertical ? r.right - r.left : r.bottom - r.top;
    l.arrow = std::min(l.thickness, l.length / 2);
    const int32_t track = l.length - 2 * l.arrow;
    const int64_t range = int64_t{bar.maximum} - bar.minimum;
    if (range > 0 && track >= l.thickness && l.thickness > 0) {
        l.thumb = l.thickness;
        l.thumbAt = l.arrow + static_cast<int32_t>((int64_t{position} - bar.minimum) * (track - l.thumb) / range);
    }
    return l;
}

// The position a thumb starting at `at` stands for.
int32_t PositionAt(const Layout& l, const ScrollBar& bar, int32_t at) {
    const int32_t track = l.length - 2 * l.arrow - l.thumb;
    if (track <= 0) return bar.minimum;
    at = std::clamp(at - l.arrow, 0, track);
    const int64_t range = int64_t{bar.maximum} - bar.minimum;
    return static_cast<int32_t>(bar.minimum + (at * range + track / 2) / track);
}

void Notify(WindowHandle window, uint32_t code, int32_t position) {
    // The whole position: 16 bits would lose a range's positions past 32,767.
    static_assert(sizeof(uintptr_t) >= 8, "wParam holds the code and a 32-bit position");
    const uintptr_t wParam = code | static_cast<uintptr_t>(static_cast<uint32_t>(position)) << 16;
    SendMessage(GetParent(window), Vertical(window) ? msg::VScroll : msg::HScroll, wParam,
                reinterpret_cast<intptr_t>(window));
}

// A rectangle of the client area from a span along the axis.
Rect Span(bool vertical, const Layout& l, int32_t from, int32_t to) {
    return vertical ? Rect{0, from, l.thickness, to} : Rect{from, 0, to, l.thickness};
}

void DrawArrow(DC* dc, const Rect& r, bool vertical, bool forward, bool pressed) {
    detail::FillArea(dc, r, SystemColour(kSysButtonFace));
    if (pressed)
        detail::DrawEdgeLines(dc, r, SystemColour(kSysButtonShadow), SystemColour(kSysButtonShadow));
    else
        detail::DrawEdgeLines(dc, r, SystemColour(kSysButtonHighlight), SystemColour(kSysDarkShadow));
    const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int32_t s = std::max<int32_t>(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
    Point p[3];
    if (vertical) {
        const int32_t d = forward ? s / 2 + 1 : -(s / 2 + 1);
        p[0] = {cx - s, cy - d / 2};
        p[1] = {cx + s, cy - d / 2};
        p[2] = {cx, cy + d};
    } else {
        const int32_t d = forward ? s / 2 + 1 : -(s / 2 + 1);
        p[0] = {cx - d / 2, cy - s};
        p[1] = {cx - d / 2, cy + s};
        p[2] = {cx + d, cy};
    }
    Brush* brush = NewSolidBrush(SystemColour(kSysButtonText));
    Pen* pen = NewPen(0, 1, SystemColour(kSysButtonText));
    Brush* oldBrush = Select(dc, brush);
    Pen* oldPen = Select(dc, pen);
    DrawPolygon(dc, p, 3);
    Select(dc, oldBrush);
    Select(dc, oldPen);
    DeleteBrush(brush);
    DeletePen(pen);
}

void Paint(WindowHandle window, const ScrollBar& bar) {
    const uintptr_t handle = AcquireWindowDC(window, false);
    if (!handle) return;
    DC* dc = reinterpret_cast<DC*>(handle);
    const bool vertical = Vertical(window);
    const Layout l = LayoutOf(window, bar, bar.dragging ? bar.tracked : bar.position);
    // A held part shows pressed while the pointer is on it.
    const int32_t pressed = bar.onPressed ? bar.pressedPart : kNoPart;
    detail::FillArea(dc, Span(vertical, l, l.arrow, l.length - l.arrow), RgbColour(0xE0, 0xE0, 0xE0));
    if (pressed == kPageUp || pressed == kPageDown) {
        const Rect page = pressed == kPageUp ? Span(vertical, l, l.arrow, l.thumb ? l.thumbAt : l.length - l.arrow)
                                             : Span(vertical, l, l.thumb ? l.thumbAt + l.thumb : l.arrow,
                                                    l.length - l.arrow);
        detail::FillArea(dc, page, RgbColour(0x40, 0x40, 0x40));
    }
    DrawArrow(dc, Span(vertical, l, 0, l.arrow), vertical, false, pressed == kLineUp);
    DrawArrow(dc, Span(vertical, l, l.length - l.arrow, l.length), vertical, true, pressed == kLineDown);
    if (l.thumb) {
        const Rect thumb = Span(vertical, l, l.thumbAt, l.thumbAt + l.thumb);
        detail::FillArea(dc, thumb, SystemColour(kSysButtonFace));
        detail::DrawEdgeLines(dc, thumb, SystemColour(kSysButtonHighlight), SystemColour(kSysDarkShadow));
    }
    ReleaseWindowDC(window, handle);
}

int32_t Along(WindowHandle window, intptr_t lParam) {
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    return Vertical(window) ? y : x;
}

void Changed(WindowHandle window) { InvalidateRect(window, nullptr, false); }

// The part of the bar at a point of its client area.
int32_t PartAt(WindowHandle window, const ScrollBar& bar, Point p) {
    Rect r;
    GetClientRect(window, &r);
    if (!r.Contains(p)) return kNoPart;
    const Layout l = LayoutOf(window, bar, bar.position);
    const int32_t at = Vertical(window) ? p.y : p.x;
    if (at < l.arrow) return kLineUp;
    if (at >= l.length - l.arrow) return kLineDown;
    if (!l.thumb) return kNoPart;
    if (at < l.thumbAt) return kPageUp;
    if (at >= l.thumbAt + l.thumb) return kPageDown;
    return kThumb;
}

constexpr uint32_t CodeOf(int32_t part) {
    return part == kLineUp ? sb::LineUp : part == kLineDown ? sb::LineDown : part == kPageUp ? sb::PageUp : sb::PageDown;
}

// Whether the pointer is on the held part (for a page area, the thumb the
// owner has moved meanwhile counts).
void FollowPointer(WindowHandle window, ScrollBar& bar) {
    const bool on = bar.pressedPart != kNoPart && PartAt(window, bar, bar.pointer) == bar.pressedPart;
    if (on != bar.onPressed) {
        bar.onPressed = on;
        Changed(window);
    }
}

Point PointOf(intptr_t lParam) {
    return {static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

} // namespace

namespace detail {

intptr_t ScrollBarProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* bar = reinterpret_cast<ScrollBar*>(GetWindowExtra(window, 0));
    if (message == msg::NcCreate) {
        SetWindowExtra(window, 0, reinterpret_cast<intptr_t>(new ScrollBar));
        return DefWindowProc(window, message, wParam, lParam);
    }
    if (!bar) return DefWindowProc(window, message, wParam, lParam);
    Hold hold(bar);
    switch (message) {
    case msg::NcDestroy:
        SetWindowExtra(window, 0, 0);
        bar->gone = true; // freed as the last call using it returns
        return DefWindowProc(window, message, wParam, lParam);
    case msg::Paint: {
        Paint(window, *bar);
        PaintInfo info;
        BeginPaint(window, &info);
        EndPaint(window, &info);
        return 0;
    }
    case msg::EraseBackground: return 1;
    case msg::Size: Changed(window); return 0;
    case msg::LButtonDown:
    case msg::LButtonDoubleClick: {
        const Layout l = LayoutOf(window, *bar, bar->position);
        bar->pointer = PointOf(lParam);
        const int32_t part = PartAt(window, *bar, bar->pointer);
        if (part == kNoPart) return 0;
        SetCapture(window);
        Changed(window);
        if (part == kThumb) {
            bar->dragging = true;
            bar->grip = Along(window, lParam) - l.thumbAt;
            bar->tracked = bar->position;
            return 0;
        }
        bar->pressedPart = part;
        bar->onPressed = true;
        bar->repeating = false;
        Notify(window, CodeOf(part), 0);
        if (!bar->gone && bar->pressedPart == part) SetTimer(window, kRepeatTimer, kFirstRepeatMs, nullptr);
        return 0;
    }
    case msg::Timer:
        if (wParam != kRepeatTimer) return DefWindowProc(window, message, wParam, lParam);
        if (bar->pressedPart == kNoPart) {
            KillTimer(window, kRepeatTimer);
            return 0;
        }
        if (!bar->repeating) {
            bar->repeating = true;
            SetTimer(window, kRepeatTimer, kRepeatMs, nullptr);
        }
        FollowPointer(window, *bar);
        if (bar->onPressed) Notify(window, CodeOf(bar->pressedPart), 0);
        if (!bar->gone) FollowPointer(window, *bar);
        return 0;
    case msg::MouseMove:
        if (bar->dragging) {
            const Layout l = LayoutOf(window, *bar, bar->position);
            const int32_t position = PositionAt(l, *bar, Along(window, lParam) - bar->grip);
            if (position != bar->tracked) {
                bar->tracked = position;
                Changed(window);
                Notify(window, sb::ThumbTrack, position);
            }
        } else if (bar->pressedPart != kNoPart) {
            bar->pointer = PointOf(lParam);
            FollowPointer(window, *bar);
        }
        return 0;
    case msg::LButtonUp:
    case msg::CaptureChanged: {
        const bool dragged = bar->dragging, pressed = bar->pressedPart != kNoPart;
        bar->dragging = false;
        bar->pressedPart = kNoPart;
        bar->onPressed = false;
        KillTimer(window, kRepeatTimer);
        if (message == msg::LButtonUp && GetCapture() == window) ReleaseCapture();
        // A bar on its way out tells its parent nothing more.
        if (!IsWindow(window)) return 0;
        if (dragged) Notify(window, sb::ThumbPosition, bar->tracked);
        if ((dragged || pressed) && !bar->gone) {
            Notify(window, sb::EndScroll, 0);
            Changed(window);
        }
        return 0;
    }
    case msg::MouseWheel: {
        // Towards the user (a negative delta) scrolls down or right, a
        // line at a time; what falls short of a line waits for more.
        bar->wheel += static_cast<int16_t>((wParam >> 16) & 0xFFFF) * kWheelLines;
        int32_t lines = bar->wheel / kWheelNotch;
        bar->wheel -= lines * kWheelNotch;
        if (lines == 0) return 0;
        const uint32_t code = lines > 0 ? sb::LineUp : sb::LineDown;
        for (lines = std::abs(lines); lines > 0 && !bar->gone; --lines) Notify(window, code, 0);
        if (!bar->gone) Notify(window, sb::EndScroll, 0);
        return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace detail

bool SetScrollRange(WindowHandle bar, int32_t minimum, int32_t maximum, bool redraw) {
    ScrollBar* b = Of(bar);
    if (!b) return false;
    if (minimum > maximum) std::swap(minimum, maximum);
    b->minimum = minimum;
    b->maximum = maximum;
    b->position = std::clamp(b->position, minimum, maximum);
    if (redraw) Changed(bar);
    return true;
}

bool GetScrollRange(WindowHandle bar, int32_t* minimum, int32_t* maximum) {
    ScrollBar* b = Of(bar);
    if (!b) return false;
    if (minimum) *minimum = b->minimum;
    if (maximum) *maximum = b->maximum;
    return true;
}

int32_t SetScrollPos(WindowHandle bar, int32_t position, bool redraw) {
    ScrollBar* b = Of(bar);
    if (!b) return 0;
    const int32_t old = b->position;
    b->position = std::clamp(position, b->minimum, b->maximum);
    if (redraw && old != b->position) Changed(bar);
    return old;
}

int32_t GetScrollPos(WindowHandle bar) {
    ScrollBar* b = Of(bar);
    return b ? b->position : 0;
}

} // namespace plat

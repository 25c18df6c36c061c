// Window-level drawing on the logical screen: each operation records the area
// it changes in the window's update list.
#include <algorithm>

#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/windows/update_rects.h"

namespace {

// Draws on a window's logical screen by three routes: the surface handle (fills, lines, clipping,
// scrolling), its implementation (text), and a device context borrowed for a single call (brush
// fills, polylines, outlines). Text, brush fills, inclusive fills, polylines and outlines report
// their area to the update list, which a later presentation copies to the window. On a
// display-module screen, polylines and outlines go to the handle and return before that report.
// The pen, background mode and colours are stored in the window record by the setters and applied
// at each draw.
constexpr uint32_t kMeasureOnly = 0x8000;          // caller's format: measure, do not draw
constexpr uint32_t kMeasureKeptBits = 0x27;        // alignment and single line
constexpr uint32_t kKeepPrefixes = 0x4000;         // caller's format: '&' stays a prefix when measuring
constexpr int32_t kTextTabLength = 8;

// A display module's type-4 screen draws its own shapes.
bool IsModuleFrame(WindowContext* window) {
    // Reads screenImpl without a test: the callers check window->screen, and window.cpp sets and
    // clears the two pointers together.
    return IsModuleScreenDriverCode(window->screenImpl->GetDriverCode());
}

// The record stores the width less one, so a zeroed field means a 1-pixel pen. A new record holds
// 1 and so draws 2 pixels thick until Window_SetPen is called.
int32_t PenThickness(const WindowContext* window) { return window->penWidthMinus1 + 1; }

// A span [from, to) of the screen as a start and a size in 32 bits. The
// corners are worked in 64 bits; a span whose size 32 bits cannot hold is
// first cut to the screen's own extent (handle coordinates), which holds
// everything the span can change.
struct ScreenSpan {
    int32_t start;
    int32_t size;
};
// A span from -2000000000 to 2000000000 has a size of 4000000000, too big for 32 bits; with origin
// 0 and extent 640 it becomes start 0, size 640.
ScreenSpan SpanOf(int64_t from, int64_t to, int32_t origin, int32_t extent) {
    // A reversed span that fits passes through as it is, with a negative size: from 10 to 4 gives
    // size -6. Only the cut below raises a negative size to 0.
    if (from == ClampToInt32(from) && to - from == ClampToInt32(to - from))
        return {static_cast<int32_t>(from), static_cast<int32_t>(to - from)};
    from = std::max<int64_t>(from, origin);
    to = std::min<int64_t>(to, int64_t{origin} + extent);
    // A span wholly outside the screen has its end before its start after the cut; the lower bound
    // of 0 makes it empty.
    return {ClampToInt32(from), ClampToInt32(std::max<int64_t>(to - from, 0))};
}
ScreenSpan SpanX(const cSurfaceHandle* screen, int64_t from, int64_t to) {
    return SpanOf(from, to, screen->originX, screen->implementation->width);
}
ScreenSpan SpanY(const cSurfaceHandle* screen, int64_t from, int64_t to) {
    return SpanOf(from, to, screen->originY, screen->implementation->height);
}

// The screen's device context with the window's pen and settings selected,
// put back when done.
class ScreenDC {
public:
    // GetDC can answer null, so each user tests Get() before drawing.
    explicit ScreenDC(WindowContext* window) : screen_(window->screen) { dc_ = screen_->GetDC(); }
    ~ScreenDC() {
        if (dc_) screen_->ReleaseDC(dc_);
    }
    // A copy would release the same device context twice.
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    // Pens, brushes and modes are selected by the users of this class, who put the former ones
    // back before the destructor releases the context.
    plat::DC* Get() const { return dc_; }

private:
    cSurfaceHandle* screen_;
    plat::DC* dc_;
};

} // namespace

void Window_SetBackColor(WindowContext* window, uint32_t colour) {
    if (!window) return;
    window->backColour = colour;
    window->backIndex = static_cast<uint16_t>(App_FindColorIndex(window->app, window->modeWord, colour));
}

void Window_SetPen(WindowContext* window, uint32_t colour, int32_t style, int32_t width) {
    if (!window) return;
    window->penColour = colour;
    window->penIndex = static_cast<uint16_t>(App_FindColorIndex(window->app, window->modeWord, colour));
    // Widths of 0 and below count as one pixel, and a width of 3 is stored as 2. The platform pen
    // below still gets the width as the caller gave it.
    window->penWidthMinus1 = width > 0 ? width - 1 : 0;
    plat::Pen* pen = plat::NewPen(style, width, colour);
    if (window->pen) plat::DeletePen(window->pen);
    // If no pen could be made this is null, and the drawing calls then leave the device context's
    // own pen selected.
    window->pen = pen;
}

void Window_SetBkMode(WindowContext* window, int32_t mode) {
    if (window) window->backMode = mode;
}

namespace {

uint32_t MeasureFormat(uint32_t format) {
    // Only the kept bits of the caller's format survive. A format of 0x8021 keeps 0x21 and becomes
    // 0x871 before the measuring flag is added.
    uint32_t measure = (format & kMeasureKeptBits) | 0x850;
    if (format & kKeepPrefixes) measure &= ~uint32_t{plat::kTextNoPrefix};
    return measure | plat::kTextCalcRect;
}

template <class Draw>
intptr_t DrawText(WindowContext* window, SurfaceRect* rect, uint32_t format, Draw draw) {
    if (!window || !window->screenImpl || !rect) return 0;
    if (format & kMeasureOnly) {
        // Measuring may write to the rectangle through draw, so the right edge is saved and put
        // back; the other edges keep what the surface wrote.
        int32_t right = rect->right;
        intptr_t answer = draw(MeasureFormat(format));
        rect->right = right;
        return answer;
    }
    intptr_t answer = draw(format);
    // Reported after the draw, so the list gets the rectangle as the surface left it.
    Window_AddUpdateRect(window, rect);
    return answer;
}

} // namespace

intptr_t Window_DrawTextA(WindowContext* window, SurfaceFont font, SurfaceRect* rect, const char* text,
                          uint32_t colour, uint32_t format) {
    return DrawText(window, rect, format, [&](uint32_t f) {
        return window->screenImpl->DrawTextA(text, -1, rect, f, colour, font, 0, 0, 0, 0, 0, 0, kTextTabLength);
    });
}

intptr_t Window_DrawTextW(WindowContext* window, SurfaceFont font, SurfaceRect* rect, const char16_t* text,
                          uint32_t colour, uint32_t format) {
    return DrawText(window, rect, format, [&](uint32_t f) {
        return window->screenImpl->DrawTextW(text, -1, rect, f, colour, font, 0, 0, 0, 0, 0, 0, kTextTabLength);
    });
}

void Window_FillRectBrush(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::Brush* brush) {
    if (!window) return;
    // The report comes before the tests for a screen and a brush, so the area is listed even when
    // nothing is filled.
    Window_AddUpdateRect4(window, x1, y1, x2, y2);
    if (!window->screen || !brush) return;
    ScreenDC dc(window);
    if (dc.Get()) plat::FillRectWith(dc.Get(), plat::Rect{x1, y1, x2, y2}, brush);
}

void Window_SetClipRect(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!window || !window->screen) return;
    const ScreenSpan sx = SpanX(window->screen, x1, x2), sy = SpanY(window->screen, y1, y2);
    window->screen->SetClipRect(sx.start, sy.start, sx.size, sy.size);
}

int32_t Window_FillRect(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (!window || !window->screen) return 0;
    // Inclusive corners: the right and bottom edges are one further.
    const int64_t right = int64_t{x2} + 1, bottom = int64_t{y2} + 1;
    // Corners 0 and 9 give right = 10 and a span of ten pixels. With x2 at INT32_MAX the sum still
    // fits 64 bits, and SpanOf cuts the span if its size does not fit 32.
    const ScreenSpan sx = SpanX(window->screen, x1, right), sy = SpanY(window->screen, y1, bottom);
    int32_t answer = window->screen->FillRect(sx.start, sy.start, sx.size, sy.size, colour);
    Window_AddUpdateRect4(window, x1, y1, ClampToInt32(right), ClampToInt32(bottom));
    return answer;
}

void Window_DrawBox(WindowContext* window, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    // The 16-bit corners are widened to int before the addition, so 32767 becomes 32768 without
    // overflow.
    SurfaceRect rect{left, top, right + 1, bottom + 1};
    Window_DrawRect(window, &rect);
}

void Window_Polyline(WindowContext* window, const plat::Point* points, int32_t n) {
    // The array must hold n + 1 points: both branches below read points[n].
    if (!window || !window->screen || !points || n < 1) return;
    int32_t t = PenThickness(window);
    if (IsModuleFrame(window)) {
        // The handle's line: the module draws it when it can, else it is drawn
        // in software.
        for (int32_t i = 0; i < n; ++i)
            window->screen->Line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, t, window->penColour);
        return;
    }
    SurfaceRect box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int32_t i = 1; i <= n; ++i) {
        box.left = std::min(box.left, points[i].x);
        box.top = std::min(box.top, points[i].y);
        box.right = std::max(box.right, points[i].x);
        box.bottom = std::max(box.bottom, points[i].y);
    }
    Window_AddUpdateRect(window, &box);
    ScreenDC dc(window);
    if (!dc.Get()) return;
    // The former pen, modes and colour are kept and put back below, before the device context is
    // released.
    plat::Pen* previousPen = window->pen ? plat::Select(dc.Get(), window->pen) : nullptr;
    int previousBackMode = plat::SetBackMode(dc.Get(), window->backMode);
    int previousMix = plat::SetMixMode(dc.Get(), window->rasterOp);
    plat::Colour previousBack = plat::SetBackColour(dc.Get(), window->backColour);
    plat::DrawPolyline(dc.Get(), points, n + 1);
    plat::SetBackColour(dc.Get(), previousBack);
    if (previousMix) plat::SetMixMode(dc.Get(), previousMix);
    if (previousBackMode) plat::SetBackMode(dc.Get(), previousBackMode);
    if (previousPen) plat::Select(dc.Get(), previousPen);
}

int32_t Window_ScrollRect(WindowContext* window, int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY,
                          int32_t width, int32_t height) {
    if (!window || !window->screen) return 0;
    // Passed straight to the handle; no area is reported from here.
    return window->screen->ScrollRect(destX, destY, sourceX, sourceY, width, height);
}

void Window_DrawRect(WindowContext* window, const SurfaceRect* rect) {
    if (!window || !window->screen || !rect) return;
    int32_t t = PenThickness(window);
    if (IsModuleFrame(window)) {
        window->screen->Rectangle(rect->left, rect->top, rect->right, rect->bottom, 0, t, window->penColour, 0);
        return;
    }
    Window_AddUpdateRect(window, rect);
    {
        // This inner block releases the device context before the border strips are reported.
        ScreenDC dc(window);
        if (dc.Get()) {
            plat::Rect r{rect->left, rect->top, rect->right, rect->bottom};
            if (window->rasterOp == plat::kMixXorPen && window->penWidthMinus1 == 0) {
                plat::DrawFocusRect(dc.Get(), r);
            } else {
                // The null brush leaves the inside of the outline unpainted.
                plat::Brush* previousBrush = plat::Select(dc.Get(), plat::StockBrush(plat::StockBrushKind::Null));
                plat::Pen* previousPen = window->pen ? plat::Select(dc.Get(), window->pen) : nullptr;
                plat::DrawRectangle(dc.Get(), r.left, r.top, r.right, r.bottom);
                if (previousPen) plat::Select(dc.Get(), previousPen);
                if (previousBrush) plat::Select(dc.Get(), previousBrush);
            }
        }
    }
    // The border strips, their inner edges worked in 64 bits.
    const SurfaceRect& r = *rect;
    const int64_t width = t;
    // For corners 10, 10, 110, 60 and a 2-pixel pen the strips are y 10 to 12, x 10 to 12, y 58 to
    // 60 and x 108 to 110. The whole rectangle was reported above, so strips inside it add no area
    // to the list.
    Window_AddUpdateRect4(window, r.left, r.top, r.right, ClampToInt32(r.top + width));
    Window_AddUpdateRect4(window, r.left, r.top, ClampToInt32(r.left + width), r.bottom);
    Window_AddUpdateRect4(window, r.left, ClampToInt32(r.bottom - width), r.right, r.bottom);
    Window_AddUpdateRect4(window, ClampToInt32(r.right - width), r.top, r.right, r.bottom);
}

void Window_FillScreenRect(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (!window || !window->screen) return;
    // The right and bottom corners are exclusive here, unlike those of Window_FillRect.
    const ScreenSpan sx = SpanX(window->screen, x1, x2), sy = SpanY(window->screen, y1, y2);
    if (window->screen->GetDepth() > 8) {
        window->screen->FillRect(sx.start, sy.start, sx.size, sy.size, colour);
    } else {
        window->screen->FillRectIndex(sx.start, sy.start, sx.size, sy.size, colour & 0xFF);
    }
}

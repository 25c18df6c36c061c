#include "platform/window/window_display.h"

#include <mutex>

#include "platform/window/display.h"
#include "platform/window/display_backend.h"
#include "platform/window/window_internal.h"

namespace plat {

using namespace detail;

namespace detail {
thread_local bool changeFromDisplay = false;
}

namespace {

// The thread that talks to the display: the first that asked.
struct DisplayThread {
    std::mutex mutex;
    bool set = false;
    ThreadId thread = 0;
};

DisplayThread& displayThread() {
    static auto* d = new DisplayThread;
    return *d;
}

Window* topLevelOf(WindowHandle h) {
    WindowPtr w = Find(GetAncestor(h, Ancestor::Root));
    return w.get();
}

bool anyDirty(const Window& w) {
    if (w.dirty) return true;
    if (w.childrenHeld) return false; // its children do not show
    for (WindowHandle h : Siblings(w.handle)) {
        WindowPtr c = Find(h);
        if (c && anyDirty(*c)) return true;
    }
    return false;
}

} // namespace

// ---- hooks from the other window sources ----

namespace detail {

DisplayBackend* RealDisplay() {
    if (IsHeadless()) return nullptr;
    DisplayThread& d = displayThread();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.set) {
        d.set = true;
        d.thread = CurrentThreadId();
    }
    return d.thread == CurrentThreadId() ? InstalledDisplayBackend() : nullptr;
}

void DisplayWindowCreated(Window& w) {
    if (DisplayBackend* backend = RealDisplay()) backend->WindowCreated(w);
}

void DisplayWindowChanged(Window& w) {
    w.dirty = true;
    if (changeFromDisplay) return;
    if (DisplayBackend* backend = RealDisplay()) backend->WindowChanged(w);
}

void DisplayWindowDestroyed(Window& w) {
    if (!w.shownAs) return;
    if (DisplayBackend* backend = InstalledDisplayBackend()) backend->WindowDestroyed(w);
}

void DisplayWindowActivated(Window& w) {
    if (changeFromDisplay || !w.shownAs) return;
    if (DisplayBackend* backend = RealDisplay()) backend->WindowActivated(w);
}

void PumpDisplayEvents() {
    if (DisplayBackend* backend = RealDisplay()) backend->PumpEvents();
}

void DisplayApplyCursor(uint32_t cursorId, bool shown) {
    if (DisplayBackend* backend = RealDisplay()) backend->ApplyCursor(cursorId, shown);
}

void DisplayWarpCursor(Point screen) {
    DisplayBackend* backend = RealDisplay();
    if (!backend) return;
    WindowHandle h = WindowFromPoint(screen);
    Window* top = h ? topLevelOf(h) : nullptr;
    if (!top || !top->shownAs) return;
    Point o = ClientOrigin(*top);
    backend->WarpCursor(*top, Point{screen.x - o.x, screen.y - o.y});
}

} // namespace detail

// ---- public ----

int32_t GetSystemMetric(Metric metric) {
    switch (metric) {
    case Metric::ScreenWidth: return GetDisplayInfo().width;
    case Metric::ScreenHeight: return GetDisplayInfo().height;
    case Metric::CaptionHeight: return 23;
    case Metric::SizeFrameWidth:
    case Metric::SizeFrameHeight: return 8;
    case Metric::FixedFrameWidth:
    case Metric::FixedFrameHeight: return 3;
    case Metric::BorderWidth:
    case Metric::BorderHeight: return 1;
    case Metric::EdgeWidth:
    case Metric::EdgeHeight: return 2;
    case Metric::MenuHeight: return 20;
    case Metric::MinTrackWidth: return 136;
    case Metric::MinimizedWidth: return 160;
    case Metric::MinimizedHeight: return 28;
    case Metric::DoubleClickWidth:
    case Metric::DoubleClickHeight: return 4;
    case Metric::DoubleClickTime: return 500;
    case Metric::VScrollWidth:
    case Metric::HScrollHeight: return 16;
    }
    return 0;
}

bool GetDisplayFrame(WindowHandle window, DisplayFrame* out) {
    WindowPtr w = Find(window);
    if (!w || w->destroyed || w->IsChildStyle() || !out) return false;
    DisplayFrame f;
    f.titled = (w->style & style::Caption) == style::Caption;
    f.resizable = (w->style & style::ThickFrame) != 0;
    f.modalFor = w->owner && IsWindow(w->owner) ? w->owner : nullptr;
    f.dialog = f.modalFor && f.titled && !(w->style & (style::MinimizeBox | style::MaximizeBox));
    *out = f;
    return true;
}

void HoldChildWindows(WindowHandle window, bool hold) {
    WindowPtr w = Find(window);
    if (!w || w->childrenHeld == hold) return;
    w->childrenHeld = hold;
    // The window's top-level window is shown again, with or without them.
    if (Window* top = topLevelOf(window)) top->dirty = true;
}

bool WindowPixelsOnHold(WindowHandle window) {
    WindowPtr w = Find(window);
    if (!w) return false;
    while (w->IsChildStyle() && w->parent) {
        WindowPtr parent = Find(w->parent);
        if (!parent) return false;
        if (parent->childrenHeld) return true;
        w = parent;
    }
    return w->Minimized();
}

void FlushWindows() {
    DisplayBackend* backend = RealDisplay();
    if (!backend) return;
    for (WindowHandle h : GetTopLevelWindows()) {
        WindowPtr w = Find(h);
        if (!w || !w->shownAs || !(w->style & style::Visible) || w->Minimized() || !anyDirty(*w)) continue;
        if (w->thread != CurrentThreadId()) continue;
        backend->Present(*w);
    }
}

} // namespace plat

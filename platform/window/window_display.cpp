#include "platform/window/window_display.h"

#include <algorithm>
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

// What the display is given of a top-level window becomes its record.
void recordShown(Window& w) {
    if (w.IsChildStyle()) return;
    DisplayedWindow& d = w.displayed;
    d.title = w.text;
    d.minimized = w.Minimized();
    d.maximized = w.Maximized();
    d.shown = (w.style & style::Visible) && !d.minimized;
    d.titled = (w.style & style::Caption) == style::Caption;
    d.resizable = (w.style & style::ThickFrame) != 0;
    if (d.minimized) return; // the display keeps the place it had
    const Rect c = w.ClientRectLocal();
    const Point o = ClientOrigin(w);
    d.menuBar = MenuBarHeight(w);
    d.place = {o.x, o.y - d.menuBar, o.x + c.Width(), o.y + c.Height()};
}

// The batch of display events in progress on this thread.
struct EventBatch {
    int depth = 0;
    std::vector<WindowHandle> changed;     // in the order first changed
    // The display's place of each window the batch's events are about, as it
    // was before the first of them.
    std::vector<std::pair<WindowHandle, Rect>> before;
    WindowHandle activated = nullptr;      // the last window activated meanwhile
    WindowHandle displayActivated = nullptr; // the one the display activated itself
};
thread_local EventBatch batch;

void noteChanged(WindowHandle h) {
    if (std::find(batch.changed.begin(), batch.changed.end(), h) == batch.changed.end()) batch.changed.push_back(h);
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
    recordShown(w);
    if (DisplayBackend* backend = RealDisplay()) backend->WindowCreated(w);
}

void DisplayWindowChanged(Window& w) {
    w.dirty = true;
    if (changeFromDisplay) {
        noteChanged(w.handle);
        return;
    }
    const bool wasShown = w.displayed.shown;
    recordShown(w);
    if (DisplayBackend* backend = RealDisplay()) backend->WindowChanged(w);
    // A window activated while it was hidden (a box whose procedure gave one
    // of its controls the focus at its start) is activated on the display as
    // it shows: else the window manager leaves the keyboard where it was.
    if (!wasShown && w.displayed.shown && GetActiveWindow() == w.handle && batch.displayActivated != w.handle)
        DisplayWindowActivated(w);
}

void DisplayWindowDestroyed(Window& w) {
    if (!w.shownAs) return;
    if (DisplayBackend* backend = InstalledDisplayBackend()) backend->WindowDestroyed(w);
}

void DisplayWindowActivated(Window& w) {
    if (changeFromDisplay) {
        batch.activated = w.handle;
        return;
    }
    if (!w.shownAs) return;
    if (DisplayBackend* backend = RealDisplay()) backend->WindowActivated(w);
}

DisplayEventBatch::DisplayEventBatch() {
    if (batch.depth++ == 0) {
        batch.changed.clear();
        batch.before.clear();
        batch.activated = batch.displayActivated = nullptr;
    }
    changeFromDisplay = true;
}

namespace {

// Gives the display what the window system decided while display events were
// handled: each noted window as it is now, in the order the windows changed,
// and the window activated meanwhile unless the display activated it itself.
void giveNotedToDisplay() {
    const bool noting = changeFromDisplay;
    changeFromDisplay = false;
    std::vector<WindowHandle> changed;
    changed.swap(batch.changed);
    for (WindowHandle h : changed) {
        WindowPtr w = Find(h);
        if (w && !w->destroying && !w->destroyed) DisplayWindowChanged(*w);
    }
    const WindowHandle activated = batch.activated;
    const bool byDisplay = activated == batch.displayActivated;
    batch.activated = batch.displayActivated = nullptr;
    if (activated && !byDisplay && GetActiveWindow() == activated)
        if (WindowPtr w = Find(activated); w && !w->destroyed) DisplayWindowActivated(*w);
    changeFromDisplay = noting;
}

} // namespace

DisplayEventBatch::~DisplayEventBatch() {
    if (--batch.depth > 0) return;
    changeFromDisplay = false;
    giveNotedToDisplay();
}

void NoteDisplayActivation(WindowHandle window) { batch.displayActivated = window; }

void BroadcastDisplayChange() {
    DisplayMode mode;
    if (!GetCurrentDisplayMode(&mode)) {
        const DisplayInfo info = GetDisplayInfo();
        mode = {info.width, info.height, info.bitsPerPixel, info.refreshHz};
    }
    const uintptr_t depth = static_cast<uintptr_t>(mode.bitsPerPixel);
    const intptr_t size = PackPoint(mode.width, mode.height);
    const ThreadId me = CurrentThreadId();
    for (WindowHandle h : GetTopLevelWindows()) {
        if (GetWindowThreadId(h) == me) {
            Send(h, msg::DisplayChange, depth, size);
        } else {
            PostInput(h, msg::DisplayChange, depth, size);
        }
    }
}

void ApplyDisplayEvent(const DisplayEvent& e) {
    WindowPtr w = Find(e.window);
    if (!w || w->destroying || w->destroyed || w->IsChildStyle()) return;
    const WindowHandle h = w->handle;
    DisplayedWindow& d = w->displayed;
    const int32_t bar = MenuBarHeight(*w);
    const Rect& ins = w->insets;
    constexpr uint32_t kKeep = swp::NoZOrder | swp::NoActivate;
    Rect before = d.place;
    if (batch.depth > 0) {
        auto noted = std::find_if(batch.before.begin(), batch.before.end(), [h](const auto& b) { return b.first == h; });
        if (noted == batch.before.end()) noted = batch.before.insert(batch.before.end(), {h, d.place});
        before = noted->second;
    }
    switch (e.kind) {
    case DisplayEventKind::Moved:
        d.place = {e.place.left, e.place.top, e.place.left + d.place.Width(), e.place.top + d.place.Height()};
        if (!w->Minimized())
            SetWindowPos(h, nullptr, e.place.left - ins.left, e.place.top + bar - ins.top, 0, 0, swp::NoSize | kKeep);
        break;
    case DisplayEventKind::Sized: {
        d.place.right = d.place.left + e.place.Width();
        d.place.bottom = d.place.top + e.place.Height();
        const Rect c = w->ClientRectLocal();
        if (w->Minimized() || (c.Width() == e.place.Width() && c.Height() == e.place.Height() - bar)) break;
        SetWindowPos(h, nullptr, 0, 0, e.place.Width() + ins.left + ins.right,
                     e.place.Height() - bar + ins.top + ins.bottom, swp::NoMove | kKeep);
        // A size refused or corrected where the user moved one edge (the
        // left or the top, which moves the window too): the other edge stays
        // where it was, as the window did not take the size. Where both
        // edges moved (the window manager moved the window to fit the size
        // it asked) the window goes back where it was.
        if (!IsWindow(h) || w->Minimized() || w->Maximized()) break;
        const Rect now = w->ClientRectLocal();
        const int32_t nowBar = MenuBarHeight(*w);
        const int32_t width = now.Width(), height = now.Height() + nowBar;
        int32_t dx = 0, dy = 0;
        if (width != e.place.Width() && e.place.left != before.left)
            dx = e.place.right == before.right ? e.place.Width() - width : before.left - e.place.left;
        if (height != e.place.Height() && e.place.top != before.top)
            dy = e.place.bottom == before.bottom ? e.place.Height() - height : before.top - e.place.top;
        if (dx || dy) SetWindowPos(h, nullptr, w->rect.left + dx, w->rect.top + dy, 0, 0, swp::NoSize | kKeep);
        break;
    }
    case DisplayEventKind::Minimized:
        d.minimized = true;
        d.shown = false;
        if (!w->Minimized()) ShowWindow(h, show::MinNoActive);
        break;
    case DisplayEventKind::Maximized:
        d.minimized = false;
        d.maximized = true;
        if (!e.place.IsEmpty()) d.place = e.place;
        if (!w->Maximized()) ShowWindow(h, show::Maximized);
        // The display chose the maximised place: the window takes it, with
        // the frame the window has now (its procedure may have changed it).
        if (!e.place.IsEmpty() && IsWindow(h) && w->Maximized()) {
            const int32_t nowBar = MenuBarHeight(*w);
            const Rect& now = w->insets;
            SetWindowPos(h, nullptr, e.place.left - now.left, e.place.top + nowBar - now.top,
                         e.place.Width() + now.left + now.right, e.place.Height() - nowBar + now.top + now.bottom,
                         kKeep);
        }
        break;
    case DisplayEventKind::Restored:
        d.minimized = d.maximized = false;
        if (w->Minimized() || w->Maximized()) ShowWindow(h, show::Restore);
        break;
    }
}

void PumpDisplayEvents() {
    // A procedure that looks at the queue while it answers a display event
    // (a modal loop, a step of the program) shows what it did so far: a box
    // it opens appears before the event's handling ends.
    if (batch.depth > 0) giveNotedToDisplay();
    if (DisplayBackend* backend = RealDisplay()) backend->PumpEvents();
    detail::EndDisplayEvents();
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

bool GetDisplayedWindow(WindowHandle window, DisplayedWindow* out) {
    WindowPtr w = Find(window);
    if (!w || w->destroyed || w->IsChildStyle() || !out) return false;
    *out = w->displayed;
    return true;
}

void InjectDisplayEvents(const std::vector<DisplayEvent>& events) {
    DisplayEventBatch scope;
    for (const DisplayEvent& e : events) ApplyDisplayEvent(e);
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

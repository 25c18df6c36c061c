#include "platform/window/display.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/window/display_backend.h"
#include "platform/window/window.h"

namespace plat {

namespace {

struct HeadlessState {
    std::mutex mutex;
    bool forced = false; // UseHeadlessDisplay was called
    int32_t width = 1024;
    int32_t height = 768;
    int32_t refreshHz = 60;
    bool modeChanged = false; // a full-screen change is in force
    DisplayMode changedMode;
    std::vector<DisplayArea> more; // displays beside the first
};

// The window a real full-screen change was made on.
struct FullScreenState {
    std::mutex mutex;
    WindowHandle window = nullptr;
};

FullScreenState& fullScreen() {
    static auto* state = new FullScreenState;
    return *state;
}

HeadlessState& headless() {
    static auto* state = new HeadlessState;
    return *state;
}

constexpr DisplayMode kHeadlessModes[] = {
    {1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 32, 60},
};

std::atomic<detail::DisplayBackend*> installedBackend{nullptr};

// How the installed back end opened the display (asked once); Headless
// without a back end.
struct Opening {
    detail::DisplayOpening outcome = detail::DisplayOpening::Headless;
    std::string why;
};
const Opening& DisplayOpened() {
    static std::once_flag once;
    static Opening opened;
    std::call_once(once, [] {
        if (detail::DisplayBackend* backend = installedBackend.load()) opened.outcome = backend->Open(&opened.why);
    });
    return opened;
}

// True when a back end is installed and opens a real display.
bool HasRealDisplay() { return DisplayOpened().outcome == detail::DisplayOpening::Real; }

// The back end of a real display; null when the display is headless.
detail::DisplayBackend* RealBackend() { return IsHeadless() ? nullptr : installedBackend.load(); }

DisplayMode HeadlessMode() {
    HeadlessState& h = headless();
    std::lock_guard<std::mutex> lock(h.mutex);
    return {h.width, h.height, 32, h.refreshHz};
}

bool SameMode(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel;
}

ModeChange HeadlessChange(const DisplayMode& wanted) {
    DisplayMode desktop = HeadlessMode();
    const DisplayMode* found = SameMode(desktop, wanted) ? &desktop : nullptr;
    for (const DisplayMode& m : kHeadlessModes)
        if (!found && SameMode(m, wanted)) found = &m;
    if (!found) return ModeChange::Refused;
    HeadlessState& h = headless();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.modeChanged = true;
    h.changedMode = *found;
    return ModeChange::Exact;
}

// Every top-level window hears of a change of the mode in force (after the
// change, with no lock held), as the desktop system tells them.
void TellModeChanged(const DisplayMode& before) {
    DisplayMode now;
    if (GetCurrentDisplayMode(&now) && !SameMode(now, before)) detail::BroadcastDisplayChange();
}

ModeChange changeMode(WindowHandle window, const DisplayMode& mode) {
    detail::DisplayBackend* backend = RealBackend();
    if (!backend) return HeadlessChange(mode);
    ModeChange result = backend->EnterFullScreen(window, mode);
    if (result == ModeChange::Refused) return result;
    FullScreenState& f = fullScreen();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.window && f.window != window) backend->LeaveFullScreen(f.window); // a change made on another window ends there
    f.window = window;
    return result;
}

bool restoreMode() {
    detail::DisplayBackend* backend = RealBackend();
    if (!backend) {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.modeChanged = false;
        return true;
    }
    FullScreenState& f = fullScreen();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!f.window) return true;
    if (!IsWindow(f.window)) { // destroying it ended the change
        f.window = nullptr;
        return true;
    }
    if (!backend->LeaveFullScreen(f.window)) return false;
    f.window = nullptr;
    return true;
}

} // namespace

ModeChange ChangeDisplayMode(WindowHandle window, const DisplayMode& mode) {
    DisplayMode before;
    const bool known = GetCurrentDisplayMode(&before);
    const ModeChange result = changeMode(window, mode);
    if (known && result != ModeChange::Refused) TellModeChanged(before);
    return result;
}

bool RestoreDisplayMode() {
    DisplayMode before;
    const bool known = GetCurrentDisplayMode(&before);
    const bool restored = restoreMode();
    if (known) TellModeChanged(before);
    return restored;
}

bool DisplayOpens(std::string* why) {
    {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.forced) return true;
    }
    const Opening& opened = DisplayOpened();
    if (opened.outcome != detail::DisplayOpening::Failed) return true;
    if (why) *why = opened.why.empty() ? "no display is available" : opened.why;
    return false;
}

bool IsHeadless() {
    {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.forced) return true;
    }
    return !HasRealDisplay();
}

void UseHeadlessDisplay(int32_t width, int32_t height, int32_t refreshHz) {
    bool wasHeadless = false;
    DisplayMode before;
    {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        wasHeadless = h.forced;
        before = h.modeChanged ? h.changedMode : DisplayMode{h.width, h.height, 32, h.refreshHz};
        h.forced = true;
        h.width = std::max(1, width);
        h.height = std::max(1, height);
        h.refreshHz = refreshHz > 0 ? refreshHz : 60;
        h.modeChanged = false;
        h.more.clear();
    }
    // A new size of the headless desktop is a change of its mode, told as a
    // real desktop's is.
    if (wasHeadless) TellModeChanged(before);
}

DisplayInfo GetDisplayInfo() {
    DisplayInfo info;
    detail::DisplayBackend* backend = RealBackend();
    if (!backend) {
        DisplayMode mode = HeadlessMode();
        info.available = true;
        info.planes = 1;
        info.width = mode.width;
        info.height = mode.height;
        info.refreshHz = mode.refreshRate;
        info.workArea = {0, 0, mode.width, mode.height};
        return info;
    }
    DisplayMode current;
    if (GetCurrentDisplayMode(&current) && current.refreshRate > 0) info.refreshHz = current.refreshRate;
    info.workArea = {0, 0, info.width, info.height};
    backend->DesktopInfo(&info);
    return info;
}

std::vector<DisplayArea> ListDisplays() {
    if (detail::DisplayBackend* backend = RealBackend()) {
        std::vector<DisplayArea> displays = backend->Displays();
        if (!displays.empty()) return displays;
    }
    const DisplayInfo info = GetDisplayInfo();
    std::vector<DisplayArea> displays{{Rect{0, 0, info.width, info.height}, info.workArea}};
    if (!RealBackend()) {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        displays.insert(displays.end(), h.more.begin(), h.more.end());
    }
    return displays;
}

void UseHeadlessDisplays(const std::vector<DisplayArea>& more) {
    HeadlessState& h = headless();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.more = more;
}

DisplayArea DisplayOfRect(const Rect& r) {
    const std::vector<DisplayArea> displays = ListDisplays();
    // An empty rectangle is a point (a shortcut menu's): the display holding
    // it, not the first of those it touches.
    if (r.IsEmpty())
        for (const DisplayArea& d : displays)
            if (d.bounds.Contains(Point{r.left, r.top})) return d;
    const DisplayArea* best = &displays.front();
    int64_t bestShared = 0;
    int64_t bestDistance = INT64_MAX;
    for (const DisplayArea& d : displays) {
        const Rect shared = Intersect(d.bounds, r);
        const int64_t area = shared.IsEmpty() ? 0 : int64_t{shared.Width()} * shared.Height();
        // How far the rectangle lies outside the display, across and down.
        const int64_t dx = std::max<int64_t>({0, int64_t{d.bounds.left} - r.right, int64_t{r.left} - d.bounds.right});
        const int64_t dy = std::max<int64_t>({0, int64_t{d.bounds.top} - r.bottom, int64_t{r.top} - d.bounds.bottom});
        const int64_t distance = dx * dx + dy * dy;
        if (area > bestShared || (bestShared == 0 && area == 0 && distance < bestDistance)) {
            best = &d;
            bestShared = area;
            bestDistance = distance;
        }
    }
    return *best;
}

DisplayArea DisplayOfWindow(WindowHandle window) {
    // A minimised or maximised window is on the display of the place it comes
    // back to (the placement's normal rectangle), not of its icon's.
    WindowPlacement placement;
    const WindowHandle top = window ? GetAncestor(window, Ancestor::Root) : nullptr;
    if (!top || !GetWindowPlacement(top, &placement)) return ListDisplays().front();
    return DisplayOfRect(placement.normalRect);
}

bool GetCurrentDisplayMode(DisplayMode* out) {
    if (!out) return false;
    detail::DisplayBackend* backend = RealBackend();
    if (!backend) {
        HeadlessState& h = headless();
        std::lock_guard<std::mutex> lock(h.mutex);
        *out = h.modeChanged ? h.changedMode : DisplayMode{h.width, h.height, 32, h.refreshHz};
        return true;
    }
    return backend->CurrentMode(out);
}

std::vector<DisplayMode> ListDisplayModes() {
    detail::DisplayBackend* backend = RealBackend();
    if (!backend) return {std::begin(kHeadlessModes), std::end(kHeadlessModes)};
    return backend->Modes();
}

bool ProbeDesktopIs15Bit() { return false; }

namespace detail {

void InstallDisplayBackend(DisplayBackend* backend) { installedBackend = backend; }

DisplayBackend* InstalledDisplayBackend() { return installedBackend.load(); }

} // namespace detail

} // namespace plat

// Presentation of a window's logical screen: through the window's device
// context (rectangle by rectangle, or stretched whole), optionally timed to
// the vertical blank, or by a display-module surface.
#include <algorithm>

#include "platform/base/time.h"
#include "platform/window/display.h"
#include "platform/window/window_display.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/surfaces/dc_surface.h"
#include "quillcore/core/windows/update_rects.h"

namespace {

constexpr uint32_t kUnitScale = 0x10000; // 1.0 in 16.16
constexpr uint32_t kInVBlankLine = 32000;
constexpr int kScanLinePolls = 40;

// A device-context surface over the window's kept DC; a window without one
// (a wrapped window) gets a window DC for the time of the presentation.
class WindowTarget {
public:
    explicit WindowTarget(WindowContext* window) : surface_(nullptr, nullptr, false), window_(window->window) {
        plat::DC* dc = window->keptDC;
        if (!dc) dc = temporary_ = reinterpret_cast<plat::DC*>(plat::AcquireWindowDC(window_, false));
        surface_.AttachDC(dc);
    }
    ~WindowTarget() {
        surface_.AttachDC(nullptr);
        if (temporary_) plat::ReleaseWindowDC(window_, reinterpret_cast<uintptr_t>(temporary_));
    }
    WindowTarget(const WindowTarget&) = delete;
    WindowTarget& operator=(const WindowTarget&) = delete;
    cDCSurface* Surface() { return &surface_; }

private:
    cDCSurface surface_;
    plat::WindowHandle window_;
    plat::DC* temporary_ = nullptr;
};

// How the screen goes onto the client area.
enum class Scaling { None, Stretch, Stop };

Scaling ScalingOf(WindowContext* window, const plat::Rect& client) {
    if (!(window->flags & WINDOW_FLAG_SCALED)) return Scaling::None;
    uint32_t screenWidth = static_cast<uint32_t>(window->screenImpl->width);
    uint32_t screenHeight = static_cast<uint32_t>(window->screenImpl->height);
    if (window->screenImpl->width <= 0 || window->screenImpl->height <= 0) return Scaling::Stop;
    uint32_t scaleX = static_cast<uint32_t>(client.Width()) * kUnitScale / screenWidth;
    uint32_t scaleY = static_cast<uint32_t>(client.Height()) * kUnitScale / screenHeight;
    if (scaleX == 0 || scaleY == 0) return Scaling::Stop;
    return scaleX == kUnitScale && scaleY == kUnitScale ? Scaling::None : Scaling::Stretch;
}

void StretchWhole(WindowContext* window, WindowTarget& target, const plat::Rect& client) {
    cSurfaceImplementation* screen = window->screenImpl;
    screen->StretchBlit(target.Surface(), 0, 0, client.Width(), client.Height(), 0, 0, screen->width,
                        screen->height, 0, 0, 0, 0);
    plat::MarkPixelsChanged(window->window, &client);
}

// Copies a rectangle of the screen to the same place of the client area. The
// rectangle is cut to the client area and to the screen, so that nothing
// outside the screen's pixels is read.
void CopyRect(WindowContext* window, WindowTarget& target, const plat::Rect& client, const plat::Rect& rect) {
    cSurfaceImplementation* screen = window->screenImpl;
    plat::Rect area = plat::Intersect(plat::Intersect(rect, client), plat::Rect{0, 0, screen->width, screen->height});
    if (area.IsEmpty()) return;
    screen->Blit(target.Surface(), area.left, area.top, area.left, area.top, area.Width(), area.Height(), 0, 0, 0, 0);
    plat::MarkPixelsChanged(window->window, &area);
}

// Waits, before a timed presentation, for the beam to pass the window's
// bottom edge or for the next vertical blank; never more often than every
// 5 ms, and not at all when the last timed presentation is 20 ms ago.
void WaitForTimedPresentation(WindowContext* window, const plat::VBlank& vblank) {
    int32_t target = 0;
    plat::Rect outer;
    if (plat::GetWindowRect(window->window, &outer)) target = outer.bottom;
    target = std::clamp(target, 0, plat::GetDisplayInfo().height);
    uint32_t elapsed = plat::NowMs() - window->lastTimedPresent;
    if (elapsed <= 4) plat::SleepMs(5 - elapsed);
    if (elapsed >= 20) return;
    uint32_t previous = 0;
    for (int poll = 0; poll < kScanLinePolls; ++poll) {
        uint32_t line = 0;
        bool inBlank = false;
        if (vblank.IsInVBlank(&inBlank) && inBlank) {
            line = kInVBlankLine;
        } else if (!vblank.GetScanLine(&line)) {
            vblank.WaitForVBlankBegin();
            return;
        }
        if (poll > 0 && line == previous) {
            vblank.WaitForVBlankBegin();
            return;
        }
        if (line >= static_cast<uint32_t>(target) || (poll > 0 && line < previous)) return;
        previous = line;
        if (poll + 1 < kScanLinePolls) plat::SleepMs(1);
    }
}

// The road of both presentations to the window: its client area, the target
// and the scaling; a stretched screen is drawn whole, then draw(target,
// client, scaling) does the rest and the windows are shown.
template <class Draw> void PresentThrough(WindowContext* window, Draw draw) {
    plat::Rect client;
    if (!plat::GetClientRect(window->window, &client) || client.IsEmpty()) return;
    WindowTarget target(window);
    Scaling scaling = ScalingOf(window, client);
    if (scaling == Scaling::Stop) return;
    if (scaling == Scaling::Stretch) StretchWhole(window, target, client);
    draw(target, client, scaling);
    plat::FlushWindows();
}

} // namespace

void Window_Present(WindowContext* window) {
    if (!window || (window->secondFlags & WINDOW_PRESENT_OFF) || !window->screenImpl) return;
    int32_t code = window->screenImpl->GetDriverCode();
    if (IsModuleDriverCode(code)) {
        if (window->updateList) window->updateList->count = 0;
        if (!IsModuleScreenDriverCode(code)) return;
        if (window->secondFlags & WINDOW_VBLANK_WAIT) window->screenImpl->WaitVerticalBlank();
        if (window->screen) window->screen->Present();
        LibraryServices& services = GetLibraryServices();
        if (services.purgeSurfaceCache) services.purgeSurfaceCache(window->app);
        return;
    }
    // Out of sight (a minimised window, a child held back): the list waits
    // for the next presentation that shows.
    if (plat::WindowPixelsOnHold(window->window)) return;
    if (window->secondFlags & WINDOW_VBLANK_WAIT) {
        if (window->app && window->app->directDraw) WaitForTimedPresentation(window, *window->app->directDraw);
        window->lastTimedPresent = plat::NowMs();
    }
    PresentThrough(window, [&](WindowTarget& target, const plat::Rect& client, Scaling scaling) {
        if (scaling == Scaling::Stretch) {
            Window_AddUpdateRect(window, nullptr);
        } else if (UpdateRectList* list = window->updateList) {
            int32_t count = std::clamp(list->count, 0, UPDATE_RECT_CAPACITY);
            for (int32_t i = 0; i < count; ++i) {
                const SurfaceRect& r = list->rects[i];
                CopyRect(window, target, client, plat::Rect{r.left, r.top, r.right, r.bottom});
            }
            list->count = 0;
        }
    });
}

void Window_PresentRect(WindowContext* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!window || (window->secondFlags & WINDOW_PRESENT_OFF) || !window->screenImpl) return;
    int32_t code = window->screenImpl->GetDriverCode();
    if (IsModuleDriverCode(code)) {
        if (IsModuleScreenDriverCode(code) && window->screen) window->screen->Present();
        return;
    }
    PresentThrough(window, [&](WindowTarget& target, const plat::Rect& client, Scaling scaling) {
        if (scaling == Scaling::Stretch) return;
        int64_t right = int64_t{x} + width, bottom = int64_t{y} + height;
        CopyRect(window, target, client,
                 plat::Rect{x, y, static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX)),
                            static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX))});
    });
}

void Window_EnablePresent(WindowContext* window, int32_t enable) {
    if (!window) return;
    if (enable) {
        window->secondFlags &= static_cast<uint16_t>(~WINDOW_PRESENT_OFF);
    } else {
        window->secondFlags |= WINDOW_PRESENT_OFF;
    }
}

int32_t Window_CopyToScreen(WindowContext* window) { return window ? 1 : 0; }

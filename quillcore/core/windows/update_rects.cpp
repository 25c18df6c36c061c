// The update-rectangle list of a window.
#include "quillcore/core/windows/update_rects.h"

#include <algorithm>
#include <atomic>

#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/screen_modes.h"

namespace {

// Gathers the changed areas of a logical screen into a short list for presentation. Each report
// goes to the paint watch first, then has its corners put in order and is merged with, or compared
// against, the listed rectangles before Append stores it. Right and bottom edges are exclusive, so
// rectangles that only touch do not overlap. The presentation code and callers of
// Window_GetUpdateList share the count.
bool Overlaps(const SurfaceRect& a, const SurfaceRect& b) {
    return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

// a lies inside b, edges may coincide.
bool Inside(const SurfaceRect& a, const SurfaceRect& b) {
    return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}

SurfaceRect Union(const SurfaceRect& a, const SurfaceRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

void Append(UpdateRectList& list, const SurfaceRect& rect) {
    if (list.count < UPDATE_RECT_CAPACITY) {
        list.rects[list.count++] = rect;
    } else {
        // A full list loses precision but no area: the first entry grows to cover the new
        // rectangle.
        list.rects[0] = Union(list.rects[0], rect);
    }
}

bool ModuleMode(const WindowContext* window) {
    // The application's mode word takes precedence; the window's own is read only without an
    // application.
    uint16_t modeWord = window->app ? window->app->modeWord : window->modeWord;
    return (modeWord & SCREEN_MODE_DISPLAY_MODULE) != 0;
}

std::atomic<PaintWatch> paintWatch{nullptr};

} // namespace

void Window_SetPaintWatch(PaintWatch watch) { paintWatch.store(watch, std::memory_order_relaxed); }

void Window_AddUpdateRect(WindowContext* window, const SurfaceRect* rect) {
    // What is reported was painted.
    if (const PaintWatch watch = paintWatch.load(std::memory_order_relaxed); watch && window) watch(window, rect);
    if (!window || !window->updateList || ModuleMode(window)) return;
    UpdateRectList& list = *window->updateList;
    if (!rect) {
        list.count = 1;
        list.rects[0] = SurfaceRect{0, 0, window->logicalWidth, window->logicalHeight};
        return;
    }
    // The list is the caller's to read and write: a count out of range is
    // taken as the nearest one the list can hold.
    list.count = std::clamp(list.count, 0, UPDATE_RECT_CAPACITY);
    SurfaceRect added{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                      std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    if (window->flags & WINDOW_FLAG_CONTAINMENT) {
        for (int32_t i = 0; i < list.count; ++i) {
            if (Inside(added, list.rects[i])) return;
            if (Inside(list.rects[i], added)) {
                // The search stops here, so later entries that also lie inside the new rectangle
                // stay listed.
                list.rects[i] = added;
                return;
            }
        }
    } else {
        for (int32_t i = 0; i < list.count;) {
            if (!Overlaps(list.rects[i], added)) {
                ++i;
                continue;
            }
            added = Union(added, list.rects[i]);
            list.rects[i] = list.rects[--list.count];
            // The grown rectangle may now reach entries already passed. With {20,0,30,10} and
            // {0,20,25,30} listed, adding {0,5,10,25} misses the first, joins the second into
            // {0,5,25,30}, and only then overlaps the first.
            i = 0;
        }
    }
    Append(list, added);
}

void Window_AddUpdateRect4(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SurfaceRect rect{x1, y1, x2, y2};
    Window_AddUpdateRect(window, &rect);
}

void Window_ClearUpdateRects(WindowContext* window) {
    if (window && window->updateList) window->updateList->count = 0;
}

UpdateRectList* Window_GetUpdateList(WindowContext* window) { return window ? window->updateList : nullptr; }

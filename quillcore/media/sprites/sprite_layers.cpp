// The layer effects of a window's sprites, saved screen rectangles and the
// small entries beside the sprites.
#include <algorithm>

#include "quillcore/core/base/memory.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/media/sprites/sprite_internal.h"

// The old table is freed and the count set to 0 before anything can fail, so a failed allocation
// leaves the window with no layer effects rather than the former ones. A count of zero or less
// just drops the table and still returns 1. Entry pointers taken from Window_GetLayerEffect before
// this call must not be used after it.
int32_t Window_AllocEffectParams(WindowContext* window, int32_t count) {
    if (!window) return 0;
    Mem_Free(&window->layerEffects);
    window->layerEffectCount = 0;
    if (count <= 0) return 1;
    LayerEffect* effects = nullptr;
    if (!Mem_AllocZero(sizeof(LayerEffect) * size_t(count), &effects)) return 0;
    // The block comes back zeroed; the factors alone need a start value other than 0.
    for (int32_t i = 0; i < count; ++i) std::fill(std::begin(effects[i].factors), std::end(effects[i].factors), 1.0f);
    window->layerEffects = effects;
    window->layerEffectCount = count;
    return 1;
}

// With a count of 4, layers 0 to 3 give an entry and layer 4 or -1 gives null.
LayerEffect* Window_GetLayerEffect(WindowContext* window, int32_t layer) {
    if (!window || !window->layerEffects || layer < 0 || layer >= window->layerEffectCount) return nullptr;
    return static_cast<LayerEffect*>(window->layerEffects) + layer;
}

// Leaves the entry's factors as they are; a layer outside the table is ignored without notice.
void Window_SetLayerEffect(WindowContext* window, int32_t layer, uint32_t inkEffect, uintptr_t inkParameter,
                           uint32_t flags) {
    LayerEffect* entry = Window_GetLayerEffect(window, layer);
    if (!entry) return;
    entry->inkEffect = inkEffect;
    entry->inkParameter = inkParameter;
    entry->flags = flags;
}

int32_t Window_SaveRect(WindowContext* window, SaveRectRecord* record, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2) {
    if (!window || !record) return -1;
    cSurfaceImplementation* screen = window->screen ? window->screen->implementation : nullptr;
    int32_t cx = 0, cy = 0, cw = 0, ch = 0;
    if (screen) screen->GetClipRect(&cx, &cy, &cw, &ch);
    // Inclusive corners; the clip's right and bottom are exclusive.
    const int64_t right = std::min(int64_t{x2} + 1, int64_t{cx} + cw);
    // The sum is taken in 64 bits because y2 may be INT32_MAX, where adding 1 would overflow an
    // int32_t.
    const int64_t bottom = std::min(int64_t{y2} + 1, int64_t{cy} + ch);
    // With x1 = 10, x2 = 19 and a clip from 0 to 15, the area runs from 10 to 15 exclusive, so the
    // width is 5.
    const SurfaceRect area{std::max(x1, cx), std::max(y1, cy), int32_t(std::max<int64_t>(right, INT32_MIN)),
                           int32_t(std::max<int64_t>(bottom, INT32_MIN))};
    if (!screen || area.left >= area.right || area.top >= area.bottom) {
        sprites::DropSurface(record->surface);
        return -1;
    }
    const int32_t width = area.right - area.left, height = area.bottom - area.top;
    // A surface that is large enough is kept for the next save, so it can be larger than the area;
    // record->rect, not the surface size, tells what part is valid.
    if (record->surface && (record->surface->width < width || record->surface->height < height))
        sprites::DropSurface(record->surface);
    if (!record->surface) {
        cSurfaceHandle& prototype = SurfacePrototypes().MemoryPrototypes[SurfaceDepthClass(screen->depth)];
        record->surface = prototype.implementation->NewInstance(width, height);
        if (!record->surface) return -1;
    }
    screen->Blit(record->surface, 0, 0, area.left, area.top, width, height, 0, 0, 0, 0);
    // Holds the clipped area, which Window_RestoreRect uses both as the target place and as the
    // size to copy.
    record->rect = area;
    return 0;
}

// The record keeps its surface and rectangle, so the same save can be restored again.
void Window_RestoreRect(WindowContext* window, SaveRectRecord* record) {
    if (!window || !record || !record->surface || !window->screen) return;
    const SurfaceRect& r = record->rect;
    Window_AddUpdateRect(window, &r);
    record->surface->Blit(window->screen->implementation, r.left, r.top, 0, 0, r.right - r.left, r.bottom - r.top,
                          0, 0, 0, 0);
}

int32_t Sprite_Reserved(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }

int32_t PtrArray_FindValue(const PtrArray* array, intptr_t value) {
    if (!array || !array->entries) return -1;
    for (int32_t i = 0; i < array->count; ++i)
        if (array->entries[i] == value) return i;
    return -1;
}

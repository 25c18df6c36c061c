// Surfaces for bank images, and the cache of display-ready copies (bank
// table 4) with its two purges.
#include <new>

#include "platform/base/time.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/image_surface.h"

namespace {

// Purges by time act at most once a second, library-wide.
constexpr int32_t kPurgeInterval = 1000;
// Copies unused for longer than this are dropped by the timed purge.
constexpr int32_t kUnusedLimit = 10000;
// Copies more draw passes behind than this are dropped when the display
// module reports that it drops resources.
constexpr uint32_t kPassLimit = 4;
// The notification code that asks for the drop.
constexpr int32_t kDropResources = 0;

struct PurgeState {
    bool purged = false;
    uint32_t lastPurge = 0;
} purgeState;

ImageEntry* Image(AppContext* app, uint32_t handle) {
    return Bank_PeekImage(app, handle);
}

SurfaceCacheEntry* Copy(AppContext* app, uint32_t handle) {
    BankEntry* entry = Bank_GetEntry(app, BANK_SURFACES, handle);
    return entry && entry->headerSize >= sizeof(SurfaceCacheEntry) ? reinterpret_cast<SurfaceCacheEntry*>(entry)
                                                                   : nullptr;
}

void Touch(AppContext* app, SurfaceCacheEntry* copy) {
    if (copy->flags & SURFACE_CACHE_LOCKED || !copy->surface) return;
    copy->lastUse = plat::NowMs();
    copy->lastDrawPass = app->drawPassCount;
}

// The image's copy, looked up or made through the display module's type-7
// prototype and uploaded; the callback is registered on a new copy when asked.
cSurfaceImplementation* LookUpOrMake(AppContext* app, uint32_t handle, uint32_t flags, bool callback) {
    if (SurfaceCacheEntry* copy = Copy(app, handle)) {
        Touch(app, copy);
        return copy->surface;
    }
    ImageEntry* entry = Image(app, handle);
    if (!entry) return nullptr;
    const int module = (app->modeWord & SCREEN_MODE_OLDER_MODULE) ? DISPLAY_MODULE_OLDER : DISPLAY_MODULE_NEWER;
    cSurfaceImplementation* prototype = SurfacePrototypes().ModulePrototypes[module][3].implementation;
    if (!prototype || IsNullSurface(prototype)) return nullptr;

    cImageSurface image(app, entry);
    cSurfaceImplementation* made = prototype->NewInstance(entry->width, entry->height);
    if (!made) return nullptr;
    if (callback)
        made->AddCallback(reinterpret_cast<SurfaceCallback>(&Bank_DropUnusedCopies), nullptr,
                          reinterpret_cast<uintptr_t>(app));
    if (!made->UploadFrom(&image) ||
        !Bank_SetEntry(app, BANK_SURFACES, handle, sizeof(SurfaceCacheEntry), 0, BANK_ENTRY_ZERO, nullptr)) {
        made->Delete();
        return nullptr;
    }
    SurfaceCacheEntry* copy = Copy(app, handle);
    copy->head.refCount = 1;
    copy->surface = made;
    copy->flags = flags;
    if (!(flags & SURFACE_CACHE_LOCKED)) {
        copy->lastUse = plat::NowMs();
        copy->lastDrawPass = app->drawPassCount;
    }
    return made;
}

// Drops every copy that is not locked, has a surface and that the rule picks.
template <class Rule> void DropCopies(AppContext* app, Rule&& stale) {
    const uint32_t highest = Bank_GetHighestHandle(app, BANK_SURFACES);
    for (uint32_t h = 1; h <= highest; ++h) {
        SurfaceCacheEntry* copy = Copy(app, h);
        if (copy && !(copy->flags & SURFACE_CACHE_LOCKED) && copy->surface && stale(*copy))
            Bank_DropEntry(app, BANK_SURFACES, h);
    }
}

// Bank_MakeSurface; writes: the caller may write the image through a view.
int32_t MakeSurface(AppContext* app, uint32_t handle, cSurfaceHandle* out, int32_t kind, bool writes) {
    if (!app || !out) return 0;
    ImageEntry* entry = Image(app, handle);
    if (!entry) return 0;
    if (kind == 2 && (app->modeWord & SCREEN_MODE_DISPLAY_MODULE)) {
        cSurfaceImplementation* copy = LookUpOrMake(app, handle, 0, false);
        cSurfaceImplementation* instance = copy ? copy->NewInstance(copy->width, copy->height) : nullptr;
        if (!instance) return 0;
        SetSurfacePrototype(out, instance);
        return 1;
    }
    out->Release();
    auto* view = new (std::nothrow) cImageSurface(app, entry);
    if (!view) return 0;
    if (kind == 1 && view->NeedsConversion()) {
        cSurfaceImplementation* plain = view->NewInstance(entry->width, entry->height);
        if (plain) view->Blit(plain, 0, 0, 0, 0, entry->width, entry->height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
        delete view;
        if (!plain) return 0;
        SetSurfacePrototype(out, plain);
        return 1;
    }
    if (writes) view->CountWrites();
    SetSurfacePrototype(out, view);
    return 1;
}

} // namespace

int32_t Bank_MakeSurface(AppContext* app, uint32_t handle, cSurfaceHandle* out, int32_t kind) {
    return MakeSurface(app, handle, out, kind, true);
}

int32_t Bank_MakeReadSurface(AppContext* app, uint32_t handle, cSurfaceHandle* out, int32_t kind) {
    return MakeSurface(app, handle, out, kind, false);
}

cSurfaceImplementation* Bank_GetDrawSurface(AppContext* app, uint32_t handle, uint32_t flags) {
    if (!app) return nullptr;
    return LookUpOrMake(app, handle, flags, true);
}

int32_t Bank_FreeDrawSurface(AppContext* app, uint32_t handle) {
    SurfaceCacheEntry* copy = Copy(app, handle);
    if (!copy) return 0;
    if (copy->surface) copy->surface->Delete();
    copy->surface = nullptr;
    return Bank_Release(app, BANK_SURFACES, handle);
}

void Bank_PurgeSurfaceCache(AppContext* app) {
    if (!app) return;
    const uint32_t now = plat::NowMs();
    if (purgeState.purged && plat::MsDiff(now, purgeState.lastPurge) < kPurgeInterval) return;
    purgeState.purged = true;
    purgeState.lastPurge = now;
    DropCopies(app, [&](const SurfaceCacheEntry& copy) { return plat::MsDiff(now, copy.lastUse) > kUnusedLimit; });
}

void Bank_DropUnusedCopies(int32_t code, uintptr_t user) {
    auto* app = reinterpret_cast<AppContext*>(user);
    if (code != kDropResources || !app) return;
    DropCopies(app, [&](const SurfaceCacheEntry& copy) { return app->drawPassCount - copy.lastDrawPass > kPassLimit; });
}

void ResetSurfaceCacheState() { purgeState = PurgeState{}; }

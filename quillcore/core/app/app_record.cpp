#include "quillcore/core/app/app_record.h"

#include <atomic>
#include <new>

#include "platform/base/threads.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/base/thread_attach.h"

namespace {

// Thread-local slot of the per-thread application lists, made by the load (or,
// without one, by the first application under the lock).
std::atomic<plat::TlsSlot> appListSlot{plat::TLS_NO_SLOT};
plat::Lock appListLock;

void FreeAppList(void* value) {
    auto* list = static_cast<HandleList*>(value);
    HandleList_Free(list);
    Mem_Free(&list);
}

void MakeScreenPrototype(AppContext* app) {
    LibraryServices& services = GetLibraryServices();
    if (app->screenPrototype && services.deleteScreenPrototype) services.deleteScreenPrototype(app->screenPrototype);
    app->screenPrototype = nullptr;
    if (!services.createScreenPrototype) return;
    int depth = DepthOfModeCode(app->modeWord & SCREEN_MODE_CODE_MASK);
    app->screenPrototype = services.createScreenPrototype(depth, depth == 8 ? app->palette : nullptr);
}

int ModeOf(AppContext* app) { return app->modeWord & 0xF; }

} // namespace

void App_SetPalette(AppContext* app, plat::PaletteHandle gdiPalette, PaletteRecord* record) {
    if (!app) return;
    PaletteRecord* chosen = nullptr;
    if (record) {
        Palette_AddRef(record);
        chosen = record;
    } else if (gdiPalette) {
        LogicalPalette read;
        read.count = PALETTE_ENTRIES;
        plat::GetPaletteEntries(gdiPalette, 0, PALETTE_ENTRIES, read.entries);
        chosen = Palette_GetShared(&read);
    } else {
        chosen = Palette_GetDefaultShared();
    }
    if (gdiPalette) {
        // The palette object handed in belongs to the record from now on.
        if (!chosen) {
            plat::DeletePalette(gdiPalette);
        } else if (chosen->gdiPalette != gdiPalette) {
            if (chosen->gdiPalette) plat::DeletePalette(chosen->gdiPalette);
            chosen->gdiPalette = gdiPalette;
        }
    }
    PaletteRecord* previous = app->palette;
    app->palette = chosen;
    Palette_Release(previous);
    if (chosen) app->darkestIndex = chosen->darkestIndex;
    LibraryServices& services = GetLibraryServices();
    if (app->screenPrototype && DepthOfModeCode(ModeOf(app)) == 8 && services.setSurfacePalette) {
        services.setSurfacePalette(app->screenPrototype, chosen);
    }
}

AppContext* App_Create(void* instance, plat::PaletteHandle palette) {
    AttachCallingThread();
    void* block = nullptr;
    if (!Mem_AllocZero(sizeof(AppContext), &block)) return nullptr;
    AppContext* app = new (block) AppContext();
    app->instance = instance;
    app->modeWord = 3;
    app->sampleVolume = 100;
    app->samplePan = 0;
    app->channelCount = APP_SOUND_CHANNELS;
    for (SoundChannel& channel : app->channels) channel.volume = 100;
    app->music.mciDevice = -1;
    HandleList_Init(&app->windows);
    App_SetPalette(app, palette, nullptr);
    MakeScreenPrototype(app);

    if (appListSlot == plat::TLS_NO_SLOT) {
        plat::LockGuard guard(appListLock);
        if (appListSlot == plat::TLS_NO_SLOT) appListSlot = plat::AllocTlsSlot(FreeAppList);
    }
    if (const plat::TlsSlot slot = appListSlot; slot != plat::TLS_NO_SLOT) {
        auto* list = static_cast<HandleList*>(plat::GetTlsValue(slot));
        if (!list && Mem_AllocZero(sizeof(HandleList), &list)) {
            HandleList_Init(list);
            if (!plat::SetTlsValue(slot, list)) Mem_Free(&list);
        }
        if (list) HandleList_AddLast(list, reinterpret_cast<intptr_t>(app));
    }
    return app;
}

int App_SetDisplayMode(AppContext* app, int requested) {
    if (!app) return 0;
    uint32_t request = static_cast<uint32_t>(requested);
    uint32_t code = request & SCREEN_MODE_CODE_MASK;
    if (code == 0) {
        code = static_cast<uint32_t>(GetScreenModeCode());
    } else if (code != 3 && code != 4 && code != 6 && code != 7 && code != 8) {
        code = 3;
    }
    uint32_t word = code;
    if (request & SCREEN_MODE_DISPLAY_MODULE) {
        if (!(request & SCREEN_MODE_OLDER_MODULE)) {
            if (LoadDisplayModule(DISPLAY_MODULE_NEWER)) {
                word = (request & ~SCREEN_MODE_CODE_MASK) |
                       static_cast<uint32_t>(ModeCodeOfDepth(DisplayModulePrototypeDepth(DISPLAY_MODULE_NEWER, SURFACE_TYPE_SCREEN)));
            } else {
                request |= SCREEN_MODE_OLDER_MODULE;
            }
        }
        if ((request & SCREEN_MODE_OLDER_MODULE) && LoadDisplayModule(DISPLAY_MODULE_OLDER)) {
            word = (request & ~SCREEN_MODE_CODE_MASK) |
                   static_cast<uint32_t>(ModeCodeOfDepth(DisplayModulePrototypeDepth(DISPLAY_MODULE_OLDER, SURFACE_TYPE_SCREEN)));
        }
    }
    app->modeWord = static_cast<uint16_t>(word);
    MakeScreenPrototype(app);
    LibraryServices& services = GetLibraryServices();
    if (services.setWindowModeWord) {
        App_ForEachWindow(app, [&](WindowContext* window) { services.setWindowModeWord(window, app->modeWord); });
    }
    return app->modeWord;
}

namespace {
void FreeRecord(AppContext* app) {
    HandleList_Free(&app->windows);
    Mem_Free(&app);
}
} // namespace

void App_Hold(AppContext* app) {
    if (app) ++app->holds;
}

void App_Release(AppContext* app) {
    if (!app || app->holds <= 0) return;
    if (--app->holds == 0 && app->freePending) FreeRecord(app);
}

void App_Destroy(AppContext* app) {
    if (!app || (app->flags & APP_FLAG_DESTROYING) || app->freePending) return;
    app->flags |= APP_FLAG_DESTROYING;
    LibraryServices& services = GetLibraryServices();
    if (services.stopSound) {
        services.stopSound(app, 2);
        services.stopSound(app, 1);
    }
    // Destroying a window may destroy others (its children) with it, so the
    // list is read afresh after each one; a window that stays listed is taken
    // off so that the loop always ends.
    while (int32_t first = app->windows.first) {
        intptr_t window = HandleList_GetValue(&app->windows, first);
        if (services.destroyWindow && window) services.destroyWindow(reinterpret_cast<WindowContext*>(window));
        if (app->windows.first == first && HandleList_GetValue(&app->windows, first) == window) {
            HandleList_Remove(&app->windows, first);
        }
    }
    Mem_BeginUpdate();
    if (services.freeBankTable) {
        services.freeBankTable(app, 0);
        services.freeBankTable(app, 5);
        services.freeBankTable(app, 1);
    }
    Mem_EndUpdate();
    Palette_Release(app->palette);
    app->palette = nullptr;
    if (app->screenPrototype && services.deleteScreenPrototype) services.deleteScreenPrototype(app->screenPrototype);
    app->screenPrototype = nullptr;
    if (HandleList* list = App_GetThreadList()) {
        if (int32_t handle = HandleList_Find(list, reinterpret_cast<intptr_t>(app))) HandleList_Remove(list, handle);
        if (list->first == 0) App_FreeThreadList();
    }
    app->flags &= static_cast<uint16_t>(~APP_FLAG_DESTROYING);
    delete app->directDraw;
    app->directDraw = nullptr;
    if (app->holds > 0) {
        // A window's destruction or creation further up the stack still
        // reads the record; the last of them frees it.
        app->freePending = 1;
        return;
    }
    FreeRecord(app);
}

int App_CreateDirectDraw(AppContext* app) {
    if (!app) return 0;
    if (!app->directDraw) app->directDraw = plat::CreateVBlank().release();
    return app->directDraw ? 1 : 0;
}

HandleList* App_GetThreadList() {
    if (appListSlot == plat::TLS_NO_SLOT) return nullptr;
    return static_cast<HandleList*>(plat::GetTlsValue(appListSlot));
}

std::vector<WindowContext*> App_GetWindows(AppContext* app) {
    std::vector<WindowContext*> windows;
    App_ForEachWindow(app, [&](WindowContext* window) { windows.push_back(window); });
    return windows;
}

void App_FreeThreadList() {
    if (appListSlot == plat::TLS_NO_SLOT) return;
    void* list = plat::GetTlsValue(appListSlot);
    if (!list) return;
    FreeAppList(list);
    plat::SetTlsValue(appListSlot, nullptr);
}

void App_BeginLoad() {
    // A thread's list is freed when it ends even when the thread-exit call
    // runs after its slot was cleared.
    appListSlot = plat::AllocTlsSlot(FreeAppList);
}

void App_EndLoad() {
    App_FreeThreadList();
    if (appListSlot != plat::TLS_NO_SLOT) plat::FreeTlsSlot(appListSlot);
    appListSlot = plat::TLS_NO_SLOT;
}

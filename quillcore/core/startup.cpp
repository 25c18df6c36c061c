/*
 * Keeps the library's process-wide and per-thread state, and creates, switches and tears down
 * application records on top of it. LibraryMain's process attach makes the thread-local slots,
 * installs the services, records the library's path and the desktop's mode code, and counts a
 * start for the loading thread. App_Create and App_SetDisplayMode then build the screen prototype
 * from the mode word, whose depth may come from a display module. Surfaces, windows, sound and
 * banks are reached through LibraryServices pointers, each tested for null before its call. The
 * start list and its counts change only under the library's lock.
 */
#include "quillcore/core/startup.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/resources.h"
#include "platform/threads.h"
#include "quillcore/core/memory.h"

const char* const kDisplayModuleFiles[2] = {"quilld3d8.so", "quilld3d9.so"};

namespace {

// Library-wide values, reset at every load.
void* libraryInstance = nullptr;
// Stays empty when the path does not fit; display modules are then asked for by bare file name.
char libraryPath[4096] = "";
int screenModeCode = 8;
std::atomic<uint32_t> processorFeatures{0};
int platformFlag = 0;

// Thread-local slot of the per-thread application lists, made by the load (or,
// without one, by the first application under the library's lock).
std::atomic<plat::TlsSlot> appListSlot{plat::TLS_NO_SLOT};
// Thread-local slot that marks a thread attached by this load with the load's
// generation; its exit call runs when such a thread ends. Made at load and
// freed at unload, so nothing registered outside the library points into it
// once it is gone.
plat::TlsSlot threadExitSlot = plat::TLS_NO_SLOT;

// The library's lock, the start-up list {thread, start count} and the global
// start count.
plat::Lock libraryLock;
plat::Lock& LibraryLock() { return libraryLock; }
struct StartRecord {
    plat::ThreadId threadId;
    int32_t startCount;
};
PtrVec startList;
// Counts threads that hold a start record, not starts: two threads with three starts each make 2.
int32_t startedThreads = 0;

DisplayModuleRecord displayModules[2] = {};
DisplayModuleLoader moduleLoader = nullptr;

// Load state: the thread that loaded the library is attached by the load;
// others on first use, once per load.
std::atomic<bool> processAttached{false};
// Raised before each load is published, so the first load is 1 and a thread's initial mark of 0
// does not match it.
std::atomic<int> loadGeneration{0};
plat::ThreadId loadingThread = 0;
thread_local int threadAttachedGeneration = 0;

// The slot value is the generation itself cast to a pointer, not an address. A thread attached in
// load 1 that ends during load 2 compares unequal and leaves the newer load's state alone.
void ThreadExitCallback(void* generation) {
    if (processAttached && static_cast<int>(reinterpret_cast<intptr_t>(generation)) == loadGeneration) {
        LibraryMain(LIBRARY_THREAD_DETACH);
    }
}

StartRecord* StartRecordAt(int32_t index) { return reinterpret_cast<StartRecord*>(startList.entries[index]); }

// The caller holds the library's lock, since another thread may grow or shrink the list during the
// scan. -1 means the thread has no counted start.
int32_t FindStartRecord(plat::ThreadId thread) {
    for (int32_t i = 0; i < startList.count; ++i) {
        if (StartRecordAt(i)->threadId == thread) return i;
    }
    return -1;
}

// Needs the lock held and an index from FindStartRecord. The record is a heap block of its own, so
// it is freed before its pointer leaves the list; the last removal gives up the list's storage
// too.
void RemoveStartRecord(int32_t index) {
    StartRecord* record = StartRecordAt(index);
    Mem_Free(&record);
    PtrVec_RemoveAt(&startList.entries, &startList.count, &startList.capacity, index);
    if (startList.count == 0) PtrArray_DeleteAll<StartRecord>(&startList);
}

// Wipes the failed flags as well, so a module that could not be loaded is tried again after the
// next library load.
void ResetDisplayModules() {
    for (int which = 0; which < 2; ++which) {
        if (displayModules[which].module) plat::FreeModule(displayModules[which].module);
        displayModules[which] = {};
    }
}

// Serves both as the slot's exit callback and as the direct clean-up. It frees the list and its
// nodes, not the applications the list names.
void FreeAppList(void* value) {
    auto* list = static_cast<HandleList*>(value);
    HandleList_Free(list);
    Mem_Free(&list);
}

void FreeThreadAppList() {
    if (appListSlot == plat::TLS_NO_SLOT) return;
    void* list = plat::GetTlsValue(appListSlot);
    if (!list) return;
    FreeAppList(list);
    // Without this, a later App_GetThreadList on the same thread would return the freed list.
    plat::SetTlsValue(appListSlot, nullptr);
}

cSurfaceImplementation* ModulePrototype(int which, int type) {
    LibraryServices& services = GetLibraryServices();
    return services.getModulePrototype ? services.getModulePrototype(which, type) : nullptr;
}

int ModulePrototypeDepth(int which, int type) {
    LibraryServices& services = GetLibraryServices();
    cSurfaceImplementation* prototype = ModulePrototype(which, type);
    return prototype && services.surfaceDepth ? services.surfaceDepth(prototype) : 0;
}

// Call after the mode word and palette are set, because both are read here. Word 3 gives depth 8
// and passes the palette; word 0x18 masks to code 8, depth 32, and passes none. If no new
// prototype can be made, the old one is still gone and the field is null.
void MakeScreenPrototype(AppContext* app) {
    LibraryServices& services = GetLibraryServices();
    if (app->screenPrototype && services.deleteScreenPrototype) services.deleteScreenPrototype(app->screenPrototype);
    app->screenPrototype = nullptr;
    if (!services.createScreenPrototype) return;
    int depth = DepthOfModeCode(app->modeWord & SCREEN_MODE_CODE_MASK);
    app->screenPrototype = services.createScreenPrototype(depth, depth == 8 ? app->palette : nullptr);
}

void BindDisplayModule(int which) {
    DisplayModuleRecord& record = displayModules[which];
    std::string path = GetLibraryPath();
    // Keeps the folder with its slash and appends the module's name. For an empty path rfind gives
    // npos, npos + 1 wraps to 0, and the bare file name remains.
    path = path.substr(0, path.rfind('/') + 1) + kDisplayModuleFiles[which];
    record.module = moduleLoader ? moduleLoader(path.c_str()) : plat::LoadModule(path.c_str());
    if (!record.module) {
        record.failed = 1;
        return;
    }
    record.SEInitialize = reinterpret_cast<int (*)()>(plat::GetModuleSymbol(record.module, "SEInitialize"));
    record.SEFree = reinterpret_cast<void (*)()>(plat::GetModuleSymbol(record.module, "SEFree"));
    record.SEGetSIPrototype =
        reinterpret_cast<cSurfaceImplementation* (*)(int)>(plat::GetModuleSymbol(record.module, "SEGetSIPrototype"));
    // The order matters: the three pointers are tested first, so SEInitialize is called only when
    // all of them were found.
    if (!record.SEInitialize || !record.SEFree || !record.SEGetSIPrototype || record.SEInitialize() == 0) {
        plat::FreeModule(record.module);
        // Clears the entry points, which would otherwise point into the unloaded module. The
        // failed flag is set afterwards because this reset clears it too.
        record = {};
        record.failed = 1;
    }
}

} // namespace

void AttachCallingThread() {
    if (!processAttached) return;
    int generation = loadGeneration;
    // The loading thread is left out because process attach starts its palettes through
    // InitSurfaceLibrary.
    if (threadAttachedGeneration == generation || plat::CurrentThreadId() == loadingThread) return;
    // Marked before LibraryMain runs, so a nested call on this thread returns at once instead of
    // attaching twice.
    threadAttachedGeneration = generation;
    plat::SetTlsValue(threadExitSlot, reinterpret_cast<void*>(static_cast<intptr_t>(generation)));
    LibraryMain(LIBRARY_THREAD_ATTACH);
}

// --- processor features ---

uint32_t ComputeProcessorFeatures(const plat::CpuInfo& cpu) {
    // Each step below requires the one before it: a processor reporting MMX and SSE2 but not SSE
    // gets 1, not 5.
    if (!cpu.identified || !cpu.hasFeatureLeaf || cpu.family < 5) return 0;
    // Bits 30 and 31 of this leaf are not the extended 3-D flags; those bits of
    // the word stay 0.
    uint32_t edx = cpu.featureEdx;
    if (!(edx & plat::CPU_EDX_MMX)) return 0;
    if (!(edx & plat::CPU_EDX_SSE)) return PROCESSOR_FEATURE_MMX;
    if (!(edx & plat::CPU_EDX_SSE2)) return PROCESSOR_FEATURE_MMX | PROCESSOR_FEATURE_SSE;
    return PROCESSOR_FEATURE_MMX | PROCESSOR_FEATURE_SSE | PROCESSOR_FEATURE_SSE2;
}

uint32_t GetProcessorFeatures() { return processorFeatures; }

void SetProcessorFeatures(uint32_t features) { processorFeatures = features; }

// --- screen modes ---

int DepthOfModeCode(int code) {
    static constexpr int depths[9] = {0, 1, 4, 8, 24, 4, 15, 16, 32};
    return code >= 0 && code <= 8 ? depths[code] : 0;
}

// Not an exact inverse of DepthOfModeCode: depth 4 gives code 3, which stands for depth 8. A depth
// of 0, as from a missing module prototype, also gives 3.
int ModeCodeOfDepth(int depth) {
    if (depth <= 8) return 3;
    if (depth <= 15) return 6;
    if (depth == 16) return 7;
    if (depth <= 24) return 4;
    return 8;
}

// Differs from ModeCodeOfDepth at the low end: a 4-bit desktop gives 2 here, not 3. At 16 bits the
// settings win over the probe, so settingsBits 15 gives 6 and 16 gives 7 whatever probedFifteen
// says.
int DesktopModeCode(int bitsPerPixel, int settingsBits, bool probedFifteen) {
    if (bitsPerPixel <= 0) return 8;
    if (bitsPerPixel == 16) {
        if (settingsBits > 0) return settingsBits == 15 ? 6 : 7;
        return probedFifteen ? 6 : 7;
    }
    if (bitsPerPixel <= 4) return 2;
    if (bitsPerPixel <= 8) return 3;
    if (bitsPerPixel <= 15) return 6;
    if (bitsPerPixel < 25) return 4;
    return 8;
}

int GetScreenModeCode() { return screenModeCode; }

// --- the application record ---

AppContext* App_Create(void* instance, plat::PaletteHandle palette) {
    AttachCallingThread();
    void* block = nullptr;
    if (!Mem_AllocZero(sizeof(AppContext), &block)) return nullptr;
    // The block is plain library memory, so the record is constructed in place and later released
    // with Mem_Free, without a destructor call.
    AppContext* app = new (block) AppContext();
    app->instance = instance;
    app->modeWord = 3;
    app->sampleVolume = 100;
    app->samplePan = 0;
    app->channelCount = APP_SOUND_CHANNELS;
    for (SoundChannel& channel : app->channels) channel.volume = 100;
    app->music.mciDevice = -1;
    HandleList_Init(&app->windows);
    // The palette goes in before the prototype, since the starting mode word 3 means 8 bits and
    // the prototype takes app->palette.
    App_SetPalette(app, palette, nullptr);
    MakeScreenPrototype(app);

    if (appListSlot == plat::TLS_NO_SLOT) {
        plat::LockGuard guard(LibraryLock());
        // Tested again under the lock, so two threads that both saw no slot do not each allocate
        // one.
        if (appListSlot == plat::TLS_NO_SLOT) appListSlot = plat::AllocTlsSlot(FreeAppList);
    }
    if (const plat::TlsSlot slot = appListSlot; slot != plat::TLS_NO_SLOT) {
        auto* list = static_cast<HandleList*>(plat::GetTlsValue(slot));
        // Failing to make or store the list does not fail the creation; the application is still
        // returned, just not listed for this thread.
        if (!list && Mem_AllocZero(sizeof(HandleList), &list)) {
            HandleList_Init(list);
            if (!plat::SetTlsValue(slot, list)) Mem_Free(&list);
        }
        if (list) HandleList_AddLast(list, reinterpret_cast<intptr_t>(app));
    }
    return app;
}

// Request 0x13 with a newer module of depth 32 gives 0x18: the flags stay and the module's depth
// replaces code 3. If only the older module loads, bit 0x80 is added and the same depth gives
// 0x98. If neither loads, the module flags are dropped and the word is plain 3.
int App_SetDisplayMode(AppContext* app, int requested) {
    if (!app) return 0;
    uint32_t request = static_cast<uint32_t>(requested);
    uint32_t code = request & SCREEN_MODE_CODE_MASK;
    // Code 0 means the desktop's code and is taken as found, even 2; the test for supported codes
    // applies only to codes the caller names, so a requested 5 becomes 3.
    if (code == 0) {
        code = static_cast<uint32_t>(screenModeCode);
    } else if (code != 3 && code != 4 && code != 6 && code != 7 && code != 8) {
        code = 3;
    }
    uint32_t word = code;
    if (request & SCREEN_MODE_DISPLAY_MODULE) {
        if (!(request & SCREEN_MODE_OLDER_MODULE)) {
            if (LoadDisplayModule(DISPLAY_MODULE_NEWER)) {
                word = (request & ~SCREEN_MODE_CODE_MASK) |
                       static_cast<uint32_t>(ModeCodeOfDepth(ModulePrototypeDepth(DISPLAY_MODULE_NEWER, 4)));
            } else {
                request |= SCREEN_MODE_OLDER_MODULE;
            }
        }
        if ((request & SCREEN_MODE_OLDER_MODULE) && LoadDisplayModule(DISPLAY_MODULE_OLDER)) {
            word = (request & ~SCREEN_MODE_CODE_MASK) |
                   static_cast<uint32_t>(ModeCodeOfDepth(ModulePrototypeDepth(DISPLAY_MODULE_OLDER, 4)));
        }
    }
    app->modeWord = static_cast<uint16_t>(word);
    // Runs after the word is stored and before the windows are told, so the prototype already
    // matches when they receive the new word.
    MakeScreenPrototype(app);
    LibraryServices& services = GetLibraryServices();
    if (services.setWindowModeWord) {
        for (WindowContext* window : App_GetWindows(app)) services.setWindowModeWord(window, app->modeWord);
    }
    return app->modeWord;
}

void App_Destroy(AppContext* app) {
    if (!app || (app->flags & APP_FLAG_DESTROYING)) return;
    // Stays set while the services run, so a window or sound clean-up that calls App_Destroy for
    // this application returns at once.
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
        // Both the handle and its value must be unchanged; a handle that now stands for a
        // different window is left for the next round.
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
        // Removing the thread's last application frees the list as well; App_Create makes a new
        // one when needed.
        if (list->first == 0) FreeThreadAppList();
    }
    app->flags &= static_cast<uint16_t>(~APP_FLAG_DESTROYING);
    // Deleted by hand because the record owns this object through a raw pointer and has no
    // destructor to do it.
    delete app->directDraw;
    app->directDraw = nullptr;
    HandleList_Free(&app->windows);
    Mem_Free(&app);
}

int App_CreateDirectDraw(AppContext* app) {
    if (!app) return 0;
    // release() hands ownership to the record. A failed creation leaves null, so a later call
    // tries again.
    if (!app->directDraw) app->directDraw = plat::CreateVBlank().release();
    return app->directDraw ? 1 : 0;
}

HandleList* App_GetThreadList() {
    if (appListSlot == plat::TLS_NO_SLOT) return nullptr;
    return static_cast<HandleList*>(plat::GetTlsValue(appListSlot));
}

// The result is a snapshot of pointers, so list changes made while a caller walks it do not
// disturb the walk; it does not keep the windows alive.
std::vector<WindowContext*> App_GetWindows(AppContext* app) {
    std::vector<WindowContext*> windows;
    if (!app) return windows;
    int32_t cursor = app->windows.first;
    while (cursor) {
        intptr_t value = HandleList_Next(&app->windows, &cursor);
        if (value) windows.push_back(reinterpret_cast<WindowContext*>(value));
    }
    return windows;
}

// --- the surface library's start and end ---

void InitSurfaceLibrary() {
    AttachCallingThread();
    plat::LockGuard guard(LibraryLock());
    plat::ThreadId thread = plat::CurrentThreadId();
    int32_t found = FindStartRecord(thread);
    if (found >= 0) {
        ++StartRecordAt(found)->startCount;
        return;
    }
    int32_t index = startList.count;
    // When the list cannot grow nothing has been counted, so a later FreeThreadData finds no
    // record and does nothing.
    if (PtrVec_SetRecordCount<StartRecord>(&startList, index + 1) < 0) return;
    *StartRecordAt(index) = {thread, 1};
    platformFlag = 1;
    processorFeatures = ComputeProcessorFeatures(plat::GetCpuInfo());
    Palette_ThreadStart();
    // Registration happens under the lock, so another thread's first start waits until the
    // prototypes are registered.
    if (++startedThreads == 1) {
        LibraryServices& services = GetLibraryServices();
        if (services.registerBuiltinPrototypes) services.registerBuiltinPrototypes();
    }
}

void FreeThreadData() {
    {
        plat::LockGuard guard(LibraryLock());
        int32_t found = FindStartRecord(plat::CurrentThreadId());
        if (found < 0) return;
        StartRecord* record = StartRecordAt(found);
        if (record->startCount > 0) --record->startCount;
        if (record->startCount > 0) return;
        RemoveStartRecord(found);
        if (--startedThreads == 0) {
            LibraryServices& services = GetLibraryServices();
            if (services.releaseBuiltinPrototypes) services.releaseBuiltinPrototypes();
        }
    }
    // Reached only when the thread's last start is undone, and after the lock's scope has closed.
    // Prototypes released above are therefore gone before this thread's palettes end.
    Palette_ThreadEnd();
}

// --- display modules ---

int LoadDisplayModule(int which) {
    if (which != DISPLAY_MODULE_OLDER && which != DISPLAY_MODULE_NEWER) return 0;
    // An installed type-4 prototype settles the matter before the record is looked at. A module
    // that is bound but lacks its prototypes is not loaded again; the loop below just installs
    // them.
    if (ModulePrototype(which, 4)) return 1;
    DisplayModuleRecord& record = displayModules[which];
    if (record.failed) return 0;
    if (!record.module) BindDisplayModule(which);
    if (record.module) {
        LibraryServices& services = GetLibraryServices();
        for (int type = 4; type <= 7; ++type) {
            cSurfaceImplementation* prototype = record.SEGetSIPrototype(type);
            if (prototype && services.setModulePrototype) services.setModulePrototype(which, type, prototype);
        }
    }
    // Success is judged by the installed prototype, not by the load: a module that binds but
    // supplies no type 4 stays loaded and still answers 0.
    return ModulePrototype(which, 4) ? 1 : 0;
}

DisplayModuleRecord* GetDisplayModuleRecord(int which) {
    return which == DISPLAY_MODULE_OLDER || which == DISPLAY_MODULE_NEWER ? &displayModules[which] : nullptr;
}

void UnloadDisplayModule(int which) {
    DisplayModuleRecord* record = GetDisplayModuleRecord(which);
    if (!record || !record->module) return;
    plat::FreeModule(record->module);
    int32_t failed = record->failed;
    *record = {};
    record->failed = failed;
}

void SetDisplayModuleLoader(DisplayModuleLoader loader) { moduleLoader = loader; }

// --- the library itself ---

int LibraryMain(int reason) {
    switch (reason) {
    case LIBRARY_PROCESS_ATTACH: {
        if (processAttached) return 1;
        // The generation, loading thread and slots are set before processAttached turns true,
        // because AttachCallingThread reads them once it sees that flag.
        ++loadGeneration;
        loadingThread = plat::CurrentThreadId();
        // A thread's list is freed when it ends even when the thread-exit
        // call runs after its slot was cleared.
        appListSlot = plat::AllocTlsSlot(FreeAppList);
        threadExitSlot = plat::AllocTlsSlot(ThreadExitCallback);
        processAttached = true;
        // Must precede InitSurfaceLibrary below, which registers the built-in prototypes through
        // these services.
        InstallLibraryServices();
        libraryInstance = plat::ModuleContaining(reinterpret_cast<const void*>(&LibraryMain));
        std::string path = plat::ModulePathOf(reinterpret_cast<const void*>(&LibraryMain));
        // The terminator needs a byte, so the longest path kept is 4095 characters.
        if (path.size() >= sizeof libraryPath) path.clear(); // no folder to find modules in
        std::memcpy(libraryPath, path.c_str(), path.size() + 1);
        screenModeCode = 8;
        Palette_ProcessStart();
        plat::DisplayInfo desktop = plat::GetDisplayInfo();
        if (desktop.available) {
            // Planar displays count in full: 1 bit on 4 planes makes 4, which gives code 2.
            int bits = desktop.bitsPerPixel * desktop.planes;
            int settingsBits = 0;
            bool probed = false;
            if (bits == 16) {
                plat::DisplayMode current;
                if (plat::GetCurrentDisplayMode(&current)) {
                    settingsBits = current.bitsPerPixel;
                } else {
                    probed = plat::ProbeDesktopIs15Bit();
                }
            }
            screenModeCode = DesktopModeCode(bits, settingsBits, probed);
        }
        InitSurfaceLibrary();
        return 1;
    }
    case LIBRARY_THREAD_ATTACH:
        Palette_ThreadStart();
        return 1;
    case LIBRARY_THREAD_DETACH:
        Palette_ThreadEnd();
        FreeThreadAppList();
        return 1;
    case LIBRARY_PROCESS_DETACH: {
        if (!processAttached) return 1;
        // Undoes the one start made by process attach. Starts still open, on this thread or
        // others, are dropped under the lock below.
        FreeThreadData();
        // Nothing of this load outlives it: the start-up list, the
        // prototypes (when a thread never ended its start; before the
        // palettes that 8-bit prototypes hold go) and the modules.
        {
            plat::LockGuard guard(LibraryLock());
            // A count above 0 means FreeThreadData has not released the prototypes yet, so they
            // are released once and not twice.
            if (startedThreads > 0) {
                LibraryServices& services = GetLibraryServices();
                if (services.releaseBuiltinPrototypes) services.releaseBuiltinPrototypes();
            }
            PtrArray_DeleteAll<StartRecord>(&startList);
            startedThreads = 0;
        }
        Palette_ProcessEnd();
        // Has to come before the slot is freed, because the list is found through it.
        FreeThreadAppList();
        if (appListSlot != plat::TLS_NO_SLOT) plat::FreeTlsSlot(appListSlot);
        appListSlot = plat::TLS_NO_SLOT;
        if (threadExitSlot != plat::TLS_NO_SLOT) plat::FreeTlsSlot(threadExitSlot);
        threadExitSlot = plat::TLS_NO_SLOT;
        ResetDisplayModules();
        processAttached = false;
        return 1;
    }
    default:
        return 1;
    }
}

void* GetLibraryInstance() { return libraryInstance; }

const char* GetLibraryPath() { return libraryPath; }

int GetPlatformFlag() { return platformFlag; }

/*
 * Holds the run state in two places, the RunGlobals object and the Services() record, and switches
 * the parts that belong to an application together when another becomes current. The open
 * applications are a separate array of pointers, not owned by it. The screen mode is settled in
 * stages: header flags become a mode word, the library's answer becomes a code, and the code gives
 * the colour depth and surface prototype, so ChooseScreenMode has to come before SetDisplayDepth.
 * The allocation routines at the end share one test hook.
 */
#include "quillrun/app/base/run_globals.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/heap.h"
#include "platform/draw/palette.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/window.h"

namespace quillrun {

namespace {

constexpr int32_t kOpenListStep = 10;

} // namespace

RunGlobals& Run() {
    // Built on first use, so it is ready even for code that runs during static initialisation.
    static RunGlobals globals;
    return globals;
}

ApplicationRecord* CurrentApplication() { return Services().currentApplication; }
FrameRecord* CurrentFrame() { return Services().currentFrame; }
RunHeader* CurrentRunHeader() { return Services().currentRunHeader; }

ApplicationRecord* SetCurrentApplication(ApplicationRecord* app) {
    // Answering app itself makes the caller's later restore do nothing as well, so nested guards
    // for one application are cheap.
    if (app == Services().currentApplication) return app;
    // The same frame record keeps the run header that is current, so a
    // switch back always finds the frame's own.
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (frame != Services().currentFrame) {
        Services().currentRunHeader = frame ? frame->runHeader : nullptr;
        Services().currentFrame = frame;
    }
    ApplicationRecord* previous = Services().currentApplication;
    Services().currentApplication = app;
    Services().frameWindow = app ? app->frameWindow : nullptr;
    Services().frameWindowRecord = app ? app->frameWindowRecord : nullptr;
    Run().relocation = app ? app->relocation : nullptr;
    // Comes after the window record is stored, since it is passed on from there; without an
    // application it gets null.
    Window_MakeScreenCurrent(Services().frameWindowRecord);
    return previous;
}

// Changes the services record only. The application's own fields have to be set too, or the next
// switch back to it brings the old window in again.
void SetCurrentFrameWindow(plat::WindowTag* window, WindowContext* record) {
    Services().frameWindow = window;
    Services().frameWindowRecord = record;
}

ApplicationRecord* TopLevelApplication(ApplicationRecord* app) {
    while (app && app->parent) app = app->parent;
    return app;
}

AppContext* LibraryContext() { return Services().appContext; }
void SetLibraryContext(AppContext* context) { Services().appContext = context; }
WindowContext* MainWindowRecord() { return Services().mainWindowRecord; }
plat::WindowTag* MainWindow() { return Services().mainWindow; }

void AddOpenApplication(ApplicationRecord* app) {
    RunGlobals& g = Run();
    if (g.openCount == g.openCapacity) {
        const int32_t capacity = g.openCapacity + kOpenListStep;
        // On failure the old array, count and capacity all remain valid, and only the new
        // application is missing. The capacity runs 0, 10, 20 and so on.
        if (!TryReallocT(static_cast<size_t>(capacity) * sizeof(ApplicationRecord*), &g.open)) return;
        g.openCapacity = capacity;
    }
    g.open[g.openCount++] = app;
}

void RemoveOpenApplication(ApplicationRecord* app) {
    RunGlobals& g = Run();
    for (int32_t i = 0; i < g.openCount; ++i) {
        if (g.open[i] != app) continue;
        // Closes the gap and keeps the order: removing index 1 of 3 moves one pointer down. Only
        // the first match is removed.
        std::memmove(g.open + i, g.open + i + 1, static_cast<size_t>(g.openCount - i - 1) * sizeof(ApplicationRecord*));
        --g.openCount;
        break;
    }
    if (g.openCount == 0 && g.open) {
        FreeAndClear(g.open);
        // The capacity must return to 0 with the array gone, or the next add would store through a
        // null pointer.
        g.openCapacity = 0;
    }
}

void FreeOpenApplicationList() {
    RunGlobals& g = Run();
    FreeAndClear(g.open);
    g.openCount = 0;
    g.openCapacity = 0;
}

ApplicationRecord* FindApplicationByWindow(plat::WindowTag* window) {
    RunGlobals& g = Run();
    if (!window) return nullptr;
    // The main window is answered without searching the list, so it works even if the top
    // application could not be added.
    if (window == Services().mainWindow) return TopLevelApplication(Services().currentApplication);
    for (int32_t i = 0; i < g.openCount; ++i) {
        if (g.open[i] && g.open[i]->frameWindow == window) return g.open[i];
    }
    return nullptr;
}

uint16_t ScreenModeWord() { return Services().screenModeWord; }
void SetScreenModeWord(uint16_t word) { Services().screenModeWord = word; }

void ComputeScreenModeFlags() {
    RunGlobals& g = Run();
    // A given override replaces the word whole; the header is not consulted.
    if (g.modeOverrideGiven) {
        Services().screenModeWord = g.modeOverride;
        return;
    }
    uint16_t word = 0;
    if (ApplicationRecord* app = Services().currentApplication) {
        const AppHeader& h = app->header;
        if ((h.flags1 & kAppFlags1FullScreen) && !g.neverFullScreen) word = h.displayMode & kScreenModeDepthMask;
        // The module bits replace the depth instead of joining it: a full-screen application with
        // depth code 7 and the Direct3D 9 flag gets 0x10, not 0x17. With both Direct3D flags set,
        // 9 wins.
        if (h.flags3 & kAppFlags3Direct3D9) {
            word = kScreenModeDisplayModule;
        } else if (h.flags3 & kAppFlags3Direct3D8) {
            word = kScreenModeDisplayModule | kScreenModeOlderModule;
        }
    }
    Services().screenModeWord = word;
}

int ChooseScreenMode() {
    RunGlobals& g = Run();
    // Zero means not chosen yet. If the choice itself ends in 0, the next call goes through it
    // again.
    if (Services().screenModeWord != 0) return 0;
    AppContext* context = Services().appContext;
    ComputeScreenModeFlags();
    uint16_t word = Services().screenModeWord;
    const uint16_t noDepth = static_cast<uint16_t>(~kScreenModeDepthMask);
    int m;
    bool moduleChosen = false;
    if (word & kScreenModeDisplayModule) {
        m = App_SetDisplayMode(context, word & noDepth);
        // The fallbacks run in order: the requested module, then the older one if the answer has
        // neither module bit, then mode 0 without a module. Each answer decides whether the next
        // is tried.
        if (!(m & (kScreenModeDisplayModule | kScreenModeOlderModule)))
            m = App_SetDisplayMode(context, (m & noDepth) | kScreenModeDisplayModule | kScreenModeOlderModule);
        if (m & kScreenModeDisplayModule) {
            moduleChosen = true;
        } else {
            m = App_SetDisplayMode(context, 0);
        }
        word = static_cast<uint16_t>(m);
    } else {
        m = App_SetDisplayMode(context, word & kScreenModeDepthMask);
    }
    if (!moduleChosen) {
        ApplicationRecord* app = Services().currentApplication;
        const int headerDepth = app ? (app->header.displayMode & kScreenModeDepthMask) : 0;
        // A header that asks for code 3 gets it even though the library answered otherwise, but
        // only without an override and when not full screen.
        if (!(m & kScreenModeDisplayModule) && (m & kScreenModeDepthMask) != headerDepth && headerDepth == 3 &&
            (m & kScreenModeDepthMask) != 3 && !g.modeOverrideGiven && !Services().fullScreen)
            word = 3;
    }
    Services().screenModeWord = word;
    // Set once more because the word may have changed since the last request; the code is taken
    // from this answer.
    m = App_SetDisplayMode(context, word);
    g.screenModeCode = m & kScreenModeDepthMask;
    // Codes 0, 2 and 5 are not kept: mode 3 is requested instead and its answer stored. The mode
    // word stays as it was.
    if (g.screenModeCode == 0 || g.screenModeCode == 2 || g.screenModeCode == 5) {
        m = App_SetDisplayMode(context, 3);
        g.screenModeCode = m & kScreenModeDepthMask;
    }
    ApplicationRecord* app = Services().currentApplication;
    // Only ever switched on here, so an earlier true survives.
    if ((app && (app->header.flags2 & kAppFlags2VerticalBlank)) || (g.packRunOptions & 1)) g.verticalBlank = true;
    return 0;
}

int SetDisplayDepth() {
    RunGlobals& g = Run();
    ApplicationRecord* app = Services().currentApplication;
    if (!app) return 0;
    // Codes not listed below, 3 among them, use 8 bits.
    int32_t depth = 8;
    switch (g.screenModeCode) {
    case 4: depth = 24; break;
    case 6: depth = 15; break;
    case 7: depth = 16; break;
    case 8: depth = 32; break;
    default: break;
    }
    int32_t type = SURFACE_TYPE_DIB_DC;
    int32_t kind = 0;
    if (Services().screenModeWord & kScreenModeDisplayModule) {
        // With a display module, a sub-application created with the module flag draws to an image
        // of its own; others use the screen surface.
        type = (app->parent && (app->creationFlags & kCreationDisplayModule)) ? SURFACE_TYPE_MODULE_IMAGE
                                                                               : SURFACE_TYPE_SCREEN;
        kind = (Services().screenModeWord & kScreenModeOlderModule) ? 6 : 5;
    }
    app->colourDepth = depth;
    // Success needs both a non-zero answer and a stored prototype. The colour depth is already set
    // even when this fails.
    return GetSurfacePrototype(&app->surfacePrototype, depth, type, kind) != 0 && app->surfacePrototype != nullptr;
}

void MergeSystemPalette(plat::PaletteEntry* destination, const plat::PaletteEntry* source) {
    constexpr int kEntries = 256;
    // memmove allows the two palettes to overlap.
    if (source && source != destination) std::memmove(destination, source, kEntries * sizeof(plat::PaletteEntry));
    LogicalPalette system;
    // A partial answer counts as none: the 20 system slots then keep their colours, and only their
    // flags are cleared.
    const bool haveSystem = App_GetPaletteEntries(&system, 3, nullptr) >= kEntries;
    for (int i = 0; i < kEntries; ++i) {
        plat::PaletteEntry& e = destination[i];
        if (i < 10 || i >= 246) {
            if (haveSystem) {
                e.red = system.entries[i].red;
                e.green = system.entries[i].green;
                e.blue = system.entries[i].blue;
            }
            e.flags = 0;
        } else {
            e.flags = 4;
            if (e.red == 0 && e.green == 0 && e.blue == 0) e.red = 8;
        }
    }
}

namespace {

// Shared by the three Try routines and counted per attempt: 1 fails the first attempt and lets the
// retry succeed, 2 makes a whole call fail.
int32_t failingTryAllocations = 0;

// Whether the test hook fails this attempt.
bool AttemptFails() {
    if (failingTryAllocations <= 0) return false;
    --failingTryAllocations;
    return true;
}

} // namespace

void FailTryAllocations(int32_t n) { failingTryAllocations = n; }

int TryMalloc(size_t size, void** out) {
    // malloc may answer null for size 0, so at least one byte is requested and null can only mean
    // failure.
    void* p = AttemptFails() ? nullptr : std::malloc(size ? size : 1);
    if (!p) {
        plat::CompactHeap(true);
        p = AttemptFails() ? nullptr : std::malloc(size ? size : 1);
    }
    *out = p;
    return p != nullptr;
}

int TryCalloc(size_t size, void** out) {
    void* p = AttemptFails() ? nullptr : std::calloc(1, size ? size : 1);
    if (!p) {
        plat::CompactHeap(true);
        p = AttemptFails() ? nullptr : std::calloc(1, size ? size : 1);
    }
    *out = p;
    return p != nullptr;
}

int TryRealloc(size_t size, void** inOut) {
    // The result goes to p first, because a failed realloc leaves the old block allocated and the
    // caller's pointer must still reach it. Asking for at least one byte also avoids realloc with
    // size 0, which may free the block.
    void* p = AttemptFails() ? nullptr : std::realloc(*inOut, size ? size : 1);
    if (!p) {
        plat::CompactHeap(true);
        p = AttemptFails() ? nullptr : std::realloc(*inOut, size ? size : 1);
    }
    if (!p) return 0;
    *inOut = p;
    return 1;
}

// Matches the blocks of the Try routines, which all come from the C heap.
void FreeHeapBlock(void* block) {
    if (block) std::free(block);
}

} // namespace quillrun

// The process-wide run state: the current application, its frame and run
// header, the list of open applications, the screen mode, and the small
// allocation routines with one retry that the whole application core uses.
//
// Whoever works on behalf of another (sub-)application makes it current with
// SetCurrentApplication and puts the previous one back afterwards
// (CurrentApplicationGuard does both).
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace plat {
struct PaletteEntry;
}

namespace quillrun {

// What the run keeps beside the runtime services record (Services()), which
// holds the current application, frame, run header and windows, the library's
// application record, the screen-mode word and the modal-pause hook.
struct RunGlobals {
    // Open applications (grown 10 at a time).
    int32_t openCount = 0;
    int32_t openCapacity = 0;
    ApplicationRecord** open = nullptr;
    // The screen mode's code once the library answered (its word is the record's).
    int32_t screenModeCode = 0;
    // Start-up copies these from the command line and the pack.
    bool modeOverrideGiven = false;   // -D3D, -D3D8, -DIB...
    uint16_t modeOverride = 0;
    bool neverFullScreen = false;     // -NOF
    uint32_t packRunOptions = 0;      // bit 0: wait for the vertical blank
    bool verticalBlank = false;
    // The timer period the top application's run asked for (ended with it or
    // when the frame-rate action asks for another).
    uint32_t timerPeriod = 0;
    uint16_t keptRunFlags = 0;        // run flags that survive a new run header
    // Set when the top application's run ended because a frame could not
    // start (cleared when its run starts): the run failed.
    bool frameRefused = false;
    // The current relocation of recorded file names: the current
    // application's (pack/paths.h reads and sets it).
    const RelocationContext* relocation = nullptr;
};

RunGlobals& Run();

// --- current application ---
ApplicationRecord* CurrentApplication();
FrameRecord* CurrentFrame();
RunHeader* CurrentRunHeader();
// Makes the application (or none) current with its frame, run header, frame
// window and file-name relocation; answers the one that was current.
ApplicationRecord* SetCurrentApplication(ApplicationRecord* app);
// The frame window of the current application (set when it is made).
void SetCurrentFrameWindow(plat::WindowTag* window, WindowContext* record);

// Makes an application current for its lifetime, then restores the previous one.
class CurrentApplicationGuard {
public:
    explicit CurrentApplicationGuard(ApplicationRecord* app) : previous_(SetCurrentApplication(app)) {}
    ~CurrentApplicationGuard() { SetCurrentApplication(previous_); }
    CurrentApplicationGuard(const CurrentApplicationGuard&) = delete;
    CurrentApplicationGuard& operator=(const CurrentApplicationGuard&) = delete;

private:
    ApplicationRecord* previous_;
};

// The top-level ancestor of an application (itself when it has no parent).
ApplicationRecord* TopLevelApplication(ApplicationRecord* app);

// The library context made at start-up (null until then).
AppContext* LibraryContext();
void SetLibraryContext(AppContext* context);
WindowContext* MainWindowRecord();
plat::WindowTag* MainWindow();

// --- open applications ---
// Silently leaves the application out when memory fails.
void AddOpenApplication(ApplicationRecord* app);
void RemoveOpenApplication(ApplicationRecord* app);
// Frees the list itself (at shutdown).
void FreeOpenApplicationList();
// The main window answers the current application's top-level ancestor;
// another window the open application whose frame window it is; else null.
ApplicationRecord* FindApplicationByWindow(plat::WindowTag* window);

// --- screen mode ---
enum : uint16_t {
    kScreenModeDepthMask = 0xF,
    kScreenModeDisplayModule = 0x10,
    kScreenModeOlderModule = 0x80,
};
uint16_t ScreenModeWord();
void SetScreenModeWord(uint16_t word);
void ComputeScreenModeFlags();
// Chooses the screen mode once (nothing when the word is already set): 0.
int ChooseScreenMode();
// Gets the current application's surface prototype; non-zero on success.
int SetDisplayDepth();
// Copies 256 entries from source (unless it is the destination) and merges
// the system colours in: entries 0-9 and 246-255 from the default palette,
// the others flagged "no collapse", pure black among them turned to red 8.
void MergeSystemPalette(plat::PaletteEntry* destination, const plat::PaletteEntry* source);

// --- allocation with one retry after compacting the heap ---
// 1 with the block stored, or 0.
int TryMalloc(size_t size, void** out);
int TryCalloc(size_t size, void** out);
// The old block stays in place on failure.
int TryRealloc(size_t size, void** inOut);
// Tests: the next n attempts of the three fail (the retry after compacting
// is an attempt of its own); 0 ends it.
void FailTryAllocations(int32_t n);
template <typename T> int TryMallocT(size_t size, T** out) {
    void* p = nullptr;
    int r = TryMalloc(size, &p);
    *out = static_cast<T*>(p);
    return r;
}
template <typename T> int TryCallocT(size_t size, T** out) {
    void* p = nullptr;
    int r = TryCalloc(size, &p);
    *out = static_cast<T*>(p);
    return r;
}
template <typename T> int TryReallocT(size_t size, T** inOut) {
    void* p = *inOut;
    int r = TryRealloc(size, &p);
    *inOut = static_cast<T*>(p);
    return r;
}
// Frees a non-null block and clears the variable.
template <typename T> void FreeAndClear(T*& block);
void FreeHeapBlock(void* block);
template <typename T> void FreeAndClear(T*& block) {
    FreeHeapBlock(const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
}

} // namespace quillrun

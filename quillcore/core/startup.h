// Library start-up and shutdown, the library's record of one application
// (AppContext) and the choice of its display mode, with the optional display
// modules that supply surfaces of their own.
//
// The library is loaded and unloaded through LibraryMain: the shared library
// calls it when it is loaded and unloaded; programs that link the library's
// code directly (the tests) call it themselves. Linux has no notification of
// threads starting and ending, so a thread other than the one that loaded the
// library is attached when it first starts the surface library, creates an
// application or asks for a shared palette, and detached when it ends.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/cpu.h"
#include "platform/display.h"
#include "platform/modules.h"
#include "platform/window_vblank.h"
#include "quillcore/core/containers.h"
#include "quillcore/core/library_services.h"
#include "quillcore/core/palette.h"

struct BankTable;
struct WindowContext;
class CSound;

// --- processor features ---

// Bits of the processor feature word. Only bits 0 to 2 are ever set.
enum : uint32_t {
    PROCESSOR_FEATURE_MMX = 0x1,  // packed-integer instructions
    PROCESSOR_FEATURE_SSE = 0x2,  // with MMX: streaming SIMD
    PROCESSOR_FEATURE_SSE2 = 0x4, // with MMX and SSE
};

// The word from the processor's identification: 0 without the feature leaf or
// on a 386 or 486; MMX gives 1, 3 with SSE, 7 with SSE and SSE2.
uint32_t ComputeProcessorFeatures(const plat::CpuInfo& cpu);
// The word found at start-up (computed at each thread's first start).
uint32_t GetProcessorFeatures();
// Replaces the word (until the next thread's first start), so that both roads
// of code that depends on it can be chosen.
void SetProcessorFeatures(uint32_t features);

// --- screen modes ---

// Bits of a ScreenModeWord.
enum : uint32_t {
    SCREEN_MODE_CODE_MASK = 0xF,   // the depth code
    SCREEN_MODE_DISPLAY_MODULE = 0x10, // a display module draws the screen
    SCREEN_MODE_OLDER_MODULE = 0x80,   // ... the Direct3D 8 one
};

// Depth of a mode code: 0 none, 1 1-bit, 2 4-bit, 3 8-bit, 4 24-bit, 5 4-bit,
// 6 15-bit, 7 16-bit, 8 32-bit; 0 for other codes.
int DepthOfModeCode(int code);
// Mode code of a depth: up to 8 bits 3, 9-15 6, 16 7, 17-24 4, above 8.
int ModeCodeOfDepth(int depth);
// Mode code that matches a desktop: bitsPerPixel is the device's bits per
// pixel times planes (0: the desktop cannot be asked, code 8); for 16 bits
// settingsBits is the bits per pixel of the current display settings (0 when
// they cannot be asked, then probedFifteen decides).
int DesktopModeCode(int bitsPerPixel, int settingsBits, bool probedFifteen);
// The mode code of the desktop found at load (8 until detected).
int GetScreenModeCode();

// --- the application record ---

enum : uint16_t {
    APP_FLAG_DESTROYING = 0x1, // App_Destroy is running
};

constexpr int APP_BANK_TABLES = 6;
constexpr int APP_SOUND_CHANNELS = 32;

// One sound channel of an application (the sound area plays on it).
struct SoundChannel {
    uintptr_t sample;  // bank handle playing, 0 = none
    void* name;        // owned copy of the file name (8-bit or UTF-16 by the flags), or null
    uint32_t flags;    // low 16 bits the play flags; 0x10000 reserved channel
    CSound* sound;     // the sound playing, or null
    int32_t volume;    // 0-100
    int32_t pan;       // -100 to 100
    int32_t frequency; // Hz, 0 = the sound's own
};

// The application's MIDI music.
struct MusicState {
    int32_t mciDevice;      // -1 when none is open
    uintptr_t music;        // bank handle, or the caller's file-name pointer
    uint32_t flags;         // play flags
    uintptr_t notifyWindow; // window told about the end of play
    int32_t loopsLeft;      // 0 = endless
    int32_t paused;
    int32_t pausedPosition;
    void* nameCopy;         // owned copy of the file name, or null
};

// The library's record of one running application (a sub-application has its
// own). Made by App_Create, ended by App_Destroy; every window, bank, sound
// channel and palette of the library hangs off it.
struct AppContext {
    void* instance;                 // the caller's instance handle
    uint16_t modeWord;              // ScreenModeWord in force (3 after creation)
    uint16_t flags;                 // APP_FLAG_*
    int32_t darkestIndex;           // entry of the palette nearest to black other than 0
    PaletteRecord* palette;         // the application palette, or null
    BankTable* bankTables[APP_BANK_TABLES]; // 0 images, 1 sounds and music, 2-3 masks, 4 converted surfaces, 5 fonts
    uint32_t reserved1[2];
    cSurfaceHandle* screenPrototype; // memory surface of the mode's depth (palette at 8 bits)
    int32_t sampleVolume;           // main sample volume (100)
    int32_t samplePan;              // main sample pan (0)
    int32_t channelCount;           // sound channels in use (32)
    SoundChannel channels[APP_SOUND_CHANNELS];
    MusicState music;
    HandleList windows;             // the application's WindowContext records
    plat::VBlank* directDraw;       // vertical-blank object, made on first need
    uint32_t drawPassCount;         // sprite draw passes so far (the display copies' age)
};
static_assert(std::is_trivially_destructible_v<AppContext>, "freed as a plain heap block");

// A new record for the caller's instance. The palette object (may be null)
// passes to the application's palette record, which deletes it; null gives
// the default palette. Null when out of memory.
AppContext* App_Create(void* instance, plat::PaletteHandle palette);
// Sets the display mode from a requested ScreenModeWord; answers the word in
// force (0 for a null application).
int App_SetDisplayMode(AppContext* app, int requested);
// Stops the application's sound, destroys its windows, frees its banks,
// palette and screen prototype and the record. Nothing for null or when
// called again from inside its own clean-up.
void App_Destroy(AppContext* app);
// Makes the application's vertical-blank device on first need; answers
// whether the record holds one.
int App_CreateDirectDraw(AppContext* app);

// The calling thread's list of applications (null when it has none).
HandleList* App_GetThreadList();
// The windows of the application's window list, in list order.
std::vector<WindowContext*> App_GetWindows(AppContext* app);

// --- the surface library's start and end ---

// Counts a start of the calling thread; the thread's first start computes the
// processor features and starts its palettes; the first start in the process
// registers the built-in surface prototypes.
void InitSurfaceLibrary();
// Counts one start of the calling thread down; at its last, the thread's
// palettes end, and at the last thread the built-in prototypes are released.
void FreeThreadData();

// --- display modules ---

// A display module: its file is "quilld3d9.so" (newer) or "quilld3d8.so"
// (older) beside the library, with three entry points bound by name.
struct DisplayModuleRecord {
    plat::ModuleHandle module;   // null = not loaded
    int32_t failed;              // 1 = loading or initialisation failed; never retried
    int (*SEInitialize)();       // non-zero keeps the module
    void (*SEFree)();            // bound, never called
    cSurfaceImplementation* (*SEGetSIPrototype)(int type); // prototypes of surface types 4-7
};

extern const char* const kDisplayModuleFiles[2]; // by DisplayModuleIndex

// Loads and binds a module once (which: DISPLAY_MODULE_NEWER or
// DISPLAY_MODULE_OLDER) and installs its prototypes; answers 1 when its
// type-4 prototype is installed.
int LoadDisplayModule(int which);
DisplayModuleRecord* GetDisplayModuleRecord(int which);
// Unloads a module (its prototypes must be gone); the failed flag stays.
void UnloadDisplayModule(int which);

// How display module files are loaded (null: the platform's loader). Tests
// put a recording loader here.
using DisplayModuleLoader = plat::ModuleHandle (*)(const char* path);
void SetDisplayModuleLoader(DisplayModuleLoader loader);

// --- the library itself ---

// Attaches the calling thread when it is not the one that loaded the library
// and has not been attached yet in this load (its palettes start; they end
// when the thread ends).
void AttachCallingThread();

enum LibraryNotification : int {
    LIBRARY_PROCESS_DETACH = 0,
    LIBRARY_PROCESS_ATTACH = 1,
    LIBRARY_THREAD_ATTACH = 2,
    LIBRARY_THREAD_DETACH = 3,
};

// Load and unload of the library, per notification; answers 1.
int LibraryMain(int reason);

// The library's instance (its module handle) and the full path of its file,
// recorded at load.
void* GetLibraryInstance();
const char* GetLibraryPath();
// 1 on the NT family of systems (always here).
int GetPlatformFlag();

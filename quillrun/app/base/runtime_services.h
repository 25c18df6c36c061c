// The runtime services record a module is given, and what start-up fills in
// it.
#pragma once

#include "quillrun/app/base/app_records.h"

namespace quillrun {

struct TransitionModuleRecord;

// ============================================================================
// The runtime services record and what start-up fills in it
// ============================================================================

// The service routines a module reaches through the record. Each takes and
// answers pointer-sized words where the interface passes 32-bit words.
extern "C" {
using ServiceGetModuleUserWordFn = intptr_t (*)(ApplicationRecord* app, void* moduleInstance);
using ServiceSetModuleUserWordFn = intptr_t (*)(ApplicationRecord* app, void* moduleInstance, intptr_t value);
using ServiceModelessDialogFn = intptr_t (*)(plat::WindowHandle dialog);
using ServicePasteSurfaceFn = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
using ServiceGetFilePathAFn = int32_t (*)(const char* name, char* path, intptr_t ignored);
using ServiceGetFilePathWFn = int32_t (*)(const char16_t* name, char16_t* path, intptr_t ignored);
using ServiceReleaseFilePathAFn = void (*)(const char* name);
using ServiceReleaseFilePathWFn = void (*)(const char16_t* name);
using ServiceOpenFileAFn = intptr_t (*)(const char* name, uint32_t* size, intptr_t ignored);
using ServiceOpenFileWFn = intptr_t (*)(const char16_t* name, uint32_t* size, intptr_t ignored);
using ServiceCloseFileFn = void (*)(intptr_t file);
using ServiceGetVersionFn = uint32_t (*)();
using RuntimeCallFunctionFn = intptr_t (*)(RuntimeServices* services, int32_t code, intptr_t a, intptr_t b, intptr_t c);
}

// A list of pointers: count, capacity, storage.
struct RuntimeList {
    int32_t count;
    int32_t capacity;
    void** items;
};

// The joystick ranges the player reads for joystick ids 0 to 3.
struct JoystickRange {
    int32_t minimumX, maximumX, minimumY, maximumY;
    uint8_t unused[16];
};

// The one record of the player whose address every module-level entry point
// of an extension receives. Zero at load; the player's own globals for these
// values are its fields. Modules tell the player from other hosts by
// `hostMarkerA` and `hostMarkerB` being 0.
struct RuntimeServices {
    void* instance;                        // the program's instance handle (start-up)
    AppContext* appContext;                // the library's application record (screen-mode choice)
    WindowContext* mainWindowRecord;       // library window record of the main window
    WindowContext* frameWindowRecord;      // ... of the current application's frame window
    plat::WindowHandle mainWindow;
    plat::WindowHandle frameWindow;
    plat::PaletteHandle framePalette;      // palette of the current frame
    uint16_t screenModeWord;               // ScreenModeWord in force
    uint16_t screenMode;                   // its low four bits
    uint32_t unused1[2];
    CImageFilterMgr* imageFilters;         // start-up
    CSoundFilterMgr* soundFilters;         // start-up
    CSoundManager* soundManager;           // of the main window; null until made
    ApplicationRecord* currentApplication;
    FrameRecord* currentFrame;
    RunHeader* currentRunHeader;
    uint32_t soundOptions;                 // kSoundOptionSamples | kSoundOptionMusic at start
    const char16_t* moduleText;            // of the module whose run-object infos are asked
    int32_t fullScreen;
    const char16_t* programPath;           // the program file's path (window-class registration)
    RuntimeList openApplications;
    RuntimeList extraFiles;                // UTF-16 paths of the extracted extra files
    int32_t transitionModuleCount;
    TransitionModuleRecord* transitionModules; // the cache of loaded transition modules
    JoystickRange joysticks[4];
    void* windowHook;
    int32_t modalPause;
    intptr_t internalWords[9];             // window state of sub-applications and of the screen
    intptr_t hostMarkerA;                  // always 0 in the player
    intptr_t internalWord10;
    ServiceGetModuleUserWordFn getModuleUserWord;
    ServiceSetModuleUserWordFn setModuleUserWord;
    ServiceModelessDialogFn addModelessDialog;
    ServiceModelessDialogFn removeModelessDialog;
    ServicePasteSurfaceFn pasteSurfaceToBackground;
    ServiceGetFilePathAFn getFilePathA;
    ServiceReleaseFilePathAFn releaseFilePathA;
    ServiceOpenFileAFn openFileA;
    ServiceCloseFileFn closeFile;
    void* unusedRoutines1[2];
    ServiceGetVersionFn getVersion;
    RuntimeCallFunctionFn callFunction;
    void* unusedRoutines2[3];
    intptr_t hostMarkerB;                  // always 0 in the player
    void* unusedRoutines3;
    ServiceGetFilePathWFn getFilePathW;
    ServiceReleaseFilePathWFn releaseFilePathW;
    ServiceOpenFileWFn openFileW;
};

// A property value the host and a module pass each other (RuntimeCallFunction
// codes 7 and 10). Operations in slot order: the destructor, Delete (frees the
// value), CreateCopy, IsEqual, GetClassID (four letters, the first in the high
// byte).
class CPropValue {
public:
    virtual ~CPropValue() = default;
    virtual void Delete() = 0;
    virtual CPropValue* CreateCopy() = 0;
    virtual bool IsEqual(CPropValue* other) = 0;
    virtual uint32_t GetClassID() = 0;
};

inline constexpr uint32_t kSoundOptionSamples = 0x8000;
inline constexpr uint32_t kSoundOptionMusic = 0x4000;

// The player's record.
RuntimeServices& Services();

} // namespace quillrun

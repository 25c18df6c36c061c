// The library's record of one application (AppContext): made by App_Create,
// ended by App_Destroy; every window, bank, sound channel and palette of the
// library hangs off it. App_SetDisplayMode chooses its screen mode, with the
// display modules that supply surfaces of their own.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/draw/palette.h"
#include "platform/window/window_vblank.h"
#include "quillcore/core/base/containers.h"
#include "quillcore/core/palette/palette.h"

struct BankTable;
struct WindowContext;
class CSound;
class cSurfaceHandle;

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
    int32_t holds;                  // callers that keep the record across a message (App_Hold)
    uint8_t freePending;            // destroyed while held: freed by the last App_Release
};
static_assert(std::is_trivially_destructible_v<AppContext>, "freed as a plain heap block");

// A new record for the caller's instance. The palette object (may be null)
// passes to the application's palette record, which deletes it; null gives
// the default palette. Null when out of memory.
AppContext* App_Create(void* instance, plat::PaletteHandle palette);
// Sets the display mode from a requested ScreenModeWord; answers the word in
// force (0 for a null application).
int App_SetDisplayMode(AppContext* app, int requested);
// Gives the application a palette: the record (one more reference), else the
// shared record of the palette object's entries, else the default 256-entry
// palette. The palette object handed in passes to the record (deleted with
// it). The previous palette is released.
void App_SetPalette(AppContext* app, plat::PaletteHandle gdiPalette, PaletteRecord* record);
// Stops the application's sound, destroys its windows, frees its banks,
// palette and screen prototype and the record. Nothing for null or when
// called again from inside its own clean-up.
void App_Destroy(AppContext* app);
// Keeps the record in memory across a call that can send a window message:
// an App_Destroy meanwhile does all its clean-up but leaves the record (its
// window list empty) to the last App_Release, which frees it. Null is ignored.
void App_Hold(AppContext* app);
void App_Release(AppContext* app);
// Makes the application's vertical-blank device on first need; answers
// whether the record holds one.
int App_CreateDirectDraw(AppContext* app);

// The calling thread's list of applications (null when it has none).
HandleList* App_GetThreadList();
// Calls fn with each window of the application's window list, in list order,
// allocating nothing; fn leaves the list as it is.
template <class Fn> void App_ForEachWindow(AppContext* app, Fn&& fn) {
    if (!app) return;
    int32_t cursor = app->windows.first;
    while (cursor) {
        const intptr_t value = HandleList_Next(&app->windows, &cursor);
        if (value) fn(reinterpret_cast<WindowContext*>(value));
    }
}
// The windows of the application's window list, in list order.
std::vector<WindowContext*> App_GetWindows(AppContext* app);

// Makes the slot of every thread's list of applications (the library's load).
void App_BeginLoad();
// Frees the calling thread's list of applications (a thread detaches).
void App_FreeThreadList();
// Frees the calling thread's list and the slot of every thread's lists (the
// library's unload).
void App_EndLoad();

// A display-module stand-in: a real shared library with the three entry
// points that the library binds ("SEInitialize", "SEFree",
// "SEGetSIPrototype"). Built in variants: a working module as the Direct3D 9
// one answers (driver codes 9-12 for surface types 4-7), the same as the
// Direct3D 8 one answers (codes 13-16), one whose initialisation refuses, and
// one without "SEFree".
//
// Its prototypes are surfaces of a class of its own that keeps its pixels in
// memory like the library's memory surfaces; NewInstance makes surfaces of the
// same class, showing the pixels of the surface it was asked of when that has
// the same size (as a module's instance of one texture would). The surfaces
// take uploads (UploadFrom copies the source's pixels), keep the callbacks
// registered on them, and count the calls that the library's image cache
// makes. The module carries its own copy of the surface base code, which
// the library does not show outside itself. Its layer surfaces (type 5) log
// their rendering brackets, and every blit of a module surface is logged with
// the source's surface type and its ink effect and parameter. A rectangle
// filled from its four corner colours is logged with them, and painted with
// the top-left one. Render modes are logged; the information record carries
// the module's version. Prototypes the library never
// deleted go when the module is unloaded.
#pragma once

#include <cstdint>

extern "C" {
// Depth of the prototypes from now on, the live ones included (32 at load).
void DisplayStub_SetDepth(int32_t depth);
// Calls of the entry points since the module was loaded.
int32_t DisplayStub_InitializeCalls();
int32_t DisplayStub_FreeCalls();
// Surfaces of the module's class alive now, prototypes included.
int32_t DisplayStub_LiveSurfaces();

// Calls counted since the last reset, by DisplayStubCall.
enum DisplayStubCall : int32_t {
    DISPLAY_STUB_NEW_INSTANCE = 0,
    DISPLAY_STUB_UPLOAD = 1,
    DISPLAY_STUB_BLIT = 2,
    DISPLAY_STUB_ADD_CALLBACK = 3,
};
int32_t DisplayStub_Calls(int32_t call);
void DisplayStub_ResetCalls();
// What the log holds, in order.
enum DisplayStubEventKind : int32_t {
    DISPLAY_STUB_BEGIN_RENDERING = 1, // a type-5 surface began rendering
    DISPLAY_STUB_END_RENDERING = 2,   // ... ended it
    DISPLAY_STUB_BLITTED = 3,         // a module surface blitted itself
    DISPLAY_STUB_MODULE_FILL = 4,     // a module surface filled a rectangle from its corner colours
    DISPLAY_STUB_RENDER_MODE = 5,     // a module surface took a render mode (in inkEffect)
};
struct DisplayStubEvent {
    int32_t kind;         // DisplayStubEventKind
    int32_t surfaceType;  // 4 to 7
    uint32_t inkEffect;   // blits only
    uintptr_t inkParameter;
    uint32_t corners[4];  // fills: top-left, top-right, bottom-right, bottom-left
};
// The version a module surface's 36-byte information record gives in word 5
// (byte 1 the major number, byte 0 the minor one).
enum : int32_t {
    DISPLAY_STUB_VERSION_MAJOR = 9,
    DISPLAY_STUB_VERSION_MINOR = 3,
    DISPLAY_STUB_INFO_SIZE = 36,
};
// Copies up to capacity events into out; answers the number logged.
int32_t DisplayStub_Log(DisplayStubEvent* out, int32_t capacity);
void DisplayStub_ResetLog();
// Calls every callback registered on a live surface as
// void (int32_t code, uintptr_t user), as a module does when it drops its
// resources (code 0); answers the number called.
int32_t DisplayStub_Notify(int32_t code);
}

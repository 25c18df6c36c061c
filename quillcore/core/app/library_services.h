// Services that the application record, its palettes, the display modules and
// the thread starts use from areas built on top of them (surfaces, windows,
// banks, sound).
//
// The library's composition root (library_main.cpp) fills the entries of each
// area that provides them when the library loads; an empty entry is skipped,
// so that the application record works before (and without) those areas.
// Tests fill entries with recording fakes.
#pragma once

#include <cstdint>

#include "platform/draw/palette.h"
#include "quillcore/core/app/surface_kinds.h"

struct AppContext;
struct PaletteRecord;
struct WindowContext;
class cSurfaceHandle;
class cSurfaceImplementation;

struct LibraryServices {
    // --- surfaces ---
    // Creates the built-in prototypes (first start of the surface library in
    // the process).
    void (*registerBuiltinPrototypes)() = nullptr;
    // Deletes the built-in prototypes and empties the eight display-module
    // prototype handles without deleting their implementations (last end).
    void (*releaseBuiltinPrototypes)() = nullptr;
    // Installs an implementation answered by a display module as that
    // module's prototype for a surface type (4 to 7); the handle owns it.
    void (*setModulePrototype)(int module, int type, cSurfaceImplementation* implementation) = nullptr;
    // The implementation that a module's prototype handle holds; null while
    // it holds the null surface.
    cSurfaceImplementation* (*getModulePrototype)(int module, int type) = nullptr;
    // Bits per pixel of an implementation.
    int (*surfaceDepth)(cSurfaceImplementation* implementation) = nullptr;
    // The screen prototype of an application: a memory surface of a depth,
    // with the palette at 8 bits; its deletion; a new palette for it.
    cSurfaceHandle* (*createScreenPrototype)(int depth, PaletteRecord* palette) = nullptr;
    void (*deleteScreenPrototype)(cSurfaceHandle* prototype) = nullptr;
    void (*setSurfacePalette)(cSurfaceHandle* surface, PaletteRecord* palette) = nullptr;

    // --- windows ---
    // Destroys a window of the application's window list (the window leaves
    // the list).
    void (*destroyWindow)(WindowContext* window) = nullptr;
    // Gives a window the application's new mode word.
    void (*setWindowModeWord)(WindowContext* window, uint16_t modeWord) = nullptr;
    // The palette selected into the window's kept device context (null: none).
    plat::PaletteHandle (*windowSelectedPalette)(WindowContext* window) = nullptr;
    // Selects a palette into the window's kept device context, keeping the
    // context's first palette to put back later, and remembers it.
    void (*selectWindowPalette)(WindowContext* window, plat::PaletteHandle palette) = nullptr;
    // Gives the palette to the window's logical screen.
    void (*setWindowScreenPalette)(WindowContext* window, PaletteRecord* palette) = nullptr;
    // True while a full-screen window holds the display and does not allow
    // palette selection (its second flags lack bit 1).
    bool (*displayHeldByFullScreen)() = nullptr;

    // --- sprites ---
    // Deletes every sprite of the window.
    void (*deleteAllSprites)(WindowContext* window) = nullptr;

    // --- banks and sound ---
    // Stops the music (type 2) or every sample (type 1) of the application.
    void (*stopSound)(AppContext* app, int type) = nullptr;
    // Frees one bank table of the application.
    void (*freeBankTable)(AppContext* app, int table) = nullptr;
    // Purges the application's cache of display-ready copies (after a
    // presentation through a display module).
    void (*purgeSurfaceCache)(AppContext* app) = nullptr;
};

// The process-wide service table.
LibraryServices& GetLibraryServices();

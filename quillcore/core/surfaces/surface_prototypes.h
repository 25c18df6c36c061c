// Surface prototypes: the static handles from which every surface of a depth
// and surface type is made, the choice among them (GetSurfacePrototype), and
// the surface services that start-up and the application record use.
//
// A caller never names a surface class: it asks GetSurfacePrototype for a
// prototype and calls cSurfaceHandle::Create with it, which asks the
// prototype's implementation for a new object of its class (NewInstance).
#pragma once

#include <cstdint>

#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/surfaces/surface.h"

// The depths of the five depth classes.
constexpr int32_t kSurfaceClassDepths[5] = {8, 15, 16, 24, 32};

// The prototype handles. Each holds the null surface until its prototype is
// installed.
struct SurfacePrototypeTable {
    cSurfaceHandle MemoryPrototypes[5];     // by depth class: cBufferSurface
    cSurfaceHandle DIBSectionPrototypes[5]; // by depth class: DIB section
    cSurfaceHandle DIBDCPrototypes[5];      // by depth class: DIB section with its own DC
    cSurfaceHandle AlphaPrototype;          // cAlphaBufferSurface, 8 bits
    // [DisplayModuleIndex][surface type - 4]: the display modules' prototypes.
    cSurfaceHandle ModulePrototypes[2][4];
};

// The one table of the process. It is never destroyed: prototypes go only
// through ReleaseBuiltinPrototypes and UnloadDisplayModules.
SurfacePrototypeTable& SurfacePrototypes();

// Where the prototypes of each built-in kind, and surfaces on windows, come
// from: each surface class's file provides the factory of its class.
struct SurfaceClassFactories {
    // An empty surface (0 x 0, no pixels) of a depth (8, 15, 16, 24 or 32)
    // and of the kind's class; null when out of memory.
    cSurfaceImplementation* (*memory)(int32_t depth);
    cSurfaceImplementation* (*dibSection)(int32_t depth);
    cSurfaceImplementation* (*dibDC)(int32_t depth);
    // An empty 8-bit alpha-plane surface.
    cSurfaceImplementation* (*alpha)();
    // A device-context surface on a DC (not owned; null: the desktop's DC,
    // owned), or on a window's client DC (whole-window DC when the flag is
    // set; owned); null when none can be made.
    cSurfaceImplementation* (*onDC)(SurfaceDC dc);
    cSurfaceImplementation* (*onWindow)(SurfaceWindow window, intptr_t wholeWindow);
};

// The process-wide factory table, filled with the library's classes. An
// entry that is null makes no surface of its kind (its prototypes stay
// empty); tests replace entries.
SurfaceClassFactories& GetSurfaceClassFactories();

// The depth a request stands for: up to 8 -> 8, 9-15 -> 15, 16, 17-24 -> 24,
// above 24 -> 32.
int32_t NormaliseSurfaceDepth(int32_t depth);

// Sets *out to the prototype for a depth, surface type and display-module
// kind, loading the kind's display module on first need; answers 1 when the
// prototype has exactly the requested depth, else 0. Never fails: a type above
// 7 (or below 0) takes the DIB-section prototype, and a display module that
// cannot be loaded falls back to the built-in prototypes.
int32_t GetSurfacePrototype(cSurfaceHandle** out, int32_t depth, int32_t type, int32_t kind);

// Installs the built-in prototypes of every depth class (and the alpha one),
// deleting the ones they replace.
void RegisterBuiltinPrototypes();
// Deletes the built-in prototypes and leaves their handles empty; empties the
// eight display-module prototype handles without deleting their objects.
void ReleaseBuiltinPrototypes();
// Deletes the four prototypes of the Direct3D 8 module and unloads it, then
// the same for the Direct3D 9 module.
void UnloadDisplayModules();

// The screen prototype of an application: a heap handle on an empty memory
// surface of the depth (depths below 8 bits count as 8), with the palette at
// 8 bits; null when out of memory.
cSurfaceHandle* CreateScreenPrototype(int depth, PaletteRecord* palette);
void DeleteScreenPrototype(cSurfaceHandle* prototype);
void SetScreenPrototypePalette(cSurfaceHandle* prototype, PaletteRecord* palette);

// Fills the surface entries of the library's service table.
void InstallSurfaceServices();

// Display modules: optional modules beside the library that supply surfaces
// of their own (surface types 4 to 7) for screen modes that ask for them.
#pragma once

#include <cstdint>

#include "platform/base/modules.h"
#include "quillcore/core/app/library_services.h"

class cSurfaceImplementation;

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
// Bits per pixel of the module's installed prototype of a surface type; 0
// when it has none.
int DisplayModulePrototypeDepth(int which, int type);
// Unloads both modules and forgets their failures (the library's unload).
void DisplayModules_Reset();

// How display module files are loaded (null: the platform's loader). Tests
// put a recording loader here.
using DisplayModuleLoader = plat::ModuleHandle (*)(const char* path);
void SetDisplayModuleLoader(DisplayModuleLoader loader);

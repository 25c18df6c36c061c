// A display-module stand-in: a real shared library with the three entry
// points that the library binds ("SEInitialize", "SEFree",
// "SEGetSIPrototype"). Built in variants: a working module as the Direct3D 9
// one answers (driver codes 9-12 for surface types 4-7), the same as the
// Direct3D 8 one answers (codes 13-16), one whose initialisation refuses, and
// one without "SEFree".
//
// Its prototypes are surfaces of a class of its own that keeps its pixels in
// memory like the library's memory surfaces; NewInstance makes surfaces of the
// same class. The module carries its own copy of the surface base code, which
// the library does not show outside itself. Prototypes the library never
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
}

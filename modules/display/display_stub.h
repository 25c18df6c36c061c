// A display-module stand-in: a real shared library with the three entry
// points that the library binds ("SEInitialize", "SEFree",
// "SEGetSIPrototype"). Built in variants for the start-up tests: a working
// module, one whose initialisation refuses, and one without "SEFree".
//
// Its prototypes are plain descriptions {depth, type} until the surface
// interface exists; the tests' surface services read them.
#pragma once

#include <cstdint>

struct DisplayStubPrototype {
    int32_t depth; // bits per pixel of the surfaces it makes
    int32_t type;  // surface type 4 to 7
};

extern "C" {
// Depth of the prototypes answered from now on (32 at load).
void DisplayStub_SetDepth(int32_t depth);
// Calls of the entry points since the module was loaded.
int32_t DisplayStub_InitializeCalls();
int32_t DisplayStub_FreeCalls();
}

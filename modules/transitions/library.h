// The runtime library's and the platform's operations the transitions use.
//
// The module names neither library: the player has both in the process when
// it loads the module (the test programs link them), so the module finds the
// library's ordinal list (`quillcore_exports`) and the platform's list
// (`quillplatform_exports`) there and binds each operation once, by ordinal
// and by name. Without either list, or with an operation missing, the module
// makes no transitions.
#pragma once

#include <cstdint>

class cSurfaceHandle;
class cSurfaceImplementation;
class CEffectEx;

namespace quilltrans {

struct Library {
    // Surfaces (cSurfaceHandle's members take the handle first).
    cSurfaceHandle* (*newSurfaceHandle)();
    void (*freeSurfaceHandle)(cSurfaceHandle*);
    int32_t (*getSurfacePrototype)(cSurfaceHandle** out, int32_t depth, int32_t type, int32_t displayModuleKind);
    cSurfaceImplementation* (*create)(cSurfaceHandle*, int32_t width, int32_t height, const cSurfaceHandle* prototype);
    int32_t (*isValid)(const cSurfaceHandle*);
    int32_t (*getWidth)(const cSurfaceHandle*);
    int32_t (*getHeight)(const cSurfaceHandle*);
    int32_t (*getDepth)(const cSurfaceHandle*);
    int32_t (*getDisplayModuleKind)(const cSurfaceHandle*);
    uint32_t (*getTransparentColor)(cSurfaceHandle*);
    void (*setTransparentColor)(cSurfaceHandle*, uint32_t);
    int32_t (*setPaletteFromSurface)(cSurfaceHandle*, const cSurfaceHandle* other, int32_t remap);
    int32_t (*beginRendering)(cSurfaceHandle*, int32_t clear, uint32_t colour);
    int32_t (*endRendering)(cSurfaceHandle*);
    int32_t (*blitWhole)(cSurfaceHandle* source, cSurfaceHandle* destination);
    int32_t (*blitAt)(cSurfaceHandle* source, cSurfaceHandle* destination, int32_t x, int32_t y, int32_t blitMode,
                      uint32_t inkEffect, uintptr_t inkParameter, uint32_t blitFlags);
    int32_t (*blit)(cSurfaceHandle* source, cSurfaceHandle* destination, int32_t x, int32_t y, int32_t sourceX,
                    int32_t sourceY, int32_t width, int32_t height, int32_t blitMode, uint32_t inkEffect,
                    uintptr_t inkParameter, uint32_t blitFlags);
    int32_t (*stretchBlit)(cSurfaceHandle* source, cSurfaceHandle* destination, int32_t x, int32_t y, int32_t width,
                           int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                           int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter, uint32_t blitFlags);
    int32_t (*stretchBlitWhole)(cSurfaceHandle* source, cSurfaceHandle* destination, int32_t x, int32_t y,
                                int32_t width, int32_t height, int32_t blitMode, uint32_t inkEffect,
                                uintptr_t inkParameter, uint32_t blitFlags);
    // Effect objects' colour word (ARGB).
    uint32_t (*effectGetRGBA)(CEffectEx*);
    void (*effectSetRGBA)(CEffectEx*, uint32_t);
    // The platform's millisecond clock.
    uint32_t (*nowMs)();

    // Every operation was found.
    bool complete;
};

// The operations, bound at the first call.
const Library& Lib();

// The platform's operation of that name (quillplatform_exports), null when
// the process has none.
void* PlatformOperation(const char* name);

// A surface that exists and has pixels (null is not valid).
bool Valid(const cSurfaceHandle* surface);

} // namespace quilltrans

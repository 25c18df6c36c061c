// The numbers that name kinds of surface between the library, its callers
// and the display modules: surface types, display modules and their kinds,
// and the driver codes that surfaces answer.
#pragma once

#include <cstdint>

// Surface types: GetSurfacePrototype's argument and GetType's answer.
enum SurfaceType : int32_t {
    SURFACE_TYPE_MEMORY = 0,           // pixels in a heap block
    SURFACE_TYPE_DIB_SECTION = 1,      // pixels in a DIB section
    SURFACE_TYPE_DIB_DC = 2,           // a DIB section with its own device context
    SURFACE_TYPE_DIB_SECTION_ALSO = 3, // asks for the same as type 1
    SURFACE_TYPE_SCREEN = 4,           // display-module type 4, the screen's kind
    SURFACE_TYPE_MODULE_IMAGE = 5,     // display-module type 5 (effect and transition images)
    SURFACE_TYPE_RENDER_TARGET = 6,    // display-module render target (takes uploads)
    SURFACE_TYPE_UPLOAD_TARGET = 7,    // display-module render target for uploaded images
};
// The display modules supply the types from SURFACE_TYPE_SCREEN to the last.
inline constexpr int32_t SURFACE_TYPE_FIRST_MODULE = SURFACE_TYPE_SCREEN;
inline constexpr int32_t SURFACE_TYPE_LAST = SURFACE_TYPE_UPLOAD_TARGET;
inline constexpr int32_t SURFACE_MODULE_TYPES = SURFACE_TYPE_LAST - SURFACE_TYPE_FIRST_MODULE + 1;

// Display modules, as the surface library numbers their prototype sets.
enum DisplayModuleIndex : int {
    DISPLAY_MODULE_OLDER = 0, // the Direct3D 8 module
    DISPLAY_MODULE_NEWER = 1, // the Direct3D 9 module
};

// Display-module kinds (GetSurfacePrototype's last argument and
// GetDisplayModuleKind's answer).
enum DisplayModuleKind : int32_t {
    DISPLAY_MODULE_KIND_NONE = 0,
    DISPLAY_MODULE_KIND_NEWER = 5, // the Direct3D 9 module
    DISPLAY_MODULE_KIND_OLDER = 6, // the Direct3D 8 module
};

// GetDriverCode answers.
enum SurfaceDriverCode : int32_t {
    SURFACE_DRIVER_MEMORY = 1,      // memory classes and the null surface
    SURFACE_DRIVER_DC = 2,          // a surface that is only a device context
    SURFACE_DRIVER_DIB_SECTION = 3, // pixels in a DIB section
    SURFACE_DRIVER_DIB_DC = 4,      // the same with its own device context
    SURFACE_DRIVER_DIB_SECTION_ALSO = 5, // answered as surface type 1 too
    SURFACE_DRIVER_NEWER_MODULE = 9,  // 9-12: the Direct3D 9 module's surface types 4-7
    SURFACE_DRIVER_OLDER_MODULE = 13, // 13-16: the Direct3D 8 module's
};

// The display module (DisplayModuleIndex) whose surface answers a driver
// code; -1 for the codes of other surfaces.
constexpr int ModuleOfDriverCode(int32_t code) {
    if (code >= SURFACE_DRIVER_NEWER_MODULE && code < SURFACE_DRIVER_NEWER_MODULE + SURFACE_MODULE_TYPES)
        return DISPLAY_MODULE_NEWER;
    if (code >= SURFACE_DRIVER_OLDER_MODULE && code < SURFACE_DRIVER_OLDER_MODULE + SURFACE_MODULE_TYPES)
        return DISPLAY_MODULE_OLDER;
    return -1;
}

// The surface type (4-7) of a display module's driver code; -1 for others.
constexpr int32_t ModuleTypeOfDriverCode(int32_t code) {
    const int module = ModuleOfDriverCode(code);
    if (module < 0) return -1;
    const int32_t base = module == DISPLAY_MODULE_NEWER ? SURFACE_DRIVER_NEWER_MODULE : SURFACE_DRIVER_OLDER_MODULE;
    return SURFACE_TYPE_FIRST_MODULE + (code - base);
}

constexpr bool IsModuleDriverCode(int32_t code) { return ModuleOfDriverCode(code) >= 0; }

// A display module's screen-kind surface (type 4), which shows its own frames
// and draws its own shapes.
constexpr bool IsModuleScreenDriverCode(int32_t code) { return ModuleTypeOfDriverCode(code) == SURFACE_TYPE_SCREEN; }

static_assert(ModuleTypeOfDriverCode(9) == SURFACE_TYPE_SCREEN && ModuleTypeOfDriverCode(12) == SURFACE_TYPE_LAST);
static_assert(ModuleTypeOfDriverCode(14) == SURFACE_TYPE_MODULE_IMAGE && ModuleOfDriverCode(16) == DISPLAY_MODULE_OLDER);
static_assert(!IsModuleDriverCode(8) && !IsModuleDriverCode(17) && !IsModuleDriverCode(SURFACE_DRIVER_MEMORY));

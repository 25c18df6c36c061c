// The prototype table, the choice of a prototype, creation from a prototype
// and on a window, and the surface services of start-up.
#include "quillcore/core/surfaces/surface_prototypes.h"

#include <new>

#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/surfaces/dc_surface.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

bool IsModuleIndex(int module) { return module == DISPLAY_MODULE_OLDER || module == DISPLAY_MODULE_NEWER; }
bool IsModuleType(int type) { return type >= SURFACE_TYPE_FIRST_MODULE && type <= SURFACE_TYPE_LAST; }

// Types 2 and 4 fall back to the DIB section with its own DC, the others to
// the plain DIB section.
cSurfaceHandle* DibFallback(SurfacePrototypeTable& table, int32_t type, int32_t depthClass) {
    return type == SURFACE_TYPE_DIB_DC || type == SURFACE_TYPE_SCREEN ? &table.DIBDCPrototypes[depthClass] : &table.DIBSectionPrototypes[depthClass];
}

// A handle's implementation goes without being deleted (it belongs to a
// display module until UnloadDisplayModules).
void ForgetImplementation(cSurfaceHandle& handle) { handle.implementation = NullSurface(); }

// --- services of start-up ---

void SetModulePrototypeService(int module, int type, cSurfaceImplementation* implementation) {
    if (!IsModuleIndex(module) || !IsModuleType(type)) return;
    // The table's second index starts at the first module type, so type 4 sits in slot 0 and type
    // 7 in slot 3. The range check above keeps the subtraction inside the array.
    SetSurfacePrototype(&SurfacePrototypes().ModulePrototypes[module][type - SURFACE_TYPE_FIRST_MODULE], implementation);
}

cSurfaceImplementation* GetModulePrototypeService(int module, int type) {
    if (!IsModuleIndex(module) || !IsModuleType(type)) return nullptr;
    const cSurfaceHandle& handle = SurfacePrototypes().ModulePrototypes[module][type - SURFACE_TYPE_FIRST_MODULE];
    // An empty handle still points at the null surface, so validity is tested and turned into a
    // null pointer for the caller.
    return handle.IsValid() ? handle.implementation : nullptr;
}

int SurfaceDepthService(cSurfaceImplementation* implementation) { return implementation ? implementation->depth : 0; }

} // namespace

SurfacePrototypeTable& SurfacePrototypes() {
    // Never destroyed, so that it outlasts every surface; built in place, so
    // that nothing is allocated.
    alignas(SurfacePrototypeTable) static unsigned char storage[sizeof(SurfacePrototypeTable)];
    // The static pointer makes the construction happen once, on first use; later calls only return
    // the same table.
    static SurfacePrototypeTable* table = new (storage) SurfacePrototypeTable();
    return *table;
}

SurfaceClassFactories& GetSurfaceClassFactories() {
    // The reference is writable and its users read the entries at the time of each call. Replacing
    // a factory therefore affects later creations, but not prototypes that
    // RegisterBuiltinPrototypes has already installed.
    static SurfaceClassFactories factories = {
        .memory = NewBufferSurfacePrototype,
        .dibSection = NewDIBSectionPrototype,
        .dibDC = NewDIBDCPrototype,
        .alpha = NewAlphaBufferSurfacePrototype,
        .onDC = [](SurfaceDC dc) -> cSurfaceImplementation* { return NewDCSurfaceOnDC(dc); },
        .onWindow = [](SurfaceWindow window, intptr_t wholeWindow) -> cSurfaceImplementation* {
            return NewDCSurfaceOnWindow(window, wholeWindow != 0);
        },
    };
    return factories;
}

int32_t NormaliseSurfaceDepth(int32_t depth) {
    if (depth <= 8) return 8;
    if (depth <= 15) return 15;
    if (depth == 16) return 16;
    if (depth <= 24) return 24;
    return 32;
}

int32_t GetSurfacePrototype(cSurfaceHandle** out, int32_t depth, int32_t type, int32_t kind) {
    if (!out) return 0;
    *out = nullptr;
    SurfacePrototypeTable& table = SurfacePrototypes();
    const int32_t normalised = NormaliseSurfaceDepth(depth);
    const int32_t c = SurfaceDepthClass(normalised);
    int32_t chosenDepth = normalised;
    cSurfaceHandle* chosen;
    if (type == SURFACE_TYPE_MEMORY) {
        chosen = &table.MemoryPrototypes[c];
    } else if (type == SURFACE_TYPE_DIB_SECTION_ALSO || type > SURFACE_TYPE_LAST || type < 0) {
        chosen = &table.DIBSectionPrototypes[c];
    } else if (kind != DISPLAY_MODULE_KIND_NEWER && kind != DISPLAY_MODULE_KIND_OLDER) {
        // Without a display-module kind only type 2 gets the section with its own DC. Type 4 takes
        // the plain section here, unlike in DibFallback.
        chosen = type == SURFACE_TYPE_DIB_DC ? &table.DIBDCPrototypes[c] : &table.DIBSectionPrototypes[c];
    } else {
        const int which = kind == DISPLAY_MODULE_KIND_NEWER ? DISPLAY_MODULE_NEWER : DISPLAY_MODULE_OLDER;
        // Reached for every remaining type, so even a request for type 1 or 2 loads the module
        // when the kind names one.
        if (!LoadDisplayModule(which)) {
            chosen = DibFallback(table, type, c);
        } else {
            // With the module there, types 1 and 2 alike take the plain DIB
            // section, and so does a type whose module prototype is empty.
            chosen = &table.DIBSectionPrototypes[c];
            // The type test must come first: type 2 would otherwise index slot -2.
            if (IsModuleType(type) && table.ModulePrototypes[which][type - SURFACE_TYPE_FIRST_MODULE].IsValid()) {
                chosen = &table.ModulePrototypes[which][type - SURFACE_TYPE_FIRST_MODULE];
                // A module prototype may have another depth than the one asked for, so the final
                // answer has to compare its real depth.
                chosenDepth = chosen->GetDepth();
            }
            // A prototype that reports depth 0 is passed over for a built-in one. The answer is
            // then 0 even if the built-in one has the requested depth.
            if (chosen->GetDepth() == 0) {
                *out = DibFallback(table, type, c);
                return 0;
            }
        }
    }
    *out = chosen;
    // Compares with the raw request, not the normalised one: depth 12 yields the 15-bit prototype
    // and the answer 0. A 0 alongside a set *out thus means "not the exact depth", not failure.
    return chosenDepth == depth ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Creation

// Surfaces of at most 8 x 8 are not made by a display module's screen-kind
// prototypes (types 4 and 5, the latter unless it is the module's own type-5
// prototype): the DIB-section prototype of the depth makes them. Render
// targets (types 6 and 7) are always the module's.
cSurfaceImplementation* cSurfaceHandle::Create(int32_t width, int32_t height, const cSurfaceHandle* prototype) {
    // The old surface goes first, so a creation that fails does not bring it back.
    DropImplementation();
    // Sizes are raised to 1 before the small-surface test, so a 0 x 0 request becomes 1 x 1 and
    // counts as small.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    const cSurfaceHandle* from = prototype;
    // Both sides must be at most 8; an 8 x 9 surface still comes from the given prototype.
    if (from && width <= 8 && height <= 8) {
        SurfacePrototypeTable& table = SurfacePrototypes();
        const int32_t code = from->implementation->GetDriverCode();
        const int32_t type = ModuleTypeOfDriverCode(code);
        // The module table is indexed only once the type is known to be the module image type, so
        // driver codes of other surfaces never reach ModuleOfDriverCode.
        const bool small = type == SURFACE_TYPE_SCREEN ||
                           (type == SURFACE_TYPE_MODULE_IMAGE &&
                            from != &table.ModulePrototypes[ModuleOfDriverCode(code)][type - SURFACE_TYPE_FIRST_MODULE]);
        // The replacement is picked by the depth class of the prototype it stands in for, so the
        // surface keeps the expected pixel form.
        if (small) from = &table.DIBSectionPrototypes[SurfaceDepthClass(from->implementation->depth)];
    }
    error = QERR_OK;
    cSurfaceImplementation* made = from ? from->implementation->NewInstance(width, height) : nullptr;
    if (!made) {
        // A null prototype ends here as well and is reported as a memory error, just like a failed
        // NewInstance.
        error = QERR_MEMORY;
        return nullptr;
    }
    implementation = made;
    return made;
}

void cSurfaceHandle::CreateOnWindow(SurfaceDC dc) {
    DropImplementation();
    error = QERR_OK;
    auto make = GetSurfaceClassFactories().onDC;
    // A factory entry set to null and a factory that makes nothing are treated alike: the handle
    // reports QERR_MEMORY.
    cSurfaceImplementation* made = make ? make(dc) : nullptr;
    if (!made) {
        error = QERR_MEMORY;
        return;
    }
    implementation = made;
}

void cSurfaceHandle::CreateOnWindowEx(SurfaceWindow window, intptr_t wholeWindow) {
    DropImplementation();
    error = QERR_OK;
    auto make = GetSurfaceClassFactories().onWindow;
    cSurfaceImplementation* made = make ? make(window, wholeWindow) : nullptr;
    if (!made) {
        error = QERR_MEMORY;
        return;
    }
    implementation = made;
}

// ---------------------------------------------------------------------------
// Lifetime of the prototypes

void RegisterBuiltinPrototypes() {
    SurfacePrototypeTable& table = SurfacePrototypes();
    const SurfaceClassFactories& factories = GetSurfaceClassFactories();
    for (int c = 0; c < 5; ++c) {
        // The slot number is the depth class, in the order of kSurfaceClassDepths: slot 2 holds
        // the 16-bit prototypes. GetSurfacePrototype finds them by the same number, so the two
        // orders must agree.
        const int32_t depth = kSurfaceClassDepths[c];
        SetSurfacePrototype(&table.MemoryPrototypes[c], factories.memory ? factories.memory(depth) : nullptr);
        SetSurfacePrototype(&table.DIBSectionPrototypes[c],
                            factories.dibSection ? factories.dibSection(depth) : nullptr);
        SetSurfacePrototype(&table.DIBDCPrototypes[c], factories.dibDC ? factories.dibDC(depth) : nullptr);
    }
    SetSurfacePrototype(&table.AlphaPrototype, factories.alpha ? factories.alpha() : nullptr);
}

void ReleaseBuiltinPrototypes() {
    SurfacePrototypeTable& table = SurfacePrototypes();
    for (int c = 0; c < 5; ++c) {
        table.MemoryPrototypes[c].Release();
        table.DIBSectionPrototypes[c].Release();
        table.DIBDCPrototypes[c].Release();
    }
    table.AlphaPrototype.Release();
    for (auto& module : table.ModulePrototypes) {
        // Once these handles are emptied, UnloadDisplayModules can no longer reach the module
        // objects through the table. To have them deleted, it must run before this function.
        for (cSurfaceHandle& handle : module) ForgetImplementation(handle);
    }
}

void UnloadDisplayModules() {
    SurfacePrototypeTable& table = SurfacePrototypes();
    for (int which : {DISPLAY_MODULE_OLDER, DISPLAY_MODULE_NEWER}) {
        // The prototypes are released while their module is still loaded, because the objects come
        // from it; unloading first would leave the handles pointing at objects whose code is gone.
        for (cSurfaceHandle& handle : table.ModulePrototypes[which]) handle.Release();
        UnloadDisplayModule(which);
    }
}

// ---------------------------------------------------------------------------
// Screen prototypes

cSurfaceHandle* CreateScreenPrototype(int depth, PaletteRecord* palette) {
    // Uses the factory directly instead of the prototype table, so it does not depend on
    // RegisterBuiltinPrototypes having run.
    auto make = GetSurfaceClassFactories().memory;
    if (!make) return nullptr;
    cSurfaceHandle* handle = NewSurfaceHandle();
    if (!handle) return nullptr;
    cSurfaceImplementation* surface = make(NormaliseSurfaceDepth(depth));
    if (!surface) {
        // The handle is not yet tied to a surface and nobody else knows it, so it has to be freed
        // here.
        FreeSurfaceHandle(handle);
        return nullptr;
    }
    SetSurfacePrototype(handle, surface);
    // Tests the depth of the surface made, not the argument: a request for 4 bits is normalised to
    // 8 and gets the palette too. SetPalette adds its own reference, so the caller keeps the one
    // it holds.
    if (palette && surface->depth == 8) surface->SetPalette(palette, 0);
    return handle;
}

void DeleteScreenPrototype(cSurfaceHandle* prototype) { FreeSurfaceHandle(prototype); }

void SetScreenPrototypePalette(cSurfaceHandle* prototype, PaletteRecord* palette) {
    // Remap 0 swaps the palette without converting pixels. A null palette is passed on and makes
    // the surface drop the one it has.
    if (prototype && prototype->implementation->depth == 8) prototype->implementation->SetPalette(palette, 0);
}

void InstallSurfaceServices() {
    // Start-up code calls the surface functions through these pointers, so this has to run before
    // any of these services is used.
    LibraryServices& services = GetLibraryServices();
    services.registerBuiltinPrototypes = RegisterBuiltinPrototypes;
    services.releaseBuiltinPrototypes = ReleaseBuiltinPrototypes;
    services.setModulePrototype = SetModulePrototypeService;
    services.getModulePrototype = GetModulePrototypeService;
    services.surfaceDepth = SurfaceDepthService;
    services.createScreenPrototype = CreateScreenPrototype;
    services.deleteScreenPrototype = DeleteScreenPrototype;
    services.setSurfacePalette = SetScreenPrototypePalette;
}

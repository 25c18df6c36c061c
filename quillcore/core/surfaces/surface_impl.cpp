// The base class of every surface: its constructor and destructor, and the
// base bodies of the slots that are not the software surfaces' pixel work.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

#include "quillcore/core/base/cpu_features.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface.h"

// ---------------------------------------------------------------------------
// Construction and destruction

void SurfaceBase_InitFields(cSurfaceImplementation* self) {
    SurfaceFields& f = self->Fields();
    // The reset on the next line wipes every field, so the kernel row has to be saved first and
    // put back after it.
    const BlitKernelRow* kernels = f.kernels; // left to SetDepthFields
    // Overwrites without releasing: a palette or an owned alpha buffer held at this moment would
    // leak. Call this only on a fresh object or after SurfaceBase_ReleaseFields.
    f = SurfaceFields{};
    f.kernels = kernels;
    // Only the bits inside SURFACE_FLAG_FEATURES are taken from the processor word; every other
    // flag starts clear.
    f.flags = GetProcessorFeatures() & SURFACE_FLAG_FEATURES;
}

// Gives back the palette and the alpha plane and clears what pointed at them, so a second call
// finds nothing to release. The pixel buffer is not touched here; whoever allocated it has to deal
// with it.
void SurfaceBase_ReleaseFields(cSurfaceImplementation* self) {
    SurfaceFields& f = self->Fields();
    if (f.palette) {
        Palette_Release(f.palette);
        f.palette = nullptr;
    }
    // The flag decides ownership: without it the alpha memory belongs to someone else and the
    // pointer is merely dropped. With it the memory must have come from malloc or a relative,
    // because free takes it back. The flag has to be tested before the next line clears it.
    if (f.flags & SURFACE_FLAG_OWNS_ALPHA) std::free(f.alphaBuffer);
    f.flags &= ~SURFACE_FLAG_OWNS_ALPHA;
    f.alphaBuffer = nullptr;
    f.alphaRow0 = nullptr;
    f.alphaPitch = 0;
    f.alphaRowStep = 0;
}

// Runs before any derived constructor body, so derived classes start from cleared fields and can
// set size, depth and buffer on top.
cSurfaceImplementation::cSurfaceImplementation() { SurfaceBase_InitFields(this); }

// Runs after a derived destructor body, which can therefore still use the palette and the alpha
// plane.
cSurfaceImplementation::~cSurfaceImplementation() { SurfaceBase_ReleaseFields(this); }

// Destroys the object and, if either of the two low flag bits is set, frees its storage too. With
// flags 0 only the destructor runs and the caller keeps the memory, which is the form needed for
// an object that was not created by new. Null is ignored.
void SurfaceBase_Destroy(cSurfaceImplementation* self, uint32_t flags) {
    if (!self) return;
    if (flags & 3)
        delete self;
    else
        self->~cSurfaceImplementation();
}

// ---------------------------------------------------------------------------
// Slots answered by display modules; the library's classes keep these bodies.

void cSurfaceImplementation::Delete() { delete this; }
int32_t cSurfaceImplementation::ModuleSlot3() { return 0; }
int32_t cSurfaceImplementation::ModuleSlot4() { return 0; }
void cSurfaceImplementation::EnumDisplayModes(DisplayModeEnumProc, uintptr_t) {}
int32_t cSurfaceImplementation::SetDisplayMode(SurfaceWindow, int32_t, int32_t, int32_t) { return 0; }
void cSurfaceImplementation::RestoreDisplayMode(SurfaceWindow) {}
void cSurfaceImplementation::CopyDisplayState(cSurfaceImplementation*) {}
int32_t cSurfaceImplementation::WaitVerticalBlank() { return 0; }
// Unlike its neighbours this slot answers -1; the null surface overrides it with 0.
int32_t cSurfaceImplementation::ModuleSlot10() { return -1; }
int32_t cSurfaceImplementation::SetRenderMode(uint32_t) { return 0; }
int32_t cSurfaceImplementation::AllocBuffer(int32_t, int32_t) { return 0; }
int32_t cSurfaceImplementation::GetDriverCode() { return SURFACE_DRIVER_MEMORY; }
int32_t cSurfaceImplementation::GetModuleInfo(void*) { return 0; }
int32_t cSurfaceImplementation::SetOrigin(int32_t, int32_t) { return 0; }
int32_t cSurfaceImplementation::GetDeviceOrigin() { return 0; }
int32_t cSurfaceImplementation::IsDevice() { return 0; }
// The base lock is only a test for a pixel buffer. It keeps no count, so locks may nest freely and
// UnlockBuffer has nothing to undo. Callers must still pair the two, because an override may do
// real work in them.
int32_t cSurfaceImplementation::LockBuffer() { return buffer != nullptr; }
void cSurfaceImplementation::UnlockBuffer() {}
int32_t cSurfaceImplementation::IsDCOnly() { return 0; }
SurfaceDC cSurfaceImplementation::GetDC() { return nullptr; }
void cSurfaceImplementation::ReleaseDC(SurfaceDC) {}
int32_t cSurfaceImplementation::BlitFromDC(int32_t, int32_t, SurfaceDC, int32_t, int32_t, int32_t, int32_t, int32_t,
                                           uint32_t, uintptr_t) {
    return 0;
}

int32_t cSurfaceImplementation::StretchFromDC(int32_t, int32_t, int32_t, int32_t, SurfaceDC, int32_t, int32_t,
                                              int32_t, int32_t, int32_t, uint32_t, uintptr_t) {
    return 0;
}
int32_t cSurfaceImplementation::ModuleFillRect(int32_t, int32_t, int32_t, int32_t, const void*, intptr_t) {
    return 0;
}
int32_t cSurfaceImplementation::AttachWindow(SurfaceWindow) { return 0; }
// BuildCollisionMask compares this answer with 1 to decide whether row0 leads to a run image; with
// 0 the pixels are read as plain rows.
int32_t cSurfaceImplementation::NeedsConversion() { return 0; }
int32_t cSurfaceImplementation::LoadPixels(SurfaceFile) { return 0; }
int32_t cSurfaceImplementation::SavePixels(SurfaceFile) { return 0; }
void cSurfaceImplementation::SetNoTransparency(int32_t) {}
void cSurfaceImplementation::MakeCurrent() {}
int32_t cSurfaceImplementation::BeginRendering(int32_t, uint32_t) { return 0; }
int32_t cSurfaceImplementation::EndRendering() { return 0; }
int32_t cSurfaceImplementation::Present() { return 0; }
int32_t cSurfaceImplementation::ModuleSlot79() { return 0; }
void cSurfaceImplementation::ModuleSlot80() {}
void cSurfaceImplementation::ModuleSlot81() {}
void cSurfaceImplementation::ModuleSlot82() {}
void cSurfaceImplementation::DropDeviceResources() {}
// A surface without a separate module object stands for itself, so the result is borrowed and must
// not be deleted as if it were a second object.
cSurfaceImplementation* cSurfaceImplementation::GetModuleSurface() { return this; }
void cSurfaceImplementation::ModuleSlot85() {}
void cSurfaceImplementation::SetRenderScale(float) {}
int32_t cSurfaceImplementation::HasHardwareLine() { return 0; }
int32_t cSurfaceImplementation::HardwareLine(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t cSurfaceImplementation::IsHardwareTarget() { return 0; }
int32_t cSurfaceImplementation::HardwareBlit(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                             int32_t, int32_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}
int32_t cSurfaceImplementation::IsHardwareStretchTarget() { return 0; }
int32_t cSurfaceImplementation::HardwareStretch(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                int32_t, int32_t, int32_t, int32_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}
intptr_t cSurfaceImplementation::ReceiveBlitEx(cSurfaceImplementation*, float, float, intptr_t, intptr_t, int32_t,
                                               int32_t, int32_t, int32_t, const int32_t*, intptr_t, intptr_t,
                                               intptr_t, intptr_t, uint32_t) {
    return 0;
}
int32_t cSurfaceImplementation::UploadFrom(cSurfaceImplementation*) { return 0; }
void cSurfaceImplementation::AttachEffect(CEffectEx*) {}
void cSurfaceImplementation::DetachEffect(CEffectEx*) {}
int32_t cSurfaceImplementation::QueryEffect(CEffectEx*, intptr_t, intptr_t) { return 0; }
void cSurfaceImplementation::SetEffectParam(CEffectEx*, int32_t) {}
void cSurfaceImplementation::AddCallback(SurfaceCallback, cSurfaceHandle*, uintptr_t) {}
void cSurfaceImplementation::RemoveCallbacks(SurfaceCallback, cSurfaceHandle*, uintptr_t) {}

// ---------------------------------------------------------------------------
// Depth, clip and key fields

int32_t SurfaceDepthClass(int32_t depth) { return DepthClassOf(depth); }

// Depth, class, bytes per pixel and kernel row have to agree, since the pixel code picks its
// kernel by one and its offsets by another. Change the depth through here and not by writing the
// field alone.
void cSurfaceImplementation::SetDepthFields(int32_t newDepth) {
    depth = newDepth;
    depthClass = SurfaceDepthClass(newDepth);
    // Rounds up to whole bytes: 15 gives 22 / 8 = 2, 24 gives 31 / 8 = 3. A depth of zero or less
    // gives 0, which the mask and overlap code refuses.
    bytesPerPixel = newDepth > 0 ? (newDepth + 7) / 8 : 0;
    kernels = BlitKernelRowForClass(depthClass);
}

// The clip always lies inside the surface: a rectangle that misses it leaves
// an empty clip at its nearest edge.
void cSurfaceImplementation::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Summed in 64 bits, since x + w can pass the 32-bit range when a caller gives a huge width to
    // mean everything.
    int64_t right = int64_t{x} + w;
    int64_t bottom = int64_t{y} + h;
    // With width 100, x = -10 and w = 50 give the clip 0 to 40; x = 150 and w = 20 give 100 to
    // 100, which is empty.
    clipLeft = std::clamp(x, 0, std::max(width, 0));
    clipTop = std::clamp(y, 0, std::max(height, 0));
    // The left edge must be settled first because it is the lower bound here. A negative w then
    // ends in an empty clip and not a reversed one, and the inner max keeps the two bounds in
    // order, which std::clamp requires.
    clipRight = static_cast<int32_t>(std::clamp<int64_t>(right, clipLeft, std::max(width, clipLeft)));
    clipBottom = static_cast<int32_t>(std::clamp<int64_t>(bottom, clipTop, std::max(height, clipTop)));
}

// Any of the four pointers may be null. The answer is position and size, while the fields hold
// edges, with right and bottom exclusive.
void cSurfaceImplementation::GetClipRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (x) *x = clipLeft;
    if (y) *y = clipTop;
    if (w) *w = clipRight - clipLeft;
    if (h) *h = clipBottom - clipTop;
}

// Uses the size as it is now; after width or height changes, the clip stays at the old extent
// until this is called again.
void cSurfaceImplementation::ResetClip() { SetClipRect(0, 0, width, height); }

// The key is kept twice: as a colour, and as the value a stored pixel is compared with. The
// collision code reads the colour for 24-bit pixels and the value for the other depths.
uint32_t cSurfaceImplementation::GetTransparentColor() { return transparentColour; }
uint32_t cSurfaceImplementation::GetTransparentValue() { return transparentValue; }

// ---------------------------------------------------------------------------
// Base bodies as functions, and the base table

#define SLOT_LIST_DEFINE
#define SLOT_LIST "quillcore/core/surfaces/surface_slots.def"
#define SLOT_LIST_CLASS cSurfaceImplementation
// The table below builds its entries from the same name pattern, so the two definitions must
// change together.
#define SLOT_LIST_BODY(name) SurfaceBase_##name
#define SLOT_LIST_COUNT SURFACE_SLOT_COUNT
#include "quillcore/core/base/slot_list_bodies.inc"

// The first entry is written by hand and the rest follow in the order of the slot list, so
// reordering that list moves the entries. Too many entries fail to compile; too few would leave
// null pointers at the end.
void* cSurfaceImplementation_BaseTable[SURFACE_SLOT_COUNT] = {
    reinterpret_cast<void*>(&SurfaceBase_Destroy),
#define SLOT_LIST "quillcore/core/surfaces/surface_slots.def"
#define SLOT_LIST_BODY(name) SurfaceBase_##name
#include "quillcore/core/base/slot_list_table.inc"
};

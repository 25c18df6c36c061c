// cSurfaceHandle: ownership of the implementation, the origin, the error word
// and the members that forward to one slot each.
#include <new>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_exports.h"

namespace {

// Keeps one surface implementation behind a handle and passes the handle's calls on to it. When
// there is no real surface the pointer goes to the shared null surface, so members call through it
// without testing for null. The handle deletes the implementation it holds, except the null one,
// and a copy gets an implementation of its own with the pixels drawn into it. Pixel and rectangle
// coordinates have the handle's origin subtracted on the way in, and the clip rectangle has it
// added on the way out. The error word is set when a clone fails and cleared by Reset.
uint32_t Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    // Red is the lowest byte: 0x10, 0x20, 0x30 pack to 0x302010. GetPixelRGB takes colours apart
    // in the same order.
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

} // namespace

// ---------------------------------------------------------------------------
// Lifetime and ownership

cSurfaceHandle::cSurfaceHandle() : implementation(NullSurface()) {}

// The pointer must hold the null surface first, because CloneFrom drops whatever is held before it
// stores the copy. A failed copy still leaves a usable, empty handle, with the error word telling
// why.
cSurfaceHandle::cSurfaceHandle(const cSurfaceHandle& other) : implementation(NullSurface()) {
    CloneFrom(&other, -1, -1);
}

cSurfaceHandle::~cSurfaceHandle() {
    // Runs before the drop, while the implementation still exists. The null surface is never
    // deleted, so this call is what tells it that the handle is going away.
    if (implementation) implementation->RemoveCallbacks(nullptr, this, 0);
    DropImplementation();
}

// The null surface is shared and must not be deleted. Going back to it at once means a second drop
// does nothing, so Release followed by the destructor deletes only once.
void cSurfaceHandle::DropImplementation() {
    if (implementation && !IsNullSurface(implementation)) implementation->Delete();
    implementation = NullSurface();
}

void cSurfaceHandle::Release() { DropImplementation(); }

// Unlike Release this also clears the error word. The answer is 0, since the handle holds the null
// surface after the drop.
int32_t cSurfaceHandle::Reset() {
    DropImplementation();
    error = QERR_OK;
    return IsValid();
}

void cSurfaceHandle::AddCallback(SurfaceCallback callback, uintptr_t user) {
    // The handle is passed along as the owner, which is how its destructor can remove its
    // callbacks. The handle keeps no list and does not register again, so a callback stays with
    // the implementation held at the time of this call.
    implementation->AddCallback(callback, this, user);
}

void cSurfaceHandle::RemoveCallbacks(SurfaceCallback callback, uintptr_t user) {
    implementation->RemoveCallbacks(callback, this, user);
}

void cSurfaceHandle::FreeHandle(cSurfaceHandle* other) {
    // The handle cannot free itself this way, so the result of GetModuleHandleCopy can be passed
    // in even when it was this same handle.
    if (!other || other == this) return;
    FreeSurfaceHandle(other);
}

// Answers this handle when the implementation names itself, otherwise a new handle, or null if
// none can be allocated. The new handle takes the answered pointer as it is, with no pixels
// copied, and will delete it when destroyed. A null answer gives a handle on the null surface.
cSurfaceHandle* cSurfaceHandle::GetModuleHandleCopy() {
    cSurfaceImplementation* answered = implementation->GetModuleSurface();
    if (answered == implementation) return this;
    cSurfaceHandle* copy = NewSurfaceHandle();
    if (copy && answered) copy->implementation = answered;
    return copy;
}

// Answers null instead of throwing when memory runs out, so callers must test the result.
cSurfaceHandle* NewSurfaceHandle() { return new (std::nothrow) cSurfaceHandle(); }

void FreeSurfaceHandle(cSurfaceHandle* handle) { delete handle; }

void SetSurfacePrototype(cSurfaceHandle* handle, cSurfaceImplementation* implementation) {
    // Setting the implementation already held must stop here, since Release would delete the
    // object about to be stored.
    if (!handle || implementation == handle->implementation) return;
    handle->Release();
    // The handle owns the implementation from now on; passing null just leaves the handle empty.
    if (implementation) handle->implementation = implementation;
}

// ---------------------------------------------------------------------------
// Copies and type

// Both sizes given: a new surface of that size with the other stretched into
// it (alpha plane too); otherwise a copy at the other's size (alpha plane
// too). The old implementation goes only once the new one is made, so cloning
// a handle into itself is safe. The other handle's origin plays no part.
void cSurfaceHandle::CloneFrom(const cSurfaceHandle* other, int32_t width, int32_t height) {
    // A null or empty source counts as a copy of nothing: this handle becomes empty and no error
    // is set.
    cSurfaceImplementation* source = other ? other->implementation : nullptr;
    cSurfaceImplementation* made = nullptr;
    if (source && !IsNullSurface(source)) {
        // One missing size is enough to ignore both: (50, -1) makes a copy at the source's own
        // size.
        if (width != -1 && height != -1) {
            made = source->NewInstance(width, height);
            if (made)
                source->StretchBlit(made, 0, 0, width, height, 0, 0, source->width, source->height, 0, 0, 0, 4);
        } else {
            made = source->NewInstance(source->width, source->height);
            if (made) source->Blit(made, 0, 0, 0, 0, source->width, source->height, 0, 0, 0, 2);
        }
        if (!made) error = QERR_MEMORY;
    }
    // Reached on failure too, so a clone that could not be made leaves this handle empty, not with
    // its old picture.
    DropImplementation();
    if (made) implementation = made;
}

// Codes that belong to a display module have their type worked out from the code itself; any other
// code not listed counts as a memory surface.
int32_t cSurfaceHandle::GetType() const {
    const int32_t code = implementation->GetDriverCode();
    switch (code) {
    case SURFACE_DRIVER_DIB_SECTION:
    case SURFACE_DRIVER_DIB_SECTION_ALSO: return SURFACE_TYPE_DIB_SECTION;
    case SURFACE_DRIVER_DIB_DC: return SURFACE_TYPE_DIB_DC;
    default: return IsModuleDriverCode(code) ? ModuleTypeOfDriverCode(code) : SURFACE_TYPE_MEMORY;
    }
}

int32_t cSurfaceHandle::GetDisplayModuleKind() const {
    switch (ModuleOfDriverCode(implementation->GetDriverCode())) {
    case DISPLAY_MODULE_NEWER: return DISPLAY_MODULE_KIND_NEWER;
    case DISPLAY_MODULE_OLDER: return DISPLAY_MODULE_KIND_OLDER;
    default: return DISPLAY_MODULE_KIND_NONE;
    }
}

// ---------------------------------------------------------------------------
// Fields

int32_t cSurfaceHandle::IsValid() const { return !IsNullSurface(implementation); }
cSurfaceImplementation* cSurfaceHandle::GetImplementation() const { return implementation; }
int32_t cSurfaceHandle::GetWidth() const { return implementation->width; }
int32_t cSurfaceHandle::GetHeight() const { return implementation->height; }
int32_t cSurfaceHandle::GetDepth() const { return implementation->depth; }
// Depth 8 counts as paletted, while 15 and above hold colours directly.
int32_t cSurfaceHandle::IsPaletted() const { return implementation->depth < 9; }

int32_t cSurfaceHandle::GetInfo(int32_t* width, int32_t* height, int32_t* depth) const {
    if (width) *width = implementation->width;
    if (height) *height = implementation->height;
    if (depth) *depth = implementation->depth;
    // The outputs are filled from the null surface too, so this answer, not the sizes, tells
    // whether there is a real surface.
    return IsValid();
}

void cSurfaceHandle::GetOrigin(int32_t* x, int32_t* y) const {
    if (x) *x = originX;
    if (y) *y = originY;
}

// The answer is the vertical origin, given even when pair is null.
int32_t cSurfaceHandle::GetOriginPair(int32_t* pair) const {
    if (pair) {
        pair[0] = originX;
        pair[1] = originY;
    }
    return originY;
}

// A device surface also moves its device context's origin.
int32_t cSurfaceHandle::MoveOrigin(int32_t dx, int32_t dy) {
    // The origin takes any caller value, and plain signed addition that overflows is undefined in
    // C++, hence the helper.
    originX = WrapAdd(originX, dx);
    originY = WrapAdd(originY, dy);
    if (implementation->IsDevice()) return implementation->SetOrigin(originX, originY);
    // A surface that is not a device has nothing more to move, so 0 here is no sign of failure:
    // the origin has changed.
    return 0;
}

void cSurfaceHandle::SetOrigin(int32_t x, int32_t y) {
    if (implementation->IsDevice()) implementation->SetOrigin(x, y);
    originX = x;
    originY = y;
}

uint32_t cSurfaceHandle::GetError() const { return error; }

// ---------------------------------------------------------------------------
// Display-module operations

int32_t cSurfaceHandle::BeginRendering(int32_t clear, uint32_t clearColour) {
    return implementation->BeginRendering(clear, clearColour);
}
int32_t cSurfaceHandle::EndRendering() { return implementation->EndRendering(); }
int32_t cSurfaceHandle::Present() { return implementation->Present(); }
int32_t cSurfaceHandle::WaitVerticalBlank() { return implementation->WaitVerticalBlank(); }
void cSurfaceHandle::MakeCurrent() { implementation->MakeCurrent(); }
void cSurfaceHandle::DropDeviceResources() { implementation->DropDeviceResources(); }
void cSurfaceHandle::ModuleCall85() { implementation->ModuleSlot85(); }
int32_t cSurfaceHandle::SetRenderMode(uint32_t mode) { return implementation->SetRenderMode(mode); }
void cSurfaceHandle::SetRenderScale(float scale) { implementation->SetRenderScale(scale); }
int32_t cSurfaceHandle::GetDisplayModuleInfo(void* record) { return implementation->GetModuleInfo(record); }
void cSurfaceHandle::EnumDisplayModes(DisplayModeEnumProc callback, uintptr_t user) {
    implementation->EnumDisplayModes(callback, user);
}
int32_t cSurfaceHandle::SetDisplayMode(SurfaceWindow window, int32_t width, int32_t height, int32_t depth) {
    return implementation->SetDisplayMode(window, width, height, depth);
}
void cSurfaceHandle::RestoreDisplayMode(SurfaceWindow window) { implementation->RestoreDisplayMode(window); }

// Only between surfaces of the same type and driver; otherwise answers this
// handle's type (types differ) or driver code (codes differ).
int32_t cSurfaceHandle::CopyDisplayState(const cSurfaceHandle* other) {
    int32_t type = GetType();
    // A null other is answered in the same way as a type that differs.
    if (!other || type != other->GetType()) return type;
    int32_t code = implementation->GetDriverCode();
    if (code != other->implementation->GetDriverCode()) return code;
    implementation->CopyDisplayState(other->implementation);
    return 1;
}

int32_t cSurfaceHandle::AttachWindow(SurfaceWindow window) { return implementation->AttachWindow(window); }
int32_t cSurfaceHandle::ModuleCall4() { return implementation->ModuleSlot4(); }

// ---------------------------------------------------------------------------
// Pixel buffer and alpha plane

uint8_t* cSurfaceHandle::LockBuffer() {
    implementation->LockBuffer();
    // Read only after the lock call, so a pointer that the implementation sets while locking is
    // the one answered.
    return implementation->row0;
}
void cSurfaceHandle::UnlockBuffer() { implementation->UnlockBuffer(); }
// This is the signed step, not the pitch field. Row y starts at the LockBuffer pointer plus y
// times this value, which is negative for surfaces stored bottom-up.
int32_t cSurfaceHandle::GetPitch() const { return implementation->rowStep; }
uint8_t* cSurfaceHandle::GetAlphaBits() const { return implementation->alphaRow0; }
// Signed in the same way, and to be used with the pointer from GetAlphaBits.
int32_t cSurfaceHandle::GetAlphaPitch() const { return implementation->alphaRowStep; }
int32_t cSurfaceHandle::HasAlpha() const { return implementation->alphaRow0 != nullptr; }

// ---------------------------------------------------------------------------
// Device context and clip

SurfaceDC cSurfaceHandle::GetDC() { return implementation->GetDC(); }
void cSurfaceHandle::ReleaseDC(SurfaceDC dc) { implementation->ReleaseDC(dc); }

// The clip in the handle's coordinates: the origin is added back.
void cSurfaceHandle::GetClipRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    implementation->GetClipRect(x, y, width, height);
    // Only the position is shifted; width and height do not depend on the origin.
    if (x) *x = WrapAdd(*x, originX);
    if (y) *y = WrapAdd(*y, originY);
}
void cSurfaceHandle::SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Undoes the shift made by GetClipRect: with origin 10, a clip at x 15 is stored at 5 and read
    // back as 15.
    implementation->SetClipRect(WrapSub(x, originX), WrapSub(y, originY), width, height);
}
void cSurfaceHandle::ResetClip() { implementation->ResetClip(); }

// ---------------------------------------------------------------------------
// Pixels

void cSurfaceHandle::SetPixel(int32_t x, int32_t y, uint32_t colour) {
    // The point equal to the origin is the surface's pixel 0, 0: with origin (10, 5), the point
    // (12, 5) is pixel (2, 0).
    implementation->SetPixel(WrapSub(x, originX), WrapSub(y, originY), colour);
}
void cSurfaceHandle::SetPixelIndex(int32_t x, int32_t y, uint32_t value) {
    implementation->SetPixelIndex(WrapSub(x, originX), WrapSub(y, originY), value);
}
void cSurfaceHandle::SetPixelRGB(int32_t x, int32_t y, uint8_t red, uint8_t green, uint8_t blue) {
    implementation->SetPixel(WrapSub(x, originX), WrapSub(y, originY), Rgb(red, green, blue));
}
int32_t cSurfaceHandle::GetPixel(int32_t x, int32_t y, uint32_t* colour) {
    return implementation->GetPixel(WrapSub(x, originX), WrapSub(y, originY), colour);
}
int32_t cSurfaceHandle::GetPixelRaw(int32_t x, int32_t y, uint32_t* value) {
    return implementation->GetPixelRaw(WrapSub(x, originX), WrapSub(y, originY), value);
}
// The outputs are written only when the pixel could be read.
int32_t cSurfaceHandle::GetPixelRGB(int32_t x, int32_t y, uint8_t* red, uint8_t* green, uint8_t* blue) {
    // A local receives the colour, so the caller's bytes stay untouched when the read fails.
    uint32_t colour = 0;
    int32_t answer = implementation->GetPixel(WrapSub(x, originX), WrapSub(y, originY), &colour);
    if (answer) {
        if (red) *red = static_cast<uint8_t>(colour);
        if (green) *green = static_cast<uint8_t>(colour >> 8);
        if (blue) *blue = static_cast<uint8_t>(colour >> 16);
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Fills (the whole-surface forms ignore the origin)

int32_t cSurfaceHandle::FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    return implementation->FillRect(WrapSub(x, originX), WrapSub(y, originY), width, height, colour);
}
int32_t cSurfaceHandle::FillRectIndex(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value) {
    return implementation->FillRectIndex(WrapSub(x, originX), WrapSub(y, originY), width, height, value);
}
int32_t cSurfaceHandle::FillRectRGB(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t red, uint8_t green,
                                    uint8_t blue) {
    return implementation->FillRect(WrapSub(x, originX), WrapSub(y, originY), width, height, Rgb(red, green, blue));
}
int32_t cSurfaceHandle::Fill(uint32_t colour) {
    // Starts at 0, 0 with the implementation's own size, so the area is the same however the
    // origin has been moved.
    return implementation->FillRect(0, 0, implementation->width, implementation->height, colour);
}
int32_t cSurfaceHandle::FillIndex(uint32_t value) {
    return implementation->FillRectIndex(0, 0, implementation->width, implementation->height, value);
}
int32_t cSurfaceHandle::FillRGB(uint8_t red, uint8_t green, uint8_t blue) {
    return implementation->FillRect(0, 0, implementation->width, implementation->height, Rgb(red, green, blue));
}
int32_t cSurfaceHandle::ModuleFillRect(int32_t x, int32_t y, int32_t width, int32_t height, const void* data,
                                       intptr_t value) {
    // Only the position is translated; data and value go through unread.
    return implementation->ModuleFillRect(WrapSub(x, originX), WrapSub(y, originY), width, height, data, value);
}

// ---------------------------------------------------------------------------
// Moving pixels within the surface

int32_t cSurfaceHandle::ScrollRect(int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY, int32_t width,
                                   int32_t height) {
    return implementation->ScrollRect(destX, destY, sourceX, sourceY, width, height);
}
int32_t cSurfaceHandle::ReverseXRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return implementation->ReverseX(WrapSub(x, originX), WrapSub(y, originY), width, height);
}
int32_t cSurfaceHandle::ReverseX() { return implementation->ReverseX(0, 0, implementation->width, implementation->height); }
int32_t cSurfaceHandle::ReverseYRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return implementation->ReverseY(WrapSub(x, originX), WrapSub(y, originY), width, height);
}
int32_t cSurfaceHandle::ReverseY() { return implementation->ReverseY(0, 0, implementation->width, implementation->height); }

// ---------------------------------------------------------------------------
// Transparency, masks, colours and palette

int32_t cSurfaceHandle::IsFullyTransparent() { return implementation->IsFullyTransparent(); }
int32_t cSurfaceHandle::BuildCollisionMask(uint8_t* mask, uint32_t flags) {
    return implementation->BuildCollisionMask(mask, flags);
}
int32_t cSurfaceHandle::GetOpaqueBox(SurfaceRect* box) { return implementation->GetOpaqueBox(box); }
int32_t cSurfaceHandle::ReplaceColor(uint32_t newColour, uint32_t oldColour) {
    // The new colour comes first and the old one second, and the order matters because both have
    // the same type.
    return implementation->ReplaceColor(newColour, oldColour);
}
uint32_t cSurfaceHandle::GetTransparentColor() { return implementation->GetTransparentColor(); }
uint32_t cSurfaceHandle::GetTransparentValue() { return implementation->GetTransparentValue(); }
PaletteRecord* cSurfaceHandle::GetPalette() { return implementation->GetPalette(); }
int32_t cSurfaceHandle::GetPaletteEntries(PaletteEntry* out, int32_t first, int32_t count) {
    return implementation->GetPaletteEntries(out, first, count);
}
int32_t cSurfaceHandle::GetNearestIndex(uint32_t colour) { return implementation->GetNearestIndex(colour); }
uint32_t cSurfaceHandle::GetPaletteColor(int32_t index) { return implementation->GetPaletteColor(index); }
int32_t cSurfaceHandle::GetPaletteDarkIndex() { return implementation->GetPaletteDarkIndex(); }

// ---------------------------------------------------------------------------
// Exported forms of the constructors and destructor

void cSurfaceHandle_Construct(cSurfaceHandle* self) { new (self) cSurfaceHandle(); }
void cSurfaceHandle_CopyConstruct(cSurfaceHandle* self, const cSurfaceHandle* other) {
    // A null source cannot be turned into a reference, so it gives an empty handle instead.
    if (other)
        new (self) cSurfaceHandle(*other);
    else
        new (self) cSurfaceHandle();
}
// Ends the handle's life and drops its implementation, but leaves the storage to the caller. It
// pairs with the two construct forms, while handles from NewSurfaceHandle go to FreeSurfaceHandle.
void cSurfaceHandle_Destruct(cSurfaceHandle* self) { self->~cSurfaceHandle(); }

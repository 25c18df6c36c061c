// Pixels, keys and the fast pixel forms of software surfaces.
#include <new>

#include "platform/draw/pixel_forms.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/surfaces/surface_exports.h"
#include "quillcore/core/surfaces/surface_software.h"

// The key in the surface's pixel form; the colour field keeps what the pixel
// form can hold (8 bits: the nearest palette entry's colour).
void cSurfaceImplementation::SetTransparentColor(uint32_t colour) {
    transparentColour = colour;
    transparentValue = 0;
    if (colour == 0 || depth <= 0) return;
    switch (depthClass) {
    case 0: {
        int32_t index = GetNearestIndex(colour);
        transparentValue = static_cast<uint32_t>(index);
        transparentColour = GetPaletteColor(index);
        break;
    }
    case 1:
        transparentValue = plat::Pixel15OfColour(colour);
        transparentColour = colour & 0x00F8F8F8;
        break;
    case 2:
        transparentValue = plat::Pixel16OfColour(colour);
        transparentColour = colour & 0x00F8FCF8;
        break;
    default: transparentValue = plat::PixelOfColour(colour); break;
    }
}

// ---------------------------------------------------------------------------
// Handle members of the alpha plane, key and overlap

uint8_t* cSurfaceHandle::CreateAlpha() { return implementation->CreateAlpha(); }
void cSurfaceHandle::AttachAlpha(uint8_t* rows, int32_t rowStep) { implementation->AttachAlpha(rows, rowStep); }
uint8_t* cSurfaceHandle::DetachAlpha(int32_t* rowStep) { return implementation->DetachAlpha(rowStep); }
void cSurfaceHandle::CopyIntoAlpha(const uint8_t* rows, int32_t rowStep) {
    implementation->CopyIntoAlpha(rows, rowStep);
}

// A new heap handle on an 8-bit view of the plane (the plane stays this
// surface's); the caller frees it with FreeSurfaceHandle.
cSurfaceHandle* cSurfaceHandle::GetAlphaSurface() {
    cSurfaceImplementation* s = implementation;
    if (!s->alphaRow0) return nullptr;
    cSurfaceHandle* handle = NewSurfaceHandle();
    if (!handle) return nullptr;
    auto* view = new (std::nothrow) cAlphaBufferSurface(s->alphaRow0, s->width, s->height, s->alphaRowStep);
    if (!view) {
        FreeSurfaceHandle(handle);
        return nullptr;
    }
    SetSurfacePrototype(handle, view);
    return handle;
}

// -1 turns transparency off (slot 73 with 1); any other colour turns it on
// and becomes the key.
void cSurfaceHandle::SetTransparentColor(uint32_t colour) {
    if (colour == 0xFFFFFFFF) {
        implementation->SetNoTransparency(1);
        return;
    }
    implementation->SetNoTransparency(0);
    implementation->SetTransparentColor(colour);
}

int32_t cSurfaceHandle::SurfacesOverlap(const cSurfaceHandle* other, int32_t otherX, int32_t otherY, int32_t x,
                                        int32_t y, int32_t width, int32_t height) {
    if (!other) return 1;
    return implementation->SurfacesOverlap(other->implementation, WrapSub(otherX, other->originX),
                                           WrapSub(otherY, other->originY), WrapSub(x, originX), WrapSub(y, originY),
                                           width, height);
}

// ---------------------------------------------------------------------------
// Fast pixel forms: the handle's origin is not subtracted; a point outside
// the surface reads 0 and writes nothing.

namespace {

uint8_t* FastPixel(cSurfaceImplementation* s, int32_t x, int32_t y) {
    if (!s->row0 || x < 0 || y < 0 || x >= s->width || y >= s->height) return nullptr;
    return s->row0 + ptrdiff_t{y} * s->rowStep + ptrdiff_t{x} * s->bytesPerPixel;
}

} // namespace

uint32_t cSurfaceHandle::GetIndexFast(int32_t x, int32_t y) {
    if (implementation->depth != 8) return 0;
    const uint8_t* p = FastPixel(implementation, x, y);
    return p ? *p : 0;
}

uint32_t cSurfaceHandle::GetPixelFast(int32_t x, int32_t y) {
    cSurfaceImplementation* s = implementation;
    if (!s->row0) {
        // No mapped buffer: the slot read, which works in surface coordinates.
        uint32_t colour = 0;
        s->GetPixel(x - originX, y - originY, &colour);
        return colour;
    }
    const uint8_t* p = FastPixel(s, x, y);
    if (!p) return 0;
    switch (s->depthClass) {
    case 0: return s->GetPaletteColor(*p);
    case 1:
    case 2: {
        uint32_t v = p[0] | uint32_t{p[1]} << 8;
        uint32_t r, g, b;
        if (s->depth == 15) {
            r = (v >> 10 & 0x1F) << 3;
            g = (v >> 5 & 0x1F) << 3;
        } else {
            r = (v >> 11 & 0x1F) << 3;
            g = (v >> 5 & 0x3F) << 2;
        }
        b = (v & 0x1F) << 3;
        return r | g << 8 | b << 16;
    }
    default: return p[2] | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
    }
}

void cSurfaceHandle::SetIndexFast(int32_t x, int32_t y, uint32_t value) {
    if (implementation->depth != 8) return;
    if (uint8_t* p = FastPixel(implementation, x, y)) *p = static_cast<uint8_t>(value);
}

void cSurfaceHandle::SetPixelFast(int32_t x, int32_t y, uint32_t colour) {
    cSurfaceImplementation* s = implementation;
    uint8_t* p = FastPixel(s, x, y);
    if (!p) return;
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    switch (s->depthClass) {
    case 0: *p = static_cast<uint8_t>(s->GetNearestIndex(colour)); break;
    case 1:
    case 2: {
        uint32_t v = s->depth == 15 ? plat::Pixel15OfColour(colour) : plat::Pixel16OfColour(colour);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    default:
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        break;
    }
}

// ---------------------------------------------------------------------------
// Cropping to the opaque box

// Nothing to do (0) when the box is empty or is the whole surface; otherwise
// the surface is replaced by a copy of the box (alpha plane included).
int32_t cSurfaceHandle::CropToOpaqueBox(SurfaceRect* out) {
    cSurfaceImplementation* s = implementation;
    SurfaceRect box{};
    if (!s->GetOpaqueBox(&box)) return 0;
    if (out) *out = box;
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return 0;
    if (box.left == 0 && box.top == 0 && w == s->width && h == s->height) return 0;
    cSurfaceImplementation* made = s->NewInstance(w, h);
    if (!made) {
        error = QERR_MEMORY;
        return 0;
    }
    s->Blit(made, 0, 0, box.left, box.top, w, h, 0, 0, 0, 2);
    SetSurfacePrototype(this, made);
    return 1;
}

int32_t cSurfaceHandle::CropToOpaqueBox() { return CropToOpaqueBox(nullptr); }

int32_t cSurfaceHandle_CropToOpaqueBox(cSurfaceHandle* self, SurfaceRect* box) { return self->CropToOpaqueBox(box); }
int32_t cSurfaceHandle_CropToOpaqueBoxWhole(cSurfaceHandle* self) { return self->CropToOpaqueBox(); }

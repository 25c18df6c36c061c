// Free-function forms of the surface handle's members for the ordinal table:
// each takes the handle first, as the exported members do.
#pragma once

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_shared.h"

// SurfaceMemberExport<&Class::Member>::Call(object, arguments...) calls the
// member on the object.
template <auto Member> struct SurfaceMemberExport;
template <class C, class R, class... A, R (C::*M)(A...)> struct SurfaceMemberExport<M> {
    static R Call(C* self, A... args) { return (self->*M)(args...); }
};
template <class C, class R, class... A, R (C::*M)(A...) const> struct SurfaceMemberExport<M> {
    static R Call(const C* self, A... args) { return (self->*M)(args...); }
};

// Constructors and destructor of a handle in the caller's storage.
void cSurfaceHandle_Construct(cSurfaceHandle* self);
void cSurfaceHandle_CopyConstruct(cSurfaceHandle* self, const cSurfaceHandle* other);
void cSurfaceHandle_Destruct(cSurfaceHandle* self);

// The two forms of CropToOpaqueBox (with and without the box out).
int32_t cSurfaceHandle_CropToOpaqueBox(cSurfaceHandle* self, SurfaceRect* box);
int32_t cSurfaceHandle_CropToOpaqueBoxWhole(cSurfaceHandle* self);

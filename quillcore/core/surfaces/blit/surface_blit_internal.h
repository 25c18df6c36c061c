// Helpers shared by the blit, stretch and rotate code of the software
// surfaces. Internal to those files.
#pragma once

#include <cstdint>
#include <memory>

#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface.h"

namespace blit {

// Deletes a temporary surface through its Delete slot.
struct SurfaceDeleter {
    void operator()(cSurfaceImplementation* s) const {
        if (s) s->Delete();
    }
};
using TempSurface = std::unique_ptr<cSurfaceImplementation, SurfaceDeleter>;

// Locks a surface for the life of the object.
class SurfaceLock {
public:
    explicit SurfaceLock(cSurfaceImplementation* s) : surface_(s), locked_(s && s->LockBuffer() != 0) {}
    ~SurfaceLock() {
        if (locked_) surface_->UnlockBuffer();
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    explicit operator bool() const { return locked_; }

private:
    cSurfaceImplementation* surface_;
    bool locked_;
};

// A blit rectangle: destination position, source position and size.
struct BlitRect {
    int32_t destX, destY, sourceX, sourceY, width, height;
};

// Clips against the source's size (a negative source position moves the
// destination position on and shortens the size), then against the
// destination's clip rectangle (moving the source position by what is cut).
// False when nothing is left.
bool ClipBlit(const SurfaceFields& source, const SurfaceFields& destination, BlitRect& r);

// An 8-bit surface's palette with its nearest-colour cache made; false when
// the surface has no palette or the cache cannot be made. True for deeper
// surfaces.
bool EnsurePaletteCache(cSurfaceImplementation* s);

// The colour 0x00BBGGRR of a pixel inside a locked surface (8 bits through
// the palette).
uint32_t ColourAt(const SurfaceFields& s, int32_t x, int32_t y);

// True when every kernel column the caller needs exists in the surface's row
// (run-form rows have only the copy columns).
inline bool HasKernels(const SurfaceFields& s) { return s.kernels && !KernelRowIsRunForm(s); }

} // namespace blit

// Software surfaces for tests, made directly (no prototypes), with raw pixel
// access that does not go through the surface's own operations.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "quillcore/core/surfaces/surface_software.h"

namespace surfacetest {

struct SurfaceDeleter {
    void operator()(cSurfaceImplementation* s) const {
        if (s) s->Delete();
    }
};
template <class T = cSurfaceImplementation> using SurfacePtr = std::unique_ptr<T, SurfaceDeleter>;

// A cBufferSurface of the depth and size, pixels zeroed.
inline SurfacePtr<cBufferSurface> MakeSurface(int32_t depth, int32_t width, int32_t height) {
    SurfacePtr<cBufferSurface> s(new cBufferSurface());
    s->SetDepth(depth);
    if (!s->AllocBuffer(width, height)) return nullptr;
    std::memset(s->row0, 0, static_cast<size_t>(s->pitch) * height);
    return s;
}

inline uint8_t* At(const SurfaceFields& s, int32_t x, int32_t y) {
    return s.row0 + ptrdiff_t{y} * s.rowStep + ptrdiff_t{x} * s.bytesPerPixel;
}

// The pixel's stored value (little-endian, bytesPerPixel bytes).
inline uint32_t Raw(const SurfaceFields& s, int32_t x, int32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, At(s, x, y), static_cast<size_t>(s.bytesPerPixel));
    return v;
}
inline void PutRaw(const SurfaceFields& s, int32_t x, int32_t y, uint32_t v) {
    std::memcpy(At(s, x, y), &v, static_cast<size_t>(s.bytesPerPixel));
}

} // namespace surfacetest

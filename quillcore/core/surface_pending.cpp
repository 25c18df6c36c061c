// Base bodies whose work lives with parts of the surface system that are not
// in this tree yet: text. Until they are, they draw nothing and answer 0
// (refused).
#include "quillcore/core/surface.h"

intptr_t cSurfaceImplementation::TextOutW(const char16_t*, int32_t, int32_t, int32_t, uint32_t, const SurfaceRect*,
                                          uint32_t, SurfaceFont, intptr_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}
intptr_t cSurfaceImplementation::TextOutA(const char*, int32_t, int32_t, int32_t, uint32_t, const SurfaceRect*,
                                          uint32_t, SurfaceFont, intptr_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}
intptr_t cSurfaceImplementation::DrawTextW(const char16_t*, int32_t, SurfaceRect*, uint32_t, uint32_t, SurfaceFont,
                                           intptr_t, uint32_t, uintptr_t, uint32_t, int32_t, int32_t, int32_t) {
    return 0;
}
intptr_t cSurfaceImplementation::DrawTextA(const char*, int32_t, SurfaceRect*, uint32_t, uint32_t, SurfaceFont,
                                           intptr_t, uint32_t, uintptr_t, uint32_t, int32_t, int32_t, int32_t) {
    return 0;
}

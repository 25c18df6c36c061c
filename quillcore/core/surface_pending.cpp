// Base bodies whose work lives with parts of the surface system that are not
// in this tree yet: the blit, stretch and rotate dispatcher. Until
// they are, they draw nothing and answer 0 (refused).
#include "quillcore/core/surface.h"

int32_t cSurfaceImplementation::Blit(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}
int32_t cSurfaceImplementation::ScrollRect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t cSurfaceImplementation::BlitCombine(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                            int32_t, int32_t, ColourFunction, uintptr_t) {
    return 0;
}
int32_t cSurfaceImplementation::BlitFiltered(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                             int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                             BlockFunction, uintptr_t) {
    return 0;
}
int32_t cSurfaceImplementation::StretchBlit(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                            int32_t, int32_t, int32_t, int32_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}
int32_t cSurfaceImplementation::RotateAngle(cSurfaceImplementation*, float, int32_t, uint32_t, int32_t) { return 0; }
int32_t cSurfaceImplementation::RotateQuarter(cSurfaceImplementation*, int32_t) { return 0; }

// Base bodies whose work lives with other parts of the surface system that
// are not in this tree yet: the software pixel operations, the blit, stretch
// and rotate dispatcher, and text. Until they are, they draw nothing and
// answer 0 (refused), so every caller sees a surface that does nothing.
#include "quillcore/core/surface.h"

int32_t cSurfaceImplementation::SetDepth(int32_t newDepth) {
    SetDepthFields(newDepth);
    bottomUp = 0;
    return 1;
}
void cSurfaceImplementation::SetPixelIndex(int32_t, int32_t, uint32_t) {}
void cSurfaceImplementation::SetPixel(int32_t, int32_t, uint32_t) {}
int32_t cSurfaceImplementation::GetPixelRaw(int32_t, int32_t, uint32_t*) { return 0; }
int32_t cSurfaceImplementation::GetPixel(int32_t, int32_t, uint32_t*) { return 0; }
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
int32_t cSurfaceImplementation::ReverseX(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t cSurfaceImplementation::ReverseY(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t cSurfaceImplementation::GetOpaqueBox(SurfaceRect*) { return 0; }
int32_t cSurfaceImplementation::FillRectIndex(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t cSurfaceImplementation::FillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t cSurfaceImplementation::RotateAngle(cSurfaceImplementation*, float, int32_t, uint32_t, int32_t) { return 0; }
int32_t cSurfaceImplementation::RotateQuarter(cSurfaceImplementation*, int32_t) { return 0; }
int32_t cSurfaceImplementation::IsFullyTransparent() { return 0; }
int32_t cSurfaceImplementation::IsOpaque() { return 0; }
int32_t cSurfaceImplementation::ReplaceColor(uint32_t, uint32_t) { return 0; }
void cSurfaceImplementation::RemapToPalette(PaletteRecord*) {}
void cSurfaceImplementation::RemapPixels(const uint8_t*) {}
int32_t cSurfaceImplementation::SetPalette(PaletteRecord*, int32_t) { return 0; }
int32_t cSurfaceImplementation::SetPaletteCopy(const LogicalPalette*, int32_t) { return 0; }
int32_t cSurfaceImplementation::SetPaletteFrom(cSurfaceImplementation*, int32_t) { return 0; }
int32_t cSurfaceImplementation::GetPaletteEntries(PaletteEntry*, int32_t, int32_t) { return 0; }
int32_t cSurfaceImplementation::GetLogPalette(LogicalPalette*) { return 0; }
int32_t cSurfaceImplementation::GetNearestIndex(uint32_t) { return 0; }
uint32_t cSurfaceImplementation::GetPaletteColor(int32_t) { return 0; }
int32_t cSurfaceImplementation::GetPaletteDarkIndex() { return 4; }

// Weak stand-ins for the neighbouring areas' routines; see surface_seams.h.
#include "quillcore/core/surface_seams.h"

__attribute__((weak)) uint32_t ProcessorFeatureWord() { return 0; }

__attribute__((weak)) const BlitKernelRow* BlitKernelRowForClass(int32_t) { return nullptr; }

__attribute__((weak)) void Palette_Release(PaletteRecord*) {}

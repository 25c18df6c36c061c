// Palette operations of software surfaces.
#include "quillcore/core/surface_software.h"

PaletteRecord* SurfaceGreyPalette() { return nullptr; }

PaletteRecord* SurfaceDibPalette(const uint8_t*, int32_t) { return nullptr; }

// What the surface code needs of neighbouring areas (processor features,
// kernel table, palettes), declared as those areas declare them. Each has a
// weak stand-in in surface_seams.cpp that the area's own definition replaces
// at link time.
#pragma once

#include <cstdint>

#include "quillcore/core/surface_fields.h"

// The processor feature word found at start-up (bit 0 the packed-integer road).
uint32_t GetProcessorFeatures();

// The row of the pixel kernel table for a depth class (0-4); null when the
// kernel table is not there.
const BlitKernelRow* BlitKernelRowForClass(int32_t depthClass);

// Adds or drops one reference of a shared palette record; answer the new count.
int Palette_AddRef(PaletteRecord* record);
int Palette_Release(PaletteRecord* record);

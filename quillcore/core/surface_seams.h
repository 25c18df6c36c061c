// What the surface code needs of neighbouring areas (processor features,
// kernel table, palettes). Each has a weak stand-in in surface_seams.cpp that
// the neighbouring area's own definition replaces at link time.
#pragma once

#include <cstdint>

#include "quillcore/core/surface_fields.h"

// The processor feature word found at start-up (bit 0 MMX, 1 SSE, 2 SSE2, ...).
uint32_t ProcessorFeatureWord();

// The row of the pixel kernel table for a depth class (0-4); null when the
// kernel table is not there.
const BlitKernelRow* BlitKernelRowForClass(int32_t depthClass);

// Drops one reference of a shared palette record.
void Palette_Release(PaletteRecord* palette);

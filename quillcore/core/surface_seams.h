// What the surface code needs of neighbouring areas: processor features, the
// kernel table and palettes.
#pragma once

#include <cstdint>

#include "quillcore/core/palette.h"
#include "quillcore/core/surface_fields.h"

// The processor feature word found at start-up (bit 0 MMX, 1 SSE, 2 SSE2, ...).
uint32_t ProcessorFeatureWord();

// The row of the pixel kernel table for a depth class (0-4); null for any
// other class.
const BlitKernelRow* BlitKernelRowForClass(int32_t depthClass);

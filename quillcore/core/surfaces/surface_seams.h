// What the surface code needs of neighbouring areas: processor features, the
// kernel table and palettes.
#pragma once

#include <cstdint>

#include "quillcore/core/palette/palette.h"
#include "quillcore/core/app/startup.h"
#include "quillcore/core/kernels/surface_fields.h"

// The row of the pixel kernel table for a depth class (0-4); null for any
// other class.
const BlitKernelRow* BlitKernelRowForClass(int32_t depthClass);

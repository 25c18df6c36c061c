// New surfaces of a surface type (0 memory, 2 DIB section with its own device
// context) and depth, for the work surfaces of fills, drawing members and
// pictures.
#pragma once

#include <cstdint>

#include "quillcore/core/surface.h"

namespace drawseam {

// A new implementation of width x height (sizes below 1 become 1), zero-filled,
// of the type's class at the depth; null when none can be made.
cSurfaceImplementation* NewSurface(int32_t type, int32_t depth, int32_t width, int32_t height);

} // namespace drawseam

// Chief header of quillcore: everything the library exports by ordinal.
// Each area's header is included in its own block, mirroring exports.def.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/errors.h"
#include "quillcore/core/exports.h"

// --- library version ---
// Interface version shown by the player as the library build.
uint32_t GetLibraryVersion();

// --- memory, text conversion and system wrappers ---

// --- pointer arrays and handle lists ---

// --- file streams ---

// --- compressed streams ---

// --- library start-up, application record and display mode ---

// --- windows and window procedures ---

// --- palettes ---

// --- device-context surfaces and drawing helpers ---

// --- fills ---

// --- effect objects ---

// --- update rectangles, screen drawing and presentation ---

// --- surface handle and surface interface ---
#include "quillcore/core/surface.h"
#include "quillcore/core/surface_exports.h"

// --- surface prototypes and creation ---

// --- software surfaces ---

// --- blit, stretch and rotate ---

// --- drawing primitives, pictures and icons ---

// --- null surface and shared members ---
#include "quillcore/core/surface_shared.h"

// --- pixel kernels ---

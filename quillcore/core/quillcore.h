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
#include "quillcore/core/folded.h"
#include "quillcore/core/memory.h"
#include "quillcore/core/text.h"
#include "quillcore/core/wrappers.h"

// --- pointer arrays and handle lists ---
#include "quillcore/core/containers.h"

// --- file streams ---
#include "quillcore/core/files.h"
#include "quillcore/core/streams.h"

// --- compressed streams ---
#include "quillcore/core/compress.h"

// --- library start-up, application record and display mode ---
#include "quillcore/core/startup.h"

// --- windows and window procedures ---
#include "quillcore/core/window.h"

// --- palettes ---
#include "quillcore/core/palette.h"

// --- device-context surfaces and drawing helpers ---
#include "quillcore/core/dc_helpers.h"
#include "quillcore/core/dc_surface.h"

// --- fills ---
#include "quillcore/core/fills.h"

// --- effect objects ---
#include "quillcore/core/effects.h"

// --- update rectangles, screen drawing and presentation ---
#include "quillcore/core/update_rects.h"

// --- surface handle and surface interface ---
#include "quillcore/core/surface.h"
#include "quillcore/core/surface_exports.h"

// --- surface prototypes and creation ---
#include "quillcore/core/surface_prototypes.h"

// --- software surfaces ---
#include "quillcore/core/surface_software.h"

// --- blit, stretch and rotate ---
#include "quillcore/core/surface_blit.h"

// --- drawing primitives, pictures and icons ---
#include "platform/icons.h"
#include "quillcore/core/drawing.h"
#include "quillcore/core/pictures.h"

// --- null surface and shared members ---
#include "quillcore/core/surface_shared.h"

// --- pixel kernels ---
#include "quillcore/core/kernels.h"

// --- bank tables and image bank ---
#include "quillcore/media/bank_images.h"
#include "quillcore/media/bank_tables.h"

// --- image surfaces and converted-surface cache ---
#include "quillcore/media/image_surface.h"

// --- collision masks, background planes and transformed mask tests ---
#include "quillcore/media/bgmask.h"
#include "quillcore/media/mask.h"
#include "quillcore/media/mask_bank.h"
#include "quillcore/media/mask_transform.h"
#include "quillcore/media/sprite.h"
#include "quillcore/media/sprite_record.h"

// Chief header of quillcore: everything the library exports by ordinal.
// Each area's header is included in its own block, mirroring exports.def.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/exports.h"

// --- library version ---
#include "quillcore/core/app/library_info.h"

// --- memory, text conversion and system wrappers ---
#include "quillcore/core/base/memory.h"
#include "quillcore/core/base/system_calls.h"
#include "quillcore/core/base/text.h"
#include "quillcore/core/surfaces/folded.h"

// --- pointer arrays and handle lists ---
#include "quillcore/core/base/containers.h"

// --- file streams ---
#include "quillcore/core/streams/files.h"
#include "quillcore/core/streams/streams.h"

// --- compressed streams ---
#include "quillcore/core/streams/compress.h"

// --- library start-up, application record and display mode ---
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/app/library_threads.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/base/cpu_features.h"
#include "quillcore/core/base/thread_attach.h"
#include "quillcore/core/library_main.h"

// --- windows and window procedures ---
#include "quillcore/core/windows/window.h"

// --- palettes ---
#include "quillcore/core/palette/palette.h"

// --- device-context surfaces and drawing helpers ---
#include "quillcore/core/drawing/dc_helpers.h"
#include "quillcore/core/surfaces/dc_surface.h"

// --- fills ---
#include "quillcore/core/drawing/fills.h"

// --- effect objects ---
#include "quillcore/core/surfaces/effects.h"

// --- update rectangles, screen drawing and presentation ---
#include "quillcore/core/windows/update_rects.h"

// --- surface handle and surface interface ---
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_exports.h"

// --- surface prototypes and creation ---
#include "quillcore/core/surfaces/surface_prototypes.h"

// --- software surfaces ---
#include "quillcore/core/surfaces/surface_software.h"

// --- blit, stretch and rotate ---
#include "quillcore/core/surfaces/blit/surface_blit.h"

// --- drawing primitives, pictures and icons ---
#include "platform/draw/icons.h"
#include "quillcore/core/drawing/drawing.h"
#include "quillcore/core/surfaces/pictures.h"

// --- null surface and shared members ---
#include "quillcore/core/surfaces/surface_shared.h"

// --- pixel kernels ---
#include "quillcore/core/kernels/kernels.h"

// --- bank tables and image bank ---
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/banks/bank_tables.h"

// --- image surfaces and converted-surface cache ---
#include "quillcore/media/images/image_surface.h"

// --- media: filter managers, image filters, picture files and dialogs ---
#include "quillcore/media/pictures/filter_impl.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/pictures/picture_files.h"
#include "quillcore/media/pictures/picture_filter.h"
#include "quillcore/media/pictures/picture_dialog.h"
// --- collision masks, background planes and transformed mask tests ---
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/mask.h"
#include "quillcore/media/masks/mask_bank.h"
#include "quillcore/media/masks/mask_transform.h"
#include "quillcore/media/sprites/bgmask_sprite.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillcore/media/sprites/sprite_record.h"

// --- media: sound API, managers, sounds and sound filters ---
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_exports.h"
#include "quillcore/media/sound/sound_filter.h"
#include "quillcore/media/sound/sound_bank.h"
#include "quillcore/media/sound/sound_channels.h"

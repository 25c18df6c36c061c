// The collision masks of bank images: built on demand and kept in bank
// tables 2 (full masks) and 3 (platform masks) at the handle of their image,
// until the image's last reference goes or Bank_FreeImageMasks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/media/banks/bank_records.h"
#include "quillcore/media/masks/mask.h"

struct AppContext;

// A mask entry: the entry head (header size 60, data size the rows rounded
// up to 8 bytes, one reference), then the mask record whose bits are the
// entry's data.
struct MaskEntry {
    BankEntry head;
    CollisionMask mask;
};
static_assert(sizeof(MaskEntry) == 60 && offsetof(MaskEntry, mask) == 16, "the mask follows the entry head");

// The mask of table 3 (flags bit 0) or table 2 of the image, built when
// absent; null for an unknown image. It stays valid until its entry goes.
CollisionMask* Bank_GetImageMask(AppContext* app, uint32_t image, uint32_t flags);
// Builds the image's mask into the entry of table (flags & 1) | 2 (replacing
// one that is there) with the image's hot spot; null for image 0, an unknown
// image or a failed allocation.
CollisionMask* Bank_BuildImageMask(AppContext* app, uint32_t image, uint32_t flags);
// Releases the entries of tables 3 and 2 at the image's handle; answers the
// second release's result.
int32_t Bank_FreeImageMasks(AppContext* app, uint32_t image);

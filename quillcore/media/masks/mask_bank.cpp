// The collision masks of bank images.
#include "quillcore/media/masks/mask_bank.h"

#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/image_surface.h"

namespace {

// Only the platform bit selects the table; other flag bits have no effect on it.
int32_t MaskTable(uint32_t flags) { return static_cast<int32_t>((flags & MASK_FLAG_PLATFORM) | BANK_MASKS); }

} // namespace

// A null answer means the mask was absent and could not be built.
CollisionMask* Bank_GetImageMask(AppContext* app, uint32_t image, uint32_t flags) {
    if (BankEntry* entry = Bank_GetEntry(app, MaskTable(flags), image))
        return &reinterpret_cast<MaskEntry*>(entry)->mask;
    return Bank_BuildImageMask(app, image, flags);
}

CollisionMask* Bank_BuildImageMask(AppContext* app, uint32_t image, uint32_t flags) {
    ImageEntry* picture = Bank_PeekImage(app, image);
    if (!picture) return nullptr;
    const int32_t table = MaskTable(flags);
    const int32_t width = picture->width > 0 ? picture->width : 0, height = picture->height > 0 ? picture->height : 0;
    const int32_t lineBytes = MaskLineBytes(width);
    const uint64_t rows = uint64_t(height) * uint64_t(lineBytes);
    // A mask 20 pixels wide and 5 high has 4 bytes per row, so 20 bytes round up to 24.
    const uint64_t dataSize = (rows + 7) & ~uint64_t{7};
    // Keeps the data size plus the entry's header within 32 bits.
    if (dataSize > UINT32_MAX - sizeof(MaskEntry) - 16) return nullptr;
    if (!Bank_SetEntry(app, table, image, sizeof(MaskEntry), static_cast<uint32_t>(dataSize), BANK_ENTRY_ZERO,
                       nullptr))
        return nullptr;
    // Bank_SetEntry's result is used only as success or failure, so the new entry is looked up
    // again.
    auto* entry = reinterpret_cast<MaskEntry*>(Bank_GetEntry(app, table, image));
    entry->head.refCount = 1;
    CollisionMask& mask = entry->mask;
    mask.bitsOffset = COLLISION_MASK_HEADER_SIZE;
    mask.width = width;
    mask.height = height;
    mask.bytesPerLine = lineBytes;
    // The image surface writes the record's header and bits.
    bool built;
    {
        cImageSurface surface(app, picture);
        built = surface.BuildCollisionMask(reinterpret_cast<uint8_t*>(&mask), flags) != 0;
    }
    // An image without pixels may fail to build and still keeps its empty entry; otherwise the
    // entry is released, so later lookups do not find a half-built mask.
    if (!built && height > 0 && width > 0) {
        Bank_Release(app, table, image);
        return nullptr;
    }
    // Set after the surface has written the header, so that these values are the ones that stay.
    mask.hotX = picture->hotX;
    mask.hotY = picture->hotY;
    return &mask;
}

int32_t Bank_FreeImageMasks(AppContext* app, uint32_t image) {
    Bank_Release(app, BANK_PLATFORM_MASKS, image);
    return Bank_Release(app, BANK_MASKS, image);
}

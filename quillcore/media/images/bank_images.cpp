// The image bank: adding, describing, reading back and deleting images.
#include "quillcore/media/images/bank_images.h"

#include <algorithm>
#include <cstring>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/pictures.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/media/banks/bank_rle.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/image_surface.h"

namespace {

// The byte count of data whose caller vouches for it.
constexpr size_t kTrustedBytes = SIZE_MAX;
// Largest block an image may need.
constexpr int64_t kMaxImageBytes = INT32_MAX - 64;

// A work buffer of the library's heap, freed when it goes.
struct WorkBuffer {
    uint8_t* p = nullptr;
    ~WorkBuffer() { Mem_Free(&p); }
    // Refuses a negative size or one above kMaxImageBytes before the conversion to size_t, so a
    // 64-bit sum that went too far ends as a plain false here.
    bool Make(int64_t bytes) { return bytes >= 0 && bytes <= kMaxImageBytes && Mem_AllocZero(size_t(bytes), &p); }
};

// The depths that plain rows and run blocks may have. The 16-colour formats 2 and 5 are let past
// this test separately in AddImage, because they become 8-bit pixels before anything is stored.
bool IsRowDepth(int32_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// Looks the entry up without moving the table's write count. The pointer holds only while the
// entry's block does: after Bank_SetEntry it must be fetched again.
ImageEntry* Image(AppContext* app, uint32_t handle) {
    return Bank_PeekImage(app, handle);
}

// The transparent colour as the screen format can show it.
uint32_t AdjustKey(AppContext* app, uint32_t screen, uint32_t key) {
    // Key 0 stays 0 in every format, so it is never moved to a palette colour. Other keys are
    // reduced to what a stored pixel can hold, since a key with finer bits would match no pixel.
    // For 0x123456, format 6 gives 0x103050 and format 7, with one more green bit, gives 0x103450.
    if (key == 0) return 0;
    switch (screen) {
    case 3: {
        PaletteRecord* p = app->palette;
        // Without a palette there is nothing to match against, so the key passes through as given.
        if (!p) return key;
        return ColourOfEntry(p->palette.entries[Palette_GetNearestIndex(p, key) & 0xFF]);
    }
    case 6: return key & 0xF8F8F8;
    case 7: return key & 0xF8FCF8;
    default: return key;
    }
}

// Bytes of the source pixels of format f (mask planes of the 16-colour
// formats included).
int64_t SourcePixelBytes(uint32_t f, int32_t w, int32_t h, uint32_t flags) {
    // The mask plane flag counts only for formats 2 and 5; for the other formats it has no effect
    // on the size.
    const bool mask = (flags & ADD_IMAGE_MASK_PLANE) != 0;
    if (f == 2) return int64_t(Nibbles4SourceBytes(w, h, mask));
    if (f == 5) return int64_t(Planar4SourceBytes(w, h, mask));
    return ImagePixelBytes(w, h, ImageFormatBits(f));
}

// Writes neither the entry's head nor its hot spot and action point; AddImage sets the points and
// the checksum last, whichever path made the entry.
void FillHeader(ImageEntry* entry, int32_t w, int32_t h, uint32_t format, uint32_t flags, uint32_t key) {
    entry->width = w;
    entry->height = h;
    entry->format = format;
    entry->flags = flags;
    entry->transparentColour = key;
    entry->reserved = 0;
}

// Decodes run-length coded data into a zero-filled work buffer. A run block
// keeps its head, row table and runs as they are; only its pixel stream is
// coded. False when the data cannot be what it says (checked fully only when
// its size is known).
bool DecodeSource(const uint8_t*& data, size_t& size, WorkBuffer& work, int32_t unit, bool block, int64_t plainBytes,
                  bool trusted) {
    // For plain data there is no head and the whole buffer is pixels. For a run block the first
    // word is the decoded total, and the word at 8 is the pixel stream's start counted from offset
    // 4, hence the + 4. One row with one run pair has an 8-byte table and 2 run bytes, so the word
    // says 10 and the head is 14 bytes.
    size_t headBytes = 0;
    int64_t total = plainBytes;
    if (block) {
        if (size < 12) return false;
        total = LoadLE32(data);
        headBytes = size_t(LoadLE32(data + 8)) + 4;
        if (headBytes < 12 || int64_t(headBytes) > total || headBytes > size) return false;
    }
    // A run-length record of u + 1 bytes gives at most 127 units: a stream
    // too short to decode to the pixels it stands for is refused before the
    // buffer is made (a few bytes could otherwise claim an image of 2 GB).
    if (!trusted && total - int64_t(headBytes) > int64_t(size - headBytes) * 127) return false;
    // The 32 bytes beyond the total are spare room, and the decoder's limit below includes them.
    // For 10000 pixel bytes the test above asks for at least 79 stream bytes, as 78 * 127 is only
    // 9906.
    if (!work.Make(total + 32)) return false;
    std::memcpy(work.p, data, headBytes);
    RleEnd end = RLE_END_TERMINATOR;
    Rle_Decode(work.p + headBytes, uint32_t(total + 32 - int64_t(headBytes)), data + headBytes, size - headBytes,
               unit, &end);
    // Data of known size must end at its terminator; running out of input or of room refuses the
    // image. A vouched-for stream is accepted however it ended.
    if (!trusted && end != RLE_END_TERMINATOR) return false;
    // From here the caller's data points into the work buffer, which therefore has to outlive each
    // use of data. The size now counts the spare bytes as well.
    data = work.p;
    size = size_t(total + 32);
    return true;
}

uint32_t AddImage(AppContext* app, int32_t width, int32_t height, int32_t hotX, int32_t hotY, int32_t actionX,
                  int32_t actionY, uint32_t key, uint32_t flags, const uint8_t* data, size_t size,
                  const void* palette) {
    // 1-2. Sizes, formats and what is asked.
    const int32_t w = width & 0xFFFF, h = height & 0xFFFF;
    // Only the low 16 bits count, so a width of 65536 becomes 0 and is refused, while 65537
    // becomes 1.
    if (!app || w == 0 || h == 0) return 0;
    const bool trusted = size == kTrustedBytes;
    const uint32_t screen = app->modeWord & 15;
    const int32_t screenBits = ImageFormatBits(screen);
    // A format of 0 in the flags means the pixels are already in the screen's format.
    uint32_t format = (flags & ADD_IMAGE_FORMAT_MASK) ? (flags & ADD_IMAGE_FORMAT_MASK) : screen;
    const bool alpha = (flags & ADD_IMAGE_ALPHA) != 0;
    // Keep and block are both false without data, so an empty image always takes the zero-filled
    // path. An image with alpha is never kept as runs, even when asked; it is stored plain
    // instead.
    const bool keep = data && (flags & ADD_IMAGE_KEEP_RUNS) && !alpha;
    const bool block = data && (flags & ADD_IMAGE_RUN_BLOCK);
    const bool nibbles = format == 2 || format == 5;
    if (!IsRowDepth(screenBits) || (!nibbles && !IsRowDepth(ImageFormatBits(format)))) return 0;
    // A run block is a picture of whole pixels and carries no alpha plane.
    if (block && (nibbles || alpha)) return 0;
    const int64_t alphaBytes = alpha ? ImageAlphaBytes(w, h) : 0;
    // Sized by the screen's depth, because that is how the image is stored; sourceBytes below is
    // sized by the format the data came in. The sum is checked in 64 bits before it is narrowed
    // for Bank_NewEntry.
    const int64_t pixelBytes = ImagePixelBytes(w, h, screenBits);
    if (pixelBytes + alphaBytes > kMaxImageBytes) return 0;

    // 3-4.
    key = AdjustKey(app, screen, key);
    int64_t sourceBytes = SourcePixelBytes(format, w, h, flags);

    // 5. Run-length coded data is decoded first, then the data is checked.
    WorkBuffer decoded, expanded;
    const int32_t unit = int32_t((flags & ADD_IMAGE_RLE_MASK) >> 8);
    // The unit doubles as the switch: 0 means the data is not coded. Decoding comes before the two
    // checks below because they judge decoded bytes, and it replaces both data and size.
    if (data && unit && !DecodeSource(data, size, decoded, unit, block, sourceBytes + alphaBytes, trusted)) return 0;
    // Run even for a trusted caller, whose huge size merely satisfies the length test. It also
    // vouches for the block's size word, which is used as the data size when the block is stored
    // as given. A 15-bit pixel counts (15 + 7) / 8 = 2 bytes.
    if (block && !RunImageFits(data, size, w, h, (ImageFormatBits(format) + 7) / 8)) return 0;
    // The size is capped before the cast because the trusted marker, SIZE_MAX, would turn into -1
    // in 64 bits and refuse the image.
    if (data && !block && (sourceBytes + alphaBytes > int64_t(std::min<size_t>(size, INT64_MAX)))) return 0;
    // Taken before the 16-colour step replaces data and sourceBytes, while both still describe the
    // buffer that holds the alpha plane.
    const uint8_t* alphaSource = data && alpha ? data + sourceBytes : nullptr;

    // 6. The 16-colour formats become 8-bit pixels.
    if (data && nibbles) {
        if (!expanded.Make(ImagePixelBytes(w, h, 8) + 16)) return 0;
        const uint8_t replacement = uint8_t(App_GetPaletteColorIndex(app));
        const int32_t mask = (flags & ADD_IMAGE_MASK_PLANE) ? 1 : 0;
        if (format == 2)
            ConvertNibbles4To8(expanded.p, data, w, h, mask, replacement);
        else
            ConvertPlanar4To8(expanded.p, data, w, h, mask, replacement);
        // The rest of the function sees an ordinary 8-bit source, so on an 8-bit screen it may
        // even qualify for storing without conversion.
        data = expanded.p;
        format = 3;
        sourceBytes = ImagePixelBytes(w, h, 8);
    }

    const uint32_t imageFlags = alpha ? IMAGE_FLAG_ALPHA : 0;
    uint32_t handle = 0;
    ImageEntry* entry = nullptr;
    if (!data) {
        // 7. No pixels yet: zeros.
        handle = Bank_NewEntry(app, BANK_IMAGES, sizeof(ImageEntry), uint32_t(pixelBytes + alphaBytes),
                               BANK_ENTRY_ZERO, nullptr);
        if (!handle) return 0;
        entry = Image(app, handle);
        FillHeader(entry, w, h, screen, imageFlags, key);
    } else if (format == screen && keep == block && !palette) {
        // 8. Stored as given.
        const uint32_t dataSize = keep ? LoadLE32(data) : uint32_t(pixelBytes + alphaBytes);
        handle = Bank_NewEntry(app, BANK_IMAGES, sizeof(ImageEntry), dataSize, 0, nullptr);
        if (!handle) return 0;
        entry = Image(app, handle);
        std::memcpy(ImageEntryPixels(entry), data, dataSize);
        if (alphaBytes) std::memcpy(ImageEntryPixels(entry) + pixelBytes, alphaSource, size_t(alphaBytes));
        FillHeader(entry, w, h, screen, imageFlags | (keep ? IMAGE_FLAG_RUN_IMAGE : 0), key);
    } else {
        // 9. Converted to the screen's format through two image surfaces.
        handle = Bank_NewEntry(app, BANK_IMAGES, sizeof(ImageEntry), uint32_t(pixelBytes + alphaBytes),
                               BANK_ENTRY_ZERO, nullptr);
        if (!handle) return 0;
        entry = Image(app, handle);
        FillHeader(entry, w, h, screen, imageFlags, key);
        if (alphaBytes) std::memcpy(ImageEntryPixels(entry) + pixelBytes, alphaSource, size_t(alphaBytes));

        PaletteRecord* sourcePalette = app->palette;
        PaletteRecord* ownPalette = nullptr;
        const auto* logical = static_cast<const LogicalPalette*>(palette);
        // The format tests must come before logical is read: on an 8-bit screen the same argument
        // is a 256-byte index table without these fields. When a test fails, the application's
        // palette colours the source.
        if (palette && format == 3 && screen != 3 && logical->version == LOGICAL_PALETTE_VERSION &&
            logical->count == PALETTE_ENTRIES)
            sourcePalette = ownPalette = Palette_GetShared(logical);
        {
            // The target works directly on the entry's pixels, so the blit fills the bank entry
            // without a copy afterwards. The source only wraps data, and the block argument tells
            // it whether that is runs or plain rows.
            cImageSurface target(app, entry);
            cImageSurface source(app);
            source.SetFormat(ImageFormatBits(format), sourcePalette);
            source.SetBuffer(w, h, key, const_cast<uint8_t*>(data), nullptr, block);
            source.Blit(&target, 0, 0, 0, 0, w, h, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
            // An index table is applied to the stored pixels after the copy, so the source data
            // stays unwritten.
            if (palette && screen == 3 && format == 3) target.RemapPixels(static_cast<const uint8_t*>(palette));
        }
        // Released only after the scope above has ended the source surface that was given this
        // palette.
        if (ownPalette) Palette_Release(ownPalette);
    }

    // 11. Kept compressed: the run form replaces the entry at the same handle;
    // when it cannot be had the uncompressed image stays.
    if (keep && !(entry->flags & IMAGE_FLAG_RUN_IMAGE)) {
        uint32_t head[3];
        WorkBuffer runs;
        {
            // The inner scope matters: the view looks into the entry that Bank_SetEntry frees, so
            // it has to be gone before the replacement. The runs are built in a separate buffer
            // for the same reason.
            cImageSurface view(app, entry);
            view.MeasureCompressed(head);
            // A measured size of 0, or no memory, leaves runs.p null, and the test below then
            // keeps the plain image.
            if (head[0] && runs.Make(int64_t{head[0]} + 16)) {
                StoreLE32(runs.p, head[0]);
                StoreLE32(runs.p + 4, head[1]);
                StoreLE32(runs.p + 8, head[2]);
                view.Compress(runs.p);
            }
        }
        if (runs.p && Bank_SetEntry(app, BANK_IMAGES, handle, sizeof(ImageEntry), head[0], 0, nullptr)) {
            entry = Image(app, handle);
            // The new block starts with a zeroed header, so it is filled again. The run flag
            // stands alone because keep rules out alpha, and head[0] has become the entry's data
            // size.
            FillHeader(entry, w, h, screen, IMAGE_FLAG_RUN_IMAGE, key);
            std::memcpy(ImageEntryPixels(entry), runs.p, head[0]);
        }
    }

    // 12-13.
    entry->hotX = int16_t(hotX);
    entry->hotY = int16_t(hotY);
    entry->actionX = int16_t(actionX);
    entry->actionY = int16_t(actionY);
    entry->head.checksum = Bank_ImageChecksum(entry);
    // Duplicates are looked for last, since the search compares checksum, header and data. The
    // handle answered may thus be an older image's, with the new entry already released.
    return Bank_ReuseDuplicate(app, BANK_IMAGES, handle, flags & ADD_IMAGE_REUSE);
}

} // namespace

bool RunImageFits(const uint8_t* block, size_t available, int32_t width, int32_t height, int32_t bytesPerPixel) {
    if (!block || available < 12 || width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
    const uint64_t total = LoadLE32(block);
    const uint64_t table = 8 * uint64_t(height);
    if (total < 4 + table || total > available) return false;
    // Offsets count from offset 4: the run stream from the end of the table
    // to the pixel stream, the pixel stream to the block's end.
    const uint64_t pixelStart = LoadLE32(block + 8);
    // The pixel stream may not begin inside the row table or beyond the block. Together with the
    // run test in the loop this keeps both run bytes within the block before they are read.
    if (pixelStart < table || 4 + pixelStart > total) return false;
    // Two cursors walk the runs and the pixels, and neither is reset between rows, so rows can't
    // overlap, leave gaps or be shared.
    uint64_t runAt = table, pixelAt = pixelStart;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* entry = block + 4 + 8 * ptrdiff_t(y);
        if (LoadLE32(entry) != runAt || LoadLE32(entry + 4) != pixelAt) return false;
        int64_t x = 0;
        while (x < width) {
            // A pair of 0 and 0 does not move x but still uses two run bytes, so this test also
            // ends the loop on a row that never reaches its width.
            if (runAt + 2 > pixelStart) return false;
            const uint32_t skip = block[4 + runAt], copy = block[5 + runAt];
            runAt += 2;
            // For one row of 10 pixels at 2 bytes, the pair 3, 7 sits at 8 and the pixels start at
            // 10. Then x reaches 10, pixelAt reaches 10 + 14 = 24, and the block must be at least
            // 28 bytes.
            x += skip + copy;
            pixelAt += uint64_t(copy) * uint64_t(bytesPerPixel);
            if (x > width || 4 + pixelAt > total) return false;
        }
    }
    return true;
}

uint32_t Bank_AddImage(AppContext* app, int32_t width, int32_t height, int32_t hotX, int32_t hotY, int32_t actionX,
                       int32_t actionY, uint32_t transparentColour, uint32_t flags, const uint8_t* data,
                       const void* palette) {
    return AddImage(app, width, height, hotX, hotY, actionX, actionY, transparentColour, flags, data, kTrustedBytes,
                    palette);
}

uint32_t Bank_AddImageSized(AppContext* app, int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                            int32_t actionX, int32_t actionY, uint32_t transparentColour, uint32_t flags,
                            const uint8_t* data, size_t dataBytes, const void* palette) {
    // A real count equal to the trusted marker would switch the checks off; one less keeps them
    // on.
    if (data && dataBytes == kTrustedBytes) --dataBytes;
    return AddImage(app, width, height, hotX, hotY, actionX, actionY, transparentColour, flags, data, dataBytes,
                    palette);
}

uint32_t Bank_AddImageFromDIBEx(AppContext* app, const ImageInfo* info, const uint8_t* dib, uint32_t key,
                                uint32_t flags) {
    if (!app || !info || !dib) return 0;
    const uint32_t screen = app->modeWord & 15;
    const int32_t width = int32_t(LoadLE32(dib + 4));
    const int32_t rawHeight = int32_t(LoadLE32(dib + 8));
    // A negative height marks a DIB stored top row first; only its magnitude sizes the image.
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    // Larger sizes are refused here because Bank_AddImage would silently cut them to 16 bits.
    if (width <= 0 || width > 0xFFFF || height <= 0 || height > 0xFFFF) return 0;

    // 1. The DIB in a memory surface of the screen's depth.
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, ImageFormatBits(screen), SURFACE_TYPE_MEMORY, DISPLAY_MODULE_KIND_NONE);
    cSurfaceHandle loaded;
    loaded.Create(width, height, prototype);
    if (!loaded.IsValid()) return 0;
    loaded.SetPalette(app->palette, 0);
    if (!loaded.LoadImageMemory(dib, nullptr, 0)) return 0;
    if (screen == 3) loaded.SetPalette(app->palette, 1);

    // 2-3. An empty image, and the loaded pixels copied onto it.
    const uint32_t handle = Bank_AddImage(app, width, height, info->hotX, info->hotY, info->actionX, info->actionY,
                                          key, (flags & ADD_IMAGE_ALPHA) | screen, nullptr, nullptr);
    if (!handle) return 0;
    {
        cSurfaceHandle target;
        if (!Bank_MakeSurface(app, handle, &target, 0)) {
            Bank_DeleteImage(app, handle);
            return 0;
        }
        loaded.Blit(&target, 0, 0, 0, 0, width, height, 0, 0, 0, 0);
        if (flags & ADD_IMAGE_ALPHA) {
            // The bit count at offset 14 fixes where the rows end and the alpha plane begins. A
            // 16-bit DIB whose compression is not 3 (bit fields) holds 5-5-5 pixels and counts as
            // 15 bits.
            int32_t bits = dib[14] | dib[15] << 8;
            if (bits == 16 && LoadLE32(dib + 16) != 3) bits = 15;
            target.CopyIntoAlpha(dib + DIB_GetSize(width, height, bits), 0);
        }
    }

    // 4.
    ImageEntry* entry = Image(app, handle);
    // The checksum made with the empty image covered zeros, so it is taken again from the final
    // pixels before duplicates are sought.
    entry->head.checksum = Bank_ImageChecksum(entry);
    return Bank_ReuseDuplicate(app, BANK_IMAGES, handle, flags & ADD_IMAGE_REUSE);
}

uint32_t Bank_AddImageFromDIB(AppContext* app, const ImageInfo* info, const uint8_t* dib) {
    return Bank_AddImageFromDIBEx(app, info, dib, 0, ADD_IMAGE_REUSE);
}

int32_t Bank_DeleteImage(AppContext* app, uint32_t handle) {
    const int32_t left = Bank_Release(app, BANK_IMAGES, handle);
    // Both -1 and a positive count stop here, so the image's companions live as long as its last
    // reference. They are found under the image's own handle number in their tables; an empty slot
    // there simply answers 0.
    if (left != 0) return left;
    Bank_FreeDrawSurface(app, handle);
    Bank_Release(app, BANK_MASKS, handle);
    Bank_Release(app, BANK_PLATFORM_MASKS, handle);
    return 0;
}

int32_t Bank_LockImage(AppContext* app, uint32_t handle) { return Bank_AddRef(app, BANK_IMAGES, handle); }

int32_t Bank_GetImageInfo(AppContext* app, uint32_t handle, ImageInfo* out) {
    ImageEntry* entry = Image(app, handle);
    if (!entry || !out) return 0;
    out->checksum = entry->head.checksum & 0xFFFF;
    out->refCount = entry->head.refCount;
    out->dataSize = entry->head.dataSize;
    out->width = uint16_t(entry->width);
    out->height = uint16_t(entry->height);
    out->format = uint8_t(entry->format);
    out->flags = uint8_t(entry->flags);
    out->hotX = int16_t(entry->hotX);
    out->hotY = int16_t(entry->hotY);
    out->actionX = int16_t(entry->actionX);
    out->actionY = int16_t(entry->actionY);
    out->transparentColour = entry->transparentColour;
    return 1;
}

int32_t Bank_GetImageInfoScaled(AppContext* app, uint32_t handle, float angle, float scaleX, float scaleY,
                                ImageInfo* out) {
    ImageEntry* entry = Image(app, handle);
    if (!entry || !out) return 0;
    out->checksum = 0;
    out->refCount = entry->head.refCount;
    out->dataSize = 0;
    out->format = uint8_t(entry->format);
    out->flags = uint8_t(entry->flags);
    out->transparentColour = entry->transparentColour;
    // Scaling works on whole pixels cut toward zero: a hot spot of 5 at 0.5 becomes 2. A factor of
    // exactly 1 skips the round trip through float. Turning comes after scaling and changes the
    // rectangle and both points in place.
    int32_t rect[4] = {0, 0, entry->width, entry->height};
    int32_t hot[2] = {entry->hotX, entry->hotY};
    int32_t action[2] = {entry->actionX, entry->actionY};
    if (scaleX != 1.0f) {
        hot[0] = int32_t(float(hot[0]) * scaleX);
        action[0] = int32_t(float(action[0]) * scaleX);
        rect[2] = int32_t(float(rect[2]) * scaleX);
    }
    if (scaleY != 1.0f) {
        hot[1] = int32_t(float(hot[1]) * scaleY);
        action[1] = int32_t(float(action[1]) * scaleY);
        rect[3] = int32_t(float(rect[3]) * scaleY);
    }
    if (angle != 0.0f) GetRotatedBounds(rect, hot, action, angle);
    out->width = uint16_t(rect[2]);
    out->height = uint16_t(rect[3]);
    out->hotX = int16_t(hot[0]);
    out->hotY = int16_t(hot[1]);
    out->actionX = int16_t(action[0]);
    out->actionY = int16_t(action[1]);
    return 1;
}

int32_t Bank_GetImageData(AppContext* app, uint32_t handle, int32_t mode, uint8_t* buffer) {
    ImageEntry* entry = Image(app, handle);
    if (!entry) return 0;
    cImageSurface view(app, entry);
    cImageSurface* from = &view;
    cImageSurface* plain = nullptr;
    // Runs are first expanded into a temporary surface of the same size, so both kinds of image
    // are read out from plain rows.
    if (entry->flags & IMAGE_FLAG_RUN_IMAGE) {
        plain = static_cast<cImageSurface*>(view.NewInstance(entry->width, entry->height));
        if (!plain) return 0;
        view.Blit(plain, 0, 0, 0, 0, entry->width, entry->height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
        from = plain;
    }
    const int32_t m = mode & 7;
    int64_t count;
    // An alpha plane overrides the coding asked for. The choice doesn't depend on the buffer, so a
    // call without one gives the size for a second call with the same mode.
    if (m == 0 || from->alphaRow0)
        count = buffer ? from->CopyPixels(buffer) : from->GetPixelBytes();
    else
        count = buffer ? from->RleEncode(buffer, m) : from->RleSize(m);
    delete plain;
    return int32_t(count);
}

int32_t Image_GetDataSize(int32_t width, int32_t height, uint32_t flags) {
    const int32_t w = width & 0xFFFF, h = height & 0xFFFF;
    // There is no application to ask here, so format 0 does not stand for the screen's format as
    // it does when adding an image.
    int64_t bytes = ImagePixelBytes(w, h, ImageFormatBits(flags & 15));
    if (flags & ADD_IMAGE_ALPHA) bytes += ImageAlphaBytes(w, h);
    return int32_t(bytes);
}

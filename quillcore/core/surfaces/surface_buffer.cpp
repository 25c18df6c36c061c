// The memory surface classes, InitView, and the palettes that alpha views and
// DIB views take.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

// Builds the surfaces whose pixels lie in ordinary memory: blocks allocated here, 8-bit grey views
// over an alpha plane, and views over a device-independent bitmap. New instances follow one order:
// the block is allocated, the object is made, InitView copies the format from the source, and only
// then are the pixel pointers set. The field buffer keeps the address to free, while row0 is the
// first displayed row and rowStep the signed distance to the next. Allocated blocks are over-sized
// so that row0 can be moved up to an 8-byte boundary.
uint8_t* AlignUp8(uint8_t* p) {
    // Skips at most 7 bytes, an address ending in 1 going to 8, so each block that is aligned this
    // way is allocated with at least 7 bytes extra.
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t{7});
}

// A zero-filled block of pitch x height + extra bytes (a new surface shows no
// leftover memory); null when that is negative, over the block limit, or
// cannot be allocated.
uint8_t* AllocBlock(int64_t pitch, int64_t height, int64_t extra) {
    if (pitch < 0 || height < 0) return nullptr;
    // The extra bytes are taken off the limit before the division, so the later product plus extra
    // stays within it; a zero pitch skips the division.
    if (pitch != 0 && height > (SURFACE_MAX_BLOCK_BYTES - extra) / pitch) return nullptr;
    uint8_t* block = nullptr;
    Mem_AllocZero(static_cast<size_t>(pitch * height + extra), &block);
    return block;
}

void SetWholeClip(cSurfaceImplementation* s) {
    s->clipLeft = 0;
    s->clipTop = 0;
    s->clipRight = s->width;
    s->clipBottom = s->height;
}

} // namespace

// Answers the bytes in a row, rounded up to a multiple of four, or -1 for negative input or a row
// over the block limit. Width 5 at depth 24 is 120 bits, rounded up to 128, so 16 bytes. Depth 15
// is stored in 16 bits and is counted so.
int64_t SurfaceBufferPitch(int32_t width, int32_t depth) {
    if (width < 0 || depth < 0) return -1;
    int64_t bits = depth == 15 ? 16 : depth;
    int64_t pitch = ((int64_t{width} * bits + 31) & ~int64_t{31}) / 8;
    return pitch > SURFACE_MAX_BLOCK_BYTES ? -1 : pitch;
}

// A surface without pixels can take any of the listed depths. Once it has pixels, the bytes per
// pixel must stay the same, so 15 and 16 can replace each other (both give 2) but 24 cannot
// replace 32.
bool SurfaceDepthFits(const cSurfaceImplementation* surface, int32_t depth) {
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (!surface->buffer && !surface->row0) return true;
    return (depth + 7) / 8 == surface->bytesPerPixel;
}

PaletteRecord* SurfaceGreyPalette() {
    LogicalPalette grey;
    grey.count = PALETTE_ENTRIES;
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        uint8_t v = static_cast<uint8_t>(i);
        grey.entries[i] = {v, v, v, 0};
    }
    PaletteRecord* record = Palette_GetShared(&grey);
    // The record is shared, so an earlier caller may have built its cache already; it is built
    // only when absent.
    if (record && !record->cache) Palette_BuildExactCache(record);
    return record;
}

PaletteRecord* SurfaceDibPalette(const uint8_t* table, int32_t count) {
    LogicalPalette logical;
    // The full count is set even when the table is shorter; entries past the table keep their
    // initial values.
    logical.count = PALETTE_ENTRIES;
    count = std::clamp(count, 0, PALETTE_ENTRIES);
    for (int i = 0; i < count; ++i) {
        // Table entries are stored blue, green, red, spare: bytes 10, 20, 30, 0 become red 30,
        // green 20, blue 10.
        const uint8_t* quad = table + 4 * i;
        logical.entries[i] = {quad[2], quad[1], quad[0], 0};
    }
    return Palette_GetShared(&logical);
}

// Takes over the source's format, colours and kernels with a new size, but no pixels: buffer and
// row0 end up null, so the caller must set them afterwards. The old buffer is not freed here.
int32_t cSurfaceImplementation::InitView(cSurfaceImplementation* source, int32_t newWidth, int32_t newHeight,
                                         int32_t newPitch) {
    if (!source) return 0;
    width = newWidth;
    height = newHeight;
    SetWholeClip(this);
    depth = source->depth;
    depthClass = source->depthClass;
    transparentColour = source->transparentColour;
    transparentValue = source->transparentValue;
    bytesPerPixel = source->bytesPerPixel;
    bottomUp = source->bottomUp;
    kernels = source->kernels;
    pitch = newPitch;
    rowStep = bottomUp ? -newPitch : newPitch;
    // Each surface holds its own reference to its palette, so the old one is released and the new
    // one counted; an unchanged palette needs neither.
    if (palette != source->palette) {
        if (palette) Palette_Release(palette);
        palette = source->palette;
        if (palette) Palette_AddRef(palette);
    }
    buffer = nullptr;
    row0 = nullptr;
    FreeAlpha();
    return 1;
}

int32_t cSurfaceImplementation::GetSizeAndDepth(int32_t* outWidth, int32_t* outHeight, int32_t* outDepth) {
    if (outWidth) *outWidth = width;
    if (outHeight) *outHeight = height;
    if (outDepth) *outDepth = depth;
    return 1;
}

// ---------------------------------------------------------------------------
// cBufferSurface

cBufferSurface::~cBufferSurface() { Mem_Free(&buffer); }

// The block is obtained before any field changes, so a failure answers 0 and leaves the surface as
// it was. A pitch of -1 is refused inside AllocBlock.
int32_t cBufferSurface::AllocBuffer(int32_t newWidth, int32_t newHeight) {
    int64_t newPitch = SurfaceBufferPitch(newWidth, depth);
    uint8_t* block = newHeight < 0 ? nullptr : AllocBlock(newPitch, newHeight, 7);
    if (!block) return 0;
    width = newWidth;
    height = newHeight;
    pitch = static_cast<int32_t>(newPitch);
    rowStep = pitch;
    bottomUp = 0;
    SetWholeClip(this);
    Mem_Free(&buffer);
    buffer = block;
    roomBytes = 0;
    row0 = AlignUp8(block);
    if (flags & SURFACE_FLAG_OWNS_ALPHA) FreeAlpha();
    return 1;
}

cSurfaceImplementation* cBufferSurface::NewInstance(int32_t newWidth, int32_t newHeight) {
    int64_t newPitch = SurfaceBufferPitch(newWidth, depth);
    if (newPitch < 0 || newHeight < 0) return nullptr;
    uint8_t* block = AllocBlock(newPitch, newHeight, 7);
    if (!block) return nullptr;
    auto* made = new (std::nothrow) cBufferSurface();
    if (!made) {
        Mem_Free(&block);
        return nullptr;
    }
    made->InitView(this, newWidth, newHeight, static_cast<int32_t>(newPitch));
    // The new block is always top-down, whatever this surface's rows are.
    made->bottomUp = 0;
    made->rowStep = made->pitch;
    // Must follow InitView, which clears both pixel pointers.
    made->buffer = block;
    made->row0 = AlignUp8(block);
    return made;
}

cSurfaceImplementation* NewBufferSurfacePrototype(int32_t depth) {
    auto* made = new (std::nothrow) cBufferSurface();
    if (made) made->SetDepth(depth);
    return made;
}

int32_t cBufferSurface::LoadPixels(SurfaceFile file) {
    if (!row0) return 0;
    // The rows are read in one piece, padding included, upwards in memory from row0. File_Read
    // answers 0 on success, which is turned into 1 here.
    return File_Read(file, row0, static_cast<uint32_t>(int64_t{pitch} * height)) == 0;
}

int32_t cBufferSurface::SavePixels(SurfaceFile file) {
    if (!row0) return 0;
    return File_Write(file, row0, static_cast<uint32_t>(int64_t{pitch} * height)) == 0;
}

// ---------------------------------------------------------------------------
// cAlphaBufferSurface

cAlphaBufferSurface::cAlphaBufferSurface(uint8_t* rows, int32_t newWidth, int32_t newHeight, int32_t step) {
    SetDepthFields(8);
    palette = SurfaceGreyPalette();
    width = newWidth;
    height = newHeight;
    SetWholeClip(this);
    pitch = StepMagnitude(step);
    rowStep = step;
    bottomUp = step < 0;
    buffer = rows;
    row0 = rows;
}

cAlphaBufferSurface::~cAlphaBufferSurface() {
    // Only NewInstance sets ownsBuffer; rows handed to the constructor remain the caller's to
    // free.
    if (ownsBuffer) Mem_Free(&buffer);
}

cSurfaceImplementation* cAlphaBufferSurface::NewInstance(int32_t newWidth, int32_t newHeight) {
    if (newWidth < 0 || newHeight < 0) return nullptr;
    // Rounds up to whole 32-bit groups: width 5 is 40 bits, which takes two groups, so 8 bytes.
    int64_t newPitch = (int64_t{newWidth} * 8 + 31) / 32 * 4;
    if (newPitch > SURFACE_MAX_BLOCK_BYTES) return nullptr;
    uint8_t* block = AllocBlock(newPitch, newHeight, 8);
    if (!block) return nullptr;
    auto* made = new (std::nothrow) cAlphaBufferSurface();
    if (!made) {
        Mem_Free(&block);
        return nullptr;
    }
    made->InitView(this, newWidth, newHeight, static_cast<int32_t>(newPitch));
    made->SetDepthFields(8);
    // InitView counted a reference to this surface's palette; it is given back before the pointer
    // is overwritten.
    if (made->palette) Palette_Release(made->palette);
    made->palette = SurfaceGreyPalette();
    made->bottomUp = 0;
    made->rowStep = made->pitch;
    made->buffer = block;
    made->row0 = AlignUp8(block);
    made->ownsBuffer = 1;
    return made;
}

cSurfaceImplementation* NewAlphaBufferSurfacePrototype() {
    return new (std::nothrow) cAlphaBufferSurface(nullptr, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// cDIBSurface

cDIBSurface::cDIBSurface(uint8_t* dib, size_t size, uint8_t* pixels, int32_t paletteFlag) {
    // Each refusal returns before the surface fields are set. Fields up to offset 35 are read
    // below, hence the minimum of 40 bytes.
    if (!dib || size < 40) return;
    const uint32_t headerSize = LoadLE32(dib);
    // Keeping the header within size also stops the later size - headerSize from wrapping below
    // zero.
    if (headerSize < 40 || headerSize > size) return;
    const int32_t dibWidth = static_cast<int32_t>(LoadLE32(dib + 4));
    const int32_t dibHeight = static_cast<int32_t>(LoadLE32(dib + 8));
    const uint32_t bits = dib[14] | uint32_t{dib[15]} << 8;
    const uint32_t compression = LoadLE32(dib + 16);
    const uint32_t used = LoadLE32(dib + 32);
    if (dibWidth <= 0 || dibHeight == INT32_MIN) return; // a picture without pixels is empty

    int32_t newDepth = 0;
    // Held in 64 bits because the table length comes from the header and four times it may not fit
    // in 32.
    uint64_t pixelsAt = headerSize;
    uint32_t tableEntries = 0;
    // Three colour masks follow the header here, and only layouts that match a depth exactly are
    // taken.
    if (compression == 3) {
        if (uint64_t{headerSize} + 12 > size) return;
        const uint32_t red = LoadLE32(dib + headerSize), green = LoadLE32(dib + headerSize + 4),
                       blue = LoadLE32(dib + headerSize + 8);
        if (bits == 16 && blue == 0x1F && green == 0x3E0 && red == 0x7C00)
            newDepth = 15;
        else if (bits == 16 && blue == 0x1F && green == 0x7E0 && red == 0xF800)
            newDepth = 16;
        else if (bits == 32 && blue == 0xFF && green == 0xFF00 && red == 0xFF0000)
            newDepth = 32;
        else
            return;
        pixelsAt += 12;
    } else if (compression == 0) {
        switch (bits) {
        case 8:
            newDepth = 8;
            tableEntries = used ? used : 256;
            pixelsAt += uint64_t{tableEntries} * 4;
            break;
        case 16: newDepth = 15; break;
        case 24: newDepth = 24; break;
        case 32: newDepth = 32; break;
        default: return; // 1- and 4-bit pixels are not bytes: convert them first
        }
    } else {
        return;
    }

    const int64_t rows = dibHeight < 0 ? -int64_t{dibHeight} : dibHeight;
    const int64_t dibPitch = (int64_t{dibWidth} * bits + 31) / 8 & ~int64_t{3};
    if (dibPitch > SURFACE_MAX_BLOCK_BYTES || (dibPitch && rows > SURFACE_MAX_BLOCK_BYTES / dibPitch)) return;
    if (!pixels) {
        // The pixels follow the header, masks and colour table, and the whole picture must fit in
        // what is left of the block.
        if (pixelsAt > size || uint64_t(dibPitch * rows) > size - pixelsAt) return;
        pixels = dib + pixelsAt;
    }

    SetDepthFields(newDepth);
    width = dibWidth;
    height = static_cast<int32_t>(rows);
    SetWholeClip(this);
    pitch = static_cast<int32_t>(dibPitch);
    bottomUp = dibHeight > 0;
    rowStep = bottomUp ? -pitch : pitch;
    buffer = pixels;
    // A positive height means the bottom row is stored first. With 3 rows of 16 bytes, row0 is
    // pixels + 32 and each step is -16.
    row0 = bottomUp && rows > 0 ? pixels + (rows - 1) * dibPitch : pixels;

    if (newDepth == 8 && paletteFlag) {
        uint32_t readable = static_cast<uint32_t>((size - headerSize) / 4);
        // The table is also cut to the entries that fit after the header, as the pixels may lie
        // elsewhere and the size test above is then skipped.
        int32_t count = static_cast<int32_t>(std::min({tableEntries, 256u, readable}));
        palette = SurfaceDibPalette(dib + headerSize, count);
    }

    // The fourth bytes of 32-bit pixels are an alpha plane, unless they say
    // nothing: all 255 (opaque) or all 0 (never written, as in pictures saved
    // without their alpha plane).
    if (newDepth == 32 && CreateAlpha()) {
        bool all255 = true, all0 = true;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* from = row0 + ptrdiff_t{y} * rowStep;
            uint8_t* to = alphaRow0 + ptrdiff_t{y} * alphaRowStep;
            for (int32_t x = 0; x < width; ++x) {
                uint8_t a = from[4 * ptrdiff_t{x} + 3];
                to[x] = a;
                all255 = all255 && a == 255;
                all0 = all0 && a == 0;
            }
        }
        // One differing byte clears a flag, so a mix of 0 and 255 keeps the plane.
        if (all255 || all0) FreeAlpha();
    }
}

// No instance can be made from this class, so cloning a handle that holds one ends in an empty
// handle with QERR_MEMORY.
cSurfaceImplementation* cDIBSurface::NewInstance(int32_t, int32_t) { return nullptr; }

int32_t cDIBSurface::SetDepth(int32_t) { return 0; }

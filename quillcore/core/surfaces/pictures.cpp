// Pictures: packed DIBs, .bmp files and bitmap resources loaded into a
// surface, and surfaces saved as packed DIBs and .bmp files.
#include "quillcore/core/surfaces/pictures.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/files.h"
#include "platform/base/resources.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

// Header fields by byte offset.
enum : size_t {
    H_SIZE = 0,
    H_WIDTH = 4,
    H_HEIGHT = 8,
    H_PLANES = 12,
    H_BITS = 14,
    H_COMPRESSION = 16,
    H_SIZE_IMAGE = 20,
    H_USED = 32,
    H_IMPORTANT = 36,
};

constexpr uint32_t kPlain = 0, kBitFields = 3;

int64_t Pitch64(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

int32_t StoredBits(int32_t depth) { return depth == 15 ? 16 : depth; }

// A block of the library heap freed when it goes out of scope.
struct HeapBlock {
    uint8_t* data = nullptr;
    ~HeapBlock() { Mem_Free(&data); }
    bool Allocate(size_t size) { return Mem_AllocZero(size, &data) != 0; }
};

// A palette reference released when it goes out of scope.
struct PaletteHold {
    PaletteRecord* record = nullptr;
    PaletteHold() = default;
    PaletteHold(const PaletteHold&) = delete;
    PaletteHold& operator=(const PaletteHold&) = delete;
    ~PaletteHold() {
        if (record) Palette_Release(record);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Layout routines

int32_t DIB_GetHeaderSize(int32_t depth) {
    if (depth >= 1 && depth <= 8) return DIB_HEADER_BYTES + 4 * (1 << depth);
    if (depth == 16) return DIB_HEADER_BYTES + 12;
    return DIB_HEADER_BYTES;
}

int32_t DIB_GetPitch(int32_t width, int32_t depth) {
    if (width < 0 || depth < 0) return 0;
    const int64_t pitch = Pitch64(width, StoredBits(depth));
    return pitch > INT32_MAX ? 0 : static_cast<int32_t>(pitch);
}

int32_t DIB_GetSize(int32_t width, int32_t height, int32_t depth) {
    if (width < 0 || height < 0 || depth < 0) return 0;
    // The pitch fits 63 bits; the product is formed only when it fits 31.
    const int64_t header = DIB_GetHeaderSize(depth), pitch = Pitch64(width, StoredBits(depth));
    if (pitch != 0 && height > (INT32_MAX - header) / pitch) return 0;
    return static_cast<int32_t>(header + pitch * height);
}

bool ReadDibLayout(const uint8_t* header, size_t size, DibLayout* out) {
    if (!header || size < static_cast<size_t>(DIB_HEADER_BYTES) || !out) return false;
    const uint32_t headerSize = LoadLE32(header + H_SIZE);
    const int32_t width = static_cast<int32_t>(LoadLE32(header + H_WIDTH));
    const int32_t height = static_cast<int32_t>(LoadLE32(header + H_HEIGHT));
    const int32_t bits = LoadLE16(header + H_BITS);
    const uint32_t compression = LoadLE32(header + H_COMPRESSION);
    const uint32_t used = LoadLE32(header + H_USED);
    if (headerSize < static_cast<uint32_t>(DIB_HEADER_BYTES) || headerSize > 0x10000) return false;
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression == kBitFields) {
        // The masks follow a 40-byte header; only 16 and 32 bits have them.
        if ((bits != 16 && bits != 32) || headerSize != static_cast<uint32_t>(DIB_HEADER_BYTES)) return false;
    } else if (compression != kPlain) {
        return false;
    }
    if (bits <= 8 && used > (1u << bits)) return false;
    if (bits > 8 && used > 0x10000) return false;

    DibLayout layout;
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    layout.bits = bits;
    layout.compression = compression;
    layout.tableEntries = static_cast<int32_t>(bits <= 8 && used == 0 ? 1u << bits : used);
    layout.headerBytes = int64_t{headerSize} + (compression == kBitFields ? 12 : 0) + 4 * int64_t{layout.tableEntries};
    layout.pitch = Pitch64(width, bits);
    if (layout.pitch > SURFACE_MAX_BLOCK_BYTES / layout.height) return false;
    layout.pixelBytes = layout.pitch * layout.height;
    *out = layout;
    return true;
}

uint8_t* DIB_GetBits(uint8_t* dib) {
    if (!dib) return nullptr;
    DibLayout layout;
    if (ReadDibLayout(dib, DIB_HEADER_BYTES, &layout)) return dib + layout.headerBytes;
    // A header this library cannot take: after the header, masks and table as
    // its own fields give them.
    const uint32_t headerSize = LoadLE32(dib + H_SIZE);
    const uint32_t bits = LoadLE16(dib + H_BITS);
    const uint32_t used = LoadLE32(dib + H_USED);
    int64_t at = headerSize;
    if (LoadLE32(dib + H_COMPRESSION) == kBitFields && headerSize == static_cast<uint32_t>(DIB_HEADER_BYTES)) at += 12;
    at += 4 * int64_t{bits <= 8 && used == 0 ? 1u << bits : used};
    return dib + at;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

// The 1- and 4-bit picture made into an 8-bit one: a colour table of 256
// entries from the surface's palette (or the library's default palette) with
// the picture's own colours over entries 10 onward; pixels 0 and 1 of a 1-bit
// picture become 10 and 11, pixels 1 to 15 of a 4-bit one 11 to 25 (0 stays
// 0). The new block belongs to the caller.
uint8_t* ExpandToEightBits(const uint8_t* dib, const uint8_t* pixels, const DibLayout& layout,
                           const PaletteRecord* surfacePalette) {
    const int64_t pitch = Pitch64(layout.width, 8);
    const int64_t size = DIB_HEADER_BYTES + 4 * 256 + pitch * layout.height;
    if (size > SURFACE_MAX_BLOCK_BYTES) return nullptr;
    uint8_t* block = nullptr;
    if (!Mem_AllocZero(static_cast<size_t>(size), &block)) return nullptr;

    std::memcpy(block, dib, DIB_HEADER_BYTES);
    StoreLE32(block + H_SIZE, DIB_HEADER_BYTES);
    StoreLE16(block + H_BITS, 8);
    StoreLE32(block + H_COMPRESSION, kPlain);
    StoreLE32(block + H_SIZE_IMAGE, static_cast<uint32_t>(pitch * layout.height));
    StoreLE32(block + H_USED, 0);
    StoreLE32(block + H_IMPORTANT, 0);

    uint8_t* table = block + DIB_HEADER_BYTES;
    PaletteRecord* fallback = nullptr;
    if (!surfacePalette) surfacePalette = fallback = Palette_GetThreadDefault();
    const LogicalPalette* defaults = Palette_GetDefault(3);
    for (int i = 0; i < 256; ++i) {
        PaletteEntry e{};
        if (surfacePalette)
            e = surfacePalette->palette.entries[i];
        else if (defaults && i < defaults->count)
            e = defaults->entries[i];
        table[4 * i] = e.blue;
        table[4 * i + 1] = e.green;
        table[4 * i + 2] = e.red;
        table[4 * i + 3] = 0;
    }
    if (fallback) Palette_Release(fallback);
    const uint8_t* own = dib + (layout.headerBytes - 4 * int64_t{layout.tableEntries});
    for (int i = 0; i < layout.tableEntries; ++i) {
        std::memcpy(table + 4 * (10 + i), own + 4 * i, 3);
        table[4 * (10 + i) + 3] = 0;
    }

    uint8_t* rows = table + 4 * 256;
    for (int64_t y = 0; y < layout.height; ++y) {
        const uint8_t* from = pixels + y * layout.pitch;
        uint8_t* to = rows + y * pitch;
        for (int32_t x = 0; x < layout.width; ++x) {
            if (layout.bits == 1) {
                to[x] = static_cast<uint8_t>(10 + (from[x >> 3] >> (7 - (x & 7)) & 1));
            } else {
                const uint8_t v = (x & 1) ? (from[x >> 1] & 0x0F) : (from[x >> 1] >> 4);
                to[x] = v ? static_cast<uint8_t>(10 + v) : 0;
            }
        }
    }
    return block;
}

// Loads a checked packed DIB of `size` bytes (header and table; the rows too
// unless pixels are given apart).
// Pictures a surface never takes, whatever else their header says: any on a
// surface that is only a device context, a compression other than plain or
// bit fields, a bit count below 8 other than 1 and 4. Loads from files and
// from memory refuse them alike, with the palette error.
bool RefusedForm(cSurfaceImplementation* surface, const uint8_t* header) {
    const uint32_t compression = LoadLE32(header + H_COMPRESSION);
    const uint32_t bits = LoadLE16(header + H_BITS);
    return surface->IsDCOnly() || (compression != kPlain && compression != kBitFields) ||
           (bits < 8 && bits != 1 && bits != 4);
}

int32_t LoadDib(cSurfaceHandle* self, const uint8_t* dib, size_t size, const uint8_t* pixels, uint32_t flags) {
    cSurfaceImplementation* current = self->implementation;
    DibLayout layout;
    const bool readable = size >= static_cast<size_t>(DIB_HEADER_BYTES);
    if (current->IsDCOnly() || (readable && RefusedForm(current, dib))) {
        self->error = QERR_PALETTE;
        return 0;
    }
    if (!ReadDibLayout(dib, size, &layout) || layout.headerBytes > static_cast<int64_t>(size)) {
        self->error = QERR_DEVICE_CONTEXT;
        return 0;
    }
    if (!pixels) {
        if (layout.pixelBytes > static_cast<int64_t>(size) - layout.headerBytes) {
            self->error = QERR_DEVICE_CONTEXT;
            return 0;
        }
        pixels = dib + layout.headerBytes;
    }

    HeapBlock expanded;
    size_t viewSize = static_cast<size_t>(layout.headerBytes);
    if (layout.bits < 8) {
        expanded.data = ExpandToEightBits(dib, pixels, layout, current->depth <= 8 ? current->palette : nullptr);
        if (!expanded.data) {
            self->error = QERR_MEMORY;
            return 0;
        }
        dib = expanded.data;
        viewSize = DIB_HEADER_BYTES + 4 * 256;
        pixels = expanded.data + viewSize;
    }

    auto* view = new (std::nothrow)
        cDIBSurface(const_cast<uint8_t*>(dib), viewSize, const_cast<uint8_t*>(pixels), 1);
    if (!view) {
        self->error = QERR_MEMORY;
        return 0;
    }
    if (view->width == 0) {
        view->Delete();
        self->error = QERR_DEVICE_CONTEXT;
        return 0;
    }

    // Palettes: the surface takes the picture's palette as it is, or its
    // identity arrangement and the pixels are remapped after the copy. The
    // palette is only chosen here; the surface gets it once the picture is in,
    // so that a failed load leaves the surface as it was.
    PaletteHold chosen;
    bool remap = false;
    if (!(flags & PICTURE_LOAD_KEEP_PALETTE) && current->depth <= 8 && view->depth <= 8) {
        if (flags & PICTURE_LOAD_DIB_PALETTE) {
            chosen.record = view->palette;
            if (chosen.record) Palette_AddRef(chosen.record);
        } else {
            chosen.record = Palette_GetIdentityShared(view->palette, nullptr);
            remap = chosen.record && chosen.record != view->palette;
        }
        if (!chosen.record) {
            view->Delete();
            self->error = QERR_MEMORY;
            return 0;
        }
    }

    cSurfaceImplementation* target = current;
    if (view->width != current->width || view->height != current->height) {
        target = current->NewInstance(view->width, view->height);
        if (!target) {
            view->Delete();
            self->error = QERR_MEMORY;
            return 0;
        }
    }
    // An alpha plane made here for the copy goes again when the copy fails.
    const bool pictureHasAlpha = view->alphaRow0 != nullptr;
    const bool targetHadAlpha = target->alphaRow0 != nullptr;
    bool copied = true;
    if (pictureHasAlpha && target->depth > 8 && !targetHadAlpha) copied = target->CreateAlpha() != nullptr;
    if (copied) copied = view->Blit(target, 0, 0, 0, 0, view->width, view->height, 0, 0, 0, 2) != 0;
    if (!copied) {
        if (target != current)
            target->Delete();
        else if (!targetHadAlpha)
            current->FreeAlpha();
        view->Delete();
        self->error = QERR_MEMORY;
        return 0;
    }
    if (chosen.record) target->SetPalette(chosen.record, 0);
    if (remap) target->RemapToPalette(view->palette);
    view->Delete();

    if (target != current) SetSurfacePrototype(self, target);
    if (!pictureHasAlpha) target->FreeAlpha();
    return 1;
}

// Reads exactly n bytes; the read's error code goes to the handle.
bool ReadAll(cSurfaceHandle* self, SurfaceFile file, void* buffer, int64_t n) {
    if (n < 0 || n > UINT32_MAX) {
        self->error = QERR_END_OF_FILE;
        return false;
    }
    const uint32_t result = File_Read(file, buffer, static_cast<uint32_t>(n));
    if (result != 0) self->error = result;
    return result == 0;
}

} // namespace

int32_t cSurfaceHandle::LoadImageMemory(const uint8_t* dib, const uint8_t* pixels, uint32_t loadFlags) {
    error = QERR_OK;
    // The caller's block carries no size: its header says how far it goes.
    DibLayout layout;
    if (!dib) {
        error = QERR_DEVICE_CONTEXT;
        return 0;
    }
    size_t size = static_cast<size_t>(DIB_HEADER_BYTES);
    if (ReadDibLayout(dib, size, &layout))
        size = static_cast<size_t>(layout.headerBytes + (pixels ? 0 : layout.pixelBytes));
    return LoadDib(this, dib, size, pixels, loadFlags);
}

// A .bmp file ("BM", a 14-byte file header and a 40-byte info header) or a
// packed DIB (starting with its 40-byte header) from the file's position.
// Everything the header claims is checked against the file before a block is
// allocated.
int32_t cSurfaceHandle::LoadFromFile(SurfaceFile file, intptr_t, uint32_t loadFlags) {
    error = QERR_OK;
    const uint32_t start = File_Tell(file);
    const uint32_t fileSize = File_GetSize(file);
    if (start == 0xFFFFFFFF || fileSize == 0xFFFFFFFF || start > fileSize) {
        error = QERR_READ;
        return 0;
    }
    const int64_t available = int64_t{fileSize} - start;

    uint8_t head[BMP_FILE_HEADER_BYTES + DIB_HEADER_BYTES];
    if (!ReadAll(this, file, head, BMP_FILE_HEADER_BYTES)) return 0;
    uint8_t* info = head;
    bool fileHeader = false;
    uint32_t rowOffset = 0;
    if (head[0] == 'B' && head[1] == 'M') {
        // The info header's size comes first: only 40 is read on.
        fileHeader = true;
        rowOffset = LoadLE32(head + 10);
        info = head + BMP_FILE_HEADER_BYTES;
        if (!ReadAll(this, file, info, 4)) return 0;
        if (LoadLE32(info) != static_cast<uint32_t>(DIB_HEADER_BYTES)) {
            error = QERR_DEVICE_CONTEXT;
            return 0;
        }
        if (!ReadAll(this, file, info + 4, DIB_HEADER_BYTES - 4)) return 0;
    } else if (LoadLE32(head) == static_cast<uint32_t>(DIB_HEADER_BYTES)) {
        if (!ReadAll(this, file, head + BMP_FILE_HEADER_BYTES, DIB_HEADER_BYTES - BMP_FILE_HEADER_BYTES)) return 0;
    } else {
        error = QERR_DEVICE_CONTEXT;
        return 0;
    }

    if (RefusedForm(implementation, info)) {
        error = QERR_PALETTE;
        return 0;
    }
    DibLayout layout;
    if (!ReadDibLayout(info, DIB_HEADER_BYTES, &layout)) {
        error = QERR_DEVICE_CONTEXT;
        return 0;
    }

    // What the file holds after the header: masks, the colour table (kept
    // only up to 8 bits), then the rows: at the file header's offset when it
    // lies past the table, else (0 or an offset into the headers, masks or
    // table) straight after the table.
    const int64_t masks = layout.compression == kBitFields ? 12 : 0;
    const int64_t table = 4 * int64_t{layout.tableEntries};
    const int64_t headerEnd = (fileHeader ? BMP_FILE_HEADER_BYTES : 0) + DIB_HEADER_BYTES + masks + table;
    const int64_t rowsAt = fileHeader && int64_t{rowOffset} >= headerEnd ? int64_t{rowOffset} : headerEnd;
    if (rowsAt + layout.pixelBytes > available) {
        error = QERR_END_OF_FILE;
        return 0;
    }

    const int64_t keptTable = layout.bits <= 8 ? table : 0;
    const int64_t blockSize = DIB_HEADER_BYTES + masks + keptTable + layout.pixelBytes;
    HeapBlock block;
    if (!block.Allocate(static_cast<size_t>(blockSize))) {
        error = QERR_MEMORY;
        return 0;
    }
    std::memcpy(block.data, info, DIB_HEADER_BYTES);
    if (layout.bits > 8) StoreLE32(block.data + H_USED, 0); // the table of a deeper picture is not kept
    if (!ReadAll(this, file, block.data + DIB_HEADER_BYTES, masks + keptTable)) return 0;
    if (File_Seek(file, static_cast<int32_t>(start + rowsAt)) == 0xFFFFFFFF) {
        error = QERR_READ;
        return 0;
    }
    uint8_t* rows = block.data + DIB_HEADER_BYTES + masks + keptTable;
    if (!ReadAll(this, file, rows, layout.pixelBytes)) return 0;
    return LoadDib(this, block.data, static_cast<size_t>(blockSize), nullptr, loadFlags);
}

namespace {

int OpenForReading(const char* path) { return File_OpenA(path, 0); }
int OpenForReading(const char16_t* path) { return File_OpenW(path, 0); }

// A picture file by its name, in either form of text.
template <class Char> int32_t LoadFromPath(cSurfaceHandle* self, const Char* path, uint32_t loadFlags) {
    self->error = QERR_OK;
    const int file = path ? OpenForReading(path) : -1;
    if (file < 0) {
        self->error = QERR_OPEN;
        return 0;
    }
    const int32_t answer = self->LoadFromFile(file, 0, loadFlags);
    File_Close(file);
    return answer;
}

} // namespace

int32_t cSurfaceHandle::LoadFromFileA(const char* path, uint32_t loadFlags) {
    return LoadFromPath(this, path, loadFlags);
}
int32_t cSurfaceHandle::LoadFromFileW(const char16_t* path, uint32_t loadFlags) {
    return LoadFromPath(this, path, loadFlags);
}

int32_t cSurfaceHandle::LoadFromResource(void* module, uint32_t number, uint32_t loadFlags) {
    error = QERR_OK;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!plat::FindBitmapResource(module, number, &data, &size)) return 0;
    return LoadDib(this, data, size, nullptr, loadFlags);
}

// ---------------------------------------------------------------------------
// Saving

int32_t cSurfaceHandle::GetDIBSize() {
    return DIB_GetSize(implementation->width, implementation->height, implementation->depth);
}

int32_t cSurfaceHandle::SaveToDIB(uint8_t* header, uint8_t* pixels, uint32_t saveFlags) {
    cSurfaceImplementation* s = implementation;
    if (!header) {
        error = QERR_DEVICE_CONTEXT;
        return 0;
    }
    const int32_t depth = s->depth;
    if (s->IsDCOnly() || (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) || s->width <= 0 ||
        s->height <= 0) {
        error = QERR_PALETTE;
        return 0;
    }
    const int32_t headerSize = DIB_GetHeaderSize(depth);
    const int32_t pitch = DIB_GetPitch(s->width, depth);
    std::memset(header, 0, static_cast<size_t>(headerSize));
    StoreLE32(header + H_SIZE, DIB_HEADER_BYTES);
    StoreLE32(header + H_WIDTH, static_cast<uint32_t>(s->width));
    StoreLE32(header + H_HEIGHT, static_cast<uint32_t>(s->height));
    StoreLE16(header + H_PLANES, 1);
    StoreLE16(header + H_BITS, static_cast<uint16_t>(StoredBits(depth)));
    StoreLE32(header + H_COMPRESSION, depth == 16 ? kBitFields : kPlain);
    StoreLE32(header + H_SIZE_IMAGE, static_cast<uint32_t>(int64_t{pitch} * s->height));
    if (depth == 16) {
        StoreLE32(header + DIB_HEADER_BYTES, 0xF800);
        StoreLE32(header + DIB_HEADER_BYTES + 4, 0x07E0);
        StoreLE32(header + DIB_HEADER_BYTES + 8, 0x001F);
    } else if (depth == 8) {
        PaletteEntry entries[256] = {};
        if (s->palette) Palette_GetEntries(s->palette, entries, 0, 256);
        for (int i = 0; i < 256; ++i) {
            uint8_t* quad = header + DIB_HEADER_BYTES + 4 * i;
            quad[0] = entries[i].blue;
            quad[1] = entries[i].green;
            quad[2] = entries[i].red;
            quad[3] = 0;
        }
    }
    if (saveFlags & PICTURE_SAVE_HEADER_ONLY) return 1;

    const bool packed = pixels == nullptr;
    uint8_t* rows = packed ? header + headerSize : pixels;
    std::memset(rows, 0, static_cast<size_t>(pitch) * static_cast<size_t>(s->height));
    auto* view = new (std::nothrow) cDIBSurface(header, static_cast<size_t>(headerSize), rows, 1);
    if (!view || view->width != s->width) {
        if (view) view->Delete();
        error = QERR_MEMORY;
        return 0;
    }
    const int32_t copied = s->Blit(view, 0, 0, 0, 0, s->width, s->height, 0, 0, 0, 0);
    view->Delete();
    if (!copied) {
        error = QERR_MEMORY;
        return 0;
    }
    if ((saveFlags & PICTURE_SAVE_ALPHA) && depth == 32 && s->alphaRow0) {
        for (int32_t y = 0; y < s->height; ++y) {
            const uint8_t* alpha = s->alphaRow0 + ptrdiff_t{y} * s->alphaRowStep;
            uint8_t* row = rows + ptrdiff_t{s->height - 1 - y} * pitch;
            for (int32_t x = 0; x < s->width; ++x) row[4 * x + 3] = alpha[x];
        }
    }
    return 1;
}

int32_t cSurfaceHandle::SaveDIBToFile(SurfaceFile file, uint32_t saveFlags) {
    const int32_t size = GetDIBSize();
    HeapBlock block;
    if (size <= 0 || !block.Allocate(static_cast<size_t>(size))) {
        error = QERR_MEMORY;
        return 0;
    }
    if (!SaveToDIB(block.data, nullptr, saveFlags)) return 0;
    const uint32_t written = File_Write(file, block.data, static_cast<uint32_t>(size));
    error = written; // 0 after a good write: no older error stays behind
    return written == 0;
}

namespace {

// A .bmp file: the file header, then the packed DIB. The whole file is made
// in memory first, so that a surface that cannot be saved touches no file;
// it is then written in place of what the name holds, keeping what the name
// is (files.h, BeginFileReplacement): a failed write leaves the old file as
// it was.
int32_t SaveBmp(cSurfaceHandle* self, const std::string& path, uint32_t flags) {
    const int32_t dibSize = self->GetDIBSize();
    HeapBlock block;
    if (dibSize <= 0 || dibSize > INT32_MAX - int32_t{BMP_FILE_HEADER_BYTES} ||
        !block.Allocate(static_cast<size_t>(dibSize) + BMP_FILE_HEADER_BYTES)) {
        self->error = QERR_MEMORY;
        return 0;
    }
    if (!self->SaveToDIB(block.data + BMP_FILE_HEADER_BYTES, nullptr, flags)) return 0;
    const uint32_t fileSize = static_cast<uint32_t>(dibSize) + BMP_FILE_HEADER_BYTES;
    block.data[0] = 'B';
    block.data[1] = 'M';
    StoreLE32(block.data + 2, fileSize);
    StoreLE32(block.data + 10,
              static_cast<uint32_t>(DIB_GetHeaderSize(self->implementation->depth)) + BMP_FILE_HEADER_BYTES);

    plat::FileReplacement replacement;
    const int file = plat::BeginFileReplacement(path, &replacement);
    if (file < 0) {
        self->error = QERR_CREATE;
        return 0;
    }
    uint32_t code = File_Write(file, block.data, fileSize);
    const plat::ReplaceResult placed = plat::FinishFileReplacement(&replacement, code == QERR_OK);
    if (code == QERR_OK && placed == plat::ReplaceResult::WriteFailed) code = QERR_WRITE;
    if (code == QERR_OK && placed != plat::ReplaceResult::Placed) code = QERR_CREATE;
    self->error = code; // 0 after a good save: no older error stays behind
    return code == QERR_OK;
}

} // namespace

int32_t cSurfaceHandle::SaveBMPFileA(const char* path, uint32_t saveFlags) {
    return SaveBmp(this, path ? plat::NativePath(path) : std::string(), saveFlags);
}
int32_t cSurfaceHandle::SaveBMPFileW(const char16_t* path, uint32_t saveFlags) {
    return SaveBmp(this, path ? plat::NativePath(path) : std::string(), saveFlags);
}

// The library's side of the image-filter base class: palettes, conversion
// tables and line conversion.
#include "quillcore/media/pictures/filter_impl.h"

#include <cstdlib>
#include <cstring>

#include "quillcore/core/base/memory.h"

namespace {

// Converts lines of pixels from an image's own depth to a chosen output depth, and keeps the
// palettes and lookup tables this needs. ApplyOutputFormat records the depth, copies an 8-bit
// target palette and has PrepareConversion ready the tables: an index map from palette to palette,
// or a colour cache for deeper pixels. ConvertLine then reads those tables, so the format must be
// set before lines are converted to 8 bits. The flag tablesStale links the steps by marking tables
// that no longer fit the output palette. The plain functions at the end forward to the class.
constexpr size_t kColourCacheCells = 65536;

// Takes the pointer by reference and nulls it, because the other methods test these pointers to
// learn whether a table exists.
template <class T> void FreeBlock(T*& block) {
    void* owned = block;
    Mem_Free(&owned);
    block = nullptr;
}

// Reads the low byte first, whatever the machine's byte order or the alignment of p.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void PutWord(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// 5-6-5 cell of a colour.
uint32_t Cell565(uint32_t red, uint32_t green, uint32_t blue) {
    // For (255, 128, 64) the parts are 0xF800, 0x0400 and 0x0008, giving 0xFC08. The same value
    // serves as a 16-bit pixel and as an index into the colour cache.
    return (red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3;
}
uint32_t Pack555(uint32_t red, uint32_t green, uint32_t blue) {
    return (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3;
}

// Components of 15- and 16-bit pixels, each at the top of a byte.
struct Rgb {
    uint32_t red, green, blue;
};
// The low bits stay 0 rather than being filled, so full white 0x7FFF becomes 248 in each
// component, not 255.
Rgb From555(uint32_t v) { return {(v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8}; }
Rgb From565(uint32_t v) { return {(v >> 8) & 0xF8, (v >> 3) & 0xFC, (v << 3) & 0xF8}; }

// Compares the count and the three colour components only; other members of the palettes do not
// matter.
bool SameColours(const FilterPalette* a, const FilterPalette* b) {
    if (a->count != b->count) return false;
    for (int i = 0; i < a->count; ++i)
        if (a->entries[i].red != b->entries[i].red || a->entries[i].green != b->entries[i].green ||
            a->entries[i].blue != b->entries[i].blue)
            return false;
    return true;
}

// A pixel of depth 15, 16, 24 or 32 as components and its colour-cache key.
struct Sample {
    Rgb rgb;
    uint32_t key;
};
Sample Read(const uint8_t* p, int32_t depth) {
    if (depth == 15) {
        uint32_t v = Word(p);
        // The key moves red and green up one bit to match Cell565: 0x7FFF gives 0xFFDF, the same
        // cell as (248, 248, 248).
        return {From555(v), (v & 0x7FE0) << 1 | (v & 0x1F)};
    }
    if (depth == 16) {
        uint32_t v = Word(p);
        return {From565(v), v};
    }
    // Bytes are stored blue, green, red; the fourth byte of a 32-bit pixel is not read.
    Rgb rgb{p[2], p[1], p[0]};
    return {rgb, Cell565(rgb.red, rgb.green, rgb.blue)};
}

void Write(uint8_t* p, int32_t depth, Rgb c) {
    switch (depth) {
    case 15: PutWord(p, Pack555(c.red, c.green, c.blue)); break;
    case 16: PutWord(p, Cell565(c.red, c.green, c.blue)); break;
    // Clears the fourth byte, then shares the three colour bytes with depth 24.
    case 32: p[3] = 0; [[fallthrough]];
    case 24:
        p[0] = static_cast<uint8_t>(c.blue);
        p[1] = static_cast<uint8_t>(c.green);
        p[2] = static_cast<uint8_t>(c.red);
        break;
    default: break;
    }
}

// Adding 1 lets depth 15 round up to 2 bytes, while 16, 24 and 32 still give 2, 3 and 4.
// ConvertLine uses it for the input depth as well.
int32_t OutputBytes(int32_t depth) { return depth == 8 ? 1 : (depth + 1) / 8; }
bool InTable(int32_t depth) { return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32; }

} // namespace

// Finds the entry with the smallest sum of absolute component differences. On a tie the lower
// index wins, since only a strictly smaller distance replaces the best, and an exact match ends
// the search. A null or empty palette gives 0.
int32_t FindNearestColor(const FilterPalette* palette, int32_t red, int32_t green, int32_t blue) {
    if (!palette || palette->count == 0) return 0;
    int32_t count = palette->count > 256 ? 256 : palette->count;
    auto distance = [&](int32_t i) {
        const FilterPaletteEntry& e = palette->entries[i];
        return std::abs(red - e.red) + std::abs(green - e.green) + std::abs(blue - e.blue);
    };
    int32_t best = 0;
    int32_t bestDistance = distance(0);
    for (int32_t i = 1; i < count && bestDistance != 0; ++i) {
        int32_t d = distance(i);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Allocates the full structure whatever the count, so a later call can reuse the block for a
// larger palette after clearing its entries. A count outside 0 to 256 leaves the current palette
// untouched.
int32_t CFilterImpl::AllocPalette(int32_t count) {
    if (count < 0 || count > 256) return 0;
    if (!palette) {
        if (!Mem_AllocZero(sizeof(FilterPalette), &palette)) return 0;
    } else {
        std::memset(palette->entries, 0, sizeof palette->entries);
    }
    palette->version = FILTER_PALETTE_VERSION;
    palette->count = static_cast<uint16_t>(count);
    return 1;
}

void CFilterImpl::SetLineSize() {
    // Depths 1 and 4 give 0 here, as their pixels are smaller than a byte.
    bytesPerPixel = (depth + 1) / 8;
    switch (depth) {
    // Rows are padded to 16 pixels: a width of 17 rounds to 32 and takes 4 bytes.
    case 1: lineSize = ((width + 15) & ~15) / 8; break;
    // An odd width is rounded up to a whole byte, so 5 pixels take 3 bytes.
    case 4: lineSize = ((width + 1) & ~1) / 2; break;
    case 15:
    case 16: lineSize = width * 2; break;
    case 24: lineSize = width * 3; break;
    case 32: lineSize = width * 4; break;
    default: lineSize = width; break;
    }
}

void CFilterImpl::FreeOwned() {
    FreeBlock(palette);
    FreeBlock(outputPalette);
    FreeBlock(mappedPalette);
    FreeBlock(indexMap);
    FreeBlock(colourCache);
}

uint32_t CFilterImpl::ApplyOutputFormat(int32_t outDepth, const FilterPalette* outPalette) {
    if (outDepth == 8) {
        if (!outPalette || outPalette->count > 256) return FILTER_ERROR_DEPTH;
        outputDepth = 8;
        outputBytesPerPixel = 1;
        // Compares pointers, not colours: when the caller hands back the image's own palette,
        // indices can pass unchanged and every table is dropped.
        if (depth == 8 && outPalette == palette) {
            FreeBlock(outputPalette);
            FreeBlock(mappedPalette);
            FreeBlock(indexMap);
            FreeBlock(colourCache);
            converting = 0;
            return 0;
        }
        size_t bytes = FilterPaletteBytes(outPalette->count);
        // An unchanged palette with fresh tables is kept, which preserves the matches ConvertLine
        // has already cached.
        if (!(outputPalette && !tablesStale && std::memcmp(outPalette, outputPalette, bytes) == 0)) {
            // Allocated at full size, so a later palette with more entries can be copied into the
            // same block.
            if (!outputPalette && !Mem_AllocZero(sizeof(FilterPalette), &outputPalette)) return FILTER_ERROR_MEMORY;
            std::memcpy(outputPalette, outPalette, bytes);
            tablesStale = 1;
        }
    } else if (outDepth == 15 || outDepth == 16 || outDepth == 24 || outDepth == 32) {
        outputDepth = outDepth;
        outputBytesPerPixel = (outDepth + 1) / 8;
        // The colour cache and index map may remain. A later 8-bit request finds no output
        // palette, copies the new one and marks them stale, so they are rebuilt before use.
        FreeBlock(outputPalette);
    } else {
        return FILTER_ERROR_DEPTH;
    }
    return PrepareConversion() ? 0 : FILTER_ERROR_MEMORY;
}

int32_t CFilterImpl::PrepareConversion() {
    converting = outputDepth != depth;
    if (outputDepth != 8 || !outputPalette) return 1;
    if (depth != 8) {
        if (!colourCache) {
            if (!Mem_Alloc(kColourCacheCells, &colourCache)) return 0;
            // The new block has no defined contents yet, so the fill below must run.
            tablesStale = 1;
        }
        if (tablesStale) {
            tablesStale = 0;
            std::memset(colourCache, FILTER_CACHE_UNSET, kColourCacheCells);
            for (int32_t i = 0; i < outputPalette->count; ++i) {
                const FilterPaletteEntry& e = outputPalette->entries[i];
                // Seeds the cells of the palette's own colours; the rest stay unset until
                // ConvertLine meets them. Entries that share a cell, such as (255, 0, 0) and (248,
                // 0, 0) at 0xF800, leave the later index there.
                colourCache[Cell565(e.red, e.green, e.blue)] = static_cast<uint8_t>(i);
            }
        }
        return 1;
    }
    if (!palette) return 1;
    // mappedPalette is a copy of the image palette for which indexMap was built, so comparing it
    // with the current palette shows whether the map still fits.
    if (mappedPalette && !tablesStale) {
        if (mappedPalette->count != palette->count) return BuildIndexMap();
        if (SameColours(mappedPalette, palette)) {
            // Must be set again, because equal depths cleared it at the top although the map is
            // still needed.
            converting = 1;
            return 1;
        }
    } else {
        tablesStale = 0;
    }
    if (!SameColours(palette, outputPalette)) return BuildIndexMap();
    // Both palettes agree, so the map is removed and ConvertLine copies indices as they are.
    FreeBlock(mappedPalette);
    FreeBlock(indexMap);
    return 1;
}

int32_t CFilterImpl::BuildIndexMap() {
    converting = 1;
    if (!palette || !outputPalette) return 1;
    // This block is sized by the palette's count, so a different count needs a new one.
    if (mappedPalette && mappedPalette->count != palette->count) FreeBlock(mappedPalette);
    if (!mappedPalette && !Mem_Alloc(FilterPaletteBytes(palette->count) + 4, &mappedPalette)) return 0;
    std::memcpy(mappedPalette, palette, FilterPaletteBytes(palette->count));
    if (!indexMap && !Mem_AllocZero(256, &indexMap)) {
        // Drops the copy too; otherwise the next PrepareConversion could take it as proof that a
        // map exists.
        FreeBlock(mappedPalette);
        return 0;
    }
    for (int32_t i = 0; i < palette->count && i < 256; ++i) {
        const FilterPaletteEntry& e = palette->entries[i];
        indexMap[i] = static_cast<uint8_t>(FindNearestColor(outputPalette, e.red, e.green, e.blue));
    }
    return 1;
}

// Converts n pixels, or does nothing for null pointers, a count below 1 or depths outside the
// table, such as 1 and 4. A table or palette that a conversion needs but lacks also leaves the
// destination unchanged.
void CFilterImpl::ConvertLine(uint8_t* destination, const uint8_t* source, int32_t n) {
    if (n <= 0 || !destination || !source || !InTable(depth) || !InTable(outputDepth)) return;
    const int32_t inBytes = OutputBytes(depth);
    const int32_t outBytes = OutputBytes(outputDepth);
    if (depth == 8) {
        if (outputDepth == 8) {
            if (indexMap) {
                for (int32_t i = 0; i < n; ++i) destination[i] = indexMap[source[i]];
            } else {
                // memmove allows source and destination to overlap.
                std::memmove(destination, source, static_cast<size_t>(n));
            }
            return;
        }
        if (!palette) return;
        for (int32_t i = 0; i < n; ++i) {
            const FilterPaletteEntry& e = palette->entries[source[i]];
            Write(destination + i * outBytes, outputDepth, {e.red, e.green, e.blue});
        }
        return;
    }
    if (outputDepth == 8) {
        if (!colourCache || !outputPalette) return;
        for (int32_t i = 0; i < n; ++i) {
            Sample s = Read(source + i * inBytes, depth);
            // Held by reference so that a match found once is stored for later lines. The first
            // pixel of a cell decides for all that share it: (255, 0, 0) and (250, 3, 2) both use
            // 0xF800.
            uint8_t& cell = colourCache[s.key];
            if (cell == FILTER_CACHE_UNSET)
                cell = static_cast<uint8_t>(FindNearestColor(outputPalette, s.rgb.red, s.rgb.green, s.rgb.blue));
            destination[i] = cell;
        }
        return;
    }
    if (depth == outputDepth) {
        std::memmove(destination, source, static_cast<size_t>(n) * inBytes);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* in = source + i * inBytes;
        uint8_t* out = destination + i * outBytes;
        if (depth == 16 && outputDepth == 15) {
            // Shifts red and green down one bit; the mask removes green's lowest bit, which would
            // otherwise fall into blue. 0xFFFF becomes 0x7FFF.
            uint32_t v = Word(in);
            PutWord(out, (v >> 1 & 0x7FE0) | (v & 0x1F));
        } else if (depth == 15 && outputDepth == 16) {
            uint32_t v = Word(in);
            // Green's new lowest bit stays 0, so 0x7FFF becomes 0xFFDF.
            PutWord(out, (v & 0x7FE0) << 1 | (v & 0x1F));
        } else {
            Write(out, outputDepth, Read(in, depth).rgb);
        }
    }
}

// --- exported forms ---

void CFilterImpl_Construct(CFilterImpl* self) {
    self->width = self->height = self->depth = 0;
    self->lineSize = self->stride = self->bytesPerPixel = self->alphaFlag = 0;
    self->reserved[0] = self->reserved[1] = self->reserved[2] = 0;
    self->frameCount = 1;
    self->currentFrame = self->frameValue34 = self->frameValue33 = 0;
    // The owned pointers must start null, since the allocating methods take a non-null pointer as
    // a block they can reuse.
    self->palette = nullptr;
    self->converting = self->tablesStale = self->outputDepth = self->outputBytesPerPixel = 0;
    self->outputPalette = self->mappedPalette = nullptr;
    self->indexMap = self->colourCache = nullptr;
}
// Releases the owned blocks only; the memory of the object itself stays with the caller.
void CFilterImpl_Destruct(CFilterImpl* self) { self->FreeOwned(); }
int32_t CFilterImpl_AllocPalette(CFilterImpl* self, int32_t count) { return self->AllocPalette(count); }
void CFilterImpl_SetLineSize(CFilterImpl* self) { self->SetLineSize(); }
void CFilterImpl_ConvertLine(CFilterImpl* self, uint8_t* destination, const uint8_t* source, int32_t n) {
    self->ConvertLine(destination, source, n);
}
int32_t CFilterImpl_PrepareConversion(CFilterImpl* self) { return self->PrepareConversion(); }
int32_t CFilterImpl_BuildIndexMap(CFilterImpl* self) { return self->BuildIndexMap(); }
uint32_t CFilterImpl_SetOutputFormat(CFilterImpl* self, int32_t depth, const FilterPalette* palette) {
    return self->ApplyOutputFormat(depth, palette);
}

// The qualified name selects this class's own version even when a derived class overrides it. An
// unqualified virtual call would run the override, and one that forwards here would call itself
// without end. The forwards below rely on the same rule.
uint32_t CFilterImpl_GetWriteDepths(CFilterImpl* self) { return self->CFilterImpl::GetWriteDepths(); }
uint32_t CFilterImpl_BeginWrite(CFilterImpl* self, COutputFile* output, int32_t width, int32_t height, int32_t depth,
                                intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
    return self->CFilterImpl::BeginWrite(output, width, height, depth, a, b, c, d, e, f);
}
uint32_t CFilterImpl_WriteImage(CFilterImpl* self, COutputFile* output, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t depth, int32_t pitch, const FilterPalette* palette,
                                const uint8_t* alpha, int32_t alphaPitch) {
    return self->CFilterImpl::WriteImage(output, pixels, width, height, depth, pitch, palette, alpha, alphaPitch);
}
uint32_t CFilterImpl_WriteFrame(CFilterImpl* self, COutputFile* output, const uint8_t* previous,
                                const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t depth,
                                const FilterPalette* palette, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                intptr_t e) {
    return self->CFilterImpl::WriteFrame(output, previous, pixels, width, height, pitch, depth, palette, a, b, c, d,
                                         e);
}
int32_t CFilterImpl_HasAlpha(CFilterImpl* self) { return self->CFilterImpl::HasAlpha(); }
int32_t CFilterImpl_GetFrameValue33(CFilterImpl* self) { return self->CFilterImpl::GetFrameValue33(); }
int32_t CFilterImpl_GetImageSize(CFilterImpl* self) { return self->CFilterImpl::GetImageSize(); }
int32_t CFilterImpl_GetFrameValue34(CFilterImpl* self, intptr_t value) {
    return self->CFilterImpl::GetFrameValue34(value);
}
int32_t CFilterImpl_GetFrameCount(CFilterImpl* self) { return self->CFilterImpl::GetFrameCount(); }
FilterPalette* CFilterImpl_GetFilePalette(CFilterImpl* self) { return self->CFilterImpl::GetFilePalette(); }
int32_t CFilterImpl_GetStride(CFilterImpl* self) { return self->CFilterImpl::GetStride(); }
void CFilterImpl_GetFrameRect(CFilterImpl* self, FilterRect* rect) { self->CFilterImpl::GetFrameRect(rect); }

// cImageSurface: a software surface over a bank image's pixels.
#include "quillcore/media/images/image_surface.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/draw/pixel_forms.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/media/banks/bank_rle.h"
#include "quillcore/media/banks/bank_tables.h"

namespace {

// Views handed out that may write an image, alive now.
std::atomic<int64_t> writingViews{0};

} // namespace

// Counts a view once however often it is called, so the single decrement in the destructor
// balances it.
void cImageSurface::CountWrites() {
    if (countsWrites_) return;
    countsWrites_ = true;
    writingViews.fetch_add(1, std::memory_order_relaxed);
    Bank_NoteWrite(BANK_IMAGES);
}

// Pixels written through a live view announce nothing themselves, so each reading moves the count
// while such a view exists. A value kept from an earlier reading then differs, and its holder sees
// the image as changed.
uint64_t Bank_ImageWriteCount() {
    if (writingViews.load(std::memory_order_relaxed) > 0) Bank_NoteWrite(BANK_IMAGES);
    return Bank_WriteCount(BANK_IMAGES);
}

// Padding depends on the depth: 8-bit rows go up to an even byte count (width 5 gives 6), 24-bit
// rows to an even pixel count (width 5 gives 6 / 2 * 6 = 18). The answer 0 tells callers that the
// depth has no row layout.
int64_t ImageRowBytes(int32_t width, int32_t bits) {
    const int64_t w = width;
    switch (bits) {
    case 8: return (w + 1) & ~int64_t{1};
    case 15:
    case 16: return 2 * w;
    case 24: return (w + 1) / 2 * 6;
    case 32: return 4 * w;
    default: return 0;
    }
}

int64_t ImagePixelBytes(int32_t width, int32_t height, int32_t bits) {
    const int64_t row = ImageRowBytes(width, bits);
    return row ? row * height : int64_t{height} * bits;
}

int32_t AppScreenBits(AppContext* app) { return app ? ImageFormatBits(app->modeWord) : 0; }

// A null app gives 0 bits and no palette; NewInstance starts from such a bare surface and fills it
// in itself.
cImageSurface::cImageSurface(AppContext* app) : app_(app) {
    SetFormat(AppScreenBits(app), app ? app->palette : nullptr);
    bottomUp = 0;
    flags = 0;
}

cImageSurface::cImageSurface(AppContext* app, ImageEntry* entry) : cImageSurface(app) { SetEntry(entry); }

cImageSurface::cImageSurface(AppContext* app, int32_t w, int32_t h, uint32_t key, uint8_t* pixels, uint8_t* alpha)
    : cImageSurface(app) {
    SetBuffer(w, h, key, pixels, alpha, false);
}

cImageSurface::~cImageSurface() {
    if (countsWrites_) {
        // The last write is noted while the view is still counted, so the count has moved before
        // readings stop moving it on their own.
        Bank_NoteWrite(BANK_IMAGES);
        writingViews.fetch_sub(1, std::memory_order_relaxed);
    }
    if (ownsBuffer) Mem_Free(&buffer);
    buffer = nullptr;
    row0 = nullptr;
}

// An unchanged palette moves no reference count, and a depth above 8 bits gives up whatever
// palette was held.
void cImageSurface::SetFormat(int32_t bits, PaletteRecord* newPalette) {
    SetDepthFields(bits);
    if (bits > 8) newPalette = nullptr;
    if (newPalette != palette) {
        if (newPalette) Palette_AddRef(newPalette);
        if (palette) Palette_Release(palette);
        palette = newPalette;
    }
    bottomUp = 0;
}

// SetFormat has to come first: the pitch, the transparent value and the kernel row are worked out
// here from the depth and palette already set.
void cImageSurface::SetBuffer(int32_t w, int32_t h, uint32_t key, uint8_t* pixels, uint8_t* alpha,
                              bool compressed) {
    // A buffer made by NewInstance is freed before it is replaced. The new pixels stay the
    // caller's, so the owner mark is cleared and the destructor leaves them alone.
    if (ownsBuffer) Mem_Free(&buffer);
    ownsBuffer = 0;
    width = w;
    height = h;
    clipLeft = clipTop = 0;
    clipRight = w;
    clipBottom = h;
    pitch = int32_t(ImageRowBytes(w, depth));
    rowStep = pitch;
    buffer = pixels;
    row0 = pixels;
    FreeAlpha();
    if (alpha) {
        alphaBuffer = alpha;
        alphaRow0 = alpha;
        alphaPitch = (w + 3) & ~3;
        alphaRowStep = alphaPitch;
    }
    transparentColour = key;
    switch (depth) {
    case 8: {
        // The key becomes the nearest palette entry, and transparentColour is then read back from
        // that entry, so it can differ from the key passed in. Without a palette both are 0.
        const int32_t index = palette ? Palette_GetNearestIndex(palette, key) & 0xFF : 0;
        transparentValue = uint32_t(index);
        transparentColour = palette ? ColourOfEntry(palette->palette.entries[index]) : 0;
        break;
    }
    case 15: transparentValue = plat::Pixel15OfColour(key); break;
    case 16: transparentValue = plat::Pixel16OfColour(key); break;
    default: transparentValue = plat::PixelOfColour(key); break;
    }
    // The clamp keeps the table index in range for every depth class. The run kernels read pixels
    // stored as a run block; the blit kernels read plain rows.
    const int32_t cls = std::clamp(depthClass, 0, DEPTH_CLASS_COUNT - 1);
    kernels = compressed ? &RunImageKernelTable[cls] : &BlitKernelTable[cls];
    // Never the packed forms, and the alpha plane is the entry's.
    flags = 0;
}

void cImageSurface::SetEntry(ImageEntry* entry) {
    uint8_t* data = ImageEntryPixels(entry);
    uint8_t* alpha = nullptr;
    // The alpha plane is the tail of the entry's data, so it is found from the end whatever form
    // the pixels have: with 1000 data bytes and a 200-byte plane it starts at byte 800.
    if (entry->flags & IMAGE_FLAG_ALPHA)
        alpha = data + entry->head.dataSize - ImageAlphaBytes(entry->width, entry->height);
    SetBuffer(entry->width, entry->height, entry->transparentColour, data, alpha,
              (entry->flags & IMAGE_FLAG_RUN_IMAGE) != 0);
}

cSurfaceImplementation* cImageSurface::NewInstance(int32_t w, int32_t h) {
    const int64_t newPitch = SurfaceBufferPitch(w, depth);
    // Dividing the limit by the pitch checks the size without forming pitch * h first; a zero
    // pitch skips the division.
    if (newPitch < 0 || h < 0 || (newPitch && h > SURFACE_MAX_BLOCK_BYTES / newPitch)) return nullptr;
    uint8_t* block = nullptr;
    // At least one byte is asked for, so an empty surface still gets a block.
    if (!Mem_AllocZero(size_t(std::max<int64_t>(newPitch * h, 1)), &block)) return nullptr;
    auto* made = new (std::nothrow) cImageSurface(nullptr);
    if (!made) {
        Mem_Free(&block);
        return nullptr;
    }
    made->app_ = app_;
    made->InitView(this, w, h, int32_t(newPitch));
    // The plain blit row is taken even when this surface reads a run image, so blitting into the
    // new instance is how a run image gets unpacked.
    made->kernels = &BlitKernelTable[std::clamp(depthClass, 0, DEPTH_CLASS_COUNT - 1)];
    made->bottomUp = 0;
    made->rowStep = made->pitch;
    made->buffer = block;
    made->row0 = block;
    made->ownsBuffer = 1;
    made->flags = 0;
    return made;
}

int32_t cImageSurface::SetDepth(int32_t) { return 0; }

int32_t cImageSurface::NeedsConversion() { return KernelRowIsRunForm(*this); }

int64_t cImageSurface::GetPixelBytes() const {
    if (!row0) return 0;
    int64_t bytes = ImagePixelBytes(width, height, depth);
    if (alphaRow0) bytes += ImageAlphaBytes(width, height);
    return bytes;
}

int64_t cImageSurface::CopyPixels(uint8_t* out) const {
    if (!row0) return 0;
    const int64_t rowBytes = ImageRowBytes(width, depth);
    uint8_t* at = out;
    if (rowBytes == 0) {
        const int64_t all = ImagePixelBytes(width, height, depth);
        if (all > 0) std::memcpy(at, row0, size_t(all));
        at += std::max<int64_t>(all, 0);
    } else {
        // At 24 bits and width 5, 15 bytes are copied and 3 are zeroed to fill the 18-byte row.
        // Zeroed padding makes the output depend on the pixels alone.
        const int64_t used = std::min<int64_t>(int64_t{width} * bytesPerPixel, rowBytes);
        for (int32_t y = 0; y < height; ++y, at += rowBytes) {
            std::memcpy(at, row0 + ptrdiff_t(y) * rowStep, size_t(used));
            std::memset(at + used, 0, size_t(rowBytes - used));
        }
    }
    if (alphaRow0) {
        const int32_t alphaRow = (width + 3) & ~3;
        for (int32_t y = 0; y < height; ++y, at += alphaRow)
            std::memcpy(at, alphaRow0 + ptrdiff_t(y) * alphaRowStep, size_t(alphaRow));
    }
    return at - out;
}

namespace {

// The surface's bytes in the image layout, in a block of the library's heap
// (null when empty or out of memory).
uint8_t* GatherBytes(const cImageSurface& s, uint32_t* bytes) {
    const int64_t n = s.GetPixelBytes();
    *bytes = 0;
    // The caller frees the block. Sizes past INT32_MAX are refused, which also keeps the byte
    // count within its 32 bits.
    if (n <= 0 || n > INT32_MAX) return nullptr;
    uint8_t* block = nullptr;
    if (!Mem_Alloc(size_t(n), &block)) return nullptr;
    *bytes = uint32_t(s.CopyPixels(block));
    return block;
}

} // namespace

uint32_t cImageSurface::RleEncode(uint8_t* out, int32_t unit) const {
    uint32_t bytes = 0;
    uint8_t* block = GatherBytes(*this, &bytes);
    const uint32_t written = Rle_Encode(out, block, block ? bytes : 0, unit);
    Mem_Free(&block);
    return written;
}

// Gathers the same bytes as RleEncode, so the size is that of the same input and unit; each call
// copies the whole image again.
uint32_t cImageSurface::RleSize(int32_t unit) const {
    uint32_t bytes = 0;
    uint8_t* block = GatherBytes(*this, &bytes);
    const uint32_t size = Rle_EncodedSize(block, block ? bytes : 0, unit);
    Mem_Free(&block);
    return size;
}

// The head stays all zero when there are no pixels, no measuring kernel or an empty size.
void cImageSurface::MeasureCompressed(uint32_t head[3]) const {
    head[0] = head[1] = head[2] = 0;
    if (row0 && kernels && kernels->MeasureRunImage && width > 0 && height > 0)
        kernels->MeasureRunImage(head, row0, width, height, rowStep, transparentValue);
}

// Under the matching conditions nothing is written to the block. The transparent value must be the
// one used for measuring, or the runs no longer fit the measured size.
void cImageSurface::Compress(uint8_t* block) const {
    if (row0 && kernels && kernels->BuildRunImage && width > 0 && height > 0)
        kernels->BuildRunImage(block, row0, width, height, rowStep, transparentValue);
}

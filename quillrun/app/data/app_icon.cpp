/*
 * Turns a bitmap block from the application data into a window icon. The header is checked first,
 * then the sizes of all parts are summed against the size of the block, and only after that are
 * bytes behind the header read. A colour bitmap and a 1-bit mask are built from the pixel rows and
 * joined into the icon. Both bitmaps are deleted when the function returns, whether the icon was
 * made or not.
 */
#include "quillrun/app/data/app_icon.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/draw/draw.h"
#include "platform/draw/icons.h"
#include "platform/draw/palette.h"
#include "quillcore/core/base/byte_order.h"

namespace quillrun {

namespace {

constexpr uint32_t kMinHeaderSize = 40;

struct ScopedBitmap {
    plat::Bitmap* bitmap = nullptr;
    ~ScopedBitmap() {
        if (bitmap) plat::DeleteBitmap(bitmap);
    }
};

// A bitmap of the layout with the pixel rows copied in; null on failure.
plat::Bitmap* MakeBitmap(const plat::BitmapInfo& info, const uint8_t* rows, uint64_t bytes) {
    uint8_t* bits = nullptr;
    plat::Bitmap* bitmap = plat::NewDibSection(nullptr, info, plat::ColourUsage::Colours, &bits);
    if (bitmap && bits) std::memcpy(bits, rows, bytes);
    return bitmap;
}

} // namespace

plat::Icon* IconFromData(const uint8_t* block, uint32_t size) {
    if (!block || size < kMinHeaderSize) return nullptr;
    const uint32_t headerSize = LoadLE32(block);
    const auto width = static_cast<int32_t>(LoadLE32(block + 4));
    const auto height = static_cast<int32_t>(LoadLE32(block + 8));
    const uint16_t bitCount = LoadLE16(block + 14);
    const uint32_t compression = LoadLE32(block + 16);
    if (headerSize < kMinHeaderSize || headerSize > size || compression != plat::kBitmapPlain) return nullptr;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return nullptr;
    // A negative height is allowed and only its magnitude counts for the sizes; INT32_MIN is
    // refused because it has no positive 32-bit counterpart.
    if (width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    const uint32_t colourCount = bitCount == 4 ? 16 : 256;
    const uint64_t colourBytes = colourCount * 4ull;
    // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, which round up to
    // 8 words or 32 bytes. The mask follows the same rule with one bit per pixel.
    const uint64_t pixelBytes = ((static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4) * rows;
    const uint64_t maskBytes = ((static_cast<uint64_t>(width) + 31) / 32 * 4) * rows;
    if (uint64_t{headerSize} + colourBytes + pixelBytes + maskBytes > size) return nullptr;

    auto info = std::make_unique_for_overwrite<plat::BitmapInfo>();
    *info = plat::BitmapInfo{};
    info->header.width = width;
    info->header.height = height;
    info->header.bitCount = bitCount;
    const uint8_t* colours = block + headerSize;
    if (bitCount <= 8) {
        info->header.clrUsed = 1u << bitCount;
        for (uint32_t i = 0; i < info->header.clrUsed; ++i)
            info->colours[i] = {colours[4 * i], colours[4 * i + 1], colours[4 * i + 2], 0};
    }
    // The pixels start behind the full stored table even when fewer colours are used: with a
    // 40-byte header and 24-bit pixels they begin at 40 + 1024 = 1064.
    const uint8_t* pixels = colours + colourBytes;
    ScopedBitmap colour{MakeBitmap(*info, pixels, pixelBytes)};

    *info = plat::BitmapInfo{};
    info->header.width = width;
    info->header.height = height;
    info->header.bitCount = 1;
    info->header.clrUsed = 2;
    // Entry 0 stays black from the clearing above, so a set mask bit is white.
    info->colours[1] = {255, 255, 255, 0};
    ScopedBitmap mask{MakeBitmap(*info, pixels + pixelBytes, maskBytes)};
    if (!colour.bitmap || !mask.bitmap) return nullptr;
    return plat::NewIcon(mask.bitmap, colour.bitmap, false, plat::Point{0, 0});
}

} // namespace quillrun

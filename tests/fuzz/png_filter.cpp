// The PNG filter module read through the player's picture load. Seeds are
// written by libpng's own writer.
#include <png.h>

#include <cstring>

#include "tests/fuzz/image_filter_target.h"

namespace quillfuzz {

namespace {

// Writes in two passes: the call with a null buffer only works out the size, the second fills a
// buffer that long. The row stride of 0 means tightly packed rows, and libpng is given no length
// for the pixels, so they must cover width x height x channels.
Bytes WritePng(uint32_t width, uint32_t height, uint32_t format, const Bytes& pixels, const Bytes& colourMap = {},
               uint32_t entries = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = entries;
    png_alloc_size_t size = 0;
    const void* map = colourMap.empty() ? nullptr : colourMap.data();
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map))
        Fail("png size", __FILE__, __LINE__);
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, map))
        Fail("png write", __FILE__, __LINE__);
    out.resize(size);
    return out;
}

} // namespace

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    auto add = [&](const char* name, uint8_t control, const Bytes& file) {
        seeds.push_back(ControlledSeed(name, control, file));
    };
    Bytes ramp;
    // 24 bytes serve two pictures, 3 x 2 x 4 channels and 4 x 2 x 3; the largest value, 23 * 11 =
    // 253, still fits a byte.
    for (int i = 0; i < 3 * 2 * 4; ++i) ramp.push_back(static_cast<uint8_t>(i * 11));
    add("rgba", 0x30, WritePng(3, 2, PNG_FORMAT_RGBA, ramp));
    add("rgb", 0x20, WritePng(4, 2, PNG_FORMAT_RGB, ramp));
    add("grey", 0x01, WritePng(5, 3, PNG_FORMAT_GRAY, Bytes(15, 0x80)));
    add("grey-alpha", 0x12, WritePng(2, 2, PNG_FORMAT_GA, Bytes(8, 0x40)));
    add("palette", 0x00, WritePng(3, 3, PNG_FORMAT_RGB_COLORMAP, {0, 1, 2, 2, 1, 0, 1, 1, 1}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, 3));
    add("palette-alpha", 0x44,
        WritePng(2, 1, PNG_FORMAT_RGBA_COLORMAP, {0, 1}, Bytes{255, 0, 0, 128, 0, 0, 255, 255}, 2));
    return seeds;
}

void Setup() { StartLibrary(); }

} // namespace quillfuzz

namespace {

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The size in the first header chunk, wherever the chunks before it put it.
std::optional<quillfuzz::PictureSize> PngHeaderSize(const uint8_t* file, size_t size) {
    // Starts after the 8-byte signature. A chunk is length, type, data and checksum, so 12 bytes
    // plus its length: one of length 5 at 8 leads to 25. The 16 bytes asked for cover the width
    // and height read below.
    for (size_t at = 8; at + 16 <= size; at += 12 + size_t{BE32(file + at)}) {
        if (std::memcmp(file + at + 4, "IHDR", 4) == 0)
            return quillfuzz::PictureSize{BE32(file + at + 8), BE32(file + at + 12)};
        // A length beyond the whole file leaves no room for another chunk, so no size is known.
        if (BE32(file + at) > size) break;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return quillfuzz::RunImageFilter(data, size, PngHeaderSize);
}

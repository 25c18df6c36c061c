// What the picture targets share: a target surface with known contents, a
// snapshot that tells whether a refused picture left it alone, and the size a
// picture's own header gives.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/bmp_writer.h"

namespace quillfuzz {

inline constexpr int32_t kTargetDepths[] = {8, 16, 24, 32};

// A 5 x 3 surface of the depth (memory, or a DIB section with its own DC for
// type 2), filled with a pattern.
inline void MakeTargetSurface(cSurfaceHandle& handle, int32_t depth, int32_t type) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, type, DISPLAY_MODULE_KIND_NONE);
    if (!handle.Create(5, 3, prototype)) Fail("target surface", __FILE__, __LINE__);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            if (depth <= 8) handle.SetPixelIndex(x, y, static_cast<uint32_t>(x * 3 + y + 1));
            else handle.SetPixel(x, y, 0x102030u * static_cast<uint32_t>(x + 1) + static_cast<uint32_t>(y));
        }
}

struct SurfaceSnapshot {
    const cSurfaceImplementation* implementation = nullptr;
    int32_t width = 0, height = 0, depth = 0;
    Bytes pixels;

    explicit SurfaceSnapshot(cSurfaceHandle& handle)
        : implementation(handle.implementation), width(handle.GetWidth()), height(handle.GetHeight()),
          depth(handle.GetDepth()) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v = 0;
                handle.GetPixelRaw(x, y, &v);
                for (int i = 0; i < 4; ++i) pixels.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
    }
    bool operator==(const SurfaceSnapshot& other) const {
        return implementation == other.implementation && width == other.width && height == other.height &&
               depth == other.depth && pixels == other.pixels;
    }
};

struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};

inline uint32_t LoadLE32At(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Width and rows of a 40-byte DIB header (the rows without the sign).
inline PictureSize DibHeaderSize(const uint8_t* header) {
    const int64_t height = static_cast<int32_t>(LoadLE32At(header + 8));
    return {static_cast<int32_t>(LoadLE32At(header + 4)), height < 0 ? -height : height};
}

// What the surface handle's loaders promise: loaded, the size of the DIB
// header (read only then) and no error; refused, the surface as it was and
// the error kept.
inline void CheckSurfaceLoad(cSurfaceHandle& handle, bool loaded, const SurfaceSnapshot& before,
                             const uint8_t* dibHeader) {
    if (loaded) {
        const PictureSize header = DibHeaderSize(dibHeader);
        FUZZ_CHECK(handle.GetWidth() == header.width && handle.GetHeight() == header.height);
        FUZZ_CHECK(handle.GetError() == 0);
    } else {
        FUZZ_CHECK(SurfaceSnapshot(handle) == before);
        FUZZ_CHECK(handle.GetError() != 0);
    }
}

// The pictures the picture targets start from, as .bmp files: every bit count,
// top-down rows, short colour tables, bit fields, a gap before the rows and a
// longer info header.
inline std::vector<std::pair<std::string, quilltest::BmpShape>> SeedPictures() {
    std::vector<std::pair<std::string, quilltest::BmpShape>> out;
    quilltest::BmpShape s;
    s.width = 3, s.height = 2, s.bits = 24, s.rows = Bytes(24, 0x40);
    out.emplace_back("bits24", s);
    s.gap = 6, s.rowOffset = 70;
    out.emplace_back("bits24-gap", s);
    s = {};
    s.width = 3, s.height = -2, s.bits = 32, s.rows = Bytes(24, 0x90);
    out.emplace_back("bits32-topdown", s);
    s = {};
    s.width = 5, s.height = 3, s.bits = 8, s.used = 3, s.colours = {0x0000FF, 0x00FF00, 0xFF0000}, s.rows = Bytes(24, 1);
    out.emplace_back("bits8", s);
    s.bits = 4, s.used = 0, s.colours.assign(16, 0x123456), s.rows = Bytes(12, 0x21);
    out.emplace_back("bits4", s);
    s.bits = 1, s.colours = {0, 0xFFFFFF}, s.rows = Bytes(12, 0xA5);
    out.emplace_back("bits1", s);
    s = {};
    s.width = 2, s.height = 2, s.bits = 16, s.compression = 3, s.masks = {0xF800, 0x07E0, 0x001F}, s.rows = Bytes(8, 0x5A);
    out.emplace_back("bits16-565", s);
    s.compression = 0, s.masks.clear();
    out.emplace_back("bits16-555", s);
    s = {};
    s.width = 2, s.height = 2, s.bits = 32, s.compression = 3, s.masks = {0xFF0000, 0xFF00, 0xFF}, s.rows = Bytes(16, 0x7F);
    out.emplace_back("bits32-fields", s);
    s = {};
    s.headerSize = 108, s.width = 1, s.height = 1, s.bits = 24, s.rows = Bytes(4, 0x77);
    out.emplace_back("info108", s);
    return out;
}

// The seed pictures as seeds of a target: control bytes taken in turn, the
// file header or none, bytes before each picture and a suffix to the names.
inline std::vector<Seed> PictureSeeds(std::initializer_list<uint8_t> controls, bool fileHeader,
                                      const Bytes& before = {}, const std::string& suffix = "") {
    std::vector<Seed> seeds;
    auto control = controls.begin();
    for (auto [name, shape] : SeedPictures()) {
        shape.fileHeader = fileHeader;
        Bytes bytes = before;
        const Bytes picture = quilltest::BuildBmp(shape);
        bytes.insert(bytes.end(), picture.begin(), picture.end());
        seeds.push_back(ControlledSeed(name + suffix, *control, bytes));
        if (++control == controls.end()) control = controls.begin();
    }
    return seeds;
}

} // namespace quillfuzz

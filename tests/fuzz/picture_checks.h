// What the picture targets share: a target surface with known contents, a
// snapshot that tells whether a refused picture left it alone, and the size a
// picture's own header gives.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "tests/fuzz/fuzz_support.h"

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

} // namespace quillfuzz

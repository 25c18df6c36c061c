// The image filter targets: a picture read through the player's picture load
// (Picture_LoadFromStream) with the module compiled in as the manager's only
// filter. An accepted picture has the size its header gives; a refused one
// leaves the surface as it was, or fitted to that size when the refusal came
// while the rows were read.
#pragma once

#include <optional>

#include "quillcore/core/streams/streams.h"
#include "quillcore/media/pictures/picture_files.h"
#include "tests/fuzz/module_host.h"
#include "tests/fuzz/picture_checks.h"

namespace quillfuzz {

// Byte 0 of an input: picture load flags (bits 0-3), target depth (bits 4-5),
// DIB-section target (bit 6); the file follows.
inline int RunImageFilter(const uint8_t* data, size_t size,
                          std::optional<PictureSize> (*headerSize)(const uint8_t* file, size_t size)) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const uint32_t flags = control & 0xF;
    const int32_t depth = kTargetDepths[(control >> 4) & 3];
    const int32_t type = control & 0x40 ? 2 : 0;
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;

    CInputMemFile stream;
    stream.Open(file, static_cast<uint32_t>(fileSize));
    cSurfaceHandle handle;
    MakeTargetSurface(handle, depth, type);
    const SurfaceSnapshot before(handle);
    uint32_t id = 0;
    const int32_t loaded = Picture_LoadFromStream(ModuleManager<CImageFilterMgr>(), &stream, &handle, &id, flags);
    const std::optional<PictureSize> header = headerSize(file, fileSize);
    const bool headerSized = header && handle.GetWidth() == header->width && handle.GetHeight() == header->height;
    if (loaded) {
        FUZZ_CHECK(headerSized);
        FUZZ_CHECK(id == GetFilterID());
    } else {
        FUZZ_CHECK(SurfaceSnapshot(handle) == before || headerSized);
    }
    return 0;
}

} // namespace quillfuzz

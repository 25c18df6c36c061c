// Picture files (.bmp, or a packed DIB) read by the surface handle, from an
// open file at some position and by name. An accepted picture has its
// header's size; a refused one leaves the surface as it was.
#include <unistd.h>

#include "quillcore/core/streams/files.h"
#include "tests/fuzz/picture_checks.h"

namespace quillfuzz {

// Byte 0: load flags (bits 0-1), by name (bit 2), bytes before the picture
// (bit 3: four), target depth (bits 4-5), DIB-section target (bit 6); the
// file follows.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds = PictureSeeds({0x30, 0x34, 0x01, 0x06, 0x20, 0x74, 0x41, 0x12}, true);
    // The same as packed DIBs after four other bytes.
    for (Seed& seed : PictureSeeds({0x38, 0x09, 0x2A, 0x68}, false, {1, 2, 3, 4}, "-dib")) seeds.push_back(seed);
    return seeds;
}

void Setup() { StartLibrary(); }

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const uint32_t flags = control & 3;
    const bool byName = control & 4;
    const size_t skip = control & 8 ? 4 : 0;
    const int32_t depth = quillfuzz::kTargetDepths[(control >> 4) & 3];
    const int32_t type = control & 0x40 ? 2 : 0;
    if (byName && skip) return 0; // a file opened by name is read from its start

    const int fd = quillfuzz::MemoryFile(data + 1, size - 1);
    cSurfaceHandle handle;
    quillfuzz::MakeTargetSurface(handle, depth, type);
    const quillfuzz::SurfaceSnapshot before(handle);
    int32_t loaded = 0;
    if (byName) {
        loaded = handle.LoadFromFileA(quillfuzz::DescriptorPath(fd).c_str(), flags);
    } else {
        if (File_Seek(fd, static_cast<int32_t>(skip)) != skip && size - 1 >= skip) quillfuzz::Fail("seek", __FILE__, __LINE__);
        loaded = handle.LoadFromFile(fd, 0, flags);
    }
    close(fd);

    const uint8_t* picture = data + 1 + skip;
    const size_t pictureSize = size - 1 - std::min(size - 1, skip);
    const bool fileHeader = pictureSize >= 2 && picture[0] == 'B' && picture[1] == 'M';
    if (loaded) FUZZ_CHECK(pictureSize >= (fileHeader ? 54u : 40u));
    quillfuzz::CheckSurfaceLoad(handle, loaded, before, picture + (fileHeader ? 14 : 0));
    return 0;
}

// Picture files (.bmp, or a packed DIB) read by the surface handle, from an
// open file at some position and by name. An accepted picture has its
// header's size; a refused one leaves the surface as it was.
#include <unistd.h>

#include "quillcore/core/streams/files.h"
#include "tests/fuzz/picture_checks.h"
#include "tests/support/bmp_writer.h"

namespace quillfuzz {

// Byte 0: load flags (bits 0-1), by name (bit 2), bytes before the picture
// (bit 3: four), target depth (bits 4-5), DIB-section target (bit 6); the
// file follows.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    auto add = [&](const char* name, uint8_t control, const quilltest::BmpShape& shape) {
        Bytes seed{control};
        if (control & 8) seed.insert(seed.end(), {1, 2, 3, 4});
        Bytes file = quilltest::BuildBmp(shape);
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.push_back({name, seed});
    };
    quilltest::BmpShape s;
    s.width = 3, s.height = 2, s.bits = 24, s.rows = Bytes(24, 0x40);
    add("bits24", 0x30, s);
    s.gap = 6, s.rowOffset = 70;
    add("bits24-gap", 0x3C, s);
    s = {};
    s.width = 5, s.height = -3, s.bits = 8, s.used = 2, s.colours = {0x0000FF, 0x00FF00}, s.rows = Bytes(24, 1);
    add("bits8-topdown", 0x01, s);
    s.bits = 4, s.used = 0, s.colours.assign(16, 0x654321), s.rows = Bytes(12, 0x3C);
    add("bits4", 0x06, s);
    s.bits = 1, s.colours = {0, 0xFFFFFF}, s.rows = Bytes(12, 0x5A);
    add("bits1", 0x20, s);
    s = {};
    s.width = 2, s.height = 2, s.bits = 32, s.compression = 3, s.masks = {0xFF0000, 0xFF00, 0xFF};
    s.rows = Bytes(16, 0x7F);
    add("bits32-fields", 0x74, s);
    s.fileHeader = false;
    add("packed-dib", 0x30, s);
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
    if (loaded) {
        FUZZ_CHECK(pictureSize >= 40);
        const bool fileHeader = picture[0] == 'B' && picture[1] == 'M';
        FUZZ_CHECK(!fileHeader || pictureSize >= 54);
        const quillfuzz::PictureSize header = quillfuzz::DibHeaderSize(picture + (fileHeader ? 14 : 0));
        FUZZ_CHECK(handle.GetWidth() == header.width && handle.GetHeight() == header.height);
        FUZZ_CHECK(handle.GetError() == 0);
    } else {
        FUZZ_CHECK(quillfuzz::SurfaceSnapshot(handle) == before);
        FUZZ_CHECK(handle.GetError() != 0);
    }
    return 0;
}

// The BMP filter module read through the player's picture load.
#include "tests/fuzz/image_filter_target.h"

namespace quillfuzz {

std::vector<Seed> Seeds() { return PictureSeeds({0x20, 0x31, 0x02, 0x00, 0x14, 0x18, 0x4C, 0x03}, true); }

void Setup() { StartLibrary(); }

} // namespace quillfuzz

namespace {

std::optional<quillfuzz::PictureSize> BmpHeaderSize(const uint8_t* file, size_t size) {
    if (size < 26 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    return quillfuzz::DibHeaderSize(file + 14);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return quillfuzz::RunImageFilter(data, size, BmpHeaderSize);
}

// The BMP filter module read through the player's picture load.
#include "tests/fuzz/image_filter_target.h"
#include "tests/support/bmp_writer.h"

namespace quillfuzz {

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    auto add = [&](const char* name, uint8_t control, const quilltest::BmpShape& shape) {
        Bytes seed{control};
        Bytes file = quilltest::BuildBmp(shape);
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.push_back({name, seed});
    };
    quilltest::BmpShape s;
    s.width = 3, s.height = 2, s.bits = 24, s.rows = Bytes(24, 0x40);
    add("bits24", 0x20, s);
    s.height = -2, s.bits = 32, s.rows = Bytes(24, 0x90);
    add("bits32-topdown", 0x31, s);
    s = {};
    s.width = 5, s.height = 3, s.bits = 8, s.used = 4, s.colours = {0, 0xFF, 0xFF00, 0xFF0000}, s.rows = Bytes(24, 2);
    add("bits8", 0x02, s);
    s.gap = 10, s.rowOffset = 54 + 16 + 10;
    add("bits8-gap", 0x00, s);
    s = {};
    s.width = 2, s.height = 2, s.bits = 16, s.compression = 3, s.masks = {0xF800, 0x07E0, 0x001F}, s.rows = Bytes(8, 0x33);
    add("bits16-565", 0x14, s);
    s.compression = 0, s.masks.clear();
    add("bits16-555", 0x18, s);
    s = {};
    s.width = 4, s.height = 1, s.bits = 4, s.colours.assign(16, 0x102030), s.rows = Bytes(4, 0x12);
    add("bits4", 0x00, s);
    s = {};
    s.headerSize = 108, s.width = 1, s.height = 1, s.bits = 24, s.rows = Bytes(4, 0x77);
    add("info108", 0x20, s);
    return seeds;
}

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

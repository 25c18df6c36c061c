// Builds .bmp files and packed DIBs byte by byte for tests: every header field
// can be set to any value, so that damaged files are as easy to make as good
// ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quilltest {

struct BmpShape {
    bool fileHeader = true;   // the 14-byte "BM" header first
    int64_t rowOffset = -1;   // its offset of the rows; -1: right after the table
    uint32_t headerSize = 40;
    int32_t width = 0;
    int32_t height = 0;       // positive: rows bottom-up
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t used = 0;        // colours used
    std::vector<uint32_t> masks;    // written after the header when given
    std::vector<uint32_t> colours;  // table entries as 0x00BBGGRR colours, stored blue, green, red, 0
    std::vector<uint8_t> rows;      // the pixel bytes as stored
    size_t gap = 0;                 // bytes of 0xEE between the table and the rows
};

std::vector<uint8_t> BuildBmp(const BmpShape& shape);

// Row bytes of width pixels at a bit count, padded to 4 bytes.
size_t BmpPitch(int32_t width, int32_t bits);

} // namespace quilltest

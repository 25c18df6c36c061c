/*
 * Lays out the bytes of a bitmap in storage order, from the optional file header through the info
 * header, masks, colour table and gap to the rows, with each number stored low byte first. The
 * file size and row offset are known only when everything is in place, so BuildBmp first writes
 * zeros for them and Set32 fills them in at the end.
 */
#include "tests/support/bmp_writer.h"

namespace quilltest {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// Rounds up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 units, so
// 12 bytes. The product is taken in 64 bits so that a large width does not overflow.
size_t BmpPitch(int32_t width, int32_t bits) {
    return static_cast<size_t>((static_cast<int64_t>(width) * bits + 31) / 32 * 4);
}

std::vector<uint8_t> BuildBmp(const BmpShape& shape) {
    std::vector<uint8_t> out;
    if (shape.fileHeader) {
        out.push_back('B');
        out.push_back('M');
        Put32(out, 0); // file size, set below
        Put32(out, 0);
        Put32(out, 0); // row offset, set below
    }
    const size_t headerAt = out.size();
    Put32(out, shape.headerSize);
    Put32(out, static_cast<uint32_t>(shape.width));
    Put32(out, static_cast<uint32_t>(shape.height));
    Put16(out, shape.planes);
    Put16(out, shape.bits);
    Put32(out, shape.compression);
    Put32(out, static_cast<uint32_t>(shape.rows.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, shape.used);
    Put32(out, 0);
    // A longer header is padded with zeros; a shorter one is cut.
    out.resize(headerAt + shape.headerSize, 0);
    for (uint32_t mask : shape.masks) Put32(out, mask);
    for (uint32_t colour : shape.colours) {
        out.push_back(static_cast<uint8_t>(colour >> 16));
        out.push_back(static_cast<uint8_t>(colour >> 8));
        out.push_back(static_cast<uint8_t>(colour));
        out.push_back(0);
    }
    out.insert(out.end(), shape.gap, 0xEE);
    const size_t rowsAt = out.size();
    out.insert(out.end(), shape.rows.begin(), shape.rows.end());
    if (shape.fileHeader) {
        Set32(out, 2, static_cast<uint32_t>(out.size()));
        // Counted from the start of the file: with a 40-byte header and no masks, colours or gap,
        // rowsAt is 14 + 40 = 54.
        Set32(out, 10, static_cast<uint32_t>(shape.rowOffset >= 0 ? shape.rowOffset : static_cast<int64_t>(rowsAt)));
    }
    return out;
}

} // namespace quilltest

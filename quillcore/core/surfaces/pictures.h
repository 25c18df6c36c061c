// Pictures as packed device-independent bitmaps (DIBs): a 40-byte header
// (little-endian: size, width, height, planes, bit count, compression, image
// size, two resolutions, colours used, colours important), then three colour
// masks (bit-field compression) or a colour table of blue, green, red,
// reserved quads, then the rows, bottom-up unless the height is negative. A
// .bmp file is the same after a 14-byte file header ("BM", file size, two
// reserved words, offset of the rows). The surface handle's loaders and
// savers live in pictures.cpp; this header gives the layout routines.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t DIB_HEADER_BYTES = 40;
constexpr int32_t BMP_FILE_HEADER_BYTES = 14;

// Load flags.
enum : uint32_t {
    PICTURE_LOAD_KEEP_PALETTE = 0x1, // leave the surface's palette alone
    PICTURE_LOAD_DIB_PALETTE = 0x4,  // take the picture's own palette as it is
};
// Save flags.
enum : uint32_t {
    PICTURE_SAVE_HEADER_ONLY = 0x1,
    PICTURE_SAVE_ALPHA = 0x2, // a 32-bit surface's alpha plane goes into the fourth bytes
};

// Header, masks and colour table of the library's DIBs of a depth: 40 + 4 x
// 2^depth up to 8 bits, 52 for 16 bits (three masks), 40 otherwise.
int32_t DIB_GetHeaderSize(int32_t depth);
// Bytes per row: ((width x bits + 31) / 32) x 4, bits 16 for depth 15; 0 for
// a negative width or a row that does not fit 32 bits.
int32_t DIB_GetPitch(int32_t width, int32_t depth);
// Header size + pitch x height; 0 when that does not fit 32 bits.
int32_t DIB_GetSize(int32_t width, int32_t height, int32_t depth);
// Address of a packed DIB's rows: after the header, the masks of bit-field
// compression and the colour table (its used-colour count, or 2^bits entries
// up to 8 bits).
uint8_t* DIB_GetBits(uint8_t* dib);

// What a packed DIB's header says about its layout.
struct DibLayout {
    int32_t width = 0;
    int32_t height = 0; // rows (the header's height without its sign)
    int32_t bits = 0;   // bits per pixel as stored
    uint32_t compression = 0;
    int32_t tableEntries = 0; // colour-table entries kept before the rows
    int64_t headerBytes = 0;  // header, masks and colour table
    int64_t pitch = 0;
    int64_t pixelBytes = 0;   // pitch x rows
};
// Reads and checks a header: size 40, width above 0, height not 0, 1, 4, 8,
// 16, 24 or 32 bits, plain compression or bit fields (16 and 32 bits), at
// most 2^bits colours used up to 8 bits, and rows that fit the surface block
// limit. False for anything else.
bool ReadDibLayout(const uint8_t* header, size_t size, DibLayout* out);

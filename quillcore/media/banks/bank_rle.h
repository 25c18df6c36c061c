// The run-length code in which image pixels may arrive and leave.
//
// A pixel unit is 1, 2 or 3 bytes. The unit argument is tested in the order
// 4 (3-byte units), 2 (2-byte units), 1 (1-byte units): 3 means 2-byte units,
// 5 to 7 mean 3-byte units; with none of these bits nothing is coded. The
// stream is a sequence of records opened by a control byte c: 0 ends the
// stream; bit 7 set: (c & 0x7F) units follow literally; bit 7 clear: one unit
// follows and is repeated c times.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of one unit for a unit argument (0 for none).
int32_t Rle_UnitBytes(int32_t unit);

// Codes bytes / unit whole pixels (runs of 2 or more as repeat records, at
// most 127 each; literal records elsewhere) and the terminator. Answers the
// bytes written, terminator included. The output must hold
// Rle_EncodedSize bytes.
uint32_t Rle_Encode(uint8_t* out, const uint8_t* pixels, uint32_t bytes, int32_t unit);
// What Rle_Encode would write, without writing.
uint32_t Rle_EncodedSize(const uint8_t* pixels, uint32_t bytes, int32_t unit);

// How a decode ended.
enum RleEnd : int32_t {
    RLE_END_TERMINATOR = 0, // the stream's own end
    RLE_END_INPUT = 1,      // the input ran out first
    RLE_END_OUTPUT = 2,     // a record would write past the output
};
// Decodes at most inBytes of stream into at most outBytes; never reads or
// writes beyond either. Answers the bytes written; *end (may be null) says
// how the decode ended.
uint32_t Rle_Decode(uint8_t* out, uint32_t outBytes, const uint8_t* in, size_t inBytes, int32_t unit,
                    RleEnd* end = nullptr);

// Bit access shared by the mask tests and the background planes: rows of
// 16-pixel little-endian words, pixel 0 in the lowest bit.
#pragma once

#include <cstdint>
#include <cstring>

namespace maskbits {

inline bool Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (x & 7)) & 1; }

// Pixels x .. x + 31 of a row of n bytes (bit i = pixel x + i); pixels outside
// the row read as 0, so x may be negative or past the row.
inline uint32_t Bits32(const uint8_t* row, int64_t n, int64_t x) {
    const int64_t first = x >> 3; // floor, also for negative x
    const int shift = static_cast<int>(x & 7);
    uint64_t v = 0;
    if (first >= 0 && first + 8 <= n) {
        uint8_t b[8];
        std::memcpy(b, row + first, 8);
        for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    } else {
        for (int i = 4; i >= 0; --i) {
            int64_t at = first + i;
            v = v << 8 | (at >= 0 && at < n ? row[at] : 0u);
        }
    }
    return static_cast<uint32_t>(v >> shift);
}

// The low n bits (n = 0..32).
inline uint32_t LowBits(int64_t n) { return n >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << n) - 1; }

// 1 when any pixel of columns x0 .. x1 - 1 of the row is set.
inline bool AnyInRange(const uint8_t* row, int64_t n, int64_t x0, int64_t x1) {
    for (int64_t x = x0; x < x1; x += 32)
        if (Bits32(row, n, x) & LowBits(x1 - x)) return true;
    return false;
}

} // namespace maskbits

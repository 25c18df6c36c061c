// Little-endian 16- and 32-bit values in byte buffers (stored files, run
// images, pixel masks), read and written byte by byte at any alignment.
#pragma once

#include <cstdint>

inline uint16_t LoadLE16(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t LoadLE32(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
inline void StoreLE16(void* at, uint16_t v) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(void* at, uint32_t v) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

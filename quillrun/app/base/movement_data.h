// Sizes of the movement data of the built-in movement types, which the
// definitions' check at load and the movements' set-ups share.
#pragma once

#include <cstdint>

namespace quillrun {

// The bytes of movement data a built-in type reads: the common 12 and its
// own fields; 0 for a type that reads none of its own. A path's nodes follow
// its 10-byte header (`PathDataFits` checks them).
constexpr uint32_t BuiltinMovementDataSize(uint16_t type) {
    switch (type) {
    case 1: return 20;   // mouse: four s16 offsets
    case 2: return 26;   // race car: seven u16 fields
    case 3: return 24;   // eight directions: four u16 fields, the u32 allowed directions
    case 4: return 22;   // bouncing ball: five u16 fields
    case 5: return 22;   // path: its header
    case 9: return 24;   // platform: six u16 fields
    default: return 0;
    }
}

// The path: header at 12 {u16 node count, u16 minimum speed, u16 maximum
// speed, u8 loop, u8 return to the start, u8 reverse at the end, u8 0}, then
// the nodes, each 16 bytes {u8 offset back to the previous node, u8 offset to
// the next, u8 speed, u8 direction, s16 dx, s16 dy, s16 cosine, s16 sine, u16
// length, s16 pause} and its terminated name (UTF-16 or 8-bit).
inline constexpr uint16_t kMovementTypePath = 5;
inline constexpr uint32_t kPathHeaderAt = 12;
inline constexpr uint32_t kPathNodesAt = 22;
inline constexpr uint32_t kPathNodeSize = 16;

// Whether a path's header, every node and its name lie inside the `size`
// bytes of movement data, each node's offset to the next reaches past its
// name and the next node's offset back matches it.
constexpr bool PathDataFits(const uint8_t* data, uint32_t size, bool utf16) {
    if (size < kPathNodesAt) return false;
    const uint32_t count = static_cast<uint32_t>(data[kPathHeaderAt] | data[kPathHeaderAt + 1] << 8);
    uint64_t at = kPathNodesAt;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kPathNodeSize > size) return false;
        uint64_t c = at + kPathNodeSize;
        const uint32_t unit = utf16 ? 2 : 1;
        for (;; c += unit) {
            if (c + unit > size) return false;
            if (data[c] == 0 && (!utf16 || data[c + 1] == 0)) break;
        }
        if (i + 1 == count) break;
        const uint32_t next = data[at + 1];
        if (at + next < c + unit || at + next + kPathNodeSize > size || data[at + next] != next) return false;
        at += next;
    }
    return true;
}

} // namespace quillrun

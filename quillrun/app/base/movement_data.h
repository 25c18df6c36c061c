// Sizes of the movement data of the built-in movement types, which the
// definitions' check at load and the movements' set-ups share.
#pragma once

#include <cstdint>

namespace quillrun {

// The bytes of movement data a built-in type reads: the common 12 and its
// own fields; 0 for a type that reads none of its own.
constexpr uint32_t BuiltinMovementDataSize(uint16_t type) {
    switch (type) {
    case 1: return 20;   // mouse: four s16 offsets
    case 2: return 26;   // race car: seven u16 fields
    case 3: return 24;   // eight directions: four u16 fields, the u32 allowed directions
    case 4: return 22;   // bouncing ball: five u16 fields
    default: return 0;
    }
}

} // namespace quillrun

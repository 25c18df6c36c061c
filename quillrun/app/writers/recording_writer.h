// Writes input recordings: the 2-byte little-endian random seed, then codes:
// 0 end, 1 end of a tick, 2 key down {key}, 3 key up {key}, 4 the four players'
// input bytes, 5 mouse {x, y as big-endian 16-bit}, 6 click {kind}.
//
//   RecordingWriter r(0x1234);
//   r.Mouse(300, 10).EndTick().End();
//
// Damage: Code writes any byte; CutAt and PatchU16 of bytes.h on the result.
#pragma once

#include <cstdint>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

class RecordingWriter {
public:
    explicit RecordingWriter(uint16_t seed) { sink_.U16(seed); }

    RecordingWriter& End() { return Code(0); }
    RecordingWriter& EndTick() { return Code(1); }
    RecordingWriter& KeyDown(uint8_t key) { return Code(2).Code(key); }
    RecordingWriter& KeyUp(uint8_t key) { return Code(3).Code(key); }
    RecordingWriter& Inputs(uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4) {
        return Code(4).Code(p1).Code(p2).Code(p3).Code(p4);
    }
    RecordingWriter& Mouse(int16_t x, int16_t y) {
        Code(5);
        sink_.U16BigEndian(static_cast<uint16_t>(x));
        sink_.U16BigEndian(static_cast<uint16_t>(y));
        return *this;
    }
    RecordingWriter& Click(uint8_t kind) { return Code(6).Code(kind); }
    RecordingWriter& Code(uint8_t byte) {
        sink_.U8(byte);
        return *this;
    }

    const Bytes& bytes() const { return sink_.bytes(); }

private:
    ByteSink sink_;
};

} // namespace quillwriters

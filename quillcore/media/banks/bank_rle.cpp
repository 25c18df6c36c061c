// The run-length code of image pixels.
#include "quillcore/media/banks/bank_rle.h"

#include <algorithm>
#include <cstring>

namespace {

// Pixels are packed into, and unpacked from, a stream of repeat and literal records. One walker
// splits the pixels into records and hands each to a sink: the encoder's sink writes bytes, the
// size function's only counts them, so both must keep the same record layout. The decoder checks
// each record against both buffers before copying. The limit of 127 is what the low seven bits of
// a control byte can hold.
constexpr uint32_t kMaxRecord = 127;

// Walks the records that the encoder makes, handing each to the sink:
// sink(repeat, first unit, units).
template <class Sink>
void WalkRecords(const uint8_t* pixels, uint32_t count, int32_t u, Sink&& sink) {
    auto same = [&](uint32_t a, uint32_t b) { return std::memcmp(pixels + a * u, pixels + b * u, size_t(u)) == 0; };
    // Whether a run starts at i: for 2- and 3-byte units the next two
    // pixels are equal, for bytes the next three.
    auto runStarts = [&](uint32_t i) {
        // Inside a literal, two equal bytes are not worth a break: 5 7 7 9 stays one record, 84 05
        // 07 07 09.
        if (u == 1) return i + 2 < count && same(i, i + 1) && same(i, i + 2);
        return i + 1 < count && same(i, i + 1);
    };
    uint32_t i = 0;
    while (i < count) {
        uint32_t run = 1;
        while (i + run < count && run < kMaxRecord && same(i, i + run)) ++run;
        // At the start of a record two equal units are enough, even for bytes: 7 7 9 becomes 02 07
        // 81 09.
        if (run >= 2) {
            sink(true, i, run);
            i += run;
            continue;
        }
        // This unit differs from the next or is the last, so it is taken without a test and the
        // loop always advances.
        const uint32_t start = i++;
        uint32_t n = 1;
        while (i < count && n < kMaxRecord && !runStarts(i)) {
            ++n;
            ++i;
        }
        sink(false, start, n);
    }
}

} // namespace

int32_t Rle_UnitBytes(int32_t unit) {
    if (unit & 4) return 3;
    if (unit & 2) return 2;
    if (unit & 1) return 1;
    return 0;
}

uint32_t Rle_Encode(uint8_t* out, const uint8_t* pixels, uint32_t bytes, int32_t unit) {
    const int32_t u = Rle_UnitBytes(unit);
    uint8_t* at = out;
    if (u) {
        // The division drops a trailing partial unit: 7 bytes of 3-byte units code 2 units.
        WalkRecords(pixels, bytes / uint32_t(u), u, [&](bool repeat, uint32_t first, uint32_t n) {
            const uint8_t* from = pixels + size_t(first) * u;
            if (repeat) {
                *at++ = uint8_t(n);
                std::memcpy(at, from, size_t(u));
                at += u;
            } else {
                *at++ = uint8_t(0x80 | n);
                std::memcpy(at, from, size_t(n) * u);
                at += size_t(n) * u;
            }
        });
    }
    *at++ = 0;
    return uint32_t(at - out);
}

uint32_t Rle_EncodedSize(const uint8_t* pixels, uint32_t bytes, int32_t unit) {
    const int32_t u = Rle_UnitBytes(unit);
    // The 1 is the terminator, which is written even when the unit argument selects no coding.
    uint32_t size = 1;
    if (u) {
        WalkRecords(pixels, bytes / uint32_t(u), u,
                    [&](bool repeat, uint32_t, uint32_t n) { size += 1 + (repeat ? uint32_t(u) : n * uint32_t(u)); });
    }
    return size;
}

uint32_t Rle_Decode(uint8_t* out, uint32_t outBytes, const uint8_t* in, size_t inBytes, int32_t unit, RleEnd* end) {
    const uint32_t u = uint32_t(Rle_UnitBytes(unit));
    uint32_t written = 0;
    size_t read = 0;
    RleEnd how = RLE_END_INPUT;
    while (u && read < inBytes) {
        const uint8_t c = in[read++];
        if (c == 0) {
            how = RLE_END_TERMINATOR;
            break;
        }
        const uint32_t n = c & 0x7Fu;
        const uint32_t unitsIn = (c & 0x80) ? n : 1;
        // Subtracting from the total cannot wrap, since read never passes inBytes. A cut-off
        // record writes nothing and leaves the result at RLE_END_INPUT.
        if (inBytes - read < size_t{unitsIn} * u) break; // truncated record
        // A record that does not fit is refused whole, never written in part.
        if (outBytes - written < n * u) {
            how = RLE_END_OUTPUT;
            break;
        }
        if (c & 0x80) {
            std::memcpy(out + written, in + read, size_t{n} * u);
            written += n * u;
        } else {
            for (uint32_t k = 0; k < n; ++k, written += u) std::memcpy(out + written, in + read, u);
        }
        read += size_t{unitsIn} * u;
    }
    // Without a unit size the loop never ran, and this counts as a normal end.
    if (!u) how = RLE_END_TERMINATOR;
    if (end) *end = how;
    return written;
}

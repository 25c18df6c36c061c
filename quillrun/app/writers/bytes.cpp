/*
 * Builds and edits byte vectors for the record and chunk writers. The ByteSink methods append at
 * the end by shifting values, so the output is little-endian on any host, except for the one
 * big-endian method. The free functions take finished bytes to checksum, compress, cut, patch or
 * damage them. Only compression keeps state between calls, a list of large results guarded by a
 * mutex.
 */
#include "quillrun/app/writers/bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <zlib.h>

namespace quillwriters {

void ByteSink::U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
}

void ByteSink::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteSink::F32(float v) { U32(std::bit_cast<uint32_t>(v)); }

void ByteSink::F64(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
}

void ByteSink::U16BigEndian(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    bytes_.push_back(static_cast<uint8_t>(v));
}

void ByteSink::Utf16(std::u16string_view text, bool terminated) {
    for (char16_t c : text) U16(c);
    if (terminated) U16(0);
}

// Each UTF-16 unit gives exactly one byte, so the length is kept; a surrogate pair becomes two
// question marks.
void ByteSink::EightBit(std::u16string_view text, bool terminated) {
    for (char16_t c : text) U8(c <= 0xFF ? static_cast<uint8_t>(c) : '?');
    if (terminated) U8(0);
}

// Adds nothing when the size is already a multiple; 5 bytes aligned to 4 become 8. n must not be
// 0.
void ByteSink::AlignTo(size_t n) {
    while (bytes_.size() % n) bytes_.push_back(0);
}

// Whole little-endian words come first, then each leftover byte with a rotation of its own. With
// seed 0, the bytes 1, 0, 0, 0, 2 give 1, then 2 + 2 = 4.
uint32_t RotateAddChecksum(std::span<const uint8_t> data, uint32_t seed) {
    uint32_t sum = seed;
    size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) {
        const uint32_t word = data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
        sum = std::rotl(sum, 1) + word;
    }
    for (; i < data.size(); ++i) sum = std::rotl(sum, 1) + data[i];
    return sum;
}

Bytes ZlibCompress(std::span<const uint8_t> data) {
    // The packed demo's tests compress the same modules (megabytes, at the
    // best level) again and again: a large input compressed once is kept,
    // with its input, for the rest of the process.
    constexpr size_t kKeptFrom = size_t{1} << 20;
    static std::mutex keptLock;
    static std::vector<std::pair<Bytes, Bytes>> kept;
    // Held until return, so concurrent calls compress one after another, small inputs included.
    std::lock_guard lock(keptLock);
    if (data.size() >= kKeptFrom)
        for (const auto& [input, output] : kept)
            if (std::ranges::equal(input, data)) return output;
    // zlib needs the worst-case room up front and writes the real length back into size, to which
    // the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    out.resize(size);
    if (data.size() >= kKeptFrom) kept.emplace_back(Bytes(data.begin(), data.end()), out);
    return out;
}

// An n beyond the end gives a full copy.
Bytes CutAt(const Bytes& data, size_t n) {
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(n, data.size())));
}

// Writing past the end grows the data with zeros: offset 6 in 3 bytes makes 8.
void PatchU16(Bytes& data, size_t offset, uint16_t value) {
    if (data.size() < offset + 2) data.resize(offset + 2, 0);
    data[offset] = static_cast<uint8_t>(value);
    data[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PatchU32(Bytes& data, size_t offset, uint32_t value) {
    if (data.size() < offset + 4) data.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void CorruptZlibStream(std::span<uint8_t> stream) {
    // Byte 2 starts the first deflate block: bit 0 is its final flag, bits 1
    // and 2 its type, and type 3 does not exist.
    if (stream.size() < 3) throw std::invalid_argument("not a zlib stream");
    // Setting both type bits makes inflate refuse the block, while the final flag and the stream's
    // length stay as they were.
    stream[2] |= 0x06;
}

} // namespace quillwriters

// Byte-level helpers of the file-format writers: a little-endian byte sink, the
// rotate-and-add checksum and zlib compression as the stored formats use them,
// and the damage helpers that turn a good file into a bad one.
//
// The writers share no code with the player's readers: everything here is
// written from the stored formats alone and calls zlib directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillwriters {

using Bytes = std::vector<uint8_t>;

// Appends little-endian fields to a byte vector.
class ByteSink {
public:
    ByteSink() = default;
    explicit ByteSink(Bytes initial) : bytes_(std::move(initial)) {}

    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v);
    void F64(double v);
    void U16BigEndian(uint16_t v);
    // Grown then copied: GCC 12 at -O3 misreads a range insert into a small
    // vector as an overflow.
    void Append(std::span<const uint8_t> data) { Raw(data.data(), data.size()); }
    void Text(std::string_view ascii) { Raw(ascii.data(), ascii.size()); }
    // UTF-16 code units, little-endian, with a 0 unit after them when terminated.
    void Utf16(std::u16string_view text, bool terminated);
    // One byte per character (characters above 0xFF become '?'), then a 0 byte
    // when terminated: how 8-bit stored text is written.
    void EightBit(std::u16string_view text, bool terminated);
    void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    // Zero bytes up to the next multiple of n of the size.
    void AlignTo(size_t n);

    size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }
    Bytes Take() { return std::move(bytes_); }

private:
    void Raw(const void* data, size_t n) {
        if (!n) return;
        const size_t at = bytes_.size();
        bytes_.resize(at + n);
        std::memcpy(bytes_.data() + at, data, n);
    }

    Bytes bytes_;
};

// The stored rotate-and-add checksum: for each whole 32-bit little-endian word,
// sum = rotate-left(sum, 1) + word; then the same for each of the 0 to 3 bytes
// left over. Known answers: "abc" gives 0x2AB, "abcd" gives 0x64636261.
uint32_t RotateAddChecksum(std::span<const uint8_t> data, uint32_t seed = 0);

// A zlib stream (RFC 1950) of the data, at the best compression.
Bytes ZlibCompress(std::span<const uint8_t> data);

// --- Damage -------------------------------------------------------------------

// The first n bytes (all of them when n is past the end).
Bytes CutAt(const Bytes& data, size_t n);
// Overwrite a little-endian field in place; the data grows with zeros when the
// field reaches past its end.
void PatchU16(Bytes& data, size_t offset, uint16_t value);
void PatchU32(Bytes& data, size_t offset, uint32_t value);
// Makes a zlib stream that inflate refuses: its first deflate block gets the
// reserved block type. The stream keeps its length.
void CorruptZlibStream(std::span<uint8_t> stream);

} // namespace quillwriters

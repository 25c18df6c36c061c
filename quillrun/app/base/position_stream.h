// The bounds-checked writer and reader of position files. Both work straight
// on an open file handle, so that modules handed the same handle (movement
// modules, extension objects, sub-applications) read and write at the place
// the stream has reached: the writer keeps what it gathers in memory only
// until Flush, which every hand-over calls first; the reader keeps nothing.
//
// Every value is little-endian with no padding. A failed or short read or
// write sets the stream's failure, after which nothing more is read or
// written and values read answer 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillrun {

class PositionWriter {
public:
    explicit PositionWriter(int file) : file_(file) {}
    PositionWriter(const PositionWriter&) = delete;
    PositionWriter& operator=(const PositionWriter&) = delete;

    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v);
    void F64(double v);
    void Bytes(const void* data, size_t n);
    void Zeros(size_t n);
    // {u16 byte length with the terminator, UTF-16 text, 0}; null or empty: u16 0.
    // A text too long for the length word fails the stream.
    void String(const char16_t* text);
    // Writes what is gathered; false once anything failed.
    bool Flush();
    bool ok() const { return ok_; }
    void Fail() { ok_ = false; }
    int file() const { return file_; }

private:
    int file_;
    bool ok_ = true;
    std::vector<uint8_t> pending_;
};

class PositionReader {
public:
    // Reads from the handle's current place to the end of the file.
    explicit PositionReader(int file);
    PositionReader(const PositionReader&) = delete;
    PositionReader& operator=(const PositionReader&) = delete;

    bool Bytes(void* out, size_t n);
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32();
    double F64();
    bool Skip(size_t n);
    // A string field: false (and the stream failed) for a length that is odd,
    // beyond the bytes left or whose last character is not 0. *present is
    // false for the length 0; the text excludes the terminator and stops at
    // the first 0.
    bool String(std::u16string* text, bool* present = nullptr);
    // Bytes between the reader's place and the end of the file.
    uint64_t Left() const { return size_ > at_ ? size_ - at_ : 0; }
    // Whether n more bytes can be there; fails the stream when not.
    bool Need(uint64_t n);
    // Takes the handle's place again after a module read from it.
    void Resync();
    bool ok() const { return ok_; }
    void Fail() { ok_ = false; }
    int file() const { return file_; }

private:
    int file_;
    bool ok_ = true;
    uint64_t at_ = 0;
    uint64_t size_ = 0;
};

} // namespace quillrun

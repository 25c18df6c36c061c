/*
 * Turns typed values into little-endian bytes and back. On the writing side everything gathers in
 * pending_ and reaches the file only in Flush; there is no flush on destruction, so a missed call
 * loses the data. On the reading side every value passes through Bytes, which checks the bytes
 * left and moves at_ along with the file handle. Both sides keep a failure flag that stays set, so
 * a caller can process a run of values and test ok() once at the end.
 */
#include "quillrun/app/base/position_stream.h"

#include <cstring>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"

namespace quillrun {

namespace {

// The answer that marks a failed tell, size or seek call.
constexpr uint32_t kBadPosition = 0xFFFFFFFFu;

} // namespace

// --- writer ---

void PositionWriter::Bytes(const void* data, size_t n) {
    if (!ok_ || n == 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    pending_.insert(pending_.end(), p, p + n);
}

void PositionWriter::U8(uint8_t v) { Bytes(&v, 1); }

void PositionWriter::U16(uint16_t v) {
    uint8_t b[2];
    StoreLE16(b, v);
    Bytes(b, 2);
}

void PositionWriter::U32(uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    Bytes(b, 4);
}

void PositionWriter::F32(float v) {
    uint32_t bits = 0;
    // Copying the bytes gives the exact bit pattern, NaNs included, without breaking the aliasing
    // rules.
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void PositionWriter::F64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    // The low half goes first, which keeps all 8 bytes little-endian: 1.0 is written as
    // 0x00000000, then 0x3FF00000.
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
}

void PositionWriter::Zeros(size_t n) {
    if (ok_) pending_.insert(pending_.end(), n, 0);
}

void PositionWriter::String(const char16_t* text) {
    size_t length = 0;
    while (text && text[length]) ++length;
    if (length == 0) {
        U16(0);
        return;
    }
    // The longest text that fits has 32766 units: 32767 * 2 = 65534. One more would need 65536,
    // beyond the 16-bit length.
    if ((length + 1) * 2 > 0xFFFF) {
        ok_ = false;
        return;
    }
    U16(static_cast<uint16_t>((length + 1) * 2));
    // The loop includes index length, so the terminator is written too: "AB" gives the length 6,
    // then A, B, 0.
    for (size_t i = 0; i <= length; ++i) U16(static_cast<uint16_t>(text[i]));
}

bool PositionWriter::Flush() {
    if (!ok_) return false;
    size_t done = 0;
    while (ok_ && done < pending_.size()) {
        // Pieces of at most 1 MiB keep each count well within the 32-bit argument.
        const size_t n = std::min<size_t>(pending_.size() - done, 1u << 20);
        if (File_Write(file_, pending_.data() + done, static_cast<uint32_t>(n)) != 0) ok_ = false;
        done += n;
    }
    // The buffer is emptied after a failed write too, so nothing is written twice; the file may
    // then hold only part of the data.
    pending_.clear();
    return ok_;
}

// --- reader ---

PositionReader::PositionReader(int file) : file_(file) {
    const uint32_t at = File_Tell(file);
    const uint32_t size = File_GetSize(file);
    if (at == kBadPosition || size == kBadPosition) {
        ok_ = false;
        return;
    }
    at_ = at;
    size_ = size;
}

bool PositionReader::Need(uint64_t n) {
    if (ok_ && n > Left()) ok_ = false;
    return ok_;
}

bool PositionReader::Bytes(void* out, size_t n) {
    if (!Need(n)) {
        // Clearing the output makes a failed read yield zeros instead of leftover memory.
        if (out) std::memset(out, 0, n);
        return false;
    }
    if (n == 0) return true;
    if (File_Read(file_, out, static_cast<uint32_t>(n)) != 0) {
        ok_ = false;
        std::memset(out, 0, n);
        return false;
    }
    at_ += n;
    return true;
}

bool PositionReader::Skip(size_t n) {
    if (!Need(n)) return false;
    if (File_SeekCurrent(file_, static_cast<int32_t>(n)) == kBadPosition) {
        ok_ = false;
        return false;
    }
    at_ += n;
    return true;
}

uint8_t PositionReader::U8() {
    uint8_t v = 0;
    Bytes(&v, 1);
    return v;
}

uint16_t PositionReader::U16() {
    uint8_t b[2] = {};
    Bytes(b, 2);
    return LoadLE16(b);
}

uint32_t PositionReader::U32() {
    uint8_t b[4] = {};
    Bytes(b, 4);
    return LoadLE32(b);
}

float PositionReader::F32() {
    const uint32_t bits = U32();
    float v = 0;
    std::memcpy(&v, &bits, 4);
    return v;
}

double PositionReader::F64() {
    // Separate statements fix the order of the two reads; inside one expression it would be
    // unspecified.
    const uint64_t low = U32();
    const uint64_t high = U32();
    const uint64_t bits = low | high << 32;
    double v = 0;
    std::memcpy(&v, &bits, 8);
    return v;
}

bool PositionReader::String(std::u16string* text, bool* present) {
    if (text) text->clear();
    if (present) *present = false;
    const uint16_t length = U16();
    if (!ok_) return false;
    if (length == 0) return true;
    // Checking the length before the string is allocated limits the allocation to what the file
    // can still supply.
    if ((length & 1) || !Need(length)) {
        ok_ = false;
        return false;
    }
    std::u16string read(length / 2, u'\0');
    for (char16_t& c : read) c = static_cast<char16_t>(U16());
    if (!ok_ || read.back() != 0) {
        ok_ = false;
        return false;
    }
    if (present) *present = true;
    // The last unit is known to be 0 here, so find always succeeds. Units after an earlier 0 are
    // consumed but dropped.
    if (text) *text = read.substr(0, read.find(u'\0'));
    return true;
}

void PositionReader::Resync() {
    const uint32_t at = File_Tell(file_);
    if (at == kBadPosition) {
        ok_ = false;
        return;
    }
    // Only the place is taken again; size_ stays as it was at construction.
    at_ = at;
}

} // namespace quillrun

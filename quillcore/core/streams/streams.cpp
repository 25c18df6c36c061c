/*
 * Reads and writes files and memory blocks through a common pair of base classes. CInputFile and
 * COutputFile build words, double words and arrays from a few basic operations that the file and
 * memory classes supply. The file classes keep a heap buffer over a handle, so the stream's
 * position can differ from the file pointer, and they own the file only while they hold its name.
 * The memory classes move a cursor through a block they either own or borrow. The flat functions
 * at the end expose the same methods as plain calls.
 */
#include "quillcore/core/streams/streams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/base/files.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/edge.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/stream_alloc.h"

namespace {

using quill::StreamAlloc;
using quill::StreamFree;

uint32_t WriteCode(plat::FileStatus status) {
    switch (status) {
    case plat::FileStatus::Ok: return QERR_OK;
    case plat::FileStatus::DiskFull: return QERR_DISK_FULL;
    default: return QERR_WRITE;
    }
}

// Copies onto the stream heap, terminator included, because FreeName gives names to StreamFree.
// Null when no memory is to be had.
char* CopyName(const char* name) {
    size_t n = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(StreamAlloc(n));
    if (copy) std::memcpy(copy, name, n);
    return copy;
}

char16_t* CopyName(const char16_t* name) {
    size_t n = 0;
    while (name[n]) ++n;
    auto* copy = static_cast<char16_t*>(StreamAlloc((n + 1) * sizeof(char16_t)));
    if (copy) std::memcpy(copy, name, (n + 1) * sizeof(char16_t));
    return copy;
}

// Multibyte file names are the OS's form of a path: UTF-8, and a name that
// is not UTF-8 keeps its bytes through the wide form (the file names' own
// conversions, not the text's).
char* NarrowName(const char16_t* name) {
    return Guarded(static_cast<char*>(nullptr), [&]() -> char* {
        std::string text = plat::NameToUtf8(name);
        return CopyName(text.c_str());
    });
}

char16_t* WideName(const char* name) {
    return Guarded(static_cast<char16_t*>(nullptr), [&]() -> char16_t* {
        std::u16string text = plat::NameToUtf16(name);
        return CopyName(text.c_str());
    });
}

// Clearing the pointer matters as much as freeing: Release takes a non-null name as the sign that
// the stream must close its handle.
void FreeName(char*& name) {
    StreamFree(name);
    name = nullptr;
}

void FreeName(char16_t*& name) {
    StreamFree(name);
    name = nullptr;
}

// The cast cuts off what the shift pushed above 16 bits: 0x1234 gives 0x123412 and then 0x3412.
uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

uint32_t Clamp32(int64_t v) {
    if (v < 0) return 0;
    if (v > 0xFFFFFFFF) return 0xFFFFFFFF;
    return static_cast<uint32_t>(v);
}

} // namespace

// ---------------------------------------------------------------- CInputFile

void* CInputFile::operator new(size_t size) noexcept { return StreamAlloc(size); }
// Pairs with operator new above, which takes from the same heap. That one is noexcept, so a new
// expression gives null, with no constructor run, when memory runs out.
void CInputFile::operator delete(void* block) noexcept { StreamFree(block); }

CInputFile::~CInputFile() = default;

void CInputFile::Delete() { delete this; }

namespace {

// A value read as two halves through read (the stream's reader of one half,
// a virtual operation), the low half first unless highFirst.
template <class T, class Half, class Read> uint32_t ReadHalves(Read read, bool highFirst, T* out) {
    // Both halves land in locals, so *out changes only when the whole value was read. A failure on
    // the second half does not give the first one back: the stream stays past it.
    Half first = 0, second = 0;
    if (uint32_t code = read(&first)) return code;
    if (uint32_t code = read(&second)) return code;
    // Bytes 34 12 make 0x1234 with the low half first and 0x3412 with the high half first. The
    // shift is the width of a half, 8 bits for bytes and 16 for words.
    const Half low = highFirst ? second : first, high = highFirst ? first : second;
    *out = static_cast<T>(T(low) | T(high) << (8 * sizeof(Half)));
    return QERR_OK;
}

// An array read whole through ReadCount; the values delivered are then put
// into the machine's order.
template <class T> uint32_t ReadArray(CInputFile* in, T* array, uint32_t count, bool bigEndian) {
    // Keeps count times the element size within 32 bits. For double words the limit is 1073741823;
    // a larger count is refused before anything is read.
    if (count > 0xFFFFFFFFu / sizeof(T)) return QERR_END_OF_FILE;
    uint32_t got = 0;
    uint32_t code = in->ReadCount(array, count * uint32_t{sizeof(T)}, &got);
    // Runs after a failed read too, over whole elements only: 10 bytes of double words convert two
    // values and leave the last 2 bytes as they came.
    for (uint32_t i = 0; i < got / sizeof(T); ++i) {
        if constexpr (sizeof(T) == 2) {
            // Loading as little-endian and then swapping does not depend on the machine: bytes 12
            // 34 load as 0x3412 and swap to 0x1234.
            array[i] = bigEndian ? Swap16(LoadLE16(&array[i])) : LoadLE16(&array[i]);
        } else {
            array[i] = bigEndian ? Swap32(LoadLE32(&array[i])) : LoadLE32(&array[i]);
        }
    }
    return code;
}

} // namespace

uint32_t CInputFile::ReadWord(uint16_t* out) {
    return ReadHalves<uint16_t, uint8_t>([this](uint8_t* b) { return ReadByte(b); }, false, out);
}
uint32_t CInputFile::ReadDWord(uint32_t* out) {
    return ReadHalves<uint32_t, uint16_t>([this](uint16_t* w) { return ReadWord(w); }, false, out);
}
uint32_t CInputFile::ReadWordBE(uint16_t* out) {
    return ReadHalves<uint16_t, uint8_t>([this](uint8_t* b) { return ReadByte(b); }, true, out);
}
uint32_t CInputFile::ReadDWordBE(uint32_t* out) {
    return ReadHalves<uint32_t, uint16_t>([this](uint16_t* w) { return ReadWordBE(w); }, true, out);
}
// The qualified call runs this class's version, whatever a derived class makes of ReadDWord; the
// other Alt readers do the same.
uint32_t CInputFile::ReadDWordAlt(uint32_t* out) { return CInputFile::ReadDWord(out); }
uint32_t CInputFile::ReadDWordBEAlt(uint32_t* out) { return CInputFile::ReadDWordBE(out); }

uint32_t CInputFile::ReadWords(uint16_t* array, uint32_t count) { return ReadArray(this, array, count, false); }
uint32_t CInputFile::ReadDWords(uint32_t* array, uint32_t count) { return ReadArray(this, array, count, false); }
uint32_t CInputFile::ReadDWordsAlt(uint32_t* array, uint32_t count) { return CInputFile::ReadDWords(array, count); }
uint32_t CInputFile::ReadWordsBE(uint16_t* array, uint32_t count) { return ReadArray(this, array, count, true); }
uint32_t CInputFile::ReadDWordsBE(uint32_t* array, uint32_t count) { return ReadArray(this, array, count, true); }
uint32_t CInputFile::ReadDWordsBEAlt(uint32_t* array, uint32_t count) { return CInputFile::ReadDWordsBE(array, count); }

// Null stands for three cases alike: n of 0, no memory, and a read that did not get all n bytes.
// CInputMemFile answers a pointer into its own block instead of a heap copy, so the result must go
// back through FreeAlloc of the same stream.
void* CInputFile::ReadAlloc(uint32_t n) {
    if (n == 0) return nullptr;
    void* block = StreamAlloc(n);
    if (!block) return nullptr;
    if (Read(block, n) != QERR_OK) {
        StreamFree(block);
        return nullptr;
    }
    return block;
}

void CInputFile::FreeAlloc(void* block) { StreamFree(block); }

// ------------------------------------------------------------- CInputBufFile

CInputBufFile::CInputBufFile() = default;

CInputBufFile::~CInputBufFile() {
    StreamFree(buffer);
    buffer = nullptr;
    Release();
}

// Gives up the file: closes it when the stream opened it (it holds a name).
void CInputBufFile::Release() {
    // A handle attached without a path carries no name and is left open for its owner.
    if (handle != -1 && (nameA || nameW)) plat::FileClose(handle);
    handle = -1;
    FreeName(nameA);
    FreeName(nameW);
}

// A rangeLength of 0 means no fixed end, so the file's size is asked each time and growth is
// noticed. With start 100 and length 50 the end is 150. The max makes a start beyond the file an
// empty range and not a negative one.
int64_t CInputBufFile::RangeEnd() {
    if (rangeLength) return rangeStart + rangeLength;
    return std::max(rangeStart, plat::FileSize(handle));
}

// Read moves offset by exactly what it delivered, also when it fails, so the difference is the
// count.
uint32_t CInputBufFile::ReadCount(void* dst, uint32_t n, uint32_t* count) {
    int64_t before = offset;
    uint32_t code = Read(dst, n);
    if (count) *count = static_cast<uint32_t>(offset - before);
    return code;
}

// Serves a request in up to three steps: what the buffer holds, whole buffer-sized blocks read
// directly, and a tail through a fresh buffer. Throughout, the file pointer stands at offset plus
// available; the direct read depends on that, which is why the buffer is drained before it.
uint32_t CInputBufFile::Read(void* dst, uint32_t n) {
    if (n == 0) return QERR_OK;
    auto* out = static_cast<uint8_t*>(dst);
    if (available >= n) {
        std::memcpy(out, cursor, n);
        cursor += n;
        available -= n;
        offset += n;
        return QERR_OK;
    }
    if (available) {
        std::memcpy(out, cursor, available);
        out += available;
        n -= available;
        offset += available;
        cursor += available;
        available = 0;
    }
    if (n >= kInputBufferSize) {
        // Whole buffer-sized blocks go from the file straight into the
        // caller's memory, in one request; the buffer no longer holds the
        // bytes before the offset.
        cursor = buffer;
        uint32_t whole = n - n % kInputBufferSize;
        uint32_t ask = whole;
        if (rangeLength) {
            int64_t left = rangeStart + rangeLength - offset;
            if (left <= 0) return QERR_END_OF_FILE;
            // ask is cut to the range but whole is not, so the check after the read sees a range
            // that ends early just as it sees the file's end.
            if (left < ask) ask = static_cast<uint32_t>(left);
        }
        size_t got = 0;
        plat::FileStatus status = plat::FileRead(handle, out, ask, &got);
        offset += static_cast<int64_t>(got);
        out += got;
        n -= static_cast<uint32_t>(got);
        if (status == plat::FileStatus::Failed) return QERR_READ;
        if (got < whole) return QERR_END_OF_FILE;
        if (n == 0) return QERR_OK;
    }
    uint32_t code = Refill(kInputBufferSize);
    if (code) return code;
    uint32_t take = std::min(n, available);
    std::memcpy(out, cursor, take);
    cursor += take;
    available -= take;
    offset += take;
    return take < n ? QERR_END_OF_FILE : QERR_OK;
}

// Fills the empty buffer from the offset with up to `want` bytes of the range.
uint32_t CInputBufFile::Refill(uint32_t want) {
    if (!buffer) return QERR_DATA;
    cursor = buffer;
    available = 0;
    // Bytes past the range must not get into the buffer, since Read and ReadByte hand out whatever
    // available counts without looking at the range again.
    if (rangeLength) {
        int64_t left = rangeStart + rangeLength - offset;
        if (left <= 0) return QERR_END_OF_FILE;
        if (left < want) want = static_cast<uint32_t>(left);
    }
    size_t got = 0;
    plat::FileStatus status = plat::FileRead(handle, buffer, want, &got);
    if (status == plat::FileStatus::Failed) {
        // Nothing is delivered; the file goes back to where the stream stands.
        plat::FileSeek(handle, offset, plat::SeekFrom::Begin);
        return QERR_READ;
    }
    available = static_cast<uint32_t>(got);
    return got ? QERR_OK : QERR_END_OF_FILE;
}

uint32_t CInputBufFile::ReadByte(uint8_t* out) {
    if (available) {
        *out = *cursor++;
        --available;
        ++offset;
        return QERR_OK;
    }
    uint8_t b = 0;
    uint32_t code = Read(&b, 1);
    if (code == QERR_OK) *out = b;
    return code;
}

uint32_t CInputBufFile::GetPosition() { return Clamp32(offset - rangeStart); }

uint32_t CInputBufFile::GetSize() { return Clamp32(RangeEnd() - rangeStart); }

// Positions are relative to the range's start, and the result is the position reached, not an
// error code. Short moves from the current position stay inside the buffer and cost no file
// access; everything else drops the buffer and seeks the file.
uint32_t CInputBufFile::Seek(int32_t distance, int32_t origin) {
    if (origin == SEEK_FROM_CURRENT) {
        if (distance == 0) return GetPosition();
        int64_t consumed = cursor ? cursor - buffer : 0;
        // Backwards the limit is the bytes already consumed, forwards the bytes still available.
        // With 40 of 100 bytes consumed, -30 puts the cursor at 10 with 90 available, and +60
        // leaves 0. The widening keeps the negation of the smallest int32_t from overflowing.
        if ((distance < 0 && -int64_t(distance) <= consumed) || (distance > 0 && uint32_t(distance) <= available)) {
            cursor += distance;
            available -= distance;
            offset += distance;
            return GetPosition();
        }
    }
    cursor = buffer;
    available = 0;
    int64_t end = RangeEnd();
    int64_t target;
    switch (origin) {
    case SEEK_FROM_BEGIN: target = rangeStart + distance; break;
    case SEEK_FROM_CURRENT: target = offset + distance; break;
    case SEEK_FROM_END: target = end + distance; break;
    // An unknown origin goes back to the start of the range; the other streams stay where they
    // are.
    default: target = rangeStart; break;
    }
    target = std::clamp(target, rangeStart, std::max(rangeStart, end));
    plat::FileSeek(handle, target, plat::SeekFrom::Begin);
    offset = target;
    return Clamp32(target - rangeStart);
}

uint32_t CInputBufFile::Attach(int file) { return AttachHandle(file); }

uint32_t CInputBufFile::AttachHandle(int file) {
    if (file < 0) return QERR_OK;
    int64_t pos = std::max<int64_t>(plat::FileTell(file), 0);
    int64_t size = plat::FileSize(file);
    // A 100-byte file standing at 30 gives start 30 and length 70. At the end the length is 0,
    // which RangeEnd takes as open-ended, so data appended later can be read.
    int64_t length = size > pos ? size - pos : 0;
    return AttachRange(file, Clamp32(pos), Clamp32(length));
}

uint32_t CInputBufFile::AttachRange(int file, uint32_t start, uint32_t length) {
    if (file < 0) return QERR_OK;
    // Taken before the old file is released, so after QERR_MEMORY the stream is as it was.
    if (!buffer) {
        buffer = static_cast<uint8_t*>(StreamAlloc(kInputBufferSize));
        if (!buffer) return QERR_MEMORY;
    }
    // Attaching the same handle again, for another range, must not close it, and keeps its name
    // and with it the ownership.
    if (file != handle) Release();
    handle = file;
    rangeStart = start;
    rangeLength = length;
    offset = start;
    cursor = buffer;
    available = 0;
    plat::FileSeek(file, start, plat::SeekFrom::Begin);
    return QERR_OK;
}

// Hands the file back to the caller, open and standing at the stream's position. Dropping the
// names is what ends the ownership; the buffer stays for the next attachment.
int CInputBufFile::Detach() {
    if (handle == -1) return -1;
    plat::FileSeek(handle, offset, plat::SeekFrom::Begin); // read-ahead given back
    cursor = buffer;
    available = 0;
    FreeName(nameA);
    FreeName(nameW);
    int file = handle;
    handle = -1;
    return file;
}

namespace {

// Opens a path for reading and attaches it: whole through slot 20, or as a
// range. The stream then keeps a copy of the name, which makes the file its own.
template <class Char>
uint32_t OpenInput(CInputBufFile* self, const Char* path, bool whole, uint32_t start, uint32_t length, Char*& name) {
    if (!path) return QERR_OPEN;
    int file = plat::FileOpen(plat::NativePath(path), plat::FileAccess::Read);
    if (file < 0) return QERR_OPEN;
    uint32_t code = whole ? self->Attach(file) : self->AttachRange(file, start, length);
    if (code == QERR_OK && self->handle != file) code = QERR_OPEN; // slot 20 attached nothing
    if (code) {
        plat::FileClose(file);
        return code;
    }
    // Has to come after attaching, which releases the previous file and with it the old names.
    name = CopyName(path);
    if (!name) { // without its name the stream would never close the file
        self->Detach();
        plat::FileClose(file);
        return QERR_MEMORY;
    }
    return QERR_OK;
}

} // namespace

uint32_t CInputBufFile::OpenA(const char* path) { return OpenInput(this, path, true, 0, 0, nameA); }
uint32_t CInputBufFile::OpenW(const char16_t* path) { return OpenInput(this, path, true, 0, 0, nameW); }

uint32_t CInputBufFile::OpenRangeA(const char* path, uint32_t start, uint32_t length) {
    return OpenInput(this, path, false, start, length, nameA);
}

uint32_t CInputBufFile::OpenRangeW(const char16_t* path, uint32_t start, uint32_t length) {
    return OpenInput(this, path, false, start, length, nameW);
}

// Converts from the other form at the first request and keeps the result, which lasts until the
// file is released or detached. A stream attached by handle has neither name and answers null.
const char* CInputBufFile::GetFileNameA() {
    if (!nameA && nameW) nameA = NarrowName(nameW);
    return nameA;
}

const char16_t* CInputBufFile::GetFileNameW() {
    if (!nameW && nameA) nameW = WideName(nameA);
    return nameW;
}

// ------------------------------------------------------------- CInputMemFile

CInputMemFile::~CInputMemFile() {
    if (owned) StreamFree(block);
}

// Borrows the caller's memory, which has to outlast the reading. A null pointer makes an empty
// stream whatever n says.
uint32_t CInputMemFile::Open(const void* data, uint32_t n) {
    if (owned) StreamFree(block);
    block = static_cast<uint8_t*>(const_cast<void*>(data));
    cursor = block;
    position = 0;
    remaining = data ? n : 0;
    owned = 0;
    return QERR_OK;
}

// Takes the new block before freeing the old, so a failure changes nothing. All n bytes count as
// readable at once; the caller fills them through block.
uint32_t CInputMemFile::Allocate(uint32_t n) {
    auto* fresh = static_cast<uint8_t*>(StreamAlloc(n));
    if (!fresh) return QERR_MEMORY;
    if (owned) StreamFree(block);
    block = cursor = fresh;
    position = 0;
    remaining = n;
    owned = 1;
    return QERR_OK;
}

uint32_t CInputMemFile::ReadCount(void* dst, uint32_t n, uint32_t* count) {
    uint32_t before = position;
    uint32_t code = Read(dst, n);
    if (count) *count = position - before;
    return code;
}

// With 3 bytes remaining and 8 asked for, copies 3 and answers QERR_END_OF_FILE. The sum of
// position and remaining does not change in a read, and GetSize rests on that.
uint32_t CInputMemFile::Read(void* dst, uint32_t n) {
    uint32_t take = std::min(n, remaining);
    if (take) std::memcpy(dst, cursor, take);
    cursor += take;
    position += take;
    remaining -= take;
    return take < n ? QERR_END_OF_FILE : QERR_OK;
}

uint32_t CInputMemFile::ReadByte(uint8_t* out) {
    if (!remaining) return QERR_END_OF_FILE;
    *out = *cursor++;
    ++position;
    --remaining;
    return QERR_OK;
}

uint32_t CInputMemFile::GetPosition() { return position; }
uint32_t CInputMemFile::GetSize() { return position + remaining; }

uint32_t CInputMemFile::Seek(int32_t distance, int32_t origin) {
    int64_t size = int64_t(position) + remaining;
    int64_t target;
    switch (origin) {
    case SEEK_FROM_BEGIN: target = distance; break;
    case SEEK_FROM_CURRENT: target = int64_t(position) + distance; break;
    case SEEK_FROM_END: target = size + distance; break;
    default: target = position; break;
    }
    target = std::clamp<int64_t>(target, 0, size);
    cursor = block + target;
    position = static_cast<uint32_t>(target);
    remaining = static_cast<uint32_t>(size - target);
    return position;
}

uint32_t CInputMemFile::Attach(int) { return QERR_OK; }
int CInputMemFile::Detach() { return -1; }

// Answers the address inside the block, without a copy, valid as long as the block. A request
// beyond what remains is refused and leaves the position alone.
void* CInputMemFile::ReadAlloc(uint32_t n) {
    if (n == 0 || n > remaining) return nullptr;
    uint8_t* at = cursor;
    cursor += n;
    position += n;
    remaining -= n;
    return at;
}

void CInputMemFile::FreeAlloc(void*) {}
const char* CInputMemFile::GetFileNameA() { return nullptr; }
const char16_t* CInputMemFile::GetFileNameW() { return nullptr; }

// --------------------------------------------------------------- COutputFile

void* COutputFile::operator new(size_t size) noexcept { return StreamAlloc(size); }
void COutputFile::operator delete(void* block) noexcept { StreamFree(block); }

COutputFile::~COutputFile() = default;

uint32_t COutputFile::WriteDWord(const uint32_t* value) {
    uint32_t v = *value;
    uint8_t bytes[4];
    StoreLE32(bytes, v);
    return Write(bytes, 4);
}

uint32_t COutputFile::WriteWord(const uint16_t* value) {
    uint16_t v = *value;
    uint8_t bytes[2];
    StoreLE16(bytes, v);
    return Write(bytes, 2);
}

uint32_t COutputFile::WriteDWordBE(const uint32_t* value) {
    // Swapping ahead of a little-endian write gives big-endian bytes: 0x12345678 becomes
    // 0x78563412 and goes out as 12 34 56 78.
    uint32_t swapped = Swap32(*value);
    return WriteDWord(&swapped);
}

uint32_t COutputFile::WriteWordBE(const uint16_t* value) {
    uint16_t swapped = Swap16(*value);
    return WriteWord(&swapped);
}

// ------------------------------------------------------------ COutputBufFile

COutputBufFile::~COutputBufFile() {
    // Has to come before Release, which may close the file. The result has nowhere to go, so a
    // caller who needs to know calls Flush first.
    if (buffered && held) Flush();
    Release();
    StreamFree(buffer);
}

void COutputBufFile::Release() {
    if (handle != -1 && (nameA || nameW)) plat::FileClose(handle);
    handle = -1;
    FreeName(nameA);
    FreeName(nameW);
}

// Always answers success: without memory for the buffer, or with a size of 0, the stream writes
// unbuffered. A buffer of the right size is used again.
uint32_t COutputBufFile::SetUp(int file, uint32_t size) {
    if (held) Flush(); // what was written to the previous file goes there
    Release();
    held = 0;
    if (size != bufferSize || !buffer) {
        StreamFree(buffer);
        buffer = size ? static_cast<uint8_t*>(StreamAlloc(size)) : nullptr;
    }
    bufferSize = buffer ? size : 0;
    cursor = buffer;
    buffered = buffer ? 1 : 0;
    handle = file;
    return QERR_OK;
}

namespace {

// The name is copied ahead of Attach, so that a lack of memory leaves the stream with its previous
// file, and stored after it, since Attach frees the old names.
template <class Char>
uint32_t CreateOutput(COutputBufFile* self, const Char* path, uint32_t size, Char*& name) {
    if (!path) return QERR_CREATE;
    int file = plat::FileCreate(plat::NativePath(path));
    if (file < 0) return QERR_CREATE;
    Char* copy = CopyName(path);
    if (!copy) { // without its name the stream would never close the file
        plat::FileClose(file);
        return QERR_MEMORY;
    }
    self->Attach(file, size);
    name = copy;
    return QERR_OK;
}

} // namespace

uint32_t COutputBufFile::CreateA(const char* path, uint32_t size) { return CreateOutput(this, path, size, nameA); }
uint32_t COutputBufFile::CreateW(const char16_t* path, uint32_t size) { return CreateOutput(this, path, size, nameW); }
uint32_t COutputBufFile::Attach(int file, uint32_t size) { return SetUp(file, size); }

namespace {

// Forgets the first `written` held bytes, which reached the file: what
// reached it is not written twice.
void DropWritten(COutputBufFile& out, size_t written) {
    // With 100 bytes held and 30 written, the other 70 move to the front and the cursor follows
    // them.
    if (written >= out.held) {
        out.held = 0;
    } else if (written) {
        std::memmove(out.buffer, out.buffer + written, out.held - written);
        out.held -= static_cast<uint32_t>(written);
    }
    out.cursor = out.buffer + out.held;
}

} // namespace

uint32_t COutputBufFile::Write(const void* data, uint32_t n) {
    if (n == 0) return QERR_OK;
    auto* in = static_cast<const uint8_t*>(data);
    if (!buffered || !buffer) return WriteCode(plat::FileWrite(handle, in, n, nullptr));
    // Runs only while the data does not fit; a buffer filled to the last byte waits. With a
    // 4096-byte buffer holding 4000, 5000 more bytes take 96 to fill it, then 4096 directly from
    // the input, and 808 stay in the buffer. The sum is 64-bit so that a large n cannot wrap it.
    while (uint64_t(held) + n > bufferSize) {
        // Top the buffer up and write it whole; from an empty buffer the
        // input itself is that block.
        uint32_t top = bufferSize - held;
        const uint8_t* block = in;
        if (held) {
            std::memcpy(buffer + held, in, top);
            block = buffer;
        }
        size_t written = 0;
        uint32_t code = WriteCode(plat::FileWrite(handle, block, bufferSize, &written));
        if (code) {
            // The buffer keeps what it held, less what reached the file before
            // the failure, so that nothing is written twice.
            if (block == buffer) DropWritten(*this, written);
            return code;
        }
        held = 0;
        in += top;
        n -= top;
    }
    std::memcpy(buffer + held, in, n);
    held += n;
    cursor = buffer + held;
    return QERR_OK;
}

uint32_t COutputBufFile::Flush() {
    if (!buffered || !held) return QERR_OK;
    size_t written = 0;
    uint32_t code = WriteCode(plat::FileWrite(handle, buffer, held, &written));
    if (code == QERR_OK)
        held = 0;
    else
        DropWritten(*this, written);
    cursor = buffer + held;
    return code;
}

// What the file will hold once the buffer is written: the held bytes land
// where the file pointer stands, which need not be the end.
uint32_t COutputBufFile::GetSize() {
    // For a 1000-byte file with 100 bytes held, the pointer at 400 gives 1000 and at 950 gives
    // 1050.
    const int64_t size = std::max<int64_t>(plat::FileSize(handle), 0);
    const int64_t end = std::max<int64_t>(plat::FileTell(handle), 0) + held;
    return Clamp32(std::max(size, end));
}

uint32_t COutputBufFile::GetPosition() { return Clamp32(std::max<int64_t>(plat::FileTell(handle), 0) + held); }

// Switches the stream between two modes. A target inside the existing data turns buffering off, so
// that following writes go to the file at once; a target at or past the end turns it on again and
// stands at the end, without extending the file: 1500 in 1000 bytes answers 1000.
uint32_t COutputBufFile::Seek(int32_t distance, int32_t origin) {
    int64_t p = GetPosition();
    int64_t s = GetSize();
    int64_t target;
    switch (origin) {
    case SEEK_FROM_BEGIN: target = distance; break;
    case SEEK_FROM_CURRENT: target = p + distance; break;
    case SEEK_FROM_END: target = s + distance; break;
    default: target = p; break;
    }
    if (target < 0) target = 0;
    if (target < s) {
        // Writing inside what exists goes straight to the file. When the held
        // bytes cannot be written the stream stays where it is.
        if (Flush() != QERR_OK) return Clamp32(p);
        buffered = 0;
        plat::FileSeek(handle, target, plat::SeekFrom::Begin);
        return Clamp32(target);
    }
    // The held bytes go where the file pointer stands before it moves.
    if (Flush() != QERR_OK) return Clamp32(p);
    buffered = buffer ? 1 : 0;
    plat::FileSeek(handle, 0, plat::SeekFrom::End);
    return Clamp32(s);
}

const char* COutputBufFile::GetFileNameA() {
    if (!nameA && nameW) nameA = NarrowName(nameW);
    return nameA;
}

const char16_t* COutputBufFile::GetFileNameW() {
    if (!nameW && nameA) nameW = WideName(nameA);
    return nameW;
}

// ------------------------------------------------------------ COutputMemFile

COutputMemFile::~COutputMemFile() {
    if (owned) StreamFree(block);
}

// The size asked for also becomes the growth step. Failure leaves the old block in place.
uint32_t COutputMemFile::Allocate(uint32_t n) {
    auto* fresh = static_cast<uint8_t*>(StreamAlloc(n));
    if (!fresh) return QERR_MEMORY;
    if (owned) StreamFree(block);
    block = cursor = fresh;
    capacity = n;
    growthStep = n;
    size = 0;
    owned = 1;
    return QERR_OK;
}

// Lends the stream a fixed block: owned is 0, so Write answers QERR_BLOCK_FULL where an owned
// block would grow, and the destructor leaves it alone.
uint32_t COutputMemFile::SetBuffer(void* data, uint32_t n) {
    if (owned) StreamFree(block);
    block = cursor = static_cast<uint8_t*>(data);
    capacity = data ? n : 0;
    growthStep = n;
    size = 0;
    owned = 0;
    return QERR_OK;
}

// Gives the block to the caller, an owned one cut to the bytes written; if the cut fails, the
// uncut block goes out instead. The stream is then empty but owning, so the next Write starts a
// new block, also after SetBuffer.
void* COutputMemFile::Detach() {
    void* out = block;
    if (owned && block && size && size < capacity) {
        if (void* trimmed = quill::StreamRealloc(block, size)) out = trimmed;
    }
    block = cursor = nullptr;
    capacity = 0;
    size = 0;
    owned = 1;
    return out;
}

uint32_t COutputMemFile::Write(const void* data, uint32_t n) {
    if (n == 0) return QERR_OK;
    // Kept as a distance, because growing may move the block and the old cursor would then point
    // into freed memory.
    uint64_t pos = static_cast<uint64_t>(cursor - block);
    uint64_t end = pos + n;
    if (end > capacity) {
        if (!owned) return QERR_BLOCK_FULL;
        // Grow to a whole number of steps (a step of 0 counts as the default
        // one); positions stay 32-bit.
        uint64_t step = growthStep ? growthStep : kOutputGrowthStep;
        // With a step of 1000 and an end at 2300, grown is 3000. Where rounding passes the 32-bit
        // limit, the exact end is tried.
        uint64_t grown = (end + step - 1) / step * step;
        if (grown > 0xFFFFFFFF) grown = end;
        if (grown > 0xFFFFFFFF) return QERR_MEMORY;
        auto* fresh = static_cast<uint8_t*>(quill::StreamRealloc(block, grown));
        if (!fresh) return QERR_MEMORY;
        block = fresh;
        cursor = fresh + pos;
        capacity = static_cast<uint32_t>(grown);
    }
    std::memcpy(cursor, data, n);
    cursor += n;
    if (end > size) size = static_cast<uint32_t>(end);
    return QERR_OK;
}

uint32_t COutputMemFile::Flush() { return QERR_OK; }
uint32_t COutputMemFile::GetSize() { return size; }
uint32_t COutputMemFile::GetPosition() { return static_cast<uint32_t>(cursor - block); }

uint32_t COutputMemFile::Seek(int32_t distance, int32_t origin) {
    int64_t p = cursor - block;
    int64_t target;
    switch (origin) {
    case SEEK_FROM_BEGIN: target = distance; break;
    case SEEK_FROM_CURRENT: target = p + distance; break;
    case SEEK_FROM_END: target = int64_t(size) + distance; break;
    default: target = p; break;
    }
    // Limited by size and not by capacity, so no gap of unwritten bytes can come into the data.
    target = std::clamp<int64_t>(target, 0, size);
    cursor = block + target;
    return static_cast<uint32_t>(target);
}

const char* COutputMemFile::GetFileNameA() { return nullptr; }
const char16_t* COutputMemFile::GetFileNameW() { return nullptr; }

// ------------------------------------------------------------ exported entries

CInputBufFile* NewInputBufFile() { return new CInputBufFile; }
CInputMemFile* NewInputMemFile() { return new CInputMemFile; }

#define SLOT_LIST_DEFINE
#define SLOT_LIST "quillcore/core/streams/input_slots.def"
#define SLOT_LIST_CLASS CInputFile
// Makes the flat name from a slot's name: Read becomes CInputFile_Read. The same macros are
// defined again for COutputFile below, so the included file has to undefine them.
#define SLOT_LIST_BODY(name) CInputFile_##name
#define SLOT_LIST_COUNT INPUT_SLOT_COUNT
#include "quillcore/core/base/slot_list_bodies.inc"

#define SLOT_LIST_DEFINE
#define SLOT_LIST "quillcore/core/streams/output_slots.def"
#define SLOT_LIST_CLASS COutputFile
#define SLOT_LIST_BODY(name) COutputFile_##name
#define SLOT_LIST_COUNT OUTPUT_SLOT_COUNT
#include "quillcore/core/base/slot_list_bodies.inc"

// Builds the object in memory the caller provides. The leading :: picks the global placement form
// past the class's own operator new.
void CInputBufFile_Construct(CInputBufFile* self) { ::new (self) CInputBufFile; }
// Ends the object but does not free its memory, which stays with whoever provided it.
void CInputBufFile_Destruct(CInputBufFile* self) { self->CInputBufFile::~CInputBufFile(); }
// Naming the class in the call bypasses virtual dispatch, so a derived object passed here still
// gets this class's behaviour. The other entries written this way do the same.
uint32_t CInputBufFile_ReadCount(CInputBufFile* self, void* buffer, uint32_t n, uint32_t* count) {
    return self->CInputBufFile::ReadCount(buffer, n, count);
}
uint32_t CInputBufFile_Read(CInputBufFile* self, void* buffer, uint32_t n) { return self->CInputBufFile::Read(buffer, n); }
uint32_t CInputBufFile_ReadByte(CInputBufFile* self, uint8_t* out) { return self->CInputBufFile::ReadByte(out); }
uint32_t CInputBufFile_GetPosition(CInputBufFile* self) { return self->CInputBufFile::GetPosition(); }
uint32_t CInputBufFile_Seek(CInputBufFile* self, int32_t offset, int32_t origin) {
    return self->CInputBufFile::Seek(offset, origin);
}
uint32_t CInputBufFile_AttachHandle(CInputBufFile* self, int handle) { return self->AttachHandle(handle); }
uint32_t CInputBufFile_AttachRange(CInputBufFile* self, int handle, uint32_t start, uint32_t length) {
    return self->AttachRange(handle, start, length);
}
int CInputBufFile_Detach(CInputBufFile* self) { return self->CInputBufFile::Detach(); }
// Uses the base version, a heap copy, so the block has to go back through the FreeAlloc entry
// below.
void* CInputBufFile_ReadAlloc(CInputBufFile* self, uint32_t n) { return self->CInputFile::ReadAlloc(n); }
void CInputBufFile_FreeAlloc(CInputBufFile* self, void* block) { self->CInputFile::FreeAlloc(block); }
const char* CInputBufFile_GetFileNameA(CInputBufFile* self) { return self->CInputBufFile::GetFileNameA(); }
const char16_t* CInputBufFile_GetFileNameW(CInputBufFile* self) { return self->CInputBufFile::GetFileNameW(); }
uint32_t CInputBufFile_OpenA(CInputBufFile* self, const char* path) { return self->OpenA(path); }
uint32_t CInputBufFile_OpenW(CInputBufFile* self, const char16_t* path) { return self->OpenW(path); }
uint32_t CInputBufFile_OpenRangeA(CInputBufFile* self, const char* path, uint32_t start, uint32_t length) {
    return self->OpenRangeA(path, start, length);
}
uint32_t CInputBufFile_OpenRangeW(CInputBufFile* self, const char16_t* path, uint32_t start, uint32_t length) {
    return self->OpenRangeW(path, start, length);
}

void CInputMemFile_Construct(CInputMemFile* self) { ::new (self) CInputMemFile; }
void CInputMemFile_Destruct(CInputMemFile* self) { self->CInputMemFile::~CInputMemFile(); }
uint32_t CInputMemFile_ReadCount(CInputMemFile* self, void* buffer, uint32_t n, uint32_t* count) {
    return self->CInputMemFile::ReadCount(buffer, n, count);
}
uint32_t CInputMemFile_Read(CInputMemFile* self, void* buffer, uint32_t n) { return self->CInputMemFile::Read(buffer, n); }
uint32_t CInputMemFile_ReadByte(CInputMemFile* self, uint8_t* out) { return self->CInputMemFile::ReadByte(out); }
uint32_t CInputMemFile_GetSize(CInputMemFile* self) { return self->CInputMemFile::GetSize(); }
uint32_t CInputMemFile_Seek(CInputMemFile* self, int32_t offset, int32_t origin) {
    return self->CInputMemFile::Seek(offset, origin);
}
// The pointer lies inside the stream's block and must not be freed.
void* CInputMemFile_ReadAlloc(CInputMemFile* self, uint32_t n) { return self->CInputMemFile::ReadAlloc(n); }
uint32_t CInputMemFile_Open(CInputMemFile* self, const void* block, uint32_t size) { return self->Open(block, size); }
uint32_t CInputMemFile_Allocate(CInputMemFile* self, uint32_t n) { return self->Allocate(n); }

uint32_t COutputFile_WriteDWord(COutputFile* self, const uint32_t* value) { return self->WriteDWord(value); }
uint32_t COutputFile_WriteWord(COutputFile* self, const uint16_t* value) { return self->WriteWord(value); }
uint32_t COutputFile_WriteDWordBE(COutputFile* self, const uint32_t* value) { return self->WriteDWordBE(value); }
uint32_t COutputFile_WriteWordBE(COutputFile* self, const uint16_t* value) { return self->WriteWordBE(value); }

void COutputBufFile_Construct(COutputBufFile* self) { ::new (self) COutputBufFile; }
void COutputBufFile_Destruct(COutputBufFile* self) { self->COutputBufFile::~COutputBufFile(); }
uint32_t COutputBufFile_Write(COutputBufFile* self, const void* buffer, uint32_t n) {
    return self->COutputBufFile::Write(buffer, n);
}
uint32_t COutputBufFile_Flush(COutputBufFile* self) { return self->COutputBufFile::Flush(); }
uint32_t COutputBufFile_GetSize(COutputBufFile* self) { return self->COutputBufFile::GetSize(); }
uint32_t COutputBufFile_GetPosition(COutputBufFile* self) { return self->COutputBufFile::GetPosition(); }
uint32_t COutputBufFile_Seek(COutputBufFile* self, int32_t offset, int32_t origin) {
    return self->COutputBufFile::Seek(offset, origin);
}
const char* COutputBufFile_GetFileNameA(COutputBufFile* self) { return self->COutputBufFile::GetFileNameA(); }
const char16_t* COutputBufFile_GetFileNameW(COutputBufFile* self) { return self->COutputBufFile::GetFileNameW(); }
uint32_t COutputBufFile_CreateA(COutputBufFile* self, const char* path, uint32_t bufferSize) {
    return self->CreateA(path, bufferSize);
}
uint32_t COutputBufFile_CreateW(COutputBufFile* self, const char16_t* path, uint32_t bufferSize) {
    return self->CreateW(path, bufferSize);
}
// The handle stays the caller's to close, after Flush or Destruct has written the held bytes.
uint32_t COutputBufFile_Attach(COutputBufFile* self, int handle, uint32_t bufferSize) {
    return self->Attach(handle, bufferSize);
}

void COutputMemFile_Construct(COutputMemFile* self) { ::new (self) COutputMemFile; }
void COutputMemFile_Destruct(COutputMemFile* self) { self->COutputMemFile::~COutputMemFile(); }
uint32_t COutputMemFile_Write(COutputMemFile* self, const void* buffer, uint32_t n) {
    return self->COutputMemFile::Write(buffer, n);
}
uint32_t COutputMemFile_GetPosition(COutputMemFile* self) { return self->COutputMemFile::GetPosition(); }
uint32_t COutputMemFile_Seek(COutputMemFile* self, int32_t offset, int32_t origin) {
    return self->COutputMemFile::Seek(offset, origin);
}
uint32_t COutputMemFile_Allocate(COutputMemFile* self, uint32_t n) { return self->Allocate(n); }
uint32_t COutputMemFile_SetBuffer(COutputMemFile* self, void* block, uint32_t capacity) {
    return self->SetBuffer(block, capacity);
}
// Hands over the block; the caller frees one that the stream allocated.
void* COutputMemFile_Detach(COutputMemFile* self) { return self->Detach(); }

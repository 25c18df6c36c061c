/*
 * Reads chunk headers and bodies from an open file at its current position and turns each body
 * into plain bytes. ReadChunkInto and ReadChunkAlloc share ReadBody and differ just in the
 * callback that supplies the destination once the unpacked size is known and checked. A body
 * passes through the size check, the cipher, the inflater and the checksum in that order, skipping
 * the steps its flags do not ask for. The caller reads the header first and the body straight
 * after it; an enciphered body also needs a key made by MakeChunkKey.
 */
#include "quillrun/app/data/chunk_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <zlib.h>

#include "platform/base/heap.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/pack/pack.h"

namespace quillrun {

namespace {

constexpr uint32_t kBlockSize = 32768;

using Block = OwnedBlock<uint8_t>;

bool KeyReady(const ChunkKeyBuffer* key) { return key && key->length > 0; }

int ReadExact(int file, void* buffer, uint32_t n) {
    if (n == 0) return 0;
    return static_cast<int>(File_Read(file, buffer, n));
}

int ReadU32(int file, uint32_t* value) {
    uint8_t bytes[4];
    if (int code = ReadExact(file, bytes, 4)) return code;
    *value = LoadLE32(bytes);
    return 0;
}

// The product is taken in 64 bits because a packed size above about 4.1 million would overflow 32.
// For 10 packed bytes at most 10,320 unpacked ones are accepted, so a small damaged body cannot
// ask for a huge block.
bool InflatesTo(uint32_t packed, uint32_t unpacked) { return unpacked <= uint64_t{packed} * kMaxInflateRatio; }

// Reads a body; `destination(n, &error)` answers where its n unpacked bytes go
// (null with the error when they cannot).
template <class Destination>
int ReadBody(int file, const ChunkHeader& header, const ChunkKeyBuffer* key, Destination&& destination,
             uint32_t* checksum, uint32_t* size) {
    const bool compressed = header.flags & kChunkCompressed;
    const bool enciphered = header.flags & kChunkEnciphered;
    if (enciphered && !KeyReady(key)) return kErrorSilent;
    // A body that runs past the file's end is refused before anything is
    // allocated for it.
    if (header.size > BytesLeftInFile(file)) return static_cast<int>(QERR_END_OF_FILE);

    int error = 0;
    uint32_t unpacked = 0;
    uint8_t* out = nullptr;
    if (!compressed) {
        unpacked = header.size;
        if (!(out = destination(unpacked, &error))) return error;
        if (int code = ReadExact(file, out, unpacked)) return code;
        if (enciphered) DecipherChunk(*key, out, unpacked);
    } else {
        if (header.size < 8) return kErrorFile;
        if (int code = ReadU32(file, &unpacked)) return code;
        // The unpacked size was stored in clear and is already read. Of a body of 100 bytes 96 are
        // left, 4 of them the packed size, so the stream has at most 92. The test for 8 above
        // keeps rest - 4 from wrapping.
        const uint32_t rest = header.size - 4; // {u32 packed size, stream}, enciphered in form 3
        Block stored(static_cast<uint8_t*>(AllocRetry(rest)));
        if (!stored) return kErrorNoMemory;
        if (int code = ReadExact(file, stored.get(), rest)) return code;
        if (enciphered) DecipherChunk(*key, stored.get(), rest);
        const uint32_t packed = LoadLE32(stored.get());
        if (packed > rest - 4 || !InflatesTo(packed, unpacked)) return kErrorFile;
        if (!(out = destination(unpacked, &error))) return error;
        if (int code = InflateMemory(out, unpacked, stored.get() + 4, packed)) return code;
    }
    // The sum runs over the deciphered, unpacked bytes, so it does not depend on the form in which
    // the body was stored.
    if (checksum) *checksum = DataChecksum(*checksum, out, unpacked);
    if (size) *size = unpacked;
    return 0;
}

} // namespace

uint32_t BytesLeftInFile(int file) {
    // All ones stand for a failed call. Answering 0 then makes the readers refuse any body with a
    // size above 0.
    const uint32_t size = File_GetSize(file), at = File_Tell(file);
    return size == 0xFFFFFFFFu || at == 0xFFFFFFFFu || at > size ? 0 : size - at;
}

// The run's allocation with one retry after compacting the heap.
void* AllocRetry(size_t n) {
    void* p = nullptr;
    TryMalloc(n, &p);
    return p;
}

void* CallocRetry(size_t count, size_t size) {
    // TryCalloc gets a single product, so an overflow has to be caught here. Dividing avoids
    // forming that product, and a size of 0 skips the division.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* p = nullptr;
    TryCalloc(count * size, &p);
    return p;
}

int ReadChunkHeader(int file, ChunkHeader* header) {
    uint8_t bytes[kChunkHeaderSize];
    if (int code = ReadExact(file, bytes, sizeof bytes)) return code;
    // The bytes 44 44 00 00 10 00 00 00 give id 0x4444, flags 0 and size 16.
    header->id = LoadLE16(bytes);
    header->flags = LoadLE16(bytes + 2);
    header->size = LoadLE32(bytes + 4);
    return 0;
}

int ReadChunkInto(int file, const ChunkHeader& header, void* buffer, uint32_t capacity, uint32_t* checksum,
                  const ChunkKeyBuffer* key, uint32_t* size) {
    auto into = [&](uint32_t n, int* error) -> uint8_t* {
        if (n > capacity) {
            *error = kErrorFile;
            return nullptr;
        }
        return static_cast<uint8_t*>(buffer);
    };
    return ReadBody(file, header, key, into, checksum, size);
}

int ReadChunkAlloc(int file, const ChunkHeader& header, uint8_t** out, const ChunkKeyBuffer* key, uint32_t* size) {
    *out = nullptr;
    Block block;
    auto allocate = [&](uint32_t n, int* error) -> uint8_t* {
        // ReadBody takes null as failure, so an empty body relies on AllocRetry giving an address
        // for 0 bytes. The block stays owned here until the whole read has succeeded, so a later
        // error frees it.
        block.reset(static_cast<uint8_t*>(AllocRetry(n)));
        if (!block) *error = kErrorNoMemory;
        return block.get();
    };
    int code = ReadBody(file, header, key, allocate, nullptr, size);
    if (code == 0) *out = block.release();
    return code;
}

int ReadCompressedBlock(int file, void* destination, uint32_t destinationSize) {
    uint32_t packed = 0;
    if (int code = ReadU32(file, &packed)) return code;
    if (packed > BytesLeftInFile(file)) return static_cast<int>(QERR_END_OF_FILE);
    if (!InflatesTo(packed, destinationSize)) return kErrorFile;
    Block stored(static_cast<uint8_t*>(AllocRetry(packed)));
    if (!stored) return kErrorNoMemory;
    if (int code = ReadExact(file, stored.get(), packed)) return code;
    return InflateMemory(destination, destinationSize, stored.get(), packed);
}

int InflateMemory(void* destination, uint32_t destinationSize, const void* source, uint32_t sourceSize) {
    // One call over the whole stream: both blocks are in memory, so zlib
    // needs no slices and nothing is copied twice.
    uint8_t spare = 0; // a destination of no bytes still needs an address
    z_stream z{};
    if (int r = inflateInit(&z); r != Z_OK) return r == Z_MEM_ERROR ? kErrorNoMemory : kErrorFile;
    z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
    z.avail_in = sourceSize;
    z.next_out = destinationSize ? static_cast<Bytef*>(destination) : &spare;
    z.avail_out = destinationSize;
    // Z_FINISH asks for the whole stream in one call. A stream that holds 90 bytes where 100 were
    // stated also ends with Z_STREAM_END, which is why the count is compared too.
    const int r = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (r == Z_MEM_ERROR) return kErrorNoMemory;
    // Z_BUF_ERROR: the stream needs more room than the stated size, or ends early.
    return r == Z_STREAM_END && produced == destinationSize ? 0 : kErrorFile;
}

void AppendKeyBytes(std::string_view stored, bool utf16, uint8_t* key, uint32_t* length, uint32_t capacity) {
    // Bytes go behind those already in the key, so repeated calls join several strings; what
    // passes the capacity is dropped silently. The unit 0x0416, stored as 16 04, gives 0x12.
    if (utf16) {
        for (size_t i = 0; i + 1 < stored.size() && *length < capacity; i += 2)
            key[(*length)++] = static_cast<uint8_t>(stored[i] ^ stored[i + 1]);
    } else {
        for (size_t i = 0; i < stored.size() && *length < capacity; ++i)
            key[(*length)++] = static_cast<uint8_t>(stored[i]);
    }
}

void MakeChunkKey(ChunkKeyBuffer* key, const uint8_t* bytes, uint32_t length) {
    std::memset(key->bytes, 0, sizeof key->bytes);
    length = std::min<uint32_t>(length, 254);
    if (length) std::memcpy(key->bytes, bytes, length);
    // A length of at least 1 keeps the modulo below from dividing by zero and lets KeyReady accept
    // the key.
    key->length = length ? length : 1; // no bytes: the single byte 0
    for (int i = 0; i < 256; ++i) key->table[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    // This is the RC4 key schedule. The key bytes repeat over the 256 steps: with 3 of them step 3
    // uses byte 0 again.
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + key->table[i] + key->bytes[static_cast<uint32_t>(i) % key->length]);
        std::swap(key->table[i], key->table[j]);
    }
}

void DecipherChunk(const ChunkKeyBuffer& key, uint8_t* data, size_t n) {
    // Working on a copy keeps the key unchanged, so each call starts the same stream anew. A body
    // must therefore be deciphered in one call.
    uint8_t s[256];
    std::memcpy(s, key.table, sizeof s);
    uint8_t i = 0, j = 0;
    for (size_t k = 0; k < n; ++k) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        data[k] ^= s[static_cast<uint8_t>(s[i] + s[j])];
    }
}

int FileRegionChecksum(int file, uint32_t n, uint32_t* sum) {
    *sum = 0;
    Block block(static_cast<uint8_t*>(AllocRetry(kBlockSize)));
    if (!block) return kErrorNoMemory;
    while (n > 0) {
        // A region of 70,000 bytes is read in parts of 32,768, 32,768 and 4,464, with the sum
        // carried from one to the next.
        const uint32_t part = std::min(n, kBlockSize);
        if (int code = ReadExact(file, block.get(), part)) return code;
        *sum = DataChecksum(*sum, block.get(), part);
        n -= part;
    }
    return 0;
}

} // namespace quillrun

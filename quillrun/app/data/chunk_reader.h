// Chunks of the application data: 8-byte headers {u16 id, u16 flags, u32
// size} followed by bodies in four forms (flags 0 plain; 1 {u32 unpacked, u32
// packed, zlib stream}; 2 enciphered in place; 3 {u32 unpacked, then the
// enciphered {u32 packed, zlib stream}}), the chunk key and its cipher, and
// the checksums of the data.
//
// Every reader checks each size against the body that holds it before it uses
// it: a body larger than its destination, a packed size beyond the body, an
// inflated size other than the stated one, an unpacked size beyond what the
// packed bytes can inflate to and damaged compressed data are refused with 9
// (before anything is allocated where the sizes tell). Results are 0 or an
// error id: 8 out of memory, 9 damaged data, -1 an enciphered body without
// key (never shown), or a file-stream code of the library (a body cut short by
// the file's end gives QERR_END_OF_FILE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

struct ChunkHeader {
    uint16_t id = 0;
    uint16_t flags = 0;
    uint32_t size = 0;
};

inline constexpr uint16_t kChunkEnd = 0x7F7F;
inline constexpr uint16_t kChunkCompressed = 0x1;
inline constexpr uint16_t kChunkEnciphered = 0x2;
inline constexpr size_t kChunkHeaderSize = 8;

// A failure already reported, or one that shows no box.
inline constexpr int kErrorSilent = -1;

// Largest ratio of inflated to packed bytes that a zlib stream can reach.
inline constexpr uint64_t kMaxInflateRatio = 1032;

// The 8-byte header at the file's position: 0 or a file-stream code.
int ReadChunkHeader(int file, ChunkHeader* header);

// Reads the body at the file's position into the caller's buffer; *size (when
// given) gets the unpacked bytes, and *checksum (when given) is carried on
// over them with DataChecksum.
int ReadChunkInto(int file, const ChunkHeader& header, void* buffer, uint32_t capacity, uint32_t* checksum,
                  const ChunkKeyBuffer* key, uint32_t* size = nullptr);
// The same into a new block of the unpacked size (free it with std::free);
// on failure *out is null. *size gets the block's size.
int ReadChunkAlloc(int file, const ChunkHeader& header, uint8_t** out, const ChunkKeyBuffer* key,
                   uint32_t* size = nullptr);

// Reads a u32 packed size at the file's position and inflates that many bytes
// of the file into the destination, which must come out exactly full.
int ReadCompressedBlock(int file, void* destination, uint32_t destinationSize);
// Inflates a zlib stream held in memory (zlib called directly: the library's
// memory streams would copy it in slices); the destination must come out
// exactly full: 0, 8, or 9 for damaged data or another size.
int InflateMemory(void* destination, uint32_t destinationSize, const void* source, uint32_t sourceSize);

// Blocks of the C heap, freed when they go.
struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using OwnedBlock = std::unique_ptr<T, FreeBlock>;

// Bytes between the file's position and its end; 0 when either is unknown.
uint32_t BytesLeftInFile(int file);

// A malloc that gives the heap's free memory back and tries once more when it
// fails. Never null for 0 bytes.
void* AllocRetry(size_t n);
void* CallocRetry(size_t count, size_t size);

// --- the chunk key ---

// The key bytes of a stored string (without its terminator): in 8-bit data
// each byte, in UTF-16 data each code unit's low byte XOR its high byte.
void AppendKeyBytes(std::string_view stored, bool utf16, uint8_t* key, uint32_t* length, uint32_t capacity);
// Makes the key and its cipher table from at most 254 key bytes (none: the
// single byte 0).
void MakeChunkKey(ChunkKeyBuffer* key, const uint8_t* bytes, uint32_t length);
// Deciphers (and enciphers) data in place with a key stream that starts from
// the key's table.
void DecipherChunk(const ChunkKeyBuffer& key, uint8_t* data, size_t n);

// --- checksums ---

// The rotate-and-add sum of n bytes of the file from its position, read in
// blocks of 32,768 bytes: 0 or a file-stream code.
int FileRegionChecksum(int file, uint32_t n, uint32_t* sum);

} // namespace quillrun

// Compressed streams: whole-stream compression and expansion over the file
// streams. The compressed form is a plain zlib stream with no header or length
// of the library's own; callers know and pass the compressed size.
//
// Every operation answers 0 or a library error code: QERR_MEMORY when a buffer
// or the coder's state cannot be had, QERR_DATA for damaged or truncated
// compressed data and any other coder failure, and the streams' own errors
// unchanged. A failure leaves the output with what was written before it.
// Handles stay open and belong to the caller; after the operations that read a
// file handle, the handle stands wherever the buffered reads left it (up to
// 16384 bytes past the data), so callers position it before reading on.
#pragma once

#include <zlib.h>

#include <cstdint>

class CInputFile;
class COutputFile;

inline constexpr uint32_t kCompressChunk = 8192;              // slice of input
inline constexpr uint32_t kCompressFileBuffer = 4096;         // buffer of file output
inline constexpr uint32_t kInflateMemoryCapacity = 0x7FFFFFF; // capacity assumed by Inflate_FileToMemory

// Compresses size bytes of the input (size -1: the input's GetSize). Level -1
// is the coder's default; other levels are clamped to 0..9.
uint32_t Deflate_StreamToFile(COutputFile* output, CInputFile* input, int32_t size, int32_t level);
uint32_t Deflate_MemoryToFile(int outputHandle, const void* source, int32_t size, int32_t level);
// Reads from the input handle's position.
uint32_t Deflate_FileToFile(int outputHandle, int inputHandle, int32_t size, int32_t level);

// Expands compressedSize bytes of the input (-1: the input's GetSize).
uint32_t Inflate_StreamToStream(COutputFile* output, CInputFile* input, int32_t compressedSize);
uint32_t Inflate_MemoryToFile(int outputHandle, const void* source, int32_t compressedSize);
// Expands into the caller's block, which must hold the expanded data: the
// block's size is not known here. Prefer Inflate_FileToMemoryBounded.
uint32_t Inflate_FileToMemory(void* destination, int inputHandle, int32_t compressedSize);
// The same with the block's capacity: data that would expand past it is
// damaged (QERR_DATA), and nothing is written past the block.
uint32_t Inflate_FileToMemoryBounded(void* destination, uint32_t capacity, int inputHandle, int32_t compressedSize);
uint32_t Inflate_FileToFile(int outputHandle, int inputHandle, int32_t compressedSize);

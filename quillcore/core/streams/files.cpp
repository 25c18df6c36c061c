/*
 * Wraps the platform layer's file calls in plain functions over integer handles, narrowing its
 * results on the way: 64-bit positions to 32 bits, read and write statuses to library codes. The
 * block readers go through ReadBlock, which builds on File_Read and hands out heap blocks that
 * FreeReadBlock takes back. No state is kept between calls beyond the handle's own file position.
 */
#include "quillcore/core/streams/files.h"

#include <cstring>

#include "platform/base/files.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/stream_alloc.h"

namespace {

plat::FileAccess AccessForMode(uint32_t mode) {
    if (mode == 1) return plat::FileAccess::Write;
    if (mode == 2) return plat::FileAccess::ReadWrite;
    return plat::FileAccess::Read;
}

// Failure and too large share one answer: -1 gives 0xFFFFFFFF, and so does a 5 GB size. The
// largest position that can be told is 0xFFFFFFFE.
uint32_t Position32(int64_t pos) { return pos < 0 || pos >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(pos); }

uint32_t ReadCode(plat::FileStatus status) {
    switch (status) {
    case plat::FileStatus::Ok: return QERR_OK;
    case plat::FileStatus::EndOfFile: return QERR_END_OF_FILE;
    default: return QERR_READ;
    }
}

uint32_t WriteCode(plat::FileStatus status) {
    switch (status) {
    case plat::FileStatus::Ok: return QERR_OK;
    case plat::FileStatus::DiskFull: return QERR_DISK_FULL;
    default: return QERR_WRITE;
    }
}

// Reads a length of `lengthBytes` bytes, then the block of that length plus
// `extra` zero bytes.
uint32_t ReadBlock(int handle, void** slot, int lengthBytes, uint32_t extra) {
    if (!slot) return QERR_MEMORY;
    *slot = nullptr;
    uint8_t raw[4] = {};
    uint32_t code = File_Read(handle, raw, static_cast<uint32_t>(lengthBytes));
    if (code) return code;
    uint32_t length = lengthBytes == 4 ? LoadLE32(raw) : LoadLE16(raw);
    // A length read from the file is trusted only as far as the file reaches.
    if (plat::FileIsRegular(handle)) {
        // Stops a damaged length before memory is taken for it: in a 100-byte file, after a 4-byte
        // length at the start, 96 bytes are left and a length of 97 is refused. When size or
        // position cannot be had the check is skipped, and the read itself finds the end.
        int64_t size = plat::FileSize(handle);
        int64_t pos = plat::FileTell(handle);
        if (size >= 0 && pos >= 0 && static_cast<int64_t>(length) > size - pos) return QERR_END_OF_FILE;
    }
    // Widened first, so that adding extra cannot wrap a 32-bit length.
    void* block = quill::StreamAlloc(static_cast<size_t>(length) + extra);
    if (!block) return QERR_MEMORY;
    code = File_Read(handle, block, length);
    // The slot was cleared at the start and is set only at the very end, so a failed read never
    // shows the caller a block.
    if (code) {
        quill::StreamFree(block);
        return code;
    }
    if (extra) std::memset(static_cast<uint8_t*>(block) + length, 0, extra);
    *slot = block;
    return QERR_OK;
}

} // namespace

void File_Close(int handle) { plat::FileClose(handle); }

int File_CreateA(const char* path) { return plat::FileCreate(plat::NativePath(path)); }
int File_CreateW(const char16_t* path) { return plat::FileCreate(plat::NativePath(path)); }

int File_ExistsA(const char* path) { return plat::FileExists(plat::NativePath(path)) ? 1 : 0; }
int File_ExistsW(const char16_t* path) { return plat::FileExists(plat::NativePath(path)) ? 1 : 0; }

int File_OpenA(const char* path, uint32_t mode) { return plat::FileOpen(plat::NativePath(path), AccessForMode(mode)); }
int File_OpenW(const char16_t* path, uint32_t mode) {
    return plat::FileOpen(plat::NativePath(path), AccessForMode(mode));
}

uint32_t File_GetSize(int handle) { return Position32(plat::FileSize(handle)); }
uint32_t File_Tell(int handle) { return Position32(plat::FileTell(handle)); }
// The offset is signed 32-bit, so an absolute seek reaches 2147483647 at most; beyond that,
// File_SeekCurrent or File_SeekEnd is needed.
uint32_t File_Seek(int handle, int32_t offset) { return Position32(plat::FileSeek(handle, offset, plat::SeekFrom::Begin)); }
uint32_t File_SeekCurrent(int handle, int32_t offset) {
    return Position32(plat::FileSeek(handle, offset, plat::SeekFrom::Current));
}
uint32_t File_SeekEnd(int handle, int32_t offset) { return Position32(plat::FileSeek(handle, offset, plat::SeekFrom::End)); }

uint32_t File_Read(int handle, void* buffer, uint32_t n) {
    if (n == 0) return QERR_OK;
    return ReadCode(plat::FileRead(handle, buffer, n, nullptr));
}

// Unlike with File_Read, a short read is no error here: with 10 bytes left, asking for 64 answers
// 10.
int32_t File_ReadRaw(int handle, void* buffer, uint32_t n) {
    size_t got = 0;
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF; // the count must fit the answer
    plat::FileStatus status = plat::FileRead(handle, buffer, n, &got);
    if (status == plat::FileStatus::Failed) return -1;
    return static_cast<int32_t>(got);
}

uint32_t File_ReadBlock32(int handle, void** slot) { return ReadBlock(handle, slot, 4, 0); }
uint32_t File_ReadBlock16(int handle, void** slot) { return ReadBlock(handle, slot, 2, 0); }
uint32_t File_ReadString16(int handle, void** slot) { return ReadBlock(handle, slot, 2, 2); }

uint32_t File_Write(int handle, const void* buffer, uint32_t n) {
    if (n == 0) return QERR_OK;
    return WriteCode(plat::FileWrite(handle, buffer, n, nullptr));
}

void FreeReadBlock(void* block) { quill::StreamFree(block); }

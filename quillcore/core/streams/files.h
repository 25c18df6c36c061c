// Raw file functions over file handles (file descriptors, -1 = none).
//
// Positions and sizes are 32-bit; 0xFFFFFFFF answers a failed seek or size
// query. Failures of reads and writes are library error codes (errors.h).
#pragma once

#include <cstdint>

void File_Close(int handle);
// Creates or truncates a file for reading and writing; -1 on failure.
int File_CreateA(const char* path);
int File_CreateW(const char16_t* path);
// 1 when a search for the path finds an entry ('*' and '?' allowed in the
// last component), else 0.
int File_ExistsA(const char* path);
int File_ExistsW(const char16_t* path);
// Opens an existing file: mode exactly 1 for writing, exactly 2 for reading
// and writing, any other value for reading. -1 on failure.
int File_OpenA(const char* path, uint32_t mode);
int File_OpenW(const char16_t* path, uint32_t mode);

uint32_t File_GetSize(int handle);
uint32_t File_Tell(int handle);
uint32_t File_Seek(int handle, int32_t offset);
uint32_t File_SeekCurrent(int handle, int32_t offset);
uint32_t File_SeekEnd(int handle, int32_t offset);

// 0 when n bytes were read; QERR_END_OF_FILE or QERR_READ otherwise.
uint32_t File_Read(int handle, void* buffer, uint32_t n);
// Bytes read, or -1 when the read fails.
int32_t File_ReadRaw(int handle, void* buffer, uint32_t n);
// Read a 32-bit (16-bit) little-endian length, then a block of that many bytes
// into *slot. A length beyond the rest of the file answers QERR_END_OF_FILE
// without allocating; on every failure *slot is null and nothing is left
// allocated. Free the block with FreeReadBlock.
uint32_t File_ReadBlock32(int handle, void** slot);
uint32_t File_ReadBlock16(int handle, void** slot);
// As File_ReadBlock16, the block two bytes longer and zero-filled, so that
// both 8-bit and UTF-16 text in it is terminated.
uint32_t File_ReadString16(int handle, void** slot);
// 0 when n bytes were written; QERR_DISK_FULL or QERR_WRITE otherwise.
uint32_t File_Write(int handle, const void* buffer, uint32_t n);
void FreeReadBlock(void* block);

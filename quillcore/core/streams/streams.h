// File streams: input streams over a file or a memory block, output streams
// into a file or a memory block.
//
// The other deliverables construct these objects in their own memory and call
// them through the virtual table, so the virtual operations are declared in
// their fixed slot order and are never reordered. Every operation answers a
// library error code (errors.h) or the value stated; nothing throws.
//
// Positions and sizes are 32-bit. A file handle is a file descriptor, -1 for
// none. A stream that opened its file itself (it holds a name) closes it when
// destroyed; a handle given to it by Attach stays open and belongs to the
// caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/base/slot_lists.h"

inline constexpr uint32_t kInputBufferSize = 16384;     // read buffer of CInputBufFile
inline constexpr uint32_t kOutputGrowthStep = 512;      // default growth of COutputMemFile

// Seek origins.
enum : int32_t { SEEK_FROM_BEGIN = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

class CInputFile {
public:
    CInputFile() = default;
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;
    // Objects made with new live on the library's heap; null when it is out of
    // memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual ~CInputFile();                                               // 0
#define SLOT_LIST "quillcore/core/streams/input_slots.def"
#include "quillcore/core/base/slot_list_class.inc"
};

// An input stream over a file, read through a 16384-byte buffer, limited to a
// byte range of the file. A range length of 0 runs the range to the end of the
// file as it is when asked (reads, GetSize and Seek alike).
class CInputBufFile : public CInputFile {
public:
    CInputBufFile();
    ~CInputBufFile() override;

    uint32_t ReadCount(void* buffer, uint32_t n, uint32_t* count) override;
    uint32_t Read(void* buffer, uint32_t n) override;
    uint32_t ReadByte(uint8_t* out) override;
    uint32_t GetPosition() override;
    uint32_t GetSize() override;
    uint32_t Seek(int32_t offset, int32_t origin) override;
    uint32_t Attach(int handle) override;
    int Detach() override;
    const char* GetFileNameA() override;
    const char16_t* GetFileNameW() override;

    uint32_t OpenA(const char* path);
    uint32_t OpenW(const char16_t* path);
    uint32_t OpenRangeA(const char* path, uint32_t start, uint32_t length);
    uint32_t OpenRangeW(const char16_t* path, uint32_t start, uint32_t length);
    // Slot 20: the range runs from the handle's position to the file's end.
    uint32_t AttachHandle(int handle);
    uint32_t AttachRange(int handle, uint32_t start, uint32_t length);

    int handle = -1;
    int64_t offset = 0;        // absolute file offset of the next byte delivered
    uint8_t* buffer = nullptr; // kInputBufferSize bytes once attached
    uint8_t* cursor = nullptr;
    uint32_t available = 0;    // bytes still in the buffer
    char16_t* nameW = nullptr;
    char* nameA = nullptr;
    int64_t rangeStart = 0;
    int64_t rangeLength = 0;

private:
    void Release();
    int64_t RangeEnd();
    uint32_t Refill(uint32_t want);
};

// An input stream over a memory block.
class CInputMemFile : public CInputFile {
public:
    CInputMemFile() = default;
    ~CInputMemFile() override;

    uint32_t ReadCount(void* buffer, uint32_t n, uint32_t* count) override;
    uint32_t Read(void* buffer, uint32_t n) override;
    uint32_t ReadByte(uint8_t* out) override;
    uint32_t GetPosition() override;
    uint32_t GetSize() override;
    uint32_t Seek(int32_t offset, int32_t origin) override;
    uint32_t Attach(int handle) override;
    int Detach() override;
    // A pointer into the block (nothing to free); null for 0 or more than remains.
    void* ReadAlloc(uint32_t n) override;
    void FreeAlloc(void* block) override;
    const char* GetFileNameA() override;
    const char16_t* GetFileNameW() override;

    // Reads the caller's block (not owned) from position 0.
    uint32_t Open(const void* block, uint32_t size);
    // An owned block of n bytes for the caller to fill, position 0.
    uint32_t Allocate(uint32_t n);

    uint8_t* block = nullptr;
    uint8_t* cursor = nullptr;
    uint32_t position = 0;
    uint32_t remaining = 0;
    uint32_t owned = 0;
};

class COutputFile {
public:
    COutputFile() = default;
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual ~COutputFile();                                    // 0
#define SLOT_LIST "quillcore/core/streams/output_slots.def"
#include "quillcore/core/base/slot_list_class.inc"

    // Little-endian, and byte-swapped (big-endian), through Write.
    uint32_t WriteDWord(const uint32_t* value);
    uint32_t WriteWord(const uint16_t* value);
    uint32_t WriteDWordBE(const uint32_t* value);
    uint32_t WriteWordBE(const uint16_t* value);
};

// An output stream into a file, buffered or written straight through.
class COutputBufFile : public COutputFile {
public:
    COutputBufFile() = default;
    // Flushes when buffered; the flush's answer is lost: call Flush first when
    // it matters.
    ~COutputBufFile() override;

    uint32_t Write(const void* buffer, uint32_t n) override;
    // Writes the held bytes; on failure the buffer keeps those that did not
    // reach the file.
    uint32_t Flush() override;
    uint32_t GetSize() override;
    uint32_t GetPosition() override;
    // Inside what exists, flushes and writes straight through from there (when
    // the flush fails the stream stays where it is); at or past the end,
    // buffers again and goes to the end, answering the size.
    uint32_t Seek(int32_t offset, int32_t origin) override;
    const char* GetFileNameA() override;
    const char16_t* GetFileNameW() override;

    // Create or truncate the file. A buffer that cannot be had (or a size of
    // 0) makes the stream write straight through.
    uint32_t CreateA(const char* path, uint32_t bufferSize);
    uint32_t CreateW(const char16_t* path, uint32_t bufferSize);
    // The same on a caller's handle, written from its position.
    uint32_t Attach(int handle, uint32_t bufferSize);

    int handle = -1;
    char16_t* nameW = nullptr;
    uint8_t* buffer = nullptr;
    uint8_t* cursor = nullptr;
    uint32_t held = 0;       // bytes in the buffer
    uint32_t bufferSize = 0;
    uint32_t buffered = 1;   // 0: writes go straight to the file
    char* nameA = nullptr;

private:
    void Release();
    uint32_t SetUp(int file, uint32_t size);
};

// An output stream into a memory block: an owned block that grows, or a
// caller's block of fixed capacity.
class COutputMemFile : public COutputFile {
public:
    COutputMemFile() = default;
    ~COutputMemFile() override;

    uint32_t Write(const void* buffer, uint32_t n) override;
    uint32_t Flush() override;
    uint32_t GetSize() override;
    uint32_t GetPosition() override;
    uint32_t Seek(int32_t offset, int32_t origin) override;
    const char* GetFileNameA() override;
    const char16_t* GetFileNameW() override;

    // An owned block of n bytes; capacity and growth step become n.
    uint32_t Allocate(uint32_t n);
    // Writes into a caller's block; capacity and growth step become capacity.
    uint32_t SetBuffer(void* block, uint32_t capacity);
    // Answers the block (the caller now owns it; an owned block is first
    // trimmed to the size) and leaves the stream empty.
    void* Detach();

    uint8_t* block = nullptr;
    uint8_t* cursor = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;       // highest position written
    uint32_t growthStep = kOutputGrowthStep;
    uint32_t owned = 1;
};

// --- exported entries (class members take the object first) ---

CInputBufFile* NewInputBufFile();
CInputMemFile* NewInputMemFile();

// The base bodies of CInputFile's slots with the object first (a pure slot's:
// the virtual call), as the export table and other deliverables call them.
constexpr int INPUT_SLOT_COUNT = 26;
#define SLOT_LIST "quillcore/core/streams/input_slots.def"
#define SLOT_LIST_CLASS CInputFile
#define SLOT_LIST_BODY(name) CInputFile_##name
#include "quillcore/core/base/slot_list_bodies.inc"

void CInputBufFile_Construct(CInputBufFile* self);
void CInputBufFile_Destruct(CInputBufFile* self);
uint32_t CInputBufFile_ReadCount(CInputBufFile* self, void* buffer, uint32_t n, uint32_t* count);
uint32_t CInputBufFile_Read(CInputBufFile* self, void* buffer, uint32_t n);
uint32_t CInputBufFile_ReadByte(CInputBufFile* self, uint8_t* out);
uint32_t CInputBufFile_GetPosition(CInputBufFile* self);
uint32_t CInputBufFile_Seek(CInputBufFile* self, int32_t offset, int32_t origin);
uint32_t CInputBufFile_AttachHandle(CInputBufFile* self, int handle);
uint32_t CInputBufFile_AttachRange(CInputBufFile* self, int handle, uint32_t start, uint32_t length);
int CInputBufFile_Detach(CInputBufFile* self);
void* CInputBufFile_ReadAlloc(CInputBufFile* self, uint32_t n);
void CInputBufFile_FreeAlloc(CInputBufFile* self, void* block);
const char* CInputBufFile_GetFileNameA(CInputBufFile* self);
const char16_t* CInputBufFile_GetFileNameW(CInputBufFile* self);
uint32_t CInputBufFile_OpenA(CInputBufFile* self, const char* path);
uint32_t CInputBufFile_OpenW(CInputBufFile* self, const char16_t* path);
uint32_t CInputBufFile_OpenRangeA(CInputBufFile* self, const char* path, uint32_t start, uint32_t length);
uint32_t CInputBufFile_OpenRangeW(CInputBufFile* self, const char16_t* path, uint32_t start, uint32_t length);

void CInputMemFile_Construct(CInputMemFile* self);
void CInputMemFile_Destruct(CInputMemFile* self);
uint32_t CInputMemFile_ReadCount(CInputMemFile* self, void* buffer, uint32_t n, uint32_t* count);
uint32_t CInputMemFile_Read(CInputMemFile* self, void* buffer, uint32_t n);
uint32_t CInputMemFile_ReadByte(CInputMemFile* self, uint8_t* out);
uint32_t CInputMemFile_GetSize(CInputMemFile* self);
uint32_t CInputMemFile_Seek(CInputMemFile* self, int32_t offset, int32_t origin);
void* CInputMemFile_ReadAlloc(CInputMemFile* self, uint32_t n);
uint32_t CInputMemFile_Open(CInputMemFile* self, const void* block, uint32_t size);
uint32_t CInputMemFile_Allocate(CInputMemFile* self, uint32_t n);

// The base bodies of COutputFile's slots with the object first (a pure slot's:
// the virtual call), as the export table and other deliverables call them.
constexpr int OUTPUT_SLOT_COUNT = 8;
#define SLOT_LIST "quillcore/core/streams/output_slots.def"
#define SLOT_LIST_CLASS COutputFile
#define SLOT_LIST_BODY(name) COutputFile_##name
#include "quillcore/core/base/slot_list_bodies.inc"

uint32_t COutputFile_WriteDWord(COutputFile* self, const uint32_t* value);
uint32_t COutputFile_WriteWord(COutputFile* self, const uint16_t* value);
uint32_t COutputFile_WriteDWordBE(COutputFile* self, const uint32_t* value);
uint32_t COutputFile_WriteWordBE(COutputFile* self, const uint16_t* value);

void COutputBufFile_Construct(COutputBufFile* self);
void COutputBufFile_Destruct(COutputBufFile* self);
uint32_t COutputBufFile_Write(COutputBufFile* self, const void* buffer, uint32_t n);
uint32_t COutputBufFile_Flush(COutputBufFile* self);
uint32_t COutputBufFile_GetSize(COutputBufFile* self);
uint32_t COutputBufFile_GetPosition(COutputBufFile* self);
uint32_t COutputBufFile_Seek(COutputBufFile* self, int32_t offset, int32_t origin);
const char* COutputBufFile_GetFileNameA(COutputBufFile* self);
const char16_t* COutputBufFile_GetFileNameW(COutputBufFile* self);
uint32_t COutputBufFile_CreateA(COutputBufFile* self, const char* path, uint32_t bufferSize);
uint32_t COutputBufFile_CreateW(COutputBufFile* self, const char16_t* path, uint32_t bufferSize);
uint32_t COutputBufFile_Attach(COutputBufFile* self, int handle, uint32_t bufferSize);

void COutputMemFile_Construct(COutputMemFile* self);
void COutputMemFile_Destruct(COutputMemFile* self);
uint32_t COutputMemFile_Write(COutputMemFile* self, const void* buffer, uint32_t n);
uint32_t COutputMemFile_GetPosition(COutputMemFile* self);
uint32_t COutputMemFile_Seek(COutputMemFile* self, int32_t offset, int32_t origin);
uint32_t COutputMemFile_Allocate(COutputMemFile* self, uint32_t n);
uint32_t COutputMemFile_SetBuffer(COutputMemFile* self, void* block, uint32_t capacity);
void* COutputMemFile_Detach(COutputMemFile* self);

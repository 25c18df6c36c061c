// Error codes answered by quillcore operations (0 is success).
#pragma once

#include <cstdint>

enum QuillError : uint32_t {
    QERR_OK = 0,
    QERR_MEMORY = 0x40000000,         // not enough memory
    QERR_READ = 0x40000001,           // a failing read other than end of file
    QERR_END_OF_FILE = 0x40000002,    // a read delivered fewer bytes than asked
    QERR_WRITE = 0x40000003,          // a failing write other than disk full
    QERR_DISK_FULL = 0x40000004,      // no space left, or a short write
    QERR_OPEN = 0x40000005,           // an existing file could not be opened
    QERR_CREATE = 0x40000006,         // a file could not be created
    QERR_BLOCK_FULL = 0x40000007,     // writing past the end of a caller's memory block
    QERR_DATA = 0x40000009,           // stream without buffer; damaged or truncated compressed data
    QERR_PALETTE = 0x40010000,        // palette operation on a surface deeper than 8 bits
    QERR_DEVICE_CONTEXT = 0x40010002, // no device context
};

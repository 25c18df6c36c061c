// Searching a folder for names that match a pattern.
//
// A pattern is a folder path followed by a name pattern in which '*' matches
// any run of characters and '?' any one character; names match without regard
// to case ("*.*" also matches names without a dot). The entries of one search
// come out sorted by name, "." and ".." included as the folder lists them.
#pragma once

#include <cstdint>

namespace plat {

// Attribute bits of a found entry.
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80; // no other bit set

// One entry. Times count 100-nanosecond ticks since 1601-01-01 UTC.
struct FindRecord {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t size = 0;                   // in bytes; 0xFFFFFFFF for files of 4 GiB or more
    char16_t fileName[260] = {};         // terminated
    char16_t alternateFileName[14] = {}; // short name: always empty here
};

struct FindState;
using FindHandle = FindState*;
inline constexpr FindHandle kInvalidFindHandle = nullptr;

// Starts a search and fills the record with the first entry. Answers the
// search, or kInvalidFindHandle when the folder cannot be read or nothing
// matches (or for a null pattern or record).
FindHandle FindFirst(const char16_t* pattern, FindRecord* record);
// Fills the record with the next entry; false when there is none.
bool FindNext(FindHandle search, FindRecord* record);
// Ends a search; false for an invalid handle.
bool FindClose(FindHandle search);

// The name matching used by the search ('*', '?', case folded).
bool MatchFileName(const char16_t* pattern, const char16_t* name);

} // namespace plat

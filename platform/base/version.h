// The system's version record.
#pragma once

#include <cstdint>

namespace plat {

// Platform id of the system family with the wide (UTF-16) interface.
inline constexpr uint32_t kPlatformWide = 2;

// The version record: the caller sets size to sizeof(OsVersionInfo) (276
// bytes) and clears the rest.
struct OsVersionInfo {
    uint32_t size = 0;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
    char16_t servicePack[128] = {};
};
static_assert(sizeof(OsVersionInfo) == 276);

// Fills the record; false for a null record or a size field other than
// sizeof(OsVersionInfo). This system reports version 10.0 of the wide family.
bool GetOsVersion(OsVersionInfo* info);

} // namespace plat

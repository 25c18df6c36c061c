/*
 * Fills a fixed version record once the caller's size field matches; a mismatched record is left
 * untouched.
 */
#include "platform/base/version.h"

namespace plat {

bool GetOsVersion(OsVersionInfo* info) {
    if (!info || info->size != sizeof(OsVersionInfo)) return false;
    info->majorVersion = 10;
    info->minorVersion = 0;
    info->buildNumber = 0;
    info->platformId = kPlatformWide;
    info->servicePack[0] = 0;
    return true;
}

} // namespace plat

/*
 * Keeps the library's facts in process-wide variables that the load and the first thread start
 * fill in and the getters read.
 */
#include "quillcore/core/app/library_info.h"

#include <cstring>
#include <string>

#include "platform/base/modules.h"
#include "platform/base/resources.h"
#include "quillcore/core/base/edge.h"

namespace {

void* libraryInstance = nullptr;
char libraryPath[4096] = "";
int platformFlag = 0;

} // namespace

uint32_t GetLibraryVersion() { return 0x30118; }

void* GetLibraryInstance() { return libraryInstance; }

const char* GetLibraryPath() { return libraryPath; }

int GetPlatformFlag() { return platformFlag; }

void LibraryInfo_RecordLoad(const void* code) {
    libraryInstance = plat::ModuleContaining(code);
    libraryPath[0] = '\0'; // without a path there is no folder to find modules in
    Guarded([&] {
        const std::string path = plat::ModulePathOf(code);
        // The strict comparison leaves room for the terminator: 4095 characters fit, and a longer
        // path leaves the string empty rather than cut short.
        if (path.size() < sizeof libraryPath) std::memcpy(libraryPath, path.c_str(), path.size() + 1);
    });
}

void LibraryInfo_SetPlatformFlag() { platformFlag = 1; }

#include "quillcore/core/app/library_info.h"

#include <cstring>
#include <string>

#include "platform/base/modules.h"
#include "platform/base/resources.h"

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
    std::string path = plat::ModulePathOf(code);
    if (path.size() >= sizeof libraryPath) path.clear(); // no folder to find modules in
    std::memcpy(libraryPath, path.c_str(), path.size() + 1);
}

void LibraryInfo_SetPlatformFlag() { platformFlag = 1; }

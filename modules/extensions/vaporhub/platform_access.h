// The platform's operations the module uses, found by name in the process.
//
// The module names neither the runtime library nor the platform library: the
// player has both in the process when it loads the module (the test programs
// link them), so the module finds the platform's list (quillplatform_exports)
// there and binds each operation once. An operation the process lacks stays
// null; every caller tests it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/files.h"
#include "platform/base/folders.h"
#include "platform/base/import_table.h"
#include "platform/base/modules.h"
#include "platform/base/resources.h"

namespace vaporhub {

struct PlatformOperations {
    int (*showMessageBox)(plat::WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t flags);
    std::string (*modulePathOf)(const void* address);
    std::string (*programFilePath)();
    plat::FileHandle (*fileOpen)(const std::string& path, plat::FileAccess access);
    bool (*fileIsRegular)(plat::FileHandle file);
    int64_t (*fileSize)(plat::FileHandle file);
    plat::FileStatus (*fileRead)(plat::FileHandle file, void* buffer, size_t n, size_t* got);
    bool (*fileClose)(plat::FileHandle file);
    plat::ModuleHandle (*moduleContaining)(const void* address);
    bool (*registerRawResourceTable)(plat::ModuleHandle module, const char16_t* type, const plat::RawResource* resources,
                                     size_t count);
    void (*unregisterResources)(plat::ModuleHandle module);
    bool (*registerImportTable)(plat::ModuleHandle module, plat::ImportTable* table);
    void (*unregisterImportTable)(plat::ModuleHandle module, plat::ImportTable* table);
    plat::ResourceFunctionSet (*platformResourceFunctions)();
    plat::FileHandle (*fileCreate)(const std::string& path);
    plat::FileStatus (*fileWrite)(plat::FileHandle file, const void* buffer, size_t n, size_t* written);
    std::string (*tempFolderPath)();
    plat::MakeFolderResult (*makeFolder)(const std::string& path, bool privateToOwner);
    bool (*isFolder)(const std::string& path);
    std::string (*currentFolder)();
    bool (*setCurrentFolder)(const std::string& path);
    bool (*fileModificationTime)(const std::string& path, int64_t* seconds);
    bool (*setFileModificationTime)(const std::string& path, int64_t seconds);
    bool (*renameFile)(const std::string& from, const std::string& to);
    bool (*deleteFileIfAny)(const std::string& path);
    std::string (*ownTempFolder)(const std::string& name);
    plat::FileHandle (*fileCreateAsNamed)(const std::string& path);
};

// Bound at the first call.
const PlatformOperations& Platform();

// A message box without owner window (nothing when the process has no boxes).
void ShowBox(const std::u16string& text, const std::u16string& caption);

// The whole content of a regular file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// Whether the path names a regular file that can be opened for reading.
bool RegularFileExists(const std::string& path);

} // namespace vaporhub

/*
 * Gathers the base layer's operations, and the window layer's when it is linked in, into one
 * name-and-address list that modules search at run time. The list is built on the first call and
 * is unchanged afterwards, so the pointers handed out stay good while the library's static data
 * lives. Addresses are stored as untyped pointers, so a caller must cast each back to the exact
 * signature the platform's headers give that name.
 */
#include "platform/base/exports.h"

#include <iterator>
#include <vector>

#include "platform/base/file_times.h"
#include "platform/base/files.h"
#include "platform/base/folders.h"
#include "platform/base/modules.h"
#include "platform/base/time.h"

namespace {

// Names are the operations' own, without their namespace.
const QuillPlatformExport kExports[] = {
    {"NowMs", reinterpret_cast<void*>(static_cast<uint32_t (*)()>(&plat::NowMs))},
    {"ModulePathOf", reinterpret_cast<void*>(&plat::ModulePathOf)},
    {"ProgramFilePath", reinterpret_cast<void*>(&plat::ProgramFilePath)},
    {"FileOpen", reinterpret_cast<void*>(&plat::FileOpen)},
    {"FileIsRegular", reinterpret_cast<void*>(&plat::FileIsRegular)},
    {"FileSize", reinterpret_cast<void*>(&plat::FileSize)},
    {"FileRead", reinterpret_cast<void*>(&plat::FileRead)},
    {"FileClose", reinterpret_cast<void*>(&plat::FileClose)},
    {"FileCreate", reinterpret_cast<void*>(&plat::FileCreate)},
    {"FileWrite", reinterpret_cast<void*>(&plat::FileWrite)},
    {"TempFolderPath", reinterpret_cast<void*>(&plat::TempFolderPath)},
    {"OwnTempFolder", reinterpret_cast<void*>(&plat::OwnTempFolder)},
    {"MakeFolder", reinterpret_cast<void*>(&plat::MakeFolder)},
    {"IsFolder", reinterpret_cast<void*>(&plat::IsFolder)},
    {"CurrentFolder", reinterpret_cast<void*>(&plat::CurrentFolder)},
    {"SetCurrentFolder", reinterpret_cast<void*>(&plat::SetCurrentFolder)},
    {"FileModificationTime", reinterpret_cast<void*>(&plat::FileModificationTime)},
    {"SetFileModificationTime", reinterpret_cast<void*>(&plat::SetFileModificationTime)},
    {"RenameFile", reinterpret_cast<void*>(&plat::RenameFile)},
    {"DeleteFileIfAny", reinterpret_cast<void*>(&plat::DeleteFileIfAny)},
    {"FileCreateAsNamed", reinterpret_cast<void*>(&plat::FileCreateAsNamed)},
};

} // namespace

// The window layer's entries (platform/window/dialog_box.cpp), when the
// program has that layer: the base layer does not depend on it.
extern "C" const QuillPlatformExport* quillplatform_window_exports(int* count) __attribute__((weak));

extern "C" __attribute__((visibility("default"))) const QuillPlatformExport* quillplatform_exports(int* count) {
    // Built once, even when several threads make the first call together, since a function-local
    // static is initialised under a guard.
    static const std::vector<QuillPlatformExport> list = [] {
        std::vector<QuillPlatformExport> all(std::begin(kExports), std::end(kExports));
        int more = 0;
        // A weak symbol that nothing defines has a null address, so the test must come before the
        // call; more then stays 0 and the list holds the base entries alone.
        const QuillPlatformExport* window = quillplatform_window_exports ? quillplatform_window_exports(&more) : nullptr;
        if (window) all.insert(all.end(), window, window + more);
        return all;
    }();
    if (count) *count = static_cast<int>(list.size());
    return list.data();
}

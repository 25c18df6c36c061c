/*
 * Finds the platform's operations by name in the running process and offers message box and file
 * reading helpers over them. Platform() builds the table once: a Binder fetches the export list,
 * and Bind looks up one name per field. The helpers test the pointers they need before they call,
 * so a process without an operation gets a false result or no box. Files are opened, checked to be
 * regular and closed again within one call.
 */
#include "modules/extensions/vaporhub/platform_access.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/base/exports.h"
#include "platform/window/window_constants.h"

namespace vaporhub {

namespace {

// Lives only while Bind runs. Without the export symbol the list stays null, and Named then leaves
// null in the pointers it is given.
class Binder {
public:
    Binder() {
        // The entry is a function that returns the list and writes its length into count_.
        if (void* entry = FindProcessSymbol("quillplatform_exports", "libquillplatform.so"))
            list_ = reinterpret_cast<const QuillPlatformExport* (*)(int*)>(entry)(&count_);
    }
    // The cast takes its type from the field, so a field's declaration has to match the function
    // exported under that name; nothing checks it here. If a name occurs twice, the later entry
    // wins.
    template <class Signature> void Named(Signature*& out, const char* name) const {
        out = nullptr;
        for (int i = 0; list_ && i < count_; ++i)
            if (std::strcmp(list_[i].name, name) == 0) out = reinterpret_cast<Signature*>(list_[i].address);
    }

private:
    const QuillPlatformExport* list_ = nullptr;
    int count_ = 0;
};

PlatformOperations Bind() {
    PlatformOperations p{};
    const Binder b;
    b.Named(p.showMessageBox, "ShowMessageBox");
    b.Named(p.modulePathOf, "ModulePathOf");
    b.Named(p.programFilePath, "ProgramFilePath");
    b.Named(p.fileOpen, "FileOpen");
    b.Named(p.fileIsRegular, "FileIsRegular");
    b.Named(p.fileSize, "FileSize");
    b.Named(p.fileRead, "FileRead");
    b.Named(p.fileClose, "FileClose");
    b.Named(p.moduleContaining, "ModuleContaining");
    b.Named(p.registerRawResourceTable, "RegisterRawResourceTable");
    b.Named(p.unregisterResources, "UnregisterResources");
    b.Named(p.registerImportTable, "RegisterImportTable");
    b.Named(p.unregisterImportTable, "UnregisterImportTable");
    b.Named(p.platformResourceFunctions, "PlatformResourceFunctions");
    b.Named(p.fileCreate, "FileCreate");
    b.Named(p.fileWrite, "FileWrite");
    b.Named(p.tempFolderPath, "TempFolderPath");
    b.Named(p.makeFolder, "MakeFolder");
    b.Named(p.isFolder, "IsFolder");
    b.Named(p.currentFolder, "CurrentFolder");
    b.Named(p.setCurrentFolder, "SetCurrentFolder");
    b.Named(p.fileModificationTime, "FileModificationTime");
    b.Named(p.setFileModificationTime, "SetFileModificationTime");
    b.Named(p.renameFile, "RenameFile");
    b.Named(p.deleteFileIfAny, "DeleteFileIfAny");
    b.Named(p.ownTempFolder, "OwnTempFolder");
    b.Named(p.fileCreateAsNamed, "FileCreateAsNamed");
    return p;
}

// fileClose is required too, so that a file is not opened that could not be closed.
bool CanRead(const PlatformOperations& p) { return p.fileOpen && p.fileIsRegular && p.fileClose; }

} // namespace

const PlatformOperations& Platform() {
    // A function-local static: initialised at the first call, once even if threads race for it.
    static const PlatformOperations operations = Bind();
    return operations;
}

void ShowBox(const std::u16string& text, const std::u16string& caption) {
    if (auto show = Platform().showMessageBox) show(nullptr, text.c_str(), caption.c_str(), plat::mb::Ok);
}

bool RegularFileExists(const std::string& path) {
    const PlatformOperations& p = Platform();
    if (!CanRead(p)) return false;
    const plat::FileHandle file = p.fileOpen(path, plat::FileAccess::Read);
    if (file == plat::kNoFile) return false;
    const bool regular = p.fileIsRegular(file);
    p.fileClose(file);
    return regular;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    const PlatformOperations& p = Platform();
    if (!CanRead(p) || !p.fileSize || !p.fileRead) return false;
    const plat::FileHandle file = p.fileOpen(path, plat::FileAccess::Read);
    if (file == plat::kNoFile) return false;
    bool ok = false;
    // A path that is not a regular file gets size -1 and so fails the next test, yet still reaches
    // the close below.
    const int64_t size = p.fileIsRegular(file) ? p.fileSize(file) : -1;
    if (size >= 0 && static_cast<uint64_t>(size) < bytes->max_size()) {
        bytes->assign(static_cast<size_t>(size), '\0');
        size_t got = 0;
        // An empty file succeeds without a read. After a failed read the string has already been
        // resized, so callers must go by the result and not by the content.
        ok = size == 0 || p.fileRead(file, bytes->data(), bytes->size(), &got) == plat::FileStatus::Ok;
    }
    p.fileClose(file);
    return ok;
}

} // namespace vaporhub

#include "quillrun/app/startup/extra_files.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/files.h"
#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/app/pack/temp_folders.h"
#include "quillrun/app/startup/startup.h"

// Zero in the build; the builder writes the offset and count into the
// program file. Kept by the compiler and the linker although nothing names
// it, and given file bytes of its own (a writable data section).
extern "C" {
__attribute__((section(".quill_extra"), used, retain, aligned(8))) volatile uint8_t
    quillrun_extra_file_block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
}

namespace quillrun {

static_assert(std::string_view(kExtraFileSection) == ".quill_extra");

namespace {

struct ExtraFileBlock {
    uint32_t offset = 0;
    uint16_t count = 0;
};

ExtraFileBlock ReadBlock() {
    uint8_t bytes[kExtraFileBlockSize];
    for (size_t i = 0; i < kExtraFileBlockSize; ++i) bytes[i] = quillrun_extra_file_block[i];
    ExtraFileBlock block;
    block.offset = static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24);
    block.count = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    return block;
}

struct LibraryFile {
    int handle = -1;
    ~LibraryFile() {
        if (handle != -1) File_Close(handle);
    }
};

// The name at the start of a body: false when no terminator lies inside it.
bool NameOfBody(const uint8_t* body, uint32_t size, std::u16string* name, uint32_t* dataStart) {
    name->clear();
    for (uint32_t at = 0; at + 1 < size; at += 2) {
        const auto unit = static_cast<char16_t>(body[at] | body[at + 1] << 8);
        if (unit == 0) {
            *dataStart = at + 2;
            return true;
        }
        name->push_back(unit);
    }
    return false;
}

// Writes the file of one chunk body into the folder: 0 or an error id.
// The name is entered in the pack folder's names first: one that leads out of
// the folder, names a folder, lands on a member's file or folder or on an
// extra file written before (as the file system sees names), or whose folder
// no member made, is refused as damaged data. The folder is new and private
// and every name in it is known, so the file is made as named (no case-blind
// look-up, which would read the whole folder for every file).
int WriteExtraFile(const std::u16string& folder, const uint8_t* body, uint32_t size, ExtraFileFailure* failure) {
    std::u16string name;
    uint32_t dataStart = 0;
    if (!NameOfBody(body, size, &name, &dataStart)) return kErrorFile;
    std::u16string path;
    try {
        if (failure) failure->name = name;
        std::u16string relative;
        const NameCheck check = ThePack().Names().AddExtraFile(name, &relative);
        if (failure) failure->check = check;
        if (check != NameCheck::Ok) return kErrorFile;
        path = folder + relative;
    } catch (...) {
        return kErrorNoMemory;
    }
    if (!RegisterExtraFile(path.c_str())) return kErrorNoMemory;
    const plat::FileHandle out = plat::FileCreateAsNamed(plat::NativePath(path.c_str()));
    if (out == plat::kNoFile) {
        SetFailedFileName(path.c_str());
        return kErrorOpeningFile;
    }
    const uint32_t written = WriteFileExact(out, body + dataStart, size - dataStart);
    const bool closed = plat::FileClose(out);
    if (written != 0) return static_cast<int>(written);
    return closed ? 0 : static_cast<int>(QERR_WRITE);
}

// The temporary folder with a trailing separator; made first when there is
// none (it is then removed at exit): 0 or an error id.
int ExtraFileFolder(std::u16string* folder) {
    if (ThePack().TempFolder().empty()) {
        std::u16string made;
        if (int error = CreateTempFolder(&made)) return error;
        StripBackslash(made);
        ThePack().SetTempFolder(made);
        ThePack().folderForApplicationFile = true;
    }
    *folder = ThePack().TempFolder();
    AppendBackslash(*folder);
    return 0;
}

} // namespace

int WriteExtraFilesOf(const char16_t* program, uint32_t offset, uint16_t count, ExtraFileFailure* failure) {
    std::u16string folder;
    if (int error = ExtraFileFolder(&folder)) return error;
    LibraryFile file;
    if (program && *program) file.handle = File_OpenW(program, 0);
    if (file.handle == -1) {
        SetFailedFileName(program);
        return kErrorOpeningFile;
    }
    uint64_t at = offset;
    for (uint32_t i = 0; i < count; ++i) {
        // A quit request is taken between files.
        if (ThePack().stopRequested && ThePack().stopRequested()) return kExtraFilesStopped;
        if (failure) *failure = {};
        if (at > INT32_MAX || File_Seek(file.handle, static_cast<int32_t>(at)) != at) return kErrorFile;
        ChunkHeader header;
        if (int code = ReadChunkHeader(file.handle, &header)) return code;
        at += kChunkHeaderSize + uint64_t{header.size};
        if (header.size == 0) continue;
        uint8_t* body = nullptr;
        uint32_t size = 0;
        // No key exists yet: an enciphered body cannot be read.
        if (int code = ReadChunkAlloc(file.handle, header, &body, nullptr, &size)) return code;
        OwnedBlock<uint8_t> owned(body);
        if (int error = WriteExtraFile(folder, body, size, failure)) return error;
    }
    if (failure) *failure = {};
    return 0;
}

namespace {

// The error the user is shown for a failure: the library's file codes (and
// an enciphered body, which cannot be read without a key) as damaged data,
// its memory and disk-full codes as such.
int ShownError(int code) {
    if (code == static_cast<int>(QERR_MEMORY)) return kErrorNoMemory;
    if (code == static_cast<int>(QERR_DISK_FULL)) return kErrorNoTempSpace;
    if (code < 0 || code >= static_cast<int>(QERR_MEMORY)) return kErrorFile;
    return code;
}

} // namespace

int32_t ExtractExtraFiles() {
    const ExtraFileBlock block = ReadBlock();
    if (block.count == 0) return 1;
    const int error = WriteExtraFilesOf(Services().programPath, block.offset, block.count, nullptr);
    if (error != 0 && error != kExtraFilesStopped) ReportError(ShownError(error));
    return error == 0 ? 1 : 0;
}

int32_t RegisterExtraFile(const char16_t* path) {
    RuntimeList& list = Services().extraFiles;
    if (list.count == list.capacity) {
        const int32_t capacity = list.capacity + kExtraFileListGrowth;
        void* grown = std::realloc(list.items, sizeof(void*) * static_cast<size_t>(capacity));
        if (!grown) return 0;
        list.items = static_cast<void**>(grown);
        list.capacity = capacity;
    }
    const size_t bytes = (std::char_traits<char16_t>::length(path) + 1) * sizeof(char16_t);
    void* copy = std::malloc(bytes);
    if (!copy) return 0;
    std::memcpy(copy, path, bytes);
    list.items[list.count++] = copy;
    return 1;
}

void DeleteExtraFiles() {
    RuntimeList& list = Services().extraFiles;
    for (int32_t i = 0; i < list.count; ++i) {
        auto* path = static_cast<char16_t*>(list.items[i]);
        plat::RemoveFile(plat::NativePath(path));
        std::free(path);
    }
    std::free(list.items);
    list = RuntimeList{};
}

} // namespace quillrun

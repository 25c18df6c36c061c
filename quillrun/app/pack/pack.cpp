/*
 * Finds the pack that follows the ELF image in a program file, writes its members into a new
 * temporary folder and removes them again. ExtractPack makes the folder, then reads header and
 * members in stored order through one handle, each step starting where the last one left the
 * position. The first failure ends extraction but removes nothing: the folder and the listed paths
 * stay recorded for RemoveExtractedFiles. The module functions at the end look names up in the
 * extracted folder and show an error box when they fail.
 */
#include "quillrun/app/pack/pack.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <memory>
#include <new>

#include "platform/base/find.h"
#include "platform/base/folders.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/compress.h"
#include "quillcore/core/base/errors.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/pack/member_names.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/app/pack/temp_folders.h"
#include "quillrun/translation/resource_translator.h"

namespace quillrun {

namespace {

constexpr size_t kBlockSize = 32768;
// A pause follows each failed try, the last included, so a path that cannot be removed costs about
// 10 seconds.
constexpr int kRemoveTries = 10;
constexpr uint32_t kRemoveRetryMs = 1000;

std::string Native(std::u16string_view path) { return plat::NameToUtf8(NormalizeSeparators(path)); }

bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view end) {
    // The sizes are compared first because the unsigned difference would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() && plat::SameNameIgnoringCase(text.substr(text.size() - end.size()), end);
}

// Closes a file when it goes.
struct ScopedFile {
    plat::FileHandle handle;
    explicit ScopedFile(plat::FileHandle h) : handle(h) {}
    ~ScopedFile() {
        if (handle != plat::kNoFile) plat::FileClose(handle);
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
};

uint32_t ReadU16(plat::FileHandle file, uint16_t* value) {
    uint8_t bytes[2];
    uint32_t code = ReadFileExact(file, bytes, 2);
    *value = LoadLE16(bytes);
    return code;
}

uint32_t ReadU32(plat::FileHandle file, uint32_t* value) {
    uint8_t bytes[4];
    uint32_t code = ReadFileExact(file, bytes, 4);
    *value = LoadLE32(bytes);
    return code;
}

} // namespace

// Whole little-endian words are added first, then the 0 to 3 bytes left over, one at a time: 7
// bytes are one word and three single bytes. The sum is rotated left by one bit before each
// addition, so order counts. With seed 1 and the single byte 5 the result is 2 + 5 = 7.
uint32_t DataChecksum(uint32_t seed, const void* bytes, size_t n) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    uint32_t sum = seed;
    size_t whole = n & ~size_t{3};
    for (size_t i = 0; i < whole; i += 4) sum = std::rotl(sum, 1) + LoadLE32(b + i);
    for (size_t i = whole; i < n; ++i) sum = std::rotl(sum, 1) + b[i];
    return sum;
}

uint32_t FileChecksum(plat::FileHandle file, uint32_t* sum) {
    *sum = 0;
    // The sum is carried from block to block as the seed. This matches one pass over the whole
    // file because kBlockSize is a multiple of 4; a block that ended inside a word would add its
    // last bytes singly and change the result.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlockSize]);
    if (!block) return QERR_MEMORY;
    for (;;) {
        size_t got = 0;
        // The bytes got are summed before the status is looked at, so a short last block that
        // comes with the end of the file still counts.
        plat::FileStatus status = plat::FileRead(file, block.get(), kBlockSize, &got);
        *sum = DataChecksum(*sum, block.get(), got);
        if (status == plat::FileStatus::EndOfFile) return 0;
        if (status != plat::FileStatus::Ok) return QERR_READ;
    }
}

uint32_t ReadFileExact(plat::FileHandle file, void* buffer, size_t n) {
    switch (plat::FileRead(file, buffer, n, nullptr)) {
    case plat::FileStatus::Ok: return 0;
    case plat::FileStatus::EndOfFile: return QERR_END_OF_FILE;
    default: return QERR_READ;
    }
}

uint32_t WriteFileExact(plat::FileHandle file, const void* buffer, size_t n) {
    switch (plat::FileWrite(file, buffer, n, nullptr)) {
    case plat::FileStatus::Ok: return 0;
    case plat::FileStatus::DiskFull: return QERR_DISK_FULL;
    default: return QERR_WRITE;
    }
}

int64_t GetFileSizeKeepPosition(plat::FileHandle file) { return plat::FileSize(file); }

// Both files are used from their current positions, and on success the source stands just past the
// n bytes, which ReadMember relies on to find the next member. 70000 bytes go as 32768, 32768 and
// 4464.
uint32_t CopyFileBlocks(plat::FileHandle destination, plat::FileHandle source, uint32_t n) {
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlockSize]);
    if (!block) return QERR_MEMORY;
    while (n > 0) {
        uint32_t part = std::min<uint32_t>(n, kBlockSize);
        if (uint32_t code = ReadFileExact(source, block.get(), part)) return code;
        if (uint32_t code = WriteFileExact(destination, block.get(), part)) return code;
        n -= part;
    }
    return 0;
}

// Takes the end of the section header table as the end of the image, so the table must be the last
// thing in it. A table at 10000 with 30 entries of 64 bytes ends at 11920. A file without such a
// table, or one that is not 64-bit little-endian ELF, gives -1. The file position is moved.
int64_t ElfImageEnd(plat::FileHandle file) {
    uint8_t header[64];
    if (plat::FileSeek(file, 0, plat::SeekFrom::Begin) != 0 || ReadFileExact(file, header, sizeof header) != 0) return -1;
    static constexpr uint8_t kIdent[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */};
    if (!std::equal(std::begin(kIdent), std::end(kIdent), header)) return -1;
    uint64_t tableOffset = uint64_t{LoadLE32(header + 0x28)} | uint64_t{LoadLE32(header + 0x2C)} << 32;
    uint64_t entrySize = LoadLE16(header + 0x3A);
    uint64_t entries = LoadLE16(header + 0x3C);
    int64_t size = plat::FileSize(file);
    if (tableOffset == 0 || entries == 0 || size < 0) return -1;
    uint64_t end = tableOffset + entries * entrySize; // both factors 16-bit: no overflow
    // The offset is tested on its own too, because a huge one could wrap the sum round to a small
    // end that looks valid.
    if (tableOffset > static_cast<uint64_t>(size) || end > static_cast<uint64_t>(size)) return -1;
    return static_cast<int64_t>(end);
}

bool FindPack(plat::FileHandle program, int64_t* packPosition) {
    int64_t start = ElfImageEnd(program);
    int64_t size = plat::FileSize(program);
    // A size that could not be read is negative and fails here as well, being less than any valid
    // start.
    if (start < 0 || size < start) return false;
    size_t n = static_cast<size_t>(std::min<int64_t>(kPackSearchWindow, size - start));
    // The window holds the positions where the pack may begin; the 7 bytes
    // after it are read too, so that a pack at its last byte is seen whole.
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(n + 8, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (plat::FileSeek(program, start, plat::SeekFrom::Begin) == start)
        plat::FileRead(program, buffer.data(), n + 7, nullptr); // what cannot be read stays zero
    // Every byte position is tried, so the pack needs no alignment after the image, and the first
    // match wins. At i = n - 1 the second word reaches byte n + 6, still inside the buffer.
    for (size_t i = 0; i < n; ++i) {
        if (LoadLE32(&buffer[i]) == kPackMagic1 && LoadLE32(&buffer[i + 4]) == kPackMagic2) {
            *packPosition = start + static_cast<int64_t>(i);
            return true;
        }
    }
    return false;
}

// Answers 1 on success and 0 on failure, with the cause kept in extractError_. tempFolder_, which
// the look-ups use, is set only once every member has been written; packFolder_ is set earlier, so
// that removal works after a failure too.
int FilePack::ExtractPack(std::u16string_view programPath) {
    programPath_ = programPath;
    extractError_ = CreatePackFolder();
    if (extractError_ == 0) extractError_ = ReadPack();
    if (extractError_ != 0) return 0;
    tempFolder_ = packFolder_;
    StripBackslash(tempFolder_);
    folderForApplicationFile = false;
    return 1;
}

int FilePack::CreatePackFolder() {
    packFolder_ = MakeUniqueTempFolder(u"qrt");
    if (packFolder_.empty()) return kPackNoFolder;
    // The ending separator lets ReadMember join relative paths by plain appending.
    AppendBackslash(packFolder_);
    return 0;
}

int FilePack::ReadPack() {
    ScopedFile program(plat::FileOpen(Native(programPath_), plat::FileAccess::Read));
    if (program.handle == plat::kNoFile) return kPackNoProgram;
    int64_t position = 0;
    if (!FindPack(program.handle, &position)) return kPackDamaged;
    uint8_t header[kPackHeaderSize];
    if (plat::FileSeek(program.handle, position, plat::SeekFrom::Begin) != position) return QERR_READ;
    if (uint32_t code = ReadFileExact(program.handle, header, sizeof header)) return static_cast<int>(code);
    uint32_t dataOffset = LoadLE32(header + 12);
    // The stored offset counts from kPackHeaderSize bytes before the pack, so a value equal to
    // kPackHeaderSize means the pack's first byte. Zero stays zero and stands for no application
    // data.
    applicationDataOffset_ = dataOffset ? position + dataOffset - static_cast<int64_t>(kPackHeaderSize) : 0;
    runOptions_ = LoadLE32(header + 20);
    uint32_t count = LoadLE32(header + 28);
    extracted_.clear();
    names_.Clear();
    failedMember_.clear();
    nameCheck_ = NameCheck::Ok;
    int64_t programSize = plat::FileSize(program.handle);
    for (uint32_t k = 0; k < count; ++k) {
        // A stop request is looked at only between members, so one that comes during a large
        // member waits until it is done.
        if (stopRequested && stopRequested()) return kPackStopped;
        if (int error = ReadMember(program.handle, programSize)) return error;
        // Cleared only after success, so that after an error it still names the member that
        // failed.
        failedMember_.clear();
    }
    return 0;
}

// Reads one record: a 2-byte name length in characters, the name in UTF-16, a 4-byte checksum, a
// 4-byte stored size and the stored bytes. A name of 5 characters puts 2 + 10 + 4 + 4 = 20 bytes
// before the data. On success the program file stands at the next record; after an error its
// position is of no use.
int FilePack::ReadMember(plat::FileHandle program, int64_t programSize) {
    uint16_t length = 0;
    if (uint32_t code = ReadU16(program, &length)) return static_cast<int>(code);
    if (length == 0 || length >= kMaxPath) return kPackDamaged;
    std::vector<uint8_t> stored(length * 2u);
    if (uint32_t code = ReadFileExact(program, stored.data(), stored.size())) return static_cast<int>(code);
    std::u16string name(length, u'\0');
    for (size_t i = 0; i < length; ++i) name[i] = static_cast<char16_t>(LoadLE16(&stored[i * 2]));
    // A member never lands outside the pack folder, its folders are the ones
    // removal at exit finds, and it lands on no file or folder written before
    // as the file system sees names: a name written before would be written
    // again over a file that may be in use (the runtime library is mapped
    // from its member as soon as a compressed member is expanded). The pack
    // folder is new and private and every name in it is known: the member's
    // folders and file are made as named, with no look-up in the folder
    // (which would read it whole for every member). The builder refuses the
    // same names by the same code.
    std::u16string relative;
    std::vector<std::u16string> newFolders;
    try {
        failedMember_ = name;
        nameCheck_ = names_.AddMember(name, &relative, &newFolders);
    } catch (const std::bad_alloc&) {
        return kPackNoList;
    }
    // A clash of names is reported with the code of the disk step it would have spoiled; the exact
    // cause stays in nameCheck_.
    switch (nameCheck_) {
    case NameCheck::Ok: break;
    case NameCheck::FileInTheWay: return kPackNoFolder;
    case NameCheck::FolderInTheWay: return kPackNoMember;
    default: return kPackDamaged;
    }
    std::u16string path = NormalizeSeparators(packFolder_ + relative);
    try {
        extracted_.push_back(path); // listed first, so that a half-written file goes at exit
    } catch (const std::bad_alloc&) {
        return kPackNoList;
    }
    uint32_t checksum = 0, size = 0;
    if (uint32_t code = ReadU32(program, &checksum)) return static_cast<int>(code);
    // The list runs from the outermost folder inwards, so each parent exists before its child.
    // These folders are new by the name check, and any result but Made is an error.
    for (const std::u16string& folder : newFolders)
        if (plat::MakeFolderAsNamed(Native(packFolder_ + folder)) != plat::MakeFolderResult::Made) return kPackNoFolder;
    ScopedFile member(plat::FileCreateAsNamed(Native(path)));
    if (member.handle == plat::kNoFile) return kPackNoMember;
    if (uint32_t code = ReadU32(program, &size)) return static_cast<int>(code);

    int64_t start = plat::FileTell(program);
    // Both positions must be known before the subtraction below, as a negative one would make the
    // limit meaningless.
    if (start < 0 || programSize < 0) return QERR_READ;
    // Stored bytes that run past the file are a short read, as reading them would say.
    if (size > programSize - start) return QERR_END_OF_FILE;
    // Inflate_FileToFile takes a signed 32-bit size, and anything larger would turn negative in
    // the cast.
    if (size > static_cast<uint32_t>(INT32_MAX)) return kPackDamaged;
    if (plat::SameNameIgnoringCase(name, kRuntimeLibraryMember)) {
        // Stored as it is: the other members are expanded by this library.
        if (uint32_t code = CopyFileBlocks(member.handle, program, size)) return static_cast<int>(code);
    } else {
        if (uint32_t code = Inflate_FileToFile(member.handle, program, static_cast<int32_t>(size))) return static_cast<int>(code);
        // The next record begins right after the stored bytes, however far the expander has read.
        // With start 5000 and size 1200 that is 6200.
        if (plat::FileSeek(program, start + size, plat::SeekFrom::Begin) != start + size) return QERR_READ;
    }
    // Only these members are verified; for others the stored checksum is read and not compared.
    // The sum is taken over the finished file, read back from its beginning, so it covers the
    // expanded bytes and not the stored ones.
    if (EndsWithIgnoringCase(name, u".qlx")) {
        uint32_t sum = 0;
        if (plat::FileSeek(member.handle, 0, plat::SeekFrom::Begin) != 0) return QERR_READ;
        if (uint32_t code = FileChecksum(member.handle, &sum)) return static_cast<int>(code);
        if (sum != checksum) return kPackDamaged;
    }
    return 0;
}

plat::ModuleHandle FilePack::LoadRuntimeLibrary() {
    // The module is loaded once and shared by later calls. A failed load leaves null, so the next
    // call tries again.
    if (runtimeLibrary_) return runtimeLibrary_;
    std::u16string path = packFolder_;
    AppendBackslash(path);
    path += kRuntimeLibraryMember;
    runtimeLibrary_ = plat::LoadModule(path.c_str());
    return runtimeLibrary_;
}

void FilePack::RemoveExtractedFiles() {
    // The library goes first because it is mapped from a file in the folder, and the translator
    // must let go of the module while its handle is still valid.
    if (runtimeLibrary_) {
        if (runtimeLibraryTranslated) ResourceTranslator().RemoveModule(runtimeLibrary_);
        plat::FreeModule(runtimeLibrary_);
        runtimeLibrary_ = nullptr;
        runtimeLibraryTranslated = false;
    }
    std::u16string packFolder = packFolder_;
    StripBackslash(packFolder);
    for (const std::u16string& path : extracted_) {
        for (int attempt = 0; attempt < kRemoveTries; ++attempt) {
            if (plat::RemoveFile(Native(path)) != plat::RemoveResult::Failed) {
                // The sub-folders the member was written into, once empty.
                std::u16string folder = path;
                // Climbs from the file towards the pack folder and stops before removing that
                // folder itself. With "/tmp/q" and "/tmp/q/a/b.txt" the first cut is at 8 and
                // removes "/tmp/q/a"; the next is at 6, the length of the pack folder, and ends
                // the climb. A folder that other members still occupy also ends it, and goes with
                // the last of them.
                for (;;) {
                    size_t cut = folder.find_last_of(u'/');
                    if (cut == std::u16string::npos || cut <= packFolder.size()) break;
                    folder.erase(cut);
                    if (plat::RemoveFolder(Native(folder)) == plat::RemoveResult::Failed) break;
                }
                break;
            }
            plat::SleepMs(kRemoveRetryMs);
        }
    }
    extracted_.clear();
    names_.Clear();
    if (!packFolder.empty()) {
        for (int attempt = 0; attempt < kRemoveTries; ++attempt) {
            if (plat::RemoveFolder(Native(packFolder)) != plat::RemoveResult::Failed) break;
            plat::SleepMs(kRemoveRetryMs);
        }
        // The folder is forgotten even when every try to remove it has failed.
        ForgetTempFolder(packFolder);
    }
    packFolder_.clear();
    tempFolder_.clear();
    programPath_.clear();
}

std::u16string FilePack::FindInTempFolder(std::u16string_view name) const { return FindNameInFolder(tempFolder_, name); }

const char* PackErrorText(int error) {
    switch (error) {
    case 0: return "";
    case kPackNoProgram: return "the program file cannot be opened";
    case kPackDamaged: return "the pack is damaged";
    case kPackNoList: return "out of memory for the list of written files";
    case kPackNoFolder: return "a folder cannot be made";
    case kPackNoMember: return "a member's file cannot be created";
    case kPackStopped: return "a quit request came";
    case static_cast<int>(QERR_END_OF_FILE): return "the pack runs past the end of the program file";
    case static_cast<int>(QERR_DISK_FULL): return "the disk is full";
    // Other codes, such as QERR_READ, QERR_WRITE and QERR_MEMORY, share this general text.
    default: return "a member cannot be read or written";
    }
}

FilePack& ThePack() {
    static FilePack pack;
    return pack;
}

namespace {

// The name's last part, as the boxes show it.
std::u16string ShownModuleName(std::u16string_view name) {
    // The colon counts as a separator too, so "C:x.qlx" is shown as "x.qlx". A name with no
    // separator is shown whole.
    const size_t folderEnd = name.find_last_of(u"\\/:");
    return std::u16string(name.substr(folderEnd == std::u16string_view::npos ? 0 : folderEnd + 1));
}

// Whether a file opens at the path.
bool FileOpens(const std::u16string& path) {
    const plat::FileHandle file = plat::FileOpen(plat::NativePath(path.c_str()), plat::FileAccess::Read);
    plat::FileClose(file);
    return file != plat::kNoFile;
}

} // namespace

// A name that would leave the folder is never looked up and counts as missing. When loading fails,
// a second opening of the file picks the message: a file that opens but does not load gets
// kErrorModuleLoad, anything else kErrorModuleMissing. The box is shown here, so a null answer has
// already been reported.
plat::ModuleHandle LoadTempFolderModule(std::u16string_view name) {
    const std::u16string path = IsNameInsideFolder(name) ? ThePack().FindInTempFolder(name) : std::u16string();
    if (plat::ModuleHandle module = path.empty() ? nullptr : plat::LoadModule(path.c_str())) return module;
    const bool exists = !path.empty() && FileOpens(path);
    ShowNamedErrorMessage(Services().mainWindow, exists ? kErrorModuleLoad : kErrorModuleMissing, ShownModuleName(name).c_str());
    return nullptr;
}

// Works as LoadTempFolderModule but only finds the file: success means that it opens, not that it
// would load as a module. An empty answer comes after the box has been shown.
std::u16string FindTempFolderModule(std::u16string_view name) {
    const std::u16string path = IsNameInsideFolder(name) ? ThePack().FindInTempFolder(name) : std::u16string();
    if (!path.empty() && FileOpens(path)) return path;
    ShowNamedErrorMessage(Services().mainWindow, kErrorModuleMissing, ShownModuleName(name).c_str());
    return {};
}

} // namespace quillrun

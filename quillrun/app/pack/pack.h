// The file pack: the runtime library and the modules an application needs,
// carried after the program's ELF image. At start the pack is found in the
// program's own file and every member is written into a fresh temporary
// folder; at exit the written files and the folder are removed again.
//
// Pack layout (little-endian): a 32-byte header {magic 0x77777777, magic
// 0x12478749, header size, application-data offset, -, run options, -, member
// count}, then per member {u16 name length 1..259, UTF-16 name, u32 checksum,
// u32 stored size, stored bytes}. The runtime library member is stored as it
// is; every other member is a zlib stream. The application data follows the
// last member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/modules.h"
#include "quillrun/app/pack/member_names.h"

namespace quillrun {

inline constexpr uint32_t kPackMagic1 = 0x77777777;
inline constexpr uint32_t kPackMagic2 = 0x12478749;
inline constexpr size_t kPackHeaderSize = 32;
// Bytes after the program image in which the pack may begin.
inline constexpr uint32_t kPackSearchWindow = 1400000;
// The runtime library's member name, also its file name in the temporary folder.
inline constexpr std::u16string_view kRuntimeLibraryMember = u"quillcore.so";
// Run option bit: wait for the vertical blank when presenting.
inline constexpr uint32_t kRunOptionVerticalBlank = 0x1;

// Answers of ReadPack and CreatePackFolder (never shown to the user).
enum PackError : int {
    kPackNoProgram = 100, // the program file cannot be opened
    kPackDamaged = 101,   // no pack; a bad or repeated member name, a stored
                          // size beyond 2 GB or a bad checksum
    kPackNoList = 102,    // the list of written files cannot be made
    kPackNoFolder = 103,  // a folder cannot be made
    kPackNoMember = 104,  // a member's file cannot be created
    kPackStopped = 105,   // a quit request came while the members were written
};
// What an answer of ReadPack means, in words (the builder names the player's
// reason with it).
const char* PackErrorText(int error);

// The rotate-and-add checksum: for each whole 32-bit little-endian word,
// sum = rotate-left(sum, 1) + word; then the same for each remaining byte.
uint32_t DataChecksum(uint32_t seed, const void* bytes, size_t n);
// The same over an open file from its position to its end, read in blocks of
// 32,768 bytes. 0 or the read's error code.
uint32_t FileChecksum(plat::FileHandle file, uint32_t* sum);

// Read or write exactly n bytes: 0, or a file-stream error code (end of file
// or a short read as QERR_END_OF_FILE; a full disk or a short write as
// QERR_DISK_FULL).
uint32_t ReadFileExact(plat::FileHandle file, void* buffer, size_t n);
uint32_t WriteFileExact(plat::FileHandle file, const void* buffer, size_t n);
// The file's size, its position unchanged; -1 on failure.
int64_t GetFileSizeKeepPosition(plat::FileHandle file);
// Copies n bytes between two files from their positions in 32,768-byte
// blocks: 0 or a file-stream error code.
uint32_t CopyFileBlocks(plat::FileHandle destination, plat::FileHandle source, uint32_t n);

// Where the program image of an ELF file ends: the end of its section table.
// -1 when the file is no 64-bit little-endian ELF file or the table lies
// outside it.
int64_t ElfImageEnd(plat::FileHandle file);
// Looks for the pack's magic words in the window of kPackSearchWindow bytes
// that begins where the ELF image ends; the first match is the pack.
bool FindPack(plat::FileHandle program, int64_t* packPosition);

// The pack of this run and the temporary folder it was written into.
class FilePack {
public:
    // Makes the pack folder and writes the members of the program file's pack
    // into it. 1 on success, 0 on failure (what was written is removed by
    // RemoveExtractedFiles).
    int ExtractPack(std::u16string_view programPath);
    // The answer of the step of ExtractPack that failed; 0 after success.
    int ExtractError() const { return extractError_; }
    // The name of the member whose reading failed (empty when the failure
    // came before a name or after the last member), and what the name rule
    // said of it.
    const std::u16string& FailedMember() const { return failedMember_; }
    NameCheck FailedNameCheck() const { return nameCheck_; }
    // Makes a new folder, private to the user, in the system's folder for
    // temporary files: 0 or kPackNoFolder.
    int CreatePackFolder();
    // Writes the members into the pack folder: 0 or an error (PackError or a
    // file-stream code).
    int ReadPack();
    // Loads the runtime library from the pack folder (by its bare name when
    // there is none) and keeps it; null when it does not load.
    plat::ModuleHandle LoadRuntimeLibrary();
    // At exit: unregisters and frees the runtime library, removes every
    // written file with its emptied sub-folders and then the pack folder,
    // retrying what stays for ten seconds.
    void RemoveExtractedFiles();

    // The path of the entry of the temporary folder whose name equals the
    // given one without regard to case; empty when there is none.
    std::u16string FindInTempFolder(std::u16string_view name) const;

    const std::u16string& ProgramPath() const { return programPath_; }
    // The pack folder, with a trailing separator.
    const std::u16string& PackFolder() const { return packFolder_; }
    // The temporary folder: the pack folder without its trailing separator.
    const std::u16string& TempFolder() const { return tempFolder_; }
    // Names the temporary folder of a run without a pack (the application
    // data may record one).
    void SetTempFolder(std::u16string_view folder) { tempFolder_ = folder; }
    // Where the application data begins in the program file; 0 when it holds none.
    int64_t ApplicationDataOffset() const { return applicationDataOffset_; }
    uint32_t RunOptions() const { return runOptions_; }
    // Every member's path, in pack order, listed before the file was made.
    const std::vector<std::u16string>& ExtractedFiles() const { return extracted_; }
    plat::ModuleHandle RuntimeLibrary() const { return runtimeLibrary_; }
    // The names written into the pack folder: the members', then the extra
    // files' (start-up enters them as it writes them).
    FolderNames& Names() { return names_; }

    // Set when the temporary folder was made for an application file rather
    // than for the pack; shutdown then removes it.
    bool folderForApplicationFile = false;
    // Asked before each member is written (null: never): true ends the
    // writing with kPackStopped. Start-up hands in the quit requests.
    bool (*stopRequested)() = nullptr;
    // Set by start-up when it registered the runtime library's translation
    // file; the registration is dropped before the library is freed.
    bool runtimeLibraryTranslated = false;

private:
    int ReadMember(plat::FileHandle program, int64_t programSize);

    int extractError_ = 0;
    std::u16string programPath_;
    std::u16string packFolder_;
    std::u16string tempFolder_;
    int64_t applicationDataOffset_ = 0;
    uint32_t runOptions_ = 0;
    std::vector<std::u16string> extracted_;
    FolderNames names_;
    std::u16string failedMember_;
    NameCheck nameCheck_ = NameCheck::Ok;
    plat::ModuleHandle runtimeLibrary_ = nullptr;
};

// The pack of this process.
FilePack& ThePack();

// Loads the module of the temporary folder whose name (relative, with the
// extension of its kind) equals the given one without regard to case; a name
// leading out of the folder is not looked for. Without a module a box owned by
// the main window names the name's last part: 13 when no such file opens,
// else 21 (it is no loadable module).
plat::ModuleHandle LoadTempFolderModule(std::u16string_view name);
// The path of that module's file, or empty after the box of 13 when no such
// file opens: where the module is looked for but not loaded (the builder's
// check of a packed application).
std::u16string FindTempFolderModule(std::u16string_view name);

} // namespace quillrun

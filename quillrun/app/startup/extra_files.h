// Extra files: files that an application's modules need beside them. The
// program carries them after its application data; start-up writes them into
// the temporary folder and shutdown deletes them again.
//
// The program finds them through a block of its own data that the builder
// patches, kept in an ELF section of its own (kExtraFileSection) so that the
// builder finds it by name: u32 file offset of the first chunk, u16 count of
// chunks, two bytes of padding, little-endian; all zero in a program that
// carries none. The chunks follow one another from that offset: each an
// application-data chunk (8-byte header, body in any of the chunk forms) whose
// body is a NUL-terminated UTF-16 file name followed by the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quillrun/app/pack/member_names.h"

// The block itself. Volatile: the builder changes it in the file after the
// build, so no read of it may be folded into a constant.
extern "C" volatile uint8_t quillrun_extra_file_block[8];

namespace quillrun {

inline constexpr char kExtraFileSection[] = ".quill_extra";
inline constexpr size_t kExtraFileBlockSize = 8;
// The list of written files grows by this many entries at a time.
inline constexpr int32_t kExtraFileListGrowth = 10;

// The answer of WriteExtraFilesOf when a quit request came (never shown).
inline constexpr int kExtraFilesStopped = -2;

// The extra file WriteExtraFilesOf stopped at: its name (empty when the
// failure came before it) and what the name rule said of it.
struct ExtraFileFailure {
    std::u16string name;
    NameCheck check = NameCheck::Ok;
};

// Writes the extra files of the block whose chunks lie at `offset` in the
// program file into the pack's temporary folder (made first when there is
// none). Each name is entered in the pack folder's names
// (FolderNames::AddExtraFile) and its file made as named; each path is
// recorded (RegisterExtraFile) before its file is created. A name the rule
// refuses (leading out of the folder, naming a folder, landing on a member's
// file or folder or on an extra file written before as the file system sees
// names, in a folder no member made), an empty name and one without its
// terminator inside the body are damaged data (9). The pack's stopRequested is
// asked before each file. 0, kExtraFilesStopped, an error id or a file-stream
// code; `failure` (may be null) names the file it stopped at.
int WriteExtraFilesOf(const char16_t* programPath, uint32_t offset, uint16_t count, ExtraFileFailure* failure);
// Writes the extra files of this program's block (WriteExtraFilesOf). Errors
// are shown while the error boxes are on; a quit request ends the writing
// without a word. 1 when every file was written, else 0 (what was written
// stays recorded for DeleteExtraFiles).
int32_t ExtractExtraFiles();
// Adds a copy of the path to the list of written files: 1, or 0 out of memory.
int32_t RegisterExtraFile(const char16_t* path);
// Deletes every recorded file and frees the list.
void DeleteExtraFiles();

} // namespace quillrun

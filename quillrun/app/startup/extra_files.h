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

// The block itself. Volatile: the builder changes it in the file after the
// build, so no read of it may be folded into a constant.
extern "C" volatile uint8_t quillrun_extra_file_block[8];

namespace quillrun {

inline constexpr char kExtraFileSection[] = ".quill_extra";
inline constexpr size_t kExtraFileBlockSize = 8;
// The list of written files grows by this many entries at a time.
inline constexpr int32_t kExtraFileListGrowth = 10;

// Writes the extra files of the block into the temporary folder (made first
// when there is none) and records each path before it is created. A name that
// would lead out of the folder (a ".." part, a leading separator, a drive or
// colon), an empty name, one without its terminator inside the body and the
// name of a file the pack wrote are refused as damaged data (9). Errors are
// shown while the error boxes are on. 1 when every file was written, else 0
// (what was written stays recorded for DeleteExtraFiles).
int32_t ExtractExtraFiles();
// Adds a copy of the path to the list of written files: 1, or 0 out of memory.
int32_t RegisterExtraFile(const char16_t* path);
// Deletes every recorded file and frees the list.
void DeleteExtraFiles();

} // namespace quillrun

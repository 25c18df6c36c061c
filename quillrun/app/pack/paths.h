// Path routines of the player: separators, extensions, folders recorded in the
// application data, making folder paths, and names looked up without regard
// to case.
//
// Paths are UTF-16. '/' separates their parts and "/" is the only root; a '\'
// that comes from application data is read as a separator too and written as
// '/'. There are no drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillrun/app/pack/member_names.h" // IsNameInsideFolder

namespace quillrun {

// Characters of a path buffer, its terminator included.
inline constexpr size_t kMaxPath = 260;

inline bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
// '\' turned into '/'.
std::u16string NormalizeSeparators(std::u16string_view path);

// Appends a separator to a non-empty path that does not end with one.
void AppendBackslash(std::u16string& path);
// Removes a trailing separator, except from the root "/".
void StripBackslash(std::u16string& path);
// Replaces the text from the last '.' with the extension (which includes its
// dot); appends it when there is no '.' or a separator follows the last one.
void ReplaceFileExtension(std::u16string& path, std::u16string_view extension);

// True when the folder (the folder path cut after its last separator) is
// shorter than the file path and begins it, compared without regard to case
// and with either separator; the rest of the file path then goes to
// *remainder (when given). False when the folder path has no separator or
// either path is empty.
bool IsPathInFolder(std::u16string_view folder, std::u16string_view file, std::u16string* remainder);

// What file-name relocation needs of the current application.
struct RelocationContext {
    std::u16string folderA; // recorded folder path tried first (chunk 0x222f)
    std::u16string folderB; // then this one (chunk 0x222e)
    bool filesInTempFolder = false; // flag word 3, bit 0x40
    std::u16string tempFolder;      // the temporary folder, no trailing separator
    std::u16string applicationFile; // path of the application file
};

// Rewrites a path (a terminated buffer of kMaxPath characters) that lies in
// one of the recorded folders: to the temporary folder, or to the application
// file's folder, followed by the rest of the path. Answers true when it did.
// A path in no recorded folder, or whose new form would not fit the buffer, is
// left as it is.
bool RelocateFileName(char16_t* path, const RelocationContext& where);

// The relocation used by the callbacks below (null: none; they then change
// nothing). Making an application current (SetCurrentApplication) sets its
// own; this sets another until the next application is made current.
void SetCurrentRelocation(const RelocationContext* where);
const RelocationContext* CurrentRelocation();
// The file-name callbacks handed to extension modules: RelocateFileName on a
// UTF-16 path, or on an 8-bit path in the system code page (both buffers of
// kMaxPath characters).
void UpdateFileNameCallbackW(void* reserved, char16_t* path);
void UpdateFileNameCallbackA(void* reserved, char* path);

// Makes the folders of a file path (everything up to its last separator),
// level by level, without changing the current folder. 0 on success, 1 when a
// level can be neither made nor found as a folder, -1 out of memory.
int MakeDirectoryPath(std::u16string_view path);

// Makes a folder current (a trailing separator removed). False when refused.
bool SetCurrentDirectoryFromPath(std::u16string_view path);

// The path of the entry of the folder whose name (it may hold sub-folders)
// equals the given one without regard to case; empty when there is none or
// the name would lead out of the folder.
std::u16string FindNameInFolder(std::u16string_view folder, std::u16string_view name);

} // namespace quillrun

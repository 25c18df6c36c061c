// Files by path: their modification times, replacing one by another, and
// removing them (through the platform's list for modules).
//
// Paths are native (UTF-8, '/'), looked up again without regard to case when
// they do not exist as written, as in files.h.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The file's modification time in whole seconds since 1970 (negative
// before); false when nothing of that name exists.
bool FileModificationTime(const std::string& path, int64_t* seconds);
// Sets the file's modification time (and its access time) to the seconds.
bool SetFileModificationTime(const std::string& path, int64_t seconds);
// Moves the file to the other name in one step, replacing a file there.
bool RenameFile(const std::string& from, const std::string& to);
// Removes a file; true when it is gone or was not there.
bool DeleteFileIfAny(const std::string& path);

} // namespace plat

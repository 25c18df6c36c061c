/*
 * Reads and sets modification times, renames and deletes, each on the path that ResolvePathCase
 * returns, and reports failure as false.
 */
#include "platform/base/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/files.h"

namespace plat {

bool FileModificationTime(const std::string& path, int64_t* seconds) {
    if (path.empty()) return false;
    struct stat st{};
    if (::stat(ResolvePathCase(path).c_str(), &st) != 0) return false;
    if (seconds) *seconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool SetFileModificationTime(const std::string& path, int64_t seconds) {
    if (path.empty()) return false;
    timespec times[2];
    // The two entries are access and modification time, in that order; both get the same whole
    // second.
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, ResolvePathCase(path).c_str(), times, 0) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    return std::rename(ResolvePathCase(from).c_str(), ResolvePathCase(to).c_str()) == 0;
}

bool DeleteFileIfAny(const std::string& path) {
    if (path.empty()) return true;
    // errno counts only after unlink has failed; a file already gone is success.
    return ::unlink(ResolvePathCase(path).c_str()) == 0 || errno == ENOENT;
}

} // namespace plat

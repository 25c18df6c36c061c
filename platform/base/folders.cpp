/*
 * Turns folder and file operations into direct system calls and errno into small result enums.
 * Most functions first pass the path through ResolvePathCase; MakeFolderAsNamed and IsOwnFolder
 * take it exactly as written. An empty path is turned away before any system call. Nothing is
 * stored here, but SetCurrentFolder moves the starting point of relative paths for the whole
 * process, its other threads included.
 */
#include "platform/base/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/base/files.h"
#include "platform/base/own_folders.h"

namespace plat {

MakeFolderResult MakeFolder(const std::string& path, bool privateToOwner) {
    if (path.empty()) return MakeFolderResult::Failed;
    return MakeFolderAsNamed(ResolvePathCase(path), privateToOwner);
}

MakeFolderResult MakeFolderAsNamed(const std::string& path, bool privateToOwner) {
    if (path.empty()) return MakeFolderResult::Failed;
    // The process's mask takes bits off the mode: under 022, 0777 gives a folder of 0755, while
    // 0700 stays 0700.
    if (::mkdir(path.c_str(), privateToOwner ? 0700 : 0777) == 0) return MakeFolderResult::Made;
    return errno == EEXIST ? MakeFolderResult::Exists : MakeFolderResult::Failed;
}

RemoveResult RemoveFile(const std::string& path) {
    if (path.empty()) return RemoveResult::NotFound;
    if (::unlink(ResolvePathCase(path).c_str()) == 0) return RemoveResult::Removed;
    // A name too long for the file system names no file either.
    return errno == ENOENT || errno == ENAMETOOLONG ? RemoveResult::NotFound : RemoveResult::Failed;
}

RemoveResult RemoveFolder(const std::string& path) {
    if (path.empty()) return RemoveResult::NotFound;
    if (::rmdir(ResolvePathCase(path).c_str()) == 0) return RemoveResult::Removed;
    // As for files: a name too long for the file system names no folder.
    return errno == ENOENT || errno == ENAMETOOLONG ? RemoveResult::NotFound : RemoveResult::Failed;
}

bool IsFolder(const std::string& path) {
    if (path.empty()) return false;
    std::string real = ResolvePathCase(path);
    struct stat st;
    // stat follows links, so a link to a folder passes here, unlike in IsOwnFolder.
    return ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(real.c_str(), R_OK | X_OK) == 0;
}

bool IsOwnFolder(const std::string& path) {
    if (path.empty()) return false;
    // O_PATH needs no read permission on the folder, and O_NOFOLLOW makes a link fail. Ownership
    // is then read from the descriptor, so both checks concern the same folder.
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool own = OwnershipOf(fd) != FolderOwnership::NotOwn;
    ::close(fd);
    return own;
}

std::string OwnTempFolder(const std::string& name) { return OwnFolderIn(TempFolderPath(), name); }

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool SetCurrentFolder(const std::string& path) { return !path.empty() && ::chdir(ResolvePathCase(path).c_str()) == 0; }

} // namespace plat

#include "platform/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/base/find.h"
#include "platform/base/utf.h"

namespace plat {

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of a folder whose name equals `name` without regard to case (as
// the folder search compares names). An entry of exactly that name wins; else
// the first of the case-blind matches in byte order, whatever order the folder
// lists them in.
bool FindInFolder(const std::string& folder, const std::string& name, std::string* found) {
    if (name.find_first_of("*?") != std::string::npos) return false;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::u16string wanted = NameToUtf16(name);
    bool ok = false;
    while (dirent* entry = ::readdir(dir)) {
        if (name == entry->d_name) {
            *found = entry->d_name;
            ok = true;
            break;
        }
        if (MatchFileName(wanted.c_str(), NameToUtf16(entry->d_name).c_str()) && (!ok || *found > entry->d_name)) {
            *found = entry->d_name;
            ok = true;
        }
    }
    ::closedir(dir);
    return ok;
}

void SplitLast(const std::string& path, std::string* folder, std::string* last) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder->clear();
        *last = path;
    } else {
        *folder = path.substr(0, slash + 1);
        *last = path.substr(slash + 1);
    }
}

int OpenFlags(FileAccess access) {
    switch (access) {
    case FileAccess::Write: return O_WRONLY;
    case FileAccess::ReadWrite: return O_RDWR;
    default: return O_RDONLY;
    }
}

} // namespace

std::string ResolvePathCase(const std::string& path) {
    if (path.empty() || Exists(path)) return path;
    std::string out;
    size_t pos = 0;
    if (path[0] == '/') {
        out = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        size_t end = slash == std::string::npos ? path.size() : slash;
        std::string part = path.substr(pos, end - pos);
        std::string candidate = out + part;
        if (part.empty() || part == "." || part == ".." || Exists(candidate)) {
            out = candidate;
        } else {
            std::string found;
            if (!FindInFolder(out, part, &found)) return out + path.substr(pos); // the rest as written
            out += found;
        }
        if (slash == std::string::npos) break;
        out += '/';
        pos = slash + 1;
    }
    return out;
}

bool FileLock(FileHandle file, FileLockKind kind, bool wait) {
    int operation = (kind == FileLockKind::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    int r;
    do {
        r = ::flock(file, operation);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool FileUnlock(FileHandle file) { return ::flock(file, LOCK_UN) == 0; }

namespace {

// Opens without waiting (the open of a FIFO waits for its other end) and
// refuses what is no file to read or write: a folder, a FIFO, a socket. What
// it keeps is then read and written with waits as usual.
FileHandle OpenFile(const std::string& path, int flags, bool* taken = nullptr) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (taken) *taken = errno == EEXIST;
        return kNoFile;
    }
    struct stat st;
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

} // namespace

FileHandle FileCreate(const std::string& path) {
    if (path.empty()) return kNoFile;
    return OpenFile(ResolvePathCase(path), O_RDWR | O_CREAT | O_TRUNC);
}

FileHandle FileCreateNew(const std::string& path, bool* taken) {
    if (taken) *taken = false;
    if (path.empty()) return kNoFile;
    return OpenFile(ResolvePathCase(path), O_RDWR | O_CREAT | O_EXCL, taken);
}

FileHandle FileCreateAsNamed(const std::string& path) {
    if (path.empty()) return kNoFile;
    return OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
}

FileHandle OpenPrivateFile(const std::string& path, bool create, bool* missing) {
    if (missing) *missing = false;
    if (path.empty()) return kNoFile;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        return kNoFile;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

uint32_t UserId() { return static_cast<uint32_t>(::geteuid()); }

FileHandle FileOpen(const std::string& path, FileAccess access) {
    if (path.empty()) return kNoFile;
    return OpenFile(ResolvePathCase(path), OpenFlags(access));
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::string folder, last;
    SplitLast(path, &folder, &last);
    // The folder as it exists on disk; the search then matches the last
    // component, wildcards and all, without regard to case.
    std::u16string pattern = NameToUtf16((folder.empty() ? std::string() : ResolvePathCase(folder)) + last);
    FindRecord record;
    FindHandle search = FindFirst(pattern.c_str(), &record);
    if (search == kInvalidFindHandle) return false;
    FindClose(search);
    return true;
}

bool FileClose(FileHandle file) {
    if (file < 0) return false;
    return ::close(file) == 0;
}

int64_t FileSeek(FileHandle file, int64_t offset, SeekFrom from) {
    int whence = from == SeekFrom::Current ? SEEK_CUR : from == SeekFrom::End ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(file, static_cast<off_t>(offset), whence);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t FileTell(FileHandle file) { return FileSeek(file, 0, SeekFrom::Current); }

int64_t FileSize(FileHandle file) {
    struct stat st;
    if (::fstat(file, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileIsRegular(FileHandle file) {
    struct stat st;
    return ::fstat(file, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
// Reads until n bytes are in, the end or an error; `at` < 0 reads from the
// file's position, else at that offset (the position untouched).
FileStatus ReadFully(FileHandle file, int64_t at, void* buffer, size_t n, size_t* got) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    FileStatus status = FileStatus::Ok;
    while (done < n) {
        size_t chunk = n - done;
        if (chunk > static_cast<size_t>(INT_MAX)) chunk = INT_MAX;
        ssize_t r = at < 0 ? ::read(file, out + done, chunk)
                           : ::pread(file, out + done, chunk, static_cast<off_t>(at + int64_t(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            status = FileStatus::Failed;
            break;
        }
        if (r == 0) {
            status = FileStatus::EndOfFile;
            break;
        }
        done += static_cast<size_t>(r);
    }
    if (got) *got = done;
    return status;
}
} // namespace

FileStatus FileRead(FileHandle file, void* buffer, size_t n, size_t* got) { return ReadFully(file, -1, buffer, n, got); }

FileStatus FileReadAt(FileHandle file, int64_t offset, void* buffer, size_t n, size_t* got) {
    if (offset < 0) {
        if (got) *got = 0;
        return FileStatus::Failed;
    }
    return ReadFully(file, offset, buffer, n, got);
}

FileStatus FileWrite(FileHandle file, const void* buffer, size_t n, size_t* written) {
    auto* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    FileStatus status = FileStatus::Ok;
    while (done < n) {
        size_t chunk = n - done;
        if (chunk > static_cast<size_t>(INT_MAX)) chunk = INT_MAX;
        ssize_t w = ::write(file, in + done, chunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            status = (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) ? FileStatus::DiskFull : FileStatus::Failed;
            break;
        }
        if (w == 0) {
            status = FileStatus::DiskFull;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (written) *written = done;
    return status;
}

} // namespace plat

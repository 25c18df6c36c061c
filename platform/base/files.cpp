#include "platform/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/base/find.h"
#include "platform/base/own_folders.h"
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

EntryKind EntryKindOf(const std::string& path) {
    if (path.empty()) return EntryKind::None;
    struct stat st;
    if (::stat(ResolvePathCase(path).c_str(), &st) != 0) return EntryKind::None;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    if (path.find_first_of("*?", path.find_last_of('/') + 1) == std::string::npos && Exists(ResolvePathCase(path)))
        return true;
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

namespace {

constexpr int kLinkLimit = 40;   // links followed at most, as the system does
constexpr int kFreshTries = 100; // new names tried for the new file
constexpr size_t kNameMax = 255; // bytes of one name on disk

int OpenRetrying(int folder, const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseKeepingErrno(int fd) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
}

// Where the links at a name end.
struct LinkEnd {
    std::string path;   // the name written: the end of the links
    struct stat st{};   // its status, when it exists
    bool exists = false;
    bool throughLink = false; // a link the system resolves to what has no name to write beside
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

} // namespace

bool LinkMayBeFollowed(uint32_t linkOwner, uint32_t folderOwner, unsigned folderMode, uint32_t user) {
    const unsigned sharedFolder = S_ISVTX | S_IWOTH;
    return (folderMode & sharedFolder) != sharedFolder || linkOwner == folderOwner || linkOwner == user;
}

namespace {

// Follows the links at `path` (a relative target read from its link's
// folder) to their end. Each link is followed only where the system's rule
// for links in shared folders lets it be (LinkMayBeFollowed); a link whose
// text names no entry that the system still resolves (the process's own
// links to its open pipes and files, /dev/stdout) ends the walk there, to be
// opened through the link by the system. False past kLinkLimit links, for a
// link not followed (*why says so), or when something other than a missing
// last entry stops the walk.
bool FollowLinks(std::string path, LinkEnd* end, std::string* why) {
    for (int links = 0; links <= kLinkLimit; ++links) {
        struct stat& st = end->st;
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            end->exists = false;
            end->path = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            end->exists = true;
            end->path = path;
            return true;
        }
        struct stat folder;
        if (::stat(FolderOf(path).c_str(), &folder) != 0) return false;
        if (!LinkMayBeFollowed(st.st_uid, folder.st_uid, folder.st_mode, ::geteuid())) {
            *why = path + " is a link in a folder that anyone may write into (sticky), owned by neither the folder's owner "
                          "nor this user: it is not followed";
            errno = EACCES;
            return false;
        }
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n;
        while ((n = ::readlink(path.c_str(), to.data(), to.size())) >= static_cast<ssize_t>(to.size()))
            to.resize(to.size() * 2);
        if (n == 0) errno = ENOENT; // a link to the empty name
        if (n <= 0) return false;
        to.resize(static_cast<size_t>(n));
        if (to[0] != '/') {
            const size_t slash = path.find_last_of('/');
            if (slash != std::string::npos) to.insert(0, path, 0, slash + 1);
        }
        struct stat next;
        if (::lstat(to.c_str(), &next) != 0 && errno == ENOENT && ::stat(path.c_str(), &st) == 0) {
            end->exists = true;
            end->throughLink = true;
            end->path = path;
            return true;
        }
        path = std::move(to);
    }
    errno = ELOOP;
    return false;
}

// A new name in the folder for the file that takes `name`'s place: the name
// with ".~" and six random characters, the name cut (at a character) where
// the whole would pass the longest name on disk.
std::string FreshName(const std::string& name) {
    const std::string suffix = ".~" + RandomNameCharacters();
    size_t keep = std::min(name.size(), kNameMax - suffix.size());
    // Not inside a UTF-8 sequence: back to the byte that starts it.
    if (keep < name.size())
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + suffix;
}

// Opens what is written directly: a FIFO at once or not at all (no reader).
FileHandle OpenDirectly(const std::string& path, int flags) {
    const int fd = OpenRetrying(AT_FDCWD, path, flags | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return kNoFile;
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        CloseKeepingErrno(fd);
        return kNoFile;
    }
    return fd;
}

} // namespace

FileHandle BeginFileReplacement(const std::string& path, FileReplacement* r, const ReplaceOptions& options) {
    *r = FileReplacement{};
    if (path.empty()) {
        errno = ENOENT;
        return kNoFile;
    }
    LinkEnd end;
    if (!FollowLinks(options.asNamed ? path : ResolvePathCase(path), &end, &r->refusal)) return kNoFile;
    const struct stat& st = end.st;
    if (end.exists && (!S_ISREG(st.st_mode) || end.throughLink)) {
        if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
            return kNoFile;
        }
        // A file without a name (deleted, or made unnamed), reached through
        // the process's own link to it, has no folder to write a new file
        // in: it is written as it is, after what it holds.
        const int fd = OpenDirectly(end.path, S_ISREG(st.st_mode) ? O_WRONLY | O_APPEND : O_WRONLY);
        if (fd < 0) return kNoFile;
        r->file = fd;
        r->target = std::move(end.path);
        return fd;
    }
    // A file the process may not write is not replaced either.
    if (end.exists && ::faccessat(AT_FDCWD, end.path.c_str(), W_OK, AT_EACCESS) != 0) return kNoFile;
    const size_t slash = end.path.find_last_of('/');
    const std::string name = slash == std::string::npos ? end.path : end.path.substr(slash + 1);
    // The folder is held open: the new file is made and renamed in it, never
    // in another that its name might lead to meanwhile.
    const int folder = OpenRetrying(AT_FDCWD, FolderOf(end.path), O_PATH | O_DIRECTORY);
    if (folder < 0) return kNoFile;
    int fd = -1;
    std::string fresh;
    for (int attempt = 0; attempt < kFreshTries && fd < 0; ++attempt) {
        fresh = FreshName(name);
        fd = OpenRetrying(folder, fresh, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                          static_cast<mode_t>(options.newMode & 07777));
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            // The folder takes no new entry. A file there that the process
            // may write is written in place (its name is no link: lstat said
            // so, and O_NOFOLLOW holds it); a new name cannot be made.
            if (end.exists) {
                fd = OpenRetrying(folder, name, O_RDWR | O_NOFOLLOW | O_NOCTTY);
                if (fd >= 0) {
                    ::close(folder);
                    r->file = fd;
                    r->target = std::move(end.path);
                    r->inPlace = true;
                    return fd;
                }
            }
            r->refusal = "the folder of " + end.path + " takes no new file" +
                         (end.exists ? ", and the file cannot be written in place" : "");
        }
        CloseKeepingErrno(folder);
        errno = error;
        return kNoFile;
    }
    if (end.exists) {
        // The owner and group only where the process may give them; the
        // mode after them (a change of owner clears set-id bits).
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Kept as the process's own.
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlinkat(folder, fresh.c_str(), 0);
            ::close(folder);
            errno = error;
            return kNoFile;
        }
    }
    r->file = fd;
    r->folder = folder;
    r->target = std::move(end.path);
    r->fresh = slash == std::string::npos ? fresh : r->target.substr(0, slash + 1) + fresh;
    return fd;
}

bool SettleFileReplacement(FileReplacement* r) {
    if (r->file == kNoFile || r->fresh.empty() || r->settled) return true;
    const bool synced = ::fdatasync(r->file) == 0;
    const int error = errno;
    const bool closed = ::close(r->file) == 0;
    r->file = kNoFile;
    r->settled = synced && closed;
    if (!synced) errno = error;
    return r->settled;
}

ReplaceResult FinishFileReplacement(FileReplacement* r, bool keep) {
    FileReplacement taken = std::move(*r);
    *r = FileReplacement{};
    if (taken.file == kNoFile && !taken.settled) {
        // A new file whose settling failed is removed.
        if (!taken.fresh.empty()) {
            const int error = errno;
            const size_t cut = taken.fresh.find_last_of('/');
            ::unlinkat(taken.folder, taken.fresh.substr(cut == std::string::npos ? 0 : cut + 1).c_str(), 0);
            CloseKeepingErrno(taken.folder);
            errno = error;
        }
        return keep ? ReplaceResult::WriteFailed : ReplaceResult::Discarded;
    }
    if (taken.fresh.empty()) {
        // Written in place: cut to what was written, on the disk before it
        // counts as saved.
        bool written = true;
        if (keep && taken.inPlace) {
            const off_t length = ::lseek(taken.file, 0, SEEK_CUR);
            written = length >= 0 && ::ftruncate(taken.file, length) == 0 && ::fdatasync(taken.file) == 0;
        }
        const bool closed = ::close(taken.file) == 0;
        return !keep ? ReplaceResult::Discarded : written && closed ? ReplaceResult::Placed : ReplaceResult::WriteFailed;
    }
    // On the disk before it takes the old file's place, so that a crash
    // leaves one of the two whole.
    const bool synced = taken.settled || (keep && ::fdatasync(taken.file) == 0);
    const bool closed = taken.settled || ::close(taken.file) == 0;
    const size_t slash = taken.fresh.find_last_of('/');
    const std::string fresh = slash == std::string::npos ? taken.fresh : taken.fresh.substr(slash + 1);
    const std::string name = slash == std::string::npos ? taken.target : taken.target.substr(taken.target.find_last_of('/') + 1);
    ReplaceResult result = ReplaceResult::Placed;
    if (!keep) result = ReplaceResult::Discarded;
    else if (!synced || !closed) result = ReplaceResult::WriteFailed;
    else if (::renameat(taken.folder, fresh.c_str(), taken.folder, name.c_str()) != 0) result = ReplaceResult::NotPlaced;
    if (result != ReplaceResult::Placed) {
        const int error = errno;
        ::unlinkat(taken.folder, fresh.c_str(), 0);
        errno = error;
    }
    CloseKeepingErrno(taken.folder);
    return result;
}

} // namespace plat

#include "platform/base/own_folders.h"

#include "platform/base/folders.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

namespace plat {

namespace {

constexpr int kUniqueTries = 100; // new names tried for a folder of this process

int OpenFolderAt(int parent, const std::string& name) {
    int fd;
    do {
        fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folders made by OwnFolderIn's last step, by shared folder and name.
struct UniqueFolders {
    std::mutex mutex;
    std::map<std::string, std::string> made;
};

UniqueFolders& Unique() {
    static UniqueFolders* unique = new UniqueFolders; // never freed: used by exit handlers too
    return *unique;
}

} // namespace

// Six characters of [0-9A-Za-z] for a new name.
std::string RandomNameCharacters() {
    static const char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        static unsigned counter = 0;
        const uint64_t mixed = (uint64_t(::getpid()) << 32) ^ uint64_t(::time(nullptr)) * 2654435761u ^ ++counter;
        for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    std::string out;
    for (unsigned char c : random) out += kCharacters[c % (sizeof kCharacters - 1)];
    return out;
}

// Here rather than with the other folder operations: the client library, which
// builds this file into itself, finds the temporary folder by the same rule.
std::string TempFolderPath() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path[0] == '/') return path;
    // A relative folder is read from the folder current when this value of
    // $TMPDIR is first seen, whatever folder the program enters later.
    static std::mutex mutex;
    static std::string given, absolute;
    std::lock_guard<std::mutex> lock(mutex);
    if (path != given || absolute.empty()) {
        char buffer[PATH_MAX];
        const std::string current = ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
        if (current.empty()) return path;
        given = path;
        absolute = current + (current.back() == '/' ? "" : "/") + path;
    }
    return absolute;
}

FolderOwnership OwnershipOf(int folder) {
    struct stat st;
    if (folder < 0 || ::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return FolderOwnership::NotOwn;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) ? FolderOwnership::OpenToOthers : FolderOwnership::Own;
}

std::string SteadyPathOf(int folder) {
    struct stat target;
    if (folder < 0 || ::fstat(folder, &target) != 0 || !S_ISDIR(target.st_mode)) return {};
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/') return {};
    const std::string path(buffer, static_cast<size_t>(n));
    // Each folder is opened inside the one before it, one name at a time and
    // no link followed, and looked at as opened.
    const auto steady = [](int fd) {
        struct stat st;
        return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
               (!(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX));
    };
    int at = OpenFolderAt(AT_FDCWD, "/");
    for (size_t pos = 1; at >= 0 && steady(at) && pos < path.size();) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        const int next = slash > pos ? OpenFolderAt(at, path.substr(pos, slash - pos)) : -1;
        ::close(at);
        at = next;
        pos = slash + 1;
    }
    struct stat reached;
    const bool same = at >= 0 && steady(at) && ::fstat(at, &reached) == 0 && reached.st_dev == target.st_dev &&
                      reached.st_ino == target.st_ino;
    if (at >= 0) ::close(at);
    return same ? path : std::string();
}

int OpenOwnFolderAt(int parent, const std::string& name, bool create, bool* taken) {
    if (taken) *taken = false;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return -1;
    if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = OpenFolderAt(parent, name);
    if (fd < 0) {
        // A link (ELOOP) or something else than a folder (ENOTDIR) holds the name.
        if (taken) *taken = errno == ELOOP || errno == ENOTDIR;
        return -1;
    }
    if (OwnershipOf(fd) != FolderOwnership::Own) {
        ::close(fd);
        if (taken) *taken = true;
        return -1;
    }
    return fd;
}

int OpenOwnFolders(int parent, const std::string& relative, bool create) {
    int at = parent;
    size_t pos = 0;
    while (pos <= relative.size()) {
        size_t slash = relative.find('/', pos);
        if (slash == std::string::npos) slash = relative.size();
        const std::string part = relative.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty()) continue; // "a//b", a leading or trailing '/'
        const int next = OpenOwnFolderAt(at, part, create);
        if (at != parent) ::close(at);
        if (next < 0) return -1;
        at = next;
    }
    // An empty path names no folder below `parent`.
    return at == parent ? -1 : at;
}

std::string OwnFolderIn(const std::string& shared, const std::string& name) {
    if (shared.empty() || name.empty()) return {};
    int parent;
    do {
        parent = ::open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (parent < 0 && errno == EINTR);
    if (parent < 0) return {};
    const std::string folder = shared.back() == '/' ? shared : shared + "/";
    auto tryName = [&](const std::string& candidate, bool* taken) {
        const int fd = OpenOwnFolderAt(parent, candidate, true, taken);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    };
    std::string found;
    bool taken = false;
    const std::string mine = name + "-" + std::to_string(::geteuid());
    if (tryName(name, &taken)) {
        found = folder + name;
    } else if (taken && tryName(mine, &taken)) {
        found = folder + mine;
    } else if (taken) {
        // Both names are someone else's: a folder of this process's own,
        // the same one at each call.
        UniqueFolders& unique = Unique();
        std::lock_guard<std::mutex> lock(unique.mutex);
        std::string& made = unique.made[folder + name];
        bool gone = false;
        if (!made.empty() && tryName(made, &gone)) {
            found = folder + made;
        } else {
            made.clear();
            for (int attempt = 0; attempt < kUniqueTries && found.empty(); ++attempt) {
                const std::string candidate = mine + "-" + RandomNameCharacters();
                if (::mkdirat(parent, candidate.c_str(), 0700) != 0) {
                    if (errno == EEXIST) continue;
                    break;
                }
                if (tryName(candidate, &gone)) {
                    made = candidate;
                    found = folder + candidate;
                }
            }
        }
    }
    ::close(parent);
    return found;
}

} // namespace plat

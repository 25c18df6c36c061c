#include "tools/quillbuild/common.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/base/files.h"
#include "platform/base/own_folders.h"
#include "platform/window/quit_requests.h"

namespace quillbuild {

namespace {

// Writes the bytes into the open file; `shown` names it in the failure.
void WriteAll(int fd, const Bytes& bytes, const std::string& shown) {
    if (plat::FileWrite(fd, bytes.data(), bytes.size(), nullptr) != plat::FileStatus::Ok)
        Fail("cannot write " + shown + ": " + std::strerror(errno));
}

// Lets the check look at a copy of the bytes in the system's folder for
// temporary files: a new file of its own (mkostemp: a unique name, never one
// that was there), removed again whichever way the check ends.
void CheckACopy(const Bytes& bytes, const WrittenCheck& check, const std::string& shown) {
    const char* folder = std::getenv("TMPDIR");
    std::string copy = std::string(folder && *folder ? folder : "/tmp") + "/quillbuild-XXXXXX";
    const int fd = ::mkostemp(copy.data(), O_CLOEXEC);
    if (fd < 0) Fail("cannot write a copy of " + shown + " to check: " + std::strerror(errno));
    const bool written = plat::FileWrite(fd, bytes.data(), bytes.size(), nullptr) == plat::FileStatus::Ok;
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    try {
        if (!written || !closed)
            Fail("cannot write a copy of " + shown + " to check: " + std::strerror(written ? errno : error));
        check(copy);
    } catch (...) {
        ::unlink(copy.c_str());
        throw;
    }
    ::unlink(copy.c_str());
}

std::string LastName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Why a file cannot be written: the routine's own reason, else the system's.
std::string Why(const plat::FileReplacement& output) {
    return output.refusal.empty() ? std::string(std::strerror(errno)) : output.refusal;
}

} // namespace

void Fail(const std::string& message) { throw std::runtime_error(message); }

void HoldStopRequests() {
    const sigset_t set = plat::QuitSignals();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseStopRequests() {
    const sigset_t set = plat::QuitSignals();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool StopRequested() {
    const sigset_t held = plat::QuitSignals();
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&held, signal) == 1 && sigismember(&pending, signal) == 1) return true;
    return false;
}

void StopIfRequested() {
    if (StopRequested()) throw Stopped{};
}

Bytes ReadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) Fail("cannot read " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        Fail("cannot read " + path + ": " + std::strerror(EISDIR));
    }
    Bytes bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            Fail("cannot read " + path + ": " + std::strerror(error));
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

StagedOutput::StagedOutput(const std::string& path, const Bytes& bytes, bool runnable)
    : path_(path), bytes_(bytes), runnable_(runnable) {
    plat::ReplaceOptions options;
    options.asNamed = true;
    options.newMode = runnable ? 0777 : 0666;
    if (plat::BeginFileReplacement(path, &output_, options) == plat::kNoFile) Fail("cannot write " + path + ": " + Why(output_));
    direct_ = output_.fresh.empty() && !output_.inPlace;
    if (!direct_) target_ = output_.target;
    if (output_.fresh.empty()) return;
    // The new file is named from the root by a path no other user can change
    // (plat::SteadyPathOf) where it is read and started as it stands.
    std::string steady;
    if (plat::OwnershipOf(output_.folder) == plat::FolderOwnership::Own) steady = plat::SteadyPathOf(output_.folder);
    ownFolder_ = !steady.empty();
    try {
        WriteAll(output_.file, bytes_, path_);
        MakeRunnable();
        if (!plat::SettleFileReplacement(&output_)) Fail("cannot write " + path_ + ": " + std::strerror(errno));
    } catch (...) {
        plat::FinishFileReplacement(&output_, false);
        throw;
    }
    staged_ = ownFolder_ ? steady + (steady == "/" ? "" : "/") + LastName(output_.fresh) : output_.fresh;
}

StagedOutput::~StagedOutput() {
    if (aside_ != Aside::Nothing) Undo();
    if (output_.file != plat::kNoFile || output_.settled) plat::FinishFileReplacement(&output_, false);
}

// A program written over a file keeps that file's mode, and stays runnable:
// whoever may read it may run it.
void StagedOutput::MakeRunnable() {
    struct stat st;
    if (!runnable_ || direct_ || ::fstat(output_.file, &st) != 0) return;
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
    if (mode != (st.st_mode & 07777) && ::fchmod(output_.file, mode) != 0)
        Fail("cannot make " + path_ + " runnable: " + std::strerror(errno));
}

void StagedOutput::Check(const std::function<void(const std::string& path)>& check) const {
    if (StagedInOwnFolder())
        check(staged_);
    else
        CheckACopy(bytes_, check, path_);
}

void StagedOutput::Place(bool stoppable) {
    if (output_.fresh.empty()) {
        try {
            // A pipe may block the write for as long as its reader waits: a
            // stop request ends it there, with nothing made to remove.
            if (direct_ && stoppable) ReleaseStopRequests();
            WriteAll(output_.file, bytes_, path_);
            MakeRunnable();
        } catch (...) {
            plat::FinishFileReplacement(&output_, false);
            throw;
        }
    }
    switch (plat::FinishFileReplacement(&output_, true)) {
    case plat::ReplaceResult::Placed: return;
    case plat::ReplaceResult::NotPlaced: Fail("cannot put the file written in place of " + path_ + ": " + std::strerror(errno));
    default: Fail("cannot write " + path_ + ": " + std::strerror(errno));
    }
}

namespace {

// Whether the entry `name` in the folder is the file of that identity.
bool IsTheFile(int folder, const std::string& name, dev_t device, ino_t inode) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device && st.st_ino == inode;
}

} // namespace

void StagedOutput::PlaceUndoably() {
    if (!output_.settled || output_.folder < 0) return Place(false);
    const int folder = output_.folder;
    const std::string fresh = LastName(output_.fresh);
    const std::string name = LastName(output_.target);
    struct stat st;
    if (::fstatat(folder, fresh.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) Fail("cannot write " + path_ + ": " + std::strerror(errno));
    // The two files change names at once: the old one then stands under the
    // new file's name, until kept or put back.
    Aside aside = Aside::OldFile;
    if (::renameat2(folder, fresh.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == EINVAL || errno == ENOSYS) return Place(false); // a folder whose files cannot be exchanged
        if (errno != ENOENT) Fail("cannot put the file written in place of " + path_ + ": " + std::strerror(errno));
        aside = Aside::NoOldFile;
        if (::renameat2(folder, fresh.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0)
            Fail("cannot put the file written in place of " + path_ + ": " + std::strerror(errno));
    }
    aside_ = aside;
    folder_ = folder;
    name_ = name;
    freshName_ = fresh;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    output_ = plat::FileReplacement{}; // the folder is this output's now
}

void StagedOutput::Keep() {
    if (aside_ == Aside::Nothing) return;
    if (aside_ == Aside::OldFile && !IsTheFile(folder_, freshName_, device_, inode_)) ::unlinkat(folder_, freshName_.c_str(), 0);
    aside_ = Aside::Nothing;
    ::close(folder_);
    folder_ = -1;
}

// Puts back what the name held (only where the name still holds the file
// this output placed), and removes the new file.
void StagedOutput::Undo() {
    const int error = errno;
    if (IsTheFile(folder_, name_, device_, inode_)) {
        if (aside_ == Aside::OldFile)
            ::renameat2(folder_, freshName_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE);
        if (aside_ == Aside::NoOldFile || IsTheFile(folder_, freshName_, device_, inode_))
            ::unlinkat(folder_, (aside_ == Aside::NoOldFile ? name_ : freshName_).c_str(), 0);
    }
    aside_ = Aside::Nothing;
    ::close(folder_);
    folder_ = -1;
    errno = error;
}

std::string WriteOutput(const std::string& path, const Bytes& bytes, bool runnable, const WrittenCheck& check,
                        bool stoppable) {
    if (stoppable) StopIfRequested();
    StagedOutput output(path, bytes, runnable);
    // A new file is checked as written, before it takes the name; what is
    // written into as it is (a FIFO, a device, a file in place) is checked
    // on a copy before anything reaches it.
    if (check) output.Check(check);
    // A new file is dropped up to its rename.
    if (stoppable) StopIfRequested();
    output.Place(stoppable);
    return output.Target();
}

std::u16string Utf16FromUtf8(std::string_view s, const std::string& what) {
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) Fail(what + " is not UTF-8");
        uint32_t c = n == 1 ? b : b & (0x7Fu >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto cont = static_cast<unsigned char>(s[i + k]);
            if ((cont & 0xC0) != 0x80) Fail(what + " is not UTF-8");
            c = c << 6 | (cont & 0x3Fu);
        }
        // An overlong form, an encoded surrogate or a code point past the
        // last is no UTF-8: each would give a second spelling of a text.
        if (c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) Fail(what + " is not UTF-8");
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
    return out;
}

} // namespace quillbuild

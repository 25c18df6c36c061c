#include "tools/quillbuild/common.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/base/files.h"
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
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteOutput(const std::string& path, const Bytes& bytes, bool runnable, const WrittenCheck& check,
                        bool stoppable) {
    if (stoppable) StopIfRequested();
    plat::ReplaceOptions options;
    options.asNamed = true;
    options.newMode = runnable ? 0777 : 0666;
    plat::FileReplacement output;
    if (plat::BeginFileReplacement(path, &output, options) == plat::kNoFile) Fail("cannot write " + path + ": " + Why(output));
    const bool direct = output.fresh.empty() && !output.inPlace;
    const std::string written = direct ? std::string() : output.target;
    try {
        // What is written into as it is (a FIFO, a device, a file in place)
        // is checked before anything reaches it; a new file is checked as
        // written, before it takes the name.
        if (check && output.fresh.empty()) CheckACopy(bytes, check, path);
        if (stoppable) StopIfRequested();
        // A pipe may block the write for as long as its reader waits: a stop
        // request ends it there, with nothing made to remove.
        if (direct) ReleaseStopRequests();
        WriteAll(output.file, bytes, path);
        if (check && !output.fresh.empty()) check(output.fresh);
        // A program written over a file keeps that file's mode, and stays
        // runnable: whoever may read it may run it.
        struct stat st;
        if (runnable && !direct && ::fstat(output.file, &st) == 0) {
            const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
            if (mode != (st.st_mode & 07777) && ::fchmod(output.file, mode) != 0)
                Fail("cannot make " + path + " runnable: " + std::strerror(errno));
        }
        // A new file is dropped up to its rename; a file written in place is
        // written by now, and is finished.
        if (stoppable && !output.fresh.empty()) StopIfRequested();
    } catch (...) {
        plat::FinishFileReplacement(&output, false);
        throw;
    }
    switch (plat::FinishFileReplacement(&output, true)) {
    case plat::ReplaceResult::Placed: return written;
    case plat::ReplaceResult::NotPlaced: Fail("cannot put the file written in place of " + path + ": " + std::strerror(errno));
    default: Fail("cannot write " + path + ": " + std::strerror(errno));
    }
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

#include "tools/quillbuild/common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quillbuild {

namespace {

// The mode a new file is given: 0777 or 0666 less the umask.
mode_t NewFileMode(bool runnable) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return (runnable ? 0777 : 0666) & ~mask;
}

// Writes the bytes into the open file and closes it; `shown` names it in the
// failure.
void WriteAndClose(int fd, const Bytes& bytes, const std::string& shown) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            Fail("cannot write " + shown + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) Fail("cannot write " + shown + ": " + std::strerror(errno));
}

// Makes a new file of its own from the template (its last six characters
// XXXXXX, replaced to make the name unique: never a name that was there, so
// never a link's target), writes the bytes into it with the mode, and answers
// its name. On failure nothing is left.
std::string WriteNewFile(std::string name, const Bytes& bytes, mode_t mode, const std::string& shown) {
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) Fail("cannot write " + shown + ": " + std::strerror(errno));
    try {
        if (::fchmod(fd, mode) != 0) {
            const int error = errno;
            ::close(fd);
            Fail("cannot write " + shown + ": " + std::strerror(error));
        }
        WriteAndClose(fd, bytes, shown);
    } catch (...) {
        ::unlink(name.c_str());
        throw;
    }
    return name;
}

// The system's folder for temporary files.
std::string TempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

} // namespace

void Fail(const std::string& message) { throw std::runtime_error(message); }

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteOutput(const std::string& path, const Bytes& bytes, bool runnable, const WrittenCheck& check) {
    namespace fs = std::filesystem;
    std::error_code error;
    const mode_t mode = NewFileMode(runnable);
    if (fs::exists(path, error) && !fs::is_regular_file(path, error)) {
        if (check) {
            const std::string copy = WriteNewFile(TempFolder() + "/quillbuild-XXXXXX", bytes, mode, path);
            try {
                check(copy);
            } catch (...) {
                ::unlink(copy.c_str());
                throw;
            }
            ::unlink(copy.c_str());
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) Fail("cannot write " + path + ": " + std::strerror(errno));
        WriteAndClose(fd, bytes, path);
        return;
    }
    const std::string part = WriteNewFile(path + ".part-XXXXXX", bytes, mode, path);
    try {
        if (check) check(part);
        fs::rename(part, path);
    } catch (const fs::filesystem_error& e) {
        fs::remove(part, error);
        Fail("cannot write " + path + ": " + e.code().message());
    } catch (...) {
        fs::remove(part, error);
        throw;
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

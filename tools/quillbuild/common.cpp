#include "tools/quillbuild/common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quillbuild {

namespace {

// Writes the bytes into the file at path (made or emptied first); `shown`
// names it in the failure.
void WriteBytes(const std::string& path, const Bytes& bytes, const std::string& shown) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Fail("cannot write " + shown + ": " + std::strerror(errno));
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

} // namespace

void Fail(const std::string& message) { throw std::runtime_error(message); }

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteOutput(const std::string& path, const Bytes& bytes, bool runnable) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(path, error) && !fs::is_regular_file(path, error)) {
        WriteBytes(path, bytes, path);
        return;
    }
    const std::string part = path + ".part";
    try {
        WriteBytes(part, bytes, path);
        if (runnable)
            fs::permissions(part, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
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
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > s.size()) Fail(what + " is not UTF-8");
        uint32_t c = n == 1 ? b : b & (0x7Fu >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto cont = static_cast<unsigned char>(s[i + k]);
            if ((cont & 0xC0) != 0x80) Fail(what + " is not UTF-8");
            c = c << 6 | (cont & 0x3Fu);
        }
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

// Shared set-up of the player's tests: the system's folder for temporary files
// moved into a scratch folder, and local time made UTC, for one test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <ctime>
#include <optional>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/writers/bytes.h"
#include "tests/support/writers/pack_writer.h"

namespace quilltest {

// The smallest ELF image a pack is placed after: a 64-bit little-endian
// header whose section table (three entries of 64 bytes) follows it.
inline constexpr size_t kImageEnd = 64 + 3 * 64;
inline Bytes SyntheticElfImage() {
    Bytes image(kImageEnd, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), image.begin());
    PatchU16(image, 0x10, 2);    // executable
    PatchU16(image, 0x12, 0x3E); // x86-64
    PatchU32(image, 0x28, 64);   // section table offset
    PatchU16(image, 0x3A, 64);   // entry size
    PatchU16(image, 0x3C, 3);    // entries
    return image;
}

// A pack member, compressed unless stored plain.
inline PackMember Member(std::u16string name, Bytes data, bool plain = false) {
    PackMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    if (plain) m.plain = true;
    return m;
}

class TempFolderScope {
public:
    TempFolderScope() : tmpdir_(Get("TMPDIR")), tz_(Get("TZ")) {
        setenv("TMPDIR", dir_.path().c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~TempFolderScope() {
        Put("TMPDIR", tmpdir_);
        Put("TZ", tz_);
        tzset();
    }
    TempFolderScope(const TempFolderScope&) = delete;
    TempFolderScope& operator=(const TempFolderScope&) = delete;

    const ScratchDir& dir() const { return dir_; }

private:
    static std::optional<std::string> Get(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void Put(const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    }

    ScratchDir dir_;
    std::optional<std::string> tmpdir_, tz_;
};

} // namespace quilltest

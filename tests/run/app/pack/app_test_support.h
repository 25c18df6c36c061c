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
#include "quillrun/app/writers/bytes.h"
#include "quillrun/app/writers/pack_writer.h"

namespace quilltest {

using namespace quillwriters;

// The smallest ELF image a pack is placed after (pack_writer.h) ends here.
inline constexpr size_t kImageEnd = kSyntheticImageEnd;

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

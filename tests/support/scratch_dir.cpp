/*
 * Gives tests their surroundings: scratch folders, whole-file reading and writing, repeatable
 * bytes, and changes to the process's TMPDIR and file-size limit that are undone at the end of a
 * scope. TempRootAt and FileSizeLimit change state of the whole process, so nested ones must end
 * in reverse order to put the right values back.
 */
#include "tests/support/scratch_dir.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quilltest {

bool PartFileBeside(const std::string& output) {
    const std::filesystem::path path(output);
    // The dot is part of the prefix, so OUTPUT itself does not match.
    const std::string prefix = path.filename().string() + ".";
    for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
        if (e.path().filename().string().starts_with(prefix)) return true;
    return false;
}

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quilltest-XXXXXX";
    // mkdtemp writes the folder's real name over the X characters, so it needs a writable buffer
    // with a terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports failure there instead of throwing, which a destructor
    // must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TempRootAt::TempRootAt(const std::string& folder) {
    if (const char* now = std::getenv("TMPDIR")) {
        had_ = true;
        previous_ = now;
    }
    setenv("TMPDIR", folder.c_str(), 1);
}

TempRootAt::~TempRootAt() {
    if (had_) {
        setenv("TMPDIR", previous_.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

std::string ScratchDir::File(const std::string& name) const { return path_ + "/" + name; }

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    // One read of the whole size: a character-by-character copy of the
    // multi-megabyte modules the packed demo carries dominated its tests.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps only what was really read, should the read stop short of the size.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    // The added 1 keeps seed 0 from starting at state 0, which the xorshift steps below would
    // never leave.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<uint8_t>(x ^ (i >> 8));
    }
    return out;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    oldCurrent_ = old.rlim_cur;
    oldMaximum_ = old.rlim_max;
    // The signal is ignored before the limit drops, and Lift raises the limit before it restores
    // the handler, so that at no point can a write past the limit end the process.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = old;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
    lowered.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

void FileSizeLimit::Lift() {
    if (lifted_) return;
    lifted_ = true;
    const rlimit old{oldCurrent_, oldMaximum_};
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous_);
}

} // namespace quilltest

// A fresh folder for a test's files, removed with everything in it when the
// object goes, and small helpers for whole files and patterned bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quilltest {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/name
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// Points TMPDIR at a folder while it lives (new scratch folders, and those of
// child processes started meanwhile, are made there), then puts back the one
// before.
// Whether a part file of the builder's (OUTPUT.~ and six characters, or any other name that
// begins with OUTPUT's and a dot) stands beside OUTPUT.
bool PartFileBeside(const std::string& output);

class TempRootAt {
public:
    explicit TempRootAt(const std::string& folder);
    ~TempRootAt();
    TempRootAt(const TempRootAt&) = delete;
    TempRootAt& operator=(const TempRootAt&) = delete;

private:
    bool had_ = false;
    std::string previous_;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// n bytes that differ from position to position (a byte pattern that also
// tells misplaced slices apart), the same for the same seed.
std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed = 1);

// The file-size limit of the process, lowered for a scope: writes past it
// stop short with the disk-full code (the signal it raises is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void Lift();
    bool Ok() const { return ok_; }

private:
    uint64_t oldCurrent_ = 0;
    uint64_t oldMaximum_ = 0;
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
    bool lifted_ = false;
};

} // namespace quilltest

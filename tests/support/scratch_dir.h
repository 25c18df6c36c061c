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

} // namespace quilltest

// The inputs the fuzz targets found faults with, kept as files in
// tests/fuzz/regressions/<target>/: the fuzz pass replays them, and the test
// of each fault reads its input from there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace quilltest {

inline std::vector<uint8_t> FuzzRegression(const std::string& target, const std::string& name) {
    return ReadWholeFile(std::string(QUILL_FUZZ_REGRESSIONS_DIR) + "/" + target + "/" + name);
}

} // namespace quilltest

// The call log of the stand-in modules, read back by the tests: the modules
// append "<file name> <call> <arguments>" lines to the file that an
// environment variable names; the log sets the variable while it lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace quilltest {

class ModuleLog {
public:
    explicit ModuleLog(const char* variable) : variable_(variable) { setenv(variable_, path().c_str(), 1); }
    ~ModuleLog() { unsetenv(variable_); }
    ModuleLog(const ModuleLog&) = delete;
    ModuleLog& operator=(const ModuleLog&) = delete;

    std::string path() const { return dir_.File("calls.log"); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(path());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // How many lines are this one.
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : Lines()) n += l == line;
        return n;
    }
    void Clear() const { std::filesystem::remove(path()); }

private:
    const char* variable_;
    ScratchDir dir_;
};

// The stand-in extension modules' log.
class ExtensionLog : public ModuleLog {
public:
    ExtensionLog() : ModuleLog("QUILL_EXTENSION_LOG") {}
};

// The stand-in transition modules' log.
class TransitionLog : public ModuleLog {
public:
    TransitionLog() : ModuleLog("QUILL_TRANSITION_LOG") {}
};

} // namespace quilltest

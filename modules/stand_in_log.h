// The call log of the stand-in modules: each line is appended to the file
// that an environment variable names (nothing is logged without it), opened
// for each line so that it outlives the module, and begins with the module's
// own file name.
#pragma once

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace standin {

// The file name of the module this header is compiled into.
inline std::string OwnFileName() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&OwnFileName), &info) || !info.dli_fname) return "?";
    std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline void LogLine(const char* variable, const char* format, va_list args) {
    const char* logPath = std::getenv(variable);
    if (!logPath || !*logPath) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    if (FILE* f = std::fopen(logPath, "a")) {
        std::fprintf(f, "%s %s\n", OwnFileName().c_str(), line);
        std::fclose(f);
    }
}

} // namespace standin

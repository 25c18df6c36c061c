// The packed player as a child process on the headless display, with the
// system's folder for temporary files of its own.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace quilltest {

// The pack folders ("qrt" names) a folder holds.
inline std::vector<std::string> PackFoldersIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("qrt", 0) == 0) found.push_back(e.path().string());
    return found;
}

// Starts the program with the arguments, TMPDIR set to `temp` and SDL's dummy
// drivers: the child's id, or 0 when it cannot be started.
inline pid_t SpawnPlayer(const std::string& program, const std::vector<std::string>& arguments, const std::string& temp) {
    std::vector<std::string> env = {"TMPDIR=" + temp, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("SDL_", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
    return child;
}

} // namespace quilltest

// The packed player as a child process on the headless display, with the
// system's folder for temporary files of its own.
#pragma once

#include <fcntl.h>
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
// drivers (`more` adds variables or replaces those, "NAME=value"), its error
// output into the file `errors` when one is named: the child's id, or 0 when
// it cannot be started.
inline pid_t SpawnPlayer(const std::string& program, const std::vector<std::string>& arguments, const std::string& temp,
                         const std::vector<std::string>& more = {}, const std::string& errors = {}) {
    std::vector<std::string> env = more;
    auto named = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : env)
            if (e.rfind(name, 0) == 0) return true;
        return false;
    };
    for (const std::string& entry : {"TMPDIR=" + temp, std::string("SDL_VIDEODRIVER=dummy"), std::string("SDL_AUDIODRIVER=dummy")})
        if (!named(entry)) env.push_back(entry);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("SDL_", 0) != 0 && !named(entry)) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : child;
}

} // namespace quilltest

// The packed player as a child process on the headless display: it plays an
// application until the system asks it to quit, then leaves nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/writers/bytes.h"
#include "tests/support/writers/minimal_app.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> PackFoldersIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("qrt", 0) == 0) found.push_back(e.path().string());
    return found;
}

TEST(PlayerProgram, RunsUntilAQuitRequest) {
    quilltest::ScratchDir temp, work;
    const std::string app = work.File("minimal.qla");
    quilltest::WriteWholeFile(app, quilltest::MinimalApplication());

    std::vector<std::string> env = {"TMPDIR=" + temp.path(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("SDL_", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QUILLRUN_PROGRAM, option = "-F", file = app;
    char* argv[] = {program.data(), option.data(), file.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // Once its pack folder exists the player runs; a request that comes
    // before its window waits for the window.
    for (int i = 0; i < 1000 && PackFoldersIn(temp.path()).empty(); ++i) usleep(10000);
    const bool started = !PackFoldersIn(temp.path()).empty();
    // Without a request it keeps running: still there a little later.
    usleep(200000);
    int status = 0;
    const bool stillRunning = waitpid(child, &status, WNOHANG) == 0;
    kill(child, SIGTERM);
    if (stillRunning) {
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(started);
    ASSERT_TRUE(stillRunning);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
}

} // namespace

// The packed player as a child process on the headless display: it plays an
// application until the system asks it to quit, then leaves nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "tests/run/player_process.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/bytes.h"
#include "quillrun/app/writers/minimal_app.h"

namespace {

using quilltest::PackFoldersIn;

// A spawned player that should keep running: waits for its pack folder, lets
// it run a while, then ends it with SIGTERM.
struct PlayedRun {
    bool started = false;
    bool stillRunning = false;
    int status = 0;
};

PlayedRun PlayThenTerminate(pid_t child, const std::string& temp, useconds_t runFor, int signal = SIGTERM) {
    PlayedRun run;
    for (int i = 0; i < 1000 && PackFoldersIn(temp).empty(); ++i) usleep(10000);
    run.started = !PackFoldersIn(temp).empty();
    usleep(runFor);
    run.stillRunning = waitpid(child, &run.status, WNOHANG) == 0;
    kill(child, signal);
    if (run.stillRunning && waitpid(child, &run.status, 0) != child) run.status = -1;
    return run;
}

// An application of two frames, each of which asks at its start for the
// other: the run changes frames at every pass, for ever.
bool WriteFramesChangingAtEveryPass(const quilltest::ScratchDir& work, const std::string& app) {
    std::ofstream(work.File("frames.json")) << R"({
  "name": "Frames", "window": { "width": 320, "height": 240 }, "frameRate": 60,
  "frames": [
    { "name": "Frame 1", "layers": [ { "name": "Layer 1" } ],
      "events": [ { "conditions": [ { "type": -3, "number": -1 } ], "actions": [ { "type": -3, "number": 0 } ] } ] },
    { "name": "Frame 2", "layers": [ { "name": "Layer 1" } ],
      "events": [ { "conditions": [ { "type": -3, "number": -1 } ], "actions": [ { "type": -3, "number": 1 } ] } ] }
  ]
})";
    const std::string command = "'" + std::string(QUILLBUILD_PROGRAM) + "' app '" + work.File("frames.json") + "' '" + app + "'";
    return std::system(command.c_str()) == 0;
}

TEST(PlayerProgram, RunsUntilAQuitRequest) {
    // The system's requests to end: kill's, Ctrl+C's and the closing
    // terminal's. Each ends the run as the exit command does, and the pack
    // folder goes with it: also a run whose frames change at every pass.
    const std::pair<bool, int> cases[] = {{false, SIGTERM}, {false, SIGINT}, {false, SIGHUP},
                                          {true, SIGTERM},  {true, SIGINT},  {true, SIGHUP}};
    for (const auto& [changing, signal] : cases) {
        SCOPED_TRACE(std::string(strsignal(signal)) + (changing ? ", frames changing at every pass" : ""));
        quilltest::ScratchDir temp, work;
        const std::string app = work.File("played.qla");
        if (changing)
            ASSERT_TRUE(WriteFramesChangingAtEveryPass(work, app));
        else
            quilltest::WriteWholeFile(app, quillwriters::MinimalApplication());

        const pid_t child = quilltest::SpawnPlayer(QUILLRUN_PROGRAM, {"-F", app}, temp.path());
        ASSERT_NE(child, 0);

        // Once its pack folder exists the player runs; a request that comes
        // before its window waits for the window. Without a request it keeps
        // running: still there a little later.
        const auto [started, stillRunning, status] = PlayThenTerminate(child, temp.path(), 200000, signal);
        EXPECT_TRUE(started);
        ASSERT_TRUE(stillRunning);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    }
}

// Started with a quit signal ignored (as nohup starts it, or a shell its
// background job), the player keeps ignoring it, and ends on another request.
TEST(PlayerProgram, KeepsIgnoringASignalItWasStartedWithout) {
    const int signals[] = {SIGHUP, SIGINT, SIGTERM};
    for (size_t k = 0; k < std::size(signals); ++k) {
        const int signal = signals[k], other = signals[(k + 1) % std::size(signals)];
        SCOPED_TRACE(strsignal(signal));
        quilltest::ScratchDir temp, work;
        const std::string app = work.File("minimal.qla");
        quilltest::WriteWholeFile(app, quillwriters::MinimalApplication());
        struct sigaction ignore {}, kept {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(signal, &ignore, &kept), 0);
        const pid_t child = quilltest::SpawnPlayer(QUILLRUN_PROGRAM, {"-F", app}, temp.path());
        sigaction(signal, &kept, nullptr);
        ASSERT_NE(child, 0);

        for (int i = 0; i < 1000 && PackFoldersIn(temp.path()).empty(); ++i) usleep(10000);
        usleep(200000);
        kill(child, signal);
        // Still running a little later; then a request ends it.
        const PlayedRun run = PlayThenTerminate(child, temp.path(), 200000, other);
        EXPECT_TRUE(run.started);
        ASSERT_TRUE(run.stillRunning) << run.status;
        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    }
}

TEST(PlayerProgram, WithoutASoundDeviceSaysSoOnce) {
    // SDL's ALSA driver over an empty ALSA configuration: no device, on any
    // machine. The player runs silent and says so in one line of its own; the
    // sound library's own error text never reaches the terminal.
    quilltest::ScratchDir temp, work;
    const std::string app = work.File("minimal.qla");
    quilltest::WriteWholeFile(app, quillwriters::MinimalApplication());
    const std::string errors = work.File("errors.txt");
    const pid_t child = quilltest::SpawnPlayer(QUILLRUN_PROGRAM, {"-F", app}, temp.path(),
                                               {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=/dev/null"}, errors);
    ASSERT_NE(child, 0);
    const auto [started, stillRunning, status] = PlayThenTerminate(child, temp.path(), 500000);
    EXPECT_TRUE(started);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream file(errors);
    std::stringstream text;
    text << file.rdbuf();
    const std::string said = text.str();
    EXPECT_EQ(said.find("ALSA"), std::string::npos) << said;
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

} // namespace

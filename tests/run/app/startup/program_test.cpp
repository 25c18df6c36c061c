// The packed player run as a child process: the library it binds is the one
// its pack wrote (no linked copy in the way), a library that lacks an ordinal
// is refused, and the extra files the builder appends are the player's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quillrun/app/writers/minimal_app.h"
#include "tests/run/app/startup/startup_fixture.h"
#include "tests/run/player_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace quillwriters;

namespace fs = std::filesystem;
using quillwriters::Bytes;
using quillwriters::PackContents;

struct Outcome {
    int status = -1;
    std::string errors;
};

// Runs the program headless with the system's folder for temporary files in
// `temp`, and the loader's report of the files it loads on the error stream;
// from `folder` when one is named.
// `prefix` goes before the program in the shell's command (a ulimit, a
// timeout).
Outcome RunProgram(const std::string& program, const std::string& arguments, const std::string& temp,
                   const std::string& errorFile, const std::string& folder = {}, const std::string& prefix = {}) {
    std::string command = (folder.empty() ? "" : "cd '" + folder + "' && ") + prefix + "env TMPDIR='" + temp +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LD_DEBUG=files '" + program + "' " +
                          arguments + " 2>'" + errorFile + "'";
    int raw = std::system(command.c_str());
    Outcome outcome;
    if (raw != -1 && WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
    std::vector<uint8_t> bytes = quilltest::ReadWholeFile(errorFile);
    outcome.errors.assign(bytes.begin(), bytes.end());
    return outcome;
}

using quilltest::PackFoldersIn;

using quilltest::PartFileBeside;

// The application file is missing: the start fails, and says so headless.
TEST(PlayerProgram, BindsTheLibraryItsPackWrote) {
    quilltest::ScratchDir temp, work;
    Outcome run = RunProgram(QUILLRUN_PROGRAM, "-F '" + work.File("none.qla") + "'", temp.path(), work.File("err"));
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("\nquillrun: " + work.File("none.qla") + " : Error while opening file.\n"), std::string::npos)
        << run.errors;
    // The library comes from the pack folder in the temporary folder.
    std::string loaded = "file=" + temp.path() + "/qrt";
    size_t at = run.errors.find(loaded);
    ASSERT_NE(at, std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.compare(run.errors.find_first_of("/", at + loaded.size()), 14, "/quillcore.so "), 0);
    EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
}

// The library is refused at the first call into it: while the pack is being
// written (a compressed member follows it) or at start-up's own first call.
TEST(PlayerProgram, RefusesALibraryThatLacksAnOrdinal) {
    for (bool memberAfterLibrary : {false, true}) {
        SCOPED_TRACE(memberAfterLibrary);
        quilltest::ScratchDir temp, work;
        PackContents contents;
        contents.members.push_back(quilltest::Member(quillwriters::kLibraryMemberName,
                                                     quilltest::ReadWholeFile(QUILLCORE_LACKING), true));
        if (memberAfterLibrary) contents.members.push_back(quilltest::Member(u"extra.dat", Bytes(100, 7)));
        contents.appData = Bytes(16, 0xA5);
        std::string program = work.File("quillrun");
        quilltest::WriteWholeFile(program, quillwriters::AppendPack(quilltest::ReadWholeFile(QUILLRUN_IMAGE), contents));
        fs::permissions(program, fs::perms::owner_all);
        fs::create_symlink(fs::path(QUILLRUN_PROGRAM).parent_path() / "libquillplatform.so",
                           work.File("libquillplatform.so"));

        Outcome run = RunProgram(program, "-R0", temp.path(), work.File("err"));
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.errors.find("quillrun: the runtime library lacks ordinal"), std::string::npos) << run.errors;
        EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    }
}

// A pack that writes the runtime library twice: the first copy is mapped as
// soon as the compressed member after it is expanded, and the second would be
// written over it. The pack is refused instead: the start ends cleanly and
// the pack folder goes.
TEST(PlayerProgram, RefusesAPackThatRepeatsTheLibrary) {
    quilltest::ScratchDir temp, work;
    PackContents contents;
    contents.members.push_back(quilltest::Member(quillwriters::kLibraryMemberName, quilltest::ReadWholeFile(QUILLCORE_LIBRARY), true));
    contents.members.push_back(quilltest::Member(u"extra.dat", Bytes(100, 7)));
    contents.members.push_back(quilltest::Member(u"QuillCore.so", Bytes(100, 8), true));
    contents.appData = quillwriters::MinimalApplication();
    const std::string program = work.File("quillrun");
    quilltest::WriteWholeFile(program, quillwriters::AppendPack(quilltest::ReadWholeFile(QUILLRUN_IMAGE), contents));
    fs::permissions(program, fs::perms::owner_all);
    fs::create_symlink(fs::path(QUILLRUN_PROGRAM).parent_path() / "libquillplatform.so", work.File("libquillplatform.so"));

    Outcome run = RunProgram(program, "-R0", temp.path(), work.File("err"));
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("quillrun: the program's file pack is missing or damaged\n"), std::string::npos) << run.errors;
    EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
}

// A '\' in a name from the system is a character of the name: the program in
// a folder "g\h" finds its own pack, and with the temporary folder "t\mp"
// the runtime library is written, loaded and removed there. (The start then
// fails at the missing application file, past the library's binding.)
TEST(PlayerProgram, BackslashesOfSystemNamesAreCharacters) {
    quilltest::ScratchDir work;
    const std::string temp = work.File("t\\mp"), folder = work.File("g\\h");
    fs::create_directories(temp);
    fs::create_directories(folder);
    const fs::path built = fs::path(QUILLRUN_PROGRAM);
    fs::copy_file(built, folder + "/quillrun");
    fs::copy_file(built.parent_path() / "libquillplatform.so", folder + "/libquillplatform.so");
    Outcome run = RunProgram(folder + "/quillrun", "-R0 -F none.qla", temp, work.File("err"), work.path());
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("file=" + temp + "/qrt"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("\nquillrun: " + work.File("none.qla") + " : Error while opening file.\n"), std::string::npos)
        << run.errors;
    EXPECT_TRUE(PackFoldersIn(temp).empty());
    EXPECT_FALSE(fs::exists(work.File("t")));
}

// The builder refuses a member name given twice, in any case, and writes nothing.
TEST(PlayerProgram, BuilderRefusesRepeatedMemberNames) {
    quilltest::ScratchDir work;
    quilltest::WriteWholeFile(work.File("image"), quillwriters::SyntheticElfImageWithExtraBlock());
    quilltest::WriteWholeFile(work.File("one.dll"), Bytes(3, 1));
    const struct {
        const char* members;
        const char* message;
    } cases[] = {
        {"'quillcore.so=@one.dll' 'QUILLCORE.SO=@one.dll'", "pack member \"QUILLCORE.SO\": a pack member has that name"},
        {"'Sub\\x.dll=@one.dll' '@one.dll' 'sub\\X.DLL=@one.dll'", "pack member \"sub\\X.DLL\": a pack member has that name"},
        {"'@one.dll' 'ONE.dll=@one.dll'", "pack member \"ONE.dll\": a pack member has that name"},
    };
    for (const auto& c : cases) {
        std::string members = c.members;
        for (size_t at; (at = members.find('@')) != std::string::npos;) members.replace(at, 1, work.path() + "/");
        SCOPED_TRACE(members);
        const std::string command = "'" + std::string(QUILLBUILD_PROGRAM) + "' pack '" + work.File("image") + "' '" +
                                    work.File("out") + "' " + members + " 2>'" + work.File("err") + "'";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        const Bytes err = quilltest::ReadWholeFile(work.File("err"));
        EXPECT_NE(std::string(err.begin(), err.end()).find(c.message), std::string::npos) << std::string(err.begin(), err.end());
        EXPECT_FALSE(fs::exists(work.File("out")));
    }
}

// The builder's command as the README gives it, PROGRAM the player's image:
// the program it writes runs where it is written, started from another
// folder. It is runnable (0755) and the platform library it needs stands
// beside it, copied from beside the image; packing again over a program
// replaces it whole and keeps its library.
TEST(PlayerProgram, BuilderWritesAProgramThatRunsWhereItIsWritten) {
    quilltest::ScratchDir temp, work, elsewhere;
    fs::create_directories(work.File("out"));
    const std::string program = work.File("out/player");
    const std::string pack = "'" + std::string(QUILLBUILD_PROGRAM) + "' pack '" + QUILLRUN_IMAGE + "' '" + program +
                             "' 'quillcore.so=" + QUILLCORE_LIBRARY + "' 2>'" + work.File("pack-err") + "'";
    const fs::path library = fs::path(work.File("out")) / "libquillplatform.so";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(std::system(pack.c_str()), 0);
        EXPECT_EQ(fs::status(program).permissions() & fs::perms::mask,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec);
        ASSERT_TRUE(fs::is_regular_file(library));
        EXPECT_EQ(quilltest::ReadWholeFile(library.string()),
                  quilltest::ReadWholeFile((fs::path(QUILLRUN_IMAGE).parent_path() / "libquillplatform.so").string()));
        EXPECT_FALSE(PartFileBeside(program));

        Outcome run = RunProgram(program, "-F none.qla", temp.path(), work.File("err"), elsewhere.path());
        EXPECT_EQ(run.status, 1) << run.errors; // none.qla is missing
        // The platform library beside the program (what it needs in turn is
        // reported as needed by it), the runtime library from the pack folder.
        EXPECT_NE(run.errors.find("needed by " + library.string() + " "), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("file=" + temp.path() + "/qrt"), std::string::npos) << run.errors;
        EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    }
}

// A player the builder packed with the application data and extra files (the
// builder puts the platform library beside it).
std::string PackPlayerWithExtraFiles(const quilltest::ScratchDir& work, const Bytes& appData,
                                     const std::vector<std::pair<std::string, Bytes>>& extraFiles) {
    quilltest::WriteWholeFile(work.File("data.bin"), appData);
    std::string command = "'" + std::string(QUILLBUILD_PROGRAM) + "' pack '" + QUILLRUN_IMAGE + "' '" +
                          work.File("quillrun") + "' --data '" + work.File("data.bin") + "'";
    for (size_t i = 0; i < extraFiles.size(); ++i) {
        const std::string source = work.File("source" + std::to_string(i));
        quilltest::WriteWholeFile(source, extraFiles[i].second);
        command += " --extra '" + extraFiles[i].first + "=" + source + "'";
    }
    command += " 'quillcore.so=" + std::string(QUILLCORE_LIBRARY) + "'";
    if (std::system(command.c_str()) != 0) return {};
    return work.File("quillrun");
}

// The builder finds the program's block by its section name and sets it to
// the files it appends; the running player takes them from its own block,
// writes them into its folder before the application runs and deletes them
// when it quits.
TEST(PlayerProgram, WritesTheExtraFilesTheBuilderAppended) {
    quilltest::ScratchDir temp, work;
    const std::vector<std::pair<std::string, Bytes>> files = {{"one.dat", quilltest::PatternBytes(40000, 1)},
                                                              {"two.dat", quilltest::PatternBytes(10, 2)}};
    const std::string program = PackPlayerWithExtraFiles(work, quillwriters::MinimalApplication(), files);
    ASSERT_FALSE(program.empty());
    const Bytes packed = quilltest::ReadWholeFile(program);
    const quillwriters::ExtraFileBlockFields block = quillwriters::ReadExtraFileBlock(packed);
    EXPECT_EQ(block.count, 2);
    EXPECT_GT(block.offset, quillwriters::ElfImageEnd(packed));

    const pid_t child = quilltest::SpawnPlayer(program, {}, temp.path());
    ASSERT_NE(child, 0);
    std::vector<Bytes> written(files.size());
    for (int i = 0; i < 1000; ++i) {
        const std::vector<std::string> folders = PackFoldersIn(temp.path());
        if (folders.size() == 1 && fs::exists(folders[0] + "/two.dat")) {
            usleep(100000); // the run is under way, its files complete
            for (size_t f = 0; f < files.size(); ++f) written[f] = quilltest::ReadWholeFile(folders[0] + "/" + files[f].first);
            break;
        }
        usleep(10000);
    }
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (size_t f = 0; f < files.size(); ++f) EXPECT_EQ(written[f], files[f].second) << files[f].first;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
}

// An X display of its own number, on that number's abstract socket (where the
// X library looks first; nothing in the file system), free when it is made
// (so that test processes running at once each have their own). Without a
// reason nothing listens: no server is there. With one, it refuses every
// client, as a server refuses one without its cookie: it answers each
// connection's setup with a failure and the reason. A silent one takes the
// connections and never answers, as a stopped or hung server does.
class FakeXDisplay {
public:
    struct Silent {};
    explicit FakeXDisplay(Silent) : FakeXDisplay() {
        if (number_ >= 0 && ::listen(listener_, 16) != 0) number_ = -1;
    }
    explicit FakeXDisplay(std::string reason = {}) : reason_(std::move(reason)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int k = 0; listener_ >= 0 && k < 1000 && number_ < 0; ++k) {
            const int number = 20000 + (static_cast<int>(::getpid()) + k) % 10000;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, name.data(), name.size()); // sun_path[0] == 0: abstract
            const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0) number_ = number;
        }
        if (number_ >= 0 && !reason_.empty()) {
            if (::listen(listener_, 8) != 0) number_ = -1;
            else server_ = std::thread([this] { Serve(); });
        }
    }
    ~FakeXDisplay() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    // The listening socket.
    int descriptor() const { return listener_; }
    // ":N", or empty when no number was free.
    std::string name() const { return number_ < 0 ? std::string() : ":" + std::to_string(number_); }

private:
    void Serve() {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char request[256];
            (void)::recv(client, request, sizeof request, 0); // the client's setup request
            // Failed (0), the reason's length, protocol 11.0, the words that follow.
            const size_t padded = (reason_.size() + 3) / 4 * 4;
            std::string reply = {0, static_cast<char>(reason_.size()), 11, 0, 0, 0, static_cast<char>(padded / 4), 0};
            reply += reason_ + std::string(padded - reason_.size(), '\0');
            (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    std::string reason_;
    int listener_ = -1;
    int number_ = -1;
    std::thread server_;
};

// A display that cannot be opened (an unknown video driver; x11 with no X
// display, as over ssh without forwarding; no driver named and no display to
// reach, as under su, sudo or cron) fails the start before anything is
// written: status 1 and one line, the player's, that says what is missing.
// Only a display asked to be headless (the dummy driver, as every other test
// here) runs headless.
TEST(PlayerProgram, ADisplayThatCannotOpenFailsTheStart) {
    struct Case {
        std::vector<std::string> env;
        std::string reason; // after "quillrun: the display cannot be opened: "
    };
    const FakeXDisplay absent, refusing("No protocol specified");
    ASSERT_FALSE(absent.name().empty());
    ASSERT_FALSE(refusing.name().empty());
    const std::string noServer = "the X display \"" + absent.name() + "\" does not answer or refuses the connection";
    const std::string refused = "the X display \"" + refusing.name() + "\" does not answer or refuses the connection: No protocol specified";
    const std::string named = "the video driver asked for (SDL_VIDEODRIVER=";
    // No driver named: SDL tries each it has, and falls back to its headless
    // one on its own, which was not asked for.
    const std::vector<std::string> none = {"SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="};
    auto with = [](std::vector<std::string> env, std::initializer_list<std::string> more) {
        env.insert(env.end(), more);
        return env;
    };
    quilltest::ScratchDir runtime;
    // Under the leak checker: SDL's X driver starts the system's message-bus
    // library, which keeps a block to the end when the display then fails;
    // only that library's blocks are let go.
    quilltest::ScratchDir checks;
    {
        std::FILE* f = std::fopen(checks.File("leaks").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("leak:libdbus-1.so\n", f);
        std::fclose(f);
    }
    const Case cases[] = {
        {{"SDL_VIDEODRIVER=nowhere"}, named + "nowhere) does not start: SDL has no video driver of that name"},
        {{"SDL_VIDEODRIVER=x11", "DISPLAY="}, named + "x11) does not start: DISPLAY is not set"},
        {{"SDL_VIDEODRIVER=x11", "DISPLAY=" + absent.name()}, named + "x11) does not start: " + noServer},
        {{"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="}, named + "wayland) does not start: XDG_RUNTIME_DIR is not set"},
        {{"SDL_VIDEODRIVER=x11,wayland", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="},
         named + "x11,wayland) does not start: x11: DISPLAY is not set; wayland: XDG_RUNTIME_DIR is not set"},
        {with(none, {"DISPLAY=", "XDG_RUNTIME_DIR=" + runtime.path()}), "DISPLAY is not set"},
        {with(none, {"DISPLAY=", "XDG_RUNTIME_DIR="}), "DISPLAY is not set"},
        {with(none, {"DISPLAY=" + absent.name(), "XDG_RUNTIME_DIR="}), noServer},
        // The X library writes the server's reason on the error stream: it
        // goes into the player's line.
        {with(none, {"DISPLAY=" + refusing.name(), "XDG_RUNTIME_DIR="}), refused},
        {{"SDL_VIDEODRIVER=x11", "DISPLAY=" + refusing.name()}, named + "x11) does not start: " + refused},
        {{"SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY=nowhere-0", "XDG_RUNTIME_DIR=" + runtime.path()},
         "DISPLAY is not set; the Wayland display \"nowhere-0\" does not answer"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& e : c.env) shown += e + " ";
        SCOPED_TRACE(shown);
        quilltest::ScratchDir temp, work;
        // The display is asked first: the missing file is never reached.
        std::vector<std::string> env = c.env;
        env.push_back("LSAN_OPTIONS=suppressions=" + checks.File("leaks") + ":print_suppressions=0");
        const pid_t child = quilltest::SpawnPlayer(QUILLRUN_PROGRAM, {"-F", work.File("none.qla")}, temp.path(), env,
                                                   work.File("err"));
        ASSERT_NE(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const Bytes bytes = quilltest::ReadWholeFile(work.File("err"));
        const std::string errors(bytes.begin(), bytes.end());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
        EXPECT_EQ(errors, "quillrun: the display cannot be opened: " + c.reason + "\n");
        EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    }
}

// A display that takes the connection and never answers (an X display, a
// Wayland one) keeps the start inside the display's opening for ever; a quit
// request (kill's, Ctrl+C's, the closing terminal's) still ends the player,
// with status 0 and nothing left. Each player has a display of its own and
// gets its signal once it has connected; the players run at once.
TEST(PlayerProgram, AQuitEndsAStartStuckOnADisplayThatNeverAnswers) {
    enum class Kind { X, XNoDriverNamed, Wayland };
    struct Player {
        std::string shown;
        int signal = 0;
        std::unique_ptr<quilltest::ScratchDir> temp = std::make_unique<quilltest::ScratchDir>();
        std::unique_ptr<FakeXDisplay> x;
        int wayland = -1;
        int listener = -1;
        pid_t child = 0;
        int status = -1;
        bool ended = false;
    };
    quilltest::ScratchDir work, runtime;
    const std::string app = work.File("minimal.qla");
    quilltest::WriteWholeFile(app, quillwriters::MinimalApplication());
    std::vector<Player> players;
    for (const Kind kind : {Kind::X, Kind::XNoDriverNamed, Kind::Wayland})
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            Player& p = players.emplace_back();
            p.signal = signal;
            std::vector<std::string> env;
            if (kind == Kind::Wayland) {
                const std::string name = "wayland-" + std::to_string(players.size());
                p.wayland = p.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                ASSERT_GE(p.wayland, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                const std::string path = runtime.File(name);
                ASSERT_LT(path.size(), sizeof address.sun_path);
                std::memcpy(address.sun_path, path.data(), path.size());
                ASSERT_EQ(::bind(p.wayland, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                ASSERT_EQ(::listen(p.wayland, 16), 0);
                env = {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + name, "XDG_RUNTIME_DIR=" + runtime.path()};
                p.shown = "Wayland";
            } else {
                p.x = std::make_unique<FakeXDisplay>(FakeXDisplay::Silent{});
                ASSERT_FALSE(p.x->name().empty());
                p.listener = p.x->descriptor();
                env = {"DISPLAY=" + p.x->name()};
                if (kind == Kind::X) env.push_back("SDL_VIDEODRIVER=x11");
                else env.insert(env.end(), {"SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="});
                p.shown = kind == Kind::X ? "X" : "X, no driver named";
            }
            p.shown += std::string(", ") + strsignal(signal);
            p.child = quilltest::SpawnPlayer(QUILLRUN_PROGRAM, {"-F", app}, p.temp->path(), env, work.File("err"));
            ASSERT_NE(p.child, 0);
        }
    // Each connects to its display (within a bounded time) and stays in its
    // start; then it gets its signal.
    for (Player& p : players) {
        SCOPED_TRACE(p.shown);
        pollfd connection{p.listener, POLLIN, 0};
        EXPECT_EQ(::poll(&connection, 1, 30000), 1);
        usleep(100000);
        EXPECT_EQ(waitpid(p.child, &p.status, WNOHANG), 0) << p.status;
        kill(p.child, p.signal);
    }
    // Each ends within a bounded time; one that does not is killed.
    for (int round = 0; round < 500; ++round) {
        bool all = true;
        for (Player& p : players) {
            if (!p.ended) p.ended = waitpid(p.child, &p.status, WNOHANG) == p.child;
            all = all && p.ended;
        }
        if (all) break;
        usleep(20000);
    }
    for (Player& p : players) {
        SCOPED_TRACE(p.shown);
        if (!p.ended) {
            kill(p.child, SIGKILL);
            waitpid(p.child, &p.status, 0);
        }
        EXPECT_TRUE(p.ended);
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
        EXPECT_TRUE(PackFoldersIn(p.temp->path()).empty());
        if (p.wayland >= 0) ::close(p.wayland);
    }
}

// An error stream into a pipe nobody reads any more (a display server's
// connection that died is the same to the writer): the write fails, and the
// start that failed ends as it does otherwise, with status 1 and without its
// pack folder, never killed by the broken pipe.
TEST(PlayerProgram, AnErrorStreamIntoAClosedPipeEndsTheStartCleanly) {
    quilltest::ScratchDir temp, work;
    const std::string pipe = work.File("errors");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Read only while the player opens its end; closed before it writes.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const pid_t child = quilltest::SpawnPlayer(QUILLRUN_PROGRAM, {"-F", work.File("none.qla")}, temp.path(), {}, pipe);
    ::close(reader);
    ASSERT_NE(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
}

// A name that leads out of the player's folder ends the start: nothing is
// written there and nothing stays behind. (The builder refuses the name: the
// program is written with the writers.)
// The player with the library and a minimal application, and extra files
// the builder would refuse, written by the test writers.
std::string WritePlayerWithExtraFiles(const quilltest::ScratchDir& work, const std::vector<quillwriters::ExtraFile>& files) {
    PackContents contents;
    contents.members.push_back(quilltest::Member(quillwriters::kLibraryMemberName, quilltest::ReadWholeFile(QUILLCORE_LIBRARY), true));
    contents.appData = quillwriters::MinimalApplication();
    const std::string program = work.File("quillrun");
    quilltest::WriteWholeFile(
        program, quillwriters::AppendExtraFiles(quillwriters::AppendPack(quilltest::ReadWholeFile(QUILLRUN_IMAGE), contents), files));
    fs::permissions(program, fs::perms::owner_all);
    fs::create_symlink(fs::path(QUILLRUN_PROGRAM).parent_path() / "libquillplatform.so", work.File("libquillplatform.so"));
    return program;
}

TEST(PlayerProgram, RefusesAnExtraFileThatLeavesItsFolder) {
    quilltest::ScratchDir temp, work;
    const std::string program = WritePlayerWithExtraFiles(work, {{u"one.dat", Bytes(5, 1)}, {u"..\\escaped.dat", Bytes(5, 2)}});
    Outcome run = RunProgram(program, "-R0", temp.path(), work.File("err"));
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    EXPECT_FALSE(fs::exists(temp.File("escaped.dat")));
}

// A program without the block cannot carry extra files: the builder says so.
TEST(PlayerProgram, BuilderRefusesExtraFilesWithoutTheBlock) {
    quilltest::ScratchDir work;
    quilltest::WriteWholeFile(work.File("image"), quillwriters::SyntheticElfImage());
    quilltest::WriteWholeFile(work.File("extra"), Bytes(3, 1));
    const std::string command = "'" + std::string(QUILLBUILD_PROGRAM) + "' pack '" + work.File("image") + "' '" +
                                work.File("out") + "' --extra 'x.dat=" + work.File("extra") + "' 2>'" +
                                work.File("err") + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const Bytes err = quilltest::ReadWholeFile(work.File("err"));
    EXPECT_NE(std::string(err.begin(), err.end()).find("without a section .quill_extra"), std::string::npos);
    EXPECT_FALSE(fs::exists(work.File("out")));
}

// An application file that is a FIFO (its open would wait for a writer for
// ever, deaf to Ctrl-C) is refused at once: the start ends and leaves nothing.
TEST(PlayerProgram, RefusesAnApplicationFileThatIsAFifo) {
    quilltest::ScratchDir temp, work;
    ASSERT_EQ(mkfifo(work.File("game.qla").c_str(), 0600), 0);
    Outcome run = RunProgram(QUILLRUN_PROGRAM, "-R0 -F '" + work.File("game.qla") + "'", temp.path(), work.File("err"), {},
                             "timeout -s KILL 60 ");
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
}

// Under a file-size limit below the runtime library's size the writes of the
// pack fail as on a full disk: the start ends cleanly and the half-written
// library goes with its folder. The builder, likewise, leaves no part file.
TEST(PlayerProgram, AFileSizeLimitEndsTheStartCleanly) {
    quilltest::ScratchDir temp, work;
    const uintmax_t library = fs::file_size(QUILLCORE_LIBRARY);
    ASSERT_GT(library, 64u * 1024);
    // In blocks of 512 bytes (or 1024, as the shell counts): at most half the library.
    const std::string limit = "ulimit -f " + std::to_string(library / 2048) + " && ";
    Outcome run = RunProgram(QUILLRUN_PROGRAM, "-R0 -F '" + work.File("none.qla") + "'", temp.path(), work.File("err"), {},
                             limit);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_TRUE(PackFoldersIn(temp.path()).empty());

    const std::string build = limit + "'" + std::string(QUILLBUILD_PROGRAM) + "' pack '" + QUILLRUN_IMAGE + "' '" +
                              work.File("player") + "' 'quillcore.so=" + QUILLCORE_LIBRARY + "' 2>'" + work.File("build-err") + "'";
    const int raw = std::system(build.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_FALSE(fs::exists(work.File("player")));
    EXPECT_FALSE(PartFileBeside(work.File("player")));
}

// Extra files named as the runtime library in another case or through a "."
// part would be written over the library the player has mapped (it died of
// SIGBUS, its folder left behind): they are refused, and the start ends
// cleanly.
TEST(PlayerProgram, RefusesAnExtraFileNamedAsTheLibrary) {
    // The builder refuses these names: the program is written by the test writers.
    const std::pair<const char*, const char16_t*> names[] = {
        {"QuillCore.so", u"QuillCore.so"}, {"QUILLCORE.SO", u"QUILLCORE.SO"}, {".\\quillcore.so", u".\\quillcore.so"}};
    for (const auto& [shown, name] : names) {
        SCOPED_TRACE(shown);
        quilltest::ScratchDir temp, work;
        const std::string program = WritePlayerWithExtraFiles(work, {{name, quilltest::PatternBytes(100000, 3)}});
        Outcome run = RunProgram(program, "-R0", temp.path(), work.File("err"), {}, "timeout -s KILL 60 ");
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    }
}

// A check start (the builder's verdict) runs the start and ends once it is
// done, with status 0, or with the start's own line and status: it reads the
// first frame instead of running it (the minimal application would run until
// asked to quit), and a program that carries no application is checked as far
// as its start goes without one. Nothing is left in the temporary folder.
TEST(PlayerProgram, ACheckStartEndsOnceTheFirstFrameIsRead) {
    quillwriters::MinimalAppOptions unreadable;
    quillwriters::FrameItemFields item;
    item.definition = 5; // no such definition: the frame cannot be read
    unreadable.items.push_back(item);
    const struct {
        const char* what;
        bool withApplication;
        quillwriters::MinimalAppOptions options;
        int status;
        const char* line;
    } cases[] = {
        {"the minimal application", true, {}, 0, ""},
        {"no application", false, {}, 0, ""},
        {"a first frame that cannot be read", true, unreadable, 1, "quillrun: File error!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quilltest::ScratchDir temp, work;
        const Bytes image = quilltest::ReadWholeFile(QUILLRUN_IMAGE), library = quilltest::ReadWholeFile(QUILLCORE_LIBRARY);
        Bytes program = quillwriters::MinimalProgram(image, library, c.options);
        if (!c.withApplication) {
            PackContents contents;
            contents.members.push_back(quilltest::Member(quillwriters::kLibraryMemberName, library, true));
            program = quillwriters::AppendPack(image, contents);
        }
        quilltest::WriteWholeFile(work.File("quillrun"), program);
        fs::permissions(work.File("quillrun"), fs::perms::owner_all);
        fs::create_symlink(fs::path(QUILLRUN_PROGRAM).parent_path() / "libquillplatform.so", work.File("libquillplatform.so"));
        const Outcome run = RunProgram(work.File("quillrun"), "", temp.path(), work.File("err"), {},
                                       "timeout 60 env QUILLRUN_CHECK_START=1 ");
        EXPECT_EQ(run.status, c.status) << run.errors;
        if (*c.line) {
            EXPECT_NE(run.errors.find(c.line), std::string::npos) << run.errors;
        }
        EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    }
}

} // namespace

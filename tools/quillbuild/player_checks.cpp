#include "tools/quillbuild/player_checks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string_view>

#include "platform/base/files.h"
#include "platform/base/own_folders.h"
#include "platform/base/utf.h"
#include "platform/sound/audio.h"
#include "platform/window/display.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/library_main.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/extension_host.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/member_names.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/startup/check_start.h"
#include "quillrun/app/startup/extra_files.h"
#include "quillrun/app/startup/startup.h"
#include "quillrun/app/writers/extra_file_writer.h"
#include "quillrun/objects/movement_modules.h"
#include "tools/quillbuild/common.h"

namespace quillbuild {

namespace {

// What the pack folder holds goes when the check ends, whichever way.
struct RemoveWhatWasWritten {
    ~RemoveWhatWasWritten() {
        quillrun::DeleteExtraFiles();
        quillrun::ThePack().RemoveExtractedFiles();
    }
};

std::string Shown(const std::u16string& name) { return plat::NameToUtf8(name); }

// The player's start, as far as reading an application needs it: the
// library, the headless display and sound, the window shell, the library's
// application record. Error boxes on: the headless display records them.
void StartThePlayer() {
    static const bool started = [] {
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        plat::AudioForceHeadless(true);
        plat::UseHeadlessDisplay(1024, 768, 60);
        quillrun::InstallShellServices();
        quillrun::Services().instance = quillrun::PlayerModule();
        if (quillrun::RegisterWindowClasses() != 0) Fail("cannot start the player's window shell to read the application");
        quillrun::SetLibraryContext(App_Create(quillrun::Services().instance, nullptr));
        // The application's list of movement modules is read too.
        quillrun::Objects().LoadMovementModules = quillrun::LoadMovementModules;
        quillrun::Objects().FreeMovementModules = quillrun::FreeMovementModules;
        return true;
    }();
    (void)started;
    quillrun::Switches().errorBoxes = 1;
    quillrun::ModulesLeftUnloaded() = true;
    plat::ClearMessageBoxLog();
}

// What the player's boxes said since the start of the check.
std::string BoxesShown() {
    std::string said;
    for (const plat::MessageBoxRecord& box : plat::MessageBoxLog())
        said += (said.empty() ? ": \"" : "; \"") + Shown(box.text) + "\"";
    return said;
}

// Reads the application as the player does: the file, or with none the
// program's own application data.
void ReadApplicationAsThePlayer(const std::u16string* file) {
    StartThePlayer();
    quillrun::ApplicationRecord* app = quillrun::OpenApplication(file ? file->c_str() : nullptr, 0, nullptr, nullptr,
                                                                 quillrun::kTopLevelFrameWindowStyle,
                                                                 quillrun::kTopLevelFrameWindowOption);
    if (!app) {
        quillrun::DestroyMainWindow();
        Fail("the player refuses the application" + BoxesShown());
    }
    for (uint32_t i = 0; i < app->header.frameCount; ++i) {
        quillrun::FrameRecord* frame = quillrun::LoadFrame(static_cast<int32_t>(i));
        if (!frame) {
            const std::string said = BoxesShown();
            quillrun::CloseApplication(app);
            quillrun::DestroyMainWindow();
            Fail("the player refuses frame " + std::to_string(i) + said);
        }
        quillrun::FreeFrame(frame);
    }
    quillrun::CloseApplication(app);
    quillrun::DestroyMainWindow();
}

// A new folder of the builder's in the system's folder for temporary files,
// removed with all it holds when it goes. It is named by a path no other
// user can change (plat::SteadyPathOf): the program is started in it by that
// path, and finds its libraries there.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* given = std::getenv("TMPDIR");
        const std::string folder = given && *given ? given : "/tmp";
        path_ = folder + "/quillbuild-XXXXXX";
        if (!::mkdtemp(path_.data())) Fail("cannot make a folder to start the program in: " + path_ + ": " + std::strerror(errno));
        const int fd = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const std::string steady = fd >= 0 ? plat::SteadyPathOf(fd) : std::string();
        if (fd >= 0) ::close(fd);
        if (steady.empty()) {
            ::rmdir(path_.c_str());
            Fail("cannot make a folder to start the program in: " + folder +
                 " is a folder that another user may change, or lies in one (TMPDIR names the folder for temporary files)");
        }
        path_ = steady;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes the bytes into a new file (runnable or not).
void WriteNewFile(const std::string& path, const Bytes& bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const bool written = fd >= 0 && plat::FileWrite(fd, bytes.data(), bytes.size(), nullptr) == plat::FileStatus::Ok;
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && written) Fail("cannot write " + path + ": " + std::strerror(errno));
    if (!written) Fail("cannot write " + path + ": " + std::strerror(error));
}

// The environment of the check start: the builder's, with these set.
std::vector<std::string> CheckStartEnvironment(const std::map<std::string, std::string>& set) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!set.count(std::string(text.substr(0, text.find('='))))) environment.emplace_back(text);
    }
    for (const auto& [name, value] : set) environment.push_back(name + "=" + value);
    return environment;
}

// Replaces every `from` in the text by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// Why the start ended: its exit status or its signal.
std::string EndOf(int status) {
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status)) + ", " + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(WEXITSTATUS(status));
}

// The start's guard, should the builder end before the start: every process
// of the guard's group (the guard too).
void EndTheOwnGroup(int) {
    ::kill(0, SIGKILL);
    ::_exit(127);
}

// The guard ends as the program it waited for did: with its status, or by
// its signal (no core of the guard's own).
[[noreturn]] void PassOnTheEnd(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(signal, &plain, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Ends the start: every process of its group (the program, and whatever it
// started and left there), then the program itself is reaped. Called while
// the program is not yet reaped, so that its group is still its own.
int EndTheStart(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Milliseconds on the monotonic clock.
int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How the start ended.
struct StartEnd {
    int status = 0;
    bool timedOut = false; // not ended within its limit: ended by the builder
};

// Waits for the child started (the leader of a process group of its own),
// gathering what it writes on `said`, for at most `limitSeconds`: its end
// status, or that it ran out of time (the group then ended). Whichever way,
// the processes left in its group are ended with it. A stop request held
// meanwhile ends the group and throws Stopped.
StartEnd WaitForTheStart(pid_t child, int said, std::string* text, int limitSeconds) {
    // Readable while a stop request is held (never read: main lets it act).
    const sigset_t stops = plat::QuitSignals();
    const int requests = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    const auto closeWatches = [&] {
        for (int fd : {requests, ended})
            if (fd >= 0) ::close(fd);
    };
    const int64_t deadline = NowMs() + int64_t(limitSeconds) * 1000;
    bool open = true;
    StartEnd end;
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            end.timedOut = true;
            break;
        }
        struct pollfd watched[3] = {{said, POLLIN, 0}, {requests, POLLIN, 0}, {ended, POLLIN, 0}};
        if (!open) watched[0].fd = -1;
        // Without a pidfd and once the output is closed, the end is looked for
        // in short waits.
        const int64_t wait = ended < 0 && !open ? std::min<int64_t>(left, 50) : std::min<int64_t>(left, 60000);
        if (::poll(watched, 3, static_cast<int>(wait)) < 0 && errno != EINTR) break;
        if (requests >= 0 && (watched[1].revents & POLLIN) && StopRequested()) {
            EndTheStart(child);
            closeWatches();
            throw Stopped{};
        }
        if (open && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t n = ::read(said, buffer, sizeof buffer);
            if (n > 0) text->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) open = false;
        }
        // Ended: its pidfd says so (or, without one, waitid without reaping).
        if (ended >= 0 && (watched[2].revents & POLLIN)) break;
        if (ended < 0) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) break;
        }
    }
    // What is left in the pipe, without waiting for another process that holds it.
    ::fcntl(said, F_SETFL, O_NONBLOCK);
    for (char buffer[4096];;) {
        const ssize_t n = ::read(said, buffer, sizeof buffer);
        if (n <= 0) break;
        text->append(buffer, static_cast<size_t>(n));
    }
    end.status = EndTheStart(child);
    closeWatches();
    return end;
}

} // namespace

void CheckProgramAsThePlayer(const std::string& path) {
    const std::u16string program = plat::NameToUtf16(path);
    quillrun::FilePack& pack = quillrun::ThePack();
    // The pack and extra-file writers stop at a stop request.
    pack.stopRequested = &StopRequested;
    const RemoveWhatWasWritten cleanup;
    if (!pack.ExtractPack(program)) {
        const int error = pack.ExtractError();
        if (error == quillrun::kPackStopped) throw Stopped{};
        std::string reason = "the player refuses the pack (error " + std::to_string(error) + ", " +
                             quillrun::PackErrorText(error) + ")";
        if (!pack.FailedMember().empty()) {
            reason += " at member \"" + Shown(pack.FailedMember()) + "\"";
            if (pack.FailedNameCheck() != quillrun::NameCheck::Ok)
                reason += std::string(": ") + quillrun::NameCheckText(pack.FailedNameCheck(), false);
        }
        Fail(reason);
    }
    const quillwriters::ExtraFileBlockFields block = quillwriters::ReadExtraFileBlock(ReadFile(path));
    quillrun::ExtraFileFailure failure;
    if (const int error = quillrun::WriteExtraFilesOf(program.c_str(), block.offset, block.count, &failure)) {
        if (error == quillrun::kExtraFilesStopped) throw Stopped{};
        std::string reason = "the player refuses the extra files (error " + std::to_string(error) + ")";
        if (!failure.name.empty()) {
            reason += " at extra file \"" + Shown(failure.name) + "\"";
            if (failure.check != quillrun::NameCheck::Ok)
                reason += std::string(": ") + quillrun::NameCheckText(failure.check, true);
        }
        Fail(reason);
    }
    StopIfRequested();
    if (pack.ApplicationDataOffset() != 0) ReadApplicationAsThePlayer(nullptr);
}

void CheckProgramStarts(const std::string& program, const Bytes& bytes, const std::vector<LibraryBeside>& libraries,
                        const std::string& shown, int limitSeconds) {
    StopIfRequested();
    const ScratchFolder scratch;
    for (const char* folder : {"temp", "lib"})
        if (::mkdir(scratch.File(folder).c_str(), 0700) != 0)
            Fail("cannot make a folder to start the program in: " + scratch.File(folder) + ": " + std::strerror(errno));
    std::error_code error;
    std::string started = program.empty() ? scratch.File("program") : std::filesystem::absolute(program, error).string();
    if (program.empty()) WriteNewFile(started, bytes, 0755);
    for (const LibraryBeside& library : libraries) {
        const std::string place = scratch.File("lib/" + library.name);
        // A program started where it stands reaches the libraries' files; a
        // copy, copies of their bytes (a file may stand where another user
        // may change it).
        if (!program.empty() && !library.file.empty()) {
            if (::symlink(std::filesystem::absolute(library.file, error).c_str(), place.c_str()) != 0)
                Fail("cannot place " + library.name + " to start the program: " + std::strerror(errno));
        } else {
            WriteNewFile(place, *library.bytes, 0755);
        }
    }
    const char* searched = std::getenv("LD_LIBRARY_PATH");
    const std::vector<std::string> environment = CheckStartEnvironment({
        {quillrun::kCheckStartVariable, "1"},
        {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"TMPDIR", scratch.File("temp")},
        {"LD_LIBRARY_PATH", scratch.File("lib") + (searched && *searched ? ":" + std::string(searched) : "")},
    });
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {started.data(), nullptr};

    // The start takes stop requests as a user's start does: not held (one
    // the builder was started with ignored stays ignored).
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&mask, signal);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) Fail(std::string("cannot start the program: ") + std::strerror(errno));
    // Tells the builder why the program could not be run (closed unwritten
    // by a run that succeeds).
    int failure[2];
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int fd : ends) ::close(fd);
        Fail(std::string("cannot start the program: ") + std::strerror(error));
    }
    const pid_t builder = ::getpid();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls safe between fork and exec. The start's guard: the
        // leader of a process group of its own, which holds the program and
        // whatever it starts there, ended whole when the start is. Should the
        // builder end first (a job killed), the guard ends the whole group,
        // rather than let anything of it run on alone.
        ::setpgid(0, 0);
        struct sigaction endAll {};
        endAll.sa_handler = EndTheOwnGroup;
        ::sigaction(SIGUSR1, &endAll, nullptr);
        sigset_t guardSignals;
        sigemptyset(&guardSignals);
        sigaddset(&guardSignals, SIGUSR1);
        ::sigprocmask(SIG_UNBLOCK, &guardSignals, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
        if (::getppid() != builder) EndTheOwnGroup(SIGUSR1);
        const pid_t guard = ::getpid();
        const pid_t program = ::fork();
        if (program == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != guard) ::_exit(127);
            int error = 0;
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open("/dev/null", O_WRONLY);
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(ends[1], 2) < 0) {
                error = errno;
            } else {
                if (in > 2) ::close(in);
                if (out > 2) ::close(out);
                struct sigaction plain {};
                plain.sa_handler = SIG_DFL;
                ::sigaction(SIGUSR1, &plain, nullptr);
                ::sigprocmask(SIG_SETMASK, &mask, nullptr);
                ::execve(started.c_str(), argv, envp.data());
                error = errno;
            }
            while (::write(failure[1], &error, sizeof error) < 0 && errno == EINTR) {
            }
            ::_exit(127);
        }
        if (program < 0) {
            const int error = errno;
            while (::write(failure[1], &error, sizeof error) < 0 && errno == EINTR) {
            }
            ::_exit(127);
        }
        // The builder hears of the program alone: its output, its failure to
        // run, and (from the guard) how it ended.
        ::close(ends[1]);
        ::close(failure[1]);
        int status = 0;
        while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
        PassOnTheEnd(status);
    }
    const int forked = errno;
    ::close(ends[1]);
    ::close(failure[1]);
    if (child < 0) {
        ::close(ends[0]);
        ::close(failure[0]);
        Fail(shown + " does not start: " + std::strerror(forked));
    }
    ::setpgid(child, child); // as the child does, whichever comes first
    int notRun = 0;
    ssize_t told;
    while ((told = ::read(failure[0], &notRun, sizeof notRun)) < 0 && errno == EINTR) {
    }
    ::close(failure[0]);
    if (told == static_cast<ssize_t>(sizeof notRun)) {
        ::close(ends[0]);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        Fail(shown + " does not start: " + std::strerror(notRun));
    }
    std::string said;
    StartEnd end;
    try {
        end = WaitForTheStart(child, ends[0], &said, limitSeconds);
    } catch (...) {
        ::close(ends[0]);
        throw;
    }
    ::close(ends[0]);
    if (end.timedOut)
        Fail(shown + " does not start: it did not finish its start within " + std::to_string(limitSeconds) + " s");
    const int status = end.status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    said = Replaced(said, started, shown);
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    Fail(shown + " does not start (" + EndOf(status) + ")" + (said.empty() ? "" : ": " + said));
}

void CheckApplicationAsThePlayer(const std::string& path) {
    const std::u16string file = plat::NameToUtf16(path);
    ReadApplicationAsThePlayer(&file);
}

} // namespace quillbuild

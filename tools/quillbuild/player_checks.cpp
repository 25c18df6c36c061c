#include "tools/quillbuild/player_checks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/sound/audio.h"
#include "platform/window/display.h"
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
#include "quillrun/app/startup/extra_files.h"
#include "quillrun/app/startup/library_loader.h"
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

// Binds the runtime library written into the pack folder as the player binds
// it, in a child process of its own (whatever the library does as it loads
// stays there): the libraries the program finds beside itself loaded first,
// as the program's own are. Fails with the binder's reason.
void BindTheRuntimeLibrary(const std::vector<std::string>& libraries) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) Fail(std::string("cannot check the runtime library: ") + std::strerror(errno));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        Fail(std::string("cannot check the runtime library: ") + std::strerror(error));
    }
    if (child == 0) {
        ::close(ends[0]);
        // What the libraries say as they load is not the builder's to show.
        const int none = ::open("/dev/null", O_WRONLY);
        if (none >= 0) {
            ::dup2(none, 1);
            ::dup2(none, 2);
        }
        std::string reason;
        for (const std::string& library : libraries)
            if (!::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
                const char* error = ::dlerror();
                reason = "the library beside the program cannot be loaded: " + std::string(error ? error : library);
                break;
            }
        if (reason.empty() && !quillrun::BindRuntimeLibrary()) reason = quillrun::BindFailure();
        [[maybe_unused]] const ssize_t told = reason.empty() ? 0 : ::write(ends[1], reason.data(), reason.size());
        ::_exit(reason.empty() ? 0 : 1);
    }
    ::close(ends[1]);
    std::string reason;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        reason.append(buffer, static_cast<size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    if (reason.empty()) reason = "the runtime library ends the process that loads it";
    Fail(reason);
}

} // namespace

void CheckProgramAsThePlayer(const std::string& path, const std::vector<std::string>& libraries) {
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
    BindTheRuntimeLibrary(libraries);
    StopIfRequested();
    if (pack.ApplicationDataOffset() != 0) ReadApplicationAsThePlayer(nullptr);
}

void CheckApplicationAsThePlayer(const std::string& path) {
    const std::u16string file = plat::NameToUtf16(path);
    ReadApplicationAsThePlayer(&file);
}

} // namespace quillbuild

#include "tools/quillbuild/player_checks.h"

#include <cstdint>

#include "platform/base/utf.h"
#include "platform/sound/audio.h"
#include "platform/window/display.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/library_main.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/extension_host.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/member_names.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/startup/extra_files.h"
#include "quillrun/app/startup/startup.h"
#include "quillrun/app/writers/extra_file_writer.h"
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
        return true;
    }();
    (void)started;
    quillrun::Switches().errorBoxes = 1;
    quillrun::ExtensionModulesLeftUnloaded() = true;
    plat::ClearMessageBoxLog();
}

// What the player's boxes said since the start of the check.
std::string BoxesShown() {
    std::string said;
    for (const plat::MessageBoxRecord& box : plat::MessageBoxLog())
        said += (said.empty() ? ": \"" : "; \"") + Shown(box.text) + "\"";
    return said;
}

} // namespace

void CheckProgramAsThePlayer(const std::string& path) {
    const std::u16string program = plat::NameToUtf16(path);
    quillrun::FilePack& pack = quillrun::ThePack();
    const RemoveWhatWasWritten cleanup;
    if (!pack.ExtractPack(program)) {
        const int error = pack.ExtractError();
        std::string reason = "the player refuses the pack (error " + std::to_string(error) + ", " +
                             quillrun::PackErrorText(error) + ")";
        if (!pack.FailedMember().empty()) {
            reason += " at member \"" + Shown(pack.FailedMember()) + "\"";
            if (pack.FailedNameCheck() != quillrun::NameCheck::Ok)
                reason += std::string(": ") + quillrun::NameCheckText(pack.FailedNameCheck(), false);
        }
        Fail(reason);
    }
    const quilltest::ExtraFileBlockFields block = quilltest::ReadExtraFileBlock(ReadFile(path));
    quillrun::ExtraFileFailure failure;
    if (const int error = quillrun::WriteExtraFilesOf(program.c_str(), block.offset, block.count, &failure)) {
        std::string reason = "the player refuses the extra files (error " + std::to_string(error) + ")";
        if (!failure.name.empty()) {
            reason += " at extra file \"" + Shown(failure.name) + "\"";
            if (failure.check != quillrun::NameCheck::Ok)
                reason += std::string(": ") + quillrun::NameCheckText(failure.check, true);
        }
        Fail(reason);
    }
}

void CheckApplicationAsThePlayer(const std::string& path) {
    StartThePlayer();
    const std::u16string file = plat::NameToUtf16(path);
    quillrun::ApplicationRecord* app = quillrun::OpenApplication(file.c_str(), 0, nullptr, nullptr, quillrun::kTopLevelFrameWindowStyle,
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

} // namespace quillbuild

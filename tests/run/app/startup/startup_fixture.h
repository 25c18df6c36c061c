// The player's start-up in the test program: the library linked in (bound
// through its linked table), the temporary folder in a scratch folder, the
// placeholders and the event engine's stand-in fresh for each test, headless
// sound and boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "platform/sound/audio.h"
#include "platform/window/window_input.h"
#include "platform/window/window_msgbox.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/temp_folders.h"
#include "quillrun/app/startup/extra_files.h"
#include "quillrun/app/startup/library_loader.h"
#include "quillrun/app/startup/startup.h"
#include "tests/support/stand_in_events.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/run/app/pack/app_test_support.h"
#include "tests/run/recording_module.h"
#include "tests/support/library_fixture.h"
#include "quillrun/app/writers/extra_file_writer.h"
#include "quillrun/app/writers/minimal_app.h"
#include "quillrun/app/writers/pack_writer.h"

namespace quilltest {

using namespace quillwriters;

// The call noted when start-up comes to its extra files.
inline constexpr char kBeforeExtraFiles[] = "BeforeExtraFiles";

class StartupTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        folderBefore_ = plat::CurrentFolder(); // a run enters the program's folder
        plat::AudioForceHeadless(true);
        plat::ClearMessageBoxLog();
        quillrun::SeamWatch() = {};
        quillrun::SeamCalls().clear();
        // The step is noted among the calls, and the recording module given.
        quillrun::BeforeExtraFilesHook() = [] {
            quillrun::RecordSeamCall(kBeforeExtraFiles);
            GiveRecordingModuleAtRunStart();
        };
        SetLiveExtraFileBlock({});
        quillrun::ResetStandInEvents();
        // Without a scripted close, the frame ends at its first pass.
        quillrun::StandInEvents().passLimit = 1;
        quillrun::InstallStandInEvents();
        quillrun::Switches() = {};
        quillrun::UseLinkedExportTable(&quillcore_exports);
    }
    void TearDown() override {
        plat::SetCurrentFolder(folderBefore_);
        quillrun::UseLinkedExportTable(nullptr);
        quillrun::BeforeExtraFilesHook() = nullptr;
        SetLiveExtraFileBlock({});
        quillrun::WindowShell() = {};
        quillrun::ResetStandInEvents();
        quillrun::SeamWatch() = {};
        // The translator keeps its language until the process ends: each
        // test's runs start without one.
        quillrun::ResourceTranslator().ReleaseImpl();
        // A key a run's dialog took down can stay down in the message key
        // state (its key-up went with the dialog): the next run starts clean.
        plat::ResetInputState();
        plat::AudioForceHeadless(false);
        LibraryFixture::TearDown();
    }

    // A program file with a pack: the library member (never loaded here),
    // the two translation files and, when asked, application data.
    std::u16string WriteProgram(bool withApplicationData) { return WriteProgramWith(withApplicationData, {}); }

    // The same with application data of its own (none when empty) and extra
    // files after it; a translation file among the members takes the place
    // of the default one. The program the test runs is itself: the block the
    // builder wrote into the file is copied into the running program's block.
    std::u16string WriteProgramWith(bool withApplicationData, const Bytes& appData,
                                    const std::vector<PackMember>& moreMembers = {},
                                    const std::vector<ExtraFile>& extraFiles = {}) {
        PackContents contents;
        contents.members.push_back(Member(kLibraryMemberName, Bytes(64, 0x5A), true));
        for (const char16_t* name : {u"quillrun.txt", u"quillcore.txt"}) {
            bool given = false;
            for (const PackMember& m : moreMembers) given = given || m.name == name;
            if (!given) contents.members.push_back(Member(name, Bytes{'{', '}'}));
        }
        contents.members.insert(contents.members.end(), moreMembers.begin(), moreMembers.end());
        if (withApplicationData) contents.appData = appData.empty() ? MinimalApplication() : appData;
        std::string path = programDir_.File("quillrun");
        const Bytes program = AppendExtraFiles(AppendPack(SyntheticElfImageWithExtraBlock(), contents), extraFiles);
        SetLiveExtraFileBlock(ReadExtraFileBlock(program));
        WriteWholeFile(path, program);
        return plat::Utf8ToUtf16(path);
    }

    static void SetLiveExtraFileBlock(ExtraFileBlockFields block) {
        const uint8_t bytes[8] = {static_cast<uint8_t>(block.offset), static_cast<uint8_t>(block.offset >> 8),
                                  static_cast<uint8_t>(block.offset >> 16), static_cast<uint8_t>(block.offset >> 24),
                                  static_cast<uint8_t>(block.count), static_cast<uint8_t>(block.count >> 8), 0, 0};
        for (size_t i = 0; i < sizeof bytes; ++i) quillrun_extra_file_block[i] = bytes[i];
    }

    int Run(const std::vector<const char*>& args, const std::u16string& program) {
        return quillrun::PlayerMain(static_cast<int>(args.size()), args.data(), program);
    }

    // What the system's folder for temporary files holds (the lock file of
    // the instances aside).
    std::vector<std::string> TempFilesLeft() const {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(temp_.dir().path()))
            if (e.path().filename() != std::filesystem::path(quillrun::InstanceLockPath()).filename())
                left.push_back(e.path().string());
        return left;
    }

    ScratchDir programDir_; // made before the temporary folder moves
    TempFolderScope temp_;
    std::string folderBefore_;
};

} // namespace quilltest

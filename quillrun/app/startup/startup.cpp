#include "quillrun/app/startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "platform/base/version.h"
#include "platform/draw/palette.h"
#include "platform/window/display.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/quillcore.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "platform/sound/audio.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/temp_folders.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/transitions.h"
#include "quillrun/app/shell/dialogs.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/startup/check_start.h"
#include "quillrun/app/startup/extra_files.h"
#include "quillrun/app/startup/library_loader.h"
#include "quillrun/translation/resource_translator.h"

namespace quillrun {

namespace {

// The top-level call of the application reader: frame-window style and option.
constexpr uint32_t kTopFrameWindowStyle = 0x42000000;
constexpr int32_t kTopFrameWindowOption = 4;
// The user value the filter managers pass to their modules.
constexpr uint32_t kFilterUserValue = 3;
// App_Create answers at most this for a failure.
constexpr uintptr_t kLastCreateFailure = 32;
constexpr uintptr_t kCreateRefused = 1;
// How long a quit request may wait for the start to take it at its next
// step before the start counts as stuck.
constexpr uint32_t kStuckStartGraceMs = 1000;

// The application file named on the command line, taken from the folder the
// player starts in: the pack's folders and the run change the current folder,
// and a sub-application of this application opens the file again later.
std::u16string FromStartFolder(const std::u16string& file) {
    if (file.empty() || file[0] == u'/') return file;
    const std::string folder = plat::CurrentFolder();
    if (folder.empty()) return file;
    return plat::NameToUtf16(folder) + u"/" + file;
}

// The path of a translation file in a folder: a separator goes between them
// only when the folder does not end with one.
std::u16string TranslationFile(const std::u16string& folder, std::u16string_view name) {
    std::u16string path = folder;
    if (path.empty() || (path.back() != u'\\' && path.back() != u'/')) path += u'\\';
    path += name;
    return path;
}

void RegisterTranslationFiles() {
    StartupValues& values = Startup();
    values.translationMarker = ThePack().TempFolder();
    values.programTranslated =
        ResourceTranslator().AddModule(Services().instance, TranslationFile(values.translationMarker, u"quillrun.txt").c_str(), 0) == 1;
    if (RuntimeLibraryBound()) {
        values.libraryTranslated =
            ResourceTranslator().AddModule(BoundLibraryHandle(), TranslationFile(values.translationMarker, u"quillcore.txt").c_str(), 0) == 1;
        // The pack drops the library's entry before it frees the library.
        if (BoundLibraryHandle() == ThePack().RuntimeLibrary()) ThePack().runtimeLibraryTranslated = values.libraryTranslated;
    }
}

void AddPropertyAtoms() {
    uint16_t* atoms = Startup().atoms;
    if (!atoms[0])
        for (int i = 0; i < 3; ++i) atoms[i] = plat::AddAtom(kPropertyAtomNames[i]);
    atoms[3] = plat::AddAtom(kPropertyAtomNames[3]);
}

void LoadFiltersAndSoundManager() {
    RuntimeServices& services = Services();
    // A machine without a sound device is told so in the player's words.
    plat::AudioSetNoDeviceNotice(&TellNoSoundDevice);
    const char16_t* folder = ThePack().TempFolder().c_str();
    services.imageFilters = CreateImageFilterMgr();
    if (services.imageFilters) CImageFilterMgr_LoadFilters(services.imageFilters, folder, kFilterUserValue);
    services.soundFilters = CreateSoundFilterMgr();
    if (services.soundFilters) CSoundFilterMgr_LoadFilters(services.soundFilters, folder, kFilterUserValue);
    if (!services.soundManager && services.soundFilters) {
        if (CSoundManager* manager = SoundAPI_CreateManager(services.mainWindow)) {
            services.soundManager = manager;
            manager->Activate(nullptr);
        }
    }
}

// The message for a runtime library that cannot be bound, on the error
// stream and, while the error boxes are on, in a box.
void ReportUnboundLibrary() {
    std::string reason = BindFailure();
    std::fprintf(stderr, "quillrun: %s\n", reason.c_str());
    if (Switches().errorBoxes & 1) {
        std::u16string text = u"The runtime library cannot be loaded: " + plat::Utf8ToUtf16(reason);
        plat::ShowMessageBox(Services().mainWindow, text.c_str(), nullptr, plat::mb::IconError);
    }
}

// The shutdown steps that follow the close of the application.
void FinishShutdown() {
    ShutdownCleanup();
    StartupValues& values = Startup();
    // A library linked into the program keeps its entry: drop it here.
    if (values.libraryTranslated && BoundLibraryHandle() != ThePack().RuntimeLibrary())
        ResourceTranslator().RemoveModule(BoundLibraryHandle());
    values.libraryTranslated = false;
    ThePack().RemoveExtractedFiles();
    ForgetTempFoldersAtExit();
    ForgetRuntimeLibraryBinding();
    TheInstanceLock().Release();
}

// The first call into the library could not bind it (while the pack was
// written): report, take down what was made, and end.
[[noreturn]] void EndWithoutLibrary() {
    ReportUnboundLibrary();
    FinishShutdown();
    std::exit(1);
}

// Why a start (or the run after it) failed, and the status the program ends
// with: 0 unless it failed.
struct StartFailure {
    int status = 0;
    std::u16string reason;
    // The start failed: the reason is the last error reported to the user
    // (shown in a box or not), else the step's own.
    void Fail(std::u16string_view stepReason) {
        status = 1;
        reason = Startup().reportedError.empty() ? std::u16string(stepReason) : Startup().reportedError;
    }
    // A failure that no box tells.
    void FailSilently(std::u16string_view why) {
        status = 1;
        reason = why;
    }
    // "quillrun: " and the reason on the error stream, whether or not a box
    // showed it (the library binding's failure has written its own line). A
    // file name keeps its bytes.
    void Tell() const {
        if (status == 0 || reason.empty()) return;
        std::fprintf(stderr, "quillrun: %s\n", plat::NameToUtf8(reason).c_str());
    }
};

// The reason for a pack that could not be written (never shown in a box).
std::u16string PackFailure(int error) {
    switch (error) {
    case kPackNoProgram: return u"the program file cannot be opened";
    case kPackDamaged: return u"the program's file pack is missing or damaged";
    case kPackNoList: return u"not enough memory to write the file pack";
    case kPackNoFolder: return u"a folder for the file pack cannot be made in the temporary folder";
    case kPackNoMember: return u"a file of the file pack cannot be made in the temporary folder";
    case static_cast<int>(QERR_MEMORY): return u"not enough memory to write the file pack";
    case static_cast<int>(QERR_DISK_FULL): return u"no space left in the temporary folder for the file pack";
    case static_cast<int>(QERR_READ):
    case static_cast<int>(QERR_END_OF_FILE): return u"the program's file pack cannot be read: it is cut short or damaged";
    default: return u"the file pack cannot be written into the temporary folder";
    }
}

// What the run reads of the command line and the pack header: the display
// override, -NOF and the vertical-blank wait (-VSYNC or the pack's option).
void CopyRunOptions() {
    const CommandLineSwitches& switches = Switches();
    RunGlobals& run = Run();
    run.modeOverrideGiven = switches.displayOverride != 0;
    run.modeOverride = switches.displayOverrideMode;
    run.neverFullScreen = switches.neverFullScreen != 0;
    run.packRunOptions = ThePack().RunOptions() | (VerticalBlankWait(switches, ThePack().RunOptions()) ? 1u : 0u);
}

} // namespace

StartupHook& BeforeExtraFilesHook() {
    static StartupHook hook = nullptr;
    return hook;
}

void WatchSystemQuitRequests() {
    plat::BlockQuitSignals();
    plat::IgnoreFileSizeLimitSignal();
    // A display server that dies under the player makes the next write to it
    // fail (the display's error road then ends the player, and its pack
    // folder goes) rather than kill the player where it stands; so does an
    // error stream into a pipe nobody reads.
    plat::IgnoreBrokenPipeSignal();
    plat::WatchQuitRequests(&PostExitRequest);
    // A start stuck in a call that does not return (a display or a device
    // that never answers) never comes to its next step to take a request:
    // the watcher then removes what the start made and ends the player as a
    // request during the start does, with 0.
    plat::EndUntakenQuitRequests([] { RemoveTempFoldersAndEnd(0); }, kStuckStartGraceMs);
    // The exit command ends the menu loop and dialog boxes on its way.
    plat::SetQuitRequestMessage(plat::msg::Command, kCommandExit);
}

void ReportError(int32_t errorId) {
    ReportErrorMessage(Services().mainWindow, errorId, Switches().errorBoxes & 1);
}

int32_t InitOsVersionFlags() {
    plat::OsVersionInfo info;
    info.size = sizeof info;
    StartupValues& values = Startup();
    if (plat::GetOsVersion(&info)) {
        values.osVersion = static_cast<uint16_t>((info.majorVersion & 0xFF) << 8 | (info.minorVersion & 0xFF));
        values.osXpOrLater = info.platformId == plat::kPlatformWide &&
                             (info.majorVersion > 5 || (info.majorVersion == 5 && info.minorVersion != 0));
    }
    UpdateScreenSize();
    SetRuntimeServiceRoutines();
    return 0;
}

int PlayerMain(int argc, const char* const* argv, std::u16string_view programPath) {
    RuntimeServices& services = Services();
    StartFailure failure;

    // 1. The program instance, the system's flags; the window shell's
    // routines for the reader and the run.
    InstallShellServices();
    services.instance = PlayerModule();
    services.soundOptions = kSoundOptionSamples | kSoundOptionMusic;
    InitOsVersionFlags();
    Startup().reportedError.clear();
    // 2. The switches, from the arguments after the program's name; the
    // command line the application reads, joined from them.
    ParseCommandLine(ArgumentWords(argc, argv), Switches());
    Switches().commandLine = JoinCommandLine(argc, argv);
    Switches().applicationFile = FromStartFolder(Switches().applicationFile);
    std::u16string program(programPath);
    if (program.empty()) program = plat::NameToUtf16(plat::ProgramFilePath());
    TheInstanceLock().Acquire();
    SetBindFailureHandler(&EndWithoutLibrary);
    // A quit request (SIGINT, SIGTERM, SIGHUP) before the main window exists ends the
    // start-up at its next step, and while the pack is written, at its next
    // member; shutdown then removes what was made.
    ThePack().stopRequested = &plat::QuitRequestWaiting;

    ApplicationRecord* app = nullptr;
    const char16_t* applicationFile = nullptr;
    // The display, before anything is written: one that cannot be opened
    // fails the start (only a display asked to be headless runs headless).
    if (std::string why; !plat::DisplayOpens(&why)) {
        failure.FailSilently(u"the display cannot be opened: " + plat::Utf8ToUtf16(why));
        goto cleanup;
    }
    // 3. The pack, written into a new temporary folder.
    if (plat::TakeQuitRequest()) goto cleanup;
    if (!ThePack().ExtractPack(program)) {
        if (ThePack().ExtractError() != kPackStopped) failure.FailSilently(PackFailure(ThePack().ExtractError()));
        goto cleanup;
    }
    if (plat::TakeQuitRequest()) goto cleanup;
    CopyRunOptions();
    // 4. The first call into the library binds it.
    if (!BindRuntimeLibrary()) {
        ReportUnboundLibrary();
        failure.status = 1;
        goto cleanup;
    }
    InitWideSupport();
    // 5. The translation files of the program and of the library.
    RegisterTranslationFiles();
    // 6. The application: the program's own data, else the -F file.
    if (ThePack().ApplicationDataOffset() == 0) {
        if (Switches().applicationFile.empty()) {
            // A check start of a program run with -F FILE ends here.
            if (CheckStartAsked()) goto cleanup;
            failure.FailSilently(u"the program carries no application; name an application file with -F FILE");
            goto cleanup;
        }
        applicationFile = Switches().applicationFile.c_str();
    }
    // 7. The window classes.
    if (plat::TakeQuitRequest()) goto cleanup;
    Startup().reportedError.clear();
    if (int32_t error = RegisterWindowClasses()) {
        ReportError(error);
        failure.Fail(u"the player's windows cannot be made");
        goto cleanup;
    }
    // 8. The property atoms.
    AddPropertyAtoms();
    // 9. The extra files of the application's modules.
    if (StartupHook hook = BeforeExtraFilesHook()) hook();
    if (plat::TakeQuitRequest()) goto cleanup;
    Startup().reportedError.clear();
    if (!ExtractExtraFiles()) {
        // A quit request that ended the writing is no failed start.
        if (!plat::TakeQuitRequest()) failure.Fail(u"the application's extra files cannot be written");
        goto cleanup;
    }
    // 10. The library's application record.
    {
        AppContext* context = App_Create(services.instance, nullptr);
        uintptr_t answer = reinterpret_cast<uintptr_t>(context);
        if (answer <= kLastCreateFailure) {
            Startup().reportedError.clear();
            ReportError(answer == kCreateRefused ? kErrorLibraryRefused : kErrorCannotInitialize);
            failure.Fail(u"the runtime library refused the application");
            goto cleanup;
        }
        SetLibraryContext(context);
    }
    // 11. The application (the reader reports its own errors).
    if (plat::TakeQuitRequest()) goto cleanup;
    Startup().reportedError.clear();
    app = OpenApplication(applicationFile, 0, nullptr, nullptr, kTopFrameWindowStyle, kTopFrameWindowOption);
    if (!app) {
        failure.Fail(u"the application cannot be opened");
        goto cleanup;
    }
    // 12. Filters and the sound manager.
    LoadFiltersAndSoundManager();
    // A check start ends here, once the first frame is read.
    if (CheckStartAsked()) {
        Startup().reportedError.clear();
        if (!ReadFirstFrame(app)) failure.Fail(u"the application's first frame cannot be read");
        CloseApplication(app);
        goto cleanup;
    }
    // 13. The run, until the state machine answers 0. A frame that cannot
    // start ends it as a failure.
    Startup().reportedError.clear();
    if (StartApplicationRun(app)) {
        while (StepApplication(app, 0)) {
        }
        EndApplicationRun(app);
        if (Run().frameRefused) failure.Fail(u"a frame of the application cannot start");
    } else {
        failure.Fail(u"the application cannot start");
    }
    CloseApplication(app);

cleanup:
    FinishShutdown();
    SetBindFailureHandler(nullptr);
    failure.Tell();
    Startup().reportedError.clear();
    return failure.status;
}

void ShutdownCleanup() {
    RuntimeServices& services = Services();
    StartupValues& values = Startup();
    // 1. Transition modules and the extra files.
    FreeTransitionModules();
    DeleteExtraFiles();
    // 2. Music, then the sounds of the main window's manager.
    if (LibraryContext()) {
        Sound_Stop(LibraryContext(), SOUND_TYPE_MUSIC, 0);
        if (CSoundManager* manager = services.soundManager) {
            Sound_Stop(LibraryContext(), SOUND_TYPE_SAMPLES, 0);
            CSoundManager_StopSounds(manager, 1);
            manager->ReleaseObject();
            services.soundManager = nullptr;
        }
    }
    // 3. The speaker's sounds and the sound filters.
    if (Events().FreeSoundObjects) Events().FreeSoundObjects();
    plat::AudioSetNoDeviceNotice(nullptr);
    // 4. The image filters.
    if (CImageFilterMgr* filters = services.imageFilters) {
        filters->FreeFilters();
        filters->ReleaseObject();
        services.imageFilters = nullptr;
    }
    // 5. The main window and the library's application record.
    DestroyMainWindow();
    // 6. The open applications.
    FreeOpenApplicationList();
    // 7. The atoms.
    for (uint16_t& atom : values.atoms) {
        if (atom) plat::DeleteAtom(atom);
        atom = 0;
    }
    // 8. The -F name, the paths, the dialog fonts; a temporary folder made for
    // the extra files rather than by the pack goes with them.
    Switches().applicationFile.clear();
    if (ThePack().folderForApplicationFile) {
        plat::RemoveFolder(plat::NativePath(ThePack().TempFolder().c_str()));
        ForgetTempFolder(ThePack().TempFolder());
        ThePack().SetTempFolder(u"");
        ThePack().folderForApplicationFile = false;
    }
    services.programPath = nullptr;
    FreeDialogFonts();
    // 9. The translation marker; the display modules.
    if (values.programTranslated) ResourceTranslator().RemoveModule(services.instance);
    values.programTranslated = false;
    values.translationMarker.clear();
    if (RuntimeLibraryBound()) {
        NoOperation(nullptr);
        UnloadDisplayModules();
    }
}

void DestroyMainWindow() {
    RuntimeServices& services = Services();
    StartupValues& values = Startup();
    values.mainWindowClosing = true;
    if (services.mainWindowRecord) {
        // Quit requests from now on wait for the next main window.
        plat::SetQuitRequestTarget(nullptr);
        DisableIme();
        Window_Destroy(services.mainWindowRecord);
        services.mainWindowRecord = nullptr;
        services.mainWindow = nullptr;
        plat::PostQuitMessage(0);
        plat::Message message;
        while (plat::PeekMessage(&message, nullptr, 0, 0, plat::peek::NoRemove) &&
               plat::GetMessage(&message, nullptr, 0, 0)) {
        }
    }
    if (AppContext* context = LibraryContext()) {
        App_Destroy(context);
        SetLibraryContext(nullptr);
    }
    if (services.framePalette) {
        plat::DeletePalette(services.framePalette);
        services.framePalette = nullptr;
    }
}

void DisableIme() {}

} // namespace quillrun

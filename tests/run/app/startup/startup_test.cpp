#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/quit_requests.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/startup/loader_entries.h"
#include "quillrun/app/startup/startup.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/run/app/startup/startup_fixture.h"
#include "tests/support/child_process.h"
#include "quillrun/app/writers/translation_writer.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using quilltest::StartupTest;
using Calls = std::vector<std::string>;
using quillwriters::Bytes;
using quillwriters::MinimalApplication;
using quilltest::WriteWholeFile;

const Calls kOpening = {quilltest::kBeforeExtraFiles};
const Calls kRun = {"CallStartApp", "CallEndApp"};
const Calls kCleanup = {"FreeSoundObjects"};

// The expected calls in their order, other calls between them allowed.
::testing::AssertionResult InOrder(const Calls& calls, const Calls& expected) {
    size_t at = 0;
    for (const std::string& call : calls)
        if (at < expected.size() && call == expected[at]) ++at;
    if (at == expected.size()) return ::testing::AssertionSuccess();
    std::string seen;
    for (const std::string& call : calls) seen += call + " ";
    return ::testing::AssertionFailure() << "missing \"" << expected[at] << "\" in order; calls: " << seen;
}

// While it lives, a procedure of its own holds the main window's class name,
// so that the player's registration is refused.
class ForeignMainClass {
public:
    explicit ForeignMainClass(bool take) {
        if (!take) return;
        plat::UnregisterWindowClass(u"Ql2MainClassTh");
        plat::WindowClass cls;
        cls.name = u"Ql2MainClassTh";
        cls.procedure = &plat::DefWindowProc;
        taken_ = plat::RegisterWindowClass(cls) != 0;
    }
    ~ForeignMainClass() {
        if (taken_) plat::UnregisterWindowClass(u"Ql2MainClassTh");
    }

private:
    bool taken_ = false;
};

bool Called(const Calls& calls, const char* name) { return std::find(calls.begin(), calls.end(), name) != calls.end(); }

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What holds while the application is open: the pack written, the library
// bound once, both translation files registered, the atoms and the
// library's application record made, the filter managers loaded.
struct OpenState {
    bool seen = false;
    bool packWritten = false;
    int bindings = 0;
    int programTranslations = 0;
    int libraryTranslations = 0;
    bool atomsHeld = false;
    bool libraryContext = false;
    bool filterManagers = false;
    bool windows = false;
    int passes = -1;
};

TEST_F(StartupTest, StartsRunsAndTakesEverythingDownInOrder) {
    std::u16string program = WriteProgram(true);
    StandInEvents().passLimit = 100;
    StandInEvents().endAtPass = 3;
    StandInEvents().endCode = -2;
    int bindingsBefore = RuntimeLibraryBindings();
    OpenState open;
    SeamWatch().onCall = [&](std::string_view name) {
        if (name != "CallStartApp") return;
        open.seen = true;
        open.packWritten = !ThePack().TempFolder().empty() && !ThePack().FindInTempFolder(u"quillcore.txt").empty();
        open.bindings = RuntimeLibraryBindings() - bindingsBefore;
        open.programTranslations = ResourceTranslator().ModuleReferences(Services().instance);
        open.libraryTranslations = ResourceTranslator().ModuleReferences(BoundLibraryHandle());
        open.atomsHeld = plat::FindAtom(u"krdp") && plat::FindAtom(u"kprc") && plat::FindAtom(u"kspc") &&
                         plat::FindAtom(u"knum");
        open.libraryContext = LibraryContext() != nullptr;
        open.filterManagers = Services().imageFilters && Services().soundFilters;
        open.windows = Services().mainWindow && plat::IsWindow(Services().mainWindow) && Services().frameWindow &&
                       plat::IsChild(Services().mainWindow, Services().frameWindow);
        open.passes = StandInPasses();
    };

    EXPECT_EQ(Run({"quillrun"}, program), 0);

    EXPECT_TRUE(InOrder(SeamCalls(), Join({kOpening, kRun, kCleanup})));
    ASSERT_TRUE(open.seen);
    EXPECT_EQ(open.passes, 0);       // the run had not begun
    EXPECT_EQ(StandInPasses(), 3);   // the frame ended at the scripted pass
    EXPECT_TRUE(open.packWritten);
    EXPECT_EQ(open.bindings, 1);
    // The linked library is the test program itself: one module, two files.
    EXPECT_EQ(BoundLibraryHandle(), nullptr); // forgotten again
    EXPECT_EQ(open.programTranslations, 2);
    EXPECT_EQ(open.libraryTranslations, 2);
    EXPECT_TRUE(open.atomsHeld);
    EXPECT_TRUE(open.libraryContext);
    EXPECT_TRUE(open.filterManagers);
    EXPECT_TRUE(open.windows);
    // Everything start-up made is gone again.
    EXPECT_FALSE(RuntimeLibraryBound());
    EXPECT_EQ(ResourceTranslator().ModuleReferences(Services().instance), 0);
    EXPECT_EQ(plat::FindAtom(u"krdp"), 0);
    EXPECT_EQ(plat::FindAtom(u"knum"), 0);
    EXPECT_EQ(LibraryContext(), nullptr);
    EXPECT_EQ(Services().imageFilters, nullptr);
    EXPECT_EQ(Services().soundFilters, nullptr);
    EXPECT_EQ(Services().soundManager, nullptr);
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
    EXPECT_TRUE(plat::MessageBoxLog().empty());
}

// A French translation file of the program in the pack: start-up registers
// the program and the translator takes the file's language; the library's
// file (the default one, without a language) is refused then. Shutdown
// removes the program's registration; the language stays with the
// translator until the process ends.
TEST_F(StartupTest, ProgramTranslationFileSetsTheLanguage) {
    const std::u16string program = WriteProgramWith(
        true, {}, {quilltest::Member(u"quillrun.txt", quillwriters::TranslationFile(quillwriters::LanguageOnly(1036)))});
    struct Seen {
        int references = -1;
        int32_t language = -1;
        bool programTranslated = false, libraryTranslated = true;
    } seen;
    SeamWatch().onCall = [&](std::string_view name) {
        if (name != "CallStartApp") return;
        seen = {ResourceTranslator().ModuleReferences(Services().instance), ResourceTranslator().GetLanguage(),
                Startup().programTranslated, Startup().libraryTranslated};
    };
    EXPECT_EQ(Run({"quillrun"}, program), 0);
    EXPECT_EQ(seen.references, 1);
    EXPECT_EQ(seen.language, 1036);
    EXPECT_TRUE(seen.programTranslated);
    EXPECT_FALSE(seen.libraryTranslated);
    EXPECT_EQ(ResourceTranslator().ModuleReferences(Services().instance), 0);
    EXPECT_FALSE(Startup().programTranslated);
    EXPECT_EQ(ResourceTranslator().GetLanguage(), 1036);
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// Every road out of start-up runs the shutdown steps that follow it and
// leaves no temporary folder behind.
TEST_F(StartupTest, FailuresLeaveByTheShutdownSteps) {
    struct Case {
        const char* what;
        std::vector<quillwriters::ExtraFile> extraFiles;
        bool classTaken; // another procedure holds the main window's class name
        Bytes appData;   // empty: the smallest application
        Calls calls;
        size_t boxes;
    };
    const Case cases[] = {
        {"window classes refused", {}, true, {}, kCleanup, 1},
        {"extra files fail", {{.name = u"x.dat", .data = Bytes(4, 'a'), .unterminated = true}}, false, {},
         Join({kOpening, kCleanup}), 1},
        {"application data damaged", {}, false, Bytes(16, 0xA5), Join({kOpening, kCleanup}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string program = WriteProgramWith(true, c.appData, {}, c.extraFiles);
        SeamWatch() = {};
        SeamCalls().clear();
        plat::ClearMessageBoxLog();
        ForeignMainClass taken(c.classTaken);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Run({"quillrun"}, program), 1);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(InOrder(SeamCalls(), c.calls));
        EXPECT_FALSE(Called(SeamCalls(), "CallStartApp"));
        EXPECT_FALSE(Called(SeamCalls(), quilltest::kBeforeExtraFiles) && c.classTaken);
        EXPECT_EQ(Services().mainWindow, nullptr);
        ASSERT_EQ(plat::MessageBoxLog().size(), c.boxes);
        // The box's text is on the error stream too.
        EXPECT_EQ(errors, "quillrun: " + plat::Utf16ToUtf8(plat::MessageBoxLog()[0].text) + "\n");
        EXPECT_FALSE(RuntimeLibraryBound());
        EXPECT_EQ(LibraryContext(), nullptr);
        EXPECT_EQ(plat::FindAtom(u"krdp"), 0);
        EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
    }
}

TEST_F(StartupTest, WithoutApplicationDataOrFileNothingStarts) {
    std::u16string program = WriteProgram(false);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"quillrun"}, program), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quillrun: the program carries no application; name an application file with -F FILE\n");
    EXPECT_TRUE(InOrder(SeamCalls(), kCleanup));
    EXPECT_FALSE(Called(SeamCalls(), quilltest::kBeforeExtraFiles));
    // The service routines are stored before anything can fail.
    EXPECT_NE(Services().callFunction, nullptr);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// A quit request (SIGINT, SIGTERM) that comes before the main window ends the
// start-up at its next step: the application never opens, what was unpacked
// goes, and the request is taken.
TEST_F(StartupTest, AQuitRequestBeforeTheWindowEndsTheStart) {
    std::u16string program = WriteProgram(true);
    BeforeExtraFilesHook() = [] {
        RecordSeamCall(quilltest::kBeforeExtraFiles);
        plat::PostQuitRequest();
    };
    EXPECT_EQ(Run({"quillrun"}, program), 0);
    EXPECT_TRUE(InOrder(SeamCalls(), Join({kOpening, kCleanup})));
    EXPECT_FALSE(Called(SeamCalls(), "CallStartApp"));
    EXPECT_FALSE(plat::QuitRequestWaiting());
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// A start stuck in a call that does not return, once the pack is written:
// the quit signal it gets still ends the program (in a child process of its
// own), with status 0, and the pack folder goes with it.
namespace stuck {
std::u16string program;
int StartThatNeverReturns() {
    WatchSystemQuitRequests();
    BeforeExtraFilesHook() = [] {
        kill(getpid(), SIGTERM);
        for (;;) pause();
    };
    const char* args[] = {"quillrun"};
    return PlayerMain(1, args, program);
}
} // namespace stuck

TEST_F(StartupTest, AQuitRequestEndsAStartStuckAfterThePack) {
    stuck::program = WriteProgram(true);
    int status = -1;
    EXPECT_TRUE(quilltest::EndsWithin(std::chrono::seconds(10), &stuck::StartThatNeverReturns, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// A quit request that comes while the extra files are written (the signal
// lands between two files) ends the start the same way: status 0, no line,
// no box, nothing left, the request taken.
TEST_F(StartupTest, AQuitRequestDuringTheExtraFilesEndsTheStart) {
    std::vector<quillwriters::ExtraFile> files;
    for (char c = 'a'; c <= 'e'; ++c) files.push_back({.name = std::u16string(u"x_") + char16_t(c), .data = {uint8_t(c)}});
    std::u16string program = WriteProgramWith(true, {}, {}, files);
    static int asked;
    asked = 0;
    BeforeExtraFilesHook() = [] {
        RecordSeamCall(quilltest::kBeforeExtraFiles);
        // The request arrives after the step's own look, before the third file.
        ThePack().stopRequested = [] {
            if (++asked == 3) plat::PostQuitRequest();
            return plat::QuitRequestWaiting();
        };
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"quillrun"}, program), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(InOrder(SeamCalls(), Join({kOpening, kCleanup})));
    EXPECT_FALSE(Called(SeamCalls(), "CallStartApp"));
    EXPECT_FALSE(plat::QuitRequestWaiting());
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// The file is argv's word as given: blanks, double quotes and a '\' are
// characters of its name.
TEST_F(StartupTest, FileOptionOpensTheNamedApplication) {
    for (const char* name : {"game.qla", "my \"best\" game.qla", "g\\h \"x.qla"}) {
        SCOPED_TRACE(name);
        std::u16string program = WriteProgram(false);
        const std::string file = programDir_.File(name);
        WriteWholeFile(file, MinimalApplication());
        SeamCalls().clear();
        EXPECT_EQ(Run({"quillrun", "-F", file.c_str()}, program), 0);
        EXPECT_TRUE(InOrder(SeamCalls(), Join({kOpening, kRun, kCleanup})));
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        EXPECT_TRUE(Switches().applicationFile.empty()); // freed at shutdown
    }
}

// A start that fails says so: status 1 and "quillrun: " with the reason on the
// error stream, with the error boxes on (the box shows the same text) or off
// (-R0: nothing else tells it); a reason no box shows is the step's own.
TEST_F(StartupTest, AFailedStartEndsWithStatusOneAndSaysWhy) {
    const std::string missing = programDir_.File("missing.qla");
    quillwriters::MinimalAppOptions badFrame;
    badFrame.items = {{.number = 0, .definition = 0, .layer = 7}}; // beyond the frame's one layer
    struct Case {
        const char* what;
        std::vector<const char*> args;
        int program; // 0: no application data, 1: the minimal one, 2: the bad frame's, 3: no pack
        std::string reason;
        bool boxShown; // with the boxes on
    };
    const Case cases[] = {
        {"missing -F file", {"quillrun", "-F", missing.c_str()}, 0, missing + " : Error while opening file.", true},
        {"no application", {"quillrun"}, 0, "the program carries no application; name an application file with -F FILE", false},
        {"no pack", {"quillrun"}, 3, "the program's file pack is missing or damaged", false},
        {"a frame refused", {"quillrun"}, 2, "", true},
    };
    for (const Case& c : cases) {
        for (bool boxes : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (boxes ? " boxes on" : " boxes off"));
            std::u16string program;
            if (c.program == 3) {
                WriteWholeFile(programDir_.File("nopack"), quillwriters::SyntheticElfImageWithExtraBlock());
                program = plat::Utf8ToUtf16(programDir_.File("nopack"));
            } else {
                program = WriteProgramWith(c.program != 0, c.program == 2 ? MinimalApplication(badFrame) : Bytes{});
            }
            std::vector<const char*> args = c.args;
            if (!boxes) args.push_back("-R0");
            plat::ClearMessageBoxLog();
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(Run(args, program), 1);
            const std::string errors = ::testing::internal::GetCapturedStderr();
            const std::vector<plat::MessageBoxRecord> shown = plat::MessageBoxLog();
            ASSERT_EQ(shown.size(), boxes && c.boxShown ? 1u : 0u);
            const std::string reason = c.reason.empty() ? "File error!" : c.reason;
            if (!shown.empty()) {
                EXPECT_EQ(plat::Utf16ToUtf8(shown[0].text), reason);
            }
            EXPECT_EQ(errors, "quillrun: " + reason + "\n");
            // The bad frame's application opened and its run began.
            EXPECT_EQ(Called(SeamCalls(), "CallStartApp"), c.program == 2);
            EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
            SeamCalls().clear();
        }
    }
}

// A '\' in a name from the system is a character of the name: a program in a
// folder "g\h" finds its own pack, and with the temporary folder "t\mp" the
// pack folder is made, used and removed there.
TEST_F(StartupTest, BackslashesOfSystemNamesAreNoSeparators) {
    const std::string tempFolder = temp_.dir().File("t\\mp");
    std::filesystem::create_directories(tempFolder);
    const char* previous = std::getenv("TMPDIR");
    const std::string restore = previous ? previous : "";
    setenv("TMPDIR", tempFolder.c_str(), 1);
    std::filesystem::create_directories(programDir_.File("g\\h"));
    const std::string inFolder = programDir_.File("g\\h/quillrun");
    std::filesystem::rename(plat::Utf16ToUtf8(WriteProgram(true)), inFolder);
    bool started = false;
    SeamWatch().onCall = [&](std::string_view name) { started = started || name == "CallStartApp"; };
    const int status = Run({"quillrun"}, plat::NameToUtf16(inFolder));
    setenv("TMPDIR", restore.c_str(), 1);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(started);
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{tempFolder});
}

// The program name, quoted when it holds blanks, is skipped as a whole: the
// option after it switches the boxes off.
TEST_F(StartupTest, ErrorBoxesFollowTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        size_t boxes;
    };
    const Case cases[] = {
        {{"/games/my player/quillrun", "-R0"}, 0},
        {{"/games/my player/quillrun"}, 1},
        {{"/games/my player/quillrun", "-R0", "-R"}, 1},
        {{"quillrun", "-R0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        std::u16string program = WriteProgram(true);
        ForeignMainClass taken(true);
        plat::ClearMessageBoxLog();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Run(c.args, program), 1);
        // Said on the error stream, box or not.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quillrun: Cannot initialize Application.\n");
        std::vector<plat::MessageBoxRecord> boxes = plat::MessageBoxLog();
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes[0].text, u"Cannot initialize Application.");
        }
    }
}

TEST_F(StartupTest, ErrorMessagesShowTheirStrings) {
    struct Case {
        int32_t id;
        const char16_t* text; // null: no box
    };
    const Case cases[] = {
        {kErrorOpeningFile, u"/data/game.qla : Error while opening file."},
        {kErrorLibraryRefused, u""},
        {0x40000002, u"File error!"},
        {0x40000001, u"File error!"},
        {kErrorNoTempSpace, u"There is not enough available space in the temporary drive. Free some disk space and try again."},
        {kErrorIncompatible, u"This application has been built with an incompatible version of Quillwork or Playsmith."},
        {101, nullptr},
        {0, nullptr},
        {-1, nullptr},
    };
    SetFailedFileName(u"/data/game.qla");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        plat::ClearMessageBoxLog();
        ShowErrorMessage(nullptr, c.id);
        std::vector<plat::MessageBoxRecord> boxes = plat::MessageBoxLog();
        if (!c.text) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, u"");
        EXPECT_EQ(boxes[0].flags & plat::mb::IconMask, plat::mb::IconInformation);
    }
    SetFailedFileName(nullptr);
}

// A very long file name is cut from its front so that the string still fits.
TEST_F(StartupTest, LongFileNameLeavesRoomForTheString) {
    SetFailedFileName(std::u16string(2000, u'n').c_str());
    ShowErrorMessage(nullptr, kErrorOpeningFile);
    SetFailedFileName(nullptr);
    std::vector<plat::MessageBoxRecord> boxes = plat::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_LT(boxes[0].text.size(), static_cast<size_t>(kErrorTextCapacity));
    EXPECT_TRUE(boxes[0].text.ends_with(u"n : Error while opening file."));
}

// The loader binds only a table that has every ordinal of the list under
// its name.
TEST(LibraryLoader, BindsOnlyACompleteTable) {
    int count = 0;
    const QuillExport* linked = quillcore_exports(&count);
    ASSERT_GT(count, 0);
    std::vector<QuillExport> full(linked, linked + count);

    struct Case {
        const char* what;
        void (*damage)(std::vector<QuillExport>&);
        bool binds;
    };
    const Case cases[] = {
        {"complete", [](std::vector<QuillExport>&) {}, true},
        {"first ordinal missing", [](std::vector<QuillExport>& t) { t.erase(t.begin()); }, false},
        {"last ordinal missing", [](std::vector<QuillExport>& t) { t.pop_back(); }, false},
        {"an ordinal renamed", [](std::vector<QuillExport>& t) { t[t.size() / 2].name = "Renamed"; }, false},
        {"an address missing", [](std::vector<QuillExport>& t) { t[1].address = nullptr; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QuillExport> table = full;
        c.damage(table);
        std::string missing;
        EXPECT_EQ(BindLoaderTable(table.data(), static_cast<int>(table.size()), &missing), c.binds);
        EXPECT_EQ(missing.empty(), c.binds) << missing;
    }
    EXPECT_FALSE(BindLoaderTable(nullptr, 0, nullptr));
    // The slots follow the list: the last complete binding filled them.
    std::memset(quillrun_library_slots, 0, sizeof(void*) * kLoaderEntryCount);
    ASSERT_TRUE(BindLoaderTable(full.data(), count, nullptr));
    EXPECT_EQ(quillrun_library_slots[LoaderSlot(1055)], reinterpret_cast<void*>(&InitWideSupport));
    ForgetRuntimeLibraryBinding();
}

} // namespace

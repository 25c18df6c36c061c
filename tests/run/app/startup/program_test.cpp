// The packed player run as a child process: the library it binds is the one
// its pack wrote (no linked copy in the way), and a library that lacks an
// ordinal is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run/app/startup/startup_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using quilltest::Bytes;
using quilltest::PackContents;

struct Outcome {
    int status = -1;
    std::string errors;
};

// Runs the program headless with the system's folder for temporary files in
// `temp`, and the loader's report of the files it loads on the error stream.
Outcome RunProgram(const std::string& program, const std::string& arguments, const std::string& temp,
                   const std::string& errorFile) {
    std::string command = "env TMPDIR='" + temp + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LD_DEBUG=files '" +
                          program + "' " + arguments + " 2>'" + errorFile + "'";
    int raw = std::system(command.c_str());
    Outcome outcome;
    if (raw != -1 && WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
    std::vector<uint8_t> bytes = quilltest::ReadWholeFile(errorFile);
    outcome.errors.assign(bytes.begin(), bytes.end());
    return outcome;
}

std::vector<std::string> PackFoldersIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("qrt", 0) == 0) found.push_back(e.path().string());
    return found;
}

TEST(PlayerProgram, BindsTheLibraryItsPackWrote) {
    quilltest::ScratchDir temp, work;
    Outcome run = RunProgram(QUILLRUN_PROGRAM, "-F '" + work.File("none.qla") + "'", temp.path(), work.File("err"));
    EXPECT_EQ(run.status, 0) << run.errors;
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
        contents.members.push_back(quilltest::Member(quilltest::kLibraryMemberName,
                                                     quilltest::ReadWholeFile(QUILLCORE_LACKING), true));
        if (memberAfterLibrary) contents.members.push_back(quilltest::Member(u"extra.dat", Bytes(100, 7)));
        contents.appData = Bytes(16, 0xA5);
        std::string program = work.File("quillrun");
        quilltest::WriteWholeFile(program, quilltest::AppendPack(quilltest::ReadWholeFile(QUILLRUN_IMAGE), contents));
        fs::permissions(program, fs::perms::owner_all);
        fs::create_symlink(fs::path(QUILLRUN_PROGRAM).parent_path() / "libquillplatform.so",
                           work.File("libquillplatform.so"));

        Outcome run = RunProgram(program, "-R0", temp.path(), work.File("err"));
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.errors.find("quillrun: the runtime library lacks ordinal"), std::string::npos) << run.errors;
        EXPECT_TRUE(PackFoldersIn(temp.path()).empty());
    }
}

} // namespace

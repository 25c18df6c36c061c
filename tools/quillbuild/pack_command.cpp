#include "tools/quillbuild/pack_command.h"

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/writers/extra_file_writer.h"
#include "tests/support/writers/pack_writer.h"
#include "tools/quillbuild/app_writer.h"
#include "tools/quillbuild/checks.h"
#include "tools/quillbuild/common.h"

namespace quillbuild {

namespace {

using quilltest::ExtraFile;
using quilltest::PackContents;
using quilltest::PackMember;

// A program that finds its libraries beside itself (the player's RUNPATH is
// $ORIGIN) runs where it is written only with them there too: each library
// the program image needs that stands beside PROGRAM is copied beside OUTPUT
// (the system's libraries stand elsewhere and are left to the system). A copy
// already there with the same bytes stays; another is replaced whole.
void PlaceNeededLibraries(const std::string& programPath, const std::vector<std::string>& needed,
                          const std::string& outputPath) {
    namespace fs = std::filesystem;
    const fs::path from = fs::absolute(programPath).parent_path();
    const fs::path to = fs::absolute(outputPath).parent_path();
    std::error_code error;
    if (fs::equivalent(from, to, error)) return;
    for (const std::string& name : needed) {
        if (name.find('/') != std::string::npos) continue;
        const fs::path source = from / name;
        if (!fs::is_regular_file(source, error)) continue;
        const fs::path target = to / name;
        if (fs::exists(target, error) && ReadFile(target.string()) == ReadFile(source.string())) continue;
        const fs::path part = target.string() + ".part";
        try {
            fs::copy_file(source, part, fs::copy_options::overwrite_existing);
            fs::rename(part, target);
        } catch (const fs::filesystem_error& e) {
            fs::remove(part, error);
            Fail("cannot place " + name + " beside " + outputPath + ": " + e.code().message());
        }
    }
}

} // namespace

int RunPack(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string programPath = argv[2];
    const std::string outputPath = argv[3];
    const Bytes program = ReadFile(programPath);
    CheckProgramImage(programPath, program);
    PackContents contents;
    std::vector<std::pair<std::string, std::string>> extras; // name, path
    std::set<std::u16string> memberNames;                    // folded
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--app" && i + 1 < argc) {
            contents.appData = BuildApplication(argv[++i]);
        } else if (arg == "--data" && i + 1 < argc) {
            contents.appData = ReadFile(argv[++i]);
        } else if (arg == "--vsync") {
            contents.runOptions |= 1;
        } else if (arg == "--extra" && i + 1 < argc) {
            const std::string extra = argv[++i];
            const size_t eq = extra.find('=');
            if (eq == 0 || eq == std::string::npos) return Usage();
            extras.emplace_back(extra.substr(0, eq), extra.substr(eq + 1));
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            const size_t eq = arg.find('=');
            const std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
            const std::string name = eq == std::string::npos ? arg.substr(arg.find_last_of('/') + 1) : arg.substr(0, eq);
            PackMember member;
            member.name = CheckMemberName(name, memberNames);
            member.data = ReadFile(path);
            contents.members.push_back(std::move(member));
        }
    }
    PlaceRuntimeLibraryFirst(contents.members);
    std::vector<ExtraFile> extraFiles;
    for (const auto& [name, path] : extras) {
        ExtraFile file;
        file.name = CheckExtraFileName(name, contents.members);
        file.data = ReadFile(path);
        extraFiles.push_back(std::move(file));
    }
    // The block is set in any case: a program packed before carries one set
    // for its old extra files.
    const Bytes packed = quilltest::AppendExtraFiles(quilltest::AppendPack(program, contents), extraFiles);
    const std::vector<std::string> needed = quilltest::NeededLibraries(program);
    WriteOutput(outputPath, packed, true);
    PlaceNeededLibraries(programPath, needed, outputPath);
    return 0;
}

} // namespace quillbuild

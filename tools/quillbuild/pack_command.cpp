#include "tools/quillbuild/pack_command.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/utf.h"
#include "quillrun/app/pack/member_names.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/writers/extra_file_writer.h"
#include "quillrun/app/writers/pack_writer.h"
#include "tools/quillbuild/app_writer.h"
#include "tools/quillbuild/common.h"
#include "tools/quillbuild/player_checks.h"

namespace quillbuild {

namespace {

// A member or extra-file name as given: the bytes of a file name, each byte of
// a malformed sequence escaped as the player's command line reads them, and
// '\' a separator of folders, as in the pack's own names (a system name's
// '\' would be a character of the name).
std::u16string PackName(std::string_view given) {
    std::u16string name = plat::NameToUtf16(given);
    std::replace(name.begin(), name.end(), plat::kEscapedBackslash, u'\\');
    return name;
}

using quillwriters::ExtraFile;
using quillwriters::PackContents;
using quillwriters::PackMember;

// A program that finds its libraries beside itself (the player's RUNPATH is
// $ORIGIN) runs where it is written only with them there too: each library
// the program image needs that stands beside PROGRAM (the system's libraries
// stand elsewhere and are left to the system).
std::vector<std::string> LibrariesBeside(const std::string& programPath, const std::vector<std::string>& needed) {
    namespace fs = std::filesystem;
    const fs::path from = fs::absolute(programPath).parent_path();
    std::vector<std::string> libraries;
    std::error_code error;
    for (const std::string& name : needed)
        if (name.find('/') == std::string::npos && fs::is_regular_file(from / name, error))
            libraries.push_back((from / name).string());
    return libraries;
}

// Copies each of those libraries beside the program written at `written`
// (the file itself, not a link to it). A copy already there with the same
// bytes stays; another is replaced whole.
void PlaceNeededLibraries(const std::vector<std::string>& libraries, const std::string& written) {
    namespace fs = std::filesystem;
    const fs::path to = fs::absolute(written).parent_path();
    std::error_code error;
    for (const std::string& library : libraries) {
        const fs::path source(library);
        if (fs::equivalent(source.parent_path(), to, error)) return;
        const fs::path target = to / source.filename();
        if (fs::exists(target, error) && ReadFile(target.string()) == ReadFile(source.string())) continue;
        WriteOutput(target.string(), ReadFile(source.string()), true, {}, false);
    }
}

// PROGRAM must be the player's image: an ELF image with the player's
// extra-file block (its section .quill_extra); the packed player serves as
// well.
void CheckProgramImage(const std::string& path, const Bytes& image) {
    if (!quillwriters::HasElfSection(image, quillwriters::kExtraFileSectionName))
        Fail(path + " is not the player's image (build/player/quillrun.image): it is no ELF image, or one without a section " +
             std::string(quillwriters::kExtraFileSectionName));
}

// The runtime library member (quillcore.so) put first, as the player expands
// the other members with it; refuses a pack without one, or with one named in
// another case (the player loads it by its exact name).
void PlaceRuntimeLibraryFirst(std::vector<PackMember>& members) {
    const std::u16string library(quillrun::kRuntimeLibraryMember);
    const auto found = std::find_if(members.begin(), members.end(), [&](const PackMember& m) {
        return quillrun::NameKey(m.name) == quillrun::NameKey(library);
    });
    if (found == members.end())
        Fail("the pack holds no runtime library: give its member, quillcore.so=PATH (the player cannot start without it)");
    if (found->name != library) Fail("the runtime library member must be named quillcore.so (the player loads it by that name)");
    std::rotate(members.begin(), found, found + 1);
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
    // The names as the player enters them into its folder: one it would
    // refuse is refused here by the same code, naming the cause.
    quillrun::FolderNames names;
    std::u16string relative;
    std::vector<std::u16string> folders;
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
            member.name = PackName(name);
            if (const quillrun::NameCheck check = names.AddMember(member.name, &relative, &folders); check != quillrun::NameCheck::Ok)
                Fail("pack member \"" + name + "\": " + quillrun::NameCheckText(check, false));
            member.data = ReadFile(path);
            contents.members.push_back(std::move(member));
        }
    }
    PlaceRuntimeLibraryFirst(contents.members);
    std::vector<ExtraFile> extraFiles;
    for (const auto& [name, path] : extras) {
        ExtraFile file;
        file.name = PackName(name);
        if (const quillrun::NameCheck check = names.AddExtraFile(file.name, &relative); check != quillrun::NameCheck::Ok)
            Fail("extra file \"" + name + "\": " + quillrun::NameCheckText(check, true));
        file.data = ReadFile(path);
        extraFiles.push_back(std::move(file));
    }
    // The block is set in any case: a program packed before carries one set
    // for its old extra files.
    const Bytes packed = quillwriters::AppendExtraFiles(quillwriters::AppendPack(program, contents), extraFiles);
    const std::vector<std::string> libraries = LibrariesBeside(programPath, quillwriters::NeededLibraries(program));
    // The player reads the program before it is put in place. The libraries
    // go beside the file written, wherever a link at OUTPUT leads; a program
    // written into a pipe or a device has no folder to take them.
    const std::string written = WriteOutput(outputPath, packed, true,
                                            [&](const std::string& path) { CheckProgramAsThePlayer(path, libraries); });
    if (!written.empty()) PlaceNeededLibraries(libraries, written);
    return 0;
}

} // namespace quillbuild

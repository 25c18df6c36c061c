#include "tools/quillbuild/pack_command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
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
// the program image needs that stands beside PROGRAM's file (the end of any
// links, where the image was built; the system's libraries stand elsewhere
// and are left to the system).
std::vector<std::string> LibrariesBeside(const std::string& programPath, const std::vector<std::string>& needed) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path file = fs::canonical(programPath, error);
    if (error) file = fs::absolute(programPath);
    const fs::path from = file.parent_path();
    std::vector<std::string> libraries;
    for (const std::string& name : needed)
        if (name.find('/') == std::string::npos && fs::is_regular_file(from / name, error))
            libraries.push_back((from / name).string());
    return libraries;
}

// The libraries to go beside the program written at `written` (the file
// itself, not a link to it; empty: a pipe or a device, which takes none),
// written beside it ahead of the program, and the files the check start
// reaches them in. A copy already there with the same bytes stays; another
// is replaced whole (placed after the check, before the program).
struct NeededLibraries {
    std::vector<Bytes> bytes;
    std::vector<std::unique_ptr<StagedOutput>> staged;
    std::vector<LibraryBeside> beside;

    // `reached`: the folder the program is started in where it stands (by a
    // path no other user can change), through which the libraries already
    // there are reached too; empty when a copy is started.
    NeededLibraries(const std::vector<std::string>& libraries, const std::string& written, const std::string& reached) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path to = written.empty() ? fs::path() : fs::absolute(written).parent_path();
        bytes.reserve(libraries.size());
        for (const std::string& library : libraries) {
            const fs::path source(library);
            LibraryBeside entry;
            entry.name = source.filename().string();
            bytes.push_back(ReadFile(library));
            entry.bytes = &bytes.back();
            const fs::path target = to / source.filename();
            if (written.empty() || fs::equivalent(source.parent_path(), to, error)) {
                // no folder, or the library's own
                entry.file = reached.empty() ? library : reached + "/" + entry.name;
            } else if (fs::is_regular_file(target, error) && ReadFile(target.string()) == bytes.back()) {
                entry.file = reached.empty() ? target.string() : reached + "/" + entry.name;
            } else {
                staged.push_back(std::make_unique<StagedOutput>(target.string(), bytes.back(), true));
                entry.file = staged.back()->Staged();
            }
            beside.push_back(std::move(entry));
        }
    }
    // Puts the libraries in place, each old one kept aside until Keep: a
    // build that fails after this (the program's own placing) puts them back
    // as they are dropped.
    void Place() {
        for (const auto& library : staged) library->PlaceUndoably();
    }
    void Keep() {
        for (const auto& library : staged) library->Keep();
    }
};

// The time limit of the check start: a whole number of seconds, 1 to
// 1000000; anything else is no limit (0).
int StartLimit(const std::string& given) {
    if (given.empty() || given.size() > 7 || given.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int seconds = std::stoi(given);
    return seconds >= 1 && seconds <= 1000000 ? seconds : 0;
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
    int startLimit = kDefaultStartLimit;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--app" && i + 1 < argc) {
            contents.appData = BuildApplication(argv[++i]);
        } else if (arg == "--data" && i + 1 < argc) {
            contents.appData = ReadFile(argv[++i]);
        } else if (arg == "--start-limit" && i + 1 < argc) {
            startLimit = StartLimit(argv[++i]);
            if (startLimit == 0) return Usage();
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
    // Everything is written beside OUTPUT first (the libraries beside the
    // file written, wherever a link at OUTPUT leads), then read back and
    // started as the player: only a program that starts is put in place, the
    // libraries before it, kept only once the program is placed, so that a
    // failed build leaves OUTPUT and what stands beside it as they were. The
    // program is read and started where it is written only in a folder of
    // the builder's user's own alone, reached by a path no other user can
    // change: a library another user left in a shared folder, or a folder of
    // theirs put under the name of one on the way, would be loaded by the
    // start.
    StopIfRequested();
    StagedOutput output(outputPath, packed, true);
    const std::string reached = output.StagedInOwnFolder() ? std::filesystem::path(output.Staged()).parent_path().string() : "";
    NeededLibraries needed(libraries, output.Target(), reached);
    output.Check(CheckProgramAsThePlayer);
    CheckProgramStarts(reached.empty() ? std::string() : output.Staged(), packed, needed.beside, outputPath,
                       startLimit);
    StopIfRequested();
    needed.Place();
    output.Place(true);
    needed.Keep();
    return 0;
}

} // namespace quillbuild

#include "tools/quillbuild/checks.h"

#include <algorithm>
#include <string_view>

#include "quillrun/app/pack/member_names.h"
#include "tests/support/writers/extra_file_writer.h"

namespace quillbuild {

namespace {

// The bytes a file name on disk holds.
constexpr size_t kMaxNameBytes = 255;

// A name as the player compares member names: without regard to the case of
// Latin, Greek and Cyrillic letters.
std::u16string FoldedName(std::u16string name) {
    for (char16_t& c : name) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
            (c >= 0x410 && c <= 0x42F))
            c += 0x20;
        else if (c >= 0x400 && c <= 0x40F)
            c += 0x50;
    }
    return name;
}

std::u16string WithSlashes(std::u16string name) {
    std::replace(name.begin(), name.end(), u'\\', u'/');
    return name;
}

// Fails when a part of the name (between separators) is longer than a file
// name on disk: the player could not make the file.
void CheckPartLengths(const std::string& name, const std::string& what) {
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (end - start > kMaxNameBytes)
            Fail(what + " \"" + name + "\": a part of the name is longer than " + std::to_string(kMaxNameBytes) +
                 " bytes, which no file name on disk holds");
        if (end == name.size()) return;
        start = end + 1;
    }
}

// The folder part of a name as the file system walks it, its parts joined
// with '/' and ended with one ("" without a folder): empty and "." parts are
// no step.
std::u16string FolderSteps(std::u16string_view name) {
    std::u16string steps;
    size_t start = 0;
    for (size_t end; (end = name.find_first_of(u"/\\", start)) != std::u16string_view::npos; start = end + 1) {
        const std::u16string_view part = name.substr(start, end - start);
        if (!part.empty() && part != u".") (steps += part) += u'/';
    }
    return steps;
}

} // namespace

void CheckProgramImage(const std::string& path, const Bytes& image) {
    if (!quilltest::HasElfSection(image, quilltest::kExtraFileSectionName))
        Fail(path + " is not the player's image (build/player/quillrun.image): it is no ELF image, or one without a section " +
             std::string(quilltest::kExtraFileSectionName));
}

std::u16string CheckMemberName(const std::string& name, std::set<std::u16string>& folded) {
    const std::string what = "pack member \"" + name + "\"";
    std::u16string wide = Utf16FromUtf8(name, what);
    if (!quillrun::IsPackMemberName(wide))
        Fail(what + ": the player refuses the name (1 to " + std::to_string(quillrun::kMaxMemberName) +
             " characters, folders separated by \"\\\", no part empty, \".\" or \"..\", no \"/\", \":\" or NUL)");
    CheckPartLengths(name, "pack member");
    // The player refuses a pack that writes a file twice.
    if (!folded.insert(FoldedName(wide)).second)
        Fail(what + " named twice (names compare without regard to case)");
    return wide;
}

std::u16string CheckExtraFileName(const std::string& name, const std::vector<quilltest::PackMember>& members) {
    const std::string what = "extra file \"" + name + "\"";
    std::u16string wide = Utf16FromUtf8(name, what);
    if (!quillrun::IsNameInsideFolder(wide))
        Fail(what + ": the player refuses the name (it must stay inside its folder: not empty, no leading separator, "
                    "no \"..\" part, no \":\" or NUL)");
    CheckPartLengths(name, "extra file");
    const std::u16string_view last = std::u16string_view(wide).substr(wide.find_last_of(u"/\\") + 1);
    if (last.empty() || last == u".") Fail(what + ": the name ends in a folder, not a file");
    const std::u16string folder = FolderSteps(wide);
    const std::u16string file = folder + std::u16string(last);
    for (const quilltest::PackMember& member : members)
        if (WithSlashes(member.name) == file) Fail(what + ": a pack member has that name");
    // The player makes no folder for an extra file: a folder a member's path makes must be there.
    if (!folder.empty() && std::none_of(members.begin(), members.end(), [&](const quilltest::PackMember& member) {
            return WithSlashes(member.name).starts_with(folder);
        }))
        Fail(what + ": no pack member is written into its folder, and the player makes no folder for an extra file");
    return wide;
}

void PlaceRuntimeLibraryFirst(std::vector<quilltest::PackMember>& members) {
    const std::u16string library = quilltest::kLibraryMemberName;
    const auto found = std::find_if(members.begin(), members.end(), [&](const quilltest::PackMember& m) {
        return FoldedName(m.name) == library;
    });
    if (found == members.end())
        Fail("the pack holds no runtime library: give its member, quillcore.so=PATH (the player cannot start without it)");
    if (found->name != library) Fail("the runtime library member must be named quillcore.so (the player loads it by that name)");
    std::rotate(members.begin(), found, found + 1);
}

} // namespace quillbuild

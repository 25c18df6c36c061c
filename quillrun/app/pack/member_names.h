// The names of the files a program carries for its temporary folder: the
// members of its pack and its extra files. The player refuses a name these
// refuse, and the application builder (tools/quillbuild, which links this
// code) refuses to write one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillrun {

// The longest member name, in UTF-16 characters.
inline constexpr size_t kMaxMemberName = 259;
// The most bytes one part of a name (a file or folder name) holds on disk.
inline constexpr size_t kMaxNameBytes = 255;

// True for a relative name that stays inside the folder it is joined to: not
// empty, no NUL, no ':' (no drive), no leading separator and no ".." part.
bool IsNameInsideFolder(std::u16string_view name);

// True for a name a pack member may have: 1 to kMaxMemberName characters,
// inside its folder (IsNameInsideFolder), its folders separated by '\' only
// (no '/'), and every part between the separators naming an entry: none is
// empty, "." or "..". So the last part is a file, every folder of a member is
// a real sub-folder of the pack folder, and at exit removing the folders of a
// member's path, deepest first, removes exactly what was made for it.
bool IsPackMemberName(std::u16string_view name);

// The form in which the file system and the player's look-ups tell one name
// of a file or folder (no separator in it) from another: the bytes the name
// becomes on disk (plat::NameToUtf8), read back as a name is read from a
// folder, each character case folded (plat::FoldNameCase). Two names with one
// key are one entry of a folder: the same bytes, or bytes a case-blind
// look-up matches.
std::u16string NameKey(std::u16string_view part);

// What FolderNames says of a name.
enum class NameCheck {
    Ok,
    Refused,         // the rule refuses it (IsPackMemberName, IsNameInsideFolder)
    PartTooLong,     // a part is longer on disk than kMaxNameBytes
    NotAFile,        // an extra file's name ends in a folder ("", ".")
    MemberFile,      // a member's file has the name
    ExtraFile,       // an extra file has the name
    FileInTheWay,    // a folder of the name is a file written before
    FolderInTheWay,  // the name is a folder written before
    NoFolder,        // an extra file's folder is no member's folder
};
// The cause, in words, for a message (empty for Ok).
const char* NameCheckText(NameCheck check, bool extraFile);

// The files and folders written into a new temporary folder of the player's
// own (the pack folder): every name is known, so each is made as named (no
// case-blind look-up of the folder) once it is known to land on no entry
// written before, as the file system sees names (NameKey). Folders whose
// names differ only in case are one folder, the first member's; an extra
// file goes into a folder a member made, never a new one.
class FolderNames {
public:
    // Enters a member's name (folders separated by '\'): Ok with the path to
    // make (relative, folders separated by '/', each folder as first made)
    // and the folders to make first, outermost first; else the cause, and
    // nothing is entered.
    NameCheck AddMember(std::u16string_view name, std::u16string* relative, std::vector<std::u16string>* newFolders);
    // Enters an extra file's name ('\' or '/' separate folders; empty and "."
    // parts are no step): Ok with the path to make, as AddMember; else the
    // cause, and nothing is entered.
    NameCheck AddExtraFile(std::u16string_view name, std::u16string* relative);
    void Clear();

private:
    // The key of each file's path ('/' between the parts' keys) and whether
    // a member wrote it.
    std::unordered_map<std::u16string, bool> files_;
    // The key of each folder's path (with a trailing '/') to the path as made
    // (with a trailing '/').
    std::unordered_map<std::u16string, std::u16string> folders_;
};

} // namespace quillrun

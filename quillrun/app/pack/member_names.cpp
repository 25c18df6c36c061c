/*
 * Decides which names may become files under the temporary folder and, in FolderNames, where each
 * lands among the names entered before. Both Add methods check the rule and the length of the
 * parts, then walk from the outermost folder inwards, growing one key that is looked up in two
 * maps: files without a trailing '/', folders with one. The maps change only after the last check,
 * so a refused name leaves them as they were. The output arguments have no such guarantee and may
 * hold part of a path after a refusal.
 */
#include "quillrun/app/pack/member_names.h"

#include <algorithm>

#include "platform/base/find.h"
#include "platform/base/utf.h"

namespace quillrun {

namespace {

// Every part of the name (parts are separated by '\') names an entry.
bool EveryPartNamed(std::u16string_view name) {
    // The minimum turns "no separator found" into the end of the name, so the last part goes
    // through the same test. A trailing separator therefore fails: "a\" gives "a" and then an
    // empty part.
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(name.find(u'\\', start), name.size());
        const std::u16string_view part = name.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        if (end == name.size()) return true;
        start = end + 1;
    }
}

// The parts of a name between the separators.
std::vector<std::u16string_view> Parts(std::u16string_view name, std::u16string_view separators) {
    // There is at least one part, even for an empty name, so callers may use back(). The parts are
    // views into the name and are valid only as long as its text is.
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(name.find_first_of(separators, start), name.size());
        parts.push_back(name.substr(start, end - start));
        if (end == name.size()) return parts;
        start = end + 1;
    }
}

// The limit counts UTF-8 bytes, not characters: 128 letters of two bytes each make 256 bytes and
// are too long.
bool TooLongOnDisk(std::u16string_view part) { return plat::NameToUtf8(part).size() > kMaxNameBytes; }

} // namespace

bool IsNameInsideFolder(std::u16string_view name) {
    if (name.empty() || name[0] == u'/' || name[0] == u'\\') return false;
    // The length is given because the literal begins with a NUL; without it the set would end
    // there and be empty.
    if (name.find_first_of(std::u16string_view(u"\0:", 2)) != std::u16string_view::npos) return false;
    size_t start = 0;
    // Only a part that is exactly ".." is refused, so "a/..b" passes, as do empty and "." parts.
    // After a trailing separator start equals the size, which still yields a valid empty part and
    // then ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"/\\", start);
        if (end == std::u16string_view::npos) end = name.size();
        if (name.substr(start, end - start) == u"..") return false;
        start = end + 1;
    }
    return true;
}

bool IsPackMemberName(std::u16string_view name) {
    // '/' has to be refused here, since EveryPartNamed splits at '\' only and would take "a/./b"
    // for one good part.
    return !name.empty() && name.size() <= kMaxMemberName && IsNameInsideFolder(name) &&
           name.find(u'/') == std::u16string_view::npos && EveryPartNamed(name);
}

std::u16string NameKey(std::u16string_view part) {
    std::u16string key = plat::NameToUtf16(plat::NameToUtf8(part));
    for (char16_t& c : key) c = plat::FoldNameCase(c);
    return key;
}

const char* NameCheckText(NameCheck check, bool extraFile) {
    switch (check) {
    case NameCheck::Ok: return "";
    case NameCheck::Refused:
        return extraFile ? "the player refuses the name (it must stay inside its folder: not empty, no leading separator, "
                           "no \"..\" part, no \":\" or NUL)"
                         : "the player refuses the name (1 to 259 characters, folders separated by \"\\\", no part empty, "
                           "\".\" or \"..\", no \"/\", \":\" or NUL)";
    case NameCheck::PartTooLong: return "a part of the name is longer than 255 bytes, which no file name on disk holds";
    case NameCheck::NotAFile: return "the name ends in a folder, not a file";
    case NameCheck::MemberFile:
        return "a pack member has that name (names compare as the file system sees them, without regard to case)";
    case NameCheck::ExtraFile:
        return "an extra file has that name (names compare as the file system sees them, without regard to case)";
    case NameCheck::FileInTheWay: return "a folder of the name is a pack member's file";
    case NameCheck::FolderInTheWay: return "the name is a folder a pack member is written into";
    case NameCheck::NoFolder:
        return "no pack member is written into its folder, and the player makes no folder for an extra file";
    }
    // The switch has no default, so a compiler can warn when a new value lacks a text; only a
    // value outside the enumeration gets here.
    return "";
}

NameCheck FolderNames::AddMember(std::u16string_view name, std::u16string* relative, std::vector<std::u16string>* newFolders) {
    if (!IsPackMemberName(name)) return NameCheck::Refused;
    const std::vector<std::u16string_view> parts = Parts(name, u"\\");
    for (std::u16string_view part : parts)
        if (TooLongOnDisk(part)) return NameCheck::PartTooLong;
    relative->clear();
    newFolders->clear();
    std::u16string key;
    std::vector<std::pair<std::u16string, std::u16string>> made; // entered once the whole name is known good
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        key += NameKey(parts[i]);
        if (files_.count(key)) return NameCheck::FileInTheWay;
        key += u'/';
        // A known folder replaces the whole path so far with its first spelling. After
        // "data\b.txt", the name "Data\Sub\a.txt" finds "data/" here, then adds "Sub/" as new, and
        // its path becomes "data/Sub/a.txt".
        if (auto found = folders_.find(key); found != folders_.end()) {
            *relative = found->second;
            continue;
        }
        relative->append(parts[i]).push_back(u'/');
        made.emplace_back(key, *relative);
        newFolders->push_back(*relative);
    }
    key += NameKey(parts.back());
    if (auto found = files_.find(key); found != files_.end())
        return found->second ? NameCheck::MemberFile : NameCheck::ExtraFile;
    if (folders_.count(key + u'/')) return NameCheck::FolderInTheWay;
    relative->append(parts.back());
    for (auto& folder : made) folders_.insert(std::move(folder));
    files_.emplace(std::move(key), true);
    return NameCheck::Ok;
}

NameCheck FolderNames::AddExtraFile(std::u16string_view name, std::u16string* relative) {
    if (!IsNameInsideFolder(name)) return NameCheck::Refused;
    std::vector<std::u16string_view> parts = Parts(name, u"/\\");
    // This must come before the empty and "." parts are dropped, or "sub/" would shrink to "sub"
    // and be entered as a file. It also ensures that one part is left for back() below.
    if (parts.back().empty() || parts.back() == u".") return NameCheck::NotAFile;
    for (std::u16string_view part : parts)
        if (TooLongOnDisk(part)) return NameCheck::PartTooLong;
    std::erase_if(parts, [](std::u16string_view part) { return part.empty() || part == u"."; });
    relative->clear();
    std::u16string key;
    // A name of one part skips this loop and lands directly in the pack folder, so NoFolder can
    // arise only for sub-folders.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        key += NameKey(parts[i]);
        if (files_.count(key)) return NameCheck::FileInTheWay;
        key += u'/';
        const auto found = folders_.find(key);
        if (found == folders_.end()) return NameCheck::NoFolder;
        *relative = found->second;
    }
    key += NameKey(parts.back());
    if (auto found = files_.find(key); found != files_.end())
        return found->second ? NameCheck::MemberFile : NameCheck::ExtraFile;
    if (folders_.count(key + u'/')) return NameCheck::FolderInTheWay;
    relative->append(parts.back());
    files_.emplace(std::move(key), false);
    return NameCheck::Ok;
}

void FolderNames::Clear() {
    files_.clear();
    folders_.clear();
}

} // namespace quillrun

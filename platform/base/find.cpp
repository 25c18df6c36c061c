/*
 * Lists one folder, keeps the entries whose names match a wildcard pattern, and hands them out as
 * records one by one. FindFirst reads, filters and sorts the whole listing into a FindState, so
 * entries added later are not seen. Deliver asks the system about each entry only when its turn
 * comes, and both FindFirst and FindNext go through it. The state's cursor moves without a lock,
 * so two threads must not advance one search together. A search that FindFirst opened holds memory
 * until FindClose.
 */
#include "platform/base/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/utf.h"

namespace plat {

struct FindState {
    std::string folder; // with a trailing '/'
    // The UTF-16 name is matched, sorted and reported; the stored bytes are what reaches the file
    // again.
    std::vector<std::pair<std::u16string, std::string>> entries; // UTF-16 name, name as stored
    size_t next = 0;
};

// Case folding for the scripts whose case pairs sit at a fixed distance.
char16_t FoldNameCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c + 0x20;
    if (c < 0xC0) return c;
    // U+00D7 is the multiplication sign: folded, it would equal the division sign U+00F7.
    if (c <= 0xDE && c != 0xD7) return c + 0x20;                  // Latin-1
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
    // These capitals lie further from their small letters: U+0401 goes to U+0451.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldNameCase(a[i]) != FoldNameCase(b[i])) return false;
    return true;
}

namespace {

// On a mismatch only the latest '*' is retried, taking one unit more. With "*ab" on "aab", 'b'
// fails at index 1, so the star takes the first 'a' and the rest matches. '?' takes one UTF-16
// unit, half of a surrogate pair.
bool Match(std::u16string_view pattern, std::u16string_view name) {
    size_t p = 0, n = 0;
    size_t star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so that a '*' in the name itself does not use up
        // the wildcard.
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || FoldNameCase(pattern[p]) == FoldNameCase(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// Counts 100-nanosecond steps since 1601: 1.5 seconds into 1970 gives 116444736015000000. Earlier
// times become 0.
uint64_t Ticks(const statx_timestamp& t) {
    constexpr int64_t kEpochDifference = 11644473600; // seconds from 1601 to 1970
    int64_t seconds = t.tv_sec + kEpochDifference;
    if (seconds < 0) return 0;
    return static_cast<uint64_t>(seconds) * 10000000u + t.tv_nsec / 100;
}

// Fills the record from the search's next entry that can still be examined.
bool Deliver(FindState* state, FindRecord* record) {
    while (state->next < state->entries.size()) {
        const auto& [wide, stored] = state->entries[state->next++];
        std::string path = state->folder + stored;
        struct statx info;
        unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
        // A link is described by its target; a dangling one falls back to the link itself.
        if (statx(AT_FDCWD, path.c_str(), 0, mask, &info) != 0 &&
            statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, mask, &info) != 0)
            continue; // gone since the folder was listed
        *record = FindRecord{};
        uint32_t attributes = 0;
        if (S_ISDIR(info.stx_mode)) attributes |= kAttributeDirectory;
        // Set when nobody has a write bit, whatever this process may do.
        if (!(info.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= kAttributeReadOnly;
        if (wide.size() > 1 && wide[0] == u'.' && wide != u"..") attributes |= kAttributeHidden;
        record->attributes = attributes ? attributes : kAttributeNormal;
        record->lastWriteTime = Ticks(info.stx_mtime);
        record->lastAccessTime = Ticks(info.stx_atime);
        record->creationTime = (info.stx_mask & STATX_BTIME) ? Ticks(info.stx_btime) : record->lastWriteTime;
        // Sizes past 32 bits are capped, not wrapped: 5 GiB reads as 0xFFFFFFFF.
        record->size = S_ISDIR(info.stx_mode) ? 0 : static_cast<uint32_t>(std::min<uint64_t>(info.stx_size, 0xFFFFFFFFu));
        std::copy(wide.begin(), wide.end(), record->fileName);
        return true;
    }
    return false;
}

} // namespace

// The second try adds a dot to the name, so "*.*" takes "Makefile" as "Makefile.".
bool MatchFileName(const char16_t* pattern, const char16_t* name) {
    if (!pattern || !name) return false;
    std::u16string_view p(pattern), n(name);
    if (Match(p, n)) return true;
    // "name.*" also matches a name that has no dot at all.
    if (p.size() >= 2 && p.substr(p.size() - 2) == u".*" && n.find(u'.') == std::u16string_view::npos)
        return Match(p, std::u16string(n) + u'.');
    return false;
}

FindHandle FindFirst(const char16_t* pattern, FindRecord* record) {
    if (!pattern || !record) return kInvalidFindHandle;
    std::string path = NativePath(pattern);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    std::u16string namePattern = NameToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
    // A path ending in '/' leaves no name to search for.
    if (namePattern.empty()) return kInvalidFindHandle;

    DIR* dir = opendir(folder.c_str());
    if (!dir) return kInvalidFindHandle;
    auto* state = new (std::nothrow) FindState;
    if (!state) {
        closedir(dir);
        return kInvalidFindHandle;
    }
    state->folder = folder;
    while (dirent* entry = readdir(dir)) {
        std::u16string wide = NameToUtf16(entry->d_name);
        // An exact fit is refused too, as the terminator needs a place.
        if (wide.size() >= std::size(record->fileName)) continue; // does not fit a record
        if (MatchFileName(namePattern.c_str(), wide.c_str())) state->entries.emplace_back(std::move(wide), entry->d_name);
    }
    closedir(dir);
    // The system lists in no set order; this one is by code unit, so "B" precedes "a".
    std::sort(state->entries.begin(), state->entries.end());
    if (!Deliver(state, record)) {
        delete state;
        return kInvalidFindHandle;
    }
    return state;
}

// At the end it returns false and leaves the record as it was.
bool FindNext(FindHandle search, FindRecord* record) {
    if (!search || !record) return false;
    return Deliver(search, record);
}

bool FindClose(FindHandle search) {
    if (!search) return false;
    delete search;
    return true;
}

} // namespace plat

/*
 * Compares, rewrites and creates paths that may come from application data with either separator,
 * and turns them into UTF-8 with '/' before the platform layer sees them. Relocation is the main
 * path through it: a callback fetches the run's current relocation context, the path is matched
 * against the two recorded folders, and what remains is joined to a new folder in the caller's own
 * buffer. That context is the only shared state, and without one the callbacks change nothing.
 */
#include "quillrun/app/pack/paths.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/files.h"
#include "platform/base/find.h"
#include "platform/base/folders.h"
#include "platform/base/text.h"
#include "platform/base/utf.h"
#include "quillrun/app/base/run_globals.h"

namespace quillrun {

namespace {

bool SameChar(char16_t a, char16_t b) {
    if (IsSeparator(a) && IsSeparator(b)) return true;
    return plat::FoldNameCase(a) == plat::FoldNameCase(b);
}

std::string Native(std::u16string_view path) { return plat::NameToUtf8(NormalizeSeparators(path)); }

// The folder part of a path, through its last separator; empty when none.
std::u16string_view FolderOf(std::u16string_view path) {
    size_t last = path.find_last_of(u"/\\");
    return last == std::u16string_view::npos ? std::u16string_view() : path.substr(0, last + 1);
}

} // namespace

std::u16string NormalizeSeparators(std::u16string_view path) {
    std::u16string out(path);
    std::replace(out.begin(), out.end(), u'\\', u'/');
    return out;
}

void AppendBackslash(std::u16string& path) {
    if (!path.empty() && !IsSeparator(path.back())) path.push_back(u'/');
}

void StripBackslash(std::u16string& path) {
    // The size test keeps the root "/" and also keeps back() from being called on an empty path.
    if (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
}

void ReplaceFileExtension(std::u16string& path, std::u16string_view extension) {
    size_t dot = path.rfind(u'.');
    // In "a.b/c" the last dot belongs to a folder, so the extension is appended instead of cutting
    // the path there.
    if (dot == std::u16string::npos || path.find_first_of(u"/\\", dot) != std::u16string::npos) {
        path.append(extension);
        return;
    }
    path.replace(dot, std::u16string::npos, extension);
}

bool IsPathInFolder(std::u16string_view folder, std::u16string_view file, std::u16string* remainder) {
    if (folder.empty() || file.empty()) return false;
    // A recorded folder without a trailing separator is matched by its parent: "D:\Work\Game" is
    // cut to "D:\Work\", so "d:/work/pic.bmp" matches and leaves "pic.bmp".
    std::u16string_view cut = FolderOf(folder);
    // The file must be longer than the cut, which keeps file[i] in range below and the remainder
    // non-empty.
    if (cut.empty() || cut.size() >= file.size()) return false;
    for (size_t i = 0; i < cut.size(); ++i)
        if (!SameChar(cut[i], file[i])) return false;
    if (remainder) remainder->assign(file.substr(cut.size()));
    return true;
}

bool RelocateFileName(char16_t* path, const RelocationContext& where) {
    if (!path) return false;
    // The search stops at kMaxPath - 1, so a buffer without a terminator yields at most 259
    // characters.
    std::u16string_view current(path, std::find(path, path + kMaxPath - 1, u'\0') - path);
    std::u16string rest;
    if (!IsPathInFolder(where.folderA, current, &rest) && !IsPathInFolder(where.folderB, current, &rest)) return false;
    std::u16string moved;
    if (where.filesInTempFolder) {
        moved = where.tempFolder;
        AppendBackslash(moved);
    } else {
        moved = FolderOf(where.applicationFile);
    }
    moved = NormalizeSeparators(moved + rest);
    // The terminator needs a place too, so 259 characters is the longest result accepted.
    if (moved.size() >= kMaxPath) return false; // would not fit: left as it is
    std::copy(moved.begin(), moved.end(), path);
    path[moved.size()] = u'\0';
    return true;
}

// Keeps the pointer, not a copy: the context must outlive its use by the callbacks.
void SetCurrentRelocation(const RelocationContext* where) { Run().relocation = where; }

const RelocationContext* CurrentRelocation() { return Run().relocation; }

void UpdateFileNameCallbackW(void*, char16_t* path) {
    if (const RelocationContext* where = CurrentRelocation()) RelocateFileName(path, *where);
}

void UpdateFileNameCallbackA(void*, char* path) {
    const RelocationContext* currentRelocation = CurrentRelocation();
    if (!path || !currentRelocation) return;
    std::u16string wide;
    if (!plat::CodePageToWide(std::string_view(path, strnlen(path, kMaxPath - 1)), plat::kCodePageSystem, wide)) return;
    char16_t buffer[kMaxPath] = {};
    std::copy_n(wide.begin(), std::min(wide.size(), kMaxPath - 1), buffer);
    if (!RelocateFileName(buffer, *currentRelocation)) return;
    std::string narrow;
    // The narrow form can hold more bytes than the wide one has characters, so its length is
    // checked again before the caller's buffer is touched.
    if (!plat::WideToCodePage(buffer, plat::kCodePageSystem, narrow) || narrow.size() >= kMaxPath) return;
    std::memcpy(path, narrow.c_str(), narrow.size() + 1);
}

int MakeDirectoryPath(std::u16string_view path) {
    try {
        std::u16string_view folder = FolderOf(path);
        if (!folder.empty()) folder.remove_suffix(1);
        // Each level ends before a separator (the root "/" is not made), and
        // the whole folder part is the last level.
        for (size_t end = 1; end <= folder.size(); ++end) {
            // For "/a/b/c.txt" the folder is "/a/b", and levels are taken at end 2 ("/a") and end
            // 4 ("/a/b").
            if (end < folder.size() && !IsSeparator(folder[end])) continue;
            if (IsSeparator(folder[end - 1])) continue; // an empty part
            std::string level = Native(folder.substr(0, end));
            if (plat::IsFolder(level)) continue;
            // A failed creation is forgiven when the folder exists by now, as when another process
            // made it after the check above.
            if (plat::MakeFolder(level) != plat::MakeFolderResult::Made && !plat::IsFolder(level)) return 1;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

bool SetCurrentDirectoryFromPath(std::u16string_view path) {
    std::u16string folder(path);
    StripBackslash(folder);
    return plat::SetCurrentFolder(Native(folder));
}

std::u16string FindNameInFolder(std::u16string_view folder, std::u16string_view name) {
    if (folder.empty() || !IsNameInsideFolder(name) || name.find_first_of(u"*?") != std::u16string_view::npos) return {};
    std::u16string joined(folder);
    AppendBackslash(joined);
    joined += name;
    std::string found = plat::ResolvePathCase(Native(joined));
    if (!plat::FileExists(found)) return {};
    return plat::NameToUtf16(found);
}

} // namespace quillrun

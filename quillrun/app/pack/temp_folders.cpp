#include "quillrun/app/pack/temp_folders.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "platform/base/find.h"
#include "platform/base/folders.h"
#include "platform/base/threads.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"

namespace quillrun {

namespace {

constexpr int kNameTries = 1000;
constexpr size_t kRandomCharacters = 6;
constexpr std::u16string_view kStaleFolderPattern = u"Qrt*.tmp";
// What runs write into their folders: removed from a stale folder. Every pack
// writes the runtime library under its own name, and the player's pack the
// online-platform client library beside its extension.
constexpr std::u16string_view kStaleFileMasks[] = {u"Mid*.mid", u"*.qlx", u"*.mvx", u"*.dll",
                                                   u"*.ift",    u"*.sft", kRuntimeLibraryMember,
                                                   u"online_client.so"};
// The lock's share is tried this many times, this far apart, before the run
// goes on without it (and without the removal of stale folders).
constexpr int kLockTries = 20;
constexpr uint32_t kLockRetryMs = 50;

std::u16string RandomCharacters() {
    static constexpr char16_t kAlphabet[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    std::uniform_int_distribution<size_t> pick(0, std::size(kAlphabet) - 2);
    std::u16string out;
    for (size_t i = 0; i < kRandomCharacters; ++i) out.push_back(kAlphabet[pick(generator)]);
    return out;
}

bool IsDotEntry(const char16_t* name) { return std::u16string_view(name) == u"." || std::u16string_view(name) == u".."; }

// The entries of a folder that match a mask.
std::vector<plat::FindRecord> FindAll(const std::u16string& folder, std::u16string_view mask) {
    std::vector<plat::FindRecord> found;
    std::u16string pattern = folder + u'/' + std::u16string(mask);
    plat::FindRecord record;
    plat::FindHandle search = plat::FindFirst(pattern.c_str(), &record);
    if (search == plat::kInvalidFindHandle) return found;
    do found.push_back(record);
    while (plat::FindNext(search, &record));
    plat::FindClose(search);
    return found;
}

void DeleteFilesByMask(const std::u16string& folder, std::u16string_view mask) {
    for (const plat::FindRecord& entry : FindAll(folder, mask)) {
        if (IsDotEntry(entry.fileName) || (entry.attributes & plat::kAttributeDirectory)) continue;
        plat::RemoveFile(plat::NameToUtf8(folder + u'/' + entry.fileName));
    }
}

// The day number of a file time, in UTC or local time.
int DayOf(uint64_t ticks, bool local) {
    plat::CalendarTime t;
    if (!(local ? plat::TicksToLocal(ticks, &t) : plat::TicksToUtc(ticks, &t))) return 0;
    return DayNumber(t.year, t.month, t.day);
}

// The folders this process made, removed with what they hold should the
// process end by exit() before its shutdown removed them (the display's
// connection lost ends it so). Never freed: exit's handlers run in no
// order with the destructors of statics.
struct MadeFolders {
    std::mutex mutex;
    std::vector<std::pair<plat::ProcessId, std::string>> paths; // the process that made each
    bool removedAtExit = false;
};

MadeFolders& Made() {
    static MadeFolders* made = new MadeFolders;
    return *made;
}

// A folder and everything in it; a link inside is removed, never followed.
void RemoveTree(const std::string& folder) {
    const std::u16string wide = plat::NameToUtf16(folder);
    for (const plat::FindRecord& entry : FindAll(wide, u"*.*")) {
        if (IsDotEntry(entry.fileName)) continue;
        const std::string path = plat::NameToUtf8(wide + u'/' + entry.fileName);
        if (plat::IsOwnFolder(path))
            RemoveTree(path);
        else
            plat::RemoveFile(path);
    }
    plat::RemoveFolder(folder);
}

void RemoveMadeFoldersAtExit() {
    MadeFolders& made = Made();
    std::lock_guard<std::mutex> lock(made.mutex);
    // A child process that ends by exit() leaves its parent's folders.
    const plat::ProcessId self = plat::CurrentProcessId();
    for (const auto& [maker, path] : made.paths)
        if (maker == self && plat::IsOwnFolder(path)) RemoveTree(path);
    made.paths.clear();
}

// With the folders' lock held.
void RememberMadeFolder(MadeFolders& made, const std::string& path) {
    if (!made.removedAtExit) made.removedAtExit = std::atexit(RemoveMadeFoldersAtExit) == 0;
    made.paths.emplace_back(plat::CurrentProcessId(), path);
}

// Passes over a folder that another thread may still be filling: a file made
// between a pass's listing and the folder's removal keeps it for the next.
constexpr int kRemovalPasses = 20;

} // namespace

void ForgetTempFoldersAtExit() {
    MadeFolders& made = Made();
    std::lock_guard<std::mutex> lock(made.mutex);
    made.paths.clear();
}

void ForgetTempFolder(std::u16string_view folder) {
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.remove_suffix(1);
    const std::string path = plat::NameToUtf8(std::u16string(folder));
    MadeFolders& made = Made();
    std::lock_guard<std::mutex> lock(made.mutex);
    std::erase_if(made.paths, [&](const auto& entry) { return entry.second == path; });
}

void RemoveTempFoldersAndEnd(int status) {
    MadeFolders& made = Made();
    // Held to the end: no other thread makes or notes a folder meanwhile.
    made.mutex.lock();
    const plat::ProcessId self = plat::CurrentProcessId();
    for (const auto& [maker, path] : made.paths)
        for (int pass = 0; pass < kRemovalPasses && maker == self && plat::IsOwnFolder(path); ++pass) RemoveTree(path);
    _exit(status);
}

std::u16string MakeUniqueTempFolder(std::u16string_view prefix) {
    std::u16string parent = plat::NameToUtf16(plat::TempFolderPath());
    AppendBackslash(parent);
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::u16string path = parent + std::u16string(prefix) + RandomCharacters() + u".tmp";
        // Made and noted under the lock: a folder made is always one that
        // an end of the process removes.
        MadeFolders& made = Made();
        std::lock_guard<std::mutex> lock(made.mutex);
        // Made as named: a name in another case that someone else made in the
        // shared folder is no folder of ours (and the folder is not read).
        switch (plat::MakeFolderAsNamed(plat::NameToUtf8(path), true)) {
        case plat::MakeFolderResult::Made:
            RememberMadeFolder(made, plat::NameToUtf8(path));
            return path;
        case plat::MakeFolderResult::Exists: continue;
        case plat::MakeFolderResult::Failed: return {};
        }
    }
    return {};
}

int CreateTempFolder(std::u16string* path) {
    std::u16string made = MakeUniqueTempFolder(u"Qrt");
    if (made.empty()) return kTempFolderError;
    AppendBackslash(made);
    if (path) *path = made;
    return 0;
}

int DayNumber(int year, int month, int day) {
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    month = std::clamp(month, 1, 12);
    return year * 365 + kDaysBefore[month - 1] + day;
}

void RemoveStaleTempFolders(std::u16string_view thisRunFolder) {
    std::u16string temp = plat::NameToUtf16(plat::TempFolderPath());
    std::u16string thisRun(thisRunFolder);
    StripBackslash(thisRun);
    std::u16string_view thisName = thisRun;
    if (size_t cut = thisName.find_last_of(u"/\\"); cut != std::u16string_view::npos) thisName.remove_prefix(cut + 1);

    int today = DayOf(plat::SystemTicks(), false);
    for (const plat::FindRecord& entry : FindAll(temp, kStaleFolderPattern)) {
        if (!(entry.attributes & plat::kAttributeDirectory) || IsDotEntry(entry.fileName)) continue;
        if (!thisName.empty() && plat::SameNameIgnoringCase(entry.fileName, thisName)) continue;
        if (DayOf(entry.creationTime, true) >= today - 3) continue;
        std::u16string folder = temp + u'/' + entry.fileName;
        // Only a folder itself (never a link to one elsewhere) that is the
        // user's own, as the player makes them: the folder for temporary
        // files is shared with every user of the machine.
        if (!plat::IsOwnFolder(plat::NameToUtf8(folder)) || !plat::IsFolder(plat::NameToUtf8(folder))) continue;
        for (std::u16string_view mask : kStaleFileMasks) DeleteFilesByMask(folder, mask);
        std::vector<plat::FindRecord> left = FindAll(folder, u"*.*");
        bool empty = std::all_of(left.begin(), left.end(), [](const plat::FindRecord& e) { return IsDotEntry(e.fileName); });
        if (empty) plat::RemoveFolder(plat::NameToUtf8(folder));
    }
}

std::string InstanceLockPath() {
    return plat::TempFolderPath() + "/quillrun-" + std::to_string(plat::UserId()) + ".lock";
}

namespace {

// Tries the lock a few times without waiting: whoever holds it, the run goes
// on within a second.
bool LockSoon(plat::FileHandle file, plat::FileLockKind kind) {
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        if (attempt) plat::SleepMs(kLockRetryMs);
        if (plat::FileLock(file, kind, false)) return true;
    }
    return false;
}

} // namespace

bool InstanceLock::Acquire() {
    if (file_ != plat::kNoFile) return true;
    plat::FileHandle file = plat::OpenPrivateFile(InstanceLockPath(), true);
    if (file == plat::kNoFile) return false;
    if (!LockSoon(file, plat::FileLockKind::Shared)) {
        plat::FileClose(file);
        return false;
    }
    file_ = file;
    return true;
}

bool InstanceLock::AnotherInstanceRuns() {
    if (file_ == plat::kNoFile) {
        // Without a lock file of our own nothing can be told: the stale
        // folders stay for a later run.
        bool missing = false;
        plat::FileHandle file = plat::OpenPrivateFile(InstanceLockPath(), false, &missing);
        if (file == plat::kNoFile) return !missing; // missing: nobody ever made the lock
        bool alone = plat::FileLock(file, plat::FileLockKind::Exclusive, false);
        plat::FileClose(file);
        return !alone;
    }
    // Our share becomes the whole lock only when no other holder has one; it
    // is then taken back as a share (the exchange may have dropped it). When
    // that is refused for a second, the share is let go.
    bool alone = plat::FileLock(file_, plat::FileLockKind::Exclusive, false);
    if (!LockSoon(file_, plat::FileLockKind::Shared)) Release();
    return !alone;
}

void InstanceLock::Release() {
    if (file_ == plat::kNoFile) return;
    plat::FileClose(file_);
    file_ = plat::kNoFile;
}

InstanceLock& TheInstanceLock() {
    static InstanceLock lock;
    return lock;
}

} // namespace quillrun

// Temporary folders of the player: new folders with unique names in the
// system's folder for temporary files, the removal of folders that earlier
// runs left behind, and the lock that tells whether another instance runs.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/files.h"

namespace quillrun {

// Answer of CreateTempFolder when no folder can be made (an error id shown to
// the user: not enough space in the temporary drive).
inline constexpr int kTempFolderError = 14;

// Makes a new folder, open to its owner only, named prefix + six random
// characters + ".tmp" in the system's folder for temporary files; a name that
// is taken is tried again with new characters. Answers its path (no trailing
// separator), or empty when no folder could be made.
std::u16string MakeUniqueTempFolder(std::u16string_view prefix);

// The folders that MakeUniqueTempFolder made are removed, with what they
// hold, when the process ends by exit() before its shutdown (the display's
// connection lost); shutdown, having removed them itself, forgets them.
void ForgetTempFoldersAtExit();
// The same for one folder, which the run removed itself (a trailing
// separator is allowed).
void ForgetTempFolder(std::u16string_view folder);
// Removes those folders now and ends the process at once with the status,
// with no exit handler and no shutdown: for a thread other than the one
// whose start is stuck, which may still be writing into them (no folder is
// made from then on, and one it fills meanwhile is emptied again).
[[noreturn]] void RemoveTempFoldersAndEnd(int status);

// A new folder for files extracted from an application file ("Qrt" names):
// 0 with *path set to it (with a trailing separator), or kTempFolderError.
int CreateTempFolder(std::u16string* path);

// The day number of a date: year x 365 + the days of the months before its
// month (no leap years; a month above 12 counts as 12) + the day of the month.
int DayNumber(int year, int month, int day);

// Removes the "Qrt*.tmp" folders (any case) of the system's folder for
// temporary files that were made at least four days ago: the files that runs
// write there are deleted and the folder removed when nothing else is left.
// The folder of this run is left alone. Today is the clock's date in UTC, a
// folder's date its local creation date: the age is approximate.
void RemoveStaleTempFolders(std::u16string_view thisRunFolder);

// The file whose shared lock every running instance of the user's holds: one
// per user in the system's folder for temporary files.
std::string InstanceLockPath();

// Whether other instances of the player run: each holds a shared lock on the
// user's lock file while it runs. The lock file must be the user's own
// regular file, open to the user only; the lock is never waited for more
// than a second, whoever holds it: without it the run goes on, taken as one
// of several (the stale folders then stay).
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes this instance's share of the lock; false when the lock file
    // cannot be had or the share is refused.
    bool Acquire();
    // True while another process holds the lock, or when that cannot be told
    // (a lock file that is not the user's own).
    bool AnotherInstanceRuns();
    void Release();

private:
    plat::FileHandle file_ = plat::kNoFile;
};

// The lock of this process.
InstanceLock& TheInstanceLock();

} // namespace quillrun

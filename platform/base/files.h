// Files over file descriptors: create, open, read, write, seek and size.
//
// Paths are native (UTF-8, '/'); see NativePath in utf.h. When a path does not
// exist as written, its components are looked up again without regard to case
// (as the folder search of find.h compares names), since names written by the
// application's data come in any case. Sharing modes do not exist here: any number of handles may be open on
// one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

enum class FileAccess { Read, Write, ReadWrite };
enum class SeekFrom { Begin, Current, End };

// How a read or write ended.
enum class FileStatus {
    Ok,        // every byte asked for was moved
    EndOfFile, // a read reached the end of the file first
    DiskFull,  // a write found no space (or quota), or wrote fewer bytes
    Failed,    // any other system error
};

// A name that holds a folder, a FIFO or a socket is no file to create or open:
// kNoFile at once, without waiting for the other end of a FIFO. (Devices
// such as /dev/full open as files.)
//
// Creates or truncates a file for reading and writing; kNoFile on failure.
FileHandle FileCreate(const std::string& path);
// Creates a file that does not exist yet, for reading and writing; kNoFile
// when the name is taken (*taken set) or on any other failure. An existing
// file is never opened or truncated.
FileHandle FileCreateNew(const std::string& path, bool* taken);
// Creates a new file for reading and writing at the path exactly as written:
// no case-blind lookup (which reads the whole folder), no link followed, and
// kNoFile when any entry of that name exists. For folders that are the
// caller's own, whose names it already knows.
FileHandle FileCreateAsNamed(const std::string& path);
// Opens for reading a regular file at the path exactly as written that is
// the process's user's own and open to that user only; with `create`, makes
// it (open to the user only) when there is none. Never follows a link and
// never truncates: kNoFile for anything else at that name (another user's
// file, a link, a folder), with *missing (may be null) set when no entry of
// that name exists.
FileHandle OpenPrivateFile(const std::string& path, bool create, bool* missing = nullptr);
// The process's (effective) user.
uint32_t UserId();
// Opens an existing file; kNoFile on failure.
FileHandle FileOpen(const std::string& path, FileAccess access);
// True when a search for the path finds an entry (file or folder): '*' and
// '?' in the last component match as in FindFirst (find.h). A name without
// them is asked of the system itself first, so an entry of a folder that may
// be entered but not listed is found when named exactly.
bool FileExists(const std::string& path);
// What a path names, asked of the system by the name itself (links
// followed; a name that exists only in another case is resolved as the
// files here resolve it): nothing, a folder, or another entry.
enum class EntryKind { None, Folder, Other };
EntryKind EntryKindOf(const std::string& path);
// False for kNoFile or when the system refuses.
bool FileClose(FileHandle file);

// New position, or -1 when the system refuses (a bad handle, a negative
// target).
int64_t FileSeek(FileHandle file, int64_t offset, SeekFrom from);
int64_t FileTell(FileHandle file);
// Size in bytes, the position untouched; -1 on failure.
int64_t FileSize(FileHandle file);
// True for a regular file (whose size bounds what can be read from it).
bool FileIsRegular(FileHandle file);

// Reads n bytes, retrying short reads; *got (may be null) receives the bytes
// read even on failure.
FileStatus FileRead(FileHandle file, void* buffer, size_t n, size_t* got);
// The same at a file offset, without moving the file's position: streams that
// share one handle, on any thread, never disturb each other.
FileStatus FileReadAt(FileHandle file, int64_t offset, void* buffer, size_t n, size_t* got);
// Writes n bytes, retrying short writes; *written (may be null) as above.
FileStatus FileWrite(FileHandle file, const void* buffer, size_t n, size_t* written);

// Advisory locks on a whole file, shared between processes: any number of
// shared locks, or one exclusive lock. A lock belongs to the handle (a second
// handle on the same file, even in the same process, is a second holder) and
// goes with its last close. Without wait, a lock held by another holder is
// refused at once. Taking a lock of the other kind on a handle that holds one
// replaces it, and when that is refused the old lock may be lost too.
enum class FileLockKind { Shared, Exclusive };
bool FileLock(FileHandle file, FileLockKind kind, bool wait);
bool FileUnlock(FileHandle file);

// Writing a file whole in place of what a name holds, keeping what the name
// is (the name looked up without regard to case, as above):
// - a symbolic link (or a chain of them) stays: what is written goes to its
//   final target, as for a file of that name, and a link whose target does
//   not exist makes that target. A link is followed only where the system's
//   rule for links in shared folders lets it be (LinkMayBeFollowed, applied
//   whether or not the system enforces it): another user's link in /tmp is
//   refused, `refusal` saying so. A link whose text names no entry but that
//   the system resolves (/dev/stdout to a pipe) is opened through the link;
// - a regular file is replaced by a new file made beside it (the name with
//   ".~" and six random characters, cut where the whole would pass 255 bytes,
//   so that any name works; never an existing entry), in its folder held
//   open, written, made durable, then renamed over it: a write that fails
//   leaves the old file whole and no new file behind. The new file takes the
//   old one's permission bits (and its owner and group where the process may
//   give them); a new name gets the usual ones (0666, or `newMode` below,
//   less the umask). A file the process may not write is refused, as a plain
//   write would refuse it. Where the folder takes no new entry (its
//   permissions, an immutable folder) a file the process may write is
//   written in place instead (`inPlace`: a write that fails partway leaves it
//   partly written), and a new name is refused, `refusal` saying why;
// - anything else that can be written (a FIFO, a device, and a file without
//   a name reached through the process's own link to it: /dev/stdout to a
//   deleted file, after what it holds) is written directly, without
//   truncation. A FIFO that no one reads at that moment
//   is refused rather than waited for; a folder or a socket is refused.
// BeginFileReplacement answers the handle to write to, open for reading too
// when it is a regular file (kNoFile when nothing could be opened, *r then
// holding nothing but `refusal`); FinishFileReplacement closes it and, with
// `keep`, puts the new file in place (or cuts a file written in place to
// what was written), or else removes it. After a failure of either, errno
// tells why.
//
// With `asNamed`, the name is taken exactly as written (no case-blind look-up),
// for names given by the user of a command line. `newMode` is the permission
// bits of a new name, less the umask.
struct ReplaceOptions {
    bool asNamed = false;
    unsigned newMode = 0666;
};
struct FileReplacement {
    FileHandle file = kNoFile;
    std::string target;  // the name written: the end of any links
    std::string fresh;   // the new file beside it; empty when written directly or in place
    bool inPlace = false; // a regular file written in place (its folder takes no new entry)
    int folder = -1;     // the target's folder, held open while a new file is written
    std::string refusal; // why the name was refused, when errno alone does not tell it
    bool settled = false; // the new file is made durable and closed (SettleFileReplacement)
};
enum class ReplaceResult {
    Placed,      // closed and in place
    Discarded,   // `keep` was false: the name holds what it held (or, written
                 // directly or in place, what reached it)
    WriteFailed, // the close failed: the name holds what it held (or, written
                 // directly or in place, what reached it)
    NotPlaced,   // the new file could not be renamed over the name
};
// The system's rule for following a link (fs.protected_symlinks): a link in a
// folder that is sticky and that anyone may write into is followed only when
// its owner is the folder's owner or `user`. It binds root too.
bool LinkMayBeFollowed(uint32_t linkOwner, uint32_t folderOwner, unsigned folderMode, uint32_t user);
FileHandle BeginFileReplacement(const std::string& path, FileReplacement* r, const ReplaceOptions& options = {});
ReplaceResult FinishFileReplacement(FileReplacement* r, bool keep);
// Makes a new file beside the name durable and closes it, ahead of
// FinishFileReplacement, which then only puts it in place (or removes it):
// the file can be run (no writer holds it open) before it takes the name.
// False, with errno, when either fails: the handle is closed all the same,
// and FinishFileReplacement then answers WriteFailed for `keep`. Nothing is
// done for a name written directly or in place.
bool SettleFileReplacement(FileReplacement* r);

// The path as it exists on disk when it exists only in another case; else the
// path unchanged. For a path that does not exist at all, the folders that do
// exist are resolved and the rest is kept as written.
std::string ResolvePathCase(const std::string& path);

} // namespace plat

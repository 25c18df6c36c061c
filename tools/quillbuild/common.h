// What the builder's commands share: their failure, whole files read and
// written, and UTF-8 text taken as UTF-16.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/base/files.h"
#include "quillrun/app/writers/bytes.h"

namespace quillbuild {

using quillwriters::Bytes;

// Ends the command: main reports the message ("quillbuild: " before it) and
// answers 1.
[[noreturn]] void Fail(const std::string& message);
// Prints the usage and answers the status of a command line it does not take.
int Usage();

// The whole of a file (or of a pipe); a folder, or a file that cannot be
// opened or read, Fails naming the path and the system's reason.
Bytes ReadFile(const std::string& path);

// A stop request (SIGINT, SIGTERM, SIGHUP, less one the builder was started
// with ignored, which stays ignored: plat::QuitSignals) is held from the
// start of the command: the builder takes it at its next step (StopIfRequested; the
// player's pack and extra-file writers ask StopRequested between files),
// unwinds by throwing Stopped, which removes whatever it had made, and main
// then lets the request end the process. Nothing new is left behind and
// OUTPUT stays as it was.
struct Stopped {};
void HoldStopRequests();
// Lets a held stop request act (it ends the process at once).
void ReleaseStopRequests();
bool StopRequested();
void StopIfRequested();

// Looks at a file written whole (by its path) before it is put in place, and
// Fails when it must not be.
using WrittenCheck = std::function<void(const std::string& path)>;

// An output written whole beside its name and put in place later (by
// WriteOutput's rules, below): a file is written into a new file of its own
// beside the name at once, made durable and closed (it can be read and run
// where it stands), and renamed over the name by Place; what is written into
// as it is (a FIFO, a device, a file whose folder takes no new entry) is
// opened at once and written by Place. Dropped (its new file removed) unless
// placed.
class StagedOutput {
public:
    StagedOutput(const std::string& path, const Bytes& bytes, bool runnable);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // The new file that holds the bytes; empty when the name is written into
    // as it is.
    const std::string& Staged() const { return staged_; }
    // The file the name leads to (the end of any links); empty when it is no
    // file (a FIFO, a device).
    const std::string& Target() const { return target_; }
    // Whether the new file stands in a folder of the user's own alone
    // (plat::OwnershipOf), named by a path no other user can change
    // (plat::SteadyPathOf, which Staged then names it by): there no one else
    // can change or replace it.
    bool StagedInOwnFolder() const { return !staged_.empty() && ownFolder_; }
    // Lets the check look at the bytes before they are placed: the new file
    // where it stands in a folder of the user's own alone, else a copy in the
    // system's folder for temporary files.
    void Check(const std::function<void(const std::string& path)>& check) const;
    // Puts the output in place. A stop request held is let act before a
    // write into what may block (a pipe) when `stoppable`.
    void Place(bool stoppable);
    // Puts a new file in place and keeps what the name held beside it (under
    // the new file's name) until Keep: until then, the output dropped (its
    // destructor) takes its name back, or where the name held nothing the
    // new file is removed. What is written into as it is, and a folder
    // whose files cannot be exchanged, are placed as by Place (for good).
    void PlaceUndoably();
    // Keeps the output placed by PlaceUndoably: what the name held goes.
    void Keep();

private:
    void MakeRunnable();
    void Undo();

    std::string path_;
    const Bytes& bytes_;
    bool runnable_;
    plat::FileReplacement output_;
    std::string staged_;
    std::string target_;
    bool direct_ = false;
    bool ownFolder_ = false;
    // Placed by PlaceUndoably, not yet kept: the folder held open, the two
    // names in it, and the new file's identity.
    enum class Aside { Nothing, OldFile, NoOldFile } aside_ = Aside::Nothing;
    int folder_ = -1;
    std::string name_, freshName_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Writes OUTPUT whole, in place of what the name holds and keeping what it
// is (plat::BeginFileReplacement, the name taken exactly as written): a link
// stays a link and its final target is written (never a link the system
// would not follow: another user's in a shared folder such as /tmp); a file
// keeps its mode; a new name is made runnable (0755 less the umask) when
// asked. A file is written into a new file of its own beside it (never
// through a link or over an entry that was there), looked at by `check` when
// one is given, then renamed over it, so that a program running from OUTPUT
// is never written into and a failed write or check leaves OUTPUT as it was
// and no part file behind. A FIFO or a device, and a file whose folder takes
// no new entry, are written into as they are, after the check has looked at a
// copy in the system's folder for temporary files. Every write, the flush and
// the close are checked. Answers the path of the file written (the end of
// any links), or empty when OUTPUT is no file (a FIFO, a device). A stop
// request held is taken before the rename unless `stoppable` is false (what
// goes with an output already placed).
std::string WriteOutput(const std::string& path, const Bytes& bytes, bool runnable, const WrittenCheck& check = {},
                        bool stoppable = true);

// UTF-8 text as UTF-16; `what` names the text when it is no UTF-8 (a
// malformed or overlong sequence, an encoded surrogate, a code point past
// U+10FFFF).
std::u16string Utf16FromUtf8(std::string_view s, const std::string& what = "a text of the description");

} // namespace quillbuild

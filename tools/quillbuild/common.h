// What the builder's commands share: their failure, whole files read and
// written, and UTF-8 text taken as UTF-16.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "quillrun/app/writers/bytes.h"

namespace quillbuild {

using quillwriters::Bytes;

// Ends the command: main reports the message ("quillbuild: " before it) and
// answers 1.
[[noreturn]] void Fail(const std::string& message);
// Prints the usage and answers the status of a command line it does not take.
int Usage();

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

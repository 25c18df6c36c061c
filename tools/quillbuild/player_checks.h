// The builder's outputs read back by the player's own code, and a program
// started by the player itself, before they are put in place: what the
// player would refuse, the builder refuses, naming the player's reason, and
// writes nothing.
#pragma once

#include <string>
#include <vector>

#include "tools/quillbuild/common.h"

namespace quillbuild {

// Reads the program file at `path` as the player reads its own at start, for
// the messages that name what it refuses: its pack written by the player's
// pack reader (quillrun::FilePack) into a new folder in the system's folder
// for temporary files (naming a member), then its extra files by the player's
// extra-file writer (quillrun::WriteExtraFilesOf, the block read from the
// file's section; naming an extra file); then the application data it
// carries read as the player reads it (as CheckApplicationAsThePlayer reads a
// file: every frame, not only the first), each module it names looked for in
// the pack. Everything written is removed again. Fails with the player's
// reason; a stop request while it reads throws Stopped.
void CheckProgramAsThePlayer(const std::string& path);

// A shared library the program finds beside itself once it is placed: its
// file name, and the file that holds its bytes now (empty: `bytes`, which are
// written beside it only when the program is placed).
struct LibraryBeside {
    std::string name;
    std::string file;
    const Bytes* bytes = nullptr;
};

// The time a check start is given by default to finish its start, in
// seconds: a start that waits on something outside (a device, a server, a
// lock) is ended then.
constexpr int kDefaultStartLimit = 120;

// The verdict of the player itself: starts the program as a user would, in a
// check start (the player's quillrun::kCheckStartVariable: the start runs
// every step and ends once the first frame is read), headless
// (SDL_VIDEODRIVER and SDL_AUDIODRIVER dummy), its standard input and output
// /dev/null, its temporary folder (TMPDIR) a new folder of the builder's in
// the system's one, removed with all it holds when the check ends. The
// program is the file at `program` where it stands (its folder the builder's
// own alone: the program looks for its libraries beside itself first), or,
// when that is empty, a copy of `bytes` in that folder; the `libraries` are
// reached there first (LD_LIBRARY_PATH), as they will stand beside it: links
// to their files for a program started where it stands, else copies of their
// bytes, so that a copy loads nothing from where the files stand. The start
// runs in a process group of its own, led by a guard process that waits for
// the program and ends as it did, and that ends the whole group (SIGKILL)
// should the builder end before it. A start that ends with any status but
// 0, or by a signal, Fails with its status and its own lines (`shown` in place
// of the path it was started by); one that has not ended after `limitSeconds`
// is ended, the whole group, and Fails saying so. A stop request ends the
// start and throws Stopped.
void CheckProgramStarts(const std::string& program, const Bytes& bytes, const std::vector<LibraryBeside>& libraries,
                        const std::string& shown, int limitSeconds = kDefaultStartLimit);

// Reads the application file at `path` as the player opens an application
// (quillrun::OpenApplication, on the headless display, its error boxes
// recorded for their text), then every frame (quillrun::LoadFrame, which
// loads every definition an item of the frame names), then closes it. The
// extension and movement modules are left unloaded: their objects'
// definitions are read as plain data. Fails with the player's reason.
void CheckApplicationAsThePlayer(const std::string& path);

} // namespace quillbuild

// The builder's outputs read back by the player's own code before they are
// put in place: what the player would refuse, the builder refuses, naming the
// player's reason, and writes nothing.
#pragma once

#include <string>
#include <vector>

namespace quillbuild {

// Reads the program file at `path` as the player reads its own at start: its
// pack written by the player's pack reader (quillrun::FilePack) into a new
// folder in the system's folder for temporary files, then its extra files by
// the player's extra-file writer (quillrun::WriteExtraFilesOf, the block read
// from the file's section); then the runtime library member bound as the
// player binds it (quillrun::BindRuntimeLibrary, in a child process that has
// first loaded `libraries`, the libraries the program finds beside itself);
// then the application data it carries read as the player reads it
// (as CheckApplicationAsThePlayer reads a file), each module it names
// looked for in the pack.
// Everything written is removed again. Fails with the player's reason; a stop
// request while it reads throws Stopped.
void CheckProgramAsThePlayer(const std::string& path, const std::vector<std::string>& libraries);

// Reads the application file at `path` as the player opens an application
// (quillrun::OpenApplication, on the headless display, its error boxes
// recorded for their text), then every frame (quillrun::LoadFrame, which
// loads every definition an item of the frame names), then closes it. The
// extension and movement modules are left unloaded: their objects'
// definitions are read as plain data. Fails with the player's reason.
void CheckApplicationAsThePlayer(const std::string& path);

} // namespace quillbuild

// Programs the player starts: each starts as a new program expects, whatever
// the player did to its own signals.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Starts a program with the arguments (argv[0] first) and the process's
// environment, every signal unblocked and at its default disposition (the
// player blocks its quit signals and ignores SIGXFSZ, and a new program
// inherits both otherwise). With `searchPath` a name without '/' is looked
// for in PATH. Answers the child's process id, or 0 when it cannot start.
int StartProgram(const std::string& program, const std::vector<std::string>& arguments, bool searchPath);

} // namespace plat

// The check start: a start of the program that ends once it is done, for the
// application builder to take its verdict from the player itself before it
// puts a program it wrote in place. It runs every step of a user's start (the
// pack written, the library bound, the extra files written, the modules
// loaded with their start-up routines, the application opened, the filters
// and the sound manager) and then reads the application's first frame instead
// of running it: no frame loop, no waits. It answers as a start does: status
// 0, or the start's own line ("quillrun: " and the reason) and status. A
// program that carries no application (one run with -F FILE) is checked as
// far as its start goes without one: the pack written and the library bound.
#pragma once

#include "quillrun/app/base/app_records.h"

namespace quillrun {

// The environment variable that asks for a check start (any value).
inline constexpr const char* kCheckStartVariable = "QUILLRUN_CHECK_START";

// Whether this start is a check start; read once, at the first call.
bool CheckStartAsked();

// Reads the application's first frame as its run would begin it and frees it
// again: false when it cannot be read (the reader reports its own errors).
bool ReadFirstFrame(ApplicationRecord* app);

} // namespace quillrun

#pragma once

#include <chrono>

namespace quilltest {

// Runs the routine in a child process: whether it ended within the time given
// (its exit status in *status, -1 when it did not exit); a child still running
// then is ended.
bool EndsWithin(std::chrono::seconds limit, int (*routine)(), int* status);

} // namespace quilltest

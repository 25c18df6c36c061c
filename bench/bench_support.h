// Helpers the benchmarks share: the thread's processor time, and the check
// that ours and the baseline did the same work before anything is timed.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace quillbench {

// Seconds of processor time this thread has used: other work on a shared
// machine does not count, as it would in wall-clock time.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Marks the benchmark failed when the two sides disagree (no ratio is then
// printed: Google Benchmark reports the error in its place). Returns whether
// they agree.
inline bool Agree(benchmark::State& state, bool same, const std::string& what) {
    if (same) return true;
    state.SkipWithError(("ours and the baseline disagree: " + what).c_str());
    return false;
}

} // namespace quillbench

#include "platform/base/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace plat {

namespace {

// Characters first..last (every step-th) fold to themselves plus distance.
struct FoldRun {
    char32_t first, last;
    uint8_t step;
    int32_t distance;
};

constexpr FoldRun kRuns[] = {
#include "platform/base/case_fold_table.inc"
};

} // namespace

char32_t FoldCase(char32_t c) {
    // The run that ends at c or after it; the runs do not overlap.
    const FoldRun* run = std::lower_bound(std::begin(kRuns), std::end(kRuns), c,
                                          [](const FoldRun& r, char32_t v) { return r.last < v; });
    if (run == std::end(kRuns) || c < run->first || (c - run->first) % run->step != 0) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + run->distance);
}

} // namespace plat

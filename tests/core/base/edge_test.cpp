// The library's edge: work that throws answers the entry's failure value.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "quillcore/core/base/edge.h"

TEST(Edge, GuardedWorkAnswersItsResultOrTheFailureValue) {
    EXPECT_EQ(Guarded(-1, [] { return 5; }), 5);
    EXPECT_EQ(Guarded(-1, []() -> int { throw std::bad_alloc(); }), -1);
    int done = 0;
    Guarded([&] {
        done = 1;
        throw std::string("stop");
    });
    EXPECT_EQ(done, 1);
    static_assert(noexcept(Guarded(0, [] { return 1; })));
}

#include "platform/base/descriptor_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

// A wake that comes before the wait, or while it sleeps, ends it; several
// wakes end one wait, not the next.
TEST(DescriptorWait, AWakeEndsTheWaitItMeetsAndNoMore) {
    plat::DescriptorWait wait;
    wait.Wake();
    wait.Wake();
    EXPECT_TRUE(wait.Wait(-1, plat::DescriptorWait::kForever));
    EXPECT_FALSE(wait.Wait(-1, 0));

    std::thread waker([&] { wait.Wake(); });
    EXPECT_TRUE(wait.Wait(-1, plat::DescriptorWait::kForever));
    waker.join();
}

// A descriptor with something to read ends the wait; one with nothing lets
// the time run out.
TEST(DescriptorWait, ADescriptorEndsTheWaitWhenItCanBeRead) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    plat::DescriptorWait wait;
    EXPECT_FALSE(wait.Wait(pipeFds[0], 1));
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(wait.Wait(pipeFds[0], plat::DescriptorWait::kForever));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

} // namespace

#include "platform/base/descriptor_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace plat {

DescriptorWait::DescriptorWait() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DescriptorWait::~DescriptorWait() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void DescriptorWait::Wake() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    // A full counter already holds a wake: nothing is lost when this fails.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool DescriptorWait::Wait(int fd, uint32_t timeoutMs) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd, POLLIN, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    const int timeout = timeoutMs == kForever || timeoutMs > static_cast<uint32_t>(INT_MAX)
                            ? -1
                            : static_cast<int>(timeoutMs);
    int ready;
    do {
        ready = ::poll(fds, count, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    if (fds[0].revents & POLLIN) {
        // Taken whole: any number of wakes before this one ends this wait alone.
        uint64_t value = 0;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof value);
    }
    return true;
}

} // namespace plat

// A wait on a file descriptor that another thread can end at any time, with
// a wake-up of its own (an event descriptor) rather than a message sent
// through a window of the display's.
#pragma once

#include <cstdint>

namespace plat {

class DescriptorWait {
public:
    DescriptorWait();
    ~DescriptorWait();
    DescriptorWait(const DescriptorWait&) = delete;
    DescriptorWait& operator=(const DescriptorWait&) = delete;

    // Ends a Wait in progress, or the next one when none is: any thread may
    // call it, at any time.
    void Wake();

    // Waits until fd can be read (a negative fd: no descriptor), Wake is
    // called, or timeoutMs have passed (kForever: no limit). True when the
    // descriptor can be read or a wake came; false when the time ran out.
    static constexpr uint32_t kForever = UINT32_MAX;
    bool Wait(int fd, uint32_t timeoutMs);

private:
    int wakeFd_ = -1;
};

} // namespace plat

// What the window records and the window procedures share.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

struct WindowContext;

// The creation blocks that the calling thread is making windows with, newest
// last; the procedure takes the record of a window being created only from a
// block listed here.
class PendingCreation {
public:
    explicit PendingCreation(const plat::MdiCreateInfo* block);
    ~PendingCreation();
    PendingCreation(const PendingCreation&) = delete;
    PendingCreation& operator=(const PendingCreation&) = delete;

    // The record carried by a creation parameter, when it is one of the
    // listed blocks; else null.
    static WindowContext* RecordOf(intptr_t creationParameter);

private:
    const plat::MdiCreateInfo* block_;
};

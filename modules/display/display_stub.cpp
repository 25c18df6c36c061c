#include "modules/display/display_stub.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

DisplayStubPrototype prototypes[4] = {{32, 4}, {32, 5}, {32, 6}, {32, 7}};
int32_t initializeCalls = 0;
int32_t freeCalls = 0;

} // namespace

STUB_EXPORT int SEInitialize() {
    ++initializeCalls;
#if defined(DISPLAY_STUB_REFUSE)
    return 0;
#else
    return 1;
#endif
}

#if !defined(DISPLAY_STUB_NO_FREE)
STUB_EXPORT void SEFree() { ++freeCalls; }
#endif

STUB_EXPORT void* SEGetSIPrototype(int type) {
    if (type < 4 || type > 7) return nullptr;
    return &prototypes[type - 4];
}

STUB_EXPORT void DisplayStub_SetDepth(int32_t depth) {
    for (DisplayStubPrototype& prototype : prototypes) prototype.depth = depth;
}

STUB_EXPORT int32_t DisplayStub_InitializeCalls() { return initializeCalls; }

STUB_EXPORT int32_t DisplayStub_FreeCalls() { return freeCalls; }

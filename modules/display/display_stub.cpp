#include "modules/display/display_stub.h"

#include <new>

#include "quillcore/core/surfaces/surface_software.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#if defined(DISPLAY_STUB_OLDER)
constexpr int32_t kFirstDriverCode = 13;
#else
constexpr int32_t kFirstDriverCode = 9;
#endif

int32_t prototypeDepth = 32;
int32_t initializeCalls = 0;
int32_t freeCalls = 0;
int32_t liveSurfaces = 0;

class StubSurface;
StubSurface* prototypes[4] = {};

class StubSurface final : public cBufferSurface {
public:
    explicit StubSurface(int32_t code) : driverCode(code) { ++liveSurfaces; }
    ~StubSurface() override {
        --liveSurfaces;
        for (StubSurface*& prototype : prototypes) {
            if (prototype == this) prototype = nullptr;
        }
    }

    int32_t GetDriverCode() override { return driverCode; }

    cSurfaceImplementation* NewInstance(int32_t newWidth, int32_t newHeight) override {
        auto* made = new (std::nothrow) StubSurface(driverCode);
        if (!made) return nullptr;
        if (!made->InitView(this, newWidth, newHeight, 0) || !made->AllocBuffer(newWidth, newHeight)) {
            delete made;
            return nullptr;
        }
        return made;
    }

private:
    const int32_t driverCode;
};

// Prototypes still alive when the module is unloaded.
struct UnloadCleanup {
    ~UnloadCleanup() {
        for (StubSurface* prototype : prototypes) delete prototype;
    }
} unloadCleanup;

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

STUB_EXPORT cSurfaceImplementation* SEGetSIPrototype(int type) {
    if (type < 4 || type > 7) return nullptr;
    StubSurface*& prototype = prototypes[type - 4];
    if (!prototype) {
        prototype = new (std::nothrow) StubSurface(kFirstDriverCode + type - 4);
        if (prototype) prototype->SetDepthFields(prototypeDepth);
    }
    return prototype;
}

STUB_EXPORT void DisplayStub_SetDepth(int32_t depth) {
    prototypeDepth = depth;
    for (StubSurface* prototype : prototypes) {
        if (prototype) prototype->SetDepthFields(depth);
    }
}

STUB_EXPORT int32_t DisplayStub_InitializeCalls() { return initializeCalls; }

STUB_EXPORT int32_t DisplayStub_FreeCalls() { return freeCalls; }

STUB_EXPORT int32_t DisplayStub_LiveSurfaces() { return liveSurfaces; }

/*
 * Builds a loadable display module whose surfaces live in ordinary memory buffers, and records
 * what the library asks of them. SEGetSIPrototype hands out one lazily made surface per type, and
 * NewInstance on such a prototype makes further surfaces with the same driver code. Along the way
 * the surfaces bump call counters, append to an event log and register callbacks, all in file-wide
 * state shared without locking. The DisplayStub_ exports let a test read or reset that state,
 * change the prototypes' depth and fire the registered callbacks.
 */
#include "modules/display/display_stub.h"

#include <algorithm>
#include <new>
#include <vector>

#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#if defined(DISPLAY_STUB_OLDER)
// Surface types 4 to 7 map onto four consecutive driver codes from here: 13 to 16 in this build, 9
// to 12 in the other.
constexpr int32_t kFirstDriverCode = 13;
#else
constexpr int32_t kFirstDriverCode = 9;
#endif

int32_t prototypeDepth = 32;
int32_t initializeCalls = 0;
int32_t freeCalls = 0;
// Counts prototypes as well as instances, so it need not be zero once a test has released its own
// surfaces.
int32_t liveSurfaces = 0;
int32_t calls[4] = {};

class StubSurface;
// Indexed by type - 4; a slot is null until its type is first requested, and again after that
// prototype is destroyed.
StubSurface* prototypes[4] = {};

// Callbacks registered on live surfaces.
using Notification = void (*)(int32_t code, uintptr_t user);
struct Registered {
    // Serves as the key by which a dying surface drops its registrations.
    const cSurfaceImplementation* surface;
    Notification callback;
    uintptr_t user;
};
std::vector<Registered> callbacks;
std::vector<DisplayStubEvent> events;

class StubSurface final : public cBufferSurface {
public:
    explicit StubSurface(int32_t code) : driverCode(code) { ++liveSurfaces; }
    ~StubSurface() override {
        --liveSurfaces;
        for (StubSurface*& prototype : prototypes) {
            // Clearing the slot lets SEGetSIPrototype make a fresh prototype rather than return a
            // dangling pointer.
            if (prototype == this) prototype = nullptr;
        }
        std::erase_if(callbacks, [this](const Registered& r) { return r.surface == this; });
    }

    int32_t GetDriverCode() override { return driverCode; }

    cSurfaceImplementation* NewInstance(int32_t newWidth, int32_t newHeight) override {
        ++calls[DISPLAY_STUB_NEW_INSTANCE];
        auto* made = new (std::nothrow) StubSurface(driverCode);
        if (!made) return nullptr;
        if (!made->InitView(this, newWidth, newHeight, 0) || !made->AllocBuffer(newWidth, newHeight)) {
            delete made;
            return nullptr;
        }
        // Pixels carry over when this surface has a buffer and the size is unchanged. The
        // qualified call bypasses the override, so this copy is neither counted nor logged.
        if (row0 && newWidth == width && newHeight == height)
            cBufferSurface::Blit(made, 0, 0, 0, 0, width, height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
        return made;
    }

    int32_t UploadFrom(cSurfaceImplementation* source) override {
        ++calls[DISPLAY_STUB_UPLOAD];
        if (!source || source->width != width || source->height != height) return 0;
        // A virtual call: if the source is itself a stub surface, this adds a blit to the counters
        // and the log on top of the upload.
        source->Blit(this, 0, 0, 0, 0, width, height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
        return 1;
    }

    int32_t Blit(cSurfaceImplementation* destination, int32_t destX, int32_t destY, int32_t sourceX,
                 int32_t sourceY, int32_t w, int32_t h, int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter,
                 uint32_t flags) override {
        ++calls[DISPLAY_STUB_BLIT];
        events.push_back({DISPLAY_STUB_BLITTED, SurfaceType(), inkEffect, inkParameter, {}});
        return cBufferSurface::Blit(destination, destX, destY, sourceX, sourceY, w, h, blitMode, inkEffect,
                                    inkParameter, flags);
    }

    int32_t ModuleFillRect(int32_t x, int32_t y, int32_t w, int32_t h, const void* data, intptr_t) override {
        if (!data) return 0;
        DisplayStubEvent event{DISPLAY_STUB_MODULE_FILL, SurfaceType(), 0, 0, {}};
        // Four colours are read from data and logged, but the fill below is flat, in the first
        // one.
        std::copy_n(static_cast<const uint32_t*>(data), 4, event.corners);
        events.push_back(event);
        return cBufferSurface::FillRect(x, y, w, h, event.corners[0]);
    }

    int32_t BeginRendering(int32_t, uint32_t) override {
        if (SurfaceType() == 5) events.push_back({DISPLAY_STUB_BEGIN_RENDERING, 5, 0, 0, {}});
        return 1;
    }

    int32_t EndRendering() override {
        if (SurfaceType() == 5) events.push_back({DISPLAY_STUB_END_RENDERING, 5, 0, 0, {}});
        return 1;
    }

    int32_t SetRenderMode(uint32_t mode) override {
        events.push_back({DISPLAY_STUB_RENDER_MODE, SurfaceType(), mode, 0, {}});
        return 1;
    }

    int32_t GetModuleInfo(void* record) override {
        if (!record) return 0;
        auto* bytes = static_cast<uint8_t*>(record);
        // The caller's record must have room for DISPLAY_STUB_INFO_SIZE bytes.
        std::fill_n(bytes, DISPLAY_STUB_INFO_SIZE, uint8_t{0});
        bytes[20] = DISPLAY_STUB_VERSION_MINOR;
        bytes[21] = DISPLAY_STUB_VERSION_MAJOR;
        return 1;
    }

    void AddCallback(SurfaceCallback callback, cSurfaceHandle*, uintptr_t user) override {
        ++calls[DISPLAY_STUB_ADD_CALLBACK];
        callbacks.push_back({this, reinterpret_cast<Notification>(callback), user});
    }

private:
    // Turns the driver code back into the type: with a first code of 9, code 10 gives 10 - 9 + 4 =
    // 5.
    int32_t SurfaceType() const { return driverCode - kFirstDriverCode + 4; }

    const int32_t driverCode;
};

// Prototypes still alive when the module is unloaded.
struct UnloadCleanup {
    // Defined after callbacks, so it is destroyed before it; the surfaces deleted here still erase
    // from that vector.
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
    // Kept for prototypes made later; the loop updates those that exist. Instances already made
    // keep their depth.
    prototypeDepth = depth;
    for (StubSurface* prototype : prototypes) {
        if (prototype) prototype->SetDepthFields(depth);
    }
}

STUB_EXPORT int32_t DisplayStub_InitializeCalls() { return initializeCalls; }

STUB_EXPORT int32_t DisplayStub_FreeCalls() { return freeCalls; }

STUB_EXPORT int32_t DisplayStub_LiveSurfaces() { return liveSurfaces; }

STUB_EXPORT int32_t DisplayStub_Calls(int32_t call) { return call >= 0 && call < 4 ? calls[call] : 0; }

STUB_EXPORT void DisplayStub_ResetCalls() { std::fill(std::begin(calls), std::end(calls), 0); }

// Returns the full number of events whatever the capacity: with 5 logged and room for 2, it copies
// 2 and returns 5. A null out just asks for the count.
STUB_EXPORT int32_t DisplayStub_Log(DisplayStubEvent* out, int32_t capacity) {
    for (int32_t i = 0; out && i < capacity && i < int32_t(events.size()); ++i) out[i] = events[size_t(i)];
    return int32_t(events.size());
}

STUB_EXPORT void DisplayStub_ResetLog() { events.clear(); }

STUB_EXPORT int32_t DisplayStub_Notify(int32_t code) {
    // Iterates over a copy, since a callback may create or destroy surfaces and so change the
    // vector during the loop.
    const std::vector<Registered> now = callbacks;
    for (const Registered& r : now) r.callback(code, r.user);
    return int32_t(now.size());
}

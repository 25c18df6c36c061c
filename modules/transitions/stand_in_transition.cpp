// A stand-in transition module for the tests of the transition host: one
// source built in variants (the build's definitions say which).
//
// CreateTransition knows two ids: "TSTW", a wipe from the left whose edge
// stands at width x elapsed / duration (the new picture left of it, the old
// one right of it, exact on pixels, each drawn opaque unless StepDirect is
// asked for transparency), and "TSTM", the same wipe whose mode asks
// for the background under an object and for rendering to be begun (mode
// bits 2 and 3). Every call is logged, one line each, to the file that
// QUILL_TRANSITION_LOG names: the module's file name, the operation and its
// arguments. The clock is the module's own until the tests hand it theirs
// (StandInTransitionSetClock); StandInTransitionAnswerLists makes the steps
// report the rectangle they drew. It draws through the surface classes'
// operations alone, so it needs none of the library's code.
//
//   TRANS_VERSION       what GetVersion answers (default 2)
//   TRANS_STEP_DIRECT   CanStepDirect accepts
//   TRANS_NO_CREATE     no CreateTransition
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "modules/stand_in_log.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillrun/app/base/transition_api.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TRANS_VERSION
#define TRANS_VERSION 2
#endif

using namespace quillrun;

namespace {

constexpr uint32_t kWipe = 0x57545354;        // "TSTW"
constexpr uint32_t kWipeWithMode = 0x4D545354; // "TSTM"

uint32_t OwnClock() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}
uint32_t (*now)() = OwnClock;
bool answerLists = false;

__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    standin::LogLine("QUILL_TRANSITION_LOG", format, args);
    va_end(args);
}

#ifndef TRANS_NO_CREATE
std::string IdText(uint32_t id) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((id >> (8 * i)) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}
#endif

// A surface with pixels behind it (the null surface has none).
bool Valid(const cSurfaceHandle* surface) {
    return surface && surface->implementation && surface->implementation->width > 0 && surface->implementation->height > 0;
}

class Wipe final : public CTransition {
public:
    explicit Wipe(uint32_t id) : id_(id) {}

    void Delete() override {
        Log("Delete");
        delete this;
    }
    int32_t GetVersion() override { return TRANS_VERSION; }
    int32_t GetName(char16_t* buffer, int32_t size) override {
        if (!buffer || size < 5) return 0;
        for (int i = 0; i < 4; ++i) buffer[i] = static_cast<char16_t>((id_ >> (8 * i)) & 0xFF);
        buffer[4] = 0;
        return 4;
    }
    uint32_t GetID() override { return id_; }
    uint32_t GetMode() override {
        Log("GetMode");
        return id_ == kWipeWithMode ? 15u : 3u;
    }
    int32_t GetParams(void*) override { return 0; }
    plat::WindowHandle CreateSetupDialog(plat::WindowHandle, intptr_t) override { return nullptr; }
    int32_t EndSetup(int32_t) override { return 1; }
    int32_t Start(int32_t duration) override {
        Log("Start %d", duration);
        duration_ = static_cast<uint32_t>(std::max(duration, 1));
        start_ = last_ = now();
        running_ = true;
        return 1;
    }
    int32_t Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t flags,
                 TransitionRect** list) override {
        Log("Step %u", flags);
        return Draw(destination, 0, 0, oldImage, newImage, flags, list, false, false);
    }
    void End() override {
        Log("End");
        running_ = false;
    }
    int32_t IsCompleted() override { return !running_ || Elapsed(now()) >= duration_; }
    uint32_t GetElapsed() override { return last_ - start_; }
    void SetElapsed(uint32_t milliseconds) override { start_ = now() - milliseconds; }
    int32_t CanStepDirect(int32_t feature, int32_t displayModule) override {
        Log("CanStepDirect %d %d", feature, displayModule);
#ifdef TRANS_STEP_DIRECT
        return 1;
#else
        return 0;
#endif
    }
    int32_t StepDirect(cSurfaceHandle* destination, int32_t x, int32_t y, cSurfaceHandle* oldImage,
                       cSurfaceHandle* newImage, uint32_t flags, TransitionRect** list, int32_t transparent,
                       uint32_t inkEffect, uintptr_t, uint32_t) override {
        Log("StepDirect %u %d %d %d %u", flags, x, y, transparent, inkEffect);
        return Draw(destination, x, y, oldImage, newImage, flags, list, transparent != 0, true);
    }

private:
    uint32_t Elapsed(uint32_t t) const { return static_cast<uint32_t>(static_cast<int32_t>(t - start_)); }

    // The old picture right of the edge, the new one left of it; drawing
    // straight onto the screen with step flag 8, the side standing for the
    // background is the screen itself and is not drawn.
    int32_t Draw(cSurfaceHandle* destination, int32_t x, int32_t y, cSurfaceHandle* oldImage, cSurfaceHandle* newImage,
                 uint32_t flags, TransitionRect** list, bool transparent, bool direct) {
        if (list) *list = nullptr;
        cSurfaceImplementation* target = Valid(destination) ? destination->implementation : nullptr;
        if (!target) return 0;
        cSurfaceImplementation* before = Valid(oldImage) ? oldImage->implementation : nullptr;
        cSurfaceImplementation* after = Valid(newImage) ? newImage->implementation : nullptr;
        last_ = now();
        const uint32_t elapsed = std::min(Elapsed(last_), duration_);
        const int32_t width = after ? after->width : 0;
        const int32_t height = after ? after->height : 0;
        const int32_t edge = static_cast<int32_t>(static_cast<int64_t>(width) * elapsed / duration_);
        const int32_t mode = transparent ? 1 : 0;
        const bool background = direct && (flags & kTransitionBackground) != 0;
        const bool appearing = (flags & kTransitionIn) != 0;
        if (before && !(background && appearing))
            before->Blit(target, x + edge, y, edge, 0, before->width - edge, before->height, mode, 0, 0, 0);
        if (after && edge > 0 && !(background && !appearing)) after->Blit(target, x, y, 0, 0, edge, height, mode, 0, 0, 0);
        if (answerLists && list) {
            rects_[0] = {x, y, x + edge, y + height};
            rects_[1] = {0, 0, 0, 0};
            *list = edge > 0 ? rects_ : rects_ + 1;
        }
        return 1;
    }

    uint32_t id_;
    uint32_t duration_ = 1;
    uint32_t start_ = 0;
    uint32_t last_ = 0;
    bool running_ = false;
    TransitionRect rects_[2] = {};
};

} // namespace

EXPORT void StandInTransitionSetClock(uint32_t (*clock)()) { now = clock ? clock : OwnClock; }
EXPORT void StandInTransitionAnswerLists(int32_t on) { answerLists = on != 0; }

#ifndef TRANS_NO_CREATE
EXPORT CTransition* CreateTransition(int32_t reserved, uint32_t id, const void* parameters, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(parameters);
    Log("CreateTransition %s %u %d", IdText(id).c_str(), size, bytes && size ? bytes[0] : -1);
    if (reserved != 0 || (id != kWipe && id != kWipeWithMode)) return nullptr;
    return new (std::nothrow) Wipe(id);
}
#endif

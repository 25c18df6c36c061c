#include "quillrun/app/run/frame_placeholders.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/time.h"
#include "quillrun/app/base/placeholders.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/run_control.h"

namespace quillrun {

namespace {

struct MaskEntry {
    uint32_t mask;
    void (*routine)(ObjectRecord*, intptr_t);
};
constexpr MaskEntry kEmptyMasks[] = {{0xFFFF, nullptr}};
constexpr int32_t kStandInMaximumObjects = 300;

void FreeFrameRecord(ApplicationRecord* app) {
    FrameRecord* frame = app->currentFrame;
    if (!frame) return;
    if (frame->runHeader) {
        CurrentApplicationGuard guard(app);
        ReleaseRunHeader();
    }
    std::free(frame->layerRedraw);
    std::free(frame);
    app->currentFrame = nullptr;
    // The process-wide frame follows the application's.
    if (CurrentApplication() == app) {
        SetCurrentApplication(nullptr);
        SetCurrentApplication(app);
    }
}

} // namespace

int32_t BeginFrame(ApplicationRecord* app) {
    PlaceholderCalls().emplace_back("BeginFrame");
    if (!app) return -1;
    if (app->header.frameCount == 0 || app->nextFrame < 0 ||
        static_cast<uint32_t>(app->nextFrame) >= app->header.frameCount) {
        app->state = kStateFinished;
        return -1;
    }
    FreeFrameRecord(app);
    auto* frame = static_cast<FrameRecord*>(std::calloc(1, sizeof(FrameRecord)));
    if (!frame) return 8;
    frame->width = app->header.windowWidth;
    frame->height = app->header.windowHeight;
    frame->virtualWidth = frame->width;
    frame->virtualHeight = frame->height;
    frame->randomSeed = -1;
    frame->playerCount = 1;
    frame->maximumObjectCount = kStandInMaximumObjects;
    app->currentFrame = frame;
    app->currentFrameIndex = app->nextFrame;
    SetCurrentApplication(nullptr);
    SetCurrentApplication(app);
    if (WindowShell().ShowPlayerWindows) WindowShell().ShowPlayerWindows(app);
    app->frameStartTime = plat::NowMs();
    if (const int32_t error = StartFrameObjects(0)) return error;
    app->state = kStateRunning;
    return 0;
}

void ProcessFrameExit(ApplicationRecord* app) {
    PlaceholderCalls().emplace_back("ProcessFrameExit");
    if (!app) return;
    FrameRecord* frame = app->currentFrame;
    const int16_t code = frame ? frame->endCode : 100;
    const int32_t result = frame ? EndFrameObjects(code) : 100;
    const int32_t target = static_cast<int32_t>(static_cast<uint32_t>(result) >> 16);
    FreeFrameRecord(app);
    const int32_t count = static_cast<int32_t>(app->header.frameCount);
    switch (code) {
    case 1: app->nextFrame = app->currentFrameIndex + 1; break;
    case 2: app->nextFrame = std::max(app->currentFrameIndex - 1, app->firstFrame); break;
    case 3: app->nextFrame = (target & 0x8000) ? (target & 0x7FFF) : target; break;
    case 4: app->state = kStateStartApplication; return;
    default: app->state = kStateFinished; return;
    }
    app->state = app->nextFrame < count ? kStateStartFrame : kStateFinished;
}

const void* ObjectTypeRoutines() { return nullptr; }
const void* EmptyMaskTable() { return kEmptyMasks; }
const void* FirstPassMaskTable() { return kEmptyMasks; }
const void* FinishingMaskTable() { return kEmptyMasks; }
int32_t BuiltInObjectSize(int16_t) { return 0; }
bool ObjectUsesUtf16(ObjectRecord*) { return true; }

} // namespace quillrun

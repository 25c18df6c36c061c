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

const void* ObjectTypeRoutines() { return nullptr; }
const void* EmptyMaskTable() { return kEmptyMasks; }
const void* FirstPassMaskTable() { return kEmptyMasks; }
const void* FinishingMaskTable() { return kEmptyMasks; }
int32_t BuiltInObjectSize(int16_t) { return 0; }
bool ObjectUsesUtf16(ObjectRecord*) { return true; }

} // namespace quillrun

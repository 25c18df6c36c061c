/*
 * Answers from the environment whether this start is a check, and proves the first frame readable
 * by loading it and freeing it at once.
 */
#include "quillrun/app/startup/check_start.h"

#include <cstdlib>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/frame_loader.h"

namespace quillrun {

bool CheckStartAsked() {
    static const bool asked = std::getenv(kCheckStartVariable) != nullptr;
    return asked;
}

bool ReadFirstFrame(ApplicationRecord* app) {
    const CurrentApplicationGuard current(app);
    FrameRecord* frame = LoadFrame(app->firstFrame);
    if (!frame) return false;
    FreeFrame(frame);
    return true;
}

} // namespace quillrun

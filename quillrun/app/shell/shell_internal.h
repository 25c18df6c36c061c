// What the shell's sources share.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The first word of the application's options block (0 without one).
uint32_t OptionsWord(const ApplicationRecord* app);
// The extended styles that the options block's reading-order bits ask for.
uint32_t ReadingOrderExStyle(const ApplicationRecord* app);
// The application whose window procedure runs (the top-level one for the main window).
ApplicationRecord* TopApplication();
// One step of the state machine from a window procedure (WM_SIZE, WM_TIMER 11).
void StepFromWindowProc(ApplicationRecord* app);

} // namespace quillrun

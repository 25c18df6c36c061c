// The two ends of a frame for the application state machine: the start of
// the frame (state 1) and its end (state 5), which chooses the next frame, a
// restart of the application or its end. Both work on the current
// application.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/run/run_control.h"

namespace quillrun {

// Loads the application's next frame unless it is the current one, makes its
// frame surface, sprite layers, background masks, objects and events, and
// sets the state that follows (2 or 3, or 5 when the frame ended at once):
// 0, or an error (state 6).
int32_t BeginFrame();
// Ends the frame's objects and chooses what follows by the end code.
void ProcessFrameExit();

// Sprite records the frame's layers ask for: 2 per layer and 16, and one for
// each backdrop item above the first layer.
int32_t SpriteLayerCount(const FrameRecord* frame);

// Removes the key and mouse messages waiting in the thread's queue.
void DiscardInputMessages();

} // namespace quillrun

// The frame pass and the frame end codes: one tick, the wait for the next
// frame, and the handling of the end code; the making and release of the run
// header; the start and end of the frame's objects and events; the store of
// the global objects' values between frames.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// FrameEndCode.
enum : int32_t {
    kEndNone = 0,
    kEndNextFrame = 1,
    kEndPreviousFrame = 2,
    kEndJump = 3,
    kEndRestartApplication = 4,
    kEndPause = 5,
    kEndLoadPositionAsk = 7,
    kEndLoadPositionNow = 9,
    kEndApplication = 100,
    kEndRestartFrame = 101,
    kEndWindowClosed = -2,
};
// A jump target with this bit is a frame number, else an index into the
// frame handle table.
inline constexpr int32_t kJumpToFrameNumber = 0x8000;
// Entries of the object list beyond the frame's maximum object count.
inline constexpr int32_t kObjectListSpareEntries = 10;

// Event program markers: the first condition of a group's start and end.
inline constexpr uint32_t kGroupStartCode = 0xFFF6FFFF;
inline constexpr uint32_t kGroupEndCode = 0xFFF5FFFF;
// Group flags.
enum : uint16_t {
    kGroupKeptFlags = 0x2100,
    kGroupInactive = 0x4000,
};
// Flags of a group-start marker's parameter.
enum : uint16_t {
    kGroupParamStartsInactive = 0x1,
    kGroupParamInsideInactive = 0x4,
    kGroupParamInactive = 0x8,
};

// 0, or -1 when memory runs out (nothing is left made).
int32_t CreateRunHeader();
void ReleaseRunHeader();
// 0 or an error.
int32_t StartFrameObjects(int32_t fadeIn);
// The end code to act on (0: the frame goes on).
int32_t RunFramePass();
// (target << 16) | code, codes of 101 and above as -2 (0xFFFE).
int32_t EndFrameObjects(int32_t endCode);
// Completes a frame start that waited for its fade-in (run flag
// kRunFirstPassBeforeFade, which it clears); nothing otherwise.
void FinishFrameStart();
// After a position load into a frame that does not wait for its fade-in:
// a file saved in the first pass before a fade-in leaves the frame running
// all the same (the run flag cleared) and the extension objects left for
// after the fade-in that it lacks are made; the frame's clock stays the
// file's. Nothing otherwise.
void RunLoadedFrameOn();
void ClearObjectList();
// Takes the running frame down before it starts again in place: sounds
// stopped, surfaces freed, objects destroyed, event tables freed, the cursor
// released (releaseCursor), the run header released.
void TakeFrameDown(ApplicationRecord* app, FrameRecord* frame, bool releaseCursor);
// 0 or an error.
int32_t PrepareFrameStart();
int32_t CreateFrameObjects(int32_t fadeIn);
void DestroyFrameObjects();
// Marks the block that the group-start marker opens inactive; answers the
// group after its end marker (or the end of the program).
uint8_t* SkipEventGroupBlock(uint8_t* group, const uint8_t* end);

void StoreGlobalObjectValues();
void RestoreGlobalObjectValues();

} // namespace quillrun

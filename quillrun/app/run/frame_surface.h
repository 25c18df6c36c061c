// The frame surface: the frame window's logical screen that every running
// frame draws into; with a display module, the intermediate surface of the
// frame's size that the tick draws into instead and that is copied, stretched
// or passed through the frame's effect onto the frame surface when the
// tick's drawing is done; the presentation, the sub-applications drawn into
// the frame, and the loss of the display module's device resources.
//
// Without a display module no intermediate surface is ever made.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

struct ObjectRecord;

// 1 when the current application's frame draws through an intermediate surface.
int32_t FrameNeedsEffectSurface(FrameRecord* frame);
void CreateFrameEffectSurface(FrameRecord* frame);
void FreeFrameEffectSurface(FrameRecord* frame);
// The frame effect's block {u32 ink word, u32 parameter (for ink effect 13
// the effect object's colour), then the definition: u32 effect index, u32
// count, count values}. A frame without one is given one with no effect and
// no definition (index -1, no values); null without memory or for a block
// too short to hold the head.
inline constexpr uint32_t kFrameEffectRecordSize = 16;
uint8_t* MakeFrameEffectRecord(FrameRecord* frame);
// The frame effect's object (ink effect 13), made on first need; else null.
CEffectEx* GetFrameShaderEffect(FrameRecord* frame);
void ReleaseFrameEffect(FrameRecord* frame);
// The frame effect's ink parameter: its object for ink effect 13, else its
// stored parameter; 0 without a frame effect.
uintptr_t GetFrameEffectParam(FrameRecord* frame);
// Whether the current frame's picture is held while out of sight (its
// window's sprite passes keep to their bookkeeping, Sprite_HoldPixels):
// nothing is drawn into it until it shows again and is drawn whole.
bool FramePictureHeld();
// Begins the tick's drawing on the current frame's surfaces.
void ClearFrameSurface(int32_t clear);
// Ends the tick's drawing and brings it onto the frame surface.
void PresentFrame();
void DrawSubApplicationSurfaces(ApplicationRecord* app, FrameRecord* frame);
// Registered on the frame surface: the display module dropped its device
// resources (the user value is the application).
void FrameSurfaceCallback(int32_t code, uintptr_t application);
void UnlinkSubApplicationSurface(FrameRecord* frame, ObjectRecord* object);
// point: x in the low 16 bits, y in the high 16 bits (signed). 1 when a
// sub-application shown in its own window took the click: its click events
// are raised with the message's click kind.
int32_t RouteClickToSubApplication(uint32_t message, uint32_t point);
// The click kind of a button-down or double-click message: 0 left, 1 middle,
// 2 right, plus 0x100 for a double click; -1 for another message.
int32_t ClickKindOfMessage(uint32_t message);

// The frame window's client rectangle: for a top application in full screen
// its origin in the main window, else (0, 0); and its size.
void FrameClientRect(ApplicationRecord* app, int32_t* x, int32_t* y, int32_t* width, int32_t* height);

} // namespace quillrun

// Frames: a frame's chunk list read into a new FrameRecord when the frame is
// about to run, the record's release, the layers' ink effects, and the main
// window's title.
//
// Every frame chunk is checked against its body: a header under 16 bytes, a
// palette under 256 entries, an item or layer count beyond the body, a layer
// name without its terminator, effect entries or parameter values outside
// their block, or an item on a layer the frame does not have refuse the frame
// with 9. A refused frame shows its error (when the error boxes are on and the
// id is positive) and leaves the previous frame current.
#pragma once

#include <cstdint>
#include <string>

#include "quillcore/core/palette/palette.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Reads the current application's frame `index` from its recorded offset:
// the record, made the application's current frame, or null. A frame without
// a recorded offset and a refused frame (flag 0x40000) fail silently.
FrameRecord* LoadFrame(int32_t index);
// Reads a frame's chunk list from the application file's position, up to and
// with chunk 0x7F7F: the record (the application's current frame) or null.
FrameRecord* ReadFrame();
// Frees the frame and everything it holds; the application's current frame
// becomes null when it was this one.
void FreeFrame(FrameRecord* frame);
// Takes down what the frame's layers drew: sprites, collision zones, effect
// objects, backdrop entries, saved backgrounds, ladder zones and backdrop
// grids; restores each layer's stored values. With freeNames also the layers' names and effect objects.
void FreeFrameSurfaces(FrameRecord* frame, int32_t freeNames);
// The layer's saved backgrounds, its ladder zones and its backdrop grid (all
// made again when the frame next needs them).
void FreeLayerBackgroundSurfaces(LayerRecord* layer);
// The layer's backdrop grid (built again on first use).
void FreeBackdropGrid(LayerRecord* layer);
// The layer's ladder zones.
void FreeLayerZones(LayerRecord* layer);
// The current frame's layer ink effects, then the frame window's layer-effect
// entries for all layers.
void CreateLayerEffects();
// Calls the routine for each image parameter (its stored value) of the
// current frame's frame effect and layer effects.
using EffectMediaRoutine = void (*)(uint32_t* value, uintptr_t word1, uintptr_t word2);
void EnumFrameEffectMedia(EffectMediaRoutine routine, uintptr_t word1, uintptr_t word2);

// The frame's visible size: a docked sub-application's object size, the
// screen's for a frame fitted to it, else the frame's size limited to the
// application's window.
void ComputeVisibleSize(ApplicationRecord* app, FrameRecord* frame);

// Whether a display module draws the screen (bit 0x10 of the screen-mode word).
bool DisplayModuleInUse();
// The monitor's size.
void ScreenSize(int32_t* width, int32_t* height);
// The top-level application an application runs in (itself without a parent).
ApplicationRecord* TopApplication(ApplicationRecord* app);
// The frame's stored palette (256 entries).
LogicalPalette FramePalette(const FrameRecord* frame);


// The current application's title (the frame name after the application's
// with frame flag 0x1, "Untitled" without names) through SetMainWindowText; a
// sub-application names its own window after its frame.
void SetWindowTitle();
// The main window's text: the text, with -DEBUG followed by the display mode
// and the library's build.
void SetMainWindowText(const char16_t* text);
// What SetWindowTitle and SetMainWindowText would write.
std::u16string WindowTitle(const ApplicationRecord* app);
std::u16string MainWindowText(const char16_t* text);

} // namespace quillrun

// Backdrops and layers: the background under the objects of the running
// frame. Layer 0's backdrops are drawn into the window's logical screen (as
// sprites when a display module renders the window), the other layers' shown
// as sprites with up to three wrapped copies; the background masks and the
// ladder zones are filled while the backdrops are placed. Scrolling moves the
// window origin, re-places the objects and reuses the drawn picture where it
// can. Pasted backdrops live in their layer's list. The quick backdrops'
// shapes are drawn here too (the counters' bars use the same drawing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/objects/background_collisions.h"

namespace quillrun {

// LayerFlags beyond those of the background collisions.
enum : uint32_t {
    kLayerNoBackgroundSave = 0x4,     // its backdrop sprites do not save what lies under them
    kLayerRedrawRequested = 0x10000,  // rebuilt by mode 0x80; cleared by the rebuild
    kLayerShowPending = 0x40000,
};

// BackdropCopy: the copy's shift, also the index of the sprite slot showing it.
enum : int32_t {
    kCopyInPlace = 0,
    kCopyShiftedX = 1,   // by one frame width
    kCopyShiftedY = 2,   // by one frame height
    kCopyShiftedXY = 3,
};

// RedrawMode bits.
enum : uint32_t {
    kRedrawCallerPresents = 0x2,
    kRedrawPlaceObjects = 0x4,     // ScrollObjects first, a display update at the end; implies 0x200
    kRedrawFlushOrFrame = 0x8,
    kRedrawKeepMasks = 0x10,
    kRedrawMasksInClip = 0x20,
    kRedrawSkipLayerZero = 0x40,
    kRedrawRequestedLayers = 0x80,
    kRedrawFrameSurface = 0x100,
    kRedrawDeleteAtOnce = 0x200,
};

// Backdrop definition data (types 0 and 1): u32, obstacle type, collision
// mode (0 fine, 1 box), width, height, then the image (type 1) or the shape.
inline constexpr uint32_t kBackdropObstacleAt = 4;
inline constexpr uint32_t kBackdropModeAt = 6;
inline constexpr uint32_t kBackdropWidthAt = 8;
inline constexpr uint32_t kBackdropHeightAt = 12;
inline constexpr uint32_t kBackdropImageAt = 16;
inline constexpr uint32_t kBackdropShapeAt = 16;
inline constexpr uint32_t kShapeRecordSize = 22;
inline constexpr uint32_t kImageBackdropDataSize = kBackdropImageAt + 2;
inline constexpr uint32_t kQuickBackdropDataSize = kBackdropShapeAt + kShapeRecordSize;

// A quick backdrop's shape (22 bytes as stored).
struct ShapeRecord {
    uint16_t borderThickness;
    uint32_t borderColour;
    uint16_t shape;           // 1 line, 2 rectangle, 3 ellipse
    uint16_t fillType;        // 0 none, 1 solid, 2 gradient, 3 motif
    uint32_t colour1;         // line: mirror flags; solid: fill colour; gradient: colour 1; motif: image
    uint32_t colour2;         // gradient: colour 2
    uint32_t gradientFlags;   // 0x1 vertical
};
enum : uint16_t { kShapeLine = 1, kShapeRectangle = 2, kShapeEllipse = 3 };
enum : uint16_t { kFillNone = 0, kFillSolid = 1, kFillGradient = 2, kFillMotif = 3 };
// Reads the stored form; the caller checks that 22 bytes are there.
ShapeRecord ReadShapeRecord(const uint8_t* bytes);

// --- the background ---

void RedrawBackground(uint32_t mode);
// Moves the display to the pending scroll position, reusing the drawn picture.
void ScrollBackground();
// The pending scroll position becomes the frame's.
void AdoptPendingScroll();
// The window origin becomes (x, y); every object is re-placed; erase pass.
void ScrollObjects(int32_t x, int32_t y);
// Shows or hides the sprite objects of the layer (-1: every layer).
void ShowLayerObjects(int32_t layer, int32_t show);

// --- pasted backdrops ---

void PlaceBackdropEntries(LayerRecord* layer, int32_t layerIndex, uint32_t mode, int32_t right, int32_t bottom,
                          int32_t maskClean);
void AddBackdropEntry(const BackdropEntry& entry);
void DeleteLayerBackdrops(int32_t layer);
// (x, y) in window coordinates.
void DeleteBackdropsAtPoint(int32_t layer, int32_t x, int32_t y, int32_t fine);
// The list's element frees: sprites (deferred), engine body, effect object.
void ReleaseBackdropEntry(BackdropEntry& entry);

// --- drawing ---

void DrawBackdropObject(cSurfaceHandle* surface, const ShapeRecord& shape, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t blitMode, uint32_t effect, uintptr_t parameter, int32_t antialias);
// Owner-drawn sprites: 1 handled, 0 not the item's sprite.
intptr_t BackdropSpriteCallback(Sprite* sprite, int32_t message, intptr_t argument);
intptr_t WrappedCopySpriteCallback(Sprite* sprite, int32_t message, intptr_t argument);

// --- what the tests reach ---

struct BackdropHooks {
    // Grows or allocates a list block (realloc's contract).
    void* (*reallocate)(void* block, size_t bytes);
    // Frees what the runtime can give back before an allocation is retried.
    void (*purgeMemory)();
};
BackdropHooks& Backdrops();
BackdropHooks DefaultBackdropHooks();

} // namespace quillrun

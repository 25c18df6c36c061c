// Background collisions and zones: whether a point, a rectangle or a sprite
// touches the obstacles or platforms of the background, the layers' ladder
// zones, the backdrop grid of large frames, and pastes into the background.
//
// Every test takes window coordinates (frame coordinates minus the window
// origin) and works on the current application's running frame. Layer 0 is
// answered by the window's background masks where they represent it; other
// layers by their collision sprites, or item by item on frames whose masks
// cover the whole frame.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/frame_loader.h"

namespace quillrun {

// BackgroundPlane: what a test looks for.
inline constexpr int32_t kPlaneObstacle = 0;
inline constexpr int32_t kPlanePlatform = 1;

// ObstacleType.
enum : uint16_t {
    kObstacleNone = 0,
    kObstacleSolid = 1,
    kObstaclePlatform = 2,
    kObstacleLadder = 3,
    kObstacleExcluded = 4,
};

// LayerFlags read here.
enum : uint32_t {
    kLayerScrollX = 0x1,
    kLayerScrollY = 0x2,
    kLayerVisible = 0x10,
    kLayerWrapX = 0x20,
    kLayerWrapY = 0x40,
    kLayerHidePending = 0x20000,
};

// --- layer geometry (shared with the backdrops) ---

struct ScrollInput {
    int32_t frameScrollX, frameScrollY;
    uint32_t flags;               // LayerFlags
    float xCoefficient, yCoefficient;
    int32_t xOffset, yOffset;
    int32_t frameWidth, frameHeight;
};
// A scroll at a layer's speed, truncated: a product beyond 32 bits (a large
// coefficient or scroll from a file) stops at the nearest limit, and a
// coefficient that is not a number moves nothing.
int32_t ScrollAtCoefficient(int32_t scroll, float coefficient);
// The scroll position of a layer: its coefficients, offsets and wrapping.
void LayerScrollOf(const ScrollInput& in, int32_t* sx, int32_t* sy);
// The same for a layer of the frame.
void LayerScroll(const FrameRecord* frame, int32_t layer, int32_t* sx, int32_t* sy);

struct WindowRect {
    int32_t x1, y1, x2, y2;
};
// The window rectangles of one backdrop on a layer with the wrap flags, in
// the order the copies are drawn (0; then 3, 2, 1 / 1 / 2); copy[k] is the
// BackdropCopy index of rects[k]. Answers the count (1 to 4).
int32_t WrappedCopies(WindowRect rect, uint32_t layerFlags, int32_t frameWidth, int32_t frameHeight,
                      WindowRect rects[4], int32_t copy[4]);

// --- the tests: 1 hit, 0 free ---

int32_t TestPointAgainstBackground(int32_t x, int32_t y, int32_t layer, int32_t plane);
int32_t TestRectAgainstBackground(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int32_t plane);
// image 0: the sprite's own; footRows 0: the whole height.
int32_t TestMaskAgainstBackground(Sprite* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                                  float scaleY, int32_t footRows, int32_t plane);
// Item by item; layer -1 means layers 1 to the last.
int32_t TestPointAgainstBackdrops(int32_t x, int32_t y, int32_t layer, int32_t plane);
int32_t TestRectAgainstBackdrops(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int32_t plane);
int32_t TestMaskAgainstBackdrops(Sprite* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                                 float scaleY, int32_t footRows, int32_t plane);

// The layer's grid, built on first use; null for frames of at most 1023 x 1023
// (and when it cannot be made). Its background objects are filed again where
// they stand at every test that looks it up. FreeBackdropGrid
// (app/data/frame_loader.h) frees it.
BackdropGrid* BuildBackdropGrid(int32_t layer);

// Service words 254 and 255: frame coordinates of the object's run header,
// answered inverted (1 free, 0 blocked).
intptr_t TestRectAgainstBackgroundService(ObjectRecord* object, int32_t x, int32_t y, intptr_t width,
                                          intptr_t height, intptr_t layer, intptr_t plane);
intptr_t TestPointAgainstBackgroundService(ObjectRecord* object, int32_t x, int32_t y, intptr_t layer,
                                           intptr_t plane);

// --- zones ---

void AddLayerZone(int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void RemoveLayerZones(int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// layer -1: every layer in order.
const LayerZone* ZoneAtPoint(int32_t layer, int32_t x, int32_t y);
// FreeLayerZones (app/data/frame_loader.h) frees a layer's list.

// --- pastes ---

// Actions 80 (add 0) and 83 (add 1): the object's image into the background.
void PasteSpriteAsZone(ObjectRecord* object, int32_t obstacle, int32_t add);
// The extensions' paste: the surface becomes an image of the bank (listed
// among the application's images made from pasted surfaces) and a pasted
// backdrop of the layer, painted at once into a shown layer 0. Answers the
// image, 0 when none could be made (then nothing happens).
uint32_t PasteSurfaceToBackground(cSurfaceHandle* surface, int32_t x, int32_t y, uint32_t inkEffect,
                                  uintptr_t inkParameter, int32_t obstacle, int32_t layer);
// The same with the arguments of the RuntimeServices entry.
intptr_t PasteSurfaceToBackgroundEntry(intptr_t surface, intptr_t x, intptr_t y, intptr_t inkEffect,
                                         intptr_t inkParameter, intptr_t obstacle, intptr_t layer);

// The queued paste of an object's image into layer 0 (the deferred call of
// pasteIntoBackground below: {image, x, y, obstacle, ink word, ink parameter},
// an ink-13 parameter being the call's own effect copy, freed here): the
// planes by the obstacle kind at the image's window rectangle (0 cleared and
// its ladder zones removed, 1 obstacle, 2 platform, 3 a ladder zone with the
// rectangle cleared, above 3 no plane), then, without a display module, the
// image drawn into the background.
struct DeferredCall;
void PasteIntoBackgroundOp(DeferredCall* call);

// --- what the tests reach outside this area ---
//
// The window's masks and sprite searches, and the routines of the backdrops
// and common actions that pastes call; tests replace them to watch the
// dispatch. Defaults call the library and the objects' own routines.
struct BackgroundHooks {
    int32_t (*maskPoint)(WindowContext* window, int32_t x, int32_t y, int32_t plane);
    int32_t (*maskRect)(WindowContext* window, int32_t x, int32_t y, int32_t w, int32_t h, int32_t plane);
    int32_t (*maskSprite)(WindowContext* window, Sprite* sprite, uint32_t image, int32_t x, int32_t y, float angle,
                          float scaleX, float scaleY, int32_t footRows, int32_t plane);
    Sprite* (*spriteAtPoint)(WindowContext* window, int32_t x, int32_t y, uint32_t flags);
    Sprite* (*spriteInRect)(WindowContext* window, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
    Sprite* (*spriteCollision)(WindowContext* window, Sprite* sprite, uint32_t image, int32_t x, int32_t y,
                               float angle, float scaleX, float scaleY, int32_t footRows, uint32_t flags);
    // The layer's list of pasted backdrops gains the entry (a copy).
    void (*addBackdropEntry)(const BackdropEntry& entry);
    // The paste into layer 0's picture and masks, queued on the deferred calls.
    void (*pasteIntoBackground)(int32_t image, int32_t x, int32_t y, int32_t obstacle, uint32_t inkEffect,
                                uintptr_t inkParameter);
    // The sprites are redrawn: all of them (rect null) or those over the rectangle.
    void (*redrawSprites)(const WindowRect* rect);
};
BackgroundHooks& Background();
BackgroundHooks DefaultBackgroundHooks();

// Sprite search flags of the two planes.
inline constexpr uint32_t kSearchObstacles = 9;
inline constexpr uint32_t kSearchPlatforms = 10;

} // namespace quillrun

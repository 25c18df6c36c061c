// A window's background planes: the obstacle plane (where the backdrop blocks
// movement) and the platform plane (the walkable tops of platforms), each one
// bit per pixel in the bit order of the collision masks, over a rectangle
// around the logical screen. The fields live in the window record
// (BackgroundMask, window.h); a null window or absent planes make every
// operation answer 0 or change nothing.
//
// Coordinates given to these operations are moved by the planes' origin
// (scroll position) before use. Plane pixel (x, y) lies in row
// (y - allocated top), bit ((x - allocated left) mod 8) of byte
// ((x - allocated left) div 8).
#pragma once

#include <cstdint>

#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/mask.h"

// An inclusive rectangle of plane coordinates.
struct PlaneRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Plane flags (creation) and plane selectors (stamping): bit 0 the obstacle
// plane, bit 1 the platform plane. Creation with the obstacle bit alone gives
// one plane that serves as both.
enum : int32_t {
    BGMASK_OBSTACLE = 1,
    BGMASK_PLATFORM = 2,
    BGMASK_BOTH = 3,
};
// Plane argument of the tests: this value reads the platform plane, any
// other the obstacle plane.
constexpr int32_t BGMASK_TEST_PLATFORM = 1;

// --- allocation ---

// Planes around the logical screen with the given margins (left rounded out
// to 16 pixels, right to the end of a 16-pixel word); 1, or 0 for a null
// window or a failed allocation (the planes are then absent).
int32_t BgMask_Create(WindowContext* window, int32_t marginX, int32_t marginY, int32_t planeFlags);
// Planes over the rectangle (at least the logical screen toward the right and
// bottom); answers as BgMask_Create.
int32_t BgMask_Resize(WindowContext* window, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t planeFlags);
void BgMask_Free(WindowContext* window);
// Allocates the planes of the window's allocated rectangle (zero-filled);
// origin becomes (0, 0). 0 when the allocation fails.
int32_t BgMask_AllocPlanes(WindowContext* window, int32_t planeFlags);

// --- filling ---

// Every byte of the obstacle plane by value bit 0, of the platform plane by
// value bit 1.
void BgMask_Fill(WindowContext* window, int32_t valueBits);
// The inclusive rectangle, moved by the origin and clipped, set or cleared in
// the obstacle plane by value bit 0 and in the platform plane by bit 1; 1, or
// 0 when there are no planes or nothing is left.
int32_t BgMask_FillRect(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t valueBits);
// Sets (value bit 1) or clears the inclusive rectangle of one plane, given in
// plane coordinates (0, 0 = the allocated top-left).
void BgMask_FillPlaneRect(uint8_t* plane, int32_t bytesPerLine, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t valueBit);

// --- stamping ---

// Stamps a mask with its top-left at (x, y) into the selected planes: where
// the mask is solid the plane is set (obstacle: value bit 0; platform: the
// value shifted right by one, non-zero) or cleared; elsewhere it is left alone. Rows from the clip top to the clip
// bottom, columns from the clip left up to but not including the clip right.
void BgMask_PutMask(WindowContext* window, const CollisionMask* mask, int32_t x, int32_t y, int32_t planes,
                    int32_t valueBits);
// Stamps, per mask column, the topmost solid pixel and the rows below it (six
// rows in all) into the platform plane.
void BgMask_PutPlatformMask(WindowContext* window, const CollisionMask* mask, int32_t x, int32_t y);
// The same with the full mask of a bank image of the window's application.
void BgMask_PutImageMask(WindowContext* window, uint32_t image, int32_t x, int32_t y, int32_t valueBits);
void BgMask_PutImagePlatform(WindowContext* window, uint32_t image, int32_t x, int32_t y);

// --- scrolling, clip and origin ---

// With both outputs null: origin = (dx, dy). Otherwise scrolls by (dx, dy):
// whole bytes move the plane content, the rest stays in the origin; the two
// outputs get the columns and the rows to redraw. 1 when the planes moved.
int32_t BgMask_Scroll(WindowContext* window, int32_t dx, int32_t dy, PlaneRect* columns, PlaneRect* rows);
// The clip rectangle as given, or the allocated rectangle for null.
void BgMask_SetClipRect(WindowContext* window, const PlaneRect* rect);
void BgMask_SetOrigin(WindowContext* window, int32_t x, int32_t y);

// --- tests ---

int32_t BgMask_TestPoint(WindowContext* window, int32_t x, int32_t y, int32_t plane);
int32_t BgMask_TestRect(WindowContext* window, int32_t x, int32_t y, int32_t w, int32_t h, int32_t plane);
// Sprites meet the planes by their masks (non-zero) or their boxes (0);
// answers the previous value.
int32_t Window_SetFineCollisions(WindowContext* window, int32_t value);

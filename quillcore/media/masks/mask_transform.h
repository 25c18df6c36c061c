// Collision tests of rotated and scaled masks. No transformed mask is ever
// built: each solid pixel of the untransformed partner is mapped back into
// the transformed mask's own image and that pixel is tested.
//
// The convention shared by every test: an angle a in degrees turns into
// radians as a x MASK_PI / 180. For a shape drawn with hot spot (hx, hy) at
// (X, Y), scales sx, sy and angle a, the screen point (px, py), taken as
// (P, N) = (px - X, py - Y), lies over the image point
//   ix = hx + (P cos a - N sin a) / sx,  iy = hy + (P sin a + N cos a) / sy
// (pixel tests truncate toward zero; the division is left out when both
// scales are 1), and the image point (ix, iy) is drawn at
//   X + dx cos a + dy sin a,  Y + dy cos a - dx sin a,  (dx, dy) = (ix - hx, iy - hy).
// A mask pixel hits when it lies inside the mask and its bit is set.
#pragma once

#include <cstdint>

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/media/masks/mask.h"

// The value of pi the convention uses (not a longer one).
constexpr double MASK_PI = 3.141592653589;

// A placed rectangle, filled by the player for the overlap tests.
struct TransformedRect {
    double x;      // position of the hot spot
    double y;
    double hotX;   // hot spot inside the rectangle
    double hotY;
    double width;  // already scaled
    double height;
    double angle;  // degrees
};
static_assert(sizeof(TransformedRect) == 56, "seven 64-bit values");

// Most points the overlap tests write: four corners of each rectangle inside
// the other, and the crossings of each of four edges with each of four
// borders, both ways.
constexpr int32_t TRANSFORMED_POINTS_MAX = 4 + 4 + 16 + 16;

// --- overlap of placed rectangles ---

// Overlap of rectangle A (not rotated; its angle only compared with B's) and
// rectangle B rotated by its angle, in coordinates relative to A's hot-spot
// position: the box (right and bottom exclusive) and up to
// TRANSFORMED_POINTS_MAX points; answers the number of points, 0 when the
// rectangles do not overlap. Box and points may be null.
int32_t Rect_TransformedOverlap(SurfaceRect* box, SurfacePoint* points, const TransformedRect* a,
                                const TransformedRect* b);
// The same for two rectangles that may both be rotated: B is first turned
// into A's frame, and the result is in A's frame. No mask bits are read.
int32_t Mask_TestTransformed(SurfaceRect* box, SurfacePoint* points, const TransformedRect* a,
                             const TransformedRect* b);

// --- masks against transformed masks ---

// Mask A unrotated with its top-left at (ax, ay); mask B rotated by the angle
// with its hot spot at (bx, by). With foot rows f > 0 only the bottom f rows
// of B's drawn shape count. 1 when solid pixels meet; any size 0 gives 0.
int32_t Mask_TestMaskRotated(const uint8_t* bitsA, const uint8_t* bitsB, int32_t ax, int32_t ay, int32_t aWidth,
                             int32_t aHeight, int32_t bx, int32_t by, int32_t bHotX, int32_t bHotY, int32_t bWidth,
                             int32_t bHeight, double angle, int32_t footRows);
// Mask B scaled (not rotated) with its top-left at (bx, by), covering
// trunc(bWidth x scaleX) by trunc(bHeight x scaleY) pixels. Any size 0 or a
// scale of 0 gives 0.
int32_t Mask_TestMaskScaled(const uint8_t* bitsA, const uint8_t* bitsB, int32_t ax, int32_t ay, int32_t aWidth,
                            int32_t aHeight, int32_t bx, int32_t by, int32_t bWidth, int32_t bHeight, double scaleX,
                            double scaleY);
// Mask B scaled and rotated around its hot spot placed at (bx, by).
int32_t Mask_TestMaskScaledRotated(const uint8_t* bitsA, const uint8_t* bitsB, int32_t ax, int32_t ay,
                                   int32_t aWidth, int32_t aHeight, int32_t bx, int32_t by, int32_t bHotX,
                                   int32_t bHotY, int32_t bWidth, int32_t bHeight, double scaleX, double scaleY,
                                   double angle, int32_t footRows);
// As Mask_TestMaskScaledRotated with B a solid rectangle.
int32_t Mask_TestTransformedRect(const uint8_t* bitsA, int32_t ax, int32_t ay, int32_t aWidth, int32_t aHeight,
                                 int32_t bx, int32_t by, int32_t bHotX, int32_t bHotY, int32_t bWidth,
                                 int32_t bHeight, double scaleX, double scaleY, double angle, int32_t footRows);
// 1 when a pixel of the screen rectangle (right and bottom exclusive) lies
// over a solid pixel of the mask drawn with its hot spot at (x, y), the
// scales and the angle.
int32_t Mask_TestRectTransformed(const SurfaceRect* rect, const CollisionMask* mask, int32_t x, int32_t y,
                                 double scaleX, double scaleY, double angle);

// --- hit tests of the sprite searches ---

// A point of real coordinates.
struct TransformedPoint {
    double x;
    double y;
};

// 1 when (X + ix', Y + iy') lies inside the box (left and top inclusive),
// (ix', iy') being (P, N) mapped by the convention without a hot spot
// (truncated when the angle is 0, compared as real numbers otherwise).
int32_t Rect_HitTestTransformed(const SurfaceRect* box, int32_t x, int32_t y, double scaleX, double scaleY,
                                double angle, int32_t p, int32_t n);
// Mask_TestBit at (P + hot x, N + hot y).
int32_t Mask_HitTest(const CollisionMask* mask, int32_t p, int32_t n);
// The image point of (P, N) by the convention; 0 outside the mask, else its
// bit at the truncated coordinates.
int32_t Mask_HitTestTransformed(const CollisionMask* mask, double scaleX, double scaleY, double angle, int32_t p,
                                int32_t n);
// Drawn positions of the image points (0, 0), (width, 0), (width, height) and
// (0, height); the fourth is the first plus the third minus the second.
void Rect_TransformedCorners(TransformedPoint corners[4], const TransformedRect* rect);

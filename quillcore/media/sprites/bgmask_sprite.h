// Sprites against the background planes (masks/bgmask.h).
#pragma once

#include <cstdint>

struct Sprite;
struct WindowContext;

// Whether the sprite, drawn with the image (0 = its current one) with its hot
// spot at (x, y), the angle in degrees and the scales, touches the plane;
// with foot rows f > 0 only its bottom f rows count.
int32_t BgMask_TestSprite(WindowContext* window, Sprite* sprite, uint32_t image, int32_t x, int32_t y, float angle,
                          float scaleX, float scaleY, int32_t footRows, int32_t plane);

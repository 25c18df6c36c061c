// Collision masks: one bit per pixel, read by the player through the pointer
// it receives, so the record is fixed byte for byte.
//
// Pixel x of a row is bit (x mod 8) of byte (x div 8): the lowest bit is the
// leftmost pixel, so a 16-bit little-endian word holds 16 pixels with pixel 0
// in bit 0. Every row is a whole number of 16-pixel words; bits past the
// width are 0. A set bit is a solid pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/surfaces/surface.h"

struct CollisionMask {
    uint32_t bitsOffset;   // offset of the bits from the start of the record (COLLISION_MASK_HEADER_SIZE)
    int32_t width;         // pixels
    int32_t height;
    int32_t bytesPerLine;  // ((width + 15) div 16) x 2
    int32_t hotX;          // the image's hot spot
    int32_t hotY;
    uint32_t reserved[5];  // 0
    // rows of bits follow, top row first

    uint8_t* Bits() { return reinterpret_cast<uint8_t*>(this) + bitsOffset; }
    const uint8_t* Bits() const { return reinterpret_cast<const uint8_t*>(this) + bitsOffset; }
};
static_assert(sizeof(CollisionMask) == COLLISION_MASK_HEADER_SIZE, "the mask header is 44 bytes");
static_assert(offsetof(CollisionMask, width) == 4 && offsetof(CollisionMask, height) == 8 &&
                  offsetof(CollisionMask, bytesPerLine) == 12 && offsetof(CollisionMask, hotX) == 16 &&
                  offsetof(CollisionMask, hotY) == 20 && offsetof(CollisionMask, reserved) == 24,
              "the mask header's fields sit where the player reads them");

// Bytes of one row of a mask of this width.
constexpr int32_t MaskLineBytes(int32_t width) { return width > 0 ? (width + 15) / 16 * 2 : 0; }

// Mask flags: bit 0 asks for the platform form, in which every column keeps
// only its topmost six solid pixels.
constexpr uint32_t MASK_FLAG_PLATFORM = 0x1;

// --- plain tests (bits = the record's bits, width and height its size) ---

// 1 when pixel (x, y) is set; 0 for null bits or a point outside the mask.
int32_t Mask_TestBit(const uint8_t* bits, int32_t x, int32_t y, int32_t width, int32_t height);
// 1 when any pixel of the rectangle (x, y, w, h), clipped to the mask, is set.
int32_t Mask_TestRect(const uint8_t* bits, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                      int32_t h);
// 1 when a solid pixel of mask 1 placed at (x1, y1) and a solid pixel of mask
// 2 placed at (x2, y2) fall on the same position; 0 when a size is 0.
int32_t Mask_TestMask(const uint8_t* bits1, const uint8_t* bits2, int32_t x1, int32_t y1, int32_t width1,
                      int32_t height1, int32_t x2, int32_t y2, int32_t width2, int32_t height2);

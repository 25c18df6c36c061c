// The memory surface classes: pixels in a heap block (cBufferSurface), an
// 8-bit grey view over a byte plane (cAlphaBufferSurface), and a view over a
// caller's packed device-independent bitmap (cDIBSurface).
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/surfaces/surface.h"

// Largest pixel or alpha block a surface allocates: every byte offset inside
// it fits a signed 32-bit word, as the pixel kernels compute them.
constexpr int64_t SURFACE_MAX_BLOCK_BYTES = INT32_MAX;

// Bytes per row of a surface buffer for a width and depth (15 bits counted as
// 16), rows padded to 32 bits; -1 when the width is negative or the row would
// not fit the block limit.
int64_t SurfaceBufferPitch(int32_t width, int32_t depth);

// Whether a surface may take a depth: one the kernels know (8, 15, 16, 24 or
// 32) and, when the surface already has pixels, one with the same bytes per
// pixel as the rows were laid out for.
bool SurfaceDepthFits(const cSurfaceImplementation* surface, int32_t depth);

// The shared 256-level grey palette of alpha-plane views (entry i is grey i)
// with its nearest-colour cache, one reference for the caller; null when it
// cannot be had.
PaletteRecord* SurfaceGreyPalette();
// A shared palette record from a DIB colour table of count blue, green, red,
// reserved quads (entries beyond the table are black); null when none can be
// had. The caller owns the reference.
PaletteRecord* SurfaceDibPalette(const uint8_t* table, int32_t count);

// An 8-bit surface's palette index for a colour: a colour with bit 0x01000000
// carries the index in its low byte, any other gives the nearest entry.
uint32_t SurfaceColourIndex(cSurfaceImplementation* surface, uint32_t colour);

// A 256-byte table from each source palette entry to the nearest destination
// entry; with the keep flag source entry 0 takes the nearest of all and every
// other entry the nearest among destination entries 1-255. Answers 0 (no
// table) when both palettes hold the same 256 colours, 1 otherwise.
int32_t Palette_BuildRemapTable(uint8_t* table, PaletteRecord* destination, PaletteRecord* source, int32_t keep);

// Moves a picture of `span` bytes whose lowest byte is `lowest` by `delta`
// bytes inside `block` (blockBytes long), which holds it with room on each
// side; a null block is made here (the room: PictureRoomSide), the picture
// copied into it. When the move would leave the block, the picture is moved
// back to the block's middle first. Answers the picture's new lowest byte,
// or null (nothing changed) when the move is larger than the room or no block
// can be made (nor one over the surface block limit).
uint8_t* MovePictureInRoom(uint8_t*& block, size_t& blockBytes, uint8_t* lowest, size_t span, ptrdiff_t delta);
// Bytes of room on each side of a picture of `span` bytes: the picture's own
// size, so that a vertical scroll moves the pixels once every screen's height.
size_t PictureRoomSide(size_t span);
// Tests: the room on each side of blocks made from now on (0: the default).
void SetPictureRoomSide(size_t bytes);

// Pixels in a heap block that the object owns; rows top-down, the first row
// aligned to 8 bytes. The class of every memory surface. A picture moved by
// ShiftPicture lies inside a block with room around it (roomBytes long, 0
// while there is none), its first row wherever the moves took it.
class cBufferSurface : public cSurfaceImplementation {
public:
    cBufferSurface() = default;
    ~cBufferSurface() override;

    cSurfaceImplementation* NewInstance(int32_t width, int32_t height) override;
    int32_t AllocBuffer(int32_t width, int32_t height) override;
    int32_t LoadPixels(SurfaceFile file) override;
    int32_t SavePixels(SurfaceFile file) override;

    size_t roomBytes = 0;
};

// A memory-surface prototype: an empty cBufferSurface given the depth (8 bits
// take the thread's default palette); null when out of memory.
cSurfaceImplementation* NewBufferSurfacePrototype(int32_t depth);

// An 8-bit surface over a byte plane, shown through the shared 256-level grey
// palette; used to treat alpha planes as surfaces.
class cAlphaBufferSurface : public cSurfaceImplementation {
public:
    cAlphaBufferSurface() = default;
    // A view over a caller's plane (not owned); a negative row step means
    // bottom-up rows, rows being the first (top) row.
    cAlphaBufferSurface(uint8_t* rows, int32_t width, int32_t height, int32_t rowStep);
    ~cAlphaBufferSurface() override;

    cSurfaceImplementation* NewInstance(int32_t width, int32_t height) override;

    int32_t ownsBuffer = 0;
};

// The alpha-plane prototype: an empty 8-bit cAlphaBufferSurface with the grey
// palette; null when out of memory.
cSurfaceImplementation* NewAlphaBufferSurfacePrototype();

// A view over a packed DIB that belongs to the caller: a header of at least
// 40 bytes (little-endian: size, width, height, planes, bit count,
// compression, image size, two resolutions, colours used, colours important),
// then three colour masks for bit-field compression or a colour table, then
// the pixels unless they are given apart. size bounds what is read of dib
// (and of the pixels when they follow it). Accepted: a width above 0, plain or
// bit-field compression, 8, 16, 24 or 32 bits; anything else leaves an empty
// (0 x 0) surface. With the palette flag an 8-bit DIB's colour table becomes the
// surface's palette. A 32-bit DIB's fourth bytes become an alpha plane unless
// they are all 255 or all 0.
class cDIBSurface : public cSurfaceImplementation {
public:
    cDIBSurface(uint8_t* dib, size_t size, uint8_t* pixels, int32_t paletteFlag);

    cSurfaceImplementation* NewInstance(int32_t width, int32_t height) override;
    int32_t SetDepth(int32_t depth) override;
};

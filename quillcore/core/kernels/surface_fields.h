// The pixel fields of a surface implementation: everything the pixel kernels
// read of a surface. A surface implementation holds one of these right after
// its virtual table, and kernels receive a reference to it as their view of
// the surface, so the field order is shared by both sides.
#pragma once

#include <cstdint>

struct PaletteRecord; // shared 256-entry palette (palettes)
struct BlitKernelRow; // one row of the pixel kernel table (pixel kernels)

// Bits of SurfaceFields::flags.
enum : uint32_t {
    SURFACE_FLAG_MMX = 0x1,             // the processor's packed-integer road may be used
    SURFACE_FLAG_FEATURES = 0x1F,       // processor features found at start-up
    SURFACE_FLAG_OWNS_ALPHA = 0x100,    // the alpha plane belongs to this object
};

struct SurfaceFields {
    int32_t width = 0;
    int32_t height = 0;
    int32_t clipLeft = 0;
    int32_t clipTop = 0;
    int32_t clipRight = 0;  // exclusive
    int32_t clipBottom = 0; // exclusive
    int32_t depth = 0;      // bits per pixel: 8, 15, 16, 24 or 32
    int32_t depthClass = 0; // 0-4 for 8, 15, 16, 24, 32 bits
    uint32_t transparentColour = 0; // colour key as 0x00BBGGRR
    uint32_t transparentValue = 0;  // colour key in the surface's pixel form
    uint32_t flags = 0;
    PaletteRecord* palette = nullptr; // 8-bit surfaces; a reference is held
    uint8_t* buffer = nullptr;        // pixel buffer as allocated (null: none mapped)
    uint8_t* row0 = nullptr;          // first (top) row
    int32_t pitch = 0;                // bytes per row, positive
    int32_t rowStep = 0;              // pitch, negative for a bottom-up buffer
    int32_t bytesPerPixel = 0;        // (depth + 7) / 8
    int32_t bottomUp = 0;
    uint8_t* alphaBuffer = nullptr;   // alpha plane as allocated
    uint8_t* alphaRow0 = nullptr;     // first row of the alpha plane (null: no alpha plane)
    int32_t alphaPitch = 0;           // positive
    int32_t alphaRowStep = 0;         // negative for bottom-up
    const BlitKernelRow* kernels = nullptr; // kernel row for the depth class
};

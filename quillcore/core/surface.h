// Surfaces: the surface handle that callers own, and the surface interface
// that every surface class implements.
//
// A cSurfaceHandle is a small value record: the implementation it owns, an
// origin that its members subtract from the coordinates they are given, and
// the error code of the last failed operation. It is never "empty" in the C
// sense: no surface is a handle whose implementation is the one static null
// surface (NullSurface()), which answers every operation harmlessly.
//
// cSurfaceImplementation holds the pixel fields (SurfaceFields) right after its
// virtual table and declares the virtual operations in the fixed slot order of
// surface_slots.def.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fonts.h"
#include "quillcore/core/surface_fields.h"

#include "quillcore/core/palette.h"

namespace plat {
struct DC;        // device context of the drawing layer
struct Region;    // clip region of the drawing layer
struct WindowTag; // window of the window layer
using WindowHandle = WindowTag*;
} // namespace plat

class cSurfaceImplementation;
class cSurfaceHandle;
class CEffectEx; // effect object

using SurfaceDC = plat::DC*;
using SurfaceWindow = plat::WindowHandle;
using SurfaceRegion = plat::Region*;
using SurfaceFont = plat::FontHandle;
// A file handle of the library's raw file calls (-1: none).
using SurfaceFile = int;

// Per-pixel callback of the combining blits: (destination colour, source
// colour, user value) -> colour to store; colours are 0x00BBGGRR.
using ColourFunction = uint32_t (*)(uint32_t destination, uint32_t source, uintptr_t user);
// Per-block callback of the filtered blit: (destination block, source block,
// user value) -> colour; each block is block width x block height colours,
// row by row.
using BlockFunction = uint32_t (*)(const uint32_t* destinationBlock, const uint32_t* sourceBlock, uintptr_t user);

// What the display-mode enumeration hands its callback for each mode.
struct DisplayModeSize {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};
// Answers 0 to stop the enumeration.
using DisplayModeEnumProc = int32_t (*)(const DisplayModeSize* mode, uintptr_t user);

// Callbacks that display-module surfaces keep per handle; the library itself
// never calls them.
using SurfaceCallback = void*;

// A rectangle with exclusive right and bottom.
struct SurfaceRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// GetDriverCode answers.
enum SurfaceDriverCode : int32_t {
    SURFACE_DRIVER_MEMORY = 1,      // memory classes and the null surface
    SURFACE_DRIVER_DC = 2,          // a surface that is only a device context
    SURFACE_DRIVER_DIB_SECTION = 3, // pixels in a DIB section
    SURFACE_DRIVER_DIB_DC = 4,      // the same with its own device context
    // 9-12: the Direct3D 9 module's surface types 4-7; 13-16: Direct3D 8's.
};

// Depth class (0-4) of a depth in bits: 0-8, 9-15, 16, 17-24, 25-32; depths
// outside 0-32 count as class 4.
int32_t SurfaceDepthClass(int32_t depth);

// Size of a collision mask's header, and so the size of an empty mask.
constexpr int32_t COLLISION_MASK_HEADER_SIZE = 44;

class cSurfaceImplementation : public SurfaceFields {
public:
    // Clears every field from width to alpha row step and sets the processor
    // feature flags; the kernel row is left to SetDepthFields.
    cSurfaceImplementation();
    cSurfaceImplementation(const cSurfaceImplementation&) = delete;
    cSurfaceImplementation& operator=(const cSurfaceImplementation&) = delete;

    // Slot 0: releases the palette reference and an owned alpha plane.
    virtual ~cSurfaceImplementation();

#define SURFACE_SLOT(slot, result, name, params, args) virtual result name params;
#define SURFACE_PURE_SLOT(slot, result, name, params, args) virtual result name params = 0;
#include "quillcore/core/surface_slots.def"
#undef SURFACE_SLOT
#undef SURFACE_PURE_SLOT

    // Operations of every implementation outside the slots.

    // Makes this object a view shaped like the source at a new size: size and
    // clip, depth fields, key, bottom-up flag and kernel row from the source,
    // the given pitch (row step negated when bottom-up), the source's palette
    // with a reference added; no buffer and no alpha plane. Answers 1.
    int32_t InitView(cSurfaceImplementation* source, int32_t width, int32_t height, int32_t pitch);
    // (out width, out height, out depth) -> 1.
    int32_t GetSizeAndDepth(int32_t* width, int32_t* height, int32_t* depth);

    // Alpha plane: one byte per pixel, 0 fully transparent.
    // Replaces the plane by an owned, zeroed one with rows of (width + 3) & ~3
    // bytes; answers its first row (null when it cannot be allocated).
    uint8_t* CreateAlpha();
    // The caller's plane becomes this surface's (not owned).
    void AttachAlpha(uint8_t* rows, int32_t rowStep);
    // Answers the plane's first row and row step and forgets it unfreed.
    uint8_t* DetachAlpha(int32_t* rowStep);
    // Frees an owned plane and forgets the plane.
    void FreeAlpha();
    // Copies height rows of the caller's plane in (step 0: the plane's own
    // step), making the plane when there is none.
    void CopyIntoAlpha(const uint8_t* rows, int32_t rowStep);

    // Unchecked pixel access: no clip, no lock; the caller guarantees a mapped
    // buffer and a point inside the surface.
    uint32_t GetPixelUnchecked(int32_t x, int32_t y);
    void SetPixelUnchecked(int32_t x, int32_t y, uint32_t colour);
    uint32_t GetByteUnchecked(int32_t x, int32_t y);
    void SetByteUnchecked(int32_t x, int32_t y, uint32_t value);

    // width x height colours into out, row by row: positions outside the clip
    // read the nearest edge pixel (ReadBlock) or give the transparent colour
    // (ReadBlockClamped).
    void ReadBlock(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out);
    void ReadBlockClamped(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out);

    // 1 when a position of the two equal rectangles holds a non-transparent
    // pixel in both surfaces, else 0; 1 also when the surfaces' bytes per
    // pixel differ or either cannot be locked.
    int32_t SurfacesOverlap(cSurfaceImplementation* other, int32_t otherX, int32_t otherY, int32_t x, int32_t y,
                            int32_t width, int32_t height);

    SurfaceFields& Fields() { return *this; }
    const SurfaceFields& Fields() const { return *this; }
};

// The null surface: the one static implementation every empty handle points
// at. It lives as long as the process and is never deleted.
cSurfaceImplementation* NullSurface();
inline bool IsNullSurface(const cSurfaceImplementation* implementation) {
    return implementation == NullSurface();
}

// The surface handle. Its four words are public: records of other areas embed
// handles and work with them as plain data, but only the members below may
// replace the implementation (they delete the old one).
class cSurfaceHandle {
public:
    cSurfaceImplementation* implementation; // never null: the null surface when empty
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t error = 0; // code of the last failed operation (QuillError), sticky

    cSurfaceHandle();
    // A new implementation with the same contents (CloneFrom(other, -1, -1)).
    cSurfaceHandle(const cSurfaceHandle& other);
    cSurfaceHandle& operator=(const cSurfaceHandle&) = delete;
    // Slot 100 (0, this handle, 0), then the implementation is deleted unless
    // it is the null surface; the handle is left on the null surface.
    ~cSurfaceHandle();

    // Lifetime and ownership.
    void Release();
    int32_t Reset();
    void AddCallback(SurfaceCallback callback, uintptr_t user);
    void RemoveCallbacks(SurfaceCallback callback, uintptr_t user);
    void FreeHandle(cSurfaceHandle* other);
    cSurfaceHandle* GetModuleHandleCopy();

    // Creation and type.
    cSurfaceImplementation* Create(int32_t width, int32_t height, const cSurfaceHandle* prototype);
    void CloneFrom(const cSurfaceHandle* other, int32_t width, int32_t height);
    void CreateOnWindow(SurfaceWindow window);
    void CreateOnWindowEx(SurfaceWindow window, intptr_t word);
    int32_t GetType() const;
    int32_t GetDisplayModuleKind() const;

    // Fields.
    int32_t IsValid() const;
    cSurfaceImplementation* GetImplementation() const;
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    int32_t GetDepth() const;
    int32_t IsPaletted() const;
    int32_t GetInfo(int32_t* width, int32_t* height, int32_t* depth) const;
    void GetOrigin(int32_t* x, int32_t* y) const;
    int32_t GetOriginPair(int32_t* pair) const;
    int32_t MoveOrigin(int32_t dx, int32_t dy);
    void SetOrigin(int32_t x, int32_t y);
    uint32_t GetError() const;

    // Display-module operations.
    int32_t BeginRendering(int32_t clear, uint32_t clearColour);
    int32_t EndRendering();
    int32_t Present();
    int32_t WaitVerticalBlank();
    void MakeCurrent();
    void DropDeviceResources();
    void ModuleCall85();
    int32_t SetRenderMode(uint32_t mode);
    void SetRenderScale(float scale);
    int32_t GetDisplayModuleInfo(void* record);
    void EnumDisplayModes(DisplayModeEnumProc callback, uintptr_t user);
    int32_t SetDisplayMode(SurfaceWindow window, int32_t width, int32_t height, int32_t depth);
    void RestoreDisplayMode(SurfaceWindow window);
    int32_t CopyDisplayState(const cSurfaceHandle* other);
    int32_t AttachWindow(SurfaceWindow window);
    int32_t ModuleCall4();

    // Pixel buffer and alpha plane.
    uint8_t* LockBuffer();
    void UnlockBuffer();
    int32_t GetPitch() const;
    uint8_t* GetAlphaBits() const;
    int32_t GetAlphaPitch() const;
    int32_t HasAlpha() const;
    uint8_t* CreateAlpha();
    void AttachAlpha(uint8_t* rows, int32_t rowStep);
    uint8_t* DetachAlpha(int32_t* rowStep);
    void CopyIntoAlpha(const uint8_t* rows, int32_t rowStep);
    cSurfaceHandle* GetAlphaSurface();

    // Device context and clip.
    SurfaceDC GetDC();
    void ReleaseDC(SurfaceDC dc);
    void GetClipRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
    void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void ResetClip();

    // Pixels.
    void SetPixel(int32_t x, int32_t y, uint32_t colour);
    void SetPixelIndex(int32_t x, int32_t y, uint32_t value);
    void SetPixelRGB(int32_t x, int32_t y, uint8_t red, uint8_t green, uint8_t blue);
    int32_t GetPixel(int32_t x, int32_t y, uint32_t* colour);
    int32_t GetPixelRaw(int32_t x, int32_t y, uint32_t* value);
    int32_t GetPixelRGB(int32_t x, int32_t y, uint8_t* red, uint8_t* green, uint8_t* blue);
    uint32_t GetIndexFast(int32_t x, int32_t y);
    uint32_t GetPixelFast(int32_t x, int32_t y);
    void SetIndexFast(int32_t x, int32_t y, uint32_t value);
    void SetPixelFast(int32_t x, int32_t y, uint32_t colour);

    // Fills.
    int32_t FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    int32_t FillRectIndex(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value);
    int32_t FillRectRGB(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t red, uint8_t green,
                        uint8_t blue);
    int32_t Fill(uint32_t colour);
    int32_t FillIndex(uint32_t value);
    int32_t FillRGB(uint8_t red, uint8_t green, uint8_t blue);
    int32_t ModuleFillRect(int32_t x, int32_t y, int32_t width, int32_t height, const void* data, intptr_t value);

    // Moving pixels within the surface.
    int32_t ScrollRect(int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY, int32_t width,
                       int32_t height);
    int32_t ReverseXRect(int32_t x, int32_t y, int32_t width, int32_t height);
    int32_t ReverseX();
    int32_t ReverseYRect(int32_t x, int32_t y, int32_t width, int32_t height);
    int32_t ReverseY();

    // Transparency, masks and colours.
    int32_t IsFullyTransparent();
    int32_t BuildCollisionMask(uint8_t* mask, uint32_t flags);
    int32_t GetOpaqueBox(SurfaceRect* box);
    int32_t CropToOpaqueBox(SurfaceRect* box);
    int32_t CropToOpaqueBox();
    int32_t ReplaceColor(uint32_t newColour, uint32_t oldColour);
    void SetTransparentColor(uint32_t colour);
    uint32_t GetTransparentColor();
    uint32_t GetTransparentValue();
    int32_t SurfacesOverlap(const cSurfaceHandle* other, int32_t otherX, int32_t otherY, int32_t x, int32_t y,
                            int32_t width, int32_t height);

    // Palette.
    PaletteRecord* GetPalette();
    int32_t GetPaletteEntries(PaletteEntry* out, int32_t first, int32_t count);
    int32_t GetNearestIndex(uint32_t colour);
    uint32_t GetPaletteColor(int32_t index);
    int32_t GetPaletteDarkIndex();
    int32_t SetPalette(PaletteRecord* palette, int32_t remap);
    int32_t SetPaletteCopy(const LogicalPalette* entries, int32_t remap);
    int32_t SetPaletteFromSurface(const cSurfaceHandle* other, int32_t remap);
    int32_t SetPaletteFromHPALETTE(plat::PaletteHandle gdiPalette, int32_t remap);
    void RemapToSurfacePalette(const cSurfaceHandle* other);
    void RemapPixels(const uint8_t* table);

    // --- blit, stretch and rotate members ---
    // Each subtracts this handle's origin from source coordinates and the
    // destination handle's from destination coordinates, unless said.
    int32_t Blit(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY,
                 int32_t width, int32_t height, int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter,
                 uint32_t flags);
    // The whole source.
    int32_t BlitAt(cSurfaceHandle* destination, int32_t x, int32_t y, int32_t blitMode, uint32_t inkEffect,
                   uintptr_t inkParameter, uint32_t flags);
    // The whole source to the destination's (0, 0), opaque, alpha plane too;
    // a render-target destination uploads it instead.
    int32_t BlitWhole(cSurfaceHandle* destination);
    intptr_t BlitEx(cSurfaceHandle* destination, float destX, float destY, intptr_t word1, intptr_t word2,
                    int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, const int32_t* hotSpot,
                    intptr_t word3, intptr_t word4, intptr_t word5, intptr_t word6, uint32_t flags);
    int32_t BlitCombine(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY,
                        int32_t width, int32_t height, int32_t blitMode, ColourFunction function, uintptr_t user);
    // The whole source to (0, 0), no origins.
    int32_t BlitCombineWhole(cSurfaceHandle* destination, ColourFunction function, uintptr_t user,
                             int32_t blitMode);
    // Block offset = margin.
    int32_t BlitFiltered(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY,
                         int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight, int32_t marginX,
                         int32_t marginY, BlockFunction function, uintptr_t user);
    int32_t StretchBlit(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t destWidth,
                        int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter,
                        uint32_t flags);
    int32_t StretchBlitWhole(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t destWidth,
                             int32_t destHeight, int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter,
                             uint32_t flags);
    // The whole source onto the whole destination, opaque, no origins.
    int32_t StretchToSurface(cSurfaceHandle* destination, uint32_t flags);
    int32_t RotateQuarter(cSurfaceHandle* destination, int32_t clockwise);
    // Angles are reduced into 0-360; 90 and 270 turn by a quarter, 180 mirrors
    // a copy both ways, any other angle turns freely.
    int32_t Rotate(cSurfaceHandle* destination, int32_t degrees, int32_t smooth, uint32_t background,
                   int32_t keepBackground);
    int32_t Rotate(cSurfaceHandle* destination, double degrees, int32_t smooth, uint32_t background,
                   int32_t keepBackground);
    // The same into a destination made here at the turned size.
    int32_t RotateNew(cSurfaceHandle* destination, int32_t degrees, int32_t smooth, uint32_t background);
    int32_t RotateNew(cSurfaceHandle* destination, double degrees, int32_t smooth, uint32_t background);

    // --- drawing, pictures and icons members ---

private:
    // Deletes the implementation unless it is the null surface and leaves the
    // handle on the null surface.
    void DropImplementation();
};

// Allocates an empty handle on the heap; null when out of memory.
cSurfaceHandle* NewSurfaceHandle();
// Destroys and frees a heap handle; nothing for null.
void FreeSurfaceHandle(cSurfaceHandle* handle);
// The handle takes the implementation (null: the handle becomes empty); the
// old one is deleted unless it is the same or the null surface.
void SetSurfacePrototype(cSurfaceHandle* handle, cSurfaceImplementation* implementation);

// Base bodies of the interface: each runs the base class's body of its slot on
// any implementation (not the class's own override), with the object first.
#define SURFACE_BASE_PARAMS(...) cSurfaceImplementation* self __VA_OPT__(, ) __VA_ARGS__
#define SURFACE_SLOT(slot, result, name, params, args) result SurfaceBase_##name(SURFACE_BASE_PARAMS params);
#define SURFACE_PURE_SLOT(slot, result, name, params, args)
#include "quillcore/core/surface_slots.def"
#undef SURFACE_SLOT
#undef SURFACE_PURE_SLOT

// Slot 0 of the base table: destroys the object in place, and frees it when
// bit 0 of the flags is set (bit 1, the array form, frees one object too).
void SurfaceBase_Destroy(cSurfaceImplementation* self, uint32_t flags);
// The field work of the base constructor and of the base destructor.
void SurfaceBase_InitFields(cSurfaceImplementation* self);
void SurfaceBase_ReleaseFields(cSurfaceImplementation* self);

// The base class's table of slot bodies, in slot order (slot 2 is empty: the
// base class has no NewInstance).
constexpr int SURFACE_SLOT_COUNT = 101;
extern void* cSurfaceImplementation_BaseTable[SURFACE_SLOT_COUNT];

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

#include "platform/draw/fonts.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/base/slot_lists.h"
#include "quillcore/core/kernels/surface_fields.h"

#include "quillcore/core/palette/palette.h"

namespace plat {
struct DC;        // device context of the drawing layer
struct Region;    // clip region of the drawing layer
struct WindowTag; // window of the window layer
using WindowHandle = WindowTag*;
struct Icon;      // icon or cursor of the drawing layer
} // namespace plat

class cSurfaceImplementation;
class cSurfaceHandle;
class CEffectEx; // effect object
class CFillData; // area fill (fills.h)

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

// A vertex of a polygon.
struct SurfacePoint {
    int32_t x;
    int32_t y;
};

// A rectangle with exclusive right and bottom.
struct SurfaceRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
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

#define SLOT_LIST "quillcore/core/surfaces/surface_slots.def"
#include "quillcore/core/base/slot_list_class.inc"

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

    // Moves the whole picture by (dx, dy) for a caller that paints the
    // uncovered strips again: what they hold afterwards is undefined. Memory
    // and DIB-section surfaces without an alpha plane move where their rows
    // start, inside a block with room around the picture (made at the first
    // move), and move their pixels only to bring them back to the middle of
    // the room; every other surface, and a move larger than the room, moves
    // the pixels (ScrollRect). Answers 1, or 0 as ScrollRect does.
    int32_t ShiftPicture(int32_t dx, int32_t dy);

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
    // A device-context surface on the DC (null: the desktop's DC), or on the
    // window's client DC (its whole-window DC when the flag is set).
    void CreateOnWindow(SurfaceDC dc);
    void CreateOnWindowEx(SurfaceWindow window, intptr_t wholeWindow);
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
    // Shapes (drawing.cpp). The plain forms draw with colours; the Ex forms
    // paint fill objects through a mask, with a blit mode of 1, the ink effect
    // and blit flags. Thickness 0 draws no outline.
    int32_t Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness, uint32_t colour);
    int32_t LineEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness, CFillData* fill,
                   uint32_t blitFlags, intptr_t unused, uint32_t inkEffect, uintptr_t inkParameter);
    int32_t Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour, int32_t thickness,
                    uint32_t borderColour, int32_t fillFlag);
    int32_t EllipseOutline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness, uint32_t colour);
    int32_t EllipseEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CFillData* fill, int32_t thickness,
                      CFillData* borderFill, uint32_t blitFlags, intptr_t unused, uint32_t inkEffect,
                      uintptr_t inkParameter, int32_t fillFlag);
    int32_t EllipseOutlineFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
                               CFillData* borderFill, uint32_t blitFlags, uint32_t inkEffect, uintptr_t inkParameter);
    int32_t EllipseFilled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CFillData* fill, uint32_t blitFlags,
                          uint32_t inkEffect, uintptr_t inkParameter);
    int32_t Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour, int32_t thickness,
                      uint32_t borderColour, int32_t fillFlag);
    int32_t RectangleOutline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness, uint32_t colour);
    int32_t RectangleEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CFillData* fill, int32_t thickness,
                        CFillData* borderFill, uint32_t blitFlags, intptr_t unused, uint32_t inkEffect,
                        uintptr_t inkParameter, int32_t fillFlag);
    int32_t RectangleOutlineFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
                                 CFillData* borderFill, uint32_t blitFlags, uint32_t inkEffect,
                                 uintptr_t inkParameter);
    int32_t RectangleFilled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CFillData* fill, uint32_t blitFlags,
                            uint32_t inkEffect, uintptr_t inkParameter);
    int32_t Polygon(const SurfacePoint* points, int32_t count, uint32_t fillColour, int32_t thickness,
                    uint32_t borderColour, int32_t fillFlag);
    int32_t PolygonOutline(const SurfacePoint* points, int32_t count, int32_t thickness, uint32_t colour);
    int32_t PolygonEx(const SurfacePoint* points, int32_t count, CFillData* fill, int32_t thickness,
                      CFillData* borderFill, uint32_t blitFlags, uint32_t inkEffect, uintptr_t inkParameter,
                      int32_t fillFlag);
    int32_t PolygonOutlineFill(const SurfacePoint* points, int32_t count, int32_t thickness, CFillData* borderFill,
                               uint32_t blitFlags, uint32_t inkEffect, uintptr_t inkParameter);
    int32_t PolygonFilled(const SurfacePoint* points, int32_t count, CFillData* fill, uint32_t blitFlags,
                          uint32_t inkEffect, uintptr_t inkParameter);
    int32_t FillRectWith(int32_t x, int32_t y, int32_t width, int32_t height, CFillData* fill);
    int32_t FillWith(CFillData* fill);
    // Fills the area connected to (x, y) whose colours lie within the
    // tolerance of its colour; the box (right and bottom exclusive) is
    // answered through the outputs that are given.
    int32_t FloodFill(int32_t x, int32_t y, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom,
                      uint32_t colour, uint32_t blitFlags, int32_t tolerance, intptr_t unused, uint32_t inkEffect,
                      uintptr_t inkParameter);
    int32_t FloodFillSimple(int32_t x, int32_t y, uint32_t colour, uint32_t blitFlags, int32_t tolerance,
                            intptr_t unused, uint32_t inkEffect, uintptr_t inkParameter);

    // Text: the slots' words, no origin.
    intptr_t DrawTextA(const char* text, int32_t length, SurfaceRect* rect, uint32_t format, uint32_t colour,
                       SurfaceFont font, intptr_t unused, uint32_t inkEffect, uintptr_t inkParameter,
                       uint32_t blitFlags, int32_t leftMargin, int32_t rightMargin, int32_t tabLength);
    intptr_t DrawTextW(const char16_t* text, int32_t length, SurfaceRect* rect, uint32_t format, uint32_t colour,
                       SurfaceFont font, intptr_t unused, uint32_t inkEffect, uintptr_t inkParameter,
                       uint32_t blitFlags, int32_t leftMargin, int32_t rightMargin, int32_t tabLength);
    intptr_t TextOutA(const char* text, int32_t length, int32_t x, int32_t y, uint32_t alignment,
                      const SurfaceRect* clip, uint32_t colour, SurfaceFont font, intptr_t unused, uint32_t inkEffect,
                      uintptr_t inkParameter, uint32_t blitFlags);
    intptr_t TextOutW(const char16_t* text, int32_t length, int32_t x, int32_t y, uint32_t alignment,
                      const SurfaceRect* clip, uint32_t colour, SurfaceFont font, intptr_t unused, uint32_t inkEffect,
                      uintptr_t inkParameter, uint32_t blitFlags);
    // Selects the surface's clip into a device context: answers a copy of the
    // context's previous clip region (null when it had none), which
    // RestoreDCClip selects back and deletes.
    SurfaceRegion SelectClipIntoDC(SurfaceDC dc);
    void RestoreDCClip(SurfaceDC dc, SurfaceRegion region);

    // Pictures (pictures.cpp): packed DIBs in memory, .bmp files and bitmap
    // resources in; packed DIBs and .bmp files out.
    int32_t LoadImageMemory(const uint8_t* dib, const uint8_t* pixels, uint32_t loadFlags);
    int32_t LoadFromFile(SurfaceFile file, intptr_t unused, uint32_t loadFlags);
    int32_t LoadFromFileA(const char* path, uint32_t loadFlags);
    int32_t LoadFromFileW(const char16_t* path, uint32_t loadFlags);
    int32_t LoadFromResource(void* module, uint32_t number, uint32_t loadFlags);
    int32_t SaveToDIB(uint8_t* header, uint8_t* pixels, uint32_t saveFlags);
    int32_t SaveDIBToFile(SurfaceFile file, uint32_t saveFlags);
    int32_t SaveBMPFileA(const char* path, uint32_t saveFlags);
    int32_t SaveBMPFileW(const char16_t* path, uint32_t saveFlags);
    // DIB_GetSize of this surface.
    int32_t GetDIBSize();
    // An icon (with a hot spot: a cursor) of the surface fitted into width x
    // height (0: the system's icon size); pixels of the key colour are
    // transparent. Null when it cannot be made.
    plat::Icon* CreateIcon(int32_t width, int32_t height, uint32_t keyColour, const int32_t* hotSpot);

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
// any implementation (not the class's own override), with the object first
// (the pure slot's, the virtual call).
#define SLOT_LIST "quillcore/core/surfaces/surface_slots.def"
#define SLOT_LIST_CLASS cSurfaceImplementation
#define SLOT_LIST_BODY(name) SurfaceBase_##name
#include "quillcore/core/base/slot_list_bodies.inc"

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

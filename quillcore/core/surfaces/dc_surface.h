// Surfaces that reach device contexts: cDCSurface (only a device context: a
// window's, or one handed in; no pixel buffer), cDIBSectionSurface (pixels in
// a DIB section that the software kernels draw into and device contexts copy
// from; a memory DC made on demand) and cDIBDCSurface (the same with its
// memory DC kept for its whole life). The DIB-section classes also carry the
// full-screen display-mode change and its restoration.
#pragma once

#include <cstdint>
#include <new>

#include "platform/draw/draw.h"
#include "platform/window/display.h"
#include "platform/window/window.h"
#include "quillcore/core/surfaces/surface.h"

// What the surfaces that reach device contexts share: the window they belong
// to, the origin given to their device context, and copies from another device
// context into their own (through GetDC and ReleaseDC).
class cDeviceSurface : public cSurfaceImplementation {
public:
    int32_t GetDeviceOrigin() override;
    int32_t IsDevice() override;
    int32_t BlitFromDC(int32_t destX, int32_t destY, SurfaceDC source, int32_t sourceX, int32_t sourceY,
                       int32_t width, int32_t height, int32_t blitMode, uint32_t inkEffect,
                       uintptr_t inkParameter) override;
    int32_t StretchFromDC(int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight, SurfaceDC source,
                          int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter) override;

    plat::WindowHandle window = nullptr;
    int32_t originX = 0;
    int32_t originY = 0;

protected:
    // Keeps the origin and gives it to the device context, when there is one.
    int32_t MoveOrigin(plat::DC* dc, int32_t x, int32_t y);
    // Copies into a DC-only destination from a DC of this surface.
    int32_t CopyToDCOnly(cSurfaceImplementation* destination, plat::DC* source, int32_t destX, int32_t destY,
                         int32_t destWidth, int32_t destHeight, int32_t sourceX, int32_t sourceY,
                         int32_t sourceWidth, int32_t sourceHeight);
};

class cDCSurface : public cDeviceSurface {
public:
    // A surface on a DC; an owned DC is given back to the window layer (or
    // deleted when it has no window) when the object goes or takes another DC.
    cDCSurface(plat::DC* dc, plat::WindowHandle window, bool ownsDC);
    ~cDCSurface() override;

    // Gives back an owned DC, then uses this one without owning it.
    void AttachDC(plat::DC* dc);

    cSurfaceImplementation* NewInstance(int32_t width, int32_t height) override;
    int32_t SetDisplayMode(SurfaceWindow window, int32_t width, int32_t height, int32_t depth) override;
    int32_t SetDepth(int32_t depth) override;
    int32_t GetDriverCode() override;
    int32_t SetOrigin(int32_t x, int32_t y) override;
    int32_t IsDCOnly() override;
    SurfaceDC GetDC() override;
    void GetClipRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) override;
    void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void ResetClip() override;
    void SetPixelIndex(int32_t x, int32_t y, uint32_t value) override;
    void SetPixel(int32_t x, int32_t y, uint32_t colour) override;
    int32_t GetPixelRaw(int32_t x, int32_t y, uint32_t* value) override;
    int32_t GetPixel(int32_t x, int32_t y, uint32_t* colour) override;
    int32_t Blit(cSurfaceImplementation* destination, int32_t destX, int32_t destY, int32_t sourceX,
                 int32_t sourceY, int32_t width, int32_t height, int32_t blitMode, uint32_t inkEffect,
                 uintptr_t inkParameter, uint32_t flags) override;
    int32_t BlitCombine(cSurfaceImplementation* destination, int32_t destX, int32_t destY, int32_t sourceX,
                        int32_t sourceY, int32_t width, int32_t height, int32_t blitMode, ColourFunction function,
                        uintptr_t user) override;
    int32_t StretchBlit(cSurfaceImplementation* destination, int32_t destX, int32_t destY, int32_t destWidth,
                        int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter,
                        uint32_t flags) override;
    int32_t ReverseX(int32_t x, int32_t y, int32_t width, int32_t height) override;
    int32_t ReverseY(int32_t x, int32_t y, int32_t width, int32_t height) override;
    int32_t FillRectIndex(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value) override;
    int32_t FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) override;
    intptr_t TextOutW(const char16_t* text, int32_t length, int32_t x, int32_t y, uint32_t alignment,
                      const SurfaceRect* clip, uint32_t colour, SurfaceFont font, intptr_t unused, uint32_t inkEffect,
                      uintptr_t inkParameter, uint32_t flags) override;
    intptr_t TextOutA(const char* text, int32_t length, int32_t x, int32_t y, uint32_t alignment,
                      const SurfaceRect* clip, uint32_t colour, SurfaceFont font, intptr_t unused, uint32_t inkEffect,
                      uintptr_t inkParameter, uint32_t flags) override;
    intptr_t DrawTextW(const char16_t* text, int32_t length, SurfaceRect* rect, uint32_t format, uint32_t colour,
                       SurfaceFont font, intptr_t unused, uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags,
                       int32_t leftMargin, int32_t rightMargin, int32_t tabLength) override;
    intptr_t DrawTextA(const char* text, int32_t length, SurfaceRect* rect, uint32_t format, uint32_t colour,
                       SurfaceFont font, intptr_t unused, uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags,
                       int32_t leftMargin, int32_t rightMargin, int32_t tabLength) override;
    int32_t ReplaceColor(uint32_t newColour, uint32_t oldColour) override;
    int32_t SetPaletteCopy(const LogicalPalette* entries, int32_t remap) override;
    int32_t GetLogPalette(LogicalPalette* out) override;
    int32_t AttachWindow(SurfaceWindow window) override;
    // The slot after the interface's last (four words) -> 0.
    virtual int32_t Slot101(intptr_t, intptr_t, intptr_t, intptr_t);

    plat::DC* dc = nullptr;
    int32_t ownsDC = 0;

private:
    void GiveBackDC();
};

// A cDCSurface on a DC handed in (not owned). Without a DC it would be the
// desktop's, which cannot be had here: null. Null when out of memory.
cDCSurface* NewDCSurfaceOnDC(plat::DC* dc);
// A cDCSurface on a window's client area (or the whole window), owning the
// DC; null when the window has no DC.
cDCSurface* NewDCSurfaceOnWindow(plat::WindowHandle window, bool wholeWindow);

// What a DIB-section surface saves to undo a display-mode change.
struct DisplayChangeState {
    int32_t changed = 0;
    plat::Rect windowRect;       // screen coordinates
    plat::DisplayMode settings;  // the display settings before the change
    uint32_t windowStyle = 0;
};

class cDIBSectionSurface : public cDeviceSurface {
public:
    cDIBSectionSurface() = default;
    ~cDIBSectionSurface() override;

    cSurfaceImplementation* NewInstance(int32_t width, int32_t height) override;
    void EnumDisplayModes(DisplayModeEnumProc callback, uintptr_t user) override;
    int32_t SetDisplayMode(SurfaceWindow window, int32_t width, int32_t height, int32_t depth) override;
    void RestoreDisplayMode(SurfaceWindow window) override;
    void CopyDisplayState(cSurfaceImplementation* other) override;
    int32_t SetDepth(int32_t depth) override;
    int32_t GetDriverCode() override;
    int32_t SetOrigin(int32_t x, int32_t y) override;
    SurfaceDC GetDC() override;
    void ReleaseDC(SurfaceDC dc) override;
    int32_t Blit(cSurfaceImplementation* destination, int32_t destX, int32_t destY, int32_t sourceX,
                 int32_t sourceY, int32_t width, int32_t height, int32_t blitMode, uint32_t inkEffect,
                 uintptr_t inkParameter, uint32_t flags) override;
    int32_t StretchBlit(cSurfaceImplementation* destination, int32_t destX, int32_t destY, int32_t destWidth,
                        int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter,
                        uint32_t flags) override;
    int32_t SetPalette(PaletteRecord* palette, int32_t remap) override;
    int32_t AttachWindow(SurfaceWindow window) override;

    // window: the window whose DC memory DCs are made like.
    plat::DC* memoryDC = nullptr; // null while not in use (cDIBDCSurface: always there)
    int32_t dcUseCount = 0;
    plat::BitmapInfoHeader header;       // size 40, bottom-up height, bit count (15 as 16), image size
    plat::Bitmap* section = nullptr;     // the DIB section holding the pixels
    plat::Bitmap* previousBitmap = nullptr; // what the memory DC held before
    DisplayChangeState display;
    // After a ShiftPicture: the block (owned) holding the section's pixels
    // with room around them, and its bytes.
    uint8_t* roomBlock = nullptr;
    size_t roomBytes = 0;

protected:
    // Makes an object of the class of `made` like this one at a new size, with
    // its DIB section; keepDC leaves the memory DC open. False on failure.
    bool MakeSection(cDIBSectionSurface* made, int32_t width, int32_t height, bool keepDC);
    // A new object of the class with a section of the size (its memory DC
    // kept when keepDC); null when memory or the section cannot be had.
    template <class Surface> cSurfaceImplementation* NewWithSection(int32_t width, int32_t height, bool keepDC) {
        auto* made = new (std::nothrow) Surface;
        if (made && !MakeSection(made, width, height, keepDC)) {
            delete made;
            made = nullptr;
        }
        return made;
    }
    // The palette's entries as the section's colour table (8 bits or less).
    void LoadColourTable(plat::DC* dc);
};

class cDIBDCSurface : public cDIBSectionSurface {
public:
    cSurfaceImplementation* NewInstance(int32_t width, int32_t height) override;
    int32_t GetDriverCode() override;
    SurfaceDC GetDC() override;
    void ReleaseDC(SurfaceDC dc) override;
};

// The prototypes of the two DIB-section classes: an empty object (no
// section) given the depth; null when out of memory.
cSurfaceImplementation* NewDIBSectionPrototype(int32_t depth);
cSurfaceImplementation* NewDIBDCPrototype(int32_t depth);

// How display modes are switched: the current settings, a full-screen change
// of a window (null: none) to a mode, and the return to the saved settings.
// The default is the display's own (display.h); tests install recorders.
struct DisplaySwitcher {
    bool (*current)(plat::DisplayMode* out) = nullptr;
    bool (*change)(plat::WindowHandle window, const plat::DisplayMode& mode) = nullptr;
    bool (*restore)(const plat::DisplayMode& saved) = nullptr;
};
// Null puts the default back.
void SetDisplaySwitcher(const DisplaySwitcher* switcher);

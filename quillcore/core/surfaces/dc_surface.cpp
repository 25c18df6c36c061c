/*
 * Lets drawing surfaces sit on a bare device context or on a DIB section whose pixels both
 * software and device contexts can reach. DIB surfaces start as a prototype whose SetDepth fills
 * the bitmap header; NewInstance then builds sized copies through MakeSection. Copies choose their
 * route by asking the destination IsDCOnly: pixel destinations use the software path or pull from
 * the DC themselves, DC-only ones go through CopyToDCOnly and DeviceCopy. Each successful GetDC is
 * paired with ReleaseDC, and origins are kept in the surface so that a DC made later can take them
 * over.
 */
#include "quillcore/core/surfaces/dc_surface.h"

#include <algorithm>
#include <new>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

// Copies between DCs at surface coordinates: the destination's device origin
// (when it is a device) is added to the destination position.
int32_t DeviceCopy(cSurfaceImplementation* destination, plat::DC* target, plat::DC* source, int32_t destX,
                   int32_t destY, int32_t destWidth, int32_t destHeight, int32_t sourceX, int32_t sourceY,
                   int32_t sourceWidth, int32_t sourceHeight) {
    if (destination->IsDevice()) {
        // The origin arrives packed, x in the low 16 bits and y in the high 16, and the int16_t
        // casts restore the signs. 0x0005FFFE means x -2 and y 5, so a destination of (10, 20)
        // becomes (8, 25).
        int32_t origin = destination->GetDeviceOrigin();
        destX += static_cast<int16_t>(origin & 0xFFFF);
        destY += static_cast<int16_t>((origin >> 16) & 0xFFFF);
    }
    // Stretching is used as soon as one dimension differs; equal sizes take the plain copy. Both
    // are straight source copies, so callers get no blit mode or ink effect on this route.
    bool done = destWidth == sourceWidth && destHeight == sourceHeight
                    ? plat::Blit(target, destX, destY, destWidth, destHeight, source, sourceX, sourceY,
                                 plat::kRopSourceCopy)
                    : plat::StretchBlit(target, destX, destY, destWidth, destHeight, source, sourceX, sourceY,
                                        sourceWidth, sourceHeight, plat::kRopSourceCopy);
    return done ? 1 : 0;
}

// -------------------------------------------------------- display modes

bool DefaultCurrent(plat::DisplayMode* out) { return plat::GetCurrentDisplayMode(out); }

// The window goes full screen in the mode; where the system offers only the
// desktop's own mode, the window covers the desktop in that mode instead.
bool DefaultChange(plat::WindowHandle window, const plat::DisplayMode& mode) {
    // Every outcome except Refused counts as success, so SetDisplayMode also goes on to restyle
    // the window when the desktop kept its own mode.
    return plat::ChangeDisplayMode(window, mode) != plat::ModeChange::Refused;
}

// Leaving full screen brings back the desktop's own mode, which is what the
// first change saved.
bool DefaultRestore(const plat::DisplayMode&) { return plat::RestoreDisplayMode(); }

const DisplaySwitcher kDefaultSwitcher{&DefaultCurrent, &DefaultChange, &DefaultRestore};
// Shared by all DIB-section surfaces. It is not null at any time, because SetDisplaySwitcher swaps
// null for the default, so users test just the function pointers inside.
const DisplaySwitcher* gSwitcher = &kDefaultSwitcher;

} // namespace

// Keeps the pointer, not a copy: the caller's object must live for as long as it is installed. A
// restoration goes through whichever switcher is installed at that moment, even if another one
// made the change.
void SetDisplaySwitcher(const DisplaySwitcher* switcher) { gSwitcher = switcher ? switcher : &kDefaultSwitcher; }

// ---------------------------------------------------------------------------
// cDeviceSurface

int32_t cDeviceSurface::MoveOrigin(plat::DC* dc, int32_t x, int32_t y) {
    // The origin is stored even without a DC, since cDIBSectionSurface::GetDC gives it to the
    // memory DC it makes later.
    originX = x;
    originY = y;
    if (dc) plat::SetWindowOrigin(dc, x, y);
    return 1;
}

int32_t cDeviceSurface::GetDeviceOrigin() { return static_cast<int32_t>(PackOrigin(originX, originY)); }
int32_t cDeviceSurface::IsDevice() { return 1; }

// Pulls pixels from a foreign DC into this surface through its own GetDC, which for a DIB section
// means a memory DC with the section selected. The unnamed mode and ink parameters have no effect
// here.
int32_t cDeviceSurface::BlitFromDC(int32_t destX, int32_t destY, SurfaceDC source, int32_t sourceX, int32_t sourceY,
                                   int32_t w, int32_t h, int32_t, uint32_t, uintptr_t) {
    if (!source) return 0;
    plat::DC* dc = GetDC();
    if (!dc) return 0;
    bool done = plat::Blit(dc, destX, destY, w, h, source, sourceX, sourceY, plat::kRopSourceCopy);
    // Released whether or not the copy worked, so that the use count in cDIBSectionSurface stays
    // balanced.
    ReleaseDC(dc);
    return done ? 1 : 0;
}

// Same route as BlitFromDC, with separate source and destination sizes. A missing source or DC
// gives 0 before anything has to be released.
int32_t cDeviceSurface::StretchFromDC(int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                                      SurfaceDC source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                                      int32_t sourceHeight, int32_t, uint32_t, uintptr_t) {
    if (!source) return 0;
    plat::DC* dc = GetDC();
    if (!dc) return 0;
    bool done = plat::StretchBlit(dc, destX, destY, destWidth, destHeight, source, sourceX, sourceY, sourceWidth,
                                  sourceHeight, plat::kRopSourceCopy);
    ReleaseDC(dc);
    return done ? 1 : 0;
}

int32_t cDeviceSurface::CopyToDCOnly(cSurfaceImplementation* destination, plat::DC* source, int32_t destX,
                                     int32_t destY, int32_t destWidth, int32_t destHeight, int32_t sourceX,
                                     int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight) {
    plat::DC* target = destination->GetDC();
    if (!target) return 0;
    // The source DC carries this surface's origin as its window origin, so the origin is added to
    // reach the intended pixel: with origin (10, 20), source (0, 0) is read at logical (10, 20).
    // DeviceCopy does the same for the destination.
    int32_t done = DeviceCopy(destination, target, source, destX, destY, destWidth, destHeight, sourceX + originX,
                              sourceY + originY, sourceWidth, sourceHeight);
    destination->ReleaseDC(target);
    return done;
}

// ---------------------------------------------------------------------------
// cDCSurface

cDCSurface::cDCSurface(plat::DC* dc, plat::WindowHandle owner, bool ownsDC) : dc(dc), ownsDC(ownsDC ? 1 : 0) {
    // A member of the base class, so it cannot stand in the constructor's initializer list.
    window = owner;
}

cDCSurface::~cDCSurface() { GiveBackDC(); }

// The way back depends on where the DC came from: one acquired from a window is released to that
// window, one without a window is deleted. Clearing both fields afterwards makes a second call do
// nothing, so AttachDC and the destructor can both call it.
void cDCSurface::GiveBackDC() {
    if (ownsDC && dc) {
        if (window)
            plat::ReleaseWindowDC(window, reinterpret_cast<uintptr_t>(dc));
        else
            plat::DeleteDeviceContext(dc);
    }
    dc = nullptr;
    ownsDC = 0;
}

// GiveBackDC has left ownsDC at 0, so the new DC stays the caller's to free. The window field
// keeps its old value but is not consulted for a DC that is not owned.
void cDCSurface::AttachDC(plat::DC* newDC) {
    GiveBackDC();
    dc = newDC;
}

// With no pixel buffer there is nothing to make a sized copy of, so callers must expect null.
cSurfaceImplementation* cDCSurface::NewInstance(int32_t, int32_t) { return nullptr; }
int32_t cDCSurface::SetDisplayMode(SurfaceWindow, int32_t, int32_t, int32_t) { return 0; }
// Reports success without storing anything: the depth is whatever the DC has.
int32_t cDCSurface::SetDepth(int32_t) { return 1; }
int32_t cDCSurface::GetDriverCode() { return SURFACE_DRIVER_DC; }

int32_t cDCSurface::SetOrigin(int32_t x, int32_t y) { return MoveOrigin(dc, x, y); }
// This answer makes the Blit and StretchBlit methods here copy DC to DC instead of looking for
// pixels in memory.
int32_t cDCSurface::IsDCOnly() { return 1; }
// Hands out the stored DC itself, with no counting; it may be null.
SurfaceDC cDCSurface::GetDC() { return dc; }

void cDCSurface::GetClipRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    plat::Rect box;
    int kind = dc ? plat::GetClipBox(dc, &box) : plat::kRegionError;
    // Without a DC, or for any result other than a simple or complex region, the clip is reported
    // as a 32767 by 32767 square at the zero point.
    if (kind != plat::kRegionSimple && kind != plat::kRegionComplex) box = plat::Rect{0, 0, 0x7FFF, 0x7FFF};
    // Each output pointer may be null. Edges become sizes: left 10 and right 50 give a width of
    // 40.
    if (x) *x = box.left;
    if (y) *y = box.top;
    if (w) *w = box.right - box.left;
    if (h) *h = box.bottom - box.top;
}

void cDCSurface::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The DC wants edges, so x 10 with width 30 gives right edge 40. The sums are made in 64 bits
    // because signed 32-bit overflow is undefined. Intersecting can narrow the current clip but
    // not widen it.
    if (dc) plat::IntersectClip(dc, x, y, static_cast<int32_t>(int64_t(x) + w), static_cast<int32_t>(int64_t(y) + h));
}

void cDCSurface::ResetClip() {}
// The value goes to the DC as a colour, with no palette lookup, exactly as in SetPixel.
void cDCSurface::SetPixelIndex(int32_t x, int32_t y, uint32_t value) {
    if (dc) plat::SetPixelColour(dc, x, y, value);
}
void cDCSurface::SetPixel(int32_t x, int32_t y, uint32_t colour) {
    if (dc) plat::SetPixelColour(dc, x, y, colour);
}
// Reading pixels back is refused: the result is 0 and the output value is left untouched, so
// callers must test the result before using it.
int32_t cDCSurface::GetPixelRaw(int32_t, int32_t, uint32_t*) { return 0; }
int32_t cDCSurface::GetPixel(int32_t, int32_t, uint32_t*) { return 0; }

int32_t cDCSurface::Blit(cSurfaceImplementation* destination, int32_t destX, int32_t destY, int32_t sourceX,
                         int32_t sourceY, int32_t width, int32_t height, int32_t blitMode, uint32_t inkEffect,
                         uintptr_t inkParameter, uint32_t) {
    if (!destination || !dc) return 0;
    // A destination with pixels does the work itself and receives the blit mode and ink. A DC-only
    // one gets a plain copy, where those arguments are dropped.
    if (!destination->IsDCOnly())
        return destination->BlitFromDC(destX, destY, dc, sourceX, sourceY, width, height, blitMode, inkEffect,
                                       inkParameter);
    return CopyToDCOnly(destination, dc, destX, destY, width, height, sourceX, sourceY, width, height);
}

int32_t cDCSurface::BlitCombine(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t, ColourFunction, uintptr_t) {
    return 0;
}

int32_t cDCSurface::StretchBlit(cSurfaceImplementation* destination, int32_t destX, int32_t destY,
                                int32_t destWidth, int32_t destHeight, int32_t sourceX, int32_t sourceY,
                                int32_t sourceWidth, int32_t sourceHeight, int32_t blitMode, uint32_t inkEffect,
                                uintptr_t inkParameter, uint32_t) {
    if (!destination || !dc) return 0;
    // The same choice as in Blit: the destination pulls from the DC when it has pixels, otherwise
    // the copy is made between the two DCs.
    if (!destination->IsDCOnly())
        return destination->StretchFromDC(destX, destY, destWidth, destHeight, dc, sourceX, sourceY, sourceWidth,
                                          sourceHeight, blitMode, inkEffect, inkParameter);
    return CopyToDCOnly(destination, dc, destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth,
                        sourceHeight);
}

// From here to GetLogPalette the operations answer 0 and leave their arguments alone, so a caller
// can tell that nothing was done.
int32_t cDCSurface::ReverseX(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t cDCSurface::ReverseY(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t cDCSurface::FillRectIndex(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t cDCSurface::FillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
intptr_t cDCSurface::TextOutW(const char16_t*, int32_t, int32_t, int32_t, uint32_t, const SurfaceRect*, uint32_t,
                              SurfaceFont, intptr_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}
intptr_t cDCSurface::TextOutA(const char*, int32_t, int32_t, int32_t, uint32_t, const SurfaceRect*, uint32_t,
                              SurfaceFont, intptr_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}
intptr_t cDCSurface::DrawTextW(const char16_t*, int32_t, SurfaceRect*, uint32_t, uint32_t, SurfaceFont, intptr_t,
                               uint32_t, uintptr_t, uint32_t, int32_t, int32_t, int32_t) {
    return 0;
}
intptr_t cDCSurface::DrawTextA(const char*, int32_t, SurfaceRect*, uint32_t, uint32_t, SurfaceFont, intptr_t,
                               uint32_t, uintptr_t, uint32_t, int32_t, int32_t, int32_t) {
    return 0;
}
int32_t cDCSurface::ReplaceColor(uint32_t, uint32_t) { return 0; }
int32_t cDCSurface::SetPaletteCopy(const LogicalPalette*, int32_t) { return 0; }
int32_t cDCSurface::GetLogPalette(LogicalPalette*) { return 0; }
// Accepts the call but keeps the constructor's window, because GiveBackDC must release an owned DC
// to the window it came from.
int32_t cDCSurface::AttachWindow(SurfaceWindow) { return 1; }
int32_t cDCSurface::Slot101(intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }

cDCSurface* NewDCSurfaceOnDC(plat::DC* dc) {
    if (!dc) return nullptr; // the desktop's DC cannot be had
    return new (std::nothrow) cDCSurface(dc, nullptr, false);
}

cDCSurface* NewDCSurfaceOnWindow(plat::WindowHandle window, bool wholeWindow) {
    auto* dc = reinterpret_cast<plat::DC*>(plat::AcquireWindowDC(window, wholeWindow));
    if (!dc) return nullptr;
    cDCSurface* surface = new (std::nothrow) cDCSurface(dc, window, true);
    // With no object made, no destructor will give the DC back, so it is released here.
    if (!surface) plat::ReleaseWindowDC(window, reinterpret_cast<uintptr_t>(dc));
    return surface;
}

// ---------------------------------------------------------------------------
// cDIBSectionSurface

cDIBSectionSurface::~cDIBSectionSurface() {
    if (memoryDC) {
        // The order matters: the earlier bitmap is selected back first, because a bitmap cannot be
        // deleted while a DC still holds it. A cDIBDCSurface relies on this block to close the DC
        // it kept.
        if (previousBitmap) plat::Select(memoryDC, previousBitmap);
        plat::DeleteDeviceContext(memoryDC);
        memoryDC = nullptr;
    }
    if (section) plat::DeleteBitmap(section);
    section = nullptr;
    // Freed after the section, whose pixels may lie inside this block. The pixel pointers are then
    // cleared so that none is left dangling when the base destructor runs.
    Mem_Free(&roomBlock);
    buffer = nullptr;
    row0 = nullptr;
}

void cDIBSectionSurface::LoadColourTable(plat::DC* dc) {
    // Deeper formats have no colour table. A null DC is allowed, so SetPalette can pass memoryDC
    // without checking it.
    if (depth > 8 || !palette || !dc) return;
    plat::RgbQuad table[PALETTE_ENTRIES];
    // Capped at the size of the local table, whatever count the palette gives.
    int count = std::min<int>(palette->palette.count, PALETTE_ENTRIES);
    PaletteToRGBQuads(palette->palette.entries, count, table);
    // The table goes to the bitmap selected in the DC, so the section must be selected before this
    // method is called.
    plat::SetColourTable(dc, 0, count, table);
}

// This surface is the pattern and `made` receives the result, including ownership of the section.
// On failure `made` may be partly filled; NewWithSection then deletes it, and the destructor copes
// with a null section.
bool cDIBSectionSurface::MakeSection(cDIBSectionSurface* made, int32_t newWidth, int32_t newHeight, bool keepDC) {
    // The bit count is 0 until SetDepth has filled the header, so the depth is the fallback;
    // 15-bit pixels occupy 16 bits.
    int32_t bits = header.bitCount ? header.bitCount : (depth == 15 ? 16 : depth);
    if (newWidth <= 0 || newHeight <= 0 || bits <= 0) return false;
    // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32
    // gives 8 words, so 32 bytes instead of 30.
    int64_t rowBytes = (int64_t(newWidth) * bits + 31) / 32 * 4;
    // Sizes and offsets are kept in 32 bits, so larger images are refused: 40000 by 40000 at 32
    // bits would need 6,400,000,000 bytes.
    if (rowBytes * newHeight > INT32_MAX) return false;
    int32_t newPitch = static_cast<int32_t>(rowBytes);
    made->InitView(this, newWidth, newHeight, newPitch);
    made->window = window;
    made->header = header;
    made->header.width = newWidth;
    made->header.height = newHeight; // positive: bottom-up rows
    made->header.sizeImage = static_cast<uint32_t>(rowBytes * newHeight);

    // The changes for compression and colour count go into this local copy, so they do not end up
    // in the header kept by the new surface.
    plat::BitmapInfo info;
    info.header = made->header;
    info.header.bitCount = static_cast<uint16_t>(bits);
    plat::ColourUsage usage = plat::ColourUsage::Colours;
    if (depth > 8) {
        // Without masks a 16-bit DIB is read as 5-5-5, which suits depth 15. Depth 16 therefore
        // has to state its 5-6-5 layout.
        if (depth == 16) {
            info.header.compression = plat::kBitmapBitFields;
            info.masks[0] = 0xF800;
            info.masks[1] = 0x07E0;
            info.masks[2] = 0x001F;
        }
    } else if (palette) {
        int count = std::min<int>(palette->palette.count, PALETTE_ENTRIES);
        PaletteToRGBQuads(palette->palette.entries, count, info.colours);
        info.header.clrUsed = static_cast<uint32_t>(count);
    } else {
        // Indexes 0, 1, 2 ... into the palette of the DC.
        usage = plat::ColourUsage::PaletteIndexes;
        for (int i = 0; i < 256; ++i) info.paletteIndexes[i] = static_cast<uint16_t>(i);
    }

    plat::DC* dc = plat::NewMemoryDC(nullptr);
    if (!dc) return false;
    uint8_t* bitsOut = nullptr;
    made->section = plat::NewDibSection(dc, info, usage, &bitsOut);
    if (!made->section) {
        // The DC has not been handed to `made` yet, so its destructor would not delete it.
        plat::DeleteDeviceContext(dc);
        return false;
    }
    made->buffer = bitsOut;
    // Rows are stored bottom-up, so the top row is the last in memory: with height 3 and pitch 32
    // it starts at byte 64, and each row further down lies 32 bytes lower.
    made->row0 = bitsOut + static_cast<ptrdiff_t>(newHeight - 1) * newPitch;
    if (keepDC) {
        made->previousBitmap = plat::Select(dc, made->section);
        made->memoryDC = dc;
        made->LoadColourTable(dc);
    } else {
        // The section does not need the DC once it exists; GetDC opens another when asked.
        plat::DeleteDeviceContext(dc);
    }
    return true;
}

cSurfaceImplementation* cDIBSectionSurface::NewInstance(int32_t newWidth, int32_t newHeight) {
    return NewWithSection<cDIBSectionSurface>(newWidth, newHeight, false);
}

void cDIBSectionSurface::EnumDisplayModes(DisplayModeEnumProc callback, uintptr_t user) {
    if (!callback) return;
    for (const plat::DisplayMode& m : plat::ListDisplayModes()) {
        // Lives on the stack for one round, so the callback must copy what it wants to keep.
        // Returning zero from it ends the listing.
        DisplayModeSize size{m.width, m.height, m.bitsPerPixel};
        if (!callback(&size, user)) return;
    }
}

int32_t cDIBSectionSurface::SetDisplayMode(SurfaceWindow surfaceWindow, int32_t newWidth, int32_t newHeight,
                                           int32_t bitsPerPixel) {
    plat::WindowHandle w = surfaceWindow;
    // Works on a copy, so a refused change leaves the stored state, and the window, as they were.
    DisplayChangeState saved = display;
    if (!saved.changed) {
        // What the first change saves; a later change keeps it, so that one
        // restoration returns to the settings before the first.
        if (!gSwitcher->current || !gSwitcher->current(&saved.settings)) return 0;
        if (w) {
            plat::GetWindowRect(w, &saved.windowRect);
            saved.windowStyle = plat::GetWindowStyle(w);
        }
    }
    plat::DisplayMode wanted;
    wanted.width = newWidth;
    wanted.height = newHeight;
    wanted.bitsPerPixel = bitsPerPixel;
    if (!gSwitcher->change || !gSwitcher->change(w, wanted)) return 0;
    display = saved;
    if (w) {
        // A popup style has no frame, so the window placed at (0, 0) with the mode's size can fill
        // the screen.
        plat::SetWindowStyle(w, plat::style::Popup | plat::style::ClipSiblings | plat::style::ClipChildren);
        plat::SetWindowPos(w, nullptr, 0, 0, newWidth, newHeight, plat::swp::NoZOrder | plat::swp::ShowWindow);
    }
    display.changed = 1;
    return 1;
}

void cDIBSectionSurface::RestoreDisplayMode(SurfaceWindow surfaceWindow) {
    if (!display.changed) return;
    // If the switch back fails, the changed flag stays set and a later call can try again.
    if (!gSwitcher->restore || !gSwitcher->restore(display.settings)) return;
    // The saved rectangle and style belong to the window given at the first change, so the same
    // window should be passed here.
    if (plat::WindowHandle w = surfaceWindow) {
        const plat::Rect& r = display.windowRect;
        plat::SetWindowStyle(w, display.windowStyle);
        plat::SetWindowPos(w, nullptr, r.left, r.top, r.Width(), r.Height(),
                           plat::swp::NoZOrder | plat::swp::ShowWindow);
    }
    display.changed = 0;
}

void cDIBSectionSurface::CopyDisplayState(cSurfaceImplementation* other) {
    // Takes the state from either DIB class, as cDIBDCSurface derives from this one; other
    // surfaces and null are ignored. The source keeps its own state, so afterwards both surfaces
    // can restore the mode.
    if (auto* from = dynamic_cast<cDIBSectionSurface*>(other)) display = from->display;
}

int32_t cDIBSectionSurface::SetDepth(int32_t newDepth) {
    if (!SurfaceDepthFits(this, newDepth)) return 0;
    int32_t done = cSurfaceImplementation::SetDepth(newDepth);
    // Rebuilt after the base call, because it reads the size, pitch and depth as that call left
    // them. MakeSection later takes its bit count from here.
    header = plat::BitmapInfoHeader{};
    header.width = width;
    header.height = height;
    header.bitCount = static_cast<uint16_t>(depth == 15 ? 16 : depth);
    header.sizeImage = static_cast<uint32_t>(pitch) * static_cast<uint32_t>(std::max(height, 0));
    bottomUp = -1;
    // Negative because row0 is the top row and the rows below it lie at lower addresses.
    rowStep = -pitch;
    return done;
}

int32_t cDIBSectionSurface::GetDriverCode() { return SURFACE_DRIVER_DIB_SECTION; }

int32_t cDIBSectionSurface::SetOrigin(int32_t x, int32_t y) { return MoveOrigin(memoryDC, x, y); }

// Nested calls share one memory DC and raise the count; the first call builds it. The fields are
// set after the selection has succeeded, so a failure leaves the surface without a half-made DC.
SurfaceDC cDIBSectionSurface::GetDC() {
    if (memoryDC) {
        ++dcUseCount;
        return memoryDC;
    }
    if (!section) return nullptr;
    plat::DC* dc = plat::NewMemoryDC(nullptr);
    if (!dc) return nullptr;
    plat::Bitmap* previous = plat::Select(dc, section);
    if (!previous) {
        plat::DeleteDeviceContext(dc);
        return nullptr;
    }
    // A fresh DC knows nothing of the surface, so colours and origin are applied each time. This
    // also picks up SetPalette and SetOrigin calls made while no DC was open.
    LoadColourTable(dc);
    plat::SetWindowOrigin(dc, originX, originY);
    memoryDC = dc;
    previousBitmap = previous;
    dcUseCount = 1;
    return dc;
}

// Ignores which DC is passed and just counts. After two GetDC calls the first release lowers the
// count to 1 and keeps the DC, the second reaches 0 and closes it.
void cDIBSectionSurface::ReleaseDC(SurfaceDC) {
    if (!memoryDC) return; // nothing was given out
    if (dcUseCount > 0) --dcUseCount;
    if (dcUseCount > 0) return;
    plat::Select(memoryDC, previousBitmap);
    plat::DeleteDeviceContext(memoryDC);
    memoryDC = nullptr;
    previousBitmap = nullptr;
}

int32_t cDIBSectionSurface::Blit(cSurfaceImplementation* destination, int32_t destX, int32_t destY,
                                 int32_t sourceX, int32_t sourceY, int32_t w, int32_t h, int32_t blitMode,
                                 uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags) {
    if (!destination) return 0;
    // Destinations with pixels stay on the software path, with mode, ink and flags. The DC route
    // below makes a plain copy.
    if (!destination->IsDCOnly())
        return cSurfaceImplementation::Blit(destination, destX, destY, sourceX, sourceY, w, h, blitMode, inkEffect,
                                            inkParameter, flags);
    plat::DC* source = GetDC();
    if (!source) return 0;
    int32_t done = CopyToDCOnly(destination, source, destX, destY, w, h, sourceX, sourceY, w, h);
    ReleaseDC(source);
    return done;
}

int32_t cDIBSectionSurface::StretchBlit(cSurfaceImplementation* destination, int32_t destX, int32_t destY,
                                        int32_t destWidth, int32_t destHeight, int32_t sourceX, int32_t sourceY,
                                        int32_t sourceWidth, int32_t sourceHeight, int32_t blitMode,
                                        uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags) {
    if (!destination) return 0;
    if (!destination->IsDCOnly())
        return cSurfaceImplementation::StretchBlit(destination, destX, destY, destWidth, destHeight, sourceX,
                                                   sourceY, sourceWidth, sourceHeight, blitMode, inkEffect,
                                                   inkParameter, flags);
    // Both dimensions must shrink: 200 by 100 to 100 by 50 is reduced in software, while 200 by
    // 100 to 100 by 200 is stretched between DCs.
    if (destWidth < sourceWidth && destHeight < sourceHeight) {
        // Reduced in software first, then copied as it is.
        cSurfaceImplementation* reduced = NewInstance(destWidth, destHeight);
        // Also reached when the requested width or height is zero or negative, since MakeSection
        // refuses such sizes.
        if (!reduced) return 0;
        int32_t done = cSurfaceImplementation::StretchBlit(reduced, 0, 0, destWidth, destHeight, sourceX, sourceY,
                                                           sourceWidth, sourceHeight, blitMode, inkEffect,
                                                           inkParameter, flags);
        // Mode and ink were already passed to the software reduction, so they are zero here. The
        // sizes now match, which makes this an unscaled DC copy.
        if (done) done = reduced->Blit(destination, destX, destY, 0, 0, destWidth, destHeight, 0, 0, 0, 0);
        // The temporary belongs to this method and goes away whether or not the copy worked.
        reduced->Delete();
        return done;
    }
    plat::DC* source = GetDC();
    if (!source) return 0;
    int32_t done = CopyToDCOnly(destination, source, destX, destY, destWidth, destHeight, sourceX, sourceY,
                                sourceWidth, sourceHeight);
    ReleaseDC(source);
    return done;
}

int32_t cDIBSectionSurface::SetPalette(PaletteRecord* newPalette, int32_t remap) {
    int32_t done = cSurfaceImplementation::SetPalette(newPalette, remap);
    // An open DC gets the new colours at once. With none open this does nothing, and the next
    // GetDC loads them.
    if (done) LoadColourTable(memoryDC);
    return done;
}

int32_t cDIBSectionSurface::AttachWindow(SurfaceWindow surfaceWindow) {
    // Recorded for this surface and passed on to the instances MakeSection builds from it.
    window = surfaceWindow;
    return 1;
}

// ---------------------------------------------------------------------------
// cDIBDCSurface

cSurfaceImplementation* cDIBDCSurface::NewInstance(int32_t newWidth, int32_t newHeight) {
    // The memory DC is kept open because GetDC in this class returns the stored one and does not
    // create any.
    return NewWithSection<cDIBDCSurface>(newWidth, newHeight, true);
}

int32_t cDIBDCSurface::GetDriverCode() { return SURFACE_DRIVER_DIB_DC; }
// Null on a prototype, which has no section or DC yet.
SurfaceDC cDIBDCSurface::GetDC() { return memoryDC; }
// Nothing to count or close: the DC stays until the inherited destructor deletes it.
void cDIBDCSurface::ReleaseDC(SurfaceDC) {}

// ---------------------------------------------------------------------------
// Prototypes

cSurfaceImplementation* NewDIBSectionPrototype(int32_t depth) {
    auto* made = new (std::nothrow) cDIBSectionSurface;
    // Fills the header that later NewInstance calls copy. The prototype itself has no section, so
    // its GetDC gives null.
    if (made) made->SetDepth(depth);
    return made;
}

cSurfaceImplementation* NewDIBDCPrototype(int32_t depth) {
    auto* made = new (std::nothrow) cDIBDCSurface;
    // As above, but instances made from this prototype hold their memory DC from the start.
    if (made) made->SetDepth(depth);
    return made;
}

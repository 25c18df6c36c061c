// Bank images drawn onto windows, as packed DIBs, tested and stretched; the
// full-screen switch of a window and the list of screen formats.
#include <algorithm>
#include <cstring>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/pictures.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/image_surface.h"

namespace {

// Driver codes of display-module surfaces.
constexpr int32_t kFirstModuleCode = 9;
constexpr int32_t kLastModuleCode = 16;

ImageEntry* Image(AppContext* app, uint32_t handle) {
    return Bank_PeekImage(app, handle);
}

// Bits per pixel of a DIB of each format code 0-8 (formats 6-8 are written
// as 24-bit DIBs).
constexpr int32_t kDibFormatBits[9] = {0, 1, 4, 8, 24, 4, 16, 16, 32};
int32_t DibFormat(int32_t format) { return format >= 6 && format <= 8 ? 4 : format; }
// Goes through DibFormat first, so format 7 is looked up as 4 and gives 24 bits. Codes outside 0
// to 8 give 0, which callers take as unsupported.
int32_t DibBits(int32_t format) { return format >= 0 && format <= 8 ? kDibFormatBits[DibFormat(format)] : 0; }

// The bytes of a packed DIB that its header describes; 0 when it cannot be
// read.
size_t PackedDibBytes(const uint8_t* dib) {
    DibLayout layout;
    if (!ReadDibLayout(dib, DIB_HEADER_BYTES, &layout)) return 0;
    return size_t(layout.headerBytes + layout.pixelBytes);
}

// The window switched to full screen, if any (one per library).
WindowContext* fullScreenWindow = nullptr;

// Whether the window is still a window of one of the thread's applications.
bool WindowAlive(WindowContext* window) {
    // The pointer is only compared, never read through, so a window that has since been destroyed
    // can be asked about.
    HandleList* apps = App_GetThreadList();
    if (!apps) return false;
    int32_t cursor = apps->first;
    while (cursor) {
        auto* app = reinterpret_cast<AppContext*>(HandleList_Next(apps, &cursor));
        for (WindowContext* w : App_GetWindows(app))
            if (w == window) return true;
    }
    return false;
}

// The entry with first word 0 ends the list. The 15-bit format is stored in 16 bits, hence the two
// different numbers.
const ScreenFormat kScreenFormats[] = {
    {8, 8, 3, {}}, {16, 15, 6, {}}, {24, 24, 4, {}}, {8, 8, 3, {}}, {0, 0, 0, {}},
};

} // namespace

// Draws by one of two paths: a display-module screen gets the cached copy, any other screen a
// temporary software view of the entry followed by an update rectangle.
int32_t Bank_DrawImage(WindowContext* window, uint32_t handle, int32_t x, int32_t y, uint32_t flags, uint32_t ink,
                       uintptr_t inkParameter) {
    if (!window || !window->app || !window->screen || IsNullSurface(window->screen->implementation)) return 0;
    AppContext* app = window->app;
    ImageEntry* entry = Image(app, handle);
    if (!entry) return 0;
    // Moves the hot spot onto (x, y): x 100 with hotX 10 puts the left edge at 90. The screen's
    // origin is taken off afterwards in either case.
    if (flags & 1) {
        x -= entry->hotX;
        y -= entry->hotY;
    }
    x -= window->screen->originX;
    y -= window->screen->originY;
    const uint32_t effect = ink & 0xFFFF;
    const int32_t mode = (ink & DRAW_IMAGE_TRANSPARENT) ? 1 : 0;
    const uint32_t blitFlags = (ink & DRAW_IMAGE_FILTERED) ? 1 : 0;
    cSurfaceImplementation* screen = window->screen->implementation;

    const int32_t code = screen->GetDriverCode();
    if (code >= kFirstModuleCode && code <= kLastModuleCode) {
        // Flags 0 leave the copy unlocked, so the purges may drop it later and the next draw makes
        // it again. The cache owns it; it is not deleted here.
        cSurfaceImplementation* copy = Bank_GetDrawSurface(app, handle, 0);
        if (!copy) return 0;
        return copy->Blit(screen, x, y, 0, 0, entry->width, entry->height, mode, effect, inkParameter, blitFlags);
    }

    cImageSurface image(app, entry);
    const int32_t result =
        image.Blit(screen, x, y, 0, 0, entry->width, entry->height, mode, effect, inkParameter, blitFlags);
    SurfaceRect area{x, y, x + entry->width, y + entry->height};
    // A filtered draw marks one pixel more on each side, with left and top held at 0: x 10 and
    // width 20 mark 9 to 31 instead of 10 to 30.
    if (blitFlags) area = {std::max(x - 1, 0), std::max(y - 1, 0), area.right + 1, area.bottom + 1};
    Window_AddUpdateRect(window, &area);
    return result;
}

// The flags are passed on, so bit 0 still places the hot spot. The ink effect is 0 with or without
// transparency.
int32_t Bank_DrawImageAt(WindowContext* window, uint32_t handle, int32_t x, int32_t y, uint32_t flags) {
    return Bank_DrawImage(window, handle, x, y, flags, (flags & 2) ? 0 : DRAW_IMAGE_TRANSPARENT, 0);
}

int32_t DIB_BuildHeader(AppContext* app, int32_t format, int32_t width, int32_t height, uint8_t* out) {
    format = DibFormat(format);
    const int32_t bits = DibBits(format);
    // Rows are rounded up to 4 bytes: 24 bits at width 5 gives (120 + 31) / 8 = 18, masked to 16
    // for 15 bytes of pixels. The 64-bit sums let the check below catch sizes that do not fit.
    const int64_t row = ((int64_t{bits} * width + 31) / 8) & ~int64_t{3};
    // Four bytes for each possible pixel value: 1024 at 8 bits, 8 at 1 bit. An 8-bit image of 5 x
    // 3 so totals 40 + 24 + 1024 = 1088.
    const int64_t table = bits <= 8 ? int64_t{4} << bits : 0;
    const int64_t total = DIB_HEADER_BYTES + row * height + table;
    if (row < 0 || height < 0 || total > INT32_MAX) return 0;
    if (out) {
        // Clears the header and table but not the rows. Fields not stored below stay 0, among them
        // the compression and the count of used colours, where 0 stands for a full table.
        std::memset(out, 0, size_t(DIB_HEADER_BYTES + table));
        StoreLE32(out, DIB_HEADER_BYTES);
        StoreLE32(out + 4, uint32_t(width));
        StoreLE32(out + 8, uint32_t(height));
        StoreLE16(out + 12, 1);
        StoreLE16(out + 14, uint16_t(bits));
        StoreLE32(out + 20, uint32_t(row * height));
        if (table) {
            RgbQuad quads[PALETTE_ENTRIES];
            // Holds the copy to the smaller of palette and table, so a larger palette cannot run
            // into the pixels; entries left over stay black.
            const int32_t count = std::min<int64_t>(App_GetPaletteQuads(quads, format, app), table / 4);
            for (int32_t i = 0; i < count; ++i) {
                uint8_t* q = out + DIB_HEADER_BYTES + 4 * i;
                q[0] = quads[i].blue;
                q[1] = quads[i].green;
                q[2] = quads[i].red;
                q[3] = 0;
            }
        }
    }
    return int32_t(total);
}

// With an output buffer the answer is the blit's result; only the call without one answers the
// size.
int32_t Bank_GetImageDIB(AppContext* app, uint32_t handle, int32_t format, uint8_t* out) {
    ImageEntry* entry = Image(app, handle);
    if (!entry) return 0;
    if (format == 0) {
        switch (entry->format) {
        case 3: format = 3; break;
        case 4:
        case 6:
        case 7:
        case 8: format = 4; break;
        default: return 0;
        }
    }
    const int32_t bits = DibBits(format);
    if (bits == 0) return 0;
    if (!out) return DIB_GetSize(entry->width, entry->height, bits);
    // The header goes in before a surface is laid over the buffer, since it describes the rows
    // that the blit fills.
    const int32_t size = DIB_BuildHeader(app, format, entry->width, entry->height, out);
    cDIBSurface dib(out, size_t(size), nullptr, 1);
    cImageSurface image(app, entry);
    return image.Blit(&dib, 0, 0, 0, 0, entry->width, entry->height, 0, 0, 0, 0);
}

void DIB_Fill(uint8_t* dib, uint32_t colour) {
    if (!dib) return;
    const int32_t bits = LoadLE16(dib + 14);
    // Offset 16 is the compression word, which must be 0 for plain rows. DIBs below 8 bits are
    // left unchanged.
    if (LoadLE32(dib + 16) != 0 || bits < 8 || bits > 32) return;
    const size_t size = PackedDibBytes(dib);
    if (!size) return;
    cDIBSurface surface(dib, size, DIB_GetBits(dib), 1);
    surface.FillRect(0, 0, surface.width, surface.height, colour);
}

void DIB_FitToPalette(uint8_t* dib, AppContext* app, const uint8_t* remap) {
    if (!dib || !app || !app->palette || LoadLE16(dib + 14) != 8) return;
    const size_t size = PackedDibBytes(dib);
    if (!size) return;
    {
        // The pixels are converted while the DIB's own colour table is still in place, and the
        // surface is gone before that table is overwritten.
        cDIBSurface surface(dib, size, DIB_GetBits(dib), 1);
        if (remap)
            surface.RemapPixels(remap);
        else
            surface.SetPalette(app->palette, 1);
    }
    // Only the entries the table holds: a shorter table is followed by the
    // pixels.
    const uint32_t used = LoadLE32(dib + 32);
    // With 16 used colours only 16 entries, 64 bytes, are written; 0 or a count beyond the palette
    // means the full table.
    const int32_t entries = used && used < PALETTE_ENTRIES ? int32_t(used) : PALETTE_ENTRIES;
    PaletteToRGBQuads(app->palette->palette.entries, entries, reinterpret_cast<RgbQuad*>(dib + DIB_HEADER_BYTES));
}

// Kind 1 gives plain pixels to test even for a run image. An image that yields no surface answers
// 0, like one with opaque pixels.
int32_t Bank_IsImageTransparent(AppContext* app, uint32_t handle) {
    cSurfaceHandle surface;
    if (!Bank_MakeReadSurface(app, handle, &surface, 1)) return 0;
    return surface.IsFullyTransparent() ? 1 : 0;
}

void Bank_StretchImageTo(AppContext* app, uint32_t handle, int32_t width, int32_t height, uint8_t* pixels) {
    ImageEntry* entry = Image(app, handle);
    if (!entry || !pixels) return;
    // Only the low 16 bits count: 0x10005 is taken as 5.
    const int32_t w = width & 0xFFFF, h = height & 0xFFFF;
    // A 16-bit screen is seen as 15 bits here, as callers have always had it.
    int32_t bits = AppScreenBits(app);
    if (bits == 16) bits = 15;
    cImageSurface target(app);
    // The format is replaced before SetBuffer, which derives the pitch and transparent value from
    // it.
    target.SetFormat(bits, app->palette);
    target.SetBuffer(w, h, entry->transparentColour, pixels, nullptr, false);
    cImageSurface image(app, entry);
    image.StretchBlit(&target, 0, 0, w, h, 0, 0, entry->width, entry->height, 0, 0, 0, 0);
}

int32_t Window_SetFullScreenMode(WindowContext* window, int32_t width, int32_t height, int32_t depth) {
    // A window that no longer exists does not block the switch, and the window already switched
    // may change its mode again.
    if (fullScreenWindow && fullScreenWindow != window && WindowAlive(fullScreenWindow)) return 0;
    if (!window || !window->window || !window->screen) return 0;
    if (!window->screen->SetDisplayMode(window->window, width, height, depth)) return 0;
    // Recorded only after the mode was set, so a failed switch leaves the earlier record as it
    // was.
    fullScreenWindow = window;
    return depth;
}

int32_t Window_RestoreFullScreenMode() {
    WindowContext* window = fullScreenWindow;
    // Forgotten before the checks, so a second call answers 0 and a dead window is not kept.
    // WindowAlive has to pass before the window's fields are read.
    fullScreenWindow = nullptr;
    if (!window || !WindowAlive(window) || !window->window || !window->screen) return 0;
    window->screen->RestoreDisplayMode(window->window);
    return 1;
}

// Only forgets the window; the display mode is not restored.
void ResetFullScreenState() { fullScreenWindow = nullptr; }

int32_t Display_GetScreenFormats(ScreenFormat* out, int32_t count) {
    if (!out || count <= 0) return 0;
    // The end entry counts too: a count of 10 copies all 5 entries, while a count of 3 copies 3
    // and leaves the caller without an end entry.
    const int32_t n = std::min<int32_t>(count, int32_t(std::size(kScreenFormats)));
    std::copy_n(kScreenFormats, n, out);
    return n;
}

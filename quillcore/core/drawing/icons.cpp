// Icons and cursors made from surfaces, and the cache of the system colours.
#include <algorithm>
#include <vector>

#include "platform/draw/icons.h"
#include "platform/window/display.h"
#include "quillcore/core/drawing/drawing.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"

// Turns a surface into an icon or cursor, and answers system colours from a cache. The surface is
// drawn onto a 24-bit work surface filled with the key colour, then read back into a mask and a
// colour array that become the icon's two bitmaps. The colour functions share one cache: the first
// lookup fills it, and later cached lookups see changed system colours only after a refresh.
plat::Icon* cSurfaceHandle::CreateIcon(int32_t width, int32_t height, uint32_t keyColour, const int32_t* hotSpot) {
    const plat::Size system = plat::SystemIconSize();
    const int32_t w = width > 0 ? width : system.cx;
    const int32_t h = height > 0 ? height : system.cy;
    // Colours read back below have only 24 bits, so a key with its top byte set would never match.
    keyColour &= 0xFFFFFF;
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 24, SURFACE_TYPE_MEMORY, DISPLAY_MODULE_KIND_NONE);
    cSurfaceHandle work;
    if (!work.Create(w, h, prototype)) return nullptr;
    cSurfaceImplementation* image = work.implementation;
    // Whatever the fitted surface leaves uncovered keeps the key colour and so ends up
    // transparent.
    image->FillRect(0, 0, w, h, keyColour);

    // The surface fitted in, centred: shrunk keeping its proportions (the side
    // with the larger ratio in 1/256 units decides), or copied as it is.
    cSurfaceImplementation* s = implementation;
    const int64_t sw = s->width, sh = s->height;
    if (sw > 0 && sh > 0) {
        if (sw > w || sh > h) {
            // For 100 x 50 into 32 x 32, rx is 800 and ry 400: the width fills 32, the height
            // becomes 12800 / 800 = 16, and the picture starts 8 rows down.
            const int64_t rx = (sw << 8) / w, ry = (sh << 8) / h;
            int64_t dw = w, dh = h;
            if (rx >= ry)
                dh = std::max<int64_t>(1, (sh << 8) / rx);
            else
                dw = std::max<int64_t>(1, (sw << 8) / ry);
            // The ratios are rounded down, which can make a side too long: 1000 x 1000 into 999 x
            // 999 gives a ratio of 256 and a height of 1000, cut here to 999.
            dw = std::min<int64_t>(dw, w), dh = std::min<int64_t>(dh, h);
            s->StretchBlit(image, static_cast<int32_t>((w - dw) / 2), static_cast<int32_t>((h - dh) / 2),
                           static_cast<int32_t>(dw), static_cast<int32_t>(dh), 0, 0, s->width, s->height, 0, 0, 0, 3);
        } else {
            s->Blit(image, static_cast<int32_t>((w - sw) / 2), static_cast<int32_t>((h - sh) / 2), 0, 0, s->width,
                    s->height, 0, 0, 0, 0);
        }
    }

    // The AND mask from the top row down, the first pixel in the highest bit:
    // key-coloured pixels are transparent and black in the colour image.
    const size_t maskPitch = static_cast<size_t>((w + 31) / 32 * 4);
    // Mask rows are padded to whole 32-bit words, as a DIB stores them, so 33 pixels take 8 bytes.
    // Both arrays are allocated before the lock, so a failure here leaves no buffer locked.
    std::vector<uint8_t> mask, colours;
    try {
        mask.assign(maskPitch * static_cast<size_t>(h), 0);
        colours.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    } catch (...) {
        return nullptr;
    }
    if (!image->LockBuffer()) return nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = image->row0 + ptrdiff_t{y} * image->rowStep;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + 3 * ptrdiff_t{x};
            // Bytes lie blue, green, red, while the key is 0x00BBGGRR, so red goes lowest.
            const uint32_t colour = p[2] | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
            uint8_t* out = &colours[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            if (colour == keyColour) {
                mask[static_cast<size_t>(y) * maskPitch + static_cast<size_t>(x >> 3)] |=
                    static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                out[0] = p[0], out[1] = p[1], out[2] = p[2];
            }
        }
    }
    image->UnlockBuffer();

    plat::BitmapInfo maskInfo;
    maskInfo.header.width = w;
    // A negative height makes the DIB top-down like the arrays, so each can be copied in one
    // piece.
    maskInfo.header.height = -h;
    maskInfo.header.bitCount = 1;
    maskInfo.header.clrUsed = 2;
    maskInfo.colours[1] = plat::RgbQuad{255, 255, 255, 0};
    uint8_t* maskBits = nullptr;
    plat::Bitmap* maskBitmap = plat::NewDibSection(nullptr, maskInfo, plat::ColourUsage::Colours, &maskBits);
    if (!maskBitmap) return nullptr;
    std::copy(mask.begin(), mask.end(), maskBits);

    plat::BitmapInfo colourInfo;
    colourInfo.header.width = w;
    colourInfo.header.height = -h;
    colourInfo.header.bitCount = 32;
    uint8_t* colourBits = nullptr;
    plat::Bitmap* colourBitmap = plat::NewDibSection(nullptr, colourInfo, plat::ColourUsage::Colours, &colourBits);
    plat::Icon* icon = nullptr;
    if (colourBitmap) {
        std::copy(colours.begin(), colours.end(), colourBits);
        const plat::Point hot = hotSpot ? plat::Point{hotSpot[0], hotSpot[1]} : plat::Point{0, 0};
        icon = plat::NewIcon(maskBitmap, colourBitmap, hotSpot != nullptr, hot);
        plat::DeleteBitmap(colourBitmap);
    }
    plat::DeleteBitmap(maskBitmap);
    return icon;
}

// ---------------------------------------------------------------------------
// System colours

namespace {

struct SystemColourCache {
    uint32_t colours[SYSTEM_COLOUR_CACHE] = {};
    bool filled = false;
};

SystemColourCache& Cache() {
    static SystemColourCache cache;
    return cache;
}

// A colour as a 15- or 16-bit screen shows it: each channel keeps its top 5
// (green on 16 bits: 6) bits.
uint32_t ThroughScreen(uint32_t colour, int bits) {
    return colour & (bits == 16 ? 0xF8FCF8u : 0xF8F8F8u);
}

} // namespace

void RefreshSysColors() {
    SystemColourCache& cache = Cache();
    const plat::DisplayInfo desktop = plat::GetDisplayInfo();
    int bits = desktop.bitsPerPixel * std::max(desktop.planes, 1);
    if (bits == 16) {
        // A reported depth of 16 may really be 15, which keeps one green bit less; if the mode
        // can't be read, 16 stands.
        plat::DisplayMode mode;
        if (plat::GetCurrentDisplayMode(&mode) && mode.bitsPerPixel == 15) bits = 15;
    }
    for (int i = 0; i < SYSTEM_COLOUR_CACHE; ++i) {
        // Entry 25 is never written and keeps its initial 0.
        if (i == 25) continue;
        uint32_t colour = plat::SystemColour(i) & 0xFFFFFF;
        if (bits == 15 || bits == 16) colour = ThroughScreen(colour, bits);
        cache.colours[i] = colour;
    }
    cache.filled = true;
}

uint32_t GetSysColorCached(int32_t index) {
    SystemColourCache& cache = Cache();
    if (!cache.filled) RefreshSysColors();
    // Indexes outside the cache go straight to the platform, without the screen rounding.
    if (index >= 0 && index < SYSTEM_COLOUR_CACHE) return cache.colours[index];
    return plat::SystemColour(index);
}

// Before the first fill there is nothing stale to replace; the first lookup reads the current
// colours anyway.
void RefreshSysColorsIfUsed() {
    if (Cache().filled) RefreshSysColors();
}

#include "quillcore/core/app/app_palette.h"

#include <algorithm>

#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/app/screen_modes.h"

namespace {

const LogicalPalette* AppModePalette(AppContext* app, int modeWord) {
    int mode = modeWord & 0xF;
    if (mode == 3 && app) return app->palette ? &app->palette->palette : nullptr;
    return Palette_GetDefault(mode);
}

int ModeOf(AppContext* app) { return app->modeWord & 0xF; }

} // namespace

PaletteRecord* App_GetPalette(AppContext* app) { return app ? app->palette : nullptr; }

int App_GetPaletteEntries(LogicalPalette* out, int modeWord, AppContext* app) {
    const LogicalPalette* palette = AppModePalette(app, modeWord);
    if (!palette) return 0;
    int count = std::min<int>(palette->count, PALETTE_ENTRIES);
    if (out) {
        out->version = palette->version;
        out->count = palette->count;
        for (int i = 0; i < count; ++i) out->entries[i] = {palette->entries[i].red, palette->entries[i].green, palette->entries[i].blue, 0};
    }
    return count;
}

int App_GetPaletteQuads(RgbQuad* out, int modeWord, AppContext* app) {
    const LogicalPalette* palette = AppModePalette(app, modeWord);
    if (!palette) return 0;
    int count = std::min<int>(palette->count, PALETTE_ENTRIES);
    if (out) PaletteToRGBQuads(palette->entries, count, out);
    return count;
}

uint32_t App_GetPaletteColor(AppContext* app, int modeWord, int index) {
    const LogicalPalette* palette = AppModePalette(app, modeWord);
    if (!palette || index < 0 || index >= std::min<int>(palette->count, PALETTE_ENTRIES)) return 0;
    return ColourOfEntry(palette->entries[index]);
}

int App_GetPaletteColorIndex(AppContext* app) { return app ? app->darkestIndex : 4; }

int App_FindColorIndex(AppContext* app, int modeWord, uint32_t colour) {
    int mode = modeWord & 0xF;
    if (mode == 4 || mode == 6 || mode == 7 || mode == 8) return -1;
    if ((colour & 0xFFFF0000) == 0x01000000) return static_cast<int>(colour & 0xFFFF);
    const LogicalPalette* palette = AppModePalette(app, modeWord);
    if (!palette) return -1;
    int count = std::min<int>(palette->count, PALETTE_ENTRIES);
    const PaletteEntry* entries = palette->entries;
    if (mode == 3 && count == PALETTE_ENTRIES) {
        int low = Palette_FindNearest(entries, 10, colour);
        if (ColourOfEntry(entries[low]) == (colour & 0xFFFFFF)) return low;
        int high = 246 + Palette_FindNearest(entries + 246, 10, colour);
        if (ColourOfEntry(entries[high]) == (colour & 0xFFFFFF)) return high;
    }
    return Palette_FindNearest(entries, count, colour);
}

void Window_SelectPalette(WindowContext* window, PaletteRecord* record) {
    if (!window) return;
    LibraryServices& services = GetLibraryServices();
    bool held = services.displayHeldByFullScreen && services.displayHeldByFullScreen();
    if (record && record->gdiPalette && !held && services.selectWindowPalette) {
        services.selectWindowPalette(window, record->gdiPalette);
    }
    if (services.setWindowScreenPalette) services.setWindowScreenPalette(window, record);
}

void App_ChangePalette(AppContext* app, plat::PaletteHandle gdiPalette, PaletteRecord* record) {
    if (!app) return;
    plat::PaletteHandle previous = app->palette ? app->palette->gdiPalette : nullptr;
    if (!record || record != app->palette) App_SetPalette(app, gdiPalette, record);
    if (ModeOf(app) != 3) return;
    LibraryServices& services = GetLibraryServices();
    App_ForEachWindow(app, [&](WindowContext* window) {
        plat::PaletteHandle selected = services.windowSelectedPalette ? services.windowSelectedPalette(window) : nullptr;
        if (selected == previous) Window_SelectPalette(window, app->palette);
    });
}

int App_RealizePalette(AppContext* app, plat::PaletteHandle gdiPalette) {
    if (!app) return 0;
    plat::PaletteHandle current = app->palette ? app->palette->gdiPalette : nullptr;
    if (gdiPalette != current) App_SetPalette(app, gdiPalette, nullptr);
    int mode = ModeOf(app);
    if (mode != 3) return mode;
    LibraryServices& services = GetLibraryServices();
    plat::PaletteHandle selected = Palette_GetHPALETTE(app->palette);
    App_ForEachWindow(app, [&](WindowContext* window) {
        if (selected && services.selectWindowPalette) services.selectWindowPalette(window, selected);
        if (services.setWindowScreenPalette) services.setWindowScreenPalette(window, app->palette);
    });
    return 1;
}

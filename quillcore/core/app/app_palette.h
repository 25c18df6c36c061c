// The palette operations of the application record: its palette record, the
// palette of a mode, colour lookups, and the palette given to its windows.
#pragma once

#include <cstdint>

#include "platform/draw/palette.h"
#include "quillcore/core/palette/palette.h"

struct AppContext;
struct WindowContext;

// The application's palette record, or null.
PaletteRecord* App_GetPalette(AppContext* app);
// The palette of a mode word (the application's in mode 3 when there is an
// application, else the mode's default) copied with flag bytes cleared;
// answers its entry count (0 without a palette). A null output answers the
// count only.
int App_GetPaletteEntries(LogicalPalette* out, int modeWord, AppContext* app);
// The same palette as RGB quads (room for 256).
int App_GetPaletteQuads(RgbQuad* out, int modeWord, AppContext* app);
// Colour of an entry (low 24 bits); 0 without a palette or for an index
// outside it.
uint32_t App_GetPaletteColor(AppContext* app, int modeWord, int index);
// The darkest index of the application palette; 4 for a null application.
int App_GetPaletteColorIndex(AppContext* app);
// Palette index for a colour: -1 in modes 4, 6, 7 and 8 or without a palette;
// 0x01000000 + n (n below 65536) answers n; in mode 3 an exact static colour
// answers its place; else the nearest index.
int App_FindColorIndex(AppContext* app, int modeWord, uint32_t colour);
// Installs the palette unless the record already is the application's; then,
// in mode 3, every window whose selected palette was the previous palette
// object gets the application's palette.
void App_ChangePalette(AppContext* app, plat::PaletteHandle gdiPalette, PaletteRecord* record);
// Installs the palette object when it is not the current one's; in mode 3
// selects the application palette into every window and its logical screen.
// Answers 1 in mode 3, the mode code in other modes, 0 for a null application.
int App_RealizePalette(AppContext* app, plat::PaletteHandle gdiPalette);
// Selects the record's palette object into the window (unless a full-screen
// window holds the display) and gives the record to its logical screen.
void Window_SelectPalette(WindowContext* window, PaletteRecord* record);

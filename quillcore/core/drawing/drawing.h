// Free functions of the drawing area: the cache of the system colours. The
// drawing members themselves are cSurfaceHandle's (surface.h).
#pragma once

#include <cstdint>

// Number of cached system colours (indexes 0 to 28; 25 is not read).
constexpr int SYSTEM_COLOUR_CACHE = 29;

// Reads the system colours into the cache; on a 15- or 16-bit screen they are
// passed through the screen's pixel format first.
void RefreshSysColors();
// The cached colour of an index (the cache is filled on first use); the
// system's for indexes above 28.
uint32_t GetSysColorCached(int32_t index);
// Refreshes the cache only when it was filled before.
void RefreshSysColorsIfUsed();

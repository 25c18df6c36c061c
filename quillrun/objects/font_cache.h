// The font cache: the font objects that text, question, score, lives and
// counter objects draw with, made from the application's font bank and kept
// for the whole run. Two sets of eight entries: the first serves objects
// whose ink word asks for antialiasing (its fonts are made without
// antialiasing: the ink effect smooths the result), the second all others.
#pragma once

#include <cstdint>

#include "platform/draw/fonts.h"

struct AppContext;

namespace quillrun {

// The platform's default font: what a handle of 0 or a font that cannot be
// made draws with. Never deleted.
inline constexpr plat::FontHandle kSystemFont = nullptr;

inline constexpr int kFontCacheEntries = 8;
struct FontCacheEntry {
    uint32_t handle;              // font bank handle; 0: empty
    uint32_t useCount;            // only grows while the entry lives
    plat::FontHandle font;
};
struct FontCache {
    FontCacheEntry antialiased[kFontCacheEntries];  // objects with ink bit 0x20000000
    FontCacheEntry plain[kFontCacheEntries];
};
// The process's cache.
FontCache& TheFontCache();

// The ink word's antialiasing flag.
inline constexpr uint32_t kInkAntialias = 0x20000000;

// The font of a bank handle for the antialiasing flag's set; never fails
// (kSystemFont stands in).
plat::FontHandle GetCachedFont(uint32_t handle, bool antialias);
// Deletes the handle's cached font from the flag's set.
void ReleaseCachedFont(uint32_t handle, bool antialias);
// Gives back an object's reference to a font of the bank (none without a
// context or a handle). The last one frees the bank's entry, whose handle the
// bank gives to its next font: the handle's fonts leave both sets (an
// object's ink, which chooses the set, may have changed since one was made).
void ReleaseFontReference(AppContext* context, uint32_t handle);
// Deletes every cached font of both sets (a frame's media are loaded).
void FreeFontCache();

} // namespace quillrun

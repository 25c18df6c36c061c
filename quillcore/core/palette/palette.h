// 256-colour palettes: default palettes by screen mode, shared
// reference-counted palette records kept per process and thread, the
// nearest-colour search with its cache and the identity arrangement of the
// system colours.
//
// Colours are 0x00BBGGRR words. Palette entries are {red, green, blue, flags}.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/draw/palette.h"

using PaletteEntry = plat::PaletteEntry;

constexpr uint16_t LOGICAL_PALETTE_VERSION = 0x300;
constexpr int PALETTE_ENTRIES = 256;
constexpr int PALETTE_CACHE_SIZE = 32768;

// A logical palette block: version (0x300), entry count, entries.
struct LogicalPalette {
    uint16_t version = LOGICAL_PALETTE_VERSION;
    uint16_t count = 0;
    PaletteEntry entries[PALETTE_ENTRIES] = {};
};

// An RGB quad as bitmap colour tables store it.
using RgbQuad = plat::RgbQuad;

// The colour 0x00BBGGRR of an entry (its flag byte left out).
constexpr uint32_t ColourOfEntry(const PaletteEntry& e) {
    return uint32_t{e.red} | uint32_t{e.green} << 8 | uint32_t{e.blue} << 16;
}

struct PaletteThreadRecord;

// A shared palette: made by Palette_GetShared (or Palette_GetIdentityShared),
// freed by its last Palette_Release. Its entries are normalised: every flag
// byte is 0 and no entry but entry 0 is exactly black (such entries become
// RGB(8, 0, 0)), so that black is found only at index 0.
//
// Pixel kernels read `palette.entries` and look colours up with
// Palette_GetNearestIndex, or with Palette_LookupCached once
// Palette_BuildExactCache has made the cache.
struct PaletteRecord {
    LogicalPalette palette;       // version 0x300, 256 entries
    uint8_t* cache;               // nearest-colour cache (PALETTE_CACHE_SIZE bytes) or null
    plat::PaletteHandle gdiPalette; // logical palette object, null until made or handed in
    int32_t darkestIndex;         // the entry nearest to black among entries 1-255
    int32_t refCount;
    PaletteThreadRecord* owner;   // the thread list that holds the record
};
static_assert(std::is_trivially_destructible_v<PaletteRecord>, "freed as a plain heap block");

// Position of a colour in the nearest-colour cache: the top five bits of red,
// green and blue as (R5 << 10) | (G5 << 5) | B5. A cache byte of 0 means "not
// computed yet".
inline uint32_t PaletteCacheIndex(uint32_t colour) {
    return (((colour >> 3) & 0x1F) << 10) | (((colour >> 11) & 0x1F) << 5) | ((colour >> 19) & 0x1F);
}

// --- the nearest-colour search ---

// Index of the entry nearest to a colour among count entries. With 256
// entries black (low 24 bits 0) answers 0 and entry 0 is left out of the
// search. The plain road measures squared RGB distance and lets the later of
// two equally near entries win; when the processor feature word has the
// packed-integer bit, the packed road runs instead (entries in pairs, 16-bit
// lanes with unsigned saturation, the flag byte against the colour's top
// byte, the first of a pair winning a tie). 0 for no entries.
int Palette_FindNearest(const PaletteEntry* entries, int count, uint32_t colour);

// The two roads, whatever the feature word says.
int Palette_FindNearestPlain(const PaletteEntry* entries, int count, uint32_t colour);
int Palette_FindNearestPacked(const PaletteEntry* entries, int count, uint32_t colour);

// The packed road's distance of one entry: r² + g² and b² + f² added as two
// 16-bit halves with unsigned saturation and no carry between them.
uint32_t Palette_PackedDistance(const PaletteEntry& entry, uint32_t colour);
// One step of the packed road: the distances of two neighbouring entries.
using PaletteDistancePairFn = void (*)(const PaletteEntry* pair, uint32_t colour, uint32_t* first, uint32_t* second);
void Palette_PackedDistancePair(const PaletteEntry* pair, uint32_t colour, uint32_t* first, uint32_t* second);
// The fast form of the step that the packed road takes from now on, giving
// the same distances (null: the plain one). The chooser of tuned code sets it.
void Palette_UseFastDistancePair(PaletteDistancePairFn step);

// --- palette records ---

// The calling thread's record with these 256 entries (compared after
// normalisation) with one more reference, or a new record with one reference.
// Null for a null palette, when the thread has no palette list, or when
// memory runs out.
PaletteRecord* Palette_GetShared(const LogicalPalette* palette);
// Reference count + 1; answers the new count (0 for null).
int Palette_AddRef(PaletteRecord* record);
// Reference count - 1; at 0 the record leaves its thread's list (also when
// released by another thread) and is freed with its cache and palette object.
// Answers the new count (0 for null).
int Palette_Release(PaletteRecord* record);
// The thread's default palette (the first record of its list) with one more
// reference; null when none.
PaletteRecord* Palette_GetThreadDefault();
// The record's palette object, made once (entries 10-245 with the
// no-collapse flag); null for a null record.
plat::PaletteHandle Palette_GetHPALETTE(PaletteRecord* record);
// Makes the cache (zero-filled) when absent and stores each entry's index at
// the position of its colour (later entries win). 1, or 0 when out of memory.
int Palette_BuildExactCache(PaletteRecord* record);
// The cache byte of a colour; when 0 the nearest index is searched and
// stored. Without a cache the search is answered and nothing is stored.
int Palette_LookupCached(PaletteRecord* record, uint32_t colour);
// Index for a colour: 0 for black; the index given by the colour's red byte
// when that entry holds exactly the colour; else the cached lookup when the
// record has a cache, otherwise the search. 0 for a null record.
int Palette_GetNearestIndex(PaletteRecord* record, uint32_t colour);
// Copies count entries from the first index; only entries inside the 256 are
// copied (the rest of the output is left alone); nothing for a null record.
void Palette_GetEntries(PaletteRecord* record, PaletteEntry* out, int first, int count);
// Rearranges 256 entries so that the twenty static system colours stand in
// their places 0-9 and 246-255; fills the remap table (256 bytes, may be null)
// with the new index of each old index. Answers 1 when anything moved or was
// remapped.
int Palette_MakeIdentity(PaletteEntry* out, const PaletteEntry* source, uint8_t* remap);
// The shared record of the record's identity arrangement: the record itself
// (one more reference) when nothing changes.
PaletteRecord* Palette_GetIdentityShared(PaletteRecord* record, uint8_t* remap);
// With a record, copies its entries 10-245 into the default 256-entry palette
// (flag 4); then answers a new palette object made from the default palette
// (the caller owns it).
plat::PaletteHandle Palette_MakeDefaultHPALETTE(PaletteRecord* record);
// Palette start of the calling thread (counted); answers its default palette
// record with one more reference.
PaletteRecord* Palette_ThreadStart();
// Palette end of the calling thread: at the last one every record of the
// thread is freed and the thread's list goes.
void Palette_ThreadEnd();
// The calling thread's shared record of the default 256-entry palette (one
// more reference), as Palette_GetShared answers it.
PaletteRecord* Palette_GetDefaultShared();

// --- default palettes ---

// The default palette of a screen mode code (the low 4 bits of a mode word):
// 1: 2 entries, 2 and 5: 16, 3: 256; null for other modes.
const LogicalPalette* Palette_GetDefault(int modeCode);
// Copies entries into RGB quads (blue, green, red, 0).
void PaletteToRGBQuads(const PaletteEntry* entries, int count, RgbQuad* out);

// --- library start and end ---

// Resets the default palettes to their built-in values and captures the
// system colours (library load).
void Palette_ProcessStart();
// Frees every thread's records and the thread array (library unload).
void Palette_ProcessEnd();

// Palette operations of software surfaces and the remap table.
#include <algorithm>
#include <cstring>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

// Compares red, green and blue only, and only for two full palettes. A palette with fewer than
// PALETTE_ENTRIES entries never matches, not even itself, so short palettes go through the full
// table build.
bool SameColours(const PaletteRecord* a, const PaletteRecord* b) {
    if (a->palette.count != PALETTE_ENTRIES || b->palette.count != PALETTE_ENTRIES) return false;
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        const PaletteEntry &x = a->palette.entries[i], &y = b->palette.entries[i];
        if (x.red != y.red || x.green != y.green || x.blue != y.blue) return false;
    }
    return true;
}

// Caps the stored count so that loops and bounds checks cannot run past the entries array,
// whatever the record claims.
int EntryCount(const PaletteRecord* p) { return std::min<int>(p->palette.count, PALETTE_ENTRIES); }

// Maps every pixel of an 8-bit surface through a 256-byte table.
void MapPixels(cSurfaceImplementation* s, const uint8_t* table) {
    if (!table || s->width <= 0 || s->height <= 0) return;
    if (!s->LockBuffer()) return;
    // row0 is tested only under the lock. When it is null the pixels are skipped, but the lock
    // already taken still has to be given back below.
    if (s->row0) BlitKernel_RemapPixels(s->Fields(), s->rowStep, s->width, s->height, table);
    s->UnlockBuffer();
}

} // namespace

// Fills table[i] with the destination index whose colour is nearest to source entry i. An answer
// of 0 means the table was not written (a null argument, or equal colours that need no mapping),
// so callers must use the table only after a 1.
int32_t Palette_BuildRemapTable(uint8_t* table, PaletteRecord* destination, PaletteRecord* source, int32_t keep) {
    if (!table || !destination || !source) return 0;
    if (SameColours(destination, source)) return 0;
    const PaletteEntry* to = destination->palette.entries;
    const int toCount = EntryCount(destination);
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        // Source indexes past the palette's end count as colour 0, so all the table's bytes are
        // defined even for a short source. With 16 source entries, indexes 16 and up all look up
        // colour 0.
        uint32_t colour = i < EntryCount(source) ? ColourOfEntry(source->palette.entries[i]) : 0;
        int index;
        // With keep set, no source index other than 0 may land on destination index 0. The search
        // starts at entry 1 and its result is relative to that, hence the added 1: position 4 of
        // the shortened list is index 5. Source index 0 itself is searched in the whole palette
        // and is not pinned to 0.
        if (keep && i != 0)
            index = toCount > 1 ? 1 + Palette_FindNearest(to + 1, toCount - 1, colour) : 0;
        else
            index = Palette_FindNearest(to, toCount, colour);
        table[i] = static_cast<uint8_t>(index);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Slots. All need an 8-bit surface and answer 0 (or do nothing) otherwise.

int32_t cSurfaceImplementation::SetDepth(int32_t newDepth) {
    if (!SurfaceDepthFits(this, newDepth)) return 0;
    SetDepthFields(newDepth);
    bottomUp = 0;
    if (newDepth != 8) return 1;
    PaletteRecord* standard = Palette_GetThreadDefault();
    if (!standard) return 0;
    if (palette) Palette_Release(palette);
    // Stored without Palette_AddRef: the record becomes the surface's own reference, which a later
    // SetPalette releases.
    palette = standard;
    return 1;
}

int32_t cSurfaceImplementation::SetPalette(PaletteRecord* newPalette, int32_t remap) {
    if (depth != 8) return 0;
    // The same record again, or null over null, succeeds without touching pixels or reference
    // counts.
    if (newPalette == palette) return 1;
    // Only the exact value 1 remaps; any other value swaps the palette and leaves the indexes as
    // they are.
    if (remap == 1 && width > 0 && height > 0) {
        // Old indexes have no colours without an old palette, so a remap is refused here and the
        // new palette is not installed.
        if (!palette) return 0;
        uint8_t table[256];
        // Must run before the release below, because the table reads the colours of the old
        // palette. With a null new palette the pixels stay as they are and the palette is just
        // dropped.
        if (newPalette && Palette_BuildRemapTable(table, newPalette, palette, 1) == 1) MapPixels(this, table);
    }
    if (newPalette) Palette_AddRef(newPalette);
    if (palette) Palette_Release(palette);
    palette = newPalette;
    return 1;
}

int32_t cSurfaceImplementation::SetPaletteCopy(const LogicalPalette* entries, int32_t remap) {
    if (depth != 8) return 0;
    PaletteRecord* shared = Palette_GetShared(entries);
    if (!shared) return 0;
    int32_t answer = SetPalette(shared, remap);
    // Gives back this function's own reference. SetPalette has added one for the surface if it
    // kept the record, so this is right after success and failure alike.
    Palette_Release(shared);
    return answer;
}

int32_t cSurfaceImplementation::SetPaletteFrom(cSurfaceImplementation* other, int32_t remap) {
    if (depth != 8 || !other || other->depth != 8 || !other->palette) return 0;
    // Both surfaces then share one record; the colours are not copied.
    return SetPalette(other->palette, remap);
}

// The pixels hold indexes of the given palette; they become the nearest
// indexes of the surface's own palette, which stays.
void cSurfaceImplementation::RemapToPalette(PaletteRecord* given) {
    if (depth != 8 || !given || !palette || given == palette) return;
    uint8_t table[256];
    // The direction is the reverse of SetPalette: the surface's palette is the destination and the
    // given one the source.
    if (Palette_BuildRemapTable(table, palette, given, 1) == 1) MapPixels(this, table);
}

void cSurfaceImplementation::RemapPixels(const uint8_t* table) {
    if (depth == 8) MapPixels(this, table);
}

int32_t cSurfaceImplementation::GetPaletteEntries(PaletteEntry* out, int32_t first, int32_t count) {
    if (depth != 8 || !palette) return 0;
    const int32_t entries = EntryCount(palette);
    if (!out) return entries;
    // A first entry just past the palette copies nothing and still answers
    // the count; only one beyond that is refused.
    if (first < 0 || first > entries || count < 0) return 0;
    // Copies only what exists, yet the answer is the requested count. With 16 entries, first 10
    // and count 20, six entries are written, the rest of out is untouched and the answer is 20.
    std::copy_n(palette->palette.entries + first, std::min(count, entries - first), out);
    return count;
}

PaletteRecord* cSurfaceImplementation::GetPalette() { return palette; }

int32_t cSurfaceImplementation::GetLogPalette(LogicalPalette* out) {
    if (depth != 8 || !palette) return 0;
    if (out) *out = palette->palette;
    return palette->palette.count;
}

int32_t cSurfaceImplementation::GetNearestIndex(uint32_t colour) {
    if (depth != 8 || !palette) return 0;
    return Palette_GetNearestIndex(palette, colour);
}

uint32_t cSurfaceImplementation::GetPaletteColor(int32_t index) {
    // The 0 for a bad index looks the same as a black entry, so callers that must tell them apart
    // have to check the index themselves.
    if (depth != 8 || !palette || index < 0 || index >= EntryCount(palette)) return 0;
    return ColourOfEntry(palette->palette.entries[index]);
}

int32_t cSurfaceImplementation::GetPaletteDarkIndex() {
    if (depth != 8) return 0;
    return palette ? palette->darkestIndex : 4;
}

// ---------------------------------------------------------------------------
// Handle members: palette operations on a surface deeper than 8 bits fail with
// the palette error.

namespace {

// Runs after the operation and passes its answer through. Only depth decides the error: a failure
// on an 8-bit surface answers 0 and leaves the error field as it was.
int32_t PaletteResult(cSurfaceHandle* handle, int32_t answer) {
    if (handle->implementation->depth > 8) handle->error = QERR_PALETTE;
    return answer;
}

} // namespace

int32_t cSurfaceHandle::SetPalette(PaletteRecord* newPalette, int32_t remap) {
    return PaletteResult(this, implementation->SetPalette(newPalette, remap));
}

int32_t cSurfaceHandle::SetPaletteCopy(const LogicalPalette* entries, int32_t remap) {
    return PaletteResult(this, implementation->SetPaletteCopy(entries, remap));
}

int32_t cSurfaceHandle::SetPaletteFromSurface(const cSurfaceHandle* other, int32_t remap) {
    return PaletteResult(this, implementation->SetPaletteFrom(other ? other->implementation : nullptr, remap));
}

// Reads 256 entries of a palette object (entries it does not have are black).
int32_t cSurfaceHandle::SetPaletteFromHPALETTE(plat::PaletteHandle gdiPalette, int32_t remap) {
    if (implementation->depth > 8) return PaletteResult(this, 0);
    LogicalPalette* block = nullptr;
    // The block is zeroed because the system call may fill fewer entries than asked for; those
    // left over stay black while count still claims a full palette.
    if (!Mem_AllocZero(sizeof(LogicalPalette), &block)) {
        error = QERR_MEMORY;
        return 0;
    }
    block->version = LOGICAL_PALETTE_VERSION;
    block->count = PALETTE_ENTRIES;
    plat::GetPaletteEntries(gdiPalette, 0, PALETTE_ENTRIES, block->entries);
    int32_t answer = implementation->SetPaletteCopy(block, remap);
    Mem_Free(&block);
    return answer;
}

// This surface's pixels, read in its palette, become the nearest indexes of
// the other surface's palette.
void cSurfaceHandle::RemapToSurfacePalette(const cSurfaceHandle* other) {
    cSurfaceImplementation* s = implementation;
    if (!other || s->depth != 8 || !s->palette) return;
    PaletteRecord* target = other->implementation->GetPalette();
    if (!target || target == s->palette) return;
    uint8_t table[256];
    // Only the pixels change. The surface keeps its own palette record, so the new indexes show
    // the right colours only once the other palette is installed too, for instance by
    // SetPaletteFromSurface with remap 0.
    if (Palette_BuildRemapTable(table, target, s->palette, 1) == 1) s->RemapPixels(table);
}

void cSurfaceHandle::RemapPixels(const uint8_t* table) { implementation->RemapPixels(table); }

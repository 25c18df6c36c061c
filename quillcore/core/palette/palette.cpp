/*
 * Keeps reference-counted 256-entry palettes in one list per thread, finds the entry nearest to a
 * colour and rearranges palettes around the system colours. A palette comes in through
 * Palette_GetShared, which normalises a copy and then finds or makes the record that the lookups
 * and the palette object work from. Palette_ProcessStart has to fill the defaults before
 * Palette_ThreadStart shares them, and a thread without a list entry gets no records. One lock
 * covers the lists, the counts and changes to the defaults; functions that take it let it go
 * before calling another that takes it.
 */
#include "quillcore/core/palette/palette.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/threads.h"
#include "platform/window/display.h"
#include "quillcore/core/base/cpu_features.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/base/thread_attach.h"

// Records and thread lists are kept per process and thread. One process-wide
// lock guards the thread array, every thread's record list and the reference
// counts, so that a record released on another thread than its maker still
// leaves its maker's list.
struct PaletteThreadRecord {
    plat::ProcessId processId;
    plat::ThreadId threadId;
    // Order in the list matters: the record at position 0 is what Palette_GetThreadDefault
    // answers, so removals close the gap instead of moving the last record into it.
    int32_t recordCount;
    int32_t recordCapacity; // grows by 8
    PaletteRecord** records;
    // Starts not yet matched by an end. Three calls of Palette_ThreadStart need three of
    // Palette_ThreadEnd before the list goes.
    int32_t startCount;
};

namespace {

constexpr uint8_t kNoCollapse = plat::PALETTE_FLAG_NO_COLLAPSE;

// The step of the packed search in use: a fast form, or null for the plain one.
std::atomic<PaletteDistancePairFn> fastDistancePair{nullptr};
constexpr int kRecordGrowth = 8;

// Mem_AllocZero's own result is not looked at; callers test the returned pointer, which begins as
// null.
void* AllocZero(size_t size) {
    void* block = nullptr;
    Mem_AllocZero(size, &block);
    return block;
}
// The resized block, or null (the old block kept) when it cannot grow.
void* Resize(void* block, size_t size) { return Mem_Realloc(size, &block) ? block : nullptr; }
// Only the local copy of the pointer is handed over, so the caller's variable keeps its old value.
// Code that goes on using such a variable, as with threadRecords, must set it to null itself.
void FreeBlock(void* block) { Mem_Free(&block); }

// The twenty static system colours: places 0-9, then 246-255.
constexpr PaletteEntry kStaticColours[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},   {128, 128, 0, 0}, {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0},   {255, 255, 255, 0},
};

// Entries 10-245 of the default 256-entry palette: thirteen colour ramps of
// sixteen shades from bright to dark, a grey ramp from 254 down to 15, and
// four free entries.
constexpr PaletteEntry kRamps[236] = {
    {255, 167, 0, 4}, {215, 135, 0, 4}, {179, 107, 7, 4}, {151, 99, 0, 4}, {127, 83, 0, 4}, {107, 70, 0, 4}, {90, 59, 0, 4}, {75, 49, 0, 4},
    {63, 41, 0, 4}, {53, 35, 0, 4}, {45, 29, 0, 4}, {37, 25, 0, 4}, {31, 21, 0, 4}, {26, 17, 0, 4}, {22, 15, 0, 4}, {19, 12, 0, 4},
    {255, 40, 40, 4}, {214, 34, 34, 4}, {180, 28, 28, 4}, {151, 24, 24, 4}, {127, 20, 20, 4}, {107, 17, 17, 4}, {90, 14, 14, 4}, {75, 12, 12, 4},
    {63, 10, 10, 4}, {53, 8, 8, 4}, {45, 7, 7, 4}, {37, 6, 6, 4}, {31, 5, 5, 4}, {26, 4, 4, 4}, {22, 3, 3, 4}, {19, 3, 3, 4},
    {255, 80, 160, 4}, {214, 67, 134, 4}, {180, 56, 113, 4}, {151, 47, 95, 4}, {127, 40, 80, 4}, {107, 33, 67, 4}, {90, 28, 56, 4}, {75, 24, 47, 4},
    {63, 20, 40, 4}, {53, 17, 33, 4}, {45, 14, 28, 4}, {37, 12, 24, 4}, {31, 10, 20, 4}, {26, 8, 17, 4}, {22, 7, 14, 4}, {19, 6, 12, 4},
    {224, 64, 255, 4}, {188, 54, 214, 4}, {158, 45, 180, 4}, {133, 38, 151, 4}, {112, 32, 127, 4}, {94, 27, 107, 4}, {79, 22, 90, 4}, {66, 19, 75, 4},
    {56, 16, 63, 4}, {47, 13, 53, 4}, {39, 11, 45, 4}, {33, 9, 37, 4}, {28, 8, 31, 4}, {23, 7, 26, 4}, {20, 6, 22, 4}, {16, 5, 19, 4},
    {136, 72, 255, 4}, {114, 60, 214, 4}, {96, 51, 180, 4}, {81, 43, 151, 4}, {68, 36, 127, 4}, {57, 30, 107, 4}, {48, 25, 90, 4}, {40, 21, 75, 4},
    {34, 18, 63, 4}, {28, 15, 53, 4}, {24, 13, 45, 4}, {20, 11, 37, 4}, {17, 9, 31, 4}, {14, 7, 26, 4}, {12, 6, 22, 4}, {10, 5, 19, 4},
    {40, 80, 255, 4}, {34, 67, 214, 4}, {28, 56, 180, 4}, {24, 47, 151, 4}, {20, 40, 127, 4}, {17, 33, 107, 4}, {14, 28, 90, 4}, {12, 24, 75, 4},
    {10, 20, 63, 4}, {8, 17, 53, 4}, {7, 14, 45, 4}, {6, 12, 37, 4}, {5, 10, 31, 4}, {4, 8, 26, 4}, {3, 7, 22, 4}, {3, 6, 19, 4},
    {40, 170, 255, 4}, {34, 143, 214, 4}, {28, 120, 180, 4}, {24, 101, 151, 4}, {20, 85, 127, 4}, {17, 71, 107, 4}, {14, 60, 90, 4}, {12, 50, 75, 4},
    {10, 42, 63, 4}, {8, 35, 53, 4}, {7, 30, 45, 4}, {6, 25, 37, 4}, {5, 21, 31, 4}, {4, 18, 26, 4}, {3, 15, 22, 4}, {3, 12, 19, 4},
    {0, 230, 230, 4}, {0, 193, 193, 4}, {0, 162, 162, 4}, {0, 136, 136, 4}, {0, 115, 115, 4}, {0, 96, 96, 4}, {0, 81, 81, 4}, {0, 68, 68, 4},
    {0, 57, 57, 4}, {0, 48, 48, 4}, {0, 40, 40, 4}, {0, 34, 34, 4}, {0, 28, 28, 4}, {0, 24, 24, 4}, {0, 20, 20, 4}, {0, 17, 17, 4},
    {0, 200, 140, 4}, {0, 168, 118, 4}, {0, 141, 99, 4}, {0, 119, 83, 4}, {0, 100, 70, 4}, {0, 84, 59, 4}, {0, 70, 49, 4}, {0, 59, 41, 4},
    {0, 50, 35, 4}, {0, 42, 29, 4}, {0, 35, 24, 4}, {0, 29, 21, 4}, {0, 25, 17, 4}, {0, 21, 15, 4}, {0, 17, 12, 4}, {0, 15, 10, 4},
    {60, 220, 60, 4}, {50, 185, 50, 4}, {42, 155, 42, 4}, {36, 130, 36, 4}, {30, 110, 30, 4}, {25, 92, 25, 4}, {21, 77, 21, 4}, {18, 65, 18, 4},
    {15, 55, 15, 4}, {12, 46, 12, 4}, {10, 38, 10, 4}, {9, 32, 9, 4}, {7, 27, 7, 4}, {6, 23, 6, 4}, {5, 19, 5, 4}, {4, 16, 4, 4},
    {170, 235, 40, 4}, {143, 197, 34, 4}, {120, 166, 28, 4}, {101, 139, 24, 4}, {85, 117, 20, 4}, {71, 98, 17, 4}, {60, 83, 14, 4}, {50, 69, 12, 4},
    {42, 58, 10, 4}, {35, 49, 8, 4}, {30, 41, 7, 4}, {25, 35, 6, 4}, {21, 29, 5, 4}, {18, 24, 4, 4}, {15, 20, 3, 4}, {12, 17, 3, 4},
    {255, 235, 40, 4}, {214, 197, 34, 4}, {180, 166, 28, 4}, {151, 139, 24, 4}, {127, 117, 20, 4}, {107, 98, 17, 4}, {90, 83, 14, 4}, {75, 69, 12, 4},
    {63, 58, 10, 4}, {53, 49, 8, 4}, {45, 41, 7, 4}, {37, 35, 6, 4}, {31, 29, 5, 4}, {26, 24, 4, 4}, {22, 20, 3, 4}, {19, 17, 3, 4},
    {230, 170, 120, 4}, {193, 143, 101, 4}, {162, 120, 85, 4}, {136, 101, 71, 4}, {115, 85, 60, 4}, {96, 71, 50, 4}, {81, 60, 42, 4}, {68, 50, 35, 4},
    {57, 42, 30, 4}, {48, 35, 25, 4}, {40, 30, 21, 4}, {34, 25, 18, 4}, {28, 21, 15, 4}, {24, 18, 12, 4}, {20, 15, 10, 4}, {17, 12, 9, 4},
    {254, 254, 254, 4}, {244, 244, 244, 4}, {233, 233, 233, 4}, {223, 223, 223, 4}, {212, 212, 212, 4}, {202, 202, 202, 4}, {192, 192, 192, 4}, {181, 181, 181, 4},
    {171, 171, 171, 4}, {160, 160, 160, 4}, {150, 150, 150, 4}, {140, 140, 140, 4}, {129, 129, 129, 4}, {119, 119, 119, 4}, {109, 109, 109, 4}, {98, 98, 98, 4},
    {88, 88, 88, 4}, {77, 77, 77, 4}, {67, 67, 67, 4}, {57, 57, 57, 4}, {46, 46, 46, 4}, {36, 36, 36, 4}, {25, 25, 25, 4}, {15, 15, 15, 4},
    {8, 0, 0, 4}, {8, 0, 0, 4}, {8, 0, 0, 4}, {8, 0, 0, 4},
};

constexpr PaletteEntry kSixteenColours[16] = {
    {0, 0, 0, 0},     {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},   {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},   {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// Process-wide default palettes.
LogicalPalette defaultTwo;
LogicalPalette defaultSixteen;
// Not constant after start: Palette_ThreadStart can refresh its static entries, and
// Palette_MakeDefaultHPALETTE can replace entries 10-245. Code that needs a steady view copies it
// under the lock.
LogicalPalette defaultFull;

plat::Lock paletteLock;
plat::Lock& PaletteLock() { return paletteLock; }

// Grown by one pointer for each new thread and shrunk on removal, so it has no separate capacity.
// The block may move at either step, which is why it is read only under the lock.
PaletteThreadRecord** threadRecords = nullptr;
int32_t threadRecordCount = 0;

bool SameColour(const PaletteEntry& a, const PaletteEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Compares flag bytes as well as colours, so both sides must have been normalised first; a flag of
// 4 on one side alone would make equal palettes differ.
bool SameEntries(const PaletteEntry* a, const PaletteEntry* b) {
    return std::memcmp(a, b, sizeof(PaletteEntry) * PALETTE_ENTRIES) == 0;
}

// Black is moved off every index but 0 because 0 doubles as "black" in the search and "not
// computed" in the cache. Red 8 is the smallest red that leaves black's cache position: 8 >> 3 is
// 1, which gives position 1024 instead of 0.
void Normalise(PaletteEntry* entries) {
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        PaletteEntry& e = entries[i];
        e.flags = 0;
        if (i > 0 && e.red == 0 && e.green == 0 && e.blue == 0) e.red = 8;
    }
}

// The counts must be written again after a default is reset, since an empty LogicalPalette has the
// right version but a count of 0.
void WriteDefaultHeaders() {
    defaultTwo.version = defaultSixteen.version = defaultFull.version = LOGICAL_PALETTE_VERSION;
    defaultTwo.count = 2;
    defaultSixteen.count = 16;
    defaultFull.count = 256;
}

// On a palette device the static entries of the defaults follow the system's.
void CaptureSystemColours() {
    // Without a palette device, the built-in static colours stay as they are; the same holds for a
    // palette size other than 16 or 256.
    if (!plat::IsPaletteDevice()) return;
    int size = plat::GetDisplayInfo().paletteSize;
    if (size == 16) {
        PaletteEntry system[16];
        if (plat::GetSystemPaletteEntries(0, 16, system) == 16) {
            for (int i = 0; i < 16; ++i) defaultSixteen.entries[i] = {system[i].red, system[i].green, system[i].blue, 0};
        }
    } else if (size == 256) {
        PaletteEntry low[10], high[10];
        // Both halves must be read in full before either is stored, so a failed read cannot leave
        // system colours at one end and built-in ones at the other.
        if (plat::GetSystemPaletteEntries(0, 10, low) == 10 && plat::GetSystemPaletteEntries(246, 10, high) == 10) {
            for (int i = 0; i < 10; ++i) {
                defaultFull.entries[i] = {low[i].red, low[i].green, low[i].blue, 0};
                defaultFull.entries[246 + i] = {high[i].red, high[i].green, high[i].blue, 0};
            }
        }
    }
}

// The caller must hold the palette lock, because the array can be moved or shortened by another
// thread. Null means that the thread has no start in force.
PaletteThreadRecord* CurrentThreadRecord() {
    plat::ProcessId pid = plat::CurrentProcessId();
    plat::ThreadId tid = plat::CurrentThreadId();
    for (int32_t i = 0; i < threadRecordCount; ++i) {
        if (threadRecords[i]->processId == pid && threadRecords[i]->threadId == tid) return threadRecords[i];
    }
    return nullptr;
}

// Does not take the record out of its owner's list; the caller either does that first or is
// discarding the whole list. The cache and palette object go before the block that holds their
// pointers.
void FreeRecord(PaletteRecord* record) {
    FreeBlock(record->cache);
    if (record->gdiPalette) plat::DeletePalette(record->gdiPalette);
    FreeBlock(record);
}

void RemoveFromOwner(PaletteRecord* record) {
    PaletteThreadRecord* owner = record->owner;
    if (!owner) return;
    for (int32_t i = 0; i < owner->recordCount; ++i) {
        if (owner->records[i] != record) continue;
        // Closes the gap while keeping the order. Removing position 1 of 4 records moves 4 - 1 - 1
        // = 2 pointers; removing the last moves none. The capacity stays, so the room is used
        // again by the next record.
        std::memmove(owner->records + i, owner->records + i + 1, sizeof(PaletteRecord*) * (owner->recordCount - i - 1));
        --owner->recordCount;
        break;
    }
    record->owner = nullptr;
}

// Frees every record of a thread and the thread's record.
void FreeThreadRecord(PaletteThreadRecord* thread) {
    // Reference counts are not consulted: records still referenced are freed too, and pointers to
    // them are invalid from here on. RemoveFromOwner is not needed, as the list itself goes next.
    for (int32_t i = 0; i < thread->recordCount; ++i) FreeRecord(thread->records[i]);
    FreeBlock(thread->records);
    FreeBlock(thread);
}

void RemoveThreadRecord(PaletteThreadRecord* thread) {
    for (int32_t i = 0; i < threadRecordCount; ++i) {
        if (threadRecords[i] != thread) continue;
        std::memmove(threadRecords + i, threadRecords + i + 1, sizeof(PaletteThreadRecord*) * (threadRecordCount - i - 1));
        --threadRecordCount;
        break;
    }
    FreeThreadRecord(thread);
    // An empty array is freed outright, which avoids a resize to 0 bytes. If shrinking fails, the
    // old, larger block is still valid and simply stays in use.
    if (threadRecordCount == 0) {
        FreeBlock(threadRecords);
        threadRecords = nullptr;
    } else if (void* smaller = Resize(threadRecords, sizeof(PaletteThreadRecord*) * threadRecordCount)) {
        threadRecords = static_cast<PaletteThreadRecord**>(smaller);
    }
}

// The colour has red in its lowest byte. The largest result is 3 * 255 * 255 = 195075, well inside
// an int, and the entry's flag byte plays no part.
uint32_t SquaredDistance(const PaletteEntry& e, uint32_t colour) {
    int dr = static_cast<int>(e.red) - static_cast<int>(colour & 0xFF);
    int dg = static_cast<int>(e.green) - static_cast<int>((colour >> 8) & 0xFF);
    int db = static_cast<int>(e.blue) - static_cast<int>((colour >> 16) & 0xFF);
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

} // namespace

// --- the nearest-colour search ---

uint32_t Palette_PackedDistance(const PaletteEntry& entry, uint32_t colour) {
    auto lane = [](int a, int b) { return (a - b) * (a - b); };
    uint32_t redGreen = static_cast<uint32_t>(lane(entry.red, colour & 0xFF) + lane(entry.green, (colour >> 8) & 0xFF));
    // The flag byte counts as a fourth channel: an entry with flag 4 measured against a colour
    // whose top byte is 0 is 16 further away than its colour alone would make it.
    uint32_t blueFlag =
        static_cast<uint32_t>(lane(entry.blue, (colour >> 16) & 0xFF) + lane(entry.flags, (colour >> 24) & 0xFF));
    // A pair sum can pass 16 bits, so the halves are added separately. Red and blue both off by
    // 255 give 65025 + 65025 in the low half, which is cut to 65535, where SquaredDistance would
    // give 130050. Very distant entries can therefore rank differently on the two roads.
    uint32_t low = std::min<uint32_t>(0xFFFF, (redGreen & 0xFFFF) + (blueFlag & 0xFFFF));
    uint32_t high = std::min<uint32_t>(0xFFFF, (redGreen >> 16) + (blueFlag >> 16));
    return (high << 16) | low;
}

void Palette_PackedDistancePair(const PaletteEntry* pair, uint32_t colour, uint32_t* first, uint32_t* second) {
    *first = Palette_PackedDistance(pair[0], colour);
    *second = Palette_PackedDistance(pair[1], colour);
}

// May be called while searches run: the pointer is atomic and each packed search loads it once, so
// a search already under way finishes with the step it began with.
void Palette_UseFastDistancePair(PaletteDistancePairFn step) { fastDistancePair = step; }

int Palette_FindNearestPlain(const PaletteEntry* entries, int count, uint32_t colour) {
    if (!entries || count <= 0) return 0;
    int base = 0;
    if (count == PALETTE_ENTRIES) {
        // The top byte of the colour is masked off, so 0xFF000000 counts as black too. Only a full
        // palette takes this shortcut; with any other count, black is searched for like other
        // colours and entry 0 takes part.
        if ((colour & 0xFFFFFF) == 0) return 0;
        base = 1;
    }
    int best = base;
    uint32_t bestDistance = SquaredDistance(entries[base], colour);
    if (bestDistance == 0) return best;
    for (int i = base + 1; i < count; ++i) {
        uint32_t distance = SquaredDistance(entries[i], colour);
        // Accepting equal distances makes the later entry win. For red 10, an entry of red 5 at
        // index 3 and one of red 15 at index 7 are both 25 away, and 7 is answered. Exact matches
        // are the exception: the first one ends the search.
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

int Palette_FindNearestPacked(const PaletteEntry* entries, int count, uint32_t colour) {
    if (!entries || count <= 0) return 0;
    int base = 0;
    if (count == PALETTE_ENTRIES) {
        if ((colour & 0xFFFFFF) == 0) return 0;
        base = 1;
    }
    int best = base;
    // The largest value lets the first pair, or the lone entry when count is 1, always be
    // accepted, so no distance has to be measured beforehand.
    uint32_t bestDistance = UINT32_MAX;
    const PaletteDistancePairFn fast = fastDistancePair.load(std::memory_order_relaxed);
    const PaletteDistancePairFn step = fast ? fast : &Palette_PackedDistancePair;
    int i = base;
    // With 256 entries the pairs run (1, 2) to (253, 254), which leaves entry 255 for the test
    // after the loop.
    for (; i + 1 < count; i += 2) {
        uint32_t first, second;
        step(entries + i, colour, &first, &second);
        // Ties depend on where the pairs fall. Equal distances at 1 and 2 share a pair and give 1;
        // at 2 and 3 they lie in different pairs, and the `<=` below gives 3. Starting from
        // another base would change such answers.
        int winner = second < first ? i + 1 : i;
        uint32_t distance = second < first ? second : first;
        if (distance <= bestDistance) {
            best = winner;
            bestDistance = distance;
            // Returning here, not just leaving the loop, keeps an equal match in the unpaired last
            // entry from replacing this one.
            if (distance == 0) return best;
        }
    }
    if (i < count && Palette_PackedDistance(entries[i], colour) <= bestDistance) best = i;
    return best;
}

int Palette_FindNearest(const PaletteEntry* entries, int count, uint32_t colour) {
    // The choice can affect the answer as well as the speed, since the two roads differ in ties,
    // in saturation and in their use of the flag byte.
    if (GetProcessorFeatures() & PROCESSOR_FEATURE_MMX) return Palette_FindNearestPacked(entries, count, colour);
    return Palette_FindNearestPlain(entries, count, colour);
}

// --- palette records ---

PaletteRecord* Palette_GetShared(const LogicalPalette* palette) {
    if (!palette) return nullptr;
    AttachCallingThread();
    PaletteEntry entries[PALETTE_ENTRIES];
    // All 256 entries are taken whatever the palette's count says. For a two-colour palette, the
    // zero entries 2-255 become RGB(8, 0, 0) in the normalised copy.
    std::memcpy(entries, palette->entries, sizeof entries);
    Normalise(entries);

    plat::LockGuard guard(PaletteLock());
    PaletteThreadRecord* thread = CurrentThreadRecord();
    if (!thread) return nullptr;
    for (int32_t i = 0; i < thread->recordCount; ++i) {
        PaletteRecord* record = thread->records[i];
        if (SameEntries(record->palette.entries, entries)) {
            ++record->refCount;
            return record;
        }
    }
    // Room is made before the record is allocated, so that adding it to the list cannot fail
    // later. The capacity goes 0, 8, 16 and so on; when growing fails, the old list remains whole
    // and null is answered.
    if (thread->recordCount == thread->recordCapacity) {
        int32_t capacity = thread->recordCapacity + kRecordGrowth;
        void* grown = Resize(thread->records, sizeof(PaletteRecord*) * capacity);
        if (!grown) return nullptr;
        thread->records = static_cast<PaletteRecord**>(grown);
        thread->recordCapacity = capacity;
    }
    void* block = AllocZero(sizeof(PaletteRecord));
    if (!block) return nullptr;
    // Built inside a plain heap block, which FreeRecord later gives back without running a
    // destructor. A member that needs one would break that.
    auto* record = new (block) PaletteRecord();
    record->palette.version = LOGICAL_PALETTE_VERSION;
    record->palette.count = PALETTE_ENTRIES;
    std::memcpy(record->palette.entries, entries, sizeof entries);
    record->cache = nullptr;
    record->gdiPalette = nullptr;
    // Passing 255 entries avoids the shortcut that answers 0 for black in a full palette, and the
    // 1 turns the result back into a full index. With the built-in default palette, entries
    // 242-245 are RGB(8, 0, 0) at distance 64; position 244 of the shortened array wins, giving
    // 245.
    record->darkestIndex = 1 + Palette_FindNearest(entries + 1, PALETTE_ENTRIES - 1, 0);
    record->refCount = 1;
    record->owner = thread;
    thread->records[thread->recordCount++] = record;
    return record;
}

// The caller must already hold a reference, otherwise the record could be freed before the lock is
// taken.
int Palette_AddRef(PaletteRecord* record) {
    if (!record) return 0;
    plat::LockGuard guard(PaletteLock());
    return ++record->refCount;
}

int Palette_Release(PaletteRecord* record) {
    if (!record) return 0;
    plat::LockGuard guard(PaletteLock());
    if (record->refCount <= 0) return 0;
    if (--record->refCount > 0) return record->refCount;
    // The record must leave the list before it is freed, because the owner is read from the record
    // itself. Both steps happen under one lock, so no search of the list can meet a freed record.
    RemoveFromOwner(record);
    FreeRecord(record);
    return 0;
}

PaletteRecord* Palette_GetThreadDefault() {
    AttachCallingThread();
    plat::LockGuard guard(PaletteLock());
    PaletteThreadRecord* thread = CurrentThreadRecord();
    if (!thread || thread->recordCount == 0) return nullptr;
    // Chosen by position alone: if the first record has been released for good, the next one in
    // the list has moved up and is answered instead.
    PaletteRecord* record = thread->records[0];
    ++record->refCount;
    return record;
}

plat::PaletteHandle Palette_GetHPALETTE(PaletteRecord* record) {
    if (!record) return nullptr;
    // A stored handle that no longer names a palette is replaced by a new object instead of being
    // handed out.
    if (record->gdiPalette && plat::IsPalette(record->gdiPalette)) return record->gdiPalette;
    PaletteEntry entries[PALETTE_ENTRIES];
    std::memcpy(entries, record->palette.entries, sizeof entries);
    // The flags go into a copy, because the record's own entries must keep flag 0 for the
    // comparison in Palette_GetShared to find them again.
    for (int i = 10; i < 246; ++i) entries[i].flags = kNoCollapse;
    record->gdiPalette = plat::CreatePalette(entries, PALETTE_ENTRIES);
    return record->gdiPalette;
}

int Palette_BuildExactCache(PaletteRecord* record) {
    if (!record) return 0;
    if (!record->cache) {
        record->cache = static_cast<uint8_t*>(AllocZero(PALETTE_CACHE_SIZE));
        if (!record->cache) return 0;
    }
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        // For example, entry 10 of the built-in default, RGB(255, 167, 0), has five-bit parts 31,
        // 20 and 0, so 10 is stored at 31 * 1024 + 20 * 32 = 32384. Entry 0 stores a 0, which
        // reads as "not computed", so its position is still searched on demand.
        record->cache[PaletteCacheIndex(ColourOfEntry(record->palette.entries[i]))] = static_cast<uint8_t>(i);
    }
    return 1;
}

int Palette_LookupCached(PaletteRecord* record, uint32_t colour) {
    if (!record) return 0;
    if (!record->cache) return Palette_FindNearest(record->palette.entries, PALETTE_ENTRIES, colour);
    uint8_t& slot = record->cache[PaletteCacheIndex(colour)];
    // One position serves 8 * 8 * 8 = 512 colours, and the first of them to be looked up decides
    // the answer for the rest. A result of 0 cannot be told from an empty slot, so it is searched
    // for again each time.
    if (slot == 0) slot = static_cast<uint8_t>(Palette_FindNearest(record->palette.entries, PALETTE_ENTRIES, colour));
    return slot;
}

int Palette_GetNearestIndex(PaletteRecord* record, uint32_t colour) {
    // Black has to be answered before the cache is tried: it shares position 0 with every colour
    // up to RGB(7, 7, 7), and one of those may already have stored another index there.
    if (!record || (colour & 0xFFFFFF) == 0) return 0;
    int byRed = static_cast<int>(colour & 0xFF);
    // Saves the search in palettes such as a grey ramp: for 0x404040 the red byte is 64, and if
    // entry 64 is RGB(64, 64, 64) the answer is 64. The comparison is exact, so the cache's
    // five-bit rounding does not enter into it.
    if (ColourOfEntry(record->palette.entries[byRed]) == (colour & 0xFFFFFF)) return byRed;
    if (record->cache) return Palette_LookupCached(record, colour);
    return Palette_FindNearest(record->palette.entries, PALETTE_ENTRIES, colour);
}

void Palette_GetEntries(PaletteRecord* record, PaletteEntry* out, int first, int count) {
    if (!record || !out || first < 0 || first >= PALETTE_ENTRIES || count <= 0) return;
    // Cuts the count at the end of the palette: first 250 with count 10 copies 6 entries.
    int n = std::min(count, PALETTE_ENTRIES - first);
    std::memcpy(out, record->palette.entries + first, sizeof(PaletteEntry) * n);
}

namespace {

int SumOfDifferences(const PaletteEntry& a, const PaletteEntry& b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// Nearest entry to a colour among [from, to) by the sum of absolute
// differences; strictly smaller wins; an exact match ends the search.
// Answers whether the match is exact.
bool NearestBySum(const PaletteEntry* entries, int from, int to, const PaletteEntry& colour, int* best, int* bestSum) {
    // The best index and sum are carried in and out, so a second call can continue over another
    // range and replace the earlier find only with a strictly nearer one. An index below 0 marks
    // that nothing has been found yet.
    for (int k = from; k < to; ++k) {
        int sum = SumOfDifferences(entries[k], colour);
        if (*best < 0 || sum < *bestSum) {
            *best = k;
            *bestSum = sum;
            if (sum == 0) return true;
        }
    }
    return false;
}

} // namespace

int Palette_MakeIdentity(PaletteEntry* out, const PaletteEntry* source, uint8_t* remap) {
    if (!out || !source) return 0;
    // The output may be the source itself or overlap it, hence the test and memmove.
    if (out != source) std::memmove(out, source, sizeof(PaletteEntry) * PALETTE_ENTRIES);
    if (remap) {
        for (int i = 0; i < PALETTE_ENTRIES; ++i) remap[i] = static_cast<uint8_t>(i);
    }
    PaletteEntry system[20];
    {
        // The system colours are copied out so that the long rearrangement below runs without the
        // lock.
        plat::LockGuard guard(PaletteLock());
        for (int i = 0; i < 10; ++i) {
            system[i] = defaultFull.entries[i];
            system[10 + i] = defaultFull.entries[246 + i];
        }
    }
    bool changed = false;
    for (int s = 0; s < 20; ++s) {
        // The twenty colours map to places 0-9 and, from s = 10 on, 246-255: s = 10 gives 236 + 10
        // = 246.
        int place = s < 10 ? s : 236 + s;
        const PaletteEntry& colour = system[s];
        int chosen = -1, sum = 0;
        // Starting at the place itself leaves the places already settled out of the search. For
        // places 0-9 this range also covers 10-245; the high places need the second search for
        // that.
        bool exact = NearestBySum(out, place, PALETTE_ENTRIES, colour, &chosen, &sum);
        if (!exact && place >= 246) NearestBySum(out, 10, 246, colour, &chosen, &sum);
        // Nothing moves when the nearest entry already stands at its place, even if it is not
        // exact. The loop after this one still writes the exact system colour there, so an answer
        // of 0 does not promise that the entries equal the source.
        if (chosen == place) continue;
        // The colour standing at the place is kept when a lasting entry holds
        // it too: its pixels move there.
        int twin = -1;
        for (int k = 10; k < 246; ++k) {
            if (k != place && SameColour(out[k], out[place])) {
                twin = k;
                break;
            }
        }
        if (twin >= 0) {
            if (remap) remap[place] = static_cast<uint8_t>(twin);
        } else {
            std::swap(out[place], out[chosen]);
            if (remap) std::swap(remap[place], remap[chosen]);
        }
        changed = true;
    }
    // Overwrites all twenty places, whether they were filled by a swap or left as they stood, so
    // near matches become exact system colours with flag 0.
    for (int i = 0; i < 10; ++i) {
        out[i] = {system[i].red, system[i].green, system[i].blue, 0};
        out[246 + i] = {system[10 + i].red, system[10 + i].green, system[10 + i].blue, 0};
    }
    for (int i = 10; i < 246; ++i) {
        PaletteEntry& e = out[i];
        e.flags = kNoCollapse;
        // Colours with all three parts below 8 are just those that fall on cache position 0, so
        // they are moved off it: RGB(7, 7, 7) becomes RGB(8, 0, 0).
        if (e.red < 8 && e.green < 8 && e.blue < 8) e = {8, 0, 0, kNoCollapse};
    }
    return changed ? 1 : 0;
}

PaletteRecord* Palette_GetIdentityShared(PaletteRecord* record, uint8_t* remap) {
    if (!record) return nullptr;
    LogicalPalette identity;
    identity.count = PALETTE_ENTRIES;
    Palette_MakeIdentity(identity.entries, record->palette.entries, remap);
    PaletteEntry normalised[PALETTE_ENTRIES];
    // The comparison needs a normalised copy, because the identity entries carry flag 4 at 10-245
    // while the record's flags are all 0. The remap table is filled whichever record is answered.
    std::memcpy(normalised, identity.entries, sizeof normalised);
    Normalise(normalised);
    if (SameEntries(normalised, record->palette.entries)) {
        Palette_AddRef(record);
        return record;
    }
    return Palette_GetShared(&identity);
}

plat::PaletteHandle Palette_MakeDefaultHPALETTE(PaletteRecord* record) {
    PaletteEntry entries[PALETTE_ENTRIES];
    {
        plat::LockGuard guard(PaletteLock());
        if (record) {
            for (int i = 10; i < 246; ++i) {
                const PaletteEntry& e = record->palette.entries[i];
                // Changes the default for the whole process: later calls of
                // Palette_GetDefaultShared, on any thread, start from these colours. The static
                // places at both ends are left alone.
                defaultFull.entries[i] = {e.red, e.green, e.blue, kNoCollapse};
            }
        }
        std::memcpy(entries, defaultFull.entries, sizeof entries);
    }
    return plat::CreatePalette(entries, PALETTE_ENTRIES);
}

PaletteRecord* Palette_ThreadStart() {
    {
        plat::LockGuard guard(PaletteLock());
        // Runs on nested starts too, so each start on a palette device picks up the current system
        // colours.
        WriteDefaultHeaders();
        CaptureSystemColours();
        if (PaletteThreadRecord* thread = CurrentThreadRecord()) {
            ++thread->startCount;
        } else {
            auto* fresh = static_cast<PaletteThreadRecord*>(AllocZero(sizeof(PaletteThreadRecord)));
            // The array is grown only once the new record exists, and the count rises only after
            // both steps succeed, so a failure leaves the registered threads as they were.
            void* grown = fresh ? Resize(threadRecords, sizeof(PaletteThreadRecord*) * (threadRecordCount + 1)) : nullptr;
            if (!grown) {
                FreeBlock(fresh);
                return nullptr;
            }
            threadRecords = static_cast<PaletteThreadRecord**>(grown);
            fresh->processId = plat::CurrentProcessId();
            fresh->threadId = plat::CurrentThreadId();
            fresh->startCount = 1;
            threadRecords[threadRecordCount++] = fresh;
        }
    }
    // Called after the lock is released, as it takes the lock itself. On a thread's first start
    // the list is empty, so the default becomes record 0, the one Palette_GetThreadDefault
    // answers.
    return Palette_GetDefaultShared();
}

PaletteRecord* Palette_GetDefaultShared() {
    LogicalPalette defaults;
    {
        plat::LockGuard guard(PaletteLock());
        defaults = defaultFull;
    }
    return Palette_GetShared(&defaults);
}

void Palette_ThreadEnd() {
    plat::LockGuard guard(PaletteLock());
    PaletteThreadRecord* thread = CurrentThreadRecord();
    if (!thread) return;
    // Only the end that matches the first start goes further. After it, records made by this
    // thread are gone even if another thread still held references to them.
    if (--thread->startCount > 0) return;
    RemoveThreadRecord(thread);
}

void Palette_ProcessStart() {
    plat::LockGuard guard(PaletteLock());
    defaultTwo = {};
    defaultTwo.entries[1] = {255, 255, 255, 0};
    defaultSixteen = {};
    std::copy(std::begin(kSixteenColours), std::end(kSixteenColours), defaultSixteen.entries);
    defaultFull = {};
    for (int i = 0; i < 10; ++i) {
        defaultFull.entries[i] = kStaticColours[i];
        defaultFull.entries[246 + i] = kStaticColours[10 + i];
    }
    std::copy(std::begin(kRamps), std::end(kRamps), defaultFull.entries + 10);
    // The order counts: the resets above set each count to 0, so the headers follow them, and the
    // system colours come last because they replace built-in static entries.
    WriteDefaultHeaders();
    CaptureSystemColours();
}

void Palette_ProcessEnd() {
    plat::LockGuard guard(PaletteLock());
    // Uses FreeThreadRecord because RemoveThreadRecord would shift the array under this loop.
    // Clearing the pointer and the count afterwards leaves an empty array for a later start.
    for (int32_t i = 0; i < threadRecordCount; ++i) FreeThreadRecord(threadRecords[i]);
    FreeBlock(threadRecords);
    threadRecords = nullptr;
    threadRecordCount = 0;
}

// --- default palettes ---

const LogicalPalette* Palette_GetDefault(int modeCode) {
    // The answer points at the live process-wide palette, not a copy: the caller must not free it,
    // and its entries can change when a thread starts or a new default palette object is made.
    switch (modeCode) {
    case 1: return &defaultTwo;
    case 2:
    case 5: return &defaultSixteen;
    case 3: return &defaultFull;
    default: return nullptr;
    }
}

// The count is not limited to 256, so both arrays must hold that many elements; a count of 0 or
// less writes nothing. Red and blue change places, and the flag byte is replaced by 0.
void PaletteToRGBQuads(const PaletteEntry* entries, int count, RgbQuad* out) {
    if (!entries || !out) return;
    for (int i = 0; i < count; ++i) out[i] = {entries[i].blue, entries[i].green, entries[i].red, 0};
}

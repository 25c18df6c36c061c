/*
 * Checks the nearest-colour search, its cache, the shared palette records, the default and
 * identity palettes, and how an application hands its palette to windows. The plain and packed
 * searches are first held against hand-worked answers and brute-force versions written here; the
 * cache tests then take Palette_FindNearest as their measure. Records are counted references on a
 * per-thread list, and equal palettes share one record, so the tests give their references back to
 * keep later counts right. The window tests put small fakes behind the library's service
 * functions, which must be installed before a palette operation reaches a window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/support/exports_check.h"
#include "tests/support/library_fixture.h"

namespace {

// Red is in the lowest byte: Rgb(10, 20, 30) is 0x1E140A. The parts are not masked, so each must
// lie in 0 to 255 or it would spill into its neighbour.
constexpr uint32_t Rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// Leaves the flag byte out, so comparisons made through it hold between entries that differ only
// in their flags.
uint32_t ColourOf(const PaletteEntry& e) { return Rgb(e.red, e.green, e.blue); }

bool SameRgb(const PaletteEntry& a, const PaletteEntry& b) { return ColourOf(a) == ColourOf(b); }

// Returns a copy, so a test can change entries without touching the palette the library itself
// uses.
LogicalPalette DefaultPalette() { return *Palette_GetDefault(3); }

// 256 distinct entries (entry 0 black), with the corners of the colour cube so
// that every colour has an entry within distance 128 on each axis.
LogicalPalette RandomPalette(uint32_t seed) {
    std::mt19937 random(seed);
    // Black starts out as used, and the corners join it below, so the random part can repeat
    // neither and entry 0 stays the only black.
    std::set<uint32_t> used = {0};
    LogicalPalette palette;
    palette.count = PALETTE_ENTRIES;
    int n = 1;
    for (int corner = 1; corner < 8; ++corner) {
        // The bits of the corner number choose the high or low end of each axis. Low red is 8, not
        // 0, so corner 2 becomes (8, 255, 0). Black itself is corner 0, which the loop leaves out
        // because entry 0 has it.
        uint32_t c = Rgb(corner & 1 ? 255 : 8, corner & 2 ? 255 : 0, corner & 4 ? 255 : 0);
        used.insert(c);
        palette.entries[n++] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
    }
    while (n < PALETTE_ENTRIES) {
        uint32_t c = random() & 0xFFFFFF;
        // The insertion reports false for a colour already present; the draw is then repeated
        // without moving n, so the palette always fills up with distinct entries.
        if (!used.insert(c).second) continue;
        palette.entries[n++] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
    }
    return palette;
}

// The true nearest entry by squared distance over [from, count), or -1 when
// two entries are equally near.
int BruteNearest(const PaletteEntry* entries, int from, int count, uint32_t colour, uint32_t* distance = nullptr) {
    int best = -1;
    uint32_t bestDistance = UINT32_MAX;
    bool tie = false;
    for (int i = from; i < count; ++i) {
        int dr = entries[i].red - int(colour & 0xFF), dg = entries[i].green - int((colour >> 8) & 0xFF),
            db = entries[i].blue - int((colour >> 16) & 0xFF);
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        // Only a strictly smaller distance replaces the best, and doing so clears the tie: an
        // earlier tie at a greater distance no longer matters.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
            tie = false;
        } else if (d == bestDistance) {
            tie = true;
        }
    }
    // The distance is handed out even when the answer is -1 for a tie. With no entries to look at
    // it stays UINT32_MAX.
    if (distance) *distance = bestDistance;
    return tie ? -1 : best;
}

class Palettes : public quilltest::LibraryFixture {};

// --- the nearest-colour search ---

enum Road { PLAIN, PACKED };

// Each case holds one answer per search because they settle some inputs differently. For the flag
// byte case, colour (12, 10, 10) is 4 from the first entry and 9 from the second; the packed
// search adds 40 * 40 = 1600 to the first, so it answers 1 where the plain one answers 0.
struct SearchCase {
    const char* what;
    std::vector<PaletteEntry> entries;
    uint32_t colour;
    int plain;
    int packed;
};

// Ties show the difference in order. Red 20 is 100 away from both red 10 and red 30: the plain
// search moves on to the later entry, 1, while the packed one compares the two inside their pair
// and keeps the first, 0. When the equal entries are in different pairs, both searches take the
// later.
TEST(PaletteSearch, BothRoadsOnHandWorkedCases) {
    const std::vector<SearchCase> cases = {
        {"exact hit ends the search", {{10, 10, 10, 0}, {20, 20, 20, 0}, {20, 20, 20, 0}}, Rgb(20, 20, 20), 1, 1},
        {"plain tie: the later entry", {{10, 0, 0, 0}, {30, 0, 0, 0}, {50, 0, 0, 0}}, Rgb(20, 0, 0), 1, 0},
        {"tie across pairs: the later pair", {{10, 0, 0, 0}, {90, 0, 0, 0}, {30, 0, 0, 0}, {95, 0, 0, 0}}, Rgb(20, 0, 0), 2, 2},
        {"odd last entry wins a tie", {{90, 0, 0, 0}, {10, 0, 0, 0}, {30, 0, 0, 0}}, Rgb(20, 0, 0), 2, 2},
        // The flag byte is measured against the colour's top byte on the
        // packed road only.
        {"flag byte", {{10, 10, 10, 40}, {15, 10, 10, 0}}, Rgb(12, 10, 10), 0, 1},
        // r² + g² = 68625 beats 65522 + 32761 saturated to 65535 on the
        // packed road, although it is truly nearer.
        {"saturation of far colours", {{255, 60, 0, 0}, {181, 181, 181, 0}}, Rgb(0, 0, 0), 0, 1},
        {"one entry", {{200, 0, 0, 0}}, Rgb(1, 2, 3), 0, 0},
    };
    for (const SearchCase& c : cases) {
        int count = static_cast<int>(c.entries.size());
        EXPECT_EQ(Palette_FindNearestPlain(c.entries.data(), count, c.colour), c.plain) << c.what;
        EXPECT_EQ(Palette_FindNearestPacked(c.entries.data(), count, c.colour), c.packed) << c.what;
    }
    // A null entry list answers 0 even with a count above 0, so that answer alone does not prove
    // that a match was found.
    EXPECT_EQ(Palette_FindNearestPlain(nullptr, 3, 0), 0);
    EXPECT_EQ(Palette_FindNearestPacked(nullptr, 3, 0), 0);
}

TEST(PaletteSearch, BlackInAFullPaletteIsEntryZero) {
    LogicalPalette palette = RandomPalette(1);
    // A second black at 7 shows which entry answers: for black itself it must be 0, though 7 is
    // just as near.
    palette.entries[7] = {0, 0, 0, 0};
    for (auto find : {Palette_FindNearestPlain, Palette_FindNearestPacked}) {
        EXPECT_EQ(find(palette.entries, 256, 0), 0);
        EXPECT_EQ(find(palette.entries, 256, 0xFF000000), 0); // only the low 24 bits count
        EXPECT_EQ(find(palette.entries, 256, Rgb(1, 0, 0)), 7); // entry 0 is left out
        // With 255 entries the rule for full palettes does not apply. The answer counts from the
        // pointer passed in, so the black at place 7 comes back as 6.
        EXPECT_EQ(find(palette.entries + 1, 255, 0), 6);
    }
}

// Distances of the packed road worked out by hand: red² + green² and blue² +
// flag² (the flag byte against the colour's top byte), added as two 16-bit
// halves with unsigned saturation.
TEST(PaletteSearch, PackedDistanceOnHandWorkedLanes) {
    struct Case {
        PaletteEntry entry;
        uint32_t colour, distance;
    };
    const Case cases[] = {
        {{255, 60, 0, 0}, 0, 0x00010C11},          // 65025 + 3600 = 0x10C11, no carry to lose
        {{181, 181, 181, 0}, 0, 0x0000FFFF},       // 0xFFF2 + 0x7FF9 saturates
        {{255, 255, 255, 255}, 0, 0x0002FFFF},     // 0x1FC02 twice: halves 2 and 0xFFFF
        {{10, 10, 10, 40}, Rgb(12, 10, 10), 1604}, // 4 + 1600 of the flag byte
        {{0, 0, 0, 0}, 0x01000000, 1},             // the colour's top byte counts
        {{7, 8, 9, 0}, Rgb(7, 8, 9), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Palette_PackedDistance(c.entry, c.colour), c.distance) << std::hex << c.colour;
}

// The entry the packed search must answer, found from all the distances at
// once (those of the rule, as the hand-worked cases check them): a distance of
// 0 ends the search at the first such entry; otherwise the last pair (an odd
// last entry counts as a pair of its own) that holds the least distance wins,
// and within it its first entry of that distance.
int BrutePacked(const PaletteEntry* entries, int count, uint32_t colour) {
    int from = 0;
    // Only a full palette is special: black answers 0 at once and any other colour is searched
    // from entry 1. From here on, d[k] belongs to entry from + k.
    if (count == PALETTE_ENTRIES) {
        if ((colour & 0xFFFFFF) == 0) return 0;
        from = 1;
    }
    std::vector<uint32_t> d;
    for (int i = from; i < count; ++i) {
        // The colour is masked to its low byte here, so the callers only shift the wanted byte
        // down.
        auto sq = [](int a, uint32_t b) { return uint32_t((a - int(b & 0xFF)) * (a - int(b & 0xFF))); };
        const uint32_t redGreen = sq(entries[i].red, colour) + sq(entries[i].green, colour >> 8);
        const uint32_t blueFlag = sq(entries[i].blue, colour >> 16) + sq(entries[i].flags, colour >> 24);
        // The two sums are added as separate 16-bit halves, and no carry passes from the low half
        // to the high one. For (255, 255, 255, 255) against 0 both sums are 0x1FC02: the low
        // halves stop at 0xFFFF and the high ones give 2, so the distance is 0x2FFFF.
        const uint32_t low = std::min<uint32_t>((redGreen & 0xFFFF) + (blueFlag & 0xFFFF), 0xFFFF);
        const uint32_t high = std::min<uint32_t>((redGreen >> 16) + (blueFlag >> 16), 0xFFFF);
        d.push_back(high << 16 | low);
    }
    // Needs at least one distance, since the minimum of an empty range may not be read; the count
    // must therefore be 1 or more.
    const uint32_t least = *std::min_element(d.begin(), d.end());
    if (least == 0) return from + int(std::find(d.begin(), d.end(), 0u) - d.begin());
    int best = -1;
    // The loop does not stop at the first hit, so a later pair replaces an earlier one, while the
    // else keeps the first entry within a pair. In a full palette the pairs are (1, 2), (3, 4) and
    // so on, and entry 255 is left single.
    for (size_t i = 0; i < d.size(); i += 2) {
        if (d[i] == least) best = from + int(i);
        else if (i + 1 < d.size() && d[i + 1] == least) best = from + int(i) + 1;
    }
    return best;
}

// Entries and colours of a few byte values, flag bytes and top bytes
// included, so that equal distances and exact hits are common.
TEST(PaletteSearch, PackedSearchAgreesWithABruteForce) {
    std::mt19937 random(7);
    const uint8_t levels[] = {0, 1, 64, 128, 200, 255};
    auto level = [&] { return levels[random() % std::size(levels)]; };
    PaletteEntry entries[PALETTE_ENTRIES];
    for (int trial = 0; trial < 3000; ++trial) {
        // The nine counts take turns and include 1, odd counts and both 255 and 256, on either
        // side of the rule for full palettes.
        const int count = std::vector<int>{1, 2, 3, 4, 7, 8, 13, 255, 256}[size_t(trial) % 9];
        // Odd trials have random flag bytes and even trials zero ones; every third trial also has
        // a random top byte in the colour. The cases thus cover flags and top byte together,
        // singly and not at all.
        for (int i = 0; i < count; ++i) entries[i] = {level(), level(), level(), trial % 2 ? level() : uint8_t(0)};
        const uint32_t colour = uint32_t(level()) | uint32_t(level()) << 8 | uint32_t(level()) << 16 |
                                uint32_t(trial % 3 ? 0 : level()) << 24;
        ASSERT_EQ(Palette_FindNearestPacked(entries, count, colour), BrutePacked(entries, count, colour))
            << "trial " << trial << " count " << count << " colour " << std::hex << colour;
    }
}

// Both roads agree with a brute-force search wherever the nearest entry is
// unique; odd counts exercise the packed road's last single entry.
TEST(PaletteSearch, BothRoadsFindTheTrueNearestWithoutTies) {
    std::mt19937 random(11);
    for (uint32_t seed : {2u, 3u, 4u}) {
        LogicalPalette palette = RandomPalette(seed);
        for (int count : {256, 255, 13, 8}) {
            // The brute force must leave out entry 0 of a full palette as the searches do, or
            // colours close to black would seem to fail.
            int from = count == 256 ? 1 : 0;
            int checked = 0;
            for (int i = 0; i < 3000; ++i) {
                uint32_t colour = random() & 0xFFFFFF;
                // Black is skipped because a full palette answers it by rule, not by distance.
                if (colour == 0) continue;
                uint32_t distance = 0;
                int expected = BruteNearest(palette.entries, from, count, colour, &distance);
                // The searches may differ on a tie, so only colours with a single nearest entry
                // are compared.
                if (expected < 0) continue;
                // With entry 0 in the search the corner colours keep the distance to 3 * 128 * 128
                // = 49152 at most, well under the limit. The short counts of 13 and 8 carry no
                // such check and rely on the skip below.
                if (count >= 255) {
                    ASSERT_LT(distance, 65535u);
                }
                if (distance >= 65535) continue; // beyond the packed road's lanes
                ++checked;
                ASSERT_EQ(Palette_FindNearestPlain(palette.entries, count, colour), expected) << count;
                ASSERT_EQ(Palette_FindNearestPacked(palette.entries, count, colour), expected) << count;
            }
            // Guards against the skips above leaving so few colours that the test would pass
            // without comparing much.
            EXPECT_GT(checked, 1000);
        }
    }
}

TEST_F(Palettes, FeatureWordChoosesTheRoad) {
    // The two entries of the saturation case: the plain search answers 0 and the packed one 1 for
    // black, so the result tells which search ran.
    PaletteEntry entries[2] = {{255, 60, 0, 0}, {181, 181, 181, 0}};
    SetProcessorFeatures(0);
    EXPECT_EQ(Palette_FindNearest(entries, 2, 0), 0);
    SetProcessorFeatures(PROCESSOR_FEATURE_MMX);
    EXPECT_EQ(Palette_FindNearest(entries, 2, 0), 1);
}

// --- the cache ---

class PaletteCache : public quilltest::LibraryFixture, public ::testing::WithParamInterface<Road> {};

TEST_P(PaletteCache, AgreesWithTheSearchOverEveryCell) {
    // The features are set before the first lookup because an empty cell is filled by
    // Palette_FindNearest, whose result depends on them.
    SetProcessorFeatures(GetParam() == PACKED ? uint32_t(PROCESSOR_FEATURE_MMX) : 0u);
    LogicalPalette source = RandomPalette(5);
    PaletteRecord* record = Palette_GetShared(&source);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(Palette_BuildExactCache(record), 1);
    ASSERT_NE(record->cache, nullptr);
    for (uint32_t cell = 0; cell < PALETTE_CACHE_SIZE; ++cell) {
        // Rebuilds a colour from a cell number: five bits each of red, green and blue, red
        // highest, with 4 added to reach the middle of the 8 values sharing a cell. Cell 0x421 has
        // 1 in each part and gives Rgb(12, 12, 12).
        uint32_t colour = Rgb((cell >> 10) << 3 | 4, ((cell >> 5) & 0x1F) << 3 | 4, (cell & 0x1F) << 3 | 4);
        ASSERT_EQ(PaletteCacheIndex(colour), cell);
        // Read before the lookup, because the lookup itself may fill the cell. A 0 means empty.
        uint8_t before = record->cache[cell];
        int index = Palette_LookupCached(record, colour);
        if (before) {
            // Filled by the exact prefill: an entry's own colour is in this cell.
            ASSERT_EQ(PaletteCacheIndex(ColourOf(record->palette.entries[before])), cell);
            ASSERT_EQ(index, before);
        } else {
            // An empty cell is answered by a full search, and the result is stored. The search is
            // made for the first colour that asks, so other colours in the same cell then get that
            // answer as well.
            ASSERT_EQ(index, Palette_FindNearest(record->palette.entries, 256, colour));
            ASSERT_EQ(record->cache[cell], index);
        }
        // The second lookup reads the stored cell and must agree with the first.
        ASSERT_EQ(Palette_LookupCached(record, colour), index);
    }
    Palette_Release(record);
}

INSTANTIATE_TEST_SUITE_P(Roads, PaletteCache, ::testing::Values(PLAIN, PACKED));

TEST_F(Palettes, ExactCacheHitsEveryEntryAndLaterEntriesWin) {
    LogicalPalette source = RandomPalette(6);
    source.entries[40] = {100, 100, 100, 0};
    // The cell keeps the top five bits of each part, and 100, 101, 102 and 103 all give 12 when
    // shifted right by 3.
    source.entries[90] = {101, 102, 103, 0}; // same cell as entry 40
    PaletteRecord* record = Palette_GetShared(&source);
    ASSERT_EQ(Palette_BuildExactCache(record), 1);
    EXPECT_EQ(record->cache[PaletteCacheIndex(Rgb(100, 100, 100))], 90);
    for (int i = 1; i < 256; ++i) {
        uint32_t colour = ColourOf(record->palette.entries[i]);
        int last = i; // the last entry whose colour falls in the same cell
        for (int j = i + 1; j < 256; ++j) {
            if (PaletteCacheIndex(ColourOf(record->palette.entries[j])) == PaletteCacheIndex(colour)) last = j;
        }
        EXPECT_EQ(Palette_LookupCached(record, colour), last);
        // Palette_GetNearestIndex first tries the entry whose number is the colour's red byte.
        // Where that entry has exactly this colour, it answers i even if the shared cell holds a
        // later entry; otherwise the cached answer comes back.
        EXPECT_EQ(Palette_GetNearestIndex(record, colour), int(colour & 0xFF) == i ? i : last);
    }
    Palette_Release(record);
}

TEST_F(Palettes, LookupsWithoutACacheSearchAndStoreNothing) {
    LogicalPalette source = RandomPalette(8);
    PaletteRecord* record = Palette_GetShared(&source);
    uint32_t colour = Rgb(77, 66, 55);
    int expected = Palette_FindNearest(record->palette.entries, 256, colour);
    EXPECT_EQ(Palette_LookupCached(record, colour), expected);
    EXPECT_EQ(Palette_GetNearestIndex(record, colour), expected);
    // Lookups do not create a cache on demand; Palette_BuildExactCache has to be called first if
    // answers are to be kept.
    EXPECT_EQ(record->cache, nullptr);
    EXPECT_EQ(Palette_LookupCached(nullptr, colour), 0);
    EXPECT_EQ(Palette_GetNearestIndex(nullptr, colour), 0);
    Palette_Release(record);
}

TEST_F(Palettes, AColourWhoseNearestIsZeroIsSearchedEveryTime) {
    LogicalPalette source = RandomPalette(9);
    PaletteRecord* record = Palette_GetShared(&source);
    ASSERT_EQ(Palette_BuildExactCache(record), 1);
    // A 0 in the cache means an empty cell, so index 0 cannot be stored as an answer. Both (0, 0,
    // 0) and (1, 1, 1) fall in cell 0, since 1 shifted right by 3 is 0.
    record->cache[0] = 0; // black's cell, shared with (1, 1, 1)
    EXPECT_EQ(Palette_LookupCached(record, 0), 0);
    EXPECT_EQ(record->cache[0], 0);
    int nearest = Palette_FindNearest(record->palette.entries, 256, Rgb(1, 1, 1));
    // In a full palette entry 0 is left out for any colour but black, so (1, 1, 1) must find
    // another entry however near black is.
    EXPECT_NE(nearest, 0);
    EXPECT_EQ(Palette_LookupCached(record, Rgb(1, 1, 1)), nearest);
    Palette_Release(record);
}

TEST_F(Palettes, NearestIndexShortcuts) {
    LogicalPalette source = RandomPalette(10);
    source.entries[0x40] = {0x40, 0x22, 0x11, 0};
    PaletteRecord* record = Palette_GetShared(&source);
    ASSERT_EQ(Palette_BuildExactCache(record), 1);
    // The cells are emptied so that whatever is found in them afterwards was stored by the calls
    // below.
    std::memset(record->cache, 0, PALETTE_CACHE_SIZE);
    EXPECT_EQ(Palette_GetNearestIndex(record, Rgb(0x40, 0x22, 0x11)), 0x40); // by its red byte
    EXPECT_EQ(record->cache[PaletteCacheIndex(Rgb(0x40, 0x22, 0x11))], 0);  // without the cache
    EXPECT_EQ(Palette_GetNearestIndex(record, 0xAB000000), 0);             // black
    uint32_t other = Rgb(3, 200, 90);
    int index = Palette_GetNearestIndex(record, other);
    EXPECT_EQ(record->cache[PaletteCacheIndex(other)], index); // through the cache
    Palette_Release(record);
}

// --- shared records ---

TEST_F(Palettes, RecordsAreNormalisedAndShared) {
    LogicalPalette a = DefaultPalette();
    // The two palettes differ only in ways that normalising removes: black in the middle becomes
    // (8, 0, 0), which the second has already, and flags are cleared. Both must therefore lead to
    // one record.
    a.entries[7] = {0, 0, 0, 0};
    a.entries[20].flags = 4;
    LogicalPalette b = DefaultPalette();
    b.entries[7] = {8, 0, 0, 0};
    PaletteRecord* first = Palette_GetShared(&a);
    PaletteRecord* second = Palette_GetShared(&b);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->palette.version, 0x300);
    EXPECT_EQ(first->palette.count, 256);
    EXPECT_EQ(first->palette.entries[7].red, 8);
    EXPECT_EQ(first->palette.entries[0].red, 0);
    for (const PaletteEntry& e : first->palette.entries) EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(ColourOf(first->palette.entries[first->darkestIndex]), Rgb(8, 0, 0));
    // Both functions answer the count after the change. One reference is added and three are
    // released, which brings the count of 2 to 0.
    EXPECT_EQ(Palette_AddRef(first), 3);
    EXPECT_EQ(Palette_Release(first), 2);
    EXPECT_EQ(Palette_Release(first), 1);
    EXPECT_EQ(Palette_Release(second), 0);
    // Gone from the list: the same entries make a new record.
    PaletteRecord* again = Palette_GetShared(&b);
    EXPECT_EQ(again->refCount, 1);
    Palette_Release(again);
    EXPECT_EQ(Palette_GetShared(nullptr), nullptr);
    EXPECT_EQ(Palette_AddRef(nullptr), 0);
    EXPECT_EQ(Palette_Release(nullptr), 0);
}

TEST_F(Palettes, OutOfMemoryLeavesTheListsAsTheyWere) {
    LogicalPalette source = RandomPalette(20);
    MemTest_FailAllocations(2); // an attempt and its retry
    EXPECT_EQ(Palette_GetShared(&source), nullptr);
    // The failed attempt must leave no half-made record behind: the next request gets a fresh one
    // with a single reference.
    PaletteRecord* record = Palette_GetShared(&source);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->refCount, 1);
    MemTest_FailAllocations(2);
    EXPECT_EQ(Palette_BuildExactCache(record), 0);
    EXPECT_EQ(record->cache, nullptr);
    // Turns off any failures still to come, so the release and later tests get their memory as
    // usual.
    MemTest_FailAllocations(0);
    Palette_Release(record);
}

TEST_F(Palettes, ThreadDefaultIsTheDefaultPalette) {
    PaletteRecord* record = Palette_GetThreadDefault();
    ASSERT_NE(record, nullptr);
    LogicalPalette defaults = DefaultPalette();
    PaletteRecord* shared = Palette_GetShared(&defaults);
    // The thread's default comes from the same list as other records, so asking for equal entries
    // gives the same pointer. Each call adds a reference, hence two releases.
    EXPECT_EQ(record, shared);
    Palette_Release(shared);
    Palette_Release(record);
}

// A record released by another thread than its maker leaves its maker's list.
TEST_F(Palettes, ReleaseOnAnotherThreadLeavesTheOwnersList) {
    LogicalPalette source = RandomPalette(12);
    PaletteRecord* record = Palette_GetShared(&source);
    // The thread is joined before the list is read again, so the release has finished by then. The
    // pointer must not be used after it, as the count has reached 0.
    std::thread([record] { EXPECT_EQ(Palette_Release(record), 0); }).join();
    PaletteRecord* fresh = Palette_GetShared(&source); // reads the list again
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->refCount, 1);
    Palette_Release(fresh);
}

TEST_F(Palettes, RecordsArePerThread) {
    LogicalPalette source = RandomPalette(13);
    PaletteRecord* mine = Palette_GetShared(&source);
    std::thread([&] {
        // Equal entries give a different record on another thread. The calls that follow in this
        // thread use expectations, not assertions, so its releases and its palette end are still
        // reached after a failure.
        PaletteRecord* theirs = Palette_GetShared(&source);
        EXPECT_NE(theirs, nullptr);
        EXPECT_NE(theirs, mine);
        Palette_Release(theirs);
        // After the thread's last palette end it has no list any more.
        Palette_ThreadEnd();
        EXPECT_EQ(Palette_GetShared(&source), nullptr);
        EXPECT_EQ(Palette_GetThreadDefault(), nullptr);
    }).join();
    Palette_Release(mine);
}

TEST_F(Palettes, ThreadStartsAreCounted) {
    PaletteRecord* started = Palette_ThreadStart();
    ASSERT_NE(started, nullptr);
    Palette_ThreadEnd(); // one start (the load's) remains
    PaletteRecord* still = Palette_GetThreadDefault();
    // Thread starts nest: one end after a second start leaves the thread's list and its default
    // record in place, so the pointer is the same.
    EXPECT_EQ(still, started);
    Palette_Release(still);
}

TEST_F(Palettes, PaletteObjectIsMadeOnce) {
    LogicalPalette source = RandomPalette(19);
    PaletteRecord* record = Palette_GetShared(&source);
    plat::PaletteHandle handle = Palette_GetHPALETTE(record);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Palette_GetHPALETTE(record), handle);
    PaletteEntry entries[256];
    ASSERT_EQ(plat::GetPaletteEntries(handle, 0, 256, entries), 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(SameRgb(entries[i], record->palette.entries[i]));
        // The ten entries at either end have flags 0, and the 236 between them have 4, although
        // the record's own entries hold 0; the flags are therefore added when the object is made.
        EXPECT_EQ(entries[i].flags, i >= 10 && i < 246 ? 4 : 0);
    }
    EXPECT_EQ(Palette_GetHPALETTE(nullptr), nullptr);
    Palette_Release(record);
    EXPECT_FALSE(plat::IsPalette(handle)); // deleted with the record
}

TEST_F(Palettes, EntriesAreCopiedOnlyFromInsideThePalette) {
    LogicalPalette source = RandomPalette(14);
    PaletteRecord* record = Palette_GetShared(&source);
    PaletteEntry out[10];
    // The fill value shows which entries were written. From 250, ten entries would pass the end at
    // 256, so only six are copied and out[6] keeps 0xEE.
    std::fill(std::begin(out), std::end(out), PaletteEntry{0xEE, 0xEE, 0xEE, 0xEE});
    Palette_GetEntries(record, out, 250, 10);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(SameRgb(out[i], record->palette.entries[250 + i]));
    EXPECT_EQ(out[6].red, 0xEE);
    std::fill(std::begin(out), std::end(out), PaletteEntry{0xEE, 0xEE, 0xEE, 0xEE});
    // A start before the first entry or at the end copies nothing; a start of -1 is not moved up
    // to 0.
    Palette_GetEntries(record, out, -1, 10);
    Palette_GetEntries(record, out, 256, 10);
    Palette_GetEntries(nullptr, out, 0, 10);
    EXPECT_EQ(out[0].red, 0xEE);
    Palette_Release(record);
}

// --- default palettes ---

TEST_F(Palettes, DefaultPalettesByMode) {
    struct {
        int mode;
        int count;
    } const cases[] = {{0, 0}, {1, 2}, {2, 16}, {3, 256}, {4, 0}, {5, 16}, {6, 0}, {7, 0}, {8, 0}};
    for (auto c : cases) {
        // With a null destination the call only answers the number of entries for the mode, so a
        // caller can ask for the size first. Modes without a palette answer 0.
        EXPECT_EQ(App_GetPaletteEntries(nullptr, c.mode, nullptr), c.count) << c.mode;
        EXPECT_EQ(App_GetPaletteQuads(nullptr, c.mode, nullptr), c.count) << c.mode;
    }
    const LogicalPalette& full = *Palette_GetDefault(3);
    EXPECT_EQ(full.version, 0x300);
    const uint32_t statics[20] = {
        Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0), Rgb(0, 0, 128),
        Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192), Rgb(192, 220, 192), Rgb(166, 202, 240),
        Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128), Rgb(255, 0, 0),   Rgb(0, 255, 0),
        Rgb(255, 255, 0),   Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255), Rgb(255, 255, 255)};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ColourOf(full.entries[i]), statics[i]);
        // The last ten fixed colours are at 246 to 255, so statics[16], blue, is entry 252.
        EXPECT_EQ(ColourOf(full.entries[246 + i]), statics[10 + i]);
        EXPECT_EQ(full.entries[i].flags, 0);
    }
    EXPECT_EQ(ColourOf(full.entries[10]), Rgb(255, 167, 0));
    EXPECT_EQ(ColourOf(full.entries[11]), Rgb(215, 135, 0));
    EXPECT_EQ(ColourOf(full.entries[12]), Rgb(179, 107, 7));
    bool grey254 = false, grey15 = false;
    for (int i = 10; i < 246; ++i) {
        EXPECT_EQ(full.entries[i].flags, 4);
        grey254 |= ColourOf(full.entries[i]) == Rgb(254, 254, 254);
        grey15 |= ColourOf(full.entries[i]) == Rgb(15, 15, 15);
    }
    EXPECT_TRUE(grey254 && grey15);
    EXPECT_EQ(ColourOf(Palette_GetDefault(2)->entries[8]), Rgb(128, 128, 128));
    EXPECT_EQ(ColourOf(Palette_GetDefault(1)->entries[1]), Rgb(255, 255, 255));

    RgbQuad quads[256];
    ASSERT_EQ(App_GetPaletteQuads(quads, 3, nullptr), 256);
    // A quad keeps blue and red under their own names, so entry 9, (166, 202, 240), must come out
    // with blue 240 and red 166, not exchanged.
    EXPECT_EQ(quads[9].blue, 240);
    EXPECT_EQ(quads[9].red, 166);
    EXPECT_EQ(quads[11].reserved, 0);
}

TEST_F(Palettes, DefaultPaletteObjectTakesARecordsColours) {
    LogicalPalette source = RandomPalette(15);
    PaletteRecord* record = Palette_GetShared(&source);
    plat::PaletteHandle handle = Palette_MakeDefaultHPALETTE(record);
    PaletteEntry entries[256];
    ASSERT_EQ(plat::GetPaletteEntries(handle, 0, 256, entries), 256);
    // The fixed places at either end keep their standard colours; only the middle follows the
    // record.
    EXPECT_EQ(ColourOf(entries[5]), Rgb(128, 0, 128));
    EXPECT_TRUE(SameRgb(entries[100], record->palette.entries[100]));
    EXPECT_EQ(entries[100].flags, 4);
    // The call also changes the palette that Palette_GetDefault(3) answers. A caller that needs
    // the unchanged default must copy it beforehand.
    EXPECT_TRUE(SameRgb(Palette_GetDefault(3)->entries[100], record->palette.entries[100]));
    plat::DeletePalette(handle);
    Palette_Release(record);
}

// --- the identity arrangement ---

TEST_F(Palettes, IdentityOfTheDefaultPaletteMovesNothing) {
    LogicalPalette source = DefaultPalette();
    PaletteEntry out[256];
    uint8_t remap[256];
    // The answer 0 says that nothing moved, yet the map is still filled in, so a caller can use it
    // without checking the answer.
    EXPECT_EQ(Palette_MakeIdentity(out, source.entries, remap), 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(remap[i], i);
        EXPECT_TRUE(SameRgb(out[i], source.entries[i]));
    }
}

TEST_F(Palettes, IdentityPutsStaticColoursInPlaceAndRemapsPixels) {
    LogicalPalette source = DefaultPalette();
    // The three swaps cover a fixed colour gone to the middle from the low end, one from the high
    // end, and two fixed places exchanged with each other.
    std::swap(source.entries[3], source.entries[100]);
    std::swap(source.entries[250], source.entries[200]);
    std::swap(source.entries[9], source.entries[248]);
    source.entries[60] = {3, 2, 1, 0}; // near black in the middle
    PaletteEntry out[256];
    uint8_t remap[256];
    EXPECT_EQ(Palette_MakeIdentity(out, source.entries, remap), 1);
    const LogicalPalette& defaults = *Palette_GetDefault(3);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(SameRgb(out[i], defaults.entries[i]));
        EXPECT_TRUE(SameRgb(out[246 + i], defaults.entries[246 + i]));
        EXPECT_EQ(out[i].flags, 0);
    }
    for (int i = 10; i < 246; ++i) EXPECT_EQ(out[i].flags, 4);
    EXPECT_EQ(ColourOf(out[60]), Rgb(8, 0, 0));
    // Every old pixel value finds its colour at its new index.
    for (int i = 0; i < 256; ++i) {
        // Entry 60 is left out because its near-black colour was changed to (8, 0, 0), so no place
        // holds the old colour any more.
        if (i == 60) continue;
        EXPECT_TRUE(SameRgb(out[remap[i]], source.entries[i])) << i;
    }
    // The map goes from old index to new: old place 3 held the colour that belongs at 100, so
    // pixels of value 3 must become 100 and the reverse.
    EXPECT_EQ(remap[3], 100);
    EXPECT_EQ(remap[100], 3);
}

TEST_F(Palettes, IdentityKeepsAColourThatHasATwin) {
    LogicalPalette source = DefaultPalette();
    source.entries[150] = source.entries[5]; // static colour 5 also at 150
    // Place 5 must get its fixed colour back, which would drop (17, 34, 51). As 120 holds that
    // colour too, old pixels of value 5 are sent there, and 150 can keep its copy of the fixed
    // colour.
    source.entries[5] = {17, 34, 51, 0};
    source.entries[120] = {17, 34, 51, 0}; // ... and place 5's colour also at 120
    PaletteEntry out[256];
    uint8_t remap[256];
    EXPECT_EQ(Palette_MakeIdentity(out, source.entries, remap), 1);
    EXPECT_EQ(remap[5], 120);
    EXPECT_EQ(remap[150], 150);
    EXPECT_TRUE(SameRgb(out[150], source.entries[150]));
    EXPECT_EQ(ColourOf(out[5]), Rgb(128, 0, 128));
    // The map may be null when only the arranged entries are wanted.
    EXPECT_EQ(Palette_MakeIdentity(out, source.entries, nullptr), 1);
}

TEST_F(Palettes, IdentitySharedRecord) {
    LogicalPalette defaults = DefaultPalette();
    PaletteRecord* record = Palette_GetShared(&defaults);
    const int held = record->refCount; // the thread's start, the 8-bit surface prototypes', ours
    uint8_t remap[256];
    PaletteRecord* same = Palette_GetIdentityShared(record, remap);
    EXPECT_EQ(same, record);
    EXPECT_EQ(record->refCount, held + 1); // and the identity's
    Palette_Release(same);

    LogicalPalette scrambled = DefaultPalette();
    std::swap(scrambled.entries[1], scrambled.entries[30]);
    PaletteRecord* other = Palette_GetShared(&scrambled);
    PaletteRecord* identity = Palette_GetIdentityShared(other, remap);
    // Putting entries 1 and 30 back gives the default palette again, so the result is the record
    // already shared for it and not a new one.
    EXPECT_EQ(identity, record);
    EXPECT_EQ(remap[1], 30);
    Palette_Release(identity);
    Palette_Release(other);
    Palette_Release(record);
    EXPECT_EQ(Palette_GetIdentityShared(nullptr, remap), nullptr);
}

// --- application palette ---

TEST_F(Palettes, FindColorIndexByMode) {
    AppContext* app = App_Create(nullptr, nullptr);
    ASSERT_NE(app, nullptr);
    PaletteRecord* palette = App_GetPalette(app);
    ASSERT_NE(palette, nullptr);
    // A top byte of 1 marks the low word as an index, which comes back without a range check:
    // 0x0100FFFF gives 0xFFFF. Callers have to test the result against the palette size, and for
    // -1 in modes that have no answer.
    struct {
        int mode;
        uint32_t colour;
        int expected;
    } const cases[] = {
        {3, 0x01000005, 5},     {6, 0x01000005, -1},  {4, Rgb(1, 2, 3), -1},  {7, 0, -1},
        {8, Rgb(255, 0, 0), -1}, {0, Rgb(1, 2, 3), -1}, {3, 0x0100FFFF, 0xFFFF}, {3, Rgb(255, 251, 240), 246},
        {3, Rgb(192, 220, 192), 8}, {3, Rgb(255, 255, 255), 255}, {3, 0, 0},  {1, Rgb(250, 250, 250), 1},
        {2, Rgb(130, 0, 0), 1}, {0x13, Rgb(0, 0, 255), 252},
    };
    for (auto c : cases) EXPECT_EQ(App_FindColorIndex(app, c.mode, c.colour), c.expected) << c.mode << " " << c.colour;
    // This colour gets its answer from the application's own palette, so the expected index is
    // worked out from that record's entries.
    uint32_t other = Rgb(77, 140, 33);
    EXPECT_EQ(App_FindColorIndex(app, 3, other), Palette_FindNearest(palette->palette.entries, 256, other));
    EXPECT_EQ(App_FindColorIndex(nullptr, 3, Rgb(255, 251, 240)), 246); // the default palette
    App_Destroy(app);
}

TEST_F(Palettes, ColourAndIndexGetters) {
    AppContext* app = App_Create(nullptr, nullptr);
    EXPECT_EQ(App_GetPaletteColor(app, 3, 9), Rgb(166, 202, 240));
    EXPECT_EQ(App_GetPaletteColor(app, 3, 256), 0u);
    EXPECT_EQ(App_GetPaletteColor(app, 3, -1), 0u);
    EXPECT_EQ(App_GetPaletteColor(app, 2, 15), Rgb(255, 255, 255));
    // The limit follows the mode: in mode 2 index 15 is the last of 16 entries, and 16 gives 0. As
    // 0 is also black, the answer alone cannot tell a bad index from a black entry.
    EXPECT_EQ(App_GetPaletteColor(app, 2, 16), 0u);
    EXPECT_EQ(App_GetPaletteColor(app, 8, 1), 0u);
    EXPECT_EQ(App_GetPaletteColorIndex(app), App_GetPalette(app)->darkestIndex);
    EXPECT_EQ(App_GetPaletteColorIndex(nullptr), 4);
    EXPECT_EQ(App_GetPalette(nullptr), nullptr);

    LogicalPalette out;
    // The structure is filled with other values first, so the checks show that version, count and
    // flags are written by the call.
    out.version = 0x5555;
    std::fill(std::begin(out.entries), std::end(out.entries), PaletteEntry{0x55, 0x55, 0x55, 0x55});
    ASSERT_EQ(App_GetPaletteEntries(&out, 3, app), 256);
    EXPECT_EQ(out.version, 0x300);
    EXPECT_EQ(out.count, 256);
    EXPECT_EQ(out.entries[100].flags, 0);
    EXPECT_TRUE(SameRgb(out.entries[100], App_GetPalette(app)->palette.entries[100]));
    App_Destroy(app);
}

TEST_F(Palettes, SetPaletteFromAPaletteObject) {
    LogicalPalette source = RandomPalette(16);
    plat::PaletteHandle handle = plat::CreatePalette(source.entries, 256);
    AppContext* app = App_Create(nullptr, handle);
    PaletteRecord* record = App_GetPalette(app);
    ASSERT_NE(record, nullptr);
    // The record takes over the palette object it was made from, so the test must not delete the
    // handle itself.
    EXPECT_EQ(record->gdiPalette, handle);
    EXPECT_TRUE(SameRgb(record->palette.entries[77], source.entries[77]));
    // The application keeps its own copy of the darkest index, which has to follow the record
    // whenever the palette changes.
    EXPECT_EQ(app->darkestIndex, record->darkestIndex);

    // Another record: the previous one is released (and with it the object).
    App_SetPalette(app, nullptr, nullptr);
    EXPECT_FALSE(plat::IsPalette(handle));
    PaletteRecord* defaults = App_GetPalette(app);
    const int held = defaults->refCount;

    // A record handed in gains the references of the application and of its
    // 8-bit screen prototype; the previous record loses them.
    PaletteRecord* given = Palette_GetShared(&source);
    App_SetPalette(app, nullptr, given);
    EXPECT_EQ(App_GetPalette(app), given);
    // One reference is the test's own and two are the application's, and destroying the
    // application must give back exactly those two.
    EXPECT_EQ(given->refCount, 3);
    EXPECT_EQ(defaults->refCount, held - 2);
    App_Destroy(app);
    EXPECT_EQ(given->refCount, 1);
    Palette_Release(given);
}

// Window services that record what the palette operations ask of windows.
struct FakeWindow {
    plat::PaletteHandle selected = nullptr;
    PaletteRecord* screenPalette = nullptr;
    int selects = 0;
};
// The service functions capture nothing, so what they need to know has to be held outside them.
// Tests set this flag between calls, and InstallWindowServices clears it.
bool fullScreenHeld = false;

// The pointer only carries the fake through the palette code and is turned back by Fake. Nothing
// may read it as a real WindowContext, so a service that does so must be replaced or removed
// first.
WindowContext* AsWindow(FakeWindow& w) { return reinterpret_cast<WindowContext*>(&w); }
FakeWindow& Fake(WindowContext* w) { return *reinterpret_cast<FakeWindow*>(w); }

void InstallWindowServices() {
    LibraryServices& services = GetLibraryServices();
    services.windowSelectedPalette = [](WindowContext* w) { return Fake(w).selected; };
    services.selectWindowPalette = [](WindowContext* w, plat::PaletteHandle p) {
        Fake(w).selected = p;
        ++Fake(w).selects;
    };
    services.setWindowScreenPalette = [](WindowContext* w, PaletteRecord* r) { Fake(w).screenPalette = r; };
    services.displayHeldByFullScreen = [] { return fullScreenHeld; };
    // The fakes are no window records: the window area's services stay away.
    services.setWindowModeWord = nullptr;
    services.destroyWindow = nullptr;
    fullScreenHeld = false;
}

TEST_F(Palettes, ChangePaletteReselectsWindowsThatHadThePreviousOne) {
    InstallWindowServices();
    AppContext* app = App_Create(nullptr, nullptr);
    plat::PaletteHandle previous = Palette_GetHPALETTE(App_GetPalette(app));
    FakeWindow follows, keeps;
    follows.selected = previous;
    plat::PaletteHandle foreign = plat::CreatePalette(Palette_GetDefault(3)->entries, 256);
    // The second window has a palette of its own selected. It stands for windows that must keep
    // their choice when the application's palette changes.
    keeps.selected = foreign;
    HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(AsWindow(follows)));
    HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(AsWindow(keeps)));

    LogicalPalette source = RandomPalette(17);
    plat::PaletteHandle fresh = plat::CreatePalette(source.entries, 256);
    App_ChangePalette(app, fresh, nullptr);
    EXPECT_EQ(App_GetPalette(app)->gdiPalette, fresh);
    EXPECT_EQ(follows.selected, fresh);
    EXPECT_EQ(follows.screenPalette, App_GetPalette(app));
    EXPECT_EQ(keeps.selected, foreign);
    EXPECT_EQ(keeps.screenPalette, nullptr);

    // The application's own record is not installed again.
    PaletteRecord* current = App_GetPalette(app);
    // The count is compared because installing the record again could leave the pointer the same
    // and still change its references.
    int references = current->refCount;
    App_ChangePalette(app, nullptr, current);
    EXPECT_EQ(App_GetPalette(app), current);
    EXPECT_EQ(current->refCount, references);

    // Outside mode 3 windows are left alone.
    App_SetDisplayMode(app, 8);
    follows.selects = 0;
    App_ChangePalette(app, nullptr, nullptr);
    EXPECT_EQ(follows.selects, 0);

    // The list is emptied before the application is destroyed, so that no fake window is left in
    // it to be taken for a real one.
    HandleList_Free(&app->windows);
    App_Destroy(app);
    // No record took over this object, so the test deletes it; the fresh one went to the
    // application's record.
    plat::DeletePalette(foreign);
}

TEST_F(Palettes, RealizePaletteSelectsIntoEveryWindowInMode3) {
    InstallWindowServices();
    AppContext* app = App_Create(nullptr, nullptr);
    FakeWindow a, b;
    HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(AsWindow(a)));
    HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(AsWindow(b)));
    LogicalPalette source = RandomPalette(18);
    plat::PaletteHandle handle = plat::CreatePalette(source.entries, 256);
    EXPECT_EQ(App_RealizePalette(app, handle), 1);
    EXPECT_EQ(App_GetPalette(app)->gdiPalette, handle);
    // Both windows started with nothing selected, so realizing reaches windows that
    // App_ChangePalette would pass over for not having had the previous palette.
    EXPECT_EQ(a.selected, handle);
    EXPECT_EQ(b.selected, handle);
    EXPECT_EQ(b.screenPalette, App_GetPalette(app));
    // The same object again installs nothing new.
    PaletteRecord* record = App_GetPalette(app);
    EXPECT_EQ(App_RealizePalette(app, handle), 1);
    EXPECT_EQ(App_GetPalette(app), record);

    App_SetDisplayMode(app, 7);
    a.selects = 0;
    // In mode 7 the call answers 7 and selects nothing, so an answer other than 0 does not mean
    // that a palette was realized.
    EXPECT_EQ(App_RealizePalette(app, handle), 7);
    EXPECT_EQ(a.selects, 0);
    EXPECT_EQ(App_RealizePalette(nullptr, handle), 0);
    HandleList_Free(&app->windows);
    App_Destroy(app);
}

TEST_F(Palettes, SelectPaletteRespectsAFullScreenWindow) {
    InstallWindowServices();
    LogicalPalette source = DefaultPalette();
    PaletteRecord* record = Palette_GetShared(&source);
    FakeWindow window;
    Window_SelectPalette(AsWindow(window), record); // no palette object yet
    EXPECT_EQ(window.selects, 0);
    // The window's screen palette is set even though there is no palette object to select; the two
    // steps do not depend on each other.
    EXPECT_EQ(window.screenPalette, record);
    plat::PaletteHandle handle = Palette_GetHPALETTE(record);
    fullScreenHeld = true;
    Window_SelectPalette(AsWindow(window), record);
    // While a full-screen window holds the display, even an existing palette object is not
    // selected. The same call works once the flag is cleared.
    EXPECT_EQ(window.selects, 0);
    fullScreenHeld = false;
    Window_SelectPalette(AsWindow(window), record);
    EXPECT_EQ(window.selected, handle);
    Window_SelectPalette(nullptr, record);
    Palette_Release(record);
}

TEST(PaletteExports, EveryOrdinal) {
    quilltest::ExpectExports({
        {19, "App_GetPalette"},
        {818, "App_GetPalette"},
        {118, "App_GetPaletteColor"},
        {119, "Palette_MakeDefaultHPALETTE"},
        {120, "App_GetPaletteEntries"},
        {121, "App_RealizePalette"},
        {122, "App_GetPaletteColorIndex"},
        {124, "Palette_GetShared"},
        {128, "Palette_GetShared"},
        {125, "Palette_Release"},
        {130, "Palette_Release"},
        {394, "Palette_Release"},
        {126, "App_ChangePalette"},
        {127, "Palette_MakeIdentity"},
        {129, "Palette_GetThreadDefault"},
        {131, "Palette_GetEntries"},
        {132, "Palette_GetIdentityShared"},
        {133, "Palette_GetNearestIndex"},
        {134, "Palette_ThreadStart"},
        {135, "Palette_ThreadEnd"},
        {157, "App_FindColorIndex"},
        {390, "Palette_AddRef"},
        {391, "Palette_LookupCached"},
        {392, "Palette_GetHPALETTE"},
        {393, "Palette_BuildExactCache"},
    });
    // Several ordinals may lead to one function. Equal addresses show that these pairs reach the
    // very same code, so a change to it affects callers of either ordinal.
    EXPECT_EQ(quilltest::ExportAddress(124), quilltest::ExportAddress(128));
    EXPECT_EQ(quilltest::ExportAddress(125), quilltest::ExportAddress(394));
}

} // namespace

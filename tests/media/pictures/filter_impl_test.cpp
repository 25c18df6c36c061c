/*
 * Tests the base class that picture filters derive from, through a subclass that supplies just the
 * pure operations. The tests set public fields such as depth and width directly, then call
 * SetLineSize, SetOutputFormat or ConvertLine. SetOutputFormat prepares the tables, an index map
 * or a colour cache, that ConvertLine reads afterwards, so it comes first except where missing
 * tables are the point of the test. The last test reaches some operations through their export
 * ordinals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/support/exports_check.h"

namespace {

// The base class with its pure operations answered trivially.
class BareFilter final : public CFilterImpl {
public:
    // The object deletes itself, so this must not be called on the filters below, which live on
    // the stack.
    void Release() override { delete this; }
    uint32_t GetFilterID() override { return 0; }
    int32_t Reserved4() override { return 0; }
    int32_t CanRead(CInputFile*) override { return 0; }
    uint32_t BeginRead(CInputFile*) override { return 0; }
    uint32_t ReadFrame(CInputFile*, uint8_t*, int32_t, uint8_t*, int32_t) override { return 0; }
};

// The count doubles as the write position and ends as the number of entries. Entries are red,
// green, blue and flags, and the rest stay zero.
FilterPalette MakePalette(std::initializer_list<FilterPaletteEntry> entries) {
    FilterPalette p{};
    p.version = FILTER_PALETTE_VERSION;
    for (const FilterPaletteEntry& e : entries) p.entries[p.count++] = e;
    return p;
}

// Picture palette P and a reordered output palette Q.
const FilterPalette kPicture = MakePalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {16, 32, 48, 0}});
// Going from the picture's indexes to these, red moves from 1 to 2 and green from 2 to 0, while
// the dark (16, 32, 48) at 3 has no equal and falls to black at 1.
const FilterPalette kOutput = MakePalette({{0, 255, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}});

TEST(FilterImpl, ANewInstanceAnswersTheBaseValues) {
    BareFilter f;
    f.width = 7;
    f.height = 5;
    EXPECT_EQ(f.GetFrameCount(), 1);
    EXPECT_EQ(f.GetCurrentFrame(), 0);
    EXPECT_EQ(f.IsAnimated(), 0);
    EXPECT_EQ(f.GetWriteDepths(), 124u);
    EXPECT_EQ(f.GetFrameValue35(), 1);
    EXPECT_EQ(f.WriteImage(nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0), 8u);
    FilterRect r{};
    // The rectangle follows the width and height set above, so it covers the whole picture.
    f.GetFrameRect(&r);
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.bottom, 5);
    EXPECT_EQ(f.GetFilePalette(), nullptr);
}

TEST(FilterImpl, SetLineSizeFollowsTheDepth) {
    // Below 8 bits a line is padded to an even number of bytes: 17 pixels of 1 bit need 3 bytes
    // and get 4. From 8 bits on there is no padding, so 5 pixels take 5 bytes. An unlisted depth
    // such as 12 is treated as one byte a pixel.
    struct Case {
        int32_t depth, width, lineSize, bytesPerPixel;
    } cases[] = {
        {1, 17, 4, 0}, {1, 16, 2, 0}, {1, 1, 2, 0}, {4, 3, 2, 0}, {4, 4, 2, 0}, {8, 5, 5, 1},
        {15, 3, 6, 2}, {16, 3, 6, 2}, {24, 3, 9, 3}, {32, 3, 12, 4}, {12, 3, 3, 1},
    };
    for (const Case& c : cases) {
        BareFilter f;
        f.depth = c.depth;
        f.width = c.width;
        f.SetLineSize();
        EXPECT_EQ(f.lineSize, c.lineSize) << c.depth << " bits, width " << c.width;
        EXPECT_EQ(f.bytesPerPixel, c.bytesPerPixel) << c.depth;
    }
}

TEST(FilterImpl, ConvertLineCoversEveryDepthPair) {
    // Bytes stand in memory order, blue first and 16-bit values low byte first. Picture entry 3,
    // (16, 32, 48), becomes 2, 4 and 6 in 5 bits each, or 0x0886, stored as 86 08. Widening leaves
    // the new low bits zero, so 31 becomes 0xF8 and not 0xFF. A fourth byte survives only from 32
    // to 32 bits.
    struct Case {
        int32_t from, to;
        std::vector<uint8_t> in, out;
        const FilterPalette* outputPalette = nullptr;
    } cases[] = {
        {8, 8, {1, 2}, {1, 2}, &kPicture}, // the picture's own palette: copied
        {8, 8, {1, 2, 3}, {2, 0, 1}, &kOutput},
        {8, 15, {1, 3}, {0x00, 0x7C, 0x86, 0x08}},
        {8, 16, {1, 3}, {0x00, 0xF8, 0x06, 0x11}},
        {8, 24, {1, 3}, {0, 0, 255, 48, 32, 16}},
        {8, 32, {1}, {0, 0, 255, 0}},
        {15, 8, {0x00, 0x7C, 0xE0, 0x03}, {2, 0}, &kOutput},
        {16, 8, {0x00, 0xF8, 0x00, 0x00}, {2, 1}, &kOutput},
        {24, 8, {0, 255, 0, 0, 0, 255}, {0, 2}, &kOutput},
        {32, 8, {0, 0, 255, 0x7F}, {2}, &kOutput},
        {15, 15, {0x34, 0x12}, {0x34, 0x12}},
        {15, 16, {0xFF, 0x7F}, {0xDF, 0xFF}},
        {15, 24, {0x1F, 0x7C}, {0xF8, 0x00, 0xF8}},
        {15, 32, {0x1F, 0x7C}, {0xF8, 0x00, 0xF8, 0x00}},
        {16, 15, {0xFF, 0xFF}, {0xFF, 0x7F}},
        {16, 16, {0x34, 0x12}, {0x34, 0x12}},
        {16, 24, {0x1F, 0xF8, 0xE0, 0x07}, {0xF8, 0x00, 0xF8, 0x00, 0xFC, 0x00}},
        {16, 32, {0x1F, 0xF8}, {0xF8, 0x00, 0xF8, 0x00}},
        {24, 15, {7, 128, 255}, {0x00, 0x7E}},
        {24, 16, {7, 128, 255}, {0x00, 0xFC}},
        {24, 24, {7, 128, 255}, {7, 128, 255}},
        {24, 32, {7, 128, 255}, {7, 128, 255, 0}},
        {32, 15, {7, 128, 255, 0x55}, {0x00, 0x7E}},
        {32, 16, {7, 128, 255, 0x55}, {0x00, 0xFC}},
        {32, 24, {7, 128, 255, 0x55}, {7, 128, 255}},
        {32, 32, {7, 128, 255, 0x55}, {7, 128, 255, 0x55}},
    };
    for (const Case& c : cases) {
        BareFilter f;
        f.depth = c.from;
        // Only an 8-bit source looks its pixels up in a palette of its own, and that must be in
        // place before the output format is set.
        if (c.from == 8) {
            ASSERT_EQ(f.AllocPalette(kPicture.count), 1);
            std::memcpy(f.palette, &kPicture, sizeof kPicture);
        }
        // kPicture in the table stands for the filter's own palette, so it is replaced by that
        // very pointer.
        const FilterPalette* out = c.outputPalette == &kPicture ? f.palette : c.outputPalette;
        ASSERT_EQ(f.SetOutputFormat(c.to, out), 0u) << c.from << " -> " << c.to;
        // Adding 1 lets 15 bits count as two bytes: 16 / 8 = 2, while 17 / 8, 25 / 8 and 33 / 8
        // still give 2, 3 and 4.
        int32_t n = static_cast<int32_t>(c.out.size()) / (c.to == 8 ? 1 : (c.to + 1) / 8);
        // No expected line contains 0xEE, so a byte left unwritten fails the comparison.
        std::vector<uint8_t> line(c.out.size(), 0xEE);
        f.ConvertLine(line.data(), c.in.data(), n);
        EXPECT_EQ(line, c.out) << c.from << " -> " << c.to;
    }
}

TEST(FilterImpl, ConvertLineLeavesTheLineWhenItsTablesAreMissing) {
    BareFilter from8;
    from8.depth = 8; // no picture palette
    // The output depth is set directly because SetOutputFormat would prepare the tables this test
    // needs to be absent.
    from8.outputDepth = 24;
    uint8_t in[3] = {1, 2, 3}, out[3] = {9, 9, 9};
    from8.ConvertLine(out, in, 1);
    EXPECT_EQ(out[0], 9);

    BareFilter to8;
    to8.depth = 24;
    to8.outputDepth = 8; // no colour cache
    to8.ConvertLine(out, in, 1);
    EXPECT_EQ(out[0], 9);
    to8.ConvertLine(out, in, 0);
}

TEST(FilterImpl, SetOutputFormatBuildsKeepsAndDropsTheIndexMap) {
    BareFilter f;
    f.depth = 8;
    ASSERT_EQ(f.AllocPalette(kPicture.count), 1);
    std::memcpy(f.palette, &kPicture, sizeof kPicture);

    EXPECT_EQ(f.SetOutputFormat(8, f.palette), 0u); // its own palette: nothing to convert
    EXPECT_EQ(f.converting, 0);
    EXPECT_EQ(f.indexMap, nullptr);

    EXPECT_EQ(f.SetOutputFormat(8, &kOutput), 0u); // another palette: an index map
    EXPECT_EQ(f.converting, 1);
    ASSERT_NE(f.indexMap, nullptr);
    // Index 1 is red in the picture's palette and 2 in the output palette.
    EXPECT_EQ(f.indexMap[1], 2);

    // A rebuilt map would hold 2 here again, so the odd value shows whether the table was left
    // alone.
    f.indexMap[1] = 77; // the same palette again keeps the tables as they are
    EXPECT_EQ(f.SetOutputFormat(8, &kOutput), 0u);
    EXPECT_EQ(f.indexMap[1], 77);

    // The copy has another address, so the match has to be found by comparing contents. The map
    // made for the earlier palette must go, or its indexes would still be applied.
    FilterPalette same = kPicture; // a copy equal to the picture's: indexes pass unchanged
    EXPECT_EQ(f.SetOutputFormat(8, &same), 0u);
    EXPECT_EQ(f.indexMap, nullptr);
    EXPECT_EQ(f.converting, 0);

    FilterPalette tooMany = kOutput;
    // Only the count is raised; it claims one entry more than an 8-bit index can reach.
    tooMany.count = 257;
    EXPECT_EQ(f.SetOutputFormat(12, &kOutput), 14u);
    EXPECT_EQ(f.SetOutputFormat(8, nullptr), 14u);
    EXPECT_EQ(f.SetOutputFormat(8, &tooMany), 14u);
    // A depth above 8 needs no output palette, so null is accepted and replaces the earlier one.
    // The filter still converts, from 8 bits to 24.
    EXPECT_EQ(f.SetOutputFormat(24, nullptr), 0u);
    EXPECT_EQ(f.outputPalette, nullptr);
    EXPECT_EQ(f.converting, 1);
}

TEST(FilterImpl, ColourCacheCellsFillAsTheyAreMet) {
    FilterPalette out = MakePalette({{0, 0, 0, 0}, {10, 10, 10, 0}, {0, 0, 255, 0}, {0, 255, 0, 0},
                                     {90, 90, 90, 0}, {255, 0, 0, 0}});
    BareFilter f;
    f.depth = 24;
    ASSERT_EQ(f.SetOutputFormat(8, &out), 0u);
    ASSERT_NE(f.colourCache, nullptr);
    // The cache is indexed by the colour cut to 5, 6 and 5 bits. For (200, 10, 10) that is 25, 2
    // and 1, or 0xC800 + 0x40 + 1 = 0xC841, which matches no palette entry and so starts unset.
    EXPECT_EQ(f.colourCache[0xF800], 5); // seeded with the palette's own colours
    EXPECT_EQ(f.colourCache[0xC841], FILTER_CACHE_UNSET);

    const uint8_t pixels[] = {0, 0, 255, 10, 10, 200}; // red; (200, 10, 10)
    uint8_t line[2] = {};
    f.ConvertLine(line, pixels, 2);
    EXPECT_EQ(line[0], 5);
    EXPECT_EQ(line[1], 5);
    EXPECT_EQ(f.colourCache[0xF800], 5);
    EXPECT_EQ(f.colourCache[0xC841], 5); // computed and kept
}

TEST(FilterImpl, FindNearestColorKeepsTheLowerIndexOnATie) {
    FilterPalette p = MakePalette({{100, 100, 100, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}, {5, 5, 0, 0}});
    EXPECT_EQ(FindNearestColor(&p, 5, 5, 1), 3);
    // Lowering the count hides the exact match at index 3 without erasing it.
    p.count = 3;
    EXPECT_EQ(FindNearestColor(&p, 5, 5, 0), 1); // entries 1 and 2 are both 10 away
    EXPECT_EQ(FindNearestColor(&p, 100, 100, 100), 0);
    p.count = 0;
    // An empty palette also answers 0, so a caller cannot tell this from a match on the first
    // entry.
    EXPECT_EQ(FindNearestColor(&p, 5, 5, 0), 0);
}

TEST(FilterImpl, AllocPaletteMakesOrClearsThePicturePalette) {
    BareFilter f;
    ASSERT_EQ(f.AllocPalette(2), 1);
    EXPECT_EQ(f.palette->version, 0x300);
    EXPECT_EQ(f.palette->count, 2);
    // This mark shows that the second call clears the entries, while the unchanged pointer shows
    // that it reuses the same palette.
    f.palette->entries[1].red = 9;
    FilterPalette* first = f.palette;
    ASSERT_EQ(f.AllocPalette(16), 1);
    EXPECT_EQ(f.palette, first);
    EXPECT_EQ(f.palette->entries[1].red, 0);
    EXPECT_EQ(f.AllocPalette(257), 0);
}

TEST(FilterImpl, ExportsTheBaseOperationsAndAnswers) {
    quilltest::ExpectExports({{237, "CFilterImpl::CFilterImpl"}, {270, "CFilterImpl::~CFilterImpl"},
                              {334, "CFilterImpl::AllocPalette"}, {357, "CFilterImpl::SetLineSize"},
                              {360, "CFilterImpl::ConvertLine"}, {635, "FindNearestColor"},
                              {654, "CFilterImpl::PrepareConversion"}, {656, "CFilterImpl::BuildIndexMap"},
                              {729, "CFilterImpl::SetOutputFormat"}, {500, "CFilterImpl::GetWriteDepths"},
                              {376, "CFilterImpl::BeginWrite"}, {704, "CFilterImpl::WriteImage"},
                              {706, "CFilterImpl::WriteFrame"}, {880, "CFilterImpl::HasAlpha"},
                              {544, "CFilterImpl::GetFilePalette"}, {574, "CFilterImpl::GetFrameRect"}});
    BareFilter f;
    f.stride = 12;
    f.height = 3;
    f.frameCount = 9;
    // The exported member functions are called as plain functions that take the object as their
    // first argument. The image size is the stride times the height, 12 * 3 = 36.
    auto imageSize = reinterpret_cast<int32_t (*)(CFilterImpl*)>(quilltest::ExportAddress(482));
    auto frames = reinterpret_cast<int32_t (*)(CFilterImpl*)>(quilltest::ExportAddress(538));
    auto construct = reinterpret_cast<void (*)(CFilterImpl*)>(quilltest::ExportAddress(237));
    EXPECT_EQ(imageSize(&f), 36);
    EXPECT_EQ(frames(&f), 9);
    // Running the exported constructor over the existing object must bring back the starting
    // values, replacing the 9 frames and the stride of 12.
    construct(&f);
    EXPECT_EQ(f.GetFrameCount(), 1);
    EXPECT_EQ(f.GetStride(), 0);
}

} // namespace

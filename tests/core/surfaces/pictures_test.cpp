/*
 * Loads bitmaps from files, memory blocks and module resources into surface handles, saves
 * surfaces back, and checks pixels, palettes, alpha and error codes on the way. Input is either a
 * stored sample with a text report of its pixels, or a BmpShape that a test alters and BuildBmp
 * turns into bytes. Pixels are read back through the handle and compared with the report or the
 * shape, for palette samples by way of ShownColour. Refused loads and saves are also checked for
 * what they leave behind: the same surface, palette and alpha plane, or the same file on disk.
 * Tests that always need working copies start with REQUIRE_BLITS.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/resources.h"
#include "quillcore/core/quillcore.h"
#include "quillcore/core/surfaces/dc_surface.h"
#include "tests/core/drawing/draw_test_support.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/exports_check.h"
#include "tests/support/library_fixture.h"
#include "tests/support/pixel_report.h"
#include "tests/support/scratch_dir.h"

namespace {

using drawtest::At;
using drawtest::Rgb;
using quilltest::BmpShape;
using quilltest::BuildBmp;

using quilltest::ParseReport;
using quilltest::ReadReport;
using quilltest::ReportedPixel;

// What ImageMagick reads from a file, or nothing when it is not installed.
bool ImageMagickReads(const std::string& path, std::vector<ReportedPixel>* out) {
    // The packaged tool only: another "convert" earlier on the path may not be it.
    if (std::system("/usr/bin/convert -version 2>/dev/null | grep -q ImageMagick") != 0) return false;
    // The txt: output form prints one line of text for each pixel, which ParseReport turns into
    // positions and colours.
    std::string command = "/usr/bin/convert '" + path + "' txt:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened counts as the tool not being there, so the caller skips the
    // comparison and does not fail.
    if (!pipe) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    std::istringstream in(text);
    *out = ParseReport(in);
    // True means that the tool ran, not that it could read the picture: in that case the list
    // comes back short or empty, and the caller has to check its size.
    return true;
}

// The colour a loaded palette picture shows for a pixel that ImageMagick
// reports: 1- and 4-bit pictures are widened to 8 bits with their colours at
// entries 10 on, a 4-bit pixel 0 showing entry 0 of the library's palette
// (black); a palette keeps exact black only at entry 0 (elsewhere it becomes
// RGB(8, 0, 0), black being the usual transparent colour).
uint32_t ShownColour(const ReportedPixel& p, const std::vector<uint8_t>& file) {
    // The fixed offsets are those of a 14-byte file header followed by a 40-byte info header: 10
    // is the row offset, 18 the width, 22 the height and 28 the bit count.
    const int bits = file[28];
    if (bits > 8) return p.colour;
    // Only the low two bytes of each field are read, which is enough for small samples. The height
    // is taken as positive, so the file has to be bottom-up.
    const uint32_t rowsAt = file[10] | file[11] << 8;
    const int32_t width = file[18] | file[19] << 8, height = file[22] | file[23] << 8;
    const size_t pitch = quilltest::BmpPitch(width, bits);
    // The last row of the file is the top of the picture, so y = 0 reads row height - 1.
    const uint8_t* row = file.data() + rowsAt + static_cast<size_t>(height - 1 - p.y) * pitch;
    const uint32_t bit = static_cast<uint32_t>(p.x * bits);
    // The leftmost pixel sits in the highest bits of its byte. With 4 bits, x = 0 shifts by 8 - 4
    // - 0 = 4 and x = 1 by 8 - 4 - 4 = 0; with 1 bit, x = 3 shifts by 4.
    const uint32_t value = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    const uint32_t entry = bits == 8 ? value : bits == 4 && value == 0 ? 0 : 10 + value;
    // Entry 0 is black whatever colour the file gave its pixel value 0, so the reported colour is
    // not used.
    if (bits == 4 && value == 0) return 0;
    return p.colour == 0 && entry != 0 ? Rgb(8, 0, 0) : p.colour;
}

class Pictures : public quilltest::LibraryFixture {
protected:
    quilltest::ScratchDir scratch;

    // Writing the same name again replaces the earlier bytes, which the table-driven tests use to
    // run all their cases through one file. The path is returned so that it can go straight into a
    // load.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = scratch.File(name);
        quilltest::WriteWholeFile(path, bytes);
        return path;
    }
};

TEST(PictureLayout, HeaderPitchAndSize) {
    struct Case {
        int32_t depth, width, header, pitch;
    };
    // The header is 40 bytes plus a full colour table of 4-byte entries (2, 16 or 256 of them) or,
    // at 16 bits, three 4-byte masks: 40 + 16 * 4 = 104 at 4 bits and 40 + 12 = 52 at 16. The
    // pitch is rounded up to 4 bytes, so three 15-bit pixels take 6 bytes and then 8.
    const Case cases[] = {
        {1, 5, 48, 4},    {4, 5, 104, 4},   {8, 3, 1064, 4},  {8, 5, 1064, 8},  {15, 3, 40, 8},
        {16, 3, 52, 8},   {24, 3, 40, 12},  {24, 4, 40, 12},  {32, 3, 40, 12},  {32, 640, 40, 2560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << "/" << c.width);
        EXPECT_EQ(DIB_GetHeaderSize(c.depth), c.header);
        EXPECT_EQ(DIB_GetPitch(c.width, c.depth), c.pitch);
        EXPECT_EQ(DIB_GetSize(c.width, 7, c.depth), c.header + 7 * c.pitch);
    }
    // Sizes that a 32-bit word cannot hold answer 0.
    EXPECT_EQ(DIB_GetSize(70000, 70000, 32), 0);
    // The product has to be checked in a wider type: even the 70000 by 70000 case above needs
    // 280000 * 70000 bytes, far more than 32 bits hold.
    EXPECT_EQ(DIB_GetSize(INT32_MAX, INT32_MAX, 32), 0);
    EXPECT_EQ(DIB_GetSize(INT32_MAX, INT32_MAX, INT32_MAX), 0);
    // The width is only 1, but the padded pitch is 4 bytes, and 4 * INT32_MAX no longer fits.
    EXPECT_EQ(DIB_GetSize(1, INT32_MAX, 8), 0);
    EXPECT_EQ(DIB_GetPitch(-1, 8), 0);
    EXPECT_EQ(DIB_GetPitch(0x7FFFFFFF, 32), 0);

    // Rows follow the header, the masks of bit fields and the colour table.
    struct Bits {
        uint16_t bits;
        uint32_t compression, used;
        size_t at;
    };
    // A count of 0 means the full table for the depth, while a given count is taken as it is: 16
    // entries at 8 bits end at 40 + 64 = 104. At 24 bits a count of 2 still pushes the rows to 48,
    // and compression 3 adds 12 bytes of masks.
    const Bits bits[] = {
        {8, 0, 0, 1064}, {8, 0, 16, 104}, {4, 0, 0, 104}, {1, 0, 0, 48}, {16, 3, 0, 52},
        {16, 0, 0, 40},  {24, 0, 2, 48},  {32, 3, 0, 52},
    };
    for (const Bits& b : bits) {
        BmpShape shape;
        // DIB_GetBits takes a block that starts at the info header, as packed bitmaps in memory
        // do.
        shape.fileHeader = false;
        shape.width = 1, shape.height = 1, shape.bits = b.bits, shape.compression = b.compression, shape.used = b.used;
        std::vector<uint8_t> dib = BuildBmp(shape);
        // The largest expected offset is 1064, so the block is made long enough for each answer to
        // point inside it.
        dib.resize(2000);
        EXPECT_EQ(DIB_GetBits(dib.data()) - dib.data(), static_cast<ptrdiff_t>(b.at)) << b.bits << "/" << b.used;
    }
}

TEST_F(Pictures, LoadsWhatImageMagickWrote) {
    REQUIRE_BLITS();
    for (const char* name : {"bits1", "bits4", "bits8", "bits24", "bits32"}) {
        SCOPED_TRACE(name);
        const std::string base = (drawtest::DataDir() / "bmp" / name).string();
        const std::vector<ReportedPixel> expected = ReadReport(base + ".txt");
        const std::vector<uint8_t> file = quilltest::ReadWholeFile(base + ".bmp");
        ASSERT_FALSE(expected.empty());
        // ShownColour reads header fields at fixed offsets, so the two headers, 14 + 40 = 54
        // bytes, must be there.
        ASSERT_GT(file.size(), 54u);
        cSurfaceHandle handle;
        // The handle starts with a 1 by 1 surface, so the sizes checked below can only come from
        // the picture.
        drawtest::Make(handle, 0, 32, 1, 1);
        ASSERT_EQ(handle.LoadFromFileA((base + ".bmp").c_str(), 0), 1) << std::hex << handle.GetError();
        EXPECT_EQ(handle.GetError(), 0u);
        // This relies on the report ending with the bottom right pixel.
        EXPECT_EQ(handle.GetWidth(), expected.back().x + 1);
        EXPECT_EQ(handle.GetHeight(), expected.back().y + 1);
        EXPECT_EQ(handle.HasAlpha(), std::string(name) == "bits32");
        for (const ReportedPixel& p : expected) {
            EXPECT_EQ(At(handle, p.x, p.y), ShownColour(p, file)) << p.x << "," << p.y;
            // The report may carry no alpha for a pixel; only a value of 0 or more is compared.
            if (p.alpha >= 0 && handle.HasAlpha()) {
                EXPECT_EQ(handle.GetAlphaBits()[ptrdiff_t{p.y} * handle.GetAlphaPitch() + p.x], p.alpha);
            }
        }
    }
}

TEST_F(Pictures, PalettePicturesIntoPaletteSurfaces) {
    REQUIRE_BLITS();
    struct Case {
        const char* name;
        uint32_t flags;
    };
    // A 16-colour picture keeps its colours at entries 10 on, which the
    // identity arrangement leaves alone; an 8-bit picture keeps every colour
    // when its palette is taken as it is.
    for (const Case& c : {Case{"bits4", 0}, Case{"bits8", PICTURE_LOAD_DIB_PALETTE}}) {
        SCOPED_TRACE(c.name);
        const std::string base = (drawtest::DataDir() / "bmp" / c.name).string();
        const std::vector<ReportedPixel> expected = ReadReport(base + ".txt");
        const std::vector<uint8_t> file = quilltest::ReadWholeFile(base + ".bmp");
        cSurfaceHandle handle;
        // An 8-bit surface this time, so the colours go through its palette and are not stored
        // directly.
        drawtest::Make(handle, 0, 8, 2, 2);
        ASSERT_EQ(handle.LoadFromFileA((base + ".bmp").c_str(), c.flags), 1) << std::hex << handle.GetError();
        for (const ReportedPixel& p : expected)
            EXPECT_EQ(At(handle, p.x, p.y), ShownColour(p, file)) << p.x << "," << p.y;
    }
    // Otherwise the surface takes the picture's identity arrangement: the
    // twenty system colours at entries 0-9 and 246-255.
    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 8, 2, 2);
    const std::string path = (drawtest::DataDir() / "bmp" / "bits8.bmp").string();
    ASSERT_EQ(handle.LoadFromFileA(path.c_str(), 0), 1);
    // The expected colours come from the library's own default palette and not from the file.
    const LogicalPalette* defaults = Palette_GetDefault(3);
    ASSERT_NE(defaults, nullptr);
    // Samples from both system blocks, 0-9 and 246-255, including their inner edges 9 and 246.
    for (int i : {1, 7, 9, 246, 250, 255}) {
        const PaletteEntry& e = defaults->entries[i];
        EXPECT_EQ(handle.GetPaletteColor(i), Rgb(e.red, e.green, e.blue)) << i;
    }
}

TEST_F(Pictures, SixteenColoursLandAtEntriesTenOn) {
    REQUIRE_BLITS();
    // A 4-bit picture into an 8-bit surface, taking the picture's palette as
    // it is: its colours at entries 10 to 25, pixel 0 at entry 0.
    const std::string path = (drawtest::DataDir() / "bmp" / "bits4.bmp").string();
    const std::vector<uint8_t> file = quilltest::ReadWholeFile(path);
    // The test reads the file by hand: 54 bytes of headers, then sixteen 4-byte colours, then the
    // rows.
    ASSERT_GT(file.size(), 54u + 64u);
    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 8, 5, 3);
    // Skipping 14 bytes leaves out the file header, because a picture in memory starts at its info
    // header. No separate pointer to the rows is given, so they are found in the block itself.
    ASSERT_EQ(handle.LoadImageMemory(file.data() + 14, nullptr, PICTURE_LOAD_DIB_PALETTE), 1);
    for (int i = 0; i < 16; ++i) {
        const uint8_t* quad = file.data() + 54 + 4 * i;
        // Table entries are stored as blue, green, red and a zero byte, hence the reversed order.
        const uint32_t colour = Rgb(quad[2], quad[1], quad[0]);
        // Exact black is allowed only at entry 0, so a black among these sixteen turns up as
        // RGB(8, 0, 0).
        EXPECT_EQ(handle.GetPaletteColor(10 + i), colour ? colour : Rgb(8, 0, 0)) << i;
    }
    // Pixel values as stored: the file's rows are bottom-up, 4 bits each.
    const uint8_t* rows = file.data() + 54 + 64;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            // Five 4-bit pixels need 20 bits, which is 3 bytes padded to 4, so a row starts every
            // 4 bytes. An even x is the high half of its byte, an odd x the low half.
            const uint8_t byte = rows[(2 - y) * 4 + x / 2];
            const uint32_t v = (x & 1) ? byte & 0xF : byte >> 4;
            uint32_t index = 0;
            ASSERT_EQ(handle.GetPixelRaw(x, y, &index), 1);
            // Pixel 5 becomes entry 15, but pixel 0 goes to entry 0 and not to 10.
            EXPECT_EQ(index, v ? 10 + v : 0u) << x << "," << y;
        }

    // A 1-bit picture: its two colours at entries 10 and 11.
    BmpShape shape;
    shape.fileHeader = false;
    // A negative height marks rows stored from the top down.
    shape.width = 3, shape.height = -2, shape.bits = 1;
    shape.colours = {Rgb(9, 8, 7), Rgb(200, 100, 50)};
    shape.used = 2;
    shape.rows = {0xA0, 0, 0, 0, 0x40, 0, 0, 0}; // top-down: 1 0 1 / 0 1 0
    const std::vector<uint8_t> dib = BuildBmp(shape);
    // The handle still holds the 4-bit picture, so this load also has to replace its palette and
    // its 5 by 3 size.
    ASSERT_EQ(handle.LoadImageMemory(dib.data(), nullptr, PICTURE_LOAD_DIB_PALETTE), 1);
    EXPECT_EQ(handle.GetPaletteColor(10), Rgb(9, 8, 7));
    EXPECT_EQ(handle.GetPaletteColor(11), Rgb(200, 100, 50));
    uint32_t index = 0;
    handle.GetPixelRaw(0, 0, &index);
    EXPECT_EQ(index, 11u);
    // Pixel value 0 of a 1-bit picture goes to entry 10; the special case that sends it to entry 0
    // is for 4-bit pictures only.
    handle.GetPixelRaw(1, 0, &index);
    EXPECT_EQ(index, 10u);
    handle.GetPixelRaw(1, 1, &index);
    EXPECT_EQ(index, 11u);
}

TEST_F(Pictures, LayoutsOfTheOwnWriter) {
    REQUIRE_BLITS();
    // 16 bits as 5:6:5 bit fields and as plain 5:5:5, top-down rows, a short
    // colour table, a gap before the rows and a table in a deeper picture.
    const uint16_t pixel565 = (31 << 11) | (32 << 5) | 3, pixel555 = (1 << 10) | (31 << 5) | 16;
    struct Case {
        const char* name;
        BmpShape shape;
        uint32_t colour;
    };
    std::vector<Case> cases;
    {
        BmpShape s;
        s.width = 1, s.height = 1, s.bits = 16, s.compression = 3, s.masks = {0xF800, 0x07E0, 0x001F};
        // The low byte comes first, and the two zero bytes pad the row to 4.
        s.rows = {uint8_t(pixel565), uint8_t(pixel565 >> 8), 0, 0};
        // Each channel is moved to the top of its byte: red 31 << 3 = 248, green 32 << 2 = 128 (it
        // has 6 bits), blue 3 << 3 = 24.
        cases.push_back({"565", s, Rgb(248, 128, 24)});
    }
    {
        BmpShape s;
        s.width = 1, s.height = 1, s.bits = 16;
        s.rows = {uint8_t(pixel555), uint8_t(pixel555 >> 8), 0, 0};
        // Without masks all three channels have 5 bits: 1, 31 and 16 become 8, 248 and 128.
        cases.push_back({"555", s, Rgb(8, 248, 128)});
    }
    {
        BmpShape s; // top-down, three colours of an 8-bit table
        // The table holds three entries and not 256, so a loader that assumed a full one would
        // look for the rows far past the end of the file.
        s.width = 1, s.height = -2, s.bits = 8, s.used = 3, s.colours = {0, Rgb(1, 2, 3), Rgb(90, 80, 70)};
        // The first stored row is index 2, the last table colour, and belongs at the top; the
        // second row is index 1.
        s.rows = {2, 0, 0, 0, 1, 0, 0, 0};
        cases.push_back({"top-down", s, Rgb(90, 80, 70)});
    }
    {
        BmpShape s; // bytes between the table and the rows
        // The rows start 9 bytes after the headers, so they are found only by following the offset
        // in the file header.
        s.width = 1, s.height = 1, s.bits = 24, s.gap = 9, s.rows = {30, 20, 10, 0};
        cases.push_back({"gap", s, Rgb(10, 20, 30)});
    }
    {
        BmpShape s; // 32 bits with bit fields: the masks come before the rows
        s.width = 1, s.height = 1, s.bits = 32, s.compression = 3, s.masks = {0xFF0000, 0xFF00, 0xFF};
        s.rows = {30, 20, 10, 0};
        cases.push_back({"32-bit fields", s, Rgb(10, 20, 30)});
    }
    {
        BmpShape s; // a colour table in a 24-bit picture is skipped
        // If the table were not skipped, the pixel would be read from its first entry and show
        // RGB(1, 1, 1).
        s.width = 1, s.height = 1, s.bits = 24, s.used = 2, s.colours = {Rgb(1, 1, 1), Rgb(2, 2, 2)};
        s.rows = {30, 20, 10, 0};
        cases.push_back({"table", s, Rgb(10, 20, 30)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cSurfaceHandle handle;
        drawtest::Make(handle, 0, 24, 1, 1);
        const std::string path = Write(std::string(c.name) + ".bmp", BuildBmp(c.shape));
        ASSERT_EQ(handle.LoadFromFileA(path.c_str(), 0), 1) << std::hex << handle.GetError();
        EXPECT_EQ(At(handle, 0, 0), c.colour);
    }
    // The top-down picture keeps its row order.
    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 24, 1, 1);
    // Index 2 is the "top-down" case, so a case inserted before it would change which picture is
    // tested here.
    ASSERT_EQ(handle.LoadFromFileA(Write("second.bmp", BuildBmp(cases[2].shape)).c_str(), 0), 1);
    EXPECT_EQ(At(handle, 0, 1), Rgb(1, 2, 3));
}

TEST_F(Pictures, DamagedFilesAreRefused) {
    BmpShape good;
    good.width = 2, good.height = 2, good.bits = 24;
    // Two 24-bit pixels take 6 bytes, padded to 8, and two such rows make 16.
    good.rows.assign(16, 0x55);
    // Each call starts from a fresh copy of the good picture, so a case differs from a loadable
    // file only by its own change.
    auto with = [&](auto change) {
        BmpShape shape = good;
        change(shape);
        return BuildBmp(shape);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t error;
    };
    std::vector<uint8_t> cut = BuildBmp(good);
    cut.resize(cut.size() - 5);
    std::vector<uint8_t> headerCut = BuildBmp(good);
    // 30 bytes hold the file header and just 16 of the info header's 40 bytes.
    headerCut.resize(30);
    // The codes fall into three groups: QERR_PALETTE for a bit count or compression that is not
    // supported, QERR_END_OF_FILE when the file is shorter than its header promises, and
    // QERR_DEVICE_CONTEXT for other header values that are refused. INT32_MIN has no positive
    // counterpart, so it cannot be turned into a row count. The huge height needs 8 * 0x40000000
    // bytes, more than 32 bits hold, while 1000 by 1000 is a possible size and fails only for lack
    // of data.
    const std::vector<Case> cases = {
        {"rows cut short", cut, QERR_END_OF_FILE},
        {"header cut short", headerCut, QERR_END_OF_FILE},
        {"empty file", {}, QERR_END_OF_FILE},
        {"not a picture", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, QERR_DEVICE_CONTEXT},
        {"core header", with([](BmpShape& s) { s.headerSize = 12; }), QERR_DEVICE_CONTEXT},
        {"larger header", with([](BmpShape& s) { s.headerSize = 124; }), QERR_DEVICE_CONTEXT},
        {"run-length compression", with([](BmpShape& s) { s.bits = 8, s.compression = 1; }), QERR_PALETTE},
        {"two bits", with([](BmpShape& s) { s.bits = 2; }), QERR_PALETTE},
        {"negative width", with([](BmpShape& s) { s.width = -2; }), QERR_DEVICE_CONTEXT},
        {"zero width", with([](BmpShape& s) { s.width = 0; }), QERR_DEVICE_CONTEXT},
        {"zero height", with([](BmpShape& s) { s.height = 0; }), QERR_DEVICE_CONTEXT},
        {"lowest height", with([](BmpShape& s) { s.height = INT32_MIN; }), QERR_DEVICE_CONTEXT},
        {"huge width", with([](BmpShape& s) { s.width = 0x7FFFFFFF; }), QERR_DEVICE_CONTEXT},
        {"huge height", with([](BmpShape& s) { s.height = 0x40000000; }), QERR_DEVICE_CONTEXT},
        {"rows beyond the file", with([](BmpShape& s) { s.width = 1000, s.height = 1000; }), QERR_END_OF_FILE},
        {"too many colours", with([](BmpShape& s) { s.bits = 8, s.used = 300; }), QERR_DEVICE_CONTEXT},
        {"too many colours at 4 bits", with([](BmpShape& s) { s.bits = 4, s.used = 17; }), QERR_DEVICE_CONTEXT},
        // The rows are looked for after the 256 entries the header promises.
        {"colour table missing", with([](BmpShape& s) { s.bits = 8, s.used = 0; }), QERR_END_OF_FILE},
        {"offset beyond the file", with([](BmpShape& s) { s.rowOffset = 5000; }), QERR_END_OF_FILE},
        {"huge offset", with([](BmpShape& s) { s.rowOffset = 0xFFFFFFF0; }), QERR_END_OF_FILE},
        {"bit fields of 24 bits", with([](BmpShape& s) { s.compression = 3, s.masks = {1, 2, 4}; }),
         QERR_DEVICE_CONTEXT},
        {"odd masks", with([](BmpShape& s) { s.bits = 16, s.compression = 3, s.masks = {0xF00, 0xF0, 0xF}; }),
         QERR_DEVICE_CONTEXT},
        // Bit fields whose rows start where the masks should be: the rows are
        // looked for after the masks, and the file ends too soon.
        {"masks missing", with([](BmpShape& s) { s.bits = 16, s.compression = 3, s.rowOffset = 54; }),
         QERR_END_OF_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cSurfaceHandle handle;
        drawtest::Make(handle, 0, 32, 2, 2);
        // A marker pixel: if a refused load drew anything over the surface, or put a new one in
        // its place, the check at the end of the loop would miss it.
        handle.implementation->SetPixel(1, 1, Rgb(1, 2, 3));
        cSurfaceImplementation* before = handle.implementation;
        const std::string path = Write("damaged.bmp", c.bytes);
        EXPECT_EQ(handle.LoadFromFileA(path.c_str(), 0), 0);
        EXPECT_EQ(handle.GetError(), c.error) << std::hex << handle.GetError();
        // The pointer shows that the surface was not exchanged, the pixel below that its contents
        // were not overwritten.
        EXPECT_EQ(handle.implementation, before);
        EXPECT_EQ(handle.GetWidth(), 2);
        EXPECT_EQ(At(handle, 1, 1), Rgb(1, 2, 3));
    }

    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 32, 2, 2);
    EXPECT_EQ(handle.LoadFromFileA(scratch.File("missing.bmp").c_str(), 0), 0);
    EXPECT_EQ(handle.GetError(), QERR_OPEN);
    // A null name gets the same answer as a file that does not exist.
    EXPECT_EQ(handle.LoadFromFileW(nullptr, 0), 0);
    EXPECT_EQ(handle.GetError(), QERR_OPEN);
}

TEST_F(Pictures, RowOffsetsIntoTheHeadersReadTheRowsAfterTheTable) {
    REQUIRE_BLITS();
    // One column of two pixels, bottom-up: the file's first row is the
    // picture's bottom one.
    struct Case {
        const char* name;
        BmpShape shape;
        uint32_t top, bottom;
    };
    // The shape is passed by value, so a change made for one case does not reach the next.
    auto with = [](BmpShape shape, auto change) {
        change(shape);
        return shape;
    };
    BmpShape rgb;
    // The first stored row is the bottom one, so RGB(10, 20, 30) belongs at y = 1 and RGB(40, 50,
    // 60) at y = 0.
    rgb.width = 1, rgb.height = 2, rgb.rows = {30, 20, 10, 0, 60, 50, 40, 0};
    BmpShape indexed = rgb;
    indexed.bits = 8, indexed.used = 3, indexed.colours = {Rgb(200, 0, 0), Rgb(0, 200, 0), Rgb(0, 0, 200)};
    // Index 1, green, is at the bottom and index 2, blue, at the top.
    indexed.rows = {1, 0, 0, 0, 2, 0, 0, 0};
    BmpShape fields = rgb;
    const uint16_t red = 31 << 11, blue = 31;
    fields.bits = 16, fields.compression = 3, fields.masks = {0xF800, 0x07E0, 0x001F};
    // Full red is 31 << 11 and loads as 248; it is stored first and therefore shows at the bottom,
    // with blue above it.
    fields.rows = {uint8_t(red), uint8_t(red >> 8), 0, 0, uint8_t(blue), uint8_t(blue >> 8), 0, 0};
    // The headers end at 54 and three table entries at 66, so offset 58 points into the table and
    // is replaced by 66. In the last case 54 is exactly where the table would end, so it stands:
    // the four gap bytes, 0xEE each, become the bottom row, and the first real row moves up to the
    // top.
    const std::vector<Case> cases = {
        {"offset 0", with(rgb, [](BmpShape& s) { s.rowOffset = 0; }), Rgb(40, 50, 60), Rgb(10, 20, 30)},
        {"offset inside the file header", with(rgb, [](BmpShape& s) { s.rowOffset = 6; }), Rgb(40, 50, 60),
         Rgb(10, 20, 30)},
        {"offset inside the info header", with(rgb, [](BmpShape& s) { s.rowOffset = 20; }), Rgb(40, 50, 60),
         Rgb(10, 20, 30)},
        {"offset inside the colour table", with(indexed, [](BmpShape& s) { s.rowOffset = 58; }), Rgb(0, 0, 200),
         Rgb(0, 200, 0)},
        {"offset at the masks", with(fields, [](BmpShape& s) { s.rowOffset = 54; }), Rgb(0, 0, 248),
         Rgb(248, 0, 0)},
        // An offset at or past the end of the table is taken as it is: here
        // the first row is read from the bytes between the table and the rows.
        {"offset before a gap", with(rgb, [](BmpShape& s) { s.gap = 4, s.rowOffset = 54; }), Rgb(10, 20, 30),
         Rgb(0xEE, 0xEE, 0xEE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cSurfaceHandle handle;
        drawtest::Make(handle, 0, 24, 1, 1);
        const std::string path = Write("offset.bmp", BuildBmp(c.shape));
        ASSERT_EQ(handle.LoadFromFileA(path.c_str(), 0), 1) << std::hex << handle.GetError();
        EXPECT_EQ(handle.GetError(), 0u);
        // Asserted before the pixels are read, because y = 1 exists only if the picture's two rows
        // replaced the 1 by 1 surface.
        ASSERT_EQ(handle.GetHeight(), 2);
        EXPECT_EQ(At(handle, 0, 0), c.top);
        EXPECT_EQ(At(handle, 0, 1), c.bottom);
    }
}

// A memory surface whose pixels cannot be locked while `refuse` is set, so
// that every blit into it fails.
class UnlockableSurface : public cBufferSurface {
public:
    bool refuse = true;
    // 0 is the answer of a failed lock. The buffer itself is allocated as usual, so the failure
    // comes only when a copy wants the pixels.
    int32_t LockBuffer() override { return refuse ? 0 : cBufferSurface::LockBuffer(); }
};

UnlockableSurface* MakeUnlockable(cSurfaceHandle& handle, int32_t depth, int32_t width, int32_t height) {
    auto* surface = new UnlockableSurface;
    // The depth goes first because the size of the buffer depends on it.
    surface->SetDepth(depth);
    if (!surface->AllocBuffer(width, height)) {
        // No handle holds the surface yet, so it has to be disposed of here.
        surface->Delete();
        return nullptr;
    }
    // From here on the handle holds the surface; the returned pointer serves to switch refuse and
    // to look at its fields.
    SetSurfacePrototype(&handle, surface);
    return surface;
}

// Takes a snapshot of all 256 entries, so that a change to one colour shows when two snapshots are
// compared.
std::vector<uint32_t> PaletteColours(cSurfaceHandle& handle) {
    std::vector<uint32_t> colours;
    for (int i = 0; i < 256; ++i) colours.push_back(handle.GetPaletteColor(i));
    return colours;
}

TEST_F(Pictures, FailedLoadsLeavePaletteAndAlphaPlaneAlone) {
    REQUIRE_BLITS();
    BmpShape indexed;
    indexed.fileHeader = false, indexed.width = 1, indexed.height = 2, indexed.bits = 8, indexed.used = 3;
    indexed.colours = {Rgb(200, 0, 0), Rgb(0, 200, 0), Rgb(0, 0, 200)};
    indexed.rows = {1, 0, 0, 0, 2, 0, 0, 0};
    const std::vector<uint8_t> indexedDib = BuildBmp(indexed);

    // The copy into a surface of the picture's size fails: the surface keeps
    // its palette, whichever way it would have taken the picture's.
    for (uint32_t flags : {0u, uint32_t{PICTURE_LOAD_DIB_PALETTE}}) {
        SCOPED_TRACE(flags);
        cSurfaceHandle handle;
        // The surface has the picture's size, 1 by 2, so the load copies into it instead of making
        // a new one, and that copy is what fails.
        UnlockableSurface* surface = MakeUnlockable(handle, 8, 1, 2);
        ASSERT_NE(surface, nullptr);
        // Both the record and its colours are compared: the same record could have been edited in
        // place, and another record could hold equal colours.
        const PaletteRecord* before = surface->palette;
        const std::vector<uint32_t> colours = PaletteColours(handle);
        EXPECT_EQ(handle.LoadImageMemory(indexedDib.data(), nullptr, flags), 0);
        EXPECT_EQ(handle.GetError(), QERR_MEMORY);
        EXPECT_EQ(handle.implementation, surface);
        EXPECT_EQ(surface->palette, before);
        EXPECT_EQ(PaletteColours(handle), colours);
        // Once the copy can be made the same load changes the palette.
        surface->refuse = false;
        // The same bytes and flags now succeed, so the failure above came from the lock and not
        // from the picture.
        EXPECT_EQ(handle.LoadImageMemory(indexedDib.data(), nullptr, flags), 1);
        EXPECT_NE(PaletteColours(handle), colours);
    }

    // No memory for a surface of another size: the palette stays too. The
    // picture's palettes are kept alive elsewhere, so that the load gets as
    // far as making the new surface.
    cSurfaceHandle keepOwn, keepIdentity;
    drawtest::Make(keepOwn, 0, 8, 1, 2);
    drawtest::Make(keepIdentity, 0, 8, 1, 2);
    // One load for each way of taking the palette, matching the two flag values of the loop below.
    ASSERT_EQ(keepOwn.LoadImageMemory(indexedDib.data(), nullptr, PICTURE_LOAD_DIB_PALETTE), 1);
    ASSERT_EQ(keepIdentity.LoadImageMemory(indexedDib.data(), nullptr, 0), 1);
    for (uint32_t flags : {0u, uint32_t{PICTURE_LOAD_DIB_PALETTE}}) {
        SCOPED_TRACE(flags);
        cSurfaceHandle handle;
        // 3 by 3 differs from the picture's 1 by 2, so the load needs a new surface and runs into
        // the failing allocations.
        drawtest::Make(handle, 0, 8, 3, 3);
        cSurfaceImplementation* surface = handle.implementation;
        const PaletteRecord* before = surface->palette;
        const std::vector<uint32_t> colours = PaletteColours(handle);
        MemTest_FailAllocations(1000);
        // The answer is kept in a variable so that allocations work again before the handle is
        // examined.
        const int32_t answer = handle.LoadImageMemory(indexedDib.data(), nullptr, flags);
        MemTest_FailAllocations(0);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(handle.GetError(), QERR_MEMORY);
        EXPECT_EQ(handle.implementation, surface);
        EXPECT_EQ(handle.GetWidth(), 3);
        EXPECT_EQ(surface->palette, before);
        EXPECT_EQ(PaletteColours(handle), colours);
    }

    // A picture with an alpha plane whose copy fails: a surface without a
    // plane gets none, one with a plane keeps it as it was.
    BmpShape translucent;
    translucent.fileHeader = false, translucent.width = 1, translucent.height = 2, translucent.bits = 32;
    // The fourth byte of each pixel is its alpha: 128 in the bottom row, which is stored first,
    // and 64 in the top row.
    translucent.rows = {10, 20, 30, 128, 40, 50, 60, 64};
    const std::vector<uint8_t> translucentDib = BuildBmp(translucent);
    for (bool withPlane : {false, true}) {
        SCOPED_TRACE(withPlane);
        cSurfaceHandle handle;
        UnlockableSurface* surface = MakeUnlockable(handle, 32, 1, 2);
        ASSERT_NE(surface, nullptr);
        if (withPlane) {
            ASSERT_NE(surface->CreateAlpha(), nullptr);
            // 7 is neither of the picture's alpha values, so a plane that was partly overwritten
            // would show.
            for (int32_t y = 0; y < 2; ++y) surface->alphaRow0[ptrdiff_t{y} * surface->alphaRowStep] = 7;
        }
        const uint8_t* plane = surface->alphaRow0;
        EXPECT_EQ(handle.LoadImageMemory(translucentDib.data(), nullptr, 0), 0);
        EXPECT_EQ(handle.GetError(), QERR_MEMORY);
        EXPECT_EQ(handle.HasAlpha(), withPlane);
        // Compared in both passes: without a plane none may appear, and with one it must not be
        // exchanged for another.
        EXPECT_EQ(surface->alphaRow0, plane);
        if (withPlane) {
            for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(surface->alphaRow0[ptrdiff_t{y} * surface->alphaRowStep], 7);
        }
        surface->refuse = false;
        // The same load goes through once the surface can be locked, and it creates the plane if
        // there was none.
        ASSERT_EQ(handle.LoadImageMemory(translucentDib.data(), nullptr, 0), 1);
        ASSERT_TRUE(handle.HasAlpha());
        // The top row takes the alpha of the second stored row.
        EXPECT_EQ(handle.GetAlphaBits()[0], 64);
        EXPECT_EQ(handle.GetAlphaBits()[handle.GetAlphaPitch()], 128);
    }
}

// A compression or a bit count below 8 that pictures cannot have gets one
// answer, read from a file or from memory.
TEST_F(Pictures, UnsupportedFormsGiveOneAnswerOnBothPaths) {
    struct Case {
        int32_t bits;
        uint32_t compression;
    };
    // The first five have a bit count that is not 1, 4, 8 or more; the last three have a usable
    // bit count but an unsupported compression.
    for (const Case& c : std::vector<Case>{{0, 0}, {2, 0}, {3, 0}, {5, 0}, {7, 0}, {8, 1}, {4, 2}, {24, 4}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, compression " << c.compression);
        BmpShape shape;
        shape.width = 1, shape.height = 1, shape.bits = c.bits, shape.compression = c.compression;
        shape.rows.assign(4, 0);
        // The file is tried with its file header and as a bare bitmap that begins with the info
        // header; both must give the same code.
        for (bool fileHeader : {true, false}) {
            shape.fileHeader = fileHeader;
            cSurfaceHandle handle;
            drawtest::Make(handle, 0, 8, 2, 2);
            EXPECT_EQ(handle.LoadFromFileA(Write("unsupported.bmp", BuildBmp(shape)).c_str(), 0), 0);
            EXPECT_EQ(handle.GetError(), QERR_PALETTE) << "file, header " << fileHeader;
        }
        std::vector<uint8_t> dib = BuildBmp(shape);
        // LoadImageMemory is told no length, so the block must be longer than any header and table
        // it could read, 1064 bytes at most.
        dib.resize(2048);
        cSurfaceHandle handle;
        drawtest::Make(handle, 0, 8, 2, 2);
        EXPECT_EQ(handle.LoadImageMemory(dib.data(), nullptr, 0), 0);
        EXPECT_EQ(handle.GetError(), QERR_PALETTE) << "memory";
    }
}

TEST_F(Pictures, MemoryPicturesTheSurfaceCannotTake) {
    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 8, 2, 2);
    struct Case {
        const char* name;
        BmpShape shape;
        uint32_t error;
    };
    BmpShape rle;
    // The other two shapes are copied from this one and reset its compression, so each of the
    // three has a single reason to be refused.
    rle.fileHeader = false, rle.width = 1, rle.height = 1, rle.bits = 8, rle.compression = 2;
    BmpShape two = rle;
    two.compression = 0, two.bits = 2;
    BmpShape noWidth = rle;
    noWidth.compression = 0, noWidth.width = 0;
    for (const Case& c : std::vector<Case>{{"compression", rle, QERR_PALETTE},
                                           {"two bits", two, QERR_PALETTE},
                                           {"no width", noWidth, QERR_DEVICE_CONTEXT}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> dib = BuildBmp(c.shape);
        // Padded for the same reason as in the test before: the call cannot know where the block
        // ends.
        dib.resize(2048);
        EXPECT_EQ(handle.LoadImageMemory(dib.data(), nullptr, 0), 0);
        EXPECT_EQ(handle.GetError(), c.error);
    }
    EXPECT_EQ(handle.LoadImageMemory(nullptr, nullptr, 0), 0);

    // A surface that is only a device context takes no picture.
    plat::RgbQuad colours[1];
    std::vector<uint8_t> pixels(16);
    // Two 32-bit pixels make a pitch of 8 bytes, and two rows fill the 16 bytes of pixels exactly.
    // The target only points to them, so the vector has to outlive the DC.
    plat::DrawTarget target{pixels.data(), 2, 2, 8, 32, colours, 0};
    plat::DC* dc = plat::NewTargetDC(target);
    ASSERT_NE(dc, nullptr);
    cSurfaceHandle dcOnly;
    SetSurfacePrototype(&dcOnly, NewDCSurfaceOnDC(dc));
    BmpShape fine;
    // There is nothing wrong with this picture, so the refusal below comes from the kind of
    // surface.
    fine.fileHeader = false, fine.width = 1, fine.height = 1, fine.rows = {1, 2, 3, 0};
    const std::vector<uint8_t> dib = BuildBmp(fine);
    EXPECT_EQ(dcOnly.LoadImageMemory(dib.data(), nullptr, 0), 0);
    EXPECT_EQ(dcOnly.GetError(), QERR_PALETTE);
    // The surface was made on this DC, so it is released before the DC is deleted.
    dcOnly.Release();
    plat::DeleteDeviceContext(dc);
}

TEST_F(Pictures, BitmapResourcesOfAModule) {
    // No module lies at this address; the number only serves to name the resources registered
    // below.
    void* module = reinterpret_cast<void*>(0x7100);
    BmpShape shape;
    shape.fileHeader = false, shape.width = 1, shape.height = 1, shape.rows = {30, 20, 10, 0};
    // The table entries point to these bytes without owning them, so they have to stay in place
    // while the table is registered.
    static std::vector<uint8_t> dib;
    dib = BuildBmp(shape);
    // Resource 6 claims 30 bytes of the same data, which is less than the 40 of the info header.
    const plat::BitmapResource bitmaps[] = {{5, dib.data(), dib.size()}, {6, dib.data(), 30}};
    ASSERT_TRUE(plat::RegisterBitmapTable(module, bitmaps, 2));
    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 24, 3, 3);
    EXPECT_EQ(handle.LoadFromResource(module, 4, 0), 0); // missing
    EXPECT_EQ(handle.LoadFromResource(module, 6, 0), 0); // cut short
    EXPECT_EQ(handle.GetError(), QERR_DEVICE_CONTEXT);
    // Neither failed load changed the size of the surface.
    EXPECT_EQ(handle.GetWidth(), 3);
    // The failures above need no pixel copy, so only the successful load depends on blits and the
    // rest of the test runs without them.
    if (drawtest::BlitsAvailable()) {
        EXPECT_EQ(handle.LoadFromResource(module, 5, 0), 1);
        EXPECT_EQ(handle.GetWidth(), 1);
        EXPECT_EQ(At(handle, 0, 0), Rgb(10, 20, 30));
    }
    // The registration is not tied to this test's scope and would otherwise still be there for
    // later tests.
    plat::UnregisterResources(module);
}

TEST_F(Pictures, SavedHeadersByDepth) {
    struct Case {
        int32_t depth;
        uint16_t bits;
        uint32_t compression;
    };
    // Both 15 and 16 are stored with 16 bits per pixel. The 5:5:5 layout is what a plain 16-bit
    // bitmap means, so only 5:6:5 needs compression 3 and its masks.
    for (const Case& c : {Case{8, 8, 0}, Case{15, 16, 0}, Case{16, 16, 3}, Case{24, 24, 0}, Case{32, 32, 0}}) {
        SCOPED_TRACE(c.depth);
        cSurfaceHandle handle;
        drawtest::Make(handle, 0, c.depth, 3, 2);
        // The block has room for the rows too and is filled with 0xCC, so bytes that the save did
        // not write can be told apart.
        std::vector<uint8_t> block(static_cast<size_t>(DIB_GetSize(3, 2, c.depth)), 0xCC);
        ASSERT_EQ(handle.GetDIBSize(), static_cast<int32_t>(block.size()));
        ASSERT_EQ(handle.SaveToDIB(block.data(), nullptr, PICTURE_SAVE_HEADER_ONLY), 1);
        auto u32 = [&](size_t at) {
            // The top byte is widened to unsigned before the shift, because a byte of 128 or more
            // shifted by 24 would overflow an int.
            return block[at] | block[at + 1] << 8 | block[at + 2] << 16 | uint32_t(block[at + 3]) << 24;
        };
        EXPECT_EQ(u32(0), 40u);
        EXPECT_EQ(u32(4), 3u);
        EXPECT_EQ(u32(8), 2u); // positive: bottom-up
        EXPECT_EQ(block[12] | block[13] << 8, 1);
        EXPECT_EQ(block[14] | block[15] << 8, c.bits);
        EXPECT_EQ(u32(16), c.compression);
        // The image size field counts the padded rows: at 24 bits, 2 * 12 = 24 bytes.
        EXPECT_EQ(u32(20), 2u * static_cast<uint32_t>(DIB_GetPitch(3, c.depth)));
        // The four remaining fields, resolution and colour counts, stay zero. For 8 bits a zero
        // count stands for all 256 colours.
        for (size_t at = 24; at < 40; at += 4) EXPECT_EQ(u32(at), 0u);
        if (c.depth == 16) {
            EXPECT_EQ(u32(40), 0xF800u);
            EXPECT_EQ(u32(44), 0x07E0u);
            EXPECT_EQ(u32(48), 0x001Fu);
        }
        if (c.depth == 8) {
            // The palette's entries as blue, green, red, 0.
            const uint32_t colour = handle.GetPaletteColor(200);
            // GetPaletteColor has red in the low byte, the table wants blue first, so the bytes
            // are compared in reverse.
            EXPECT_EQ(block[40 + 4 * 200], colour >> 16 & 0xFF);
            EXPECT_EQ(block[40 + 4 * 200 + 1], colour >> 8 & 0xFF);
            EXPECT_EQ(block[40 + 4 * 200 + 2], colour & 0xFF);
            EXPECT_EQ(block[40 + 4 * 200 + 3], 0);
        }
        // Nothing was written past the header.
        EXPECT_EQ(block[static_cast<size_t>(DIB_GetHeaderSize(c.depth))], 0xCC);
    }

    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 24, 3, 2);
    EXPECT_EQ(handle.SaveToDIB(nullptr, nullptr, 0), 0);
    EXPECT_EQ(handle.GetError(), QERR_DEVICE_CONTEXT);
    cSurfaceHandle empty;
    uint8_t header[64];
    // A handle without a surface has no depth to describe, which gives a different code from a
    // missing block.
    EXPECT_EQ(empty.SaveToDIB(header, nullptr, 0), 0);
    EXPECT_EQ(empty.GetError(), QERR_PALETTE);

    // A .bmp file: "BM", the file size, two zero words, the rows' offset.
    const std::string path = scratch.File("header.bmp");
    ASSERT_EQ(handle.SaveBMPFileA(path.c_str(), PICTURE_SAVE_HEADER_ONLY), 1);
    const std::vector<uint8_t> file = quilltest::ReadWholeFile(path);
    // The row area is part of the file even for a header-only save: 14 + 40 + 2 * 12 = 78 bytes.
    ASSERT_EQ(file.size(), 14u + 40u + 2u * 12u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The low two bytes of the size are enough for a file of 78 bytes.
    EXPECT_EQ(file[2] | file[3] << 8, static_cast<int>(file.size()));
    EXPECT_EQ(file[6] | file[7] << 8 | file[8] | file[9] << 8, 0);
    // The rows start right after the two headers, 14 + 40, since a 24-bit picture has neither
    // table nor masks.
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(handle.SaveBMPFileA(scratch.File("no/such/folder.bmp").c_str(), 0), 0);
    EXPECT_EQ(handle.GetError(), QERR_CREATE);
}

TEST_F(Pictures, SavingIntoAnOpenFileStoresTheWritesCode) {
    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 24, 3, 2);
    const std::string path = scratch.File("packed.dib");
    // An earlier failure leaves its code behind; a good write clears it.
    EXPECT_EQ(handle.SaveToDIB(nullptr, nullptr, 0), 0);
    ASSERT_EQ(handle.GetError(), QERR_DEVICE_CONTEXT);
    int file = File_CreateA(path.c_str());
    ASSERT_GE(file, 0);
    // The handle holds an old error code at this point, so the 0 checked next can only come from
    // this write.
    EXPECT_EQ(handle.SaveDIBToFile(file, PICTURE_SAVE_HEADER_ONLY), 1);
    EXPECT_EQ(handle.GetError(), 0u);
    // Closed before the file is read back by name.
    File_Close(file);
    const std::vector<uint8_t> written = quilltest::ReadWholeFile(path);
    // Exactly the size of the packed bitmap: the 14 bytes of the file header are added by
    // SaveBMPFileA, not by this call.
    ASSERT_EQ(written.size(), static_cast<size_t>(handle.GetDIBSize()));
    EXPECT_EQ(written[0], 40); // no file header

    // A file open only for reading refuses the write: its code is kept.
    file = File_OpenA(path.c_str(), 0);
    ASSERT_GE(file, 0);
    EXPECT_EQ(handle.SaveDIBToFile(file, PICTURE_SAVE_HEADER_ONLY), 0);
    EXPECT_EQ(handle.GetError(), QERR_WRITE);
    File_Close(file);

    // The same through a .bmp file.
    EXPECT_EQ(handle.SaveToDIB(nullptr, nullptr, 0), 0);
    // The error left by the null block just above has to be cleared on this path too.
    EXPECT_EQ(handle.SaveBMPFileA(scratch.File("after.bmp").c_str(), PICTURE_SAVE_HEADER_ONLY), 1);
    EXPECT_EQ(handle.GetError(), 0u);
}

// A picture that cannot be saved leaves the file of that name as it was:
// the surface is checked before anything is written, and the new file
// replaces the old only once it is whole.
TEST_F(Pictures, SavingThatFailsKeepsTheOldFile) {
    const std::string path = scratch.File("kept.bmp");
    const std::string old = "the user's own picture";
    quilltest::WriteWholeFile(path, std::vector<uint8_t>(old.begin(), old.end()));
    // Reads the file again at each call, so it can follow every refused save.
    auto unchanged = [&]() {
        const std::vector<uint8_t> now = quilltest::ReadWholeFile(path);
        return std::string(now.begin(), now.end()) == old;
    };
    // Counts the regular files in the scratch directory; a temporary file that was not removed
    // would make it two.
    auto onlyTheFile = [&]() {
        int entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(scratch.path())) entries += e.is_regular_file();
        return entries == 1;
    };

    cSurfaceHandle empty;
    EXPECT_EQ(empty.SaveBMPFileA(path.c_str(), 0), 0);
    EXPECT_EQ(empty.GetError(), QERR_PALETTE);
    EXPECT_TRUE(unchanged());
    // Widening the path character by character is right only for ASCII names, which the scratch
    // path has to be.
    const std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(empty.SaveBMPFileW(wide.c_str(), 0), 0);
    EXPECT_TRUE(unchanged());

    plat::RgbQuad colours[1];
    std::vector<uint8_t> pixels(16);
    plat::DrawTarget target{pixels.data(), 2, 2, 8, 32, colours, 0};
    plat::DC* dc = plat::NewTargetDC(target);
    ASSERT_NE(dc, nullptr);
    cSurfaceHandle dcOnly;
    SetSurfacePrototype(&dcOnly, NewDCSurfaceOnDC(dc));
    EXPECT_EQ(dcOnly.SaveBMPFileA(path.c_str(), 0), 0);
    EXPECT_EQ(dcOnly.GetError(), QERR_PALETTE);
    EXPECT_TRUE(unchanged());
    dcOnly.Release();
    plat::DeleteDeviceContext(dc);

    // A depth that has no picture form.
    cSurfaceHandle odd;
    drawtest::Make(odd, 0, 24, 3, 2);
    // The depth is changed behind the surface's back; its buffer is still a 24-bit one. It is put
    // back below before the surface is used for the good save.
    odd.implementation->depth = 12;
    EXPECT_EQ(odd.SaveBMPFileA(path.c_str(), 0), 0);
    EXPECT_EQ(odd.GetError(), QERR_PALETTE);
    odd.implementation->depth = 24;
    EXPECT_TRUE(unchanged());
    EXPECT_TRUE(onlyTheFile()) << "no half-made file is left behind";

    // A good save replaces it whole, under the name as it exists on disk.
    const std::string upper = scratch.File("KEPT.BMP");
    // Only "kept.bmp" exists, so the save has to find it without regard to case. The picture is
    // then read back under the lower-case name, and the file count shows that no second file was
    // made.
    ASSERT_EQ(odd.SaveBMPFileA(upper.c_str(), 0), 1);
    EXPECT_EQ(odd.GetError(), 0u);
    const std::vector<uint8_t> saved = quilltest::ReadWholeFile(path);
    ASSERT_EQ(saved.size(), 14u + static_cast<size_t>(odd.GetDIBSize()));
    EXPECT_EQ(saved[0], 'B');
    EXPECT_TRUE(onlyTheFile());
}

// A save keeps what its name is. A link stays a link and the picture goes to
// its final target (through a chain of links, relative or absolute; a link
// to nothing makes its target), the new file made beside the target; a file
// keeps its permission bits; a FIFO is written into, not replaced (and one
// without a reader is refused at once). No other file is left behind.
TEST_F(Pictures, SavingKeepsWhatTheNameIs) {
    namespace fs = std::filesystem;
    cSurfaceHandle handle;
    drawtest::Make(handle, 0, 24, 3, 2);
    // The file header's 14 bytes plus the packed bitmap, the full length that every finished save
    // below must have.
    const size_t size = 14u + static_cast<size_t>(handle.GetDIBSize());
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    auto isPicture = [&](const std::string& path) {
        const std::vector<uint8_t> bytes = quilltest::ReadWholeFile(path);
        return bytes.size() == size && bytes[0] == 'B' && bytes[1] == 'M';
    };
    fs::create_directory(scratch.File("pictures"));
    const std::string real = scratch.File("pictures/real.bmp");
    // A relative target is resolved from the folder of the link, not from the current directory.
    fs::create_symlink("pictures/real.bmp", scratch.File("near.bmp"));
    // An absolute link to the relative one, so saving to "far.bmp" has to follow two links before
    // it reaches the real file.
    fs::create_symlink(scratch.File("near.bmp"), scratch.File("far.bmp"));
    // The target does not exist until the save through this link creates it.
    fs::create_symlink("pictures/made.bmp", scratch.File("dangling.bmp"));
    for (const char* name : {"near.bmp", "far.bmp", "dangling.bmp"}) {
        SCOPED_TRACE(name);
        // The old bytes are restored in every round, so a picture from the round before cannot
        // pass for this one's result.
        quilltest::WriteWholeFile(real, old);
        ASSERT_EQ(handle.SaveBMPFileA(scratch.File(name).c_str(), 0), 1);
        // A save that simply renamed its new file over the name would have turned the link into a
        // regular file.
        EXPECT_TRUE(fs::is_symlink(scratch.File(name)));
        EXPECT_TRUE(isPicture(std::string(name) == "dangling.bmp" ? scratch.File("pictures/made.bmp") : real));
    }

    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
        const std::string path = scratch.File("private.bmp");
        quilltest::WriteWholeFile(path, old);
        // Set after the file is written, so the new file has to take over exactly these bits and
        // not those of a default creation mode.
        fs::permissions(path, mode);
        ASSERT_EQ(handle.SaveBMPFileA(path.c_str(), 0), 1);
        EXPECT_TRUE(isPicture(path));
        EXPECT_EQ(static_cast<int>(fs::status(path).permissions()), static_cast<int>(mode));
    }

    const std::string pipe = scratch.File("pipe.bmp");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(handle.SaveBMPFileA(pipe.c_str(), 0), 0) << "no reader: refused, not waited for";
    EXPECT_EQ(handle.GetError(), QERR_CREATE);
    // A non-blocking open for reading succeeds without a writer, so reader and writer can both
    // live in this one thread.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(handle.SaveBMPFileA(pipe.c_str(), 0), 1);
    // One byte more than the picture, so that anything written in excess would show in the count.
    std::vector<uint8_t> through(size + 1);
    // The picture is only 78 bytes and fits into the pipe's buffer, so the save could finish
    // before anything was read and a single read gets it all.
    EXPECT_EQ(::read(reader, through.data(), through.size()), static_cast<ssize_t>(size));
    EXPECT_EQ(through[0], 'B');
    ::close(reader);
    // symlink_status looks at the name itself, so this shows that the FIFO was not exchanged for a
    // file.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));

    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(scratch.path()))
        entries.push_back(e.path().lexically_relative(scratch.path()).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(entries.begin(), entries.end());
    // The complete list covers both folders, so a temporary file left beside a link or beside its
    // target would be noticed.
    EXPECT_EQ(entries, (std::vector<std::string>{"dangling.bmp", "far.bmp", "near.bmp", "pictures", "pictures/made.bmp",
                                                 "pictures/real.bmp", "pipe.bmp", "private.bmp"}));
}

// A pattern of colours that every depth keeps exactly: channels on multiples
// of 8 (and green of 4 at 16 bits), read back unchanged.
uint32_t PatternColour(int32_t x, int32_t y) {
    // All terms are multiples of 8, and no channel is 0 or goes over 255 on the 5 by 3 surface:
    // (1, 1) gives 48, 80, 64 and the largest red is 4 * 40 + 8 = 168. Without black in the
    // pattern the rule that moves black to RGB(8, 0, 0) does not come into play.
    return Rgb(uint32_t(x * 40 + 8) & 0xF8, uint32_t(y * 64 + 16) & 0xF8, uint32_t(x * 24 + y * 8 + 32) & 0xF8);
}

TEST_F(Pictures, SavedFilesReadBackHereAndByImageMagick) {
    REQUIRE_BLITS();
    for (int32_t depth : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        cSurfaceHandle handle;
        drawtest::Make(handle, 0, depth, 5, 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) handle.SetPixel(x, y, PatternColour(x, y));
        // The expected colours are read back from the surface, because an 8-bit one can only show
        // colours of its palette and not the pattern itself.
        std::vector<uint32_t> colours;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) colours.push_back(At(handle, x, y));
        uint32_t flags = 0;
        if (depth == 32) {
            // The plane gets 40 * x + y + 1, from 1 to 163, a different value for each of the 15
            // pixels, so rows or columns that were swapped would show.
            ASSERT_NE(handle.CreateAlpha(), nullptr);
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < 5; ++x)
                    handle.GetAlphaBits()[ptrdiff_t{y} * handle.GetAlphaPitch() + x] = uint8_t(40 * x + y + 1);
            flags = PICTURE_SAVE_ALPHA;
        }
        const std::string path = scratch.File("saved" + std::to_string(depth) + ".bmp");
        ASSERT_EQ(handle.SaveBMPFileA(path.c_str(), flags), 1);

        cSurfaceHandle back;
        drawtest::Make(back, 0, depth, 1, 1);
        // At 8 bits the saved palette has to be taken as it is; the identity arrangement would
        // replace some of its colours.
        ASSERT_EQ(back.LoadFromFileA(path.c_str(), PICTURE_LOAD_DIB_PALETTE), 1) << std::hex << back.GetError();
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(At(back, x, y), colours[size_t(y * 5 + x)]) << x << "," << y;
        EXPECT_EQ(back.HasAlpha(), depth == 32);
        if (depth == 32) {
            // The bottom right value, 163, is reached only if both the pitch and the row order of
            // the plane are right.
            EXPECT_EQ(back.GetAlphaBits()[back.GetAlphaPitch() * 2 + 4], 40 * 4 + 2 + 1);
        }

        std::vector<ReportedPixel> reported;
        // Without the tool the round trip above is the whole test for this depth.
        if (!ImageMagickReads(path, &reported)) continue;
        ASSERT_EQ(reported.size(), 15u);
        // ImageMagick widens 5- and 6-bit channels by repeating their top
        // bits; the stored bits are the same.
        const uint32_t mask = depth == 15 ? 0xF8F8F8 : depth == 16 ? 0xF8FCF8 : 0xFFFFFF;
        for (const ReportedPixel& p : reported) {
            // A 5-bit channel of 21 is 168 on the surface, while ImageMagick widens it to 173;
            // masking with 0xF8 brings both to 168.
            EXPECT_EQ(p.colour & mask, colours[size_t(p.y * 5 + p.x)]) << "ImageMagick " << p.x << "," << p.y;
            if (depth == 32 && p.alpha >= 0) {
                EXPECT_EQ(p.alpha, 40 * p.x + p.y + 1);
            }
        }
    }
}

TEST(PictureExports, Ordinals) {
    // Several ordinals share one function, as 614, 617 and 1058 do for LoadImageMemory. The narrow
    // and wide file calls have ordinals of their own.
    quilltest::ExpectExports({
        {488, "DIB_GetBits"},
        {489, "DIB_GetHeaderSize"},
        {490, "DIB_GetSize"},
        {491, "cSurfaceHandle::GetDIBSize"},
        {492, "DIB_GetPitch"},
        {614, "cSurfaceHandle::LoadImageMemory"},
        {617, "cSurfaceHandle::LoadImageMemory"},
        {1058, "cSurfaceHandle::LoadImageMemory"},
        {615, "cSurfaceHandle::LoadFromFile"},
        {1056, "cSurfaceHandle::LoadFromFile"},
        {618, "cSurfaceHandle::LoadFromFileA"},
        {1059, "cSurfaceHandle::LoadFromFileW"},
        {616, "cSurfaceHandle::LoadFromResource"},
        {1057, "cSurfaceHandle::LoadFromResource"},
        {709, "cSurfaceHandle::SaveDIBToFile"},
        {710, "cSurfaceHandle::SaveToDIB"},
        {711, "cSurfaceHandle::SaveBMPFileA"},
        {1066, "cSurfaceHandle::SaveBMPFileW"},
    });
}

} // namespace

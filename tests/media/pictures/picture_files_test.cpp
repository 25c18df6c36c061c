/*
 * Tests loading and saving pictures, the CImageFilter object beneath them, and reading and writing
 * frame sequences. Most tests put filter modules into a folder, load them into the fixture's
 * manager, send a surface through a file and compare pixels, alpha and depth with the source, with
 * committed reports or with libpng's own reading. Others feed in damaged or unusual files and
 * check that they are refused. The animation tests build on the same fixture and ask the test
 * module which frames it was made to read.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/media/pictures/filter_folder.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/exports_check.h"
#include "tests/support/fuzz_regression.h"
#include "tests/support/library_fixture.h"
#include "tests/support/pixel_report.h"

namespace {

using quilltest::FilterFolder;

// Widens byte by byte, so the paths have to be ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Red sits in the lowest byte: Rgb(1, 2, 3) is 0x030201. A component above 255 would spill into
// the next one, as nothing is masked here.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// A colour that differs from pixel to pixel.
uint32_t PatternColour(int32_t x, int32_t y) { return Rgb(uint32_t(40 * x + 8), uint32_t(60 * y + 16), uint32_t(200 - 24 * x)); }

// Shared by the picture tests. The manager starts without modules, and each test loads just those
// it needs, so that no other format can take its file.
class Pictures : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        manager = CreateImageFilterMgr();
        ASSERT_NE(manager, nullptr);
    }
    // Frees whatever is still loaded. A test body has to free modules itself only when it goes on
    // to load another folder.
    void TearDown() override {
        manager->FreeFilters();
        manager->ReleaseObject();
        LibraryFixture::TearDown();
    }

    void Load(const FilterFolder& folder) { manager->LoadImageFilters(folder.widePath().c_str(), 0); }

    // A memory surface of a depth filled with the pattern (8 bits: indexes
    // into a palette of the pattern's colours).
    static void MakeSurface(cSurfaceHandle* surface, int32_t depth, int32_t width, int32_t height) {
        // The prototype carries the depth and memory type, and Create takes the format of the new
        // surface from it.
        cSurfaceHandle* prototype = nullptr;
        GetSurfacePrototype(&prototype, depth, SURFACE_TYPE_MEMORY, DISPLAY_MODULE_KIND_NONE);
        surface->Create(width, height, prototype);
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(surface->IsValid());
        if (depth == 8) {
            LogicalPalette palette;
            palette.count = 256;
            // The channels run in different directions so that entries differ. The last product
            // wraps at 256: entry 37 is (37, 218, 3), because 37 * 7 = 259.
            for (int i = 0; i < 256; ++i) palette.entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
            surface->SetPaletteCopy(&palette, 0);
        }
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Each pixel gets an index of its own as long as x and y stay below 16; the
                // largest in a 5 x 3 picture is 4 * 16 + 2 = 66.
                if (depth == 8) surface->SetPixelIndex(x, y, uint32_t(x * 16 + y));
                else surface->SetPixel(x, y, PatternColour(x, y));
            }
    }

    // Starts from a marker value, so a GetPixel that writes nothing shows up as 0xADBEEF instead
    // of passing for black. The mask drops the top byte, which is no part of the colour.
    static uint32_t PixelAt(cSurfaceHandle* surface, int32_t x, int32_t y) {
        uint32_t colour = 0xDEADBEEF;
        surface->GetPixel(x, y, &colour);
        return colour & 0xFFFFFF;
    }

    static void ExpectSamePixels(cSurfaceHandle* a, cSurfaceHandle* b) {
        // Equal sizes are asserted first, so the loops below stay inside both surfaces.
        ASSERT_EQ(a->GetWidth(), b->GetWidth());
        ASSERT_EQ(a->GetHeight(), b->GetHeight());
        for (int32_t y = 0; y < a->GetHeight(); ++y)
            for (int32_t x = 0; x < a->GetWidth(); ++x)
                EXPECT_EQ(PixelAt(a, x, y), PixelAt(b, x, y)) << x << "," << y;
    }

    // Alpha that differs at every pixel of a small picture. For 5 x 3 it runs from 10 to 10 + 120
    // + 14 = 144, so no pixel is fully clear or fully opaque and a lost plane cannot look right by
    // chance.
    static void SetAlpha(cSurfaceHandle* surface) {
        uint8_t* alpha = surface->CreateAlpha();
        ASSERT_NE(alpha, nullptr);
        for (int32_t y = 0; y < surface->GetHeight(); ++y)
            for (int32_t x = 0; x < surface->GetWidth(); ++x)
                alpha[y * surface->GetAlphaPitch() + x] = uint8_t(10 + 30 * x + 7 * y);
    }

    // Steps through each plane by its own pitch, since the two surfaces may pad their rows
    // differently. The first surface must already have an alpha plane.
    static void ExpectSameAlpha(cSurfaceHandle* a, cSurfaceHandle* b) {
        ASSERT_TRUE(b->HasAlpha());
        for (int32_t y = 0; y < a->GetHeight(); ++y)
            for (int32_t x = 0; x < a->GetWidth(); ++x)
                EXPECT_EQ(a->GetAlphaBits()[y * a->GetAlphaPitch() + x], b->GetAlphaBits()[y * b->GetAlphaPitch() + x]);
    }

    CImageFilterMgr* manager = nullptr;
};

TEST_F(Pictures, RoundTripsThroughTheBmpAndPngFilters) {
    FilterFolder folder({"bmp.ift", "png.ift"});
    Load(folder);
    struct Case {
        uint32_t id;
        int32_t depth;
        bool alpha;
    } cases[] = {{FILTER_ID_BMP, 8, false}, {FILTER_ID_BMP, 24, false}, {FILTER_ID_BMP, 32, true},
                 {FILTER_ID_PNG, 8, false}, {FILTER_ID_PNG, 24, false}, {FILTER_ID_PNG, 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        cSurfaceHandle original, loaded;
        MakeSurface(&original, c.depth, 5, 3);
        if (c.alpha) SetAlpha(&original);
        // The name has no extension, so loading has to recognise the format by the file's content.
        // Every case overwrites the same file.
        std::u16string path = Wide(folder.File("picture"));
        ASSERT_EQ(Picture_SaveFileW(manager, path.c_str(), &original, c.id), 1);
        uint32_t id = 0;
        ASSERT_EQ(Picture_LoadFileW(manager, path.c_str(), &loaded, &id, 0), 1);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(loaded.GetDepth(), c.id == FILTER_ID_PNG && c.depth == 8 ? 24 : c.depth); // PNG writes 24 and 32
        // Compares colours and not palette indexes, so an 8-bit picture that comes back from PNG
        // with 24 bits still has to match.
        ExpectSamePixels(&original, &loaded);
        if (c.alpha) ExpectSameAlpha(&original, &loaded);
        else EXPECT_FALSE(loaded.HasAlpha());
    }
}

TEST_F(Pictures, ReadsTheCommittedBmpFixturesWithTheirPixels) {
    FilterFolder folder({"bmp.ift"});
    Load(folder);
    const std::string base = std::string(QUILL_TEST_DATA_DIR) + "/bmp/";
    for (const char* name : {"bits8", "bits24", "bits32"}) {
        SCOPED_TRACE(name);
        cSurfaceHandle surface;
        std::u16string path = Wide(base + name + ".bmp");
        ASSERT_EQ(Picture_LoadFileW(manager, path.c_str(), &surface, nullptr, 0), 1);
        // Next to each BMP lies a text report listing pixels with the colour and alpha they must
        // have.
        const std::vector<quilltest::ReportedPixel> report = quilltest::ReadReport(base + name + ".txt");
        // An empty report would let the loop below pass without checking anything.
        ASSERT_FALSE(report.empty());
        for (const quilltest::ReportedPixel& p : report) {
            EXPECT_EQ(PixelAt(&surface, p.x, p.y), p.colour) << p.x << "," << p.y;
            // A negative alpha in the report means that no alpha is to be checked for this pixel.
            if (p.alpha >= 0) {
                EXPECT_EQ(surface.GetAlphaBits()[p.y * surface.GetAlphaPitch() + p.x], p.alpha);
            }
        }
    }
    for (const char* name : {"bits1", "bits4"}) { // fewer than 8 bits: refused
        CImageFilter filter(manager);
        std::u16string path = Wide(base + name + ".bmp");
        EXPECT_EQ(filter.OpenFileW(path.c_str()), uint32_t{IMAGE_FILTER_TOO_FEW_BITS}) << name;
        // A refused open leaves no stream behind in the filter.
        EXPECT_EQ(filter.input, nullptr);
        cSurfaceHandle surface;
        EXPECT_EQ(Picture_LoadFileW(manager, path.c_str(), &surface, nullptr, 0), 0);
    }
}

TEST_F(Pictures, PngFilesTravelBothWaysWithLibpngsOwnReaderAndWriter) {
    FilterFolder folder({"png.ift"});
    Load(folder);
    // Written by libpng: 3 x 2 RGBA.
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // libpng's simplified interface wants the structure zeroed and its version set before any
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    const std::string theirs = folder.File("theirs.png");
    // A row stride of 0 tells libpng that the rows follow one another without padding.
    ASSERT_TRUE(png_image_write_to_file(&image, theirs.c_str(), 0, rgba, 0, nullptr));
    cSurfaceHandle surface;
    ASSERT_EQ(Picture_LoadFileW(manager, Wide(theirs).c_str(), &surface, nullptr, 0), 1);
    ASSERT_EQ(surface.GetDepth(), 32);
    for (int i = 0; i < 6; ++i) {
        // Pixel i lies at column i % 3 and row i / 3, and its four bytes start at i * 4: pixel 4
        // is at (1, 1) and uses bytes 16 to 19. The third pixel is blue with alpha 0 and must
        // still keep its colour.
        EXPECT_EQ(PixelAt(&surface, i % 3, i / 3), Rgb(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]));
        EXPECT_EQ(surface.GetAlphaBits()[(i / 3) * surface.GetAlphaPitch() + i % 3], rgba[i * 4 + 3]);
    }

    // Written by us, read by libpng.
    const std::string ours = folder.File("ours.png");
    ASSERT_EQ(Picture_SaveFileW(manager, Wide(ours).c_str(), &surface, FILTER_ID_PNG), 1);
    png_image back{};
    back.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&back, ours.c_str()));
    // Has to be set before the buffer is sized, because PNG_IMAGE_SIZE works out the bytes from
    // the format, here four for each pixel.
    back.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(back));
    ASSERT_TRUE(png_image_finish_read(&back, nullptr, pixels.data(), 0, nullptr));
    // Equal bytes on the way back show that the colours were not multiplied by alpha in either
    // direction.
    EXPECT_EQ(pixels, std::vector<uint8_t>(std::begin(rgba), std::end(rgba)));
}

TEST_F(Pictures, PngChunksLongerThanTheFileAreNotAllocated) {
    FilterFolder folder({"png.ift"});
    Load(folder);
    // The fuzz target's finding: its control byte (0, no load flags), then
    // the signature and header of a 1 x 1 grey picture, a text chunk after it
    // that claims a gigabyte, and the file ends. The load fails without taking
    // (and clearing) the gigabyte first.
    const std::vector<uint8_t> input = quilltest::FuzzRegression("png_filter", "text-chunk-claims-a-gigabyte");
    ASSERT_EQ(input.size(), 46u);
    // Drops the control byte, which belongs to the fuzz target and not to the picture, and leaves
    // 45 bytes of PNG.
    const std::vector<uint8_t> file(input.begin() + 1, input.end());
    const std::string path = folder.File("claims.png");
    quilltest::WriteWholeFile(path, file);

    // The peak resident size counts only memory that was touched. Clearing a gigabyte would
    // therefore show up in it, while an early refusal barely moves it.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    cSurfaceHandle surface;
    EXPECT_EQ(Picture_LoadFileW(manager, Wide(path).c_str(), &surface, nullptr, 0), 0);
    getrusage(RUSAGE_SELF, &after);
    // 256 * 1024 kilobytes are 256 megabytes, a quarter of what the chunk claims, which leaves
    // ample room for ordinary allocations.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024); // kilobytes
}

TEST_F(Pictures, PngReadsPaletteGreyAndRgbPictures) {
    FilterFolder folder({"png.ift"});
    Load(folder);
    const uint8_t grey[] = {0, 100, 255, 7};
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
    // Indexes into the three-entry map below: the first pixel, 1, is (200, 100, 50), the second,
    // 0, is (10, 20, 30), and the third, 2, is blue.
    const uint8_t indexes[] = {1, 0, 2, 1};
    const uint8_t colourMap[] = {10, 20, 30, 200, 100, 50, 0, 0, 255};
    struct Case {
        uint32_t format;
        const uint8_t* pixels;
        const uint8_t* map;
        // Only the palette picture stays at 8 bits; grey and RGB pictures are both read as 24
        // bits.
        int32_t depth;
        std::vector<uint32_t> colours;
    } cases[] = {
        {PNG_FORMAT_GRAY, grey, nullptr, 24, {Rgb(0, 0, 0), Rgb(100, 100, 100), Rgb(255, 255, 255), Rgb(7, 7, 7)}},
        {PNG_FORMAT_RGB, rgb, nullptr, 24, {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(9, 8, 7)}},
        {PNG_FORMAT_RGB_COLORMAP, indexes, colourMap, 8,
         {Rgb(200, 100, 50), Rgb(10, 20, 30), Rgb(0, 0, 255), Rgb(200, 100, 50)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 2;
        image.height = 2;
        image.format = c.format;
        // The map holds nine bytes, which make three entries of three; the other formats have
        // none.
        image.colormap_entries = c.map ? 3 : 0;
        const std::string path = folder.File("case.png");
        ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, c.pixels, 0, c.map));
        cSurfaceHandle surface;
        ASSERT_EQ(Picture_LoadFileW(manager, Wide(path).c_str(), &surface, nullptr, 0), 1);
        EXPECT_EQ(surface.GetDepth(), c.depth);
        EXPECT_FALSE(surface.HasAlpha());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(PixelAt(&surface, i % 2, i / 2), c.colours[size_t(i)]) << i;
    }
}

// A palette picture written by libpng at 1, 4 or 8 bits per pixel, with a
// transparency chunk when alphas are given; indexes one a pixel, by rows.
void WritePalettePng(const std::string& path, uint32_t width, uint32_t height, int bitDepth,
                     const std::vector<png_color>& colours, const std::vector<uint8_t>& alphas,
                     const std::vector<uint8_t>& indexes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // The header, the palette and the transparency have to be set before png_write_info, which
    // writes them out ahead of the rows.
    png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
    // This chunk may be shorter than the palette, and PNG takes the entries it does not cover as
    // opaque. The cases with a single alpha value depend on that.
    if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    png_write_info(png, info);
    png_set_packing(png);  // one index a byte in, packed to the bit depth
    // Each row takes width bytes from the index list, whatever the bit depth in the file.
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, indexes.data() + y * width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Palette pictures with transparency: one fully transparent entry among
// opaque ones is the picture's transparent colour (8 bits kept); partial
// alpha, or several transparent entries, give 32 bits with an alpha plane
// (entries beyond the chunk are opaque).
TEST_F(Pictures, PngPaletteTransparencyGivesTheKeyOrTheAlphaPlane) {
    FilterFolder folder({"png.ift"});
    Load(folder);
    // Four different colours, none of them black, since black as entry 0 is a special case with a
    // test of its own.
    const std::vector<png_color> colours = {{10, 20, 30}, {200, 100, 50}, {0, 0, 255}, {90, 180, 45}};
    struct Case {
        int bitDepth;
        std::vector<uint8_t> alphas;
        int key;  // the entry that is the transparent colour, -1 for none
        bool alpha;
    };
    // {255, 0} leaves entry 1 as the only clear one, so it becomes the key. {0} clears entry 0,
    // whose colour (10, 20, 30) cannot serve as a key there, so an alpha plane is made. {255, 128,
    // 0} has a partial value and {0, 255, 0} two clear entries, and both need the plane as well.
    const Case cases[] = {
        {1, {255, 0}, 1, false},  {1, {0}, -1, true},          {1, {255, 128}, -1, true},
        {1, {0, 0}, -1, true},    {1, {255, 255}, -1, false},  {4, {255, 0}, 1, false},
        {4, {255, 255, 0}, 2, false}, {4, {255, 128, 0}, -1, true}, {4, {0, 255, 0}, -1, true},
        {8, {255, 255, 255, 0}, 3, false}, {8, {40}, -1, true}, {8, {255, 1}, -1, true},
    };
    for (const Case& c : cases) {
        // One bit can only name two entries, so those pictures take just the first two colours.
        const int used = c.bitDepth == 1 ? 2 : 4;
        const std::vector<png_color> palette(colours.begin(), colours.begin() + used);
        std::vector<uint8_t> indexes(8);
        // Uses every entry and shifts the second row. With four entries the rows are 0 3 2 1 and 1
        // 0 3 2; with two they are 0 1 0 1 and 1 0 1 0.
        for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t((i * 3 + i / 4) % size_t(used));
        std::string trace = std::to_string(c.bitDepth) + " bits, alphas";
        for (uint8_t a : c.alphas) {
            trace += ' ';
            trace += std::to_string(a);
        }
        SCOPED_TRACE(trace);
        const std::string path = folder.File("palette.png");
        WritePalettePng(path, 4, 2, c.bitDepth, palette, c.alphas, indexes);
        cSurfaceHandle surface;
        ASSERT_EQ(Picture_LoadFileW(manager, Wide(path).c_str(), &surface, nullptr, 0), 1);
        EXPECT_EQ(surface.GetDepth(), c.alpha ? 32 : 8);
        // Asserted rather than expected, because the loop below reads the alpha plane whenever the
        // case calls for one.
        ASSERT_EQ(surface.HasAlpha() != 0, c.alpha);
        if (c.key >= 0) {
            const png_color& k = colours[size_t(c.key)];
            EXPECT_EQ(surface.GetTransparentColor() & 0xFFFFFF, Rgb(k.red, k.green, k.blue));
        }
        for (int i = 0; i < 8; ++i) {
            const png_color& p = colours[indexes[size_t(i)]];
            // The colour has to survive for clear pixels too, whether they are marked by the key
            // or by alpha.
            EXPECT_EQ(PixelAt(&surface, i % 4, i / 4), Rgb(p.red, p.green, p.blue)) << i;
            if (c.alpha) {
                // An index past the end of the chunk counts as opaque: with alphas {40}, entry 0
                // expects 40 and entry 2 expects 255.
                const uint8_t expected = indexes[size_t(i)] < c.alphas.size() ? c.alphas[indexes[size_t(i)]] : 255;
                EXPECT_EQ(surface.GetAlphaBits()[(i / 4) * surface.GetAlphaPitch() + i % 4], expected) << i;
            }
        }
    }
}

TEST_F(Pictures, PngClearEntryThatNoKeyCanNameReadsWithAlpha) {
    // Entry 0 of an 8-bit surface stands for black alone, and a key picks pixels by colour.
    FilterFolder folder({"png.ift"});
    Load(folder);
    const std::vector<uint8_t> indexes = {0, 1, 2, 0, 1, 2, 0, 1};
    // In the third case entries 1 and 2 are both (200, 100, 50), but only entry 1 is clear. A key
    // of that colour would also clear the pixels of entry 2, so only an alpha plane can tell them
    // apart.
    struct Case {
        std::vector<png_color> palette;
        std::vector<uint8_t> alphas;
        bool alpha;
    } cases[] = {
        {{{0, 0, 0}, {200, 100, 50}, {0, 0, 255}}, {0}, false},             // black entry 0: a key
        {{{10, 20, 30}, {200, 100, 50}, {0, 0, 255}}, {0}, true},           // entry 0 of a colour
        {{{10, 20, 30}, {200, 100, 50}, {200, 100, 50}}, {255, 0}, true},   // shared by an opaque entry
    };
    for (const Case& c : cases) {
        // The distance from the start of the array, which is the number of the case.
        SCOPED_TRACE(&c - cases);
        const std::string path = folder.File("clear.png");
        WritePalettePng(path, 4, 2, 8, c.palette, c.alphas, indexes);
        cSurfaceHandle surface;
        ASSERT_EQ(Picture_LoadFileW(manager, Wide(path).c_str(), &surface, nullptr, 0), 1);
        EXPECT_EQ(surface.GetDepth(), c.alpha ? 32 : 8);
        ASSERT_EQ(surface.HasAlpha() != 0, c.alpha);
        if (!c.alpha) {
            // The key is black, the colour of entry 0 in the only case that keeps 8 bits.
            EXPECT_EQ(surface.GetTransparentColor() & 0xFFFFFF, 0u);
        }
        for (int i = 0; i < 8; ++i) {
            const png_color& p = c.palette[indexes[size_t(i)]];
            EXPECT_EQ(PixelAt(&surface, i % 4, i / 4), Rgb(p.red, p.green, p.blue)) << i;
            if (c.alpha) {
                const size_t entry = indexes[size_t(i)];
                const uint8_t expected = entry < c.alphas.size() ? c.alphas[entry] : 255;
                EXPECT_EQ(surface.GetAlphaBits()[(i / 4) * surface.GetAlphaPitch() + i % 4], expected) << i;
            }
        }
    }
}

TEST_F(Pictures, SaveChoosesTheDepthTheFilterWrites) {
    // The BMP header's bit count is at byte 28; the test format's depth at byte 12.
    struct Case {
        const char* module;
        int32_t depth;
        bool alpha;
        // Where in the saved file the depth is found. BMP stores its count in two bytes with the
        // low one first, so for values up to 32 one byte is enough.
        size_t depthAt;
        int written;
    } cases[] = {
        {"bmp.ift", 16, false, 28, 24},
        {"bmp.ift", 16, true, 28, 32},
        {"bmp.ift", 8, false, 28, 8},
        {"eightbit.ift", 24, false, 12, 8}, // a writer of 8-bit pictures only (id "BMP ")
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        FilterFolder folder({c.module});
        Load(folder);
        cSurfaceHandle surface;
        // A 16-bit surface is widened to 24 bits, or to 32 when it carries alpha; 8 bits stay as
        // they are. The last case goes down from 24 to 8, because that module writes nothing else.
        MakeSurface(&surface, c.depth, 4, 2);
        if (c.alpha) SetAlpha(&surface);
        const std::string path = folder.File("saved");
        ASSERT_EQ(Picture_SaveFileW(manager, Wide(path).c_str(), &surface, 0), 1);
        std::vector<uint8_t> bytes = quilltest::ReadWholeFile(path);
        ASSERT_GT(bytes.size(), c.depthAt);
        EXPECT_EQ(bytes[c.depthAt], c.written);
        // The next pass loads another folder, and its module has to be the only one that can
        // answer.
        manager->FreeFilters();
    }
    // A save with ID 0 asks for the BMP filter, so it fails when only PNG is loaded. An empty path
    // fails although the PNG filter is there.
    FilterFolder noBmp({"png.ift"});
    Load(noBmp);
    cSurfaceHandle surface;
    MakeSurface(&surface, 24, 2, 2);
    EXPECT_EQ(Picture_SaveFileW(manager, Wide(noBmp.File("x")).c_str(), &surface, 0), 0);
    EXPECT_EQ(Picture_SaveFileW(manager, u"", &surface, FILTER_ID_PNG), 0);
}

// A save takes the name whole or not at all: a write that stops partway (here
// the process's file-size limit) leaves the picture that was there as it was
// and nothing beside it, so that a reader of the name never meets half a file.
TEST_F(Pictures, ASaveThatStopsPartwayLeavesTheOldPictureWhole) {
    const struct {
        const char* module;
        uint32_t id;
    } cases[] = {{"bmp.ift", FILTER_ID_BMP}, {"png.ift", FILTER_ID_PNG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        FilterFolder folder({c.module});
        Load(folder);
        const std::string path = folder.File("saved.pic");
        cSurfaceHandle small;
        MakeSurface(&small, 24, 2, 2);
        ASSERT_EQ(Picture_SaveFileW(manager, Wide(path).c_str(), &small, c.id), 1);
        // The exact bytes of the first save, against which the file is compared after the failed
        // one.
        const std::vector<uint8_t> old = quilltest::ReadWholeFile(path);

        // Noise, which no format makes small.
        cSurfaceHandle large;
        MakeSurface(&large, 24, 256, 256);
        // Three bytes for each pixel, 256 * 256 * 3 = 196608 in all.
        const std::vector<uint8_t> noise = quilltest::PatternBytes(256 * 256 * 3, 7);
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x) {
                const uint8_t* p = &noise[(size_t(y) * 256 + size_t(x)) * 3];
                // Replaces the pattern MakeSurface drew, which a compressing format could shrink
                // below the limit.
                large.SetPixel(x, y, Rgb(p[0], p[1], p[2]));
            }
        {
            // The limit leaves room for the old size and 4096 bytes more, far less than the 196608
            // bytes of noise, so the write starts and then breaks off. The inner braces end the
            // limit before the checks and the next case's save.
            quilltest::FileSizeLimit limit(old.size() + 4096);
            ASSERT_TRUE(limit.Ok());
            EXPECT_EQ(Picture_SaveFileW(manager, Wide(path).c_str(), &large, c.id), 0);
        }
        EXPECT_EQ(quilltest::ReadWholeFile(path), old);
        // The unfinished file must be gone too, not only kept away from the final name.
        EXPECT_FALSE(quilltest::PartFileBeside(path));
        manager->FreeFilters();
    }
}

TEST_F(Pictures, LoadWithFlagsThreeMapsIntoTheSurfacesOwnPalette) {
    FilterFolder folder({"bmp.ift"});
    Load(folder);
    cSurfaceHandle picture;
    MakeSurface(&picture, 24, 2, 1);
    // Nearly red and nearly blue, neither equal to a palette entry, so the load has to look for
    // the closest colour.
    picture.SetPixel(0, 0, Rgb(250, 2, 1));
    picture.SetPixel(1, 0, Rgb(1, 2, 240));
    const std::u16string path = Wide(folder.File("red-blue.bmp"));
    ASSERT_EQ(Picture_SaveFileW(manager, path.c_str(), &picture, 0), 1);

    cSurfaceHandle surface;
    // Starts at 7 x 7 to show that the load takes the picture's size while keeping the surface's
    // depth and palette.
    MakeSurface(&surface, 8, 7, 7);
    LogicalPalette palette;
    palette.count = 256;
    // Everything else is mid-grey, so entry 3 is the only one close to red and entry 7 the only
    // one close to blue.
    for (auto& e : palette.entries) e = {128, 128, 128, 0};
    palette.entries[3] = {255, 0, 0, 0};
    palette.entries[7] = {0, 0, 255, 0};
    surface.SetPaletteCopy(&palette, 0);
    ASSERT_EQ(Picture_LoadFileW(manager, path.c_str(), &surface, nullptr, 3), 1);
    EXPECT_EQ(surface.GetDepth(), 8);
    EXPECT_EQ(surface.GetWidth(), 2);
    uint32_t index = 0;
    // Reads the stored index and not the colour, since the test is about which entry was chosen.
    surface.GetPixelRaw(0, 0, &index);
    EXPECT_EQ(index, 3u);
    surface.GetPixelRaw(1, 0, &index);
    EXPECT_EQ(index, 7u);
}

TEST_F(Pictures, TransparentColourFlags) {
    FilterFolder folder({"bmp.ift"});
    Load(folder);
    cSurfaceHandle picture;
    MakeSurface(&picture, 24, 3, 2);
    const std::u16string path = Wide(folder.File("p.bmp"));
    ASSERT_EQ(Picture_SaveFileW(manager, path.c_str(), &picture, 0), 1);

    cSurfaceHandle corner;
    // Flag 4 makes the colour of the top left pixel the transparent one, here PatternColour(0, 0)
    // = (8, 16, 200).
    ASSERT_EQ(Picture_LoadFileW(manager, path.c_str(), &corner, nullptr, 4), 1);
    EXPECT_EQ(corner.GetTransparentColor() & 0xFFFFFF, PatternColour(0, 0));
    cSurfaceHandle keyed;
    MakeSurface(&keyed, 24, 3, 2);
    keyed.SetTransparentColor(Rgb(1, 2, 3));
    // Without flags, a transparent colour already set on the surface outlives the load, although
    // the pixels are replaced.
    ASSERT_EQ(Picture_LoadFileW(manager, path.c_str(), &keyed, nullptr, 0), 1);
    EXPECT_EQ(keyed.GetTransparentColor() & 0xFFFFFF, Rgb(1, 2, 3));
}

TEST_F(Pictures, ImageFilterAnswersItsErrorCodes) {
    FilterFolder folder({"bmp.ift", "anim.ift"});
    Load(folder);
    cSurfaceHandle picture;
    MakeSurface(&picture, 24, 3, 2);
    const std::string path = folder.File("p.bmp");
    ASSERT_EQ(Picture_SaveFileW(manager, Wide(path).c_str(), &picture, 0), 1);
    const std::vector<uint8_t> bmp = quilltest::ReadWholeFile(path);

    // One filter object passes through its states in order: nothing chosen, open, read, closed.
    // The expected codes depend on that order, so a check moved elsewhere may rightly get another
    // answer.
    CImageFilter filter(manager);
    CInputMemFile first, second, unknown;
    first.Open(bmp.data(), uint32_t(bmp.size()));
    second.Open(bmp.data(), uint32_t(bmp.size()));
    const char junk[] = "not a picture at all";
    unknown.Open(junk, sizeof junk);
    EXPECT_EQ(filter.OpenStream(nullptr), uint32_t{IMAGE_FILTER_NO_STREAM});
    EXPECT_EQ(filter.OpenFileW(nullptr), uint32_t{IMAGE_FILTER_NO_STREAM});
    EXPECT_EQ(filter.OpenFileW(u"/nonexistent/file.bmp"), uint32_t{IMAGE_FILTER_NO_INPUT_FILE});
    // Nothing has been opened or selected yet.
    EXPECT_EQ(filter.GoToFrame(nullptr, 0, 1), uint32_t{IMAGE_FILTER_NOT_SELECTED});
    EXPECT_EQ(filter.OpenStream(&unknown), uint32_t{IMAGE_FILTER_UNKNOWN_FORMAT});
    // A stream that no module recognises is not kept, so the next open can succeed.
    EXPECT_EQ(filter.input, nullptr);
    ASSERT_EQ(filter.OpenStream(&first), 0u);
    // The second stream is refused and the first stays in place; it has to be closed before
    // another can be opened.
    EXPECT_EQ(filter.OpenStream(&second), uint32_t{IMAGE_FILTER_ALREADY_OPEN});
    EXPECT_EQ(filter.input, &first);
    // The picture is 3 x 2. A wrong width and a depth of 12 are refused with different codes, and
    // neither call sets a format.
    EXPECT_EQ(filter.SetReadFormat(4, 2, 24, nullptr), uint32_t{IMAGE_FILTER_BAD_SIZE});
    EXPECT_EQ(filter.SetReadFormat(3, 2, 12, nullptr), uint32_t{FILTER_ERROR_DEPTH});
    uint8_t pixels[3 * 2 * 4];
    // A picture is open, but both attempts to set a read format failed, so the answer is the same
    // as with no filter chosen.
    EXPECT_EQ(filter.GoToFrame(pixels, 12, 1), uint32_t{IMAGE_FILTER_NOT_SELECTED});
    // Reading a frame at 32 bits, with rows of 3 * 4 = 12 bytes, also settles the read format.
    // That is why the same GoToFrame call gets a different answer on the next line.
    EXPECT_EQ(filter.ReadFrame(pixels, 3, 2, 12, 32, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(filter.GoToFrame(pixels, 12, 1), uint32_t{IMAGE_FILTER_UNSUPPORTED}); // a still picture
    EXPECT_EQ(std::u16string(filter.GetFilterNameW()), u"BMP");
    // The filter is open for reading only, so there is nothing to write a frame to.
    EXPECT_EQ(filter.WriteFrame(pixels, 3, 2, 12, 32, nullptr, 0, 0, 0, 0), uint32_t{IMAGE_FILTER_NOT_OPEN});
    filter.Close();
    EXPECT_EQ(filter.GetFilterID(), FILTER_ID_BMP); // the instance stays selected
    // The BMP filter is still selected, but it writes no frame sequences.
    EXPECT_EQ(filter.BeginWriteFileW(u"x", 3, 2, 24, 0, 0, 0, 0, 0, 0), uint32_t{IMAGE_FILTER_UNSUPPORTED});
    EXPECT_EQ(filter.SaveFileW(nullptr, pixels, 3, 2, 24, 12, nullptr, nullptr, 0), uint32_t{IMAGE_FILTER_BAD_ARGUMENT});
    // A depth of 16 is turned down for a buffer saved directly, whereas Picture_SaveFileW accepts
    // a 16-bit surface and converts it.
    EXPECT_EQ(filter.SaveFileW(u"x", pixels, 3, 2, 16, 12, nullptr, nullptr, 0), uint32_t{IMAGE_FILTER_BAD_DEPTH});

    // A fresh object, because the first one keeps its selection even after Close.
    CImageFilter none(manager);
    EXPECT_EQ(none.SaveFileW(u"x", pixels, 3, 2, 24, 12, nullptr, nullptr, 0), uint32_t{IMAGE_FILTER_NOT_SELECTED});
    // Index 5 is past the two loaded modules; the failed call leaves the object with no filter,
    // shown by the index -1 and the empty name.
    EXPECT_EQ(none.SelectByIndex(5), 0);
    EXPECT_EQ(none.GetFilterIndex(), -1);
    EXPECT_EQ(std::u16string(none.GetFilterNameW()), u"");
}

// Six 2 x 2 frames of the test animation format, frame n filled with grey n * 40.
class Animation : public Pictures {
protected:
    void SetUp() override {
        // Has to come first, because it creates the manager that Load fills.
        Pictures::SetUp();
        Load(folder);
        path = Wide(folder.File("six.tan"));
        CImageFilter writer(manager);
        ASSERT_TRUE(writer.SelectByID(kAnim));
        cSurfaceHandle frame;
        MakeSurface(&frame, 24, 2, 2);
        for (int n = 0; n < 6; ++n) {
            // The greys are 0, 40, 80, 120, 160 and 200, so a single pixel value tells which frame
            // was read.
            frame.FillRGB(uint8_t(n * 40), uint8_t(n * 40), uint8_t(n * 40));
            // Creating the sequence writes frame 0; the later frames are appended one at a time.
            ASSERT_EQ(n == 0 ? Sequence_CreateW(nullptr, path.c_str(), &frame, &writer, 0, 0, 0, 0)
                             : Sequence_WriteNext(nullptr, &frame, &writer, 0),
                      1);
        }
        // Finishes the file before a test opens it for reading.
        Sequence_Close(nullptr, &writer);
        // Called for its side effect: it empties the module's record, so each test starts counting
        // from nothing.
        Reads();
    }
    // Fetches and clears the numbers of the frames the module has read since the last call. If the
    // module's entry is missing the result is {-1}, which none of the expected lists contains.
    std::vector<int32_t> Reads() {
        auto take = quilltest::ModuleEntry<int(int32_t*, int)>(folder.File("anim.ift"), "TestFilterTakeReads");
        int32_t frames[32];
        int n = take ? take(frames, 32) : -1;
        return n < 0 ? std::vector<int32_t>{-1} : std::vector<int32_t>(frames, frames + n);
    }
    static constexpr uint32_t kAnim = MakeFilterId('T', 'A', 'N', 'I');
    // A member, so it exists before SetUp loads from it and is still there when TearDown frees the
    // modules.
    FilterFolder folder{"anim.ift", "bmp.ift"};
    std::u16string path;
};

TEST_F(Animation, GoToFrameRewindsWhenTheTargetLiesBehind) {
    CImageFilter filter(manager);
    ASSERT_EQ(filter.OpenFileW(path.c_str()), 0u);
    EXPECT_EQ(CImageFilter_GetFrameCount(&filter), 6);
    uint8_t pixels[2 * 2 * 3];
    // A row of two pixels at three bytes each takes 6 bytes, which is the pitch passed to
    // GoToFrame below.
    ASSERT_EQ(filter.SetReadFormat(2, 2, 24, nullptr), 0u);
    // Frames are read in sequence, so reaching frame 5 means reading all those before it.
    ASSERT_EQ(filter.GoToFrame(pixels, 6, 5), 0u);
    EXPECT_EQ(Reads(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    // Frame 2 lies behind the current frame 5, so reading starts over at 0. The pixel then holds 2
    // * 40 = 80.
    ASSERT_EQ(filter.GoToFrame(pixels, 6, 2), 0u);
    EXPECT_EQ(Reads(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(pixels[0], 80);
    ASSERT_EQ(filter.GoToFrame(pixels, 6, 99), 0u); // beyond the last: the last
    // The target is cut from 99 to 5 and lies ahead of frame 2, so reading simply continues with
    // frame 3.
    EXPECT_EQ(Reads(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(filter.GoToFrame(pixels, 6, 5), 0u);
    // Frame 5 is already the current one, so the module is not asked to read at all.
    EXPECT_EQ(Reads(), std::vector<int32_t>{});
    filter.Close();
}

// Frames of one size written at changing pitches (negative ones go upwards
// in memory): the module gets the previous frame laid out at the pitch of
// the frame it writes.
TEST_F(Animation, ThePreviousFrameFollowsThePitchOfEachFrame) {
    // Returns the bytes of the previous frame that the module was given during its last write.
    auto seen = quilltest::ModuleEntry<int(uint8_t*, int)>(folder.File("anim.ift"), "TestFilterPreviousSeen");
    ASSERT_TRUE(seen);
    CImageFilter writer(manager);
    ASSERT_TRUE(writer.SelectByID(kAnim));
    ASSERT_EQ(writer.BeginWriteFileW(Wide(folder.File("pitches.tan")).c_str(), 2, 2, 24, 0, 0, 0, 0, 0, 0), 0u);
    constexpr int32_t kRow = 2 * 3;
    // A row holds 6 bytes, so 8 and 40 add padding and 6 adds none. The order changes both size
    // and direction between neighbours, so a previous frame kept at its own old pitch would be
    // read wrongly.
    const int32_t pitches[] = {8, 40, -8, -40, 6, 40};
    std::vector<uint8_t> last;  // the rows of the frame written before, top first
    for (int32_t n = 0; n < int32_t(std::size(pitches)); ++n) {
        const int32_t pitch = pitches[n], rowBytes = std::abs(pitch);
        // The padding is 0xA5, above the largest pixel byte, 5 * 16 + 11 = 91, so padding taken
        // for pixels shows up in the comparison.
        std::vector<uint8_t> block(size_t(2 * rowBytes), 0xA5);
        // With a negative pitch the top row is the second one in memory: at -8 it starts at byte
        // 8, and row 1 lies at byte 0.
        uint8_t* top = pitch < 0 ? block.data() + rowBytes : block.data();
        std::vector<uint8_t> rows;
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t i = 0; i < kRow; ++i) {
                // The value depends on frame, row and column, so a shifted or swapped row is
                // noticed: frame 2, row 1, byte 3 is 32 + 6 + 3 = 41.
                top[ptrdiff_t(y) * pitch + i] = uint8_t(n * 16 + y * kRow + i);
                rows.push_back(uint8_t(n * 16 + y * kRow + i));
            }
        ASSERT_EQ(writer.WriteFrame(top, 2, 2, pitch, 24, nullptr, 0, 0, 0, 1), 0u) << "frame " << n;
        uint8_t got[64];
        const int count = seen(got, 64);
        // The first frame has no predecessor, which the module reports as the single byte 0xEE.
        // For the others it must return the 12 pixel bytes of the frame before, without padding.
        EXPECT_EQ(std::vector<uint8_t>(got, got + count), n == 0 ? std::vector<uint8_t>{0xEE} : last)
            << "frame " << n << " at pitch " << pitch;
        // Replaced only after the comparison, which still needs the frame before this one.
        last = rows;
    }
    writer.Close();
}

// Once the format is set, a read into a buffer of another size or depth, or
// with rows shorter than the format's, answers 13 and leaves the buffer as
// it was; a sequence read into such a surface answers 0.
TEST_F(Animation, ReadsIntoABufferUnlikeTheFormatAreRefused) {
    CImageFilter filter(manager);
    ASSERT_EQ(filter.OpenFileW(path.c_str()), 0u);
    ASSERT_EQ(filter.SetReadFormat(2, 2, 24, nullptr), 0u);
    struct Case {
        int32_t width, height, pitch, depth;
        uint32_t result;
    };
    // The format is 2 x 2 at 24 bits, so a row needs 6 bytes and a pitch of 5 or -5 is too short.
    // The last two cases are real reads and move the sequence on by two frames.
    const Case cases[] = {
        {1, 2, 6, 24, IMAGE_FILTER_BAD_SIZE},  {2, 1, 6, 24, IMAGE_FILTER_BAD_SIZE},
        {2, 2, 8, 32, IMAGE_FILTER_BAD_SIZE},  {2, 2, 6, 16, IMAGE_FILTER_BAD_SIZE},
        {2, 2, 6, 8, IMAGE_FILTER_BAD_SIZE},   {2, 2, 5, 24, IMAGE_FILTER_BAD_SIZE},
        {2, 2, -5, 24, IMAGE_FILTER_BAD_SIZE}, {2, 2, 6, 24, 0},
        {2, 2, 8, 0, 0},  // depth 0: the picture's
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(64, 0x5A);
        // For a negative pitch the top row starts in the middle of the block, so that the row
        // below it, at a lower address, is still inside.
        uint8_t* pixels = c.pitch < 0 ? block.data() + 32 : block.data();
        EXPECT_EQ(filter.ReadFrame(pixels, c.width, c.height, c.pitch, c.depth, nullptr, nullptr, 0), c.result)
            << c.width << "x" << c.height << " pitch " << c.pitch << " depth " << c.depth;
        if (c.result) {
            // Any byte other than the filler would mean that the refused read had already written
            // to the buffer.
            EXPECT_EQ(block, std::vector<uint8_t>(64, 0x5A));
        }
    }
    uint8_t pixels[2 * 6];
    // Rows that are one byte too short are refused here as well, and the correct call that follows
    // still reaches frame 4, whose grey is 4 * 40 = 160.
    EXPECT_EQ(filter.GoToFrame(pixels, 5, 4), uint32_t{IMAGE_FILTER_BAD_SIZE});
    EXPECT_EQ(filter.GoToFrame(pixels, 6, 4), 0u);
    EXPECT_EQ(pixels[0], 160);
    filter.Close();

    CImageFilter reader(manager);
    cSurfaceHandle surface, smaller, deeper, paletted;
    // Opening reads frame 0 into the surface and gives it the picture's size and depth.
    ASSERT_EQ(Sequence_OpenW(nullptr, path.c_str(), &surface, &reader, 0), 1);
    ASSERT_EQ(surface.GetDepth(), 24);
    MakeSurface(&smaller, 24, 1, 2);
    MakeSurface(&deeper, 32, 2, 2);
    MakeSurface(&paletted, 8, 2, 2);
    // Each of these surfaces differs from the sequence in one respect, the width or the depth.
    EXPECT_EQ(Sequence_ReadNext(nullptr, &smaller, &reader), 0);
    EXPECT_EQ(Sequence_ReadNext(nullptr, &deeper, &reader), 0);
    EXPECT_EQ(Sequence_ReadNext(nullptr, &paletted, &reader), 0);
    // The pattern from MakeSurface is still there, so the refused read left the surface alone.
    EXPECT_EQ(PixelAt(&deeper, 1, 1), PatternColour(1, 1));
    ASSERT_EQ(Sequence_ReadNext(nullptr, &surface, &reader), 1);
    // Grey 40 is frame 1: the three refused reads did not use up a frame.
    EXPECT_EQ(PixelAt(&surface, 1, 1), Rgb(40, 40, 40));
    Sequence_Close(nullptr, &reader);
}

TEST_F(Animation, SequencesReadBackFrameByFrame) {
    // Starts at -1, which is neither possible answer, so the call has to write the result itself.
    int32_t still = -1;
    // The return value says that the question could be answered; the answer is in still, 0 for the
    // animation and 1 for the BMP below.
    EXPECT_EQ(Picture_IsStillImageW(manager, path.c_str(), &still), 1);
    EXPECT_EQ(still, 0);
    CImageFilter reader(manager);
    cSurfaceHandle surface;
    ASSERT_EQ(Sequence_OpenW(nullptr, path.c_str(), &surface, &reader, 0), 1);
    // Frame 0 is already in the surface after opening, and its grey is 0.
    EXPECT_EQ(PixelAt(&surface, 1, 1), 0u);
    ASSERT_EQ(Sequence_ReadNext(nullptr, &surface, &reader), 1);
    EXPECT_EQ(PixelAt(&surface, 1, 1), Rgb(40, 40, 40));
    Sequence_Close(nullptr, &reader);
    // After the close the reader has no sequence, so reading on fails and does not open anything
    // again.
    EXPECT_EQ(Sequence_ReadNext(nullptr, &surface, &reader), 0);

    cSurfaceHandle one;
    MakeSurface(&one, 24, 2, 2);
    const std::u16string bmp = Wide(folder.File("one.bmp"));
    ASSERT_EQ(Picture_SaveFileW(manager, bmp.c_str(), &one, 0), 1);
    EXPECT_EQ(Picture_IsStillImageW(manager, bmp.c_str(), &still), 1);
    EXPECT_EQ(still, 1);
    EXPECT_EQ(Picture_CanReadW(manager, u""), 0);
}

TEST_F(Animation, ASequenceOnASurfaceThatCannotBeLockedFailsAndCloses) {
    CImageFilter writer(manager);
    ASSERT_TRUE(writer.SelectByID(kAnim));
    cSurfaceHandle empty; // the null surface: valid answers 0
    EXPECT_EQ(Sequence_CreateW(nullptr, path.c_str(), &empty, &writer, 0, 0, 0, 0), 0);
    // The failed start must not leave an output open in the writer.
    EXPECT_EQ(writer.output, nullptr);
}

TEST_F(Pictures, DamagedFilesAreRefused) {
    FilterFolder folder({"bmp.ift", "png.ift"});
    Load(folder);
    cSurfaceHandle picture;
    // At 24 bits a row of six pixels takes 18 bytes, which BMP pads to 20. Cutting 7 bytes off the
    // file therefore removes pixels as well as padding.
    MakeSurface(&picture, 24, 6, 5);
    const std::string bmpPath = folder.File("good.bmp"), pngPath = folder.File("good.png");
    ASSERT_EQ(Picture_SaveFileW(manager, Wide(bmpPath).c_str(), &picture, FILTER_ID_BMP), 1);
    ASSERT_EQ(Picture_SaveFileW(manager, Wide(pngPath).c_str(), &picture, FILTER_ID_PNG), 1);
    const std::vector<uint8_t> bmp = quilltest::ReadWholeFile(bmpPath), png = quilltest::ReadWholeFile(pngPath);

    std::vector<std::vector<uint8_t>> damaged;
    damaged.emplace_back(bmp.begin(), bmp.end() - 7);            // rows cut short
    damaged.emplace_back(bmp.begin(), bmp.begin() + 30);         // header cut short
    auto wide = bmp;
    // The width is stored in four bytes from offset 18, lowest first, so this turns 6 into 0x7F06
    // = 32518 while the rows stay as they were.
    wide[19] = 0x7F;                                             // width far beyond the data
    damaged.push_back(wide);
    auto bits = bmp;
    bits[28] = 7;                                                // no such bit count
    damaged.push_back(bits);
    quilltest::BmpShape shape;
    shape.width = 2;
    shape.height = 2;
    shape.bits = 8;
    shape.used = 300;                                            // more colours than 8 bits hold
    // Two rows of two 8-bit pixels, each padded to four bytes, so the rows are complete and only
    // the colour count is wrong.
    shape.rows.assign(8, 0);
    damaged.push_back(quilltest::BuildBmp(shape));
    // The closing IEND chunk of a PNG takes 12 bytes, so removing 20 also cuts 8 bytes from the
    // chunk before it.
    damaged.emplace_back(png.begin(), png.end() - 20);           // image data cut short
    auto crc = png;
    crc[40] ^= 0x55;                                             // damaged compressed data
    damaged.push_back(crc);
    // The 8 signature bytes and the length of the first chunk, but nothing of the chunk itself.
    damaged.emplace_back(png.begin(), png.begin() + 12);

    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string path = folder.File("bad" + std::to_string(i));
        quilltest::WriteWholeFile(path, damaged[i]);
        cSurfaceHandle surface;
        // libpng prints its errors and warnings to stderr unless it is given other handlers, so
        // the capture shows whether any of that gets through.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Picture_LoadFileW(manager, Wide(path).c_str(), &surface, nullptr, 0), 0) << "case " << i;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "case " << i;  // refused without a word
    }
}

TEST_F(Pictures, ExportsThePictureOperations) {
    // Pairs of export number and function name; 144 and 147 both lead to Sequence_Close.
    quilltest::ExpectExports({{241, "CImageFilter::CImageFilter"}, {272, "CImageFilter::~CImageFilter"},
                              {664, "CImageFilter::Open"}, {586, "CImageFilter::GoToFrame"},
                              {137, "Picture_LoadFromStream"}, {1050, "Picture_LoadFileW"},
                              {1030, "Picture_SaveFileW"}, {140, "Picture_SaveFileA"}, {1019, "Sequence_CreateW"},
                              {144, "Sequence_Close"}, {147, "Sequence_Close"}, {327, "Picture_UnusedLinks"},
                              {408, "CImageFilterMgr::ReadsImages"}, {407, "CImageFilterMgr::ReadsAnimations"}});
    // The player builds the reader object in its own memory.
    alignas(CImageFilter) unsigned char storage[sizeof(CImageFilter)];
    auto construct = reinterpret_cast<void (*)(void*, CImageFilterMgr*)>(quilltest::ExportAddress(241));
    auto destruct = reinterpret_cast<void (*)(void*)>(quilltest::ExportAddress(272));
    construct(storage, manager);
    // The field has to be where this program's own class layout expects it, so construction
    // through the export and direct access agree.
    EXPECT_EQ(reinterpret_cast<CImageFilter*>(storage)->manager, manager);
    destruct(storage);
}

} // namespace

/*
 * Checks how stored images become surfaces, DIBs and pixels on a screen, and how converted copies
 * of them are cached. The first tests work in memory: a ScreenWindow holds a window record, a
 * memory surface as its screen and a list of updated rectangles, and Raw reads stored pixels back.
 * The later ones use SurfaceCache, which loads a stub display module that counts its calls and
 * replaces the clock by one the test moves. Copies live in BANK_SURFACES under the handle of their
 * image, and go with the image, by age or by draw passes. Setup and teardown order matters there,
 * because the copies are surfaces of the loaded module.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modules/display/display_stub.h"
#include "platform/base/modules.h"
#include "platform/draw/pixel_forms.h"
#include "platform/base/time.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "tests/media/banks/bank_fixture.h"

namespace {

using banktest::BankTest;
using Bytes = std::vector<uint8_t>;

// A window record with a memory logical screen and an update list, as the
// drawing operations see it.
struct ScreenWindow {
    // The caller passes a surface made with new and does not delete it afterwards; it is attached
    // to the handle that the destructor frees.
    ScreenWindow(AppContext* app, cSurfaceImplementation* screenImpl) {
        window.app = app;
        window.screen = NewSurfaceHandle();
        SetSurfacePrototype(window.screen, screenImpl);
        window.screenImpl = screenImpl;
        // The window points into this same object, so a ScreenWindow must stay where it was built:
        // a copy would still write to the list of the first one.
        window.updateList = &updates;
        window.logicalWidth = screenImpl->width;
        window.logicalHeight = screenImpl->height;
    }
    ~ScreenWindow() { FreeSurfaceHandle(window.screen); }
    std::vector<SurfaceRect> Updates() const { return {updates.rects, updates.rects + updates.count}; }

    // Fields the constructor does not set are zero. The window handle therefore stays null until a
    // test fills it in.
    WindowContext window{};
    UpdateRectList updates{};
};

cSurfaceImplementation* MemorySurface(int32_t depth, int32_t width, int32_t height) {
    // The prototype is needed only to make the instance and is deleted on return; the instance
    // goes to the caller.
    std::unique_ptr<cSurfaceImplementation> prototype(NewBufferSurfacePrototype(depth));
    return prototype->NewInstance(width, height);
}

// The stored pixel value at (x, y).
uint32_t Raw(cSurfaceImplementation* s, int32_t x, int32_t y) {
    // The casts keep the arithmetic signed and wide, so a negative rowStep, for rows stored
    // bottom-up, also works.
    const uint8_t* p = s->row0 + ptrdiff_t(y) * s->rowStep + ptrdiff_t(x) * s->bytesPerPixel;
    // Pixels of four and two bytes are read as little-endian values; for any other size only the
    // first byte is returned.
    return s->bytesPerPixel == 4 ? LoadLE32(p) : s->bytesPerPixel == 2 ? LoadLE16(p) : p[0];
}

bool SameRect(const SurfaceRect& a, const SurfaceRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ImageSurface, TransparentColourInEachPixelForm) {
    // The colour 0x0080FF has red 0xFF, green 0x80 and blue 0. With 15 bits that is 31 << 10 plus
    // 16 << 5 = 0x7E00, with 16 bits 31 << 11 plus 32 << 5 = 0xFC00, and the wider forms swap red
    // and blue to 0xFF8000.
    const struct {
        int32_t bits;
        uint32_t value;
    } cases[] = {{15, 0x7E00}, {16, 0xFC00}, {24, 0xFF8000}, {32, 0xFF8000}};
    for (const auto& c : cases) {
        cImageSurface s(nullptr);
        s.SetFormat(c.bits, nullptr);
        uint8_t pixels[16] = {};
        s.SetBuffer(2, 1, 0x0080FF, pixels, nullptr, false);
        EXPECT_EQ(s.transparentValue, c.value) << c.bits;
        // The colour is kept as given while the value beside it is in the pixel form; both have to
        // be set together.
        EXPECT_EQ(s.transparentColour, 0x0080FFu) << c.bits;
        EXPECT_EQ(s.flags, 0u);
        EXPECT_EQ(s.pitch, int32_t(ImageRowBytes(2, c.bits)));
        // An image surface takes its format from the image, so a request for another depth is
        // answered with 0.
        EXPECT_EQ(s.SetDepth(8), 0);
    }
}

TEST_F(BankTest, EightBitKeyIsThePaletteEntryNearestToIt) {
    Mode(3);
    uint8_t pixels[2] = {};
    cImageSurface s(app, 1, 1, 0xFEFFFE, pixels, nullptr);
    const int index = Palette_GetNearestIndex(app->palette, 0xFEFFFE);
    EXPECT_EQ(s.transparentValue, uint32_t(index));
    // The key colour is replaced by that of the chosen entry, so colour and index keep describing
    // the same pixel value.
    EXPECT_EQ(s.transparentColour, ColourOfEntry(app->palette->palette.entries[index]));
    EXPECT_EQ(s.palette, app->palette);
}

TEST_F(BankTest, SurfacesOfACompressedImage) {
    Mode(7);
    // The pixels are 0, 1 / 2, 0, so each row has one pixel of the key colour and one to draw.
    const Bytes px = {0, 0, 1, 0, 2, 0, 0, 0};
    const uint32_t h = Add(2, 2, px, ADD_IMAGE_KEEP_RUNS);
    ASSERT_EQ(Entry(h)->flags, IMAGE_FLAG_RUN_IMAGE);

    cSurfaceHandle view, plain;
    ASSERT_EQ(Bank_MakeSurface(app, h, &view, 0), 1);
    // Kind 0 shows the runs as they are stored and says that it needs conversion; kind 1 below is
    // expanded to plain pixels.
    EXPECT_EQ(view.implementation->NeedsConversion(), 1);
    ASSERT_EQ(Bank_MakeSurface(app, h, &plain, 1), 1);
    EXPECT_EQ(plain.implementation->NeedsConversion(), 0);
    for (int32_t i = 0; i < 4; ++i) {
        // Two 16-bit pixels fill a row of 4 bytes with no padding, so pixel i is at byte 2 * i of
        // the source.
        EXPECT_EQ(Raw(plain.implementation, i % 2, i / 2), LoadLE16(px.data() + 2 * i)) << i;
    }
    // Kind 2 without a display module is the plain view.
    cSurfaceHandle other;
    ASSERT_EQ(Bank_MakeSurface(app, h, &other, 2), 1);
    EXPECT_EQ(other.implementation->NeedsConversion(), 1);
    EXPECT_EQ(Bank_MakeSurface(app, h + 1, &other, 0), 0);
    EXPECT_NE(other.implementation, NullSurface()); // unknown handle: untouched

    EXPECT_EQ(Bank_IsImageTransparent(app, h), 0);
    // With every pixel equal to the key there is nothing to draw, which is what counts as
    // transparent; the image above has two visible pixels.
    const uint32_t clear = Add(2, 2, Bytes(8, 0), ADD_IMAGE_KEEP_RUNS);
    EXPECT_EQ(Bank_IsImageTransparent(app, clear), 1);
    EXPECT_EQ(Bank_IsImageTransparent(app, 99), 0);
}

TEST_F(BankTest, DibHeaders) {
    Mode(3);
    // Rows are padded to 4 bytes: 3 pixels of 8 bits take 4, and 5 pixels of 24 bits take 15,
    // padded to 16. Formats 4, 7 and 8 all go out with 24 bits and no colour table. Format 0 has
    // no rows, only the header and 4 bytes after it.
    const struct {
        int32_t format, width, height, rowBytes, tableBytes, bits;
    } cases[] = {
        {3, 3, 2, 4, 1024, 8}, {4, 1, 3, 4, 0, 24}, {7, 2, 1, 8, 0, 24}, {8, 5, 1, 16, 0, 24},
        {1, 10, 2, 4, 8, 1},   {2, 9, 1, 8, 64, 4}, {0, 4, 4, 0, 4, 0},
    };
    for (const auto& c : cases) {
        const int32_t size = 40 + c.rowBytes * c.height + c.tableBytes;
        // With a null buffer only the size is worked out, for the first case 40 + 4 * 2 + 1024 =
        // 1072 bytes.
        EXPECT_EQ(DIB_BuildHeader(app, c.format, c.width, c.height, nullptr), size) << c.format;
        // The four bytes beyond the size are needed by format 0: it has no rows, so the mark
        // checked at the end of the loop lies outside its DIB.
        Bytes out(size_t(size) + 4, 0xEE);
        EXPECT_EQ(DIB_BuildHeader(app, c.format, c.width, c.height, out.data()), size);
        EXPECT_EQ(LoadLE32(out.data()), 40u);
        EXPECT_EQ(LoadLE32(out.data() + 4), uint32_t(c.width));
        EXPECT_EQ(LoadLE32(out.data() + 8), uint32_t(c.height));
        EXPECT_EQ(LoadLE16(out.data() + 12), 1);
        EXPECT_EQ(LoadLE16(out.data() + 14), c.bits);
        EXPECT_EQ(LoadLE32(out.data() + 16), 0u);
        EXPECT_EQ(LoadLE32(out.data() + 20), uint32_t(c.rowBytes * c.height));
        EXPECT_EQ(out[size_t(40 + c.tableBytes)], 0xEE) << "rows are not written";
    }
    // The 8-bit colour table is the application palette.
    Bytes out(40 + 4 + 1024);
    DIB_BuildHeader(app, 3, 3, 1, out.data());
    const PaletteEntry& e = app->palette->palette.entries[255];
    // The entry is the last of the table, which follows the 40-byte header with 4 bytes for each
    // colour in the order blue, green, red.
    EXPECT_EQ(out[40 + 4 * 255], e.blue);
    EXPECT_EQ(out[40 + 4 * 255 + 1], e.green);
    EXPECT_EQ(out[40 + 4 * 255 + 2], e.red);
}

TEST_F(BankTest, SixteenBitImageAsTwentyFourBitDib) {
    Mode(7);
    const Bytes px = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}; // red, green / blue, white
    const uint32_t h = Add(2, 2, px);
    // Without a buffer the call returns the size in bytes; with one it returns 1 for success, so
    // the two results must not be mixed up.
    const int32_t size = Bank_GetImageDIB(app, h, 0, nullptr);
    EXPECT_EQ(size, 40 + 8 * 2);
    Bytes dib(size_t(size), 0);
    EXPECT_EQ(Bank_GetImageDIB(app, h, 0, dib.data()), 1);
    EXPECT_EQ(LoadLE16(dib.data() + 14), 24);
    // Bottom-up: the image's bottom row first; blue, green, red bytes.
    const Bytes rows(dib.begin() + 40, dib.end());
    // Channels are widened by shifting, so full red or blue becomes 0xF8 and full green 0xFC. The
    // first 8 bytes are blue, white and two pad bytes; the next 8 are red, green and two pad
    // bytes.
    EXPECT_EQ(rows, (Bytes{0xF8, 0, 0, 0xF8, 0xFC, 0xF8, 0, 0, 0, 0, 0xF8, 0, 0xFC, 0, 0, 0}));
    // 16-colour formats have no DIB surface; unknown formats no bits.
    Bytes small(size_t(DIB_BuildHeader(app, 2, 2, 2, nullptr)));
    // Format 2 has a header and a size, so the buffer can be made, yet filling it fails with 0.
    // Format 9 already fails when asked for its size.
    EXPECT_EQ(Bank_GetImageDIB(app, h, 2, small.data()), 0);
    EXPECT_EQ(Bank_GetImageDIB(app, h, 9, nullptr), 0);
    EXPECT_EQ(Bank_GetImageDIB(app, h + 1, 0, nullptr), 0);
}

TEST_F(BankTest, DibFillAndFitToPalette) {
    Mode(3);
    Bytes dib(size_t(DIB_BuildHeader(app, 3, 3, 2, nullptr)));
    DIB_BuildHeader(app, 3, 3, 2, dib.data());
    const uint32_t white = ColourOfEntry(app->palette->palette.entries[255]);
    // The colour is turned into the palette index that shows it, here 255 for the last entry.
    DIB_Fill(dib.data(), white);
    const uint8_t* rows = dib.data() + 40 + 1024;
    // Bytes 3 and 7 are left out because they are the padding of rows that are 3 pixels wide.
    for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(rows[i], 255) << i;

    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i / 2);
    std::memset(dib.data() + 40, 0, 1024); // another colour table
    // The pixels go through the table, 255 / 2 = 127, and the colour table zeroed above is filled
    // from the application palette again.
    DIB_FitToPalette(dib.data(), app, table);
    EXPECT_EQ(rows[0], 127);
    EXPECT_EQ(dib[40 + 4 * 255 + 2], app->palette->palette.entries[255].red);

    // A colour table shorter than 256 entries is not written beyond.
    Bytes shortTable(40 + 8 + 4, 0);
    StoreLE32(shortTable.data(), 40);
    StoreLE32(shortTable.data() + 4, 1);
    StoreLE32(shortTable.data() + 8, 1);
    StoreLE16(shortTable.data() + 12, 1);
    StoreLE16(shortTable.data() + 14, 8);
    // The field at 32 gives the number of colours in the table. With 2 of them the pixels begin at
    // 40 + 2 * 4 = 48.
    StoreLE32(shortTable.data() + 32, 2);
    shortTable[48] = 1;
    // The heap copy has exactly the size of the DIB, so a memory checker can report a write of 256
    // entries into it.
    auto* exact = new uint8_t[shortTable.size()];
    std::copy(shortTable.begin(), shortTable.end(), exact);
    DIB_FitToPalette(exact, app, table);
    // The pixel had index 1, and the table halves it to 0.
    EXPECT_EQ(exact[48], 0);
    delete[] exact;
}

TEST_F(BankTest, DrawImageOnAMemoryScreen) {
    Mode(8);
    ScreenWindow screen(app, MemorySurface(32, 16, 16));
    const Bytes px = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}; // 2 x 2, the last pixel the key (0)
    // The hot spot is (1, 1), the middle of the image, and no source format is given because the
    // pixels are already in the screen's.
    const uint32_t h = Bank_AddImage(app, 2, 2, 1, 1, 0, 0, 0, 0, px.data(), nullptr);
    cSurfaceImplementation* s = screen.window.screenImpl;
    // A background other than the key shows whether a transparent pixel was skipped or written.
    s->FillRect(0, 0, 16, 16, 0x0000FF);

    // The hot spot goes to (5, 5); transparent by default.
    EXPECT_EQ(Bank_DrawImageAt(&screen.window, h, 5, 5, 1), 1);
    // The hot spot is subtracted from the point: 5 - 1 = 4, so the image covers (4, 4) up to but
    // not including (6, 6).
    EXPECT_EQ(Raw(s, 4, 4), 1u);
    EXPECT_EQ(Raw(s, 4, 5), 3u);
    EXPECT_EQ(Raw(s, 5, 5), plat::PixelOfColour(0x0000FF)); // the key pixel left the screen alone
    ASSERT_EQ(screen.updates.count, 1);
    EXPECT_TRUE(SameRect(screen.updates.rects[0], {4, 4, 6, 6}));

    // Opaque, with the filtered pass: one pixel more each side, clamped at 0.
    screen.updates.count = 0;
    EXPECT_EQ(Bank_DrawImage(&screen.window, h, 0, 0, 0, DRAW_IMAGE_FILTERED, 0), 1);
    EXPECT_EQ(Raw(s, 0, 0), 1u);
    ASSERT_EQ(screen.updates.count, 1);
    // The image covers 0 to 2. One more pixel on each side would give -1 to 3, and the low side is
    // cut to 0.
    EXPECT_TRUE(SameRect(screen.updates.rects[0], {0, 0, 3, 3}));

    // The screen's origin moves the image.
    screen.updates.count = 0;
    // With the origin at -8 the point 0 lands on pixel 0 - (-8) = 8. The option 2 in the next call
    // leaves the hot spot out, otherwise the image would start at 7.
    screen.window.screen->SetOrigin(-8, 0);
    EXPECT_EQ(Bank_DrawImageAt(&screen.window, h, 0, 0, 2), 1);
    EXPECT_EQ(Raw(s, 8, 0), 1u);
    EXPECT_TRUE(SameRect(screen.updates.rects[0], {8, 0, 10, 2}));

    EXPECT_EQ(Bank_DrawImageAt(&screen.window, h + 1, 0, 0, 0), 0);
    EXPECT_EQ(Bank_DrawImageAt(nullptr, h, 0, 0, 0), 0);
}

TEST_F(BankTest, StretchSeesASixteenBitScreenAsFifteenBits) {
    Mode(7);
    const Bytes px = {0xFF, 0xFF}; // one white 16-bit pixel
    const uint32_t h = Add(1, 1, px);
    // One source pixel is stretched over two, so both have to hold its value. The output is
    // written in the 15-bit form, where white is 0x7FFF and not 0xFFFF.
    uint16_t out[2] = {};
    Bank_StretchImageTo(app, h, 2, 1, reinterpret_cast<uint8_t*>(out));
    EXPECT_EQ(out[0], 0x7FFF);
    EXPECT_EQ(out[1], 0x7FFF);
    Mode(8);
    uint32_t wide[2] = {};
    // The mode was changed before this image was added, so it is stored with 32 bits and stretched
    // without any loss of bits.
    const uint32_t h32 = Add(1, 1, {1, 2, 3, 0});
    Bank_StretchImageTo(app, h32, 2, 1, reinterpret_cast<uint8_t*>(wide));
    EXPECT_EQ(wide[0], 0x030201u);
    EXPECT_EQ(wide[1], 0x030201u);
}

TEST_F(BankTest, ScreenFormats) {
    ScreenFormat out[8];
    // The marks show which entries the call wrote; the sixth has to keep them.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(Display_GetScreenFormats(out, 8), 5);
    // Five entries are counted although the fourth repeats the first and the last is all zero, so
    // the result is not the number of different formats.
    const uint32_t expected[5][3] = {{8, 8, 3}, {16, 15, 6}, {24, 24, 4}, {8, 8, 3}, {0, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].storageBits, expected[i][0]);
        EXPECT_EQ(out[i].colourDepth, expected[i][1]);
        EXPECT_EQ(out[i].format, expected[i][2]);
        for (uint32_t z : out[i].zero) EXPECT_EQ(z, 0u);
    }
    EXPECT_EQ(out[5].storageBits, 0xEEEEEEEEu);
    // The room given limits the answer: two entries when two fit, and none without room or without
    // a buffer.
    EXPECT_EQ(Display_GetScreenFormats(out, 2), 2);
    EXPECT_EQ(Display_GetScreenFormats(out, 0), 0);
    EXPECT_EQ(Display_GetScreenFormats(nullptr, 4), 0);
}

// A logical screen that records the full-screen switches asked of it.
struct SwitchingScreen : cBufferSurface {
    // Only the width is noted, which is enough to tell the switches apart; 1 reports success. A
    // restore is noted as -1, so a list of 640 and -1 means switched and put back.
    int32_t SetDisplayMode(SurfaceWindow, int32_t width, int32_t, int32_t) override {
        switches.push_back(width);
        return 1;
    }
    void RestoreDisplayMode(SurfaceWindow) override { switches.push_back(-1); }
    std::vector<int32_t> switches;
};

TEST_F(BankTest, OneFullScreenWindowAtATime) {
    auto* firstScreen = new SwitchingScreen;
    auto* secondScreen = new SwitchingScreen;
    ScreenWindow first(app, firstScreen), second(app, secondScreen);
    // The handles are made up: here they only have to be non-null, as the last check of this test
    // shows.
    first.window.window = reinterpret_cast<plat::WindowHandle>(uintptr_t{0x100});
    second.window.window = reinterpret_cast<plat::WindowHandle>(uintptr_t{0x200});
    // The windows have to be on the application's list, since a switched window that is no longer
    // on it counts as gone. Both are taken off again below, before the local objects end.
    const int32_t firstItem = HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(&first.window));
    const int32_t secondItem = HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(&second.window));

    EXPECT_EQ(Window_SetFullScreenMode(&first.window, 640, 480, 32), 32);
    // The first window still holds the full screen, so the second is refused and its surface is
    // not asked at all.
    EXPECT_EQ(Window_SetFullScreenMode(&second.window, 800, 600, 16), 0);
    EXPECT_EQ(Window_RestoreFullScreenMode(), 1);
    EXPECT_EQ(Window_RestoreFullScreenMode(), 0);
    EXPECT_EQ(Window_SetFullScreenMode(&second.window, 800, 600, 16), 16);
    EXPECT_EQ(firstScreen->switches, (std::vector<int32_t>{640, -1}));
    EXPECT_EQ(secondScreen->switches, (std::vector<int32_t>{800}));

    // A switched window that has gone is forgotten, not called.
    HandleList_Remove(&app->windows, secondItem);
    // The second window was never restored, but it has left the list, so it no longer blocks the
    // first.
    EXPECT_EQ(Window_SetFullScreenMode(&first.window, 320, 200, 8), 8);
    HandleList_Remove(&app->windows, firstItem);
    EXPECT_EQ(Window_RestoreFullScreenMode(), 0);
    // Its surface saw one switch and no restore: nothing was called on a window that had gone.
    EXPECT_EQ(secondScreen->switches.size(), 1u);
    // No window handle, no switch.
    first.window.window = nullptr;
    EXPECT_EQ(Window_SetFullScreenMode(&first.window, 320, 200, 8), 0);
}

// --- the converted-surface cache, over the display-module stand-in ---

plat::ModuleHandle NewerStub(const char* path) {
    // This takes the part after the last slash. For a path without one, rfind gives npos, and
    // adding 1 wraps to 0, so the whole path is kept.
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    // Other modules are reported as missing, so the stub is loaded for this one name only.
    if (name != "quilld3d9.so") return nullptr;
    return plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/display_stub.so").c_str());
}

// Runs each test with the stub module loaded and a clock that stands still until the test moves
// it.
class SurfaceCache : public BankTest {
protected:
    void SetUp() override {
        BankTest::SetUp();
        // The loader has to be in place before the display mode is set, because that step loads
        // the module whose handle is read next.
        SetDisplayModuleLoader(NewerStub);
        ASSERT_EQ(App_SetDisplayMode(app, 0x18), 0x18);
        module = GetDisplayModuleRecord(DISPLAY_MODULE_NEWER)->module;
        ASSERT_NE(module, nullptr);
        // Setup itself may call the module, so the counters are cleared afterwards and each test
        // counts from zero.
        Stub<void (*)()>("DisplayStub_ResetCalls")();
        // The time is not zero, so that a stamped copy can be told from a locked one, whose
        // lastUse stays 0.
        clock.Set(100000);
    }
    void TearDown() override {
        // The application goes first, while the module is still loaded, because its cached copies
        // are surfaces whose code lives there. The pointer is then cleared so that the base class
        // does not see a destroyed application.
        App_Destroy(app);
        app = nullptr;
        UnloadDisplayModules();
        BankTest::TearDown();
    }

    // The cast is unchecked: F has to match the signature of the exported function exactly.
    template <class F> F Stub(const char* name) { return reinterpret_cast<F>(plat::GetModuleSymbol(module, name)); }
    int32_t Calls(DisplayStubCall call) { return Stub<int32_t (*)(int32_t)>("DisplayStub_Calls")(call); }
    int32_t Notify(int32_t code) { return Stub<int32_t (*)(int32_t)>("DisplayStub_Notify")(code); }
    int32_t Live() { return Stub<int32_t (*)()>("DisplayStub_LiveSurfaces")(); }

    // The reuse flag is not passed, so every call makes a new image with its own handle, although
    // the pixels are the same.
    uint32_t Image() { return Add(2, 1, {1, 2, 3, 0, 4, 5, 6, 0}); }
    SurfaceCacheEntry* Copy(uint32_t h) {
        return reinterpret_cast<SurfaceCacheEntry*>(Bank_GetEntry(app, BANK_SURFACES, h));
    }

    plat::FakeClock clock;
    // This has to stay below clock: it points to it, so it must be built after it and destroyed
    // before it.
    plat::ScopedClock scoped{&clock};
    plat::ModuleHandle module = nullptr;
};

TEST_F(SurfaceCache, CopiesAreMadeOnceAndShowTheImage) {
    const uint32_t h = Image();
    cSurfaceImplementation* copy = Bank_GetDrawSurface(app, h, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetDriverCode(), 12); // the module's type-7 surfaces
    // One request made one surface, filled it once and registered one callback; the counts below
    // must not rise when the copy is found again.
    EXPECT_EQ(Calls(DISPLAY_STUB_NEW_INSTANCE), 1);
    EXPECT_EQ(Calls(DISPLAY_STUB_UPLOAD), 1);
    EXPECT_EQ(Calls(DISPLAY_STUB_ADD_CALLBACK), 1);
    EXPECT_EQ(Copy(h)->lastUse, 100000u);
    EXPECT_EQ(Copy(h)->head.refCount, 1u);
    clock.Advance(50);
    // The copy is found, not made: its time of use moves from 100000 to 100050, and there is no
    // second upload.
    EXPECT_EQ(Bank_GetDrawSurface(app, h, 0), copy);
    EXPECT_EQ(Copy(h)->lastUse, 100050u);
    EXPECT_EQ(Calls(DISPLAY_STUB_UPLOAD), 1);

    // Kind 2: an instance of the copy, with its pixels.
    cSurfaceHandle instance;
    ASSERT_EQ(Bank_MakeSurface(app, h, &instance, 2), 1);
    EXPECT_NE(instance.implementation, copy);
    // The second pixel has the bytes 4, 5, 6, 0, which read as 0x060504.
    EXPECT_EQ(Raw(instance.implementation, 1, 0), 0x060504u);
    EXPECT_EQ(Calls(DISPLAY_STUB_ADD_CALLBACK), 1);

    // Drawing on a display-module screen blits the copy.
    cSurfaceImplementation* moduleScreen = SurfacePrototypes().ModulePrototypes[DISPLAY_MODULE_NEWER][0].implementation;
    ScreenWindow screen(app, moduleScreen->NewInstance(8, 8));
    EXPECT_EQ(screen.window.screenImpl->GetDriverCode(), 9);
    // Earlier steps may have used blits, so the count is compared with this one and not with zero.
    const int32_t blits = Calls(DISPLAY_STUB_BLIT);
    EXPECT_EQ(Bank_DrawImageAt(&screen.window, h, 3, 3, 0), 1);
    EXPECT_EQ(Calls(DISPLAY_STUB_BLIT), blits + 1);
    EXPECT_EQ(Raw(screen.window.screenImpl, 3, 3), 0x030201u);
    // A module screen gets no update rectangle, unlike the memory screen in
    // DrawImageOnAMemoryScreen.
    EXPECT_EQ(screen.updates.count, 0);

    // Deleting the image frees its copy.
    const int32_t live = Live();
    EXPECT_EQ(Bank_DeleteImage(app, h), 0);
    EXPECT_EQ(Copy(h), nullptr);
    // Only the cached copy goes; the instance and the screen made above still count as live.
    EXPECT_EQ(Live(), live - 1);
    EXPECT_EQ(Bank_FreeDrawSurface(app, h), 0);
}

TEST_F(SurfaceCache, PurgeByTime) {
    const uint32_t a = Image(), b = Image(), c = Image();
    const uint32_t start = clock.NowMs();
    // The copies are last used at 0, 800 and 1000 ms after the start, so that one purge time can
    // fall between their limits.
    ASSERT_NE(Bank_GetDrawSurface(app, a, 0), nullptr);
    clock.Set(start + 800);
    ASSERT_NE(Bank_GetDrawSurface(app, b, 0), nullptr);
    clock.Set(start + 1000);
    ASSERT_NE(Bank_GetDrawSurface(app, c, 0), nullptr);

    clock.Set(start + 9900); // a: 9.9 s unused
    // Nothing is old enough yet, but this purge still counts as the last one, which is why the
    // next call, 200 ms later, does nothing.
    Bank_PurgeSurfaceCache(app);
    EXPECT_NE(Copy(a), nullptr);
    clock.Set(start + 10100); // a: 10.1 s, but the last purge was 0.2 s ago
    Bank_PurgeSurfaceCache(app);
    EXPECT_NE(Copy(a), nullptr);
    clock.Set(start + 10901); // a: 10.9 s, b: 10.1 s, c: 9.9 s
    // This call comes 1001 ms after the first purge, so it looks at the copies again and drops
    // those unused for more than 10 seconds.
    Bank_PurgeSurfaceCache(app);
    EXPECT_EQ(Copy(a), nullptr);
    EXPECT_EQ(Copy(b), nullptr);
    EXPECT_NE(Copy(c), nullptr);
    EXPECT_NE(Entry(a), nullptr); // only the copy goes
}

TEST_F(SurfaceCache, PurgeByDrawPasses) {
    const uint32_t h = Image();
    ASSERT_NE(Bank_GetDrawSurface(app, h, 0), nullptr);
    // The clock does not move in this test, so only the number of draw passes can remove the copy:
    // at 4 it stays, at 5 it goes.
    app->drawPassCount = 4;
    EXPECT_EQ(Notify(0), 1);
    EXPECT_NE(Copy(h), nullptr);
    // The limit is reached before the other code is sent, so the copy survives that call because
    // of the code and not because of its age.
    app->drawPassCount = 5;
    Notify(1); // other codes do nothing
    EXPECT_NE(Copy(h), nullptr);
    Notify(0);
    EXPECT_EQ(Copy(h), nullptr);
}

TEST_F(SurfaceCache, LockedCopiesAreNeverRefreshedOrPurged) {
    const uint32_t h = Image();
    ASSERT_NE(Bank_GetDrawSurface(app, h, SURFACE_CACHE_LOCKED), nullptr);
    EXPECT_EQ(Copy(h)->lastUse, 0u);
    // Both limits are now far exceeded: 100 passes and 60 seconds would remove an ordinary copy.
    app->drawPassCount = 100;
    clock.Advance(60000);
    // Asking again without the flag does not unlock the copy: its time and pass stay 0.
    ASSERT_NE(Bank_GetDrawSurface(app, h, 0), nullptr);
    EXPECT_EQ(Copy(h)->lastUse, 0u);
    EXPECT_EQ(Copy(h)->lastDrawPass, 0u);
    Bank_PurgeSurfaceCache(app);
    Notify(0);
    EXPECT_NE(Copy(h), nullptr);
    // An explicit free works on a locked copy as well. The result is 0 here, as it is when there
    // is no copy left, so the lookup after it is the real check.
    EXPECT_EQ(Bank_FreeDrawSurface(app, h), 0);
    EXPECT_EQ(Copy(h), nullptr);
}

} // namespace

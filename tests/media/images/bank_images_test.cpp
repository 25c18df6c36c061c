/*
 * Checks how an application's image and font banks store, share, convert, refuse and free their
 * entries. A test picks a screen format with Mode, adds images through the fixture or
 * Bank_AddImageSized, and then reads the entry, its description or its pixels back and compares
 * them byte for byte. Handles are slots in a table kept by the application, so many checks lean on
 * which slot is given next and on reference counts that rise and fall in a fixed order. Formats
 * named in flags or modes run through it all: 3 is 8-bit, 4 is 24-bit, 7 is 16-bit and 8 is
 * 32-bit. The last test covers the global write count, which must move for writers and stay still
 * for readers.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/draw/pixel_forms.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/media/banks/bank_rle.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/masks/mask_bank.h"
#include "tests/media/banks/bank_fixture.h"

namespace {

using banktest::BankTest;
using Bytes = std::vector<uint8_t>;

uint32_t PaletteColour(AppContext* app, int index) { return ColourOfEntry(app->palette->palette.entries[index]); }

// A TransparentRunImage of the pixels (rows of the image layout) at the bits
// of the application's screen, as the kernels build it.
Bytes RunBlock(AppContext* app, int32_t w, int32_t h, Bytes pixels, uint32_t key) {
    // The surface works directly on this function's own copy of the pixels, so it must not outlive
    // the call.
    cImageSurface s(app, w, h, key, pixels.data(), nullptr);
    uint32_t head[3];
    // head[0] is the size of the whole block in bytes and is needed before the buffer can be made.
    // The three words are then stored little-endian at the front, and Compress fills the same
    // buffer.
    s.MeasureCompressed(head);
    Bytes block(head[0]);
    StoreLE32(block.data(), head[0]);
    StoreLE32(block.data() + 4, head[1]);
    StoreLE32(block.data() + 8, head[2]);
    s.Compress(block.data());
    return block;
}

TEST_F(BankTest, EmptySizesAndNullApplicationAreRefused) {
    Mode(8);
    const Bytes px(64);
    EXPECT_EQ(Bank_AddImage(app, 0, 2, 0, 0, 0, 0, 0, 0, px.data(), nullptr), 0u);
    EXPECT_EQ(Bank_AddImage(app, 2, 0x10000, 0, 0, 0, 0, 0, 0, px.data(), nullptr), 0u); // low 16 bits: 0
    EXPECT_EQ(Bank_AddImage(nullptr, 2, 2, 0, 0, 0, 0, 0, 0, px.data(), nullptr), 0u);
    // The table itself is still missing, so a refused image must be turned away before the bank's
    // table is created.
    EXPECT_EQ(Bank_GetTable(app, BANK_IMAGES), nullptr);
}

TEST_F(BankTest, TransparentColourIsWhatTheScreenCanShow) {
    App_SetDisplayMode(app, 3);
    // A screen format keeps only the colour bits it can hold. In mode 7 the channels have 5, 6 and
    // 5 bits, so 0xFF becomes 0xF8, 0xFC and 0xF8; in mode 6 all three have 5 bits. Modes 8, 4 and
    // 3 store the colour as given.
    const struct {
        int mode;
        uint32_t given, stored;
    } cases[] = {
        {7, 0xFFFFFF, 0xF8FCF8}, {6, 0xFFFFFF, 0xF8F8F8}, {8, 0x123456, 0x123456}, {4, 0x0F0F0F, 0x0F0F0F},
        {7, 0, 0},               {3, 0xFFFFFF, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        Mode(c.mode);
        // No pixels are passed: an image may be added without them, and here only the stored key
        // and format matter.
        const uint32_t h = Bank_AddImage(app, 1, 1, 0, 0, 0, 0, c.given, 0, nullptr, nullptr);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(Entry(h)->transparentColour, c.stored) << "mode " << c.mode << " colour " << std::hex << c.given;
        EXPECT_EQ(Entry(h)->format, uint32_t(c.mode));
        Bank_DeleteImage(app, h);
    }
}

TEST_F(BankTest, HeaderPointsAndChecksum) {
    Mode(7);
    const Bytes px = {1, 2, 3, 4};
    // The second hot spot value is 0x10005 on purpose: it is kept in 16 bits, so 5 is what must
    // come back, while -3 and -8 keep their sign. Two 16-bit pixels make the 4 data bytes.
    const uint32_t h = Bank_AddImageSized(app, 2, 1, -3, 0x10005, 7, -8, 0, 0, px.data(), px.size(), nullptr);
    ImageEntry* e = Entry(h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->head.headerSize, 56u);
    EXPECT_EQ(e->head.dataSize, 4u);
    EXPECT_EQ(e->head.refCount, 1u);
    EXPECT_EQ(e->hotX, -3);
    EXPECT_EQ(e->hotY, 5);
    EXPECT_EQ(e->actionX, 7);
    EXPECT_EQ(e->actionY, -8);
    EXPECT_EQ(Pixels(h), px);
    // The sum starts at width and so leaves out the head with its reference count. Taking or
    // dropping a reference therefore does not make the checksum stale.
    EXPECT_EQ(e->head.checksum, Bank_Checksum(&e->width, 44));

    ImageInfo info;
    // A mark to prove that Bank_GetImageInfo leaves this field alone; it must still be there after
    // the call.
    info.reserved = 0xABCD;
    ASSERT_EQ(Bank_GetImageInfo(app, h, &info), 1);
    EXPECT_EQ(info.checksum, e->head.checksum);
    EXPECT_EQ(info.refCount, 1u);
    EXPECT_EQ(info.dataSize, 4u);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 1);
    EXPECT_EQ(info.format, 7);
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.reserved, 0xABCD);
    EXPECT_EQ(info.hotX, -3);
    EXPECT_EQ(info.actionY, -8);
    // No image has the handle after h, and an unknown handle is answered with 0.
    EXPECT_EQ(Bank_GetImageInfo(app, h + 1, &info), 0);
}

TEST_F(BankTest, DuplicateIsSharedAndOutlivesOneDelete) {
    Mode(8);
    const Bytes px = {1, 2, 3, 0, 4, 5, 6, 0};
    const uint32_t h = Add(2, 1, px, ADD_IMAGE_REUSE);
    ASSERT_NE(h, 0u);
    // The second add finds the equal image, returns its handle and raises its count to 2.
    EXPECT_EQ(Add(2, 1, px, ADD_IMAGE_REUSE), h);
    EXPECT_EQ(Bank_GetHighestHandle(app, BANK_IMAGES), 2u); // the new one came and went
    EXPECT_EQ(Bank_GetEntry(app, BANK_IMAGES, 2), nullptr);
    EXPECT_EQ(Entry(h)->head.refCount, 2u);
    // Without the flag an identical image is a new one.
    EXPECT_EQ(Add(2, 1, px), 2u);

    // Its masks and converted copy live at the same handle.
    ASSERT_EQ(Bank_SetEntry(app, BANK_MASKS, h, 16, 4, 0, nullptr), h);
    ASSERT_EQ(Bank_SetEntry(app, BANK_PLATFORM_MASKS, h, 16, 4, 0, nullptr), h);
    // Each mask entry gets one reference by hand, as its maker would hold. The surface entry below
    // is zeroed instead and has its count set directly.
    Bank_AddRef(app, BANK_MASKS, h);
    Bank_AddRef(app, BANK_PLATFORM_MASKS, h);
    ASSERT_EQ(Bank_SetEntry(app, BANK_SURFACES, h, sizeof(SurfaceCacheEntry), 0, BANK_ENTRY_ZERO, nullptr), h);
    auto* copy = reinterpret_cast<SurfaceCacheEntry*>(Bank_GetEntry(app, BANK_SURFACES, h));
    copy->head.refCount = 1;
    // The cache entry takes the surface over. The test never deletes it, so freeing the entry has
    // to.
    copy->surface = NewBufferSurfacePrototype(32);

    // The count goes 2, 1, back to 2 through the lock, then 1 and 0. Masks and the converted copy
    // have to survive every step but the last, and go together with the image when it reaches 0.
    EXPECT_EQ(Bank_DeleteImage(app, h), 1);
    EXPECT_NE(Entry(h), nullptr);
    EXPECT_NE(Bank_GetEntry(app, BANK_MASKS, h), nullptr);
    EXPECT_NE(Bank_GetEntry(app, BANK_PLATFORM_MASKS, h), nullptr);
    EXPECT_NE(Bank_GetEntry(app, BANK_SURFACES, h), nullptr);
    EXPECT_EQ(Bank_LockImage(app, h), 2);
    EXPECT_EQ(Bank_DeleteImage(app, h), 1);
    EXPECT_EQ(Bank_DeleteImage(app, h), 0);
    EXPECT_EQ(Entry(h), nullptr);
    EXPECT_EQ(Bank_GetEntry(app, BANK_MASKS, h), nullptr);
    EXPECT_EQ(Bank_GetEntry(app, BANK_PLATFORM_MASKS, h), nullptr);
    EXPECT_EQ(Bank_GetEntry(app, BANK_SURFACES, h), nullptr);
}

TEST_F(BankTest, KeptCompressedReadsBackTheSourcePixels) {
    // Width 3: the image rows (8 bits: 4 bytes, 24 bits: 12 bytes) are not
    // the rows of a plain surface of that width.
    const struct {
        int mode;
        Bytes pixels;
    } cases[] = {
        {3, {0, 5, 7, 0, 9, 0, 0, 0}},
        {4, {0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 9, 9, 9, 0, 0, 0, 8, 7, 6, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The mode is set before the image is added, because Add stores pixels in the screen's
        // current format and the row size follows from it.
        Mode(c.mode);
        const uint32_t h = Add(3, 2, c.pixels, ADD_IMAGE_KEEP_RUNS);
        ASSERT_NE(h, 0u);
        ImageEntry* e = Entry(h);
        EXPECT_EQ(e->flags, IMAGE_FLAG_RUN_IMAGE) << c.mode;
        // The data is a run block, whose first word is its own total size, the same word RunBlock
        // stores from head[0].
        EXPECT_EQ(e->head.dataSize, LoadLE32(ImageEntryPixels(e)));
        // A null buffer asks for the size only. The answer is that of the plain rows, 8 or 24
        // bytes, not that of the block kept inside.
        EXPECT_EQ(Bank_GetImageData(app, h, 0, nullptr), int32_t(c.pixels.size()));
        // Filled with 0xEE so that a pad byte the read-back forgot to write shows up; the pad
        // bytes must come back as zero.
        Bytes back(c.pixels.size(), 0xEE);
        EXPECT_EQ(Bank_GetImageData(app, h, 0, back.data()), int32_t(c.pixels.size()));
        EXPECT_EQ(back, c.pixels) << "mode " << c.mode;
        // Run-length coded read-back of the same pixels.
        const int32_t coded = Bank_GetImageData(app, h, 1, nullptr);
        Bytes rle(size_t(coded) + 1, 0xEE);
        EXPECT_EQ(Bank_GetImageData(app, h, 9, rle.data()), coded); // mode & 7 = 1
        Bytes decoded(c.pixels.size());
        // The coding unit is one byte in both cases, even for 24-bit pixels; the 16-bit streams in
        // the tests below use units of two bytes.
        Rle_Decode(decoded.data(), uint32_t(decoded.size()), rle.data(), size_t(coded), 1);
        EXPECT_EQ(decoded, c.pixels);
        Bank_DeleteImage(app, h);
    }
}

TEST_F(BankTest, AlphaKeepsTheImageUncompressed) {
    Mode(7);
    Bytes px = {1, 0, 0, 0, 2, 0}; // 3 x 1 pixels, then an alpha row of 4
    // The 16-bit row takes 6 bytes without padding, while the alpha row of 3 values is padded to
    // 4, which gives 10 bytes in all.
    px.insert(px.end(), {10, 20, 30, 0});
    const uint32_t h = Add(3, 1, px, ADD_IMAGE_KEEP_RUNS | ADD_IMAGE_ALPHA);
    ASSERT_NE(h, 0u);
    // The request to keep runs is dropped when there is an alpha plane: only the alpha flag is set
    // and the pixels stay as they were given.
    EXPECT_EQ(Entry(h)->flags, IMAGE_FLAG_ALPHA);
    EXPECT_EQ(Pixels(h), px);
    // Mode 1 on an image with alpha answers the raw size.
    EXPECT_EQ(Bank_GetImageData(app, h, 1, nullptr), 10);
    EXPECT_EQ(Image_GetDataSize(3, 1, 7 | ADD_IMAGE_ALPHA), 10);
    // Only the low 16 bits of the width count: 0x10003 is taken as 3, and a 24-bit row of 3 pixels
    // takes 12 bytes.
    EXPECT_EQ(Image_GetDataSize(0x10003, 1, 4), 12);
}

TEST_F(BankTest, RunLengthSourceEqualsPlainSource) {
    Mode(7);
    Bytes px;
    // The first 30 pixels are equal and the last 10 all differ, so the coded form holds both a
    // repeated run and literal pixels.
    for (int i = 0; i < 40; ++i) px.insert(px.end(), {uint8_t(i < 30 ? 7 : i), 0x80});
    Bytes coded(Rle_EncodedSize(px.data(), uint32_t(px.size()), 2));
    Rle_Encode(coded.data(), px.data(), uint32_t(px.size()), 2);
    const uint32_t plain = Add(8, 5, px);
    // Flag 0x200 says that the source is run-length coded. It is decoded on the way in, so both
    // pixels and checksum must match those of the plain image.
    const uint32_t viaRle = Add(8, 5, coded, 0x200);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(viaRle, 0u);
    EXPECT_EQ(Pixels(viaRle), Pixels(plain));
    EXPECT_EQ(Entry(viaRle)->head.checksum, Entry(plain)->head.checksum);

    // A run block whose pixel stream is run-length coded, kept as it is.
    const Bytes block = RunBlock(app, 8, 5, px, 0);
    // The word at byte 8 belongs to the first row and counts from byte 4, behind the size word;
    // adding 4 gives the position of the pixel stream in the block.
    const uint32_t pixelStream = LoadLE32(block.data() + 8) + 4;
    // Everything before the pixel stream, that is the size, the row table and the runs, is copied
    // uncoded. Only the pixels after it are coded.
    Bytes codedBlock(block.begin(), block.begin() + pixelStream);
    Bytes stream(Rle_EncodedSize(block.data() + pixelStream, uint32_t(block.size() - pixelStream), 2));
    Rle_Encode(stream.data(), block.data() + pixelStream, uint32_t(block.size() - pixelStream), 2);
    codedBlock.insert(codedBlock.end(), stream.begin(), stream.end());
    const uint32_t kept = Add(8, 5, codedBlock, 0x200 | ADD_IMAGE_RUN_BLOCK | ADD_IMAGE_KEEP_RUNS);
    ASSERT_NE(kept, 0u);
    // The entry must equal the uncoded block: the pixel stream is expanded when the image is
    // added, while the runs are kept.
    EXPECT_EQ(Pixels(kept), block);
    Bytes back(px.size());
    Bank_GetImageData(app, kept, 0, back.data());
    EXPECT_EQ(back, px);
}

// A run-length stream that ends early leaves the rest of the image zero, as
// long as it could stand for the whole image (a record gives at most 127
// units); beyond that it is refused before anything is made, so a few bytes
// cannot claim an image of many megabytes.
TEST_F(BankTest, ShortRunLengthStreamsStandOnlyForWhatTheyCouldHold) {
    Mode(7);
    const Bytes stream = {2, 5, 0, 0};  // the pixel 0x0005 twice, then the end
    // This is the largest image four bytes may claim: 4 x 127 = 508 bytes, and 254 pixels of 2
    // bytes are just that.
    const uint32_t h = Add(254, 1, stream, 0x200);  // 508 bytes: 127 per byte of stream
    ASSERT_NE(h, 0u);
    Bytes expected(508, 0);
    // The two pixels take bytes 0 to 3 as 5, 0, 5, 0; the other 504 bytes stay zero.
    expected[0] = expected[2] = 5;
    EXPECT_EQ(Pixels(h), expected);

    const uint32_t before = Bank_GetHighestHandle(app, BANK_IMAGES);
    // ru_maxrss is a high-water mark that does not fall when memory is freed, so a large buffer
    // that was filled and released again would still show in the difference.
    rusage usageBefore{}, usageAfter{};
    getrusage(RUSAGE_SELF, &usageBefore);
    // The first size is 510 bytes, one pixel past the limit of 508; the second is 1016; the third
    // would need 64 million bytes.
    for (const auto& [width, height] : {std::pair{255, 1}, std::pair{254, 2}, std::pair{8000, 4000}})
        EXPECT_EQ(Add(width, height, stream, 0x200), 0u) << width << " x " << height;
    getrusage(RUSAGE_SELF, &usageAfter);
    EXPECT_EQ(Bank_GetHighestHandle(app, BANK_IMAGES), before);
    EXPECT_LT(usageAfter.ru_maxrss - usageBefore.ru_maxrss, 16 * 1024);  // kilobytes; 8000 x 4000 is 64 MB
}

TEST_F(BankTest, SixteenColourSourcesGoThroughThePalette) {
    Mode(8);
    // Packed: high nibble first; 8-15 are the top of the palette.
    const Bytes packed = {0x19, 0x20};
    // The flags hold the source format, here 2 for packed 16-colour pixels, two to a byte.
    const uint32_t h = Add(4, 1, packed, 2);
    ASSERT_NE(h, 0u);
    // The bytes 0x19 and 0x20 hold the values 1, 9, 2 and 0. Values from 8 up move to the end of
    // the palette by adding 240, so 9 becomes 249.
    const int expected[4] = {1, 249, 2, 0};
    const Bytes px = Pixels(h);
    ASSERT_EQ(px.size(), 16u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LoadLE32(px.data() + 4 * i), plat::PixelOfColour(PaletteColour(app, expected[i]))) << i;

    // An 8-bit source with its own palette on a 32-bit screen.
    LogicalPalette own;
    own.count = PALETTE_ENTRIES;
    own.entries[3] = {0x11, 0x22, 0x33, 0};
    const Bytes indices = {3, 0};
    // The last argument depends on the screen: here, with 32 bits, it is read as a LogicalPalette.
    // Index 3 thus picks the colour set above, not the application's own entry 3.
    const uint32_t viaOwn = Bank_AddImageSized(app, 1, 1, 0, 0, 0, 0, 0, 3, indices.data(), 2, &own);
    ASSERT_NE(viaOwn, 0u);
    EXPECT_EQ(LoadLE32(Pixels(viaOwn).data()), 0x112233u);

    // On an 8-bit screen the argument is an index table.
    Mode(3);
    uint8_t table[256];
    // A reversed table makes a mapped index easy to tell from a copied one: 3 becomes 252 and 4
    // becomes 251.
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    const Bytes row = {3, 4};
    const uint32_t mapped = Bank_AddImageSized(app, 2, 1, 0, 0, 0, 0, 0, 3, row.data(), 2, table);
    EXPECT_EQ(Pixels(mapped), (Bytes{252, 251}));
}

TEST_F(BankTest, TwentyFourBitSourceOnSixteenBitScreen) {
    Mode(7);
    const Bytes px = {0xFF, 0x80, 0x08, 0, 0, 0}; // blue, green, red bytes; a padded row of 1 pixel
    const uint32_t h = Add(1, 1, px, 4);
    ASSERT_NE(h, 0u);
    // Colour values hold red in the lowest byte, while the source bytes begin with blue. The bytes
    // FF, 80, 08 are therefore the colour 0xFF8008.
    EXPECT_EQ(LoadLE16(Pixels(h).data()), plat::Pixel16OfColour(0xFF8008));
}

TEST_F(BankTest, ScaledInfoWithExactScales) {
    Mode(8);
    const uint32_t h = Bank_AddImage(app, 10, 20, 4, 6, 2, 8, 0, 0, nullptr, nullptr);
    ImageInfo info{};
    // The sizes and points follow their own axis: width 10 x 2 = 20, height 20 x 0.5 = 10, hot
    // spot (4, 6) to (8, 3), action point (2, 8) to (4, 4).
    ASSERT_EQ(Bank_GetImageInfoScaled(app, h, 0.0f, 2.0f, 0.5f, &info), 1);
    // A scaled description matches no stored data, so its checksum and data size are 0, while the
    // reference count is still the image's.
    EXPECT_EQ(info.checksum, 0u);
    EXPECT_EQ(info.dataSize, 0u);
    EXPECT_EQ(info.refCount, 1u);
    EXPECT_EQ(info.format, 8);
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 10);
    EXPECT_EQ(info.hotX, 8);
    EXPECT_EQ(info.hotY, 3);
    EXPECT_EQ(info.actionX, 4);
    EXPECT_EQ(info.actionY, 4);
    // A quarter turn at scale 1 swaps the sides: 10 x 20 becomes 20 x 10.
    ASSERT_EQ(Bank_GetImageInfoScaled(app, h, 90.0f, 1.0f, 1.0f, &info), 1);
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 10);
    EXPECT_EQ(Bank_GetImageInfoScaled(app, h + 1, 0.0f, 1.0f, 1.0f, &info), 0);
}

TEST_F(BankTest, SizedFormRefusesDataThatDoesNotFit) {
    Mode(7);
    Bytes px;
    // Every third pixel is 0, the key, so the rows are broken into several runs instead of one.
    for (int i = 0; i < 16; ++i) px.insert(px.end(), {uint8_t(i % 3 ? i : 0), 0});
    const Bytes good = RunBlock(app, 4, 4, px, 0);
    // The unchanged block has to be accepted first. Otherwise the refusals below could have a
    // cause other than the change each case makes.
    ASSERT_NE(Add(4, 4, good, ADD_IMAGE_RUN_BLOCK | ADD_IMAGE_KEEP_RUNS), 0u);
    // A block begins with its 4-byte size, followed by 8 bytes for each of the 4 rows; the runs
    // therefore start at byte 36.
    const uint32_t rowTable = 4, runStream = 4 + 8 * 4;

    // Each block case changes a fresh copy of the good block, so that one case cannot spoil the
    // next.
    auto withBlock = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    Bytes rleTruncated(Rle_EncodedSize(px.data(), uint32_t(px.size()), 2));
    Rle_Encode(rleTruncated.data(), px.data(), uint32_t(px.size()), 2);
    rleTruncated.pop_back(); // no terminator
    Bytes rleTooLong;
    // Three records of 127 pixels stand for 381, far more than the 16 of the image. The stream
    // does end properly, so its length alone is the reason to refuse it.
    for (int i = 0; i < 3; ++i) rleTooLong.insert(rleTooLong.end(), {127, 1, 0});
    rleTooLong.push_back(0);

    // The image is 4 x 4 with 16-bit pixels, so plain data needs 32 bytes and an alpha plane 16
    // more. Each case misses by one thing: 31 bytes of pixels, a block size of 35 where the row
    // table ends at 36, or a coded head cut at 20 bytes.
    const struct {
        const char* what;
        Bytes data;
        uint32_t flags;
    } cases[] = {
        {"plain pixels short by a byte", Bytes(px.begin(), px.end() - 1), 0},
        {"alpha plane short", px, ADD_IMAGE_ALPHA},
        {"run-length stream without its end", rleTruncated, 0x200},
        {"run-length stream longer than the image", rleTooLong, 0x200},
        {"block size below its row table", withBlock([](Bytes& b) { StoreLE32(b.data(), 4 + 8 * 4 - 1); }),
         ADD_IMAGE_RUN_BLOCK},
        {"block size beyond the data", withBlock([](Bytes& b) { StoreLE32(b.data(), uint32_t(b.size() + 1)); }),
         ADD_IMAGE_RUN_BLOCK},
        {"row table out of step", withBlock([&](Bytes& b) { StoreLE32(b.data() + rowTable + 8, 0); }),
         ADD_IMAGE_RUN_BLOCK},
        {"runs beyond the width", withBlock([&](Bytes& b) { b[runStream] += 1; }), ADD_IMAGE_RUN_BLOCK},
        {"pixel stream beyond the block", withBlock([&](Bytes& b) {
             // The last pixel is cut off and the size word corrected to match. The block then
             // agrees with its data length, and only a check of the pixels against the runs can
             // refuse it.
             b.resize(b.size() - 2);
             StoreLE32(b.data(), uint32_t(b.size()));
         }),
         ADD_IMAGE_RUN_BLOCK},
        {"block with an alpha plane", good, ADD_IMAGE_RUN_BLOCK | ADD_IMAGE_ALPHA},
        {"coded block head beyond the data", Bytes(good.begin(), good.begin() + 20), ADD_IMAGE_RUN_BLOCK | 0x200},
        {"a format without pixel rows", px, 1},
    };
    const uint32_t before = Bank_GetHighestHandle(app, BANK_IMAGES);
    for (const auto& c : cases) {
        // An exactly sized copy, so that the sanitizers see any read beyond it.
        auto* data = new uint8_t[c.data.size()];
        std::copy(c.data.begin(), c.data.end(), data);
        EXPECT_EQ(Bank_AddImageSized(app, 4, 4, 0, 0, 0, 0, 0, c.flags, data, c.data.size(), nullptr), 0u) << c.what;
        delete[] data;
    }
    // No slot was used up: a refused image must leave the table as it was.
    EXPECT_EQ(Bank_GetHighestHandle(app, BANK_IMAGES), before);
}

TEST_F(BankTest, ImageFromDIBWithAlphaPlane) {
    Mode(8);
    // A 2 x 2 24-bit DIB, bottom-up rows of 8 bytes, then an alpha plane.
    Bytes dib(40 + 16 + 8, 0);
    // The header is written by offset: its size at 0, width at 4, height at 8, planes at 12 and
    // bits per pixel at 14. The height is positive, which makes the rows bottom-up.
    StoreLE32(dib.data(), 40);
    StoreLE32(dib.data() + 4, 2);
    StoreLE32(dib.data() + 8, 2);
    StoreLE16(dib.data() + 12, 1);
    StoreLE16(dib.data() + 14, 24);
    const uint8_t bottom[6] = {1, 2, 3, 4, 5, 6}, top[6] = {7, 8, 9, 10, 11, 12};
    // A row of 6 colour bytes is padded to 8, so the rows start at 40 and 48 and the alpha plane
    // at 56.
    std::memcpy(dib.data() + 40, bottom, 6);
    std::memcpy(dib.data() + 48, top, 6);
    // The alpha rows are 2 values and 2 pad bytes each: 0, 255 and then 128, 64.
    const uint8_t alpha[8] = {0, 255, 0, 0, 128, 64, 0, 0};
    std::memcpy(dib.data() + 56, alpha, 8);
    ImageInfo info{};
    // The caller's ImageInfo supplies the points of the image; the size comes from the DIB header.
    info.hotX = 1;
    info.actionY = 2;
    const uint32_t h = Bank_AddImageFromDIBEx(app, &info, dib.data(), 0, ADD_IMAGE_ALPHA);
    ASSERT_NE(h, 0u);
    ImageEntry* e = Entry(h);
    EXPECT_EQ(e->width, 2);
    EXPECT_EQ(e->height, 2);
    EXPECT_EQ(e->hotX, 1);
    EXPECT_EQ(e->actionY, 2);
    EXPECT_EQ(e->flags, IMAGE_FLAG_ALPHA);
    const Bytes px = Pixels(h);
    ASSERT_EQ(px.size(), 16u + 8u);
    EXPECT_EQ(LoadLE32(px.data()), 0x090807u); // top row first
    // The last pixel is the second one of the bottom row, bytes 4, 5, 6, which read as 0x060504 in
    // little-endian order.
    EXPECT_EQ(LoadLE32(px.data() + 12), 0x060504u);
    // The alpha bytes are kept in the order given: unlike the colour rows, they are not turned
    // over.
    EXPECT_EQ(Bytes(px.begin() + 16, px.end()), Bytes(alpha, alpha + 8));
    EXPECT_EQ(e->head.checksum, Bank_ImageChecksum(e));
    // The same DIB again is the same image.
    EXPECT_EQ(Bank_AddImageFromDIBEx(app, &info, dib.data(), 0, ADD_IMAGE_ALPHA | ADD_IMAGE_REUSE), h);
}

TEST_F(BankTest, FontsShareTheirEntries) {
    FontInfo font{};
    font.font.height = -12;
    font.font.weight = 700;
    std::u16string face = u"DejaVu Sans";
    // The name is copied without a terminator, which works only because font was zeroed above.
    std::copy(face.begin(), face.end(), font.font.faceName);
    const uint32_t h = Bank_AddFontW(app, ADD_FONT_REUSE, &font, 0, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Bank_AddFontW(app, ADD_FONT_REUSE, &font, 0, 0), h);
    // Without the reuse flag an equal font gets an entry of its own, in the next slot.
    EXPECT_EQ(Bank_AddFontW(app, 0, &font, 0, 0), h + 1);

    FontInfoA narrow;
    // A mark that the call must overwrite; the count is 2 after the first add and the shared one.
    narrow.refCount = 0x55555555;
    ASSERT_EQ(Bank_GetFontA(app, h, &narrow), 1);
    EXPECT_EQ(narrow.refCount, 2u);
    EXPECT_EQ(narrow.dataSize, 0u);
    EXPECT_EQ(narrow.font.height, -12);
    EXPECT_STREQ(narrow.font.faceName, "DejaVu Sans");
    EXPECT_EQ(narrow.checksum, Bank_GetEntry(app, BANK_FONTS, h)->checksum);
    // The 8-bit form of the same font is the same entry.
    EXPECT_EQ(Bank_AddFontA(app, ADD_FONT_REUSE, &narrow, 0, 0), h);
    FontInfo wide;
    ASSERT_EQ(Bank_GetFontW(app, h, &wide, 0), 1);
    // The third reference came from adding the 8-bit form, which found the same entry. Unlock and
    // lock then return the new count, 2 and 3.
    EXPECT_EQ(wide.refCount, 3u);
    EXPECT_EQ(std::u16string(wide.font.faceName), face);
    EXPECT_EQ(Bank_UnlockFont(app, h), 2);
    EXPECT_EQ(Bank_LockFont(app, h), 3);
    EXPECT_EQ(Bank_GetFontW(app, 99, &wide, 0), 0);

    plat::FontHandle made = Bank_CreateFont(app, h);
    EXPECT_NE(made, nullptr);
    // The font made from an entry belongs to the caller and is deleted here; the entry keeps only
    // the description.
    plat::DeleteFont(made);
    EXPECT_EQ(Bank_CreateFont(app, 0), nullptr);

    // The 16-bit form: values cut to 16 bits, the name through the code page.
    font.font.height = 0x12345;
    LogFont16 small;
    LogFontWideTo16(&small, &font.font);
    EXPECT_EQ(small.height, 0x2345);
    EXPECT_EQ(small.weight, 700);
    EXPECT_STREQ(small.faceName, "DejaVu Sans");
    plat::LogFontW back;
    LogFont16ToWide(&back, &small);
    EXPECT_EQ(back.height, 0x2345);
    EXPECT_EQ(std::u16string(back.faceName), face);
    // A negative height has to keep its sign on the way from 16 bits to the wider field, and back.
    small.height = -5;
    plat::LogFontA a;
    LogFont16ToNarrow(&a, &small);
    EXPECT_EQ(a.height, -5);
    LogFont16 again;
    LogFontNarrowTo16(&again, &a);
    // This compares whole records, so the bytes behind the end of the name have to match too, not
    // only the visible fields.
    EXPECT_EQ(std::memcmp(&again, &small, sizeof small), 0);
    made = Font_CreateFrom16(&small);
    EXPECT_NE(made, nullptr);
    plat::DeleteFont(made);
}

} // namespace

// The image bank's write count moves with everything that may change an
// image (an image made, replaced or freed, an entry handed out for writing,
// a view that may write it, for as long as it lives) and with nothing that
// only reads one.
TEST_F(BankTest, TheImageWriteCountMovesWithEveryWriterAndNoReader) {
    Mode(8);
    std::vector<uint32_t> pixels(16, plat::PixelOfColour(0x204060));
    auto add = [&] {
        return Bank_AddImage(app, 4, 4, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(pixels.data()), nullptr);
    };
    // The cases below capture this variable by reference, and one of them gives it a new value.
    uint32_t handle = add();
    ASSERT_NE(handle, 0u);
    struct Case {
        // what names the case in a failure, moves says whether the count has to change, and run
        // does the work.
        const char* what;
        bool moves;
        std::function<void()> run;
    };
    // The cases run in order and build on each other. The lock takes the count from 1 to 2, the
    // first delete brings it back to 1 and the second frees the image, so they cannot be moved or
    // dropped singly.
    const Case cases[] = {
        {"an image added", true, [&] { ASSERT_NE(add(), 0u); }},
        {"an entry looked up to be read", false, [&] { ASSERT_NE(Bank_PeekImage(app, handle), nullptr); }},
        {"an entry handed out", true, [&] { ASSERT_NE(Bank_GetEntry(app, BANK_IMAGES, handle), nullptr); }},
        {"its description read", false, [&] {
             ImageInfo info{};
             ASSERT_EQ(Bank_GetImageInfo(app, handle, &info), 1);
         }},
        {"its pixels read", false, [&] { ASSERT_GT(Bank_GetImageData(app, handle, 0, nullptr), 0); }},
        {"its collision mask made", false, [&] { ASSERT_NE(Bank_GetImageMask(app, handle, 0), nullptr); }},
        {"a reader's surface made and let go", false, [&] {
             cSurfaceHandle view;
             ASSERT_EQ(Bank_MakeReadSurface(app, handle, &view, 0), 1);
         }},
        {"a surface that may write made and let go", true, [&] {
             // The surface ends with the lambda, so the count is read again when no writer is
             // left. The move must therefore outlast the surface.
             cSurfaceHandle view;
             ASSERT_EQ(Bank_MakeSurface(app, handle, &view, 0), 1);
         }},
        {"a reference taken", false, [&] { ASSERT_EQ(Bank_LockImage(app, handle), 2); }},
        {"a reference given back, the image kept", false, [&] { ASSERT_EQ(Bank_DeleteImage(app, handle), 1); }},
        {"the image freed", true, [&] { ASSERT_EQ(Bank_DeleteImage(app, handle), 0); }},
        {"another image added", true, [&] { ASSERT_NE(handle = add(), 0u); }},
        {"the table freed", true, [&] { Bank_FreeTable(app, BANK_IMAGES); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = Bank_ImageWriteCount();
        // An ASSERT that fails inside run leaves only that lambda; the loop goes on with the next
        // case.
        c.run();
        EXPECT_EQ(Bank_ImageWriteCount() != before, c.moves);
    }
    // While a surface that may write lives, every reading moves the count:
    // its writer may write at any time.
    ASSERT_NE(handle = add(), 0u);
    cSurfaceHandle view;
    ASSERT_EQ(Bank_MakeSurface(app, handle, &view, 0), 1);
    const uint64_t first = Bank_ImageWriteCount();
    view.SetPixel(0, 0, 0x00FF00);
    EXPECT_NE(Bank_ImageWriteCount(), first);
    view.Release();
    // The first reading after the release takes in whatever the release itself added. From then on
    // two readings in a row must agree.
    const uint64_t after = Bank_ImageWriteCount();
    EXPECT_EQ(Bank_ImageWriteCount(), after);
}

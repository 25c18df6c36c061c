/*
 * Checks how collision masks are built from bank images, kept beside them, and used to stamp or
 * test the background planes. The first fixture adds small images drawn as text and reads the
 * resulting mask records. The second adds a window with planes and places sprites, so that a test
 * sets single obstacle pixels and asks whether the sprite meets them. The window must be given the
 * app before image handles can be used through it. Expected results follow from the image size,
 * hot spot and position, and are the same arithmetic for boxes and solid masks.
 */
#include <gtest/gtest.h>

#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/mask_bank.h"
#include "quillcore/media/sprites/bgmask_sprite.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "tests/media/banks/bank_fixture.h"
#include "tests/media/masks/mask_fixture.h"

namespace {

using masktest::PlaneWindow;
using masktest::TestMask;

// 32-bit images whose key is 0: '#' pixels solid, '.' transparent.
class MaskBankTest : public banktest::BankTest {
protected:
    void SetUp() override {
        BankTest::SetUp();
        Mode(8);
    }
    // Each character becomes four bytes: '#' gives 0x40, 0x40, 0x40, 0 and '.' gives four zeros,
    // which equal the key. The first row sets the width, so there must be at least one row and the
    // rows must be equally long.
    uint32_t AddShape(const std::vector<std::string>& rows, int32_t hotX = 0, int32_t hotY = 0, uint32_t flags = 0) {
        std::vector<uint8_t> data;
        for (const std::string& row : rows)
            for (char c : row)
                for (int k = 0; k < 4; ++k) data.push_back(c == '#' && k < 3 ? 0x40 : 0);
        return Bank_AddImageSized(app, int32_t(rows[0].size()), int32_t(rows.size()), hotX, hotY, 0, 0, 0, flags,
                                  data.data(), data.size(), nullptr);
    }
    uint32_t AddSolid(int32_t width, int32_t height, int32_t hotX = 0, int32_t hotY = 0) {
        return AddShape(std::vector<std::string>(size_t(height), std::string(size_t(width), '#')), hotX, hotY);
    }
    static bool Bit(const CollisionMask* m, int32_t x, int32_t y) {
        return Mask_TestBit(m->Bits(), x, y, m->width, m->height) != 0;
    }
};

TEST_F(MaskBankTest, PlatformMaskOfASolidImageKeepsItsTopSixRows) {
    const uint32_t image = AddSolid(4, 20, 2, 19);
    ASSERT_NE(image, 0u);
    CollisionMask* platform = Bank_GetImageMask(app, image, MASK_FLAG_PLATFORM);
    ASSERT_NE(platform, nullptr);
    // The bits start 44 bytes into the record. A row of 4 pixels is rounded up to a 16-bit word,
    // hence 2 bytes per line.
    EXPECT_EQ(platform->bitsOffset, 44u);
    EXPECT_EQ(platform->width, 4);
    EXPECT_EQ(platform->height, 20);
    EXPECT_EQ(platform->bytesPerLine, 2);
    EXPECT_EQ(platform->hotX, 2);
    EXPECT_EQ(platform->hotY, 19);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Bit(platform, x, y), y < 6) << x << "," << y;

    // The entry of table 3: its head, then the record.
    BankEntry* entry = Bank_GetEntry(app, BANK_PLATFORM_MASKS, image);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(platform), reinterpret_cast<uint8_t*>(entry) + 16);
    // The entry's 16-byte head and the 44 bytes before the bits make 60; the data is 20 rows of 2
    // bytes, 40.
    EXPECT_EQ(entry->headerSize, 60u);
    EXPECT_EQ(entry->dataSize, 40u);
    EXPECT_EQ(entry->refCount, 1u);

    CollisionMask* full = Bank_GetImageMask(app, image, 0);
    ASSERT_NE(full, nullptr);
    // The full and platform masks of one image are separate records, so making one does not
    // disturb the other.
    EXPECT_NE(full, platform);
    EXPECT_TRUE(Bit(full, 3, 19));
    EXPECT_EQ(Bank_GetImageMask(app, image, 0), full); // kept, not rebuilt
}

TEST_F(MaskBankTest, MaskBitsFollowTheImage) {
    const std::vector<std::string> rows = {"#................#", ".#..............#.", "..................",
                                           "#.#.#.#.#.#.#.#.#."};
    // The way an image is stored must not show in its mask, so the same rows are checked in both
    // forms.
    for (uint32_t flags : {0u, 0x80u}) { // plain and kept as transparent runs
        const uint32_t image = AddShape(rows, 0, 0, flags);
        ASSERT_NE(image, 0u);
        const CollisionMask* m = Bank_GetImageMask(app, image, 0);
        ASSERT_NE(m, nullptr);
        // Eighteen pixels need two 16-bit words, or 4 bytes a row, so the pattern crosses a word
        // boundary.
        EXPECT_EQ(m->bytesPerLine, 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 18; ++x) EXPECT_EQ(Bit(m, x, y), rows[y][x] == '#') << flags << ":" << x << "," << y;
        // Bits past the width stay clear.
        EXPECT_EQ(m->Bits()[2] & ~0x03, 0);
        Bank_DeleteImage(app, image);
    }
}

TEST_F(MaskBankTest, BuildReplacesFreeReleasesUnknownRefuses) {
    const uint32_t image = AddSolid(3, 3);
    EXPECT_EQ(Bank_GetImageMask(app, 0, 0), nullptr);
    EXPECT_EQ(Bank_GetImageMask(app, image + 1, 0), nullptr);
    EXPECT_EQ(Bank_GetImageMask(nullptr, image, 0), nullptr);
    EXPECT_EQ(Bank_BuildImageMask(app, image + 1, 0), nullptr);

    ASSERT_NE(Bank_GetImageMask(app, image, 0), nullptr);
    ASSERT_NE(Bank_GetImageMask(app, image, 1), nullptr);
    // The extra reference raises the count first, so the 1 read after the rebuild shows a reset
    // and not merely an unchanged value.
    Bank_AddRef(app, BANK_MASKS, image);
    // A rebuild takes the entry's place and sets its count to 1.
    CollisionMask* rebuilt = Bank_BuildImageMask(app, image, 0);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(Bank_GetEntry(app, BANK_MASKS, image)->refCount, 1u);
    // Freeing empties the slots in both tables even though the image itself remains, and a mask
    // can be built again afterwards.
    EXPECT_EQ(Bank_FreeImageMasks(app, image), 0);
    EXPECT_EQ(Bank_GetEntry(app, BANK_MASKS, image), nullptr);
    EXPECT_EQ(Bank_GetEntry(app, BANK_PLATFORM_MASKS, image), nullptr);
    EXPECT_EQ(Bank_FreeImageMasks(app, image), 0); // empty slots

    // The image's last reference takes its masks with it.
    ASSERT_NE(Bank_GetImageMask(app, image, 0), nullptr);
    Bank_DeleteImage(app, image);
    EXPECT_EQ(Bank_GetEntry(app, BANK_MASKS, image), nullptr);
}

TEST_F(MaskBankTest, PlanesTakeImageMasks) {
    PlaneWindow pw(64, 32);
    // Image handles are looked up through the window's app, so this link has to be in place before
    // the image stamps below.
    pw.w.app = app;
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 1);
    const uint32_t ring = AddShape({"###", "#.#", "###"});
    // Value 1 marks the obstacle plane alone. The ring's hole at (11, 11) stays clear because the
    // stamp follows the mask and not its box.
    BgMask_PutImageMask(&pw.w, ring, 10, 10, 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 10, 10, 0), 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 11, 11, 0), 0);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 10, 10, BGMASK_TEST_PLATFORM), 0);
    const uint32_t tall = AddSolid(2, 10);
    // The image is 10 rows high, but a platform stamp keeps six, rows 0 to 5.
    BgMask_PutImagePlatform(&pw.w, tall, 30, 0);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 31, 5, BGMASK_TEST_PLATFORM), 1);
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 31, 6, BGMASK_TEST_PLATFORM), 0);
    BgMask_PutImageMask(&pw.w, 999, 0, 0, 3); // unknown image: nothing
    EXPECT_EQ(BgMask_TestPoint(&pw.w, 0, 0, 0), 0);
}

// --- sprites against the planes ---

intptr_t AnswerMask(Sprite* sprite, int32_t code, intptr_t argument) {
    // The mask is passed through userData, so the record behind it must outlive the sprite's use.
    // A request for a platform mask through this callback would fail the test.
    EXPECT_EQ(code, SPRITE_CALLBACK_MASK);
    EXPECT_EQ(argument, intptr_t{SPRITE_MASK_FULL});
    return static_cast<intptr_t>(sprite->userData);
}

class SpritePlaneTest : public MaskBankTest {
protected:
    void SetUp() override {
        MaskBankTest::SetUp();
        // The window is built with the fixture, before SetUp runs, so it receives the app here,
        // after the base set-up.
        pw.w.app = app;
        ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_BOTH), 1);
        // Tests start with masks in use; those that want plain boxes switch this off themselves.
        Window_SetFineCollisions(&pw.w, 1);
    }
    // A sprite showing the image with its hot spot at (x, y).
    Sprite Place(uint32_t image, int32_t x, int32_t y) {
        Sprite s{};
        s.flags = SPRITE_COLLIDES;
        s.image.handle = image;
        const ImageEntry* e = Entry(image);
        // The box is the position less the hot spot, with right and bottom exclusive. A 5 by 5
        // image with hot spot (2, 2) at (20, 20) gets 18 to 23, which covers pixels 18 to 22.
        s.current = {x, y, e->hotX, e->hotY, e->width, e->height, 1, 1, 0,
                     x - e->hotX, y - e->hotY, x - e->hotX + e->width, y - e->hotY + e->height};
        return s;
    }
    // A failed ASSERT in a helper leaves the helper but not the calling test, which goes on
    // without the dot.
    void Dot(int32_t x, int32_t y) { ASSERT_EQ(BgMask_FillRect(&pw.w, x, y, x, y, 1), 1); }
    // The defaults test the sprite's own image, unturned and unscaled, over its full height. Image
    // 0 means the sprite's own, and the final 0 selects the obstacle plane.
    int32_t Test(Sprite& s, int32_t x, int32_t y, float angle = 0, float sx = 1, float sy = 1, int32_t foot = 0,
                 uint32_t image = 0) {
        return BgMask_TestSprite(&pw.w, &s, image, x, y, angle, sx, sy, foot, 0);
    }
    PlaneWindow pw{96, 64};
};

TEST_F(SpritePlaneTest, BoxesWithoutFineCollisionsMasksWith) {
    const uint32_t ring = AddShape({"#####", "#...#", "#...#", "#...#", "#####"}, 2, 2);
    Sprite s = Place(ring, 20, 20);
    Dot(20, 20); // in the ring's hole
    EXPECT_EQ(Test(s, 20, 20), 0);
    s.flags |= SPRITE_BOX_ONLY;
    EXPECT_EQ(Test(s, 20, 20), 1);
    s.flags &= ~SPRITE_BOX_ONLY;
    Window_SetFineCollisions(&pw.w, 0);
    EXPECT_EQ(Test(s, 20, 20), 1);
    // The box moves with the tested position.
    EXPECT_EQ(Test(s, 40, 20), 0);
    // At (22, 22) the box covers 20 to 24 both ways, so the dot sits in its top left corner.
    EXPECT_EQ(Test(s, 22, 22), 1);
    // Another image: its own rectangle with its hot spot at the position.
    const uint32_t small = AddSolid(2, 2, 0, 0);
    // The 2 by 2 image with hot spot (0, 0) covers 18 and 19 here and misses the dot at 20; one
    // pixel further on it covers 19 and 20.
    EXPECT_EQ(Test(s, 18, 18, 0, 1, 1, 0, small), 0);
    EXPECT_EQ(Test(s, 19, 19, 0, 1, 1, 0, small), 1);
    Window_SetFineCollisions(&pw.w, 1);
    EXPECT_EQ(Test(s, 19, 19, 0, 1, 1, 0, small), 1);
    EXPECT_EQ(Test(s, 18, 19, 0, 1, 1, 0, small), 0);

    EXPECT_EQ(BgMask_TestSprite(&pw.w, nullptr, 0, 20, 20, 0, 1, 1, 0, 0), 0);
    EXPECT_EQ(BgMask_TestSprite(nullptr, &s, 0, 20, 20, 0, 1, 1, 0, 0), 0);
}

TEST_F(SpritePlaneTest, FootRowsKeepToTheBottomRows) {
    const uint32_t block = AddSolid(6, 10, 3, 9); // hot spot on the bottom row
    Sprite s = Place(block, 30, 30);
    // The block covers rows 21 to 30. Eight foot rows reach up to row 23 and miss the dot in row
    // 22, while nine include it.
    Dot(30, 22); // the second row from the top
    // The block is solid, so its box and its mask must give the same answers.
    for (int fine : {0, 1}) {
        Window_SetFineCollisions(&pw.w, fine);
        EXPECT_EQ(Test(s, 30, 30), 1) << fine;
        EXPECT_EQ(Test(s, 30, 30, 0, 1, 1, 8), 0) << fine;
        EXPECT_EQ(Test(s, 30, 30, 0, 1, 1, 9), 1) << fine;
        EXPECT_EQ(Test(s, 30, 22, 0, 1, 1, 1), 1) << fine; // the bottom row over the dot
        EXPECT_EQ(Test(s, 30, 23, 0, 1, 1, 1), 0) << fine;
    }
    // Scaled by 2 in y the block is 20 rows high; the dot lies in its
    // sixteenth row from the bottom.
    EXPECT_EQ(Test(s, 30, 36, 0, 1, 2, 0), 1);
    // The scaled hot spot is 18 rows down, so the block covers rows 18 to 37. Sixteen foot rows
    // start at 22 and include the dot; twelve start at 26. Foot rows therefore count scaled rows,
    // not image rows.
    EXPECT_EQ(Test(s, 30, 36, 0, 1, 2, 16), 1);
    EXPECT_EQ(Test(s, 30, 36, 0, 1, 2, 12), 0);
}

TEST_F(SpritePlaneTest, ScaledAndTurnedSpritesUseTheirMasks) {
    const uint32_t bar = AddSolid(21, 3, 10, 1);
    Sprite s = Place(bar, 50, 40);
    // The bar covers columns 40 to 60 and rows 39 to 41. Turned by 90 degrees it reaches ten rows
    // up from its centre, just to row 30.
    Dot(50, 30); // above the bar's centre
    EXPECT_EQ(Test(s, 50, 40), 0);
    EXPECT_EQ(Test(s, 50, 40, 90), 1);
    EXPECT_EQ(Test(s, 50, 40, 90, 0.5f, 1), 0); // too short to reach
    EXPECT_EQ(Test(s, 50, 40, 90, 1.5f, 1), 1);
    // The dot is 15 columns left of the hot spot. The plain bar reaches 10 and misses it, while
    // doubled in x it reaches about 20.
    Dot(35, 40); // left of the bar's left end
    EXPECT_EQ(Test(s, 50, 40, 0, 1, 1), 0);
    EXPECT_EQ(Test(s, 50, 40, 0, 2, 1), 1);
    // Without its hot spot the mask lies from (x, y).
    s.flags |= SPRITE_NO_HOT_SPOT;
    EXPECT_EQ(Test(s, 35, 40), 1);
    EXPECT_EQ(Test(s, 36, 40), 0);
    // The planes' origin moves what is tested.
    s.flags &= ~SPRITE_NO_HOT_SPOT;
    BgMask_SetOrigin(&pw.w, 0, 10);
    // The origin turns the tested position (50, 20) into (50, 30), the place of the first dot.
    EXPECT_EQ(Test(s, 50, 20, 90), 1);
}

TEST_F(SpritePlaneTest, OwnerDrawnSpritesAnswerTheirMasks) {
    TestMask corner = TestMask::FromRows({"#..", "...", "..#"});
    Sprite s{};
    s.flags = SPRITE_OWNER_DRAWN | SPRITE_COLLIDES;
    s.image.callback = AnswerMask;
    s.userData = reinterpret_cast<uintptr_t>(corner.Record());
    s.current = {10, 10, 0, 0, 3, 3, 1, 1, 0, 10, 10, 13, 13};
    // The callback's pointer comes back unchanged, so the record is neither copied nor entered in
    // the bank.
    EXPECT_EQ(Sprite_GetMask(&pw.w, &s, 0, SPRITE_MASK_FULL), corner.Record());
    // The mask is solid at its two opposite corners, which land on (10, 10) and (12, 12). This dot
    // falls between them, inside the box but on no solid pixel.
    Dot(11, 11);
    EXPECT_EQ(Test(s, 10, 10), 0);
    Dot(12, 12);
    EXPECT_EQ(Test(s, 10, 10), 1);
    Window_SetFineCollisions(&pw.w, 0);
    EXPECT_EQ(Test(s, 9, 9), 1); // the box
    // An owner-drawn sprite without a callback has no mask, so it meets nothing, although both
    // dots lie inside its box.
    s.image.callback = nullptr;
    Window_SetFineCollisions(&pw.w, 1);
    EXPECT_EQ(Test(s, 10, 10), 0);
}

TEST_F(SpritePlaneTest, MasksOfSpriteImages) {
    const uint32_t first = AddSolid(4, 20), second = AddSolid(2, 2);
    Sprite s = Place(first, 0, 0);
    // A sprite may hold a current and a pending image with different masks. The heights 20 and 2
    // tell which one was used, and an explicit handle overrides the current image.
    s.newImage.handle = second;
    const CollisionMask* current = Sprite_GetMask(&pw.w, &s, 0, SPRITE_MASK_FULL);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->height, 20);
    EXPECT_EQ(Sprite_GetNewMask(&pw.w, &s, 0, SPRITE_MASK_FULL)->height, 2);
    EXPECT_EQ(Sprite_GetMask(&pw.w, &s, second, 0)->height, 2);
    const CollisionMask* platform = Sprite_GetMask(&pw.w, &s, 0, MASK_FLAG_PLATFORM);
    ASSERT_NE(platform, nullptr);
    // The record is the one kept in the bank, right after the 16-byte entry head, and not a copy.
    // It goes when the image's masks are freed.
    EXPECT_EQ(platform, reinterpret_cast<CollisionMask*>(
                            reinterpret_cast<uint8_t*>(Bank_GetEntry(app, BANK_PLATFORM_MASKS, first)) + 16));
    EXPECT_EQ(Sprite_GetMask(nullptr, &s, 0, 0), nullptr);
    EXPECT_EQ(Sprite_GetMask(&pw.w, nullptr, 0, 0), nullptr);

    // A plane that is absent meets nothing.
    ASSERT_EQ(BgMask_Create(&pw.w, 0, 0, BGMASK_PLATFORM), 1);
    BgMask_Fill(&pw.w, 3);
    EXPECT_EQ(BgMask_TestSprite(&pw.w, &s, 0, 0, 0, 0, 1, 1, 0, 0), 0);
    EXPECT_EQ(BgMask_TestSprite(&pw.w, &s, 0, 0, 0, 0, 1, 1, 0, BGMASK_TEST_PLATFORM), 1);
}

} // namespace

// What the object display takes from the runtime library, pinned on its real
// code: inclusive corners of Window_FillRect, a save record reused by
// Window_SaveRect, and the owner-drawn callback's messages over one display
// pass. The display relies on no clipping of its own.
#include "tests/run/objects/object_fixture.h"

namespace {

using namespace objtest;

std::vector<int32_t>& Messages() {
    static std::vector<int32_t> m;
    return m;
}
intptr_t Record(Sprite*, int32_t message, intptr_t) {
    Messages().push_back(message);
    return 0;
}

TEST_F(ObjectsTest, LibraryFillsInclusiveCornersAndReusesSaveRecords) {
    OpenWindow();
    Window_FillRect(window_, 2, 3, 5, 7, 0x00FF00);
    EXPECT_EQ(ScreenPixel(5, 7), 0x00FF00u);
    EXPECT_EQ(ScreenPixel(2, 3), 0x00FF00u);
    EXPECT_EQ(ScreenPixel(6, 7), Pattern(6, 7));
    EXPECT_EQ(ScreenPixel(5, 8), Pattern(5, 8));

    SaveRectRecord record{};
    Window_SaveRect(window_, &record, 10, 10, 13, 13);
    cSurfaceImplementation* first = record.surface;
    ASSERT_NE(first, nullptr);
    Window_SaveRect(window_, &record, 10, 10, 13, 13);
    EXPECT_EQ(record.surface, first);
    Window_FillRect(window_, 10, 10, 13, 13, 0);
    Window_RestoreRect(window_, &record);
    for (int32_t y = 10; y <= 13; ++y)
        for (int32_t x = 10; x <= 13; ++x) EXPECT_EQ(ScreenPixel(x, y), Pattern(x, y)) << x << "," << y;
    DeleteObjectPtr(&record.surface);
}

TEST_F(ObjectsTest, LibraryCallsOwnerDrawnSpritesOncePerPass) {
    OpenWindow();
    Messages().clear();
    Sprite* saving = Sprite_CreateOwnerDraw(window_, 4, 4, 12, 12, 0, 1, 0, SPRITE_OWNER_DRAWN | SPRITE_OWNER_SAVES, 1,
                                            Record);
    ASSERT_NE(saving, nullptr);
    Sprite_EraseAll(window_);
    Sprite_CommitAll(window_);
    Sprite_DrawAll(window_);
    // A new sprite is saved under, then drawn.
    EXPECT_EQ(Messages(), (std::vector<int32_t>{SPRITE_CALLBACK_SAVE, SPRITE_CALLBACK_DRAW}));
    Messages().clear();
    Sprite_SetRect(window_, saving, 6, 4, 14, 12);
    Sprite_EraseAll(window_);
    Sprite_CommitAll(window_);
    Sprite_DrawAll(window_);
    EXPECT_EQ(Messages(), (std::vector<int32_t>{SPRITE_CALLBACK_RESTORE, SPRITE_CALLBACK_SAVE, SPRITE_CALLBACK_DRAW}));
    Messages().clear();
    Sprite_DeleteDeferred(window_, saving);
    Sprite_EraseAll(window_);
    EXPECT_EQ(Messages(), (std::vector<int32_t>{SPRITE_CALLBACK_RESTORE, SPRITE_CALLBACK_DELETED}));
}

} // namespace

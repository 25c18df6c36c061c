// The erase, commit and draw passes on a patterned memory screen.
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <tuple>

#include "quillcore/core/kernels/ink_effects.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/media/sprites/sprite_space.h"
#include "tests/media/sprites/sprite_fixture.h"

namespace spritetest {
namespace {

constexpr int32_t kWidth = 48, kHeight = 32;
constexpr uint32_t kRed = 0x0000FF;

class SpritePasses : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        Screen(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) w.screen->SetPixel(x, y, 0x010203u * uint32_t(x + 7 * y + 1) & 0xFFFFFF);
        pattern = Pixels();
    }
    // Lets the window's background store go (the next frame makes it anew).
    void FreeStore() {
        FreeSurfaceHandle(w.secondSurface);
        w.secondSurface = nullptr;
        w.secondImpl = nullptr;
    }
    void Frame() {
        Sprite_EraseAll(&w);
        Sprite_CommitAll(&w);
        Sprite_DrawAll(&w);
    }
    // The pattern with a w x h block of the colour at (x, y).
    std::vector<uint32_t> PatternWith(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
        std::vector<uint32_t> out = pattern;
        for (int32_t j = y; j < y + height; ++j)
            for (int32_t i = x; i < x + width; ++i) out[size_t(j) * kWidth + i] = plat::PixelOfColour(colour);
        return out;
    }
    // A screen of the size (memory, or the implementation given) painted
    // with a second pattern.
    void PaintedScreen(int32_t width, int32_t height, cSurfaceImplementation* implementation = nullptr) {
        FreeSurfaceHandle(w.screen);
        Screen(width, height, implementation);
        Paint(w.screen->implementation);
    }
    // The second pattern, as seen from (ox, oy), over the area.
    void Paint(cSurfaceImplementation* to, int32_t ox = 0, int32_t oy = 0,
               SurfaceRect area = {0, 0, INT32_MAX, INT32_MAX}) {
        for (int32_t y = std::max(area.top, 0); y < std::min(area.bottom, w.logicalHeight); ++y)
            for (int32_t x = std::max(area.left, 0); x < std::min(area.right, w.logicalWidth); ++x)
                to->SetPixel(x, y, (0x030507u * uint32_t(3 * (x + ox) + 5 * (y + oy) + 1)) & 0xFFFFFF);
    }
    void RandomFramesMatchAFreshDrawing(SurfaceRect clip);
    // How the screen's rows moved in a run of scrolls: by the step, back to
    // the middle of the room around them (by axis), or not (the pixels moved).
    struct Moves {
        int32_t moved = 0, recentredX = 0, recentredY = 0, fellBack = 0;
    };
    Moves ScrollFramesMatchAFreshDrawing(int32_t frames,
                                         const std::function<std::pair<int32_t, int32_t>(std::mt19937&, int32_t)>& step);
    // What drawing every shown sprite afresh onto the painted pattern, in
    // display order and within the clip, gives.
    // The background is the pattern seen from (ox, oy), with the areas of
    // repainted seen from (rx, ry).
    std::vector<uint32_t> FreshDrawing(int32_t ox = 0, int32_t oy = 0,
                                       SurfaceRect clip = {0, 0, INT32_MAX / 2, INT32_MAX / 2},
                                       const std::vector<SurfaceRect>& repainted = {}, int32_t rx = 0, int32_t ry = 0,
                                       bool withSprites = true) {
        const int32_t width = w.logicalWidth, height = w.logicalHeight;
        std::unique_ptr<cSurfaceImplementation> to(
            SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(width, height));
        for (int32_t y = 0; y < height; ++y) std::memset(to->row0 + ptrdiff_t(y) * to->rowStep, 0, size_t(width) * 4);
        Paint(to.get(), ox, oy);
        for (const SurfaceRect& r : repainted) Paint(to.get(), rx, ry, r);
        to->SetClipRect(clip.left, clip.top, std::min(clip.right, width) - clip.left,
                        std::min(clip.bottom, height) - clip.top);
        for (Sprite* s : withSprites ? List() : std::vector<Sprite*>{}) {
            const uint32_t effect = s->inkWord & 0xFFFF;
            if (Has(s, SPRITE_INACTIVE) || (effect == INK_EFFECT_SEMI_TRANSPARENT && s->inkParameter == 128)) continue;
            if (Has(s, SPRITE_OWNER_DRAWN)) continue; // the tests' owners draw nothing
            const uint32_t flags = (s->inkWord & DRAW_IMAGE_FILTERED) ? BLIT_FLAG_SMOOTH_EDGES : 0;
            const int32_t mode = (s->inkWord & DRAW_IMAGE_TRANSPARENT) ? 1 : 0;
            cSurfaceImplementation* image = s->transformed;
            std::unique_ptr<cImageSurface> view;
            if (!image) {
                auto* entry = reinterpret_cast<ImageEntry*>(
                    Bank_GetEntry(app, BANK_IMAGES, static_cast<uint32_t>(s->image.handle)));
                view = std::make_unique<cImageSurface>(app, entry);
                image = view.get();
            }
            image->Blit(to.get(), s->current.left, s->current.top, 0, 0, image->width, image->height, mode, effect,
                        s->inkParameter, flags);
        }
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, to->row0 + ptrdiff_t(y) * to->rowStep + ptrdiff_t(x) * 4, 4);
                out.push_back(v);
            }
        return out;
    }
    // The screen's pixels against those expected, the first that differs named.
    testing::AssertionResult ScreenIs(const std::vector<uint32_t>& expected) {
        const std::vector<uint32_t> have = Pixels();
        for (size_t i = 0; i < have.size() && i < expected.size(); ++i)
            if (have[i] != expected[i])
                return testing::AssertionFailure() << "at (" << i % size_t(w.logicalWidth) << ", "
                                                   << i / size_t(w.logicalWidth) << "): " << std::hex << have[i]
                                                   << ", expected " << expected[i];
        if (have.size() != expected.size()) return testing::AssertionFailure() << "sizes differ";
        return testing::AssertionSuccess();
    }
    // Whether the background store holds the background given (a screen's
    // pixels, row by row) under every saved area; the first place where not.
    testing::AssertionResult StoreHoldsUnderSavedAreas(const std::vector<uint32_t>& background) {
        cSurfaceImplementation* store = w.secondImpl;
        if (!store) return testing::AssertionFailure() << "no store";
        const SpriteSpace* space = sprites::SpaceOf(w.sprites);
        const int32_t sx = space ? space->storeX : 0, sy = space ? space->storeY : 0;
        for (Sprite* s : List()) {
            if (s->savedLeft == -1 && s->savedTop == -1) continue;
            for (int32_t y = s->savedTop; y < s->savedBottom; ++y)
                for (int32_t x = s->savedLeft; x < s->savedRight; ++x) {
                    const int32_t tx = ((x + sx) % store->width + store->width) % store->width;
                    const int32_t ty = ((y + sy) % store->height + store->height) % store->height;
                    uint32_t v;
                    std::memcpy(&v, store->row0 + ptrdiff_t(ty) * store->rowStep + ptrdiff_t(tx) * 4, 4);
                    if (v != background[size_t(y) * size_t(w.logicalWidth) + size_t(x)])
                        return testing::AssertionFailure() << "the store at (" << x << ", " << y << ")";
                }
        }
        return testing::AssertionSuccess();
    }
    std::vector<uint32_t> pattern;
};

TEST_F(SpritePasses, MovedSpriteRestoresItsOldArea) {
    const uint32_t img = Solid(6, 4, kRed, 1, 1);
    struct Case {
        const char* name;
        uint16_t windowFlags;
        uint32_t spriteFlags;
    } cases[] = {
        {"background store", 0, 0},
        {"own saved surfaces", WINDOW_FLAG_CONTAINMENT, 0},
    };
    for (const Case& c : cases) {
        w.flags = c.windowFlags;
        for (int32_t i = 0; i < kWidth * kHeight; ++i) w.screen->SetPixel(i % kWidth, i / kWidth, 0);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) w.screen->SetPixel(x, y, 0x010203u * uint32_t(x + 7 * y + 1) & 0xFFFFFF);
        Sprite* s = Sprite_Create(&w, 11, 6, img, 1, 1, 0, c.spriteFlags, 0);
        Sprite_DrawAll(&w);
        EXPECT_EQ(Pixels(), PatternWith(10, 5, 6, 4, kRed)) << c.name;
        EXPECT_EQ(w.secondSurface != nullptr, c.windowFlags == 0) << c.name;
        EXPECT_EQ(s->savedBackground != nullptr, c.windowFlags != 0) << c.name;
        Window_ClearUpdateRects(&w);
        Sprite_SetImage(&w, s, 31, 21, img);
        Frame();
        EXPECT_EQ(Pixels(), PatternWith(30, 20, 6, 4, kRed)) << c.name;
        EXPECT_EQ(Updates(), (std::vector<SurfaceRect>{{10, 5, 16, 9}, {30, 20, 37, 25}})) << c.name;
        Sprite_Delete(&w, s);
        Window_ClearUpdateRects(&w);
        FreeStore();
    }
}

TEST_F(SpritePasses, FillEraseAndInvisibleSprites) {
    const uint32_t img = Solid(4, 4, kRed);
    Sprite* s = Sprite_Create(&w, 2, 2, img, 1, 1, 0x00FF00, SPRITE_FILL_ERASE, 0);
    Frame();
    EXPECT_EQ(Pixels(), PatternWith(2, 2, 4, 4, kRed));
    Sprite_SetImage(&w, s, 20, 2, img);
    Frame();
    std::vector<uint32_t> expected = PatternWith(2, 2, 4, 4, 0x00FF00);
    for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 20; x < 24; ++x) expected[size_t(y) * kWidth + x] = plat::PixelOfColour(kRed);
    EXPECT_EQ(Pixels(), expected);

    // Semi-transparency at 128: neither saved nor drawn.
    Sprite* ghost = Sprite_Create(&w, 30, 10, img, 1, 2, 0, 0, 0);
    Sprite_SetEffect(&w, ghost, DRAW_IMAGE_TRANSPARENT | 1, 128);
    const std::vector<uint32_t> before = Pixels();
    Frame();
    EXPECT_EQ(Pixels(), before);
    EXPECT_EQ(ghost->savedLeft, -1);
}

TEST_F(SpritePasses, DeferredDeletionTellsTheOwnerAtTheErase) {
    static std::vector<int32_t> codes;
    codes.clear();
    auto callback = [](Sprite*, int32_t code, intptr_t) -> intptr_t {
        codes.push_back(code);
        return 0;
    };
    Sprite* s = Sprite_CreateOwnerDraw(&w, 4, 4, 10, 10, 1, 1, 0, 0, 0, callback);
    Frame();
    EXPECT_EQ(codes, (std::vector<int32_t>{SPRITE_CALLBACK_DRAW}));
    Sprite_DeleteDeferred(&w, s);
    EXPECT_EQ(List(), (std::vector<Sprite*>{s}));
    EXPECT_TRUE(Has(s, SPRITE_DELETE_AT_ERASE | SPRITE_CHANGED));
    Sprite_EraseAll(&w);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(codes, (std::vector<int32_t>{SPRITE_CALLBACK_DRAW, SPRITE_CALLBACK_DELETED}));

    // An owner that saves and restores its own background.
    codes.clear();
    Sprite* own = Sprite_CreateOwnerDraw(&w, 4, 4, 10, 10, 1, 1, 0, SPRITE_OWNER_SAVES, 0, callback);
    Frame();
    Sprite_SetRect(&w, own, 5, 4, 11, 10);
    Frame();
    EXPECT_EQ(codes, (std::vector<int32_t>{SPRITE_CALLBACK_SAVE, SPRITE_CALLBACK_DRAW, SPRITE_CALLBACK_RESTORE,
                                           SPRITE_CALLBACK_SAVE, SPRITE_CALLBACK_DRAW}));
}

// The passes in one call refuse, doing nothing, while a sprite draws or
// saves itself: its owner, told of its deletion at the erase, sees the
// screen erased there only with the passes called one by one. With no such
// sprite the one call runs them.
TEST_F(SpritePasses, TheOneCallLeavesSpritesWithOwnersToThePassesOneByOne) {
    PaintedScreen(64, 48);
    static cSurfaceImplementation* screen;
    static std::vector<uint32_t> seen;
    screen = w.screen->implementation;
    seen.clear();
    auto callback = [](Sprite*, int32_t code, intptr_t) -> intptr_t {
        if (code == SPRITE_CALLBACK_DELETED) {
            uint32_t v;
            std::memcpy(&v, screen->row0 + ptrdiff_t(10) * screen->rowStep + ptrdiff_t(10) * 4, 4);
            seen.push_back(v);
        }
        return 0;
    };
    const uint32_t bare = Pixels()[size_t(10) * 64 + 10];
    Sprite* red = Sprite_Create(&w, 4, 4, Solid(16, 16, kRed), 1, 1, 0, 0, 0);
    Sprite* owned = Sprite_CreateOwnerDraw(&w, 40, 30, 50, 40, 1, 2, 0, 0, 0, callback);
    Frame();
    ASSERT_NE(Pixel(10, 10), bare);
    Sprite_SetImage(&w, red, 30, 4, uint32_t(red->newImage.handle));
    Sprite_DeleteDeferred(&w, owned);
    const std::vector<uint32_t> before = Pixels();
    EXPECT_EQ(Sprite_EraseCommitDraw(&w), 0);
    EXPECT_EQ(Pixels(), before);
    EXPECT_TRUE(seen.empty());
    Frame();
    EXPECT_EQ(seen, std::vector<uint32_t>{bare});
    EXPECT_EQ(Pixels(), FreshDrawing());
    Sprite_SetImage(&w, red, 20, 24, uint32_t(red->newImage.handle));
    EXPECT_EQ(Sprite_EraseCommitDraw(&w), 1);
    EXPECT_EQ(Pixels(), FreshDrawing());
}

TEST_F(SpritePasses, StaticSpriteRedrawnOnlyUnderChange) {
    const uint32_t img = Solid(8, 8, kRed);
    const uint32_t blue = Solid(4, 4, 0xFF0000);
    Sprite* still = Sprite_Create(&w, 10, 10, img, 1, 1, 0, SPRITE_STATIC, 0);
    Sprite* far = Sprite_Create(&w, 40, 0, blue, 1, 2, 0, SPRITE_STATIC, 0);
    Frame();
    EXPECT_FALSE(Has(still, SPRITE_CHANGED));
    // Nothing near it changes: the static sprite is left alone.
    Window_ClearUpdateRects(&w);
    Sprite_SetImage(&w, far, 41, 0, blue);
    Frame();
    for (const SurfaceRect& r : Updates()) EXPECT_GE(r.left, 40) << r; // only the moved sprite's
    EXPECT_FALSE(Has(still, SPRITE_REDRAW));

    // A moving sprite in front of it: both are erased and drawn, the static
    // one without update rectangles of its own.
    Sprite* mover = Sprite_Create(&w, 0, 12, blue, 1, 3, 0, 0, 0);
    Frame();
    Window_ClearUpdateRects(&w);
    Sprite_SetImage(&w, mover, 14, 12, blue);
    Frame();
    std::vector<uint32_t> expected = PatternWith(10, 10, 8, 8, kRed);
    for (int32_t y = 12; y < 16; ++y)
        for (int32_t x = 14; x < 18; ++x) expected[size_t(y) * kWidth + x] = plat::PixelOfColour(0xFF0000);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 41; x < 45; ++x) expected[size_t(y) * kWidth + x] = plat::PixelOfColour(0xFF0000);
    EXPECT_EQ(Pixels(), expected);
    EXPECT_EQ(Updates(), (std::vector<SurfaceRect>{{0, 12, 4, 16}, {14, 12, 19, 17}}));
    const uint32_t passes = app->drawPassCount;
    Sprite_DrawAll(&w);
    EXPECT_EQ(app->drawPassCount, passes + 1);
}

TEST_F(SpritePasses, TransformedImageBuiltAtCommit) {
    const uint32_t img = Solid(3, 2, kRed);
    Sprite* s = Sprite_Create(&w, 5, 5, img, 1, 1, 0, 0, 0);
    Sprite_SetScale(&w, s, 2, 2, 0);
    EXPECT_TRUE(Has(s, SPRITE_REBUILD_TRANSFORMED));
    Sprite_CommitAll(&w);
    EXPECT_FALSE(Has(s, SPRITE_REBUILD_TRANSFORMED));
    ASSERT_NE(s->transformed, nullptr);
    EXPECT_EQ(s->transformed->width, 6);
    Sprite_DrawAll(&w);
    EXPECT_EQ(Pixels(), PatternWith(5, 5, 6, 4, kRed));
    // A quarter turn: the sides change places.
    Sprite_SetImageTransformed(&w, s, 5, 5, img, 1, 1, 0, 90, 0);
    Frame();
    ASSERT_NE(s->transformed, nullptr);
    EXPECT_EQ(s->transformed->width, 2);
    EXPECT_EQ(s->transformed->height, 3);
    SurfaceRect r;
    Sprite_GetRect(&w, s, &r);
    EXPECT_EQ(Pixels(), PatternWith(r.left, r.top, 2, 3, kRed));
    // Back to plain: the transformed image goes.
    Sprite_SetAngle(&w, s, 0, 0);
    Frame();
    EXPECT_EQ(s->transformed, nullptr);
    EXPECT_EQ(Pixels(), PatternWith(5, 5, 3, 2, kRed));
}

// A turn or stretch that truncates the box to no rows or no columns leaves
// nothing to paint: the screen keeps every pixel. (Never-erased sprites are
// drawn whatever their box; the others save no area for an empty box and are
// skipped before the draw.)
TEST_F(SpritePasses, ScaledOrTurnedToAnEmptyBoxPaintsNothing) {
    const uint32_t wide = Solid(6, 1, kRed), tall = Solid(1, 6, kRed), block = Solid(6, 4, kRed, 2, 1);
    struct Case {
        const char* name;
        uint32_t image;
        float scaleX, scaleY, angle;
    } const cases[] = {
        {"a slight turn of one row", wide, 1, 1, 0.5f},
        {"a half turn and a bit of one row", wide, 1, 1, 180.5f},
        {"a slight turn back of one column", tall, 1, 1, 359.5f},
        {"a near quarter turn of one column", tall, 1, 1, 89.5f},
        {"no width", block, 0, 1, 0},
        {"less than a column", block, 0.1f, 1, 0},
        {"less than a row", block, 1, 0.2f, 0},
        {"less than a row, quarter turned", block, 1, 0.2f, 90},
        {"less than a row, half turned", block, 1, 0.2f, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t i = 0; i < kWidth * kHeight; ++i)
            std::memcpy(w.screen->implementation->row0 + ptrdiff_t(i / kWidth) * w.screen->implementation->rowStep +
                            ptrdiff_t(i % kWidth) * 4,
                        &pattern[size_t(i)], 4);
        Sprite* s = Sprite_Create(&w, 20, 15, c.image, 1, 1, 0, SPRITE_NEVER_ERASED, 0);
        ASSERT_NE(s, nullptr);
        Sprite_SetImageTransformed(&w, s, 20, 15, c.image, c.scaleX, c.scaleY, 0, c.angle, 0);
        Frame();
        SurfaceRect r;
        Sprite_GetRect(&w, s, &r);
        EXPECT_TRUE(r.right <= r.left || r.bottom <= r.top) << r;
        EXPECT_EQ(s->transformed, nullptr);
        const std::vector<uint32_t> now = Pixels();
        int32_t changed = 0;
        for (size_t i = 0; i < now.size(); ++i) changed += now[i] != pattern[i];
        EXPECT_EQ(changed, 0);
        Sprite_Delete(&w, s);
        Frame();
    }
}

TEST_F(SpritePasses, InactiveAfterTheErase) {
    const uint32_t img = Solid(4, 4, kRed);
    Sprite* s = Sprite_Create(&w, 3, 3, img, 1, 1, 0, 0, 0);
    Frame();
    Sprite_SetActive(&w, s, 0);
    EXPECT_TRUE(Has(s, SPRITE_INACTIVE_AFTER_ERASE));
    Frame();
    EXPECT_TRUE(Has(s, SPRITE_INACTIVE));
    EXPECT_EQ(s->savedLeft, -1);
    EXPECT_EQ(Pixels(), pattern);
    Sprite_SetActive(&w, s, 1);
    Sprite_SetImage(&w, s, 4, 3, img);
    Frame();
    EXPECT_EQ(Pixels(), PatternWith(4, 3, 4, 4, kRed));
}

// Many overlapping sprites over many frames: after each one the screen is
// the fresh drawing, however little of it the passes redrew.
// Random frames of moves, reorders and (de)activations on a 160 x 120 screen
// drawn within the clip; each frame is compared with a fresh drawing.
void SpritePasses::RandomFramesMatchAFreshDrawing(SurfaceRect clip) {
    PaintedScreen(160, 120);
    w.screen->SetClipRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    std::mt19937 rng(77);
    // Rings: opaque bodies with key-coloured holes, so what lies below shows.
    std::vector<uint32_t> images;
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t side = 6 + 5 * i;
        std::vector<uint32_t> px(size_t(side) * side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t dx = 2 * x - side, dy = 2 * y - side;
                const bool hole = (dx * dx + dy * dy) < side * side / 5 || (x + y) % 7 == 0;
                px[size_t(y) * side + x] = hole ? 0 : plat::PixelOfColour((rng() & 0xFFFFFF) | 0x010101);
            }
        images.push_back(Bank_AddImage(app, side, side, side / 2, side / 2, 0, 0, 0, 0,
                                       reinterpret_cast<const uint8_t*>(px.data()), nullptr));
    }
    struct Kind {
        uint32_t flags;
        uint32_t inkWord;
        uintptr_t parameter;
    } const kinds[] = {
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT, 0},
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_SEMI_TRANSPARENT, 64},
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_ADD, 0},
        {0, DRAW_IMAGE_TRANSPARENT, 0},                                             // drawn every frame
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | DRAW_IMAGE_FILTERED, 0},           // cannot be cut
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_SEMI_TRANSPARENT, 128}, // never shown
    };
    std::vector<Sprite*> sprites;
    for (int32_t i = 0; i < 60; ++i) {
        const Kind& k = kinds[i % 12 < 7 ? 0 : i % 12 - 6];
        Sprite* s = Sprite_Create(&w, int32_t(rng() % 160), int32_t(rng() % 120), images[rng() % images.size()],
                                  1 + int32_t(rng() % 2), int32_t(rng() % 5), 0, k.flags, 0);
        ASSERT_NE(s, nullptr);
        Sprite_SetEffect(&w, s, k.inkWord, k.parameter);
        if (i % 15 == 4)
            Sprite_SetImageTransformed(&w, s, s->pending.x, s->pending.y, uint32_t(s->newImage.handle), 1.5f, 1.0f, 0,
                                       90, 0);
        sprites.push_back(s);
    }
    for (int32_t frame = 0; frame < 40; ++frame) {
        for (Sprite* s : sprites) {
            const uint32_t roll = rng() % 100;
            if (roll < 12)
                Sprite_SetImage(&w, s, s->pending.x + int32_t(rng() % 9) - 4, s->pending.y + int32_t(rng() % 9) - 4,
                                uint32_t(s->newImage.handle));
            else if (roll < 13)
                Sprite_MoveToFront(&w, s);
            else if (roll < 14)
                Sprite_SetActive(&w, s, Has(s, SPRITE_INACTIVE) || Has(s, SPRITE_INACTIVE_AFTER_ERASE));
        }
        Frame();
        ASSERT_EQ(Pixels(), FreshDrawing(0, 0, clip)) << "frame " << frame;
    }
}

// The passes keep to the frame's damage and erase the saved areas in it at
// once; the clip cuts both the damage and the saved areas.
TEST_F(SpritePasses, ScreenMatchesAFreshDrawingAfterEachFrame) {
    const SurfaceRect clips[] = {{0, 0, 160, 120}, {13, 9, 141, 103}};
    for (const SurfaceRect& clip : clips) {
        SCOPED_TRACE(testing::Message() << "clip " << clip);
        RandomFramesMatchAFreshDrawing(clip);
        if (HasFatalFailure()) return;
        Sprite_DeleteAll(&w);
    }
}

// Opaque sprites all moved before the erase, over one another's new places:
// whatever happens between the erase and the draw, each frame is the fresh
// drawing. A sprite moved again, deleted, hidden or given an effect; a second
// erase; painting over the new places, reported as painted, so often that the
// reports are taken as the whole screen, or as the whole window for a part.
TEST_F(SpritePasses, OpaqueMoversGiveTheFreshDrawingWhateverComesBetweenThePasses) {
    enum Between { kNothing, kMovedAgain, kDeleted, kHidden, kEffect, kErasedTwice, kPainted, kPaintedOften, kPaintedPart };
    const std::pair<Between, const char*> cases[] = {
        {kNothing, "nothing"},          {kMovedAgain, "moved again"},      {kDeleted, "deleted"},
        {kHidden, "hidden"},            {kEffect, "given an effect"},      {kErasedTwice, "erased twice"},
        {kPainted, "painted over"},     {kPaintedOften, "painted often"},  {kPaintedPart, "a part, the window told"},
    };
    for (const auto& [between, name] : cases) {
        SCOPED_TRACE(name);
        PaintedScreen(160, 120);
        // Discs: opaque bodies with key-coloured corners.
        std::vector<uint32_t> images;
        for (int32_t side : {36, 44, 52}) {
            std::vector<uint32_t> px(size_t(side) * side);
            for (int32_t y = 0; y < side; ++y)
                for (int32_t x = 0; x < side; ++x) {
                    const int32_t dx = 2 * x - side, dy = 2 * y - side;
                    px[size_t(y) * side + x] =
                        dx * dx + dy * dy > side * side ? 0 : plat::PixelOfColour(0x102030u * uint32_t(side + x) + uint32_t(y));
                }
            images.push_back(Bank_AddImage(app, side, side, side / 2, side / 2, 0, 0, 0, 0,
                                           reinterpret_cast<const uint8_t*>(px.data()), nullptr));
        }
        std::vector<Sprite*> sprites;
        for (int32_t i = 0; i < 8; ++i)
            sprites.push_back(Sprite_Create(&w, 30 + 14 * i, 40 + 9 * (i % 4), images[size_t(i) % images.size()], 1, i,
                                            0, SPRITE_STATIC, 0));
        Frame();
        ASSERT_EQ(Pixels(), FreshDrawing());
        std::vector<SurfaceRect> repainted;
        for (int32_t frame = 0; frame < 4; ++frame) {
            for (size_t i = 0; i < sprites.size(); ++i)
                if (sprites[i])
                    Sprite_SetImage(&w, sprites[i], sprites[i]->pending.x + 2, sprites[i]->pending.y + 1 - int32_t(i % 3),
                                    uint32_t(sprites[i]->newImage.handle));
            Sprite_EraseAll(&w);
            Sprite*& s = sprites[size_t(frame) + 2];
            switch (between) {
            case kNothing: break;
            case kMovedAgain: Sprite_SetImage(&w, s, s->pending.x + 37, s->pending.y + 23, images[0]); break;
            case kDeleted:
                Sprite_Delete(&w, s);
                s = nullptr;
                break;
            case kHidden: Sprite_SetActive(&w, s, 0); break;
            case kEffect: Sprite_SetEffect(&w, s, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_SEMI_TRANSPARENT, 64); break;
            case kErasedTwice: Sprite_EraseAll(&w); break;
            case kPaintedPart: {
                const SurfaceRect area{40 + 8 * frame, 44, 70 + 8 * frame, 60};
                Paint(w.screen->implementation, 5, 3, area);
                repainted.push_back(area);
                Window_AddUpdateRect(&w, nullptr);
                break;
            }
            case kPainted:
            case kPaintedOften: {
                const SurfaceRect area{20 + 10 * frame, 30, 150, 90};
                Paint(w.screen->implementation, 5, 3, area);
                repainted.push_back(area);
                const int32_t reports = between == kPainted ? 1 : 80;
                for (int32_t k = 0; k < reports; ++k) {
                    const SurfaceRect strip{area.left, area.top + (area.bottom - area.top) * k / reports, area.right,
                                            area.top + (area.bottom - area.top) * (k + 1) / reports};
                    Window_AddUpdateRect(&w, &strip);
                }
                break;
            }
            }
            Sprite_CommitAll(&w);
            Sprite_DrawAll(&w);
            ASSERT_EQ(Pixels(), FreshDrawing(0, 0, {0, 0, INT32_MAX / 2, INT32_MAX / 2}, repainted, 5, 3))
                << "frame " << frame;
        }
        Sprite_DeleteAll(&w);
    }
}

// Frames run while the window's picture is held (its window minimised) keep
// the sprites' bookkeeping and touch no pixel: moves are committed (the
// collision search sees them), deferred deletions and deactivations are
// carried out and the owner told, new sprites join the list, a transformed
// image waits. Given back, with the background painted anew (here from
// another place, as after a scroll), one frame draws the fresh drawing.
TEST_F(SpritePasses, HeldFramesKeepTheBookkeepingAndDrawWholeWhenGivenBack) {
    PaintedScreen(120, 90);
    static std::vector<int32_t> codes;
    codes.clear();
    auto owner = [](Sprite*, int32_t code, intptr_t) -> intptr_t {
        codes.push_back(code);
        return 0;
    };
    const uint32_t red = Solid(10, 8, kRed, 5, 4), green = Solid(6, 6, 0x00FF00), blue = Solid(14, 5, 0xFF0000, 7, 2);
    Sprite* mover = Sprite_Create(&w, 20, 20, red, 1, 1, 0, SPRITE_COLLIDES, 0);
    Sprite* target = Sprite_Create(&w, 90, 60, green, 1, 2, 0, SPRITE_STATIC | SPRITE_COLLIDES, 0);
    Sprite* leaving = Sprite_Create(&w, 50, 30, blue, 1, 3, 0, SPRITE_STATIC, 0);
    Sprite* hidden = Sprite_Create(&w, 60, 70, red, 1, 4, 0, 0, 0);
    Sprite* turned = Sprite_Create(&w, 30, 60, blue, 1, 5, 0, SPRITE_STATIC, 0);
    Sprite* drawnByOwner = Sprite_CreateOwnerDraw(&w, 4, 4, 12, 12, 1, 6, 0, 0, 0, owner);
    Frame();
    ASSERT_EQ(Pixels(), FreshDrawing());
    codes.clear();
    const uint32_t passes = app->drawPassCount;

    Sprite_HoldPixels(&w, 1);
    const std::vector<uint32_t> held = Pixels();
    updates.count = 0;
    Sprite* added = nullptr;
    for (int32_t frame = 0; frame < 6; ++frame) {
        Sprite_SetImage(&w, mover, 20 + 12 * (frame + 1), 20 + 7 * (frame + 1), red);
        Sprite_SetRect(&w, drawnByOwner, 4 + frame, 4, 12 + frame, 12);
        if (frame == 1) Sprite_DeleteDeferred(&w, leaving);
        if (frame == 2) Sprite_SetActive(&w, hidden, 0);
        if (frame == 3) added = Sprite_Create(&w, 100, 10, green, 1, 7, 0, 0, 0);
        if (frame == 4) Sprite_SetImageTransformed(&w, turned, 30, 60, blue, 2.0f, 1.0f, 0, 90, 0);
        Frame();
        ASSERT_EQ(Pixels(), held) << "frame " << frame;
    }
    EXPECT_EQ(app->drawPassCount, passes);
    EXPECT_EQ(updates.count, 0);
    // The owner heard of nothing but nothing was drawn; the deletion left the list.
    EXPECT_TRUE(codes.empty());
    // (The deleted record may be the added sprite's again.)
    EXPECT_NE(added, nullptr);
    EXPECT_EQ(List(), (std::vector<Sprite*>{mover, target, hidden, turned, drawnByOwner, added}));
    EXPECT_TRUE(Has(hidden, SPRITE_INACTIVE));
    EXPECT_EQ(turned->transformed, nullptr);
    EXPECT_TRUE(Has(turned, SPRITE_REBUILD_TRANSFORMED));
    // The mover, now at (92, 62), meets the target.
    SurfaceRect r{};
    Sprite_GetRect(&w, mover, &r);
    EXPECT_EQ(r, (SurfaceRect{87, 58, 97, 66}));
    EXPECT_EQ(Sprite_FindCollision(&w, mover, 0, 92, 62, 0, 1.0f, 1.0f, 0, 0), target);

    Sprite_HoldPixels(&w, 0);
    Sprite_EraseAll(&w);
    Paint(w.screen->implementation, 9, 4);
    Window_AddUpdateRect(&w, nullptr);
    Sprite_CommitAll(&w);
    Sprite_DrawAll(&w);
    EXPECT_NE(turned->transformed, nullptr);
    EXPECT_EQ(Pixels(), FreshDrawing(9, 4));
    EXPECT_EQ(codes, (std::vector<int32_t>{SPRITE_CALLBACK_DRAW}));
    // And frames go on as before.
    Sprite_SetImage(&w, mover, 40, 40, red);
    Frame();
    EXPECT_EQ(Pixels(), FreshDrawing(9, 4));
}

// The frame's areas are sorted by left edge by counting where the edges span
// few columns, else by comparing: both give the edges in order, equal ones
// in the order they came, for edges at every end of the range, and the
// scratch keeps no trace from call to call.
TEST(SpriteDamage, SortByLeftOrdersEdgesKeepingEqualOnesInTurn) {
    std::mt19937 rng(3);
    struct Case {
        const char* name;
        int32_t low, high; // lefts drawn from [low, high]
        size_t count;
    } const cases[] = {
        {"a screen's columns", 0, 1919, 2000}, {"few columns, many equal", -3, 4, 300},
        {"wider than counting pays", -100000, 100000, 50}, {"the ends of the range", INT32_MIN, INT32_MAX, 40},
        {"few columns at the top", INT32_MAX - 5, INT32_MAX, 60}, {"few columns at the bottom", INT32_MIN, INT32_MIN + 9, 60},
        {"one", 7, 7, 1}, {"none", 0, 0, 0},
    };
    std::vector<uint32_t> counts;
    std::vector<SurfaceRect> scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SurfaceRect> rects;
        for (size_t i = 0; i < c.count; ++i) {
            const int64_t span = int64_t(c.high) - c.low + 1;
            const int32_t left = i % 7 == 0 ? (i % 14 ? c.low : c.high) : int32_t(c.low + int64_t(rng() % uint64_t(span)));
            rects.push_back({left, int32_t(i), left, int32_t(i)}); // top: the order it came in
        }
        std::vector<SurfaceRect> want = rects;
        std::stable_sort(want.begin(), want.end(), [](const SurfaceRect& a, const SurfaceRect& b) { return a.left < b.left; });
        sprites::SortByLeft(rects, counts, scratch);
        ASSERT_EQ(rects.size(), want.size());
        for (size_t i = 0; i < rects.size(); ++i) {
            ASSERT_EQ(rects[i].left, want[i].left) << "at " << i;
            ASSERT_EQ(rects[i].top, want[i].top) << "at " << i;
        }
    }
}

// Keyed sprites are drawn through run forms of their images: what they draw
// is what the image's own view draws keyed, for images whose runs start and
// end at every edge (rows wholly transparent or opaque, single pixels at the
// corners, runs longer than 255 pixels), with every ink effect, and cut by
// every side of the screen and of its clip, whole and in the damage's pieces.
TEST_F(SpritePasses, RunFormsDrawWhatTheKeyedImageDraws) {
    PaintedScreen(320, 40);
    std::mt19937 rng(5);
    auto colour = [&] { return plat::PixelOfColour((rng() & 0xFFFFFF) | 0x010101); };
    auto image = [&](int32_t width, int32_t height, const std::function<bool(int32_t, int32_t)>& hole) {
        std::vector<uint32_t> px(size_t(width) * height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) px[size_t(y) * width + x] = hole(x, y) ? 0 : colour();
        return Bank_AddImage(app, width, height, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()),
                             nullptr);
    };
    struct Shape {
        const char* name;
        uint32_t image;
    } const shapes[] = {
        {"holes at every edge", image(13, 11, [](int32_t x, int32_t y) { return x == 0 || y == 10 || (x + 2 * y) % 5 == 0; })},
        {"opaque edges, hollow inside", image(12, 9, [](int32_t x, int32_t y) { return x > 2 && x < 9 && y > 1 && y < 7; })},
        {"transparent rows and corner pixels",
         image(10, 8, [](int32_t x, int32_t y) { return y == 1 || y == 4 || !((x == 0 || x == 9) && (y == 0 || y == 7)); })},
        {"all opaque", image(9, 7, [](int32_t, int32_t) { return false; })},
        {"all transparent", image(7, 5, [](int32_t, int32_t) { return true; })},
        {"runs over 255 pixels", image(300, 4, [](int32_t x, int32_t y) { return y == 1 ? x < 280 : x % 290 == 7; })},
    };
    struct Ink {
        uint32_t word;
        uintptr_t parameter;
    };
    std::vector<Ink> all = {{DRAW_IMAGE_TRANSPARENT, 0}, {DRAW_IMAGE_TRANSPARENT | INK_EFFECT_ARGB, 0x80102030}};
    for (uint32_t code = 1; code <= 12; ++code) all.push_back({DRAW_IMAGE_TRANSPARENT | code, code == 1 ? 40u : 0x306090u});
    const SurfaceRect clips[] = {{0, 0, 320, 40}, {5, 3, 301, 33}};
    for (const SurfaceRect& clip : clips) {
        w.screen->SetClipRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        for (const Shape& shape : shapes) {
            auto* entry = reinterpret_cast<ImageEntry*>(Bank_GetEntry(app, BANK_IMAGES, shape.image));
            const int32_t iw = entry->width, ih = entry->height;
            // Across each side of the screen and of the clip, the corners, inside.
            std::vector<std::pair<int32_t, int32_t>> places = {{-iw / 2, 10}, {320 - iw / 2, 12}, {40, -ih / 2},
                                                               {10, 40 - ih / 2}, {-3, -2}, {317 - iw + 5, 37 - ih + 5},
                                                               {clip.left - 2, clip.top - 1},
                                                               {clip.right - iw + 3, clip.bottom - ih + 2}, {9, 6}};
            for (const Ink& ink : all) {
                SCOPED_TRACE(testing::Message() << "clip " << clip << ", " << shape.name << ", ink " << std::hex
                                                << ink.word << " " << ink.parameter);
                std::vector<Sprite*> made;
                for (const auto& [x, y] : places) {
                    Sprite* s = Sprite_Create(&w, x, y, shape.image, 1, 0, 0, SPRITE_STATIC, 0);
                    ASSERT_NE(s, nullptr);
                    Sprite_SetEffect(&w, s, ink.word, ink.parameter);
                    made.push_back(s);
                }
                Frame();
                ASSERT_EQ(Pixels(), FreshDrawing(0, 0, clip)) << "drawn whole";
                // A small sprite moved over each: the others drawn again in
                // the pieces of the damage it leaves.
                const uint32_t small = Solid(3, 2, kRed);
                Sprite* mover = Sprite_Create(&w, 0, 0, small, 1, 1, 0, 0, 0);
                for (const auto& [x, y] : places) {
                    Sprite_SetImage(&w, mover, x + iw / 3, y + ih / 2, small);
                    Frame();
                    ASSERT_EQ(Pixels(), FreshDrawing(0, 0, clip)) << "in pieces, at " << x << ", " << y;
                }
                // The next case starts on the bare pattern, with a new store.
                Sprite_DeleteAll(&w);
                Paint(w.screen->implementation);
                FreeStore();
            }
        }
    }
}

// The run form follows its image: pixels written into the image in place,
// and another image made where a freed one was, are drawn as they are now.
TEST_F(SpritePasses, RunFormsFollowChangesOfTheImage) {
    PaintedScreen(40, 30);
    std::vector<uint32_t> px(size_t(8) * 6);
    for (size_t k = 0; k < px.size(); ++k) px[k] = k % 3 ? plat::PixelOfColour(0x204060 + uint32_t(k)) : 0;
    const uint32_t img = Bank_AddImage(app, 8, 6, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()), nullptr);
    Sprite* s = Sprite_Create(&w, 5, 4, img, 1, 0, 0, 0, 0);
    Sprite_SetEffect(&w, s, DRAW_IMAGE_TRANSPARENT, 0);
    Frame();
    ASSERT_EQ(Pixels(), FreshDrawing());
    // Written in place: keyed pixels made opaque, opaque ones keyed.
    auto* entry = reinterpret_cast<ImageEntry*>(Bank_GetEntry(app, BANK_IMAGES, img));
    auto* pixels = reinterpret_cast<uint32_t*>(ImageEntryPixels(entry));
    for (int32_t k = 0; k < 8 * 6; ++k) pixels[k] = pixels[k] ? 0 : plat::PixelOfColour(0x00A0F0);
    Sprite_SetImage(&w, s, 6, 4, img);
    Frame();
    EXPECT_EQ(Pixels(), FreshDrawing()) << "pixels written in place";
    // The image freed and another of the same size made (its entry where
    // the first one's was, as the heap gives the freed block again).
    std::vector<uint32_t> other(size_t(8) * 6, plat::PixelOfColour(0x0000F0));
    other[3] = other[20] = 0;
    Sprite_SetImage(&w, s, 6, 4, Solid(2, 2, kRed));
    Frame();
    ASSERT_EQ(Bank_DeleteImage(app, img), 0);
    const uint32_t next = Bank_AddImage(app, 8, 6, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(other.data()), nullptr);
    ASSERT_NE(next, 0u);
    Sprite_SetImage(&w, s, 7, 5, next);
    Frame();
    EXPECT_EQ(Pixels(), FreshDrawing()) << "another image made after it";
}

// An image written while the draw runs, by an owner drawn between two keyed
// sprites that show it: the sprite drawn before the write shows the old
// pixels, the one drawn after it the new ones, through the image's run form
// as through a view of it, by the passes one by one and in one call.
TEST_F(SpritePasses, ASpriteDrawnAfterAnOwnerWritesItsImageShowsTheNewPixels) {
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "in one call" : "the passes one by one");
        Sprite_DeleteAll(&w);
        FreeStore();
        PaintedScreen(40, 30);
        static uint32_t image;
        static AppContext* context;
        static bool write;
        image = Solid(6, 6, kRed);
        context = app;
        write = false;
        Sprite* below = Sprite_Create(&w, 2, 2, image, 1, 0, 0, 0, 0);
        Sprite* above = Sprite_Create(&w, 20, 2, image, 1, 2, 0, 0, 0);
        ASSERT_NE(below, nullptr);
        ASSERT_NE(above, nullptr);
        for (Sprite* s : {below, above}) Sprite_SetEffect(&w, s, DRAW_IMAGE_TRANSPARENT, 0);
        const auto writer = [](Sprite*, int32_t code, intptr_t) -> intptr_t {
            if (code != SPRITE_CALLBACK_DRAW || !write) return 0;
            cSurfaceHandle view;
            if (Bank_MakeSurface(context, image, &view, 0))
                for (int32_t y = 0; y < 6; ++y)
                    for (int32_t x = 0; x < 6; ++x) view.SetPixel(x, y, 0x00FF00);
            write = false;
            return 0;
        };
        ASSERT_NE(Sprite_CreateOwnerDraw(&w, 30, 20, 32, 22, 1, 1, 0, 0, 0, writer), nullptr);
        // Drawn twice before the write, so that a kept draw would be met.
        for (int32_t frame = 0; frame < 3; ++frame) {
            write = frame == 2;
            Sprite_SetImage(&w, below, 2 + frame, 2, image);
            Sprite_SetImage(&w, above, 20 + frame, 2, image);
            if (together)
                ASSERT_EQ(Sprite_EraseCommitDraw(&w), 1);
            else
                Frame();
        }
        EXPECT_EQ(Pixel(6, 4), plat::PixelOfColour(kRed)) << "drawn before the write";
        EXPECT_EQ(Pixel(24, 4), plat::PixelOfColour(0x00FF00)) << "drawn after the write";
        Sprite_DeleteAll(&w);
        Bank_DeleteImage(app, image);
    }
}

// Sprites that meet the redrawn area without overlapping the sprite that
// moved (no overlap lists join them): one that can be cut is redrawn in
// pieces, one that cannot (filtered) whole; both stay right when they move
// later.
TEST_F(SpritePasses, SpritesNearAMoveStayRight) {
    PaintedScreen(40, 24);
    const uint32_t bar = Solid(12, 3, kRed), block = Solid(6, 6, 0x00FF00);
    for (uint32_t ink : {uint32_t{DRAW_IMAGE_TRANSPARENT}, uint32_t{DRAW_IMAGE_TRANSPARENT | DRAW_IMAGE_FILTERED}}) {
        Sprite* mover = Sprite_Create(&w, 4, 6, bar, 1, 1, 0, SPRITE_STATIC, 0); // rows 6 to 8
        Sprite* below = Sprite_Create(&w, 8, 10, block, 1, 2, 0, SPRITE_STATIC, 0); // from row 10
        Sprite_SetEffect(&w, below, ink, 0);
        Frame();
        Sprite_SetImage(&w, mover, 5, 6, bar);
        Frame();
        EXPECT_EQ(Pixels(), FreshDrawing()) << ink;
        Sprite_SetImage(&w, below, 9, 12, block);
        Frame();
        EXPECT_EQ(Pixels(), FreshDrawing()) << ink;
        Sprite_DeleteDeferred(&w, mover);
        Sprite_DeleteDeferred(&w, below);
        Frame();
        EXPECT_EQ(Pixels(), FreshDrawing()) << ink;
    }
}

// Two erases before one draw (a scroll's rebuild erases, then erases again
// for what it changed): what the first erase took off the screen is drawn
// again, though the second finds nothing more to erase there.
TEST_F(SpritePasses, TwoErasesBeforeADrawRedrawWhatTheFirstErased) {
    PaintedScreen(40, 40);
    const uint32_t block = Solid(20, 20, kRed), bar = Solid(12, 6, 0x00FF00);
    Sprite* kept = Sprite_Create(&w, 4, 4, block, 1, 1, 0, SPRITE_STATIC, 0);
    Sprite* gone = Sprite_Create(&w, 8, 8, bar, 1, 2, 0, 0, 0); // over the kept one
    Sprite* mover = Sprite_Create(&w, 2, 30, bar, 1, 3, 0, 0, 0);
    Frame();
    ASSERT_EQ(Pixels(), FreshDrawing());
    Sprite_DeleteDeferred(&w, gone);
    Sprite_EraseAll(&w);
    Sprite_SetImage(&w, mover, 20, 30, bar);
    Sprite_EraseAll(&w);
    Sprite_CommitAll(&w);
    Sprite_DrawAll(&w);
    EXPECT_EQ(Pixels(), FreshDrawing());
    (void)kept;
}

// The caller paints the background anew between the erase and the draw
// under a sprite it flagged for redraw, and reports the area as painters do:
// what it painted reaches the store, so the sprite leaves it behind when it
// moves, while sprites left alone keep theirs.
TEST_F(SpritePasses, BackgroundPaintedBetweenTheEraseAndTheDrawStays) {
    PaintedScreen(40, 24);
    // Tall enough to fill the passes' rows of 16 pixels.
    const uint32_t block = Solid(8, 18, kRed), bar = Solid(12, 3, 0x00FF00);
    Sprite* kept = Sprite_Create(&w, 2, 2, block, 1, 1, 0, SPRITE_STATIC, 0);
    Sprite* mover = Sprite_Create(&w, 4, 6, bar, 1, 2, 0, 0, 0); // over the kept one
    Sprite* flagged = Sprite_Create(&w, 20, 0, block, 1, 3, 0, SPRITE_STATIC, 0);
    Frame();
    ASSERT_EQ(Pixels(), FreshDrawing());
    const std::vector<SurfaceRect> repainted{{20, 0, 28, 18}};
    Sprite_SetImage(&w, mover, 5, 6, bar);
    Sprite_ChangeState(&w, flagged, SPRITE_STATE_REDRAW);
    Sprite_EraseAll(&w);
    Paint(w.screen->implementation, 7, 3, repainted[0]);
    Window_AddUpdateRect(&w, &repainted[0]);
    Sprite_CommitAll(&w);
    Sprite_DrawAll(&w);
    EXPECT_EQ(Pixels(), FreshDrawing(0, 0, {0, 0, 40, 24}, repainted, 7, 3));
    Sprite_SetImage(&w, mover, 6, 6, bar);
    Sprite_SetImage(&w, flagged, 30, 4, block);
    Frame();
    EXPECT_EQ(Pixels(), FreshDrawing(0, 0, {0, 0, 40, 24}, repainted, 7, 3));
    (void)kept;
}

// What happens between the erase and the draw, in the smallest scenes that
// showed each fault: after every frame the screen is the fresh drawing and
// the store holds the bare background under every saved area.

// A painter flags what it will paint with a redraw rectangle before the
// erase, paints between the passes and reports it: the sprite under the
// paint is drawn over it.
TEST_F(SpritePasses, ASpriteFlaggedByARedrawRectangleIsDrawnOverThePaint) {
    for (uint16_t flags : {uint16_t{0}, uint16_t{WINDOW_FLAG_CONTAINMENT}}) {
        for (bool afterTheErase : {false, true}) {
            SCOPED_TRACE(testing::Message() << (afterTheErase ? "flagged after the erase" : "flagged before the erase")
                                            << (flags ? ", own saved surfaces" : ", background store"));
            PaintedScreen(45, 24);
            w.flags = flags;
            Sprite* s = Sprite_Create(&w, 35, 14, Solid(3, 11, kRed), 1, 1, 0, SPRITE_STATIC, 0);
            Frame();
            const SurfaceRect area{24, 19, 37, 24};
            const int32_t corners[4] = {area.left, area.top, area.right, area.bottom};
            if (!afterTheErase) Sprite_ChangeState(&w, corners);
            Sprite_EraseAll(&w);
            if (afterTheErase) Sprite_ChangeState(&w, corners);
            Paint(w.screen->implementation, 5, 3, area);
            Window_AddUpdateRect(&w, &area);
            Sprite_CommitAll(&w);
            Sprite_DrawAll(&w);
            EXPECT_TRUE(ScreenIs(FreshDrawing(0, 0, {0, 0, 45, 24}, {area}, 5, 3)));
            if (!flags) {
                EXPECT_TRUE(StoreHoldsUnderSavedAreas(FreshDrawing(0, 0, {0, 0, 45, 24}, {area}, 5, 3, false)));
            }
            // Moved off, the sprite leaves the paint behind.
            Sprite_SetImage(&w, s, 2, 14, uint32_t(s->newImage.handle));
            Frame();
            EXPECT_TRUE(ScreenIs(FreshDrawing(0, 0, {0, 0, 45, 24}, {area}, 5, 3)));
            Sprite_DeleteAll(&w);
            FreeStore();
            w.flags = 0;
        }
    }
}

// A static sprite the erase left in place and that changes between the
// passes, in each way that makes the draw redraw it: the draw widens its
// damage over it, and the store there gets the bare background, not the
// sprite; so it leaves nothing behind when it moves. Likewise where a
// sprite moved again between the passes lands on a static one.
TEST_F(SpritePasses, AChangeBetweenThePassesLeavesNoGhostInTheStore) {
    const uint32_t red = Solid(8, 8, kRed), blue = Solid(8, 8, 0xFF0000);
    const struct {
        const char* what;
        std::function<void(Sprite*)> change;
    } changes[] = {
        {"its ink", [&](Sprite* s) { Sprite_SetEffect(&w, s, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_ADD, 0); }},
        {"its image", [&](Sprite* s) { Sprite_SetImage(&w, s, s->pending.x, s->pending.y, blue); }},
        {"a redraw request", [&](Sprite* s) { Sprite_ChangeState(&w, s, SPRITE_STATE_REDRAW); }},
    };
    for (uint16_t flags : {uint16_t{0}, uint16_t{WINDOW_FLAG_CONTAINMENT}}) {
        for (const auto& c : changes) {
            SCOPED_TRACE(testing::Message() << c.what << (flags ? ", own saved surfaces" : ", background store"));
            PaintedScreen(40, 24);
            w.flags = flags;
            const std::vector<uint32_t> bare = FreshDrawing(0, 0, {0, 0, 40, 24}, {}, 0, 0, false);
            Sprite* s = Sprite_Create(&w, 10, 6, red, 1, 1, 0, SPRITE_STATIC, 0);
            Frame();
            Sprite_EraseAll(&w);
            c.change(s);
            Sprite_CommitAll(&w);
            Sprite_DrawAll(&w);
            EXPECT_TRUE(ScreenIs(FreshDrawing()));
            if (!flags) {
                EXPECT_TRUE(StoreHoldsUnderSavedAreas(bare));
            }
            Sprite_SetImage(&w, s, 25, 12, red);
            Frame();
            EXPECT_TRUE(ScreenIs(FreshDrawing()));
            Sprite_DeleteAll(&w);
            FreeStore();
            w.flags = 0;
        }
    }
    // A mover moved before the erase and again, between the passes, onto a
    // static sprite; the static sprite deleted, the mover moved on.
    PaintedScreen(40, 24);
    const std::vector<uint32_t> bare = FreshDrawing(0, 0, {0, 0, 40, 24}, {}, 0, 0, false);
    Sprite* still = Sprite_Create(&w, 20, 10, red, 1, 1, 0, SPRITE_STATIC, 0);
    Sprite* mover = Sprite_Create(&w, 2, 2, blue, 1, 2, 0, 0, 0);
    Frame();
    Sprite_SetImage(&w, mover, 3, 2, blue);
    Sprite_EraseAll(&w);
    Sprite_SetImage(&w, mover, 22, 12, blue);
    Sprite_CommitAll(&w);
    Sprite_DrawAll(&w);
    EXPECT_TRUE(ScreenIs(FreshDrawing()));
    EXPECT_TRUE(StoreHoldsUnderSavedAreas(bare));
    Sprite_DeleteDeferred(&w, still);
    Sprite_SetImage(&w, mover, 2, 2, blue);
    Frame();
    EXPECT_TRUE(ScreenIs(FreshDrawing()));
}

// A static sprite hidden between the passes is drawn that frame and gone the
// next, with either kind of saved background.
TEST_F(SpritePasses, AStaticSpriteHiddenBetweenThePassesLeavesTheScreen) {
    for (uint16_t flags : {uint16_t{0}, uint16_t{WINDOW_FLAG_CONTAINMENT}}) {
        SCOPED_TRACE(flags ? "own saved surfaces" : "background store");
        PaintedScreen(40, 24);
        w.flags = flags;
        Sprite* s = Sprite_Create(&w, 10, 6, Solid(8, 8, kRed), 1, 1, 0, SPRITE_STATIC, 0);
        Frame();
        Sprite_EraseAll(&w);
        Sprite_SetActive(&w, s, 0);
        Sprite_CommitAll(&w);
        Sprite_DrawAll(&w);
        EXPECT_TRUE(ScreenIs(FreshDrawing()));
        Frame();
        EXPECT_TRUE(Has(s, SPRITE_INACTIVE));
        EXPECT_TRUE(ScreenIs(FreshDrawing(0, 0, {0, 0, 40, 24}, {}, 0, 0, false)));
        Sprite_DeleteAll(&w);
        FreeStore();
        w.flags = 0;
    }
}

// A sprite drawn every frame that appears between the passes under a static
// sprite the erase left in place (shown again, or made there) is drawn below
// it, with either kind of saved background.
TEST_F(SpritePasses, ASpriteAppearingBetweenThePassesIsDrawnBelowTheStaticOnesOverIt) {
    for (uint16_t flags : {uint16_t{0}, uint16_t{WINDOW_FLAG_CONTAINMENT}}) {
        for (bool made : {false, true}) {
            SCOPED_TRACE(testing::Message() << (made ? "made" : "shown again")
                                            << (flags ? ", own saved surfaces" : ", background store"));
            PaintedScreen(40, 24);
            w.flags = flags;
            const uint32_t red = Solid(8, 8, kRed), blue = Solid(10, 6, 0xFF0000);
            Sprite_Create(&w, 10, 6, red, 2, 1, 0, SPRITE_STATIC, 0);
            Sprite* below = made ? nullptr : Sprite_Create(&w, 6, 8, blue, 1, 1, 0, 0, 0);
            if (below) Sprite_SetActive(&w, below, 0);
            Frame();
            Sprite_EraseAll(&w);
            if (made)
                Sprite_Create(&w, 6, 8, blue, 1, 1, 0, 0, 0);
            else
                Sprite_SetActive(&w, below, 1);
            Sprite_CommitAll(&w);
            Sprite_DrawAll(&w);
            EXPECT_TRUE(ScreenIs(FreshDrawing()));
            Frame();
            EXPECT_TRUE(ScreenIs(FreshDrawing()));
            Sprite_DeleteAll(&w);
            FreeStore();
            w.flags = 0;
        }
    }
}

// A scroll under a clip: what the picture carries out of the clip holds no
// sprite pixels, and what it brings into the clip of a sprite not drawn
// there is drawn.
TEST_F(SpritePasses, AScrollUnderAClipLeavesNoSpritePixelsOutsideIt) {
    const SurfaceRect clip{8, 8, 40, 32};
    for (int32_t dx : {-6, 6}) {
        SCOPED_TRACE(testing::Message() << "by " << dx);
        PaintedScreen(48, 40);
        w.screen->SetClipRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        const int32_t x = dx < 0 ? 10 : 4; // drawn whole, or only partly inside the clip
        Sprite* s = Sprite_Create(&w, x, 12, Solid(6, 6, kRed), 1, 1, 0, SPRITE_STATIC, 0);
        Frame();
        ASSERT_TRUE(ScreenIs(FreshDrawing(0, 0, clip)));
        const SurfaceRect strip = dx < 0 ? SurfaceRect{48 + dx, 0, 48, 40} : SurfaceRect{0, 0, dx, 40};
        ASSERT_EQ(Sprite_ScrollScreen(&w, dx, 0, &strip, 1), 1);
        Sprite_EraseAll(&w);
        w.screen->ResetClip(); // the strip lies outside the clip
        Paint(w.screen->implementation, -dx, 0, strip);
        w.screen->SetClipRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        Sprite_CommitAll(&w);
        Sprite_DrawAll(&w);
        EXPECT_TRUE(ScreenIs(FreshDrawing(-dx, 0, clip)));
        Sprite_SetImage(&w, s, x, 12, uint32_t(s->newImage.handle));
        Frame();
        EXPECT_TRUE(ScreenIs(FreshDrawing(-dx, 0, clip)));
        Sprite_DeleteAll(&w);
        FreeStore();
    }
}

// A filtered sprite covers one pixel around its rectangle: a static sprite
// in that margin only is flagged with it, sprite by sprite (window flag
// 0x10) and under a painter's redraw rectangle that meets the margin alone.
TEST_F(SpritePasses, AFilteredSpritesMarginCountsForEveryListAndFlag) {
    PaintedScreen(48, 16);
    w.flags = WINDOW_FLAG_CONTAINMENT;
    const uint32_t bar = Solid(4, 1, kRed), other = Solid(4, 1, 0x00FF00), third = Solid(4, 1, 0xFF0000);
    Sprite_Create(&w, 44, 12, bar, 1, 1, 0, SPRITE_STATIC | SPRITE_LOWER_HALF, 0);
    Sprite* filtered = Sprite_Create(&w, 42, 11, other, 1, 1, 0, SPRITE_STATIC, 0);
    Sprite_SetEffect(&w, filtered, DRAW_IMAGE_TRANSPARENT | DRAW_IMAGE_FILTERED, 0);
    Sprite_Create(&w, 43, 11, third, 1, 2, 0, 0, 0);
    for (int32_t frame = 0; frame < 3; ++frame) {
        Frame();
        ASSERT_TRUE(ScreenIs(FreshDrawing())) << "frame " << frame;
    }
    Sprite_DeleteAll(&w);
    w.flags = 0;

    // With a store: a turned filtered sprite, a paint meeting only its margin.
    PaintedScreen(9, 4);
    Sprite* turned = Sprite_Create(&w, 3, 1, Solid(2, 3, kRed), 1, 1, 0, SPRITE_STATIC, 0);
    Sprite_SetImageTransformed(&w, turned, 3, 1, uint32_t(turned->newImage.handle), 1.0f, 1.0f, 0, 90, 0);
    Sprite_SetEffect(&w, turned, DRAW_IMAGE_TRANSPARENT | DRAW_IMAGE_FILTERED, 0);
    Frame();
    ASSERT_TRUE(ScreenIs(FreshDrawing()));
    const SurfaceRect r = {turned->current.right, turned->current.top, turned->current.right + 1,
                           turned->current.top + 1};
    const int32_t corners[4] = {r.left, r.top, r.right, r.bottom};
    Sprite_ChangeState(&w, corners);
    EXPECT_TRUE(Has(turned, SPRITE_REDRAW));
    Sprite_EraseAll(&w);
    Paint(w.screen->implementation, 5, 3, r);
    Window_AddUpdateRect(&w, &r);
    Sprite_CommitAll(&w);
    Sprite_DrawAll(&w);
    EXPECT_TRUE(ScreenIs(FreshDrawing(0, 0, {0, 0, 9, 4}, {r}, 5, 3)));
    EXPECT_TRUE(StoreHoldsUnderSavedAreas(FreshDrawing(0, 0, {0, 0, 9, 4}, {r}, 5, 3, false)));
}

// A paste between the erase and the draw, over where a moving sprite was and
// is now: the erase has just restored that place from the store, so the draw
// copies into the store only what the painters report (an update rectangle);
// the paste stays when the sprite moves off it. Each painter reports its
// own way: an image drawn, a filled rectangle, the whole window (with and
// without a clip), and more reports than the passes keep apart.
TEST_F(SpritePasses, APasteBetweenTheEraseAndTheDrawReachesTheStore) {
    const uint32_t green = 0x00FF00;
    const SurfaceRect pasted{2, 4, 8, 10};
    const uint32_t paste = Solid(pasted.right - pasted.left, pasted.bottom - pasted.top, green);
    const struct {
        const char* what;
        std::function<void()> paint;
    } painters[] = {
        {"an image drawn", [&] { Bank_DrawImage(&w, paste, pasted.left, pasted.top, 0, 0, 0); }},
        {"a filled rectangle",
         [&] { Window_FillRect(&w, pasted.left, pasted.top, pasted.right - 1, pasted.bottom - 1, green); }},
        {"the whole window",
         [&] {
             w.screen->implementation->FillRect(pasted.left, pasted.top, pasted.right - pasted.left,
                                                pasted.bottom - pasted.top, green);
             Window_AddUpdateRect(&w, nullptr);
         }},
        {"under a clip, reporting the whole window",
         [&] {
             w.screen->SetClipRect(pasted.left, pasted.top, pasted.right - pasted.left, pasted.bottom - pasted.top);
             w.screen->implementation->FillRect(0, 0, 40, 24, green);
             Window_AddUpdateRect(&w, nullptr);
             w.screen->ResetClip();
         }},
        {"many reports",
         [&] {
             for (int32_t k = 0; k < 70; ++k) {
                 const SurfaceRect far{30 + k % 8, 20, 31 + k % 8, 21};
                 Window_AddUpdateRect(&w, &far);
             }
             Bank_DrawImage(&w, paste, pasted.left, pasted.top, 0, 0, 0);
         }},
    };
    // Over the whole of the passes' first row of 16 pixels.
    const uint32_t block = Solid(10, 18, kRed);
    for (const auto& p : painters) {
        SCOPED_TRACE(p.what);
        PaintedScreen(40, 24);
        Sprite* mover = Sprite_Create(&w, 4, 0, block, 1, 1, 0, 0, 0);
        Frame();
        ASSERT_EQ(Pixels(), FreshDrawing());
        Sprite_SetImage(&w, mover, 6, 0, block);
        Sprite_EraseAll(&w);
        p.paint();
        Sprite_CommitAll(&w);
        Sprite_DrawAll(&w);
        // Off the paste, then back over it and off again.
        for (int32_t x : {25, 5, 26}) {
            Sprite_SetImage(&w, mover, x, 0, block);
            Frame();
            std::vector<uint32_t> expected = FreshDrawing();
            for (int32_t y = pasted.top; y < pasted.bottom; ++y)
                for (int32_t i = pasted.left; i < pasted.right; ++i)
                    if (i < x || i >= x + 10) expected[size_t(y) * 40 + i] = plat::PixelOfColour(green);
            EXPECT_EQ(Pixels(), expected) << "the sprite at " << x;
        }
        Sprite_Delete(&w, mover);
    }
}

// Sprites over a painted screen scrolled frame by frame by the steps given:
// each frame some sprites change, the picture moves, the uncovered strips
// are painted again after the erase, some sprites keep their place on the
// window, and the screen equals a fresh drawing of the pattern seen from the
// new place.
SpritePasses::Moves SpritePasses::ScrollFramesMatchAFreshDrawing(
    int32_t frames, const std::function<std::pair<int32_t, int32_t>(std::mt19937&, int32_t)>& step) {
    Moves moves;
    const int32_t width = w.logicalWidth, height = w.logicalHeight;
    std::mt19937 rng(1107);
    std::vector<uint32_t> images;
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t side = 6 + 7 * i;
        std::vector<uint32_t> px(size_t(side) * side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t dx = 2 * x - side, dy = 2 * y - side;
                const bool hole = (dx * dx + dy * dy) < side * side / 5 || (x + y) % 7 == 0;
                px[size_t(y) * side + x] = hole ? 0 : plat::PixelOfColour((rng() & 0xFFFFFF) | 0x010101);
            }
        images.push_back(Bank_AddImage(app, side, side, side / 2, side / 2, 0, 0, 0, 0,
                                       reinterpret_cast<const uint8_t*>(px.data()), nullptr));
    }
    struct Kind {
        uint32_t flags;
        uint32_t inkWord;
        uintptr_t parameter;
    } const kinds[] = {
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT, 0},
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_SEMI_TRANSPARENT, 64},
        {0, DRAW_IMAGE_TRANSPARENT, 0},
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | DRAW_IMAGE_FILTERED, 0},
        {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_SEMI_TRANSPARENT, 128},
    };
    std::vector<Sprite*> sprites;
    for (int32_t i = 0; i < 70; ++i) {
        const Kind& k = kinds[i % 10 < 6 ? 0 : i % 10 - 5];
        Sprite* s = Sprite_Create(&w, int32_t(rng() % 220) - 30, int32_t(rng() % 170) - 25,
                                  images[rng() % images.size()], 1 + int32_t(rng() % 2), int32_t(rng() % 5), 0,
                                  k.flags, 0);
        EXPECT_NE(s, nullptr);
        if (!s) return moves;
        Sprite_SetEffect(&w, s, k.inkWord, k.parameter);
        sprites.push_back(s);
    }
    Frame();
    EXPECT_EQ(Pixels(), FreshDrawing());
    cSurfaceImplementation* screen = w.screen->implementation;
    const auto lowest = [&] { return screen->rowStep < 0 ? screen->row0 + ptrdiff_t{height - 1} * screen->rowStep
                                                        : screen->row0; };
    int32_t ox = 0, oy = 0;
    for (int32_t frame = 0; frame < frames; ++frame) {
        const auto [dx, dy] = step(rng, frame);
        // Changes made before the scroll, in the old place.
        for (Sprite* s : sprites)
            if (rng() % 100 < 8)
                Sprite_SetImage(&w, s, s->pending.x + int32_t(rng() % 9) - 4, s->pending.y + int32_t(rng() % 9) - 4,
                                uint32_t(s->newImage.handle));
        std::vector<SurfaceRect> strips;
        if (dx > 0) strips.push_back({0, 0, dx, height});
        if (dx < 0) strips.push_back({width + dx, 0, width, height});
        if (dy > 0) strips.push_back({0, 0, width, dy});
        if (dy < 0) strips.push_back({0, height + dy, width, height});
        uint8_t* before = lowest();
        EXPECT_EQ(Sprite_ScrollScreen(&w, dx, dy, strips.data(), int32_t(strips.size())), 1) << "frame " << frame;
        const ptrdiff_t delta = -(ptrdiff_t{dy} * screen->rowStep + ptrdiff_t{dx} * screen->bytesPerPixel);
        if (dx == 0 && dy == 0)
            EXPECT_EQ(lowest(), before);
        else if (lowest() == before)
            ++moves.fellBack;
        else if (lowest() - before == delta)
            ++moves.moved;
        else
            ++(dy ? moves.recentredY : moves.recentredX);
        ox -= dx;
        oy -= dy;
        // Every fifth sprite keeps its place on the window; one in thirty is
        // deleted, some change layer order.
        for (size_t i = 0; i < sprites.size(); ++i) {
            Sprite* s = sprites[i];
            if (i % 5 == 0) Sprite_SetImage(&w, s, s->pending.x - dx, s->pending.y - dy, uint32_t(s->newImage.handle));
            if (rng() % 100 < 2) Sprite_MoveToFront(&w, s);
        }
        if (frame % 10 == 9) {
            Sprite_DeleteDeferred(&w, sprites.back());
            sprites.pop_back();
        }
        Sprite_EraseAll(&w);
        for (const SurfaceRect& r : strips) Paint(w.screen->implementation, ox, oy, r);
        Sprite_CommitAll(&w);
        Sprite_DrawAll(&w);
        const std::vector<uint32_t> fresh = FreshDrawing(ox, oy);
        EXPECT_EQ(Pixels(), fresh) << "frame " << frame << " (" << dx << ", " << dy << ")";
        if (Pixels() != fresh) break;
    }
    return moves;
}

// The picture scrolls with its sprites: each frame some sprites change, the
// picture moves by up to 5 pixels, the uncovered strips are painted again
// after the erase, some sprites keep their place on the window, and the
// screen equals a fresh drawing of the pattern seen from the new place.
TEST_F(SpritePasses, ScrolledPictureMatchesAFreshDrawing) {
    PaintedScreen(160, 120);
    ScrollFramesMatchAFreshDrawing(40, [](std::mt19937& rng, int32_t frame) {
        const int32_t dx = int32_t(rng() % 11) - 5, dy = frame % 3 ? int32_t(rng() % 11) - 5 : 0;
        return std::pair{dx, dy};
    });
}

// Long scrolls on memory and DIB-section screens: runs in one direction and
// back on each axis, steps up to a pixel short of the screen, small random
// ones. With a room of one row around the picture it goes back to the
// room's middle many times on each axis, and steps of more than a row move
// the pixels.
TEST_F(SpritePasses, LongScrollsMatchAFreshDrawing) {
    std::vector<std::pair<int32_t, int32_t>> steps;
    for (int32_t i = 0; i < 40; ++i) steps.push_back({-12, 0});
    for (int32_t i = 0; i < 40; ++i) steps.push_back({14, 0});
    for (int32_t i = 0; i < 25; ++i) steps.push_back({i % 3 - 1, 1});
    for (int32_t i = 0; i < 10; ++i) steps.push_back({0, 3});
    for (int32_t i = 0; i < 20; ++i) steps.push_back({0, -2 - i % 3});
    for (const auto& step : {std::pair{150, 0}, std::pair{-159, 0}, std::pair{0, 119}, std::pair{0, -100},
                             std::pair{80, -60}, std::pair{-120, 90}})
        steps.push_back(step);
    std::mt19937 rng(1108);
    for (int32_t i = 0; i < 40; ++i)
        steps.push_back(i % 9 == 4 ? std::pair{int32_t(rng() % 201) - 100, int32_t(rng() % 151) - 75}
                                   : std::pair{int32_t(rng() % 17) - 8, int32_t(rng() % 17) - 8});
    struct RoomReset {
        ~RoomReset() { SetPictureRoomSide(0); }
    } roomReset;
    for (bool dib : {false, true}) {
        for (bool smallRoom : {false, true}) {
            SCOPED_TRACE(testing::Message() << (dib ? "DIB section" : "memory") << (smallRoom ? ", small room" : ""));
            PaintedScreen(160, 120,
                          dib ? SurfacePrototypes().DIBSectionPrototypes[4].implementation->NewInstance(160, 120)
                              : nullptr);
            const int32_t pitch = w.screen->implementation->pitch;
            SetPictureRoomSide(smallRoom ? size_t(pitch + 16) : 0);
            const Moves moves = ScrollFramesMatchAFreshDrawing(
                int32_t(steps.size()), [&](std::mt19937&, int32_t frame) { return steps[size_t(frame)]; });
            SetPictureRoomSide(0);
            if (HasFatalFailure()) return;
            EXPECT_GT(moves.moved, 80);
            if (smallRoom) {
                EXPECT_GE(moves.recentredX, 2);
                EXPECT_GE(moves.recentredY, 2);
                EXPECT_GE(moves.fellBack, 1);
            }
            Sprite_DeleteAll(&w);
        }
    }
}

// A static sprite that the picture takes along is not drawn again; the
// scroll is refused, changing nothing, where sprites cannot follow.
TEST_F(SpritePasses, ScrollKeepsStaticSpritesAndRefusesWhatCannotFollow) {
    PaintedScreen(40, 24);
    Sprite* s = Sprite_Create(&w, 10, 6, Solid(8, 8, kRed), 1, 1, 0, SPRITE_STATIC, 0);
    Frame();
    // A mark on the drawn sprite moves with the picture: nothing redrew it.
    const uint32_t mark = plat::PixelOfColour(0x00FF00);
    w.screen->SetPixel(12, 8, 0x00FF00);
    const SurfaceRect strip{36, 0, 40, 24};
    ASSERT_EQ(Sprite_ScrollScreen(&w, -4, 0, &strip, 1), 1);
    EXPECT_EQ(s->current.left, 6);
    EXPECT_EQ(s->savedLeft, 6);
    Sprite_EraseAll(&w);
    Paint(w.screen->implementation, 4, 0, strip);
    Sprite_CommitAll(&w);
    Sprite_DrawAll(&w);
    EXPECT_EQ(Pixel(8, 8), mark);
    // Moved again, the sprite is redrawn whole and the mark goes.
    Sprite_SetImage(&w, s, 7, 6, uint32_t(s->newImage.handle));
    Frame();
    EXPECT_EQ(Pixels(), FreshDrawing(4, 0));

    const std::vector<uint32_t> before = Pixels();
    const SurfaceRect left{0, 0, 4, 24};
    Sprite* own = Sprite_CreateOwnerDraw(&w, 20, 2, 24, 6, 1, 2, 0, SPRITE_OWNER_SAVES, 0,
                                         [](Sprite*, int32_t, intptr_t) -> intptr_t { return 0; });
    EXPECT_EQ(Sprite_ScrollScreen(&w, 4, 0, &left, 1), 0);
    EXPECT_EQ(Pixels(), before);
    EXPECT_EQ(s->current.left, 7);
    Sprite_Delete(&w, own);
    w.flags = WINDOW_FLAG_CONTAINMENT;
    EXPECT_EQ(Sprite_ScrollScreen(&w, 4, 0, &left, 1), 0);
    w.flags = 0;
    FreeStore();
    EXPECT_EQ(Sprite_ScrollScreen(&w, 4, 0, &left, 1), 0);
    EXPECT_EQ(Pixels(), before);
}


// The erase tells the draw which sprites drawn in pieces meet the damage.
// The same random frames run both ways (the answers turned off for the
// second, the draw then looking the damage up) leave the same screen, store,
// update rectangles and records after each frame: few moves and many,
// sprites with effects, filtered ones (never cut), sprites drawn every
// frame, a frozen one unfrozen, deactivations and deferred deletions,
// redraws asked for a rectangle, a sprite moved again between the erase and
// the draw, under a clip. A third run takes the frames with nothing between
// the passes through the one call that runs them back to back (in bands),
// which leaves the same as well.
TEST_F(SpritePasses, TheEraseAnswersForTheDrawWhatItsLookupsAnswer) {
    constexpr int32_t width = 240, height = 160;
    std::mt19937 pixelRng(5);
    std::vector<uint32_t> images;
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t side = 8 + 7 * i;
        std::vector<uint32_t> px(size_t(side) * side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t dx = 2 * x - side, dy = 2 * y - side;
                px[size_t(y) * side + x] = dx * dx + dy * dy > side * side || (x * 3 + y) % 11 == 0
                                               ? 0
                                               : plat::PixelOfColour((pixelRng() & 0xFFFFFF) | 0x010101);
            }
        images.push_back(Bank_AddImage(app, side, side, side / 2, side / 2, 0, 0, 0, 0,
                                       reinterpret_cast<const uint8_t*>(px.data()), nullptr));
    }
    struct Record {
        uint32_t flags, inkWord;
        SurfaceRect current, saved;
        bool operator==(const Record&) const = default;
    };
    struct After {
        std::vector<uint32_t> screen, store;
        std::vector<SurfaceRect> updates;
        std::vector<Record> records;
    };
    int32_t answered = 0;
    uint32_t inBands = 0;
    auto run = [&](bool answers, bool together) {
        sprites::damageAnswers = answers;
        FreeStore();
        PaintedScreen(width, height);
        w.screen->SetClipRect(7, 5, width - 16, height - 12);
        std::mt19937 rng(31);
        const uint32_t kinds[][3] = {
            {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT, 0},
            {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_SEMI_TRANSPARENT, 64},
            {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | INK_EFFECT_ADD, 0},
            {SPRITE_STATIC, DRAW_IMAGE_TRANSPARENT | DRAW_IMAGE_FILTERED, 0},
            {0, DRAW_IMAGE_TRANSPARENT, 0},
        };
        std::vector<Sprite*> all;
        for (int32_t i = 0; i < 150; ++i) {
            const uint32_t* k = kinds[i % 50 < 47 ? size_t(i % 3) : i % 50 < 49 ? 3 : 4];
            Sprite* s = Sprite_Create(&w, int32_t(rng() % width), int32_t(rng() % height), images[rng() % images.size()],
                                      1 + int32_t(rng() % 2), int32_t(rng() % 7), 0, k[0], 0);
            EXPECT_NE(s, nullptr);
            if (!s) return std::vector<After>{};
            Sprite_SetEffect(&w, s, k[1], k[2]);
            all.push_back(s);
        }
        Sprite_ChangeState(&w, all[10], SPRITE_STATE_FREEZE);
        // Two sprites that draw themselves from what the screen shows under
        // them when they are called.
        static cSurfaceImplementation* drawnOn;
        drawnOn = w.screen->implementation;
        auto fromBelow = [](Sprite* s, int32_t code, intptr_t) -> intptr_t {
            if (code != SPRITE_CALLBACK_DRAW) return 0;
            cSurfaceImplementation* screen = drawnOn;
            const int32_t x0 = std::clamp(s->current.left, 0, screen->width - 6);
            const int32_t y0 = std::clamp(s->current.top, 0, screen->height - 6);
            uint32_t under;
            std::memcpy(&under, screen->row0 + ptrdiff_t(y0 + 3) * screen->rowStep + ptrdiff_t(x0 + 3) * 4, 4);
            for (int32_t y = y0; y < y0 + 6; ++y)
                for (int32_t x = x0; x < x0 + 6; ++x) {
                    const uint32_t v = under ^ 0x00FFFFFFu;
                    std::memcpy(screen->row0 + ptrdiff_t(y) * screen->rowStep + ptrdiff_t(x) * 4, &v, 4);
                }
            return 0;
        };
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_NE(Sprite_CreateOwnerDraw(&w, 60 + 90 * i, 40 + 50 * i, 66 + 90 * i, 46 + 50 * i, 2, 6 + i, 0, 0, 0,
                                             fromBelow),
                      nullptr);
        std::vector<After> out;
        for (int32_t frame = 0; frame < 40; ++frame) {
            // Mostly few moves; every seventh frame many.
            const uint32_t moves = frame % 7 == 6 ? 60 : 3;
            for (size_t i = 0; i < all.size(); ++i) {
                Sprite* s = all[i];
                if (!s) continue;
                const uint32_t roll = rng() % 100;
                if (roll < moves)
                    Sprite_SetImage(&w, s, s->pending.x + int32_t(rng() % 31) - 15,
                                    s->pending.y + int32_t(rng() % 31) - 15, uint32_t(s->newImage.handle));
                else if (roll == 98 && i != 10)
                    Sprite_SetActive(&w, s, Has(s, SPRITE_INACTIVE) || Has(s, SPRITE_INACTIVE_AFTER_ERASE));
                else if (roll == 99 && rng() % 8 == 0 && i != 10) {
                    Sprite_DeleteDeferred(&w, s);
                    all[i] = nullptr;
                }
            }
            if (frame % 9 == 4) {
                const int32_t x = int32_t(rng() % width), y = int32_t(rng() % height);
                const int32_t corners[4] = {x, y, x + 20, y + 9};
                Sprite_ChangeState(&w, corners);
            }
            if (frame == 20) Sprite_ChangeState(&w, all[10], SPRITE_STATE_UNFREEZE);
            Window_ClearUpdateRects(&w);
            if (together && frame % 5 != 2) {
                const SpriteSpace* space = sprites::SpaceOf(w.sprites);
                const uint32_t before = space ? space->framesInBands : 0;
                EXPECT_EQ(Sprite_EraseCommitDraw(&w), 1);
                space = sprites::SpaceOf(w.sprites);
                inBands += space ? space->framesInBands - before : 0;
            } else {
                Sprite_EraseAll(&w);
                const SpriteSpace* space = sprites::SpaceOf(w.sprites);
                answered += answers && !together && space && space->meetsFound;
                // Now and then a sprite moved again between the passes, which
                // widens the damage past the erase's.
                if (frame % 5 == 2)
                    if (Sprite* s = all[size_t(rng() % all.size())])
                        Sprite_SetImage(&w, s, s->pending.x + 41, s->pending.y + 17 - int32_t(rng() % 50),
                                        uint32_t(s->newImage.handle));
                Sprite_CommitAll(&w);
                Sprite_DrawAll(&w);
            }
            After after{Pixels(), {}, Updates(), {}};
            cSurfaceImplementation* store = w.secondImpl;
            for (int32_t y = 0; store && y < store->height; ++y)
                for (int32_t x = 0; x < store->width; ++x) {
                    uint32_t v;
                    std::memcpy(&v, store->row0 + ptrdiff_t(y) * store->rowStep + ptrdiff_t(x) * 4, 4);
                    after.store.push_back(v);
                }
            for (Sprite* s : List())
                after.records.push_back({s->flags, s->inkWord,
                                         {s->current.left, s->current.top, s->current.right, s->current.bottom},
                                         {s->savedLeft, s->savedTop, s->savedRight, s->savedBottom}});
            out.push_back(std::move(after));
        }
        Sprite_DeleteAll(&w);
        return out;
    };
    const std::vector<After> answeredFrames = run(true, false);
    const std::vector<After> lookedUpFrames = run(false, false);
    sprites::damageAnswers = true;
    const std::vector<After> togetherFrames = run(true, true);
    ASSERT_EQ(answeredFrames.size(), lookedUpFrames.size());
    ASSERT_EQ(answeredFrames.size(), togetherFrames.size());
    // The answers were given in the frames after the first; the frames run
    // back to back went in bands (the filtered sprites, drawn whole when
    // they move, keep some to the passes' order).
    EXPECT_GE(answered, 39);
    EXPECT_GE(inBands, 10u);
    for (size_t f = 0; f < answeredFrames.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        for (const std::vector<After>* other : {&lookedUpFrames, &togetherFrames}) {
            const After &a = answeredFrames[f], &b = (*other)[f];
            ASSERT_FALSE(a.store.empty());
            ASSERT_TRUE(a.screen == b.screen) << (other == &togetherFrames ? "back to back" : "looked up");
            ASSERT_TRUE(a.store == b.store) << (other == &togetherFrames ? "back to back" : "looked up");
            ASSERT_EQ(a.updates, b.updates);
            ASSERT_TRUE(a.records == b.records);
        }
    }
}

// The erase's index of the saved areas by rows, kept from erase to erase and
// filed again only where an area changed, is the index filed afresh from
// every sprite: random frames of moves, new images, deletions (at once and
// deferred), creations, deactivations, flag changes (frozen, static, erased
// by a fill), layers, redraws, scrolls, clips that change, erases before
// the draw and frames between. After each erase and each draw the kept
// index is told every sprite's saved area, as the erase tells it, and its
// rows and areas must be those of a new index told the same.
TEST_F(SpritePasses, TheKeptIndexOfTheSavedAreasIsTheOneFiledAfresh) {
    constexpr int32_t width = 240, height = 160, rowHeight = 16;
    PaintedScreen(width, height);
    std::vector<uint32_t> images;
    for (int32_t i = 0; i < 4; ++i) images.push_back(Solid(6 + 9 * i, 5 + 11 * i, 0x102030u * uint32_t(i + 1), i, i));
    std::mt19937 rng(77);
    std::vector<Sprite*> all;
    auto create = [&] {
        Sprite* s = Sprite_Create(&w, int32_t(rng() % (width + 40)) - 20, int32_t(rng() % (height + 40)) - 20,
                                  images[rng() % images.size()], int32_t(rng() % 3), int32_t(rng() % 9), 0,
                                  rng() % 4 ? uint32_t(SPRITE_STATIC) : 0u, 0);
        ASSERT_NE(s, nullptr);
        all.push_back(s);
    };
    for (int32_t i = 0; i < 90; ++i) create();
    int32_t compared = 0, filed = 0;
    auto check = [&](int32_t frame, const char* when) {
        SCOPED_TRACE(testing::Message() << "frame " << frame << ", " << when);
        SpriteSpace* space = sprites::SpaceOf(w.sprites);
        ASSERT_NE(space, nullptr);
        int32_t cx, cy, cw, ch;
        w.screen->implementation->GetClipRect(&cx, &cy, &cw, &ch);
        const SurfaceRect clip{cx, cy, cx + cw, cy + ch};
        sprites::SavedRows& kept = space->savedRows;
        sprites::SavedRows fresh;
        for (sprites::SavedRows* index : {&kept, &fresh}) {
            index->Begin(clip, rowHeight, space->boxes.size());
            for (Sprite* s : List()) {
                const bool saved = !(s->savedLeft == -1 && s->savedTop == -1);
                index->Note(uint32_t(space->Slot(s)), saved ? SurfaceRect{s->savedLeft, s->savedTop, s->savedRight,
                                                                          s->savedBottom}
                                                            : SurfaceRect{0, 0, 0, 0});
            }
            index->End();
        }
        ASSERT_EQ(kept.RowCount(), fresh.RowCount());
        auto key = [](const sprites::SavedRows::Entry& e) { return std::tuple(e.left, e.slot, e.right); };
        for (size_t row = 0; row < kept.RowCount(); ++row) {
            std::vector<sprites::SavedRows::Entry> a = kept.Row(row), b = fresh.Row(row);
            EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), [](const auto& x, const auto& y) { return x.left < y.left; }))
                << "row " << row;
            std::sort(a.begin(), a.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
            std::sort(b.begin(), b.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
            ASSERT_EQ(a.size(), b.size()) << "row " << row;
            for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(key(a[i]), key(b[i])) << "row " << row;
            filed += int32_t(a.size());
        }
        for (uint32_t slot = 0; slot < space->boxes.size(); ++slot) {
            const SurfaceRect &a = kept.Filed(slot), &b = fresh.Filed(slot);
            ASSERT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
                << "slot " << slot;
        }
        ++compared;
    };
    for (int32_t frame = 0; frame < 150; ++frame) {
        // Mostly few moves (the rows merged); every 13th frame most sprites
        // move (filed afresh).
        const uint32_t moves = frame % 13 == 12 ? 160 : 8;
        for (size_t i = 0; i < all.size(); ++i) {
            Sprite* s = all[i];
            if (!s) continue;
            const uint32_t roll = rng() % 200;
            if (roll < moves)
                Sprite_SetImage(&w, s, s->pending.x + int32_t(rng() % 41) - 20, s->pending.y + int32_t(rng() % 41) - 20,
                                roll % 5 ? uint32_t(s->newImage.handle) : images[rng() % images.size()]);
            else if (roll == 190)
                Sprite_SetActive(&w, s, Has(s, SPRITE_INACTIVE) || Has(s, SPRITE_INACTIVE_AFTER_ERASE));
            else if (roll == 191)
                Sprite_ChangeState(&w, s, Has(s, SPRITE_FROZEN) ? SPRITE_STATE_UNFREEZE : SPRITE_STATE_FREEZE);
            else if (roll == 192)
                Sprite_ChangeState(&w, s, Has(s, SPRITE_STATIC) ? SPRITE_STATE_NOT_STATIC : SPRITE_STATE_MAKE_STATIC);
            else if (roll == 193)
                Sprite_SetLayer(&w, s, int32_t(rng() % 3));
            else if (roll == 194)
                Sprite_SetFlags(&w, s, s->flags ^ SPRITE_FILL_ERASE);
            else if (roll == 195) {
                Sprite_DeleteDeferred(&w, s);
                all[i] = nullptr;
            } else if (roll == 196) {
                Sprite_Delete(&w, s);
                all[i] = nullptr;
            } else if (roll == 197) {
                create();
            }
        }
        if (frame % 17 == 5) {
            const int32_t x = int32_t(rng() % width), y = int32_t(rng() % height);
            const int32_t corners[4] = {x, y, x + 30, y + 12};
            Sprite_ChangeState(&w, corners);
        }
        // Now and then a new clip, which files everything again.
        if (frame % 23 == 11) {
            const int32_t l = int32_t(rng() % 20), t = int32_t(rng() % 20);
            w.screen->SetClipRect(l, t, width - l - int32_t(rng() % 20), height - t - int32_t(rng() % 20));
        } else if (frame % 23 == 19) {
            w.screen->ResetClip();
        }
        Sprite_EraseAll(&w);
        check(frame, "after the erase");
        if (frame % 7 == 3) {
            // A second erase before the draw, with a move between.
            if (Sprite* s = all[rng() % all.size()])
                Sprite_SetImage(&w, s, s->pending.x + 9, s->pending.y - 7, uint32_t(s->newImage.handle));
            Sprite_EraseAll(&w);
            check(frame, "after a second erase");
        }
        Sprite_CommitAll(&w);
        Sprite_DrawAll(&w);
        check(frame, "after the draw");
        // Now and then the picture scrolls under the sprites.
        if (frame % 11 == 6) {
            const int32_t dx = int32_t(rng() % 13) - 6, dy = int32_t(rng() % 13) - 6;
            Sprite_ScrollScreen(&w, dx, dy, nullptr, 0);
        }
    }
    EXPECT_EQ(compared, 150 * 2 + 21);
    // The saved areas filed were many.
    EXPECT_GT(filed, 150 * 3 * 30);
    Sprite_DeleteAll(&w);
}

} // namespace
} // namespace spritetest

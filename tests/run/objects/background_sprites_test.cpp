// Background collisions with real bank images and sprites: the item-level
// sprite test (masks, boxes, scales, foot rows, turned sprites) against
// backdrops of a frame whose masks cover the whole frame, compared with the
// sprite layer's own collision search, and extensions' surfaces pasted into
// the background.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "quillcore/core/surfaces/effects.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/object_list.h"
#include "tests/media/sprites/sprite_fixture.h"

namespace {

using namespace quillrun;

// Red sits in the low byte. Shaped converts this value to the screen's pixel format first, while
// GetPixel results are compared with it directly.
constexpr uint32_t kRed = 0x0000FF;

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// An image whose pixels are solid where `solid` says (key black elsewhere).
template <class Solid>
uint32_t Shaped(AppContext* app, int32_t width, int32_t height, Solid solid) {
    // Starting from zero leaves black wherever solid says no. The pixels are stored row by row
    // without padding, so the index is y * width + x.
    std::vector<uint32_t> px(size_t(width) * height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (solid(x, y)) px[size_t(y) * width + x] = plat::PixelOfColour(kRed);
    return Bank_AddImage(app, width, height, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()), nullptr);
}

// The base fixture supplies the library context app and the window record w; this one adds an
// application and a two-layer frame around them. Here real images and masks are compared, not
// recorded calls.
class BackgroundSprites : public spritetest::SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        Screen(128, 128);
        w.mask.fineCollisions = 1;
        Calls().clear();
        saved_ = Background();
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        app_->libraryContext = app;
        frame_.runHeader = &rh_;
        frame_.width = 640;
        frame_.height = 480;
        // With this flag the dispatch sends layer 1 to the item walk, the code under test here.
        frame_.flags = kFrameMasksOutside;
        for (LayerRecord& l : layers_) l.values.flags = kLayerVisible;
        frame_.layers = layers_;
        frame_.layerCount = 2;
        app_->currentFrame = &frame_;
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.libraryContext = app;
        rh_.frameWindowRecord = &w;
        previous_ = SetCurrentApplication(app_);
    }
    void TearDown() override {
        // Grids go first, while their definitions still exist, and the base fixture is taken down
        // last because its context and window are still referred to until then. Zone lists are
        // left to the test that makes them.
        for (LayerRecord& l : layers_) FreeBackdropGrid(&l);
        SetCurrentApplication(previous_);
        FreeDefinitions();
        for (RuntimeImageList& list : app_->runtimeImages) std::free(list.handles);
        std::free(app_);
        Background() = saved_;
        SpriteTest::TearDown();
    }

    // One backdrop item of layer 1 showing the image at (x, y); mode 0
    // collides by the image's mask, 1 by its box.
    void FreeDefinitions() {
        for (ObjectDefinition* d : definitions_) {
            std::free(d->data);
            std::free(d);
        }
        definitions_.clear();
        std::free(app_->definitions);
        std::free(app_->definitionMap);
        // Backdrop calls this before each new definition and TearDown calls it once more. Clearing
        // the list and the pointers makes a repeated call harmless.
        app_->definitions = nullptr;
        app_->definitionMap = nullptr;
    }

    // Replaces the previous backdrop, dropping the old definition and the grid of layer 1 before
    // the item changes so that nothing built for the former one is searched. The ASSERT inside
    // leaves this helper but does not end the calling test.
    void Backdrop(uint32_t image, int32_t x, int32_t y, uint16_t mode) {
        FreeDefinitions();
        FreeBackdropGrid(&layers_[1]);
        ImageInfo info{};
        ASSERT_EQ(Bank_GetImageInfo(app, image, &info), 1);
        auto* d = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
        d->type = kObjectBackdrop;
        d->dataSize = 18;
        d->data = static_cast<uint8_t*>(std::calloc(1, 18));
        const uint16_t obstacle = kObstacleSolid, handle = static_cast<uint16_t>(image);
        // The size is read from the bank, so box mode tests the same rectangle the image covers.
        const int32_t width = info.width, height = info.height;
        std::memcpy(d->data + 4, &obstacle, 2);
        std::memcpy(d->data + 6, &mode, 2);
        std::memcpy(d->data + 8, &width, 4);
        std::memcpy(d->data + 12, &height, 4);
        // The image handle follows the size at offset 16. Mode 0 needs it to reach the mask.
        std::memcpy(d->data + 16, &handle, 2);
        d->loadFlags = kDefinitionLoaded;
        definitions_ = {d};
        app_->definitions = static_cast<ObjectDefinition**>(std::calloc(1, sizeof(ObjectDefinition*)));
        app_->definitionMap = static_cast<uint16_t*>(std::calloc(1, sizeof(uint16_t)));
        app_->definitions[0] = d;
        app_->definitionCount = app_->definitionHandleCount = 1;
        // The cleared item has number 0 and definition 0, and the zeroed map sends 0 to the one
        // definition.
        items_[0] = FrameItem{};
        items_[0].x = x;
        items_[0].y = y;
        items_[0].layer = 1;
        items_[0].definitionType = kObjectBackdrop;
        frame_.items = items_;
        frame_.itemCount = 1;
    }

    BackgroundHooks saved_{};
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    FrameRecord frame_{};
    RunHeader rh_{};
    LayerRecord layers_[2]{};
    FrameItem items_[2]{};
    std::vector<ObjectDefinition*> definitions_;
};

TEST_F(BackgroundSprites, SpriteAgainstBackdropMasksAndBoxes) {
    // The backdrop: 16 x 16 at (20, 20), its left half solid. The sprite's
    // image: 8 x 8, solid in its bottom-right quarter only, hot spot 0.
    const uint32_t backdrop = Shaped(app, 16, 16, [](int32_t x, int32_t) { return x < 8; });
    const uint32_t quarter = Shaped(app, 8, 8, [](int32_t x, int32_t y) { return x >= 4 && y >= 4; });
    const uint32_t block = Solid(16, 16, kRed);
    ASSERT_NE(backdrop, 0u);
    ASSERT_NE(quarter, 0u);
    Sprite* sprite = Sprite_Create(&w, 0, 0, quarter, 1, 1, 0, SPRITE_COLLIDES, 0);
    ASSERT_NE(sprite, nullptr);
    Sprite_EraseAll(&w);
    Sprite_CommitAll(&w);
    struct Case {
        const char* what;
        // The solid half covers x 20 to 27 and y 20 to 35. In mode 1 the backdrop counts as its
        // full box, x and y 20 to 35, which is why the quarter at (24, 14) hits there and misses
        // in mode 0.
        uint16_t backdropMode;
        uint32_t spriteFlags;
        // Zero tests the sprite's own image. A handle the bank does not know gives no hit instead
        // of falling back to the sprite's image.
        uint32_t image;
        // The position to test, not where the sprite stands; that stays at (0, 0). From (14, 14)
        // the solid quarter covers 18 to 21 and meets the solid half at 20. From (33, 33) it
        // starts at 37, past the backdrop, while the box starts at 33 and still overlaps.
        int32_t x, y;
        // The turn is counterclockwise around the hot spot. At (20, 40) the unturned sprite lies
        // below the backdrop, and 90 degrees lifts it above row 40 into the last rows. At 45
        // degrees the box is a diamond: from (34, 40) its bounds overlap the corner but its
        // slanted edge does not, and from (31, 37) the edge does.
        float angle, scale;
        // Limits the test to that many rows at the bottom; 0 takes the whole sprite. From y 30 the
        // sprite ends at row 37, so three rows start at 35, the backdrop's last row, and two start
        // at 36, below it.
        int32_t foot;
        int32_t hit;
    } cases[] = {
        {"apart", 0, 0, 0, 10, 10, 0, 1, 0, 0},
        {"solid quarter on the solid half", 0, 0, 0, 14, 14, 0, 1, 0, 1},
        {"solid quarter on the empty half", 0, 0, 0, 24, 14, 0, 1, 0, 0},
        {"the sprite's box on the solid half", 0, SPRITE_BOX_ONLY, 0, 24, 14, 0, 1, 0, 1},
        {"the quarter on the backdrop's box", 1, 0, 0, 24, 14, 0, 1, 0, 1},
        {"the box over the corner, the quarter past it", 1, 0, 0, 33, 33, 0, 1, 0, 0},
        {"both boxes over the corner", 1, SPRITE_BOX_ONLY, 0, 33, 33, 0, 1, 0, 1},
        {"another image", 0, 0, block, 10, 10, 0, 1, 0, 1},
        {"an image missing from the bank", 0, 0, 999, 14, 14, 0, 1, 0, 0},
        {"doubled, the quarter reaches the backdrop", 0, 0, 0, 10, 10, 0, 2, 0, 1},
        {"halved", 0, 0, 0, 14, 14, 0, 0.5f, 0, 0},
        {"scale 0", 0, 0, 0, 14, 14, 0, 0, 0, 0},
        {"below the solid half: three foot rows reach it", 0, 0, 0, 16, 30, 0, 1, 3, 1},
        {"two foot rows stay below it", 0, 0, 0, 16, 30, 0, 1, 2, 0},
        {"the box: two foot rows stay below it", 0, SPRITE_BOX_ONLY, 0, 24, 30, 0, 1, 2, 0},
        {"below the backdrop, unturned", 0, 0, 0, 20, 40, 0, 1, 0, 0},
        {"turned a quarter, the quarter rises into it", 0, 0, 0, 20, 40, 90, 1, 0, 1},
        {"turned and doubled", 0, 0, 0, 14, 44, 90, 2, 0, 1},
        {"a turned box whose bounds meet the corner", 1, SPRITE_BOX_ONLY, 0, 34, 40, 45, 1, 0, 0},
        {"a turned box over the corner", 1, SPRITE_BOX_ONLY, 0, 31, 37, 45, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Backdrop(backdrop, 20, 20, c.backdropMode);
        // The flags are written anew for each case, so a box-only case does not carry over into
        // the next.
        Sprite_SetFlags(&w, sprite, SPRITE_COLLIDES | c.spriteFlags);
        EXPECT_EQ(TestMaskAgainstBackdrops(sprite, c.image, c.x, c.y, c.angle, c.scale, c.scale, c.foot, kPlaneObstacle),
                  c.hit);
        // The dispatch sends a sprite of layer 1 there on this frame.
        EXPECT_EQ(TestMaskAgainstBackground(sprite, c.image, c.x, c.y, c.angle, c.scale, c.scale, c.foot, kPlaneObstacle),
                  c.hit);
        // A platform plane test finds the obstacle too; nothing on layer 0.
        EXPECT_EQ(TestMaskAgainstBackdrops(sprite, c.image, c.x, c.y, c.angle, c.scale, c.scale, c.foot, kPlanePlatform),
                  c.hit);
    }
}

TEST_F(BackgroundSprites, AgreesWithTheSpriteLayersSearch) {
    // The same backdrop as a collision sprite of the layer's lower half: the
    // library's search and the item-level test must agree.
    const uint32_t backdrop = Shaped(app, 24, 20, [](int32_t x, int32_t y) { return (x / 3 + y / 4) % 3 != 0; });
    const uint32_t shape = Shaped(app, 9, 7, [](int32_t x, int32_t y) { return (x * y) % 4 == 1 || x == 8; });
    std::mt19937 random(39);
    // Two backdrop modes times two sprite flags give four pairings with 600 probes apiece, so mask
    // against box is covered in both directions.
    for (uint16_t mode : {0, 1}) {
        for (uint32_t spriteFlags : {0u, uint32_t{SPRITE_BOX_ONLY}}) {
            Sprite_DeleteAll(&w);
            Backdrop(backdrop, 40, 30, mode);
            // The twin sprite stands where the item stands and gets the box flag exactly when the
            // item is in box mode. Otherwise the two searches would be comparing different shapes.
            Sprite_Create(&w, 40, 30, backdrop, 1, 1, 0,
                          SPRITE_COLLIDES | SPRITE_LOWER_HALF | (mode ? uint32_t{SPRITE_BOX_ONLY} : 0u), 0);
            Sprite* sprite = Sprite_Create(&w, 0, 0, shape, 1, 2, 0, SPRITE_COLLIDES | spriteFlags, 0);
            Sprite_EraseAll(&w);
            Sprite_CommitAll(&w);
            for (int i = 0; i < 600; ++i) {
                // Probes start between (25, 15) and (74, 59), while the backdrop covers x 40 to 63
                // and y 30 to 49, so clear misses and edge contacts both occur.
                const int32_t x = 25 + static_cast<int32_t>(random() % 50), y = 15 + static_cast<int32_t>(random() % 45);
                const float scale = i % 3 == 0 ? 2.0f : 1.0f;
                const int32_t found = Sprite_FindCollision(&w, sprite, 0, x, y, 0, scale, scale, 0, kSearchObstacles) != nullptr;
                ASSERT_EQ(TestMaskAgainstBackdrops(sprite, 0, x, y, 0, scale, scale, 0, kPlaneObstacle), found)
                    << "mode " << mode << " flags " << spriteFlags << " at " << x << "," << y << " x" << scale;
            }
        }
    }
}

TEST_F(BackgroundSprites, PastedSurfacesBecomeBackdropImages) {
    Background().addBackdropEntry = [](const BackdropEntry& e) {
        // The ink effect is cut to its low 16 bits, so the 0x10000000 bit of the first paste does
        // not show in the number. It shows as fine 1 instead; pastes without it give fine 0.
        Calls().push_back("add " + std::to_string(e.x) + "," + std::to_string(e.y) + " fine " + std::to_string(e.fine) +
                          " layer " + std::to_string(e.layer) + " obstacle " + std::to_string(e.obstacle) + " ink " +
                          std::to_string(e.inkEffect & 0xFFFF) + " " + std::to_string(e.inkParameter));
    };
    Background().pasteIntoBackground = [](int32_t, int32_t x, int32_t y, int32_t obstacle, uint32_t, uintptr_t) {
        Calls().push_back("paste " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(obstacle));
    };
    Background().redrawSprites = [](const WindowRect* r) {
        Calls().push_back(r ? "redraw " + std::to_string(r->x1) + "," + std::to_string(r->y1) + "," +
                                  std::to_string(r->x2) + "," + std::to_string(r->y2)
                            : "redraw all");
    };
    rh_.scrollX = 10;
    rh_.scrollY = 5;
    // A 6 x 4 surface: red with a black (transparent) first column.
    cSurfaceHandle* surface = NewSurfaceHandle();
    // The surface is 6 x 4 and its first column is set to the transparent colour, so the image has
    // both clear and solid pixels to compare later.
    SetSurfacePrototype(surface, SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(6, 4));
    surface->Fill(kRed);
    surface->FillRect(0, 0, 1, 4, 0);
    surface->SetTransparentColor(0);

    const uint32_t image = PasteSurfaceToBackground(surface, 30, 40, 0x10000000 | 3, 7, kObstacleSolid, 0);
    ASSERT_NE(image, 0u);
    // Entry and paste keep the frame position (30, 40). The redraw rectangle is in window
    // coordinates: 30 - 10 = 20 and 40 - 5 = 35, plus the size of 6 x 4 gives 26 and 39.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"add 30,40 fine 1 layer 0 obstacle 1 ink 3 7", "paste 30,40 1",
                                                 "redraw 20,35,26,39"}));
    // The image holds the surface's pixels and is listed as made by a paste.
    ImageInfo info{};
    ASSERT_EQ(Bank_GetImageInfo(app, image, &info), 1);
    EXPECT_EQ(info.width, 6);
    EXPECT_EQ(info.height, 4);
    cSurfaceHandle* view = NewSurfaceHandle();
    ASSERT_EQ(Bank_MakeSurface(app, image, view, 1), 1);
    for (int32_t x = 0; x < 6; ++x) {
        uint32_t colour = 0;
        view->GetPixel(x, 2, &colour);
        EXPECT_EQ(colour & 0xFFFFFF, x ? kRed : 0u) << x;
    }
    FreeSurfaceHandle(view);
    const RuntimeImageList& pasted = app_->runtimeImages[kRuntimeImagesPasted];
    // The list is indexed by image handle and grows just far enough to hold this one. Its values
    // count pastes, so the new image has 1 and the handles below it 0.
    ASSERT_EQ(pasted.length, image + 1);
    for (uint32_t h = 0; h < pasted.length; ++h) EXPECT_EQ(pasted.handles[h], h == image ? 1 : 0) << h;
    EXPECT_EQ(app_->runtimeImages[kRuntimeImagesLoaded].length, 0u);

    // The same surface again, on layer 1 without fine collisions: the
    // identical image is shared, and only the entry is added.
    Calls().clear();
    // Getting the same handle back shows that identical pixels are recognised. The caller cannot
    // take a returned handle as a new image.
    EXPECT_EQ(PasteSurfaceToBackground(surface, 1, 2, 3, 0, kObstaclePlatform, 1), image);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"add 1,2 fine 0 layer 1 obstacle 2 ink 3 0"}));
    // A hiding layer 0 gets the entry but no paint; an empty surface nothing.
    Calls().clear();
    layers_[0].values.flags |= kLayerHidePending;
    EXPECT_NE(PasteSurfaceToBackground(surface, 0, 0, 0, 0, kObstacleSolid, 0), 0u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"add 0,0 fine 0 layer 0 obstacle 1 ink 0 0"}));
    Calls().clear();
    cSurfaceHandle* empty = NewSurfaceHandle();
    // Zero is the failure answer, and it must come before an entry or a paint is made. The second
    // form takes the surface as an integer, as an extension passes it, and reports failure with 0
    // as well.
    EXPECT_EQ(PasteSurfaceToBackground(empty, 0, 0, 0, 0, kObstacleSolid, 0), 0u);
    EXPECT_EQ(PasteSurfaceToBackgroundEntry(reinterpret_cast<intptr_t>(empty), 0, 0, 0, 0, 1, 0), 0);
    EXPECT_TRUE(Calls().empty());
    FreeSurfaceHandle(empty);
    FreeSurfaceHandle(surface);
    // Each paste holds one reference: three, all released with the list.
    EXPECT_EQ(Bank_LockImage(app, image), 4);
    // The lock above brings the three references to four, and this delete takes that extra one
    // back, leaving the count as it was.
    EXPECT_EQ(Bank_DeleteImage(app, image), 3);
}

} // namespace

namespace {

// The queued paste of an object's image, run as the display update runs it.
void RunPaste(uint32_t image, int32_t x, int32_t y, int32_t kind, uint32_t ink = 0, intptr_t effect = 0) {
    // Fills the record in the order the queue uses: image as the argument, then x, y, kind and
    // ink. The routine is called directly, so the result can be checked at once without a queue.
    DeferredCall call{};
    call.argument = static_cast<intptr_t>(image);
    call.values[0] = x;
    call.values[1] = y;
    call.values[2] = kind;
    call.values[3] = ink;
    call.effect = effect;
    PasteIntoBackgroundOp(&call);
}

} // namespace

TEST_F(BackgroundSprites, QueuedPastesByObstacleKind) {
    ASSERT_EQ(BgMask_Create(&w, 0, 0, BGMASK_BOTH), 1);
    // Fully solid, so each pixel of the 8 x 8 rectangle should change: window x and y 10 to 17
    // after the scroll is taken off.
    const uint32_t image = Shaped(app, 8, 8, [](int32_t, int32_t) { return true; });
    ASSERT_NE(image, 0u);
    rh_.scrollX = 4;  // frame (14, 10) is window (10, 10)
    auto planes = [&](int32_t x, int32_t y) {
        return std::to_string(BgMask_TestPoint(&w, x, y, 0)) + std::to_string(BgMask_TestPoint(&w, x, y, 1));
    };
    // The cases build on one another, since each paste lands on what the one before left. The
    // ladder clears the platform bits beneath it, kind 5 leaves that ladder zone standing, and the
    // last paste of kind 0 removes it.
    struct Case {
        const char* what;
        int32_t kind;
        const char* inside;   // obstacle and platform bits at (12, 12)
        const char* top;      // at (12, 10)
        bool zone;            // a ladder zone at (12, 12)
    } cases[] = {
        {"1 obstacle: both planes", kObstacleSolid, "11", "11", false},
        {"0: both planes cleared", kObstacleNone, "00", "00", false},
        {"2 platform: the top rows of the platform plane", kObstaclePlatform, "01", "01", false},
        {"3 ladder: a zone, the rectangle cleared", kObstacleLadder, "00", "00", true},
        {"above 3: no plane changes", 5, "00", "00", true},
        {"0 again: the zone under it goes", kObstacleNone, "00", "00", false},
    };
    RunPaste(image, 14, 10, kObstacleSolid);
    for (const Case& c : cases) {
        RunPaste(image, 14, 10, c.kind);
        EXPECT_EQ(planes(12, 12), c.inside) << c.what;
        EXPECT_EQ(planes(12, 10), c.top) << c.what;
        EXPECT_EQ(ZoneAtPoint(0, 12, 12) != nullptr, c.zone) << c.what;
    }
    // Nothing outside the image's rectangle.
    RunPaste(image, 14, 10, kObstacleSolid);
    // Columns 9 and 18 are the first ones outside the image on either side, so a rectangle one
    // pixel too wide would be caught.
    EXPECT_EQ(planes(9, 12), "00");
    EXPECT_EQ(planes(18, 12), "00");
    // The image is drawn into the background.
    uint32_t colour = 0;
    w.screen->GetPixel(12, 12, &colour);
    EXPECT_EQ(colour & 0xFFFFFF, kRed);
    // The fixture's TearDown frees grids but not zones, so the list created by the ladder paste is
    // released here.
    FreeLayerZones(&layers_[0]);
    BgMask_Free(&w);
}

TEST_F(BackgroundSprites, QueuedPasteOwnsItsEffectCopy) {
    ASSERT_EQ(BgMask_Create(&w, 0, 0, BGMASK_BOTH), 1);
    const uint32_t image = Shaped(app, 4, 4, [](int32_t, int32_t) { return true; });
    Background().pasteIntoBackground = DefaultBackgroundHooks().pasteIntoBackground;
    // An object pasted and destroyed in one tick: its effect goes before the
    // paste runs, which draws with its own copy (ASan), then frees it (LSan).
    for (bool run : {true, false}) {
        // A new effect is made for each round, because the round deletes it before the queued call
        // is dealt with.
        CEffectEx* effect = NewEffect();
        ASSERT_NE(effect, nullptr);
        Background().pasteIntoBackground(static_cast<int32_t>(image), 1, 1, kObstacleSolid, 13,
                                         reinterpret_cast<uintptr_t>(effect));
        ASSERT_EQ(rh_.deferredCallCount, 1);
        // A different pointer proves that the queue took a copy. Had it kept the caller's pointer,
        // the delete below would leave the queued call with freed memory.
        EXPECT_NE(static_cast<DeferredCall*>(rh_.deferredCalls)->effect, reinterpret_cast<intptr_t>(effect));
        DeleteEffect(effect);
        // The two ways a queued paste can end: it is run, or it is thrown away unrun. Either way
        // the queue must be empty afterwards and the effect copy released.
        if (run)
            RunDeferredCalls();
        else
            FreeDeferredCalls();   // dropped at the frame's end
        EXPECT_EQ(rh_.deferredCallCount, 0);
    }
    // Comes from the first round, which ran: the 4 x 4 image at (1, 1) covers 1 to 4, so (2, 2) is
    // solid on the obstacle plane.
    EXPECT_EQ(BgMask_TestPoint(&w, 2, 2, 0), 1);
    BgMask_Free(&w);
}

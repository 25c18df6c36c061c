// Backdrops and layers on headless 32-bit and 8-bit logical screens with real masks and
// sprites: the rebuild (drawing, masks, zones, sprites of the upper layers,
// culling), wrapped copies, re-placing objects when the display scrolls, the
// scroll update against a full rebuild, pasted backdrops and the quick
// backdrops' shapes pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modules/display/display_stub.h"
#include "platform/base/modules.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/objects/movement.h"
#include "tests/media/sprites/sprite_fixture.h"
#include "tests/support/library_fixture.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillrun;
using quillwriters::BackdropFields;
using quillwriters::Bytes;
using quillwriters::ShapeFields;

constexpr int32_t kW = 64, kH = 48;
constexpr uint32_t kBack = 0x00102030;
constexpr uint32_t kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000;

std::vector<uint32_t>& Modes() {
    static std::vector<uint32_t> modes;
    return modes;
}
void WatchedRedraw(uint32_t mode) {
    Modes().push_back(mode);
    RedrawBackground(mode);
}

class BackdropTest : public spritetest::SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        // A DIB section: the shapes drawn through a device context reach it.
        Screen(kW, kH, SurfacePrototypes().DIBSectionPrototypes[4].implementation->NewInstance(kW, kH));
        ASSERT_EQ(BgMask_Create(&w, 128, 32, BGMASK_BOTH), 1);
        saved_ = Objects();
        savedHooks_ = Backdrops();
        Objects() = {};
        Objects().RedrawBackground = WatchedRedraw;
        Modes().clear();
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        app_->libraryContext = app;
        app_->frameWindowRecord = &w;
        app_->currentFrame = &frame_;
        frame_.runHeader = &rh_;
        frame_.width = 200;
        frame_.height = 150;
        frame_.background = kBack;
        frame_.value16 = 0xFFFF;
        for (LayerRecord& l : layers_) {
            l.values.flags = kLayerVisible;
            l.values.xCoefficient = l.values.yCoefficient = 1.0f;
        }
        frame_.layers = layers_;
        frame_.layerCount = 3;
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.libraryContext = app;
        rh_.frameWindowRecord = &w;
        rh_.frameWidth = rh_.virtualWidth = 200;
        rh_.frameHeight = rh_.virtualHeight = 150;
        rh_.visibleWidth = kW;
        rh_.visibleHeight = kH;
        rh_.activityArea = {-480, -300, 680, 450};
        previous_ = SetCurrentApplication(app_);
    }
    void TearDown() override {
        for (int32_t L = 0; L < 3; ++L) {
            for (int32_t i = 0; i < layers_[L].backdropEntryCount; ++i) ReleaseBackdropEntry(layers_[L].backdropEntries[i]);
            std::free(layers_[L].backdropEntries);
            FreeLayerZones(&layers_[L]);
        }
        SetCurrentApplication(previous_);
        for (ObjectDefinition* d : definitions_) {
            DeleteEffect(d->effect);
            std::free(d->data);
            std::free(d);
        }
        std::free(app_->definitions);
        std::free(app_->definitionMap);
        std::free(app_);
        Objects() = saved_;
        Backdrops() = savedHooks_;
        BgMask_Free(&w);
        SpriteTest::TearDown();
    }

    // A definition of the writers' data: its handle.
    uint16_t Define(uint16_t type, const Bytes& data, uint32_t ink = 0) {
        auto* d = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
        d->handle = static_cast<uint16_t>(definitions_.size());
        d->type = type;
        d->inkEffect = ink;
        d->dataSize = static_cast<uint32_t>(data.size());
        d->data = static_cast<uint8_t*>(std::malloc(data.size()));
        std::memcpy(d->data, data.data(), data.size());
        d->loadFlags = kDefinitionLoaded;
        definitions_.push_back(d);
        const auto n = static_cast<int32_t>(definitions_.size());
        app_->definitions = static_cast<ObjectDefinition**>(std::realloc(app_->definitions, sizeof(void*) * n));
        app_->definitionMap = static_cast<uint16_t*>(std::realloc(app_->definitionMap, sizeof(uint16_t) * n));
        app_->definitions[n - 1] = d;
        app_->definitionMap[n - 1] = static_cast<uint16_t>(n - 1);
        app_->definitionCount = app_->definitionHandleCount = n;
        return d->handle;
    }
    uint16_t ImageBackdrop(uint32_t image, uint16_t obstacle, uint16_t mode = 1, uint32_t ink = 0) {
        ImageInfo info{};
        EXPECT_EQ(Bank_GetImageInfo(app, image, &info), 1);
        return Define(kObjectBackdrop,
                      quillwriters::ImageBackdropData({obstacle, mode, info.width, info.height}, static_cast<uint16_t>(image)),
                      ink);
    }
    uint16_t Box(int32_t width, int32_t height, uint32_t colour, uint16_t obstacle) {
        return Define(kObjectQuickBackdrop, quillwriters::QuickBackdropData({obstacle, 1, width, height},
                                                                         ShapeFields{0, 0, kShapeRectangle, kFillSolid, colour}));
    }
    // Items in layer order; the layers get their first item and count.
    void Item(uint16_t definition, int32_t x, int32_t y, uint16_t layer) {
        FrameItem item{};
        item.number = static_cast<uint16_t>(items_.size() + 1);
        item.definition = definition;
        item.x = x;
        item.y = y;
        item.layer = layer;
        item.definitionType = definitions_[definition]->type;
        items_.push_back(item);
    }
    void Place() {
        std::stable_sort(items_.begin(), items_.end(), [](const FrameItem& a, const FrameItem& b) { return a.layer < b.layer; });
        for (LayerRecord& l : layers_) l.values.backdropCount = l.values.firstItem = 0;
        for (size_t i = 0; i < items_.size(); ++i) {
            LayerValues& v = layers_[items_[i].layer].values;
            if (v.backdropCount++ == 0) v.firstItem = static_cast<uint32_t>(i);
        }
        items_.reserve(items_.size() + 1);
        frame_.items = items_.data();
        frame_.itemCount = static_cast<int32_t>(items_.size());
    }
    // Layer 0 of image and box backdrops with masks, layers 1 and 2 of rings
    // (key-coloured holes, so that what lies under them shows) and a pasted
    // ring; layer 2 scrolls twice as fast, so its sprites move (and leave)
    // against the picture.
    void RingScene() {
        // Rings with key-coloured holes, so that what lies under them shows.
        const auto ring = [&](int32_t side, uint32_t colour) {
            std::vector<uint32_t> px(size_t(side) * side);
            for (int32_t y = 0; y < side; ++y)
                for (int32_t x = 0; x < side; ++x) {
                    const int32_t dx = 2 * x - side, dy = 2 * y - side;
                    px[size_t(y) * side + x] = dx * dx + dy * dy < side * side / 4 ? 0 : Px(colour + 0x010101u * uint32_t(x + y));
                }
            return Bank_AddImage(app, side, side, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()), nullptr);
        };
        for (int32_t i = 0; i < 8; ++i) Item(ImageBackdrop(Solid(9 + i, 7, kRed + 0x20u * uint32_t(i)), kObstacleSolid), 23 * i, 17 * i % 130, 0);
        Item(Box(40, 6, kGreen, kObstaclePlatform), 20, 30, 0);
        for (int32_t i = 0; i < 12; ++i) Item(ImageBackdrop(ring(10 + 3 * (i % 4), kBlue), kObstacleNone), 17 * i, 11 * i % 120, 1);
        Item(Box(14, 9, 0x00808000, kObstacleNone), 50, 20, 1);
        for (int32_t i = 0; i < 10; ++i) Item(ImageBackdrop(ring(12, kGreen + 0x30u * uint32_t(i)), kObstacleNone), 31 * i, 13 * i % 100, 2);
        Place();
        layers_[2].values.flags |= kLayerScrollX | kLayerScrollY;
        layers_[2].values.xCoefficient = layers_[2].values.yCoefficient = 2.0f;
        BackdropEntry pasted{};
        pasted.x = 40;
        pasted.y = 12;
        pasted.image = static_cast<uint16_t>(ring(16, 0x00FF00FF));
        pasted.layer = 1;
        AddBackdropEntry(pasted);
    }
    bool Obstacle(int32_t x, int32_t y) { return BgMask_TestPoint(&w, x, y, 0) != 0; }
    bool Platform(int32_t x, int32_t y) { return BgMask_TestPoint(&w, x, y, BGMASK_TEST_PLATFORM) != 0; }
    static uint32_t Px(uint32_t colour) { return plat::PixelOfColour(colour); }

    ObjectServices saved_{};
    BackdropHooks savedHooks_{};
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    FrameRecord frame_{};
    RunHeader rh_{};
    LayerRecord layers_[3]{};
    std::vector<FrameItem> items_;
    std::vector<ObjectDefinition*> definitions_;
};

TEST_F(BackdropTest, LayerZeroIsDrawnIntoTheScreenOverTheBackground) {
    const uint32_t red = Solid(8, 6, kRed);
    Item(ImageBackdrop(red, kObstacleNone), 10, 5, 0);
    Item(Box(12, 4, kGreen, kObstacleNone), 30, 20, 0);
    Place();
    RedrawBackground(0x102);
    EXPECT_EQ(Pixel(0, 0), Px(kBack));
    EXPECT_EQ(Pixel(10, 5), Px(kRed));
    EXPECT_EQ(Pixel(17, 10), Px(kRed));
    EXPECT_EQ(Pixel(18, 10), Px(kBack));
    EXPECT_EQ(Pixel(30, 20), Px(kGreen));
    EXPECT_EQ(Pixel(41, 23), Px(kGreen));
    EXPECT_EQ(Pixel(42, 23), Px(kBack));
    EXPECT_EQ(Pixel(41, 24), Px(kBack));
    // Scrolled by (4, 2), the items move the other way.
    frame_.scrollX = 4;
    frame_.scrollY = 2;
    RedrawBackground(6 & ~4u);
    EXPECT_EQ(Pixel(6, 3), Px(kRed));
    EXPECT_EQ(Pixel(14, 3), Px(kBack));
}

// Masks of layer 0: an obstacle stamps both planes; a backdrop of another
// type drawn after it clears what lies under it, drawn before any obstacle
// it stamps nothing; a box platform sets its top six rows, fewer when it is
// shorter; a ladder makes a zone and no mask; an excluded backdrop leaves
// the masks alone.
TEST_F(BackdropTest, MasksOfLayerZeroInDrawingOrder) {
    Item(Box(10, 10, kBlue, kObstacleSolid), 0, 0, 0);
    Item(Box(4, 4, kGreen, kObstacleNone), 2, 2, 0);       // after the obstacle: clears
    Item(Box(10, 10, kRed, kObstaclePlatform), 20, 0, 0);
    Item(Box(10, 3, kRed, kObstaclePlatform), 40, 0, 0);
    Item(Box(6, 8, kRed, kObstacleLadder), 20, 30, 0);
    Item(Box(10, 10, kRed, kObstacleSolid), 40, 30, 0);
    Item(Box(4, 4, kRed, kObstacleExcluded), 42, 32, 0);  // leaves the obstacle
    Place();
    RedrawBackground(0x102);
    EXPECT_TRUE(Obstacle(0, 0));
    EXPECT_TRUE(Obstacle(9, 9));
    EXPECT_FALSE(Obstacle(3, 3));
    EXPECT_FALSE(Obstacle(5, 5));
    EXPECT_TRUE(Obstacle(6, 6));
    EXPECT_TRUE(Platform(0, 0));
    // Platforms: the top six rows, in the platform plane only.
    EXPECT_TRUE(Platform(20, 0));
    EXPECT_TRUE(Platform(29, 5));
    EXPECT_FALSE(Platform(29, 6));
    EXPECT_FALSE(Obstacle(25, 2));
    EXPECT_TRUE(Platform(40, 2));
    EXPECT_FALSE(Platform(40, 3));
    // The ladder: a zone of the layer, nothing in the masks.
    const LayerZone* zone = ZoneAtPoint(0, 22, 33);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ((std::vector<int32_t>{zone->x1, zone->y1, zone->x2, zone->y2}), (std::vector<int32_t>{20, 30, 26, 38}));
    EXPECT_FALSE(Obstacle(22, 33));
    EXPECT_TRUE(Obstacle(43, 33));
    // A non-obstacle drawn first (masks freshly cleared) stamps nothing, and a
    // second rebuild makes the zones anew rather than adding to them.
    items_.clear();
    Item(Box(10, 10, kRed, kObstacleNone), 0, 0, 0);
    Item(Box(6, 8, kRed, kObstacleLadder), 20, 30, 0);
    Place();
    BgMask_Fill(&w, 3);
    RedrawBackground(0x102);
    EXPECT_FALSE(Obstacle(4, 4));
    EXPECT_FALSE(Obstacle(30, 30));
    ASSERT_NE(layers_[0].zones, nullptr);
    EXPECT_EQ(layers_[0].zones->count, 1);
}

TEST_F(BackdropTest, HiddenLayerZeroStampsButDrawsNothing) {
    Item(Box(10, 10, kGreen, kObstacleSolid), 5, 5, 0);
    Place();
    layers_[0].values.flags = 0;
    RedrawBackground(0x102);
    EXPECT_TRUE(Obstacle(6, 6));
    EXPECT_EQ(Pixel(6, 6), Px(kBack));
    // Hide pending: the masks stay, the flags lose visible and pending.
    layers_[0].values.flags = kLayerVisible | kLayerHidePending;
    BgMask_Fill(&w, 0);
    RedrawBackground(0x102);
    EXPECT_TRUE(Obstacle(6, 6));
    EXPECT_EQ(Pixel(6, 6), Px(kBack));
    EXPECT_EQ(layers_[0].values.flags, 0u);
}

// Layers above 0 show their backdrops as sprites: flags 0x480008, 0x200 on a
// layer that saves nothing, collision flags by obstacle type, box collisions
// 0x100; z-order 4 x index + copy; pasted backdrops above the frame's own.
TEST_F(BackdropTest, UpperLayersAreSpritesWithTheirFlagsAndOrder) {
    const uint32_t red = Solid(8, 8, kRed);
    Item(ImageBackdrop(red, kObstacleSolid, 0), 4, 4, 1);
    Item(ImageBackdrop(red, kObstaclePlatform, 1), 20, 4, 1);
    Item(Box(6, 6, kGreen, kObstacleNone), 40, 4, 1);
    Place();
    layers_[1].values.flags |= kLayerNoBackgroundSave;
    BackdropEntry pasted{};
    pasted.x = 30;
    pasted.y = 20;
    pasted.image = static_cast<uint16_t>(red);
    pasted.fine = 1;
    pasted.layer = 1;
    AddBackdropEntry(pasted);
    RedrawBackground(0x102);
    struct Expect {
        Sprite* sprite;
        uint32_t flags;
        int32_t z;
    } expected[] = {
        {items_[0].sprites[0], 0x480008 | 0x200 | 0x10001, 0},
        {items_[1].sprites[0], 0x480008 | 0x200 | 0x20001 | 0x100, 4},
        {items_[2].sprites[0], 0x480008 | 0x200 | 0x100, 8},
        {layers_[1].backdropEntries[0].sprites[0], 0x480008 | 0x200, 0x10000000},
    };
    for (const Expect& e : expected) {
        ASSERT_NE(e.sprite, nullptr);
        const uint32_t mask = 0x480008 | 0x200 | 0x30001 | 0x100;
        EXPECT_EQ(e.sprite->flags & mask, e.flags) << std::hex << e.sprite->flags;
        EXPECT_EQ(e.sprite->zOrder, e.z);
        EXPECT_EQ(Sprite_GetLayer(&w, e.sprite), 1);
    }
    // The display order: the frame's items, then the pasted one.
    const std::vector<Sprite*> list = List();
    EXPECT_EQ(list.back(), expected[3].sprite);
    // Drawn by the sprites' passes: the quick backdrop by its callback.
    Sprite_EraseAll(&w);
    Sprite_CommitAll(&w);
    Sprite_DrawAll(&w);
    EXPECT_EQ(Pixel(4, 4), Px(kRed));
    EXPECT_EQ(Pixel(42, 6), Px(kGreen));
    EXPECT_EQ(Pixel(31, 21), Px(kRed));
    // Nothing of layer 1 stamps the masks.
    EXPECT_FALSE(Obstacle(5, 5));
}

// Culling: beyond 96 pixels right of the screen's last column or 16 below its
// last row nothing is processed (masks neither); the masks skip backdrops
// ending 96 pixels left of or 16 above the window; sprites of what leaves
// the window are deleted.
TEST_F(BackdropTest, CullingMarginsAndVisibility) {
    const uint16_t block = Box(24, 4, kRed, kObstacleSolid);
    Item(block, -120, 0, 0);   // x2 = -96: stamped
    Item(block, -121, 10, 0);  // x2 = -97: not
    Item(block, 63 + 95, 20, 0);  // x1 = right + 95: stamped
    Item(block, 63 + 96, 30, 0);  // right + 96: out of reach
    Item(block, 70, 0, 1);        // layer 1, outside the window: no sprite
    Item(block, 40, 0, 1);
    Place();
    RedrawBackground(0x102);
    EXPECT_TRUE(Obstacle(-100, 1));
    EXPECT_FALSE(Obstacle(-100, 11));
    EXPECT_TRUE(Obstacle(63 + 96, 21));
    EXPECT_FALSE(Obstacle(63 + 97, 31));
    EXPECT_EQ(items_[4].sprites[0], nullptr);
    ASSERT_NE(items_[5].sprites[0], nullptr);
    // The window moves right: the sprite leaves with it.
    frame_.scrollX = 70;
    RedrawBackground(0x202);
    EXPECT_EQ(items_[5].sprites[0], nullptr);
    EXPECT_NE(items_[4].sprites[0], nullptr);
}

// A backdrop crossing both edges of a layer wrapping both ways has four
// sprites (copies 0, 3, 2, 1 at the shifted places); one crossing one edge of
// a layer wrapping one way has two. When the backdrop stops crossing, its
// copies go.
TEST_F(BackdropTest, WrappedCopiesAsSprites) {
    frame_.width = 40;
    frame_.height = 30;
    Item(Box(20, 20, kGreen, kObstacleNone), -10, -5, 1);
    Place();
    layers_[1].values.flags |= kLayerWrapX | kLayerWrapY;
    RedrawBackground(0x102);
    const WindowRect expected[4] = {{-10, -5, 10, 15}, {30, -5, 50, 15}, {-10, 25, 10, 45}, {30, 25, 50, 45}};
    for (int32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        Sprite* s = items_[0].sprites[c];
        ASSERT_NE(s, nullptr);
        SurfaceRect r{};
        Sprite_GetNewRect(&w, s, &r);
        EXPECT_EQ(r, (SurfaceRect{expected[c].x1, expected[c].y1, expected[c].x2, expected[c].y2}));
        EXPECT_EQ(s->zOrder, c);
    }
    // Each copy draws the shape at its own place.
    Sprite_EraseAll(&w);
    Sprite_CommitAll(&w);
    Sprite_DrawAll(&w);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{35, 0}, std::pair{0, 30}, std::pair{35, 30}})
        EXPECT_EQ(Pixel(x, y), Px(kGreen)) << x << "," << y;
    // Only horizontally: copies 0 and 1.
    layers_[1].values.flags &= ~kLayerWrapY;
    RedrawBackground(0x202);
    EXPECT_NE(items_[0].sprites[0], nullptr);
    EXPECT_NE(items_[0].sprites[1], nullptr);
    EXPECT_EQ(items_[0].sprites[2], nullptr);
    EXPECT_EQ(items_[0].sprites[3], nullptr);
    // Scroll -45 on the wrapping layer: a remainder of -5, the backdrop at 5
    // no longer crosses and its copy goes.
    items_[0].x = 0;
    frame_.scrollX = -45;
    RedrawBackground(0x202);
    SurfaceRect r{};
    Sprite_GetNewRect(&w, items_[0].sprites[0], &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(items_[0].sprites[1], nullptr);
}

TEST(WrappedCopiesOrder, BothAxesThenOne) {
    WindowRect rects[4];
    int32_t copies[4];
    ASSERT_EQ(WrappedCopies({-10, -5, 10, 15}, 0x60, 200, 150, rects, copies), 4);
    EXPECT_EQ((std::vector<int32_t>(copies, copies + 4)), (std::vector<int32_t>{0, 3, 2, 1}));
    ASSERT_EQ(WrappedCopies({-10, 5, 10, 15}, 0x60, 200, 150, rects, copies), 2);
    EXPECT_EQ((std::vector<int32_t>(copies, copies + 2)), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(rects[1].x1, 190);
}

// ScrollObjects: an object of a layer with coefficient 0.5 keeps its place in
// the layer (100 -> 101 moves it 1 pixel, 101 -> 102 none); an object with
// 0x800 moves with the window; a layer's pending move moves its objects back.
TEST_F(BackdropTest, ScrollObjectsKeepsObjectsInTheirLayers) {
    std::vector<ObjectRecord> objects(3);
    std::vector<ObjectListEntry> list(3);
    for (size_t i = 0; i < 3; ++i) {
        objects[i].header.creationId = 1;
        objects[i].header.runHeader = &rh_;
        objects[i].header.layer = 1;
        objects[i].header.x = 300;
        objects[i].header.y = 40;
        objects[i].header.chainLink = -1;
        list[i].object = &objects[i];
    }
    objects[1].header.flags = kObjectKeepsWindowPlace;
    objects[2].header.layer = 2;
    rh_.objectList = list.data();
    rh_.objectCapacity = 3;
    layers_[1].values.flags |= kLayerScrollX;
    layers_[1].values.xCoefficient = 0.5f;
    rh_.scrollX = 100;
    ScrollObjects(101, 0);
    EXPECT_EQ(objects[0].header.x, 301);
    EXPECT_EQ(objects[1].header.x, 301);
    EXPECT_EQ(objects[2].header.x, 300);
    ScrollObjects(102, 0);
    EXPECT_EQ(objects[0].header.x, 301);
    EXPECT_EQ(objects[1].header.x, 302);
    EXPECT_EQ(rh_.scrollStepX, 1);
    // The activity area follows the window.
    EXPECT_EQ(rh_.windowBorders.left, 102 - 64);
    // ... its right side within the frame (200 wide), else the destroy area's.
    EXPECT_EQ(rh_.windowBorders.right, 680);
    EXPECT_EQ(rh_.windowBorders.top, -300);
    // A pending move of layer 2 counts as a scroll: its objects move back by it.
    layers_[2].pendingDx = 7;
    ScrollObjects(102, 0);
    EXPECT_EQ(objects[2].header.x, 293);
    EXPECT_EQ(objects[0].header.x, 301);
    rh_.objectList = nullptr;
    rh_.objectCapacity = 0;
}

TEST_F(BackdropTest, AdoptPendingScrollAtLayerZerosSpeed) {
    layers_[0].values.xCoefficient = 0.5f;
    frame_.backgroundScrollX = 100;
    rh_.pendingScrollX = 101;  // 50 at half speed, as 100: the picture stays
    AdoptPendingScroll();
    EXPECT_EQ(frame_.backgroundScrollX, 100);
    EXPECT_EQ(frame_.scrollX, 101);
    rh_.pendingScrollX = 102;
    AdoptPendingScroll();
    EXPECT_EQ(frame_.backgroundScrollX, 102);
}

// Layer 0 at a speed whose scrolls pass 32 bits (a coefficient from a file):
// the picture's scroll stops at the limits, so two scrolls past them look the
// same, a change across the whole range redraws everything, and the masks of
// a frame kept whole are placed at the limit.
TEST_F(BackdropTest, ScrollsAtAHugeLayerZeroSpeedStopAtTheLimits) {
    Item(Box(30, 5, kGreen, kObstacleSolid), 5, 40, 0);
    Place();
    RedrawBackground(0x102);
    layers_[0].values.flags |= kLayerScrollX | kLayerScrollY;
    layers_[0].values.xCoefficient = 1e30f;
    layers_[0].values.yCoefficient = NAN;
    rh_.pendingScrollX = 4;
    rh_.pendingScrollY = 3;
    AdoptPendingScroll();
    EXPECT_EQ(frame_.backgroundScrollX, 4);
    EXPECT_EQ(frame_.backgroundScrollY, 0);  // no move at that speed
    rh_.pendingScrollX = 5;
    AdoptPendingScroll();
    EXPECT_EQ(frame_.backgroundScrollX, 4);
    EXPECT_EQ(frame_.scrollX, 5);
    Modes().clear();
    rh_.pendingScrollX = -5;
    ScrollBackground();
    EXPECT_EQ(Modes(), (std::vector<uint32_t>{0x202}));
    EXPECT_EQ(frame_.backgroundScrollX, -5);
    EXPECT_EQ(frame_.scrollX, -5);
    frame_.flags |= kFrameMasksOutside;
    RedrawBackground(0x102);
    EXPECT_EQ(frame_.scrollX, -5);
}

// Scrolling 4 pixels right and 3 down reuses the picture and redraws the
// strips: screen and masks equal those of a full rebuild at the new place.
// Scrolling by more than three quarters redraws everything (0x202).
TEST_F(BackdropTest, ScrollBackgroundEqualsAFullRebuild) {
    const uint32_t stripes = Solid(9, 7, kRed);
    for (int32_t i = 0; i < 6; ++i) Item(ImageBackdrop(stripes, i % 2 ? kObstacleSolid : kObstaclePlatform), 11 * i, 7 * i, 0);
    Item(Box(30, 5, kGreen, kObstacleSolid), 5, 40, 0);
    Item(Box(50, 4, kBlue, kObstacleNone), 60, 45, 0);
    Place();
    RedrawBackground(0x102);
    rh_.pendingScrollX = 4;
    rh_.pendingScrollY = 3;
    ScrollBackground();
    EXPECT_EQ(Modes(), (std::vector<uint32_t>{0x222, 0x222}));
    EXPECT_EQ(rh_.scrollX, 4);
    const std::vector<uint32_t> scrolled = Pixels();
    std::vector<int32_t> scrolledMasks;
    for (int32_t y = -2; y < kH + 2; ++y)
        for (int32_t x = -2; x < kW + 2; ++x) scrolledMasks.push_back(Obstacle(x, y) + 2 * Platform(x, y));
    RedrawBackground(0x102);
    EXPECT_EQ(Pixels(), scrolled);
    std::vector<int32_t> fullMasks;
    for (int32_t y = -2; y < kH + 2; ++y)
        for (int32_t x = -2; x < kW + 2; ++x) fullMasks.push_back(Obstacle(x, y) + 2 * Platform(x, y));
    EXPECT_EQ(fullMasks, scrolledMasks);
    // Too far: everything again.
    Modes().clear();
    rh_.pendingScrollX = 4 + kW * 3 / 4 + 1;
    ScrollBackground();
    EXPECT_EQ(Modes(), (std::vector<uint32_t>{0x202}));
    EXPECT_EQ(frame_.backgroundScrollX, 4 + kW * 3 / 4 + 1);
}

// A rebuild at a frame's start, restart or the end of its fade-in paints the
// bare background over what the objects drew: a static sprite drawn once (a
// text's) is drawn again at the next draw pass, and an object of the redraw
// chain is queued again; a background object is the rebuild's own, an
// object with a sprite is redrawn through it, and the display routine of an
// object outside the chain (a sub-application's steps its child) is no
// drawing to queue. A scroll's strips re-place the objects themselves and
// queue nothing more.
TEST_F(BackdropTest, FrameStartRebuildsDrawTheObjectsAgain) {
    static WindowContext* window;
    static int32_t draws;
    static std::vector<int32_t> queued;
    window = &w;
    draws = 0;
    queued.assign(4, 0);
    auto paint = [](Sprite*, int32_t message, intptr_t) -> intptr_t {
        if (message != SPRITE_CALLBACK_DRAW) return 0;
        ++draws;
        Window_FillRect(window, 20, 10, 29, 17, kGreen);
        return 0;
    };
    Sprite* text = Sprite_CreateOwnerDraw(&w, 20, 10, 30, 18, 0, 0, 0, SPRITE_STATIC | SPRITE_NEVER_ERASED | SPRITE_OWNER_DRAWN,
                                          0, paint);
    ASSERT_NE(text, nullptr);
    std::vector<ObjectRecord> objects(4);
    std::vector<ObjectListEntry> list(4);
    for (size_t i = 0; i < 4; ++i) {
        objects[i].header.creationId = 1;
        objects[i].header.runHeader = &rh_;
        objects[i].header.number = static_cast<int16_t>(i);
        list[i].object = &objects[i];
    }
    objects[0].header.flags = kObjectQuickDisplay | kObjectSprite;
    objects[0].header.baseDisplayRoutine = [](ObjectRecord*) -> intptr_t { return ++queued[0], 0; };
    objects[1].header.flags = kObjectBackground | kObjectQuickDisplay | kObjectSprite;
    objects[1].header.baseDisplayRoutine = [](ObjectRecord*) -> intptr_t { return ++queued[1], 0; };
    objects[2].header.flags = kObjectSprite;
    objects[2].header.flags2 = kObject2HasSprite;
    objects[2].header.baseDisplayRoutine = [](ObjectRecord*) -> intptr_t { return ++queued[2], 0; };
    objects[3].header.baseDisplayRoutine = [](ObjectRecord*) -> intptr_t { return ++queued[3], 0; };
    rh_.objectList = list.data();
    rh_.objectCapacity = 4;
    const auto displayUpdate = [&] {
        Sprite_EraseAll(&w);
        Sprite_CommitAll(&w);
        Sprite_DrawAll(&w);
    };
    Place();
    RedrawBackground(0x102);
    displayUpdate();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(Pixel(25, 12), Px(kGreen));
    for (const uint32_t mode : {0x102u, 0xAu}) {
        SCOPED_TRACE(mode);
        const int32_t before = draws;
        RedrawBackground(mode);
        EXPECT_EQ(Pixel(25, 12), Px(kBack));
        displayUpdate();
        EXPECT_EQ(draws, before + 1);
        EXPECT_EQ(Pixel(25, 12), Px(kGreen));
        EXPECT_EQ(Pixel(30, 12), Px(kBack));
    }
    EXPECT_EQ(queued, (std::vector<int32_t>{3, 0, 0, 0}));
    // A static sprite nothing touched stays as drawn.
    displayUpdate();
    EXPECT_EQ(draws, 3);
    RedrawBackground(0x222);
    EXPECT_EQ(queued, (std::vector<int32_t>{3, 0, 0, 0}));
    rh_.objectList = nullptr;
    rh_.objectCapacity = 0;
}

// With the upper layers' sprites drawn, a scroll moves the picture with them
// and redraws only the strips and what changed; tick after tick the window
// equals a full redraw at the new place. Layer 2 scrolls twice as fast, so
// its sprites move (and leave) against the picture.
TEST_F(BackdropTest, ScrolledSpritesEqualAFullRedraw) {
    RingScene();
    RedrawBackground(0x106);
    const struct {
        int32_t x, y;
    } ticks[] = {{8, 4}, {12, 4}, {12, 9}, {7, 13}, {16, 13}, {20, 8}, {34, 8}, {30, 20}, {44, 17}, {56, 29}, {50, 26}};
    for (const auto& t : ticks) {
        rh_.pendingScrollX = t.x;
        rh_.pendingScrollY = t.y;
        ScrollBackground();
        const std::vector<uint32_t> scrolled = Pixels();
        RedrawBackground(0x106);
        ASSERT_EQ(Pixels(), scrolled) << "at " << t.x << ", " << t.y;
    }
}

// While the window's picture is held (its window minimised) a scroll paints
// nothing and moves no picture, but the masks follow it as a rebuild at the
// new place makes them; given back, the rebuild that shows the window again
// draws what a full redraw draws.
TEST_F(BackdropTest, HeldScrollsMoveTheMasksAndPaintNothing) {
    RingScene();
    RedrawBackground(0x106);
    const auto masks = [&] {
        std::vector<int32_t> out;
        for (int32_t y = -2; y < kH + 2; ++y)
            for (int32_t x = -2; x < kW + 2; ++x) out.push_back(Obstacle(x, y) + 2 * Platform(x, y));
        return out;
    };
    Sprite_HoldPixels(&w, 1);
    const std::vector<uint32_t> held = Pixels();
    const uint32_t passes = app->drawPassCount;
    const struct {
        int32_t x, y;
    } ticks[] = {{6, 3}, {10, 3}, {10, 8}, {40, 30}, {44, 26}};
    for (const auto& t : ticks) {
        rh_.pendingScrollX = t.x;
        rh_.pendingScrollY = t.y;
        ScrollBackground();
        ASSERT_EQ(rh_.scrollX, t.x);
        ASSERT_EQ(Pixels(), held) << "at " << t.x << ", " << t.y;
        const std::vector<int32_t> scrolled = masks();
        RedrawBackground(0x106);
        ASSERT_EQ(Pixels(), held);
        ASSERT_EQ(masks(), scrolled) << "at " << t.x << ", " << t.y;
    }
    EXPECT_EQ(app->drawPassCount, passes);
    Sprite_HoldPixels(&w, 0);
    RedrawBackground(kRedrawCallerPresents | kRedrawPlaceObjects);
    const std::vector<uint32_t> shown = Pixels();
    EXPECT_NE(shown, held);
    RedrawBackground(0x106);
    EXPECT_EQ(Pixels(), shown);
}

// Long scrolls: across the frame and back on each axis by small steps,
// diagonally, and by steps up to three quarters of the window (further ones
// redraw everything); the sprites follow the picture, which moves by where
// its rows start, or (with a sprite that saves its own background) are
// erased before its pixels move. With a room of one row around the picture
// it goes back to the room's middle many times, and steps of more than a
// row move the pixels.
// Tick after tick the window equals a full redraw at the new place; after
// the last tick, what reads the screen (a copy, the saved picture, the
// collision mask) and what draws through its device context (text, a line)
// see what they see after a full redraw.
TEST_F(BackdropTest, LongScrollsEqualAFullRedraw) {
    RingScene();
    std::vector<std::pair<int32_t, int32_t>> ticks;
    int32_t x = 0, y = 0;
    const auto to = [&](int32_t nx, int32_t ny) { ticks.push_back({x = nx, y = ny}); };
    while (x < 136) to(std::min(x + 4, 136), y);
    while (x > 0) to(std::max(x - 4, 0), y);
    while (x < 136) to(std::min(x + 4, 136), y);
    while (y < 102) to(x, std::min(y + 1, 102));
    while (x > 0) to(std::max(x - 7, 0), y);
    while (y > 0) to(x, std::max(y - 2, 0));
    while (x < 120) to(x + 5, y + (x % 3 == 0 ? 4 : 0));
    // Steps of more than the window redraw everything, into the moved rows.
    for (const auto& [dx, dy] : {std::pair{-47, 0}, std::pair{47, 35}, std::pair{-30, -35}, std::pair{20, 30},
                                 std::pair{100, 0}, std::pair{-47, -35}, std::pair{40, 0}, std::pair{-90, 60},
                                 std::pair{0, 35}, std::pair{70, -50}, std::pair{-1, -1}})
        to(std::clamp(x + dx, 0, 136), std::clamp(y + dy, 0, 102));
    const int32_t pitch = w.screen->implementation->pitch;
    struct RoomReset {
        ~RoomReset() { SetPictureRoomSide(0); }
    } roomReset;
    // The room is made at the picture's first move and stays: the small one
    // first, and the default one on a screen made again.
    for (bool smallRoom : {true, false}) {
        if (!smallRoom) {
            cSurfaceImplementation* again = SurfacePrototypes().DIBSectionPrototypes[4].implementation->NewInstance(kW, kH);
            ASSERT_NE(again, nullptr);
            ASSERT_EQ(w.screenImpl->Blit(again, 0, 0, 0, 0, kW, kH, 0, 0, 0, 0), 1);
            SetSurfacePrototype(w.screen, again);
            w.screenImpl = again;
        }
        for (bool follow : {true, false}) {
            SCOPED_TRACE(testing::Message() << (follow ? "following" : "erased first") << (smallRoom ? ", small room" : ""));
            // A sprite that saves its own background keeps the others from
            // following the picture; it draws nothing.
            Sprite* blocker = follow ? nullptr
                                     : Sprite_CreateOwnerDraw(&w, 10, 10, 20, 20, 3, 0, 0, SPRITE_OWNER_SAVES, 0,
                                                              [](Sprite*, int32_t, intptr_t) -> intptr_t { return 0; });
            ASSERT_EQ(blocker == nullptr, follow);
            SetPictureRoomSide(smallRoom ? size_t(pitch + 16) : 0);
            rh_.pendingScrollX = rh_.pendingScrollY = 0;
            AdoptPendingScroll();
            RedrawBackground(0x106);
            std::vector<uint32_t> scrolled;
            // How the rows moved: by the step, back to the room's middle, or not.
            int32_t moved = 0, recentredX = 0, recentredY = 0;
            cSurfaceImplementation* screen = w.screen->implementation;
            for (const auto& [tx, ty] : ticks) {
                const ptrdiff_t delta = ptrdiff_t(ty - rh_.scrollY) * screen->rowStep + ptrdiff_t(tx - rh_.scrollX) * 4;
                uint8_t* before = screen->row0;
                const bool vertical = ty != rh_.scrollY;
                rh_.pendingScrollX = tx;
                rh_.pendingScrollY = ty;
                ScrollBackground();
                if (screen->row0 - before == delta)
                    ++moved;
                else if (screen->row0 != before)
                    ++(vertical ? recentredY : recentredX);
                scrolled = Pixels();
                RedrawBackground(0x106);
                ASSERT_EQ(Pixels(), scrolled) << "at " << tx << ", " << ty;
            }
            // Sprites that cannot follow leave the pixels to move.
            EXPECT_GT(moved, follow ? 100 : -1);
            EXPECT_EQ(moved + recentredX + recentredY > 0, follow);
            EXPECT_GE(recentredX, follow && smallRoom ? 2 : 0);
            EXPECT_GE(recentredY, follow && smallRoom ? 2 : 0);
            // One more tick, read before and after a full redraw.
            rh_.pendingScrollX = 60;
            rh_.pendingScrollY = 40;
            ScrollBackground();
            const auto readings = [&] {
                std::vector<uint8_t> out(size_t(w.screen->GetDIBSize()));
                EXPECT_EQ(w.screen->SaveToDIB(out.data(), nullptr, 0), 1);
                std::unique_ptr<cSurfaceImplementation> copy(
                    SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(kW, kH));
                EXPECT_EQ(screen->Blit(copy.get(), 0, 0, 3, 2, kW - 3, kH - 2, 0, 0, 0, 0), 1);
                for (int32_t row = 0; row < kH; ++row) {
                    const uint8_t* from = copy->row0 + ptrdiff_t(row) * copy->rowStep;
                    out.insert(out.end(), from, from + 4 * kW);
                }
                screen->SetTransparentColor(kBack);
                std::vector<uint8_t> mask(size_t(screen->BuildCollisionMask(nullptr, 0)));
                EXPECT_EQ(screen->BuildCollisionMask(mask.data(), 0), int32_t(mask.size()));
                out.insert(out.end(), mask.begin(), mask.end());
                const std::vector<uint32_t> undrawn = Pixels();
                EXPECT_NE(screen->TextOutA("Wq", 2, 5, 20, 0, nullptr, 0x00FFFFFF, nullptr, 0, 0, 0, 0), 0);
                const plat::Point line[] = {{2, 45}, {60, 3}, {30, 40}};
                Window_Polyline(&w, line, 2);
                const std::vector<uint32_t> drawn = Pixels();
                // What the device context drew is in the picture.
                size_t changed = 0;
                for (size_t i = 0; i < drawn.size(); ++i) changed += drawn[i] != undrawn[i];
                EXPECT_GT(changed, 40u);
                out.insert(out.end(), reinterpret_cast<const uint8_t*>(drawn.data()),
                           reinterpret_cast<const uint8_t*>(drawn.data() + drawn.size()));
                return out;
            };
            const std::vector<uint8_t> afterScroll = readings();
            RedrawBackground(0x106);
            EXPECT_EQ(readings(), afterScroll);
            SetPictureRoomSide(0);
            if (blocker) Sprite_Delete(&w, blocker);
            if (HasFailure()) return;
        }
    }
}

// What moves with the picture is not drawn again: a mark made on a layer-1
// backdrop after the display moves with it.
TEST_F(BackdropTest, AScrollMovesDrawnBackdropsWithThePicture) {
    Item(Box(20, 10, kGreen, kObstacleSolid), 4, 30, 0);
    Item(ImageBackdrop(Solid(12, 10, kBlue), kObstacleNone), 20, 12, 1);
    Place();
    RedrawBackground(0x106);
    ASSERT_EQ(Pixel(25, 15), Px(kBlue));
    w.screen->SetPixel(25, 15, kRed);
    rh_.pendingScrollX = 4;
    rh_.pendingScrollY = 2;
    ScrollBackground();
    EXPECT_EQ(Pixel(21, 13), Px(kRed));
    EXPECT_EQ(Pixel(22, 13), Px(kBlue));
    EXPECT_EQ(Pixel(3, 28), Px(kGreen));
    // Moved, the backdrop is drawn again: the mark goes.
    rh_.pendingScrollX = 4;
    rh_.pendingScrollY = 2;
    layers_[1].xOffset = 1;
    RedrawBackground(0x106);
    EXPECT_EQ(Pixel(15, 13), Px(kBlue));
    EXPECT_EQ(Pixel(21, 13), Px(kBlue));
    EXPECT_EQ(Pixel(26, 13), Px(kBlue));
    EXPECT_EQ(Pixel(27, 13), Px(kBack));
}

// --- pasted backdrops ---

struct EngineLog {
    std::vector<std::string> calls;
};
EngineLog engineLog;
intptr_t CreateBody(ObjectRecord*, int32_t x, int32_t y, int32_t image, int32_t obstacle) {
    engineLog.calls.push_back("create " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(image) +
                              " " + std::to_string(obstacle));
    return 40 + static_cast<intptr_t>(engineLog.calls.size());
}
void DestroyBody(ObjectRecord*, uint32_t body) { engineLog.calls.push_back("destroy " + std::to_string(body)); }
struct Engine {
    ObjectRecord record{};
    PhysicsEngineData data{};
};
Engine engine;
ObjectRecord* FindEngine(RunHeader*) { return &engine.record; }

BackdropEntry Pasted(uint32_t image, int32_t x, int32_t y, uint16_t layer, uint16_t obstacle = kObstacleSolid) {
    BackdropEntry e{};
    e.x = x;
    e.y = y;
    e.image = static_cast<uint16_t>(image);
    e.fine = 1;
    e.layer = layer;
    e.obstacle = obstacle;
    return e;
}

TEST_F(BackdropTest, PastingTheSameImageTwiceKeepsOneEntry) {
    const uint32_t a = Solid(4, 4, kRed), b = Solid(4, 4, kGreen);
    AddBackdropEntry(Pasted(a, 10, 10, 1));
    AddBackdropEntry(Pasted(b, 20, 10, 1));
    AddBackdropEntry(Pasted(a, 10, 10, 1, kObstaclePlatform));
    ASSERT_EQ(layers_[1].backdropEntryCount, 2);
    EXPECT_EQ(layers_[1].backdropEntries[0].image, b);
    EXPECT_EQ(layers_[1].backdropEntries[1].image, a);
    EXPECT_EQ(layers_[1].backdropEntries[1].obstacle, kObstaclePlatform);
    // The sprites follow their elements.
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(layers_[1].backdropEntries[i].sprites[0]->userData,
                  reinterpret_cast<uintptr_t>(&layers_[1].backdropEntries[i]));
    // An earlier paste with an ink effect is not the same: a second entry.
    BackdropEntry inked = Pasted(b, 40, 10, 1);
    inked.inkEffect = 1;
    AddBackdropEntry(inked);
    AddBackdropEntry(Pasted(b, 40, 10, 1));
    EXPECT_EQ(layers_[1].backdropEntryCount, 4);
    // A layer the frame does not have takes nothing.
    AddBackdropEntry(Pasted(b, 40, 10, 7));
}

// The list grows by 16: the 17th entry goes in; the frame's maximum stops
// further pastes, the first one excepted; a failed growth, even after the
// purge, leaves the list as it was.
TEST_F(BackdropTest, ListGrowthMaximumAndFailure) {
    const uint32_t a = Solid(2, 2, kRed);
    for (int32_t i = 0; i < 17; ++i) AddBackdropEntry(Pasted(a, i * 3, 0, 2));
    ASSERT_EQ(layers_[2].backdropEntryCount, 17);
    EXPECT_EQ(layers_[2].backdropEntries[16].x, 48);
    frame_.value16 = 17;
    AddBackdropEntry(Pasted(a, 100, 0, 2));
    EXPECT_EQ(layers_[2].backdropEntryCount, 17);
    frame_.value16 = 0;
    AddBackdropEntry(Pasted(a, 1, 1, 0, kObstacleNone));
    EXPECT_EQ(layers_[0].backdropEntryCount, 1);
    static int purges = 0;
    purges = 0;
    Backdrops().reallocate = [](void*, size_t) -> void* { return nullptr; };
    Backdrops().purgeMemory = [] { ++purges; };
    AddBackdropEntry(Pasted(a, 1, 1, 1));
    EXPECT_EQ(layers_[1].backdropEntryCount, 0);
    EXPECT_EQ(purges, 1);
    frame_.value16 = 0xFFFF;
    Backdrops() = savedHooks_;
    for (int32_t i = 0; i < 14; ++i) AddBackdropEntry(Pasted(a, i * 3, 5, 0));
    ASSERT_EQ(layers_[0].backdropEntryCount, 15);
    Backdrops().reallocate = [](void*, size_t) -> void* { return nullptr; };
    Backdrops().purgeMemory = [] { ++purges; };
    AddBackdropEntry(Pasted(a, 99, 5, 0));
    EXPECT_EQ(layers_[0].backdropEntryCount, 15);
    EXPECT_EQ(purges, 2);
}

// Deleting at a point: box entries by their rectangle, fine ones by their
// mask, wrapped copies too; the layer asks for its redraw.
TEST_F(BackdropTest, DeletingAtAPoint) {
    std::vector<uint32_t> px(8 * 8, 0);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 4; ++x) px[size_t(y) * 8 + x] = plat::PixelOfColour(kRed);
    const uint32_t half = Bank_AddImage(app, 8, 8, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()), nullptr);
    AddBackdropEntry(Pasted(half, 10, 10, 1));
    BackdropEntry boxed = Pasted(half, 30, 10, 1);
    boxed.fine = 0;
    AddBackdropEntry(boxed);
    AddBackdropEntry(Pasted(half, 196, 20, 1));
    layers_[1].values.flags |= kLayerWrapX;
    DeleteBackdropsAtPoint(1, 16, 12, 1);  // the mask's empty half
    EXPECT_EQ(layers_[1].backdropEntryCount, 3);
    DeleteBackdropsAtPoint(1, 35, 12, 1);  // a box entry: its rectangle
    EXPECT_EQ(layers_[1].backdropEntryCount, 2);
    DeleteBackdropsAtPoint(1, -2, 22, 1);  // the wrapped copy of the one at 196
    ASSERT_EQ(layers_[1].backdropEntryCount, 1);
    EXPECT_EQ(layers_[1].backdropEntries[0].x, 10);
    EXPECT_EQ(layers_[1].values.flags & kLayerRedrawRequested, kLayerRedrawRequested);
    EXPECT_EQ(rh_.redrawRequests & kRedrawLayer, kRedrawLayer);
    DeleteBackdropsAtPoint(1, 11, 12, 1);
    EXPECT_EQ(layers_[1].backdropEntryCount, 0);
}

// Obstacles and platforms get a body of the physics engine, given back when
// they are deleted; effect objects are cloned in and freed with the entries.
TEST_F(BackdropTest, EngineBodiesAndEffects) {
    engineLog = {};
    engine.record.header.typeDataOffset = offsetof(Engine, data);
    engine.data.createBackdropBody = CreateBody;
    engine.data.destroyBackdropBody = DestroyBody;
    Objects().FindPhysicsEngineObject = FindEngine;
    const uint32_t a = Solid(4, 4, kRed);
    AddBackdropEntry(Pasted(a, 5, 6, 1));
    AddBackdropEntry(Pasted(a, 15, 6, 1, kObstacleNone));
    AddBackdropEntry(Pasted(a, 25, 6, 2, kObstaclePlatform));
    EXPECT_EQ(layers_[1].backdropEntries[0].body, 41u);
    EXPECT_EQ(layers_[1].backdropEntries[1].body, 0u);
    DeleteLayerBackdrops(1);
    DeleteLayerBackdrops(2);
    EXPECT_EQ(engineLog.calls, (std::vector<std::string>{"create 5,6 " + std::to_string(a) + " 1",
                                                         "create 25,6 " + std::to_string(a) + " 2", "destroy 41",
                                                         "destroy 42"}));
    EXPECT_EQ(layers_[1].backdropEntries, nullptr);
    // An entry with an effect object holds its own clone (freed by the list).
    CEffectEx* effect = NewEffect();
    ASSERT_NE(effect, nullptr);
    BackdropEntry inked = Pasted(a, 5, 6, 1);
    inked.inkEffect = 13;
    inked.inkParameter = reinterpret_cast<uintptr_t>(effect);
    AddBackdropEntry(inked);
    EXPECT_NE(layers_[1].backdropEntries[0].inkParameter, reinterpret_cast<uintptr_t>(effect));
    DeleteEffect(effect);
    Objects().FindPhysicsEngineObject = nullptr;
}

// Showing and hiding a layer: the hide deletes its sprites and clears
// visible; the show makes them again.
TEST_F(BackdropTest, LayerHideAndShow) {
    Item(Box(6, 6, kGreen, kObstacleNone), 4, 4, 1);
    Place();
    AddBackdropEntry(Pasted(Solid(4, 4, kRed), 20, 4, 1));
    RedrawBackground(0x102);
    ASSERT_NE(items_[0].sprites[0], nullptr);
    layers_[1].values.flags |= kLayerHidePending;
    RedrawBackground(0x102);
    EXPECT_EQ(items_[0].sprites[0], nullptr);
    EXPECT_EQ(layers_[1].backdropEntries[0].sprites[0], nullptr);
    EXPECT_EQ(layers_[1].values.flags & (kLayerVisible | kLayerHidePending), 0u);
    layers_[1].values.flags |= kLayerShowPending;
    RedrawBackground(0x102);
    EXPECT_NE(items_[0].sprites[0], nullptr);
    EXPECT_NE(layers_[1].backdropEntries[0].sprites[0], nullptr);
    EXPECT_EQ(layers_[1].values.flags & (uint32_t{kLayerVisible} | kLayerShowPending), uint32_t{kLayerVisible});
}

// --- shapes ---

struct ShapeCase {
    const char* what;
    ShapeFields shape;
    int32_t x, y, w, h;
    uint32_t effect;
    std::vector<std::pair<std::pair<int32_t, int32_t>, uint32_t>> pixels;  // point, colour (0: background)
};

TEST_F(BackdropTest, DrawBackdropObjectPixels) {
    const ShapeCase cases[] = {
        {"line down", {1, kRed, kShapeLine, kFillNone}, 2, 2, 10, 10, 0, {{{2, 2}, kRed}, {{7, 7}, kRed}, {{11, 2}, 0}}},
        {"line mirrored", {1, kRed, kShapeLine, kFillNone, 0x1}, 2, 2, 10, 10, 0,
         {{{12, 2}, kRed}, {{2, 2}, 0}, {{7, 7}, kRed}}},
        {"thick line", {3, kRed, kShapeLine, kFillNone}, 2, 10, 20, 0, 0, {{{10, 10}, kRed}, {{10, 14}, 0}}},
        {"rectangle with border", {2, kRed, kShapeRectangle, kFillSolid, kGreen}, 4, 4, 10, 8, 0,
         {{{4, 4}, kRed}, {{5, 5}, kRed}, {{6, 6}, kGreen}, {{13, 11}, kRed}, {{11, 9}, kGreen}, {{12, 9}, kRed}, {{14, 4}, 0}}},
        {"negative size", {0, 0, kShapeRectangle, kFillSolid, kGreen}, 14, 12, -10, -8, 0,
         {{{4, 4}, kGreen}, {{13, 11}, kGreen}, {{14, 12}, 0}}},
        {"solid through a temporary surface", {0, 0, kShapeRectangle, kFillSolid, kGreen}, 4, 4, 6, 6, 2,
         {{{4, 4}, 0xFFFFFFFF}, {{9, 9}, 0xFFFFFFFF}, {{10, 10}, 0}}},
        {"vertical gradient", {0, 0, kShapeRectangle, kFillGradient, kRed, kBlue, 1}, 0, 0, 10, 32, 0,
         {{{5, 0}, 0xFFFFFFFD}, {{5, 31}, 0xFFFFFFFE}, {{0, 31}, 0xFFFFFFFE}}},
        {"horizontal gradient", {0, 0, kShapeRectangle, kFillGradient, kRed, kBlue, 0}, 0, 0, 32, 10, 0,
         {{{0, 5}, 0xFFFFFFFD}, {{31, 5}, 0xFFFFFFFE}, {{31, 0}, 0xFFFFFFFE}}},
        {"ellipse", {0, 0, kShapeEllipse, kFillSolid, kGreen}, 10, 10, 20, 20, 0,
         {{{20, 20}, kGreen}, {{10, 10}, 0}, {{29, 29}, 0}}},
        {"unknown fill", {0, 0, kShapeRectangle, 9, kGreen}, 0, 0, 10, 10, 0, {{{5, 5}, 0}}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        cSurfaceImplementation* s = w.screen->implementation;
        for (int32_t y = 0; y < kH; ++y) std::memset(s->row0 + ptrdiff_t(y) * s->rowStep, 0, size_t(kW) * 4);
        const Bytes bytes = quillwriters::QuickBackdropData({}, c.shape);
        DrawBackdropObject(w.screen, ReadShapeRecord(bytes.data() + kBackdropShapeAt), c.x, c.y, c.w, c.h, 0,
                           c.effect, c.effect == 2 ? 0 : 0, 0);
        for (const auto& [point, colour] : c.pixels) {
            const uint32_t got = Pixel(point.first, point.second) & 0xFFFFFF;
            const uint32_t red = (Px(kRed) & 0xFF) ? got & 0xFF : got >> 16 & 0xFF;
            const uint32_t blue = (Px(kRed) & 0xFF) ? got >> 16 & 0xFF : got & 0xFF;
            if (colour == 0xFFFFFFFF)
                EXPECT_NE(got, 0u) << point.first << "," << point.second;
            else if (colour == 0xFFFFFFFD)  // mostly the first colour (red)
                EXPECT_TRUE(red > 0xC0 && blue < 0x40) << std::hex << got;
            else if (colour == 0xFFFFFFFE)  // mostly the second (blue)
                EXPECT_TRUE(blue > 0xC0 && red < 0x40) << std::hex << got;
            else
                EXPECT_EQ(got, colour ? Px(colour) & 0xFFFFFF : 0u) << point.first << "," << point.second;
        }
    }
}

// A motif tiled from the shape's corner, cut by the clip rectangle: the tiles
// stay aligned on the shape.
TEST_F(BackdropTest, MotifTilesUnderAClip) {
    std::vector<uint32_t> px(4 * 4, plat::PixelOfColour(kBlue));
    px[0] = plat::PixelOfColour(kRed);
    const uint32_t tile = Bank_AddImage(app, 4, 4, 0, 0, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()), nullptr);
    w.screen->SetClipRect(9, 9, 10, 10);
    DrawBackdropObject(w.screen, ShapeRecord{0, 0, kShapeRectangle, kFillMotif, tile, 0, 0}, 3, 3, 30, 30, 0, 0, 0, 0);
    w.screen->SetClipRect(0, 0, kW, kH);
    EXPECT_EQ(Pixel(11, 11), Px(kRed));   // 3 + 2 x 4
    EXPECT_EQ(Pixel(15, 15), Px(kRed));
    EXPECT_EQ(Pixel(12, 11), Px(kBlue));
    EXPECT_EQ(Pixel(3, 3), 0u);           // outside the clip
    EXPECT_EQ(Pixel(18, 18), Px(kBlue));
    EXPECT_EQ(Pixel(19, 19), 0u);
    // A motif of no size draws nothing.
    DrawBackdropObject(w.screen, ShapeRecord{0, 0, kShapeRectangle, kFillMotif, 999, 0, 0}, 30, 30, 10, 10, 0, 0, 0, 0);
    EXPECT_EQ(Pixel(31, 31), 0u);
}

} // namespace

// --- shapes on a display module's surface ---

namespace {

plat::ModuleHandle StubLoader(const char* path) {
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    if (name != "quilld3d9.so") return nullptr;
    return plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/display_stub.so").c_str());
}

class BackdropModuleTest : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        SetDisplayModuleLoader(StubLoader);
        ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
        module_ = GetDisplayModuleRecord(DISPLAY_MODULE_NEWER)->module;
        cSurfaceImplementation* prototype = SurfacePrototypes().ModulePrototypes[DISPLAY_MODULE_NEWER][1].implementation;
        ASSERT_NE(prototype, nullptr);
        target_ = NewSurfaceHandle();
        SetSurfacePrototype(target_, prototype->NewInstance(32, 32));
        ASSERT_TRUE(target_->IsValid());
        ASSERT_EQ(target_->GetDisplayModuleKind(), DISPLAY_MODULE_KIND_NEWER);
        Stub<void (*)()>("DisplayStub_ResetLog")();
    }
    void TearDown() override {
        FreeSurfaceHandle(target_);
        UnloadDisplayModules();
        LibraryFixture::TearDown();
    }
    template <class F> F Stub(const char* name) { return reinterpret_cast<F>(plat::GetModuleSymbol(module_, name)); }
    std::vector<DisplayStubEvent> Log() {
        auto log = Stub<int32_t (*)(DisplayStubEvent*, int32_t)>("DisplayStub_Log");
        std::vector<DisplayStubEvent> events(size_t(log(nullptr, 0)));
        log(events.data(), int32_t(events.size()));
        Stub<void (*)()>("DisplayStub_ResetLog")();
        return events;
    }

    plat::ModuleHandle module_ = nullptr;
    cSurfaceHandle* target_ = nullptr;
};

} // namespace

// A gradient rectangle on a module surface is one corner-coloured fill: top-left,
// top-right, bottom-right, bottom-left = c1, c1, c2, c2 vertically and c1, c2,
// c2, c1 horizontally. A solid rectangle with an ink effect goes through a
// temporary surface of the module, the target's rendering ended around it.
TEST_F(BackdropModuleTest, GradientCornersAndTheTemporarySurface) {
    constexpr uint32_t c1 = 0x0000FF, c2 = 0xFF0000;
    for (const uint32_t vertical : {1u, 0u}) {
        DrawBackdropObject(target_, ShapeRecord{0, 0, kShapeRectangle, kFillGradient, c1, c2, vertical}, 2, 2, 20, 10, 0,
                           0, 0, 0);
        const std::vector<DisplayStubEvent> events = Log();
        ASSERT_EQ(events.size(), 1u) << vertical;
        EXPECT_EQ(events[0].kind, DISPLAY_STUB_MODULE_FILL);
        const std::vector<uint32_t> corners(events[0].corners, events[0].corners + 4);
        EXPECT_EQ(corners, vertical ? (std::vector<uint32_t>{c1, c1, c2, c2}) : (std::vector<uint32_t>{c1, c2, c2, c1}));
    }
    DrawBackdropObject(target_, ShapeRecord{1, 0xFFFFFF, kShapeRectangle, kFillSolid, c1, 0, 0}, 4, 4, 8, 8, 0, 2, 77, 0);
    std::vector<int32_t> kinds;
    uint32_t blitEffect = 0;
    for (const DisplayStubEvent& e : Log()) {
        kinds.push_back(e.kind);
        if (e.kind == DISPLAY_STUB_BLITTED) blitEffect = e.inkEffect;
    }
    EXPECT_EQ(kinds, (std::vector<int32_t>{DISPLAY_STUB_END_RENDERING, DISPLAY_STUB_BEGIN_RENDERING, DISPLAY_STUB_BLITTED}));
    EXPECT_EQ(blitEffect, 2u);
}

namespace {

// An 8-bit logical screen: the rebuild fills and draws in palette indices;
// each pixel reads back as the colour the screen itself makes of the colour
// asked for.
TEST_F(BackdropTest, EightBitLogicalScreen) {
    // The fixture's screen gives way to an 8-bit one of the same size (the
    // masks, made for that size, stay).
    FreeSurfaceHandle(w.screen);
    Screen(kW, kH, SurfacePrototypes().MemoryPrototypes[SurfaceDepthClass(8)].implementation->NewInstance(kW, kH));
    ASSERT_EQ(w.screen->GetDepth(), 8);
    const auto asDrawn = [](uint32_t colour) {
        cSurfaceImplementation* one = SurfacePrototypes().MemoryPrototypes[SurfaceDepthClass(8)].implementation->NewInstance(1, 1);
        cSurfaceHandle* h = NewSurfaceHandle();
        SetSurfacePrototype(h, one);
        h->SetPixel(0, 0, colour);
        uint32_t out = 0;
        EXPECT_EQ(h->GetPixel(0, 0, &out), 1);
        FreeSurfaceHandle(h);
        return out;
    };
    const auto at = [&](int32_t x, int32_t y) {
        uint32_t out = 0;
        EXPECT_EQ(w.screen->GetPixel(x, y, &out), 1);
        return out;
    };
    Item(ImageBackdrop(Solid(8, 6, kRed), kObstacleSolid), 10, 5, 0);
    Item(Box(12, 4, kGreen, kObstacleNone), 30, 20, 0);
    Place();
    RedrawBackground(0x102);
    EXPECT_EQ(at(0, 0), asDrawn(kBack));
    EXPECT_EQ(at(10, 5), asDrawn(kRed));
    EXPECT_EQ(at(17, 10), asDrawn(kRed));
    EXPECT_EQ(at(18, 10), asDrawn(kBack));
    EXPECT_EQ(at(30, 20), asDrawn(kGreen));
    EXPECT_EQ(at(41, 23), asDrawn(kGreen));
    EXPECT_EQ(at(41, 24), asDrawn(kBack));
    EXPECT_NE(asDrawn(kRed), asDrawn(kGreen));
    EXPECT_TRUE(Obstacle(10, 5));
    EXPECT_FALSE(Obstacle(30, 20));
    // A scroll on the 8-bit screen equals a full rebuild too.
    rh_.pendingScrollX = 4;
    rh_.pendingScrollY = 3;
    ScrollBackground();
    const std::vector<uint32_t> scrolled = [&] {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) out.push_back(at(x, y));
        return out;
    }();
    RedrawBackground(0x102);
    std::vector<uint32_t> full;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) full.push_back(at(x, y));
    EXPECT_EQ(full, scrolled);
    EXPECT_EQ(at(6, 2), asDrawn(kRed));
}

// Background objects (object flag 0x2) take part in the rebuild at their own
// box less the frame's scroll: on layer 0 they stamp the masks by their
// definition's obstacle type; on an upper layer they become owner-drawn box
// sprites whose callback answers for its own slots only.
TEST_F(BackdropTest, BackgroundObjectsAndTheirSprites) {
    Bytes data(kDefCommonSize, 0);
    const auto put16 = [&](size_t at, uint16_t v) {
        data[at] = uint8_t(v);
        data[at + 1] = uint8_t(v >> 8);
    };
    put16(kDefDataFlags, kObjectBackground);
    put16(kDefObstacleWord, uint16_t(kObstacleSolid << 4));
    const uint16_t solid = Define(40, data);
    put16(kDefDataFlags, 0);
    const uint16_t plain = Define(40, data);
    Item(solid, 0, 0, 0);  // 1: the object's own position counts, not the item's
    Item(plain, 0, 0, 0);  // 2: not a background object
    Item(solid, 0, 0, 1);  // 3: a sprite on layer 1
    Item(solid, 0, 0, 1);  // 4: no object made from it
    Place();
    std::vector<ObjectRecord> objects(3);
    std::vector<ObjectListEntry> list(3);
    const int16_t numbers[3] = {1, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        ObjectHeader& h = objects[i].header;
        h.creationId = 1;
        h.runHeader = &rh_;
        h.frameItem = numbers[i];
        h.x = 22 + 20 * int32_t(i);
        h.y = 12;
        h.hotSpotX = 2;
        h.hotSpotY = 2;
        h.width = 6;
        h.height = 5;
        h.layer = items_[i].layer;
        list[i].object = &objects[i];
    }
    rh_.objectList = list.data();
    rh_.objectCapacity = 3;
    frame_.scrollX = 0;
    RedrawBackground(0x102);
    // Layer 0: the object's box (20, 10)-(26, 15) is an obstacle; the plain one is not.
    EXPECT_TRUE(Obstacle(20, 10));
    EXPECT_TRUE(Obstacle(25, 14));
    EXPECT_FALSE(Obstacle(26, 14));
    EXPECT_FALSE(Obstacle(19, 10));
    EXPECT_FALSE(Obstacle(42, 12));
    EXPECT_EQ(items_[0].sprites[0], nullptr);
    // Layer 1: a box sprite at the object's box, none for the missing object.
    Sprite* s = items_[2].sprites[0];
    ASSERT_NE(s, nullptr);
    SurfaceRect r{};
    Sprite_GetNewRect(&w, s, &r);
    EXPECT_EQ(r.left, 60);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 66);
    EXPECT_EQ(r.bottom, 15);
    EXPECT_EQ(items_[3].sprites[0], nullptr);
    EXPECT_EQ(WrappedCopySpriteCallback(s, SPRITE_CALLBACK_DRAW, 0), 1);
    EXPECT_EQ(WrappedCopySpriteCallback(s, 1, 0), 1);
    // A sprite that is not one of its item's slots, or none, answers 0.
    Sprite stranger{};
    stranger.userData = reinterpret_cast<uintptr_t>(&items_[2]);
    EXPECT_EQ(WrappedCopySpriteCallback(&stranger, SPRITE_CALLBACK_DRAW, 0), 0);
    EXPECT_EQ(WrappedCopySpriteCallback(nullptr, SPRITE_CALLBACK_DRAW, 0), 0);
    // Scrolled by 5, the sprite follows its object's window place.
    frame_.scrollX = 5;
    RedrawBackground(6 & ~4u);
    Sprite_GetNewRect(&w, s, &r);
    EXPECT_EQ(r.left, 55);
    EXPECT_TRUE(Obstacle(15, 10));
    EXPECT_FALSE(Obstacle(20 + 6 - 5, 10));
    rh_.objectList = nullptr;
    rh_.objectCapacity = 0;
}

} // namespace

// The rebuild's frame-surface and present calls per mode, on a display-module
// logical screen that is also the frame surface: beginning the frame's drawing
// (steps 1 and ScrollObjects) and ending it (steps 10 and 11) show as the
// surface's rendering brackets; presenting the window empties its update list.
TEST_F(BackdropModuleTest, EachModesPresentAndFrameSurfaceCalls) {
    ApplicationRecord app{};
    FrameRecord frame{};
    RunHeader rh{};
    LayerRecord layer{};
    layer.values.flags = kLayerVisible;
    layer.values.xCoefficient = layer.values.yCoefficient = 1.0f;
    WindowContext window{};
    UpdateRectList updates{};
    ASSERT_NE(Window_InitSprites(&window, 1, 0, 8), 0);
    window.updateList = &updates;
    window.screen = target_;
    window.screenImpl = target_->implementation;
    window.logicalWidth = window.logicalHeight = 32;
    app.frameWindowRecord = &window;
    app.currentFrame = &frame;
    frame.runHeader = &rh;
    frame.surface = target_;
    frame.width = frame.height = 32;
    frame.value16 = 0xFFFF;
    frame.layers = &layer;
    frame.layerCount = 1;
    rh.application = &app;
    rh.frame = &frame;
    rh.frameWindowRecord = &window;
    rh.frameWidth = rh.virtualWidth = rh.frameHeight = rh.virtualHeight = 32;
    rh.visibleWidth = rh.visibleHeight = 32;
    ObjectServices saved = Objects();
    Objects() = {};
    const uint16_t savedMode = ScreenModeWord();
    SetScreenModeWord(0x10);
    ApplicationRecord* previous = SetCurrentApplication(&app);
    struct Case {
        uint32_t mode;
        int32_t begins, ends;
        bool presented;
    };
    const Case cases[] = {
        {0x102, 1, 1, false}, {0xA, 1, 1, false},   {6, 1, 1, true},      {0x16, 1, 1, true},
        {0x86, 1, 1, true},   {0x202, 0, 0, false}, {0x212, 0, 0, false}, {0x222, 0, 0, false},
        {0x252, 0, 0, false}, {0x200, 0, 0, true},
    };
    for (const Case& c : cases) {
        Log();
        Window_AddUpdateRect4(&window, 1, 1, 5, 5);
        RedrawBackground(c.mode);
        int32_t begins = 0, ends = 0;
        for (const DisplayStubEvent& e : Log()) {
            begins += e.kind == DISPLAY_STUB_BEGIN_RENDERING;
            ends += e.kind == DISPLAY_STUB_END_RENDERING;
        }
        EXPECT_EQ(begins, c.begins) << std::hex << c.mode;
        EXPECT_EQ(ends, c.ends) << std::hex << c.mode;
        EXPECT_EQ(updates.count == 0, c.presented) << std::hex << c.mode;
    }
    SetCurrentApplication(previous);
    SetScreenModeWord(savedMode);
    Objects() = saved;
    Sprite_DeleteAll(&window);
    Mem_Free(&window.sprites->records);
    Mem_Free(&window.sprites);
}

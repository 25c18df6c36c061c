// Background collisions: the dispatch between masks, sprites and items, the
// item-level tests on box backdrops, the grid of large frames against a plain
// walk, zones, layer scroll and wrapped copies, and service words 254 and 255.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/frame_loader.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/object_list.h"

namespace {

using namespace quillrun;

// The hook lambdas capture nothing, so they record into this one static list. It outlives a single
// test, which is why SetUp empties it and why tests clear it again between phases.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Filled positionally as {x, y, w, h, obstacle, layer}. Leaving out the last member gives a plain
// backdrop; passing true makes Items create a definition whose position and size come later from
// BackgroundObject.
struct Box {
    int32_t x, y, w, h;
    uint16_t obstacle;
    uint16_t layer;
    bool object = false;  // a background object's item (x, y, w, h unused: the object's)
};

// Builds the smallest run-time world the collision code reads: an application pointing at a frame,
// a run header pointing at both, and three layer records. Layers, frame and header are members of
// the fixture; the application, definitions and objects come from calloc and are freed in
// TearDown.
class BackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        Calls().clear();
        // Background() returns a table that outlives the test, so the hooks found here are kept
        // and put back at the end of TearDown. Without that, later tests would go on calling these
        // recording stubs.
        saved_ = Background();
        Background().maskPoint = [](WindowContext*, int32_t x, int32_t y, int32_t plane) {
            Calls().push_back("mask " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(plane));
            // Answering 0 means no hit. A hit reported while these stubs are installed can
            // therefore come from the item walk alone, and the log tells which other searches were
            // asked.
            return 0;
        };
        Background().maskRect = [](WindowContext*, int32_t, int32_t, int32_t, int32_t, int32_t plane) {
            Calls().push_back("mask rect " + std::to_string(plane));
            return 0;
        };
        Background().spriteAtPoint = [](WindowContext*, int32_t, int32_t, uint32_t flags) -> Sprite* {
            // The flag word is logged as a number so that a test can pin how the dispatch encodes
            // layer and plane for the sprite search.
            Calls().push_back("sprite " + std::to_string(flags));
            return nullptr;
        };
        Background().spriteInRect = [](WindowContext*, int32_t, int32_t, int32_t, int32_t, uint32_t flags) -> Sprite* {
            Calls().push_back("sprite rect " + std::to_string(flags));
            return nullptr;
        };
        // Zeroed memory matters here: a test that never calls Items leaves both definition
        // pointers null, and TearDown can still pass them to free.
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        frame_.runHeader = &rh_;
        frame_.width = 640;
        frame_.height = 480;
        app_->currentFrame = &frame_;
        rh_.application = app_;
        rh_.frame = &frame_;
        // The flags start as visible and nothing else, so a test switches wrapping or scrolling on
        // by adding bits and knows that no other bit is set.
        for (LayerRecord& l : layers_) l.values.flags = kLayerVisible;
        frame_.layers = layers_;
        frame_.layerCount = 3;
        previous_ = SetCurrentApplication(app_);
    }
    void TearDown() override {
        // The layer records belong to the fixture, so what has to go is the grid and zone list
        // hung on them. Backdrop entry lists are not covered here; a test that makes one frees it
        // itself.
        for (LayerRecord& l : layers_) {
            FreeBackdropGrid(&l);
            FreeLayerZones(&l);
        }
        // Destroyed objects are released here too, because Destroy only takes them out of their
        // slot and leaves the record in objects_.
        for (ObjectRecord* o : objects_) std::free(o);
        SetCurrentApplication(previous_);
        for (ObjectDefinition* d : definitions_) {
            std::free(d->data);
            std::free(d);
        }
        std::free(app_->definitions);
        std::free(app_->definitionMap);
        std::free(app_);
        Background() = saved_;
    }

    // One box backdrop definition and item per box.
    void Items(const std::vector<Box>& boxes) {
        // Meant to run once per test, since the two tables are assigned without releasing earlier
        // ones. Box number i becomes definition i, handle i and frame item i, so the definition
        // map is the identity and one index serves throughout.
        const auto n = static_cast<int32_t>(boxes.size());
        app_->definitions = static_cast<ObjectDefinition**>(std::calloc(n, sizeof(ObjectDefinition*)));
        app_->definitionMap = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
        app_->definitionCount = app_->definitionHandleCount = n;
        // One spare element keeps data() pointing at real storage when boxes is empty, as in
        // Items({}). The item count given to the frame stays n, so the spare is not part of the
        // frame.
        items_.assign(n + 1, FrameItem{});
        for (int32_t i = 0; i < n; ++i) {
            const Box& b = boxes[i];
            auto* d = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
            d->handle = static_cast<uint16_t>(i);
            if (b.object) {
                // Obstacle type in bits 4-5 of the option word; bit 2: a box.
                d->type = kObjectActive;
                d->dataSize = kDefCommonSize;
                d->data = static_cast<uint8_t*>(std::calloc(1, kDefCommonSize));
                // A solid obstacle, type 1, gives 1 << 4 | 4 = 0x14, and a platform, type 2, gives
                // 0x24. The word is copied bytewise because the data block is a plain byte array.
                const uint16_t option = static_cast<uint16_t>(b.obstacle << 4 | 0x4);
                std::memcpy(d->data + kDefObstacleWord, &option, 2);
            } else {
                d->type = kObjectBackdrop;
                d->dataSize = 18;
                d->data = static_cast<uint8_t*>(std::calloc(1, 18));
                // Layout used in the 18-byte block: obstacle type at 4, collision mode at 6, width
                // at 8, height at 12. Mode 1 makes the backdrop collide by its box, so no image is
                // needed and the bytes from 16 on stay zero.
                std::memcpy(d->data + 4, &b.obstacle, 2);
                const uint16_t box = 1;
                std::memcpy(d->data + 6, &box, 2);
                std::memcpy(d->data + 8, &b.w, 4);
                std::memcpy(d->data + 12, &b.h, 4);
            }
            // Marks the definition as loaded although no loader ran, since its data block was just
            // filled by hand.
            d->loadFlags = kDefinitionLoaded;
            app_->definitions[i] = d;
            app_->definitionMap[i] = static_cast<uint16_t>(i);
            definitions_.push_back(d);
            items_[i].number = static_cast<uint16_t>(i);
            items_[i].definition = static_cast<uint16_t>(i);
            items_[i].x = b.x;
            items_[i].y = b.y;
            items_[i].layer = b.layer;
            items_[i].definitionType = d->type;
        }
        frame_.items = items_.data();
        frame_.itemCount = n;
    }

    // The background object of frame item `item` in slot `slot` of the
    // object list, its box at (x, y) of w x h (hot spot 0).
    ObjectRecord* BackgroundObject(int32_t slot, int32_t item, int32_t x, int32_t y, int32_t w, int32_t h) {
        // The object list is attached with the first object, so tests that use backdrops alone run
        // with a null objectList.
        if (!rh_.objectList) {
            rh_.objectList = list_;
            rh_.objectCapacity = kSlots;
        }
        auto* o = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord)));
        o->header.number = static_cast<int16_t>(slot);
        // The counter is raised before use, so the first object gets 1. Zero is left for destroyed
        // objects, which is what Destroy writes, and an object put into a reused slot has a
        // different id from its predecessor.
        o->header.creationId = static_cast<uint16_t>(++creations_);
        o->header.frameItem = static_cast<int16_t>(item);
        o->header.flags = kObjectBackground;
        o->header.runHeader = &rh_;
        // The layer comes from the frame item, so Items has to run first. The obstacle type is not
        // in the record either: frameItem leads to the item and through it to the definition.
        o->header.layer = items_[item].layer;
        o->header.x = x;
        o->header.y = y;
        o->header.width = w;
        o->header.height = h;
        list_[slot].object = o;
        objects_.push_back(o);
        return o;
    }
    // The object in the slot is destroyed.
    void Destroy(int32_t slot) {
        // The id is cleared before the slot is emptied, while the record stays allocated until
        // TearDown. A pointer to it kept from an earlier search thus still reads valid memory and
        // finds id 0.
        list_[slot].object->header.creationId = 0;
        list_[slot].object = nullptr;
    }

    BackgroundHooks saved_{};
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    FrameRecord frame_{};
    RunHeader rh_{};
    LayerRecord layers_[3]{};
    std::vector<FrameItem> items_;
    std::vector<ObjectDefinition*> definitions_;
    static constexpr int32_t kSlots = 32;
    ObjectListEntry list_[kSlots]{};
    std::vector<ObjectRecord*> objects_;
    int32_t creations_ = 0;
};

TEST_F(BackgroundTest, ItemEdgesAndPlanes) {
    Items({{10, 20, 30, 40, kObstacleSolid, 1}, {100, 20, 30, 40, kObstaclePlatform, 1},
           {200, 20, 30, 40, kObstacleLadder, 1}});
    // The first box covers x 10 to 39 and y 20 to 59, so (39, 59) is its last pixel while x 40 and
    // y 60 are just outside. The solid box answers on both planes, the platform on plane 1 alone
    // and the ladder on neither.
    struct Case {
        int32_t x, y, plane, hit;
    } cases[] = {
        {10, 20, 0, 1},  {39, 59, 0, 1},  {40, 30, 0, 0},  {20, 60, 0, 0},  {9, 30, 0, 0},  {20, 30, 1, 1},
        {110, 30, 0, 0}, {110, 30, 1, 1}, {210, 30, 0, 0}, {210, 30, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TestPointAgainstBackdrops(c.x, c.y, 1, c.plane), c.hit) << c.x << "," << c.y << " " << c.plane;
        // Layer -1 searches across the layers. As the three boxes are on layer 1, it has to give
        // the same answer as asking for that layer directly.
        EXPECT_EQ(TestPointAgainstBackdrops(c.x, c.y, -1, c.plane), c.hit) << c.x << "," << c.y;
    }
    // Rectangles overlap half-open: touching the right edge is no hit.
    EXPECT_EQ(TestRectAgainstBackdrops(40, 20, 5, 5, 1, 0), 0);
    // The rectangle spans x 35 to 39 and y 15 to 20, so it shares just row 20 with the box. The
    // next one ends at (10, 20), exactly on the box's corner, and misses.
    EXPECT_EQ(TestRectAgainstBackdrops(35, 15, 5, 6, 1, 0), 1);
    EXPECT_EQ(TestRectAgainstBackdrops(0, 0, 10, 20, 1, 0), 0);
    // Layer 2 holds nothing, a layer beyond the count answers 0.
    EXPECT_EQ(TestPointAgainstBackdrops(20, 30, 2, 0), 0);
    // With three layers the valid numbers are 0 to 2, so 3 is the first one beyond the count.
    EXPECT_EQ(TestPointAgainstBackdrops(20, 30, 3, 0), 0);
    // The layer's scroll moves its items in the window.
    frame_.scrollX = 5;
    // A scroll of 5 shows the first box at window x 5 to 34. Point 5 was outside before and now
    // hits; point 35 was inside and now misses.
    EXPECT_EQ(TestPointAgainstBackdrops(5, 30, 1, 0), 1);
    EXPECT_EQ(TestPointAgainstBackdrops(35, 30, 1, 0), 0);
}

TEST_F(BackgroundTest, DispatchBetweenMasksSpritesAndItems) {
    // One box lies on layer 0 and one on layer 1. The points below are chosen inside one or the
    // other, so the answer shows whether that layer's items were walked at all.
    Items({{0, 0, 50, 50, kObstacleSolid, 0}, {100, 0, 50, 50, kObstacleSolid, 1}});
    // Masks for layer 0, then the sprites for the others.
    EXPECT_EQ(TestPointAgainstBackground(10, 10, -1, 1), 0);
    // Both searches are logged because the mask stub reports no hit. The order of the entries is
    // part of the check: masks first, then sprites.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"mask 10,10 1", "sprite 10"}));
    Calls().clear();
    TestPointAgainstBackground(10, 10, 0, 0);
    TestRectAgainstBackground(10, 10, 4, 4, 2, 0);
    // The return values were left unread, as only the routing counts: layer 0 goes to the masks
    // and layer 2 to the sprites, with no second search for either.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"mask 10,10 0", "sprite rect 9"}));
    // A single-layer frame never asks the sprites.
    Calls().clear();
    frame_.layerCount = 1;
    EXPECT_EQ(TestPointAgainstBackground(110, 10, -1, 0), 0);
    // The log holds one mask call after two tests, so this request for layer 1 was answered 0
    // without asking anything, even though the point lies inside the box of layer 1.
    EXPECT_EQ(TestPointAgainstBackground(110, 10, 1, 0), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"mask 110,10 0"}));
    // Whole-frame masks: the other layers item by item.
    Calls().clear();
    frame_.layerCount = 3;
    frame_.flags = kFrameMasksOutside;
    // The mask finds nothing and the hit comes from walking the items of layer 1. The sprite
    // search is absent from the log.
    EXPECT_EQ(TestPointAgainstBackground(110, 10, -1, 0), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"mask 110,10 0"}));
    // ... and layer 0 too when it wraps: then -1 looks at layer 0 alone.
    Calls().clear();
    layers_[0].values.flags |= kLayerWrapX;
    // The point that hit layer 1 a moment ago now gives 0, while (10, 10) hits the box of layer 0
    // with no mask call.
    EXPECT_EQ(TestPointAgainstBackground(110, 10, -1, 0), 0);
    EXPECT_EQ(TestPointAgainstBackground(10, 10, -1, 0), 1);
    EXPECT_EQ(TestRectAgainstBackground(45, 45, 10, 10, 0, 0), 1);
    EXPECT_TRUE(Calls().empty());
    // A wrapped copy: the backdrop at x = -20 shows again at the right edge.
    items_[0].x = -20;
    // The frame is 640 wide, so the box at -20 to 29 has a copy at 620 to 669. Point 630 lies in
    // the copy, and 600 lies between the two.
    EXPECT_EQ(TestPointAgainstBackground(630, 10, 0, 0), 1);
    EXPECT_EQ(TestPointAgainstBackground(600, 10, 0, 0), 0);
}

TEST_F(BackgroundTest, ServicesAnswerFreeInFrameCoordinates) {
    // These stubs hit at exactly (5, 7), so a correct answer proves that the service turned frame
    // coordinates into window coordinates before asking.
    Background().maskPoint = [](WindowContext*, int32_t x, int32_t y, int32_t) { return x == 5 && y == 7 ? 1 : 0; };
    Background().maskRect = [](WindowContext*, int32_t x, int32_t y, int32_t, int32_t, int32_t) {
        return x == 5 && y == 7 ? 1 : 0;
    };
    Items({});
    // The services take the scroll from the run header, whereas the item tests above are driven by
    // the scroll of the frame record.
    rh_.scrollX = 100;
    rh_.scrollY = 200;
    ObjectRecord object{};
    object.header.runHeader = &rh_;
    // 105 - 100 = 5 and 207 - 200 = 7, so the mask is hit and the service answers 0, the reverse
    // of the internal tests: 1 means free. The next call maps (5, 7) to (-95, -193) and is free.
    EXPECT_EQ(TestPointAgainstBackgroundService(&object, 105, 207, 0, 0), 0);
    EXPECT_EQ(TestPointAgainstBackgroundService(&object, 5, 7, 0, 0), 1);
    EXPECT_EQ(TestRectAgainstBackgroundService(&object, 105, 207, 3, 3, 0, 0), 0);
    EXPECT_EQ(TestRectAgainstBackgroundService(&object, 106, 207, 3, 3, 0, 0), 1);
}

TEST_F(BackgroundTest, GridMatchesAPlainWalk) {
    frame_.width = 3000;
    frame_.height = 2000;
    frame_.flags = kFrameMasksOutside;
    // The fixed seed repeats the same boxes and probes on each run, so a failure can be reproduced
    // from the coordinates it prints.
    std::mt19937 random(39);
    std::vector<Box> boxes;
    for (int i = 0; i < 300; ++i) {
        // Sizes run up to 700 and the grid's cells are 512 wide, so many boxes lie in several
        // cells at once. Positions start at -200 and go past the far edges, which covers boxes
        // partly or wholly outside the frame.
        const int32_t w = 1 + static_cast<int32_t>(random() % 700), h = 1 + static_cast<int32_t>(random() % 700);
        boxes.push_back({static_cast<int32_t>(random() % 3400) - 200, static_cast<int32_t>(random() % 2400) - 200, w,
                         h, static_cast<uint16_t>(1 + random() % 3), 1});
    }
    Items(boxes);
    frame_.scrollX = 13;
    frame_.scrollY = 7;
    const BackdropGrid* grid = BuildBackdropGrid(1);
    ASSERT_NE(grid, nullptr);
    // 3511 / 512 gives 6 columns, plus 2 makes 8; 2511 / 512 gives 4 rows, plus 2 makes 6. Asking
    // again must return the same grid rather than a new one.
    EXPECT_EQ(grid->columns, (3000 + 511) / 512 + 2);
    EXPECT_EQ(grid->rows, (2000 + 511) / 512 + 2);
    EXPECT_EQ(BuildBackdropGrid(1), grid);
    for (int i = 0; i < 4000; ++i) {
        const int32_t x = static_cast<int32_t>(random() % 3600) - 300, y = static_cast<int32_t>(random() % 2600) - 300;
        const int32_t w = 1 + static_cast<int32_t>(random() % 40), h = 1 + static_cast<int32_t>(random() % 40);
        const int32_t plane = static_cast<int32_t>(random() % 2);
        int32_t point = 0, rect = 0;
        for (const Box& b : boxes) {
            // The reference walk applies the plane rule by hand: solid counts on both planes,
            // platform on plane 1, ladder on neither. Ladders are among the boxes so that a grid
            // which let them through would be noticed.
            if (!(b.obstacle == kObstacleSolid || (b.obstacle == kObstaclePlatform && plane == 1))) continue;
            const int32_t x1 = b.x - 13, y1 = b.y - 7, x2 = x1 + b.w, y2 = y1 + b.h;
            // The comparisons yield 0 or 1, so the combined value can be compared directly with
            // the 0 or 1 the tested functions return.
            point |= x1 <= x && x < x2 && y1 <= y && y < y2;
            rect |= x1 < x + w && y1 < y + h && x < x2 && y < y2;
        }
        ASSERT_EQ(TestPointAgainstBackdrops(x, y, 1, plane), point) << x << "," << y;
        ASSERT_EQ(TestRectAgainstBackdrops(x, y, w, h, 1, plane), rect) << x << "," << y << " " << w << "x" << h;
    }
    // Small frames have no grid.
    frame_.width = 1023;
    frame_.height = 1023;
    // Layer 2 is asked because layer 1 already has the grid built above, and this check is about a
    // layer that has none yet.
    EXPECT_EQ(BuildBackdropGrid(2), nullptr);
}

// On a large frame the grid follows the background objects: a moving
// platform is found where it stands and no longer where it stood, one created
// after the grid was built is found, one destroyed is not. Checked against
// where everything stands, move after move.
TEST_F(BackgroundTest, GridFollowsMovingAndNewBackgroundObjects) {
    frame_.width = 3000;
    frame_.height = 2000;
    frame_.flags = kFrameMasksOutside;
    std::vector<Box> boxes = {{100, 100, 50, 50, kObstacleSolid, 1}};
    constexpr int32_t kObjects = 12;  // items 1 to 12
    // Loop index i makes item i + 1, so items 3, 6, 9 and 12 are platforms and the others solid.
    // Item 0 is the fixed backdrop, which should be found wherever the objects go.
    for (int32_t i = 0; i < kObjects; ++i)
        boxes.push_back({0, 0, 0, 0, i % 3 == 2 ? kObstaclePlatform : kObstacleSolid, 1, true});
    Items(boxes);
    ObjectRecord* platform = BackgroundObject(0, 1, 200, 200, 60, 20);
    // No grid was built by hand here: this first test has to make it on demand, which the next
    // line confirms.
    EXPECT_EQ(TestPointAgainstBackdrops(210, 210, 1, 0), 1);
    ASSERT_NE(layers_[1].grid, nullptr);
    // Moved into other cells: found there, not at its old place.
    platform->header.x = 2500;
    // The position is written straight into the header and nothing is told of it, so the next
    // search itself has to notice that the object left its old cells.
    platform->header.y = 1500;
    EXPECT_EQ(TestPointAgainstBackdrops(2510, 1510, 1, 0), 1);
    EXPECT_EQ(TestPointAgainstBackdrops(210, 210, 1, 0), 0);
    EXPECT_EQ(TestPointAgainstBackdrops(110, 110, 1, 0), 1);
    // Across a cell's edge (x 1024): found on both sides.
    platform->header.x = 1000;
    // The platform now spans x 1000 to 1059. The rectangle at 1050 lies beyond the cell edge and
    // point 1001 before it, so the object must be listed in both cells.
    EXPECT_EQ(TestRectAgainstBackdrops(1050, 1505, 4, 4, 1, 0), 1);
    EXPECT_EQ(TestPointAgainstBackdrops(1001, 1501, 1, 0), 1);
    // Created after the grid was built (a platform: plane 1 only).
    BackgroundObject(1, 3, 1700, 300, 40, 40);
    EXPECT_EQ(TestPointAgainstBackdrops(1710, 310, 1, 1), 1);
    EXPECT_EQ(TestPointAgainstBackdrops(1710, 310, 1, 0), 0);
    // Destroyed: gone.
    Destroy(0);
    EXPECT_EQ(TestPointAgainstBackdrops(1001, 1501, 1, 0), 0);

    // Objects moved, made and destroyed at random, the display scrolled.
    std::mt19937 random(113);
    // Carries on from the steps above: item 1 was destroyed and is absent, and item 3 still sits
    // in slot 1, so both tables start from that state instead of from nothing.
    std::vector<int32_t> slotOf(kObjects + 1, -1);  // by item
    slotOf[3] = 1;
    std::vector<bool> used(kSlots, false);
    used[1] = true;
    for (int32_t round = 0; round < 60; ++round) {
        frame_.scrollX = static_cast<int32_t>(random() % 200) - 100;
        frame_.scrollY = static_cast<int32_t>(random() % 200) - 100;
        for (int32_t item = 1; item <= kObjects; ++item) {
            // The five numbers are drawn before the action is looked at, so the random sequence
            // does not depend on which items happen to exist.
            const uint32_t action = random() % 4;
            const int32_t x = static_cast<int32_t>(random() % 3400) - 200, y = static_cast<int32_t>(random() % 2400) - 200;
            const int32_t w = 1 + static_cast<int32_t>(random() % 600), h = 1 + static_cast<int32_t>(random() % 600);
            if (slotOf[item] < 0) {
                if (action == 0) continue;  // stays absent
                // Takes the lowest free slot, so a slot given up by one item is soon reused by
                // another, and a search that remembered the slot alone would mix them up. Twelve
                // items in 32 slots mean that the loop finds a free one.
                int32_t slot = 0;
                while (used[slot]) ++slot;
                used[slot] = true;
                slotOf[item] = slot;
                BackgroundObject(slot, item, x, y, w, h);
            } else if (action == 0) {
                // A live object is destroyed with action 0, left alone with 1, and moved and
                // resized with 2 or 3. Destroy needs the slot number, so slotOf is reset after it.
                used[slotOf[item]] = false;
                Destroy(slotOf[item]);
                slotOf[item] = -1;
            } else if (action != 1) {  // 1: stays where it is
                ObjectHeader& o = list_[slotOf[item]].object->header;
                o.x = x;
                o.y = y;
                o.width = w;
                o.height = h;
            }
        }
        for (int32_t probe = 0; probe < 100; ++probe) {
            const int32_t x = static_cast<int32_t>(random() % 3600) - 300, y = static_cast<int32_t>(random() % 2600) - 300;
            const int32_t w = 1 + static_cast<int32_t>(random() % 40), h = 1 + static_cast<int32_t>(random() % 40);
            const int32_t plane = static_cast<int32_t>(random() % 2);
            int32_t point = 0, rect = 0;
            // Works out the expected answer from the current records alone. Boxes come in frame
            // coordinates and are shifted by the scroll to window coordinates, where the probe is
            // given.
            const auto add = [&](int32_t x1, int32_t y1, int32_t bw, int32_t bh, uint16_t obstacle) {
                if (!(obstacle == kObstacleSolid || (obstacle == kObstaclePlatform && plane == 1))) return;
                x1 -= frame_.scrollX;
                y1 -= frame_.scrollY;
                const int32_t x2 = x1 + bw, y2 = y1 + bh;
                point |= x1 <= x && x < x2 && y1 <= y && y < y2;
                rect |= x1 < x + w && y1 < y + h && x < x2 && y < y2;
            };
            add(100, 100, 50, 50, kObstacleSolid);
            for (int32_t item = 1; item <= kObjects; ++item)
                if (slotOf[item] >= 0) {
                    const ObjectHeader& o = list_[slotOf[item]].object->header;
                    // The record holds position and size but no obstacle type, so that is taken
                    // from the box the item was made from.
                    add(o.x, o.y, o.width, o.height, boxes[item].obstacle);
                }
            ASSERT_EQ(TestPointAgainstBackdrops(x, y, 1, plane), point) << round << ": " << x << "," << y;
            ASSERT_EQ(TestRectAgainstBackdrops(x, y, w, h, 1, plane), rect)
                << round << ": " << x << "," << y << " " << w << "x" << h;
        }
    }
}

// On a layer scrolled at a coefficient, backdrops are found where the layer
// shows them (frame position minus the layer's scroll) and background objects
// where they show (frame box minus the frame's scroll), whatever the display's
// scroll.
TEST_F(BackgroundTest, GridOnALayerScrolledAtACoefficient) {
    frame_.width = 4000;
    frame_.height = 3000;
    frame_.flags = kFrameMasksOutside;
    Items({{1000, 500, 40, 40, kObstacleSolid, 1}, {0, 0, 0, 0, kObstacleSolid, 1, true}});
    ObjectRecord* object = BackgroundObject(0, 1, 0, 0, 60, 20);
    // Both scroll flags are needed, since a coefficient counts just on an axis whose flag is set.
    layers_[1].values.flags |= kLayerScrollX | kLayerScrollY;
    const int32_t scrolls[][2] = {{1200, 800}, {0, 0}, {2400, 1700}, {300, 2000}, {3100, 150}};
    for (float c : {0.5f, 0.25f, 1.5f}) {
        layers_[1].values.xCoefficient = layers_[1].values.yCoefficient = c;
        // Dropping the grid makes the first scroll under the new coefficient build a fresh one.
        // The other four scrolls then search with that grid, so one built at one display position
        // has to serve the others.
        FreeBackdropGrid(&layers_[1]);
        for (const auto& scroll : scrolls) {
            SCOPED_TRACE(std::to_string(c) + " at " + std::to_string(scroll[0]) + "," + std::to_string(scroll[1]));
            frame_.scrollX = scroll[0];
            frame_.scrollY = scroll[1];
            // The product is cut toward zero as in the layer scroll: 150 at 0.25 is 37.5 and
            // becomes 37.
            const int32_t sx = static_cast<int32_t>(static_cast<float>(scroll[0]) * c);
            const int32_t sy = static_cast<int32_t>(static_cast<float>(scroll[1]) * c);
            // The object shows at (500, 200) in the window.
            object->header.x = 500 + scroll[0];
            object->header.y = 200 + scroll[1];
            EXPECT_EQ(TestPointAgainstBackdrops(505, 205, 1, 0), 1);
            // The object shows at x 500 to 559 and y 200 to 219, so this rectangle overlaps its
            // bottom-right corner, while point 565 in the next line is past its right edge.
            EXPECT_EQ(TestRectAgainstBackdrops(555, 215, 20, 20, 1, 0), 1);
            EXPECT_EQ(TestPointAgainstBackdrops(565, 205, 1, 0), 0);
            // At 0.5 and scroll (1200, 800) the layer is shifted by (600, 400), so the backdrop
            // shows at (400, 100): 405 hits and 445 is past its 40 pixels. Other scrolls put the
            // probe outside the window, as at 3100 and 1.5, where x is -3645, and the answer must
            // still hold.
            EXPECT_EQ(TestPointAgainstBackdrops(1000 - sx + 5, 500 - sy + 5, 1, 0), 1);
            EXPECT_EQ(TestPointAgainstBackdrops(1000 - sx + 45, 500 - sy + 5, 1, 0), 0);
            ASSERT_NE(layers_[1].grid, nullptr);
        }
    }
}

// The frame's end (and its release, which takes down the same) takes the
// layers' ladder zones and item grids with it; both are made again when next
// needed.
TEST_F(BackgroundTest, FrameEndFreesZonesAndGrids) {
    frame_.width = 3000;
    frame_.height = 2000;
    frame_.flags = kFrameMasksOutside;
    Items({{100, 100, 50, 50, kObstacleSolid, 1}, {200, 100, 50, 50, kObstacleSolid, 2}});
    // Layer 0 gets a zone, layer 1 a grid and layer 2 both, so the release is checked for either
    // one alone and for the two together.
    AddLayerZone(0, 0, 0, 10, 10);
    AddLayerZone(2, 0, 0, 10, 10);
    ASSERT_NE(BuildBackdropGrid(1), nullptr);
    ASSERT_NE(BuildBackdropGrid(2), nullptr);
    FreeFrameSurfaces(&frame_, 0);
    for (const LayerRecord& l : layers_) {
        // The pointers must be null and not merely released, because TearDown frees the same
        // layers again and the search below decides by them whether to build.
        EXPECT_EQ(l.zones, nullptr);
        EXPECT_EQ(l.grid, nullptr);
    }
    EXPECT_EQ(TestPointAgainstBackdrops(110, 110, 1, 0), 1);
    EXPECT_NE(layers_[1].grid, nullptr);
}

TEST_F(BackgroundTest, Zones) {
    AddLayerZone(1, 30, 40, 10, 20);   // corners ordered when stored
    AddLayerZone(0, 0, 0, 100, 100);
    AddLayerZone(1, 30, 20, 50, 40);   // touches the first along x = 30
    AddLayerZone(5, 0, 0, 10, 10);     // beyond the layers: nothing
    // The point lies in the zone of layer 0 and in the first of layer 1, so the result shows the
    // order in which layers are searched.
    const LayerZone* z = ZoneAtPoint(-1, 15, 25);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z, &layers_[0].zones->zones[0]);  // the lowest layer's first
    z = ZoneAtPoint(1, 15, 25);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ((std::vector<int32_t>{z->x1, z->y1, z->x2, z->y2}), (std::vector<int32_t>{10, 20, 30, 40}));
    // Zones are half-open like the boxes: x 30 ends the first zone and begins the second, so a
    // point on the shared line belongs to one of them.
    EXPECT_EQ(ZoneAtPoint(1, 30, 25), &layers_[1].zones->zones[1]);  // x2 is outside the first
    EXPECT_EQ(ZoneAtPoint(1, 50, 25), nullptr);
    // Removing a rectangle equal to one zone leaves the one that touches it.
    RemoveLayerZones(1, 10, 20, 30, 40);
    // The second zone moves down to index 0, as the list is kept without gaps.
    ASSERT_EQ(layers_[1].zones->count, 1);
    EXPECT_EQ(layers_[1].zones->zones[0].x1, 30);
    EXPECT_EQ(ZoneAtPoint(1, 15, 25), nullptr);
    // The list grows by 16.
    EXPECT_EQ(layers_[2].zones, nullptr);
    // Seventeen unit-wide zones side by side are one more than the first 16 places, so the list
    // has to grow once, to 32, and keep what it held.
    for (int32_t i = 0; i < 17; ++i) AddLayerZone(2, i, 0, i + 1, 1);
    EXPECT_EQ(layers_[2].zones->count, 17);
    EXPECT_EQ(layers_[2].zones->capacity, 32);
    EXPECT_EQ(ZoneAtPoint(2, 16, 0), &layers_[2].zones->zones[16]);
}

TEST_F(BackgroundTest, PastingAnObjectsImage) {
    Background().addBackdropEntry = [](const BackdropEntry& e) {
        Calls().push_back("add " + std::to_string(e.x) + "," + std::to_string(e.y) + " image " + std::to_string(e.image) +
                          " fine " + std::to_string(e.fine) + " layer " + std::to_string(e.layer) + " obstacle " +
                          std::to_string(e.obstacle) + " ink " + std::to_string(e.inkEffect));
    };
    Background().pasteIntoBackground = [](int32_t image, int32_t x, int32_t y, int32_t obstacle, uint32_t, uintptr_t) {
        Calls().push_back("paste " + std::to_string(image) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                          std::to_string(obstacle));
    };
    Background().redrawSprites = [](const WindowRect* r) { Calls().push_back(r ? "redraw rect" : "redraw all"); };
    Items({});
    // The sprite block is allocated right behind the record, and spriteOffset holds that distance
    // so that SpriteBlockOf finds it. The object is not in objects_, so the test frees it itself.
    auto* object = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord) + sizeof(SpriteBlock)));
    object->header.flags = kObjectSprite;
    object->header.runHeader = &rh_;
    object->header.x = 30;
    object->header.y = 40;
    object->extended.spriteOffset = sizeof(ObjectRecord);
    object->extended.image = 5;
    SpriteBlockOf(object)->inkEffect = 3;
    // On layer 0 the image is painted and add decides whether an entry is stored as well; on
    // another layer the entry is stored even with add 0. The fine value comes from the sprite
    // flags: 0x100 gives 0, and without it the result is 1.
    struct Case {
        const char* what;
        int32_t layer, add, layerCount;
        uint32_t layer0Flags, spriteFlags;
        std::vector<std::string> calls;
    } cases[] = {
        {"layer 0 without add: a paste only", 0, 0, 3, kLayerVisible, 0, {"paste 5 30,40 1", "redraw all"}},
        {"layer 0 with add", 0, 1, 3, kLayerVisible, 0x100,
         {"add 30,40 image 5 fine 0 layer 0 obstacle 1 ink 3", "paste 5 30,40 1", "redraw all"}},
        {"another layer: the entry alone", 1, 0, 3, kLayerVisible, 0,
         {"add 30,40 image 5 fine 1 layer 1 obstacle 1 ink 3"}},
        {"layer 0 hiding: no paste", 0, 0, 3, kLayerVisible | kLayerHidePending, 0, {"redraw all"}},
        {"a single layer: no redraw", 0, 0, 1, kLayerVisible, 0, {"paste 5 30,40 1"}},
    };
    for (const Case& c : cases) {
        Calls().clear();
        object->header.layer = c.layer;
        frame_.layerCount = c.layerCount;
        layers_[0].values.flags = c.layer0Flags;
        SpriteBlockOf(object)->spriteFlags = c.spriteFlags;
        PasteSpriteAsZone(object, kObstacleSolid, c.add);
        EXPECT_EQ(Calls(), c.calls) << c.what;
    }
    // The entry goes into the layer's list; the paste is queued on the
    // deferred calls (it paints nothing here: the run header has no window).
    Background().addBackdropEntry = saved_.addBackdropEntry;
    // Two hooks go back to the originals to exercise the real list and queue. The redraw hook
    // stays the recording one.
    Background().pasteIntoBackground = saved_.pasteIntoBackground;
    SeamCalls().clear();
    object->header.layer = 0;
    layers_[0].values.flags = kLayerVisible;
    PasteSpriteAsZone(object, kObstacleSolid, 1);
    ASSERT_EQ(layers_[0].backdropEntryCount, 1);
    EXPECT_EQ(layers_[0].backdropEntries[0].image, 5);
    EXPECT_EQ(layers_[0].backdropEntries[0].obstacle, kObstacleSolid);
    EXPECT_TRUE(SeamCalls().empty());
    ASSERT_EQ(rh_.deferredCallCount, 1);
    const auto* call = static_cast<const DeferredCall*>(rh_.deferredCalls);
    // Pins the layout of a queued paste: the image travels as the argument, then x, y, obstacle
    // kind and ink effect in the first four values. The routine that runs later reads them in this
    // order.
    EXPECT_EQ((std::vector<intptr_t>{call->argument, call->values[0], call->values[1], call->values[2], call->values[3]}),
              (std::vector<intptr_t>{5, 30, 40, kObstacleSolid, 3}));
    EXPECT_EQ(call->routine, PasteIntoBackgroundOp);
    RunDeferredCalls();
    EXPECT_EQ(rh_.deferredCallCount, 0);
    EXPECT_TRUE(SeamCalls().empty());
    // TearDown does not release entry lists, so this one is freed here and its pointer and count
    // are reset.
    std::free(layers_[0].backdropEntries);
    layers_[0].backdropEntries = nullptr;
    layers_[0].backdropEntryCount = 0;
    std::free(object);
}

TEST(LayerGeometry, ScrollAndWrappedCopies) {
    struct Case {
        // Fields are scroll x and y, flags, the two coefficients, two offsets, then frame width
        // and height. Second row: 101 * 0.5 is cut to 50, plus 3 gives 53; 51 * 0.25 is cut to 12,
        // minus 4 gives 8. In the fourth, wrapping leaves 700 % 640 = 60, and a negative scroll
        // keeps its sign, giving -60.
        ScrollInput in;
        int32_t sx, sy;
    } cases[] = {
        {{100, 50, 0, 0.5f, 0.5f, 0, 0, 640, 480}, 100, 50},
        {{101, 51, kLayerScrollX | kLayerScrollY, 0.5f, 0.25f, 3, -4, 640, 480}, 53, 8},
        {{-101, 0, kLayerScrollX, 0.5f, 1.0f, 0, 0, 640, 480}, -50, 0},
        {{700, 500, kLayerWrapX | kLayerWrapY, 1.0f, 1.0f, 0, 0, 640, 480}, 60, 20},
        {{-700, 0, kLayerWrapX, 1.0f, 1.0f, 0, 0, 640, 480}, -60, 0},
        // Products beyond 32 bits (a coefficient or a scroll from a file) stop
        // at the limits, and the offsets wrap from there; a coefficient that
        // is not a number moves nothing.
        {{1000, -1000, kLayerScrollX | kLayerScrollY, 1e30f, 1e30f, 0, 0, 640, 480}, INT32_MAX, INT32_MIN},
        {{0x7FFFF000, 3, kLayerScrollX | kLayerScrollY, 2.0f, -3e38f, 2, -1, 640, 480}, INT32_MIN + 1, INT32_MAX},
        {{1000, 1000, kLayerScrollX | kLayerScrollY | kLayerWrapX, 1e30f, NAN, 0, 5, 640, 480}, INT32_MAX % 640, 5},
        {{-1000, 0, kLayerScrollX, -INFINITY, 1.0f, 0, 0, 640, 480}, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        int32_t sx = 0, sy = 0;
        LayerScrollOf(c.in, &sx, &sy);
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
    }
    // Four places suffice: the rectangle itself plus one copy across x, one across y and one
    // across both.
    WindowRect rects[4];
    int32_t copy[4];
    // Crossing both edges: copies 0, 3, 2, 1.
    ASSERT_EQ(WrappedCopies({-10, -10, 20, 20}, kLayerWrapX | kLayerWrapY, 640, 480, rects, copy), 4);
    // The number tells the shift: 1 across x, 2 across y, 3 across both. The rectangle from -10
    // thus appears at 630 for copies 1 and 3, and at 470 for copies 2 and 3.
    EXPECT_EQ((std::vector<int32_t>(copy, copy + 4)), (std::vector<int32_t>{0, 3, 2, 1}));
    EXPECT_EQ(rects[1].x1, 630);
    EXPECT_EQ(rects[1].y1, 470);
    EXPECT_EQ(rects[2].x1, -10);
    EXPECT_EQ(rects[2].y1, 470);
    EXPECT_EQ(rects[3].x1, 630);
    EXPECT_EQ(rects[3].y1, -10);
    // One edge: 0 and 1; a wrap flag on the other axis changes nothing.
    ASSERT_EQ(WrappedCopies({630, 10, 650, 20}, kLayerWrapX | kLayerWrapY, 640, 480, rects, copy), 2);
    // The rectangle runs 10 pixels past the right edge, so its copy is shifted left by the frame
    // width: 630 - 640 = -10.
    EXPECT_EQ(copy[1], 1);
    EXPECT_EQ(rects[1].x1, -10);
    // Not wrapping on the crossed axis: the backdrop alone.
    EXPECT_EQ(WrappedCopies({630, 10, 650, 20}, kLayerWrapY, 640, 480, rects, copy), 1);
}

} // namespace

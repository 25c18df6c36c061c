// Sprite records, the pool, the display list and the sprite operations.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "quillcore/media/sprites/sprite_internal.h"
#include "tests/media/sprites/sprite_fixture.h"

namespace spritetest {
namespace {

// (layer key, z-order) of each sprite in list order.
std::vector<std::pair<int, int>> Keys(const std::vector<Sprite*>& list) {
    std::vector<std::pair<int, int>> out;
    for (Sprite* s : list) out.emplace_back(s->layerKey, s->zOrder);
    return out;
}

using KeyList = std::vector<std::pair<int, int>>;

// Sprites are made out of order to show that creation inserts by layer key first and z-order
// second. a and c tie on both, and c, made later, lands after a, so equal sprites keep their order
// of creation.
TEST_F(SpriteTest, CreationSortsByKeyThenZOrder) {
    const uint32_t img = Solid(4, 4, 0xFF);
    Sprite* a = Sprite_Create(&w, 0, 0, img, 1, 5, 0, 0, 1);
    Sprite* b = Sprite_Create(&w, 0, 0, img, 1, 2, 0, 0, 2);
    Sprite* c = Sprite_Create(&w, 0, 0, img, 1, 5, 0, 0, 3);
    Sprite* d = Sprite_Create(&w, 0, 0, img, 0, 9, 0, SPRITE_LOWER_HALF, 4);
    EXPECT_EQ(List(), (std::vector<Sprite*>{d, b, a, c}));
    // The key doubles the layer and adds one for the upper half: layer 1 gives 3, and layer 0 with
    // SPRITE_LOWER_HALF gives 0. The lower half of a layer therefore sorts before its upper half.
    EXPECT_EQ(Keys(List()), (KeyList{{0, 9}, {3, 2}, {3, 5}, {3, 5}}));
    // Flags: cleared bits, the changed bit, unknown bits kept.
    Sprite* e = Sprite_Create(&w, 0, 0, img, 2, 1, 0, 0x8000 | 0x2 | 0x20 | 0x1000 | 0x2000 | 0x4000 | 0x200000 | 1, 5);
    EXPECT_EQ(e->flags, 0x8000u | SPRITE_CHANGED | SPRITE_COLLIDES);
    EXPECT_EQ(e->inkWord, 0x10000000u);
    // -1 in savedLeft marks a sprite with no saved background. FlagOperations relies on this,
    // since deactivation takes another path once something is saved.
    EXPECT_EQ(e->savedLeft, -1);
    EXPECT_EQ(Sprite_GetUserData(&w, e), 5u);
    EXPECT_EQ(Sprite_GetLayer(&w, e), 2);
    EXPECT_EQ(Sprite_Create(nullptr, 0, 0, img, 1, 1, 0, 0, 0), nullptr);
}

// A rectangle starts at the position minus the hot spot and extends by the image size. Here 50 - 3
// = 47 and 40 - 2 = 38, then 47 + 10 = 57 and 38 + 6 = 44; right and bottom are exclusive.
TEST_F(SpriteTest, RectangleFromHotSpotSizeScaleAndAngle) {
    const uint32_t img = Solid(10, 6, 0xFF, 3, 2);
    Sprite* s = Sprite_Create(&w, 50, 40, img, 1, 1, 0, 0, 0);
    SurfaceRect r;
    Sprite_GetRect(&w, s, &r);
    EXPECT_EQ(r, (SurfaceRect{47, 38, 57, 44}));
    // With SPRITE_NO_HOT_SPOT the hot spot of 3, 2 is left out, so the position itself is the top
    // left corner.
    Sprite* own = Sprite_Create(&w, 50, 40, img, 1, 1, 0, SPRITE_NO_HOT_SPOT, 0);
    Sprite_GetRect(&w, own, &r);
    EXPECT_EQ(r, (SurfaceRect{50, 40, 60, 46}));
    // An image handle that names no image still gives a usable rectangle, one pixel wide and high
    // at the position.
    Sprite* unknown = Sprite_Create(&w, 5, 5, 999, 1, 1, 0, 0, 0);
    Sprite_GetRect(&w, unknown, &r);
    EXPECT_EQ(r, (SurfaceRect{5, 5, 6, 6}));

    // Scaled: hot spot and size truncated.
    Sprite_SetScale(&w, s, 1.5f, 0.5f, 0);
    // The scaled hot spot is 3 * 1.5 = 4.5, cut to 4, and 2 * 0.5 = 1, giving 46, 39. The scaled
    // size is 15 by 3, giving 61, 42. Rounding the hot spot up instead would move the left side to
    // 45.
    Sprite_GetNewRect(&w, s, &r);
    EXPECT_EQ(r, (SurfaceRect{46, 39, 61, 42}));
    Sprite_GetRect(&w, s, &r);
    EXPECT_EQ(r, (SurfaceRect{47, 38, 57, 44})); // current until the commit
    // A quarter turn swaps the sides.
    Sprite_SetScale(&w, s, 1, 1, 0);
    Sprite_SetAngle(&w, s, 90, 0);
    Sprite_GetNewRect(&w, s, &r);
    EXPECT_EQ(r.right - r.left, 6);
    EXPECT_EQ(r.bottom - r.top, 10);
}

// Positions reach every 32-bit value (position files carry them): the sums
// of a rectangle wrap at the ends of the range, and a scaled size beyond the
// range stops at its end.
TEST_F(SpriteTest, RectanglesAtTheEndsOfTheRange) {
    const uint32_t img = Solid(10, 6, 0xFF, 3, 2);
    Sprite* s = Sprite_Create(&w, INT32_MAX, INT32_MIN, img, 1, 1, 0, 0, 0);
    SurfaceRect r;
    Sprite_GetNewRect(&w, s, &r);
    // The top is INT32_MIN - 2, which wraps to INT32_MAX - 1. The right side is INT32_MAX - 3 +
    // 10, which wraps to INT32_MIN + 6. Left can therefore be greater than right, and code that
    // orders or compares these sides must allow for it.
    EXPECT_EQ(r, (SurfaceRect{INT32_MAX - 3, INT32_MAX - 1, INT32_MIN + 6, INT32_MIN + 4}));
    Sprite_SetImage(&w, s, INT32_MIN, INT32_MAX, img);
    Sprite_GetNewRect(&w, s, &r);
    EXPECT_EQ(r, (SurfaceRect{INT32_MAX - 2, INT32_MAX - 2, INT32_MIN + 7, INT32_MIN + 3}));
    // Doubling the width doubles the hot spot too: INT32_MIN - 6 wraps to INT32_MAX - 5, and
    // adding 20 gives INT32_MIN + 14. The vertical sides stay as they were.
    Sprite_SetScale(&w, s, 2.0f, 1.0f, 0);
    Sprite_GetNewRect(&w, s, &r);
    EXPECT_EQ(r, (SurfaceRect{INT32_MAX - 5, INT32_MAX - 2, INT32_MIN + 14, INT32_MIN + 3}));
    // The rectangle is stored as given, although a horizontal scale of 2 is still set. Its width,
    // taken with wrapping, is INT32_MIN + 5 - (INT32_MAX - 2) = 8.
    Sprite_SetRect(&w, s, INT32_MAX - 2, 0, INT32_MIN + 5, 6);
    Sprite_GetNewRect(&w, s, &r);
    EXPECT_EQ(r, (SurfaceRect{INT32_MAX - 2, 0, INT32_MIN + 5, 6}));
    // Setting the scale computes the rectangle afresh from the position, which SetRect left at the
    // corner it was given. The hot spot of 3, 2 now comes off, while the size remains 8 by 6
    // rather than returning to the image's 10 by 6.
    Sprite_SetScale(&w, s, 1.0f, 1.0f, 0);  // the size set with the rectangle
    Sprite_GetNewRect(&w, s, &r);
    EXPECT_EQ(r, (SurfaceRect{INT32_MAX - 2 - 3, -2, INT32_MIN + 5 - 3, 4}));

    // An owner-drawn sprite takes its four sides directly, so a rectangle that spans the wrap,
    // here 5 wide and 4 high, must come back unchanged.
    Sprite* own = Sprite_CreateOwnerDraw(&w, INT32_MAX - 1, INT32_MIN, INT32_MIN + 3, INT32_MIN + 4, 1, 1, 0, 0, 0,
                                         nullptr);
    ASSERT_NE(own, nullptr);
    Sprite_GetNewRect(&w, own, &r);
    EXPECT_EQ(r, (SurfaceRect{INT32_MAX - 1, INT32_MIN, INT32_MIN + 3, INT32_MIN + 4}));

    Sprite* wide = Sprite_Create(&w, 0, 0, img, 1, 1, 0, SPRITE_NO_HOT_SPOT, 0);
    // 10 * 1e9 is beyond 32 bits, so the width stops at INT32_MAX instead of wrapping. Without a
    // hot spot the left side is 0, which makes the right side exactly that limit.
    Sprite_SetScale(&w, wide, 1e9f, 1.0f, 0);
    Sprite_GetNewRect(&w, wide, &r);
    EXPECT_EQ(r, (SurfaceRect{0, 0, INT32_MAX, 6}));
}

// Angles are stored from 0 up to but not including 360, and negative scales become 0. The quality
// flags depend on the stored value, not just on the request.
TEST_F(SpriteTest, AngleAndScaleNormalisation) {
    const uint32_t img = Solid(4, 4, 0xFF);
    Sprite* s = Sprite_Create(&w, 0, 0, img, 1, 1, 0, 0, 0);
    const struct {
        float angle, stored;
    } angles[] = {{-90, 270}, {720, 0}, {450, 90}, {-360, 0}, {359.5f, 359.5f}};
    for (const auto& c : angles) {
        Sprite_SetAngle(&w, s, c.angle, 1);
        EXPECT_FLOAT_EQ(Sprite_GetNewAngle(&w, s), c.stored) << c.angle;
        // Antialiasing is requested for all five angles, but the flag stays only where the stored
        // angle is not 0: 720 and -360 reduce to 0 and must clear it.
        EXPECT_EQ(Has(s, SPRITE_ANTIALIAS), c.stored != 0) << c.angle;
    }
    const struct {
        float x, y, storedX, storedY;
    } scales[] = {{-2, 3, 0, 3}, {0.5f, -0.1f, 0.5f, 0}, {1, 1, 1, 1}};
    for (const auto& c : scales) {
        Sprite_SetScale(&w, s, c.x, c.y, 1);
        float x, y;
        Sprite_GetNewScale(&w, s, &x, &y);
        EXPECT_EQ(x, c.storedX);
        EXPECT_EQ(y, c.storedY);
        // The flag is set if either axis differs from 1. The last row, 1 by 1, must therefore
        // clear what the rows before it set.
        EXPECT_EQ(Has(s, SPRITE_RESAMPLE), c.storedX != 1 || c.storedY != 1);
    }
    // The combined call has to normalise like the separate ones: scale -1 becomes 0 and angle -90
    // becomes 270. Its last argument asks for no antialiasing, so that flag stays clear even
    // though the angle is not 0.
    Sprite_SetImageTransformed(&w, s, 3, 4, img, -1, 2, 1, -90, 0);
    float x, y;
    Sprite_GetNewScale(&w, s, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(Sprite_GetNewAngle(&w, s), 270);
    EXPECT_TRUE(Has(s, SPRITE_REBUILD_TRANSFORMED));
    EXPECT_FALSE(Has(s, SPRITE_ANTIALIAS));
    // Null sprites read as untransformed.
    Sprite_GetScale(&w, nullptr, &x, &y, nullptr);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
}

// Each operation runs on a freshly built list, and the result is checked as an order of sprites
// and as the keys found at each place. Comparing both shows whether a z-order travelled with its
// sprite or stayed at its position.
TEST_F(SpriteTest, OrderOperations) {
    const uint32_t img = Solid(4, 4, 0xFF);
    // Layer 1: four sprites z 1..4; layer 2: one.
    auto make = [&] {
        Sprite_DeleteAll(&w);
        std::vector<Sprite*> s;
        // The user data numbers the sprites 1 to 5, so an order can be written as a string of
        // digits.
        for (int z = 1; z <= 4; ++z) s.push_back(Sprite_Create(&w, 0, 0, img, 1, z, 0, 0, uintptr_t(z)));
        s.push_back(Sprite_Create(&w, 0, 0, img, 2, 1, 0, 0, 5));
        return s;
    };
    auto users = [&] {
        std::string out;
        for (Sprite* s : List()) out += char('0' + s->userData);
        return out;
    };
    // Moves inside a layer hand the z-orders out again by position: after "front" the order is
    // 2341, yet the z-orders still read 1, 2, 3, 4. The swap of head and tail leaves the layer
    // keys with their sprites, so 5 stands first with key 5 and the list is then not sorted by
    // key. A layer change leaves a gap behind, z 1, 3, 4, without renumbering.
    struct Case {
        const char* name;
        void (*op)(WindowContext*, std::vector<Sprite*>&);
        const char* order;
        KeyList keys;
    } cases[] = {
        {"front", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_MoveToFront(w, s[0]); }, "23415",
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {5, 1}}},
        {"back", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_MoveToBack(w, s[3]); }, "41235",
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {5, 1}}},
        {"before", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_MoveBefore(w, s[3], s[1]); }, "14235",
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {5, 1}}},
        {"after", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_MoveAfter(w, s[0], s[2]); }, "23145",
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {5, 1}}},
        {"before, other behind", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_MoveBefore(w, s[0], s[2]); },
         "12345", {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {5, 1}}},
        {"swap neighbours", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_Swap(w, s[1], s[2]); }, "13245",
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {5, 1}}},
        {"swap head and tail", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_Swap(w, s[0], s[4]); },
         "52341", {{5, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 1}}},
        {"layer up", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_SetLayer(w, s[1], 2); }, "13452",
         {{3, 1}, {3, 3}, {3, 4}, {5, 1}, {5, 2}}},
        {"layer down", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_SetLayer(w, s[4], 0); }, "51234",
         {{1, 1}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}},
        {"same layer", [](WindowContext* w, std::vector<Sprite*>& s) { Sprite_SetLayer(w, s[1], 1); }, "12345",
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {5, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<Sprite*> s = make();
        for (Sprite* x : s) x->flags &= ~uint32_t{SPRITE_CHANGED};
        c.op(&w, s);
        EXPECT_EQ(users(), c.order) << c.name;
        EXPECT_EQ(Keys(List()), c.keys) << c.name;
        // The list is linked both ways and List() gives just the order, so the links at both ends
        // are checked separately. An operation that moves the first or last sprite must also
        // update the head or tail.
        EXPECT_EQ(w.sprites->displayHead->previous, nullptr) << c.name;
        EXPECT_EQ(w.sprites->displayTail->next, nullptr) << c.name;
        EXPECT_EQ(w.sprites->displayTail, List().back()) << c.name;
    }
    // The swap answers what follows the pair; a sprite with itself, null.
    std::vector<Sprite*> s = make();
    EXPECT_EQ(Sprite_Swap(&w, s[0], s[1]), s[2]);
    EXPECT_EQ(Sprite_Swap(&w, s[2], s[2]), nullptr);
    // Earlier in the list means further behind. The swap above put s[1] ahead of s[0] in the list,
    // so s[1] is now the one behind.
    EXPECT_EQ(Sprite_IsBehind(&w, s[1], s[0]), 1);
    EXPECT_EQ(Sprite_IsInFrontOf(&w, s[0], s[1]), 1);
    EXPECT_EQ(Sprite_IsBehind(&w, s[4], s[3]), 0);
}

// The five sprites have the keys 2, 3, 3, 4, 5 in list order. The searches differ in whether they
// skip the other half or stop at the direct neighbour.
TEST_F(SpriteTest, NextPreviousAndLayerEnds) {
    const uint32_t img = Solid(4, 4, 0xFF);
    Sprite* low1 = Sprite_Create(&w, 0, 0, img, 1, 1, 0, SPRITE_LOWER_HALF, 0);
    Sprite* up1 = Sprite_Create(&w, 0, 0, img, 1, 1, 0, 0, 0);
    Sprite* up2 = Sprite_Create(&w, 0, 0, img, 1, 2, 0, 0, 0);
    Sprite* low2 = Sprite_Create(&w, 0, 0, img, 2, 1, 0, SPRITE_LOWER_HALF, 0);
    Sprite* up3 = Sprite_Create(&w, 0, 0, img, 2, 1, 0, 0, 0);
    EXPECT_EQ(Sprite_GetNext(&w, low1, 0), up1);
    // The flag passed in selects the half, not the half of the starting sprite: from low1 the
    // search skips up1 and up2 to reach low2, while with 0 it finds up1.
    EXPECT_EQ(Sprite_GetNext(&w, low1, SPRITE_NEXT_LOWER_HALF), low2);
    EXPECT_EQ(Sprite_GetNext(&w, up2, 0), up3);
    EXPECT_EQ(Sprite_GetNext(&w, up1, SPRITE_NEXT_ADJACENT), up2);
    EXPECT_EQ(Sprite_GetNext(&w, up2, SPRITE_NEXT_ADJACENT), nullptr); // the next has another key
    EXPECT_EQ(Sprite_GetNext(&w, up3, 0), nullptr);
    EXPECT_EQ(Sprite_GetPrevious(&w, up3, 0), up2);
    // Backwards from up3, the lower half is the direct neighbour low2, while the same call with 0
    // skips it and finds up2.
    EXPECT_EQ(Sprite_GetPrevious(&w, up3, SPRITE_NEXT_LOWER_HALF), low2);
    // The sprite before up1 is low1, in the same layer but with key 2 instead of 3, so it does not
    // count as adjacent.
    EXPECT_EQ(Sprite_GetPrevious(&w, up1, SPRITE_NEXT_ADJACENT), nullptr);

    // Layer -1 stands for the whole list, so these answers are its two ends even though low1 is in
    // the lower half and the last argument is 0. For a real layer that argument selects the half.
    EXPECT_EQ(Sprite_GetFirstInLayer(&w, -1, 0), low1);
    EXPECT_EQ(Sprite_GetLastInLayer(&w, -1, 0), up3);
    EXPECT_EQ(Sprite_GetFirstInLayer(&w, 1, 0), up1);
    EXPECT_EQ(Sprite_GetFirstInLayer(&w, 1, 1), low1);
    EXPECT_EQ(Sprite_GetLastInLayer(&w, 1, 0), up2);
    // Layers 0 and 3 lie just outside the layers in use. A search that stops at the nearest key
    // without comparing it would return a neighbour instead of null.
    EXPECT_EQ(Sprite_GetFirstInLayer(&w, 0, 0), nullptr);
    EXPECT_EQ(Sprite_GetFirstInLayer(&w, 3, 0), nullptr);
    EXPECT_EQ(Sprite_GetLastInLayer(&w, 0, 0), nullptr);
}

TEST_F(SpriteTest, PoolHoldsOneFewerThanItsSize) {
    const uint32_t img = Solid(2, 2, 0xFF);
    std::vector<Sprite*> made;
    // The loop fills the pool to its limit of size minus one. x and the user data are both i,
    // which later shows whether a record still holds its own contents. SPRITE_NO_OVERLAPS keeps
    // these crowded sprites out of the overlap lists.
    for (int i = 0; i < WINDOW_SCREEN_SPRITES - 1; ++i) {
        Sprite* s = Sprite_Create(&w, i, 0, img, 1, 1, 0, SPRITE_NO_OVERLAPS, uintptr_t(i));
        ASSERT_NE(s, nullptr) << i;
        made.push_back(s);
    }
    EXPECT_EQ(Sprite_Create(&w, 0, 0, img, 1, 1, 0, 0, 0), nullptr);
    // Seeded random deletions; the records never move.
    std::mt19937 rng(19);
    std::shuffle(made.begin(), made.end(), rng);
    const size_t deleted = 150;
    for (size_t i = 0; i < deleted; ++i) Sprite_Delete(&w, made[i]);
    // A surviving record must still pair its user data with its x. Adding 0u makes the signed x
    // unsigned for the comparison.
    for (size_t i = deleted; i < made.size(); ++i) EXPECT_EQ(made[i]->userData, made[i]->current.x + 0u);
    EXPECT_EQ(List().size(), made.size() - deleted);
    // Freed records must be usable again: exactly 150 creations succeed after 150 deletions, and
    // the next one meets the same limit as before.
    for (size_t i = 0; i < deleted; ++i) ASSERT_NE(Sprite_Create(&w, 0, 0, img, 1, 1, 0, 0, 0), nullptr) << i;
    EXPECT_EQ(Sprite_Create(&w, 0, 0, img, 1, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(List().size(), made.size());

    // A replaced manager takes its sprites with it; one sized for 1 holds none.
    ASSERT_EQ(Window_InitSprites(&w, 1, 0, 1), 1);
    EXPECT_EQ(Sprite_Create(&w, 0, 0, img, 1, 1, 0, 0, 0), nullptr);
}

// Whether a is in b's overlap list and b in a's.
bool Listed(Sprite* a, Sprite* b) {
    const bool ab = PtrArray_FindValue(&a->overlaps, intptr_t(b)) >= 0;
    const bool ba = PtrArray_FindValue(&b->overlaps, intptr_t(a)) >= 0;
    // A one-sided entry fails here, even if the caller expected false. Without this check it would
    // return false and look like two sprites that do not overlap.
    EXPECT_EQ(ab, ba) << "overlap lists are not symmetric";
    return ab && ba;
}

TEST_F(SpriteTest, OverlapListsFollowMoves) {
    const uint32_t img = Solid(10, 10, 0xFF);
    Sprite* a = Sprite_Create(&w, 0, 0, img, 1, 1, 0, 0, 0);
    Sprite* b = Sprite_Create(&w, 5, 5, img, 1, 2, 0, 0, 0);
    Sprite* c = Sprite_Create(&w, 50, 50, img, 1, 3, 0, 0, 0);
    EXPECT_TRUE(Listed(a, b));
    EXPECT_FALSE(Listed(a, c));
    Sprite_SetImage(&w, c, 8, 8, img); // the union of old and new meets both
    EXPECT_TRUE(Listed(c, a));
    EXPECT_TRUE(Listed(c, b));
    Sprite_CommitAll(&w);
    // After the commit c is current at 8, 8, so the union with its new place still covers a,
    // although the new rectangle alone is far away.
    Sprite_SetImage(&w, c, 100, 100, img);
    EXPECT_TRUE(Listed(c, a)); // its current rectangle still meets a
    Sprite_CommitAll(&w);
    // Both rectangles of c now lie near 100: the union runs from 100 to 111 across and no longer
    // reaches a or b.
    Sprite_SetImage(&w, c, 101, 100, img);
    EXPECT_FALSE(Listed(c, a));
    EXPECT_FALSE(Listed(c, b));
    EXPECT_TRUE(Listed(a, b));
    // Deleting b must take it out of the lists of its partners, or a would keep a pointer to a
    // freed record. c left the list above, so a ends with none.
    Sprite_Delete(&w, b);
    EXPECT_EQ(a->overlaps.count, 0);
}

// The grid's search passes over sprites by the area each was filed with:
// after every change a sprite's list holds exactly the sprites whose current
// or new rectangle meets the union of its own two, however often those moved
// within their cells, across them, through commits or by rectangle.
TEST_F(SpriteTest, OverlapListsMatchEverySpriteAfterRandomMoves) {
    // The positions drawn below run from -30 to 429 and from -30 to 329, so sprites also lie
    // across and beyond the sides of this 400 by 300 area.
    w.logicalWidth = 400;
    w.logicalHeight = 300;
    std::mt19937 rng(31);
    std::vector<uint32_t> images;
    for (int32_t size : {3, 20, 64, 65, 150}) images.push_back(Solid(size, size * 2 / 3 + 1, 0xFF, size / 2, 1));
    std::vector<Sprite*> made;
    for (int i = 0; i < 60; ++i)
        made.push_back(Sprite_Create(&w, int32_t(rng() % 460) - 30, int32_t(rng() % 360) - 30,
                                     images[rng() % images.size()], 1, i, 0, SPRITE_STATIC, 0));
    auto meets = [](const SpriteState& a, const SurfaceRect& b) {
        // Strict comparisons mean that rectangles which merely share an edge do not meet: one
        // ending at 10 and one starting at 10 are apart. An empty rectangle strictly inside
        // another does meet it, which matters because the random sizes below can be 0.
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    auto check = [&](Sprite* s, int step) {
        // The union is the box around both rectangles, so it includes ground that neither covers.
        // A move from 0 to 100 also meets a sprite standing at 50.
        const SurfaceRect area{std::min(s->current.left, s->pending.left), std::min(s->current.top, s->pending.top),
                               std::max(s->current.right, s->pending.right),
                               std::max(s->current.bottom, s->pending.bottom)};
        for (Sprite* o : made) {
            if (o == s) continue;
            // The expected answer comes from comparing s with all the others directly, without the
            // grid. Listed also checks the entry from the other side.
            ASSERT_EQ(Listed(s, o), meets(o->current, area) || meets(o->pending, area)) << "step " << step;
        }
    };
    for (int step = 0; step < 3000; ++step) {
        Sprite* s = made[rng() % made.size()];
        // The pending position is the starting point, so small steps add up between commits
        // instead of restarting from the committed place.
        const int32_t x = s->pending.x, y = s->pending.y;
        const SpriteState before = s->pending;
        switch (rng() % 6) {
        case 0: // a step of a pixel or two, mostly within the same cells
        case 1: Sprite_SetImage(&w, s, x + int32_t(rng() % 5) - 2, y + int32_t(rng() % 5) - 2, s->newImage.handle); break;
        case 2: // a jump, another image
            Sprite_SetImage(&w, s, int32_t(rng() % 460) - 30, int32_t(rng() % 360) - 30,
                            images[rng() % images.size()]);
            break;
        case 3: { // a rectangle given directly
            const int32_t l = int32_t(rng() % 420) - 10, t = int32_t(rng() % 320) - 10;
            // The width and height run from 0 to 89, so empty rectangles occur too.
            Sprite_SetRect(&w, s, l, t, l + int32_t(rng() % 90), t + int32_t(rng() % 90));
            break;
        }
        // A commit changes the current rectangles of many sprites at once, and the lists are
        // compared only after a sprite's own change, so this step skips the check.
        case 4: Sprite_CommitAll(&w); continue;
        default: Sprite_SetScale(&w, s, 0.5f + float(rng() % 4) * 0.5f, 1.0f, 0); break;
        }
        // A call that changes nothing leaves the lists alone.
        if (std::memcmp(&before, &s->pending, sizeof before) == 0) continue;
        check(s, step);
        // A failed ASSERT inside the lambda leaves just the lambda, so the loop has to look for
        // failures itself to stop at the first bad step.
        if (HasFailure()) return;
    }
}

// The overlap search marks the lists' members by slot and reads the sprites
// it meets after gathering them; its plain form tags the members in their
// flags and reads each sprite as it finds it. Random changes of every kind
// that touches the lists or reads them (moves, jumps, rectangles, scales,
// the filtered margin, creations, deletions at once and at the erase, layer
// and order changes, flags set directly, activity, static and redraw
// requests, commits and whole frames), run once in each form: after every
// change every sprite's list (its members in order) and its flags are the
// same in both.
TEST_F(SpriteTest, OverlapSearchGivesThePlainFormsListsAndFlags) {
    Screen(400, 300);
    std::vector<uint32_t> images;
    for (int32_t size : {3, 20, 64, 65, 150}) images.push_back(Solid(size, size * 2 / 3 + 1, 0xFF, size / 2, 1));
    // Each live sprite's list as the indices of its members in creation
    // order, and its flags, after each step.
    using State = std::vector<std::pair<std::vector<int>, uint32_t>>;
    // Both runs draw from a generator with the same seed and start from a new pool, so they
    // perform the same sequence of operations. States hold creation indices instead of pointers,
    // which makes them comparable between runs.
    auto run = [&](bool plain) {
        sprites::plainOverlaps = plain;
        // The sprites go first, while their records and the manager still exist. The new manager
        // then starts without any slot history from the earlier run.
        Sprite_DeleteAll(&w);
        Mem_Free(&w.sprites->records);
        Mem_Free(&w.sprites);
        EXPECT_EQ(Window_InitSprites(&w, 1, 0, 200), 1);
        std::mt19937 rng(77);
        std::vector<Sprite*> made; // by creation; null once deleted
        auto create = [&] {
            // About two in three sprites are static and one in 25 keeps no overlap lists, so both
            // kinds meet the ordinary ones.
            const uint32_t flags = (rng() % 3 ? SPRITE_STATIC : 0u) | (rng() % 25 ? 0u : SPRITE_NO_OVERLAPS);
            // A full pool would put null here, which the code below treats like a deleted sprite
            // and skips.
            made.push_back(Sprite_Create(&w, int32_t(rng() % 460) - 30, int32_t(rng() % 360) - 30,
                                         images[rng() % images.size()], int32_t(rng() % 3), int32_t(rng() % 9), 0,
                                         flags, 0));
        };
        auto pick = [&]() -> Sprite* {
            // Drawing again until a live entry turns up ends only if one exists. Each deletion
            // below is followed by a creation, which keeps the table from emptying.
            for (;;)
                if (Sprite* s = made[rng() % made.size()]) return s;
        };
        auto index = [&](const Sprite* s) {
            return int(std::find(made.begin(), made.end(), s) - made.begin());
        };
        for (int i = 0; i < 60; ++i) create();
        std::vector<State> states;
        for (int step = 0; step < 1500; ++step) {
            Sprite* s = pick();
            const int32_t x = s->pending.x, y = s->pending.y;
            switch (rng() % 16) {
            case 0:
            case 1:
            case 2: Sprite_SetImage(&w, s, x + int32_t(rng() % 7) - 3, y + int32_t(rng() % 7) - 3, s->newImage.handle); break;
            case 3:
                Sprite_SetImage(&w, s, int32_t(rng() % 460) - 30, int32_t(rng() % 360) - 30,
                                images[rng() % images.size()]);
                break;
            case 4: {
                const int32_t l = int32_t(rng() % 420) - 10, t = int32_t(rng() % 320) - 10;
                Sprite_SetRect(&w, s, l, t, l + int32_t(rng() % 90), t + int32_t(rng() % 90));
                break;
            }
            case 5:
                if (rng() % 2)
                    Sprite_SetScale(&w, s, 0.5f + float(rng() % 4) * 0.5f, 1.0f, 0);
                else
                    Sprite_SetAngle(&w, s, float(rng() % 4) * 30.0f, 0);
                break;
            case 6: Sprite_SetEffect(&w, s, s->inkWord ^ DRAW_IMAGE_FILTERED, 0); break;
            case 7:
                if (rng() % 2) {
                    // The entry is cleared before the deletion and the creation that follows. The
                    // new sprite may receive the same record, and index() would then find the old
                    // entry for it.
                    made[size_t(index(s))] = nullptr;
                    Sprite_Delete(&w, s);
                } else {
                    // A deferred sprite stays in the list and in the table until a frame erases
                    // it, so it can still be picked and changed in the meantime.
                    Sprite_DeleteDeferred(&w, s);
                }
                create();
                break;
            case 8:
                // Half of these steps change the layer, a quarter move to the front and a quarter
                // swap. pick() may return s itself, which the swap accepts and answers with null.
                if (rng() % 2)
                    Sprite_SetLayer(&w, s, int32_t(rng() % 3));
                else if (rng() % 2)
                    Sprite_MoveToFront(&w, s);
                else
                    Sprite_Swap(&w, s, pick());
                break;
            case 9: {
                const uint32_t bits[] = {SPRITE_NO_OVERLAPS, SPRITE_STATIC, SPRITE_CHANGED | SPRITE_REDRAW,
                                         SPRITE_FROZEN};
                // SetFlags replaces the whole word, so a chosen bit is toggled in the current
                // flags and the rest pass through unchanged. The third entry toggles two bits
                // together.
                Sprite_SetFlags(&w, s, s->flags ^ bits[rng() % 4]);
                break;
            }
            case 10: Sprite_SetActive(&w, s, int32_t(rng() % 2)); break;
            case 11: {
                const int32_t codes[] = {SPRITE_STATE_REDRAW, SPRITE_STATE_MAKE_STATIC, SPRITE_STATE_NOT_STATIC};
                Sprite_ChangeState(&w, s, codes[rng() % 3]);
                break;
            }
            case 12: create(); break;
            case 13: Sprite_CommitAll(&w); break;
            case 14: Sprite_MoveToBack(&w, s); break;
            default: {
                // A frame; the sprites deleted at its erase leave the table.
                std::vector<Sprite*> live = List();
                Sprite_EraseAll(&w);
                std::vector<Sprite*> after = List();
                for (Sprite* gone : live)
                    if (std::find(after.begin(), after.end(), gone) == after.end()) made[size_t(index(gone))] = nullptr;
                Sprite_CommitAll(&w);
                Sprite_DrawAll(&w);
                break;
            }
            }
            // The map is rebuilt at each step because records are reused: the same address can
            // stand for another creation index later.
            std::map<const Sprite*, int> indices;
            for (size_t i = 0; i < made.size(); ++i)
                if (made[i]) indices[made[i]] = int(i);
            State state;
            for (Sprite* t : made) {
                if (!t) continue;
                std::vector<int> members;
                for (int32_t i = 0; i < t->overlaps.count; ++i) {
                    const auto at = indices.find(reinterpret_cast<Sprite*>(t->overlaps.entries[i]));
                    // -1 marks a member that is not among the live sprites of the table.
                    members.push_back(at == indices.end() ? -1 : at->second);
                }
                state.emplace_back(members, t->flags);
            }
            states.push_back(state);
        }
        // The switch is global and would otherwise stay on for the tests that run afterwards.
        sprites::plainOverlaps = false;
        return states;
    };
    const std::vector<State> plain = run(true);
    const std::vector<State> searched = run(false);
    ASSERT_EQ(plain.size(), searched.size());
    // The lists were long and changing, and the spread reached sprites.
    size_t members = 0, flagged = 0;
    for (const State& state : plain)
        for (const auto& [list, flags] : state) {
            members += list.size();
            flagged += (flags & SPRITE_REDRAW) != 0;
        }
    // Two runs with empty lists would also agree, so this demands over 100 list entries per step
    // on average, and the next line more than one sprite flagged for redraw per step. A pair
    // counts twice, once in each list.
    EXPECT_GT(members, plain.size() * 100);
    EXPECT_GT(flagged, plain.size());
    for (size_t step = 0; step < plain.size(); ++step) {
        ASSERT_EQ(plain[step].size(), searched[step].size()) << "step " << step;
        for (size_t i = 0; i < plain[step].size(); ++i) {
            // The members are compared in order, not as a set. Stopping at the first difference
            // names the step that caused it, as later steps build on that state.
            ASSERT_EQ(plain[step][i].first, searched[step][i].first) << "step " << step << ", sprite " << i;
            ASSERT_EQ(plain[step][i].second, searched[step][i].second) << "step " << step << ", sprite " << i;
        }
    }
}

// The spread reaches every static sprite joined to a move by a chain of
// overlaps, however long and branched, and nothing beyond a gap or past a
// sprite it may not flag (frozen), which it does not walk through.
TEST_F(SpriteTest, RedrawSpreadsAlongLongChainsAndStopsAtGapsAndFrozenSprites) {
    const uint32_t img = Solid(10, 10, 0xFF);
    std::vector<Sprite*> reached, left;
    // Sprites 10 wide set 8 apart share 2 pixels with the next one, which is what joins a row into
    // a chain. The z-order counts the sprites made so far in both vectors, so it rises by one per
    // sprite.
    auto row = [&](int32_t x, int32_t y, int32_t count, int32_t dx, int32_t dy, std::vector<Sprite*>& into) {
        for (int32_t i = 0; i < count; ++i)
            into.push_back(Sprite_Create(&w, x + dx * i, y + dy * i, img, 1, int32_t(reached.size() + left.size()), 0,
                                         SPRITE_STATIC, 0));
    };
    row(0, 0, 40, 8, 0, reached);      // a chain along the top
    // The branch starts at 160, 8, under the twenty-first sprite of the top row, which spans y 0
    // to 10. Its twelfth sprite is at y 96, where the next row joins it at x 168.
    row(160, 8, 12, 0, 8, reached);    // a branch down from its middle
    row(168, 96, 20, 8, 0, reached);   // and along from the branch's foot
    // The top row ends at 39 * 8 + 10 = 322, so the sprites from 400 on touch none of it.
    row(400, 0, 5, 8, 0, left);        // beyond a gap
    row(0, 200, 5, 8, 0, reached);     // a chain cut by a frozen sprite
    row(40, 200, 5, 8, 0, left);
    // left[5] is the first sprite after the five beyond the gap and stands at x 40. It overlaps
    // the last reached sprite of its row, which spans 32 to 42, and is the sole link to those from
    // 48 on.
    Sprite_ChangeState(&w, left[5], SPRITE_STATE_FREEZE);
    // Creation has already marked sprites, so the flags are cleared to let the checks below see
    // just what the two moves cause.
    for (Sprite* s : List()) s->flags &= ~uint32_t{SPRITE_CHANGED | SPRITE_REDRAW};
    Sprite_CommitAll(&w);
    // Both movers start 30 pixels below their chains, clear of them, and are committed there. The
    // later moves are thus what first brings them into contact.
    Sprite* top = Sprite_Create(&w, 0, 30, img, 1, 998, 0, 0, 0);
    Sprite* cut = Sprite_Create(&w, 0, 230, img, 1, 999, 0, 0, 0);
    Sprite_CommitAll(&w);
    Sprite_SetImage(&w, top, 2, 2, img);   // meets the top chain's first
    Sprite_SetImage(&w, cut, 2, 202, img); // and the cut chain's first
    for (size_t i = 0; i < reached.size(); ++i) EXPECT_TRUE(Has(reached[i], SPRITE_REDRAW)) << "reached " << i;
    for (size_t i = 0; i < left.size(); ++i) EXPECT_FALSE(Has(left[i], SPRITE_REDRAW)) << "left " << i;
}

TEST_F(SpriteTest, StaticChainPropagatesRedraw) {
    const uint32_t img = Solid(10, 10, 0xFF);
    // Just the two marks are cleared; SPRITE_STATIC must survive, as the spread runs through
    // static sprites.
    auto clear = [&](std::initializer_list<Sprite*> list) {
        for (Sprite* s : list) s->flags &= ~uint32_t{SPRITE_CHANGED | SPRITE_REDRAW};
    };
    Sprite* s1 = Sprite_Create(&w, 0, 0, img, 1, 1, 0, SPRITE_STATIC, 0);
    Sprite* s2 = Sprite_Create(&w, 8, 0, img, 1, 2, 0, SPRITE_STATIC, 0);
    Sprite* s3 = Sprite_Create(&w, 16, 0, img, 1, 3, 0, SPRITE_STATIC, 0);
    Sprite* mover = Sprite_Create(&w, 40, 0, img, 1, 4, 0, 0, 0);
    clear({s1, s2, s3, mover});
    Sprite_CommitAll(&w);
    Sprite_SetImage(&w, mover, 2, 0, img); // meets s1 only; s2 and s3 follow through the chain
    EXPECT_TRUE(Has(s1, SPRITE_REDRAW));
    EXPECT_TRUE(Has(s2, SPRITE_REDRAW));
    EXPECT_TRUE(Has(s3, SPRITE_REDRAW));

    // A sprite without overlap lists tells nobody.
    clear({s1, s2, s3});
    Sprite* quiet = Sprite_Create(&w, 40, 0, img, 1, 5, 0, SPRITE_NO_OVERLAPS, 0);
    Sprite_SetImage(&w, quiet, 2, 0, img);
    EXPECT_FALSE(Has(s1, SPRITE_REDRAW));
    EXPECT_EQ(quiet->overlaps.count, 0);

    // The rectangle form of the state change.
    const int32_t corners[4] = {25, 9, 17, 0};
    Sprite_ChangeState(&w, corners);
    EXPECT_TRUE(Has(s3, SPRITE_REDRAW));
    EXPECT_TRUE(Has(s1, SPRITE_REDRAW)); // through s2
    clear({s1, s2, s3});
    // With this code the sprite argument is really a pointer to the four corner values, hence the
    // casts. The call must therefore not treat it as a sprite record.
    Sprite_ChangeState(&w, reinterpret_cast<Sprite*>(const_cast<int32_t*>(corners)), SPRITE_STATE_REDRAW_RECT);
    EXPECT_TRUE(Has(s2, SPRITE_REDRAW));
}

TEST_F(SpriteTest, FlagOperations) {
    const uint32_t img = Solid(4, 4, 0xFF);
    Sprite* s = Sprite_Create(&w, 0, 0, img, 1, 1, 0, SPRITE_COLLIDES, 0);
    // Only bit 0 follows the value.
    EXPECT_EQ(Sprite_SetCollides(&w, s, 0x20), 1u);
    EXPECT_FALSE(Has(s, SPRITE_DELETE_AT_ERASE));
    EXPECT_TRUE(Has(s, SPRITE_COLLIDES));
    // The return value is the state before the call: still 1 here, since 0x20 left the sprite
    // colliding, and 0 on the next call.
    EXPECT_EQ(Sprite_SetCollides(&w, s, 0), 1u);
    EXPECT_EQ(Sprite_SetCollides(&w, s, 0), 0u);
    // SetFlags returns the old flags and stores the new word whole, so the changed mark from
    // creation is returned and then gone.
    EXPECT_EQ(Sprite_SetFlags(&w, s, SPRITE_STATIC), uint32_t{SPRITE_CHANGED});
    EXPECT_EQ(Sprite_GetFlags(&w, s), uint32_t{SPRITE_STATIC});

    // Deactivation: at once with nothing saved, else after the next erase.
    Sprite_SetActive(&w, s, 0);
    EXPECT_TRUE(Has(s, SPRITE_INACTIVE));
    Sprite_SetActive(&w, s, 1);
    EXPECT_FALSE(Has(s, SPRITE_INACTIVE));
    // A saved corner other than -1 stands in for a saved background. The sprite then has to stay
    // active until the next erase has put that background back.
    s->savedLeft = s->savedTop = 0;
    Sprite_SetActive(&w, s, 0);
    EXPECT_TRUE(Has(s, SPRITE_INACTIVE_AFTER_ERASE));
    EXPECT_FALSE(Has(s, SPRITE_INACTIVE));
    EXPECT_TRUE(Has(s, SPRITE_CHANGED)); // static

    // State codes for one sprite and for all.
    Sprite* t = Sprite_Create(&w, 0, 0, img, 1, 1, 0, SPRITE_LOWER_HALF, 0);
    Sprite_ChangeState(&w, t, SPRITE_STATE_FREEZE);
    EXPECT_TRUE(Has(t, SPRITE_FROZEN));
    // Without a sprite the code applies to the whole list, so t is unfrozen without being named.
    Sprite_ChangeState(&w, nullptr, SPRITE_STATE_UNFREEZE);
    EXPECT_FALSE(Has(t, SPRITE_FROZEN));
    t->flags &= ~uint32_t{SPRITE_CHANGED};
    // Dropping the pending deactivation makes s an ordinary active sprite again. It is in the
    // upper half and t in the lower, which separates the two in the next check.
    s->flags &= ~uint32_t{SPRITE_CHANGED | SPRITE_INACTIVE_AFTER_ERASE};
    Sprite_ChangeState(&w, nullptr, SPRITE_STATE_REDRAW_UPPER);
    EXPECT_TRUE(Has(s, SPRITE_CHANGED));
    EXPECT_FALSE(Has(t, SPRITE_CHANGED));
    Sprite_ChangeState(&w, nullptr, SPRITE_STATE_MAKE_STATIC);
    EXPECT_TRUE(Has(t, SPRITE_STATIC | SPRITE_CHANGED));
    // A code outside the known ones removes the static flag, the same result as asking for a
    // sprite that is not static.
    Sprite_ChangeState(&w, nullptr, 99);
    EXPECT_FALSE(Has(t, SPRITE_STATIC));
}

TEST_F(SpriteTest, LayerEffectsAndSavedRectangles) {
    EXPECT_EQ(Window_AllocEffectParams(&w, 3), 1);
    EXPECT_EQ(Window_GetLayerEffect(&w, -1), nullptr);
    EXPECT_EQ(Window_GetLayerEffect(&w, 3), nullptr);
    // Three layers give the indices 0 to 2, so -1 and 3 are null. The pointer leads to the stored
    // entry itself: the later SetLayerEffect shows through e without fetching it again.
    LayerEffect* e = Window_GetLayerEffect(&w, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->factors[0], 1.0f);
    EXPECT_EQ(e->factors[2], 1.0f);
    Window_SetLayerEffect(&w, 2, 1, 64, LAYER_EFFECT_DIRECT);
    Window_SetLayerEffect(&w, 3, 1, 64, 0); // outside: nothing
    EXPECT_EQ(e->inkEffect, 1u);
    EXPECT_EQ(e->inkParameter, 64u);
    EXPECT_EQ(e->flags, LAYER_EFFECT_DIRECT);

    Screen(20, 10);
    // Each column gets its own grey, 0x10101 times x, so a pixel restored to the wrong column
    // would show a different value.
    for (int32_t x = 0; x < 20; ++x) w.screen->FillRect(x, 0, 1, 10, 0x10101u * uint32_t(x));
    SaveRectRecord record{};
    // The inclusive corner 30, 30 becomes the exclusive 31, 31 and is then cut to the 20 by 10
    // screen, leaving 15, 5 to 20, 10.
    EXPECT_EQ(Window_SaveRect(&w, &record, 15, 5, 30, 30), 0); // inclusive corners, clipped
    ASSERT_NE(record.surface, nullptr);
    EXPECT_EQ(record.rect, (SurfaceRect{15, 5, 20, 10}));
    const std::vector<uint32_t> before = Pixels();
    w.screen->FillRect(0, 0, 20, 10, 0xFFFFFF);
    Window_RestoreRect(&w, &record);
    EXPECT_EQ(Pixel(15, 5), before[5 * 20 + 15]);
    EXPECT_EQ(Pixel(19, 9), before[9 * 20 + 19]);
    // Column 14 lies just left of the saved area and must stay white, which shows that the restore
    // writes nothing beyond its rectangle there.
    EXPECT_EQ(Pixel(14, 5), plat::PixelOfColour(0xFFFFFF));
    EXPECT_EQ(Updates(), (std::vector<SurfaceRect>{{15, 5, 20, 10}}));
    // An area wholly off the screen leaves nothing to save: the call answers -1 and the record
    // holds no surface.
    EXPECT_EQ(Window_SaveRect(&w, &record, 30, 30, 40, 40), -1);
    EXPECT_EQ(record.surface, nullptr);
}

TEST_F(SpriteTest, OwnerDrawnSpritesAndDeletion) {
    // The vector is static because a lambda used as a plain function pointer cannot capture. It is
    // cleared first, as its contents would outlast a repeated run of the test.
    static std::vector<std::pair<Sprite*, int32_t>> calls;
    calls.clear();
    auto callback = [](Sprite* s, int32_t code, intptr_t) -> intptr_t {
        calls.emplace_back(s, code);
        EXPECT_EQ(s->image.callback, nullptr); // cleared before the notice
        return 0;
    };
    Sprite* s = Sprite_CreateOwnerDraw(&w, 10, 20, 40, 30, 1, 1, 0, SPRITE_OWNER_SAVES | 0x2, 7, callback);
    ASSERT_NE(s, nullptr);
    // Creation drops the 0x2 passed in and adds the owner-drawn and changed marks itself.
    EXPECT_EQ(s->flags, SPRITE_OWNER_SAVES | SPRITE_OWNER_DRAWN | SPRITE_CHANGED);
    SurfaceRect r;
    Sprite_GetRect(&w, s, &r);
    EXPECT_EQ(r, (SurfaceRect{10, 20, 40, 30}));
    // The 5 given as an image does not replace the callback; for an owner-drawn sprite this call
    // just changes the position.
    Sprite_SetImage(&w, s, 12, 20, 5); // moves; the callback stays
    EXPECT_NE(s->newImage.callback, nullptr);
    Sprite_Delete(&w, s);
    // Exactly one notice is expected, so neither the creation nor the move may call back. s is
    // used here just as a value to compare, since its record is already released.
    EXPECT_EQ(calls, (std::vector<std::pair<Sprite*, int32_t>>{{s, SPRITE_CALLBACK_DELETED}}));
    EXPECT_TRUE(List().empty());
}

TEST_F(SpriteTest, SmallEntries) {
    PtrArray a{};
    PtrArray_Add(&a, 4);
    PtrArray_Add(&a, 9);
    // The answer is an index, so 0 is a valid hit and failure needs the separate value -1, which a
    // null array gives as well.
    EXPECT_EQ(PtrArray_FindValue(&a, 9), 1);
    EXPECT_EQ(PtrArray_FindValue(&a, 5), -1);
    EXPECT_EQ(PtrArray_FindValue(nullptr, 5), -1);
    PtrArray_Clear(&a);
    EXPECT_EQ(Sprite_Reserved(1, 2, 3, 4, 5), 0);
    cSurfaceImplementation* object = SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(2, 2);
    // The address of the pointer is passed so that the call can set it to null after the deletion,
    // leaving no dangling pointer behind.
    DeleteObjectPtr(&object);
    EXPECT_EQ(object, nullptr);
}

} // namespace
} // namespace spritetest

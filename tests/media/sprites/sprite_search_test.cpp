// The sprite searches: point, rectangle, collision and the collision list.
#include <random>
#include <set>
#include <string>

#include "tests/media/sprites/sprite_fixture.h"

namespace spritetest {
namespace {

class SpriteSearch : public SpriteTest {
protected:
    // An image from rows of '#' (red) and '.' (the key).
    uint32_t FromRows(const std::vector<std::string>& rows, int32_t hotX = 0, int32_t hotY = 0) {
        const int32_t width = int32_t(rows[0].size()), height = int32_t(rows.size());
        std::vector<uint32_t> px;
        for (const std::string& row : rows)
            for (char c : row) px.push_back(c == '#' ? plat::PixelOfColour(0x0000FF) : 0);
        return Bank_AddImage(app, width, height, hotX, hotY, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()),
                             nullptr);
    }
    Sprite* Make(uint32_t image, int32_t x, int32_t y, uint32_t flags = SPRITE_COLLIDES, int32_t layer = 1) {
        return Sprite_Create(&w, x, y, image, layer, 1, 0, flags, 0);
    }
    Sprite* Collision(Sprite* s, int32_t x, int32_t y, float angle = 0, float scale = 1, int32_t foot = 0,
                      uint32_t options = 0) {
        return Sprite_FindCollision(&w, s, 0, x, y, angle, scale, scale, foot, options);
    }
};

TEST_F(SpriteSearch, PointSearch) {
    const uint32_t ring = FromRows({"####", "#..#", "#..#", "####"});
    Sprite* s = Make(ring, 10, 10);
    struct Case {
        int32_t x, y;
        uint32_t options;
        int fine;
        bool hit;
    } cases[] = {
        {13, 10, 0, 0, true},   // last column
        {14, 10, 0, 0, false},  // x = right misses
        {11, 11, 0, 0, true},   // box only: the hole counts
        {11, 11, 0, 1, false},  // by the mask: the hole
        {10, 11, 0, 1, true},
        {10, 10, SPRITE_SEARCH_LOWER_HALF, 0, false}, // another half
    };
    for (const Case& c : cases) {
        w.mask.fineCollisions = uint16_t(c.fine);
        EXPECT_EQ(Sprite_FindAtPoint(&w, nullptr, -1, c.x, c.y, c.options) == s, c.hit) << c.x << "," << c.y;
    }
    w.mask.fineCollisions = 0;
    EXPECT_EQ(Sprite_FindAtPoint(&w, nullptr, 1, 10, 10, 0), s);
    EXPECT_EQ(Sprite_FindAtPoint(&w, nullptr, 2, 10, 10, 0), nullptr);
    EXPECT_EQ(Sprite_FindAtPoint(&w, s, -1, 10, 10, 0), nullptr); // after the start
    Sprite_SetCollides(&w, s, 0);
    EXPECT_EQ(Sprite_FindAtPoint(&w, nullptr, -1, 10, 10, 0), nullptr);
    EXPECT_EQ(Sprite_FindAtPoint(&w, nullptr, -1, 10, 10, SPRITE_SEARCH_ANY), s);
    Sprite_DeleteDeferred(&w, s);
    EXPECT_EQ(Sprite_FindAtPoint(&w, nullptr, -1, 10, 10, SPRITE_SEARCH_ANY), nullptr);
}

TEST_F(SpriteSearch, RectangleSearch) {
    Sprite* s = Make(Solid(8, 8, 0xFF), 10, 10);
    EXPECT_EQ(Sprite_FindInRect(&w, nullptr, -1, 18, 10, 3, 3, 0), s); // x = right is considered
    EXPECT_EQ(Sprite_FindInRect(&w, nullptr, -1, 19, 10, 3, 3, 0), nullptr);
    EXPECT_EQ(Sprite_FindInRect(&w, nullptr, -1, 5, 5, 5, 5, 0), nullptr); // ends at x = left
    w.mask.fineCollisions = 1;
    EXPECT_EQ(Sprite_FindInRect(&w, nullptr, -1, 18, 10, 3, 3, 0), nullptr); // no solid pixel in it
    EXPECT_EQ(Sprite_FindInRect(&w, nullptr, -1, 17, 17, 3, 3, 0), s);
}

TEST_F(SpriteSearch, CollisionTable) {
    w.mask.fineCollisions = 1;
    const uint32_t block = Solid(4, 4, 0xFF);
    const uint32_t ring = FromRows({"######", "#....#", "#....#", "#....#", "#....#", "######"});
    Sprite* tested = Make(block, 0, 0);
    Sprite* target = Make(block, 10, 10);
    EXPECT_EQ(Collision(tested, 13, 13), target); // one pixel
    EXPECT_EQ(Collision(tested, 14, 13), nullptr);
    EXPECT_EQ(Collision(tested, 6, 6), nullptr);
    EXPECT_EQ(Collision(tested, 13, 13, 0, 0), nullptr); // a scale of 0

    // Masks with a hole; the box-only flag on the candidate.
    Sprite* hollow = Make(ring, 30, 30);
    Sprite* small = Make(Solid(2, 2, 0xFF), 0, 20);
    EXPECT_EQ(Collision(small, 32, 32), nullptr);
    Sprite_SetFlags(&w, hollow, hollow->flags | SPRITE_BOX_ONLY);
    EXPECT_EQ(Collision(small, 32, 32), hollow);
    w.mask.fineCollisions = 0;
    EXPECT_EQ(Collision(small, 32, 32), hollow);
    w.mask.fineCollisions = 1;

    // The collides flag, and the lower half under option bit 3.
    Sprite_SetCollides(&w, tested, 0);
    EXPECT_EQ(Collision(tested, 13, 13), nullptr);
    Sprite* under = Make(block, 50, 0, SPRITE_COLLIDES | SPRITE_LOWER_HALF);
    EXPECT_EQ(Collision(tested, 50, 0, 0, 1, 0, SPRITE_SEARCH_LOWER_HALF), under);
    Sprite_SetCollides(&w, tested, 1);
    EXPECT_EQ(Collision(tested, 50, 0), nullptr);

    // Foot rows: only the bottom rows of the tested box.
    Sprite* tall = Make(Solid(4, 10, 0xFF), 0, 40);
    Sprite* ledge = Make(Solid(4, 2, 0xFF), 70, 0);
    EXPECT_EQ(Collision(tall, 70, 0), ledge);
    EXPECT_EQ(Collision(tall, 70, 0, 0, 1, 6), nullptr);
    EXPECT_EQ(Collision(tall, 70, -5, 0, 1, 6), ledge);
    SpriteCollision list[3] = {};
    EXPECT_EQ(Sprite_ListCollisions(&w, tall, list, 2, 0, 70, 0, 0, 1, 1, 0), 1);
    EXPECT_EQ(list[0].sprite, ledge);
    EXPECT_EQ(list[1].sprite, nullptr);
    EXPECT_EQ(Sprite_ListCollisions(&w, tall, list, 2, 0, 70, 0, 0, 1, 1, SPRITE_SEARCH_FOOT_ROWS), 0);
    EXPECT_EQ(list[0].sprite, nullptr);
}

// Positions near the ends of the 32-bit range: boxes inside it meet as
// anywhere else; a box running past the end wraps and meets nothing, and
// nothing overflows on the way (the sanitizers watch the sums).
TEST_F(SpriteSearch, CollisionsNearTheEndsOfTheRange) {
    const uint32_t block = Solid(4, 4, 0xFF), hot = FromRows({"####", "####", "####", "####"}, 3, 3);
    for (int fine : {0, 1}) {
        SCOPED_TRACE(fine);
        w.mask.fineCollisions = uint16_t(fine);
        Sprite* target = Make(block, INT32_MAX - 10, INT32_MIN);
        Sprite* tested = Make(block, 0, 0);
        Sprite* centred = Make(hot, 0, 0);
        EXPECT_EQ(Collision(tested, INT32_MAX - 7, INT32_MIN + 3), target);
        EXPECT_EQ(Collision(tested, INT32_MAX - 6, INT32_MIN), nullptr);
        EXPECT_EQ(Collision(tested, INT32_MAX - 2, INT32_MIN), nullptr);  // its box wraps
        EXPECT_EQ(Collision(tested, INT32_MAX, INT32_MAX), nullptr);
        EXPECT_EQ(Collision(tested, INT32_MAX - 8, INT32_MIN, 0, 1, 6), target);  // foot rows at the top end
        EXPECT_EQ(Collision(centred, INT32_MIN, INT32_MIN), nullptr);  // the hot spot goes past the start
        EXPECT_EQ(Collision(centred, INT32_MAX - 4, INT32_MIN + 3), target);
        EXPECT_EQ(Collision(tested, INT32_MAX - 12, INT32_MIN + 3, 0, 2.0f), target);  // 8 x 8 from there
        EXPECT_EQ(Collision(tested, INT32_MAX - 7, INT32_MIN + 3, 0, 2.0f), nullptr);  // its box wraps
        EXPECT_EQ(Collision(tested, INT32_MAX - 7, INT32_MIN + 3, 90.0f), nullptr);    // turned past the start
        Sprite_Delete(&w, target);
        Sprite_Delete(&w, tested);
        Sprite_Delete(&w, centred);
    }
}

TEST_F(SpriteSearch, ScaledAndRotatedCandidates) {
    w.mask.fineCollisions = 1;
    const uint32_t dot = Solid(1, 1, 0xFF);
    Sprite* tested = Make(dot, 0, 0);

    Sprite* scaled = Make(Solid(4, 4, 0xFF), 30, 30);
    Sprite_SetScale(&w, scaled, 2, 2, 0);
    Sprite* bar = Make(Solid(10, 2, 0xFF, 5, 1), 60, 20);
    Sprite_SetAngle(&w, bar, 45, 0);
    Sprite_CommitAll(&w);
    EXPECT_EQ(Collision(tested, 37, 37), scaled);
    EXPECT_EQ(Collision(tested, 38, 37), nullptr);
    // The bar runs from lower left to upper right: its upper-left corner area is empty.
    EXPECT_EQ(Collision(tested, 62, 18), bar);
    EXPECT_EQ(Collision(tested, 57, 17), nullptr);
    // Box only: the rotated rectangle still decides.
    w.mask.fineCollisions = 0;
    Sprite_SetFlags(&w, bar, bar->flags | SPRITE_BOX_ONLY);
    EXPECT_EQ(Collision(tested, 62, 18), bar);
    EXPECT_EQ(Collision(tested, 57, 17), nullptr);
    // The point search of a rotated box.
    EXPECT_EQ(Sprite_FindAtPoint(&w, nullptr, 1, 62, 18, 0), bar);
    EXPECT_EQ(Sprite_FindAtPoint(&w, nullptr, 1, 57, 17, 0), nullptr);
}

// The frame pixels a committed sprite paints: its transformed picture's, or
// its image's, that are not the key (0); with foot rows only those in the
// bottom rows of its rectangle. A transformed sprite whose box is empty has
// no picture and paints nothing here.
std::set<std::pair<int64_t, int64_t>> Painted(WindowContext& w, Sprite* s, int32_t foot = 0) {
    std::set<std::pair<int64_t, int64_t>> out;
    const SpriteState& st = s->current;
    const int64_t from = foot > 0 ? std::max<int64_t>(st.top, int64_t{st.bottom} - foot) : st.top;
    auto add = [&](int32_t i, int32_t j, uint32_t v) {
        if ((v & 0xFFFFFF) && st.top + j >= from) out.insert({int64_t{st.left} + i, int64_t{st.top} + j});
    };
    if (cSurfaceImplementation* p = s->transformed) {
        for (int32_t j = 0; j < p->height; ++j)
            for (int32_t i = 0; i < p->width; ++i) {
                uint32_t v;
                std::memcpy(&v, p->row0 + ptrdiff_t(j) * p->rowStep + ptrdiff_t(i) * 4, 4);
                add(i, j, v);
            }
        return out;
    }
    // A turn or scale that leaves an empty box makes no picture.
    if (st.angle != 0 || st.scaleX != 1 || st.scaleY != 1) return out;
    auto* entry = reinterpret_cast<ImageEntry*>(Bank_GetEntry(w.app, BANK_IMAGES, uint32_t(s->image.handle)));
    cImageSurface image(w.app, entry);
    std::unique_ptr<cSurfaceImplementation> copy(
        SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(image.width, image.height));
    for (int32_t j = 0; j < image.height; ++j) std::memset(copy->row0 + ptrdiff_t(j) * copy->rowStep, 0, size_t(image.width) * 4);
    image.Blit(copy.get(), 0, 0, 0, 0, image.width, image.height, 1, 0, 0, 0);
    for (int32_t j = 0; j < image.height; ++j)
        for (int32_t i = 0; i < image.width; ++i) {
            uint32_t v;
            std::memcpy(&v, copy->row0 + ptrdiff_t(j) * copy->rowStep + ptrdiff_t(i) * 4, 4);
            add(i, j, v);
        }
    return out;
}

// Fine collisions of turned and scaled sprites, evenly or not, against the
// pixels the library draws for both: a sprite collides exactly when a pixel
// it paints meets one the candidate paints (its foot rows alone with them).
TEST_F(SpriteSearch, TransformedMasksMeetWhereTheirPixelsMeet) {
    Screen(64, 64);
    w.mask.fineCollisions = 1;
    const uint32_t images[] = {
        FromRows({"########", "#......#", "#......#", "#......#", "#......#", "#......#", "#......#", "########"}, 4, 4),
        FromRows({"##....", "##....", "##....", "##....", "######", "######"}, 1, 5),
        FromRows({"##########", "##########"}, 0, 1),
        FromRows({"#.#.#", ".#.#.", "#.#.#"}, 2, 1),
    };
    const float angles[] = {0, 90, 180, 270, 30, 45, 110, 200, 333.5f};
    const float scales[] = {1, 0.5f, 0.75f, 1.5f, 2, 3};
    std::mt19937 random(20261217);
    auto pick = [&](auto& table) { return table[random() % std::size(table)]; };
    Sprite* tested = Make(images[0], 0, 0);
    Sprite* candidate = Make(images[0], 0, 0);
    int hits = 0, misses = 0;
    for (int n = 0; n < 1000; ++n) {
        const uint32_t ti = pick(images), ci = pick(images);
        const float ta = pick(angles), ca = pick(angles);
        const float tsx = pick(scales), tsy = pick(scales), csx = pick(scales), csy = pick(scales);
        const int32_t cx = 30, cy = 30;
        const int32_t tx = cx + int32_t(random() % 31) - 15, ty = cy + int32_t(random() % 31) - 15;
        const int32_t foot = random() % 4 == 0 ? 6 : 0;
        const int32_t smooth = random() % 3 == 0;  // antialiased turns
        Sprite_SetImageTransformed(&w, candidate, cx, cy, ci, csx, csy, 0, ca, smooth);
        Sprite_SetImageTransformed(&w, tested, tx, ty, ti, tsx, tsy, 0, ta, smooth);
        Sprite_CommitAll(&w);
        const auto a = Painted(w, tested, foot), b = Painted(w, candidate);
        bool meet = false;
        for (const auto& p : a) meet = meet || b.count(p);
        (meet ? hits : misses)++;
        const bool found = Sprite_FindCollision(&w, tested, ti, tx, ty, ta, tsx, tsy, foot, 0) == candidate;
        ASSERT_EQ(found, meet) << "case " << n << ": tested " << ti << " at " << tx << "," << ty << " angle " << ta
                               << " scales " << tsx << "," << tsy << " foot " << foot << " smooth " << smooth << "; candidate " << ci
                               << " angle " << ca << " scales " << csx << "," << csy;
    }
    // Both answers came up often.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

TEST_F(SpriteSearch, CollisionListPagesWithResume) {
    const uint32_t block = Solid(4, 4, 0xFF);
    Sprite* tested = Make(block, 0, 0);
    std::vector<Sprite*> targets;
    for (int i = 0; i < 3; ++i) targets.push_back(Sprite_Create(&w, 20 + i, 20, block, 1, 2 + i, 0, 1, uintptr_t(i + 7)));
    SpriteCollision list[3] = {};
    std::vector<Sprite*> found;
    ASSERT_EQ(Sprite_ListCollisions(&w, tested, list, 1, 0, 21, 21, 0, 1, 1, 0), 1);
    EXPECT_EQ(list[1].sprite, nullptr);
    found.push_back(list[0].sprite);
    EXPECT_EQ(list[0].userData, 7u);
    for (;;) {
        list[0].sprite = found.back();
        const int32_t n = Sprite_ListCollisions(&w, tested, list, 1, 0, 21, 21, 0, 1, 1, SPRITE_SEARCH_RESUME);
        if (n == 0) {
            EXPECT_EQ(list[1].sprite, nullptr);
            break;
        }
        ASSERT_EQ(n, 1);
        found.push_back(list[1].sprite);
        ASSERT_LE(found.size(), 3u);
    }
    EXPECT_EQ(found, targets);
    EXPECT_EQ(Sprite_ListCollisions(&w, tested, list, 5 - 3, 0, 21, 21, 0, 1, 1, 0), 2);
}

// Candidates: only the list's own pairs are tested, in their order; the hits
// keep their user data and move to the list's start, at most capacity of them.
TEST_F(SpriteSearch, CollisionListOfCandidatesOnly) {
    const uint32_t block = Solid(4, 4, 0xFF);
    Sprite* tested = Make(block, 0, 0);
    Sprite* a = Sprite_Create(&w, 20, 20, block, 1, 2, 0, SPRITE_COLLIDES, 7);
    Sprite* b = Sprite_Create(&w, 21, 21, block, 1, 3, 0, SPRITE_COLLIDES, 8);
    Sprite* far = Sprite_Create(&w, 90, 90, block, 1, 4, 0, SPRITE_COLLIDES, 9);
    Sprite* other = Sprite_Create(&w, 20, 20, block, 2, 5, 0, SPRITE_COLLIDES, 10);  // another layer
    Sprite* quiet = Sprite_Create(&w, 22, 22, block, 1, 6, 0, 0, 11);                // does not collide
    // Not a candidate: never found, though it collides.
    Sprite* left = Sprite_Create(&w, 22, 20, block, 1, 7, 0, SPRITE_COLLIDES, 12);
    ASSERT_NE(left, nullptr);
    SpriteCollision list[7] = {{far, 99}, {b, 98}, {other, 97}, {quiet, 96}, {a, 95}, {tested, 94}, {nullptr, 0}};
    EXPECT_EQ(Sprite_ListCollisions(&w, tested, list, 6, 0, 21, 21, 0, 1, 1, SPRITE_SEARCH_CANDIDATES), 2);
    EXPECT_EQ(list[0].sprite, b);
    EXPECT_EQ(list[0].userData, 98u);
    EXPECT_EQ(list[1].sprite, a);
    EXPECT_EQ(list[1].userData, 95u);
    EXPECT_EQ(list[2].sprite, nullptr);
    // At most capacity hits; an empty list finds nothing.
    SpriteCollision two[3] = {{a, 1}, {b, 2}, {nullptr, 0}};
    EXPECT_EQ(Sprite_ListCollisions(&w, tested, two, 1, 0, 21, 21, 0, 1, 1, SPRITE_SEARCH_CANDIDATES), 1);
    EXPECT_EQ(two[0].sprite, a);
    EXPECT_EQ(two[1].sprite, nullptr);
    SpriteCollision none[1] = {{nullptr, 0}};
    EXPECT_EQ(Sprite_ListCollisions(&w, tested, none, 4, 0, 21, 21, 0, 1, 1, SPRITE_SEARCH_CANDIDATES), 0);
    // Without the option the whole layer is searched: all three that meet it.
    SpriteCollision all[5] = {};
    EXPECT_EQ(Sprite_ListCollisions(&w, tested, all, 4, 0, 21, 21, 0, 1, 1, 0), 3);
}

} // namespace
} // namespace spritetest

// The sprite searches: the sprites under a point, meeting a rectangle, and
// colliding with a sprite drawn at a place, by their masks or their boxes.
#include <algorithm>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/masks/mask_transform.h"
#include "quillcore/media/sprites/sprite_drawn.h"
#include "quillcore/media/sprites/sprite_internal.h"

using namespace sprites;

namespace {

constexpr int32_t kListFootRows = 6;

bool Fine(WindowContext* window) { return window->mask.fineCollisions != 0; }

// Whether the options ask for lower layer halves (and platform masks).
bool LowerHalf(uint32_t options) { return (options & SPRITE_SEARCH_LOWER_HALF) != 0; }

// Sprites flagged for the platform searches that the options skip.
bool SkippedPlatform(const Sprite* s, uint32_t options) {
    return Has(s, SPRITE_SEARCH_PLATFORM) && LowerHalf(options) && (options & SPRITE_SEARCH_SKIP_PLATFORM);
}

// Mask flags for a candidate: the full mask, its platform form for
// SPRITE_SEARCH_PLATFORM sprites under the lower-half option.
uint32_t CandidateMaskFlags(const Sprite* s, uint32_t options) {
    return SPRITE_MASK_FULL | (Has(s, SPRITE_SEARCH_PLATFORM) && LowerHalf(options) ? MASK_FLAG_PLATFORM : 0u);
}

int32_t Trunc(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The layer filter of the point and rectangle searches: -1 skip, 0 test,
// 1 stop.
int32_t LayerFilter(const Sprite* s, int32_t layer, uint32_t options) {
    if (layer == -1) return Has(s, SPRITE_LOWER_HALF) == LowerHalf(options) ? 0 : -1;
    const uint16_t key = LayerKey(layer, LowerHalf(options));
    return s->layerKey < key ? -1 : s->layerKey > key ? 1 : 0;
}

// The unscaled image box of a sprite placed at its hot spot.
SurfaceRect ImageBox(const Sprite* s) {
    const SpriteState& st = s->current;
    const int32_t left = WrapSub(st.x, st.hotX), top = WrapSub(st.y, st.hotY);
    return {left, top, WrapAdd(left, st.width), WrapAdd(top, st.height)};
}

// A sprite's current placement as a TransformedRect.
TransformedRect Placed(const Sprite* s) {
    const SpriteState& st = s->current;
    return {double(st.x), double(st.y), double(st.hotX) * st.scaleX, double(st.hotY) * st.scaleY,
            double(st.width) * st.scaleX, double(st.height) * st.scaleY, st.angle};
}

template <class Consider, class Hit>
Sprite* Scan(WindowContext* window, Sprite* start, int32_t layer, uint32_t options, Consider consider, Hit hit) {
    if (!window || !window->sprites) return nullptr;
    for (Sprite* s = start ? start->next : Head(window); s; s = s->next) {
        const int32_t filter = LayerFilter(s, layer, options);
        if (filter > 0) break;
        if (filter < 0) continue;
        if (!Has(s, SPRITE_COLLIDES) && !(options & SPRITE_SEARCH_ANY)) continue;
        if (!consider(s) || Has(s, SPRITE_DELETE_AT_ERASE) || SkippedPlatform(s, options)) continue;
        if (hit(s)) return s;
    }
    return nullptr;
}

CollisionMask* SearchMask(WindowContext* window, Sprite* s, uint32_t options) {
    if (!Fine(window) || Has(s, SPRITE_BOX_ONLY)) return nullptr;
    return Sprite_GetMask(window, s, 0, CandidateMaskFlags(s, options));
}

} // namespace

Sprite* Sprite_FindAtPoint(WindowContext* window, Sprite* start, int32_t layer, int32_t x, int32_t y,
                           uint32_t options) {
    auto consider = [&](Sprite* s) {
        return s->current.left <= x && x < s->current.right && s->current.top <= y && y < s->current.bottom;
    };
    auto hit = [&](Sprite* s) -> bool {
        const SpriteState& st = s->current;
        const int32_t p = WrapSub(x, st.x), n = WrapSub(y, st.y);
        CollisionMask* mask = SearchMask(window, s, options);
        if (!mask) {
            if (st.angle == 0) return true;
            const SurfaceRect box = ImageBox(s);
            return Rect_HitTestTransformed(&box, st.x, st.y, st.scaleX, st.scaleY, st.angle, p, n);
        }
        if (Transformed(st)) return Mask_HitTestTransformed(mask, st.scaleX, st.scaleY, st.angle, p, n);
        if (LowerHalf(options)) return Mask_TestBit(mask->Bits(), p, n, mask->width, mask->height);
        return Mask_HitTest(mask, p, n);
    };
    return Scan(window, start, layer, options, consider, hit);
}

Sprite* Sprite_FindInRect(WindowContext* window, Sprite* start, int32_t layer, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint32_t options) {
    const int64_t right = int64_t{x} + width, bottom = int64_t{y} + height;
    auto consider = [&](Sprite* s) {
        return s->current.right >= x && s->current.left < right && s->current.bottom >= y && s->current.top < bottom;
    };
    const SurfaceRect area{x, y, int32_t(std::min<int64_t>(right, INT32_MAX)),
                           int32_t(std::min<int64_t>(bottom, INT32_MAX))};
    auto hit = [&](Sprite* s) -> bool {
        const SpriteState& st = s->current;
        CollisionMask* mask = SearchMask(window, s, options);
        if (!mask) {
            if (st.angle == 0) return true;
            const TransformedRect a{double(x), double(y), 0, 0, double(width), double(height), 0};
            const TransformedRect b = Placed(s);
            return Rect_TransformedOverlap(nullptr, nullptr, &a, &b) > 0;
        }
        return Mask_TestRectTransformed(&area, mask, st.x, st.y, st.scaleX, st.scaleY, st.angle);
    };
    return Scan(window, start, layer, options, consider, hit);
}

namespace {

// The sprite being moved, as it would be drawn.
struct Tested {
    Sprite* sprite;
    int32_t x, y;
    double angle, scaleX, scaleY;
    int32_t footRows;
    int32_t hotX = 0, hotY = 0, width = 0, height = 0;
    CollisionMask* mask = nullptr; // when fine
    SurfaceRect placed{};          // the scaled (and turned) box, before the foot rows
    SurfaceRect box{};             // with the foot rows
};

// Step 2: shape and box; false when the shape is unknown.
bool Shape(WindowContext* window, Tested& t, uint32_t image, bool fine) {
    Sprite* s = t.sprite;
    CollisionMask* mask = nullptr;
    if (Has(s, SPRITE_OWNER_DRAWN)) {
        mask = Sprite_GetMask(window, s, 0, SPRITE_MASK_FULL);
        if (mask) {
            t.width = mask->width;
            t.height = mask->height;
            t.hotX = mask->hotX;
            t.hotY = mask->hotY;
        } else {
            t.width = s->current.right - s->current.left;
            t.height = s->current.bottom - s->current.top;
        }
    } else {
        const uint32_t handle = image ? image : static_cast<uint32_t>(s->image.handle);
        const ImageEntry* entry = Bank_PeekImage(window->app, handle);
        if (!entry) return false;
        t.width = entry->width;
        t.height = entry->height;
        t.hotX = entry->hotX;
        t.hotY = entry->hotY;
        if (fine) mask = Sprite_GetMask(window, s, handle, SPRITE_MASK_FULL);
    }
    if (Has(s, SPRITE_NO_HOT_SPOT)) t.hotX = t.hotY = 0;
    t.mask = fine ? mask : nullptr;
    int32_t hx = Trunc(t.hotX * t.scaleX), hy = Trunc(t.hotY * t.scaleY);
    int32_t w = Trunc(t.width * t.scaleX), h = Trunc(t.height * t.scaleY);
    if (t.angle != 0) {
        int32_t rect[4] = {0, 0, w, h};
        int32_t hot[2] = {hx, hy};
        GetRotatedBounds(rect, hot, nullptr, float(t.angle));
        w = rect[2];
        h = rect[3];
        hx = hot[0];
        hy = hot[1];
    }
    // Positions reach every 32-bit value: the sums wrap.
    const int32_t left = WrapSub(t.x, hx), top = WrapSub(t.y, hy);
    t.placed = {left, top, WrapAdd(left, w), WrapAdd(top, h)};
    t.box = t.placed;
    // The foot rows keep the bottom rows of the box; a box no taller keeps all of them.
    if (t.footRows > 0 && int64_t(t.box.bottom) - t.footRows > t.box.top) t.box.top = t.box.bottom - t.footRows;
    return true;
}

// Bits of a mask from a row on.
const uint8_t* RowsFrom(const CollisionMask* m, int32_t row) {
    return m->Bits() + ptrdiff_t(row) * m->bytesPerLine;
}

// Step 5, either shape turned or scaled: the pixels each one draws, met in
// frame space (the tested shape's from the top of its box with the foot
// rows). Each mask goes through its own scale and turn, as the draw pass
// takes it, so that uneven scales and two angles meet where they are seen.
bool DrawnMasksMeet(const Tested& t, Sprite* c, const CollisionMask* b) {
    const SpriteState& cs = c->current;
    DrawnShape tested(t.mask, t.hotX, t.hotY, t.x, t.y, float(t.angle), float(t.scaleX), float(t.scaleY),
                      Has(t.sprite, SPRITE_ANTIALIAS));
    DrawnShape candidate(b, cs.hotX, cs.hotY, cs.x, cs.y, cs.angle, cs.scaleX, cs.scaleY, Has(c, SPRITE_ANTIALIAS));
    int64_t top = std::max(tested.top, candidate.top);
    if (t.footRows > 0) top = std::max(top, tested.bottom - t.footRows);
    const int64_t bottom = std::min(tested.bottom, candidate.bottom);
    const int64_t left = std::max(tested.left, candidate.left), right = std::min(tested.right, candidate.right);
    if (left >= right) return false;
    for (int64_t y = top; y < bottom; ++y) {
        tested.Row(int32_t(y - tested.top));
        candidate.Row(int32_t(y - candidate.top));
        for (int64_t x = left; x < right; ++x)
            if (tested.At(int32_t(x - tested.left)) && candidate.At(int32_t(x - candidate.left))) return true;
    }
    return false;
}

// Step 5: both masks.
bool MasksMeet(const Tested& t, Sprite* c, const CollisionMask* b) {
    const SpriteState& cs = c->current;
    if (t.angle != 0 || t.scaleX != 1 || t.scaleY != 1 || cs.angle != 0 || cs.scaleX != 1 || cs.scaleY != 1)
        return DrawnMasksMeet(t, c, b);
    // Neither: the foot rows cut the tested mask from above.
    const CollisionMask* a = t.mask;
    const int32_t rows = t.footRows > 0 ? std::min(a->height, t.footRows) : a->height;
    const int32_t cut = a->height - rows;
    return Mask_TestMask(RowsFrom(a, cut), b->Bits(), t.placed.left, WrapAdd(t.placed.top, cut), a->width, rows, cs.left,
                         cs.top, b->width, b->height);
}

// Steps 4 to 6 for one candidate.
bool Collides(WindowContext* window, const Tested& t, Sprite* c, uint32_t options) {
    const SpriteState& cs = c->current;
    const CollisionMask* b =
        Has(c, SPRITE_BOX_ONLY) ? nullptr : Sprite_GetMask(window, c, 0, CandidateMaskFlags(c, options));
    if (t.mask && b) {
        if (cs.scaleX == 0 || cs.scaleY == 0) return false;
        return MasksMeet(t, c, b);
    }
    if (t.angle != 0 || cs.angle != 0) {
        const TransformedRect a{double(t.x), double(t.y), t.hotX * t.scaleX, t.hotY * t.scaleY,
                                t.width * t.scaleX, t.height * t.scaleY, t.angle};
        const TransformedRect placed = Placed(c);
        if (Mask_TestTransformed(nullptr, nullptr, &a, &placed) <= 0) return false;
    }
    if (t.mask) {
        if (cs.angle != 0) return true;
        const SurfaceRect rect = CurrentRect(c);
        return Mask_TestRectTransformed(&rect, t.mask, t.x, t.y, t.scaleX, t.scaleY, t.angle);
    }
    if (b) {
        if (t.angle != 0) return true;
        return Mask_TestRectTransformed(&t.box, b, cs.x, cs.y, cs.scaleX, cs.scaleY, cs.angle);
    }
    return true;
}

// Calls found for each colliding sprite after start until it answers false.
// The tested sprite's shape and layer key; false when nothing can collide.
bool Prepare(WindowContext* window, Sprite* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
             float scaleY, int32_t footRows, uint32_t options, Tested* t, uint16_t* key) {
    if (!window || !window->sprites || !sprite) return false;
    const bool fine = Fine(window) && !Has(sprite, SPRITE_BOX_ONLY);
    const int32_t layer = sprite->layerKey >> 1;
    if (!LowerHalf(options) && !Has(sprite, SPRITE_COLLIDES)) return false;
    *key = LayerKey(layer, LowerHalf(options));
    if (scaleX == 0 || scaleY == 0) return false;
    *t = Tested{sprite, x, y, angle, scaleX, scaleY, footRows};
    return Shape(window, *t, image, fine);
}

// Whether the candidate of the layer key collides with the tested sprite.
bool CandidateCollides(WindowContext* window, const Tested& t, uint16_t key, Sprite* c, uint32_t options) {
    if (c->layerKey != key) return false;
    if (c == t.sprite || !Has(c, SPRITE_COLLIDES) || Has(c, SPRITE_DELETE_AT_ERASE) || SkippedPlatform(c, options))
        return false;
    return Meets(CurrentRect(c), t.box) && Collides(window, t, c, options);
}

template <class Found>
void CollisionScan(WindowContext* window, Sprite* sprite, Sprite* start, uint32_t image, int32_t x, int32_t y,
                   float angle, float scaleX, float scaleY, int32_t footRows, uint32_t options, Found found) {
    Tested t{};
    uint16_t key = 0;
    if (!Prepare(window, sprite, image, x, y, angle, scaleX, scaleY, footRows, options, &t, &key)) return;
    for (Sprite* c = start ? start->next : Head(window); c; c = c->next) {
        if (c->layerKey < key) continue;
        if (c->layerKey > key) break;
        if (CandidateCollides(window, t, key, c, options) && !found(c)) return;
    }
}

} // namespace

Sprite* Sprite_FindCollision(WindowContext* window, Sprite* sprite, uint32_t image, int32_t x, int32_t y,
                             float angle, float scaleX, float scaleY, int32_t footRows, uint32_t options) {
    Sprite* hit = nullptr;
    CollisionScan(window, sprite, nullptr, image, x, y, angle, scaleX, scaleY, footRows, options, [&](Sprite* c) {
        hit = c;
        return false;
    });
    return hit;
}

int32_t Sprite_ListCollisions(WindowContext* window, Sprite* sprite, SpriteCollision* list, int32_t capacity,
                              uint32_t image, int32_t x, int32_t y, float angle, float scaleX, float scaleY,
                              uint32_t options) {
    if (!list) return 0;
    if (options & SPRITE_SEARCH_CANDIDATES) {
        // The list's own pairs, in their order; the hits move to its start.
        Tested t{};
        uint16_t key = 0;
        const bool ready = Prepare(window, sprite, image, x, y, angle, scaleX, scaleY,
                                   (options & SPRITE_SEARCH_FOOT_ROWS) ? kListFootRows : 0, options, &t, &key);
        int32_t count = 0;
        for (int32_t i = 0; list[i].sprite; ++i)
            if (ready && count < capacity && CandidateCollides(window, t, key, list[i].sprite, options))
                list[count++] = list[i];
        list[count] = {nullptr, 0};
        return count;
    }
    Sprite* start = nullptr;
    if (options & SPRITE_SEARCH_RESUME) {
        start = list[0].sprite;
        ++list;
    }
    int32_t count = 0;
    if (capacity > 0) {
        CollisionScan(window, sprite, start, image, x, y, angle, scaleX, scaleY,
                      (options & SPRITE_SEARCH_FOOT_ROWS) ? kListFootRows : 0, options, [&](Sprite* c) {
                          list[count++] = {c, c->userData};
                          return count < capacity;
                      });
    }
    list[count] = {nullptr, 0};
    return count;
}

/*
 * Answers whether a point, a rectangle or a sprite meets the background, and pastes new pieces
 * into it. The dispatch functions take window coordinates and send layer 0 to the background masks
 * or to an item walk, and the upper layers to the item walk or to a sprite search, depending on
 * the frame's flags. The item walk turns each item, background object or pasted entry into a
 * candidate, shifts it by the scroll and compares rectangles before masks; on large frames a
 * lazily built grid of cells narrows the choice. Pastes into layer 0 are queued as deferred calls,
 * which change the masks, the ladder zones and the picture when they run. The engine calls go
 * through one replaceable table of hooks, and the scroll, layers and zones are read from the
 * current frame.
 */
#include "quillrun/objects/background_collisions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/masks/mask.h"
#include "quillcore/media/masks/mask_bank.h"
#include "quillcore/media/masks/mask_transform.h"
#include "quillcore/media/sprites/bgmask_sprite.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

// Side of one grid cell in layer pixels. CellOf and BuildBackdropGrid must divide by the same
// value, or items would be filed in other cells than the ones searched.
constexpr int32_t kCellSize = 512;
// A grid is built when the frame's width or height exceeds this, so from 1024 on. Smaller frames
// use the plain walk over the items.
constexpr int32_t kGridThreshold = 1023;
constexpr int32_t kZoneGrowth = 16;
// The ink effect drawn by an effect object.
constexpr uint32_t kInkEffectObject = 13;

// Backdrop definition data: obstacle type, collision mode, size, image.
constexpr uint32_t kBackdropObstacle = 4;
constexpr uint32_t kBackdropMode = 6;
constexpr uint32_t kBackdropWidth = 8;
constexpr uint32_t kBackdropHeight = 12;
constexpr uint32_t kBackdropImage = 16;
// The smallest data size DescribeItem accepts: the image number starts at byte 16 and takes two
// bytes, so a record of 18 bytes covers every field read there.
constexpr uint32_t kBackdropDataSize = 18;

// Null while there is no run header. The default hooks accept that null and answer "no hit", so
// the dispatch functions pass it on unchecked.
WindowContext* CurrentWindow() {
    RunHeader* rh = CurrentRunHeader();
    return rh ? rh->frameWindowRecord : nullptr;
}

// A solid obstacle counts in whatever plane is asked for, a platform just in the platform plane.
// Other obstacle types, ladders among them, never hit; ladders are found through the zones
// instead.
bool InPlane(uint16_t obstacle, int32_t plane) {
    return obstacle == kObstacleSolid || (obstacle == kObstaclePlatform && plane == kPlanePlatform);
}

// Layer 0 is tested item by item: the masks cover the whole frame and the
// layer wraps (a wrapping layer cannot be held in a mask).
bool LayerZeroByItems(const FrameRecord* f) {
    return f && (f->flags & kFrameMasksOutside) && f->layerCount > 0 &&
           (f->layers[0].values.flags & (kLayerWrapX | kLayerWrapY));
}

uint32_t SearchFlags(int32_t plane) { return plane == kPlanePlatform ? kSearchPlatforms : kSearchObstacles; }

// One candidate of an item-level test: its frame rectangle and how it collides.
struct Candidate {
    // HitPasted fills this struct by position, so the order of the fields matters. The rectangle
    // is in frame coordinates and becomes a window rectangle in HitCandidate.
    int32_t x, y, width, height;  // frame rectangle (background objects: frame box)
    bool box;
    bool object;                  // a background object: its rectangle ignores the layer's scroll
    const CollisionMask* mask;    // fetched on demand
    ObjectRecord* owner;
    uint32_t image;
    uint16_t obstacle;
    // Kept apart from the pointer because null is a valid answer of the fetch. Without it, a
    // candidate with no mask would be looked up again for every wrapped copy.
    bool maskFetched = false;
};

// The candidate description of a background object of the definition.
bool DescribeObject(const ObjectDefinition* d, ObjectRecord* o, Candidate* c) {
    // A null object is accepted here, so callers can pass the result of an object lookup straight
    // in.
    if (!o || !(o->header.flags & kObjectBackground)) return false;
    // Bits 4 and 5 hold the obstacle type and bit 2 the box mode: 0x24 gives type 2 with box
    // collision, 0x20 the same type tested by its mask. The caller must have checked the data size
    // against kDefCommonSize first.
    const uint16_t option = LoadLE16(d->data + kDefObstacleWord);
    c->obstacle = (option >> 4) & 3;
    if (c->obstacle != kObstacleSolid && c->obstacle != kObstaclePlatform) return false;
    c->box = (option & 0x4) != 0;
    // The position is that of the hot spot, so it is subtracted to get the top left corner. The
    // mask fields are left alone: callers start from a zeroed Candidate, which makes MaskOf fetch
    // the mask on first need.
    c->x = WrapSub(o->header.x, o->header.hotSpotX);
    c->y = WrapSub(o->header.y, o->header.hotSpotY);
    c->width = o->header.width;
    c->height = o->header.height;
    c->object = true;
    c->owner = o;
    c->image = 0;
    return true;
}

// The item's candidate description; false when it does not take part.
bool DescribeItem(ApplicationRecord* app, FrameRecord* f, int32_t index, Candidate* c) {
    const FrameItem& item = f->items[index];
    ObjectDefinition* d = GetDefinitionByHandle(app, item.definition);
    if (!d || !d->data) return false;
    if (d->type <= kObjectBackdrop) {
        if (d->dataSize < kBackdropDataSize) return false;
        c->obstacle = LoadLE16(d->data + kBackdropObstacle);
        if (c->obstacle != kObstacleSolid && c->obstacle != kObstaclePlatform) return false;
        c->box = LoadLE16(d->data + kBackdropMode) != 0;
        c->x = item.x;
        c->y = item.y;
        c->width = static_cast<int32_t>(LoadLE32(d->data + kBackdropWidth));
        c->height = static_cast<int32_t>(LoadLE32(d->data + kBackdropHeight));
        // A quick backdrop gets image 0, and CandidateMask returns null for that. Such an item
        // therefore collides by its rectangle even when its mode is not box.
        c->image = d->type == kObjectBackdrop ? LoadLE16(d->data + kBackdropImage) : 0;
        c->object = false;
        c->owner = nullptr;
        return true;
    }
    if (d->dataSize < kDefCommonSize) return false;
    // An item of another type takes part through its live object. If that object does not exist at
    // the moment, DescribeObject gets null and the item is left out.
    return DescribeObject(d, FindObjectByFrameItem(item.number), c);
}

// The candidate's mask (null: it is a hit on its rectangle).
const CollisionMask* CandidateMask(RunHeader* rh, const Candidate& c) {
    const uint32_t platform = c.obstacle == kObstaclePlatform ? 1 : 0;
    // An object supplies its mask through its type's own function, so it can follow what the
    // object shows now. A type without that function makes the object collide by its rectangle.
    if (c.owner) {
        ExtensionTypeRecord* type = ExtensionTypeOf(rh, c.owner->header.type);
        if (!type || !type->GetRunObjectCollisionMask) return nullptr;
        return static_cast<const CollisionMask*>(type->GetRunObjectCollisionMask(c.owner, platform));
    }
    return c.image ? Bank_GetImageMask(rh->libraryContext, c.image, platform) : nullptr;
}

// The candidate's mask, fetched once; null: it collides by its rectangle.
const CollisionMask* MaskOf(RunHeader* rh, Candidate& c) {
    if (c.box) return nullptr;
    if (!c.maskFetched) {
        c.maskFetched = true;
        // The definition's media are ensured before the object is asked for its mask, since the
        // mask request follows directly and may need them. Backdrops skip this because their mask
        // comes from the image bank by number.
        if (c.owner)
            EnsureDefinitionMedia(CurrentApplication(),
                                  GetDefinitionByHandle(CurrentApplication(), c.owner->header.definitionHandle));
        c.mask = CandidateMask(rh, c);
    }
    return c.mask;
}

int32_t Truncated(double v) { return static_cast<int32_t>(v); }

// The sprite of an item-level sprite test, as it would be drawn.
struct Tested {
    WindowContext* window;
    Sprite* sprite;
    uint32_t image;               // 0: its own
    int32_t x, y;                 // where its hot spot goes
    float angle, scaleX, scaleY;
    // Rows counted upwards from the bottom of the sprite as drawn, so after scaling and turning.
    // With 0 or less the whole sprite is tested.
    int32_t footRows;
    int32_t hotX, hotY, width, height;  // unscaled
    bool boxOnly;
    bool maskFetched;
    const CollisionMask* mask;

    // An exact comparison is enough: 1.0f is what an unscaled sprite carries, and another value,
    // however near, takes the scaled path.
    bool Scaled() const { return !(scaleX == 1.0f && scaleY == 1.0f); }
    // The sprite's mask, fetched on the first candidate that needs it; null:
    // it collides by its box.
    const CollisionMask* Mask() {
        if (boxOnly) return nullptr;
        if (!maskFetched) {
            maskFetched = true;
            // The mask is always asked for in its full, untransformed form. HitSprite applies
            // scale, angle and foot rows itself, so one fetch serves all the candidates of a test.
            mask = Sprite_GetMask(window, sprite, image, SPRITE_MASK_FULL);
        }
        return mask;
    }
    // With an angle, whether the turned box meets the rectangle at all.
    bool TurnedBoxMeets(const WindowRect& r) const {
        // An unturned sprite already fills the probe's box, which HitRect has compared. A turned
        // one does not: a 100 x 20 box at 45 degrees has bounds of about 85 x 85, so a rectangle
        // in a corner of the bounds may miss the box. The exact test is needed then.
        if (angle == 0.0f) return true;
        const TransformedRect a{double(x), double(y), hotX * double(scaleX), hotY * double(scaleY),
                                width * double(scaleX), height * double(scaleY), angle};
        const TransformedRect b{double(r.x1), double(r.y1), 0, 0, double(r.x2 - r.x1), double(r.y2 - r.y1), 0};
        return Mask_TestTransformed(nullptr, nullptr, &a, &b) > 0;
    }
};

// What a test asks of one window rectangle of a candidate: 1 hit.
struct Probe {
    int32_t x, y, width, height;  // the tested point (1 x 1), rectangle or sprite box, window coordinates
    bool point;
    int32_t plane;
    // In a sprite test the rectangle above is the sprite's enclosing box, already cut down to the
    // foot rows. The pointer leads to the exact shape; null means that the rectangle or point
    // itself is tested.
    Tested* sprite;               // a sprite test
};

// The sprite against one window rectangle r of a candidate (mask cm or none).
int32_t HitSprite(const Probe& p, Tested& t, const CollisionMask* cm, const WindowRect& r) {
    // HitRect has found the boxes overlapping before this runs. What remains is one of four cases,
    // by whether the candidate and the sprite have masks; a missing mask stands for a completely
    // filled rectangle.
    const bool turned = t.angle != 0.0f, scaled = t.Scaled();
    if (!cm) {
        if (!t.TurnedBoxMeets(r)) return 0;
        const CollisionMask* sm = t.Mask();
        // Neither side has a mask: the overlap of the boxes, refined for a turned sprite by the
        // test above, is the answer.
        if (!sm) return 1;
        // The candidate's rectangle, below the top of the foot rows.
        const int32_t top = t.footRows > 0 ? std::max(r.y1, p.y) : r.y1;
        // The probe's y is the top of the foot rows. For a sprite ending at y 140 with 4 foot rows
        // it is 136, so a candidate from 100 to 150 is tested from 136 down. A candidate that ends
        // above that has nothing left to test.
        if (top >= r.y2) return 0;
        if (!turned && !scaled)
            return Mask_TestRect(sm->Bits(), sm->width, sm->height, WrapSub(r.x1, WrapSub(t.x, t.hotX)),
                                 WrapSub(top, WrapSub(t.y, t.hotY)), r.x2 - r.x1, r.y2 - top)
                       ? 1
                       : 0;
        // The rectangle stays in window coordinates here, and the sprite's place, scale and angle
        // are passed along. The plain case above instead moves the rectangle into the mask's own
        // coordinates, counted from the mask's top left corner.
        const SurfaceRect rect{r.x1, top, r.x2, r.y2};
        return Mask_TestRectTransformed(&rect, sm, t.x, t.y, t.scaleX, t.scaleY, t.angle) ? 1 : 0;
    }
    const CollisionMask* sm = t.Mask();
    if (!sm) {
        if (!t.TurnedBoxMeets(r)) return 0;
        // Here the sprite is the filled rectangle and the candidate has the mask, so the probe's
        // box is moved into the candidate's coordinates. The box already accounts for scale and
        // foot rows.
        return Mask_TestRect(cm->Bits(), cm->width, cm->height, WrapSub(p.x, r.x1), WrapSub(p.y, r.y1), p.width,
                             p.height)
                   ? 1
                   : 0;
    }
    // Both masks: the candidate's unturned at its rectangle, the sprite's as drawn.
    if (turned) {
        // The rotated tests take the foot rows as a parameter, because after turning, the lowest
        // drawn rows no longer match whole rows of the mask. The unturned cases below cut the mask
        // instead.
        if (scaled)
            return Mask_TestMaskScaledRotated(cm->Bits(), sm->Bits(), r.x1, r.y1, cm->width, cm->height, t.x, t.y,
                                              t.hotX, t.hotY, sm->width, sm->height, t.scaleX, t.scaleY, t.angle,
                                              t.footRows)
                       ? 1
                       : 0;
        return Mask_TestMaskRotated(cm->Bits(), sm->Bits(), r.x1, r.y1, cm->width, cm->height, t.x, t.y, t.hotX,
                                    t.hotY, sm->width, sm->height, t.angle, t.footRows)
                   ? 1
                   : 0;
    }
    // Foot rows cut the sprite's mask from above: the rows drawn in them.
    int32_t cut = 0;
    if (t.footRows > 0) {
        // Foot rows are drawn rows and must be converted back to mask rows. With a mask of 32
        // rows, scale 2 and 10 foot rows: 64 are drawn, 10 tested, 5 mask rows kept, so the cut is
        // 27 and the test starts at mask row 27.
        const int32_t drawn = scaled ? Truncated(sm->height * double(t.scaleY)) : sm->height;
        const int32_t tested = std::min(t.footRows, drawn);
        const int32_t kept = scaled ? std::min(Truncated(tested / double(t.scaleY)), sm->height) : tested;
        cut = sm->height - std::max(kept, 0);
    }
    const int32_t rows = sm->height - cut;
    if (rows <= 0) return 0;
    // Skips the cut rows by moving the start of the bits. The y passed below must move by the same
    // amount, scaled where the mask is: 27 rows at scale 2 shift it by 54.
    const uint8_t* bits = sm->Bits() + ptrdiff_t(cut) * sm->bytesPerLine;
    if (!scaled)
        return Mask_TestMask(cm->Bits(), bits, r.x1, r.y1, cm->width, cm->height, WrapSub(t.x, t.hotX),
                             WrapAdd(WrapSub(t.y, t.hotY), cut),
                             sm->width, rows)
                   ? 1
                   : 0;
    // The scaled hot spot is truncated in the same way as in TestMaskAgainstBackdrops. Different
    // rounding there and here would put the mask one pixel beside the box that selected the
    // candidates.
    return Mask_TestMaskScaled(cm->Bits(), bits, r.x1, r.y1, cm->width, cm->height,
                               WrapSub(t.x, Truncated(t.hotX * double(t.scaleX))),
                               WrapAdd(WrapSub(t.y, Truncated(t.hotY * double(t.scaleY))),
                                       Truncated(cut * double(t.scaleY))),
                               sm->width, rows, t.scaleX, t.scaleY)
               ? 1
               : 0;
}

int32_t HitRect(RunHeader* rh, const Probe& p, Candidate& c, const WindowRect& r) {
    if (p.point) {
        // Rectangles are half open: the left and top edges belong to them, the right and bottom
        // edges do not. A point at x2 misses.
        if (!(r.x1 <= p.x && p.x < r.x2 && r.y1 <= p.y && p.y < r.y2)) return 0;
    } else if (!(r.x1 < int64_t{p.x} + p.width && r.y1 < int64_t{p.y} + p.height && p.x < r.x2 && p.y < r.y2)) {
        return 0;
    }
    // The cheap checks come first, geometry and then plane, because MaskOf may have to load media
    // and build a mask.
    if (!InPlane(c.obstacle, p.plane)) return 0;
    const CollisionMask* m = MaskOf(rh, c);
    if (p.sprite) return HitSprite(p, *p.sprite, m, r);
    if (!m) return 1;
    const int32_t dx = WrapSub(p.x, r.x1), dy = WrapSub(p.y, r.y1);
    // A point or rectangle is tested in the mask's own coordinates, counted from the top left
    // corner of this particular copy. The same mask thus serves every wrapped copy.
    if (p.point) return Mask_TestBit(m->Bits(), dx, dy, m->width, m->height) ? 1 : 0;
    return Mask_TestRect(m->Bits(), m->width, m->height, dx, dy, p.width, p.height) ? 1 : 0;
}

// The candidate's window rectangles (wrapped copies on wrapping layers).
int32_t HitCandidate(RunHeader* rh, FrameRecord* f, const Probe& p, Candidate& c, uint32_t layerFlags, int32_t sx,
                     int32_t sy) {
    // Window coordinates wrap at 32 bits, as the sprites' places do.
    const int32_t left = WrapSub(c.x, c.object ? f->scrollX : sx), top = WrapSub(c.y, c.object ? f->scrollY : sy);
    const WindowRect base{left, top, WrapAdd(left, c.width), WrapAdd(top, c.height)};
    WindowRect rects[4];
    int32_t copies[4];
    // Objects are not repeated on wrapping layers, so they have one rectangle, filled in on the
    // next line. Backdrops have up to four.
    const int32_t n = c.object ? 1 : WrappedCopies(base, layerFlags, f->width, f->height, rects, copies);
    if (c.object) rects[0] = base;
    for (int32_t k = 0; k < n; ++k)
        if (HitRect(rh, p, c, rects[k])) return 1;
    return 0;
}

// The layer's pasted backdrops.
int32_t HitPasted(RunHeader* rh, FrameRecord* f, const Probe& p, const LayerRecord& layer, int32_t sx, int32_t sy) {
    for (int32_t i = 0; i < layer.backdropEntryCount; ++i) {
        // Pasted entries are not filed in the grid, so the whole list is walked on each test that
        // reaches it. Other obstacle types are passed over before their image is looked up.
        const BackdropEntry& e = layer.backdropEntries[i];
        if (e.obstacle != kObstacleSolid && e.obstacle != kObstaclePlatform) continue;
        ImageInfo info{};
        // If the bank has no information on the image, the entry counts as a single pixel at its
        // position.
        int32_t w = 1, h = 1;
        if (Bank_GetImageInfo(rh->libraryContext, e.image, &info)) {
            w = info.width;
            h = info.height;
        }
        // The entry's position is used as its top left corner, with no hot spot taken off here. A
        // zero "fine" means box collision, the same sense as a nonzero mode in a backdrop's
        // definition data.
        Candidate c{e.x, e.y, w, h, e.fine == 0, false, nullptr, nullptr, e.image, e.obstacle};
        if (HitCandidate(rh, f, p, c, layer.values.flags, sx, sy)) return 1;
    }
    return 0;
}

// Cell 0 takes everything left of or above the layer's origin, and the last cell everything beyond
// the end. With a last cell of 5, -1 goes to 0, 0 to 1, 1300 to 3 and 5000 to 5. No coordinate is
// therefore outside the grid.
int32_t CellOf(int32_t v, int32_t last) { return v < 0 ? 0 : std::min(v / kCellSize + 1, last); }

// Both ends are inclusive and give cell numbers, so callers loop with <=. A caller that wants an
// empty span writes an end of -1 itself.
void CellSpan(const BackdropGrid* g, int32_t from, int32_t to, bool xAxis, int32_t* a, int32_t* b) {
    const int32_t last = (xAxis ? g->columns : g->rows) - 1;
    *a = CellOf(from, last);
    *b = CellOf(to, last);
}

bool AddToCell(BackdropGridCell& cell, int32_t item) {
    if (cell.count == cell.capacity) {
        const int32_t capacity = cell.capacity ? cell.capacity * 2 : 8;
        // The result goes into a separate pointer, because a failed realloc leaves the old block
        // valid and the cell must keep it. Capacity runs 8, 16, 32 and so on; the first call works
        // on the null pointer of a zeroed cell.
        auto* grown = static_cast<int32_t*>(std::realloc(cell.items, sizeof(int32_t) * capacity));
        if (!grown) return false;
        cell.items = grown;
        cell.capacity = capacity;
    }
    cell.items[cell.count++] = item;
    return true;
}

void RemoveFromCell(BackdropGridCell& cell, int32_t item) {
    // Removes the first match and closes the gap. FollowGridObjects files an object once per cell,
    // so one removal is enough; a value that is not there leaves the cell unchanged.
    for (int32_t k = 0; k < cell.count; ++k)
        if (cell.items[k] == item) {
            std::memmove(cell.items + k, cell.items + k + 1, sizeof(int32_t) * (cell.count - k - 1));
            --cell.count;
            return;
        }
}


// The object of a grid object's item: the one it was last found as while
// that one lives, else the item's object now (null: none).
ObjectRecord* GridObjectOwner(RunHeader* rh, FrameRecord* f, BackdropGridObject& g) {
    const int32_t number = f->items[g.item].number;
    // The slot is stored one higher than the object's number, so that 0 can mean "not found yet".
    // The creation id guards against a slot that has since been given to another object.
    if (g.slot > 0 && rh->objectList && g.slot <= rh->objectCapacity) {
        ObjectRecord* o = rh->objectList[g.slot - 1].object;
        if (o && o->header.creationId != 0 && o->header.creationId == g.creationId && o->header.frameItem == number)
            return o;
    }
    // The slow way, taken when the remembered object is gone or was never found. The result is
    // remembered for the next test; with no object the slot returns to 0 and the search is
    // repeated next time.
    ObjectRecord* o = FindObjectByFrameItem(number);
    g.slot = o ? o->header.number + 1 : 0;
    g.creationId = o ? o->header.creationId : 0;
    return o;
}

bool DescribeGridObject(ApplicationRecord* app, RunHeader* rh, FrameRecord* f, BackdropGridObject& g, Candidate* c) {
    const ObjectDefinition* d = GetDefinitionByHandle(app, f->items[g.item].definition);
    return d && d->data && d->dataSize >= kDefCommonSize && DescribeObject(d, GridObjectOwner(rh, f, g), c);
}

// Files each background object of the grid where it stands now: its window
// rectangle (frame box minus the frame's scroll, as it is tested) plus the
// layer's scroll, so in the layer's coordinates the cells are looked up in.
// An object that moved leaves the cells of its old place for those of its
// new one; one created since is filed, one destroyed leaves.
void FollowGridObjects(RunHeader* rh, FrameRecord* f, BackdropGrid* grid, int32_t sx, int32_t sy) {
    ApplicationRecord* app = CurrentApplication();
    for (int32_t k = 0; k < grid->objectCount; ++k) {
        BackdropGridObject& g = grid->objects[k];
        // These limits describe an empty span. An object that is missing or does not take part
        // keeps them, so it is taken out of its old cells below and added to none.
        int32_t i0 = 0, i1 = -1, j0 = 0, j1 = -1;
        Candidate c{};
        if (DescribeGridObject(app, rh, f, g, &c)) {
            // Converts the place into the layer's coordinates. For an object at 900, frame scroll
            // 400 and layer scroll 200 this gives 700, which is cell 2. When the scrolls change,
            // the object may need other cells although it did not move itself.
            const int64_t x = int64_t{c.x} - f->scrollX + sx, y = int64_t{c.y} - f->scrollY + sy;
            CellSpan(grid, ClampToInt32(x), ClampToInt32(x + c.width), true, &i0, &i1);
            CellSpan(grid, ClampToInt32(y), ClampToInt32(y + c.height), false, &j0, &j1);
        }
        // An object that stays within the same cells costs no list changes; this is the usual
        // outcome for small movements.
        if (i0 == g.i0 && i1 == g.i1 && j0 == g.j0 && j1 == g.j1) continue;
        // The old cells must be cleared before the stored span is overwritten, because the span is
        // the sole record of where the object was filed. Objects are stored as ~k, which is
        // negative (0 becomes -1), so they cannot be confused with item indices.
        for (int32_t j = g.j0; j <= g.j1; ++j)
            for (int32_t i = g.i0; i <= g.i1; ++i) RemoveFromCell(grid->cells[i + grid->columns * j], ~k);
        g.i0 = i0;
        g.i1 = i1;
        g.j0 = j0;
        g.j1 = j1;
        for (int32_t j = j0; j <= j1; ++j)
            for (int32_t i = i0; i <= i1; ++i) AddToCell(grid->cells[i + grid->columns * j], ~k);
    }
}

// The item-level test of one layer for a probe.
int32_t TestLayerItems(RunHeader* rh, FrameRecord* f, int32_t L, const Probe& p) {
    ApplicationRecord* app = CurrentApplication();
    LayerRecord& layer = f->layers[L];
    int32_t sx = 0, sy = 0;
    LayerScroll(f, L, &sx, &sy);
    const uint32_t flags = layer.values.flags;
    // A wrapping layer gets no grid: its copies appear at places where the cells hold nothing.
    // BuildBackdropGrid may also return null, for a small frame for instance, and the plain walk
    // then gives the answer.
    BackdropGrid* grid = (flags & (kLayerWrapX | kLayerWrapY)) ? nullptr : BuildBackdropGrid(L);
    if (grid) {
        // Must run before the lookup, since objects may have moved and the scroll may have changed
        // since the last test.
        FollowGridObjects(rh, f, grid, sx, sy);
        int32_t i0, i1, j0, j1;
        // The probe's frame span in 64 bits, held to the 32-bit range (the cells end there).
        const int64_t fx = int64_t{p.x} + sx, fy = int64_t{p.y} + sy;
        // The last tested pixel is x + width - 1, since the span is inclusive. A probe of width 32
        // at layer x 480 ends at 511 and stays in cell 1.
        CellSpan(grid, ClampToInt32(fx), ClampToInt32(fx + (p.point ? 0 : int64_t{p.width} - 1)), true, &i0, &i1);
        CellSpan(grid, ClampToInt32(fy), ClampToInt32(fy + (p.point ? 0 : int64_t{p.height} - 1)), false, &j0, &j1);
        for (int32_t j = j0; j <= j1; ++j)
            for (int32_t i = i0; i <= i1; ++i) {
                const BackdropGridCell& cell = grid->cells[i + grid->columns * j];
                for (int32_t k = 0; k < cell.count; ++k) {
                    const int32_t v = cell.items[k];
                    Candidate c{};
                    const bool described =
                        v >= 0 ? DescribeItem(app, f, v, &c) : DescribeGridObject(app, rh, f, grid->objects[~v], &c);
                    // An item spanning several cells can be tested more than once. This does not
                    // affect the answer, as the first hit ends the search.
                    if (described && HitCandidate(rh, f, p, c, flags, sx, sy)) return 1;
                }
            }
    } else {
        for (int32_t index = 0; index < f->itemCount; ++index) {
            if (f->items[index].layer != L) continue;
            Candidate c{};
            if (DescribeItem(app, f, index, &c) && HitCandidate(rh, f, p, c, flags, sx, sy)) return 1;
        }
    }
    return HitPasted(rh, f, p, layer, sx, sy);
}

int32_t TestItems(int32_t L, const Probe& p) {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    if (!rh || !f || !f->layers) return 0;
    // Here -1 means the layers from 1 up, unlike in ZoneAtPoint, where it includes layer 0. Layer
    // 0 is handled before this by the dispatch functions.
    if (L == -1) {
        for (int32_t l = 1; l < f->layerCount; ++l)
            if (TestLayerItems(rh, f, l, p)) return 1;
        return 0;
    }
    if (L < 0 || L >= f->layerCount) return 0;
    return TestLayerItems(rh, f, L, p);
}

int32_t DefaultMaskPoint(WindowContext* w, int32_t x, int32_t y, int32_t plane) {
    return w ? BgMask_TestPoint(w, x, y, plane) : 0;
}
int32_t DefaultMaskRect(WindowContext* w, int32_t x, int32_t y, int32_t width, int32_t height, int32_t plane) {
    return w ? BgMask_TestRect(w, x, y, width, height, plane) : 0;
}
int32_t DefaultMaskSprite(WindowContext* w, Sprite* s, uint32_t image, int32_t x, int32_t y, float angle, float sx,
                          float sy, int32_t foot, int32_t plane) {
    return w ? BgMask_TestSprite(w, s, image, x, y, angle, sx, sy, foot, plane) : 0;
}
Sprite* DefaultSpriteAtPoint(WindowContext* w, int32_t x, int32_t y, uint32_t flags) {
    return w ? Sprite_FindAtPoint(w, nullptr, -1, x, y, flags) : nullptr;
}
Sprite* DefaultSpriteInRect(WindowContext* w, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) {
    return w ? Sprite_FindInRect(w, nullptr, -1, x, y, width, height, flags) : nullptr;
}
Sprite* DefaultSpriteCollision(WindowContext* w, Sprite* s, uint32_t image, int32_t x, int32_t y, float angle,
                               float sx, float sy, int32_t foot, uint32_t flags) {
    return w ? Sprite_FindCollision(w, s, image, x, y, angle, sx, sy, foot, flags) : nullptr;
}
// The effect object (ink 13) a queued paste owns: its own copy, since the
// object whose effect it was may be freed before the paste runs.
bool OwnsEffect(uint32_t inkEffect) { return (inkEffect & 0xFFFF) == kInkEffectObject; }
void ReleasePasteEffect(DeferredCall* call) {
    // Serves both the paste itself, at its end, and the queue as its release function. Clearing
    // the pointer makes a second call harmless.
    if (OwnsEffect(static_cast<uint32_t>(call->values[3])) && call->effect) {
        DeleteEffect(reinterpret_cast<CEffectEx*>(call->effect));
        call->effect = 0;
    }
}
// The paste is queued on the run header's deferred calls: {image, x, y,
// obstacle type, ink word, ink parameter}.
void DefaultPasteIntoBackground(int32_t image, int32_t x, int32_t y, int32_t obstacle, uint32_t inkEffect,
                                uintptr_t inkParameter) {
    intptr_t parameter = static_cast<intptr_t>(inkParameter);
    if (OwnsEffect(inkEffect) && inkParameter) {
        CEffectEx* copy = CloneEffect(reinterpret_cast<CEffectEx*>(inkParameter));
        // Without its own copy the paste would later draw with an object it does not own, so the
        // paste is dropped.
        if (!copy) return;
        parameter = reinterpret_cast<intptr_t>(copy);
    }
    // If the call cannot be queued, nobody else will release the copy, so it is deleted here. A
    // zero parameter was never copied and is left alone.
    if (!AddDeferredCall(PasteIntoBackgroundOp, image, x, y, obstacle, inkEffect, parameter, ReleasePasteEffect) &&
        OwnsEffect(inkEffect) && parameter)
        DeleteEffect(reinterpret_cast<CEffectEx*>(parameter));
}
void DefaultRedrawSprites(const WindowRect* rect) {
    WindowContext* w = CurrentWindow();
    if (!w) return;
    if (!rect) {
        Sprite_ChangeState(w, nullptr, SPRITE_STATE_REDRAW);
        return;
    }
    int32_t r[4] = {rect->x1, rect->y1, rect->x2, rect->y2};
    // In this state the sprite argument carries a pointer to four integers, x1, y1, x2 and y2, and
    // not a sprite. The order in the array must stay as it is.
    Sprite_ChangeState(w, reinterpret_cast<Sprite*>(r), SPRITE_STATE_REDRAW_RECT);
}

// Layer 0 is shown and not being hidden: pastes paint into it.
bool LayerZeroShown(const FrameRecord* f) {
    return f->layerCount > 0 && (f->layers[0].values.flags & (kLayerVisible | kLayerHidePending)) == kLayerVisible;
}

// Null for a layer number out of range, including -1. Callers that accept -1 must resolve it
// themselves.
LayerRecord* LayerAt(int32_t L) {
    FrameRecord* f = CurrentFrame();
    return f && f->layers && L >= 0 && L < f->layerCount ? &f->layers[L] : nullptr;
}

} // namespace

BackgroundHooks DefaultBackgroundHooks() {
    // The values are matched to the fields of BackgroundHooks by position, so a hook added to that
    // struct needs its default at the same place here.
    return {DefaultMaskPoint,        DefaultMaskRect,       DefaultMaskSprite,       DefaultSpriteAtPoint,
            DefaultSpriteInRect,     DefaultSpriteCollision, AddBackdropEntry, DefaultPasteIntoBackground,
            DefaultRedrawSprites};
}

BackgroundHooks& Background() {
    // Created on the first call and returned by reference, so a hook replaced through it takes
    // effect for later calls everywhere.
    static BackgroundHooks hooks = DefaultBackgroundHooks();
    return hooks;
}

// --- layer geometry ---

int32_t ScrollAtCoefficient(int32_t scroll, float coefficient) {
    // The scroll is converted to float before the multiplication, so values beyond 2^24 lose their
    // lowest digits even with a coefficient of 1.
    return TruncateToInt32(static_cast<float>(scroll) * coefficient);
}

// The order is coefficient, offset, wrap. With scroll 300, coefficient 0.5, offset 600 and a
// wrapping frame 640 wide: 150, then 750, then 110. Without the coefficient flag the layer follows
// the frame's scroll unchanged.
void LayerScrollOf(const ScrollInput& in, int32_t* sx, int32_t* sy) {
    int32_t x = in.frameScrollX, y = in.frameScrollY;
    if (in.flags & kLayerScrollX) x = ScrollAtCoefficient(x, in.xCoefficient);
    if (in.flags & kLayerScrollY) y = ScrollAtCoefficient(y, in.yCoefficient);
    x = WrapAdd(x, in.xOffset);
    y = WrapAdd(y, in.yOffset);
    // The remainder keeps the sign of the scroll: -50 in a frame of 640 stays -50. The result is
    // less than one frame away from zero either way, and the check on the width prevents a
    // division by zero.
    if ((in.flags & kLayerWrapX) && in.frameWidth > 0) x %= in.frameWidth;
    if ((in.flags & kLayerWrapY) && in.frameHeight > 0) y %= in.frameHeight;
    *sx = x;
    *sy = y;
}

// Both results are set to zero first, so a missing frame or a layer out of range gives a defined
// scroll of 0, 0.
void LayerScroll(const FrameRecord* frame, int32_t layer, int32_t* sx, int32_t* sy) {
    *sx = *sy = 0;
    if (!frame || !frame->layers || layer < 0 || layer >= frame->layerCount) return;
    const LayerRecord& l = frame->layers[layer];
    LayerScrollOf({frame->scrollX, frame->scrollY, l.values.flags, l.values.xCoefficient, l.values.yCoefficient,
                   l.xOffset, l.yOffset, frame->width, frame->height},
                  sx, sy);
}

// Returns the rectangle itself and, for each wrapping axis on which it crosses the frame's edge, a
// copy moved by one frame. The copy numbers say which shift was used: 1 in x, 2 in y, 3 in both.
// At most one crossing gives two rectangles, crossing on both axes gives four.
int32_t WrappedCopies(WindowRect rect, uint32_t flags, int32_t fw, int32_t fh, WindowRect rects[4],
                      int32_t copy[4]) {
    int32_t n = 0;
    uint32_t pending = 0;
    int32_t next = 0;
    do {
        const int32_t c = next;
        WindowRect r = rect;
        if (c == 1 || c == 3) {
            // The copy goes to the opposite side. In a frame 640 wide, a rectangle from -20 to 30
            // is repeated at 620 to 670, and one from 600 to 700 at -40 to 60.
            const int32_t dx = rect.x1 < 0 ? fw : -fw;
            r.x1 = WrapAdd(r.x1, dx);
            r.x2 = WrapAdd(r.x2, dx);
        }
        if (c == 2 || c == 3) {
            const int32_t dy = rect.y1 < 0 ? fh : -fh;
            r.y1 = WrapAdd(r.y1, dy);
            r.y2 = WrapAdd(r.y2, dy);
        }
        if (c == 0) {
            const bool crossX = (flags & kLayerWrapX) && (rect.x1 < 0 || rect.x2 > fw);
            const bool crossY = (flags & kLayerWrapY) && (rect.y1 < 0 || rect.y2 > fh);
            if (crossX && crossY) {
                // The three bits stand for the copies still to come. The order is then 0, 3, 2, 1:
                // copy 3 clears bit 4, copy 2 clears bit 2, copy 1 clears bit 1, and the loop ends
                // with four rectangles.
                pending = 7;
                next = 3;
            } else if (crossX) {
                pending |= 1;
                next = 1;
            } else if (crossY) {
                pending |= 2;
                next = 2;
            }
        } else if (c == 1) {
            pending &= ~1u;
            next = (pending & 2) ? 2 : 0;
        } else if (c == 2) {
            pending &= ~2u;
            next = (pending & 1) ? 1 : 0;
        } else {
            pending &= ~4u;
            next = 2;
        }
        rects[n] = r;
        copy[n] = c;
        ++n;
    } while (pending && n < 4);
    return n;
}

// --- dispatch ---

namespace {

// The other layers of a point or rectangle test (L > 0, or the rest of L = -1).
template <class ItemTest, class SpriteTest>
int32_t TestUpperLayers(const FrameRecord* f, ItemTest items, SpriteTest sprites) {
    // A frame with a single layer has nothing further to test. Otherwise the frame's flag chooses
    // between the item walk and the sprite search, and just the chosen one is called.
    if (f->layerCount <= 1) return 0;
    if (f->flags & kFrameMasksOutside) return items();
    return sprites() ? 1 : 0;
}

} // namespace

int32_t TestPointAgainstBackground(int32_t x, int32_t y, int32_t L, int32_t plane) {
    FrameRecord* f = CurrentFrame();
    if (!f) return 0;
    WindowContext* w = CurrentWindow();
    const bool byItems = LayerZeroByItems(f);
    if (L == 0 || L == -1) {
        if (byItems) return TestPointAgainstBackdrops(x, y, 0, plane);
        // When the masks hold layer 0, a hit there settles the answer. After a miss, L = 0 stops
        // and -1 goes on to the upper layers.
        if (Background().maskPoint(w, x, y, plane)) return 1;
        if (L == 0) return 0;
    }
    return TestUpperLayers(
        f, [&] { return TestPointAgainstBackdrops(x, y, L, plane); },
        [&] { return Background().spriteAtPoint(w, x, y, SearchFlags(plane)) != nullptr; });
}

int32_t TestRectAgainstBackground(int32_t x, int32_t y, int32_t width, int32_t height, int32_t L, int32_t plane) {
    FrameRecord* f = CurrentFrame();
    if (!f) return 0;
    WindowContext* w = CurrentWindow();
    const bool byItems = LayerZeroByItems(f);
    if (L == 0 || L == -1) {
        if (byItems) return TestRectAgainstBackdrops(x, y, width, height, 0, plane);
        if (Background().maskRect(w, x, y, width, height, plane)) return 1;
        if (L == 0) return 0;
    }
    return TestUpperLayers(
        f, [&] { return TestRectAgainstBackdrops(x, y, width, height, L, plane); },
        [&] { return Background().spriteInRect(w, x, y, width, height, SearchFlags(plane)) != nullptr; });
}

int32_t TestMaskAgainstBackground(Sprite* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                                  float scaleY, int32_t footRows, int32_t plane) {
    FrameRecord* f = CurrentFrame();
    if (!f || !sprite) return 0;
    WindowContext* w = CurrentWindow();
    // The sprite is tested against its own layer, so no layer number is passed in. Here too, the
    // masks serve layer 0 and the other layers are tested by items or by sprites.
    if (Sprite_GetLayer(w, sprite) == 0) {
        if (LayerZeroByItems(f)) return TestMaskAgainstBackdrops(sprite, image, x, y, angle, scaleX, scaleY, footRows, plane);
        return Background().maskSprite(w, sprite, image, x, y, angle, scaleX, scaleY, footRows, plane) ? 1 : 0;
    }
    if (f->layerCount <= 1) return 0;
    if (f->flags & kFrameMasksOutside)
        return TestMaskAgainstBackdrops(sprite, image, x, y, angle, scaleX, scaleY, footRows, plane);
    return Background().spriteCollision(w, sprite, image, x, y, angle, scaleX, scaleY, footRows, SearchFlags(plane))
               ? 1
               : 0;
}

// --- item-level tests ---

int32_t TestPointAgainstBackdrops(int32_t x, int32_t y, int32_t L, int32_t plane) {
    // A point is passed as a 1 x 1 rectangle with the point flag set. The flag selects the
    // single-bit mask test and a one-cell lookup in the grid.
    return TestItems(L, Probe{x, y, 1, 1, true, plane, nullptr});
}

int32_t TestRectAgainstBackdrops(int32_t x, int32_t y, int32_t width, int32_t height, int32_t L, int32_t plane) {
    return TestItems(L, Probe{x, y, width, height, false, plane, nullptr});
}

int32_t TestMaskAgainstBackdrops(Sprite* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                                 float scaleY, int32_t footRows, int32_t plane) {
    RunHeader* rh = CurrentRunHeader();
    WindowContext* w = CurrentWindow();
    if (!rh || !sprite) return 0;
    const uint32_t flags = Sprite_GetFlags(w, sprite);
    // The tested box: the sprite's hot spot and size, or the other image's.
    Tested t{w, sprite, image, x, y, angle, scaleX, scaleY, footRows, sprite->current.hotX, sprite->current.hotY,
             sprite->current.width, sprite->current.height, (flags & SPRITE_BOX_ONLY) != 0, false, nullptr};
    // Another image brings its own size, and its hot spot too unless the sprite is flagged to have
    // none. An owner-drawn sprite keeps its current box, because the image number does not
    // determine what it draws.
    if (image && !(flags & SPRITE_OWNER_DRAWN)) {
        ImageInfo info{};
        if (!Bank_GetImageInfo(rh->libraryContext, image, &info)) return 0;
        t.width = info.width;
        t.height = info.height;
        if (!(flags & SPRITE_NO_HOT_SPOT)) {
            t.hotX = info.hotX;
            t.hotY = info.hotY;
        }
    }
    int32_t hx = t.hotX, hy = t.hotY, width = t.width, height = t.height;
    if (t.Scaled()) {
        // A sprite scaled to nothing cannot hit. The early return also keeps HitSprite from
        // dividing by a zero scale when it converts the foot rows.
        if (scaleX == 0.0f || scaleY == 0.0f) return 0;
        hx = Truncated(hx * double(scaleX));
        hy = Truncated(hy * double(scaleY));
        width = Truncated(width * double(scaleX));
        height = Truncated(height * double(scaleY));
    }
    // Scaling comes before turning, so the bounds are those of the scaled box. The call replaces
    // the rectangle and the hot spot in place; the hot spot is then counted from the corner of the
    // new bounds.
    if (angle != 0.0f) {
        int32_t rect[4] = {0, 0, width, height};
        int32_t hot[2] = {hx, hy};
        GetRotatedBounds(rect, hot, nullptr, angle);
        width = rect[2];
        height = rect[3];
        hx = hot[0];
        hy = hot[1];
    }
    int32_t bx = WrapSub(x, hx), by = WrapSub(y, hy);
    // Keeps the bottom rows of the box: with top 100, height 40 and 4 foot rows, the top becomes
    // 136 and the height 4. HitSprite relies on this top when it cuts the candidates.
    if (footRows > 0 && footRows < height) {
        by = WrapAdd(by, height - footRows);
        height = footRows;
    }
    // The candidates are looked up by the box.
    return TestItems(Sprite_GetLayer(w, sprite), Probe{bx, by, width, height, false, plane, &t});
}

// --- the grid ---

BackdropGrid* BuildBackdropGrid(int32_t L) {
    FrameRecord* f = CurrentFrame();
    LayerRecord* layer = LayerAt(L);
    if (!f || !layer) return nullptr;
    // The grid is built once and kept on the layer. Backdrop items are not filed again, so a
    // change to them shows in the lookup only after the grid has been freed.
    if (layer->grid) return layer->grid;
    if (!(f->width > kGridThreshold || f->height > kGridThreshold)) return nullptr;
    // The number of cells is rounded up, and two border cells are added on each axis below. A
    // width of 1600 gives 4 cells and so 6 columns: 0 for negative places, 5 for those from 2048
    // on.
    const int32_t n = (f->width + kCellSize - 1) / kCellSize, m = (f->height + kCellSize - 1) / kCellSize;
    auto* grid = static_cast<BackdropGrid*>(std::calloc(1, sizeof(BackdropGrid)));
    if (!grid) return nullptr;
    grid->columns = n + 2;
    grid->rows = m + 2;
    // Zeroed memory is required: AddToCell takes a null list with count and capacity 0 as an empty
    // cell.
    grid->cells = static_cast<BackdropGridCell*>(std::calloc(static_cast<size_t>(grid->columns) * grid->rows,
                                                             sizeof(BackdropGridCell)));
    if (!grid->cells) {
        std::free(grid);
        return nullptr;
    }
    // Backdrop items are filed once, at their frame rectangle (the layer's
    // coordinates); background objects are followed where they stand.
    ApplicationRecord* app = CurrentApplication();
    for (int32_t index = 0; index < f->itemCount; ++index) {
        if (f->items[index].layer != L) continue;
        const ObjectDefinition* d = GetDefinitionByHandle(app, f->items[index].definition);
        if (d && d->data && d->type > kObjectBackdrop) {
            if (d->dataSize < kDefCommonSize) continue;
            const uint16_t obstacle = (LoadLE16(d->data + kDefObstacleWord) >> 4) & 3;
            if (obstacle != kObstacleSolid && obstacle != kObstaclePlatform) continue;
            // The array grows by eight at a time, and a count divisible by eight means that it is
            // full or not yet allocated.
            if (grid->objectCount % 8 == 0) {
                auto* grown = static_cast<BackdropGridObject*>(
                    std::realloc(grid->objects, sizeof(BackdropGridObject) * (grid->objectCount + 8)));
                if (!grown) {
                    // Without every object the grid would miss some: the plain walk answers instead.
                    layer->grid = grid;
                    // The release function works on the layer, which is why the unfinished grid is
                    // attached to it first. It also releases the cells filled so far.
                    FreeBackdropGrid(layer);
                    return nullptr;
                }
                grid->objects = grown;
            }
            // The object starts with an empty cell span and no known owner, so the first
            // FollowGridObjects files it without having anything to remove.
            grid->objects[grid->objectCount++] = {index, 0, 0, 0, -1, 0, -1};
            continue;
        }
        Candidate c{};
        if (!DescribeItem(app, f, index, &c)) continue;
        int32_t i0, i1, j0, j1;
        // The right and bottom edges are included, so an item from 0 to 512 is filed in cells 1
        // and 2. The extra cell costs one more rectangle test and cannot cause a false hit,
        // because HitRect decides.
        CellSpan(grid, c.x, ClampToInt32(int64_t{c.x} + c.width), true, &i0, &i1);
        CellSpan(grid, c.y, ClampToInt32(int64_t{c.y} + c.height), false, &j0, &j1);
        for (int32_t j = j0; j <= j1; ++j)
            for (int32_t i = i0; i <= i1; ++i) AddToCell(grid->cells[i + grid->columns * j], index);
    }
    layer->grid = grid;
    // Files the objects at once, for callers other than TestLayerItems, which does so itself
    // before each lookup. Without a run header they stay unfiled until then.
    if (RunHeader* rh = CurrentRunHeader()) {
        int32_t sx = 0, sy = 0;
        LayerScroll(f, L, &sx, &sy);
        FollowGridObjects(rh, f, grid, sx, sy);
    }
    return grid;
}

// --- services ---

intptr_t TestRectAgainstBackgroundService(ObjectRecord* object, int32_t x, int32_t y, intptr_t width,
                                          intptr_t height, intptr_t layer, intptr_t plane) {
    // The service takes frame coordinates and subtracts the scroll to get the window coordinates
    // the tests expect. The run header comes from the object, or is the current one when there is
    // no object.
    RunHeader* rh = object ? object->header.runHeader : CurrentRunHeader();
    const int32_t ox = rh ? rh->scrollX : 0, oy = rh ? rh->scrollY : 0;
    // The result is inverted for the caller: 1 means the place is free, 0 means an obstacle was
    // hit.
    return TestRectAgainstBackground(WrapSub(x, ox), WrapSub(y, oy), static_cast<int32_t>(width),
                                     static_cast<int32_t>(height), static_cast<int32_t>(layer),
                                     static_cast<int32_t>(plane))
               ? 0
               : 1;
}

intptr_t TestPointAgainstBackgroundService(ObjectRecord* object, int32_t x, int32_t y, intptr_t layer,
                                           intptr_t plane) {
    RunHeader* rh = object ? object->header.runHeader : CurrentRunHeader();
    const int32_t ox = rh ? rh->scrollX : 0, oy = rh ? rh->scrollY : 0;
    // Inverted like the rectangle service: 1 for free, 0 for an obstacle.
    return TestPointAgainstBackground(WrapSub(x, ox), WrapSub(y, oy), static_cast<int32_t>(layer),
                                      static_cast<int32_t>(plane))
               ? 0
               : 1;
}

// --- zones ---

void AddLayerZone(int32_t L, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    LayerRecord* layer = LayerAt(L);
    if (!layer) return;
    if (!layer->zones) {
        layer->zones = static_cast<LayerZoneList*>(std::calloc(1, sizeof(LayerZoneList)));
        if (!layer->zones) return;
    }
    LayerZoneList& list = *layer->zones;
    if (list.count >= list.capacity) {
        const int32_t capacity = list.capacity + kZoneGrowth;
        auto* grown = static_cast<LayerZone*>(std::realloc(list.zones, sizeof(LayerZone) * capacity));
        // If the list cannot grow, the new zone is dropped and the existing ones stay valid.
        // Growing may move the array, so a pointer obtained from ZoneAtPoint must not be kept
        // across this call.
        if (!grown) return;
        list.zones = grown;
        list.capacity = capacity;
    }
    // The corners are sorted so that x1 <= x2 and y1 <= y2, which ZoneAtPoint and RemoveLayerZones
    // depend on. They may be passed in either order.
    list.zones[list.count++] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

void RemoveLayerZones(int32_t L, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    LayerRecord* layer = LayerAt(L);
    if (!layer || !layer->zones) return;
    const int32_t ax = std::min(x1, x2), ay = std::min(y1, y2), bx = std::max(x1, x2), by = std::max(y1, y2);
    LayerZoneList& list = *layer->zones;
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        const LayerZone& z = list.zones[i];
        // The overlap must have an area. A zone from 0 to 10 and a range from 10 to 20 merely
        // touch, and the zone stays. A zone that overlaps is removed as a whole, not trimmed.
        const bool meets = std::max(z.x1, ax) < std::min(z.x2, bx) && std::max(z.y1, ay) < std::min(z.y2, by);
        // Closes the list up in place and keeps the order. The count is set after the loop, and
        // the memory is kept for later zones.
        if (!meets) list.zones[kept++] = z;
    }
    list.count = kept;
}

const LayerZone* ZoneAtPoint(int32_t L, int32_t x, int32_t y) {
    FrameRecord* f = CurrentFrame();
    if (!f || !f->layers) return nullptr;
    // With -1 the search covers every layer from 0 up and returns the first zone found, so lower
    // layers win. The pointer leads into the layer's list and is valid until that list changes.
    const int32_t first = L == -1 ? 0 : L, last = L == -1 ? f->layerCount - 1 : L;
    if (first < 0 || last >= f->layerCount) return nullptr;
    for (int32_t l = first; l <= last; ++l) {
        const LayerZoneList* list = f->layers[l].zones;
        for (int32_t i = 0; list && i < list->count; ++i) {
            const LayerZone& z = list->zones[i];
            if (z.x1 <= x && x < z.x2 && z.y1 <= y && y < z.y2) return &z;
        }
    }
    return nullptr;
}

// --- pastes ---

void PasteIntoBackgroundOp(DeferredCall* call) {
    RunHeader* rh = CurrentRunHeader();
    WindowContext* w = CurrentWindow();
    const auto image = static_cast<uint32_t>(call->argument);
    const auto x = static_cast<int32_t>(call->values[0]), y = static_cast<int32_t>(call->values[1]);
    const auto obstacle = static_cast<int32_t>(call->values[2]);
    const auto ink = static_cast<uint32_t>(call->values[3]);
    ImageInfo info{};
    if (rh && w && Bank_GetImageInfo(rh->libraryContext, image, &info)) {
        // The position is that of the image's hot spot in frame coordinates. The scroll is
        // subtracted when the paste runs, not when it is queued, so the image lands correctly if
        // the frame has scrolled in between.
        const int32_t left = WrapSub(WrapSub(x, rh->scrollX), info.hotX);
        const int32_t top = WrapSub(WrapSub(y, rh->scrollY), info.hotY);
        const int32_t right = WrapAdd(left, info.width), bottom = WrapAdd(top, info.height);
        switch (obstacle) {
        case kObstacleNone:
            // A piece that is no obstacle also takes away what it covers: its shape is put into
            // the mask with 0, and ladder zones overlapping its rectangle are removed.
            BgMask_PutImageMask(w, image, left, top, 0);
            RemoveLayerZones(0, left, top, right, bottom);
            break;
        case kObstacleSolid: BgMask_PutImageMask(w, image, left, top, 3); break;
        case kObstaclePlatform:
            // The shape is first put in with 0, then the platform is added, so that an earlier
            // obstacle under the image does not remain beside the new platform.
            BgMask_PutImageMask(w, image, left, top, 0);
            BgMask_PutImagePlatform(w, image, left, top);
            break;
        case kObstacleLadder:
            AddLayerZone(0, left, top, right, bottom);
            // The fill includes its last row and column, while the zone's rectangle is half open,
            // hence the -1. A 20 pixel wide image at 10 gives a zone from 10 to 30 and a fill from
            // 10 to 29.
            BgMask_FillRect(w, left, top, right - 1, bottom - 1, 0);
            break;
        default: break;
        }
        // With a display module nothing is drawn here; masks and zones are still updated.
        if (!(ScreenModeWord() & kScreenModeDisplayModule))
            Bank_DrawImage(w, image, left, top, 0, ink, static_cast<uintptr_t>(call->effect));
    }
    // Outside the condition on purpose: the copied effect must be released even when the image or
    // the window is gone and nothing was pasted.
    ReleasePasteEffect(call);
}

void PasteSpriteAsZone(ObjectRecord* object, int32_t obstacle, int32_t add) {
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    ObjectExtendedHeader* e = ExtendedOf(object);
    FrameRecord* f = CurrentFrame();
    if (!rh || !e || !f || !f->layers || f->layerCount <= 0) return;
    ImageInfo info{};
    // The result is not checked. The structure starts zeroed, so for an unknown image the hot spot
    // counts as 0, 0.
    Bank_GetImageInfo(rh->libraryContext, static_cast<uint32_t>(e->image), &info);
    const SpriteBlock* sb = SpriteBlockOf(object);
    BackdropEntry entry{};
    entry.image = static_cast<uint16_t>(e->image);
    // The entry stores the top left corner, whereas the paste calls below get the object's own
    // position, because the paste takes the hot spot off itself. Mixing the two would shift the
    // image by its hot spot.
    entry.x = WrapSub(object->header.x, info.hotX);
    entry.y = WrapSub(object->header.y, info.hotY);
    entry.fine = sb && (sb->spriteFlags & 0x100) ? 0 : 1;
    entry.layer = static_cast<uint16_t>(object->header.layer);
    entry.obstacle = static_cast<uint16_t>(obstacle);
    entry.inkEffect = sb ? sb->inkEffect : 0;
    entry.inkParameter = sb ? sb->inkParameter : 0;
    const int32_t L = std::clamp(object->header.layer, 0, f->layerCount - 1);
    const bool layerZeroShown = LayerZeroShown(f);
    const bool displayModule = ScreenModeWord() & kScreenModeDisplayModule;
    // The entry is listed when asked for, and in any case for upper layers and display modules.
    // Layer 0 is additionally painted if it is shown.
    if (add || L != 0 || displayModule) {
        Background().addBackdropEntry(entry);
        if (L != 0) return;
        if (layerZeroShown)
            Background().pasteIntoBackground(entry.image, object->header.x, object->header.y, obstacle, entry.inkEffect,
                                             entry.inkParameter);
    } else if (layerZeroShown) {
        Background().pasteIntoBackground(entry.image, object->header.x, object->header.y, obstacle, entry.inkEffect,
                                         entry.inkParameter);
        if (obstacle == kObstacleSolid || obstacle == kObstaclePlatform) {
            // No list entry is added on this path, so the physics engine, if there is one, is told
            // about a solid piece or platform directly. Both the hook that finds the engine and
            // its body function may be null.
            if (ObjectRecord* engine = Objects().FindPhysicsEngineObject ? Objects().FindPhysicsEngineObject(rh) : nullptr) {
                // The engine's data lie inside its object record, typeDataOffset bytes from the
                // start of the record.
                auto* data = reinterpret_cast<PhysicsEngineData*>(reinterpret_cast<char*>(engine) +
                                                                  engine->header.typeDataOffset);
                if (data->createBackdropBody)
                    data->createBackdropBody(engine, object->header.x, object->header.y, e->image, obstacle);
            }
        }
    }
    if (f->layerCount > 1) Background().redrawSprites(nullptr);
}

namespace {

// Notes the image in the application's list of images made from pasted
// surfaces (a byte per image number, grown as needed with the new part
// zeroed); false when the list cannot grow.
bool ListPastedImage(ApplicationRecord* app, uint32_t image) {
    RuntimeImageList& list = app->runtimeImages[kRuntimeImagesPasted];
    if (image >= list.length) {
        const uint32_t length = image + 1;
        auto* grown = static_cast<uint8_t*>(std::realloc(list.handles, length));
        if (!grown) return false;
        // Clears just the new part. With length 3 and image 5, the list grows to 6, bytes 3 to 5
        // are zeroed, and then byte 5 is set.
        std::memset(grown + list.length, 0, length - list.length);
        list.handles = grown;
        list.length = length;
    }
    list.handles[image] = 1;
    return true;
}

// The surface as an image of the bank: made empty at the runtime's image
// format, filled from the surface, then added again from its own data so
// that the bank keeps it in its packed form (and shares an identical one).
uint32_t ImageFromSurface(AppContext* context, cSurfaceHandle* surface) {
    const bool alpha = surface->HasAlpha() != 0;
    const uint32_t format = (ScreenModeWord() & kScreenModeDepthMask) | (alpha ? ADD_IMAGE_ALPHA : 0);
    const uint32_t made = Bank_AddImage(context, surface->GetWidth(), surface->GetHeight(), 0, 0, 0, 0,
                                        surface->GetTransparentColor(), format, nullptr, nullptr);
    if (!made) return 0;
    cSurfaceHandle* bankSurface = NewSurfaceHandle();
    // From here on the first image exists in the bank, so each way out has to delete it, this
    // early return included.
    if (!bankSurface || !Bank_MakeSurface(context, made, bankSurface, 0)) {
        FreeSurfaceHandle(bankSurface);
        Bank_DeleteImage(context, made);
        return 0;
    }
    surface->BlitWhole(bankSurface);
    FreeSurfaceHandle(bankSurface);
    ImageInfo info{};
    // Called with no buffer, it returns the size needed. The second call must return the same
    // size, or the data are not used and the result stays 0.
    const int32_t size = Bank_GetImageData(context, made, 0, nullptr);
    uint8_t* data = size > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size))) : nullptr;
    uint32_t image = 0;
    if (data && Bank_GetImageInfo(context, made, &info) && Bank_GetImageData(context, made, 0, data) == size) {
        // Puts the stored format and flags back together, the flags in the bits from 8 up. The
        // reuse flag lets the bank return an identical image it already holds, so the number may
        // not be a new one.
        const uint32_t flags = info.format | (uint32_t{info.flags} << 8) | ADD_IMAGE_REUSE |
                               (alpha ? 0 : ADD_IMAGE_KEEP_RUNS);
        image = Bank_AddImageSized(context, info.width, info.height, info.hotX, info.hotY, info.actionX, info.actionY,
                                   info.transparentColour, flags, data, static_cast<size_t>(size), nullptr);
    }
    std::free(data);
    // The first form was only the way in.
    Bank_DeleteImage(context, made);
    return image;
}

} // namespace

uint32_t PasteSurfaceToBackground(cSurfaceHandle* surface, int32_t x, int32_t y, uint32_t inkEffect,
                                  uintptr_t inkParameter, int32_t obstacle, int32_t L) {
    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    if (!app || !rh || !f || !f->layers || !surface || !surface->IsValid()) return 0;
    AppContext* context = rh->libraryContext;
    const uint32_t image = ImageFromSurface(context, surface);
    if (!image) return 0;
    // An entry stores the image number in 16 bits, so a number above 65535 cannot be represented
    // and is refused. In that case, or when the list cannot grow, the image is deleted again.
    if (image > 0xFFFF || !ListPastedImage(app, image)) {
        Bank_DeleteImage(context, image);
        return 0;
    }
    BackdropEntry entry{};
    entry.x = x;
    entry.y = y;
    entry.image = static_cast<uint16_t>(image);
    entry.fine = (inkEffect & 0x10000000) ? 1 : 0;
    entry.layer = static_cast<uint16_t>(L);
    entry.obstacle = static_cast<uint16_t>(obstacle);
    entry.inkEffect = inkEffect;
    entry.inkParameter = inkParameter;
    Background().addBackdropEntry(entry);
    // The entry is enough for the other layers. A visible layer 0 also needs the image painted
    // into it, and the sprites above that area redrawn.
    if (L == 0 && LayerZeroShown(f)) {
        Background().pasteIntoBackground(static_cast<int32_t>(image), x, y, obstacle, inkEffect, inkParameter);
        ImageInfo info{};
        Bank_GetImageInfo(context, image, &info);
        const int32_t left = WrapSub(WrapSub(x, rh->scrollX), info.hotX);
        const int32_t top = WrapSub(WrapSub(y, rh->scrollY), info.hotY);
        // The redraw rectangle is in window coordinates and computed as in PasteIntoBackgroundOp,
        // so it covers what the queued paste will paint if the scroll stays the same.
        const WindowRect r{left, top, WrapAdd(left, info.width), WrapAdd(top, info.height)};
        Background().redrawSprites(&r);
    }
    return image;
}

intptr_t PasteSurfaceToBackgroundEntry(intptr_t surface, intptr_t x, intptr_t y, intptr_t inkEffect,
                                         intptr_t inkParameter, intptr_t obstacle, intptr_t layer) {
    // Narrows the pointer-sized arguments to the types of the real function. The image number is
    // discarded, so a caller of this entry gets 0 on success and on failure.
    PasteSurfaceToBackground(reinterpret_cast<cSurfaceHandle*>(surface), static_cast<int32_t>(x),
                             static_cast<int32_t>(y), static_cast<uint32_t>(inkEffect),
                             static_cast<uintptr_t>(inkParameter), static_cast<int32_t>(obstacle),
                             static_cast<int32_t>(layer));
    return 0;
}

} // namespace quillrun

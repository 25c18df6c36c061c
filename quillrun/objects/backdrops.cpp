/*
 * Rebuilds a frame's background from its layers and keeps it in step with scrolling.
 * RedrawBackground walks the layers in order, giving frame items to ProcessItem and pasted
 * backdrops to PlaceBackdropEntries; both stamp obstacles into the masks for layer 0. Layer 0 is
 * drawn straight into the window surface, while other layers, and layer 0 too under a display
 * module, use sprites kept in four slots per backdrop. ScrollBackground moves the existing picture
 * when it can and rebuilds only the uncovered strips. Sprites carry the address of their item or
 * entry as user data, so entries that move in memory must have it rewritten.
 */
#include "quillrun/objects/backdrops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/drawing/fills.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/mask.h"
#include "quillcore/media/masks/mask_bank.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

// An ink value keeps its effect code in the low 16 bits and option flags above them: 0x1000000D is
// code 13 with the blit mode flag.
constexpr uint32_t kInkCodeMask = 0xFFFF;
constexpr uint32_t kInkEffectObject = 13;
constexpr uint32_t kInkBlitMode = 0x10000000;
constexpr uint32_t kInkAntialias = 0x20000000;
constexpr uint32_t kFrameFlushUpdates = 0x2;
constexpr uint32_t kFrameKeepImage = 0x4;
constexpr uint32_t kFrameWholeMasks = kFrameMasksOutside;
constexpr uint32_t kBackdropSpriteFlags = SPRITE_STATIC | SPRITE_LOWER_HALF | SPRITE_NO_HOT_SPOT;
constexpr uint32_t kObstacleSpriteFlags = 0x10001;
constexpr uint32_t kPlatformSpriteFlags = 0x20001;
// Items and pasted backdrops both add 4 * index + copy. This large base puts the pasted ones after
// the layer's own items.
constexpr int32_t kPastedZOrder = 0x10000000;
// Distances beyond the right and bottom window edges within which backdrops are still handled, so
// masks and ladder zones reach a little past the visible part.
constexpr int32_t kCullRight = 96, kCullBottom = 16;
constexpr int32_t kMaskLeft = -97, kMaskTop = -17;
// A platform drawn as a box is stamped only in its top rows.
constexpr int32_t kPlatformRows = 6;
constexpr int32_t kListGrowth = 16;
constexpr int32_t kActivityX = 64, kActivityY = 16;
constexpr int32_t kClipFar = 32767;
constexpr uint16_t kObstacleMask = 0x30;
constexpr uint16_t kOptionBox = 0x4;
// Clears both pending bits and leaves the rest; ShowLayerObjects uses it to present a layer as
// plainly visible.
constexpr uint32_t kNoPendingBits = ~(uint32_t{kLayerHidePending} | uint32_t{kLayerShowPending});

uint32_t InkCode(uint32_t ink) { return ink & kInkCodeMask; }
bool IsEffectObject(uint32_t ink) { return InkCode(ink) == kInkEffectObject; }
int32_t BlitModeOf(uint32_t ink) { return (ink & kInkBlitMode) ? 1 : 0; }
int32_t AntialiasOf(uint32_t ink) { return (ink & kInkAntialias) ? 1 : 0; }

LayerRecord* LayerAt(FrameRecord* f, int32_t L) {
    return f && f->layers && L >= 0 && L < f->layerCount ? &f->layers[L] : nullptr;
}

// The layer's wrap flags, without an axis whose frame size cannot wrap.
uint32_t WrapFlags(const FrameRecord* f, uint32_t flags) {
    uint32_t wrap = flags & (kLayerWrapX | kLayerWrapY);
    if (f->width < 1) wrap &= ~kLayerWrapX;
    if (f->height < 1) wrap &= ~kLayerWrapY;
    return wrap;
}

// While a scroll has moved the picture with its sprites still drawn (see
// ScrollBackground), a sprite deleted "at once" that shows on the window
// waits for the erase pass, which takes its picture away first.
bool pictureFollowed = false;

// Edges are exclusive on the right and bottom, so a sprite that merely touches the window from
// outside does not count as showing.
bool ShowsOnWindow(WindowContext* w, Sprite* sprite) {
    cSurfaceHandle* screen = Window_GetSurface(w, 0);
    if (!screen) return false;
    SurfaceRect r{};
    Sprite_GetRect(w, sprite, &r);
    return r.left < screen->GetWidth() && r.right > 0 && r.top < screen->GetHeight() && r.bottom > 0;
}

// The slot is taken by reference and emptied in every case, so the caller cannot use the sprite
// again. Even with now set the deletion is deferred while a moved picture still contains the
// sprite.
void DropSprite(WindowContext* w, Sprite*& sprite, bool now) {
    if (!sprite) return;
    if (w) {
        if (now && !(pictureFollowed && ShowsOnWindow(w, sprite)))
            Sprite_Delete(w, sprite);
        else
            Sprite_DeleteDeferred(w, sprite);
    }
    sprite = nullptr;
}

void RedrawAllSprites(WindowContext* w) {
    if (w) Sprite_ChangeState(w, nullptr, SPRITE_STATE_REDRAW);
}

// A rebuild that does not re-place the objects (a frame's start or restart,
// the end of its fade-in) paints the bare background over what the objects
// have drawn: their sprites and their redraw-chain pictures are drawn again at
// the next display update. A static sprite, a text's for one, would otherwise
// stay covered until something changed it. Only the redraw chain's objects
// (quick display with a sprite block, no sprite of their own) are queued: any
// other display routine is no drawing for the next update (a sub-application's
// steps its child application, one step per tick of its parent).
void RedisplayObjectsOverRebuild(RunHeader* rh, WindowContext* w) {
    RedrawAllSprites(w);
    // Slots of the list can be empty or hold an object whose creationId is 0; both are passed
    // over.
    for (int32_t i = 0; rh && rh->objectList && i < rh->objectCapacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        if (!o || !o->header.creationId) continue;
        const ObjectHeader& h = o->header;
        const bool chained = (h.flags & kObjectQuickDisplay) && (h.flags & kObjectSprite) &&
                             !(h.flags & kObjectBackground) && !(h.flags2 & kObject2HasSprite);
        if (chained && h.baseDisplayRoutine) h.baseDisplayRoutine(o);
    }
}

PhysicsEngineData* EngineData(RunHeader* rh, ObjectRecord** engine) {
    *engine = rh && Objects().FindPhysicsEngineObject ? Objects().FindPhysicsEngineObject(rh) : nullptr;
    if (!*engine) return nullptr;
    // The engine's data lies typeDataOffset bytes from the start of its object record. The engine
    // pointer is written before the return either way, null when there is none.
    return reinterpret_cast<PhysicsEngineData*>(reinterpret_cast<char*>(*engine) + (*engine)->header.typeDataOffset);
}

// What a backdrop item draws and stamps, from its definition.
struct ItemView {
    ObjectDefinition* definition = nullptr;
    ObjectRecord* object = nullptr;   // a background object's
    int32_t type = 0;
    // The position is in window coordinates, with the layer's or frame's scroll already taken off.
    int32_t x1 = 0, y1 = 0, width = 0, height = 0;
    uint16_t obstacle = 0;
    bool box = true;
    uint32_t image = 0;
    ShapeRecord shape{};
    uint32_t ink = 0;
    uintptr_t parameter = 0;
};

// The definition's ink parameter: its effect object for effect 13, made on
// first use.
uintptr_t DefinitionParameter(ApplicationRecord* app, ObjectDefinition* d) {
    if (!IsEffectObject(d->inkEffect)) return d->inkParameter;
    // The effect is kept on the definition, so items of one definition share it. If it could not
    // be made the pointer stays null and the next use tries again.
    if (!d->effect) d->effect = CreateEffectWithParams(app, d->effectParameters, d->effectParametersSize, d->inkParameter);
    return reinterpret_cast<uintptr_t>(d->effect);
}

bool IsBackdropType(int32_t type) { return type == kObjectQuickBackdrop || type == kObjectBackdrop; }

// A backdrop item's definition fields; false when its definition or data is missing.
bool BackdropFields(ApplicationRecord* app, const FrameItem& item, ItemView* v) {
    // Leaves the position in the view untouched: the caller works it out from the item's place and
    // the layer's scroll.
    ObjectDefinition* d = GetDefinitionByHandle(app, item.definition);
    const uint32_t needed = item.definitionType == kObjectBackdrop ? kImageBackdropDataSize : kQuickBackdropDataSize;
    // The required size depends on the type, and this check covers the fixed field reads that
    // follow.
    if (!d || !d->data || d->dataSize < needed) return false;
    v->definition = d;
    v->type = item.definitionType;
    v->obstacle = LoadLE16(d->data + kBackdropObstacleAt);
    // A quick backdrop has no image whose mask it could use: it collides by its box.
    v->box = LoadLE16(d->data + kBackdropModeAt) != 0 || v->type == kObjectQuickBackdrop;
    v->width = static_cast<int32_t>(LoadLE32(d->data + kBackdropWidthAt));
    v->height = static_cast<int32_t>(LoadLE32(d->data + kBackdropHeightAt));
    if (v->type == kObjectBackdrop)
        v->image = LoadLE16(d->data + kBackdropImageAt);
    else
        v->shape = ReadShapeRecord(d->data + kBackdropShapeAt);
    v->ink = d->inkEffect;
    return true;
}

// A background object's fields; false when the item is not one or its object is gone.
bool BackgroundObjectFields(ApplicationRecord* app, FrameRecord* f, const FrameItem& item, ItemView* v) {
    ObjectDefinition* d = GetDefinitionByHandle(app, item.definition);
    if (!d || !d->data || d->dataSize < kDefCommonSize) return false;
    if (!(LoadLE32(d->data + kDefDataFlags) & kObjectBackground)) return false;
    ObjectRecord* o = FindObjectByFrameItem(item.number);
    if (!o) return false;
    const uint16_t option = LoadLE16(d->data + kDefObstacleWord);
    v->definition = d;
    v->object = o;
    v->type = item.definitionType;
    // Window position is object position less hot spot less scroll: x 500 with hot spot 20 and
    // scroll 300 gives 180.
    v->x1 = WrapSub(WrapSub(o->header.x, o->header.hotSpotX), f->scrollX);
    v->y1 = WrapSub(WrapSub(o->header.y, o->header.hotSpotY), f->scrollY);
    v->width = o->header.width;
    v->height = o->header.height;
    // Bits 4 and 5 of the option word become an obstacle code from 0 to 3: 0x20 gives 2.
    v->obstacle = static_cast<uint16_t>((option & kObstacleMask) >> 4);
    v->box = (option & kOptionBox) != 0;
    return true;
}

uint32_t SpriteFlagsFor(uint32_t layerFlags, uint16_t obstacle) {
    uint32_t flags = kBackdropSpriteFlags;
    if (layerFlags & kLayerNoBackgroundSave) flags |= SPRITE_NEVER_ERASED;
    // Solid and platform backdrops get collision flags on their sprites. A ladder gets none,
    // because it is recorded as a layer zone instead.
    if (obstacle == kObstacleSolid) flags |= kObstacleSpriteFlags;
    if (obstacle == kObstaclePlatform) flags |= kPlatformSpriteFlags;
    return flags;
}

// The state of one rebuild shared by the items of its layers.
struct Rebuild {
    ApplicationRecord* app;
    RunHeader* rh;
    FrameRecord* f;
    WindowContext* w;
    cSurfaceHandle* screen;
    uint32_t mode;
    // The last visible column and row, one less than the width and height.
    int32_t right, bottom;
    bool displayModule;
    bool masksRebuilt;
    // 1 while the masks hold nothing but zeros. Backdrops that are no obstacle then need not be
    // stamped, since there is nothing under them to erase.
    int32_t maskClean;
};

// Stamps one window rectangle into the masks (layer 0).
void StampMasks(Rebuild& r, const WindowRect& rect, uint16_t obstacle, bool box, const CollisionMask* mask,
                int32_t sx, int32_t sy, bool pasted, uint32_t image) {
    const bool whole = (r.f->flags & kFrameWholeMasks) != 0;
    if (obstacle == kObstacleExcluded) return;
    // Unless the masks cover the whole frame, a rectangle that ends at or before column -97 or row
    // -17 is too far out to matter.
    if (!whole && !(rect.x2 > kMaskLeft && rect.y2 > kMaskTop)) return;
    WindowRect m = rect;
    // Whole-frame masks are stamped in layer coordinates, so the scroll taken off for the window
    // is added back. This matches the origin of 0, 0 set in step 7 of RedrawBackground.
    if (whole) {
        m.x1 = WrapAdd(m.x1, sx);
        m.x2 = WrapAdd(m.x2, sx);
        m.y1 = WrapAdd(m.y1, sy);
        m.y2 = WrapAdd(m.y2, sy);
    }
    int32_t value = 0;
    if (obstacle == kObstacleSolid) {
        value = BGMASK_BOTH;
        r.maskClean = 0;
    }
    // A backdrop that is not solid stamps zeros, which removes obstacles of earlier backdrops that
    // it covers. Fine shapes are used where there is an image or mask, and the full box otherwise.
    // The fill takes inclusive corners, hence the 1 taken from the exclusive edges.
    if (obstacle == kObstacleSolid || r.maskClean == 0) {
        if (!box && pasted)
            BgMask_PutImageMask(r.w, image, m.x1, m.y1, value);
        else if (!box && mask)
            BgMask_PutMask(r.w, mask, m.x1, m.y1, BGMASK_BOTH, value);
        else
            BgMask_FillRect(r.w, m.x1, m.y1, WrapSub(m.x2, 1), WrapSub(m.y2, 1), value);
    }
    // Runs after the zeros above, so a platform first clears what it covers and then adds its own
    // rows. A box from y 100 to 108 fills rows 100 to 105; one that ends at 104 fills 100 to 103.
    // The sum is made in 64 bits because y1 can be near the limit.
    if (obstacle == kObstaclePlatform) {
        r.maskClean = 0;
        if (!box && pasted)
            BgMask_PutImagePlatform(r.w, image, m.x1, m.y1);
        else if (!box && mask)
            BgMask_PutPlatformMask(r.w, mask, m.x1, m.y1);
        else
            BgMask_FillRect(r.w, m.x1, m.y1, WrapSub(m.x2, 1),
                            static_cast<int32_t>(std::min<int64_t>(int64_t{m.y1} + kPlatformRows, m.y2) - 1),
                            BGMASK_PLATFORM);
    }
}

bool OutOfReach(const Rebuild& r, const WindowRect& rect) {
    // Looks only to the right and below. In a window 640 wide, right is 639 and the first column
    // out of reach is 735.
    return rect.x1 >= r.right + kCullRight || rect.y1 >= r.bottom + kCullBottom;
}
bool Invisible(const Rebuild& r, const WindowRect& rect) {
    // Works on the generous side: a rectangle whose exclusive edge is exactly 0 still counts as
    // visible.
    return rect.x1 > r.right || rect.y1 > r.bottom || rect.x2 < 0 || rect.y2 < 0;
}

// The mask of a backdrop or background object with fine collisions.
const CollisionMask* FineMask(Rebuild& r, ItemView& v) {
    if (v.box) return nullptr;
    // The media must be present before the mask is asked for, since the mask belongs to the
    // definition's image or object.
    EnsureDefinitionMedia(r.app, v.definition);
    if (v.object) {
        ExtensionTypeRecord* ext = ExtensionTypeOf(r.rh, v.object->header.type);
        return ext && ext->GetRunObjectCollisionMask
                   ? static_cast<const CollisionMask*>(ext->GetRunObjectCollisionMask(v.object, 0))
                   : nullptr;
    }
    // Without an image there is no mask; StampMasks then falls back to the box.
    return v.image ? Bank_GetImageMask(r.rh->libraryContext, v.image, 0) : nullptr;
}

// Takes one frame item through the rebuild: window rectangles, ladder zones and masks, then either
// direct drawing or sprites. index is the item's place within its layer and sets the depth of its
// sprites. With maskOnly, used for a layer 0 that is not shown, nothing is drawn.
void ProcessItem(Rebuild& r, int32_t L, LayerRecord& layer, FrameItem& item, int32_t index, int32_t sx, int32_t sy,
                 bool maskOnly) {
    const bool sprites = L != 0 || r.displayModule;
    const bool now = (r.mode & kRedrawDeleteAtOnce) != 0;
    const bool whole = (r.f->flags & kFrameWholeMasks) != 0;
    const uint32_t wrap = WrapFlags(r.f, layer.values.flags);
    ItemView v;
    bool known = false;
    if (IsBackdropType(item.definitionType)) {
        known = BackdropFields(r.app, item, &v);
        v.x1 = WrapSub(item.x, sx);
        v.y1 = WrapSub(item.y, sy);
    } else {
        if (!BackgroundObjectFields(r.app, r.f, item, &v)) return;
        known = true;
    }
    // Window rectangles wrap at 32 bits, as the sprites' places do.
    const WindowRect base{v.x1, v.y1, WrapAdd(v.x1, v.width), WrapAdd(v.y1, v.height)};
    // Wrapped layers skip the reach test, because a copy may show although the base rectangle does
    // not; whole-frame masks skip it because they need obstacles outside the window too. An item
    // that is left out gives up its sprites.
    if (!known || (!whole && !wrap && OutOfReach(r, base))) {
        if (sprites)
            for (Sprite*& s : item.sprites) DropSprite(r.w, s, now);
        return;
    }
    WindowRect rects[4];
    int32_t copies[4];
    const int32_t n = WrappedCopies(base, wrap, r.f->width, r.f->height, rects, copies);
    bool used[4] = {};
    // A scroll can make a wrapped copy vanish. Slots 1 to 3 whose copy is not produced this time
    // lose their sprite.
    for (int32_t k = 0; k < n; ++k) used[copies[k]] = true;
    for (int32_t c = 1; c < 4; ++c)
        if (!used[c]) DropSprite(r.w, item.sprites[c], now);
    const CollisionMask* mask = nullptr;
    // Remembers that the mask was asked for, not whether one came back, so a missing mask is not
    // looked up again for the next copy.
    bool maskFetched = false;
    for (int32_t k = 0; k < n; ++k) {
        const WindowRect& rect = rects[k];
        const int32_t copy = copies[k];
        bool box = v.box;
        // A ladder is recorded as a zone of the layer, which covers its whole box. In the masks it
        // counts as no obstacle and can only erase.
        if (v.obstacle == kObstacleLadder) {
            AddLayerZone(L, rect.x1, rect.y1, rect.x2, rect.y2);
            box = true;
        }
        // The masks are stamped before the visibility test because they reach past the window's
        // edges.
        if (L == 0 && r.masksRebuilt) {
            if (!box && !maskFetched) {
                mask = FineMask(r, v);
                maskFetched = true;
            }
            StampMasks(r, rect, v.obstacle, box, box ? nullptr : mask, sx, sy, false, 0);
        }
        if (Invisible(r, rect)) {
            if (sprites) DropSprite(r.w, item.sprites[copy], now);
            continue;
        }
        EnsureDefinitionMedia(r.app, v.definition);
        // Without sprites the backdrop becomes part of the window's picture at once, in item
        // order, so later items cover earlier ones.
        if (!sprites) {
            // Held, the picture is drawn whole when it shows again.
            if (maskOnly || FramePictureHeld()) continue;
            if (v.type == kObjectQuickBackdrop) {
                DrawBackdropObject(r.screen, v.shape, rect.x1, rect.y1, v.width, v.height, BlitModeOf(v.ink),
                                   InkCode(v.ink), DefinitionParameter(r.app, v.definition), AntialiasOf(v.ink));
                Window_AddUpdateRect4(r.w, rect.x1, rect.y1, rect.x2, rect.y2);
            } else if (v.type == kObjectBackdrop) {
                Bank_DrawImage(r.w, v.image, rect.x1, rect.y1, 0, v.ink, DefinitionParameter(r.app, v.definition));
            } else {
                RunTypeDisplay(v.object);
            }
            continue;
        }
        // A layer 0 that is not shown still has its masks stamped above, but gets no sprites under
        // a display module.
        if (maskOnly && r.displayModule) continue;
        const uint32_t flags = SpriteFlagsFor(layer.values.flags, v.obstacle);
        // Four consecutive depths belong to an item, one for each copy: item 3, copy 2 gives 14.
        const int32_t z = 4 * index + copy;
        Sprite*& slot = item.sprites[copy];
        // The sprite callbacks turn this address back into the item, so it must stay valid for as
        // long as the sprite exists.
        const auto user = reinterpret_cast<uintptr_t>(&item);
        // A first appearance creates the sprite; later rebuilds reuse it. Quick backdrops and
        // background objects are drawn by callback since they have no image to hand over, and they
        // collide by box.
        if (!slot) {
            if (v.type == kObjectQuickBackdrop) {
                slot = Sprite_CreateOwnerDraw(r.w, rect.x1, rect.y1, rect.x2, rect.y2, item.layer, z, 0,
                                              flags | SPRITE_BOX_ONLY, user, BackdropSpriteCallback);
            } else if (v.type == kObjectBackdrop) {
                slot = Sprite_Create(r.w, rect.x1, rect.y1, v.image, item.layer, z, 0,
                                     flags | (v.box ? uint32_t{SPRITE_BOX_ONLY} : 0u), user);
                if (slot) Sprite_SetEffect(r.w, slot, v.ink, DefinitionParameter(r.app, v.definition));
            } else {
                slot = Sprite_CreateOwnerDraw(r.w, rect.x1, rect.y1, rect.x2, rect.y2, item.layer, z, 0,
                                              flags | SPRITE_BOX_ONLY, user, WrappedCopySpriteCallback);
            }
        } else if (v.type == kObjectQuickBackdrop) {
            SurfaceRect now{};
            Sprite_GetNewRect(r.w, slot, &now);
            // The rectangle is set only if it differs, so a quick backdrop that has not moved
            // leaves its sprite untouched.
            if (now.left != rect.x1 || now.top != rect.y1 || now.right != rect.x2 || now.bottom != rect.y2)
                Sprite_SetRect(r.w, slot, rect.x1, rect.y1, rect.x2, rect.y2);
        } else if (v.type == kObjectBackdrop) {
            Sprite_SetImage(r.w, slot, rect.x1, rect.y1, v.image);
        } else {
            Sprite_SetRect(r.w, slot, rect.x1, rect.y1, rect.x2, rect.y2);
        }
    }
}

// The window size of an image: 1 x 1 when the image is missing.
void ImageSize(RunHeader* rh, uint32_t image, int32_t* width, int32_t* height) {
    ImageInfo info{};
    if (rh && Bank_GetImageInfo(rh->libraryContext, image, &info)) {
        *width = info.width;
        *height = info.height;
    } else {
        *width = *height = 1;
    }
}

// Creates the sprite of a pasted backdrop's copy.
Sprite* EntrySprite(WindowContext* w, const BackdropEntry& e, const WindowRect& rect, uint32_t layerFlags,
                    int32_t index, int32_t copy) {
    // The sprite receives the address of the list element itself as user data. Code that shifts or
    // reallocates the list must rewrite that address in the sprites.
    const uint32_t flags = SpriteFlagsFor(layerFlags, e.obstacle) | (e.fine ? 0u : uint32_t{SPRITE_BOX_ONLY});
    Sprite* s = Sprite_Create(w, rect.x1, rect.y1, e.image, e.layer, kPastedZOrder + 4 * index + copy, 0, flags,
                              reinterpret_cast<uintptr_t>(&e));
    if (s) Sprite_SetEffect(w, s, e.inkEffect, e.inkParameter);
    return s;
}

// The pasted backdrop's window rectangles on its layer.
int32_t EntryCopies(RunHeader* rh, FrameRecord* f, const BackdropEntry& e, uint32_t layerFlags, int32_t sx,
                    int32_t sy, WindowRect rects[4], int32_t copies[4]) {
    int32_t width = 1, height = 1;
    // The size is looked up from the image on each call, since an entry stores only its place and
    // its image number.
    ImageSize(rh, e.image, &width, &height);
    const int32_t left = WrapSub(e.x, sx), top = WrapSub(e.y, sy);
    const WindowRect base{left, top, WrapAdd(left, width), WrapAdd(top, height)};
    return WrappedCopies(base, WrapFlags(f, layerFlags), f->width, f->height, rects, copies);
}

void MarkLayerChanged(RunHeader* rh, LayerRecord& layer) {
    // This only asks for a redraw. The layer's mark is used and cleared in step 8 of
    // RedrawBackground.
    layer.values.flags |= kLayerRedrawRequested;
    if (rh) rh->redrawRequests |= kRedrawLayer;
}

// A list block of count elements, retried once after the purge.
BackdropEntry* GrowList(BackdropEntry* list, int32_t count) {
    const size_t bytes = sizeof(BackdropEntry) * static_cast<size_t>(count);
    void* grown = Backdrops().reallocate(list, bytes);
    // With the default realloc a failed growth leaves the old block valid, so a caller that gets
    // null still has its list. The purge, where one is set, is tried before giving up.
    if (!grown) {
        if (Backdrops().purgeMemory) Backdrops().purgeMemory();
        grown = Backdrops().reallocate(list, bytes);
    }
    return static_cast<BackdropEntry*>(grown);
}

void* DefaultReallocate(void* block, size_t bytes) { return std::realloc(block, bytes); }
// The heap gives back what it can.
void DefaultPurge() { Mem_Compact(); }

// Whether a rebuild of layer 0 fills the window with the frame's background
// first (step 6, on a screen of W x H at the frame's scroll position).
bool FillsBackground(RunHeader* rh, FrameRecord* f, int32_t W, int32_t H) {
    if ((f->flags & (kFrameFlushUpdates | kFrameKeepImage)) || DisplayModuleInUse()) return false;
    const int32_t layerCount = f->layers ? f->layerCount : 0;
    const uint32_t wrap0 = layerCount > 0 ? WrapFlags(f, f->layers[0].values.flags) : 0;
    // A positive virtual size takes the place of the frame's size.
    const int32_t vw = rh->virtualWidth > 0 ? rh->virtualWidth : f->width;
    const int32_t vh = rh->virtualHeight > 0 ? rh->virtualHeight : f->height;
    // On an axis that does not wrap, the window has to meet the frame: a scroll of 700 in a frame
    // 640 wide shows nothing of it, and the background is not filled.
    const bool meetsX = (wrap0 & kLayerWrapX) || (f->scrollX + W >= 0 && f->scrollX < vw);
    const bool meetsY = (wrap0 & kLayerWrapY) || (f->scrollY + H >= 0 && f->scrollY < vh);
    return meetsX && meetsY;
}

// Whether the logical screen's surface is W x H.
bool ScreenIs(WindowContext* w, int32_t W, int32_t H) {
    const cSurfaceHandle* screen = Window_GetSurface(w, 0);
    return screen && screen->GetWidth() == W && screen->GetHeight() == H;
}

// Whether the sprite is one of the four.
bool OneOf(Sprite* const (&slots)[4], Sprite* sprite) {
    // Confirms that an item really owns the sprite whose user data points to it.
    return std::find(std::begin(slots), std::end(slots), sprite) != std::end(slots);
}

} // namespace

BackdropHooks DefaultBackdropHooks() { return {DefaultReallocate, DefaultPurge}; }

BackdropHooks& Backdrops() {
    // One set of hooks made on first use. It is handed out by reference, so an assignment through
    // it changes the hooks for later calls.
    static BackdropHooks hooks = DefaultBackdropHooks();
    return hooks;
}

ShapeRecord ReadShapeRecord(const uint8_t* b) {
    // The fields are packed and lie at odd places for their size, so they are read one by one. The
    // last read ends at byte 22, and the caller must have checked that much.
    return {LoadLE16(b), LoadLE32(b + 2), LoadLE16(b + 6), LoadLE16(b + 8), LoadLE32(b + 10), LoadLE32(b + 14),
            LoadLE32(b + 18)};
}

// --- the rebuild ---

void RedrawBackground(uint32_t mode) {
    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    WindowContext* w = rh ? rh->frameWindowRecord : nullptr;
    cSurfaceHandle* screen = w ? Window_GetSurface(w, 0) : nullptr;
    if (!app || !f || !screen || !screen->IsValid()) return;
    // 1.
    if (mode & (kRedrawFlushOrFrame | kRedrawFrameSurface)) ClearFrameSurface(1);
    const int32_t W = screen->GetWidth(), H = screen->GetHeight();
    // right and bottom are the last visible column and row. The masks count as not rebuilt until
    // step 7 decides.
    Rebuild r{app, rh, f, w, screen, mode, W - 1, H - 1, DisplayModuleInUse(), false, 0};
    const int32_t layerCount = f->layers ? f->layerCount : 0;
    // 2.
    if (mode & (kRedrawPlaceObjects | kRedrawFlushOrFrame | kRedrawFrameSurface)) {
        // Objects of layers with a pending change are shown or hidden first. The layer flags
        // themselves change only in step 8, because the steps between still read the pending bits.
        for (int32_t L = 0; L < layerCount; ++L) {
            if (f->layers[L].values.flags & kLayerShowPending) ShowLayerObjects(L, 1);
            if (f->layers[L].values.flags & kLayerHidePending) ShowLayerObjects(L, 0);
        }
    }
    // 3.
    int32_t skip0 = (mode & kRedrawSkipLayerZero) ? 1 : 0;
    // A rebuild of requested layers leaves layer 0 out unless it is marked. skip0 then also holds
    // back the background fill and the masks, and it is the layer at which step 8 starts.
    if (!skip0 && (mode & kRedrawRequestedLayers) &&
        !(layerCount > 0 && (f->layers[0].values.flags & kLayerRedrawRequested)))
        skip0 = 1;
    // 4.
    for (int32_t L = r.displayModule ? 0 : 1; L < layerCount; ++L) {
        const LayerRecord& layer = f->layers[L];
        // Layers about to be hidden give up their item sprites here, since step 8 does not process
        // their items. Layer 0 has sprites only under a display module, hence the loop's two
        // starting points.
        if (!(layer.values.flags & kLayerHidePending)) continue;
        for (int32_t i = 0; i < f->itemCount; ++i)
            if (f->items[i].layer == L)
                for (Sprite*& s : f->items[i].sprites) DropSprite(w, s, false);
    }
    // 5.
    if (mode & kRedrawPlaceObjects) {
        if (mode & kRedrawRequestedLayers) RedrawAllSprites(w);
        // Places the objects for the frame's scroll. It must come before step 8, which clears the
        // pending layer moves that ScrollObjects takes into account.
        ScrollObjects(f->scrollX, f->scrollY);
        mode |= kRedrawDeleteAtOnce;
        // ProcessItem reads the mode from the shared state, so the added bit has to be copied
        // there as well.
        r.mode = mode;
        RedrawAllSprites(w);
    } else if (mode & (kRedrawFlushOrFrame | kRedrawFrameSurface)) {
        RedisplayObjectsOverRebuild(rh, w);
    }
    // 6.
    if (!skip0 && !FramePictureHeld()) {
        // Such a frame gets no background colour: pending window updates are flushed instead, and
        // only when the mode asks for it.
        if (f->flags & kFrameFlushUpdates) {
            if (mode & kRedrawFlushOrFrame) FlushWindowUpdates();
        } else if (FillsBackground(rh, f, W, H)) {
            // A palette-relative colour: its low 24 bits on true-colour screens.
            Window_FillRect(w, 0, 0, r.right, r.bottom, f->background & 0xFFFFFF);
        }
    }
    // 7.
    r.masksRebuilt = !(mode & kRedrawKeepMasks) && !skip0;
    if (r.masksRebuilt) {
        // Stamping works in layer coordinates for whole-frame masks, so the origin returns to 0, 0
        // now and is set to the scroll again in step 9.
        if (f->flags & kFrameWholeMasks) BgMask_SetOrigin(w, 0, 0);
        // For a strip under a clip the masks are cleared with a rectangle far larger than any
        // window, so that the clip set by ScrollBackground bounds it; otherwise the whole mask is
        // cleared.
        if (mode & kRedrawMasksInClip)
            BgMask_FillRect(w, -kClipFar, -kClipFar, kClipFar, kClipFar, 0);
        else
            BgMask_Fill(w, 0);
        r.maskClean = 1;
    }
    // 8.
    for (int32_t L = skip0; L < layerCount; ++L) {
        LayerRecord& layer = f->layers[L];
        uint32_t& flags = layer.values.flags;
        // Pending moves are folded into the offsets exactly once, before the layer's scroll is
        // asked for. This happens even if the layer is then passed over.
        layer.xOffset += layer.pendingDx;
        layer.yOffset += layer.pendingDy;
        layer.pendingDx = layer.pendingDy = 0;
        if (flags & kLayerShowPending) flags |= kLayerVisible;
        bool maskOnly = false;
        if (!(flags & kLayerVisible)) {
            // A layer 0 that is not visible is still walked while the masks are rebuilt, because
            // its obstacles count without being seen. Other invisible layers are skipped.
            if (L == 0 && r.masksRebuilt)
                maskOnly = true;
            else
                continue;
        }
        if ((mode & kRedrawRequestedLayers) && !(flags & kLayerRedrawRequested)) continue;
        flags &= ~kLayerRedrawRequested;
        int32_t sx = 0, sy = 0;
        LayerScroll(f, L, &sx, &sy);
        // The ladder zones are thrown away first, since the items and pasted backdrops below add
        // them again and would otherwise double them.
        FreeLayerZones(&layer);
        const bool hiding = (flags & kLayerHidePending) != 0;
        if (hiding && L == 0) maskOnly = true;
        if (!(hiding && L != 0)) {
            flags &= ~kLayerShowPending;
            const int64_t first = layer.values.firstItem;
            // Summed in 64 bits and capped at the number of items, so a layer's range cannot run
            // past the list.
            const int64_t end = std::min<int64_t>(first + layer.values.backdropCount, f->itemCount);
            for (int64_t i = first; i < end; ++i)
                ProcessItem(r, L, layer, f->items[i], static_cast<int32_t>(i - first), sx, sy, maskOnly);
        }
        // Pasted backdrops come after the layer's items and so lie over them, in the picture and
        // in the masks.
        if (layer.backdropEntryCount > 0) PlaceBackdropEntries(&layer, L, mode, r.right, r.bottom, r.maskClean);
        // Cleared only now, because PlaceBackdropEntries reads the pending bit to drop the sprites
        // of its entries.
        if (hiding) flags &= ~(kLayerHidePending | kLayerVisible);
    }
    // 9.
    if ((f->flags & kFrameWholeMasks) && layerCount > 0) {
        const LayerRecord& l0 = f->layers[0];
        const int32_t ox =
            (l0.values.flags & kLayerScrollX) ? ScrollAtCoefficient(f->scrollX, l0.values.xCoefficient) : f->scrollX;
        const int32_t oy =
            (l0.values.flags & kLayerScrollY) ? ScrollAtCoefficient(f->scrollY, l0.values.yCoefficient) : f->scrollY;
        // Moves the origin of whole-frame masks to layer 0's scroll and offset, so that window
        // coordinates meet the obstacles stamped in layer coordinates.
        BgMask_SetOrigin(w, WrapAdd(l0.xOffset, ox), WrapAdd(l0.yOffset, oy));
    }
    // 10.
    if (mode & (kRedrawFlushOrFrame | kRedrawFrameSurface)) PresentFrame();
    // A caller that presents for itself, such as ScrollBackground between its strips, avoids
    // showing a half-built window.
    if (!(mode & kRedrawCallerPresents) && !FramePictureHeld()) Window_Present(w);
    // 11.
    if (mode & kRedrawPlaceObjects) {
        // The order matters: deferred calls may still change sprites, so they run before the
        // commit; objects are updated before sprites are drawn; and the deferred calls are freed
        // last. ScrollBackground ends with the same sequence.
        RunDeferredCalls();
        Sprite_CommitAll(w);
        UpdateObjects();
        DrawSprites(w);
        DisplayObjects();
        PresentFrame();
        if (!FramePictureHeld()) Window_Present(w);
        FreeDeferredCalls();
    }
}

void PlaceBackdropEntries(LayerRecord* layer, int32_t L, uint32_t mode, int32_t right, int32_t bottom,
                          int32_t maskClean) {
    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    WindowContext* w = rh ? rh->frameWindowRecord : nullptr;
    if (!app || !rh || !f || !layer) return;
    // Builds its own shared state from plain values. maskClean comes in by value and its later
    // changes are not handed back; the rebuild does not need them, as nothing is stamped after
    // layer 0's entries.
    Rebuild r{app, rh, f, w, w ? Window_GetSurface(w, 0) : nullptr, mode, right, bottom, DisplayModuleInUse(),
              false, maskClean};
    r.masksRebuilt = L == 0 && !(mode & kRedrawKeepMasks) && !(mode & kRedrawSkipLayerZero);
    bool maskOnly = L == 0 && !(layer->values.flags & kLayerVisible);
    const bool sprites = L != 0 || r.displayModule;
    const bool now = (mode & kRedrawDeleteAtOnce) != 0;
    int32_t sx = 0, sy = 0;
    LayerScroll(f, L, &sx, &sy);
    if (layer->values.flags & kLayerHidePending) {
        // A layer being hidden drops the sprites of its entries here. Upper layers are then done,
        // while layer 0 goes on for the masks alone.
        if (sprites)
            for (int32_t i = 0; i < layer->backdropEntryCount; ++i)
                for (Sprite*& s : layer->backdropEntries[i].sprites) DropSprite(w, s, now);
        if (L != 0) return;
        maskOnly = true;
    }
    const bool whole = (f->flags & kFrameWholeMasks) != 0;
    const uint32_t wrap = WrapFlags(f, layer->values.flags);
    for (int32_t i = 0; i < layer->backdropEntryCount; ++i) {
        BackdropEntry& e = layer->backdropEntries[i];
        WindowRect rects[4];
        int32_t copies[4];
        const int32_t n = EntryCopies(rh, f, e, layer->values.flags, sx, sy, rects, copies);
        // Without wrapping or whole-frame masks an entry far to the right or below needs neither
        // zone, mask nor sprite.
        if (!whole && !wrap && OutOfReach(r, rects[0])) {
            if (sprites)
                for (Sprite*& s : e.sprites) DropSprite(w, s, now);
            continue;
        }
        bool used[4] = {};
        for (int32_t k = 0; k < n; ++k) used[copies[k]] = true;
        for (int32_t c = 1; c < 4; ++c)
            if (!used[c]) DropSprite(w, e.sprites[c], now);
        for (int32_t k = 0; k < n; ++k) {
            const WindowRect& rect = rects[k];
            bool box = e.fine == 0;
            if (e.obstacle == kObstacleLadder) {
                AddLayerZone(L, rect.x1, rect.y1, rect.x2, rect.y2);
                box = true;
            }
            // No mask is passed: pasted backdrops stamp by image number, which the pasted argument
            // selects in StampMasks.
            if (L == 0 && r.masksRebuilt) StampMasks(r, rect, e.obstacle, box, nullptr, sx, sy, true, e.image);
            if (Invisible(r, rect)) {
                if (sprites) DropSprite(w, e.sprites[copies[k]], now);
                continue;
            }
            if (!sprites) {
                if (!maskOnly && !FramePictureHeld())
                    Bank_DrawImage(w, e.image, rect.x1, rect.y1, 0, e.inkEffect, e.inkParameter);
                continue;
            }
            if (maskOnly && r.displayModule) continue;
            Sprite*& slot = e.sprites[copies[k]];
            // An existing sprite only gets its new place and image. Depth and ink are set when it
            // is created, so changes to them are applied where they happen, in AddBackdropEntry.
            if (!slot)
                slot = EntrySprite(w, e, rect, layer->values.flags, i, copies[k]);
            else
                Sprite_SetImage(w, slot, rect.x1, rect.y1, e.image);
        }
    }
}

// --- pasted backdrops ---

void AddBackdropEntry(const BackdropEntry& entry) {
    // The entry is copied into the list, and an ink effect object is cloned. The list therefore
    // owns its effects, and the caller keeps its own.
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    LayerRecord* layer = LayerAt(f, entry.layer);
    if (!rh || !layer) return;
    WindowContext* w = rh->frameWindowRecord;
    int32_t index = 0;
    if (!layer->backdropEntries || layer->backdropEntryCount <= 0) {
        // 1. The first paste makes the list, before the maximum is looked at.
        BackdropEntry* list = GrowList(nullptr, kListGrowth);
        if (!list) return;
        // The count is 0 or the list is null at this point, so an old block holds no entry in use
        // and can go.
        std::free(layer->backdropEntries);
        layer->backdropEntries = list;
        layer->backdropEntryCount = 1;
        index = 0;
    } else {
        // 2. The same image at the same place, without ink effect: moved last.
        int32_t found = -1;
        for (int32_t i = 0; i < layer->backdropEntryCount; ++i) {
            const BackdropEntry& e = layer->backdropEntries[i];
            // Only an entry without ink effect is reused; the new one may have any ink. Pasting
            // the same picture repeatedly therefore does not lengthen the list.
            if (e.x == entry.x && e.y == entry.y && e.layer == entry.layer && e.image == entry.image &&
                InkCode(e.inkEffect) == 0) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            const int32_t last = layer->backdropEntryCount - 1;
            if (found != last) {
                // The depth of the sprites has to follow the list, where the last entry lies on
                // top.
                for (Sprite* s : layer->backdropEntries[found].sprites)
                    if (s) Sprite_MoveToFront(w, s);
                const BackdropEntry moved = layer->backdropEntries[found];
                // With found = 1 and last = 3, elements 2 and 3 move down to 1 and 2, and the
                // saved element goes to 3. Their sprites then point to the wrong elements until
                // the loop below rewrites them.
                std::memmove(&layer->backdropEntries[found], &layer->backdropEntries[found + 1],
                             sizeof(BackdropEntry) * static_cast<size_t>(last - found));
                layer->backdropEntries[last] = moved;
                // The sprites' user data follows the elements that moved.
                for (int32_t i = found; i <= last; ++i)
                    for (Sprite* s : layer->backdropEntries[i].sprites)
                        if (s) s->userData = reinterpret_cast<uintptr_t>(&layer->backdropEntries[i]);
            }
            BackdropEntry& e = layer->backdropEntries[last];
            e.fine = entry.fine;
            e.obstacle = entry.obstacle;
            // Ink is replaced only when it differs. A new effect object is cloned, and existing
            // sprites are given the new ink since rebuilds do not set it again.
            if (e.inkEffect != entry.inkEffect || e.inkParameter != entry.inkParameter) {
                if (IsEffectObject(e.inkEffect)) DeleteEffect(reinterpret_cast<CEffectEx*>(e.inkParameter));
                e.inkEffect = entry.inkEffect;
                e.inkParameter = IsEffectObject(entry.inkEffect)
                                     ? reinterpret_cast<uintptr_t>(
                                           CloneEffect(reinterpret_cast<CEffectEx*>(entry.inkParameter)))
                                     : entry.inkParameter;
                for (Sprite* s : e.sprites)
                    if (s) Sprite_SetEffect(w, s, e.inkEffect, e.inkParameter);
            }
            return;
        }
        // 3. The frame's maximum.
        if (layer->backdropEntryCount >= f->value16) return;
        index = layer->backdropEntryCount++;
        // The 16th entry still fits the first block; at that moment the list grows to 32, ahead of
        // need. The next growth comes at 32.
        if (layer->backdropEntryCount % kListGrowth == 0) {
            BackdropEntry* grown = GrowList(layer->backdropEntries, layer->backdropEntryCount + kListGrowth);
            if (!grown) {
                // Without memory the count goes back and the backdrop is not added; the old list
                // stays in use.
                --layer->backdropEntryCount;
                return;
            }
            // A block that moved leaves the sprites of earlier entries pointing into the old one,
            // so their user data is rewritten. The new entry has no sprites yet.
            if (grown != layer->backdropEntries) {
                layer->backdropEntries = grown;
                for (int32_t i = 0; i < index; ++i)
                    for (Sprite* s : grown[i].sprites)
                        if (s) s->userData = reinterpret_cast<uintptr_t>(&grown[i]);
            }
        }
    }
    // 4. and 5.
    BackdropEntry& e = layer->backdropEntries[index];
    e = entry;
    // The copied sprite slots, zone and body belong to the caller's entry, so they are cleared
    // before the new entry gets its own.
    std::fill(std::begin(e.sprites), std::end(e.sprites), nullptr);
    e.collisionZone = nullptr;
    e.body = 0;
    // Only solid and platform backdrops get a body in the physics engine, and only if there is an
    // engine that can make one.
    if (entry.obstacle == kObstacleSolid || entry.obstacle == kObstaclePlatform) {
        ObjectRecord* engine = nullptr;
        if (PhysicsEngineData* data = EngineData(rh, &engine); data && data->createBackdropBody)
            e.body = static_cast<uint32_t>(data->createBackdropBody(engine, entry.x, entry.y, entry.image, entry.obstacle));
    }
    if (IsEffectObject(entry.inkEffect))
        e.inkParameter = reinterpret_cast<uintptr_t>(CloneEffect(reinterpret_cast<CEffectEx*>(entry.inkParameter)));
    // 6. A shown layer of sprites gets the sprites at once.
    const bool displayModule = DisplayModuleInUse();
    // On layer 0 without a display module the backdrop has no sprite; it is drawn by the next
    // rebuild or by the caller.
    if (!(entry.layer != 0 || displayModule)) return;
    if ((layer->values.flags & (kLayerHidePending | kLayerVisible)) != kLayerVisible) return;
    int32_t W = 0, H = 0;
    // Without a valid screen the application's window size serves for the tests below.
    if (cSurfaceHandle* screen = w ? Window_GetSurface(w, 0) : nullptr; screen && screen->IsValid()) {
        W = screen->GetWidth();
        H = screen->GetHeight();
    } else if (ApplicationRecord* app = CurrentApplication()) {
        W = app->header.windowWidth;
        H = app->header.windowHeight;
    }
    int32_t sx = 0, sy = 0;
    LayerScroll(f, entry.layer, &sx, &sy);
    WindowRect rects[4];
    int32_t copies[4];
    const int32_t n = EntryCopies(rh, f, e, layer->values.flags, sx, sy, rects, copies);
    for (int32_t k = 0; k < n; ++k) {
        const WindowRect& rect = rects[k];
        // The same reach as OutOfReach, written with the full width: for 640 columns the first one
        // refused is 735. The ladder zone is added before the visibility test, since zones count
        // outside the window as well.
        if (!(rect.x1 < W + kCullRight - 1 && rect.y1 < H + kCullBottom - 1)) continue;
        if (e.obstacle == kObstacleLadder) AddLayerZone(entry.layer, rect.x1, rect.y1, rect.x2, rect.y2);
        if (rect.x1 > W - 1 || rect.y1 > H - 1 || rect.x2 < 0 || rect.y2 < 0) continue;
        if (!e.sprites[copies[k]]) e.sprites[copies[k]] = EntrySprite(w, e, rect, layer->values.flags, index, copies[k]);
    }
}

// Frees what an entry owns but leaves the entry in the list; the caller closes the gap or frees
// the list. The sprites go through the deferred deletion.
void ReleaseBackdropEntry(BackdropEntry& e) {
    RunHeader* rh = CurrentRunHeader();
    WindowContext* w = rh ? rh->frameWindowRecord : nullptr;
    for (Sprite*& s : e.sprites) DropSprite(w, s, false);
    if (e.body) {
        ObjectRecord* engine = nullptr;
        if (PhysicsEngineData* data = EngineData(rh, &engine); data && data->destroyBackdropBody)
            data->destroyBackdropBody(engine, e.body);
        // Body and effect are zeroed after release, so nothing is given back twice if the entry is
        // released again.
        e.body = 0;
    }
    if (IsEffectObject(e.inkEffect)) {
        DeleteEffect(reinterpret_cast<CEffectEx*>(e.inkParameter));
        e.inkParameter = 0;
    }
}

void DeleteLayerBackdrops(int32_t L) {
    RunHeader* rh = CurrentRunHeader();
    LayerRecord* layer = LayerAt(CurrentFrame(), L);
    if (!layer || !layer->backdropEntries) return;
    for (int32_t i = 0; i < layer->backdropEntryCount; ++i) ReleaseBackdropEntry(layer->backdropEntries[i]);
    // The list is given back with free, so a replacement for the reallocate hook must return
    // blocks that free accepts.
    std::free(layer->backdropEntries);
    layer->backdropEntries = nullptr;
    layer->backdropEntryCount = 0;
    MarkLayerChanged(rh, *layer);
}

// px and py are window coordinates. Deletes every pasted backdrop of the layer under that point,
// not just the topmost one.
void DeleteBackdropsAtPoint(int32_t L, int32_t px, int32_t py, int32_t fine) {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    LayerRecord* layer = LayerAt(f, L);
    if (!rh || !layer || !layer->backdropEntries) return;
    int32_t sx = 0, sy = 0;
    LayerScroll(f, L, &sx, &sy);
    bool deleted = false;
    // kept is where the next surviving entry goes. With entries 0 to 4 and hits on 1 and 3, entry
    // 2 moves to 1, entry 4 to 2, and the count becomes 3.
    int32_t kept = 0;
    for (int32_t i = 0; i < layer->backdropEntryCount; ++i) {
        BackdropEntry& e = layer->backdropEntries[i];
        bool hit = false;
        if (e.layer == L) {
            WindowRect rects[4];
            int32_t copies[4];
            const int32_t n = EntryCopies(rh, f, e, layer->values.flags, sx, sy, rects, copies);
            // One copy under the point is enough; a wrapped copy deletes the whole entry.
            for (int32_t k = 0; k < n && !hit; ++k) {
                const WindowRect& r = rects[k];
                if (!(r.x1 <= px && px < r.x2 && r.y1 <= py && py < r.y2)) continue;
                // The image's mask is used only if both the caller and the entry ask for fine
                // collisions. A transparent spot, or an image without mask, is then no hit.
                if (fine && e.fine) {
                    const CollisionMask* m = Bank_GetImageMask(rh->libraryContext, e.image, 0);
                    hit = m && Mask_TestBit(m->Bits(), px - r.x1, py - r.y1, m->width, m->height);
                } else {
                    hit = true;
                }
            }
        }
        if (hit) {
            ReleaseBackdropEntry(e);
            deleted = true;
            continue;
        }
        if (kept != i) {
            layer->backdropEntries[kept] = e;
            // The entry has a new address, and its sprites must point there.
            for (Sprite* s : layer->backdropEntries[kept].sprites)
                if (s) s->userData = reinterpret_cast<uintptr_t>(&layer->backdropEntries[kept]);
        }
        ++kept;
    }
    // The block keeps its size; only the count shrinks.
    layer->backdropEntryCount = kept;
    if (deleted) MarkLayerChanged(rh, *layer);
}

// --- scrolling ---

void ScrollObjects(int32_t x, int32_t y) {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    if (!rh || !f) return;
    // 1.
    ClearFrameSurface(1);
    // The step is measured from the scroll the objects were last placed for, held in the run
    // header, not from the frame's own value.
    const int32_t dx = WrapSub(x, rh->scrollX), dy = WrapSub(y, rh->scrollY);
    rh->scrollStepX = dx;
    rh->scrollStepY = dy;
    int32_t scrolled = (dx != 0) + (dy != 0);
    const int32_t layerCount = f->layers ? f->layerCount : 0;
    // A layer moved on its own also requires its objects to be placed again, even if the frame's
    // scroll stands still.
    if (!scrolled)
        for (int32_t L = 0; L < layerCount; ++L)
            if (f->layers[L].pendingDx || f->layers[L].pendingDy) scrolled = 1;
    // 2.
    const int32_t oldX = rh->scrollX, oldY = rh->scrollY;
    rh->scrollX = x;
    rh->scrollY = y;
    // 3. The activity area: the window and its margins, within the destroy area.
    const RunRect& destroy = rh->activityArea;
    RunRect& area = rh->windowBorders;
    // Worked in 64 bits: an edge kept is within 0 and the frame's size.
    const int64_t left = int64_t{x} - kActivityX, top = int64_t{y} - kActivityY;
    const int64_t right = int64_t{x} + rh->visibleWidth + kActivityX;
    const int64_t bottom = int64_t{y} + rh->visibleHeight + kActivityY;
    // At scroll 200 the left edge is 200 - 64 = 136. At scroll 20 it would be -44, outside the
    // frame, so the edge of the larger destroy area is taken. The other three edges work alike.
    area.left = left < 0 ? destroy.left : static_cast<int32_t>(left);
    area.top = top < 0 ? destroy.top : static_cast<int32_t>(top);
    area.right = right > rh->frameWidth ? destroy.right : static_cast<int32_t>(right);
    area.bottom = bottom > rh->frameHeight ? destroy.bottom : static_cast<int32_t>(bottom);
    // 4.
    rh->scrollInProgress = static_cast<uint16_t>(scrolled);
    // The chain is emptied before the display routines run, since they may queue their objects in
    // it again.
    rh->redrawChainHead = rh->redrawChainTail = kRedrawChainEmpty;
    // 5.
    for (int32_t i = 0; rh->objectList && i < rh->objectCapacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        if (!o || !o->header.creationId) continue;
        ObjectHeader& h = o->header;
        // The old links mean nothing once the chain is empty. A link of -2 is a mark of its own
        // and is kept.
        if (h.chainLink != -2) h.chainLink = -1;
        const bool background = (h.flags & kObjectBackground) != 0;
        if (scrolled) {
            int32_t nx = h.x, ny = h.y;
            bool move = true;
            // Such an object follows the scroll in full: a scroll of 10 adds 10 to its place, so
            // it stays put in the window.
            if (h.flags & kObjectKeepsWindowPlace) {
                nx = WrapAdd(h.x, dx);
                ny = WrapAdd(h.y, dy);
            } else if (const LayerRecord* l = LayerAt(f, h.layer)) {
                // A layer that does not scroll by coefficient on an axis counts as 1, and the
                // object keeps its frame position there.
                const float cx = (l->values.flags & kLayerScrollX) ? l->values.xCoefficient : 1.0f;
                const float cy = (l->values.flags & kLayerScrollY) ? l->values.yCoefficient : 1.0f;
                // The terms summed in 64 bits; the place wraps at 32 bits.
                const auto moved = [](int32_t at, int32_t pending, int32_t to, int32_t from, float c, int32_t step) {
                    // At coefficient 1 the scroll terms cancel. At 0.5, a scroll from 0 to 40
                    // takes an object at 100 to 100 - 20 + 0 + 40 = 120; in the window it goes
                    // from 100 to 80, half the speed of the frame.
                    const int64_t v =
                        int64_t{at} - pending - ScrollAtCoefficient(to, c) + ScrollAtCoefficient(from, c) + step;
                    return static_cast<int32_t>(static_cast<uint32_t>(v));
                };
                nx = moved(h.x, l->pendingDx, x, oldX, cx, dx);
                ny = moved(h.y, l->pendingDy, y, oldY, cy, dy);
            } else {
                move = false;
            }
            if (move && (nx != h.x || ny != h.y)) {
                // Objects with a movement are placed through its own setter, so that the
                // movement's position follows; the others just take the new coordinates.
                if (h.flags & kObjectMovement)
                    MovementEvents().setObjectPosition(o, nx, ny);
                else {
                    h.x = nx;
                    h.y = ny;
                }
            }
            // After a scroll the full display routine runs; otherwise the base routine is enough.
            // Background objects are left to the rebuild, which shows them as layer items.
            if (!background && h.displayRoutine) h.displayRoutine(o);
        } else if (!background && h.baseDisplayRoutine) {
            h.baseDisplayRoutine(o);
        }
    }
    // 6.
    rh->scrollInProgress = 0;
    if (rh->frameWindowRecord) Sprite_EraseAll(rh->frameWindowRecord);
    // Queued objects are destroyed only after the loop, which still walks the object list.
    DestroyQueuedObjects();
}

// Takes over the pending scroll without moving the picture or any object, so the caller has to
// have the frame rebuilt.
void AdoptPendingScroll() {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    if (!rh || !f) return;
    const bool layers = f->layers && f->layerCount > 0;
    const float cx = layers ? f->layers[0].values.xCoefficient : 1.0f;
    const float cy = layers ? f->layers[0].values.yCoefficient : 1.0f;
    const auto seen = [](int32_t v, float c) {
        return c == 1.0f ? v : ScrollAtCoefficient(v, c);
    };
    // The background's scroll changes only when the difference shows at layer 0's speed. If 10 and
    // 11 come to the same value at coefficient 0.5, it stays at 10, and the small steps add up
    // until one is visible.
    if (seen(rh->pendingScrollX, cx) != seen(f->backgroundScrollX, cx)) f->backgroundScrollX = rh->pendingScrollX;
    if (seen(rh->pendingScrollY, cy) != seen(f->backgroundScrollY, cy)) f->backgroundScrollY = rh->pendingScrollY;
    f->scrollX = rh->pendingScrollX;
    f->scrollY = rh->pendingScrollY;
}

namespace {

void RedrawThroughServices(uint32_t mode) {
    // Goes through the service table, so a replacement for the rebuild is used where one is set.
    if (Objects().RedrawBackground)
        Objects().RedrawBackground(mode);
    else
        RedrawBackground(mode);
}

// The change of one axis at layer 0's speed: what leaves on each side (a
// change beyond 32 bits stops at the limit, far past any window).
void AxisChange(int32_t background, int32_t pending, float c, int32_t* before, int32_t* after, bool* differs) {
    // At most one side is non-zero. From 100 to 130 gives before 0 and after 30; from 100 to 80
    // gives before 20 and after 0.
    const int64_t b = c == 1.0f ? background : ScrollAtCoefficient(background, c);
    const int64_t p = c == 1.0f ? pending : ScrollAtCoefficient(pending, c);
    *before = p < b ? ClampToInt32(b - p) : 0;
    *after = p < b ? 0 : ClampToInt32(p - b);
    *differs = p != b;
}

} // namespace

// Brings the window to the pending scroll. If enough of the picture remains it is moved, and only
// the uncovered strips are rebuilt under a clip; otherwise everything is rebuilt. The masks scroll
// along unless they cover the whole frame. Everything is presented once, at the end.
void ScrollBackground() {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    WindowContext* w = rh ? rh->frameWindowRecord : nullptr;
    if (!rh || !f || !w) return;
    // 1.
    SurfaceRect logical{};
    Window_GetLogicalRect(w, &logical);
    const int32_t W = logical.right - logical.left, H = logical.bottom - logical.top;
    const bool layers = f->layers && f->layerCount > 0;
    const float cx = layers ? f->layers[0].values.xCoefficient : 1.0f;
    const float cy = layers ? f->layers[0].values.yCoefficient : 1.0f;
    int32_t left = 0, right = 0, up = 0, down = 0;
    bool differs = false;
    AxisChange(f->backgroundScrollX, rh->pendingScrollX, cx, &left, &right, &differs);
    // Updated only for a visible difference, as in AdoptPendingScroll, so that steps too small for
    // layer 0's speed are not lost.
    if (differs) f->backgroundScrollX = rh->pendingScrollX;
    AxisChange(f->backgroundScrollY, rh->pendingScrollY, cy, &up, &down, &differs);
    if (differs) f->backgroundScrollY = rh->pendingScrollY;
    // 2.
    const int32_t keepW = W - left - right, keepH = H - up - down;
    f->scrollX = rh->pendingScrollX;
    f->scrollY = rh->pendingScrollY;
    // Moving pays only if more than a quarter of the window is kept on both axes: in a window 640
    // wide, more than 160 columns.
    bool full = !(keepW > W / 4 && keepH > H / 4);
    // Where the kept picture can move with its sprites still drawn, it moves
    // first: the sprites that stay where it takes them are neither erased nor
    // drawn again, and only the uncovered strips are rebuilt. Otherwise every
    // sprite is erased before the picture moves and drawn again after.
    SurfaceRect repaint[2];
    int32_t repaintCount = 0;
    // The strip begins one column inside the kept picture. With W = 640 and right = 30, keepW is
    // 610 and the strip runs from 609 to 640; the bottom strip overlaps by one row in the same
    // way.
    if (right > 0) repaint[repaintCount++] = {keepW - 1, 0, W, H};
    if (left > 0) repaint[repaintCount++] = {0, 0, left, H};
    if (down > 0) repaint[repaintCount++] = {0, keepH - 1, W, H};
    if (up > 0) repaint[repaintCount++] = {0, 0, W, up};
    // The picture follows only where the strips' rebuild paints them whole:
    // it may move by where its rows start (Sprite_ScrollScreen), leaving in
    // the strips whatever memory lies there.
    bool follow = !full && repaintCount > 0 && FillsBackground(rh, f, W, H) && ScreenIs(w, W, H);
    // A held picture moves nothing (it is drawn whole when it shows again);
    // the masks scroll as ever.
    const bool held = FramePictureHeld();
    // A layer about to show or hide changes its sprites anyway, so the picture cannot move with
    // them still drawn.
    for (int32_t L = 0; follow && layers && L < f->layerCount; ++L)
        if (f->layers[L].values.flags & (uint32_t{kLayerShowPending} | uint32_t{kLayerHidePending})) follow = false;
    // The call is reached only if all earlier conditions hold, because it already moves the
    // picture. If it reports failure, the sprites are erased and redrawn in the other way.
    follow = follow && Sprite_ScrollScreen(w, left - right, up - down, repaint, repaintCount) != 0;
    if (!follow) RedrawAllSprites(w);
    for (int32_t L = 0; layers && L < f->layerCount; ++L) {
        if (f->layers[L].values.flags & kLayerShowPending) ShowLayerObjects(L, 1);
        if (f->layers[L].values.flags & kLayerHidePending) ShowLayerObjects(L, 0);
    }
    // Runs after the layers' pending changes are applied to the objects and before the strips are
    // rebuilt, so the rebuild finds the objects at their new places.
    ScrollObjects(f->scrollX, f->scrollY);
    // 3.
    int32_t masksScrolled = 0;
    PlaneRect columns{}, rows{};
    if (!full) {
        // Nothing moved at layer 0's speed, so picture and masks are still right and no strip will
        // be needed.
        if (keepW == W && keepH == H) {
            masksScrolled = 1;
        } else if (!follow && !held && !Window_ScrollRect(w, left, up, right, down, keepW, keepH)) {
            // The picture could not be moved, so the whole window has to be rebuilt.
            full = true;
        } else if (!(f->flags & kFrameWholeMasks)) {
            // Fills in the uncovered parts of the masks, which become the clips of the strips
            // below. Whole-frame masks need no scrolling, because the rebuild moves their origin.
            masksScrolled = BgMask_Scroll(w, left - right, up - down, &columns, &rows);
        }
    }
    // Makes DropSprite defer deletions during the strips. full and follow are never set together,
    // so the full rebuild runs with it false.
    pictureFollowed = follow;
    if (!full) {
        // 4. The uncovered strips under a clip.
        bool strip = false;
        // Rebuilds under the window clip that the caller has just set. Where the masks scrolled,
        // their uncovered part is rebuilt under the matching clip; otherwise they are left as they
        // are.
        const auto redrawStrip = [&](const PlaneRect& planeRect) {
            strip = true;
            // The whole window is marked, not just the strip, since the kept picture has moved
            // too.
            Window_AddUpdateRect4(w, 0, 0, W, H);
            if (masksScrolled) {
                BgMask_SetClipRect(w, &planeRect);
                RedrawThroughServices(kRedrawCallerPresents | kRedrawMasksInClip | kRedrawDeleteAtOnce);
            } else {
                RedrawThroughServices(kRedrawCallerPresents | kRedrawKeepMasks | kRedrawDeleteAtOnce);
            }
        };
        // left and right are never both non-zero, so one clip and one rectangle of the masks serve
        // either direction. A diagonal scroll passes through both blocks, and the corner is
        // rebuilt twice.
        if (right > 0 || left > 0) {
            if (right > 0) Window_SetClipRect(w, keepW - 1, 0, kClipFar, kClipFar);
            if (left > 0) Window_SetClipRect(w, 0, 0, left, kClipFar);
            redrawStrip(columns);
        }
        if (down > 0 || up > 0) {
            if (down > 0) Window_SetClipRect(w, 0, keepH - 1, kClipFar, kClipFar);
            if (up > 0) Window_SetClipRect(w, 0, 0, kClipFar, up);
            redrawStrip(rows);
        }
        // 5.
        Window_SetClipRect(w, 0, 0, kClipFar, kClipFar);
        // Both clips must be lifted before the sprites are drawn, which may lie anywhere in the
        // window.
        BgMask_SetClipRect(w, nullptr);
        // The sprites that the rebuild moved or deleted after the erase pass
        // leave the kept picture (the strips, drawn anew, hold none of them).
        if (follow) Sprite_EraseAll(w);
        pictureFollowed = false;
        // Without a strip the upper layers may still have to move at their own speed. Layer 0 is
        // left out unless it has been marked for redrawing.
        if (!strip && layers)
            RedrawThroughServices((f->layers[0].values.flags & kLayerRedrawRequested)
                                      ? (kRedrawCallerPresents | kRedrawKeepMasks | kRedrawDeleteAtOnce)
                                      : (kRedrawCallerPresents | kRedrawKeepMasks | kRedrawSkipLayerZero |
                                         kRedrawDeleteAtOnce));
    } else {
        // 6.
        RedrawThroughServices(kRedrawCallerPresents | kRedrawDeleteAtOnce);
    }
    // 7.
    RunDeferredCalls();
    // The rebuilds above were told that the caller presents, so the finished window is shown only
    // from here.
    Sprite_CommitAll(w);
    UpdateObjects();
    DrawSprites(w);
    DisplayObjects();
    PresentFrame();
    if (!FramePictureHeld()) Window_Present(w);
    FreeDeferredCalls();
}

void ShowLayerObjects(int32_t L, int32_t show) {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    if (!rh || !rh->objectList) return;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        if (!o || !o->header.creationId || !(o->header.flags & kObjectSprite)) continue;
        // -1 stands for all layers.
        if (L != -1 && o->header.layer != L) continue;
        SpriteBlock* s = SpriteBlockOf(o);
        if (!s) continue;
        if (Sprite* sprite = SpriteOf(o)) Sprite_ChangeState(rh->frameWindowRecord, sprite, SPRITE_STATE_REDRAW);
        if (show == 0) {
            // Hiding applies to every object with a sprite block. Showing skips those whose own
            // state is not shown, so an object hidden individually stays hidden when its layer
            // returns.
            HideObjectSprite(o);
        } else if (s->state & kSpriteStateShown) {
            LayerRecord* layer = LayerAt(f, o->header.layer);
            const uint32_t saved = layer ? layer->values.flags : 0;
            // While the sprite is shown, the layer passes for visible with nothing pending,
            // because its real flags change only later in the rebuild. The saved flags go back
            // right after.
            if (layer) layer->values.flags = (saved & kNoPendingBits) | kLayerVisible;
            ShowObjectSprite(o);
            if (layer) layer->values.flags = saved;
        }
        s->flashInterval = 0;
    }
}

// --- the quick backdrops' shapes ---

namespace {

// A fill object of the library, made in place by its exported constructor.
// Fills own nothing, and they are never destroyed here: the program holds
// none of the library's class tables that a destructor would name.
template <class Fill> class InPlace {
public:
    // The requires clauses leave each fill type only the constructor that fits it, so a wrong set
    // of arguments does not compile.
    explicit InPlace(uint32_t colour)
        requires std::is_same_v<Fill, CFillFlat>
    {
        CFillFlat_Construct(fill(), colour);
    }
    InPlace(uint32_t first, uint32_t second, int32_t vertical)
        requires std::is_same_v<Fill, CFillDir>
    {
        CFillDir_Construct(fill(), first, second, vertical, 0, 0);
    }
    explicit InPlace(cSurfaceHandle* image)
        requires std::is_same_v<Fill, CFillMosaic>
    {
        CFillMosaic_Construct(fill(), image, 0, 0);
    }
    // The fill sits in raw storage and was built by the library, so copying the bytes through this
    // class is ruled out.
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;
    // Taking the address of the wrapper gives the fill itself, which lets &border be passed
    // wherever the drawing calls expect a fill.
    Fill* operator&() { return fill(); }

private:
    Fill* fill() { return reinterpret_cast<Fill*>(storage_); }
    alignas(Fill) unsigned char storage_[sizeof(Fill)];
};

bool IsModuleTarget(cSurfaceHandle* s) {
    const int32_t kind = s->GetDisplayModuleKind();
    return kind == DISPLAY_MODULE_KIND_NEWER || kind == DISPLAY_MODULE_KIND_OLDER;
}

// Draws through a temporary surface of the rectangle's size, copied with the
// ink afterwards.
template <class Draw>
void ThroughTemporary(cSurfaceHandle* target, int32_t x, int32_t y, int32_t w, int32_t h, int32_t blitMode,
                      uint32_t effect, uintptr_t parameter, Draw draw) {
    if (w <= 0 || h <= 0) return;
    const bool module = IsModuleTarget(target);
    cSurfaceHandle* prototype = nullptr;
    // The temporary matches the target's depth and is a module surface if the target is one.
    GetSurfacePrototype(&prototype, target->GetDepth(), module ? SURFACE_TYPE_MODULE_IMAGE : SURFACE_TYPE_MEMORY,
                        module ? DISPLAY_MODULE_KIND_NEWER : DISPLAY_MODULE_KIND_NONE);
    cSurfaceHandle* temporary = NewSurfaceHandle();
    // If no surface can be had, the shape is not drawn at all.
    if (!temporary || !prototype || !temporary->Create(w, h, prototype)) {
        FreeSurfaceHandle(temporary);
        return;
    }
    // The target's rendering is suspended while the temporary is drawn and resumed before the
    // copy, so the two do not overlap.
    if (module) target->EndRendering();
    draw(temporary);
    if (module) target->BeginRendering(0, 0);
    temporary->BlitAt(target, x, y, blitMode, effect, parameter, 0);
    FreeSurfaceHandle(temporary);
}

// The strips lie inside the rectangle and overlap at the corners. With t = 2 a box of 10 by 10
// leaves 6 by 6 for the fill.
void BorderStrips(cSurfaceHandle* s, int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, uint32_t colour) {
    if (t <= 0) return;
    s->FillRect(x, y, w, t, colour);
    s->FillRect(x, y, t, h, colour);
    s->FillRect(x, y + h - t, w, t, colour);
    s->FillRect(x + w - t, y, t, h, colour);
}

void TiledMotif(cSurfaceHandle* target, uint32_t image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t blitMode,
                uint32_t effect, uintptr_t parameter, int32_t antialias) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    cSurfaceHandle* tile = NewSurfaceHandle();
    if (!tile) return;
    if (!Bank_MakeSurface(rh->libraryContext, image, tile, 2)) {
        FreeSurfaceHandle(tile);
        return;
    }
    const int32_t tw = tile->GetWidth(), th = tile->GetHeight();
    // A tile without width or height would divide by zero below.
    if (tw <= 0 || th <= 0) {
        FreeSurfaceHandle(tile);
        return;
    }
    int32_t cx = 0, cy = 0, cw = 0, ch = 0;
    target->GetClipRect(&cx, &cy, &cw, &ch);
    // Skips whole tiles to the left of the clip while keeping the pattern in phase: x = 0, a clip
    // from 100 and tiles of 32 start at 3 * 32 = 96.
    const int32_t x0 = x < cx ? x + ((cx - x) / tw) * tw : x;
    const int32_t y0 = y < cy ? y + ((cy - y) / th) * th : y;
    // Takes whole tiles off the far end: an edge at 640, a clip that ends at 500 and tiles of 32
    // give 640 - 4 * 32 = 512, which still covers the clip.
    const int32_t xEnd = x + w > cx + cw ? x + w - ((x + w - (cx + cw)) / tw) * tw : x + w;
    const int32_t yEnd = y + h > cy + ch ? y + h - ((y + h - (cy + ch)) / th) * th : y + h;
    const uint32_t flags = antialias ? 0x11 : 0x10;
    // The last tile in a row or column is cut at the rectangle's edge, not at the clip.
    const auto blitTile = [&](int32_t tx, int32_t ty) {
        tile->Blit(target, tx, ty, 0, 0, std::min(tw, x + w - tx), std::min(th, y + h - ty), blitMode, effect,
                   parameter, flags);
    };
    if (!IsModuleTarget(target)) {
        // The buffer is locked once round the whole loop and must be unlocked again after it.
        target->LockBuffer();
        for (int32_t ty = y0; ty < yEnd; ty += th)
            for (int32_t tx = x0; tx < xEnd; tx += tw) blitTile(tx, ty);
        target->UnlockBuffer();
    } else {
        // On a module surface the whole tiles go out in one call. Only the cut column on the right
        // and the cut row below are drawn singly; the row stops at partialX because the column has
        // already covered the corner.
        const int32_t columns = (xEnd - x0) / tw, rows = (yEnd - y0) / th;
        if (columns > 0 && rows > 0)
            tile->StretchBlit(target, x0, y0, columns * tw, rows * th, 0, 0, tw, th, blitMode, effect, parameter,
                              0x30);
        const int32_t partialX = x0 + columns * tw, partialY = y0 + rows * th;
        if (partialX < xEnd)
            for (int32_t ty = y0; ty < yEnd; ty += th) blitTile(partialX, ty);
        if (partialY < yEnd)
            for (int32_t tx = x0; tx < partialX; tx += tw) blitTile(tx, partialY);
    }
    FreeSurfaceHandle(tile);
}

} // namespace

void DrawBackdropObject(cSurfaceHandle* s, const ShapeRecord& shape, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t blitMode, uint32_t effect, uintptr_t parameter, int32_t antialias) {
    if (!s || !s->IsValid()) return;
    // Modes 0 and 1 are treated alike, so the test for the plain case has one value to compare.
    if (blitMode == 0) blitMode = 1;
    // Without antialiasing, effect or special mode the simpler colour calls are used; the others
    // need a fill object and the ink.
    const bool plain = antialias == 0 && blitMode == 1 && effect == 0;
    const int32_t t = shape.borderThickness;
    const uint32_t B = shape.borderColour;
    const int32_t x2 = x + w, y2 = y + h;
    InPlace<CFillFlat> border(B);
    switch (shape.fillType) {
    case kFillNone:
        // With no fill there is only the border, so a thickness below 1 leaves nothing to draw.
        if (t < 1) return;
        if (shape.shape == kShapeLine) {
            int32_t ax = x, ay = y, bx = x2, by = y2;
            // A line has no fill colour, and colour1 holds its direction instead: bit 0 swaps the
            // ends in x, bit 1 in y. With bit 0 alone the line runs from top right to bottom left.
            if (shape.colour1 & 0x1) std::swap(ax, bx);
            if (shape.colour1 & 0x2) std::swap(ay, by);
            if (plain)
                s->Line(ax, ay, bx, by, t, B);
            else
                s->LineEx(ax, ay, bx, by, t, &border, static_cast<uint32_t>(antialias), blitMode, effect, parameter);
        } else if (shape.shape == kShapeRectangle) {
            if (plain)
                s->RectangleOutline(x, y, x2, y2, t, B);
            else
                s->RectangleOutlineFill(x, y, x2, y2, t, &border, static_cast<uint32_t>(antialias), effect, parameter);
        } else if (shape.shape == kShapeEllipse) {
            if (plain)
                s->EllipseOutline(x, y, x2, y2, t, B);
            else
                s->EllipseOutlineFill(x, y, x2, y2, t, &border, static_cast<uint32_t>(antialias), effect, parameter);
        }
        return;
    case kFillSolid: {
        const uint32_t F = shape.colour1;
        if (shape.shape == kShapeEllipse) {
            InPlace<CFillFlat> fill(F);
            if (plain)
                s->Ellipse(x, y, x2, y2, F, t, B, 1);
            else if (t == 0)
                s->EllipseFilled(x, y, x2, y2, &fill, static_cast<uint32_t>(antialias), effect, parameter);
            else
                s->EllipseEx(x, y, x2, y2, &fill, t, &border, static_cast<uint32_t>(antialias), blitMode, effect,
                             parameter, 1);
        } else if (shape.shape == kShapeRectangle) {
            // A negative size is turned round to the same area: x = 100 with w = -30 becomes x =
            // 70 with w = 30.
            if (w < 0) {
                x += w;
                w = -w;
            }
            if (h < 0) {
                y += h;
                h = -h;
            }
            const auto draw = [&](cSurfaceHandle* into, int32_t ox, int32_t oy) {
                into->FillRect(ox + t, oy + t, w - 2 * t, h - 2 * t, F);
                BorderStrips(into, ox, oy, w, h, t, B);
            };
            // The fill and border strips are plain colour calls, so an effect is applied to the
            // finished picture as it is copied. The temporary has the rectangle's size, hence the
            // drawing at 0, 0.
            if (effect != 0 || antialias)
                ThroughTemporary(s, x, y, w, h, blitMode, effect, parameter,
                                 [&](cSurfaceHandle* temporary) { draw(temporary, 0, 0); });
            else
                draw(s, x, y);
        }
        return;
    }
    case kFillGradient: {
        const uint32_t c1 = shape.colour1, c2 = shape.colour2;
        const int32_t vertical = (shape.gradientFlags & 0x1) ? 1 : 0;
        InPlace<CFillDir> gradient(c1, c2, vertical);
        if (shape.shape == kShapeEllipse) {
            if (t == 0)
                s->EllipseFilled(x, y, x2, y2, &gradient, static_cast<uint32_t>(antialias), effect, parameter);
            else
                s->EllipseEx(x, y, x2, y2, &gradient, t, &border, static_cast<uint32_t>(antialias), blitMode, effect,
                             parameter, 1);
        } else if (shape.shape == kShapeRectangle) {
            if (IsModuleTarget(s)) {
                // Corners top-left, top-right, bottom-right, bottom-left.
                const uint32_t corners[4] = {c1, vertical ? c1 : c2, c2, vertical ? c2 : c1};
                // A module surface blends the four corner colours itself: a vertical gradient has
                // c1 on both top corners and c2 on both lower ones, a horizontal one c1 on the
                // left and c2 on the right.
                const auto draw = [&](cSurfaceHandle* into, int32_t ox, int32_t oy) {
                    into->ModuleFillRect(ox + t, oy + t, w - 2 * t, h - 2 * t, corners, 0);
                    BorderStrips(into, ox, oy, w, h, t, B);
                };
                if (effect != 0)
                    ThroughTemporary(s, x, y, w, h, blitMode, effect, parameter,
                                     [&](cSurfaceHandle* temporary) { draw(temporary, 0, 0); });
                else
                    draw(s, x, y);
            } else if (t == 0) {
                s->RectangleFilled(x, y, x2, y2, &gradient, static_cast<uint32_t>(antialias), effect, parameter);
            } else {
                s->RectangleEx(x, y, x2, y2, &gradient, t, &border, static_cast<uint32_t>(antialias), blitMode, effect,
                               parameter, 1);
            }
        }
        return;
    }
    case kFillMotif: {
        // For a motif, colour1 holds the image number in its low 16 bits.
        const uint32_t image = shape.colour1 & 0xFFFF;
        // A rectangle without border is tiled directly; a border or an ellipse needs the mosaic
        // fill below.
        if (shape.shape == kShapeRectangle && t == 0) {
            TiledMotif(s, image, x, y, w, h, blitMode, effect, parameter, antialias);
            return;
        }
        if (shape.shape != kShapeRectangle && shape.shape != kShapeEllipse) return;
        RunHeader* rh = CurrentRunHeader();
        cSurfaceHandle* tile = NewSurfaceHandle();
        if (rh && tile && Bank_MakeSurface(rh->libraryContext, image, tile, 2) && tile->GetWidth() > 0 &&
            tile->GetHeight() > 0) {
            // The fill refers to the tile surface, so the tile is freed only after the drawing
            // calls. The free below is reached when loading failed as well.
            InPlace<CFillMosaic> mosaic(tile);
            if (shape.shape == kShapeRectangle)
                s->RectangleEx(x, y, x2, y2, &mosaic, t, &border, static_cast<uint32_t>(antialias), blitMode, effect,
                               parameter, 1);
            else if (t == 0)
                s->EllipseFilled(x, y, x2, y2, &mosaic, static_cast<uint32_t>(antialias), effect, parameter);
            else
                s->EllipseEx(x, y, x2, y2, &mosaic, t, &border, static_cast<uint32_t>(antialias), blitMode, effect,
                             parameter, 1);
        }
        FreeSurfaceHandle(tile);
        return;
    }
    default:
        return;
    }
}

// --- sprite callbacks ---

intptr_t BackdropSpriteCallback(Sprite* sprite, int32_t message, intptr_t) {
    auto* item = reinterpret_cast<FrameItem*>(sprite ? sprite->userData : 0);
    // The item must list the sprite in one of its slots; otherwise the user data does not belong
    // to it and the message is declined with 0.
    if (!item || !OneOf(item->sprites, sprite)) return 0;
    ApplicationRecord* app = CurrentApplication();
    ItemView v;
    if (!app || !BackdropFields(app, *item, &v) || v.type != kObjectQuickBackdrop) return 0;
    // For a valid quick backdrop other messages are simply acknowledged with 1.
    if (message != SPRITE_CALLBACK_DRAW) return 1;
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* f = CurrentFrame();
    WindowContext* w = rh ? rh->frameWindowRecord : nullptr;
    cSurfaceHandle* screen = w ? Window_GetSurface(w, 0) : nullptr;
    if (!screen || !screen->IsValid()) return 1;
    LayerRecord* layer = LayerAt(f, item->layer);
    if (!layer) return 1;
    int32_t sx = 0, sy = 0;
    LayerScroll(f, item->layer, &sx, &sy);
    // The place is worked out afresh from the item and the layer's scroll, in the same way as in
    // ProcessItem, and not read from the sprite.
    int32_t x1 = WrapSub(item->x, sx), y1 = WrapSub(item->y, sy);
    const int32_t slot = static_cast<int32_t>(std::find(std::begin(item->sprites), std::end(item->sprites), sprite) -
                                              std::begin(item->sprites));
    const uint32_t wrap = WrapFlags(f, layer->values.flags);
    // The slot tells which wrapped copy is wanted. In a frame 640 wide, x = -50 shifts to 590, and
    // x = 600 with a width of 100 passes the edge and shifts to -40. The choice has to agree with
    // the rectangles of WrappedCopies, or the drawing would miss its sprite.
    if ((slot == kCopyShiftedX || slot == kCopyShiftedXY) && (wrap & kLayerWrapX)) {
        if (x1 < 0)
            x1 = WrapAdd(x1, f->width);
        else if (int64_t{x1} + v.width > f->width)
            x1 = WrapSub(x1, f->width);
    }
    if ((slot == kCopyShiftedY || slot == kCopyShiftedXY) && (wrap & kLayerWrapY)) {
        if (y1 < 0)
            y1 = WrapAdd(y1, f->height);
        else if (int64_t{y1} + v.height > f->height)
            y1 = WrapSub(y1, f->height);
    }
    DrawBackdropObject(screen, v.shape, x1, y1, v.width, v.height, BlitModeOf(v.ink), InkCode(v.ink),
                       DefinitionParameter(app, v.definition), AntialiasOf(v.ink));
    // Direct drawing into the surface does not mark the window, so the area is reported here.
    Window_AddUpdateRect4(w, x1, y1, WrapAdd(x1, v.width), WrapAdd(y1, v.height));
    return 1;
}

intptr_t WrappedCopySpriteCallback(Sprite* sprite, int32_t message, intptr_t) {
    auto* item = reinterpret_cast<FrameItem*>(sprite ? sprite->userData : 0);
    if (!item || !OneOf(item->sprites, sprite)) return 0;
    if (message != SPRITE_CALLBACK_DRAW) return 1;
    // The object is looked up by the item's number on each draw; if it is gone, nothing is drawn
    // and the message still counts as handled.
    if (ObjectRecord* o = FindObjectByFrameItem(item->number)) RunTypeDisplay(o);
    return 1;
}

} // namespace quillrun

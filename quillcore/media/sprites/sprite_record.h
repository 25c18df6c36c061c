// The sprite record: how an object is shown on a window's logical screen (a
// bank image or an owner-drawn area at a position, with a layer, a z-order,
// an ink effect, scales, an angle and the caller's user data). The player's
// owner-draw callbacks read the flags and the user data through the pointer;
// the record keeps its fields in this order.
#pragma once

#include <cstdint>

#include "quillcore/core/base/containers.h"
#include "quillcore/core/surfaces/surface.h"

struct CollisionMask;
struct WindowContext;

// Bits of a sprite's flags word. Other bits given at creation are kept and
// mean nothing to the library.
enum SpriteFlags : uint32_t {
    SPRITE_COLLIDES = 0x1,              // found by the searches and collision tests
    SPRITE_REBUILD_TRANSFORMED = 0x2,   // transformed image to rebuild at the next commit
    SPRITE_STATIC = 0x8,                // erased, saved and drawn only when changed or for redraw
    SPRITE_INACTIVE_AFTER_ERASE = 0x10,
    SPRITE_DELETE_AT_ERASE = 0x20,
    SPRITE_CHANGED = 0x40,              // the new state differs from the current one
    SPRITE_INACTIVE = 0x80,             // neither erased nor drawn
    SPRITE_BOX_ONLY = 0x100,            // collides by its box, never by its mask
    SPRITE_NEVER_ERASED = 0x200,        // its background is not saved
    SPRITE_FILL_ERASE = 0x400,          // erased by filling its rectangle with the fill colour
    SPRITE_FROZEN = 0x800,              // neither erased nor drawn until unfrozen
    SPRITE_REDRAW = 0x1000,             // an overlapping sprite changed
    SPRITE_OWNER_DRAWN = 0x2000,        // drawn by its callback
    SPRITE_OWNER_SAVES = 0x4000,        // owner-drawn, saves and restores its own background
    SPRITE_SEARCH_PLATFORM = 0x20000,   // skipped or tested by its platform mask in the searches
    SPRITE_LOWER_HALF = 0x80000,        // lower half of its layer
    SPRITE_RESAMPLE = 0x100000,         // resample when scaled
    SPRITE_ANTIALIAS = 0x200000,        // antialias when rotated
    SPRITE_NO_HOT_SPOT = 0x400000,      // ignore the image's hot spot
    SPRITE_OVERLAP_TAG = 0x10000000,    // temporary, while overlap lists are rebuilt
    SPRITE_NO_OVERLAPS = 0x20000000,    // no overlap lists and no redraw propagation
};

// What an owner-drawn sprite's callback is asked to do.
enum SpriteCallbackCode : int32_t {
    SPRITE_CALLBACK_DRAW = 0,    // draw onto the logical screen
    SPRITE_CALLBACK_RESTORE = 1, // restore the saved background (SPRITE_OWNER_SAVES)
    SPRITE_CALLBACK_SAVE = 2,    // save the background (SPRITE_OWNER_SAVES)
    SPRITE_CALLBACK_DELETED = 3, // the sprite is being deleted (the callback is cleared first)
    SPRITE_CALLBACK_MASK = 4,    // answer the CollisionMask (argument = mask flags) or null
};

struct Sprite;
using SpriteDrawCallback = intptr_t (*)(Sprite* sprite, int32_t code, intptr_t argument);

// An image handle, or the draw callback of an owner-drawn sprite.
union SpriteImage {
    uintptr_t handle;
    SpriteDrawCallback callback;
};

// Where and how a sprite is shown; every sprite has the current state and the
// new one for the next display.
struct SpriteState {
    int32_t x;      // hot spot position
    int32_t y;
    int32_t hotX;
    int32_t hotY;
    int32_t width;
    int32_t height;
    float scaleX;
    float scaleY;
    float angle;    // degrees
    int32_t left;   // bounding rectangle, right and bottom exclusive
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Sprite list states.
enum : uint32_t {
    SPRITE_LIST_FREE = 1,
    SPRITE_LIST_DISPLAY = 2,
};

struct Sprite {
    uint32_t blockSize;          // of its pool block
    uint32_t previousBlockSize;  // of the block before it in the pool (0 for the first)
    uint32_t listState;          // SPRITE_LIST_*
    Sprite* previous;            // in its list
    Sprite* next;
    uint32_t flags;              // SpriteFlags
    uint16_t layerKey;           // layer x 2 + 1, or layer x 2 with SPRITE_LOWER_HALF
    uint16_t reserved;
    int32_t zOrder;              // inside the layer key
    SpriteState current;
    SpriteState pending;         // the new state
    int32_t savedLeft;           // saved area; left and top -1: nothing saved
    int32_t savedTop;
    int32_t savedRight;
    int32_t savedBottom;
    SpriteImage image;           // current image, or the draw callback
    SpriteImage newImage;
    uint32_t inkWord;            // bits 0-15 ink effect, bit 28 transparent, bit 29 filtered pass
    uintptr_t inkParameter;      // may carry an effect object
    uint32_t fillColour;         // SPRITE_FILL_ERASE: palette index on 8-bit screens, else the colour
    cSurfaceImplementation* savedBackground;
    cSurfaceImplementation* transformed;
    uintptr_t userData;
    PtrArray overlaps;           // sprites whose current or new rectangle meets this one's
};

// Mask flag of the sprite masks: the full mask (the low 12 bits are the
// building flags).
constexpr uint32_t SPRITE_MASK_FULL = 0x1000;

// The sprite's collision mask: an owner-drawn sprite answers through its
// callback (code 4, argument = the mask flags); otherwise the mask of the
// image (0 = the current image) from bank table (flags & 1) | 2, built when
// missing with the flags' low 12 bits. Null when there is none.
CollisionMask* Sprite_GetMask(WindowContext* window, Sprite* sprite, uint32_t image, uint32_t maskFlags);
// The same for the new image.
CollisionMask* Sprite_GetNewMask(WindowContext* window, Sprite* sprite, uint32_t image, uint32_t maskFlags);

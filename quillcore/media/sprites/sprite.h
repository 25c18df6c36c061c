// Sprites: each window keeps its sprites in a pool of records that never move
// and in one display list sorted by layer key and z-order. The operations
// below create, change, order and read sprites; once per frame the erase,
// commit and draw passes bring the logical screen up to date; the searches
// find the sprites under a point, in a rectangle or colliding with a sprite.
//
// Every operation takes the window first (some ignore it). A null window or
// sprite makes an operation do nothing and answer 0, null or the sprite given.
// An operation changes the sprite's new state; the commit pass makes it the
// current state.
#pragma once

#include <cstdint>

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/media/sprites/sprite_record.h"

struct WindowContext;

// --- creation and deletion ---

// A sprite of a bank image with its hot spot at (x, y), or null (null window,
// or the pool is full). Flags 0x2, 0x20, 0x1000, 0x2000, 0x4000 and 0x200000
// are cleared and SPRITE_CHANGED set; the fill colour is used with
// SPRITE_FILL_ERASE.
Sprite* Sprite_Create(WindowContext* window, int32_t x, int32_t y, uint32_t image, int32_t layer, int32_t zOrder,
                      uint32_t fillColour, uint32_t flags, uintptr_t userData);
// An owner-drawn sprite over (x1, y1)-(x2, y2), drawn by its callback.
Sprite* Sprite_CreateOwnerDraw(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t layer,
                               int32_t zOrder, uint32_t fillColour, uint32_t flags, uintptr_t userData,
                               SpriteDrawCallback callback);
// Deletes the sprite at once (an owner-drawn one's callback is told, code 3).
void Sprite_Delete(WindowContext* window, Sprite* sprite);
// Deletes the sprite in the next erase pass.
void Sprite_DeleteDeferred(WindowContext* window, Sprite* sprite);
// Deletes every sprite of the window.
void Sprite_DeleteAll(WindowContext* window);
// Deletes the object through its virtual destructor and clears the pointer.
void DeleteObjectPtr(cSurfaceImplementation** object);

// --- changes ---

Sprite* Sprite_SetImage(WindowContext* window, Sprite* sprite, int32_t x, int32_t y, uint32_t image);
// Negative scales become 0; the angle is reduced to 0..360.
Sprite* Sprite_SetImageTransformed(WindowContext* window, Sprite* sprite, int32_t x, int32_t y, uint32_t image,
                                   float scaleX, float scaleY, int32_t resample, float angle, int32_t antialias);
Sprite* Sprite_SetRect(WindowContext* window, Sprite* sprite, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Sprite_SetScale(WindowContext* window, Sprite* sprite, float scaleX, float scaleY, int32_t resample);
void Sprite_SetAngle(WindowContext* window, Sprite* sprite, float angle, int32_t antialias);
// Ink word: bits 0-15 the ink effect, bit 28 transparent, bit 29 filtered pass.
Sprite* Sprite_SetEffect(WindowContext* window, Sprite* sprite, uint32_t inkWord, uintptr_t inkParameter);
void Sprite_SetLayer(WindowContext* window, Sprite* sprite, int32_t layer);
// The collides bit becomes (value != 0); answers the old bit.
uint32_t Sprite_SetCollides(WindowContext* window, Sprite* sprite, uint32_t value);
// Replaces the whole flags word; answers the old one.
uint32_t Sprite_SetFlags(WindowContext* window, Sprite* sprite, uint32_t flags);
void Sprite_SetActive(WindowContext* window, Sprite* sprite, int32_t active);

// Codes of Sprite_ChangeState.
enum SpriteStateCode : int32_t {
    SPRITE_STATE_MAKE_STATIC = 0,  // static, then redrawn
    SPRITE_STATE_REDRAW = 1,
    SPRITE_STATE_NOT_STATIC = 2,
    SPRITE_STATE_UNFREEZE = 4,
    SPRITE_STATE_FREEZE = 8,
    SPRITE_STATE_REDRAW_UPPER = 17, // every sprite: redraw those of upper layer halves
    SPRITE_STATE_REDRAW_RECT = 32,  // redraw the static sprites meeting a rectangle
};
// For one sprite, or with a null sprite for every sprite of the window. Code
// 32 passes a rectangle of four int32 (x1, y1, x2, y2) in place of the sprite;
// the typed form below is the one to call.
void Sprite_ChangeState(WindowContext* window, Sprite* sprite, int32_t code);
// Code 32: every static sprite whose current or new rectangle meets the
// rectangle (corners in any order) is redrawn with those overlapping it.
void Sprite_ChangeState(WindowContext* window, const int32_t corners[4]);

// --- display order ---

void Sprite_MoveToFront(WindowContext* window, Sprite* sprite);
void Sprite_MoveToBack(WindowContext* window, Sprite* sprite);
// Only for sprites of the same layer key with the other one before (after)
// the sprite.
void Sprite_MoveBefore(WindowContext* window, Sprite* sprite, Sprite* other);
void Sprite_MoveAfter(WindowContext* window, Sprite* sprite, Sprite* other);
// Exchanges the places and the z-orders of two sprites; answers the sprite
// that follows the later of the two afterwards (null when a = b).
Sprite* Sprite_Swap(WindowContext* window, Sprite* a, Sprite* b);
int32_t Sprite_IsBehind(WindowContext* window, Sprite* a, Sprite* b);
int32_t Sprite_IsInFrontOf(WindowContext* window, Sprite* a, Sprite* b);
// Half 0: the upper half of the layer, 1 the lower; layer -1: the head (tail).
Sprite* Sprite_GetFirstInLayer(WindowContext* window, int32_t layer, int32_t half);
Sprite* Sprite_GetLastInLayer(WindowContext* window, int32_t layer, int32_t half);

// Options of Sprite_GetNext and Sprite_GetPrevious.
enum : uint32_t {
    SPRITE_NEXT_LOWER_HALF = 0x1, // sprites of lower layer halves, else the others
    SPRITE_NEXT_ADJACENT = 0x2,   // the very next one of the same layer key, else null
};
Sprite* Sprite_GetNext(WindowContext* window, Sprite* sprite, uint32_t options);
Sprite* Sprite_GetPrevious(WindowContext* window, Sprite* sprite, uint32_t options);

// --- readers (a null sprite answers 0, or 1.0 for scales) ---

uintptr_t Sprite_GetUserData(WindowContext* window, Sprite* sprite);
uint32_t Sprite_GetFlags(WindowContext* window, Sprite* sprite);
int32_t Sprite_GetLayer(WindowContext* window, Sprite* sprite);
void Sprite_GetRect(WindowContext* window, Sprite* sprite, SurfaceRect* out);
void Sprite_GetNewRect(WindowContext* window, Sprite* sprite, SurfaceRect* out);
// Outputs may be null.
void Sprite_GetScale(WindowContext* window, Sprite* sprite, float* scaleX, float* scaleY, int32_t* resample);
void Sprite_GetNewScale(WindowContext* window, Sprite* sprite, float* scaleX, float* scaleY);
float Sprite_GetAngle(WindowContext* window, Sprite* sprite, int32_t* antialias);
float Sprite_GetNewAngle(WindowContext* window, Sprite* sprite);

// --- layer effects ---

// One entry per layer of a window.
struct LayerEffect {
    uint32_t reserved;
    uint32_t inkEffect;      // bits above 0xFFFF: the parameter is a CEffectEx object
    uintptr_t inkParameter;
    uint32_t flags;          // LAYER_EFFECT_DIRECT
    float factors[3];        // 1.0 (not read by this library)
    uint32_t zero;
    uint8_t reserved2[16];
};
constexpr uint32_t LAYER_EFFECT_DIRECT = 0x1; // the layer's sprites are drawn without a layer pass

// Replaces the window's array by count zero-filled entries with factors of
// 1.0; 0 frees only. Answers 1, or 0 when out of memory (no array left).
int32_t Window_AllocEffectParams(WindowContext* window, int32_t count);
// Null outside 0..count - 1.
LayerEffect* Window_GetLayerEffect(WindowContext* window, int32_t layer);
void Window_SetLayerEffect(WindowContext* window, int32_t layer, uint32_t inkEffect, uintptr_t inkParameter,
                           uint32_t flags);

// --- saved rectangles ---

// The caller's record of a saved screen area.
struct SaveRectRecord {
    cSurfaceImplementation* surface; // or null
    SurfaceRect rect;                // right and bottom exclusive
};
// Saves the inclusive rectangle clipped to the logical screen's clip: 0, or
// -1 when nothing is left (the record's surface is then deleted).
int32_t Window_SaveRect(WindowContext* window, SaveRectRecord* record, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2);
// Copies a saved area back and adds it to the update rectangles.
void Window_RestoreRect(WindowContext* window, SaveRectRecord* record);

// --- further entries ---

int32_t Sprite_Reserved(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
// Index of the first entry equal to the value, or -1.
int32_t PtrArray_FindValue(const PtrArray* array, intptr_t value);

// --- frame passes ---

void Sprite_EraseAll(WindowContext* window);
void Sprite_CommitAll(WindowContext* window);
void Sprite_DrawAll(WindowContext* window);
// The three passes back to back, for a caller with nothing to run between
// them: on a software screen with a background store the erase's restore,
// the store copy and the draw go band by band of rows over the screen, with
// the same picture, store and update rectangles as the passes called one
// after the other. Answers 0, having done nothing, when an owner would be
// called before the draw (a sprite that saves itself, or one that draws
// itself deleted at the erase): its code may have work to run between the
// passes; the caller then calls the passes one by one.
int32_t Sprite_EraseCommitDraw(WindowContext* window);
// Holds the window's picture out of reach of the passes while it is out of
// sight (hold 1), or gives it back (hold 0). While held the passes keep the
// sprites' bookkeeping alone: the erase carries out pending deactivations and
// deletions and restores nothing, the commit makes the new states current
// (the searches and collision tests read them) and leaves transformed images
// to build at the first commit after the hold, the draw pass draws nothing,
// and the screen's picture does not scroll. Saved areas stay as the last
// drawing left them. Given back, every active sprite is flagged changed: the
// caller paints the whole background again and the next draw pass draws
// every sprite whole.
void Sprite_HoldPixels(WindowContext* window, int32_t hold);
// Notes that the screen was painted outside the passes over the area (null:
// all of it), within the screen's clip. Between an erase and the next draw the
// draw copies what was painted into the background store, which it otherwise
// copies only where the erase did not just restore the screen from it; at any
// other time it does nothing. Every report of an update rectangle notes its
// area (the erase pass sets it as the update list's paint watch).
void Sprite_NotePainted(WindowContext* window, const SurfaceRect* area);
// Moves the logical screen's picture by (dx, dy), the drawn sprites with it:
// their rectangles, new states and saved backgrounds follow, so a sprite
// placed again where the picture took it is not redrawn. The caller paints
// the repaint areas again (at least what the move uncovers, which holds
// anything until then: the screen may move by where its rows start,
// ShiftPicture) after the next erase pass and before the draw pass: the
// sprites that meet them are redrawn whole. Called between a draw pass and the next erase. Answers 0, having changed nothing, where the
// sprites cannot follow (a display module, no background store, a sprite
// that saves its own background or is erased by a fill) or the screen does
// not scroll; the caller then redraws every sprite.
int32_t Sprite_ScrollScreen(WindowContext* window, int32_t dx, int32_t dy, const SurfaceRect* repaint,
                            int32_t repaintCount);

// --- searches ---

// Options of the searches.
enum : uint32_t {
    SPRITE_SEARCH_SKIP_PLATFORM = 0x1,   // with SPRITE_SEARCH_LOWER_HALF: skip SPRITE_SEARCH_PLATFORM sprites
    SPRITE_SEARCH_ANY = 0x4,             // point and rectangle: also sprites that do not collide
    SPRITE_SEARCH_LOWER_HALF = 0x8,      // lower half of the layer; platform masks for SPRITE_SEARCH_PLATFORM sprites
    SPRITE_SEARCH_FOOT_ROWS = 0x10,      // Sprite_ListCollisions: foot rows 6
    SPRITE_SEARCH_RESUME = 0x20,         // Sprite_ListCollisions: resume after the sprite in the list's first pair
    SPRITE_SEARCH_CANDIDATES = 0x40,     // Sprite_ListCollisions: test only the pairs already in the list
};

// The first sprite after start (null: from the head) hit at the point; layer
// -1 searches every layer.
Sprite* Sprite_FindAtPoint(WindowContext* window, Sprite* start, int32_t layer, int32_t x, int32_t y,
                           uint32_t options);
Sprite* Sprite_FindInRect(WindowContext* window, Sprite* start, int32_t layer, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint32_t options);
// The first sprite colliding with the sprite drawn with the image (0: its
// current one), its hot spot at (x, y), the angle and the scales.
Sprite* Sprite_FindCollision(WindowContext* window, Sprite* sprite, uint32_t image, int32_t x, int32_t y,
                             float angle, float scaleX, float scaleY, int32_t footRows, uint32_t options);

// One entry of a collision list.
struct SpriteCollision {
    Sprite* sprite;
    uintptr_t userData;
};
// Every colliding sprite, at most capacity of them, into the list, ended by a
// null sprite; with SPRITE_SEARCH_RESUME the scan goes on after the sprite of
// list[0] and the results start at list[1]. The list holds capacity + 1
// entries (+ 1 more with SPRITE_SEARCH_RESUME). With SPRITE_SEARCH_CANDIDATES
// the list comes holding the candidates, ended by a null sprite: only they are
// tested, in their order, and those that collide are kept at the list's start
// with their user data (at most capacity of them); RESUME is then ignored.
// Answers the number written.
int32_t Sprite_ListCollisions(WindowContext* window, Sprite* sprite, SpriteCollision* list, int32_t capacity,
                              uint32_t image, int32_t x, int32_t y, float angle, float scaleX, float scaleY,
                              uint32_t options);

// Fills the sprite entries of the library's service table.
void InstallSpriteServices();

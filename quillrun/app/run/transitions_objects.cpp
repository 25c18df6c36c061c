// Object transitions: the surfaces of one object's appearing or disappearing
// transition, stepped by the owner-draw callback of the object's sprite.
#include <cstdlib>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/run/transitions.h"

namespace quillrun {

namespace {

// Plays the transition that makes one object appear or disappear, drawn through the callback of
// the object's sprite. StartObjectTransition finds the definition block, gets the object's image,
// has CreateObjectTransition build a record with an old and a new side, starts the transition and
// stores the record in the object's slot for that direction. The sprite's callback codes then
// reach EndObjectFadeIn or EndObjectFadeOut, which share StepObjectSlot: it steps the record in
// the slot and frees it once a step answers non-zero. The record owns its surfaces and its
// transition object, so it does not depend on the image it was made from.
constexpr uint32_t kInkTransparent = 0x10000000;
constexpr uint32_t kInkEffectMask = 0xFFFF;
constexpr int32_t kLayerSurfaceType = 5;
constexpr uint16_t kDirect3D8Word = 0x80;

bool Valid(const cSurfaceHandle* surface) { return surface && surface->IsValid(); }

// The object's ink word and parameter (its sprite block's; 0 without one).
uint32_t InkWordOf(ObjectRecord* object) {
    const SpriteBlock* s = SpriteBlockOf(object);
    return s ? s->inkEffect : 0;
}
uintptr_t InkParameterOf(ObjectRecord* object) {
    const SpriteBlock* s = SpriteBlockOf(object);
    return s ? s->inkParameter : 0;
}
// The slot of the object's running transition of a direction, or null.
TransitionRecord** TransitionSlotOf(ObjectRecord* object, int32_t direction) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    // Slot 0 is for appearing and slot 1 for disappearing, so the direction must be exactly 0 or 1
    // here. The slot's address is answered, not the record, so that callers can replace or clear
    // what it holds.
    return e ? &e->transitions[direction] : nullptr;
}

// The definition's transition block for the direction (to the end of the
// definition's data), or null.
uint8_t* TransitionBlockOf(const ObjectHeader* object, int32_t direction, uint32_t* size) {
    const uint32_t wordAt = direction ? kDefDisappearing : kDefAppearing;
    // The data must reach past the four bytes of the offset word before that word may be read.
    if (!object->definitionData || object->definitionDataSize < wordAt + 4) return nullptr;
    const uint32_t at = LoadLE32(object->definitionData + wordAt);
    // An offset of 0 means the object has no such transition. With 200 bytes of data and an offset
    // of 150 the block is the last 50 bytes; an offset of 200 or more is refused, so the size
    // answered is at least 1.
    if (!at || at >= object->definitionDataSize) return nullptr;
    *size = object->definitionDataSize - at;
    return object->definitionData + at;
}

// The object's current image, turned and scaled as its sprite shows it, in a
// surface of its own; null when there is none.
cSurfaceHandle* ObjectImage(ApplicationRecord* app, ObjectRecord* object) {
    WindowContext* window = app ? app->frameWindowRecord : nullptr;
    AppContext* context = window ? window->app : nullptr;
    if (!context) return nullptr;
    cSurfaceHandle* image = NewSurfaceHandle();
    if (!image) return nullptr;
    const ObjectExtendedHeader* e = ExtendedOf(object);
    // The surface handle is made before the bank fills it, so each failure from here on has to
    // free it. On success the caller owns the result.
    if (!e || !Bank_MakeSurface(context, static_cast<uint32_t>(e->image), image, 1) || !image->IsValid()) {
        FreeSurfaceHandle(image);
        return nullptr;
    }
    const Sprite* sprite = e->sprite;
    if (!sprite) return image;
    const SpriteState& state = sprite->current;
    // An unturned sprite at its natural size needs no second surface, so the bank's copy itself is
    // handed over.
    if (state.angle == 0.0f && state.scaleX == 1.0f && state.scaleY == 1.0f) return image;
    // Turned or scaled: stretched to the scaled size, then turned into a
    // surface of the sprite's bounding size on the image's transparent colour.
    const int32_t width = state.right - state.left;
    const int32_t height = state.bottom - state.top;
    const uint32_t key = image->GetTransparentColor();
    cSurfaceHandle* shown = NewSurfaceHandle();
    if (shown) shown->Create(width, height, image);
    // The sprite's box can be empty, and creating the surface can fail; either way both surfaces
    // are freed and the object has no image to show.
    if (!Valid(shown) || width < 1 || height < 1) {
        FreeSurfaceHandle(shown);
        FreeSurfaceHandle(image);
        return nullptr;
    }
    shown->SetTransparentColor(key);
    // Turning leaves corners of the box uncovered. Filling with the image's transparent colour
    // first keeps them see-through.
    shown->Fill(key);
    if (state.angle == 0.0f) {
        image->StretchBlitWhole(shown, 0, 0, width, height, 0, 0, 0, 0);
    } else {
        cSurfaceHandle* scaled = image;
        // The size is cut to whole pixels: an image 33 wide at a scale of 0.5 becomes 16 wide. If
        // either side comes to 0, the unscaled image is turned instead.
        const int32_t scaledWidth = static_cast<int32_t>(image->GetWidth() * state.scaleX);
        const int32_t scaledHeight = static_cast<int32_t>(image->GetHeight() * state.scaleY);
        if ((state.scaleX != 1.0f || state.scaleY != 1.0f) && scaledWidth > 0 && scaledHeight > 0) {
            scaled = NewSurfaceHandle();
            if (scaled) scaled->Create(scaledWidth, scaledHeight, image);
            if (Valid(scaled)) {
                scaled->SetTransparentColor(key);
                image->StretchBlitWhole(scaled, 0, 0, scaledWidth, scaledHeight, 0, 0, 0, 0);
            } else {
                FreeSurfaceHandle(scaled);
                // Without a scaled surface the original image is turned. The pointer then names
                // the image itself, which is why the test after the rotation compares the two: the
                // image would otherwise be freed twice.
                scaled = image;
            }
        }
        scaled->Rotate(shown, static_cast<double>(state.angle), 0, key, 1);
        if (scaled != image) FreeSurfaceHandle(scaled);
    }
    FreeSurfaceHandle(image);
    return shown;
}

// A surface of the image's size for the record: of the layer type and the
// module's kind with a display module, else of the image's own class.
cSurfaceHandle* RecordSurface(cSurfaceHandle* image, bool displayModule) {
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!surface) return nullptr;
    if (displayModule) {
        cSurfaceHandle* prototype = nullptr;
        const int32_t kind = (ScreenModeWord() & kDirect3D8Word) ? 6 : 5;
        GetSurfacePrototype(&prototype, image->GetDepth(), kLayerSurfaceType, kind);
        if (Valid(prototype)) surface->Create(image->GetWidth(), image->GetHeight(), prototype);
    } else {
        surface->Create(image->GetWidth(), image->GetHeight(), image);
    }
    // The surface takes over the image's transparent colour, so later transparent blits leave out
    // the same pixels. Callers have to test the result with Valid, because a handle whose surface
    // could not be created is answered too.
    if (surface->IsValid()) surface->SetTransparentColor(image->GetTransparentColor());
    return surface;
}

} // namespace

// The two pixel arguments are ignored. When CreateObjectTransition passes it to BlitCombineWhole
// with the definition's colour, each pixel it is asked for becomes that colour.
uint32_t PassThroughCallback(uint32_t, uint32_t, uintptr_t colour) { return static_cast<uint32_t>(colour); }

void DeleteSurfaceHandle(cSurfaceHandle* handle) { FreeSurfaceHandle(handle); }

void FreeTransitionRecord(TransitionRecord* record) {
    if (!record) return;
    // Records that are only partly built come here as well. They start zeroed, so a transition
    // object not yet made is null and is skipped.
    if (record->transition) record->transition->Delete();
    DeleteSurfaceHandle(record->savedBackground);
    DeleteSurfaceHandle(record->work);
    DeleteSurfaceHandle(record->oldImage);
    DeleteSurfaceHandle(record->newImage);
    std::free(record);
}

TransitionRecord* CreateObjectTransition(const uint8_t* block, uint32_t size, cSurfaceHandle* image, int32_t direction,
                                         int32_t transparent) {
    TransitionDefinition def{};
    if (!Valid(image) || !ReadTransitionDefinition(block, size, &def)) return nullptr;
    TransitionRecord* record = nullptr;
    if (!TryCallocT(sizeof(TransitionRecord), &record)) return nullptr;
    // Any non-zero direction is stored as 1, which StepObjectTransition later turns into the in or
    // out flag.
    record->direction = direction ? 1 : 0;
    record->transition = CreateTransitionObject(block, size);
    if (!record->transition) {
        FreeTransitionRecord(record);
        return nullptr;
    }
    const bool displayModule = DisplayModuleInUse();
    // Stepping directly onto the screen needs a display module, a transition of version 2 or
    // higher and its consent. The version is tested first, so CanStepDirect is not called on a
    // version 1 object.
    record->direct = displayModule && record->transition->GetVersion() > 1 && record->transition->CanStepDirect(1, 1);
    if (!record->direct) record->work = RecordSurface(image, displayModule);
    // Only without a display module do the save and restore codes keep a copy of the screen under
    // the object, so only then is this surface made and required below.
    if (!displayModule) record->savedBackground = RecordSurface(image, false);
    record->oldImage = RecordSurface(image, displayModule);
    record->newImage = RecordSurface(image, displayModule);
    if ((!record->direct && !Valid(record->work)) || (!displayModule && !Valid(record->savedBackground)) ||
        !Valid(record->oldImage) || !Valid(record->newImage)) {
        FreeTransitionRecord(record);
        return nullptr;
    }
    // The image on its side; the other side stands for what the object is not.
    cSurfaceHandle* own = direction ? record->oldImage : record->newImage;
    cSurfaceHandle* other = direction ? record->newImage : record->oldImage;
    image->BlitWhole(own);
    if (direction) image->BlitWhole(record->work);
    const bool colour = (def.flags & kTransitionDefinitionColour) != 0;
    if (transparent && colour) {
        // The image's shape in the colour.
        if (image->HasAlpha()) {
            image->BlitWhole(other);
            other->Fill(def.colour);
        } else {
            // Starting from the transparent colour leaves the surroundings see-through, so only
            // the object's shape takes the definition's colour.
            other->Fill(image->GetTransparentColor());
            image->BlitCombineWhole(other, PassThroughCallback, def.colour, 1);
        }
    } else if (colour) {
        other->Fill(def.colour);
    } else {
        // Without a colour the other side is the background behind the object, which is not known
        // yet. The flag set here makes the draw step copy it in on a device without a display
        // module.
        other->Fill(0);
        if (direction) record->newIsBackground = 1;
        else record->oldIsBackground = 1;
    }
    return record;
}

int32_t StartObjectTransition(ObjectRecord* object, int32_t direction) {
    if (!object) return 0;
    ObjectHeader* header = HeaderOf(object);
    direction = direction ? 1 : 0;
    uint32_t size = 0;
    uint8_t* block = TransitionBlockOf(header, direction, &size);
    TransitionDefinition def{};
    if (!block || !ReadTransitionDefinition(block, size, &def)) return 0;
    ApplicationRecord* app = CurrentApplication();
    if (app && app->utf16) {
        // The flag goes into the block itself as well, because CreateObjectTransition reads the
        // definition from there again. This has to happen before that call; the successful read
        // above has shown that the block holds its fixed fields.
        def.flags |= kTransitionDefinitionUtf16;
        StoreLE32(block + 12, def.flags);
    }
    cSurfaceHandle* temporary = nullptr;
    cSurfaceHandle* image = nullptr;
    if (header->flags & kObjectAnimation) {
        // An image made by ObjectImage belongs to this function and is also kept in temporary to
        // be freed. One from an extension is only borrowed.
        image = temporary = ObjectImage(app, object);
    } else if (app && header->type >= kExtensionTypeBase && header->type - kExtensionTypeBase < app->extensionCount) {
        const ExtensionTypeRecord& type = ExtensionTypes(app)[header->type - kExtensionTypeBase];
        if (type.GetRunObjectSurface) image = static_cast<cSurfaceHandle*>(type.GetRunObjectSurface(object));
    }
    TransitionRecord* record =
        CreateObjectTransition(block, size, image, direction, (InkWordOf(object) & kInkTransparent) ? 1 : 0);
    // The record has copied the image onto its own surfaces by now, so the temporary can go
    // whether or not a record was made.
    DeleteSurfaceHandle(temporary);
    if (!record) return 0;
    record->transition->Start(static_cast<int32_t>(def.duration));
    TransitionRecord** slot = TransitionSlotOf(object, direction);
    if (!slot) {
        FreeTransitionRecord(record);
        return 0;
    }
    // A transition of the same direction that is still running is dropped before the new record
    // takes its slot.
    FreeTransitionRecord(*slot);
    *slot = record;
    return 1;
}

intptr_t StepObjectTransition(Sprite* sprite, int32_t code, ObjectRecord* object, TransitionRecord* record) {
    if (!sprite || !object || !record) return 0;
    ApplicationRecord* app = CurrentApplication();
    WindowContext* window = app ? app->frameWindowRecord : nullptr;
    cSurfaceHandle* screen = window ? window->screen : nullptr;
    const bool displayModule = DisplayModuleInUse();
    const int32_t x = sprite->current.left;
    const int32_t y = sprite->current.top;
    const int32_t width = record->newImage ? record->newImage->GetWidth() : 0;
    const int32_t height = record->newImage ? record->newImage->GetHeight() : 0;
    switch (code) {
    case SPRITE_CALLBACK_DRAW: {
        // Answering 1 without a screen makes StepObjectSlot free the record, which ends the
        // transition.
        if (!screen) return 1;
        const uint32_t mode = record->transition->GetMode();
        if (!displayModule && !record->direct) {
            for (cSurfaceHandle* side : {record->oldIsBackground ? record->oldImage : nullptr,
                                         record->newIsBackground ? record->newImage : nullptr}) {
                if (!side) continue;
                // A side standing for the background is refreshed at each draw: from the screen at
                // the object's place if the mode asks for it, otherwise from the copy taken by the
                // save code.
                if (mode & kTransitionModeNeedsBackground) screen->Blit(side, 0, 0, x, y, width, height, 0, 0, 0, 0);
                else if (record->savedBackground) record->savedBackground->BlitWhole(side);
            }
        }
        const bool transparent = (InkWordOf(object) & kInkTransparent) != 0;
        const uint32_t inkEffect = InkWordOf(object) & kInkEffectMask;
        uint32_t flags = record->direction ? kTransitionOut : kTransitionIn;
        if (transparent) flags |= kTransitionTransparent;
        if (record->oldIsBackground || record->newIsBackground) flags |= kTransitionBackground;
        TransitionRect* list = nullptr;
        if (record->direct) {
            record->transition->StepDirect(screen, x, y, record->oldImage, record->newImage, flags, &list,
                                           transparent ? 1 : 0, inkEffect, InkParameterOf(object), 0);
        } else {
            // The step is composed on the work surface first, then put on the screen in one blit
            // that applies the object's ink.
            record->work->BeginRendering((mode & kTransitionModeBeginRendering) ? 1 : 0, 0);
            record->transition->Step(record->work, record->oldImage, record->newImage, flags, &list);
            record->work->EndRendering();
            record->work->Blit(screen, x, y, 0, 0, width, height, transparent ? 1 : 0, inkEffect, InkParameterOf(object),
                               0);
        }
        Window_AddUpdateRect4(window, x, y, sprite->current.right, sprite->current.bottom);
        return 0;
    }
    case SPRITE_CALLBACK_RESTORE:
        if (!displayModule && record->savedBackground && record->backgroundSaved && screen) {
            // The saved position and size are used, not the current ones, because the sprite may
            // have moved since the save. Clearing the flag keeps the same copy from being put back
            // twice.
            record->savedBackground->Blit(screen, record->savedX, record->savedY, 0, 0, record->savedWidth,
                                          record->savedHeight, 0, 0, 0, 0);
            record->backgroundSaved = 0;
            Window_AddUpdateRect4(window, record->savedX, record->savedY, record->savedX + record->savedWidth,
                                  record->savedY + record->savedHeight);
        }
        return 0;
    case SPRITE_CALLBACK_SAVE:
        if (!displayModule && record->savedBackground && screen) {
            record->savedX = x;
            record->savedY = y;
            record->savedWidth = width;
            record->savedHeight = height;
            screen->Blit(record->savedBackground, 0, 0, x, y, width, height, 0, 0, 0, 0);
            record->backgroundSaved = 1;
        }
        return 0;
    // The sprite is going away, so the answer makes StepObjectSlot free the record with it.
    case SPRITE_CALLBACK_DELETED: return 1;
    default: return 0;
    }
}

namespace {

// The callback of one direction: steps the object's record of it and frees
// the record once the step says it is over. A record already freed, or a
// code the step does not know, does nothing.
intptr_t StepObjectSlot(Sprite* sprite, int32_t code, int32_t direction) {
    if (!sprite || code < SPRITE_CALLBACK_DRAW || code > SPRITE_CALLBACK_DELETED) return 0;
    auto* object = reinterpret_cast<ObjectRecord*>(sprite->userData);
    if (!object) return 0;
    TransitionRecord** slot = TransitionSlotOf(object, direction);
    if (!slot || !*slot) return 0;
    const intptr_t answer = StepObjectTransition(sprite, code, object, *slot);
    if (answer) {
        FreeTransitionRecord(*slot);
        *slot = nullptr;
    }
    return answer;
}

} // namespace

intptr_t EndObjectFadeIn(Sprite* sprite, int32_t code, intptr_t) { return StepObjectSlot(sprite, code, 0); }
intptr_t EndObjectFadeOut(Sprite* sprite, int32_t code, intptr_t) { return StepObjectSlot(sprite, code, 1); }

} // namespace quillrun

// The collision masks of sprites.
#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/mask_bank.h"
#include "quillcore/media/sprites/sprite_record.h"

namespace {

// Finds the collision mask for a sprite's shown or new image. Both lookups hand their own handle
// to one helper, which asks an owner-drawn sprite's callback and takes other masks from the
// window's image bank, where a nonzero image argument replaces the handle.
CollisionMask* MaskOf(WindowContext* window, Sprite* sprite, uint32_t image, uint32_t own, uint32_t maskFlags) {
    if (!window || !sprite) return nullptr;
    if (sprite->flags & SPRITE_OWNER_DRAWN) {
        SpriteDrawCallback callback = sprite->image.callback;
        if (!callback) return nullptr;
        return reinterpret_cast<CollisionMask*>(callback(sprite, SPRITE_CALLBACK_MASK, maskFlags));
    }
    // Just the low twelve bits reach the bank: 0x1005 arrives as 5.
    return Bank_GetImageMask(window->app, image ? image : own, maskFlags & 0xFFF);
}

} // namespace

CollisionMask* Sprite_GetMask(WindowContext* window, Sprite* sprite, uint32_t image, uint32_t maskFlags) {
    if (!sprite) return nullptr;
    return MaskOf(window, sprite, image, static_cast<uint32_t>(sprite->image.handle), maskFlags);
}

CollisionMask* Sprite_GetNewMask(WindowContext* window, Sprite* sprite, uint32_t image, uint32_t maskFlags) {
    if (!sprite) return nullptr;
    return MaskOf(window, sprite, image, static_cast<uint32_t>(sprite->newImage.handle), maskFlags);
}

// The fade: the old picture gives way to the new one through the
// semi-transparent ink; on a display module, straight onto the screen with the
// object's own ink.
#include "modules/transitions/effects.h"
#include "modules/transitions/library.h"

namespace quilltrans {

namespace {

constexpr uint32_t kSemiTransparent = 1;
constexpr uint32_t kEffectObject = 13;
constexpr uint32_t kArgbParameter = 0x1000;

} // namespace

int32_t CFade::CanStepDirect(int32_t feature, int32_t flag) { return feature == 1 && flag != 0 ? 1 : 0; }

int32_t CFade::Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t flags,
                    TransitionRect**) {
    firstStep_ = 0;
    const uint32_t e = UpdateTransitionTime();
    if (!Valid(destination)) return 0;
    const Library& lib = Lib();
    // The destination's share in 128ths of the picture drawn over; before any
    // Start there is no duration, and the new picture shows whole.
    const uint32_t level = duration_ ? e * 128 / duration_ : 128;
    const int32_t mode = (flags & quillrun::kTransitionTransparent) ? 1 : 0;
    cSurfaceHandle* under = (flags & quillrun::kTransitionIn) ? oldImage : newImage;
    cSurfaceHandle* over = (flags & quillrun::kTransitionIn) ? newImage : oldImage;
    const uint32_t share = (flags & quillrun::kTransitionIn) ? 128 - level : level;
    if (Valid(under)) lib.blitWhole(under, destination);
    if (Valid(over)) lib.blitAt(over, destination, 0, 0, mode, kSemiTransparent, share, 0);
    return 1;
}

int32_t CFade::StepDirect(cSurfaceHandle* destination, int32_t x, int32_t y, cSurfaceHandle* oldImage,
                          cSurfaceHandle* newImage, uint32_t flags, TransitionRect**, int32_t transparent,
                          uint32_t ink, uintptr_t parameter, uint32_t blitFlags) {
    firstStep_ = 0;
    const uint32_t e = UpdateTransitionTime();
    const Library& lib = Lib();
    const auto word = static_cast<uint32_t>(parameter);

    // The object's own opacity A (0-255), colour word g and effect object E.
    int32_t a = 255;
    uint32_t g = word;
    CEffectEx* effect = nullptr;
    if (ink == kEffectObject) {
        effect = reinterpret_cast<CEffectEx*>(parameter);
        g = effect ? lib.effectGetRGBA(effect) : 0;
        a = effect ? static_cast<int32_t>(g >> 24) : 255;
    } else if (ink & kArgbParameter) {
        a = static_cast<int32_t>((word >> 24) & 0xFF);
    } else if (ink == kSemiTransparent) {
        // Level 128 shows nothing; below it the object shows 255 - 2 × level
        // (negative past 128, as the level's arithmetic gives it).
        a = word == 128 ? 0 : static_cast<int32_t>(255u - 2u * word);
    }

    // The share T of the picture drawn over, and its opacity L with the object's own.
    const uint32_t t = duration_ ? e * 255 / duration_ : 255;
    const bool in = (flags & quillrun::kTransitionIn) != 0;
    cSurfaceHandle* under = in ? oldImage : newImage;
    cSurfaceHandle* over = in ? newImage : oldImage;
    const uint32_t share = in ? t : 255 - t;
    const int32_t l = static_cast<int32_t>(static_cast<uint32_t>(a) * share) / 255;
    const uint32_t lShifted = static_cast<uint32_t>(l) << 24;

    // The ink and parameter the picture drawn over takes.
    uint32_t fadeInk = ink;
    uintptr_t fadeParameter = parameter;
    if ((ink & kArgbParameter) && ink != kEffectObject) {
        fadeParameter = (word & 0xFFFFFF) | lShifted;
    } else if (ink == kSemiTransparent) {
        fadeParameter = l == 0 ? 128u : static_cast<uint32_t>((255 - l) / 2);
    } else if (ink != kEffectObject) {
        fadeInk = ink | kArgbParameter;
        fadeParameter = lShifted | 0xFFFFFF;
    }

    if (!Valid(destination)) return 0;

    // The background is the screen under the object: only the fading picture is drawn.
    if (flags & quillrun::kTransitionBackground) {
        if (effect) lib.effectSetRGBA(effect, lShifted | (g & 0xFFFFFF));
        if (Valid(over)) lib.blitAt(over, destination, x, y, transparent, fadeInk, fadeParameter, blitFlags);
        if (effect) lib.effectSetRGBA(effect, g);
        return 1;
    }

    // An object drawn with an ink of its own (an effect, a colour that is not
    // opaque white, its transparent colour): the two pictures are blended in
    // the work surface first, which is then drawn with the object's ink.
    const bool ownInk = (ink & 0xFFF) != 0 || ((ink & kArgbParameter) && word != 0xFFFFFFFFu) || transparent != 0;
    if (ownInk) {
        cSurfaceHandle* work = GetWorkSurface(over);
        if (!work) return 0;
        lib.beginRendering(work, 0, 0);
        if (Valid(under)) lib.blitWhole(under, work);
        lib.blitAt(over, work, 0, 0, transparent, kArgbParameter, (share << 24) | 0xFFFFFF, 0);
        lib.endRendering(work);
        lib.blitAt(work, destination, x, y, transparent, ink, parameter, blitFlags);
        return 1;
    }

    if (Valid(under)) lib.blitAt(under, destination, x, y, 0, 0, 0, blitFlags);
    if (Valid(over)) lib.blitAt(over, destination, x, y, transparent, fadeInk, fadeParameter, blitFlags);
    return 1;
}

} // namespace quilltrans

// The ink effect of an object (or of a frame) as the event routines change and
// read it: pure rules on the ink word's low 16 bits and the ink parameter,
// shared by the objects' ink actions and expressions and the frame's effect.
//
// Within the low 16 bits of an ink word the low 12 bits are the effect code
// and 0x1000 the ARGB flag (the parameter is then a tint 0xAARRGGBB). Code 1
// keeps a semi-transparency level in the parameter, 0 opaque to 128
// invisible; code 13 an effect object, whose own colour word is the tint.
// A level L is the alpha byte 255 - 2L (0 for 128); an alpha byte A the level
// 128 for 0, else (255 - A) >> 1; a coefficient is 255 - alpha. Colours of the
// event program are 0x00BBGGRR.
//
// The effect object is not touched here: the routines that take one receive
// its colour word by address (null when there is no effect object) and give
// the effect object the word they leave there.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quillrun::ink {

inline constexpr uint32_t kCodeMask = 0xFFF;
inline constexpr uint32_t kArgbFlag = 0x1000;
inline constexpr uint32_t kLowMask = 0xFFFF;  // what the ink routines change
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kSemiTransparent = 1;
inline constexpr uint32_t kEffectObject = 13;
inline constexpr int32_t kInvisibleLevel = 128;
inline constexpr uint32_t kWhite = 0xFFFFFF;
// A colour carried from one effect to the next: none.
inline constexpr int64_t kNoColour = -1;

// The ink word's low 16 bits and its parameter (an effect object's address
// for code 13).
struct Ink {
    uint32_t word = 0;
    uintptr_t parameter = 0;
};

constexpr uint32_t CodeOf(uint32_t word) { return word & kCodeMask; }
constexpr bool HasArgb(uint32_t word) { return (word & kArgbFlag) != 0; }
constexpr int32_t ClampLevel(int32_t value) { return std::clamp(value, 0, kInvisibleLevel); }
// The alpha byte of a level (clamped to 0-128).
constexpr uint32_t AlphaOfLevel(int32_t level) {
    const int32_t l = ClampLevel(level);
    return l == kInvisibleLevel ? 0u : static_cast<uint32_t>(255 - 2 * l);
}
// The level of an alpha byte (the low 8 bits of the value).
constexpr int32_t LevelOfAlpha(uint32_t alpha) {
    alpha &= 0xFF;
    return alpha == 0 ? kInvisibleLevel : static_cast<int32_t>((255 - alpha) >> 1);
}
constexpr uint32_t AlphaOfTint(uint32_t argb) { return argb >> 24; }
// 0x00BBGGRR to 0xRRGGBB (the top byte dropped), and back.
constexpr uint32_t RgbOfWindowsColour(uint32_t colour) {
    return (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
constexpr uint32_t WindowsColourOfRgb(uint32_t rgb) { return RgbOfWindowsColour(rgb); }

// The low 16 bits := word; the rest of the ink word kept.
constexpr uint32_t WithLow(uint32_t inkWord, uint32_t low) { return (inkWord & ~kLowMask) | (low & kLowMask); }

// Choosing an effect by code: the low 16 bits := the code; the parameter
// := the given one for code 1, else 0. (The caller releases an effect
// object the ink held before.)
constexpr void SetCode(Ink& ink, uint32_t code, uint32_t parameter) {
    ink.word = WithLow(ink.word, code);
    ink.parameter = CodeOf(code) == kSemiTransparent ? parameter : 0;
}

// Semi-transparency of a level (clamped). With `argbDisplay` (a display
// module renders the window) it is kept as an ARGB tint.
constexpr void SetSemiTransparency(Ink& ink, int32_t value, bool argbDisplay, uint32_t* effectColour) {
    const int32_t level = ClampLevel(value);
    const uint32_t alpha = AlphaOfLevel(level);
    switch (CodeOf(ink.word)) {
    case kSemiTransparent:
        if (argbDisplay) {
            ink.word = WithLow(ink.word, kNone | kArgbFlag);
            ink.parameter = alpha << 24 | kWhite;
        } else {
            ink.parameter = static_cast<uint32_t>(level);
        }
        return;
    case kEffectObject:
        if (effectColour) *effectColour = alpha << 24 | (*effectColour & kWhite);
        return;
    default:
        if (argbDisplay) {
            const uint32_t rgb = HasArgb(ink.word) ? static_cast<uint32_t>(ink.parameter) & kWhite : kWhite;
            ink.word |= kArgbFlag;
            ink.parameter = alpha << 24 | rgb;
        } else {
            ink.word = WithLow(ink.word, kSemiTransparent);
            ink.parameter = static_cast<uint32_t>(level);
        }
        return;
    }
}

// The alpha coefficient v (clamped to 0-255): the alpha byte 255 - v.
constexpr void SetAlphaCoefficient(Ink& ink, int32_t value, uint32_t* effectColour) {
    const uint32_t alpha = 255u - static_cast<uint32_t>(std::clamp(value, 0, 255));
    switch (CodeOf(ink.word)) {
    case kSemiTransparent:
        ink.word = WithLow(ink.word, kNone | kArgbFlag);
        ink.parameter = alpha << 24 | kWhite;
        return;
    case kEffectObject:
        if (effectColour) *effectColour = alpha << 24 | (*effectColour & kWhite);
        return;
    default: {
        const uint32_t rgb = HasArgb(ink.word) ? static_cast<uint32_t>(ink.parameter) & kWhite : kWhite;
        ink.word |= kArgbFlag;
        ink.parameter = alpha << 24 | rgb;
        return;
    }
    }
}

// The RGB coefficient (a colour 0x00BBGGRR); the alpha is kept.
constexpr void SetRgbCoefficient(Ink& ink, uint32_t windowsColour, uint32_t* effectColour) {
    const uint32_t rgb = RgbOfWindowsColour(windowsColour);
    switch (CodeOf(ink.word)) {
    case kSemiTransparent:
        ink.word = WithLow(ink.word, kNone | kArgbFlag);
        ink.parameter = AlphaOfLevel(static_cast<int32_t>(ink.parameter)) << 24 | rgb;
        return;
    case kEffectObject:
        if (effectColour) *effectColour = (*effectColour & 0xFF000000u) | rgb;
        return;
    default: {
        const uint32_t alpha = HasArgb(ink.word) ? AlphaOfTint(static_cast<uint32_t>(ink.parameter)) : 0xFFu;
        ink.word |= kArgbFlag;
        ink.parameter = alpha << 24 | rgb;
        return;
    }
    }
}

// The semi-transparency level the ink shows (expression 17).
constexpr int32_t SemiTransparencyOf(const Ink& ink, const uint32_t* effectColour) {
    if (CodeOf(ink.word) == kSemiTransparent) return static_cast<int32_t>(ink.parameter);
    if (CodeOf(ink.word) == kEffectObject)
        return effectColour ? (*effectColour < 0x1000000u ? kInvisibleLevel : LevelOfAlpha(AlphaOfTint(*effectColour)))
                            : 0;
    if (HasArgb(ink.word)) return LevelOfAlpha(AlphaOfTint(static_cast<uint32_t>(ink.parameter)));
    return 0;
}

// The alpha coefficient 0-255 (expression 27).
constexpr int32_t AlphaCoefficientOf(const Ink& ink, const uint32_t* effectColour) {
    if (CodeOf(ink.word) == kSemiTransparent)
        return 255 - static_cast<int32_t>(AlphaOfLevel(static_cast<int32_t>(ink.parameter)));
    if (CodeOf(ink.word) == kEffectObject)
        return effectColour ? 255 - static_cast<int32_t>(AlphaOfTint(*effectColour)) : 0;
    if (HasArgb(ink.word)) return 255 - static_cast<int32_t>(AlphaOfTint(static_cast<uint32_t>(ink.parameter)));
    return 0;
}

// The RGB coefficient 0x00BBGGRR (expression 28).
constexpr int32_t RgbCoefficientOf(const Ink& ink, const uint32_t* effectColour) {
    if (CodeOf(ink.word) == kSemiTransparent) return static_cast<int32_t>(kWhite);
    uint32_t c = 0xFFFFFFFFu;
    if (CodeOf(ink.word) == kEffectObject) {
        if (effectColour) c = *effectColour;
    } else if (HasArgb(ink.word)) {
        c = static_cast<uint32_t>(ink.parameter);
    }
    if ((c & kWhite) == kWhite) return static_cast<int32_t>(kWhite);
    return static_cast<int32_t>(WindowsColourOfRgb(c));
}

// The colour that choosing another effect by name carries over: the tint of
// a level, the effect object's colour, an ARGB parameter; else none. An
// effect object's ink without its object carries none.
constexpr int64_t ColourCarriedOver(const Ink& ink, const uint32_t* effectColour) {
    if (CodeOf(ink.word) == kSemiTransparent)
        return int64_t{AlphaOfLevel(static_cast<int32_t>(ink.parameter)) << 24 | kWhite};
    if (CodeOf(ink.word) == kEffectObject) return effectColour ? int64_t{*effectColour} : kNoColour;
    if (HasArgb(ink.word)) return int64_t{static_cast<uint32_t>(ink.parameter)};
    return kNoColour;
}

// The new code chosen by name with the colour carried over (the low 16 bits
// := the code). Code 1 takes the level of the colour's alpha; code 13 leaves
// the parameter to the caller (the new effect object, which receives the
// colour: ColourForEffectObject); any other code takes the colour as an ARGB
// tint, or the parameter 0 without colour.
constexpr void SetNamedCode(Ink& ink, uint32_t code, int64_t colour) {
    ink.word = WithLow(ink.word, code);
    const uint32_t c = static_cast<uint32_t>(colour);
    if (CodeOf(code) == kSemiTransparent) {
        ink.parameter = static_cast<uint32_t>(LevelOfAlpha(AlphaOfTint(c)));
    } else if (CodeOf(code) == kEffectObject) {
        // the caller's
    } else if (colour == kNoColour) {
        ink.parameter = 0;
    } else {
        ink.word |= kArgbFlag;
        ink.parameter = c;
    }
}
// The colour word a new effect object receives: the colour carried over
// (none: 0xFFFFFFFF, which is also an effect object's own first colour).
constexpr uint32_t ColourForEffectObject(int64_t colour) { return static_cast<uint32_t>(colour); }

} // namespace quillrun::ink

// The definition data of score, lives and counter objects: the limits of a
// counter (at the offset the word at kDefCounterLimitsOffset gives) and the
// display data (at the offset of the word at kDefTypeDataOffset; 0: none).
// The loader refuses data whose fields lie outside it; the objects read
// them by these offsets.
#pragma once

#include <cstdint>

namespace quillrun {

// CounterLimitsData: +0 u16 (not read), +2 s32 initial value, +6 s32
// minimum, +10 s32 maximum.
inline constexpr uint32_t kCounterLimitsInitial = 2;
inline constexpr uint32_t kCounterLimitsMinimum = 6;
inline constexpr uint32_t kCounterLimitsMaximum = 10;
inline constexpr uint32_t kCounterLimitsSize = 14;

// CounterDisplayData.
inline constexpr uint32_t kCounterDisplayWidth = 4;      // s32
inline constexpr uint32_t kCounterDisplayHeight = 8;     // s32
inline constexpr uint32_t kCounterDisplayPlayer = 12;    // u16
inline constexpr uint32_t kCounterDisplayKind = 14;      // u16 CounterDisplayKind
inline constexpr uint32_t kCounterDisplayFormat = 16;    // u16 CounterNumberFormat
inline constexpr uint32_t kCounterDisplayFont = 18;      // u16 (kind 5)
inline constexpr uint32_t kCounterDisplayCount = 20;     // u16 (kind 4: images in the list)
inline constexpr uint32_t kCounterDisplayShape = 20;     // the 22-byte shape record (kinds 2 and 3)
inline constexpr uint32_t kCounterDisplayImages = 22;    // u16 each (kinds 1 and 4)
inline constexpr uint32_t kCounterDisplayColour1 = 30;   // u32 (kinds 2, 3 and 5)
inline constexpr uint32_t kCounterDisplayColour2 = 34;   // u32 (kinds 2 and 3)
inline constexpr uint32_t kCounterDisplayHead = 20;      // every kind reads this far
inline constexpr uint32_t kCounterShapeFill = kCounterDisplayShape + 8;  // u16 fill kind

// CounterDisplayKind.
enum : uint16_t {
    kCounterDigitImages = 1,      // one image per character
    kCounterVerticalBar = 2,
    kCounterHorizontalBar = 3,
    kCounterImageList = 4,        // one image chosen by the value; lives: the first repeated
    kCounterText = 5,
};
// Kind 1: images of "0" to "9", then "-", "+", "." and one for "e" and "E".
inline constexpr uint32_t kCounterDigitImageCount = 14;

// CounterNumberFormat.
enum : uint16_t {
    kCounterDigitsMask = 0x000F,          // integer digit count; 0: natural width
    kCounterSignificantMask = 0x00F0,     // significant digits of doubles, minus 1
    kCounterAnchorFar = 0x0100,           // bars grow from the right or bottom edge
    kCounterDoubleFormatted = 0x0200,     // clear: "%g"
    kCounterFixedDecimals = 0x0400,
    kCounterZeroPadded = 0x0800,
    kCounterDecimalsMask = 0xF000,
};

// The bytes the display data of a kind needs from its start (kind 4 with
// its image count); the loader refuses display data shorter than that.
inline uint64_t CounterDisplayBytes(uint16_t kind, uint16_t imageCount) {
    switch (kind) {
    case kCounterDigitImages: return kCounterDisplayImages + 2 * kCounterDigitImageCount;
    case kCounterVerticalBar:
    case kCounterHorizontalBar: return kCounterDisplayShape + 22;
    case kCounterImageList: return kCounterDisplayImages + 2ull * imageCount;
    case kCounterText: return kCounterDisplayColour1 + 4;
    default: return kCounterDisplayHead;
    }
}

} // namespace quillrun

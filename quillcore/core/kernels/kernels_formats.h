// Pixel formats of the depth classes and the channel arithmetic shared by the
// kernels. Internal to the kernels (and their tests).
//
// A "channel word" holds a pixel's three colour channels as bytes in the order
// that is cheapest for its format: the colour value order (red low) in classes
// 0-2, the pixel order (blue low) in classes 3 and 4. Blends work on channel
// words two channels per multiplication (masks 0xFF00FF and 0xFF00).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/draw/pixel_forms.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/kernels/kernels_palette.h"

namespace kern {

// Pixels are stored little-endian; loads and stores below rely on it.
static_assert(std::endian::native == std::endian::little, "little-endian host expected");

// --- colour value <-> pixel form (shared with the surface code) ---

using plat::ColourOfPixel;
using plat::ColourOfPixel15;
using plat::ColourOfPixel16;
using plat::Pixel15OfColour;
using plat::Pixel16OfColour;
using plat::PixelOfColour;

// --- channel arithmetic ---

// Each channel (s x (128 - l) + e x l) >> 7, l from 0 to 128.
inline uint32_t Lerp128(uint32_t s, uint32_t e, uint32_t l) {
    const uint32_t c = 128 - l;
    const uint32_t rb = (((s & 0xFF00FF) * c + (e & 0xFF00FF) * l) >> 7) & 0xFF00FF;
    const uint32_t g = (((s & 0xFF00) * c + (e & 0xFF00) * l) >> 7) & 0xFF00;
    return rb | g;
}

// Each channel (s x a + d x (256 - a)) >> 8, a from 0 to 256.
inline uint32_t Blend256(uint32_t s, uint32_t d, uint32_t a) {
    const uint32_t c = 256 - a;
    const uint32_t rb = (((s & 0xFF00FF) * a + (d & 0xFF00FF) * c) >> 8) & 0xFF00FF;
    const uint32_t g = (((s & 0xFF00) * a + (d & 0xFF00) * c) >> 8) & 0xFF00;
    return rb | g;
}

// The packed-lane rule: for each of the four byte lanes,
// base + (((other - base) x w) >> 7) with a signed 16-bit product and an
// arithmetic shift, saturated to 0-255; w is the lane's weight (the weight word
// holds one byte per lane).
inline uint32_t PackedLerp(uint32_t base, uint32_t other, uint32_t weights) {
    uint32_t out = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const int32_t b = int32_t((base >> (lane * 8)) & 0xFF);
        const int32_t o = int32_t((other >> (lane * 8)) & 0xFF);
        const int32_t w = int32_t((weights >> (lane * 8)) & 0xFF);
        const int16_t product = int16_t((o - b) * w);
        int32_t v = b + (int32_t(product) >> 7);
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out |= uint32_t(v) << (lane * 8);
    }
    return out;
}

// Weight word of a level for the packed rule: the level in the three colour
// lanes, 0 in the fourth.
constexpr uint32_t PackedWeights(uint32_t l) { return l | (l << 8) | (l << 16); }

// Each channel min(s + d, 255), with the carries of the two-lane sum.
inline uint32_t AddSaturate(uint32_t s, uint32_t d) {
    uint32_t rb = (s & 0xFF00FF) + (d & 0xFF00FF);
    if (rb & 0x100) rb |= 0xFF;
    if (rb & 0x1000000) rb |= 0xFF0000;
    uint32_t g = (s & 0xFF00) + (d & 0xFF00);
    if (g & 0x10000) g = 0xFF00;
    return (rb & 0xFF00FF) | (g & 0xFF00);
}

// Each channel max(d - s, 0).
inline uint32_t SubtractSaturate(uint32_t d, uint32_t s) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t v = int32_t((d >> shift) & 0xFF) - int32_t((s >> shift) & 0xFF);
        if (v > 0) out |= uint32_t(v) << shift;
    }
    return out;
}

// Grey (g, g, g) of a channel word, g = (5 red + 9 green + 2 blue) >> 4.
inline uint32_t Monochrome(uint32_t c, int redShift) {
    const uint32_t r = (c >> redShift) & 0xFF;
    const uint32_t g = (c >> 8) & 0xFF;
    const uint32_t b = (c >> (16 - redShift)) & 0xFF;
    return ((5 * r + 9 * g + 2 * b) >> 4) * 0x010101;
}

// Field by field d - s of a 15- or 16-bit word, 0 where negative (red, green,
// blue: the masks of the format).
template <class F>
inline uint32_t SubtractFields(uint32_t d, uint32_t s) {
    uint32_t out = 0;
    for (const uint32_t m : {F::kRed, F::kGreen, F::kBlue})
        if ((d & m) > (s & m)) out |= (d & m) - (s & m);
    return out;
}

// --- pixel formats ---

inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
    const uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
// A three-byte pixel as its third byte and the 16-bit word before it, and
// written as a 16-bit word and a byte: exactly its own three bytes.
inline uint32_t Load24(const uint8_t* p) { return Load16(p) | (uint32_t(p[2]) << 16); }
inline void Store24(uint8_t* p, uint32_t v) {
    Store16(p, v);
    p[2] = uint8_t(v >> 16);
}
// A three-byte pixel that is not the last of its row, read as a 32-bit word
// whose fourth byte (the next pixel's first) is discarded.
inline uint32_t Load24Ahead(const uint8_t* p) { return Load32(p) & 0xFFFFFF; }

// Every format offers:
//   kClass, kDepth, kBytes, kMask (the bits of a pixel value), kRedShift (of the
//   red channel in a channel word);
//   Load/Store of a pixel value;
//   Chan (pixel -> channel word) and FromChan (channel word -> pixel);
//   ToColour/FromColour (pixel <-> colour value 0x00BBGGRR, for set and get
//   pixel, fills and the colour functions);
//   ChanOfColour (colour value -> channel word).
// The 8-bit format converts through the palette it is given.

struct Fmt8 {
    static constexpr int32_t kClass = DEPTH_CLASS_8, kDepth = 8, kBytes = 1, kRedShift = 0;
    static constexpr uint32_t kMask = 0xFF;
    static uint32_t Load(const uint8_t* p) { return *p; }
    static void Store(uint8_t* p, uint32_t v) { *p = uint8_t(v); }
    static uint32_t Chan(uint32_t p, PaletteRecord* pal) { return PaletteColour(pal, p) & 0xFFFFFF; }
    static uint32_t FromChan(uint32_t c, PaletteRecord* pal) { return PaletteCachedIndex(pal, c); }
    static uint32_t ToColour(uint32_t p, PaletteRecord* pal) { return PaletteColour(pal, p); }
    static uint32_t FromColour(uint32_t c, PaletteRecord* pal) { return PaletteNearestIndex(pal, c); }
    static uint32_t ChanOfColour(uint32_t c) { return c & 0xFFFFFF; }
};

// The 15- and 16-bit formats add and subtract on the packed words, field by
// field: red and blue together under one mask, green under another. A sum's
// carry out of a field saturates that field; a difference below 0 is 0.
struct Fmt15 {
    static constexpr int32_t kClass = DEPTH_CLASS_15, kDepth = 15, kBytes = 2, kRedShift = 0;
    static constexpr uint32_t kMask = 0xFFFF;
    static constexpr uint32_t kRed = 0x7C00, kGreen = 0x3E0, kBlue = 0x1F;
    static uint32_t AddFields(uint32_t s, uint32_t d) {
        uint32_t rb = (s & 0x7C1F) + (d & 0x7C1F);
        if (rb & 0x20) rb |= 0x1F;     // blue carried into bit 5
        if (rb & 0x8000) rb |= 0x7C00; // red carried into bit 15
        uint32_t g = (s & 0x3E0) + (d & 0x3E0);
        if (g & 0x400) g = 0x3E0;
        return (rb & 0x7C1F) | (g & 0x3E0);
    }
    static uint32_t Load(const uint8_t* p) { return Load16(p); }
    static void Store(uint8_t* p, uint32_t v) { Store16(p, v); }
    static uint32_t Chan(uint32_t p, PaletteRecord*) { return ColourOfPixel15(p); }
    static uint32_t FromChan(uint32_t c, PaletteRecord*) { return Pixel15OfColour(c); }
    static uint32_t ToColour(uint32_t p, PaletteRecord*) { return ColourOfPixel15(p); }
    static uint32_t FromColour(uint32_t c, PaletteRecord*) { return Pixel15OfColour(c); }
    static uint32_t ChanOfColour(uint32_t c) { return c & 0xFFFFFF; }
};

struct Fmt16 {
    static constexpr int32_t kClass = DEPTH_CLASS_16, kDepth = 16, kBytes = 2, kRedShift = 0;
    static constexpr uint32_t kMask = 0xFFFF;
    static constexpr uint32_t kRed = 0xF800, kGreen = 0x7E0, kBlue = 0x1F;
    static uint32_t AddFields(uint32_t s, uint32_t d) {
        uint32_t rb = (s & 0xF81F) + (d & 0xF81F);
        if (rb & 0x20) rb |= 0x1F;      // blue carried into bit 5
        if (rb & 0x10000) rb |= 0xF800; // red carried into bit 16
        uint32_t g = (s & 0x7E0) + (d & 0x7E0);
        if (g & 0x800) g = 0x7E0;
        return (rb & 0xF81F) | (g & 0x7E0);
    }
    static uint32_t Load(const uint8_t* p) { return Load16(p); }
    static void Store(uint8_t* p, uint32_t v) { Store16(p, v); }
    static uint32_t Chan(uint32_t p, PaletteRecord*) { return ColourOfPixel16(p); }
    static uint32_t FromChan(uint32_t c, PaletteRecord*) { return Pixel16OfColour(c); }
    static uint32_t ToColour(uint32_t p, PaletteRecord*) { return ColourOfPixel16(p); }
    static uint32_t FromColour(uint32_t c, PaletteRecord*) { return Pixel16OfColour(c); }
    static uint32_t ChanOfColour(uint32_t c) { return c & 0xFFFFFF; }
};

// Three bytes per pixel, read and written byte by byte, so no kernel touches a
// byte beyond the pixels it was given.
struct Fmt24 {
    static constexpr int32_t kClass = DEPTH_CLASS_24, kDepth = 24, kBytes = 3, kRedShift = 16;
    static constexpr uint32_t kMask = 0xFFFFFF;
    static uint32_t Load(const uint8_t* p) { return Load24(p); }
    static void Store(uint8_t* p, uint32_t v) { Store24(p, v); }
    static uint32_t Chan(uint32_t p, PaletteRecord*) { return p & 0xFFFFFF; }
    static uint32_t FromChan(uint32_t c, PaletteRecord*) { return c & 0xFFFFFF; }
    static uint32_t ToColour(uint32_t p, PaletteRecord*) { return ColourOfPixel(p); }
    static uint32_t FromColour(uint32_t c, PaletteRecord*) { return PixelOfColour(c); }
    static uint32_t ChanOfColour(uint32_t c) { return PixelOfColour(c); }
};

// Blue, green, red and a fourth byte that carries no colour. Channel results
// have a fourth byte of 0; FromChan keeps what the packed rules put there.
struct Fmt32 {
    static constexpr int32_t kClass = DEPTH_CLASS_32, kDepth = 32, kBytes = 4, kRedShift = 16;
    static constexpr uint32_t kMask = 0xFFFFFFFF;
    static uint32_t Load(const uint8_t* p) { return Load32(p); }
    static void Store(uint8_t* p, uint32_t v) { Store32(p, v); }
    static uint32_t Chan(uint32_t p, PaletteRecord*) { return p & 0xFFFFFF; }
    static uint32_t FromChan(uint32_t c, PaletteRecord*) { return c; }
    static uint32_t ToColour(uint32_t p, PaletteRecord*) { return ColourOfPixel(p); }
    static uint32_t FromColour(uint32_t c, PaletteRecord*) { return PixelOfColour(c); }
    static uint32_t ChanOfColour(uint32_t c) { return PixelOfColour(c); }
};

// Walks the width pixels of one row: body(i, load) with load the way to read
// pixel i of the row (of either surface). Three-byte pixels but the last are
// read as 32-bit words (one load each, the fourth byte being the next pixel's
// and discarded); the last is read byte-wise, so no read passes the row's end.
template <class F, class Body>
inline void ForEachInRow(int32_t width, Body&& body) {
    if constexpr (F::kBytes == 3) {
        constexpr auto ahead = [](const uint8_t* p) { return Load24Ahead(p); };
        constexpr auto last = [](const uint8_t* p) { return Load24(p); };
        for (int32_t i = 0; i < width - 1; ++i) body(i, ahead);
        if (width > 0) body(width - 1, last);
    } else {
        constexpr auto load = [](const uint8_t* p) { return F::Load(p); };
        for (int32_t i = 0; i < width; ++i) body(i, load);
    }
}

// --- addressing ---

inline uint8_t* PixelAddress(const SurfaceFields& s, int32_t x, int32_t y, int32_t bytes) {
    return s.row0 + ptrdiff_t(y) * s.rowStep + ptrdiff_t(x) * bytes;
}
inline uint8_t* AlphaAddress(const SurfaceFields& s, int32_t x, int32_t y) {
    return s.alphaRow0 + ptrdiff_t(y) * s.alphaRowStep + x;
}

} // namespace kern

// The drawing operations the effects' geometry is written in, onto one
// destination surface D:
//   B   a rectangle of a picture, blit mode 0, no ink, alpha plane copied
//       (flags 2) unless other flags are given;
//   S   a rectangle of a picture stretched into a rectangle of D;
//   SW  the whole picture stretched into a rectangle of D;
//   BW  the whole picture onto D at (0, 0).
// Positions and sizes come in as 32-bit words of the effects' unsigned
// arithmetic: a word at or above 2^31 is a negative value, so that a size that
// went below 0 draws nothing and a position left of or above D is clipped. A
// picture that is not valid draws nothing.
#pragma once

#include <cstdint>

#include "modules/transitions/library.h"

namespace quilltrans {

constexpr uint32_t kCopyAlpha = 2;   // blit flags: the alpha plane too
constexpr uint32_t kStretchAlpha = 4; // stretch flags: the alpha plane too, at equal sizes

// A picture's width and height as unsigned words (0 for a picture that is not valid).
inline uint32_t WidthOf(const cSurfaceHandle* picture) {
    return Valid(picture) ? static_cast<uint32_t>(Lib().getWidth(picture)) : 0;
}
inline uint32_t HeightOf(const cSurfaceHandle* picture) {
    return Valid(picture) ? static_cast<uint32_t>(Lib().getHeight(picture)) : 0;
}

// A signed half: the value as a signed word, divided by 2 towards 0.
inline uint32_t SignedHalf(uint32_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value) / 2); }

class Canvas {
public:
    explicit Canvas(cSurfaceHandle* destination) : d_(destination) {}

    // The drawing operations asked for on this thread so far, whether or not
    // they drew anything: the measure of a step's work (tests).
    static uint64_t Operations() { return operations_; }

    void B(cSurfaceHandle* p, uint32_t x, uint32_t y, uint32_t sx, uint32_t sy, uint32_t w, uint32_t h,
           uint32_t flags = kCopyAlpha) const {
        ++operations_;
        if (Valid(p)) Lib().blit(p, d_, I(x), I(y), I(sx), I(sy), I(w), I(h), 0, 0, 0, flags);
    }
    // B with the source position equal to the destination position.
    void Same(cSurfaceHandle* p, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t flags = kCopyAlpha) const {
        B(p, x, y, x, y, w, h, flags);
    }
    void S(cSurfaceHandle* p, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t sx, uint32_t sy, uint32_t sw,
           uint32_t sh, uint32_t flags, int32_t blitMode = 0) const {
        ++operations_;
        if (Valid(p)) Lib().stretchBlit(p, d_, I(x), I(y), I(w), I(h), I(sx), I(sy), I(sw), I(sh), blitMode, 0, 0, flags);
    }
    void SW(cSurfaceHandle* p, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t flags) const {
        ++operations_;
        if (Valid(p)) Lib().stretchBlitWhole(p, d_, I(x), I(y), I(w), I(h), 0, 0, 0, flags);
    }
    void BW(cSurfaceHandle* p) const {
        ++operations_;
        if (Valid(p)) Lib().blitWhole(p, d_);
    }
    // The end of a run at elapsed time e of d: the picture drawn whole. A
    // duration of 0 (a step before any Start) counts as the end, so that no
    // step divides by it.
    static bool AtEnd(uint32_t e, uint32_t d) { return d == 0 || static_cast<double>(e) / d > 1.0; }
    bool WholeAtEnd(cSurfaceHandle* p, uint32_t e, uint32_t d) const {
        if (!AtEnd(e, d)) return false;
        BW(p);
        return true;
    }

private:
    static int32_t I(uint32_t word) { return static_cast<int32_t>(word); }
    static inline thread_local uint64_t operations_ = 0;
    cSurfaceHandle* d_;
};

} // namespace quilltrans

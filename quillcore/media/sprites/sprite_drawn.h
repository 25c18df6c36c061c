// Which pixels of a sprite's box the draw pass paints, worked out from its
// collision mask the way the software draw builds a transformed sprite's
// picture (sprite_ops.cpp, BuildTransformed): the image stretched to its
// scaled size by the nearest-pixel stretch, then turned into the box (quarter
// and half turns move whole pixels; other angles walk the box from its centre
// in the turn's own float steps). The collision tests of transformed sprites
// compare these pixels in frame space, so that two sprites collide exactly
// where their drawn pixels meet.
#pragma once

#include <cstdint>

#include "quillcore/media/masks/mask.h"

namespace sprites {

class DrawnShape {
public:
    // The mask drawn with its hot spot at (x, y), the scales and the angle;
    // `smooth`: the turn is antialiased (a turned pixel then shows the source
    // pixel at its truncated point).
    DrawnShape(const CollisionMask* mask, int32_t hotX, int32_t hotY, int32_t x, int32_t y, float angle, float scaleX,
               float scaleY, bool smooth);

    // The box the picture covers (frame pixels, right and bottom exclusive);
    // empty when nothing is drawn.
    int64_t left = 0, top = 0, right = 0, bottom = 0;

    // Row j of the box (j not below the row of the call before), then whether
    // its column i is painted (i not below the column of the call before in
    // the same row).
    void Row(int32_t j);
    bool At(int32_t i);

private:
    enum class Turn { None, Quarter, QuarterBack, Half, Free };
    bool SourceBit(int32_t sx, int32_t sy) const;  // a pixel of the scaled picture
    const CollisionMask* mask_;
    Turn turn_ = Turn::None;
    bool smooth_ = false;
    int32_t ws_ = 0, hs_ = 0;         // the scaled picture
    uint32_t stepX_ = 0, stepY_ = 0;  // its stretch steps (16.16)
    int32_t wd_ = 0, hd_ = 0;         // the box
    float c_ = 1, s_ = 0;
    float rowX_ = 0, rowY_ = 0, colX_ = 0, colY_ = 0;
    int32_t row_ = 0, col_ = 0, j_ = 0;
};

} // namespace sprites

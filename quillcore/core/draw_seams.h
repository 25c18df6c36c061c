// What fills, drawing members and pictures use of the device-context surfaces
// and their drawing helpers: the helpers that draw through a device context
// with a pen and a brush made for the call, and new surfaces of a surface type
// (0 memory, 2 DIB section with its own device context) and depth.
#pragma once

#include <cstdint>

#include "platform/draw.h"
#include "quillcore/core/surface.h"

namespace drawseam {

// A solid line of the width and colour from (x1, y1) to (x2, y2).
bool Line(SurfaceDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t colour);
// An ellipse or rectangle inside (x1, y1)-(x2, y2): the rectangle is inset by
// width / 2 at the left and top and (width - 1) / 2 at the right and bottom,
// an outline of that width in the outline colour (none for width 0), the
// interior painted with the fill colour only with the fill flag.
bool Ellipse(SurfaceDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill, int32_t width,
             uint32_t outline, int32_t fillFlag);
bool Rectangle(SurfaceDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill, int32_t width,
               uint32_t outline, int32_t fillFlag);
// The same rules for a closed polygon, without inset.
bool Polygon(SurfaceDC dc, const plat::Point* points, int32_t count, uint32_t fill, int32_t width, uint32_t outline,
             int32_t fillFlag);
// Fills a rectangle (right and bottom exclusive) with a solid brush.
bool FillRectColour(SurfaceDC dc, const plat::Rect& rect, uint32_t colour);

// A new implementation of width x height of the surface type's prototype for
// the depth (sizes below 1 become 1); null when none can be made.
cSurfaceImplementation* NewSurface(int32_t type, int32_t depth, int32_t width, int32_t height);

} // namespace drawseam

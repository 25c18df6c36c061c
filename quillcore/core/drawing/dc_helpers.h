// Small drawing helpers over device contexts, used by the surface drawing
// members, the fills and the window drawing operations. Each helper makes the
// pen and brush it needs, selects them, draws, puts the previous objects back
// and deletes what it made. Colours are 0x00BBGGRR.
#pragma once

#include <cstdint>

#include "platform/draw/draw.h"

// A line of the given width from (x1, y1) to (x2, y2) (the end point is not
// drawn by 1-pixel pens). Answers 1, 0 without a DC.
int32_t GdiLine(plat::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t colour);

// An ellipse (rectangle) in the rectangle x1..x2, y1..y2 (right and bottom
// exclusive). The rectangle is inset by width / 2 at the left and top and by
// (width - 1) / 2 at the right and bottom, so that the outline stays inside it.
// With the fill flag the inside takes the fill colour, else it is left alone;
// a width of 0 draws no outline (and with the fill flag fills the whole
// rectangle). Answers 1, 0 without a DC.
int32_t GdiEllipse(plat::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour,
                   int32_t width, uint32_t outlineColour, int32_t fill);
int32_t GdiRectangle(plat::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour,
                     int32_t width, uint32_t outlineColour, int32_t fill);
// The same rules for a closed polygon, without inset.
int32_t GdiPolygon(plat::DC* dc, const plat::Point* points, int32_t count, uint32_t fillColour, int32_t width,
                   uint32_t outlineColour, int32_t fill);

// Fills a rectangle (right and bottom exclusive) with a colour.
int32_t GdiFillRectColor(plat::DC* dc, const plat::Rect* rect, uint32_t colour);
// Sets the background mode; answers the previous one (0 on failure).
int32_t GdiSetBkMode(plat::DC* dc, int32_t mode);

// Copies (source width x source height) from the source DC's origin into a
// bitmap, reads it back as bits of the source device's depth and stretches them
// onto the destination: source rectangle (source x, -source y) counted from the
// bottom of the bits, destination rectangle (destination x, destination y,
// destination width, destination height). With the fit flag the destination
// size becomes the source size times min(dh / sh, dw / sw), keeping its
// proportions. With the pump flag waiting messages are dispatched first.
// Answers the rows drawn, 0 on failure (an empty source included).
int32_t GdiCopyDCFit(plat::DC* source, plat::DC* destination, int32_t sourceX, int32_t sourceY, int32_t destX,
                     int32_t destY, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                     int32_t destHeight, int32_t pump, int32_t fit);

// Dispatches every message waiting for the calling thread; the window area
// installs it (without one the pump flag does nothing).
using MessagePump = void (*)();
void SetDCMessagePump(MessagePump pump);

// Update rectangles, presentation of the logical screen and the window-level
// drawing operations that record what they change.
//
// Every change to a window's logical screen adds a rectangle to the window's
// update list; Window_Present copies the listed rectangles to the window
// (stretching the whole screen over the client area for scaled windows),
// optionally timed to the display's vertical blank, or lets a display-module
// surface show its frame.
#pragma once

#include <cstdint>

#include "platform/base/geometry.h"
#include "platform/draw/draw.h"
#include "quillcore/core/windows/window.h"

// --- the update list ---

// Adds a rectangle (corners in any order; null: the list becomes the whole
// logical screen). Nothing in display-module mode or without a list. Merge
// mode unites overlapping rectangles; containment mode (WINDOW_FLAG_CONTAINMENT)
// keeps a rectangle that another holds out and lets a new one replace the
// first one it holds. A full list unites a further rectangle with its first.
void Window_AddUpdateRect(WindowContext* window, const SurfaceRect* rect);
void Window_AddUpdateRect4(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Called with every rectangle reported (null: the whole screen), in every
// mode, before the list takes it: a report says that the area was painted.
// The sprite passes watch so, to keep in their background store what is
// painted between their erase and draw. One watcher; null: none.
using PaintWatch = void (*)(WindowContext* window, const SurfaceRect* rect);
void Window_SetPaintWatch(PaintWatch watch);
void Window_ClearUpdateRects(WindowContext* window);
UpdateRectList* Window_GetUpdateList(WindowContext* window);

// --- presentation ---

// Presents the listed rectangles (scaled windows: the whole screen) and
// empties the list; an empty client area (a minimised window) keeps it.
void Window_Present(WindowContext* window);
// Presents one client rectangle (scaled windows: the whole screen) without
// timing and without touching the list (repainting).
void Window_PresentRect(WindowContext* window, int32_t x, int32_t y, int32_t width, int32_t height);
// Non-zero turns presentation on, zero off.
void Window_EnablePresent(WindowContext* window, int32_t enable);
// Copies the logical screen onto the desktop at the window's client origin.
// The desktop belongs to the user and is never drawn on here: answers 1 (0
// for a null window).
int32_t Window_CopyToScreen(WindowContext* window);

// --- drawing on the logical screen ---

// Background colour and its palette index.
void Window_SetBackColor(WindowContext* window, uint32_t colour);
// Pen colour and index, width (0 counts as 1) and a new pen of the style.
void Window_SetPen(WindowContext* window, uint32_t colour, int32_t style, int32_t width);
// Background mode of Window_Polyline.
void Window_SetBkMode(WindowContext* window, int32_t mode);
// Text in the rectangle; with format bit 0x8000 only measured (the rectangle's
// right edge kept, nothing recorded). Answers the surface's answer.
intptr_t Window_DrawTextA(WindowContext* window, SurfaceFont font, SurfaceRect* rect, const char* text,
                          uint32_t colour, uint32_t format);
intptr_t Window_DrawTextW(WindowContext* window, SurfaceFont font, SurfaceRect* rect, const char16_t* text,
                          uint32_t colour, uint32_t format);
// Fills x1..x2, y1..y2 (right and bottom exclusive) with a brush.
void Window_FillRectBrush(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::Brush* brush);
void Window_SetClipRect(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Fills the rectangle of inclusive corners; answers the surface's answer.
int32_t Window_FillRect(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// Window_DrawRect of the inclusive corners.
void Window_DrawBox(WindowContext* window, int16_t left, int16_t top, int16_t right, int16_t bottom);
// n segments through n + 1 points.
void Window_Polyline(WindowContext* window, const plat::Point* points, int32_t n);
int32_t Window_ScrollRect(WindowContext* window, int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY,
                          int32_t width, int32_t height);
// An outline in the pen (a focus rectangle for the XOR mix with a 1-pixel pen).
void Window_DrawRect(WindowContext* window, const SurfaceRect* rect);
// Fills {x1, y1, x2 - x1, y2 - y1} with the colour (at 8 bits or less with the
// palette index in its low byte); records nothing.
void Window_FillScreenRect(WindowContext* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

// The platform layer: this project's own stand-in for the operating-system
// interfaces the runtime was designed against. Code above it never calls the
// OS directly. Its areas, each a folder over the ones before it:
//
//   base/    utf.h (UTF-16 <-> UTF-8, native paths), text.h (code pages),
//            heap.h, version.h, modules.h (dlopen), resources.h (per-module
//            resource tables), find.h (folder search), files.h, threads.h,
//            cpu.h, time.h (clock, timers, fake clock), geometry.h
//   draw/    draw.h (bitmaps, device contexts, shapes, blits, text), palette.h,
//            fonts.h, icons.h, pixel_forms.h
//   window/  window*.h (windows, message queue, input, menus, window display,
//            message boxes, vertical blank, window pixels), display.h (the
//            desktop and its modes), dialogs.h; headless unless a display
//            back end is linked
//   sdl/     the display back end on SDL2, the only files that include SDL
#pragma once

#include "platform/base/cpu.h"
#include "platform/base/files.h"
#include "platform/base/find.h"
#include "platform/base/geometry.h"
#include "platform/base/heap.h"
#include "platform/base/modules.h"
#include "platform/base/resources.h"
#include "platform/base/text.h"
#include "platform/base/threads.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "platform/base/version.h"
#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"
#include "platform/draw/icons.h"
#include "platform/draw/palette.h"
#include "platform/window/dialogs.h"
#include "platform/window/display.h"
#include "platform/window/window.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_menu.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"

// The platform layer: this project's own stand-in for the operating-system
// interfaces the runtime was designed against. Code above it never calls the
// OS directly. One header and source per area:
//
//   utf.h      UTF-16 <-> UTF-8 and native paths
//   modules.h  shared modules (dlopen)
//   fonts.h    logical font descriptions and font objects
//   time.h     millisecond clock, sleeping, periodic timers, fake clock
//   geometry.h points, sizes, rectangles
//   window*.h  windows, message queue, input, menus, display, message boxes,
//              vertical blank, window pixels
#pragma once

#include "platform/fonts.h"
#include "platform/modules.h"
#include "platform/time.h"
#include "platform/utf.h"
#include "platform/window.h"
#include "platform/window_display.h"
#include "platform/window_input.h"
#include "platform/window_menu.h"
#include "platform/window_msgbox.h"
#include "platform/window_queue.h"
#include "platform/window_vblank.h"

// The platform layer: this project's own stand-in for the operating-system
// interfaces the runtime was designed against. Code above it never calls the
// OS directly. One header and source per area:
//
//   utf.h        UTF-16 <-> UTF-8 and native paths
//   text.h       code-page conversions
//   heap.h       heap compaction and block sizes
//   version.h    the system version record
//   modules.h    shared modules (dlopen)
//   resources.h  per-module resource tables (string tables, bitmaps)
//   dialogs.h    dialog item text and file dialogs
//   find.h       folder search with wildcards
//   files.h      files over file descriptors, file locks
//   folders.h    folders, removing files, current and temporary folders
//   threads.h    thread identity, locks, thread-local slots
//   cpu.h        processor identification
//   display.h    desktop depth and size, display modes, vertical-blank device
//   palette.h    logical palette objects and the system palette
//   fonts.h      logical font descriptions and font objects
//   geometry.h   points, sizes and rectangles
//   draw.h       bitmaps, device contexts, shapes, blits and text
//   icons.h      icons and cursors from a colour image and a mask
//   time.h       millisecond clock, date, sleeping, periodic timers, fake clock
//   geometry.h   points, sizes, rectangles
//   window*.h    windows, message queue, input, menus, window display,
//                message boxes, vertical blank, window pixels
#pragma once

#include "platform/cpu.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/draw.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/folders.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "platform/icons.h"
#include "platform/heap.h"
#include "platform/modules.h"
#include "platform/palette.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/utf.h"
#include "platform/time.h"
#include "platform/version.h"
#include "platform/window.h"
#include "platform/window_display.h"
#include "platform/window_input.h"
#include "platform/window_menu.h"
#include "platform/window_msgbox.h"
#include "platform/window_queue.h"

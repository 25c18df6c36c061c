// The platform layer: this project's own stand-in for the operating-system
// interfaces the runtime was designed against. Code above it never calls the
// OS directly. One header and source per area:
//
//   utf.h      UTF-16 <-> UTF-8 and native paths
//   modules.h  shared modules (dlopen)
//   fonts.h    logical font descriptions and font objects
//   draw.h     bitmaps, device contexts, shapes, blits and text
#pragma once

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/modules.h"
#include "platform/utf.h"

// The platform layer: this project's own stand-in for the operating-system
// interfaces the runtime was designed against. Code above it never calls the
// OS directly. One header and source per area:
//
//   utf.h      UTF-16 <-> UTF-8 and native paths
//   modules.h  shared modules (dlopen)
//   fonts.h    logical font descriptions and font objects
//   files.h    files over file descriptors
//   threads.h  thread identity, locks, thread-local slots
//   cpu.h      processor identification
//   display.h  desktop depth and size, display modes, vertical-blank device
//   palette.h  logical palette objects and the system palette
#pragma once

#include "platform/cpu.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/modules.h"
#include "platform/palette.h"
#include "platform/threads.h"
#include "platform/utf.h"

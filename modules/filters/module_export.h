// What every filter module shares: the interface header, the streams it reads
// and writes through, and the mark of its exported entry points.
#pragma once

#include "quillcore/core/streams/streams.h"
#include "quillcore/media/pictures/filter_interface.h"

// Modules are built with hidden symbols; only the entry points are exported.
#define QUILL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

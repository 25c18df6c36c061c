// The frame's object-info list: which of the application's definitions the
// frame uses, with what the run reads of each (type, name, flags and the
// qualifiers it carries), before the frame's event tables are built.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Fills FrameRecord::definitions (when the frame has none) with one entry per
// definition handle of the application: the definitions the frame's items use
// carry their type, name, object flags and qualifiers (words 20 to 35 of the
// data, eight s16, negative for none); every other entry has type -1 and gets
// no object info. Sets the frame's object-info count (at least the used
// definitions of type 2 and above) and object capacity (at least 300).
// Answers 0, or -1 when memory runs out.
int32_t BuildFrameObjectList(FrameRecord* frame);
// Frees the table BuildFrameObjectList made for the frame; a table the frame
// had of its own is left alone.
void FreeFrameObjectList(FrameRecord* frame);

} // namespace quillrun

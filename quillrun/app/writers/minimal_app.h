// The smallest application the player runs: one frame at 50 frames a second.
//
// Header "PAMU", 770, kind 3, build 290; chunk 0x2223 (320 × 240 window, no
// frame passwords, lives 3, one frame, rate 50); name "Minimal"; 0x222C with a
// 4-byte non-zero body; one frame {0x3334 320 × 240 black, 0x3335 "Frame 1",
// 0x3341 one layer "Layer 1", 0x7F7F}; 0x7F7F. No key, no integrity region, no
// banks, definitions or modules unless the options ask for them.
#pragma once

#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/pack_writer.h"

namespace quillwriters {

struct MinimalAppOptions {
    uint32_t frameRate = 50;
    std::u16string name = u"Minimal";
    AppDataHeader header;
    // The About box's text (chunk 0x223A), after the name; none when empty.
    std::u16string aboutText;
    // An extension list (chunk 0x2234, one slot per entry) after it; none when empty.
    std::vector<ExtensionListEntry> extensions;
    // Object definitions (chunk 0x2229) after the extension list, and the
    // frame's items on its one layer; none when empty. An extension
    // object's definition has type 32 + its slot in `extensions`.
    std::vector<DefinitionFields> definitions;
    std::vector<FrameItemFields> items;
};

Bytes MinimalApplication(const MinimalAppOptions& options = {});
// A program image with a pack of the library (stored plain) and the minimal
// application after it.
Bytes MinimalProgram(const Bytes& programImage, const Bytes& library, const MinimalAppOptions& options = {});

} // namespace quillwriters

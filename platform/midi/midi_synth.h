// The sequencer that plays MIDI files through the software synthesizer with
// the General MIDI sound font, rendered inside the sound mixer's output.
#pragma once

#include <string>

#include "platform/midi/midi.h"

namespace plat {

// The one synthesizer sequencer of the process (made on first use; the
// synthesizer and its sound font load at the first open).
MidiSequencer& SynthSequencer();

// Where the sound font is looked for (the first that exists is loaded).
inline constexpr const char* kSoundFontPaths[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
};

} // namespace plat

// Small sound and music files for tests and seed corpora: WAV files in a
// RIFF container and Standard MIDI Files.
#pragma once

#include <cstdint>
#include <vector>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

// The bytes of a WAV file: a format chunk (after an odd, padded chunk with
// `junk`) and the samples.
Bytes WavBytes(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate, const Bytes& samples,
               bool junk = false);

// A format-0 file at 96 ticks a beat (120 beats a minute): middle C for 96
// ticks (half a second), then the end of the track.
Bytes OneNoteMidiFile();

} // namespace quillwriters

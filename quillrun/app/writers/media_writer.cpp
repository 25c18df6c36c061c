/*
 * Assembles a WAV file field by field and a one-note MIDI file from fixed bytes, returning each as
 * a byte buffer.
 */
#include "quillrun/app/writers/media_writer.h"

namespace quillwriters {

Bytes WavBytes(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate, const Bytes& samples, bool junk) {
    ByteSink out;
    out.Text("RIFF");
    out.U32(0);
    out.Text("WAVE");
    if (junk) { // an odd chunk, padded
        out.Text("junk");
        // The size leaves out the pad byte: a RIFF reader has to round 3 up to 4 to reach "fmt ".
        out.U32(3);
        out.Append(Bytes{1, 2, 3, 0});
    }
    out.Text("fmt ");
    out.U32(16);
    out.U16(tag);
    out.U16(channels);
    out.U32(rate);
    // Bytes a second: 44100 Hz, 2 channels, 16 bits give 176400.
    out.U32(rate * channels * bits / 8);
    out.U16(static_cast<uint16_t>(channels * bits / 8));
    out.U16(bits);
    out.Text("data");
    out.U32(static_cast<uint32_t>(samples.size()));
    out.Append(samples);
    return out.Take();
}

Bytes OneNoteMidiFile() {
    // The track length counts three events of four bytes; adding one means changing the 12.
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,          // header
            'M', 'T', 'r', 'k', 0, 0, 0, 12,                            // track of 12 bytes
            0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
}

} // namespace quillwriters

// Opening a MIDI file as music is played: the sequencer opens the file,
// plays it from the start for a moment of rendered sound and closes it. Only
// files that begin with "MThd" open; whatever follows, playing and closing a
// device that opened succeed.
#include <unistd.h>

#include <cstring>

#include "platform/midi/midi.h"
#include "platform/midi/midi_synth.h"
#include "platform/sound/audio.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/media_writer.h"

namespace quillfuzz {

std::vector<Seed> Seeds() {
    Bytes two = quillwriters::OneNoteMidiFile();
    two[11] = 2; // format 1, two tracks: the same track again
    two[9] = 1;
    two.insert(two.end(), two.begin() + 14, two.end());
    return {{"one-note", quillwriters::OneNoteMidiFile()}, {"two-tracks", two}};
}

// The synthesizer must start: a sequencer without it refuses every file.
void Setup() {
    plat::AudioForceHeadless(true);
    const Bytes file = quillwriters::OneNoteMidiFile();
    const int fd = MemoryFile(file.data(), file.size());
    int32_t device = 0;
    if (plat::SynthSequencer().Open(DescriptorPath(fd), &device) != 0) Fail("the synthesizer does not start", __FILE__, __LINE__);
    plat::SynthSequencer().Close(device);
    close(fd);
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::MidiSequencer& synth = plat::SynthSequencer();
    const int fd = quillfuzz::MemoryFile(data, size);
    int32_t device = 0;
    const uint32_t opened = synth.Open(quillfuzz::DescriptorPath(fd), &device);
    const bool midi = size >= 4 && std::memcmp(data, "MThd", 4) == 0;
    if (!midi) FUZZ_CHECK(opened == plat::midi_error::NotMidi);
    if (opened == 0) {
        FUZZ_CHECK(midi);
        if (synth.Play(device, nullptr, plat::MidiFrom::Start, 0) == 0) {
            plat::AudioAdvance(60);
            uint32_t position = 0;
            FUZZ_CHECK(synth.GetPosition(device, &position) == 0);
            FUZZ_CHECK(synth.Pause(device) == 0);
        }
        FUZZ_CHECK(synth.Close(device) == 0);
    }
    plat::AudioTakeOutput();
    close(fd);
    return 0;
}

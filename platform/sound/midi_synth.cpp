/*
 * Provides a fallback sequencer that plays nothing: opening reports NoSynth without writing the
 * device id, the other calls report BadDevice whatever they are given, and callers share one
 * function-local static instance.
 */
#include "platform/sound/midi_synth.h"

namespace plat {

namespace {
class SynthStub : public MidiSequencer {
public:
    uint32_t Open(const std::string&, int32_t*) override { return midi_error::NoSynth; }
    uint32_t Play(int32_t, WindowHandle, MidiFrom, uint32_t) override { return midi_error::BadDevice; }
    uint32_t GetPosition(int32_t, uint32_t*) override { return midi_error::BadDevice; }
    uint32_t Pause(int32_t) override { return midi_error::BadDevice; }
    uint32_t Close(int32_t) override { return midi_error::BadDevice; }
};
} // namespace

MidiSequencer& SynthSequencer() {
    static SynthStub stub;
    return stub;
}

} // namespace plat

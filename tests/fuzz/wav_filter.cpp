// The WAV filter module opened as the sound system opens a sound (the
// manager's search, then the output format the player chose) and read to its
// end in pieces: no read writes past what it was asked, every read is whole
// frames, and the sound never yields more than its size says. A refused
// stream is left where it stood.
#include <algorithm>
#include <cstring>
#include <memory>

#include "quillcore/core/streams/streams.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_filter.h"
#include "tests/fuzz/module_host.h"
#include "quillrun/app/writers/media_writer.h"

namespace quillfuzz {

// Byte 0: output rate (bits 0-1: the source's, 11025, 22050, 44100), mono
// (bit 2), 8 bits (bit 3), piece size (bits 4-7); the file follows.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    auto add = [&](const char* name, uint8_t control, const Bytes& file) {
        seeds.push_back(ControlledSeed(name, control, file));
    };
    Bytes samples;
    for (int i = 0; i < 64; ++i) samples.push_back(static_cast<uint8_t>(i * 37));
    add("stereo16", 0x30, quillwriters::WavBytes(1, 2, 16, 22050, samples));
    add("mono8-up", 0x53, quillwriters::WavBytes(1, 1, 8, 11025, samples, true));
    add("stereo8-down", 0x71, quillwriters::WavBytes(1, 2, 8, 44100, samples));
    add("mono16-to-8", 0x1C, quillwriters::WavBytes(1, 1, 16, 8000, samples));
    add("adpcm-tag", 0x00, quillwriters::WavBytes(2, 1, 4, 22050, samples));
    return seeds;
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    CInputMemFile stream;
    stream.Open(data + 1, static_cast<uint32_t>(size - 1));
    CSoundFilter* filter = CSoundFilterMgr_CreateForStream(quillfuzz::ModuleManager<CSoundFilterMgr>(), &stream);
    if (!filter) {
        FUZZ_CHECK(stream.GetPosition() == 0);
        return 0;
    }
    const plat::WaveFormat& source = filter->sourceFormat;
    if (source.formatTag == plat::kWaveFormatPcm) FUZZ_CHECK(plat::IsPlayablePcm(source));

    static const uint32_t kRates[] = {0, 11025, 22050, 44100};
    const uint32_t rate = kRates[control & 3] ? kRates[control & 3] : source.samplesPerSec;
    const plat::WaveFormat wanted =
        plat::MakePcmFormat(rate, control & 4 ? 1 : 2, control & 8 ? 8 : 16);
    const bool converts = source.formatTag == plat::kWaveFormatPcm && filter->SetOutputFormat(&wanted) == 0;
    const uint32_t frame = CSoundFilter::FrameBytes(filter->outputFormat);
    const uint32_t total = filter->GetSize();
    if (converts && frame) {
        const uint32_t piece = frame * (1u + (control >> 4) * 37u);
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[piece]);
        uint64_t got = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (;;) {
                uint32_t read = 0;
                if (filter->Read(buffer.get(), piece, &read) != 0) break;
                FUZZ_CHECK(read <= piece && read % frame == 0);
                if (read == 0) break;
                got += read;
                FUZZ_CHECK(got <= total);
            }
            // Again from the middle: reading goes on from the start of the
            // source frame that holds the position.
            const uint32_t middle = total / 2 / frame * frame;
            if (filter->Seek(middle) != 0) break;
            got = filter->OutputBytesFor(filter->SourceBytesFor(middle));
        }
    }
    filter->Close();
    filter->Release();
    return 0;
}

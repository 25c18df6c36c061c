// The mixer: 32 looping buffers at mixed rates, volumes and pans, mixed into
// 60 s of output, beside SDL2_mixer mixing the same 32 samples (converted to
// the output format when loaded, as it does), so that the ratio shows in one
// run. SDL2_mixer runs on SDL's disk audio driver with no pacing delay,
// writing to the null device; both sides are set up (device opened, samples
// loaded, volumes and pans set) outside the time. Ours is timed by the
// thread's processor time over its mixing; SDL2_mixer's by its audio thread's
// processor time between its post-mix hook's first and last calls, scaled to
// the whole 60 s.
//
// Before timing, the two mixes of the same 32 buffers played at the output
// rate (no resampler, whose filters differ by design) are checked equal
// within the rounding of each buffer's gains: SDL2_mixer's volume steps of
// 1/128 and pan steps of 1/255 against our 16.16 gains.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/sound/audio.h"

namespace {

constexpr int kBuffers = 32;
constexpr uint32_t kSeconds = 60;
constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 32000, 16000, 44100};

struct Sample {
    plat::WaveFormat format;
    std::vector<uint8_t> bytes; // one second of a tone
    int32_t volume;             // hundredths of a decibel
    int32_t pan;
};

std::vector<Sample> MakeSamples() {
    std::vector<Sample> samples;
    for (int i = 0; i < kBuffers; ++i) {
        uint16_t channels = static_cast<uint16_t>(1 + i % 2);
        uint16_t bits = i % 4 < 2 ? 16 : 8;
        Sample s{plat::MakePcmFormat(kRates[i % 8], channels, bits), {}, -(i * 150), (i % 5 - 2) * 2000};
        uint32_t frames = s.format.samplesPerSec;
        for (uint32_t f = 0; f < frames; ++f) {
            double v = std::sin(f * (200.0 + 37 * i) * 2 * M_PI / frames) * 0.2;
            for (int c = 0; c < channels; ++c) {
                if (bits == 16) {
                    int16_t w = static_cast<int16_t>(v * 32767);
                    s.bytes.push_back(static_cast<uint8_t>(w & 0xFF));
                    s.bytes.push_back(static_cast<uint8_t>(w >> 8));
                } else {
                    s.bytes.push_back(static_cast<uint8_t>(128 + v * 127));
                }
            }
        }
        samples.push_back(std::move(s));
    }
    return samples;
}

// A WAV file image of a sample, for SDL2_mixer's loader.
std::vector<uint8_t> WavImage(const Sample& s) {
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    tag("RIFF");
    put32(uint32_t(36 + s.bytes.size()));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(s.format.channels);
    put32(s.format.samplesPerSec);
    put32(s.format.avgBytesPerSec);
    put16(s.format.blockAlign);
    put16(s.format.bitsPerSample);
    tag("data");
    put32(uint32_t(s.bytes.size()));
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

// Our mixer over `frames` frames of the samples; the mix kept in `kept` when
// given. Returns the thread's processor time of the mixing alone.
double OursMix(const std::vector<Sample>& samples, uint32_t frames, std::vector<int16_t>* kept) {
    plat::AudioForceHeadless(true);
    plat::AudioDevice* device = plat::AudioOpenDevice();
    std::vector<plat::SoundBuffer*> buffers;
    const uint32_t caps = plat::audio_caps::ControlVolume | plat::audio_caps::ControlPan |
                          plat::audio_caps::ControlFrequency | plat::audio_caps::GlobalFocus;
    for (const Sample& s : samples) {
        plat::SoundBuffer* buffer = nullptr;
        plat::AudioCreateBuffer(device, &s.format, uint32_t(s.bytes.size()), caps, &buffer);
        void *p1, *p2;
        uint32_t n1, n2;
        buffer->Lock(0, 0, &p1, &n1, &p2, &n2, true);
        std::memcpy(p1, s.bytes.data(), n1);
        buffer->Unlock(p1, n1, p2, n2);
        buffer->SetVolume(s.volume);
        buffer->SetPan(s.pan);
        buffer->Play(true);
        buffers.push_back(buffer);
    }
    std::vector<int16_t> out(2 * 1024);
    int64_t checksum = 0;
    const double start = quillbench::ThreadSeconds();
    for (uint32_t done = 0; done < frames; done += 1024) {
        const uint32_t n = std::min<uint32_t>(1024, frames - done);
        plat::AudioMix(out.data(), n);
        checksum += out[7];
        if (kept) kept->insert(kept->end(), out.begin(), out.begin() + 2 * n);
    }
    const double seconds = quillbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(checksum);
    for (plat::SoundBuffer* buffer : buffers) buffer->Release();
    plat::AudioCloseDevice(device);
    plat::AudioForceHeadless(false);
    return seconds;
}

// What SDL2_mixer's post-mix hook sees, on its audio thread.
struct HookState {
    std::atomic<uint64_t> mixedBytes{0};
    uint64_t targetBytes = 0;
    uint64_t firstBytes = 0; // mixed before the first time reading
    double firstSeconds = 0, lastSeconds = 0;
    std::vector<int16_t>* kept = nullptr;
};
HookState hook;

void CountMixed(void*, Uint8* stream, int length) {
    const uint64_t before = hook.mixedBytes.load();
    if (before >= hook.targetBytes) return;
    const double now = quillbench::ThreadSeconds();
    if (before == 0) {
        hook.firstSeconds = now;
        hook.firstBytes = uint64_t(length);
    }
    hook.lastSeconds = now;
    if (hook.kept) {
        const uint64_t take = std::min<uint64_t>(uint64_t(length), hook.targetBytes - before) / 2;
        const int16_t* words = reinterpret_cast<const int16_t*>(stream);
        hook.kept->insert(hook.kept->end(), words, words + take);
    }
    hook.mixedBytes = before + uint64_t(length);
}

// SDL2_mixer's volume and pan as the bench gives them, from a sample's.
int SdlVolume(const Sample& s) { return int(std::pow(10.0, s.volume / 2000.0) * MIX_MAX_VOLUME); }
Uint8 SdlPan(int32_t attenuation) { return Uint8(std::pow(10.0, std::min(0, attenuation) / 2000.0) * 255); }

// SDL2_mixer set up with the samples playing from their starts, the device
// paused: opened, then Mix(), then closed.
struct SdlMixer {
    bool ready = false;
    SDL_AudioDeviceID device = 0;
    std::string file;
    std::vector<Mix_Chunk*> chunks;

    explicit SdlMixer(const std::vector<Sample>& samples) {
        file = "/dev/null";
        SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
        SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
        SDL_setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        if (Mix_OpenAudio(plat::kMixRate, AUDIO_S16SYS, 2, 1024) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        // SDL2_mixer opens a device of its own and starts it; find it, and
        // hold it paused until every channel plays from its start.
        for (SDL_AudioDeviceID id = 1; id < 64 && !device; ++id)
            if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) device = id;
        if (!device) {
            Mix_CloseAudio();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        SDL_PauseAudioDevice(device, 1);
        Mix_AllocateChannels(int(samples.size()));
        for (int i = 0; i < int(samples.size()); ++i) {
            std::vector<uint8_t> image = WavImage(samples[i]);
            Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(image.data(), int(image.size())), 1);
            chunks.push_back(chunk);
            Mix_Volume(i, SdlVolume(samples[i]));
            Mix_SetPanning(i, SdlPan(-samples[i].pan), SdlPan(samples[i].pan));
            Mix_PlayChannel(i, chunk, -1);
        }
        ready = true;
    }
    // Mixes `frames` frames; returns the audio thread's processor time per
    // frame over the frames mixed between the hook's first and last calls.
    double Mix(uint32_t frames, std::vector<int16_t>* kept) {
        hook.mixedBytes = 0;
        hook.targetBytes = uint64_t(frames) * 4;
        hook.kept = kept;
        Mix_SetPostMix(CountMixed, nullptr);
        SDL_PauseAudioDevice(device, 0);
        while (hook.mixedBytes < hook.targetBytes) std::this_thread::yield();
        SDL_PauseAudioDevice(device, 1);
        Mix_SetPostMix(nullptr, nullptr);
        const uint64_t timed = hook.mixedBytes - hook.firstBytes;
        return timed ? (hook.lastSeconds - hook.firstSeconds) / double(timed / 4) : 0;
    }
    ~SdlMixer() {
        if (!ready) return;
        Mix_HaltChannel(-1);
        for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

// The largest difference the two mixers' gains allow at any output sample:
// per buffer, its largest sample times the difference of the two gains, and a
// step of each side's truncation.
std::pair<double, double> Tolerances(const std::vector<Sample>& samples) {
    double left = 0, right = 0;
    for (const Sample& s : samples) {
        int32_t peak = 0;
        const size_t n = s.format.bitsPerSample == 16 ? s.bytes.size() / 2 : s.bytes.size();
        for (size_t i = 0; i < n; ++i) {
            int32_t v = s.format.bitsPerSample == 16 ? int16_t(s.bytes[2 * i] | s.bytes[2 * i + 1] << 8)
                                                     : (int32_t(s.bytes[i]) - 128) * 256;
            peak = std::max(peak, std::abs(v));
        }
        auto ours = [](int32_t attenuation) {
            return attenuation >= 0 ? 1.0 : std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)) / 65536.0;
        };
        const double volume = SdlVolume(s) / double(MIX_MAX_VOLUME);
        left += peak * std::abs(ours(s.volume + std::min(0, -s.pan)) - volume * SdlPan(-s.pan) / 255.0) + 2;
        right += peak * std::abs(ours(s.volume + std::min(0, s.pan)) - volume * SdlPan(s.pan) / 255.0) + 2;
    }
    return {left, right};
}

// The two mixes of one second of the samples played at the output rate;
// empty when they agree, else what differs.
std::string CompareMixes(std::vector<Sample> samples) {
    for (Sample& s : samples) {
        s.format = plat::MakePcmFormat(plat::kMixRate, s.format.channels, s.format.bitsPerSample);
    }
    std::vector<int16_t> ours, theirs;
    OursMix(samples, plat::kMixRate, &ours);
    {
        SdlMixer sdl(samples);
        if (!sdl.ready) return "SDL2_mixer cannot open its device";
        sdl.Mix(plat::kMixRate, &theirs);
    }
    if (ours.size() != theirs.size()) return "the two mixed other numbers of samples";
    const auto [left, right] = Tolerances(samples);
    for (size_t i = 0; i < ours.size(); ++i)
        if (std::abs(int32_t(ours[i]) - int32_t(theirs[i])) > (i % 2 ? right : left)) {
            char text[128];
            std::snprintf(text, sizeof text, "frame %zu %s: ours %d, SDL2_mixer's %d (allowed +-%d)", i / 2,
                          i % 2 ? "right" : "left", ours[i], theirs[i], int(i % 2 ? right : left));
            return text;
        }
    return "";
}

void BM_Mix32Buffers60s(benchmark::State& state) {
    std::vector<Sample> samples = MakeSamples();
    const std::string differ = CompareMixes(samples);
    if (!quillbench::Agree(state, differ.empty(), differ)) return;
    const uint32_t frames = kSeconds * plat::kMixRate;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours = OursMix(samples, frames, nullptr);
        SdlMixer sdl(samples);
        if (!quillbench::Agree(state, sdl.ready, "SDL2_mixer cannot open its device")) break;
        theirs = sdl.Mix(frames, nullptr) * frames;
        state.SetIterationTime(ours);
    }
    state.counters["ours_ms"] = ours * 1000;
    state.counters["sdl_mixer_ms"] = theirs * 1000;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    // Share of one core per second of sound, in percent.
    state.counters["core_percent"] = ours / kSeconds * 100;
}
BENCHMARK(BM_Mix32Buffers60s)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

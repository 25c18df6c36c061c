// The mixer: 32 looping buffers at mixed rates, volumes and pans, mixed into
// 60 s of output, beside SDL2_mixer mixing the same 32 samples (converted to
// the output format when loaded, as it does), so that the ratio shows in one
// run. SDL2_mixer runs on SDL's disk audio driver with no pacing delay; its
// time is from the start of playing until its post-mix hook has seen 60 s.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

double OursSeconds(const std::vector<Sample>& samples) {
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
    auto start = std::chrono::steady_clock::now();
    for (uint32_t done = 0; done < kSeconds * plat::kMixRate; done += 1024) {
        plat::AudioMix(out.data(), 1024);
        checksum += out[7];
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(checksum);
    for (plat::SoundBuffer* buffer : buffers) buffer->Release();
    plat::AudioCloseDevice(device);
    plat::AudioForceHeadless(false);
    return seconds;
}

std::atomic<uint64_t> mixedBytes{0};
void CountMixed(void*, Uint8*, int length) { mixedBytes += uint64_t(length); }

// Negative when SDL2_mixer cannot run here.
double SdlMixerSeconds(const std::vector<Sample>& samples) {
    std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/quill_mixer_bench.raw";
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1;
    if (Mix_OpenAudio(plat::kMixRate, AUDIO_S16SYS, 2, 1024) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    Mix_AllocateChannels(kBuffers);
    Mix_Pause(-1);
    SDL_PauseAudio(1);
    std::vector<Mix_Chunk*> chunks;
    for (int i = 0; i < kBuffers; ++i) {
        std::vector<uint8_t> image = WavImage(samples[i]);
        Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(image.data(), int(image.size())), 1);
        chunks.push_back(chunk);
        double gain = std::pow(10.0, samples[i].volume / 2000.0);
        Mix_Volume(i, int(gain * MIX_MAX_VOLUME));
        double left = std::pow(10.0, std::min(0, -samples[i].pan) / 2000.0);
        double right = std::pow(10.0, std::min(0, samples[i].pan) / 2000.0);
        Mix_SetPanning(i, Uint8(left * 255), Uint8(right * 255));
        Mix_PlayChannel(i, chunk, -1);
    }
    Mix_SetPostMix(CountMixed, nullptr);
    const uint64_t target = uint64_t(kSeconds) * plat::kMixRate * 4;
    mixedBytes = 0;
    auto start = std::chrono::steady_clock::now();
    Mix_Resume(-1);
    SDL_PauseAudio(0);
    while (mixedBytes < target) std::this_thread::yield();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Mix_HaltChannel(-1);
    for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::remove(file.c_str());
    return seconds;
}

void BM_Mix32Buffers60s(benchmark::State& state) {
    std::vector<Sample> samples = MakeSamples();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours = OursSeconds(samples);
        theirs = SdlMixerSeconds(samples);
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

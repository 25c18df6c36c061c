// The seam between the mixer and the system's audio output. The SDL form (in
// platform/sdl, where it is linked) installs itself; without one, or when it
// reports a headless driver, the mixer takes its headless form.
#pragma once

#include <cstdint>

namespace plat::audio_backend {

// Fills `frames` interleaved stereo 16-bit frames; called on the back end's
// own thread.
using MixCallback = void (*)(int16_t* out, uint32_t frames);

enum class OpenResult { Device, Headless, Failed };

// What a back end gives: Open and Close below.
struct Backend {
    OpenResult (*open)(uint32_t rate, MixCallback callback);
    void (*close)();
};
// Installs the back end (null: none, always headless).
void Install(const Backend* backend);
// Whether a back end is installed.
bool Installed();

// Starts output at `rate` Hz, stereo, 16 bits, pulling from the callback.
// Headless (also without a back end): the driver plays nothing; no thread is
// started. Failed: there is no sound device.
OpenResult Open(uint32_t rate, MixCallback callback);
// Stops output; when it returns, the callback is not running and will not run.
void Close();

} // namespace plat::audio_backend

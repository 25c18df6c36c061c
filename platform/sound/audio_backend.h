// The seam between the mixer and the system's audio output. The SDL form is
// the only real one; the mixer falls back to its headless form when the back
// end reports a headless driver.
#pragma once

#include <cstdint>

namespace plat::audio_backend {

// Fills `frames` interleaved stereo 16-bit frames; called on the back end's
// own thread.
using MixCallback = void (*)(int16_t* out, uint32_t frames);

enum class OpenResult { Device, Headless, Failed };

// Starts output at `rate` Hz, stereo, 16 bits, pulling from the callback.
// Headless: the driver plays nothing; no thread is started.
OpenResult Open(uint32_t rate, MixCallback callback);
// Stops output; when it returns, the callback is not running and will not run.
void Close();

} // namespace plat::audio_backend

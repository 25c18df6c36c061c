// The audio back end on SDL2: one output device pulling from the mixer.
#include <SDL.h>

#include <cstring>

#include "platform/base/modules.h"
#include "platform/sound/audio.h"
#include "platform/sound/audio_backend.h"

namespace plat::audio_backend {

namespace {

SDL_AudioDeviceID device = 0;
MixCallback mixCallback = nullptr;

bool IsHeadlessDriver(const char* name) {
    return name && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "disk") == 0);
}

// The sound library's error handler: the library tells of a missing card on
// its own, line by line; the player says it once.
void QuietSoundLibrary(const char*, int, const char*, int, const char*, ...) {}

// SDL's ALSA driver loads libasound at run time and the library writes its
// errors to the terminal (no card: a handful of lines at every start). When
// the library is there, it is loaded here first, as SDL loads it, and given a
// handler that writes nothing; it stays loaded, and with it the handler.
void SilenceSoundLibrary() {
    static bool done = false;
    if (done) return;
    done = true;
    ModuleHandle library = LoadModule("libasound.so.2");
    if (!library) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto setHandler = reinterpret_cast<int (*)(Handler)>(GetModuleSymbol(library, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(&QuietSoundLibrary);
}

void Pull(void*, Uint8* stream, int length) {
    mixCallback(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(length) / 4);
}

OpenResult SdlOpen(uint32_t rate, MixCallback callback) {
    if (device) return OpenResult::Device;
    if (IsHeadlessDriver(SDL_getenv("SDL_AUDIODRIVER"))) return OpenResult::Headless;
    SilenceSoundLibrary();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return OpenResult::Failed;
    if (IsHeadlessDriver(SDL_GetCurrentAudioDriver())) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return OpenResult::Headless;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(kDeviceBufferFrames);
    want.callback = Pull;
    mixCallback = callback;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return OpenResult::Failed;
    }
    SDL_PauseAudioDevice(device, 0);
    return OpenResult::Device;
}

void SdlClose() {
    if (!device) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const Backend sdlBackend{SdlOpen, SdlClose};

__attribute__((constructor)) void InstallSdlAudio() { Install(&sdlBackend); }

} // namespace

} // namespace plat::audio_backend

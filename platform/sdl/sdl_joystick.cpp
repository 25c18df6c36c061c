// Joysticks on SDL2: the first four game devices, axes 0 and 1 mapped from
// -32768..32767 to 0..65535.
#include <SDL.h>

#include "platform/window/joystick.h"

namespace plat {

namespace {

// Handles kept between calls, indexed by joystick id; null when not opened yet or when the device
// went away.
SDL_Joystick* opened[kJoystickCount] = {};
bool initialised = false;

// Used by both Caps and State; id indexes opened directly, so it must be below kJoystickCount.
SDL_Joystick* Open(uint32_t id) {
    if (!initialised) {
        // A failed start leaves the flag false, so the next call tries again.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
        initialised = true;
    }
    // Brings SDL's state up to date first, so the attachment check and the axes and buttons read
    // afterwards are current.
    SDL_JoystickUpdate();
    // Dropping a detached device's handle frees its slot, so a device at that index can be opened
    // below.
    if (opened[id] && !SDL_JoystickGetAttached(opened[id])) {
        SDL_JoystickClose(opened[id]);
        opened[id] = nullptr;
    }
    if (!opened[id] && static_cast<int>(id) < SDL_NumJoysticks()) opened[id] = SDL_JoystickOpen(static_cast<int>(id));
    return opened[id];
}

uint32_t Axis(SDL_Joystick* j, int axis) {
    // An axis the device lacks reads as centred.
    if (axis >= SDL_JoystickNumAxes(j)) return 32767;
    return static_cast<uint32_t>(static_cast<int32_t>(SDL_JoystickGetAxis(j, axis)) + 32768);
}

bool Caps(uint32_t id, JoystickCaps* out) {
    SDL_Joystick* j = Open(id);
    if (!j) return false;
    *out = JoystickCaps{};
    const int buttons = SDL_JoystickNumButtons(j);
    // SDL answers a negative count on error, which is reported as no buttons.
    out->buttonCount = static_cast<uint32_t>(buttons < 0 ? 0 : buttons);
    return true;
}

bool State(uint32_t id, JoystickState* out) {
    SDL_Joystick* j = Open(id);
    if (!j) return false;
    out->x = Axis(j, 0);
    out->y = Axis(j, 1);
    out->buttons = 0;
    const int buttons = SDL_JoystickNumButtons(j);
    // The mask has 32 bits, so button 31 is the last one reported; a negative count skips the
    // loop.
    for (int b = 0; b < buttons && b < 32; ++b) {
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    }
    return true;
}

const detail::JoystickBackend sdlJoysticks{Caps, State};

// Runs as the binary loads, so linking is enough; SDL's joystick subsystem starts only at the
// first Open.
__attribute__((constructor)) void InstallSdlJoysticks() { detail::InstallJoystickBackend(&sdlJoysticks); }

} // namespace

} // namespace plat

// Joysticks 0 to 3: their axis ranges and their state, read on demand.
//
// A real joystick (the SDL back end, when one is linked and the display is
// real) has both axes mapped to 0..65535. Headless, tests script the
// joysticks: a scripted joystick answers what was set last.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr uint32_t kJoystickCount = 4;

struct JoystickCaps {
    uint32_t xMin = 0, xMax = 65535;
    uint32_t yMin = 0, yMax = 65535;
    uint32_t buttonCount = 0;
};

struct JoystickState {
    uint32_t x = 32767;
    uint32_t y = 32767;
    uint32_t buttons = 0;   // bit n: button n + 1 down
};

// 0 when the joystick is there; non-zero (an unplugged or unknown id, or
// capabilities that cannot be read) otherwise.
uint32_t GetJoystickCaps(uint32_t id, JoystickCaps* out);
uint32_t GetJoystickState(uint32_t id, JoystickState* out);

// Scripted joysticks (tests): plugging one in makes it answer `state`.
void SetScriptedJoystick(uint32_t id, const JoystickCaps& caps, const JoystickState& state);
void SetScriptedJoystickState(uint32_t id, const JoystickState& state);
void UnplugScriptedJoystick(uint32_t id);
// A plugged-in scripted joystick whose capabilities cannot be read (its state
// still can) while `fail` holds.
void FailScriptedJoystickCaps(uint32_t id, bool fail);
void ClearScriptedJoysticks();

namespace detail {
// What a real back end answers (null: none installed).
struct JoystickBackend {
    bool (*caps)(uint32_t id, JoystickCaps* out);
    bool (*state)(uint32_t id, JoystickState* out);
};
void InstallJoystickBackend(const JoystickBackend* backend);
} // namespace detail

} // namespace plat

/*
 * Answers joystick queries from a table of scripted joysticks first, and from an installed back
 * end when the id's slot is not plugged in. Both getters end in Answer, which copies the asked
 * field out under the lock or calls the matching back end function. The getters and setters share
 * the table, and the mutex guards it.
 */
#include "platform/window/joystick.h"

#include <mutex>

#include "platform/window/display.h"

namespace plat {

namespace {

constexpr uint32_t kUnplugged = 167; // the id names no joystick that is plugged in
constexpr uint32_t kCapsUnreadable = 1; // the driver gave no capabilities

struct Scripted {
    bool plugged = false;
    bool capsFail = false;
    JoystickCaps caps;
    JoystickState state;
};

std::mutex mutex;
Scripted scripted[kJoystickCount];
const detail::JoystickBackend* backend = nullptr;

bool UseBackend() { return backend && !IsHeadless(); }

} // namespace

namespace {

// A scripted joystick's field, else the back end's answer.
template <typename T>
uint32_t Answer(uint32_t id, T* out, T Scripted::*field, bool (*const detail::JoystickBackend::*ask)(uint32_t, T*)) {
    // Checked before the id indexes the table: id 4 gives kUnplugged.
    if (id >= kJoystickCount || !out) return kUnplugged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (scripted[id].plugged) {
            *out = scripted[id].*field;
            return 0;
        }
    }
    return UseBackend() && (backend->*ask)(id, out) ? 0 : kUnplugged;
}

} // namespace

uint32_t GetJoystickCaps(uint32_t id, JoystickCaps* out) {
    if (id < kJoystickCount) {
        std::lock_guard<std::mutex> lock(mutex);
        if (scripted[id].plugged && scripted[id].capsFail) return kCapsUnreadable;
    }
    return Answer(id, out, &Scripted::caps, &detail::JoystickBackend::caps);
}

uint32_t GetJoystickState(uint32_t id, JoystickState* out) {
    return Answer(id, out, &Scripted::state, &detail::JoystickBackend::state);
}

void SetScriptedJoystick(uint32_t id, const JoystickCaps& caps, const JoystickState& state) {
    if (id >= kJoystickCount) return;
    std::lock_guard<std::mutex> lock(mutex);
    // Plugging in also clears capsFail, so FailScriptedJoystickCaps has to come after this call to
    // take effect.
    scripted[id] = {true, false, caps, state};
}

void SetScriptedJoystickState(uint32_t id, const JoystickState& state) {
    if (id >= kJoystickCount) return;
    std::lock_guard<std::mutex> lock(mutex);
    // The plugged flag stays as it was: on an unplugged slot the state is stored but not answered,
    // and SetScriptedJoystick later overwrites it.
    scripted[id].state = state;
}

void UnplugScriptedJoystick(uint32_t id) {
    if (id >= kJoystickCount) return;
    std::lock_guard<std::mutex> lock(mutex);
    scripted[id] = Scripted{};
}

void FailScriptedJoystickCaps(uint32_t id, bool fail) {
    if (id >= kJoystickCount) return;
    std::lock_guard<std::mutex> lock(mutex);
    scripted[id].capsFail = fail;
}

void ClearScriptedJoysticks() {
    std::lock_guard<std::mutex> lock(mutex);
    for (Scripted& s : scripted) s = Scripted{};
}

namespace detail {
void InstallJoystickBackend(const JoystickBackend* b) { backend = b; }
} // namespace detail

} // namespace plat

// Scripted joysticks: what is set is answered; unplugged and unknown ids fail.
#include <gtest/gtest.h>

#include "platform/window/joystick.h"

namespace {

TEST(Joysticks, ScriptedAnswersAndUnpluggedIds) {
    plat::ClearScriptedJoysticks();
    plat::JoystickCaps caps;
    plat::JoystickState state;
    // Zero means success for both queries, so any other value is a failure.
    EXPECT_NE(plat::GetJoystickCaps(0, &caps), 0u);
    EXPECT_NE(plat::GetJoystickState(0, &state), 0u);

    plat::JoystickCaps narrow;
    narrow.xMin = 10;
    narrow.xMax = 20;
    narrow.buttonCount = 4;
    plat::SetScriptedJoystick(2, narrow, {15, 0, 0x3});
    ASSERT_EQ(plat::GetJoystickCaps(2, &caps), 0u);
    EXPECT_EQ(caps.xMax, 20u);
    EXPECT_EQ(caps.buttonCount, 4u);
    ASSERT_EQ(plat::GetJoystickState(2, &state), 0u);
    EXPECT_EQ(state.x, 15u);
    EXPECT_EQ(state.buttons, 0x3u);
    plat::SetScriptedJoystickState(2, {16, 1, 0});
    ASSERT_EQ(plat::GetJoystickState(2, &state), 0u);
    EXPECT_EQ(state.x, 16u);

    // Valid ids stop below kJoystickCount, so the count itself is the first bad one; scripting
    // such an id must not make it answer.
    for (uint32_t id : {plat::kJoystickCount, 100u}) {
        plat::SetScriptedJoystick(id, narrow, {});
        EXPECT_NE(plat::GetJoystickState(id, &state), 0u) << id;
    }
    // Joystick 2 is still plugged in here, so the null pointer alone makes this fail.
    EXPECT_NE(plat::GetJoystickState(2, nullptr), 0u);
    plat::UnplugScriptedJoystick(2);
    EXPECT_NE(plat::GetJoystickState(2, &state), 0u);
}

} // namespace

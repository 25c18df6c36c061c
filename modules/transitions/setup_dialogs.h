// The effects' setup dialogs: the procedure every dialog shares and the
// module's templates (setup_dialogs.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/resources.h"
#include "platform/window/window.h"

namespace quilltrans {

// The procedure of every setup dialog: msg::InitDialog keeps the effect (the
// creation parameter) in the dialog's user data and hands the message to its
// SetupDialogProc; msg::Destroy, Paint, KeyDown, KeyUp, Command, Timer,
// HScroll, VScroll, LButtonDown and LButtonUp go to the kept effect; anything
// else, or anything before the effect is kept, answers 0.
intptr_t TransitionDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The templates 102 to 120 (registered under the module's handle when the
// first dialog is made).
const plat::DialogTemplate* SetupDialogTemplates(size_t* count);

// Takes the templates back from the platform as the module goes.
void ForgetSetupDialogs();

} // namespace quilltrans

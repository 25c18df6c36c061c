// What the run offers modules and the window hook while a system modal loop
// runs: the modal pause, and the list of modules' modeless dialogs that the
// message pump gives their keyboard messages to.
#pragma once

#include <cstdint>

#include "platform/window/window_queue.h"

namespace quillrun {

// Pauses the top application's run (or starts timer 11 on the main window
// when it keeps running) for the length of a modal loop; one level only.
void EnterModalPause();
// Undoes what EnterModalPause did.
void LeaveModalPause();

// Registers a dialog: the list's address, or the dialog itself when it was
// registered already; 0 when out of memory.
intptr_t AddModelessDialog(plat::WindowHandle dialog);
// Unregisters it; the list is freed when it becomes empty.
void RemoveModelessDialog(plat::WindowHandle dialog);
// True when a registered dialog took the message.
bool IsModelessDialogMessage(plat::Message* message);
// The dialogs registered, for tests (0 when the list does not exist).
int32_t ModelessDialogCount();

} // namespace quillrun

/*
 * Holds the top-level application's run still, or steps it by timer, while a modal loop is up, and
 * offers window messages to registered modeless dialogs. EnterModalPause raises the modalPause
 * flag and records in modalAction which branch it took; LeaveModalPause reads that record to undo
 * the same branch. An enter while the flag is up does nothing, so the first leave ends the pause.
 * The dialog list is made by the first registration and freed with the last removal, so a null
 * list means no dialogs.
 */
#include "quillrun/app/run/modal_services.h"

#include <algorithm>

#include "platform/window/dialog_box.h"
#include "quillcore/core/base/containers.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"

namespace quillrun {

namespace {

// Bit 15 of the application header's second flags word: the run keeps going
// (stepped by timer 11) while a modal loop runs.
constexpr uint16_t kFlags2KeepRunning = 0x8000;

// What EnterModalPause did, so that LeaveModalPause undoes exactly that even
// when the run's flags changed in between.
enum class ModalAction { None, PausedBefore, Paused, Timer };
ModalAction modalAction = ModalAction::None;

HandleList* modelessDialogs = nullptr;

} // namespace

void EnterModalPause() {
    RuntimeServices& services = Services();
    if (services.modalPause) return;
    services.modalPause = 1;
    // The flag stays raised even without an application, so the matching leave still has something
    // to clear.
    if (!CurrentApplication()) return;
    ApplicationRecord* top = TopLevelApplication(CurrentApplication());
    CurrentApplicationGuard keep(top);
    modalAction = ModalAction::None;
    // The depth is counted even when the run is not in its running state, because LeaveModalPause
    // lowers it whatever action was recorded.
    if (top->modalDepth++ != 0 || top->state != kStateRunning) return;
    RunHeader* rh = CurrentRunHeader();
    if (rh && rh->pauseDepth != 0) {
        top->runFlags |= kAppRunPausedBeforeModal;
        modalAction = ModalAction::PausedBefore;
        return;
    }
    top->runFlags &= static_cast<uint16_t>(~kAppRunPausedBeforeModal);
    // A run that is inside a pass is paused even if its header asks to keep running; the timer is
    // for a run caught between passes.
    if ((top->runFlags & kAppRunInPass) || !(top->header.flags2 & kFlags2KeepRunning)) {
        if (rh) {
            PauseRun();
            modalAction = ModalAction::Paused;
        }
        return;
    }
    modalAction = ModalAction::Timer;
    if (!top->timer11Running && MainWindow()) {
        // The period in milliseconds from the frame rate: 50 gives 20, 200 gives 5 and is raised
        // to 10, and 0 counts as 1 and gives 1000.
        const uint32_t period = std::max<uint32_t>(1000 / std::max<uint32_t>(top->header.frameRate, 1), 10);
        if (plat::SetTimer(MainWindow(), kModalStepTimer, period, nullptr)) top->timer11Running = 1;
    }
}

void LeaveModalPause() {
    RuntimeServices& services = Services();
    if (!services.modalPause) return;
    services.modalPause = 0;
    // Taken and reset before the early returns below, so an old action cannot be undone by a later
    // leave.
    const ModalAction action = modalAction;
    modalAction = ModalAction::None;
    if (!CurrentApplication()) return;
    ApplicationRecord* top = TopLevelApplication(CurrentApplication());
    CurrentApplicationGuard keep(top);
    if (top->modalDepth == 0) return;
    if (--top->modalDepth != 0) return;
    switch (action) {
    case ModalAction::PausedBefore:
        top->runFlags &= static_cast<uint16_t>(~kAppRunPausedBeforeModal);
        break;
    case ModalAction::Paused:
        if (CurrentRunHeader()) ResumeRun();
        break;
    case ModalAction::Timer:
        if (top->timer11Running) {
            if (MainWindow()) plat::KillTimer(MainWindow(), kModalStepTimer);
            top->timer11Running = 0;
        }
        break;
    case ModalAction::None:
        break;
    }
}

intptr_t AddModelessDialog(plat::WindowHandle dialog) {
    if (modelessDialogs && HandleList_Find(modelessDialogs, reinterpret_cast<intptr_t>(dialog)))
        return reinterpret_cast<intptr_t>(dialog);
    // Remembers whether this call made the list, so that a failed add frees an empty new list but
    // leaves an older one alone.
    bool made = false;
    if (!modelessDialogs) {
        modelessDialogs = new (std::nothrow) HandleList;
        if (!modelessDialogs) return 0;
        HandleList_Init(modelessDialogs);
        made = true;
    }
    if (!HandleList_AddLast(modelessDialogs, reinterpret_cast<intptr_t>(dialog))) {
        if (made) {
            HandleList_Free(modelessDialogs);
            delete modelessDialogs;
            modelessDialogs = nullptr;
        }
        return 0;
    }
    return reinterpret_cast<intptr_t>(modelessDialogs);
}

void RemoveModelessDialog(plat::WindowHandle dialog) {
    if (!modelessDialogs) return;
    const int32_t handle = HandleList_Find(modelessDialogs, reinterpret_cast<intptr_t>(dialog));
    if (handle) HandleList_Remove(modelessDialogs, handle);
    if (modelessDialogs->first == 0) {
        HandleList_Free(modelessDialogs);
        delete modelessDialogs;
        modelessDialogs = nullptr;
    }
}

bool IsModelessDialogMessage(plat::Message* message) {
    if (!modelessDialogs) return false;
    int32_t cursor = modelessDialogs->first;
    while (cursor) {
        // HandleList_Next also moves the cursor on, which is what ends this loop and the one in
        // ModelessDialogCount.
        auto dialog = reinterpret_cast<plat::WindowHandle>(HandleList_Next(modelessDialogs, &cursor));
        if (plat::IsDialogMessage(dialog, message)) return true;
    }
    return false;
}

int32_t ModelessDialogCount() {
    if (!modelessDialogs) return 0;
    int32_t n = 0;
    for (int32_t cursor = modelessDialogs->first; cursor; ++n) HandleList_Next(modelessDialogs, &cursor);
    return n;
}

} // namespace quillrun

// A window shell for tests of the floors below it: each routine notes its
// name in the seam log and makes no window.
#pragma once

#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/shell_services.h"

namespace quilltest {

inline void InstallRecordingShell() {
    using namespace quillrun;
    ShellServices& s = WindowShell();
    s = ShellServices{};
    s.CreateMainWindow = [] {
        RecordSeamCall("CreateMainWindow");
        return 0;
    };
    s.CreateFrameWindow = [](ApplicationRecord*, WindowContext*, uint32_t, uint32_t) {
        RecordSeamCall("CreateFrameWindow");
        return 0;
    };
    s.ResetApplicationMenu = [](ApplicationRecord*) { RecordSeamCall("ResetApplicationMenu"); };
}

} // namespace quilltest

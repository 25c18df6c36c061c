// The player's entry.
#include <cstdint>

#include "platform/base/import_table.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_constants.h"
#include "player/player_services.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/startup/startup.h"
#include "quillrun/translation/import_hooking.h"

// Hybrid-graphics drivers read these to choose the high-performance
// graphics processor; nothing in the player reads them.
extern "C" {
__attribute__((visibility("default"), used)) uint32_t NoAmdPwrXpressRequestHighPerformance = 1;
__attribute__((visibility("default"), used)) uint32_t NoNvOptimEnablement = 1;
}

int main(int argc, char** argv) {
    // The program reaches its resources through its own import table.
    plat::RegisterImportTable(quillrun::PlayerModule(), &quillrun::PlayerImports());
    // SIGINT, SIGTERM and SIGHUP become the exit command, less one the player was
    // started with ignored; they are blocked before any other thread exists, so
    // that only the watcher takes them.
    plat::BlockQuitSignals();
    // A write past the file-size limit fails like a full disk, and the
    // unpacked files are removed on the way out.
    plat::IgnoreFileSizeLimitSignal();
    plat::WatchQuitRequests(&quillrun::PostExitRequest);
    // The exit command ends the menu loop and dialog boxes on its way.
    plat::SetQuitRequestMessage(plat::msg::Command, quillrun::kCommandExit);
    quillrun::InstallPlayerServices();
    return quillrun::PlayerMain(argc, argv);
}

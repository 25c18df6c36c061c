// The player's entry.
#include <cstdint>

#include "platform/base/import_table.h"
#include "player/player_services.h"
#include "quillrun/app/base/error_messages.h"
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
    // Before any other thread exists.
    quillrun::WatchSystemQuitRequests();
    quillrun::InstallPlayerServices();
    return quillrun::PlayerMain(argc, argv);
}

#include "quillcore/core/library_main.h"

#include "platform/draw/draw.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/app/library_info.h"
#include "quillcore/core/app/library_threads.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/base/system_calls.h"
#include "quillcore/core/base/thread_attach.h"
#include "quillcore/core/kernels/tuned.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sprites/sprite.h"

namespace {

// Each area that provides services to the areas below it adds the line that
// fills its entries here.
void InstallServices() {
    plat::InstallWindowDrawing(); // device contexts over windows' pixels
    InstallSurfaceServices();     // prototypes and screen prototypes
    InstallWindowServices();      // window destruction, palettes and modes
    InstallBankServices();        // bank tables
    InstallImageServices();       // the converted-surface cache, the full-screen window
    InstallSoundServices();       // sound start-up with the sound filters, stopping an application's sound
    InstallSpriteServices();      // sprite deletion with the windows
}

void AttachThread() { LibraryMain(LIBRARY_THREAD_ATTACH); }
void DetachThread() { LibraryMain(LIBRARY_THREAD_DETACH); }

} // namespace

int LibraryMain(int reason) {
    switch (reason) {
    case LIBRARY_PROCESS_ATTACH:
        if (ThreadAttach_Loaded()) return 1;
        App_BeginLoad();
        ThreadAttach_BeginLoad({&AttachThread, &DetachThread});
        InstallServices();
        kern::ChooseTunedCode();
        LibraryInfo_RecordLoad(reinterpret_cast<const void*>(&LibraryMain));
        // The library reaches its resources through its own import table.
        plat::RegisterImportTable(GetLibraryInstance(), &LibraryImports());
        ScreenModes_Reset();
        Palette_ProcessStart();
        ScreenModes_DetectDesktop();
        InitSurfaceLibrary();
        return 1;
    case LIBRARY_THREAD_ATTACH:
        Palette_ThreadStart();
        return 1;
    case LIBRARY_THREAD_DETACH:
        Palette_ThreadEnd();
        App_FreeThreadList();
        return 1;
    case LIBRARY_PROCESS_DETACH:
        if (!ThreadAttach_Loaded()) return 1;
        plat::UnregisterImportTable(GetLibraryInstance(), &LibraryImports());
        FreeThreadData();
        // Nothing of this load outlives it: the start-up list, the
        // prototypes (when a thread never ended its start; before the
        // palettes that 8-bit prototypes hold go) and the modules.
        LibraryThreads_EndLoad();
        Palette_ProcessEnd();
        App_EndLoad();
        DisplayModules_Reset();
        ThreadAttach_EndLoad();
        return 1;
    default:
        return 1;
    }
}

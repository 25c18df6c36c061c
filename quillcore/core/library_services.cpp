#include "quillcore/core/library_services.h"

#include "platform/draw.h"
#include "quillcore/core/surface_prototypes.h"
#include "quillcore/core/window.h"
#include "quillcore/media/bank_tables.h"
#include "quillcore/media/sprite.h"

LibraryServices& GetLibraryServices() {
    static LibraryServices services;
    return services;
}

// Each area that provides services adds the line that fills its entries here.
void InstallLibraryServices() {
    plat::InstallWindowDrawing(); // device contexts over windows' pixels
    InstallSurfaceServices();     // prototypes and screen prototypes
    InstallWindowServices();      // window destruction, palettes and modes
    InstallBankServices();        // bank tables and the converted-surface cache
    InstallSpriteServices();      // sprite deletion with the windows
}

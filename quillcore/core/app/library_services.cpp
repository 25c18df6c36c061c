#include "quillcore/core/app/library_services.h"

#include "platform/draw.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/window.h"

LibraryServices& GetLibraryServices() {
    static LibraryServices services;
    return services;
}

// Each area that provides services adds the line that fills its entries here.
void InstallLibraryServices() {
    plat::InstallWindowDrawing(); // device contexts over windows' pixels
    InstallSurfaceServices();     // prototypes and screen prototypes
    InstallWindowServices();      // window destruction, palettes and modes
}

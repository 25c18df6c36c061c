#include "quillcore/core/library_services.h"

#include "quillcore/core/surface_prototypes.h"

LibraryServices& GetLibraryServices() {
    static LibraryServices services;
    return services;
}

// Each area that provides services adds the line that fills its entries here.
void InstallLibraryServices() {
    InstallSurfaceServices(); // prototypes and screen prototypes
}

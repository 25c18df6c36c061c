#include "quillcore/core/library_services.h"

LibraryServices& GetLibraryServices() {
    static LibraryServices services;
    return services;
}

// Each area that provides services adds the line that fills its entries here.
void InstallLibraryServices() {}

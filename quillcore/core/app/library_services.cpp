/*
 * Holds the one service table, built on the first call.
 */
#include "quillcore/core/app/library_services.h"

LibraryServices& GetLibraryServices() {
    static LibraryServices services;
    return services;
}

// The image area's services, installed by the library's composition root.
#include "quillcore/core/app/library_services.h"
#include "quillcore/media/images/image_surface.h"

void InstallImageServices() {
    GetLibraryServices().purgeSurfaceCache = Bank_PurgeSurfaceCache;
    ResetSurfaceCacheState();
    ResetFullScreenState();
}

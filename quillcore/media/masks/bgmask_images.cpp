// Stamping the masks of bank images into the background planes.
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/masks/bgmask_internal.h"
#include "quillcore/media/masks/mask_bank.h"

// Looks up the image's full mask, building it on demand, and stamps it into both planes; the plane
// check comes first, so a window without planes never causes a mask to be built.
void BgMask_PutImageMask(WindowContext* window, uint32_t image, int32_t x, int32_t y, int32_t valueBits) {
    if (!bgmask::HasPlanes(window)) return;
    BgMask_PutMask(window, Bank_GetImageMask(window->app, image, 0), x, y, BGMASK_BOTH, valueBits);
}

void BgMask_PutImagePlatform(WindowContext* window, uint32_t image, int32_t x, int32_t y) {
    if (!bgmask::HasPlanes(window)) return;
    BgMask_PutPlatformMask(window, Bank_GetImageMask(window->app, image, 0), x, y);
}

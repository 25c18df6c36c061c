/*
 * Makes zero-filled work surfaces, a DIB section with its own context for type 2 and a memory
 * buffer for other types.
 */
#include "quillcore/core/draw_seams.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "quillcore/core/dc_surface.h"
#include "quillcore/core/surface_software.h"

namespace drawseam {

cSurfaceImplementation* NewSurface(int32_t type, int32_t depth, int32_t width, int32_t height) {
    // Rounds up to one of five depths: 1 and 4 become 8, 12 becomes 15, 20 becomes 24.
    const int32_t normal = depth <= 8 ? 8 : depth <= 15 ? 15 : depth == 16 ? 16 : depth <= 24 ? 24 : 32;
    width = std::max(width, 1);
    height = std::max(height, 1);
    cSurfaceImplementation* made = nullptr;
    if (type == 2) {
        // An empty object of the class and depth makes the new one, as a
        // prototype does.
        cDIBDCSurface like;
        if (like.SetDepth(normal)) made = like.NewInstance(width, height);
    } else {
        auto* buffer = new (std::nothrow) cBufferSurface();
        if (buffer && buffer->SetDepth(normal) && buffer->AllocBuffer(width, height)) made = buffer;
        else if (buffer) buffer->Delete();
    }
    // Rows are cleared one at a time because the step between rows is kept apart from the pitch.
    if (made && made->row0)
        for (int32_t y = 0; y < made->height; ++y)
            std::memset(made->row0 + ptrdiff_t{y} * made->rowStep, 0, static_cast<size_t>(made->pitch));
    return made;
}

} // namespace drawseam

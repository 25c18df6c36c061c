/*
 * Saves an image held by the Steam client as a PNG file, using the runtime library's own surfaces
 * and picture filters. The pixels are read as RGBA, copied one at a time into a colour surface and
 * its separate alpha surface, and passed to the library's save function. Nothing is drawn or saved
 * unless every library function needed was found.
 */
#include <cstdint>
#include <type_traits>
#include <vector>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/kit.h"
#include "platform/base/exports.h"
#include "quillcore/core/exports.h"

// Declared only: pointers to these types are passed along here and never dereferenced.
class cSurfaceHandle;
class cSurfaceImplementation;
class CImageFilterMgr;

namespace vaporhub {

namespace {

// The runtime library's surface and picture operations, bound once by
// ordinal from its export list in the process.
struct PictureLibrary {
    cSurfaceHandle* (*newSurfaceHandle)() = nullptr;
    void (*freeSurfaceHandle)(cSurfaceHandle*) = nullptr;
    int32_t (*getSurfacePrototype)(cSurfaceHandle**, int32_t, int32_t, int32_t) = nullptr;
    cSurfaceImplementation* (*create)(cSurfaceHandle*, int32_t, int32_t, const cSurfaceHandle*) = nullptr;
    uint8_t* (*createAlpha)(cSurfaceHandle*) = nullptr;
    cSurfaceHandle* (*getAlphaSurface)(cSurfaceHandle*) = nullptr;
    void (*setPixel)(cSurfaceHandle*, int32_t, int32_t, uint32_t) = nullptr;
    void (*setPixelIndex)(cSurfaceHandle*, int32_t, int32_t, uint32_t) = nullptr;
    int32_t (*saveFile)(CImageFilterMgr*, const char16_t*, cSurfaceHandle*, uint32_t) = nullptr;
    // True only when all nine pointers above were found, so callers test this once and not each
    // pointer.
    bool complete = false;
};

const PictureLibrary& Pictures() {
    // Initialised on the first call, which C++ guarantees to happen once even with several
    // threads. A failed lookup is kept as well and not tried again.
    static const PictureLibrary lib = [] {
        PictureLibrary l;
        const QuillExport* table = nullptr;
        int count = 0;
        if (void* entry = FindProcessSymbol("quillcore_exports", "quillcore.so"))
            table = reinterpret_cast<const QuillExport* (*)(int*)>(entry)(&count);
        bool all = table != nullptr;
        // The pointer type comes from the member being filled, so that member's declaration must
        // match the real function; the cast checks nothing. The scan has no early exit, so the
        // last entry with the ordinal wins. A missing or null address makes the whole library
        // incomplete.
        auto bind = [&](auto& out, int ordinal) {
            using Pointer = std::remove_reference_t<decltype(out)>;
            out = nullptr;
            for (int i = 0; table && i < count; ++i)
                if (table[i].ordinal == ordinal) out = reinterpret_cast<Pointer>(table[i].address);
            all = all && out;
        };
        bind(l.newSurfaceHandle, 173);
        bind(l.freeSurfaceHandle, 174);
        bind(l.getSurfacePrototype, 172);
        bind(l.create, 372);
        bind(l.createAlpha, 375);
        bind(l.getAlphaSurface, 823);
        bind(l.setPixel, 745);
        bind(l.setPixelIndex, 744);
        bind(l.saveFile, 1030);
        l.complete = all;
        return l;
    }();
    return lib;
}

// Reads from the lowest byte up: 0x50 P, 0x4E N, 0x47 G, 0x20 space.
constexpr uint32_t kFilterPng = 0x20474E50; // "PNG "

} // namespace

bool SaveSteamImageAsPng(int32_t image, const std::u16string& path) {
    ExtensionKit* kit = Kit();
    RuntimeServices* services = kit ? kit->services : nullptr;
    CImageFilterMgr* filters = services ? reinterpret_cast<CImageFilterMgr*>(services->imageFilters) : nullptr;
    if (!filters || path.empty()) return false;
    ISteamUtils* utils = SteamUtils();
    uint32_t width = 0, height = 0;
    if (!utils || !utils->GetImageSize(image, &width, &height) || width == 0 || height == 0) return false;
    // The client's images are small; refuse sizes whose buffer would not fit.
    if (width > 16384 || height > 16384) return false;
    // Four bytes per pixel. At the limit of 16384 by 16384 this is 1,073,741,824 bytes, which
    // still fits the int32_t size passed below.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    if (!utils->GetImageRGBA(image, pixels.data(), static_cast<int32_t>(pixels.size()))) return false;
    const PictureLibrary& lib = Pictures();
    if (!lib.complete) return false;
    cSurfaceHandle* prototype = nullptr;
    if (!lib.getSurfacePrototype(&prototype, 24, 0, 0) || !prototype) return false;
    cSurfaceHandle* surface = lib.newSurfaceHandle();
    if (!surface) return false;
    // No early return from here on, so the single free at the end covers failure and success
    // alike.
    bool saved = false;
    if (lib.create(surface, static_cast<int32_t>(width), static_cast<int32_t>(height), prototype) &&
        lib.createAlpha(surface)) {
        cSurfaceHandle* alpha = lib.getAlphaSurface(surface);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                // Red goes into the lowest byte: R 0x11, G 0x22, B 0x33 become 0x332211. The
                // fourth byte goes to the alpha surface.
                lib.setPixel(surface, static_cast<int32_t>(x), static_cast<int32_t>(y),
                             p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16));
                if (alpha) lib.setPixelIndex(alpha, static_cast<int32_t>(x), static_cast<int32_t>(y), p[3]);
            }
        if (alpha) lib.freeSurfaceHandle(alpha);
        saved = lib.saveFile(filters, path.c_str(), surface, kFilterPng) != 0;
    }
    lib.freeSurfaceHandle(surface); // destroys the surface, then frees the handle
    return saved;
}

} // namespace vaporhub

// Device contexts over windows' pixels, handed to the window layer.
#include <memory>

#include "platform/draw/draw.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/window.h"

namespace plat {

namespace {

bool DescribeWindowPixels(const void* user, DrawTarget* out) {
    const auto* pixels = static_cast<const WindowPixels*>(user);
    if (!pixels || !pixels->pixels || pixels->width <= 0 || pixels->height <= 0) return false;
    out->pixels = reinterpret_cast<uint8_t*>(pixels->pixels);
    out->width = pixels->width;
    out->height = pixels->height;
    out->pitch = pixels->pitch;
    out->depth = pixels->depth;
    out->colours = nullptr;
    out->colourCount = 0;
    return true;
}

uintptr_t AcquireDC(WindowHandle window, bool wholeWindow, const Rect* clip) {
    std::shared_ptr<const WindowPixels> pixels = wholeWindow ? GetWindowPixels(window) : GetClientPixels(window);
    if (!pixels) return 0;
    TargetSource source;
    source.describe = &DescribeWindowPixels;
    source.user = std::shared_ptr<const void>(pixels, pixels.get());
    DC* dc = NewSourceDC(std::move(source));
    if (dc && clip) IntersectClip(dc, clip->left, clip->top, clip->right, clip->bottom);
    return reinterpret_cast<uintptr_t>(dc);
}

void ReleaseDC(WindowHandle, uintptr_t dc) { DeleteDeviceContext(reinterpret_cast<DC*>(dc)); }

} // namespace

void InstallWindowDrawing() {
    static const DeviceContextProvider provider{&AcquireDC, &ReleaseDC};
    SetDeviceContextProvider(&provider);
    // The controls draw through these: from now on a module can make them
    // as child windows of its own, without a dialog box.
    detail::RegisterControlClasses();
}

} // namespace plat

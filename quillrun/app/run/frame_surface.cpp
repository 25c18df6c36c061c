/*
 * Carries one tick's picture from the start of drawing to the frame surface. ClearFrameSurface
 * begins rendering on the intermediate surface when the frame has one, else on the frame surface
 * itself. PresentFrame must follow it: it ends the rendering and copies, crops or stretches the
 * intermediate onto the frame surface through the frame's ink effect. Without a display module no
 * rendering is begun, and PresentFrame draws the listed sub-applications instead. The intermediate
 * surface and the effect object hang on the frame record and are made on need, so after
 * FrameSurfaceCallback drops the surface the next ClearFrameSurface can make it again.
 */
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/transitions.h"

#include <algorithm>
#include <cstdlib>

#include "platform/window/window.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "platform/window/window_constants.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/data/effects.h"

namespace quillrun {

namespace {

constexpr int32_t kLayerSurfaceType = 5;
constexpr uint32_t kOpaque = 0xFF000000;
constexpr uint32_t kInkEffectObject = 13;
// Only the low 12 bits of the ink word choose the effect: 0x100D masks to 0x00D, which is 13 and
// so counts as the effect object.
constexpr uint32_t kInkEffectMask = 0xFFF;
// A transparent colour that no colour value (red, green, blue in bits 0-23) equals.
constexpr uint32_t kNoTransparentColour = 0xFFFFFFFF;
constexpr int32_t kStateFadeOut = 4;

// When this bit of the screen mode word is set, a new intermediate surface gets neither a
// transparent colour nor a render scale.
bool OlderModule() { return (ScreenModeWord() & 0x80) != 0; }

// The frame's application: the current one.
ApplicationRecord* OwnerOf(FrameRecord*) { return CurrentApplication(); }

// Needs both a parent and the flag, so a top application does not count even when the flag is set.
bool OwnWindow(const ApplicationRecord* app) { return app->parent && (app->creationFlags & kCreationOwnWindow); }

// A missing options block, or one under 4 bytes, reads as no options set.
uint32_t OptionsWord(const ApplicationRecord* app) {
    return app->options && app->optionsSize >= 4 ? LoadLE32(app->options) : 0;
}

// A nonzero answer proves that the block exists and holds at least 16 bytes. GetFrameShaderEffect
// relies on this when it reads offsets 4 and 8 without a check of its own.
uint32_t FrameInkEffect(const FrameRecord* frame) {
    return frame->frameEffect && frame->frameEffectSize >= 16 ? LoadLE32(frame->frameEffect) : 0;
}

bool ValidSurface(const cSurfaceHandle* surface) { return surface && surface->IsValid(); }

bool TopInFullScreen(const ApplicationRecord* app) { return !app->parent && app->fullScreen; }

} // namespace

// The outputs are zeroed first, so a null application gives an empty rectangle. When there is no
// window, or its client rectangle can't be read, the window record's logical size stands in and
// the origin stays (0, 0).
void FrameClientRect(ApplicationRecord* app, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    *x = *y = *width = *height = 0;
    if (!app) return;
    plat::WindowHandle window = app->frameWindowRecord ? app->frameWindowRecord->window : nullptr;
    plat::Rect client{};
    if (window && plat::GetClientRect(window, &client)) {
        *width = client.right - client.left;
        *height = client.bottom - client.top;
        if (TopInFullScreen(app)) {
            plat::Point origin{0, 0};
            // Turns the frame window's own (0, 0) into the parent's client coordinates; a window
            // without a parent keeps (0, 0).
            if (plat::WindowHandle main = plat::GetParent(window)) plat::MapWindowPoints(window, main, &origin, 1);
            *x = origin.x;
            *y = origin.y;
        }
    } else if (app->frameWindowRecord) {
        *width = app->frameWindowRecord->logicalWidth;
        *height = app->frameWindowRecord->logicalHeight;
    }
}

int32_t FrameNeedsEffectSurface(FrameRecord* frame) {
    ApplicationRecord* app = OwnerOf(frame);
    if (!frame || !app || (frame->flags & kFrameNoSurface) || !DisplayModuleInUse()) return 0;
    // Each of these reasons is enough by itself, whatever the sizes or the screen mode.
    if (frame->alwaysIntermediate || app->effectsInUse || (OptionsWord(app) & kOptionsForceIntermediate) ||
        FrameInkEffect(frame) != 0)
        return 1;
    // What remains is a full-screen top application whose frame surface does not match the screen:
    // 640x480 on a 1920x1080 screen answers 1, while 1920x1080 answers 0 and is drawn into
    // directly.
    if (!TopInFullScreen(app) || !ValidSurface(frame->surface)) return 0;
    int32_t width = 0;
    int32_t height = 0;
    ScreenSize(&width, &height);
    return frame->surface->GetWidth() != width || frame->surface->GetHeight() != height ? 1 : 0;
}

// Does nothing when the frame already has an intermediate surface. On any failure the pointer
// stays null, and ClearFrameSurface then begins the tick on the frame surface itself.
void CreateFrameEffectSurface(FrameRecord* frame) {
    ApplicationRecord* app = OwnerOf(frame);
    if (!frame || frame->intermediateSurface || !FrameNeedsEffectSurface(frame) || !ValidSurface(frame->surface)) return;
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, frame->surface->GetDepth(), kLayerSurfaceType,
                        frame->surface->GetDisplayModuleKind());
    if (!ValidSurface(prototype)) return;
    int32_t width = frame->surface->GetWidth();
    int32_t height = frame->surface->GetHeight();
    // In full screen the frame surface can be larger than the application's window: a 1920x1080
    // surface with a 640x480 window size in the header gives a 640x480 intermediate, which
    // PresentFrame then fits to the client area.
    if (TopInFullScreen(app)) {
        width = std::min<int32_t>(width, app->header.windowWidth);
        height = std::min<int32_t>(height, app->header.windowHeight);
    }
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!surface) return;
    surface->Create(width, height, prototype);
    // The handle can exist without a usable surface behind it, so it is freed here and never
    // reaches the frame.
    if (!surface->IsValid()) {
        FreeSurfaceHandle(surface);
        return;
    }
    if (!OlderModule()) {
        surface->SetTransparentColor(kNoTransparentColour);
        if (app->shaderEffectInUse) surface->SetRenderScale(1.0f);
    }
    frame->intermediateSurface = surface;
}

// The pointer has to be cleared as well, because CreateFrameEffectSurface returns at once while it
// is set.
void FreeFrameEffectSurface(FrameRecord* frame) {
    if (!frame) return;
    FreeSurfaceHandle(frame->intermediateSurface);
    frame->intermediateSurface = nullptr;
}

// The new block belongs to the frame. A block that is already there is not enlarged: one that is
// too short stays in place and the answer is null.
uint8_t* MakeFrameEffectRecord(FrameRecord* frame) {
    if (!frame) return nullptr;
    if (frame->frameEffect) return frame->frameEffectSize >= kFrameEffectRecordSize ? frame->frameEffect : nullptr;
    auto* block = static_cast<uint8_t*>(std::calloc(1, kFrameEffectRecordSize));
    if (!block) return nullptr;
    // Offset 8 is the effect index, the one field whose empty value is not the zero that calloc
    // left.
    StoreLE32(block + 8, 0xFFFFFFFFu);
    frame->frameEffect = block;
    frame->frameEffectSize = kFrameEffectRecordSize;
    return block;
}

// The object is kept on the frame and answered by later calls until ReleaseFrameEffect clears it.
// The definition starts after the 8-byte head, so a 16-byte block passes 8 bytes of it.
CEffectEx* GetFrameShaderEffect(FrameRecord* frame) {
    if (!frame) return nullptr;
    if (!frame->effect && (FrameInkEffect(frame) & kInkEffectMask) == kInkEffectObject)
        frame->effect = CreateEffectWithParams(OwnerOf(frame), frame->frameEffect + 8, frame->frameEffectSize - 8,
                                               LoadLE32(frame->frameEffect + 4));
    return frame->effect;
}

// Clearing the pointer lets GetFrameShaderEffect build a new object from the block as it then
// stands.
void ReleaseFrameEffect(FrameRecord* frame) {
    if (!frame) return;
    DeleteEffect(frame->effect);
    frame->effect = nullptr;
}

// For ink effect 13 the answer is a pointer in integer form. The frame goes on owning that object,
// so the value must not be used after ReleaseFrameEffect.
uintptr_t GetFrameEffectParam(FrameRecord* frame) {
    if (!frame || !frame->frameEffect || frame->frameEffectSize < 16) return 0;
    if ((FrameInkEffect(frame) & kInkEffectMask) == kInkEffectObject)
        return reinterpret_cast<uintptr_t>(GetFrameShaderEffect(frame));
    return LoadLE32(frame->frameEffect + 4);
}

// Without a run header or a window the picture counts as not held.
bool FramePictureHeld() {
    RunHeader* rh = CurrentRunHeader();
    const WindowContext* window = rh ? rh->frameWindowRecord : nullptr;
    return window && (window->secondFlags & WINDOW_PIXELS_HELD);
}

// While the picture is held nothing is begun here, and PresentFrame leaves by the same test
// without ending anything.
void ClearFrameSurface(int32_t clear) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame || !DisplayModuleInUse() || !ValidSurface(frame->surface) || FramePictureHeld()) return;
    if (frame->intermediateSurface) {
        if (frame->alwaysIntermediate) {
            // Cleared before the question is asked, since FrameNeedsEffectSurface answers 1 as
            // long as it is set. A frame that has the flag and no other reason therefore gets its
            // intermediate surface in one tick and loses it at the start of the next.
            frame->alwaysIntermediate = 0;
            if (FrameNeedsEffectSurface(frame))
                CreateFrameEffectSurface(frame);
            else
                FreeFrameEffectSurface(frame);
        }
    } else {
        CreateFrameEffectSurface(frame);
    }
    // The alpha byte is forced to full: 0x00336699 becomes 0xFF336699.
    const uint32_t background = kOpaque | (frame->background & 0xFFFFFF);
    if (frame->intermediateSurface) {
        // The frame surface is begun first and the intermediate inside it; PresentFrame ends them
        // in the reverse order. With kFrameKeepBorders the frame surface is not cleared here,
        // which is why PresentFrame paints the border bands itself.
        frame->surface->BeginRendering(!(frame->flags & kFrameKeepBorders),
                                       kOpaque | (app->header.borderColour & 0xFFFFFF));
        frame->intermediateSurface->BeginRendering(clear, background);
    } else {
        frame->surface->BeginRendering(clear, background);
    }
}

void PresentFrame() {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame) return;
    if (FramePictureHeld()) {
        // The objects add themselves again when they display.
        HandleList_Free(&frame->subApplications);
        HandleList_Init(&frame->subApplications);
        return;
    }
    if (!DisplayModuleInUse()) {
        DrawSubApplicationSurfaces(app, frame);
        return;
    }
    cSurfaceHandle* intermediate = frame->intermediateSurface;
    cSurfaceHandle* surface = frame->surface;
    // The intermediate's rendering has to end before it can serve as the source of a copy. If that
    // fails the copy is skipped, but the frame surface's rendering is still ended below.
    if (intermediate && intermediate->EndRendering() && ValidSurface(surface)) {
        int32_t x0 = 0, y0 = 0, w = 0, h = 0;
        FrameClientRect(app, &x0, &y0, &w, &h);
        const int32_t iw = intermediate->GetWidth();
        const int32_t ih = intermediate->GetHeight();
        // Fills the four bands around the client area. With a 1920x1080 screen and a 1440x1080
        // client area at x 240, the left band is 240 wide, the right one 1920 - 1440 - 240 = 240,
        // and the top and bottom ones are empty.
        if (TopInFullScreen(app) && (frame->flags & kFrameKeepBorders)) {
            int32_t sw = 0, sh = 0;
            ScreenSize(&sw, &sh);
            if (iw != sw || ih != sh) {
                const uint32_t border = app->header.borderColour & 0xFFFFFF;
                if (x0 > 0 && sh > 0) surface->FillRect(0, 0, x0, sh, border);
                if (sw - w - x0 > 0 && sh > 0) surface->FillRect(x0 + w, 0, sw - w - x0, sh, border);
                if (y0 > 0 && sw > 0) surface->FillRect(0, 0, sw, y0, border);
                if (sh - h - y0 > 0 && sw > 0) surface->FillRect(0, y0 + h, sw, sh - h - y0, border);
            }
        }
        const uint32_t ink = FrameInkEffect(frame);
        const uintptr_t parameter = GetFrameEffectParam(frame);
        // An intermediate of the client's size, or a sub-application in its own window, is copied
        // unscaled.
        if ((iw == w && ih == h) || OwnWindow(app)) {
            // This copy uses the intermediate's full size, even if the client area differs.
            intermediate->Blit(surface, x0, y0, 0, 0, iw, ih, 0, ink, parameter, 0);
        } else if (app->parent && !(app->creationFlags & kCreationStretch)) {
            // A sub-application without the stretch flag is cropped: an 800 wide intermediate in a
            // 640 wide client area copies its left 640 columns.
            intermediate->Blit(surface, x0, y0, 0, 0, std::min(iw, w), std::min(ih, h), 0, ink, parameter, 0);
        } else {
            const uint32_t smooth = (OptionsWord(app) & kOptionsSmoothStretch) ? STRETCH_FLAG_SMOOTH : 0;
            intermediate->StretchBlit(surface, x0, y0, w, h, 0, 0, iw, ih, 0, ink, parameter, smooth);
        }
    }
    // Also reached without an intermediate surface, where the tick was drawn straight into this
    // one.
    if (ValidSurface(surface)) surface->EndRendering();
}

// Uses up the list: after the entries are drawn it is emptied, so an object shows in the next
// picture only if it has added itself again.
void DrawSubApplicationSurfaces(ApplicationRecord* app, FrameRecord* frame) {
    if (!app || !frame || !frame->subApplications.first || !ValidSurface(frame->surface)) return;
    int32_t offsetX = 0, offsetY = 0;
    if (TopInFullScreen(app)) {
        int32_t w = 0, h = 0;
        FrameClientRect(app, &offsetX, &offsetY, &w, &h);
    }
    int32_t cursor = frame->subApplications.first;
    while (cursor) {
        // The cursor moves on here, before any test, so the skips below cannot stall the loop.
        auto* object = reinterpret_cast<ObjectRecord*>(HandleList_Next(&frame->subApplications, &cursor));
        SubApplicationView view{};
        if (!object || !Objects().DescribeSubApplication || !Objects().DescribeSubApplication(object, &view)) continue;
        ApplicationRecord* sub = view.application;
        FrameRecord* subFrame = sub ? sub->currentFrame : nullptr;
        if (!subFrame || !ValidSurface(subFrame->surface)) continue;
        cSurfaceHandle* source = subFrame->surface;
        // Places wrap at 32 bits, as the sprites' do.
        const int32_t x = WrapAdd(WrapSub(view.x, frame->scrollX), offsetX);
        // A view at 300 in a frame scrolled by 120, with the client origin at 60, lands at 300 -
        // 120 + 60 = 240.
        const int32_t y = WrapAdd(WrapSub(view.y, frame->scrollY), offsetY);
        int32_t w = source->GetWidth();
        int32_t h = source->GetHeight();
        // Stretching takes the view's size; clipping only shrinks to it, so a source smaller than
        // the view keeps its own size; with neither flag the whole source is drawn.
        if (sub->creationFlags & kCreationStretch) {
            w = view.width;
            h = view.height;
            source->StretchBlit(frame->surface, x, y, w, h, 0, 0, source->GetWidth(), source->GetHeight(), 0, 0, 0, 0);
        } else {
            if (sub->creationFlags & kCreationClip) {
                w = std::min(w, view.width);
                h = std::min(h, view.height);
            }
            source->Blit(frame->surface, x, y, 0, 0, w, h, 0, 0, 0, 0);
        }
        // Without a display module the window must be told which area changed. For x 2147483600
        // and a width of 100 the right edge is clamped to 2147483647 instead of wrapping to a
        // negative number.
        if (!DisplayModuleInUse() && app->frameWindowRecord)
            // The far edges in 64 bits: the place wraps, the edge does not.
            Window_AddUpdateRect4(app->frameWindowRecord, x, y, ClampToInt32(int64_t{x} + w),
                                  ClampToInt32(int64_t{y} + h));
    }
    // The objects add themselves again when they display.
    HandleList_Free(&frame->subApplications);
    HandleList_Init(&frame->subApplications);
}

void FrameSurfaceCallback(int32_t, uintptr_t application) {
    auto* app = reinterpret_cast<ApplicationRecord*>(application);
    if (!app) return;
    FrameRecord* frame = app->currentFrame;
    if (frame) {
        // ClearFrameSurface makes the surface again at the next tick if the frame still needs one.
        FreeFrameEffectSurface(frame);
        if (OwnWindow(app) && ValidSurface(frame->surface))
            frame->surface->DropDeviceResources();
        // A running transition is ended too, with 1 only when the application is in the fade-out
        // state.
        if (frame->transition) EndTransition(app, app->state == kStateFadeOut ? 1 : 0);
    }
    if (Objects().FreeObjectTransitions) Objects().FreeObjectTransitions();
    FreeSurfaceHandle(app->effectsSurface);
    app->effectsSurface = nullptr;
    // The window's cached surface: the sprites' background store goes with
    // the device resources it was made on.
    if (WindowContext* window = app->frameWindowRecord) {
        FreeSurfaceHandle(window->secondSurface);
        window->secondSurface = nullptr;
        window->secondImpl = nullptr;
    }
}

// The list holds bare object pointers that DrawSubApplicationSurfaces later turns back into
// objects, so an object must be taken out before its memory goes. A handle of 0 means it was not
// listed.
void UnlinkSubApplicationSurface(FrameRecord* frame, ObjectRecord* object) {
    if (!frame || !object) return;
    const int32_t handle = HandleList_Find(&frame->subApplications, reinterpret_cast<intptr_t>(object));
    if (handle) HandleList_Remove(&frame->subApplications, handle);
}

// The button and the double-click bit combine: a right double click gives 2 | 0x100 = 0x102.
int32_t ClickKindOfMessage(uint32_t message) {
    namespace msg = plat::msg;
    constexpr int32_t kDouble = 0x100;
    switch (message) {
    case msg::LButtonDown: return 0;
    case msg::MButtonDown: return 1;
    case msg::RButtonDown: return 2;
    case msg::LButtonDoubleClick: return kDouble;
    case msg::MButtonDoubleClick: return 1 | kDouble;
    case msg::RButtonDoubleClick: return 2 | kDouble;
    default: return -1;
    }
}

int32_t RouteClickToSubApplication(uint32_t message, uint32_t point) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame || !Objects().NextSubApplicationObject || !Objects().DescribeSubApplication) return 0;
    // The casts keep the sign, so a low word of 0xFFF6 is -10, a point left of the client area.
    const int32_t px = static_cast<int16_t>(point & 0xFFFF);
    const int32_t py = static_cast<int16_t>(point >> 16);
    for (ObjectRecord* object = Objects().NextSubApplicationObject(nullptr); object;
         object = Objects().NextSubApplicationObject(object)) {
        SubApplicationView view{};
        if (!Objects().DescribeSubApplication(object, &view) || !view.application) continue;
        if (!OwnWindow(view.application) || !view.visible) continue;
        // 64 bits keep the subtraction and the far-edge sums below from overflowing.
        const int64_t x = int64_t{view.x} - frame->scrollX;
        const int64_t y = int64_t{view.y} - frame->scrollY;
        // The far edges are outside: a view at 100 with a width of 50 takes 100 to 149.
        if (px < x || py < y || px >= x + view.width || py >= y + view.height) continue;
        // The click events are raised with the sub-application as the current one, and the
        // previous one must be put back before returning. A message that is no click raises
        // nothing, yet still answers 1 because the point was inside.
        ApplicationRecord* previous = SetCurrentApplication(view.application);
        const int32_t kind = ClickKindOfMessage(message);
        if (kind >= 0 && Events().RaiseMouseClickEvents) Events().RaiseMouseClickEvents(kind);
        SetCurrentApplication(previous);
        return 1;
    }
    return 0;
}

} // namespace quillrun

#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/frame_exit.h"
#include "quillrun/app/run/frame_pass.h"

#include <algorithm>
#include <vector>

#include "platform/base/time.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_display.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillrun/app/data/extension_host.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/transitions.h"

namespace quillrun {

namespace {

constexpr int32_t kMaskMarginX = 64;
constexpr int32_t kMaskMarginY = 16;
constexpr uint16_t kBackdropTypeLimit = 1;    // types 0 and 1 are backdrops
constexpr uint16_t kAppFlags1Maximise = 0x200;
constexpr uint16_t kAppFlags2NoMaximise = 0x400;
constexpr uint16_t kUnmappedHandle = 0xFFFF;
constexpr int32_t kErrorNoSurface = 8; // the frame surface cannot be made

bool Valid(const cSurfaceHandle* surface) { return surface && surface->IsValid(); }

// Step 4: the frame surface, made the frame window's logical screen. The
// previous logical screen is answered (the caller frees it once the fade-in
// has had it); 8 when no surface can be made.
int32_t MakeFrameSurface(ApplicationRecord* app, FrameRecord* frame, cSurfaceHandle** previousScreen) {
    WindowContext* window = app->frameWindowRecord;
    *previousScreen = nullptr;
    if (!window) return 0;
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!surface) return kErrorNoSurface;
    surface->Create(frame->visibleWidth, frame->visibleHeight, app->surfacePrototype);
    if (!surface->IsValid()) {
        FreeSurfaceHandle(surface);
        return kErrorNoSurface;
    }
    surface->AddCallback(reinterpret_cast<SurfaceCallback>(&FrameSurfaceCallback), reinterpret_cast<uintptr_t>(app));
    if (app->shaderEffectInUse) surface->SetRenderScale(1.0f);
    surface->SetRenderMode(app->values224D[0]);
    *previousScreen = window->screen;
    Window_SetLogicalScreen(window, surface);
    frame->surface = surface;
    if (frame->flags & kFrameKeepLastImage) {
        cSurfaceHandle* last = Valid(app->effectsSurface) ? app->effectsSurface : *previousScreen;
        if (Valid(last) && last != surface)
            last->Blit(surface, 0, 0, 0, 0, std::min(last->GetWidth(), surface->GetWidth()),
                       std::min(last->GetHeight(), surface->GetHeight()), 0, 0, 0, 0);
    } else if (!DisplayModuleInUse()) {
        surface->Fill(frame->background & 0xFFFFFF);
    }
    return 0;
}

// Step 6's palette: a 256-colour frame surface takes the top application's frame palette.
void GiveTopPalette(ApplicationRecord* app, FrameRecord* frame) {
    if ((ScreenModeWord() & 0xF) != 3 || !Valid(frame->surface)) return;
    ApplicationRecord* top = TopApplication(app);
    const FrameRecord* topFrame = top ? top->currentFrame : nullptr;
    if (!topFrame || !topFrame->palette) return;
    const LogicalPalette logical = FramePalette(topFrame);
    frame->surface->SetPaletteCopy(&logical, 0);
}

// Step 8: the background masks, with margins, over the whole frame with
// frame flag 0x20.
void MakeBackgroundMasks(ApplicationRecord* app, FrameRecord* frame) {
    WindowContext* window = app->frameWindowRecord;
    if (!window || !window->screen) return;
    // The items' obstacle types and the program's obstacle tests.
    const int32_t planes = FrameObstacleFlags(app) | static_cast<int32_t>(frame->obstacleEventFlags & 3);
    if (frame->flags & kFrameMasksOutside) {
        const FrameRect& r = frame->virtualRect;
        BgMask_Resize(window, r.left - kMaskMarginX, r.top - kMaskMarginY, r.right + kMaskMarginX,
                      r.bottom + kMaskMarginY, planes);
    } else {
        BgMask_Create(window, kMaskMarginX, kMaskMarginY, planes);
    }
}

// Ends a frame start that failed after the frame was loaded.
int32_t FailFrameStart(ApplicationRecord* app, int32_t error) {
    if (app->frameWindowRecord) BgMask_Free(app->frameWindowRecord);
    // A start that failed after the run header was made: its objects and the
    // run header go with the frame.
    if (app->currentFrame && app->currentFrame->runHeader) {
        DestroyFrameObjects();
        ReleaseRunHeader();
    }
    FreeFrame(app->currentFrame);
    app->currentFrameIndex = -1;
    app->state = kStateFinished;
    return error;
}

// Holds back the presentation of a frame window while its frame starts: a
// frame that fades in shows nothing before the fade's first step, neither
// what its start and its first pass draw nor a repaint of its window
// meanwhile, nor the child windows that its objects make and draw (a
// sub-application's, a scroll bar). Presentation that was off already is
// left to whoever put it off.
class PresentHold {
public:
    explicit PresentHold(ApplicationRecord* app) : app_(app) {}
    PresentHold(const PresentHold&) = delete;
    PresentHold& operator=(const PresentHold&) = delete;
    ~PresentHold() { Release(); }
    void Take() {
        WindowContext* window = app_->frameWindowRecord;
        if (held_ || !window || (window->secondFlags & WINDOW_PRESENT_OFF)) return;
        held_ = window;
        heldWindow_ = window->window;
        Window_EnablePresent(window, 0);
        plat::HoldChildWindows(heldWindow_, true);
    }
    void Release() {
        // By the handle: a record gone with its window is not read.
        if (held_) plat::HoldChildWindows(heldWindow_, false);
        if (held_ && held_ == app_->frameWindowRecord) Window_EnablePresent(held_, 1);
        held_ = nullptr;
        heldWindow_ = nullptr;
    }
    // Presents again, the child windows held on until the fade-in's first
    // step (the fade lets them go).
    void HandChildrenToFade(FrameRecord* frame) {
        if (!held_ || held_ != app_->frameWindowRecord) {
            Release();
            return;
        }
        Window_EnablePresent(held_, 1);
        frame->fadeHoldsChildren = 1;
        held_ = nullptr;
        heldWindow_ = nullptr;
    }

private:
    ApplicationRecord* app_;
    WindowContext* held_ = nullptr;
    plat::WindowHandle heldWindow_ = nullptr;
};

} // namespace

void DiscardInputMessages() {
    // The system's close key (Alt+F4) is no input of the application's: it is
    // kept, so that a run whose frames change at every pass still closes by it.
    std::vector<plat::Message> closeKeys;
    plat::Message message;
    while (plat::PeekMessage(&message, nullptr, plat::msg::KeyDown, plat::msg::SysChar, plat::peek::Remove)) {
        if (plat::IsCloseKey(message.message, message.wParam, message.lParam)) closeKeys.push_back(message);
    }
    while (plat::PeekMessage(&message, nullptr, plat::msg::MouseMove, plat::msg::MouseWheel, plat::peek::Remove)) {
    }
    for (const plat::Message& m : closeKeys) plat::PostMessage(m.window, m.message, m.wParam, m.lParam);
}

int32_t SpriteLayerCount(const FrameRecord* frame) {
    int32_t count = 2 * frame->layerCount + 16;
    for (int32_t i = 0; i < frame->itemCount; ++i)
        if (frame->items[i].layer > 0 && frame->items[i].definitionType <= kBackdropTypeLimit) ++count;
    return count;
}

int32_t BeginFrame() {
    ApplicationRecord* app = CurrentApplication();
    if (!app) return -1;
    // 1. The frame.
    if (!app->currentFrame || app->nextFrame != app->currentFrameIndex) {
        if (!LoadFrame(app->nextFrame)) {
            app->state = kStateFinished;
            return -1;
        }
        app->currentFrameIndex = app->nextFrame;
    }
    FrameRecord* frame = app->currentFrame;
    PresentHold hold(app);
    if (frame->fadeIn) hold.Take();
    // The process-wide frame and run header follow the application's.
    Services().currentFrame = frame;
    Services().currentRunHeader = frame->runHeader;
    SetWindowTitle();
    // 2. The modules.
    CallStartFrame(app, app->currentFrameIndex);
    // 3. End code, run words, visible size.
    frame->endCode = 0;
    frame->endTarget = 0;
    frame->scrollX = frame->scrollY = frame->backgroundScrollX = frame->backgroundScrollY = 0;
    ComputeVisibleSize(app, frame);
    // 4. The frame surface.
    cSurfaceHandle* previousScreen = nullptr;
    if (!(frame->flags & kFrameNoSurface)) {
        if (int32_t error = MakeFrameSurface(app, frame, &previousScreen)) return FailFrameStart(app, error);
    }
    // 5. Sprite layers and layer effects.
    if (WindowContext* window = app->frameWindowRecord)
        Window_InitSprites(window, 1, 0, WINDOW_SCREEN_SPRITES + SpriteLayerCount(frame));
    CreateLayerEffects();
    // 6. Windows and the intermediate surface.
    if (!app->steppedFromWindowProc) DiscardInputMessages();
    if (WindowShell().ShowPlayerWindows) WindowShell().ShowPlayerWindows(app);
    if (frame->fadeIn) hold.Take();
    FreeFrameEffectSurface(frame);
    GiveTopPalette(app, frame);
    CreateFrameEffectSurface(frame);
    // 7. A maximised main window.
    if (frame->flags & kFrameMaximise) {
        if (!app->parent && (app->header.flags1 & kAppFlags1Maximise) && !(app->header.flags2 & kAppFlags2NoMaximise))
            if (WindowContext* main = MainWindowRecord()) plat::ShowWindow(main->window, plat::show::Maximized);
        if (WindowShell().FitPlayerWindows) WindowShell().FitPlayerWindows(app);
    }
    // 8. The program's obstacle tests and the background masks.
    ScanFrameOptionEvents(frame);
    int32_t error = 0;
    MakeBackgroundMasks(app, frame);
    // 9. Objects and events.
    if (error == 0) {
        app->frameStartTime = plat::NowMs();
        app->framesBeforeStart = 0;
        error = StartFrameObjects(frame->fadeIn ? 1 : 0);
    }
    if (error != 0) {
        FreeSurfaceHandle(previousScreen);
        return FailFrameStart(app, error);
    }
    // 10. The fade-in, after one pass.
    if (!frame->fadeIn) {
        app->state = kStateRunning;
    } else if (frame->endCode) {
        app->state = kStateEndFrame;
    } else if (RunFramePass() != 0) {
        app->state = kStateEndFrame;
    } else {
        cSurfaceHandle* previousImage = Valid(app->effectsSurface) ? app->effectsSurface : previousScreen;
        // The fade's first picture is the first the window shows; its child
        // windows show with the fade's first step.
        hold.HandChildrenToFade(frame);
        // A fade-in that cannot start has started the frame at once.
        if (!StartFrameFade(0, Valid(previousImage) ? previousImage : nullptr)) app->state = kStateRunning;
    }
    FreeSurfaceHandle(previousScreen);
    // 11. The frame window.
    if (WindowShell().ShowFrameWindow) WindowShell().ShowFrameWindow(app);
    return 0;
}

void ProcessFrameExit() {
    ApplicationRecord* app = CurrentApplication();
    if (!app) return;
    FrameRecord* frame = app->currentFrame;
    const int32_t result = EndFrameObjects(frame ? frame->endCode : 0);
    // The child windows a fade-out held went with the frame's objects: the
    // next frame's show.
    if (app->frameWindow) plat::HoldChildWindows(app->frameWindow, false);
    const int32_t code = static_cast<int16_t>(result & 0xFFFF);
    const int32_t target = static_cast<int32_t>(static_cast<uint32_t>(result) >> 16);
    CallEndFrame(app, app->currentFrameIndex);

    const int32_t current = app->currentFrameIndex;
    const int32_t count = static_cast<int32_t>(app->header.frameCount);
    int32_t next = app->nextFrame;
    int32_t state = kStateFinished;
    switch (code) {
    case kEndNextFrame:
        next = current + 1;
        state = kStateStartFrame;
        break;
    case kEndPreviousFrame:
        next = std::max(current - 1, 0);
        state = kStateStartFrame;
        break;
    case kEndJump:
        state = kStateStartFrame;
        if (target & kJumpToFrameNumber) {
            next = std::clamp(target & 0x7FFF, 0, std::max(count - 1, 0));
        } else if (app->frameHandles && static_cast<uint32_t>(target) < app->frameHandleCount) {
            const uint16_t handle = app->frameHandles[target];
            next = handle == kUnmappedHandle ? current + 1 : handle;
        } else {
            next = current + 1;
        }
        break;
    case kEndRestartApplication:
        state = kStateStartApplication;
        next = app->firstFrame;
        break;
    default: break;
    }
    if (state == kStateStartFrame && (next < 0 || next >= count)) state = kStateFinished;
    app->nextFrame = next;
    app->state = state;
    if (!app->steppedFromWindowProc) DiscardInputMessages();
    // The frame starts again where it stands.
    if (state == kStateStartFrame && next == current) return;
    if (app->frameWindowRecord) BgMask_Free(app->frameWindowRecord);
    FreeFrame(frame);
    app->currentFrameIndex = -1;
}

} // namespace quillrun

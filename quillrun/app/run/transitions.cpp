#include "quillrun/app/run/transitions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/find.h"
#include "platform/base/modules.h"
#include "platform/base/time.h"
#include "platform/window/display.h"
#include "platform/window/window_display.h"
#include "platform/window/window_queue.h"
#include "platform/window/window_constants.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/run_control.h"

namespace quillrun {

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr int32_t kLayerSurfaceType = 5;     // display-module surfaces the host draws into
constexpr uint32_t kQuitCommand = 1008;
constexpr uint32_t kQuitCommand2 = 1009;
constexpr uint32_t kRestartCommand = 1010;
constexpr int16_t kEndRestartApplicationCode = 4;

bool Valid(const cSurfaceHandle* surface) { return surface && surface->IsValid(); }

TransitionModuleRecord* Cache() { return Services().transitionModules; }

// A new surface of the frame surface's size: a display-module surface of the
// layer type with a display module, else a copy of the frame surface.
cSurfaceHandle* FadeSurface(cSurfaceHandle* frameSurface) {
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!surface) return nullptr;
    if (DisplayModuleInUse()) {
        cSurfaceHandle* prototype = nullptr;
        GetSurfacePrototype(&prototype, frameSurface->GetDepth(), kLayerSurfaceType,
                            frameSurface->GetDisplayModuleKind());
        if (Valid(prototype)) surface->Create(frameSurface->GetWidth(), frameSurface->GetHeight(), prototype);
    } else {
        surface->CloneFrom(frameSurface, -1, -1);
    }
    return surface;
}

void CopyWhole(cSurfaceHandle* source, cSurfaceHandle* destination) {
    source->Blit(destination, 0, 0, 0, 0, source->GetWidth(), source->GetHeight(), 0, 0, 0, 0);
}

// Shows the whole frame surface in the frame window.
void PresentWholeFrame(ApplicationRecord* app) {
    PresentFrame();
    WindowContext* window = app->frameWindowRecord;
    if (!window) return;
    FrameRecord* frame = app->currentFrame;
    if (frame && frame->surface) Window_AddUpdateRect4(window, 0, 0, frame->surface->GetWidth(), frame->surface->GetHeight());
    Window_Present(window);
}

// The frame window's child windows, held from the frame's start, show with
// the fade-in's first step (or its end, when it makes none).
void ShowHeldChildren(ApplicationRecord* app, FrameRecord* frame) {
    if (!frame->fadeHoldsChildren) return;
    frame->fadeHoldsChildren = 0;
    if (app->frameWindow) plat::HoldChildWindows(app->frameWindow, false);
}

// Copies the image onto the frame surface and shows it.
void ShowOnFrame(ApplicationRecord* app, cSurfaceHandle* image) {
    FrameRecord* frame = app->currentFrame;
    ClearFrameSurface(0);
    CopyWhole(image, frame->surface);
    PresentWholeFrame(app);
}

// A command sent to no window or to one of the application's own is the
// fade's to act on. One sent to another application's window (the program's
// quit sent to the main window while a sub-application fades) is not: taken
// here it would end only the sub-application.
bool CommandIsOwn(const ApplicationRecord* app, plat::WindowHandle window) {
    if (!window || window == app->frameWindow) return true;
    const ApplicationRecord* owner = FindApplicationByWindow(window);
    return owner ? owner == app : !app->parent;
}

// Whether the application's fade steps wait for the display: a top-level
// application's, and a modal child's, which loops on its own; not one whose
// steps a window procedure makes (a timer's pace) or a child stepped once a
// tick of its parent.
bool FadeKeepsDisplayPace(const ApplicationRecord* app) {
    return !app->steppedFromWindowProc && (!app->parent || (app->creationFlags & kCreationWaitFrames));
}

// The first millisecond of the display's refresh after the one that holds
// `shown`: a picture made before it would never be seen, the display showing
// one picture a refresh. Refreshes count from the clock's 0.
uint32_t NextRefreshAfter(uint32_t shown) {
    const uint64_t hz = static_cast<uint64_t>(std::max(plat::GetDisplayInfo().refreshHz, 1));
    const uint64_t next = (uint64_t{shown} * hz / 1000 + 1) * 1000;
    return static_cast<uint32_t>((next + hz - 1) / hz);
}

// Waits until the display's next refresh after the fade's last step (the
// first step is due at once), or until a message comes (the next step takes
// it first). True when the step is due.
bool WaitForFadeStep(const ApplicationRecord* app, const FrameRecord* frame) {
    if (!frame->fadeStepped || !FadeKeepsDisplayPace(app)) return true;
    const uint32_t due = NextRefreshAfter(frame->fadeSteppedAt);
    const int32_t left = plat::MsDiff(due, plat::NowMs());
    if (left <= 0) return true;
    if (plat::WaitMessage(static_cast<uint32_t>(left))) return false;
    return plat::MsDiff(due, plat::NowMs()) <= 0;
}

// Whether a step's rectangle list says that it changed nothing: a list
// that came back empty (no list at all means the whole frame).
bool NothingChanged(const TransitionRect* list) {
    return list && !list->left && !list->top && !list->right && !list->bottom;
}

void FreeFadeSurfaces(FrameRecord* frame) {
    FreeSurfaceHandle(frame->fadeOldImage);
    FreeSurfaceHandle(frame->fadeNewImage);
    frame->fadeOldImage = frame->fadeNewImage = nullptr;
}

} // namespace

// --- definitions and modules ---

int32_t ReadTransitionDefinition(const uint8_t* block, uint32_t size, TransitionDefinition* out) {
    if (!block || size < kTransitionDefinitionSize || !out) return 0;
    out->unused = LoadLE32(block);
    out->id = LoadLE32(block + 4);
    out->duration = LoadLE32(block + 8);
    out->flags = LoadLE32(block + 12);
    out->colour = LoadLE32(block + 16);
    out->nameOffset = LoadLE32(block + 20);
    out->parameterOffset = LoadLE32(block + 24);
    out->parameterSize = LoadLE32(block + 28);
    return 1;
}

int32_t TransitionModuleName(const uint8_t* block, uint32_t size, std::u16string* name) {
    TransitionDefinition def{};
    if (!ReadTransitionDefinition(block, size, &def) || def.nameOffset >= size) return 0;
    const bool utf16 = (def.flags & kTransitionDefinitionUtf16) != 0;
    const int64_t length = TerminatedLength(block, size, def.nameOffset, utf16);
    if (length <= 0) return 0;
    const ApplicationRecord* app = CurrentApplication();
    bool ok = true;
    *name = StoredString(block, def.nameOffset, length, utf16, app ? app->codePage : 0, &ok);
    return ok ? 1 : 0;
}

TransitionModuleRecord* LoadTransitionModule(std::u16string_view stored) {
    // The ".dll" name, made on a copy of the stored one.
    std::u16string name(stored);
    ReplaceFileExtension(name, kTransitionModuleExtension);
    RuntimeServices& services = Services();
    for (int32_t i = 0; i < services.transitionModuleCount; ++i)
        if (plat::SameNameIgnoringCase(Cache()[i].name, name)) return &Cache()[i];

    void* library = LoadTempFolderModule(name);
    if (!library) return nullptr;
    auto create = reinterpret_cast<CreateTransitionFn>(plat::GetModuleSymbol(library, "CreateTransition"));
    if (!create) {
        plat::FreeModule(library);
        return nullptr;
    }
    auto* copy = static_cast<char16_t*>(std::calloc(name.size() + 1, sizeof(char16_t)));
    TransitionModuleRecord* cache = Cache();
    if (!copy ||
        !TryReallocT(sizeof(TransitionModuleRecord) * static_cast<size_t>(services.transitionModuleCount + 1), &cache)) {
        std::free(copy);
        plat::FreeModule(library);
        return nullptr;
    }
    std::memcpy(copy, name.data(), name.size() * sizeof(char16_t));
    services.transitionModules = cache;
    TransitionModuleRecord& record = cache[services.transitionModuleCount++];
    record = {library, copy, create};
    return &record;
}

void FreeTransitionModules() {
    RuntimeServices& services = Services();
    TransitionModuleRecord* cache = Cache();
    for (int32_t i = 0; i < services.transitionModuleCount; ++i) {
        plat::FreeModule(cache[i].instance);
        std::free(cache[i].name);
    }
    std::free(cache);
    services.transitionModules = nullptr;
    services.transitionModuleCount = 0;
}

CTransition* CreateTransitionObject(const uint8_t* block, uint32_t size) {
    TransitionDefinition def{};
    std::u16string name;
    if (!ReadTransitionDefinition(block, size, &def) || !TransitionModuleName(block, size, &name)) return nullptr;
    // A parameter block outside the definition makes no transition.
    const void* parameters = nullptr;
    if (def.parameterSize) {
        if (def.parameterOffset > size || def.parameterSize > size - def.parameterOffset) return nullptr;
        parameters = block + def.parameterOffset;
    }
    TransitionModuleRecord* module = LoadTransitionModule(name);
    if (!module) return nullptr;
    return module->CreateTransition(0, def.id, parameters, def.parameterSize);
}

// --- frame fades ---

int32_t StartFrameFade(int32_t fadeOut, cSurfaceHandle* previousImage) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame) return 0;
    const uint8_t* block = fadeOut ? frame->fadeOut : frame->fadeIn;
    const uint32_t size = fadeOut ? frame->fadeOutSize : frame->fadeInSize;
    TransitionDefinition def{};
    cSurfaceHandle* a = nullptr;
    cSurfaceHandle* b = nullptr;
    if (block && Valid(frame->surface) && ReadTransitionDefinition(block, size, &def)) {
        frame->transition = CreateTransitionObject(block, size);
        if (frame->transition) {
            a = FadeSurface(frame->surface);
            b = FadeSurface(frame->surface);
        }
    }
    if (Valid(a) && Valid(b)) {
        if (DisplayModuleInUse()) {
            // The screen as it stands goes into the side it stands for.
            cSurfaceHandle* screen = Valid(frame->intermediateSurface) ? frame->intermediateSurface : frame->surface;
            cSurfaceHandle* side = fadeOut ? a : b;
            side->BeginRendering(0, 0);
            CopyWhole(screen, side);
            side->EndRendering();
        }
        const bool colour = (def.flags & kTransitionDefinitionColour) != 0;
        if (fadeOut) {
            b->Fill(colour ? def.colour : kBlack);
        } else {
            a->Fill(colour ? def.colour : app->header.borderColour);
            if (!colour && Valid(previousImage)) {
                const int32_t x = (a->GetWidth() - previousImage->GetWidth()) / 2;
                const int32_t y = (a->GetHeight() - previousImage->GetHeight()) / 2;
                if (x == 0 && y == 0) CopyWhole(previousImage, a);
                else previousImage->Blit(a, x, y, 0, 0, previousImage->GetWidth(), previousImage->GetHeight(), 0, 0, 0, 0);
            }
            ShowOnFrame(app, a);
        }
        frame->transition->Start(static_cast<int32_t>(def.duration));
        // A fade-in's first picture is on the screen already. A fade-out
        // takes the frame's picture away and the frame window's child windows
        // (a sub-application's, a scroll bar) go with it: held until the
        // frame's end has destroyed them.
        if (fadeOut) {
            ShowOnFrame(app, a);
            if (app->frameWindow) plat::HoldChildWindows(app->frameWindow, true);
        }
        frame->fadeStepped = 0;
        frame->fadeOldImage = a;
        frame->fadeNewImage = b;
        app->state = fadeOut ? kStateFadeOut : kStateFadeIn;
        return 1;
    }
    // The fade cannot run: a fade-in's frame start is completed now.
    if (!fadeOut) FinishFrameStart();
    FreeSurfaceHandle(a);
    FreeSurfaceHandle(b);
    EndTransition(app, fadeOut);
    return 0;
}

int32_t StepTransition(ApplicationRecord* app) {
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    // Without a transition object the fade is over.
    if (!frame || !frame->transition) return 0;
    plat::Message m{};
    if (PumpMessages(&m, kStopOnCommand)) {
        const uint32_t id = static_cast<uint32_t>(m.wParam & 0xFFFF);
        const bool own = CommandIsOwn(app, m.window);
        if (own && (id == kQuitCommand || id == kQuitCommand2)) {
            // The frame ends with the application, whatever end code led
            // to a fade-out.
            app->state = kStateFinished;
            frame->endCode = kEndWindowClosed;
            return 0;
        }
        if (own && id == kRestartCommand) {
            app->state = kStateStartApplication;
            frame->endCode = kEndRestartApplicationCode;
            return 0;
        }
        if (!own && (id == kQuitCommand || id == kQuitCommand2 || id == kRestartCommand)) {
            // Another application's end: it goes back to the queue for that
            // application's own loop.
            plat::PostMessage(m.window, m.message, m.wParam, m.lParam);
        } else {
            // Any other command goes where it was sent.
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
    }
    if (app->state != kStateFadeIn && app->state != kStateFadeOut) return 0;
    CTransition* transition = static_cast<CTransition*>(frame->transition);
    if (!transition) return 0;
    // One step a refresh of the display: the effects draw by elapsed time,
    // and steps between two refreshes would make pictures never seen.
    if (!WaitForFadeStep(app, frame)) return 1;
    if (transition->IsCompleted()) {
        // The effects draw by elapsed time, and the last step came before the
        // end: the fade ends on its new picture, shown whole.
        if (Valid(frame->fadeNewImage) && Valid(frame->surface)) ShowOnFrame(app, frame->fadeNewImage);
        EndTransition(app, app->state == kStateFadeOut);
        return 0;
    }
    const uint32_t flags = app->state == kStateFadeIn ? kTransitionIn : kTransitionOut;
    TransitionRect* list = nullptr;
    ClearFrameSurface(0);
    const int32_t displayModule = DisplayModuleInUse() ? 1 : 0;
    if (transition->GetVersion() > 1 && transition->CanStepDirect(1, displayModule)) {
        transition->StepDirect(frame->surface, 0, 0, frame->fadeOldImage, frame->fadeNewImage, flags, &list, 0, 0, 0,
                               0);
    } else {
        transition->Step(frame->surface, frame->fadeOldImage, frame->fadeNewImage, flags, &list);
    }
    PresentFrame();
    frame->fadeSteppedAt = plat::NowMs();
    frame->fadeStepped = 1;
    // A step that changed nothing is not shown again.
    if (NothingChanged(list)) {
        ShowHeldChildren(app, frame);
        return 1;
    }
    if (WindowContext* window = app->frameWindowRecord) {
        if (list) {
            for (const TransitionRect* r = list; r->left || r->top || r->right || r->bottom; ++r)
                Window_AddUpdateRect4(window, r->left, r->top, r->right, r->bottom);
        } else if (Valid(frame->surface)) {
            Window_AddUpdateRect4(window, 0, 0, frame->surface->GetWidth(), frame->surface->GetHeight());
        }
        Window_Present(window);
    }
    ShowHeldChildren(app, frame);
    return 1;
}

void EndTransition(ApplicationRecord* app, int32_t fadeOut) {
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame) return;
    ShowHeldChildren(app, frame);
    if (auto* transition = static_cast<CTransition*>(frame->transition)) {
        transition->End();
        transition->Delete();
        frame->transition = nullptr;
        if (!fadeOut) {
            CurrentApplicationGuard current(app);
            FinishFrameStart();
        }
    }
    if (app->state == kStateFadeIn) app->state = kStateRunning;
    else if (app->state == kStateFadeOut) app->state = kStateEndFrame;
    FreeFadeSurfaces(frame);
}

} // namespace quillrun

// Scrolling the background beside SDL2 blitting every visible backdrop.
//
// A 1920 x 1080 32-bit window over a frame of 7680 x 1080 holding 300 image
// backdrops of 64 to 256 pixels, half on layer 0 (drawn into the logical
// screen, with obstacle masks) and half on layer 1 (sprites). Each iteration
// scrolls the display 4 pixels to the right: ScrollBackground moves the kept
// picture (by where the screen's rows start) and redraws the uncovered strip,
// the layer's sprites follow and the display update draws them. The baseline
// blits the background colour and every visible backdrop of both layers with
// SDL_BlitSurface, as plain copies (the images hold no pixel of their key
// colour). After a first tick every backdrop is checked to lie where SDL2
// blits it, backdrop by backdrop (a layer-1 one by its own sprite, a layer-0
// one by the rectangle its paste reported in that tick's strip rebuild), and
// the two pictures are compared: a benchmark whose sides disagree fails and
// gives no ratio. Both then run in alternation in one benchmark, each timed
// by the thread's processor time; "ratio" is the time of ours over SDL2's
// (goal: ratio <= 0.25). "move_ratio" is the move of a screen-sized surface's
// pixels 4 pixels along over SDL2's tick: the floor of a scroll that moves
// the pixels. "shift_ratio" is the same surface's picture moved by where its
// rows start (ShiftPicture, what the tick now does to the logical screen),
// its moves back to the middle of the room around it included.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/sdl_frame_check.h"
#include "platform/draw/pixel_forms.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/library_main.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillrun;

constexpr int kWidth = 1920, kHeight = 1080, kFrameWidth = 7680, kBackdrops = 300, kImages = 16, kStep = 4;

struct Placed {
    int x, y, image, layer;
};

// The rectangles reported painted by the background's rebuilds of a
// recorded tick; the sprite passes' own watch still hears each.
std::vector<SurfaceRect>& Pastes() {
    static std::vector<SurfaceRect> pastes;
    return pastes;
}
void RecordPaste(WindowContext* window, const SurfaceRect* rect) {
    if (rect) Pastes().push_back(*rect);
    Sprite_NotePainted(window, rect);
}
// The rebuild, reached through the object services, with its reports
// recorded (the sprite passes set their watch again at each erase).
void RecordedRebuild(uint32_t mode) {
    Window_SetPaintWatch(RecordPaste);
    quillrun::RedrawBackground(mode);
    Window_SetPaintWatch(Sprite_NotePainted);
}

class ScrollScene {
public:
    ScrollScene() {
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        context = App_Create(nullptr, nullptr);
        App_SetDisplayMode(context, 8);
        std::mt19937 rng(1105);
        for (int i = 0; i < kImages; ++i) {
            const int size = 64 + 192 * i / (kImages - 1);
            std::vector<uint32_t> px(size_t(size) * size);
            for (uint32_t& p : px) p = (rng() & 0xFFFFFF) | 0x010101;
            images.push_back(Bank_AddImage(context, size, size, 0, 0, 0, 0, 0, 0,
                                           reinterpret_cast<const uint8_t*>(px.data()), nullptr));
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGB888);
            std::memcpy(s->pixels, px.data(), px.size() * 4);
            // No pixel is the key colour (0), so SDL2 blits it as a plain
            // copy, the fastest form: a key would make it test every pixel.
            sdlImages.push_back(s);
            sizes.push_back(size);
            // One definition per image and layer half.
            for (uint16_t obstacle : {uint16_t{1}, uint16_t{0}}) {
                const quillwriters::Bytes data =
                    quillwriters::ImageBackdropData({obstacle, 1, size, size}, static_cast<uint16_t>(images.back()));
                auto* d = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
                d->handle = static_cast<uint16_t>(definitions.size());
                d->type = kObjectBackdrop;
                d->dataSize = static_cast<uint32_t>(data.size());
                d->data = static_cast<uint8_t*>(std::malloc(data.size()));
                std::memcpy(d->data, data.data(), data.size());
                d->loadFlags = kDefinitionLoaded;
                definitions.push_back(d);
                map.push_back(d->handle);
            }
        }
        app.libraryContext = context;
        app.definitions = definitions.data();
        app.definitionMap = map.data();
        app.definitionCount = app.definitionHandleCount = static_cast<int32_t>(definitions.size());
        for (int i = 0; i < kBackdrops; ++i) {
            const int layer = i < kBackdrops / 2 ? 0 : 1;
            const int image = int(rng() % kImages);
            placed.push_back({int(rng() % (kFrameWidth - 256)), int(rng() % (kHeight - 256)), image, layer});
            FrameItem item{};
            item.number = static_cast<uint16_t>(i + 1);
            item.definition = static_cast<uint16_t>(2 * image + layer);
            item.x = placed.back().x;
            item.y = placed.back().y;
            item.layer = static_cast<uint16_t>(layer);
            item.definitionType = kObjectBackdrop;
            items.push_back(item);
        }
        items.push_back(FrameItem{});
        for (int L = 0; L < 2; ++L) {
            layers[L].values = {0x10, 1.0f, 1.0f, uint32_t(kBackdrops / 2), uint32_t(L * kBackdrops / 2)};
        }
        frame.runHeader = &rh;
        frame.width = kFrameWidth;
        frame.height = kHeight;
        frame.background = 0x203040;
        frame.value16 = 0xFFFF;
        frame.layers = layers;
        frame.layerCount = 2;
        frame.items = items.data();
        frame.itemCount = kBackdrops;
        app.currentFrame = &frame;
        Window_InitSprites(&window, 1, 0, kBackdrops + 1);
        window.app = context;
        window.updateList = &updates;
        cSurfaceImplementation* screen =
            SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(kWidth, kHeight);
        window.screen = NewSurfaceHandle();
        SetSurfacePrototype(window.screen, screen);
        window.screenImpl = screen;
        window.logicalWidth = kWidth;
        window.logicalHeight = kHeight;
        BgMask_Create(&window, 128, 32, BGMASK_BOTH);
        app.frameWindowRecord = &window;
        rh.application = &app;
        rh.frame = &frame;
        rh.libraryContext = context;
        rh.frameWindowRecord = &window;
        rh.frameWidth = rh.virtualWidth = kFrameWidth;
        rh.frameHeight = rh.virtualHeight = kHeight;
        rh.visibleWidth = kWidth;
        rh.visibleHeight = kHeight;
        rh.activityArea = {-480, -300, kFrameWidth + 480, kHeight + 300};
        saved = Objects();
        Objects() = {};
        previous = SetCurrentApplication(&app);
        RedrawBackground(0x102);
        // The frame's first display: the sprites drawn, their backgrounds saved.
        Sprite_EraseAll(&window);
        Sprite_CommitAll(&window);
        Sprite_DrawAll(&window);
        sdlScreen = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
        moved = SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(kWidth, kHeight);
        moved->FillRect(0, 0, kWidth, kHeight, 0x203040);
        shifted = SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(kWidth, kHeight);
        shifted->FillRect(0, 0, kWidth, kHeight, 0x203040);
    }
    ~ScrollScene() {
        SetCurrentApplication(previous);
        Objects() = saved;
        Sprite_DeleteAll(&window);
        Mem_Free(&window.sprites->records);
        Mem_Free(&window.sprites);
        BgMask_Free(&window);
        FreeSurfaceHandle(window.screen);
        FreeSurfaceHandle(window.secondSurface);
        for (ObjectDefinition* d : definitions) {
            std::free(d->data);
            std::free(d);
        }
        for (SDL_Surface* s : sdlImages) SDL_FreeSurface(s);
        SDL_FreeSurface(sdlScreen);
        delete moved;
        delete shifted;
        App_Destroy(context);
        LibraryMain(LIBRARY_PROCESS_DETACH);
    }

    // One tick: 4 pixels to the right (back to the start at the frame's end).
    void Scroll() {
        rh.pendingScrollX = rh.scrollX + kStep > kFrameWidth - kWidth ? 0 : rh.scrollX + kStep;
        Window_ClearUpdateRects(&window);
        ScrollBackground();
    }

    // The same picture blitted whole with SDL2.
    void SdlFrame() {
        SDL_FillRect(sdlScreen, nullptr, 0x403020);
        for (size_t i = 0; i < placed.size(); ++i) {
            const SurfaceRect r = SdlPlace(i);
            if (r.right <= 0 || r.left >= kWidth) continue;
            SDL_Rect at{r.left, r.top, r.right - r.left, r.bottom - r.top};
            SDL_BlitSurface(sdlImages[size_t(placed[i].image)], nullptr, sdlScreen, &at);
        }
    }

    // A move of the screen's pixels alone, on a surface of its own.
    void MoveOnly() { moved->ScrollRect(0, 0, kStep, 0, kWidth - kStep, kHeight); }
    // What the tick does to the logical screen, on a surface of its own.
    void ShiftOnly() { shifted->ShiftPicture(-kStep, 0); }

    // Empty when our screen and SDL2's hold the same picture.
    std::string Disagreement() const { return benchcheck::Disagreement("scroll", window.screenImpl, sdlScreen, 0); }

    // Where SDL2 blits backdrop i at the current scroll.
    SurfaceRect SdlPlace(size_t i) const {
        const Placed& p = placed[i];
        const int size = sizes[size_t(p.image)];
        return {p.x - rh.scrollX, p.y, p.x - rh.scrollX + size, p.y + size};
    }

    // One tick whose layer-0 pastes are recorded: the strip's rebuild pastes
    // every layer-0 backdrop that meets the window (under the strip's clip)
    // and reports each paste's whole rectangle, in the frame's order of items.
    void ScrollRecordingPastes() {
        Pastes().clear();
        Objects().RedrawBackground = RecordedRebuild;
        Scroll();
        Objects().RedrawBackground = nullptr;
    }

    // Empty when every backdrop lies where SDL2 blits it, compared backdrop
    // by backdrop (one moved under others that cover it changes no pixel):
    // a layer-1 backdrop's own sprite must be at its place, and the layer-0
    // pastes of the last recorded tick must be, one by one in the frame's
    // order, at the places of the layer-0 backdrops that meet the window.
    std::string PlacesDisagree() const {
        auto meets = [](const SurfaceRect& r) { return r.left < kWidth && r.right > 0 && r.top < kHeight && r.bottom > 0; };
        auto text = [](const SurfaceRect& r) {
            char out[64];
            std::snprintf(out, sizeof out, "(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
            return std::string(out);
        };
        auto same = [](const SurfaceRect& a, const SurfaceRect& b) {
            return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
        };
        std::vector<SurfaceRect> pastes;
        for (const SurfaceRect& r : Pastes())
            if (!(r.left == 0 && r.top == 0 && r.right == kWidth && r.bottom == kHeight)) pastes.push_back(r);
        size_t pasted = 0;
        int shown = 0;
        for (size_t i = 0; i < placed.size(); ++i) {
            const SurfaceRect sdl = SdlPlace(i);
            const std::string which = "backdrop " + std::to_string(i) + " (layer " + std::to_string(placed[i].layer) + ")";
            if (placed[i].layer == 0) {
                if (!meets(sdl)) continue;
                if (pasted >= pastes.size()) return which + ": not pasted, SDL2 blits it at " + text(sdl);
                const SurfaceRect ours = pastes[pasted++];
                if (!same(ours, sdl)) return which + " pasted at " + text(ours) + ", SDL2 blits it at " + text(sdl);
                continue;
            }
            const Sprite* s = items[i].sprites[0];
            if (!s) {
                if (meets(sdl)) return which + ": no sprite, SDL2 blits it at " + text(sdl);
                continue;
            }
            const SurfaceRect ours{s->current.left, s->current.top, s->current.right, s->current.bottom};
            if (!same(ours, sdl)) return which + " shows at " + text(ours) + ", SDL2 blits it at " + text(sdl);
            if (meets(ours)) ++shown;
        }
        if (pasted != pastes.size())
            return std::to_string(pastes.size()) + " layer-0 pastes, " + std::to_string(pasted) + " backdrops to paste";
        // No sprite but the backdrops' own shows.
        int sprites = 0;
        for (const Sprite* s = window.sprites ? window.sprites->displayHead : nullptr; s; s = s->next)
            if (meets({s->current.left, s->current.top, s->current.right, s->current.bottom})) ++sprites;
        if (sprites != shown)
            return std::to_string(sprites) + " sprites meet the window, " + std::to_string(shown) + " of them backdrops'";
        return {};
    }

private:
    AppContext* context = nullptr;
    ApplicationRecord app{};
    ApplicationRecord* previous = nullptr;
    FrameRecord frame{};
    RunHeader rh{};
    LayerRecord layers[2]{};
    ObjectServices saved{};
    std::vector<ObjectDefinition*> definitions;
    std::vector<uint16_t> map;
    std::vector<FrameItem> items;
    std::vector<uint32_t> images;
    std::vector<int> sizes;
    std::vector<Placed> placed;
    std::vector<SDL_Surface*> sdlImages;
    SDL_Surface* sdlScreen = nullptr;
    cSurfaceImplementation* moved = nullptr;
    cSurfaceImplementation* shifted = nullptr;
    WindowContext window{};
    UpdateRectList updates{};
};

void ScrollFourPixels(benchmark::State& state) {
    ScrollScene scene;
    scene.ScrollRecordingPastes();
    scene.SdlFrame();
    if (const std::string error = scene.PlacesDisagree(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (const std::string error = scene.Disagreement(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The first move makes the room around the picture: timed apart.
    const double first = benchcheck::ThreadSeconds();
    scene.ShiftOnly();
    state.counters["first_shift_ms"] = 1000 * (benchcheck::ThreadSeconds() - first);
    double ours = 0, sdl = 0, move = 0, shift = 0;
    for (auto _ : state) {
        const double t0 = benchcheck::ThreadSeconds();
        scene.Scroll();
        const double t1 = benchcheck::ThreadSeconds();
        scene.SdlFrame();
        const double t2 = benchcheck::ThreadSeconds();
        scene.MoveOnly();
        const double t3 = benchcheck::ThreadSeconds();
        scene.ShiftOnly();
        const double t4 = benchcheck::ThreadSeconds();
        ours += t1 - t0;
        sdl += t2 - t1;
        move += t3 - t2;
        shift += t4 - t3;
    }
    state.counters["scroll_ms"] = 1000 * ours / double(state.iterations());
    state.counters["sdl2_ms"] = 1000 * sdl / double(state.iterations());
    state.counters["move_ms"] = 1000 * move / double(state.iterations());
    state.counters["ratio"] = sdl > 0 ? ours / sdl : 0;
    state.counters["move_ratio"] = sdl > 0 ? move / sdl : 0;
    state.counters["shift_ms"] = 1000 * shift / double(state.iterations());
    state.counters["shift_ratio"] = sdl > 0 ? shift / sdl : 0;
}

BENCHMARK(ScrollFourPixels)->Name("backdrops/scroll_4px")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The sprite frame passes beside a full SDL2 redraw of the same frame.
//
// 1,000 colour-keyed sprites of 32 x 32 to 128 x 128 (a tenth of them with
// an ink effect: semi-transparent or additive) on a 1920 x 1080 32-bit
// software screen. Each iteration moves some sprites and runs the erase,
// commit and draw passes; the baseline redraws the whole frame with
// SDL_BlitSurface (background, then every sprite with its colour key, the
// effect sprites blended). Both run in alternation in one benchmark and the
// ratio of their times is reported ("ratio" < 1: the passes are faster). The
// SDL surfaces are 32-bit XRGB, whose colour-keyed blits take SDL's fast
// paths.
//
// sprites/all_moving: every sprite moves each frame (goal: ratio <= 1);
// sprites/tenth_moving: one sprite in ten moves (goal: ratio <= 0.25).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/draw/pixel_forms.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/library_main.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/sprites/sprite.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kSprites = 1000, kImages = 16;

struct Placement {
    int x, y, dx, dy, image;
    bool effect;
};

class Scene {
public:
    Scene() {
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        app = App_Create(nullptr, nullptr);
        App_SetDisplayMode(app, 8);
        std::mt19937 rng(1905);
        // Images: a solid body with key-coloured holes near the corners.
        for (int i = 0; i < kImages; ++i) {
            const int size = 32 + 96 * i / (kImages - 1);
            std::vector<uint32_t> px(size_t(size) * size);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int cx = x - size / 2, cy = y - size / 2;
                    const bool hole = cx * cx + cy * cy > size * size / 4;
                    px[size_t(y) * size + x] = hole ? 0 : 0xFF000000u | (rng() & 0xFFFFFF) | 0x010101;
                }
            images.push_back(Bank_AddImage(app, size, size, size / 2, size / 2, 0, 0, 0, 0,
                                           reinterpret_cast<const uint8_t*>(px.data()), nullptr));
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGB888);
            std::memcpy(s->pixels, px.data(), px.size() * 4);
            SDL_SetColorKey(s, SDL_TRUE, 0);
            sdlImages.push_back(s);
            SDL_Surface* blended = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGB888);
            std::memcpy(blended->pixels, px.data(), px.size() * 4);
            SDL_SetColorKey(blended, SDL_TRUE, 0);
            SDL_SetSurfaceBlendMode(blended, SDL_BLENDMODE_BLEND);
            SDL_SetSurfaceAlphaMod(blended, 128);
            sdlBlended.push_back(blended);
        }
        // The window: a patterned screen, its update list and 1,000 sprites.
        Window_InitSprites(&window, 1, 0, kSprites + 1);
        window.app = app;
        window.updateList = &updates;
        cSurfaceImplementation* screen = SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(kWidth, kHeight);
        window.screen = NewSurfaceHandle();
        SetSurfacePrototype(window.screen, screen);
        window.screenImpl = screen;
        window.logicalWidth = kWidth;
        window.logicalHeight = kHeight;
        background = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
        sdlScreen = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t c = uint32_t((x * 7 + y * 13) & 0xFF) * 0x010101u;
                window.screen->SetPixelFast(x, y, c);
                static_cast<uint32_t*>(background->pixels)[size_t(y) * background->pitch / 4 + x] = c;
            }
        for (int i = 0; i < kSprites; ++i) {
            Placement p{int(rng() % kWidth), int(rng() % kHeight), int(rng() % 7) - 3, int(rng() % 7) - 3,
                        int(rng() % kImages), i % 10 == 0};
            placements.push_back(p);
            Sprite* s = Sprite_Create(&window, p.x, p.y, images[size_t(p.image)], 1, i, 0, SPRITE_STATIC, 0);
            if (p.effect) Sprite_SetEffect(&window, s, DRAW_IMAGE_TRANSPARENT | (i % 20 ? 1 : 9), i % 20 ? 64 : 0);
            sprites.push_back(s);
        }
        Frame(0);
    }
    ~Scene() {
        Sprite_DeleteAll(&window);
        Mem_Free(&window.sprites->records);
        Mem_Free(&window.sprites);
        FreeSurfaceHandle(window.screen);
        FreeSurfaceHandle(window.secondSurface);
        for (SDL_Surface* s : sdlImages) SDL_FreeSurface(s);
        for (SDL_Surface* s : sdlBlended) SDL_FreeSurface(s);
        SDL_FreeSurface(background);
        SDL_FreeSurface(sdlScreen);
        App_Destroy(app);
        LibraryMain(LIBRARY_PROCESS_DETACH);
    }

    // Moves every step-th sprite, then the three passes.
    void Frame(int step) {
        if (step) {
            for (size_t i = size_t(frame % step); i < sprites.size(); i += size_t(step)) Move(i);
        }
        ++frame;
        Window_ClearUpdateRects(&window);
        Sprite_EraseAll(&window);
        Sprite_CommitAll(&window);
        Sprite_DrawAll(&window);
    }

    // The same frame redrawn whole with SDL2.
    void SdlFrame() {
        SDL_BlitSurface(background, nullptr, sdlScreen, nullptr);
        for (const Placement& p : placements) {
            SDL_Surface* s = (p.effect ? sdlBlended : sdlImages)[size_t(p.image)];
            SDL_Rect at{p.x - s->w / 2, p.y - s->h / 2, s->w, s->h};
            SDL_BlitSurface(s, nullptr, sdlScreen, &at);
        }
    }

private:
    void Move(size_t i) {
        Placement& p = placements[i];
        p.x += p.dx ? p.dx : 1;
        p.y += p.dy;
        if (p.x < 0 || p.x >= kWidth) p.dx = -p.dx, p.x = std::clamp(p.x, 0, kWidth - 1);
        if (p.y < 0 || p.y >= kHeight) p.dy = -p.dy, p.y = std::clamp(p.y, 0, kHeight - 1);
        Sprite_SetImage(&window, sprites[i], p.x, p.y, images[size_t(p.image)]);
    }

    AppContext* app = nullptr;
    WindowContext window{};
    UpdateRectList updates{};
    std::vector<uint32_t> images;
    std::vector<Sprite*> sprites;
    std::vector<Placement> placements;
    std::vector<SDL_Surface*> sdlImages, sdlBlended;
    SDL_Surface* background = nullptr;
    SDL_Surface* sdlScreen = nullptr;
    int frame = 0;
};

void Run(benchmark::State& state, int step) {
    Scene scene;
    double ours = 0, sdl = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        scene.Frame(step);
        const auto t1 = std::chrono::steady_clock::now();
        scene.SdlFrame();
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        sdl += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["passes_ms"] = 1000 * ours / double(state.iterations());
    state.counters["sdl2_ms"] = 1000 * sdl / double(state.iterations());
    state.counters["ratio"] = sdl > 0 ? ours / sdl : 0;
}

void AllMoving(benchmark::State& state) { Run(state, 1); }
void TenthMoving(benchmark::State& state) { Run(state, 10); }

BENCHMARK(AllMoving)->Name("sprites/all_moving")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TenthMoving)->Name("sprites/tenth_moving")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

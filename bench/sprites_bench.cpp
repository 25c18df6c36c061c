// The sprite frame passes beside a full SDL2 redraw of the same frame.
//
// 1,000 colour-keyed sprites of 32 x 32 to 128 x 128 (a tenth of them with
// an ink effect: semi-transparent at level 64, or additive) on a 1920 x 1080
// 32-bit software screen. Each iteration moves some sprites and runs the
// erase, commit and draw passes; the baseline redraws the whole frame with
// SDL_BlitSurface on 32-bit XRGB surfaces (background, then every sprite) in
// five forms, and the fastest is the baseline:
// - keyed: every sprite with its colour key, the semi-transparent ones
//   through the key with alpha modulation, the additive ones with the key
//   and additive blending;
// - per-pixel alpha: the effect sprites made ARGB surfaces once at load
//   (alpha 0 where the key was), blended or added by their alpha;
// - mixed: each effect in its faster form, the semi-transparent sprites
//   keyed (RLE takes them) and the additive ones from their ARGB copies;
// - per-pixel alpha and mixed with the background copied by memcpy row by
//   row: SDL_BlitSurface copies a surface of the screen's size with
//   non-temporal stores, so the sprite blits after it fetch the screen from
//   memory again, and the copy by rows is faster.
// All are what a user of SDL2 would write for speed: every surface is
// given SDL_SetSurfaceRLE, which SDL takes for the keyed surfaces (copied or
// blended at a surface alpha) and the blended ARGB ones (it refuses additive
// blending, which then blits as without it). The images hold their key
// colour (the corners outside the disc), so they keep the key.
// Before timing, one frame of each form is compared with ours: every
// sprite's rectangle on our side must be the rectangle SDL2 blits it at (a
// sprite moved under the others shows nowhere in the picture), and the
// pictures must agree beyond a blend's rounding; a benchmark whose sides
// disagree fails and gives no ratio.
// The sides run in a shuffled order each iteration, each timed by the
// thread's processor time; "ratio" is ours over the fastest SDL2 form (< 1:
// the passes are faster).
//
// sprites/all_moving: every sprite moves each frame (goal: ratio <= 1);
// sprites/tenth_moving: one sprite in ten moves (goal: ratio <= 0.25).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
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
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/sprites/sprite.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kSprites = 1000, kImages = 16;

struct Placement {
    int x, y, dx, dy, image;
    int effect; // 0 none, 1 semi-transparent, 2 additive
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
            SDL_SetSurfaceRLE(s, 1);
            sdlImages.push_back(s);
            for (const bool additive : {false, true}) {
                SDL_Surface* keyed = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGB888);
                std::memcpy(keyed->pixels, px.data(), px.size() * 4);
                SDL_SetColorKey(keyed, SDL_TRUE, 0);
                SDL_SetSurfaceBlendMode(keyed, additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
                if (!additive) SDL_SetSurfaceAlphaMod(keyed, 128);
                SDL_SetSurfaceRLE(keyed, 1);
                (additive ? sdlKeyedAdd : sdlKeyedBlend).push_back(keyed);
                // Per-pixel alpha: level 64 of 128 is alpha 128; the key's pixels 0.
                SDL_Surface* alpha = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
                auto* out = static_cast<uint32_t*>(alpha->pixels);
                for (size_t k = 0; k < px.size(); ++k)
                    out[k] = px[k] ? (px[k] & 0xFFFFFF) | (additive ? 0xFF000000u : 0x80000000u) : 0;
                SDL_SetSurfaceBlendMode(alpha, additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
                SDL_SetSurfaceRLE(alpha, 1);
                (additive ? sdlAlphaAdd : sdlAlphaBlend).push_back(alpha);
            }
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
                        int(rng() % kImages), i % 10 == 0 ? (i % 20 ? 1 : 2) : 0};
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
        for (auto* list : {&sdlKeyedBlend, &sdlKeyedAdd, &sdlAlphaBlend, &sdlAlphaAdd})
            for (SDL_Surface* s : *list) SDL_FreeSurface(s);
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

    // The same frame redrawn whole with SDL2, the effect sprites in one of
    // the forms.
    // The forms whose names end in "Rows" copy the background by memcpy row
    // by row: SDL_BlitSurface copies a surface this large with non-temporal
    // stores, so the sprite blits after it fetch the screen from memory
    // again; row by row the copy leaves it in the caches.
    enum SdlForm { kKeyed, kPerPixelAlpha, kMixed, kPerPixelAlphaRows, kMixedRows, kSdlForms };
    static const char* FormName(SdlForm form) {
        static const char* const names[kSdlForms] = {"keyed", "per-pixel alpha", "mixed",
                                                     "per-pixel alpha, background by rows", "mixed, background by rows"};
        return names[form];
    }
    void SdlFrame(SdlForm form) {
        if (form == kPerPixelAlphaRows || form == kMixedRows) {
            const auto* from = static_cast<const uint8_t*>(background->pixels);
            auto* to = static_cast<uint8_t*>(sdlScreen->pixels);
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(to + ptrdiff_t(y) * sdlScreen->pitch, from + ptrdiff_t(y) * background->pitch,
                            size_t(kWidth) * 4);
            form = form == kMixedRows ? kMixed : kPerPixelAlpha;
        } else {
            SDL_BlitSurface(background, nullptr, sdlScreen, nullptr);
        }
        const std::vector<SDL_Surface*>* forms[3] = {&sdlImages, form == kPerPixelAlpha ? &sdlAlphaBlend : &sdlKeyedBlend,
                                                     form == kKeyed ? &sdlKeyedAdd : &sdlAlphaAdd};
        for (size_t i = 0; i < placements.size(); ++i) {
            SDL_Rect at = SdlRect(i);
            SDL_BlitSurface((*forms[placements[i].effect])[size_t(placements[i].image)], nullptr, sdlScreen, &at);
        }
    }

    // Where SDL2 blits sprite i (its hot spot is its image's centre).
    SDL_Rect SdlRect(size_t i) const {
        const Placement& p = placements[i];
        const SDL_Surface* s = sdlImages[size_t(p.image)];
        return {p.x - s->w / 2, p.y - s->h / 2, s->w, s->h};
    }

    // Empty when our screen and SDL2's hold the same frame (up to four
    // semi-transparent sprites stack, each blend rounding its own way).
    std::string Disagreement(const char* form) const {
        return benchcheck::Disagreement(form, window.screenImpl, sdlScreen, 4);
    }

    // Empty when every sprite's rectangle on our side is where SDL2 blits its
    // image: a sprite hidden under others, drawn a few pixels off, leaves the
    // picture unchanged but not its sides.
    std::string PlacesDisagree() {
        for (size_t i = 0; i < sprites.size(); ++i) {
            const SDL_Rect at = SdlRect(i);
            const SurfaceRect sdl{at.x, at.y, at.x + at.w, at.y + at.h};
            SurfaceRect ours{};
            Sprite_GetRect(&window, sprites[i], &ours);
            if (ours.left != sdl.left || ours.top != sdl.top || ours.right != sdl.right || ours.bottom != sdl.bottom)
                return "sprite " + std::to_string(i) + " shows at (" + std::to_string(ours.left) + ", " +
                       std::to_string(ours.top) + ", " + std::to_string(ours.right) + ", " + std::to_string(ours.bottom) +
                       "), SDL2 blits it at (" + std::to_string(sdl.left) + ", " + std::to_string(sdl.top) + ", " +
                       std::to_string(sdl.right) + ", " + std::to_string(sdl.bottom) + ")";
        }
        return {};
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
    std::vector<SDL_Surface*> sdlImages, sdlKeyedBlend, sdlKeyedAdd, sdlAlphaBlend, sdlAlphaAdd;
    SDL_Surface* background = nullptr;
    SDL_Surface* sdlScreen = nullptr;
    int frame = 0;
};

void Run(benchmark::State& state, int step) {
    Scene scene;
    // One frame of each side compared before timing: where each sprite
    // shows, then the pictures.
    scene.Frame(step);
    if (const std::string error = scene.PlacesDisagree(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int form = 0; form < Scene::kSdlForms; ++form) {
        scene.SdlFrame(Scene::SdlForm(form));
        const std::string error = scene.Disagreement(Scene::FormName(Scene::SdlForm(form)));
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // Side 0 is ours, side 1 + f SDL2's form f.
    constexpr int kSides = 1 + Scene::kSdlForms;
    std::mt19937 order(7);
    int sides[kSides];
    double spent[kSides] = {};
    for (int i = 0; i < kSides; ++i) sides[i] = i;
    for (auto _ : state) {
        std::shuffle(std::begin(sides), std::end(sides), order);
        for (const int side : sides) {
            const double t0 = benchcheck::ThreadSeconds();
            if (side == 0)
                scene.Frame(step);
            else
                scene.SdlFrame(Scene::SdlForm(side - 1));
            spent[side] += benchcheck::ThreadSeconds() - t0;
        }
    }
    const double n = double(state.iterations()), sdl = *std::min_element(spent + 1, spent + kSides);
    state.counters["passes_ms"] = 1000 * spent[0] / n;
    state.counters["sdl2_keyed_ms"] = 1000 * spent[1 + Scene::kKeyed] / n;
    state.counters["sdl2_alpha_ms"] = 1000 * spent[1 + Scene::kPerPixelAlpha] / n;
    state.counters["sdl2_mixed_ms"] = 1000 * spent[1 + Scene::kMixed] / n;
    state.counters["sdl2_alpha_rows_ms"] = 1000 * spent[1 + Scene::kPerPixelAlphaRows] / n;
    state.counters["sdl2_mixed_rows_ms"] = 1000 * spent[1 + Scene::kMixedRows] / n;
    state.counters["ratio"] = sdl > 0 ? spent[0] / sdl : 0;
}

void AllMoving(benchmark::State& state) { Run(state, 1); }
void TenthMoving(benchmark::State& state) { Run(state, 10); }

BENCHMARK(AllMoving)->Name("sprites/all_moving")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TenthMoving)->Name("sprites/tenth_moving")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

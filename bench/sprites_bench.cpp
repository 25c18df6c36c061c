// The sprite frame passes beside SDL2 drawing the same frames.
//
// 1,000 colour-keyed sprites of 32 x 32 to 128 x 128 (a tenth of them with
// an ink effect: semi-transparent at level 64, or additive) on a 1920 x 1080
// 32-bit software screen. Each iteration moves some sprites and runs the
// erase, commit and draw passes; the baselines draw the same frames with
// SDL_BlitSurface on 32-bit XRGB surfaces, whole in five forms and keeping
// the screen from frame to frame in five, and the fastest of the ten is
// the baseline:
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
// - tiles of 32, 64 and 128 pixels: the tiles that a moved sprite's old or
//   new rectangle touches redrawn, each row of tiles' runs one area (the
//   background by rows, then every sprite meeting it, in display order,
//   clipped to it; the effect sprites in the mixed form);
// - tiles of 32 pixels with each run joined to the run of the same columns
//   in the row of tiles above, one area for both;
// - dirty rectangles: each moved sprite's old and new rectangle (one
//   rectangle where they overlap), each redrawn as a tile is, unmerged.
// All are what a user of SDL2 would write for speed: every surface is
// given SDL_SetSurfaceRLE, which SDL takes for the keyed surfaces (copied or
// blended at a surface alpha) and the blended ARGB ones (it refuses additive
// blending, which then blits as without it). The images hold their key
// colour (the corners outside the disc), so they keep the key.
// The goals compare against the fastest form of each scene.
//
// Every side keeps its own copy of the placements and moves it one frame
// before each of its calls, outside the timing (ours moves its sprites in
// the timed call, as a player does), so that each timed call draws exactly
// one frame's changes whatever order the sides run in; a call that draws
// no frame, or two, fails the benchmark, and so does a call of ours whose
// passes answer that they drew nothing. After every iteration, untimed, our
// picture is compared with the floor with the store's, which draws the same
// frame: a call of ours that skipped its moves or its drawing fails then.
// Before timing, one frame of each side is compared with ours: every
// sprite's rectangle on our side must be the rectangle SDL2 blits it at (a
// sprite moved under the others shows nowhere in the picture), and the
// pictures must agree beyond a blend's rounding; after timing, when every
// side has drawn as many frames, the pictures again. A benchmark whose sides
// disagree fails and gives no ratio.
//
// Two floors run beside them: the least work of each frame, without the
// passes' bookkeeping. Each keeps its own screen and turns the frame,
// untimed, into a list of copies, blends and adds over the frame's exact
// damage (the pixels the moved sprites leave and enter): the background
// over the damage, then every sprite meeting it cut to it in display order,
// its opaque runs copied, blended or added by AVX2 loops (plain ones on a
// processor without AVX2); only the list's work is timed.
// The floor with the store works as the passes' design must: the damage
// where sprites were restored from its store, the rest of the damage (the
// new places' parts no old place covers, where the screen shows the bare
// background) copied from the screen into the store.
//
// All sides run in a shuffled order each iteration, each timed by the
// thread's processor time. Counters: "ratio" is ours over the fastest SDL2
// form of the repetition, named in the label (< 1: the passes are faster);
// "floor_ratio" ours over the floor with the store, "floor_nostore_ratio"
// over the floor without it; "floor_sdl2_ratio" and
// "floor_nostore_sdl2_ratio" the floors over the fastest SDL2 form; and each
// side's milliseconds per frame.
//
// sprites/all_moving: every sprite moves each frame (goals: ratio <= 0.95,
// floor_ratio <= 1.3);
// sprites/tenth_moving: one sprite in ten moves (goals: ratio <= 0.7,
// floor_ratio <= 1.6).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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

// One step of a sprite's move, the same on every side.
void Advance(Placement& p) {
    p.x += p.dx ? p.dx : 1;
    p.y += p.dy;
    if (p.x < 0 || p.x >= kWidth) p.dx = -p.dx, p.x = std::clamp(p.x, 0, kWidth - 1);
    if (p.y < 0 || p.y >= kHeight) p.dy = -p.dy, p.y = std::clamp(p.y, 0, kHeight - 1);
}

// The sprites that frame `frame` moves: every step-th from frame % step
// (none when step is 0).
template <class F> void ForEachMoved(int frame, int step, size_t count, F&& f) {
    if (step)
        for (size_t i = size_t(frame % step); i < count; i += size_t(step)) f(i);
}

// The side of an image (image i of 16).
constexpr int ImageSize(int image) { return 32 + 96 * image / (kImages - 1); }

// Where SDL2 blits a sprite (its hot spot is its image's centre).
SDL_Rect SdlRectOf(const Placement& p) {
    const int size = ImageSize(p.image);
    return {p.x - size / 2, p.y - size / 2, size, size};
}

// A side's own copy of the placements, moved one frame at a time.
struct Moves {
    std::vector<Placement> placements;
    int frame = 0; // the frames moved
    void Step(int step) {
        ForEachMoved(frame, step, placements.size(), [&](size_t i) { Advance(placements[i]); });
        ++frame;
    }
};

// A surface of the image's pixels in the form that draws the effect fastest
// (the mixed form): keyed and copied, keyed and blended at a surface alpha,
// or added by per-pixel alpha (alpha 0 where the key was).
SDL_Surface* MixedSurface(const std::vector<uint32_t>& px, int size, int effect) {
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, effect == 2 ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
    auto* out = static_cast<uint32_t*>(s->pixels);
    for (size_t k = 0; k < px.size(); ++k) out[k] = effect == 2 ? (px[k] ? (px[k] & 0xFFFFFF) | 0xFF000000u : 0) : px[k];
    if (effect != 2) SDL_SetColorKey(s, SDL_TRUE, 0);
    if (effect == 1) {
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
        SDL_SetSurfaceAlphaMod(s, 128);
    }
    if (effect == 2) SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_ADD);
    SDL_SetSurfaceRLE(s, 1);
    return s;
}

class Scene {
public:
    Scene() {
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        app = App_Create(nullptr, nullptr);
        App_SetDisplayMode(app, 8);
        std::mt19937 rng(1905);
        // Images: a solid body with key-coloured holes near the corners.
        for (int i = 0; i < kImages; ++i) {
            const int size = ImageSize(i);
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
            imagePixels.push_back(std::move(px));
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

    // Moves every step-th sprite, then the three passes; returns their
    // answer (0: they drew nothing). Only a frame drawn counts as drawn.
    int32_t Frame(int step) {
        ForEachMoved(frame, step, sprites.size(), [&](size_t i) { Move(i); });
        ++frame;
        Window_ClearUpdateRects(&window);
        const int32_t drew = Sprite_EraseCommitDraw(&window);
        if (drew) drawn = frame;
        return drew;
    }

    // The frame of the placements redrawn whole with SDL2, the effect
    // sprites in one of the forms.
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
    void SdlFrame(SdlForm form, const std::vector<Placement>& at) {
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
        for (const Placement& p : at) {
            SDL_Rect r = SdlRectOf(p);
            SDL_BlitSurface((*forms[p.effect])[size_t(p.image)], nullptr, sdlScreen, &r);
        }
    }

    // Empty when our screen and the SDL2 screen hold the same frame (up to
    // four semi-transparent sprites stack, each blend rounding its own way).
    std::string Disagreement(const char* what, SDL_Surface* sdl) const {
        return benchcheck::Disagreement(what, window.screenImpl, sdl, 4);
    }
    SDL_Surface* SdlScreen() const { return sdlScreen; }

    // Empty when every sprite's rectangle on our side is where SDL2 blits its
    // image: a sprite hidden under others, drawn a few pixels off, leaves the
    // picture unchanged but not its sides.
    std::string PlacesDisagree() {
        for (size_t i = 0; i < sprites.size(); ++i) {
            const SDL_Rect at = SdlRectOf(placements[i]);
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

    // A copy of the placements as they are now, and the frames moved.
    Moves Copy() const { return {placements, frame}; }
    const std::vector<Placement>& Placements() const { return placements; }
    int FrameCount() const { return frame; }
    // The frame our screen shows: the last one the passes drew.
    int DrawnFrame() const { return drawn; }
    cSurfaceImplementation* Screen() const { return window.screenImpl; }
    const SDL_Surface* Background() const { return background; }
    const std::vector<std::vector<uint32_t>>& ImagePixels() const { return imagePixels; }

private:
    void Move(size_t i) {
        Advance(placements[i]);
        const Placement& p = placements[i];
        Sprite_SetImage(&window, sprites[i], p.x, p.y, images[size_t(p.image)]);
    }

    AppContext* app = nullptr;
    WindowContext window{};
    UpdateRectList updates{};
    std::vector<uint32_t> images;
    std::vector<std::vector<uint32_t>> imagePixels;
    std::vector<Sprite*> sprites;
    std::vector<Placement> placements;
    std::vector<SDL_Surface*> sdlImages, sdlKeyedBlend, sdlKeyedAdd, sdlAlphaBlend, sdlAlphaAdd;
    SDL_Surface* background = nullptr;
    SDL_Surface* sdlScreen = nullptr;
    int frame = 0, drawn = 0;
};

// --- SDL2 keeping the screen from frame to frame ---
//
// The screen holds the last frame; each call redraws what the moves since
// it changed: the background's rows copied over each dirty area, then every
// sprite meeting it, in display order, clipped to it. Areas may overlap: each
// redraw starts from the background's rows, so a pixel redrawn twice ends
// right. By tiles the dirty areas are the runs of tiles in each row of tiles
// that a moved sprite's old or new rectangle touches; joined, a run with the
// same columns as a run of the row of tiles above grows that run's area
// down instead of making one of its own; by rectangles each moved sprite's
// old and new rectangle (their union where they overlap), unmerged.
class DirtySide {
public:
    enum Kind { kTiles, kJoinedTiles, kRects };
    // From the scene's placements as they are now, the screen drawn whole.
    // The sprites are listed by bands of rows: a tile's height, or 64 rows
    // for the rectangles.
    DirtySide(const Scene& scene, Kind kind, int tile, const char* counter)
        : kind_(kind), tile_(tile), band_(kind == kRects ? 64 : tile), across_((kWidth + tile - 1) / tile),
          down_((kHeight + tile - 1) / tile), counter_(counter), moves_(scene.Copy()),
          background_(scene.Background()) {
        name_ = kind == kRects ? "dirty rectangles"
                               : "tiles of " + std::to_string(tile) + (kind == kJoinedTiles ? ", runs joined down" : "");
        screen_ = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
        const auto& pixels = scene.ImagePixels();
        for (int effect = 0; effect < 3; ++effect)
            for (int i = 0; i < kImages; ++i) forms_[effect].push_back(MixedSurface(pixels[size_t(i)], ImageSize(i), effect));
        dirty_.assign(size_t(across_ * down_), 0);
        bands_.resize(size_t((kHeight + band_ - 1) / band_));
        seen_.assign(moves_.placements.size(), 0);
        for (const Placement& p : moves_.placements) drawn_.push_back(SdlRectOf(p));
        rects_.push_back({0, 0, kWidth, kHeight});
        Redraw(rects_);
        drawnFrame_ = moves_.frame;
    }
    ~DirtySide() {
        for (auto& form : forms_)
            for (SDL_Surface* s : form) SDL_FreeSurface(s);
        SDL_FreeSurface(screen_);
    }
    DirtySide(const DirtySide&) = delete;
    DirtySide& operator=(const DirtySide&) = delete;

    // The next frame's moves (untimed).
    void Step(int step) { moves_.Step(step); }
    // Draws what changed since the last call (timed).
    void Draw() {
        rects_.clear();
        for (size_t i = 0; i < drawn_.size(); ++i) {
            const SDL_Rect now = SdlRectOf(moves_.placements[i]);
            SDL_Rect& was = drawn_[i];
            if (now.x == was.x && now.y == was.y && now.w == was.w && now.h == was.h) continue;
            if (kind_ != kRects) {
                MarkTiles(was);
                MarkTiles(now);
            } else if (SDL_HasIntersection(&was, &now)) {
                SDL_Rect both;
                SDL_UnionRect(&was, &now, &both);
                AddArea(both);
            } else {
                AddArea(was);
                AddArea(now);
            }
            was = now;
        }
        if (kind_ != kRects) DirtyTileRuns();
        Redraw(rects_);
        drawnFrame_ = moves_.frame;
    }
    // The frame the screen shows.
    int DrawnFrame() const { return drawnFrame_; }
    SDL_Surface* Screen() const { return screen_; }
    const char* Name() const { return name_.c_str(); }
    // The name of its milliseconds counter.
    const char* Counter() const { return counter_; }

private:
    void MarkTiles(const SDL_Rect& r) {
        const int left = std::max(r.x, 0) / tile_, right = (std::min(r.x + r.w, kWidth) - 1) / tile_;
        const int top = std::max(r.y, 0) / tile_, bottom = (std::min(r.y + r.h, kHeight) - 1) / tile_;
        for (int ty = top; ty <= bottom; ++ty)
            for (int tx = left; tx <= right; ++tx) dirty_[size_t(ty * across_ + tx)] = 1;
    }
    // Each row of tiles' runs of dirty tiles, one rectangle a run (joined:
    // or the rectangle of the run with the same columns in the row above,
    // grown down); the marks are cleared.
    void DirtyTileRuns() {
        above_.clear();
        for (int ty = 0; ty < down_; ++ty) {
            uint8_t* row = &dirty_[size_t(ty * across_)];
            const int y = ty * tile_, h = std::min(tile_, kHeight - y);
            below_.clear();
            size_t k = 0; // the runs above, left to right
            for (int tx = 0; tx < across_;) {
                if (!row[tx]) {
                    ++tx;
                    continue;
                }
                const int start = tx;
                while (tx < across_ && row[tx]) row[tx++] = 0;
                const int x = start * tile_, w = std::min(tx * tile_, kWidth) - x;
                if (kind_ == kJoinedTiles) {
                    while (k < above_.size() && rects_[above_[k]].x < x) ++k;
                    if (k < above_.size() && rects_[above_[k]].x == x && rects_[above_[k]].w == w) {
                        rects_[above_[k]].h += h;
                        below_.push_back(above_[k++]);
                        continue;
                    }
                    below_.push_back(rects_.size());
                }
                rects_.push_back({x, y, w, h});
            }
            std::swap(above_, below_);
        }
    }
    // Adds the rectangle, cut to the screen, to the dirty ones.
    void AddArea(SDL_Rect r) {
        const SDL_Rect screen{0, 0, kWidth, kHeight};
        if (SDL_IntersectRect(&r, &screen, &r)) rects_.push_back(r);
    }
    // Redraws the areas (apart from one another): the background's rows,
    // then the sprites meeting each, found through the bands of rows they
    // cross.
    void Redraw(const std::vector<SDL_Rect>& areas) {
        for (auto& band : bands_) band.clear();
        for (size_t i = 0; i < drawn_.size(); ++i) {
            const SDL_Rect& r = drawn_[i];
            const int top = std::max(r.y, 0) / band_, bottom = (std::min(r.y + r.h, kHeight) - 1) / band_;
            for (int b = top; b <= bottom; ++b) bands_[size_t(b)].push_back(uint16_t(i));
        }
        const auto* from = static_cast<const uint8_t*>(background_->pixels);
        auto* to = static_cast<uint8_t*>(screen_->pixels);
        for (const SDL_Rect& area : areas) {
            for (int y = area.y; y < area.y + area.h; ++y)
                std::memcpy(to + ptrdiff_t(y) * screen_->pitch + ptrdiff_t(area.x) * 4,
                            from + ptrdiff_t(y) * background_->pitch + ptrdiff_t(area.x) * 4, size_t(area.w) * 4);
            SDL_SetClipRect(screen_, &area);
            const int top = area.y / band_, bottom = (area.y + area.h - 1) / band_;
            const std::vector<uint16_t>* meeting = &bands_[size_t(top)];
            if (bottom > top) {
                // The sprites of several bands, each once, in display order.
                if (++mark_ == 0) {
                    std::fill(seen_.begin(), seen_.end(), 0);
                    mark_ = 1;
                }
                gathered_.clear();
                for (int b = top; b <= bottom; ++b)
                    for (const uint16_t i : bands_[size_t(b)])
                        if (seen_[i] != mark_) {
                            seen_[i] = mark_;
                            gathered_.push_back(i);
                        }
                std::sort(gathered_.begin(), gathered_.end());
                meeting = &gathered_;
            }
            for (const uint16_t i : *meeting) {
                SDL_Rect at = drawn_[i];
                if (!SDL_HasIntersection(&at, &area)) continue;
                const Placement& p = moves_.placements[i];
                SDL_BlitSurface(forms_[p.effect][size_t(p.image)], nullptr, screen_, &at);
            }
        }
        SDL_SetClipRect(screen_, nullptr);
    }

    Kind kind_;
    int tile_, band_, across_, down_;
    const char* counter_;
    std::string name_;
    Moves moves_;
    int drawnFrame_ = 0;
    const SDL_Surface* background_;
    SDL_Surface* screen_ = nullptr;
    std::vector<SDL_Surface*> forms_[3]; // by effect, each image's surface
    std::vector<SDL_Rect> drawn_;        // each sprite's rectangle as last drawn
    std::vector<SDL_Rect> rects_;        // this call's dirty areas
    std::vector<uint8_t> dirty_;         // the tiles' marks
    std::vector<size_t> above_, below_;  // joined: the runs' rectangles of the last row of tiles, and this one's
    std::vector<std::vector<uint16_t>> bands_;
    std::vector<uint32_t> seen_;
    uint32_t mark_ = 0;
    std::vector<uint16_t> gathered_;
};

// --- the floors: the least work of each frame, with no bookkeeping ---
//
// The floor with the store keeps the passes' design: its screen holds the
// picture and its store the bare background under every sprite's rectangle
// (elsewhere nothing the floor relies on). Within the damage, the places
// where sprites were come back from the store; the rest of the damage shows
// the bare background already, and it is what the store lacks under the new
// rectangles: copied into the store from the screen before the sprites are
// drawn, it is the least copy that keeps the store whole.

struct Span {
    int32_t left, right;
};
struct Rect {
    int32_t left, top, right, bottom;
};

// A set of screen pixels, row by row: each row's spans sorted and apart once
// Normalize has run.
class PixelRows {
public:
    PixelRows() : rows_(size_t(kHeight)) {}
    void Clear() {
        for (auto& row : rows_) row.clear();
    }
    void Add(const Rect& r) {
        const Rect c = Clipped(r);
        if (c.left >= c.right || c.top >= c.bottom) return;
        for (int32_t y = c.top; y < c.bottom; ++y) rows_[size_t(y)].push_back({c.left, c.right});
    }
    void Normalize() {
        for (auto& row : rows_) {
            std::sort(row.begin(), row.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
            size_t n = 0;
            for (size_t i = 1; i < row.size(); ++i) {
                if (row[i].left <= row[n].right)
                    row[n].right = std::max(row[n].right, row[i].right);
                else
                    row[++n] = row[i];
            }
            if (!row.empty()) row.resize(n + 1);
        }
    }
    // This set made a's pixels that are in b (keep), or that are not.
    void Combine(const PixelRows& a, const PixelRows& b, bool keep) {
        for (size_t y = 0; y < rows_.size(); ++y) {
            std::vector<Span>& out = rows_[y];
            out.clear();
            const std::vector<Span>& other = b.rows_[y];
            for (const Span& s : a.rows_[y]) {
                int32_t left = s.left;
                for (const Span& o : other) {
                    if (o.right <= left) continue;
                    if (o.left >= s.right) break;
                    if (keep)
                        out.push_back({std::max(left, o.left), std::min(s.right, o.right)});
                    else if (o.left > left)
                        out.push_back({left, o.left});
                    left = std::max(left, o.right);
                    if (left >= s.right) break;
                }
                if (!keep && left < s.right) out.push_back({left, s.right});
            }
        }
    }
    // Calls f(rect) for the set's pixels inside the box as rectangles: the
    // spans of consecutive rows that are the same, cut to the box, joined.
    template <class F> void ForEachPiece(const Rect& box, F&& f) const {
        const Rect b = Clipped(box);
        open_.clear();
        for (int32_t y = b.top; y < b.bottom; ++y) {
            next_.clear();
            size_t k = 0;
            const std::vector<Span>& row = rows_[size_t(y)];
            auto it = std::lower_bound(row.begin(), row.end(), b.left,
                                       [](const Span& s, int32_t x) { return s.right <= x; });
            for (; it != row.end() && it->left < b.right; ++it) {
                const Span c{std::max(it->left, b.left), std::min(it->right, b.right)};
                while (k < open_.size() && open_[k].span.left < c.left) {
                    f(Rect{open_[k].span.left, open_[k].top, open_[k].span.right, y});
                    ++k;
                }
                if (k < open_.size() && open_[k].span.left == c.left && open_[k].span.right == c.right)
                    next_.push_back(open_[k++]);
                else
                    next_.push_back({c, y});
            }
            for (; k < open_.size(); ++k) f(Rect{open_[k].span.left, open_[k].top, open_[k].span.right, y});
            std::swap(open_, next_);
        }
        for (const Open& o : open_) f(Rect{o.span.left, o.top, o.span.right, b.bottom});
    }
    int64_t Pixels() const {
        int64_t n = 0;
        for (const auto& row : rows_)
            for (const Span& s : row) n += s.right - s.left;
        return n;
    }

private:
    static Rect Clipped(const Rect& r) {
        return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, kWidth), std::min(r.bottom, kHeight)};
    }
    struct Open {
        Span span;
        int32_t top;
    };
    std::vector<std::vector<Span>> rows_;
    mutable std::vector<Open> open_, next_;
};

// A sprite image as the floors draw it: its pixels and, for each row, its
// opaque runs (the pixels that are not the key).
struct FloorImage {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> firstRun; // height + 1 entries into runs
    std::vector<Span> runs;
};

// A rectangle copied between two buffers of the screen's layout; at is the
// offset of its top-left pixel.
struct CopyOp {
    uint32_t at;
    uint16_t width, height;
};
// A piece of a sprite: its image's columns and rows drawn at the screen
// offset at (the piece's top-left), by its effect (0 copy, 1 blend, 2 add).
struct SpriteOp {
    uint32_t at;
    uint16_t image, effect;
    uint16_t left, top, right, bottom;
};

// The pixel loops: plain, and with AVX2 where the processor has it.
struct PlainRows {
    static void Copy(uint32_t* d, const uint32_t* s, int32_t n) { std::memcpy(d, s, size_t(n) * 4); }
    static void Blend(uint32_t* d, const uint32_t* s, int32_t n, uint32_t level) {
        const uint32_t c = 128 - level;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t rb = (((s[i] & 0xFF00FF) * c + (d[i] & 0xFF00FF) * level) >> 7) & 0xFF00FF;
            const uint32_t g = (((s[i] & 0xFF00) * c + (d[i] & 0xFF00) * level) >> 7) & 0xFF00;
            d[i] = rb | g;
        }
    }
    static void Add(uint32_t* d, const uint32_t* s, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8)
                out |= std::min((s[i] >> shift & 0xFF) + (d[i] >> shift & 0xFF), 255u) << shift;
            d[i] = out;
        }
    }
};

#if defined(__x86_64__)
struct Avx2Rows {
    // The lanes of a vector of the first n pixels (n < 8).
    __attribute__((target("avx2"))) static __m256i Lanes(int32_t n) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    __attribute__((target("avx2"))) static void Copy(uint32_t* d, const uint32_t* s, int32_t n) {
        if (n < 8) {
            const __m256i m = Lanes(n);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(d), m,
                                   _mm256_maskload_epi32(reinterpret_cast<const int*>(s), m));
            return;
        }
        int32_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8), b);
        }
        if (i + 8 <= n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
            i += 8;
        }
        // The last eight again, over what is copied already.
        if (i < n)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 8),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 8)));
    }
    // Each channel (s (128 - level) + d level) >> 7.
    __attribute__((target("avx2"))) static __m256i Lerp(__m256i s, __m256i d, __m256i c, __m256i l) {
        const __m256i z = _mm256_setzero_si256();
        const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), c),
                                            _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), l));
        const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), c),
                                            _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), l));
        return _mm256_packus_epi16(_mm256_srli_epi16(lo, 7), _mm256_srli_epi16(hi, 7));
    }
    struct LerpOp {
        __m256i c, l;
        __attribute__((target("avx2"))) __m256i operator()(__m256i s, __m256i d) const { return Lerp(s, d, c, l); }
    };
    struct AddOp {
        __attribute__((target("avx2"))) __m256i operator()(__m256i s, __m256i d) const {
            return _mm256_adds_epu8(s, d);
        }
    };
    // d = op(s, d) over n pixels; the last vector is worked from the pixels
    // before any store, so that it may overlap the one before it.
    template <class Op>
    __attribute__((target("avx2"))) static void Mix(uint32_t* d, const uint32_t* s, int32_t n, const Op& op) {
        if (n < 8) {
            const __m256i m = Lanes(n);
            const __m256i v = op(_mm256_maskload_epi32(reinterpret_cast<const int*>(s), m),
                                 _mm256_maskload_epi32(reinterpret_cast<const int*>(d), m));
            _mm256_maskstore_epi32(reinterpret_cast<int*>(d), m, v);
            return;
        }
        const __m256i last = op(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 8)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + n - 8)));
        for (int32_t i = 0; i + 8 < n; i += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                                op(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 8), last);
    }
    __attribute__((target("avx2"))) static void Blend(uint32_t* d, const uint32_t* s, int32_t n, uint32_t level) {
        Mix(d, s, n, LerpOp{_mm256_set1_epi16(short(128 - level)), _mm256_set1_epi16(short(level))});
    }
    __attribute__((target("avx2"))) static void Add(uint32_t* d, const uint32_t* s, int32_t n) { Mix(d, s, n, AddOp{}); }
};
#endif

// The timed work of a floor: the rectangles copied row by row, then the
// sprites' pieces run by run. Inlined whole into each form below.
template <class K>
inline __attribute__((always_inline)) void CopyRects(uint32_t* to, const uint32_t* from, const std::vector<CopyOp>& ops,
                                                     ptrdiff_t stride) {
    for (const CopyOp& op : ops) {
        uint32_t* d = to + op.at;
        const uint32_t* s = from + op.at;
        for (int32_t y = 0; y < op.height; ++y, d += stride, s += stride) K::Copy(d, s, op.width);
    }
}
template <class K>
inline __attribute__((always_inline)) void DrawPieces(uint32_t* screen, ptrdiff_t stride,
                                                      const std::vector<SpriteOp>& ops,
                                                      const std::vector<FloorImage>& images, uint32_t level) {
    for (const SpriteOp& op : ops) {
        const FloorImage& image = images[op.image];
        uint32_t* row = screen + op.at;
        const uint32_t* src = image.pixels.data() + ptrdiff_t(op.top) * image.width;
        for (int32_t y = op.top; y < op.bottom; ++y, row += stride, src += image.width) {
            const Span* run = image.runs.data() + image.firstRun[size_t(y)];
            const Span* end = image.runs.data() + image.firstRun[size_t(y) + 1];
            for (; run != end; ++run) {
                const int32_t a = std::max<int32_t>(run->left, op.left), b = std::min<int32_t>(run->right, op.right);
                if (a >= b) continue;
                if (op.effect == 0)
                    K::Copy(row + (a - op.left), src + a, b - a);
                else if (op.effect == 1)
                    K::Blend(row + (a - op.left), src + a, b - a, level);
                else
                    K::Add(row + (a - op.left), src + a, b - a);
            }
        }
    }
}

struct FloorList {
    std::vector<CopyOp> restore; // into the screen (from the background, or from the store)
    std::vector<CopyOp> store;   // from the screen into the store
    std::vector<SpriteOp> pieces;
};

void PaintPlain(uint32_t* screen, const uint32_t* from, uint32_t* store, ptrdiff_t stride, const FloorList& list,
                const std::vector<FloorImage>& images, uint32_t level) {
    CopyRects<PlainRows>(screen, from, list.restore, stride);
    CopyRects<PlainRows>(store, screen, list.store, stride);
    DrawPieces<PlainRows>(screen, stride, list.pieces, images, level);
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void PaintAvx2(uint32_t* screen, const uint32_t* from, uint32_t* store,
                                               ptrdiff_t stride, const FloorList& list,
                                               const std::vector<FloorImage>& images, uint32_t level) {
    CopyRects<Avx2Rows>(screen, from, list.restore, stride);
    CopyRects<Avx2Rows>(store, screen, list.store, stride);
    DrawPieces<Avx2Rows>(screen, stride, list.pieces, images, level);
}
#endif

class Floor {
public:
    // The floor of the scene's sprites as they are now, its screen painted
    // whole; withStore: the floor of the passes' design, with its store.
    Floor(const Scene& scene, bool withStore) : withStore_(withStore), placements_(scene.Placements()) {
        drawnFrame_ = frame_ = scene.FrameCount();
        screen_ = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
        stride_ = screen_->pitch / 4;
        const SDL_Surface* bg = scene.Background();
        background_.resize(size_t(stride_) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&background_[size_t(y) * size_t(stride_)],
                        static_cast<const uint8_t*>(bg->pixels) + ptrdiff_t(y) * bg->pitch, size_t(kWidth) * 4);
        for (int i = 0; i < kImages; ++i) {
            const std::vector<uint32_t>& pixels = scene.ImagePixels()[size_t(i)];
            FloorImage image;
            image.width = image.height = ImageSize(i);
            image.firstRun.push_back(0);
            for (int y = 0; y < image.height; ++y) {
                const uint32_t* px = pixels.data() + ptrdiff_t(y) * image.width;
                image.pixels.insert(image.pixels.end(), px, px + image.width);
                for (int x = 0; x < image.width;) {
                    if (!px[x]) {
                        ++x;
                        continue;
                    }
                    const int start = x;
                    while (x < image.width && px[x]) ++x;
                    image.runs.push_back({start, x});
                }
                image.firstRun.push_back(uint32_t(image.runs.size()));
            }
            images_.push_back(std::move(image));
        }
        // The store holds the bare background under the sprites' rectangles
        // only; elsewhere a colour no frame shows, so that a store copy left
        // out shows in the picture once a sprite leaves that place.
        if (withStore_) {
            store_.assign(background_.size(), 0x00FF00FFu);
            for (size_t i = 0; i < placements_.size(); ++i) {
                const Rect r = Clip(RectOf(i));
                for (int32_t y = r.top; y < r.bottom; ++y)
                    std::memcpy(&store_[size_t(y) * size_t(stride_) + size_t(r.left)],
                                &background_[size_t(y) * size_t(stride_) + size_t(r.left)],
                                size_t(r.right - r.left) * 4);
            }
        }
        // The first frame: the whole screen is damaged.
        damage_.Add({0, 0, kWidth, kHeight});
        damage_.Normalize();
        list_.restore.clear();
        damage_.ForEachPiece({0, 0, kWidth, kHeight}, [&](const Rect& r) { list_.restore.push_back(CopyOf(r)); });
        ListPieces();
        PaintPlain(Pixels(), background_.data(), nullptr, stride_, list_, images_, kLevel);
#if defined(__x86_64__)
        avx2_ = __builtin_cpu_supports("avx2");
#endif
    }
    ~Floor() { SDL_FreeSurface(screen_); }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // The next frame's list (untimed): the same moves as ours, the exact
    // damage, what to restore and store, and the sprites' pieces in it.
    void Prepare(int step) {
        old_.resize(placements_.size());
        for (size_t i = 0; i < placements_.size(); ++i) old_[i] = RectOf(i);
        damage_.Clear();
        ForEachMoved(frame_, step, placements_.size(), [&](size_t i) {
            Advance(placements_[i]);
            const Rect now = RectOf(i);
            if (now.left == old_[i].left && now.top == old_[i].top) return;
            damage_.Add(old_[i]);
            damage_.Add(now);
        });
        ++frame_;
        damage_.Normalize();
        list_.restore.clear();
        list_.store.clear();
        const Rect screen{0, 0, kWidth, kHeight};
        if (withStore_) {
            was_.Clear();
            for (const Rect& r : old_) was_.Add(r);
            was_.Normalize();
            part_.Combine(damage_, was_, true);
            part_.ForEachPiece(screen, [&](const Rect& r) { list_.restore.push_back(CopyOf(r)); });
            part_.Combine(damage_, was_, false);
            part_.ForEachPiece(screen, [&](const Rect& r) { list_.store.push_back(CopyOf(r)); });
        } else {
            damage_.ForEachPiece(screen, [&](const Rect& r) { list_.restore.push_back(CopyOf(r)); });
        }
        ListPieces();
    }

    // The list's work: the only part timed.
    void Paint() {
        drawnFrame_ = frame_;
        const uint32_t* from = withStore_ ? store_.data() : background_.data();
#if defined(__x86_64__)
        if (avx2_) {
            PaintAvx2(Pixels(), from, store_.data(), stride_, list_, images_, kLevel);
            return;
        }
#endif
        PaintPlain(Pixels(), from, store_.data(), stride_, list_, images_, kLevel);
    }

    SDL_Surface* Screen() const { return screen_; }
    // The frame the screen shows.
    int DrawnFrame() const { return drawnFrame_; }
    // The last frame's damage and store copy, in pixels.
    int64_t DamagePixels() const { return damage_.Pixels(); }
    int64_t StorePixels() const {
        int64_t n = 0;
        for (const CopyOp& op : list_.store) n += int64_t(op.width) * op.height;
        return n;
    }

private:
    static constexpr uint32_t kLevel = 64; // the semi-transparent sprites' level

    uint32_t* Pixels() const { return static_cast<uint32_t*>(screen_->pixels); }
    Rect RectOf(size_t i) const {
        const Placement& p = placements_[i];
        const FloorImage& image = images_[size_t(p.image)];
        return {p.x - image.width / 2, p.y - image.height / 2, p.x - image.width / 2 + image.width,
                p.y - image.height / 2 + image.height};
    }
    static Rect Clip(const Rect& r) {
        return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, kWidth), std::min(r.bottom, kHeight)};
    }
    CopyOp CopyOf(const Rect& r) const {
        return {uint32_t(r.top * stride_ + r.left), uint16_t(r.right - r.left), uint16_t(r.bottom - r.top)};
    }
    // Every sprite's pieces in the damage, in display order.
    void ListPieces() {
        list_.pieces.clear();
        for (size_t i = 0; i < placements_.size(); ++i) {
            const Rect box = RectOf(i);
            const auto image = uint16_t(placements_[i].image), effect = uint16_t(placements_[i].effect);
            damage_.ForEachPiece(box, [&](const Rect& r) {
                list_.pieces.push_back({uint32_t(r.top * stride_ + r.left), image, effect, uint16_t(r.left - box.left),
                                        uint16_t(r.top - box.top), uint16_t(r.right - box.left),
                                        uint16_t(r.bottom - box.top)});
            });
        }
    }

    bool withStore_;
    bool avx2_ = false;
    std::vector<Placement> placements_;
    int frame_ = 0, drawnFrame_ = 0;
    SDL_Surface* screen_ = nullptr;
    ptrdiff_t stride_ = 0;
    std::vector<uint32_t> background_, store_;
    std::vector<FloorImage> images_;
    std::vector<Rect> old_;
    PixelRows damage_, was_, part_;
    FloorList list_;
};

void Run(benchmark::State& state, int step) {
    Scene scene;
    // The floors and the sides that keep their screen, from the scene's
    // first frame, each with the picture of it (made before any SDL2 blit
    // of the scene's surfaces: SDL2 drops a surface's pixels when it encodes
    // its runs at the first blit).
    Floor floor(scene, false), floorStore(scene, true);
    DirtySide tiles64(scene, DirtySide::kTiles, 64, "sdl2_tiles_ms"),
        tiles32(scene, DirtySide::kTiles, 32, "sdl2_tiles32_ms"),
        joined32(scene, DirtySide::kJoinedTiles, 32, "sdl2_tiles32_joined_ms"),
        tiles128(scene, DirtySide::kTiles, 128, "sdl2_tiles128_ms"),
        rects(scene, DirtySide::kRects, 64, "sdl2_rects_ms");
    DirtySide* const dirty[] = {&tiles64, &tiles32, &joined32, &tiles128, &rects};
    constexpr int kDirty = int(sizeof(dirty) / sizeof(dirty[0]));
    // The whole redraws' own moves, one copy a form.
    std::vector<Moves> whole(Scene::kSdlForms, scene.Copy());
    // Side 0 is ours, 1 + f SDL2's whole form f, then the sides that keep
    // their screen, then the floor without and with the store.
    constexpr int kFirstDirty = 1 + Scene::kSdlForms, kFloor = kFirstDirty + kDirty, kFloorStore = kFloor + 1,
                  kSides = kFloorStore + 1;
    int wholeDrawn[Scene::kSdlForms] = {};
    std::string error;
    // The frame each side's picture shows.
    auto drawnFrame = [&](int side) {
        if (side == 0) return scene.DrawnFrame();
        if (side < kFirstDirty) return wholeDrawn[side - 1];
        if (side < kFloor) return dirty[side - kFirstDirty]->DrawnFrame();
        return (side == kFloor ? floor : floorStore).DrawnFrame();
    };
    auto sideName = [&](int side) -> std::string {
        if (side == 0) return "ours";
        if (side < kFirstDirty) return Scene::FormName(Scene::SdlForm(side - 1));
        if (side < kFloor) return dirty[side - kFirstDirty]->Name();
        return side == kFloor ? "floor" : "floor with the store";
    };
    // A side's next frame: its moves (untimed), then its drawing (timed by
    // the caller's clock around draw()). Ours moves inside its call, and a
    // call of ours that drew nothing fails.
    auto frame = [&](int side, auto&& timed) {
        if (side == 0) {
            int32_t drew = 0;
            timed([&] { drew = scene.Frame(step); });
            if (!drew && error.empty()) error = "ours: a call drew nothing (the passes answered 0)";
        } else if (side < kFirstDirty) {
            Moves& m = whole[size_t(side - 1)];
            m.Step(step);
            timed([&] { scene.SdlFrame(Scene::SdlForm(side - 1), m.placements); });
            wholeDrawn[side - 1] = m.frame;
        } else if (side < kFloor) {
            DirtySide* d = dirty[side - kFirstDirty];
            d->Step(step);
            timed([&] { d->Draw(); });
        } else {
            Floor& f = side == kFloor ? floor : floorStore;
            f.Prepare(step);
            timed([&] { f.Paint(); });
        }
    };
    // Empty when ours shows the frame it moved to, and the floor with the
    // store the same frame and our picture.
    auto oursAgainstTheFloor = [&]() -> std::string {
        if (scene.DrawnFrame() != scene.FrameCount())
            return "ours shows frame " + std::to_string(scene.DrawnFrame()) + ", moved to " +
                   std::to_string(scene.FrameCount());
        if (floorStore.DrawnFrame() != scene.DrawnFrame())
            return "the floor with the store shows frame " + std::to_string(floorStore.DrawnFrame()) + ", ours " +
                   std::to_string(scene.DrawnFrame());
        return scene.Disagreement("ours against the floor with the store", floorStore.Screen());
    };
    // Empty when every side shows our frame (the whole redraws drawn again
    // at it); the sides must stand at our frame.
    auto disagreement = [&]() -> std::string {
        if (std::string e = oursAgainstTheFloor(); !e.empty()) return e;
        for (int side = 1; side < kSides; ++side) {
            if (side < kFirstDirty) {
                scene.SdlFrame(Scene::SdlForm(side - 1), whole[size_t(side - 1)].placements);
                wholeDrawn[side - 1] = whole[size_t(side - 1)].frame;
            }
            if (drawnFrame(side) != scene.DrawnFrame())
                return sideName(side) + " shows frame " + std::to_string(drawnFrame(side)) + ", ours " +
                       std::to_string(scene.DrawnFrame());
            SDL_Surface* screen = side < kFirstDirty ? scene.SdlScreen()
                                  : side < kFloor    ? dirty[side - kFirstDirty]->Screen()
                                                     : (side == kFloor ? floor : floorStore).Screen();
            std::string e = scene.Disagreement(sideName(side).c_str(), screen);
            if (!e.empty()) return e;
        }
        return {};
    };
    // One frame of each side, then where each sprite shows and the pictures.
    auto untimed = [](auto&& draw) { draw(); };
    for (int side = 0; side < kSides; ++side) frame(side, untimed);
    if (error.empty()) error = scene.PlacesDisagree();
    if (error.empty()) error = disagreement();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::mt19937 order(7);
    int sides[kSides];
    double spent[kSides] = {};
    for (int i = 0; i < kSides; ++i) sides[i] = i;
    int64_t iteration = 0;
    for (auto _ : state) {
        ++iteration;
        std::shuffle(std::begin(sides), std::end(sides), order);
        for (const int side : sides) {
            const int before = drawnFrame(side);
            frame(side, [&](auto&& draw) {
                const double t0 = benchcheck::ThreadSeconds();
                draw();
                spent[side] += benchcheck::ThreadSeconds() - t0;
            });
            // Each timed call draws exactly one frame's changes.
            if (drawnFrame(side) != before + 1 && error.empty())
                error = sideName(side) + ": a timed call drew " + std::to_string(drawnFrame(side) - before) +
                        " frames, not one";
        }
        // Ours is held to the floor's picture every frame (untimed): a call
        // whose moves or drawing went missing fails here and then.
        if (error.empty()) error = oursAgainstTheFloor();
        if (!error.empty()) {
            error = "iteration " + std::to_string(iteration) + ": " + error;
            break;
        }
    }
    // Every side has drawn as many frames: their pictures must be ours still.
    if (error.empty()) {
        error = disagreement();
        if (!error.empty()) error = "after timing: " + error;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // SDL2's fastest form: the least time of the whole redraws and the sides
    // that keep their screen.
    const int fastest = int(std::min_element(spent + 1, spent + kFloor) - spent);
    const double n = double(state.iterations()), sdl = spent[fastest];
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    state.counters["passes_ms"] = 1000 * spent[0] / n;
    state.counters["sdl2_keyed_ms"] = 1000 * spent[1 + Scene::kKeyed] / n;
    state.counters["sdl2_alpha_ms"] = 1000 * spent[1 + Scene::kPerPixelAlpha] / n;
    state.counters["sdl2_mixed_ms"] = 1000 * spent[1 + Scene::kMixed] / n;
    state.counters["sdl2_alpha_rows_ms"] = 1000 * spent[1 + Scene::kPerPixelAlphaRows] / n;
    state.counters["sdl2_mixed_rows_ms"] = 1000 * spent[1 + Scene::kMixedRows] / n;
    for (int i = 0; i < kDirty; ++i) state.counters[dirty[i]->Counter()] = 1000 * spent[kFirstDirty + i] / n;
    state.counters["floor_ms"] = 1000 * spent[kFloor] / n;
    state.counters["floor_store_ms"] = 1000 * spent[kFloorStore] / n;
    state.counters["ratio"] = ratio(spent[0], sdl);
    state.counters["floor_ratio"] = ratio(spent[0], spent[kFloorStore]);
    state.counters["floor_nostore_ratio"] = ratio(spent[0], spent[kFloor]);
    state.counters["floor_sdl2_ratio"] = ratio(spent[kFloorStore], sdl);
    state.counters["floor_nostore_sdl2_ratio"] = ratio(spent[kFloor], sdl);
    state.SetLabel("SDL2's fastest: " + sideName(fastest));
}

void AllMoving(benchmark::State& state) { Run(state, 1); }
void TenthMoving(benchmark::State& state) { Run(state, 10); }

BENCHMARK(AllMoving)->Name("sprites/all_moving")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TenthMoving)->Name("sprites/tenth_moving")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

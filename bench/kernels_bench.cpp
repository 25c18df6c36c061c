// The pixel kernels beside the baselines a user would pick for the same work:
// per-row memcpy/memset (the bandwidth limit), SDL2's software blits and
// pixman's compositing. Every case draws one sprite-sized rectangle per
// iteration onto a target, at positions spread over the target, so the
// target's size sets how much of it stays in cache.
//
// Names: kern/<case>/<format>/<target>/s<sprite>; each benchmark draws with our
// kernel (impl "kernel", always first) and its baselines in alternation and
// reports the ratios as counters. scripts/bench-kernels turns the medians of
// repeated runs into a table.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/kernels/tuned.h"
#include "quillcore/core/library_main.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

constexpr int kPositions = 256;
// The rotation cases turn by this many degrees.
constexpr float kTurn = 30.0f;

struct Size {
    int w, h;
};
constexpr Size kTargets[] = {{640, 480}, {1920, 1080}};
constexpr int kSprites[] = {32, 64, 256};

int BytesOf(int depth) { return (depth + 7) / 8; }

uint32_t SdlFormat(int depth) {
    switch (depth) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24; // bytes blue, green, red
    default: return SDL_PIXELFORMAT_RGB888; // blue, green, red, unused
    }
}

pixman_format_code_t PixmanFormat(int depth) {
    switch (depth) {
    case 8: return PIXMAN_a8;
    case 15: return PIXMAN_x1r5g5b5;
    case 16: return PIXMAN_r5g6b5;
    case 24: return PIXMAN_r8g8b8;
    default: return PIXMAN_x8r8g8b8;
    }
}

// The colour key of each depth in pixel form: magenta, or index 5.
uint32_t KeyOf(int depth) {
    switch (depth) {
    case 8: return 5;
    case 15: return 0x7C1F;
    case 16: return 0xF81F;
    default: return 0xFF00FF;
    }
}

uint32_t Next(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Pixels of one depth in a 64-byte aligned block, with the kernel's view and
// the baselines' views over the same bytes.
struct Image {
    int width = 0, height = 0, depth = 0, bpp = 0, pitch = 0;
    uint8_t* pixels = nullptr;
    uint8_t* alpha = nullptr; // pitch = width
    SurfaceFields f;
    SDL_Surface* sdl = nullptr;
    pixman_image_t* px = nullptr;
    pixman_image_t* pxAlpha = nullptr;

    Image(int w, int h, int d) : width(w), height(h), depth(d), bpp(BytesOf(d)) {
        pitch = (w * bpp + 3) & ~3;
        pixels = Alloc(size_t(pitch) * size_t(h));
        uint32_t x = 0x9E3779B9u ^ uint32_t(w * 131 + d);
        for (size_t i = 0; i < size_t(pitch) * size_t(h); ++i) pixels[i] = uint8_t(Next(x));
        f.width = w;
        f.height = h;
        f.clipRight = w;
        f.clipBottom = h;
        f.depth = d;
        f.depthClass = DepthClassOf(d);
        f.bytesPerPixel = bpp;
        f.buffer = f.row0 = pixels;
        f.pitch = f.rowStep = pitch;
        f.flags = SURFACE_FLAG_MMX; // as surfaces on this processor get it
        f.kernels = &BlitKernelTable[f.depthClass];
        sdl = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, d == 15 ? 16 : d, pitch, SdlFormat(d));
        if (!sdl) std::abort();
        SDL_SetSurfaceBlendMode(sdl, SDL_BLENDMODE_NONE);
        px = pixman_image_create_bits(PixmanFormat(d), w, h, reinterpret_cast<uint32_t*>(pixels), pitch);
    }
    ~Image() {
        if (px) pixman_image_unref(px);
        if (pxAlpha) pixman_image_unref(pxAlpha);
        SDL_FreeSurface(sdl);
        std::free(pixels);
        std::free(alpha);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    static uint8_t* Alloc(size_t n) {
        return static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) & ~size_t(63)));
    }
    uint8_t* At(int x, int y) { return pixels + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bpp; }
    void Put(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, size_t(bpp)); }

    void AddAlpha() {
        alpha = Alloc(size_t(width) * size_t(height));
        std::memset(alpha, 0, size_t(width) * size_t(height));
        f.alphaBuffer = f.alphaRow0 = alpha;
        f.alphaPitch = f.alphaRowStep = width;
        pxAlpha = pixman_image_create_bits(PIXMAN_a8, width, height, reinterpret_cast<uint32_t*>(alpha), width);
    }
};

// A sprite: a disc with a ring cut out, the rest the key; the pixels of the
// shape random colours other than the key. With soft, the alpha plane holds
// an opaque core, a ramp to 0 at the rim, 0 outside.
std::unique_ptr<Image> MakeSprite(int size, int depth, bool soft) {
    auto img = std::make_unique<Image>(size, size, depth);
    const uint32_t key = KeyOf(depth);
    const uint32_t mask = depth == 32 ? 0xFFFFFFu : (1u << (8 * BytesOf(depth))) - 1;
    uint32_t x = 12345u + uint32_t(size);
    if (soft) img->AddAlpha();
    const double c = (size - 1) / 2.0;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            const double d = std::hypot(px - c, py - c) / size;
            uint32_t v = Next(x) & mask;
            if (depth == 15) v &= 0x7FFF;
            if (v == key) v ^= 1;
            const bool shape = d < 0.47 && !(d > 0.18 && d < 0.24);
            img->Put(px, py, shape || soft ? v : key);
            if (soft) {
                const double a = d < 0.42 ? 255.0 : d < 0.5 ? 255.0 * (0.5 - d) / 0.08 : 0.0;
                img->alpha[size_t(py) * size_t(size) + size_t(px)] = uint8_t(a);
            }
        }
    img->f.transparentValue = key;
    if (depth == 8) {
        SDL_SetColorKey(img->sdl, SDL_TRUE, key);
    } else {
        SDL_SetColorKey(img->sdl, SDL_TRUE, key); // the key in the surface's own pixel form
    }
    return img;
}

template <class K, class Make>
Image& Cached(std::map<K, std::unique_ptr<Image>>& cache, const K& key, Make make) {
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, make()).first;
    return *it->second;
}

Image& Target(Size t, int depth) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Image>> cache;
    return Cached(cache, std::make_tuple(t.w, t.h, depth), [&] { return std::make_unique<Image>(t.w, t.h, depth); });
}

Image& Sprite(int size, int depth, bool soft = false) {
    static std::map<std::tuple<int, int, bool>, std::unique_ptr<Image>> cache;
    return Cached(cache, std::make_tuple(size, depth, soft), [&] { return MakeSprite(size, depth, soft); });
}

// Where the iterations draw: spread over the whole target.
struct Positions {
    int x[kPositions], y[kPositions];
    Positions(Size t, int w, int h) {
        uint32_t s = 0xC0FFEEu;
        for (int i = 0; i < kPositions; ++i) {
            x[i] = int(Next(s) % uint32_t(t.w - w + 1));
            y[i] = int(Next(s) % uint32_t(t.h - h + 1));
        }
    }
};

// --- the cases ---

// One impl's drawing, and where it can be read back when it does not draw on
// the shared target (the check before timing compares what every impl drew).
struct Draw {
    std::function<void(int x, int y)> draw;
    std::function<std::vector<uint8_t>()> output; // empty: the shared target
    int outputWidth = 0;                           // pixels a row of the output (4 bytes each)
    Draw() = default;
    template <class F> Draw(F f) : draw(std::move(f)) {}
    template <class F, class O>
    Draw(F f, O o, int width) : draw(std::move(f)), output(std::move(o)), outputWidth(width) {}
    void operator()(int x, int y) const { draw(x, y); }
};
// Makes the drawing of one impl for a target size, sprite size and format.
using Maker = std::function<Draw(Size t, int s, int depth)>;

struct Impl {
    const char* name;
    Maker make;
};

// Size of the drawn rectangle for a sprite of size s (a stretch draws more).
using Extent = std::function<int(int s)>;

// How closely a baseline must match the kernel: every channel within `steps`
// of its least step (copies, fills, keys: exactly; blends round their halves
// and 255ths differently; a conversion widening fields may fill the new low
// bits). With `near`, a pixel may match anything in the kernel's 3 x 3
// neighbourhood, channel by channel within the neighbourhood's range: a
// stretch or a turn may sample the other side of a rounding one pixel off.
// At most `fraction` of the pixels may differ beyond that (a turn's edge).
struct Agreement {
    int steps = 0;
    bool near = false;
    double fraction = 0;
};

Agreement AgreementOf(const std::string& kase, const std::string& format) {
    if (kase == "alpha" || kase == "alpha-integer") return {3};
    if (kase.rfind("effect1", 0) == 0) return {2};
    if (kase == "convert" && format == "16to32") return {7}; // 5 and 6 bits widened to 8
    if (kase == "convert" && format == "15to16") return {1}; // green's fifth bit widened to six
    if (kase == "stretch") return {0, true};
    return {};
}

// The channels of a pixel of the depth at p, each in its own steps.
int ChannelsOf(int depth, const uint8_t* p, int* c) {
    switch (depth) {
    case 8: c[0] = p[0]; return 1;
    case 15:
    case 16: {
        const int v = p[0] | p[1] << 8;
        const int green = depth == 15 ? 5 : 6;
        c[0] = v & 31;
        c[1] = (v >> 5) & ((1 << green) - 1);
        c[2] = (v >> (5 + green)) & 31;
        return 3;
    }
    default: c[0] = p[0], c[1] = p[1], c[2] = p[2]; return 3; // a 32-bit pixel's fourth byte is not shown
    }
}

// Empty when `theirs` agrees with `ours` (rows of `width` pixels of the
// depth, `pitch` bytes apart), else where not.
std::string Disagreement(int depth, int width, int pitch, const std::vector<uint8_t>& ours,
                         const std::vector<uint8_t>& theirs, Agreement a) {
    if (ours.size() != theirs.size()) return "different sizes";
    const int bpp = BytesOf(depth);
    const int height = int(ours.size()) / pitch;
    size_t outliers = 0, first = SIZE_MAX;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int c1[3], lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
            const int n = ChannelsOf(depth, &theirs[size_t(y) * pitch + size_t(x) * bpp], c1);
            const int reach = a.near ? 1 : 0;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    if (y + dy < 0 || y + dy >= height || x + dx < 0 || x + dx >= width) continue;
                    int c0[3];
                    ChannelsOf(depth, &ours[size_t(y + dy) * pitch + size_t(x + dx) * bpp], c0);
                    for (int k = 0; k < n; ++k) lo[k] = std::min(lo[k], c0[k]), hi[k] = std::max(hi[k], c0[k]);
                }
            int worst = 0;
            for (int k = 0; k < n; ++k) worst = std::max({worst, lo[k] - c1[k], c1[k] - hi[k]});
            if (worst <= a.steps) continue;
            if (a.fraction == 0)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs by " + std::to_string(worst);
            if (first == SIZE_MAX) first = size_t(y) * size_t(width) + size_t(x);
            ++outliers;
        }
    if (double(outliers) > a.fraction * double(width) * height)
        return std::to_string(outliers) + " of " + std::to_string(width * height) + " pixels differ, the first " +
               std::to_string(first);
    return "";
}

// Empty when a turn of the sprite by `degrees` (sign: the direction) about
// its centre into the w x h output has, at every pixel whose centre maps into
// the sprite, channels within the range of the 3 x 3 sprite pixels about the
// mapped point (what a nearest or a bilinear sample may take), and well
// outside it the pixel of `outside`; else the first pixel that does not.
std::string TurnDisagreement(Image& sprite, int w, int h, const std::vector<uint8_t>& out,
                             const std::vector<uint8_t>& outside, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), sn = std::sin(a);
    const int s = sprite.width;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
            const double u = c * dx - sn * dy + s / 2.0, v = sn * dx + c * dy + s / 2.0;
            const uint8_t* p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
            if (u < -1.5 || v < -1.5 || u > s + 1.5 || v > s + 1.5) {
                if (std::memcmp(p, &outside[(size_t(y) * size_t(w) + size_t(x)) * 4], 3) != 0)
                    return std::string("(") + std::to_string(x) + ", " + std::to_string(y) + ") outside the turn";
                continue;
            }
            if (u < 1 || v < 1 || u > s - 1 || v > s - 1) continue; // the edge: sampled either side
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            for (int sy = int(v) - 1; sy <= int(v) + 1; ++sy)
                for (int sx = int(u) - 1; sx <= int(u) + 1; ++sx) {
                    const uint8_t* q = sprite.At(std::clamp(sx, 0, s - 1), std::clamp(sy, 0, s - 1));
                    for (int k = 0; k < 3; ++k) lo[k] = std::min<int>(lo[k], q[k]), hi[k] = std::max<int>(hi[k], q[k]);
                }
            for (int k = 0; k < 3; ++k)
                if (p[k] + 2 < lo[k] || p[k] > hi[k] + 2)
                    return std::string("(") + std::to_string(x) + ", " + std::to_string(y) + ") is not of the sprite near (" +
                           std::to_string(int(u)) + ", " + std::to_string(int(v)) + ")";
        }
    return "";
}

// One benchmark per case, target and sprite size that draws with every impl
// in turn (the kernel once with the processor's tuned level and, where that
// is above SSE2, once more with the SSE2 level forced, as impl "sse2"), a block of draws each, so that whatever else the machine does
// falls on all of them alike, in a new random order each round. The blocks take their positions one after
// another from one walk over the position table (each block starting one
// further on than the last ended), so every impl draws at every position and
// finds the target as warm as any other does. Counters:
// <impl>_ns per draw, kernel/<impl> and sse2/<impl> the ratio of the
// kernel's time to each baseline's, and kernel_level the processor's level.
// oneTarget: the case draws into a surface of its own, not the target (one
// column per sprite size is enough).
void Register(const std::string& kase, const std::string& format, int depth, std::vector<Impl> impls,
              Extent extent = [](int s) { return s; }, bool oneTarget = false) {
    if (impls.empty() || std::string(impls[0].name) != "kernel") std::abort();
    for (Size t : kTargets)
        for (int s : kSprites) {
            if (oneTarget && t.w != kTargets[0].w) continue;
            const std::string name = "kern/" + kase + "/" + format + "/" + std::to_string(t.w) + "x" +
                                     std::to_string(t.h) + "/s" + std::to_string(s);
            const int e = extent(s);
            benchmark::RegisterBenchmark(name.c_str(), [kase, format, impls, t, s, depth, e](benchmark::State& state) {
                const kern::TunedLevel top = kern::ProcessorTunedLevel();
                std::vector<Impl> all = impls;
                // The tuned level each impl draws with (baselines: any).
                std::vector<kern::TunedLevel> levels(all.size(), top);
                if (top > kern::TunedLevel::Sse2) {
                    all.insert(all.begin() + 1, Impl{"sse2", impls[0].make});
                    levels.insert(levels.begin() + 1, kern::TunedLevel::Sse2);
                }
                std::vector<Draw> draws;
                for (const Impl& impl : all) draws.push_back(impl.make(t, s, depth));
                const Positions pos(t, e, e);
                // Every impl draws once from the same target at the same
                // place; what the baselines drew must match the kernel's.
                {
                    Image& target = Target(t, depth);
                    const size_t bytes = size_t(target.pitch) * size_t(target.height);
                    const std::vector<uint8_t> start(target.pixels, target.pixels + bytes);
                    std::vector<uint8_t> first;
                    for (size_t j = 0; j < draws.size(); ++j) {
                        std::memcpy(target.pixels, start.data(), bytes);
                        kern::SelectTunedLevel(levels[j]);
                        draws[j](pos.x[0], pos.y[0]);
                        std::vector<uint8_t> drawn = draws[j].output
                                                         ? draws[j].output()
                                                         : std::vector<uint8_t>(target.pixels, target.pixels + bytes);
                        if (j == 0) {
                            first = std::move(drawn);
                            continue;
                        }
                        const bool own = bool(draws[j].output);
                        const int width = own ? draws[j].outputWidth : target.width;
                        const int pitch = own ? width * 4 : target.pitch;
                        const Agreement agreement =
                            j == 1 && levels[1] != levels[0] ? Agreement{} : AgreementOf(kase, format);
                        std::string differ;
                        if (!own || (j == 1 && levels[1] != levels[0])) {
                            differ = Disagreement(depth, width, pitch, first, drawn, agreement);
                        } else { // a turn: each side against the turn's rule, in the kernel's direction
                            Image& sprite = Sprite(s, depth);
                            const int h = int(first.size()) / pitch;
                            const double turn =
                                TurnDisagreement(sprite, width, h, first, first, kTurn).empty() ? kTurn : -kTurn;
                            differ = TurnDisagreement(sprite, width, h, first, first, turn);
                            if (differ.empty()) differ = TurnDisagreement(sprite, width, h, drawn, first, turn);
                            else differ = "the kernel: " + differ;
                        }
                        if (!differ.empty()) {
                            kern::ChooseTunedCode();
                            state.SkipWithError((std::string(all[j].name) + " drew other pixels than the kernel: " + differ).c_str());
                            return;
                        }
                    }
                    kern::ChooseTunedCode();
                }
                // About 64K pixels per block.
                const int block = std::max(1, 65536 / (e * e));
                const size_t n = draws.size();
                std::vector<double> seconds(n, 0.0);
                int64_t rounds = 0;
                int next = 0;
                // A new order every round: an impl that leaves the caches in
                // some state (SDL's aligned copies store around them) must not
                // always run before the same other impl.
                std::vector<size_t> order(n);
                for (size_t k = 0; k < n; ++k) order[k] = k;
                std::mt19937 shuffle(12345);
                for (auto _ : state) {
                    std::shuffle(order.begin(), order.end(), shuffle);
                    for (const size_t j : order) {
                        kern::SelectTunedLevel(levels[j]);
                        int i = next;
                        const auto start = std::chrono::steady_clock::now();
                        for (int b = 0; b < block; ++b) {
                            draws[j](pos.x[i], pos.y[i]);
                            i = (i + 1) & (kPositions - 1);
                        }
                        benchmark::ClobberMemory();
                        seconds[j] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                        next = (i + 1) & (kPositions - 1);
                    }
                    ++rounds;
                }
                kern::ChooseTunedCode();
                const double drawsEach = double(rounds) * block;
                const size_t kernels = all.size() - impls.size() + 1;
                state.counters["kernel_level"] = double(int(top));
                for (size_t j = 0; j < n; ++j) {
                    state.counters[std::string(all[j].name) + "_ns"] = seconds[j] / drawsEach * 1e9;
                    if (j < kernels) continue;
                    state.counters[std::string("kernel/") + all[j].name] = seconds[0] / seconds[j];
                    if (kernels > 1) state.counters[std::string("sse2/") + all[j].name] = seconds[1] / seconds[j];
                }
            });
        }
}

// Baselines shared by several cases.

Impl RowMemcpy() {
    return {"memcpy", [](Size t, int s, int depth) -> Draw {
                Image& dst = Target(t, depth);
                Image& src = Sprite(s, depth);
                const size_t n = size_t(s) * size_t(src.bpp);
                return [&dst, &src, s, n](int x, int y) {
                    for (int r = 0; r < s; ++r) std::memcpy(dst.At(x, y + r), src.At(0, r), n);
                };
            }};
}

Impl SdlBlit(const char* name, bool key, bool rle) {
    return {name, [key, rle](Size t, int s, int depth) -> Draw {
                Image& dst = Target(t, depth);
                // A surface of its own over the sprite's pixels, so the colour
                // key and the run encoding are set on it alone.
                Image& sprite = Sprite(s, depth);
                auto holder = std::shared_ptr<SDL_Surface>(
                    SDL_CreateRGBSurfaceWithFormatFrom(sprite.pixels, s, s, depth == 15 ? 16 : depth, sprite.pitch,
                                                       SdlFormat(depth)),
                    SDL_FreeSurface);
                SDL_SetSurfaceBlendMode(holder.get(), SDL_BLENDMODE_NONE);
                if (key) SDL_SetColorKey(holder.get(), SDL_TRUE, KeyOf(depth));
                if (rle) SDL_SetSurfaceRLE(holder.get(), 1);
                return [&dst, holder, s](int x, int y) {
                    SDL_Rect r{x, y, s, s};
                    SDL_BlitSurface(holder.get(), nullptr, dst.sdl, &r);
                };
            }};
}

// --- copy ---

void CopyCases() {
    for (int depth : {8, 16, 32}) {
        Register("copy", std::to_string(depth), depth,
                 {{"kernel",
                   [](Size t, int s, int depth) -> Draw {
                       Image& dst = Target(t, depth);
                       Image& src = Sprite(s, depth);
                       return [&dst, &src, s](int x, int y) {
                           dst.f.kernels->Copy(dst.f, x, y, src.f, 0, 0, s, s);
                       };
                   }},
                  RowMemcpy(), SdlBlit("sdl", false, false)});
    }
    // A scroll inside one surface: the rectangle moves 8 pixels right and 8
    // down, so it overlaps itself and runs bottom-up.
    Register("copyrect", "32", 32,
             {{"kernel",
               [](Size t, int s, int depth) -> Draw {
                   Image& img = Target(t, depth);
                   return [&img, s](int x, int y) { BlitKernel_CopyRect(img.f, x + 8, y + 8, x, y, s, s); };
               }},
              {"memcpy",
               [](Size t, int s, int depth) -> Draw {
                   Image& img = Target(t, depth);
                   const size_t n = size_t(s) * size_t(img.bpp);
                   return [&img, s, n](int x, int y) {
                       for (int r = s - 1; r >= 0; --r) std::memmove(img.At(x + 8, y + 8 + r), img.At(x, y + r), n);
                   };
               }},
              {"sdl",
               [](Size t, int s, int depth) -> Draw {
                   Image& img = Target(t, depth);
                   return [&img, s](int x, int y) {
                       SDL_Rect from{x, y, s, s}, to{x + 8, y + 8, s, s};
                       SDL_BlitSurface(img.sdl, &from, img.sdl, &to);
                   };
               }}},
             [](int s) { return s + 8; });
}

// --- fill ---

// The kernel fills with a colour (8 bits: an index), pixman and memset with
// the pixel: colours whose pixels have every byte the same, so that memset
// writes the pixels the others do. In 16 bits red 0xA8, green 0x74, blue 0x58
// make 0xABAB.
uint32_t FillColour(int depth) { return depth == 16 ? 0x5874A8u : 0x99999999u; }
uint32_t FillPixel(int depth) { return depth == 16 ? 0xABABu : 0x99999999u; }

void FillCases() {
    for (int depth : {8, 16, 24, 32}) {
        std::vector<Impl> impls = {
            {"kernel",
             [](Size t, int s, int depth) -> Draw {
                 Image& dst = Target(t, depth);
                 const uint32_t colour = FillColour(depth);
                 return [&dst, s, colour](int x, int y) {
                     dst.f.kernels->Fill(dst.f, x, y, dst.f.rowStep, s, s, colour);
                 };
             }},
            {"memset", [](Size t, int s, int depth) -> Draw {
                 Image& dst = Target(t, depth);
                 const size_t n = size_t(s) * size_t(dst.bpp);
                 const int byte = int(FillPixel(depth) & 0xFF);
                 return [&dst, s, n, byte](int x, int y) {
                     for (int r = 0; r < s; ++r) std::memset(dst.At(x, y + r), byte, n);
                 };
             }}};
        if (depth != 24) // pixman fills 8, 16 and 32 bits per pixel only
            impls.push_back({"pixman", [](Size t, int s, int depth) -> Draw {
                                 Image& dst = Target(t, depth);
                                 const uint32_t pixel = FillPixel(depth);
                                 return [&dst, s, pixel](int x, int y) {
                                     pixman_fill(reinterpret_cast<uint32_t*>(dst.pixels), dst.pitch / 4, dst.bpp * 8, x,
                                                 y, s, s, pixel);
                                 };
                             }});
        Register("fill", std::to_string(depth), depth, impls);
    }
}

// --- colour key and run image ---

// A sprite's run image (built once per sprite), with the fields that draw it.
struct RunImage {
    std::vector<uint8_t> block;
    SurfaceFields f;
};

RunImage& RunImageOf(int s, int depth) {
    static std::map<std::pair<int, int>, std::unique_ptr<RunImage>> cache;
    auto& slot = cache[{s, depth}];
    if (!slot) {
        Image& src = Sprite(s, depth);
        slot = std::make_unique<RunImage>();
        uint32_t head[3] = {};
        const BlitKernelRow& row = BlitKernelTable[src.f.depthClass];
        row.MeasureRunImage(head, src.pixels, s, s, src.pitch, src.f.transparentValue);
        slot->block.resize(head[0]);
        for (int i = 0; i < 3; ++i) std::memcpy(slot->block.data() + 4 * i, &head[i], 4);
        row.BuildRunImage(slot->block.data(), src.pixels, s, s, src.pitch, src.f.transparentValue);
        slot->f = src.f;
        slot->f.buffer = slot->f.row0 = slot->block.data();
        slot->f.pitch = slot->f.rowStep = 0;
        slot->f.kernels = &RunImageKernelTable[src.f.depthClass];
    }
    return *slot;
}

void KeyCases() {
    for (int depth : {8, 16, 24, 32}) {
        Register("colourkey", std::to_string(depth), depth,
                 {{"kernel",
                   [](Size t, int s, int depth) -> Draw {
                       Image& dst = Target(t, depth);
                       Image& src = Sprite(s, depth);
                       return [&dst, &src, s](int x, int y) {
                           dst.f.kernels->TransparentCopy(dst.f, x, y, src.f, 0, 0, s, s);
                       };
                   }},
                  SdlBlit("sdl_key", true, false), SdlBlit("sdl_rle", true, true)});
        Register("runimage", std::to_string(depth), depth,
                 {{"kernel",
                   [](Size t, int s, int depth) -> Draw {
                       Image& dst = Target(t, depth);
                       RunImage& src = RunImageOf(s, depth);
                       return [&dst, &src, s](int x, int y) {
                           src.f.kernels->TransparentCopy(dst.f, x, y, src.f, 0, 0, s, s);
                       };
                   }},
                  SdlBlit("sdl_key", true, false), SdlBlit("sdl_rle", true, true)});
    }
}

// --- alpha plane, effect 1 and additive ---

pixman_format_code_t PixmanArgb(int depth) { return depth == 32 ? PIXMAN_a8r8g8b8 : PixmanFormat(depth); }

// pixman image over a sprite's pixels in the given format (its own object,
// the bytes shared).
std::shared_ptr<pixman_image_t> PixmanOver(Image& img, pixman_format_code_t format) {
    return std::shared_ptr<pixman_image_t>(
        pixman_image_create_bits(format, img.width, img.height, reinterpret_cast<uint32_t*>(img.pixels), img.pitch),
        pixman_image_unref);
}

Impl PixmanComposite(const char* name, pixman_op_t op, bool argb, bool a8mask, uint32_t solidAlpha) {
    return {name, [=](Size t, int s, int depth) -> Draw {
                Image& dst = Target(t, depth);
                Image& src = Sprite(s, depth, a8mask);
                auto srcImage = PixmanOver(src, argb ? PixmanArgb(depth) : PixmanFormat(depth));
                auto dstImage = PixmanOver(dst, argb ? PixmanArgb(depth) : PixmanFormat(depth));
                std::shared_ptr<pixman_image_t> mask;
                if (a8mask) {
                    mask = std::shared_ptr<pixman_image_t>(pixman_image_ref(src.pxAlpha), pixman_image_unref);
                } else if (solidAlpha) {
                    const pixman_color_t c{0, 0, 0, uint16_t(solidAlpha)};
                    mask = std::shared_ptr<pixman_image_t>(pixman_image_create_solid_fill(&c), pixman_image_unref);
                }
                return [srcImage, dstImage, mask, op, s](int x, int y) {
                    pixman_image_composite32(op, srcImage.get(), mask.get(), dstImage.get(), 0, 0, 0, 0, x, y, s, s);
                };
            }};
}

// A sprite whose fourth byte is 0 on the key's pixels and 0xFF elsewhere: the
// premultiplied form of a colour-keyed sprite for pixman.
Impl PixmanKeyedOverSolid(const char* name, uint32_t solidAlpha) {
    return {name, [=](Size t, int s, int depth) -> Draw {
                Image& dst = Target(t, depth);
                static std::map<int, std::unique_ptr<Image>> cache;
                Image& src = Cached(cache, s, [&] {
                    auto img = std::make_unique<Image>(s, s, 32);
                    Image& keyed = Sprite(s, 32);
                    for (int y = 0; y < s; ++y)
                        for (int x = 0; x < s; ++x) {
                            uint32_t v;
                            std::memcpy(&v, keyed.At(x, y), 4);
                            img->Put(x, y, v == KeyOf(32) ? 0 : (v | 0xFF000000u));
                        }
                    return img;
                });
                auto srcImage = PixmanOver(src, PIXMAN_a8r8g8b8);
                const pixman_color_t c{0, 0, 0, uint16_t(solidAlpha)};
                auto mask = std::shared_ptr<pixman_image_t>(pixman_image_create_solid_fill(&c), pixman_image_unref);
                return [srcImage, mask, &dst, s](int x, int y) {
                    pixman_image_composite32(PIXMAN_OP_OVER, srcImage.get(), mask.get(), dst.px, 0, 0, 0, 0, x, y, s,
                                             s);
                };
            }};
}

// A keyed sprite of 24 bits through OVER with an a8 mask that holds the
// level on the sprite's pixels and 0 on the key's: the keyed blend in a form
// pixman takes (it has no 24-bit format with alpha).
Impl PixmanKeyMaskOver(const char* name, uint8_t level) {
    return {name, [=](Size t, int s, int depth) -> Draw {
                Image& dst = Target(t, depth);
                Image& src = Sprite(s, depth);
                auto mask = std::make_shared<std::vector<uint8_t>>(size_t(s) * size_t(s) + 64);
                const uint32_t key = KeyOf(depth);
                for (int y = 0; y < s; ++y)
                    for (int x = 0; x < s; ++x) {
                        uint32_t v = 0;
                        std::memcpy(&v, src.At(x, y), size_t(src.bpp));
                        (*mask)[size_t(y) * size_t(s) + size_t(x)] = v == key ? 0 : level;
                    }
                auto maskImage = std::shared_ptr<pixman_image_t>(
                    pixman_image_create_bits(PIXMAN_a8, s, s, reinterpret_cast<uint32_t*>(mask->data()), s),
                    pixman_image_unref);
                auto srcImage = PixmanOver(src, PixmanFormat(depth));
                return [srcImage, maskImage, mask, &dst, s](int x, int y) {
                    pixman_image_composite32(PIXMAN_OP_OVER, srcImage.get(), maskImage.get(), dst.px, 0, 0, 0, 0, x, y,
                                             s, s);
                };
            }};
}

// Our blit with the source's (alpha) or destination's (effects) packed flag
// set or clear.
Impl KernelAlpha(bool packed) {
    return {"kernel", [packed](Size t, int s, int depth) -> Draw {
                Image& dst = Target(t, depth);
                Image& sprite = Sprite(s, depth, true);
                auto src = std::make_shared<SurfaceFields>(sprite.f);
                if (!packed) src->flags &= ~SURFACE_FLAG_MMX;
                return [&dst, src, s](int x, int y) { dst.f.kernels->TransparentCopy(dst.f, x, y, *src, 0, 0, s, s); };
            }};
}

Impl KernelEffect(bool keyed, int effect, uintptr_t parameter, bool packed) {
    return {"kernel", [=](Size t, int s, int depth) -> Draw {
                Image& target = Target(t, depth);
                Image& src = Sprite(s, depth);
                auto dst = std::make_shared<SurfaceFields>(target.f);
                if (!packed) dst->flags &= ~SURFACE_FLAG_MMX;
                if (keyed)
                    return [dst, &src, s, effect, parameter](int x, int y) {
                        dst->kernels->TransparentCopyEffect(*dst, x, y, src.f, 0, 0, s, s, effect, parameter);
                    };
                return [dst, &src, s, effect, parameter](int x, int y) {
                    dst->kernels->CopyEffect(*dst, x, y, src.f, 0, 0, s, s, effect, parameter);
                };
            }};
}

void BlendCases() {
    // Level 64 of 128: half of each; pixman's mask alpha 0x8000.
    constexpr uint32_t kHalf = 0x8000;
    for (int depth : {16, 24, 32}) {
        const std::string d = std::to_string(depth);
        Register("alpha", d, depth,
                 {KernelAlpha(true), PixmanComposite("pixman_over_a8", PIXMAN_OP_OVER, false, true, 0)});
        Register("effect1", d, depth,
                 {KernelEffect(false, INK_EFFECT_SEMI_TRANSPARENT, 64, true),
                  PixmanComposite("pixman_over_solid", PIXMAN_OP_OVER, false, false, kHalf)});
        Register("add", d, depth,
                 {KernelEffect(false, INK_EFFECT_ADD, 0, true),
                  PixmanComposite("pixman_add", PIXMAN_OP_ADD, true, false, 0)});
    }
    // The integer forms (surfaces whose packed flag is clear), and the keyed
    // forms of effect 1, in 32 bits.
    Register("alpha-integer", "32", 32,
             {KernelAlpha(false), PixmanComposite("pixman_over_a8", PIXMAN_OP_OVER, false, true, 0)});
    Register("effect1-integer", "32", 32,
             {KernelEffect(false, INK_EFFECT_SEMI_TRANSPARENT, 64, false),
              PixmanComposite("pixman_over_solid", PIXMAN_OP_OVER, false, false, kHalf)});
    for (int depth : {24, 32})
        Register("effect1-keyed", std::to_string(depth), depth,
                 {KernelEffect(true, INK_EFFECT_SEMI_TRANSPARENT, 64, true),
                  depth == 32 ? PixmanKeyedOverSolid("pixman_over_solid", kHalf)
                              : PixmanKeyMaskOver("pixman_over_a8key", 0x80)});
}

// --- depth conversion and stretch ---

void ConvertCases() {
    const std::pair<int, int> pairs[] = {{32, 16}, {16, 32}, {32, 24}, {24, 32}, {15, 16}};
    for (auto [from, to] : pairs) {
        const int fromDepth = from;
        Register("convert", std::to_string(from) + "to" + std::to_string(to), to,
                 {{"kernel",
                   [fromDepth](Size t, int s, int depth) -> Draw {
                       Image& dst = Target(t, depth);
                       Image& src = Sprite(s, fromDepth);
                       const int32_t rowBytes = s * dst.bpp;
                       return [&dst, &src, s, rowBytes](int x, int y) {
                           src.f.kernels->ConvertDepth(dst.f, x, y, rowBytes, src.f, 0, 0, s, s);
                       };
                   }},
                  {"sdl", [fromDepth](Size t, int s, int depth) -> Draw {
                       Image& dst = Target(t, depth);
                       Image& src = Sprite(s, fromDepth);
                       auto holder = std::shared_ptr<SDL_Surface>(
                           SDL_CreateRGBSurfaceWithFormatFrom(src.pixels, s, s, fromDepth == 15 ? 16 : fromDepth,
                                                              src.pitch, SdlFormat(fromDepth)),
                           SDL_FreeSurface);
                       SDL_SetSurfaceBlendMode(holder.get(), SDL_BLENDMODE_NONE);
                       return [&dst, holder, s](int x, int y) {
                           SDL_Rect r{x, y, s, s};
                           SDL_BlitSurface(holder.get(), nullptr, dst.sdl, &r);
                       };
                   }}});
    }
}

// Enlarges by 3/2 (a 256 sprite fills 384 x 384).
int Stretched(int s) { return s * 3 / 2; }

void StretchCases() {
    for (int depth : {16, 32}) {
        Register("stretch", std::to_string(depth), depth,
                 {{"kernel",
                   [](Size t, int s, int depth) -> Draw {
                       Image& dst = Target(t, depth);
                       Image& src = Sprite(s, depth);
                       const int e = Stretched(s);
                       return [&dst, &src, s, e](int x, int y) {
                           BlitKernel_Stretch(dst.f, x, y, src.f, 0, 0, e, e, s, s);
                       };
                   }},
                  {"sdl", [](Size t, int s, int depth) -> Draw {
                       Image& dst = Target(t, depth);
                       Image& src = Sprite(s, depth);
                       auto holder = std::shared_ptr<SDL_Surface>(
                           SDL_CreateRGBSurfaceWithFormatFrom(src.pixels, s, s, depth, src.pitch, SdlFormat(depth)),
                           SDL_FreeSurface);
                       SDL_SetSurfaceBlendMode(holder.get(), SDL_BLENDMODE_NONE);
                       const int e = Stretched(s);
                       return [&dst, holder, e](int x, int y) {
                           SDL_Rect r{x, y, e, e};
                           SDL_BlitScaled(holder.get(), nullptr, dst.sdl, &r);
                       };
                   }}},
                 Stretched);
    }
}

// --- rotation ---

// Surfaces of the library need it loaded.
void LoadLibraryOnce() {
    static const bool loaded = [] { return LibraryMain(LIBRARY_PROCESS_ATTACH) != 0; }();
    (void)loaded;
}

struct SurfaceDelete {
    void operator()(cSurfaceImplementation* s) const {
        if (s) s->Delete();
    }
};
using SurfacePtr = std::unique_ptr<cSurfaceImplementation, SurfaceDelete>;


// The sprite turned by 30 degrees into a surface of the turned size, nearest
// or smooth, against pixman's SRC through the same turn (destination to
// source: translate, rotate, translate back).
void RotateCases() {
    for (bool smooth : {false, true}) {
        Register(smooth ? "rotate-smooth" : "rotate", "32", 32,
                 {{"kernel",
                   [smooth](Size, int s, int depth) -> Draw {
                       LoadLibraryOnce();
                       Image& sprite = Sprite(s, depth);
                       auto make = [](int32_t w, int32_t h) {
                           SurfacePtr p(new cBufferSurface());
                           p->SetDepth(32);
                           if (!p->AllocBuffer(w, h)) std::abort();
                           return p;
                       };
                       int32_t w = s, h = s;
                       GetRotatedSize(&w, &h, kTurn);
                       auto src = std::shared_ptr<cSurfaceImplementation>(make(s, s).release(), SurfaceDelete{});
                       auto dst = std::shared_ptr<cSurfaceImplementation>(make(w, h).release(), SurfaceDelete{});
                       for (int y = 0; y < s; ++y) std::memcpy(src->row0 + ptrdiff_t(y) * src->rowStep, sprite.At(0, y), size_t(s) * 4);
                       auto output = [dst, w, h] {
                           std::vector<uint8_t> bytes;
                           for (int y = 0; y < h; ++y) {
                               const uint8_t* row = dst->row0 + ptrdiff_t(y) * dst->rowStep;
                               bytes.insert(bytes.end(), row, row + size_t(w) * 4);
                           }
                           return bytes;
                       };
                       return Draw([src, dst, smooth](int, int) { src->RotateAngle(dst.get(), kTurn, smooth ? 1 : 0, 0, 0); },
                                   output, w);
                   }},
                  {smooth ? "pixman_bilinear" : "pixman_nearest", [smooth](Size, int s, int depth) -> Draw {
                       Image& sprite = Sprite(s, depth);
                       int32_t w = s, h = s;
                       GetRotatedSize(&w, &h, kTurn);
                       auto dst = std::make_shared<Image>(w, h, 32);
                       auto src = PixmanOver(sprite, PIXMAN_x8r8g8b8);
                       const double radians = kTurn * 3.14159265358979323846 / 180;
                       pixman_transform_t t;
                       pixman_transform_init_identity(&t);
                       pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-w / 2.0), pixman_double_to_fixed(-h / 2.0));
                       pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(radians)),
                                               pixman_double_to_fixed(std::sin(radians)));
                       pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(s / 2.0), pixman_double_to_fixed(s / 2.0));
                       pixman_image_set_transform(src.get(), &t);
                       pixman_image_set_filter(src.get(), smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
                       auto output = [dst, w, h] {
                           std::vector<uint8_t> bytes;
                           for (int y = 0; y < h; ++y) bytes.insert(bytes.end(), dst->At(0, y), dst->At(0, y) + size_t(w) * 4);
                           return bytes;
                       };
                       return Draw(
                           [src, dst, w, h](int, int) {
                               pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst->px, 0, 0, 0, 0, 0, 0, w, h);
                           },
                           output, w);
                   }}},
                 [](int s) { return s; }, true);
    }
}

const bool registered = [] {
    CopyCases();
    FillCases();
    KeyCases();
    BlendCases();
    ConvertCases();
    StretchCases();
    RotateCases();
    return true;
}();

} // namespace

// The sprite passes held against a drawing from scratch: random scenes (every
// screen depth, memory and DIB-section screens, clips, windows whose sprites
// keep their own saved surfaces, 1 to 2,000 sprites, inks and transforms) run
// random frames: changes before the erase, changes, paints and erases
// between the passes, images written in the bank, scrolls and held frames.
// After each frame the whole screen is the background with every shown
// sprite drawn on it in display order, and the store holds the background
// under every saved area. At 8 bits, where the effects find colours through
// the palette's cache, every scene runs again with the passes one by one
// from the same cache, and the screens must be the same after every frame.
// So do the scenes with sprites that draw themselves, at every depth: their
// owners paint, change the screen's clip, move sprites and write images in
// the bank while the draw runs, which no drawing from scratch foretells.
//
// A fixed set of seeds runs with the tests; QUILL_SPRITE_DIFF_SEEDS=n runs n
// seeds, QUILL_SPRITE_DIFF_SEED=s the one seed s. A failure prints the seed and
// the scene shrunk to what still fails.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "quillcore/core/kernels/ink_effects.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/media/sprites/sprite_space.h"
#include "tests/media/sprites/sprite_fixture.h"

namespace spritetest {
namespace {

// --- the scene as data, so that it can be run again and shrunk ---

constexpr int32_t kModes[5] = {3, 4, 6, 7, 8}; // by depth class: 8, 15, 16, 24, 32 bits

struct Ink {
    uint32_t word;
    uintptr_t parameter;
};
constexpr uint32_t kKeyed = DRAW_IMAGE_TRANSPARENT;
const Ink kInks[] = {
    {kKeyed, 0},
    {0, 0}, // opaque
    {kKeyed | INK_EFFECT_SEMI_TRANSPARENT, 64},
    {kKeyed | INK_EFFECT_SEMI_TRANSPARENT, 128}, // never shown
    {kKeyed | INK_EFFECT_ADD, 0},
    {kKeyed | INK_EFFECT_SUBTRACT, 0},
    {kKeyed | INK_EFFECT_XOR, 0},
    {kKeyed | INK_EFFECT_ARGB, 0x80102030},
    {kKeyed | DRAW_IMAGE_FILTERED, 0},
    {kKeyed | DRAW_IMAGE_FILTERED | INK_EFFECT_SEMI_TRANSPARENT, 100},
    {DRAW_IMAGE_FILTERED, 0},
};
constexpr int32_t kInkCount = int32_t(sizeof(kInks) / sizeof(kInks[0]));

struct Transform {
    float scaleX, scaleY, angle;
};
const Transform kTransforms[] = {{1, 1, 0}, {2, 1, 0}, {1.5f, 0.5f, 0}, {1, 1, 90}, {1, 1, 180},
                                 {1, 1, 270}, {1, 1, 30}, {2, 1.5f, 90}, {0.5f, 2, 45}};
constexpr int32_t kTransformCount = int32_t(sizeof(kTransforms) / sizeof(kTransforms[0]));

struct SpriteSpec {
    int32_t x, y, image, layer, z;
    bool isStatic, lowerHalf;
    int32_t ink, transform;
};

enum class Kind {
    Move, Image, Ink, Transform, Front, Back, Layer, Hide, Show, Create, DeleteDeferred, DeleteNow,
    MakeStatic, NotStatic, RedrawRect, Redraw, RedrawAll, Paint, PaintFlagged, PaintRedrawn, PaintAll, WriteImage
};
const char* const kKindNames[] = {"move", "image", "ink", "transform", "front", "back", "layer", "hide", "show",
                                  "create", "delete deferred", "delete now", "make static", "not static",
                                  "redraw rectangle", "redraw", "redraw all", "paint (flagged before the erase)", "paint after a redraw rectangle",
                                  "paint after redraws of what it meets", "paint after a redraw of all",
                                  "image written (its sprites redrawn)"};

struct Op {
    Kind kind;
    int32_t id;            // the sprite (its creation index)
    int32_t a, b, c, d;    // by kind: offsets, image, ink, layer, or a rectangle
    int32_t ox, oy;        // paints: where the paint's pattern is taken
    SpriteSpec made;       // Create
};

struct FrameSpec {
    bool clipBack = false;   // the scene's clip set again first (an owner may have changed it)
    std::vector<Op> before;  // before the erase
    int32_t dx = 0, dy = 0;  // a scroll before the erase
    int32_t held = 0;        // frames held before this one (their changes are those before)
    std::vector<Op> between; // between the erase and the draw
    bool eraseTwice = false; // a second erase after the changes between
};

struct Scene {
    uint64_t seed = 0;
    int32_t depthClass = 4;
    // At 8 bits: entries 10-245 of the palette made from this seed (0: the
    // mode's own palette, whose blends of its entries mostly land on
    // colours that share no cache cell).
    uint32_t paletteSeed = 0;
    bool dib = false, ownSurfaces = false;
    int32_t width = 0, height = 0;
    SurfaceRect clip{};
    struct Image {
        int32_t width, height, hotX, hotY;
        uint32_t seed;
        int32_t holes; // in 8ths
    };
    std::vector<Image> images;
    std::vector<SpriteSpec> sprites;
    // Sprites that draw themselves: each paints its rectangle, then does
    // what it is made for.
    enum class Does { Nothing, Clip, Move, Paint, WriteImage };
    struct Owner {
        SurfaceRect area;
        int32_t layer, z;
        Does does;
        SurfaceRect rect; // Clip: the new clip; Paint: where; Move: (id, dx, dy); WriteImage: (image, row)
    };
    std::vector<Owner> owners;
    std::vector<FrameSpec> frames;
};

std::ostream& operator<<(std::ostream& os, const SpriteSpec& s) {
    return os << "at (" << s.x << ", " << s.y << ") image " << s.image << " layer " << s.layer
              << (s.lowerHalf ? " (lower half)" : "") << " z " << s.z << (s.isStatic ? " static" : "") << " ink "
              << std::hex << kInks[s.ink].word << "/" << kInks[s.ink].parameter << std::dec << " transform "
              << kTransforms[s.transform].scaleX << "x" << kTransforms[s.transform].scaleY << " "
              << kTransforms[s.transform].angle;
}
std::ostream& operator<<(std::ostream& os, const Op& op) {
    os << kKindNames[int(op.kind)] << " " << op.id;
    if (op.kind == Kind::Create) return os << " " << op.made;
    return os << " (" << op.a << ", " << op.b << ", " << op.c << ", " << op.d << ")";
}
std::string Describe(const Scene& s) {
    std::ostringstream os;
    os << "seed " << s.seed << ": " << kSurfaceClassDepths[s.depthClass] << " bits"
       << (s.paletteSeed ? " (palette " + std::to_string(s.paletteSeed) + ")" : std::string()) << ", "
       << (s.dib ? "DIB" : "memory")
       << " screen " << s.width << " x " << s.height << ", clip " << s.clip
       << (s.ownSurfaces ? ", own saved surfaces" : ", background store") << "\n";
    for (size_t i = 0; i < s.images.size(); ++i)
        os << "  image " << i << ": " << s.images[i].width << " x " << s.images[i].height << " hot spot ("
           << s.images[i].hotX << ", " << s.images[i].hotY << ")\n";
    for (size_t i = 0; i < s.sprites.size(); ++i) os << "  sprite " << i << " " << s.sprites[i] << "\n";
    const char* const does[] = {"nothing", "clip", "move", "paint", "write image"};
    for (size_t i = 0; i < s.owners.size(); ++i)
        os << "  owner " << i << " over " << s.owners[i].area << " layer " << s.owners[i].layer << " z "
           << s.owners[i].z << " draws, then " << does[int(s.owners[i].does)] << " " << s.owners[i].rect << "\n";
    for (size_t f = 0; f < s.frames.size(); ++f) {
        const FrameSpec& fr = s.frames[f];
        os << "  frame " << f << ":";
        if (fr.clipBack) os << " the scene's clip;";
        if (fr.held) os << " held " << fr.held << " frames;";
        for (const Op& op : fr.before) os << " " << op << ";";
        if (fr.dx || fr.dy) os << " scroll (" << fr.dx << ", " << fr.dy << ");";
        os << " erase;";
        for (const Op& op : fr.between) os << " " << op << ";";
        if (fr.eraseTwice) os << " erase;";
        os << " draw\n";
    }
    return os.str();
}

// --- making scenes ---

class Maker {
public:
    // long: long runs of frames drawn mostly back to back in one call, on
    // screens where the one call draws in bands, so that the draws kept from
    // frame to frame are met many times over.
    explicit Maker(uint64_t seed, bool longRuns = false) : rng_(seed), long_(longRuns) { scene_.seed = seed; }

    Scene Make() {
        Scene& s = scene_;
        s.depthClass = long_ ? 1 + Pick(4) : Pick(5);
        s.paletteSeed = s.depthClass == 0 && s.seed % 2 ? uint32_t(s.seed) : 0;
        s.dib = Pick(3) == 0;
        s.ownSurfaces = !long_ && Pick(4) == 0;
        const bool crowd = Pick(20) == 0;
        s.width = crowd ? 320 : 16 + Pick(185);
        s.height = crowd ? 240 : 12 + Pick(150);
        s.clip = {0, 0, s.width, s.height};
        if (Pick(2)) {
            const int32_t l = Pick(s.width / 3), t = Pick(s.height / 3);
            s.clip = {l, t, l + 1 + Pick(s.width - l), t + 1 + Pick(s.height - t)};
        }
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t w = 1 + Pick(i == 5 ? 60 : 24), h = 1 + Pick(24);
            s.images.push_back({w, h, Pick(w + 1), Pick(h + 1), uint32_t(rng_()), Pick(6)});
        }
        const int32_t count = crowd ? 300 + Pick(1701) : 1 + (Pick(3) ? Pick(12) : Pick(80));
        for (int32_t i = 0; i < count; ++i) s.sprites.push_back(NewSprite());
        ids_ = count;
        const int32_t frames = long_ ? 20 + Pick(30) : crowd ? 3 + Pick(3) : 4 + Pick(10);
        for (int32_t f = 0; f < frames; ++f) s.frames.push_back(NewFrame(count));
        // A third of the scenes hold sprites that draw themselves.
        if (Pick(long_ ? 2 : 3) == 0) {
            const int32_t owners = 1 + Pick(3);
            for (int32_t i = 0; i < owners; ++i) s.owners.push_back(NewOwner(count));
            for (FrameSpec& f : s.frames) f.clipBack = Chance(50);
        }
        return s;
    }

protected:
    int32_t Pick(int32_t n) { return n <= 1 ? 0 : int32_t(rng_() % uint64_t(n)); }
    bool Chance(int32_t percent) { return Pick(100) < percent; }

    SpriteSpec NewSprite() {
        const Scene& s = scene_;
        SpriteSpec sp{};
        sp.x = Pick(s.width + 30) - 15;
        sp.y = Pick(s.height + 30) - 15;
        sp.image = Pick(int32_t(s.images.size()));
        sp.layer = 1 + Pick(3);
        sp.z = Pick(6);
        sp.isStatic = Chance(65);
        sp.lowerHalf = Chance(15);
        sp.ink = Chance(55) ? 0 : Pick(kInkCount);
        sp.transform = Chance(85) ? 0 : Pick(kTransformCount);
        return sp;
    }
    Scene::Owner NewOwner(int32_t count) {
        const Scene& s = scene_;
        Scene::Owner o{};
        const SurfaceRect a = Area();
        o.area = {a.left, a.top, std::min(a.right, a.left + 40), std::min(a.bottom, a.top + 40)};
        o.layer = 1 + Pick(3);
        o.z = Pick(6);
        o.does = Scene::Does(Pick(5));
        switch (o.does) {
        case Scene::Does::Clip: {
            // Narrower, wider or elsewhere than the scene's.
            const int32_t l = Pick(s.width / 2) - 4, t = Pick(s.height / 2) - 4;
            o.rect = {l, t, l + 1 + Pick(s.width), t + 1 + Pick(s.height)};
            break;
        }
        case Scene::Does::Move: o.rect = {Pick(count), Pick(41) - 20, Pick(41) - 20, 0}; break;
        case Scene::Does::WriteImage: o.rect = {Pick(int32_t(s.images.size())), Pick(24), 0, 0}; break;
        default: o.rect = Area(); break;
        }
        return o;
    }
    SurfaceRect Area() {
        const Scene& s = scene_;
        const int32_t l = Pick(s.width) - 4, t = Pick(s.height) - 4;
        return {l, t, l + 1 + Pick(s.width / 2 + 1), t + 1 + Pick(s.height / 2 + 1)};
    }
    Op Change(int32_t live, bool between) {
        Op op{};
        op.id = Pick(ids_);
        const int32_t roll = Pick(100);
        if (roll < 40) {
            op.kind = Kind::Move;
            const int32_t reach = Chance(20) ? 60 : 6;
            op.a = Pick(2 * reach + 1) - reach;
            op.b = Pick(2 * reach + 1) - reach;
        } else if (roll < 45) {
            op.kind = Kind::Image;
            op.a = Pick(int32_t(scene_.images.size()));
        } else if (roll < 50) {
            op.kind = Kind::Ink;
            op.a = Pick(kInkCount);
        } else if (roll < 53) {
            op.kind = Kind::Transform;
            op.a = Pick(kTransformCount);
        } else if (roll < 56) {
            op.kind = Chance(50) ? Kind::Front : Kind::Back;
        } else if (roll < 58) {
            op.kind = Kind::Layer;
            op.a = 1 + Pick(3);
        } else if (roll < 63) {
            op.kind = Kind::Hide;
        } else if (roll < 67) {
            op.kind = Kind::Show;
        } else if (roll < 70) {
            op.kind = Kind::Create;
            op.id = ids_++;
            op.made = NewSprite();
        } else if (roll < 73) {
            op.kind = Kind::DeleteDeferred;
        } else if (roll < 75) {
            op.kind = Kind::DeleteNow;
        } else if (roll < 77) {
            op.kind = Chance(50) ? Kind::MakeStatic : Kind::NotStatic;
        } else if (roll < 80) {
            op.kind = Kind::Redraw;
        } else if (roll < 81) {
            op.kind = Kind::RedrawAll;
        } else if (roll < 83) {
            op.kind = Kind::WriteImage;
            op.a = Pick(int32_t(scene_.images.size()));
            op.b = Pick(24);
        } else {
            // A painter: a rectangle flagged and painted.
            const SurfaceRect r = Area();
            op.a = r.left;
            op.b = r.top;
            op.c = r.right;
            op.d = r.bottom;
            op.ox = Pick(scene_.width);
            op.oy = Pick(scene_.height);
            const int32_t how = Pick(10);
            op.kind = !between ? Kind::RedrawRect
                      : how < 5 ? Kind::PaintFlagged
                      : how < 9 ? Kind::PaintRedrawn
                                : Kind::PaintAll;
        }
        (void)live;
        return op;
    }
    FrameSpec NewFrame(int32_t count) {
        FrameSpec f;
        const int32_t changes = Chance(20) ? 1 + count / 2 : Pick(4 + count / 10);
        if (!long_ && Chance(7)) f.held = 1 + Pick(3);
        for (int32_t i = 0; i < changes; ++i) {
            f.before.push_back(Change(count, false));
            // A painter flags its rectangle before the erase (the runner
            // does, for each such paint) and paints between the passes.
            if (f.before.back().kind == Kind::RedrawRect && Chance(long_ ? 10 : 70)) {
                Op paint = f.before.back();
                paint.kind = Kind::Paint;
                f.between.push_back(paint);
                f.before.pop_back();
            }
        }
        if (!scene_.ownSurfaces && Chance(long_ ? 3 : 15)) {
            const int32_t reach = Chance(15) ? scene_.width : 8;
            f.dx = Pick(2 * reach + 1) - reach;
            f.dy = Chance(50) ? 0 : Pick(17) - 8;
        }
        if (Chance(long_ ? 10 : 50)) {
            const int32_t between = 1 + Pick(4);
            for (int32_t i = 0; i < between; ++i) f.between.push_back(Change(count, true));
        }
        f.eraseTwice = Chance(long_ ? 2 : 8);
        return f;
    }

    std::mt19937_64 rng_;
    bool long_ = false;
    Scene scene_;
    int32_t ids_ = 0;
};

// --- running a scene ---

class SpriteDifferential : public SpriteTest {
protected:
    void TearDown() override {
        Clear();
        SpriteTest::TearDown();
    }

    // Runs the scene: "" when every frame agrees, else what differed first.
    std::string Run(const Scene& scene) {
        Clear();
        scene_ = &scene;
        if (App_SetDisplayMode(app, kModes[scene.depthClass]) != kModes[scene.depthClass]) return "no mode";
        const int32_t width = scene.width, height = scene.height;
        auto make = [&](int32_t w, int32_t h) {
            return (scene.dib ? SurfacePrototypes().DIBSectionPrototypes : SurfacePrototypes().MemoryPrototypes)
                [scene.depthClass]
                    .implementation->NewInstance(w, h);
        };
        background_.reset(make(width, height));
        cSurfaceImplementation* screen = make(width, height);
        if (!background_ || !screen) return "no screen";
        // The 8-bit effects find indices through the palette's cache, which
        // stores no index 0: black answers 0 until a near-black colour has
        // filled its cell, then that colour's entry. The cell is filled
        // first, so that every drawing sees the same answer for black.
        if (PaletteRecord* palette = screen->palette) {
            // The palette of the scene, with its cache made afresh (the
            // mode's palette and cache are given back at the end).
            if (!modePalette_) {
                modePalette_ = palette;
                modeEntries_ = palette->palette;
                if (palette->cache) modeCache_.assign(palette->cache, palette->cache + PALETTE_CACHE_SIZE);
            }
            if (palette != modePalette_) return "another palette record";
            palette->palette = modeEntries_;
            std::mt19937 colours(scene.paletteSeed);
            for (int32_t i = 10; scene.paletteSeed && i < 246; ++i)
                palette->palette.entries[i] = {uint8_t(colours()), uint8_t(colours()), uint8_t(colours()), 0};
            if (palette->cache) std::memset(palette->cache, 0, PALETTE_CACHE_SIZE);
            if (!Palette_BuildExactCache(palette)) return "no palette cache";
            Palette_LookupCached(palette, 0x000001);
            // The cache keeps the first colour looked up in each cell: a run
            // held against another starts from the same cache, before any
            // colour of the run is looked up.
            if (passesOnly_)
                std::memcpy(palette->cache, cacheAtStart_.data(), cacheAtStart_.size());
            else
                cacheAtStart_.assign(palette->cache, palette->cache + PALETTE_CACHE_SIZE);
        }
        // The pattern painters take their pixels from.
        pattern_.reset(make(2 * width, 2 * height));
        if (!pattern_) return "no pattern surface";
        Zero(pattern_.get());
        for (int32_t y = 0; y < 2 * height; ++y)
            for (int32_t x = 0; x < 2 * width; ++x)
                pattern_->SetPixel(x, y, (0x4070A0u + 0x030507u * uint32_t(3 * x + 5 * y + 1)) & 0xFFFFFF);
        screens_.clear();
        Zero(background_.get());
        Zero(screen);
        w.screen = NewSurfaceHandle();
        SetSurfacePrototype(w.screen, screen);
        w.screenImpl = screen;
        w.logicalWidth = width;
        w.logicalHeight = height;
        w.flags = scene.ownSurfaces ? WINDOW_FLAG_CONTAINMENT : 0;
        if (Window_InitSprites(&w, 1, 0,
                               int32_t(scene.sprites.size() + scene.owners.size()) + 64 +
                                   8 * int32_t(scene.frames.size())) != 1)
            return "no sprite manager";
        PaintBoth({0, 0, width, height}, width / 2, height / 2, false);
        SetClip(scene.clip);
        images_.clear();
        for (const Scene::Image& im : scene.images) images_.push_back(MakeImage(im));
        sprites_.assign(scene.sprites.size(), nullptr);
        for (size_t i = 0; i < scene.sprites.size(); ++i) sprites_[i] = Create(scene.sprites[i]);
        owning_ = this;
        written_ = 0;
        for (size_t i = 0; i < scene.owners.size(); ++i) {
            const Scene::Owner& o = scene.owners[i];
            if (!Sprite_CreateOwnerDraw(&w, o.area.left, o.area.top, o.area.right, o.area.bottom, o.layer, o.z, 0, 0, i,
                                        OwnerCalled))
                return "no owner-drawn sprite";
        }
        if (passesOnly_ || !(scene.seed % 2) || !Sprite_EraseCommitDraw(&w)) {
            Sprite_EraseAll(&w);
            Sprite_CommitAll(&w);
            Sprite_DrawAll(&w);
        }
        std::string failed = Check("the first drawing");
        for (size_t f = 0; failed.empty() && f < scene.frames.size(); ++f) failed = RunFrame(scene.frames[f], int32_t(f));
        return failed;
    }

    void Clear() {
        Sprite_DeleteAll(&w);
        GiveBackPalette();
        FreeSurfaceHandle(w.screen);
        w.screen = nullptr;
        w.screenImpl = nullptr;
        FreeSurfaceHandle(w.secondSurface);
        w.secondSurface = nullptr;
        w.secondImpl = nullptr;
        w.secondFlags = 0;
        w.flags = 0;
        for (uint32_t image : images_) Bank_DeleteImage(app, image);
        images_.clear();
        sprites_.clear();
        background_.reset();
        pattern_.reset();
    }

    // The mode's palette and its cache as the test found them.
    void GiveBackPalette() {
        if (!modePalette_) return;
        modePalette_->palette = modeEntries_;
        if (modePalette_->cache) {
            if (modeCache_.empty())
                std::memset(modePalette_->cache, 0, PALETTE_CACHE_SIZE);
            else
                std::memcpy(modePalette_->cache, modeCache_.data(), modeCache_.size());
        }
        modePalette_ = nullptr;
    }

protected:
    static void Zero(cSurfaceImplementation* s) {
        for (int32_t y = 0; y < s->height; ++y)
            std::memset(s->row0 + ptrdiff_t(y) * s->rowStep, 0, size_t(s->width) * size_t(s->bytesPerPixel));
    }
    void SetClip(const SurfaceRect& c) {
        w.screen->SetClipRect(c.left, c.top, c.right - c.left, c.bottom - c.top);
        background_->SetClipRect(c.left, c.top, c.right - c.left, c.bottom - c.top);
    }
    void ResetClip() {
        w.screen->ResetClip();
        background_->ResetClip();
    }
    // Paints the area of the screen and of the background alike with the
    // pattern from (ox, oy); within the clip unless told otherwise.
    void PaintBoth(const SurfaceRect& r, int32_t ox, int32_t oy, bool clipped = true) {
        if (!clipped) ResetClip();
        for (cSurfaceImplementation* to : {w.screen->implementation, background_.get()})
            pattern_->Blit(to, r.left, r.top, ox, oy, r.right - r.left, r.bottom - r.top, 0, 0, 0, 0);
        if (!clipped) SetClip(scene_->clip);
    }

    uint32_t MakeImage(const Scene::Image& im) {
        const uint32_t format = uint32_t(kModes[scene_->depthClass]);
        const uint32_t handle = Bank_AddImage(app, im.width, im.height, im.hotX, im.hotY, 0, 0, 0, format, nullptr, nullptr);
        if (!handle) return 0;
        cSurfaceHandle target;
        if (!Bank_MakeSurface(app, handle, &target, 0)) return handle;
        std::mt19937 rng(im.seed);
        for (int32_t y = 0; y < im.height; ++y)
            for (int32_t x = 0; x < im.width; ++x) {
                const bool hole = int32_t(rng() % 8) < im.holes;
                target.SetPixel(x, y, hole ? 0 : (0x404040u | (rng() & 0xBFBFBF)));
            }
        return handle;
    }

    Sprite* Create(const SpriteSpec& sp) {
        const uint32_t flags = (sp.isStatic ? uint32_t{SPRITE_STATIC} : 0u) | (sp.lowerHalf ? uint32_t{SPRITE_LOWER_HALF} : 0u);
        Sprite* s = Sprite_Create(&w, sp.x, sp.y, images_[size_t(sp.image)], sp.layer, sp.z, 0, flags, 0);
        if (!s) return nullptr;
        Sprite_SetEffect(&w, s, kInks[sp.ink].word, kInks[sp.ink].parameter);
        if (sp.transform) {
            const Transform& t = kTransforms[sp.transform];
            Sprite_SetImageTransformed(&w, s, sp.x, sp.y, images_[size_t(sp.image)], t.scaleX, t.scaleY, 0, t.angle, 0);
        }
        return s;
    }

    // Writes a row of the image (its pixels all shown, in colours no write
    // gave before).
    void WriteImage(int32_t image, int32_t row) {
        const uint32_t handle = images_[size_t(image)];
        cSurfaceHandle target;
        if (!handle || !Bank_MakeSurface(app, handle, &target, 0)) return;
        const int32_t y = row % target.GetHeight();
        ++written_;
        for (int32_t x = 0; x < target.GetWidth(); ++x)
            target.SetPixel(x, y, 0x404040u | ((written_ * 0x9E3779B1u + uint32_t(x) * 0x85EBCA6Bu) & 0xBFBFBF));
    }

    // The owners' callback: the owner paints its rectangle with the pattern,
    // then does what it is made for.
    static intptr_t OwnerCalled(Sprite* s, int32_t code, intptr_t) {
        SpriteDifferential* t = owning_;
        if (code != SPRITE_CALLBACK_DRAW || !t || s->userData >= t->scene_->owners.size()) return 0;
        const Scene::Owner& o = t->scene_->owners[s->userData];
        cSurfaceImplementation* screen = t->w.screen->implementation;
        const int32_t width = t->scene_->width, height = t->scene_->height;
        const int32_t ox = int32_t(17 * s->userData) % width, oy = int32_t(29 * s->userData) % height;
        t->pattern_->Blit(screen, s->current.left, s->current.top, ox, oy, s->current.right - s->current.left,
                          s->current.bottom - s->current.top, 0, 0, 0, 0);
        const SurfaceRect& r = o.rect;
        switch (o.does) {
        case Scene::Does::Clip: screen->SetClipRect(r.left, r.top, r.right - r.left, r.bottom - r.top); break;
        case Scene::Does::Move:
            if (Sprite* m = t->Of(r.left))
                Sprite_SetImage(&t->w, m, m->pending.x + r.top, m->pending.y + r.right, uint32_t(m->newImage.handle));
            break;
        case Scene::Does::Paint:
            t->pattern_->Blit(screen, r.left, r.top, oy, ox, r.right - r.left, r.bottom - r.top, 0, 0, 0, 0);
            Window_AddUpdateRect(&t->w, &r);
            break;
        case Scene::Does::WriteImage: t->WriteImage(r.left, r.top); break;
        default: break;
        }
        return 0;
    }

    Sprite* Of(int32_t id) { return id >= 0 && size_t(id) < sprites_.size() ? sprites_[size_t(id)] : nullptr; }

    // Whether what the sprite covers now or will cover meets the rectangle.
    static bool Meets(const Sprite* s, const SurfaceRect& r) {
        const int32_t m = (s->inkWord & DRAW_IMAGE_FILTERED) ? 1 : 0;
        auto meets = [&](const SpriteState& st) {
            return st.left - m < r.right && r.left < st.right + m && st.top - m < r.bottom && r.top < st.bottom + m;
        };
        return meets(s->current) || meets(s->pending);
    }

    void Apply(const Op& op, bool between) {
        Sprite* s = Of(op.id);
        const SurfaceRect r{op.a, op.b, op.c, op.d};
        const int32_t corners[4] = {op.a, op.b, op.c, op.d};
        switch (op.kind) {
        case Kind::Create:
            if (size_t(op.id) >= sprites_.size()) sprites_.resize(size_t(op.id) + 1, nullptr);
            sprites_[size_t(op.id)] = Create(op.made);
            return;
        case Kind::RedrawRect: Sprite_ChangeState(&w, corners); return;
        case Kind::RedrawAll: Sprite_ChangeState(&w, nullptr, SPRITE_STATE_REDRAW); return;
        case Kind::Paint:
            PaintBoth(r, op.ox, op.oy);
            Window_AddUpdateRect(&w, &r);
            return;
        case Kind::PaintFlagged:
            Sprite_ChangeState(&w, corners);
            PaintBoth(r, op.ox, op.oy);
            Window_AddUpdateRect(&w, &r);
            return;
        case Kind::PaintRedrawn:
            for (Sprite* o : sprites_)
                if (o && Meets(o, r)) Sprite_ChangeState(&w, o, SPRITE_STATE_REDRAW);
            PaintBoth(r, op.ox, op.oy);
            Window_AddUpdateRect(&w, &r);
            return;
        case Kind::PaintAll:
            Sprite_ChangeState(&w, nullptr, SPRITE_STATE_REDRAW);
            PaintBoth(r, op.ox, op.oy);
            Window_AddUpdateRect(&w, &r);
            return;
        case Kind::WriteImage: {
            // Written in place, and the sprites that show it redrawn (a
            // transformed one keeps the picture it was built from).
            WriteImage(op.a, op.b);
            const uint32_t handle = images_[size_t(op.a)];
            for (Sprite* o = w.sprites->displayHead; o; o = o->next)
                if (!(o->flags & SPRITE_OWNER_DRAWN) &&
                    (uint32_t(o->image.handle) == handle || uint32_t(o->newImage.handle) == handle))
                    Sprite_ChangeState(&w, o, SPRITE_STATE_REDRAW);
            return;
        }
        default: break;
        }
        if (!s) return;
        const uint32_t image = uint32_t(s->newImage.handle);
        switch (op.kind) {
        case Kind::Move: Sprite_SetImage(&w, s, s->pending.x + op.a, s->pending.y + op.b, image); break;
        case Kind::Image: Sprite_SetImage(&w, s, s->pending.x, s->pending.y, images_[size_t(op.a)]); break;
        case Kind::Ink: Sprite_SetEffect(&w, s, kInks[op.a].word, kInks[op.a].parameter); break;
        case Kind::Transform: {
            const Transform& t = kTransforms[op.a];
            Sprite_SetImageTransformed(&w, s, s->pending.x, s->pending.y, image, t.scaleX, t.scaleY, 0, t.angle, 0);
            break;
        }
        case Kind::Front: Sprite_MoveToFront(&w, s); break;
        case Kind::Back: Sprite_MoveToBack(&w, s); break;
        case Kind::Layer: Sprite_SetLayer(&w, s, op.a); break;
        case Kind::Hide: Sprite_SetActive(&w, s, 0); break;
        case Kind::Show: Sprite_SetActive(&w, s, 1); break;
        case Kind::DeleteDeferred:
            Sprite_DeleteDeferred(&w, s);
            sprites_[size_t(op.id)] = nullptr;
            break;
        case Kind::DeleteNow:
            // At once only what the erase has just taken off the screen (a
            // sprite drawn every frame when it ran, between the passes): what
            // is deleted at once stays where it was drawn.
            if (!between || std::find(drawnEachFrame_.begin(), drawnEachFrame_.end(), s) == drawnEachFrame_.end())
                Sprite_DeleteDeferred(&w, s);
            else
                Sprite_Delete(&w, s);
            sprites_[size_t(op.id)] = nullptr;
            break;
        case Kind::MakeStatic: Sprite_ChangeState(&w, s, SPRITE_STATE_MAKE_STATIC); break;
        case Kind::NotStatic: Sprite_ChangeState(&w, s, SPRITE_STATE_NOT_STATIC); break;
        case Kind::Redraw: Sprite_ChangeState(&w, s, SPRITE_STATE_REDRAW); break;
        default: break;
        }
    }

    std::string RunFrame(const FrameSpec& f, int32_t index) {
        const int32_t width = scene_->width, height = scene_->height;
        if (f.clipBack) SetClip(scene_->clip);
        if (f.held) {
            Sprite_HoldPixels(&w, 1);
            for (int32_t k = 0; k < f.held; ++k) {
                for (const Op& op : f.before) Apply(op, false);
                Sprite_EraseAll(&w);
                Sprite_CommitAll(&w);
                Sprite_DrawAll(&w);
            }
            Sprite_HoldPixels(&w, 0);
        }
        for (const Op& op : f.before) Apply(op, false);
        for (const Op& op : f.between)
            if (op.kind == Kind::Paint) {
                const int32_t corners[4] = {op.a, op.b, op.c, op.d};
                Sprite_ChangeState(&w, corners);
            }
        std::vector<SurfaceRect> strips;
        if ((f.dx || f.dy) && !f.held) {
            const SurfaceRect whole{0, 0, width, height};
            std::vector<SurfaceRect> uncovered;
            if (f.dx > 0) uncovered.push_back({0, 0, f.dx, height});
            if (f.dx < 0) uncovered.push_back({width + f.dx, 0, width, height});
            if (f.dy > 0) uncovered.push_back({0, 0, width, f.dy});
            if (f.dy < 0) uncovered.push_back({0, height + f.dy, width, height});
            if (Sprite_ScrollScreen(&w, f.dx, f.dy, uncovered.data(), int32_t(uncovered.size()))) {
                // The background moves with the picture.
                std::unique_ptr<cSurfaceImplementation> copy(background_->NewInstance(width, height));
                ResetClip();
                background_->Blit(copy.get(), 0, 0, 0, 0, width, height, 0, 0, 0, 0);
                copy->Blit(background_.get(), f.dx, f.dy, 0, 0, width, height, 0, 0, 0, 0);
                SetClip(scene_->clip);
                strips = uncovered;
            }
            (void)whole;
        }
        drawnEachFrame_.clear();
        for (Sprite* s = w.sprites->displayHead; s; s = s->next)
            if (!(s->flags & SPRITE_STATIC)) drawnEachFrame_.push_back(s);
        // Two frames in three with nothing between the passes run them back
        // to back in one call (the frame in bands where it can), so that the
        // frames in bands follow one another as well as the passes.
        if (!passesOnly_ && f.between.empty() && !f.eraseTwice && strips.empty() && !f.held &&
            (scene_->seed + uint64_t(index)) % 3 != 0 && Sprite_EraseCommitDraw(&w)) {
            std::ostringstream what;
            what << "frame " << index << " (the passes in one call)";
            return Check(what.str());
        }
        Sprite_EraseAll(&w);
        if (f.held) {
            // Given back: the caller paints the whole background again.
            background_->Blit(w.screen->implementation, 0, 0, 0, 0, width, height, 0, 0, 0, 0);
            Window_AddUpdateRect(&w, nullptr);
        }
        for (const SurfaceRect& r : strips) {
            PaintBoth(r, (index * 7) % width, (index * 3) % height, false);
            Window_AddUpdateRect(&w, &r);
        }
        for (const Op& op : f.between) Apply(op, true);
        if (f.eraseTwice) Sprite_EraseAll(&w);
        Sprite_CommitAll(&w);
        Sprite_DrawAll(&w);
        std::ostringstream what;
        what << "frame " << index;
        return Check(what.str());
    }

    static std::string Bytes(const uint8_t* p, size_t n) {
        std::string out;
        char hex[4];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", p[i]);
            out += hex;
        }
        return out;
    }

    // The whole screen against the background with every shown sprite drawn
    // from scratch, and the store under every saved area against the
    // background.
    std::string Check(const std::string& when) {
        const int32_t width = scene_->width, height = scene_->height;
        cSurfaceImplementation* screen = w.screen->implementation;
        std::string& shown = screens_.emplace_back();
        for (int32_t y = 0; y < height; ++y)
            shown.append(reinterpret_cast<const char*>(screen->row0 + ptrdiff_t(y) * screen->rowStep),
                         size_t(width) * size_t(screen->bytesPerPixel));
        // What owners do is held against the passes one by one only.
        if (!scene_->owners.empty()) return "";
        std::unique_ptr<cSurfaceImplementation> fresh(background_->NewInstance(width, height));
        Zero(fresh.get());
        const size_t bpp = size_t(screen->bytesPerPixel);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(fresh->row0 + ptrdiff_t(y) * fresh->rowStep, background_->row0 + ptrdiff_t(y) * background_->rowStep,
                        size_t(width) * bpp);
        fresh->SetClipRect(scene_->clip.left, scene_->clip.top, scene_->clip.right - scene_->clip.left,
                           scene_->clip.bottom - scene_->clip.top);
        for (Sprite* s = w.sprites->displayHead; s; s = s->next) {
            const uint32_t effect = s->inkWord & 0xFFFF;
            if (Has(s, SPRITE_INACTIVE) || (effect == INK_EFFECT_SEMI_TRANSPARENT && s->inkParameter == 128)) continue;
            const uint32_t flags = (s->inkWord & DRAW_IMAGE_FILTERED) ? BLIT_FLAG_SMOOTH_EDGES : 0;
            const int32_t mode = (s->inkWord & DRAW_IMAGE_TRANSPARENT) ? 1 : 0;
            const SpriteState& st = s->current;
            const bool turned = st.scaleX != 1.0f || st.scaleY != 1.0f || st.angle != 0.0f;
            cSurfaceImplementation* image = s->transformed;
            std::unique_ptr<cImageSurface> view;
            if (!image) {
                if (turned) continue; // a box of no pixels
                // Read only: the bank's write count stays, as in a frame.
                ImageEntry* entry = Bank_PeekImage(app, static_cast<uint32_t>(s->image.handle));
                if (!entry) continue;
                view = std::make_unique<cImageSurface>(app, entry);
                image = view.get();
            }
            image->Blit(fresh.get(), st.left, st.top, 0, 0, image->width, image->height, mode, effect, s->inkParameter,
                        flags);
        }
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* have = screen->row0 + ptrdiff_t(y) * screen->rowStep;
            const uint8_t* want = fresh->row0 + ptrdiff_t(y) * fresh->rowStep;
            if (std::memcmp(have, want, size_t(width) * bpp) == 0) continue;
            int32_t x = 0;
            while (std::memcmp(have + size_t(x) * bpp, want + size_t(x) * bpp, bpp) == 0) ++x;
            std::ostringstream os;
            os << when << ": the screen differs at (" << x << ", " << y << "): " << Bytes(have + size_t(x) * bpp, bpp)
               << ", expected " << Bytes(want + size_t(x) * bpp, bpp) << " (the background "
               << Bytes(background_->row0 + ptrdiff_t(y) * background_->rowStep + ptrdiff_t(x) * ptrdiff_t(bpp), bpp)
               << ")";
            return os.str();
        }
        cSurfaceImplementation* store = w.secondImpl;
        if (!store || scene_->ownSurfaces) return "";
        const SpriteSpace* space = sprites::SpaceOf(w.sprites);
        const int32_t sx = space ? space->storeX : 0, sy = space ? space->storeY : 0;
        for (Sprite* s = w.sprites->displayHead; s; s = s->next) {
            if (s->savedLeft == -1 && s->savedTop == -1) continue;
            for (int32_t y = std::max(s->savedTop, 0); y < std::min(s->savedBottom, height); ++y)
                for (int32_t x = std::max(s->savedLeft, 0); x < std::min(s->savedRight, width); ++x) {
                    const int32_t tx = ((x + sx) % store->width + store->width) % store->width;
                    const int32_t ty = ((y + sy) % store->height + store->height) % store->height;
                    const uint8_t* have = store->row0 + ptrdiff_t(ty) * store->rowStep + ptrdiff_t(tx) * ptrdiff_t(bpp);
                    const uint8_t* want =
                        background_->row0 + ptrdiff_t(y) * background_->rowStep + ptrdiff_t(x) * ptrdiff_t(bpp);
                    if (std::memcmp(have, want, bpp) == 0) continue;
                    std::ostringstream os;
                    os << when << ": the store differs at (" << x << ", " << y << "): " << Bytes(have, bpp)
                       << ", expected " << Bytes(want, bpp) << ", under the saved area "
                       << SurfaceRect{s->savedLeft, s->savedTop, s->savedRight, s->savedBottom};
                    return os.str();
                }
        }
        return "";
    }

public:
    // Runs the scene; at 8 bits again with the passes one by one from the
    // same palette cache, and the screens after every frame compared: the
    // effects find their colours through the cache, which keeps the first
    // colour looked up in each cell, so the one call must look colours up in
    // the order of the passes one by one. "" when all agrees.
    std::string RunAndHold(const Scene& scene) {
        std::string failed = Run(scene);
        const SpriteSpace* space = sprites::SpaceOf(w.sprites);
        inBands_ = space ? space->framesInBands : 0;
        keptDraws_ = space ? space->keptDrawsUsed : 0;
        if (!failed.empty() || (scene.depthClass != 0 && scene.owners.empty())) return failed;
        const std::vector<std::string> together = std::move(screens_);
        passesOnly_ = true;
        failed = Run(scene);
        passesOnly_ = false;
        if (!failed.empty()) return "with the passes one by one: " + failed;
        for (size_t f = 0; f < together.size() && f < screens_.size(); ++f) {
            if (together[f] == screens_[f]) continue;
            const size_t bpp = together[f].size() / size_t(scene.width * scene.height);
            size_t at = 0, differing = 0;
            for (size_t i = together[f].size() / bpp; i-- > 0;)
                if (std::memcmp(&together[f][i * bpp], &screens_[f][i * bpp], bpp) != 0) at = i, ++differing;
            std::ostringstream os;
            os << (f ? "frame " + std::to_string(f - 1) : std::string("the first drawing"))
               << ": the screen differs from the passes' one by one at " << differing << " pixels, first at ("
               << int32_t(at) % scene.width << ", " << int32_t(at) / scene.width << "): "
               << Bytes(reinterpret_cast<const uint8_t*>(&together[f][at * bpp]), bpp) << ", the passes "
               << Bytes(reinterpret_cast<const uint8_t*>(&screens_[f][at * bpp]), bpp);
            return os.str();
        }
        return "";
    }

    uint64_t InBands() const { return inBands_; }
    uint64_t KeptDraws() const { return keptDraws_; }

    // Drops operations, frames and sprites while the scene still fails.
    Scene Shrink(Scene scene, int32_t budget) {
        auto fails = [&](const Scene& s) { return budget-- > 0 && !RunAndHold(s).empty(); };
        for (bool smaller = true; smaller && budget > 0;) {
            smaller = false;
            for (size_t f = scene.frames.size(); f-- > 0;) {
                Scene t = scene;
                t.frames.erase(t.frames.begin() + ptrdiff_t(f));
                if (fails(t)) {
                    scene = t;
                    smaller = true;
                }
            }
            for (size_t f = 0; f < scene.frames.size(); ++f) {
                for (auto list : {&FrameSpec::before, &FrameSpec::between})
                    for (size_t i = (scene.frames[f].*list).size(); i-- > 0;) {
                        Scene t = scene;
                        (t.frames[f].*list).erase((t.frames[f].*list).begin() + ptrdiff_t(i));
                        if (fails(t)) {
                            scene = t;
                            smaller = true;
                        }
                    }
                for (int32_t what = 0; what < 3; ++what) {
                    Scene t = scene;
                    FrameSpec& fr = t.frames[f];
                    if (what == 0 && (fr.dx || fr.dy)) fr.dx = fr.dy = 0;
                    else if (what == 1 && fr.held) fr.held = 0;
                    else if (what == 2 && fr.eraseTwice) fr.eraseTwice = false;
                    else continue;
                    if (fails(t)) {
                        scene = t;
                        smaller = true;
                    }
                }
            }
            for (size_t i = scene.owners.size(); i-- > 0;) {
                Scene t = scene;
                t.owners.erase(t.owners.begin() + ptrdiff_t(i));
                if (fails(t)) {
                    scene = t;
                    smaller = true;
                }
            }
            // Sprites made at the start: dropped by halves, then one by one
            // (the ids of the later ones move down with them).
            for (size_t step = std::max<size_t>(scene.sprites.size() / 2, 1); step >= 1; step /= 2) {
                for (size_t i = scene.sprites.size(); i >= step; i -= step) {
                    Scene t = Without(scene, i - step, step);
                    if (fails(t)) {
                        scene = t;
                        smaller = true;
                    }
                    if (i < 2 * step) break;
                }
                if (step == 1) break;
            }
        }
        return scene;
    }

protected:
    // The scene without `count` of its first sprites from `first`.
    static Scene Without(const Scene& scene, size_t first, size_t count) {
        Scene t = scene;
        t.sprites.erase(t.sprites.begin() + ptrdiff_t(first), t.sprites.begin() + ptrdiff_t(first + count));
        auto renumber = [&](std::vector<Op>& ops) {
            std::vector<Op> kept;
            for (Op op : ops) {
                if (op.id >= int32_t(first) && op.id < int32_t(first + count) && op.kind != Kind::Create) continue;
                if (op.id >= int32_t(first + count)) op.id -= int32_t(count);
                kept.push_back(op);
            }
            ops = kept;
        };
        for (FrameSpec& f : t.frames) {
            renumber(f.before);
            renumber(f.between);
        }
        return t;
    }

    const Scene* scene_ = nullptr;
    static inline SpriteDifferential* owning_ = nullptr; // the run the owners' callback serves
    uint32_t written_ = 0;                               // image rows written so far
    std::unique_ptr<cSurfaceImplementation> pattern_, background_;
    std::vector<uint32_t> images_;
    std::vector<Sprite*> sprites_;
    std::vector<Sprite*> drawnEachFrame_; // when the frame's erase ran
    PaletteRecord* modePalette_ = nullptr; // the screens' palette record, when changed
    LogicalPalette modeEntries_;
    std::vector<uint8_t> modeCache_;
    bool passesOnly_ = false;             // no frame through the one call
    std::vector<uint8_t> cacheAtStart_;   // the palette cache as the run found it
    std::vector<std::string> screens_;    // the screen at every check
    uint64_t inBands_ = 0;                // frames the last scene drew in bands
    uint64_t keptDraws_ = 0;              // sprites it drew in bands as resolved in an earlier frame
};

uint64_t FromEnvironment(const char* name, uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : otherwise;
}

// The sanitizer build runs fewer seeds of the fixed set.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kFixedSeeds = 40;
#else
constexpr uint64_t kFixedSeeds = 160;
#endif

// The totals of a run of random scenes.
struct Totals {
    uint64_t scenes = 0, inBands = 0, keptDraws = 0;
};

// Runs the seeds (QUILL_SPRITE_DIFF_SEEDS of them, or fixed ones; the one
// seed QUILL_SPRITE_DIFF_SEED) of scenes made so; a failing scene is shrunk
// and shown.
Totals RunSeeds(SpriteDifferential& test, bool longRuns, uint64_t fixedSeeds) {
    const uint64_t one = FromEnvironment("QUILL_SPRITE_DIFF_SEED", 0);
    const uint64_t first = one ? one : 1;
    const uint64_t count = one ? 1 : FromEnvironment("QUILL_SPRITE_DIFF_SEEDS", fixedSeeds);
    int32_t frames = 0, sprites = 0;
    uint64_t held = 0;
    Totals totals;
    totals.scenes = count;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const Scene scene = Maker(seed, longRuns).Make();
        const std::string failed = test.RunAndHold(scene);
        totals.inBands += test.InBands();
        totals.keptDraws += test.KeptDraws();
        held += scene.depthClass == 0 || !scene.owners.empty();
        if (!failed.empty()) {
            const Scene shrunk = test.Shrink(scene, 400);
            const std::string still = test.RunAndHold(shrunk);
            ADD_FAILURE() << "seed " << seed << " (QUILL_SPRITE_DIFF_SEED=" << seed << "): " << failed
                          << "\nshrunk: " << still << "\n"
                          << Describe(shrunk);
            return totals;
        }
        frames += int32_t(scene.frames.size());
        sprites += int32_t(scene.sprites.size());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu scenes (%llu at 8 bits or with owners, held against the passes one by one), %d frames (%llu drawn in "
                "bands, %llu sprites drawn there as resolved before), %d sprites at the start: %.2f s\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(held), frames,
                static_cast<unsigned long long>(totals.inBands), static_cast<unsigned long long>(totals.keptDraws),
                sprites, seconds);
    return totals;
}

TEST_F(SpriteDifferential, EveryFrameIsTheFreshDrawingAndTheStoreTheBackground) {
    const Totals totals = RunSeeds(*this, false, kFixedSeeds);
    // The frame in bands was held against the fresh drawing.
    if (!HasFailure() && totals.scenes >= 40) {
        EXPECT_GT(totals.inBands, totals.scenes / 4);
    }
}

// Long runs of frames in bands, with images written in the bank (by the
// frame's changes and by owners while the draw runs), inks, effects and
// transforms changed, sprites moved, made and deleted, and owners that
// change the clip and paint: the sprites' draws kept from frame to frame
// give the fresh drawing (the passes one by one where owners act).
TEST_F(SpriteDifferential, DrawsKeptFromFrameToFrameGiveTheFreshDrawing) {
    const Totals totals = RunSeeds(*this, true, kFixedSeeds / 4);
    if (!HasFailure() && totals.scenes >= 10) {
        EXPECT_GT(totals.inBands, 4 * totals.scenes);
        EXPECT_GT(totals.keptDraws, 25 * totals.scenes);
    }
}

// Two sprites with blending inks across row 64 of an 8-bit screen, where the
// one call's bands meet, one of them moved: in bands the second sprite's
// upper part is drawn before the first one's lower part, so the palette
// cache's cells would fill in another order than with the passes one by one.
TEST_F(SpriteDifferential, OneCallAtEightBitsGivesThePicturesOfThePassesOneByOne) {
    Scene scene;
    scene.seed = 1; // odd: the first drawing and frame 0 go through the one call
    scene.depthClass = 0;
    scene.width = 64;
    scene.height = 160;
    scene.clip = {0, 0, 64, 160};
    scene.images = {{48, 40, 24, 20, 11, 0}, {48, 40, 24, 20, 12, 0}};
    constexpr int32_t kSemiTransparent = 2, kAdd = 4; // places in kInks
    scene.sprites = {{30, 60, 0, 1, 0, true, false, kSemiTransparent, 0}, {36, 74, 1, 1, 1, true, false, kAdd, 0}};
    FrameSpec move;
    move.before.push_back(Op{Kind::Move, 0, 3, 5, 0, 0, 0, 0, {}});
    scene.frames = {move};
    // A palette whose blends share cache cells (the mode's own keeps them
    // apart in this scene).
    scene.paletteSeed = 92;
    EXPECT_EQ(RunAndHold(scene), "");
}

// Sprites that draw themselves and leave the screen's clip changed, wider
// and narrower than the scene's, between sprites of every depth: the one call
// draws the sprites after each within the clip it leaves, as the passes one
// by one do.
TEST_F(SpriteDifferential, OneCallDrawsWithinTheClipAnOwnerLeaves) {
    for (int32_t depthClass = 1; depthClass < 5; ++depthClass) {
        for (const SurfaceRect& ownersClip : {SurfaceRect{4, 30, 60, 150}, SurfaceRect{20, 50, 40, 90}}) {
            Scene scene;
            scene.seed = 1; // odd: the first drawing and frame 0 go through the one call
            scene.depthClass = depthClass;
            scene.width = 64;
            scene.height = 160;
            scene.clip = {8, 40, 56, 120};
            scene.images = {{48, 40, 24, 20, 11, 1}, {20, 30, 10, 15, 12, 0}};
            constexpr int32_t kKeyedInk = 0, kOpaqueInk = 1, kAdd = 4; // places in kInks
            scene.sprites = {{30, 60, 0, 1, 0, true, false, kKeyedInk, 0},
                             {36, 74, 1, 3, 1, false, false, kOpaqueInk, 0},
                             {20, 110, 0, 3, 2, true, false, kAdd, 0},
                             {44, 30, 1, 3, 3, false, false, kKeyedInk, 0}};
            scene.owners = {{{10, 44, 30, 64}, 2, 0, Scene::Does::Clip, ownersClip}};
            FrameSpec move;
            move.before.push_back(Op{Kind::Move, 1, 3, 5, 0, 0, 0, 0, {}});
            move.before.push_back(Op{Kind::Move, 3, -2, 9, 0, 0, 0, 0, {}});
            FrameSpec back = move;
            back.clipBack = true;
            scene.frames = {back, move, back};
            SCOPED_TRACE(testing::Message() << "depth class " << depthClass << ", owner's clip " << ownersClip);
            EXPECT_EQ(RunAndHold(scene), "");
            EXPECT_GT(inBands_, 0u);
        }
    }
}

} // namespace
} // namespace spritetest

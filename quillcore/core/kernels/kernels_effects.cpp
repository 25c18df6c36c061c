// Ink-effect routine sets: for every pixel format and effect code, the init,
// one-pixel, run and constant-run forms, in an integer and a packed table.
//
// The packed table differs only at effect 1, whose packed form computes each
// lane as s + (((d - s) x l) >> 7); in classes 0-3 that gives the integer
// form's values, in class 4 it also carries the source's fourth byte.
//
// In the 8-bit class the rules on colours read the destination palette's
// entries and find the result's index through its nearest-colour cache
// (effects 6 and 12 fall back to the nearest-index lookup on a miss). The 15-
// and 16-bit classes add and subtract on the packed words.
#include <type_traits>

#include "quillcore/core/kernels/kernels_formats.h"
#include "quillcore/core/kernels/packed_rows.h"

namespace kern {
namespace {

constexpr uint32_t ClampLevel(uint32_t l) { return l > 128 ? 128 : l; }

template <class F, int E, bool Packed>
struct Effect {
    static constexpr bool kPaletted = F::kClass == DEPTH_CLASS_8;
    static constexpr bool kWords = F::kClass == DEPTH_CLASS_15 || F::kClass == DEPTH_CLASS_16;
    // The effects that work on colours rather than on the stored values.
    static constexpr bool kOnColours = E == INK_EFFECT_SEMI_TRANSPARENT || E == INK_EFFECT_BLEND_ON_KEY ||
                                       E == INK_EFFECT_ADD || E == INK_EFFECT_MONOCHROME ||
                                       E == INK_EFFECT_SUBTRACT || E == INK_EFFECT_BLEND_EXCEPT;

    // The pixel of a blended channel word for effects 6 and 12: in the 8-bit
    // class the cache byte, or the nearest index on a miss.
    static uint32_t FromBlend(uint32_t c, PaletteRecord* pal) {
        if constexpr (kPaletted) return PaletteCachedOrNearest(pal, c);
        else return F::FromChan(c, pal);
    }

    static void Init(EffectState& st) {
        if constexpr (kPaletted && kOnColours) {
            if (st.palette) {
                st.paletteEntries = st.palette->palette.entries;
                st.nearestCache = st.palette->cache;
            }
        }
        if constexpr (E == INK_EFFECT_SEMI_TRANSPARENT) {
            const uint32_t l = st.parameter > 128 ? 128u : uint32_t(st.parameter);
            st.level = l;
            st.complement = 128 - l;
            if constexpr (Packed) st.partial[0] = PackedWeights(l);
        } else if constexpr (E == INK_EFFECT_BLEND_ON_KEY || E == INK_EFFECT_BLEND_EXCEPT) {
            const uint32_t param = uint32_t(st.parameter);
            const uint32_t l = ClampLevel(param >> 24);
            const uint32_t c = param & 0xFFFFFF;
            st.level = l;
            st.complement = 128 - l;
            if constexpr (E == INK_EFFECT_BLEND_ON_KEY) {
                st.blendColour = F::ChanOfColour(c);
            } else if constexpr (kPaletted) {
                st.blendColour = c; // compared with the colour of the destination index
            } else {
                st.blendColour = F::FromColour(c, nullptr); // compared with the stored pixel
            }
        }
    }

    static uint32_t Pixel(uint32_t s, uint32_t d, EffectState& st) {
        PaletteRecord* const pal = st.palette;
        if constexpr (E == INK_EFFECT_SEMI_TRANSPARENT) {
            if constexpr (Packed && F::kClass == DEPTH_CLASS_32) {
                return PackedLerp(s, d, st.partial[0]);
            } else if constexpr (Packed) {
                return F::FromChan(PackedLerp(F::Chan(s, pal), F::Chan(d, pal), st.partial[0]), pal);
            } else {
                return F::FromChan(Lerp128(F::Chan(s, pal), F::Chan(d, pal), st.level), pal);
            }
        } else if constexpr (E == INK_EFFECT_INVERTED) {
            // Classes 0-2 invert the whole stored value (the index, or the
            // 16-bit word with bit 15); classes 3 and 4 the colour channels.
            if constexpr (F::kClass <= DEPTH_CLASS_16) return s ^ F::kMask;
            else return s ^ 0xFFFFFF;
        } else if constexpr (E == INK_EFFECT_XOR) {
            return s ^ d;
        } else if constexpr (E == INK_EFFECT_AND) {
            return s & d;
        } else if constexpr (E == INK_EFFECT_OR) {
            return s | d;
        } else if constexpr (E == INK_EFFECT_AND_NOT) {
            return d & ~s;
        } else if constexpr (E == INK_EFFECT_BLEND_ON_KEY) {
            uint32_t e;
            if constexpr (kPaletted) e = d == 0 ? st.blendColour : F::Chan(d, pal);
            else e = d == st.keyValue ? st.blendColour : F::Chan(d, pal);
            return FromBlend(Lerp128(F::Chan(s, pal), e, st.level), pal);
        } else if constexpr (E == INK_EFFECT_ADD) {
            if constexpr (kWords) return F::AddFields(s, d);
            else return F::FromChan(AddSaturate(F::Chan(s, pal), F::Chan(d, pal)), pal);
        } else if constexpr (E == INK_EFFECT_MONOCHROME) {
            return F::FromChan(Monochrome(F::Chan(s, pal), F::kRedShift), pal);
        } else if constexpr (E == INK_EFFECT_SUBTRACT) {
            if constexpr (kWords) return SubtractFields<F>(d, s);
            else return F::FromChan(SubtractSaturate(F::Chan(d, pal), F::Chan(s, pal)), pal);
        } else {
            static_assert(E == INK_EFFECT_BLEND_EXCEPT);
            if constexpr (kPaletted) {
                if (PaletteColour(pal, d) == st.blendColour) return d;
            } else {
                if (d == st.blendColour) return d;
            }
            return FromBlend(Lerp128(F::Chan(s, pal), F::Chan(d, pal), st.level), pal);
        }
    }

    static void Run(const uint8_t* src, uint8_t* dst, int32_t count, EffectState& st) {
        if constexpr (F::kClass == DEPTH_CLASS_32 && Packed && E == INK_EFFECT_SEMI_TRANSPARENT) {
            PackedRows().lerpRun32(src, dst, count, st.partial[0]);
            return;
        }
        for (int32_t i = 0; i < count; ++i, src += F::kBytes, dst += F::kBytes) {
            const uint32_t s = F::Load(src);
            if constexpr (F::kClass == DEPTH_CLASS_32 && E == INK_EFFECT_INVERTED) {
                F::Store(dst, s ^ 0xFFFFFFFF); // the run form inverts the fourth byte too
            } else {
                F::Store(dst, Pixel(s, F::Load(dst), st));
            }
        }
    }

    static void Fill(uint8_t* dst, int32_t count, uint32_t v) {
        for (int32_t i = 0; i < count; ++i, dst += F::kBytes) F::Store(dst, v);
    }

    // Every source pixel is the source's transparent value t.
    static void ConstantRun(uint8_t* dst, int32_t count, EffectState& st) {
        const uint32_t t = st.keyValue;
        if constexpr (F::kClass <= DEPTH_CLASS_16) {
            if (t == 0) {
                if constexpr (E == INK_EFFECT_XOR || E == INK_EFFECT_OR || E == INK_EFFECT_AND_NOT ||
                              E == INK_EFFECT_ADD || E == INK_EFFECT_SUBTRACT) {
                    return;
                } else if constexpr (E == INK_EFFECT_AND || E == INK_EFFECT_MONOCHROME) {
                    Fill(dst, count, 0);
                    return;
                }
            }
        }
        if constexpr (F::kClass == DEPTH_CLASS_32) {
            if constexpr (E == INK_EFFECT_INVERTED) {
                Fill(dst, count, t ^ 0xFFFFFFFF);
                return;
            } else if constexpr (E == INK_EFFECT_ADD || E == INK_EFFECT_SUBTRACT) {
                if (t == 0) return; // the destination stays, fourth byte included
            }
        }
        if constexpr ((F::kClass == DEPTH_CLASS_15 || F::kClass == DEPTH_CLASS_16) &&
                      E == INK_EFFECT_SEMI_TRANSPARENT) {
            // Blends the transparent colour itself, not its truncated pixel.
            const uint32_t sc = st.keyColour & 0xFFFFFF;
            for (int32_t i = 0; i < count; ++i, dst += F::kBytes) {
                const uint32_t dc = F::Chan(F::Load(dst), nullptr);
                const uint32_t r = Packed ? PackedLerp(sc, dc, st.partial[0]) : Lerp128(sc, dc, st.level);
                F::Store(dst, F::FromChan(r, nullptr));
            }
            return;
        }
        for (int32_t i = 0; i < count; ++i, dst += F::kBytes) F::Store(dst, Pixel(t, F::Load(dst), st));
    }
};

// The bitwise and inverting rules of the 15- and 16-bit formats are one set
// for both (they see only words), and so are their inits but effect 12's (the
// only one that turns a colour into the format's pixel form).
template <class F, int E>
constexpr bool kSharedRules = std::is_same_v<F, Fmt16> &&
                              (E == INK_EFFECT_INVERTED || E == INK_EFFECT_XOR || E == INK_EFFECT_AND ||
                               E == INK_EFFECT_OR || E == INK_EFFECT_AND_NOT);
template <class F, int E>
constexpr bool kSharedInit = std::is_same_v<F, Fmt16> && E != INK_EFFECT_BLEND_EXCEPT;

template <class F, int E, bool Packed>
constexpr EffectRoutineSet MakeSet() {
    if constexpr (E == 0 || E == INK_EFFECT_NONE) {
        return {nullptr, nullptr, nullptr, nullptr};
    } else {
        // Only effect 1 has packed forms of its own.
        constexpr bool P = Packed && E == INK_EFFECT_SEMI_TRANSPARENT;
        using S = Effect<std::conditional_t<kSharedRules<F, E>, Fmt15, F>, E, P>;
        using I = Effect<std::conditional_t<kSharedInit<F, E>, Fmt15, F>, E, P>;
        return {&I::Init, &S::Pixel, &S::Run, &S::ConstantRun};
    }
}

template <class F, bool Packed>
struct EffectTable {
    static constexpr EffectRoutineSet kSets[INK_EFFECT_KERNEL_CODES] = {
        MakeSet<F, 0, Packed>(),  MakeSet<F, 1, Packed>(),  MakeSet<F, 2, Packed>(),
        MakeSet<F, 3, Packed>(),  MakeSet<F, 4, Packed>(),  MakeSet<F, 5, Packed>(),
        MakeSet<F, 6, Packed>(),  MakeSet<F, 7, Packed>(),  MakeSet<F, 8, Packed>(),
        MakeSet<F, 9, Packed>(),  MakeSet<F, 10, Packed>(), MakeSet<F, 11, Packed>(),
        MakeSet<F, 12, Packed>(),
    };
};

// [format][packed]: formats 8, 15, 16, 24, 32 bits.
const EffectRoutineSet* const kEffectTables[5][2] = {
    {EffectTable<Fmt8, false>::kSets, EffectTable<Fmt8, true>::kSets},
    {EffectTable<Fmt15, false>::kSets, EffectTable<Fmt15, true>::kSets},
    {EffectTable<Fmt16, false>::kSets, EffectTable<Fmt16, true>::kSets},
    {EffectTable<Fmt24, false>::kSets, EffectTable<Fmt24, true>::kSets},
    {EffectTable<Fmt32, false>::kSets, EffectTable<Fmt32, true>::kSets},
};

} // namespace
} // namespace kern

const EffectRoutineSet* EffectRoutines(int32_t depthClass, int32_t depth, int32_t effect, bool packed) {
    if (effect <= 0 || effect >= INK_EFFECT_KERNEL_CODES || effect == INK_EFFECT_NONE) return nullptr;
    if (depthClass < 0 || depthClass >= DEPTH_CLASS_COUNT) return nullptr;
    int32_t format = depthClass;
    if (depthClass == DEPTH_CLASS_15 || depthClass == DEPTH_CLASS_16)
        format = depth == 16 ? DEPTH_CLASS_16 : DEPTH_CLASS_15;
    return &kern::kEffectTables[format][packed ? 1 : 0][effect];
}

// Pieces shared by the kernel sources: the effect frame's start and the
// run-image columns of every format.
#pragma once

#include "quillcore/core/kernels/kernels_formats.h"

namespace kern {

// Fills the state of one effect blit (destination palette, parameter, the
// source's colour key), picks the routine set (the packed table when the
// DESTINATION's flags have bit 0) and runs its init. Null when the code has no
// routine set; the caller then draws the plain form.
template <class F>
const EffectRoutineSet* BeginEffect(EffectState& st, const SurfaceFields& dst, const SurfaceFields& src,
                                    int32_t effect, uintptr_t parameter) {
    st.palette = dst.palette;
    st.parameter = parameter;
    st.keyColour = src.transparentColour;
    st.keyValue = src.transparentValue & F::kMask;
    const EffectRoutineSet* set =
        EffectRoutines(F::kClass, F::kDepth, effect, (dst.flags & SURFACE_FLAG_MMX) != 0);
    if (set) set->init(st);
    return set;
}

// Columns 12 and 13 (instantiated for every format in the run-image source).
template <class F>
void MeasureRunImage(uint32_t head[3], const uint8_t* pixels, int32_t width, int32_t height, ptrdiff_t pitch,
                     uint32_t transparentValue);
template <class F>
void BuildRunImage(uint8_t* block, const uint8_t* pixels, int32_t width, int32_t height, ptrdiff_t pitch,
                   uint32_t transparentValue);

} // namespace kern

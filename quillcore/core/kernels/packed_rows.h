// Row routines of the class-4 packed forms: the other arithmetic that a
// destination's processor flag (the MMX bit) selects. Each has a plain form
// and may have fast forms giving the same bytes, which the chooser of tuned
// code (tuned.h) puts in place.
#pragma once

#include <cstdint>

namespace kern {

using PackedLerpRunFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t weights);
using PackedAlphaRowFn = void (*)(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count);

struct PackedRowRoutines {
    // dst[i] = each byte lane of src[i] + (((dst[i] - src[i]) x w) >> 7),
    // signed 16-bit product, arithmetic shift, saturated; w = the lane's byte
    // of weights (the packed semi-transparent run).
    PackedLerpRunFn lerpRun32;
    // The packed alpha blend of a colour-key copy: alpha 0 leaves dst[i], 255
    // copies src[i], else each colour lane d + (((s - d) x (a >> 1)) >> 7) with
    // the fourth lane the destination's.
    PackedAlphaRowFn alphaRow32;
};

// The plain forms.
const PackedRowRoutines& PackedRowsPlain();
// The forms the kernels use.
const PackedRowRoutines& PackedRows();

} // namespace kern

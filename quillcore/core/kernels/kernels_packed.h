// Row routines of the class-4 packed forms, in a plain form and, where the
// processor has it, an SSE2 form giving the same bytes. The form is chosen
// once, on first use, from the processor's features.
#pragma once

#include <cstdint>

namespace kern {

struct PackedRowRoutines {
    // dst[i] = each byte lane of src[i] + (((dst[i] - src[i]) x w) >> 7),
    // signed 16-bit product, arithmetic shift, saturated; w = the lane's byte
    // of weights (the packed semi-transparent run).
    void (*lerpRun32)(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t weights);
    // The packed alpha blend of a colour-key copy: alpha 0 leaves dst[i], 255
    // copies src[i], else each colour lane d + (((s - d) x (a >> 1)) >> 7) with
    // the fourth lane the destination's.
    void (*alphaRow32)(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count);
};

// The plain forms.
const PackedRowRoutines& PackedRowsPlain();
// The SSE2 forms, or null where they are not built or the processor lacks them.
const PackedRowRoutines* PackedRowsSse2();
// The forms the kernels use.
const PackedRowRoutines& PackedRows();

} // namespace kern

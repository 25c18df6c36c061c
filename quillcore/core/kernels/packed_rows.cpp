/*
 * Plain one-pixel-at-a-time loops, gathered in kPlain and handed out by reference through
 * PackedRowsPlain.
 */
#include "quillcore/core/kernels/packed_rows.h"

#include "quillcore/core/kernels/kernels_formats.h"

namespace kern {
namespace {

void LerpRunPlain(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t weights) {
    for (int32_t i = 0; i < count; ++i, src += 4, dst += 4) Store32(dst, PackedLerp(Load32(src), Load32(dst), weights));
}

void AlphaRowPlain(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i, src += 4, dst += 4) {
        const uint32_t a = alpha[i];
        if (a == 0) continue;
        const uint32_t s = Load32(src);
        // The destination goes first, so the weight pulls towards the source, the reverse of
        // LerpRunPlain. Alpha 1 halves to weight 0.
        Store32(dst, a == 255 ? s : PackedLerp(Load32(dst), s, PackedWeights(a >> 1)));
    }
}

const PackedRowRoutines kPlain = {&LerpRunPlain, &AlphaRowPlain};

} // namespace

const PackedRowRoutines& PackedRowsPlain() { return kPlain; }

} // namespace kern

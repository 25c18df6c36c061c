// The coordinate rules that the surfaces, the drawing and the windows share:
// 32-bit coordinates that wrap, wider values kept inside 32 bits, and an
// origin packed into one word.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// a - b and a + b as the 32-bit words they are: they wrap instead of
// overflowing.
constexpr int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A wider value kept inside 32 bits: beyond the range it stops at its ends.
constexpr int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Truncation toward zero kept inside 32 bits; NaN is 0.
inline int32_t TruncateToInt32(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The size of a row step (INT32_MIN, whose size does not fit, gives INT32_MAX).
constexpr int32_t StepMagnitude(int32_t step) { return step < 0 ? (step == INT32_MIN ? INT32_MAX : -step) : step; }

// An origin packed into one word as (y << 16) | (x & 0xFFFF).
constexpr uint32_t PackOrigin(int32_t x, int32_t y) {
    return static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
}

static_assert(WrapSub(INT32_MIN, 1) == INT32_MAX && WrapAdd(INT32_MAX, 1) == INT32_MIN);
static_assert(ClampToInt32(int64_t{INT32_MAX} + 5) == INT32_MAX && ClampToInt32(-(int64_t{1} << 40)) == INT32_MIN);
static_assert(PackOrigin(-1, 2) == 0x0002FFFFu && StepMagnitude(INT32_MIN) == INT32_MAX);

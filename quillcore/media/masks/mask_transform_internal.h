// What the transformed mask tests share.
#pragma once

#include <cmath>
#include <cstdint>

#include "quillcore/media/masks/mask_transform.h"

namespace masktf {

// Sine and cosine of an angle in degrees, and the two directions of the
// convention (without hot spot and scales).
struct Turn {
    double c = 1;
    double s = 0;
    explicit Turn(double degrees) {
        const double radians = degrees * MASK_PI / 180;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    // A screen offset (P, N) turned into the image's frame.
    TransformedPoint ToImage(double p, double n) const { return {p * c - n * s, p * s + n * c}; }
    // An image offset (dx, dy) turned onto the screen.
    TransformedPoint ToScreen(double dx, double dy) const { return {dx * c + dy * s, dy * c - dx * s}; }
};

// Toward zero, kept well inside 64 bits (NaN gives 0).
inline int64_t Trunc(double v) {
    constexpr double kLimit = 4.0e18;
    if (!(v == v)) return 0;
    if (v > kLimit) return static_cast<int64_t>(kLimit);
    if (v < -kLimit) return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(v);
}
inline int32_t Trunc32(double v) {
    const int64_t t = Trunc(v);
    return static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : t);
}

// Rectangle overlap of A (not rotated) and B placed at (bx, by) relative to
// A's hot-spot position and rotated by bAngle; sameAngle tells whether both
// angles are equal.
int32_t Overlap(SurfaceRect* box, SurfacePoint* points, const TransformedRect& a, const TransformedRect& b, double bx,
                double by, double bAngle, bool sameAngle);

} // namespace masktf

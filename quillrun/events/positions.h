// Position parameters (code 16 and the position part of a create parameter):
// an absolute place, or a place relative to the object the current action
// works on for the parent's list (its action point, a polar offset along its
// direction), with the direction and layer the new thing takes. Also the
// direction picked from a set of directions.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// PositionParameter: 22 bytes.
inline constexpr size_t kPositionSize = 22;
// Its flags.
enum : uint16_t {
    kPositionPolar = 0x1,
    kPositionActionPoint = 0x2,
    kPositionParentDirection = 0x4,
    kPositionNoDirection = 0x8,
};
// The wants word of EvaluatePositionParam.
enum : int32_t {
    kWantDirection = 0x1,
    kWantInsideArea = 0x2,
};

// A direction 0 to 31 from a set (bit n: direction n): one bit gives it
// without a draw; an empty or full set draws any direction (seed >> 11);
// several bits draw one of them. Draws step the run header's seed.
int32_t PickDirectionFromMask(uint32_t mask);

// Evaluates the 22-byte position record. Out: x, y (saturated to 32 bits),
// the direction (-1: none; left alone without kWantDirection), more (1 when
// the parent's list has further objects for the current action) and the
// layer (may be null; -1 for a relative position's unknown layer). False
// when the parent has no object for the current action, or, with
// kWantInsideArea, when the place lies outside the active-area bounds.
bool EvaluatePositionParam(const uint8_t* position, int32_t wants, int32_t* x, int32_t* y, int32_t* direction,
                           int32_t* more, int32_t* layer);

} // namespace quillrun

/*
 * Works out where a thing goes from a position record, together with its direction and layer, and
 * draws directions out of a bit set. EvaluatePositionParam takes the record's own coordinates when
 * the parent field is -1; otherwise it starts at an object from FirstActionObject and adds the
 * action point and a polar or plain offset. Places are summed in 64 bits and saturated at the end,
 * so large offsets cannot wrap. Random draws all step the one seed in the run header, so an added
 * or dropped draw shifts the results of later ones.
 */
#include "quillrun/events/positions.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "quillcore/media/images/bank_images.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/movement.h"

namespace quillrun {

namespace {

// Fields of the position record.
constexpr size_t kParentAt = 0, kFlagsAt = 2, kXAt = 4, kYAt = 6, kDistanceAt = 8, kAngleAt = 10, kDirectionsAt = 12,
                 kParentListAt = 18, kLayerAt = 20;

int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

int32_t Saturated(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Keeps the low 16 bits of seed * 31415 + 1, so seed 0 gives 1 and seed 1 gives 31416. The
// unsigned product wraps instead of overflowing.
uint16_t StepSeed(RunHeader* rh) {
    rh->randomSeed = static_cast<uint16_t>(rh->randomSeed * 31415u + 1u);
    return rh->randomSeed;
}

// The angle the parent is drawn at: a physics movement's own when it reports one.
float ParentAngle(ObjectRecord* parent) {
    const float stored = parent->extended.angle;
    if (!HasModuleMovement(parent)) return stored;
    MovementInstance* instance = InstanceOf(parent);
    if (!instance) return stored;
    // The answer carries the bit pattern of a float, so it is copied into one; a numeric
    // conversion would give a meaningless angle.
    const uint32_t bits = static_cast<uint32_t>(instance->Request(parent, kMovementRequestAngle, 0));
    float angle;
    std::memcpy(&angle, &bits, sizeof angle);
    return angle == kMovementNoAngle ? stored : angle;
}

} // namespace

int32_t PickDirectionFromMask(uint32_t mask) {
    RunHeader* rh = CurrentRunHeader();
    // The top five bits of the 16-bit seed are a number from 0 to 31. Without a run header there
    // is no seed, and the answer is 0.
    if (mask == 0 || mask == 0xFFFFFFFFu) return rh ? StepSeed(rh) >> 11 : 0;
    const int32_t count = std::popcount(mask);
    if (count == 1) return std::countr_zero(mask);
    // Scales the seed to 0 up to count - 1. With bits 1, 2 and 4 set and a seed of 40000, 40000 *
    // 3 >> 16 is 1, so the loop below returns the second set bit, 2.
    const uint32_t n = rh ? (static_cast<uint32_t>(StepSeed(rh)) * static_cast<uint32_t>(count)) >> 16 : 0;
    uint32_t seen = 0;
    for (int32_t bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1u) {
            if (seen == n) return bit;
            ++seen;
        }
    return 0;
}

bool EvaluatePositionParam(const uint8_t* position, int32_t wants, int32_t* x, int32_t* y, int32_t* direction,
                           int32_t* more, int32_t* layer) {
    if (layer) *layer = -1;
    *more = 0;
    RunHeader* rh = CurrentRunHeader();
    if (!position || !rh) return false;
    const uint16_t flags = LoadLE16(position + kFlagsAt);
    const uint32_t directions = LoadLE32(position + kDirectionsAt);
    // With kPositionNoDirection the mask is not consulted and the seed is not stepped.
    const auto pickDirection = [&] { return (flags & kPositionNoDirection) ? -1 : PickDirectionFromMask(directions); };
    int64_t px = 0, py = 0;
    if (S16(position + kParentAt) == -1) {
        if (wants & kWantDirection) *direction = pickDirection();
        px = S16(position + kXAt);
        py = S16(position + kYAt);
        if (layer) {
            FrameRecord* frame = rh->frame;
            // A layer beyond the frame's last one is lowered to the last; without a frame the
            // limit is 0.
            const int32_t last = frame ? frame->layerCount - 1 : 0;
            *layer = std::min<int32_t>(S16(position + kLayerAt), last);
        }
    } else {
        // The parent's object for the current action, found as an expression
        // finds its object (a list the conditions emptied still gives one).
        rh->strictSelection = 0;
        ObjectRecord* parent = FirstActionObject(S16(position + kParentListAt), more);
        if (!parent) return false;
        const ObjectHeader& h = parent->header;
        px = h.x;
        py = h.y;
        if (layer) *layer = h.layer;
        ObjectExtendedHeader* e = ExtendedOf(parent);
        if ((flags & kPositionActionPoint) && e && (h.flags & kObjectAnimation) && e->image != 0) {
            ImageInfo info{};
            // The object's position is where its hot spot lies, so the action point is reached by
            // the difference of the two: hot spot (16, 16) and action point (40, 10) move the
            // place by (24, -6). If the image lookup fails, the position stays as it is.
            if (Bank_GetImageInfoScaled(rh->libraryContext, static_cast<uint32_t>(e->image), ParentAngle(parent),
                                        e->scaleX, e->scaleY, &info)) {
                px += info.actionX - info.hotX;
                py += info.actionY - info.hotY;
            }
        }
        if (flags & kPositionPolar) {
            // The mask wraps the sum in both directions: 30 + 5 gives 3, and 2 - 5 gives 29.
            const int32_t d = (GetObjectDirection(parent) + S16(position + kAngleAt)) & 31;
            int64_t dx = 0, dy = 0;
            DirectionVector(d, &dx, &dy);
            const int64_t distance = S16(position + kDistanceAt);
            // Each product over 256, truncated toward zero.
            px += distance * (dx / 65536) / 256;
            py += distance * (dy / 65536) / 256;
        } else {
            px += S16(position + kXAt);
            py += S16(position + kYAt);
        }
        // No direction wins over the parent's direction, which wins over a draw from the mask.
        if (wants & kWantDirection)
            *direction = (flags & kPositionNoDirection)       ? -1
                         : (flags & kPositionParentDirection) ? GetObjectDirection(parent)
                                                              : PickDirectionFromMask(directions);
    }
    *x = Saturated(px);
    *y = Saturated(py);
    if (wants & kWantInsideArea) {
        const RunRect& area = rh->activityArea;
        // The edges count as inside. The test uses the unsaturated place, and the outputs are
        // already written when it fails.
        if (px < area.left || px > area.right || py < area.top || py > area.bottom) return false;
    }
    return true;
}

} // namespace quillrun

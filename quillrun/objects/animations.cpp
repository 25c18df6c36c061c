/*
 * Turns the animation bytes of an object's definition into the image the object shows.
 * PrepareAnimationBytes fills the gaps of a table in place; AnimateObject then settles speed,
 * animation, direction and frame, in that order, and caches the chosen data pointers in the
 * object's AnimationBlock. Playback state (counter, frame, repeat count, forced values) stays in
 * that block, while the image, angle and change marks go to the extended header. Forced values are
 * stored plus one, so 0 means nothing is forced. The appearing and disappearing routines play a
 * forced animation and see its end when FinishAnimation clears forcedAnimation.
 */
#include "quillrun/objects/animations.h"

#include <algorithm>
#include <cstdlib>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

constexpr uint32_t kAnimationEndedCode = 0xFFFE0000u;  // condition -2 | type
constexpr uint16_t kMissingDirection = 0x8000;
// Marks in each byte of a missing direction's code; the low bits hold a neighbour's number.
// Direction 5 as the nearer neighbour is 0x80 | 0x40 | 5 = 0xC5.
constexpr uint8_t kFound = 0x80, kNearer = 0x40;
constexpr uint32_t kDirectionHead = 8;

int16_t S16(const uint8_t* p) { return static_cast<int16_t>(LoadLE16(p)); }

// The bytes of an object's definition data, every read checked against them.
struct DataView {
    const uint8_t* data = nullptr;
    uint32_t size = 0;

    bool Holds(const uint8_t* p, uint64_t n) const {
        // The sum is made in 64 bits, so a large n cannot wrap round and pass. A range that ends
        // exactly at size is accepted, and a null p fails because it lies below data.
        return data && p >= data && static_cast<uint64_t>(p - data) + n <= size;
    }
    // The animation table, or null.
    const uint8_t* Table() const {
        if (!data || size < kDefAnimationsOffset + 2) return nullptr;
        const uint16_t at = LoadLE16(data + kDefAnimationsOffset);
        // An offset of 0 means no table. Only the four head bytes are checked here, so the count
        // they give is still unproven and the entry readers check their own bytes.
        return at && Holds(data + at, 4) ? data + at : nullptr;
    }
    uint16_t Count(const uint8_t* table) const { return table ? LoadLE16(table + 2) : 0; }
    // The s16 offset of animation a (0 when outside).
    int16_t AnimationOffset(const uint8_t* table, int32_t a) const {
        if (!table || a < 0 || a >= Count(table)) return 0;
        const uint8_t* p = table + 4 + 2 * a;
        return Holds(p, 2) ? S16(p) : 0;
    }
    // Animation data at an offset from the table (its 32 entries inside), or null.
    const uint8_t* Animation(const uint8_t* table, int32_t offset) const {
        if (!table || offset == 0) return nullptr;
        // The absolute value lets a substitute's negated offset reach the data it borrows: 40 and
        // -40 both give table + 40.
        const uint8_t* p = table + std::abs(offset);
        return Holds(p, 2 * kAnimationDirections) ? p : nullptr;
    }
    int16_t DirectionEntry(const uint8_t* animation, int32_t d) const {
        return animation && d >= 0 && d < kAnimationDirections ? S16(animation + 2 * d) : 0;
    }
    // Direction data (head and frames inside), or null.
    const uint8_t* Direction(const uint8_t* animation, int32_t offset) const {
        // The code of a missing direction has bit 15 set and so reads as a negative s16. It is
        // refused here, and callers must first resolve it to a defined neighbour.
        if (!animation || offset <= 0) return nullptr;
        const uint8_t* p = animation + offset;
        if (!Holds(p, kDirectionHead)) return nullptr;
        const int16_t frames = S16(p + 6);
        // With 3 frames the direction needs 8 + 2 * 3 = 14 bytes inside the data.
        return frames >= 0 && Holds(p, kDirectionHead + 2ull * frames) ? p : nullptr;
    }
};

DataView ViewOf(const ObjectRecord* object) { return {object->header.definitionData, object->header.definitionDataSize}; }

int16_t FrameCountOf(const uint8_t* direction) { return S16(direction + 6); }
// Reads without checking the data's size, so the direction must already have passed Direction or
// an equal check. A frame outside the range takes the nearest end, and a direction without frames
// gives image 0.
uint16_t FrameImage(const uint8_t* direction, int32_t frame) {
    const int16_t count = FrameCountOf(direction);
    if (count <= 0) return 0;
    return LoadLE16(direction + kDirectionHead + 2 * std::clamp<int32_t>(frame, 0, count - 1));
}

// The image's box turned and scaled: width, height and hot spot.
void RefreshBox(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    ObjectHeader& h = object->header;
    if (!e || e->image == 0 || !h.runHeader) return;
    ImageInfo info{};
    // The lookup fills a local, so when it fails the object keeps its former box and hot spot
    // whole.
    if (!Bank_GetImageInfoScaled(h.runHeader->libraryContext, static_cast<uint32_t>(e->image), e->angle, e->scaleX,
                                 e->scaleY, &info))
        return;
    h.width = info.width;
    h.height = info.height;
    h.hotSpotX = info.hotX;
    h.hotSpotY = info.hotY;
}

// The image of a frame of the shown direction, marked changed.
void ShowImage(ObjectRecord* object, uint16_t image) {
    // The header is not tested for null here; AnimateObject, the caller, has done so before it
    // comes this far.
    ObjectExtendedHeader* e = ExtendedOf(object);
    e->image = image;
    e->changed = 1;
    e->needsCollisionTest = 1;
    // Image 0 is stored and marked as changed, but the box of the former image stays.
    if (image) RefreshBox(object);
}

bool Rotating(const DataView& v) {
    return v.data && v.size >= kDefObstacleWord + 2 && (LoadLE16(v.data + kDefObstacleWord) & kOptionRotateAnimations);
}

// Has to run before the animation step, because it copies the image, box and angle that the step
// may replace. The angle is copied only on request: NoAnimationRoutine leaves previousAngle alone.
void SavePreviousState(ObjectRecord* object, bool angle) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e) return;
    const ObjectHeader& h = object->header;
    e->previousX = h.x;
    e->previousY = h.y;
    // Positions and hot spots take any value (a position file gives them):
    // the edges wrap at 32 bits.
    e->previousRect[0] = WrapSub(h.x, h.hotSpotX);
    e->previousRect[1] = WrapSub(h.y, h.hotSpotY);
    e->previousRect[2] = WrapAdd(e->previousRect[0], h.width);
    e->previousRect[3] = WrapAdd(e->previousRect[1], h.height);
    e->previousImage = e->image;
    if (angle) e->previousAngle = e->angle;
}

bool TimerBased(const RunHeader* rh) {
    return rh && rh->application && (rh->application->header.flags2 & kAppFlags2TimerBasedMovement);
}

// Ends a finite animation on its last frame (with no frame to show, the
// image stays): the forced animation, direction and speed go and, unless the
// run asks for none, condition -2 of the object's type is raised with the
// animation's number.
void FinishAnimation(ObjectRecord* object, const uint8_t* direction, int32_t counter, bool rotating) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    AnimationBlock* a = AnimationBlockOf(object);
    ObjectHeader& h = object->header;
    // frameCount is already 0 for a single frame at minimum speed 0, so the number is then read
    // again from the direction data. Without a direction the count is 0 and the image stays.
    const int32_t frames = !direction ? 0 : a->frameCount > 0 ? a->frameCount : FrameCountOf(direction);
    a->frame = std::max(frames - 1, 0);
    if (frames > 0) e->image = FrameImage(direction, a->frame);
    // A frameCount of 0 is the finished state: AnimateObject stops at its step 5 until other
    // direction data is loaded.
    a->frameCount = 0;
    a->repeatCount = 0;
    // Clearing forcedAnimation is also the signal by which the appearing and disappearing routines
    // learn that their animation is over.
    a->forcedAnimation = a->forcedDirection = a->forcedSpeed = 0;
    e->changed = 1;
    e->needsCollisionTest = 1;
    a->counter = counter;
    RunHeader* rh = h.runHeader;
    if (rh && !(rh->runFlags & kRunNoAnimationEvents)) {
        if (rotating) RefreshBox(object);
        // Set before the event is raised, so the number of the ended animation is in place while
        // the event runs. The type fills the low 16 bits of the code: type 2 gives 0xFFFE0002.
        rh->currentValue = a->currentAnimation;
        if (Events().RaiseObjectEvent)
            Events().RaiseObjectEvent(object, kAnimationEndedCode | static_cast<uint16_t>(h.type));
    }
}

void QueueNow(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    const int32_t n = object->header.number;
    // The number is checked against the list before the slot's tick is cleared; the object is
    // queued for destruction whether or not the slot could be reached.
    if (rh && rh->objectList && n >= 0 && n < rh->objectCapacity) rh->objectList[n].tick = nullptr;
    QueueObjectDestruction(n);
}

// --- preparation ---

// The nearest defined direction from d, stepping by `step`: its number and distance.
int32_t Nearest(const uint8_t* animation, int32_t d, int32_t step, int32_t* distance) {
    for (int32_t k = 1; k < kAnimationDirections; ++k) {
        // The mask wraps the search round the circle in both senses: from 30, three steps up give
        // 33 & 31 = 1, and from 1, three steps down give -2 & 31 = 30.
        const int32_t c = (d + step * k) & (kAnimationDirections - 1);
        // Codes written for other missing directions are negative, so they do not count as
        // neighbours while the table is being filled.
        if (S16(animation + 2 * c) > 0) {
            *distance = k;
            return c;
        }
    }
    *distance = 0;
    return -1;
}

} // namespace

void PrepareAnimationBytes(uint8_t* table, uint32_t size) {
    if (!table || size < 4) return;
    DataView v{table, size};
    const uint16_t count = LoadLE16(table + 2);
    // The whole list of offsets must fit before any of it is read or written; otherwise the table
    // is left as it was.
    if (uint64_t{4} + 2ull * count > size) return;
    auto offset = [&](int32_t a) { return S16(table + 4 + 2 * a); };
    // Only a positive offset counts as defined. Substitutes are negative, so a second run finds
    // the same defined animations and writes the same bytes.
    auto defined = [&](int32_t a) { return a >= 0 && a < count && offset(a) > 0 && v.Animation(table, offset(a)); };
    int32_t first = -1;
    for (int32_t a = 0; a < count && first < 0; ++a)
        if (defined(a)) first = a;
    // Substitutes: a negated offset, read as its absolute value.
    for (int32_t a = 0; a < count; ++a) {
        if (offset(a) > 0) continue;
        int32_t substitute = -1;
        // The candidate rows stop at animation 11; higher numbers go straight to the first defined
        // animation. The zeros that pad a row only repeat animation 0 as a candidate.
        if (a < 12)
            for (int8_t c : kAnimationSubstitutes[a])
                if (defined(c)) {
                    substitute = c;
                    break;
                }
        if (substitute < 0) substitute = first;
        // With animation 1 missing and animation 2 defined at offset 100, animation 1 gets -100.
        // When no animation is defined the offset becomes 0.
        StoreLE16(table + 4 + 2 * a, static_cast<uint16_t>(substitute < 0 ? 0 : -offset(substitute)));
    }
    // Directions of each animation that has any.
    for (int32_t a = 0; a < count; ++a) {
        if (!defined(a)) continue;
        uint8_t* animation = table + offset(a);
        bool any = false;
        // At least one defined direction is required, since Nearest would otherwise return -1 and
        // a meaningless code would be stored.
        for (int32_t d = 0; d < kAnimationDirections && !any; ++d) any = S16(animation + 2 * d) > 0;
        if (!any) continue;
        for (int32_t d = 0; d < kAnimationDirections; ++d) {
            if (S16(animation + 2 * d) > 0) continue;
            int32_t ccwDistance = 0, cwDistance = 0;
            const int32_t ccw = Nearest(animation, d, 1, &ccwDistance);
            const int32_t cw = Nearest(animation, d, -1, &cwDistance);
            uint8_t low = static_cast<uint8_t>(ccw | kFound), high = static_cast<uint8_t>(cw | kFound);
            // The low byte holds the neighbour found counting up, the high byte the one found
            // counting down. With only 0 and 8 defined, direction 2 finds 8 at distance 6 and 0 at
            // distance 2, so the high byte gets the mark and the code is 0xC088. On a tie between
            // two neighbours neither byte is marked, and AnimateObject decides while playing.
            if (ccw == cw || ccwDistance < cwDistance)
                low |= kNearer;
            else if (cwDistance < ccwDistance)
                high |= kNearer;
            StoreLE16(animation + 2 * d, static_cast<uint16_t>(low | high << 8));
        }
        if (std::find(std::begin(kFixedSpeedAnimations), std::end(kFixedSpeedAnimations), a) ==
            std::end(kFixedSpeedAnimations))
            continue;
        // Direction refuses the negative codes, so only real direction data is changed. Equal
        // speeds give a speedRange of 0 later, which cuts the animation loose from the movement's
        // speed.
        for (int32_t d = 0; d < kAnimationDirections; ++d)
            if (uint8_t* direction = const_cast<uint8_t*>(v.Direction(animation, S16(animation + 2 * d))))
                direction[0] = direction[1];
    }
}

void PrepareAnimationTable(void* definition) {
    auto* d = static_cast<ObjectDefinition*>(definition);
    if (!d || !d->data || d->dataSize < kDefAnimationsOffset + 2) return;
    const uint16_t at = LoadLE16(d->data + kDefAnimationsOffset);
    if (at == 0 || at >= d->dataSize) return;
    // The table receives only the bytes left after its start as its size, so offsets measured from
    // the table cannot pass the end of the definition's data.
    PrepareAnimationBytes(d->data + at, d->dataSize - at);
}

bool AnimationDefined(ObjectRecord* object, int32_t animation) {
    const DataView v = ViewOf(object);
    const uint8_t* table = v.Table();
    // A substitute has a negative offset and gives false here, although AnimateObject can play it.
    return v.AnimationOffset(table, animation) > 0 && v.Animation(table, v.AnimationOffset(table, animation));
}

// --- the step ---

void AnimateObject(ObjectRecord* object, int32_t advance) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    AnimationBlock* a = AnimationBlockOf(object);
    if (!e || !a) return;
    ObjectHeader& h = object->header;
    const DataView v = ViewOf(object);
    const uint8_t* table = v.Table();
    // 1. Speed.
    const int32_t S = a->forcedSpeed ? a->forcedSpeed - 1 : e->speed;
    // 2. Animation.
    int32_t A = e->requestedAnimation;
    // A request for walking is settled by the speed: 0 shows stopped, 74 walking and 75 running.
    // Other requests are taken as they stand.
    if (A == kAnimationWalking) A = S == 0 ? kAnimationStopped : S < 75 ? kAnimationWalking : kAnimationRunning;
    if (a->forcedAnimation) A = a->forcedAnimation - 1;
    if (A != a->currentAnimation) {
        a->currentAnimation = A;
        const int32_t count = v.Count(table);
        const uint8_t* data = nullptr;
        // A number past the table takes its last entry: animation 14 in a table of 12 reads entry
        // 11.
        if (count > 0 && A >= 0) data = v.Animation(table, v.AnimationOffset(table, std::min(A, count - 1)));
        // The data is compared, not the number. Two animations that share data through a
        // substitute therefore play on without starting again.
        if (data != a->animationData) {
            a->animationData = const_cast<uint8_t*>(data);
            // No real direction equals -1, so step 3 is sure to choose a direction from the new
            // data.
            a->currentDirection = -1;
            a->frame = 0;
            if (!(h.flags & kObjectKeepAnimationCounter)) a->counter = 0;
        }
    }
    const auto* animation = static_cast<const uint8_t*>(a->animationData);
    if (!v.Holds(animation, 2 * kAnimationDirections)) return;  // no data: the image stays
    // 3. Direction.
    const int32_t D = (a->forcedDirection ? a->forcedDirection - 1 : e->direction) & (kAnimationDirections - 1);
    // Rotation mode needs direction 0 to be defined; without it the 32 separate directions are
    // used.
    const bool rotating = Rotating(v) && v.DirectionEntry(animation, 0) > 0;
    const uint8_t* direction = static_cast<const uint8_t*>(a->directionData);
    bool turned = false;
    if (D != a->currentDirection) {
        a->currentDirection = D;
        if (rotating) {
            direction = v.Direction(animation, v.DirectionEntry(animation, 0));
            // One direction is 360 / 32 = 11.25 degrees, so direction 8 gives an angle of 90.
            e->angle = static_cast<float>(D * 360 * 0.03125);
            turned = true;
        } else {
            int16_t entry = v.DirectionEntry(animation, D);
            if (static_cast<uint16_t>(entry) & kMissingDirection) {
                const auto bits = static_cast<uint16_t>(entry);
                const uint8_t low = bits & 0xFF, high = bits >> 8;
                uint8_t pick = low;
                // The marked neighbour wins. On a tie the last defined direction decides: with 0
                // and 8 defined and D = 4, coming from 0 gives (4 - 0) & 31 = 4 and picks the high
                // byte, 0, while coming from 8 gives 28 and keeps the low byte, 8. The object thus
                // holds the picture it had before turning.
                if (high & kNearer)
                    pick = high;
                else if (low & kNearer)
                    pick = low;
                else if (a->lastDefinedDirection >= 0 && ((D - a->lastDefinedDirection) & 31) <= 15)
                    pick = high;
                entry = v.DirectionEntry(animation, pick & 0x3F);
            } else if (entry > 0) {
                // Only directions with data of their own are remembered, since this value settles
                // later ties.
                a->lastDefinedDirection = D;
            }
            direction = v.Direction(animation, entry);
        }
        if (!direction && a->directionData) {
            // No direction to show: nothing plays, as a direction without frames.
            a->directionData = nullptr;
            a->frameCount = 0;
            // With the repeat count at 0 the test for a finite animation just below does not fire,
            // so no end event is raised.
            a->repeatCount = 0;
        }
    }
    if (!v.Holds(direction, kDirectionHead)) {
        // A finite animation that cannot advance is finished.
        if (advance && a->repeatCount > 0 && !a->stopped) FinishAnimation(object, nullptr, a->counter, false);
        return;
    }
    // 4. New direction data.
    if (direction != a->directionData) {
        a->directionData = const_cast<uint8_t*>(direction);
        a->repeatCount = S16(direction + 2);
        a->loopBackFrame = S16(direction + 4);
        a->frameCount = FrameCountOf(direction);
        // When both speed limits are unchanged the current animation speed carries over; otherwise
        // lastSpeed = -1 makes step 6 work it out again.
        if (direction[0] != a->minSpeed || direction[1] != a->maxSpeed) {
            a->minSpeed = direction[0];
            a->maxSpeed = direction[1];
            a->speedRange = a->maxSpeed - a->minSpeed;
            a->animationSpeed = a->minSpeed;
            a->lastSpeed = -1;
        }
        if (a->forcedFrame && a->forcedFrame - 1 >= a->frameCount) a->forcedFrame = 0;
        // A frame that exists in the new direction is kept, so an object that turns goes on in the
        // same phase of its animation.
        if (a->frame >= a->frameCount) a->frame = 0;
        if (!a->stopped && a->frameCount > 0) ShowImage(object, FrameImage(direction, a->frame));
        if (a->frameCount == 1) {
            // One frame at minimum speed 0 can never advance, so it is put in the finished state
            // at once; if it has a repeat count, the next advancing step ends it through step 5.
            if (a->minSpeed == 0) a->frameCount = 0;
            RefreshBox(object);
            return;
        }
    }
    // 5. A finished animation shows its last frame: in rotation mode it only
    // turns. One that never played (no frames, or one frame at minimum speed
    // 0) cannot advance: finite, it is finished.
    if (a->frameCount <= 0) {
        if (advance && a->repeatCount > 0 && !a->stopped) {
            FinishAnimation(object, direction, a->counter, rotating);
            return;
        }
        if (rotating && turned) {
            RefreshBox(object);
            e->changed = 1;
            e->needsCollisionTest = 1;
        }
        return;
    }
    // A call with advance 0 has loaded its data and shown its image by now. It goes on only when a
    // forced frame must be shown.
    if (advance == 0 && a->forcedFrame == 0) return;
    // 6. The animation speed for the movement's speed.
    if (S != a->lastSpeed) {
        a->lastSpeed = S;
        if (a->speedRange == 0) {
            a->animationSpeed = a->forcedSpeed ? a->forcedSpeed - 1 : a->minSpeed;
        } else {
            // Maps the movement's speed range onto the animation's. With a span of 100, a
            // speedRange of 50 and a minSpeed of 10, S = 50 gives 50 * 50 / 100 + 10 = 35, capped
            // at maxSpeed. A span of 0 would divide by zero, so it takes the middle of the range,
            // or a scale of 100 for a forced speed.
            const int32_t span = e->maxSpeed - e->minSpeed;
            if (span != 0)
                a->animationSpeed = std::min(S * a->speedRange / span + a->minSpeed, a->maxSpeed);
            else if (!a->forcedSpeed)
                a->animationSpeed = a->speedRange / 2 + a->minSpeed;
            else
                a->animationSpeed = std::min(S * a->speedRange / 100 + a->minSpeed, a->maxSpeed);
        }
    }
    // 7. A forced frame, else the counter.
    if (a->forcedFrame) {
        // Neither the counter nor the frame is touched, so the animation resumes where it was once
        // the frame is no longer forced.
        ShowImage(object, FrameImage(direction, std::clamp(a->forcedFrame - 1, 0, a->frameCount - 1)));
        return;
    }
    if (a->stopped) return;
    if (a->animationSpeed == 0) {
        // A fixed speed of 0 never advances: a finite animation is finished.
        if (a->speedRange == 0 && !a->forcedSpeed && a->repeatCount > 0)
            FinishAnimation(object, direction, a->counter, rotating);
        return;
    }
    RunHeader* rh = h.runHeader;
    int32_t counter = a->counter;
    counter += TimerBased(rh) ? static_cast<int32_t>(a->animationSpeed * rh->timeFactor) : a->animationSpeed;
    int32_t frame = a->frame;
    // A frame costs 100 units, and exactly 100 does not pay for it yet. At speed 50 from 0 the
    // counter reads 50, 100, 150: the third step advances and leaves 50. A high speed can pass
    // several frames in one step.
    while (counter > 100) {
        counter -= 100;
        if (++frame < a->frameCount) continue;
        // A repeat count of 0 loops for ever. A count of 1 drops to 0 at the first end and
        // finishes the animation.
        if (a->repeatCount != 0 && --a->repeatCount == 0) {
            // Finished: the last frame stays.
            FinishAnimation(object, direction, counter, rotating);
            return;
        }
        frame = a->loopBackFrame;
    }
    // 8. The frame shown.
    a->counter = counter;
    // The loop-back frame comes unchecked from the data, so the result is brought into the valid
    // range.
    a->frame = std::clamp(frame, 0, a->frameCount - 1);
    ShowImage(object, FrameImage(direction, a->frame));
}

void ShowAnimationFrame(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    AnimationBlock* a = AnimationBlockOf(object);
    if (!e || !a || a->stopped) return;
    const DataView v = ViewOf(object);
    const auto* direction = static_cast<const uint8_t*>(a->directionData);
    // The cached pointer is checked again, head first and then sign and images, because FrameImage
    // reads without a check of its own.
    if (!v.Holds(direction, kDirectionHead) || FrameCountOf(direction) < 0 ||
        !v.Holds(direction, kDirectionHead + 2ull * FrameCountOf(direction)))
        return;
    const int32_t frame = a->forcedFrame ? a->forcedFrame - 1 : a->frame;
    if (const uint16_t image = FrameImage(direction, frame)) {
        e->image = image;
        RefreshBox(object);
    }
}

// --- routines ---

void ResetAnimation(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    AnimationBlock* a = AnimationBlockOf(object);
    if (!e || !a) return;
    // Walking is the neutral request: AnimateObject turns it into stopped, walking or running by
    // speed.
    e->requestedAnimation = kAnimationWalking;
    a->forcedAnimation = a->forcedDirection = a->forcedSpeed = a->forcedFrame = 0;
    a->stopped = 0;
    a->frame = a->counter = 0;
    // No real number equals -1, so the next step chooses animation and direction afresh, and a tie
    // finds no remembered direction.
    a->currentAnimation = a->currentDirection = a->lastDefinedDirection = -1;
    a->animationData = a->directionData = nullptr;
    if (e->animationRoutine) e->animationRoutine(object);
}

void InitAnimation(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    AnimationBlock* a = AnimationBlockOf(object);
    if (!e || !a) return;
    a->lastSpeed = -1;
    // Must be set before ResetAnimation, which calls the routine to produce the first image.
    e->animationRoutine = AnimationRoutine;
    ResetAnimation(object);
    bool special = false;
    if (AnimationDefined(object, kAnimationAppearing)) {
        e->animationRoutine = AppearingAnimationRoutine;
        a->forcedAnimation = kAnimationAppearing + 1;
        special = true;
    } else if (AnimationDefined(object, kAnimationDisappearing)) {
        // An object whose only animation is the disappearing one plays it at once and then goes.
        // Animations 0 to 15 are searched for any other, leaving out 3 and 4.
        bool other = false;
        for (int32_t n = 0; n <= 15 && !other; ++n)
            if (n != kAnimationAppearing && n != kAnimationDisappearing) other = AnimationDefined(object, n);
        if (!other) {
            e->animationRoutine = DisappearingAnimationRoutine;
            a->forcedAnimation = kAnimationDisappearing + 1;
            special = true;
        }
    }
    if (special) {
        // The step with advance 0 loads the direction data and with it the repeat count. A count
        // of 0 would loop for ever and the end would not come, so it is corrected to one pass only
        // afterwards.
        AnimateObject(object, 0);
        if (a->repeatCount == 0) a->repeatCount = 1;
        AnimationRoutine(object);
    }
}

intptr_t AnimationRoutine(ObjectRecord* object) {
    SavePreviousState(object, true);
    AnimateObject(object, 1);
    return 0;
}

intptr_t NoAnimationRoutine(ObjectRecord* object) {
    SavePreviousState(object, false);
    return 0;
}

intptr_t AppearingAnimationRoutine(ObjectRecord* object) {
    AnimationBlock* a = AnimationBlockOf(object);
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!a || !e) return 0;
    AnimateObject(object, 1);
    // Still forced means still playing: FinishAnimation has not cleared it yet.
    if (a->forcedAnimation == kAnimationAppearing + 1) return 0;
    // With none of the three normal animations defined there is nothing to go on with, so the
    // object leaves as soon as it has appeared.
    if (!AnimationDefined(object, kAnimationStopped) && !AnimationDefined(object, kAnimationWalking) &&
        !AnimationDefined(object, kAnimationRunning)) {
        DestroyObjectAnimated(object);
        return 0;
    }
    e->animationRoutine = AnimationRoutine;
    a->forcedAnimation = 0;
    // Brings up the first image of the normal animation in the same tick, so the last appearing
    // image does not linger.
    AnimateObject(object, 0);
    return 0;
}

intptr_t DisappearingAnimationRoutine(ObjectRecord* object) {
    AnimationBlock* a = AnimationBlockOf(object);
    // While a fade runs it alone governs the object's end; stepping here could queue the
    // destruction too early.
    if (object->header.flags2 & kObject2FadingOut) return 0;
    AnimateObject(object, 1);
    if (!a || a->forcedAnimation != kAnimationDisappearing + 1) QueueObjectDestruction(object->header.number);
    return 0;
}

void DestroyObjectAnimated(ObjectRecord* object) {
    if (!object || object->header.creationId == 0) return;
    ObjectHeader& h = object->header;
    ObjectExtendedHeader* e = ExtendedOf(object);
    // An object still fading in, or one without an extended header, gets no farewell and is queued
    // directly.
    if ((h.flags2 & kObject2FadingIn) || !e) {
        QueueNow(object);
        return;
    }
    // The fade is tried first, and the call already starts it. The disappearing animation is
    // considered only when no fade began.
    const bool fading = StartObjectFade(object, 1) != 0;
    const bool animated =
        !fading && (h.flags & kObjectAnimation) && AnimationDefined(object, kAnimationDisappearing);
    if (!fading && !animated) {
        QueueNow(object);
        return;
    }
    // From here the object only plays its end: collisions go off and its movement is released
    // before the movement routine is replaced.
    if (Sprite* sprite = SpriteOf(object)) Sprite_SetCollides(ObjectWindow(object), sprite, 0);
    if (Objects().FreeObjectMovement) Objects().FreeObjectMovement(object);
    h.flags2 |= kObject2Disappearing;
    e->movementRoutine = DisappearingAnimationRoutine;
    e->speed = 0;
    if (animated) {
        AnimationBlock* a = AnimationBlockOf(object);
        a->forcedAnimation = kAnimationDisappearing + 1;
        AnimateObject(object, 0);
        // As at creation, an endless animation is cut to one pass so that its end can be reached.
        if (a->repeatCount == 0) a->repeatCount = 1;
    }
}

intptr_t SetAnimationService(ObjectRecord* object, intptr_t animation) {
    ObjectExtendedHeader* e = object ? ExtendedOf(object) : nullptr;
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    if (!e || !rh) return 0;
    CurrentApplicationGuard guard(rh->application);
    e->requestedAnimation = static_cast<int32_t>(animation);
    // The guard lives until the function returns, so it still holds while the routine runs and its
    // result is taken.
    return e->animationRoutine ? e->animationRoutine(object) : 0;
}

} // namespace quillrun

// A small movement module: its objects travel to and fro across the frame,
// horizontally, turning round when their box reaches an edge. The private
// data holds the speed (u32, movement speed units; 0: 32, four pixels a
// tick). It moves its objects through the run header's service word that
// moves by the current speed, so collisions are handled along the way.
//
// A saved position holds its state, the speed and whether it is stopped (the
// direction is the object's own and saved by the player), as a block of two
// words (modules/position_block.h): {i32 speed, u32 flags (1: stopped)}.
//
// Built in variants: MVX_BARE exports no CreateMvt.
#include <cstdint>
#include <cstring>

#include "modules/position_block.h"
#include "quillrun/app/base/movement_api.h"

using namespace quillrun;

namespace {

constexpr int32_t kDefaultSpeed = 32;
constexpr int32_t kRight = 0;
constexpr int32_t kLeft = 16;
constexpr uint32_t kStopped = 1;

class ToAndFroDefinition;

class ToAndFro final : public MovementInstance {
public:
    explicit ToAndFro(int32_t speed) : speed_(speed) {}
    void Initialise(MovementDefinitionObject*, ObjectRecord* object) override {
        object->extended.speed = speed_;
        object->extended.maxSpeed = speed_;
        object->extended.direction = kRight;
    }
    void Release() override { delete this; }
    intptr_t Move(ObjectRecord* object) override {
        ObjectHeader& h = object->header;
        RunHeader* rh = h.runHeader;
        if (!rh || stopped_) return 0;
        ObjectExtendedHeader& e = object->extended;
        // Positions, hot spots and sizes take any 32-bit value: the box in 64 bits.
        const int64_t left = int64_t{h.x} - h.hotSpotX, right = left + h.width;
        if (e.direction == kRight && right >= rh->frameWidth) e.direction = kLeft;
        else if (e.direction == kLeft && left <= 0) e.direction = kRight;
        e.speed = speed_;
        if (rh->serviceTable.MoveByCurrentSpeed) rh->serviceTable.MoveByCurrentSpeed(object);
        return 1;
    }
    void Stop(ObjectRecord*, int32_t) override { stopped_ = true; }
    void Start(ObjectRecord*) override { stopped_ = false; }
    void Reverse(ObjectRecord* object) override { object->extended.direction ^= kLeft; }
    void Bounce(ObjectRecord* object, int32_t) override { Reverse(object); }
    void SetSpeed(ObjectRecord*, int32_t speed) override { speed_ = speed; }
    int32_t GetSpeed(ObjectRecord*) override { return speed_; }
    intptr_t Request(ObjectRecord*, int32_t code, intptr_t file) override {
        if (code == kMovementRequestSave) return Save(static_cast<int>(file));
        if (code == kMovementRequestLoad) return Load(static_cast<int>(file));
        return 0;
    }

private:
    intptr_t Save(int file) const {
        const uint32_t state[2] = {static_cast<uint32_t>(speed_), stopped_ ? kStopped : 0};
        return quillmodule::WriteStateBlock(file, state);
    }
    // Nothing changes unless the whole block reads and is one of ours.
    intptr_t Load(int file) {
        uint32_t state[2];
        if (!quillmodule::ReadStateBlock(file, state) || (state[1] & ~kStopped)) return 0;
        speed_ = static_cast<int32_t>(state[0]);
        stopped_ = (state[1] & kStopped) != 0;
        return 1;
    }

    int32_t speed_;
    bool stopped_ = false;
};

class ToAndFroDefinition final : public MovementDefinitionObject {
public:
    void Release() override { delete this; }
    intptr_t LoadPrivateData(const void* data, uint32_t size, uint32_t) override {
        uint32_t speed = 0;
        if (data && size >= 4) std::memcpy(&speed, data, 4);
        speed_ = speed ? static_cast<int32_t>(speed) : kDefaultSpeed;
        return 1;
    }
    MovementInstance* CreateInstance() override { return new ToAndFro(speed_); }

private:
    int32_t speed_ = kDefaultSpeed;
};

} // namespace

#ifndef MVX_BARE
extern "C" __attribute__((visibility("default"))) MovementDefinitionObject* CreateMvt(uint32_t) {
    return new ToAndFroDefinition;
}
#endif

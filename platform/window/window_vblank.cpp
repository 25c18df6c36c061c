/*
 * Works out the time to the next display refresh from the clock and the refresh rate alone and
 * sleeps that long, with a switch that makes creation fail.
 */
#include "platform/window/window_vblank.h"

#include <atomic>
#include <new>

#include "platform/base/time.h"
#include "platform/window/display.h"

namespace plat {

namespace {
std::atomic<bool> creationFails{false};
}

VBlank::VBlank(int32_t refreshHz) : refreshHz_(refreshHz > 0 ? refreshHz : 60) {}

bool VBlank::GetScanLine(uint32_t*) const { return false; }

bool VBlank::IsInVBlank(bool*) const { return false; }

uint32_t VBlank::MsToNextVBlank(uint32_t nowMs) const {
    // Refresh k begins at k * 1000 / rate ms; exact in integers.
    uint64_t hz = static_cast<uint64_t>(refreshHz_);
    uint64_t k = static_cast<uint64_t>(nowMs) * hz / 1000 + 1;
    // At 60 Hz and 16 ms, k is 1 and ahead is 40, which rounds up to 1 ms; ahead is above 0, so
    // the wait is too.
    uint64_t ahead = k * 1000 - static_cast<uint64_t>(nowMs) * hz; // (next - now) * rate
    return static_cast<uint32_t>((ahead + hz - 1) / hz);
}

void VBlank::WaitForVBlankBegin() const { SleepMs(MsToNextVBlank(NowMs())); }

std::unique_ptr<VBlank> CreateVBlank() {
    if (creationFails.load()) return nullptr;
    return std::unique_ptr<VBlank>(new (std::nothrow) VBlank(GetDisplayInfo().refreshHz));
}

void SetVBlankCreationFails(bool fails) { creationFails.store(fails); }

} // namespace plat

// The display's vertical blank, for timing presentations.
//
// Linux gives no way to read the beam's scan line, so the queries fail; the
// wait sleeps (on the installed clock) to the next refresh of the display's
// rate, refreshes counted from clock time 0. The queries and the wait are
// virtual so that tests can script a beam.
#pragma once

#include <cstdint>
#include <memory>

namespace plat {

class VBlank {
public:
    explicit VBlank(int32_t refreshHz);
    virtual ~VBlank() = default;
    int32_t RefreshHz() const { return refreshHz_; }
    // The scan line being drawn; false: no answer (always, here).
    virtual bool GetScanLine(uint32_t* line) const;
    // Whether a vertical blank is in progress; false: no answer (always, here).
    virtual bool IsInVBlank(bool* inVBlank) const;
    // Sleeps until the next refresh begins (a whole period when one begins now).
    virtual void WaitForVBlankBegin() const;
    // How long that wait is at a clock reading.
    uint32_t MsToNextVBlank(uint32_t nowMs) const;

private:
    int32_t refreshHz_;
};

// A vertical-blank object at the display's refresh rate (60 Hz when the display
// does not tell); null when memory runs out or tests made creation fail.
std::unique_ptr<VBlank> CreateVBlank();
void SetVBlankCreationFails(bool fails);

} // namespace plat

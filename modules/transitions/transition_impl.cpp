/*
 * Keeps the clock of a transition run and supplies what the effects share: names, pseudo-random
 * numbers and a work surface. Start fixes the start and end times, and its wrap choice governs
 * every later reading. An effect's Step calls BeginStep, which advances the clock, measures the
 * new picture on a run's first step and returns elapsed time, duration and the first-step mark.
 * The base Step and StepDirect draw nothing and answer 0.
 */
#include "modules/transitions/transition_impl.h"

#include <algorithm>
#include <string_view>

#include "modules/transitions/library.h"
#include "platform/window/window_constants.h"

namespace quilltrans {

namespace {

// The module's own string table (transition modules are not translated).
struct ModuleString {
    uint32_t id;
    std::u16string_view text;
};
constexpr ModuleString kStrings[] = {
    {1000, u"Standard transitions"}, {1001, u"Fade"},         {1003, u"Mosaic"},     {1004, u"Bands"},
    {1005, u"Rain"},                 {1006, u"Cross rain"},   {1007, u"Door"},       {1008, u"Zigzag"},
    {1009, u"Diagonal"},             {1010, u"Spot width: %d%%"}, {1011, u"Scrolling"}, {1012, u"Zoom"},
    {1019, u"Advanced Scrolling"},   {1020, u"Square"},       {1021, u"Turn 2"},     {1022, u"Line"},
    {1023, u"ZigZag 2"},             {1024, u"Open"},         {1025, u"Push"},       {1026, u"Stretch"},
    {1027, u"Turn"},                 {1028, u"Stretch 2"},    {1029, u"Back"},       {1030, u"Zoom 2"},
    {1031, u"Cell"},                 {1032, u"Weft"},
};

// Readings at or above this run shifted down by it, so that a run started in
// the upper half of the counter keeps increasing readings across its wrap.
constexpr uint32_t kShift = 0x7FFFFFFF;

// Each thread has its own sequence, so SeedRandom affects only the thread that calls it.
thread_local uint32_t randomState = 1;

uint32_t Now() { return Lib().nowMs ? Lib().nowMs() : 0; }

} // namespace

// size counts the terminator: "Mosaic" with size 5 gives "Mosa" and answers 4. An unknown id
// leaves an empty string and answers 0.
int32_t LoadModuleString(uint32_t id, char16_t* buffer, int32_t size) {
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    for (const ModuleString& s : kStrings) {
        if (s.id != id) continue;
        const size_t n = std::min(s.text.size(), static_cast<size_t>(size - 1));
        s.text.copy(buffer, n);
        buffer[n] = 0;
        return static_cast<int32_t>(n);
    }
    return 0;
}

// Answers 0 to 32767, from bits 16 to 30 of the state; state 1 becomes 2745024 and gives 41.
int32_t Random() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

void SeedRandom(uint32_t seed) { randomState = seed; }

CTransitionImpl::~CTransitionImpl() {
    CloseSetupDialog();
    if (work_ && Lib().freeSurfaceHandle) Lib().freeSurfaceHandle(work_);
}

int32_t CTransitionImpl::CanStepDirect(int32_t, int32_t) { return 0; }
uint32_t CTransitionImpl::GetMode() { return 3; }
int32_t CTransitionImpl::GetName(char16_t* buffer, int32_t size) { return LoadModuleString(nameId_, buffer, size); }
int32_t CTransitionImpl::GetParams(void*) { return 0; }
void CTransitionImpl::SetParams(const void*, uint32_t) {}
// CreateSetupDialog, EndSetup and SetupDialogProc: setup_dialogs.cpp.

uint32_t CTransitionImpl::Reading() const { return wrap_ ? Now() - kShift : Now(); }

int32_t CTransitionImpl::Start(int32_t duration) {
    uint32_t t = Now();
    // Decided once per run, as mixing shifted and plain readings would break the differences. A
    // start at 0xFFFFFF00 is kept as 0x7FFFFF01; 512 ms later the counter shows 0x100, read as
    // 0x80000101, still 512 more.
    wrap_ = t >= kShift ? 1 : 0;
    if (wrap_) t -= kShift;
    startTime_ = currentTime_ = t;
    // Effects divide by the duration, so 0 becomes 1.
    duration_ = duration ? static_cast<uint32_t>(duration) : 1;
    endTime_ = t + duration_;
    running_ = 1;
    firstStep_ = 1;
    return 1;
}

uint32_t CTransitionImpl::UpdateTransitionTime() {
    currentTime_ = Reading();
    // With start 1000 and duration 500, a reading of 1700 counts as 1500, so elapsed stops at 500.
    if (currentTime_ > endTime_) currentTime_ = endTime_;
    return currentTime_ - startTime_;
}

int32_t CTransitionImpl::Step(cSurfaceHandle*, cSurfaceHandle*, cSurfaceHandle*, uint32_t, TransitionRect**) { return 0; }

int32_t CTransitionImpl::StepDirect(cSurfaceHandle*, int32_t, int32_t, cSurfaceHandle*, cSurfaceHandle*, uint32_t,
                                    TransitionRect**, int32_t, uint32_t, uintptr_t, uint32_t) {
    return 0;
}

void CTransitionImpl::End() { running_ = 0; }

int32_t CTransitionImpl::IsCompleted() {
    if (!running_) return 1;
    // Reads the clock without storing it, so GetElapsed still answers the last step's time.
    return Reading() >= endTime_ ? 1 : 0;
}

uint32_t CTransitionImpl::GetElapsed() { return currentTime_ - startTime_; }

void CTransitionImpl::SetElapsed(uint32_t milliseconds) {
    // Counts back from the last stored time, not a fresh reading: at 5000 with duration 1000, 400
    // gives start 4600 and end 5600.
    startTime_ = currentTime_ - milliseconds;
    endTime_ = startTime_ + duration_;
}

void CTransitionImpl::Finish() {
    currentTime_ = endTime_;
    firstStep_ = 1;
}

// Made once and owned by the effect, which frees it in its destructor; later calls ignore their
// reference. A failure stores nothing, so the next call tries again.
cSurfaceHandle* CTransitionImpl::GetWorkSurface(cSurfaceHandle* reference) {
    if (work_) return work_;
    const Library& lib = Lib();
    if (!Valid(reference)) return nullptr;
    cSurfaceHandle* prototype = nullptr;
    const int32_t depth = lib.getDepth(reference);
    lib.getSurfacePrototype(&prototype, depth, 5, lib.getDisplayModuleKind(reference));
    if (!Valid(prototype)) return nullptr;
    cSurfaceHandle* surface = lib.newSurfaceHandle();
    if (!surface) return nullptr;
    lib.create(surface, lib.getWidth(reference), lib.getHeight(reference), prototype);
    if (!Valid(surface)) {
        lib.freeSurfaceHandle(surface);
        return nullptr;
    }
    lib.setTransparentColor(surface, lib.getTransparentColor(reference));
    // 8-bit pixels are palette indices, so the colours match only with the reference's palette.
    if (depth == 8) lib.setPaletteFromSurface(surface, reference, 0);
    work_ = surface;
    return work_;
}

CTransitionImpl::StepStart CTransitionImpl::BeginStep(cSurfaceHandle* newImage) {
    const uint32_t e = UpdateTransitionTime();
    const bool first = firstStep_ != 0;
    if (first) {
        // Cleared even if the effect then finds its destination invalid, so run-start state must
        // be set before that check.
        firstStep_ = 0;
        width_ = Valid(newImage) ? static_cast<uint32_t>(Lib().getWidth(newImage)) : 0;
        height_ = Valid(newImage) ? static_cast<uint32_t>(Lib().getHeight(newImage)) : 0;
    }
    return {e, duration_, first};
}

} // namespace quilltrans

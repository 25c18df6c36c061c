// The effect base of the transitions module: what every effect shares (its
// catalogue strings, the clock of a run, the work surface) and the virtual
// operations the module's transition object forwards to.
#pragma once

#include <cstdint>

#include "platform/window/window.h"
#include "quillrun/app/base/transition_api.h"

class cSurfaceHandle;

namespace quilltrans {

using quillrun::TransitionRect;

// A four-character id, the first character in the low byte.
constexpr uint32_t FourCharacters(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// Copies the module's string `id` into the buffer: a null buffer or a size
// below 1 gets nothing and answers 0; otherwise the buffer is emptied, then
// holds as much of the string as fits before its terminator. Answers the
// characters copied (0 for an unknown id).
int32_t LoadModuleString(uint32_t id, char16_t* buffer, int32_t size);

// The module's pseudo-random numbers (0 to 32767): one state per thread.
int32_t Random();
void SeedRandom(uint32_t seed);

class CTransitionImpl {
public:
    // The operations in slot order.
    virtual ~CTransitionImpl();
    // A new object of the same class with default parameters; null when
    // memory runs out.
    virtual CTransitionImpl* Clone() = 0;
    virtual int32_t CanStepDirect(int32_t feature, int32_t flag);
    virtual uint32_t GetID() = 0;
    // The catalogue's mode bits; 3 unless the effect says otherwise.
    virtual uint32_t GetMode();
    virtual int32_t GetName(char16_t* buffer, int32_t size);
    // The parameter block's size, the block copied to `out` when it is not null.
    virtual int32_t GetParams(void* out);
    // Takes a block of at least the effect's block size; anything else is ignored.
    virtual void SetParams(const void* parameters, uint32_t size);
    virtual plat::WindowHandle CreateSetupDialog(plat::WindowHandle parent);
    virtual int32_t EndSetup(int32_t apply);
    virtual intptr_t SetupDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
    virtual int32_t Start(int32_t duration);
    virtual int32_t Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage,
                         uint32_t flags, TransitionRect** list);
    virtual int32_t StepDirect(cSurfaceHandle* destination, int32_t x, int32_t y, cSurfaceHandle* oldImage,
                               cSurfaceHandle* newImage, uint32_t flags, TransitionRect** list, int32_t transparent,
                               uint32_t inkEffect, uintptr_t inkParameter, uint32_t blitFlags);
    virtual void End();
    virtual int32_t IsCompleted();
    virtual uint32_t GetElapsed();
    virtual void SetElapsed(uint32_t milliseconds);
    virtual void Finish();

    // Whether the next step recomputes the run's data (tests).
    uint32_t FirstStepPending() const { return firstStep_; }

    CTransitionImpl(const CTransitionImpl&) = delete;
    CTransitionImpl& operator=(const CTransitionImpl&) = delete;

protected:
    CTransitionImpl(uint32_t nameId, uint32_t dialogId) : nameId_(nameId), dialogId_(dialogId) {}

    // The elapsed time of a step: the clock read, kept at the end time at most.
    uint32_t UpdateTransitionTime();
    // The effect's work surface, made on first use with the reference's size,
    // depth and display-module kind (surface type 5), its transparent colour
    // and, at 8 bits, its palette; null when it cannot be made.
    cSurfaceHandle* GetWorkSurface(cSurfaceHandle* reference);
    // What a step starts from: the elapsed time e, the run's duration d, and
    // whether this is the first step after Start or Finish.
    struct StepStart {
        uint32_t e;
        uint32_t d;
        bool first;
    };
    // Reads the clock; at the first step of a run, records the new picture's
    // size in width_ and height_ and clears firstStep_.
    StepStart BeginStep(cSurfaceHandle* newImage);

    uint32_t nameId_;
    uint32_t dialogId_;
    plat::WindowHandle dialog_ = nullptr;
    uint32_t startTime_ = 0;
    uint32_t currentTime_ = 0;
    uint32_t endTime_ = 0;
    uint32_t duration_ = 0;
    uint32_t wrap_ = 0;
    uint32_t running_ = 0;
    uint32_t firstStep_ = 0;
    uint32_t width_ = 0, height_ = 0; // the new picture's, recorded by BeginStep
    cSurfaceHandle* work_ = nullptr;

private:
    // A clock reading, shifted when this run's readings are.
    uint32_t Reading() const;
    // The setup dialog (setup_dialogs.cpp): the controls set from the
    // parameters, read back into them, one value stored (`binding` is the
    // dialog's description of a control), the dialog destroyed and forgotten.
    void ShowSettings(plat::WindowHandle dialog);
    void ReadSettings(plat::WindowHandle dialog);
    void StoreSetting(const void* binding, int32_t value);
    void CloseSetupDialog();
};

} // namespace quilltrans

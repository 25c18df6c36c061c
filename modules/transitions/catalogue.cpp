/*
 * Keeps one prototype of each effect in a table and answers the host's questions about name, id
 * and mode from it. To create a transition, the prototype with the requested id is cloned, given
 * the caller's parameters and wrapped in an object that forwards the host's calls to that clone.
 * BuildPrototypeTable has to run first: until then, lookups by index give 0 and creation gives
 * null. The clones are independent of the table, which is never used to run an effect.
 */
#include "modules/transitions/catalogue.h"

#include <new>

#include "modules/transitions/effects.h"
#include "modules/transitions/library.h"

namespace quilltrans {

namespace {

constexpr uint32_t kModuleType = FourCharacters("QLTR");
constexpr uint32_t kModuleId = FourCharacters("STDT");
constexpr uint32_t kModuleNameString = 1000;

// The catalogue's effects, in index order, each with default parameters.
CTransitionImpl* TransitionPrototypeTable[kTransitionCount] = {};

// The object the host holds: the interface's operations forwarded to the
// effect it owns, with the interface's answers when it has none.
class TransitionObject final : public quillrun::CTransition {
public:
    explicit TransitionObject(CTransitionImpl* effect) : effect_(effect) {}
    // The wrapper is the sole owner of the clone, so the effect goes with it.
    ~TransitionObject() override { delete effect_; }

    // Needs an object made with new, as CreateTransition does; the pointer is dead once this
    // returns.
    void Delete() override { delete this; }
    int32_t GetVersion() override { return 2; }
    int32_t GetName(char16_t* buffer, int32_t size) override { return effect_ ? effect_->GetName(buffer, size) : 0; }
    uint32_t GetID() override { return effect_ ? effect_->GetID() : 0; }
    uint32_t GetMode() override { return effect_ ? effect_->GetMode() : 0; }
    int32_t GetParams(void* out) override { return effect_ ? effect_->GetParams(out) : 0; }
    plat::WindowHandle CreateSetupDialog(plat::WindowHandle parent, intptr_t) override {
        return effect_ ? effect_->CreateSetupDialog(parent) : nullptr;
    }
    int32_t EndSetup(int32_t apply) override { return effect_ ? effect_->EndSetup(apply) : 1; }
    int32_t Start(int32_t duration) override { return effect_ ? effect_->Start(duration) : 0; }
    int32_t Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t flags,
                 quillrun::TransitionRect** list) override {
        return effect_ ? effect_->Step(destination, oldImage, newImage, flags, list) : 0;
    }
    void End() override {
        if (effect_) effect_->End();
    }
    // Without an effect the run counts as finished, so a host that steps until completion does not
    // wait forever.
    int32_t IsCompleted() override { return effect_ ? effect_->IsCompleted() : 1; }
    uint32_t GetElapsed() override { return effect_ ? effect_->GetElapsed() : 0; }
    void SetElapsed(uint32_t milliseconds) override {
        if (effect_) effect_->SetElapsed(milliseconds);
    }
    int32_t CanStepDirect(int32_t feature, int32_t flag) override {
        return effect_ ? effect_->CanStepDirect(feature, flag) : 0;
    }
    int32_t StepDirect(cSurfaceHandle* destination, int32_t x, int32_t y, cSurfaceHandle* oldImage,
                       cSurfaceHandle* newImage, uint32_t flags, quillrun::TransitionRect** list, int32_t transparent,
                       uint32_t inkEffect, uintptr_t inkParameter, uint32_t blitFlags) override {
        return effect_ ? effect_->StepDirect(destination, x, y, oldImage, newImage, flags, list, transparent, inkEffect,
                                             inkParameter, blitFlags)
                       : 0;
    }

private:
    CTransitionImpl* effect_;
};

} // namespace

// Clearing first makes a repeated call rebuild the table without leaking the earlier prototypes.
void BuildPrototypeTable() {
    DestroyPrototypeTable();
// effects.cpp expands the same list into constructors, ids and modes, so one entry there feeds
// both places. Each index must be below kTransitionCount, as the store is unchecked. A failed
// allocation leaves null in its slot, which the lookups tolerate.
#define EFFECT(index, id, Class, name, dialog, mode, Params) \
    TransitionPrototypeTable[index] = new (std::nothrow) Class();
#include "modules/transitions/catalogue.def"
#undef EFFECT
}

void DestroyPrototypeTable() {
    // Iterating by reference lets the reset reach the table itself, so a second call deletes only
    // nulls.
    for (CTransitionImpl*& prototype : TransitionPrototypeTable) {
        delete prototype;
        prototype = nullptr;
    }
}

// The index is signed, so both ends are checked: 0 to 20 reach the table, while -1 and 21 give
// null.
CTransitionImpl* Prototype(int32_t index) {
    return index >= 0 && index < kTransitionCount ? TransitionPrototypeTable[index] : nullptr;
}

uint32_t GetModuleType() { return kModuleType; }
int32_t GetModuleName(char16_t* buffer, int32_t size) { return LoadModuleString(kModuleNameString, buffer, size); }
uint32_t GetModuleID() { return kModuleId; }

quillrun::CTransition* CreateTransition(int32_t reserved, uint32_t id, const void* parameters, uint32_t size) {
    // A module that could not bind the library's operations makes nothing.
    if (reserved != 0 || !Lib().complete) return nullptr;
    CTransitionImpl* effect = nullptr;
    for (CTransitionImpl* prototype : TransitionPrototypeTable) {
        if (prototype && prototype->GetID() == id) {
            // Clone constructs a fresh effect with default parameters instead of copying the
            // prototype's, and gives null when memory runs out.
            effect = prototype->Clone();
            break;
        }
    }
    if (!effect) return nullptr;
    // A block shorter than the effect's own is ignored, so creation still succeeds with the
    // defaults; bytes beyond its size are not read.
    if (parameters) effect->SetParams(parameters, size);
    auto* transition = new (std::nothrow) TransitionObject(effect);
    // Ownership passes only to a wrapper that exists, so the clone is freed here otherwise.
    if (!transition) delete effect;
    return transition;
}

// The count is fixed, even when a slot is empty; name, id and mode then answer 0 for that index.
int32_t GetTransCount() { return kTransitionCount; }

int32_t GetTransName(int32_t index, char16_t* buffer, int32_t size) {
    CTransitionImpl* prototype = Prototype(index);
    return prototype ? prototype->GetName(buffer, size) : 0;
}

uint32_t GetTransID(int32_t index) {
    CTransitionImpl* prototype = Prototype(index);
    return prototype ? prototype->GetID() : 0;
}

uint32_t GetTransMode(int32_t index) {
    CTransitionImpl* prototype = Prototype(index);
    return prototype ? prototype->GetMode() : 0;
}

int32_t IsUnicode() { return 1; }

} // namespace quilltrans

// The 21 effect classes of the catalogue (catalogue.def), each a
// CTransitionImpl with its parameter block.
#pragma once

#include "modules/transitions/parameters.h"
#include "modules/transitions/transition_impl.h"

namespace quilltrans {

// An effect with the parameter block P: GetParams and SetParams as the blocks
// are stored.
template <class P> class ParamEffect : public CTransitionImpl {
public:
    int32_t GetParams(void* out) override {
        if constexpr (P::kSize == 0) {
            return CTransitionImpl::GetParams(out);
        } else {
            if (out) {
                BlockWriter writer(out, P::kSize);
                params_.Fields(writer);
            }
            return static_cast<int32_t>(P::kSize);
        }
    }
    void SetParams(const void* parameters, uint32_t size) override {
        if constexpr (P::kSize != 0) {
            if (!parameters || size < P::kSize) return;
            P read = params_;
            BlockReader reader(parameters, P::kSize);
            read.Fields(reader);
            if (reader.ok()) params_ = read;
        }
    }
    const P& params() const { return params_; }

protected:
    using CTransitionImpl::CTransitionImpl;
    P params_;
};

// The fade: the new picture blends in over the old one.
class CFade final : public ParamEffect<NoParameters> {
public:
    CFade();
    CTransitionImpl* Clone() override;
    uint32_t GetID() override;
    uint32_t GetMode() override;
    int32_t CanStepDirect(int32_t feature, int32_t flag) override;
    int32_t Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t flags,
                 TransitionRect** list) override;
    int32_t StepDirect(cSurfaceHandle* destination, int32_t x, int32_t y, cSurfaceHandle* oldImage,
                       cSurfaceHandle* newImage, uint32_t flags, TransitionRect** list, int32_t transparent,
                       uint32_t inkEffect, uintptr_t inkParameter, uint32_t blitFlags) override;
};

// The other effects. Until their own drawing is built, a step shows the new
// picture whole.
#define QUILLTRANS_EFFECT_CLASS(Class, Params)                                                                   \
    class Class final : public ParamEffect<Params> {                                                             \
    public:                                                                                                      \
        Class();                                                                                                 \
        CTransitionImpl* Clone() override;                                                                       \
        uint32_t GetID() override;                                                                               \
        uint32_t GetMode() override;                                                                             \
        int32_t Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage,            \
                     uint32_t flags, TransitionRect** list) override;                                            \
    };
QUILLTRANS_EFFECT_CLASS(CBands, BandsParams)
QUILLTRANS_EFFECT_CLASS(CDoor, DoorParams)
QUILLTRANS_EFFECT_CLASS(CMosaic, MosaicParams)
QUILLTRANS_EFFECT_CLASS(CScrolling, ScrollingParams)
QUILLTRANS_EFFECT_CLASS(CZigZag, ZigZagParams)
QUILLTRANS_EFFECT_CLASS(CZoom, NoParameters)
QUILLTRANS_EFFECT_CLASS(CAdvancedScrolling, AdvancedScrollingParams)
QUILLTRANS_EFFECT_CLASS(CBack, BackParams)
QUILLTRANS_EFFECT_CLASS(CCell, CellParams)
QUILLTRANS_EFFECT_CLASS(CLine, LineParams)
QUILLTRANS_EFFECT_CLASS(COpen, OpenParams)
QUILLTRANS_EFFECT_CLASS(CPush, PushParams)
QUILLTRANS_EFFECT_CLASS(CSquare, SquareParams)
QUILLTRANS_EFFECT_CLASS(CStretch, StretchParams)
QUILLTRANS_EFFECT_CLASS(CStretch2, Stretch2Params)
QUILLTRANS_EFFECT_CLASS(CTrame, TrameParams)
QUILLTRANS_EFFECT_CLASS(CTurn, TurnParams)
QUILLTRANS_EFFECT_CLASS(CTurn2, Turn2Params)
QUILLTRANS_EFFECT_CLASS(CZigZag2, ZigZag2Params)
QUILLTRANS_EFFECT_CLASS(CZoom2, Zoom2Params)
#undef QUILLTRANS_EFFECT_CLASS

} // namespace quilltrans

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

// The patterned effects (patterns.cpp). Their per-run fields are set at the
// first step after Start or Finish.
#define QUILLTRANS_PATTERN_MEMBERS(Class)                                                                        \
public:                                                                                                          \
    Class();                                                                                                     \
    CTransitionImpl* Clone() override;                                                                           \
    uint32_t GetID() override;                                                                                   \
    uint32_t GetMode() override;                                                                                 \
    int32_t Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t flags, \
                 TransitionRect** list) override;                                                                \
                                                                                                                 \
private:

// Test hook: the next `count` allocations of the bands' list or the mosaic's
// map fail, as when memory runs out.
void FailPatternAllocations(uint32_t count);

// The new picture is uncovered in equal bands, all growing at once; each step
// reports the rectangles it changed.
class CBands final : public ParamEffect<BandsParams> {
    QUILLTRANS_PATTERN_MEMBERS(CBands)
public:
    ~CBands() override;
    void End() override;

private:
    uint32_t count_ = 0;    // this run's band count
    uint32_t bandSize_ = 0;
    uint32_t drawn_ = 0;    // the distance drawn so far
    TransitionRect* list_ = nullptr; // room for count + 2 rectangles; null when it could not be made
};

// Square spots of the new picture are uncovered in random order.
class CMosaic final : public ParamEffect<MosaicParams> {
    QUILLTRANS_PATTERN_MEMBERS(CMosaic)
public:
    ~CMosaic() override;
    void End() override;

private:
    uint32_t spot_ = 0, columns_ = 0, rows_ = 0, total_ = 0, placed_ = 0;
    uint8_t* map_ = nullptr; // one bit per cell; null when it could not be made
};

// Square spots laid along a snake from a corner, or a spiral from the centre.
class CZigZag final : public ParamEffect<ZigZagParams> {
    QUILLTRANS_PATTERN_MEMBERS(CZigZag)
    void Move(int32_t width, int32_t height); // one step along the path, in a picture of that size
    uint32_t spot_ = 0, columns_ = 0, rows_ = 0, total_ = 0, placed_ = 0;
    int32_t x_ = 0, y_ = 0, direction_ = 0, state_ = 0;
    bool centre_ = false;
    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0; // the spiral's bounds
};

// The lines are swept alternately from both sides, from the top and the bottom at once.
class CZigZag2 final : public ParamEffect<ZigZag2Params> {
    QUILLTRANS_PATTERN_MEMBERS(CZigZag2)
    uint32_t completed_ = 0;
    int32_t side_ = 0;
};

// Stripes grow alternately from opposite sides.
class CLine final : public ParamEffect<LineParams> {
    QUILLTRANS_PATTERN_MEMBERS(CLine)
};

// A centre square grows while a frame closes in from the edges.
class CSquare final : public ParamEffect<SquareParams> {
    QUILLTRANS_PATTERN_MEMBERS(CSquare)
};

// Each cell of a grid grows from its centre.
class CCell final : public ParamEffect<CellParams> {
    QUILLTRANS_PATTERN_MEMBERS(CCell)
};

// Single pixels of the new picture laid in interleaved threads.
class CTrame final : public ParamEffect<TrameParams> {
    QUILLTRANS_PATTERN_MEMBERS(CTrame)
    uint32_t rowsDrawn_ = 0, columnsDrawn_ = 0;
};

// The new picture spirals into place while growing.
class CTurn final : public ParamEffect<TurnParams> {
    QUILLTRANS_PATTERN_MEMBERS(CTurn)
    double angle_ = 0;
};

// The old picture spirals away over the new one.
class CTurn2 final : public ParamEffect<Turn2Params> {
    QUILLTRANS_PATTERN_MEMBERS(CTurn2)
    uint32_t turns_ = 0;
};
#undef QUILLTRANS_PATTERN_MEMBERS

// The sliding and stretching effects (slides.cpp). Their per-run fields are
// set at the first step after Start or Finish.
#define QUILLTRANS_SLIDE_MEMBERS(Class)                                                                          \
public:                                                                                                          \
    Class();                                                                                                     \
    CTransitionImpl* Clone() override;                                                                           \
    uint32_t GetID() override;                                                                                   \
    uint32_t GetMode() override;                                                                                 \
    int32_t Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage, uint32_t flags, \
                 TransitionRect** list) override;                                                                \
                                                                                                                 \
private:

// The new picture slides in over the old one from a side.
class CScrolling final : public ParamEffect<ScrollingParams> {
    QUILLTRANS_SLIDE_MEMBERS(CScrolling)
    uint32_t extent_ = 0; // the old picture's width or height, by the direction
    uint32_t drawn_ = 0;  // the distance drawn so far
};

// Parts of the new picture scroll in from different sides.
class CAdvancedScrolling final : public ParamEffect<AdvancedScrollingParams> {
    QUILLTRANS_SLIDE_MEMBERS(CAdvancedScrolling)
    int32_t style_ = 0;               // this run's style
};

// A half of the new picture slides in sideways, then pushes vertically.
class CPush final : public ParamEffect<PushParams> {
    QUILLTRANS_SLIDE_MEMBERS(CPush)
    int32_t halfCompleted_ = 0; // the first half's picture was drawn whole
};

// A cross opens from the centre, then four rectangles turn around it.
class COpen final : public ParamEffect<OpenParams> {
    QUILLTRANS_SLIDE_MEMBERS(COpen)
};

// Two panels of the new picture open from the centre or close from the edges.
class CDoor final : public ParamEffect<DoorParams> {
    QUILLTRANS_SLIDE_MEMBERS(CDoor)
    int32_t half_ = 0; // half the old picture's width or height, by the direction
};

// The old picture moves away and uncovers the new one.
class CBack final : public ParamEffect<BackParams> {
    QUILLTRANS_SLIDE_MEMBERS(CBack)
};

// The picture that comes or goes is scaled from or to nothing around the centre.
class CZoom final : public ParamEffect<NoParameters> {
    QUILLTRANS_SLIDE_MEMBERS(CZoom)
};

// The centre of one picture is magnified to fill the destination.
class CZoom2 final : public ParamEffect<Zoom2Params> {
    QUILLTRANS_SLIDE_MEMBERS(CZoom2)
};

// The new picture grows by stretching from an origin.
class CStretch final : public ParamEffect<StretchParams> {
    QUILLTRANS_SLIDE_MEMBERS(CStretch)
};

// The old picture shrinks into the origin, then the new one grows out of it.
class CStretch2 final : public ParamEffect<Stretch2Params> {
    QUILLTRANS_SLIDE_MEMBERS(CStretch2)
    int32_t secondHalf_ = 0; // the second half has begun
};
#undef QUILLTRANS_SLIDE_MEMBERS

} // namespace quilltrans

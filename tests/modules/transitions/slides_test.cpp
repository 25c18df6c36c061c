// The sliding and stretching effects on 32-bit memory surfaces. Every pixel of
// the old picture O and of the new picture N has its own colour, and the
// destination D starts as a copy of O, as the host leaves it. Each case's
// destination is written as rows of cells:
//   .     O's pixel at the same place (D unchanged, or O drawn in place)
//   Nxy   N's pixel at column x, row y (hexadecimal digits)
//   Oxy   O's pixel at column x, row y
// Stretched cells follow the library's nearest-pixel rule: halving takes
// the even columns and the odd rows, doubling repeats each pixel and row.
#include <cstring>
#include <functional>

#include "tests/modules/transitions/effect_pictures.h"

namespace {

using namespace quilltrans;
using namespace quilltest;
using quillrun::kTransitionIn;
using quillrun::kTransitionOut;
using quillrun::kTransitionTransparent;

constexpr uint32_t kDuration = 100;

std::unique_ptr<CTransitionImpl> Effect(const std::string& id) {
    const std::vector<std::pair<std::string, std::function<CTransitionImpl*()>>> effects = {
        {"SCRL", [] { return new CScrolling; }}, {"SE00", [] { return new CAdvancedScrolling; }},
        {"SE06", [] { return new CPush; }},      {"SE05", [] { return new COpen; }},
        {"DOOR", [] { return new CDoor; }},      {"SE10", [] { return new CBack; }},
        {"ZOOM", [] { return new CZoom; }},      {"SE11", [] { return new CZoom2; }},
        {"SE07", [] { return new CStretch; }},   {"SE09", [] { return new CStretch2; }},
    };
    for (const auto& [name, make] : effects)
        if (name == id) return std::unique_ptr<CTransitionImpl>(make());
    ADD_FAILURE() << "no effect " << id;
    return nullptr;
}

// The effect's parameter block holding the value in its first field (the
// blocks are little-endian; DOOR's is 2 bytes long).
void SetParameter(CTransitionImpl& effect, int32_t value) {
    uint8_t block[4];
    std::memcpy(block, &value, 4);
    effect.SetParams(block, static_cast<uint32_t>(effect.GetParams(nullptr)));
}

class Slides : public EffectPictures {
protected:
    void Start(CTransitionImpl& effect, uint32_t duration = kDuration) { EffectPictures::Start(effect, duration); }
    // A step at e ms into the run, D reset to O first unless told.
    int32_t StepAt(CTransitionImpl& effect, uint32_t e, uint32_t flags = kTransitionIn, bool reset = true) {
        return Step(effect, e, flags, reset, nullptr);
    }
    static Rows Unchanged(int32_t width, int32_t height) {
        std::string row;
        for (int32_t x = 0; x < width; ++x) row += x ? " ." : ".";
        return Rows(static_cast<size_t>(height), row);
    }
    Rows AllNew() {
        Rows rows;
        const char* digits = "0123456789abcdef";
        for (int32_t y = 0; y < height_; ++y) {
            std::string row;
            for (int32_t x = 0; x < width_; ++x) row += std::string(x ? " N" : "N") + digits[x] + digits[y];
            rows.push_back(row);
        }
        return rows;
    }
};

// One step of a fresh run per case.
struct Case {
    const char* what;
    const char* id;
    int32_t parameter;
    uint32_t e;
    uint32_t flags;
    Rows rows; // empty: the new picture whole
};

class SlideCases : public Slides {
protected:
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.id) + ": " + c.what);
            auto effect = Effect(c.id);
            ASSERT_NE(effect, nullptr);
            SetParameter(*effect, c.parameter);
            Start(*effect);
            EXPECT_EQ(StepAt(*effect, c.e, c.flags), 1);
            EXPECT_EQ(Picture(), c.rows.empty() ? AllNew() : Normal(c.rows));
        }
    }
};

const Rows kUnchanged = {". . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . ."};

// p = e × extent / d: N slides in by p pixels from the direction's side.
TEST_F(SlideCases, Scrolling) {
    Check({
        {"left at 0", "SCRL", 0, 0, kTransitionIn, kUnchanged},
        {"left at 25: N's columns 6-7 in 0-1", "SCRL", 0, 25, kTransitionIn,
         {"N60 N70 . . . . . .", "N61 N71 . . . . . .", "N62 N72 . . . . . .", "N63 N73 . . . . . ."}},
        {"left at 50", "SCRL", 0, 50, kTransitionIn,
         {"N40 N50 N60 N70 . . . .", "N41 N51 N61 N71 . . . .", "N42 N52 N62 N72 . . . .", "N43 N53 N63 N73 . . . ."}},
        {"left at 100", "SCRL", 0, 100, kTransitionIn, {}},
        {"right at 25", "SCRL", 1, 25, kTransitionIn,
         {". . . . . . N00 N10", ". . . . . . N01 N11", ". . . . . . N02 N12", ". . . . . . N03 N13"}},
        {"top at 25 (extent H)", "SCRL", 2, 25, kTransitionIn,
         {"N03 N13 N23 N33 N43 N53 N63 N73", ". . . . . . . .", ". . . . . . . .", ". . . . . . . ."}},
        {"bottom at 50", "SCRL", 3, 50, kTransitionOut,
         {". . . . . . . .", ". . . . . . . .", "N00 N10 N20 N30 N40 N50 N60 N70", "N01 N11 N21 N31 N41 N51 N61 N71"}},
    });
}

// Only a step with a new distance draws; a new run starts from nothing drawn.
TEST_F(Slides, ScrollingDrawsOnlyANewDistance) {
    auto scrolling = Effect("SCRL");
    Start(*scrolling);
    const Rows two = {"N60 N70 . . . . . .", "N61 N71 . . . . . .", "N62 N72 . . . . . .", "N63 N73 . . . . . ."};
    ASSERT_EQ(StepAt(*scrolling, 25), 1);
    EXPECT_EQ(Picture(), Normal(two));
    // e = 25 and 30 give p = 2 again: nothing drawn.
    for (uint32_t e : {25u, 30u}) {
        EXPECT_EQ(StepAt(*scrolling, e), 1);
        EXPECT_EQ(Picture(), kUnchanged) << e;
    }
    // Start again: the distance drawn goes back to 0.
    Start(*scrolling);
    EXPECT_EQ(StepAt(*scrolling, 25), 1);
    EXPECT_EQ(Picture(), Normal(two));
    // So does Finish: 4 columns drawn, then 2 again after it.
    EXPECT_EQ(StepAt(*scrolling, 50), 1);
    scrolling->Finish();
    EXPECT_EQ(StepAt(*scrolling, 25), 1);
    EXPECT_EQ(Picture(), Normal(two));
}

// p = e × (half of O's width or height) / d; both panels drawn whole at each step.
TEST_F(SlideCases, Door) {
    Check({
        {"centre out at 0", "DOOR", 0, 0, kTransitionIn, kUnchanged},
        {"centre out at 25", "DOOR", 0, 25, kTransitionIn,
         {". . . N30 N40 . . .", ". . . N31 N41 . . .", ". . . N32 N42 . . .", ". . . N33 N43 . . ."}},
        {"centre out at 50: N in columns 2-5", "DOOR", 0, 50, kTransitionIn,
         {". . N20 N30 N40 N50 . .", ". . N21 N31 N41 N51 . .", ". . N22 N32 N42 N52 . .", ". . N23 N33 N43 N53 . ."}},
        {"centre out at 100", "DOOR", 0, 100, kTransitionIn, {}},
        {"edges in at 50", "DOOR", 1, 50, kTransitionIn,
         {"N00 N10 . . . . N60 N70", "N01 N11 . . . . N61 N71", "N02 N12 . . . . N62 N72", "N03 N13 . . . . N63 N73"}},
        {"vertical centre out at 50", "DOOR", 2, 50, kTransitionIn,
         {". . . . . . . .", "N01 N11 N21 N31 N41 N51 N61 N71", "N02 N12 N22 N32 N42 N52 N62 N72", ". . . . . . . ."}},
        {"vertical edges in at 50", "DOOR", 3, 50, kTransitionIn,
         {"N00 N10 N20 N30 N40 N50 N60 N70", ". . . . . . . .", ". . . . . . . .", "N03 N13 N23 N33 N43 N53 N63 N73"}},
    });
}

// An old picture 1 pixel wide has no half: the new picture whole at every step.
TEST_F(Slides, DoorOfOnePixelCopiesTheNewPicture) {
    Pictures(8, 4, 1, 4);
    auto door = Effect("DOOR");
    Start(*door);
    for (uint32_t e : {0u, 10u, 50u}) {
        EXPECT_EQ(StepAt(*door, e), 1);
        EXPECT_EQ(Picture(), AllNew()) << e;
    }
}

// The first half: f = (e × W / d) × 2 columns of a half of N slide in
// sideways. At exactly r = 0.5, f = W.
TEST_F(SlideCases, PushFirstHalf) {
    Check({
        {"corner 0 at 0", "SE06", 0, 0, kTransitionIn, kUnchanged},
        {"corner 0 at 25: the lower half from the left", "SE06", 0, 25, kTransitionIn,
         {"N42 N52 N62 N72 . . . .", "N43 N53 N63 N73 . . . .", ". . . . . . . .", ". . . . . . . ."}},
        {"corner 0 at 50: N's lower half in the top half", "SE06", 0, 50, kTransitionIn,
         {"N02 N12 N22 N32 N42 N52 N62 N72", "N03 N13 N23 N33 N43 N53 N63 N73", ". . . . . . . .", ". . . . . . . ."}},
        {"corner 1 at 25: from the right", "SE06", 1, 25, kTransitionIn,
         {". . . . N02 N12 N22 N32", ". . . . N03 N13 N23 N33", ". . . . . . . .", ". . . . . . . ."}},
        {"corner 2 at 25: the upper half into the bottom half", "SE06", 2, 25, kTransitionIn,
         {". . . . . . . .", ". . . . . . . .", "N40 N50 N60 N70 . . . .", "N41 N51 N61 N71 . . . ."}},
        {"corner 3 at 25", "SE06", 3, 25, kTransitionIn,
         {". . . . . . . .", ". . . . . . . .", ". . . . N00 N10 N20 N30", ". . . . N01 N11 N21 N31"}},
    });
}

// Past half the run the half is completed once, then k = 1000 × (e − d/2) /
// (d/2) and m = k × h2 / 1000 push it: at 75, m = 1.
TEST_F(Slides, PushSecondHalf) {
    struct Step {
        uint32_t e;
        Rows rows;
    };
    const struct {
        int32_t corner;
        std::vector<Step> steps;
    } runs[] = {
        {0,
         {{50, {"N02 N12 N22 N32 N42 N52 N62 N72", "N03 N13 N23 N33 N43 N53 N63 N73", ". . . . . . . .", ". . . . . . . ."}},
          // The completion (rows 0-1 from N's rows 2-3), then the lower half
          // moved down a row and N's row 1 entering at the top.
          {75, {"N01 N11 N21 N31 N41 N51 N61 N71", "N02 N12 N22 N32 N42 N52 N62 N72", "N03 N13 N23 N33 N43 N53 N63 N73", ". . . . . . . ."}},
          {100, {}}}},
        {2,
         {{75, {". . . . . . . .", "N00 N10 N20 N30 N40 N50 N60 N70", "N01 N11 N21 N31 N41 N51 N61 N71", "N02 N12 N22 N32 N42 N52 N62 N72"}},
          {100, {}}}},
        // A corner above 3: nothing in the first half, the completion (as for
        // corners 2-3) once in the second.
        {4,
         {{25, kUnchanged},
          {75, {". . . . . . . .", ". . . . . . . .", "N00 N10 N20 N30 N40 N50 N60 N70", "N01 N11 N21 N31 N41 N51 N61 N71"}},
          {90, kUnchanged}}},
    };
    for (const auto& run : runs) {
        auto push = Effect("SE06");
        SetParameter(*push, run.corner);
        Start(*push);
        for (const Step& step : run.steps) {
            SCOPED_TRACE("corner " + std::to_string(run.corner) + " at " + std::to_string(step.e));
            EXPECT_EQ(StepAt(*push, step.e), 1);
            EXPECT_EQ(Picture(), step.rows.empty() ? AllNew() : Normal(step.rows));
        }
    }
    // Start again: the half is completed again.
    auto push = Effect("SE06");
    SetParameter(*push, 4);
    const Rows completed = {". . . . . . . .", ". . . . . . . .", "N00 N10 N20 N30 N40 N50 N60 N70",
                            "N01 N11 N21 N31 N41 N51 N61 N71"};
    for (int run = 0; run < 2; ++run) {
        Start(*push);
        EXPECT_EQ(StepAt(*push, 60), 1);
        EXPECT_EQ(Picture(), Normal(completed)) << run;
    }
}

// Below r = 0.3 a cross grows from the centre (its horizontal bar is H / 7
// high: nothing on 8 × 4); from 0.3 four rectangles, of negative sizes
// until r = 0.5.
TEST_F(SlideCases, Open) {
    Check({
        {"at 40: nothing new", "SE05", 0, 40, kTransitionIn, kUnchanged},
        {"at 10: the vertical bar, 0 high", "SE05", 0, 10, kTransitionIn, kUnchanged},
        // gx = 2, gy = 1: top right 2 × 2, bottom right 4 × 1, bottom left
        // 2 × 2 left of the centre, top left 4 × 1 above it.
        {"at 75", "SE05", 0, 75, kTransitionIn,
         {". . . . N40 N50 . .", "N01 N11 N21 N31 N41 N51 . .", ". . N22 N32 N42 N52 N62 N72", ". . N23 N33 . . . ."}},
        {"at 100", "SE05", 0, 100, kTransitionIn, {}},
    });
}

TEST_F(SlideCases, OpenCrossOnALargerPicture) {
    Pictures(14, 7);
    // At 20: the bar bw = (20 × 14 × 2 / 100) × 2 = 10 wide and 1 high at
    // (2, 3); the vertical bar 2 wide, bh = 4 high, at (6, 1).
    Check({{"at 20", "SE05", 0, 20, kTransitionIn,
            {". . . . . . . . . . . . . .", ". . . . . . N61 N71 . . . . . .", ". . . . . . N62 N72 . . . . . .",
             ". . N23 N33 N43 N53 N63 N73 N83 N93 Na3 Nb3 . .", ". . . . . . N64 N74 . . . . . .",
             ". . . . . . . . . . . . . .", ". . . . . . . . . . . . . ."}}});
}

// Fading in, N grows from the centre over O (BW(O) first); fading out, O
// shrinks over N. f = e × W / d, h = e × H / d.
TEST_F(SlideCases, Zoom) {
    Check({
        {"in at 0", "ZOOM", 0, 0, kTransitionIn, kUnchanged},
        {"in at 25: a quarter, one pixel in four", "ZOOM", 0, 25, kTransitionIn,
         {". . . . . . . .", ". . . N03 N43 . . .", ". . . . . . . .", ". . . . . . . ."}},
        {"in at 50: N halved into (2, 1)-(6, 3)", "ZOOM", 0, 50, kTransitionIn,
         {". . . . . . . .", ". . N01 N21 N41 N61 . .", ". . N03 N23 N43 N63 . .", ". . . . . . . ."}},
        {"in at 100", "ZOOM", 0, 100, kTransitionIn, {}},
        {"out at 0: O whole over N", "ZOOM", 0, 0, kTransitionOut, kUnchanged},
        {"out at 50", "ZOOM", 0, 50, kTransitionOut,
         {"N00 N10 N20 N30 N40 N50 N60 N70", "N01 N11 O01 O21 . O61 N61 N71", "N02 N12 O03 O23 O43 O63 N62 N72",
          "N03 N13 N23 N33 N43 N53 N63 N73"}},
        {"out at 100", "ZOOM", 0, 100, kTransitionOut, {}},
    });
}

// Flag 4 makes the stretch transparent: N's transparent pixels leave O.
TEST_F(Slides, ZoomTransparentKeepsTheKeyOut) {
    new_->SetPixel(0, 0, 0x00FF00);
    new_->SetTransparentColor(0x00FF00);
    auto zoom = Effect("ZOOM");
    Start(*zoom);
    EXPECT_EQ(StepAt(*zoom, 100, kTransitionIn | kTransitionTransparent), 1);
    EXPECT_EQ(Pixel(0, 0), OldColour(0, 0));
    EXPECT_EQ(Pixel(1, 0), NewColour(1, 0));
    EXPECT_EQ(StepAt(*zoom, 100, kTransitionIn), 1);
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
}

// The centre of N (fading in) or O (fading out), sw × sh around it, stretched
// over D: sw = e × W / d zooming out, W minus that zooming in.
TEST_F(SlideCases, Zoom2) {
    const Rows doubled = {"N21 N21 N31 N31 N41 N41 N51 N51", "N21 N21 N31 N31 N41 N41 N51 N51",
                          "N22 N22 N32 N32 N42 N42 N52 N52", "N22 N22 N32 N32 N42 N42 N52 N52"};
    Check({
        {"out at 0: a source of 0 draws nothing", "SE11", 0, 0, kTransitionIn, kUnchanged},
        {"out at 25: N's (3, 2)-(5, 3) four times wide", "SE11", 0, 25, kTransitionIn,
         {"N32 N32 N32 N32 N42 N42 N42 N42", "N32 N32 N32 N32 N42 N42 N42 N42", "N32 N32 N32 N32 N42 N42 N42 N42",
          "N32 N32 N32 N32 N42 N42 N42 N42"}},
        {"out at 50: N's centre doubled", "SE11", 0, 50, kTransitionIn, doubled},
        {"out at 100", "SE11", 0, 100, kTransitionIn, {}},
        {"in at 0: the whole picture", "SE11", 1, 0, kTransitionIn, {}},
        {"in at 50", "SE11", 1, 50, kTransitionIn, doubled},
        {"in at 100: nothing", "SE11", 1, 100, kTransitionIn, kUnchanged},
        {"fading out: O's centre doubled", "SE11", 0, 50, kTransitionOut,
         {"O21 O21 O31 O31 O41 O41 O51 O51", "O21 O21 O31 . . O41 O51 O51", "O22 O22 O32 . . O42 O52 O52",
          "O22 O22 O32 O32 O42 O42 O52 O52"}},
    });
}

// BW(N), then O as it goes: w2 = 4, h2 = 2; at 50 a = 2, b = 1, A = 4, Bv = 2.
TEST_F(SlideCases, Back) {
    Check({
        {"style 0 at 0: O's quarters whole over N", "SE10", 0, 0, kTransitionIn, kUnchanged},
        {"style 0 at 50: the quarters halved into the corners", "SE10", 0, 50, kTransitionIn,
         {"O01 O21 N20 N30 N40 N50 O41 O61", "N01 N11 N21 N31 N41 N51 N61 N71", "N02 N12 N22 N32 N42 N52 N62 N72",
          ". O23 N23 N33 N43 N53 O43 O63"}},
        {"style 0 at 100", "SE10", 0, 100, kTransitionIn, {}},
        {"style 1 at 50: to the top left", "SE10", 1, 50, kTransitionIn,
         {"O42 O52 O62 O72 N40 N50 N60 N70", "O43 O53 O63 O73 N41 N51 N61 N71", "N02 N12 N22 N32 N42 N52 N62 N72",
          "N03 N13 N23 N33 N43 N53 N63 N73"}},
        {"style 5 at 50: the quarters slide out", "SE10", 5, 50, kTransitionIn,
         {"O21 O31 N20 N30 N40 N50 O41 O51", "N01 N11 N21 N31 N41 N51 N61 N71", "N02 N12 N22 N32 N42 N52 N62 N72",
          "O22 O32 N23 N33 N43 N53 O42 O52"}},
        {"style 7 at 50: the halves slide left and right", "SE10", 7, 50, kTransitionIn,
         {"O20 O30 N20 N30 N40 N50 O40 O50", "O21 O31 N21 N31 N41 N51 O41 O51", "O22 O32 N22 N32 N42 N52 O42 O52",
          "O23 O33 N23 N33 N43 N53 O43 O53"}},
    });
}

// cw = e × W / d, ch = e × H / d; the quarters of origins 4 and 5 are
// qw = e × (W/2) / d wide and qh = e × (H/2) / d high, the upper ones at
// least 5 high (clipped to D here).
TEST_F(SlideCases, Stretch) {
    Check({
        {"origin 0 at 0", "SE07", 0, 0, kTransitionIn, kUnchanged},
        {"origin 0 at 50: N halved into the top left", "SE07", 0, 50, kTransitionIn,
         {"N01 N21 N41 N61 . . . .", "N03 N23 N43 N63 . . . .", ". . . . . . . .", ". . . . . . . ."}},
        {"origin 0 at 100", "SE07", 0, 100, kTransitionIn, {}},
        {"origin 9 at 50: from the bottom", "SE07", 9, 50, kTransitionIn,
         {". . . . . . . .", ". . . . . . . .", "N01 N11 N21 N31 N41 N51 N61 N71", "N03 N13 N23 N33 N43 N53 N63 N73"}},
        // qw = 1, qh = 0: the lower quarters are 0 high, the upper ones 5
        // (N's rows 0 and 1 of the quarter, each at least twice).
        {"origin 4 at 25: the 5-pixel floor", "SE07", 4, 25, kTransitionIn,
         {"N00 . . . . . . N40", "N00 . . . . . . N40", "N01 . . . . . . N41", "N01 . . . . . . N41"}},
        {"origin 4 at 50", "SE07", 4, 50, kTransitionIn,
         {"N00 N20 . . . . N40 N60", "N00 N20 . . . . N40 N60", "N01 N21 . . . . N41 N61", "N03 N23 . . . . N43 N63"}},
        // qw = 2, qt = 5 from y = -3: the upper quarters' last rows at 0-1.
        {"origin 5 at 50: from the centre", "SE07", 5, 50, kTransitionIn,
         {". . N01 N21 N41 N61 . .", ". . N01 N21 N41 N61 . .", ". . N03 N23 N43 N63 . .", ". . . . . . . ."}},
    });
}

// The first half shrinks O into the origin (sw = W − 2eW/d); the step at or
// after d/2 ends it; then N grows (gw = 2eW/d − W).
TEST_F(Slides, Stretch2AcrossTheHalf) {
    struct Step {
        uint32_t e;
        Rows rows;
    };
    const struct {
        int32_t origin;
        uint32_t duration;
        std::vector<Step> steps;
    } runs[] = {
        {0, 100,
         {{25, {"O01 O21 O41 O61 . . . .", "O03 O23 O43 O63 . . . .", ". . . . . . . .", ". . . . . . . ."}},
          {50, kUnchanged}, // sw = 0; the second half begins at the next step
          {75, {"N01 N21 N41 N61 . . . .", "N03 N23 N43 N63 . . . .", ". . . . . . . .", ". . . . . . . ."}},
          {100, {}}}},
        {6, 100,
         {{25, {". . . . . . . .", ". . O01 O21 . O61 . .", ". . O03 O23 O43 O63 . .", ". . . . . . . ."}},
          {60, {". . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . ."}},
          {75, {". . . . . . . .", ". . N01 N21 N41 N61 . .", ". . N03 N23 N43 N63 . .", ". . . . . . . ."}}}},
        // d = 101: at 50 the first half draws O as 1 × 1 (sw = 8 − 800/101)
        // and ends; at 50 and 51 the second half's sizes are −1 and 0.
        {0, 101,
         {{50, {"O03 . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . ."}},
          {50, kUnchanged},
          {51, kUnchanged}}},
    };
    for (const auto& run : runs) {
        auto stretch = Effect("SE09");
        SetParameter(*stretch, run.origin);
        Start(*stretch, run.duration);
        for (const Step& step : run.steps) {
            SCOPED_TRACE("origin " + std::to_string(run.origin) + ", d " + std::to_string(run.duration) + ", at " +
                         std::to_string(step.e));
            EXPECT_EQ(StepAt(*stretch, step.e), 1);
            EXPECT_EQ(Picture(), step.rows.empty() ? AllNew() : Normal(step.rows));
        }
    }
}

// On 9 × 6 at 50: t = 3, s = 1, v = 3, h2 = 3, u = 1. Styles 0-5 bring N's
// column 2 in at the left and column 6 at the right, then the middle third
// by style; style 6 three columns; style 7 seven (g = 1, the last 2 wide).
const struct {
    int32_t style;
    Rows rows;
} kAdvancedScrolling[] = {
    {0, {"N20 . . N33 N43 N53 . . N60", "N21 . . N34 N44 N54 . . N61", "N22 . . N35 N45 N55 . . N62",
         "N23 . . . . . . . N63", "N24 . . . . . . . N64", "N25 . . . . . . . N65"}},
    {1, {"N20 . . . . . . . N60", "N21 . . . . . . . N61", "N22 . . . . . . . N62",
         "N23 . . N30 N40 N50 . . N63", "N24 . . N31 N41 N51 . . N64", "N25 . . N32 N42 N52 . . N65"}},
    {2, {"N20 . . N30 N40 N50 . . N60", "N21 . . N31 N41 N51 . . N61", "N22 . . N32 N42 N52 . . N62",
         "N23 . . . . . . . N63", "N24 . . . . . . . N64", "N25 . . . . . . . N65"}},
    {3, {"N20 . . . . . . . N60", "N21 . . . . . . . N61", "N22 . . . . . . . N62",
         "N23 . . N33 N43 N53 . . N63", "N24 . . N34 N44 N54 . . N64", "N25 . . N35 N45 N55 . . N65"}},
    {4, {"N20 . . N32 N42 N52 . . N60", "N21 . . . . . . . N61", "N22 . . . . . . . N62",
         "N23 . . . . . . . N63", "N24 . . . . . . . N64", "N25 . . N33 N43 N53 . . N65"}},
    {5, {"N20 . . N30 N40 N50 . . N60", "N21 . . . . . . . N61", "N22 . . . . . . . N62",
         "N23 . . . . . . . N63", "N24 . . . . . . . N64", "N25 . . N35 N45 N55 . . N65"}},
    {6, {". . . N33 N43 N53 . . .", ". . . N34 N44 N54 . . .", ". . . N35 N45 N55 . . .",
         "N00 N10 N20 . . . N60 N70 N80", "N01 N11 N21 . . . N61 N71 N81", "N02 N12 N22 . . . N62 N72 N82"}},
    {7, {". N13 . N33 . N53 . . .", ". N14 . N34 . N54 . . .", ". N15 . N35 . N55 . . .",
         "N00 . N20 . N40 . N60 N70 .", "N01 . N21 . N41 . N61 N71 .", "N02 . N22 . N42 . N62 N72 ."}},
};

TEST_F(Slides, AdvancedScrollingStyles) {
    Pictures(9, 6);
    for (const auto& c : kAdvancedScrolling) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        auto scrolling = Effect("SE00");
        SetParameter(*scrolling, c.style);
        Start(*scrolling);
        EXPECT_EQ(StepAt(*scrolling, 50), 1);
        EXPECT_EQ(Picture(), Normal(c.rows));
    }
}

// Parameter 8: each run's first step draws rand() × 8 / 32767 from the
// module's generator (state × 214013 + 2531011, bits 16-30). From seed 1 the
// generator answers 41, then 18467: styles 0 and 4. A seed whose next answer
// is 32767 gives style 8, the new picture whole.
TEST_F(Slides, AdvancedScrollingDrawsARandomStyleAtEachStart) {
    Pictures(9, 6);
    auto scrolling = Effect("SE00");
    SetParameter(*scrolling, 8);
    SeedRandom(1);
    for (int32_t style : {0, 4}) {
        SCOPED_TRACE(style);
        Start(*scrolling);
        EXPECT_EQ(StepAt(*scrolling, 50), 1);
        EXPECT_EQ(Picture(), Normal(kAdvancedScrolling[style].rows));
    }
    SeedRandom(0xF01BF641u);
    Start(*scrolling);
    EXPECT_EQ(StepAt(*scrolling, 50), 1);
    EXPECT_EQ(Picture(), AllNew());
}

// Values outside their ranges.
TEST_F(SlideCases, OutOfRange) {
    Check({
        {"direction 4: nothing", "SCRL", 4, 50, kTransitionIn, kUnchanged},
        {"direction -1: nothing", "SCRL", -1, 50, kTransitionIn, kUnchanged},
        {"direction 4: nothing", "DOOR", 4, 50, kTransitionIn, kUnchanged},
        {"style 9: the new picture whole", "SE00", 9, 50, kTransitionIn, {}},
        {"style -1: the new picture whole", "SE00", -1, 50, kTransitionIn, {}},
        {"style 9: the new picture only", "SE10", 9, 50, kTransitionIn, {}},
        {"origin 10: nothing", "SE07", 10, 50, kTransitionIn, kUnchanged},
        {"origin 11, first half: nothing", "SE09", 11, 25, kTransitionIn, kUnchanged},
        {"corner 4, first half: nothing", "SE06", 4, 25, kTransitionIn, kUnchanged},
    });
    // CStretch2's second half with origin 11: nothing either.
    auto stretch = Effect("SE09");
    SetParameter(*stretch, 11);
    Start(*stretch);
    EXPECT_EQ(StepAt(*stretch, 50), 1);
    EXPECT_EQ(StepAt(*stretch, 75), 1);
    EXPECT_EQ(Picture(), kUnchanged);
}

// A destination that is not valid: 0, and nothing drawn in the pictures.
TEST_F(Slides, InvalidDestinationAnswersZero) {
    cSurfaceHandle empty;
    for (const char* id : {"SCRL", "SE00", "SE06", "SE05", "DOOR", "SE10", "ZOOM", "SE11", "SE07", "SE09"}) {
        SCOPED_TRACE(id);
        auto effect = Effect(id);
        Start(*effect);
        for (uint32_t e : {0u, 50u, 100u}) {
            clock_.Set(kStart + e);
            for (uint32_t flags : {uint32_t{kTransitionIn}, uint32_t{kTransitionOut}}) {
                EXPECT_EQ(effect->Step(nullptr, old_.get(), new_.get(), flags, nullptr), 0);
                EXPECT_EQ(effect->Step(&empty, old_.get(), new_.get(), flags, nullptr), 0);
            }
        }
        EXPECT_EQ(Picture(), kUnchanged);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                uint32_t o = 0, n = 0;
                old_->GetPixel(x, y, &o);
                new_->GetPixel(x, y, &n);
                ASSERT_EQ(o & 0xFFFFFF, OldColour(x, y));
                ASSERT_EQ(n & 0xFFFFFF, NewColour(x, y));
            }
    }
}

// Pictures that are not valid draw nothing (and a step before any Start
// divides by no duration): the destination is still answered for.
TEST_F(Slides, MissingPicturesDrawNothing) {
    cSurfaceHandle empty;
    for (const char* id : {"SCRL", "SE00", "SE06", "SE05", "DOOR", "SE10", "ZOOM", "SE11", "SE07", "SE09"}) {
        SCOPED_TRACE(id);
        auto effect = Effect(id);
        EXPECT_EQ(effect->Step(destination_.get(), old_.get(), new_.get(), kTransitionIn, nullptr), 1);
        EXPECT_EQ(Picture(), AllNew());
        ResetDestination();
        Start(*effect);
        clock_.Set(kStart + 50);
        for (uint32_t flags : {uint32_t{kTransitionIn}, uint32_t{kTransitionOut}}) {
            EXPECT_EQ(effect->Step(destination_.get(), &empty, &empty, flags, nullptr), 1);
            EXPECT_EQ(effect->Step(destination_.get(), nullptr, nullptr, flags, nullptr), 1);
        }
        EXPECT_EQ(Picture(), kUnchanged);
    }
}

// The per-run sizes come from the pictures of each run's first step: a run
// on 4 × 2 pictures after one on 8 × 4 works with the new sizes.
TEST_F(Slides, StartAgainRecomputesTheSizes) {
    const struct {
        const char* id;
        int32_t parameter;
        uint32_t e;
        Rows small; // on 4 × 2 pictures
    } cases[] = {
        {"SCRL", 0, 50, {"N20 N30 . .", "N21 N31 . ."}},
        {"DOOR", 0, 50, {". N10 N20 .", ". N11 N21 ."}},
        {"SE06", 0, 50, {"N01 N11 N21 N31", ". . . ."}},
        {"SE05", 0, 75, {". . N20 .", ". N11 . ."}},
        {"SE10", 1, 50, {"O21 O31 N20 N30", "N01 N11 N21 N31"}},
        {"SE07", 0, 50, {"N01 N21 . .", ". . . ."}},
        {"SE09", 3, 25, {". O20 . .", ". O21 . ."}},
        {"SE00", 6, 50, {". N11 . .", "N00 . N20 ."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Pictures(8, 4);
        auto effect = Effect(c.id);
        SetParameter(*effect, c.parameter);
        Start(*effect);
        ASSERT_EQ(StepAt(*effect, 75), 1);
        Pictures(4, 2);
        Start(*effect);
        EXPECT_EQ(StepAt(*effect, c.e), 1);
        EXPECT_EQ(Picture(), Normal(c.small));
    }
}

// Long runs: the products wrap modulo 2^32, as the geometry's arithmetic
// does, and every effect still steps (under the sanitizers, without a fault).
// SCRL at 10^9 of 2 × 10^9 ms: p = (10^9 × 8 mod 2^32) / (2 × 10^9) = 1.
TEST_F(Slides, LongRunsWrapTheirProducts) {
    constexpr uint32_t kLong = 2000000000;
    auto scrolling = Effect("SCRL");
    Start(*scrolling, kLong);
    EXPECT_EQ(StepAt(*scrolling, kLong / 2), 1);
    EXPECT_EQ(Picture(), Normal({"N70 . . . . . . .", "N71 . . . . . . .", "N72 . . . . . . .", "N73 . . . . . . ."}));
    for (const char* id : {"SE00", "SE06", "SE05", "DOOR", "SE10", "ZOOM", "SE11", "SE07", "SE09"}) {
        for (int32_t parameter : {0, 4, 5, 6, 7}) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(parameter));
            auto effect = Effect(id);
            SetParameter(*effect, parameter);
            Start(*effect, kLong);
            for (uint32_t e : {1u, 600000000u, 1000000000u, 1700000000u, kLong})
                for (uint32_t flags : {uint32_t{kTransitionIn}, uint32_t{kTransitionOut}}) EXPECT_EQ(StepAt(*effect, e, flags), 1);
        }
    }
}

} // namespace

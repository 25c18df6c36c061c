// The handle members that move pixels between surfaces: which slot each
// calls with which words (origins subtracted or not), and the ordinals.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "quillcore/core/quillcore.h"
#include "tests/core/surfaces/surface_recorder.h"
#include "tests/support/exports_check.h"

namespace {

using surfacetest::RecordingSurface;

// Records the slots that the plain recorder leaves to the base class.
class BlitRecorder : public RecordingSurface {
public:
    using RecordingSurface::RecordingSurface;
    // The surface and function pointers are left out of the record: their addresses differ from
    // run to run, so no expected string could state them.
    int32_t BlitCombine(cSurfaceImplementation*, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h,
                        int32_t mode, ColourFunction, uintptr_t user) override {
        Record("BlitCombine", dx, dy, sx, sy, w, h, mode, user);
        return 1;
    }
    int32_t BlitFiltered(cSurfaceImplementation*, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
                         int32_t h, int32_t bw, int32_t bh, int32_t ox, int32_t oy, int32_t mx, int32_t my,
                         BlockFunction, uintptr_t user) override {
        // The block size comes before the offset and the margin here, so a pair passed in the
        // wrong place shows in the string.
        Record("BlitFiltered", dx, dy, sx, sy, w, h, bw, bh, ox, oy, mx, my, user);
        return 1;
    }
    intptr_t BlitEx(cSurfaceImplementation*, float x, float y, intptr_t, intptr_t, int32_t sx, int32_t sy, int32_t w,
                    int32_t h, const int32_t*, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t flags) override {
        // Only the position, the source rectangle and the flags are recorded. The hot point and
        // the six intptr_t words are not, so the tests say nothing about them.
        Record("BlitEx", x, y, sx, sy, w, h, flags);
        return 1;
    }
    int32_t RotateQuarter(cSurfaceImplementation*, int32_t clockwise) override {
        Record("RotateQuarter", clockwise);
        return 1;
    }
    int32_t RotateAngle(cSurfaceImplementation*, float degrees, int32_t smooth, uint32_t background,
                        int32_t keep) override {
        Record("RotateAngle", degrees, smooth, background, keep);
        return 1;
    }
    int32_t UploadFrom(cSurfaceImplementation*) override {
        Record("UploadFrom");
        return 1;
    }
};

class BlitHandle : public ::testing::Test {
protected:
    // The origins and sizes all differ, so subtracting the wrong surface's origin, or swapping x
    // and y, changes the recorded words. The log is cleared last, which drops anything the setup
    // itself recorded.
    void SetUp() override {
        source = new BlitRecorder(8, 6);
        destination = new BlitRecorder(30, 40);
        SetSurfacePrototype(&from, source);
        SetSurfacePrototype(&to, destination);
        from.SetOrigin(1, 2);
        to.SetOrigin(10, 20);
        RecordingSurface::log.clear();
    }
    // The slot calls since the last look.
    static std::string Calls() {
        // Both recorders write to one shared log, so the string keeps the order of calls across
        // the two surfaces but does not say which of them was called. Clearing it here keeps one
        // case's calls out of the next.
        std::string all;
        for (const std::string& call : RecordingSurface::log) all += (all.empty() ? "" : " ") + call;
        RecordingSurface::log.clear();
        return all;
    }

    cSurfaceHandle from, to;
    // Kept beside the handles so that a test can change a surface directly, as the render target
    // test does with driverCode.
    BlitRecorder* source = nullptr;
    BlitRecorder* destination = nullptr;
};

// The recorders ignore the function they are given, so the bodies of Combine and Block never run.
// They only supply valid pointers of the right types.
uint32_t Combine(uint32_t d, uint32_t, uintptr_t) { return d; }
uint32_t Block(const uint32_t*, const uint32_t*, uintptr_t) { return 0; }

TEST_F(BlitHandle, MembersSubtractTheOrigins) {
    // The call is held as a function so that it runs inside the loop, just before its log is read.
    struct Case {
        const char* member;
        std::function<intptr_t()> call;
        std::string slots;
    };
    const int32_t hot[2] = {0, 0};
    // Blit turns destination 15,25 into 15 - 10, 25 - 20 = 5,5 and source 4,5 into 4 - 1, 5 - 2 =
    // 3,3. BlitAt and BlitWhole start from source 0,0 and so pass -1,-2. BlitCombineWhole and
    // StretchToSurface subtract nothing, and StretchBlitWhole subtracts the destination's origin
    // only. BlitFiltered passes its offset 1,2 a second time as the margin. For Rotate, 450
    // becomes 90 and -90 becomes 270, both quarter turns, while 405.5 becomes 45.5; 180 is a blit
    // followed by two mirrorings of the whole 30 x 40 destination.
    const Case cases[] = {
        {"Blit", [&] { return from.Blit(&to, 15, 25, 4, 5, 6, 7, 1, 3, 9, 2); }, "Blit(5,5,3,3,6,7,1,3,9,2)"},
        {"BlitAt", [&] { return from.BlitAt(&to, 15, 25, 1, 3, 9, 2); }, "Blit(5,5,-1,-2,8,6,1,3,9,2)"},
        {"BlitWhole", [&] { return from.BlitWhole(&to); }, "Blit(-10,-20,-1,-2,8,6,0,0,0,2)"},
        {"BlitEx",
         [&] { return from.BlitEx(&to, 15.5f, 25, 0, 0, 4, 5, 6, 7, hot, 0, 0, 0, 0, 4); },
         "BlitEx(5.5,5,3,3,6,7,4)"},
        {"BlitCombine", [&] { return from.BlitCombine(&to, 15, 25, 4, 5, 6, 7, 1, Combine, 77); },
         "BlitCombine(5,5,3,3,6,7,1,77)"},
        {"BlitCombineWhole", [&] { return from.BlitCombineWhole(&to, Combine, 77, 1); },
         "BlitCombine(0,0,0,0,8,6,1,77)"},
        {"BlitFiltered", [&] { return from.BlitFiltered(&to, 15, 25, 4, 5, 6, 7, 3, 3, 1, 2, Block, 77); },
         "BlitFiltered(5,5,3,3,6,7,3,3,1,2,1,2,77)"},
        {"StretchBlit", [&] { return from.StretchBlit(&to, 15, 25, 16, 17, 4, 5, 6, 7, 1, 3, 9, 4); },
         "StretchBlit(5,5,16,17,3,3,6,7,1,3,9,4)"},
        {"StretchBlitWhole", [&] { return from.StretchBlitWhole(&to, 15, 25, 16, 17, 1, 3, 9, 4); },
         "StretchBlit(5,5,16,17,0,0,8,6,1,3,9,4)"},
        {"StretchToSurface", [&] { return from.StretchToSurface(&to, 1); }, "StretchBlit(0,0,30,40,0,0,8,6,0,0,0,1)"},
        {"RotateQuarter", [&] { return from.RotateQuarter(&to, 1); }, "RotateQuarter(1)"},
        {"Rotate 450", [&] { return from.Rotate(&to, 450, 1, 5u, 1); }, "RotateQuarter(0)"},
        {"Rotate -90.0", [&] { return from.Rotate(&to, -90.0, 1, 5u, 1); }, "RotateQuarter(1)"},
        {"Rotate 405.5", [&] { return from.Rotate(&to, 405.5, 1, 5u, 1); }, "RotateAngle(45.5,1,5,1)"},
        {"Rotate -360", [&] { return from.Rotate(&to, -360, 0, 5u, 0); }, "RotateAngle(0,0,5,0)"},
        {"Rotate 180",
         [&] { return from.Rotate(&to, 180, 0, 5u, 0); },
         "Blit(-10,-20,-1,-2,8,6,0,0,0,2) ReverseX(0,0,30,40) ReverseY(0,0,30,40)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 1) << c.member;
        EXPECT_EQ(Calls(), c.slots) << c.member;
    }
}

TEST_F(BlitHandle, RenderTargetDestinationsUploadTheWholeSource) {
    // For these codes UploadFrom takes the place of the Blit slot and receives no coordinates, so
    // neither origin has any effect.
    for (int32_t code : {11, 12, 15, 16}) {
        destination->driverCode = code;
        EXPECT_EQ(from.BlitWhole(&to), 1);
        EXPECT_EQ(Calls(), "UploadFrom()") << code;
    }
    // A code outside the list goes back to the ordinary blit with both origins subtracted.
    destination->driverCode = 9;
    from.BlitWhole(&to);
    EXPECT_EQ(Calls(), "Blit(-10,-20,-1,-2,8,6,0,0,0,2)");
}

TEST_F(BlitHandle, NullDestinationAnswersZero) {
    EXPECT_EQ(from.Blit(nullptr, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(from.BlitWhole(nullptr), 0);
    EXPECT_EQ(from.StretchToSurface(nullptr, 0), 0);
    EXPECT_EQ(from.Rotate(nullptr, 90, 0, 0, 0), 0);
    EXPECT_EQ(from.RotateNew(nullptr, 45.0, 0, 0), 0);
    // Here the destination is valid and the angle alone is refused, since NaN cannot be reduced to
    // a turn.
    EXPECT_EQ(from.Rotate(&to, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0), 0);
    // The empty log shows that the refusals come before any recorded slot is reached.
    EXPECT_EQ(Calls(), "");
}

TEST(BlitExports, Ordinals) {
    // Code that links by ordinal gets whatever function sits at that number, so these pairs must
    // stay fixed. Overloads share one name in the list, which is why the addresses are compared
    // afterwards.
    quilltest::ExpectExports({
        {342, "cSurfaceHandle::BlitWhole"},
        {343, "cSurfaceHandle::Blit"},
        {344, "cSurfaceHandle::BlitAt"},
        {385, "cSurfaceHandle::RotateNew"},
        {386, "cSurfaceHandle::RotateNew"},
        {447, "cSurfaceHandle::BlitCombine"},
        {448, "cSurfaceHandle::BlitCombineWhole"},
        {565, "GetRotatedSize"},
        {631, "cSurfaceHandle::BlitFiltered"},
        {701, "cSurfaceHandle::RotateQuarter"},
        {702, "cSurfaceHandle::Rotate"},
        {703, "cSurfaceHandle::Rotate"},
        {712, "cSurfaceHandle::ScrollRect"},
        {756, "cSurfaceHandle::StretchBlit"},
        {757, "cSurfaceHandle::StretchBlitWhole"},
        {758, "cSurfaceHandle::StretchToSurface"},
        {848, "cSurfaceImplementation::Blit"},
        {849, "cSurfaceHandle::BlitEx"},
        {856, "ConvertBlit"},
        {874, "cSurfaceImplementation::BlitCombine"},
        {911, "ResampleRows"},
        {926, "cSurfaceImplementation::BlitFiltered"},
        {939, "cSurfaceImplementation::RotateQuarter"},
        {940, "cSurfaceImplementation::RotateAngle"},
        {942, "ResampleStretch"},
        {943, "cSurfaceImplementation::ScrollRect"},
        {964, "cSurfaceImplementation::StretchBlit"},
        {970, "ResampleColumns"},
        {1010, "GetRotatedBounds"},
    });
    // The two forms of each overloaded member are different bodies.
    EXPECT_NE(quilltest::ExportAddress(702), quilltest::ExportAddress(703));
    EXPECT_NE(quilltest::ExportAddress(385), quilltest::ExportAddress(386));
    // These two are checked by address as well: the member name at 848 stands for the free
    // function SurfaceBase_Blit.
    EXPECT_EQ(quilltest::ExportAddress(848), reinterpret_cast<void*>(&SurfaceBase_Blit));
    EXPECT_EQ(quilltest::ExportAddress(1010), reinterpret_cast<void*>(&GetRotatedBounds));
}

// The exported member form of Rotate with a double angle reaches the double
// overload.
TEST_F(BlitHandle, ExportedRotateTakesADouble) {
    using RotateDouble = int32_t (*)(cSurfaceHandle*, cSurfaceHandle*, double, int32_t, uint32_t, int32_t);
    // The member is called as a plain function, with the handle it acts on as the first argument.
    auto rotate = reinterpret_cast<RotateDouble>(quilltest::ExportAddress(703));
    ASSERT_NE(rotate, nullptr);
    // The fraction in 30.25 would be lost on the way through an integer angle, so the recorded
    // value tells the overloads apart.
    EXPECT_EQ(rotate(&from, &to, 30.25, 0, 7, 0), 1);
    EXPECT_EQ(Calls(), "RotateAngle(30.25,0,7,0)");
}

} // namespace

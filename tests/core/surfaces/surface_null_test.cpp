/*
 * Checks what callers get when no real surface is behind a handle, and what a group of tiny shared
 * helper functions answer. An empty cSurfaceHandle passes its calls to the one null surface, so
 * the tests call that object directly through NullSurface() and also through empty handles.
 * RecordingSurface plays the other party and writes the calls it receives to a static log. That
 * log outlives single tests, so it is cleared just before the calls whose traces matter. The null
 * surface is shared as well, so a test that changes its state has to put it back. The last test
 * reads and writes surface fields by their position through the helpers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_shared.h"
#include "tests/core/surfaces/surface_recorder.h"

namespace {

using surfacetest::RecordingSurface;

// Every slot of the null surface, called with arguments that a real surface
// would act on: each answers its fixed value, draws nothing and leaves the
// caller's out values alone.
TEST(NullSurface, EverySlotAnswersHarmlessly) {
    cSurfaceImplementation* n = NullSurface();
    cSurfaceHandle other;
    // The handle takes over the raw pointer in SetSurfacePrototype, so the test must not delete
    // target itself.
    auto* target = new RecordingSurface(4, 4);
    SetSurfacePrototype(&other, target);
    cSurfaceImplementation* t = target;
    // Real memory goes to the slots that could write through a pointer, so that a stray write
    // would hit something the checks at the end can read.
    uint8_t table[256] = {};
    uint8_t mask[64] = {};
    SurfaceRect box{1, 2, 3, 4};

    // Pairs a call with its fixed answer. The call sits in a std::function so that it runs in the
    // loop below and not while the table is being built.
    struct Case {
        const char* slot;
        std::function<intptr_t()> call;
        intptr_t answer;
    };
    // Pointer results are cast to intptr_t so that one answer type fits the whole table. Three
    // rows differ from 0: slot 15 answers 1, slot 74 without a mask answers 44, and slot 84
    // answers the null surface itself. The lambdas capture by reference, so the locals above have
    // to stay alive until the loop has run.
    const Case cases[] = {
        {"2 NewInstance", [&] { return intptr_t(n->NewInstance(8, 8)); }, 0},
        {"3 ModuleSlot3", [&] { return n->ModuleSlot3(); }, 0},
        {"4 ModuleSlot4", [&] { return n->ModuleSlot4(); }, 0},
        {"6 SetDisplayMode", [&] { return n->SetDisplayMode(nullptr, 640, 480, 32); }, 0},
        {"9 WaitVerticalBlank", [&] { return n->WaitVerticalBlank(); }, 0},
        {"10 ModuleSlot10", [&] { return n->ModuleSlot10(); }, 0},
        {"11 SetRenderMode", [&] { return n->SetRenderMode(3); }, 0},
        {"12 AllocBuffer", [&] { return n->AllocBuffer(8, 8); }, 0},
        {"14 SetDepth", [&] { return n->SetDepth(32); }, 0},
        {"15 GetDriverCode", [&] { return n->GetDriverCode(); }, 1},
        {"16 GetModuleInfo", [&] { return n->GetModuleInfo(table); }, 0},
        {"17 SetOrigin", [&] { return n->SetOrigin(3, 4); }, 0},
        {"18 GetDeviceOrigin", [&] { return n->GetDeviceOrigin(); }, 0},
        {"19 IsDevice", [&] { return n->IsDevice(); }, 0},
        {"20 LockBuffer", [&] { return n->LockBuffer(); }, 0},
        {"22 IsDCOnly", [&] { return n->IsDCOnly(); }, 0},
        {"23 GetDC", [&] { return intptr_t(n->GetDC()); }, 0},
        {"32 BlitFromDC", [&] { return n->BlitFromDC(0, 0, nullptr, 0, 0, 4, 4, 0, 0, 0); }, 0},
        {"33 Blit", [&] { return n->Blit(t, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0); }, 0},
        {"35 ScrollRect", [&] { return n->ScrollRect(0, 0, 1, 1, 2, 2); }, 0},
        {"36 BlitCombine", [&] { return n->BlitCombine(t, 0, 0, 0, 0, 4, 4, 0, nullptr, 0); }, 0},
        {"37 BlitFiltered",
         [&] { return n->BlitFiltered(t, 0, 0, 0, 0, 4, 4, 1, 1, 0, 0, 0, 0, nullptr, 0); }, 0},
        {"38 StretchFromDC", [&] { return n->StretchFromDC(0, 0, 4, 4, nullptr, 0, 0, 2, 2, 0, 0, 0); }, 0},
        {"39 StretchBlit", [&] { return n->StretchBlit(t, 0, 0, 4, 4, 0, 0, 2, 2, 0, 0, 0, 0); }, 0},
        {"40 ReverseX", [&] { return n->ReverseX(0, 0, 4, 4); }, 0},
        {"41 ReverseY", [&] { return n->ReverseY(0, 0, 4, 4); }, 0},
        {"42 GetOpaqueBox", [&] { return n->GetOpaqueBox(&box); }, 0},
        {"43 ModuleFillRect", [&] { return n->ModuleFillRect(0, 0, 4, 4, nullptr, 0); }, 0},
        {"44 FillRectIndex", [&] { return n->FillRectIndex(0, 0, 4, 4, 1); }, 0},
        {"45 FillRect", [&] { return n->FillRect(0, 0, 4, 4, 1); }, 0},
        {"46 RotateAngle", [&] { return n->RotateAngle(t, 30.0f, 1, 0, 0); }, 0},
        {"47 RotateQuarter", [&] { return n->RotateQuarter(t, 1); }, 0},
        {"48 TextOutW", [&] { return n->TextOutW(u"a", 1, 0, 0, 0, nullptr, 0, nullptr, 0, 0, 0, 0); }, 0},
        {"49 TextOutA", [&] { return n->TextOutA("a", 1, 0, 0, 0, nullptr, 0, nullptr, 0, 0, 0, 0); }, 0},
        {"50 DrawTextW", [&] { return n->DrawTextW(u"a", 1, &box, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 8); }, 0},
        {"51 DrawTextA", [&] { return n->DrawTextA("a", 1, &box, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 8); }, 0},
        {"52 IsFullyTransparent", [&] { return n->IsFullyTransparent(); }, 0},
        {"53 IsOpaque", [&] { return n->IsOpaque(); }, 0},
        {"54 ReplaceColor", [&] { return n->ReplaceColor(1, 2); }, 0},
        {"57 SetPalette", [&] { return n->SetPalette(nullptr, 1); }, 0},
        {"58 SetPaletteCopy", [&] { return n->SetPaletteCopy(nullptr, 1); }, 0},
        {"59 SetPaletteFrom", [&] { return n->SetPaletteFrom(t, 1); }, 0},
        {"60 GetPaletteEntries", [&] { return n->GetPaletteEntries(nullptr, 0, 10); }, 0},
        {"61 GetPalette", [&] { return intptr_t(n->GetPalette()); }, 0},
        {"62 GetLogPalette", [&] { return n->GetLogPalette(nullptr); }, 0},
        {"63 GetNearestIndex", [&] { return n->GetNearestIndex(0xFFFFFF); }, 0},
        {"64 GetPaletteColor", [&] { return intptr_t(n->GetPaletteColor(3)); }, 0},
        {"65 GetPaletteDarkIndex", [&] { return n->GetPaletteDarkIndex(); }, 0},
        {"66 AttachWindow", [&] { return n->AttachWindow(nullptr); }, 0},
        {"67 NeedsConversion", [&] { return n->NeedsConversion(); }, 0},
        {"68 LoadPixels", [&] { return n->LoadPixels(0); }, 0},
        {"69 SavePixels", [&] { return n->SavePixels(0); }, 0},
        {"74 BuildCollisionMask with a mask", [&] { return n->BuildCollisionMask(mask, 1); }, 0},
        {"74 BuildCollisionMask without", [&] { return n->BuildCollisionMask(nullptr, 0); }, 44},
        {"76 BeginRendering", [&] { return n->BeginRendering(1, 0xFF000000); }, 0},
        {"77 EndRendering", [&] { return n->EndRendering(); }, 0},
        {"78 Present", [&] { return n->Present(); }, 0},
        {"79 ModuleSlot79", [&] { return n->ModuleSlot79(); }, 0},
        {"84 GetModuleSurface", [&] { return intptr_t(n->GetModuleSurface()); }, intptr_t(n)},
        {"87 HasHardwareLine", [&] { return n->HasHardwareLine(); }, 0},
        {"88 HardwareLine", [&] { return n->HardwareLine(0, 0, 3, 3, 1, 0); }, 0},
        {"89 IsHardwareTarget", [&] { return n->IsHardwareTarget(); }, 0},
        {"90 HardwareBlit", [&] { return n->HardwareBlit(t, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0); }, 0},
        {"91 IsHardwareStretchTarget", [&] { return n->IsHardwareStretchTarget(); }, 0},
        {"92 HardwareStretch", [&] { return n->HardwareStretch(t, 0, 0, 4, 4, 0, 0, 2, 2, 0, 0, 0, 0); }, 0},
        {"93 ReceiveBlitEx",
         [&] { return n->ReceiveBlitEx(t, 1.f, 2.f, 0, 0, 0, 0, 4, 4, nullptr, 0, 0, 0, 0, 0); }, 0},
        {"94 UploadFrom", [&] { return n->UploadFrom(t); }, 0},
        {"97 QueryEffect", [&] { return n->QueryEffect(nullptr, 1, 2); }, 0},
    };
    // Setting up the target may have left entries in the static log. From here to the last check
    // of this test nothing may be added.
    RecordingSurface::log.clear();
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.answer) << "slot " << c.slot;

    // Slots that answer nothing.
    n->EnumDisplayModes(nullptr, 0);
    n->RestoreDisplayMode(nullptr);
    n->CopyDisplayState(t);
    // Together with SetDepth(32) in the table this is the second attempt to change the depth,
    // which must still read 0 below.
    n->SetDepthFields(32);
    n->UnlockBuffer();
    n->ReleaseDC(nullptr);
    // On a surface that kept its clip this would leave clipRight at 10.
    n->SetClipRect(0, 0, 10, 10);
    n->ResetClip();
    n->SetPixelIndex(0, 0, 1);
    n->SetPixel(0, 0, 1);
    n->RemapToPalette(nullptr);
    n->RemapPixels(table);
    n->SetNoTransparency(1);
    n->MakeCurrent();
    n->ModuleSlot80();
    n->ModuleSlot81();
    n->ModuleSlot82();
    n->DropDeviceResources();
    n->ModuleSlot85();
    n->SetRenderScale(2.0f);
    n->AttachEffect(nullptr);
    n->DetachEffect(nullptr);
    n->SetEffectParam(nullptr, 1);
    // The other handle is passed as a live object, so a null surface that followed it would reach
    // the recorder and show up in the log.
    n->AddCallback(nullptr, &other, 0);
    n->RemoveCallbacks(nullptr, &other, 0);

    // Fields stay those of a fresh object.
    EXPECT_EQ(n->width, 0);
    EXPECT_EQ(n->height, 0);
    EXPECT_EQ(n->depth, 0);
    // Stays 0 although SetClipRect asked for a box ending at 10.
    EXPECT_EQ(n->clipRight, 0);
    // AllocBuffer(8, 8) in the table answered 0, and this confirms that it allocated nothing
    // either.
    EXPECT_EQ(n->buffer, nullptr);
    EXPECT_EQ(n->kernels, nullptr);
    EXPECT_EQ(n->palette, nullptr);

    // Out values are left as the caller set them.
    uint32_t value = 0xABCD;
    // The caller learns only from the 0 answer that there was no pixel. The variable keeps its old
    // content, so it must not be read as a colour without checking the answer.
    EXPECT_EQ(n->GetPixel(0, 0, &value), 0);
    EXPECT_EQ(n->GetPixelRaw(0, 0, &value), 0);
    EXPECT_EQ(value, 0xABCDu);
    int32_t x = 1, y = 2, w = 3, h = 4;
    // This slot has no answer to test, so a caller has to set the four values beforehand or it
    // will use uninitialised ones.
    n->GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{1, 2, 3, 4}));
    // The box went to GetOpaqueBox and to both DrawText slots, which could all have written to it.
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(mask[0], 0);
    EXPECT_TRUE(RecordingSurface::log.empty()) << "the null surface touched the other surface";
}

TEST(NullSurface, KeyIsKeptInItsOwnFields) {
    cSurfaceHandle a, b;
    // Goes through the implementation pointer, which for both handles is the same null surface, so
    // a change made through a is visible through b.
    a.implementation->SetTransparentColor(0x00102030);
    EXPECT_EQ(b.GetTransparentColor(), 0x00102030u) << "shared by every empty handle";
    // Only the colour is stored. The matching pixel value stays 0, so the two fields must not be
    // taken for copies of each other here.
    EXPECT_EQ(b.GetTransparentValue(), 0u);
    // Puts the shared object back, or later tests in the same process would start with this key.
    // The checks above are EXPECT and not ASSERT, so this line runs even when one of them fails.
    a.implementation->SetTransparentColor(0);
}

// BlitEx to a display-module surface goes to the destination's slot 93 with
// the source first.
TEST(NullSurface, BlitExHandsOverToTheDestination) {
    RecordingSurface::log.clear();
    RecordingSurface destination(4, 4);
    destination.driverCode = 9;
    int32_t hotSpot[2] = {1, 1};
    // The positions, box numbers and last argument are 1.5, 2.5, 3, 4, 5, 6 and 9, so two swapped
    // arguments would change the recorded text.
    intptr_t answer =
        NullSurface()->BlitEx(&destination, 1.5f, 2.5f, 0, 0, 3, 4, 5, 6, hotSpot, 0, 0, 0, 0, 9);
    EXPECT_EQ(answer, 5);
    // The recorded text leaves out the zeros and the hot spot, so this check says nothing about
    // how those are passed on.
    EXPECT_EQ(RecordingSurface::Last(),
              "ReceiveBlitEx(" + RecordingSurface::P(NullSurface()) + ",1.5,2.5,3,4,5,6,9)");
    // With no destination there is nobody to hand over to, and the null surface has to notice that
    // before it makes the call.
    EXPECT_EQ(NullSurface()->BlitEx(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0), 0);
}

// An empty handle reports its clip as the caller's own values plus the origin.
TEST(NullSurface, EmptyHandleClipIsCallerValuesPlusOrigin) {
    cSurfaceHandle handle;
    handle.SetOrigin(10, 20);
    int32_t x = 1, y = 2, w = 3, h = 4;
    handle.GetClipRect(&x, &y, &w, &h);
    // The origin moves the position only: 1 + 10 = 11 and 2 + 20 = 22, while width 3 and height 4
    // come back unchanged.
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{11, 22, 3, 4}));
    // Passing null for values the caller does not want is allowed, so the origin may be added only
    // after a pointer has been tested.
    handle.GetClipRect(nullptr, nullptr, nullptr, nullptr);
}

TEST(NullSurface, EmptyHandleMembersDoNothing) {
    cSurfaceHandle empty, other;
    EXPECT_EQ(empty.FillRect(0, 0, 10, 10, 1), 0);
    EXPECT_EQ(empty.Fill(1), 0);
    // The same 44 that slot 74 gives when called without a mask, passed through the handle
    // unchanged.
    EXPECT_EQ(empty.BuildCollisionMask(nullptr, 0), 44);
    EXPECT_EQ(empty.LockBuffer(), nullptr);
    EXPECT_EQ(empty.GetModuleHandleCopy(), &empty);
    // Non-zero start values make a write of black visible.
    uint8_t r = 7, g = 7, b = 7;
    EXPECT_EQ(empty.GetPixelRGB(0, 0, &r, &g, &b), 0);
    EXPECT_EQ(r, 7);
    // Cloning one empty handle from another must leave it empty and not give it a surface of its
    // own.
    empty.CloneFrom(&other, -1, -1);
    EXPECT_FALSE(empty.IsValid());
    // Doing nothing is not a failure: none of the calls above may leave an error behind.
    EXPECT_EQ(empty.GetError(), 0u);
    // The copy constructor has to cope with a source that holds no real surface, and the copy is
    // then just as empty.
    cSurfaceHandle copy(empty);
    EXPECT_FALSE(copy.IsValid());
}

TEST(SharedBodies, AnswerTheirFixedValues) {
    uint32_t colour = 0;
    // Black becomes 8, which is red 8 when red is the lowest byte. A colour that is not 0, such as
    // 0x10 below, passes unchanged.
    AvoidBlackColour(&colour);
    EXPECT_EQ(colour, 8u);
    colour = 0x10;
    AvoidBlackColour(&colour);
    EXPECT_EQ(colour, 0x10u);
    AvoidBlackColour(nullptr);

    // These helpers must not look at their argument, since null is passed to them here.
    EXPECT_EQ(AnswerZero(nullptr), 0);
    EXPECT_EQ(AnswerOne(nullptr), 1);
    EXPECT_EQ(AnswerMinusOne(nullptr), -1);
    EXPECT_EQ(AnswerMaxCount(nullptr), 0x1FFFFFFF);
    int anything = 0;
    EXPECT_EQ(AnswerObject(&anything), &anything);
    uint32_t word = 0xCAFEF00D;
    EXPECT_EQ(GetFirstWord(&word), 0xCAFEF00Du);

    RecordingSurface s(6, 3);
    // The last two arguments are a size, so the right edge is 1 + 2 = 3 and lies one past the last
    // column.
    s.SetClipRect(1, 1, 2, 2); // left 1, top 1, right 3, bottom 3
    EXPECT_EQ(Surface_GetFirstField(&s), 6);
    // The fields are counted from width as the first, which makes the fourth clipTop and the fifth
    // clipRight. Reordering the members of the surface would break these helpers.
    EXPECT_EQ(Surface_FourthMinusFifthField(&s), 1 - 3);
    Surface_SetFirstField(&s, 9);
    EXPECT_EQ(s.width, 9);
    Surface_SetThirdAndFourthFields(&s, 4, 5);
    Surface_SetFifthField(&s, 6);
    EXPECT_EQ((std::vector<int32_t>{s.clipLeft, s.clipTop, s.clipRight}), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(Surface_HasAlphaPlane(&s), 0);
    EXPECT_EQ(Surface_GetAlphaRow0(&s), nullptr);
    // A negative step checks that the value stays signed on its way out.
    s.rowStep = -12;
    EXPECT_EQ(Surface_GetRowStep(&s), -12);
    RecordingSurface::log.clear();
    // The helper has to call LockBuffer before it hands out the row, and the log below shows that
    // call. The unlock is a separate step left to the caller.
    EXPECT_EQ(Surface_LockFirstRow(&s), s.row0);
    Surface_CallUnlockBuffer(&s);
    EXPECT_EQ(RecordingSurface::log, (std::vector<std::string>{"LockBuffer()", "UnlockBuffer()"}));
}

} // namespace

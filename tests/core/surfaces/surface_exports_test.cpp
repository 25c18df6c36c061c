/*
 * Checks the library's surface exports by ordinal. The first tests give pairs of ordinal and name
 * to quilltest::ExpectExports. Ordinals may share a name, so AliasesShareOneBody then compares
 * addresses to see which lead to the same function. The last two tests make real calls: one takes
 * a handle from construction to destruction through exported addresses, the other runs entries of
 * the exported base table on a RecordingSurface. That class keeps a static log and live count, so
 * the log is cleared before a call whose entries are compared.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "quillcore/core/quillcore.h"
#include "tests/core/surfaces/surface_recorder.h"
#include "tests/support/exports_check.h"

namespace {

using surfacetest::RecordingSurface;

TEST(SurfaceExports, HandleAndInterface) {
    // A name may stand at more than one ordinal. GetError has 485, 523, 559 and 570, which
    // AliasesShareOneBody requires to be one body. The constructor's name stands at 264 and 308,
    // which are in no alias group; CallsThroughTheTable calls 264 with nothing but the object.
    // Ordinal 842 is data, not code: it leads to a table of function pointers.
    quilltest::ExpectExports({
        {173, "NewSurfaceHandle"}, {174, "FreeSurfaceHandle"}, {264, "cSurfaceHandle::cSurfaceHandle"},
        {286, "cSurfaceHandle::~cSurfaceHandle"}, {308, "cSurfaceHandle::cSurfaceHandle"},
        {340, "cSurfaceHandle::AttachWindow"}, {341, "cSurfaceHandle::BeginRendering"},
        {354, "cSurfaceHandle::ResetClip"}, {361, "cSurfaceHandle::CopyDisplayState"},
        {384, "cSurfaceHandle::BuildCollisionMask"}, {387, "cSurfaceHandle::Reset"},
        {401, "cSurfaceHandle::Release"}, {417, "cSurfaceHandle::EndRendering"},
        {418, "cSurfaceHandle::EnumDisplayModes"}, {439, "cSurfaceHandle::FillIndex"},
        {440, "cSurfaceHandle::FillRGB"}, {441, "cSurfaceHandle::FillRectIndex"},
        {442, "cSurfaceHandle::FillRectRGB"}, {443, "cSurfaceHandle::FillRect"}, {445, "cSurfaceHandle::Fill"},
        {450, "cSurfaceHandle::MakeCurrent"}, {462, "cSurfaceHandle::GetAlphaPitch"},
        {476, "cSurfaceHandle::GetClipRect"}, {484, "cSurfaceHandle::GetDC"}, {485, "cSurfaceHandle::GetError"},
        {487, "cSurfaceHandle::GetDepth"}, {494, "cSurfaceHandle::GetDisplayModuleInfo"},
        {520, "cSurfaceHandle::GetHeight"}, {521, "cSurfaceHandle::GetInfo"}, {523, "cSurfaceHandle::GetError"},
        {534, "cSurfaceHandle::GetOpaqueBox"}, {535, "cSurfaceHandle::GetNearestIndex"},
        {540, "cSurfaceHandle::GetPaletteDarkIndex"}, {541, "cSurfaceHandle::GetOrigin"},
        {542, "cSurfaceHandle::GetOriginPair"}, {546, "cSurfaceHandle::GetPalette"},
        {547, "cSurfaceHandle::GetPaletteEntries"}, {551, "cSurfaceHandle::GetPitch"},
        {552, "cSurfaceHandle::GetPixelRGB"}, {553, "cSurfaceHandle::GetPixelRaw"},
        {554, "cSurfaceHandle::GetPixel"}, {559, "cSurfaceHandle::GetError"},
        {563, "cSurfaceHandle::GetPaletteColor"}, {568, "cSurfaceHandle::GetImplementation"},
        {570, "cSurfaceHandle::GetError"}, {571, "cSurfaceHandle::GetTransparentColor"},
        {572, "cSurfaceHandle::GetTransparentValue"}, {585, "cSurfaceHandle::GetWidth"},
        {587, "cSurfaceHandle::HasAlpha"}, {588, "cSurfaceHandle::IsPaletted"}, {608, "cSurfaceHandle::ModuleCall4"},
        {609, "cSurfaceHandle::IsFullyTransparent"}, {610, "cSurfaceHandle::IsValid"},
        {619, "cSurfaceHandle::GetAlphaBits"}, {620, "cSurfaceHandle::LockBuffer"},
        {639, "cSurfaceHandle::MoveOrigin"}, {640, "cSurfaceHandle::MoveOrigin"}, {682, "cSurfaceHandle::ReleaseDC"},
        {691, "cSurfaceHandle::ReplaceColor"}, {695, "cSurfaceHandle::RestoreDisplayMode"},
        {697, "cSurfaceHandle::ReverseXRect"}, {698, "cSurfaceHandle::ReverseX"},
        {699, "cSurfaceHandle::ReverseYRect"}, {700, "cSurfaceHandle::ReverseY"},
        {712, "cSurfaceHandle::ScrollRect"}, {724, "cSurfaceHandle::SetClipRect"},
        {736, "cSurfaceHandle::SetOrigin"}, {737, "cSurfaceHandle::SetOrigin"}, {743, "cSurfaceHandle::SetPixelRGB"},
        {744, "cSurfaceHandle::SetPixelIndex"}, {745, "cSurfaceHandle::SetPixel"},
        {750, "cSurfaceHandle::SetDisplayMode"}, {762, "cSurfaceHandle::UnlockBuffer"},
        {767, "cSurfaceHandle::Present"}, {772, "cSurfaceHandle::WaitVerticalBlank"}, {824, "FreeSurfaceHandle"},
        {836, "cSurfaceImplementation::cSurfaceImplementation"},
        {838, "cSurfaceImplementation::~cSurfaceImplementation"}, {842, "cSurfaceImplementation::BaseTable"},
        {844, "cSurfaceImplementation::AttachWindow"}, {850, "cSurfaceImplementation::BlitEx"},
        {854, "cSurfaceImplementation::ResetClip"},
        {876, "cSurfaceHandle::SetRenderMode"}, {972, "cSurfaceHandle::ModuleFillRect"},
        {982, "cSurfaceHandle::AddCallback"}, {1000, "cSurfaceHandle::DropDeviceResources"},
        {1003, "cSurfaceHandle::RemoveCallbacks"}, {1012, "cSurfaceHandle::ModuleCall85"},
        {1014, "cSurfaceHandle::GetModuleHandleCopy"}, {1016, "cSurfaceHandle::FreeHandle"},
        {1017, "cSurfaceHandle::SetRenderScale"},
    });
}

TEST(SurfaceExports, CopiesAndType) {
    // Ordinal 751 is a free function, not a handle member: the handle is its first argument and
    // the new implementation its second.
    quilltest::ExpectExports({
        {355, "cSurfaceHandle::CloneFrom"}, {493, "cSurfaceHandle::GetDisplayModuleKind"},
        {573, "cSurfaceHandle::GetType"}, {751, "SetSurfacePrototype"},
    });
}

TEST(SurfaceExports, NullSurfaceAndSharedBodies) {
    // These names mostly say what a body does, not which operation an ordinal stands for, because
    // one trivial body can serve many of them. The argument count is part of the name, so
    // AnswerZero and AnswerZeroOneArgument are different entries with separate alias groups,
    // although both answer 0.
    quilltest::ExpectExports({
        {597, "PtrArray_InsertAt"}, {718, "PtrArray_SetAt"}, {721, "PtrArray_Set"},
        {112, "IgnoreTwoArguments"}, {331, "IgnoreTwoArguments"}, {338, "AnswerZeroOneArgument"},
        {347, "AnswerZero"}, {349, "AnswerZero"}, {404, "AnswerMinusOne"}, {409, "AnswerZero"}, {410, "AnswerZero"},
        {454, "AnswerZero"}, {459, "IgnoreOneArgument"}, {474, "Surface_GetFirstField"},
        {477, "Surface_GetFirstField"}, {478, "GetFirstWord"}, {497, "AnswerZero"}, {499, "AnswerZero"},
        {517, "Surface_GetFirstField"}, {528, "AnswerOne"}, {531, "AnswerZero"}, {533, "AnswerMaxCount"},
        {564, "Surface_FourthMinusFifthField"}, {566, "Surface_GetFirstField"}, {577, "AnswerZero"},
        {579, "AnswerZero"}, {583, "Surface_GetFirstField"}, {589, "IgnoreTwoArguments"}, {600, "AnswerZero"},
        {636, "Surface_GetRowStep"}, {641, "IgnoreOneArgument"}, {642, "IgnoreOneArgument"}, {692, "NoOperation"},
        {726, "Surface_SetThirdAndFourthFields"}, {727, "IgnoreOneArgument"}, {730, "Surface_SetFifthField"},
        {732, "AnswerZeroTwoArguments"}, {752, "Surface_SetFirstField"}, {761, "NoOperation"},
        {771, "AvoidBlackColour"}, {787, "AnswerZeroTenArguments"}, {792, "Surface_GetFirstField"},
        {815, "AnswerZeroOneArgument"}, {817, "AnswerOne"}, {845, "cSurfaceImplementation::LockBuffer"},
        {846, "AnswerZeroTwoArguments"}, {847, "AnswerZeroTenArguments"}, {852, "AnswerZeroElevenArguments"},
        {853, "AnswerZero"}, {857, "IgnoreOneArgument"}, {860, "IgnoreOneArgument"}, {862, "AnswerZero"},
        {863, "AnswerZero"}, {869, "NoOperation"}, {870, "AnswerZero"}, {871, "IgnoreTwoArguments"},
        {879, "AnswerZero"}, {881, "AnswerZeroOneArgument"}, {889, "AnswerZero"}, {897, "Surface_GetRowStep"},
        {903, "AnswerZeroOneArgument"}, {904, "AnswerMinusOne"}, {908, "AnswerOne"}, {909, "Surface_GetFirstField"},
        {910, "Surface_HasAlphaPlane"}, {915, "AnswerZero"}, {916, "cSurfaceImplementation::LockBuffer"},
        {918, "AnswerZero"}, {919, "AnswerZero"}, {921, "AnswerZeroSixArguments"}, {922, "AnswerZeroOneArgument"},
        {923, "Surface_GetAlphaRow0"}, {924, "Surface_LockFirstRow"}, {928, "NoOperation"},
        {930, "IgnoreOneArgument"}, {931, "IgnoreOneArgument"}, {935, "AnswerZeroTwoArguments"},
        {936, "IgnoreOneArgument"}, {941, "AnswerZeroOneArgument"}, {947, "NoOperation"},
        {949, "IgnoreTwoArguments"}, {960, "AnswerZeroFourArguments"}, {961, "AnswerZeroOneArgument"},
        {963, "AnswerZeroTwelveArguments"}, {965, "AnswerZeroThirteenArguments"}, {967, "NoOperation"},
        {968, "Surface_CallUnlockBuffer"}, {969, "AnswerZero"}, {971, "AnswerZero"}, {973, "AnswerZeroSixArguments"},
        {974, "Surface_GetFirstField"}, {975, "Surface_SetFirstField"}, {977, "IgnoreOneArgument"},
        {978, "IgnoreTwoArguments"}, {983, "IgnoreThreeArguments"}, {987, "AnswerZero"}, {992, "AnswerZero"},
        {993, "AnswerZero"}, {995, "AnswerZeroThreeArguments"}, {1001, "NoOperation"}, {1002, "NoOperation"},
        {1004, "IgnoreThreeArguments"}, {1005, "NoOperation"}, {1013, "IgnoreOneArgument"}, {1015, "AnswerObject"},
        {1018, "IgnoreOneArgument"}, {1037, "NoOperation"}, {1040, "AnswerZero"}, {1042, "AnswerZero"},
    });
}

TEST(SurfaceExports, SoftwareSurfaces) {
    // Several operations come once per class, such as CreateAlpha at 375 for the handle and 858
    // for the implementation. Only the class prefix tells such a pair apart, so keep it exact when
    // adding entries.
    quilltest::ExpectExports({
        {123, "Palette_BuildRemapTable"}, {339, "cSurfaceHandle::AttachAlpha"}, {375, "cSurfaceHandle::CreateAlpha"},
        {405, "cSurfaceHandle::DetachAlpha"}, {479, "cSurfaceImplementation::GetPalette"},
        {555, "cSurfaceHandle::GetIndexFast"}, {556, "cSurfaceHandle::GetPixelFast"},
        {604, "cSurfaceHandle::SurfacesOverlap"}, {632, "cSurfaceHandle::CropToOpaqueBox"},
        {633, "cSurfaceHandle::CropToOpaqueBox"}, {683, "cSurfaceHandle::RemapToSurfacePalette"},
        {684, "cSurfaceHandle::RemapPixels"}, {717, "cSurfaceHandle::CopyIntoAlpha"},
        {739, "cSurfaceHandle::SetPaletteFromSurface"}, {740, "cSurfaceHandle::SetPalette"},
        {741, "cSurfaceHandle::SetPaletteFromHPALETTE"}, {742, "cSurfaceHandle::SetPaletteCopy"},
        {746, "cSurfaceHandle::SetIndexFast"}, {747, "cSurfaceHandle::SetPixelFast"},
        {753, "cSurfaceHandle::SetTransparentColor"}, {823, "cSurfaceHandle::GetAlphaSurface"},
        {843, "cSurfaceImplementation::AttachAlpha"}, {855, "cSurfaceImplementation::InitView"},
        {858, "cSurfaceImplementation::CreateAlpha"}, {861, "cSurfaceImplementation::BuildCollisionMask"},
        {865, "cSurfaceImplementation::FreeAlpha"}, {867, "cSurfaceImplementation::DetachAlpha"},
        {872, "cSurfaceImplementation::FillRectIndex"}, {873, "cSurfaceImplementation::FillRect"},
        {877, "cSurfaceImplementation::GetClipRect"}, {884, "cSurfaceImplementation::GetSizeAndDepth"},
        {885, "cSurfaceImplementation::ReadBlock"}, {886, "cSurfaceImplementation::GetOpaqueBox"},
        {887, "cSurfaceImplementation::GetNearestIndex"}, {888, "cSurfaceImplementation::GetPaletteDarkIndex"},
        {890, "cSurfaceImplementation::GetLogPalette"}, {891, "cSurfaceImplementation::GetPalette"},
        {892, "cSurfaceImplementation::GetPaletteEntries"}, {898, "cSurfaceImplementation::GetPixelRaw"},
        {899, "cSurfaceImplementation::GetPixel"}, {900, "cSurfaceImplementation::GetPixelUnchecked"},
        {901, "cSurfaceImplementation::GetByteUnchecked"}, {902, "cSurfaceImplementation::GetPaletteColor"},
        {905, "cSurfaceImplementation::ReadBlockClamped"}, {907, "cSurfaceImplementation::GetTransparentValue"},
        {912, "cSurfaceImplementation::SetDepthFields"}, {914, "cSurfaceImplementation::SurfacesOverlap"},
        {917, "cSurfaceImplementation::IsOpaque"}, {920, "cSurfaceImplementation::IsFullyTransparent"},
        {925, "cSurfaceImplementation::SetDepth"}, {932, "cSurfaceImplementation::RemapPixels"},
        {933, "cSurfaceImplementation::RemapToPalette"}, {934, "cSurfaceImplementation::ReplaceColor"},
        {937, "cSurfaceImplementation::ReverseX"}, {938, "cSurfaceImplementation::ReverseY"},
        {944, "cSurfaceImplementation::CopyIntoAlpha"}, {946, "cSurfaceImplementation::SetClipRect"},
        {950, "cSurfaceImplementation::SetPalette"}, {951, "cSurfaceImplementation::SetPaletteCopy"},
        {952, "cSurfaceImplementation::SetPaletteFrom"}, {955, "cSurfaceImplementation::SetPixelIndex"},
        {956, "cSurfaceImplementation::SetPixel"}, {957, "cSurfaceImplementation::SetPixelUnchecked"},
        {958, "cSurfaceImplementation::SetByteUnchecked"}, {962, "cSurfaceImplementation::SetTransparentColor"},
    });
    // Ordinals 479 and 891 carry one name but are in no alias group, so this line is what ties
    // their addresses together.
    EXPECT_EQ(quilltest::ExportAddress(479), quilltest::ExportAddress(891));
    // A shared name does not prove a shared body. The table gives 632 and 633 the same text, so it
    // cannot show that both ordinals lead to a single form; this comparison can.
    EXPECT_NE(quilltest::ExportAddress(632), quilltest::ExportAddress(633)) << "two forms of CropToOpaqueBox";
}

// Ordinals that are one operation answer with one body.
TEST(SurfaceExports, AliasesShareOneBody) {
    // The first ordinal of each inner list is the reference for the rest. Ordinals 598, 719, 722
    // and 1094 are in none of the name tables above, so their group is all that pins them here.
    const std::initializer_list<std::initializer_list<int>> groups = {
        {174, 824}, {485, 523, 559, 570}, {639, 640}, {736, 737}, {845, 916}, {897, 636}, {921, 973},
        {983, 1004}, {787, 847}, {404, 904}, {752, 975}, {597, 598}, {718, 719, 1094}, {721, 722},
        {692, 761, 869, 928, 947, 967, 1001, 1002, 1005, 1037},
        {459, 641, 642, 727, 857, 860, 930, 931, 936, 977, 1013, 1018},
        {474, 477, 517, 566, 583, 792, 909, 974},
        {347, 349, 409, 410, 454, 497, 499, 531, 577, 579, 600, 853, 862, 863, 870, 879, 889, 915, 918, 919, 969,
         971, 987, 992, 993, 1040, 1042},
        {528, 817, 908}, {338, 815, 881, 903, 922, 941, 961}, {732, 846, 935}, {112, 331, 589, 871, 949, 978},
    };
    for (const auto& group : groups) {
        void* first = quilltest::ExportAddress(*group.begin());
        // If a whole group came back null, its comparisons would all be equal and the group would
        // pass with nothing behind it. Being an ASSERT, this ends the test, so groups after a
        // failing one are not examined.
        ASSERT_NE(first, nullptr) << *group.begin();
        for (int ordinal : group) EXPECT_EQ(quilltest::ExportAddress(ordinal), first) << ordinal;
    }
}

// Calling through the table reaches the right bodies.
TEST(SurfaceExports, CallsThroughTheTable) {
    // Raw bytes with a handle's size and alignment, so no constructor runs by itself and ordinal
    // 264 has to do the work. For the same reason nothing destroys the handle at the end of the
    // scope.
    alignas(cSurfaceHandle) unsigned char storage[sizeof(cSurfaceHandle)];
    // The addresses are untyped, so each cast has to repeat the real signature with the object
    // pointer first. The compiler cannot check this: a wrong parameter list would still compile
    // and make the call undefined.
    auto construct = reinterpret_cast<void (*)(cSurfaceHandle*)>(quilltest::ExportAddress(264));
    auto destruct = reinterpret_cast<void (*)(cSurfaceHandle*)>(quilltest::ExportAddress(286));
    auto setPrototype =
        reinterpret_cast<void (*)(cSurfaceHandle*, cSurfaceImplementation*)>(quilltest::ExportAddress(751));
    auto isValid = reinterpret_cast<int32_t (*)(const cSurfaceHandle*)>(quilltest::ExportAddress(610));
    auto getWidth = reinterpret_cast<int32_t (*)(const cSurfaceHandle*)>(quilltest::ExportAddress(585));
    auto moveOrigin = reinterpret_cast<int32_t (*)(cSurfaceHandle*, int32_t, int32_t)>(quilltest::ExportAddress(640));
    auto getOrigin = reinterpret_cast<void (*)(const cSurfaceHandle*, int32_t*, int32_t*)>(quilltest::ExportAddress(541));
    // Comes before the storage is constructed, so a missing export ends the test without a call
    // through a null pointer and without a handle left to destroy.
    ASSERT_TRUE(construct && destruct && setPrototype && isValid && getWidth && moveOrigin && getOrigin);

    auto* handle = reinterpret_cast<cSurfaceHandle*>(storage);
    construct(handle);
    EXPECT_EQ(isValid(handle), 0);
    // The handle owns the new surface from here on. Width 12 and height 3 differ, so a getter that
    // returned the wrong one would be noticed.
    setPrototype(handle, new RecordingSurface(12, 3));
    EXPECT_EQ(isValid(handle), 1);
    EXPECT_EQ(getWidth(handle), 12);
    // The origin starts at (0,0), so a move by (4,5) has to read back as (4,5). One ordinal writes
    // and another reads, which shows that both work on the same state.
    moveOrigin(handle, 4, 5);
    int32_t x = 0, y = 0;
    getOrigin(handle, &x, &y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 5);
    // Has to be the last use of the handle. It deletes the installed surface, which the live count
    // of 0 confirms; without this call the surface would leak.
    destruct(handle);
    EXPECT_EQ(RecordingSurface::live, 0);
}

// The base table lists the base class's bodies in slot order; a base body runs
// the base class's work even on a class that overrides the slot.
TEST(SurfaceExports, BaseTableHoldsTheBaseBodies) {
    auto* table = static_cast<void**>(quilltest::ExportAddress(842));
    // Compares pointers, so the export has to be this very array and not a copy with equal
    // contents. ASSERT stops on a mismatch, before the lines below index through a wrong pointer.
    ASSERT_EQ(table, cSurfaceImplementation_BaseTable);
    // Slots 0, 1, 93 and 100 are checked against functions linked by name, the other filled slots
    // against exported ordinals. The index is the position in the slot order, so inserting an
    // entry would shift the later ones and break these checks.
    EXPECT_EQ(table[0], reinterpret_cast<void*>(&SurfaceBase_Destroy));
    EXPECT_EQ(table[1], reinterpret_cast<void*>(&SurfaceBase_Delete));
    // Code that walks the table has to expect this null entry, as the loop below does by skipping
    // it.
    EXPECT_EQ(table[2], nullptr) << "the base class has no NewInstance";
    EXPECT_EQ(table[27], quilltest::ExportAddress(854));
    EXPECT_EQ(table[34], quilltest::ExportAddress(850));
    EXPECT_EQ(table[93], reinterpret_cast<void*>(&SurfaceBase_ReceiveBlitEx));
    EXPECT_EQ(table[20], quilltest::ExportAddress(845));
    EXPECT_EQ(table[100], reinterpret_cast<void*>(&SurfaceBase_RemoveCallbacks));
    for (int slot = 0; slot < SURFACE_SLOT_COUNT; ++slot) {
        if (slot == 2) continue;
        EXPECT_NE(table[slot], nullptr) << "slot " << slot;
    }

    RecordingSurface surface(10, 10); // its LockBuffer answers 1 without a buffer
    // A call through the table entry skips virtual dispatch. surface.LockBuffer() would answer 1,
    // so the 0 expected here shows that the base body ran on this object.
    auto lockBuffer = reinterpret_cast<int32_t (*)(cSurfaceImplementation*)>(table[20]);
    EXPECT_EQ(lockBuffer(&surface), 0);
    // A clip smaller than the surface gives the reset something to undo. This call is recorded
    // too, so the log is cleared after it and not before.
    surface.SetClipRect(2, 2, 2, 2);
    auto resetClip = reinterpret_cast<void (*)(cSurfaceImplementation*)>(table[27]);
    RecordingSurface::log.clear();
    resetClip(&surface); // the base body calls slot 26, which the class records
    // The arguments cover the full 10 by 10 surface. No ResetClip() entry comes first, which shows
    // that the class's own version of slot 27 was bypassed.
    EXPECT_EQ(RecordingSurface::log, (std::vector<std::string>{"SetClipRect(0,0,10,10)"}));
}

} // namespace

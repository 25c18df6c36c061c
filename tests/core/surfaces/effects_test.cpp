/*
 * Exercises one effect object from construction to destruction: its typed parameters, flags,
 * colour and name lookup, then its binding to a surface, its copies, its use by a blit and its
 * exported entry points. The fixture initialises a three-parameter effect before each of its
 * tests. Surfaces write every call they get as text into one static log, so a test clears that log
 * and then compares what the next steps added. A binding test must leave the fixture's effect
 * detached, because the surface handle is local to the test body and goes out of scope before the
 * effect does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/core/drawing/draw_test_support.h"
#include "tests/core/surfaces/surface_recorder.h"
#include "tests/support/exports_check.h"

namespace {

using surfacetest::RecordingSurface;

// A surface that binds effects the way a display module does: it writes its
// own data into the effect on attach and clears it on detach.
class BindingSurface : public RecordingSurface {
public:
    BindingSurface() : RecordingSurface(4, 4) {}
    // With false, AttachEffect is still logged but leaves moduleData alone. That is the only
    // difference a caller can see, and it makes AttachToSurface answer 0.
    bool bind = true;
    void AttachEffect(CEffectEx* effect) override {
        Record("AttachEffect", effect);
        if (bind) effect->moduleData = 0xD47A;
    }
    void DetachEffect(CEffectEx* effect) override {
        Record("DetachEffect", effect);
        effect->moduleData = 0;
    }
    int32_t QueryEffect(CEffectEx* effect, intptr_t a, intptr_t b) override {
        Record("QueryEffect", effect, a, b);
        // The sum shows that both arguments arrived: 2 and 3 give 5, which cannot be confused with
        // the 0 expected for a null handle.
        return static_cast<int32_t>(a + b);
    }
    // Only the index is logged, not the object, so the expected lines are fixed text such as
    // "SetEffectParam(0)".
    void SetEffectParam(CEffectEx*, int32_t index) override { Record("SetEffectParam", index); }
};

// Names block and types of a three-parameter effect: integer, float, texture.
const char kNames[] = "Strength\0Blur\0Texture\0";
// One byte per parameter, in the order of the names above. The texture at index 2 is what makes
// Initialize add EFFECT_FLAG_HAS_TEXTURE.
const uint8_t kTypes[] = {EFFECT_PARAM_INT, EFFECT_PARAM_FLOAT, EFFECT_PARAM_TEXTURE};

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is static and outlives a test, so entries of an earlier test would otherwise be
        // compared here.
        RecordingSurface::log.clear();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // half-made effect.
        ASSERT_EQ(effect.Initialize(42, 0x5151, 0x3, 3, kNames, kTypes), 1);
    }
    CEffectEx effect;
};

TEST(Effect, FreshObject) {
    // This object is deliberately left without Initialize: its colour starts as opaque white,
    // everything else as zero, and a name lookup has to cope with having no names block.
    CEffectEx effect;
    EXPECT_EQ(effect.GetRGBA(), 0xFFFFFFFFu);
    EXPECT_EQ(effect.GetFlags(), 0u);
    EXPECT_EQ(effect.GetParamCount(), 0);
    EXPECT_EQ(effect.GetDeviceData(), 0u);
    EXPECT_EQ(effect.GetTag(), 0);
    EXPECT_EQ(effect.GetUserValue(), 0);
    EXPECT_EQ(effect.GetParamInt(0), 0);
    EXPECT_EQ(effect.FindParameter("x"), -1);
}

TEST_F(EffectTest, InitializeStoresItsWordsAndTypes) {
    EXPECT_EQ(effect.effectId, 42);
    EXPECT_EQ(effect.GetUserValue(), 0x5151);
    // The caller passed 0x3 only; the texture flag is added from the types.
    EXPECT_EQ(effect.GetFlags(), 0x3u | EFFECT_FLAG_HAS_TEXTURE);
    EXPECT_EQ(effect.GetParamCount(), 3);
    EXPECT_EQ(effect.GetParamType(0), EFFECT_PARAM_INT);
    EXPECT_EQ(effect.GetParamType(1), EFFECT_PARAM_FLOAT);
    EXPECT_EQ(effect.GetParamType(2), EFFECT_PARAM_TEXTURE);
    EXPECT_EQ(effect.GetParamInt(0), 0);
    EXPECT_EQ(effect.GetParamFloat(1), 0.0f);

    // Without types every parameter is an integer and no texture flag is set;
    // a second initialisation replaces the first one's parameters.
    ASSERT_EQ(effect.Initialize(7, 0, 0, 2, nullptr, nullptr), 1);
    // The second call passes no flags and no types, so the texture flag of the first
    // initialisation has to go as well.
    EXPECT_EQ(effect.GetFlags(), 0u);
    EXPECT_EQ(effect.GetParamCount(), 2);
    EXPECT_EQ(effect.GetParamType(1), EFFECT_PARAM_INT);

    // A count that the 16-bit field cannot hold is refused.
    EXPECT_EQ(effect.Initialize(7, 0, 0, 70000, nullptr, nullptr), 0);
    // The refused call has already dropped the two parameters of the one before, so the count is 0
    // and not 2.
    EXPECT_EQ(effect.GetParamCount(), 0);
    EXPECT_EQ(effect.Initialize(7, 0, 0, -1, nullptr, nullptr), 0);
}

TEST_F(EffectTest, ConversionsAndIndexRules) {
    cSurfaceHandle texture;
    effect.SetParamInt(0, 9);
    effect.SetParamFloat(1, 2.75f);
    effect.SetParamTexture(2, &texture);
    // This index lies outside the three parameters and reaches a separate integer, the one that
    // row -2 of the table below reads back.
    effect.SetParamInt(EFFECT_DEFAULT_INT_INDEX, 7);

    struct Case {
        int32_t index;
        int32_t type;
        int32_t asInt;
        float asFloat;
        cSurfaceHandle* asTexture;
    };
    // Each row reads one index through all four getters. The float 2.75 reads as the integer 2, a
    // texture reads as 0, and a number reads as a null texture. The default integer answers only
    // to the integer getter: its type and float forms are 0, as for an index out of range.
    const Case cases[] = {
        {0, EFFECT_PARAM_INT, 9, 9.0f, nullptr},
        {1, EFFECT_PARAM_FLOAT, 2, 2.75f, nullptr},
        {2, EFFECT_PARAM_TEXTURE, 0, 0.0f, &texture},
        {-2, 0, 7, 0.0f, nullptr}, // the default integer
        {-1, 0, 0, 0.0f, nullptr},
        {3, 0, 0, 0.0f, nullptr},
        {1000, 0, 0, 0.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(effect.GetParamType(c.index), c.type);
        EXPECT_EQ(effect.GetParamInt(c.index), c.asInt);
        EXPECT_EQ(effect.GetParamFloat(c.index), c.asFloat);
        EXPECT_EQ(effect.GetParamTexture(c.index), c.asTexture);
    }

    // Setters convert to the parameter's type; a texture takes no number and
    // a number parameter takes no texture.
    effect.SetParamFloat(0, 2.75f);
    // The fraction is lost when the value is stored, not when it is read: 2.75 becomes 2, so the
    // float getter answers 2.0.
    EXPECT_EQ(effect.GetParamInt(0), 2);
    EXPECT_EQ(effect.GetParamFloat(0), 2.0f);
    effect.SetParamInt(1, -3);
    EXPECT_EQ(effect.GetParamFloat(1), -3.0f);
    // Casting NaN or a float beyond the integer range is undefined in C++, so the setter needs
    // rules of its own: NaN becomes 0 and 1e20 stops at INT32_MAX.
    effect.SetParamFloat(0, NAN);
    EXPECT_EQ(effect.GetParamInt(0), 0);
    effect.SetParamFloat(0, 1e20f);
    EXPECT_EQ(effect.GetParamInt(0), INT32_MAX);
    // The same limit holds when a float parameter is read as an integer.
    effect.SetParamFloat(1, 1e20f);
    EXPECT_EQ(effect.GetParamInt(1), INT32_MAX);
    effect.SetParamInt(2, 5);
    EXPECT_EQ(effect.GetParamTexture(2), &texture);
    effect.SetParamTexture(0, &texture);
    EXPECT_EQ(effect.GetParamTexture(0), nullptr);

    // Setters out of range touch nothing (the sanitizer build sees any write).
    for (int32_t index : {-1, -3, 3, 65535, INT32_MIN, INT32_MAX}) {
        // The list leaves out -2, which is a valid index for the default integer, but takes its
        // neighbours -1 and -3, the first index past the end and the extremes of the type.
        effect.SetParamInt(index, 1);
        effect.SetParamFloat(index, 1.0f);
        effect.SetParamTexture(index, &texture);
    }
    // The default integer still holds 7, so the writes to -1 and -3 did not land in it.
    EXPECT_EQ(effect.GetParamInt(EFFECT_DEFAULT_INT_INDEX), 7);
}

TEST_F(EffectTest, FlagsColourTagAndNames) {
    CEffectEx plain;
    // The field is written directly because SetFlags cannot reach this bit.
    plain.flags = EFFECT_FLAG_HAS_TEXTURE;
    // SetFlags changes the low 28 bits only and answers which bits changed: 0x10000000 becomes
    // 0x1FFFFFFF, and the two differ in 0x0FFFFFFF.
    EXPECT_EQ(plain.SetFlags(0xFFFFFFFF), 0x0FFFFFFFu);
    EXPECT_EQ(plain.GetFlags(), 0x1FFFFFFFu);
    // Bits can be cleared too: 0x1FFFFFFF becomes 0x1000000F, a difference of 0x0FFFFFF0, with the
    // texture bit kept.
    EXPECT_EQ(plain.SetFlags(0x0F), 0x0FFFFFF0u);
    EXPECT_EQ(plain.GetFlags(), 0x1000000Fu);

    effect.SetRGBA(0x80112233);
    EXPECT_EQ(effect.GetRGBA(), 0x80112233u);
    effect.SetTag(-5);
    EXPECT_EQ(effect.GetTag(), -5);

    // Lookup ignores case and answers the position of the name in the block. The whole name must
    // match, so the prefix "Text" finds nothing.
    EXPECT_EQ(effect.FindParameter("strength"), 0);
    EXPECT_EQ(effect.FindParameter("BLUR"), 1);
    EXPECT_EQ(effect.FindParameter("Texture"), 2);
    EXPECT_EQ(effect.FindParameter("Text"), -1);
    EXPECT_EQ(effect.FindParameter(""), -1);
    EXPECT_EQ(effect.FindParameter(nullptr), -1);
}

TEST_F(EffectTest, BindingReportsToTheSurface) {
    cSurfaceHandle handle;
    // The raw pointer is kept to compare with effect.surface and to switch bind off later; the
    // test does not delete it.
    auto* surface = new BindingSurface();
    SetSurfacePrototype(&handle, surface);

    EXPECT_EQ(effect.AttachToSurface(nullptr), 0);
    EXPECT_EQ(effect.AttachToSurface(&handle), 1);
    EXPECT_EQ(effect.GetDeviceData(), 0xD47Au);
    EXPECT_EQ(effect.surface, surface);
    // A second attach does nothing and still answers 1.
    RecordingSurface::log.clear();
    EXPECT_EQ(effect.AttachToSurface(&handle), 1);
    EXPECT_TRUE(RecordingSurface::log.empty());

    // While bound, a setter passes the index on to the surface. Parameter 1 is set twice, once as
    // a float and once as an integer, and so appears twice in the expected log.
    effect.SetParamInt(0, 1);
    effect.SetParamFloat(1, 0.5f);
    effect.SetParamInt(1, 2);
    effect.SetParamTexture(2, &handle);               // no notice
    effect.SetParamInt(EFFECT_DEFAULT_INT_INDEX, 3);  // no notice
    effect.SetParamInt(9, 3);                         // out of range: no notice
    EXPECT_EQ(RecordingSurface::log,
              (std::vector<std::string>{"SetEffectParam(0)", "SetEffectParam(1)", "SetEffectParam(1)"}));

    EXPECT_EQ(effect.QueryOnSurface(&handle, 2, 3), 5);
    EXPECT_EQ(effect.QueryOnSurface(nullptr, 2, 3), 0);

    RecordingSurface::log.clear();
    effect.DetachFromSurface();
    EXPECT_EQ(RecordingSurface::log, (std::vector<std::string>{"DetachEffect(" + RecordingSurface::P(&effect) + ")"}));
    EXPECT_EQ(effect.GetDeviceData(), 0u);
    // Detached, changes are no longer reported and destruction detaches no
    // more.
    RecordingSurface::log.clear();
    effect.SetParamInt(0, 4);
    effect.DetachFromSurface();
    EXPECT_TRUE(RecordingSurface::log.empty());

    // A surface that does not bind leaves the effect unbound.
    surface->bind = false;
    // The surface was asked but left moduleData at 0, so the attach counts as failed and the
    // surface pointer must not stay behind.
    EXPECT_EQ(effect.AttachToSurface(&handle), 0);
    EXPECT_EQ(effect.surface, nullptr);
}

TEST_F(EffectTest, CopiesHaveTheirOwnParametersAndNoBinding) {
    cSurfaceHandle handle;
    auto* surface = new BindingSurface();
    SetSurfacePrototype(&handle, surface);
    effect.SetParamInt(0, 11);
    effect.SetRGBA(0x7F000000);
    effect.SetTag(3);
    ASSERT_EQ(effect.AttachToSurface(&handle), 1);

    // Cleared after the attach, so that whatever the copies do below, including their destruction
    // at the end of the block, would be the only entries.
    RecordingSurface::log.clear();
    {
        CEffectEx copy(effect);
        EXPECT_EQ(copy.GetDeviceData(), 0u);
        EXPECT_EQ(copy.surface, nullptr);
        EXPECT_EQ(copy.GetRGBA(), 0x7F000000u);
        EXPECT_EQ(copy.GetTag(), 3);
        EXPECT_EQ(copy.GetUserValue(), 0x5151);
        EXPECT_EQ(copy.FindParameter("blur"), 1);
        // A shared array would let one object's change show in the other and would be freed twice.
        EXPECT_NE(copy.params, effect.params);
        copy.SetParamInt(0, 12); // the copy's change is its own and is not reported
        EXPECT_EQ(effect.GetParamInt(0), 11);

        CEffectEx assigned;
        // Five parameters against the source's three, so the assignment cannot simply reuse the
        // old array's count.
        ASSERT_EQ(assigned.Initialize(1, 0, 0, 5, nullptr, nullptr), 1);
        assigned = effect; // the five parameters are freed
        EXPECT_EQ(assigned.GetParamCount(), 3);
        EXPECT_EQ(assigned.GetParamInt(0), 11);
        EXPECT_EQ(assigned.GetDeviceData(), 0u);
        auto& same = assigned;
        // Self-assignment: an operator that freed its own parameters before copying would lose the
        // 11.
        assigned = same;
        EXPECT_EQ(assigned.GetParamInt(0), 11);
    }
    // Neither copy told the surface anything.
    EXPECT_TRUE(RecordingSurface::log.empty());
    EXPECT_EQ(effect.GetDeviceData(), 0xD47Au);

    // Assigning over a bound object detaches it first.
    CEffectEx other;
    // The log was found empty just above, so the single entry expected here comes from this
    // assignment.
    effect = other;
    EXPECT_EQ(RecordingSurface::log, (std::vector<std::string>{"DetachEffect(" + RecordingSurface::P(&effect) + ")"}));
    EXPECT_EQ(effect.GetParamCount(), 0);
}

TEST(Effect, DestructionDetachesABoundObjectOnce) {
    cSurfaceHandle handle;
    SetSurfacePrototype(&handle, new BindingSurface());
    RecordingSurface::log.clear();
    CEffectEx* effect = NewEffect();
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->AttachToSurface(&handle), 1);
    // The copy is made from a bound object but is itself unbound, so deleting it must not add a
    // second detach.
    CEffectEx* copy = new CEffectEx(*effect);
    DeleteEffect(copy);
    DeleteEffect(effect);
    DeleteEffect(nullptr);
    int detaches = 0;
    // rfind with position 0 matches only at the start of the line, and the comparison adds 0 or 1
    // to the count.
    for (const std::string& line : RecordingSurface::log) detaches += line.rfind("DetachEffect", 0) == 0;
    EXPECT_EQ(detaches, 1);
}

TEST(Effect, AppliedAsInkEffectThirteenThroughTheBlits) {
    REQUIRE_BLITS();
    // The software surfaces use the object's colour only: its alpha decides
    // between nothing, a blend and a plain copy.
    struct Case {
        uint32_t rgba;
        uint32_t shown;
    };
    // In the last row the source keeps 128 - 63 = 65 parts of 128 and the destination 63. Red sits
    // in the low byte and blue in the third, so the result is 255 * 65 >> 7 = 129 red and 255 * 63
    // >> 7 = 125 blue.
    const Case cases[] = {
        {0x00FFFFFF, 0x00FF0000},                       // transparent: the blue stays
        {0xFFFFFFFF, 0x000000FF},                       // opaque: the red source
        {0x80FFFFFF, (255 * 65 >> 7) | (255 * 63 >> 7) << 16}, // level (255 - 128) / 2 = 63
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rgba);
        auto source = surfacetest::MakeSurface(32, 1, 1);
        auto destination = surfacetest::MakeSurface(32, 1, 1);
        source->SetPixel(0, 0, 0x0000FF);
        destination->SetPixel(0, 0, 0xFF0000);
        CEffectEx effect;
        effect.SetRGBA(c.rgba);
        // The effect travels as a plain integer holding its address, so it must stay alive until
        // the blit returns.
        EXPECT_EQ(source->Blit(destination.get(), 0, 0, 0, 0, 1, 1, 0, 13, reinterpret_cast<uintptr_t>(&effect), 0),
                  1);
        uint32_t colour = 0;
        destination->GetPixel(0, 0, &colour);
        EXPECT_TRUE(drawtest::Near(colour & 0xFFFFFF, c.shown)) << std::hex << colour;
    }
    // Without an object, a plain copy.
    auto source = surfacetest::MakeSurface(32, 1, 1);
    auto destination = surfacetest::MakeSurface(32, 1, 1);
    source->SetPixel(0, 0, 0x00FF00);
    EXPECT_EQ(source->Blit(destination.get(), 0, 0, 0, 0, 1, 1, 0, 13, 0, 0), 1);
    uint32_t colour = 0;
    destination->GetPixel(0, 0, &colour);
    EXPECT_EQ(colour & 0xFFFFFF, 0x00FF00u);
}

TEST(Effect, ExportedForms) {
    // Several ordinals lead to the same function, as 518, 882 and 883 do for GetFlags.
    quilltest::ExpectExports({
        {465, "CEffectEx::GetRGBA"},        {466, "CEffectEx::GetRGBA"},
        {518, "CEffectEx::GetFlags"},       {524, "CEffectEx::GetUserValue"},
        {527, "CEffectEx::GetDeviceData"},  {725, "CEffectEx::SetRGBA"},
        {833, "CEffectEx::CEffectEx"},      {834, "CEffectEx::CEffectEx"},
        {837, "CEffectEx::~CEffectEx"},     {839, "CEffectEx::operator="},
        {859, "CEffectEx::AttachToSurface"}, {866, "DeleteEffect"},
        {878, "CEffectEx::GetDeviceData"},  {882, "CEffectEx::GetFlags"},
        {883, "CEffectEx::GetFlags"},       {893, "CEffectEx::GetParamFloat"},
        {894, "CEffectEx::FindParameter"},  {895, "CEffectEx::GetParamInt"},
        {896, "CEffectEx::GetParamType"},   {906, "CEffectEx::GetUserValue"},
        {913, "CEffectEx::Initialize"},     {927, "NewEffect"},
        {929, "CEffectEx::DetachFromSurface"}, {948, "CEffectEx::SetFlags"},
        {953, "CEffectEx::SetParamFloat"},  {954, "CEffectEx::SetParamInt"},
        {976, "CEffectEx::GetTag"},         {985, "CEffectEx::GetParamCount"},
        {986, "CEffectEx::GetParamTexture"}, {991, "CEffectEx::GetUserValue"},
        {994, "CEffectEx::QueryOnSurface"}, {1006, "CEffectEx::SetTag"},
        {1007, "CEffectEx::SetParamTexture"},
    });

    // The constructor, assignment and destructor on the caller's storage, and
    // a slot body called through its ordinal.
    alignas(CEffectEx) unsigned char storage[sizeof(CEffectEx)];
    // Member functions are called here through plain function pointers, with the object as an
    // explicit first argument. Nothing checks these signatures against the class, so they must
    // change together with the methods.
    auto construct = reinterpret_cast<void (*)(CEffectEx*)>(quilltest::ExportAddress(834));
    auto destruct = reinterpret_cast<void (*)(CEffectEx*)>(quilltest::ExportAddress(837));
    auto initialize = reinterpret_cast<int32_t (*)(CEffectEx*, int32_t, intptr_t, uint32_t, int32_t, const char*,
                                                   const uint8_t*)>(quilltest::ExportAddress(913));
    auto setInt = reinterpret_cast<void (*)(CEffectEx*, int32_t, int32_t)>(quilltest::ExportAddress(954));
    auto getInt = reinterpret_cast<int32_t (*)(CEffectEx*, int32_t)>(quilltest::ExportAddress(895));
    // The storage is raw bytes until construct has run, so nothing may be read through this
    // pointer before then.
    auto* effect = reinterpret_cast<CEffectEx*>(storage);
    construct(effect);
    EXPECT_EQ(initialize(effect, 1, 0, 0, 3, kNames, kTypes), 1);
    setInt(effect, 0, 6);
    EXPECT_EQ(getInt(effect, 0), 6);
    // The byte array has no destructor of its own, so the object's has to be called by hand to
    // free its parameters.
    destruct(effect);
}

} // namespace
